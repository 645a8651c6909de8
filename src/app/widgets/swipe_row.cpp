#include "widgets/swipe_row.h"

#include "theme/text_style_helpers.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStyle>

#include <cmath>

SwipeRow::SwipeRow(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    content->setParent(this);
    content->raise();
    content->show();
}

QLabel* SwipeRow::backgroundFor(Direction direction) {
    QLabel*& label = direction == Direction::Left ? m_leftBackground : m_rightBackground;
    if (label)
        return label;
    // Made on the first drag that way: a list of rows costs its contents only.
    label = new QLabel(this);
    label->setObjectName(direction == Direction::Left ? QStringLiteral("swipeLeftBackground")
                                                      : QStringLiteral("swipeRightBackground"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((direction == Direction::Left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    label->setContentsMargins(16, 0, 16, 0);
    label->setAttribute(Qt::WA_StyledBackground, true);
    label->setGeometry(rect());
    const Background& background = direction == Direction::Left ? m_left : m_right;
    label->setText(background.label);
    if (background.set)
        label->setProperty("backgroundColor", AppColors::roleName(background.color));
    TextStyleHelpers::styleText(label, AppColors::Role::primaryText, 14, true);
    label->hide();
    m_content->raise();
    return label;
}

void SwipeRow::setBackground(Direction direction, AppColors::Role color, const QString& label) {
    Background& background = direction == Direction::Left ? m_left : m_right;
    background = Background{color, label, true};
    if (QLabel* made = direction == Direction::Left ? m_leftBackground : m_rightBackground) {
        made->setText(label);
        made->setProperty("backgroundColor", AppColors::roleName(color));
        made->style()->unpolish(made);
        made->style()->polish(made);
    }
}

void SwipeRow::setDirectionEnabled(Direction direction, bool enabled) {
    (direction == Direction::Left ? m_leftEnabled : m_rightEnabled) = enabled;
}

bool SwipeRow::isDirectionEnabled(Direction direction) const {
    return direction == Direction::Left ? m_leftEnabled : m_rightEnabled;
}

void SwipeRow::swipe(Direction direction) {
    if (!isDirectionEnabled(direction))
        return;
    setOffset(0);
    emit swiped(direction);
}

QSize SwipeRow::sizeHint() const {
    return m_content->sizeHint();
}
QSize SwipeRow::minimumSizeHint() const {
    return m_content->minimumSizeHint();
}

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
    const int offset = m_offset;
    setOffset(0);
    const bool dragged = m_dragging;
    m_dragging = false;
    if (dragged && width() > 0 && std::abs(offset) >= kThreshold * width())
        emit swiped(offset < 0 ? Direction::Left : Direction::Right);
    else if (!dragged && rect().contains(event->position().toPoint()))
        emit tapped();
    event->accept();
}

void SwipeRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_content->resize(size());
    m_content->move(m_offset, 0);
    for (QLabel* background : {m_leftBackground, m_rightBackground}) {
        if (background)
            background->setGeometry(rect());
    }
}
