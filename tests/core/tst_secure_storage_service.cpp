/*
 * Tests SecureStorageService over a scripted keyring fake, covering how each stored value is
 * shaped, how operations are serialised and retried, the start-up self-test and what may reach the
 * logs. Each test starts the service's asynchronous operations with startTask, whose outcome
 * exposes done, value and error. A VirtualTime clock is stepped so that backend delays and retry
 * waits can be checked to the millisecond. The fake records each keyring call in backend->calls,
 * in order, and holds the stored texts in backend->values, which tests seed and read directly.
 * cleanup resets the global backend factory and the service registry after each test.
 */
#include "controllers/app_controller.h"
#include "platform/service_registry.h"
#include "secure_store_fakes.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "startup/app_startup.h"
#include "test_support.h"

#include <QtTest>

using Json = SecureStorageService::Json;
using Op = ScriptedSecureStoreBackend::Op;
using Level = LoggingService::Level;

namespace {

// A store over a scripted keyring, bound without waiting.
struct Store {
    // init runs the self-test, which writes, reads and removes a test key (see
    // selfTestPassesAndLeavesNoTestKey); with no delay set it finishes before startTask returns.
    // The calls it made are then cleared so each test sees only its own keyring traffic. Q_ASSERT
    // checks completion only in debug builds.
    Store() : backend(std::make_shared<ScriptedSecureStoreBackend>()), store(backend) {
        auto binding = startTask(store.init());
        Q_ASSERT(binding->done);
        backend->calls.clear();
    }
    QString stored(const QString& key) const { return backend->values.value(key); }
    // Must stay declared before store: members are constructed in declaration order, so
    // store(backend) in the constructor receives the already created backend.
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    SecureStorageService store;
};

// Flushing first makes pending log lines reach the file before it is read.
QString logFileText() {
    LoggingService::flush();
    return readTextFile(LoggingService::currentLogFile());
}

} // namespace

