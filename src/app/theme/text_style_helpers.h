#pragma once

#include "theme/app_colors.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

// A text style whose font size is already scaled by the font-size multiplier.
struct TextStyle {
    QColor color;
    std::optional<double> fontSize;
    int fontWeight = QFont::Normal;
    QFont::Style fontStyle = QFont::StyleNormal;
    std::optional<double> height;
    QString fontFamily;

    // The font of the style over `base` (the application font by default).
    QFont font(const QFont& base = QFont()) const;
};

// Tells listeners that the font-size multiplier changed.
class TextScaleNotifier : public QObject {
    Q_OBJECT
signals:
    void fontSizeMultiplierChanged(double multiplier);
};

// Text sizes that follow the user's font-size multiplier (the interface's text
// scale). The shell sets the multiplier from the controller's preference; the
// application style sheet scales every text by it.
class TextStyleHelpers {
public:
    static constexpr double kBaseFontSize = 14.0;
    // Smallest and largest logical size styleText accepts; sizes are clamped to it.
    static constexpr int kMinTextSize = 8;
    static constexpr int kMaxTextSize = 40;

    // A value that is not a positive finite number gives 1.0.
    static void setFontSizeMultiplier(double multiplier);
    static double fontSizeMultiplier();
    static TextScaleNotifier& notifier();

    // 14 times the multiplier.
    static double scaledFontSize();
    // A logical size in whole pixels (of a text, an icon or a control drawn
    // beside text) grown and shrunk with the text: the size times the
    // multiplier, at least 1.
    static int scaledSize(double logicalSize);
    // A style with the size (when given) times the multiplier.
    static TextStyle textStyle(const QColor& color, std::optional<double> fontSize = std::nullopt,
                               int fontWeight = QFont::Normal, QFont::Style fontStyle = QFont::StyleNormal,
                               std::optional<double> height = std::nullopt,
                               const QString& fontFamily = QString());

    // Gives a widget's text a palette colour, a logical size, bold and
    // italic. The choice is kept on the widget ("textColor", "textSize",
    // "textBold", "textItalic") and applied as the widget's own palette and
    // font, not through style-sheet rules (which would make every widget
    // dearer to create); AppTheme::apply applies it again after every theme
    // and multiplier change. Without a size the text follows the base size;
    // a style-sheet rule that colours or sizes the widget wins over it.
    static void styleText(QWidget* widget, std::optional<AppColors::Role> color,
                          std::optional<int> fontSize = std::nullopt, bool bold = false, bool italic = false);
    // The same for text drawn on the palette colour `background`: the text
    // takes `color` where it reads there, else the theme's text colour that
    // does (AppTheme::readableOn), chosen again after every theme change.
    static void styleTextOn(QWidget* widget, AppColors::Role background, AppColors::Role color,
                            std::optional<int> fontSize = std::nullopt, bool bold = false, bool italic = false);
    // Applies a widget's stored text style again (after a theme or multiplier change).
    static void applyTextStyle(QWidget* widget);
    // True for widgets styled through styleText.
    static bool hasTextStyle(const QWidget* widget);
};
