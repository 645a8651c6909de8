/*
 * Turns a loaded roster into the editor's display rows without changing it. build walks the
 * forces. forceSection makes one card per fixed category that showsCategory admits for the force,
 * and places each unit under the card of its primary category. It fills the "Configuration" card
 * with the roster's notes and counters, and gathers units left unlisted into an "Other" card.
 * visibleCategoryIds decides once which fixed categories the catalogue can show, skipping
 * rules-engine checks that could add nothing. Unit rows combine the display name, CostService's
 * cost text, the summary lines and the menu values.
 */
#include "view_models/roster_editor_layout.h"

#include "controllers/app_controller.h"
#include "rules/rules_engine.h"
#include "rules/rules_subject.h"
#include "services/cost_service.h"
#include "view_models/add_entry_listing.h"

#include <QSet>

#include <algorithm>

namespace RosterEditorLayout {

namespace {

// Matched exactly against category names, and against a force's name for the crusade force.
const QLatin1String kOrderOfBattle{"Order of Battle"};
const QLatin1String kAlliedUnits{"Allied Units"};
const QLatin1String kConfiguration{"Configuration"};
const QLatin1String kCrusadeForceName{"Crusade Force"};

// A case-sensitive comparison of UTF-16 code units, so "Zulu" sorts before "alpha".
bool codeUnitLess(const QString& a, const QString& b) {
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
}

// Matches the category by entryId, not by name, and only links marked primary count.
bool hasPrimaryCategory(const Selection& unit, const QString& categoryId) {
    if (!unit.categories)
        return false;
    return std::any_of(unit.categories->cbegin(), unit.categories->cend(),
                       [&](const Category& c) { return c.primary && c.entryId == categoryId; });
}

// Gives the first top-level selection with this id, in force order, or null; nested selections are
// not searched.
const Selection* findTopLevel(const ArmyList& armyList, const QString& id) {
    for (const auto& force : armyList.forces())
        if (force)
            for (const auto& unit : force->selections())
                if (unit && unit->id == id)
                    return unit.get();
    return nullptr;
}

// Children ordered by number on a copy of the list; equal numbers keep their order.
std::vector<const Selection*> childrenByNumber(const Selection& selection) {
    // Sorts pointers into a copy, so the selection's own child order is left untouched.
    std::vector<const Selection*> children;
    children.reserve(selection.selections().size());
    for (const auto& child : selection.selections())
        if (child)
            children.push_back(child.get());
    std::stable_sort(children.begin(), children.end(),
                     [](const Selection* a, const Selection* b) { return a->number < b->number; });
    return children;
}

// Deep walks stop here (rosters read from files may nest very deeply).
constexpr int kMaxSummaryDepth = 64;

// Depth 0 is the unit's direct children. Those are always listed, while deeper children worth 0
// points or less are skipped together with their subtree. The lines are flat, with no indentation
// per depth.
void addSubSelections(const Selection& selection, int depth, QStringList& lines) {
    if (depth > kMaxSummaryDepth)
        return;
    const CostService& costs = CostService::instance();
    for (const Selection* child : childrenByNumber(selection)) {
        // The skip comes before the recursion below, which is why a skipped child's descendants
        // never appear.
        if (depth >= 1 && costs.calculateSelectionPoints(*child) <= 0)
            continue;
        QString line = QStringLiteral("• ");
        // A count is shown only from two upward. For example, number 3 gives "• 3x Name", while 0
        // and 1 show the bare name.
        if (child->number >= 2)
            line += QString::number(child->number) + QStringLiteral("x ");
        line += child->name;
        lines.append(line);
        addSubSelections(*child, depth + 1, lines);
    }
}

UnitRow unitRow(const Selection& unit, const ArmyList& armyList, bool crusade) {
    UnitRow row;
    row.key = unitKey(unit.id);
    row.selectionId = unit.id;
    row.displayName = displayName(unit, crusade);
    row.pointsText = CostService::instance().getSelectionCostText(unit, armyList);
    row.summary = buildSubSelections(unit, armyList);
    row.menuValues = unitMenuValues(unit, crusade);
    return row;
}

// Takes the vector by value so it can sort it freely. Units with equal names keep the force's
// order.
QList<UnitRow> sortedRows(std::vector<const Selection*> units, const ArmyList& armyList, bool crusade) {
    std::stable_sort(units.begin(), units.end(),
                     [](const Selection* a, const Selection* b) { return codeUnitLess(a->name, b->name); });
    QList<UnitRow> rows;
    rows.reserve(qsizetype(units.size()));
    for (const Selection* unit : units)
        rows.append(unitRow(*unit, armyList, crusade));
    return rows;
}

ForceSection forceSection(const ArmyList& armyList, const Force& force, int index, const QStringList& visibleIds,
                          bool crusade) {
    ForceSection section;
    // The key holds both the force's position and its id, so two forces sharing an id still get
    // distinct keys.
    section.key = QStringLiteral("force_") + QString::number(index) + QLatin1Char('_') + force.id;
    section.forceIndex = index;
    section.title = force.name;
    QStringList shownIds;
    // Cards follow the order of the fixed categories; shownIds records which of them this force
    // actually shows.
    for (const auto& category : AppController::systemCategories()) {
        if (!category || !showsCategory(*category, force.name, visibleIds))
            continue;
        shownIds.append(category->id);
        CategoryCard card;
        card.key = QStringLiteral("category_") + category->id;
        card.categoryId = category->id;
        card.title = category->name;
        card.pointsText = CostService::instance().getCategoryCostText(*category, force, armyList);
        std::vector<const Selection*> units;
        for (const auto& unit : force.selections())
            if (unit && hasPrimaryCategory(*unit, category->id))
                units.push_back(unit.get());
        card.units = sortedRows(std::move(units), armyList, crusade);
        // Only a card named "Configuration" gets the notes and counters. With several forces,
        // every force's Configuration card lists the same roster entries.
        if (category->name == kConfiguration) {
            if (armyList.notes) {
                // Keys carry the entry's position, so an entry moved to the end by a rename gets a
                // new key.
                int position = 0;
                for (const auto& [name, text] : *armyList.notes)
                    card.notes.append({QStringLiteral("note_") + QString::number(position++) + QLatin1Char('_') + name,
                                       name, text});
            }
            if (armyList.counters) {
                int position = 0;
                for (const auto& [name, value] : *armyList.counters)
                    card.counters.append(
                        {QStringLiteral("counter_") + QString::number(position++) + QLatin1Char('_') + name, name,
                         value});
            }
        }
        section.cards.append(std::move(card));
    }
    // Units no shown card lists: their own card after the others.
    std::vector<const Selection*> others;
    // A unit goes to "Other" when none of the shown cards lists it. That includes units without
    // any primary category.
    for (const auto& unit : force.selections()) {
        if (!unit)
            continue;
        const bool listed = std::any_of(shownIds.cbegin(), shownIds.cend(),
                                        [&](const QString& id) { return hasPrimaryCategory(*unit, id); });
        if (!listed)
            others.push_back(unit.get());
    }
    // Without such units there is no Other card; when present, it has no category id and no points
    // text.
    if (!others.empty()) {
        CategoryCard card;
        card.key = QStringLiteral("category_other");
        card.title = kOtherCardTitle;
        card.isOther = true;
        card.canAdd = false;
        card.units = sortedRows(std::move(others), armyList, crusade);
        section.cards.append(std::move(card));
    }
    return section;
}

} // namespace

QStringList visibleCategoryIds(const RulesEngine& engine) {
    const auto& categories = AppController::systemCategories();
    // The fixed categories no entry has shown yet.
    QSet<QString> open;
    for (const auto& category : categories)
        if (category)
            open.insert(category->id);
    // An entry's primary category after its modifiers is one of its primary
    // links or a category a set-primary modifier names: an entry that could
    // only show categories shown already is not evaluated (asking the rules
    // engine whether it is hidden is the costly part).
    QSet<QString> shown;
    // An entry counts as able to add something only if a primary link or a "category" modifier
    // names a category that is still open.
    auto mayShowMore = [&open](const SelectionEntry& entry) {
        if (entry.categoryLinks)
            for (const auto& link : *entry.categoryLinks)
                if (link && link->primary && open.contains(link->targetId))
                    return true;
        for (const auto& modifier : entry.modifiers)
            if (modifier && modifier->field == QLatin1String("category") && open.contains(modifier->value))
                return true;
        return false;
    };
    // Once every fixed category has been shown, the remaining entries are not looked at.
    for (const auto& entry : engine.context().index.selectionEntriesFromLinks) {
        if (open.isEmpty())
            break;
        if (!entry || !mayShowMore(*entry) || engine.isEntryHidden(RulesSubject(*entry), nullptr))
            continue;
        // The category links are read after AddEntryListing::modifyCategory has applied the
        // entry's modifiers, not from the raw entry.
        const Shared<SelectionEntry> adjusted = AddEntryListing::modifyCategory(entry, engine);
        if (!adjusted->categoryLinks)
            continue;
        for (const auto& link : *adjusted->categoryLinks) {
            // QSet::remove returns true only the first time an id is removed, so each category
            // enters shown once and then closes.
            if (link && link->primary && open.remove(link->targetId))
                shown.insert(link->targetId);
        }
    }
    // The result follows the order of the fixed categories, not the order in which entries were
    // met.
    QStringList visible;
    for (const auto& category : categories)
        if (category && shown.contains(category->id))
            visible.append(category->id);
    return visible;
}

bool showsCategory(const CategoryEntry& category, const QString& forceName, const QStringList& visibleIds) {
    // This check comes first, so "Order of Battle" stays hidden outside "Crusade Force" even when
    // it is visible.
    if (category.name == kOrderOfBattle && forceName != kCrusadeForceName)
        return false;
    if (visibleIds.contains(category.id))
        return true;
    // "Allied Units" is admitted even when no entry made it visible.
    return category.name == kAlliedUnits;
}

Body build(const ArmyList& armyList, const RulesEngine& engine) {
    // Computes the visible ids on every call; the other overload lets callers reuse ids computed
    // once.
    return build(armyList, visibleCategoryIds(engine));
}

Body build(const ArmyList& armyList, const QStringList& visibleIds) {
    Body body;
    // The crusade flag is decided once for the whole roster and used for every row.
    const bool crusade = CostService::instance().isCrusadeForce(armyList);
    // The flag is false only for exactly one force. No force at all, or two and more, shows the
    // section.
    body.showForcesSection = armyList.forces().size() != 1;
    int index = 0;
    for (const auto& force : armyList.forces()) {
        if (force)
            body.forces.append(forceSection(armyList, *force, index, visibleIds, crusade));
        // The index also counts null forces, so forceIndex stays the force's position in forces().
        ++index;
    }
    return body;
}

QStringList buildSubSelections(const Selection& unit, const ArmyList& armyList) {
    QStringList lines;
    // A unit without children returns no lines at all, not even its attachment line.
    if (unit.selections().empty())
        return lines;
    addSubSelections(unit, 0, lines);
    if (unit.attached && !unit.attached->isEmpty()) {
        const Selection* target = findTopLevel(armyList, *unit.attached);
        // An attachment id that no top-level selection carries is shown as "Unknown Unit".
        lines.append(QStringLiteral("• Attached to: ") + (target ? target->name : QStringLiteral("Unknown Unit")));
    }
    return lines;
}

QString displayName(const Selection& unit, bool crusade) {
    const QString type = unit.type.value_or(QString());
    // A missing deployed flag counts as undeployed. Types other than "unit" and "model" never get
    // the suffix.
    if (crusade && !unit.deployed.value_or(false) && (type == QLatin1String("unit") || type == QLatin1String("model")))
        return unit.name + QStringLiteral(" (Undeployed)");
    return unit.name;
}

bool hasBattleFormationAbility(const Selection& unit) {
    if (!unit.profiles)
        return false;
    for (const auto& profile : *unit.profiles) {
        // The profile type and the characteristic name are lowercased before comparison. So
        // "Abilities" and "DESCRIPTION" match.
        if (!profile || !profile->typeName.toLower().contains(QLatin1String("abilities")))
            continue;
        for (const auto& characteristic : profile->characteristics) {
            if (!characteristic || characteristic->name.toLower() != QLatin1String("description"))
                continue;
            const QString text = characteristic->value.toLower();
            // Both phrases must occur in the same description, in any order.
            if (text.contains(QLatin1String("declare battle formations")) && text.contains(QLatin1String("join")))
                return true;
        }
    }
    return false;
}

bool canAttach(const Selection& unit) {
    // This profile name test is exact and case-sensitive, unlike the ability test.
    if (unit.profiles)
        for (const auto& profile : *unit.profiles)
            if (profile && profile->name == QLatin1String("Leader"))
                return true;
    return hasBattleFormationAbility(unit);
}

QStringList unitMenuValues(const Selection& unit, bool crusade) {
    QStringList values{QStringLiteral("edit"), QStringLiteral("duplicate"), QStringLiteral("rename"),
                       QStringLiteral("notes"), QStringLiteral("counters")};
    if (crusade)
        values.append(unit.deployed.value_or(false) ? QStringLiteral("undeploy") : QStringLiteral("deploy"));
    // An attachment is shown as "detach" only when the id is non-empty; an empty id offers
    // "attach".
    if (canAttach(unit))
        values.append(unit.attached && !unit.attached->isEmpty() ? QStringLiteral("detach")
                                                                 : QStringLiteral("attach"));
    values << QStringLiteral("save_default") << QStringLiteral("reset_default") << QStringLiteral("remove");
    return values;
}

QString menuLabel(const QString& value) {
    if (value == QLatin1String("save_default"))
        return QStringLiteral("Save as default config");
    if (value == QLatin1String("reset_default"))
        return QStringLiteral("Reset default config");
    if (value.isEmpty())
        return value;
    // Every other value is capitalised, with the rest lowercased. For example, "undeploy" gives
    // "Undeploy".
    return value.left(1).toUpper() + value.mid(1).toLower();
}

QString unitKey(const QString& selectionId) {
    return QStringLiteral("selection_") + selectionId;
}

} // namespace RosterEditorLayout
