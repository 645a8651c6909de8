/*
 * Carries out the roster editor's checked edits. The three save functions first run checkedName,
 * which sets the Outcome and returns the name to store. Only when that succeeds do they change the
 * roster, either through storeRenamed or through the ArmyList note calls, so a refused save
 * returns with the map untouched. The unit functions look up top-level selections by id, copy and
 * remove units, and carry a deployment toggle over to attached units. attachCandidates filters the
 * roster's units and sorts them by fixed-category position, then by name.
 */
#include "view_models/roster_editor_edits.h"

#include "controllers/app_controller.h"
#include "utils/number_utils.h"
#include "utils/text_sanitization_utils.h"

#include <algorithm>

namespace RosterEditorEdits {

namespace {

// Length limit handed to sanitizeText by storedName, so every new counter or note name is cut to
// at most this many characters.
constexpr int kNameLength = 50;

// Texts placed in Outcome::refused; the dialog shows them as the error.
const QString kCounterEmpty = QStringLiteral("Counter name cannot be empty");
const QString kNoteEmpty = QStringLiteral("Note name cannot be empty");
const QString kCounterTaken = QStringLiteral("A counter with that name already exists");
const QString kNoteTaken = QStringLiteral("A note with that name already exists");

// The checked name: the edited entry's name as the roster holds it when the
// field still shows it (a copy of a long name is longer than a new name may
// be); refused when empty (also after sanitising) or when it is another
// entry's name; otherwise the stored form of the new name.
template <typename V>
std::optional<QString> checkedName(const std::optional<OrderedMap<V>>& map, const QString& originalName,
                                   const QString& nameText, const QString& emptyMessage,
                                   const QString& takenMessage, Outcome& outcome) {
    // Surrounding blanks are dropped before any comparison, so " A " counts as the unchanged name
    // "A".
    const QString trimmed = nameText.trimmed();
    // An unchanged name is accepted as the roster holds it, without sanitising it again. An entry
    // stored under a 60-character name can therefore have its value saved without being renamed to
    // the 50-character form. This needs a non-empty original that the map still contains;
    // otherwise the name is checked as a new one.
    if (!originalName.isEmpty() && trimmed == originalName && map && map->contains(originalName)) {
        outcome = Outcome::ok();
        return originalName;
    }
    // The sanitised, length-limited form is both the key that is checked and the key that is
    // stored.
    const QString name = storedName(trimmed);
    // The name is empty either when the field is blank or when sanitising removes every character.
    if (trimmed.isEmpty() || name.isEmpty()) {
        outcome = Outcome::refused(emptyMessage);
        return std::nullopt;
    }
    // A name that sanitises back to the original is no collision. Any other existing key is
    // refused: renaming "A" to "B" while "B" exists is refused with the taken message.
    if (name != originalName && map && map->contains(name)) {
        outcome = Outcome::refused(takenMessage);
        return std::nullopt;
    }
    outcome = Outcome::ok();
    return name;
}

// Stores `value` under `name`, replacing the entry of `originalName`: in
// place when the name is unchanged, at the end otherwise.
template <typename V>
void storeRenamed(std::optional<OrderedMap<V>>& map, const QString& originalName, const QString& name, V value) {
    // A roster or unit without the map gets an empty one here, so the first counter can be stored.
    if (!map)
        map.emplace();
    // The old key is removed only on a real rename. Removing it first is what sends a renamed
    // entry to the end of the order.
    if (!originalName.isEmpty() && originalName != name && map->contains(originalName)) {
        map->remove(originalName);
    }
    map->insert(name, std::move(value));
}

} // namespace

// The same form is used for lookups and for storing, so a name checked by checkedName matches the
// key that is inserted.
QString storedName(const QString& name) {
    return TextSanitizationUtils::sanitizeText(name, kNameLength);
}

Outcome saveRosterCounter(ArmyList& armyList, const QString& originalName, const QString& nameText,
                          const QString& valueText) {
    Outcome outcome;
    // On refusal, checkedName has already put the message into outcome, and it is returned
    // unchanged.
    const auto name = checkedName(armyList.counters, originalName, nameText, kCounterEmpty, kCounterTaken, outcome);
    if (!name)
        return outcome;
    // The value text is parsed only after the name is accepted. The returned outcome is the ok set
    // by checkedName.
    storeRenamed(armyList.counters, originalName, *name, NumberUtils::readCounterValue(valueText));
    return outcome;
}

// Uses the same name check as counters, but stores through ArmyList::removeNamedNote and
// setNamedNote rather than storeRenamed.
Outcome saveRosterNote(ArmyList& armyList, const QString& originalName, const QString& nameText,
                       const QString& text) {
    Outcome outcome;
    const auto name = checkedName(armyList.notes, originalName, nameText, kNoteEmpty, kNoteTaken, outcome);
    if (!name)
        return outcome;
    // The text is stored as setNamedNote stores it (trimmed, sanitised).
    const QString trimmedText = text.trimmed();
    // This mirrors storeRenamed: the old note is removed only when the name changed and the note
    // still exists.
    if (!originalName.isEmpty() && originalName != *name && armyList.notes && armyList.notes->contains(originalName))
        armyList.removeNamedNote(originalName);
    armyList.setNamedNote(*name, trimmedText);
    return outcome;
}

// Same rules as saveRosterCounter, applied to the unit's own counter map instead of the roster's.
Outcome saveUnitCounter(Selection& unit, const QString& originalName, const QString& nameText,
                        const QString& valueText) {
    Outcome outcome;
    const auto name = checkedName(unit.counters, originalName, nameText, kCounterEmpty, kCounterTaken, outcome);
    if (!name)
        return outcome;
    storeRenamed(unit.counters, originalName, *name, NumberUtils::readCounterValue(valueText));
    return outcome;
}

// The sanitised form is used only for the emptiness test; the trimmed text itself is what goes to
// Selection::rename.
bool renameUnit(Selection& unit, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || storedName(trimmed).isEmpty())
        return false;
    unit.rename(trimmed);
    return true;
}

