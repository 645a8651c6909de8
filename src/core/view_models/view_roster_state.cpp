/*
 * Holds the game-day roster screen's state: which roster is shown (the player's or the
 * opponent's), the rules data for its detachment, killed units, expansion flags, the screen lock,
 * and a copy of all of these in m_source for the overlay feed. startOpeningLoad runs openingLoad
 * once. That load resolves the roster, loads its game system alongside the rules queries, makes
 * the roster the controller's current one, marks it as being edited, loads the opponent, then
 * restores or resets use counts and emits opened. Every load raises m_generation, and query
 * coroutines write their field only when their generation is still current and the state is open,
 * so a later load or a close discards earlier results. close hands the controller back the
 * player's roster and game system and unmarks the list; the destructor calls it.
 */
#include "view_models/view_roster_state.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/console.h"
#include "platform/notifier.h"
#include "services/catalogue_service.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "services/reference_service.h"
#include "services/route_arguments.h"
#include "services/stratagem_service.h"
#include "utils/storage_utils.h"
#include "view_models/overlay_feed.h"
#include "view_models/reference_views.h"

#include <vector>

namespace {

// A function-local static, set through setFactory; it starts empty, so create falls back to the
// controller loader.
ViewRosterLoader::Factory& loaderFactory() {
    static ViewRosterLoader::Factory factory;
    return factory;
}

// The preference that remembers which roster was opened last; use counts are kept only when the
// next opening shows the same roster.
const QString kLastLoadedListId = QStringLiteral("last_loaded_list_id");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// ----- The rules-data queries: each on its own service, each writing its own
// field when it completes and its load is still the current one.

bool stillCurrent(const QPointer<ViewRosterState>& state, quint64 generation) {
    // The QPointer becomes null once the state is destroyed, and the generation must equal the one
    // captured when the query started.
    return state && !state->isClosed() && state->generation() == generation;
}

QCoro::Task<> queryStratagems(QPointer<ViewRosterState> state, quint64 generation,
                              std::shared_ptr<StratagemService> service, QString detachment) {
    // The service is held by shared pointer in the coroutine frame, so it outlives the await even
    // if the state is destroyed meanwhile.
    QList<Stratagem> result = co_await service->getStratagemsByDetachment(detachment);
    if (stillCurrent(state, generation))
        state->_stratagems = std::move(result);
}

QCoro::Task<> queryDetachmentRules(QPointer<ViewRosterState> state, quint64 generation,
                                   std::shared_ptr<StratagemService> service, QString detachment) {
    QList<DetachmentRule> result = co_await service->getDetachmentRules(detachment);
    if (stillCurrent(state, generation))
        state->_detachmentRules = std::move(result);
}

// The army rules are chosen for the catalogue of the roster shown (the
// player's or the opponent's), not for whatever catalogue was loaded last.
QCoro::Task<> queryArmyRules(QPointer<ViewRosterState> state, quint64 generation,
                             std::shared_ptr<StratagemService> service, QString detachment,
                             std::optional<QString> catalogueName) {
    // The provider is set only on this query's own service; without a catalogue name, the service
    // keeps its default provider.
    if (catalogueName)
        service->setCatalogueNameProvider([catalogueName] { return catalogueName; });
    QList<ArmyRule> result = co_await service->getArmyRules(detachment);
    if (stillCurrent(state, generation))
        state->_armyRules = std::move(result);
}

QCoro::Task<> queryLibraryNames(QPointer<ViewRosterState> state, quint64 generation,
                                std::shared_ptr<ViewRosterLoader> loader, std::shared_ptr<const ArmyList> roster) {
    // The loader is held by shared pointer, so it stays alive across the await.
    QStringList names = co_await loader->libraryNames(std::move(roster));
    if (stillCurrent(state, generation))
        state->_libraryNames = std::move(names);
}

QCoro::Task<> queryGenericStratagems(QPointer<ViewRosterState> state, quint64 generation,
                                     std::shared_ptr<StratagemService> service) {
    QList<Stratagem> result = co_await service->getGenericStratagems();
    if (stillCurrent(state, generation))
        state->_genericStratagems = std::move(result);
}

// A query never fails by contract; should one throw anyway, it is logged and
// the load goes on without its result.
QCoro::Task<> awaitQuietly(QCoro::Task<> task) {
    // Only std::exception is caught; anything else still propagates to the awaiting load.
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("ViewRosterScreen: rules-data query failed: ") + errorText(error));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Loaders

void ViewRosterLoader::setFactory(Factory factory) {
    // Replaces the factory for every later create; an empty factory brings back the controller
    // loader.
    loaderFactory() = std::move(factory);
}

std::shared_ptr<ViewRosterLoader> ViewRosterLoader::create(AppController& controller) {
    // A factory that has been set takes precedence over the default loader.
    if (loaderFactory())
        return loaderFactory()(controller);
    return std::make_shared<ControllerViewRosterLoader>(controller);
}

QCoro::Task<> ControllerViewRosterLoader::loadGameSystem(QString gameSystemName) {
    co_await m_controller->loadGameSystem(gameSystemName);
}

std::shared_ptr<StratagemService> ControllerViewRosterLoader::newStratagemService() {
    // A new service for each call keeps one query's catalogue-name provider from affecting another
    // query.
    return std::make_shared<StratagemService>();
}

QCoro::Task<QStringList> ControllerViewRosterLoader::libraryNames(std::shared_ptr<const ArmyList> roster) {
    // A roster without a catalogue has no library names, and the controller is not asked.
    if (roster->catalogue.isEmpty())
        co_return QStringList();
    // The current catalogue's libraries are already loaded; any other game system and catalogue
    // pair goes to the catalogue service.
    if (m_controller->isCurrentCatalogue(roster->gameSystemName, roster->catalogue))
        co_return ReferenceService::extractLibraryNames(m_controller->libraryCatalogues());
    co_return co_await m_controller->catalogueService().libraryNamesOf(roster->gameSystemName, roster->catalogue);
}

// ---------------------------------------------------------------------------
// State

ViewRosterState::ViewRosterState(AppController& controller, QVariant routeArgument, QObject* parent)
    : QObject(parent),
      _referenceService(ReferenceService::create()),
      m_controller(&controller),
      m_routeArgument(std::move(routeArgument)),
      m_loader(ViewRosterLoader::create(controller)) {
    Console::write(QStringLiteral("ViewRosterScreen: initState"));
    m_source.routeArgument = m_routeArgument;
    // The feed reads m_source, which syncSource fills in before any load runs.
    m_feed = std::make_unique<OverlayFeed>(m_source);
    syncSource();
    // The lambda is bound to this object as context, so the connection ends when the state is
    // destroyed.
    connect(m_controller, &AppController::currentArmyListChanged, this, [this] { takeReloadedPlayerRoster(); });
}

std::shared_ptr<ArmyList> ViewRosterState::currentCopyOf(const std::shared_ptr<ArmyList>& list) const {
    const std::shared_ptr<ArmyList>& current = m_controller->currentArmyListPtr();
    // For example, when the player's roster P has id "x" and the controller now holds a reloaded
    // P' with id "x", P' is returned; if the current roster is the opponent's, list is returned
    // unchanged.
    if (list && current && current != list && current != _opponentList && current->id == list->id)
        return current;
    return list;
}

void ViewRosterState::takeReloadedPlayerRoster() {
    // Nothing happens after close, or before the player's roster is known.
    if (m_closed || !_playerList)
        return;
    const std::shared_ptr<ArmyList> copy = currentCopyOf(_playerList);
    // The same object means that the roster was not reloaded.
    if (copy == _playerList)
        return;
    LoggingService::debug(QStringLiteral("ViewRosterScreen: The roster was reloaded elsewhere; showing the reloaded ") +
                          copy->id);
    _playerList = copy;
    // While the opponent is shown, only the player's copy changes; the displayed roster stays the
    // opponent's.
    if (!_isViewingOpponent)
        _displayedPlayerList = copy;
    syncSource();
    notifyChanged();
}

ViewRosterState::~ViewRosterState() {
    close();
}

void ViewRosterState::close() {
    // close runs once. m_closed is set first, so notifyChanged and notifyExpansion stay silent
    // from here on.
    if (m_closed)
        return;
    m_closed = true;
    // The opponent's roster never stays the controller's current roster: no
    // other screen edits or saves it. Nor does the opponent's game system
    // stay loaded: later screens work against the player's.
    if (_opponentList && _playerList && m_controller->currentArmyListPtr() == _opponentList)
        m_controller->setCurrentArmyList(_playerList);
    m_controller->restoreGameSystem(m_playerGameSystem);
    // The list is unmarked only when this state marked it, and with the same id it marked.
    if (m_markedSync)
        m_markedSync->unmarkListBeingEdited(m_markedId);
    m_markedSync = nullptr;
    if (m_feed)
        m_feed->dispose();
}

// ----- Rosters -----------------------------------------------------------------

std::optional<QString> ViewRosterState::detachmentOf(const ArmyList& roster) {
    // A detachment that is empty or only whitespace counts as none, so only generic stratagems are
    // queried for it.
    std::optional<QString> name = roster.detachment();
    if (name && name->trimmed().isEmpty())
        return std::nullopt;
    return name;
}

std::shared_ptr<ArmyList> ViewRosterState::resolveRoster() const {
    // The order is: the argument's roster when it has an id; then, unless the argument already
    // came from the controller, the controller's current roster; otherwise an exception. For
    // example, an argument roster with an empty id falls back to the controller's roster.
    const ResolvedRoster resolved = resolveViewRosterArgument(m_routeArgument);
    ArmyListPtr roster = rosterFromArgument(resolved.roster);
    if (roster && !roster->id.isEmpty())
        return roster;
    // When the argument's source is already the controller, a fallback to the controller would
    // only repeat the same result.
    if (resolved.source != ResolvedRoster::Source::Controller) {
        // A given roster without id counts as none: the controller's, then.
        if (const auto current = controllerCurrentRoster()) {
            LoggingService::debug(QStringLiteral("ViewRosterScreen: Using ArmyList from controller as fallback: ") +
                                  current->name);
            roster = rosterFromArgument(current->roster);
            if (roster && !roster->id.isEmpty())
                return roster;
        }
    }
    throw AppException(QStringLiteral("No army list available from controller or arguments"));
}

std::shared_ptr<ArmyList> ViewRosterState::shownRoster() {
    // Unlike the const rosterOnScreen, this also records a changed player roster and pushes it to
    // the overlay source.
    std::shared_ptr<ArmyList> roster = rosterOnScreen();
    if (roster && !_isViewingOpponent && _displayedPlayerList != roster) {
        _displayedPlayerList = roster;
        syncSource();
    }
    return roster;
}

std::shared_ptr<ArmyList> ViewRosterState::rosterOnScreen() const {
    // The opponent's roster wins while it is viewed and loaded; otherwise the player's roster is
    // worked out.
    if (_isViewingOpponent && _opponentList)
        return _opponentList;
    std::shared_ptr<ArmyList> roster;
    // The argument may be a roster itself or a map with an "armyList" member, and either one needs
    // a non-empty id.
    if (ArmyListPtr given = rosterFromArgument(m_routeArgument); given && !given->id.isEmpty()) {
        roster = given;
    } else if (RouteArguments::isKind(m_routeArgument, RouteArguments::map())) {
        ArmyListPtr member = rosterFromArgument(m_routeArgument.toMap().value(QStringLiteral("armyList")));
        if (member && !member->id.isEmpty())
            roster = member;
    }
    if (!roster)
        roster = m_controller->currentArmyListPtr();
    if (!roster || roster->id.isEmpty())
        return nullptr;
    // A copy reloaded since the view opened stands for the roster it was given.
    if (_playerList && _playerList != roster && _playerList->id == roster->id)
        return _playerList;
    return roster;
}

// ----- Loading ------------------------------------------------------------------

void ViewRosterState::startOpeningLoad() {
    // m_openingStarted is never reset, so the opening load runs at most once per state.
    if (m_openingStarted || m_closed)
        return;
    m_openingStarted = true;
    startDetached(openingLoad(), QStringLiteral("ViewRosterScreen: Error initializing"));
}

std::vector<QCoro::Task<>> ViewRosterState::startRulesQueries(std::optional<QString> detachment,
                                                             quint64 generation,
                                                             std::optional<QString> catalogueName) {
    // The QPointer lets each query see whether the state was destroyed while it waited.
    QPointer<ViewRosterState> self(this);
    std::shared_ptr<ViewRosterLoader> loader = m_loader;
    std::vector<QCoro::Task<>> queries;
    // Without a detachment, only the generic stratagems query starts; with one, four queries
    // start.
    if (detachment) {
        queries.push_back(queryStratagems(self, generation, loader->newStratagemService(), *detachment));
        queries.push_back(queryDetachmentRules(self, generation, loader->newStratagemService(), *detachment));
        queries.push_back(
            queryArmyRules(self, generation, loader->newStratagemService(), *detachment, std::move(catalogueName)));
    }
    // Generic stratagems do not depend on the detachment, so they are always queried.
    queries.push_back(queryGenericStratagems(self, generation, loader->newStratagemService()));
    return queries;
}

QCoro::Task<ViewRosterState::LoadOutcome> ViewRosterState::loadOpponentRules(QString detachment) {
    QPointer<ViewRosterState> self(this);
    // The new generation makes results of any earlier load that is still running stale.
    const quint64 generation = ++m_generation;
    // A QString always becomes an engaged optional, so all four rules queries start for the
    // opponent, even for an empty name.
    _detachmentName = detachment;
    syncSource();
    // Only the faction is known: it names the army as a catalogue would.
    std::vector<QCoro::Task<>> queries = startRulesQueries(detachment, generation, _opponentFaction);
    // The queries are awaited in order, and awaitQuietly logs a failure instead of ending the
    // load.
    for (QCoro::Task<>& query : queries)
        co_await awaitQuietly(std::move(query));
    // A closed or superseded state gets no notification and reports Stale.
    if (!stillCurrent(self, generation))
        co_return LoadOutcome::Stale;
    notifyChanged();
    co_return LoadOutcome::Loaded;
}

QCoro::Task<> ViewRosterState::loadRulesAndGameSystem(std::shared_ptr<ArmyList> list, quint64 generation) {
    std::shared_ptr<ViewRosterLoader> loader = m_loader;
    // The caller must set _detachmentName before this call, because it is read here.
    const std::optional<QString> detachment = _detachmentName;

    // Started side by side; each writes its own field when it completes.
    QCoro::Task<> gameSystem = loader->loadGameSystem(list->gameSystemName);
    // An empty catalogue gives nullopt, so the army-rules service keeps its default provider.
    const std::optional<QString> catalogue =
        list->catalogue.isEmpty() ? std::nullopt : std::optional<QString>(list->catalogue);
    std::vector<QCoro::Task<>> queries = startRulesQueries(detachment, generation, catalogue);
    // The previous roster's library names are cleared so they cannot stand for this roster while
    // its query runs.
    _libraryNames.clear();
    queries.push_back(queryLibraryNames(QPointer<ViewRosterState>(this), generation, loader, list));

    // Every step is waited for before a failure of the game system goes on.
    std::exception_ptr failure;
    // The failure is captured instead of propagated, so it is rethrown only after every query of
    // this load has finished.
    try {
        co_await std::move(gameSystem);
    } catch (...) {
        failure = std::current_exception();
    }
    for (QCoro::Task<>& query : queries)
        co_await awaitQuietly(std::move(query));
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ViewRosterState::openingLoad() {
    QPointer<ViewRosterState> self(this);
    // The opening load takes its own generation; a later load or close makes its remaining steps
    // return early.
    const quint64 generation = ++m_generation;
    try {
        // When no roster is available, resolveRoster throws, and the catch below asks to leave the
        // screen.
        std::shared_ptr<ArmyList> list = resolveRoster();
        LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: Processing list with ID: ") + list->id);
        // The detachment must be set before loadRulesAndGameSystem, which reads it.
        _detachmentName = detachmentOf(*list);
        syncSource();

        co_await loadRulesAndGameSystem(list, generation);
        if (!stillCurrent(self, generation)) {
            LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: View closed or superseded, load discarded"));
            co_return;
        }
        // A reload during loading replaces the list with the controller's copy.
        list = currentCopyOf(list);
        // The player's roster becomes the controller's current roster; close gives it back if the
        // opponent's roster is current then.
        m_controller->setCurrentArmyList(list);
        _playerList = list;
        _displayedPlayerList = list;
        // m_markedSync guards against marking twice, and close uses it and m_markedId to unmark.
        if (ListSyncService* sync = m_controller->listSyncService(); sync && !m_markedSync && !list->id.isEmpty()) {
            sync->markListBeingEdited(list->id);
            m_markedSync = sync;
            m_markedId = list->id;
        }
        // The game system loaded for the player is remembered, so close and loadListDataChecked
        // can restore it.
        m_playerGameSystem = m_controller->currentGameSystem();
        syncSource();

        co_await _loadOpponentList();
        if (!stillCurrent(self, generation))
            co_return;

        // "last_loaded_list_id": the same roster restores its use counts,
        // another resets them. A failed read is logged; a failed write is
        // also shown, by the store itself.
        std::optional<QString> previous;
        try {
            // When reading fails, previous stays empty, which counts as a first load, and the
            // saved counts are restored.
            if (PlainPreferences::contains(kLastLoadedListId))
                previous = PlainPreferences::getString(kLastLoadedListId);
        } catch (const std::exception& error) {
            LoggingService::error(QStringLiteral("ViewRosterScreen: Could not read ") + kLastLoadedListId +
                                  QStringLiteral(": ") + errorText(error));
        }
        LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: Last loaded list ID from preferences: ") +
                              previous.value_or(QStringLiteral("null")));
        LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: Current list ID: ") + list->id);
        // For example, previous "a" and list "b" give true and the counts are reset; no previous
        // id, or "b" again, gives false and the counts are restored.
        const bool different = previous && *previous != list->id;
        LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: Comparison - Are they different? ") +
                              boolText(different));
        if (different) {
            LoggingService::debug(
                QStringLiteral("🔍 VIEW ROSTER INIT: Different list detected! Clearing used weapon/ability IDs. Old: ") +
                *previous + QStringLiteral(", New: ") + list->id);
            resetUseCounts(list->id);
            LoggingService::debug(
                QStringLiteral("🔍 VIEW ROSTER INIT: Cleared saved state for new list (weapons and abilities) to start fresh"));
        } else {
            LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: Same list or first load, loading saved state"));
            LoggingService::debug(
                QStringLiteral("🔍 VIEW ROSTER INIT: Loading saved used weapons and abilities for list: ") + list->id);
            restoreUseCounts(list->id);
            LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: After loading, _usedWeaponCounts count: %1, "
                                                 "_usedAbilityCounts count: %2")
                                      .arg(usedWeaponCounts().size())
                                      .arg(usedAbilityCounts().size()));
        }
        try {
            // Written on every opening, so the next opening compares its roster with this one.
            PlainPreferences::setString(kLastLoadedListId, list->id);
            LoggingService::debug(QStringLiteral("🔍 VIEW ROSTER INIT: Saved ") + list->id +
                                  QStringLiteral(" as new last_loaded_list_id"));
        } catch (const std::exception& error) {
            LoggingService::error(QStringLiteral("ViewRosterScreen: Could not store ") + kLastLoadedListId +
                                  QStringLiteral(": ") + errorText(error));
        }

        // Loading ends in order: listeners see the new state, then opened is emitted, then the
        // overlay starts without being awaited.
        _isLoading = false;
        m_opened = true;
        notifyChanged();
        emit opened();
        startDetached(_initializeOverlayService(), QStringLiteral("Could not initialize overlay service"));
    } catch (const std::exception& error) {
        // A state destroyed during a wait has no one left to notify.
        if (!self)
            co_return;
        LoggingService::error(QStringLiteral("ViewRosterScreen: Error initializing: ") + errorText(error));
        // A closed state does not request leaving again.
        if (!m_closed)
            emit leaveRequested();
    }
}

