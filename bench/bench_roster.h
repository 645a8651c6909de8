#pragma once

// The roster the screen and engine benches measure: the standard army roster
// of one catalogue, made through the controller from the game data.

#include "controllers/app_controller.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "rules/rules_engine.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <memory>

template <typename T> T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// Registers the services the controller needs to read game data and keep
// settings, with an in-memory secret store.
inline void registerBenchServices() {
    auto& registry = ServiceRegistry::instance();
    auto gitHub = std::make_shared<GitHubService>();
    registry.put<GitHubService>(gitHub, true);
    registry.put<GameSystemService>(std::make_shared<GameSystemService>(gitHub), true);
    auto store = std::make_shared<SecureStorageService>(std::make_shared<MemorySecureStoreBackend>());
    wait(store->init());
    registry.put<SecureStorageService>(store);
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

// Fills the first force of `roster` up to about `targetPoints`: units of at
// most `smallUnitPoints` until there are `minimumUnits`, then any unit that
// still fits. Units are added with their defaults through the controller;
// the selected selection is cleared at the end.
inline void fillBenchRoster(AppController& controller, ArmyList& roster, int64_t targetPoints = 2000,
                            int minimumUnits = 20, int64_t smallUnitPoints = 100) {
    const std::shared_ptr<Force> force = roster.forces().first();
    int64_t points = controller.rulesEngine().rosterPoints(roster);
    const SharedList<SelectionEntry> candidates = controller.rulesContext().index.selectionEntriesFromLinks;
    for (const int64_t limit : {smallUnitPoints, targetPoints}) {
        for (const auto& entry : candidates) {
            if (points >= targetPoints ||
                (limit == smallUnitPoints && int(force->selections().size()) >= minimumUnits))
                break;
            if (entry->type != QLatin1String("unit") || controller.rulesEngine().isEntryHidden(*entry))
                continue;
            Selection* unit = wait(controller.addSelectionFromEntry(force, entry, {}));
            if (!unit)
                continue;
            const int64_t cost = controller.calculateSelectionCost(*unit);
            if (cost <= 0 || cost > limit || points + cost > targetPoints + smallUnitPoints) {
                force->removeSelection(unit);
                continue;
            }
            points += cost;
        }
    }
    controller.setSelectedSelection(nullptr);
}
