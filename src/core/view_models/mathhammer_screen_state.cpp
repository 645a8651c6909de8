/*
 * Implements the calculator state's shared helpers: warnings logged once each, expected values of
 * dice texts, characteristic look-up with user edits taking precedence, and the splitting of
 * weapon names into base and mode. Profiles whose names carry the mode marker are grouped by base
 * name into weapons with modes. `regroupProfiles` filters weapons by the chosen type and removed
 * keys, then fills `_groupedProfiles` and `_ungroupedProfiles`, which `chosenModeIndex` reads by
 * position.
 */
#include "view_models/mathhammer_screen_state.h"

#include "models/profile_grouping.h"
#include "services/logging_service.h"
#include "utils/dice_expression.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// Flags a profile as one mode of a weapon with several modes; `isMarkedProfile` looks for it at
// the start after trimming, while `strippedName` removes its first occurrence anywhere.
const QChar kModeMarker(0x27A4); // ➤

} // namespace

// The generator is seeded once from system randomness; `seedScenarioGenerator` can reseed it for
// repeatable runs.
MathHammerScreenState::MathHammerScreenState()
    : _availableKeywords{QStringLiteral("Vehicle"),   QStringLiteral("Monster"), QStringLiteral("Character"),
                         QStringLiteral("Infantry"),  QStringLiteral("Epic Hero"), QStringLiteral("Mounted"),
                         QStringLiteral("Beast"),     QStringLiteral("Swarm"),   QStringLiteral("Walker"),
                         QStringLiteral("Chaos"),     QStringLiteral("Imperium"), QStringLiteral("Xenos")},
      m_generator(QRandomGenerator::system()->generate64()) {}

// --- Warnings -----------------------------------------------------------------

void MathHammerScreenState::warnInvalid(const Profile* profile, const QString& characteristic, const QString& text,
                                        const QString& message) const {
    const QString weapon = profile ? profile->name : QString();
    // Weapon, characteristic and text are joined with the unit separator 0x1f, so each triple is
    // logged at most once for the object's life; a warning without a profile uses an empty weapon
    // name.
    const QString key = weapon + QChar(0x1f) + characteristic + QChar(0x1f) + text;
    if (m_warned.contains(key))
        return;
    m_warned.insert(key);
    LoggingService::warning(QStringLiteral("MathHammer: Invalid %1 \"%2\" of weapon \"%3\": %4")
                                .arg(characteristic, text, weapon, message));
}

// Shares the warned-key set with `warnInvalid`, so any key logs at most once.
void MathHammerScreenState::warnRecord(const QString& key, const QString& message) const {
    if (m_warned.contains(key))
        return;
    m_warned.insert(key);
    LoggingService::warning(message);
}

double MathHammerScreenState::diceValue(const QString& text, const Profile* profile,
                                        const QString& characteristic) const {
    const DiceExpression e = DiceExpression::parse(text);
    switch (e.kind()) {
    case DiceExpression::Kind::Number:
        return e.number();
    case DiceExpression::Kind::Dice: {
        const double n = e.count();
        const double s = e.sides();
        // Without re-roll this is the plain average, e.g. 2D6+1 gives 2 × 3.5 + 1 = 8.
        if (!_attackReroll)
            return n * (s + 1) / 2 + e.bonus();
        // A die showing k or less (k the whole part of its average) is rolled again once.
        const double k = std::floor((s + 1) / 2);
        const double kept = 1 - k / s;
        const double g = kept > 0 ? (k + 1 + s) / 2 : 0;
        return n * ((k / s) * (s + 1) / 2 + kept * g) + e.bonus();
    }
    case DiceExpression::Kind::Invalid:
        warnInvalid(profile, characteristic, text, e.error());
        // An invalid text warns and counts as 1, while a text with no number falls through to 1
        // silently.
        return 1;
    case DiceExpression::Kind::NoNumber:
        break;
    }
    return 1;
}

std::optional<int> MathHammerScreenState::wholeValue(const QString& text, const Profile* profile,
                                                     const QString& characteristic) const {
    const DiceExpression e = DiceExpression::parse(text);
    // Only a whole number yields a value; dice or fractions warn "not a whole number", and a text
    // with no number gives nothing without a warning.
    if (e.isWholeNumber())
        return int(e.number());
    if (e.isInvalid())
        warnInvalid(profile, characteristic, text, e.error());
    else if (!e.isNoNumber())
        warnInvalid(profile, characteristic, text, QStringLiteral("not a whole number"));
    return std::nullopt;
}

// --- Look-up ------------------------------------------------------------------

QString MathHammerScreenState::_getProfileKey(const Profile& profile) { return profileKey(profile); }

QString MathHammerScreenState::_getCharacteristicValue(const Profile& profile, const QString& name) const {
    // An edit under "<profile key>::<name>" wins over the profile's own value, but an edit held as
    // a null text is ignored.
    if (!_editedValues.isEmpty()) {
        const auto it = _editedValues.constFind(_getProfileKey(profile) + QStringLiteral("::") + name);
        if (it != _editedValues.constEnd() && !it->isNull())
            return *it;
    }
    // The first non-null characteristic of that name wins; "-" is returned when there is none.
    for (const auto& c : profile.characteristics)
        if (c && c->name == name)
            return c->value;
    return QStringLiteral("-");
}

