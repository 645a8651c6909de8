#include "widgets/roster_editor_body.h"

#include "controllers/app_controller.h"
#include "controllers/roster_editor_state.h"
#include "modals/roster_editor_dialogs.h"
#include "platform/async.h"
#include "platform/dialog_presenter.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"
#include "widgets/expansion_tile.h"
#include "widgets/swipe_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using namespace RosterEditorLayout;

// Reports a press and release without a drag in between as a tap.
class TapFilter : public QObject {
public:
    TapFilter(QWidget* watched, std::function<void()> onTap) : QObject(watched), m_onTap(std::move(onTap)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressX = static_cast<QMouseEvent*>(event)->position().x();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const double moved = std::abs(static_cast<QMouseEvent*>(event)->position().x() - m_pressX);
            if (moved < SwipeRow::kDragStart && m_onTap)
                QTimer::singleShot(0, this, m_onTap);
        }
        return false;
    }

private:
    std::function<void()> m_onTap;
    double m_pressX = 0;
};

QToolButton* smallButton(QWidget* parent, const QString& objectName, const QString& text, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

QLabel* badge(QWidget* parent, const QString& text, AppColors::Role background, int size) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setObjectName(QStringLiteral("pointsBadge"));
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: black; border-radius: 8px; padding: 2px 8px; "
                                        "font-size: %2px; }")
                             .arg(AppColors::color(background).name())
                             .arg(int(size * TextStyleHelpers::fontSizeMultiplier())));
    label->setVisible(!text.isEmpty());
    return label;
}

QHBoxLayout* headerRow(ExpansionTile* tile) {
    return static_cast<QHBoxLayout*>(tile->header()->layout());
}

} // namespace

RosterEditorBody::RosterEditorBody(AppController& controller, RosterEditorState& state, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_state(&state), m_expansion(new ExpansionState(this)) {
    setObjectName(QStringLiteral("rosterEditorBody"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_progress = UIUtils::plainLabel(QStringLiteral("Loading…"), this);
    m_progress->setObjectName(QStringLiteral("bodyProgress"));
    m_progress->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_progress);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("rosterEditorScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    connect(&controller, &AppController::currentArmyListChanged, this, &RosterEditorBody::scheduleRebuild);
    connect(&controller, &AppController::currentCatalogueChanged, this, &RosterEditorBody::scheduleRebuild);
    connect(&controller, &AppController::currentGameSystemChanged, this, &RosterEditorBody::scheduleRebuild);
    connect(&state, &RosterEditorState::rebuildRequested, this, &RosterEditorBody::scheduleRebuild);
    rebuildNow();
}

void RosterEditorBody::scheduleRebuild() {
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildPending)
            rebuildNow();
    });
}

void RosterEditorBody::expandNewKeys(const QStringList& keys) {
    for (const QString& key : keys) {
        if (m_seenKeys.contains(key))
            continue;
        m_seenKeys.insert(key);
        m_expansion->setExpanded(key, true);
    }
}

void RosterEditorBody::rebuildNow() {
    m_rebuildPending = false;
    ++m_rebuilds;
    const bool ready = m_controller.currentCatalogue() && m_controller.currentGameSystem();
    m_progress->setVisible(!ready);
    m_scroll->setVisible(ready);
    if (!ready)
        return;

    m_rows = build(m_controller.currentArmyList(), m_controller.rulesEngine());
    QStringList keys{QStringLiteral("forces")};
    for (const auto& force : m_rows.forces) {
        keys << force.key;
        for (const auto& card : force.cards)
            keys << force.key + QLatin1Char('/') + card.key;
    }
    expandNewKeys(keys);

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("rosterEditorContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    if (m_rows.showForcesSection) {
        auto* forces = new ExpansionTile(QStringLiteral("forces"), m_expansion, QStringLiteral("Forces"), content);
        forces->setObjectName(QStringLiteral("forcesSection"));
        forces->setProperty("card", true);
        for (const auto& force : m_rows.forces) {
            auto* forceTile = new ExpansionTile(force.key, m_expansion, force.title, forces->body());
            forceTile->setObjectName(QStringLiteral("forceSection:") + force.key);
            forceTile->setProperty("card", true);
            forceTile->bodyLayout()->addWidget(buildForce(force, forceTile->body()));
            forces->bodyLayout()->addWidget(forceTile);
        }
        column->addWidget(forces);
    } else if (!m_rows.forces.isEmpty()) {
        column->addWidget(buildForce(m_rows.forces.first(), content));
    }
    column->addStretch(1);
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    QWidget* previous = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (previous)
        previous->deleteLater();
    if (m_scroll->verticalScrollBar())
        m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* RosterEditorBody::buildForce(const ForceSection& force, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const auto& card : force.cards)
        column->addWidget(buildCard(card, force.forceIndex, holder));
    return holder;
}

