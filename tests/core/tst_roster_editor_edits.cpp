// The roster editor's edits without widgets: roster notes and counters, unit
// counters, rename, duplicating, removing and deploying units, and the attach
// candidates.

#include "roster_editor_fixtures.h"
#include "view_models/roster_editor_edits.h"

#include <QtTest>

using namespace RosterEditorFixtures;
namespace Edits = RosterEditorEdits;

namespace {

// Flattens counters into "name=value" lines in the map's iteration order, so a comparison checks
// both the values and where each entry sits; an unset map gives an empty list.
QStringList counterLines(const std::optional<CounterMap>& counters) {
    QStringList lines;
    if (counters)
        for (const auto& [name, value] : *counters)
            lines << name + '=' + QString::number(value);
    return lines;
}

// Same flattening for named notes, as "name=text" lines in order; an unset map gives an empty
// list.
QStringList noteLines(const std::optional<NoteMap>& notes) {
    QStringList lines;
    if (notes)
        for (const auto& [name, text] : *notes)
            lines << name + '=' + text;
    return lines;
}

// Keeps the order in which attachCandidates returns the selections, so each row checks the ranking
// as well as which units are candidates.
QStringList names(const QList<const Selection*>& selections) {
    QStringList result;
    for (const Selection* s : selections)
        result << s->name;
    return result;
}

} // namespace

// Every slot builds its own roster or unit, so no state carries over from one data row to the
// next.
class TestRosterEditorEdits : public QObject {
    Q_OBJECT

private slots:
    // The roster "Counter" dialog over the counters CP=3, Wounds=5.
    void rosterCounters_data() {
        // original is the entry the dialog was opened on (empty means a new counter), name and
        // value are the dialog's raw texts, error is the expected message (empty means the save is
        // accepted), and after is the full counter list once the save has run.
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("after");
        // Every rejected row expects this list unchanged: a failed save must leave both counters
        // as they were.
        const QStringList start{"CP=3", "Wounds=5"};
        QTest::newRow("new Turn added last with 0") << "" << "Turn" << "0" << "" << QStringList{"CP=3", "Wounds=5", "Turn=0"};
        // The name is trimmed before it is compared with original, so " CP " still counts as CP
        // and its value changes where it stands.
        QTest::newRow("same name keeps its place") << "CP" << " CP " << "4" << "" << QStringList{"CP=4", "Wounds=5"};
        // A rename removes the old entry and appends the new one, which is why Command ends up
        // after Wounds.
        QTest::newRow("rename moves to the end") << "CP" << "Command" << "3" << "" << QStringList{"Wounds=5", "Command=3"};
        QTest::newRow("-2") << "" << "Turn" << "-2" << "" << QStringList{"CP=3", "Wounds=5", "Turn=-2"};
        // Values that do not parse as whole numbers are saved as 0 rather than rejected: 2.5,
        // letters, and 12345678901234567890 (above the signed 64-bit maximum of
        // 9223372036854775807) all give 0, while the 0x prefix is read as hex, so 0x1F gives 31.
        QTest::newRow("2.5 reads 0") << "" << "Turn" << "2.5" << "" << QStringList{"CP=3", "Wounds=5", "Turn=0"};
        QTest::newRow("0x1F reads 31") << "" << "Turn" << "0x1F" << "" << QStringList{"CP=3", "Wounds=5", "Turn=31"};
        QTest::newRow("20 digits read 0") << "" << "Turn" << "12345678901234567890" << ""
                                          << QStringList{"CP=3", "Wounds=5", "Turn=0"};
        QTest::newRow("letters read 0") << "" << "Turn" << "abc" << "" << QStringList{"CP=3", "Wounds=5", "Turn=0"};
        QTest::newRow("empty name") << "" << "   " << "1" << "Counter name cannot be empty" << start;
        // The name is cleaned before the empty check: tags and braces are stripped, so "<b></b>{}"
        // leaves nothing and is refused as empty.
        QTest::newRow("name of markup only") << "" << "<b></b>{}" << "1" << "Counter name cannot be empty" << start;
        // Renaming CP to a name that cleans down to nothing fails before the old entry is touched,
        // so CP is not lost.
        QTest::newRow("markup-only rename keeps the counter")
            << "CP" << "\"\"" << "1" << "Counter name cannot be empty" << start;
        QTest::newRow("another counter's name") << "CP" << "Wounds" << "9" << "A counter with that name already exists"
                                                << start;
        // The duplicate check runs on the cleaned name: the quote is stripped, leaving Wounds,
        // which already exists.
        QTest::newRow("another counter's name after sanitising")
            << "" << "Wou\"nds" << "9" << "A counter with that name already exists" << start;
        QTest::newRow("markup removed from the name") << "" << "<i>Turn</i>" << "1" << ""
                                                      << QStringList{"CP=3", "Wounds=5", "Turn=1"};
    }

