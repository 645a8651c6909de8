// The calculator's modifiers as rows and settings, the delayed save, the
// stored targets and hidden-target setting, the results rows and the custom
// target editor's rules (virtual time, in-memory and scripted store).

#include "calculator_fixtures.h"
#include "controller_services.h"
#include "models/profile_grouping.h"
#include "platform/service_registry.h"
#include "secure_store_fakes.h"
#include "services/secure_storage_service.h"
#include "test_support.h"
#include "view_models/mathhammer_modifiers.h"
#include "view_models/mathhammer_results_view.h"
#include "view_models/mathhammer_storage.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using Level = LoggingService::Level;
using Json = nlohmann::ordered_json;

namespace {

// Goes through the stepper list built from the state and returns the first one whose label
// matches. With no match it returns a default-constructed model, so callers compare the returned
// label to catch a label the panel does not show.
ModifierStepperModel stepperOf(const MathHammerScreenState& state, const QString& label) {
    for (const auto& s : MathHammerModifiers::steppers(state))
        if (s.label == label)
            return s;
    return {};
}

// Keeps the order in which chips() yields the chips, so list comparisons check both which chips
// are shown and their panel order.
QStringList chipLabels(const MathHammerScreenState& state) {
    QStringList out;
    for (const auto& c : MathHammerModifiers::chips(state))
        out.append(c.label);
    return out;
}

// The predicate always answers true and is passed as the last argument of every loading call here,
// so the loads never stop on it.
std::function<bool()> open() {
    return [] { return true; };
}

} // namespace

// QtTest runs every private slot as a test; init and cleanup wrap each one, so each test starts
// with a fresh directory, clock, log, backend and service bundle.
class TestMathHammerSettings : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TempDataDir> data;
    std::unique_ptr<VirtualTime> time;
    std::unique_ptr<RecordingLog> log;
    // Shared because the test and the service bundle both hold it; tests inspect its stored values
    // and recorded calls directly to see what the code under test read or wrote.
    std::shared_ptr<ScriptedSecureStoreBackend> backend;
    std::unique_ptr<ControllerServices> services;

    // Parses whatever text the backend holds under the device-settings key; when nothing is stored
    // it yields a null Json rather than attempting to parse an empty string.
    Json deviceSettings() const {
        const QString text = backend->values.value(SecureStorageService::kDeviceSettings);
        return text.isEmpty() ? Json() : Json::parse(text.toStdString());
    }
    // Counts the backend's recorded calls equal to "write <key>". Loading tests expect zero, and
    // the saver tests use it to show that several changes make a single write.
    int writesOf(const QString& key) const { return int(backend->calls.count(QStringLiteral("write ") + key)); }
    // Runs a task to its end in virtual time (the store waits between its attempts).
    void finish(QCoro::Task<> task) {
        // The loop advances at most 20 steps of 250 ms, which is 5 seconds of virtual time. It
        // stops as soon as the task reports done, so quick tasks do not burn the whole budget.
        auto outcome = startTask(std::move(task));
        for (int i = 0; i < 20 && !outcome->done; ++i)
            runFor(Milliseconds(250));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
    }
    // Advancing alone only moves the virtual clock. Settling afterwards lets the work that the
    // advance made due finish before the caller checks the backend or the log.
    void runFor(Milliseconds ms) {
        time->advance(ms);
        time->settle();
    }

