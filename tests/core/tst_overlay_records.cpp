/*
 * Checks the overlay records' JSON form and the page helpers that turn settings and text into CSS
 * and escaped strings. The model tests compare exact compact dumps, so they pin key order, which
 * absent values are written as null, and when rules are written at all. The settings tests cover
 * defaults, copyWith, rejection of wrongly typed fields, and loading and saving through a
 * SecureStorageService put into the ServiceRegistry. The storage tests register a service in that
 * registry, and cleanup clears it after every test so no storage carries over.
 */
#include "models/overlay_models.h"
#include "platform/service_registry.h"
#include "services/overlay_pages.h"
#include "services/overlay_service.h"
#include "services/secure_storage_service.h"
#include "secure_store_fakes.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Uses the JSON type's compact dump with no spaces, which every expected string below relies on.
std::string dump(const OverlayJson& json) {
    return json.dump();
}

// Rules are filled but both expanded flags stay false, so the first dump in
// rulesAreWrittenOnlyUnderTheirFlags shows them as empty arrays.
OverlayListData fullList() {
    OverlayListData list;
    list.name = QStringLiteral("Strike Force");
    list.armyRules = {OverlayRule{QStringLiteral("r1"), QStringLiteral("Oath of Moment"), QStringLiteral("**Re-roll** hits")}};
    list.detachmentRules = {OverlayRule{QStringLiteral("d1"), QStringLiteral("Combat Doctrines"), QStringLiteral("x")}};
    return list;
}

} // namespace

