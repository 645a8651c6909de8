#pragma once

// Finds text and symbols a player cannot read: every shown, enabled text
// widget under a root whose text colour has less contrast with what is drawn
// behind it than the web's accessibility guidelines ask (4.5:1; 3:1 for large
// text, 18 pt or 14 pt bold, and for one-colour icons). App tests only (Qt
// Widgets).
//
//     QCOMPARE(contrastFaults(window), QStringList());
//
// The text colour is the one the style draws with: the widget's palette at
// its foreground role (where text styles and style-sheet colours end up).
// The background is what the window really paints behind the text: the most
// common colour of the widget's visible area in a grab of its window, text
// pixels left out, so see-through widgets take their ancestors' background
// and style-sheet fills, auto-filled panels and dialog colours all count.
// A disabled widget's text and symbols (drawn in its palette's disabled
// colours, a disabled icon as the style greys it) are faint but still stand
// out 2:1. Hidden, zero-size, scrolled-away widgets and widgets covered by
// another one (a scrim, a sheet) are skipped. A widget that
// paints its own text in its palette's colour names where with a QRect
// "textRect" property (a theme swatch's label).
//
// The parts of a control that show what it is or what state it is in stand
// out 3:1 too, measured in the same grab: the hint of an empty field
// (placeholder text, as text), the knob of an on/off switch from its track in
// both states (and the on track more than the off one from the ground), the
// disc of a floating button from the page (by its fill or its edge), and the
// marks of a widget that paints data (chart columns; a true "paintsMarks"
// property) from their ground. A switch's knob sits inside its track and is
// never the ground's colour (a hole), and on stands out more than anything
// of off (track or knob, whichever stands out more). The boundary of every text field (its edge or its fill) stands out
// 3:1 from the surface around it, and the ring of the dialog button that has
// the keyboard stands out 3:1 from the dialog and from the button's fill.
//
// dialogEdgeFaults(dialog) tells a dialog whose edge does not stand out 3:1
// from the page of the window beneath it.

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/toggle_switch.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

namespace contrast_check_detail {

constexpr double kTextContrast = 4.5;
constexpr double kLargeContrast = 3.0;
constexpr double kDisabledContrast = 2.0;
// A knob this close to the ground's colour reads as a hole in the track.
constexpr double kKnobFromGround = 1.5;

// Colours this close (summed over red, green and blue) count as one.
constexpr int kSameColour = 16;

inline int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The most common colour in `rect` of `image`, leaving out the pixels of
// `drawn` (the solid strokes of the text or icon; none when not given) but
// not a fill merely near it: a smoothed edge spreads over many shades, none of
// which outnumbers the background, while a fill that differs little from the
// text (green on green) is the background that makes it unreadable. `drawn`
// itself when nothing else is there.
inline QColor dominantColour(const QImage& image, const QRect& rect, const std::optional<QColor>& drawn) {
    const QRect area = rect.intersected(image.rect());
    const int step = std::max(1, int(std::sqrt(double(area.width()) * area.height() / 150000.0)));
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); y += step) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += step) {
            const QRgb pixel = line[x] | 0xFF000000u;
            if (drawn && distance(pixel, drawn->rgb()) < kSameColour)
                continue;
            ++counts[pixel];
        }
    }
    QRgb best = drawn ? drawn->rgb() : 0xFF000000u;
    int bestCount = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return QColor::fromRgb(best);
}

// The one colour an icon is drawn in; none for an image of several colours.
inline std::optional<QColor> iconColour(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    qint64 red = 0, green = 0, blue = 0, count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 250)
                continue;
            red += qRed(line[x]);
            green += qGreen(line[x]);
            blue += qBlue(line[x]);
            ++count;
        }
    }
    if (count < 4)
        return std::nullopt;
    const QColor mean(int(red / count), int(green / count), int(blue / count));
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) >= 250 && distance(line[x], mean.rgb()) > 40)
                return std::nullopt;
        }
    }
    return mean;
}

