#include "theme/app_theme.h"

#include "theme/text_style_helpers.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

using R = AppColors::Role;

QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Style sheets read whole pixel sizes only.
QString px(double logicalSize) {
    return QString::number(std::max(1L, std::lround(logicalSize * TextStyleHelpers::fontSizeMultiplier()))) +
           QStringLiteral("px");
}

// Replaces every "@name" with the palette colour of that name, "@fill" and
// "@onPrimary" with the two colours that depend on the light theme.
QString resolve(QString sheet) {
    const bool cream = AppColors::isCreamTheme();
    // Text-field fill: white at 80 % on the light theme, a fixed dark grey otherwise.
    sheet.replace(QStringLiteral("@fill"),
                  cream ? cssColor(QColor(255, 255, 255, 204)) : cssColor(QColor(33, 33, 33)));
    // Text on raised buttons and check marks.
    sheet.replace(QStringLiteral("@onPrimary"), cream ? cssColor(Qt::white) : AppTheme::css(R::darkText));
    // The tick drawn on a checked box, in the colour of text on raised buttons.
    sheet.replace(QStringLiteral("@checkMark"), cream ? QStringLiteral(":/theme/check_light.svg")
                                                      : QStringLiteral(":/theme/check_dark.svg"));
    // Text on the accent colour (floating buttons).
    const QColor accent = AppColors::color(R::accentColor);
    sheet.replace(QStringLiteral("@onAccent"), cssColor(AppTheme::textOnAccent()));
    sheet.replace(QStringLiteral("@scrim"), cssColor(QColor(0, 0, 0, 128)));
    sheet.replace(QStringLiteral("@dialogEdge"), cssColor(AppTheme::dialogEdge()));
    // The accent colour at 20 % opacity (a chosen one of several mode buttons).
    QColor faintAccent = accent;
    faintAccent.setAlphaF(0.2);
    sheet.replace(QStringLiteral("@faintAccent"), cssColor(faintAccent));
    // Longest names first, so "@primaryText" does not eat "@primaryTextWithOpacity30".
    QList<R> roles = AppColors::roles();
    std::sort(roles.begin(), roles.end(),
              [](R a, R b) { return AppColors::roleName(a).size() > AppColors::roleName(b).size(); });
    for (R role : roles)
        sheet.replace(QLatin1Char('@') + AppColors::roleName(role), AppTheme::css(role));
    return sheet;
}

QString fixedRules() {
    return QStringLiteral(R"(
QMainWindow, Page { background-color: @primaryBackground; }
QDialog { background-color: @modalBackground; border: 1px solid @dialogEdge; }
QLabel { background: transparent; }
QFrame[card="true"] { background-color: @cardBackground; border: 1px solid @cardBorder; border-radius: 12px; }
QFrame#appBar { background-color: @secondaryBackground; border-bottom: 1px solid @cardBorder; }
QLabel#appBarTitle { font-size: %1; font-weight: bold; }
QPushButton { background-color: @primaryText; color: @onPrimary; border: none; border-radius: 6px; padding: 6px 14px; font-weight: 600; }
QPushButton:hover { background-color: @secondaryText; }
QPushButton:disabled { background-color: @gray; color: @mutedText; }
QToolButton { background: transparent; color: @primaryText; border: none; padding: 4px 8px; }
QToolButton:hover { background-color: @primaryTextWithOpacity10; border-radius: 4px; }
QToolButton::menu-indicator { image: none; width: 0px; }
QToolButton[floating="true"] { background-color: @accentColor; color: @onAccent; }
QToolButton[floating="true"]:hover { background-color: @secondaryText; }
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
    background-color: @fill; color: @primaryText; border: 1px solid @cardBorder; border-radius: 4px; padding: 4px;
    selection-background-color: @primaryText; selection-color: @onPrimary; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {
    border: 2px solid @primaryText; }
QComboBox QAbstractItemView { background-color: @dropdownBackground; color: @primaryText; }
QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid @primaryText; border-radius: 2px; background: transparent; }
QCheckBox::indicator:checked { background-color: @primaryText; image: url(@checkMark); }
QToolTip { background-color: @tooltipBackground; color: @tooltipText; border: 1px solid @tooltipBorder;
    border-radius: 6px; padding: 12px; font-size: %2; }
QMenu { background-color: @dropdownBackground; color: @primaryText; border: 1px solid @cardBorder; }
QMenu::item:selected { background-color: @primaryTextWithOpacity10; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; }
QScrollBar::handle:vertical { background: @primaryTextWithOpacity30; border-radius: 4px; min-height: 24px; }
QScrollBar:horizontal { background: transparent; height: 10px; }
QScrollBar::handle:horizontal { background: @primaryTextWithOpacity30; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; }
QProgressBar { background-color: @primaryTextWithOpacity10; border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background-color: @primaryText; }
QFrame#snackbar { background-color: @cardBackground; border: 1px solid @cardBorder; border-radius: 8px; }
QFrame#snackbar[snackKind="error"] { background-color: @errorBackground; border-color: @errorText; }
QFrame#snackbar[snackKind="error"] QLabel { color: @errorText; }
QLabel#snackbarTitle { font-weight: bold; }
QWidget#sheetScrim { background-color: @scrim; }
QFrame#sheetPanel { background-color: @modalBackground; border: 1px solid @cardBorder;
    border-top-left-radius: 16px; border-top-right-radius: 16px; }
