/*
 * Turns a left press followed by a left release inside the frame into a tapped signal; the press
 * is remembered in m_pressed.
 */
#include "widgets/tap_frame.h"

#include "utils/ui_utils.h"

#include <QMouseEvent>

TapFrame::TapFrame(QWidget* parent) : QFrame(parent) {
    UIUtils::markTapTarget(this);
}

void TapFrame::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted so the release comes back here, but only a left press arms a tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TapFrame::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button, or releasing outside the frame, only disarms the tap.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap)
        emit tapped();
}
