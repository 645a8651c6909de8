#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs a function on a left click of the watched widget (the release of the
// left button over it) and swallows that release. It belongs to the widget:
// `new ClickFilter(widget, onClick)`.
class ClickFilter : public QObject {
public:
    ClickFilter(QWidget* watched, std::function<void()> onClick);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onClick;
};
