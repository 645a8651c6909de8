/*
 * Paints an on/off switch as a rounded track with a round knob, using AppTheme's switch colours
 * for the current checked state. trackRect and knobRect hold the geometry and paintEvent fills
 * them, fading the track when disabled and outlining it when focused. The size is fixed again
 * through the theme follower so it scales with the text.
 */
#include "widgets/toggle_switch.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"

#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    ThemeFollower::follow(this, [this] { setFixedSize(sizeHint()); });
    // A strong focus policy lets the switch take focus by tab as well as by click, and the focus
    // outline in paintEvent shows this.
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const {
    return QSize(TextStyleHelpers::scaledSize(46), TextStyleHelpers::scaledSize(26));
}

// Calls setChecked only when the value really differs, so a repeat value emits nothing at all.
// Qt's setChecked never emits clicked.
void ToggleSwitch::setCheckedQuietly(bool checked) {
    if (isChecked() != checked)
        setChecked(checked);
}

QRectF ToggleSwitch::trackRect() const {
    // The track is inset 1 pixel on each side and 2 at the top and bottom, which leaves room for
    // the focus outline drawn 1 pixel outside it.
    return QRectF(rect()).adjusted(1, 2, -1, -2);
}

QRectF ToggleSwitch::knobRect() const {
    // Inside the track with a rim of track all round; smaller when off.
    const QRectF track = trackRect();
    // At the default 46 by 26 size the track is 22 high. When on, the inset is max(2, 3.08) =
    // 3.08, giving a knob of about 15.8 pixels. When off, the inset is max(3, 5.5) = 5.5, giving a
    // knob of 11 pixels.
    const qreal inset = isChecked() ? std::max<qreal>(2, track.height() * 0.14)
                                    : std::max<qreal>(3, track.height() * 0.25);
    const qreal knob = track.height() - 2 * inset;
    const qreal left = isChecked() ? track.right() - inset - knob : track.left() + inset;
    return QRectF(left, track.top() + inset, knob, knob);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const AppTheme::SwitchColours colours = AppTheme::switchColours(isChecked());
    QColor trackColor = colours.track;
    // A disabled switch keeps its colour but is set to 40% opacity, whatever alpha the theme gave.
    if (!isEnabled())
        trackColor.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.setBrush(colours.knob);
    painter.drawEllipse(knobRect());
    // The focus outline follows the track's pill shape, 1 pixel outside it.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppColors::primaryTextWithOpacity30(), 1));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2, track.height() / 2);
    }
}
