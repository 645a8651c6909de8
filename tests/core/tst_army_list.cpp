// The roster records: ids, entry paths, the detachment and force name, the
// summary, copies, the selection tree, and the roster edits.

#include "models/army_list.h"

#include "test_support.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Builds a detached selection with a fresh generated id, so helper-made selections differ by id
// even when their names and entry paths match. The default entry path "::e" is a top-level path
// without a link.
std::unique_ptr<Selection> selection(const QString& name, const QString& entryId = QStringLiteral("::e"),
                                     int64_t number = 1) {
    return std::make_unique<Selection>(generateUniqueId(), name, entryId, number);
}

// Every force made here has the id "f1", so tests that need two forces tell them apart by name
// only.
std::shared_ptr<Force> force(const QString& name = QStringLiteral("Army Roster")) {
    return std::make_shared<Force>(QStringLiteral("f1"), name, QString(), QStringLiteral("Faction"),
                                   QString());
}

// Wraps the given forces in a roster with a fixed id, name and game system id. With no forces the
// roster has neither a force name nor a detachment.
ArmyList roster(QList<std::shared_ptr<Force>> forces = {}) {
    return ArmyList(QStringLiteral("r1"), QStringLiteral("Roster"), QStringLiteral("sys-352e-adc2-7639-d6a9"),
                    std::move(forces));
}

// Maps an absent counter map to an empty list, so a comparison with an empty expected list passes
// whether the map is missing or empty. Callers that care about absence check has_value separately.
QStringList keysOf(const std::optional<CounterMap>& map) {
    return map ? map->keys() : QStringList();
}

} // namespace