QCoro::Task<> ViewRosterState::_loadListData(std::shared_ptr<ArmyList> list) {
    // Runs the checked load and drops its outcome.
    co_await loadListDataChecked(std::move(list));
}

QCoro::Task<ViewRosterState::LoadOutcome> ViewRosterState::loadListDataChecked(std::shared_ptr<ArmyList> list) {
    QPointer<ViewRosterState> self(this);
    // This load supersedes any other load, including the opening one.
    const quint64 generation = ++m_generation;
    // A view closed while another roster's game system loads gives the
    // player's back once that load ends (the view may be gone by then).
    AppController* controller = m_controller;
    // The game system is captured by value, so it can still be restored after the state is gone.
    const Shared<GameSystem> playerGameSystem = m_playerGameSystem;
    // Only the player's own roster object counts as the player's load; any other roster is treated
    // as a foreign load.
    const bool forPlayer = list && list == _playerList;
    // A foreign load may leave its game system loaded. If the view is destroyed or closed by the
    // time it ends, the player's game system is given back through the captured controller
    // pointer.
    auto restoreIfClosed = [&] {
        if (!forPlayer && (!self || self->m_closed))
            controller->restoreGameSystem(playerGameSystem);
    };
    try {
        // A null list goes to the catch below and ends as Failed, or Stale when the load is no
        // longer current.
        if (!list)
            throw AppException(QStringLiteral("No army list to load"));
        _detachmentName = detachmentOf(*list);
        syncSource();
        co_await loadRulesAndGameSystem(list, generation);
        if (!stillCurrent(self, generation)) {
            LoggingService::debug(QStringLiteral("🔍 LOAD LIST DATA: View closed or superseded, load discarded"));
            // Only a closed view restores the game system; a merely superseded load leaves it to
            // the newer load.
            restoreIfClosed();
            co_return LoadOutcome::Stale;
        }
        if (forPlayer) {
            // The player's roster may have been reloaded meanwhile.
            list = currentCopyOf(_playerList);
            _playerList = list;
            _displayedPlayerList = list;
        }
        // The loaded roster becomes the controller's current one, whether it is the player's or
        // another.
        m_controller->setCurrentArmyList(list);
        if (forPlayer)
            m_playerGameSystem = m_controller->currentGameSystem();
        LoggingService::debug(QStringLiteral("🔍 LOAD LIST DATA: Preserving used state, not changing last_loaded_list_id"));
        notifyChanged();
        co_return LoadOutcome::Loaded;
    } catch (const std::exception& error) {
        restoreIfClosed();
        if (!self)
            co_return LoadOutcome::Stale;
        // The error is logged, and the outcome depends on whether this load is still current.
        LoggingService::error(QStringLiteral("Error loading list data: ") + errorText(error));
    }
    // Failed is reported only when this load is still current; otherwise the load reports Stale.
    co_return stillCurrent(self, generation) ? LoadOutcome::Failed : LoadOutcome::Stale;
}

