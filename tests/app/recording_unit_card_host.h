/*
 * Stands in for the card host in card tests. Each query answers straight from a public field the
 * test fills in, and each action first appends a line to `calls` and then does its work, so a test
 * can check both the resulting state and the order of calls. Expanding or collapsing a unit and
 * every use change end in updateOverlay, which only records "overlay", so each "expand", "add" or
 * "take" line is followed by an "overlay" line. Killing and reviving change only `killed` and
 * record nothing else.
 */
#pragma once

#include "widgets/unit_card_host.h"

#include "models/army_list.h"
#include "services/reference_service.h"

#include <QLabel>
#include <QSet>
#include <QStringList>

// A UnitCardHost for card tests: it answers from its fields and records every
// call ("expand <id> <0|1>", "add <weapons|abilities> <use id> <cap>",
// "take <kind> <use id>", "kill <id>", "revive <id>", "overlay"); a use
// change goes to its own UseTracking. Counters boxes are labels
// "countersBox" naming the unit, unless `noCounters`.
class RecordingUnitCardHost : public UnitCardHost {
public:
    // Null until a test sets it; currentRoster and referenceService hand these pointers back as
    // they stand.
    const ArmyList* roster = nullptr;
    QStringList libraries;
    ReferenceService* references = nullptr;
    QSet<QString> expanded;
    QSet<QString> killed;
    // Use changes land here, so a card that reads useTracking back sees the counts it has just
    // changed.
    UseTracking tracking;
    bool shown = true;
    bool noCounters = false;
    // Every recorded call in order, in the forms listed above the class; tests compare it whole or
    // look for single lines.
    QStringList calls;

    const ArmyList* currentRoster() const override { return roster; }
    QStringList libraryNames() const override { return libraries; }
    ReferenceService* referenceService() override { return references; }
    bool isUnitExpanded(const QString& id) const override { return expanded.contains(id); }
    void setUnitExpanded(const QString& id, bool isExpanded) override {
        calls.append(QStringLiteral("expand %1 %2").arg(id).arg(isExpanded ? 1 : 0));
        if (isExpanded)
            expanded.insert(id);
        else
            expanded.remove(id);
        updateOverlay();
    }
    const UseTracking& useTracking() const override { return tracking; }
    void incrementUse(UseTracking::Kind kind, const QString& useId, int64_t maximum) override {
        calls.append(QStringLiteral("add %1 %2 %3").arg(kindName(kind), useId).arg(maximum));
        tracking.increment(kind, useId, maximum);
        updateOverlay();
    }
    void decrementUse(UseTracking::Kind kind, const QString& useId) override {
        calls.append(QStringLiteral("take %1 %2").arg(kindName(kind), useId));
        tracking.decrement(kind, useId);
        updateOverlay();
    }
    bool isUnitKilled(const QString& id) const override { return killed.contains(id); }
    void killUnit(const QString& id) override {
        calls.append(QStringLiteral("kill ") + id);
        killed.insert(id);
    }
    void reviveUnit(const QString& id) override {
        calls.append(QStringLiteral("revive ") + id);
        killed.remove(id);
    }
    void updateOverlay() override { calls.append(QStringLiteral("overlay")); }
    // Returning a label parented to `parent` lets a test find the box by its object name; with
    // noCounters set the host returns null, so a test can cover a card built without a counters
    // box.
    QWidget* buildCountersBox(const SelectionNodeView& unit, QWidget* parent) override {
        if (noCounters)
            return nullptr;
        auto* box = new QLabel(QStringLiteral("Counters of ") + unit.name(), parent);
        box->setObjectName(QStringLiteral("countersBox"));
        return box;
    }
    bool isViewShown() const override { return shown; }

    // Only Weapons prints as "weapons"; every other kind prints as "abilities".
    static QString kindName(UseTracking::Kind kind) {
        return kind == UseTracking::Kind::Weapons ? QStringLiteral("weapons") : QStringLiteral("abilities");
    }
};
