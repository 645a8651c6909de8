// Two devices of one player on the sign-in and database fakes, in virtual
// time, with the cloud listing cached as a player has it: every edit made on
// either device is present on both once the passes settle (a conflict copy
// counts), and the player is told what happened.
#include "cloud_test_bed.h"
#include "controller_services.h"
#include "file_writer_fakes.h"
#include "sync_device.h"
#include "test_support.h"
#include "undeletable_file.h"

#include "controllers/app_controller.h"
#include "parsers/army_list_parser.h"
#include "platform/file_writer.h"
#include "services/firestore_values.h"
#include "utils/time_utils.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using Json = ListSyncEngine::Json;

namespace {

const QString kAda = QStringLiteral("uidAda0123456789abcdefghij");
const QString kId = QStringLiteral("r1");

// The names of every roster on the device, sorted.
QStringList names(const SyncDevice& device) {
    QStringList found;
    for (const QString& file : QDir(QFileInfo(device.rosterPath(kId)).absolutePath()).entryList({"*.xml"}, QDir::Files))
        found << device.rosterName(file.chopped(4));
    found.sort();
    return found;
}

QString cloudName(const CloudTestBed& bed, const QString& id) {
    const OrderedJson typed = bed.database.fields(QStringLiteral("synced_lists/") + id);
    if (typed.is_null())
        return QString();
    try {
        const OrderedJson fields = FirestoreValues::decodeFields(typed);
        return ArmyListParser::parseArmyList(QString::fromStdString(fields["rosterData"].get<std::string>())).name;
    } catch (const std::exception&) {
        return QStringLiteral("(no roster)");
    }
}

int cloudRosters(const CloudTestBed& bed, const QString& prefix) {
    int n = 0;
    for (const auto& [path, document] : bed.database.documents)
        n += path.startsWith(QStringLiteral("synced_lists/") + prefix) ? 1 : 0;
    return n;
}

int tokenRequests(const CloudTestBed& bed) {
    return int(bed.signIn.requestsTo(QStringLiteral("/v1/token")).size());
}

void setStored(SyncDevice& device, const char* key, const Json& value) {
    const QString text = device.backend->values.value(QStringLiteral("sync_data"));
    Json data = text.isEmpty() ? Json::object() : Json::parse(text.toStdString());
    data[key] = value;
    device.backend->values.insert(QStringLiteral("sync_data"), QString::fromStdString(data.dump()));
}

// The titles of the snackbars shown while `action` ran.
QStringList shownDuring(SyncWorld& b, const std::function<void()>& action) {
    const qsizetype before = b.notifier.snackbars.size();
    action();
    QStringList titles;
    for (qsizetype i = before; i < b.notifier.snackbars.size(); ++i)
        titles << b.notifier.snackbars[i].title;
    return titles;
}

// A full pass started by the player, then everything it set going.
void syncNow(SyncDevice& device) {
    device.run(device.engine->syncAll(true));
    QVERIFY(device.settle());
}

void deleteOn(SyncDevice& device, const QString& id) {
    QFile::remove(device.rosterPath(id));
    device.run(device.engine->markListDeleted(id));
    QVERIFY(device.settle());
}

// r1 made on A and synchronised to B; both listings are now cached.
void shareFirstRoster(SyncDevice& a, SyncDevice& d) {
    a.saveRoster(kId, QStringLiteral("Shared"));
    QVERIFY(a.settle());
    syncNow(d);
    syncNow(a);
    QCOMPARE(d.rosterName(kId), QStringLiteral("Shared"));
}

// Two devices of one cloud, r1 made on A and synchronised to B (a test that
// finds itself failed once it is made stops there).
struct SharedStart {
    SyncWorld world;
    SyncDevice a{world.bed};
    SyncDevice d{world.bed};
    SharedStart() { shareFirstRoster(a, d); }
};

// Time for the listing caches to lapse, then passes on both devices until
// nothing moves.
void settleBoth(SyncDevice& a, SyncDevice& d) {
    for (int round = 0; round < 2; ++round) {
        // 11 minutes in steps short enough for requests in flight to finish
        // in real time.
        a.drive([] { return false; }, Milliseconds(660'000), Milliseconds(5000));
        syncNow(a);
        syncNow(d);
    }
}

// The roster ids in folder `folderId` on the device, and in the cloud.
QStringList filedOn(const SyncDevice& device, const QString& folderId) {
    for (const auto& folder : device.host->m_folders)
        if (folder && folder->id == folderId)
            return folder->armyListIds;
    return {QStringLiteral("(no folder)")};
}

QStringList filedInCloud(const CloudTestBed& bed, const QString& folderId) {
    const OrderedJson typed = bed.database.fields(QStringLiteral("sync_metadata/") + kAda);
    if (typed.is_null())
        return {QStringLiteral("(no metadata)")};
    const OrderedJson plain = FirestoreValues::decodeFields(typed);
    for (const OrderedJson& folder : plain.value("folders", OrderedJson::array())) {
        if (!folder.is_object() || folder.value("id", std::string()) != folderId.toStdString())
            continue;
        QStringList ids;
        for (const OrderedJson& id : folder.value("armyListIds", OrderedJson::array()))
            ids << QString::fromStdString(id.get<std::string>());
        return ids;
    }
    return {QStringLiteral("(no folder)")};
}

// Files the rosters in folder "f1" ("Mine") on the device as the player does
// (the folder file written, a new folder time; the folder is made when
// missing, else its rosters are replaced) and runs its folder pass.
void fileInMine(SyncDevice& device, const QStringList& ids) {
    bool found = false;
    for (const auto& folder : std::as_const(device.host->m_folders)) {
        if (folder && folder->id == QLatin1String("f1")) {
            folder->armyListIds = ids;
            found = true;
        }
    }
    if (!found)
        device.host->m_folders.append(std::make_shared<Folder>(QStringLiteral("f1"), QStringLiteral("Mine"), ids));
    device.run(device.host->saveFolders(device.host->m_folders, true));
    device.engine->setFolders(device.host->m_folders);
    device.engine->setLastFolderUpdate(Clock::instance().now());
    device.run(device.engine->syncFolderStructureOnly(false));
}

} // namespace

class TestListSyncTwoDevices : public QObject {
    Q_OBJECT
private slots:
    void scenarios_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("everywhere"); // the rosters both devices hold at the end
        QTest::addColumn<QStringList>("shownOnA");
        QTest::addColumn<QStringList>("shownOnB");
        QTest::addColumn<QString>("cloudAfterBoth"); // the cloud's r1 once both devices wrote ("": not checked)
        const QStringList none;
        const QStringList conflict{QStringLiteral("Sync Conflict")};
        QTest::newRow("both edit offline, A's edit later, A's listing cached")
            << "edits, A later" << QStringList{"Edited on A (conflict copy)", "Edited on B"} << conflict << none
            << "Edited on B";
        QTest::newRow("both edit offline, B's edit later, A's listing cached")
            << "edits, B later" << QStringList{"Edited on A (conflict copy)", "Edited on B"} << conflict << none
            << "Edited on B";
        QTest::newRow("A deletes while B edits offline")
            << "delete, B offline" << QStringList{"Edited on B (conflict copy)"} << none << conflict << "";
        QTest::newRow("A deletes, then B's edit goes up through the single-roster pass")
            << "delete, B online" << QStringList{"Edited on B (conflict copy)"} << none << conflict << "";
        QTest::newRow("A deletes while the roster is open in B's editor")
            << "delete, B open" << QStringList{"Edited on B (conflict copy)"} << none
            << QStringList{"Sync Conflict", "Sync Conflict"} << "";
        QTest::newRow("A deletes while the roster is open in B's editor, B restarts before closing it")
            << "delete, B open, restart" << QStringList{"Edited on B (conflict copy)"} << none
            << QStringList{"Sync Conflict", "Sync Conflict"} << "";
        QTest::newRow("4 of 12 uploads answer 503, one stalls past its deadline")
            << "refused uploads" << QStringList{} << none << QStringList{"Sync Error", "Sync Complete"} << "";
        QTest::newRow("the token runs out during a pass")
            << "token" << QStringList{} << none << QStringList{"Sync Complete"} << "";
    }
    void scenarios() {
        QFETCH(QString, scenario);
        QFETCH(QStringList, everywhere);
        QFETCH(QStringList, shownOnA);
        QFETCH(QStringList, shownOnB);
        QFETCH(QString, cloudAfterBoth);
        SharedStart start;
        auto& [b, a, d] = start;
        if (QTest::currentTestFailed())
            return;
        QStringList onA, onB;
        QStringList imports;
        for (int i = 1; i <= 12; ++i)
            imports << QStringLiteral("Import %1").arg(i, 2, 10, QLatin1Char('0'));
        // Twelve rosters B got from elsewhere (an import), ids u01..u12.
        const auto writeImports = [&] {
            for (int i = 1; i <= 12; ++i) {
                const QString id = QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0'));
                FileWriter::instance().writeWhole(d.rosterPath(id), SyncDevice::rosterXml(id, imports[i - 1]));
            }
        };

        if (scenario.startsWith(QLatin1String("edits"))) {
            a.connectivity.online = false;
            d.connectivity.online = false;
            SyncDevice& first = scenario.endsWith(QLatin1String("A later")) ? d : a;
            SyncDevice& second = &first == &a ? d : a;
            b.time.advance(Milliseconds(5000));
            first.saveRoster(kId, &first == &a ? QStringLiteral("Edited on A") : QStringLiteral("Edited on B"));
            b.time.advance(Milliseconds(5000));
            second.saveRoster(kId, &second == &a ? QStringLiteral("Edited on A") : QStringLiteral("Edited on B"));
            QVERIFY(a.settle());
            QVERIFY(d.settle());
            // B comes back first; A's pass still uses the listing it read
            // before B's upload.
            d.connectivity.online = true;
            onB += shownDuring(b, [&] { syncNow(d); });
            a.connectivity.online = true;
            onA += shownDuring(b, [&] { syncNow(a); });
            QCOMPARE(cloudName(b.bed, kId), cloudAfterBoth);
        } else if (scenario == QLatin1String("delete, B offline")) {
            d.connectivity.online = false;
            b.time.advance(Milliseconds(5000));
            d.saveRoster(kId, QStringLiteral("Edited on B"));
            QVERIFY(d.settle());
            onA += shownDuring(b, [&] { deleteOn(a, kId); });
            d.connectivity.online = true;
            onB += shownDuring(b, [&] { syncNow(d); });
        } else if (scenario == QLatin1String("delete, B online")) {
            onA += shownDuring(b, [&] { deleteOn(a, kId); });
            b.time.advance(Milliseconds(15'000));
            onB += shownDuring(b, [&] {
                d.saveRoster(kId, QStringLiteral("Edited on B"));
                QVERIFY(d.settle());
            });
        } else if (scenario.startsWith(QLatin1String("delete, B open"))) {
            d.engine->markListBeingEdited(kId);
            d.connectivity.online = false;
            b.time.advance(Milliseconds(5000));
            d.saveRoster(kId, QStringLiteral("Edited on B"));
            QVERIFY(d.settle());
            onA += shownDuring(b, [&] { deleteOn(a, kId); });
            d.connectivity.online = true;
            onB += shownDuring(b, [&] { syncNow(d); });
            // The home list is read again meanwhile (the window comes back to
            // the front).
            d.run(d.host->loadArmyLists());
            // Never deleted or overwritten under the editor.
            QVERIFY(d.hasRoster(kId));
            QCOMPARE(d.rosterName(kId), QStringLiteral("Edited on B"));
            if (scenario.endsWith(QLatin1String("restart"))) {
                // The editor goes with the old process; the next pass after
                // the restart settles the roster.
                d.close();
                d.start();
                onB += shownDuring(b, [&] { syncNow(d); });
            } else {
                onB += shownDuring(b, [&] {
                    d.engine->unmarkListBeingEdited(kId);
                    QVERIFY(d.settle());
                });
            }
        } else if (scenario == QLatin1String("refused uploads")) {
            // B's next pass uploads the imports in batches.
            writeImports();
            b.bed.database.fail(QStringLiteral("synced_lists"), FakeCloudServer::status(503), 4, "POST");
            b.bed.database.fail(QStringLiteral("synced_lists"), FakeCloudServer::stall(), 1, "POST");
            onB += shownDuring(b, [&] {
                QVERIFY(!d.run(d.engine->syncListsWithFeedback()));
                QVERIFY(d.settle());
            });
            QCOMPARE(cloudRosters(b.bed, QStringLiteral("u")), 7);
            for (int i = 1; i <= 12; ++i)
                QVERIFY(d.hasRoster(QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0'))));
            b.bed.database.clearFailures();
            onB += shownDuring(b, [&] {
                QVERIFY(d.run(d.engine->syncListsWithFeedback()));
                QVERIFY(d.settle());
            });
            QCOMPARE(cloudRosters(b.bed, QStringLiteral("u")), 12);
            everywhere = imports + QStringList{QStringLiteral("Shared")};
        } else if (scenario == QLatin1String("token")) {
            // B was away for most of an hour: its token is in its last five
            // minutes and ten seconds, and its engine trusts the token
            // because the token service, rate-limited, kept the old one.
            writeImports();
            a.close();
            d.close();
            const OrderedJson payload = FirebaseRestService::tokenPayload(*d.client->idTokenInMemory());
            const qint64 expiry = payload["exp"].get<qint64>();
            const qint64 now =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::instance().now().time_since_epoch()).count();
            b.time.advance(Milliseconds((expiry - now - 310) * 1000));
            QVERIFY(!d.client->_isTokenExpiringSoon(*d.client->idTokenInMemory()));
            const QByteArray rateLimited("{\"error\":{\"code\":400,\"message\":\"TOO_MANY_ATTEMPTS_TRY_LATER\"}}");
            b.bed.signIn.fail(QStringLiteral("/v1/token"), FakeCloudServer::status(400, rateLimited), 2);
            // One answer takes 25 s: the token enters its last five minutes
            // while the pass runs.
            b.bed.database.fail(QStringLiteral("synced_lists"), FakeCloudServer::slow(Milliseconds(25'000)), 1, "POST");
            setStored(d, "automaticSyncEnabled", false); // no start-up pass: the player's run is the pass
            d.start();
            const int before = tokenRequests(b.bed);
            onB += shownDuring(b, [&] {
                QVERIFY(d.run(d.engine->syncListsWithFeedback()));
                QVERIFY(d.settle());
            });
            // Two refused by the rate limit (the manual run's check and the
            // pass's), then exactly one refresh.
            QCOMPARE(tokenRequests(b.bed) - before, 3);
            QVERIFY(!d.client->_isTokenExpiringSoon(*d.client->idTokenInMemory()));
            QCOMPARE(cloudRosters(b.bed, QStringLiteral("u")), 12);
            everywhere = imports + QStringList{QStringLiteral("Shared")};
            a.start();
        }

        settleBoth(a, d);
        for (const SyncDevice* device : {&a, &d}) {
            const QStringList held = names(*device);
            QVERIFY2(held == everywhere, qPrintable(held.join(QStringLiteral(", ")) + QStringLiteral(" on ") +
                                                    (device == &a ? QStringLiteral("A") : QStringLiteral("B"))));
        }
        QCOMPARE(onA, shownOnA);
        QCOMPARE(onB, shownOnB);
        for (SyncDevice* device : {&a, &d})
            QVERIFY(device->engine->pendingSyncs().isEmpty());
    }

    // A failure on one device never loses a roster or its place in a folder
    // on the other: a folder entry naming a roster another device has not
    // uploaded yet stays, a deletion marker whose withdrawal could not be
    // stored does not delete the roster after a restart, a roster kept under
    // a new id is kept once and stays filed, even while the folder file
    // cannot be written, a folder download the file could not take is
    // downloaded again rather than pushed back, and a copy kept of a roster
    // deleted elsewhere goes into the folders that held the roster here.
    void failuresLoseNoRosterAndNoFolderEntry_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("everywhere"); // the rosters both devices hold at the end
        QTest::addColumn<QString>("filed");          // the name of the one roster in "Mine" everywhere
        QTest::newRow("A's upload fails, its folders go up, B's listing is cached")
            << "upload fails, cached" << QStringList{"New on A", "Shared"} << "New on A";
        QTest::newRow("A's upload fails, its folders go up, B has no cached listing")
            << "upload fails, not cached" << QStringList{"New on A", "Shared"} << "New on A";
        QTest::newRow("a withdrawn marker that cannot be stored, then a restart")
            << "withdrawal not stored" << QStringList{"Shared"} << "Shared";
        QTest::newRow("the folder file cannot be written after the marker was pushed")
            << "folder file fails" << QStringList{"Shared"} << "Shared";
        QTest::newRow("the folder file cannot be written after the marker was pushed, one pass, then a restart")
            << "folder file fails, pass, restart" << QStringList{"Shared"} << "Shared";
        QTest::newRow("the folder file cannot be written after the marker was pushed, then a restart")
            << "folder file fails, restart" << QStringList{"Shared"} << "Shared";
        QTest::newRow("A cannot write B's folders as it downloads them, then a restart")
            << "download not written" << QStringList{"New on B", "Shared"} << "New on B";
        QTest::newRow("A deletes a filed roster while B edits it offline")
            << "deleted while edited" << QStringList{"Edited on B (conflict copy)"} << "Edited on B (conflict copy)";
        QTest::newRow("A deletes a filed roster while B edits it offline, B cannot remove it at once")
            << "deleted while edited, file stuck" << QStringList{"Edited on B (conflict copy)"}
            << "Edited on B (conflict copy)";
    }
    void failuresLoseNoRosterAndNoFolderEntry() {
        SharedStart start;
        auto& [b, a, d] = start;
        if (QTest::currentTestFailed())
            return;
        QFETCH(QString, scenario);
        QFETCH(QStringList, everywhere);
        QFETCH(QString, filed);
        if (scenario.startsWith(QLatin1String("upload fails"))) {
            if (scenario.endsWith(QLatin1String("not cached")))
                d.drive([] { return false; }, Milliseconds(660'000), Milliseconds(5000));
            // A's new roster does not reach the cloud; its folders do.
            b.bed.database.fail(QStringLiteral("synced_lists"), FakeCloudServer::status(503), -1, "POST");
            b.time.advance(Milliseconds(60'000));
            a.saveRoster(QStringLiteral("n1"), QStringLiteral("New on A"));
            QVERIFY(a.settle());
            fileInMine(a, {QStringLiteral("n1")});
            QCOMPARE(filedInCloud(b.bed, QStringLiteral("f1")), QStringList{"n1"});
            b.time.advance(Milliseconds(60'000));
            syncNow(d);
            QVERIFY(!d.hasRoster(QStringLiteral("n1")));
            QCOMPARE(filedInCloud(b.bed, QStringLiteral("f1")), QStringList{"n1"});
            b.bed.database.clearFailures();
        } else {
            fileInMine(a, {kId});
            syncNow(d);
            QCOMPARE(filedOn(d, QStringLiteral("f1")), QStringList{kId});
            b.time.advance(Milliseconds(30'000));
            if (scenario == QLatin1String("download not written")) {
                // B files a new roster in Mine in place of r1; A cannot write
                // that structure as it downloads it, and is started again
                // once the disk works.
                d.saveRoster(QStringLiteral("n1"), QStringLiteral("New on B"));
                QVERIFY(d.settle());
                fileInMine(d, {QStringLiteral("n1")});
                QCOMPARE(filedInCloud(b.bed, QStringLiteral("f1")), QStringList{"n1"});
                b.time.advance(Milliseconds(30'000));
                {
                    FaultyFileWriter writer;
                    writer.failPathsContaining = QStringLiteral("folders.json");
                    syncNow(a);
                }
                a.restart();
            } else if (scenario.startsWith(QLatin1String("deleted while edited"))) {
                d.connectivity.online = false;
                d.saveRoster(kId, QStringLiteral("Edited on B"));
                QVERIFY(d.settle());
                // A deletes r1 as the controller does: marked, its file gone,
                // out of its folders with a new folder time.
                deleteOn(a, kId);
                b.time.advance(Milliseconds(5000));
                fileInMine(a, {});
                QCOMPARE(filedInCloud(b.bed, QStringLiteral("f1")), QStringList{});
                d.connectivity.online = true;
                std::unique_ptr<UndeletableFile> stuck;
                if (scenario.endsWith(QLatin1String("stuck"))) {
                    // Only a file of its own can be kept from removal (the
                    // immutable flag): a read-only folder would stop the copy.
                    if (::geteuid() != 0)
                        QSKIP("needs the immutable flag (the super-user)");
                    stuck = std::make_unique<UndeletableFile>(d.rosterPath(kId));
                    if (!stuck->active())
                        QSKIP("no way to make a file undeletable here");
                }
                syncNow(d);
                if (stuck) {
                    // The roster listing and another pass while the file
                    // stays: the change was kept once, and is not kept again.
                    d.run(d.host->loadArmyLists());
                    syncNow(d);
                    stuck.reset();
                    d.run(d.host->loadArmyLists());
                }
            } else if (scenario == QLatin1String("withdrawal not stored")) {
                // The marker is stored; taking it back is not, until the
                // application is started again.
                a.run(a.engine->markListDeleted(kId), Milliseconds(100));
                a.backend->failNext(ScriptedSecureStoreBackend::Op::Write, QStringLiteral("sync_data"), 1'000'000);
                a.run(a.engine->unmarkListDeleted(kId, std::nullopt));
                a.close();
                a.backend->clearFailures();
                a.start();
            } else {
                a.run(a.engine->markListDeleted(kId), Milliseconds(100));
                // The deletion pass pushes the marker before the deletion fails.
                b.time.advance(ListSyncEngine::kDebounce + Milliseconds(1000));
                QVERIFY(a.settle());
                QVERIFY(a.hasRoster(kId));
                auto writer = std::make_unique<FaultyFileWriter>();
                writer->failPathsContaining = QStringLiteral("folders.json");
                a.run(a.engine->unmarkListDeleted(kId, std::nullopt));
                QVERIFY(a.settle());
                for (int pass = 0; pass < 3; ++pass) {
                    a.drive([] { return false; }, Milliseconds(660'000), Milliseconds(5000));
                    syncNow(a);
                }
                writer.reset();
                if (scenario.endsWith(QLatin1String("restart"))) {
                    // Once the disk works (after one pass, or none), the
                    // application is started again: it reads the folders
                    // from the file.
                    b.time.advance(Milliseconds(60'000));
                    if (scenario.contains(QLatin1String("pass")))
                        syncNow(a);
                    a.restart();
                }
            }
        }

        settleBoth(a, d);
        for (const SyncDevice* device : {&a, &d}) {
            const QString on = device == &a ? QStringLiteral(" on A") : QStringLiteral(" on B");
            const QStringList held = names(*device);
            QVERIFY2(held == everywhere, qPrintable(held.join(QStringLiteral(", ")) + on));
            const QStringList mine = filedOn(*device, QStringLiteral("f1"));
            QVERIFY2(mine.size() == 1 && device->rosterName(mine.first()) == filed,
                     qPrintable(mine.join(QStringLiteral(", ")) + on));
            QCOMPARE(filedInCloud(b.bed, QStringLiteral("f1")), mine);
            QVERIFY(device->engine->pendingSyncs().isEmpty());
        }
    }

    // B runs the application (the controller with its engine), starts
    // without a folder file and cannot write one: the cloud's folders it
    // downloads stay its folders through an edit that cannot be stored, and
    // its next stored edit adds to them instead of replacing them everywhere.
    void aFailedEditKeepsTheFoldersFromTheCloud() {
        SyncWorld world;
        SyncDevice a(world.bed);
        a.saveRoster(kId, QStringLiteral("Shared"));
        QVERIFY(a.settle());
        fileInMine(a, {kId});
        QCOMPARE(filedInCloud(world.bed, QStringLiteral("f1")), QStringList{kId});

        FixedConnectivity online;
        auto client = std::make_shared<FirebaseRestService>();
        ControllerServices services(nullptr, client);
        a.run(client->signInWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("correct-horse-battery")));
        AppController::installListSyncEngine();
        auto writer = std::make_unique<FaultyFileWriter>();
        writer->failPathsContaining = QStringLiteral("folders.json");
        AppController& c = services.startController();
        const auto names = [&c] {
            QStringList found;
            for (const auto& folder : c.folders())
                if (!folder->isAll())
                    found << folder->name;
            return found;
        };
        // Its start-up pass downloads the cloud's folders; the file cannot take them.
        QVERIFY(a.drive([&] { return names() == QStringList{"Mine"}; }));
        auto failed = startTask(c.addFolder(QStringLiteral("Not stored")));
        QVERIFY(a.drive([&] { return failed->done; }));
        QVERIFY(failed->error);
        QCOMPARE(names(), QStringList{"Mine"});

        writer.reset();
        auto stored = startTask(c.addFolder(QStringLiteral("Stored")));
        QVERIFY(a.drive([&] { return stored->done; }));
        QVERIFY2(!stored->error, qPrintable(stored->errorMessage()));
        QCOMPARE(names(), (QStringList{"Mine", "Stored"}));
        // B's folder pass pushes, then A takes the structure.
        a.drive([] { return false; }, Milliseconds(30'000));
        syncNow(a);
        QCOMPARE(filedInCloud(world.bed, QStringLiteral("f1")), QStringList{kId});
        QCOMPARE(filedOn(a, QStringLiteral("f1")), QStringList{kId});
        QStringList onA;
        for (const auto& folder : std::as_const(a.host->m_folders))
            if (!folder->isAll())
                onA << folder->name;
        QCOMPARE(onA, (QStringList{"Mine", "Stored"}));
    }

    // A database that answers badly: nothing is lost, the player is told,
    // and the next pass recovers.
    void badAnswers_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("firstRun");  // snackbars of B's first manual run
        QTest::addColumn<QStringList>("secondRun"); // after the database recovered
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QStringList>("everywhere");
        const QStringList complete{QStringLiteral("Sync Complete")};
        const QStringList mine{QStringLiteral("Edited on B")};
        QTest::newRow("every write refused by its precondition")
            << "precondition" << QStringList{"Sync Error"} << complete
            << "changed since this device read it - reading it again" << mine;
        // Text this version cannot read may be another device's edit: it is
        // neither taken nor overwritten; once a readable copy is back, both
        // versions are kept.
        QTest::newRow("a cloud copy that is no roster")
            << "garbled copy" << QStringList{"Sync Error"} << QStringList{"Sync Conflict", "Sync Complete"}
            << "Skipping download for r1 - remote content is invalid"
            << QStringList{"Edited on B (conflict copy)", "Written elsewhere"};
        QTest::newRow("a garbled answer to the read")
            << "garbled answer" << QStringList{"Sync Error"} << QStringList{"Sync Conflict", "Sync Complete"}
            << "Synced list r1 cannot be read" << QStringList{"Edited on B (conflict copy)", "Written elsewhere"};
        QTest::newRow("a cloud copy without its time")
            << "missing time" << QStringList{"Sync Conflict", "Sync Complete"} << complete
            << "has no readable time - using the time it was written"
            << QStringList{"Edited on B (conflict copy)", "Written elsewhere"};
        QTest::newRow("markers naming rosters that do not exist")
            << "ghost markers" << complete << complete << "Skipping an invalid roster id from the cloud deletion markers"
            << mine;
    }
    void badAnswers() {
        QFETCH(QString, input);
        QFETCH(QStringList, firstRun);
        QFETCH(QStringList, secondRun);
        QFETCH(QString, logged);
        QFETCH(QStringList, everywhere);
        SharedStart start;
        auto& [b, a, d] = start;
        if (QTest::currentTestFailed())
            return;
        // B's edit waits offline for its upload.
        d.connectivity.online = false;
        b.time.advance(Milliseconds(5000));
        d.saveRoster(kId, QStringLiteral("Edited on B"));
        QVERIFY(d.settle());
        d.connectivity.online = true;

        auto putRoster = [&](const QString& rosterData, bool withTime) {
            OrderedJson plain = OrderedJson::object();
            plain["userId"] = kAda.toStdString();
            plain["name"] = "Elsewhere";
            plain["gameSystemId"] = "wh40k-10e";
            plain["rosterData"] = rosterData.toStdString();
            if (withTime)
                plain["lastModified"] = isoUtc(Clock::instance().now()).toStdString();
            b.bed.database.putDocument(QStringLiteral("synced_lists/") + kId, FirestoreValues::encodeFields(plain));
        };
        const QString elsewhere = QString::fromUtf8(SyncDevice::rosterXml(kId, QStringLiteral("Written elsewhere")));
        if (input == QLatin1String("precondition")) {
            b.bed.database.fail(
                QStringLiteral("synced_lists/r1"),
                FakeCloudServer::status(400, FakeCloudServer::errorBody(400, QStringLiteral("the stored version does not match"),
                                                                        QStringLiteral("FAILED_PRECONDITION"))),
                -1, "PATCH");
        } else if (input == QLatin1String("garbled copy")) {
            putRoster(QStringLiteral("<<< not a roster"), true);
        } else if (input == QLatin1String("garbled answer")) {
            putRoster(elsewhere, true); // B's write is refused, and the read that follows is garbled
            b.bed.database.fail(QStringLiteral("synced_lists/r1"), FakeCloudServer::status(200, "{\"name\": \"projects/"), -1,
                                "GET");
        } else if (input == QLatin1String("missing time")) {
            putRoster(elsewhere, false);
        } else if (input == QLatin1String("ghost markers")) {
            OrderedJson plain = FirestoreValues::decodeFields(b.bed.database.fields(QStringLiteral("sync_metadata/") + kAda));
            plain["deletedLists"] = OrderedJson::array({"ghost-1", "ghost-2", "../escape"});
            b.bed.database.putDocument(QStringLiteral("sync_metadata/") + kAda, FirestoreValues::encodeFields(plain));
        }

        const QStringList first = shownDuring(b, [&] {
            d.run(d.engine->syncListsWithFeedback());
            QVERIFY(d.settle());
        });
        QCOMPARE(first, firstRun);
        QVERIFY2(b.log.mentions(logged), qPrintable(logged));
        // Nothing lost: B's edit is still on B (under its id or as a copy).
        const QStringList held = names(d);
        QVERIFY2(held.contains(QStringLiteral("Edited on B")) || held.contains(QStringLiteral("Edited on B (conflict copy)")),
                 qPrintable(held.join(QStringLiteral(", "))));
        // The cloud never holds anything but a roster someone wrote.
        QVERIFY(QStringList({"Shared", "Edited on B", "Written elsewhere", "Elsewhere", ""}).contains(cloudName(b.bed, kId)) ||
                input.startsWith(QLatin1String("garbled")));

        b.bed.database.clearFailures();
        if (input == QLatin1String("garbled copy"))
            putRoster(elsewhere, true); // a readable copy again
        const QStringList second = shownDuring(b, [&] {
            QVERIFY(d.run(d.engine->syncListsWithFeedback()));
            QVERIFY(d.settle());
        });
        QCOMPARE(second, secondRun);
        settleBoth(a, d);
        QCOMPARE(names(a), everywhere);
        QCOMPARE(names(d), everywhere);
    }
};

QTEST_GUILESS_MAIN(TestListSyncTwoDevices)
#include "tst_list_sync_two_devices.moc"