QWidget* RosterEditorBody::buildCard(const CategoryCard& card, int forceIndex, QWidget* parent) {
    // The key in the expansion state is the force's key and the card's key.
    QString forceKey;
    for (const auto& force : m_rows.forces)
        if (force.forceIndex == forceIndex)
            forceKey = force.key;
    auto* tile = new ExpansionTile(forceKey + QLatin1Char('/') + card.key, m_expansion, card.title, parent);
    tile->setObjectName(QStringLiteral("categoryCard:") + card.key);
    tile->setProperty("card", true);
    if (auto* title = tile->header()->findChild<QLabel*>(QStringLiteral("expansionTitle")))
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 16, true);
    QHBoxLayout* header = headerRow(tile);
    header->insertWidget(1, badge(tile->header(), card.pointsText, AppColors::Role::pointsBackground, 14));
    if (card.canAdd) {
        QToolButton* add = smallButton(tile->header(), QStringLiteral("addButton"), QStringLiteral("+"),
                                       QStringLiteral("Add to ") + card.title);
        header->insertWidget(2, add);
        const QString categoryId = card.categoryId;
        connect(add, &QToolButton::clicked, this, [this, categoryId, forceIndex] {
            if (!m_state)
                return;
            for (const auto& category : AppController::systemCategories())
                if (category->id == categoryId)
                    RosterEditorDialogs::showAddEntryDialog(window(), *m_state, *category, forceIndex);
        });
    }
    for (const auto& unit : card.units)
        tile->bodyLayout()->addWidget(buildUnitTile(unit, tile->body()));
    for (const auto& note : card.notes)
        tile->bodyLayout()->addWidget(buildNoteTile(note, tile->body()));
    for (const auto& counter : card.counters)
        tile->bodyLayout()->addWidget(buildCounterTile(counter, tile->body()));
    return tile;
}

