#pragma once

#include <QAbstractButton>

// An on/off switch drawn in the theme's switch colours
// (AppTheme::switchColours): a rounded track with a round knob inside it, a
// rim of track all round; the knob is on the right and larger when on;
// checkable; a click flips it and emits toggled/clicked.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    // 46 by 26 pixels at the base text size, grown and shrunk with the text
    // (the switch keeps that size after every change of the text size).
    QSize sizeHint() const override;
    // Shows a value without emitting clicked (toggled still fires).
    void setCheckedQuietly(bool checked);
    // Where the track and the knob are drawn, in the switch's coordinates.
    QRectF trackRect() const;
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
