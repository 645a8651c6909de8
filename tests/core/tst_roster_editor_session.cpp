// The roster editor's visit without widgets: opening, the loading chain and
// its time limit, stale results, the synchronisation hooks, leaving and
// closing.

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/route_stack.h"
#include "recording_platform.h"
#include "roster_editor_fakes.h"
#include "roster_library_support.h"
#include "screen_test_bed.h"
#include "services/navigation_service.h"
#include "services/route_arguments.h"
#include "test_support.h"
#include "view_models/roster_editor_session.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using Level = LoggingService::Level;

namespace {

// Folder name of the small game system that the Visit constructor copies into the data folder; the
// written file and handedOver both name it, so step A finds it.
const QString kSystem = QStringLiteral("tiny_main");
// Roster id used for the file's path through rosterPath and inside the expected strings "C
// roster-1" and the sync call names.
const QString kId = QStringLiteral("roster-1");

// Everything one visit needs: a virtual clock (first, so everything else uses
// it), a data folder with the small game system, a controller, recording
// platform pieces and a route stack with "/" below the editor.
struct Visit {
    // Members are destroyed in reverse order, so declaring the clock first also keeps it alive
    // until every other member is gone.
    VirtualTime time;
    RecordingLog log;
    RecordingNotifier notifier;
    RecordingDialogPresenter dialogs;
    RosterLibraryFixture fixture;
    InstalledRouteStack stack;
    // Built from the fixture's controller, so it must stay declared after fixture; tests read its
    // loader's recorded calls ("A <system>", "B <catalogue>", "C <id>") and set per-step delays or
    // errors on it.
    InstalledHeldLoader held{*fixture.controller};
    // Made by open only after the editor route exists, which is why it is a pointer and not a
    // plain member.
    std::unique_ptr<RosterEditorSession> session;
    // Id of the editor route pushed by open; tests close or look up the route by it, and it stays
    // zero for visits that never open.
    quint64 routeId = 0;

    Visit() {
        // The editor always sits on top of this "/" route, so a visit that ends well leaves
        // routes() equal to just "/".
        stack.push(QStringLiteral("/"));
        const QString source = fixturesDir() + QStringLiteral("/gameload/tiny_main");
        const QString target = fixture.data.filePath(QStringLiteral("BSData/") + kSystem);
        QDir().mkpath(target);
        // Without the Subdirectories flag QDirIterator lists only the top-level files of the
        // fixture folder; copy results are not checked.
        QDirIterator files(source, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile::copy(path, target + QLatin1Char('/') + QFileInfo(path).fileName());
        }
    }
    // Drops the session while the route stack, loaders and fixture it was built with still exist.
    ~Visit() { session.reset(); }

    AppController& controller() { return *fixture.controller; }

    // The roster file as the writer makes it.
    void writeFile(const QString& id = kId, const QString& name = QStringLiteral("From File")) {
        // The catalogue is set to "Alpha" to match handedOver's default, so step B loads the same
        // catalogue the file names.
        ArmyList roster = sampleRoster(id, name, kSystem);
        roster.catalogue = QStringLiteral("Alpha");
        fixture.writeRoster(roster);
    }
    // Tests compare this text before and after a visit to show that leaving or a failed load wrote
    // nothing.
    QString fileText(const QString& id = kId) const { return readTextFile(fixture.rosterPath(id)); }

    // The roster a home screen hands over: id, name, game system, catalogue.
    static std::shared_ptr<ArmyList> handedOver(const QString& id = kId, const QString& system = kSystem,
                                                const QString& catalogue = QStringLiteral("Alpha")) {
        // The name "Handed Over" lets tests tell this object from the roster read from the file
        // ("From File"); the third argument stays empty.
        auto roster = std::make_shared<ArmyList>(id, QStringLiteral("Handed Over"), QString());
        roster->gameSystemName = system;
        roster->catalogue = catalogue;
        return roster;
    }

