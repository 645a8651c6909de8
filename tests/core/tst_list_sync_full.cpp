// The full roster pass, the folder pass, the deleted-roster markers and the
// manual run against the fakes through the real cloud client, in virtual
// time, on one and on two simulated devices.
#include "cloud_test_bed.h"
#include "recording_platform.h"
#include "roster_library_support.h"
#include "sync_device.h"
#include "test_support.h"

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/file_writer.h"
#include "services/firestore_values.h"
#include "utils/date_time_utils.h"
#include "utils/roster_files.h"
#include "utils/time_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cstdio>

using Json = ListSyncEngine::Json;
using Outcome = ListSyncEngine::PassOutcome;

namespace {

// The user id that every helper below stamps into a cloud document's userId field; it is also the
// id of the one sync_metadata document these tests read and write.
const QString kAda = QStringLiteral("uidAda0123456789abcdefghij");

// A cloud client without a token to give.
class NoTokenClient final : public FirebaseRestService {
public:
    using FirebaseRestService::FirebaseRestService;
    // Answers every token refresh with nothing, at once. The "no token" row of manualRunOutcomes
    // swaps this client in so that a manual run meets a signed-in client that cannot give a token.
    QCoro::Task<std::optional<QString>> refreshIdToken() override { co_return std::nullopt; }
};

// Counts the log lines that contain part anywhere, so a line that holds part twice still counts
// once. Tests take a count before a step and compare it after, as with the pass-start marker in
// the debounce test.
int countLines(const RecordingLog& log, const QString& part) {
    int n = 0;
    for (const QString& line : log.lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

// Replaces the scripted secure store's "sync_data" entry with the compact JSON text of data. Most
// tests call it between device.close() and device.start(), so the engine started next reads this
// state.
void putStoredSyncData(SyncDevice& device, const Json& data) {
    device.backend->values.insert(QStringLiteral("sync_data"), QString::fromStdString(data.dump()));
}

// Reads "sync_data" back and parses it. A missing or empty entry gives a null Json, so contains()
// checks on it find nothing. Text that is not JSON makes Json::parse throw.
Json storedSyncData(const SyncDevice& device) {
    const QString text = device.backend->values.value(QStringLiteral("sync_data"));
    return text.isEmpty() ? Json() : Json::parse(text.toStdString());
}

// Writes a synced_lists/<id> document whose fields are encoded by FirestoreValues::encodeFields.
// The name field is always "Cloud", so tests that compare a device's roster name (such as "From
// the cloud") see the name inside rosterData, not this field.
void putCloudRoster(CloudTestBed& bed, const QString& id, const QByteArray& rosterData, const QString& lastModified) {
    OrderedJson plain = OrderedJson::object();
    plain["userId"] = kAda.toStdString();
    plain["name"] = "Cloud";
    plain["gameSystemId"] = "wh40k-10e";
    plain["rosterData"] = rosterData.toStdString();
    plain["lastModified"] = lastModified.toStdString();
    bed.database.putDocument(QStringLiteral("synced_lists/") + id, FirestoreValues::encodeFields(plain));
}

// Copies the given fields, adds userId, and writes them as the sync_metadata document for kAda.
// Tests use it to seed cloud folders, folder times, confirmation flags and deleted-roster markers.
void putMetadata(CloudTestBed& bed, const OrderedJson& fields) {
    OrderedJson plain = fields;
    plain["userId"] = kAda.toStdString();
    bed.database.putDocument(QStringLiteral("sync_metadata/") + kAda, FirestoreValues::encodeFields(plain));
}

// Returns the decoded plain fields of the metadata document, or the null Json when the fake cloud
// holds no such document. Indexing a null OrderedJson with operator[] turns it into an object, so
// later lookups yield null rather than throwing.
OrderedJson metadata(const CloudTestBed& bed) {
    const OrderedJson typed = bed.database.fields(QStringLiteral("sync_metadata/") + kAda);
    return typed.is_null() ? typed : FirestoreValues::decodeFields(typed);
}

// Gives one string field of a cloud roster, or an empty QString when the document or the key is
// absent. A field that is not a string makes get<std::string>() throw.
QString cloudText(const CloudTestBed& bed, const QString& id, const char* key) {
    const OrderedJson typed = bed.database.fields(QStringLiteral("synced_lists/") + id);
    if (typed.is_null())
        return QString();
    const OrderedJson fields = FirestoreValues::decodeFields(typed);
    return fields.contains(key) ? QString::fromStdString(fields[key].get<std::string>()) : QString();
}

int requests(const CloudTestBed& bed, const QByteArray& method, const QString& part) {
    int n = 0;
    for (const auto& request : bed.database.requestsTo(part))
        n += request.method == method ? 1 : 0;
    return n;
}

// Writes the roster file directly through FileWriter, so the engine is not told of it. To the next
// pass it is an untracked file found on disk.
void writeRoster(SyncDevice& device, const QString& id, const QString& name) {
    FileWriter::instance().writeWhole(device.rosterPath(id), SyncDevice::rosterXml(id, name));
}

// Eleven minutes go by, as between a player's passes, then the device runs a
// full pass: the cloud listing (cached for 600 s) is read afresh. Steps of
// 5 s let requests in flight finish in real time.
void passLater(SyncDevice& device) {
    // The predicate never holds, so drive runs the whole 660 s in 5 s steps (132 steps). That is
    // more than the 600 s listing cache, so the following syncAll(true) lists the cloud afresh.
    device.drive([] { return false; }, Milliseconds(660'000), Milliseconds(5000));
    device.run(device.engine->syncAll(true));
}

// A saves the rosters (id, name) and its own passes settle; B then runs a
// full pass later, which brings them. False when A's passes do not settle.
bool savedOnAThenPassOnB(SyncDevice& a, SyncDevice& d, const QList<std::pair<QString, QString>>& rosters) {
    // Each (id, name) pair is saved on device a in the list's order, through a's own save path.
    for (const auto& [id, name] : rosters)
        a.saveRoster(id, name);
    // settle reports whether a's debounced passes finished. If it returns false, d never runs, and
    // the caller's QVERIFY stops the test.
    if (!a.settle())
        return false;
    // d only runs its pass after the wait in passLater, so its listing is read afresh rather than
    // taken from the cache.
    passLater(d);
    return true;
}

// c2: filed in folder "f1" ("Mine"), no file on the device, an older cloud copy.
void fileCloudOnlyRoster(CloudTestBed& bed, SyncDevice& device) {
    // The cloud copy of c2 carries the name "Foldered", which tests compare against after the
    // download.
    putCloudRoster(bed, QStringLiteral("c2"), SyncDevice::rosterXml(QStringLiteral("c2"), QStringLiteral("Foldered")),
                   QStringLiteral("2025-03-01T10:00:00.000Z"));
    // f1 files c2 on this device even though no c2 file exists here. This is what makes c2 a
    // folder-referenced roster that is missing locally.
    device.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Mine"), QStringList{"c2"}));
}

// Returns the first folder with a matching id, or nullptr when none has it. Tests that dereference
// the result for "all" rely on the host holding a folder with that id.
std::shared_ptr<Folder> folderOf(const SyncDevice& device, const QString& id) {
    for (const auto& folder : device.host->m_folders)
        if (folder->id == id)
            return folder;
    return nullptr;
}

} // namespace

// Each private slot is one QtTest case. A slot ending in _data fills rows that QFETCH reads in the
// slot of the same name, run once per row. Every case builds its own SyncWorld, so the fake cloud,
// the virtual clock, the log and the notifier start fresh each time.
class TestListSyncFull : public QObject {
    Q_OBJECT
private slots:
    // ---- The full roster pass ----------------------------------------------------

    void cloudOnlyRosterIsDownloadedFiledAndListed() {
        // b supplies the fake cloud (b.bed), the recorded log, the virtual clock (b.time) and the
        // notifier. Each SyncDevice built on b.bed talks to that one cloud.
        SyncWorld b;
        SyncDevice device(b.bed);
        putCloudRoster(b.bed, QStringLiteral("c1"), SyncDevice::rosterXml(QStringLiteral("c1"), QStringLiteral("From the cloud")),
                       QStringLiteral("2025-03-01T10:00:00.000Z"));
        // The listing-load count is taken after construction, so the later check proves that this
        // pass itself reloaded the roster listing.
        const int loads = device.host->listLoads;
        // A false argument marks an automatic pass; the skip test further down passes true for a
        // manual one.
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        QCOMPARE(device.rosterName(QStringLiteral("c1")), QStringLiteral("From the cloud"));
        // A downloaded roster is added to the "all" folder as well as written to its file.
        QVERIFY(folderOf(device, QStringLiteral("all"))->armyListIds.contains(QStringLiteral("c1")));
        QVERIFY(device.host->listLoads > loads);
        // A pass that succeeded leaves syncCompleted() true; the failed-listing test checks the
        // opposite case.
        QVERIFY(device.engine->syncCompleted());
    }

    // A cloud roster is written to its file only when the roster listing
    // lists it, whatever its shape; what is written is then listed.
    void downloadedShapesAreListedOrNotStored_data() {
        // xml is the cloud's rosterData. refusal is empty when the roster must be stored, or else
        // a fragment that the log must mention when it is refused.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("refusal");
        // Four shapes of a valid c1 roster, all expected to be written and listed.
        for (const char* shape : {"plain", "self-closing", "comment", "cdata"})
            QTest::newRow(shape) << rosterShape(QString::fromLatin1(shape), QStringLiteral("c1"),
                                                QStringLiteral("Shaped"))
                                 << QString();
        QTest::newRow("other root") << rosterShape(QStringLiteral("other root"), QStringLiteral("c1"),
                                                   QStringLiteral("Shaped"))
                                    << QStringLiteral("No roster element found");
        QTest::newRow("blank name") << rosterShape(QStringLiteral("plain"), QStringLiteral("c1"),
                                                   QStringLiteral(" "))
                                    << QStringLiteral("The roster has no name");
        // Valid XML whose roster claims id c2 while it is stored under document c1. The refusal
        // names both ids.
        QTest::newRow("another roster's id")
            << rosterShape(QStringLiteral("plain"), QStringLiteral("c2"), QStringLiteral("Shaped"))
            << QStringLiteral("The roster's id is c2, not c1");
        // Broken XML. The parser's message is expected to contain "at offset".
        QTest::newRow("malformed") << rosterShape(QStringLiteral("malformed"), QStringLiteral("c1"),
                                                  QStringLiteral("Shaped"))
                                   << QStringLiteral("at offset");
    }
    void downloadedShapesAreListedOrNotStored() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, refusal);
        // stored lives outside the braces, so the bytes written by the device can be handed to the
        // listing fixture after the device and its SyncWorld are gone.
        QByteArray stored;
        {
            SyncWorld b;
            SyncDevice device(b.bed);
            putCloudRoster(b.bed, QStringLiteral("c1"), xml, QStringLiteral("2025-03-01T10:00:00.000Z"));
            device.run(device.engine->syncListsProcess(false));
            // Refused rows check that no file was written and that both log lines appear, then
            // return before the listing half of the test.
            if (!refusal.isEmpty()) {
                QVERIFY(!device.hasRoster(QStringLiteral("c1")));
                // On a mismatch, QVERIFY2 prints the whole recorded log, one line per message.
                QVERIFY2(b.log.mentions(QStringLiteral("Cloud roster text does not read as a roster: ")) &&
                             b.log.mentions(refusal),
                         qPrintable(b.log.lines.join(QLatin1Char('\n'))));
                QVERIFY(
                    b.log.mentions(QStringLiteral("Skipping download for c1 - remote content is invalid")));
                return;
            }
            QVERIFY(device.hasRoster(QStringLiteral("c1")));
            QFile file(device.rosterPath(QStringLiteral("c1")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            stored = file.readAll();
            // The bytes on disk equal the cloud text exactly, so a download writes rosterData
            // unchanged.
            QCOMPARE(stored, xml);
        }
        // The roster listing lists the file as it was stored.
        RosterLibraryFixture f;
        // A separate RosterLibraryFixture lists the stored bytes through the real controller. This
        // ties "written" to "listed" for each accepted shape.
        f.writeRosterFile(QStringLiteral("c1.xml"), stored);
        finish(f.controller->loadArmyLists());
        QCOMPARE(f.listedIds(), QStringList{QStringLiteral("c1")});
        // The listed name is the one inside the XML ("Shaped"), which confirms the controller
        // parsed the same file.
        QCOMPARE(f.controller->armyListMetadata().first().name, QStringLiteral("Shaped"));
    }

    void untrackedFileGetsItsFileTimeAndIsUpserted() {
        SyncWorld b;
        SyncDevice device(b.bed);
        writeRoster(device, QStringLiteral("u1"), QStringLiteral("Untracked"));
        // The file's modification time is read before the pass; an untracked file must take
        // exactly this time as its last-modified time.
        const TimePoint fileTime = fileModificationTime(device.rosterPath(QStringLiteral("u1")));
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        // lastModifiedTime returns an optional, and the pass is expected to have filled it for u1.
        QCOMPARE(*device.engine->lastModifiedTime(QStringLiteral("u1")), fileTime);
        // The uploaded lastModified is the same instant rendered by isoUtc, so the local record
        // and the cloud copy agree.
        QCOMPARE(cloudText(b.bed, QStringLiteral("u1"), "lastModified"), isoUtc(fileTime));
        QCOMPARE(cloudText(b.bed, QStringLiteral("u1"), "name"), QStringLiteral("Untracked"));
        // The adopted time is persisted in the stored state, not only held in memory.
        QVERIFY(storedSyncData(device)["lastModifiedTimes"].contains("u1"));
        // After a successful upload, u1 is no longer pending.
        QVERIFY(!device.engine->isPending(QStringLiteral("u1")));
    }

    void laterLocalCopyIsUploadedEqualTimesMoveNothing_data() {
        QTest::addColumn<int>("localAheadMs");
        QTest::addColumn<bool>("uploaded");
        // A local time 1 ms after the synced cloud version is enough to upload, so the comparison
        // is strict and has no tolerance.
        QTest::newRow("1 ms newer") << 1 << true;
        QTest::newRow("equal") << 0 << false;
    }
    void laterLocalCopyIsUploadedEqualTimesMoveNothing() {
        QFETCH(int, localAheadMs);
        QFETCH(bool, uploaded);
        SyncWorld b;
        SyncDevice device(b.bed);
        // The engine is closed before state is written, so start() reads the seeded
        // lastModifiedTimes and syncedVersions.
        device.close();
        const QString id = QStringLiteral("r1");
        writeRoster(device, id, QStringLiteral("Local"));
        const TimePoint cloudTime = Clock::instance().now() - std::chrono::hours(1);
        // cloudTime lies an hour in the past. For the "1 ms newer" row, local = cloudTime + 1 ms;
        // for "equal", both are the same instant.
        const TimePoint local = cloudTime + Milliseconds(localAheadMs);
        putCloudRoster(b.bed, id, SyncDevice::rosterXml(id, QStringLiteral("Cloud")), isoUtc(cloudTime));
        Json data = Json::object();
        data["lastModifiedTimes"] = Json{{"r1", isoUtc(local).toStdString()}};
        // syncedVersions records the cloud copy as already synchronised, so only a later local
        // time can move anything.
        data["syncedVersions"] = Json{{"r1", isoUtc(cloudTime).toStdString()}};
        putStoredSyncData(device, data);
        device.start();
        // The PATCH baseline leaves out requests made during start(), so the comparison counts
        // only this pass's uploads.
        const int patches = requests(b.bed, "PATCH", QStringLiteral("synced_lists"));
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        QCOMPARE(requests(b.bed, "PATCH", QStringLiteral("synced_lists")) - patches, uploaded ? 1 : 0);
        // The local roster keeps its name in both rows; an equal time never downloads the cloud's
        // "Cloud" copy.
        QCOMPARE(device.rosterName(id), QStringLiteral("Local"));
        QCOMPARE(cloudText(b.bed, id, "rosterData").contains(QLatin1String("Local")), uploaded);
        // r1's own document is never fetched. The decision rests on the times in the listing.
        QCOMPARE(requests(b.bed, "GET", QStringLiteral("synced_lists/r1")), 0);
    }

    void stuckPendingMarksAreDroppedAfterSixMinutes_data() {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("dropped");
        // The drop threshold is inclusive: a mark 359 s old is kept, while one exactly 360 s old
        // is cleared.
        QTest::newRow("5:59") << 359 << false;
        QTest::newRow("6:00") << 360 << true;
    }
    void stuckPendingMarksAreDroppedAfterSixMinutes() {
        QFETCH(int, ageSeconds);
        QFETCH(bool, dropped);
        SyncWorld b;
        SyncDevice device(b.bed);
        device.close();
        const QString id = QStringLiteral("p1");
        writeRoster(device, id, QStringLiteral("Pending"));
        // recorded is both the mark's age and p1's last-modified time in the seeded state.
        const TimePoint recorded = Clock::instance().now() - std::chrono::seconds(ageSeconds);
        Json data = Json::object();
        data["lastModifiedTimes"] = Json{{"p1", isoUtc(recorded).toStdString()}};
        data["pendingSyncs"] = Json::array({"p1"});
        putStoredSyncData(device, data);
        device.start();
        // The log is cleared after start(), so the check below sees only this pass's lines.
        b.log.lines.clear();
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        QCOMPARE(b.log.mentions(QStringLiteral("stuck pending syncs, clearing: [p1]")), dropped);
        // Found again by its file, and uploaded in the same pass either way.
        const TimePoint expected = dropped ? fileModificationTime(device.rosterPath(id)) : recorded;
        QCOMPARE(cloudText(b.bed, id, "lastModified"), isoUtc(expected));
        QVERIFY(!device.engine->isPending(id));
    }

    void pendingRostersGoInBatchesOfTen() {
        SyncWorld b;
        SyncDevice device(b.bed);
        // Ids run b00 to b24, zero-padded to two digits by arg(i, 2, 10, '0').
        for (int i = 0; i < 25; ++i)
            writeRoster(device, QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Batch %1").arg(i));
        QStringList order;
        // The observer turns each upload's start and success messages into "start" and "end"
        // entries. It still appends every message to b.log.lines.
        LoggingService::setObserver([&order, &b](LoggingService::Level, const QString& message, const QString&) {
            if (message.startsWith(QStringLiteral("Upserting list:")))
                order << QStringLiteral("start");
            else if (message.startsWith(QStringLiteral("Successfully upserted list:")))
                order << QStringLiteral("end");
            b.log.lines << message;
        });
        const Outcome outcome = device.run(device.engine->syncListsProcess(false));
        // The observer captures locals by reference, so it is removed before any QCOMPARE that
        // could return from the slot.
        LoggingService::setObserver(nullptr);
        QCOMPARE(int(outcome), int(Outcome::succeeded));
        QCOMPARE(order.count(QStringLiteral("start")), 25);
        // open is the number of uploads in flight and most is its peak. starts and ends count the
        // events seen so far.
        int open = 0, most = 0, starts = 0, ends = 0;
        for (const QString& step : std::as_const(order)) {
            if (step == QLatin1String("start")) {
                // The batch of this upload starts only after the ones before it ended.
                QVERIFY(ends >= (starts / 10) * 10);
                ++starts;
                most = std::max(most, ++open);
            } else {
                ++ends;
                --open;
            }
        }
        // The peak is exactly ten: a full first batch runs all at once and never exceeds the batch
        // size.
        QCOMPARE(most, 10);
        // All 25 rosters reach the cloud, including the last partial batch of five.
        for (int i = 0; i < 25; ++i)
            QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/b%1").arg(i, 2, 10, QLatin1Char('0'))));
    }

    void folderReferencedMissingFileIsDownloadedAndMarkedIdsAreLeftAlone() {
        SyncWorld b;
        SyncDevice device(b.bed);
        device.close();
        // c2 has a recorded local time later than its cloud copy's but no file. The missing file
        // still leads to a download.
        fileCloudOnlyRoster(b.bed, device);
        // d1: marked deleted, with a file and a cloud copy.
        writeRoster(device, QStringLiteral("d1"), QStringLiteral("Deleted"));
        putCloudRoster(b.bed, QStringLiteral("d1"), SyncDevice::rosterXml(QStringLiteral("d1"), QStringLiteral("Deleted")),
                       QStringLiteral("2025-03-06T10:00:00.000Z"));
        Json data = Json::object();
        data["lastModifiedTimes"] = Json{{"c2", "2025-03-05T10:00:00.000Z"}};
        // d1 has both a file and a newer cloud copy, yet its marker must keep the pass away from
        // it.
        data["deletedLists"] = Json::array({"d1"});
        putStoredSyncData(device, data);
        device.start();
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        QCOMPARE(device.rosterName(QStringLiteral("c2")), QStringLiteral("Foldered"));
        // Neither a fetch nor an upload touches d1's document, and d1 is not queued as pending.
        QCOMPARE(requests(b.bed, "GET", QStringLiteral("synced_lists/d1")), 0);
        QCOMPARE(requests(b.bed, "PATCH", QStringLiteral("synced_lists/d1")), 0);
        QVERIFY(!device.engine->isPending(QStringLiteral("d1")));
    }

    // Signed out while the pass runs: the listing answers nothing, which is
    // not a cloud without rosters; a folder keeps the roster it files that
    // has not been downloaded yet.
    void aListingThatCouldNotBeAskedKeepsTheFolders() {
        SyncWorld b;
        SyncDevice device(b.bed);
        device.close();
        fileCloudOnlyRoster(b.bed, device);
        // With automatic sync disabled, start() runs no pass, so c2 is not downloaded before the
        // sign-out.
        putStoredSyncData(device, Json{{"automaticSyncEnabled", false}});
        device.start();
        // A folder pass leaves the token check and the cloud's markers
        // trusted for a while; then the player signs out.
        device.run(device.engine->syncFolderStructureOnly(false));
        device.run(device.client->signOut());
        QVERIFY(!QFileInfo::exists(device.rosterPath(QStringLiteral("c2"))));
        // Clearing the request record keeps only the requests made by the failing pass below.
        b.bed.database.requests.clear();
        // The manual pass fails: signed out, the listing cannot be asked, and that is not taken as
        // an empty cloud.
        QCOMPARE(int(device.run(device.engine->syncListsProcess(true))), int(Outcome::failed));
        // f1 still files c2, which has no local file; an empty answer would have dropped the
        // entry.
        QCOMPARE(folderOf(device, QStringLiteral("f1"))->armyListIds, QStringList{"c2"});
    }

    void failedListingMovesNothing() {
        SyncWorld b;
        SyncDevice device(b.bed);
        writeRoster(device, QStringLiteral("r1"), QStringLiteral("Local"));
        // Only the next listing query is answered with 500; the second pass below gets a normal
        // answer.
        b.bed.database.fail(QStringLiteral(":runQuery"), FakeCloudServer::status(500), 1);
        const Json before = storedSyncData(device);
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::failed));
        QCOMPARE(requests(b.bed, "PATCH", QStringLiteral("synced_lists")), 0);
        // lastSyncTime is either still absent or unchanged, so a failed listing records no sync.
        QVERIFY(!storedSyncData(device).contains("lastSyncTime") || storedSyncData(device)["lastSyncTime"] == before["lastSyncTime"]);
        QVERIFY(!device.engine->syncCompleted());
        // The next pass goes through.
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/r1")));
    }

    // A keyring that refuses its first reads (still locked at start-up) is
    // not "nothing stored": no pass runs on defaults and nothing is written
    // over the stored state; once it reads, edits made meanwhile stay pending.
    void anUnreadableSyncStateIsNeverTakenForNone() {
        SyncWorld b;
        SyncDevice device(b.bed);
        device.close();
        writeRoster(device, QStringLiteral("r1"), QStringLiteral("Edited offline"));
        putStoredSyncData(device, Json{{"deletedLists", Json::array({"gone"})},
                                       {"pendingSyncs", Json::array({"r1"})},
                                       {"lastModifiedTimes", Json{{"r1", "2030-01-01T00:00:00.000Z"}}}});
        putCloudRoster(b.bed, QStringLiteral("gone"),
                       SyncDevice::rosterXml(QStringLiteral("gone"), QStringLiteral("Deleted here")),
                       QStringLiteral("2024-01-01T00:00:00.000Z"));
        // The next 1000 reads of sync_data fail, which covers this first part of the test.
        // clearFailures() further down lets reads through again.
        device.backend->failNext(ScriptedSecureStoreBackend::Op::Read, QStringLiteral("sync_data"), 1000);
        device.start();
        // The snapshot is taken after start(), and later comparisons require it to stay exactly
        // the same while reads fail.
        const Json stored = storedSyncData(device);

        QCOMPARE(int(device.run(device.engine->syncListsProcess(true))), int(Outcome::failed));
        // The manual pass fails rather than running on defaults: "gone" is not downloaded, nothing
        // is uploaded, and nothing is written over the stored state.
        QVERIFY(!QFileInfo::exists(device.rosterPath(QStringLiteral("gone"))));
        QCOMPARE(requests(b.bed, "PATCH", QStringLiteral("synced_lists")), 0);
        QCOMPARE(storedSyncData(device), stored);

        // An edit while the state is unread is kept for when it reads.
        writeRoster(device, QStringLiteral("r2"), QStringLiteral("New"));
        // markListModified with no time gets a 100 ms run. The edit must not overwrite the unread
        // stored state.
        device.run(device.engine->markListModified(QStringLiteral("r2"), std::nullopt, false), Milliseconds(100));
        QCOMPARE(storedSyncData(device), stored);

        device.backend->clearFailures();
        // Once reads work, the pass uploads both the old pending r1 and the r2 edit made while the
        // state was unread. "gone" stays undownloaded, and its marker survives.
        device.run(device.engine->syncListsProcess(true));
        QVERIFY(!QFileInfo::exists(device.rosterPath(QStringLiteral("gone"))));
        QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/r1")));
        QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/r2")));
        QVERIFY(storedSyncData(device)["deletedLists"].dump().find("gone") != std::string::npos);
    }

    void secondAutomaticPassIsSkippedWhileAManualOneWaits() {
        SyncWorld b;
        SyncDevice device(b.bed);
        writeRoster(device, QStringLiteral("r1"), QStringLiteral("Local"));
        // Each secure-store access now takes 3 s, which keeps the first pass in progress long
        // enough for the others to arrive.
        device.backend->delay = Milliseconds(3000);
        auto first = startTask(device.engine->syncListsProcess(false));
        // The automatic pass must be running before the second automatic and the manual requests
        // are made.
        QVERIFY(device.drive([&] { return device.engine->isSyncing(); }, Milliseconds(10'000)));
        auto second = startTask(device.engine->syncListsProcess(false));
        auto manual = startTask(device.engine->syncListsProcess(true));
        // A second automatic pass returns skipped within a second, while the first still runs.
        QVERIFY(device.drive([&] { return second->done; }, Milliseconds(1000)));
        QCOMPARE(int(*second->value), int(Outcome::skipped));
        // The manual pass is not skipped: it waits until the first pass ends and then runs, so
        // both succeed within 600 s.
        QVERIFY(!manual->done);
        QVERIFY(device.drive([&] { return first->done && manual->done; }, Milliseconds(600'000)));
        QCOMPARE(int(*first->value), int(Outcome::succeeded));
        QCOMPARE(int(*manual->value), int(Outcome::succeeded));
    }

    // ---- Markers -----------------------------------------------------------------

    void markersPersistAtOnceAndThreeDeletionsGiveOnePass() {
        SyncWorld b;
        SyncDevice device(b.bed);
        // No start-up pass: only the deletion debounce runs passes here.
        device.close();
        // Automatic sync is disabled, so start() runs no pass. Only the deletion debounce starts
        // the pass counted below.
        putStoredSyncData(device, Json{{"automaticSyncEnabled", false}});
        device.start();
        // Offline, the markers cannot reach the cloud, yet each one must already be in the stored
        // state.
        device.connectivity.online = false;
        const QString start = QStringLiteral("=== DELETED LISTS SYNC START ===");
        for (const char* id : {"x1", "x2", "x3"}) {
            device.run(device.engine->markListDeleted(QString::fromLatin1(id)), Milliseconds(100));
            // Right after a 100 ms run, the marker is in the stored deletedLists; it is persisted
            // at once, not on the debounced pass.
            QVERIFY(storedSyncData(device)["deletedLists"].dump().find(id) != std::string::npos);
            // Together with the 100 ms run this makes 2 s per deletion. The deletions start at
            // about 0 s, 2 s and 4 s, and the loop ends near 6 s.
            b.time.advance(Milliseconds(2000) - Milliseconds(100));
        }
        const int before = countLines(b.log, start);
        // The last deletion was about 2 s ago: the pass is 5 s after it.
        b.time.advance(Milliseconds(2800));
        QCOMPARE(countLines(b.log, start), before);
        // At about 9.2 s, 5.2 s after the last deletion, exactly one pass has started. Each
        // deletion restarted the 5 s wait.
        b.time.advance(Milliseconds(400));
        QCOMPARE(countLines(b.log, start), before + 1);
        // Twenty more seconds bring no second pass: three deletions gave one pass.
        b.time.advance(Milliseconds(20'000));
        QCOMPARE(countLines(b.log, start), before + 1);
    }

    void learnedMarkerRemovesFileSummaryAndFolderEntriesWithOneSave() {
        SyncWorld b;
        SyncDevice device(b.bed);
        writeRoster(device, QStringLiteral("r1"), QStringLiteral("Doomed"));
        writeRoster(device, QStringLiteral("r2"), QStringLiteral("Kept"));
        device.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Mine"), QStringList{"r1", "r2"}));
        // The "all" folder lists both rosters, so the marker must remove r1 from two folders.
        folderOf(device, QStringLiteral("all"))->armyListIds = QStringList{"r1", "r2"};
        // The engine works on the host's folder objects, which were handed over here.
        device.engine->setFolders(device.host->m_folders);
        OrderedJson fields = OrderedJson::object();
        // The cloud's metadata carries a marker for r1. The pass learns the marker and applies it
        // here.
        fields["deletedLists"] = OrderedJson::array({"r1"});
        putMetadata(b.bed, fields);
        // The folder-save count is taken before the pass, to check below that both folder edits
        // share one save.
        const int saves = device.host->folderSaves;
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        QVERIFY(!device.hasRoster(QStringLiteral("r1")));
        QVERIFY(device.hasRoster(QStringLiteral("r2")));
        // The host's summary for r1 is removed together with its file.
        QVERIFY(device.host->removedSummaries.contains(QStringLiteral("r1")));
        QCOMPARE(folderOf(device, QStringLiteral("f1"))->armyListIds, QStringList{"r2"});
        QVERIFY(!folderOf(device, QStringLiteral("all"))->armyListIds.contains(QStringLiteral("r1")));
        // Removing r1 from f1 and from "all" costs exactly one folder save.
        QCOMPARE(device.host->folderSaves - saves, 1);
        // After the pass, no synced_lists document for r1 remains.
        QVERIFY(!b.bed.database.hasDocument(QStringLiteral("synced_lists/r1")));
    }

    // A deletion that fails after its marker was recorded takes the marker
    // back: meanwhile neither the listing nor a single-roster pass removes
    // the file, the deletion pass still pushes the other marker waiting with
    // it, and afterwards a full pass keeps the roster here and in the cloud
    // (an edit not uploaded yet goes up) on both devices.
    void aWithdrawnDeletionKeepsTheRosterHereAndInTheCloud_data() {
        QTest::addColumn<bool>("edited");
        QTest::newRow("in step with the cloud") << false;
        QTest::newRow("with an edit not uploaded yet") << true;
    }
    void aWithdrawnDeletionKeepsTheRosterHereAndInTheCloud() {
        QFETCH(bool, edited);
        SyncWorld b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        const QString kept = QStringLiteral("r1");
        const QString gone = QStringLiteral("r2");
        a.saveRoster(kept, QStringLiteral("Kept"));
        a.saveRoster(gone, QStringLiteral("Deleted"));
        QVERIFY(a.settle());
        a.host->m_folders.append(
            std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Mine"), QStringList{kept, gone}));
        a.engine->setFolders(a.host->m_folders);
        a.engine->setLastFolderUpdate(Clock::instance().now());
        a.run(a.engine->syncFolderStructureOnly(false));
        passLater(d);
        QCOMPARE(d.rosterName(kept), QStringLiteral("Kept"));
        // The clock moves on 30 s, so a later save gets a time distinct from the earlier one.
        b.time.advance(Milliseconds(30'000));
        const QString name = edited ? QStringLiteral("Edited here") : QStringLiteral("Kept");
        if (edited) {
            // In the edited row, r1 is saved again and becomes pending; its debounced upload has
            // not run yet.
            a.saveRoster(kept, name); // its debounced pass is still to come
            QVERIFY(a.engine->isPending(kept));
        }
        // The withdrawal below must restore exactly this last-modified time.
        const std::optional<TimePoint> time = a.engine->lastModifiedTime(kept);

        // r2 is deleted for good; r1's deletion fails after its marker.
        QFile::remove(a.rosterPath(gone));
        a.run(a.engine->markListDeleted(gone), Milliseconds(100));
        a.run(a.engine->markListDeleted(kept), Milliseconds(100));
        // Neither a listing reload nor a single-roster pass (noChange) removes r1's file while its
        // marker is held.
        a.run(a.host->loadArmyLists(), Milliseconds(100));
        QCOMPARE(a.run(a.engine->syncSingleListOnly(kept), Milliseconds(100)), SyncResult::noChange);
        QVERIFY(a.hasRoster(kept));
        // unmarkListDeleted withdraws r1's marker. Its last-modified time and pending state come
        // back as they were, in memory and in the stored state.
        a.run(a.engine->unmarkListDeleted(kept, std::nullopt), Milliseconds(100));
        QVERIFY(!a.engine->deletedLists().contains(kept));
        QCOMPARE(a.engine->lastModifiedTime(kept), time);
        QCOMPARE(a.engine->isPending(kept), edited);
        const Json stored = storedSyncData(a);
        // Only r2's marker remains stored. r1's pending entry is stored only in the edited row.
        QCOMPARE(stored["deletedLists"], Json::parse("[\"r2\"]"));
        QVERIFY(stored["lastModifiedTimes"].contains("r1"));
        QCOMPARE(stored["pendingSyncs"].dump().find("r1") != std::string::npos, edited);

        // The deletion pass pushes r2's marker, which waited together with the withdrawn one, and
        // no marker for r1.
        QVERIFY(a.settle());
        QCOMPARE(metadata(b.bed)["deletedLists"], OrderedJson::parse("[\"r2\"]"));
        passLater(a);
        QVERIFY(a.engine->lastRunSucceeded());
        // After a full pass, r1.xml is the only roster file left on A, carrying the expected name.
        QCOMPARE(QDir(RosterFiles::directory(a.data.path())).entryList(QDir::Files), QStringList{"r1.xml"});
        QCOMPARE(a.rosterName(kept), name);
        QCOMPARE(folderOf(a, QStringLiteral("f1"))->armyListIds, QStringList{kept});
        // The cloud copy of r1 carries the current name, so in the edited row the edit not yet
        // uploaded went up.
        QCOMPARE(cloudText(b.bed, kept, "name"), name);
        QCOMPARE(metadata(b.bed)["deletedLists"], OrderedJson::parse("[\"r2\"]"));
        b.time.advance(Milliseconds(30'000));
        // On d, r1 arrives with the current name and r2 stays absent.
        passLater(d);
        QCOMPARE(d.rosterName(kept), name);
        QVERIFY(!d.hasRoster(gone));
    }

    // The deletion pass pushed the marker before the deletion failed: the id
    // is gone in the cloud for good, so the roster stays under a new id, in
    // the old one's place in its folder, and reaches the other device; the
    // old id stays deleted everywhere.
    void aWithdrawalAfterTheMarkerReachedTheCloudKeepsTheRosterUnderANewId() {
        SyncWorld b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        const QString id = QStringLiteral("r1");
        a.saveRoster(QStringLiteral("r3"), QStringLiteral("Other"));
        a.saveRoster(id, QStringLiteral("Kept"));
        QVERIFY(a.settle());
        a.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Mine"),
                                                          QStringList{id, QStringLiteral("r3")}));
        a.engine->setFolders(a.host->m_folders);
        a.engine->setLastFolderUpdate(Clock::instance().now());
        a.run(a.engine->syncFolderStructureOnly(false));
        passLater(d);
        QVERIFY(d.hasRoster(id));

        // r1 is marked deleted while its file is kept.
        a.run(a.engine->markListDeleted(id), Milliseconds(100));
        // A slow folder save: the deletion pass runs meanwhile.
        b.time.advance(ListSyncEngine::kDebounce + Milliseconds(1000));
        QVERIFY(a.settle());
        QCOMPARE(metadata(b.bed)["deletedLists"], OrderedJson::parse("[\"r1\"]"));
        QVERIFY(a.hasRoster(id));
        // The withdrawal comes after the marker reached the cloud, so the id r1 cannot come back.
        a.run(a.engine->unmarkListDeleted(id, std::nullopt));
        QVERIFY(a.settle());

        // r1's file is gone and r1 stays marked, while the roster lives on under a fresh id.
        QVERIFY(!a.hasRoster(id));
        QVERIFY(a.engine->deletedLists().contains(id));
        const QStringList filed = folderOf(a, QStringLiteral("f1"))->armyListIds;
        QCOMPARE(filed.size(), 2);
        // The new id takes r1's old first position in f1, ahead of r3.
        const QString newId = filed.first();
        QVERIFY(newId != id);
        QCOMPARE(filed.last(), QStringLiteral("r3"));
        QCOMPARE(a.rosterName(newId), QStringLiteral("Kept"));
        // The roster under its new id is already in the cloud before any full pass.
        QCOMPARE(cloudText(b.bed, newId, "name"), QStringLiteral("Kept"));
        passLater(a);
        QCOMPARE(a.rosterName(newId), QStringLiteral("Kept"));
        QCOMPARE(folderOf(a, QStringLiteral("f1"))->armyListIds, (QStringList{newId, QStringLiteral("r3")}));
        // A full pass leaves the cloud's markers at r1 alone, so the old id stays deleted.
        QCOMPARE(metadata(b.bed)["deletedLists"], OrderedJson::parse("[\"r1\"]"));
        b.time.advance(Milliseconds(30'000));
        passLater(d);
        // d drops r1 and gets the roster under the new id, in the same place in f1.
        QVERIFY(!d.hasRoster(id));
        QCOMPARE(d.rosterName(newId), QStringLiteral("Kept"));
        QCOMPARE(folderOf(d, QStringLiteral("f1"))->armyListIds, (QStringList{newId, QStringLiteral("r3")}));
    }

    // The listing asks before it removes the file of a marked roster: only a
    // roster without anything to keep goes at once.
    void theListingKeepsMarkedRostersWithSomethingToKeep() {
        SyncWorld b;
        SyncDevice device(b.bed);
        for (const char* id : {"plain", "edited", "open"})
            device.saveRoster(QString::fromLatin1(id), QStringLiteral("Synced"));
        // All three rosters are saved and uploaded, leaving nothing pending.
        QVERIFY(device.settle());
        QVERIFY(device.engine->pendingSyncs().isEmpty());
        device.connectivity.online = false;
        b.time.advance(Milliseconds(5000));
        // Offline, this save gives "edited" a change that is not uploaded.
        device.saveRoster(QStringLiteral("edited"), QStringLiteral("Edited here"));
        QVERIFY(device.settle());
        // "open" is marked as being edited.
        device.engine->markListBeingEdited(QStringLiteral("open"));
        // Markers this device holds but has not applied yet (learned just
        // now, or before the application was stopped).
        for (const char* id : {"plain", "edited", "open"})
            device.engine->addDeletedList(QString::fromLatin1(id));

        // Only "plain", which has no local edit and is not open, can lose its file at once.
        QVERIFY(!device.engine->keepsMarkedRosterFile(QStringLiteral("plain")));
        QVERIFY(device.engine->keepsMarkedRosterFile(QStringLiteral("open")));
        QVERIFY(device.engine->keepsMarkedRosterFile(QStringLiteral("edited")));
        // Only "edited" waits for a deletion; "open" is kept but is not counted among the waiting
        // deletions.
        QCOMPARE(device.engine->deletionsWaiting(), QSet<QString>{QStringLiteral("edited")});
        // The listing reload removes plain's file and keeps the other two.
        device.run(device.host->loadArmyLists());
        QVERIFY(!device.hasRoster(QStringLiteral("plain")));
        QVERIFY(device.hasRoster(QStringLiteral("edited")));
        QVERIFY(device.hasRoster(QStringLiteral("open")));
        // The next pass keeps the unsynchronised edit as a copy, then the
        // file goes; the roster open in the editor stays.
        device.connectivity.online = true;
        // Back online, the pass saves the unsynchronised edit as a conflict copy and then removes
        // edited's file. No deletion waits afterwards.
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        QVERIFY(device.settle());
        QVERIFY(!device.hasRoster(QStringLiteral("edited")));
        QVERIFY(device.engine->deletionsWaiting().isEmpty());
        QStringList names;
        // Each remaining file's base name is its id, and the names read from those files are
        // collected.
        for (const QString& file : QDir(RosterFiles::directory(device.host->dataDirectory())).entryList({"*.xml"}))
            names << device.rosterName(QFileInfo(file).completeBaseName());
        names.sort();
        // The remaining names are the conflict copy and "Synced", which is open's name; plain's
        // and edited's files are gone.
        QCOMPARE(names, (QStringList{QStringLiteral("Edited here (conflict copy)"), QStringLiteral("Synced")}));
    }

    // ---- Folders -----------------------------------------------------------------

    void folderDecision_data() {
        // localOffset is in seconds against the cloud's folder time; 999 means no local folder
        // time is stored.
        QTest::addColumn<int>("localOffset");  // seconds against the cloud time; 999: none stored
        QTest::addColumn<bool>("cloudHasTime");
        QTest::addColumn<bool>("pushed");
        QTest::newRow("local later") << 10 << true << true;
        // A local time 1 s before the cloud's still pushes the local folders, so the local side
        // wins within a 2 s window.
        QTest::newRow("within 2 s") << -1 << true << true;
        QTest::newRow("cloud later") << -10 << true << false;
        QTest::newRow("no cloud time, local now") << 0 << false << true;
        // Without a local time, the cloud's structure is taken even though a local folder exists.
        QTest::newRow("no local time, cloud time") << 999 << true << false;
    }
    void folderDecision() {
        QFETCH(int, localOffset);
        QFETCH(bool, cloudHasTime);
        QFETCH(bool, pushed);
        SyncWorld b;
        SyncDevice device(b.bed);
        device.close();
        // The cloud's folder time lies an hour in the past, so the "no cloud time" row's local
        // time of now is later than any time the cloud could give.
        const TimePoint cloudTime = Clock::instance().now() - std::chrono::hours(1);
        OrderedJson cloudFolder = OrderedJson::object();
        cloudFolder["id"] = "fc";
        cloudFolder["name"] = "Cloud folder";
        cloudFolder["armyListIds"] = OrderedJson::array();
        OrderedJson fields = OrderedJson::object();
        fields["folders"] = OrderedJson::array({cloudFolder});
        if (cloudHasTime)
            fields["lastFolderUpdate"] = isoUtc(cloudTime).toStdString();
        putMetadata(b.bed, fields);
        // The local folder "fl" competes with the cloud's folder "fc"; the winner's folder ends up
        // on both sides.
        device.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("fl"), QStringLiteral("Local folder")));
        Json data = Json::object();
        if (localOffset != 999) {
            // Example: in "local later" the local time is cloudTime + 10 s; when the cloud has no
            // time, the local time is now.
            const TimePoint local = cloudHasTime ? cloudTime + std::chrono::seconds(localOffset) : Clock::instance().now();
            data["lastFolderUpdate"] = isoUtc(local).toStdString();
        }
        data["automaticSyncEnabled"] = true;
        putStoredSyncData(device, data);
        device.start();
        QCOMPARE(int(device.run(device.engine->syncFolderStructureOnly(false))), int(Outcome::succeeded));
        const OrderedJson after = metadata(b.bed);
        // The first cloud folder's name shows which side won the folder pass.
        QCOMPARE(after["folders"][0]["name"], OrderedJson(pushed ? "Local folder" : "Cloud folder"));
        // This device holds the winner's folder, and when the cloud wins, the local "fl" is gone.
        QCOMPARE(bool(folderOf(device, pushed ? QStringLiteral("fl") : QStringLiteral("fc"))), true);
        if (!pushed)
            QVERIFY(!folderOf(device, QStringLiteral("fl")));
    }

    void emptyStructureNeedsAConfirmation_data() {
        QTest::addColumn<int>("confirmedHoursAgo");      // -1: never
        // The cloud's confirmation is stored under userConfirmedEmptyFolders and
        // emptyFoldersConfirmationTime. The local one uses the snake_case keys written further
        // down.
        QTest::addColumn<int>("cloudConfirmedHoursAgo"); // the cloud's copy; -1: none
        QTest::addColumn<bool>("cloudEmptied");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no confirmation") << -1 << -1 << false << "";
        QTest::newRow("confirmed an hour ago") << 1 << -1 << true << "";
        // A 1 h old confirmation empties the cloud while a 73 h old one does not, so the age limit
        // lies between the two.
        QTest::newRow("confirmation 73 h old") << 73 << -1 << false << "";
        QTest::newRow("the cloud's copy, 2 h old") << -1 << 2 << true << "";
        // 100 h is 4 whole days (100 / 24 = 4.17), which is the figure in the warning.
        QTest::newRow("the cloud's copy, 100 h old")
            << -1 << 100 << false << "WARNING Remote confirmation flag is too old (4 days), ignoring";
    }
    void emptyStructureNeedsAConfirmation() {
        QFETCH(int, confirmedHoursAgo);
        QFETCH(int, cloudConfirmedHoursAgo);
        QFETCH(bool, cloudEmptied);
        QFETCH(QString, logged);
        SyncWorld b;
        SyncDevice device(b.bed);
        device.close();
        OrderedJson cloudFolder = OrderedJson::object();
        cloudFolder["id"] = "fc";
        cloudFolder["name"] = "Cloud folder";
        cloudFolder["armyListIds"] = OrderedJson::array();
        OrderedJson fields = OrderedJson::object();
        fields["folders"] = OrderedJson::array({cloudFolder});
        // The cloud's folders are 2 h old and the local folder time is now, so the local
        // structure, which has no folders, is the later one and would empty the cloud.
        fields["lastFolderUpdate"] = isoUtc(Clock::instance().now() - std::chrono::hours(2)).toStdString();
        if (cloudConfirmedHoursAgo >= 0) {
            fields["userConfirmedEmptyFolders"] = true;
            fields["emptyFoldersConfirmationTime"] =
                isoUtc(Clock::instance().now() - std::chrono::hours(cloudConfirmedHoursAgo)).toStdString();
        }
        putMetadata(b.bed, fields);
        Json data = Json::object();
        data["lastFolderUpdate"] = isoUtc(Clock::instance().now()).toStdString();
        if (confirmedHoursAgo >= 0) {
            data["user_confirmed_empty_folders"] = true;
            data["user_confirmed_empty_folders_time"] =
                isoUtc(Clock::instance().now() - std::chrono::hours(confirmedHoursAgo)).toStdString();
        }
        putStoredSyncData(device, data);
        device.start();
        device.run(device.engine->syncFolderStructureOnly(false));
        const OrderedJson after = metadata(b.bed);
        // The cloud's folders are emptied exactly in the rows with a confirmation that is young
        // enough.
        QCOMPARE(after["folders"].empty(), cloudEmptied);
        if (!cloudEmptied)
            QVERIFY(folderOf(device, QStringLiteral("fc"))); // kept and shown here
        if (!logged.isEmpty())
            QVERIFY2(b.log.lines.contains(logged), qPrintable(b.log.lines.join(QLatin1Char('\n'))));
    }

    // A player with no folder of their own and no deleted roster, whose
    // folder time is later than the cloud's (after an import, say): there is
    // nothing to push, the folder pass succeeds and writes nothing, and a
    // full run ends well, again and again.
    void nothingToPushIsNoFailure() {
        SyncWorld b;
        SyncDevice device(b.bed);
        device.close();
        OrderedJson fields = OrderedJson::object();
        // The cloud holds no folders and an older folder time, and the device holds none, so the
        // later local structure is empty.
        fields["folders"] = OrderedJson::array();
        fields["lastFolderUpdate"] = isoUtc(Clock::instance().now() - std::chrono::hours(2)).toStdString();
        putMetadata(b.bed, fields);
        Json data = Json::object();
        data["lastFolderUpdate"] = isoUtc(Clock::instance().now()).toStdString();
        data["automaticSyncEnabled"] = true;
        putStoredSyncData(device, data);
        device.start();
        b.bed.database.requests.clear();
        // The folder pass succeeds without any metadata PATCH, even though it logs the
        // empty-upload abort.
        QCOMPARE(int(device.run(device.engine->syncFolderStructureOnly(false))), int(Outcome::succeeded));
        QCOMPARE(requests(b.bed, "PATCH", QStringLiteral("sync_metadata")), 0);
        QVERIFY(b.log.mentions(QStringLiteral("CRITICAL: No user confirmation for empty folder upload - ABORTING")));
        // Two full runs in a row both end well; on a failure the check prints lastFailure().
        for (int run = 0; run < 2; ++run) {
            device.run(device.engine->syncAll());
            QVERIFY2(device.engine->lastRunSucceeded(), qPrintable(device.engine->lastFailure()));
        }
    }

    void invalidStructureIsNeverPushedAndOldBackupsAreNotRestored() {
        SyncWorld b;
        SyncDevice device(b.bed);
        device.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("dup"), QStringLiteral("One")));
        // Two folders sharing the id "dup" make the local structure invalid.
        device.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("dup"), QStringLiteral("Two")));
        // A local folder time of now makes the local structure the one a folder pass would push.
        device.engine->setLastFolderUpdate(Clock::instance().now());
        // A valid backup, but 25 h old.
        auto old = [](Json& data) {
            data["folderBackup"] = Json{{"folders", Json::array({Json{{"id", "ok"}, {"name", "Ok"}, {"armyListIds", Json::array()}}})},
                                        {"timestamp", "2025-03-06T08:00:00.000Z"},
                                        {"lastFolderUpdate", "2025-03-06T08:00:00.000Z"}};
        };
        // updateSyncData applies the lambda to the stored state, adding the backup.
        device.run(device.store->updateSyncData(old));
        b.bed.database.requests.clear();
        // The pass fails without pushing. The invalid local folders stay, and the old backup's
        // "ok" folder is not restored.
        QCOMPARE(int(device.run(device.engine->syncFolderStructureOnly(false))), int(Outcome::failed));
        QCOMPARE(requests(b.bed, "PATCH", QStringLiteral("sync_metadata")), 0);
        QVERIFY(folderOf(device, QStringLiteral("dup")));
        QVERIFY(!folderOf(device, QStringLiteral("ok")));
    }

    void orphanedFolderReferencesAreCleared() {
        SyncWorld b;
        SyncDevice device(b.bed);
        writeRoster(device, QStringLiteral("r1"), QStringLiteral("Here"));
        // A file that is not XML is stored under id "bad".
        FileWriter::instance().writeWhole(device.rosterPath(QStringLiteral("bad")), "not xml at all");
        device.host->m_folders.append(
            std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Mine"), QStringList{"r1", "gone", "bad", "Unk"}));
        FileWriter::instance().writeWhole(device.rosterPath(QStringLiteral("Unk")),
                                          SyncDevice::rosterXml(QStringLiteral("Unk"), QStringLiteral("Unknown List")));
        device.engine->setFolders(device.host->m_folders);
        QCOMPARE(int(device.run(device.engine->syncListsProcess(false))), int(Outcome::succeeded));
        QVERIFY(device.settle());
        // "Unknown List" is an ordinary name: it stays, and it is synchronised.
        QCOMPARE(folderOf(device, QStringLiteral("f1"))->armyListIds, QStringList({"r1", "Unk"}));
        QVERIFY(b.bed.database.hasDocument(QStringLiteral("synced_lists/Unk")));
        // The unreadable file stays on disk even though its folder entry is dropped.
        QVERIFY(device.hasRoster(QStringLiteral("bad"))); // nothing local is lost
    }

    // A roster made and filed on A reaches B's folders while B's listing of
    // the cloud rosters is still a cached one that does not hold it: B lists
    // again and downloads it instead of dropping its folder entry (and
    // pushing the folders without it to every device).
    void aRosterFiledOnAnotherDeviceOutlivesACachedListing() {
        SyncWorld b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        // B's pass leaves it a cached listing of the cloud rosters.
        QVERIFY(savedOnAThenPassOnB(a, d, {{QStringLiteral("r1"), QStringLiteral("Old")}}));
        QVERIFY(d.hasRoster(QStringLiteral("r1")));
        b.time.advance(Milliseconds(60'000));
        a.saveRoster(QStringLiteral("n1"), QStringLiteral("New on A"));
        QVERIFY(a.settle());
        a.host->m_folders.append(
            std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Mine"), QStringList{"n1"}));
        a.engine->setFolders(a.host->m_folders);
        a.engine->setLastFolderUpdate(Clock::instance().now());
        // A's folder pass pushes f1, which files n1, a roster that d's cached listing does not
        // hold.
        a.run(a.engine->syncFolderStructureOnly(false));
        // About 120 s have passed since d's listing, well inside its cache.
        b.time.advance(Milliseconds(60'000));
        d.run(d.engine->syncAll(true));
        QVERIFY(folderOf(d, QStringLiteral("f1")));
        // d keeps n1 in f1 and downloads it, instead of dropping the entry the cached listing does
        // not know.
        QCOMPARE(folderOf(d, QStringLiteral("f1"))->armyListIds, QStringList{"n1"});
        QCOMPARE(d.rosterName(QStringLiteral("n1")), QStringLiteral("New on A"));
        QVERIFY(d.settle());
        passLater(a);
        // A's later pass still finds n1 in f1, so d never pushed folders without it.
        QCOMPARE(folderOf(a, QStringLiteral("f1"))->armyListIds, QStringList{"n1"});
    }

    // ---- Manual synchronisation ----------------------------------------------------

    void manualRunOutcomes_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("result");
        // setup picks the condition prepared below; title is the last snackbar's title and result
        // is the run's value.
        QTest::newRow("success") << "none" << "Sync Complete" << true;
        QTest::newRow("offline") << "offline" << "Sync Failed" << false;
        QTest::newRow("no token") << "no token" << "Authentication Error" << false;
        QTest::newRow("connection lost") << "lost" << "Network Error" << false;
        QTest::newRow("failed listing") << "listing" << "Sync Error" << false;
    }
    void manualRunOutcomes() {
        QFETCH(QString, setup);
        QFETCH(QString, title);
        QFETCH(bool, result);
        SyncWorld b;
        SyncDevice device(b.bed);
        if (setup == QLatin1String("offline"))
            device.connectivity.online = false;
        if (setup == QLatin1String("no token")) {
            device.close();
            // The client is swapped while the engine is closed, so start() builds the engine over
            // the tokenless client.
            device.client = std::make_shared<NoTokenClient>(device.store);
            device.start();
        }
        if (setup == QLatin1String("listing"))
            b.bed.database.fail(QStringLiteral(":runQuery"), FakeCloudServer::status(500), 1);
        // The lambda captures this pointer by value. The connection belongs to the engine and does
        // not outlive the device.
        FixedConnectivity* connectivity = &device.connectivity;
        // The "lost" row goes offline just as the run reports that it is downloading, so the
        // connection drops in the middle of the run.
        if (setup == QLatin1String("lost"))
            QObject::connect(device.engine.get(), &ListSyncEngine::manualSyncStatusChanged, device.engine.get(),
                             [connectivity](const QString& status) {
                                 if (status == QLatin1String("Downloading remote lists..."))
                                     connectivity->online = false;
                             });
        b.notifier.snackbars.clear();
        const bool got = device.run(device.engine->syncListsWithFeedback());
        QCOMPARE(got, result);
        QVERIFY(!b.notifier.snackbars.isEmpty());
        // The last snackbar's title names the outcome, as listed in the rows.
        QCOMPARE(b.notifier.snackbars.last().title, title);
        for (const auto& snackbar : std::as_const(b.notifier.snackbars))
            QVERIFY(result || snackbar.title != QLatin1String("Sync Complete"));
        // lastSyncStatus is empty exactly when the run failed.
        QCOMPARE(device.engine->lastSyncStatus().isEmpty(), !result);
    }

    void theDialogFollowsTheLiveStatus() {
        SyncWorld b;
        RecordingDialogPresenter dialogs;
        SyncDevice device(b.bed);
        // The start-up pass is settled first, so the dialog shows only this run's steps.
        QVERIFY(device.settle());
        writeRoster(device, QStringLiteral("r1"), QStringLiteral("Local"));
        auto run = startTask(device.engine->syncListsWithFeedback());
        // The "Sync in Progress" dialog is requested at once, before the task is driven.
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.first().title, QStringLiteral("Sync in Progress"));
        QCOMPARE(dialogs.requests.first().message, QStringLiteral("Preparing sync..."));
        // The dialog's liveMessage is the text that the run keeps updating.
        const std::shared_ptr<LiveText> live = dialogs.requests.first().liveMessage;
        QVERIFY(live);
        // The steps so far, then every later one as it comes.
        QStringList shown{live->text()};
        QObject::connect(live.get(), &LiveText::textChanged, live.get(), [&shown](const QString& text) { shown << text; });
        QVERIFY(device.drive([&] { return run->done; }));
        QVERIFY(*run->value);
        const QStringList steps{"Checking internet connection...", "Checking authentication...",
                                "Initializing sync data...",        "Setting up folder structure...",
                                "Preparing to sync lists...",       "Downloading remote lists...",
                                "Syncing 1 lists..."};
        // Depending on how far the run got before the connection, the first step seen is one of
        // the first three.
        QVERIFY2(steps.indexOf(shown.first()) >= 0 && steps.indexOf(shown.first()) < 3, qPrintable(shown.first()));
        // After the first step seen, every later step appears once and in order, ending with one
        // roster to sync.
        QCOMPARE(shown, steps.mid(steps.indexOf(shown.first())));
        // No dialog is left open once the run is done.
        QCOMPARE(dialogs.openCount(), 0);
    }

    void stalledPreparationTimesOutWithoutASecondRun() {
        SyncWorld b;
        SyncDevice device(b.bed);
        // The start-up pass ends first, so the stalled read is the run's own.
        QVERIFY(device.settle());
        // The next metadata GET stalls instead of being answered, which holds the run in its
        // preparation.
        b.bed.database.fail(QStringLiteral("sync_metadata"), FakeCloudServer::stall(), 1, "GET");
        b.notifier.snackbars.clear();
        auto run = startTask(device.engine->syncListsWithFeedback());
        // A "Sync Timeout" snackbar must appear within 25 s of virtual time.
        QVERIFY(device.drive([&] {
            for (const auto& snackbar : std::as_const(b.notifier.snackbars))
                if (snackbar.title == QLatin1String("Sync Timeout"))
                    return true;
            return false;
        }, Milliseconds(25'000)));
        QVERIFY(device.drive([&] { return run->done; }, Milliseconds(600'000)));
        // One "Manual sync requested" line shows that the timeout did not start a second run. The
        // run itself ends unsuccessfully and never shows "Sync Complete".
        QCOMPARE(countLines(b.log, QStringLiteral("Manual sync requested")), 1);
        QVERIFY(!*run->value);
        for (const auto& snackbar : std::as_const(b.notifier.snackbars))
            QVERIFY(snackbar.title != QLatin1String("Sync Complete"));
    }

    // ---- Two devices, end to end -------------------------------------------------------

    void rostersFoldersAndDeletionsTravelBetweenDevices() {
        SyncWorld b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        // Created on A, appears on B.
        QVERIFY(savedOnAThenPassOnB(a, d,
                                    {{QStringLiteral("r1"), QStringLiteral("Made on A")},
                                     {QStringLiteral("r2"), QStringLiteral("Doomed")}}));
        QCOMPARE(d.rosterName(QStringLiteral("r1")), QStringLiteral("Made on A"));
        // An edit on B reaches A.
        b.time.advance(Milliseconds(30'000));
        d.saveRoster(QStringLiteral("r1"), QStringLiteral("Edited on B"));
        QVERIFY(d.settle());
        b.time.advance(Milliseconds(30'000));
        passLater(a);
        QCOMPARE(a.rosterName(QStringLiteral("r1")), QStringLiteral("Edited on B"));
        // A folder made and renamed on A reaches B.
        auto folder = std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Before"), QStringList{"r1"});
        a.host->m_folders.append(folder);
        // Setting a folder time of now makes A's structure the later one, so each folder pass
        // pushes it, first with the old name and then with the new one.
        a.engine->setLastFolderUpdate(Clock::instance().now());
        a.run(a.engine->syncFolderStructureOnly(false));
        b.time.advance(Milliseconds(30'000));
        folder->name = QStringLiteral("After");
        a.engine->setLastFolderUpdate(Clock::instance().now());
        a.run(a.engine->syncFolderStructureOnly(false));
        b.time.advance(Milliseconds(30'000));
        passLater(d);
        QVERIFY(folderOf(d, QStringLiteral("f1")));
        QCOMPARE(folderOf(d, QStringLiteral("f1"))->name, QStringLiteral("After"));
        // Deleted on A: gone on B and never back.
        QFile::remove(a.rosterPath(QStringLiteral("r2")));
        a.run(a.engine->markListDeleted(QStringLiteral("r2")));
        QVERIFY(a.settle());
        b.time.advance(Milliseconds(30'000));
        passLater(d);
        QVERIFY(!d.hasRoster(QStringLiteral("r2")));
        // 900 s later, beyond the 600 s listing cache, further passes on both devices still do not
        // bring r2 back.
        b.time.advance(Milliseconds(900'000));
        passLater(d);
        passLater(a);
        QVERIFY(!d.hasRoster(QStringLiteral("r2")));
        QVERIFY(!a.hasRoster(QStringLiteral("r2")));
    }

    void failedListingOnANewerCloudCopyUploadsNothing() {
        SyncWorld b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        QVERIFY(savedOnAThenPassOnB(a, d, {{QStringLiteral("r1"), QStringLiteral("Old")}}));
        b.time.advance(Milliseconds(30'000));
        d.saveRoster(QStringLiteral("r1"), QStringLiteral("Newer on B"));
        QVERIFY(d.settle());
        // Clearing A's cached listing makes its next pass ask the cloud, and that listing query
        // fails.
        a.engine->_invalidateSyncedListsMetadataCache();
        b.bed.database.fail(QStringLiteral(":runQuery"), FakeCloudServer::status(500), 1);
        const int patches = requests(b.bed, "PATCH", QStringLiteral("synced_lists"));
        QCOMPARE(int(a.run(a.engine->syncListsProcess(false))), int(Outcome::failed));
        // No upload goes out after the failed listing, so A's older copy never overwrites B's
        // newer one.
        QCOMPARE(requests(b.bed, "PATCH", QStringLiteral("synced_lists")), patches);
        QCOMPARE(int(a.run(a.engine->syncListsProcess(false))), int(Outcome::succeeded));
        // The next pass downloads B's newer copy to A.
        QCOMPARE(a.rosterName(QStringLiteral("r1")), QStringLiteral("Newer on B"));
    }

    void markersFromBothDevicesEndInTheCloud() {
        SyncWorld b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        d.run(d.engine->markListDeleted(QStringLiteral("x")));
        QVERIFY(d.settle());
        // d's marker for x is pushed by its deletion pass.
        QVERIFY(b.log.mentions(QStringLiteral("Pushed merged deletedLists to remote")));
        a.run(a.engine->markListDeleted(QStringLiteral("y")));
        // onClose stops A's debounce, so only the full pass below can push the marker for y.
        a.engine->onClose(); // its debounce does not run; the full pass pushes
        a.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("fa"), QStringLiteral("A's")));
        // A folder and a folder time an hour ahead make A's structure the later one, so its full
        // pass has folders to push.
        a.engine->setLastFolderUpdate(Clock::instance().now() + std::chrono::hours(1));
        passLater(a);
        QStringList markers;
        const OrderedJson stored = metadata(b.bed);
        for (const auto& id : stored["deletedLists"])
            markers << QString::fromStdString(id.get<std::string>());
        markers.sort();
        // The cloud holds both markers, so A's push merged the markers rather than replacing d's.
        QCOMPARE(markers, QStringList({"x", "y"}));
    }

    void offlineEditAndDeletionSurviveSigningOutAndIn() {
        SyncWorld b;
        SyncDevice a(b.bed);
        SyncDevice d(b.bed);
        QVERIFY(savedOnAThenPassOnB(a, d,
                                    {{QStringLiteral("r1"), QStringLiteral("First")},
                                     {QStringLiteral("r2"), QStringLiteral("Second")}}));
        QVERIFY(d.hasRoster(QStringLiteral("r2")));
        // A goes offline, so neither the edit nor the deletion reaches the cloud before the
        // sign-out.
        a.connectivity.online = false;
        b.time.advance(Milliseconds(30'000));
        a.saveRoster(QStringLiteral("r1"), QStringLiteral("Edited offline"));
        QFile::remove(a.rosterPath(QStringLiteral("r2")));
        a.run(a.engine->markListDeleted(QStringLiteral("r2")));
        QVERIFY(a.settle());
        // Sign out and in again: a new engine over the same stored state.
        a.close();
        a.connectivity.online = true;
        a.start();
        // The pending edit and the marker come back from the stored state.
        QVERIFY(a.engine->isPending(QStringLiteral("r1")));
        QVERIFY(a.engine->deletedLists().contains(QStringLiteral("r2")));
        passLater(a);
        b.time.advance(Milliseconds(30'000));
        passLater(d);
        QCOMPARE(d.rosterName(QStringLiteral("r1")), QStringLiteral("Edited offline"));
        QVERIFY(!d.hasRoster(QStringLiteral("r2")));
        // r2 is either absent from the cloud or listed among the cloud's markers, and d no longer
        // has it.
        QVERIFY(!b.bed.database.hasDocument(QStringLiteral("synced_lists/r2")) ||
                metadata(b.bed)["deletedLists"].dump().find("r2") != std::string::npos);
    }
};

// QTEST_GUILESS_MAIN runs every slot under a QCoreApplication without a GUI. The .moc include
// supplies the Q_OBJECT code for this class, which is declared in the .cpp file.
QTEST_GUILESS_MAIN(TestListSyncFull)
#include "tst_list_sync_full.moc"
