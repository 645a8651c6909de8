// The read-only sections of the selection editor as plain rows: the profile
// pipeline (hidden filter, own modifiers, repeated ids, rank order with the
// type-name rule, followers, the entry-named profile first, the lines of each
// profile), the rules as blocks or chips, and the keywords.

#include "models/profile_grouping.h"
#include "rules/rules_engine.h"
#include "view_models/selection_sections.h"

#include "rules_fixtures.h"
#include "test_support.h"

#include <QtTest>

namespace {

// One profile as one line: heading (or "-"), first line, second line,
// descriptions, and "only" for a profile of descriptions only.
QString describe(const DisplayProfile& profile) {
    auto line = [](const QList<DisplayCharacteristic>& characteristics) {
        QStringList parts;
        for (const auto& characteristic : characteristics)
            parts << characteristic.name + QStringLiteral(": ") + characteristic.value;
        return parts.join(QStringLiteral(", "));
    };
    return QStringLiteral("%1 | %2 | %3 | %4%5")
        .arg(profile.heading.value_or(QStringLiteral("-")), line(profile.firstLine), line(profile.secondLine),
             profile.descriptions.join(QStringLiteral(" / ")),
             profile.descriptionsOnly ? QStringLiteral(" | only") : QString());
}

QStringList describe(const QList<DisplayProfile>& profiles) {
    QStringList lines;
    for (const auto& profile : profiles)
        lines << describe(profile);
    return lines;
}

} // namespace

class TestSelectionSections : public QObject {
    Q_OBJECT

    std::unique_ptr<RulesContext> m_context;
    Selection* m_unit = nullptr;

    RulesEngine engine() const { return RulesEngine(*m_context); }
    Shared<SelectionEntry> entry(const QString& id) const {
        Shared<SelectionEntry> found = m_context->index.findSelectionEntry(id);
        if (!found)
            throw AppException(QStringLiteral("no entry ") + id);
        return found;
    }
    // The entry as the catalogue holds it (the index corrects some profiles).
    Shared<SelectionEntry> raw(const QString& id) const {
        Shared<SelectionEntry> found = findSharedEntry(*m_context->currentCatalogue, id);
        if (!found)
            throw AppException(QStringLiteral("no entry ") + id);
        return found;
    }
    void givePistol() {
        auto pistol = std::make_unique<Selection>(QStringLiteral("p1"), QStringLiteral("Bolt Pistol"),
                                                  QStringLiteral("U::pistol"), 1);
        m_unit->appendSelection(std::move(pistol));
    }

private slots:
    void init() {
        m_context = std::make_unique<RulesContext>();
        m_unit = setUpUnitRoster(*m_context, QStringLiteral("option_tree.cat"));
        m_context->setSelectedSelection(m_unit);
    }