    // Does what navigation does: pushes the editor route with the roster as argument, builds the
    // session, installs the leave guard, opens it and settles the clock.
    RosterEditorSession& open(std::shared_ptr<ArmyList> roster, bool argumentIsRoster = true) {
        routeId = stack.push(QStringLiteral("/edit-roster"), rosterArgument(roster)).id;
        session = std::make_unique<RosterEditorSession>(controller(), roster, argumentIsRoster, routeId, stack);
        // The stack asks the session before popping the route; the lambda holds a raw pointer, so
        // it must not run after session is reset.
        stack.setMayLeave(routeId, [s = session.get()] { return s->mayLeave(); });
        session->open();
        // open only schedules the chain for a later turn, so without settling the session would
        // still be loading when this returns.
        time.settle();
        return *session;
    }

    // Opens the editor on `roster` while the roster file (written as the
    // writer makes it) takes `read` to load.
    RosterEditorSession& openWhileTheFileLoads(Milliseconds read, std::shared_ptr<ArmyList> roster = handedOver()) {
        writeFile();
        // Only step C is delayed; open's settle leaves it pending, so callers find the session
        // still loading, as the tests then check.
        held.loader->roster.delay = read;
        return open(std::move(roster));
    }

    // Route names in the stack's entry order; tests compare the result with {"/"} to check that
    // only the home route remains.
    QStringList routes() const {
        QStringList names;
        for (const RouteEntry& entry : stack.entries())
            names << entry.name;
        return names;
    }
};

} // namespace

// Each slot builds its own Visit, so no files, routes or clock state pass from one test to the
// next; each _data slot supplies the rows for the slot of the same name.
class TestRosterEditorSession : public QObject {
    Q_OBJECT
private slots:
    void opensReadsTheFileAndRecalculatesIt_data() {
        QTest::addColumn<bool>("argumentIsRoster");
        // With a map argument the session must still open, only logging a warning that the
        // argument is not an ArmyList.
        QTest::newRow("roster argument") << true;
        QTest::newRow("map argument") << false;
    }

    // Full chain: A loads tiny_main, B loads Alpha, C reads roster-1 from the file, and the file's
    // roster replaces the handed-over one as the current roster.
    void opensReadsTheFileAndRecalculatesIt() {
        QFETCH(bool, argumentIsRoster);
        Visit v;
        v.writeFile();
        const auto given = Visit::handedOver();
        RosterEditorSession& s = v.open(given, argumentIsRoster);

        QVERIFY(!s.isLoading());
        QVERIFY(s.isRosterLoaded());
        QVERIFY(s.isBodyReady());
        // Pointer inequality shows the current roster was replaced by a new object, not edited in
        // place.
        QVERIFY(v.controller().currentArmyListPtr() != given);
        QCOMPARE(v.controller().currentArmyList().name, QStringLiteral("From File"));
        QCOMPARE(v.held.loader->calls,
                 QStringList({QStringLiteral("A tiny_main"), QStringLiteral("B Alpha"), QStringLiteral("C roster-1")}));
        QVERIFY(v.log.mentions(QStringLiteral("Initializing EditRosterScreen for: Handed Over")));
        QVERIFY(v.log.mentions(QStringLiteral("Game system loaded successfully.")));
        QVERIFY(v.log.mentions(QStringLiteral("Catalogue and library loaded successfully.")));
        // Comparing with the negated flag checks both rows: the warning appears exactly when the
        // argument is not a roster.
        QCOMPARE(v.log.mentions(QStringLiteral("WARNING The passed argument is not of type ArmyList.")),
                 !argumentIsRoster);
    }

