/*
 * Reads the element records that a catalogue is built from. Each Type::fromXml builds one record
 * from an element in either form, pugi::xml_node or XmlSupport::PlainElement. Attributes are read
 * in one forEachAttribute pass and child containers in one forEachElement pass, and nested records
 * are read recursively through readRecord and appendItems. The readers with no child lists, except
 * Characteristic, call checkChildrenDepth instead of walking the children. The parse* functions
 * read one named container of a pugi element, and every template is instantiated at the end for
 * both forms.
 */
#include "parsers/common_models_parser.h"

#include "parsers/plain_xml_reader.h"
#include "parsers/xml_support.h"
#include "utils/record_arena.h"

using namespace XmlSupport;

namespace {

// Tells, for attributes numbered 0 to 31, whether this is the first one met.
class FirstOfEach {
public:
    // Sets the attribute's bit and reports whether it was clear before. attribute must lie between
    // 0 and 31, because shifting a uint32_t by 32 or more is undefined. Example: first(2) returns
    // true, a second first(2) returns false, and first(3) is not affected.
    bool operator()(int attribute) {
        const uint32_t bit = uint32_t(1) << attribute;
        const bool first = !(m_seen & bit);
        m_seen |= bit;
        return first;
    }

private:
    // One bit per attribute number. It starts clear, so each element needs a new FirstOfEach.
    uint32_t m_seen = 0;
};

} // namespace

// --- Modifiers, conditions, repeats ---------------------------------------

template <typename Element> Shared<Condition> Condition::fromXml(const Element& element) {
    auto condition = makeRecord<Condition>();
    // Each occurrence is assigned in turn, so a name that appears twice keeps its last value,
    // unlike in Repeat. value is read as a whole number, and attributes with other names are
    // passed over.
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "field"))
            condition->field = textValue(value);
        else if (is(name, "scope"))
            condition->scope = textValue(value);
        else if (is(name, "value"))
            condition->value = wholeValue(value);
        else if (is(name, "shared"))
            condition->shared = flagValue(value);
        else if (is(name, "includeChildSelections"))
            condition->includeChildSelections = flagValue(value);
        else if (is(name, "childId"))
            condition->childId = textValue(value);
        else if (is(name, "type"))
            condition->type = textValue(value);
    });
    // Called after the attributes, as in the other readers without child lists; no child element
    // is read into the condition.
    checkChildrenDepth(element);
    return condition;
}

template <typename Element> Shared<ConditionGroup> ConditionGroup::fromXml(const Element& element) {
    auto group = makeRecord<ConditionGroup>();
    group->type = attrText(element, "type");
    // Both containers are read recursively. Each further container of the same name appends to the
    // same list, and any other child gets false.
    forEachElement(element, [&](const auto& child, const char* name) {
        if (is(name, "conditions"))
            appendItems(group->conditions, child, "condition", readRecord<Condition>);
        else if (is(name, "conditionGroups"))
            appendItems(group->conditionGroups, child, "conditionGroup", readRecord<ConditionGroup>);
        else
            return false;
        return true;
    });
    return group;
}

template <typename Element> Shared<Repeat> Repeat::fromXml(const Element& element) {
    auto repeat = makeRecord<Repeat>();
    // One pass over the attributes; the first of a name counts, as a look-up
    // by name would find it.
    FirstOfEach first;
    // Each name has its own number from 0 to 6, which keeps within FirstOfEach's 32 bits.
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "value")) {
            if (first(0))
                repeat->value = wholeValue(value);
        } else if (is(name, "field")) {
            if (first(1))
                repeat->field = textValue(value);
        } else if (is(name, "scope")) {
            if (first(2))
                repeat->scope = textValue(value);
        } else if (is(name, "childId")) {
            if (first(3))
                repeat->childId = textValue(value);
        } else if (is(name, "shared")) {
            if (first(4))
                repeat->shared = flagValue(value);
        } else if (is(name, "roundUp")) {
            if (first(5))
                repeat->roundUp = flagValue(value);
        } else if (is(name, "includeChildSelections")) {
            // true when missing
            if (first(6))
                repeat->includeChildSelections = flagValue(value);
        }
    });
    checkChildrenDepth(element);
    return repeat;
}

