// Hidden-selection assessment: removes from one unit's tree every selection
// that the roster as it now stands hides (marked hidden, its entry hidden,
// under a hidden parent entry, or in a hidden group).

#include "controllers/data_walk_guard.h"
#include "controllers/rules_engine.h"

#include <QSet>

namespace {

// The first group with the id in the group trees, each group id searched once
// (groups reachable from several places, or in a cycle, are not searched again).
const SelectionEntryGroup* findGroupRecursively(const SharedList<SelectionEntryGroup>& groups,
                                                const QString& groupId, QSet<QString>& visited,
                                                DataWalkGuard& guard) {
    for (const auto& group : groups) {
        if (visited.contains(group->id))
            continue;
        visited.insert(group->id);
        if (group->id == groupId)
            return group.get();
        if (group->selectionEntryGroups.isEmpty())
            continue;
        const DataWalkGuard::Step step(guard, group->id, group->name);
        if (!step)
            continue;
        if (const auto* found = findGroupRecursively(group->selectionEntryGroups, groupId, visited, guard))
            return found;
    }
    return nullptr;
}

class HiddenAssessment {
public:
    HiddenAssessment(const RulesEngine& engine, Selection& unit)
        : m_engine(engine), m_index(engine.context().index), m_unit(unit) {}

    // Children first, then the selection; walked from the last to the first,
    // so a removal never disturbs what is still to be visited.
    void processSelections(Selection& parent) {
        const auto& children = parent.selections();
        for (qsizetype i = qsizetype(children.size()) - 1; i >= 0; --i) {
            Selection* child = children.at(size_t(i)).get();
            if (!child->selections().empty())
                processSelections(*child);
            if (isSelectionHidden(*child))
                parent.takeSelection(child);
        }
    }

private:
    bool hidden(const RulesSubject& record) const { return m_engine.isEntryHidden(record, &m_unit); }

    bool isSelectionHidden(const Selection& selection) const {
        if (selection.isHidden.value_or(false))
            return true;
        QStringList segments = selection.entryId.split(QStringLiteral("::"));
        const QString entryId = segments.takeLast();
        // What is left are the parent ids, from the unit down (link ids among them).
        Shared<SelectionEntry> sourceEntry = m_index.findSelectionEntry(entryId);

        bool parentHidden = false;
        for (const QString& parentId : std::as_const(segments)) {
            const Shared<SelectionEntry> parent =
                parentId.isEmpty() ? nullptr : m_index.findSelectionEntry(parentId);
            if (parent && hidden(*parent)) {
                parentHidden = true;
                break;
            }
        }

        const SelectionEntryGroup* sourceGroup = nullptr;
        if (selection.entryGroupId) {
            const QString groupId = EntryPath::lastSegment(*selection.entryGroupId);
            DataWalkGuard guard(QStringLiteral("hidden-selection group search"));
            QSet<QString> visited;
            sourceGroup = findGroupRecursively(m_index.sharedSelectionEntryGroups, groupId, visited, guard);
            for (qsizetype i = 0; !sourceGroup && i < segments.size(); ++i) {
                const QString& parentId = segments.at(i);
                const Shared<SelectionEntry> parent =
                    parentId.isEmpty() ? nullptr : m_index.findSelectionEntry(parentId);
                if (!parent || parent->selectionEntryGroups.isEmpty())
                    continue;
                QSet<QString> fresh;
                sourceGroup = findGroupRecursively(parent->selectionEntryGroups, groupId, fresh, guard);
            }
        }

        if (!sourceEntry && sourceGroup && !sourceGroup->id.isEmpty()) {
            for (const auto& entry : sourceGroup->selectionEntries) {
                if (entry->id == entryId) {
                    sourceEntry = entry;
                    break;
                }
            }
        }

        return (sourceEntry && hidden(*sourceEntry)) || (sourceGroup && hidden(*sourceGroup)) || parentHidden;
    }

    const RulesEngine& m_engine;
    const SharedEntryIndex& m_index;
    Selection& m_unit;
};

} // namespace

void RulesEngine::assessHidden(Selection& topLevelSelection) const {
    if (!topLevelSelection.hasSelections())
        return;
    HiddenAssessment(*this, topLevelSelection).processSelections(topLevelSelection);
}
