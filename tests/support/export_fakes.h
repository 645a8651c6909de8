#pragma once

#include "platform/clock.h"
#include "services/export_service.h"
#include "services/reference_service.h"

#include <QList>
#include <QString>
#include <QStringList>

// An export service that records every operation it is asked for (nothing is
// exported). Register it under ExportService so an editor takes it.
class RecordingExportService final : public ExportService {
public:
    struct Call {
        // "exportText", "exportPdf", "exportRoszFile", "exportToYellowScribe",
        // "exportToTallyhall" or "showWebSharingDialog".
        QString operation;
        QString rosterId;
        // exportText only.
        QString behavior;
        bool includeUndeployed = false;
        // The two operations with a context: whether one was given.
        bool hasContext = false;
    };

    QCoro::Task<> exportText(std::shared_ptr<ArmyList> armyList, QString behavior = QString(kShort),
                             bool includeUndeployed = false) override;
    QCoro::Task<> exportPdf(std::shared_ptr<ArmyList> armyList) override;
    QCoro::Task<> exportRoszFile(std::shared_ptr<ArmyList> armyList) override;
    QCoro::Task<> exportToYellowScribe(std::shared_ptr<ArmyList> armyList) override;
    QCoro::Task<> exportToTallyhall(std::shared_ptr<ArmyList> armyList, QPointer<QObject> context) override;
    QCoro::Task<> showWebSharingDialog(QPointer<QObject> context, std::shared_ptr<ArmyList> armyList) override;

    QList<Call> calls;
    // Each operation waits this long on the clock after recording, then
    // counts itself finished.
    Milliseconds delay{0};
    int finished = 0;

private:
    QCoro::Task<> record(Call call);
};

// A reference service with scripted answers: `units` by entry name, else
// none; `failure` set makes every look-up throw it. Records the look-ups as
// "<entry>|<catalogue>|<library names joined by ','>".
class FakeReferenceService final : public ReferenceService {
public:
    QCoro::Task<UnitPtr> findMatchingUnit(QString entryName, QString catalogueName,
                                          std::optional<SharedList<Catalogue>> libraryCatalogues) override;

    QMap<QString, UnitPtr> units;
    QString failure;
    QStringList lookups;
};