bool MathHammerScreenState::isRangedProfile(const Profile& profile) {
    // Only the first "Range" characteristic decides, so a profile without one counts as melee.
    for (const auto& c : profile.characteristics)
        if (c && c->name == QLatin1String("Range"))
            return c->value != QLatin1String("Melee");
    return false;
}

// --- Grouping -------------------------------------------------------------------

bool MathHammerScreenState::isMarkedProfile(const Profile& profile) {
    return profile.name.trimmed().startsWith(kModeMarker);
}

QString MathHammerScreenState::strippedName(const QString& name) {
    QString s = name;
    const qsizetype marker = s.indexOf(kModeMarker);
    if (marker >= 0)
        s.remove(marker, 1);
    return s.trimmed();
}

QString MathHammerScreenState::baseName(const QString& name) {
    const QString s = strippedName(name);
    // Base, mode and label all split at the last dash: "➤ Gun - a" gives base "Gun", mode "a" and
    // label "a". Without a dash the mode is empty and the label is the whole stripped name.
    const qsizetype dash = s.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? s : s.left(dash).trimmed();
}

QString MathHammerScreenState::modeName(const QString& name) {
    const QString s = strippedName(name);
    const qsizetype dash = s.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? QString() : s.mid(dash + 1).trimmed();
}

QString MathHammerScreenState::modeLabel(const QString& name) {
    const QString s = strippedName(name);
    const qsizetype dash = s.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? s : s.mid(dash + 1).trimmed();
}

// Each profile joins the first group of its base name that has no member with the same mode name;
// otherwise it opens "<base>::<n>", with n counting across all bases. Two "Gun - a" profiles
// therefore land in "Gun::1" and "Gun::2".
OrderedMap<ProfileList> MathHammerScreenState::_groupProfilesByBaseName(const ProfileList& profiles) {
    OrderedMap<ProfileList> groups;
    int n = 0;
    for (const auto& profile : profiles) {
        if (!profile)
            continue;
        const QString base = baseName(profile->name);
        const QString mode = modeName(profile->name);
        const QString prefix = base + QStringLiteral("::");
        QString chosen;
        for (const auto& [key, members] : groups.entries()) {
            if (!key.startsWith(prefix))
                continue;
            const bool taken = std::any_of(members.begin(), members.end(),
                                           [&](const auto& p) { return modeName(p->name) == mode; });
            if (!taken) {
                chosen = key;
                break;
            }
        }
        if (chosen.isNull()) {
            chosen = prefix + QString::number(++n);
            groups.insert(chosen, {});
        }
        // The members are copied out, appended to, and written back under the same key.
        ProfileList members = groups.value(chosen).value_or(ProfileList());
        members.append(profile);
        groups.insert(chosen, members);
    }
    return groups;
}

int MathHammerScreenState::profileCount(const Profile& profile) const {
    return profileCounts.value(_getProfileKey(profile), 1);
}

QString MathHammerScreenState::_getProfileDisplayName(const Profile& profile, bool showBaseOnly) const {
    QString name = showBaseOnly ? baseName(profile.name) : profile.name;
    const int count = profileCount(profile);
    // " (xN)" is added only for counts of 2 or more; an absent count is 1.
    if (count >= 2)
        name += QStringLiteral(" (x") + QString::number(count) + QLatin1Char(')');
    return name;
}

bool MathHammerScreenState::regroupProfiles() {
    ProfileList ofType;
    for (const auto& p : weaponProfiles)
        if (p && isWeaponOfType(*p, _isRanged))
            ofType.append(p);
    // Returns false and keeps the previous lists when the type has no weapons. If every weapon is
    // removed, it still returns true with both lists empty.
    if (ofType.isEmpty())
        return false;
    ProfileList marked;
    ProfileList unmarked;
    for (const auto& p : ofType) {
        if (_removedProfileKeys.contains(_getProfileKey(*p)))
            continue;
        (isMarkedProfile(*p) ? marked : unmarked).append(p);
    }
    QList<ProfileList> grouped;
    ProfileList ungrouped;
    const OrderedMap<ProfileList> groups = _groupProfilesByBaseName(marked);
    for (const auto& [key, members] : groups.entries()) {
        // Only groups of two or more marked profiles become weapons with modes. A lone marked
        // profile goes to the ungrouped list, ahead of the unmarked ones.
        if (members.size() >= 2)
            grouped.append(members);
        else
            ungrouped.append(members);
    }
    ungrouped.append(unmarked);
    _groupedProfiles = grouped;
    _ungroupedProfiles = ungrouped;
    return true;
}

int MathHammerScreenState::chosenModeIndex(int position) const {
    // A position outside the groups, or a stored index outside its group's size, gives 0.
    const int index = _selectedModeIndices.value(position, 0);
    if (position < 0 || position >= _groupedProfiles.size())
        return 0;
    return index >= 0 && index < _groupedProfiles[position].size() ? index : 0;
}
