/*
 * Builds changed copies of the immutable game-data records, safe-to-change copies of profiles, and
 * the JSON forms of characteristics, costs, category links and category entries. Each `copyWith`
 * copies the whole record first, then overwrites only the fields whose `Changes` member holds a
 * value, so every list not given stays shared with the original record.
 */
#include "models/common_models.h"

namespace {

// Assigns only when the optional holds a value; a given empty list still replaces the field, so
// "given empty" and "not given" differ.
template <typename Field, typename Value>
void replaceIfGiven(Field& field, const std::optional<Value>& value) {
    if (value)
        field = *value;
}

// `toStdString` yields UTF-8 bytes, the encoding nlohmann::json expects for its strings.
std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

// Type id, type name, hidden, id, modifier groups and the modified mark always come from this
// profile. Characteristics not given are the very same records, so changing one in place changes
// both profiles.
std::shared_ptr<Profile> Profile::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<Profile>(*this);
    replaceIfGiven(copy->name, changes.name);
    replaceIfGiven(copy->characteristics, changes.characteristics);
    replaceIfGiven(copy->modifiers, changes.modifiers);
    return copy;
}

// Each characteristic is rebuilt from its name, type id and value with the mark cleared. For
// example, three characteristics of which one is modified become three new, unmodified records.
// Modifiers and modifier groups stay shared.
std::shared_ptr<Profile> Profile::deepCopy() const {
    auto copy = std::make_shared<Profile>(*this);
    copy->isModified = false;
    CharacteristicList fresh;
    fresh.reserve(characteristics.size());
    for (const auto& characteristic : characteristics)
        fresh.append(std::make_shared<Characteristic>(
            Characteristic{characteristic->name, characteristic->typeId, characteristic->value, false}));
    copy->characteristics = std::move(fresh);
    return copy;
}

// `ordered_json` keeps the keys in the written order: name, typeId, value, isModified.
OrderedJson Characteristic::toJson() const {
    return OrderedJson{
        {"name", utf8(name)}, {"typeId", utf8(typeId)}, {"value", utf8(value)}, {"isModified", isModified}};
}

OrderedJson Cost::toJson() const {
    return OrderedJson{{"name", utf8(name)}, {"typeId", utf8(typeId)}, {"value", utf8(value)}};
}

OrderedJson CategoryLink::toJson() const {
    return OrderedJson{
        {"targetId", utf8(targetId)}, {"id", utf8(id)}, {"primary", primary}, {"name", utf8(name)}};
}

// Constraints and modifiers are not written.
OrderedJson CategoryEntry::toJson() const {
    return OrderedJson{{"id", utf8(id)}, {"name", utf8(name)}, {"hidden", hidden}};
}

// With empty `Changes` the result is an equal record but a distinct pointer, so under identity
// equality it is a different constraint.
Shared<Constraint> Constraint::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<Constraint>(*this);
    replaceIfGiven(copy->type, changes.type);
    replaceIfGiven(copy->value, changes.value);
    replaceIfGiven(copy->field, changes.field);
    replaceIfGiven(copy->scope, changes.scope);
    replaceIfGiven(copy->shared, changes.shared);
    replaceIfGiven(copy->id, changes.id);
    replaceIfGiven(copy->includeChildSelections, changes.includeChildSelections);
    return copy;
}

// Giving `modifierGroups` makes the optional present, even with an empty list; not giving it keeps
// it absent or present as it was.
Shared<Rule> Rule::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<Rule>(*this);
    replaceIfGiven(copy->id, changes.id);
    replaceIfGiven(copy->name, changes.name);
    replaceIfGiven(copy->description, changes.description);
    replaceIfGiven(copy->hidden, changes.hidden);
    replaceIfGiven(copy->modifiers, changes.modifiers);
    replaceIfGiven(copy->modifierGroups, changes.modifierGroups);
    return copy;
}

// `cost` is an optional pointer, so a given null pointer clears the cost, while an absent one
// keeps it.
Shared<EntryLink> EntryLink::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<EntryLink>(*this);
    replaceIfGiven(copy->id, changes.id);
    replaceIfGiven(copy->name, changes.name);
    replaceIfGiven(copy->hidden, changes.hidden);
    replaceIfGiven(copy->collective, changes.collective);
    replaceIfGiven(copy->import, changes.import);
    replaceIfGiven(copy->targetId, changes.targetId);
    replaceIfGiven(copy->type, changes.type);
    replaceIfGiven(copy->categoryLinks, changes.categoryLinks);
    replaceIfGiven(copy->modifiers, changes.modifiers);
    replaceIfGiven(copy->modifierGroups, changes.modifierGroups);
    replaceIfGiven(copy->constraints, changes.constraints);
    replaceIfGiven(copy->cost, changes.cost);
    replaceIfGiven(copy->number, changes.number);
    replaceIfGiven(copy->entryLinks, changes.entryLinks);
    replaceIfGiven(copy->costs, changes.costs);
    replaceIfGiven(copy->profiles, changes.profiles);
    return copy;
}

// Giving category links, info links or info groups makes those optional fields present.
Shared<SelectionEntry> SelectionEntry::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<SelectionEntry>(*this);
    replaceIfGiven(copy->id, changes.id);
    replaceIfGiven(copy->name, changes.name);
    replaceIfGiven(copy->hidden, changes.hidden);
    replaceIfGiven(copy->type, changes.type);
    replaceIfGiven(copy->categoryLinks, changes.categoryLinks);
    replaceIfGiven(copy->selectionEntries, changes.selectionEntries);
    replaceIfGiven(copy->selectionEntryGroups, changes.selectionEntryGroups);
    replaceIfGiven(copy->costs, changes.costs);
    replaceIfGiven(copy->publicationId, changes.publicationId);
    replaceIfGiven(copy->page, changes.page);
    replaceIfGiven(copy->infoLinks, changes.infoLinks);
    replaceIfGiven(copy->infoGroups, changes.infoGroups);
    replaceIfGiven(copy->profiles, changes.profiles);
    replaceIfGiven(copy->entryLinks, changes.entryLinks);
    replaceIfGiven(copy->constraints, changes.constraints);
    replaceIfGiven(copy->rules, changes.rules);
    replaceIfGiven(copy->modifiers, changes.modifiers);
    replaceIfGiven(copy->modifierGroups, changes.modifierGroups);
    replaceIfGiven(copy->entryLinkid, changes.entryLinkid);
    return copy;
}

// Giving category links makes them present; the default entry id is replaced as plain text.
Shared<SelectionEntryGroup> SelectionEntryGroup::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<SelectionEntryGroup>(*this);
    replaceIfGiven(copy->id, changes.id);
    replaceIfGiven(copy->name, changes.name);
    replaceIfGiven(copy->hidden, changes.hidden);
    replaceIfGiven(copy->selectionEntries, changes.selectionEntries);
    replaceIfGiven(copy->selectionEntryGroups, changes.selectionEntryGroups);
    replaceIfGiven(copy->constraints, changes.constraints);
    replaceIfGiven(copy->entryLinks, changes.entryLinks);
    replaceIfGiven(copy->defaultSelectionEntryId, changes.defaultSelectionEntryId);
    replaceIfGiven(copy->modifiers, changes.modifiers);
    replaceIfGiven(copy->modifierGroups, changes.modifierGroups);
    replaceIfGiven(copy->categoryLinks, changes.categoryLinks);
    return copy;
}
