#pragma once

// Weapon profiles and targets for the combat calculator's tests.

#include "models/common_models.h"
#include "models/target_profile.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>

// A weapon profile with the given characteristics, in order.
inline std::shared_ptr<Profile> weaponProfile(const QString& name,
                                              std::initializer_list<std::pair<const char*, QString>> values) {
    auto profile = std::make_shared<Profile>();
    profile->name = name;
    profile->typeName = QStringLiteral("Ranged Weapons");
    for (const auto& [key, value] : values) {
        auto c = std::make_shared<Characteristic>();
        c->name = QString::fromUtf8(key);
        c->value = value;
        profile->characteristics.append(c);
    }
    return profile;
}

// Range 24", A 2, BS 3+, S 4, AP -1, D 1, Keywords "Rapid Fire 1".
inline std::shared_ptr<Profile> boltRifle() {
    return weaponProfile(QStringLiteral("Bolt rifle"), {{"Range", QStringLiteral("24\"")},
                                                        {"A", QStringLiteral("2")},
                                                        {"BS", QStringLiteral("3+")},
                                                        {"S", QStringLiteral("4")},
                                                        {"AP", QStringLiteral("-1")},
                                                        {"D", QStringLiteral("1")},
                                                        {"Keywords", QStringLiteral("Rapid Fire 1")}});
}

// The built-in target of that name.
inline TargetProfile builtInTarget(const QString& name) {
    for (const TargetProfile& t : TargetProfile::builtIns())
        if (t.name == name)
            return t;
    return {};
}
