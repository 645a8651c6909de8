// The roster editor's operations without widgets: which save each change
// ends in, the synchronisation requests, attaching, defaults, adds, the rules
// reference, the constraint messages and the export menu.

#include "controller_services.h"
#include "controllers/app_controller.h"
#include "export_fakes.h"
#include "list_sync_fakes.h"
#include "parsers/army_list_parser.h"
#include "platform/route_stack.h"
#include "recording_platform.h"
#include "roster_editor_fixtures.h"
#include "rules/constraints_service.h"
#include "rules_fixtures.h"
#include "secure_store_fakes.h"
#include "services/secure_storage_service.h"
#include "test_support.h"
#include "view_models/roster_editor_state.h"

#include <QSignalSpy>
#include <QtTest>

using namespace RosterEditorFixtures;
using Level = LoggingService::Level;

namespace {

// Runs a task without a value to its end.
void finishTask(QCoro::Task<> task) {
    auto outcome = startTask(std::move(task));
    // QVERIFY leaves this helper when the task has not finished, so the rethrow only runs on a
    // finished task. Rethrowing the stored exception makes a failure inside the coroutine fail the
    // calling test instead of sitting unread in the outcome.
    QVERIFY(waitUntilDone(outcome));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

// A controller over a fresh data folder and a scripted store, with the
// creation catalogue loaded and a roster "r1" of one force: a Captain with a
// Leader profile and an Escort; recalculations are counted.
struct EditorFixture {
    // Members are built in declaration order. The temporary data folder therefore exists first,
    // and backend is already constructed when services receives it. The steps below also keep an
    // order: the catalogue is loaded before the shared entries are populated, and the roster is
    // made current before the signal spy and the editor state are created.
    explicit EditorFixture(bool withSync) : backend(std::make_shared<ScriptedSecureStoreBackend>()), services(backend) {
        controller = std::make_shared<AppController>();
        AppController& c = *controller;
        c.rulesContext().currentGameSystem = std::make_shared<const GameSystem>();
        c.rulesContext().currentCatalogue = loadRulesCatalogue(QStringLiteral("unit_creation.cat"));
        // Runs after the catalogue is set. Later tests look up the "squad" entry through
        // rulesContext().index, which this fixture never fills by hand.
        c.populateSharedSelectionEntries();
        army = force(QStringLiteral("f1"), QStringLiteral("Army"));
        // The captain becomes selections()[0] and the escort selections()[1]. Tests reach them
        // both by these positions and by their ids "cap" and "esc".
        Selection* captain = army->appendSelection(unit("cap", "Captain", kCharacter));
        addProfile(*captain, "Leader", "Abilities", "Description", "Leads.");
        army->appendSelection(unit("esc", "Escort", kBattleline));
        armyList = roster({army}, QStringLiteral("r1"));
        c.setCurrentArmyList(armyList);
        // Without sync the fixture acts as signed out: no service is registered and syncRequests()
        // reports 0. With sync, the service goes both into the registry and onto the controller,
        // and cleanup() clears the registry after each test.
        if (withSync) {
            sync = std::make_shared<RecordingListSyncService>();
            ServiceRegistry::instance().put<ListSyncService>(sync);
            c.setListSyncService(sync);
        }
        // Created only after the roster is made current, so the count holds just the signals that
        // the test's own changes cause.
        recalculations = std::make_unique<QSignalSpy>(&c, &AppController::constraintViolationsChanged);
        state = std::make_unique<RosterEditorState>(c);
    }
    // Counts the recorded requests for roster "r1" by their exact call text. With no sync service
    // there is nothing to count, so the result is 0.
    int syncRequests() const { return sync ? sync->count(QStringLiteral("debouncedSyncSingleList r1")) : 0; }
    // Where a save of roster "r1" lands inside the temporary data folder.
    QString rosterPath() const { return data.filePath(QStringLiteral("army_lists/r1.xml")); }

    TempDataDir data;
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    ControllerServices services;
    std::shared_ptr<AppController> controller;
    std::shared_ptr<RecordingListSyncService> sync;
    std::shared_ptr<Force> army;
    std::shared_ptr<ArmyList> armyList;
    std::unique_ptr<QSignalSpy> recalculations;
    std::unique_ptr<RosterEditorState> state;
};

// Advances virtual time in small steps, spinning the event loop, until `done`.
bool drive(VirtualTime& time, const std::function<bool()>& done, int steps = 1000) {
    // Each step moves virtual time 10 ms and then lets queued events run, so the default 1000
    // steps cover 10 s of virtual time. The final check returns false when the condition never
    // held.
    for (int i = 0; i < steps && !done(); ++i) {
        time.advance(Milliseconds(10));
        QCoreApplication::processEvents();
    }
    return done();
}

// The fixture's squad, with every store read taking time, so that an add is
// still running at the next tap.
Shared<SelectionEntry> squadAddedSlowly(EditorFixture& f) {
    // Each store read now takes 20 ms, which is two drive() steps. An add started now is therefore
    // still waiting when a second one is started right after it.
    f.backend->delay = Milliseconds(20);
    return f.controller->rulesContext().index.findSelectionEntry("squad");
}

// Joins title and message with " | ". A snackbar with an empty title therefore reads " | message".
QStringList snackbarLines(const RecordingNotifier& notifier) {
    QStringList lines;
    for (const Snackbar& s : notifier.snackbars)
        lines << s.title + QStringLiteral(" | ") + s.message;
    return lines;
}

} // namespace

class TestRosterEditorState : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function. Without it, a sync or export service put into the registry
    // by one test, or a reference factory it set, would reach the next test.
    void cleanup() {
        ServiceRegistry::instance().clear();
        ReferenceService::setFactory({});
    }