template <typename Element> Shared<Modifier> Modifier::fromXml(const Element& element) {
    auto modifier = makeRecord<Modifier>();
    // Every attribute is kept as text here, value included. A name that appears twice keeps its
    // last value.
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "type"))
            modifier->type = textValue(value);
        else if (is(name, "value"))
            modifier->value = textValue(value);
        else if (is(name, "field"))
            modifier->field = textValue(value);
        else if (is(name, "affects"))
            modifier->affects = textValue(value);
        else if (is(name, "scope"))
            modifier->scope = textValue(value);
        else if (is(name, "join"))
            modifier->join = textValue(value);
    });
    forEachElement(element, [&](const auto& child, const char* name) {
        if (is(name, "conditions")) {
            appendItems(modifier->conditions, child, "condition", readRecord<Condition>);
        } else if (is(name, "conditionGroups")) {
            appendItems(modifier->conditionGroups, child, "conditionGroup", readRecord<ConditionGroup>);
        } else if (is(name, "repeats") && !modifier->repeats) {
            // Only the first repeats container is read. emplace makes repeats present, empty when
            // the container holds no repeat, so a later repeats child fails the !modifier->repeats
            // test and gets false. With no container at all, repeats stays absent.
            modifier->repeats.emplace();
            appendItems(*modifier->repeats, child, "repeat", readRecord<Repeat>);
        } else
            return false;
        return true;
    });
    return modifier;
}

template <typename Element> Shared<ModifierGroup> ModifierGroup::fromXml(const Element& element) {
    auto group = makeRecord<ModifierGroup>();
    // type is read with attrOptional, whereas ConditionGroup reads its type with attrText.
    group->type = attrOptional(element, "type");
    // Nested modifier groups are not read.
    forEachElement(element, [&](const auto& child, const char* name) {
        if (is(name, "modifiers"))
            appendItems(group->modifiers, child, "modifier", readRecord<Modifier>);
        else if (is(name, "conditions"))
            appendItems(group->conditions, child, "condition", readRecord<Condition>);
        else if (is(name, "conditionGroups"))
            appendItems(group->conditionGroups, child, "conditionGroup", readRecord<ConditionGroup>);
        else
            return false;
        return true;
    });
    return group;
}

SharedList<Modifier> parseModifiers(const pugi::xml_node& element) {
    // Reads the modifier items of the element's modifiers container through readItems; these list
    // readers exist only for the pugi form.
    return readItems<Shared<Modifier>>(element, "modifiers", "modifier", readRecord<Modifier>);
}

SharedList<ModifierGroup> parseModifierGroups(const pugi::xml_node& element) {
    return readItems<Shared<ModifierGroup>>(element, "modifierGroups", "modifierGroup",
                                            readRecord<ModifierGroup>);
}

// --- Profiles --------------------------------------------------------------

template <typename Element>
std::shared_ptr<Characteristic> Characteristic::fromXml(const Element& element, bool sharedForm) {
    auto characteristic = makeRecord<Characteristic>();
    // In the shared form the isModified attribute is passed over, so the field keeps the record's
    // default.
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "name"))
            characteristic->name = textValue(value);
        else if (is(name, "typeId"))
            characteristic->typeId = textValue(value);
        else if (!sharedForm && is(name, "isModified"))
            characteristic->isModified = flagValue(value);
    });
    // The value is the element's own text content, read after its attributes.
    characteristic->value = textContent(element);
    return characteristic;
}

// sharedForm is handed on to every characteristic, so a shared profile passes over isModified on
// itself and on its characteristics alike.
template <typename Element>
std::shared_ptr<Profile> Profile::fromXml(const Element& element, bool sharedForm) {
    auto profile = makeRecord<Profile>();
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "name"))
            profile->name = textValue(value);
        else if (is(name, "typeId"))
            profile->typeId = textValue(value);
        else if (is(name, "typeName"))
            profile->typeName = textValue(value);
        else if (is(name, "hidden"))
            profile->hidden = flagValue(value);
        else if (is(name, "id"))
            profile->id = uniqueValue(value);
        else if (!sharedForm && is(name, "isModified"))
            profile->isModified = flagValue(value);
    });
    // Repeated containers append to the same list. Profiles hold no nested profiles here, and any
    // other child gets false.
    forEachElement(element, [&](const auto& child, const char* name) {
        if (is(name, "characteristics")) {
            appendItems(profile->characteristics, child, "characteristic",
                        [sharedForm](const auto& item) { return Characteristic::fromXml(item, sharedForm); });
        } else if (is(name, "modifiers")) {
            appendItems(profile->modifiers, child, "modifier", readRecord<Modifier>);
        } else if (is(name, "modifierGroups")) {
            appendItems(profile->modifierGroups, child, "modifierGroup", readRecord<ModifierGroup>);
        } else
            return false;
        return true;
    });
    return profile;
}

