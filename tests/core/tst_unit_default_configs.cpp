// Unit default configurations: the stored records, their keys, the cache and
// the store's single read-modify-write.

#include "controller_services.h"
#include "controllers/app_controller.h"
#include "secure_store_fakes.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "test_support.h"

#include <QtTest>

using Json = AppController::Json;
using Level = LoggingService::Level;

namespace {

// The single settings record that holds every unit default under "unit_default_configs".
const QString kSettings = SecureStorageService::kDeviceSettings;

// Runs a coroutine to completion: it aborts with qFatal if the task never ends, rethrows an
// exception the task stored, and returns the value unless T is void.
template <typename T> T run(QCoro::Task<T> task) {
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome))
        qFatal("a task did not finish");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Only the game system and catalogue vary. They form the first two parts of every storage key.
std::shared_ptr<ArmyList> roster(const QString& gameSystemName, const QString& catalogue) {
    auto armyList = std::make_shared<ArmyList>(QStringLiteral("r1"), QStringLiteral("List"), QString());
    armyList->gameSystemName = gameSystemName;
    armyList->catalogue = catalogue;
    return armyList;
}

// A unit of entry "e-squad" reached through link "l-squad", number 3, with
// notes and two children (one through a group).
std::unique_ptr<Selection> squad() {
    // The entry path is "l-squad::e-squad". Only its last segment, e-squad, enters the storage
    // key.
    auto unit = std::make_unique<Selection>(QStringLiteral("u1"), QStringLiteral("Squad"),
                                            QStringLiteral("l-squad::e-squad"), 3);
    unit->notes = QStringLiteral("Deep strike\nturn 2");
    unit->resetSelections(true);
    unit->appendSelection(std::make_unique<Selection>(QStringLiteral("e-sgt"), QStringLiteral("Sergeant"),
                                                      QStringLiteral("l-squad::e-squad::e-sgt"), 1));
    auto weapon = std::make_unique<Selection>(QStringLiteral("e-gun"), QStringLiteral("Gun"),
                                              QStringLiteral("l-squad::e-squad::e-gun"), 4);
    // The gun is saved with "g-weapons". The sergeant, which has no group, is saved with an empty
    // string.
    weapon->entryGroupId = QStringLiteral("g-weapons");
    unit->appendSelection(std::move(weapon));
    return unit;
}

// Reads the stored map from the backend's settings text. A missing key gives a default-constructed
// Json.
Json storedConfigs(const MemorySecureStoreBackend& backend) {
    const Json settings = Json::parse(backend.values.value(kSettings).toStdString());
    return settings.value("unit_default_configs", Json());
}

} // namespace

