// The roster editor's body as rows: forces, the category filter, the cards'
// units (with the "Other" card), the unit summaries, the menus and the roster
// note and counter rows. Drawing never changes the roster.

#include "controllers/app_controller.h"
#include "index_records.h"
#include "parsers/army_list_parser.h"
#include "roster_editor_fixtures.h"
#include "rules/rules_context.h"
#include "rules/rules_engine.h"
#include "services/cost_service.h"
#include "view_models/roster_editor_layout.h"

#include <QtTest>

using namespace RosterEditorFixtures;
namespace Layout = RosterEditorLayout;

namespace {

// Card titles in the order the layout produced them.
QStringList cardTitles(const Layout::ForceSection& section) {
    QStringList titles;
    for (const auto& card : section.cards)
        titles << card.title;
    return titles;
}

// Returns a pointer into section.cards, valid only while that section lives; nullptr lets a test
// check that a card is absent.
const Layout::CategoryCard* card(const Layout::ForceSection& section, const QString& title) {
    for (const auto& held : section.cards)
        if (held.title == title)
            return &held;
    return nullptr;
}

// A missing card gives an empty list, so a comparison fails instead of dereferencing null.
QStringList unitNames(const Layout::CategoryCard* held) {
    QStringList names;
    if (held)
        for (const auto& row : held->units)
            names << row.displayName;
    return names;
}

// The categories treated as shown. Vehicle, Infantry and Allied Units are left out, so the tests
// can see which units fall to the Other card and whether Allied Units still appears.
const QStringList kVisible{kBattleline, kCharacter, kConfiguration, kOrderOfBattle};

} // namespace

class TestRosterEditorLayout : public QObject {
    Q_OBJECT

private slots:
    void forcesSection_data() {
        // forces is how many forces the roster holds; section is whether the body is expected to
        // show a Forces section.
        QTest::addColumn<int>("forces");
        QTest::addColumn<bool>("section");
        // With no forces there is still a Forces section, just an empty one; only a single force
        // shows its categories without the section.
        QTest::newRow("none: an empty Forces section") << 0 << true;
        QTest::newRow("one: its categories directly") << 1 << false;
        QTest::newRow("two: Forces with a card each") << 2 << true;
    }

    void forcesSection() {
        QFETCH(int, forces);
        QFETCH(bool, section);
        QList<std::shared_ptr<Force>> list;
        // Each force gets one Battleline unit named after its index, so each section can be
        // matched to its own force.
        for (int i = 0; i < forces; ++i) {
            auto made = force(QStringLiteral("f%1").arg(i), QStringLiteral("Force %1").arg(i));
            made->appendSelection(unit(QStringLiteral("u%1").arg(i), QStringLiteral("Unit %1").arg(i), kBattleline));
            list << made;
        }
        const auto armyList = roster(list);
        const Layout::Body body = Layout::build(*armyList, kVisible);
        QCOMPARE(body.showForcesSection, section);
        // body.forces holds a section for every force, even when the Forces section itself is not
        // shown.
        QCOMPARE(body.forces.size(), forces);
        for (int i = 0; i < forces; ++i) {
            QCOMPARE(body.forces[i].title, QStringLiteral("Force %1").arg(i));
            QCOMPARE(unitNames(card(body.forces[i], QStringLiteral("Battleline"))),
                     QStringList{QStringLiteral("Unit %1").arg(i)});
        }
    }

    void categoryFilter_data() {
        QTest::addColumn<QString>("forceName");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QStringList>("titles");
        // Card order is fixed (Configuration, Order of Battle, Character, Battleline, Allied
        // Units) whatever the order of kVisible, and cards appear even though the force has no
        // units.
        QTest::newRow("Order of Battle only in a Crusade Force")
            << "Crusade Force" << kVisible
            << QStringList{"Configuration", "Order of Battle", "Character", "Battleline", "Allied Units"};
        // "Crusade force" differs only in case, so the name match is case-sensitive and Order of
        // Battle is left out.
        QTest::newRow("exactly that name") << "Crusade force" << kVisible
                                           << QStringList{"Configuration", "Character", "Battleline", "Allied Units"};
        // Allied Units is shown even when no category is visible.
        QTest::newRow("Allied Units always, nothing visible") << "Army" << QStringList{}
                                                              << QStringList{"Allied Units"};
    }

