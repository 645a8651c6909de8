#pragma once

#include "theme/app_colors.h"

#include <QList>
#include <QPalette>
#include <QString>

// The look of the whole interface, built from the current palette and the
// font-size multiplier: one application palette, one application font (the
// base text size) and one application style sheet. Applying them restyles
// every open widget (text styles of TextStyleHelpers::styleText included), so
// a theme or text-scale change reaches all screens, dialogs and tooltips at
// once. No colour is written anywhere else.
//
// The style sheet is kept cheap, because every rule that may match is tried
// on every widget created: rules are scoped by type or object name, never
// universal ("*[...]"). Text colours, sizes and weights are the widgets' own
// palette and font; the "backgroundColor" property works on frames (labels
// included) and dialogs.
class AppTheme {
public:
    static QPalette palette();
    static QString styleSheet();
    // `sheet` with every palette name ("@cardBackground") and derived colour
    // ("@textPrimary", "@textSecondary", "@textMuted" for text in those
    // colours, "@onPrimary", "@onAccent", ...) of the application's style
    // sheet replaced by its colour in the current theme.
    static QString withColours(const QString& sheet);
    // Sets the palette and the style sheet on the application.
    static void apply();
    // A palette colour as a style-sheet value.
    static QString css(AppColors::Role role);
    static QString css(const QColor& color);

    // Text reads on a background when their contrast ratio (1 to 21, as the
    // web's accessibility guidelines define it) is at least this.
    static constexpr double kReadableContrast = 4.5;
    static double contrast(const QColor& a, const QColor& b);

    // Which readable colour to take:
    // - Text in one of the palette's text colours on the usual surfaces:
    //   textColor(role), in style sheets "@textPrimary", "@textSecondary",
    //   "@textMuted" ("@primaryText" and the like are the palette colours
    //   themselves, for fills and borders, never for `color:`).
    //   mutedTextColor() is textColor(mutedText): it moves towards the
    //   primary text colour rather than just lighter or darker, so a hint
    //   stays grey beside primary text.
    // - A colour that carries a meaning (a status colour, the danger red, the
    //   opponent's orange) on a known background: readableShade, which keeps
    //   the hue and moves only as far as it must.
    // - Text on a fill that varies (a turn colour, a highlight) where any
    //   text colour of the theme will do: readableOn.
    // - Worked out once per theme for one use each: badgeText (a theme text
    //   colour on the points badges, else a shade of black) and dialogEdge
    //   (the first of the theme's border colours that stands out 3:1, else a
    //   readableShade of the primary text colour). Both end in readableShade
    //   when no colour of the theme does.
    // `wanted` when it reads on `background`; else the first text colour of
    // the theme that does (primary, dark, secondary, error text); else black
    // or white, whichever contrasts more. A see-through background counts as
    // laid over the primary background.
    static QColor readableOn(const QColor& background, const QColor& wanted);
    // `wanted` drawn lighter or darker just as far as it must be to reach
    // `needed` on every one of `backgrounds` (a shade of the same colour);
    // the end that contrasts best when none does.
    static QColor readableShade(const QColor& wanted, const QList<QColor>& backgrounds,
                                double needed = kReadableContrast);
    // The opaque colour `t` of the way from `from` to `to` (0 is `from`, 1 is `to`).
    static QColor mixed(const QColor& from, const QColor& to, double t);

    // The surfaces text stands on: the page, the app bar, cards, secondary
    // cards, dialogs and the roster editor's page.
    static QList<QColor> textSurfaces();
    // The colour text of `role` is drawn in. The primary, secondary and
    // muted text colours are drawn as the nearest shade that reads on every
    // text surface (the palette colour itself stays, for fills and borders);
    // other roles as they are.
    static QColor textColor(AppColors::Role role);
    static QColor primaryTextShown() { return textColor(AppColors::Role::primaryText); }
    // Text on raised buttons (filled in the primary text colour, the
    // secondary text colour under the mouse): white on the light theme, the
    // dark text colour on the others, each as a shade that reads on both.
    static QColor textOnPrimary();
    // The fill of a danger button (red at 80 % over the page) and its white
    // text: the red darkened where white would not read on it.
    static QColor dangerFill();
    // The orange of "VS" while the opponent is shown, as a shade that reads
    // on the app bar, also under the mouse.
    static QColor opponentOrange();
    // Text of points badges (black on the points colours, else the theme
    // text colour that reads on them).
    static QColor badgeText();

    // The muted text colour (hints, help lines), drawn towards the primary
    // text colour as far as it must be to read on every text surface.
    static QColor mutedTextColor();

    // Text on the accent colour (floating and accent buttons): white where it
    // reads, else the theme's text colour that does.
    static QColor textOnAccent();

    // Large text, icons and the edges of things stand out from what is
    // around them at this contrast.
    static constexpr double kEdgeContrast = 3.0;
    // The border of dialogs: the first of the theme's border, muted and text
    // colours that stands out from the page and from cards (what a window
    // beneath mostly shows), so a dialog never melts into the window beneath it.
    static QColor dialogEdge();

    // What a control on `background` shows under the mouse: the hover tint
    // (the primary text colour at 10 %) laid over it. A control the player
    // has just pressed keeps the pointer on it, so its colours are judged
    // against this too.
    static QColor hovered(const QColor& background);

    // Text of a disabled control on `background`: `text` half way to the
    // background, as a shade that still stands out this much from it (faint,
    // never gone).
    static constexpr double kDisabledContrast = 2.0;
    static QColor disabledTextOn(const QColor& background, const QColor& text);

    // The ring of the dialog button that has the keyboard, drawn just outside
    // the button's fill: a colour that stands out kEdgeContrast from the
    // dialog and from each of `fills` (the button's fill first, then its fill
    // under the mouse; the later ones are dropped where no colour can do them
    // all). It is the first fill drawn towards the dialog, black or white, the
    // shade that stands out the most from all of them.
    static QColor focusRing(const QList<QColor>& fills);

    // The edge of text fields (line edits, text boxes, spin boxes and
    // drop-downs): the card border as the shade that stands out kEdgeContrast
    // from every surface a field stands on, so a field never melts into its
    // dialog or card.
    static QColor fieldEdge();

    // The placeholder of an empty field ("Enter your name"): the muted text
    // colour as the shade that reads on the field's fill on every surface.
    static QColor placeholderText();
    // The fill of text fields: white at 80 % on the light theme, a dark grey
    // on the others (opaque, laid over `under`).
    static QColor fieldFillOver(const QColor& under);

    // The disc of a floating button: the accent colour as the shade that
    // stands out from the page (under the mouse, hovered() over it); its text
    // reads on it either way.
    static QColor floatingFill();
    static QColor textOnFloating();

    // The colours of an on/off switch standing on a card. Off: a faint track
    // just off the card with a small knob in the muted text colour, dimmed
    // towards the track as far as it still stands out kEdgeContrast from it.
    // On: a knob in white or black, the one further from the card where it
    // can be (a knob in the card's colour would read as a hole), on a track
    // in the accent colour as the nearest shade that stands out
    // kEdgeContrast from the card and from the knob, while the knob or the
    // track stands out from the card more than anything of the off state.
    // So the knob stands out from its track in both states and on is always
    // the more salient state.
    struct SwitchColours {
        QColor track;
        QColor knob;
    };
    static SwitchColours switchColours(bool on);

private:
    static QColor findDialogEdge();
};
