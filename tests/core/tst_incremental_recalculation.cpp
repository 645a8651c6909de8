// A recalculation that skips the units a change cannot affect gives what
// running every unit gives: the same roster file, points and violations
// after every change, over a small catalogue whose units read each other
// (and, when it is present, over the real Space Marines data). The force-wide
// counts it reads equal the counts of a walk.

#include "models/game_system.h"
#include "parsers/army_list_parser.h"
#include "rules/constraints_service.h"
#include "rules/recalculation_tracker.h"
#include "rules/roster_counts.h"
#include "rules/rules_engine.h"
#include "rules_fixtures.h"
#include "services/catalogue_service.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <optional>
#include <random>

namespace {

// One roster recalculated one way: its own context, engine and roster.
struct Side {
    Side(const Shared<GameSystem>& gameSystem, const Shared<Catalogue>& catalogue,
         const std::optional<SharedList<Catalogue>>& libraries, const QString& rosterXml) {
        context.currentGameSystem = gameSystem;
        context.currentCatalogue = catalogue;
        context.libraryCatalogues = libraries;
        roster = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(rosterXml));
        context.setCurrentArmyList(roster);
        engine.populateSharedSelectionEntries();
    }
    Force& force() const { return *roster->forces().first(); }
    Selection& unit(size_t position) const { return *force().selections().at(position); }

    RulesContext context;
    RulesEngine engine{context};
    std::shared_ptr<ArmyList> roster;
};

// What a pass leaves: the roster file, its points and the listed violations.
QString outcome(Side& side, const QList<ConstraintViolation>& violations) {
    QString text = ArmyListParser::generateXml(*side.roster);
    text += QStringLiteral("\npoints ") + QString::number(side.engine.rosterPoints(*side.roster));
    for (const ConstraintViolation& violation : violations)
        text += QStringLiteral("\nviolation ") + violation.message;
    return text;
}

// How a change ends: the changed unit's rules again (reset first with
// `rebuild`), then the roster's.
struct Ending {
    Selection* changedUnit = nullptr;
    bool rebuild = false;
    bool recalculate = false;
    bool reassessHidden = true;
};

// The pipeline as it ran before units could be skipped: every unit's rules
// and validation, every count a walk of the force.
QString fullPass(Side& side, const Ending& ending) {
    RulesEngine& engine = side.engine;
    engine.populateSharedSelectionEntries();
    const auto unitRules = [&](Selection& unit, bool rebuild) {
        if (rebuild)
            engine._resetSelectionToCatalogState(unit);
        ProcessedModifiers processed;
        engine.handleModifiers(
            unit, {.processedModifiers = &processed, .rebuild = rebuild, .topLevelSelection = &unit});
    };
    if (ending.changedUnit)
        unitRules(*ending.changedUnit, ending.rebuild);
    for (const auto& force : side.roster->forces()) {
        for (const auto& unit : force->selections()) {
            if (ending.recalculate) {
                unitRules(*unit, true);
            } else {
                engine.handleModifiers(*unit, {.topLevelSelection = unit.get()});
                if (ending.reassessHidden)
                    engine.assessHidden(*unit);
            }
        }
    }
    if (ending.recalculate && ending.reassessHidden) {
        for (const auto& force : side.roster->forces()) {
            for (const auto& unit : force->selections())
                engine.assessHidden(*unit);
        }
    }
    QList<ConstraintViolation> violations;
    const ConstraintsService service(engine);
    for (const auto& force : side.roster->forces()) {
        for (const ConstraintViolation& violation : service._validateForce(*force)) {
            if (ConstraintsService::isListedViolation(violation.message))
                violations << violation;
        }
    }
    return outcome(side, violations);
}

