#pragma once

#include "models/selection_node.h"
#include "utils/ordered_map.h"

#include <QString>

#include <optional>

// Use counts of one-shot weapons and once-per-battle abilities on the
// game-day view. A use is counted under its use id:
// "<top-level id>::<holder's entry path, or its id when empty>::<profile id>",
// where the top-level id is the card's unit (a merged unit's is its host's)
// and the holder the selection whose profile list holds the profile.

using UseCountMap = OrderedMap<int64_t>; // use id -> count (always >= 1)

// The tests and queries of the use rules; nothing here reads the store.
namespace UseRules {

bool isWeaponType(const Profile& profile);  // type name contains "weapon" (any case)
bool isAbilityType(const Profile& profile); // "Abilities", or lower-case type holding "ability"
// The first "Keywords" value, split at ", ", trimmed and lower-cased, holds
// "one shot"; false for "", "-" or no such characteristic.
bool hasOneShotKeyword(const Profile& profile);
// The first "Description" value, lower-cased, holds "once per battle" but
// not "once per battle round".
bool hasOncePerBattleDescription(const Profile& profile);
bool isOneShotWeapon(const Profile& profile);         // weapon type and one-shot keyword
bool isOncePerBattleAbility(const Profile& profile); // ability type and once-per-battle text

QString useId(const QString& topLevelId, const SelectionNodeView& holder, const Profile& profile);

// The first node of the tree (depth first, a node before its children)
// holding a profile with the same id, or the same name and type name.
std::optional<SelectionNodeView> findSelectionContainingProfile(const SelectionNodeView& root,
                                                                const Profile& profile);

// The selection's number (at least 1) when one of its own profiles is a
// one-shot weapon, else 1.
int64_t getMaxWeaponCountForSelection(const SelectionNodeView& selection);

// Queries over count maps.
bool hasUsedWeapons(const UseCountMap& weapons, const SelectionNodeView& selection, const QString& topLevelId);
bool hasUsedAbilities(const UseCountMap& abilities, const SelectionNodeView& selection, const QString& topLevelId);
int64_t getUsedWeaponCountForSelection(const UseCountMap& weapons, const SelectionNodeView& selection,
                                       const QString& topLevelId);

// The stored form: "<use id>:<count>" joined by ","; empty for an empty map.
QString encode(const UseCountMap& counts);
// Reads the stored form: a part without ":" counts 1; a part whose last ":"
// is its first or last character is skipped; a count that is not a whole
// number counts 1, one of 0 or less is skipped; a repeated use id replaces
// the earlier one. Counts are clamped to the int range.
UseCountMap decode(const QString& text);

} // namespace UseRules

// The two count maps of the game-day view and their place in the plain
// preferences store. The caller says which side the maps belong to; the
// roster is the one a side switch named, else the one named by
// "last_loaded_list_id" (which only ever names the player's own roster).
// Every change saves its map at once (synchronously), so the store follows
// the taps in order.
//
// Keys: "used_weapons_<side>_<roster id>", "used_abilities_<side>_<roster id>"
// (side "player1" or "opponent"), the legacy "used_weapons_<roster id>" and
// "used_abilities_<roster id>", read only when the current key is absent.
// A roster id that is not plain (isPlainListId) never becomes part of a key:
// its counts stay in memory, with a warning.
class UseTracking {
public:
    enum class Side { Player, Opponent };
    enum class Kind { Weapons, Abilities };

    static inline const QString kLastLoadedListIdKey = QStringLiteral("last_loaded_list_id");

    static QString sideWord(Side side);
    // None when the roster id is not plain.
    static std::optional<QString> storeKey(Kind kind, Side side, const QString& rosterId);
    static std::optional<QString> legacyStoreKey(Kind kind, const QString& rosterId);

    // "last_loaded_list_id", none when absent or unreadable.
    static std::optional<QString> lastLoadedListId();
    static void setLastLoadedListId(const QString& rosterId);

    Side side() const { return m_side; }
    void setSide(Side side) { m_side = side; }

    const UseCountMap& weaponCounts() const { return m_weapons; }
    const UseCountMap& abilityCounts() const { return m_abilities; }
    const UseCountMap& counts(Kind kind) const { return kind == Kind::Weapons ? m_weapons : m_abilities; }
    int64_t getWeaponUsedCount(const QString& useId) const { return m_weapons.value(useId).value_or(0); }
    int64_t getAbilityUsedCount(const QString& useId) const { return m_abilities.value(useId).value_or(0); }

    bool hasUsedWeapons(const SelectionNodeView& selection, const QString& topLevelId) const {
        return UseRules::hasUsedWeapons(m_weapons, selection, topLevelId);
    }
    bool hasUsedAbilities(const SelectionNodeView& selection, const QString& topLevelId) const {
        return UseRules::hasUsedAbilities(m_abilities, selection, topLevelId);
    }
    int64_t getUsedWeaponCountForSelection(const SelectionNodeView& selection, const QString& topLevelId) const {
        return UseRules::getUsedWeaponCountForSelection(m_weapons, selection, topLevelId);
    }

    // One more use while below `maximum`; at the maximum nothing changes. The
    // map is saved either way. True when the count changed.
    bool increment(Kind kind, const QString& useId, int64_t maximum);
    // One use back: the last one removes the entry; at 0 nothing changes.
    // The map is saved either way. True when the count changed.
    bool decrement(Kind kind, const QString& useId);

    // Writes the map under the tracked roster (trackedRosterId); nothing without one.
    // Failures are logged; the map keeps its entries.
    void save(Kind kind);
    // Replaces the map from the store (the current key, else the legacy key
    // when the current one is absent); failures are logged and clear it.
    void load(Kind kind, const QString& rosterId);
    // Both maps of a roster, which the maps are saved for from now on (also
    // when "last_loaded_list_id" could not be written).
    void restore(const QString& rosterId);
    // Clears both maps and removes the roster's player keys and legacy keys;
    // the maps are saved for that roster from now on.
    void reset(const QString& rosterId);
    // Saves both maps, takes the new side and, when that side shows a
    // roster, keeps the maps for that roster from now on and restores its
    // counts. "last_loaded_list_id" is not touched: it names the player's
    // own roster only, so the next opening of that roster keeps its marks.
    void switchSide(Side side, const std::optional<QString>& rosterId);
    // The roster the maps are saved for: the one the last restore, reset or
    // side switch named, else "last_loaded_list_id".
    std::optional<QString> trackedRosterId() const;

    // Replaces the maps (tests, the opponent's switch).
    void setCounts(Kind kind, UseCountMap counts);

private:
    UseCountMap& map(Kind kind) { return kind == Kind::Weapons ? m_weapons : m_abilities; }

    Side m_side = Side::Player;
    std::optional<QString> m_rosterId; // set by a restore, reset or side switch
    UseCountMap m_weapons;
    UseCountMap m_abilities;
};
