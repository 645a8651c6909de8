#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Runs a screen's refresh at most once per event-loop turn, and not at all
// while the screen is parked (hidden under another page, or inside a
// collapsed tile): a parked screen refreshes once when it shows again.
//
// - request(): asks for a refresh. Every request made in one turn gives one
//   refresh, run from the event loop (a queued call).
// - "Parked" means the watched widget or one of its ancestors was hidden on
//   purpose (QWidget::hide, QStackedWidget's pages below the top,
//   ExpansionTile's collapsed body). A widget that was never shown is not
//   parked: a screen built but not yet shown refreshes as usual.
// - refreshNow(): runs the refresh at once, parked or not (tests, benches).
// An exception thrown by the refresh is caught and logged.
class RefreshScheduler : public QObject {
    Q_OBJECT
public:
    // Lives as a child of `watched`; `refresh` is never run after `watched` is gone.
    RefreshScheduler(QWidget* watched, std::function<void()> refresh);

    void request();
    void refreshNow();
    // True while a requested refresh has not run yet.
    bool isPending() const { return m_dirty; }
    // Refreshes run so far (requested ones and refreshNow).
    int refreshCount() const { return m_count; }

    // True when `widget` or an ancestor is hidden on purpose.
    static bool isParked(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runIfDue();

    QPointer<QWidget> m_watched;
    std::function<void()> m_refresh;
    bool m_dirty = false;
    bool m_queued = false;
    int m_count = 0;
};

// Calls `update` now, then (through a RefreshScheduler on `context`) once per
// event-loop turn after one or more emissions of `signal`, deferred while
// `context` is parked. Gives the scheduler, so more signals can be connected
// to its request().
template <typename Sender, typename Signal>
RefreshScheduler* bindRefresh(Sender* source, Signal signal, QWidget* context, std::function<void()> update) {
    auto* scheduler = new RefreshScheduler(context, std::move(update));
    scheduler->refreshNow();
    QObject::connect(source, signal, scheduler, &RefreshScheduler::request);
    return scheduler;
}
