#pragma once

#include "models/common_models.h"
#include "models/hand_over_selection.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class Selection;
struct GroupedProfiles;


// The calculator hand-over: the unit, its weapon profiles (one per profile
// key) and the number of models that carry each profile, as the game-day
// view hands it over in the route arguments of "/mathhammer", and as the
// calculator keeps a copy of it in the store ("mathhammer_data") while it is
// open.
struct MathhammerHandOver {
    HandOverSelection selection;
    ProfileList weaponProfiles;
    // Profile key to count, in the order given.
    QList<std::pair<QString, int>> profileCounts;

    // --- Building the route arguments (the game-day view's calculator button) --
    // "selection" (kind "Selection"), "weaponProfiles" (a ProfileList) and
    // "profileCounts" (a QVariantMap of whole numbers). Only the first
    // profile of each profile key is handed over, in order of first occurrence.
    static QVariantMap routeArguments(const Selection& unit, const ProfileList& weapons,
                                      const QHash<QString, int>& counts);
    // The same from a unit's grouped profiles: its "Weapons" and "counts".
    static QVariantMap routeArguments(const Selection& unit, const GroupedProfiles& grouped);

    // --- Reading ---------------------------------------------------------------
    // The hand-over in route arguments that are a map. "selection" absent or
    // null gives no selection (the caller logs and goes back); absent
    // "weaponProfiles"/"profileCounts" give empty ones. Throws AppException
    // for arguments that are not a map, a "selection" of another kind,
    // profiles that are not a ProfileList and counts that are not a map of
    // whole numbers.
    struct FromArguments {
        std::optional<HandOverSelection> selection;
        ProfileList weaponProfiles;
        QList<std::pair<QString, int>> profileCounts;
    };
    static FromArguments fromArguments(const QVariant& arguments);

    // The stored form's members are all present and not null.
    static bool hasStoredMembers(const OrderedJson& stored);
    // The hand-over from a stored copy that has its members; absent inner
    // members take their defaults. Throws AppException for members of the
    // wrong kind (a "selection" that is not an object, a profile that is not
    // an object, a text member that is not a text, a count that is not whole).
    static MathhammerHandOver fromStored(const OrderedJson& stored);

    // --- The stored form ---------------------------------------------------------
    // {"id","name","entryId","number"} in this order.
    static OrderedJson storedSelection(const HandOverSelection& selection);
    // One object per profile: "name","typeId","typeName","hidden","id","characteristics".
    static OrderedJson storedProfiles(const ProfileList& profiles);
    static OrderedJson storedCounts(const QList<std::pair<QString, int>>& counts);
};