// ----- Screen lock --------------------------------------------------------------

void ViewRosterState::toggleLock() {
    _isLocked = !_isLocked;
    // lockChanged carries the new value and is emitted before the general change notification.
    emit lockChanged(_isLocked);
    notifyChanged();
}

bool ViewRosterState::mayLeave() {
    // Leaving is refused while the screen is locked, and a one-second snackbar says so.
    if (!_isLocked)
        return true;
    Snackbar snackbar;
    snackbar.title = QStringLiteral("Screen Locked");
    snackbar.message = QStringLiteral("Unlock to navigate back.");
    snackbar.duration = std::chrono::milliseconds(1000);
    Notifier::instance().showSnackbar(snackbar);
    return false;
}

// ----- Rules and stratagem sections ----------------------------------------------

QString ViewRosterState::_cleanText(const QString& text) {
    return ReferenceViews::cleanDisplayText(text);
}

void ViewRosterState::setStratagemExpanded(const QString& id, bool expanded) {
    // insert overwrites an earlier flag for the id, and ids are never removed.
    _expandedStratagems.insert(id, expanded);
    notifyExpansion();
    _updateOverlay();
}

void ViewRosterState::setArmyRuleExpanded(const QString& id, bool expanded) {
    _expandedArmyRules.insert(id, expanded);
    notifyExpansion();
    _updateOverlay();
}