    void categoryFilter() {
        QFETCH(QString, forceName);
        QFETCH(QStringList, visible);
        QFETCH(QStringList, titles);
        const auto armyList = roster({force(QStringLiteral("f"), forceName)});
        const Layout::Body body = Layout::build(*armyList, visible);
        QCOMPARE(cardTitles(body.forces.first()), titles);
    }

    // The filter follows the catalogue's entries after their set-primary modifiers.
    void visibleCategoriesFromTheCatalogue() {
        using namespace IndexRecords;
        RulesContext context;
        RulesEngine engine(context);
        auto battleline = entry("b", "Squad", QStringLiteral("unit"));
        battleline->categoryLinks = SharedList<CategoryLink>{categoryLink(kBattleline, true)};
        auto hidden = entry("h", "Hidden Tank", QStringLiteral("unit"));
        hidden->categoryLinks = SharedList<CategoryLink>{categoryLink(kVehicle, true)};
        hidden->hidden = true;
        auto moved = entry("m", "Moved", QStringLiteral("unit"));
        moved->categoryLinks = SharedList<CategoryLink>{categoryLink(kInfantry, false)};
        moved->modifiers = {modifier(QStringLiteral("set-primary"), QStringLiteral("category"), kInfantry)};
        auto secondary = entry("s", "Secondary", QStringLiteral("unit"));
        secondary->categoryLinks = SharedList<CategoryLink>{categoryLink(kCharacter, false)};
        context.index.selectionEntriesFromLinks = {battleline, hidden, moved, secondary};
        // Squad's primary Battleline counts; Hidden Tank is skipped because the entry is hidden;
        // Moved has only a non-primary Infantry link, but its set-primary modifier makes Infantry
        // count; Secondary's non-primary Character link has no modifier and does not count.
        QCOMPARE(Layout::visibleCategoryIds(engine), (QStringList{kBattleline, kInfantry}));

        // A later entry whose own category is shown already still shows the
        // category its set-primary modifier names; in the order of the fixed
        // categories, not of the entries.
        auto hero = entry("e", "Hero", QStringLiteral("unit"));
        hero->categoryLinks = SharedList<CategoryLink>{categoryLink(kBattleline, true)};
        hero->modifiers = {modifier(QStringLiteral("set-primary"), QStringLiteral("category"), kEpicHero)};
        auto again = entry("a", "Squad Again", QStringLiteral("unit"));
        again->categoryLinks = SharedList<CategoryLink>{categoryLink(kBattleline, true)};
        context.index.selectionEntriesFromLinks = {battleline, again, moved, hero};
        // Hero's modifier adds Epic Hero even though Battleline is already shown, and Epic Hero
        // comes first although Hero is the last entry.
        QCOMPARE(Layout::visibleCategoryIds(engine), (QStringList{kEpicHero, kBattleline, kInfantry}));
    }

