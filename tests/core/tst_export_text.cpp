// The roster's plain-text layouts ("simple", "short", "detailed", "wtc"): the
// worked example as golden texts, a table of edge cases, safe file names and
// the text export action.

#include "file_writer_fakes.h"
#include "platform/service_registry.h"
#include "recording_platform.h"
#include "roster_editor_fixtures.h"
#include "services/cost_service.h"
#include "services/export_service.h"
#include "test_support.h"

#include <QDir>
#include <QtTest>

#include <functional>

namespace F = RosterEditorFixtures;

namespace {

// Runs a task without a value to its end.
void finish(QCoro::Task<> task) {
    // Starts the task and waits for it. A task that never completes stops the whole run with
    // qFatal, and an exception the task stored is rethrown here, so the calling test fails as if
    // it had thrown the exception itself.
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome))
        qFatal("task did not finish");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}


// The framing line that opens and closes the header block in every wtc golden. The produced text
// must match it character for character.
const QString kPlusLine = QString(63, QLatin1Char('+'));

// Joins the lines and adds one more newline, so every golden ends with '\n'. For example, {"a",
// ""} becomes "a\n\n", and a trailing "" in a list stands for a blank last line.
QString text(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Appends a cost and never replaces one, creating the list first when the selection has none. A
// second call with another cost name, as in the crusade-points scenario, leaves the first cost in
// place beside it.
void setPoints(Selection& selection, int64_t points, const QString& costName = QStringLiteral("pts")) {
    if (!selection.costs)
        selection.costs = SharedList<Cost>();
    selection.costs->append(std::make_shared<const Cost>(Cost{costName, F::kPointsType, QString::number(points)}));
}

// A top-level selection with a primary category (none when empty) and its own points.
std::unique_ptr<Selection> entry(const QString& id, const QString& name, const QString& type,
                                 const QString& primaryCategory, int64_t points) {
    auto made = std::make_unique<Selection>(id, name, QStringLiteral("::entry-") + id, 1);
    made->type = type;
    // The category list is always made non-empty here so the appends below work. The primary
    // category, when given, comes first, and every entry also gets the non-primary "Faction: Beta"
    // category.
    made->categories = QList<Category>();
    if (!primaryCategory.isEmpty())
        made->categories->append(F::category(QStringLiteral("cat-") + primaryCategory, primaryCategory, true));
    made->categories->append(F::category(QStringLiteral("faction-beta"), QStringLiteral("Faction: Beta"), false));
    // Zero or negative points add no cost entry at all, rather than a cost of zero.
    if (points > 0)
        setPoints(*made, points);
    return made;
}

std::unique_ptr<Selection> model(const QString& id, const QString& name, int64_t number) {
    // Only the type differs from a plain child. The goldens rely on it: the simple layout counts
    // the model children as "(5 models)" (4 Troopers + 1 Sergeant), while the Rifle and Pistol
    // beneath them are not counted.
    auto made = F::child(id, name, number, -1);
    made->type = QStringLiteral("model");
    return made;
}

std::unique_ptr<Selection> squad(const QString& id) {
    // Squad A costs 90 points. appendSelection returns the appended child, so each weapon is
    // nested under its model: 4 Rifles under the Troopers and 1 Pistol under the Sergeant. This
    // nesting gives the indented "    • 4x Rifle" line in the detailed golden.
    auto made = entry(id, QStringLiteral("Squad A"), QStringLiteral("unit"), QStringLiteral("Battleline"), 90);
    made->appendSelection(model(id + QStringLiteral("-tr"), QStringLiteral("Trooper"), 4))
        ->appendSelection(F::child(id + QStringLiteral("-ri"), QStringLiteral("Rifle"), 4, -1));
    made->appendSelection(model(id + QStringLiteral("-se"), QStringLiteral("Sergeant"), 1))
        ->appendSelection(F::child(id + QStringLiteral("-pi"), QStringLiteral("Pistol"), 1, -1));
    return made;
}

// The worked example: Vanguard (Alpha - Beta) with the Spear Host detachment,
// a Captain with a Relic Blade and Squad A.
std::shared_ptr<ArmyList> workedExample(const QString& forceName = QStringLiteral("Army Roster"),
                                        bool withDetachment = true) {
    auto force = F::force(QStringLiteral("force-1"), forceName);
    // Without the detachment the header keeps its separators but loses the rule name, giving
    // "Vanguard - Beta -  (185 Points)" in the edge-case table.
    if (withDetachment) {
        auto detachment = F::unit(QStringLiteral("det"), QStringLiteral("Detachment"), F::kConfiguration,
                                  QStringLiteral("upgrade"));
        detachment->appendSelection(F::child(QStringLiteral("sh"), QStringLiteral("Spear Host"), 1, -1));
        force->appendSelection(std::move(detachment));
    }
    // The total of 185 comes from the Captain's 80 plus the Relic Blade's 15, giving the "Captain
    // (95 pts)" line, plus Squad A's 90.
    auto captain = entry(QStringLiteral("cap"), QStringLiteral("Captain"), QStringLiteral("model"),
                         QStringLiteral("Character"), 80);
    captain->appendSelection(F::child(QStringLiteral("bp"), QStringLiteral("Bolt pistol"), 1, -1));
    captain->appendSelection(F::child(QStringLiteral("rb"), QStringLiteral("Relic Blade"), 1, 15));
    force->appendSelection(std::move(captain));
    force->appendSelection(squad(QStringLiteral("sq")));
    auto list = F::roster({force});
    list->name = QStringLiteral("Vanguard");
    list->catalogue = QStringLiteral("Alpha - Beta");
    return list;
}

// Searches only the top-level selections of every force and returns the first one whose name
// matches, or nullptr. The scenarios dereference the result directly, so they look up only names
// the worked example contains.
Selection* find(const ArmyList& list, const QString& name) {
    for (const auto& force : list.forces())
        for (const auto& selection : force->selections())
            if (selection->name == name)
                return selection.get();
    return nullptr;
}

// An export service with a fixed player, team and share link (or a failing link).
class TestedExportService final : public ExportService {
public:
    // Each edge case sets its own player; a name of only blanks must yield no "Player Name" line.
    QString player = QStringLiteral("P1");
    // Left empty by default, which the goldens show as no "Team Name" line.
    QString team;
    // When empty, generateWebLink throws, which exercises the export's path for a failed link.
    std::optional<QString> link;
    // A positive delay keeps the link request pending long enough to reach the export's timeout.
    Milliseconds linkDelay{0};
    // Lets a test check how many times the export asked for a link: once for wtc, and none when
    // the link is skipped or the layout is not wtc.
    int linkRequests = 0;

    QCoro::Task<QString> generateWebLink(std::shared_ptr<ArmyList>) override {
        // The request is counted before any waiting, so a request that is later abandoned by a
        // timeout still counts.
        ++linkRequests;
        if (linkDelay.count() > 0)
            co_await sleepFor(linkDelay);
        if (!link)
            throw AppException(QStringLiteral("no share link"));
        co_return *link;
    }

protected:
    // These overrides give the export a fixed player and team name in place of whatever the base
    // class reads.
    QString playerName() const override { return player; }
    QString teamName() const override { return team; }
};

QString generate(ExportService& service, std::shared_ptr<ArmyList> list, const QString& behavior,
                 bool includeUndeployed = false, bool skipWebLink = false) {
    // Wraps the two flags into export options and awaits the task synchronously. By default the
    // roster is exported without undeployed selections and with the link requested.
    TextExportOptions options;
    options.includeUndeployed = includeUndeployed;
    options.skipWebLink = skipWebLink;
    return awaitTask(service.generateTextExport(std::move(list), behavior, options));
}

using Scenario = std::function<std::shared_ptr<ArmyList>()>;

// Builds each edge-case roster from the worked example by name. Any unknown name, such as
// "worked", falls through to the plain example at the end.
std::shared_ptr<ArmyList> scenario(const QString& name) {
    if (name == QLatin1String("twins")) {
        auto list = workedExample();
        const auto& force = list->forces().first();
        // sq2 is identical to Squad A, while sq3 gets a 10-point Banner and so costs 100. The
        // short layout merges only the two identical squads ("2x ... (180 pts)"). The simple
        // layout, which ignores the Banner, merges all three: 90 + 90 + 100 = 280.
        force->appendSelection(squad(QStringLiteral("sq2")));
        auto different = squad(QStringLiteral("sq3"));
        different->appendSelection(F::child(QStringLiteral("banner"), QStringLiteral("Banner"), 1, 10));
        force->appendSelection(std::move(different));
        return list;
    }
    if (name == QLatin1String("crusade")) {
        auto list = workedExample(QStringLiteral("Crusade Force"));
        // Only the Captain is deployed. Without the undeployed option the detailed header drops to
        // 95 Points and Squad A disappears; the wtc layout still lists everything.
        find(*list, QStringLiteral("Captain"))->deployed = true;
        return list;
    }
    if (name == QLatin1String("uncategorised")) {
        auto list = workedExample();
        // The Lone Wolf has no primary category. Its 50 points still raise the simple header to
        // 235 (185 + 50), but only wtc prints it, under "OTHER DATASHEETS:".
        list->forces().first()->appendSelection(
            entry(QStringLiteral("lw"), QStringLiteral("Lone Wolf"), QStringLiteral("unit"), QString(), 50));
        return list;
    }
    if (name == QLatin1String("no detachment"))
        return workedExample(QStringLiteral("Army Roster"), false);
    if (name == QLatin1String("double enhancement")) {
        auto list = workedExample();
        for (const auto& child : find(*list, QStringLiteral("Captain"))->selections())
            if (child->name == QLatin1String("Relic Blade"))
                child->number = 2;
        return list;
    }
    if (name == QLatin1String("trailer")) {
        auto list = workedExample();
        // The note contains a newline, which the expected text shows split over two lines. A
        // counter of zero is still printed as "CP: 0".
        list->setNamedNote(QStringLiteral("Plan"), QStringLiteral("Go first\nthen hold"));
        list->setCounter(QStringLiteral("CP"), 0);
        return list;
    }
    if (name == QLatin1String("case order")) {
        auto list = workedExample();
        const auto& force = list->forces().first();
        force->appendSelection(
            entry(QStringLiteral("al"), QStringLiteral("alpha"), QStringLiteral("unit"), QStringLiteral("Battleline"), 10));
        force->appendSelection(
            entry(QStringLiteral("br"), QStringLiteral("Bravo"), QStringLiteral("unit"), QStringLiteral("Battleline"), 20));
        return list;
    }
    if (name == QLatin1String("crusade points owner")) {
        auto list = workedExample(QStringLiteral("Crusade Force"));
        Selection* captain = find(*list, QStringLiteral("Captain"));
        captain->deployed = true;
        // The extra cost, named "Crusade Points", is shown as "5 CrPts" beside the 95 points. With
        // it in place, the enhancement's owner line reads "(on Unknown)" rather than "(on
        // Captain)".
        setPoints(*captain, 5, QStringLiteral("Crusade Points"));
        return list;
    }
    return workedExample();
}

// True when `expected` lines occur in `lines` in this order (not necessarily adjacent).
bool containsInOrder(const QStringList& lines, const QStringList& expected) {
    // A greedy forward scan in which each match uses up its line, so repeated expected entries
    // such as "", "" need two separate matching lines. An empty expected list is always found.
    qsizetype at = 0;
    for (const QString& want : expected) {
        while (at < lines.size() && lines[at] != want)
            ++at;
        if (at == lines.size())
            return false;
        ++at;
    }
    return true;
}

// Counts the export's temporary folders. Tests compare the count before and after an export to
// show the export removed its folder, whether it succeeded or failed.
qsizetype exportFolders() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("vantrel-export-*")}, QDir::Dirs).size();
}

} // namespace

