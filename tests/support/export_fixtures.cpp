/*
 * Builds rosters in memory for the export tests. Anonymous helpers make categories, selections
 * with an optional primary category and points, rules, and profiles parsed from "name=value"
 * strings. pdfRoster and generatedRoster each assemble these into one Force wrapped in an
 * ArmyList. pdfRoster fixes a set of edge cases in roster order: duplicate weapon names, a
 * nameless selection, an empty rule name, a long wargear name and a profile without
 * characteristics. generatedRoster grows with its two arguments.
 */
#include "export_fixtures.h"

namespace ExportFixtures {

namespace {

// Ids derive from the name, so "Battleline" always gives entry id "cat-Battleline" and id
// "link-Battleline".
Category category(const QString& name, bool primary) {
    Category made;
    made.primary = primary;
    made.entryId = QStringLiteral("cat-") + name;
    made.id = QStringLiteral("link-") + name;
    made.name = name;
    return made;
}

// Builds a selection with entry id "entry-<id>". A non-empty primaryCategory adds three
// categories: that one as primary, then Infantry and "Faction: Beta". Only points above zero add a
// single "pts" cost; zero or less leaves costs unset.
std::unique_ptr<Selection> selection(const QString& id, const QString& name, const QString& type, int64_t number,
                                     const QString& primaryCategory = QString(), int64_t points = 0) {
    auto made = std::make_unique<Selection>(id, name, QStringLiteral("entry-") + id, number);
    made->type = type;
    if (!primaryCategory.isEmpty()) {
        made->categories = QList<Category>{category(primaryCategory, true), category(QStringLiteral("Infantry"), false),
                                           category(QStringLiteral("Faction: Beta"), false)};
    }
    if (points > 0)
        made->costs = SharedList<Cost>{
            std::make_shared<const Cost>(Cost{QStringLiteral("pts"), QStringLiteral("pts-type"), QString::number(points)})};
    return made;
}

void add(Selection& holder, std::shared_ptr<Profile> profile) {
    // profiles is optional and is created on first use, so selections given no profile leave it
    // unset.
    if (!holder.profiles)
        holder.profiles.emplace();
    holder.profiles->append(std::move(profile));
}

// Both keywords sit in one characteristic value, separated by '■'.
std::shared_ptr<Profile> boltRifle() {
    return profile(QStringLiteral("bolt-rifle"), QStringLiteral("Bolt rifle"), QStringLiteral("Ranged Weapons"),
                   {"Range=24\"", "A=2", "BS=3+", "S=4", "AP=-1", "D=1", "Keywords=Assault■Heavy"});
}

std::shared_ptr<Rule> rule(const QString& name) {
    auto made = std::make_shared<Rule>();
    made->id = QStringLiteral("rule-") + name;
    made->name = name;
    return made;
}

} // namespace

std::shared_ptr<Profile> profile(const QString& id, const QString& name, const QString& typeName,
                                 const QStringList& characteristics) {
    auto made = std::make_shared<Profile>();
    made->id = id;
    made->name = name;
    made->typeName = typeName;
    for (const QString& pair : characteristics) {
        // The pair is split at the first '='. For example, "Range=24\"" gives name Range, type
        // "type-Range" and value 24\". Without an '=' the index is -1, so left() returns the whole
        // string as the name and mid(0) returns it as the value too.
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        made->characteristics.append(std::make_shared<Characteristic>(
            Characteristic{pair.left(equals), QStringLiteral("type-") + pair.left(equals), pair.mid(equals + 1), false}));
    }
    return made;
}

std::shared_ptr<ArmyList> pdfRoster(bool crusade) {
    // Only the force's type name depends on `crusade`; every selection below is built the same way
    // either way.
    auto force = std::make_shared<Force>(QStringLiteral("force"), crusade ? QStringLiteral("Crusade Force")
                                                                          : QStringLiteral("Army Roster"),
                                         QStringLiteral("cat"), QStringLiteral("Alpha - Beta"), QStringLiteral("1"));

    auto squad = selection(QStringLiteral("squad"), QStringLiteral("Intercessor Squad"), QStringLiteral("unit"), 1,
                           QStringLiteral("Battleline"), 90);
    // Only the squad and the Captain are marked deployed; the other selections keep their default.
    squad->deployed = true;
    add(*squad, profile(QStringLiteral("intercessor"), QStringLiteral("Intercessor"), QStringLiteral("Unit"),
                        {"M=6\"", "T=4", "SV=3+", "W=2", "LD=6+", "OC=2", "Keywords=Infantry■Imperium"}));
    // The description mixes ** and ^^ markers with a '■' break inside one value.
    add(*squad, profile(QStringLiteral("oath"), QStringLiteral("Oath of Moment"), QStringLiteral("Abilities"),
                        {"Description=**Re-roll** hits■Lethal ^^Hits^^ too"}));
    // Two invulnerable-save abilities follow: one carries its value in the profile name, the other
    // ends in '*'.
    add(*squad, profile(QStringLiteral("inv"), QStringLiteral("Invulnerable Save 4+"), QStringLiteral("Abilities"),
                        {"Description=Plain 4+ save"}));
    add(*squad, profile(QStringLiteral("inv-star"), QStringLiteral("Invulnerable Save*"), QStringLiteral("Abilities"),
                        {"Description=Only against shooting"}));
    // The middle rule has an empty name and sits between two named ones.
    squad->rules = SharedList<Rule>{rule(QStringLiteral("Oath of Moment")), rule(QString()), rule(QStringLiteral("Deep Strike"))};
    Selection* sergeant = squad->appendSelection(
        selection(QStringLiteral("sgt"), QStringLiteral("Intercessor Sergeant"), QStringLiteral("model"), 1));
    Selection* sergeantRifle = sergeant->appendSelection(
        selection(QStringLiteral("sgt-rifle"), QStringLiteral("Bolt rifle"), QStringLiteral("upgrade"), 1));
    add(*sergeantRifle, boltRifle());
    // The sergeant holds one rifle selection of count 1; the troopers (count 9) hold one rifle
    // selection of count 9.
    Selection* troopers = squad->appendSelection(
        selection(QStringLiteral("troopers"), QStringLiteral("Intercessors"), QStringLiteral("model"), 9));
    Selection* rifles = troopers->appendSelection(
        selection(QStringLiteral("rifles"), QStringLiteral("Bolt rifle"), QStringLiteral("upgrade"), 9));
    add(*rifles, boltRifle());
    // Same name and range, other values: shown once (the first).
    add(*rifles, profile(QStringLiteral("bolt-rifle-2"), QStringLiteral("Bolt rifle"), QStringLiteral("Ranged Weapons"),
                         {"Range=24\"", "A=3", "BS=2+", "S=5", "AP=-2", "D=2"}));
    // Same name, other range: a row of its own; no AP, an extra column.
    add(*rifles, profile(QStringLiteral("bolt-rifle-long"), QStringLiteral("Bolt rifle"),
                         QStringLiteral("Ranged Weapons"), {"Range=30\"", "A=1", "BS=3+", "S=4", "D=1", "Extra=9", "Keywords=-"}));
    // An upgrade with a null name holds a named child, so a nameless level sits between the squad
    // and "Hidden Thing".
    squad->appendSelection(selection(QStringLiteral("nameless"), QString(), QStringLiteral("upgrade"), 1))
        ->appendSelection(selection(QStringLiteral("under-nameless"), QStringLiteral("Hidden Thing"),
                                    QStringLiteral("upgrade"), 1));
    force->appendSelection(std::move(squad));

    // The detachment's primary category is Configuration and it has no points. "Spear Host" is its
    // only child.
    auto detachment = selection(QStringLiteral("det"), QStringLiteral("Detachment"), QStringLiteral("upgrade"), 1,
                                QStringLiteral("Configuration"));
    detachment->appendSelection(selection(QStringLiteral("spear"), QStringLiteral("Spear Host"), QStringLiteral("upgrade"), 1));
    force->appendSelection(std::move(detachment));

    // An empty primary category with 40 points leaves categories unset but adds a cost.
    auto stray = selection(QStringLiteral("stray"), QStringLiteral("Stray Unit"), QStringLiteral("unit"), 1, QString(), 40);
    force->appendSelection(std::move(stray));

    // This is a second selection whose primary category is Configuration, with no points.
    force->appendSelection(selection(QStringLiteral("show-hide"), QStringLiteral("Show/Hide Options"),
                                     QStringLiteral("upgrade"), 1, QStringLiteral("Configuration")));

    auto captain = selection(QStringLiteral("captain"), QStringLiteral("Captain"), QStringLiteral("model"), 1,
                             QStringLiteral("Character"), 80);
    captain->deployed = true;
    add(*captain, profile(QStringLiteral("captain-unit"), QStringLiteral("Captain"), QStringLiteral("Unit"),
                          {"M=6\"", "T=4", "SV=3+", "W=5", "LD=6+", "OC=1"}));
    Selection* sword = captain->appendSelection(
        selection(QStringLiteral("sword"), QString(100, QLatin1Char('S')).replace(50, 1, QLatin1Char(' ')),
                  QStringLiteral("upgrade"), 1));
    add(*sword, profile(QStringLiteral("ccw"), QStringLiteral("Close combat weapon ➤ sweep"), QStringLiteral("Melee Weapons"),
                        {"Range=Melee", "A=5", "WS=2+", "S=4", "AP=0", "D=1"}));
    // An empty list leaves this profile without characteristics.
    add(*sword, profile(QStringLiteral("bare"), QStringLiteral("Bare Ability"), QStringLiteral("Abilities"), {}));
    // Bolt pistol has count 2 and carries no profile.
    captain->appendSelection(selection(QStringLiteral("pistols"), QStringLiteral("Bolt pistol"), QStringLiteral("upgrade"), 2));
    force->appendSelection(std::move(captain));

    auto list = std::make_shared<ArmyList>(QStringLiteral("pdf-roster"), QStringLiteral("PDF Test: Roster"),
                                           QStringLiteral("sys"), QList<std::shared_ptr<Force>>{force});
    list->catalogue = QStringLiteral("Alpha - Beta");
    return list;
}

std::shared_ptr<ArmyList> generatedRoster(int blocks, int profiles) {
    auto force = std::make_shared<Force>(QStringLiteral("force"), QStringLiteral("Army Roster"), QStringLiteral("cat"),
                                         QStringLiteral("Alpha - Beta"), QStringLiteral("1"));
    // Unit b takes categories[b % 5], so b = 6 gets Battleline and b = 7 gets Infantry.
    static const QStringList categories{"Character", "Battleline", "Infantry", "Vehicle", "Monster"};
    for (int b = 0; b < blocks; ++b) {
        const QString id = QStringLiteral("u%1").arg(b);
        // Names are padded with zeros to at least two digits while ids are not: b = 3 gives "Unit
        // 03", id "u3" and 53 points.
        auto unit = selection(id, QStringLiteral("Unit %1").arg(b, 2, 10, QLatin1Char('0')), QStringLiteral("unit"), 1,
                              categories[b % categories.size()], 50 + b);
        add(*unit, profile(id + QStringLiteral("-p"), QStringLiteral("Trooper %1").arg(b), QStringLiteral("Unit"),
                           {"M=6\"", "T=4", "SV=3+", "W=2", "LD=6+", "OC=2"}));
        Selection* models = unit->appendSelection(selection(id + QStringLiteral("-m"), QStringLiteral("Troopers"),
                                                            QStringLiteral("model"), 5));
        // The unit profile counts as the first, so p runs from 1 to profiles - 1. Multiples of 3
        // become abilities on the models selection; the rest become a gun selection with one
        // ranged profile. For example, profiles = 5 gives the unit profile, then Gun 1, Gun 2,
        // Ability 3 and Gun 4. A value of profiles at 1 or below leaves only the unit profile.
        for (int p = 1; p < profiles; ++p) {
            if (p % 3 == 0) {
                add(*models, profile(id + QStringLiteral("-a%1").arg(p), QStringLiteral("Ability %1").arg(p),
                                     QStringLiteral("Abilities"),
                                     {QStringLiteral("Description=Ability text number %1 with **bold** words■and a list").arg(p)}));
            } else {
                Selection* gun = models->appendSelection(selection(id + QStringLiteral("-g%1").arg(p),
                                                                   QStringLiteral("Gun %1").arg(p),
                                                                   QStringLiteral("upgrade"), 5));
                // The range grows with p as 6 × p, so Gun 4 has a range of 24\".
                add(*gun, profile(id + QStringLiteral("-w%1").arg(p), QStringLiteral("Gun %1").arg(p),
                                  QStringLiteral("Ranged Weapons"),
                                  {QStringLiteral("Range=%1\"").arg(6 * p), "A=2", "BS=3+", "S=4", "AP=-1", "D=1",
                                   "Keywords=Rapid Fire 1■Heavy"}));
            }
        }
        // Every generated unit gets the single rule "Deep Strike".
        unit->rules = SharedList<Rule>{rule(QStringLiteral("Deep Strike"))};
        force->appendSelection(std::move(unit));
    }
    auto list = std::make_shared<ArmyList>(QStringLiteral("generated"), QStringLiteral("Generated Roster"),
                                           QStringLiteral("sys"), QList<std::shared_ptr<Force>>{force});
    list->catalogue = QStringLiteral("Alpha - Beta");
    return list;
}

} // namespace ExportFixtures