class TestUnitDefaultConfigs : public QObject {
    Q_OBJECT

private slots:
    void aRecordRoundTripsWithItsExactKeys() {
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        // An unrelated setting that the save must keep.
        backend->values.insert(kSettings, QStringLiteral(R"({"teamName":"Reds"})"));
        ControllerServices services(backend);
        AppController c;
        c.setCurrentArmyList(roster(QStringLiteral("wh40k-10e_main"), QStringLiteral("Orks")));
        const auto unit = squad();
        run(c.saveUnitDefaultConfig(*unit));

        // The key is "game system::catalogue::last entry-id segment".
        const QString key = QStringLiteral("wh40k-10e_main::Orks::e-squad");
        // The record keeps the number, the notes with their newline, and each child's full path,
        // number and group.
        const Json expected =
            Json::parse(R"({"number":3,"notes":"Deep strike\nturn 2","childSelections":[)"
                        R"({"entryId":"l-squad::e-squad::e-sgt","number":1,"entryGroupId":""},)"
                        R"({"entryId":"l-squad::e-squad::e-gun","number":4,"entryGroupId":"g-weapons"}]})");
        // Compared as dumped text, so key order and types must match exactly.
        QCOMPARE(QString::fromStdString(storedConfigs(*backend)[key.toStdString()].dump()),
                 QString::fromStdString(expected.dump()));
        // The other device settings stay; the whole change was one read and one write.
        QCOMPARE(QString::fromStdString(
                     Json::parse(backend->values.value(kSettings).toStdString())["teamName"].dump()),
                 QStringLiteral("\"Reds\""));
        // The settings record is read once and written once, with no second read before the write.
        QCOMPARE(backend->calls.filter(kSettings),
                 QStringList({QStringLiteral("read ") + kSettings, QStringLiteral("write ") + kSettings}));
        QVERIFY(log.messages(Level::Info)
                    .contains(QStringLiteral(
                                  "Saving default config for unit: Squad (entryId: e-squad, storageKey: ") +
                              key + QLatin1Char(')')));
        QVERIFY(log.messages(Level::Info)
                    .contains(QStringLiteral("Default config saved successfully for ") + key));

        // A second controller (nothing cached) reads it back from the store.
        AppController fresh;
        fresh.setCurrentArmyList(roster(QStringLiteral("wh40k-10e_main"), QStringLiteral("Orks")));
        const std::optional<Json> read = run(fresh.getUnitDefaultConfig(QStringLiteral("e-squad")));
        QVERIFY(read);
        QCOMPARE(QString::fromStdString(read->dump()), QString::fromStdString(expected.dump()));
        QVERIFY(run(fresh.hasUnitDefaultConfig(QStringLiteral("e-squad"))));
        // Reading a record also puts it into the cache under its full key.
        QVERIFY(fresh.unitDefaultConfigs().contains(key));
        // Another catalogue does not see it.
        fresh.setCurrentArmyList(roster(QStringLiteral("wh40k-10e_main"), QStringLiteral("Necrons")));
        QVERIFY(!run(fresh.getUnitDefaultConfig(QStringLiteral("e-squad"))));

        // Clearing removes it from the store and the cache.
        fresh.setCurrentArmyList(roster(QStringLiteral("wh40k-10e_main"), QStringLiteral("Orks")));
        // A single clear removes the record from both the backend map and the cache.
        run(fresh.clearUnitDefaultConfig(QStringLiteral("e-squad")));
        QVERIFY(!storedConfigs(*backend).contains(key.toStdString()));
        QVERIFY(!fresh.unitDefaultConfigs().contains(key));
        QVERIFY(!run(fresh.hasUnitDefaultConfig(QStringLiteral("e-squad"))));
        QVERIFY(log.messages(Level::Info)
                    .contains(QStringLiteral("Clearing default config for entryId: e-squad (storageKey: ") +
                              key + QLatin1Char(')')));
        QVERIFY(log.messages(Level::Info).contains(QStringLiteral("Default config cleared for ") + key));
    }

    // Without a game system or catalogue the context is "unknown::unknown".
    void aRosterWithoutContextUsesTheFallbackKey_data() {
        QTest::addColumn<QString>("gameSystemName");
        QTest::addColumn<QString>("catalogue");
        // If either part of the context is empty, both are replaced with "unknown".
        QTest::newRow("no catalogue") << "wh40k-10e_main"
                                      << "";
        QTest::newRow("no game system") << ""
                                        << "Orks";
    }
    void aRosterWithoutContextUsesTheFallbackKey() {
        QFETCH(QString, gameSystemName);
        QFETCH(QString, catalogue);
        RecordingLog log;
        ControllerServices services;
        AppController c;
        c.setCurrentArmyList(roster(gameSystemName, catalogue));
        run(c.saveUnitDefaultConfig(*squad()));
        // Both rows end up under the same fallback key and log the same warning.
        QVERIFY(storedConfigs(*services.backend).contains("unknown::unknown::e-squad"));
        QVERIFY(log.messages(Level::Warning)
                    .contains(QStringLiteral("Missing catalog context for unit defaults")));
    }

    // A unit of number 1 without notes or children stores the empty record,
    // which counts as no default.
    void aPlainUnitStoresTheEmptyRecord() {
        ControllerServices services;
        AppController c;
        c.setCurrentArmyList(roster(QStringLiteral("sys"), QStringLiteral("cat")));
        // Number 1, empty notes and no children are all left out of the record.
        Selection plain(QStringLiteral("u"), QStringLiteral("Plain"), QStringLiteral("::e-plain"), 1);
        plain.notes = QString();
        run(c.saveUnitDefaultConfig(plain));
        // The stored record is "{}", which hasUnitDefaultConfig then reports as absent.
        QCOMPARE(QString::fromStdString(storedConfigs(*services.backend)["sys::cat::e-plain"].dump()),
                 QStringLiteral("{}"));
        QVERIFY(!run(c.hasUnitDefaultConfig(QStringLiteral("e-plain"))));
    }

