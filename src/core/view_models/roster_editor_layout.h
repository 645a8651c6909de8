#pragma once

#include "models/army_list.h"
#include "models/common_models.h"

#include <QList>
#include <QString>
#include <QStringList>

class RulesEngine;

// What the roster editor shows once loaded, as plain rows with stable keys:
// the forces, the category cards of each force with their unit tiles (and an
// "Other" card for units whose primary category is not shown), the unit
// summaries and menus, and the roster's note and counter tiles. Drawing never
// changes the roster: every sort works on a copy.
namespace RosterEditorLayout {

struct UnitRow {
    QString key; // "selection_<id>"
    QString selectionId;
    QString displayName;
    QString pointsText;
    QStringList summary; // buildSubSelections
    QStringList menuValues;
    bool operator==(const UnitRow&) const = default;
};

struct NoteRow {
    QString key; // "note_<position>_<name>"
    QString name;
    QString text;
    bool operator==(const NoteRow&) const = default;
};

struct CounterRow {
    QString key; // "counter_<position>_<name>"
    QString name;
    int64_t value = 0;
    bool operator==(const CounterRow&) const = default;
};

struct CategoryCard {
    QString key; // "category_<category id>", "category_other" for the "Other" card
    QString categoryId;
    QString title;
    QString pointsText;
    bool isOther = false;
    // Only the "Other" card has no add button.
    bool canAdd = true;
    QList<UnitRow> units;
    QList<NoteRow> notes;
    QList<CounterRow> counters;
    bool operator==(const CategoryCard&) const = default;
};

struct ForceSection {
    QString key; // "force_<position>_<force id>"
    int forceIndex = 0;
    QString title;
    QList<CategoryCard> cards;
    bool operator==(const ForceSection&) const = default;
};

struct Body {
    // The "Forces" section (no force, or two and more); otherwise the single
    // force's cards stand directly in the list.
    bool showForcesSection = false;
    QList<ForceSection> forces;
};

// The name of the "Other" card.
inline const QString kOtherCardTitle = QStringLiteral("Other");

// The ids of the fixed categories that the catalogue's entries make visible
// (entries not hidden, after their set-primary modifiers, with a primary link
// to the category). Independent of any force.
QStringList visibleCategoryIds(const RulesEngine& engine);
// Whether a fixed category is shown for a force, given visibleCategoryIds:
// "Order of Battle" only in a force named exactly "Crusade Force"; visible
// categories; "Allied Units" always.
bool showsCategory(const CategoryEntry& category, const QString& forceName, const QStringList& visibleIds);

// The whole body for the roster.
Body build(const ArmyList& armyList, const RulesEngine& engine);
// The same with the visible ids given (they depend only on the loaded data).
Body build(const ArmyList& armyList, const QStringList& visibleIds);

// The summary lines under a unit's name. The children are ordered by number
// on a copy, stably; a grandchild (and deeper) worth 0 points or less is left
// out with everything below it; the attachment line comes last. A unit
// without children has no summary.
QStringList buildSubSelections(const Selection& unit, const ArmyList& armyList);

// The unit's display name: " (Undeployed)" added in a crusade roster for an
// undeployed "unit" or "model".
QString displayName(const Selection& unit, bool crusade);

// Whether the unit may be attached: a profile named "Leader", or the
// battle-formation ability.
bool canAttach(const Selection& unit);
// The unit's own ability profiles (type name holding "abilities" in any case)
// with a "description" characteristic holding both "declare battle
// formations" and "join" (in any case). Children's profiles do not count.
bool hasBattleFormationAbility(const Selection& unit);

// The unit menu's values in order: edit, duplicate, rename, notes, counters;
// deploy/undeploy in a crusade roster; attach/detach for a leader; then
// save_default, reset_default, remove.
QStringList unitMenuValues(const Selection& unit, bool crusade);
// "Save as default config", "Reset default config", else the value with its
// first letter in upper case.
QString menuLabel(const QString& value);

// The key of a unit tile.
QString unitKey(const QString& selectionId);

} // namespace RosterEditorLayout
