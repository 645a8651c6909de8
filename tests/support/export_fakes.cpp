/*
 * Provides fakes for the export tests. Each RecordingExportService operation builds a Call and
 * passes it to record(). record() appends the call before any delay and counts `finished` after
 * it, so tests can tell started operations from completed ones. FakeReferenceService logs each
 * look-up and then either throws the scripted failure or answers from the scripted map.
 */
#include "export_fakes.h"

#include "platform/app_exception.h"
#include "platform/async.h"

// Appending before the wait lets calls.size() count started operations while `finished` counts
// those past the delay. With a zero delay, both rise together.
QCoro::Task<> RecordingExportService::record(Call call) {
    calls.append(std::move(call));
    if (delay.count() > 0)
        co_await sleepFor(delay);
    ++finished;
}

QCoro::Task<> RecordingExportService::exportText(std::shared_ptr<ArmyList> armyList, QString behavior,
                                                 bool includeUndeployed) {
    // A null list is recorded with an empty rosterId instead of failing. The last field is false
    // because no context applies here.
    Call call{QStringLiteral("exportText"), armyList ? armyList->id : QString(), behavior, includeUndeployed,
                     false};
    co_await record(std::move(call));
}

QCoro::Task<> RecordingExportService::exportPdf(std::shared_ptr<ArmyList> armyList) {
    Call call{QStringLiteral("exportPdf"), armyList ? armyList->id : QString(), {}, false, false};
    co_await record(std::move(call));
}

QCoro::Task<> RecordingExportService::exportRoszFile(std::shared_ptr<ArmyList> armyList) {
    Call call{QStringLiteral("exportRoszFile"), armyList ? armyList->id : QString(), {}, false, false};
    co_await record(std::move(call));
}

QCoro::Task<> RecordingExportService::exportToYellowScribe(std::shared_ptr<ArmyList> armyList) {
    Call call{QStringLiteral("exportToYellowScribe"), armyList ? armyList->id : QString(), {}, false, false};
    co_await record(std::move(call));
}

QCoro::Task<> RecordingExportService::exportToTallyhall(std::shared_ptr<ArmyList> armyList,
                                                        QPointer<QObject> context) {
    // hasContext records only whether the QPointer still points at an object when the call starts.
    Call call{QStringLiteral("exportToTallyhall"), armyList ? armyList->id : QString(), {}, false,
                     !context.isNull()};
    co_await record(std::move(call));
}

QCoro::Task<> RecordingExportService::showWebSharingDialog(QPointer<QObject> context,
                                                           std::shared_ptr<ArmyList> armyList) {
    Call call{QStringLiteral("showWebSharingDialog"), armyList ? armyList->id : QString(), {}, false,
                     !context.isNull()};
    co_await record(std::move(call));
}

QCoro::Task<UnitPtr> FakeReferenceService::findMatchingUnit(QString entryName, QString catalogueName,
                                                            std::optional<SharedList<Catalogue>> libraryCatalogues) {
    QStringList libraries;
    if (libraryCatalogues)
        for (const auto& library : *libraryCatalogues)
            libraries.append(library ? library->name : QString());
    // Example: entry "Bolt rifle", catalogue "Alpha", and libraries "A" then a null one give "Bolt
    // rifle|Alpha|A,".
    lookups.append(entryName + QLatin1Char('|') + catalogueName + QLatin1Char('|') + libraries.join(QLatin1Char(',')));
    // The look-up is logged before the throw, so failed look-ups still appear in `lookups`.
    if (!failure.isEmpty())
        throw AppException(failure);
    // An entry name missing from `units` yields a default-constructed UnitPtr.
    co_return units.value(entryName);
}
