/*
 * Keeps one process-wide font-size multiplier and applies it to text styles and widgets.
 * setFontSizeMultiplier stores the value and announces it through a single notifier object.
 * scaledSize and textStyle read the stored value when they are called, so results computed earlier
 * do not follow later changes. styleText records a widget's colour role, size, bold and italic as
 * dynamic properties, marks the widget styled and calls applyTextStyle. applyTextStyle turns those
 * properties into the widget's own palette and font, so calling it again after a theme or
 * multiplier change recomputes both.
 */
#include "theme/text_style_helpers.h"

#include "theme/app_theme.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
// Holds the last accepted multiplier for every caller; it starts at 1.0.
double g_multiplier = 1.0;
// Marks widgets styled through styleText, and those given a palette colour.
constexpr const char* kStyledProperty = "_vantrel_textStyled";
constexpr const char* kColoredProperty = "_vantrel_textColored";
} // namespace

QFont TextStyle::font(const QFont& base) const {
    QFont f = base;
    // Rounded to whole pixels, with 1 as the floor: 13.6 gives 14, and 0.4 gives 1.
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
    // A rejected value (NaN, 0, -2) has already become 1.0 here, so it signals only if the
    // multiplier was something else. An unchanged value emits nothing, so listeners do not
    // re-apply styles for no reason.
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

int TextStyleHelpers::scaledSize(double logicalSize) {
    // Logical 12 at a multiplier of 1.25 gives lround(15.0) = 15. Logical 0.3 at 1.0 rounds to 0
    // and is raised to 1.
    return std::max(1, int(std::lround(logicalSize * g_multiplier)));
}

TextStyle TextStyleHelpers::textStyle(const QColor& color, std::optional<double> fontSize, int fontWeight,
                                      QFont::Style fontStyle, std::optional<double> height,
                                      const QString& fontFamily) {
    TextStyle style;
    style.color = color;
    // The stored size is already scaled here, and TextStyle::font uses it as it stands.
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
    // A choice left out is stored as an invalid QVariant, which removes the dynamic property, so
    // restyling drops earlier choices instead of keeping them. Sizes are clamped and stored as
    // text: 4 becomes "8" and 60 becomes "40".
    widget->setProperty("textColor", color ? AppColors::roleName(*color) : QVariant());
    widget->setProperty("textSize", fontSize
                                        ? QString::number(std::clamp(*fontSize, kMinTextSize, kMaxTextSize))
                                        : QVariant());
    widget->setProperty("textBold", bold ? QStringLiteral("true") : QVariant());
    widget->setProperty("textItalic", italic ? QStringLiteral("true") : QVariant());
    // Clears any background role left from an earlier styleTextOn; styleTextOn sets it again
    // afterwards.
    widget->setProperty("textOn", QVariant());
    widget->setProperty(kStyledProperty, true);
    applyTextStyle(widget);
}

void TextStyleHelpers::styleTextOn(QWidget* widget, AppColors::Role background, AppColors::Role color,
                                   std::optional<int> fontSize, bool bold, bool italic) {
    styleText(widget, color, fontSize, bold, italic);
    // The apply inside styleText ran without a background, so it is applied again once the
    // background role is set, picking the readable colour against it.
    widget->setProperty("textOn", AppColors::roleName(background));
    applyTextStyle(widget);
}

bool TextStyleHelpers::hasTextStyle(const QWidget* widget) {
    return widget->property(kStyledProperty).toBool();
}

void TextStyleHelpers::applyTextStyle(QWidget* widget) {
    if (!hasTextStyle(widget))
        return;
    const std::optional<AppColors::Role> role =
        AppColors::roleByName(widget->property("textColor").toString());
    QPalette palette = widget->palette();
    // Records whether this code coloured the widget before, so dropping the colour role resets the
    // palette only on widgets it had coloured.
    const bool hadColor = widget->property(kColoredProperty).toBool();
    if (role) {
        QColor color = AppTheme::textColor(*role);
        if (const auto background = AppColors::roleByName(widget->property("textOn").toString()))
            color = AppTheme::readableOn(AppColors::color(*background), color);
        // The colour is written into all three colour groups, so the text keeps it while the
        // window is inactive or the widget is disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::WindowText, color);
            palette.setColor(group, QPalette::Text, color);
        }
        widget->setProperty(kColoredProperty, true);
        widget->setPalette(palette);
    } else if (hadColor) {
        // Back to the inherited colours.
        widget->setProperty(kColoredProperty, QVariant());
        widget->setPalette(QPalette());
    }

    // Only what the style names is set; the rest follows the parent.
    QFont font;
    // A zero resolve mask marks no attribute as set, so only the size, weight and italic set below
    // override the font the widget inherits.
    font.setResolveMask(0);
    bool ok = false;
    // A missing property reads as an empty string, toInt fails, and no size is set. A stored "12"
    // at a multiplier of 1.5 gives 18 pixels.
    const int size = widget->property("textSize").toString().toInt(&ok);
    if (ok)
        font.setPixelSize(scaledSize(size));
    if (widget->property("textBold").toString() == QStringLiteral("true"))
        font.setWeight(QFont::Bold);
    if (widget->property("textItalic").toString() == QStringLiteral("true"))
        font.setItalic(true);
    // Set on every call, even when nothing is named, so a restyle that drops the size or bold also
    // removes the earlier override.
    widget->setFont(font);
}