QWidget* RosterEditorBody::buildUnitTile(const UnitRow& row, QWidget* parent) {
    auto* content = new QFrame();
    content->setObjectName(QStringLiteral("unitTileContent"));
    content->setProperty("card", true);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(10, 6, 4, 6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    QLabel* name = UIUtils::plainLabel(row.displayName, content);
    name->setObjectName(QStringLiteral("nameLabel"));
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 13, true);
    titleRow->addWidget(name, 1);
    QLabel* points = badge(content, row.pointsText, AppColors::Role::pointsBackgroundAlt, 11);
    points->setObjectName(QStringLiteral("pointsLabel"));
    titleRow->addWidget(points);
    texts->addLayout(titleRow);
    if (!row.summary.isEmpty()) {
        QLabel* summary = UIUtils::plainLabel(row.summary.join(QLatin1Char('\n')), content);
        summary->setObjectName(QStringLiteral("summaryLabel"));
        summary->setWordWrap(true);
        summary->setContentsMargins(8, 0, 0, 0);
        TextStyleHelpers::styleText(summary, AppColors::Role::secondaryText, 11);
        texts->addWidget(summary);
    }
    layout->addLayout(texts, 1);
    QToolButton* menuButton = smallButton(content, QStringLiteral("menuButton"), QStringLiteral("⋮"),
                                          QStringLiteral("Unit actions"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("unitMenu"));
    const QString selectionId = row.selectionId;
    for (const QString& value : row.menuValues) {
        QAction* action = menu->addAction(menuLabel(value));
        action->setObjectName(QStringLiteral("menu:") + value);
        action->setData(value);
        connect(action, &QAction::triggered, this, [this, selectionId, value] { triggerUnitMenu(selectionId, value); });
    }
    menuButton->setMenu(menu);
    layout->addWidget(menuButton, 0, Qt::AlignTop);

    auto* swipe = new SwipeRow(content, parent);
    swipe->setObjectName(QStringLiteral("unitTile:") + row.selectionId);
    swipe->setBackground(SwipeRow::Direction::Right, AppColors::Role::yourTurnStratagem, QStringLiteral("Copy"));
    swipe->setBackground(SwipeRow::Direction::Left, AppColors::Role::opponentTurnStratagem, QStringLiteral("Delete"));
    connect(swipe, &SwipeRow::swiped, this, [this, selectionId](SwipeRow::Direction direction) {
        if (!m_state)
            return;
        if (direction == SwipeRow::Direction::Right) {
            m_state->duplicateUnit(selectionId);
            return;
        }
        const auto place = RosterEditorEdits::findUnit(m_controller.currentArmyList(), selectionId);
        if (!place)
            return;
        QPointer<RosterEditorState> state = m_state;
        askRemove(QStringLiteral("Remove Unit"), place.unit->name, [state, selectionId] {
            if (state)
                state->removeUnit(selectionId);
        });
    });
    new TapFilter(swipe, [this, selectionId] { triggerUnitMenu(selectionId, QStringLiteral("edit")); });
    return swipe;
}

void RosterEditorBody::triggerUnitMenu(const QString& selectionId, const QString& value) {
    if (!m_state)
        return;
    RosterEditorState& state = *m_state;
    QWidget* owner = window();
    if (value == QLatin1String("edit"))
        startDetached(state.openSelectionEditor(selectionId), QStringLiteral("Opening the selection editor"));
    else if (value == QLatin1String("duplicate"))
        state.duplicateUnit(selectionId);
    else if (value == QLatin1String("rename"))
        RosterEditorDialogs::showRenameDialog(owner, state, selectionId);
    else if (value == QLatin1String("notes"))
        RosterEditorDialogs::showUnitNotesDialog(owner, state, selectionId);
    else if (value == QLatin1String("counters"))
        RosterEditorDialogs::showUnitCountersDialog(owner, state, selectionId);
    else if (value == QLatin1String("deploy") || value == QLatin1String("undeploy"))
        state.toggleDeployment(selectionId);
    else if (value == QLatin1String("attach"))
        RosterEditorDialogs::showAttachDialog(owner, state, selectionId);
    else if (value == QLatin1String("detach"))
        state.detachUnit(selectionId);
    else if (value == QLatin1String("save_default"))
        startDetached(state.saveUnitAsDefault(selectionId), QStringLiteral("Saving a default configuration"));
    else if (value == QLatin1String("reset_default"))
        startDetached(state.resetUnitDefault(selectionId), QStringLiteral("Resetting a default configuration"));
    else if (value == QLatin1String("remove"))
        state.removeUnit(selectionId);
}

void RosterEditorBody::askRemove(const QString& title, const QString& name, std::function<void()> remove) {
    DialogRequest question;
    question.title = title;
    question.message = QStringLiteral("Are you sure you want to remove \"") + name + QStringLiteral("\"?");
    question.actions = {DialogAction{QStringLiteral("Cancel"), {}}, DialogAction{QStringLiteral("Remove"), {}}};
    question.destructiveActions = {QStringLiteral("Remove")};
    startDetached(
        [](DialogRequest q, std::function<void()> onRemove) -> QCoro::Task<> {
            if (co_await DialogPresenter::instance().show(q) == QStringLiteral("Remove"))
                onRemove();
        }(question, std::move(remove)),
        QStringLiteral("Asking before removing"));
}

QWidget* RosterEditorBody::buildNoteTile(const NoteRow& row, QWidget* parent) {
    auto* content = new QFrame();
    content->setProperty("card", true);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(10, 6, 4, 6);
    auto* texts = new QVBoxLayout();
    QLabel* name = UIUtils::plainLabel(row.name, content);
    name->setObjectName(QStringLiteral("nameLabel"));
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 13, true);
    texts->addWidget(name);
    if (!row.text.isEmpty()) {
        // At most two lines, cut with an ellipsis.
        const QStringList lines = row.text.split(QLatin1Char('\n'));
        QString shown = lines.mid(0, 2).join(QLatin1Char('\n'));
        if (lines.size() > 2 || shown.size() > 160)
            shown = shown.left(160) + QStringLiteral("…");
        QLabel* text = UIUtils::plainLabel(shown, content);
        text->setObjectName(QStringLiteral("textLabel"));
        text->setWordWrap(true);
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 2 + 4);
        TextStyleHelpers::styleText(text, AppColors::Role::secondaryText, 12);
        texts->addWidget(text);
    }
    layout->addLayout(texts, 1);
    QToolButton* menuButton = smallButton(content, QStringLiteral("menuButton"), QStringLiteral("⋮"), QStringLiteral("Note actions"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    const QString noteName = row.name;
    const QString noteText = row.text;
    QPointer<RosterEditorState> state = m_state;
    auto edit = [this, state, noteName, noteText] {
        if (state)
            RosterEditorDialogs::showRosterNoteDialog(window(), *state, noteName, noteText);
    };
    auto remove = [this, state, noteName] {
        askRemove(QStringLiteral("Remove Note"), noteName, [state, noteName] {
            if (state)
                state->removeRosterNote(noteName);
        });
    };
    auto duplicate = [state, noteName] {
        if (state)
            state->duplicateRosterNote(noteName);
    };
    connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this, edit);
    connect(menu->addAction(QStringLiteral("Duplicate")), &QAction::triggered, this, duplicate);
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this, remove);
    menuButton->setMenu(menu);
    layout->addWidget(menuButton, 0, Qt::AlignTop);
    auto* swipe = new SwipeRow(content, parent);
    swipe->setObjectName(QStringLiteral("noteTile:") + row.key);
    swipe->setBackground(SwipeRow::Direction::Right, AppColors::Role::yourTurnStratagem, QStringLiteral("Copy"));
    swipe->setBackground(SwipeRow::Direction::Left, AppColors::Role::opponentTurnStratagem, QStringLiteral("Delete"));
    connect(swipe, &SwipeRow::swiped, this, [duplicate, remove](SwipeRow::Direction direction) {
        if (direction == SwipeRow::Direction::Right)
            duplicate();
        else
            remove();
    });
    new TapFilter(swipe, edit);
    return swipe;
}

