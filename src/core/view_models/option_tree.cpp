/*
 * Builds the option tree's node list for a unit from its entry data and its current selections.
 * `build` walks entries, entry groups and entry links recursively. Each visible option becomes a
 * node bound to the shown child of its holding selection, or, when not chosen, to a placeholder
 * owned by this tree whose nodes get disabled controls. Group nodes work out their count, check
 * box or stepper, and expansion state, and build their children only when expanded, writing
 * auto-expanded keys into the caller's set. A DataWalkGuard step wraps each entry and group visit,
 * and a refused step yields no nodes for that branch.
 */
#include "view_models/option_tree.h"

#include "rules/constraints_service.h"
#include "rules/rules_engine.h"
#include "services/cost_service.h"
#include "utils/number_utils.h"

#include <algorithm>

namespace {

QString groupPathOf(const Selection& selection) {
    // A missing and an empty entryGroupId both mean the child sits outside any group.
    return selection.entryGroupId.value_or(QString());
}

} // namespace

OptionTree::OptionTree(const OptionTreeInputs& inputs, QSet<QString>& expandedKeys,
                       const QSet<QString>& userCollapsedKeys)
    : m_in(inputs), m_expandedKeys(expandedKeys), m_userCollapsed(userCollapsedKeys) {
    // Worked out once per tree; it is false without a roster. It adds "Enhancement" to the names
    // that keep groups collapsed.
    m_crusade = m_in.roster && CostService::instance().isCrusadeForce(*m_in.roster);
}

QList<OptionNode> OptionTree::build(const SelectionEntry& unitEntry, Selection& unit) {
    return _buildSelectionsEntries(unitEntry, unit);
}

// Each call makes a new placeholder kept alive in m_placeholders, so references held by nodes stay
// valid for this tree's lifetime. Placeholders are told apart by address, not content.
Selection& OptionTree::placeholder() {
    auto selection = std::make_unique<Selection>(QString(), QStringLiteral("Default Selection"), QString(), 0);
    m_placeholders.push_back(std::move(selection));
    return *m_placeholders.back();
}

bool OptionTree::isPlaceholder(const Selection& selection) const {
    for (const auto& placeholder : m_placeholders) {
        if (placeholder.get() == &selection)
            return true;
    }
    return false;
}

bool OptionTree::visible(const RulesSubject& record) const {
    return !m_in.engine->isEntryHidden(record, m_in.selectedSelection);
}

Shared<SelectionEntry> OptionTree::resolved(const Shared<SelectionEntry>& entry) const {
    return m_in.engine->resolveProfiles(entry);
}

// The checks run in order, so "Crusade Warlord Traits" gets 1.
int OptionTree::titlePriority(const QString& title) {
    if (title.contains(QLatin1String("Warlord")))
        return 1;
    if (title.contains(QLatin1String("Enhancements")))
        return 2;
    if (title.contains(QLatin1String("Crusade")))
        return 3;
    return 0;
}

bool OptionTree::controlBelowName(double titleWidth, OptionControl control) {
    // For example, a title width of 200 leaves 90, so a check box (24) fits beside the name while
    // a stepper (104) goes below. Other controls need 0 and never go below.
    const double needed = control == OptionControl::CheckBox ? 24 : control == OptionControl::Stepper ? 104 : 0;
    return titleWidth * 0.45 < needed;
}

QStringList OptionTree::_collapsedGroupNames(bool crusadeRoster) {
    // These names are later matched as substrings of group names and paths.
    QStringList names{QStringLiteral("Crusade")};
    if (crusadeRoster)
        names.append(QStringLiteral("Enhancement"));
    return names;
}

Selection* OptionTree::shownChild(const Selection& holding, const QString& entryId,
                                  const std::optional<QString>& groupId) {
    // Children are matched by the last segment of their entryId, first match in child order. With
    // a groupId, the child's path must be non-empty and end in that id; without one, the path must
    // be empty.
    for (const auto& child : holding.selections()) {
        if (EntryPath::lastSegment(child->entryId) != entryId)
            continue;
        const QString groupPath = groupPathOf(*child);
        if (groupId ? EntryPath::lastSegment(groupPath) == *groupId && !groupPath.isEmpty() : groupPath.isEmpty())
            return child.get();
    }
    return nullptr;
}

