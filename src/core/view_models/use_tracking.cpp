/*
 * Implements the use rules and the stored use counts. The profile tests decide which weapons and
 * abilities can be counted, and useId builds the map key that the queries, increment and decrement
 * all look up. encode and decode turn a count map into the one string kept in the plain
 * preferences. UseTracking holds two maps in memory; every increment or decrement calls save,
 * which writes under a key built from kind, m_side and the tracked roster. restore, reset and
 * switchSide set the roster before the maps change, so later saves go to that roster; store errors
 * are caught and logged, never thrown on.
 */
#include "view_models/use_tracking.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"
#include "utils/list_utils.h"
#include "utils/number_utils.h"
#include "utils/storage_utils.h"

#include <exception>
#include <limits>

namespace {

// Skips null entries and compares names exactly, case included; only the first characteristic with
// the name is looked at, so a second "Keywords" or "Description" is never read.
const Characteristic* firstCharacteristic(const Profile& profile, QLatin1String name) {
    for (const auto& characteristic : profile.characteristics) {
        if (characteristic && characteristic->name == name)
            return characteristic.get();
    }
    return nullptr;
}

// Shared by the current and the legacy key; Weapons gives "used_weapons_", the other kind
// "used_abilities_".
QString kindPrefix(UseTracking::Kind kind) {
    return kind == UseTracking::Kind::Weapons ? QStringLiteral("used_weapons_") : QStringLiteral("used_abilities_");
}

QString kindWords(UseTracking::Kind kind) {
    return kind == UseTracking::Kind::Weapons ? QStringLiteral("used weapons") : QStringLiteral("used abilities");
}


// Logged by save, load and reset whenever no key can be built, so that roster's counts live only
// in memory.
void warnNotPlain(const QString& rosterId) {
    LoggingService::warning(QStringLiteral("Use counts of roster \"") + rosterId +
                            QStringLiteral("\" are kept in memory only: the id is not a plain id"));
}

} // namespace

