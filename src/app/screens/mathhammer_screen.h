#pragma once

#include "platform/route_stack.h"
#include "utils/route_listening.h"
#include "view_models/mathhammer_screen_state.h"
#include "widgets/monte_carlo_widget.h"
#include "widgets/page.h"

#include <QPointer>

#include <optional>

#include <memory>

class ExpansionState;
class MathHammerSettingsSaver;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RouteDialog;
class SecureStorageService;

// The combat calculator, the page of "/mathhammer". It owns the calculator
// state (core) and draws it: after every change the sections are built
// again from the state (nothing of the results is cached) and the scroll
// position is kept.
//
// Life cycle: after the first frame the start-up (MathHammerStartup) reads
// the hand-over from the route arguments or the stored copy and runs the
// loads; the loading view shows until it has finished, then the ready page.
// A failed start-up closes the calculator's own route. When the route
// closes, the stored hand-over is removed.
//
// Sections, each in its own file:
//   mathhammer_screen.cpp           life cycle, page, app bar, rebuild
//   mathhammer_screen_weapons.cpp   weapon type toggle, weapon profiles table
//   mathhammer_screen_dialogs.cpp   characteristic edit dialog, help dialog
//   mathhammer_screen_modifiers.cpp global modifiers panel
//   mathhammer_screen_results.cpp   results section, target table, breakdown
//                                   table, custom target editor
//   mathhammer_screen_simulation.cpp the simulation panel in the results
//                                   section's place, the summary dialog
// The fourth section is chosen in buildFourthSection().
class MathHammerScreen : public Page {
    Q_OBJECT
public:
    explicit MathHammerScreen(const RouteEntry& entry, QWidget* parent = nullptr);
    ~MathHammerScreen() override;

    MathHammerScreenState& state() { return *m_state; }
    const MathHammerScreenState& state() const { return *m_state; }
    quint64 routeId() const { return m_routeId; }
    bool isLoading() const { return m_state->_isLoading; }
    // The scrolling body of the ready page.
    QScrollArea* scrollArea() const { return m_scroll; }

    // Draws the sections again from the state, keeping the scroll position.
    void rebuild();

    // --- Actions of the sections (they change the state, then rebuild) -------
    void setRanged(bool ranged);
    void chooseMode(int groupPosition, int modeIndex);
    void removeWeapons(const QStringList& profileKeys);
    // Opens the edit dialog of one characteristic of one profile.
    RouteDialog* showEditCharacteristicDialog(const std::shared_ptr<Profile>& profile, const QString& name);
    RouteDialog* showHelpDialog();
    // Modifiers: set one (by its setting key), rebuild, restart the delayed
    // save and refresh an open simulation panel; Reset writes the defaults.
    void changeModifier(const QString& key, int value);
    void changeModifierFlag(const QString& key, bool value);
    void resetModifiers();
    // Targets: hide or show one, show all, add one (its editor opens after
    // the next frame), edit one.
    void toggleTargetHide(const QString& name, std::optional<int> customIndex);
    void unhideAllTargets();
    void addNewCustomTarget();
    RouteDialog* showEditCustomTargetDialog(int position);
    // Which target rows are open; kept across rebuilds.
    ExpansionState* expansions() const { return m_expansions; }
    // Refreshes an open simulation panel's inputs, which rebuilds the page;
    // nothing while none is open. Tells whether the page was rebuilt.
    bool updateMonteCarloData();
    // After a change of what the page shows: one rebuild, by the panel's
    // refresh when a panel is open.
    void rebuildWithSimulation();
    // A target row's simulation button: opens the panel in the results
    // section's place (or shows why there is nothing to simulate).
    void openMonteCarloDetail(const TargetProfile& target);
    // "Back to results": the results section returns at once; a run under
    // way is cancelled and shows nothing.
    void closeMonteCarloDetail();
    // The open simulation panel, kept across rebuilds; null while closed.
    MonteCarloWidget* monteCarloWidget() const { return m_monteCarlo; }
    // Tests: the runner of the next panel opened (null: the real engine).
    void setMonteCarloRunner(std::shared_ptr<MonteCarloRunner> runner) {
        m_monteCarloRunner = std::move(runner);
    }
    // The app bar's share button: the calculator summary dialog.
    RouteDialog* showExportSummaryDialog();

signals:
    // The sections were drawn again.
    void rebuilt();
    // The start-up finished (the ready page shows) or gave up.
    void startupFinished(bool ready);

private:
    friend class MathHammerScreenStartup;

    // Sections of the ready page.
    QWidget* buildWeaponTypeToggle();
    QWidget* buildWeaponProfilesTable();
    QWidget* buildModifiersSection();
    QWidget* buildDamageResultsSection();
    QWidget* buildTargetProfilesTable();
    QWidget* buildWeaponBreakdownTable(const QList<WeaponBreakdown>& rows);
    QWidget* buildFourthSection();
    QWidget* buildMonteCarloWidget();
    // After the next frame, the page goes back to `offset` when it is above 0.
    void restoreScrollAfterFrame(int offset);
    // Starts storing the hidden-target setting, then the custom targets.
    void saveTargets();

    void startUp();
    void showReady();
    // Closes this calculator's own route (never another screen).
    void goBack();
    // The clean-up at closing; runs once.
    void dispose();
    bool isOpen() const;

    std::shared_ptr<MathHammerScreenState> m_state;
    std::shared_ptr<SecureStorageService> m_store;
    std::shared_ptr<bool> m_open;
    RouteStack* m_routes = &RouteStack::instance();
    RouteListening m_routeListening;
    quint64 m_routeId = 0;
    QVariant m_arguments;
    bool m_disposed = false;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingView = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_actionsAdded = false;
    MathHammerSettingsSaver* m_saver = nullptr;
    ExpansionState* m_expansions = nullptr;
    QPointer<MonteCarloWidget> m_monteCarlo;
    std::shared_ptr<MonteCarloRunner> m_monteCarloRunner;
};
