/*
 * Tests the app controller's start-up. It checks which cloud client the controller takes at
 * construction, the order of logged start-up steps, the Tallyhall export flag with its 4 s limit,
 * and reloading unit default configurations from stored device settings. Each test builds
 * ControllerServices, starts the controller, drives VirtualTime and reads RecordingLog lines or
 * signal counts. inOrder checks that expected log lines appear as a subsequence, so unrelated
 * lines may fall between them.
 */
#include "cloud_fakes.h"
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "platform/app_settings.h"
#include "platform/service_registry.h"
#include "secure_store_fakes.h"
#include "services/firebase_rest_service.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using Level = LoggingService::Level;

namespace {

// True when `lines` holds `expected` in this order (other lines between).
bool inOrder(const QStringList& lines, const QStringList& expected, QString* missing) {
    // at is where the search for the next expected line begins. Each match moves it past that
    // line. For lines {a,x,b}: expecting {a,b} finds a at 0 and b at 2, giving true. Expecting
    // {b,a} finds b at 2, finds no a from 3, and reports "a" as missing.
    qsizetype at = 0;
    for (const QString& line : expected) {
        const qsizetype found = lines.indexOf(line, at);
        // Stops at the first expected line not found after the previous match and reports it
        // through missing.
        if (found < 0) {
            *missing = line;
            return false;
        }
        at = found + 1;
    }
    return true;
}

} // namespace

class TestAppController : public QObject {
    Q_OBJECT
private slots:
    void constructionTakesTheRegisteredCloudClientOrRegistersOne() {
        {
            auto cloud = std::make_shared<ScriptedCloudClient>();
            ControllerServices services(nullptr, cloud);
            AppController& c = services.startController();
            // A client handed to ControllerServices is the exact object firebaseService() returns.
            QCOMPARE(&c.firebaseService(), cloud.get());
        }
        {
            ControllerServices services;
            AppController& c = services.startController();
            // With no client given, the controller uses the one found in the service registry.
            QCOMPARE(&c.firebaseService(), &ServiceRegistry::instance().find<FirebaseRestService>());
        }
        {
            // None registered: the controller registers a client of its own
            // (pointed at a closed loopback port, so nothing leaves the machine).
            AppSettings::setOverride(Setting::FirestoreBase, QStringLiteral("http://127.0.0.1:9/v1"));
            // All three cloud bases point at the same closed local port, so every request the
            // controller's own client makes is refused.
            AppSettings::setOverride(Setting::FirebaseAuthBase, QStringLiteral("http://127.0.0.1:9/v1"));
            AppSettings::setOverride(Setting::FirebaseTokenBase, QStringLiteral("http://127.0.0.1:9/v1"));
            RecordingLog log;
            ControllerServices services;
            // Removing the registered client before start is what makes the controller create and
            // register a client of its own.
            ServiceRegistry::instance().remove<FirebaseRestService>();
            AppController& c = services.startController();
            // Its start-up configuration read ends (refused) before the next test.
            QVERIFY(spinUntil([&] { return log.mentions(QStringLiteral("Tallyhall config check completed")); }));
            QVERIFY(ServiceRegistry::instance().isRegistered<FirebaseRestService>());
            QCOMPARE(&c.firebaseService(), &ServiceRegistry::instance().find<FirebaseRestService>());
            // The registered client is a real one, not the scripted fake.
            QVERIFY(!dynamic_cast<ScriptedCloudClient*>(&c.firebaseService()));
            // The overrides are cleared so later tests use the normal settings.
            AppSettings::clearOverrides();
        }
    }

