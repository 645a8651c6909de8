// Times the roster editor's add-entry dialog and the editor's rebuild over
// real game data, offscreen.
//
//   roster_editor <data-dir> [runs]
//
// Builds the add-entry dialog of the "Imperium - Space Marines" category
// that lists the most entries, then the editor body over a 2,000-point
// roster of at least 20 units; each rebuild follows a recalculation
// (`updateArmyList`). Prints:
//   add-entry: <category>, <listed> of <pool> entries, dialog <ms> ms
//   editor: <units> units, rebuild <ms> ms, recalculation <ms> ms, ratio <rebuild/recalculation>
// (medians).

#include "bench_roster.h"
#include "bench_support.h"
#include "controllers/app_controller.h"
#include "modals/roster_editor_dialogs.h"
#include "platform/console.h"
#include "platform/route_stack.h"
#include "platform/secure_store_backend.h"
#include "platform/service_registry.h"
#include "rules/rules_engine.h"
#include "services/game_system_service.h"
#include "services/github_service.h"
#include "services/secure_storage_service.h"
#include "theme/app_theme.h"
#include "view_models/add_entry_listing.h"
#include "view_models/roster_editor_state.h"
#include "widgets/roster_editor_body.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLayout>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCoroTask>

#include <cstdio>
#include <vector>

namespace {


// Passed together to fillBenchRoster when the roster is grown for the editor rebuild; the printed
// unit count comes from the force afterwards.
constexpr int64_t kTargetPoints = 2000;
constexpr int kMinimumUnits = 20;
constexpr int64_t kSmallUnitPoints = 100;

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, because the platform plugin is picked at construction; any
    // value already in the environment is overwritten.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: roster_editor <data-dir> [runs]\n");
        return 2;
    }
    // At least 5 runs: no argument gives 15, and a count of 2 or a non-numeric argument (atoi
    // gives 0) both become 5.
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 15);
    const BenchGameData data(argv[1]);
    if (!data.ok())
        return 1;
    const QString& systemId = data.systemId;
    const QString& catalogueName = data.catalogueName;
    AppTheme::apply();

    registerBenchServices();
    // The stack is made the process-wide instance with the editor route on top before any editor
    // widget exists; it must be unset (after the block below) before `routes` is destroyed.
    RouteStack routes;
    RouteStack::setInstance(&routes);
    routes.push(QStringLiteral("/edit-roster"));

    QString categoryName;
    qsizetype listed = 0;
    qsizetype pool = 0;
    int unitCount = 0;
    std::vector<double> dialogTimes;
    std::vector<double> rebuilds;
    std::vector<double> recalculations;
    {
        AppController controller;
        const std::shared_ptr<ArmyList> roster = openBenchRoster(controller, systemId, catalogueName);
        if (!roster)
            return 1;
        const std::shared_ptr<Force> force = roster->forces().first();

        RosterEditorState state(controller);
        QWidget window;
        window.resize(1280, 720);
        auto* layout = new QVBoxLayout(&window);

        // The largest category.
        pool = controller.rulesContext().index.selectionEntriesFromLinks.size();
        // Only a strictly larger count replaces the pick, so ties keep the earlier category:
        // counts 3, 7, 7 pick the first 7. If every count is 0 nothing is picked.
        Shared<CategoryEntry> largest;
        for (const auto& category : AppController::systemCategories()) {
            const qsizetype count = AddEntryListing::entriesForCategory(*category, controller.rulesEngine()).size();
            if (count > listed) {
                listed = count;
                largest = category;
            }
        }
        if (!largest) {
            std::fprintf(stderr, "no category lists an entry\n");
            return 1;
        }
        categoryName = largest->name;
        window.show();
        QElapsedTimer timer;
        for (int run = 0; run < runs; ++run) {
            timer.start();
            auto* dialog = RosterEditorDialogs::showAddEntryDialog(&window, state, *largest, 0);
            // Activating the layout and grabbing the dialog force layout and painting, so the time
            // covers the dialog as drawn, not just its construction.
            dialog->layout()->activate();
            dialog->grab();
            dialogTimes.push_back(timer.nsecsElapsed() / 1e6);
            dialog->finish();
            // Delivers deferred deletions now, so objects queued with deleteLater during this run
            // are gone before the next one starts.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        // A 2,000-point roster of at least 20 units.
        fillBenchRoster(controller, *roster, kTargetPoints, kMinimumUnits, kSmallUnitPoints);
        unitCount = int(force->selections().size());

        auto* body = new RosterEditorBody(controller, state, &window);
        layout->addWidget(body);
        for (int run = 0; run < runs; ++run) {
            timer.start();
            // Recalculation and rebuild are timed apart; the save waited on below falls outside
            // both timers.
            controller.updateArmyList(roster);
            recalculations.push_back(timer.nsecsElapsed() / 1e6);
            timer.start();
            body->rebuildNow();
            window.layout()->activate();
            window.grab();
            rebuilds.push_back(timer.nsecsElapsed() / 1e6);
            wait(controller.saveArmyList(roster, true));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        window.hide();
        // Deleted while the state and controller it was built over still exist, ahead of the
        // window's own teardown.
        delete body;
    }
    RouteStack::setInstance(nullptr);
    ServiceRegistry::instance().clear();
    const double rebuild = median(rebuilds);
    const double recalculation = median(recalculations);
    std::printf("add-entry: %s, %lld of %lld entries, dialog %.1f ms\n", qPrintable(categoryName), qlonglong(listed),
                qlonglong(pool), median(dialogTimes));
    std::printf("editor: %d units, rebuild %.1f ms, recalculation %.1f ms, ratio %.2f\n", unitCount, rebuild,
                recalculation, recalculation > 0 ? rebuild / recalculation : 0.0);
    return 0;
}