QWidget* RosterEditorBody::buildCounterTile(const CounterRow& row, QWidget* parent) {
    auto* content = new QFrame();
    content->setProperty("card", true);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(10, 6, 4, 6);
    QLabel* name = UIUtils::plainLabel(row.name, content);
    name->setObjectName(QStringLiteral("nameLabel"));
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 13, true);
    layout->addWidget(name, 1);
    QPointer<RosterEditorState> state = m_state;
    const QString counterName = row.name;
    const int64_t value = row.value;
    QToolButton* minus = smallButton(content, QStringLiteral("minusButton"), QStringLiteral("−"), QStringLiteral("Minus"));
    QLabel* valueLabel = UIUtils::plainLabel(QString::number(row.value), content);
    valueLabel->setObjectName(QStringLiteral("valueLabel"));
    valueLabel->setMinimumWidth(28);
    valueLabel->setAlignment(Qt::AlignCenter);
    QToolButton* plus = smallButton(content, QStringLiteral("plusButton"), QStringLiteral("+"), QStringLiteral("Plus"));
    layout->addWidget(minus);
    layout->addWidget(valueLabel);
    layout->addWidget(plus);
    connect(minus, &QToolButton::clicked, this, [state, counterName] {
        if (state)
            state->decrementRosterCounter(counterName);
    });
    connect(plus, &QToolButton::clicked, this, [state, counterName] {
        if (state)
            state->incrementRosterCounter(counterName);
    });
    QToolButton* menuButton = smallButton(content, QStringLiteral("menuButton"), QStringLiteral("⋮"), QStringLiteral("Counter actions"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    auto edit = [this, state, counterName, value] {
        if (state)
            RosterEditorDialogs::showRosterCounterDialog(window(), *state, counterName, value);
    };
    auto remove = [this, state, counterName] {
        askRemove(QStringLiteral("Remove Counter"), counterName, [state, counterName] {
            if (state)
                state->removeRosterCounter(counterName);
        });
    };
    auto duplicate = [state, counterName] {
        if (state)
            state->duplicateRosterCounter(counterName);
    };
    connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this, edit);
    connect(menu->addAction(QStringLiteral("Duplicate")), &QAction::triggered, this, duplicate);
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this, remove);
    menuButton->setMenu(menu);
    layout->addWidget(menuButton);
    auto* swipe = new SwipeRow(content, parent);
    swipe->setObjectName(QStringLiteral("counterTile:") + row.key);
    swipe->setBackground(SwipeRow::Direction::Right, AppColors::Role::yourTurnStratagem, QStringLiteral("Copy"));
    swipe->setBackground(SwipeRow::Direction::Left, AppColors::Role::opponentTurnStratagem, QStringLiteral("Delete"));
    connect(swipe, &SwipeRow::swiped, this, [duplicate, remove](SwipeRow::Direction direction) {
        if (direction == SwipeRow::Direction::Right)
            duplicate();
        else
            remove();
    });
    new TapFilter(swipe, edit);
    return swipe;
}
