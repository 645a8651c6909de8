#pragma once

// The roster the screen and engine benches measure: the standard army roster
// of one catalogue, made through the controller from the game data.

#include "controllers/app_controller.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <memory>

template <typename T> T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// Loads the game system and catalogue, rebuilds the index and makes a new
// current roster named "Bench"; null (with the reason on standard error)
// when the data cannot be loaded or has no army roster force entry.
inline std::shared_ptr<ArmyList> openBenchRoster(AppController& controller, const QString& systemId,
                                                 const QString& catalogueName) {
    try {
        wait(controller.loadGameSystem(systemId));
        wait(controller.loadCatalogue(systemId, catalogueName));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loading failed: %s\n", e.what());
        return nullptr;
    }
    controller.populateSharedSelectionEntries();
    const Shared<GameSystem> gameSystem = controller.currentGameSystem();
    const auto forceEntry =
        std::find_if(gameSystem->forceEntries.cbegin(), gameSystem->forceEntries.cend(),
                     [](const ForceEntry& f) { return f.id == AppController::kStandardForceEntryId; });
    if (forceEntry == gameSystem->forceEntries.cend()) {
        std::fprintf(stderr, "no army roster force entry\n");
        return nullptr;
    }
    std::shared_ptr<ArmyList> roster =
        wait(controller.createRoster(QStringLiteral("Bench"), systemId, catalogueName, *forceEntry));
    controller.setCurrentArmyList(roster);
    return roster;
}