class TestExportText : public QObject {
    Q_OBJECT

private slots:
    // Clears the service registry after every test function, so nothing registered during one test
    // is seen by the next.
    void cleanup() { ServiceRegistry::instance().clear(); }

    void workedExampleGoldens_data() {
        QTest::addColumn<QString>("behavior");
        QTest::addColumn<bool>("skipWebLink");
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral("Vanguard - Beta - Spear Host (185 Points)");
        // The layouts differ in how wargear appears. Simple names only the enhancement ("with
        // Relic Blade"), short marks it "E:", and wtc writes "Enhancement:". Detailed lists "4x
        // Trooper" before "Sergeant", while wtc lists the Sergeant first.
        QTest::newRow("simple") << "simple" << false
                                << text({head, "", "Captain with Relic Blade (95 pts)", "",
                                         "Squad A (5 models) (90 pts)", ""});
        QTest::newRow("short") << "short" << false
                               << text({head, "", "Captain: Bolt pistol, E: Relic Blade (95 pts)", "",
                                        "Squad A: Sergeant, 4x Trooper (90 pts)", ""});
        QTest::newRow("detailed") << "detailed" << false
                                  << text({head, "", "", "Character:", "Captain (95 pts)", "  • Bolt pistol",
                                           "  • E: Relic Blade", "", "", "Battleline:", "Squad A (90 pts)",
                                           "  • 4x Trooper", "    • 4x Rifle", "  • Sergeant", "    • Pistol", ""});
        const QStringList wtcBody{"", "CHARACTERS:", "Captain (95 pts)", "  • Bolt pistol",
                                  "  • Enhancement: Relic Blade", "", "", "BATTLELINE:", "Squad A (90 pts)",
                                  "  • Sergeant", "    • Pistol", "  • 4x Trooper", "    • 4x Rifle", ""};
        const QStringList wtcHead{kPlusLine,
                                  "Player Name: P1",
                                  "List Name: Vanguard",
                                  "Factions Used: Beta",
                                  "Army Points: 185",
                                  "Army Enhancements (list on which model): Relic Blade (on Captain)",
                                  "Detachment Rule: Spear Host"};
        QTest::newRow("wtc with link")
            << "wtc" << false
            << text(wtcHead + QStringList{"Interactive List Link: https://share.example/AbCdEf", kPlusLine} + wtcBody);
        QTest::newRow("wtc skipping the link") << "wtc" << true << text(wtcHead + QStringList{kPlusLine} + wtcBody);
    }

