#pragma once

#include "models/common_models.h"

// Element readers shared by the game-system, catalogue and roster readers.
// Each takes the OWNER element and reads the container/item pairs among its
// direct children, every container occurrence in document order.

// `modifiers`/`modifier` and `modifierGroups`/`modifierGroup`.
SharedList<Modifier> parseModifiers(const pugi::xml_node& element);
SharedList<ModifierGroup> parseModifierGroups(const pugi::xml_node& element);

SharedList<EntryLink> parseEntryLinks(const pugi::xml_node& element);
// The `categoryLink` children of the FIRST `categoryLinks` child; absent when none.
std::optional<SharedList<CategoryLink>> parseCategoryLinks(const pugi::xml_node& element);
SharedList<Constraint> parseConstraints(const pugi::xml_node& element);
SharedList<Cost> parseCosts(const pugi::xml_node& element);
// The first `cost` of the first `costs` child; null when either is missing.
Shared<Cost> parseCost(const pugi::xml_node& element);
SharedList<InfoLink> parseInfoLinks(const pugi::xml_node& element);