    // Unit changes recalculate; note and counter changes only save.
    void eachChangeEndsInItsSave_data() {
        // change picks a case in both switches of eachChangeEndsInItsSave: 0 duplicate, 1 remove,
        // 2 deploy, 3 rename, 4 unit notes, 5 unit counter, 6 roster counter, 7 roster note.
        // recalculations is how many constraintViolationsChanged signals that change must emit.
        QTest::addColumn<bool>("withSync");
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("recalculations");
        QTest::newRow("duplicate, with a service") << true << 0 << 1;
        QTest::newRow("duplicate, signed out") << false << 0 << 1;
        QTest::newRow("remove") << true << 1 << 1;
        QTest::newRow("deploy") << true << 2 << 1;
        QTest::newRow("rename") << true << 3 << 1;
        QTest::newRow("unit notes") << true << 4 << 0;
        QTest::newRow("unit counter plus") << true << 5 << 0;
        QTest::newRow("roster counter minus") << true << 6 << 0;
        QTest::newRow("roster note") << true << 7 << 0;
        QTest::newRow("roster note, signed out") << false << 7 << 0;
    }

    void eachChangeEndsInItsSave() {
        QFETCH(bool, withSync);
        QFETCH(int, change);
        QFETCH(int, recalculations);
        EditorFixture f(withSync);
        // Every change must publish the roster at least once, whether or not it recalculates.
        QSignalSpy published(f.controller.get(), &AppController::currentArmyListChanged);
        RosterEditorState& s = *f.state;
        switch (change) {
        case 0: QVERIFY(s.duplicateUnit("esc")); break;
        case 1: QVERIFY(s.removeUnit("esc")); break;
        case 2: QVERIFY(s.toggleDeployment("esc")); break;
        case 3: QVERIFY(s.renameUnit("esc", "Guard")); break;
        // The braces are removed before storing, so the saved file holds "Hold the line".
        case 4: s.setUnitNotes("esc", "Hold {the} line"); break;
        case 5: s.incrementUnitCounter("esc", "Wounds"); break;
        case 6: s.decrementRosterCounter("Turn"); break;
        // The empty first argument is the note's previous name, so this creates a new note rather
        // than renaming one.
        case 7: QVERIFY(s.saveRosterNote("", "Plan", "Go").accepted); break;
        }
        QCOMPARE(f.recalculations->size(), recalculations);
        QVERIFY(published.size() >= 1);
        // Exactly one synchronisation request per change, and none when signed out.
        QCOMPARE(f.syncRequests(), withSync ? 1 : 0);
        // The roster file follows.
        QVERIFY(spinUntil([&] { return QFile::exists(f.rosterPath()); }));
        const ArmyList stored = ArmyListParser::parseArmyList(readTextFile(f.rosterPath()));
        switch (change) {
        case 4: QCOMPARE(stored.forces().first()->selections()[1]->notes, std::optional<QString>("Hold the line")); break;
        // No "Turn" counter existed before, so one decrement from 0 stores -1.
        case 6: QCOMPARE(stored.counters->value("Turn"), std::optional<int64_t>(-1)); break;
        case 7: QCOMPARE(stored.notes->value("Plan"), std::optional<QString>("Go")); break;
        default: break;
        }
    }

