// Times the game-day view over real game data, offscreen.
//
//   view_roster <data-dir> [runs]
//
// Builds the 2,000-point "Imperium - Space Marines" roster of the recalc
// bench (the same builder), opens ViewRosterScreen on it and waits for its
// opening load, then times the page build (the first build of the page,
// every category tile open, unit cards closed), a use tap (every unit card
// open, the first use control of the page pressed and given back in turn,
// until the page shows it), a killed toggle (a unit killed and revived in
// turn, unit cards closed) and the profile grouping of every unit of the roster. The last line is:
//   view-roster: <n> units, page build <ms> ms, one tap <ms> ms   (medians)
// after a line with the killed toggle and the grouping.

#include "bench_roster.h"
#include "bench_support.h"
#include "controllers/app_controller.h"
#include "models/profile_grouping.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "screens/view_roster_screen.h"
#include "services/route_arguments.h"
#include "theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

constexpr int64_t kTargetPoints = 2000;
constexpr int kMinimumUnits = 20;
constexpr int64_t kSmallUnitPoints = 100;

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: view_roster <data-dir> [runs]\n");
        return 2;
    }
    const int runs = std::max(5, argc > 2 ? std::atoi(argv[2]) : 21);
    const BenchGameData data(argv[1]);
    if (!data.ok())
        return 1;
    registerBenchServices();
    AppTheme::apply();

    int unitCount = 0;
    std::vector<double> build;
    std::vector<double> tap;
    std::vector<double> killed;
    std::vector<double> grouping;
    int inPlace = 0;
    int pressed = 0;
    bool realTap = false;
    {
        AppController controller;
        const std::shared_ptr<ArmyList> roster = openBenchRoster(controller, data.systemId, data.catalogueName);
        if (!roster)
            return 1;
        fillBenchRoster(controller, *roster, kTargetPoints, kMinimumUnits, kSmallUnitPoints);
        const std::shared_ptr<Force> force = roster->forces().first();
        unitCount = int(force->selections().size());

        RouteStack stack;
        RouteStack::setInstance(&stack);
        stack.push(QStringLiteral("/"));
        stack.push(QStringLiteral("/view-roster"), rosterArgument(roster));
        ViewRosterScreen screen(controller, *stack.top(), stack);
        screen.resize(1280, 900);
        screen.show();
        QElapsedTimer waited;
        waited.start();
        while (screen.isShowingLoading() && waited.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (screen.isShowingLoading()) {
            std::fprintf(stderr, "the view did not open\n");
            return 1;
        }
        settle();

        QElapsedTimer timer;
        for (int run = 0; run < runs; ++run) {
            timer.start();
            screen.rebuildNow();
            settle();
            build.push_back(timer.nsecsElapsed() / 1e6);
        }

        ViewRosterState& state = screen.state();
        // A killed toggle (unit cards closed, as built): the last unit killed,
        // then revived.
        const QString victim = force->selections().back()->id;
        for (int run = 0; run < runs; ++run) {
            timer.start();
            state.toggleKilled(victim);
            settle();
            killed.push_back(timer.nsecsElapsed() / 1e6);
        }
        if (state._isUnitKilled(victim))
            state.toggleKilled(victim);
        settle();

        // A use tap: every unit card open, then the first use control of the
        // page pressed (a use marked) and given back in turn.
        for (const auto& selection : force->selections())
            state.setUnitExpanded(selection->id, true);
        screen.rebuildNow();
        settle();
        // The control is found again by its card, table and row: rows are
        // numbered per table, so a row name alone may be another table's.
        QString cardName;
        QString tableName;
        QString rowName;
        if (auto* first = screen.findChild<QAbstractButton*>(QStringLiteral("markUseButton"))) {
            for (QWidget* up = first->parentWidget(); up; up = up->parentWidget()) {
                if (rowName.isEmpty() && up->objectName().startsWith(QLatin1String("profileRow:")))
                    rowName = up->objectName();
                if (tableName.isEmpty() && up->objectName().startsWith(QLatin1String("profileTable:")))
                    tableName = up->objectName();
                if (up->objectName().startsWith(QLatin1String("unitCard:"))) {
                    cardName = up->objectName();
                    break;
                }
            }
        }
        auto control = [&](const QString& name) -> QAbstractButton* {
            QWidget* card = screen.findChild<QWidget*>(cardName);
            QWidget* table = card ? card->findChild<QWidget*>(tableName) : nullptr;
            QWidget* row = table ? table->findChild<QWidget*>(rowName) : nullptr;
            return row ? row->findChild<QAbstractButton*>(name) : nullptr;
        };
        realTap = !cardName.isEmpty() && !tableName.isEmpty() && !rowName.isEmpty();
        const int inPlaceBefore = screen.inPlaceCount();
        for (int run = 0; run < runs; ++run) {
            // Found before the clock starts: a player does not search the page.
            QAbstractButton* button = realTap ? control(run % 2 ? QStringLiteral("giveBackButton")
                                                                : QStringLiteral("markUseButton"))
                                              : nullptr;
            timer.start();
            if (button) {
                button->click();
                ++pressed;
            } else {
                const QString useId = force->selections().front()->id + QStringLiteral("::bench::weapon");
                if (run % 2)
                    state.decrementUse(UseTracking::Kind::Weapons, useId);
                else
                    state.incrementUse(UseTracking::Kind::Weapons, useId, 1);
            }
            settle();
            tap.push_back(timer.nsecsElapsed() / 1e6);
        }
        inPlace = screen.inPlaceCount() - inPlaceBefore;

        for (int run = 0; run < runs; ++run) {
            timer.start();
            qsizetype profiles = 0;
            for (const auto& selection : force->selections())
                profiles += getAllProfilesGrouped(*selection).counts.size();
            grouping.push_back(timer.nsecsElapsed() / 1e6);
            if (profiles < 0)
                return 1;
        }
        std::printf("page rebuilds: %d\n", screen.rebuildCount());
        RouteStack::setInstance(nullptr);
    }
    ServiceRegistry::instance().clear();
    const double groupingMs = median(grouping);
    std::printf("taps shown in place: %d of %d (%s), killed toggle %.1f ms, grouping of all units %.2f ms\n",
                inPlace, runs,
                pressed == runs ? "use controls pressed"
                : realTap      ? "a use control not found again: use counts set"
                               : "no use control on the page: use counts set",
                median(killed), groupingMs);
    std::printf("view-roster: %d units, page build %.1f ms, one tap %.1f ms\n", unitCount, median(build),
                median(tap));
    return 0;
}