// The text a widget shows, as plain text; empty for none.
inline QString shownText(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget))
        return Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText
                   ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                   : label->text();
    // A button of the toolkit draws its text in its palette; one that paints
    // itself (a theme swatch) counts when it tells where ("textRect").
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->inherits("QPushButton") || button->inherits("QToolButton") ||
                       button->inherits("QCheckBox") || button->inherits("QRadioButton") ||
                       button->property("textRect").toRect().isValid()
                   ? button->text()
                   : QString();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return field->text();
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return box->currentText();
    return QString();
}

// The hint an empty field shows in its placeholder colour; empty when it
// shows its text or no hint.
inline QString shownPlaceholder(QWidget* widget) {
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return field->text().isEmpty() ? field->placeholderText() : QString();
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return box->currentIndex() < 0 && !box->isEditable() ? box->placeholderText() : QString();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        return edit->document()->isEmpty() ? edit->placeholderText() : QString();
    if (auto* edit = qobject_cast<QTextEdit*>(widget))
        return edit->document()->isEmpty() ? edit->placeholderText() : QString();
    return QString();
}

// The picture a widget shows as a symbol: a button's icon, a label's pixmap;
// greyed as the style draws it while the widget is disabled.
inline QImage shownSymbol(QWidget* widget) {
    const bool enabled = widget->isEnabled();
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->icon().isNull())
        return button->icon().pixmap(button->iconSize(), enabled ? QIcon::Normal : QIcon::Disabled).toImage();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QPixmap pixmap = label->pixmap();
        if (pixmap.isNull())
            return QImage();
        if (enabled)
            return pixmap.toImage();
        QStyleOption option;
        option.initFrom(label);
        return label->style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option).toImage();
    }
    return QImage();
}

// A field a player types in or picks from, framed by the style sheet's field
// rule (not a read-only text block, not the line edit inside a spin box or a
// drop-down).
inline bool isField(QWidget* widget) {
    if (qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget))
        return true;
    QWidget* parent = widget->parentWidget();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->hasFrame() && !line->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(parent) &&
               !qobject_cast<QComboBox*>(parent);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        return !edit->isReadOnly() && edit->frameShape() != QFrame::NoFrame;
    if (auto* edit = qobject_cast<QTextEdit*>(widget))
        return !edit->isReadOnly() && edit->frameShape() != QFrame::NoFrame;
    return false;
}

inline bool isLargeText(const QFont& font) {
    const QFontInfo info(font);
    const double points = info.pixelSize() * 0.75; // 1 px is 0.75 pt
    return points >= 18.0 || (points >= 14.0 && info.weight() >= QFont::Bold);
}

// Whether the point of `top` shows `widget` (or something inside it, or an
// ancestor it lets clicks through to) rather than a widget laid over it.
inline bool showsAt(QWidget* top, QWidget* widget, const QPoint& point) {
    QWidget* found = top->childAt(point);
    if (!found)
        return true;
    return found == widget || widget->isAncestorOf(found) || found->isAncestorOf(widget);
}

inline QString describe(QWidget* widget, const QString& what, const QColor& fore, const QColor& back,
                        double ratio, double needed) {
    QString text = what.simplified();
    if (text.size() > 40)
        text = text.left(39) + QChar(0x2026);
    return QStringLiteral("%1 (%2) \"%3\": %4 on %5 = %6:1, needs %7:1")
        .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), text, fore.name(),
             back.name(), QString::number(ratio, 'f', 2), QString::number(needed, 'f', 1));
}

// `area` of `top` as the window draws it now (scaled to the grab's pixels).
inline QImage grabArea(QWidget* top, const QRect& area) {
    return top->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor pixelAt(const QImage& image, const QPointF& point) {
    const double scale = double(image.width()) / std::max(1.0, image.deviceIndependentSize().width());
    const QPoint at(int(point.x() * scale), int(point.y() * scale));
    return image.rect().contains(at) ? image.pixelColor(at) : QColor(Qt::black);
}

// The colours of a grab with how often each shows, most common first.
inline QList<std::pair<QRgb, int>> colourCounts(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x] | 0xFF000000u];
    }
    QList<std::pair<QRgb, int>> sorted;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        sorted.append({it.key(), it.value()});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