    void unitsSortedAndOtherCard() {
        auto army = force(QStringLiteral("f"), QStringLiteral("Army"));
        army->appendSelection(unit("a", "alpha", kBattleline));
        army->appendSelection(unit("b", "Beta", kBattleline));
        // Cargo is a Vehicle, which is not in kVisible, so it belongs on the Other card.
        army->appendSelection(unit("c", "Cargo", kVehicle));           // fixed but not shown
        army->appendSelection(unit("d", "Drifter", QString()));        // no primary category
        auto odd = unit("e", "Eldritch", QString());
        // Eldritch gets a category whose id is not one of the fixed ones.
        odd->categories->append(category(QStringLiteral("not-fixed"), QStringLiteral("Mystery"), true));
        army->appendSelection(std::move(odd));
        army->appendSelection(unit("f", "Friend", kAlliedUnits));
        const auto armyList = roster({army});
        const Layout::Body body = Layout::build(*armyList, kVisible);
        const auto& section = body.forces.first();
        // Units are sorted by code unit, so "Beta" (B=66) comes before "alpha" (a=97).
        QCOMPARE(unitNames(card(section, "Battleline")), (QStringList{"Beta", "alpha"}));
        QCOMPARE(unitNames(card(section, "Allied Units")), QStringList{"Friend"});
        // The Other card is always the last card.
        QCOMPARE(cardTitles(section).last(), QStringLiteral("Other"));
        const auto* other = card(section, "Other");
        QVERIFY(other->isOther);
        // Units can't be added through the Other card.
        QVERIFY(!other->canAdd);
        QCOMPARE(unitNames(other), (QStringList{"Cargo", "Drifter", "Eldritch"}));
        // Row keys are "selection_" followed by the unit's id; here the id is "c".
        QCOMPARE(other->units.first().key, QStringLiteral("selection_c"));
        QCOMPARE(other->units.first().menuValues.first(), QStringLiteral("edit"));

        // No "Other" card when every unit is shown.
        auto tidy = force(QStringLiteral("f"), QStringLiteral("Army"));
        tidy->appendSelection(unit("a", "alpha", kBattleline));
        const auto tidyList = roster({tidy});
        // When every unit sits on a shown card, there is no Other card at all.
        QVERIFY(!card(Layout::build(*tidyList, kVisible).forces.first(), "Other"));
    }

