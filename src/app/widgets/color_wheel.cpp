/*
 * A hue ring around a saturation and brightness square, all geometry derived from the widget's
 * current size on every call. A press picks which area a drag controls, pickAt turns the pointer
 * position into hue or saturation and value and emits the colour, and paintEvent draws the ring,
 * the square for the current hue and a mark on each chosen point.
 */
#include "widgets/color_wheel.h"
#include "theme/fixed_colors.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

// The minimum size keeps the ring and the square from shrinking to nothing.
ColorWheel::ColorWheel(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 200);
    setCursor(Qt::CrossCursor);
}

void ColorWheel::setColor(const QColor& color) {
    // Qt gives a hue of -1 for achromatic colours, hence the check below.
    const QColor hsv = color.toHsv();
    // A grey has no hue of its own: the ring keeps the one it shows.
    if (hsv.hsvHueF() >= 0)
        m_hue = hsv.hsvHueF() * 360.0;
    m_saturation = hsv.hsvSaturationF();
    m_value = hsv.valueF();
    update();
}

QColor ColorWheel::color() const {
    // fmod maps a hue of 360 to 0, as fromHsvF takes a hue fraction below 1.
    return QColor::fromHsvF(float(std::fmod(m_hue, 360.0) / 360.0), float(m_saturation), float(m_value));
}

QPointF ColorWheel::center() const {
    return QPointF(width() / 2.0, height() / 2.0);
}

double ColorWheel::outerRadius() const {
    // The 2-pixel margin keeps the ring's antialiased edge inside the widget.
    return std::min(width(), height()) / 2.0 - 2.0;
}

double ColorWheel::ringWidth() const {
    // At least 14 pixels, otherwise 16% of the radius: a 240 by 240 widget gives a radius of 118
    // and a ring of about 18.9.
    return std::max(14.0, outerRadius() * 0.16);
}

QRectF ColorWheel::squareRect() const {
    // The square is inscribed in a circle 6 pixels inside the ring, so its diagonal is twice
    // `inner`: 118 - 18.9 - 6 = 93.1 gives a side of about 131.7.
    const double inner = outerRadius() - ringWidth() - 6.0;
    const double side = inner * std::sqrt(2.0);
    return QRectF(center().x() - side / 2.0, center().y() - side / 2.0, side, side);
}

QPointF ColorWheel::ringPoint(double hue) const {
    const double radius = outerRadius() - ringWidth() / 2.0;
    const double angle = hue * kPi / 180.0;
    // y is negated because screen y grows downward, so hues run counter-clockwise as the gradient
    // draws them.
    return center() + QPointF(radius * std::cos(angle), -radius * std::sin(angle));
}

QPointF ColorWheel::squarePoint(double saturation, double value) const {
    const QRectF square = squareRect();
    // Value 1 sits at the top edge and 0 at the bottom.
    return QPointF(square.left() + saturation * square.width(), square.top() + (1.0 - value) * square.height());
}

ColorWheel::Area ColorWheel::areaAt(const QPointF& point) const {
    const QPointF offset = point - center();
    const double distance = std::hypot(offset.x(), offset.y());
    // The square lies inside the ring's hole, so the two tests never both match.
    if (distance <= outerRadius() && distance >= outerRadius() - ringWidth())
        return Area::ring;
    if (squareRect().contains(point))
        return Area::square;
    return Area::none;
}

void ColorWheel::pickAt(const QPointF& point) {
    if (m_dragging == Area::ring) {
        const QPointF offset = point - center();
        // Negating y matches ringPoint: a point straight above the centre gives atan2(r, 0), 90
        // degrees.
        double hue = std::atan2(-offset.y(), offset.x()) * 180.0 / kPi;
        if (hue < 0)
            hue += 360.0;
        m_hue = hue;
    } else if (m_dragging == Area::square) {
        const QRectF square = squareRect();
        // Clamping pins a drag that leaves the square to its nearest edge.
        m_saturation = std::clamp((point.x() - square.left()) / square.width(), 0.0, 1.0);
        m_value = std::clamp(1.0 - (point.y() - square.top()) / square.height(), 0.0, 1.0);
    } else {
        return;
    }
    update();
    emit colorPicked(color());
}

void ColorWheel::mousePressEvent(QMouseEvent* event) {
    // The area is fixed at the press, so a drag that wanders off the ring still changes the hue; a
    // press on neither area selects none, and pickAt then changes and reports nothing.
    m_dragging = areaAt(event->position());
    pickAt(event->position());
    event->accept();
}

void ColorWheel::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging != Area::none)
        pickAt(event->position());
    event->accept();
}

void ColorWheel::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = Area::none;
    event->accept();
}

void ColorWheel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF middle = center();
    const double outer = outerRadius();
    const double inner = outer - ringWidth();

    // The hue ring: hue h at h degrees, counter-clockwise from the right.
    QConicalGradient hues(middle, 0);
    // Seven stops for six hues: the last repeats hue 0 at position 1 so the ring closes without a
    // seam.
    for (int step = 0; step <= 6; ++step)
        hues.setColorAt(step / 6.0, QColor::fromHsvF(float(step % 6) / 6.0f, 1.0f, 1.0f));
    QPainterPath ring;
    ring.addEllipse(middle, outer, outer);
    QPainterPath hole;
    hole.addEllipse(middle, inner, inner);
    // The ring is the outer disc minus the inner one, filled with the gradient.
    painter.fillPath(ring.subtracted(hole), hues);

    // The square: the hue, whitened to the left, darkened to the bottom.
    const QRectF square = squareRect();
    // The square's base is the current hue at full saturation and value.
    painter.fillRect(square, QColor::fromHsvF(float(std::fmod(m_hue, 360.0) / 360.0), 1.0f, 1.0f));
    QLinearGradient white(square.topLeft(), square.topRight());
    QColor clear = FixedColors::white();
    clear.setAlpha(0);
    white.setColorAt(0, FixedColors::white());
    white.setColorAt(1, clear);
    // White fading to clear from left to right lowers saturation toward the left edge.
    painter.fillRect(square, white);
    QLinearGradient black(square.topLeft(), square.bottomLeft());
    clear = FixedColors::black();
    clear.setAlpha(0);
    black.setColorAt(0, clear);
    black.setColorAt(1, FixedColors::black());
    // Clear fading to black from top to bottom lowers value toward the bottom edge.
    painter.fillRect(square, black);

    // The marks: a ring on the hue and on the chosen point.
    const auto mark = [&](const QPointF& at) {
        painter.setBrush(Qt::NoBrush);
        // A wide black ring under a thin white one keeps the mark visible on light and dark
        // colours.
        painter.setPen(QPen(FixedColors::black(), 3));
        painter.drawEllipse(at, 7, 7);
        painter.setPen(QPen(FixedColors::white(), 1.5));
        painter.drawEllipse(at, 7, 7);
    };
    mark(ringPoint(m_hue));
    mark(squarePoint(m_saturation, m_value));
}