inline QString describePart(QWidget* widget, const QString& what, const QColor& fore, const QColor& back,
                            double ratio, double needed) {
    return QStringLiteral("%1 (%2) %3: %4 on %5 = %6:1, needs %7:1")
        .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), what, fore.name(),
             back.name(), QString::number(ratio, 'f', 2), QString::number(needed, 'f', 1));
}

// A floating button's disc against the page around it: the better of its
// fill (the colour most of it shows, its text left out) and its edge.
inline QStringList floatingDiscFaults(QWidget* button) {
    const QImage image = grabArea(button->window(), QRect(button->mapTo(button->window(), QPoint(0, 0)), button->size()));
    const QSizeF size = image.deviceIndependentSize();
    const QColor page = pixelAt(image, QPointF(1, 1));
    const QColor text = button->palette().color(QPalette::Active, button->foregroundRole());
    const QColor fill = dominantColour(image, image.rect(), text);
    const QColor edge = pixelAt(image, QPointF(3, size.height() / 2));
    const double ratio = std::max(AppTheme::contrast(fill, page), AppTheme::contrast(edge, page));
    if (ratio + 1e-6 >= kLargeContrast)
        return {};
    return {describePart(button, QStringLiteral("disc"), fill, page, ratio, kLargeContrast)};
}

// A field's boundary against the surface around it: on its left, top and
// bottom side (the right one may hold a drop-down's arrow), the pixel just
// outside against the better of the field's edge and its fill just inside.
// A side outside the window is left out.
inline QStringList fieldEdgeFaults(QWidget* field) {
    QWidget* top = field->window();
    const QRect whole(field->mapTo(top, QPoint(0, 0)), field->size());
    const QRect around = whole.adjusted(-1, -1, 1, 1).intersected(top->rect());
    const QImage image = grabArea(top, around);
    // In the grab's coordinates.
    const QRect at = whole.translated(-around.topLeft());
    const QRect grabbed(QPoint(0, 0), around.size());
    const int midX = at.left() + at.width() / 2;
    const int midY = at.top() + at.height() / 2;
    struct Side {
        QPoint outside, edge, fill;
    };
    const QList<Side> sides{{{at.left() - 1, midY}, {at.left(), midY}, {at.left() + 3, midY}},
                            {{midX, at.top() - 1}, {midX, at.top()}, {midX, at.top() + 3}},
                            {{midX, at.bottom() + 1}, {midX, at.bottom()}, {midX, at.bottom() - 3}}};
    for (const Side& side : sides) {
        if (!grabbed.contains(side.outside))
            continue;
        const QColor surface = pixelAt(image, side.outside);
        const QColor edge = pixelAt(image, side.edge);
        const QColor fill = pixelAt(image, side.fill);
        const double ratio = std::max(AppTheme::contrast(edge, surface), AppTheme::contrast(fill, surface));
        if (ratio + 1e-6 < kLargeContrast)
            return {describePart(field, QStringLiteral("boundary (edge %1, fill %2)").arg(edge.name(), fill.name()),
                                 edge, surface, ratio, kLargeContrast)};
    }
    return {};
}

// The ring of a dialog button that has the keyboard: the pixel just inside
// its left edge against the dialog just outside and against the button's
// fill (the colour most of its inside shows, its text left out).
inline QStringList focusRingFaults(QPushButton* button) {
    QWidget* top = button->window();
    const QRect whole(button->mapTo(top, QPoint(0, 0)), button->size());
    const QRect around = whole.adjusted(-1, -1, 1, 1).intersected(top->rect());
    const QImage image = grabArea(top, around);
    const QRect at = whole.translated(-around.topLeft());
    const QColor ring = pixelAt(image, QPointF(at.left() + 1, at.center().y()));
    const QColor outside = pixelAt(image, QPointF(at.left() - 1, at.center().y()));
    const QColor text = button->palette().color(QPalette::Active, button->foregroundRole());
    const double scale = double(image.width()) / std::max(1, around.width());
    const QRect inner = at.adjusted(4, 4, -4, -4);
    const QColor fill = dominantColour(
        image, QRect(QPoint(int(inner.left() * scale), int(inner.top() * scale)), inner.size() * scale), text);
    QStringList faults;
    for (const auto& [what, ground] : {std::pair{QStringLiteral("focus ring on the dialog"), outside},
                                       std::pair{QStringLiteral("focus ring on its fill"), fill}}) {
        const double ratio = AppTheme::contrast(ring, ground);
        if (ratio + 1e-6 < kLargeContrast)
            faults << describePart(button, what, ring, ground, ratio, kLargeContrast);
    }
    return faults;
}

