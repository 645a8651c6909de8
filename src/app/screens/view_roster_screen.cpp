#include "screens/view_roster_screen.h"

#include "controllers/app_controller.h"
#include "modals/set_opponent_modal.h"
#include "platform/async.h"
#include "services/cost_service.h"
#include "services/navigation_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/refresh_scheduler.h"
#include "utils/repeat_press_guard.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "widgets/expansion_tile.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A padlock drawn in `colour`: closed, or with its shackle swung open.
QIcon lockIcon(bool locked, const QColor& colour) {
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    const qreal left = locked ? 14 : 24;
    shackle.moveTo(left, 24);
    shackle.lineTo(left, 16);
    shackle.arcTo(QRectF(left, 4, 20, 22), 180, -180);
    shackle.lineTo(left + 20, locked ? 24 : 18);
    painter.drawPath(shackle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(8, 22, 32, 22), 4, 4);
    return QIcon(pixmap);
}

// The lock button's padlock (its "locked" property): green when locked, as
// the shade of it that stands out on the app bar, also under the mouse (a
// tapped padlock keeps the pointer on it); else the text colour. 24 pixels
// at the base text size, grown and shrunk with the title beside it.
void paintLock(QToolButton* button) {
    const int size = TextStyleHelpers::scaledSize(24);
    button->setIconSize(QSize(size, size));
    const bool locked = button->property("locked").toBool();
    const QColor bar = AppColors::secondaryBackground();
    button->setIcon(lockIcon(locked, locked ? AppTheme::readableShade(FixedColors::success(),
                                                                      {bar, AppTheme::hovered(bar)},
                                                                      AppTheme::kEdgeContrast)
                                            : AppTheme::readableOn(bar, AppTheme::primaryTextShown())));
}

} // namespace

ViewRosterScreen::ViewRosterScreen(AppController& controller, const RouteEntry& entry, RouteStack& stack,
                                   QWidget* parent)
    : QWidget(parent),
      m_controller(&controller),
      m_stack(&stack),
      m_routeId(entry.id),
      m_state(new ViewRosterState(controller, entry.arguments, this)),
      m_expansion(new ExpansionState(this)) {
    setObjectName(QStringLiteral("viewRosterScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildAppBar(column);

    auto* pagesBox = new QFrame(this);
    pagesBox->setObjectName(QStringLiteral("viewRosterBody"));
    pagesBox->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::rosterEditorBackground));
    m_pages = new QStackedLayout(pagesBox);
    m_loadingPage = UIUtils::progressPage(QStringLiteral("viewRosterLoading"), pagesBox);
    m_pages->addWidget(m_loadingPage);
    m_scroll = new QScrollArea(pagesBox);
    m_keptPlace = ScrollAnchor(m_scroll);
    m_scroll->setObjectName(QStringLiteral("viewRosterContent"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pages->addWidget(m_scroll);
    column->addWidget(pagesBox, 1);
    // A killed toggle moves its card away and the page with it, so the
    // second press of a double click may come to another unit's card: it
    // acts only on the unit of the first.
    m_pressGuard = std::make_unique<RepeatPressGuard>([this](QWidget* pressed) { return unitOfPress(pressed); });

    // The route's veto: while locked every back request is refused with the
    // "Screen Locked" message.
    QPointer<ViewRosterState> state(m_state);
    stack.setMayLeave(entry.id, [state] { return state ? state->mayLeave() : true; });

    // A closed route ends the view's loads and overlay feed at once, before
    // the page itself is deleted.
    m_routeListening << connect(&stack, &RouteStack::closed, this, [this](quint64 id) {
        if (id == m_routeId)
            m_state->close();
    });
    connect(m_state, &ViewRosterState::leaveRequested, this, [this] {
        const quint64 id = m_routeId;
        RouteStack* stack = m_stack;
        QTimer::singleShot(0, stack, [stack, id] { stack->close(id); });
    });
    connect(m_state, &ViewRosterState::lockChanged, this, &ViewRosterScreen::updateAppBar);
    // "VS" with no opponent set opens the "Set Opponent" dialog.
    connect(m_state, &ViewRosterState::opponentDialogRequested, this,
            [this] { SetOpponentModal::open(window(), *m_state); });
    connect(&controller, &AppController::currentArmyListChanged, this, &ViewRosterScreen::updateAppBar);
    connect(&controller, &AppController::totalPointsChanged, this, &ViewRosterScreen::updateAppBar);

    // The page follows the state and the current roster; several changes in
    // one turn give one rebuild, none while the page is hidden.
    m_refresh = new RefreshScheduler(this, [this] { refreshBody(); });
    connect(m_state, &ViewRosterState::changed, this, [this] { noteChange(m_state->lastChange()); });
    connect(&controller, &AppController::currentArmyListChanged, this,
            [this] { noteChange(m_state->lastChange()); });

    updateAppBar();
    m_pages->setCurrentWidget(m_loadingPage);
}

ViewRosterScreen::~ViewRosterScreen() {
    m_routeListening.stop();
    m_state->close();
}

bool ViewRosterScreen::isShowingLoading() const {
    return m_pages->currentWidget() == m_loadingPage;
}

void ViewRosterScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstShowDone)
        return;
    m_firstShowDone = true;
    // The opening load runs once, after the first frame.
    QPointer<ViewRosterState> state(m_state);
    QTimer::singleShot(0, m_state, [state] {
        if (state)
            state->startOpeningLoad();
    });
}