    // An empty id is rejected before anything else: the route is popped to "/", no step runs,
    // nothing is marked, and the initializing line is never logged.
    void anEmptyIdClosesTheEditorAtOnce() {
        Visit v;
        // Attaches a recording sync service so its calls can be counted.
        auto& sync = v.fixture.attachSync();
        v.open(std::make_shared<ArmyList>(QString(), QStringLiteral("Error"), QString()));
        QVERIFY(v.log.mentions(QStringLiteral("SEVERE EditRosterScreen: Invalid army list - missing ID")));
        QCOMPARE(v.routes(), QStringList{QStringLiteral("/")});
        QVERIFY(v.held.loader->calls.isEmpty());
        QCOMPARE(sync.count(QStringLiteral("markListBeingEdited")), 0);
        QVERIFY(!v.log.mentions(QStringLiteral("Initializing EditRosterScreen")));
    }

    void aMissingGameSystemAsksToDownloadItThenGoesHome_data() {
        QTest::addColumn<QString>("system");
        // Three names that do not resolve to the copied folder; two use ".." to point outside
        // BSData.
        QTest::newRow("deleted folder") << "gone_main";
        QTest::newRow("parent step") << "../outside";
        QTest::newRow("slash") << "tiny_main/../../x";
    }

    void aMissingGameSystemAsksToDownloadItThenGoesHome() {
        QFETCH(QString, system);
        Visit v;
        v.writeFile();
        const QString before = v.fileText();
        // An extra route under the editor makes the later check on "/" prove the stack was
        // replaced by a new home rather than popped once.
        v.stack.push(QStringLiteral("/create-roster"));
        RosterEditorSession& s = v.open(Visit::handedOver(kId, system));

        QCOMPARE(v.dialogs.openCount(), 1);
        const DialogRequest& dialog = v.dialogs.top();
        QCOMPARE(dialog.title, QStringLiteral("Game System Not Found"));
        QCOMPARE(dialog.message, QStringLiteral("The game system \"") + system +
                                     QStringLiteral("\" could not be found. Please download it first."));
        // The dialog cannot be dismissed, so its single OK action is the only way on.
        QVERIFY(!dialog.dismissible);
        QCOMPARE(dialog.actions.size(), 1);
        QCOMPARE(dialog.actions.first().label, QStringLiteral("OK"));

        QVERIFY(v.dialogs.press(QStringLiteral("OK")));
        v.time.settle();
        // A new home with nothing below it.
        QCOMPARE(v.routes(), QStringList{QStringLiteral("/")});
        QVERIFY(!s.isOpen());
        QVERIFY(v.log.mentions(QStringLiteral("Loading sequence terminated due to error: Exception: Game system not found")));
        // Only step A ran, with the system name exactly as handed over.
        QCOMPARE(v.held.loader->calls, QStringList{QStringLiteral("A ") + system});
        QCOMPARE(v.fileText(), before);
        // Neither escaping name created anything next to the data folder.
        QVERIFY(!QFileInfo::exists(v.fixture.data.filePath(QStringLiteral("outside"))));
        QVERIFY(!QFileInfo::exists(v.fixture.data.filePath(QStringLiteral("x"))));
    }

    void closingDuringStepAShowsNoDialogAndRunsNothingMore() {
        Visit v;
        v.writeFile();
        // Step A fails after 1000 ms with this message; the route is closed at 400 ms, before the
        // failure arrives.
        v.held.loader->gameSystem = {Milliseconds(1000), QStringLiteral("no game system")};
        v.open(Visit::handedOver());
        v.time.advance(Milliseconds(400));
        v.stack.close(v.routeId);
        v.time.advance(Milliseconds(2000));
        // A failure that arrives after closing raises no dialog.
        QCOMPARE(v.dialogs.requests.size(), 0);
        QCOMPARE(v.held.loader->calls, QStringList{QStringLiteral("A tiny_main")});
        // The handed-over roster became current at opening and stays, since step C never ran.
        QCOMPARE(v.controller().currentArmyList().name, QStringLiteral("Handed Over"));
    }