class TestArmyList : public QObject {
    Q_OBJECT
private slots:
    // Generates 100000 ids in one run and requires all of them to differ. Only every thousandth id
    // is matched against the three-part shape, which keeps the regex cost low.
    void idsHaveTheirShapeAndNeverRepeat() {
        static const QRegularExpression shape(QStringLiteral("^[0-9a-z]+-[0-9a-z]{2}-[0-9a-z]{2}$"));
        QSet<QString> ids;
        ids.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            const QString id = generateUniqueId();
            if (i % 1000 == 0)
                QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            ids.insert(id);
        }
        // A set smaller than 100000 would mean two ids repeated, even though many are generated
        // within the same millisecond.
        QCOMPARE(ids.size(), 100000);
        // The time part is the clock's milliseconds in base 36.
        VirtualTime time;
        // The expected first part is computed from the clock the VirtualTime controls, so the
        // comparison holds only if generateUniqueId reads that same clock.
        const int64_t millis =
            std::chrono::duration_cast<Milliseconds>(time.clock.now().time_since_epoch()).count();
        QCOMPARE(generateUniqueId().section(QLatin1Char('-'), 0, 0), QString::number(millis + 0, 36));
    }

    void idsSkipTakenOnes() {
        // The predicate reports a candidate as taken while fewer than four questions have been
        // asked. Calls 1 to 3 return true and call 4 returns false, so the generator must ask
        // exactly four times and keep the fourth candidate.
        int asked = 0;
        const QString id = generateUniqueId([&](const QString&) { return ++asked < 4; });
        QCOMPARE(asked, 4);
        QVERIFY(!id.isEmpty());

        // A real directory holding "<id>.xml" for one generated id; generateUnusedArmyListId must
        // not return an id whose file already exists there.
        QTemporaryDir directory;
        const QString taken = generateUniqueId();
        writeTextFile(directory.filePath(taken + ".xml"), "<roster/>");
        const QString fresh = generateUnusedArmyListId(directory.path());
        QVERIFY(fresh != taken);
        QVERIFY(!QFile::exists(directory.filePath(fresh + ".xml")));
    }

    // Each row computes its path when the data is built, so the test function only compares
    // strings. A missing link still leaves the "::" separator ("::e1"). A nullopt parent gives the
    // group alone, while an empty parent path keeps the separator ("::g2"). An empty group gives
    // an empty path whatever the parent.
    void entryPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("top level with link") << EntryPath::topLevel("l1", "e1") << "l1::e1";
        QTest::newRow("top level without link") << EntryPath::topLevel("", "e1") << "::e1";
        QTest::newRow("child with link") << EntryPath::child("l1::e1", "l2", "e2") << "l1::e1::l2::e2";
        QTest::newRow("child without link") << EntryPath::child("::e1", "", "e2") << "::e1::e2";
        QTest::newRow("group, parent without path") << EntryPath::childGroup(std::nullopt, "g2") << "g2";
        QTest::newRow("group, parent with path") << EntryPath::childGroup(QString("g1"), "g2") << "g1::g2";
        QTest::newRow("group, parent with empty path") << EntryPath::childGroup(QString(""), "g2") << "::g2";
        QTest::newRow("empty group") << EntryPath::childGroup(QString("g1"), "") << "";
        // lastSegment returns the text after the final "::", or the whole string when there is
        // none.
        QTest::newRow("last segment") << EntryPath::lastSegment("l1::e1::e2") << "e2";
        QTest::newRow("last segment of one") << EntryPath::lastSegment("e2") << "e2";
    }
    void entryPaths() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(path, expected);
    }

    void detachmentAndForceName() {
        // With no forces there is nothing to read either value from, so both are nullopt.
        QVERIFY(!roster().detachment());
        QVERIFY(!roster().forceName());

        auto first = force(QStringLiteral("Army Roster"));
        first->appendSelection(selection(QStringLiteral("Battle Size")));
        Selection* detachments = first->appendSelection(selection(QStringLiteral("Detachments")));
        auto later = first->appendSelection(selection(QStringLiteral("Detachment")));
        later->appendSelection(selection(QStringLiteral("Later Choice")));
        auto second = force(QStringLiteral("Second"));
        second->appendSelection(selection(QStringLiteral("Detachment")))->appendSelection(selection("Other"));
        const ArmyList list = roster({first, second});
        // The force name comes from the first force, although the second force has a name too.
        QCOMPARE(list.forceName().value_or(""), QStringLiteral("Army Roster"));
        // The first "Detachment" selection has no children: none (later ones are not tried).
        QVERIFY(!list.detachment());
        // Giving "Detachments" a child makes it the answer, so this earlier, plural-named
        // selection is the one matched. It wins over the "Detachment" after it and over the one in
        // the second force.
        detachments->appendSelection(selection(QStringLiteral("Gladius Task Force")));
        QCOMPARE(list.detachment().value_or(""), QStringLiteral("Gladius Task Force"));

        auto lower = force();
        // Lower-case "detachment" is not matched, so the name test is case-sensitive.
        lower->appendSelection(selection(QStringLiteral("detachment")))->appendSelection(selection("x"));
        QVERIFY(!roster({lower}).detachment());
    }

    void summary() {
        auto army = force();
        army->appendSelection(selection(QStringLiteral("Detachment")))
            ->appendSelection(selection(QStringLiteral("Choice")));
        ArmyList list = roster({army});
        list.catalogue = QStringLiteral("Faction");
        list.gameSystemName = QStringLiteral("example_main");
        list.points = 1995;
        // fromArmyList copies the id, name, catalogue, game system name and points, and derives
        // detachment and force name from the forces. lastModified stays unset and is written as
        // JSON null, with the keys in the fixed order shown.
        const ArmyListMetadata metadata = ArmyListMetadata::fromArmyList(list);
        QCOMPARE(
            QString::fromStdString(metadata.toJson().dump()),
            QStringLiteral(
                R"({"id":"r1","name":"Roster","catalogue":"Faction","gameSystemName":"example_main",)"
                R"("points":1995,"detachment":"Choice","forceName":"Army Roster","lastModified":null})"));
        // A time with a nonzero sub-second part is written with all six microsecond digits, while
        // the whole-second time below gets three zero digits.
        const TimePoint time{Microseconds(1700000000123456)};
        // copyWith replaces only the named fields; the detachment and every other field carry over
        // unchanged.
        const auto renamed = metadata.copyWith({.name = QStringLiteral("New"), .lastModified = time});
        QCOMPARE(renamed.name, QStringLiteral("New"));
        QCOMPARE(renamed.detachment.value_or(""), QStringLiteral("Choice"));
        QCOMPARE(QString::fromStdString(renamed.toJson()["lastModified"].get<std::string>()),
                 QStringLiteral("2023-11-14T22:13:20.123456Z"));
        const auto whole = metadata.copyWith({.lastModified = TimePoint{Microseconds(1700000000000000)}});
        QCOMPARE(QString::fromStdString(whole.toJson()["lastModified"].get<std::string>()),
                 QStringLiteral("2023-11-14T22:13:20.000Z"));
        // An empty roster gives all three optional fields absent, not empty strings.
        const ArmyListMetadata empty = ArmyListMetadata::fromArmyList(roster());
        QVERIFY(!empty.detachment && !empty.forceName && !empty.lastModified);
    }

    // A copy holds the same forces and its own note and counter maps.
    void copyWith() {
        auto army = force();
        ArmyList list = roster({army});
        list.setNamedNote(QStringLiteral("Plan"), QStringLiteral("Hold"));
        list.setCounter(QStringLiteral("CP"), 3);
        // The flag is switched off here, yet the copy below has it on: copyWith does not carry the
        // configuration over.
        list.configuration.flag = false;
        // The id and name are replaced; the game system id and the forces come from the original.
        ArmyList copy = list.copyWith({.id = QStringLiteral("r2"), .name = QStringLiteral("Copy")});
        QCOMPARE(copy.id, QStringLiteral("r2"));
        QCOMPARE(copy.gameSystemId, list.gameSystemId);
        // Forces are held by shared pointer, so the copy holds the very same Force object.
        QVERIFY(copy.forces().first() == army);
        QVERIFY(copy.configuration.flag);
        // Writing to the copy's maps leaves the original's 3 and "Hold" in place, so each roster
        // holds its own maps.
        copy.setCounter(QStringLiteral("CP"), 5);
        copy.setNamedNote(QStringLiteral("Plan"), QStringLiteral("Attack"));
        QCOMPARE(list.counters->value(QStringLiteral("CP")).value_or(0), int64_t(3));
        QCOMPARE(list.notes->value(QStringLiteral("Plan")).value_or(""), QStringLiteral("Hold"));
        // Changing a force shows in both rosters.
        army->appendSelection(selection(QStringLiteral("Unit")));
        // The appended unit shows through the copy because both rosters point at one force.
        QCOMPARE(copy.forces().first()->selections().size(), size_t(1));
        QCOMPARE(list.forces().size(), 1);
    }

    void selectionTreeKeepsIdentities() {
        auto unit = selection(QStringLiteral("Unit"));
        QVERIFY(!unit->hasSelections());
        // The raw pointer returned by appendSelection must stay valid after another child is
        // inserted before it, which the comparisons below depend on.
        Selection* model = unit->appendSelection(selection(QStringLiteral("Model")));
        // Inserting at index 0 puts "First" ahead of "Model".
        Selection* other = unit->insertSelection(0, selection(QStringLiteral("First")));
        QCOMPARE(model->parent(), unit.get());
        QCOMPARE(unit->selections().front().get(), other);
        QCOMPARE(unit->selections().back().get(), model);
        // takeSelection hands ownership back and clears the parent. Asking again for the same
        // pointer finds nothing and returns null.
        auto taken = unit->takeSelection(model);
        QCOMPARE(taken.get(), model);
        QVERIFY(!taken->parent());
        QVERIFY(!unit->takeSelection(model));
        // Only "Model" was taken; "First" keeps the child list non-empty.
        QVERIFY(unit->hasSelections());

        auto army = force();
        Selection* top = army->appendSelection(selection(QStringLiteral("Top")));
        // This has the same name and entry path as the force's child but is a different object.
        // Removal matches by object identity, so the force keeps its one selection.
        const Selection unrelated(QStringLiteral("x"), QStringLiteral("Top"), QStringLiteral("::e"), 1);
        army->removeSelection(&unrelated);
        QCOMPARE(army->selections().size(), size_t(1));
        army->removeSelection(top);
        QVERIFY(army->selections().empty());
    }

    void categoryFromLink() {
        // The link's first field becomes the category's entryId, its second the id, and the flag
        // becomes primary; rules and profiles start empty.
        const CategoryLink link{QStringLiteral("target"), QStringLiteral("link"), true, QStringLiteral("HQ")};
        const Category category = Category::fromCategoryLink(link);
        QVERIFY(category.primary);
        QCOMPARE(category.entryId, QStringLiteral("target"));
        QCOMPARE(category.id, QStringLiteral("link"));
        QVERIFY(category.rules.isEmpty() && category.profiles.isEmpty());
    }

    // The edits of a roster's named notes and counters.
    void rosterEdits_data() {
        // Each row lists edits separated by commas, each written "operation:argument", followed by
        // the expected counters in map order with their values.
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QStringList>("counterNames");
        QTest::addColumn<QList<qint64>>("counterValues");
        // Decrementing a counter that does not exist creates it from zero, giving -1.
        QTest::newRow("decrement a missing counter") << "dec:CP" << QStringList{"CP"} << QList<qint64>{-1};
        QTest::newRow("increment twice") << "inc:CP,inc:CP" << QStringList{"CP"} << QList<qint64>{2};
        // The markup is stripped from the name, leaving an empty string, and a counter is still
        // created under that empty name.
        QTest::newRow("cleaned to nothing still counts") << "inc:<b>" << QStringList{""} << QList<qint64>{1};
        // Each copy of "CP" takes the first free name: " Copy", then " Copy 1", then " Copy 2",
        // each carrying the copied value 3.
        QTest::newRow("duplicates") << "set:CP=3,dup:CP,dup:CP,dup:CP"
                                    << QStringList{"CP", "CP Copy", "CP Copy 1", "CP Copy 2"}
                                    << QList<qint64>{3, 3, 3, 3};
        // Duplicating a copy appends " Copy" to the copy's own name instead of numbering from the
        // base name.
        QTest::newRow("duplicate of a copy")
            << "set:CP=1,dup:CP,dup:CP Copy" << QStringList{"CP", "CP Copy", "CP Copy Copy"}
            << QList<qint64>{1, 1, 1};
        // Duplicating a counter that is not there does nothing and leaves the map absent.
        QTest::newRow("duplicate of a missing counter") << "dup:CP" << QStringList{} << QList<qint64>{};
        // Removing the last counter resets the map to absent, not to an empty map.
        QTest::newRow("remove the last") << "set:CP=1,rem:CP" << QStringList{} << QList<qint64>{};
        // The argument "CP " keeps its trailing space and is not trimmed, so it matches nothing
        // and "CP" stays.
        QTest::newRow("remove by exact name only")
            << "set:CP=1,rem:CP " << QStringList{"CP"} << QList<qint64>{1};
        // Setting an existing name replaces its value where it stands, so A stays first with 3.
        QTest::newRow("replace keeps place")
            << "set:A=1,set:B=2,set:A=3" << QStringList{"A", "B"} << QList<qint64>{3, 2};
        // A new name of 60 characters is cut to its first 50.
        QTest::newRow("long name cut to 50")
            << "set:" + QString(60, 'n') + "=1" << QStringList{QString(50, 'n')} << QList<qint64>{1};
        // A copy's name may be longer than a new name may be: the copy is
        // the counter its buttons change.
        const QString long48(48, 'n');
        // Trace: set gives 5; dup makes the 53-character copy with 5; inc gives 6, inc 7, dec 6,
        // set 9, inc 10; the original stays 5. The set on the long copy name updates that counter
        // rather than creating a 50-character cut name.
        QTest::newRow("a long copy counts under its own name")
            << "set:" + long48 + "=5,dup:" + long48 + ",inc:" + long48 + " Copy,inc:" + long48 + " Copy,dec:" +
                   long48 + " Copy,set:" + long48 + " Copy=" + "9,inc:" + long48 + " Copy"
            << QStringList{long48, long48 + " Copy"} << QList<qint64>{5, 10};
    }
    void rosterEdits() {
        QFETCH(QString, edits);
        QFETCH(QStringList, counterNames);
        QFETCH(QList<qint64>, counterValues);
        ArmyList list = roster();
        // Edits are split at commas, so no argument can contain one.
        for (const QString& edit : edits.split(QLatin1Char(','))) {
            // section(0, 0) is the text before the first colon and section(1) is everything after
            // it, so an argument may hold further colons.
            const QString operation = edit.section(QLatin1Char(':'), 0, 0);
            const QString argument = edit.section(QLatin1Char(':'), 1);
            if (operation == "inc")
                list.incrementCounter(argument);
            else if (operation == "dec")
                list.decrementCounter(argument);
            else if (operation == "set")
                list.setCounter(argument.section('=', 0, 0), argument.section('=', 1).toLongLong());
            else if (operation == "dup")
                list.duplicateCounter(argument);
            else if (operation == "rem")
                list.removeCounter(argument);
        }
        QCOMPARE(keysOf(list.counters), counterNames);
        // The map must be absent exactly when no counter is expected, not merely empty.
        QCOMPARE(list.counters.has_value(), !counterNames.isEmpty());
        for (int i = 0; i < counterNames.size(); ++i)
            QCOMPARE(list.counters->value(counterNames[i]).value_or(-99), counterValues[i]);
    }

    void namedNotes() {
        ArmyList list = roster();
        // The line feed inside the name is dropped, giving "PlanA", while the text's CR LF becomes
        // a single line feed.
        list.setNamedNote(QStringLiteral("Plan\nA"), QStringLiteral("line one\r\nline two"));
        QCOMPARE(list.notes->keys(), QStringList({"PlanA"}));
        QCOMPARE(list.notes->value("PlanA").value_or(""), QStringLiteral("line one\nline two"));
        // Duplicating a note that does not exist adds nothing.
        list.duplicateNamedNote(QStringLiteral("Missing"));
        QCOMPARE(list.notes->size(), 1);
        const QString fifty(50, QLatin1Char('n'));
        list.setNamedNote(fifty, QStringLiteral("x"));
        list.duplicateNamedNote(fifty);
        QVERIFY(list.notes->contains(fifty + " Copy")); // 55 characters: not cut back
        list.removeNamedNote(QStringLiteral("PlanA"));
        list.removeNamedNote(fifty);
        list.removeNamedNote(fifty + " Copy");
        // Removing the last note resets the map to absent, and removing from an absent map keeps
        // it absent.
        QVERIFY(!list.notes);
        list.removeNamedNote(QStringLiteral("nothing"));
        QVERIFY(!list.notes);
    }

    void selectionEdits() {
        auto unit = selection(QStringLiteral("Unit"));
        // The name cleans to empty and, unlike the roster's counters in rosterEdits, a selection
        // creates no counter for it.
        unit->incrementCounter(QStringLiteral("<i></i>"));
        QVERIFY(!unit->counters);
        // Removing from an absent map leaves it absent.
        unit->removeCounter(QStringLiteral("none"));
        QVERIFY(!unit->counters);
        // Decrementing creates "Wounds" at -1 and the duplicate copies it, in that order.
        unit->decrementCounter(QStringLiteral("Wounds"));
        unit->duplicateCounter(QStringLiteral("Wounds"));
        QCOMPARE(keysOf(unit->counters), QStringList({"Wounds", "Wounds Copy"}));
        unit->removeCounter(QStringLiteral("Wounds"));
        unit->removeCounter(QStringLiteral("Wounds Copy"));
        QVERIFY(!unit->counters);
        const QString long48(48, QLatin1Char('w'));
        unit->setCounter(long48, 2);
        unit->duplicateCounter(long48);
        // The increment reaches the 53-character copy name as given. Trace: 2 is duplicated to 2,
        // the copy is incremented to 3, and the original is decremented to 1.
        unit->incrementCounter(long48 + " Copy");
        unit->decrementCounter(long48);
        QCOMPARE(keysOf(unit->counters), QStringList({long48, long48 + " Copy"}));
        QCOMPARE(unit->counters->value(long48 + " Copy").value_or(-99), 3);
        QCOMPARE(unit->counters->value(long48).value_or(-99), 1);
        unit->removeCounter(long48);
        unit->removeCounter(long48 + " Copy");
        QVERIFY(!unit->counters);

        // Tags are stripped and the outer blanks trimmed, while the inner line feed stays.
        unit->setNotes(QStringLiteral("  <b>first</b>\nsecond  "));
        QCOMPARE(unit->notes.value_or("x"), QStringLiteral("first\nsecond"));
        // A note that cleans to nothing is stored as an empty string, not reset to absent.
        unit->setNotes(QStringLiteral("<br>"));
        QVERIFY(unit->notes && unit->notes->isEmpty());
        // The result drops the double quotes and is cut to 50 characters, still beginning "Captain
        // Titus".
        unit->rename(QStringLiteral("Captain \"Titus\"") + QString(60, 'x'));
        QCOMPARE(unit->name.size(), 50);
        QVERIFY(unit->name.startsWith(QStringLiteral("Captain Titus")));

        // deployed starts absent. The first toggle sets it true and the second false; it never
        // returns to absent.
        QVERIFY(!unit->deployed);
        unit->toggleDeployed();
        QCOMPARE(unit->deployed, std::optional<bool>(true));
        unit->toggleDeployed();
        QCOMPARE(unit->deployed, std::optional<bool>(false));
    }

    void removingChildren() {
        // Child entry paths extend the unit's path "::u". removeSelectionFromSelection matches the
        // last segment of each direct child's path.
        auto unit = selection(QStringLiteral("Unit"), QStringLiteral("::u"));
        Selection* viaLink =
            unit->appendSelection(selection(QStringLiteral("A"), QStringLiteral("::u::link::w1")));
        viaLink->appendSelection(
            selection(QStringLiteral("Grandchild"), QStringLiteral("::u::link::w1::w2")));
        Selection* other = unit->appendSelection(selection(QStringLiteral("B"), QStringLiteral("::u::w3")));
        other->appendSelection(selection(QStringLiteral("Keep"), QStringLiteral("::u::w3::w1")));
        // "A" ends in "w1" and goes together with its grandchild. "B" ends in "w3" and stays, and
        // so does B's own child ending in "w1", since only direct children are checked.
        unit->removeSelectionFromSelection(QStringLiteral("w1"));
        QCOMPARE(unit->selections().size(), size_t(1));
        QCOMPARE(unit->selections().front()->name, QStringLiteral("B"));
        QCOMPARE(other->selections().size(), size_t(1));

        auto group = selection(QStringLiteral("Unit"));
        // Group ids are compared by their last segment, so "g0::g1" matches "g1".
        group->appendSelection(selection(QStringLiteral("g")))->entryGroupId = QStringLiteral("g0::g1");
        group->appendSelection(selection(QStringLiteral("empty")))->entryGroupId = QString("");
        group->appendSelection(selection(QStringLiteral("none")));
        group->clearSelections(QStringLiteral("g1"));
        QCOMPARE(group->selections().size(), size_t(2));
        // A null QString matches the child whose group id is an empty string, but not the child
        // with no group id at all, which remains.
        group->clearSelections(QString());
        QCOMPARE(group->selections().size(), size_t(1));
        QCOMPARE(group->selections().front()->name, QStringLiteral("none"));
    }

    // A clone gets new ids at every level, the same paths, and counters and
    // characteristics of its own.
    void cloneIsIndependent() {
        // Every optional field is set so that the clone's copy of each can be checked against the
        // original below.
        auto unit = selection(QStringLiteral("Unit"), QStringLiteral("l::u"));
        unit->type = QStringLiteral("unit");
        unit->entryGroupId = QString();
        unit->attached = QStringLiteral("leader-of");
        unit->setCounter(QStringLiteral("Wounds"), 3);
        auto profile = std::make_shared<Profile>();
        profile->name = QStringLiteral("Unit");
        // The profile is flagged modified so the clone can show the flag reset.
        profile->isModified = true;
        profile->characteristics.append(
            std::make_shared<Characteristic>(Characteristic{"T", "t", "4", true}));
        unit->profiles = ProfileList{profile};
        unit->categories = QList<Category>{Category{true, "ce", "c", "Infantry", {}, {}}};
        unit->costs = SharedList<Cost>{std::make_shared<const Cost>(Cost{"pts", "x", "90"})};
        Selection* first =
            unit->appendSelection(selection(QStringLiteral("Model"), QStringLiteral("l::u::m")));
        first->entryGroupId = QStringLiteral("g");
        unit->appendSelection(selection(QStringLiteral("Model"), QStringLiteral("l::u::m")));

        const auto copy = unit->clone();
        // Six distinct ids across both trees show the clone generated a new id for the unit and
        // for each child.
        QSet<QString> ids{unit->id, unit->selections()[0]->id, unit->selections()[1]->id};
        ids << copy->id << copy->selections()[0]->id << copy->selections()[1]->id;
        QCOMPARE(ids.size(), 6);
        QCOMPARE(copy->entryId, unit->entryId);
        QCOMPARE(copy->selections()[0]->entryId, QStringLiteral("l::u::m"));
        QCOMPARE(copy->selections()[0]->entryGroupId.value_or("x"), QStringLiteral("g"));
        // The cloned child's parent is the cloned unit, not the original.
        QCOMPARE(copy->selections()[0]->parent(), copy.get());
        QCOMPARE(copy->attached.value_or(""), QStringLiteral("leader-of"));
        // The clone's profile is not marked modified, even though the original's is.
        QVERIFY(!copy->profiles->at(0)->isModified);
        QCOMPARE(copy->costs->at(0)->value, QStringLiteral("90"));

        // Changing the clone's counter, characteristic and category leaves the original's 3, "4"
        // and "Infantry" as they were, so each was copied rather than shared.
        copy->incrementCounter(QStringLiteral("Wounds"));
        QCOMPARE(unit->counters->value("Wounds").value_or(0), int64_t(3));
        copy->profiles->at(0)->characteristics[0]->value = QStringLiteral("5");
        QCOMPARE(profile->characteristics[0]->value, QStringLiteral("4"));
        (*copy->categories)[0].name = QStringLiteral("Changed");
        QCOMPARE(unit->categories->at(0).name, QStringLiteral("Infantry"));

        // A selection without children clones to an empty child list.
        const auto leaf = selection(QStringLiteral("Leaf"))->clone();
        // A fresh selection reports no child list, as shown for the unit above, yet its clone has
        // an empty one.
        QVERIFY(leaf->hasSelections() && leaf->selections().empty());
    }
};

QTEST_GUILESS_MAIN(TestArmyList)
#include "tst_army_list.moc"
