#pragma once

#include "models/common_models.h"
#include "rules/rules_subject.h"

// What an entry link stands for once resolved: a selection entry or an entry
// group of the shared-entry index (possibly a copy carrying the link's
// additions), or a placeholder named "Default Entry" with an empty id when
// the target was not found. Callers test `found()` (the id), not the name.
class LinkTarget {
public:
    LinkTarget(Shared<SelectionEntry> entry) : m_entry(std::move(entry)) {}
    LinkTarget(Shared<SelectionEntryGroup> group) : m_group(std::move(group)) {}

    bool isGroup() const { return m_group != nullptr; }
    // The entry, or null for a group.
    const Shared<SelectionEntry>& entry() const { return m_entry; }
    // The group, or null for an entry.
    const Shared<SelectionEntryGroup>& group() const { return m_group; }

    const QString& id() const { return m_group ? m_group->id : m_entry->id; }
    const QString& name() const { return m_group ? m_group->name : m_entry->name; }
    bool found() const { return !id().isEmpty(); }

    // The record as a subject of hidden checks and conditions.
    RulesSubject subject() const { return m_group ? RulesSubject(*m_group) : RulesSubject(*m_entry); }

private:
    Shared<SelectionEntry> m_entry;
    Shared<SelectionEntryGroup> m_group;
};
