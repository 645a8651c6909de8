// The overlay pages in a real browser: the server is started, fed scripted
// snapshots, and Debian's chromium loads the pages headless. Skipped only
// when chromium is not installed (scripts/setup.sh installs it).

#include "platform/app_settings.h"
#include "services/overlay_service.h"
#include "headless_chromium.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Wraps two UTF-8 literals into a characteristic, the column name first and the cell text second,
// so the profile tables below stay compact.
OverlayCharacteristic ch(const char* name, const char* value) {
    return OverlayCharacteristic{QString::fromUtf8(name), QString::fromUtf8(value)};
}

// Builds an expanded unit carrying every kind of content the open card can show: unit, weapon and
// ability profiles, notes with asterisk markup, a counter, ability and keyword chips. The bolt
// rifle has a count of 5 and the grenade none, so "(x5)" is expected only after the rifle. The
// grenade's "One Shot" keyword is the tag the card check counts.
OverlayUnit openUnit() {
    OverlayUnit unit;
    unit.id = QStringLiteral("u1");
    unit.name = QStringLiteral("Intercessor Squad + Captain (6)");
    // With this set the page must render the full card rather than the used-lines summary of a
    // closed one.
    unit.expanded = true;
    unit.unitProfiles = {OverlayProfile{QStringLiteral("Intercessor"), QStringLiteral("Unit"),
                                        {ch("M", "6\""), ch("T", "4"), ch("SV", "3+"), ch("W", "2"), ch("LD", "6+"),
                                         ch("OC", "2")},
                                        5}};
    unit.weaponProfiles = {
        OverlayProfile{QStringLiteral("Bolt rifle"), QStringLiteral("Ranged Weapons"),
                       {ch("Range", "24\""), ch("A", "2"), ch("BS", "3+"), ch("WS", "4+"), ch("S", "4"), ch("AP", "-1"),
                        ch("D", "1"), ch("Keywords", "Assault, Heavy")},
                       5},
        OverlayProfile{QStringLiteral("Krak grenade (used)"), QStringLiteral("Ranged Weapons"),
                       {ch("Range", "6\""), ch("A", "1"), ch("BS", "3+"), ch("WS", "-"), ch("S", "9"), ch("AP", "-2"),
                        ch("D", "D3"), ch("Keywords", "Blast, One Shot")},
                       std::nullopt}};
    unit.otherProfiles = {
        OverlayProfile{QStringLiteral("Oath Keeper"), QStringLiteral("Abilities"),
                       {ch("Description", "Once per battle, **re-roll** a hit roll.")}, std::nullopt},
        OverlayProfile{QStringLiteral("Invulnerable Save"), QStringLiteral("Abilities"), {ch("Description", "4+")},
                       std::nullopt}};
    unit.notes = QStringLiteral("Holds the **left** flank");
    // The counter name carries a parenthesised unit suffix that the page is expected to strip,
    // leaving "Kills: 3".
    OrderedMap<int64_t> counters;
    counters.insert(QStringLiteral("Kills (Squad A)"), 3);
    unit.counters = counters;
    unit.selectionModelCount = 5;
    unit.abilities = {QStringLiteral("Oath of Moment"), QStringLiteral("Deep Strike")};
    unit.keywords = {QStringLiteral("Infantry"), QStringLiteral("Imperium")};
    return unit;
}

// Builds a unit left collapsed, with two used weapon lines and one used ability. The second weapon
// line is only spaces: three lines go in, but the test expects two used-line elements, so the
// blank one must be dropped.
OverlayUnit closedUnit() {
    OverlayUnit unit;
    unit.id = QStringLiteral("u2");
    unit.name = QStringLiteral("Devastator Squad (5)");
    unit.usedWeapons = {QStringLiteral("3x Missile launcher (1 used)"), QStringLiteral("  ")};
    unit.usedAbilities = {QStringLiteral("Signum (used)")};
    // The feed never fills these for a closed card; the page must not show them either.
    unit.unitProfiles = {OverlayProfile{QStringLiteral("Devastator"), QStringLiteral("Unit"), {ch("M", "6\"")}, 5}};
    // A keyword the closed-card check asserts is absent from the rendered card.
    unit.keywords = {QStringLiteral("HiddenKeyword")};
    return unit;
}

