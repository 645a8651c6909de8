#pragma once

#include "models/army_list.h"
#include "models/catalogue.h"
#include "rules/rules_context.h"

#include <memory>

// Small hand-written roster and catalogue files of the rules engine's tests
// (tests/fixtures/rules), read through the real readers.

// The roster of tests/fixtures/rules/<name>; fails the test when unreadable.
std::shared_ptr<ArmyList> loadRulesRoster(const QString& name);
// The catalogue of tests/fixtures/rules/<name>.
Shared<Catalogue> loadRulesCatalogue(const QString& name);
// The first selection with that id in any force, depth first; null when none.
Selection* findSelection(const ArmyList& armyList, const QString& id);
// The first shared selection entry of the catalogue with that id.
Shared<SelectionEntry> findSharedEntry(const Catalogue& catalogue, const QString& id);

// A selection tree as roster-file lines (single-quoted attributes, two spaces
// per level): name, entry path, entry-group path (when present) and number
// of each selection, children nested. Tests compare trees through these
// lines, so a failure shows a readable diff.
QStringList selectionSnippet(const Selection::Children& selections);
QStringList selectionSnippet(const Selection& selection);
// Empty when the lines are equal, else both trees and the first difference.
QString snippetDifference(const QStringList& actual, const QStringList& expected);

// Compares two selection trees given as snippet lines, failing the test with
// both trees when they differ.
#define COMPARE_TREE(actual, expected)                                                                        \
    do {                                                                                                      \
        const QString difference = snippetDifference(actual, expected);                                      \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                               \
    } while (false)

// Loads tests/fixtures/rules/<catalogueName> into the context (index built)
// and gives it a roster of one force holding the unit "U" (id "u", name
// "Unit", entry path "U", no entry-group path, an empty child list).
// Returns the unit.
Selection* setUpUnitRoster(RulesContext& context, const QString& catalogueName);