Selection* OptionTree::getExistingSelection(const Selection& holding, const QString& entryId) {
    // Unlike `shownChild`, the group path is ignored, so a grouped child can be returned.
    for (const auto& child : holding.selections()) {
        if (EntryPath::lastSegment(child->entryId) == entryId)
            return child.get();
    }
    return nullptr;
}

QList<OptionNode> OptionTree::_buildSelectionsEntries(const SelectionEntry& entry, Selection& holding,
                                                      const QString& parentGroupName) {
    QList<OptionNode> nodes;
    // The guard step lives for this whole call, covering the nested builds below.
    DataWalkGuard::Step step(m_guard, entry.id, entry.name);
    if (!step)
        return nodes;

    if (!entry.selectionEntries.isEmpty()) {
        // The spacer key includes both entry and holding ids, so it stays unique across repeated
        // holdings.
        nodes.append(OptionNode{.kind = OptionNodeKind::Spacer,
                                .nodeKey = QStringLiteral("spacer_entries_") + entry.id + QLatin1Char('_') +
                                           holding.id});
        for (const auto& child : entry.selectionEntries) {
            if (!child || !visible(RulesSubject(*child)))
                continue;
            Shared<SelectionEntry> option = resolved(child);
            // Direct entries look only at ungrouped children; an unchosen option gets its own
            // fresh placeholder.
            Selection* shown = shownChild(holding, child->id, std::nullopt);
            nodes.append(buildSelectionTile(option, shown ? *shown : placeholder(), holding, parentGroupName));
        }
    }
    if (!entry.selectionEntryGroups.isEmpty())
        nodes.append(_buildSelectionEntryGroups(entry, holding, parentGroupName));
    if (!entry.entryLinks.isEmpty())
        nodes.append(_buildEntryLinks(entry.entryLinks, holding, parentGroupName));

    // The stable sort keeps options, spacers and ordinary groups (priority 0) in build order at
    // the front, followed by Warlord, Enhancements and then Crusade groups.
    std::stable_sort(nodes.begin(), nodes.end(), [](const OptionNode& a, const OptionNode& b) {
        const int priorityA = a.kind == OptionNodeKind::Group ? titlePriority(a.title) : 0;
        const int priorityB = b.kind == OptionNodeKind::Group ? titlePriority(b.title) : 0;
        return priorityA < priorityB;
    });
    return nodes;
}

QList<OptionNode> OptionTree::_buildSelectionEntryGroups(const SelectionEntry& entry, Selection& holding,
                                                         const QString& groupPath) {
    QList<OptionNode> nodes;
    nodes.append(OptionNode{.kind = OptionNodeKind::Spacer,
                            .nodeKey = QStringLiteral("spacer_groups_") + entry.id + QLatin1Char('_') + holding.id});
    for (const auto& group : entry.selectionEntryGroups) {
        if (!group)
            continue;
        if (std::optional<OptionNode> tile = _buildSelectionGroupTiles(*group, holding, groupPath))
            nodes.append(std::move(*tile));
    }
    return nodes;
}

QList<OptionNode> OptionTree::_buildEntryLinks(const SharedList<EntryLink>& links, Selection& holding,
                                               const QString& groupPath) {
    QList<OptionNode> nodes;
    for (const auto& link : links) {
        if (!link)
            continue;
        const LinkTarget target = m_in.engine->getSelectionEntryFromEntryLink(*link, {.allowGroups = true});
        if (!target.found())
            continue;
        if (!target.isGroup()) {
            // Unlike `visible`, the hidden check here passes no selected selection.
            if (m_in.engine->isEntryHidden(RulesSubject(*target.entry()), nullptr))
                continue;
            Shared<SelectionEntry> option = resolved(target.entry());
            // The shown child is found by the link's targetId, not by the resolved entry's id.
            Selection* shown = shownChild(holding, link->targetId, std::nullopt);
            nodes.append(
                buildSelectionTile(option, shown ? *shown : placeholder(), holding, groupPath, link->id));
        } else {
            Shared<SelectionEntryGroup> group = m_in.engine->resolveProfiles(target.group());
            // The outer group path is not passed on here, unlike the entry branch above.
            if (std::optional<OptionNode> tile = _buildSelectionGroupTiles(*group, holding))
                nodes.append(std::move(*tile));
        }
    }
    return nodes;
}