OverlayState scriptedState(const QString& playerName = QStringLiteral("Ultramarines Strike Force")) {
    OverlayListData player;
    player.name = playerName;
    player.detachmentName = QStringLiteral("Gladius Task Force");
    player.units = {openUnit(), closedUnit()};
    OverlayUnit killed;
    killed.id = QStringLiteral("u3");
    killed.name = QStringLiteral("Scout Squad (5)");
    player.killedUnits = {killed};
    player.stratagems = {OverlayStratagem{QStringLiteral("s1"), QStringLiteral("Armour of Contempt"), 1,
                                          QStringLiteral("Your opponent's Shooting phase."),
                                          QStringLiteral("One **Adeptus Astartes** unit."),
                                          QStringLiteral("Worsen the AP by 1."), std::nullopt}};
    player.armyRules = {OverlayRule{QStringLiteral("r1"), QStringLiteral("Oath of Moment"),
                                    QStringLiteral("Select one unit: **re-roll** hit rolls against it.")}};
    // Both rule flags are set because the records tests show rules are only serialised when their
    // expanded flag is true; without them the rules page would have no rule text to format.
    player.armyRulesExpanded = true;
    player.detachmentRules = {OverlayRule{QStringLiteral("d1"), QStringLiteral("Combat Doctrines"),
                                          QStringLiteral("^^Devastator^^ Doctrine: _advance_ and shoot.")}};
    player.detachmentRulesExpanded = true;

    OverlayListData opponent;
    opponent.name = QStringLiteral("Waaagh! Tribe");
    OverlayUnit boyz;
    boyz.id = QStringLiteral("o1");
    boyz.name = QStringLiteral("Boyz (10)");
    boyz.usedAbilities = {QStringLiteral("Waaagh! (used)")};
    opponent.units = {boyz};

    // Both sides are filled here; a test that needs a missing side resets the optional afterwards.
    OverlayState state;
    state.playerList = player;
    state.opponentList = opponent;
    return state;
}

// The HTML of the card whose name is `name` (up to the next card).
QString cardHtml(const QString& dom, const QString& name) {
    // Searches for the HTML-escaped name directly after the unit-name div, so a name with & or <
    // still matches the serialised DOM. Returns an empty string when the card is not found.
    const qsizetype at = dom.indexOf(QStringLiteral("<div class=\"unit-name\">") + name.toHtmlEscaped());
    if (at < 0)
        return QString();
    // The slice ends where the next unit card's class attribute starts, or runs to the end of the
    // DOM when no card follows.
    const qsizetype next = dom.indexOf(QStringLiteral("class=\"card unit-card"), at);
    return dom.mid(at, next < 0 ? -1 : next - at);
}

// The panel element's own start tag (holds its style attribute).
QString panelTag(const QString& dom, const QString& id) {
    // The id goes into the pattern unescaped, so it must hold no regex metacharacters; the panel
    // ids used are plain words. captured() with no argument returns the whole start tag, or an
    // empty string when nothing matches.
    const QRegularExpression pattern(QStringLiteral("<div[^>]*id=\"") + id + QStringLiteral("\"[^>]*>"));
    return pattern.match(dom).captured();
}

// The size written in a PNG file's header.
QSize pngSize(const QString& path) {
    // Reads only 24 bytes: the 8-byte PNG signature and the IHDR chunk start, where width and
    // height are big-endian 32-bit integers at offsets 16 and 20. Returns an invalid QSize when
    // the file cannot be opened, is shorter, or lacks the signature, so the QCOMPARE against the
    // window size then fails.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG"))
        return QSize();
    // Builds a big-endian integer; each byte goes through uchar first so a byte above 0x7F is not
    // sign-extended into the upper bits.
    auto read32 = [&head](int at) {
        return (int(uchar(head[at])) << 24) | (int(uchar(head[at + 1])) << 16) | (int(uchar(head[at + 2])) << 8) |
               int(uchar(head[at + 3]));
    };
    return QSize(read32(16), read32(20));
}

} // namespace