// --- Entries, links, categories, rules, costs, constraints ------------------

template <typename Element> Shared<Cost> Cost::fromXml(const Element& element) {
    auto cost = makeRecord<Cost>();
    // Cost keeps value as text, whereas Condition, Repeat and Constraint read it as a whole
    // number. A name that appears twice keeps its last value.
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "name"))
            cost->name = textValue(value);
        else if (is(name, "typeId"))
            cost->typeId = textValue(value);
        else if (is(name, "value"))
            cost->value = textValue(value);
    });
    checkChildrenDepth(element);
    return cost;
}

template <typename Element> Shared<Constraint> Constraint::fromXml(const Element& element) {
    auto constraint = makeRecord<Constraint>();
    // id goes through uniqueValue, as the other ids do, and value goes through wholeValue.
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "type"))
            constraint->type = textValue(value);
        else if (is(name, "value"))
            constraint->value = wholeValue(value);
        else if (is(name, "field"))
            constraint->field = textValue(value);
        else if (is(name, "scope"))
            constraint->scope = textValue(value);
        else if (is(name, "shared"))
            constraint->shared = flagValue(value);
        else if (is(name, "id"))
            constraint->id = uniqueValue(value);
        else if (is(name, "includeChildSelections"))
            constraint->includeChildSelections = flagValue(value);
    });
    checkChildrenDepth(element);
    return constraint;
}

template <typename Element> Shared<CategoryLink> CategoryLink::fromXml(const Element& element) {
    auto link = makeRecord<CategoryLink>();
    // A categoryLink's attributes only; its children are not read.
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "targetId"))
            link->targetId = textValue(value);
        else if (is(name, "id"))
            link->id = uniqueValue(value);
        else if (is(name, "primary"))
            link->primary = flagValue(value);
        else if (is(name, "name"))
            link->name = textValue(value);
    });
    checkChildrenDepth(element);
    return link;
}

template <typename Element> Shared<CategoryEntry> CategoryEntry::fromXml(const Element& element) {
    auto entry = makeRecord<CategoryEntry>();
    // id, name and hidden are each looked up by name rather than read in one attribute pass.
    entry->id = attrUnique(element, "id");
    entry->name = attrText(element, "name");
    entry->hidden = attrFlag(element, "hidden");
    forEachElement(element, [&](const auto& child, const char* name) {
        if (is(name, "constraints"))
            appendItems(entry->constraints, child, "constraint", readRecord<Constraint>);
        else if (is(name, "modifiers"))
            appendItems(entry->modifiers, child, "modifier", readRecord<Modifier>);
        else
            return false;
        return true;
    });
    return entry;
}

template <typename Element> Shared<Rule> Rule::fromXml(const Element& element, bool sharedForm) {
    auto rule = makeRecord<Rule>();
    rule->id = attrUnique(element, "id");
    rule->name = attrText(element, "name");
    rule->hidden = attrFlag(element, "hidden");
    // In the non-shared form, modifierGroups is made present, empty until a container is read. In
    // the shared form it stays absent, and the modifierGroups branch below requires !sharedForm,
    // so such a child gets false.
    if (!sharedForm)
        rule->modifierGroups.emplace();
    bool descriptionSeen = false;
    forEachElement(element, [&](const auto& child, const char* name) {
        // Only the first description child sets the text. Later ones fail the descriptionSeen test
        // and get false, as unknown children do.
        if (is(name, "description") && !descriptionSeen) {
            rule->description = textContent(child);
            descriptionSeen = true;
        } else if (is(name, "modifiers")) {
            appendItems(rule->modifiers, child, "modifier", readRecord<Modifier>);
        } else if (!sharedForm && is(name, "modifierGroups")) {
            appendItems(*rule->modifierGroups, child, "modifierGroup", readRecord<ModifierGroup>);
        } else
            return false;
        return true;
    });
    return rule;
}

