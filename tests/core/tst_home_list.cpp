// The home list's rules without widgets: sorting, texts, menus, the proposed
// copy name, the repository link, the sections, the folder order and the drag
// reorder.

#include "view_models/home_list.h"

#include <QtTest>

using namespace HomeList;

namespace {

// Test times are a fixed base of 1'700'000'000 seconds since the clock's epoch plus an offset, so
// only the offsets matter when comparing: at(20) is later than at(10).
TimePoint at(int seconds) {
    return TimePoint(std::chrono::seconds(1'700'000'000 + seconds));
}

// Every summary gets the same game system and 100 points. lastModified is set only when a time is
// passed, so summaries built without one are the untimed ones in the lastModified sort.
ArmyListMetadata roster(const QString& id, const QString& name, const QString& catalogue = QStringLiteral("Cat"),
                        std::optional<int> time = std::nullopt) {
    ArmyListMetadata m;
    m.id = id;
    m.name = name;
    m.catalogue = catalogue;
    m.gameSystemName = QStringLiteral("wh40k-10e_main");
    m.points = 100;
    if (time)
        m.lastModified = at(*time);
    return m;
}

// Reduces a sorted result to its names in order, so it can be compared as a plain string list.
QStringList names(const QList<ArmyListMetadata>& list) {
    QStringList out;
    for (const auto& each : list)
        out << each.name;
    return out;
}

QStringList rowIds(const HomeSection& section) {
    QStringList out;
    for (const auto& row : section.rows)
        out << row.metadata.id;
    return out;
}

// A user folder whose title is "Folder " plus the id, holding the given roster ids in stored
// order. By default it is empty.
std::shared_ptr<Folder> folder(const QString& id, const QStringList& ids = {}) {
    return std::make_shared<Folder>(id, QStringLiteral("Folder ") + id, ids);
}

QStringList folderIds(const FolderList& folders) {
    QStringList out;
    for (const auto& f : folders)
        out << f->id;
    return out;
}

} // namespace

// Lets QFETCH carry a whole list of summaries as one data column.
Q_DECLARE_METATYPE(QList<ArmyListMetadata>)

class TestHomeList : public QObject {
    Q_OBJECT
private slots:
    void sorts_data() {
        QTest::addColumn<QList<ArmyListMetadata>>("rosters");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");

        // These helpers take the summary by value and return the changed copy, so a row can vary
        // one field of a roster() call inline.
        auto withDetachment = [](ArmyListMetadata m, std::optional<QString> d) {
            m.detachment = std::move(d);
            return m;
        };
        auto withForce = [](ArmyListMetadata m, std::optional<QString> f) {
            m.forceName = std::move(f);
            return m;
        };
        auto withSystem = [](ArmyListMetadata m, const QString& s) {
            m.gameSystemName = s;
            return m;
        };

        // Ids 4 and 5 share time 20, ahead of id 2 at time 10. The tie at 20 goes to name order,
        // so "Also new" comes before "New". The untimed ids 1 and 3 come last, "a untimed" before
        // "b untimed".
        const QList<ArmyListMetadata> timed{roster("1", "b untimed"), roster("2", "Old", "C", 10),
                                            roster("3", "a untimed"), roster("4", "New", "C", 20),
                                            roster("5", "Also new", "C", 20)};
        QTest::newRow("lastModified: later first, equal times by name, untimed last by name")
            << timed << "lastModified" << QStringList{"Also new", "New", "Old", "a untimed", "b untimed"};
        // Names compare lower-cased, so "Alpha" and "alpha 2" become "alpha" and "alpha 2". The
        // shorter prefix comes first, and both come before "beta".
        QTest::newRow("name: lower case")
            << QList<ArmyListMetadata>{roster("1", "beta"), roster("2", "Alpha"), roster("3", "alpha 2")}
            << "name" << QStringList{"Alpha", "alpha 2", "beta"};
        // After lower-casing, the names are "a b", "a_b" and "ab". At the second code unit, blank
        // (0x20) is below '_' (0x5F), which is below 'b' (0x62), giving this order.
        QTest::newRow("name: code units after lower case ('_' sorts after letters)")
            << QList<ArmyListMetadata>{roster("1", "a_b"), roster("2", "A B"), roster("3", "ab")} << "name"
            << QStringList{"A B", "a_b", "ab"};
        QTest::newRow("unknown key sorts by name")
            << QList<ArmyListMetadata>{roster("1", "b"), roster("2", "a")} << "nonsense" << QStringList{"a", "b"};
        // Only the piece after " - " is the faction, so both Orks catalogues form one group.
        // Aeldari sorts first, then the Orks rosters go by lower-cased name: abe, Kid, zed.
        QTest::newRow("faction: X - Orks and Y - Orks are one faction, by name")
            << QList<ArmyListMetadata>{roster("1", "zed", "Y - Orks"), roster("2", "Mid", "Aeldari"),
                                       roster("3", "abe", "X - Orks"), roster("4", "Kid", "Y - Orks")}
            << "faction" << QStringList{"Mid", "abe", "Kid", "zed"};
        // The absent detachment sorts as empty, so "z" comes first, then "Anvil". "Gladius" and
        // "gladius" must tie, because "a" before "b" only follows from the name tie-break.
        QTest::newRow("detachment: absent counts as empty, then name")
            << QList<ArmyListMetadata>{withDetachment(roster("1", "b"), QStringLiteral("Gladius")),
                                       withDetachment(roster("2", "z"), std::nullopt),
                                       withDetachment(roster("3", "a"), QStringLiteral("gladius")),
                                       withDetachment(roster("4", "c"), QStringLiteral("Anvil"))}
            << "detachment" << QStringList{"z", "c", "a", "b"};
        // The absent force is empty and comes first, then "Army Roster" before "Crusade".
        QTest::newRow("force: absent counts as empty, then name")
            << QList<ArmyListMetadata>{withForce(roster("1", "b"), QStringLiteral("Crusade")),
                                       withForce(roster("2", "y"), std::nullopt),
                                       withForce(roster("3", "a"), QStringLiteral("Army Roster"))}
            << "force" << QStringList{"y", "a", "b"};
        // "aos_main" sorts before "wh40k-10e_main", and names order the rosters within one system.
        QTest::newRow("gameSystem, then name")
            << QList<ArmyListMetadata>{withSystem(roster("1", "b"), "wh40k-10e_main"),
                                       withSystem(roster("2", "a"), "wh40k-10e_main"),
                                       withSystem(roster("3", "c"), "aos_main")}
            << "gameSystem" << QStringList{"c", "a", "b"};
        // Summaries lacking an id or a name are dropped before sorting, whatever the key.
        QTest::newRow("summaries with an empty id or name are not listed")
            << QList<ArmyListMetadata>{roster("", "No id"), roster("2", ""), roster("3", "Kept")} << "name"
            << QStringList{"Kept"};
    }
    void sorts() {
        QFETCH(QList<ArmyListMetadata>, rosters);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        QCOMPARE(names(allListsOrder(rosters, key)), expected);
    }

    // Checks the full key order, and the label at index 4 to confirm the force entry's wording.
    void theSortMenuHasSixEntriesInOrder() {
        QStringList keys, texts;
        for (const auto& option : sortOptions()) {
            keys << option.key;
            texts << option.text;
        }
        QCOMPARE(keys, (QStringList{"lastModified", "name", "detachment", "faction", "force", "gameSystem"}));
        QCOMPARE(texts.first(), QStringLiteral("Sort by Last Modified"));
        QCOMPARE(texts.at(4), QStringLiteral("Sort by Force Entry"));
    }

    // The subtitle joins its parts with " - ". Here "Imperium - Space Marines" gives "Space
    // Marines", "wh40k-10e-VT_main" adds "VT" and "Crusade Force" adds "Crusade". The lower-case
    // "vt" and "crusade" row adds nothing, so those checks match case.
    void factionNameAndSubtitle_data() {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("detachment");
        QTest::addColumn<QString>("gameSystem");
        QTest::addColumn<QString>("force");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all parts") << "Imperium - Space Marines" << "Gladius" << "wh40k-10e-VT_main"
                                   << "Crusade Force" << "Space Marines - Gladius - VT - Crusade";
        QTest::newRow("second of three pieces") << "A - B - C" << "" << "x" << "" << "B";
        QTest::newRow("no separator") << "Necrons" << "" << "x" << "" << "Necrons";
        // Only " - " with blanks splits the catalogue, so a bare hyphen leaves the name whole.
        QTest::newRow("hyphen without blanks") << "T'au-Empire" << "" << "x" << "" << "T'au-Empire";
        QTest::newRow("tests are case-sensitive") << "Orks" << "" << "vt" << "crusade" << "Orks";
        // Markup passes through unchanged and is not escaped or stripped.
        QTest::newRow("markup stays text") << "X - <b>Orks</b>" << "<i>D</i>" << "x" << ""
                                           << "<b>Orks</b> - <i>D</i>";
    }
    void factionNameAndSubtitle() {
        QFETCH(QString, catalogue);
        QFETCH(QString, detachment);
        QFETCH(QString, gameSystem);
        QFETCH(QString, force);
        QFETCH(QString, expected);
        ArmyListMetadata m = roster("1", "n", catalogue);
        if (!detachment.isEmpty())
            m.detachment = detachment;
        else
            m.detachment = QString(); // present and empty adds nothing
        m.gameSystemName = gameSystem;
        // Force stays absent when the column is empty, unlike the detachment above.
        if (!force.isEmpty())
            m.forceName = force;
        QCOMPARE(subtitle(m), expected);
    }

    // The trailing decimal number is raised by one, with leading zeros dropped, so "07" becomes 8
    // and "000" becomes 1. A name without a number gets " 2". Names already taken are skipped
    // upward, so 10 and 11 taken after "Army 9" gives 12.
    void duplicateNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no number") << "Guard" << QStringList{"Guard"} << "Guard 2";
        QTest::newRow("Guard 2 taken") << "Guard" << QStringList{"Guard", "Guard 2"} << "Guard 3";
        QTest::newRow("9 to 10") << "Army 9" << QStringList{} << "Army 10";
        QTest::newRow("leading zero") << "Army 07" << QStringList{} << "Army 8";
        QTest::newRow("digits glued") << "List2" << QStringList{} << "List3";
        QTest::newRow("10 and 11 taken") << "Army 9" << QStringList{"Army 10", "Army 11"} << "Army 12";
        // The increment must hold past 64-bit range. 18446744073709551615 is the largest unsigned
        // 64-bit value, and 99999999999999999999 carries into a 21st digit.
        QTest::newRow("beyond 64 bits") << "Army 99999999999999999999" << QStringList{}
                                        << "Army 100000000000000000000";
        QTest::newRow("twenty digits") << "Army 18446744073709551615" << QStringList{}
                                       << "Army 18446744073709551616";
        QTest::newRow("zeros only") << "Army 000" << QStringList{} << "Army 1";
        // Existing names match case-sensitively, so "guard 2" does not block "Guard 2".
        QTest::newRow("case-sensitive match") << "Guard" << QStringList{"guard 2"} << "Guard 2";
        // An empty name still gets the suffix with its leading blank.
        QTest::newRow("empty name") << "" << QStringList{} << " 2";
    }
    void duplicateNames() {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QList<ArmyListMetadata> metadata;
        // Ids count up from 1, so every existing name gets a distinct, non-empty id.
        int i = 0;
        for (const QString& each : existing)
            metadata << roster(QString::number(++i), each);
        metadata << roster(QStringLiteral("unlisted"), QString()); // unlisted summaries count too
        QCOMPARE(proposeDuplicateName(name, metadata), expected);
    }

    // "all" and a faction folder get the same six entries. A user folder such as f1 gets
    // remove_from_folder inserted just before delete.
    void menus_data() {
        QTest::addColumn<QString>("folderId");
        QTest::addColumn<QStringList>("values");
        const QStringList six{"view", "duplicate", "rename", "edit", "move", "delete"};
        QTest::newRow("All Lists") << "all" << six;
        QTest::newRow("faction folder") << "faction_orks" << six;
        QTest::newRow("user folder") << "f1"
                                     << QStringList{"view", "duplicate", "rename", "edit", "move",
                                                    "remove_from_folder", "delete"};
    }
    void menus() {
        QFETCH(QString, folderId);
        QFETCH(QStringList, values);
        QStringList got, texts;
        for (const auto& entry : rosterMenu(folderId)) {
            got << entry.value;
            texts << entry.text;
        }
        QCOMPARE(got, values);
        QCOMPARE(texts.first(), QStringLiteral("View"));
        QCOMPARE(texts.last(), QStringLiteral("Delete"));
        // Only the seven-entry menu has the remove entry, at index 5, just before Delete.
        if (values.size() == 7)
            QCOMPARE(texts.at(5), QStringLiteral("Remove from Folder"));
    }

    // A trailing "_branch" turns into a tree/branch path, and an id without an underscore links to
    // the repository alone. Ids with "..", a slash, markup, a query, an empty branch or no text at
    // all get no link.
    void repositoryLinks_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // empty: no link
        const QString base = QStringLiteral("https://web.example");
        QTest::newRow("repository and branch") << "wh40k-10e_main" << base + "/BSData/wh40k-10e/tree/main";
        QTest::newRow("no branch") << "x" << base + "/BSData/x";
        QTest::newRow("walks up") << "../a_main" << "";
        QTest::newRow("dot-dot alone") << ".." << "";
        QTest::newRow("slash") << "a/b_main" << "";
        QTest::newRow("markup") << "<b>x</b>_main" << "";
        QTest::newRow("query") << "x?y=1" << "";
        QTest::newRow("empty branch") << "x_" << "";
        QTest::newRow("empty") << "" << "";
    }
    void repositoryLinks() {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // The base here ends in a slash, yet the expected links have a single slash before the
        // repository path, so the join must not double it.
        const auto link = repositoryLink(id, QStringLiteral("https://web.example/"));
        // value_or turns "no link" into an empty string, matching the empty expected column.
        QCOMPARE(link.value_or(QString()), expected);
    }