    void savingACounterOrANoteLogsTheRosterAfterIt() {
        EditorFixture f(false);
        RecordingLog log;
        f.armyList->setCounter("Turn", 1);
        // The value " 3 " is trimmed to 3. The log of counters after saving lists the existing
        // Turn before the new CP, in the order they were set.
        QVERIFY(f.state->saveRosterCounter("", "CP", " 3 ").accepted);
        QVERIFY(f.state->saveRosterNote("", "Plan", "Go").accepted);
        const QStringList lines = log.messages(LoggingService::Level::Fine);
        QVERIFY2(lines.contains("Saving counter: CP = 3") && lines.contains("Counters after saving: {Turn: 1, CP: 3}") &&
                     lines.contains("Saving note: Plan = Go") && lines.contains("Notes after saving: {Plan: Go}"),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void unknownIdsChangeNothing() {
        EditorFixture f(true);
        QVERIFY(!f.state->duplicateUnit("nobody"));
        QVERIFY(!f.state->removeUnit(""));
        QVERIFY(!f.state->attachUnit("cap", "nobody"));
        // Two names are refused like an unknown id: one of only spaces, and one of only markup
        // that leaves no text once removed. Neither causes a recalculation or a sync request, and
        // the escort keeps its name.
        QVERIFY(!f.state->renameUnit("esc", "  "));
        QVERIFY(!f.state->renameUnit("esc", "<b></b>"));
        QCOMPARE(f.recalculations->size(), 0);
        QCOMPARE(f.syncRequests(), 0);
        QCOMPARE(f.army->selections()[1]->name, QStringLiteral("Escort"));
    }

    void refusalsShowTheErrorSnackbar() {
        EditorFixture f(false);
        RecordingNotifier notifier;
        f.armyList->setCounter("Turn", 1);
        f.armyList->setCounter("CP", 2);
        // Renaming counter CP to Turn is refused because Turn already exists. CP keeps its value
        // 2, as checked at the end.
        QVERIFY(!f.state->saveRosterCounter("CP", "Turn", "5").accepted);
        QVERIFY(!f.state->saveRosterNote("", "  ", "x").accepted);
        // "{}" loses its braces and becomes an empty name, so the refusal shown is the empty-name
        // one.
        QVERIFY(!f.state->saveUnitCounter("esc", "", "{}", "1").accepted);
        QCOMPARE(snackbarLines(notifier), (QStringList{"Error | A counter with that name already exists",
                                                       "Error | Note name cannot be empty",
                                                       "Error | Counter name cannot be empty"}));
        // Every refusal uses the same style: flagged as an error and shown for 2000 ms.
        for (const Snackbar& s : notifier.snackbars) {
            QCOMPARE(s.duration, std::chrono::milliseconds(2000));
            QVERIFY(s.isError);
        }
        QCOMPARE(f.armyList->counters->value("CP"), std::optional<int64_t>(2));
    }

    void attachAndDetach() {
        EditorFixture f(true);
        RosterEditorState& s = *f.state;
        QVERIFY(s.unitMenuValues("cap").contains("attach"));
        // Exactly one unit is offered to the captain, and attaching it to the escort then
        // succeeds.
        QCOMPARE(s.attachCandidates("cap").size(), 1);
        QVERIFY(s.attachUnit("cap", "esc"));
        QCOMPARE(f.army->selections()[0]->attached, std::optional<QString>("esc"));
        // Once attached, the menu offers detach in place of attach.
        QVERIFY(s.unitMenuValues("cap").contains("detach"));
        QVERIFY(!s.unitMenuValues("cap").contains("attach"));
        QVERIFY(s.detachUnit("cap"));
        QVERIFY(!f.army->selections()[0]->attached);
        // Attach and detach each cost one recalculation and one synchronisation request.
        QCOMPARE(f.recalculations->size(), 2);
        QCOMPARE(f.syncRequests(), 2);
    }

    void removingTheSelectedUnitForgetsIt() {
        EditorFixture f(false);
        Selection* escort = f.army->selections()[1].get();
        f.controller->setSelectedSelection(escort);
        // Removing the selected unit must clear the controller's selection, which would otherwise
        // point at a removed selection.
        QVERIFY(f.state->removeUnit("esc"));
        QVERIFY(!f.controller->selectedSelection());
    }

    void defaults() {
        VirtualTime time;
        EditorFixture f(false);
        RecordingNotifier notifier;
        RecordingDialogPresenter dialogs;
        // The unit's own name is "My Squad", but every message below says "Squad". The saved
        // default is looked up by "squad", the part of entryId after "::".
        Selection* squad = f.army->appendSelection(unit("sq", "My Squad", kBattleline));
        squad->entryId = QStringLiteral("link-squad::squad");
        squad->number = 2;
        // Stops driving when the task ends or as soon as a confirmation dialog opens. A task that
        // waits for a button press therefore does not use up all the steps.
        auto run = [&](QCoro::Task<> task) {
            auto outcome = startTask(std::move(task));
            drive(time, [&] { return outcome->done || dialogs.openCount() > 0; });
            return outcome;
        };
        // Nothing saved yet: "No Default", no question.
        QVERIFY(run(f.state->resetUnitDefault("sq"))->done);
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral("No Default | No saved default configuration found for Squad"));
        QCOMPARE(dialogs.requests.size(), 0);

        // A unit of number 2 differs from a plain one, so there is a configuration to save.
        QVERIFY(run(f.state->saveUnitAsDefault("sq"))->done);
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral("Default Saved | Default configuration saved for Squad"));
        QCOMPARE(notifier.snackbars.last().duration, std::chrono::milliseconds(2000));

        // Once a default is saved, reset asks first. The destructive action is the last one in the
        // dialog.
        auto cancelled = run(f.state->resetUnitDefault("sq"));
        QCOMPARE(dialogs.openCount(), 1);
        QCOMPARE(dialogs.top().title, QStringLiteral("Reset Default Configuration"));
        QCOMPARE(dialogs.top().message,
                 QStringLiteral("Are you sure you want to reset the saved default configuration for Squad?"));
        QVERIFY(dialogs.top().actions.last().destroys());
        QVERIFY(dialogs.press("Cancel"));
        QVERIFY(drive(time, [&] { return cancelled->done; }));
        // Cancelling kept the saved default.
        auto still = startTask(f.controller->hasUnitDefaultConfig("squad"));
        QVERIFY(drive(time, [&] { return still->done; }));
        QVERIFY(*still->value);

        auto confirmed = run(f.state->resetUnitDefault("sq"));
        // Confirming removes the default and reports the reset.
        QVERIFY(dialogs.press("Reset"));
        QVERIFY(drive(time, [&] { return confirmed->done; }));
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral("Default Reset | Default configuration reset for Squad"));
        auto gone = startTask(f.controller->hasUnitDefaultConfig("squad"));
        QVERIFY(drive(time, [&] { return gone->done; }));
        QVERIFY(!*gone->value);