private slots:
    // The backend is built before the service bundle because the bundle is constructed from it.
    void init() {
        data = std::make_unique<TempDataDir>();
        time = std::make_unique<VirtualTime>();
        log = std::make_unique<RecordingLog>();
        backend = std::make_shared<ScriptedSecureStoreBackend>();
        services = std::make_unique<ControllerServices>(backend);
    }
    // Tears down in reverse order of creation, so the services release the backend before the
    // test's own handle drops it, and the clock and directory outlive everything that may use
    // them.
    void cleanup() {
        services.reset();
        backend.reset();
        log.reset();
        time.reset();
        data.reset();
    }

    // --- Steppers and chips ----------------------------------------------------------------

    void steppers_data() {
        // Each row sets one stepper to a value and gives the expected label text, whether up and
        // down are enabled, the values a press of each would give, the value a tap gives, and the
        // highlight kind.
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("upValue");
        QTest::addColumn<int>("downValue");
        QTest::addColumn<int>("tapValue");
        QTest::addColumn<int>("highlight"); // 0 none, 1 positive, 2 negative
        // Hit at +2, and at a stored +5, both disable up while upValue still reads value+1 (3 and
        // 6). The neighbour values are therefore computed even when the button that would use them
        // is off.
        QTest::newRow("hit +2") << "Hit" << 2 << "+2 to Hit" << false << true << 3 << 1 << 0 << 1;
        QTest::newRow("hit -2") << "Hit" << -2 << "-2 to Hit" << true << false << -1 << -3 << 0 << 2;
        QTest::newRow("hit 0") << "Hit" << 0 << "Hit" << true << true << 1 << -1 << 0 << 0;
        QTest::newRow("stored hit 5") << "Hit" << 5 << "+5 to Hit" << false << true << 6 << 4 << 0 << 1;
        // At +1, both directions stay enabled, and the neighbours are 2 and 0.
        QTest::newRow("wound +1") << "Wound" << 1 << "+1 to Wound" << true << true << 2 << 0 << 0 << 1;
        // AP tops out at +8 and bottoms out at -8, while +7 leaves both buttons on. A and S tops
        // out at +5, and BS bottoms out at -5.
        QTest::newRow("AP 8") << "AP" << 8 << "+8 to AP" << false << true << 9 << 7 << 0 << 1;
        QTest::newRow("AP -8") << "AP" << -8 << "-8 to AP" << true << false << -7 << -9 << 0 << 2;
        QTest::newRow("AP 7") << "AP" << 7 << "+7 to AP" << true << true << 8 << 6 << 0 << 1;
        QTest::newRow("A 5") << "A" << 5 << "+5 to A" << false << true << 6 << 4 << 0 << 1;
        QTest::newRow("A -5") << "A" << -5 << "-5 to A" << true << false << -4 << -6 << 0 << 2;
        QTest::newRow("S 5") << "S" << 5 << "+5 to S" << false << true << 6 << 4 << 0 << 1;
        QTest::newRow("BS -5") << "BS" << -5 << "-5 to BS" << true << false << -4 << -6 << 0 << 2;
        // Damage at -2 is labelled "Half Damage" instead of a signed number. At 0 the plain name
        // shows with no highlight, as with Hit at 0.
        QTest::newRow("half damage") << "Damage" << -2 << "Half Damage" << true << false << -1 << -3 << 0 << 2;
        QTest::newRow("damage 0") << "Damage" << 0 << "Damage" << true << true << 1 << -1 << 0 << 0;
        // Critical thresholds run the other way. "Up" lowers the number (6 to 5), so at 6 up is on
        // and down is off, and at 2 up is off. A tap gives 6, and only a threshold below 6 is
        // highlighted as positive.
        QTest::newRow("crit hit 6") << "Critical Hit" << 6 << "Crit Hit on 6+" << true << false << 5 << 7 << 6 << 0;
        QTest::newRow("crit hit 5") << "Critical Hit" << 5 << "Crit Hit on 5+" << true << true << 4 << 6 << 6 << 1;
        QTest::newRow("crit hit 2") << "Critical Hit" << 2 << "Crit Hit on 2+" << false << true << 1 << 3 << 6 << 1;
        QTest::newRow("crit wound 4") << "Critical Wound" << 4 << "Crit Wound on 4+" << true << true << 3 << 5 << 6
                                      << 1;
        // A reroll level of 7, which has no matching option, still reads "No Hit Rerolls",
        // disables up, and is highlighted as positive.
        QTest::newRow("reroll level without option") << "Hit Rerolls" << 7 << "No Hit Rerolls" << false << true << 8
                                                     << 6 << 0 << 1;
        QTest::newRow("sustained 3") << "Sustained Hits" << 3 << "Sustained Hits 3" << false << true << 4 << 2 << 0
                                     << 1;
    }

    // The stepper is fetched once from the default state to learn its key, then fetched again
    // after setInt. stepperOf returns a copy, so the first model would not show the new value.
    void steppers() {
        QFETCH(QString, label);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(bool, up);
        QFETCH(bool, down);
        QFETCH(int, upValue);
        QFETCH(int, downValue);
        QFETCH(int, tapValue);
        QFETCH(int, highlight);
        MathHammerScreenState state;
        ModifierStepperModel s = stepperOf(state, label);
        QCOMPARE(s.label, label);
        QVERIFY(MathHammerModifiers::setInt(state, s.key, value));
        s = stepperOf(state, label);
        QCOMPARE(s.text(), text);
        QCOMPARE(s.upEnabled(), up);
        QCOMPARE(s.downEnabled(), down);
        QCOMPARE(s.upValue(), upValue);
        QCOMPARE(s.downValue(), downValue);
        QCOMPARE(s.tapValue(), tapValue);
        // The highlight is cast to int so it can be compared with the column's codes: 0 none, 1
        // positive, 2 negative.
        QCOMPARE(int(s.highlight()), highlight);
    }

    // A default state is ranged, so the panel lists BS and the ranged chips. Clearing _isRanged
    // swaps BS for WS under the same key mathhammer_skillModifier, and swaps the four ranged chips
    // for "Charged". Cover is set first to show that hiding a chip does not clear it.
    void panelOrderAndTheWeaponType() {
        MathHammerScreenState state;
        QStringList labels;
        for (const auto& s : MathHammerModifiers::steppers(state))
            labels.append(s.label);
        QCOMPARE(labels, QStringList({"A", "BS", "S", "AP", "Damage", "Hit", "Wound", "Hit Rerolls", "Wound Rerolls",
                                      "Critical Hit", "Critical Wound", "Sustained Hits"}));
        QCOMPARE(chipLabels(state), QStringList({"Lethal Hits", "Devastating Wounds", "Reroll Damage",
                                                 "Reroll # of Attacks", "Cover", "Within Half Range", "Stationary",
                                                 "Overwatch"}));
        state._cover = true;
        state._isRanged = false;
        QCOMPARE(stepperOf(state, "WS").key, QStringLiteral("mathhammer_skillModifier"));
        QCOMPARE(chipLabels(state), QStringList({"Lethal Hits", "Devastating Wounds", "Reroll Damage",
                                                 "Reroll # of Attacks", "Charged"}));
        // The hidden chip keeps its value.
        QVERIFY(state._cover);
        QCOMPARE(MathHammerModifiers::settingsOf(state).at("mathhammer_cover").get<bool>(), true);
    }

    // ordered_json keeps insertion order, so the order of items() here is the order settingsOf
    // builds. It must equal the storage key list exactly.
    void settingsInStorageOrder() {
        MathHammerScreenState state;
        QStringList keys;
        const Json settings = MathHammerModifiers::settingsOf(state);
        for (const auto& [key, value] : settings.items())
            keys.append(QString::fromStdString(key));
        QCOMPARE(keys, SecureStorageService::calculatorSettingKeys());
        // Exactly two default values start with 6, matching the two critical thresholds that
        // default to 6 elsewhere in this file.
        QCOMPARE(QString::fromStdString(MathHammerModifiers::defaultSettings().dump()).count(QStringLiteral(":6")), 2);
    }

    // --- Loading -----------------------------------------------------------------------------

    void loadingSettings_data() {
        // Each row gives the stored device-settings text, the loaded Hit, Cover, Critical Hit and
        // Wound values, and the keys that must each produce a loading warning.
        QTest::addColumn<QString>("stored"); // device_settings, "" for none
        QTest::addColumn<int>("hit");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<int>("critHit");
        QTest::addColumn<int>("wound");
        QTest::addColumn<QStringList>("wrong");
        QTest::newRow("none stored") << "" << 0 << false << 6 << 0 << QStringList{};
        // The unknown key "other" is ignored without a warning. Wound, which is absent, takes its
        // default of 0.
        QTest::newRow("stored values") << "{\"mathhammer_hitModifier\":5,\"mathhammer_cover\":true,"
                                          "\"mathhammer_criticalHitOn\":4,\"other\":1}"
                                       << 5 << true << 4 << 0 << QStringList{};
        // A text "2" under the Hit key is rejected alone. Hit falls back to 0 while Wound 1 and
        // Cover true still load, so one bad key does not spoil the rest.
        QTest::newRow("a text gets its own default")
            << "{\"mathhammer_hitModifier\":\"2\",\"mathhammer_woundModifier\":1,\"mathhammer_cover\":true}" << 0
            << true << 6 << 1 << QStringList{"mathhammer_hitModifier"};
        // 1.5 is not taken as an integer, so Hit returns to 0, while the whole numbers -1 and 3
        // load normally.
        QTest::newRow("a fraction gets its own default")
            << "{\"mathhammer_hitModifier\":1.5,\"mathhammer_woundModifier\":-1,\"mathhammer_criticalHitOn\":3}" << 0
            << false << 3 << -1 << QStringList{"mathhammer_hitModifier"};
        // The number 1 under the boolean Cover key is rejected, so Cover stays false, yet the same
        // 1 under Hit loads.
        QTest::newRow("a number where a flag belongs")
            << "{\"mathhammer_cover\":1,\"mathhammer_hitModifier\":1}" << 1 << false << 6 << 0
            << QStringList{"mathhammer_cover"};
    }

    // Hit is preset to 9 so that a load which skipped the key would be caught. Critical Wound is
    // checked at 6 because no row stores it. When no key is expected to be wrong, no warning
    // mentioning modifier settings may appear at all.
    void loadingSettings() {
        QFETCH(QString, stored);
        QFETCH(int, hit);
        QFETCH(bool, cover);
        QFETCH(int, critHit);
        QFETCH(int, wound);
        QFETCH(QStringList, wrong);
        if (!stored.isEmpty())
            backend->values.insert(SecureStorageService::kDeviceSettings, stored);
        auto state = std::make_shared<MathHammerScreenState>();
        state->_hitModifier = 9; // replaced by the stored value or the default
        awaitTask(MathHammerStorage::loadModifierSettings(state, services->store, open()));
        QCOMPARE(state->_hitModifier, hit);
        QCOMPARE(state->_cover, cover);
        QCOMPARE(state->_criticalHitOn, critHit);
        QCOMPARE(state->_woundModifier, wound);
        QCOMPARE(state->_criticalWoundOn, 6);
        const QStringList warnings = log->messages(Level::Warning);
        for (const QString& key : wrong)
            QVERIFY2(warnings.join(QLatin1Char('\n')).contains(QStringLiteral("Error loading modifier settings: ") + key),
                     qPrintable(warnings.join(QLatin1Char('\n'))));
        if (wrong.isEmpty())
            QVERIFY(warnings.filter(QStringLiteral("modifier settings")).isEmpty());
        // Nothing stored is rewritten by loading.
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 0);
    }

    // Every read attempt fails, so the stored Hit of 1 never arrives. Two seconds of virtual time
    // cover the waits between attempts. The task must still finish without an error, leave the
    // default of 0, and log the warning.
    void aFailingLoadLeavesTheDefaults() {
        backend->values.insert(SecureStorageService::kDeviceSettings, "{\"mathhammer_hitModifier\":1}");
        backend->failNext(ScriptedSecureStoreBackend::Op::Read, SecureStorageService::kDeviceSettings,
                          SecureStorageService::kMaxAttempts);
        auto state = std::make_shared<MathHammerScreenState>();
        auto outcome = startTask(MathHammerStorage::loadModifierSettings(state, services->store, open()));
        runFor(Milliseconds(2000));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QCOMPARE(state->_hitModifier, 0);
        QVERIFY(log->messages(Level::Warning).join(QLatin1Char('\n')).contains("Error loading modifier settings: "));
    }

    // --- The delayed save ------------------------------------------------------------------------

    void threeChangesMakeOneWrite() {
        auto state = std::make_shared<MathHammerScreenState>();
        // An unrelated key is stored beforehand to show that the save merges into the existing
        // device settings instead of replacing them; "selected_theme" survives the write.
        backend->values.insert(SecureStorageService::kDeviceSettings, "{\"selected_theme\":\"cream\"}");
        MathHammerSettingsSaver saver(state, services->store);
        for (int v = 1; v <= 3; ++v) {
            state->_hitModifier = v;
            saver.schedule();
            runFor(Milliseconds(200));
        }
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 0);
        runFor(Milliseconds(299));
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 0);
        runFor(Milliseconds(1));
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 1);
        const Json settings = deviceSettings();
        QCOMPARE(settings.at("selected_theme").get<std::string>(), std::string("cream"));
        QCOMPARE(settings.at("mathhammer_hitModifier").get<int>(), 3);
        QStringList keys;
        for (const auto& [key, value] : settings.items())
            if (QString::fromStdString(key).startsWith(QStringLiteral("mathhammer_")))
                keys.append(QString::fromStdString(key));
        QCOMPARE(keys, SecureStorageService::calculatorSettingKeys());
        QVERIFY(log->mentions(QStringLiteral("Saved modifier settings to storage")));
        // Once the delayed write has run, the saver has nothing left pending.
        QVERIFY(!saver.isPending());
    }

    // A schedule is left pending and then the state is reset. writeDefaults stores the default
    // values straight away in one write, without waiting for the delay.
    void resetWritesTheDefaultsAtOnce() {
        auto state = std::make_shared<MathHammerScreenState>();
        MathHammerSettingsSaver saver(state, services->store);
        state->_hitModifier = 2;
        state->_cover = true;
        state->_criticalHitOn = 3;
        saver.schedule();
        // The reset happens before writeDefaults, so the state and the stored defaults agree when
        // the pending save later fires.
        MathHammerModifiers::resetToDefaults(*state);
        awaitTask(saver.writeDefaults());
        Json settings = deviceSettings();
        QCOMPARE(settings.at("mathhammer_hitModifier").get<int>(), 0);
        QCOMPARE(settings.at("mathhammer_cover").get<bool>(), false);
        QCOMPARE(settings.at("mathhammer_criticalHitOn").get<int>(), 6);
        QCOMPARE(settings.at("mathhammer_criticalWoundOn").get<int>(), 6);
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 1);
        QVERIFY(log->mentions(QStringLiteral("Cleared modifier settings from storage")));
        // The pending delayed save still runs.
        QVERIFY(saver.isPending());
    }

    // Only 100 ms pass, far short of the delay, yet flush writes the pending change. Settling
    // without advancing the clock is enough for that write to land.
    void closingWritesAPendingSaveAtOnce() {
        auto state = std::make_shared<MathHammerScreenState>();
        auto saver = std::make_unique<MathHammerSettingsSaver>(state, services->store);
        state->_lethalHits = true;
        saver->schedule();
        runFor(Milliseconds(100));
        saver->flush();
        saver.reset();
        time->settle();
        QCOMPARE(deviceSettings().at("mathhammer_lethalHits").get<bool>(), true);
        // Nothing pending: nothing written.
        MathHammerSettingsSaver idle(state, services->store);
        // A saver with nothing scheduled writes nothing on flush, so the count stays at the single
        // write from the first saver.
        idle.flush();
        time->settle();
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 1);
    }

    // Every write attempt fails. 500 ms cover the save delay, and the further 2000 ms cover the
    // waits between attempts, after which the failure must appear as a warning.
    void aFailingSaveIsLogged() {
        auto state = std::make_shared<MathHammerScreenState>();
        MathHammerSettingsSaver saver(state, services->store);
        backend->failNext(ScriptedSecureStoreBackend::Op::Write, SecureStorageService::kDeviceSettings,
                          SecureStorageService::kMaxAttempts);
        saver.schedule();
        runFor(Milliseconds(500));
        runFor(Milliseconds(2000));
        QVERIFY(log->messages(Level::Warning).join(QLatin1Char('\n')).contains("Error saving modifier settings: "));
    }

    // --- Targets ------------------------------------------------------------------------------------

    void hidingABuiltInStoresTheSetting() {
        auto state = std::make_shared<MathHammerScreenState>();
        MathHammerStorage::toggleTargetHide(*state, QStringLiteral("Light Infantry"), std::nullopt);
        awaitTask(MathHammerStorage::saveHiddenTargets(state, services->store));
        const Json settings = deviceSettings();
        QVERIFY(settings.at("mathhammer_hidden_targets").is_string());
        QCOMPARE(QString::fromStdString(settings.at("mathhammer_hidden_targets").get<std::string>()),
                 QStringLiteral("{\"defaultTargets\":[\"Light Infantry\"],\"customIndices\":[]}"));
        QVERIFY(log->mentions(QStringLiteral("Saved hidden targets: 1 default, 0 custom")));
        // Loaded again by a new opening, it stays hidden.
        auto again = std::make_shared<MathHammerScreenState>();
        awaitTask(MathHammerStorage::loadHiddenTargets(again, services->store, open()));
        QVERIFY(again->_hiddenDefaultTargets.contains(QStringLiteral("Light Infantry")));
        // boltRifleRows shows six built-in rows with nothing hidden, so five definitions here
        // means the hidden one is left out after the reload.
        QCOMPARE(again->_targetDefinitions().size(), 5);
        // Names keep the order they were hidden in.
        MathHammerStorage::toggleTargetHide(*state, QStringLiteral("Heavy Vehicle"), std::nullopt);
        MathHammerStorage::toggleTargetHide(*state, QStringLiteral("Elite Infantry"), std::nullopt);
        QCOMPARE(MathHammerStorage::hiddenTargetsText(*state),
                 QStringLiteral("{\"defaultTargets\":[\"Light Infantry\",\"Heavy Vehicle\",\"Elite Infantry\"],"
                                "\"customIndices\":[]}"));
        MathHammerStorage::toggleTargetHide(*state, QStringLiteral("Light Infantry"), std::nullopt);
        QCOMPARE(MathHammerStorage::hiddenTargetsText(*state),
                 QStringLiteral("{\"defaultTargets\":[\"Heavy Vehicle\",\"Elite Infantry\"],\"customIndices\":[]}"));
    }

    // Custom names count from 1 while indices count from 0, so "Custom Target 2" is hidden through
    // index 1.
    void hidingTheSecondOfThreeCustomTargets() {
        auto state = std::make_shared<MathHammerScreenState>();
        for (int i = 0; i < 3; ++i)
            MathHammerCustomTargets::add(*state);
        MathHammerStorage::toggleTargetHide(*state, QStringLiteral("Custom Target 2"), 1);
        awaitTask(MathHammerStorage::saveHiddenTargets(state, services->store));
        awaitTask(MathHammerStorage::saveCustomTargetsData(state, services->store));
        QCOMPARE(QString::fromStdString(deviceSettings().at("mathhammer_hidden_targets").get<std::string>()),
                 QStringLiteral("{\"defaultTargets\":[],\"customIndices\":[1]}"));
        // The custom records are stored under their own key. Only the hidden record carries a
        // "hidden" key, and record 0 has none at all.
        const Json records = Json::parse(backend->values.value(SecureStorageService::kCustomTargetData).toStdString());
        QCOMPARE(int(records.size()), 3);
        QCOMPARE(records.at(1).at("hidden").get<bool>(), true);
        QVERIFY(!records.at(0).contains("hidden"));
        // Thirteen keys, "hidden" last.
        QCOMPARE(int(records.at(1).size()), 13);
        QCOMPARE(records.at(1).items().begin().key(), std::string("name"));
        // The record is dumped in key order, so its text must end with the keywords array followed
        // by the hidden flag.
        QCOMPARE(QString::fromStdString(records.at(1).dump()).endsWith(QStringLiteral("\"keywords\":[],\"hidden\":true}")),
                 true);
        // Unhide all.
        MathHammerStorage::unhideAllTargets(*state);
        awaitTask(MathHammerStorage::saveHiddenTargets(state, services->store));
        QCOMPARE(QString::fromStdString(deviceSettings().at("mathhammer_hidden_targets").get<std::string>()),
                 QStringLiteral("{\"defaultTargets\":[],\"customIndices\":[]}"));
        for (const Json& r : state->_customTargets)
            QCOMPARE(r.at("hidden").get<bool>(), false);
    }

    // Each row gives the stored custom-record text, the hidden-target setting written as a raw
    // JSON value, the expected record count, one flag per record, the count of hidden built-ins,
    // and a text the log must contain.
    void loadingTargets_data() {
        QTest::addColumn<QString>("records");     // custom_target_data, "" for none
        QTest::addColumn<QString>("setting");     // the hidden-target setting as JSON value, "" for none
        QTest::addColumn<int>("customCount");
        QTest::addColumn<QString>("hiddenFlags"); // per record: h hidden, - shown
        QTest::addColumn<int>("hiddenBuiltIns");
        QTest::addColumn<QString>("logLine");
        // Record A is stored hidden; record B has keywords and no hidden key.
        const QString two = "[{\"name\":\"A\",\"hidden\":true},{\"name\":\"B\",\"keywords\":[\"Monster\"]}]";
        QTest::newRow("nothing stored") << "" << "" << 0 << "" << 0 << "No custom targets data in storage";
        // With no setting, each record's own flag decides, which gives "h-".
        QTest::newRow("stored hidden without a setting") << two << "" << 2 << "h-" << 0 << "Loaded 2 custom targets";
        // When the setting is present it overrides the records: index 1 hides B and A shows
        // despite its own true, giving "-h", and one built-in is hidden.
        QTest::newRow("the setting decides") << two << "\"{\\\"defaultTargets\\\":[\\\"Light Infantry\\\"],\\\"customIndices\\\":[1]}\""
                                             << 2 << "-h" << 1 << "Loaded hidden targets: 1 default, 1 custom";
        // An empty string as the setting acts like no setting: the record flags stand and no error
        // is logged.
        QTest::newRow("an empty setting") << two << "\"\"" << 2 << "h-" << 0 << "Loaded 2 custom targets";
        // Invalid JSON text, a setting that is an object instead of a string, and numbers in the
        // name list each log a warning, keep the record flags and hide no built-in.
        QTest::newRow("bad JSON in the setting") << two << "\"{not json\"" << 2 << "h-" << 0
                                                 << "WARNING Error loading hidden targets: ";
        QTest::newRow("a setting that is not a text") << two << "{\"defaultTargets\":[\"Light Infantry\"]}" << 2
                                                      << "h-" << 0 << "WARNING Error loading hidden targets: ";
        QTest::newRow("members of the wrong kind")
            << two << "\"{\\\"defaultTargets\\\":[1],\\\"customIndices\\\":[0]}\"" << 2 << "h-" << 0
            << "WARNING Error loading hidden targets: ";
        // A single object is accepted as a list of one record.
        QTest::newRow("a single object") << "{\"name\":\"Solo\"}" << "" << 1 << "-" << 0 << "Loaded 1 custom targets";
        // Text that is not JSON, or an array holding non-objects, loads no records and logs a
        // warning.
        QTest::newRow("not JSON") << "{oops" << "" << 0 << "" << 0 << "WARNING Error loading custom targets data: ";
        QTest::newRow("an array of non-objects") << "[1,2]" << "" << 0 << "" << 0
                                                 << "WARNING Error loading custom targets data: ";
        // Valid JSON that is neither an array nor an object is treated like nothing stored, with
        // no warning.
        QTest::newRow("another JSON value") << "7" << "" << 0 << "" << 0 << "No custom targets data in storage";
    }

    // The records are loaded before the hidden setting, because the setting's custom indices refer
    // to positions in that list. finish drives each load through virtual time.
    // _customTargetsLoaded must be set even when nothing could be read.
    void loadingTargets() {
        QFETCH(QString, records);
        QFETCH(QString, setting);
        QFETCH(int, customCount);
        QFETCH(QString, hiddenFlags);
        QFETCH(int, hiddenBuiltIns);
        QFETCH(QString, logLine);
        if (!records.isEmpty())
            backend->values.insert(SecureStorageService::kCustomTargetData, records);
        if (!setting.isEmpty())
            backend->values.insert(SecureStorageService::kDeviceSettings,
                                   QStringLiteral("{\"mathhammer_hidden_targets\":") + setting + QLatin1Char('}'));
        auto state = std::make_shared<MathHammerScreenState>();
        finish(MathHammerStorage::loadCustomTargetsData(state, services->store, open()));
        finish(MathHammerStorage::loadHiddenTargets(state, services->store, open()));
        QVERIFY(state->_customTargetsLoaded);
        QCOMPARE(int(state->_customTargets.size()), customCount);
        QString flags;
        for (const Json& r : state->_customTargets) {
            flags += MathHammerStorage::isRecordHidden(r) ? QLatin1Char('h') : QLatin1Char('-');
            QVERIFY(r.contains("keywords")); // added where absent
        }
        QCOMPARE(flags, hiddenFlags);
        QCOMPARE(int(state->_hiddenDefaultTargets.size()), hiddenBuiltIns);
        QVERIFY2(log->lines.join(QLatin1Char('\n')).contains(logLine), qPrintable(log->lines.join(QLatin1Char('\n'))));
        // Nothing stored is rewritten by loading.
        QCOMPARE(writesOf(SecureStorageService::kCustomTargetData), 0);
        QCOMPARE(writesOf(SecureStorageService::kDeviceSettings), 0);
    }

    // Mended: after a failed read of the custom targets, a change of the
    // (empty) list shown does not write over the stored list; once a read
    // succeeds, changes are stored again.
    void storedTargetsThatCouldNotBeReadAreNotWrittenOver() {
        // The array holds a non-object, so the read counts as failed and the list stays empty.
        const QString unreadable = QStringLiteral("[{\"name\":\"A\"},1]");
        backend->values.insert(SecureStorageService::kCustomTargetData, unreadable);
        auto state = std::make_shared<MathHammerScreenState>();
        finish(MathHammerStorage::loadCustomTargetsData(state, services->store, open()));
        QVERIFY(state->_customTargets.empty());
        // The list now holds one new target, yet the save leaves the stored text untouched, makes
        // no write, and logs why.
        MathHammerCustomTargets::add(*state);
        finish(MathHammerStorage::saveCustomTargetsData(state, services->store));
        QCOMPARE(backend->values.value(SecureStorageService::kCustomTargetData), unreadable);
        QCOMPARE(writesOf(SecureStorageService::kCustomTargetData), 0);
        QVERIFY(log->lines.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Custom targets not saved: the stored custom targets could not be read")));

        // A readable list then loads one record. Adding a second and saving writes both, so a
        // later successful read allows saving again.
        backend->values.insert(SecureStorageService::kCustomTargetData, QStringLiteral("[{\"name\":\"A\"}]"));
        finish(MathHammerStorage::loadCustomTargetsData(state, services->store, open()));
        QCOMPARE(state->_customTargets.size(), size_t(1));
        MathHammerCustomTargets::add(*state);
        finish(MathHammerStorage::saveCustomTargetsData(state, services->store));
        QCOMPARE(writesOf(SecureStorageService::kCustomTargetData), 1);
        QCOMPARE(Json::parse(backend->values.value(SecureStorageService::kCustomTargetData).toStdString()).size(),
                 size_t(2));
    }

    // --- Results rows -----------------------------------------------------------------------------------

    void boltRifleRows() {
        MathHammerScreenState state;
        const auto rifle = boltRifle();
        state.weaponProfiles = {rifle};
        state.profileCounts.insert(profileKey(*rifle), 10);
        state.regroupProfiles();
        const QList<TargetTableRow> rows = MathHammerResults::targetRows(state);
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.first().name, QStringLiteral("Light Infantry"));
        // The first row is Light Infantry, with damage and kills both formatted to two decimals.
        // The last built-in row expects 0.04 kills.
        QCOMPARE(rows.first().averageDamage, QStringLiteral("7.41"));
        QCOMPARE(rows.first().averageModelsKilled, QStringLiteral("7.41"));
        QCOMPARE(rows.last().averageModelsKilled, QStringLiteral("0.04"));
        for (const TargetTableRow& row : rows) {
            QVERIFY(row.save.endsWith(QLatin1Char('+')));
            // Every save cell ends in "+", and the invul cell is "-" exactly when the target's
            // invul is 0.
            QCOMPARE(row.invul == QStringLiteral("-"), row.target.invul == 0);
        }
        // Save 7 shows "7+"; a custom row is marked.
        MathHammerCustomTargets::add(state);
        state._customTargets[0]["save"] = 7;
        state._customTargets[0]["invul"] = 4;
        const TargetTableRow custom = MathHammerResults::targetRows(state).last();
        QVERIFY(custom.isCustom);
        QCOMPARE(custom.save, QStringLiteral("7+"));
        QCOMPARE(custom.invul, QStringLiteral("4+"));
        QCOMPARE(custom.key, QStringLiteral("custom:0"));
    }

    // Two weapons against one model: each alone expects most of a kill, the
    // two together cannot kill more than the one model. The table's total and
    // the summaries' agree.
    void killedTotalsNeverPassTheModelCount() {
        // The target is one model with one wound, toughness 3, save 6 and no invul. Each weapon's
        // breakdown stays at or below one kill, but the two sum to more than one.
        MathHammerScreenState state;
        const auto rifle = boltRifle();
        const auto pistol = weaponProfile(QStringLiteral("Heavy bolt pistol"),
                                          {{"Range", QStringLiteral("18\"")},
                                           {"A", QStringLiteral("1")},
                                           {"BS", QStringLiteral("3+")},
                                           {"S", QStringLiteral("4")},
                                           {"AP", QStringLiteral("-1")},
                                           {"D", QStringLiteral("1")},
                                           {"Keywords", QStringLiteral("Pistol")}});
        state.weaponProfiles = {rifle, pistol};
        state.profileCounts.insert(profileKey(*rifle), 1);
        state.profileCounts.insert(profileKey(*pistol), 1);
        state.regroupProfiles();
        MathHammerCustomTargets::add(state);
        state._customTargets[0]["number"] = 1;
        state._customTargets[0]["wounds"] = 1;
        state._customTargets[0]["toughness"] = 3;
        state._customTargets[0]["save"] = 6;
        state._customTargets[0]["invul"] = 0;
        const TargetTableRow custom = MathHammerResults::targetRows(state).last();
        QVERIFY(custom.isCustom);
        QCOMPARE(custom.breakdown.size(), 2);
        double sum = 0;
        for (const WeaponBreakdown& row : custom.breakdown) {
            QVERIFY(row.modelsKilled <= 1.0);
            sum += row.modelsKilled;
        }
        QVERIFY2(sum > 1.0, qPrintable(QString::number(sum)));
        // The row's total is capped at the model count and prints as "1.00". The summary rows must
        // show the same kills in column 6 and the same damage in column 5.
        QCOMPARE(custom.averageModelsKilled, QStringLiteral("1.00"));
        QCOMPARE(state.summaryTargetRows().last().value(6), custom.averageModelsKilled);
        QCOMPARE(state.summaryTargetRows().last().value(5), custom.averageDamage);
    }

    // The leading marker and the surrounding blanks are stripped from the weapon name. Count
    // prints as an integer and attacks with one decimal. The other cells use two decimals: 4.6666
    // gives "4.67", 0.004 gives "0.00", -0.001 gives "0.00" without a sign, and 1234.567 gives
    // "1234.57" with no grouping.
    void breakdownCells() {
        WeaponBreakdown row;
        row.weaponName = QString::fromUtf8("  ➤ Plasma - supercharge ");
        row.count = 3;
        row.attacks = 7;
        row.hits = 4.6666;
        row.wounds = 1.5;
        row.failedSaves = 0.004;
        row.damage = -0.001;
        row.modelsKilled = 1234.567;
        const BreakdownTableRow cells = MathHammerResults::breakdownRows({row}).first();
        QCOMPARE(cells.weapon, QStringLiteral("Plasma - supercharge"));
        QCOMPARE(cells.count, QStringLiteral("3"));
        QCOMPARE(cells.attacks, QStringLiteral("7.0"));
        QCOMPARE(cells.hits, QStringLiteral("4.67"));
        QCOMPARE(cells.wounds, QStringLiteral("1.50"));
        QCOMPARE(cells.failedSaves, QStringLiteral("0.00"));
        QCOMPARE(cells.damage, QStringLiteral("0.00"));
        QCOMPARE(cells.modelsKilled, QStringLiteral("1234.57"));
        // A name without the marker comes back unchanged, blanks included.
        QCOMPARE(MathHammerResults::breakdownWeaponName(QStringLiteral(" Bolt rifle ")), QStringLiteral(" Bolt rifle "));
    }

    // With nothing hidden the heading fits in one row at width 200. With one built-in hidden it
    // needs 400: 399 fails and 400 passes.
    void headingAndButtons() {
        MathHammerScreenState state;
        QVERIFY(MathHammerResults::headingInOneRow(state, 200));
        state._hiddenDefaultTargets.insert(QStringLiteral("Light Infantry"));
        QVERIFY(!MathHammerResults::headingInOneRow(state, 399));
        QVERIFY(MathHammerResults::headingInOneRow(state, 400));
        // After nine custom targets another may still be added; after the tenth,
        // canAddCustomTarget refuses.
        for (int i = 0; i < 9; ++i)
            MathHammerCustomTargets::add(state);
        QVERIFY(MathHammerResults::canAddCustomTarget(state));
        MathHammerCustomTargets::add(state);
        QVERIFY(!MathHammerResults::canAddCustomTarget(state));
    }

    // --- The custom target editor's rules -------------------------------------------------------------

    void editorInputs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("stored");
        // An empty number counts as 1 and 99 is accepted. 0, 100 and a run of digits too long for
        // an int are all rejected, and the long run does not wrap into range.
        QTest::newRow("empty number counts 1") << "Orks" << "" << true << 1;
        QTest::newRow("99") << "Orks" << "99" << true << 99;
        QTest::newRow("0") << "Orks" << "0" << false << 0;
        QTest::newRow("100") << "Orks" << "100" << false << 0;
        QTest::newRow("digits that do not fit") << "Orks" << "99999999999999999999" << false << 0;
        // A name of blanks alone is invalid. Blanks around a real name are trimmed before the name
        // is stored.
        QTest::newRow("blank name") << "   " << "5" << false << 0;
        QTest::newRow("blanks around the name") << "  Orks  " << "5" << true << 5;
    }

    // validate returns an optional message, empty when the inputs pass. Every failing row must get
    // the same single message, after which the row ends without applying anything.
    void editorInputs() {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QFETCH(int, stored);
        const auto error = MathHammerCustomTargets::validate(name, number, QStringLiteral("4"), QStringLiteral("1"));
        QCOMPARE(!error.has_value(), valid);
        if (!valid) {
            QCOMPARE(*error, QStringLiteral("Please enter valid values (1-99 for numbers, non-empty name)"));
            return;
        }
        Json record = Json::object();
        // applyInputs writes the parsed number, the trimmed name and a keywords array into the
        // record.
        MathHammerCustomTargets::applyInputs(record, name, number, QStringLiteral("4"), QStringLiteral("1"));
        QCOMPARE(record.at("number").get<int>(), stored);
        QCOMPARE(QString::fromStdString(record.at("name").get<std::string>()), name.trimmed());
        QVERIFY(record.at("keywords").is_array());
    }

    // add returns the new record's index. Names follow the list position rather than a running
    // counter: after removing index 0, the remaining record is already "Custom Target 2", and the
    // next add is named "Custom Target 2" again.
    void addingRemovingAndKeywords() {
        MathHammerScreenState state;
        QCOMPARE(MathHammerCustomTargets::add(state), 0);
        QCOMPARE(MathHammerCustomTargets::add(state), 1);
        QCOMPARE(QString::fromStdString(state._customTargets[1].at("name").get<std::string>()),
                 QStringLiteral("Custom Target 2"));
        QVERIFY(MathHammerCustomTargets::remove(state, 0));
        MathHammerCustomTargets::add(state);
        QCOMPARE(QString::fromStdString(state._customTargets[1].at("name").get<std::string>()),
                 QStringLiteral("Custom Target 2"));
        // Removing an index past the end returns false.
        QVERIFY(!MathHammerCustomTargets::remove(state, 5));
        Json& record = state._customTargets[0];
        // Toggling adds keywords in the order given, and toggling one again removes only that
        // keyword.
        MathHammerCustomTargets::toggleKeyword(record, QStringLiteral("Monster"));
        MathHammerCustomTargets::toggleKeyword(record, QStringLiteral("Character"));
        QCOMPARE(MathHammerCustomTargets::keywordsOf(record), QStringList({"Monster", "Character"}));
        MathHammerCustomTargets::toggleKeyword(record, QStringLiteral("Monster"));
        QCOMPARE(MathHammerCustomTargets::keywordsOf(record), QStringList({"Character"}));
        QCOMPARE(MathHammerCustomTargets::woundOptionChoices().size(), 10);
        QCOMPARE(MathHammerCustomTargets::woundOptionChoices()[3].label, QString::fromUtf8("All Attacks (S ≥ T)"));
    }
};

// Runs the tests without a GUI application object. Because the class with Q_OBJECT is declared in
// this .cpp, the generated moc file is included at the end.
QTEST_GUILESS_MAIN(TestMathHammerSettings)
#include "tst_mathhammer_settings.moc"