QLabel#ruleChip { color: @primaryText; background: transparent; border: 1.5px solid @primaryText; border-radius: 4px;
    padding: 4px 8px; font-size: %3; font-weight: bold; }
QPlainTextEdit#textBlock { background-color: @darkBackground; border-radius: 8px; font-family: monospace; font-size: %3; }
QFrame#expansionHeader, QFrame[optionRow="true"] { background-color: @secondaryCardBackground;
    border: 1px solid @secondaryCardBorder; border-radius: 6px; }
QFrame#expansionBody { background: transparent; }
QLabel[badge="true"] { color: black; border-radius: 8px; padding: 2px 8px; }
QFrame#expansionHeader[flat="true"] { background: transparent; border: none; }
QFrame[referenceCard="list"] { border: 1px solid @listItemBorder; border-radius: 8px; }
QFrame[referenceCard="turn"] { border: 1px solid transparent; border-radius: 8px; }
QFrame[referenceBox="true"] { border-radius: 6px; }
QLabel[chipKind="weaponAbility"], QLabel[chipKind="keyword"] { color: @darkText; background-color: @chipBackground;
    border-radius: 10px; padding: 3px 10px; }
QLabel[chipKind="ability"] { color: @primaryText; border: 1px solid @primaryText; border-radius: 10px; padding: 3px 10px; }
QLabel[chipKind="leader"] { color: @primaryText; border: 1.5px solid @primaryText; border-radius: 12px; padding: 4px 12px; }
QLabel[chipKind="leaderWithoutId"] { color: @secondaryText; background-color: @primaryBackground; border-radius: 12px;
    padding: 4px 12px; }
QFrame#chipTooltipPopup { background-color: @tooltipBackground; border: 1px solid @tooltipBorder; border-radius: 6px; }
QLabel[boldLabel="true"] { background-color: @primaryBackground; border-radius: 4px; padding: 2px 8px; }
QFrame[statsBlock="true"] { border: 1px solid @cardBorder; border-radius: 8px; }
QFrame[compositionTable="true"] { border: 1px solid @cardBorder; }
QLabel[tableCell="header"] { background-color: @primaryBackground; border: 1px solid @cardBorder; padding: 6px; }
QLabel[tableCell="body"] { border: 1px solid @cardBorder; padding: 6px; }
QFrame[profileTable="true"] { border-radius: 8px; }
QLabel[cardChip="true"] { border-radius: 8px; padding: 2px 8px; }
QFrame#keywordTooltipBox { border: 1px solid @tooltipBorder; border-radius: 6px; }
QLabel[lightChip="true"] { background-color: rgb(224, 224, 224); border-radius: 8px; padding: 2px 8px; }
QToolButton#vsButton { border: 2px solid @primaryText; border-radius: 4px; padding: 2px 6px; font-weight: bold; }
QToolButton#vsButton[viewingOpponent="true"] { border-color: #ff9800; color: #ff9800; }
QToolButton#backButton:disabled { color: @gray; }
QPushButton[danger="true"] { background-color: rgba(244, 67, 54, 204); color: white; }
QPushButton[danger="true"]:disabled { background-color: @gray; color: @mutedText; }
QPushButton[modeButton="true"] { background-color: transparent; border: 1px solid @secondaryTextWithOpacity30; border-radius: 6px; padding: 8px 10px; color: @primaryText; }
QPushButton[modeButton="true"][selected="true"] { background-color: @faintAccent; border: 2px solid @accentColor; padding: 7px 9px; }
QPushButton[modeButton="true"]:disabled { color: @mutedText; }
)")
        .arg(px(20), px(14), px(12));
}