void ViewRosterState::setDetachmentRuleExpanded(const QString& id, bool expanded) {
    _expandedDetachmentRules.insert(id, expanded);
    notifyExpansion();
    _updateOverlay();
}

void ViewRosterState::setArmyRulesSectionExpanded(bool expanded) {
    // Section flags notify listeners but do not update the overlay, unlike the per-item flags.
    _armyRulesSectionExpanded = expanded;
    notifyExpansion();
}

void ViewRosterState::setDetachmentRulesSectionExpanded(bool expanded) {
    _detachmentRulesSectionExpanded = expanded;
    notifyExpansion();
}

void ViewRosterState::setUnitExpanded(const QString& id, bool expanded) {
    _expandedUnits.insert(id, expanded);
    notifyExpansion();
    _updateOverlay();
}

// ----- Killed units ---------------------------------------------------------------

void ViewRosterState::_killUnit(const QString& id) {
    // Adding an id twice leaves the set unchanged; the change names the id for listeners.
    _killedUnits.insert(id);
    notifyChanged({Change::Kind::Killed, id});
    _updateOverlay();
}

void ViewRosterState::_reviveUnit(const QString& id) {
    // The same Killed kind is used for reviving, so listeners read the new state from the set.
    _killedUnits.remove(id);
    notifyChanged({Change::Kind::Killed, id});
    _updateOverlay();
}

