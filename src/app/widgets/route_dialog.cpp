#include "widgets/route_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {

// The dialogs open now, oldest first.
QList<QPointer<RouteDialog>>& openDialogList() {
    static QList<QPointer<RouteDialog>> open;
    return open;
}

// The first window at or beneath `window` that is not a dialog.
QWidget* outermostWindow(QWidget* window) {
    QWidget* w = window ? window->window() : nullptr;
    while (w && qobject_cast<QDialog*>(w) && w->parentWidget())
        w = w->parentWidget()->window();
    return w;
}

// The window frame (title bar and borders) around a window, once the window
// system has told it.
QMargins frameOf(const QWidget* window) {
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle ? handle->frameMargins() : QMargins();
}

// Lies over the window beneath a dialog that closes with a click outside it:
// takes every press there (nothing beneath reacts) and asks the dialog to
// close as Escape would. Follows the window's size.
class TapOutsideBarrier final : public QWidget {
public:
    TapOutsideBarrier(QWidget* window, RouteDialog* dialog) : QWidget(window), m_dialog(dialog) {
        setObjectName(QStringLiteral("tapOutsideBarrier"));
        setAttribute(Qt::WA_NoSystemBackground, true);
        setGeometry(window->rect());
        window->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (m_dialog)
            m_dialog->reject();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    QPointer<RouteDialog> m_dialog;
};

} // namespace

RouteDialog::RouteDialog(QWidget* parent, RouteStack& stack) : QDialog(parent), m_stack(stack) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowModality(Qt::WindowModal);
    connect(&m_stack, &RouteStack::closed, this, &RouteDialog::onRouteClosed);
}

RouteDialog::~RouteDialog() {
    m_closed = true;
    openDialogList().removeIf([this](const QPointer<RouteDialog>& d) { return d.isNull() || d == this; });
    removeBarrier();
    // The dialogs standing on it go first, at once: whatever its closing
    // opens next stands on what is really open.
    closeWindowsStandingOnIt();
    // Destroyed with its parent while still open: take the route away too.
    disconnect(&m_stack, nullptr, this, nullptr);
    if (m_routeId && m_stack.contains(m_routeId))
        m_stack.close(m_routeId);
}

RouteDialog* RouteDialog::topDialogOver(QWidget* window) {
    QWidget* host = outermostWindow(window);
    if (!host)
        return nullptr;
    const QList<QPointer<RouteDialog>>& open = openDialogList();
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        RouteDialog* dialog = *it;
        if (dialog && !dialog->m_closed && dialog->isVisible() && dialog->hostWindow() == host)
            return dialog;
    }
    return nullptr;
}

QWidget* RouteDialog::hostWindow() const {
    return outermostWindow(parentWidget());
}

void RouteDialog::standOnTopDialog() {
    QWidget* beneath = parentWidget() ? parentWidget()->window() : nullptr;
    RouteDialog* top = topDialogOver(beneath);
    if (!top || top == this || top == beneath)
        return;
    // A child window of the dialog on top: the window system counts it above
    // that dialog, and that dialog's modality (and every one beneath it) does
    // not block it.
    QWidget* owner = parentWidget();
    setParent(top, windowFlags());
    // Built for a page (or a dialog) that is no longer its parent: it closes
    // when that goes, as it would have gone with it.
    if (owner && owner->window() != top)
        connect(owner, &QObject::destroyed, this, [this] { finish(); });
}

QString RouteDialog::shownTitle() const {
    for (const QLabel* label : findChildren<QLabel*>(QStringLiteral("dialogTitle"))) {
        if (label->window() == this && !label->text().isEmpty())
            return label->text();
    }
    return QString(kProgramName);
}

RouteHandle RouteDialog::openAsRoute(const QString& routeName) {
    standOnTopDialog();
    openDialogList().removeIf([](const QPointer<RouteDialog>& d) { return d.isNull(); });
    openDialogList().append(this);
    RouteHandle handle = m_stack.push(routeName, {}, RouteKind::Dialog);
    m_routeId = handle.id;
    m_stack.setMayLeave(m_routeId, [this] { return m_dismissible; });
    // The route name is the code's; the title bar shows what a player reads.
    setWindowTitle(shownTitle());
    QWidget* beneath = parentWidget() ? parentWidget()->window() : nullptr;
    if (m_closesOnTapOutside && m_dismissible && beneath) {
        setWindowModality(Qt::NonModal);
        m_barrier = new TapOutsideBarrier(beneath, this);
        setResult(0);
        show();
    } else {
        open();
    }
    // The newest dialog has the keyboard, whether the window system hands it
    // a new window or not (without a window manager only modal windows get it).
    focusFirstField();
    activateWindow();
    return handle;
}

