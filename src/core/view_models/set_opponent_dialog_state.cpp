/*
 * Holds the state of the set-opponent dialog and runs its actions as QCoro coroutines against the
 * roster view. loadFactions and chooseFaction fill the lists from a fresh stratagem service on
 * each call. submit dispatches on the mode to importFromShareCode or confirmFactionDetachment;
 * each raises the busy flag for its whole run and emits closeRequested before asking the view to
 * show the opponent's side. Every coroutine keeps a QPointer to itself and checks it after each
 * await, because the object can be destroyed while the coroutine is suspended. changed follows
 * each change to a shown value, while setIdText emits nothing.
 */
#include "view_models/set_opponent_dialog_state.h"

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "platform/connectivity.h"
#include "services/firebase_rest_service.h"
#include "services/game_system_service.h"
#include "services/logging_service.h"
#include "services/shared_army_list.h"
#include "services/stratagem_service.h"
#include "utils/list_utils.h"
#include "view_models/shared_list_import.h"
#include "view_models/view_roster_state.h"

#include <QScopeGuard>

// The view is held through a QPointer, so every later !m_view test sees a destroyed view as null.
SetOpponentDialogState::SetOpponentDialogState(ViewRosterState& view, QObject* parent)
    : QObject(parent), m_view(&view) {}

void SetOpponentDialogState::setMode(Mode mode) {
    if (m_busy || m_mode == mode)
        return;
    m_mode = mode;
    emit changed();
}

void SetOpponentDialogState::setIdText(const QString& text) {
    // No changed signal is emitted: the text belongs to the field and is only read back when an
    // action starts.
    m_idText = text;
}

void SetOpponentDialogState::setImporting(bool importing) {
    if (m_importing == importing)
        return;
    m_importing = importing;
    emit changed();
}

void SetOpponentDialogState::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

// ----- Faction and detachment lists -------------------------------------------------

QCoro::Task<> SetOpponentDialogState::loadFactions() {
    // This runs once: a filled list or a load in progress returns at once. A failed load leaves
    // the list empty, so a later call tries again.
    if (!m_factionNames.isEmpty() || m_loadingFactions || !m_view)
        co_return;
    QPointer<SetOpponentDialogState> self(this);
    m_loadingFactions = true;
    emit changed();
    QStringList names;
    try {
        std::shared_ptr<StratagemService> service = m_view->newStratagemService();
        names = co_await service->getAllFactions();
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error loading factions: ") + errorText(error));
    }
    // If the object was destroyed while suspended, nothing is touched.
    if (!self)
        co_return;
    m_factionNames = names;
    m_loadingFactions = false;
    emit changed();
}

// faction is taken by value so that the coroutine frame owns it across the await.
QCoro::Task<> SetOpponentDialogState::chooseFaction(QString faction) {
    if (m_busy || !m_view)
        co_return;
    QPointer<SetOpponentDialogState> self(this);
    m_faction = faction;
    m_detachment.reset();
    m_detachmentNames.clear();
    // Each call takes a new load number. For example, choosing A (load 1) then B (load 2) makes
    // A's late answer fail the test below, so it is dropped.
    const quint64 load = ++m_detachmentLoads;
    emit changed();
    QStringList names;
    try {
        std::shared_ptr<StratagemService> service = m_view->newStratagemService();
        names = co_await service->getDetachmentsByFaction(faction);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error loading detachments: ") + errorText(error));
    }
    // Only the answer for the faction chosen now is shown.
    if (!self || load != m_detachmentLoads)
        co_return;
    // After a failed load names is empty, so the detachment list is cleared.
    m_detachmentNames = names;
    emit changed();
}

void SetOpponentDialogState::chooseDetachment(const QString& detachment) {
    // A detachment needs a chosen faction; the name is not checked against the loaded list.
    if (m_busy || !m_faction)
        return;
    m_detachment = detachment;
    emit changed();
}

// ----- Actions ------------------------------------------------------------------------

