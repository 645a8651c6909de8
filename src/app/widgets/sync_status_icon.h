#pragma once

#include <QPointer>
#include <QWidget>

class AppController;
class ListSyncService;
class ObservableFlag;

// The synchronisation status icon of a title bar: a synchronisation symbol
// of the given size with `margin` pixels around it, both at the base text
// size and grown and shrunk with the text. While the controller has
// a synchronisation service it is green while `flag` is true, else orange
// while the service runs a pass, else transparent (it keeps its place).
// Without a service (or without a controller) it is an invisible
// placeholder of the same size. It follows the controller's service, the
// service's pass and the flag.
class SyncStatusIcon : public QWidget {
    Q_OBJECT
public:
    enum class State { Hidden, Transparent, Syncing, Completed };
    Q_ENUM(State)

    SyncStatusIcon(int size, int margin, ObservableFlag* flag, AppController* controller,
                   QWidget* parent = nullptr);

    State state() const { return m_state; }
    // The colour the symbol is drawn in (transparent when not drawn).
    QColor symbolColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followService();
    void refresh();

    int m_size;
    int m_margin;
    QPointer<ObservableFlag> m_flag;
    QPointer<AppController> m_controller;
    QPointer<ListSyncService> m_service;
    QMetaObject::Connection m_serviceConnection;
    State m_state = State::Hidden;
};