    // The chain starts on a later turn of the event loop, so the page shows
    // its progress indicator first; an editor closed before then loads nothing.
    void theChainStartsOnALaterTurn_data() {
        QTest::addColumn<bool>("closedFirst");
        QTest::newRow("still open") << false;
        QTest::newRow("closed before the turn") << true;
    }
    void theChainStartsOnALaterTurn() {
        QFETCH(bool, closedFirst);
        Visit v;
        v.writeFile();
        const auto given = Visit::handedOver();
        v.routeId = v.stack.push(QStringLiteral("/edit-roster"), rosterArgument(given)).id;
        // Built by hand instead of through open, so the clock is not settled before the checks
        // below.
        RosterEditorSession s(v.controller(), given, true, v.routeId, v.stack);
        s.open();
        QVERIFY(s.isLoading());
        QVERIFY(v.held.loader->calls.isEmpty());
        // The handed-over roster becomes current synchronously inside open, before any step runs.
        QCOMPARE(v.controller().currentArmyListPtr(), given); // made current at once
        if (closedFirst)
            v.stack.close(v.routeId);
        v.time.settle();
        if (closedFirst) {
            QVERIFY(v.held.loader->calls.isEmpty());
            // No game system was loaded either, so step A never started.
            QVERIFY(!v.controller().currentGameSystem());
            return;
        }
        QCOMPARE(v.held.loader->calls, QStringList({QStringLiteral("A tiny_main"), QStringLiteral("B Alpha"),
                                                    QStringLiteral("C roster-1")}));
        QVERIFY(!s.isLoading());
        QVERIFY(s.isRosterLoaded());
    }

    // After 15 s the page leaves loading; a late step C still replaces the
    // roster unless the user changed it in the meantime.
    void aLateStepCReplacesTheRosterOnlyWhenNothingChanged_data() {
        QTest::addColumn<bool>("edited");
        QTest::newRow("nothing changed") << false;
        QTest::newRow("changed before C") << true;
    }

    void aLateStepCReplacesTheRosterOnlyWhenNothingChanged() {
        QFETCH(bool, edited);
        Visit v;
        const auto given = Visit::handedOver();
        // Step C takes 20000 ms, longer than the 15000 ms limit.
        RosterEditorSession& s = v.openWhileTheFileLoads(Milliseconds(20000), given);
        QVERIFY(s.isLoading());
        // At 14999 ms the limit has not passed; one more millisecond reaches 15000 ms and ends
        // loading with a severe log line and an error.
        v.time.advance(Milliseconds(14999));
        QVERIFY(s.isLoading());
        v.time.advance(Milliseconds(1));
        QVERIFY(!s.isLoading());
        QVERIFY(v.log.mentions(QStringLiteral("SEVERE Loading sequence timed out after 15 seconds")));
        QVERIFY(v.log.mentions(QStringLiteral("Loading sequence terminated due to error: Exception: Loading sequence timed out")));
        QVERIFY(!s.isRosterLoaded());

        if (edited) {
            // Renaming and passing the roster to updateArmyList counts as a change, after which
            // the late result must be discarded.
            given->name = QStringLiteral("Renamed");
            v.controller().updateArmyList(given);
        }
        // 15000 + 6000 = 21000 ms, past the 20000 ms at which step C finishes.
        v.time.advance(Milliseconds(6000));
        if (edited) {
            QCOMPARE(v.controller().currentArmyListPtr(), given);
            QVERIFY(v.log.mentions(QStringLiteral("Loading sequence result discarded")));
            QVERIFY(!s.isRosterLoaded());
        } else {
            QVERIFY(v.controller().currentArmyListPtr() != given);
            QCOMPARE(v.controller().currentArmyList().name, QStringLiteral("From File"));
            QVERIFY(s.isRosterLoaded());
        }
    }