// The pipeline as the controller runs it now.
QString incrementalPass(Side& side, const Ending& ending) {
    RulesEngine& engine = side.engine;
    // One pass over the whole pipeline, as the controller opens it before
    // the index is brought up to date; after an edit inside one unit (or
    // none, in the selection editor) it is told which unit that was.
    std::optional<RecalculationTracker::Pass> pass;
    if (ending.changedUnit)
        pass.emplace(engine.recalculationTracker(), *side.roster, side.context, engine.indexGeneration(),
                     std::initializer_list<const Selection*>{ending.changedUnit});
    else
        pass.emplace(engine.recalculationTracker(), *side.roster, side.context, engine.indexGeneration());
    engine.populateSharedSelectionEntries();
    if (ending.changedUnit)
        engine.updateUnitRules(*ending.changedUnit, ending.rebuild);
    engine.applyRosterRules(*side.roster, ending.recalculate, ending.reassessHidden);
    return outcome(side, ConstraintsService(engine).validateArmyList(*side.roster));
}

// Every selection of the tree, depth first.
void collect(Selection& selection, QList<Selection*>& into) {
    into << &selection;
    for (const auto& child : selection.selections())
        collect(*child, into);
}

// Gives the tree ids "<prefix>-<n>", depth first.
void renumber(Selection& selection, const QString& prefix, int& next) {
    selection.id = prefix + QLatin1Char('-') + QString::number(next++);
    for (const auto& child : selection.selections())
        renumber(*child, prefix, next);
}

// Applies the same seeded changes to two copies of a roster, one
// recalculated in full and one incrementally, and compares them after each.
class Comparison {
public:
    Comparison(const Shared<GameSystem>& gameSystem, const Shared<Catalogue>& catalogue,
               const std::optional<SharedList<Catalogue>>& libraries, const QString& rosterXml)
        : m_full(gameSystem, catalogue, libraries, rosterXml),
          m_incremental(gameSystem, catalogue, libraries, rosterXml) {}

    RecalculationTracker& tracker() { return m_incremental.engine.recalculationTracker(); }

    // Both sides through one ending; false (with the difference) when they differ.
    bool end(const QString& step, const std::function<Ending(Side&)>& change) {
        const Ending full = change(m_full);
        const Ending incremental = change(m_incremental);
        const QString expected = fullPass(m_full, full);
        const QString actual = incrementalPass(m_incremental, incremental);
        m_lastOutcome = actual;
        if (expected == actual)
            return true;
        const QStringList e = expected.split(QLatin1Char('\n'));
        const QStringList a = actual.split(QLatin1Char('\n'));
        qsizetype line = 0;
        while (line < e.size() && line < a.size() && e.at(line) == a.at(line))
            ++line;
        m_difference = QStringLiteral("%1: line %2 differs\n  full:        %3\n  incremental: %4")
                           .arg(step)
                           .arg(line + 1)
                           .arg(line < e.size() ? e.at(line) : QStringLiteral("(end)"),
                                line < a.size() ? a.at(line) : QStringLiteral("(end)"));
        return false;
    }
    // Both sides edited alike, with no pass after it.
    void edit(const std::function<void(Side&)>& change) {
        change(m_full);
        change(m_incremental);
    }
    const QString& difference() const { return m_difference; }
    // What the last ending gave (both ways alike when it returned true).
    const QString& lastOutcome() const { return m_lastOutcome; }

