#include "theme/text_style_helpers.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
double g_multiplier = 1.0;
} // namespace

QFont TextStyle::font(const QFont& base) const {
    QFont f = base;
    if (fontSize)
        f.setPixelSize(std::max(1, int(std::lround(*fontSize))));
    f.setWeight(QFont::Weight(fontWeight));
    f.setStyle(fontStyle);
    if (!fontFamily.isEmpty())
        f.setFamily(fontFamily);
    return f;
}

void TextStyleHelpers::setFontSizeMultiplier(double multiplier) {
    if (!std::isfinite(multiplier) || multiplier <= 0.0)
        multiplier = 1.0;
    if (multiplier == g_multiplier)
        return;
    g_multiplier = multiplier;
    emit notifier().fontSizeMultiplierChanged(multiplier);
}

double TextStyleHelpers::fontSizeMultiplier() {
    return g_multiplier;
}

TextScaleNotifier& TextStyleHelpers::notifier() {
    static TextScaleNotifier instance;
    return instance;
}

double TextStyleHelpers::scaledFontSize() {
    return kBaseFontSize * g_multiplier;
}

TextStyle TextStyleHelpers::textStyle(const QColor& color, std::optional<double> fontSize, int fontWeight,
                                      QFont::Style fontStyle, std::optional<double> height,
                                      const QString& fontFamily) {
    TextStyle style;
    style.color = color;
    if (fontSize)
        style.fontSize = *fontSize * g_multiplier;
    style.fontWeight = fontWeight;
    style.fontStyle = fontStyle;
    style.height = height;
    style.fontFamily = fontFamily;
    return style;
}

void TextStyleHelpers::styleText(QWidget* widget, std::optional<AppColors::Role> color,
                                 std::optional<int> fontSize, bool bold, bool italic) {
    widget->setProperty("textColor", color ? AppColors::roleName(*color) : QVariant());
    widget->setProperty("textSize", fontSize
                                        ? QString::number(std::clamp(*fontSize, kMinTextSize, kMaxTextSize))
                                        : QVariant());
    widget->setProperty("textBold", bold ? QStringLiteral("true") : QVariant());
    widget->setProperty("textItalic", italic ? QStringLiteral("true") : QVariant());
    // Dynamic properties only take effect in the style sheet after a re-polish.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
