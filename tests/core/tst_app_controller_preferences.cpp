/*
 * Tests how the app controller loads, defaults and saves its six preferences, which are kept as
 * one JSON object under the device-settings key of a scripted secure-store backend. Each test
 * builds ControllerServices, starts the controller and runs virtual time. It then compares a
 * one-line preference string, signal-spy counts, recorded log lines and the stored JSON text. The
 * cases cover defaults written back for an empty store, how stored values of each kind are read, a
 * load that fails partway through, and the safety timer that shows the interface when the store is
 * slow. They also cover savePreference results, including failed writes and values of the wrong
 * kind.
 */
#include "controller_services.h"
#include "controllers/app_controller.h"
#include "secure_store_fakes.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using Json = AppController::Json;
using Op = ScriptedSecureStoreBackend::Op;
using Level = LoggingService::Level;

namespace {

// All six preferences are stored as one JSON text under this single key.
const QString kSettings = SecureStorageService::kDeviceSettings;

// Signal spies on the six preference signals.
struct PreferenceSpies {
    // One spy per preference change signal; counts() reports them in the same order that state()
    // prints the preferences.
    explicit PreferenceSpies(AppController& c)
        : showFactionFolders(&c, &AppController::showFactionFoldersChanged),
          unitCards(&c, &AppController::unitCardsStartExpandedChanged),
          selectionGroups(&c, &AppController::selectionGroupsStartExpandedChanged),
          fontSize(&c, &AppController::fontSizeMultiplierChanged),
          playerName(&c, &AppController::playerNameChanged), teamName(&c, &AppController::teamNameChanged) {}
    // Order: showFactionFolders, unitCardsStartExpanded, selectionGroupsStartExpanded,
    // fontSizeMultiplier, playerName, teamName.
    QList<int> counts() const {
        return {int(showFactionFolders.count()), int(unitCards.count()),  int(selectionGroups.count()),
                int(fontSize.count()),           int(playerName.count()), int(teamName.count())};
    }
    QSignalSpy showFactionFolders, unitCards, selectionGroups, fontSize, playerName, teamName;
};

// Prints a flag as the JSON words, so the state string reads like the stored values.
QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Every preference as "key=value", for comparing the whole state at once.
QString state(const AppController& c) {
    // The multiplier goes through QString::arg(double), which prints 1.0 as "1" and 1.5 as "1.5";
    // expected strings must use that form.
    return QStringLiteral("showFactionFolders=%1 unitCardsStartExpanded=%2 selectionGroupsStartExpanded=%3 "
                          "fontSizeMultiplier=%4 playerName=%5 teamName=%6")
        .arg(flag(c.showFactionFolders()), flag(c.unitCardsStartExpanded()),
             flag(c.selectionGroupsStartExpanded()))
        .arg(c.fontSizeMultiplier())
        .arg(c.playerName(), c.teamName());
}

// The defaults as state() prints them, with the multiplier 1.0 shown as "1".
const QString kDefaults =
    QStringLiteral("showFactionFolders=false unitCardsStartExpanded=true "
                   "selectionGroupsStartExpanded=true fontSizeMultiplier=1 playerName= teamName=");

} // namespace

