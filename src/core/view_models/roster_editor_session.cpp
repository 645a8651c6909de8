/*
 * Runs one roster editor page from opening to leaving. open marks the list as being edited and
 * hands the roster to the AppController. On a later event-loop turn it starts a three-step loading
 * chain: game system, catalogue with libraries, then the roster file, all through a loader that
 * tests can replace. A global opening counter, the open flag and an edit listener make a chain's
 * result stale, so that result is dropped once another opening starts, the editor closes, or the
 * roster was saved before it loaded. After loading, a single-list sync pass may reload the roster.
 * Leaving writes the roster back only when its XML differs from the file, then returns to "/".
 */
#include "view_models/roster_editor_session.h"

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "platform/notifier.h"
#include "platform/route_stack.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "utils/roster_files.h"
#include "utils/storage_utils.h"

#include <QFile>

namespace {

// A function-local static, so a factory set before the first create is used by it. An empty
// factory means the default controller loader.
RosterEditorLoader::Factory& loaderFactory() {
    static RosterEditorLoader::Factory factory;
    return factory;
}

// The newest opening of any editor; an older token is stale.
quint64 g_lastOpening = 0;

// Null when no sync service is registered; every caller checks before using it.
ListSyncService* registeredSyncService() {
    return ServiceRegistry::instance().tryFind<ListSyncService>();
}

// The time limit's error: its message and the limit.
class LoadingTimeoutError : public AppException {
public:
    // Carries the limit that ran out, beside the fixed message.
    explicit LoadingTimeoutError(Milliseconds limit)
        : AppException(QStringLiteral("Loading sequence timed out")), duration(limit) {}
    Milliseconds duration;
};

// Also gives "failed" for any value the switch does not list.
QString syncResultName(SyncResult result) {
    switch (result) {
    case SyncResult::noChange:
        return QStringLiteral("noChange");
    case SyncResult::remoteDownloaded:
        return QStringLiteral("remoteDownloaded");
    case SyncResult::localUploaded:
        return QStringLiteral("localUploaded");
    case SyncResult::createdRemote:
        return QStringLiteral("createdRemote");
    case SyncResult::failed:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace

const QString RosterEditorSession::kNotArmyListWarning = QStringLiteral("The passed argument is not of type ArmyList.");
const QString RosterEditorSession::kMissingIdError = QStringLiteral("EditRosterScreen: Invalid army list - missing ID");
const QString RosterEditorSession::kDiscardedLine = QStringLiteral("Loading sequence result discarded");
const QString RosterEditorSession::kTimedOutLine = QStringLiteral("Loading sequence timed out after 15 seconds");

// ---------------------------------------------------------------------------
// Loaders

void RosterEditorLoader::setFactory(Factory factory) {
    // Applies to every later create call; passing an empty factory restores the default loader.
    loaderFactory() = std::move(factory);
}

std::shared_ptr<RosterEditorLoader> RosterEditorLoader::create(AppController& controller) {
    if (loaderFactory())
        return loaderFactory()(controller);
    return std::make_shared<ControllerRosterEditorLoader>(controller);
}

QCoro::Task<> ControllerRosterEditorLoader::loadGameSystem(QString gameSystemName) {
    co_await m_controller->loadGameSystem(gameSystemName);
}

QCoro::Task<> ControllerRosterEditorLoader::loadCatalogueAndLibraries(QString gameSystemName,
                                                                      QString catalogueName) {
    // The shared entry index is emptied before the catalogue loads, and
    // populateSharedSelectionEntries runs once the catalogue and libraries are in.
    m_controller->rulesContext().index.selectionEntriesFromLinks.clear();
    co_await m_controller->loadCatalogue(gameSystemName, catalogueName);
    if (const auto& libraries = m_controller->libraryCatalogues()) {
        for (const auto& library : *libraries)
            LoggingService::debug(QStringLiteral("Library: ") + library->name);
    }
    m_controller->populateSharedSelectionEntries();
}

QCoro::Task<std::shared_ptr<ArmyList>> ControllerRosterEditorLoader::loadFullArmyList(QString id) {
    co_return co_await m_controller->loadFullArmyList(id);
}

// ---------------------------------------------------------------------------
// Opening and closing

RosterEditorSession::RosterEditorSession(AppController& controller, std::shared_ptr<ArmyList> roster,
                                         bool argumentWasArmyList, quint64 routeId, RouteStack& stack,
                                         QObject* parent)
    : QObject(parent),
      m_controller(&controller),
      m_roster(roster ? std::move(roster) : std::make_shared<ArmyList>(QString(), QStringLiteral("Error"),
                                                                        QString())),
      m_argumentWasArmyList(argumentWasArmyList),
      m_routeId(routeId),
      m_stack(&stack) {
    // Closing this route through the stack ends the session at once; other routes are ignored.
    connect(&stack, &RouteStack::closed, this, [this](quint64 id) {
        if (id == m_routeId)
            close();
    });
}

RosterEditorSession::~RosterEditorSession() {
    // Safe to reach after an earlier close, because close returns early once m_open is false.
    close();
}

void RosterEditorSession::open() {
    // A session opens only once; m_open is a separate flag that close turns off.
    if (m_opened)
        return;
    m_opened = true;
    m_open = true;
    // Each opening takes a new global number. Any older chain then sees its token as stale through
    // isStale.
    m_token = ++g_lastOpening;
    setLoading(true);

    const QString id = m_roster->id;
    // Without an id the page closes itself on the next turn. No chain starts, no list is marked,
    // and loading stays on.
    if (id.isEmpty()) {
        LoggingService::error(kMissingIdError);
        // Back to the previous page once the page is in place.
        QPointer<RouteStack> stack = m_stack;
        const quint64 routeId = m_routeId;
        runAfter(Milliseconds(0), this, [stack, routeId] {
            if (stack)
                stack->close(routeId);
        });
        return;
    }

    if (ListSyncService* sync = registeredSyncService()) {
        sync->markListBeingEdited(id);
        LoggingService::info(QStringLiteral("🔒 Marked list as being edited: ") + id);
    }
    m_controller->setCurrentArmyList(m_roster);
    LoggingService::info(QStringLiteral("Initializing EditRosterScreen for: ") + m_roster->name);

    // A change the user saves before step C makes this opening's result stale.
    m_editListener = connect(m_controller, &AppController::armyListEdited, this, [this](const QString& edited) {
        // Only saves made before step C finishes count, and only for this roster's id. Such a save
        // makes this session permanently stale.
        if (!m_rosterLoaded && edited == m_roster->id)
            m_editedBeforeLoad = true;
    });

    // Each opening gets its own loader; reloadSteps reuses it later.
    m_loader = RosterEditorLoader::create(*m_controller);
    // The chain starts on a later turn of the event loop, so the page shows
    // its progress indicator first; an editor closed (or opened again)
    // before then starts none.
    QPointer<RosterEditorSession> self(this);
    const quint64 token = m_token;
    runAfter(Milliseconds(0), this, [self, token] {
        if (self && !self->isStale(token))
            startDetached(runChain(self, token), QStringLiteral("Loading sequence terminated due to error"));
    });

    if (!m_argumentWasArmyList)
        LoggingService::warning(kNotArmyListWarning);
    // The sync listener is set up only when a sync service is registered at this moment.
    setupSyncListener();
}

void RosterEditorSession::close() {
    // Repeated calls do nothing. The edit mark is removed only for a roster that has an id,
    // matching open.
    if (!m_open)
        return;
    m_open = false;
    disconnect(m_editListener);
    if (!m_roster->id.isEmpty()) {
        if (ListSyncService* sync = registeredSyncService()) {
            sync->unmarkListBeingEdited(m_roster->id);
            LoggingService::info(QStringLiteral("🔓 Unmarked list as being edited: ") + m_roster->id);
        }
    }
    disconnect(m_syncListener);
    m_syncListener = {};
}

bool RosterEditorSession::isStale(quint64 token) const {
    // Any of these makes the token stale: the editor closed, a newer opening started, or an early
    // save happened.
    return !m_open || token != g_lastOpening || m_editedBeforeLoad;
}

bool RosterEditorSession::isBodyReady() const {
    // The body can be drawn only when both the catalogue and the game system are loaded and no
    // catalogue mismatch was found.
    return !m_catalogueMismatch && m_controller->currentCatalogue() && m_controller->currentGameSystem();
}

void RosterEditorSession::setLoading(bool loading) {
    // Emits only on an actual change, so repeated calls with the same value send no signal.
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit isLoadingChanged(loading);
}

void RosterEditorSession::setSyncIndicator(bool on) {
    if (m_syncIndicator == on)
        return;
    m_syncIndicator = on;
    emit syncIndicatorChanged(on);
}

// ---------------------------------------------------------------------------
// The loading chain

QCoro::Task<> RosterEditorSession::runChain(QPointer<RosterEditorSession> self, quint64 token) {
    try {
        // The chain keeps running after the limit; only the waiting ends.
        const bool inTime = co_await withTimeout(runSteps(self, token, self->m_loader), kLoadingLimit);
        if (!inTime) {
            LoggingService::error(kTimedOutLine);
            if (self && self->m_open)
                self->setLoading(false);
            // Loading has already been switched off above; the throw sends control to the catch
            // below, which only logs.
            throw LoadingTimeoutError(kLoadingLimit);
        }
        // A chain whose result was discarded (the roster was saved elsewhere
        // meanwhile) ends without step C's end: the page leaves its progress
        // indicator all the same, as after a failure.
        if (self && self->m_open && self->m_loading) {
            LoggingService::debug(QStringLiteral("Loading sequence ended without its result"));
            self->setLoading(false);
        }
    } catch (const std::exception& e) {
        LoggingService::debug(QStringLiteral("Loading sequence terminated due to error: ") + errorText(e));
        if (self && self->m_open)
            self->setLoading(false);
    }
}

QCoro::Task<> RosterEditorSession::runSteps(QPointer<RosterEditorSession> self, quint64 token,
                                            std::shared_ptr<RosterEditorLoader> loader) {
    // Values are copied before the first await, because self may be destroyed while a step waits.
    // After every await, self is checked again.
    AppController* controller = self->m_controller;
    const QString id = self->m_roster->id;
    const QString gameSystemName = self->m_roster->gameSystemName;
    const QString catalogueName = self->m_roster->catalogue;
    QPointer<RouteStack> stack = self->m_stack;

    // Step A: the game system.
    LoggingService::info(QStringLiteral("Loading game system: ") + gameSystemName);
    // The error is kept as text because co_await is not allowed inside a catch handler, and the
    // dialog below needs to await.
    std::optional<QString> gameSystemFailure;
    try {
        co_await loader->loadGameSystem(gameSystemName);
        LoggingService::info(QStringLiteral("Game system loaded successfully."));
    } catch (const std::exception& e) {
        gameSystemFailure = errorText(e);
    }
    if (gameSystemFailure) {
        LoggingService::error(QStringLiteral("Error loading game system: ") + *gameSystemFailure);
        if (!self || !self->m_open)
            co_return;
        if (self->isStale(token)) {
            LoggingService::info(kDiscardedLine);
            co_return;
        }
        DialogRequest request;
        request.title = QStringLiteral("Game System Not Found");
        request.message = QStringLiteral("The game system \"") + gameSystemName +
                          QStringLiteral("\" could not be found. Please download it first.");
        request.actions = {DialogAction{QStringLiteral("OK"), {}}};
        request.dismissible = false;
        // The dialog cannot be dismissed. Any answer with the stack still alive returns to "/",
        // and the chain then ends through the throw.
        const std::optional<QString> answer = co_await DialogPresenter::instance().show(request);
        if (answer && stack)
            stack->clearAndPush(QStringLiteral("/"));
        throw AppException(QStringLiteral("Game system not found"));
    }

    // Step B: the catalogue and its libraries, only while the editor is open.
    if (!self || !self->m_open)
        co_return;
    if (self->isStale(token)) {
        LoggingService::info(kDiscardedLine);
        co_return;
    }
    LoggingService::info(QStringLiteral("Loading catalogue and library..."));
    try {
        co_await loader->loadCatalogueAndLibraries(gameSystemName, catalogueName);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading catalogue and libraries: ") + errorText(e));
        // The error is logged here and rethrown, so runChain ends the loading.
        throw;
    }
    if (!self || !self->m_open)
        co_return;
    if (self->isStale(token)) {
        LoggingService::info(kDiscardedLine);
        co_return;
    }
    // A roster is never recalculated against another catalogue.
    if (!controller->isCurrentCatalogue(gameSystemName, catalogueName)) {
        self->m_catalogueMismatch = true;
        emit self->bodyReadyChanged();
        QString text = controller->errorMessageText();
        if (text.isEmpty())
            text = QStringLiteral("Failed to load catalogue ") + catalogueName;
        Snackbar snackbar;
        snackbar.title = QStringLiteral("Error");
        snackbar.message = text;
        snackbar.isError = true;
        Notifier::instance().showSnackbar(snackbar);
        throw AppException(QStringLiteral("The catalogue \"") + catalogueName +
                           QStringLiteral("\" of \"") + gameSystemName + QStringLiteral("\" is not loaded"));
    }
    LoggingService::info(QStringLiteral("Catalogue and library loaded successfully."));
    // Signals that the catalogue is now ready, before the roster file is read.
    emit self->bodyReadyChanged();

    // Step C: the roster file replaces the handed-over roster.
    const std::shared_ptr<ArmyList> loaded = co_await loader->loadFullArmyList(id);
    LoggingService::debug(QStringLiteral("Loaded army list: id=%1, name=%2, forces=%3")
                              .arg(loaded->id, loaded->name)
                              .arg(loaded->forces().size()));
    // isStale already covers a closed editor, so this single check guards both cases before the
    // roster is applied.
    if (!self || self->isStale(token)) {
        LoggingService::info(kDiscardedLine);
        co_return;
    }
    ArmyListUpdateOptions options;
    // Only this first load asks for recalculation; reloadSteps omits it.
    options.recalculate = true;
    options.reassessHidden = true;
    options.isReload = true;
    controller->updateArmyList(loaded, options);
    if (!self || !self->m_open)
        co_return;
    // From here on the edit listener is ignored, and leave may write the roster back.
    self->m_rosterLoaded = true;
    // A body drawn already (the time limit ended the loading) shows the
    // roster read; otherwise the body is built once, as the loading ends.
    emit self->rebuildRequested();
    if (!self || !self->m_open)
        co_return;
    self->setLoading(false);
    // The opening sync pass starts only after loading is shown as finished, and only when a sync
    // service exists.
    if (registeredSyncService())
        startDetached(passSteps(self, id), QStringLiteral("Error in the opening sync pass"));
}

// ---------------------------------------------------------------------------
// Synchronisation

void RosterEditorSession::setupSyncListener() {
    ListSyncService* sync = registeredSyncService();
    if (!sync)
        return;
    QPointer<ListSyncService> service(sync);
    // Each completed sync turns the indicator on for kSyncIndicatorDuration. It then resets the
    // service's flag, so the next completion emits again.
    m_syncListener = connect(sync, &ListSyncService::syncCompletedChanged, this, [this, service](bool completed) {
        if (!completed || !m_open)
            return;
        setSyncIndicator(true);
        runAfter(kSyncIndicatorDuration, this, [this] {
            if (m_open && m_syncIndicator)
                setSyncIndicator(false);
        });
        if (service)
            service->setSyncCompleted(false);
    });
}

QCoro::Task<> RosterEditorSession::runSingleListPass() {
    co_await passSteps(QPointer<RosterEditorSession>(this), m_roster->id);
}

QCoro::Task<> RosterEditorSession::passSteps(QPointer<RosterEditorSession> self, QString id) {
    // Held for the pass: the service may be removed (a sign-out) while the
    // pass waits on the network.
    const std::shared_ptr<ListSyncService> sync = ServiceRegistry::instance().tryShared<ListSyncService>();
    if (!sync || !self || !self->m_open)
        co_return;
    const SyncResult result = co_await sync->syncSingleListOnly(id);
    if (!self || !self->m_open)
        co_return;
    LoggingService::info(QStringLiteral("Sync result for list ") + id + QStringLiteral(": ") +
                         syncResultName(result));
    // Only a downloaded remote copy triggers a reload of the roster file; every other result ends
    // the pass.
    if (result == SyncResult::remoteDownloaded)
        co_await reloadSteps(self, id);
}

QCoro::Task<> RosterEditorSession::reloadFromDisk(QString id) {
    co_await reloadSteps(QPointer<RosterEditorSession>(this), id);
}

QCoro::Task<> RosterEditorSession::reloadSteps(QPointer<RosterEditorSession> self, QString id) {
    if (!self)
        co_return;
    AppController* controller = self->m_controller;
    // A reload that comes before open created a loader makes its own.
    if (!self->m_loader)
        self->m_loader = RosterEditorLoader::create(*controller);
    const std::shared_ptr<RosterEditorLoader> loader = self->m_loader;
    const std::shared_ptr<ArmyList> loaded = co_await loader->loadFullArmyList(id);
    LoggingService::info(QStringLiteral("Reloaded army list from disk after remoteDownloaded: id=") + loaded->id +
                         QStringLiteral(", name=") + loaded->name + QStringLiteral(", forces=") +
                         QString::number(loaded->forces().size()));
    // A result for a closed editor changes nothing.
    if (!self || !self->m_open)
        co_return;
    // Unlike step C, this update does not ask for recalculation.
    ArmyListUpdateOptions options;
    options.reassessHidden = true;
    options.isReload = true;
    controller->updateArmyList(loaded, options);
    if (self && self->m_open)
        emit self->rebuildRequested();
}

// ---------------------------------------------------------------------------
// Leaving

bool RosterEditorSession::mayLeave() {
    // While loading, leaving is allowed at once, and nothing is saved. Otherwise the leave is
    // vetoed and leave() handles the save and the navigation.
    if (m_loading)
        return true;
    leave();
    return false;
}

void RosterEditorSession::leave() {
    // Later attempts to leave do nothing, so the save and the navigation happen only once.
    if (m_leaving)
        return;
    m_leaving = true;
    // Only a roster read from its file is written back, and only when it changed.
    if (m_rosterLoaded && !m_catalogueMismatch)
        startDetached(saveIfChanged(m_controller, m_controller->currentArmyListPtr()),
                      QStringLiteral("Error saving army list on leave"));
    // The stack is replaced after the current call (a veto runs inside the stack).
    QPointer<RouteStack> stack = m_stack;
    // The queued call runs after the stack's current call returns. The check inside covers a stack
    // destroyed meanwhile.
    if (stack)
        QMetaObject::invokeMethod(
            stack.data(), [stack] {
                if (stack)
                    stack->clearAndPush(QStringLiteral("/"));
            },
            Qt::QueuedConnection);
}

QCoro::Task<> RosterEditorSession::saveIfChanged(AppController* controller, std::shared_ptr<ArmyList> roster) {
    if (!roster)
        co_return;
    // The roster is serialised once, and that text is compared with the whole file.
    const QString text = ArmyListParser::generateXml(*roster);
    // A missing or unreadable file counts as different.
    bool same = false;
    try {
        const QString path =
            RosterFiles::filePath(RosterFiles::directory(co_await getAppDataDirectory()), roster->id);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // A read error counts as different, even when the file opened; the texts are compared
            // as UTF-8.
            same = file.error() == QFileDevice::NoError && QString::fromUtf8(bytes) == text;
        }
    } catch (const std::exception& e) {
        // A failure to find the directory or path is only logged; the roster is then saved as if
        // changed.
        LoggingService::warning(QStringLiteral("Could not read the roster file before leaving: ") + errorText(e));
    }
    if (same) {
        LoggingService::debug(QStringLiteral("Army list unchanged, nothing to save: ") + roster->id);
        co_return;
    }
    // Reached when the file differs or could not be read.
    co_await controller->saveArmyList(roster);
}