    void summaries_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QStringList>("lines");
        // Children are listed by number, lowest first, and a number above 1 is written as "Nx" in
        // front of the name.
        QTest::newRow("number 1 and number 3") << 0 << QStringList{"• Sergeant", "• 3x Bolters"};
        QTest::newRow("a 0-point grandchild left out, a 0-point child listed")
            << 1 << QStringList{"• Free Gear", "• Pack", "• Grenade"};
        // An attachment id that matches no unit is shown as "Unknown Unit".
        QTest::newRow("attached to a missing unit") << 2 << QStringList{"• Sergeant", "• Attached to: Unknown Unit"};
        QTest::newRow("attached to a unit of another force")
            << 3 << QStringList{"• Sergeant", "• Attached to: Far Squad"};
        // With no children the summary is empty, and the attachment line is left out too.
        QTest::newRow("no children: nothing, not even the attachment") << 4 << QStringList{};
        QTest::newRow("children ordered by number, equal numbers keep their order")
            << 5 << QStringList{"• B one", "• C one", "• 2x A two"};
    }

    void summaries() {
        QFETCH(int, scenario);
        QFETCH(QStringList, lines);
        auto army = force(QStringLiteral("f"), QStringLiteral("Army"));
        auto far = force(QStringLiteral("g"), QStringLiteral("Far"));
        far->appendSelection(unit("far", "Far Squad", kBattleline));
        Selection* subject = army->appendSelection(unit("s", "Subject", kBattleline));
        // scenario picks the children and the attachment from the rows above.
        switch (scenario) {
        case 0:
            subject->appendSelection(child("c1", "Bolters", 3, 5));
            subject->appendSelection(child("c2", "Sergeant", 1, 0));
            break;
        case 1: {
            subject->appendSelection(child("free", "Free Gear", 1, 0));
            Selection* pack = subject->appendSelection(child("pack", "Pack", 1, 0));
            pack->appendSelection(child("nothing", "Nothing", 1, 0));
            pack->appendSelection(child("grenade", "Grenade", 1, 5));
            break;
        }
        case 2:
            subject->appendSelection(child("c", "Sergeant", 1, 0));
            subject->attached = QStringLiteral("gone");
            break;
        case 3:
            subject->appendSelection(child("c", "Sergeant", 1, 0));
            subject->attached = QStringLiteral("far");
            break;
        case 4:
            subject->attached = QStringLiteral("far");
            break;
        case 5:
            subject->appendSelection(child("a", "A two", 2, 1));
            subject->appendSelection(child("b", "B one", 1, 1));
            subject->appendSelection(child("c", "C one", 1, 1));
            break;
        }
        const auto armyList = roster({army, far});
        // The child order and the serialised file are captured before drawing, so a layout that
        // sorted children in place or otherwise changed the roster would make the later
        // comparisons fail.
        const QStringList orderBefore = [&] {
            QStringList ids;
            for (const auto& held : subject->selections())
                ids << held->id;
            return ids;
        }();
        const QString fileBefore = ArmyListParser::generateXml(*armyList);
        // The standalone summary and the unit row's summary must give the same lines.
        QCOMPARE(Layout::buildSubSelections(*subject, *armyList), lines);
        const Layout::Body body = Layout::build(*armyList, kVisible);
        QCOMPARE(card(body.forces.first(), "Battleline")->units.first().summary, lines);
        // Drawing never changes the roster: same child order, same file.
        QStringList orderAfter;
        for (const auto& held : subject->selections())
            orderAfter << held->id;
        QCOMPARE(orderAfter, orderBefore);
        QCOMPARE(ArmyListParser::generateXml(*armyList), fileBefore);
    }

    void menus_data() {
        QTest::addColumn<bool>("crusade");
        QTest::addColumn<bool>("deployed");
        QTest::addColumn<int>("leader"); // 0 none, 1 Leader profile, 2 battle formation
        QTest::addColumn<bool>("attached");
        QTest::addColumn<QStringList>("values");
        // Every menu starts with head and ends with tail; only the middle items vary.
        const QStringList head{"edit", "duplicate", "rename", "notes", "counters"};
        const QStringList tail{"save_default", "reset_default", "remove"};
        QTest::newRow("plain unit") << false << false << 0 << false << head + tail;
        // Attach is offered to a leader that is not attached; an attached leader gets Detach
        // instead.
        QTest::newRow("leader") << false << false << 1 << false << head + QStringList{"attach"} + tail;
        QTest::newRow("attached leader") << false << false << 1 << true << head + QStringList{"detach"} + tail;
        QTest::newRow("battle formation") << false << false << 2 << false << head + QStringList{"attach"} + tail;
        // A non-leader gets neither Attach nor Detach, even when attached.
        QTest::newRow("attached non-leader") << false << false << 0 << true << head + tail;
        // In a crusade roster a Deploy or Undeploy item, matching the unit's state, comes before
        // Attach.
        QTest::newRow("crusade, undeployed") << true << false << 0 << false << head + QStringList{"deploy"} + tail;
        QTest::newRow("crusade, deployed leader")
            << true << true << 1 << false << head + QStringList{"undeploy", "attach"} + tail;
    }

    void menus() {
        QFETCH(bool, crusade);
        QFETCH(bool, deployed);
        QFETCH(int, leader);
        QFETCH(bool, attached);
        QFETCH(QStringList, values);
        // The subject is a Character whose deployed state stays unset unless the row says it is
        // deployed.
        auto subject = unit("s", "Subject", kCharacter);
        if (deployed)
            subject->deployed = true;
        if (leader == 1)
            addProfile(*subject, "Leader", "Abilities", "Description", "This model can lead units.");
        if (leader == 2)
            addProfile(*subject, "Formation", "Abilities", "Description",
                       "When you Declare Battle Formations, this model can JOIN a unit.");
        if (attached)
            subject->attached = QStringLiteral("other");
        QCOMPARE(Layout::unitMenuValues(*subject, crusade), values);
        // In a crusade roster an undeployed unit's name gets " (Undeployed)" appended.
        QCOMPARE(Layout::displayName(*subject, crusade),
                 crusade && !deployed ? QStringLiteral("Subject (Undeployed)") : QStringLiteral("Subject"));
    }

    void menuLabels() {
        // The two default-config values have their own labels; the other values shown are
        // capitalised.
        QCOMPARE(Layout::menuLabel("save_default"), QStringLiteral("Save as default config"));
        QCOMPARE(Layout::menuLabel("reset_default"), QStringLiteral("Reset default config"));
        QCOMPARE(Layout::menuLabel("edit"), QStringLiteral("Edit"));
        QCOMPARE(Layout::menuLabel("undeploy"), QStringLiteral("Undeploy"));
    }

    void battleFormation_data() {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("characteristic");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("onChild");
        QTest::addColumn<bool>("passes");
        // The characteristic's text must contain both phrases, "declare battle formations" and
        // "join", ignoring case.
        QTest::newRow("both phrases") << "Abilities" << "Description"
                                      << "While you declare battle formations, it can join a unit." << false << true;
        // The type name only needs to contain "abilities" in any case, and the characteristic name
        // is matched in any case too.
        QTest::newRow("type name in any case") << "Unit ABILITIES" << "description"
                                               << "Declare Battle Formations ... Join" << false << true;
        QTest::newRow("only one phrase") << "Abilities" << "Description" << "Declare battle formations." << false
                                         << false;
        // The text must be in the Description characteristic of an abilities profile; any other
        // characteristic or profile type fails.
        QTest::newRow("another characteristic") << "Abilities" << "Effect"
                                                << "declare battle formations and join" << false << false;
        QTest::newRow("another profile type") << "Weapons" << "Description"
                                              << "declare battle formations and join" << false << false;
        // Only the unit's own profiles are checked; a child selection's profile does not count.
        QTest::newRow("a child's profile is ignored") << "Abilities" << "Description"
                                                      << "declare battle formations and join" << true << false;
    }

    void battleFormation() {
        QFETCH(QString, typeName);
        QFETCH(QString, characteristic);
        QFETCH(QString, text);
        QFETCH(bool, onChild);
        QFETCH(bool, passes);
        auto subject = unit("s", "Subject", kCharacter);
        // A unit without profiles never passes.
        QVERIFY(!Layout::hasBattleFormationAbility(*subject));
        if (onChild) {
            Selection* held = subject->appendSelection(child("c", "Child", 1, 0));
            addProfile(*held, "Ability", typeName, characteristic, text);
        } else {
            addProfile(*subject, "Ability", typeName, characteristic, text);
        }
        QCOMPARE(Layout::hasBattleFormationAbility(*subject), passes);
    }

    // Roster notes and counters become rows on the Configuration card only, keyed by kind,
    // position and name.
    void notesAndCountersInConfiguration() {
        auto armyList = roster({force(QStringLiteral("f"), QStringLiteral("Army"))});
        armyList->setNamedNote("Plan", "Hold the <b>centre</b>");
        armyList->setNamedNote("Second", "");
        armyList->setCounter("Turn", 2);
        armyList->setCounter("CP", -1);
        const Layout::Body body = Layout::build(*armyList, kVisible);
        const auto* configuration = card(body.forces.first(), "Configuration");
        QVERIFY(configuration);
        QCOMPARE(configuration->notes.size(), 2);
        // Note keys are "note_<position>_<name>", so the key of the note named Second, which has
        // an empty text, is still "note_1_Second".
        QCOMPARE(configuration->notes[0].key, QStringLiteral("note_0_Plan"));
        QCOMPARE(configuration->notes[1].key, QStringLiteral("note_1_Second"));
        QCOMPARE(configuration->counters.size(), 2);
        QCOMPARE(configuration->counters[0].key, QStringLiteral("counter_0_Turn"));
        // Counter values come through as int64_t and may be negative.
        QCOMPARE(configuration->counters[1].value, int64_t(-1));
        QVERIFY(card(body.forces.first(), "Battleline")->notes.isEmpty());
        // Configuration not shown: no note or counter rows anywhere.
        const Layout::Body hidden = Layout::build(*armyList, QStringList{kBattleline});
        for (const auto& held : hidden.forces.first().cards)
            QVERIFY(held.notes.isEmpty() && held.counters.isEmpty());
    }
};

// Runs the layout tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestRosterEditorLayout)
#include "tst_roster_editor_layout.moc"
