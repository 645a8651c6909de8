// The edits the roster screens make directly on the roster records: named
// notes and counters of a roster; counters, notes, name, deployed mark and
// copies of a selection; removing child selections.

#include "models/army_list.h"

#include "utils/number_utils.h"
#include "utils/text_sanitization_utils.h"

namespace {

constexpr int kNameLength = 50;
constexpr int kTextLength = 1000;

QString cleanName(const QString& name) {
    return TextSanitizationUtils::sanitizeText(name, kNameLength);
}
QString cleanText(const QString& text) {
    return TextSanitizationUtils::sanitizeText(text, kTextLength, true);
}

// "<base> Copy", else "<base> Copy 1", "<base> Copy 2", ... whichever the map
// does not hold yet. The name is not cut back after the suffix.
template <typename V> QString copyName(const OrderedMap<V>& map, const QString& base) {
    QString candidate = base + QStringLiteral(" Copy");
    for (int number = 1; map.contains(candidate); ++number)
        candidate = base + QStringLiteral(" Copy %1").arg(number);
    return candidate;
}

// The key an edit of `name` works on: the name as stored when the map holds
// exactly that name (a copy's name may be longer than a new name may be, and
// a roster written elsewhere may hold characters a new name drops), else the
// cleaned name a new entry takes.
template <typename V> QString keyFor(const std::optional<OrderedMap<V>>& map, const QString& name) {
    if (map && map->contains(name))
        return name;
    return cleanName(name);
}

void addToCounter(std::optional<CounterMap>& counters, const QString& name, int64_t delta) {
    if (!counters)
        counters.emplace();
    counters->insert(name, NumberUtils::saturatingAdd(counters->value(name).value_or(0), delta));
}

template <typename V> void removeEntry(std::optional<OrderedMap<V>>& map, const QString& name) {
    if (!map)
        return;
    map->remove(name);
    if (map->isEmpty())
        map.reset();
}

void duplicateCounterIn(std::optional<CounterMap>& counters, const QString& name) {
    if (!counters)
        return;
    const std::optional<int64_t> value = counters->value(name);
    if (!value)
        return;
    counters->insert(copyName(*counters, cleanName(name)), *value);
}

} // namespace

// --- Roster -------------------------------------------------------------------

void ArmyList::setNamedNote(const QString& name, const QString& text) {
    if (!notes)
        notes.emplace();
    notes->insert(keyFor(notes, name), cleanText(text));
}

void ArmyList::removeNamedNote(const QString& name) {
    removeEntry(notes, name);
}

void ArmyList::duplicateNamedNote(const QString& name) {
    if (!notes)
        return;
    const std::optional<QString> text = notes->value(name);
    if (!text)
        return;
    notes->insert(copyName(*notes, cleanName(name)), cleanText(*text));
}

void ArmyList::setCounter(const QString& name, int64_t value) {
    const QString key = keyFor(counters, name);
    if (!counters)
        counters.emplace();
    counters->insert(key, value);
}

void ArmyList::incrementCounter(const QString& name) {
    addToCounter(counters, keyFor(counters, name), 1);
}

void ArmyList::decrementCounter(const QString& name) {
    addToCounter(counters, keyFor(counters, name), -1);
}

void ArmyList::removeCounter(const QString& name) {
    removeEntry(counters, name);
}

void ArmyList::duplicateCounter(const QString& name) {
    duplicateCounterIn(counters, name);
}

// --- Selection ------------------------------------------------------------------

void Selection::setCounter(const QString& name, int64_t value) {
    const QString key = keyFor(counters, name);
    if (key.isEmpty())
        return;
    if (!counters)
        counters.emplace();
    counters->insert(key, value);
}

void Selection::incrementCounter(const QString& name) {
    const QString key = keyFor(counters, name);
    if (!key.isEmpty())
        addToCounter(counters, key, 1);
}

void Selection::decrementCounter(const QString& name) {
    const QString key = keyFor(counters, name);
    if (!key.isEmpty())
        addToCounter(counters, key, -1);
}

void Selection::removeCounter(const QString& name) {
    removeEntry(counters, name);
}

void Selection::duplicateCounter(const QString& name) {
    duplicateCounterIn(counters, name);
}

void Selection::setNotes(const QString& text) {
    notes = cleanText(text);
}

void Selection::rename(const QString& newName) {
    name = cleanName(newName);
}

void Selection::toggleDeployed() {
    deployed = !deployed.value_or(false);
}

std::unique_ptr<Selection> Selection::clone() const {
    auto copy = std::make_unique<Selection>(generateUniqueId(), name, entryId, number);
    copy->type = type;
    if (categories) {
        // New categories with the same rules and profiles.
        copy->categories = *categories;
    }
    if (profiles) {
        ProfileList copied;
        copied.reserve(profiles->size());
        for (const auto& profile : *profiles) {
            auto fresh = profile->copyWith({});
            fresh->isModified = false;
            CharacteristicList characteristics;
            characteristics.reserve(profile->characteristics.size());
            for (const auto& characteristic : profile->characteristics)
                characteristics.append(std::make_shared<Characteristic>(*characteristic));
            fresh->characteristics = std::move(characteristics);
            copied.append(std::move(fresh));
        }
        copy->profiles = std::move(copied);
    }
    copy->resetSelections(true);
    for (const auto& child : m_selections)
        copy->appendSelection(child->clone());
    copy->costs = costs;
    copy->publicationId = publicationId;
    copy->page = page;
    copy->infoLinks = infoLinks;
    copy->constraints = constraints;
    copy->rules = rules;
    copy->entryGroupId = entryGroupId;
    copy->notes = notes;
    copy->attached = attached;
    copy->counters = counters;
    copy->deployed = deployed;
    return copy;
}

void Selection::removeSelectionFromSelection(const QString& entryId) {
    std::erase_if(m_selections, [&](const std::unique_ptr<Selection>& child) {
        return EntryPath::lastSegment(child->entryId) == entryId;
    });
}

void Selection::clearSelections(const QString& groupId) {
    std::erase_if(m_selections, [&](const std::unique_ptr<Selection>& child) {
        return child->entryGroupId && EntryPath::lastSegment(*child->entryGroupId) == groupId;
    });
}
