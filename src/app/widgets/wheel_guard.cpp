#include "widgets/wheel_guard.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace WheelGuard {

namespace {

class Filter final : public QObject {
public:
    explicit Filter(QWidget* control) : QObject(control), m_control(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_control && event->type() == QEvent::Wheel && !m_control->hasFocus()) {
            // Not for this control: the event goes on to the page around it.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_control;
};

} // namespace

void install(QWidget* control) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new Filter(control));
}

} // namespace WheelGuard
