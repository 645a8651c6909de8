#pragma once

#include "models/reference_models.h"
#include "models/unit_details.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What the unit detail screen shows, without widgets: the screen's own text
// cleaners, characteristic look-up, description look-ups and the content of
// every section, built from the unit-details map, the shown `Unit` and the
// army rules of its faction. The screen only draws a `Page`.
namespace UnitDetailView {

// The six characteristics of a stat line: movement, toughness, save, wounds,
// leadership, objective control ("-" when not found).
struct Stats {
    QString movement;
    QString toughness;
    QString save;
    QString wounds;
    QString leadership;
    QString objectiveControl;
    QStringList values() const {
        return {movement, toughness, save, wounds, leadership, objectiveControl};
    }
};

// Every tag from "<" to the next ">" removed, trimmed; none gives "".
QString cleanText(const std::optional<QString>& text);
// Escaped line breaks made real, a leading "change to:" removed, runs of
// three or more line breaks made two, then cleanText.
QString cleanAbilityDescription(const std::optional<QString>& text);
// The first candidate key present in the row (not empty, not "null"); then
// the row's own keys in order, ignoring case; else "-". Shown unchanged.
QString getStatValue(const OrderedJson& row, const QStringList& candidates);
// The six characteristics of a row by their candidate keys.
Stats getStats(const OrderedJson& row);
// True when at least one characteristic was found.
bool hasStats(const Stats& stats);
// Whole points: none 0; a number its whole part toward zero (saturating at
// the 64-bit range, 0 when not finite); a text its whole-number value, else 0.
std::int64_t parsePoints(const OrderedJson* value);

// The weapon profile tests (range and type cleaned, compared ignoring case).
bool isMeleeProfile(const ProfileEntry& profile);
bool isRangedProfile(const ProfileEntry& profile);
// An ability name without a trailing " D<n>", " <n>+" or " <n>" ("Rapid
// Fire 2" gives "Rapid Fire").
QString abilityBaseName(const QString& name);

// The description look-ups over the rule containers and their components of
// one unit-details map. Built once per load: container ids to components,
// cleaned lower-case titles and names to containers, component texts
// cleaned once. Each look-up gives the first match a walk over both tables
// in table order would give.
class DescriptionLookup {
public:
    // A look-up without a map: every answer is none.
    DescriptionLookup() = default;
    explicit DescriptionLookup(const UnitDetails& details);

    // A weapon or wargear ability's description: the components of the first
    // container of its id (components by container id, then by component id,
    // in table order); else the first container titled or named like its base
    // name ("Anti" for "anti-…") or its whole name, components sorted by
    // "displayOrder". None when nothing has text.
    std::optional<QString> weaponAbilityDescription(const QString& name, const std::optional<QString>& id) const;
    // A core ability's description: the first container whose cleaned name
    // equals the ability's name ignoring case, or contains it or is contained
    // in it with at most four characters of difference; its components by
    // container id in table order. None when nothing has text.
    std::optional<QString> ruleContainerDescription(const QString& abilityName) const;

private:
    struct Container {
        std::optional<QString> id;
        QString lowerName; // cleaned, lower case ("" when absent)
    };
    struct Component {
        QString text; // textContent cleaned, else text cleaned
        double displayOrder = 0;
    };
    QString joined(const QList<int>& components) const;
    QList<int> componentsOf(const std::optional<QString>& containerId, bool alsoByComponentId) const;