// The marks a widget paints (chart columns) against their ground: the two
// colours most of it shows.
inline QStringList markFaults(QWidget* widget) {
    const QImage image = grabArea(widget->window(), QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()));
    const QList<std::pair<QRgb, int>> counts = colourCounts(image);
    if (counts.isEmpty())
        return {};
    const QColor ground = QColor::fromRgb(counts.first().first);
    for (qsizetype i = 1; i < counts.size(); ++i) {
        if (distance(counts[i].first, ground.rgb()) < kSameColour)
            continue;
        const QColor marks = QColor::fromRgb(counts[i].first);
        const double ratio = AppTheme::contrast(marks, ground);
        if (ratio + 1e-6 >= kLargeContrast)
            return {};
        return {describePart(widget, QStringLiteral("marks"), marks, ground, ratio, kLargeContrast)};
    }
    return {describePart(widget, QStringLiteral("marks (none seen)"), ground, ground, 1.0, kLargeContrast)};
}

} // namespace contrast_check_detail

// An on/off switch as the window draws it in either state (the switch is
// flipped quietly and put back): its knob against its track, its track
// against the ground it stands on (the window beside the track's ends), and
// the rim between the knob and the track's end (the track's colour when the
// knob sits inside the track).
struct SwitchLook {
    QColor knob;
    QColor track;
    QColor ground;
    QColor rim;
};
inline SwitchLook switchLook(ToggleSwitch* toggle, bool on) {
    using namespace contrast_check_detail;
    const bool was = toggle->isChecked();
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(on);
    QWidget* top = toggle->window();
    const QImage image = grabArea(top, QRect(toggle->mapTo(top, QPoint(0, 0)), toggle->size()));
    const QRectF track = toggle->trackRect();
    const QRectF knob = toggle->knobRect();
    // The end of the track away from the knob.
    const qreal radius = track.height() / 2;
    const QPointF bare(on ? track.left() + radius : track.right() - radius, track.center().y());
    const QPointF rim(on ? (knob.right() + track.right()) / 2 : (knob.left() + track.left()) / 2, track.center().y());
    SwitchLook look{pixelAt(image, knob.center()), pixelAt(image, bare), pixelAt(image, QPointF(0, 0)),
                    pixelAt(image, rim)};
    toggle->setChecked(was);
    return look;
}

// How much a switch in one state stands out from its ground: its track or
// its knob, whichever stands out more.
inline double switchSalience(const SwitchLook& look) {
    return std::max(AppTheme::contrast(look.track, look.ground), AppTheme::contrast(look.knob, look.ground));
}

