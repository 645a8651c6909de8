#pragma once

#include "view_models/selection_sections.h"
#include "widgets/option_tree_view.h"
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
// selected selection. After every change and every expand or collapse it is
// brought up to date in place from the option tree's nodes (only the widgets
// whose nodes changed, the unit card only when what it shows changed; the
// scroll position and focus stay); another unit builds it again.
class EditSelectionScreen : public Page {
    Q_OBJECT
public:
    // `controller` defaults to the registered controller.
    explicit EditSelectionScreen(QVariant argument, AppController* controller = nullptr, QWidget* parent = nullptr);
    ~EditSelectionScreen() override;

    bool isLoading() const { return m_loading; }
    ExpansionState& expandedKeys() const { return *m_keys; }
    // Builds the body again from scratch now.
    void rebuildNow();
    // Brings the body up to date now, in place when it shows the same unit
    // (otherwise this runs once per event-loop turn after the controller's
    // changes, and at once after an option change).
    void refreshNow();
    // How many times the body was built or brought up to date, and how many
    // of those built it from scratch (for tests and the benchmark).
    int buildCount() const { return m_buildCount; }
    int rebuildCount() const { return m_rebuildCount; }

private:
    QCoro::Task<> load(QVariant argument);
    void showReady();
    QWidget* buildAppBar();
    void updateAppBar();
    // The constraint mark's colour (a tool button's text colour comes from
    // the style sheet, not the palette), worked out again after every theme change.
    void paintStatus();
    void scheduleRebuild();
    // What the unit card shows; the card is made again only when it changes.
    struct UnitCardContent {
        QString key;
        QString name;
        QString cost;
        QList<DisplayProfile> profiles;
        std::optional<DisplayRules> rules;
        QStringList keywords;
        QString notes;
        bool operator==(const UnitCardContent&) const = default;
    };
    UnitCardContent unitCardContent(Selection& selection) const;
    QWidget* buildUnitCard(const UnitCardContent& content);
    // The option tree's nodes of the selected unit (the expanded keys kept in step).
    QList<OptionNode> buildNodes(Selection& selected, const SelectionEntry& entry);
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
    int m_rebuildCount = 0;
    OptionTreeActions m_actions;
    // What the body shows: the unit, its entry, its card and the tree.
    Selection* m_shownSelection = nullptr;
    QString m_shownEntryId;
    std::optional<UnitCardContent> m_shownCard;
    QPointer<QWidget> m_unitCard;
    QPointer<QWidget> m_tree;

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
