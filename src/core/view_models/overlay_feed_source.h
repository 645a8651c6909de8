#pragma once

#include "models/army_list.h"
#include "models/reference_models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>

// What the overlay feed reads of the open game-day view: the rosters of both
// sides, the stratagems, rules and use counts of the side shown, the killed
// units and the open cards. The view owns and fills it (tests fill it by
// hand); the feed only reads it and never changes a roster.
struct OverlayFeedSource {
    std::shared_ptr<ArmyList> playerList;          // the roster the view was opened with
    std::shared_ptr<ArmyList> displayedPlayerList; // the player's roster as last drawn
    std::shared_ptr<ArmyList> opponentList;        // from a share code, or none
    std::optional<QString> opponentDetachment;     // set by faction and detachment
    std::optional<QString> opponentFaction;
    bool isViewingOpponent = false;
    // Of the side shown; absent counts as empty.
    std::optional<QList<Stratagem>> detachmentStratagems;
    std::optional<QList<Stratagem>> genericStratagems;
    std::optional<QList<ArmyRule>> armyRules;
    std::optional<QList<DetachmentRule>> detachmentRules;
    QSet<QString> killedUnitIds;
    QHash<QString, int64_t> usedWeaponCounts;  // use id -> count
    QHash<QString, int64_t> usedAbilityCounts; // use id -> count
    QHash<QString, bool> expandedUnits;
    QHash<QString, bool> expandedStratagems;
    QHash<QString, bool> expandedArmyRules;
    QHash<QString, bool> expandedDetachmentRules;
    // The view's route argument: a roster ("ArmyList") or a map holding one
    // under "armyList".
    QVariant routeArgument;

    // --- Use-count queries --------------------------------------------------

    // "<top-level id>::<holder's entry id, or its id when empty>::<profile id>".
    static QString useId(const Selection& topLevel, const Selection& holder, const Profile& profile);

    int64_t getWeaponUsedCount(const QString& useId) const { return usedWeaponCounts.value(useId, 0); }
    int64_t getAbilityUsedCount(const QString& useId) const { return usedAbilityCounts.value(useId, 0); }
    bool isUnitKilled(const QString& id) const { return killedUnitIds.contains(id); }

    // The first "Keywords" value, split at ", ", trimmed and lower-cased,
    // holds "one shot"; false for "", "-" or no such characteristic.
    static bool hasOneShotKeyword(const Profile& profile);
    // The first "Description" value, lower-cased, holds "once per battle" but
    // not "once per battle round".
    static bool hasOncePerBattleDescription(const Profile& profile);
    // Type name containing "weapon" (any case) and a one-shot keyword.
    static bool isOneShotWeapon(const Profile& profile);

    // One of the selection's own weapon profiles has a use above 0.
    bool hasUsedWeapons(const Selection& selection, const Selection& topLevel) const;
    // One of its own ability profiles, or of its descendants', has a use.
    bool hasUsedAbilities(const Selection& selection, const Selection& topLevel) const;
    // The selection's number (at least 1) when it holds a one-shot weapon, else 1.
    static int64_t getMaxWeaponCountForSelection(const Selection& selection);
    // The uses of the selection's own one-shot weapons.
    int64_t getUsedWeaponCountForSelection(const Selection& selection, const Selection& topLevel) const;
    // The first selection of the tree (depth first, a selection before its
    // children) holding a profile with the same id, or the same name and type name.
    static const Selection* findSelectionContainingProfile(const Selection& selection, const Profile& profile);
};