// What a player misreads on an on/off switch: a knob that melts into its
// track (either state), a knob in the ground's own colour or one that does
// not sit inside its track (a hole, not a knob), or an off state whose
// track stands out as much as the on track or that stands out as much as on
// (the brighter of track and knob against the ground).
inline QStringList switchFaults(ToggleSwitch* toggle) {
    using namespace contrast_check_detail;
    QStringList faults;
    const SwitchLook on = switchLook(toggle, true);
    const SwitchLook off = switchLook(toggle, false);
    for (const auto& [state, look] : {std::pair{QStringLiteral("on"), on}, std::pair{QStringLiteral("off"), off}}) {
        const double ratio = AppTheme::contrast(look.knob, look.track);
        if (ratio + 1e-6 < kLargeContrast)
            faults << describePart(toggle, state + QStringLiteral(" knob"), look.knob, look.track, ratio,
                                   kLargeContrast);
        const double fromGround = AppTheme::contrast(look.knob, look.ground);
        if (fromGround + 1e-6 < kKnobFromGround)
            faults << describePart(toggle, state + QStringLiteral(" knob (a hole)"), look.knob, look.ground,
                                   fromGround, kKnobFromGround);
        if (AppTheme::contrast(look.rim, look.track) > AppTheme::contrast(look.rim, look.knob))
            faults << describePart(toggle, state + QStringLiteral(" knob (no track round it: rim)"), look.rim,
                                   look.track, AppTheme::contrast(look.rim, look.track), 1.0);
    }
    const double onStands = switchSalience(on);
    const double offStands = switchSalience(off);
    if (AppTheme::contrast(off.track, off.ground) + 1e-6 >= AppTheme::contrast(on.track, on.ground) ||
        offStands + 1e-6 >= onStands)
        faults << QStringLiteral("%1 (ToggleSwitch): off (track %2, knob %3) stands out %4:1 from %5, on (track %6, knob %7) only %8:1")
                      .arg(toggle->objectName(), off.track.name(), off.knob.name(), QString::number(offStands, 'f', 2),
                           off.ground.name(), on.track.name(), on.knob.name(), QString::number(onStands, 'f', 2));
    return faults;
}

// Every shown text and one-colour symbol under `root` (itself included) that
// does not read on its background, as "name (Class) "text": #fore on #back =
// r:1, needs n:1".
inline QStringList contrastFaults(QWidget* root) {
    using namespace contrast_check_detail;
    QStringList faults;
    if (!root || !root->isVisible())
        return faults;
    QHash<QWidget*, QImage> grabs;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
            continue;
        const bool enabled = widget->isEnabled();
        if (!widget->visibleRegion().isEmpty() &&
            showsAt(widget->window(), widget,
                    widget->visibleRegion().boundingRect().center() + widget->mapTo(widget->window(), QPoint(0, 0)))) {
            if (isField(widget) && widget->visibleRegion().boundingRect() == widget->rect())
                faults << fieldEdgeFaults(widget);
            if (auto* button = qobject_cast<QPushButton*>(widget);
                button && button->hasFocus() && qobject_cast<QDialogButtonBox*>(button->parentWidget()))
                faults << focusRingFaults(button);
        }
        if (enabled && !widget->visibleRegion().isEmpty() &&
            showsAt(widget->window(), widget,
                    widget->visibleRegion().boundingRect().center() + widget->mapTo(widget->window(), QPoint(0, 0)))) {
            if (auto* toggle = qobject_cast<ToggleSwitch*>(widget))
                faults << switchFaults(toggle);
            if (widget->property("paintsMarks").toBool())
                faults << markFaults(widget);
            if (widget->property("floating").toBool())
                faults << floatingDiscFaults(widget);
        }
        const QString text = shownText(widget);
        const bool hasText = !text.trimmed().isEmpty();
        const QString hint = hasText || !enabled ? QString() : shownPlaceholder(widget);
        const bool hasHint = !hint.trimmed().isEmpty();
        const QImage symbol = hasText || hasHint ? QImage() : shownSymbol(widget);
        if (!hasText && !hasHint && symbol.isNull())
            continue;
        // A widget that paints its own text in its palette's colour tells
        // where it draws it (a "textRect" property); the rest is its own.
        QRect visible = widget->visibleRegion().boundingRect();
        if (const QRect painted = widget->property("textRect").toRect(); painted.isValid())
            visible = visible.intersected(painted);
        if (visible.isEmpty())
            continue;
        QWidget* top = widget->window();
        const QPoint offset = widget->mapTo(top, QPoint(0, 0));
        if (!showsAt(top, widget, visible.center() + offset))
            continue;
        auto grabbed = grabs.find(top);
        if (grabbed == grabs.end())
            grabbed = grabs.insert(top, top->grab().toImage().convertToFormat(QImage::Format_RGB32));
        const QImage& image = *grabbed;
        const double scale = double(image.width()) / std::max(1, top->width());
        const QRect area(QPoint(int((visible.left() + offset.x()) * scale), int((visible.top() + offset.y()) * scale)),
                         QSize(int(visible.width() * scale), int(visible.height() * scale)));
        if (hasText) {
            const QColor fore =
                widget->palette().color(enabled ? QPalette::Active : QPalette::Disabled, widget->foregroundRole());
            const QColor back = dominantColour(image, area, fore);
            const double needed =
                !enabled ? kDisabledContrast : isLargeText(widget->font()) ? kLargeContrast : kTextContrast;
            const double ratio = AppTheme::contrast(fore, back);
            if (ratio + 1e-6 < needed)
                faults << describe(widget, text, fore, back, ratio, needed);
        } else if (hasHint) {
            // Drawn in the placeholder colour, see-through parts over the field.
            const QColor hintColour = widget->palette().color(QPalette::Active, QPalette::PlaceholderText);
            const QColor back = dominantColour(image, area, hintColour);
            const QColor fore = AppTheme::mixed(back, hintColour, hintColour.alphaF());
            const double ratio = AppTheme::contrast(fore, back);
            if (ratio + 1e-6 < kTextContrast)
                faults << describe(widget, QStringLiteral("(hint) ") + hint, fore, back, ratio, kTextContrast);
        } else if (const std::optional<QColor> fore = iconColour(symbol)) {
            const QColor back = dominantColour(image, area, *fore);
            const double ratio = AppTheme::contrast(*fore, back);
            const double needed = enabled ? kLargeContrast : kDisabledContrast;
            if (ratio + 1e-6 < needed)
                faults << describe(widget, QStringLiteral("(icon)"), *fore, back, ratio, needed);
        }
    }
    return faults;
}

