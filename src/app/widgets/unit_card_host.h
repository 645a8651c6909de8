#pragma once

#include "models/catalogue.h"
#include "models/selection_node.h"
#include "view_models/use_tracking.h"

#include <QString>

#include <memory>
#include <optional>

class ArmyList;
class QWidget;
class ReferenceService;

// What a game-day unit card reads and changes of the roster view that shows
// it. The card holds no state of its own: it reads the view's state through
// this interface when it is built and forwards every tap; the view changes
// its state and rebuilds its cards. The roster view implements it; tests use
// a recording one.
class UnitCardHost {
public:
    virtual ~UnitCardHost() = default;

    // --- The roster shown -------------------------------------------------------
    // The roster the card belongs to (the controller's current roster), or
    // null; the points badge and the "Attached:" line read it.
    virtual const ArmyList* currentRoster() const = 0;
    // The names of the libraries of the shown roster's catalogue, for the
    // reference look-up.
    virtual QStringList libraryNames() const = 0;
    // The view's own reference service; null while it has none (the
    // reference button then finds nothing).
    virtual ReferenceService* referenceService() = 0;

    // --- Expansion -------------------------------------------------------------
    // Whether the card of that selection id is expanded (absent: collapsed).
    virtual bool isUnitExpanded(const QString& selectionId) const = 0;
    // Stores the flag, rebuilds the view and tells the overlay feed. Every
    // change call comes from inside a card's own signal handler: the view
    // rebuilds later (a merged refresh), never deleting the card at once.
    virtual void setUnitExpanded(const QString& selectionId, bool expanded) = 0;

    // --- Use counts ------------------------------------------------------------
    virtual const UseTracking& useTracking() const = 0;
    // One use more (below `maximum`) or one back; the view saves, tells the
    // overlay feed and rebuilds.
    virtual void incrementUse(UseTracking::Kind kind, const QString& useId, int64_t maximum) = 0;
    virtual void decrementUse(UseTracking::Kind kind, const QString& useId) = 0;

    // --- Presses ---------------------------------------------------------------
    // The control a player pressed, told before the press is forwarded: the
    // view shows what the press changed with that control (or, when it goes,
    // its nearest ancestor still shown) where it was in the window.
    virtual void keepInPlace(QWidget* /*pressed*/) {}

    // --- Killed units ----------------------------------------------------------
    virtual bool isUnitKilled(const QString& selectionId) const = 0;
    virtual void killUnit(const QString& selectionId) = 0;
    virtual void reviveUnit(const QString& selectionId) = 0;

    // --- Overlay and counters --------------------------------------------------
    virtual void updateOverlay() = 0;
    // The unit counters section of an expanded card (the merged counters of a
    // merged unit carry their sources), or null for none. The card takes
    // ownership of the widget.
    virtual QWidget* buildCountersBox(const SelectionNodeView& unit, QWidget* parent) = 0;

    // --- Life ------------------------------------------------------------------
    // False once the view has left the screen: messages of a finished
    // reference look-up are then dropped.
    virtual bool isViewShown() const = 0;
};
