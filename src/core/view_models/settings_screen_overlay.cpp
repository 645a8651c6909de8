// The "Video Overlay" card of the settings screen: finding or creating the
// overlay service, the switch, the styling edits and the copy buttons.
#include "view_models/settings_screen_state.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/clipboard.h"
#include "platform/notifier.h"
#include "platform/service_registry.h"
#include "services/logging_service.h"
#include "services/overlay_service.h"
#include "services/secure_storage_service.h"

namespace {

// Whether a settings screen loaded the overlay state before in this process.
bool g_overlayLoadedBefore = false;

QString flag(bool value) {
    // Text for the log lines only.
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Unlike the account card's helper, error snackbars keep the default text colour here.
void bottomSnackbar(const QString& title, const QString& message, bool isError,
                    Milliseconds duration = Milliseconds(3000)) {
    Notifier::instance().showSnackbar(isError ? Snackbar::error(title, message, duration)
                                              : Snackbar::plain(title, message, duration));
}

} // namespace

void SettingsScreenState::setOverlayEnabled(bool value) {
    // Emits only on real changes, so the repeated calls in load and toggle do not re-trigger
    // bindings.
    if (m_overlayEnabled == value)
        return;
    m_overlayEnabled = value;
    emit overlayEnabledChanged(value);
}

void SettingsScreenState::setOverlayPort(int value) {
    if (m_overlayPort == value)
        return;
    m_overlayPort = value;
    emit overlayPortChanged(value);
}

bool SettingsScreenState::overlayRunning() const {
    // False while no service is attached, as before initialisation or after it failed.
    return m_overlayService && m_overlayService->isRunning();
}

void SettingsScreenState::notifyOverlayRunning() {
    const bool running = overlayRunning();
    // The last value announced is cached, so the signal fires only on real changes. For example,
    // two toggles that both leave the server stopped emit nothing.
    if (running == m_lastRunning)
        return;
    m_lastRunning = running;
    emit overlayRunningChanged(running);
}

QString SettingsScreenState::overlayBaseUrl() const {
    // Before a service is attached, the URL is built from the stored port alone.
    return m_overlayService ? m_overlayService->serverUrl() : SettingsRules::overlayBaseUrl(m_overlayPort);
}

QCoro::Task<> SettingsScreenState::initializeOverlayService() {
    const QPointer<SettingsScreenState> self(this);
    try {
        auto& registry = ServiceRegistry::instance();
        std::shared_ptr<OverlayService> service;
        // An existing service is reused as it is; only a newly created one loads its stored
        // styling below.
        if (registry.isRegistered<OverlayService>()) {
            service = registry.shared<OverlayService>();
            LoggingService::info(QStringLiteral("Overlay service found in registry - isRunning: ") +
                                 flag(service->isRunning()));
        } else {
            registry.put<OverlayService>(std::make_shared<OverlayService>(), true);
            service = registry.shared<OverlayService>();
            LoggingService::info(QStringLiteral("Overlay service created and registered - isRunning: ") +
                                 flag(service->isRunning()));
            // The stored styling, before the card shows the service's settings.
            co_await service->loadSettings();
        }
        if (!self)
            co_return;
        // Set before loadOverlaySettings, so that method reads this service rather than searching
        // the registry.
        m_overlayService = service;
        co_await loadOverlaySettings();
        if (!self)
            co_return;
        // Read again after the load, so the card shows the service's own settings.
        m_overlaySettings = service->settings();
        emit overlaySettingsChanged();
        notifyOverlayRunning();
        LoggingService::info(QStringLiteral("Overlay service initialized - isRunning: ") +
                             flag(service->isRunning()) + QStringLiteral(", port: ") +
                             QString::number(m_overlayPort) + QStringLiteral(", enabled: ") +
                             flag(m_overlayEnabled));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error initializing overlay service: ") + errorText(e));
        // Any failure leaves the switch off.
        if (self)
            setOverlayEnabled(false);
    }
}

QCoro::Task<> SettingsScreenState::loadOverlaySettings() {
    const QPointer<SettingsScreenState> self(this);
    try {
        auto& registry = ServiceRegistry::instance();
        // Prefers the attached service and falls back to the registry. With neither, the switch
        // reads off.
        std::shared_ptr<OverlayService> service = m_overlayService;
        if (!service && registry.isRegistered<OverlayService>())
            service = registry.shared<OverlayService>();
        const bool running = service && service->isRunning();
        // The switch follows whether the server is running, not the stored enabled flag.
        setOverlayEnabled(running);
        LoggingService::info(
            (g_overlayLoadedBefore
                 ? QStringLiteral("Settings screen loaded: Overlay service status - isRunning: ")
                 : QStringLiteral(
                       "Settings screen loaded (first load): Overlay service status - isRunning: ")) +
            flag(running) + QStringLiteral(", enabled: ") + flag(m_overlayEnabled));
        // Affects only the log text above.
        g_overlayLoadedBefore = true;
        auto storage = registry.shared<SecureStorageService>();
        const SecureStorageService::Json port =
            co_await storage->getDeviceSetting(QStringLiteral("overlayPort"));
        if (!self)
            co_return;
        int chosen = OverlayService::kDefaultPort;
        // Only an integer from 0 to 65535 is used. For example, 70000, -1 or the text "8080" all
        // give kDefaultPort.
        if (port.is_number_integer()) {
            const auto value = port.get<std::int64_t>();
            if (value >= 0 && value <= 65535)
                chosen = int(value);
        }
        setOverlayPort(chosen);
        LoggingService::info(QStringLiteral("Overlay port loaded: ") + QString::number(chosen));
        if (service) {
            m_overlaySettings = service->settings();
            emit overlaySettingsChanged();
            LoggingService::info(QStringLiteral("Overlay settings loaded from service instance"));
        } else {
            LoggingService::info(QStringLiteral("Overlay service not registered, using default settings"));
        }
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading overlay settings: ") + errorText(e));
        if (self) {
            setOverlayEnabled(false);
            setOverlayPort(OverlayService::kDefaultPort);
            // The screen's styling is reset to defaults; the service's own settings are not
            // touched.
            m_overlaySettings = OverlaySettings();
            emit overlaySettingsChanged();
        }
    }
}

QCoro::Task<> SettingsScreenState::toggleOverlay(bool enabled) {
    const QPointer<SettingsScreenState> self(this);
    std::optional<QString> failure;
    try {
        auto storage = ServiceRegistry::instance().shared<SecureStorageService>();
        // The choice is stored before the service is touched, so it is kept even if the start
        // below fails or the service is missing.
        co_await storage->saveDeviceSetting(QString(OverlayService::kEnabledKey),
                                            SecureStorageService::Json(enabled));
        if (!self)
            co_return;
        setOverlayEnabled(enabled);
        const std::shared_ptr<OverlayService> service = m_overlayService;
        if (!service)
            throw AppException(QStringLiteral("The overlay service is not ready"));
        if (enabled) {
            if (service->startServer(m_overlayPort)) {
                bottomSnackbar(QStringLiteral("Success"),
                               QStringLiteral("Overlay server started at ") + service->serverUrl(), false);
            } else {
                // The stored "overlayEnabled" keeps the value written above.
                setOverlayEnabled(false);
                bottomSnackbar(QStringLiteral("Error"),
                               QStringLiteral("Failed to start overlay server. Port may be in use."), true);
            }
        } else {
            service->stopServer();
            bottomSnackbar(QStringLiteral("Success"), QStringLiteral("Overlay server stopped"), false);
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        LoggingService::error(QStringLiteral("Error toggling overlay: ") + *failure);
        bottomSnackbar(QStringLiteral("Error"), QStringLiteral("Failed to toggle overlay server"), true);
        if (enabled)
            setOverlayEnabled(false);
    }
    // Runs on every path where the screen is alive, so the running indicator matches the service
    // after success or failure.
    notifyOverlayRunning();
}

void SettingsScreenState::changeOverlaySettings(const OverlaySettings::Changes& changes) {
    // The screen updates and emits at once, and the save runs detached. A failed save is only
    // logged and the screen keeps the edited values.
    m_overlaySettings = m_overlaySettings.copyWith(changes);
    emit overlaySettingsChanged();
    startDetached(saveOverlaySettings(), QStringLiteral("Error saving overlay settings"));
}

QCoro::Task<> SettingsScreenState::saveOverlaySettings() {
    const std::shared_ptr<OverlayService> service = m_overlayService;
    if (!service)
        co_return;
    // A copy taken before the await, so edits made meanwhile do not change what this save writes.
    const OverlaySettings settings = m_overlaySettings;
    try {
        co_await service->updateSettings(settings);
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving overlay settings: ") + errorText(e));
    }
}

void SettingsScreenState::pickOverlayColor(const QString& field, const SettingsRules::RgbaColor& chosen) {
    const SettingsRules::OverlayColorField* colorField = SettingsRules::overlayColorField(field);
    // An unknown field name is ignored.
    if (!colorField)
        return;
    // OK on the colour the text already shows stores nothing.
    if (chosen == SettingsRules::parseColor(m_overlaySettings.*(colorField->value)))
        return;
    OverlaySettings::Changes changes;
    // The field's member pointer chooses which part of Changes gets the colour, written as an RGBA
    // string.
    changes.*(colorField->change) = SettingsRules::colorToRgbaString(chosen);
    changeOverlaySettings(changes);
}

void SettingsScreenState::copyUrl(const QString& url) {
    // Confirmed with a 2 s snackbar, shorter than the default 3 s.
    Clipboard::instance().setText(url);
    bottomSnackbar(QStringLiteral("Copied"), QStringLiteral("URL copied to clipboard"), false,
                   Milliseconds(2000));
}
