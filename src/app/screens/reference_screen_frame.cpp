/*
 * Provides the shared frame of the reference screens. An app bar holds back, title and home, and
 * below it a stacked body switches among a loading page, an error page with Retry, and a scroll
 * area with the content. Subclasses call showLoading before fetching, then either showContent,
 * which hands back a fresh column to fill, or showError. The loading and error states are recorded
 * in m_loading and m_error. The stratagem service comes from a factory installed through
 * setServiceFactory, or is default-constructed when no factory yields one.
 */
#include "screens/reference_screen_frame.h"

#include "platform/async.h"
#include "services/navigation_service.h"
#include "services/stratagem_service.h"
#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A function-local static, shared by all reference screens. It is empty until setServiceFactory is
// called.
ReferenceScreen::ServiceFactory& installedFactory() {
    static ReferenceScreen::ServiceFactory factory;
    return factory;
}

} // namespace

// The constructor reads the factory once, so only screens built after this call use the new
// factory.
void ReferenceScreen::setServiceFactory(ServiceFactory factory) {
    installedFactory() = std::move(factory);
}

ReferenceScreen::ReferenceScreen(const QString& objectName, const QString& title, QWidget* parent) : Page(parent) {
    setObjectName(objectName);
    // If no factory is installed, or the factory returns null, a default StratagemService is used
    // instead.
    std::unique_ptr<StratagemService> service = installedFactory() ? installedFactory()() : nullptr;
    // Shared ownership lets load coroutines keep their own reference to the service.
    m_service = service ? std::shared_ptr<StratagemService>(std::move(service)) : std::make_shared<StratagemService>();

    // Zero margins and spacing let the app bar and the body span the page's full width.
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    QToolButton* back = UIUtils::toolButton(bar, QStringLiteral("backButton"), QStringLiteral("←"), QStringLiteral("Back"));
    QToolButton* home = UIUtils::toolButton(bar, QStringLiteral("homeButton"), QStringLiteral("⌂"), QStringLiteral("Home"));
    // Equal fixed widths on both sides keep the stretched title centred.
    back->setFixedWidth(40);
    home->setFixedWidth(40);
    QLabel* titleLabel = UIUtils::plainLabel(title, bar);
    titleLabel->setObjectName(QStringLiteral("appBarTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(titleLabel, AppColors::Role::primaryText);
    TextStyleHelpers::styleText(back, AppColors::Role::primaryText, 18);
    TextStyleHelpers::styleText(home, AppColors::Role::primaryText, 18);
    row->addWidget(back);
    row->addWidget(titleLabel, 1);
    row->addWidget(home);
    connect(back, &QToolButton::clicked, this, [] { NavigationService::back(); });
    // Home navigates to "/" through a detached coroutine, with a failure message.
    connect(home, &QToolButton::clicked, this, [] {
        startDetached(
            [] () -> QCoro::Task<> { co_await NavigationService::toNamed(QStringLiteral("/")); }(),
            QStringLiteral("Opening the home screen failed"));
    });
    contentLayout()->addWidget(bar);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("referenceBody"));

    m_loadingPage = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(m_loadingPage);
    QProgressBar* progress = UIUtils::busyIndicator(QStringLiteral("loadingIndicator"), m_loadingPage);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    m_stack->addWidget(m_loadingPage);

    m_errorPage = new QWidget(m_stack);
    auto* errorLayout = new QVBoxLayout(m_errorPage);
    errorLayout->setContentsMargins(24, 24, 24, 24);
    m_errorLabel = UIUtils::plainLabel(QString(), m_errorPage);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    TextStyleHelpers::styleText(m_errorLabel, AppColors::Role::errorText);
    auto* retry = new QPushButton(QStringLiteral("Retry"), m_errorPage);
    retry->setObjectName(QStringLiteral("retryButton"));
    // reload is virtual, so Retry reruns the subclass's own load.
    connect(retry, &QPushButton::clicked, this, [this] { reload(); });
    errorLayout->addStretch(1);
    errorLayout->addWidget(m_errorLabel);
    errorLayout->addSpacing(16);
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    m_stack->addWidget(m_errorPage);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("referenceContent"));
    // A resizable scroll widget makes the content column follow the viewport's width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_scroll);

    contentLayout()->addWidget(m_stack, 1);
    // The body starts on the loading page, before any subclass load begins.
    m_stack->setCurrentWidget(m_loadingPage);
}

void ReferenceScreen::showLoading() {
    m_loading = true;
    // Clearing m_error means a later error page shows only the newest failure.
    m_error.clear();
    m_stack->setCurrentWidget(m_loadingPage);
}

void ReferenceScreen::showError(const QString& text) {
    m_loading = false;
    m_error = text;
    m_errorLabel->setText(text);
    m_stack->setCurrentWidget(m_errorPage);
}

QVBoxLayout* ReferenceScreen::showContent() {
    m_loading = false;
    m_error.clear();
    // Each call builds a new holder. takeWidget releases the old one from the scroll area, and
    // deleteLater then frees it once control returns to the event loop.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("referenceColumn"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(holder);
    m_stack->setCurrentWidget(m_scroll);
    // The returned column has margins of 16 and spacing of 12. Callers add their widgets and their
    // own trailing stretch.
    return column;
}