    void ranks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rank");
        QTest::newRow("invulnerable") << "Invulnerable Save (4+)" << 1;
        QTest::newRow("leader") << "Leader" << 3;
        QTest::newRow("damaged") << "Damaged: 1-4 Wounds" << 4;
        QTest::newRow("weapon") << "Bolt Rifle" << 2;
        QTest::newRow("not at the start") << "The Leader" << 2;
    }
    void ranks() {
        QFETCH(QString, name);
        QFETCH(int, rank);
        QCOMPARE(profileRank(name), rank);
    }

    // The whole pipeline over one entry: the entry-named profile first and
    // without heading; "Invulnerable Save" (rank 1, an ability: no arrow);
    // "Ranged Weapons" (a type name) leads its rank with its follower; then
    // by name; "Leader" and "Damaged" last; the repeated id dropped; a
    // weapon's Range and Keywords first, the holding "set" shown (S 5), the
    // failing one not (A stays 2); Keywords "-" left out; a description equal
    // to the name left out; markup kept as text for the label to escape.
    // With a pistol in the unit the "Secret" profile is hidden; under another
    // entry name every profile has its heading and "Captain" sorts by name.
    void profilePipeline_data() {
        QTest::addColumn<bool>("withPistol");
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<QStringList>("expected");
        const QString inv =
            QStringLiteral("Invulnerable Save |  |  | 4+ | only");
        const QString rw = QStringLiteral("➤ Ranged Weapons |  |  |  | only");
        const QString rifle = QStringLiteral("➤ Bolt Rifle | Range: 24\", Keywords: Assault, Heavy | A: 2, S: 5 | ");
        const QString empty = QStringLiteral("Empty |  |  |  | only");
        const QString fist = QStringLiteral("➤ Power Fist | Range: Melee | A: 5 | ");
        const QString secret = QStringLiteral("Secret |  |  | Hidden while the unit holds a pistol. | only");
        const QString leader =
            QStringLiteral("Leader |  |  | This model can lead a squad. <img src=x> <a href=\"http://x\">link</a> | only");
        const QString damaged = QStringLiteral("Damaged: 1-4 Wounds |  |  | Subtract 1 from hits. | only");
        const QString captainBody = QStringLiteral(" |  | M: 6\", T: 4, SV: 3+ | ");
        QTest::newRow("named like the entry")
            << false << "Captain"
            << QStringList{QStringLiteral("-") + captainBody, inv, rw, rifle, empty, fist, secret, leader, damaged};
        QTest::newRow("hidden for the edited unit")
            << true << "Captain"
            << QStringList{QStringLiteral("-") + captainBody, inv, rw, rifle, empty, fist, leader, damaged};
        QTest::newRow("no profile named like the entry")
            << false << "Someone"
            << QStringList{inv, rw, rifle, QStringLiteral("➤ Captain") + captainBody, empty, fist, secret, leader,
                           damaged};
    }
    void profilePipeline() {
        QFETCH(bool, withPistol);
        QFETCH(QString, entryName);
        QFETCH(QStringList, expected);
        if (withPistol)
            givePistol();
        Shared<SelectionEntry> captain = raw(QStringLiteral("captain"))->copyWith({.name = entryName});
        const QList<DisplayProfile> shown =
            SelectionSections::displayProfiles(engine(), captain->profiles, *captain, m_unit);
        COMPARE_TREE(describe(shown), expected);
        // The game data is never changed by showing it.
        for (const auto& profile : captain->profiles) {
            for (const auto& characteristic : profile->characteristics)
                QVERIFY(characteristic->value != QLatin1String("5") || characteristic->name != QLatin1String("S"));
        }
    }

    // Followers: a profile whose type name is another's name comes right
    // after it, even when its own name sorts elsewhere.
    void followersArePulledUp() {
        Shared<SelectionEntry> captain = raw(QStringLiteral("captain"));
        SharedList<Profile> profiles;
        for (const auto& profile : captain->profiles) {
            if (profile->id == QLatin1String("p-rw"))
                profiles.append(profile->copyWith({.name = QStringLiteral("Zeta Guns")}));
            else if (profile->id == QLatin1String("p-fist"))
                profiles.append(profile);
        }
        auto follower = captain->profiles.first()->copyWith({.name = QStringLiteral("Alpha Gun")});
        auto typed = std::make_shared<Profile>(*follower);
        typed->typeName = QStringLiteral("Zeta Guns");
        profiles.append(typed);
        const QList<DisplayProfile> shown = SelectionSections::displayProfiles(engine(), profiles, *captain, m_unit);
        QStringList names;
        for (const auto& profile : shown)
            names << profile.name;
        QCOMPARE(names, (QStringList{"Zeta Guns", "Alpha Gun", "Power Fist"}));
    }

    // An entry whose only profile is hidden has no section.
    void noSectionWhenAllHidden() {
        Shared<SelectionEntry> lonely = entry(QStringLiteral("lonely"));
        QVERIFY(SelectionSections::displayProfiles(engine(), lonely->profiles, *lonely, m_unit).isEmpty());
        QVERIFY(SelectionSections::displayProfiles(engine(), {}, *lonely, m_unit).isEmpty());
    }

    // A detachment shows every rule as a block, hidden ones too; any other
    // entry shows chips of the rules that are not hidden; no rules, no section.
    void rules() {
        const auto detachment = entry(QStringLiteral("detachment"));
        const std::optional<DisplayRules> blocks =
            SelectionSections::displayRules(engine(), detachment->rules, m_unit, true);
        QVERIFY(blocks && blocks->blocks);
        QCOMPARE(blocks->rules, (QList<DisplayRule>{{"Combat Doctrines", "Pick a doctrine."},
                                                    {"Secret Doctrine", "Shown in full."}}));
        const auto squad = entry(QStringLiteral("squad"));
        const std::optional<DisplayRules> chips = SelectionSections::displayRules(engine(), squad->rules, m_unit, false);
        QVERIFY(chips && !chips->blocks);
        QCOMPARE(chips->rules, (QList<DisplayRule>{{"Oath of Moment", "Re-roll hits."}}));
        QVERIFY(!SelectionSections::displayRules(engine(), detachment->rules, m_unit, false)->rules.isEmpty());
        SharedList<Rule> onlyHidden{squad->rules.last()};
        QVERIFY(!SelectionSections::displayRules(engine(), onlyHidden, m_unit, false));
        QVERIFY(!SelectionSections::displayRules(engine(), {}, m_unit, true));
    }

    // One keyword per category link, the primary one included; none without links.
    void keywords() {
        QCOMPARE(SelectionSections::keywords(entry(QStringLiteral("squad"))->categoryLinks),
                 (QStringList{"Infantry", "Battleline"}));
        QVERIFY(SelectionSections::keywords(entry(QStringLiteral("lonely"))->categoryLinks).isEmpty());
        QVERIFY(SelectionSections::keywords(std::nullopt).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSelectionSections)
#include "tst_selection_sections.moc"
