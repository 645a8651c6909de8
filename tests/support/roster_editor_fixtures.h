#pragma once

#include "models/army_list.h"

#include <memory>

// Small rosters for the roster editor's tests, built in memory. Category ids
// are those of the fixed categories (AppController::systemCategories).
namespace RosterEditorFixtures {

inline const QString kBattleline = QStringLiteral("e338-111e-d0c6-b687");
inline const QString kCharacter = QStringLiteral("9cfd-1c32-585f-7d5c");
inline const QString kEpicHero = QStringLiteral("4f3a-f0f7-6647-348d");
inline const QString kInfantry = QStringLiteral("cf47-a0d7-7207-29dc");
inline const QString kConfiguration = QStringLiteral("4ac9-fd30-1e3d-b249");
inline const QString kOrderOfBattle = QStringLiteral("ac7e-be7b-eb02-4752");
inline const QString kAlliedUnits = QStringLiteral("887b-ab87-92a2-20f5");
inline const QString kVehicle = QStringLiteral("dbd4-63-af05-998");
inline const QString kPointsType = QStringLiteral("51b2-306e-1021-d207");

// A category of a selection.
Category category(const QString& entryId, const QString& name, bool primary);
// A category of a selection named after its fixed category.
Category fixedCategory(const QString& entryId, bool primary = true);

// A top-level unit of type "unit" with a primary category (none when empty)
// and an empty child list.
std::unique_ptr<Selection> unit(const QString& id, const QString& name, const QString& primaryCategoryId,
                                const QString& type = QStringLiteral("unit"));
// A child selection with a points cost (no cost when `points` is negative).
std::unique_ptr<Selection> child(const QString& id, const QString& name, int64_t number, int64_t points);
// Adds a profile named `name` with one characteristic.
void addProfile(Selection& selection, const QString& name, const QString& typeName,
                const QString& characteristicName = QStringLiteral("Description"),
                const QString& value = QString());

std::shared_ptr<Force> force(const QString& id, const QString& name);
std::shared_ptr<ArmyList> roster(QList<std::shared_ptr<Force>> forces, const QString& id = QStringLiteral("roster-1"));

} // namespace RosterEditorFixtures
