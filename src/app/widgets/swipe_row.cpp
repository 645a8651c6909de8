/*
 * Wraps one content widget in a row that can be dragged sideways. The press, move and release
 * handlers track the pointer; setOffset slides the content and shows the background it uncovers;
 * release emits swiped for a long enough drag or tapped for a press with no drag. The content is
 * placed by hand, not by a layout, so the row passes on its size hints and layout requests. The
 * two backgrounds are made on first use and filled from the stored Background settings, again on
 * each theme change or setBackground call.
 */
#include "widgets/swipe_row.h"

#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>

#include <cmath>

SwipeRow::SwipeRow(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    UIUtils::markTapTarget(this);
    // The row takes the content as a child and raises it so it stays above any background made
    // later.
    content->setParent(this);
    content->raise();
    content->show();
}

QLabel* SwipeRow::backgroundFor(Direction direction) {
    // A reference to the member pointer, so the label created below is stored for later calls.
    QLabel*& label = direction == Direction::Left ? m_leftBackground : m_rightBackground;
    if (label)
        return label;
    // Made on the first drag that way: a list of rows costs its contents only.
    label = new QLabel(this);
    label->setObjectName(direction == Direction::Left ? QStringLiteral("swipeLeftBackground")
                                                      : QStringLiteral("swipeRightBackground"));
    label->setAttribute(Qt::WA_StyledBackground, true);
    label->setGeometry(rect());
    // The icon and the text side by side, on the side the drag uncovers.
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(label);
    icon->setObjectName(QStringLiteral("swipeIcon"));
    auto* text = new QLabel(label);
    text->setObjectName(QStringLiteral("swipeText"));
    text->setTextFormat(Qt::PlainText);
    TextStyleHelpers::styleText(text, AppColors::Role::primaryText, 14, true);
    // A left drag moves the content left and uncovers the right edge, so the stretch goes first
    // and pushes text and icon to the right; a right drag mirrors this.
    if (direction == Direction::Left) {
        row->addStretch(1);
        row->addWidget(text);
        row->addWidget(icon);
    } else {
        row->addWidget(icon);
        row->addWidget(text);
        row->addStretch(1);
    }
    // Filled again after every theme change: the icon is drawn in a colour
    // that reads on the background.
    ThemeFollower::follow(label, [this, label, direction] {
        fillBackground(label, direction == Direction::Left ? m_left : m_right);
    });
    label->hide();
    // The new label was stacked above the content; raising the content again keeps it on top.
    m_content->raise();
    return label;
}

// Sets the text styled for the background role and the icon in a colour readable on it; the icon
// is hidden when none is set. The backgroundColor property is written only after setBackground has
// run. Unpolish and polish make style rules matching that property apply now.
void SwipeRow::fillBackground(QLabel* label, const Background& background) {
    if (auto* text = label->findChild<QLabel*>(QStringLiteral("swipeText"))) {
        text->setText(background.label);
        TextStyleHelpers::styleTextOn(text, background.color, AppColors::Role::primaryText, 14, true);
    }
    if (auto* icon = label->findChild<QLabel*>(QStringLiteral("swipeIcon"))) {
        if (background.icon)
            icon->setPixmap(AppIcons::pixmap(
                *background.icon,
                AppTheme::readableOn(AppColors::color(background.color), AppTheme::primaryTextShown()), 18));
        icon->setVisible(background.icon.has_value());
    }
    if (background.set)
        label->setProperty("backgroundColor", AppColors::roleName(background.color));
    label->style()->unpolish(label);
    label->style()->polish(label);
}

void SwipeRow::setBackground(Direction direction, AppColors::Role color, const QString& label,
                             std::optional<AppIcons::Kind> icon) {
    Background& background = direction == Direction::Left ? m_left : m_right;
    background = Background{color, label, icon, true};
    // A background that already exists is refilled at once; one not yet made reads the stored
    // value when backgroundFor creates it.
    if (QLabel* made = direction == Direction::Left ? m_leftBackground : m_rightBackground)
        fillBackground(made, background);
}

void SwipeRow::setDirectionEnabled(Direction direction, bool enabled) {
    (direction == Direction::Left ? m_leftEnabled : m_rightEnabled) = enabled;
}

bool SwipeRow::isDirectionEnabled(Direction direction) const {
    return direction == Direction::Left ? m_leftEnabled : m_rightEnabled;
}

// A swipe started in code: ignored for a disabled direction, otherwise the content snaps back
// before swiped is emitted.
void SwipeRow::swipe(Direction direction) {
    if (!isDirectionEnabled(direction))
        return;
    setOffset(0);
    emit swiped(direction);
}

// All size hints come from the content, since no layout holds it.
QSize SwipeRow::sizeHint() const {
    return m_content->sizeHint();
}
QSize SwipeRow::minimumSizeHint() const {
    return m_content->minimumSizeHint();
}
bool SwipeRow::hasHeightForWidth() const {
    return m_content->hasHeightForWidth();
}
int SwipeRow::heightForWidth(int width) const {
    return m_content->heightForWidth(width);
}

bool SwipeRow::event(QEvent* event) {
    // The content is laid out by hand (it moves while dragged), so no layout
    // tells the list when the content's size hint changes (a summary line
    // more, a wrapped name): pass its layout requests on.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

// A negative offset is a left drag. A drag toward a disabled side is clamped to 0, so nothing
// moves and no background shows. Only the uncovered side's background is visible; a zero offset
// hides both.
void SwipeRow::setOffset(int offset) {
    if (offset < 0 && !m_leftEnabled)
        offset = 0;
    if (offset > 0 && !m_rightEnabled)
        offset = 0;
    m_offset = offset;
    m_content->move(offset, 0);
    if (offset < 0)
        backgroundFor(Direction::Left)->show();
    else if (m_leftBackground)
        m_leftBackground->hide();
    if (offset > 0)
        backgroundFor(Direction::Right)->show();
    else if (m_rightBackground)
        m_rightBackground->hide();
}

void SwipeRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressX = int(event->position().x());
    event->accept();
}

void SwipeRow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const int dx = int(event->position().x()) - m_pressX;
    // Movement under kDragStart is not yet a drag, so a small wobble still counts as a tap. Once
    // dragging, the row stays dragging until release even if the pointer returns.
    if (!m_dragging && std::abs(dx) >= kDragStart)
        m_dragging = true;
    if (m_dragging)
        setOffset(dx);
    event->accept();
}

void SwipeRow::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    // The offset is read before setOffset(0) resets it, since the swipe decision needs it.
    const int offset = m_offset;
    setOffset(0);
    const bool dragged = m_dragging;
    m_dragging = false;
    // The swipe needs the drag to cover kThreshold of the row's width, in either direction; the
    // width check keeps a zero-width row from swiping. The direction follows the offset's sign.
    if (dragged && width() > 0 && std::abs(offset) >= kThreshold * width())
        emit swiped(offset < 0 ? Direction::Left : Direction::Right);
    else if (!dragged && rect().contains(event->position().toPoint()))
        emit tapped();
    event->accept();
}

void SwipeRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The content always fills the row's size and keeps its current drag offset; the backgrounds
    // track the new rectangle too.
    m_content->resize(size());
    m_content->move(m_offset, 0);
    for (QLabel* background : {m_leftBackground, m_rightBackground}) {
        if (background)
            background->setGeometry(rect());
    }
}