    // Each prompt puts the given name in double quotes inside a fixed sentence.
    void questionTexts() {
        QCOMPARE(gameSystemRequiredText(QStringLiteral("wh40k-10e_main")),
                 QStringLiteral("The game system \"wh40k-10e_main\" is required to open this list. "
                                "Would you like to download it now?"));
        QCOMPARE(deleteRosterText(QStringLiteral("Army")), QStringLiteral("Are you sure you want to delete \"Army\"?"));
        QCOMPARE(deleteFolderText(QStringLiteral("F")),
                 QStringLiteral("Are you sure you want to delete \"F\"? All rosters in this folder will remain "
                                "in \"All Lists\"."));
    }

    // Five summaries span three factions and include "d", which has no name. Folder f1 also stores
    // an id, "gone", that no summary has.
    void sectionsWithUserAndFactionFolders() {
        const QList<ArmyListMetadata> metadata{roster("a", "Zeta", "X - Orks"), roster("b", "alpha", "Y - Orks"),
                                               roster("c", "Necron list", "Necrons"), roster("d", "", "Necrons"),
                                               roster("e", "Eldar", "Xenos - Aeldari")};
        // The folder with id "all" becomes the All Lists section and does not count among the user
        // folders for arrows. f1 is therefore the first movable folder.
        FolderList folders{std::make_shared<Folder>(QStringLiteral("all"), QStringLiteral("All Lists")),
                           folder("f1", {"c", "gone", "a", "d"}), folder("f2"), folder("f3", {"b"})};
        // User folders come in their given order after All Lists, then faction folders ordered by
        // id.
        const QList<HomeSection> sections = homeSections(metadata, folders, true, QStringLiteral("name"));
        QStringList keys;
        for (const auto& s : sections)
            keys << s.key;
        QCOMPARE(keys, (QStringList{"all_lists_folder", "folder_f1", "folder_f2", "folder_f3",
                                    "folder_faction_aeldari", "folder_faction_necrons", "folder_faction_orks"}));
        // All Lists sorts by name (alpha, Eldar, Necron list, Zeta) and leaves out unnamed "d".
        QCOMPARE(rowIds(sections[0]), (QStringList{"b", "e", "c", "a"}));
        // A row key is "list_" plus the roster id. Points read as the number followed by " pts".
        QCOMPARE(sections[0].rows[0].key, QStringLiteral("list_b"));
        QCOMPARE(sections[0].rows[0].points, QStringLiteral("100 pts"));
        // A user folder keeps its stored order and lists unnamed summaries too.
        QCOMPARE(rowIds(sections[1]), (QStringList{"c", "a", "d"}));
        // Arrows: first only down, middle both, last only up; menus only on user folders.
        QVERIFY(!sections[1].showUp && sections[1].showDown);
        QVERIFY(sections[2].showUp && sections[2].showDown);
        QVERIFY(sections[3].showUp && !sections[3].showDown);
        QVERIFY(sections[1].hasMenu && sections[1].reorderable);
        // The Orks section takes the piece after " - " as its title, and its id is "faction_" plus
        // the lower-cased faction.
        QCOMPARE(sections[6].title, QStringLiteral("Orks"));
        QCOMPARE(sections[6].folderId, QStringLiteral("faction_orks"));
        // Both Orks catalogues land in this one folder, sorted by name: alpha (b) before Zeta (a).
        QCOMPARE(rowIds(sections[6]), (QStringList{"b", "a"}));
        QVERIFY(!sections[6].hasMenu && !sections[6].reorderable && !sections[6].showUp);
        QCOMPARE(rowIds(sections[5]), QStringList{"c"}); // the unnamed summary is not in a faction folder

        // Faction folders off: only All Lists and the user folders.
        QCOMPARE(homeSections(metadata, folders, false, QStringLiteral("name")).size(), 4);
        // One user folder: no arrows.
        const auto single = homeSections(metadata, {folder("only")}, false, QStringLiteral("name"));
        // single[0] is All Lists. single[1] is the only user folder, which has no neighbour to
        // swap with.
        QVERIFY(!single[1].showUp && !single[1].showDown);
    }

