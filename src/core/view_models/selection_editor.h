#pragma once

#include "models/army_list.h"
#include "rules/rules_context.h"

#include <QCoroTask>
#include <QVariant>

#include <functional>

class AppController;
class ReferenceService;

// The selection editor's frame without widgets: the keys of the unit card,
// which entries show a card, the unit's catalogue entry, the loading of
// missing data and the jump to the unit's reference entry. The screen
// (`EditSelectionScreen`) only draws what these answer.
class SelectionEditor {
public:
    // The unit card's key: "<entry path>_<id>_<id>".
    static QString unitCardKey(const Selection& selection);
    // Whether the expanded-tile keys start with the unit card's key: the
    // setting is on and the selection has an id.
    static bool unitCardStartsExpanded(const Selection* selection, bool unitCardsStartExpanded);
    // False for entries named exactly "Detachment", "Detachments",
    // "Detachment Choice", "Show/Hide Options" or "Battle Size".
    static bool showsUnitCard(const QString& entryName);
    // Whether the reference button shows: type "unit" or "model".
    static bool showsReferenceButton(const Selection* selection);
    // The shared entry whose id is the last segment of the selection's entry
    // path (the first in the index); the placeholder entry when none.
    static Shared<SelectionEntry> unitEntry(const SharedEntryIndex& index, const Selection& selection);
    // Empty id, "Default Entry", hidden, no lists.
    static Shared<SelectionEntry> placeholderUnitEntry();
    // The roster a route argument holds: an ArmyList, or the "armyList"
    // member of a map; null for anything else.
    static std::shared_ptr<ArmyList> rosterFromArgument(const QVariant& argument);

    // Makes sure the controller holds a roster, a selected selection, a game
    // system and a catalogue (loading them from the argument's roster when
    // not), and tells whether the page may show. On a failure it logs,
    // returns to "/" and answers false. `stillOpen` is asked after every
    // wait: once the page is closed nothing more happens (false).
    static QCoro::Task<bool> ensureDataLoaded(AppController& controller, QVariant argument,
                                              std::function<bool()> stillOpen);

    // Opens the reference unit of the selection ("/reference-unit"), or
    // shows "No reference found for <name>"; a failure is logged and shows
    // "Error loading reference". Snackbars only while `stillOpen`.
    static QCoro::Task<> navigateToReference(AppController& controller, ReferenceService& references,
                                             Selection* selection, std::function<bool()> stillOpen);
};
