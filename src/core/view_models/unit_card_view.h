#pragma once

#include "models/profile_grouping.h"
#include "models/selection_node.h"
#include "view_models/use_tracking.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ArmyList;
class Catalogue;
class ReferenceService;

// What a game-day unit card shows, as plain values the card draws: the
// sub-selection lines, the three profile tables with their use marks and
// controls, the keyword descriptions and the reference look-up. Nothing here
// changes the roster: children are ordered on copies.
namespace UnitCardView {

// A card for a selection whose name holds "Detachment" lists its rules.
bool isDetachment(const SelectionNodeView& unit);

// The bullet lines under a card's name: used abilities of the unit itself,
// then every direct child and every deeper child that costs points or has a
// used weapon or ability ("• 5x Name (2 used)"), children ordered by number
// (stable, on copies), then "• Attached: <host>" for an attached unit with
// children ("Unknown Unit" when the host is missing from `roster`).
QStringList subSelectionLines(const SelectionNodeView& unit, const UseTracking& tracking, const ArmyList* roster);

// The points badge's text (CostService::getSelectionCostText); a merged
// unit's covers the host, the attached units and all their children.
QString pointsText(const SelectionNodeView& unit, const ArmyList& roster);

// The three tables and their titles.
inline const QString kUnitProfiles = QStringLiteral("Unit Profiles");
inline const QString kWeaponProfiles = QStringLiteral("Weapon Profiles");
inline const QString kOtherProfiles = QStringLiteral("Other Profiles");

// One characteristic's cell: its value broken at every "■" (the first piece
// trimmed, each further one "■ <piece>"; every piece ends in "*" when the
// value was modified), each piece still in rules-text markup.
struct ProfileCell {
    QString name;
    QStringList pieces;
    bool isRange = false; // the row's first "Range" column (relative width 1.0; others 0.8)
    friend bool operator==(const ProfileCell&, const ProfileCell&) = default;
};

enum class UseControls { None, Mark, GiveBack, Pair };
enum class UseControl { Minus, Plus };

struct ProfileRow {
    std::shared_ptr<Profile> profile;
    QString heading; // the Other table's group heading before this row, or empty
    QString label;   // the name line: name and count suffix, or "➤ <name>"
    QString useMark; // " (used)", " (<n> used)" or empty
    enum class Tracking { None, Weapon, Ability } tracking = Tracking::None;
    std::optional<QString> useId; // none for an untracked row, or one whose holder is missing
    int64_t used = 0;
    int64_t cap = 1;
    // The controls after the label: Mark (a red minus: mark a use) while
    // unused, GiveBack (a muted plus) once the cap is reached, Pair (both)
    // in between.
    UseControls controls = UseControls::None;
    QList<ProfileCell> cells;
    QStringList keywords;
};

struct ProfileTableModel {
    QString title;
    // The header row (Unit and Weapon tables with at least one column).
    QList<ProfileCell> header;
    QList<ProfileRow> rows;
    // The Other table only: the card's own rules and its category names
    // ("Configuration" and "Order of Battle" left out).
    SharedList<Rule> rules;
    QStringList categories;
};

// A table of one group, or none for an empty list. `modelCount` is the unit's
// total model count (the Unit table only; 1 for the others).
std::optional<ProfileTableModel> buildProfileTable(const QString& title, const ProfileList& profiles,
                                              const SelectionNodeView& unit, const GroupedProfiles& grouped,
                                              const UseTracking& tracking, int64_t modelCount = 1);

// What a tap on one of a row's controls does: add a use (up to `cap`) or
// give one back, on the row's map; none for a row without a use id.
struct UseTap {
    UseTracking::Kind kind = UseTracking::Kind::Weapons;
    bool add = true;
    QString useId;
    int64_t cap = 1;
    friend bool operator==(const UseTap&, const UseTap&) = default;
};
std::optional<UseTap> tapFor(const ProfileRow& row, UseControl control);
// The same as the counts in `now` stand: the row's own count may be older (a
// press that comes before the card shows the last one), so each press acts
// on what the card will show next; a single control toggles at every press.
std::optional<UseTap> tapFor(const ProfileRow& row, UseControl control, const UseTracking& now);

// The controls of a tracked row with `used` of `cap` uses (see ProfileRow).
UseControls useControlsFor(int64_t used, int64_t cap);

// The tooltip text of a keyword chip: the description of the first rule
// (non-empty description) whose lower-case name the lower-case keyword
// contains, among the holder's own rules, else among the unit's nested
// rules, else a fixed "No description available for …" text.
QString keywordDescription(const QString& keyword, const SelectionNodeView& unit, const Profile& profile);

// The reference button: a light tap, then the look-up of the unit's host (a
// merged or attached unit) or the unit itself; a match opens
// "/reference-unit", no match shows "No reference found for <name>" and a
// failure "Error loading reference" (2 s each, only while `stillShown`).
// Nothing happens when no force of `roster` holds the unit's id. The
// factions are guessed from the roster's catalogue and `libraryNames`, the
// names of that catalogue's libraries.
QCoro::Task<> navigateToReference(SelectionNodeView unit, const ArmyList& roster, ReferenceService* references,
                                  QStringList libraryNames,
                                  std::function<bool()> stillShown);

} // namespace UnitCardView