// The dialog when its edge (the outermost ring of pixels it draws, the better
// of its border and its surface) does not stand out 3:1 from the page of the
// window it stands over: "name: #edge on #page = r:1, needs 3:1".
inline QStringList dialogEdgeFaults(QDialog* dialog) {
    using namespace contrast_check_detail;
    QStringList faults;
    QWidget* beneath = dialog && dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!beneath || !dialog->isVisible())
        return faults;
    const QImage page = beneath->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor pageColour = dominantColour(page, page.rect(), std::nullopt);
    const QImage drawn = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (drawn.isNull())
        return faults;
    const QList<QPoint> edge{{0, drawn.height() / 2}, {drawn.width() - 1, drawn.height() / 2},
                             {drawn.width() / 2, 0}, {drawn.width() / 2, drawn.height() - 1}};
    for (const QPoint& point : edge) {
        const QColor border = drawn.pixelColor(point);
        const QColor surface = drawn.pixelColor(point + QPoint(point.x() == 0 ? 4 : point.x() == drawn.width() - 1 ? -4 : 0,
                                                               point.y() == 0 ? 4 : point.y() == drawn.height() - 1 ? -4 : 0));
        const double ratio = std::max(AppTheme::contrast(border, pageColour), AppTheme::contrast(surface, pageColour));
        if (ratio + 1e-6 < kLargeContrast) {
            faults << QStringLiteral("%1 (%2): edge %3 on page %4 = %5:1, needs 3:1")
                          .arg(dialog->objectName(), QString::fromLatin1(dialog->metaObject()->className()),
                               border.name(), pageColour.name(), QString::number(ratio, 'f', 2));
            break;
        }
    }
    return faults;
}

// Fails the running test with every unreadable text under `root`, naming
// `where` (a screen and its theme).
#define VERIFY_READABLE(root, where)                                                                              \
    do {                                                                                                          \
        const QStringList unreadable_ = contrastFaults(root);                                                     \
        QVERIFY2(unreadable_.isEmpty(), qPrintable(QString(where) + QStringLiteral(":\n  ") +                     \
                                                   unreadable_.join(QStringLiteral("\n  "))));                    \
    } while (false)

// The themes screens are built in: the standard dark one and the light cream
// one. Each check then switches the built screen through the themes of
// themesToReadIn(), so between the two rows it is read in all eight.
inline void addReadableThemeRows() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("dark") << QStringLiteral("standard_dark");
    QTest::newRow("cream") << QStringLiteral("cream");
}