class TestSecureStorageService : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls cleanup after every test function. The factory is set by
    // selfTestMismatchStillRegistersTheStore and the registry is filled by AppStartup, and neither
    // may carry over into the next test.
    void cleanup() {
        setSecureStoreBackendFactory(nullptr);
        ServiceRegistry::instance().clear();
    }

    // ----- device settings on a plain keyring -----

    void freshStoreHasNoSettingsAndCreatesTheObjectOnFirstSave() {
        // With nothing stored, a single member reads as null and the whole settings read as an
        // empty object. The first save creates the object holding only that member, even when the
        // value is an empty text.
        Store s;
        auto member = startTask(s.store.getDeviceSetting(QStringLiteral("playerName")));
        QVERIFY(member->done);
        QVERIFY(member->value->is_null());
        auto all = startTask(s.store.getDeviceSettings());
        QCOMPARE(all->value->dump(), std::string("{}"));
        QVERIFY(startTask(s.store.saveDeviceSetting(QStringLiteral("playerName"), Json("")))->done);
        QCOMPARE(s.stored(SecureStorageService::kDeviceSettings), QStringLiteral(R"({"playerName":""})"));
    }

    void membersKeepTheOrderTheyWereAddedIn() {
        Store s;
        QVERIFY(startTask(s.store.saveDeviceSetting(QStringLiteral("showFactionFolders"), Json(true)))->done);
        QVERIFY(startTask(s.store.saveDeviceSetting(QStringLiteral("fontSizeMultiplier"), Json(1.5)))->done);
        QVERIFY(startTask(s.store.saveDeviceSetting(QStringLiteral("playerName"), Json("Ana")))->done);
        // Replacing a member keeps its place.
        QVERIFY(
            startTask(s.store.saveDeviceSetting(QStringLiteral("showFactionFolders"), Json(false)))->done);
        // The stored text is compared whole, so member order counts. Members appear in the order
        // they were first saved, and the replaced showFactionFolders keeps first place with its
        // new value.
        QCOMPARE(
            s.stored(SecureStorageService::kDeviceSettings),
            QStringLiteral(R"({"showFactionFolders":false,"fontSizeMultiplier":1.5,"playerName":"Ana"})"));
        auto member = startTask(s.store.getDeviceSetting(QStringLiteral("fontSizeMultiplier")));
        QCOMPARE(member->value->get<double>(), 1.5);
    }

    void calculatorSettingsComeBackAsExactlyTheTwentyOneKeysInOrder() {
        Store s;
        // Of the calculator keys only mathhammer_cover is seeded, next to playerName, which is not
        // a calculator key.
        s.backend->values.insert(SecureStorageService::kDeviceSettings,
                                 QStringLiteral(R"({"playerName":"Ana","mathhammer_cover":true})"));
        // In the fresh-store case nothing is stored and the result is an empty object. Stored
        // settings instead come back reshaped to calculatorSettingKeys(): all 21 keys in that
        // order, the seeded one with its value and every other one null, with non-calculator
        // members such as playerName left out.
        auto all = startTask(s.store.getDeviceSettings());
        QVERIFY(all->done);
        const Json& settings = *all->value;
        QCOMPARE(int(settings.size()), 21);
        QStringList keys;
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            keys.append(QString::fromStdString(it.key()));
            if (it.key() == "mathhammer_cover")
                QCOMPARE(it.value(), Json(true));
            else
                QVERIFY2(it.value().is_null(), it.key().c_str());
        }
        QCOMPARE(keys, SecureStorageService::calculatorSettingKeys());
        QCOMPARE(keys.first(), QStringLiteral("mathhammer_hitModifier"));
        QCOMPARE(keys.last(), QStringLiteral("mathhammer_charged"));
        QVERIFY(!keys.contains(QStringLiteral("playerName")));
    }

    // The mended lost update: changes started side by side all survive, even
    // on a keyring slow enough that unguarded read-modify-writes would cross.
    void deviceSettingChangesStartedTogetherAllSurvive() {
        VirtualTime time;
        Store s;
        // Each keyring call takes 20 ms of virtual time, so all three changes are started before
        // the first read returns.
        s.backend->delay = Milliseconds(20);
        auto first = startTask(s.store.saveDeviceSetting(QStringLiteral("showFactionFolders"), Json(true)));
        auto second = startTask(s.store.saveDeviceSetting(QStringLiteral("teamName"), Json("Reds")));
        // updateDeviceSettings hands the whole settings object to the callback. operator[] on the
        // missing "unit_default_configs" creates it, so a nested member can be added in one
        // change.
        auto several = startTask(s.store.updateDeviceSettings([](Json& settings) {
            settings["overlayEnabled"] = true;
            settings["unit_default_configs"]["abc"] = Json::object();
        }));
        // 1000 ms is well beyond the six 20 ms calls needed, so every change has finished by the
        // checks.
        time.advance(Milliseconds(1000));
        QVERIFY(first->done && second->done && several->done);
        QVERIFY(!first->error && !second->error && !several->error);
        // The stored members follow the order in which the changes were started.
        QCOMPARE(
            s.stored(SecureStorageService::kDeviceSettings),
            QStringLiteral(
                R"({"showFactionFolders":true,"teamName":"Reds","overlayEnabled":true,"unit_default_configs":{"abc":{}}})"));
        // One read and one write per change, never interleaved.
        QCOMPARE(s.backend->calls,
                 (QStringList{"read device_settings", "write device_settings", "read device_settings",
                              "write device_settings", "read device_settings", "write device_settings"}));
    }

    // ----- value shapes -----

    void customTargetShapes_data() {
        // An empty optional means the key is never stored, which differs from storing the text
        // "null".
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("expected"); // JSON of the list, or "fails"
        QTest::newRow("absent") << std::optional<QString>() << "[]";
        QTest::newRow("list of objects")
            << std::optional<QString>(R"([{"name":"A"},{"name":"B"}])") << R"([{"name":"A"},{"name":"B"}])";
        // The read is lenient about the top-level shape: a single object is wrapped in a list, and
        // a number, a text, null or an absent key give an empty list. A list with a non-object
        // element, or text that is not JSON, fails.
        QTest::newRow("one object") << std::optional<QString>(R"({"name":"A","toughness":4})")
                                    << R"([{"name":"A","toughness":4}])";
        QTest::newRow("empty list") << std::optional<QString>("[]") << "[]";
        QTest::newRow("number") << std::optional<QString>("42") << "[]";
        QTest::newRow("text") << std::optional<QString>(R"("target")") << "[]";
        QTest::newRow("null") << std::optional<QString>("null") << "[]";
        QTest::newRow("element not an object") << std::optional<QString>(R"([{"name":"A"},3])") << "fails";
        QTest::newRow("not JSON") << std::optional<QString>("[{oops") << "fails";
    }

    void customTargetShapes() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, expected);
        VirtualTime time;
        Store s;
        if (stored)
            s.backend->values.insert(SecureStorageService::kCustomTargetData, *stored);
        auto targets = startTask(s.store.getCustomTargetsData());
        // 2000 ms covers the retry waits of 500 and then 1000 ms, so failing rows have used all
        // their attempts by the checks.
        time.advance(Milliseconds(2000));
        QVERIFY(targets->done);
        if (expected == QLatin1String("fails")) {
            QVERIFY(targets->error);
        } else {
            QVERIFY2(!targets->error, qPrintable(targets->errorMessage()));
            // The value is a list of JSON objects; wrapping it in Json makes an array that can be
            // dumped.
            QCOMPARE(QString::fromStdString(Json(*targets->value).dump()), expected);
        }
        // Whatever happened, the stored text is untouched.
        if (stored)
            QCOMPARE(s.stored(SecureStorageService::kCustomTargetData), *stored);
    }

    void customTargetsRoundTrip() {
        Store s;
        std::vector<Json> targets{Json::parse(R"({"name":"Knight","toughness":12,"save":3})"),
                                  Json::parse(R"({"name":"Grunt","toughness":3})")};
        // The targets are written as one JSON array, in list order and with each object's member
        // order kept.
        QVERIFY(startTask(s.store.saveCustomTargetsData(targets))->done);
        QCOMPARE(
            s.stored(SecureStorageService::kCustomTargetData),
            QStringLiteral(R"([{"name":"Knight","toughness":12,"save":3},{"name":"Grunt","toughness":3}])"));
        auto back = startTask(s.store.getCustomTargetsData());
        QCOMPARE(Json(*back->value), Json(targets));
    }

    void calculatorHandOverIsWrittenWithItsMembersInOrder() {
        VirtualTime time;
        Store s;
        // Taken from the virtual clock before saving. The clock moves only on advance, so the
        // timestamp the save writes must equal this value in milliseconds since the epoch.
        const qint64 now =
            std::chrono::duration_cast<Milliseconds>(time.clock.now().time_since_epoch()).count();
        // Member order of the arguments is kept inside each part as given.
        auto save = startTask(s.store.saveMathhammerData(Json::parse(R"({"name":"Squad","id":"s1"})"),
                                                         Json::parse(R"([{"name":"Bolter","A":"2"}])"),
                                                         Json::parse(R"({"Bolter":5})")));
        QVERIFY(save->done);
        // The stored object puts selection, weaponProfiles, profileCounts and timestamp in that
        // order.
        QCOMPARE(
            s.stored(SecureStorageService::kMathhammerData),
            QStringLiteral(
                R"({"selection":{"name":"Squad","id":"s1"},"weaponProfiles":[{"name":"Bolter","A":"2"}],)"
                R"("profileCounts":{"Bolter":5},"timestamp":%1})")
                .arg(now));
        auto loaded = startTask(s.store.loadMathhammerData());
        // loadMathhammerData yields an optional object, hence the double dereference.
        QCOMPARE((*loaded->value)->at("profileCounts").at("Bolter"), Json(5));
        // Clearing removes the key rather than writing an empty value.
        QVERIFY(startTask(s.store.clearMathhammerData())->done);
        QVERIFY(!s.backend->values.contains(SecureStorageService::kMathhammerData));
    }

    // The two keys treat an empty text differently. For the calculator hand-over it means nothing
    // was saved and reads as no object; for sync data it is a failure. A list fails for both.
    void objectReads_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // "null", "fails" or the object's JSON
        QTest::newRow("hand-over empty text") << QString(SecureStorageService::kMathhammerData) << ""
                                              << "null";
        QTest::newRow("hand-over list") << QString(SecureStorageService::kMathhammerData) << "[1]"
                                        << "fails";
        QTest::newRow("sync object") << QString(SecureStorageService::kSyncData) << R"({"pending":["a"]})"
                                     << R"({"pending":["a"]})";
        QTest::newRow("sync empty text") << QString(SecureStorageService::kSyncData) << ""
                                         << "fails";
        QTest::newRow("sync list") << QString(SecureStorageService::kSyncData) << "[1,2]"
                                   << "fails";
    }

    void objectReads() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        VirtualTime time;
        Store s;
        s.backend->values.insert(key, stored);
        // Both readers produce outcomes of the same type, which the conditional operator needs;
        // the key decides which one runs.
        auto read = key == SecureStorageService::kSyncData ? startTask(s.store.getSyncData())
                                                           : startTask(s.store.loadMathhammerData());
        time.advance(Milliseconds(2000));
        QVERIFY(read->done);
        if (expected == QLatin1String("fails")) {
            QVERIFY(read->error);
        } else if (expected == QLatin1String("null")) {
            QVERIFY(!read->error && !*read->value);
        } else {
            QVERIFY2(!read->error, qPrintable(read->errorMessage()));
            QCOMPARE(QString::fromStdString((*read->value)->dump()), expected);
        }
        // However the read ended, the stored text is left exactly as seeded.
        QCOMPARE(s.stored(key), stored);
    }

    void signInDataRoundTripsAndClearsInOrder() {
        Store s;
        QVERIFY(startTask(s.store.saveAuthToken(QStringLiteral("dummy-id-token-0001")))->done);
        QVERIFY(startTask(s.store.saveRefreshToken(QStringLiteral("dummy-refresh-0001")))->done);
        QVERIFY(startTask(s.store.saveUserEmail(QStringLiteral("someone@example.test")))->done);
        QVERIFY(startTask(s.store.saveUserUsername(QStringLiteral("someone")))->done);
        QCOMPARE(*startTask(s.store.getAuthToken())->value, std::optional<QString>("dummy-id-token-0001"));
        QCOMPARE(*startTask(s.store.getUserUsername())->value, std::optional<QString>("someone"));
        s.backend->calls.clear();
        // The four sign-in keys are removed one at a time in this order. A removed key reads back
        // as an empty optional, not as an empty text.
        QVERIFY(startTask(s.store.clearAuthData())->done);
        QCOMPARE(s.backend->calls, (QStringList{"remove auth_token", "remove refresh_token",
                                                "remove user_email", "remove user_username"}));
        QCOMPARE(*startTask(s.store.getRefreshToken())->value, std::optional<QString>());
    }

    void deleteAllRemovesEveryKey() {
        Store s;
        QVERIFY(startTask(s.store.saveAllListsSortBy(QStringLiteral("name")))->done);
        QVERIFY(startTask(s.store.saveSyncData(Json::parse(R"({"a":1})")))->done);
        // deleteAll also removes keys outside the sign-in group, such as the sort choice and the
        // sync data, leaving the fake empty.
        QVERIFY(startTask(s.store.deleteAll())->done);
        QVERIFY(s.backend->values.isEmpty());
        QCOMPARE(*startTask(s.store.getAllListsSortBy())->value, std::optional<QString>());
    }

    // ----- lock and retries -----

    void oneFailureThenSuccessRetriesAfterHalfASecond() {
        VirtualTime time;
        RecordingLog log;
        Store s;
        s.backend->values.insert(SecureStorageService::kAuthToken, QStringLiteral("dummy-id-token-0002"));
        // Only the next read of the token fails; the value itself is stored, so the retry
        // succeeds.
        s.backend->failNext(Op::Read, SecureStorageService::kAuthToken);
        auto read = startTask(s.store.getAuthToken());
        // The first attempt fails at once and the retry is due at 500 ms, so the read is still
        // pending at 499 ms and done at 500.
        time.advance(Milliseconds(499));
        QVERIFY(!read->done);
        time.advance(Milliseconds(1));
        QVERIFY(read->done);
        QCOMPARE(*read->value, std::optional<QString>("dummy-id-token-0002"));
        // "Keyring unavailable" is the failure text the fake uses here, and it is logged once at
        // Severe level. The retry line names attempt 2 of 3; because the second attempt succeeds,
        // no line for attempt 3 appears.
        QCOMPARE(log.messages(Level::Severe),
                 QStringList{QStringLiteral("Storage operation failed: Exception: Keyring unavailable")});
        QVERIFY(
            log.messages(Level::Fine).contains(QStringLiteral("Retrying storage operation (attempt 2/3)")));
        QVERIFY(
            !log.messages(Level::Fine).contains(QStringLiteral("Retrying storage operation (attempt 3/3)")));
    }

    void undecodableSyncDataFailsThreeTimesAndStaysAsStored() {
        VirtualTime time;
        RecordingLog log;
        Store s;
        // The value is not valid JSON, so every attempt fails at decoding even though the keyring
        // read itself works.
        const QString garbage = QStringLiteral("{\"pending\": [unquoted");
        s.backend->values.insert(SecureStorageService::kSyncData, garbage);
        auto read = startTask(s.store.getSyncData());
        QVERIFY(!read->done);
        // Attempts run at 0, 500 and 1500 ms; the second wait is 1000 ms, so the read is still
        // pending at 1499 ms.
        time.advance(Milliseconds(500));
        QVERIFY(!read->done);
        time.advance(Milliseconds(999));
        QVERIFY(!read->done);
        time.advance(Milliseconds(1));
        QVERIFY(read->done);
        QVERIFY(read->error);
        QVERIFY(read->errorMessage().contains(QLatin1String("sync_data is not valid JSON")));
        QCOMPARE(s.backend->calls, (QStringList{"read sync_data", "read sync_data", "read sync_data"}));
        const QStringList errors = log.messages(Level::Severe);
        // Each of the three attempts logs its failure, and a fourth line reports giving up after 3
        // attempts, all with the same message.
        QCOMPARE(errors.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(errors.at(i), QStringLiteral("Storage operation failed: ") + read->errorMessage());
        QCOMPARE(errors.at(3),
                 QStringLiteral("Storage operation failed after 3 attempts: ") + read->errorMessage());
        const QStringList retries = log.messages(Level::Fine).filter(QStringLiteral("Retrying"));
        QCOMPARE(retries, (QStringList{"Retrying storage operation (attempt 2/3)",
                                       "Retrying storage operation (attempt 3/3)"}));
        // The undecodable value is not rewritten by the failed reads.
        QCOMPARE(s.stored(SecureStorageService::kSyncData), garbage);
    }

    // A value that cannot be decoded is never rewritten, not even by a save
    // of another member.
    void saveIntoUndecodableSettingsFailsAndRewritesNothing_data() {
        // None of the rows is a settings object, so each counts as undecodable.
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{\"playerName\":";
        QTest::newRow("a list") << "[1,2]";
        QTest::newRow("a text") << "\"settings\"";
    }

    void saveIntoUndecodableSettingsFailsAndRewritesNothing() {
        QFETCH(QString, stored);
        VirtualTime time;
        Store s;
        s.backend->values.insert(SecureStorageService::kDeviceSettings, stored);
        // The save and the read are queued together. Both fail, and 5000 ms leaves room for all
        // the retries of both.
        auto save = startTask(s.store.saveDeviceSetting(QStringLiteral("teamName"), Json("Reds")));
        auto read = startTask(s.store.getDeviceSetting(QStringLiteral("teamName")));
        time.advance(Milliseconds(5000));
        QVERIFY(save->done && save->error);
        QVERIFY(read->done && read->error);
        QCOMPARE(s.stored(SecureStorageService::kDeviceSettings), stored);
        // No write call of any kind appears, so the failed decode stops the save before anything
        // is written.
        QVERIFY(!s.backend->calls.join(QLatin1Char(',')).contains(QLatin1String("write")));
    }

    void queuedOperationsRunInRequestOrder() {
        VirtualTime time;
        Store s;
        // Every keyring call takes 100 ms.
        s.backend->delay = Milliseconds(100);
        auto a = startTask(s.store.saveAuthToken(QStringLiteral("dummy-id-token-0003")));
        auto b = startTask(s.store.saveAllListsSortBy(QStringLiteral("name")));
        auto c = startTask(s.store.getAuthToken());
        auto d = startTask(s.store.saveDeviceSetting(QStringLiteral("playerName"), Json("Ana")));
        // Operations finish one at a time in start order, 100 ms apart. The device setting save
        // needs a read and a write, so it takes 200 ms.
        time.advance(Milliseconds(100));
        QVERIFY(a->done && !b->done && !c->done && !d->done);
        time.advance(Milliseconds(100));
        QVERIFY(b->done && !c->done);
        time.advance(Milliseconds(100));
        QVERIFY(c->done && !d->done);
        // The read was started after the token save and sees its value, because the save finished
        // first.
        QCOMPARE(*c->value, std::optional<QString>("dummy-id-token-0003"));
        time.advance(Milliseconds(200));
        QVERIFY(d->done);
        QCOMPARE(s.backend->calls,
                 (QStringList{"write auth_token", "write all_lists_sort_by", "read auth_token",
                              "read device_settings", "write device_settings"}));
    }

    void aRetryWaitsOutsideTheLock() {
        VirtualTime time;
        Store s;
        // Only the first write of sync data fails.
        s.backend->failNext(Op::Write, SecureStorageService::kSyncData);
        auto failing = startTask(s.store.saveSyncData(Json::parse(R"({"a":1})")));
        auto other = startTask(s.store.saveAllListsSortBy(QStringLiteral("faction")));
        // After settle the other save has finished while the failed one still waits its 500 ms.
        // The fake records the failed call as "write sync_data failed".
        time.settle();
        // The other operation has run while the first one waits to retry.
        QVERIFY(other->done);
        QVERIFY(!failing->done);
        time.advance(Milliseconds(500));
        // The retry runs once the 500 ms wait ends, and it succeeds.
        QVERIFY(failing->done);
        QVERIFY(!failing->error);
        QCOMPARE(s.backend->calls,
                 (QStringList{"write sync_data failed", "write all_lists_sort_by", "write sync_data"}));
    }

    void anOperationOnAnUnboundStoreFails() {
        VirtualTime time;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        // The store is built without init, so it is unbound.
        SecureStorageService store(backend);
        auto read = startTask(store.getAuthToken());
        time.advance(Milliseconds(2000));
        QVERIFY(read->done);
        // The failure carries the "not initialized" message, and the fake shows no keyring call.
        QCOMPARE(read->errorMessage(), QStringLiteral("Exception: Secure storage is not initialized"));
        QVERIFY(backend->calls.isEmpty());
        QVERIFY(startTask(store.init())->done);
        // Binding is allowed once: a second init fails.
        auto again = startTask(store.init());
        QVERIFY(again->done && again->error);
    }

    // ----- start-up self-test -----

    void selfTestPassesAndLeavesNoTestKey() {
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        SecureStorageService store(backend);
        QVERIFY(startTask(store.init())->done);
        // The self-test writes the test key, reads it back and removes it, so no value remains.
        // The passed line is logged at Fine level, and no warning is written.
        QCOMPARE(backend->calls, (QStringList{"write _test_key", "read _test_key", "remove _test_key"}));
        QVERIFY(backend->values.isEmpty());
        QVERIFY(log.messages(Level::Info).contains(QStringLiteral("Initializing secure storage service")));
        QVERIFY(log.messages(Level::Fine).contains(QStringLiteral("Secure storage test passed")));
        QVERIFY(log.messages(Level::Warning).isEmpty());
    }

    void selfTestWaitsAfterAFailedCall() {
        VirtualTime time;
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        // The next two writes of the test key fail.
        backend->failNext(Op::Write, SecureStorageService::kTestKey, 2);
        SecureStorageService store(backend);
        auto binding = startTask(store.init());
        // The self-test's attempts follow the same waits as operations: the first write fails at
        // 0, the second at 500 ms, and the third, at 1500 ms, succeeds.
        time.advance(Milliseconds(499));
        QCOMPARE(backend->calls.size(), 1);
        time.advance(Milliseconds(1));
        QCOMPARE(backend->calls.size(), 2);
        time.advance(Milliseconds(999));
        QVERIFY(!binding->done);
        time.advance(Milliseconds(1));
        QVERIFY(binding->done);
        // Each failed attempt logs a Severe line with its attempt number; once an attempt passes,
        // no "but continuing" line appears.
        QCOMPARE(log.messages(Level::Severe),
                 (QStringList{
                     "Error testing secure storage (attempt 1) | Error: Exception: Keyring unavailable",
                     "Error testing secure storage (attempt 2) | Error: Exception: Keyring unavailable"}));
        QVERIFY(log.messages(Level::Fine).contains(QStringLiteral("Secure storage test passed")));
        QVERIFY(!log.mentions(QStringLiteral("but continuing")));
    }

    // The start-up proof fails on every read-back: three warnings without
    // waits, the "continuing" line, and the store is registered and works.
    void selfTestMismatchStillRegistersTheStore() {
        TempDataDir data;
        VirtualTime time;
        RecordingConsole console;
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        // Every read of the test key returns other text, so each attempt of the self-test ends in
        // a value mismatch.
        backend->answerReadsWith(SecureStorageService::kTestKey, QStringLiteral("something else"));
        setSecureStoreBackendFactory([backend] { return backend; });
        // The core services build their keyring through the factory, so they use this fake.
        auto start = startTask(AppStartup::initializeCoreServices());
        time.settle();
        QVERIFY(start->done);
        QCOMPARE(log.messages(Level::Warning).filter(QStringLiteral("Secure storage")),
                 (QStringList{"Secure storage test failed - value mismatch",
                              "Secure storage test failed - value mismatch",
                              "Secure storage test failed - value mismatch",
                              "Secure storage initialization failed, but continuing"}));
        // Nine keyring calls touch the test key across the three attempts.
        QCOMPARE(backend->calls.filter(QStringLiteral("_test_key")).size(), 9);
        auto& registry = ServiceRegistry::instance();
        // The store and the app controller are registered despite the failed self-test, and the
        // registered store then saves without error.
        QVERIFY(registry.isRegistered<SecureStorageService>());
        QVERIFY(registry.isRegistered<AppController>());
        auto save =
            startTask(registry.find<SecureStorageService>().saveAllListsSortBy(QStringLiteral("name")));
        time.settle();
        QVERIFY(save->done && !save->error);
        time.advance(Milliseconds(5000));
    }

    // ----- no secret reaches a log line -----

    void noTokenPasswordOrEmailIsEverLogged() {
        TempDataDir data;
        VirtualTime time;
        RecordingLog log;
        LoggingService::initialize();
        time.settle();
        // Logging writes to a file in the temporary data directory. spinUntil waits, with a limit
        // of 5000, until the file sink is attached, so the file checked at the end holds the
        // lines.
        QVERIFY(spinUntil([] { return LoggingService::isFileLoggingAttached(); }, 5000));

        const QString token = QStringLiteral("dummy-id-token-9f2c41");
        const QString refresh = QStringLiteral("dummy-refresh-token-77ab0e");
        const QString email = QStringLiteral("player.one@example.test");
        const QString password = QStringLiteral("dummy-Passw0rd-5521");
        Store s;
        // Failing writes and reads of each secret, then successful ones.
        s.backend->failNext(Op::Write, SecureStorageService::kAuthToken, 3, QStringLiteral("Keyring locked"));
        // Three failing token writes match the three attempts of one save. The token is therefore
        // saved twice, and the later save is what leaves it readable. The email read fails once,
        // and its retry returns the value.
        s.backend->failNext(Op::Read, SecureStorageService::kUserEmail, 1);
        // The username is given the email text so that a secret in that field is checked too, and
        // the password travels inside the sync data.
        QList<std::shared_ptr<TaskOutcome<void>>> writes{
            startTask(s.store.saveAuthToken(token)),
            startTask(s.store.saveAuthToken(token)),
            startTask(s.store.saveRefreshToken(refresh)),
            startTask(s.store.saveUserEmail(email)),
            startTask(s.store.saveUserUsername(email)),
            startTask(s.store.saveSyncData(Json{{"lastPassword", password.toStdString()}}))};
        // 5000 ms lets every save, retries included, finish before the reads start.
        time.advance(Milliseconds(5000));
        auto tokenBack = startTask(s.store.getAuthToken());
        auto refreshBack = startTask(s.store.getRefreshToken());
        auto emailBack = startTask(s.store.getUserEmail());
        time.advance(Milliseconds(5000));
        QCOMPARE(*tokenBack->value, std::optional<QString>(token));
        QCOMPARE(*refreshBack->value, std::optional<QString>(refresh));
        QCOMPARE(*emailBack->value, std::optional<QString>(email));

        // A corrupted value holding secrets fails to decode without quoting them.
        s.backend->values.insert(
            SecureStorageService::kSyncData,
            QStringLiteral("{\"token\":\"%1\",\"mail\":\"%2\" %3").arg(token, email, password));
        // The stored text is cut short, so decoding fails on a text that holds the token, the
        // email and the password.
        auto corrupt = startTask(s.store.getSyncData());
        time.advance(Milliseconds(5000));
        QVERIFY(corrupt->done && corrupt->error);
        QVERIFY(startTask(s.store.clearAuthData())->done);

        // Both the recorded log lines and the log file are searched for each secret. The file must
        // also show the storage failures, so failing operations were logged there and the search
        // covers them.
        QVERIFY(!log.lines.isEmpty());
        const QString file = logFileText();
        QVERIFY(file.contains(QLatin1String("Storage operation failed")));
        for (const QString& secret : {token, refresh, email, password}) {
            QVERIFY2(!log.mentions(secret), qPrintable(secret));
            QVERIFY2(!file.contains(secret), qPrintable(secret));
        }
    }
};

// Runs without a GUI application; the moc include is needed because the Q_OBJECT test class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestSecureStorageService)
#include "tst_secure_storage_service.moc"
