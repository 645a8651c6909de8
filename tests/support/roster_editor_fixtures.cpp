/*
 * Builds the small in-memory models the roster editor tests use, filling the fields the editor
 * reads with fixed placeholder values.
 */
#include "roster_editor_fixtures.h"

#include "controllers/app_controller.h"

namespace RosterEditorFixtures {

Category category(const QString& entryId, const QString& name, bool primary) {
    Category made;
    made.primary = primary;
    made.entryId = entryId;
    // The category's id is derived from the entry id, so entry "x" gives "link-x".
    made.id = QStringLiteral("link-") + entryId;
    made.name = name;
    return made;
}

Category fixedCategory(const QString& entryId, bool primary) {
    QString name = QStringLiteral("Unknown");
    // There is no break, so if several fixed categories share the id the last one's name wins;
    // with no match the name stays "Unknown".
    for (const auto& fixed : AppController::systemCategories())
        if (fixed->id == entryId)
            name = fixed->name;
    return category(entryId, name, primary);
}

std::unique_ptr<Selection> unit(const QString& id, const QString& name, const QString& primaryCategoryId,
                                const QString& type) {
    auto made = std::make_unique<Selection>(id, name, QStringLiteral("::entry-") + id, 1);
    made->type = type;
    // Set to an empty list even when no primary category is given, so categories are present on
    // every unit made here.
    made->categories = QList<Category>{};
    if (!primaryCategoryId.isEmpty())
        made->categories->append(fixedCategory(primaryCategoryId));
    made->resetSelections(true);
    return made;
}

std::unique_ptr<Selection> child(const QString& id, const QString& name, int64_t number, int64_t points) {
    // Unlike unit, the entry id has no "::" prefix.
    auto made = std::make_unique<Selection>(id, name, QStringLiteral("entry-") + id, number);
    made->type = QStringLiteral("upgrade");
    // Zero still gives a cost of "0"; only a negative number leaves costs unset.
    if (points >= 0)
        made->costs = SharedList<Cost>{
            std::make_shared<const Cost>(Cost{QStringLiteral("pts"), kPointsType, QString::number(points)})};
    return made;
}

void addProfile(Selection& selection, const QString& name, const QString& typeName,
                const QString& characteristicName, const QString& value) {
    auto profile = std::make_shared<Profile>();
    // The id comes from the name alone, so two profiles of one name on a selection share an id.
    profile->id = QStringLiteral("profile-") + name;
    profile->name = name;
    profile->typeName = typeName;
    profile->characteristics.append(
        std::make_shared<Characteristic>(Characteristic{characteristicName, QStringLiteral("t"), value, false}));
    // The list is created on the first profile and appended to afterwards.
    if (!selection.profiles)
        selection.profiles.emplace();
    selection.profiles->append(profile);
}

std::shared_ptr<Force> force(const QString& id, const QString& name) {
    return std::make_shared<Force>(id, name, QStringLiteral("cat-id"), QStringLiteral("Catalogue"),
                                   QStringLiteral("1"));
}

std::shared_ptr<ArmyList> roster(QList<std::shared_ptr<Force>> forces, const QString& id) {
    auto made = std::make_shared<ArmyList>(id, QStringLiteral("My Roster"), QStringLiteral("sys"), std::move(forces));
    // This matches the catalogue name force() gives each force.
    made->catalogue = QStringLiteral("Catalogue");
    made->gameSystemName = QStringLiteral("sys_main");
    return made;
}

} // namespace RosterEditorFixtures
