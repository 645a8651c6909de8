#pragma once

#include "models/army_list.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class AppController;

// The exports of a roster that the roster editor's export menu offers. Each
// operation takes the roster it is given and reports its own failures (the
// snackbar "Export Failed"); none of them throws.
//
// Stand-ins: the text, PDF, archive, partner-tool and web-sharing exports
// land with the export subsystem; until an operation lands it shows the
// snackbar "Export Failed" naming the export and "not available yet", so no
// menu entry fails silently.
class ExportService {
public:
    // The text layouts of exportText.
    static constexpr QLatin1String kSimple{"simple"};
    static constexpr QLatin1String kShort{"short"};
    static constexpr QLatin1String kDetailed{"detailed"};
    static constexpr QLatin1String kWtc{"wtc"};

    // `controller` may be null (tests); the operations that need it say so.
    explicit ExportService(AppController* controller = nullptr);
    virtual ~ExportService();
    ExportService(const ExportService&) = delete;
    ExportService& operator=(const ExportService&) = delete;

    virtual QCoro::Task<> exportText(std::shared_ptr<ArmyList> armyList, QString behavior = QString(kShort),
                                     bool includeUndeployed = false);
    virtual QCoro::Task<> exportPdf(std::shared_ptr<ArmyList> armyList);
    virtual QCoro::Task<> exportRoszFile(std::shared_ptr<ArmyList> armyList);
    virtual QCoro::Task<> exportToYellowScribe(std::shared_ptr<ArmyList> armyList);
    // `context` is the page its confirmation belongs to.
    virtual QCoro::Task<> exportToTallyhall(std::shared_ptr<ArmyList> armyList, QPointer<QObject> context);
    // `context` is the page its dialogs belong to.
    virtual QCoro::Task<> showWebSharingDialog(QPointer<QObject> context, std::shared_ptr<ArmyList> armyList);

    AppController* controller() const { return m_controller; }

    // The export service a roster editor uses: the registered ExportService
    // when one is registered, else a new one of its own.
    static std::shared_ptr<ExportService> forEditor(AppController* controller);

protected:
    // Shows "Export Failed" with "<failurePrefix>not available yet".
    static void reportNotAvailable(const QString& failurePrefix);

private:
    AppController* m_controller;
};
