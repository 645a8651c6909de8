#pragma once

#include "widgets/page.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <memory>

class AppController;
class ExpansionState;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ReferenceService;
class Selection;
struct OptionTarget;

// The selection editor ("/edit-selection"): one unit of the current roster,
// edited in place. While the missing data load it shows a progress page;
// then an app bar (roster name and total, the reference button for units
// and models, the constraint status) over the unit card and the option tree.
// The page keeps the expanded-tile keys for its life; the body follows the
// selected selection and is rebuilt from the option tree's nodes after
// every change and every expand or collapse.
class EditSelectionScreen : public Page {
    Q_OBJECT
public:
    // `controller` defaults to the registered controller.
    explicit EditSelectionScreen(QVariant argument, AppController* controller = nullptr, QWidget* parent = nullptr);
    ~EditSelectionScreen() override;

    bool isLoading() const { return m_loading; }
    ExpansionState& expandedKeys() const { return *m_keys; }
    // Rebuilds the body now (otherwise it is rebuilt once per event-loop turn
    // after the controller's changes).
    void rebuildNow();
    // How many times the body was built (for tests and the benchmark).
    int buildCount() const { return m_buildCount; }

private:
    QCoro::Task<> load(QVariant argument);
    void showReady();
    QWidget* buildAppBar();
    void updateAppBar();
    void scheduleRebuild();
    QWidget* buildUnitCard(Selection& selection);
    void onKeysChanged();
    void runAction(const std::function<void()>& action);

    bool m_loading = true;
    AppController* m_controller = nullptr;
    std::unique_ptr<ReferenceService> m_references;
    ExpansionState* m_keys;
    // The tiles without a key of their own (options inside groups, the
    // notes and keywords tiles).
    ExpansionState* m_localKeys;
    // Group keys the user collapsed (the setting does not expand them again).
    QSet<QString> m_userCollapsed;
    QSet<QString> m_lastKeys;
    bool m_syncingKeys = false;
    bool m_rebuildPending = false;
    bool m_inAction = false;
    int m_buildCount = 0;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_ready = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_total = nullptr;
    QToolButton* m_referenceButton = nullptr;
    QToolButton* m_statusButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_bodyContent = nullptr;
};