template <typename Element> Shared<InfoLink> InfoLink::fromXml(const Element& element) {
    auto link = makeRecord<InfoLink>();
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "name"))
            link->name = textValue(value);
        else if (is(name, "hidden"))
            link->hidden = flagValue(value);
        else if (is(name, "type"))
            link->type = textValue(value);
        else if (is(name, "id"))
            link->id = uniqueValue(value);
        else if (is(name, "targetId"))
            link->targetId = textValue(value);
    });
    forEachElement(element, [&](const auto& child, const char* name) {
        // Only modifiers containers are read; any other child gets false.
        if (!is(name, "modifiers"))
            return false;
        appendItems(link->modifiers, child, "modifier", readRecord<Modifier>);
        return true;
    });
    return link;
}

template <typename Element> Shared<InfoGroup> InfoGroup::fromXml(const Element& element) {
    auto group = makeRecord<InfoGroup>();
    group->id = attrUnique(element, "id");
    group->name = attrText(element, "name");
    group->hidden = attrFlag(element, "hidden");
    forEachElement(element, [&](const auto& child, const char* name) {
        // Nested infoGroups are read recursively through readRecord<InfoGroup>.
        if (is(name, "profiles"))
            appendItems(group->profiles, child, "profile", readRecord<Profile>);
        else if (is(name, "infoGroups"))
            appendItems(group->infoGroups, child, "infoGroup", readRecord<InfoGroup>);
        else if (is(name, "modifiers"))
            appendItems(group->modifiers, child, "modifier", readRecord<Modifier>);
        else
            return false;
        return true;
    });
    return group;
}

template <typename Element> Shared<EntryLink> EntryLink::fromXml(const Element& element) {
    auto link = makeRecord<EntryLink>();
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "id"))
            link->id = uniqueValue(value);
        else if (is(name, "name"))
            link->name = textValue(value);
        else if (is(name, "hidden"))
            link->hidden = flagValue(value);
        else if (is(name, "collective"))
            link->collective = flagValue(value);
        else if (is(name, "import"))
            link->import = flagValue(value);
        else if (is(name, "targetId"))
            link->targetId = textValue(value);
        else if (is(name, "type"))
            link->type = textValue(value);
        else if (is(name, "number"))
            link->number = wholeValue(value);
    });
    // costsSeen records that a costs container has been met, whether or not it held a cost.
    // categoryLinksSeen, not the field, marks the first categoryLinks container here, so later
    // ones get false.
    bool categoryLinksSeen = false;
    bool costsSeen = false;
    forEachElement(element, [&](const auto& child, const char* name) {
        if (is(name, "costs")) {
            // Notes where this container's costs begin in the list, so that the first item it
            // added can be found.
            const qsizetype before = link->costs.size();
            appendItems(link->costs, child, "cost", readRecord<Cost>);
            // The first cost of the first container, as a record of its own.
            if (!costsSeen && link->costs.size() > before) {
                // The copy is a new record, so link->cost and link->costs.at(before) are separate
                // objects. Example: if the first container is empty and the second holds one cost,
                // costs has size 1 but cost stays unset, because costsSeen is already true when
                // the second container is read.
                auto first = makeRecord<Cost>();
                *first = *link->costs.at(before);
                link->cost = first;
            }
            costsSeen = true;
        } else if (is(name, "modifiers")) {
            appendItems(link->modifiers, child, "modifier", readRecord<Modifier>);
        } else if (is(name, "modifierGroups")) {
            appendItems(link->modifierGroups, child, "modifierGroup", readRecord<ModifierGroup>);
        } else if (is(name, "constraints")) {
            appendItems(link->constraints, child, "constraint", readRecord<Constraint>);
        } else if (is(name, "entryLinks")) {
            appendItems(link->entryLinks, child, "entryLink", readRecord<EntryLink>);
        } else if (is(name, "profiles")) {
            appendItems(link->profiles, child, "profile", readRecord<Profile>);
        } else if (is(name, "categoryLinks") && !categoryLinksSeen) {
            appendItems(link->categoryLinks, child, "categoryLink", readRecord<CategoryLink>);
            categoryLinksSeen = true;
        } else
            return false;
        return true;
    });
    return link;
}