// Frames (labels included) and dialogs that name a palette colour as their
// background. Scoped by type: a rule with a type is only tried on widgets of
// that type, while a universal "*[...]" rule is tried on every widget created.
// Text colours and sizes are not rules at all (TextStyleHelpers::styleText).
QString roleRules() {
    QString rules;
    for (R role : AppColors::roles()) {
        rules += QStringLiteral("QFrame[backgroundColor=\"%1\"], QDialog[backgroundColor=\"%1\"] "
                                "{ background-color: @%1; }\n")
                     .arg(AppColors::roleName(role));
    }
    return rules;
}

} // namespace

QString AppTheme::css(AppColors::Role role) {
    return cssColor(AppColors::color(role));
}

QString AppTheme::css(const QColor& color) {
    return cssColor(color);
}

namespace {
QColor overPrimaryBackground(const QColor& color) {
    if (color.alpha() == 255)
        return color;
    const QColor under = AppColors::primaryBackground();
    const double a = color.alphaF();
    auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(color.red(), under.red()), mix(color.green(), under.green()),
                  mix(color.blue(), under.blue()));
}

double luminance(const QColor& color) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}
} // namespace

double AppTheme::contrast(const QColor& a, const QColor& b) {
    const double la = luminance(overPrimaryBackground(a));
    const double lb = luminance(overPrimaryBackground(b));
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor AppTheme::readableOn(const QColor& background, const QColor& wanted) {
    if (contrast(background, wanted) >= kReadableContrast)
        return wanted;
    for (const QColor& text : {AppColors::primaryText(), AppColors::darkText(), AppColors::secondaryText(),
                               AppColors::errorText()}) {
        if (contrast(background, text) >= kReadableContrast)
            return text;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast(background, black) >= contrast(background, white) ? black : white;
}

QColor AppTheme::mutedTextColor() {
    const QColor muted = AppColors::mutedText();
    const QColor toward = AppColors::primaryText();
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor mixed(int(std::lround(muted.red() + (toward.red() - muted.red()) * t)),
                           int(std::lround(muted.green() + (toward.green() - muted.green()) * t)),
                           int(std::lround(muted.blue() + (toward.blue() - muted.blue()) * t)));
        if (contrast(mixed, AppColors::primaryBackground()) >= kReadableContrast &&
            contrast(mixed, AppColors::cardBackground()) >= kReadableContrast)
            return mixed;
    }
    return toward;
}

QColor AppTheme::textOnAccent() {
    return readableOn(AppColors::accentColor(), QColor(Qt::white));
}

QColor AppTheme::dialogEdge() {
    const QColor page = AppColors::primaryBackground();
    for (const QColor& edge : {AppColors::cardBorder(), AppColors::tooltipBorder(), AppColors::mutedText(),
                               AppColors::gray(), AppColors::primaryText()}) {
        if (contrast(edge, page) >= kEdgeContrast)
            return edge;
    }
    return AppColors::primaryText();
}

QPalette AppTheme::palette() {
    QPalette p;
    p.setColor(QPalette::Window, AppColors::primaryBackground());
    p.setColor(QPalette::WindowText, AppColors::primaryText());
    p.setColor(QPalette::Base, AppColors::cardBackground());
    p.setColor(QPalette::AlternateBase, AppColors::secondaryCardBackground());
    p.setColor(QPalette::Text, AppColors::primaryText());
    p.setColor(QPalette::Button, AppColors::primaryText());
    p.setColor(QPalette::ButtonText, AppColors::isCreamTheme() ? QColor(Qt::white) : AppColors::darkText());
    p.setColor(QPalette::Highlight, AppColors::primaryText());
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, AppColors::tooltipBackground());
    p.setColor(QPalette::ToolTipText, AppColors::tooltipText());
    p.setColor(QPalette::PlaceholderText, AppColors::mutedText());
    p.setColor(QPalette::BrightText, AppColors::errorText());
    p.setColor(QPalette::Link, AppColors::accentColor());
    return p;
}

QString AppTheme::styleSheet() {
    return resolve(fixedRules() + roleRules());
}

void AppTheme::apply() {
    if (QApplication::style()->name() != QStringLiteral("fusion"))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette());
    // The base text size is the application font's, not a style-sheet rule.
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(TextStyleHelpers::scaledFontSize()))));
    QApplication::setFont(font);
    qApp->setStyleSheet(styleSheet());
    // Text styles are the widgets' own palettes and fonts: set them again in
    // the new colours and sizes.
    for (QWidget* widget : QApplication::allWidgets())
        TextStyleHelpers::applyTextStyle(widget);
}
