#include "widgets/toggle_switch.h"

#include "theme/app_colors.h"
#include "theme/text_style_helpers.h"

#include <QPainter>
#include <QSignalBlocker>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(&TextStyleHelpers::notifier(), &TextScaleNotifier::fontSizeMultiplierChanged, this,
            [this] { setFixedSize(sizeHint()); });
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const {
    return QSize(TextStyleHelpers::scaledSize(46), TextStyleHelpers::scaledSize(26));
}

void ToggleSwitch::setCheckedQuietly(bool checked) {
    if (isChecked() != checked)
        setChecked(checked);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    QColor trackColor = isChecked() ? AppColors::accentColor() : AppColors::gray();
    if (!isEnabled())
        trackColor.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = height() - 4;
    const qreal x = isChecked() ? width() - knob - 2 : 2;
    painter.setBrush(isChecked() ? AppColors::primaryText() : AppColors::secondaryText());
    painter.drawEllipse(QRectF(x, 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppColors::primaryTextWithOpacity30(), 1));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2, track.height() / 2);
    }
}
