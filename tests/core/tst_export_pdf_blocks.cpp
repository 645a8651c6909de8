// The PDF's unit blocks as core builds them: which blocks, in which order,
// and the texts, labels, columns and cells of their profile sections.

#include "export_fixtures.h"
#include "models/profile_grouping.h"
#include "services/export_service.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Runs a task without a value to its end.
void finish(QCoro::Task<> task) {
    // startTask starts the coroutine and returns its outcome; if waitUntilDone gives up, qFatal
    // aborts the whole run, because a hung task would otherwise leave later tests waiting on it.
    auto outcome = startTask(std::move(task));
    if (!waitUntilDone(outcome))
        qFatal("task did not finish");
    // An exception thrown inside the task is kept in outcome->error; rethrowing it here makes the
    // calling test fail with that exception instead of passing silently.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}


// Keeps the blocks' order, so one comparison checks both which blocks were built and the order
// they come in.
QStringList blockNames(const QList<PdfBlock>& blocks) {
    QStringList names;
    for (const PdfBlock& block : blocks)
        names.append(block.name);
    return names;
}

// Returns the first block whose name matches, so with duplicate names the earlier one wins; when
// none matches, qFatal ends the run, which lets callers hold a plain reference with no null check.
const PdfBlock& blockNamed(const QList<PdfBlock>& blocks, const QString& name) {
    for (const PdfBlock& block : blocks)
        if (block.name == name)
            return block;
    qFatal("no block %s", qPrintable(name));
}

// Gives a pointer into block.sections, valid only while that block lives, or nullptr when no title
// matches.
const PdfSection* section(const PdfBlock& block, const QString& title) {
    for (const PdfSection& each : block.sections)
        if (each.title == title)
            return &each;
    return nullptr;
}

// The row labels in row order, used to check both the grouping of profiles and the count suffixes.
QStringList labels(const PdfSection& section) {
    QStringList list;
    for (const PdfProfileRow& row : section.rows)
        list.append(row.label);
    return list;
}

} // namespace