namespace UseRules {

bool isWeaponType(const Profile& profile) {
    return profile.typeName.contains(QLatin1String("weapon"), Qt::CaseInsensitive);
}

bool isAbilityType(const Profile& profile) {
    // The exact "Abilities" test is needed because its lower-case form "abilities" does not
    // contain "ability"; "Unit Ability" matches through the second test.
    return profile.typeName == QLatin1String("Abilities") || profile.typeName.toLower().contains(QLatin1String("ability"));
}

bool hasOneShotKeyword(const Profile& profile) {
    const Characteristic* keywords = firstCharacteristic(profile, QLatin1String("Keywords"));
    if (!keywords || keywords->value.isEmpty() || keywords->value == QLatin1String("-"))
        return false;
    // Most keyword lists hold no "one shot" at all: look before splitting.
    if (!keywords->value.contains(QLatin1String("one shot"), Qt::CaseInsensitive))
        return false;
    // Parts are split only at ", ": "Assault, One Shot" gives the part "One Shot", which matches
    // after trimming and lower-casing.
    const QStringList parts = keywords->value.split(QStringLiteral(", "));
    for (const QString& part : parts) {
        // Whole parts are compared, so "One Shot Only" passes the cheap contains test above but is
        // no match here.
        if (part.trimmed().toLower() == QLatin1String("one shot"))
            return true;
    }
    return false;
}

bool hasOncePerBattleDescription(const Profile& profile) {
    const Characteristic* description = firstCharacteristic(profile, QLatin1String("Description"));
    if (!description || description->value.isEmpty() || description->value == QLatin1String("-"))
        return false;
    const QString text = description->value.toLower();
    // The round exclusion wins over any other mention: a text holding both "once per battle" and
    // "once per battle round" gives false.
    return text.contains(QLatin1String("once per battle")) && !text.contains(QLatin1String("once per battle round"));
}

bool isOneShotWeapon(const Profile& profile) { return isWeaponType(profile) && hasOneShotKeyword(profile); }

bool isOncePerBattleAbility(const Profile& profile) {
    return isAbilityType(profile) && hasOncePerBattleDescription(profile);
}

QString useId(const QString& topLevelId, const SelectionNodeView& holder, const Profile& profile) {
    // The entry id is preferred and the node id used only when it is empty; e.g. top-level "u1",
    // entry "e/w", profile "p" gives "u1::e/w::p".
    const QString& entry = holder.entryId().isEmpty() ? holder.id() : holder.entryId();
    return topLevelId + QStringLiteral("::") + entry + QStringLiteral("::") + profile.id;
}

std::optional<SelectionNodeView> findSelectionContainingProfile(const SelectionNodeView& root,
                                                                const Profile& profile) {
    // A profile matches by id, or by name together with type name when the ids differ; the node's
    // own profiles are checked before any child.
    if (const auto& profiles = root.profiles()) {
        for (const auto& own : *profiles) {
            if (own && (own->id == profile.id || (own->name == profile.name && own->typeName == profile.typeName)))
                return root;
        }
    }
    for (qsizetype i = 0; i < root.childCount(); ++i) {
        if (auto found = findSelectionContainingProfile(root.child(i), profile))
            return found;
    }
    return std::nullopt;
}

// For a one-shot weapon the maximum is the selection's number, e.g. number 3 allows three uses; a
// number of 0 or less still allows 1.
int64_t getMaxWeaponCountForSelection(const SelectionNodeView& selection) {
    if (const auto& profiles = selection.profiles()) {
        for (const auto& profile : *profiles) {
            if (profile && isOneShotWeapon(*profile))
                return std::max<int64_t>(selection.number(), 1);
        }
    }
    return 1;
}

// Looks only at the selection's own profiles, not its children, and any weapon-type profile with a
// count above 0 counts, one-shot or not.
bool hasUsedWeapons(const UseCountMap& weapons, const SelectionNodeView& selection, const QString& topLevelId) {
    if (weapons.isEmpty() || !selection.profiles())
        return false;
    for (const auto& profile : *selection.profiles()) {
        if (profile && isWeaponType(*profile) &&
            weapons.value(useId(topLevelId, selection, *profile)).value_or(0) > 0)
            return true;
    }
    return false;
}

// Unlike the weapon query this recurses, so a use on any descendant marks the selection; each node
// uses its own entry id with the same top-level id.
bool hasUsedAbilities(const UseCountMap& abilities, const SelectionNodeView& selection, const QString& topLevelId) {
    if (abilities.isEmpty())
        return false;
    if (const auto& profiles = selection.profiles()) {
        for (const auto& profile : *profiles) {
            if (profile && isAbilityType(*profile) &&
                abilities.value(useId(topLevelId, selection, *profile)).value_or(0) >= 1)
                return true;
        }
    }
    for (qsizetype i = 0; i < selection.childCount(); ++i) {
        if (hasUsedAbilities(abilities, selection.child(i), topLevelId))
            return true;
    }
    return false;
}

// Sums only one-shot weapon profiles of the selection itself; saturatingAdd stops the total at the
// int64 limit rather than wrapping.
int64_t getUsedWeaponCountForSelection(const UseCountMap& weapons, const SelectionNodeView& selection,
                                       const QString& topLevelId) {
    if (weapons.isEmpty() || !selection.profiles())
        return 0;
    int64_t total = 0;
    for (const auto& profile : *selection.profiles()) {
        if (profile && isOneShotWeapon(*profile))
            total = NumberUtils::saturatingAdd(total,
                                               weapons.value(useId(topLevelId, selection, *profile)).value_or(0));
    }
    return total;
}

// Parts follow the map's iteration order; a use id holding ":" still reads back because decode
// splits at the last ":".
QString encode(const UseCountMap& counts) {
    QStringList parts;
    parts.reserve(counts.size());
    for (const auto& [id, count] : counts)
        parts.append(id + QLatin1Char(':') + QString::number(count));
    return parts.join(QLatin1Char(','));
}

UseCountMap decode(const QString& text) {
    UseCountMap counts;
    if (text.isEmpty())
        return counts;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        // The last colon is used because use ids contain "::" themselves: "u1::e::p:2" gives id
        // "u1::e::p" and count 2.
        const qsizetype colon = part.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            counts.insert(part, 1);
            continue;
        }
        if (colon == 0 || colon == part.size() - 1)
            continue;
        const auto parsed = NumberUtils::parseWhole(QStringView(part).mid(colon + 1));
        // A count that is not a whole number, such as "x", gives 1; "99999999999" clamps to
        // 2147483647; a negative count clamps and is then skipped below.
        const int64_t count = parsed ? std::clamp<int64_t>(*parsed, std::numeric_limits<int>::min(),
                                                           std::numeric_limits<int>::max())
                                     : 1;
        if (count <= 0)
            continue;
        counts.insert(part.left(colon), count);
    }
    return counts;
}

} // namespace UseRules

QString UseTracking::sideWord(Side side) {
    return side == Side::Opponent ? QStringLiteral("opponent") : QStringLiteral("player1");
}

// E.g. Weapons, Opponent and roster "abc" give "used_weapons_opponent_abc".
std::optional<QString> UseTracking::storeKey(Kind kind, Side side, const QString& rosterId) {
    if (!isPlainListId(rosterId))
        return std::nullopt;
    return kindPrefix(kind) + sideWord(side) + QLatin1Char('_') + rosterId;
}

// Carries no side, e.g. "used_abilities_abc"; only load reads it and reset removes it.
std::optional<QString> UseTracking::legacyStoreKey(Kind kind, const QString& rosterId) {
    if (!isPlainListId(rosterId))
        return std::nullopt;
    return kindPrefix(kind) + rosterId;
}

// The contains check comes first so an absent key gives none rather than a stored-looking string.
std::optional<QString> UseTracking::lastLoadedListId() {
    try {
        if (!PlainPreferences::contains(kLastLoadedListIdKey))
            return std::nullopt;
        return PlainPreferences::getString(kLastLoadedListIdKey);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error reading last loaded list id: ") + errorText(error));
        return std::nullopt;
    }
}