// Searches only the top-level selections of each force, in force order, and returns the first
// match. An empty id never matches, even a selection whose id is empty.
UnitPlace findUnit(const ArmyList& armyList, const QString& selectionId) {
    if (selectionId.isEmpty())
        return {};
    for (const auto& force : armyList.forces()) {
        if (!force)
            continue;
        for (const auto& unit : force->selections())
            if (unit && unit->id == selectionId)
                return {force.get(), unit.get()};
    }
    return {};
}

// The clone is handed to the force, and the pointer appendSelection returns is given back.
Selection* duplicateUnit(Force& force, const Selection& unit) {
    return force.appendSelection(unit.clone());
}

// A null unit, or one this force does not hold, leaves everything as it was.
void removeUnit(ArmyList& armyList, Force& force, const Selection* unit) {
    if (!unit)
        return;
    // The id is copied first because the unit pointer is not read after removeSelection.
    const QString removedId = unit->id;
    const bool isOwn = std::any_of(force.selections().cbegin(), force.selections().cend(),
                                   [&](const auto& held) { return held.get() == unit; });
    if (!isOwn)
        return;
    force.removeSelection(unit);
    // A unit without an id cannot be the target of an attachment, so no cleanup follows.
    if (removedId.isEmpty())
        return;
    // A unit with the same id left behind (a file may repeat ids) keeps its attachments.
    if (findUnit(armyList, removedId))
        return;
    // Only top-level selections of every force are scanned. Their attachment is cleared only when
    // it names exactly the removed id.
    for (const auto& other : armyList.forces())
        if (other)
            for (const auto& selection : other->selections())
                if (selection && selection->attached && *selection->attached == removedId)
                    selection->attached.reset();
}

