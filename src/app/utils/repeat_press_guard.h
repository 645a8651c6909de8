#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QMouseEvent;
class QWidget;

// Keeps both presses of a double click on one target. The second press of a
// double click (the double-click event that stands for it, or a plain press
// at the same point of the same window within the system's double-click time
// and distance) goes to whatever lies under that point by then: when the
// first press moved its own control away and the page moved with it, that is
// a neighbour's control. Every press is asked its target (`targetOf` the
// widget it reaches first: a unit's id, say; empty for none); a press that
// repeats one made on a target and reaches another target is dropped, and its
// release with it. A press on no target, or on the same target, goes on.
//
// It watches the presses of the whole application while it lives (a control
// of any kind may come to lie under the point).
class RepeatPressGuard : public QObject {
    Q_OBJECT
public:
    using TargetOf = std::function<QString(QWidget* pressed)>;

    explicit RepeatPressGuard(TargetOf targetOf, QObject* parent = nullptr);
    ~RepeatPressGuard() override;

    // Presses dropped so far.
    int droppedCount() const { return m_dropped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Press {
        QEvent::Type type = QEvent::None;
        Qt::MouseButton button = Qt::NoButton;
        quint64 timestamp = 0;
        QPoint global;
        QPointer<QWidget> window;
        QPointF at; // in the window
        QString target;
    };
    // False when the press is to be dropped.
    bool admit(QWidget* receiver, const QMouseEvent& press);
    bool repeats(const Press& press) const;

    TargetOf m_targetOf;
    std::optional<Press> m_last;
    // The button whose release goes with a dropped press.
    Qt::MouseButton m_dropRelease = Qt::NoButton;
    int m_dropped = 0;
};