void RouteDialog::focusFirstField() {
    // A control the dialog focused itself keeps the keyboard; a scroll area
    // (the first stop of a dialog whose fields scroll) does not hold it.
    QWidget* focused = focusWidget();
    if (focused && !qobject_cast<QScrollArea*>(focused))
        return;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w->window() != this || !w->isVisibleTo(this) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        auto* line = qobject_cast<QLineEdit*>(w);
        auto* block = qobject_cast<QPlainTextEdit*>(w);
        if ((line && !line->isReadOnly()) || (block && !block->isReadOnly())) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void RouteDialog::finish(QVariant result) {
    if (m_routeId && m_stack.contains(m_routeId))
        m_stack.close(m_routeId, std::move(result));
    else
        onRouteClosed(m_routeId);
}

void RouteDialog::reject() {
    if (m_dismissible)
        finish();
}

void RouteDialog::closeEvent(QCloseEvent* event) {
    if (!m_dismissible && m_routeId && m_stack.contains(m_routeId)) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_routeId && m_stack.contains(m_routeId))
        m_stack.close(m_routeId);
}

void RouteDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The size it opens with: what its content asked then.
    if (m_openedHeight == 0)
        m_openedHeight = height();
    // Stays inside the window it stands over when that window is resized.
    QWidget* host = hostWindow();
    if (host != m_watchedHost) {
        if (m_watchedHost)
            m_watchedHost->removeEventFilter(this);
        m_watchedHost = host;
        if (host && host != this)
            host->installEventFilter(this);
    }
    fitInsideHostWindow();
}

bool RouteDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedHost && event->type() == QEvent::Resize && isVisible() && !m_closed)
        fitInsideHostWindow();
    return QDialog::eventFilter(watched, event);
}

void RouteDialog::fitToContent() {
    // Before it shows, the dialog takes its size from its content anyway.
    if (!isVisible())
        return;
    if (QLayout* own = layout())
        own->activate();
    // A scroll area keeps the height it had and squeezes or scrolls what it
    // holds: the dialog grows by what its content now asks beyond that, up
    // to the area's own limit, and gives back what it asks less (a part
    // hidden again).
    bool scrolls = false;
    int change = std::numeric_limits<int>::min();
    for (QScrollArea* area : findChildren<QScrollArea*>()) {
        QWidget* content = area->widget();
        if (!content || !area->widgetResizable() || !area->isVisibleTo(this))
            continue;
        scrolls = true;
        if (QLayout* inner = content->layout())
            inner->activate();
        const int wanted = content->sizeHint().height() - area->viewport()->height();
        const int allowed = area->maximumHeight() - area->height();
        change = std::max(change, std::min(wanted, allowed));
    }
    // Without a scroll area the dialog's own layout tells what it asks.
    const int asked = scrolls             ? height() + change
                      : hasHeightForWidth() ? heightForWidth(width())
                                            : sizeHint().height();
    // Never smaller than it opened (or than its layout allows).
    const int floor = std::max(m_openedHeight, minimumSizeHint().height());
    QSize wanted(std::max(width(), sizeHint().width()), std::max(asked, floor));
    if (wanted != size())
        resize(wanted);
    fitInsideHostWindow();
}

void RouteDialog::fitInsideHostWindow() {
    QWidget* host = hostWindow();
    if (!host || host == this || !host->isVisible())
        return;
    // The dialog's own frame once the window system has told it; before
    // that, the frame of the window it stands over, as dialogs get the same.
    QMargins frame = frameOf(this);
    if (frame.isNull())
        frame = frameOf(host);
    const QRect area(host->mapToGlobal(QPoint(0, 0)), host->size());
    const QRect room = area.marginsRemoved(QMargins(kWindowMargin, kWindowMargin, kWindowMargin, kWindowMargin))
                           .marginsRemoved(frame);
    if (room.width() <= 0 || room.height() <= 0)
        return;
    const QRect now = geometry();
    const QSize size = now.size().boundedTo(room.size()).expandedTo(minimumSize());
    const int x = std::clamp(now.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width()));
    const int y = std::clamp(now.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height()));
    const QRect fitted(QPoint(x, y), size);
    if (fitted != now)
        setGeometry(fitted);
}

void RouteDialog::onRouteClosed(quint64 id) {
    if (id != m_routeId || m_closed)
        return;
    m_closed = true;
    openDialogList().removeIf([this](const QPointer<RouteDialog>& d) { return d.isNull() || d == this; });
    removeBarrier();
    closeWindowsStandingOnIt();
    // The route is gone: close the window without going round again.
    QDialog::done(QDialog::Rejected);
    returnKeyboard(hostWindow());
    deleteLater();
}

void RouteDialog::closeWindowsStandingOnIt() {
    // The windows whose parent window is this dialog, newest last.
    QList<QPointer<QWidget>> standing;
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->isWindow() && child->parentWidget() && child->parentWidget()->window() == this)
            standing.append(child);
    }
    for (auto it = standing.crbegin(); it != standing.crend(); ++it) {
        QWidget* window = *it;
        if (!window || !window->isVisible())
            continue;
        if (auto* dialog = qobject_cast<RouteDialog*>(window))
            dialog->finish(); // its waiting code resumes with no answer
        else if (auto* other = qobject_cast<QDialog*>(window))
            other->reject();
        else
            window->hide();
    }
}

void RouteDialog::returnKeyboard(QWidget* window) {
    QWidget* host = outermostWindow(window);
    if (!host || !host->isVisible())
        return;
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible())
        return;
    QWidget* top = topDialogOver(host);
    (top ? top : host)->activateWindow();
}

void RouteDialog::removeBarrier() {
    if (!m_barrier)
        return;
    m_barrier->hide();
    m_barrier->deleteLater();
    m_barrier = nullptr;
}
