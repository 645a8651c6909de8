#pragma once

#include "models/army_list.h"
#include "models/game_system.h"
#include "models/selection_node.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the game-day view's page lists, without widgets: the category tiles of
// a force, the units under each, their points, the killed units of a force,
// and the counter keys of unit cards. Every function reads the roster and
// never changes it.
namespace ViewRosterLayout {

// The attached-units category the view makes: "attached_units", "Attached Units".
const CategoryEntry& attachedUnitsCategory();
inline bool isAttachedUnitsCategory(const CategoryEntry& category) {
    return category.id == QLatin1String("attached_units");
}

// The tile of units whose primary category is none of the system categories
// (a newer or custom category, another game system): "other_units", "Other".
// No unit the roster holds is out of sight on game day.
const CategoryEntry& otherUnitsCategory();
inline bool isOtherUnitsCategory(const CategoryEntry& category) {
    return category.id == QLatin1String("other_units");
}

// One unit listed by the page: a top-level selection, or a host with the
// units attached to it shown as one merged unit (controllers/merged_units).
struct ViewUnit {
    const Selection* selection = nullptr;      // a plain unit
    std::shared_ptr<const MergedUnit> merged;  // or a merged unit

    bool isMerged() const { return bool(merged); }
    // The unit's id (a merged unit's is its host's; empty without host).
    QString id() const { return merged ? merged->id : selection->id; }
    QString name() const { return merged ? merged->name : selection->name; }
    SelectionNodeView node() const { return merged ? SelectionNodeView(*merged) : SelectionNodeView(*selection); }
};

// A selection counts for display when the roster is not Crusade or it is deployed.
bool countsForDisplay(const Selection& selection, bool crusade);
// A merged unit counts when its host or one of its attached units is deployed.
bool countsForDisplay(const ViewUnit& unit, bool crusade);
// One of its categories has the category's id as entry id and is primary.
bool belongsTo(const Selection& selection, const QString& categoryId);

// The ids of the force's attached units and of the hosts they name.
QSet<QString> pairedIds(const Force& force);

// The merged units of a force (MergedUnits::findAttachedUnits), one per host.
QList<ViewUnit> mergedUnits(const Force& force);

// The category tiles of a force, in display order: "Attached Units" first
// when an attached unit counts for display and the tile lists a merged unit
// (one that is not killed), then each system category (not "Configuration"
// or "Order of Battle") that a top-level selection belongs to which is not
// paired and counts for display, then "Other" when such a selection has no
// primary system category at all. Killed units still count for those.
QList<CategoryEntry> categoryTiles(const Force& force, bool crusade, const QSet<QString>& killed = {});

// The units listed under a tile: for "Attached Units" the merged units that
// are not killed and count for display; otherwise the force's top-level
// selections of the category (for "Other": of no system category) that are
// not paired (or a merged unit's id), not killed and count for display,
// sorted by name by UTF-16 code unit.
QList<ViewUnit> selectionsForCategory(const CategoryEntry& category, const Force& force, const QSet<QString>& killed,
                                      bool crusade);

// Points of a unit (a merged unit: the host's and the attached units').
using CostOf = std::function<int64_t(const Selection&)>;
int64_t unitPoints(const ViewUnit& unit, const CostOf& cost);
// A tile's points: "Attached Units" counts every merged unit that is not
// killed (deployed or not); other tiles the units they list. Saturating.
int64_t categoryPoints(const CategoryEntry& category, const Force& force, const QSet<QString>& killed, bool crusade,
                       const CostOf& cost);

// The killed units of a force: its top-level selections that are not
// paired, then its merged units, those whose id is killed.
QList<ViewUnit> killedUnits(const Force& force, const QSet<QString>& killed);
int64_t killedUnitsPoints(const QList<ViewUnit>& units, const CostOf& cost);

// A unit counter's key: the label is the text up to the last " (" and the
// source unit the text after it without the key's last character; without
// " (" the label is the whole key and there is no source.
struct CounterKey {
    QString label;
    std::optional<QString> sourceUnit;
};
CounterKey parseCounterKey(const QString& key);

// The selection of the roster with that id: forces in order, each top-level
// selection itself, else depth first below it; null when none.
Selection* findSelectionInArmyList(const ArmyList& roster, const QString& id);
Selection* findSelectionInSelection(const Selection& selection, const QString& id);

} // namespace ViewRosterLayout
