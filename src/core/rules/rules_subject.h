#pragma once

#include "models/army_list.h"
#include "models/common_models.h"

#include <variant>

// What the rules engine evaluates a condition or counts "from": a roster
// selection, or a catalogue record that is not (yet) in the roster (an entry
// shown in the add dialog, a group being filled, a profile, rule or category
// entry whose modifiers are read). Only scopes that look for the subject's
// parent or its children tell these apart.
//
// A subject refers to its record; it owns nothing and must not outlive it.
class RulesSubject {
public:
    using Record =
        std::variant<Selection*, const SelectionEntry*, const SelectionEntryGroup*, const EntryLink*,
                     const Profile*, const Rule*, const InfoLink*, const InfoGroup*, const CategoryEntry*>;

    RulesSubject(Selection& selection) : m_record(&selection) {}
    RulesSubject(const SelectionEntry& entry) : m_record(&entry) {}
    RulesSubject(const SelectionEntryGroup& group) : m_record(&group) {}
    RulesSubject(const EntryLink& link) : m_record(&link) {}
    RulesSubject(const Profile& profile) : m_record(&profile) {}
    RulesSubject(const Rule& rule) : m_record(&rule) {}
    RulesSubject(const InfoLink& link) : m_record(&link) {}
    RulesSubject(const InfoGroup& group) : m_record(&group) {}
    RulesSubject(const CategoryEntry& entry) : m_record(&entry) {}

    const Record& record() const { return m_record; }

    // The roster selection, or null for a catalogue record.
    Selection* selection() const {
        const auto* held = std::get_if<Selection*>(&m_record);
        return held ? *held : nullptr;
    }
    bool isSelection() const { return selection() != nullptr; }
    const SelectionEntry* selectionEntry() const {
        const auto* held = std::get_if<const SelectionEntry*>(&m_record);
        return held ? *held : nullptr;
    }
    const SelectionEntryGroup* selectionEntryGroup() const {
        const auto* held = std::get_if<const SelectionEntryGroup*>(&m_record);
        return held ? *held : nullptr;
    }

    // The record's id and name, whatever its kind.
    const QString& id() const {
        return std::visit([](auto* record) -> const QString& { return record->id; }, m_record);
    }
    const QString& name() const {
        return std::visit([](auto* record) -> const QString& { return record->name; }, m_record);
    }

private:
    Record m_record;
};
