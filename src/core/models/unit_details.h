#pragma once

#include "models/reference_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The unit-details map of one datasheet (what the unit detail screen shows).
// Rows and the two whole rule tables are held: pointers into the shared
// document, which `document` keeps alive; everything else is built per call.
// Empty (no datasheet) when the datasheet is missing or anything failed.

// A unit named by a Leader rule: a datasheet id, or none when no datasheet
// carries the name.
struct UnitReference {
    std::optional<QString> id;
    QString name;
};

struct WeaponAbilityEntry {
    QString id;
    QString name;
    QString description;
};

struct ProfileEntry {
    QString name;
    QString type;
    QString range;
    QString attacks;
    QString ballisticSkill;
    QString weaponSkill;
    QString strength;
    QString armourPenetration;
    QString damage;
    QList<WeaponAbilityEntry> abilities;
};

struct WargearEntry {
    QString id;
    QString name;
    QList<ProfileEntry> profiles;
    // The item row's "ruleText" as stored (held), or null.
    const OrderedJson* ruleText = nullptr;
};

struct ModelEntry {
    QString name;
    QString count; // "5", or "4-9"
};

struct CompositionEntry {
    OrderedJson row; // a copy of the unit_composition row
    QList<ModelEntry> miniatures;
};

struct UnitDetails {
    RulesDocument document;
    const OrderedJson* datasheet = nullptr;
    QList<const OrderedJson*> miniatures;
    QList<const OrderedJson*> invulnerableSaves;
    const OrderedJson* ruleContainers = nullptr;
    const OrderedJson* ruleContainerComponents = nullptr;
    QList<const OrderedJson*> subAbilities;
    QStringList keywords;
    QList<CompositionEntry> unitComposition;
    QList<WargearEntry> weapons;
    QList<WargearEntry> otherWargear;
    QStringList wargearRules;
    QList<const OrderedJson*> factionAbilities;
    QList<const OrderedJson*> datasheetAbilities;
    std::optional<QString> factionName;
    QList<UnitReference> unitsCanLead;       // absent when empty
    QList<UnitReference> leadersCanLeadThis; // absent when empty
    std::optional<QString> attachedUnitRule;
    std::optional<QString> attachedUnitRuleName;
    QList<OrderedJson> transportRules; // copies, "rules" cleaned

    bool isEmpty() const { return datasheet == nullptr; }
    // The keys the map holds, in the order of the map's description.
    QStringList keys() const;
};