// Makes `theme` (one of AppColors::themeIds()) current without storing the
// choice, and applies it to the open widgets: through the shell, as a
// player's choice does, where a shell is open; else here.
inline void useTheme(const QString& theme) {
    const std::array<void (*)(), 8> setters{&AppColors::setDarkTheme,      &AppColors::setCreamTheme,
                                            &AppColors::setOceanTheme,     &AppColors::setBerryTheme,
                                            &AppColors::setBrickTheme,     &AppColors::setForestTheme,
                                            &AppColors::setCyberpunkTheme, &AppColors::setMatrixTheme};
    const qsizetype index = AppColors::themeIds().indexOf(theme);
    QVERIFY2(index >= 0 && index < qsizetype(setters.size()), qPrintable(theme));
    setters[size_t(index)]();
    // The shell's theme-change callback restyled already when the style sheet is the new one.
    if (qApp->styleSheet() != AppTheme::styleSheet())
        AppTheme::apply();
}

// The themes a screen is read in, the theme it was built in (the current
// one) last: after one built in the standard dark theme, the seven others and
// then that one; after one built in another theme, the standard dark one and
// then its own. A colour kept from the theme a screen was built in shows in
// the others, so a screen checked in both rows of addReadableThemeRows is read
// in all eight themes and switched both ways, without paying for eight twice.
inline QStringList themesToReadIn() {
    const QString current = AppColors::currentThemeName();
    const QString dark = QStringLiteral("standard_dark");
    if (current != dark)
        return {dark, current};
    QStringList themes = AppColors::themeIds();
    themes.removeAll(current);
    themes << current;
    return themes;
}

// What `check` finds in each of `themes`, switched in place in that order as
// a player switches them: the open widgets, dialogs included, restyle without
// being built again. Each fault is prefixed with its theme ("matrix: ...").
// Ends in the theme that was current before.
inline QStringList faultsInThemes(const QStringList& themes,
                                  const std::function<QStringList(const QString& theme)>& check) {
    const QString before = AppColors::currentThemeName();
    QStringList faults;
    // Widgets already let go of are gone before the restyles, as they are
    // on the event loop's next turn (each restyle touches every widget).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString& theme : themes) {
        useTheme(theme);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (const QString& fault : check(theme))
            faults << theme + QStringLiteral(": ") + fault;
    }
    if (AppColors::currentThemeName() != before) {
        useTheme(before);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    return faults;
}

// The same in all eight themes, the current one last.
inline QStringList faultsInEveryTheme(const std::function<QStringList(const QString& theme)>& check) {
    QStringList themes = AppColors::themeIds();
    themes.removeAll(AppColors::currentThemeName());
    themes << AppColors::currentThemeName();
    return faultsInThemes(themes, check);
}

// Every unreadable text under `root`, the open dialogs standing on it
// included, and every such dialog (`root` too, when it is one) whose edge
// melts into the page beneath: "theme: fault" in each of themesToReadIn().
inline QStringList contrastFaultsInThemes(QWidget* root) {
    return faultsInThemes(themesToReadIn(), [root](const QString&) {
        QStringList faults = contrastFaults(root);
        if (!root)
            return faults;
        QList<QDialog*> dialogs = root->findChildren<QDialog*>();
        if (auto* self = qobject_cast<QDialog*>(root))
            dialogs.prepend(self);
        for (QDialog* dialog : dialogs) {
            if (dialog->isVisible())
                faults << dialogEdgeFaults(dialog);
        }
        return faults;
    });
}

// Fails the running test with every text under `root` (and its open dialogs)
// unreadable in one of themesToReadIn(), naming `where`.
#define VERIFY_READABLE_IN_THEMES(root, where)                                                               \
    do {                                                                                                     \
        const QStringList unreadable_ = contrastFaultsInThemes(root);                                        \
        QVERIFY2(unreadable_.isEmpty(), qPrintable(QString(where) + QStringLiteral(":\n  ") +                \
                                                   unreadable_.join(QStringLiteral("\n  "))));               \
    } while (false)
