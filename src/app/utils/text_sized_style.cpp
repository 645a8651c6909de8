/*
 * A Fusion-based proxy style, one for the whole application, that scales the slider handle's
 * metrics with the text size and paints arrow indicators itself as antialiased triangles sized by
 * arrowWidth. install gives a widget the style, plus a ThemeFollower that lays it out and repaints
 * it after text-size and palette changes.
 */
#include "utils/text_sized_style.h"

#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace {
// An arrow's width at the base text size, in pixels; its height is 4/7 of it.
constexpr int kArrowWidth = 12;
} // namespace

TextSizedStyle::TextSizedStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TextSizedStyle::install(QWidget* widget) {
    // One style for all such widgets, kept by the application (a widget
    // does not own its style, and may still ask it while it is destroyed).
    static QPointer<TextSizedStyle> shared;
    // Made on first use; the QPointer becomes null once the application deletes the style, and a
    // later install then makes a new one.
    if (!shared) {
        shared = new TextSizedStyle();
        shared->setParent(QCoreApplication::instance());
    }
    widget->setStyle(shared);
    // Laying out again makes Qt ask pixelMetric afresh, so the handle picks up the new scaled
    // size.
    ThemeFollower::follow(widget, [widget] {
        widget->updateGeometry();
        widget->update();
    });
}

int TextSizedStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
    case PM_SliderLength:
    case PM_SliderThickness:
        // Only the handle's length and thickness scale; every other metric is the base style's.
        return TextStyleHelpers::scaledSize(value);
    default:
        return value;
    }
}

int TextSizedStyle::arrowWidth(const QSize& room) {
    // The smallest of the scaled width, the room's width and the widest arrow whose 4/7 height
    // fits the room, with a floor of 1. In a 10×4 room with a scaled width of 12, 4*7/4 = 7 wins.
    return std::max(1, std::min({TextStyleHelpers::scaledSize(kArrowWidth), room.width(), room.height() * 7 / 4}));
}

void TextSizedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    const bool arrow = element == PE_IndicatorArrowDown || element == PE_IndicatorArrowUp ||
                       element == PE_IndicatorArrowLeft || element == PE_IndicatorArrowRight;
    // Other primitives, and arrows whose rect has no room to draw in, go to the base style.
    if (!arrow || option->rect.width() <= 1 || option->rect.height() <= 1) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // A filled triangle in the text colour at the style's strength, centred.
    QColor colour = option->palette.windowText().color();
    colour.setAlpha(160);
    const bool across = element == PE_IndicatorArrowLeft || element == PE_IndicatorArrowRight;
    // Left and right arrows are sized as if they pointed down in a transposed room, so their width
    // runs along the rect's height; the box is transposed back below.
    const QSize room = across ? option->rect.size().transposed() : option->rect.size();
    const qreal width = arrowWidth(room);
    QRectF box(0, 0, width, width * 4 / 7);
    if (across)
        box = box.transposed();
    box.moveCenter(QRectF(option->rect).center());
    QPolygonF triangle;
    switch (element) {
    case PE_IndicatorArrowDown:
        triangle << box.topLeft() << box.topRight() << QPointF(box.center().x(), box.bottom());
        break;
    case PE_IndicatorArrowUp:
        triangle << box.bottomLeft() << box.bottomRight() << QPointF(box.center().x(), box.top());
        break;
    case PE_IndicatorArrowLeft:
        triangle << box.topRight() << box.bottomRight() << QPointF(box.left(), box.center().y());
        break;
    default:
        triangle << box.topLeft() << box.bottomLeft() << QPointF(box.right(), box.center().y());
        break;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(triangle);
    painter->restore();
}
