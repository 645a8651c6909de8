// The synchronisation engine against the sign-in and database fakes through
// the real cloud client, in virtual time: the stored state, the backoff, the
// token retry, the offline queue, the timers, the single-roster pass with its
// conflict and open-roster rules, and two devices side by side.
#include "cloud_test_bed.h"
#include "controller_services.h"
#include "file_writer_fakes.h"
#include "fixed_connectivity.h"
#include "sync_device.h"
#include "test_support.h"

#include "controllers/app_controller.h"
#include "models/army_list.h"
#include "parsers/army_list_parser.h"
#include "platform/file_writer.h"
#include "platform/service_registry.h"
#include "services/firestore_values.h"
#include "utils/date_time_utils.h"
#include "utils/time_utils.h"

#include <QSignalSpy>
#include <QtTest>

using Json = ListSyncEngine::Json;

namespace {

// Each test builds one or two SyncDevice instances on a shared CloudTestBed in virtual time, seeds
// the stored `sync_data` value and cloud documents through the helpers below, drives the engine's
// coroutines with `run`, `drive` and `settle`, and then checks the engine's state, the stored
// JSON, the roster files and the fake database's documents and request log. Stored state is read
// when a device starts, so seeding follows a `close()` and precedes `start()`. The controller
// tests take the same cloud through a signed-in AppController instead. kAda is the user id the
// tests expect for the bed's account: stored `accountId`, cloud `userId` and the `sync_metadata`
// document key are all compared with it.
const QString kAda = QStringLiteral("uidAda0123456789abcdefghij");

// Per-test fixture shared by every device of a test; members are built in declaration order, so
// the virtual clock exists before the test bed and the recording fakes, and the constructor body
// adds the cloud user only after all four exist.
struct Bed {
    Bed() { bed.addUser(); }
    VirtualTime time;
    CloudTestBed bed;
    RecordingLog log;
    RecordingNotifier notifier;
};

// A controller signed in on the fake cloud with the synchronisation engine,
// in virtual time; `step` lets the events and 50 ms of time run.
struct SignedInController {
    // Events are processed for at most 5 ms of real time, so a spin loop that calls this stays
    // bounded; settling comes before the 50 ms advance, so work queued at the current virtual time
    // finishes before timers due in the next 50 ms can fire.
    void step() {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        time.settle();
        time.advance(Milliseconds(50));
    }
    VirtualTime time;
    CloudTestBed bed;
    RecordingLog log;
    FixedConnectivity connectivity;
    // The same client is used by the sign-in in startController and handed to the controller
    // services, so the controller starts with the account already signed in.
    std::shared_ptr<FirebaseRestService> client = std::make_shared<FirebaseRestService>();
    ControllerServices services{nullptr, client};
    // Initialised by calling startController; because this member is declared last, bed, client
    // and services are already constructed when that call uses them, and moving it above them
    // would run the sign-in on unbuilt members.
    AppController& controller = startController();

private:
    // The user must exist before the sign-in, and the engine is installed before the controller
    // starts, so the controller's listSyncService is the synchronisation engine under test.
    AppController& startController() {
        bed.addUser();
        awaitTask(client->signInWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                     QStringLiteral("correct-horse-battery")));
        AppController::installListSyncEngine();
        return services.startController();
    }
};

