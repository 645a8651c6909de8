/*
 * Static navigation helpers over the `RouteStack` and `Notifier` singletons, logging each move
 * through `LoggingService`. `toNamed` and `toNamedWithValidation` push a route and await the value
 * the route hands back when closed. `back` gives an open snackbar priority over the stack.
 * `checkNavigationSafety` looks at the current route and its arguments; for roster routes it asks
 * `canUseFallbackForRoute`, for the calculator it asks `_mathhammerHasPersistentData`, and as a
 * last resort it clears the stack to "/".
 */
#include "services/navigation_service.h"

#include "platform/app_exception.h"
#include "platform/notifier.h"
#include "platform/route_stack.h"
#include "platform/service_registry.h"
#include "services/logging_service.h"
#include "services/route_arguments.h"
#include "services/secure_storage_service.h"

namespace {

const QString kRoot = QStringLiteral("/");
const QString kMathhammer = QStringLiteral("/mathhammer");
const QString kEditRoster = QStringLiteral("/edit-roster");
const QString kViewRoster = QStringLiteral("/view-roster");

// Shared by `offAllNamed` and both redirect paths of the safety check, so each leaves a stack
// holding only "/".
void clearToRoot() {
    RouteStack::instance().clearAndPush(kRoot);
}

} // namespace

QCoro::Task<QVariant> NavigationService::toNamed(QString route, QVariant arguments) {
    LoggingService::info(QStringLiteral("🧭 Navigating to: ") + route +
                         (arguments.isValid() ? QStringLiteral(" (with arguments)") : QString()));
    // The push comes before the first suspension point, which is what leaves the route open even
    // if the caller drops the task.
    const RouteHandle handle = RouteStack::instance().push(route, std::move(arguments));
    co_return co_await RouteResult::wait(handle.result);
}

void NavigationService::offAllNamed() {
    LoggingService::info(QStringLiteral("🧭 Navigating to: / (clearing all routes)"));
    clearToRoot();
}

void NavigationService::back() {
    RouteStack& stack = RouteStack::instance();
    LoggingService::info(QStringLiteral("🧭 Going back from: ") + stack.currentRoute());
    Notifier& notifier = Notifier::instance();
    // While a snackbar is open, a back press only closes it and the route stack is untouched.
    if (notifier.isSnackbarOpen()) {
        notifier.closeCurrentSnackbar();
        return;
    }
    const RouteEntry* top = stack.top();
    // No top entry, nothing below the top to return to, or the top route's veto each make back a
    // no-op.
    if (!top || !stack.canPop() || !stack.mayLeave(top->id))
        return;
    stack.pop();
}

QCoro::Task<std::optional<QVariant>> NavigationService::toNamedWithValidation(QVariant arguments) {
    LoggingService::info(QStringLiteral("🧭 Navigating to: /mathhammer (with arguments)"));
    RouteStack& stack = RouteStack::instance();
    // Prevents stacking a second calculator; `std::nullopt` lets callers tell "did not navigate"
    // apart from a route that closed with an empty QVariant.
    if (stack.currentRoute() == kMathhammer) {
        LoggingService::warning(QStringLiteral("🧭 Already on /mathhammer, skipping navigation"));
        co_return std::nullopt;
    }
    const RouteHandle handle = stack.push(kMathhammer, std::move(arguments));
    co_return co_await RouteResult::wait(handle.result);
}

QCoro::Task<> NavigationService::checkNavigationSafety() {
    try {
        RouteStack& stack = RouteStack::instance();
        const QString route = stack.currentRoute();
        LoggingService::debug(QStringLiteral("🔧 NAVIGATION SAFETY CHECK - Current route: ") + route);
        // Only these three routes depend on arguments; every other route is left alone.
        if (route != kMathhammer && route != kViewRoster && route != kEditRoster)
            co_return;
        const QVariant arguments = stack.currentArguments();
        LoggingService::debug(QStringLiteral("🔧 NAVIGATION SAFETY CHECK - Arguments: ") +
                              RouteArguments::describe(arguments));
        // Arguments that survived mean the screen can rebuild itself, so nothing is checked
        // further.
        if (arguments.isValid())
            co_return;
        if (canUseFallbackForRoute(route)) {
            LoggingService::info(QStringLiteral("Navigation safety: Using fallback for ") + route +
                                 QStringLiteral(" (controller has valid data)"));
            co_return;
        }
        // `&&` short-circuits, so the encrypted store is read only for the calculator route.
        if (route == kMathhammer && co_await _mathhammerHasPersistentData()) {
            LoggingService::info(QStringLiteral("Navigation safety: MathHammer missing arguments but has "
                                                "persistent data, allowing to continue"));
            co_return;
        }
        LoggingService::warning(QStringLiteral("Navigation safety: Missing arguments for ") + route +
                                QStringLiteral(", redirecting to home"));
        clearToRoot();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Navigation safety check failed: ") + errorText(e));
        clearToRoot();
    }
}

bool NavigationService::canUseFallbackForRoute(const QString& route) {
    // Only the roster routes have a controller fallback; the calculator is handled by the
    // persistent-data check instead.
    if (route != kEditRoster && route != kViewRoster)
        return false;
    try {
        const auto current = controllerCurrentRoster();
        // Both an id and a name must be non-empty; an empty one counts the same as no roster.
        if (current && !current->id.isEmpty() && !current->name.isEmpty()) {
            LoggingService::debug(QStringLiteral("🔧 FALLBACK CHECK - Controller has valid armyList: ") +
                                  current->name);
            return true;
        }
        LoggingService::debug(
            QStringLiteral("🔧 FALLBACK CHECK - Controller armyList is invalid or not available"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error checking fallback for route ") + route +
                              QStringLiteral(": ") + errorText(e));
    }
    // Reached on an invalid roster and after a caught exception alike.
    return false;
}

QCoro::Task<bool> NavigationService::_mathhammerHasPersistentData() {
    try {
        const std::optional<SecureStorageService::Json> data =
            co_await findService<SecureStorageService>().loadMathhammerData();
        if (data && data->is_object()) {
            // An absent member and an explicit null both come back as a null Json, so the type
            // checks below treat them the same.
            const auto member = [&data](const char* name) {
                const auto it = data->find(name);
                return it == data->end() ? SecureStorageService::Json() : *it;
            };
            const SecureStorageService::Json profiles = member("weaponProfiles");
            const SecureStorageService::Json selection = member("selection");
            // A member that is present with another type is a damaged hand-over.
            if (!profiles.is_null() && !profiles.is_array())
                throw AppException(QStringLiteral("\"weaponProfiles\" is not a list"));
            // These throws land in the catch below, so a malformed hand-over is logged and
            // reported as false rather than propagated.
            if (!selection.is_null() && !selection.is_object())
                throw AppException(QStringLiteral("\"selection\" is not a map"));
            // Usable means a non-empty profile list together with a selection object; an empty
            // list counts as no data.
            if (profiles.is_array() && !profiles.empty() && selection.is_object()) {
                LoggingService::debug(
                    QStringLiteral("🔧 MATHHAMMER PERSISTENT DATA CHECK - Found valid persistent data"));
                co_return true;
            }
        }
        LoggingService::debug(
            QStringLiteral("🔧 MATHHAMMER PERSISTENT DATA CHECK - No valid persistent data found"));
    } catch (const std::exception& e) {
        // Reports false after logging, so callers fall through to the redirect.
        LoggingService::error(QStringLiteral("Error checking MathHammer persistent data: ") + errorText(e));
    }
    co_return false;
}
