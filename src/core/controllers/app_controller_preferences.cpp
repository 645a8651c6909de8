// The six device preferences: read from and written to the device settings of
// the encrypted store, shown through the controller's properties.
#include "controllers/app_controller.h"

#include "services/logging_service.h"
#include "services/secure_storage_service.h"

#include <array>

namespace {

using Json = AppController::Json;

// Kind decides how applyPreference checks a value and which family of fields it writes.
// notifyPreference does not use it and dispatches on the key instead.
enum class Kind { Flag, Multiplier, Name };

// One table row. The key is both the device-setting name passed to the store and the string that
// applyPreference and notifyPreference compare against.
struct Preference {
    QString key;
    Kind kind;
    // Applied when the store holds null for the key, on reset, and after a failed load. On a first
    // load it is also written back to the store.
    Json defaultValue;
};

const std::array<Preference, 6>& preferences() {
    // A function-local static, built once on first use. Its row order is the order in which
    // preferences are loaded, reset and notified.
    static const std::array<Preference, 6> table{{
        {QStringLiteral("showFactionFolders"), Kind::Flag, Json(false)},
        {QStringLiteral("unitCardsStartExpanded"), Kind::Flag, Json(true)},
        {QStringLiteral("selectionGroupsStartExpanded"), Kind::Flag, Json(true)},
        {QStringLiteral("fontSizeMultiplier"), Kind::Multiplier, Json(1.0)},
        {QStringLiteral("playerName"), Kind::Name, Json("")},
        {QStringLiteral("teamName"), Kind::Name, Json("")},
    }};
    return table;
}

// A linear search over the six rows. It returns a pointer into the static table, which stays valid
// for the program's life, or nullptr for any unknown key.
const Preference* findPreference(const QString& key) {
    for (const Preference& preference : preferences())
        if (preference.key == key)
            return &preference;
    return nullptr;
}

// A value as the log lines show it: texts bare, numbers and flags as written.
QString display(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // An indent of -1 gives compact one-line output. The replace handler substitutes invalid UTF-8
    // instead of throwing, so building a log line never fails on a bad string.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

double multiplierOf(const Json& value) {
    // Any JSON number, integer or floating, converts. A string, null or boolean falls back to 1.0,
    // so the text "1.5" gives 1.0.
    return value.is_number() ? value.get<double>() : 1.0;
}

} // namespace

const QStringList& AppController::preferenceKeys() {
    // Built once, in table order, so the fourth key is "fontSizeMultiplier".
    static const QStringList keys = [] {
        QStringList list;
        for (const Preference& preference : preferences())
            list.append(preference.key);
        return list;
    }();
    return keys;
}

// Sets one field without notifying. A stored value (`fromStore`) counts as a
// flag only when it is the boolean true, and a stored name must be a text; a
// value being saved must be a boolean for a flag and is shown as text for a
// name. The multiplier takes any number, else 1.0.
void AppController::applyPreference(const QString& key, const Json& value, bool fromStore) {
    const Preference* preference = findPreference(key);
    // Unknown keys change nothing. savePreference still stores them, but skips this call for them.
    if (!preference)
        return;
    switch (preference->kind) {
    case Kind::Flag: {
        bool flag = false;
        // From the store, anything other than exactly the boolean true reads as false (the text
        // "true" or the number 1, for example) instead of failing the load.
        if (fromStore)
            flag = value.is_boolean() && value.get<bool>();
        else if (value.is_boolean())
            flag = value.get<bool>();
        else
            throw AppException(key + QStringLiteral(" takes true or false"));
        // Only Flag rows reach this point, so the final else covers the third flag key,
        // "selectionGroupsStartExpanded".
        if (key == QLatin1String("showFactionFolders"))
            m_showFactionFolders = flag;
        else if (key == QLatin1String("unitCardsStartExpanded"))
            m_unitCardsStartExpanded = flag;
        else
            m_selectionGroupsStartExpanded = flag;
        break;
    }
    case Kind::Multiplier:
        m_fontSizeMultiplier = multiplierOf(value);
        break;
    case Kind::Name: {
        // A stored non-text throws. loadAllPreferences catches this and resets all six preferences
        // to their defaults.
        if (fromStore && !value.is_string())
            throw AppException(QStringLiteral("The stored ") + key + QStringLiteral(" is not a text"));
        // When a value is being saved, a non-text is shown as its dump: 42 becomes "42", true
        // becomes "true".
        const QString text = display(value);
        if (key == QLatin1String("playerName"))
            m_playerName = text;
        else
            m_teamName = text;
        break;
    }
    }
}

void AppController::resetPreferencesToDefaults() {
    // fromStore is true, so the defaults pass the lenient store rules. Every default in the table
    // satisfies them, so nothing throws here.
    for (const Preference& preference : preferences())
        applyPreference(preference.key, preference.defaultValue, true);
}

// Each signal carries the field's current value, so call this after applyPreference. Unknown keys
// emit nothing.
void AppController::notifyPreference(const QString& key) {
    if (key == QLatin1String("showFactionFolders"))
        emit showFactionFoldersChanged(m_showFactionFolders);
    else if (key == QLatin1String("unitCardsStartExpanded"))
        emit unitCardsStartExpandedChanged(m_unitCardsStartExpanded);
    else if (key == QLatin1String("selectionGroupsStartExpanded"))
        emit selectionGroupsStartExpandedChanged(m_selectionGroupsStartExpanded);
    else if (key == QLatin1String("fontSizeMultiplier"))
        emit fontSizeMultiplierChanged(m_fontSizeMultiplier);
    else if (key == QLatin1String("playerName"))
        emit playerNameChanged(m_playerName);
    else if (key == QLatin1String("teamName"))
        emit teamNameChanged(m_teamName);
}

void AppController::notifyAllPreferences() {
    for (const Preference& preference : preferences())
        notifyPreference(preference.key);
}

QCoro::Task<> AppController::loadAllPreferences() {
    LoggingService::info(QStringLiteral("Loading all preferences..."));
    try {
        auto storage = ServiceRegistry::instance().shared<SecureStorageService>();
        for (const Preference& preference : preferences()) {
            // Settings are read one at a time, each awaited before the next key.
            const Json value = co_await storage->getDeviceSetting(preference.key);
            // Null means the key was never stored. The default is applied, then persisted so the
            // next load finds a value.
            if (value.is_null()) {
                applyPreference(preference.key, preference.defaultValue, true);
                LoggingService::info(QStringLiteral("No ") + preference.key +
                                     QStringLiteral(" setting found, using default: ") +
                                     display(preference.defaultValue));
                co_await storage->saveDeviceSetting(preference.key, preference.defaultValue);
            } else {
                // A stored name that is not a text throws here and ends the loop. Keys already
                // applied keep their values only until the catch resets them.
                applyPreference(preference.key, value, true);
                LoggingService::info(QStringLiteral("Loaded ") + preference.key +
                                     QStringLiteral(" setting: ") + display(value));
            }
        }
        // Every listener hears, also where nothing changed.
        notifyAllPreferences();
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error loading preferences: ") + errorText(e));
        // Any failure (registry, store read or write, or applyPreference) discards the partly
        // loaded values. All six go back to their defaults, and every listener is told.
        resetPreferencesToDefaults();
        notifyAllPreferences();
    }
}

QCoro::Task<bool> AppController::savePreference(QString key, Json value) {
    LoggingService::info(QStringLiteral("Saving preference ") + key + QStringLiteral(": ") + display(value));
    try {
        auto storage = ServiceRegistry::instance().shared<SecureStorageService>();
        // Stored first, then shown: a failed write leaves the field as it was.
        co_await storage->saveDeviceSetting(key, value);
        // The write above happens for any key. Only a key in the table changes a field and emits a
        // signal.
        if (findPreference(key)) {
            // fromStore is false here, so a non-boolean flag throws AppException after the value
            // was already stored. The catch logs it, and the call yields false.
            applyPreference(key, value, false);
            notifyPreference(key);
        }
        LoggingService::info(QStringLiteral("Updated ") + key + QStringLiteral(" observable to: ") +
                             display(value));
        // True only after the write succeeded and, for a known key, the field was updated and
        // announced.
        co_return true;
    } catch (const std::exception& e) {
        LoggingService::error(QStringLiteral("Error saving preference ") + key + QStringLiteral(": ") +
                              errorText(e));
    }
    co_return false;
}