class TestExportPdfBlocks : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the crusade flag passed to the fixture and the block names expected in build
    // order.
    void blocksInCategoryOrder_data() {
        QTest::addColumn<bool>("crusade");
        QTest::addColumn<QStringList>("names");
        // Unknown category first, then Configuration, Character, Battleline.
        QTest::newRow("plain") << false
                               << QStringList{"Stray Unit", "Detachment", "Captain", "Intercessor Squad"};
        // With crusade on, only these two blocks are built; the stray unit and the detachment are
        // left out.
        QTest::newRow("crusade keeps the deployed") << true << QStringList{"Captain", "Intercessor Squad"};
    }

    void blocksInCategoryOrder() {
        QFETCH(bool, crusade);
        ExportService service;
        const auto list = ExportFixtures::pdfRoster(crusade);
        QTEST(blockNames(service._buildPdfContent(*list)), "names");
    }

    void squadBlock() {
        ExportService service;
        const auto list = ExportFixtures::pdfRoster();
        // The blocks are held by value for the whole test, so the references blockNamed returns
        // stay valid.
        const QList<PdfBlock> blocks = service._buildPdfContent(*list);
        const PdfBlock& squad = blockNamed(blocks, QStringLiteral("Intercessor Squad"));
        QCOMPARE(squad.costText, QStringLiteral("90 pts"));
        // Each option line starts with "- "; a count above one is shown as "9x" in front of the
        // name.
        QCOMPARE(squad.options, QStringList({"- Intercessor Sergeant", "- 9x Intercessors"}));
        QCOMPARE(squad.rules, QStringLiteral("Oath of Moment, Deep Strike"));
        QCOMPARE(squad.categories, QStringLiteral("Battleline, Infantry, Faction: Beta"));
        QCOMPARE(squad.sections.size(), 3);

        const PdfSection* unit = section(squad, QStringLiteral("Unit Profiles"));
        QVERIFY(unit);
        QCOMPARE(unit->columns, QStringList({"M", "T", "SV", "W", "LD", "OC"}));
        // Ten models sharing one profile collapse into a single row, and the model count goes into
        // the label.
        QCOMPARE(labels(*unit), QStringList{"Intercessor (x10)"});
        // values is dereferenced because rows of the unit and weapon sections carry a value list;
        // the Other Profiles row below has none.
        QCOMPARE(*unit->rows[0].values, QStringList({"6\"", "4", "3+", "2", "6+", "2"}));
        QCOMPARE(unit->rows[0].keywords, QStringLiteral("Infantry-Imperium"));
        QVERIFY(unit->rows[0].description.isEmpty());

        const PdfSection* weapons = section(squad, QStringLiteral("Weapon Profiles"));
        QVERIFY(weapons);
        QCOMPARE(weapons->columns, QStringList({"Range", "A", "BS/WS", "S", "AP", "D"}));
        // One row per name and range; the first met of each.
        QCOMPARE(labels(*weapons), QStringList({"Bolt rifle (x10)", "Bolt rifle (x9)"}));
        QCOMPARE(*weapons->rows[0].values, QStringList({"24\"", "2", "3+", "4", "-1", "1"}));
        QCOMPARE(weapons->rows[0].keywords, QStringLiteral("Assault-Heavy"));
        // A missing characteristic gives "-"; one only this profile has is not shown.
        QCOMPARE(*weapons->rows[1].values, QStringList({"30\"", "1", "3+", "4", "-", "1"}));
        QVERIFY(weapons->rows[1].keywords.isEmpty()); // "-" gives no keywords line
        QVERIFY(weapons->rows[1].description.isEmpty());

        const PdfSection* other = section(squad, QStringLiteral("Other Profiles"));
        QVERIFY(other);
        // Abilities keep the order in which they are met; the rows after the first check a row
        // with an empty description and one with a description.
        QCOMPARE(labels(*other), QStringList({"Oath of Moment", "Invulnerable Save 4+", "Invulnerable Save*"}));
        QVERIFY(other->columns.isEmpty());
        QVERIFY(!other->rows[0].values);
        // A "■" inside a line becomes a line break followed by "-", the same rule
        // descriptionItemsOneALine covers.
        QCOMPARE(other->rows[0].description, QStringLiteral("Re-roll hits\n-Lethal Hits too"));
        QVERIFY(other->rows[1].description.isEmpty());
        QCOMPARE(other->rows[2].description, QStringLiteral("Only against shooting"));
    }

    void captainBlock() {
        ExportService service;
        const auto list = ExportFixtures::pdfRoster();
        const QList<PdfBlock> blocks = service._buildPdfContent(*list);
        const PdfBlock& captain = blockNamed(blocks, QStringLiteral("Captain"));
        QCOMPARE(captain.costText, QStringLiteral("80 pts"));
        QCOMPARE(captain.options.size(), 2);
        QCOMPARE(captain.options[1], QStringLiteral("- 2x Bolt pistol"));
        const PdfSection* unit = section(captain, QStringLiteral("Unit Profiles"));
        QCOMPARE(labels(*unit), QStringList{"Captain"}); // one model: no count
        const PdfSection* weapons = section(captain, QStringLiteral("Weapon Profiles"));
        // A weapon profile nested under another entry gets both names joined by " > ".
        QCOMPARE(labels(*weapons), QStringList{"Close combat weapon > sweep"});
        QCOMPARE(*weapons->rows[0].values, QStringList({"Melee", "5", "2+", "4", "0", "1"})); // BS/WS from WS
        const PdfSection* other = section(captain, QStringLiteral("Other Profiles"));
        QCOMPARE(labels(*other), QStringList{"Bare Ability"});
        QVERIFY(!other->rows[0].values); // no characteristics: no value table
        QVERIFY(other->rows[0].description.isEmpty());
        QVERIFY(captain.rules.isEmpty());
    }

    // An option of just "- " is what an entry with an empty name would print; both that and the
    // "Hidden Thing" text must be absent from every option line.
    void emptyNamesSkipTheirSubtree() {
        ExportService service;
        const auto list = ExportFixtures::pdfRoster();
        const QList<PdfBlock> blocks = service._buildPdfContent(*list);
        const PdfBlock& squad = blockNamed(blocks, QStringLiteral("Intercessor Squad"));
        for (const QString& option : squad.options)
            QVERIFY(!option.contains(QStringLiteral("Hidden Thing")) && option != QStringLiteral("- "));
    }

    // count is the value stored in the counts map under the profile's key, where 0 means no entry
    // at all; modelCount is the unit's model count.
    void profileTableRules_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("modelCount");
        QTest::addColumn<QString>("label");
        // Unit rows fall back to modelCount when the count is 1 (1 gives "Gunner", 10 gives
        // "(x10)"), and a count above 1 wins ("(x3)").
        QTest::newRow("unit, one model") << "Unit Profiles" << 1 << 1 << "Gunner";
        QTest::newRow("unit, ten models") << "Unit Profiles" << 1 << 10 << "Gunner (x10)";
        QTest::newRow("unit, counted") << "Unit Profiles" << 3 << 10 << "Gunner (x3)";
        // Weapon rows get a suffix only when the count is above 1; Other Profiles rows never get
        // one.
        QTest::newRow("weapon, counted") << "Weapon Profiles" << 4 << 10 << "Gunner (x4)";
        QTest::newRow("weapon, one") << "Weapon Profiles" << 1 << 10 << "Gunner";
        QTest::newRow("not counted") << "Other Profiles" << 0 << 10 << "Gunner";
    }

    void profileTableRules() {
        QFETCH(QString, title);
        QFETCH(int, count);
        QFETCH(int, modelCount);
        // Characteristics are given as "name=value"; BS, Keywords and Description are empty or
        // special, so they test the merged column and the hidden fields.
        const auto gunner = ExportFixtures::profile(QStringLiteral("g"), QStringLiteral("Gunner"), QStringLiteral("Unit"),
                                                    {"BS=", "WS=4+■", "Keywords=", "Description=**x**"});
        OrderedMap<int64_t> counts;
        // With count 0 the map stays empty, so the table is built with no count for the profile.
        if (count > 0)
            counts.insert(profileKey(*gunner), count);
        const PdfSection table = ExportService::_buildPdfProfileTable(title, {gunner}, counts, modelCount);
        // BS and WS merge into the single "BS/WS" column, while Keywords and Description never
        // become columns.
        QCOMPARE(table.columns, QStringList{"BS/WS"});
        QTEST(table.rows[0].label, "label");
        QCOMPARE(*table.rows[0].values, QStringList{"4+-"}); // empty BS: WS, "■" as "-"
        // Only Other Profiles rows keep a description, and the "**" bold marks are stripped, so
        // "**x**" shows as "x".
        QCOMPARE(table.rows[0].description, title == QLatin1String("Other Profiles") ? QStringLiteral("x") : QString());
    }

    // "■" items of a description stand one a line: a break before an item
    // that follows text on its line, none added where the item begins a line.
    void descriptionItemsOneALine_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shown");
        QTest::newRow("items a line each")
            << QStringLiteral("This model can be attached to the following units:\n\n■ Aggressor Squad\n■ "
                              "Eradicator Squad")
            << QStringLiteral("This model can be attached to the following units:\n\n- Aggressor Squad\n- "
                              "Eradicator Squad");
        // Here the item follows text on the same line, so a break is put in and "■" is replaced by
        // "-" with no added space.
        QTest::newRow("items within a line") << QStringLiteral("Re-roll hits■Lethal Hits too")
                                             << QStringLiteral("Re-roll hits\n-Lethal Hits too");
        QTest::newRow("first item starts the text")
            << QStringLiteral("■ One\n■ Two") << QStringLiteral("- One\n- Two");
        QTest::newRow("indented item")
            << QStringLiteral("Units:\n  ■ One") << QStringLiteral("Units:\n  - One");
        // The "\r\n" is kept as it is; the item after it counts as starting a line, so no break is
        // added.
        QTest::newRow("windows line ends")
            << QStringLiteral("Units:\r\n■ One") << QStringLiteral("Units:\r\n- One");
        // The bold marks around the item's text are dropped along with the swap of "■" for "-".
        QTest::newRow("bold item") << QStringLiteral("A:\n■ **B**") << QStringLiteral("A:\n- B");
    }

    void descriptionItemsOneALine() {
        QFETCH(QString, description);
        const auto leader = ExportFixtures::profile(QStringLiteral("l"), QStringLiteral("Leader"),
                                                    QStringLiteral("Abilities"),
                                                    {QStringLiteral("Description=") + description});
        // An empty counts map and a model count of 1, so the label gets no suffix and only the
        // description is under test.
        const PdfSection table =
            ExportService::_buildPdfProfileTable(QStringLiteral("Other Profiles"), {leader}, {}, 1);
        QTEST(table.rows[0].description, "shown");
    }

    // With both skills empty the merged cell is "", unlike a missing characteristic, which gives
    // "-".
    void emptyCellsWhenNeitherSkillHasAValue() {
        const auto profile = ExportFixtures::profile(QStringLiteral("p"), QStringLiteral("P"), QStringLiteral("Ranged Weapons"),
                                                     {"WS=", "BS=", "A=1"});
        const PdfSection table = ExportService::_buildPdfProfileTable(QStringLiteral("Weapon Profiles"), {profile}, {}, 1);
        // The BS/WS column stays in the table even though its only cell is empty.
        QCOMPARE(table.columns, QStringList({"BS/WS", "A"}));
        QCOMPARE(*table.rows[0].values, QStringList({"", "1"}));
    }

    // Up to 20 columns each get 25.0; from 21 on they share the inner width equally, because 21 ×
    // 25 = 525 exceeds 521.28.
    void columnsNarrowOnlyWhenTheyDoNotFit_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("width");
        const double inner = PdfLayout::blockInnerWidth();
        QTest::newRow("1") << 1 << 25.0;
        QTest::newRow("20") << 20 << 25.0;
        QTest::newRow("21") << 21 << inner / 21;
        QTest::newRow("40") << 40 << inner / 40;
    }

    void columnsNarrowOnlyWhenTheyDoNotFit() {
        QFETCH(int, columns);
        QFETCH(double, width);
        const double inner = PdfLayout::blockInnerWidth();
        // The inner width is 595.28 − 64 − 10 = 521.28.
        QCOMPARE(inner, 595.28 - 64 - 10);
        QCOMPARE(PdfLayout::columnWidth(columns, inner), width);
        // Whatever the count, the columns never add up to more than the inner width, with 1e-9 of
        // slack for rounding.
        QVERIFY(PdfLayout::columnWidth(columns, inner) * columns <= inner + 1e-9);
    }

    void aFailingBlockIsLeftEmpty() {
        RecordingLog log;
        ExportService service;
        const auto list = ExportFixtures::pdfRoster();
        // A selection tree deeper than any real unit.
        Selection* deep = list->forces().first()->selections().front().get();
        // appendSelection returns the new child, so each pass nests one level deeper, 80 levels in
        // all under the first force's first selection.
        for (int level = 0; level < 80; ++level)
            deep = deep->appendSelection(std::make_unique<Selection>(QStringLiteral("d%1").arg(level),
                                                                     QStringLiteral("Level %1").arg(level),
                                                                     QStringLiteral("e"), 1));
        const QList<PdfBlock> blocks = service._buildPdfContent(*list);
        // The failing block keeps its place, so the count matches the four blocks of the plain
        // roster.
        QCOMPARE(blocks.size(), 4);
        int failed = 0;
        for (const PdfBlock& block : blocks) {
            if (block.failed) {
                ++failed;
                // A failed block carries no name and no sections.
                QVERIFY(block.name.isEmpty() && block.sections.isEmpty());
            }
        }
        QCOMPARE(failed, 1);
        // The failure is written to the log instead of being thrown out of _buildPdfContent.
        QVERIFY(log.mentions(QStringLiteral("Error building PDF selection: ")));
        // The other blocks are still built in full after one fails.
        QCOMPARE(blockNamed(blocks, QStringLiteral("Captain")).costText, QStringLiteral("80 pts"));
    }

    // With no renderer, exportPdf reports the failure in one snackbar and does not throw, so
    // finish returns normally.
    void noRendererFailsTheExport() {
        RecordingNotifier notifier;
        ExportService service;
        finish(service.exportPdf(ExportFixtures::pdfRoster()));
        QCOMPARE(notifier.snackbars.size(), 1);
        QCOMPARE(notifier.snackbars[0].title, QStringLiteral("Export Failed"));
        QCOMPARE(notifier.snackbars[0].message,
                 QStringLiteral("Failed to export PDF: Exception: PDF rendering is not available"));
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestExportPdfBlocks)
#include "tst_export_pdf_blocks.moc"