// Returns true at the first visible entry, sub-group or link target, so a group whose members are
// all hidden is dropped.
bool OptionTree::_hasUnhiddenElements(const SelectionEntryGroup& group) const {
    for (const auto& entry : group.selectionEntries) {
        if (entry && visible(RulesSubject(*entry)))
            return true;
    }
    for (const auto& child : group.selectionEntryGroups) {
        if (child && visible(RulesSubject(*child)))
            return true;
    }
    for (const auto& link : group.entryLinks) {
        if (!link)
            continue;
        const LinkTarget target = m_in.engine->getSelectionEntryFromEntryLink(*link, {.allowGroups = true});
        if (target.found() && visible(target.subject()))
            return true;
    }
    return false;
}

std::optional<OptionNode> OptionTree::_buildSelectionGroupTiles(const SelectionEntryGroup& group, Selection& holding,
                                                                const QString& parentGroupName) {
    // Visibility is checked before the guard step, so hidden groups never consume a guard step.
    if (!visible(RulesSubject(group)) || !_hasUnhiddenElements(group))
        return std::nullopt;
    DataWalkGuard::Step step(m_guard, group.id, group.name);
    if (!step)
        return std::nullopt;

    // For example, parent "g1" and group "g2" give "g1::g2".
    const QString ownPath = parentGroupName.isEmpty() ? group.id : parentGroupName + QStringLiteral("::") + group.id;
    const QString key = QStringLiteral("group_") + group.id + QLatin1Char('_') + holding.id;
    bool collapsedByName = false;
    for (const QString& name : _collapsedGroupNames(m_crusade)) {
        // A name counts if it appears in the group's own name or in the parent path.
        if (group.name.contains(name) || parentGroupName.contains(name))
            collapsedByName = true;
    }
    // A key is auto-added only when groups start expanded, no collapsed name applies and the user
    // has not collapsed it. Because the caller's set is updated, later builds see the key as
    // already expanded, and a key already present stays expanded even when a collapsed name
    // applies.
    if (!m_expandedKeys.contains(key) && !collapsedByName && m_in.groupsStartExpanded &&
        !m_userCollapsed.contains(key))
        m_expandedKeys.insert(key);

    OptionNode node;
    node.kind = OptionNodeKind::Group;
    node.key = key;
    node.nodeKey = key;
    node.title = group.name;
    node.expandable = true;
    node.expanded = m_expandedKeys.contains(key);
    node.enabled = !isPlaceholder(holding);

    // Members and models only.
    QList<Selection*> members;
    // Only direct members are collected, whose path ends in this group id. The count below matches
    // by substring and also at any depth.
    for (const auto& child : holding.selections()) {
        const QString path = groupPathOf(*child);
        if (!path.isEmpty() && EntryPath::lastSegment(path) == group.id)
            members.append(child.get());
    }
    bool modelsOnly = false;
    // Only the first member is inspected. It counts as models only if it is a model itself or all
    // of its children are models; a non-model with no children leaves this false.
    if (!members.isEmpty()) {
        const Selection& first = *members.first();
        if (first.type.value_or(QString()) == QLatin1String("model")) {
            modelsOnly = true;
        } else if (!first.selections().empty()) {
            modelsOnly = std::all_of(first.selections().begin(), first.selections().end(), [](const auto& child) {
                return child->type.value_or(QString()) == QLatin1String("model");
            });
        }
    }

    // Single choice: an effective "max" of 1 or less (a negative value is
    // unlimited) while the holding selection's number is 1 or less.
    bool singleChoice = false;
    // After modifiers, a max of 0 or 1 gives check boxes. For example, max 1 gives a check box,
    // while max -1 or 2 gives a stepper. Without a constraints service, or when holding.number >
    // 1, it is always a stepper.
    if (holding.number <= 1 && m_in.constraints) {
        const SharedList<Constraint> constraints =
            m_in.constraints->processConstraintModifiers(group.constraints, holding, RulesSubject(group), &holding);
        for (const auto& constraint : constraints) {
            if (constraint && constraint->type == QLatin1String("max") && constraint->value >= 0 &&
                constraint->value <= 1)
                singleChoice = true;
        }
    }
    // The count is worked out even for collapsed groups, so the header can show it.
    node.count = _countSelectionsInGroupRecursively(holding, group.id, modelsOnly);
    node.control = OptionControl::None;

    // A collapsed group returns without children and leaves contentBuilt false.
    if (!node.expanded)
        return node;
    node.contentBuilt = true;

    // Options: the group's entries, then the entries its links lead to.
    for (const auto& entry : group.selectionEntries) {
        if (!entry || !visible(RulesSubject(*entry)))
            continue;
        node.children.append(
            groupOption(resolved(entry), group, ownPath, key, members, singleChoice, holding, QString()));
    }
    SharedList<SelectionEntryGroup> linkedGroups;
    for (const auto& link : group.entryLinks) {
        if (!link)
            continue;
        const LinkTarget target = m_in.engine->getSelectionEntryFromEntryLink(*link, {.allowGroups = true});
        if (!target.found())
            continue;
        if (target.isGroup()) {
            linkedGroups.append(target.group());
            continue;
        }
        // An entry named "Default Entry" is never offered as an option.
        if (target.entry()->name == QLatin1String("Default Entry") || !visible(RulesSubject(*target.entry())))
            continue;
        node.children.append(
            groupOption(resolved(target.entry()), group, ownPath, key, members, singleChoice, holding, link->id));
    }

    // Sub-groups: the group's own, then those reached through its links.
    QSet<QString> takenIds;
    // Own sub-group ids are recorded first, even for hidden or unbuilt ones. This stops a linked
    // group with the same id from being built again, and linked duplicates are skipped the same
    // way.
    for (const auto& child : group.selectionEntryGroups) {
        if (child)
            takenIds.insert(child->id);
    }
    for (const auto& child : group.selectionEntryGroups) {
        if (!child || !visible(RulesSubject(*child)))
            continue;
        if (std::optional<OptionNode> tile = _buildSelectionGroupTiles(*child, holding, ownPath))
            node.children.append(std::move(*tile));
    }
    for (const auto& linked : linkedGroups) {
        if (takenIds.contains(linked->id) || !visible(RulesSubject(*linked)))
            continue;
        takenIds.insert(linked->id);
        if (std::optional<OptionNode> tile =
                _buildSelectionGroupTiles(*m_in.engine->resolveProfiles(linked), holding, ownPath))
            node.children.append(std::move(*tile));
    }
    return node;
}