    void factionFolderIds() {
        // "Space Marines" becomes lower case with the blank turned into an underscore, behind
        // "faction_".
        QCOMPARE(factionFolderId(QStringLiteral("Space Marines")), QStringLiteral("faction_space_marines"));
        const auto folders = factionFolders({roster("1", "n", "Imperium - Space Marines"), roster("2", "m", "orks"),
                                             roster("3", "o", "Orks")});
        QStringList got;
        for (const auto& f : folders)
            got << f.name;
        QCOMPARE(got, (QStringList{"Orks", "Space Marines", "orks"})); // case-sensitive groups and order
    }

    // The moved folder is taken out and put back just before the previous user folder (up) or just
    // after the next one (down), with "all" never counted as a neighbour. For example, a down
    // removes a from a, all, b, c and inserts it after b, giving all, b, a, c.
    void movingFolders_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("b up before a, all keeps its place") << "b" << true << QStringList{"b", "a", "all", "c"};
        QTest::newRow("first up: unchanged") << "a" << true << QStringList{"a", "all", "b", "c"};
        QTest::newRow("c up") << "c" << true << QStringList{"a", "all", "c", "b"};
        QTest::newRow("a down") << "a" << false << QStringList{"all", "b", "a", "c"};
        QTest::newRow("last down: unchanged") << "c" << false << QStringList{"a", "all", "b", "c"};
        // An id not in the list leaves the order untouched.
        QTest::newRow("unknown") << "x" << false << QStringList{"a", "all", "b", "c"};
    }
    void movingFolders() {
        QFETCH(QString, id);
        QFETCH(bool, up);
        QFETCH(QStringList, expected);
        const FolderList folders{folder("a"), folder("all"), folder("b"), folder("c")};
        QCOMPARE(folderIds(movedFolder(folders, id, up)), expected);
    }

    // from and to index the shown ids. to is an insertion slot from 0 to the shown count: the
    // dragged id is removed from the stored list and put before the stored position of shown[to],
    // or at the end when to equals the count. So 1 to 2 puts "2" back before "3" and nothing
    // moves.
    void dragReorder_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        const QStringList three{"1", "2", "3"};
        QTest::newRow("first below third") << three << three << 0 << 3 << QStringList{"2", "3", "1"};
        QTest::newRow("third above first") << three << three << 2 << 0 << QStringList{"3", "1", "2"};
        QTest::newRow("first between second and third") << three << three << 0 << 2 << QStringList{"2", "1", "3"};
        QTest::newRow("dropped where it stands") << three << three << 1 << 2 << three;
        // A from index outside the shown list returns the stored order unchanged.
        QTest::newRow("out of range") << three << three << 5 << 0 << three;
        // A deleted roster's id ("x") stays where it is.
        const QStringList stale{"1", "x", "2", "3"};
        // to equals the shown count, so "1" goes to the very end, after "3". "x" keeps its place
        // after the ids around it.
        QTest::newRow("stale: first below third") << stale << three << 0 << 3 << QStringList{"x", "2", "3", "1"};
        QTest::newRow("stale: third above first") << stale << three << 2 << 0 << QStringList{"3", "1", "x", "2"};
        // "3" goes before the stored position of shown[1], which is "2", so "x" stays right after
        // "1".
        QTest::newRow("stale: third above second") << stale << three << 2 << 1 << QStringList{"1", "x", "3", "2"};
    }
    void dragReorder() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, shown);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        QCOMPARE(reorderedIds(stored, shown, from, to), expected);
    }
};

// The test needs only a core application because no widgets are created.
QTEST_GUILESS_MAIN(TestHomeList)
#include "tst_home_list.moc"