        // A unit of number 1, no notes, no children is stored empty: "No Default".
        squad->number = 1;
        // Saving stores an empty configuration, which reset then treats as no default at all.
        run(f.state->saveUnitAsDefault("sq"));
        run(f.state->resetUnitDefault("sq"));
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral("No Default | No saved default configuration found for Squad"));

        // Invalid selections.
        Selection* bare = f.army->appendSelection(unit("bare", "Bare", kBattleline));
        // With an empty entry id, both save and reset refuse with the invalid-selection error. An
        // empty unit id gets the same refusal.
        bare->entryId.clear();
        run(f.state->saveUnitAsDefault("bare"));
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral("Error | Cannot save default: invalid selection"));
        run(f.state->resetUnitDefault("bare"));
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral("Error | Cannot reset default: invalid selection"));
        run(f.state->saveUnitAsDefault(""));
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral("Error | Cannot save default: invalid selection"));
    }

    void aFailingStoreIsReported() {
        VirtualTime time;
        RecordingLog log;
        EditorFixture f(false);
        RecordingNotifier notifier;
        Selection* squad = f.army->appendSelection(unit("sq", "Squad", kBattleline));
        squad->number = 3;
        // Writes to the device-settings key are made to fail, so saving the default fails in the
        // store.
        f.backend->failNext(ScriptedSecureStoreBackend::Op::Write, SecureStorageService::kDeviceSettings, 10);
        auto saving = startTask(f.state->saveUnitAsDefault("sq"));
        QVERIFY(drive(time, [&] { return saving->done; }));
        // The failure reaches the player as an error snackbar with the cause appended, and the log
        // at Severe level.
        QCOMPARE(notifier.snackbars.last().title, QStringLiteral("Error"));
        QVERIFY(notifier.snackbars.last().message.startsWith("Failed to save default configuration: "));
        QVERIFY(notifier.snackbars.last().isError);
        QVERIFY(log.messages(Level::Severe).last().startsWith("Error saving default config: "));
    }

    // An add that fails (here: a synchronised copy of the roster took the
    // shown one's place while the saved defaults were read) says so.
    void aUnitThatCannotBeAddedIsReported() {
        VirtualTime time;
        RecordingNotifier notifier;
        EditorFixture f(true);
        const Shared<SelectionEntry> entry = f.controller->rulesContext().index.findSelectionEntry("squad");
        QVERIFY(entry);
        f.backend->delay = Milliseconds(20);
        // The 20 ms store delay keeps this add waiting for the saved defaults when the roster is
        // replaced below.
        auto adding = startTask(f.state->addEntry(entry, 0));
        QVERIFY(!adding->done);
        // A roster with the same id "r1" but an empty force replaces the shown one. The add must
        // then give up rather than add to either roster.
        f.controller->setCurrentArmyList(roster({force(QStringLiteral("f1"), QStringLiteral("Army"))}, QStringLiteral("r1")));
        QVERIFY(drive(time, [&] { return adding->done; }));
        QCOMPARE(adding->value.value_or(nullptr), nullptr);
        // The original force still holds just the captain and the escort.
        QCOMPARE(f.army->selections().size(), size_t(2));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Error"));
        QVERIFY2(notifier.snackbars[0].message.startsWith(QStringLiteral("Failed to add Squad: ")),
                 qPrintable(notifier.snackbars[0].message));
        // Nothing was added, so nothing is synchronised.
        QCOMPARE(f.syncRequests(), 0);
    }

    // An add aimed at a force the shown roster no longer has (a synchronised
    // copy with fewer forces took its place) says so too.
    void anAddToAForceNoLongerThereIsReported() {
        VirtualTime time;
        RecordingNotifier notifier;
        EditorFixture f(true);
        const Shared<SelectionEntry> entry = f.controller->rulesContext().index.findSelectionEntry("squad");
        QVERIFY(entry);
        const size_t before = f.army->selections().size();
        // Force index 1 does not exist, because the fixture roster has only one force, index 0.
        auto adding = startTask(f.state->addEntry(entry, 1));
        QVERIFY(drive(time, [&] { return adding->done; }));
        QCOMPARE(adding->value.value_or(nullptr), nullptr);
        QCOMPARE(f.army->selections().size(), before);
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Error"));
        // Here the message has no cause appended, unlike a failure that happens during the add.
        QCOMPARE(notifier.snackbars[0].message, QStringLiteral("Failed to add Squad"));
        QVERIFY(notifier.snackbars[0].isError);
        QCOMPARE(f.syncRequests(), 0);
    }

    void tileAddsOneUnitQuickAddsEveryPress() {
        VirtualTime time;
        EditorFixture f(true);
        const Shared<SelectionEntry> entry = squadAddedSlowly(f);
        QVERIFY(entry);
        const size_t before = f.army->selections().size();
        // Two taps on the same tile while the first add still waits: the second returns false and
        // adds nothing.
        auto first = startTask(f.state->addEntry(entry, 0));
        auto second = startTask(f.state->addEntry(entry, 0));
        QVERIFY(drive(time, [&] { return first->done && second->done; }));
        QVERIFY(*first->value);
        QVERIFY(!*second->value);
        QCOMPARE(f.army->selections().size(), before + 1);

        // One press: the check mark stays until 1 s after its add finished.
        f.backend->delay = Milliseconds(0);
        auto single = startTask(f.state->quickAddEntry(entry, 0));
        // With no store delay the add finishes quickly. The check mark is then kept for exactly
        // 1000 ms: still set at 999 ms, gone at 1000 ms.
        QVERIFY(spinUntil([&] { return single->done; }, 5000));
        QVERIFY(f.state->isRecentlyAdded("squad"));
        time.advance(Milliseconds(999));
        QVERIFY(f.state->isRecentlyAdded("squad"));
        time.advance(Milliseconds(1));
        QVERIFY(!f.state->isRecentlyAdded("squad"));

        // Three presses: three units, one after another.
        f.backend->delay = Milliseconds(20);
        QSignalSpy marks(f.state.get(), &RosterEditorState::recentlyAddedChanged);
        auto a = startTask(f.state->quickAddEntry(entry, 0));
        auto b = startTask(f.state->quickAddEntry(entry, 0));
        auto c = startTask(f.state->quickAddEntry(entry, 0));
        // The mark is set as soon as the first press starts, before any add has finished.
        QVERIFY(f.state->isRecentlyAdded("squad"));
        QVERIFY(!a->done);
        // Dropping the delay lets the waiting presses finish quickly. Each loop step below moves
        // virtual time 1 ms.
        f.backend->delay = Milliseconds(0);
        for (int i = 0; i < 500 && !(a->done && b->done && c->done); ++i) {
            time.advance(Milliseconds(1));
            QCoreApplication::processEvents();
        }
        QVERIFY(c->done);
        // Five units were added since the count was taken: one from the tile, one from the single
        // quick add and three from these presses.
        QCOMPARE(f.army->selections().size(), before + 5);
        QVERIFY(f.state->isRecentlyAdded("squad"));
        time.advance(Milliseconds(1000));
        QVERIFY(!f.state->isRecentlyAdded("squad"));
        // The mark is switched on and later off, so there are at least two change signals.
        QVERIFY(marks.size() >= 2);
        // One synchronisation request per unit added, five in all.
        QCOMPARE(f.syncRequests(), 5);
    }

    // The player leaves the editor while quick adds still wait for the saved
    // defaults: the running add ends, the waiting one ends without adding,
    // and neither touches the editor's state once it is gone.
    void quickAddsStillWaitingWhenTheEditorCloses() {
        VirtualTime time;
        EditorFixture f(true);
        const Shared<SelectionEntry> entry = squadAddedSlowly(f);
        QVERIFY(entry);
        const size_t before = f.army->selections().size();
        auto running = startTask(f.state->quickAddEntry(entry, 0));
        auto waiting = startTask(f.state->quickAddEntry(entry, 0));
        QVERIFY(!running->done && !waiting->done);
        // Destroys the state while both adds are pending. The running add must finish without it,
        // and the waiting one must not add anything.
        f.state.reset();
        QVERIFY(drive(time, [&] { return running->done && waiting->done; }));
        QVERIFY(running->value.value_or(nullptr));
        QCOMPARE(waiting->value.value_or(nullptr), nullptr);
        // Only the running add put a unit into the roster.
        QCOMPARE(f.army->selections().size(), before + 1);
    }

    void reference() {
        EditorFixture f(false);
        RecordingNotifier notifier;
        RecordingLog log;
        RouteStack routes;
        // The route stack is a local object, so it is unset at the end before it goes away.
        RouteStack::setInstance(&routes);
        auto* fake = new FakeReferenceService;
        fake->units.insert("Squad", std::make_shared<const Unit>(Unit{"u-1", "Squad", {}}));
        // The factory hands out the object it captured. The test therefore keeps reading its
        // lookups and setting its failure after the state holds it.
        ReferenceService::setFactory([fake] { return std::unique_ptr<ReferenceService>(fake); });
        // Built after the factory is set, so it uses the recording reference service.
        RosterEditorState state(*f.controller);

        finishTask(state.openReference("Squad"));
        // A found unit opens the unit reference route, with the unit passed as the route argument.
        QCOMPARE(routes.currentRoute(), QStringLiteral("/reference-unit"));
        QCOMPARE(routes.currentArguments().value<UnitPtr>()->id, QStringLiteral("u-1"));
        QCOMPARE(fake->lookups.first(), QStringLiteral("Squad|Catalogue|"));

        finishTask(state.openReference("Nobody"));
        // An unknown name shows a snackbar with an empty title for 2000 ms.
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral(" | No reference found for Nobody"));
        QCOMPARE(notifier.snackbars.last().duration, std::chrono::milliseconds(2000));

        // A failing lookup shows a generic message, while the log keeps the cause and a stack
        // trace.
        fake->failure = QStringLiteral("rules data unreadable");
        finishTask(state.openReference("Squad"));
        QCOMPARE(snackbarLines(notifier).last(), QStringLiteral(" | Error loading reference"));
        QVERIFY(std::any_of(log.lines.cbegin(), log.lines.cend(), [](const QString& l) {
            return l.contains("[Reference] Error navigating to reference: ") && l.contains("rules data unreadable");
        }));
        QVERIFY(std::any_of(log.lines.cbegin(), log.lines.cend(),
                            [](const QString& l) { return l.contains("[Reference] Stack trace: "); }));
        // A dialog closed meanwhile shows nothing.
        const int shown = int(notifier.snackbars.size());
        finishTask(state.openReference("Squad", [] { return false; }));
        QCOMPARE(int(notifier.snackbars.size()), shown);
        RouteStack::setInstance(nullptr);
    }

    void violationsListedOnce() {
        EditorFixture f(false);
        RecordingDialogPresenter dialogs;
        // After one pass of the event loop, no dialog has been asked for.
        f.state->showConstraintViolations();
        QTest::qWait(1);
        QCOMPARE(dialogs.requests.size(), 0);
    }

    void exportMenu_data() {
        QTest::addColumn<bool>("crusade");
        QTest::addColumn<bool>("tallyhall");
        QTest::addColumn<QStringList>("labels");
        // Eight entries in a fixed order. A crusade roster adds "Full Army Text" at index 3, right
        // after "Detailed Text", and the flag adds one more entry at the end.
        const QStringList normal{"Simple Text", "Short Text", "Detailed Text", "WTC Text", "YellowScribe (TTS)",
                                 "Pretty PDF", ".rosz File", "Web Link & QR Code"};
        QStringList crusadeLabels = normal;
        crusadeLabels.insert(3, "Full Army Text");
        QTest::newRow("eight entries") << false << false << normal;
        QTest::newRow("nine in a crusade roster") << true << false << crusadeLabels;
        QTest::newRow("Tallyhall with the flag") << false << true << normal + QStringList{"Tallyhall"};
    }

    void exportMenu() {
        QFETCH(bool, crusade);
        QFETCH(bool, tallyhall);
        QFETCH(QStringList, labels);
        QStringList shown;
        // exportEntriesFor is static, so the menu is checked without any roster or state.
        for (const auto& entry : RosterEditorState::exportEntriesFor(crusade, tallyhall))
            shown << entry.label;
        QCOMPARE(shown, labels);
    }

    void exportsReachTheService_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("behavior");
        QTest::addColumn<bool>("undeployed");
        QTest::addColumn<bool>("context");
        // Text exports reach one operation and carry a behaviour; "full" reuses the detailed
        // behaviour and adds undeployed units. The other exports carry no behaviour. Only the web
        // link and the last row get the page as context.
        QTest::newRow("simple") << "simple" << "exportText" << "simple" << false << false;
        QTest::newRow("short: the defaults") << "short" << "exportText" << "short" << false << false;
        QTest::newRow("detailed") << "detailed" << "exportText" << "detailed" << false << false;
        QTest::newRow("full army") << "full" << "exportText" << "detailed" << true << false;
        QTest::newRow("wtc") << "wtc" << "exportText" << "wtc" << false << false;
        QTest::newRow("yellowscribe") << "yellowscribe" << "exportToYellowScribe" << "" << false << false;
        QTest::newRow("pdf") << "pdf" << "exportPdf" << "" << false << false;
        QTest::newRow("rosz") << "rosz" << "exportRoszFile" << "" << false << false;
        QTest::newRow("web") << "web" << "showWebSharingDialog" << "" << false << true;
        QTest::newRow("tallyhall") << "tallyhall" << "exportToTallyhall" << "" << false << true;
    }

    void exportsReachTheService() {
        QFETCH(QString, entry);
        QFETCH(QString, operation);
        QFETCH(QString, behavior);
        QFETCH(bool, undeployed);
        QFETCH(bool, context);
        EditorFixture f(false);
        auto recording = std::make_shared<RecordingExportService>();
        ServiceRegistry::instance().put<ExportService>(recording);
        // Built after the recording service is registered, so exports go to that service rather
        // than to the editor's own.
        RosterEditorState state(*f.controller);
        QObject page;
        finishTask(state.runExport(entry, &page));
        // Each entry makes exactly one call, and that call is for roster "r1".
        QCOMPARE(recording->calls.size(), 1);
        const auto& call = recording->calls.first();
        QCOMPARE(call.operation, operation);
        QCOMPARE(call.rosterId, QStringLiteral("r1"));
        QCOMPARE(call.behavior, behavior);
        QCOMPARE(call.includeUndeployed, undeployed);
        QCOMPARE(call.hasContext, context);
    }

    // One press, one export: pressing an entry again while its export still
    // runs starts nothing; another entry, or the same once it has ended, does.
    void anExportStillRunningIsNotStartedAgain() {
        VirtualTime time;
        EditorFixture f(false);
        auto recording = std::make_shared<RecordingExportService>();
        recording->delay = Milliseconds(5000);
        ServiceRegistry::instance().put<ExportService>(recording);
        RosterEditorState state(*f.controller);
        QObject page;
        // Each export takes 5000 ms of virtual time.
        auto first = startTask(state.runExport("wtc", &page));
        auto again = startTask(state.runExport("wtc", &page));
        auto other = startTask(state.runExport("web", &page));
        time.settle();
        // The repeated press ends at once while the first export still runs. The other entry
        // started its own call, so there are two calls.
        QVERIFY(again->done && !first->done);
        QCOMPARE(recording->calls.size(), 2);
        time.advance(Milliseconds(6000));
        time.settle();
        QVERIFY(first->done && other->done);
        // Once the first export has ended, the same entry can start again.
        auto later = startTask(state.runExport("wtc", &page));
        time.advance(Milliseconds(6000));
        time.settle();
        QVERIFY(later->done);
        QStringList operations;
        for (const auto& call : recording->calls)
            operations << call.operation;
        QCOMPARE(operations, (QStringList{"exportText", "showWebSharingDialog", "exportText"}));
        // Three exports ran to their end: the first, the other entry and the later one.
        QCOMPARE(recording->finished, 3);
    }

    // The editor's own export service (none registered) reports its failures:
    // without the app's PDF renderer the PDF export fails with a snackbar.
    void theOwnExportServiceShowsItsSnackbar() {
        EditorFixture f(false);
        RecordingNotifier notifier;
        // No export service is registered here, so the state uses its own, and no page is passed.
        finishTask(f.state->runExport("pdf", nullptr));
        QCOMPARE(snackbarLines(notifier),
                 QStringList{"Export Failed | Failed to export PDF: Exception: PDF rendering is not available"});
    }
};

QTEST_GUILESS_MAIN(TestRosterEditorState)
#include "tst_roster_editor_state.moc"