    void rosterCounters() {
        QFETCH(QString, original);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QFETCH(QStringList, after);
        // An empty force list is enough here; the order of the setCounter calls fixes the starting
        // order, CP then Wounds.
        auto armyList = roster({});
        armyList->setCounter("CP", 3);
        armyList->setCounter("Wounds", 5);
        const Edits::Outcome outcome = Edits::saveRosterCounter(*armyList, original, name, value);
        // accepted and error must agree: accepted exactly when no message is expected.
        QCOMPARE(outcome.accepted, error.isEmpty());
        QCOMPARE(outcome.error, error);
        QCOMPARE(counterLines(armyList->counters), after);
    }

    void rosterNotes_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("after");
        // The starting notes, expected unchanged after every refused save.
        const QStringList start{"Plan=Hold", "Foes=Orks"};
        // Note text is trimmed, so "  " is saved as an empty text; unlike an empty name, an empty
        // text is accepted.
        QTest::newRow("new note with an empty text") << "" << "Extra" << "  " << ""
                                                     << QStringList{"Plan=Hold", "Foes=Orks", "Extra="};
        QTest::newRow("edit keeps its place") << "Plan" << "Plan" << "Push" << "" << QStringList{"Plan=Push", "Foes=Orks"};
        QTest::newRow("rename moves to the end") << "Plan" << "Idea" << "Hold" << ""
                                                 << QStringList{"Foes=Orks", "Idea=Hold"};
        // The text is cleaned as well: tags and braces go and the words stay, so "a <b>bold</b>
        // {plan}" is saved as "a bold plan".
        QTest::newRow("markup removed from the text") << "Plan" << "Plan" << "a <b>bold</b> {plan}" << ""
                                                      << QStringList{"Plan=a bold plan", "Foes=Orks"};
        QTest::newRow("empty name") << "" << "" << "x" << "Note name cannot be empty" << start;
        // Square brackets are stripped like braces, so "[]{}" is an empty name and Plan stays.
        QTest::newRow("name of markup only") << "Plan" << "[]{}" << "x" << "Note name cannot be empty" << start;
        QTest::newRow("another note's name") << "Plan" << "Foes" << "x" << "A note with that name already exists"
                                             << start;
    }

    void rosterNotes() {
        QFETCH(QString, original);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QStringList, after);
        auto armyList = roster({});
        armyList->setNamedNote("Plan", "Hold");
        armyList->setNamedNote("Foes", "Orks");
        const Edits::Outcome outcome = Edits::saveRosterNote(*armyList, original, name, text);
        QCOMPARE(outcome.error, error);
        QCOMPARE(noteLines(armyList->notes), after);
    }

    void unitCounters_data() {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("after");
        // The starting unit counters, expected unchanged after every refused save.
        const QStringList start{"Wounds=3", "Kills=1"};
        QTest::newRow("new") << "" << "Turn" << "2" << "" << QStringList{"Wounds=3", "Kills=1", "Turn=2"};
        QTest::newRow("rename moves to the end") << "Wounds" << "Hurt" << "3" << "" << QStringList{"Kills=1", "Hurt=3"};
        // Unit counters parse values the same way as roster counters: 3.5 is saved as 0 and stays
        // in Wounds' place.
        QTest::newRow("3.5 saved as 0") << "Wounds" << "Wounds" << "3.5" << "" << QStringList{"Wounds=0", "Kills=1"};
        QTest::newRow("letters saved as 0") << "Kills" << "Kills" << "many" << "" << QStringList{"Wounds=3", "Kills=0"};
        QTest::newRow("empty") << "Wounds" << " " << "1" << "Counter name cannot be empty" << start;
        // A markup-only rename is refused before Wounds is removed, so both counters survive.
        QTest::newRow("markup only: nothing lost") << "Wounds" << "<x></x>" << "1" << "Counter name cannot be empty"
                                                  << start;
        QTest::newRow("another counter's name") << "Wounds" << "Kills" << "1"
                                                << "A counter with that name already exists" << start;
    }

    void unitCounters() {
        QFETCH(QString, original);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QFETCH(QStringList, after);
        // A Battleline unit with id "s" named Squad; the counters are set on the unit, not on a
        // roster.
        auto subject = unit("s", "Squad", kBattleline);
        subject->setCounter("Wounds", 3);
        subject->setCounter("Kills", 1);
        const Edits::Outcome outcome = Edits::saveUnitCounter(*subject, original, name, value);
        QCOMPARE(outcome.error, error);
        QCOMPARE(counterLines(subject->counters), after);
    }

    // Steps on a unit's counters outside any dialog: decrementing, duplicating and removing.
    void unitCounterSteps() {
        auto subject = unit("s", "Squad", kBattleline);
        subject->setCounter("Wounds", 0);
        // Decrementing has no floor at zero: 0 becomes -1.
        subject->decrementCounter("Wounds");
        QCOMPARE(counterLines(subject->counters), QStringList{"Wounds=-1"});
        // The first copy is named "Wounds Copy"; because that name is now taken, the second is
        // "Wounds Copy 1". Each copy keeps the value -1 and is appended last.
        subject->duplicateCounter("Wounds");
        subject->duplicateCounter("Wounds");
        QCOMPARE(counterLines(subject->counters), (QStringList{"Wounds=-1", "Wounds Copy=-1", "Wounds Copy 1=-1"}));
        subject->removeCounter("Wounds");
        subject->removeCounter("Wounds Copy");
        subject->removeCounter("Wounds Copy 1");
        // Removing the last counter leaves the optional unset, not an empty map.
        QVERIFY(!subject->counters);
    }

    // A copy of a long name is longer than a new name may be ("<50 characters> Copy"): its edit
    // dialogs work on the copy as the roster holds it, and never on the entry it was copied from.
    void editsOfALongCopy_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("nameText");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("after");
        // A 50-character name; its copy, with " Copy" appended, is 55 characters.
        const QString base(50, 'a');
        const QString copy = base + " Copy";
        // Each of the three stores gets the same three rows; only the "already exists" message
        // differs between notes and counters.
        for (const QString kind : {"roster counter", "roster note", "unit counter"}) {
            const QString taken = kind.endsWith("note") ? "A note with that name already exists"
                                                        : "A counter with that name already exists";
            // Saving under the copy's exact name finds the copy and changes only its value (for
            // the note, its text) from 3 to 5; the original keeps 3.
            QTest::addRow("%s: the copy's name as held", qPrintable(kind))
                << kind << copy << "" << QStringList{base + "=3", copy + "=5"};
            QTest::addRow("%s: the copy's name with spaces around", qPrintable(kind))
                << kind << "  " + copy + " " << "" << QStringList{base + "=3", copy + "=5"};
            // Typing the original's 50-character name collides with the original, so the save is
            // refused and both entries keep 3, the value the duplicate copied.
            QTest::addRow("%s: the name cut back to the original's", qPrintable(kind))
                << kind << base << taken << QStringList{base + "=3", copy + "=3"};
        }
    }

    void editsOfALongCopy() {
        QFETCH(QString, kind);
        QFETCH(QString, nameText);
        QFETCH(QString, error);
        QFETCH(QStringList, after);
        const QString base(50, 'a');
        const QString copy = base + " Copy";
        auto armyList = roster({});
        auto subject = unit("s", "Squad", kBattleline);
        // Default-constructed here and filled by whichever branch matches kind.
        Edits::Outcome outcome;
        QStringList lines;
        if (kind == "roster counter") {
            armyList->setCounter(base, 3);
            armyList->duplicateCounter(base);
            // The dialog is opened on the copy, so original is the 55-character name.
            outcome = Edits::saveRosterCounter(*armyList, copy, nameText, "5");
            lines = counterLines(armyList->counters);
        } else if (kind == "roster note") {
            armyList->setNamedNote(base, "3");
            armyList->duplicateNamedNote(base);
            outcome = Edits::saveRosterNote(*armyList, copy, nameText, "5");
            lines = noteLines(armyList->notes);
        } else {
            subject->setCounter(base, 3);
            subject->duplicateCounter(base);
            outcome = Edits::saveUnitCounter(*subject, copy, nameText, "5");
            lines = counterLines(subject->counters);
        }
        QCOMPARE(outcome.error, error);
        QCOMPARE(lines, after);
    }

    void rename_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("name");
        // The text is trimmed before it is stored.
        QTest::newRow("plain") << "  Veterans " << true << "Veterans";
        // A blank or markup-only text is refused and the name stays Squad.
        QTest::newRow("blank") << "   " << false << "Squad";
        QTest::newRow("markup only") << "<b></b>\"\"" << false << "Squad";
        // Braces are removed and the remaining characters kept.
        QTest::newRow("loses characters") << "Vet{er}ans" << true << "Veterans";
        // A 60-character name is accepted but cut to its first 50 characters.
        QTest::newRow("cut to 50") << QString(60, 'x') << true << QString(50, 'x');
    }

    void rename() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, name);
        auto subject = unit("s", "Squad", kBattleline);
        // renameUnit returns whether the new name was accepted.
        QCOMPARE(Edits::renameUnit(*subject, text), accepted);
        QCOMPARE(subject->name, name);
    }

    // A duplicated unit is appended at the end of its force with a new id, but keeps the
    // attachment and deployment state of the unit it was copied from.
    void duplicateKeepsTheAttachment() {
        auto army = force("f", "Army");
        Selection* squad = army->appendSelection(unit("sq", "Squad", kBattleline));
        Selection* leader = army->appendSelection(unit("ld", "Leader", kCharacter));
        leader->attached = squad->id;
        leader->deployed = true;
        Selection* copy = Edits::duplicateUnit(*army, *leader);
        // size_t matches the type of selections().size(), which QCOMPARE needs for both sides.
        QCOMPARE(army->selections().size(), size_t(3));
        QCOMPARE(army->selections().back().get(), copy);
        QVERIFY(copy->id != leader->id);
        QCOMPARE(copy->attached, std::optional<QString>(squad->id));
        QCOMPARE(copy->deployed, std::optional<bool>(true));
    }

    // Removing a unit clears every attachment pointing at it, in every force of the roster, and
    // leaves attachments to other units alone.
    void removeClearsAttachmentsInEveryForce() {
        auto first = force("f", "First");
        auto second = force("g", "Second");
        Selection* squad = first->appendSelection(unit("sq", "Squad", kBattleline));
        Selection* here = first->appendSelection(unit("l1", "Leader One", kCharacter));
        Selection* there = second->appendSelection(unit("l2", "Leader Two", kCharacter));
        Selection* elsewhere = second->appendSelection(unit("l3", "Leader Three", kCharacter));
        here->attached = QStringLiteral("sq");
        there->attached = QStringLiteral("sq");
        // Attached to Leader One rather than to the squad, so this attachment must survive the
        // removal.
        elsewhere->attached = QStringLiteral("l1");
        auto armyList = roster({first, second});
        // findUnit searches every force by id and returns the unit with its force; the result also
        // tests as false when nothing is found.
        const auto place = Edits::findUnit(*armyList, "sq");
        QCOMPARE(place.unit, squad);
        Edits::removeUnit(*armyList, *place.force, place.unit);
        QVERIFY(!Edits::findUnit(*armyList, "sq"));
        QVERIFY(!here->attached);
        QVERIFY(!there->attached);
        // Leader Three was attached to Leader One, not to the squad, so its attachment is
        // unchanged.
        QCOMPARE(elsewhere->attached, std::optional<QString>(QStringLiteral("l1")));
        // A selection of another force is not removed through this force.
        Edits::removeUnit(*armyList, *first, elsewhere);
        // Leader Three is still found because it belongs to the second force.
        QVERIFY(Edits::findUnit(*armyList, "l3"));
    }

    // In a crusade roster, toggling deployment carries across an attachment in both directions; a
    // unit with no attachment to either side is not touched.
    void deploymentCarries() {
        auto army = force("f", "Crusade Force");
        Selection* squad = army->appendSelection(unit("sq", "Squad", kBattleline));
        Selection* leader = army->appendSelection(unit("ld", "Leader", kCharacter));
        Selection* bystander = army->appendSelection(unit("by", "Bystander", kBattleline));
        leader->attached = squad->id;
        // The squad's deployed state is unset, which counts as undeployed, so the toggle sets it
        // to true, and the leader attached to it follows.
        Edits::toggleDeployment(*army, *squad, true);
        QCOMPARE(squad->deployed, std::optional<bool>(true));
        QCOMPARE(leader->deployed, std::optional<bool>(true));
        QVERIFY(!bystander->deployed);
        // Toggling the leader flips it from true to false, and the squad it is attached to
        // follows.
        Edits::toggleDeployment(*army, *leader, true);
        QCOMPARE(leader->deployed, std::optional<bool>(false));
        QCOMPARE(squad->deployed, std::optional<bool>(false));
        // Outside a crusade roster only the unit itself changes.
        Edits::toggleDeployment(*army, *squad, false);
        QCOMPARE(squad->deployed, std::optional<bool>(true));
        QCOMPARE(leader->deployed, std::optional<bool>(false));
    }

    // Fixture: Captain (Character), Hero (Epic Hero), Battleline "Zed"
    // (deployed false), "alpha" and "Alpha", Infantry "C", Vehicle "Tank", a
    // model, "Odd" without a primary category, and "Allies" (deployed) in a
    // second force. Chain: Alpha -> Zed -> C; Tank -> alpha.
    void attachCandidates_data() {
        QTest::addColumn<bool>("crusade");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("order: unknown first, then fixed order, ties by code unit")
            << false << "cap" << QStringList{"Odd", "Alpha", "Zed", "alpha", "C", "Tank", "Allies"};
        QTest::newRow("the unit itself and a unit attached to it are excluded")
            << false << "alpha-lower" << QStringList{"Odd", "Alpha", "Zed", "C", "Allies"};
        QTest::newRow("chain A -> B -> C: C may not attach to A or B")
            << false << "c" << QStringList{"Odd", "alpha", "Tank", "Allies"};
        QTest::newRow("crusade: same deployed state, unset is undeployed")
            << true << "cap" << QStringList{"Odd", "Alpha", "Zed", "alpha", "C", "Tank"};
    }

    void attachCandidates() {
        QFETCH(bool, crusade);
        QFETCH(QString, subject);
        QFETCH(QStringList, candidates);
        auto army = force("f", "Army");
        auto allies = force("g", "Allies");
        army->appendSelection(unit("cap", "Captain", kCharacter));
        army->appendSelection(unit("hero", "Hero", kEpicHero));
        Selection* zed = army->appendSelection(unit("zed", "Zed", kBattleline));
        army->appendSelection(unit("alpha-lower", "alpha", kBattleline));
        Selection* upper = army->appendSelection(unit("alpha-upper", "Alpha", kBattleline));
        Selection* tank = army->appendSelection(unit("tank", "Tank", kVehicle));
        army->appendSelection(unit("model", "Lone Model", kBattleline, "model"));
        army->appendSelection(unit("odd", "Odd", QString()));
        army->appendSelection(unit("c", "C", kInfantry));
        Selection* ally = allies->appendSelection(unit("ally", "Allies", kAlliedUnits));
        // The attachments build the chain Alpha -> Zed -> C and the single link Tank -> alpha.
        upper->attached = QStringLiteral("zed");
        zed->attached = QStringLiteral("c");
        tank->attached = QStringLiteral("alpha-lower");
        zed->deployed = false;
        ally->deployed = true;
        auto armyList = roster({army, allies});
        const auto place = Edits::findUnit(*armyList, subject);
        QVERIFY(place);
        // Checks both which units are offered and the order they come in.
        QCOMPARE(names(Edits::attachCandidates(*armyList, *place.unit, crusade)), candidates);
    }

    // Attachments that already form a loop (a hand-edited file) end the walk.
    void attachmentLoopsEnd() {
        auto army = force("f", "Army");
        Selection* a = army->appendSelection(unit("a", "A", kBattleline));
        Selection* b = army->appendSelection(unit("b", "B", kBattleline));
        army->appendSelection(unit("s", "S", kBattleline));
        a->attached = QStringLiteral("b");
        b->attached = QStringLiteral("a");
        auto armyList = roster({army});
        const auto place = Edits::findUnit(*armyList, "s");
        // Neither A nor B leads back to S, so both are offered; this result requires the walk
        // through the A-B loop to stop.
        QCOMPARE(names(Edits::attachCandidates(*armyList, *place.unit, false)), (QStringList{"A", "B"}));
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestRosterEditorEdits)
#include "tst_roster_editor_edits.moc"
