#pragma once

#include <QAbstractButton>

// An on/off switch drawn in the palette's colours: a rounded track with a
// round knob, checkable; a click flips it and emits toggled/clicked.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(46, 26); }
    // Shows a value without emitting clicked (toggled still fires).
    void setCheckedQuietly(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
};