void ViewRosterScreen::buildAppBar(QVBoxLayout* column) {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);

    m_backButton = new QToolButton(bar);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setText(QStringLiteral("←"));
    m_backButton->setMinimumWidth(88);
    connect(m_backButton, &QToolButton::clicked, this, [this] { requestBack(); });
    row->addWidget(m_backButton, 0, Qt::AlignLeft);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_titleLabel = UIUtils::plainLabel(QString(), bar);
    m_titleLabel->setObjectName(QStringLiteral("appBarTitle"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_pointsLabel = UIUtils::plainLabel(QString(), bar);
    m_pointsLabel->setObjectName(QStringLiteral("totalCostLabel"));
    m_pointsLabel->setAlignment(Qt::AlignCenter);
    TextStyleHelpers::styleText(m_pointsLabel, AppColors::Role::secondaryText, 16);
    titles->addWidget(m_titleLabel);
    titles->addWidget(m_pointsLabel);
    row->addLayout(titles, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    m_vsButton = new QToolButton(bar);
    m_vsButton->setObjectName(QStringLiteral("vsButton"));
    m_vsButton->setText(QStringLiteral("VS"));
    connect(m_vsButton, &QToolButton::clicked, this,
            [this] { startDetached(m_state->_toggleOpponentView(), QStringLiteral("Error switching sides")); });
    m_lockButton = new QToolButton(bar);
    m_lockButton->setObjectName(QStringLiteral("lockButton"));
    ThemeFollower::follow(m_lockButton, [button = m_lockButton] { paintLock(button); });
    connect(m_lockButton, &QToolButton::clicked, this, [this] { m_state->toggleLock(); });
    actions->addWidget(m_vsButton);
    actions->addWidget(m_lockButton);
    auto* actionsBox = new QWidget(bar);
    actionsBox->setLayout(actions);
    actionsBox->setMinimumWidth(88);
    actions->setContentsMargins(0, 0, 0, 0);
    row->addWidget(actionsBox, 0, Qt::AlignRight);
    column->addWidget(bar);
}

void ViewRosterScreen::updateAppBar() {
    const ViewRosterState& state = *m_state;
    const ArmyList& current = m_controller->currentArmyListView();
    const bool opponentWithoutList = state._isViewingOpponent && !state._opponentList && state._opponentFaction;
    QString title = current.name;
    if (state._isViewingOpponent && state._opponentList)
        title = state._opponentList->name + QStringLiteral(" (Opponent)");
    else if (state._isViewingOpponent && state._opponentFaction && state._opponentDetachment)
        title = *state._opponentFaction + QStringLiteral(" - ") + *state._opponentDetachment +
                QStringLiteral(" (Opponent)");
    m_titleLabel->setText(title);
    m_pointsLabel->setText(opponentWithoutList ? QString() : CostService::instance().getTotalCostText(current));
    m_pointsLabel->setVisible(!opponentWithoutList);

    const bool locked = state._isLocked;
    m_backButton->setEnabled(!locked);
    m_backButton->setToolTip(locked ? QStringLiteral("Screen is locked - unlock to navigate back")
                                    : QStringLiteral("Go back"));
    m_backButton->setProperty("locked", locked);

    m_vsButton->setProperty("viewingOpponent", state._isViewingOpponent);
    // One press, one switch: "VS" waits while the page loads or switches.
    m_vsButton->setEnabled(!state._isLoading && !state.isSwitchingSides());
    if (state._isViewingOpponent)
        m_vsButton->setToolTip(QStringLiteral("View your list"));
    else if (!state._opponentList && !state._opponentFaction)
        m_vsButton->setToolTip(QStringLiteral("Set opponent list"));
    else
        m_vsButton->setToolTip(QStringLiteral("View opponent list"));

    m_lockButton->setProperty("locked", locked);
    paintLock(m_lockButton);
    for (QWidget* widget : {static_cast<QWidget*>(m_backButton), static_cast<QWidget*>(m_vsButton),
                            static_cast<QWidget*>(m_lockButton)}) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

void ViewRosterScreen::requestBack() {
    NavigationService::back();
}

void ViewRosterScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier) || event->key() == Qt::Key_Back) {
        requestBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ViewRosterScreen::event(QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        requestBack();
        return true;
    }
    return QWidget::event(event);
}

void ViewRosterScreen::openAtFirst(const QString& key, bool open) {
    if (m_seenKeys.contains(key))
        return;
    m_seenKeys.insert(key);
    if (open)
        m_expansion->setExpanded(key, true);
}

void ViewRosterScreen::rebuildNow() {
    rebuildBody();
}

void ViewRosterScreen::noteChange(const ViewRosterState::Change& change) {
    if (m_keptPlace.isHeld())
        m_keptPlaceArmed = true;
    if (change.kind == ViewRosterState::Change::Kind::Page)
        m_rebuildPending = true;
    else if (!m_rebuildPending)
        m_pendingChanges.append(change);
    m_refresh->request();
}

void ViewRosterScreen::refreshBody() {
    const QList<ViewRosterState::Change> changes = std::exchange(m_pendingChanges, {});
    if (m_rebuildPending || !m_body || m_state->_isLoading || isShowingLoading()) {
        rebuildBody();
        return;
    }
    bool settle = false;
    for (const ViewRosterState::Change& change : changes) {
        if (!applyInPlace(change)) {
            rebuildBody();
            return;
        }
        // A killed toggle lays the page out itself (applyInPlace).
        settle = settle || change.kind != ViewRosterState::Change::Kind::Killed;
    }
    if (!changes.isEmpty())
        ++m_inPlace;
    // A use tap's card is laid out before the next frame, in one go: one
    // level of boxes per event-loop turn drew frames with the rows squeezed.
    // So are counters, whose rows may wrap. The pressed control then goes
    // back to its place.
    if (settle)
        UIUtils::settleLayouts();
    // The page takes its new height at once, and the scroll range with it.
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &layoutRequest);
    restoreKeptPlace();
}