OptionNode OptionTree::groupOption(const Shared<SelectionEntry>& entry, const SelectionEntryGroup& group,
                                   const QString& ownPath, const QString& groupKey,
                                   const QList<Selection*>& members, bool singleChoice, Selection& holding,
                                   const QString& entryLinkId) {
    Selection* member = nullptr;
    const QString entryId = EntryPath::lastSegment(entry->id);
    // The first member whose last id segment matches wins; an unmatched option binds to a new
    // placeholder, which disables its own sub-options.
    for (Selection* candidate : members) {
        if (EntryPath::lastSegment(candidate->entryId) == entryId) {
            member = candidate;
            break;
        }
    }
    Selection& optionSelection = member ? *member : placeholder();

    OptionNode node;
    node.kind = OptionNodeKind::Option;
    node.nodeKey = groupKey + QLatin1Char('/') + entry->id + QLatin1Char('/') + entryLinkId;
    node.title = entry->name;
    // Every option in one group shares the control chosen for the group.
    node.control = singleChoice ? OptionControl::CheckBox : OptionControl::Stepper;
    node.checked = member != nullptr;
    node.count = optionSelection.number;
    node.costText = m_in.roster ? CostService::instance().getSelectionEntryCostText(*entry, *m_in.roster) : QString();
    node.enabled = !isPlaceholder(holding);
    // A disabled node gets a null holding, so `OptionEditing`'s controls return false for it.
    node.target = OptionTarget{.entry = entry,
                               .holding = node.enabled ? &holding : nullptr,
                               .inGroup = true,
                               .groupId = group.id,
                               .groupPath = ownPath,
                               .entryLinkId = entryLinkId};
    node.contentBuilt = true;
    node.profiles = SelectionSections::displayProfiles(*m_in.engine, entry->profiles, *entry, m_in.selectedSelection);
    // Whether the rules belong to a Detachment is read from the group's name here, but from the
    // holding's name in `buildSelectionTile`.
    node.rules = SelectionSections::displayRules(*m_in.engine, entry->rules, m_in.selectedSelection,
                                                 group.name.contains(QLatin1String("Detachment")));
    // Group options build their children eagerly, passing ownPath so nested groups extend this
    // path.
    node.children = _buildSelectionsEntries(*entry, optionSelection, ownPath);
    // Spacers alone do not make an option expandable.
    node.expandable = !node.profiles.isEmpty() || node.rules.has_value() ||
                      std::any_of(node.children.begin(), node.children.end(),
                                  [](const OptionNode& child) { return child.kind != OptionNodeKind::Spacer; });
    return node;
}