// Counts matching lines, not occurrences: a line holding `part` twice adds one.
int countLines(const RecordingLog& log, const QString& part) {
    int n = 0;
    for (const QString& line : log.lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

// An absent or empty value gives a null Json, so callers can use `contains` on the result;
// malformed text is not caught here and fails inside the parse.
Json storedSyncData(const SyncDevice& device) {
    const QString text = device.backend->values.value(QStringLiteral("sync_data"));
    return text.isEmpty() ? Json() : Json::parse(text.toStdString());
}

// Replaces the whole stored value with the dumped JSON; tests call it while the device is closed
// so the next start reads it.
void putStoredSyncData(SyncDevice& device, const Json& data) {
    device.backend->values.insert(QStringLiteral("sync_data"), QString::fromStdString(data.dump()));
}

// Puts a cloud roster document for the bed's user.
void putCloudRoster(CloudTestBed& bed, const QString& id, const QString& rosterData, const QString& lastModified) {
    // The name is always "Cloud"; the tests compare only `rosterData` and `lastModified`, which
    // decide the pass, and the user id makes the document belong to the bed's account.
    OrderedJson plain = OrderedJson::object();
    plain["userId"] = kAda.toStdString();
    plain["name"] = "Cloud";
    plain["gameSystemId"] = "wh40k-10e";
    plain["rosterData"] = rosterData.toStdString();
    plain["lastModified"] = lastModified.toStdString();
    bed.database.putDocument(QStringLiteral("synced_lists/") + id, FirestoreValues::encodeFields(plain));
}

// The plain fields of a cloud roster document (null when absent).
OrderedJson cloudRoster(const CloudTestBed& bed, const QString& id) {
    // A missing document yields the null typed value itself, so callers check `is_object()` before
    // reading fields.
    const OrderedJson typed = bed.database.fields(QStringLiteral("synced_lists/") + id);
    return typed.is_null() ? typed : FirestoreValues::decodeFields(typed);
}

// Gives an empty string when the document or the key is absent; a field that is present but not a
// string makes the `get` throw.
QString cloudText(const CloudTestBed& bed, const QString& id, const char* key) {
    const OrderedJson fields = cloudRoster(bed, id);
    return fields.is_object() && fields.contains(key) ? QString::fromStdString(fields[key].get<std::string>())
                                                      : QString();
}

// Counts only the requests with exactly this method among those the fake reports for `part`.
int requestsCount(const CloudTestBed& bed, const QByteArray& method, const QString& part) {
    int n = 0;
    for (const auto& request : bed.database.requestsTo(part))
        n += request.method == method ? 1 : 0;
    return n;
}

// Roster ids in the device's roster folder.
QStringList rosterIds(const SyncDevice& device) {
    // Chopping four characters strips ".xml"; sorting makes comparisons independent of directory
    // order.
    QStringList ids;
    for (const QString& name : QDir(device.data.path() + QStringLiteral("/army_lists")).entryList({"*.xml"}, QDir::Files))
        ids << name.chopped(4);
    ids.sort();
    return ids;
}

QString rosterName(const SyncDevice& device, const QString& id) {
    // Parses the roster file itself, so a conflict copy is recognised by the name inside its XML
    // rather than by its id.
    return ArmyListParser::parseArmyList(device.rosterText(id)).name;
}

// Lets each device's start-up pass run to its end, so that it never meets
// the steps of a scenario halfway (where it would, or would not, take a
// change first depending on how fast the machine answers).
bool startUpPassesDone(Bed& b, std::initializer_list<SyncDevice*> devices) {
    // Advancing by the start-up delay makes every device's start-up timer fire at once; devices
    // are then settled in order, and the first one that fails to settle ends the check.
    b.time.advance(ListSyncEngine::kStartUpDelay);
    for (SyncDevice* device : devices)
        if (!device->settle())
            return false;
    return true;
}

// After both devices' start-up passes, `id` saved on A and taken by B's
// single-roster pass.
bool sharedAfterStartUp(Bed& b, SyncDevice& a, SyncDevice& d, const QString& id) {
    if (!startUpPassesDone(b, {&a, &d}))
        return false;
    a.saveRoster(id, QStringLiteral("Start"));
    // A must settle first so its upload has reached the cloud; only then can B's pass report a
    // download.
    return a.settle() && d.run(d.engine->syncSingleListOnly(id)) == SyncResult::remoteDownloaded;
}

} // namespace

// Data-driven slots come in pairs: `name_data` adds the columns and rows, and `name` fetches one
// row per run, with a fresh Bed and devices each time.
class TestListSyncEngine : public QObject {
    Q_OBJECT
private slots:
    // ---- The stored state ------------------------------------------------------

    void storedStateLoads_data() {
        // `stored` is the raw `sync_data` text; an empty string means the key is removed
        // altogether.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<bool>("folderTimeDefaulted");
        QTest::addColumn<QString>("logged");
        QTest::newRow("absent") << QString() << true << QStringList() << true
                                << "No sync data found, using default initialization";
        // Keys of an object-form `deletedLists` are taken whatever their values (true or a date
        // string); an explicit parsable `lastFolderUpdate` means the folder time is not defaulted.
        QTest::newRow("deletedLists as an object")
            << "{\"deletedLists\":{\"r1\":true,\"r2\":\"2024-01-01\"},\"lastFolderUpdate\":\"2026-12-01T00:00:00.000Z\"}"
            << true << QStringList({"r1", "r2"}) << false << "automaticSyncEnabled not found in storage, defaulting to true";
        // A non-boolean `automaticSyncEnabled` such as "yes" comes out as false, and the array
        // form of `deletedLists` is also read.
        QTest::newRow("automaticSyncEnabled as \"yes\"")
            << "{\"automaticSyncEnabled\":\"yes\",\"deletedLists\":[\"r3\"]}" << false << QStringList({"r3"}) << true
            << "Found sync data in storage";
        // An unreadable folder timestamp is logged and replaced by the default age, just as an
        // absent one is.
        QTest::newRow("unparsable lastFolderUpdate")
            << "{\"automaticSyncEnabled\":true,\"lastFolderUpdate\":\"last tuesday\"}" << true << QStringList() << true
            << "Error parsing lastFolderUpdate timestamp: last tuesday";
    }
    void storedStateLoads() {
        QFETCH(QString, stored);
        QFETCH(bool, automatic);
        QFETCH(QStringList, deleted);
        QFETCH(bool, folderTimeDefaulted);
        QFETCH(QString, logged);
        Bed b;
        SyncDevice device(b.bed);
        // The device is closed before the stored value changes and started after, since the engine
        // reads `sync_data` only at start.
        device.close();
        if (!stored.isEmpty())
            device.backend->values.insert(QStringLiteral("sync_data"), stored);
        else
            device.backend->values.remove(QStringLiteral("sync_data"));
        // Clearing the log leaves only what start-up wrote, so `logged` must come from loading the
        // stored state.
        b.log.lines.clear();
        device.start();
        QCOMPARE(device.engine->automaticSyncEnabled(), automatic);
        // Copied and sorted because the engine's deleted set is iterated in no fixed order.
        QStringList loaded(device.engine->deletedLists().begin(), device.engine->deletedLists().end());
        loaded.sort();
        QCOMPARE(loaded, deleted);
        // The default folder time is the current virtual time minus kFolderTimeDefaultAge; a 60 s
        // window on each side allows for time moved during start-up, and the dereference assumes
        // start always leaves a folder time.
        const auto expectedDefault = Clock::instance().now() - ListSyncEngine::kFolderTimeDefaultAge;
        const auto age = *device.engine->lastFolderUpdate() - expectedDefault;
        QCOMPARE(folderTimeDefaulted, age > -std::chrono::seconds(60) && age < std::chrono::seconds(60));
        QVERIFY2(b.log.mentions(logged), qPrintable(logged));
    }

    // The stored value holds a key the engine does not keep (`undownloadedLists`) and an
    // object-form `deletedLists`; one save through markListDeleted must drop the former, keep
    // `automaticSyncEnabled` false, rewrite the markers as the array ["r1","r2"] and add the
    // account id.
    void mergeSaveRemovesOlderKeysAndWritesMarkersAsAList() {
        Bed b;
        SyncDevice device(b.bed);
        device.close();
        putStoredSyncData(device, Json::parse("{\"automaticSyncEnabled\":false,\"undownloadedLists\":{\"x\":{}},"
                                              "\"deletedLists\":{\"r1\":true}}"));
        device.start();
        device.run(device.engine->markListDeleted(QStringLiteral("r2")));
        const Json data = storedSyncData(device);
        QVERIFY(!data.contains("undownloadedLists"));
        QCOMPARE(data["automaticSyncEnabled"], Json(false));
        QCOMPARE(data["deletedLists"], Json::parse("[\"r1\",\"r2\"]"));
        QCOMPARE(data["accountId"], Json(kAda.toStdString()));
    }

    // Three starts on one device, closed in between so each start rereads the value put just
    // before it: own account, another account, and no account.
    void stateBelongsToItsAccount() {
        Bed b;
        SyncDevice device(b.bed);
        device.close();
        // The same account picks up its pending rosters and queue.
        putStoredSyncData(device, Json::parse("{\"accountId\":\"" + kAda.toStdString() +
                                              "\",\"lastModifiedTimes\":{\"r1\":\"2026-12-01T00:00:00.000Z\"},"
                                              "\"pendingSyncs\":[\"r1\"],\"offlineSyncQueue\":[{\"listId\":\"r1\"}]}"));
        device.start();
        QVERIFY(device.engine->isPending(QStringLiteral("r1")));
        QCOMPARE(device.engine->offlineSyncQueue().size(), 1);
        device.close();
        // Another account's state is not taken: the defaults, with a log line.
        putStoredSyncData(device, Json::parse("{\"accountId\":\"someoneElse\",\"pendingSyncs\":[\"r1\"],"
                                              "\"lastModifiedTimes\":{\"r1\":\"2026-12-01T00:00:00.000Z\"}}"));
        device.start();
        QVERIFY(device.engine->pendingSyncs().isEmpty());
        QVERIFY(device.engine->lastModifiedTimes().empty());
        QVERIFY(b.log.mentions(QStringLiteral("Sync data belongs to another account - starting from the defaults")));
        // The foreign state is not only ignored but overwritten on disk: the stored value now
        // names kAda and has no pending rosters.
        QCOMPARE(storedSyncData(device)["accountId"], Json(kAda.toStdString()));
        QVERIFY(!storedSyncData(device).contains("pendingSyncs"));
        device.close();
        // State without an account belongs to the next one that signs in.
        putStoredSyncData(device, Json::parse("{\"pendingSyncs\":[\"r4\"],"
                                              "\"lastModifiedTimes\":{\"r4\":\"2026-12-01T00:00:00.000Z\"}}"));
        device.start();
        QVERIFY(device.engine->isPending(QStringLiteral("r4")));
        QCOMPARE(storedSyncData(device)["accountId"], Json(kAda.toStdString()));
    }

    // ---- Backoff, token retry, queue, timers -----------------------------------

    void backoff_data() {
        // `elapsedMs` is how long before now the last pass completed, -1 meaning none recorded;
        // `count` is the consecutive pass count set before the call.
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("waitMs"); // -1: none
        QTest::addColumn<int>("countAfter");
        // Rows as numbers: one completion 1 s ago waits 1000 ms; three completions 4 s ago wait
        // 6000 ms; two completions 3 s ago wait nothing; five completions 11 s ago wait nothing
        // and reset the count to 0, as does having no completion at all.
        QTest::newRow("no completion yet") << -1 << 5 << -1 << 0;
        QTest::newRow("1 s after one completion") << 1000 << 1 << 1000 << 1;
        QTest::newRow("4 s after three completions") << 4000 << 3 << 6000 << 3;
        QTest::newRow("3 s after two completions") << 3000 << 2 << -1 << 2;
        QTest::newRow("11 s after five completions") << 11000 << 5 << -1 << 0;
    }
    void backoff() {
        QFETCH(int, elapsedMs);
        QFETCH(int, count);
        QFETCH(int, waitMs);
        QFETCH(int, countAfter);
        Bed b;
        SyncDevice device(b.bed);
        // The process fields are set directly instead of by running passes, so each row fixes the
        // exact inputs of the delay calculation.
        device.process.consecutiveSyncCount = count;
        if (elapsedMs >= 0)
            device.process.lastSyncCompletion = Clock::instance().now() - Milliseconds(elapsedMs);
        else
            device.process.lastSyncCompletion.reset();
        // The call may also change the consecutive count, which `countAfter` checks.
        const auto wait = device.engine->_getSyncBackoffDelay();
        QCOMPARE(wait ? int(wait->count()) : -1, waitMs);
        QCOMPARE(device.process.consecutiveSyncCount, countAfter);
    }

    void retryWrapperRefreshesOnAuthenticationErrors_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("retried");
        QTest::newRow("401") << "Sync metadata read failed (status 401)" << 2 << true;
        QTest::newRow("UNAUTHENTICATED") << "Request refused: UNAUTHENTICATED" << 2 << true;
        QTest::newRow("other") << "Sync metadata read failed (status 500)" << 1 << false;
    }
    void retryWrapperRefreshesOnAuthenticationErrors() {
        QFETCH(QString, error);
        QFETCH(int, calls);
        QFETCH(bool, retried);
        Bed b;
        SyncDevice device(b.bed);
        auto made = std::make_shared<int>(0);
        // The coroutine lambda takes the counter and text as parameters and is called at once, so
        // they live in the coroutine frame; captures of a temporary lambda would be destroyed
        // before the coroutine resumes. The first call throws with the row's message and any later
        // call yields 7.
        std::function<QCoro::Task<int>()> operation = [made, error]() -> QCoro::Task<int> {
            return [](std::shared_ptr<int> counter, QString text) -> QCoro::Task<int> {
                if (++*counter == 1)
                    throw AppException(text);
                co_return 7;
            }(made, error);
        };
        // An authentication error must lead to a token refresh and exactly one more call (two in
        // all); any other error is passed on after one call, with the original message kept.
        auto outcome = startTask(device.engine->_retryWithTokenRefresh<int>(operation, QStringLiteral("test read")));
        QVERIFY(device.drive([outcome] { return outcome->done; }));
        QCOMPARE(*made, calls);
        QCOMPARE(bool(outcome->value), retried);
        if (retried) {
            QCOMPARE(*outcome->value, 7);
            QVERIFY(b.log.mentions(QStringLiteral("Authentication error detected during test read, attempting token refresh...")));
        } else {
            QVERIFY(outcome->errorMessage().contains(error));
        }
    }

    void offlineQueueHoldsOneEntryPerRosterAndRequeuesWithANewTime() {
        Bed b;
        SyncDevice device(b.bed);
        // Offline, a save of a new roster lands in the queue instead of reaching the cloud; the
        // drive allows 1000 ms of virtual time for that.
        device.connectivity.online = false;
        device.saveRoster(QStringLiteral("r1"), QStringLiteral("One"));
        QVERIFY(device.drive([&] { return device.engine->offlineSyncQueue().size() == 1; }, Milliseconds(1000)));
        const auto first = device.engine->offlineSyncQueue().first();
        QVERIFY(first.isNewList);
        // Queuing the same roster again, even as not new, keeps a single entry with its first
        // time, and the stored queue below still says it is new.
        device.engine->_queueOfflineSync(QStringLiteral("r1"), false);
        QCOMPARE(device.engine->offlineSyncQueue().size(), 1);
        QCOMPARE(device.engine->offlineSyncQueue().first().timestamp, first.timestamp);
        // Two seconds later, processing the queue while offline puts the entry back with a later
        // time rather than dropping or duplicating it, and the stored queue matches.
        b.time.advance(Milliseconds(2000));
        device.run(device.engine->_processOfflineQueue());
        QCOMPARE(device.engine->offlineSyncQueue().size(), 1);
        QVERIFY(device.engine->offlineSyncQueue().first().timestamp > first.timestamp);
        const Json queue = storedSyncData(device)["offlineSyncQueue"];
        QCOMPARE(int(queue.size()), 1);
        QCOMPARE(queue[0]["listId"], Json("r1"));
        QCOMPARE(queue[0]["isNewList"], Json(true));
        QVERIFY(!b.bed.database.hasDocument(QStringLiteral("synced_lists/r1")));
        // Online again: the queue goes out and empties.
        device.connectivity.online = true;
        device.run(device.engine->_processOfflineQueue());
        QVERIFY(device.engine->offlineSyncQueue().isEmpty());
        QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/r1")));
    }

    void startUpPassAndPeriod_data() {
        // Only `automaticSyncEnabled` is stored, so the same start-up and periodic checks run with
        // automatic passes on and off.
        QTest::addColumn<bool>("automatic");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void startUpPassAndPeriod() {
        QFETCH(bool, automatic);
        Bed b;
        SyncDevice device(b.bed);
        device.close();
        putStoredSyncData(device, Json{{"automaticSyncEnabled", automatic}});
        b.log.lines.clear();
        device.start();
        const QString start = QStringLiteral("=== COMPREHENSIVE SYNC START ===");
        // The start-up pass is due exactly 3000 ms after start: nothing at 2999 ms, one pass at
        // 3000 ms when automatic passes are on, none when they are off.
        b.time.advance(Milliseconds(2999));
        QCOMPARE(countLines(b.log, start), 0);
        b.time.advance(Milliseconds(1));
        QCOMPARE(countLines(b.log, start), automatic ? 1 : 0);
        QVERIFY(device.settle());
        b.log.lines.clear();
        // The advance is 8 s short of kPeriod; with the 3 s already passed it stops about 5 s
        // before one period after start, so no pass yet, and the drive then allows 10 s in which
        // the periodic pass must start only if automatic.
        b.time.advance(ListSyncEngine::kPeriod - Milliseconds(3000) - Milliseconds(5000));
        QCOMPARE(countLines(b.log, start), 0);
        QVERIFY(device.drive([&] { return countLines(b.log, start) > 0; }, Milliseconds(10'000)) == automatic);
        QCOMPARE(countLines(b.log, start), automatic ? 1 : 0);
        // With automatic passes off no pass ran at all, so no status was ever recorded.
        QCOMPARE(device.engine->lastSyncStatus().isEmpty(), !automatic);
    }

    // ---- Change tracking ---------------------------------------------------------

    void tenSavesWithinFiveSecondsGiveOnePass() {
        Bed b;
        SyncDevice device(b.bed);
        // Offline so the eventual pass cannot upload and r1 stays pending; r1 gets a recorded time
        // first, unlike the new roster in the next test, which goes out at once.
        device.connectivity.online = false;
        device.engine->setLastModifiedTime(QStringLiteral("r1"), Clock::instance().now());
        const QString fired = QStringLiteral("⏰ Debounced sync timer triggered for list r1");
        // Saves fall at 0, 500, …, 4500 ms, and each one restarts the 5 s debounce, so after the
        // loop (5000 ms) the timer has not fired.
        for (int i = 0; i < 10; ++i) {
            device.saveRoster(QStringLiteral("r1"), QStringLiteral("One"));
            b.time.advance(Milliseconds(500));
        }
        QCOMPARE(countLines(b.log, fired), 0);
        b.time.advance(Milliseconds(4499)); // 4999 ms after the last save
        QCOMPARE(countLines(b.log, fired), 0);
        // Exactly 5000 ms after the last save the timer fires once; a further 20 s bring no second
        // firing and leave no debounce waiting.
        b.time.advance(Milliseconds(1));
        QCOMPARE(countLines(b.log, fired), 1);
        b.time.advance(Milliseconds(20'000));
        QCOMPARE(countLines(b.log, fired), 1);
        QCOMPARE(device.engine->pendingDebounceCount(), 0);
        QVERIFY(device.engine->isPending(QStringLiteral("r1")));
    }

    void newRosterGoesAtOnceOrIsQueuedWhenOffline() {
        Bed b;
        SyncDevice device(b.bed);
        // A roster with no recorded time is uploaded without waiting for a debounce: the cloud
        // copy appears within 3 s of virtual time, it is no longer pending, and the device's first
        // folder lists it.
        device.saveRoster(QStringLiteral("r2"), QStringLiteral("Two"));
        QVERIFY(device.drive([&] { return b.bed.database.hasDocument(QStringLiteral("synced_lists/r2")); },
                             Milliseconds(3000)));
        QVERIFY(device.settle());
        QVERIFY(!device.engine->isPending(QStringLiteral("r2")));
        QCOMPARE(cloudText(b.bed, QStringLiteral("r2"), "name"), QStringLiteral("Two"));
        QVERIFY(device.host->m_folders.first()->armyListIds.contains(QStringLiteral("r2")));

        // Offline, the same path queues the roster as new and keeps it pending instead.
        device.connectivity.online = false;
        device.saveRoster(QStringLiteral("r3"), QStringLiteral("Three"));
        QVERIFY(device.drive([&] { return !device.engine->offlineSyncQueue().isEmpty(); }, Milliseconds(3000)));
        QCOMPARE(device.engine->offlineSyncQueue().first().listId, QStringLiteral("r3"));
        QVERIFY(device.engine->offlineSyncQueue().first().isNewList);
        QVERIFY(device.engine->isPending(QStringLiteral("r3")));
    }

    void nameAndGameSystemExtraction_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("gameSystem");
        // Both values come from attributes of the root element; other attributes such as
        // gameSystemName are ignored.
        QTest::newRow("root attributes")
            << "<roster id=\"r1\" name=\"Ada's Host\" gameSystemId=\"wh40k-10e\" gameSystemName=\"x\">"
            << "Ada's Host" << "wh40k-10e";
        // The entity is returned as written, not decoded.
        QTest::newRow("ampersand as written") << "<roster name=\"Salt &amp; Iron\" gameSystemId=\"g\">"
                                              << "Salt &amp; Iron" << "g";
        // A missing game system gives an empty string, while a missing or empty name gives
        // "Unknown List".
        QTest::newRow("no game system") << "<roster name=\"Plain\">" << "Plain" << "";
        QTest::newRow("no name") << "<roster gameSystemId=\"g\">" << "Unknown List" << "g";
        QTest::newRow("empty name is no name") << "<roster name=\"\" gameSystemId=\"g\">" << "Unknown List" << "g";
        // `catalogueName="Cat"` contains `Name=` with a capital N, and the expected "Real" shows
        // it is not taken for `name=`.
        QTest::newRow("first match, no word boundary") << "<roster catalogueName=\"Cat\" name=\"Real\">" << "Real" << "";
    }
    void nameAndGameSystemExtraction() {
        QFETCH(QString, xml);
        QFETCH(QString, name);
        QFETCH(QString, gameSystem);
        QCOMPARE(ListSyncEngine::_extractListNameFromXml(xml), name);
        QCOMPARE(ListSyncEngine::_extractGameSystemFromXml(xml), gameSystem);
    }

    // ---- The single-roster pass --------------------------------------------------

    void decisionRows_data() {
        // Each row fixes the cloud copy, the local and synced times, the file, the pending and
        // editing marks and the cloud text, then states the pass result, what the file and the
        // cloud hold afterwards, and how many conflict copies appear.
        QTest::addColumn<bool>("cloud");      // a cloud copy exists
        QTest::addColumn<int>("remoteOffset"); // cloud time minus local time, seconds
        QTest::addColumn<bool>("hasLocalTime");
        QTest::addColumn<int>("baseOffset");  // synced version minus local time; 999: none
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("remoteData"); // "remote", "same", "blank", "garbled", "truncated"
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("fileAfter");  // "local", "remote", "none"
        QTest::addColumn<QString>("cloudAfter"); // "local", "remote", "none"
        QTest::addColumn<int>("copies");
        // The 999 sentinel must match the literal test in decisionRows that skips
        // `syncedVersions`.
        const int noBase = 999;
        const QString r = QStringLiteral("remote");
        // An open roster holds off a cloud copy 3 s newer (no change, file kept) but not one 6 s
        // newer, which is downloaded over the open roster.
        QTest::newRow("E: open, cloud 3 s newer")
            << true << 3 << true << 0 << true << false << true << r << int(SyncResult::noChange) << "local" << "remote" << 0;
        QTest::newRow("E passed: open, cloud 6 s newer")
            << true << 6 << true << 0 << true << false << true << r << int(SyncResult::remoteDownloaded) << "remote" << "remote" << 0;
        // Pending with the cloud older or equal uploads the local file; not pending with the cloud
        // older changes nothing on either side.
        QTest::newRow("U: pending, cloud older")
            << true << -10 << true << -10 << true << true << false << r << int(SyncResult::localUploaded) << "local" << "local" << 0;
        QTest::newRow("U: pending, equal times")
            << true << 0 << true << 0 << true << true << false << r << int(SyncResult::localUploaded) << "local" << "local" << 0;
        QTest::newRow("N: not pending, cloud older")
            << true << -10 << true << 0 << true << false << false << r << int(SyncResult::noChange) << "local" << "remote" << 0;
        // A newer cloud copy is downloaded, also when there is no local time and no file.
        QTest::newRow("D: cloud newer")
            << true << 10 << true << 0 << true << false << false << r << int(SyncResult::remoteDownloaded) << "remote" << "remote" << 0;
        QTest::newRow("D: no local time, no file")
            << true << 10 << false << noBase << false << false << false << r << int(SyncResult::remoteDownloaded) << "remote" << "remote" << 0;
        // With no cloud copy, a pending file is created remotely; a file that is not pending, or a
        // pending roster without a file, leaves everything as it is.
        QTest::newRow("C: pending file, no cloud copy")
            << false << 0 << true << noBase << true << true << false << r << int(SyncResult::createdRemote) << "local" << "local" << 0;
        QTest::newRow("Z: file not pending") << false << 0 << true << noBase << true << false << false << r
                                             << int(SyncResult::noChange) << "local" << "none" << 0;
        QTest::newRow("Z: pending without file") << false << 0 << true << noBase << false << true << false << r
                                                 << int(SyncResult::noChange) << "none" << "none" << 0;
        // The synced version 20 s before the local time plus a pending change means both sides
        // changed: the cloud version wins the file and the local text is kept as one conflict
        // copy, whichever side is newer.
        QTest::newRow("conflict: both changed")
            << true << 10 << true << -20 << true << true << false << r << int(SyncResult::remoteDownloaded) << "remote" << "remote" << 1;
        QTest::newRow("conflict: cloud older, both changed")
            << true << -10 << true << -20 << true << true << false << r << int(SyncResult::remoteDownloaded) << "remote" << "remote" << 1;
        // Equal texts on both sides settle without a download or a copy.
        QTest::newRow("both changed to equal texts")
            << true << 10 << true << -20 << true << true << false << "same" << int(SyncResult::noChange) << "local" << "local" << 0;
        // Blank, garbled or truncated cloud text is never written to the file; the pass reports no
        // change and the cloud keeps that text.
        QTest::newRow("blank cloud text") << true << 10 << true << 0 << true << false << false << "blank"
                                          << int(SyncResult::noChange) << "local" << "blank" << 0;
        QTest::newRow("garbled cloud text") << true << 10 << true << 0 << true << false << false << "garbled"
                                            << int(SyncResult::noChange) << "local" << "garbled" << 0;
        QTest::newRow("truncated cloud text") << true << 10 << true << 0 << true << false << false << "truncated"
                                              << int(SyncResult::noChange) << "local" << "truncated" << 0;
    }
    void decisionRows() {
        QFETCH(bool, cloud);
        QFETCH(int, remoteOffset);
        QFETCH(bool, hasLocalTime);
        QFETCH(int, baseOffset);
        QFETCH(bool, file);
        QFETCH(bool, pending);
        QFETCH(bool, editing);
        QFETCH(QString, remoteData);
        QFETCH(int, result);
        QFETCH(QString, fileAfter);
        QFETCH(QString, cloudAfter);
        QFETCH(int, copies);
        Bed b;
        SyncDevice device(b.bed);
        // Closed so the stored state below is read at the next start, after the file and the cloud
        // copy exist.
        device.close();
        const QString id = QStringLiteral("r1");
        const QString localXml = QString::fromUtf8(SyncDevice::rosterXml(id, QStringLiteral("Local")));
        const QString remoteXml = QString::fromUtf8(SyncDevice::rosterXml(id, QStringLiteral("Remote")));
        const QHash<QString, QString> cloudTexts = {
            {QStringLiteral("remote"), remoteXml},
            {QStringLiteral("same"), localXml},
            {QStringLiteral("blank"), QStringLiteral("   \n")},
            {QStringLiteral("garbled"), QStringLiteral("<roster <<< not xml")},
            {QStringLiteral("truncated"), remoteXml.left(remoteXml.size() / 2)},
        };
        // Ten minutes back keeps every offset in the past; the extra 250 µs gives all the times a
        // sub-millisecond part, so equal times must survive the round trip to the microsecond.
        const TimePoint local = Clock::instance().now() - std::chrono::minutes(10) + Microseconds(250);
        if (file)
            FileWriter::instance().writeWhole(device.rosterPath(id), localXml.toUtf8());
        Json data = Json::object();
        data["lastModifiedTimes"] = Json::object();
        if (hasLocalTime)
            data["lastModifiedTimes"][id.toStdString()] = isoUtc(local).toStdString();
        data["pendingSyncs"] = pending ? Json::array({id.toStdString()}) : Json::array();
        // The synced version is the local time shifted by `baseOffset` seconds, for example -20
        // for the conflict rows.
        if (baseOffset != 999)
            data["syncedVersions"] = Json{{id.toStdString(), isoUtc(local + std::chrono::seconds(baseOffset)).toStdString()}};
        data["automaticSyncEnabled"] = true;
        putStoredSyncData(device, data);
        if (cloud)
            putCloudRoster(b.bed, id, cloudTexts.value(remoteData), isoUtc(local + std::chrono::seconds(remoteOffset)));
        device.start();
        // The editing mark is set after start and before the pass, on the running engine.
        if (editing)
            device.engine->markListBeingEdited(id);
        const SyncResult got = device.run(device.engine->syncSingleListOnly(id));
        QVERIFY(device.settle());
        QCOMPARE(int(got), result);

        // Files or cloud texts matching neither version are named "other", which no row expects.
        const QHash<QString, QString> named = {{localXml, QStringLiteral("local")}, {remoteXml, QStringLiteral("remote")}};
        QCOMPARE(device.hasRoster(id) ? named.value(device.rosterText(id), QStringLiteral("other")) : QStringLiteral("none"),
                 fileAfter);
        const QString inCloud = cloudText(b.bed, id, "rosterData");
        QString cloudState = QStringLiteral("none");
        if (cloudRoster(b.bed, id).is_object())
            cloudState = named.value(inCloud, cloudTexts.key(inCloud, QStringLiteral("other")));
        QCOMPARE(cloudState, cloudAfter);
        // Conflict copies: the local text under a new id and name.
        int madeCopies = 0;
        // Any roster file besides `id` counts as a conflict copy and must carry the local name
        // with the copy suffix.
        for (const QString& other : rosterIds(device)) {
            if (other == id)
                continue;
            ++madeCopies;
            QCOMPARE(rosterName(device, other), QStringLiteral("Local (conflict copy)"));
        }
        QCOMPARE(madeCopies, copies);
        // One conflict gives exactly one snackbar, with this title and a message naming the
        // roster.
        if (copies) {
            QCOMPARE(b.notifier.snackbars.size(), 1);
            QCOMPARE(b.notifier.snackbars.first().title, QStringLiteral("Sync Conflict"));
            QCOMPARE(b.notifier.snackbars.first().message,
                     QStringLiteral("Local was changed on two devices; both versions were kept."));
        }
        // Each result that moved a version across clears the pending mark.
        if (got == SyncResult::localUploaded || got == SyncResult::createdRemote || got == SyncResult::remoteDownloaded)
            QVERIFY(!device.engine->isPending(id));
    }

    void settlementsAfterA409_data() {
        // "none" means no cloud document at all; the others put one with that text, hidden from
        // the first reads.
        QTest::addColumn<QString>("cloud"); // "none", "same", "other", "garbled"
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("stillPending");
        QTest::addColumn<QString>("fileAfter");
        QTest::addColumn<int>("copies");
        // With nothing to read after the 409 the pass fails and the change stays pending; an
        // unreadable cloud text also keeps it pending though the result is no change; different
        // texts download and keep the local one as a copy.
        QTest::newRow("no copy to read") << "none" << int(SyncResult::failed) << true << "local" << 0;
        QTest::newRow("equal texts") << "same" << int(SyncResult::noChange) << false << "local" << 0;
        QTest::newRow("different texts") << "other" << int(SyncResult::remoteDownloaded) << false << "remote" << 1;
        QTest::newRow("unreadable cloud text") << "garbled" << int(SyncResult::noChange) << true << "local" << 0;
    }
    void settlementsAfterA409() {
        QFETCH(QString, cloud);
        QFETCH(int, result);
        QFETCH(bool, stillPending);
        QFETCH(QString, fileAfter);
        QFETCH(int, copies);
        Bed b;
        SyncDevice device(b.bed);
        const QString id = QStringLiteral("r1");
        const QByteArray localXml = SyncDevice::rosterXml(id, QStringLiteral("Local"));
        const QByteArray remoteXml = SyncDevice::rosterXml(id, QStringLiteral("Remote"));
        FileWriter::instance().writeWhole(device.rosterPath(id), localXml);
        // Offline, markListModified records the change and pending mark without starting a pass;
        // onClose then runs before going online again.
        device.connectivity.online = false; // record the change without a pass
        device.run(device.engine->markListModified(id, Clock::instance().now(), false));
        device.engine->onClose();
        device.connectivity.online = true;
        // The cloud copy is dated 30 s after now, so once it can be read it is the newer side.
        const QString later = isoUtc(Clock::instance().now() + std::chrono::seconds(30));
        if (cloud == QLatin1String("none")) {
            // One POST to the collection is refused with 409 and no document exists, so the
            // follow-up read finds nothing.
            b.bed.database.fail(QStringLiteral("synced_lists"), FakeCloudServer::status(409, FakeCloudServer::errorBody(409, "Document already exists", "ALREADY_EXISTS")), 1, "POST");
        } else {
            const QString text = cloud == QLatin1String("same")    ? QString::fromUtf8(localXml)
                                 : cloud == QLatin1String("other") ? QString::fromUtf8(remoteXml)
                                                                   : QStringLiteral("<roster garbled");
            putCloudRoster(b.bed, id, text, later);
            // The first read and the re-check miss it, so the create meets a 409.
            b.bed.database.fail(QStringLiteral("synced_lists/") + id, FakeCloudServer::status(404, FakeCloudServer::errorBody(404, "not found", "NOT_FOUND")), 2, "GET");
        }
        const SyncResult got = device.run(device.engine->syncSingleListOnly(id));
        QCOMPARE(int(got), result);
        QVERIFY(b.log.mentions(QStringLiteral("409 conflict for r1 - list already exists remotely")));
        QCOMPARE(device.engine->isPending(id), stillPending);
        // The file must hold the local text exactly or, after a download, the remote text exactly.
        QCOMPARE(device.rosterText(id).toUtf8() == (fileAfter == QLatin1String("local") ? localXml : remoteXml), true);
        // Every roster beyond the original is a conflict copy.
        QCOMPARE(rosterIds(device).size() - 1, copies);
    }

    void microsecondTimesRoundTrip() {
        Bed b;
        SyncDevice device(b.bed);
        const QString id = QStringLiteral("r1");
        FileWriter::instance().writeWhole(device.rosterPath(id), SyncDevice::rosterXml(id, QStringLiteral("Micro")));
        // The time carries 123,457 µs, so a value cut to milliseconds would not compare equal.
        const TimePoint time = Clock::instance().now() + Microseconds(123'457);
        device.run(device.engine->markListModified(id, time, true));
        QVERIFY(device.settle());
        QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/r1")));
        QCOMPARE(cloudText(b.bed, id, "lastModified"), isoUtc(time));
        // The cloud time is written with six fractional digits, the same length as the sample
        // string.
        QVERIFY(isoUtc(time).contains(QLatin1String(".")) && isoUtc(time).size() == QStringLiteral("2026-01-01T00:00:00.000000Z").size());
        const int patches = requestsCount(b.bed, "PATCH", QStringLiteral("synced_lists"));
        // A second pass over the same times sees no difference, sends no PATCH, and the stored
        // local time still equals the microsecond value.
        const SyncResult second = device.run(device.engine->syncSingleListOnly(id));
        QCOMPARE(int(second), int(SyncResult::noChange));
        QCOMPARE(requestsCount(b.bed, "PATCH", QStringLiteral("synced_lists")), patches);
        QCOMPARE(*device.engine->lastModifiedTime(id), time);
        // The upload wrote only this roster's time into the metadata.
        bool perKey = false;
        // Any read of the metadata fails the test; for PATCHes the assignment keeps only the last
        // one's answer, which must name the single field path for r1 rather than the whole time
        // map.
        for (const auto& request : b.bed.database.requestsTo(QStringLiteral("sync_metadata"))) {
            if (request.method == "GET")
                QFAIL("the pass read the sync metadata");
            if (request.method == "PATCH")
                perKey = request.query.toString(QUrl::FullyDecoded).contains(QStringLiteral("lastModifiedTimes.`r1`"));
        }
        QVERIFY(perKey);
    }

    void badIdsAreRefusedBeforeAnyPath_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("dots") << "..";
        QTest::newRow("backslash") << "a\\b";
        // The explicit length of 3 keeps the NUL inside the string; without it the text would end
        // at the NUL.
        QTest::newRow("nul") << QString::fromUtf16(u"a\u0000b", 3);
    }
    void badIdsAreRefusedBeforeAnyPath() {
        QFETCH(QString, id);
        Bed b;
        SyncDevice device(b.bed);
        // The request count taken here must be unchanged at the end: a refused id never reaches
        // the fake cloud, records no time and is never pending.
        const int before = int(b.bed.database.requests.size());
        QCOMPARE(int(device.run(device.engine->syncSingleListOnly(id))), int(SyncResult::failed));
        device.run(device.engine->markListModified(id, std::nullopt, true));
        QVERIFY(!device.engine->lastModifiedTime(id));
        QVERIFY(device.engine->pendingSyncs().isEmpty());
        QVERIFY(device.settle());
        QCOMPARE(int(b.bed.database.requests.size()), before);
    }

    void unreadableCloudTimeOrVanishedFileFails() {
        Bed b;
        SyncDevice device(b.bed);
        const QString id = QStringLiteral("r1");
        FileWriter::instance().writeWhole(device.rosterPath(id), SyncDevice::rosterXml(id, QStringLiteral("L")));
        // A cloud time that cannot be parsed fails the pass and leaves the local file unchanged.
        putCloudRoster(b.bed, id, QString::fromUtf8(SyncDevice::rosterXml(id, QStringLiteral("R"))), QStringLiteral("yesterday"));
        const QByteArray before = device.rosterText(id).toUtf8();
        QCOMPARE(int(device.run(device.engine->syncSingleListOnly(id))), int(SyncResult::failed));
        QCOMPARE(device.rosterText(id).toUtf8(), before);

        // A pending roster whose file goes while the pass runs.
        const QString gone = QStringLiteral("r2");
        FileWriter::instance().writeWhole(device.rosterPath(gone), SyncDevice::rosterXml(gone, QStringLiteral("G")));
        // Offline, the change is recorded as pending without a pass; the pass below then runs
        // online.
        device.connectivity.online = false;
        device.run(device.engine->markListModified(gone, Clock::instance().now(), false));
        device.connectivity.online = true;
        const QString path = device.rosterPath(gone);
        // The observer replaces normal logging, so it also copies each message into the bed's log;
        // the file is removed just as the pass logs its create step.
        LoggingService::setObserver([path, &b](LoggingService::Level, const QString& message, const QString&) {
            if (message == QLatin1String("Creating new remote list"))
                QFile::remove(path);
            b.log.lines << message;
        });
        const SyncResult result = device.run(device.engine->syncSingleListOnly(gone));
        // Cleared right away, since the observer holds references to this test's locals.
        LoggingService::setObserver(nullptr);
        // The vanished file fails the pass and keeps the roster pending for a later try.
        QCOMPARE(int(result), int(SyncResult::failed));
        QVERIFY(device.engine->isPending(gone));
    }

    // ---- The controller ------------------------------------------------------------

    void savingARosterThroughTheControllerUploadsIt() {
        SignedInController signedIn;
        AppController& controller = signedIn.controller;
        CloudTestBed& bed = signedIn.bed;
        const auto step = [&signedIn] { signedIn.step(); };
        // The controller has its sync service once listSyncService returns non-null; each step
        // runs events and 50 ms of virtual time.
        QVERIFY(spinUntil([&] { step(); return controller.listSyncService() != nullptr; }, 20000));
        auto roster = std::make_shared<ArmyList>(QStringLiteral("ctrl1"), QStringLiteral("Through the controller"),
                                                 QStringLiteral("wh40k-10e"));
        // The save goes through the controller, and the cloud document must appear before the
        // save's result is checked as true.
        auto saved = startTask(controller.saveArmyList(roster));
        QVERIFY(spinUntil([&] { step(); return bed.database.hasDocument(QStringLiteral("synced_lists/ctrl1")); }, 20000));
        QVERIFY(saved->done && *saved->value);
        QCOMPARE(cloudText(bed, QStringLiteral("ctrl1"), "name"), QStringLiteral("Through the controller"));
    }

    // Deleting the last folder confirms an empty folder structure (in the
    // stored state and in the cloud, for 72 h) only once the deletion is
    // stored: a deletion the folder file cannot take, put back, leaves no
    // confirmation behind that would let a later pass empty the cloud's
    // folders.
    void aLastFolderDeletionThatIsNotStoredConfirmsNothing() {
        SignedInController signedIn;
        AppController& controller = signedIn.controller;
        CloudTestBed& bed = signedIn.bed;
        const auto step = [&signedIn] { signedIn.step(); };
        QVERIFY(spinUntil([&] { step(); return controller.listSyncService() != nullptr; }, 20000));
        auto added = startTask(controller.addFolder(QStringLiteral("Only")));
        QVERIFY(spinUntil([&] { step(); return added->done; }, 20000));
        QVERIFY2(!added->error, qPrintable(added->errorMessage()));
        QString id;
        // The new folder is found by its name, since the controller assigns the id.
        for (const auto& folder : controller.folders()) {
            if (folder->name == QLatin1String("Only"))
                id = folder->id;
        }
        QVERIFY(!id.isEmpty());
        const QString confirming = QStringLiteral("User is deleting their last folder");
        // The confirmation counts anywhere: as the snake-case key in the stored text or as the
        // camel-case field of the user's cloud metadata.
        const auto confirmedAnywhere = [&] {
            const bool local = signedIn.services.backend->values.value(QStringLiteral("sync_data"))
                                   .contains(QLatin1String("user_confirmed_empty_folders"));
            const QString document = QStringLiteral("sync_metadata/") + kAda;
            const bool cloud = bed.database.hasDocument(document) &&
                               FirestoreValues::decodeFields(bed.database.fields(document))
                                   .contains("userConfirmedEmptyFolders");
            return local || cloud;
        };
        {
            // The block limits the faulty writer to the first deletion; writes to paths containing
            // "folders.json" fail, so that deletion reports an error.
            FaultyFileWriter writer;
            writer.failPathsContaining = QStringLiteral("folders.json");
            auto deleted = startTask(controller.deleteFolder(id));
            QVERIFY(spinUntil([&] { step(); return deleted->done; }, 20000));
            QVERIFY(deleted->error);
        }
        // Forty steps give any follow-up work two seconds of virtual time to write a confirmation,
        // if one were made.
        for (int i = 0; i < 40; ++i)
            step();
        QVERIFY(!signedIn.log.mentions(confirming));
        QVERIFY(!confirmedAnywhere());
        // The failed deletion was put back: the folder is again the last one.
        QCOMPARE(controller.folders().last()->id, id);

        // Once the writer is normal, the same deletion succeeds and only now is the last-folder
        // confirmation logged.
        auto again = startTask(controller.deleteFolder(id));
        QVERIFY(spinUntil([&] { step(); return again->done; }, 20000));
        QVERIFY2(!again->error, qPrintable(again->errorMessage()));
        QVERIFY(signedIn.log.mentions(confirming));
    }

    // ---- Two devices -------------------------------------------------------------

    void lockIsNeverSharedWhileAnEditArrives() {
        Bed b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        // Both start-up passes finish first so they cannot take the lock during the scenario; A
        // uploads the roster and B downloads it.
        QVERIFY(startUpPassesDone(b, {&a, &d}));
        const QString id = QStringLiteral("r1");
        a.saveRoster(id, QStringLiteral("First"));
        QVERIFY(a.settle());
        QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/r1")));
        QVERIFY(d.run(d.engine->syncSingleListOnly(id)) == SyncResult::remoteDownloaded);
        b.time.advance(Milliseconds(20'000));
        // B edits; A's passes are slowed past 10 s by a slow store.
        d.saveRoster(id, QStringLiteral("From B"));
        QVERIFY(d.settle());
        // Each store operation on A now takes 6 s, enough to keep one pass past the 10 s lock
        // warning.
        a.backend->delay = Milliseconds(6'000);
        QStringList holds;
        // Only lock messages are recorded as take and release, in the order they happen; every
        // message still reaches the bed's log.
        LoggingService::setObserver([&holds, &b](LoggingService::Level, const QString& message, const QString&) {
            if (message.startsWith(QStringLiteral("🔒 Acquiring sync lock")))
                holds << QStringLiteral("take");
            if (message.startsWith(QStringLiteral("🔓 Released sync lock")))
                holds << QStringLiteral("release");
            b.log.lines << message;
        });
        // Two passes over the same roster start together on A, so the second must wait for the
        // lock the first holds.
        auto first = startTask(a.engine->syncSingleListOnly(id));
        auto second = startTask(a.engine->syncSingleListOnly(id));
        QVERIFY(a.drive([&] { return first->done && second->done; }, Milliseconds(300'000)));
        QVERIFY(a.settle(Milliseconds(300'000)));
        LoggingService::setObserver(nullptr);
        QVERIFY(b.log.mentions(QStringLiteral("⏰ Sync lock held for more than 10s")));
        // At least two take and release pairs, strictly alternating from a take, show that no take
        // ever happened while the lock was held.
        QVERIFY(holds.size() >= 4);
        for (int i = 0; i < holds.size(); ++i)
            QCOMPARE(holds[i], i % 2 == 0 ? QStringLiteral("take") : QStringLiteral("release"));
        // After both passes A holds B's edit.
        QCOMPARE(rosterName(a, id), QStringLiteral("From B"));
    }

    void offlineEditsOnTwoDevicesKeepBothVersions() {
        Bed b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        const QString id = QStringLiteral("r1");
        // No start-up passes are awaited here; the shared roster reaches B through B's own
        // single-roster pass.
        a.saveRoster(id, QStringLiteral("Shared"));
        QVERIFY(a.settle());
        QVERIFY(d.run(d.engine->syncSingleListOnly(id)) == SyncResult::remoteDownloaded);
        QVERIFY(d.settle());
        // Both devices edit offline, 10 s apart, each from the same synced version.
        a.connectivity.online = false;
        d.connectivity.online = false;
        b.time.advance(Milliseconds(10'000));
        a.saveRoster(id, QStringLiteral("Edited on A"));
        b.time.advance(Milliseconds(10'000));
        d.saveRoster(id, QStringLiteral("Edited on B"));
        QVERIFY(a.settle());
        QVERIFY(d.settle());
        a.connectivity.online = true;
        d.connectivity.online = true;
        // A's pass runs first, then B's meets A's change on top of its own; the conflict copy made
        // there is uploaded as a roster of its own.
        a.run(a.engine->syncSingleListOnly(id));
        QVERIFY(a.settle());
        d.run(d.engine->syncSingleListOnly(id));
        QVERIFY(d.settle());
        // A fetches B's copy, which it has not got yet.
        for (const QString& copy : rosterIds(d))
            if (copy != id && !a.hasRoster(copy))
                a.run(a.engine->syncSingleListOnly(copy));
        QVERIFY(a.settle());
        // Each device must end with exactly two rosters, one per edit, and exactly one of them
        // carrying the copy suffix, whichever side got it.
        for (SyncDevice* device : {&a, &d}) {
            QStringList names;
            for (const QString& roster : rosterIds(*device))
                names << rosterName(*device, roster);
            names.sort();
            QCOMPARE(names.size(), 2);
            QVERIFY2(names.contains(QStringLiteral("Edited on A")) || names.contains(QStringLiteral("Edited on A (conflict copy)")),
                     qPrintable(names.join(", ")));
            QVERIFY2(names.contains(QStringLiteral("Edited on B")) || names.contains(QStringLiteral("Edited on B (conflict copy)")),
                     qPrintable(names.join(", ")));
            QVERIFY(names.filter(QStringLiteral("(conflict copy)")).size() == 1);
        }
    }

    void anOpenRosterIsLeftAloneUntilItCloses() {
        Bed b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        const QString id = QStringLiteral("r1");
        QVERIFY(sharedAfterStartUp(b, a, d, id));
        // The roster is open on A before B's change arrives 30 s later.
        a.engine->markListBeingEdited(id);
        b.time.advance(Milliseconds(30'000));
        d.saveRoster(id, QStringLiteral("Changed on B"));
        QVERIFY(d.settle());
        const QByteArray before = a.rosterText(id).toUtf8();
        // The spy counts how often A announces a newer version it is holding back.
        QSignalSpy waiting(a.engine.get(), &ListSyncService::remoteVersionAvailable);
        // A's own passes (a debounce here) never write the open roster.
        a.engine->debouncedSyncSingleList(id);
        QVERIFY(a.settle());
        QCOMPARE(a.rosterText(id).toUtf8(), before);
        QCOMPARE(waiting.count(), 1);
        // Open on two screens (the editor and game day): closing one keeps it held.
        a.engine->markListBeingEdited(id);
        a.engine->unmarkListBeingEdited(id);
        QVERIFY(a.settle());
        QCOMPARE(a.rosterText(id).toUtf8(), before);
        // The last unmark releases the hold, and settling lets B's version be written.
        a.engine->unmarkListBeingEdited(id);
        QVERIFY(a.settle());
        QCOMPARE(rosterName(a, id), QStringLiteral("Changed on B"));
    }

    // A roster deleted on device A while B edits it: B's single-roster pass
    // learns of the deletion and drops the roster from B's folders, but
    // saves them without a new folder time, so that B's older structure is
    // not pushed over the folders A changed meanwhile.
    void aDeletionLearnedInASingleRosterPassKeepsTheFolderTime() {
        Bed b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        const QString id = QStringLiteral("r1");
        QVERIFY(sharedAfterStartUp(b, a, d, id));
        // B's own folder lists the roster, and the engine is given the same folders.
        d.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Mine"), QStringList{id}));
        d.engine->setFolders(d.host->m_folders);
        // A removes the file and records the deletion, which reaches the cloud when A settles.
        QFile::remove(a.rosterPath(id));
        a.run(a.engine->markListDeleted(id));
        QVERIFY(a.settle());
        b.time.advance(Milliseconds(15'000));
        // B's folder-time records are cleared and its folder time saved, so only what B's next
        // pass does is checked.
        d.host->folderTimeUpdates.clear();
        const std::optional<TimePoint> folderTime = d.engine->lastFolderUpdate();
        // B's save starts the pass that learns of the deletion: the file and the folder entry go.
        d.saveRoster(id, QStringLiteral("Edited on B"));
        QVERIFY(d.settle());
        QVERIFY(!d.hasRoster(id));
        QVERIFY(!d.host->m_folders.last()->armyListIds.contains(id));
        // The folders were saved at least once, but none of the recorded saves carries true, and
        // the engine's folder time stays the saved one.
        QVERIFY(!d.host->folderTimeUpdates.isEmpty());
        QVERIFY(!d.host->folderTimeUpdates.contains(true));
        QCOMPARE(d.engine->lastFolderUpdate(), folderTime);
    }

    void uploadsNeverTouchTheFoldersWhileTheMetadataReadFails() {
        Bed b;
        SyncDevice a(b.bed);
        // B's custom folders in the cloud.
        OrderedJson folder = OrderedJson::object();
        folder["id"] = "f1";
        folder["name"] = "B's folder";
        folder["armyListIds"] = OrderedJson::array({"x1"});
        OrderedJson metadata = OrderedJson::object();
        metadata["folders"] = OrderedJson::array({folder});
        metadata["lastFolderUpdate"] = "2026-12-14T00:00:00.000Z";
        OrderedJson plain = metadata;
        plain["userId"] = kAda.toStdString();
        b.bed.database.putDocument(QStringLiteral("sync_metadata/") + kAda, FirestoreValues::encodeFields(plain));
        // Reads of the metadata are made to fail with 503, so A cannot learn of B's folders before
        // uploading.
        b.bed.database.fail(QStringLiteral("sync_metadata"), FakeCloudServer::status(503), -1, "GET");
        // A's new roster is still uploaded despite the failing reads.
        a.saveRoster(QStringLiteral("r1"), QStringLiteral("One"));
        QVERIFY(a.settle());
        QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/r1")));
        // The stored metadata keeps B's single folder unchanged, and A's upload added only its
        // roster's time.
        const OrderedJson stored = FirestoreValues::decodeFields(b.bed.database.fields(QStringLiteral("sync_metadata/") + kAda));
        QCOMPARE(int(stored["folders"].size()), 1);
        QCOMPARE(stored["folders"][0]["name"], OrderedJson("B's folder"));
        QVERIFY(stored["lastModifiedTimes"].contains("r1"));
    }
};

// Runs the tests with a QCoreApplication, since none of them opens a window.
QTEST_GUILESS_MAIN(TestListSyncEngine)
#include "tst_list_sync_engine.moc"
