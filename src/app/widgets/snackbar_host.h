#pragma once

#include "platform/clock.h"
#include "platform/notifier.h"

#include <QColor>
#include <QFrame>

#include <deque>
#include <memory>
#include <optional>

class QLabel;

// Shows the snackbars of Notifier over the window's content: one at a time,
// the others waiting their turn, each for its duration, at the top or the
// bottom, in the card colours, the error colours, or the colours it names.
class SnackbarHost : public QFrame, public Notifier {
    Q_OBJECT
public:
    // `overlayParent` is the widget the snackbar floats over.
    explicit SnackbarHost(QWidget* overlayParent);
    ~SnackbarHost() override;

    void showSnackbar(const Snackbar& snackbar) override;
    bool closeCurrentSnackbar() override;
    // True while one shows or waits.
    bool isSnackbarOpen() const override;

    const std::optional<Snackbar>& current() const { return m_current; }
    int waitingCount() const { return int(m_waiting.size()); }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    // The colours the current snackbar shows in.
    QColor backgroundShown() const { return m_background; }
    QColor textShown() const { return m_textColour; }

    static constexpr int kMargin = 8;
    static constexpr int kMaxWidth = 720;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNext();
    void applyColours(const Snackbar& snackbar);
    void reposition();

    std::deque<Snackbar> m_waiting;
    std::optional<Snackbar> m_current;
    std::unique_ptr<Timer> m_timer;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QColor m_background;
    QColor m_textColour;
};
