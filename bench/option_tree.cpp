// Times the selection editor's option tree over real game data.
//
//   option_tree <data-dir> [runs]
//
// Opens, offscreen, the selection editor for the "Imperium - Space Marines"
// unit with the most options (every group expanded), times a rebuild of the
// page from the option tree's nodes, then raises and lowers one option
// repeatedly: a change is the edit, its recalculation and the page showing
// it (brought up to date in place, as after a tap); the engine part is the `updateSelectedSelection` inside
// it. Every run includes the deletion of the widgets it replaced (the app deletes them on the same turn of
// the event loop). The last two lines are:
//   option-tree: <unit>, <tiles> tiles, build <ms> ms, change <ms> ms, engine <ms> ms, ratio <change/engine>
//   option_tree: build <ms> ms, one change <ms> ms
// (medians).

#include "view_models/option_tree.h"
#include "bench_roster.h"
#include "bench_support.h"
#include "controllers/app_controller.h"
#include "platform/console.h"
#include "platform/route_stack.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "rules/rules_engine.h"
#include "screens/edit_selection_screen.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"
#include "theme/app_theme.h"
#include "view_models/option_editing.h"
#include "view_models/selection_editor.h"
#include "widgets/expansion_tile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoroTask>

#include <cstdio>
#include <vector>

namespace {


int countTiles(const QList<OptionNode>& nodes) {
    int tiles = 0;
    for (const OptionNode& node : nodes) {
        if (node.kind != OptionNodeKind::Spacer)
            ++tiles;
        tiles += countTiles(node.children);
    }
    return tiles;
}

const OptionNode* firstStepper(const QList<OptionNode>& nodes) {
    for (const OptionNode& node : nodes) {
        if (node.kind == OptionNodeKind::Option && node.control == OptionControl::Stepper && node.enabled &&
            node.target.holding)
            return &node;
        if (const OptionNode* found = firstStepper(node.children))
            return found;
    }
    return nullptr;
}

QList<OptionNode> buildTree(AppController& controller, Selection& unit, QSet<QString>& keys) {
    Shared<SelectionEntry> entry = SelectionEditor::unitEntry(controller.rulesContext().index, unit);
    if (entry->id.isEmpty())
        return {};
    entry = controller.rulesEngine().resolveProfiles(entry);
    OptionTree tree({.engine = &controller.rulesEngine(),
                     .constraints = &controller.constraintsService(),
                     .roster = &controller.currentArmyList(),
                     .selectedSelection = &unit,
                     .groupsStartExpanded = true},
                    keys);
    return tree.build(*entry, unit);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: option_tree <data-dir> [runs]\n");
        return 2;
    }
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 21);
    const BenchGameData data(argv[1]);
    if (!data.ok())
        return 1;
    const QString& systemId = data.systemId;
    const QString& catalogueName = data.catalogueName;
    AppTheme::apply();

    registerBenchServices();
    RouteStack stack;
    RouteStack::setInstance(&stack);
    stack.push(QStringLiteral("/edit-selection"));

    QString unitName;
    int tiles = 0;
    std::vector<double> build;
    std::vector<double> change;
    std::vector<double> engine;
    {
        AppController controller;
        const std::shared_ptr<ArmyList> roster = openBenchRoster(controller, systemId, catalogueName);
        if (!roster)
            return 1;
        const std::shared_ptr<Force> force = roster->forces().first();

        // The unit whose tree, every group expanded, has the most tiles.
        Shared<SelectionEntry> best;
        for (const auto& entry : controller.rulesContext().index.selectionEntriesFromLinks) {
            if (entry->type != QLatin1String("unit") || controller.rulesEngine().isEntryHidden(*entry))
                continue;
            Selection* unit = wait(controller.addSelectionFromEntry(force, entry, {}));
            if (!unit)
                continue;
            QSet<QString> keys;
            const int count = countTiles(buildTree(controller, *unit, keys));
            if (count > tiles) {
                tiles = count;
                best = entry;
                unitName = unit->name;
            }
            force->removeSelection(unit);
        }
        if (!best) {
            std::fprintf(stderr, "no unit\n");
            return 1;
        }
        Selection* unit = wait(controller.addSelectionFromEntry(force, best, {}));
        controller.updateArmyList(roster, {.isReload = true});
        controller.setSelectedSelection(unit);

        EditSelectionScreen screen(QVariant(), &controller);
        screen.resize(1280, 2000);
        screen.show();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        for (int run = 0; run < runs; ++run) {
            timer.start();
            screen.rebuildNow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            build.push_back(timer.nsecsElapsed() / 1e6);
        }

        QSet<QString> keys = screen.expandedKeys().keys();
        std::vector<double> nodesOnly;
        for (int run = 0; run < runs; ++run) {
            timer.start();
            QSet<QString> copy = keys;
            buildTree(controller, *unit, copy);
            nodesOnly.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("nodes only: %.1f ms\n", median(nodesOnly));
        const QList<OptionNode> nodes = buildTree(controller, *unit, keys);
        const OptionNode* stepper = firstStepper(nodes);
        if (!stepper) {
            std::fprintf(stderr, "no stepper in %s\n", qPrintable(unitName));
            return 1;
        }
        const OptionTarget target = stepper->target;
        double engineMs = 0;
        OptionEditing editing(controller.rulesEngine(), [&controller, &engineMs](Selection& holding) {
            QElapsedTimer inner;
            inner.start();
            controller.updateSelectedSelection(holding,
                                               {.rebuild = true, .topLevelSelection = controller.selectedSelection()});
            engineMs = inner.nsecsElapsed() / 1e6;
        });
        for (int run = 0; run < runs; ++run) {
            timer.start();
            if (run % 2 == 0)
                editing.plus(target);
            else
                editing.minus(target);
            screen.refreshNow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            change.push_back(timer.nsecsElapsed() / 1e6);
            engine.push_back(engineMs);
            wait(controller.saveArmyList(roster, true));
        }
        controller.setSelectedSelection(nullptr);
    }
    ServiceRegistry::instance().clear();
    RouteStack::setInstance(nullptr);
    const double changeMs = median(change);
    const double engineMs = median(engine);
    std::printf("option-tree: %s, %d tiles, build %.1f ms, change %.1f ms, engine %.1f ms, ratio %.2f\n",
                qPrintable(unitName), tiles, median(build), changeMs, engineMs,
                engineMs > 0 ? changeMs / engineMs : 0.0);
    std::printf("option_tree: build %.1f ms, one change %.1f ms\n", median(build), changeMs);
    return 0;
}
