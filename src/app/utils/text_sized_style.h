#pragma once

#include <QProxyStyle>

class QWidget;

// The application's style for one widget, with the parts it would draw at
// one fixed size grown and shrunk with the text size
// (TextStyleHelpers::scaledSize): a slider's handle (the style's size at the
// base text size) and the arrows of drop-downs and arrow buttons, 12 pixels
// wide at the base text size (the style draws them at most 8) or as wide as
// their room, in the colour the style gives them. A drop-down's button is
// as wide as its style sheet says.
class TextSizedStyle final : public QProxyStyle {
public:
    // Gives `widget` the style (one for the application, which owns it) and
    // lays the widget out again after every change of the text size.
    static void install(QWidget* widget);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // The width of an arrow drawn in `room` at the current text size (its
    // height is 4/7 of it).
    static int arrowWidth(const QSize& room);

private:
    TextSizedStyle();
};