    void startUpRunsItsStepsInOrder() {
        VirtualTime time;
        RecordingLog log;
        RecordingConsole console;
        auto cloud = std::make_shared<ScriptedCloudClient>();
        cloud->tallyhallVisible = true;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        ControllerServices services(backend, cloud);
        // Set before start, so each secure store answer during start-up takes 10 ms of virtual
        // time.
        backend->delay = Milliseconds(10);
        AppController& c = services.startController();
        QSignalSpy ready(&c, &AppController::isDataReadyChanged);
        // One virtual second is enough for every background step to finish and log its completion
        // line.
        time.advance(Milliseconds(1000));

        QCOMPARE(console.lines.first(), QStringLiteral("=== AppController onInit called ==="));
        QString missing;
        // Only the relative order of these lines is checked. Other lines, such as completion
        // messages, may fall between them.
        const QStringList expected{
            "AppController onInit called",
            "=== STARTING APP INITIALIZATION ===",
            "Step 1: Loading settings...",
            "Loading all preferences...",
            "No teamName setting found, using default: ",
            "Step 2: Starting timers...",
            "=== CORE APP INITIALIZATION COMPLETED - UI READY ===",
            "Step 4: Loading local data in background...",
            "Step 5: Restoring authentication in background...",
            "Step 6: Loading folders in background...",
            "Step 7: Initializing sync service in background...",
            "Step 8: Checking Tallyhall config in background...",
            "Checking Tallyhall config...",
            "=== BACKGROUND INITIALIZATION STARTED ===",
        };
        const QStringList info = log.messages(Level::Info);
        QVERIFY2(inOrder(info, expected, &missing),
                 qPrintable(QStringLiteral("missing or out of order: ") + missing));
        QVERIFY(info.contains(QStringLiteral("Local data loading completed")));
        QVERIFY(info.contains(QStringLiteral("App initialized with 0 folders")));
        QVERIFY(info.contains(QStringLiteral("Tallyhall config check completed: visible")));
        QVERIFY(!info.contains(QStringLiteral("Step 3"))); // there is no step 3 line
        QVERIFY(log.messages(Level::Severe).isEmpty());
        QVERIFY(c.isDataReady());
        QVERIFY(c.showTallyhallExport());
        // isDataReady is announced once. Passing the safety timeout afterwards must not announce
        // it again.
        QCOMPARE(ready.count(), 1);
        time.advance(AppController::kSafetyTimeout);
        QCOMPARE(ready.count(), 1);
    }

