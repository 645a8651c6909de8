/*
 * Shows a loading page in a stacked layout until the home screen may appear, then builds the home
 * screen once through the supplied factory and asks for the held first frame to be released. The
 * switch is driven by the registered controller's isDataReady property or, when no controller is
 * registered, by a fixed timer. Separately, a delayed update check runs as a detached coroutine
 * that holds the wrapper only through a QPointer, so no dialog is shown over a wrapper that is
 * gone.
 */
#include "screens/home_screen_wrapper.h"

#include "controllers/app_controller.h"
#include "platform/async.h"
#include "platform/console.h"
#include "services/update_service.h"
#include "theme/text_style_helpers.h"
#include "utils/binding.h"
#include "utils/ui_utils.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

HomeScreenWrapper::HomeScreenWrapper(std::function<QWidget*()> buildHome, QWidget* parent)
    : Page(parent), m_buildHome(std::move(buildHome)) {
    setObjectName(QStringLiteral("homeScreenWrapper"));
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedLayout;
    contentLayout()->addLayout(m_stack);

    // Never drawn: the first frame stays held until the data are ready.
    auto* loading = new QWidget(this);
    loading->setObjectName(QStringLiteral("loadingPage"));
    auto* column = new QVBoxLayout(loading);
    column->addStretch(1);
    auto* spinner = new QProgressBar(loading);
    // A range of 0..0 puts the bar in busy mode, so it animates without showing a value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* text = UIUtils::plainLabel(QStringLiteral("Loading Vantrel..."), loading);
    TextStyleHelpers::styleText(text, AppColors::Role::primaryText, 16);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_stack->addWidget(loading);

    // tryFind yields null instead of failing when no controller is registered, which selects the
    // timer branch below.
    if (auto* controller = ServiceRegistry::instance().tryFind<AppController>()) {
        // The controller's own safety timer marks its data ready within 3 s.
        bindProperty(controller, "isDataReady", this, [this](const QVariant& ready) {
            // Only a true value switches pages; a later false does not bring the loading page
            // back, because showHome has no reverse step.
            if (ready.toBool())
                showHome();
        });
    } else {
        // No controller (its start-up failed): nothing would ever release the
        // frame, so show the home screen after the same 3 s.
        runAfter(Milliseconds(kSafetyTimeoutMs), this, [this] { showHome(); });
    }

    Console::write(QStringLiteral("Platform supports updates, will check after delay"));
    runAfter(Milliseconds(kUpdateCheckDelayMs), this, [this] {
        Console::write(QStringLiteral("Now checking for updates..."));
        // The wrapper is handed over as a QPointer so the coroutine can tell, after its awaits,
        // whether the widget was destroyed meanwhile.
        startDetached(_checkForUpdates(QPointer<QWidget>(this)), QStringLiteral("Error in _checkForUpdates"));
    });
}

void HomeScreenWrapper::showHome() {
    // Repeated ready notifications become no-ops, so the factory runs and releaseFirstFrame is
    // emitted at most once.
    if (m_home)
        return;
    m_home = m_buildHome();
    m_stack->addWidget(m_home);
    m_stack->setCurrentWidget(m_home);
    emit releaseFirstFrame();
}

QCoro::Task<> HomeScreenWrapper::_checkForUpdates(QPointer<QWidget> place) {
    try {
        Console::write(QStringLiteral("Checking for updates from _checkForUpdates method"));
        const UpdateCheckResult result = co_await UpdateService::checkForUpdates();
        Console::write(QStringLiteral("Update check result: ") + result.status);
        Console::write(QStringLiteral("Current version: ") + result.currentVersion);
        Console::write(QStringLiteral("Latest version: ") + result.latestVersion);
        Console::write(QStringLiteral("Update available: ") +
                       (result.updateAvailable ? QStringLiteral("true") : QStringLiteral("false")));
        if (result.updateAvailable) {
            Console::write(QStringLiteral("Update is available, showing dialog"));
            // The wrapper may have been destroyed while the check was awaited; the dialog is only
            // shown over a live widget.
            if (place)
                co_await UpdateService::showUpdateDialog(QPointer<QObject>(place.data()));
        } else {
            Console::write(QStringLiteral("No update available or error occurred"));
        }
    } catch (const std::exception& e) {
        // Exceptions from either await end here and are only logged, so the detached task itself
        // never finishes with an error.
        Console::write(QStringLiteral("Error in _checkForUpdates: ") + errorText(e));
    }
}