    // Mended: a save of the roster elsewhere while the editor still loads
    // (a deferred save, a listing fixing the file) makes the opening's
    // result stale; the page still leaves its progress indicator, with the
    // roster it has.
    void aSaveElsewhereWhileLoadingStillEndsTheLoading() {
        Visit v;
        const auto given = Visit::handedOver();
        // Step C ends at 1000 ms; the save at 100 ms comes first, so its result is stale when it
        // arrives.
        RosterEditorSession& s = v.openWhileTheFileLoads(Milliseconds(1000), given);
        QVERIFY(s.isLoading());
        v.time.advance(Milliseconds(100));
        given->name = QStringLiteral("Saved Elsewhere");
        v.controller().updateArmyList(given);
        // At 2100 ms the chain has ended: its result is discarded, loading is over and the saved
        // roster stays current.
        v.time.advance(Milliseconds(2000));
        QVERIFY(v.log.mentions(QStringLiteral("Loading sequence result discarded")));
        QVERIFY(!s.isLoading());
        QVERIFY(!s.isRosterLoaded());
        QCOMPARE(v.controller().currentArmyListPtr(), given);
        QCOMPARE(v.controller().currentArmyList().name, QStringLiteral("Saved Elsewhere"));
    }

    void anotherOpeningMakesTheFirstChainStale() {
        Visit v;
        // The first session's step C ends at 1000 ms.
        RosterEditorSession& first = v.openWhileTheFileLoads(Milliseconds(1000));
        RosterEditorSession second(v.controller(), Visit::handedOver(), true,
                                   v.stack.push(QStringLiteral("/edit-roster")).id, v.stack);
        // Set before the second opening so the second chain's step C ends well after the first's.
        v.held.loader->roster.delay = Milliseconds(5000);
        second.open();
        // By 1500 ms the first chain has finished and, with a newer opening under way, its result
        // was discarded.
        v.time.advance(Milliseconds(1500));
        QVERIFY(v.log.mentions(QStringLiteral("Loading sequence result discarded")));
        QVERIFY(!first.isRosterLoaded());
        // The second chain's 5000 ms step C has finished by 6500 ms and its roster loads.
        v.time.advance(Milliseconds(5000));
        QVERIFY(second.isRosterLoaded());
    }

    void anUnreadableRosterFileKeepsTheHandedOverRoster() {
        Visit v;
        auto& sync = v.fixture.attachSync();
        // An unclosed element makes step C fail while reading the file.
        v.fixture.writeRosterFile(kId + QStringLiteral(".xml"), "<roster id=\"roster-1\"><forces><unclosed>");
        // Raw bytes are kept so the check after leaving also catches a rewrite with the same
        // content.
        const QByteArray before = readTextFile(v.fixture.rosterPath(kId)).toUtf8();
        const auto given = Visit::handedOver();
        RosterEditorSession& s = v.open(given);
        QVERIFY(!s.isLoading());
        QVERIFY(!s.isRosterLoaded());
        QCOMPARE(v.controller().currentArmyListPtr(), given);
        QVERIFY(v.log.mentions(QStringLiteral("Loading sequence terminated due to error: ")));
        // A failed load starts no single-list sync pass.
        QCOMPARE(sync.count(QStringLiteral("syncSingleListOnly")), 0);

        s.leave();
        v.time.settle();
        QCOMPARE(v.routes(), QStringList{QStringLiteral("/")});
        QCOMPARE(readTextFile(v.fixture.rosterPath(kId)).toUtf8(), before);
        // Leaving after a failed load neither writes the file nor marks the list modified.
        QCOMPARE(sync.count(QStringLiteral("markListModified")), 0);
    }

