/*
 * Carries out the roster editor's actions on the controller's current roster: unit edits, roster
 * counters and notes, adding entries, default configurations, reference lookups, exports and the
 * selection editor. Each unit action looks its unit up again by selection id through
 * RosterEditorEdits::findUnit, so an id that has gone yields false, an empty list or no change.
 * Structural unit edits finish in unitChanged (updateArmyList, then a sync request); notes and
 * counters finish in plainSave (a detached save, then a sync request). Coroutines keep a QPointer
 * to the state and a raw controller pointer, and check the QPointer after awaits before touching
 * members or emitting.
 */
#include "view_models/roster_editor_state.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "platform/stack_trace.h"
#include "rules/constraints_service.h"
#include "services/cost_service.h"
#include "services/export_service.h"
#include "services/list_sync_service.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/reference_service.h"
#include "services/route_arguments.h"
#include "view_models/roster_editor_layout.h"

#include <QScopeGuard>

using RosterEditorEdits::Outcome;

namespace {

// The two valueText overloads let entriesText print both integer counters and text notes; a
// counter of 3 prints as "3".
QString valueText(int64_t value) {
    return QString::number(value);
}
const QString& valueText(const QString& text) {
    return text;
}

// The roster's counters or notes as a log line shows them: {name: value, ...}.
template <typename V> QString entriesText(const std::optional<OrderedMap<V>>& map) {
    // An absent map prints as "{}"; a map holding a = 1 and b = 2 prints as "{a: 1, b: 2}", in the
    // map's own entry order.
    QStringList entries;
    if (map)
        for (const auto& [name, value] : map->entries())
            entries << name + QStringLiteral(": ") + valueText(value);
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Null when no ListSyncService is registered; every caller then skips synchronisation.
ListSyncService* registeredSyncService() {
    return ServiceRegistry::instance().tryFind<ListSyncService>();
}

// Every snackbar here sits at the bottom for kSnackbarDuration; only error ones get the error
// background and white text.
void showSnackbar(const QString& title, const QString& message, bool isError = false) {
    Snackbar snackbar;
    snackbar.title = title;
    snackbar.message = message;
    snackbar.duration = RosterEditorState::kSnackbarDuration;
    snackbar.position = Snackbar::Position::Bottom;
    snackbar.isError = isError;
    if (isError) {
        snackbar.backgroundColor = QStringLiteral("errorBackground");
        snackbar.textColor = QStringLiteral("white");
    }
    Notifier::instance().showSnackbar(snackbar);
}

// The name a default-configuration message shows: the shared entry's, else the unit's.
QString defaultDisplayName(const AppController& controller, const Selection& unit) {
    // The unit's entryId may hold several path segments; only the last one is looked up in the
    // rules index, and the unit's own name is used when the index has no such entry.
    const QString entryId = EntryPath::lastSegment(unit.entryId);
    if (const auto entry = controller.rulesContext().index.findSelectionEntry(entryId))
        return entry->name;
    return unit.name;
}

} // namespace

// The export service is built once, with the controller's export player names as they are at
// construction.
RosterEditorState::RosterEditorState(AppController& controller, QObject* parent)
    : QObject(parent),
      m_controller(controller),
      m_exportService(ExportService::forEditor(controller.exportPlayerNames())),
      m_referenceService(ReferenceService::create()) {}

RosterEditorState::~RosterEditorState() = default;

// ---------------------------------------------------------------------------
// Saves

void RosterEditorState::requestSync() {
    // Does nothing when no sync service is registered; otherwise the current roster's id goes to
    // the service's debounced single-list sync.
    if (ListSyncService* sync = registeredSyncService())
        sync->debouncedSyncSingleList(m_controller.currentArmyList().id);
}

void RosterEditorState::unitChanged() {
    // Hands the current roster back to the controller through updateArmyList before the sync
    // request, so the sync follows the update.
    m_controller.updateArmyList(m_controller.currentArmyListPtr());
    requestSync();
}

void RosterEditorState::plainSave() {
    // The roster is passed to the detached coroutine by value, so its frame keeps its own shared
    // reference while the save runs; plainSave returns without waiting for the save to finish.
    std::shared_ptr<ArmyList> roster = m_controller.currentArmyListPtr();
    m_controller.setCurrentArmyList(roster);
    AppController* controller = &m_controller;
    startDetached(
        [](AppController* c, std::shared_ptr<ArmyList> list) -> QCoro::Task<> { co_await c->saveArmyList(list); }(
            controller, roster),
        QStringLiteral("Saving army list"));
    requestSync();
}

void RosterEditorState::reportError(const QString& message) const {
    showSnackbar(QStringLiteral("Error"), message, true);
}

// ---------------------------------------------------------------------------
// Units

QStringList RosterEditorState::unitMenuValues(const QString& selectionId) const {
    // An unknown selection id yields an empty menu; otherwise the menu depends on whether the
    // roster counts as a crusade force.
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    if (!place)
        return {};
    return RosterEditorLayout::unitMenuValues(*place.unit,
                                              CostService::instance().isCrusadeForce(m_controller.currentArmyList()));
}

bool RosterEditorState::duplicateUnit(const QString& selectionId) {
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    if (!place)
        return false;
    // On success the edit goes through unitChanged, so the controller updates the roster and a
    // sync is requested.
    RosterEditorEdits::duplicateUnit(*place.force, *place.unit);
    unitChanged();
    return true;
}

// Walks from the controller's selected selection up through its parents; when the given unit is
// that selection or any of its ancestors, the selection is cleared so it does not refer to a unit
// about to be removed.
void RosterEditorState::forgetSelectedIfWithin(const Selection* unit) {
    for (const Selection* s = m_controller.selectedSelection(); s; s = s->parent())
        if (s == unit) {
            m_controller.setSelectedSelection(nullptr);
            return;
        }
}

bool RosterEditorState::removeUnit(const QString& selectionId) {
    ArmyList& roster = m_controller.currentArmyList();
    const auto place = RosterEditorEdits::findUnit(roster, selectionId);
    if (!place)
        return false;
    // Must run before removeUnit, while the unit and its parent chain can still be walked.
    forgetSelectedIfWithin(place.unit);
    RosterEditorEdits::removeUnit(roster, *place.force, place.unit);
    unitChanged();
    return true;
}

bool RosterEditorState::toggleDeployment(const QString& selectionId) {
    ArmyList& roster = m_controller.currentArmyList();
    const auto place = RosterEditorEdits::findUnit(roster, selectionId);
    if (!place)
        return false;
    // Unlike the other unit edits, a deployment toggle also asks for a rebuild of the body after
    // unitChanged.
    RosterEditorEdits::toggleDeployment(*place.force, *place.unit, CostService::instance().isCrusadeForce(roster));
    unitChanged();
    emit rebuildRequested();
    return true;
}

bool RosterEditorState::renameUnit(const QString& selectionId, const QString& text) {
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    // A rename refused by RosterEditorEdits::renameUnit returns false and saves nothing.
    if (!place || !RosterEditorEdits::renameUnit(*place.unit, text))
        return false;
    unitChanged();
    return true;
}

void RosterEditorState::setUnitNotes(const QString& selectionId, const QString& text) {
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    if (!place)
        return;
    // Notes are saved with plainSave rather than unitChanged, so no updateArmyList happens for
    // them.
    place.unit->setNotes(text);
    plainSave();
}

void RosterEditorState::incrementUnitCounter(const QString& selectionId, const QString& name) {
    if (const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId)) {
        // Each unit counter action silently does nothing when the unit is gone, and otherwise
        // saves with plainSave.
        place.unit->incrementCounter(name);
        plainSave();
    }
}