void toggleDeployment(Force& force, Selection& unit, bool crusade) {
    // The flag is toggled first, so the value read below is the new one.
    unit.toggleDeployed();
    if (!crusade)
        return;
    // A unit without a flag counts as undeployed.
    const bool deployed = unit.deployed.value_or(false);
    // Only units of the same force are updated: those attached to this unit, and the unit this one
    // is attached to.
    for (const auto& other : force.selections()) {
        if (!other || other.get() == &unit)
            continue;
        const bool attachedToUnit = other->attached && *other->attached == unit.id;
        const bool unitAttachedToIt = unit.attached && !unit.attached->isEmpty() && *unit.attached == other->id;
        if (attachedToUnit || unitAttachedToIt)
            other->deployed = deployed;
    }
}

namespace {

// Whether following attachments from `start` reaches `unit` (the unit itself counts).
bool leadsBackTo(const ArmyList& armyList, const Selection& start, const Selection& unit) {
    // The walk follows each selection's attached id through findUnit, one top-level unit at a
    // time.
    const Selection* current = &start;
    // A chain is at most as long as the roster has units; a longer walk is a loop.
    int steps = 0;
    for (const auto& force : armyList.forces())
        if (force)
            steps += int(force->selections().size());
    // The loop runs at most one step more than the roster has units. Example: with three units and
    // a loop A→B→A that never reaches the unit, it stops after four steps with false.
    for (int i = 0; current && i <= steps; ++i) {
        // A match by id also counts, so a different object carrying the same non-empty id as the
        // unit ends the walk with true.
        if (current == &unit || (!unit.id.isEmpty() && current->id == unit.id))
            return true;
        if (!current->attached || current->attached->isEmpty())
            return false;
        // An id that no top-level unit carries gives a null unit, which ends the loop with false.
        current = findUnit(armyList, *current->attached).unit;
    }
    return false;
}

// The comparison is exact and case-sensitive. A unit without categories has none of them.
bool hasCategoryNamed(const Selection& unit, QLatin1String name) {
    return unit.categories && std::any_of(unit.categories->cbegin(), unit.categories->cend(),
                                          [&](const Category& c) { return c.name == name; });
}

// Uses the first primary category's name, or "Uncategorized" when there is none. Returns its index
// among AppController::systemCategories, or -1 when that list has no category of that name, which
// sorts such units first.
int categoryPosition(const Selection& unit) {
    QString name = QStringLiteral("Uncategorized");
    if (unit.categories)
        for (const Category& category : *unit.categories)
            if (category.primary) {
                name = category.name;
                break;
            }
    const auto& fixed = AppController::systemCategories();
    for (qsizetype i = 0; i < fixed.size(); ++i)
        if (fixed[i] && fixed[i]->name == name)
            return int(i);
    return -1;
}

} // namespace

// The unit itself is always left out: leadsBackTo returns true at its first step when held is the
// unit.
QList<const Selection*> attachCandidates(const ArmyList& armyList, const Selection& unit, bool crusade) {
    const bool unitDeployed = unit.deployed.value_or(false);
    struct Candidate {
        const Selection* selection;
        int position;
    };
    // Each candidate's position is computed once here rather than inside the comparator.
    std::vector<Candidate> candidates;
    for (const auto& force : armyList.forces()) {
        if (!force)
            continue;
        for (const auto& held : force->selections()) {
            // A selection without a type, or with any type other than exactly "unit", is skipped.
            if (!held || held->type.value_or(QString()) != QLatin1String("unit"))
                continue;
            if (hasCategoryNamed(*held, QLatin1String("Character")) ||
                hasCategoryNamed(*held, QLatin1String("Epic Hero")))
                continue;
            if (crusade && held->deployed.value_or(false) != unitDeployed)
                continue;
            if (leadsBackTo(armyList, *held, unit))
                continue;
            candidates.push_back({held.get(), categoryPosition(*held)});
        }
    }
    // The stable sort keeps force and selection order among candidates with equal position and
    // equal name.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.position != b.position)
            return a.position < b.position;
        return QStringView(a.selection->name).compare(QStringView(b.selection->name), Qt::CaseSensitive) < 0;
    });
    QList<const Selection*> result;
    for (const Candidate& candidate : candidates)
        result.append(candidate.selection);
    return result;
}

} // namespace RosterEditorEdits
