#pragma once

#include "utils/text_utils.h"

#include <QList>
#include <QString>

#include <optional>

class QAbstractButton;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QWidget;

// A rule as the chips show it: its name and its marked-up description.
// (The game-data Rule record maps onto it: name and description.)
struct RuleText {
    QString name;
    QString description;
};

// Building blocks for showing text from game data, rosters and users.
// Hardened: such text is never interpreted by a widget. Labels are plain text;
// the only rich text is what richTextHtml builds from escaped runs, so markup
// in the data ("<b>", "<img src=...>", links) shows as the literal text, and no
// label opens links.
//
// Text in our labels is selectable, except where a player taps: inside a tap
// target (a tile, a row, a tile's header, a button) a press on the text must
// reach the target, so the labels there take no text interaction. A widget
// that reacts to a tap marks itself with markTapTarget; the labels made here
// start without text interaction when their parent lies in a tap target and
// check their ancestors whenever they are shown.
class UIUtils {
public:
    // Drops a widget from the screen at once (hidden, it and its children
    // nameless, so lookups by name no longer find them) and deletes it later:
    // it may be handling the click that caused this.
    static void discard(QWidget* widget);
    // Lays out at once what an in-place update changed. A widget that grows
    // deep in nested layouts asks each enclosing level on a later turn of the
    // event loop, and a frame painted in between shows the rows above it
    // squeezed into their old room; this delivers those requests level by
    // level now.
    static void settleLayouts();
    // Nothing (an empty box) for an absent or empty list; otherwise a wrapping
    // row of chips, one per rule, 4 pixels apart, each with its tooltip.
    static QWidget* buildRules(const std::optional<QList<RuleText>>& rules, QWidget* parent = nullptr);
    // The tooltip of a rule chip: the name's runs in bold, a blank line, the
    // description's runs.
    static QString ruleTooltip(const RuleText& rule);

    // Rich text (HTML) of the runs, every piece escaped; bold and italic as spans.
    // `allBold` makes every run bold (as a rule name in a tooltip is).
    static QString richTextHtml(const QList<StyledRun>& runs, bool allBold = false);
    // A label showing marked-up text (see TextUtils::parseRichText).
    static QLabel* richTextLabel(const QString& markedUpText, QWidget* parent = nullptr);
    // A label showing the runs (escaped; bold and italic as spans).
    static QLabel* runsLabel(const QList<StyledRun>& runs, QWidget* parent = nullptr);
    // A label showing `text` exactly as written.
    static QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
    // Marks `widget` as reacting to taps anywhere on it (labels in it then pass presses on).
    static void markTapTarget(QWidget* widget);
    // Whether `widget` or one of its ancestors in its window takes taps
    // (marked with markTapTarget, or a button).
    static bool isInsideTapTarget(const QWidget* widget);
    // A flat tool button with its object name, text and tool tip.
    static QToolButton* toolButton(QWidget* parent, const QString& objectName, const QString& text,
                                   const QString& tip);
    // Keeps `button` looking like any other once `menu` (the menu it opens)
    // has closed, however it closed: while a menu holds the pointer the
    // window system may not tell the button that the pointer left it, so the
    // button would stay lit until the pointer crossed it again. It is lit
    // after the menu only when the pointer is on it.
    static void dropHoverWhenMenuCloses(QAbstractButton* button, QMenu* menu);
    // The style sheet of a choice chip: a rounded checkable button on the
    // secondary card colours, filled with the accent of the player's turn
    // while checked. Bold when checked only where its width allows
    // (`boldWhenChecked`).
    static QString choiceChipStyle(bool boldWhenChecked);
    // A tooltip showing `text` exactly as written (Qt would read markup in a
    // plain tooltip string as rich text).
    static QString plainToolTip(const QString& text);
    // The indicator of a load whose length is unknown: a moving bar 160 wide.
    static QProgressBar* busyIndicator(const QString& objectName, QWidget* parent = nullptr);
    // A page showing only that indicator ("progressIndicator"), centred.
    static QWidget* progressPage(const QString& pageName, QWidget* parent = nullptr);
};
