/*
 * Flattens game-data records into indented text, one "name: value" line per field, so two reads
 * can be compared as plain strings. Writer picks a field overload by the value's type. Text, bools
 * and numbers each become one line. Optionals and shared pointers unwrap or write a marker. Lists
 * write their size and then each item under "-". Nested records go one level deeper. The write
 * overloads fix which fields each record type shows and in what order, and dump runs one fresh
 * Writer over a top record.
 */
#pragma once

// Writes every field of game-data records as text, so that two reads of one
// document can be compared whole. A null text reads "~", an absent optional
// "absent", a null record "null"; lists write their size, then each item.

#include "models/catalogue.h"
#include "models/game_system.h"

#include <QString>
#include <QStringList>

namespace RecordDump {

class Writer {
public:
    // Lines are joined with '\n' and no trailing newline; a writer with no lines gives an empty
    // string.
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

    void field(const char* name, const QString& value) {
        // Quoting keeps an empty text, written as two quote marks, apart from a null one, written
        // ~.
        line(name, value.isNull() ? QStringLiteral("~") : QLatin1Char('"') + value + QLatin1Char('"'));
    }
    void field(const char* name, bool value) {
        line(name, value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Numbers are written in decimal, so -3 becomes "value: -3".
    void field(const char* name, int64_t value) { line(name, QString::number(value)); }
    // The held value goes back through overload choice, so an optional text holding "x" writes the
    // same line as the plain text would.
    template <typename T> void field(const char* name, const std::optional<T>& value) {
        if (!value)
            line(name, QStringLiteral("absent"));
        else
            field(name, *value);
    }
    // A record writes "name: {" and then its fields one level deeper. No closing line is written,
    // so the indentation alone shows where it ends.
    template <typename T> void field(const char* name, const std::shared_ptr<T>& record) {
        if (!record) {
            line(name, QStringLiteral("null"));
            return;
        }
        line(name, QStringLiteral("{"));
        ++m_depth;
        write(*record);
        --m_depth;
    }
    // Each item is written under the name "-" through whatever overload fits its type. Two Cost
    // pointers give "costs: [2]", then "-: {" one level in, then each cost's fields two levels in.
    template <typename T> void field(const char* name, const QList<T>& list) {
        line(name, QStringLiteral("[%1]").arg(list.size()));
        ++m_depth;
        for (const T& item : list)
            field("-", item);
        --m_depth;
    }
    // Plain ForceEntry and CatalogueLink values, not behind a shared pointer, go through record();
    // no other field overload takes them.
    void field(const char* name, const ForceEntry& entry) { record(name, entry); }
    void field(const char* name, const CatalogueLink& link) { record(name, link); }

    void write(const Condition& r) {
        // The order of field calls in each write is the order of the output lines. Changing it
        // changes every dump, but not a comparison between two dumps made by the same code.
        field("field", r.field), field("scope", r.scope), field("value", r.value), field("shared", r.shared);
        field("includeChildSelections", r.includeChildSelections), field("childId", r.childId);
        field("type", r.type);
    }
    void write(const ConditionGroup& r) {
        field("type", r.type), field("conditions", r.conditions), field("conditionGroups", r.conditionGroups);
    }
    void write(const Repeat& r) {
        field("value", r.value), field("field", r.field), field("scope", r.scope),
            field("childId", r.childId);
        field("shared", r.shared), field("roundUp", r.roundUp);
        field("includeChildSelections", r.includeChildSelections);
    }
    void write(const Modifier& r) {
        field("type", r.type), field("value", r.value), field("field", r.field);
        field("conditions", r.conditions), field("conditionGroups", r.conditionGroups);
        field("repeats", r.repeats), field("affects", r.affects), field("scope", r.scope),
            field("join", r.join);
    }
    void write(const ModifierGroup& r) {
        field("type", r.type), field("modifiers", r.modifiers), field("conditions", r.conditions);
        field("conditionGroups", r.conditionGroups);
    }
    void write(const Characteristic& r) {
        field("name", r.name), field("typeId", r.typeId), field("value", r.value);
        field("isModified", r.isModified);
    }
    void write(const Profile& r) {
        field("name", r.name), field("typeId", r.typeId), field("typeName", r.typeName);
        field("hidden", r.hidden), field("id", r.id), field("characteristics", r.characteristics);
        field("modifiers", r.modifiers), field("modifierGroups", r.modifierGroups);
        field("isModified", r.isModified);
    }
    void write(const Cost& r) { field("name", r.name), field("typeId", r.typeId), field("value", r.value); }
    void write(const Constraint& r) {
        field("type", r.type), field("value", r.value), field("field", r.field), field("scope", r.scope);
        field("shared", r.shared), field("id", r.id),
            field("includeChildSelections", r.includeChildSelections);
    }
    void write(const CategoryLink& r) {
        field("targetId", r.targetId), field("id", r.id), field("primary", r.primary), field("name", r.name);
    }
    void write(const CategoryEntry& r) {
        field("id", r.id), field("name", r.name), field("hidden", r.hidden);
        field("constraints", r.constraints), field("modifiers", r.modifiers);
    }
    void write(const Rule& r) {
        field("id", r.id), field("name", r.name), field("description", r.description),
            field("hidden", r.hidden);
        field("modifiers", r.modifiers), field("modifierGroups", r.modifierGroups);
    }
    void write(const InfoLink& r) {
        field("name", r.name), field("hidden", r.hidden), field("type", r.type), field("id", r.id);
        field("targetId", r.targetId), field("modifiers", r.modifiers);
    }
    void write(const InfoGroup& r) {
        field("id", r.id), field("name", r.name), field("hidden", r.hidden), field("profiles", r.profiles);
        field("infoGroups", r.infoGroups), field("modifiers", r.modifiers);
    }
    void write(const EntryLink& r) {
        field("id", r.id), field("name", r.name), field("hidden", r.hidden),
            field("collective", r.collective);
        field("import", r.import), field("targetId", r.targetId), field("type", r.type);
        field("categoryLinks", r.categoryLinks), field("modifiers", r.modifiers);
        field("modifierGroups", r.modifierGroups), field("constraints", r.constraints), field("cost", r.cost);
        field("number", r.number), field("entryLinks", r.entryLinks), field("costs", r.costs);
        field("profiles", r.profiles);
    }
    // Child entries and groups recurse through the list and pointer overloads, so a whole entry
    // tree is written depth first.
    void write(const SelectionEntry& r) {
        field("id", r.id), field("name", r.name), field("hidden", r.hidden), field("type", r.type);
        field("categoryLinks", r.categoryLinks), field("selectionEntries", r.selectionEntries);
        field("selectionEntryGroups", r.selectionEntryGroups), field("costs", r.costs);
        field("publicationId", r.publicationId), field("page", r.page), field("infoLinks", r.infoLinks);
        field("infoGroups", r.infoGroups), field("profiles", r.profiles), field("entryLinks", r.entryLinks);
        field("constraints", r.constraints), field("rules", r.rules), field("modifiers", r.modifiers);
        field("modifierGroups", r.modifierGroups), field("entryLinkid", r.entryLinkid);
    }
    void write(const SelectionEntryGroup& r) {
        field("id", r.id), field("name", r.name), field("hidden", r.hidden);
        field("selectionEntries", r.selectionEntries), field("selectionEntryGroups", r.selectionEntryGroups);
        field("constraints", r.constraints), field("entryLinks", r.entryLinks);
        field("defaultSelectionEntryId", r.defaultSelectionEntryId), field("modifiers", r.modifiers);
        field("modifierGroups", r.modifierGroups), field("categoryLinks", r.categoryLinks);
    }
    void write(const ForceEntry& r) {
        field("id", r.id), field("name", r.name), field("categoryLinks", r.categoryLinks);
    }
    void write(const CatalogueLink& r) {
        field("id", r.id), field("name", r.name), field("targetId", r.targetId), field("type", r.type);
        field("importRootEntries", r.importRootEntries);
    }
    // The lists of top records go through the same list overload, so a whole system or catalogue
    // is written out in one dump.
    void write(const GameSystem& r) {
        field("id", r.id), field("name", r.name), field("type", r.type);
        field("categoryEntries", r.categoryEntries),
            field("sharedSelectionEntries", r.sharedSelectionEntries);
        field("sharedSelectionEntryGroups", r.sharedSelectionEntryGroups);
        field("forceEntries", r.forceEntries), field("sharedRules", r.sharedRules);
        field("sharedProfiles", r.sharedProfiles);
    }
    void write(const Catalogue& r) {
        field("id", r.id), field("name", r.name), field("type", r.type), field("entryLinks", r.entryLinks);
        field("catalogueLinks", r.catalogueLinks), field("sharedSelectionEntries", r.sharedSelectionEntries);
        field("sharedSelectionEntryGroups", r.sharedSelectionEntryGroups);
        field("sharedInfoGroups", r.sharedInfoGroups), field("categoryEntries", r.categoryEntries);
        field("sharedRules", r.sharedRules), field("rules", r.rules),
            field("sharedProfiles", r.sharedProfiles);
    }

private:
    // Used by the value-type field overloads: it opens "{" under the name and writes the record
    // one level deeper.
    template <typename T> void record(const char* name, const T& value) {
        line(name, QStringLiteral("{"));
        ++m_depth;
        write(value);
        --m_depth;
    }
    void line(const char* name, const QString& value) {
        // Each depth level indents by two spaces: at depth 2, field("id", ...) writes four spaces,
        // then "id: ".
        m_lines.append(QString(m_depth * 2, QLatin1Char(' ')) + QLatin1String(name) + QStringLiteral(": ") +
                       value);
    }

    QStringList m_lines;
    int m_depth = 0;
};

template <typename T> QString dump(const T& record) {
    // A fresh writer per call starts at depth 0. The top record gets no "{" line, and its own
    // fields are not indented.
    Writer writer;
    writer.write(record);
    return writer.text();
}

} // namespace RecordDump