void RosterEditorState::decrementUnitCounter(const QString& selectionId, const QString& name) {
    if (const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId)) {
        place.unit->decrementCounter(name);
        plainSave();
    }
}

void RosterEditorState::duplicateUnitCounter(const QString& selectionId, const QString& name) {
    if (const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId)) {
        place.unit->duplicateCounter(name);
        plainSave();
    }
}

void RosterEditorState::removeUnitCounter(const QString& selectionId, const QString& name) {
    if (const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId)) {
        place.unit->removeCounter(name);
        plainSave();
    }
}

Outcome RosterEditorState::saveUnitCounter(const QString& selectionId, const QString& originalName,
                                           const QString& nameText, const QString& valueText) {
    // A missing unit is returned as a refusal without a snackbar; a refusal from the edit itself
    // is shown through reportError.
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    if (!place)
        return Outcome::refused(QStringLiteral("The unit no longer exists"));
    const Outcome outcome = RosterEditorEdits::saveUnitCounter(*place.unit, originalName, nameText, valueText);
    if (outcome.accepted)
        plainSave();
    else
        reportError(outcome.error);
    return outcome;
}

QList<const Selection*> RosterEditorState::attachCandidates(const QString& selectionId) const {
    const ArmyList& roster = m_controller.currentArmyList();
    const auto place = RosterEditorEdits::findUnit(roster, selectionId);
    if (!place)
        return {};
    // The candidate list depends on whether the roster counts as a crusade force; an unknown unit
    // gets none.
    return RosterEditorEdits::attachCandidates(roster, *place.unit, CostService::instance().isCrusadeForce(roster));
}