class TestOverlayRecords : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ServiceRegistry::instance().clear(); }

    // The default state dumps both lists as null, playerList first.
    void emptyStateHasBothListsNull() {
        QCOMPARE(dump(OverlayState().toJson()), std::string("{\"playerList\":null,\"opponentList\":null}"));
    }

    // With both flags off both rule arrays are written empty; turning on armyRulesExpanded writes
    // the army rule in full while detachmentRules stays [].
    void rulesAreWrittenOnlyUnderTheirFlags() {
        OverlayListData list = fullList();
        QCOMPARE(dump(list.toJson()),
                 std::string("{\"name\":\"Strike Force\",\"detachmentName\":null,\"units\":[],\"killedUnits\":[],"
                             "\"stratagems\":[],\"armyRules\":[],\"armyRulesExpanded\":false,"
                             "\"detachmentRules\":[],\"detachmentRulesExpanded\":false}"));
        list.armyRulesExpanded = true;
        const OverlayJson json = list.toJson();
        QCOMPARE(dump(json["armyRules"]),
                 std::string("[{\"id\":\"r1\",\"name\":\"Oath of Moment\",\"description\":\"**Re-roll** hits\"}]"));
        QCOMPARE(dump(json["detachmentRules"]), std::string("[]"));
    }

    // A count of 1 is written as null like a missing count; the row with 3 is written as 3.
    void absentCountsAreNull_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << -1 << QStringLiteral("null");
        QTest::newRow("one") << 1 << QStringLiteral("null");
        QTest::newRow("three") << 3 << QStringLiteral("3");
    }
    void absentCountsAreNull() {
        QFETCH(int, count);
        QFETCH(QString, expected);
        OverlayProfile profile{QStringLiteral("Bolt rifle"), QStringLiteral("Ranged Weapons"),
                               {OverlayCharacteristic{QStringLiteral("Range"), QStringLiteral("24\"")}},
                               count < 0 ? std::nullopt : std::optional<int64_t>(count)};
        QCOMPARE(dump(profile.toJson()),
                 "{\"name\":\"Bolt rifle\",\"typeName\":\"Ranged Weapons\",\"characteristics\":"
                 "[{\"name\":\"Range\",\"value\":\"24\\\"\"}],\"count\":" +
                     expected.toStdString() + "}");
    }

    // Pins the exact key order of a unit and a stratagem dump; absent optionals such as notes,
    // weaponUsedCount, targetRules and restrictionRules are written as null, and empty lists as
    // [].
    void unitAndSubSelectionKeysInOrder() {
        OverlayUnit unit;
        unit.id = QStringLiteral("u1");
        unit.name = QStringLiteral("Intercessors (5)");
        unit.subSelections = {OverlaySubSelection{QStringLiteral("Sergeant"), 1, false, true, std::nullopt}};
        OrderedMap<int64_t> counters;
        // In JSON the counter keeps its full name with the suffix; the browser test shows the page
        // strips it.
        counters.insert(QStringLiteral("Wounds (Intercessors)"), 2);
        unit.counters = counters;
        unit.selectionModelCount = 5;
        unit.keywords = {QStringLiteral("Infantry")};
        QCOMPARE(dump(unit.toJson()),
                 std::string("{\"id\":\"u1\",\"name\":\"Intercessors (5)\",\"expanded\":false,\"usedWeapons\":[],"
                             "\"usedAbilities\":[],\"unitProfiles\":[],\"weaponProfiles\":[],\"otherProfiles\":[],"
                             "\"subSelections\":[{\"name\":\"Sergeant\",\"number\":1,\"hasUsedWeapons\":false,"
                             "\"hasUsedAbilities\":true,\"weaponUsedCount\":null}],\"notes\":null,"
                             "\"counters\":{\"Wounds (Intercessors)\":2},\"selectionModelCount\":5,\"abilities\":[],"
                             "\"keywords\":[\"Infantry\"]}"));
        OverlayStratagem stratagem{QStringLiteral("s"), QStringLiteral("Go"), 1, QStringLiteral("Now"), std::nullopt,
                                   QStringLiteral("E"), std::nullopt};
        QCOMPARE(dump(stratagem.toJson()),
                 std::string("{\"id\":\"s\",\"name\":\"Go\",\"cpCost\":1,\"whenRules\":\"Now\",\"targetRules\":null,"
                             "\"effectRules\":\"E\",\"restrictionRules\":null}"));
    }

    // The defaults are written in full; fromJson of an empty object, or of a key set to null,
    // gives back the defaults, so a null field counts as missing.
    void defaultSettings() {
        QCOMPARE(dump(OverlaySettings().toJson()),
                 std::string("{\"useSeparateSources\":false,\"player1BackgroundColor\":\"rgba(0, 0, 0, 0.95)\","
                             "\"player1TextColor\":\"#FFFFFF\",\"player2BackgroundColor\":\"rgba(0, 0, 0, 0.95)\","
                             "\"player2TextColor\":\"#FFFFFF\",\"fontFamily\":\"Roboto\",\"baseFontSize\":1.0,"
                             "\"showTitle\":true,\"showStratagems\":true,\"showRules\":true,\"showAliveUnits\":true,"
                             "\"showKilledUnits\":true}"));
        QCOMPARE(OverlaySettings::fromJson(OverlayJson::object()), OverlaySettings());
        QCOMPARE(OverlaySettings::fromJson(OverlayJson{{"showTitle", nullptr}}), OverlaySettings());
    }

    // An integer font size is read as 2.0 and dumped as 2.0, so it stays a real number in the
    // JSON.
    void integerFontSizeIsWrittenAsReal() {
        const OverlaySettings settings = OverlaySettings::fromJson(OverlayJson::parse("{\"baseFontSize\": 2}"));
        QCOMPARE(settings.baseFontSize, 2.0);
        QCOMPARE(dump(settings.toJson()["baseFontSize"]), std::string("2.0"));
    }

    // Each row gives one field the wrong JSON type; fromJson must throw for it rather than fall
    // back to defaults.
    void wrongTypesFail_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("text flag") << QStringLiteral("{\"showTitle\": \"yes\"}");
        QTest::newRow("text size") << QStringLiteral("{\"baseFontSize\": \"1.5\"}");
        QTest::newRow("number colour") << QStringLiteral("{\"player1TextColor\": 7}");
    }
    void wrongTypesFail() {
        QFETCH(QString, json);
        // A non-empty error text means the call threw.
        QVERIFY(!thrownErrorText([&] { OverlaySettings::fromJson(OverlayJson::parse(json.toStdString())); }).isEmpty());
    }

    // copyWith sets only the fields present in Changes and leaves its source untouched; an empty
    // Changes gives an equal copy.
    void copyWithChangesOnlyTheGivenFields() {
        const OverlaySettings base;
        OverlaySettings::Changes changes;
        changes.fontFamily = QStringLiteral("Teko");
        changes.showKilledUnits = false;
        const OverlaySettings copy = base.copyWith(changes);
        QCOMPARE(copy.fontFamily, QStringLiteral("Teko"));
        QCOMPARE(copy.showKilledUnits, false);
        QCOMPARE(copy.copyWith({}), copy);
        QCOMPARE(base, OverlaySettings());
    }

    // The title size is 28 times baseFontSize written as the shortest decimal that reads back as
    // the same double, so 1.1 gives 30.800000000000004px, while whole results such as 28 and 42
    // keep ".0".
    void cssVariablesWriteShortestReals_data() {
        QTest::addColumn<double>("base");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("baseText");
        QTest::newRow("1.0") << 1.0 << QStringLiteral("28.0px") << QStringLiteral("1.0");
        QTest::newRow("1.5") << 1.5 << QStringLiteral("42.0px") << QStringLiteral("1.5");
        QTest::newRow("1.1") << 1.1 << QStringLiteral("30.800000000000004px") << QStringLiteral("1.1");
    }
    void cssVariablesWriteShortestReals() {
        QFETCH(double, base);
        QFETCH(QString, title);
        QFETCH(QString, baseText);
        OverlaySettings settings;
        settings.baseFontSize = base;
        const QString css = OverlayPages::cssVariables(settings);
        QVERIFY2(css.contains(QStringLiteral("--font-size-title: ") + title + QLatin1Char(';')), qPrintable(css));
        QVERIFY(css.contains(QStringLiteral("--font-size-base: ") + baseText + QLatin1Char(';')));
    }

    // Colour and font values in the accepted forms pass through unchanged; a value that would
    // close the CSS rule or the style element, a named colour, or an empty font is replaced by
    // #FFFFFF and Roboto.
    void unsafeSettingsNeverReachTheCss_data() {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("expectedColor");
        QTest::addColumn<QString>("expectedFont");
        QTest::newRow("forms") << QStringLiteral("#80FF0000") << QStringLiteral("Times New Roman")
                               << QStringLiteral("#80FF0000") << QStringLiteral("Times New Roman");
        QTest::newRow("rgb") << QStringLiteral("rgb(1, 2, 3)") << QStringLiteral("Open Sans-2")
                             << QStringLiteral("rgb(1, 2, 3)") << QStringLiteral("Open Sans-2");
        QTest::newRow("css break") << QStringLiteral("red;} body{display:none") << QStringLiteral("x'; }</style>")
                                   << QStringLiteral("#FFFFFF") << QStringLiteral("Roboto");
        QTest::newRow("named colour") << QStringLiteral("red") << QString() << QStringLiteral("#FFFFFF")
                                      << QStringLiteral("Roboto");
    }
    void unsafeSettingsNeverReachTheCss() {
        QFETCH(QString, color);
        QFETCH(QString, font);
        QFETCH(QString, expectedColor);
        QFETCH(QString, expectedFont);
        OverlaySettings settings;
        settings.player1TextColor = color;
        settings.fontFamily = font;
        const QString css = OverlayPages::cssVariables(settings);
        // Anchoring on the closing brace followed by .opponent picks the player-1 block's text
        // colour, not the opponent's.
        QVERIFY2(css.contains(QStringLiteral("--text-color: ") + expectedColor + QStringLiteral(";\n}\n.opponent")),
                 qPrintable(css));
        QVERIFY(css.contains(QStringLiteral("--font-family: '") + expectedFont + QStringLiteral("', -apple-system")));
        // The check applies only when writing CSS; the settings object keeps the raw value.
        QCOMPARE(settings.player1TextColor, color);
    }

    // Single and double quotes, backslash, < and >, line breaks and U+2028/U+2029 are all escaped
    // for script strings, so a value can end neither its quotes nor the script element; htmlEscape
    // turns <, >, &, ' and " into entities.
    void scriptStringsCannotEndTheirQuotes() {
        const QString hostile = QStringLiteral("a'b\"c\\d</script>\n\r") + QChar(0x2028) + QChar(0x2029);
        QCOMPARE(OverlayPages::scriptStringEscape(hostile),
                 QStringLiteral("a\\'b\\\"c\\\\d\\u003C/script\\u003E\\n\\r\\u2028\\u2029"));
        QCOMPARE(OverlayPages::htmlEscape(QStringLiteral("</title>&'\"")),
                 QStringLiteral("&lt;/title&gt;&amp;&#39;&quot;"));
    }

    // A valid stored map loads base 2.0 with no log; a wrongly typed field logs an error and
    // resets to defaults, base 1.0; a stored value that is not a map leaves the in-memory 1.5 and
    // logs nothing.
    void storedSettingsLoad_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("base");
        QTest::addColumn<bool>("logged");
        QTest::newRow("map") << QStringLiteral("{\"baseFontSize\": 2, \"showTitle\": false}") << 2.0 << false;
        QTest::newRow("wrong type") << QStringLiteral("{\"baseFontSize\": 2, \"showTitle\": \"yes\"}") << 1.0 << true;
        QTest::newRow("not a map") << QStringLiteral("\"garbage\"") << 1.5 << false;
    }
    void storedSettingsLoad() {
        QFETCH(QString, stored);
        QFETCH(double, base);
        QFETCH(bool, logged);
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        auto storage = std::make_shared<SecureStorageService>(backend);
        // init must finish before the service is registered and the setting is saved through it.
        QVERIFY(startTask(storage->init())->done);
        ServiceRegistry::instance().put<SecureStorageService>(storage);
        QVERIFY(startTask(storage->saveDeviceSetting(QStringLiteral("overlaySettings"),
                                                     OverlayJson::parse(stored.toStdString())))
                    ->done);
        // The log recorder exists before loading starts so it captures the error line.
        RecordingLog log;
        OverlayService service;
        OverlaySettings::Changes changes;
        changes.baseFontSize = 1.5;
        // Setting 1.5 in memory first shows whether a load replaced, reset or kept the settings.
        service.setSettingsInMemory(OverlaySettings().copyWith(changes));
        QVERIFY(waitUntilDone(startTask(service.loadSettings())));
        QCOMPARE(service.settings().baseFontSize, base);
        QCOMPARE(log.mentions(QStringLiteral("Error loading overlay settings: ")), logged);
        if (logged)
            QCOMPARE(service.settings(), OverlaySettings());
    }

    // Saving overlay settings writes them under "overlaySettings" with baseFontSize stored as
    // 1.25, and the other device setting saved beforehand, overlayEnabled, must still read back as
    // true.
    void savedSettingsJoinTheOtherDeviceSettings() {
        auto backend = std::make_shared<ScriptedSecureStoreBackend>();
        auto storage = std::make_shared<SecureStorageService>(backend);
        QVERIFY(startTask(storage->init())->done);
        ServiceRegistry::instance().put<SecureStorageService>(storage);
        QVERIFY(startTask(storage->saveDeviceSetting(QStringLiteral("overlayEnabled"), true))->done);
        OverlayService service;
        OverlaySettings::Changes changes;
        changes.baseFontSize = 1.25;
        QVERIFY(waitUntilDone(startTask(service.updateSettings(OverlaySettings().copyWith(changes)))));
        const auto stored = awaitTask(storage->getDeviceSetting(QStringLiteral("overlaySettings")));
        QCOMPARE(dump(stored["baseFontSize"]), std::string("1.25"));
        QCOMPARE(awaitTask(storage->getDeviceSetting(QStringLiteral("overlayEnabled"))), OverlayJson(true));
    }
};

QTEST_GUILESS_MAIN(TestOverlayRecords)
#include "tst_overlay_records.moc"