template <typename Element> Shared<SelectionEntry> SelectionEntry::fromXml(const Element& element) {
    auto entry = makeRecord<SelectionEntry>();
    // publicationId and page are kept as text; a name that appears twice keeps its last value.
    forEachAttribute(element, [&](const char* name, const char* value) {
        if (is(name, "id"))
            entry->id = uniqueValue(value);
        else if (is(name, "name"))
            entry->name = textValue(value);
        else if (is(name, "hidden"))
            entry->hidden = flagValue(value);
        else if (is(name, "type"))
            entry->type = textValue(value);
        else if (is(name, "publicationId"))
            entry->publicationId = textValue(value);
        else if (is(name, "page"))
            entry->page = textValue(value);
    });
    // Made present before the children are read, so every entry has both lists, empty when there
    // is no container. categoryLinks is present only when a container exists.
    entry->infoLinks.emplace();
    entry->infoGroups.emplace();
    forEachElement(element, [&](const auto& child, const char* name) {
        if (is(name, "selectionEntries")) {
            appendItems(entry->selectionEntries, child, "selectionEntry", readRecord<SelectionEntry>);
        } else if (is(name, "selectionEntryGroups")) {
            appendItems(entry->selectionEntryGroups, child, "selectionEntryGroup",
                        readRecord<SelectionEntryGroup>);
        } else if (is(name, "costs")) {
            appendItems(entry->costs, child, "cost", readRecord<Cost>);
        } else if (is(name, "profiles")) {
            appendItems(entry->profiles, child, "profile", readRecord<Profile>);
        } else if (is(name, "entryLinks")) {
            appendItems(entry->entryLinks, child, "entryLink", readRecord<EntryLink>);
        } else if (is(name, "constraints")) {
            appendItems(entry->constraints, child, "constraint", readRecord<Constraint>);
        } else if (is(name, "rules")) {
            appendItems(entry->rules, child, "rule", readRecord<Rule>);
        } else if (is(name, "modifiers")) {
            appendItems(entry->modifiers, child, "modifier", readRecord<Modifier>);
        } else if (is(name, "modifierGroups")) {
            appendItems(entry->modifierGroups, child, "modifierGroup", readRecord<ModifierGroup>);
        } else if (is(name, "infoLinks")) {
            appendItems(*entry->infoLinks, child, "infoLink", readRecord<InfoLink>);
        } else if (is(name, "infoGroups")) {
            appendItems(*entry->infoGroups, child, "infoGroup", readRecord<InfoGroup>);
        } else if (is(name, "categoryLinks") && !entry->categoryLinks) {
            // The first categoryLinks container makes the list present and fills it. A later one
            // finds it already set and gets false.
            entry->categoryLinks.emplace();
            appendItems(*entry->categoryLinks, child, "categoryLink", readRecord<CategoryLink>);
        } else
            return false;
        return true;
    });
    return entry;
}

// Reads the same containers as SelectionEntry except costs, profiles, rules, infoLinks and
// infoGroups, which get false here.
template <typename Element> Shared<SelectionEntryGroup> SelectionEntryGroup::fromXml(const Element& element) {
    auto group = makeRecord<SelectionEntryGroup>();
    group->id = attrUnique(element, "id");
    group->name = attrText(element, "name");
    group->hidden = attrFlag(element, "hidden");
    // Read as plain text; nothing here checks that it names one of the group's entries.
    group->defaultSelectionEntryId = attrText(element, "defaultSelectionEntryId");
    forEachElement(element, [&](const auto& child, const char* name) {
        if (is(name, "selectionEntries")) {
            appendItems(group->selectionEntries, child, "selectionEntry", readRecord<SelectionEntry>);
        } else if (is(name, "selectionEntryGroups")) {
            appendItems(group->selectionEntryGroups, child, "selectionEntryGroup",
                        readRecord<SelectionEntryGroup>);
        } else if (is(name, "constraints")) {
            appendItems(group->constraints, child, "constraint", readRecord<Constraint>);
        } else if (is(name, "entryLinks")) {
            appendItems(group->entryLinks, child, "entryLink", readRecord<EntryLink>);
        } else if (is(name, "modifiers")) {
            appendItems(group->modifiers, child, "modifier", readRecord<Modifier>);
        } else if (is(name, "modifierGroups")) {
            appendItems(group->modifierGroups, child, "modifierGroup", readRecord<ModifierGroup>);
        } else if (is(name, "categoryLinks") && !group->categoryLinks) {
            group->categoryLinks.emplace();
            appendItems(*group->categoryLinks, child, "categoryLink", readRecord<CategoryLink>);
        } else
            return false;
        return true;
    });
    return group;
}