class TestAppControllerPreferences : public QObject {
    Q_OBJECT
private slots:
    // With nothing stored, each of the six keys logs its default in order, the full set is written
    // back as one object, and each change signal fires once.
    void anEmptyStoreGetsTheSixDefaultsWrittenBack() {
        VirtualTime time;
        RecordingLog log;
        RecordingConsole console;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        ControllerServices services(backend);
        // The delay is set after the services are built but before start-up, so every store access
        // during start-up waits 10 ms.
        backend->delay = Milliseconds(10);
        AppController& c = services.startController();
        PreferenceSpies spies(c);
        time.advance(Milliseconds(1000));

        const QStringList expected{
            "No showFactionFolders setting found, using default: false",
            "No unitCardsStartExpanded setting found, using default: true",
            "No selectionGroupsStartExpanded setting found, using default: true",
            "No fontSizeMultiplier setting found, using default: 1.0",
            "No playerName setting found, using default: ",
            "No teamName setting found, using default: ",
        };
        const QStringList info = log.messages(Level::Info);
        QCOMPARE(info.filter(QStringLiteral(" setting found, using default: ")), expected);
        // The written-back text keeps the six keys in load order and stores the multiplier as the
        // real number 1.0 and the names as empty strings.
        QCOMPARE(services.backend->values.value(kSettings),
                 QStringLiteral(R"({"showFactionFolders":false,"unitCardsStartExpanded":true,)"
                                R"("selectionGroupsStartExpanded":true,"fontSizeMultiplier":1.0,)"
                                R"("playerName":"","teamName":""})"));
        QVERIFY(c.isDataReady());
        // "UI READY" comes after the last default line, so the defaults are settled before
        // start-up reports completion.
        QVERIFY(info.indexOf(QStringLiteral("=== CORE APP INITIALIZATION COMPLETED - UI READY ===")) >
                info.indexOf(expected.last()));
        QCOMPARE(state(c), kDefaults);
        // Every listener hears once, also where nothing changed.
        QCOMPARE(spies.counts(), (QList<int>{1, 1, 1, 1, 1, 1}));

        // The safety timer finds the data ready and does nothing else.
        time.advance(AppController::kSafetyTimeout);
        QCOMPARE(console.lines.filter(QStringLiteral("Safety")),
                 QStringList{QStringLiteral("Safety timeout check - isDataReady: true")});
    }

