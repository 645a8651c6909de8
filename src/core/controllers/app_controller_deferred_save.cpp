// The deferred save: a roster change returns as soon as the roster in memory
// is updated, and the roster file is written right after on the event loop
// (after the frame that shows the change),
// at most one pending save per roster holding the newest roster. A screen
// that closes the roster flushes it; quitting writes what is still pending.
#include "controllers/app_controller.h"

#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "services/logging_service.h"
#include "utils/roster_files.h"
#include "utils/storage_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

void AppController::scheduleArmyListSave(std::shared_ptr<ArmyList> armyList, bool isReload) {
    if (!armyList) {
        startDetached(saveArmyListQuietly(nullptr, isReload), QStringLiteral("Saving the army list failed"));
        return;
    }
    if (!m_quitHookInstalled && QCoreApplication::instance()) {
        // Whatever is still pending when the application quits is written then.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &AppController::writePendingSavesNow);
        m_quitHookInstalled = true;
    }
    const QString id = armyList->id;
    const auto [pending, added] = m_pendingSaves.try_emplace(id);
    pending->second.armyList = std::move(armyList);
    // A save that reports the change is needed if any scheduled change was not a reload.
    pending->second.isReload = added ? isReload : pending->second.isReload && isReload;
    if (!added)
        return;
    // On a timer's turn: after the events already posted, so the frame that
    // shows the change (its layout and paint are posted events) comes
    // before the file is written.
    auto* turn = new QTimer(this);
    turn->setSingleShot(true);
    connect(turn, &QTimer::timeout, this, [this, id, turn] {
        turn->deleteLater();
        runPendingSave(id);
    });
    turn->start(0);
}

bool AppController::hasPendingSave(const QString& id) const {
    return m_pendingSaves.find(id) != m_pendingSaves.end();
}

void AppController::runPendingSave(const QString& id) {
    const auto found = m_pendingSaves.find(id);
    if (found == m_pendingSaves.end())
        return; // flushed, or taken over by a newer save
    PendingSave pending = std::move(found->second);
    m_pendingSaves.erase(found);
    startDetached(saveArmyListQuietly(std::move(pending.armyList), pending.isReload),
                  QStringLiteral("Saving the army list failed"));
}

QCoro::Task<> AppController::flushPendingSave(QString id) {
    try {
        const auto found = m_pendingSaves.find(id);
        if (found != m_pendingSaves.end()) {
            PendingSave pending = std::move(found->second);
            m_pendingSaves.erase(found);
            const bool isReload = pending.isReload;
            if (const auto failure = co_await saveArmyListReporting(std::move(pending.armyList), isReload, true);
                failure && !isReload)
                showSaveFailure(*failure);
            co_return;
        }
        // Saves of one roster run in call order: holding its lock once means
        // every save started before has ended.
        const auto lock = m_saveLocks.find(id);
        if (lock != m_saveLocks.end()) {
            const std::shared_ptr<AsyncMutex> held = lock->second;
            AsyncMutex::Hold hold = co_await held->lock();
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving army list: ") + errorText(e));
    }
}

QCoro::Task<> AppController::flushPendingSaves() {
    QStringList ids;
    for (const auto& [id, pending] : m_pendingSaves)
        ids.append(id);
    for (const auto& [id, lock] : m_saveLocks) {
        if (!ids.contains(id))
            ids.append(id);
    }
    for (const QString& id : std::as_const(ids))
        co_await flushPendingSave(id);
}

void AppController::writePendingSavesNow() {
    std::map<QString, PendingSave> pendingSaves;
    pendingSaves.swap(m_pendingSaves);
    for (auto& [id, pending] : pendingSaves) {
        try {
            const QString directory = RosterFiles::directory(appDataDirectoryNow());
            if (const std::optional<QString> reason = FileOperations::makeFolder(directory))
                throw FileSystemError(QStringLiteral("Cannot create directory: ") + *reason, directory);
            FileWriter::instance().writeWhole(RosterFiles::filePath(directory, id),
                                              ArmyListParser::generateXml(*pending.armyList).toUtf8());
            LoggingService::info(QStringLiteral("Army list saved successfully: ") + pending.armyList->name);
        } catch (const std::exception& e) {
            LoggingService::error(QStringLiteral("Error saving army list: ") + errorText(e));
        }
    }
}