    // Loads the roster as the editor does (a full recalculation), then makes
    // `changes` seeded changes: option numbers up and down, options removed,
    // units duplicated and removed, another unit selected, now and then a
    // full recalculation. False at the first difference.
    bool run(int changes, unsigned seed) {
        if (!end(QStringLiteral("load"), [](Side&) { return Ending{.recalculate = true}; }))
            return false;
        std::mt19937 random(seed);
        int nextId = 0;
        for (int change = 0; change < changes; ++change) {
            const unsigned kind = random() % 12;
            const size_t unitCount = m_full.force().selections().size();
            if (unitCount == 0)
                return true;
            const size_t position = random() % unitCount;
            const unsigned pick = random();
            const int step = random() % 2 ? 1 : -1;
            const int idBase = nextId;
            QString name = QStringLiteral("change %1 (kind %2, unit %3)").arg(change).arg(kind).arg(position);
            std::function<Ending(Side&)> apply;
            if (kind <= 5) {
                // One option's number up or down, in the option editor.
                apply = [=](Side& side) {
                    Selection& unit = side.unit(position);
                    QList<Selection*> all;
                    collect(unit, all);
                    Selection& option = *all.at(qsizetype(pick % unsigned(all.size())));
                    option.number = std::max<int64_t>(0, option.number + step);
                    side.context.setSelectedSelection(&unit);
                    return Ending{.changedUnit = &unit, .rebuild = true};
                };
            } else if (kind == 6) {
                // One option taken away.
                apply = [=](Side& side) {
                    Selection& unit = side.unit(position);
                    QList<Selection*> all;
                    collect(unit, all);
                    all.removeFirst();
                    if (!all.isEmpty()) {
                        Selection* option = all.at(qsizetype(pick % unsigned(all.size())));
                        option->parent()->takeSelection(option);
                    }
                    side.context.setSelectedSelection(&unit);
                    return Ending{.changedUnit = &unit, .rebuild = true};
                };
            } else if (kind == 7 || kind == 8) {
                // A unit duplicated, or removed (keeping two).
                const bool duplicate = kind == 7 || unitCount <= 2;
                if (duplicate)
                    nextId += 1000;
                apply = [=](Side& side) {
                    side.context.setSelectedSelection(nullptr);
                    Force& force = side.force();
                    if (duplicate) {
                        std::unique_ptr<Selection> copy = side.unit(position).clone();
                        int next = idBase;
                        renumber(*copy, QStringLiteral("copy"), next);
                        force.appendSelection(std::move(copy));
                    } else {
                        force.removeSelection(&side.unit(position));
                    }
                    return Ending{.reassessHidden = false};
                };
            } else if (kind <= 10) {
                // Another unit opened in the selection editor.
                apply = [=](Side& side) {
                    Selection& unit = side.unit(position);
                    side.context.setSelectedSelection(&unit);
                    return Ending{.changedUnit = &unit};
                };
            } else {
                apply = [](Side&) { return Ending{.recalculate = true}; };
            }
            if (!end(name, apply))
                return false;
        }
        return true;
    }

private:
    Side m_full;
    Side m_incremental;
    QString m_difference;
    QString m_lastOutcome;
};

QString fixtureText(const QString& name) {
    return readTextFile(QDir(fixturesDir()).filePath(QStringLiteral("rules/") + name));
}

// The fixture roster with `copies` more of its captains and squads at the end
// (ids "x<n>-..."), and, with `ghosts`, a unit and options whose entries
// exist nowhere.
QString fixtureRoster(int copies, bool ghosts) {
    ArmyList roster = ArmyListParser::parseArmyList(fixtureText(QStringLiteral("recalculation_roster.xml")));
    Force& force = *roster.forces().first();
    for (int copy = 0; copy < copies; ++copy) {
        for (const char* id : {"C1", "S2"}) {
            std::unique_ptr<Selection> unit = findSelection(roster, QLatin1String(id))->clone();
            int next = 0;
            renumber(*unit, QStringLiteral("x%1").arg(copy), next);
            force.appendSelection(std::move(unit));
        }
    }
    if (ghosts) {
        auto ghost = std::make_unique<Selection>(QStringLiteral("G"), QStringLiteral("Ghost"),
                                                 QStringLiteral("::no-such-unit"), 1);
        ghost->appendSelection(std::make_unique<Selection>(QStringLiteral("GO"),
                                                           QStringLiteral("Ghost Option"),
                                                           QStringLiteral("::no-such-unit::relic"), 2));
        force.insertSelection(1, std::move(ghost));
        Selection* captain = findSelection(roster, QStringLiteral("C1"));
        auto stray = std::make_unique<Selection>(QStringLiteral("C1X"), QStringLiteral("Stray"),
                                                 QStringLiteral("::cap::missing-id"), 1);
        stray->entryGroupId = QStringLiteral("no-such-group");
        captain->appendSelection(std::move(stray));
    }
    return ArmyListParser::generateXml(roster);
}