    void storedValuesAreRead_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedState");
        QTest::addColumn<QString>("expectedLine");
        const QString all = QStringLiteral(
            R"("unitCardsStartExpanded":true,"selectionGroupsStartExpanded":true,"playerName":"","teamName":"")");
        // An integer 2 is taken as the real number 2. A text multiplier is logged as stored but
        // leaves the value at 1.0.
        QTest::newRow("integer multiplier reads as a real number")
            << QStringLiteral(R"({"showFactionFolders":true,"fontSizeMultiplier":2,%1})").arg(all)
            << QStringLiteral(
                   "showFactionFolders=true unitCardsStartExpanded=true selectionGroupsStartExpanded=true "
                   "fontSizeMultiplier=2 playerName= teamName=")
            << "Loaded fontSizeMultiplier setting: 2";
        QTest::newRow("real multiplier")
            << QStringLiteral(R"({"showFactionFolders":false,"fontSizeMultiplier":1.25,%1})").arg(all)
            << QStringLiteral(
                   "showFactionFolders=false unitCardsStartExpanded=true selectionGroupsStartExpanded=true "
                   "fontSizeMultiplier=1.25 playerName= teamName=")
            << "Loaded fontSizeMultiplier setting: 1.25";
        QTest::newRow("text multiplier reads as 1.0")
            << QStringLiteral(R"({"showFactionFolders":false,"fontSizeMultiplier":"big",%1})").arg(all)
            << kDefaults << "Loaded fontSizeMultiplier setting: big";
        // A flag is true only for the JSON value true: the text "true" and the number 1 both give
        // false, not the default true.
        QTest::newRow("a flag is true only for the boolean true")
            << QStringLiteral(R"({"showFactionFolders":"true","fontSizeMultiplier":1.0,)"
                              R"("unitCardsStartExpanded":1,"selectionGroupsStartExpanded":false,)"
                              R"("playerName":"Ana","teamName":"Reds"})")
            << QStringLiteral(
                   "showFactionFolders=false unitCardsStartExpanded=false "
                   "selectionGroupsStartExpanded=false fontSizeMultiplier=1 playerName=Ana teamName=Reds")
            << "Loaded playerName setting: Ana";
    }

    void storedValuesAreRead() {
        QFETCH(QString, stored);
        QFETCH(QString, expectedState);
        QFETCH(QString, expectedLine);
        VirtualTime time;
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        backend->values.insert(kSettings, stored);
        ControllerServices services(backend);
        AppController& c = services.startController();
        time.settle();
        QCOMPARE(state(c), expectedState);
        QVERIFY2(log.messages(Level::Info).contains(expectedLine), qPrintable(log.lines.join('\n')));
        // All six keys are present in every row, so no "setting found" default line may appear.
        QVERIFY(log.messages(Level::Info).filter(QStringLiteral("setting found")).isEmpty());
        // Nothing present is rewritten.
        QCOMPARE(backend->values.value(kSettings), stored);
    }

    // A name that is not a text fails the whole load: the six take their
    // defaults, and no default is written for the keys after it.
    void aStoredNameThatIsNotATextFailsTheWholeLoad() {
        VirtualTime time;
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        // playerName holds a number, while unitCardsStartExpanded, selectionGroupsStartExpanded,
        // fontSizeMultiplier and teamName are absent.
        backend->values.insert(kSettings, QStringLiteral(R"({"showFactionFolders":true,"playerName":7})"));
        ControllerServices services(backend);
        backend->delay = Milliseconds(10);
        AppController& c = services.startController();
        PreferenceSpies spies(c);
        time.advance(Milliseconds(5000));
        QCOMPARE(state(c), kDefaults);
        // Even after the failure, every change signal fires once, carrying the defaults.
        QCOMPARE(spies.counts(), (QList<int>{1, 1, 1, 1, 1, 1}));
        QVERIFY(log.messages(Level::Severe)
                    .contains(QStringLiteral(
                        "Error loading preferences: Exception: The stored playerName is not a text")));
        // Keys are handled in order: the three missing ones before playerName got defaults written
        // back, teamName after it did not, and the stored 7 is left as it was.
        QCOMPARE(backend->values.value(kSettings),
                 QStringLiteral(R"({"showFactionFolders":true,"playerName":7,"unitCardsStartExpanded":true,)"
                                R"("selectionGroupsStartExpanded":true,"fontSizeMultiplier":1.0})"));
        QVERIFY(c.isDataReady());
    }

    // A store slower than 3 s: the safety timer shows the interface, and the
    // preferences take effect when they arrive.
    void aSlowStoreTriggersTheSafetyTimeout() {
        VirtualTime time;
        RecordingLog log;
        RecordingConsole console;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        backend->values.insert(kSettings, QStringLiteral(R"({"fontSizeMultiplier":1.5})"));
        ControllerServices services(backend);
        // Every store access waits 400 ms, so at 3000 ms the stored values have not yet reached
        // the controller.
        backend->delay = Milliseconds(400);
        AppController& c = services.startController();
        QSignalSpy ready(&c, &AppController::isDataReadyChanged);
        // At 2999 ms nothing is ready; at 3000 ms the safety timer forces it.
        time.advance(Milliseconds(2999));
        QVERIFY(!c.isDataReady());
        time.advance(Milliseconds(1));
        QVERIFY(c.isDataReady());
        QCOMPARE(console.lines.filter(QStringLiteral("Safety")),
                 (QStringList{"Safety timeout check - isDataReady: false",
                              "Safety timeout triggered - forcing UI to show"}));
        QVERIFY(log.messages(Level::Warning)
                    .contains(QStringLiteral("Safety timeout triggered - forcing UI to show")));
        // The interface shows with the default multiplier; the stored 1.5 is not yet applied.
        QCOMPARE(c.fontSizeMultiplier(), 1.0);

        time.advance(Milliseconds(10000));
        QCOMPARE(c.fontSizeMultiplier(), 1.5);
        // The later arrival of the preferences does not signal readiness again.
        QCOMPARE(ready.count(), 1); // set once, never again
    }

    // Columns: the key, its value as JSON text, the expected state string and the value as the log
    // prints it.
    void savePreference_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON
        QTest::addColumn<QString>("expectedState");
        QTest::addColumn<QString>("loggedValue");
        QTest::newRow("flag") << "showFactionFolders"
                              << "true"
                              << QString(kDefaults).replace("showFactionFolders=false",
                                                            "showFactionFolders=true")
                              << "true";
        QTest::newRow("real multiplier")
            << "fontSizeMultiplier"
            << "1.5" << QString(kDefaults).replace("fontSizeMultiplier=1", "fontSizeMultiplier=1.5") << "1.5";
        QTest::newRow("whole multiplier")
            << "fontSizeMultiplier"
            << "2" << QString(kDefaults).replace("fontSizeMultiplier=1", "fontSizeMultiplier=2") << "2";
        // A text multiplier is stored and logged but leaves the shown value at 1.0.
        QTest::newRow("multiplier of another kind") << "fontSizeMultiplier"
                                                    << "\"huge\"" << kDefaults << "huge";
        QTest::newRow("name") << "teamName"
                              << "\"Blue Wolves\""
                              << QString(kDefaults).replace("teamName=", "teamName=Blue Wolves")
                              << "Blue Wolves";
        // Saving the value already shown still fires that preference's signal once.
        QTest::newRow("unchanged value still notifies") << "playerName"
                                                        << "\"\"" << kDefaults << "";
        // A key outside the six is stored and logged, yet changes no field and fires no signal.
        QTest::newRow("other key changes no field") << "overlayEnabled"
                                                    << "true" << kDefaults << "true";
    }

    void savePreference() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expectedState);
        QFETCH(QString, loggedValue);
        VirtualTime time;
        ControllerServices services;
        AppController& c = services.startController();
        time.settle();
        // The recorder is created after start-up, so it holds only the save's two lines.
        RecordingLog log;
        PreferenceSpies spies(c);
        const Json json = Json::parse(value.toStdString());
        auto save = startTask(c.savePreference(key, json));
        time.settle();
        QVERIFY(save->done && !save->error);
        QCOMPARE(save->value, std::optional<bool>(true));
        QCOMPARE(state(c), expectedState);
        // Counts spies that fired exactly once: one for any of the six keys, including when the
        // value did not change, and zero for another key.
        const int notified = spies.counts().count(1);
        QCOMPARE(notified, AppController::preferenceKeys().contains(key) ? 1 : 0);
        QCOMPARE(log.messages(Level::Info),
                 (QStringList{QStringLiteral("Saving preference %1: %2").arg(key, loggedValue),
                              QStringLiteral("Updated %1 observable to: %2").arg(key, loggedValue)}));
        const Json stored = Json::parse(services.backend->values.value(kSettings).toStdString());
        // The store keeps the JSON value as given, e.g. the text "huge" for the multiplier.
        QCOMPARE(stored.at(key.toStdString()), json);
    }

    void aFailedSaveKeepsTheShownValue() {
        VirtualTime time;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        ControllerServices services(backend);
        AppController& c = services.startController();
        time.settle();
        RecordingLog log;
        PreferenceSpies spies(c);
        // Makes the backend's writes to the settings key fail, per this call's arguments.
        backend->failNext(Op::Write, kSettings, 3);
        auto save = startTask(c.savePreference(QStringLiteral("playerName"), Json("Ana")));
        // 2000 ms lets the save run through its failed writes to the end.
        time.advance(Milliseconds(2000));
        // A failed write does not fail the task; it completes with the value false.
        QVERIFY(save->done && !save->error);
        QCOMPARE(c.playerName(), QString());
        // The caller hears that nothing was stored.
        QCOMPARE(save->value, std::optional<bool>(false));
        // No signal fires, because the field was not changed.
        QCOMPARE(spies.counts(), (QList<int>{0, 0, 0, 0, 0, 0}));
        QVERIFY(log.messages(Level::Severe)
                    .contains(QStringLiteral(
                        "Error saving preference playerName: Exception: Keyring unavailable")));
    }

    // The settings screen's flag must be a flag: anything else is refused
    // after the store took it, and the field keeps its value.
    void aFlagSavedWithAnotherKindIsRefused() {
        VirtualTime time;
        ControllerServices services;
        AppController& c = services.startController();
        time.settle();
        RecordingLog log;
        auto save = startTask(c.savePreference(QStringLiteral("unitCardsStartExpanded"), Json("no")));
        time.settle();
        QVERIFY(save->done && !save->error);
        // The save reports false and the field keeps its default true; exactly one severe line
        // names the key.
        QCOMPARE(save->value, std::optional<bool>(false));
        QVERIFY(c.unitCardsStartExpanded());
        QCOMPARE(log.messages(Level::Severe).size(), 1);
        QVERIFY(log.messages(Level::Severe)
                    .first()
                    .startsWith(QStringLiteral("Error saving preference unitCardsStartExpanded: ")));
    }
};

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestAppControllerPreferences)
#include "tst_app_controller_preferences.moc"