QCoro::Task<SetOpponentDialogState::Outcome> SetOpponentDialogState::submit() {
    if (m_mode == Mode::ShareCode)
        co_return co_await importFromShareCode();
    co_return co_await confirmFactionDetachment();
}

QCoro::Task<SetOpponentDialogState::Outcome> SetOpponentDialogState::importFromShareCode() {
    // This is checked before setBusy, so an ignored press leaves no flag raised.
    if (m_idText.isEmpty() || m_busy)
        co_return Outcome::Ignored;
    QPointer<SetOpponentDialogState> self(this);
    setBusy(true);
    // The busy and importing flags are cleared however the import ends.
    const auto release = qScopeGuard([self] {
        if (self) {
            self->setImporting(false);
            self->setBusy(false);
        }
    });
    // The text is copied so that edits to the field during the awaits do not change the id being
    // imported.
    const QString text = m_idText;
    try {
        const bool online = co_await ConnectivityProbe::instance().isOnline();
        // A dialog closed meanwhile ends its import quietly.
        if (!self)
            co_return Outcome::Ignored;
        if (!online) {
            SharedListImport::showOffline();
            co_return Outcome::Offline;
        }
        if (!m_view)
            throw AppException(QStringLiteral("The roster view is closed"));
        // The importing flag is raised only after the online test, so the importing text never
        // shows while offline.
        setImporting(true);
        const QPointer<AppController> controller = &m_view->controller();
        const QString id = extractListIdFromUrl(text);
        if (id.isEmpty()) {
            // Not a plain id: nothing is sent.
            SharedListImport::showNotFound();
            co_return Outcome::NotFound;
        }
        const std::optional<SharedArmyList> shared = co_await controller->firebaseService().getSharedList(id);
        if (!self)
            co_return Outcome::Ignored;
        if (!shared) {
            SharedListImport::showNotFound();
            co_return Outcome::NotFound;
        }
        // Size and depth caps, no DTD: the text comes from outside.
        auto roster = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(shared->rosterData));
        // The name checked is the one the roster carries from here on.
        const QString required = AppController::fixGameSystemName(roster->gameSystemName);
        if (!controller)
            throw AppException(QStringLiteral("No controller"));
        const QStringList downloaded = co_await controller->gameSystemService().getDownloadedGameSystems();
        if (!self)
            co_return Outcome::Ignored;
        if (!downloaded.contains(required)) {
            SharedListImport::showGameSystemRequired(required);
            co_return Outcome::GameSystemMissing;
        }
        // The roster is stored under the normalised name that was just checked.
        roster->gameSystemName = required;
        if (!m_view)
            throw AppException(QStringLiteral("The roster view is closed"));
        if (!m_view->_saveOpponentList(roster))
            throw AppException(QStringLiteral("Error saving opponent list"));
        // The view is copied into a local QPointer so it can be reached after the signal without
        // reading this object's members.
        QPointer<ViewRosterState> view = m_view;
        emit closeRequested();
        if (view)
            co_await view->showOpponentSide();
        co_return Outcome::Imported;
    } catch (const std::exception& error) {
        const QString message = errorText(error);
        LoggingService::error(QStringLiteral("Error importing opponent list: ") + message);
        SharedListImport::showFailed(message);
    }
    // This is reached only through the catch; every successful path returns earlier.
    co_return Outcome::Failed;
}

QCoro::Task<SetOpponentDialogState::Outcome> SetOpponentDialogState::confirmFactionDetachment() {
    if (!m_faction || !m_detachment || m_busy || !m_view)
        co_return Outcome::Ignored;
    QPointer<SetOpponentDialogState> self(this);
    setBusy(true);
    const auto release = qScopeGuard([self] {
        if (self)
            self->setBusy(false);
    });
    QPointer<ViewRosterState> view = m_view;
    // No await comes before the save. A refused save returns Failed with no snackbar.
    if (!view->_saveOpponentFactionDetachment(*m_faction, *m_detachment))
        co_return Outcome::Failed;
    emit closeRequested();
    if (view)
        co_await view->showOpponentSide();
    co_return Outcome::Confirmed;
}
