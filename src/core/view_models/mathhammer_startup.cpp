/*
 * Starts the calculator screen by reading the hand-over, either from the route arguments or, when
 * the route has none, from the stored copy. It then runs the three storage loads in turn and
 * answers Ready, GoBack or Stopped. `run` drives the path: readHandOver fills the shared state,
 * then runLoads; any exception on the way is caught in `run`, logged with a stack trace and turned
 * into GoBack unless the screen has closed. saveHandOver writes the stored copy that the
 * no-arguments path reads back, and clearHandOver removes it. After each wait the code asks
 * `stillOpen` again, so a closed screen's start-up stops there.
 */
#include "view_models/mathhammer_startup.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/stack_trace.h"
#include "services/logging_service.h"
#include "services/route_arguments.h"
#include "services/secure_storage_service.h"
#include "view_models/mathhammer_storage.h"

#include <QStringList>

#include <algorithm>

namespace {

using Outcome = MathHammerStartup::Outcome;

// Keys are sorted so the log line does not follow the hash order, e.g. {b:1, a:2} gives "{a: 2, b:
// 1}"; an empty hash gives "{}".
QString describeCounts(const QHash<QString, int>& counts) {
    QStringList keys = counts.keys();
    std::sort(keys.begin(), keys.end());
    QStringList parts;
    for (const QString& key : keys)
        parts.append(key + QStringLiteral(": ") + QString::number(counts.value(key)));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Same key order as describeCounts, as pairs, so the stored counts come out in key order whatever
// the QHash iteration order is.
QList<std::pair<QString, int>> sortedCounts(const QHash<QString, int>& counts) {
    QStringList keys = counts.keys();
    std::sort(keys.begin(), keys.end());
    QList<std::pair<QString, int>> out;
    for (const QString& key : keys)
        out.append({key, counts.value(key)});
    return out;
}

// Replaces rather than merges: clearing first keeps counts from an earlier hand-over from
// surviving.
void takeCounts(MathHammerScreenState& state, const QList<std::pair<QString, int>>& counts) {
    state.profileCounts.clear();
    for (const auto& [key, count] : counts)
        state.profileCounts.insert(key, count);
}

// Steps 3 and 4: the hand-over into the state, or GoBack (logged).
QCoro::Task<Outcome> readHandOver(std::shared_ptr<MathHammerScreenState> state, QVariant arguments,
                                  std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen) {
    // An invalid QVariant means the route was opened without arguments, so the stored copy written
    // by saveHandOver is the only source.
    if (!arguments.isValid()) {
        LoggingService::warning(
            QStringLiteral("MathHammer: No arguments provided - attempting to load from persistent storage"));
        // This throw reaches the catch in `run`, which logs it and gives GoBack.
        if (!store)
            throw AppException(QStringLiteral("The secure storage service is not available"));
        const std::optional<OrderedJson> stored = co_await store->loadMathhammerData();
        // The screen may have closed during the read; nothing in the state is touched after that.
        if (!stillOpen())
            co_return Outcome::Stopped;
        if (!stored) {
            LoggingService::error(QStringLiteral("MathHammer: No arguments and no persistent data, navigating back"));
            co_return Outcome::GoBack;
        }
        // The shape is checked before fromStored so that a malformed stored copy sends the user
        // back instead of filling the state.
        if (!MathhammerHandOver::hasStoredMembers(*stored)) {
            LoggingService::error(QStringLiteral("MathHammer: Invalid persistent data format, navigating back"));
            co_return Outcome::GoBack;
        }
        LoggingService::info(QStringLiteral("MathHammer: Loading data from persistent storage"));
        const MathhammerHandOver handOver = MathhammerHandOver::fromStored(*stored);
        state->selection = handOver.selection;
        state->weaponProfiles = handOver.weaponProfiles;
        takeCounts(*state, handOver.profileCounts);
        LoggingService::info(QStringLiteral("MathHammer: Successfully loaded from persistent storage"));
        co_return Outcome::Ready;
    }
    // Profiles and counts are taken before the selection is checked, so on the GoBack paths below
    // the state still holds them.
    const MathhammerHandOver::FromArguments given = MathhammerHandOver::fromArguments(arguments);
    state->weaponProfiles = given.weaponProfiles;
    takeCounts(*state, given.profileCounts);
    if (!given.selection) {
        LoggingService::error(QStringLiteral("MathHammer: selection argument is null"));
        // The argument keys are logged to show what the route did carry in place of a selection.
        QStringList keys = arguments.toMap().keys();
        LoggingService::error(QStringLiteral("MathHammer: Available args keys: [") + keys.join(QStringLiteral(", ")) +
                              QLatin1Char(']'));
        co_return Outcome::GoBack;
    }
    if (given.selection->id.isEmpty()) {
        LoggingService::error(QStringLiteral("MathHammer: selection.id is empty"));
        LoggingService::error(QStringLiteral("MathHammer: selection: ") + given.selection->describe());
        co_return Outcome::GoBack;
    }
    // The selection is stored only once it exists and has an id; both failures above leave the
    // earlier selection in place.
    state->selection = *given.selection;
    co_return Outcome::Ready;
}

// Step 7: the loads of the stored settings and targets (each catches and
// logs its own failures).
QCoro::Task<> runLoads(std::shared_ptr<MathHammerScreenState> state, std::shared_ptr<SecureStorageService> store,
                       std::function<bool()> stillOpen) {
    // The store takes one operation at a time: the modifier settings, then
    // the custom targets, then the hidden-target setting applied to them.
    co_await MathHammerStorage::loadModifierSettings(state, store, stillOpen);
    co_await MathHammerStorage::loadCustomTargetsData(state, store, stillOpen);
    // This load must follow the custom targets, because it writes "hidden" into the loaded records
    // by their positions; run earlier, those flags would be lost when the records are replaced.
    co_await MathHammerStorage::loadHiddenTargets(state, store, stillOpen);
}

} // namespace

// An invalid value gives "null" and a non-map value gives RouteArguments' own text. A map gives
// "{key: text, …}", where a selection uses its describe() and a profile list shows only its size,
// e.g. "[3 profiles]", so the log line stays short.
QString MathHammerStartup::describeArguments(const QVariant& arguments) {
    if (!arguments.isValid())
        return QStringLiteral("null");
    if (!RouteArguments::isKind(arguments, RouteArguments::map()))
        return RouteArguments::describe(arguments);
    const QVariantMap map = arguments.toMap();
    QStringList parts;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QVariant& value = it.value();
        QString text;
        if (RouteArguments::isKind(value, RouteArguments::selection()))
            text = value.value<HandOverSelection>().describe();
        else if (value.metaType() == QMetaType::fromType<ProfileList>())
            text = QStringLiteral("[%1 profiles]").arg(value.value<ProfileList>().size());
        else
            text = RouteArguments::describe(value);
        parts.append(it.key() + QStringLiteral(": ") + text);
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QCoro::Task<MathHammerStartup::Outcome> MathHammerStartup::run(std::shared_ptr<MathHammerScreenState> state,
                                                               QVariant arguments,
                                                               std::shared_ptr<SecureStorageService> store,
                                                               std::function<bool()> stillOpen) {
    try {
        LoggingService::debug(QStringLiteral("🔧 MATHHAMMER INITSTATE - Arguments: ") + describeArguments(arguments));
        // GoBack and Stopped from the read are passed on unchanged; the loads run only after a
        // Ready read.
        const Outcome read = co_await readHandOver(state, arguments, store, stillOpen);
        if (read != Outcome::Ready)
            co_return read;
        // An empty profile list is only a warning; the start-up still reaches Ready.
        if (state->weaponProfiles.isEmpty())
            LoggingService::warning(QStringLiteral("MathHammer: No weapon profiles provided"));
        LoggingService::debug(QStringLiteral("=== MATHHAMMER INIT ==="));
        LoggingService::debug(QStringLiteral("Selection: ") + state->selection.name);
        LoggingService::debug(QStringLiteral("Weapon profiles count: ") +
                              QString::number(state->weaponProfiles.size()));
        LoggingService::debug(QStringLiteral("Profile counts: ") + describeCounts(state->profileCounts));
        co_await runLoads(state, store, stillOpen);
        // Checked after the loads so a screen closed during them gets Stopped rather than Ready.
        if (!stillOpen())
            co_return Outcome::Stopped;
        co_return Outcome::Ready;
    } catch (const std::exception& e) {
        // A failure after the screen has closed is not logged; the caller learns only that the
        // start-up stopped.
        if (!stillOpen())
            co_return Outcome::Stopped;
        LoggingService::error(QStringLiteral("MathHammer: Error initializing: ") + errorText(e));
        LoggingService::error(QStringLiteral("MathHammer: Stack trace: ") + currentStackTrace());
        LoggingService::error(QStringLiteral("MathHammer: Arguments at error: ") + describeArguments(arguments));
    }
    // Reached only from the catch.
    co_return Outcome::GoBack;
}

QCoro::Task<> MathHammerStartup::saveHandOver(std::shared_ptr<MathHammerScreenState> state,
                                             std::shared_ptr<SecureStorageService> store,
                                             std::function<bool()> stillOpen) {
    // Without an id or profiles the stored copy could not pass the no-arguments path, so nothing
    // is written and any earlier copy stays.
    if (state->selection.id.isEmpty() || state->weaponProfiles.isEmpty())
        co_return;
    OrderedJson selection;
    OrderedJson profiles;
    OrderedJson counts;
    // Encoding happens before the wait, so the stored values are those the state held when
    // saveHandOver was called, not after the wait.
    try {
        selection = MathhammerHandOver::storedSelection(state->selection);
        profiles = MathhammerHandOver::storedProfiles(state->weaponProfiles);
        counts = MathhammerHandOver::storedCounts(sortedCounts(state->profileCounts));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error preparing mathhammer data for storage: ") + errorText(e));
        co_return;
    }
    // Queued after the current step of the event loop; a screen closed in
    // the meantime stores nothing (its removal is already queued).
    co_await sleepFor(Milliseconds(0));
    // A missing store is skipped silently here, unlike the throws in the start-up and
    // clearHandOver.
    if (!stillOpen() || !store)
        co_return;
    try {
        co_await store->saveMathhammerData(std::move(selection), std::move(profiles), std::move(counts));
        LoggingService::debug(QStringLiteral("MathHammer: Data saved to storage for fallback"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving mathhammer data: ") + errorText(e));
    }
}

// This catch only sees a missing store or a throw while starting; the removal itself runs
// detached, and the debug line is logged before the removal has finished.
void MathHammerStartup::clearHandOver(std::shared_ptr<SecureStorageService> store) {
    try {
        if (!store)
            throw AppException(QStringLiteral("The secure storage service is not available"));
        startDetached(store->clearMathhammerData(), QStringLiteral("Error clearing mathhammer data"));
        LoggingService::debug(QStringLiteral("MathHammer: Cleared persistent data from storage"));
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error clearing mathhammer data: ") + errorText(e));
    }
}
