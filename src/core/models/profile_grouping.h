#pragma once

#include "models/army_list.h"
#include "models/selection_node.h"
#include "utils/ordered_map.h"

#include <QString>

// How a unit's whole selection tree shows its profiles: every profile of the
// unit, its models and their wargear is collected into three display groups,
// and identical profiles are counted by their profile key, so a weapon that
// several models carry is listed once with a count. The game-day cards, the
// stream overlay feed and the PDF export all group through these functions,
// so they show a unit's profiles in the same groups and order.
//
// The functions only read the tree. The lists they return are new; the
// profiles in them are the tree's own records (an invulnerable-save
// replacement aside), so callers treat them as read-only.

// The text that identifies a profile for counting and merging: the name,
// "::", then each characteristic other than "Keywords" and "Description"
// (exact names) as "<name>:<value>", joined by "::". Names and values are
// taken as stored. A profile without other characteristics gives "<name>::".
// Example: Claws with A 3, S 5 and Keywords gives "Claws::A:3::S:5".
QString profileKey(const Profile& profile);

// The rank of a profile by the start of its name: "Invulnerable Save" 1,
// "Leader" 3, "Damaged" 4, any other 2.
int profileRank(const QString& name);

// Orders profiles by rank; within a rank a profile whose name is the type
// name of one of the list's profiles comes first; then by name, code by code.
// Stable: equal profiles keep their order.
void sortProfilesByRank(ProfileList& profiles);

// The grouped profiles of a selection tree.
struct GroupedProfiles {
    // Profiles whose type name is exactly "Unit", one entry per occurrence.
    ProfileList unit;
    // Profiles whose type name contains "weapon" (any case), one entry per
    // occurrence, ordered by their "Range" text (code by code; none sorts as "Z").
    ProfileList weapons;
    // All other profiles, each id once: invulnerable saves, ordinary
    // abilities, "Leader", "Damaged"; a profile whose type name is another's
    // name directly after that one.
    ProfileList other;
    // Profile key -> count, for the Unit and Weapons profiles only.
    OrderedMap<int64_t> counts;

    // The group by its display name: "Unit", "Weapons" or "Other" (empty
    // for any other name).
    const ProfileList& group(const QString& name) const;
    static const QStringList& groupNames(); // "Unit", "Weapons", "Other"
};

// Every function takes a node view: a roster selection or a merged unit
// (models/selection_node.h), whose children are the roster's own selections.

// Groups the profiles of the node and everything below it.
GroupedProfiles getAllProfilesGrouped(const SelectionNodeView& node);

// Selection name -> number over the tree: the selection itself when it is a
// model, then every child (whatever its type) followed by its own breakdown.
// A name met again keeps its place and takes the later number.
OrderedMap<int64_t> getModelCountBreakdown(const SelectionNodeView& node);

// The numbers of every selection of type "model" in the tree, the selection
// itself included.
int64_t getTotalModelCount(const SelectionNodeView& node);

// The rules of the tree, depth first, each selection before its children;
// a rule held by several selections is listed once per holder.
SharedList<Rule> getAllNestedRules(const SelectionNodeView& node);