    void workedExampleGoldens() {
        QFETCH(QString, behavior);
        QFETCH(bool, skipWebLink);
        QFETCH(QString, expected);
        TestedExportService service;
        // Every row has a link available; only the wtc row that does not skip the link actually
        // requests it and prints the "Interactive List Link" line.
        service.link = QStringLiteral("https://share.example/AbCdEf");
        const QString produced = generate(service, workedExample(), behavior, false, skipWebLink);
        QCOMPARE(produced, expected);
        // Expects exactly one link request for wtc without skipping, and none in every other row.
        QCOMPARE(service.linkRequests, behavior == QLatin1String("wtc") && !skipWebLink ? 1 : 0);
    }

    void edgeCases_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("behavior");
        QTest::addColumn<bool>("includeUndeployed");
        QTest::addColumn<QString>("player");
        QTest::addColumn<QStringList>("expected"); // whole lines, in this order
        QTest::addColumn<QStringList>("absent");   // no line contains these

        // The absent entry "3x" confirms that the short layout keeps the Banner squad apart from
        // the two identical ones.
        QTest::newRow("identical lines merge (short)")
            << "twins" << "short" << false << "P1"
            << QStringList{"2x Squad A: Sergeant, 4x Trooper (180 pts)", "Squad A: Sergeant, Banner, 4x Trooper (100 pts)"}
            << QStringList{"3x"};
        QTest::newRow("identical lines merge (simple)")
            << "twins" << "simple" << false << "P1"
            << QStringList{"3x Squad A (5 models) (280 pts)"} << QStringList{"2x Squad"};
        QTest::newRow("crusade without undeployed")
            << "crusade" << "detailed" << false << "P1"
            << QStringList{"Vanguard - Beta - Spear Host (95 Points)", "Captain (95 pts)"} << QStringList{"Squad A"};
        QTest::newRow("crusade with undeployed")
            << "crusade" << "detailed" << true << "P1"
            << QStringList{"Vanguard - Beta - Spear Host (185 Points)", "Captain (95 pts)", "Squad A (90 pts)"}
            << QStringList{};
        QTest::newRow("crusade in wtc lists everything")
            << "crusade" << "wtc" << false << "P1" << QStringList{"Army Points: 185", "Captain (95 pts)", "Squad A (90 pts)"}
            << QStringList{};
        QTest::newRow("uncategorised missing from simple")
            << "uncategorised" << "simple" << false << "P1" << QStringList{"Vanguard - Beta - Spear Host (235 Points)"}
            << QStringList{"Lone Wolf"};
        QTest::newRow("uncategorised missing from short")
            << "uncategorised" << "short" << false << "P1" << QStringList{} << QStringList{"Lone Wolf"};
        QTest::newRow("uncategorised missing from detailed")
            << "uncategorised" << "detailed" << false << "P1" << QStringList{} << QStringList{"Lone Wolf", "Uncategorized"};
        QTest::newRow("uncategorised listed in wtc")
            << "uncategorised" << "wtc" << false << "P1"
            << QStringList{"BATTLELINE:", "OTHER DATASHEETS:", "Lone Wolf (50 pts)", ""} << QStringList{};
        QTest::newRow("no detachment: two blanks before the bracket")
            << "no detachment" << "short" << false << "P1" << QStringList{"Vanguard - Beta -  (185 Points)"}
            << QStringList{"Spear Host"};
        QTest::newRow("no detachment in wtc")
            << "no detachment" << "wtc" << false << "P1" << QStringList{"Detachment Rule: "} << QStringList{"Spear Host"};
        QTest::newRow("two of an enhancement")
            << "double enhancement" << "wtc" << false << "P1"
            << QStringList{"Army Enhancements (list on which model): 2x Enhancement: Relic Blade (on Captain)",
                           "Captain (110 pts)", "  • 2x Enhancement: Relic Blade"}
            << QStringList{};
        // The blank player name leaves the first plus line directly followed by "List Name". The
        // empty default team name also gives no "Team Name" line.
        QTest::newRow("a player name of blanks gives no line")
            << "worked" << "wtc" << false << "   " << QStringList{kPlusLine, "List Name: Vanguard"}
            << QStringList{"Player Name", "Team Name"};
        QTest::newRow("notes and a zero counter")
            << "trailer" << "short" << false << "P1"
            << QStringList{"Squad A: Sergeant, 4x Trooper (90 pts)", "", "", "Notes:", "", "Plan:", "Go first",
                           "then hold", "", "Counters:", "CP: 0"}
            << QStringList{};
        QTest::newRow("capitals sort first")
            << "case order" << "short" << false << "P1"
            << QStringList{"Bravo:  (20 pts)", "Squad A: Sergeant, 4x Trooper (90 pts)", "alpha:  (10 pts)"}
            << QStringList{};
        QTest::newRow("a crusade-points line is never an owner")
            << "crusade points owner" << "wtc" << false << "P1"
            << QStringList{"Army Enhancements (list on which model): Relic Blade (on Unknown)",
                           "Captain (95 pts, 5 CrPts)"}
            << QStringList{"(on Captain)"};
    }

    void edgeCases() {
        QFETCH(QString, scenario);
        QFETCH(QString, behavior);
        QFETCH(bool, includeUndeployed);
        QFETCH(QString, player);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        TestedExportService service;
        service.player = player;
        // Edge cases always skip the link, so no row depends on a link request.
        const QString produced = generate(service, ::scenario(scenario), behavior, includeUndeployed, true);
        // Because the text ends with a newline, the split below yields a final empty string, which
        // expected lists may match as their last "".
        QVERIFY(produced.endsWith(QLatin1Char('\n')));
        const QStringList lines = produced.split(QLatin1Char('\n'));
        if (!containsInOrder(lines, expected))
            QFAIL(qPrintable(QStringLiteral("expected lines in order not found in:\n") + produced));
        // Checks substrings on every line, so an absent "Lone Wolf" fails even when it appears
        // only inside a longer line.
        for (const QString& text : absent)
            for (const QString& line : lines)
                if (line.contains(text))
                    QFAIL(qPrintable(QStringLiteral("unexpected \"") + text + QStringLiteral("\" in:\n") + produced));
    }

    void trailerEndsTheText() {
        TestedExportService service;
        const QString produced = generate(service, scenario(QStringLiteral("trailer")), QStringLiteral("simple"));
        // The counters come last, after the notes, with a blank line before "Notes:" and one
        // between the note text and "Counters:".
        QVERIFY(produced.endsWith(QStringLiteral("\nCounters:\nCP: 0\n")));
        QVERIFY(produced.contains(QStringLiteral("\n\nNotes:\n\nPlan:\nGo first\nthen hold\n\nCounters:\n")));
    }

    void teamNameLineNeedsAName() {
        TestedExportService service;
        service.team = QStringLiteral("  The Team ");
        const QString produced = generate(service, workedExample(), QStringLiteral("wtc"), false, true);
        // The team name is trimmed from "  The Team " to "The Team" and placed between the player
        // and list-name lines.
        QVERIFY(produced.contains(QStringLiteral("\nPlayer Name: P1\nTeam Name: The Team\nList Name: Vanguard\n")));
    }

    void failingOrLateLinkLeavesTheLineOut() {
        {
            RecordingLog log;
            // The base service cannot give a link, so the wtc export must still finish, leave the
            // link line out and log the failure.
            ExportService plain; // no share links yet: the link fails
            const QString produced = generate(plain, workedExample(), QStringLiteral("wtc"));
            QVERIFY(!produced.contains(QStringLiteral("Interactive List Link")));
            QVERIFY(log.mentions(QStringLiteral("[ExportService] Failed to generate interactive list link for WTC export: ")));
        }
        {
            RecordingLog log;
            VirtualTime time;
            TestedExportService late;
            late.link = QStringLiteral("https://share.example/late");
            late.linkDelay = Milliseconds(20000);
            // The export gives up on the link after 10000 ms of virtual time: at 9999 ms it is
            // still waiting, and one more millisecond completes it without an error.
            auto outcome = startTask(late.generateTextExport(workedExample(), QStringLiteral("wtc")));
            time.advance(Milliseconds(9999));
            QVERIFY(!outcome->done);
            time.advance(Milliseconds(1));
            QVERIFY(waitUntilDone(outcome));
            QVERIFY(!outcome->error);
            QVERIFY(!outcome->value->contains(QStringLiteral("Interactive List Link")));
            QVERIFY(log.mentions(QStringLiteral("[ExportService] Web link generation timed out during WTC export")));
            QVERIFY(log.mentions(
                QStringLiteral("[ExportService] Web link generation timed out for WTC export, continuing without link")));
            // Runs the abandoned 20-second link wait to its end while the virtual clock still
            // exists.
            time.advance(Milliseconds(20000));
        }
    }

    void collectWargearCounts() {
        const auto list = scenario(QStringLiteral("twins"));
        const Selection* captain = find(*list, QStringLiteral("Captain"));
        // The simple layout collects only the enhancement, without the "E:" prefix. The detailed
        // layout keeps the Bolt pistol and prefixes the enhancement with "E:".
        const auto simple = ExportService::collectWargear(*captain, QStringLiteral("simple"));
        QCOMPARE(simple.keys(), QStringList{QStringLiteral("Relic Blade")});
        const auto detailed = ExportService::collectWargear(*captain, QStringLiteral("detailed"));
        QCOMPARE(detailed.keys(), QStringList({"Bolt pistol", "E: Relic Blade"}));
        const Selection* squad = find(*list, QStringLiteral("Squad A"));
        // Collection walks nested selections in order, model then its weapon, and keeps each
        // count: the Rifle keeps 4 from its own number.
        const auto all = ExportService::collectWargear(*squad, QStringLiteral("detailed"));
        QCOMPARE(all.keys(), QStringList({"Trooper", "Rifle", "Sergeant", "Pistol"}));
        QCOMPARE(all.value(QStringLiteral("Rifle")).value_or(0), 4);
    }

    void emptyNamesAreSkippedWithTheirChildren() {
        auto unit = entry(QStringLiteral("u"), QStringLiteral("Unit"), QStringLiteral("unit"), QStringLiteral("Infantry"), 10);
        // The unnamed child is dropped together with the "Hidden" selection beneath it, so only
        // "Knife" remains in both the detailed tree and the collected wargear.
        unit->appendSelection(F::child(QStringLiteral("n"), QString(), 1, 5))
            ->appendSelection(F::child(QStringLiteral("h"), QStringLiteral("Hidden"), 1, 5));
        unit->appendSelection(F::child(QStringLiteral("k"), QStringLiteral("Knife"), 1, -1));
        QString tree;
        ExportService::_writeDetailedSelections(tree, unit->selections(), 1, false, true);
        // The result matches the first-level indent "  • " used in the detailed golden.
        QCOMPARE(tree, QStringLiteral("  • Knife\n"));
        QCOMPARE(ExportService::collectWargear(*unit, QStringLiteral("short"), true).keys(), QStringList{"Knife"});
    }

    void sanitizeFilename_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        // Each unsafe character and each space becomes exactly one underscore. So ": " becomes
        // "__", and the eleven characters of the second row keep their length of eleven.
        QTest::newRow("colon and blanks") << "My List: Alpha" << "My_List__Alpha";
        QTest::newRow("every unsafe character") << "a/b\\c*?\"<>|" << "a_b_c______";
        // Dots are kept, so "..\x" becomes ".._x"; only the backslash is replaced.
        QTest::newRow("parent folder") << "..\\x" << ".._x";
        QTest::newRow("nothing to change") << "Plain-Name.v2" << "Plain-Name.v2";
        QTest::newRow("no trimming") << " x " << "_x_";
    }

    void sanitizeFilename() {
        QFETCH(QString, name);
        QTEST(ExportService::sanitizeFilename(name), "safe");
    }

    void exportTextHandsOverTheText() {
        RecordingNotifier notifier;
        RecordingDialogPresenter dialogs;
        TestedExportService service;
        const qsizetype foldersBefore = exportFolders();
        const auto list = workedExample();
        list->name = QStringLiteral("My List: Alpha");
        // No link is set, so the text in the dialog is the wtc export without a link line. It is
        // compared with a second generate call on the same roster.
        finish(service.exportText(list, QStringLiteral("wtc")));
        QVERIFY(spinUntil([&] { return !dialogs.requests.isEmpty(); }));
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Share Content"));
        QCOMPARE(dialogs.requests[0].message, generate(service, list, QStringLiteral("wtc")));
        // The list name reaches the text unchanged, colon included.
        QVERIFY(dialogs.requests[0].message.contains(QStringLiteral("List Name: My List: Alpha\n")));
        QVERIFY(notifier.snackbars.isEmpty());
        QCOMPARE(exportFolders(), foldersBefore); // its temporary file and folder are gone
    }

    void exportTextFailures_data() {
        QTest::addColumn<bool>("withoutForces");
        QTest::addColumn<QString>("message");
        // The roster with no forces fails before anything is written, and its message carries the
        // exception text. The failed write is checked only by the common prefix.
        QTest::newRow("roster without forces") << true << "Failed to export roster text: Exception: The roster has no forces";
        QTest::newRow("write fails") << false << "Failed to export roster text: ";
    }

    void exportTextFailures() {
        QFETCH(bool, withoutForces);
        QFETCH(QString, message);
        RecordingNotifier notifier;
        RecordingDialogPresenter dialogs;
        FaultyFileWriter writer;
        // Makes the next file write fail, so the export stops at writing its temporary file.
        if (!withoutForces)
            writer.failNext = 1;
        TestedExportService service;
        const qsizetype foldersBefore = exportFolders();
        auto list = withoutForces ? F::roster({}) : workedExample();
        finish(service.exportText(list, QStringLiteral("short")));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Export Failed"));
        // Either way exactly one error snackbar appears, no share dialog opens and no temporary
        // folder is left behind.
        QVERIFY2(notifier.snackbars[0].message.startsWith(message), qPrintable(notifier.snackbars[0].message));
        QVERIFY(notifier.snackbars[0].isError);
        QCOMPARE(notifier.snackbars[0].backgroundColor, QStringLiteral("errorBackground"));
        QVERIFY(dialogs.requests.isEmpty());
        QCOMPARE(exportFolders(), foldersBefore);
    }
};

QTEST_GUILESS_MAIN(TestExportText)
#include "tst_export_text.moc"