    // A roster is never recalculated against another catalogue.
    void aCatalogueThatDoesNotLoadStopsBeforeStepC() {
        Visit v;
        v.writeFile();
        const QString before = v.fileText();
        // Another catalogue is loaded already.
        finish(v.controller().loadCatalogue(kSystem, QStringLiteral("Beta")));
        QVERIFY(v.controller().currentCatalogue());
        RosterEditorSession& s = v.open(Visit::handedOver(kId, kSystem, QStringLiteral("Missing")));
        QVERIFY(!s.isLoading());
        QVERIFY(!s.isBodyReady());
        QVERIFY(!s.isRosterLoaded());
        // Only A and B ran; step C is skipped once B fails, even though a catalogue is loaded.
        QCOMPARE(v.held.loader->calls.size(), 2);
        QVERIFY(!v.notifier.snackbars.isEmpty());
        QCOMPARE(v.notifier.snackbars.last().title, QStringLiteral("Error"));
        // The snackbar carries the controller's own error text, which must not be empty.
        QCOMPARE(v.notifier.snackbars.last().message, v.controller().errorMessageText());
        QVERIFY(!v.notifier.snackbars.last().message.isEmpty());

        s.leave();
        v.time.settle();
        QCOMPARE(v.routes(), QStringList{QStringLiteral("/")});
        QCOMPARE(v.fileText(), before);
    }

    void theOpeningPassReloadsACloudCopy() {
        Visit v;
        auto& sync = v.fixture.attachSync();
        // The opening's single-list pass reports remoteDownloaded after 500 ms.
        sync.singlePasses = {{SyncResult::remoteDownloaded, Milliseconds(500)}};
        v.writeFile();
        RosterEditorSession& s = v.open(Visit::handedOver());
        QVERIFY(s.isRosterLoaded());
        QCOMPARE(sync.count(QStringLiteral("syncSingleListOnly roster-1")), 1);
        const auto loaded = v.controller().currentArmyListPtr();
        // A unit of the loaded roster is selected, when it has one.
        for (const auto& force : loaded->forces()) {
            if (!force->selections().empty()) {
                v.controller().setSelectedSelection(&*force->selections().front());
                break;
            }
        }

        // The pass wrote the cloud copy to the file.
        v.writeFile(kId, QStringLiteral("Cloud Copy"));
        // The spy starts after opening, so only the reload's rebuild is counted.
        QSignalSpy rebuilds(&s, &RosterEditorSession::rebuildRequested);
        v.time.advance(Milliseconds(500));
        QCOMPARE(v.controller().currentArmyList().name, QStringLiteral("Cloud Copy"));
        QVERIFY(v.controller().currentArmyListPtr() != loaded);
        // The selected selection is none, or a unit of the reloaded roster.
        if (const Selection* selected = v.controller().selectedSelection()) {
            bool inReloaded = false;
            for (const auto& force : v.controller().currentArmyList().forces())
                for (const auto& unit : force->selections())
                    inReloaded = inReloaded || &*unit == selected;
            QVERIFY(inReloaded);
        }
        // The reload asks for exactly one rebuild.
        QCOMPARE(rebuilds.size(), 1);
        QVERIFY(v.log.mentions(QStringLiteral(
            "Reloaded army list from disk after remoteDownloaded: id=roster-1, name=Cloud Copy, forces=1")));
        QVERIFY(v.log.mentions(QStringLiteral("Sync result for list roster-1: remoteDownloaded")));
    }

    // Signing out removes the synchronisation service while the opening
    // pass waits on the network: the pass keeps the service until it ends.
    void theOpeningPassOutlivesTheServicesRemoval() {
        Visit v;
        v.fixture.attachSync();
        // A weak pointer observes the service's lifetime without keeping it alive.
        std::weak_ptr<RecordingListSyncService> service = v.fixture.sync;
        service.lock()->singlePasses = {{SyncResult::remoteDownloaded, Milliseconds(500)}};
        v.writeFile();
        RosterEditorSession& s = v.open(Visit::handedOver());
        QVERIFY(s.isRosterLoaded());
        // Drops the fixture's own reference before the controller unregisters the service.
        v.fixture.sync.reset();
        v.controller().cleanupSyncService();
        QVERIFY(!ServiceRegistry::instance().isRegistered<ListSyncService>());
        // Unregistered but still alive: the pending pass holds it.
        QVERIFY(!service.expired());
        v.time.advance(Milliseconds(500));
        // Once the pass ends at 500 ms its hold is released and the service is gone.
        QVERIFY(service.expired());
        QVERIFY(v.log.mentions(QStringLiteral("Sync result for list roster-1: remoteDownloaded")));
    }