const QString kSystemId = QStringLiteral("wh40k-10e_main");
const QString kSpaceMarines = QStringLiteral("Imperium - Space Marines");

} // namespace

class TestIncrementalRecalculation : public QObject {
    Q_OBJECT

    Shared<GameSystem> m_gameSystem = std::make_shared<const GameSystem>();
    Shared<Catalogue> m_catalogue;

private slots:
    void initTestCase() {
        m_catalogue = loadRulesCatalogue(QStringLiteral("recalculation.cat"));
        QVERIFY(m_catalogue);
    }

    // The same seeded changes recalculated both ways give the same roster
    // file, points and violations after every change, also for ids that
    // exist nowhere, entry links that lead back to themselves and rosters of
    // thousands of selections (which must not take long either).
    void equalsTheFullPassAfterEveryChange_data() {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("ghosts");
        QTest::addColumn<int>("changes");
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("fixture") << 0 << false << 120 << 1u;
        QTest::newRow("fixture, other changes") << 0 << false << 120 << 7u;
        QTest::newRow("more units") << 6 << false << 80 << 3u;
        QTest::newRow("ids that exist nowhere") << 1 << true << 80 << 5u;
        QTest::newRow("thousands of selections") << 400 << true << 6 << 11u;
    }
    void equalsTheFullPassAfterEveryChange() {
        QFETCH(int, copies);
        QFETCH(bool, ghosts);
        QFETCH(int, changes);
        QFETCH(unsigned, seed);
        RecordingConsole quiet;
        Comparison comparison(m_gameSystem, m_catalogue, std::nullopt, fixtureRoster(copies, ghosts));
        QVERIFY2(comparison.run(changes, seed), qPrintable(comparison.difference()));
        // It did skip units and keep validations (in this small catalogue
        // most changes reach counts that many units read, so not most).
        const auto& statistics = comparison.tracker().statistics();
        QVERIFY2(
            statistics.rulesSkipped > 0,
            qPrintable(
                QStringLiteral("%1 run, %2 skipped").arg(statistics.rulesRun).arg(statistics.rulesSkipped)));
        QVERIFY(statistics.validationsKept > 0);
    }

