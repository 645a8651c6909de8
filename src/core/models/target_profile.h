#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One defending target of the combat calculator: a built-in target or one
// made from a user's custom target record. The modifier fields are optional
// so that "absent" stays apart from 0; readers take the defaults below.
struct TargetProfile {
    QString name;
    int number = 1;     // models in the unit
    int toughness = 1;  // toughness of each model
    int wounds = 1;     // wounds of each model
    int save = 6;       // armour save roll needed, 2 to 7
    int invul = 0;      // invulnerable save roll needed; 0 = none
    int feelNoPain = 0; // 0 = none
    int damageModifier = 0; // -2 = half damage; other values are added
    std::optional<int> hitModifier;
    std::optional<QString> hitModifierType;
    std::optional<int> woundModifier;
    std::optional<QString> woundModifierType;
    std::optional<QString> woundModifierCondition;
    std::optional<int> apModifier;
    std::optional<QString> apModifierType;
    QStringList keywords;
    bool isCustom = false;
    std::optional<int> customIndex; // position among all custom records

    int hitModifierOrDefault() const { return hitModifier.value_or(0); }
    QString hitModifierTypeOrDefault() const { return hitModifierType.value_or(QStringLiteral("all")); }
    int woundModifierOrDefault() const { return woundModifier.value_or(0); }
    QString woundModifierTypeOrDefault() const { return woundModifierType.value_or(QStringLiteral("all")); }
    QString woundModifierConditionOrDefault() const {
        return woundModifierCondition.value_or(QStringLiteral("always"));
    }
    int apModifierOrDefault() const { return apModifier.value_or(0); }
    QString apModifierTypeOrDefault() const { return apModifierType.value_or(QStringLiteral("all")); }
    // The model count as the calculations read it: a negative count is 0.
    int modelCount() const { return number < 0 ? 0 : number; }

    // The six built-in targets, in list order.
    static QList<TargetProfile> builtIns();

    bool operator==(const TargetProfile&) const = default;
};