    void otherPassResultsChangeNothing_data() {
        // Stored as int because the enum is not a registered test data type; it is cast back
        // below.
        QTest::addColumn<int>("result");
        QTest::newRow("no change") << int(SyncResult::noChange);
        QTest::newRow("uploaded") << int(SyncResult::localUploaded);
        QTest::newRow("failed") << int(SyncResult::failed);
    }

    void otherPassResultsChangeNothing() {
        QFETCH(int, result);
        Visit v;
        auto& sync = v.fixture.attachSync();
        sync.singlePasses = {{SyncResult(result), Milliseconds(100)}};
        v.writeFile();
        v.open(Visit::handedOver());
        const auto loaded = v.controller().currentArmyListPtr();
        // 200 ms is past the 100 ms pass, so its result has been handled.
        v.time.advance(Milliseconds(200));
        QCOMPARE(v.controller().currentArmyListPtr(), loaded);
        QVERIFY(!v.log.mentions(QStringLiteral("Reloaded army list from disk")));
    }

    void aSuccessfulPassLightsTheIndicatorForOneSecond() {
        Visit v;
        auto& sync = v.fixture.attachSync();
        v.writeFile();
        RosterEditorSession& s = v.open(Visit::handedOver());
        QVERIFY(s.hasSyncListener());
        const auto loaded = v.controller().currentArmyListPtr();

        // A success lights the indicator, and the session clears the service flag to take the next
        // one.
        sync.setSyncCompleted(true);
        QVERIFY(s.syncIndicator());
        QVERIFY(!sync.syncCompleted());
        v.time.advance(Milliseconds(500));
        // A second success at 500 ms restarts the one-second span, so the light lasts until 1500
        // ms, not 1000 ms.
        sync.setSyncCompleted(true);
        QVERIFY(s.syncIndicator());
        // 500 + 499 = 999 ms after the restart, still lit; one more millisecond turns it off.
        v.time.advance(Milliseconds(499));
        QVERIFY(s.syncIndicator());
        v.time.advance(Milliseconds(1));
        QVERIFY(!s.syncIndicator());
        v.time.advance(Milliseconds(1000));
        QVERIFY(!s.syncIndicator());
        // The listener never reloads.
        QCOMPARE(v.controller().currentArmyListPtr(), loaded);
    }

    void theRosterIsMarkedWhileItIsOpen() {
        Visit v;
        auto& sync = v.fixture.attachSync();
        v.writeFile();
        v.open(Visit::handedOver());
        // Opening marks the list as being edited with the service.
        QVERIFY(sync.beingEdited.contains(kId));
        QVERIFY(v.log.mentions(QStringLiteral("🔒 Marked list as being edited: roster-1")));
        v.stack.close(v.routeId);
        QVERIFY(!sync.beingEdited.contains(kId));
        QCOMPARE(sync.count(QStringLiteral("unmarkListBeingEdited roster-1")), 1);
        QVERIFY(v.log.mentions(QStringLiteral("🔓 Unmarked list as being edited: roster-1")));
        // Closed: a late success lights nothing.
        sync.setSyncCompleted(true);
        QVERIFY(!v.session->syncIndicator());
        v.session.reset();
        // Destroying the closed session does not unmark a second time.
        QCOMPARE(sync.count(QStringLiteral("unmarkListBeingEdited")), 1);
    }