    // An edit in a unit whose pass never ran (it failed on the way) is seen
    // by the next pass, even when that pass is told of another unit only:
    // the unit was selected when the last pass ended, or named to it.
    void anEditWithoutItsPassIsSeen_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("named");
        QTest::newRow("the unit was selected") << true << false;
        QTest::newRow("the unit was named to the last pass") << false << true;
    }
    void anEditWithoutItsPassIsSeen() {
        QFETCH(bool, selected);
        QFETCH(bool, named);
        RecordingConsole quiet;
        Comparison comparison(m_gameSystem, m_catalogue, std::nullopt, fixtureRoster(0, false));
        QVERIFY2(comparison.end(QStringLiteral("load"), [](Side&) { return Ending{.recalculate = true}; }),
                 qPrintable(comparison.difference()));
        QVERIFY2(comparison.end(QStringLiteral("the captain opened"),
                                [&](Side& side) {
                                    Selection* captain = findSelection(*side.roster, QStringLiteral("C1"));
                                    side.context.setSelectedSelection(selected ? captain : nullptr);
                                    return Ending{.changedUnit = named ? captain : nullptr};
                                }),
                 qPrintable(comparison.difference()));
        const QString before = comparison.lastOutcome();
        comparison.edit([](Side& side) { findSelection(*side.roster, QStringLiteral("C1S"))->number = 2; });
        QVERIFY2(comparison.end(QStringLiteral("a squad opened"),
                                [](Side& side) {
                                    Selection* squad = findSelection(*side.roster, QStringLiteral("S2"));
                                    side.context.setSelectedSelection(squad);
                                    return Ending{.changedUnit = squad};
                                }),
                 qPrintable(comparison.difference()));
        QVERIFY(comparison.lastOutcome() != before);
    }

    // One option of one unit: that unit runs again, and the units that read
    // a count or a tree that changed; the others are left alone, and their
    // validations are kept.
    void oneChangeRunsWhatReadsIt_data() {
        QTest::addColumn<QString>("optionId");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("rulesRun");
        // The squads' force count of "cap" counts every selection with that
        // segment in its path, the captain's options (by number) included.
        QTest::newRow("the sword: the captain and both squads") << "C1S" << 2 << 3;
        // The relic count reaches 3 and the relic hides: the other captain
        // reads the relic count, the squads the captain's options.
        QTest::newRow("a second relic: both captains and both squads") << "C1R" << 2 << 4;
        // The captains read their detachment's tree (the parent of a unit).
        QTest::newRow("the detachment's enhancement: it and both captains") << "DB" << 2 << 3;
    }
    void oneChangeRunsWhatReadsIt() {
        QFETCH(QString, optionId);
        QFETCH(int, number);
        QFETCH(int, rulesRun);
        RecordingConsole quiet;
        Side side(m_gameSystem, m_catalogue, std::nullopt, fixtureRoster(0, false));
        incrementalPass(side, {.recalculate = true});
        incrementalPass(side, {});
        incrementalPass(side, {});
        Selection* option = findSelection(*side.roster, optionId);
        QVERIFY(option);
        Selection* unit = option;
        while (unit->parent())
            unit = unit->parent();
        option->number = number;
        RecalculationTracker& tracker = side.engine.recalculationTracker();
        tracker.resetStatistics();
        incrementalPass(side, {.changedUnit = unit, .rebuild = true});
        QCOMPARE(tracker.statistics().rulesRun, rulesRun);
        QCOMPARE(tracker.statistics().rulesRun + tracker.statistics().rulesSkipped, 6);
        QVERIFY(tracker.statistics().validationsKept > 0);
    }

    // The counts kept per unit equal the walks of the force they stand for:
    // the conditions' list count, and the constraint checks' counts of an
    // entry, a category's holders and a group's selections.
    void forceCountsEqualTheWalks_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("an option's entry id") << "relic";
        QTest::newRow("a unit's entry id") << "squad";
        QTest::newRow("a category") << "cat-char";
        QTest::newRow("a group") << "grp-special";
        QTest::newRow("the end of an id") << "ic";
        QTest::newRow("an empty segment") << "";
        QTest::newRow("an id that exists nowhere") << "no-such-entry";
    }
    void forceCountsEqualTheWalks() {
        QFETCH(QString, id);
        RecordingConsole quiet;
        Side side(m_gameSystem, m_catalogue, std::nullopt, fixtureRoster(2, true));
        incrementalPass(side, {.recalculate = true});
        Force& force = side.force();
        RosterCounts counts;
        for (const auto& unit : force.selections())
            counts.setUnit(force, *unit);
        using Kind = RosterCounts::Kind;
        SelectionEntry entry;
        entry.id = QStringLiteral("some-entry");
        CategoryEntry category;
        category.id = id;
        SelectionEntryGroup group;
        group.id = id;
        const Selection own(QString(), QString(), QStringLiteral("::x::") + id, 1);
        const auto compareWithWalks = [&](const QString& when) {
            for (const bool deep : {true, false}) {
                QVERIFY2(counts.total(Kind::PathSegments, force, id, deep) ==
                             RulesEngine::countMatchingSelections(force.selections(), id,
                                                                  {.includeChildSelections = deep}),
                         qPrintable(when));
                if (id.isEmpty()) // an empty own entry id counts 1 without a walk
                    continue;
                QVERIFY2(counts.total(Kind::EntryPathEndings, force, id, deep) ==
                             ConstraintsService::_countSelectionsInForce(own, force, entry, deep, false),
                         qPrintable(when));
                QVERIFY2(counts.total(Kind::CategoryHolders, force, id, deep) ==
                             ConstraintsService::_countSelectionsInForce(own, force, category, deep, false),
                         qPrintable(when));
            }
            if (!id.isEmpty()) {
                QVERIFY2(counts.total(Kind::GroupPathContents, force, id, true) ==
                             ConstraintsService::_countSelectionsInForce(own, force, group, true, false),
                         qPrintable(when));
            }
        };
        compareWithWalks(QStringLiteral("counted"));
        // The answers asked for above follow units counted again, out and in.
        for (const char* unitId : {"C1", "S2", "x1-0"}) {
            Selection* unit = findSelection(*side.roster, QLatin1String(unitId));
            QVERIFY(unit);
            for (const auto& option : unit->selections())
                option->number += 3;
            counts.setUnit(force, *unit);
            compareWithWalks(QStringLiteral("%1 counted again").arg(QLatin1String(unitId)));
        }
        Selection* squad = findSelection(*side.roster, QStringLiteral("S1"));
        counts.removeUnit(squad);
        std::unique_ptr<Selection> taken = force.takeSelection(squad);
        compareWithWalks(QStringLiteral("a squad taken out"));
        counts.setUnit(force, *force.appendSelection(std::move(taken)));
        compareWithWalks(QStringLiteral("the squad put back"));
        // Less one unit, they are the walk of the others.
        Selection& captain = side.unit(2);
        const int64_t others = counts.total(Kind::PathSegments, force, id, true) -
                               counts.ofUnit(Kind::PathSegments, captain, id, true);
        QCOMPARE(others + RulesEngine::countMatchingSelections(captain, id),
                 RulesEngine::countMatchingSelections(force.selections(), id));
        counts.removeUnit(&captain);
        QCOMPARE(counts.total(Kind::PathSegments, force, id, true), others);
    }

    // The roster's points and the force's warlord count, kept per unchanged
    // unit, follow edits made between passes (the full pass walks them all).
    void keptTotalsFollowEdits() {
        RecordingConsole quiet;
        Comparison comparison(m_gameSystem, m_catalogue, std::nullopt, fixtureRoster(1, false));
        QVERIFY2(comparison.end(QStringLiteral("load"), [](Side&) { return Ending{.recalculate = true}; }),
                 qPrintable(comparison.difference()));
        QVERIFY2(comparison.end(QStringLiteral("settled"), [](Side&) { return Ending{}; }),
                 qPrintable(comparison.difference()));
        const auto captain = [](Side& side) { return findSelection(*side.roster, QStringLiteral("C2")); };
        const auto warlord = [&](Side& side) {
            for (const auto& child : captain(side)->selections()) {
                if (child->name == QLatin1String("Warlord"))
                    return child.get();
            }
            return static_cast<Selection*>(nullptr);
        };
        const std::vector<std::pair<QString, std::function<void(Side&)>>> edits{
            {QStringLiteral("a warlord given to a captain"),
             [&](Side& side) {
                 captain(side)->appendSelection(std::make_unique<Selection>(
                     QStringLiteral("W"), QStringLiteral("Warlord"), QStringLiteral("::cap::warlord"), 1));
             }},
            {QStringLiteral("two of them"), [&](Side& side) { warlord(side)->number = 2; }},
            {QStringLiteral("the warlord given a cost"),
             [&](Side& side) {
                 auto cost = std::make_shared<Cost>();
                 cost->name = QStringLiteral("pts");
                 cost->typeId = QString(RulesEngine::kPointsField);
                 cost->value = QStringLiteral("1234");
                 warlord(side)->costs = SharedList<Cost>{cost};
             }},
            {QStringLiteral("the warlord taken away"),
             [&](Side& side) { captain(side)->takeSelection(warlord(side)); }},
        };
        QStringList outcomes;
        for (const auto& [name, edit] : edits) {
            QVERIFY2(comparison.end(name,
                                    [&](Side& side) {
                                        edit(side);
                                        return Ending{};
                                    }),
                     qPrintable(comparison.difference()));
            outcomes << comparison.lastOutcome();
        }
        // Each edit shows in what the passes give.
        QVERIFY(!outcomes.at(0).contains(QLatin1String("exactly one Warlord")));
        QVERIFY(outcomes.at(1).contains(QLatin1String("exactly one Warlord, but has 2")));
        const auto points = [](const QString& outcome) {
            return outcome.section(QLatin1String("\npoints "), 1, 1)
                .section(QLatin1Char('\n'), 0, 0)
                .toLongLong();
        };
        QCOMPARE(points(outcomes.at(2)) - points(outcomes.at(1)), 2 * 1234);
        QVERIFY(outcomes.at(3).contains(QLatin1String("exactly one Warlord, but has none")));
    }

    // Real data: the same seeded changes over a Space Marines roster.
    void equalsTheFullPassOnRealData() {
        const QString source = sharedDataDir() + QStringLiteral("/wh40k-10e");
        if (sharedDataDir().isEmpty() || !QDir(source).exists())
            QSKIP("The real game data is not available");
        TempDataDir data;
        QVERIFY(data.linkGameSystem(source, kSystemId));
        RecordingConsole quiet;
        CatalogueService service;
        const Shared<GameSystem> gameSystem = awaitTask(service.loadGameSystem(kSystemId));
        const Shared<Catalogue> catalogue = awaitTask(service.loadCatalogue(kSystemId, kSpaceMarines));
        const std::optional<SharedList<Catalogue>> libraries = service.libraries();

        // 25 units with the data's defaults, after a detachment.
        RulesContext context;
        RulesEngine engine(context);
        context.currentGameSystem = gameSystem;
        context.currentCatalogue = catalogue;
        context.libraryCatalogues = libraries;
        engine.populateSharedSelectionEntries();
        auto roster = std::make_shared<ArmyList>(QStringLiteral("r-real"), QStringLiteral("Real"), kSystemId);
        auto force = std::make_shared<Force>(QStringLiteral("fe"), QStringLiteral("Army Roster"),
                                             catalogue->id, kSpaceMarines, QString());
        RosterForceAccess::appendForce(*roster, force);
        context.setCurrentArmyList(roster);
        int units = 0;
        for (const auto& entry : context.index.selectionEntriesFromLinks) {
            if (units >= 25)
                break;
            if (entry->type != QLatin1String("unit") || engine.isEntryHidden(*entry))
                continue;
            const Shared<SelectionEntry> resolved = engine.resolveProfiles(entry);
            std::unique_ptr<Selection> unit = engine.newUnitFromEntry(*resolved);
            context.setSelectedSelection(unit.get());
            engine.addUnitDefaultChildren(*unit, *resolved);
            RulesEngine::reduceDuplicateCosts(*unit);
            int next = 0;
            renumber(*unit, QStringLiteral("u%1").arg(units++), next);
            force->appendSelection(std::move(unit));
        }
        context.setSelectedSelection(nullptr);
        QCOMPARE(units, 25);

        Comparison comparison(gameSystem, catalogue, libraries, ArmyListParser::generateXml(*roster));
        QVERIFY2(comparison.run(60, 2024u), qPrintable(comparison.difference()));
        const auto& statistics = comparison.tracker().statistics();
        QVERIFY(statistics.rulesSkipped > statistics.rulesRun);
    }
};

QTEST_GUILESS_MAIN(TestIncrementalRecalculation)
#include "tst_incremental_recalculation.moc"
