#pragma once

#include "view_models/mathhammer_screen_state.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The weapon profiles table of the calculator as plain rows: what the
// screen draws for the chosen weapon type. Building it regroups the
// profiles of the state (`_groupedProfiles`, `_ungroupedProfiles`).

struct WeaponTableCell {
    QString column;
    // One line per piece of the value split at "■" ("■ " before every
    // piece after the first, "*" behind each piece of a modified value).
    QStringList lines;
    // "Range" cells are plain text and do not open the edit dialog.
    bool editable = true;
    bool modified = false;
};

struct WeaponTableBlock {
    bool isGroup = false;
    // The group's position in `_groupedProfiles` (-1 for a single weapon).
    int groupPosition = -1;
    // The display name: a single weapon's full name, a group's base name,
    // each with " (xN)" for a count of 2 or more.
    QString title;
    // The profile shown (a group's chosen mode) and, for a group, every mode.
    std::shared_ptr<Profile> profile;
    ProfileList modes;
    QStringList modeLabels;
    int chosenMode = 0;
    QList<WeaponTableCell> cells;
    QStringList keywordChips;
    // The profile keys the ✕ removes (every mode of a group).
    QStringList removalKeys;
};

struct WeaponTable {
    // No weapons of the chosen type at all: only `emptyMessage` is shown.
    bool empty = false;
    QString emptyMessage;
    QString title;        // "Ranged Weapon Profiles" / "Melee Weapon Profiles"
    QStringList headers;  // "Range", "A", "BS"/"WS", "S", "AP", "D"
    QList<WeaponTableBlock> blocks;
};

namespace MathHammerWeaponTable {

// "Name", "Range", "A", "BS" (ranged) or "WS" (melee), "S", "AP", "D", "Type", "Ld".
QStringList columnNames(bool ranged);
QStringList headerNames(bool ranged);
// The lines of a characteristic cell.
QStringList cellLines(const QString& value, bool modified);
// The keyword chips of a profile (its first "Keywords" split at ", ").
QStringList keywordChips(const Profile& profile);
// The column names that occur among the characteristics of the profiles.
QStringList blockColumns(const ProfileList& profiles, bool ranged);
// Regroups the state's profiles and builds the table.
WeaponTable build(MathHammerScreenState& state);

} // namespace MathHammerWeaponTable
