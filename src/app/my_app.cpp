/*
 * Builds the application shell: a stacked layout that first shows an empty held frame, and the
 * content widget that holds the route view. The constructor installs desktop implementations as
 * the process-wide instances for notifications, dialogs, files, the clipboard, URLs, PDFs, roster
 * and share dialogs. When a HomeScreenWrapper page is showing home, or asks for it,
 * releaseFirstFrame switches to the content and installs an application event filter. The first
 * paint of the shell or one of its descendants then queues the first-frame mark and the
 * firstFramePainted signal. The destructor clears only the instances that still point at its own
 * objects.
 */
#include "my_app.h"

#include "controllers/app_controller.h"
#include "modals/list_notes_modal.h"
#include "modals/share_dialogs.h"
#include "platform/first_frame.h"
#include "route_table.h"
#include "screens/home_screen_wrapper.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/binding.h"
#include "utils/desktop_platform.h"
#include "utils/pdf_renderer.h"
#include "widgets/bottom_sheet.h"
#include "widgets/route_view.h"
#include "widgets/snackbar_host.h"
#include "widgets/widget_dialog_presenter.h"

#include <QApplication>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

MyApp::MyApp(RouteStack& stack, QWidget* parent) : QWidget(parent), m_stack(stack) {
    setObjectName(QStringLiteral("myApp"));

    // A theme change or a new text scale restyles every open widget.
    QPointer<MyApp> guard(this);
    // The guard makes the callback do nothing once the shell is gone; the destructor also clears
    // the callback.
    AppColors::registerThemeChangeCallback([guard] {
        if (guard)
            guard->restyle();
    });
    connect(&TextStyleHelpers::notifier(), &TextScaleNotifier::fontSizeMultiplierChanged, this,
            &MyApp::restyle);
    // The text scale follows the controller's font-size preference; 1.0 when
    // there is no controller or the value cannot be read.
    auto* controller = ServiceRegistry::instance().tryFind<AppController>();
    // If there is no controller or the binding fails, the scale is set to 1.0. A bound value that
    // does not convert to a double, such as "abc", also gives 1.0.
    const bool bound =
        controller && bindProperty(controller, "fontSizeMultiplier", this, [](const QVariant& value) {
            bool ok = false;
            const double multiplier = value.toDouble(&ok);
            TextStyleHelpers::setFontSizeMultiplier(ok ? multiplier : 1.0);
        });
    if (!bound)
        TextStyleHelpers::setFontSizeMultiplier(1.0);
    // Applies the theme once before any widget is built, so the first pages start out styled.
    restyle();

    m_frame = new QStackedLayout(this);
    m_frame->setContentsMargins(0, 0, 0, 0);
    auto* heldFrame = new QWidget(this);
    heldFrame->setObjectName(QStringLiteral("heldFrame"));
    m_frame->addWidget(heldFrame);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("shellContent"));
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_routeView = new RouteView(m_stack, &RouteTable::build, m_content);
    contentLayout->addWidget(m_routeView);
    m_frame->addWidget(m_content);
    // The held frame is shown until releaseFirstFrame, so routes are built without being shown.
    m_frame->setCurrentWidget(heldFrame);

    // The snackbar host is a child of the content, so snackbars appear over the routes and not
    // over the held frame.
    m_snackbars = new SnackbarHost(m_content);
    Notifier::setInstance(m_snackbars);
    m_dialogs = new WidgetDialogPresenter(this, m_stack);
    DialogPresenter::setInstance(m_dialogs);
    m_fileDialog = std::make_unique<DesktopFileDialog>(this);
    FileDialog::setInstance(m_fileDialog.get());
    m_clipboard = std::make_unique<DesktopClipboard>();
    Clipboard::setInstance(m_clipboard.get());
    m_urlOpener = std::make_unique<DesktopUrlOpener>();
    UrlOpener::setInstance(m_urlOpener.get());
    m_pdfRenderer = std::make_unique<PainterPdfRenderer>();
    PdfRenderer::setInstance(m_pdfRenderer.get());
    m_rosterDialogs = std::make_unique<WidgetRosterDialogs>(this);
    RosterDialogs::setInstance(m_rosterDialogs.get());
    m_shareDialogs = std::make_unique<WidgetShareDialogs>(this);
    ShareDialogs::setInstance(m_shareDialogs.get());
    BottomSheet::setDefaultHost(m_content);

    // Only a HomeScreenWrapper page is wired up; it releases the frame at once if it already shows
    // home, and otherwise when it asks.
    connect(m_routeView, &RouteView::pageBuilt, this, [this](const RouteEntry&, QWidget* page) {
        if (auto* wrapper = qobject_cast<HomeScreenWrapper*>(page)) {
            connect(wrapper, &HomeScreenWrapper::releaseFirstFrame, this, &MyApp::releaseFirstFrame);
            if (wrapper->isShowingHome())
                releaseFirstFrame();
        }
    });
    // "/" is pushed only onto an empty stack, so routes already on a caller's stack are kept.
    if (m_stack.size() == 0)
        m_stack.push(QStringLiteral("/"));
}

MyApp::~MyApp() {
    if (m_watchingPaint)
        qApp->removeEventFilter(this);
    AppColors::registerThemeChangeCallback(nullptr);
    // Each instance is cleared only if it is still this shell's own, so an instance that replaced
    // it stays in place.
    if (&FileDialog::instance() == m_fileDialog.get())
        FileDialog::setInstance(nullptr);
    if (&Clipboard::instance() == m_clipboard.get())
        Clipboard::setInstance(nullptr);
    if (&UrlOpener::instance() == m_urlOpener.get())
        UrlOpener::setInstance(nullptr);
    if (&PdfRenderer::instance() == m_pdfRenderer.get())
        PdfRenderer::setInstance(nullptr);
    if (&RosterDialogs::instance() == m_rosterDialogs.get())
        RosterDialogs::setInstance(nullptr);
    if (&ShareDialogs::instance() == m_shareDialogs.get())
        ShareDialogs::setInstance(nullptr);
    if (BottomSheet::defaultHost() == m_content)
        BottomSheet::setDefaultHost(nullptr);
}

void MyApp::releaseFirstFrame() {
    // Release can be asked for both by the signal and by the direct call in pageBuilt; the flag
    // makes it happen only once.
    if (m_released)
        return;
    m_released = true;
    m_frame->setCurrentWidget(m_content);
    // The first paint inside the shell from now on is the first frame.
    m_watchingPaint = true;
    qApp->installEventFilter(this);
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
    if (m_watchingPaint && event->type() == QEvent::Paint && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A paint of an unrelated top-level window, such as a separate dialog, does not count.
        if (widget == this || isAncestorOf(widget)) {
            m_watchingPaint = false;
            // The filter is removed at the first matching paint, so later paints cost nothing.
            qApp->removeEventFilter(this);
            // After the whole frame: the rest of this paint pass runs first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_painted = true;
                    FirstFrame::markPainted();
                    emit firstFramePainted();
                },
                Qt::QueuedConnection);
        }
    }
    // The event is never consumed here; every event carries on to its receiver.
    return QWidget::eventFilter(watched, event);
}

void MyApp::restyle() {
    AppTheme::apply();
}