// --- Shared list readers ---------------------------------------------------

SharedList<EntryLink> parseEntryLinks(const pugi::xml_node& element) {
    return readItems<Shared<EntryLink>>(element, "entryLinks", "entryLink", readRecord<EntryLink>);
}

std::optional<SharedList<CategoryLink>> parseCategoryLinks(const pugi::xml_node& element) {
    // Only the first categoryLinks child is used. With none the result is absent, and with an
    // empty one it is an empty list.
    const pugi::xml_node container = firstChild(element, "categoryLinks");
    if (!container)
        return std::nullopt;
    SharedList<CategoryLink> links;
    // When t_readChecks is null there is no depth accounting, and the items are read directly.
    ReadChecks* checks = t_readChecks;
    if (!checks) {
        appendItems(links, container, "categoryLink", readRecord<CategoryLink>);
        return links;
    }
    // Under ReadChecks the container is one level below the element being read.
    const int depth = checks->depth;
    // checkSubtree runs only when the container itself lies beyond kMaxElementDepth. Example: at
    // depth 10 the items are read with checks->depth set to 11, and it returns to 10 afterwards.
    if (depth + 1 > kMaxElementDepth)
        checkSubtree(container, depth + 1);
    checks->depth = depth + 1;
    appendItems(links, container, "categoryLink", readRecord<CategoryLink>);
    // Restoring the depth lets later reads under the same element start from that element's own
    // level.
    checks->depth = depth;
    return links;
}

SharedList<Constraint> parseConstraints(const pugi::xml_node& element) {
    return readItems<Shared<Constraint>>(element, "constraints", "constraint", readRecord<Constraint>);
}

SharedList<Cost> parseCosts(const pugi::xml_node& element) {
    return readItems<Shared<Cost>>(element, "costs", "cost", readRecord<Cost>);
}

Shared<Cost> parseCost(const pugi::xml_node& element) {
    // Takes the first cost of the first costs container, and gives nullptr when that container is
    // missing or holds no cost.
    const pugi::xml_node first = firstChild(firstChild(element, "costs"), "cost");
    // Calls Cost::fromXml directly rather than going through readRecord, as the list readers do.
    return first ? Cost::fromXml(first) : nullptr;
}

SharedList<InfoLink> parseInfoLinks(const pugi::xml_node& element) {
    return readItems<Shared<InfoLink>>(element, "infoLinks", "infoLink", readRecord<InfoLink>);
}

// --- The two forms of each element reader ------------------------------------

#define READ_BOTH_FORMS(Type)                                                                                \
    template Shared<Type> Type::fromXml(const pugi::xml_node&);                                              \
    template Shared<Type> Type::fromXml(const XmlSupport::PlainElement&);
// Explicit instantiations for both element forms, because the templates are defined only in this
// file. Characteristic, Profile and Rule also take the sharedForm flag, so they are instantiated
// by hand after the macro.
READ_BOTH_FORMS(Condition)
READ_BOTH_FORMS(ConditionGroup)
READ_BOTH_FORMS(Repeat)
READ_BOTH_FORMS(Modifier)
READ_BOTH_FORMS(ModifierGroup)
READ_BOTH_FORMS(Cost)
READ_BOTH_FORMS(Constraint)
READ_BOTH_FORMS(CategoryLink)
READ_BOTH_FORMS(CategoryEntry)
READ_BOTH_FORMS(InfoLink)
READ_BOTH_FORMS(InfoGroup)
READ_BOTH_FORMS(EntryLink)
READ_BOTH_FORMS(SelectionEntry)
READ_BOTH_FORMS(SelectionEntryGroup)
#undef READ_BOTH_FORMS
template std::shared_ptr<Characteristic> Characteristic::fromXml(const pugi::xml_node&, bool);
template std::shared_ptr<Characteristic> Characteristic::fromXml(const XmlSupport::PlainElement&, bool);
template std::shared_ptr<Profile> Profile::fromXml(const pugi::xml_node&, bool);
template std::shared_ptr<Profile> Profile::fromXml(const XmlSupport::PlainElement&, bool);
template Shared<Rule> Rule::fromXml(const pugi::xml_node&, bool);
template Shared<Rule> Rule::fromXml(const XmlSupport::PlainElement&, bool);