bool RosterEditorState::attachUnit(const QString& selectionId, const QString& targetId) {
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    if (!place)
        return false;
    // Candidates are computed again here, so only a target in the current candidate list is
    // accepted; any other target id returns false and leaves the unit unchanged.
    const auto candidates = attachCandidates(selectionId);
    const bool allowed = std::any_of(candidates.cbegin(), candidates.cend(),
                                     [&](const Selection* s) { return s->id == targetId; });
    if (!allowed)
        return false;
    // The link is stored as the target's selection id, which is the value the candidate check
    // compared against.
    place.unit->attached = targetId;
    unitChanged();
    return true;
}

bool RosterEditorState::detachUnit(const QString& selectionId) {
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    if (!place)
        return false;
    // Clearing the link still goes through unitChanged even when the unit had no attachment.
    place.unit->attached.reset();
    unitChanged();
    return true;
}

QCoro::Task<> RosterEditorState::saveUnitAsDefault(QString selectionId) {
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    // A unit without an id or entry id is refused with an error snackbar before anything is saved.
    if (!place || place.unit->id.isEmpty() || place.unit->entryId.isEmpty()) {
        reportError(QStringLiteral("Cannot save default: invalid selection"));
        co_return;
    }
    QPointer<RosterEditorState> self(this);
    // The display name is worked out before the await, while the unit found above is known to be
    // in the roster.
    const QString name = defaultDisplayName(m_controller, *place.unit);
    try {
        // Any exception from the save is logged and shown as an error snackbar; on success the
        // display name appears in the confirmation.
        co_await m_controller.saveUnitDefaultConfig(*place.unit, true);
        showSnackbar(QStringLiteral("Default Saved"), QStringLiteral("Default configuration saved for ") + name);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error saving default config: ") + errorText(error));
        showSnackbar(QStringLiteral("Error"),
                     QStringLiteral("Failed to save default configuration: ") + errorText(error), true);
    }
}