void UseTracking::setLastLoadedListId(const QString& rosterId) {
    try {
        PlainPreferences::setString(kLastLoadedListIdKey, rosterId);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error saving last loaded list id: ") + errorText(error));
    }
}

// The save happens even when nothing changed: count 2 with maximum 2 returns false but writes the
// map again; a maximum of 0 or less never adds a use.
bool UseTracking::increment(Kind kind, const QString& useId, int64_t maximum) {
    UseCountMap& counts = map(kind);
    const int64_t current = counts.value(useId).value_or(0);
    const bool changed = current < maximum;
    if (changed)
        counts.insert(useId, current + 1);
    save(kind);
    return changed;
}

// A count of 1 is removed rather than kept as 0, so every stored count stays at least 1, which
// decode also requires since it skips counts of 0.
bool UseTracking::decrement(Kind kind, const QString& useId) {
    UseCountMap& counts = map(kind);
    const int64_t current = counts.value(useId).value_or(0);
    const bool changed = current > 0;
    if (current == 1)
        counts.remove(useId);
    else if (current > 1)
        counts.insert(useId, current - 1);
    save(kind);
    return changed;
}

// Uses m_side at the time of the call, which is why switchSide saves both maps before changing the
// side.
void UseTracking::save(Kind kind) {
    try {
        const std::optional<QString> rosterId = trackedRosterId();
        if (!rosterId)
            return;
        const std::optional<QString> key = storeKey(kind, m_side, *rosterId);
        if (!key) {
            warnNotPlain(*rosterId);
            return;
        }
        PlainPreferences::setString(*key, UseRules::encode(map(kind)));
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error saving ") + kindWords(kind) + QStringLiteral(": ") +
                              errorText(error));
    }
}

// The key uses m_side, not a passed side; the legacy key has no side, so it is read for whichever
// side is current when the current key is absent.
void UseTracking::load(Kind kind, const QString& rosterId) {
    try {
        const std::optional<QString> key = storeKey(kind, m_side, rosterId);
        if (!key) {
            warnNotPlain(rosterId);
            map(kind) = {};
            return;
        }
        QString text;
        if (PlainPreferences::contains(*key)) {
            text = PlainPreferences::getString(*key);
        } else {
            // The dereference holds because storeKey just succeeded for this id and both key
            // builders apply the same isPlainListId test.
            const QString legacy = *legacyStoreKey(kind, rosterId);
            if (PlainPreferences::contains(legacy)) {
                LoggingService::debug(QStringLiteral("Found ") + kindWords(kind) +
                                      QStringLiteral(" in the old form; the next save writes the current form"));
                text = PlainPreferences::getString(legacy);
            }
        }
        // When neither key exists the text stays empty and the map becomes empty.
        map(kind) = UseRules::decode(text);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error loading ") + kindWords(kind) + QStringLiteral(": ") +
                              errorText(error));
        map(kind) = {};
    }
}

// m_rosterId is set before loading, so later saves go to this roster even when a load fails and
// clears its map.
void UseTracking::restore(const QString& rosterId) {
    m_rosterId = rosterId;
    load(Kind::Weapons, rosterId);
    load(Kind::Abilities, rosterId);
}

// Maps are cleared and the roster set before the plainness test, so a roster that is not plain
// still starts empty in memory.
void UseTracking::reset(const QString& rosterId) {
    m_rosterId = rosterId;
    m_weapons = {};
    m_abilities = {};
    if (!isPlainListId(rosterId)) {
        warnNotPlain(rosterId);
        return;
    }
    try {
        QMap<QString, std::optional<QString>> removals;
        for (const Kind kind : {Kind::Weapons, Kind::Abilities}) {
            // Only the Player side's keys are removed, so an opponent key for the same roster id
            // stays in the store; all four removals go to the store in one apply call.
            removals.insert(*storeKey(kind, Side::Player, rosterId), std::nullopt);
            removals.insert(*legacyStoreKey(kind, rosterId), std::nullopt);
        }
        PlainPreferences::apply(removals);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error resetting use counts: ") + errorText(error));
    }
}

// The saves must come before the side changes, or the old side's counts would be written under the
// new side's key; without a roster id the maps stay as they are and are saved under the new side's
// key from now on.
void UseTracking::switchSide(Side side, const std::optional<QString>& rosterId) {
    save(Kind::Weapons);
    save(Kind::Abilities);
    m_side = side;
    if (rosterId) {
        m_rosterId = rosterId;
        restore(*rosterId);
    }
}

std::optional<QString> UseTracking::trackedRosterId() const {
    if (m_rosterId)
        return m_rosterId;
    return lastLoadedListId();
}

// Nothing is written here; the store only gets the new map at the next save.
void UseTracking::setCounts(Kind kind, UseCountMap counts) { map(kind) = std::move(counts); }