void ViewRosterState::toggleKilled(const QString& id) {
    // The toggle goes by the current killed state of the id.
    if (_isUnitKilled(id))
        _reviveUnit(id);
    else
        _killUnit(id);
}

// ----- Overlay ---------------------------------------------------------------------

QCoro::Task<> ViewRosterState::_initializeOverlayService() {
    QPointer<ViewRosterState> self(this);
    // A closed state or a missing feed starts nothing.
    if (m_closed || !m_feed)
        co_return;
    // The feed lives as long as the state; it checks for its own disposal.
    co_await m_feed->initializeOverlayService();
}

void ViewRosterState::_updateOverlay() {
    if (m_closed || !m_feed)
        return;
    // The source is synced first, so the feed reads the latest values.
    syncSource();
    m_feed->updateOverlay();
}

void ViewRosterState::notifyChanged(const Change& change) {
    // The source is synced even after close, but signals are emitted only while the state is open.
    syncSource();
    if (m_closed)
        return;
    // m_lastChange holds the change only while changed() is emitted and is reset to its default
    // afterwards, so only slots that run during the emit see it.
    m_lastChange = change;
    emit changed();
    m_lastChange = {};
}

QString ViewRosterState::unitIdOfUse(const QString& useId) {
    // The unit id is the text before the first "::". For example, "u1::w3" gives "u1", and an id
    // without "::" is returned whole.
    return useId.section(QStringLiteral("::"), 0, 0);
}