QCoro::Task<> RosterEditorState::resetUnitDefault(QString selectionId) {
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    if (!place || place.unit->id.isEmpty() || place.unit->entryId.isEmpty()) {
        reportError(QStringLiteral("Cannot reset default: invalid selection"));
        co_return;
    }
    // Default configurations are keyed by the last segment of the unit's entry path, the same
    // segment defaultDisplayName looks up.
    const QString entryId = EntryPath::lastSegment(place.unit->entryId);
    const QString name = defaultDisplayName(m_controller, *place.unit);
    AppController* controller = &m_controller;
    try {
        // When no saved default exists the player is told and no confirmation dialog opens.
        if (!co_await controller->hasUnitDefaultConfig(entryId)) {
            showSnackbar(QStringLiteral("No Default"), QStringLiteral("No saved default configuration found for ") + name);
            co_return;
        }
        DialogRequest question;
        question.title = QStringLiteral("Reset Default Configuration");
        question.message =
            QStringLiteral("Are you sure you want to reset the saved default configuration for ") + name + '?';
        question.actions = {DialogAction{QStringLiteral("Cancel"), {}}, DialogAction{QStringLiteral("Reset"), {}}};
        const std::optional<QString> answer = co_await DialogPresenter::instance().show(question);
        // Only the exact "Reset" answer goes on; "Cancel" or a dismissed dialog (an empty
        // optional) ends without a change.
        if (answer != QStringLiteral("Reset"))
            co_return;
        co_await controller->clearUnitDefaultConfig(entryId, true);
        showSnackbar(QStringLiteral("Default Reset"), QStringLiteral("Default configuration reset for ") + name);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error resetting default config: ") + errorText(error));
        showSnackbar(QStringLiteral("Error"),
                     QStringLiteral("Failed to reset default configuration: ") + errorText(error), true);
    }
}

// ---------------------------------------------------------------------------
// Roster notes and counters

Outcome RosterEditorState::saveRosterCounter(const QString& originalName, const QString& nameText,
                                             const QString& valueText) {
    ArmyList& roster = m_controller.currentArmyList();
    // RosterEditorEdits validates the name and value; a refusal is reported and returned with
    // nothing saved.
    const Outcome outcome = RosterEditorEdits::saveRosterCounter(roster, originalName, nameText, valueText);
    if (!outcome.accepted) {
        reportError(outcome.error);
        return outcome;
    }
    // The debug lines show the trimmed input and then the whole counter map, for example "Counters
    // after saving: {Kills: 2}".
    LoggingService::debug(QStringLiteral("Saving counter: ") + nameText.trimmed() + QStringLiteral(" = ") +
                          valueText.trimmed());
    LoggingService::debug(QStringLiteral("Counters after saving: ") + entriesText(roster.counters));
    plainSave();
    return outcome;
}

Outcome RosterEditorState::saveRosterNote(const QString& originalName, const QString& nameText,
                                          const QString& text) {
    ArmyList& roster = m_controller.currentArmyList();
    const Outcome outcome = RosterEditorEdits::saveRosterNote(roster, originalName, nameText, text);
    if (!outcome.accepted) {
        reportError(outcome.error);
        return outcome;
    }
    // As with counters, the note is logged trimmed and then the whole note map is logged before
    // the save.
    LoggingService::debug(QStringLiteral("Saving note: ") + nameText.trimmed() + QStringLiteral(" = ") + text.trimmed());
    LoggingService::debug(QStringLiteral("Notes after saving: ") + entriesText(roster.notes));
    plainSave();
    return outcome;
}

void RosterEditorState::incrementRosterCounter(const QString& name) {
    // Roster-level counter and note actions change the current roster in place and save with
    // plainSave; they do no lookup and report nothing.
    m_controller.currentArmyList().incrementCounter(name);
    plainSave();
}

void RosterEditorState::decrementRosterCounter(const QString& name) {
    m_controller.currentArmyList().decrementCounter(name);
    plainSave();
}

void RosterEditorState::duplicateRosterCounter(const QString& name) {
    m_controller.currentArmyList().duplicateCounter(name);
    plainSave();
}

void RosterEditorState::removeRosterCounter(const QString& name) {
    m_controller.currentArmyList().removeCounter(name);
    plainSave();
}

void RosterEditorState::duplicateRosterNote(const QString& name) {
    m_controller.currentArmyList().duplicateNamedNote(name);
    plainSave();
}

void RosterEditorState::removeRosterNote(const QString& name) {
    m_controller.currentArmyList().removeNamedNote(name);
    plainSave();
}

// ---------------------------------------------------------------------------
// Adding entries