// Each test starts a fresh overlay server on a free port, has the headless browser load one of its
// pages, and inspects the DOM the browser serialises after the page's scripts have run.
// initTestCase skips the whole case when the browser is missing; init and cleanup bracket every
// test with a new service and font override.
class TestOverlayPagesBrowser : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessChromium> m_chromium;
    // Recreated in init for every test so the state, provider and settings set by one test cannot
    // leak into the next.
    std::unique_ptr<OverlayService> m_service;
    QString m_base;

    // Loads the path in a window of the given size and returns the serialised DOM; budget is
    // passed straight to dumpDom. When VANTREL_OVERLAY_DUMP names a folder, the DOM is also
    // written there as the current test function's name plus ".html". An unfinished run only
    // warns, so the assertions still run against whatever output came back.
    QString dom(const QString& path, QSize window, int budget = 2500) {
        const auto result = m_chromium->dumpDom(m_base + path, window, budget);
        if (qEnvironmentVariableIsSet("VANTREL_OVERLAY_DUMP"))
            writeTextFile(QString::fromLocal8Bit(qgetenv("VANTREL_OVERLAY_DUMP")) + QLatin1Char('/') +
                              QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".html"),
                          result.output.toUtf8());
        if (!result.finished)
            qWarning("chromium did not finish");
        return result.output;
    }

