/*
 * Supplies the calculator's built-in defending targets. A helper fills a TargetProfile from plain
 * arguments, and builtIns returns the fixed list in display order.
 */
#include "models/target_profile.h"

namespace {

TargetProfile builtIn(const char* name, int number, int toughness, int wounds, int save, int invul,
                      QStringList keywords) {
    TargetProfile t;
    t.name = QString::fromUtf8(name);
    t.number = number;
    t.toughness = toughness;
    t.wounds = wounds;
    t.save = save;
    t.invul = invul;
    // Feel No Pain and the damage modifier are set to 0 explicitly. The optional modifiers stay
    // empty, so the OrDefault readers give their defaults.
    t.feelNoPain = 0;
    t.damageModifier = 0;
    t.keywords = std::move(keywords);
    return t;
}

} // namespace

// A new list is built on each call, so callers may change their copy. For example, Heavy Infantry
// is 5 models of toughness 5 with 3 wounds each, a 2+ save and a 4+ invulnerable save.
QList<TargetProfile> TargetProfile::builtIns() {
    const QString infantry = QStringLiteral("Infantry");
    const QString vehicle = QStringLiteral("Vehicle");
    return {
        builtIn("Light Infantry", 20, 3, 1, 5, 0, {infantry}),
        builtIn("Elite Infantry", 10, 4, 2, 3, 0, {infantry}),
        builtIn("Heavy Infantry", 5, 5, 3, 2, 4, {infantry}),
        builtIn("Light Vehicle", 1, 9, 11, 3, 0, {vehicle}),
        builtIn("Heavy Vehicle", 1, 12, 18, 2, 0, {vehicle}),
        builtIn("Titanic Vehicle", 1, 11, 28, 3, 5,
                {vehicle, QStringLiteral("Character"), QStringLiteral("Titanic")}),
    };
}
