/*
 * Builders of rules-engine game-data records for tests. Each function sets only the fields it
 * takes and leaves the rest as the default-constructed record has them. Most return a mutable
 * shared pointer, so a test can still add children, conditions or modifiers before handing the
 * record on. categoryLink and cost instead build const records in one step. The names and ids
 * templates flatten a list of records back to strings, so results can be compared with QStringList
 * literals.
 */
#pragma once

#include "models/army_list.h"
#include "models/common_models.h"

// Small builders of game-data records for rules-engine tests. Each returns a
// record that can still be filled in before it is shared.
namespace IndexRecords {

inline std::shared_ptr<SelectionEntry> entry(const QString& id, const QString& name,
                                             const QString& type = QStringLiteral("upgrade")) {
    // Only id, name and type are set; the child lists stay as make_shared default-constructs them.
    auto made = std::make_shared<SelectionEntry>();
    made->id = id;
    made->name = name;
    made->type = type;
    return made;
}

inline std::shared_ptr<SelectionEntryGroup> group(const QString& id, const QString& name) {
    auto made = std::make_shared<SelectionEntryGroup>();
    made->id = id;
    made->name = name;
    return made;
}

// The link type is always "selectionEntry"; a test that links to anything else has to change type
// afterwards.
inline std::shared_ptr<EntryLink> link(const QString& id, const QString& name, const QString& targetId) {
    auto made = std::make_shared<EntryLink>();
    made->id = id;
    made->name = name;
    made->targetId = targetId;
    made->type = QStringLiteral("selectionEntry");
    return made;
}

// By default the condition counts "selections" at scope "roster". For example,
// condition("atLeast", 2, "x") gives type atLeast, value 2 and childId x, with those two defaults.
inline std::shared_ptr<Condition> condition(const QString& type, int64_t value, const QString& childId,
                                            const QString& scope = QStringLiteral("roster"),
                                            const QString& field = QStringLiteral("selections")) {
    auto made = std::make_shared<Condition>();
    made->type = type;
    made->value = value;
    made->childId = childId;
    made->scope = scope;
    made->field = field;
    return made;
}

// Conditions on an id no roster holds: one that holds and one that fails.
inline Shared<Condition> holds() {
    // With no selection of that id the count stays 0, so equalTo 0 is met while fails' atLeast 1
    // is not.
    return condition(QStringLiteral("equalTo"), 0, QStringLiteral("no-such-entry"));
}
inline Shared<Condition> fails() {
    return condition(QStringLiteral("atLeast"), 1, QStringLiteral("no-such-entry"));
}

inline std::shared_ptr<Modifier> modifier(const QString& type, const QString& field, const QString& value,
                                          SharedList<Condition> conditions = {}) {
    auto made = std::make_shared<Modifier>();
    made->type = type;
    made->field = field;
    made->value = value;
    made->conditions = std::move(conditions);
    return made;
}

// Unlike conditions, constraints default to scope "parent"; the field defaults to "selections" in
// both.
inline std::shared_ptr<Constraint> constraint(const QString& id, const QString& type, int64_t value,
                                              const QString& scope = QStringLiteral("parent"),
                                              const QString& field = QStringLiteral("selections")) {
    auto made = std::make_shared<Constraint>();
    made->id = id;
    made->type = type;
    made->value = value;
    made->scope = scope;
    made->field = field;
    return made;
}

inline Shared<CategoryLink> categoryLink(const QString& targetId, bool primary) {
    // The id and name are derived from the target: categoryLink("c1", true) gives id "cl-c1" and
    // name "Category c1".
    return std::make_shared<const CategoryLink>(CategoryLink{
        targetId, QStringLiteral("cl-") + targetId, primary, QStringLiteral("Category ") + targetId});
}

inline Shared<Cost> cost(const QString& name, const QString& typeId, const QString& value) {
    return std::make_shared<const Cost>(Cost{name, typeId, value});
}

inline std::shared_ptr<Profile> profile(const QString& id, const QString& name,
                                        const QString& typeName = QStringLiteral("Abilities")) {
    // Every profile gets exactly one characteristic, "Description" with type id "desc", marked not
    // modified; profile("p1", "Aura") carries the value "Text of Aura".
    auto made = std::make_shared<Profile>();
    made->id = id;
    made->name = name;
    made->typeName = typeName;
    made->characteristics.append(std::make_shared<Characteristic>(Characteristic{
        QStringLiteral("Description"), QStringLiteral("desc"), QStringLiteral("Text of ") + name, false}));
    return made;
}

inline std::shared_ptr<Rule> rule(const QString& id, const QString& name) {
    auto made = std::make_shared<Rule>();
    made->id = id;
    made->name = name;
    // The description is derived from the name: rule("r1", "Oath") gets "Rule Oath".
    made->description = QStringLiteral("Rule ") + name;
    return made;
}

inline std::shared_ptr<InfoLink> infoLink(const QString& id, const QString& type, const QString& targetId,
                                          const QString& name = QString()) {
    auto made = std::make_shared<InfoLink>();
    made->id = id;
    made->type = type;
    made->targetId = targetId;
    // An empty name is replaced by "Link " plus the id, so infoLink("il1", "rule", "r1") is named
    // "Link il1".
    made->name = name.isEmpty() ? QStringLiteral("Link ") + id : name;
    return made;
}

inline std::shared_ptr<InfoGroup> infoGroup(const QString& id, const QString& name,
                                            SharedList<Profile> profiles = {}) {
    auto made = std::make_shared<InfoGroup>();
    made->id = id;
    made->name = name;
    made->profiles = std::move(profiles);
    return made;
}

// A roster selection (not in a roster) with an entry path and number.
inline std::unique_ptr<Selection> selection(const QString& id, const QString& name, const QString& entryPath,
                                            int64_t number = 1) {
    // Unlike the records above, it is uniquely owned, so the caller must move it into whatever
    // holds it.
    return std::make_unique<Selection>(id, name, entryPath, number);
}

// Keeps list order, so a comparison with a QStringList also checks the order.
template <typename T> QStringList names(const SharedList<T>& records) {
    QStringList result;
    for (const auto& record : records)
        result << record->name;
    return result;
}

template <typename T> QStringList ids(const SharedList<T>& records) {
    QStringList result;
    for (const auto& record : records)
        result << record->id;
    return result;
}

} // namespace IndexRecords