void ViewRosterScreen::keepInPlace(QWidget* pressed) {
    m_keptPlaceArmed = false;
    m_keptPlace.hold(pressed);
    if (!m_keptPlace.isHeld())
        return;
    // A press that changed nothing keeps no place for a later change. (The
    // press's own refresh was queued after this check.)
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_keptPlaceArmed)
                m_keptPlace.clear();
        },
        Qt::QueuedConnection);
}

void ViewRosterScreen::restoreKeptPlace() {
    m_keptPlaceArmed = false;
    m_keptPlace.restore();
}

void ViewRosterScreen::rebuildBody() {
    m_rebuildPending = false;
    m_pendingChanges.clear();
    // A rebuilt page keeps its scroll position instead.
    m_keptPlace.clear();
    updateAppBar();
    if (m_state->_isLoading) {
        m_pages->setCurrentWidget(m_loadingPage);
        return;
    }
    ++m_rebuilds;
    // By offset, not ScrollAnchor: the page is built anew, so no widget of
    // the old one is left to keep in place.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    m_unitCards.clear();
    QWidget* page = buildPage();
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(page);
    m_body = page;
    if (old) {
        old->hide();
        old->deleteLater();
    }
    m_pages->setCurrentWidget(m_scroll);
    if (scrolled > 0) {
        QPointer<QScrollArea> scroll(m_scroll);
        QTimer::singleShot(0, m_scroll, [scroll, scrolled] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(scrolled);
        });
    }
}
