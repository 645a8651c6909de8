/*
 * Three painted widgets and a painter helper that read palette colours at paint time: CardFrame
 * fills a rounded rectangle with an optional thin border, SpinnerWidget turns an arc with a timer
 * that runs only while it is shown, and paintedIcon draws one of four line icons into a
 * double-resolution pixmap.
 */
#include "widgets/card_frame.h"

#include "theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

CardFrame::CardFrame(AppColors::Role background, double radius, QWidget* parent,
                     std::optional<AppColors::Role> border, double borderAlpha)
    : QFrame(parent), m_background(background), m_radius(radius), m_border(border), m_borderAlpha(borderAlpha) {
    // paintEvent draws the whole background itself, so the style's background is not drawn.
    setAttribute(Qt::WA_StyledBackground, false);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a one-pixel pen on pixel centres and keeps it inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_border) {
        QColor border = AppColors::color(*m_border);
        // The role's own alpha is scaled, not replaced: 0.5 with a borderAlpha of 0.4 gives 0.2.
        border.setAlphaF(float(border.alphaF() * m_borderAlpha));
        painter.setPen(QPen(border, 1));
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(AppColors::color(m_background));
    painter.drawRoundedRect(r, m_radius, m_radius);
}

SpinnerWidget::SpinnerWidget(QWidget* parent) : QWidget(parent) {
    setFixedSize(40, 40);
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppColors::accentColor(), 4, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree; the start goes negative as m_angle grows, so the
    // 270-degree arc turns clockwise with a 90-degree gap, and the 4-pixel inset leaves room for
    // the 4-pixel pen.
    painter.drawArc(QRectF(4, 4, 32, 32), -m_angle * 16, 270 * 16);
}

void SpinnerWidget::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    // 12 degrees per 40 ms tick makes one turn in 30 ticks, 1.2 seconds.
    m_angle = (m_angle + 12) % 360;
    update();
}

void SpinnerWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The check keeps a second show from starting a second timer.
    if (!m_timer)
        m_timer = startTimer(40);
}

void SpinnerWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_timer)
        killTimer(m_timer);
    // Cleared so the next show starts a fresh timer.
    m_timer = 0;
}

QIcon paintedIcon(PaintedIcon kind, int size) {
    // Twice the pixels with a device pixel ratio of 2: the icon keeps the logical size `size` and
    // stays sharp on high-density screens; all coordinates below are logical.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is baked into the pixmap when the icon is made, so a later theme change needs a
    // new icon.
    const QColor color = AppTheme::primaryTextShown();
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = size;
    switch (kind) {
    case PaintedIcon::Share: {
        const QPointF a(s * 0.72, s * 0.22), b(s * 0.28, s * 0.5), c(s * 0.72, s * 0.78);
        p.drawLine(a, b);
        p.drawLine(b, c);
        // The brush only fills the three dots; the lines were already drawn without it.
        p.setBrush(color);
        for (const QPointF& pt : {a, b, c})
            p.drawEllipse(pt, s * 0.11, s * 0.11);
        break;
    }
    case PaintedIcon::Back:
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.45, s * 0.25));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.45, s * 0.75));
        break;
    case PaintedIcon::Close:
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
        break;
    case PaintedIcon::Copy:
        p.drawRoundedRect(QRectF(s * 0.22, s * 0.15, s * 0.46, s * 0.56), 2, 2);
        p.drawRoundedRect(QRectF(s * 0.34, s * 0.3, s * 0.46, s * 0.56), 2, 2);
        break;
    }
    // Painting has to end before the pixmap is handed to QIcon.
    p.end();
    return QIcon(pixmap);
}
