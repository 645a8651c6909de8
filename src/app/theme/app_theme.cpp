#include "theme/app_theme.h"

#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The fill of text fields on the dark themes (opaque); on the light theme
// they are white at 80 %.
const QColor kDarkFieldFill(33, 33, 33);
constexpr double kLightFieldOpacity = 0.8;

using R = AppColors::Role;

QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Style sheets read whole pixel sizes only.
QString px(double logicalSize) {
    return QString::number(std::max(1L, std::lround(logicalSize * TextStyleHelpers::fontSizeMultiplier()))) +
           QStringLiteral("px");
}

// Colours and values worked out from the current palette, kept until the
// palette changes (a theme change restyles every widget, and each asks).
class Remembered {
public:
    QString value(const QString& key, const std::function<QString()>& make) {
        refresh();
        auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            it = m_values.insert(key, make());
        return *it;
    }
    QColor colour(const char* key, const std::function<QColor()>& make) {
        refresh();
        auto it = m_colours.constFind(key);
        if (it == m_colours.constEnd())
            it = m_colours.insert(key, make().rgba());
        return QColor::fromRgba(*it);
    }

private:
    void refresh() {
        if (m_theme == AppColors::currentThemeName() && m_palette == AppColors::current())
            return;
        m_theme = AppColors::currentThemeName();
        m_palette = AppColors::current();
        m_values.clear();
        m_colours.clear();
    }
    QString m_theme;
    AppColors::Palette m_palette{};
    QHash<QString, QString> m_values;
    QHash<const char*, QRgb> m_colours;
};

Remembered& remembered() {
    static Remembered instance;
    return instance;
}

// The value of "@name" in a style sheet: a palette colour, or one of the
// colours (and the check mark) that are worked out from the palette; a null
// string for a name that is neither.
QString tokenValue(const QString& name) {
    const bool cream = AppColors::isCreamTheme();
    if (const auto role = AppColors::roleByName(name))
        return AppTheme::css(*role);
    // Text-field fill: white at 80 % on the light theme, a fixed dark grey otherwise.
    if (name == QLatin1String("fill")) {
        if (!cream)
            return cssColor(kDarkFieldFill);
        QColor fill(Qt::white);
        fill.setAlphaF(kLightFieldOpacity);
        return cssColor(fill);
    }
    // Text on raised buttons and check marks.
    if (name == QLatin1String("onPrimary"))
        return cssColor(AppTheme::textOnPrimary());
    // Text in the primary, secondary and muted text colours, as shades that read on every surface.
    if (name == QLatin1String("textPrimary"))
        return cssColor(AppTheme::primaryTextShown());
    if (name == QLatin1String("textSecondary"))
        return cssColor(AppTheme::textColor(R::secondaryText));
    if (name == QLatin1String("textMuted"))
        return cssColor(AppTheme::mutedTextColor());
    if (name == QLatin1String("dangerFill"))
        return cssColor(AppTheme::dangerFill());
    if (name == QLatin1String("opponentOrange"))
        return cssColor(AppTheme::opponentOrange());
    if (name == QLatin1String("badgeText"))
        return cssColor(AppTheme::badgeText());
    // The light grey points chip of game day, with the dark text colour as a shade that reads on it.
    const QColor lightChip(224, 224, 224);
    if (name == QLatin1String("lightChip"))
        return cssColor(lightChip);
    if (name == QLatin1String("onLightChip"))
        return cssColor(AppTheme::readableShade(AppColors::darkText(), {lightChip}));
    // The tick drawn on a checked box, in the colour of text on raised buttons.
    if (name == QLatin1String("checkMark"))
        return cream ? QStringLiteral(":/theme/check_light.svg") : QStringLiteral(":/theme/check_dark.svg");
    // Text on the accent colour (floating buttons).
    if (name == QLatin1String("onAccent"))
        return cssColor(AppTheme::textOnAccent());
    if (name == QLatin1String("floatingFill"))
        return cssColor(AppTheme::floatingFill());
    if (name == QLatin1String("floatingHover"))
        return cssColor(AppTheme::hovered(AppTheme::floatingFill()));
    if (name == QLatin1String("onFloating"))
        return cssColor(AppTheme::textOnFloating());
    if (name == QLatin1String("scrim"))
        return cssColor(QColor(0, 0, 0, 128));
    if (name == QLatin1String("dialogEdge"))
        return cssColor(AppTheme::dialogEdge());
    // The ring of the dialog button that has the keyboard, on a raised
    // button (also under the mouse where a colour can) and on a danger one.
    if (name == QLatin1String("focusRing"))
        return cssColor(AppTheme::focusRing({AppColors::primaryText(), AppColors::secondaryText()}));
    if (name == QLatin1String("dangerFocusRing"))
        return cssColor(AppTheme::focusRing({AppTheme::dangerFill()}));
    if (name == QLatin1String("fieldEdge"))
        return cssColor(AppTheme::fieldEdge());
    // A disabled symbol on the app bar (the locked back arrow): the text
    // colour half way to the bar, faint but seen.
    if (name == QLatin1String("disabledOnBar"))
        return cssColor(AppTheme::disabledTextOn(AppColors::secondaryBackground(), AppTheme::primaryTextShown()));
    // The text of a disabled button: the muted colour, faint on the disabled
    // fill (@gray) but standing out from it as an edge does.
    if (name == QLatin1String("disabledText"))
        return cssColor(
            AppTheme::readableShade(AppColors::mutedText(), {AppColors::gray()}, AppTheme::kEdgeContrast));
    // The accent colour at 20 % opacity (a chosen one of several mode buttons).
    if (name == QLatin1String("faintAccent")) {
        QColor faintAccent = AppColors::accentColor();
        faintAccent.setAlphaF(0.2);
        return cssColor(faintAccent);
    }
    // The colours that are the same in every theme ("@white", "@success", ...).
    if (const auto fixed = FixedColors::byName(name))
        return cssColor(*fixed);
    return QString();
}

