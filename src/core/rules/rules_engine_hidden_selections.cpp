// Hidden-selection assessment: removes from one unit's tree every selection
// that the roster as it now stands hides (marked hidden, its entry hidden,
// under a hidden parent entry, or in a hidden group).

#include "rules/rules_engine.h"

namespace {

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

        // The group is looked up in the shared groups' trees, then in the
        // trees of the parents' own groups, each through a table built once
        // per index rebuild.
        const SelectionEntryGroup* sourceGroup = nullptr;
        if (selection.entryGroupId) {
            const QString groupId = EntryPath::lastSegment(*selection.entryGroupId);
            sourceGroup = m_index.findGroupInSharedTrees(groupId);
            for (qsizetype i = 0; !sourceGroup && i < segments.size(); ++i) {
                const QString& parentId = segments.at(i);
                if (!parentId.isEmpty())
                    sourceGroup = m_index.findGroupBelowEntry(m_index.findSelectionEntry(parentId), groupId);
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