OptionNode OptionTree::buildSelectionTile(const Shared<SelectionEntry>& entry, Selection& optionSelection,
                                          Selection& holding, const QString& groupPath,
                                          const QString& entryLinkId) {
    OptionNode node;
    node.kind = OptionNodeKind::Option;
    node.key = entry->id + QLatin1Char('_') + optionSelection.id + QLatin1Char('_') + holding.id;
    node.nodeKey = node.key + QLatin1Char('/') + entryLinkId;
    node.title = entry->name;
    node.expandable = !entry->selectionEntries.isEmpty() || !entry->entryLinks.isEmpty() ||
                      !entry->selectionEntryGroups.isEmpty() || !entry->profiles.isEmpty() ||
                      (optionSelection.rules && !optionSelection.rules->isEmpty());
    // Expansion comes only from the shared set; unlike groups, option keys are never
    // auto-inserted.
    node.expanded = m_expandedKeys.contains(node.key);
    node.control = hasSingleSelectionConstraint(*entry, optionSelection, holding) ? OptionControl::CheckBox
                                                                                  : OptionControl::Stepper;
    // An option counts as chosen exactly when it is bound to a real child rather than a
    // placeholder.
    const bool chosen = !isPlaceholder(optionSelection);
    node.checked = chosen;
    node.count = optionSelection.number;
    node.enabled = !isPlaceholder(holding);
    node.target = OptionTarget{.entry = entry,
                               .holding = node.enabled ? &holding : nullptr,
                               .entryLinkId = entryLinkId};
    if (!node.expanded)
        return node;
    node.contentBuilt = true;
    node.profiles = SelectionSections::displayProfiles(*m_in.engine, entry->profiles, *entry, m_in.selectedSelection);
    // Rules are shown only when the option's selection carries a rules list.
    if (optionSelection.rules) {
        node.rules = SelectionSections::displayRules(*m_in.engine, entry->rules, m_in.selectedSelection,
                                                     holding.name.contains(QLatin1String("Detachment")));
    }
    node.children = _buildSelectionsEntries(*entry, optionSelection, groupPath);
    return node;
}

bool OptionTree::hasSingleSelectionConstraint(const SelectionEntry& entry, Selection& optionSelection,
                                              Selection& holding) const {
    // "Warlord" is always a check box, whatever its numbers are.
    if (entry.name == QLatin1String("Warlord"))
        return true;
    if (optionSelection.number > 1 || holding.number > 1)
        return false;
    // A "max" of 1 or less; a negative value (unlimited) is no limit.
    auto isSingleMax = [](const Shared<Constraint>& constraint) {
        return constraint && constraint->type == QLatin1String("max") && constraint->value >= 0 &&
               constraint->value <= 1;
    };
    // With modifiers, only the first single-max constraint is considered, and it needs an id. An
    // active "set" modifier on that id to anything but "1" (say "3") turns the control into a
    // stepper.
    if (!entry.modifiers.isEmpty()) {
        const auto found = std::find_if(entry.constraints.begin(), entry.constraints.end(), isSingleMax);
        if (found == entry.constraints.end() || (*found)->id.isEmpty())
            return false;
        const QString& constraintId = (*found)->id;
        for (const auto& modifier : entry.modifiers) {
            if (modifier && modifier->field == constraintId && modifier->type == QLatin1String("set") &&
                modifier->value != QLatin1String("1") &&
                m_in.engine->evaluateModifier(*modifier, RulesSubject(entry), &optionSelection))
                return false;
        }
        return true;
    }
    // Without modifiers, any max of 0 or 1 gives a check box.
    return std::any_of(entry.constraints.begin(), entry.constraints.end(), isSingleMax);
}

int64_t OptionTree::_countSelectionsInGroupRecursively(const Selection& selection, const QString& groupId,
                                                       bool modelsOnly) {
    int64_t count = 0;
    for (const auto& child : selection.selections()) {
        // The group id is matched as a substring of the path, so members at any nesting level
        // count. The recursion into every child happens whether or not that child matched, and
        // sums saturate instead of overflowing.
        if (groupPathOf(*child).contains(groupId) &&
            (!modelsOnly || child->type.value_or(QString()) == QLatin1String("model")))
            count = NumberUtils::saturatingAdd(count, child->number);
        count = NumberUtils::saturatingAdd(count, _countSelectionsInGroupRecursively(*child, groupId, modelsOnly));
    }
    return count;
}