    bool m_present = false;
    QList<Container> m_containers;
    QList<Component> m_components;
    QHash<QString, QList<int>> m_byContainerId;
    QHash<QString, QList<int>> m_byComponentId;
    QHash<QString, int> m_firstByWargearAbility;
    // Cleaned lower-case title or name to the containers carrying it, ascending.
    QHash<QString, QList<int>> m_byTitleOrName;
};

// A chip with its tooltip text (no tooltip when the description is empty).
struct Chip {
    QString name;
    QString description; // marked-up
    bool operator==(const Chip&) const = default;
};

// A row of characteristics, labelled with its model's name when shown.
struct StatsLine {
    QString label;
    QStringList values; // M, T, SV, W, LD, OC
    bool operator==(const StatsLine&) const = default;
};

// The invulnerable save: a collapsible card with the rule text when the row
// has one, else a plain card.
struct InvulnerableSave {
    QString value;
    std::optional<QString> rules; // cleaned
    QString title() const;
};

// One profile of a weapon in a weapon section.
struct WeaponLine {
    QString title;      // the weapon's name, with " — " and the profile's name
    QStringList values; // Range, A, WS or BS, S, AP, D
    QList<Chip> abilities;
};

// A name in a bold label with a text under it (empty: no text).
struct NamedText {
    QString name;
    QString text;
    bool operator==(const NamedText&) const = default;
};

struct AbilitiesSection {
    QList<NamedText> datasheetAbilities; // own texts
    QList<Chip> chips;                   // faction abilities, then core abilities
    QList<NamedText> subAbilities;       // ungrouped; plain descriptions
};

struct AbilityGroup {
    QString parentId;
    QString title;
    QList<NamedText> entries;
};

struct WargearOption {
    QString mainText;       // marked-up
    QStringList subOptions; // marked-up, indented
    bool operator==(const WargearOption&) const = default;
};

struct CompositionLine {
    QString text; // marked-up, trimmed
    bool indented = false;
    bool gapBefore = false;
    bool operator==(const CompositionLine&) const = default;
};

struct CompositionRow {
    QString names;  // one per line
    QString counts; // one per line
    QString points;
    bool operator==(const CompositionRow&) const = default;
};

struct CompositionSection {
    QList<CompositionLine> lines;
    QList<CompositionRow> table; // sorted by points
    QStringList baseSizes;       // "Base Size: …"
    bool gapBeforeTable = false;
    bool gapBeforeBaseSizes = false;
};

struct LeaderChip {
    QString name;
    std::optional<QString> id; // none: greyed, does nothing
    bool operator==(const LeaderChip&) const = default;
};

struct LeadersSection {
    QString title; // "Leader" or "Led By"
    QList<LeaderChip> chips;
};

struct AttachedUnit {
    QString title;
    QString rule;
};

// Everything the screen shows below its app bar, section by section in the
// screen's order; a section that is none (or a group list that is empty)
// has no card.
struct Page {
    std::optional<QList<StatsLine>> characteristics;
    std::optional<InvulnerableSave> invulnerableSave;
    std::optional<QList<WeaponLine>> rangedWeapons;
    std::optional<QList<WeaponLine>> meleeWeapons;
    std::optional<AbilitiesSection> abilities;
    std::optional<QStringList> transport;
    QList<AbilityGroup> abilityGroups;
    std::optional<QList<NamedText>> wargearAbilities;
    std::optional<QList<WargearOption>> wargearOptions;
    std::optional<CompositionSection> composition;
    std::optional<LeadersSection> leaders;
    std::optional<AttachedUnit> attachedUnit;
    std::optional<QStringList> keywords;

    // The keys of the sections present, in order ("characteristics",
    // "invulnerableSave", "rangedWeapons", "meleeWeapons", "abilities",
    // "transport", "abilityGroup:<parent id>"…, "wargearAbilities",
    // "wargearOptions", "unitComposition", "leaders", "attachedUnit",
    // "keywords").
    QStringList sectionKeys() const;
};

// The stat lines of the map (miniatures with stats, else the datasheet),
// labelled when two or more; none when there is no source.
std::optional<QList<StatsLine>> characteristics(const UnitDetails& details, const QString& unitName);
std::optional<InvulnerableSave> invulnerableSave(const UnitDetails& details);
std::optional<QList<WeaponLine>> weaponSection(const UnitDetails& details, bool melee,
                                               const DescriptionLookup& lookup);
// The description of a faction ability: its army rule by id, else by name
// ignoring case; "" when none.
QString factionAbilityDescription(const OrderedJson& ability, const QList<ArmyRule>& armyRules);
// An ability's own text: the first non-empty of description, rule, rules.
QString ownText(const OrderedJson& ability);
std::optional<AbilitiesSection> abilities(const UnitDetails& details, const QList<ArmyRule>& armyRules,
                                          const DescriptionLookup& lookup);
QList<AbilityGroup> abilityGroups(const UnitDetails& details);
std::optional<QList<NamedText>> wargearAbilities(const UnitDetails& details, const DescriptionLookup& lookup);
// One wargear option text split into its main text and sub-options.
WargearOption wargearOption(const QString& text);
std::optional<CompositionSection> composition(const UnitDetails& details, const Unit& unit);
std::optional<LeadersSection> leaders(const UnitDetails& details);

// The whole page; empty (no sections) for an empty map.
Page buildPage(const UnitDetails& details, const Unit& unit, const QList<ArmyRule>& armyRules,
               const DescriptionLookup& lookup);

} // namespace UnitDetailView