private slots:
    void initTestCase() {
        m_chromium = std::make_unique<HeadlessChromium>();
        // QSKIP in initTestCase skips every test of the case, so no server is started when the
        // browser is absent.
        if (!m_chromium->isAvailable())
            QSKIP("Debian's chromium is not installed (scripts/setup.sh installs it); the pages are not tested in a browser");
    }

    void init() {
        m_service = std::make_unique<OverlayService>();
        // Port 0 lets the server pick a free port, which port() then reports.
        QVERIFY(m_service->startServer(0));
        m_base = QStringLiteral("http://127.0.0.1:") + QString::number(m_service->port());
        // The web-font service: a loopback address that answers 404.
        AppSettings::setOverride(Setting::WebFontBase, m_base + QStringLiteral("/fonts"));
    }

    void cleanup() {
        // The server is stopped before the service is dropped, and the font override is cleared so
        // the next init sets a base for its own new port.
        m_service->stopServer();
        m_service.reset();
        AppSettings::clearOverrides();
    }

    // With no state set, both panels show their placeholders and the title font variable shows the
    // default size.
    void emptyStateShowsBothPlaceholders() {
        const QString page = dom(QStringLiteral("/overlay.html"), QSize(1280, 720));
        QVERIFY2(page.contains(QStringLiteral("No player list loaded")), qPrintable(page.left(2000)));
        QVERIFY(page.contains(QStringLiteral("No opponent list loaded")));
        QVERIFY(page.contains(QStringLiteral("--font-size-title: 28px")));
    }

    // Renders the combined page with both lists; only the player-2 colours are changed, so the
    // panel checks at the end can tell which side takes which settings.
    void combinedPageRendersTheState() {
        m_service->setCurrentState(scriptedState());
        OverlaySettings::Changes changes;
        changes.player2BackgroundColor = QStringLiteral("rgba(10, 20, 30, 0.5)");
        changes.player2TextColor = QStringLiteral("#FFCC00");
        m_service->setSettingsInMemory(OverlaySettings().copyWith(changes));
        const QString page = dom(QStringLiteral("/overlay.html"), QSize(1920, 1080));
        QVERIFY2(page.contains(QStringLiteral("Ultramarines Strike Force")), qPrintable(page.left(3000)));
        QVERIFY(page.contains(QStringLiteral("Gladius Task Force")));
        QVERIFY(page.contains(QStringLiteral("alt=\"Vantrel\"")));

        // Cards in the JSON's order; the killed ones after them.
        const qsizetype first = page.indexOf(QStringLiteral("Intercessor Squad + Captain (6)"));
        const qsizetype second = page.indexOf(QStringLiteral("Devastator Squad (5)"));
        const qsizetype killed = page.indexOf(QStringLiteral("Scout Squad (5)"));
        // first > 0 also proves the first card was found at all, since indexOf returns -1 when
        // absent.
        QVERIFY(first > 0 && first < second && second < killed);
        QVERIFY(page.indexOf(QStringLiteral("Killed Units")) < killed);
        // The skull before "Killed Units" is drawn, not an emoji a viewer's fonts may lack.
        QVERIFY2(page.contains(QStringLiteral("<svg class=\"skull\"")), qPrintable(page.left(3000)));
        const char32_t skull = 0x1F480;
        // U+1F480 is the skull emoji; its absence shows the heading relies only on the svg.
        QVERIFY(!page.contains(QString::fromUcs4(&skull, 1)));

        // A closed card shows its used lines as bullets and nothing else.
        const QString closed = cardHtml(page, QStringLiteral("Devastator Squad (5)"));
        QVERIFY2(closed.contains(QStringLiteral("• 3x Missile launcher (1 used)")), qPrintable(closed));
        QVERIFY(closed.contains(QStringLiteral("• Signum (used)")));
        // Two, not three: the spaces-only weapon line must produce no used-line element.
        QCOMPARE(closed.count(QStringLiteral("class=\"used-line\"")), 2);
        QVERIFY(!closed.contains(QStringLiteral("Unit Profiles")));
        QVERIFY(!closed.contains(QStringLiteral("HiddenKeyword")));

        // "BS/WS" directly after "A", filled from BS.
        const QString open = cardHtml(page, QStringLiteral("Intercessor Squad + Captain (6)"));
        QVERIFY2(open.contains(QStringLiteral("<th>Name</th><th>Range</th><th>A</th><th>BS/WS</th><th>S</th>")),
                 qPrintable(open));
        // The bolt rifle's count of 5 appears as "(x5)" after its bold name.
        QVERIFY(open.contains(QStringLiteral("<b>Bolt rifle (x5)</b>")));
        QVERIFY(!open.contains(QStringLiteral("<th>WS</th>")));
        // Adjacent cells A=2, BS/WS=3+ taken from BS, S=4 of the bolt rifle row; the rifle's WS of
        // 4+ is not shown.
        QVERIFY(open.contains(QStringLiteral("<td>2</td><td>3+</td><td>4</td>")));
        // Keyword tags twice on this page: below the name and in a row of their own.
        QCOMPARE(open.count(QStringLiteral("<span class=\"tag\">One Shot</span>")), 2);
        QVERIFY(open.contains(QStringLiteral("class=\"keyword-row\"")));
        // Counter names lose their unit suffix; notes are plain text here.
        QVERIFY(open.contains(QStringLiteral("Kills: 3")));
        // Only the "(Squad A)" suffix is removed from the counter name, so that text must not
        // appear anywhere in the card.
        QVERIFY(!open.contains(QStringLiteral("Squad A")));
        QVERIFY(open.contains(QStringLiteral("Holds the **left** flank")));
        // Abilities and keywords become chips with different classes, each followed directly by
        // its text.
        QVERIFY(open.contains(QStringLiteral("chip chip-ability\">Oath of Moment")));
        QVERIFY(open.contains(QStringLiteral("chip chip-keyword\">Infantry")));

        // Rules are plain text on the combined page.
        QVERIFY(page.contains(QStringLiteral("Select one unit: **re-roll** hit rolls against it.")));
        // A stratagem's cpCost of 1 renders as "1 CP" in its own span.
        QVERIFY(page.contains(QStringLiteral("<span class=\"cp-cost\">1 CP</span>")));

        // The opponent's side takes the player-2 colours.
        const QString opponent = panelTag(page, QStringLiteral("opponentPanel"));
        QVERIFY2(opponent.contains(QStringLiteral("--bg-color: rgba(10, 20, 30, 0.5)")), qPrintable(opponent));
        QVERIFY(opponent.contains(QStringLiteral("--text-color: #FFCC00")));
        // The player panel keeps the default background, showing the player-2 change stayed on the
        // opponent side.
        QVERIFY(panelTag(page, QStringLiteral("playerPanel")).contains(QStringLiteral("--bg-color: rgba(0, 0, 0, 0.95)")));
    }

    // The rules page turns markup into HTML: ** into <b>, ^^ into an upper span and _ into <i>, in
    // rule text and stratagem target text alike, and it shows no unit cards.
    void rulesPageFormatsMarkup() {
        m_service->setCurrentState(scriptedState());
        const QString page = dom(QStringLiteral("/overlay-rules.html"), QSize(800, 600));
        QVERIFY2(page.contains(QStringLiteral("Select one unit: <b>re-roll</b> hit rolls against it.")),
                 qPrintable(page.left(3000)));
        QVERIFY(page.contains(QStringLiteral("<span class=\"upper\">Devastator</span> Doctrine: <i>advance</i>")));
        QVERIFY(page.contains(QStringLiteral("One <b>Adeptus Astartes</b> unit.")));
        QVERIFY(!page.contains(QStringLiteral("Intercessor Squad")));
    }

    // With side=player2 the units page draws the opponent list in the opponentPanel with the
    // player-2 background; the player's units must not appear.
    void sectionPageForPlayerTwo() {
        m_service->setCurrentState(scriptedState());
        OverlaySettings::Changes changes;
        changes.player2BackgroundColor = QStringLiteral("rgba(10, 20, 30, 0.5)");
        m_service->setSettingsInMemory(OverlaySettings().copyWith(changes));
        const QString page = dom(QStringLiteral("/overlay-units.html?side=player2"), QSize(800, 960));
        const QString panel = panelTag(page, QStringLiteral("opponentPanel"));
        QVERIFY2(panel.contains(QStringLiteral("list-panel opponent-list")), qPrintable(page.left(3000)));
        QVERIFY(panel.contains(QStringLiteral("--bg-color: rgba(10, 20, 30, 0.5)")));
        QVERIFY(page.contains(QStringLiteral("Boyz (10)")));
        QVERIFY(!page.contains(QStringLiteral("Intercessor Squad")));

        // A null list empties the panel.
        OverlayState noOpponent = scriptedState();
        noOpponent.opponentList.reset();
        m_service->setCurrentState(noOpponent);
        const QString empty = dom(QStringLiteral("/overlay-units.html?side=player2"), QSize(800, 960));
        QVERIFY(!empty.contains(QStringLiteral("Boyz (10)")));
        // Unlike the combined page's empty state, the section page shows no placeholder text for
        // the missing list.
        QVERIFY(!empty.contains(QStringLiteral("No opponent list loaded")));
    }

    // Each row pairs a path with the title prefix the page must show. The section name or the side
    // parameter carries percent-encoded markup or quotes that would set a marker attribute on the
    // root element if the page ran them as code instead of treating them as text.
    void hostileSectionAndSideStayText_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("section") << QStringLiteral(
            "/overlay-%3C%2Ftitle%3E%3Cscript%3Edocument.documentElement.setAttribute('data-pwned','1')%3C%2Fscript%3E.html")
                                 << QStringLiteral("Vantrel Overlay - &lt;/title&gt;&lt;script&gt;");
        QTest::newRow("side quote") << QStringLiteral(
            "/overlay-units.html?side='%2Bdocument.documentElement.setAttribute('data-pwned','2')%2B'")
                                    << QStringLiteral("Vantrel Overlay - units");
        QTest::newRow("side script") << QStringLiteral(
            "/overlay-title.html?side=%3C%2Fscript%3E%3Cscript%3Edocument.documentElement.setAttribute('data-pwned','3')%3C%2Fscript%3E")
                                     << QStringLiteral("Vantrel Overlay - title");
    }
    void hostileSectionAndSideStayText() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        m_service->setCurrentState(scriptedState());
        // A shorter budget than the default is enough, since only the title and the root tag are
        // checked.
        const QString page = dom(path, QSize(800, 600), 1500);
        // The first row expects the section text HTML-escaped inside the title; the side rows
        // expect the title to name only the page section.
        QVERIFY2(page.contains(QStringLiteral("<title>") + title), qPrintable(page.left(1500)));
        // The marker attribute would sit on the root element.
        QVERIFY2(!page.contains(QRegularExpression(QStringLiteral("<html[^>]*data-pwned"))), qPrintable(page.left(1500)));
        // The closing tag shows the document was serialised to its end, so the marker check saw
        // the whole root element.
        QVERIFY(page.contains(QStringLiteral("</html>")));
    }

    // The provider counts state requests and swaps the settings during the first one, so the page
    // must pick up the new colour and font size on its next settings poll. The expected 42px title
    // matches the records tests, where a base size of 1.5 gives 42.0px.
    void settingsChangeAppliesWithinOnePoll() {
        int requests = 0;
        OverlayService* service = m_service.get();
        // requests and service are locals of this test; the page load and every provider call
        // happen inside dom before the function returns.
        m_service->setStateProvider([&requests, service] {
            // The first state request comes after the first settings; change
            // the settings then: the next settings poll must apply them.
            if (++requests == 1) {
                OverlaySettings::Changes changes;
                changes.player1TextColor = QStringLiteral("#00FF00");
                changes.baseFontSize = 1.5;
                service->setSettingsInMemory(OverlaySettings().copyWith(changes));
            }
            return scriptedState();
        });
        const QString page = dom(QStringLiteral("/overlay-title.html"), QSize(600, 180), 3000);
        // At least one state request proves the provider ran and the settings change took place.
        QVERIFY(requests >= 1);
        QVERIFY2(panelTag(page, QStringLiteral("playerPanel")).contains(QStringLiteral("--text-color: #00FF00")),
                 qPrintable(page.left(2000)));
        QVERIFY(page.contains(QStringLiteral("--font-size-title: 42px")));
    }

    // Writes screenshots to a folder next to the test binary for a person to look at, one per page
    // and window size. Each file is removed first so a stale image cannot pass the existence
    // check, and the size in its PNG header must equal the requested window.
    void screenshotsForAPerson() {
        m_service->setCurrentState(scriptedState());
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        struct Shot {
            QString path;
            QSize size;
            QString file;
        };
        const QList<Shot> shots = {
            {QStringLiteral("/overlay.html"), QSize(1920, 1080), QStringLiteral("overlay_combined.png")},
            {QStringLiteral("/overlay-title.html"), QSize(600, 180), QStringLiteral("overlay_title_player.png")},
            {QStringLiteral("/overlay-rules.html"), QSize(800, 600), QStringLiteral("overlay_rules_player.png")},
            {QStringLiteral("/overlay-units.html"), QSize(800, 960), QStringLiteral("overlay_units_player.png")},
            {QStringLiteral("/overlay-title.html?side=player2"), QSize(600, 180),
             QStringLiteral("overlay_title_player2.png")},
        };
        for (const Shot& shot : shots) {
            const QString file = folder + QLatin1Char('/') + shot.file;
            QFile::remove(file);
            // The same budget as dom's default is passed to the screenshot call.
            const auto result = m_chromium->screenshot(m_base + shot.path, file, shot.size, 2500);
            QVERIFY2(result.finished, qPrintable(shot.file));
            // On failure the last 2000 characters of the browser's error output are printed.
            QVERIFY2(QFile::exists(file), qPrintable(result.errors.right(2000)));
            QCOMPARE(pngSize(file), shot.size);
        }
    }
};

QTEST_GUILESS_MAIN(TestOverlayPagesBrowser)
#include "tst_overlay_pages_browser.moc"