void ViewRosterState::notifyExpansion() {
    syncSource();
    // Expansion changes have their own signal, separate from changed().
    if (!m_closed)
        emit expansionChanged();
}

// Every field is copied on each call, and the use-count maps are rebuilt from scratch. It runs
// before each notification, so the feed and listeners see the same values.
void ViewRosterState::syncSource() {
    m_source.playerList = _playerList;
    m_source.displayedPlayerList = _displayedPlayerList;
    m_source.opponentList = _opponentList;
    m_source.opponentDetachment = _opponentDetachment;
    m_source.opponentFaction = _opponentFaction;
    m_source.isViewingOpponent = _isViewingOpponent;
    m_source.detachmentStratagems = _stratagems;
    m_source.genericStratagems = _genericStratagems;
    m_source.armyRules = _armyRules;
    m_source.detachmentRules = _detachmentRules;
    m_source.killedUnitIds = _killedUnits;
    m_source.usedWeaponCounts.clear();
    for (const auto& [useId, count] : usedWeaponCounts())
        m_source.usedWeaponCounts.insert(useId, count);
    m_source.usedAbilityCounts.clear();
    for (const auto& [useId, count] : usedAbilityCounts())
        m_source.usedAbilityCounts.insert(useId, count);
    m_source.expandedUnits = _expandedUnits;
    m_source.expandedStratagems = _expandedStratagems;
    m_source.expandedArmyRules = _expandedArmyRules;
    m_source.expandedDetachmentRules = _expandedDetachmentRules;
}