    // Each row gives the delay of the scripted Tallyhall answer, the answer itself, whether it
    // fails, the expected flag and the exact log line.
    void tallyhallFlag_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("visible") << 1000 << true << false << true
                                 << "INFO Tallyhall config check completed: visible";
        QTest::newRow("hidden") << 0 << false << false << false
                                << "INFO Tallyhall config check completed: hidden";
        // The 60 s answer never arrives within the 4 s limit, so the flag defaults to false and
        // the timeout warning is logged.
        QTest::newRow("unreachable") << 60000 << true << false << false
                                     << "WARNING Tallyhall config check timed out at app controller level, "
                                        "defaulting to false";
        QTest::newRow("failing")
            << 100 << true << true << false
            << "SEVERE Error checking Tallyhall config: Exception: Document database unreachable";
    }

    void tallyhallFlag() {
        QFETCH(int, delayMs);
        QFETCH(bool, answer);
        QFETCH(bool, fails);
        QFETCH(bool, expected);
        QFETCH(QString, expectedLine);
        VirtualTime time;
        RecordingLog log;
        auto cloud = std::make_shared<ScriptedCloudClient>();
        cloud->tallyhallVisible = answer;
        cloud->tallyhallScript.delay = Milliseconds(delayMs);
        if (fails)
            cloud->tallyhallScript.failure = QStringLiteral("Document database unreachable");
        ControllerServices services(nullptr, cloud);
        AppController& c = services.startController();
        QSignalSpy changed(&c, &AppController::showTallyhallExportChanged);
        time.settle();
        // At 3999 ms only checks whose answer came in under 4000 ms have logged a result. The
        // unreachable row must not have logged one yet.
        time.advance(Milliseconds(3999));
        const bool settledEarly = log.mentions(QStringLiteral("Tallyhall config check completed")) ||
                                  log.mentions(QStringLiteral("Error checking Tallyhall config"));
        QCOMPARE(settledEarly, delayMs < 4000);
        // The last millisecond reaches 4000 ms. Every row must now have logged an outcome, by
        // answer, error or timeout.
        time.advance(Milliseconds(1));
        // Never later than 4 s.
        QVERIFY(log.mentions(QStringLiteral("Tallyhall config check completed")) ||
                log.mentions(QStringLiteral("Error checking Tallyhall config")));
        QCOMPARE(c.showTallyhallExport(), expected);
        // The change signal fires only when the flag turns true. A hidden, failed or timed-out
        // check leaves it at false and emits nothing.
        QCOMPARE(changed.count(), expected ? 1 : 0);
        QVERIFY2(log.lines.contains(expectedLine), qPrintable(log.lines.join('\n')));
        // A failure logs exactly one severe "Stack trace: " line besides the error line.
        if (fails)
            QVERIFY(log.messages(Level::Severe).filter(QStringLiteral("Stack trace: ")).size() == 1);
        // The cloud is asked once, even when the answer times out.
        QCOMPARE(cloud->tallyhallScript.calls, 1);
        // Runs past the slow answer of the unreachable row, so it completes before the test's
        // objects are destroyed.
        time.advance(Milliseconds(60000));
    }

    void tallyhallWithoutACloudClientIsHidden() {
        VirtualTime time;
        ControllerServices services;
        AppController& c = services.startController();
        time.settle();
        ServiceRegistry::instance().remove<FirebaseRestService>(true);
        // Created after the removal, so it records only the warnings from this one check.
        RecordingLog log;
        // With no client the check completes without waiting, leaves the flag false and logs a
        // single warning.
        QVERIFY(startTask(c._checkTallyhallConfig())->done);
        QVERIFY(!c.showTallyhallExport());
        QCOMPARE(
            log.messages(Level::Warning),
            QStringList{QStringLiteral("Firebase service not available, defaulting Tallyhall to false")});
    }

    // Each row gives the device settings text (empty for none), the config ids expected after
    // reloading, and the expected log line.
    void unitDefaults_data() {
        QTest::addColumn<QString>("stored"); // the device_settings text, empty for none
        QTest::addColumn<QStringList>("expectedIds");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("absent") << "" << QStringList() << "";
        QTest::newRow("map") << R"({"unit_default_configs":{"u1":{"children":[]},"u2":{}}})"
                             << QStringList{"u1", "u2"} << "INFO Loaded 2 unit default configurations";
        // The map may also be stored as JSON text inside a string. It is parsed, giving u1.
        QTest::newRow("JSON text of a map")
            << "{\"unit_default_configs\":\"{\\\"u1\\\":{\\\"n\\\":1}}\"}" << QStringList{"u1"}
            << "INFO Loaded 1 unit default configurations";
        // Text that does not parse as JSON empties the configurations and logs the parse position.
        QTest::newRow("text that is not JSON") << "{\"unit_default_configs\":\"{u1\"}" << QStringList()
                                               << "SEVERE Error loading unit defaults: Exception: The saved "
                                                  "unit default configurations are not valid "
                                                  "JSON (at byte 2)";
        QTest::newRow("not a map") << R"({"unit_default_configs":[1]})" << QStringList()
                                   << "SEVERE Error loading unit defaults: Exception: The saved unit default "
                                      "configurations are not a map";
        // One config that is not a map rejects them all, so u1 is not kept either.
        QTest::newRow("a configuration that is not a map")
            << R"({"unit_default_configs":{"u1":{},"u2":3}})" << QStringList()
            << "SEVERE Error loading unit defaults: Exception: A saved unit default configuration is not a "
               "map";
    }

    void unitDefaults() {
        QFETCH(QString, stored);
        QFETCH(QStringList, expectedIds);
        QFETCH(QString, expectedLine);
        VirtualTime time;
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        // Stored before start, so the start-up load finds one configuration, "old", which the
        // check below confirms.
        backend->values.insert(SecureStorageService::kDeviceSettings,
                               QStringLiteral(R"({"unit_default_configs":{"old":{}}})"));
        ControllerServices services(backend);
        AppController& c = services.startController();
        time.settle();
        QCOMPARE(int(c.unitDefaultConfigs().size()), 1);

        // Reloading replaces (or, on a failure, empties) what was loaded.
        if (stored.isEmpty())
            backend->values.remove(SecureStorageService::kDeviceSettings);
        else
            backend->values.insert(SecureStorageService::kDeviceSettings, stored);
        // Cleared so the checks see only the reload's lines.
        log.lines.clear();
        QVERIFY(startTask(c.loadAllUnitDefaults())->done);
        QStringList ids;
        // Every loaded config must be a JSON object, and the ids must come out as listed, for
        // example u1 then u2.
        for (const auto& [id, config] : c.unitDefaultConfigs()) {
            QVERIFY(config.is_object());
            ids.append(id);
        }
        QCOMPARE(ids, expectedIds);
        if (expectedLine.isEmpty())
            QVERIFY(log.messages(Level::Info).isEmpty() && log.messages(Level::Severe).isEmpty());
        else
            QVERIFY2(log.lines.contains(expectedLine), qPrintable(log.lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestAppController)
#include "tst_app_controller.moc"