QCoro::Task<Selection*> RosterEditorState::runAdd(Shared<SelectionEntry> entry, int forceIndex) {
    // The forces are read from the current roster at call time; the index check below compares
    // against this list.
    const auto& forces = m_controller.currentArmyList().forces();
    if (!entry)
        co_return nullptr;
    // The list-notes entry never shows a failure snackbar, either for a bad force index or for a
    // failed add.
    const bool notes = entry->id == AppController::kListNotesEntryId;
    // The index must fall in the range zero to one less than the force count and name a non-null
    // force; with 2 forces, index 2 or -1 ends here with nullptr.
    if (forceIndex < 0 || forceIndex >= forces.size() || !forces[forceIndex]) {
        // The shown roster no longer has that force (a synchronised copy with
        // fewer forces took its place): the player is told.
        if (!notes)
            Notifier::instance().showSnackbar(
                Snackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to add ") + entry->name));
        co_return nullptr;
    }
    std::shared_ptr<Force> force = forces[forceIndex];
    QPointer<RosterEditorState> self(this);
    AppController* controller = &m_controller;
    // The callback reaches the roster through the controller pointer only, so it does not depend
    // on this state object.
    std::function<void()> onAdded = [controller] { controller->updateArmyList(controller->currentArmyListPtr()); };
    Selection* added = co_await controller->addSelectionFromEntry(force, entry, std::move(onAdded));
    // A sync is requested only when an entry was added and the state still exists, since
    // requestSync is a member call.
    if (added && self)
        requestSync();
    if (!added && !notes) {
        // The unit was not added: the player is told why.
        Notifier::instance().showSnackbar(Snackbar::error(
            QStringLiteral("Error"),
            controller->errorMessage().value_or(QStringLiteral("Failed to add ") + entry->name)));
    }
    co_return added;
}

QCoro::Task<Selection*> RosterEditorState::addEntry(Shared<SelectionEntry> entry, int forceIndex) {
    // Only one add runs at a time through this path: a call made while another is running returns
    // nullptr at once without adding.
    if (m_tileAddRunning)
        co_return nullptr;
    m_tileAddRunning = true;
    QPointer<RosterEditorState> self(this);
    Selection* added = nullptr;
    try {
        added = co_await runAdd(std::move(entry), forceIndex);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error adding unit: ") + errorText(error));
    }
    // The flag is cleared only when the state still exists; exceptions from runAdd are caught
    // above, so the flag is cleared after a failure too.
    if (self)
        m_tileAddRunning = false;
    co_return added;
}

QCoro::Task<Selection*> RosterEditorState::quickAddEntry(Shared<SelectionEntry> entry, int forceIndex) {
    if (!entry)
        co_return nullptr;
    const QString entryId = entry->id;
    // The entry is marked as recently added and the change announced before the add waits its
    // turn, so the mark appears at once.
    m_recentlyAdded.insert(entryId, true);
    emit recentlyAddedChanged(entryId);
    QPointer<RosterEditorState> self(this);
    Selection* added = nullptr;
    {
        // A local copy of the mutex's shared pointer keeps the mutex alive for this coroutine even
        // if the state is destroyed while it waits; quick adds then run one after another.
        const std::shared_ptr<AsyncMutex> quickAdds = m_quickAdds;
        AsyncMutex::Hold hold = co_await quickAdds->lock();
        // The state may have been destroyed while waiting for the lock; nothing is added then.
        if (!self)
            co_return nullptr;
        try {
            added = co_await runAdd(std::move(entry), forceIndex);
        } catch (const std::exception& error) {
            LoggingService::error(QStringLiteral("Error adding unit: ") + errorText(error));
        }
    }
    if (!self)
        co_return added;
    // The mark is removed after kRecentlyAddedMark with another change notice; when the state is
    // gone no removal is scheduled.
    runAfter(kRecentlyAddedMark, this, [this, entryId] {
        m_recentlyAdded.remove(entryId);
        emit recentlyAddedChanged(entryId);
    });
    co_return added;
}

QCoro::Task<> RosterEditorState::openReference(QString entryName, std::function<bool()> stillShown) {
    QPointer<RosterEditorState> self(this);
    // The lambda checks both that the state exists and, when the caller gave a check, that the
    // reference is still wanted; results are dropped when either fails.
    const auto shown = [&] { return self && (!stillShown || stillShown()); };
    try {
        // The catalogue and libraries are read before the await, from the roster current at the
        // call.
        const QString catalogue = m_controller.currentArmyList().catalogue;
        std::optional<SharedList<Catalogue>> libraries = m_controller.libraryCatalogues();
        UnitPtr unit = co_await m_referenceService->findMatchingUnit(entryName, catalogue, std::move(libraries));
        if (!shown())
            co_return;
        if (unit) {
            // Navigation runs detached, so openReference does not wait for the reference page.
            startDetached(
                [](UnitPtr u) -> QCoro::Task<> {
                    co_await NavigationService::toNamed(QStringLiteral("/reference-unit"), QVariant::fromValue(u));
                }(unit),
                QStringLiteral("Opening reference unit"));
        } else {
            showSnackbar(QString(), QStringLiteral("No reference found for ") + entryName);
        }
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[Reference] Error navigating to reference: ") + errorText(error));
        // The stack trace is logged alongside the error; the snackbar appears only when the
        // reference is still wanted.
        LoggingService::error(QStringLiteral("[Reference] Stack trace: ") + currentStackTrace());
        if (shown())
            showSnackbar(QString(), QStringLiteral("Error loading reference"));
    }
}

// ---------------------------------------------------------------------------
// Title bar

void RosterEditorState::showConstraintViolations() const {
    const QStringList messages = m_controller.getViolationMessages();
    // A registered ConstraintsService takes precedence; otherwise the controller's own service
    // shows the messages.
    if (ConstraintsService* service = ServiceRegistry::instance().tryFind<ConstraintsService>())
        service->showConstraintViolations(messages);
    else
        m_controller.constraintsService().showConstraintViolations(messages);
}

QList<RosterEditorState::ExportEntry> RosterEditorState::exportEntries() const {
    return exportEntriesFor(CostService::instance().isCrusadeForce(m_controller.currentArmyList()),
                            m_controller.showTallyhallExport());
}

// The order of entries is fixed; with crusade false and tallyhall true there are 9: simple, short,
// detailed, wtc, yellowscribe, pdf, rosz, web, tallyhall. With crusade true, "full" follows
// "detailed", giving 10.
QList<RosterEditorState::ExportEntry> RosterEditorState::exportEntriesFor(bool crusade, bool tallyhall) {
    QList<ExportEntry> entries{{QStringLiteral("simple"), QStringLiteral("Simple Text")},
                               {QStringLiteral("short"), QStringLiteral("Short Text")},
                               {QStringLiteral("detailed"), QStringLiteral("Detailed Text")}};
    if (crusade)
        entries.append({QStringLiteral("full"), QStringLiteral("Full Army Text")});
    entries << ExportEntry{QStringLiteral("wtc"), QStringLiteral("WTC Text")}
            << ExportEntry{QStringLiteral("yellowscribe"), QStringLiteral("YellowScribe (TTS)")}
            << ExportEntry{QStringLiteral("pdf"), QStringLiteral("Pretty PDF")}
            << ExportEntry{QStringLiteral("rosz"), QStringLiteral(".rosz File")}
            << ExportEntry{QStringLiteral("web"), QStringLiteral("Web Link & QR Code")};
    if (tallyhall)
        entries.append({QStringLiteral("tallyhall"), QStringLiteral("Tallyhall")});
    return entries;
}

QCoro::Task<> RosterEditorState::runExport(QString entryId, QPointer<QObject> context) {
    // One press, one export: pressing an entry again while its export still
    // runs (some wait on the network before showing anything) starts nothing.
    if (m_runningExports.contains(entryId)) {
        LoggingService::debug(QStringLiteral("Export already running: ") + entryId);
        co_return;
    }
    m_runningExports.insert(entryId);
    QPointer<RosterEditorState> self(this);
    // The guard frees the entry id on every way out of the coroutine, exceptions included, but
    // only while the state exists.
    const auto done = qScopeGuard([self, entryId] {
        if (self)
            self->m_runningExports.remove(entryId);
    });
    // Local shared copies keep the service and roster alive across the awaits below, even if the
    // editor's roster is replaced meanwhile.
    std::shared_ptr<ExportService> service = m_exportService;
    std::shared_ptr<ArmyList> roster = m_controller.currentArmyListPtr();
    try {
        // "short" uses exportText's default format; "simple", "detailed" and "wtc" pass their
        // formats; "full" is detailed with the extra flag. An id matching none of these exports
        // nothing.
        if (entryId == QLatin1String("simple"))
            co_await service->exportText(roster, QString(ExportService::kSimple));
        else if (entryId == QLatin1String("short"))
            co_await service->exportText(roster);
        else if (entryId == QLatin1String("detailed"))
            co_await service->exportText(roster, QString(ExportService::kDetailed));
        else if (entryId == QLatin1String("full"))
            co_await service->exportText(roster, QString(ExportService::kDetailed), true);
        else if (entryId == QLatin1String("wtc"))
            co_await service->exportText(roster, QString(ExportService::kWtc));
        else if (entryId == QLatin1String("yellowscribe"))
            co_await service->exportToYellowScribe(roster);
        else if (entryId == QLatin1String("pdf"))
            co_await service->exportPdf(roster);
        else if (entryId == QLatin1String("rosz"))
            co_await service->exportRoszFile(roster);
        else if (entryId == QLatin1String("web"))
            co_await service->showWebSharingDialog(context, roster);
        else if (entryId == QLatin1String("tallyhall"))
            co_await service->exportToTallyhall(roster, context);
    } catch (const std::exception& error) {
        // The exports report their own failures; one that throws still reaches the user.
        LoggingService::error(QStringLiteral("Export failed: ") + errorText(error));
        showSnackbar(QStringLiteral("Export Failed"), errorText(error), true);
    }
}

// ---------------------------------------------------------------------------
// The selection editor

QCoro::Task<> RosterEditorState::openSelectionEditor(QString selectionId) {
    // An unknown selection id opens nothing and starts no sync.
    const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
    if (!place)
        co_return;
    QPointer<RosterEditorState> self(this);
    AppController* controller = &m_controller;
    // The unit becomes the controller's selection and is recalculated as a reload before the
    // selection editor route opens.
    controller->setSelectedSelection(place.unit);
    controller->updateSelectedSelection(*place.unit, {.isReload = true});
    // Waits for the navigation; the sync and reload below run only after that wait finishes and
    // only if the state still exists.
    co_await NavigationService::toNamed(QStringLiteral("/edit-selection"),
                                        rosterArgument(controller->currentArmyListPtr()));
    if (!self)
        co_return;
    // Held for the pass: the service may be removed (a sign-out) while the
    // pass waits on the network.
    const std::shared_ptr<ListSyncService> sync = ServiceRegistry::instance().tryShared<ListSyncService>();
    if (!sync)
        co_return;
    const QString id = controller->currentArmyList().id;
    const SyncResult result = co_await sync->syncSingleListOnly(id);
    // Only a pass that downloaded the cloud copy leads to a reload; every other result ends here.
    if (!self || result != SyncResult::remoteDownloaded)
        co_return;
    co_await reloadFromFile(id);
}

QCoro::Task<> RosterEditorState::reloadFromFile(QString armyListId) {
    QPointer<RosterEditorState> self(this);
    AppController* controller = &m_controller;
    try {
        // The roster file is read in full again; its id, name and force count are logged.
        std::shared_ptr<ArmyList> roster = co_await controller->loadFullArmyList(armyListId);
        LoggingService::info(QStringLiteral("Reloaded army list from disk after remoteDownloaded: id=") + roster->id +
                             QStringLiteral(", name=") + roster->name + QStringLiteral(", forces=") +
                             QString::number(roster->forces().size()));
        // The reloaded roster is applied as a reload with hidden selections reassessed, then a
        // rebuild is asked for only if the state still exists.
        controller->updateArmyList(roster, {.isReload = true, .reassessHidden = true});
        if (self)
            emit rebuildRequested();
    } catch (const std::exception& error) {
        // A failed read or update is only logged; the player sees no snackbar.
        LoggingService::error(QStringLiteral("Error reloading army list: ") + errorText(error));
    }
}
