#pragma once

#include "platform/route_stack.h"

#include <QWidget>

#include <memory>

class QStackedLayout;
class RouteView;
class SnackbarHost;
class WidgetDialogPresenter;
class DesktopClipboard;
class DesktopFileDialog;
class DesktopUrlOpener;
class PainterPdfRenderer;
class WidgetRosterDialogs;
class WidgetShareDialogs;

// The application shell inside the window: the theme and text scale of every
// page, the route view of the named routes with "/" as the initial route, and
// the hosts of snackbars, dialogs and bottom sheets. It holds the first frame:
// until the root route reports the data ready the window shows nothing.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(RouteStack& stack = RouteStack::instance(), QWidget* parent = nullptr);
    ~MyApp() override;

    RouteView* routeView() const { return m_routeView; }
    SnackbarHost* snackbarHost() const { return m_snackbars; }
    WidgetDialogPresenter* dialogPresenter() const { return m_dialogs; }
    bool isFirstFrameReleased() const { return m_released; }

    // Shows the route view in place of the empty first frame (once).
    void releaseFirstFrame();
    // The released first frame has been painted.
    bool isFirstFramePainted() const { return m_painted; }

signals:
    // Once, on the turn after the released first frame was painted (the
    // frame is whole on the screen); FirstFrame's waiters go on then too.
    void firstFramePainted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    RouteStack& m_stack;
    QStackedLayout* m_frame = nullptr;
    QWidget* m_content = nullptr;
    RouteView* m_routeView = nullptr;
    SnackbarHost* m_snackbars = nullptr;
    WidgetDialogPresenter* m_dialogs = nullptr;
    std::unique_ptr<DesktopFileDialog> m_fileDialog;
    std::unique_ptr<DesktopClipboard> m_clipboard;
    std::unique_ptr<DesktopUrlOpener> m_urlOpener;
    std::unique_ptr<PainterPdfRenderer> m_pdfRenderer;
    std::unique_ptr<WidgetRosterDialogs> m_rosterDialogs;
    std::unique_ptr<WidgetShareDialogs> m_shareDialogs;
    bool m_released = false;
    bool m_watchingPaint = false;
    bool m_painted = false;
};