    void withoutAServiceNothingIsMarked() {
        Visit v;
        v.writeFile();
        RosterEditorSession& s = v.open(Visit::handedOver());
        QVERIFY(s.isRosterLoaded());
        // Without a registered service the session installs no listener and logs no marking.
        QVERIFY(!s.hasSyncListener());
        v.stack.close(v.routeId);
        QVERIFY(!v.log.mentions(QStringLiteral("Marked list as being edited")));
        QVERIFY(!v.log.mentions(QStringLiteral("Unmarked list as being edited")));
    }

    void leavingAfterAVisitWritesNothing() {
        Visit v;
        auto& sync = v.fixture.attachSync();
        v.writeFile();
        RosterEditorSession& s = v.open(Visit::handedOver());
        // Loading rewrote the file as a reload; that is the file the visit compares with.
        v.time.advance(Milliseconds(1000));
        const QString before = v.fileText();
        // The modification time is kept too, so a rewrite with identical text is also caught.
        const QDateTime modified = QFileInfo(v.fixture.rosterPath(kId)).lastModified();
        const int marks = sync.count(QStringLiteral("markListModified"));

        // The leave guard refuses the pop; the session then leaves on its own after its checks.
        NavigationService::back();
        QVERIFY(v.stack.contains(v.routeId)); // refused: the session leaves itself
        v.time.advance(Milliseconds(1000));
        QCOMPARE(v.routes(), QStringList{QStringLiteral("/")});
        QVERIFY(!s.isOpen());
        // Nothing changed during the visit, so neither text, time nor modified marks change.
        QCOMPARE(v.fileText(), before);
        QCOMPARE(QFileInfo(v.fixture.rosterPath(kId)).lastModified(), modified);
        QCOMPARE(sync.count(QStringLiteral("markListModified")), marks);
    }

    void leavingAfterAnUnsavedChangeSavesOnce() {
        Visit v;
        auto& sync = v.fixture.attachSync();
        v.writeFile();
        RosterEditorSession& s = v.open(Visit::handedOver());
        v.time.advance(Milliseconds(1000));
        const int marks = sync.count(QStringLiteral("markListModified"));
        // Edited in place without updateArmyList, so only leaving can save the change.
        v.controller().currentArmyList().name = QStringLiteral("Changed In Place");

        s.leave();
        // A second leave while the first is under way adds no second save.
        s.leave(); // one click, one action
        v.time.advance(Milliseconds(1000));
        QCOMPARE(v.routes(), QStringList{QStringLiteral("/")});
        QCOMPARE(ArmyListParser::parseArmyList(v.fileText()).name, QStringLiteral("Changed In Place"));
        // Exactly one save: the file parses to the new name and markListModified rises by one.
        QCOMPARE(sync.count(QStringLiteral("markListModified")), marks + 1);
    }

    void backWhileLoadingLeavesWithoutASave() {
        Visit v;
        auto& sync = v.fixture.attachSync();
        v.writeFile();
        const QString before = v.fileText();
        // Step B takes 3000 ms, so back arrives while loading.
        v.held.loader->catalogue.delay = Milliseconds(3000);
        RosterEditorSession& s = v.open(Visit::handedOver());
        QVERIFY(s.isLoading());
        // While loading, back pops the route at once, without waiting for a save.
        NavigationService::back();
        QCOMPARE(v.routes(), QStringList{QStringLiteral("/")});
        v.time.advance(Milliseconds(5000));
        QCOMPARE(v.fileText(), before);
        QCOMPARE(sync.count(QStringLiteral("markListModified")), 0);
        QCOMPARE(sync.count(QStringLiteral("unmarkListBeingEdited roster-1")), 1);
        // Step B finishes at 3000 ms after the editor is gone, and step C never follows.
        QCOMPARE(v.held.loader->calls.size(), 2); // C never ran
    }
};

// Runs the tests with a QCoreApplication, since the session needs no widgets.
QTEST_GUILESS_MAIN(TestRosterEditorSession)
#include "tst_roster_editor_session.moc"
