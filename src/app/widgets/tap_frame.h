#pragma once

#include <QFrame>

// A frame that reports a tap (a left press released inside it). Labels in
// it that do not take text interaction pass their clicks on to it.
class TapFrame : public QFrame {
    Q_OBJECT
public:
    explicit TapFrame(QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};