    void anEmptyEntryIdIsNotSaved() {
        RecordingLog log;
        ControllerServices services;
        AppController c;
        // The path ends in "::", so the last segment and the entry id are empty.
        Selection unit(QStringLiteral("u"), QStringLiteral("Odd"), QStringLiteral("l::"), 2);
        run(c.saveUnitDefaultConfig(unit));
        // Nothing is written at all; the settings record is never even created.
        QVERIFY(!services.backend->values.contains(kSettings));
        QVERIFY(log.messages(Level::Warning)
                    .contains(QStringLiteral("Cannot save default config: empty entryId")));
    }

    // A record in the cache answers even after the store changed.
    void aCachedRecordWins() {
        ControllerServices services;
        AppController c;
        c.setCurrentArmyList(roster(QStringLiteral("sys"), QStringLiteral("cat")));
        services.backend->values.insert(
            kSettings, QStringLiteral(R"({"unit_default_configs":{"sys::cat::e1":{"number":2}}})"));
        // Loads every stored record into the cache, with number 2 for e1.
        run(c.loadAllUnitDefaults());
        services.backend->values.insert(
            kSettings, QStringLiteral(R"({"unit_default_configs":{"sys::cat::e1":{"number":5}}})"));
        // The store now holds 5, but the cached 2 is returned without reading the store again.
        QCOMPARE(QString::fromStdString(run(c.getUnitDefaultConfig(QStringLiteral("e1")))->dump()),
                 QStringLiteral(R"({"number":2})"));
    }

    // The older form (the map as JSON text) is read, and written back as a map.
    void theMapKeptAsTextIsReadAndUpdated() {
        ControllerServices services;
        AppController c;
        c.setCurrentArmyList(roster(QStringLiteral("sys"), QStringLiteral("cat")));
        // The map is kept as a JSON string inside the settings, with its quotes escaped.
        services.backend->values.insert(
            kSettings,
            QStringLiteral("{\"unit_default_configs\":\"{\\\"sys::cat::old\\\":{\\\"number\\\":2}}\"}"));
        QCOMPARE(QString::fromStdString(run(c.getUnitDefaultConfig(QStringLiteral("old")))->dump()),
                 QStringLiteral(R"({"number":2})"));
        // The save parses the text map, merges e-squad into it, and writes the result back as a
        // JSON object.
        run(c.saveUnitDefaultConfig(*squad()));
        const Json configs = storedConfigs(*services.backend);
        QVERIFY(configs.is_object());
        QVERIFY(configs.contains("sys::cat::old") && configs.contains("sys::cat::e-squad"));
    }

    // A failed write leaves the cache as it was; a stored map that cannot be
    // read is never overwritten.
    void failuresChangeNothing() {
        VirtualTime time;
        RecordingLog log;
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        ControllerServices services(backend);
        AppController c;
        c.setCurrentArmyList(roster(QStringLiteral("sys"), QStringLiteral("cat")));
        // The next three writes fail. With the cache still empty afterwards, three failures make
        // the save give up.
        backend->failNext(ScriptedSecureStoreBackend::Op::Write, kSettings, 3);
        auto saving = startTask(c.saveUnitDefaultConfig(*squad()));
        // The virtual clock is moved far enough for the store to exhaust its retries.
        time.advance(Milliseconds(5000)); // the store's retries
        QVERIFY(saving->done);
        // The cache is updated only after a write succeeds.
        QVERIFY(c.unitDefaultConfigs().empty());
        QVERIFY(log.messages(Level::Severe)
                    .last()
                    .startsWith(QStringLiteral("Error saving unit default config: ")));

        // The map is stored as text that does not parse as JSON.
        const QString garbage = QStringLiteral("{\"unit_default_configs\":\"{not json\"}");
        backend->values.insert(kSettings, garbage);
        auto clearing = startTask(c.clearUnitDefaultConfig(QStringLiteral("e-squad")));
        time.advance(Milliseconds(5000));
        QVERIFY(clearing->done);
        // Clearing fails on parse, so the record is left byte for byte as it was.
        QCOMPARE(backend->values.value(kSettings), garbage);
        QVERIFY(log.messages(Level::Severe)
                    .last()
                    .startsWith(QStringLiteral("Error clearing unit default config: ")));
        // Reading the same unparsable map gives no value and logs a Severe error.
        QVERIFY(!run(c.getUnitDefaultConfig(QStringLiteral("e-squad"))));
        QVERIFY(log.messages(Level::Severe)
                    .last()
                    .startsWith(QStringLiteral("Error getting unit default config: ")));
    }
};

QTEST_GUILESS_MAIN(TestUnitDefaultConfigs)
#include "tst_unit_default_configs.moc"