// Replaces every "@name" (letters and digits) with its value in the current
// theme (tokenValue); a name without one stays as it is.
QString resolve(const QString& sheet) {
    QString resolved;
    resolved.reserve(sheet.size() + sheet.size() / 2);
    qsizetype done = 0;
    for (qsizetype at = sheet.indexOf(QLatin1Char('@')); at >= 0;
         at = sheet.indexOf(QLatin1Char('@'), done)) {
        qsizetype end = at + 1;
        while (end < sheet.size() && sheet[end].isLetterOrNumber())
            ++end;
        const QString name = sheet.mid(at + 1, end - at - 1);
        const QString value =
            remembered().value(QStringLiteral("@") + name, [&name] { return tokenValue(name); });
        resolved += QStringView(sheet).mid(done, at - done);
        resolved += value.isNull() ? QStringView(sheet).mid(at, end - at) : QStringView(value);
        done = end;
    }
    resolved += QStringView(sheet).mid(done);
    return resolved;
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
QPushButton:disabled { background-color: @gray; color: @disabledText; }
QToolButton { background: transparent; color: @textPrimary; border: none; padding: 4px 8px; }
QToolButton:hover { background-color: @primaryTextWithOpacity10; border-radius: 4px; }
QToolButton::menu-indicator { image: none; width: 0px; }
QToolButton[floating="true"] { background-color: @floatingFill; color: @onFloating; }
QToolButton[floating="true"]:hover { background-color: @floatingHover; }
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
    background-color: @fill; border: 1px solid @fieldEdge; border-radius: 4px; padding: 4px;
    selection-background-color: @primaryText; selection-color: @onPrimary; }
QSpinBox, QDoubleSpinBox { color: @textPrimary; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {
    border: 2px solid @primaryText; }
QComboBox QAbstractItemView { background-color: @dropdownBackground; color: @textPrimary; }
QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid @primaryText; border-radius: 2px; background: transparent; }
QCheckBox::indicator:checked { background-color: @primaryText; image: url(@checkMark); }
QToolTip { background-color: @tooltipBackground; color: @tooltipText; border: 1px solid @tooltipBorder;
    border-radius: 6px; padding: 12px; font-size: %2; }
QMenu { background-color: @dropdownBackground; color: @textPrimary; border: 1px solid @cardBorder; }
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
QLabel#ruleChip { color: @textPrimary; background: transparent; border: 1.5px solid @primaryText; border-radius: 4px;
    padding: 4px 8px; font-size: %3; font-weight: bold; }
