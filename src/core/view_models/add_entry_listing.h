#pragma once

#include "models/common_models.h"

#include <QList>
#include <QString>

class RulesEngine;

// The rules of the add-entry dialog, without widgets: which catalogue entries
// a category lists, the category adjustment of the data's "set-primary"
// category modifiers, and the cost shown for an entry. Everything is computed
// afresh on every call; nothing here changes the entry pool or the roster.
namespace AddEntryListing {

// The entry itself, or a copy whose category links follow the set-primary
// category modifiers that hold (judged against the rules context's selected
// selection). The pool entry is never changed; an absent link list reads as
// empty in the copy.
Shared<SelectionEntry> modifyCategory(const Shared<SelectionEntry>& entry, const RulesEngine& engine);

// True when one of the entry's category links targets the category and is primary.
bool hasPrimaryLink(const SelectionEntry& entry, const QString& categoryId);

// The entries a category lists, from the pool (the index's root entries):
// hidden, empty-named and "Show Legends" entries left out; each through
// modifyCategory; only primary links count; among equal names the later one,
// among names holding "Detachment" the first; sorted by name in code-unit order.
SharedList<SelectionEntry> entriesForCategory(const CategoryEntry& category, const RulesEngine& engine);

// The cost shown for an entry: its first non-zero "pts" cost after the
// modifiers that hold, else the first found in its child entries and the
// entries directly in its groups (depth first), else the zero cost (value "0").
Cost findCostRecursively(const SelectionEntry& entry, RulesEngine& engine);

// "Cost: <value> pts", or empty for the value "0".
QString costLine(const Cost& cost);

} // namespace AddEntryListing