QPlainTextEdit#textBlock { background-color: @darkBackground; border: 1px solid @cardBorder; border-radius: 8px; font-family: monospace; font-size: %3; }
QFrame#expansionHeader, QFrame[optionRow="true"] { background-color: @secondaryCardBackground;
    border: 1px solid @secondaryCardBorder; border-radius: 6px; }
QFrame#expansionBody { background: transparent; }
QLabel[badge="true"] { color: @badgeText; border-radius: 8px; padding: 2px 8px; }
QFrame#expansionHeader[flat="true"] { background: transparent; border: none; }
QFrame[referenceCard="list"] { border: 1px solid @listItemBorder; border-radius: 8px; }
QFrame[referenceCard="turn"] { border: 1px solid transparent; border-radius: 8px; }
QFrame[referenceBox="true"] { border-radius: 6px; }
QLabel[chipKind="weaponAbility"], QLabel[chipKind="keyword"] { color: @darkText; background-color: @chipBackground;
    border-radius: 10px; padding: 3px 10px; }
QLabel[chipKind="ability"] { color: @textPrimary; border: 1px solid @primaryText; border-radius: 10px; padding: 3px 10px; }
QLabel[chipKind="leader"] { color: @textPrimary; border: 1.5px solid @primaryText; border-radius: 12px; padding: 4px 12px; }
QLabel[chipKind="leaderWithoutId"] { color: @textSecondary; background-color: @primaryBackground; border-radius: 12px;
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
QLabel[lightChip="true"] { background-color: @lightChip; color: @onLightChip; border-radius: 8px; padding: 2px 8px; }
QToolButton#vsButton { border: 2px solid @primaryText; border-radius: 4px; padding: 2px 6px; font-weight: bold; }
QToolButton#vsButton[viewingOpponent="true"] { border-color: @opponentOrange; color: @opponentOrange; }
QToolButton#backButton:disabled { color: @disabledOnBar; }
QPushButton[danger="true"] { background-color: @dangerFill; color: white; }
QPushButton[danger="true"]:disabled { background-color: @gray; color: @disabledText; }
QDialogButtonBox QPushButton { border: 2px solid transparent; background-clip: padding; padding: 6px 14px; }
QDialogButtonBox QPushButton:focus { border-color: @focusRing; }
QDialogButtonBox QPushButton[danger="true"]:focus { border-color: @dangerFocusRing; }
QPushButton[modeButton="true"] { background-color: transparent; border: 1px solid @secondaryTextWithOpacity30; border-radius: 6px; padding: 8px 10px; color: @textPrimary; }
QPushButton[modeButton="true"][selected="true"] { background-color: @faintAccent; border: 2px solid @accentColor; padding: 7px 9px; }
QPushButton[modeButton="true"]:disabled { color: @textMuted; }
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

QColor AppTheme::mixed(const QColor& from, const QColor& to, double t) {
    auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

namespace {
double worstContrast(const QColor& colour, const QList<QColor>& backgrounds) {
    double worst = 21.0;
    for (const QColor& background : backgrounds)
        worst = std::min(worst, AppTheme::contrast(colour, background));
    return worst;
}
} // namespace

QColor AppTheme::readableShade(const QColor& wanted, const QList<QColor>& backgrounds, double needed) {
    if (worstContrast(wanted, backgrounds) >= needed)
        return wanted;
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    for (int step = 1; step <= 40; ++step) {
        const double t = step / 40.0;
        const QColor lighter = mixed(wanted, white, t);
        const QColor darker = mixed(wanted, black, t);
        const double light = worstContrast(lighter, backgrounds);
        const double dark = worstContrast(darker, backgrounds);
        if (light >= needed || dark >= needed)
            return light >= dark ? lighter : darker;
    }
    return worstContrast(white, backgrounds) >= worstContrast(black, backgrounds) ? white : black;
}

QList<QColor> AppTheme::textSurfaces() {
    return {AppColors::primaryBackground(), AppColors::secondaryBackground(),
            AppColors::cardBackground(),    AppColors::secondaryCardBackground(),
            AppColors::modalBackground(),   AppColors::rosterEditorBackground()};
}

QColor AppTheme::textColor(AppColors::Role role) {
    switch (role) {
    case R::primaryText:
        return remembered().colour("primaryText",
                                   [] { return readableShade(AppColors::primaryText(), textSurfaces()); });
    case R::secondaryText:
        return remembered().colour("secondaryText",
                                   [] { return readableShade(AppColors::secondaryText(), textSurfaces()); });
    case R::mutedText:
        return mutedTextColor();
    default:
        return AppColors::color(role);
    }
}

QColor AppTheme::mutedTextColor() {
    return remembered().colour("mutedText", [] {
        const QColor muted = AppColors::mutedText();
        const QColor toward = primaryTextShown();
        const QList<QColor> surfaces = textSurfaces();
        for (int step = 0; step <= 20; ++step) {
            const QColor shade = mixed(muted, toward, step / 20.0);
            if (worstContrast(shade, surfaces) >= kReadableContrast)
                return shade;
        }
        return toward;
    });
}

QColor AppTheme::textOnAccent() {
    return readableOn(AppColors::accentColor(), QColor(Qt::white));
}

QColor AppTheme::textOnPrimary() {
    return remembered().colour("onPrimary", [] {
        const QColor wanted = AppColors::isCreamTheme() ? QColor(Qt::white) : AppColors::darkText();
        return readableShade(wanted, {AppColors::primaryText(), AppColors::secondaryText()});
    });
}

QColor AppTheme::dangerFill() {
    // The red at 80 % over the page, made opaque, darkened until white reads on it.
    const QColor overPage = mixed(AppColors::primaryBackground(), FixedColors::danger(), 0.8);
    return readableShade(overPage, {QColor(Qt::white)});
}

QColor AppTheme::opponentOrange() {
    const QColor bar = AppColors::secondaryBackground();
    return readableShade(FixedColors::warning(), {bar, hovered(bar)});
}

QColor AppTheme::badgeText() {
    const QList<QColor> badges{AppColors::pointsBackground(), AppColors::pointsBackgroundAlt()};
    for (const QColor& text : {QColor(Qt::black), AppColors::darkText(), AppColors::primaryText()}) {
        if (worstContrast(text, badges) >= kReadableContrast)
            return text;
    }
    return readableShade(QColor(Qt::black), badges);
}

QColor AppTheme::dialogEdge() {
    return remembered().colour("dialogEdge", [] { return findDialogEdge(); });
}

QColor AppTheme::findDialogEdge() {
    // What a window beneath a dialog mostly shows: its page or its cards.
    const QList<QColor> beneath{AppColors::primaryBackground(), AppColors::cardBackground(),
                                AppColors::secondaryCardBackground()};
    for (const QColor& edge : {AppColors::cardBorder(), AppColors::tooltipBorder(), AppColors::mutedText(),
                               AppColors::gray(), AppColors::primaryText()}) {
        if (worstContrast(edge, beneath) >= kEdgeContrast)
            return edge;
    }
    return readableShade(AppColors::primaryText(), beneath, kEdgeContrast);
}

QColor AppTheme::hovered(const QColor& background) {
    const QColor tint = AppColors::primaryTextWithOpacity10();
    return mixed(background, tint, tint.alphaF());
}

QColor AppTheme::disabledTextOn(const QColor& background, const QColor& text) {
    return readableShade(mixed(text, background, 0.5), {background}, kDisabledContrast);
}

QColor AppTheme::fieldFillOver(const QColor& under) {
    if (!AppColors::isCreamTheme())
        return kDarkFieldFill;
    return mixed(under, QColor(Qt::white), kLightFieldOpacity);
}

QColor AppTheme::placeholderText() {
    return remembered().colour("placeholder", [] {
        QList<QColor> fills;
        for (const QColor& surface : textSurfaces())
            fills << fieldFillOver(surface);
        return readableShade(mutedTextColor(), fills);
    });
}

QColor AppTheme::floatingFill() {
    return remembered().colour("floatingFill", [] {
        return readableShade(AppColors::accentColor(), {AppColors::primaryBackground()}, kEdgeContrast);
    });
}

QColor AppTheme::textOnFloating() {
    const QColor fill = floatingFill();
    return readableShade(readableOn(fill, QColor(Qt::white)), {fill, hovered(fill)});
}

AppTheme::SwitchColours AppTheme::switchColours(bool on) {
    const QColor card = AppColors::cardBackground();
    const QColor offTrack = mixed(card, primaryTextShown(), 0.12);
    // The muted colour drawn towards the track as far as it still stands out.
    QColor offKnob = readableShade(AppColors::mutedText(), {offTrack}, kEdgeContrast);
    for (int step = 0; step <= 40; ++step) {
        const QColor dimmer = mixed(offTrack, offKnob, step / 40.0);
        if (contrast(dimmer, offTrack) >= kEdgeContrast) {
            offKnob = dimmer;
            break;
        }
    }
    if (!on)
        return {offTrack, offKnob};
    // On: a knob in white or black (the one further from the card first) on
    // the accent as the nearest shade that stands out from the card and from
    // the knob, the knob or the track standing out from the card more than
    // anything of the off state does.
    const double offStands = std::max(contrast(offTrack, card), contrast(offKnob, card));
    const double salient = offStands + 0.5;
    const QColor white = FixedColors::white();
    const QColor black = FixedColors::black();
    const QColor further = contrast(white, card) >= contrast(black, card) ? white : black;
    for (const QColor& knob : {further, further == white ? black : white}) {
        for (int step = 0; step <= 40; ++step) {
            for (const QColor& toward : {black, white}) {
                const QColor track = mixed(AppColors::accentColor(), toward, step / 40.0);
                if (contrast(track, card) >= kEdgeContrast && contrast(track, knob) >= kEdgeContrast &&
                    std::max(contrast(track, card), contrast(knob, card)) >= salient)
                    return {track, knob};
            }
        }
    }
    const QColor track = readableShade(AppColors::accentColor(), {card}, std::max(kEdgeContrast, salient));
    return {track, contrast(white, track) >= contrast(black, track) ? white : black};
}

QColor AppTheme::focusRing(const QList<QColor>& fills) {
    const QColor dialog = AppColors::modalBackground();
    const QColor from = fills.value(0, dialog);
    QList<QColor> grounds = fills;
    grounds << dialog;
    QColor best = from;
    double bestWorst = 0;
    for (const QColor& toward : {dialog, FixedColors::black(), FixedColors::white()}) {
        for (int step = 0; step <= 200; ++step) {
            const QColor shade = mixed(from, toward, step / 200.0);
            const double worst = worstContrast(shade, grounds);
            if (worst > bestWorst + 1e-9) {
                best = shade;
                bestWorst = worst;
            }
        }
    }
    if (bestWorst < kEdgeContrast && fills.size() > 1)
        return focusRing(fills.first(fills.size() - 1));
    return best;
}

QColor AppTheme::fieldEdge() {
    return remembered().colour("fieldEdge",
                               [] { return readableShade(AppColors::cardBorder(), textSurfaces(), kEdgeContrast); });
}

QPalette AppTheme::palette() {
    QPalette p;
    p.setColor(QPalette::Window, AppColors::primaryBackground());
    p.setColor(QPalette::WindowText, primaryTextShown());
    p.setColor(QPalette::Base, AppColors::cardBackground());
    p.setColor(QPalette::AlternateBase, AppColors::secondaryCardBackground());
    p.setColor(QPalette::Text, primaryTextShown());
    p.setColor(QPalette::Button, AppColors::primaryText());
    p.setColor(QPalette::ButtonText, textOnPrimary());
    p.setColor(QPalette::Highlight, AppColors::primaryText());
    p.setColor(QPalette::HighlightedText, textOnPrimary());
    p.setColor(QPalette::ToolTipBase, AppColors::tooltipBackground());
    p.setColor(QPalette::ToolTipText, AppColors::tooltipText());
    p.setColor(QPalette::PlaceholderText, placeholderText());
    p.setColor(QPalette::BrightText, AppColors::errorText());
    p.setColor(QPalette::Link, AppColors::accentColor());
    return p;
}

QString AppTheme::styleSheet() {
    return resolve(fixedRules() + roleRules());
}

QString AppTheme::withColours(const QString& sheet) {
    return resolve(sheet);
}

void AppTheme::apply() {
    if (QApplication::style()->name() != QStringLiteral("fusion"))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette());
    // Fields draw their text in the palette's text colour and an empty
    // field's hint in its placeholder colour: a style-sheet colour would
    // stand for both, the hint at half strength. A drop-down's text is its
    // button text.
    QPalette fields = palette();
    fields.setColor(QPalette::ButtonText, primaryTextShown());
    QApplication::setPalette(fields, "QComboBox");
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
