/*
 * Keeps the calculator's modifier settings, custom target records and hidden-target setting in the
 * store, holds the in-memory rules for hiding targets, and provides a delayed saver for the
 * modifier settings. Hidden built-in targets live twice in the state: a set for lookup and a list
 * for the order hidden, kept in step by setHiddenDefaultTargets. Custom targets carry their own
 * "hidden" flag in each record. The hidden-target setting holds names and custom positions as one
 * JSON text, so it has to be applied after the custom records are loaded. MathHammerSettingsSaver
 * restarts a single-shot timer on each change and writes the state's values when the timer fires
 * or when the save is flushed.
 */
#include "view_models/mathhammer_storage.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "services/logging_service.h"
#include "services/secure_storage_service.h"
#include "view_models/mathhammer_modifiers.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace {

const QString kHiddenTargetsKey = QStringLiteral("mathhammer_hidden_targets");

// The throw is caught by each caller's own catch and logged there.
void requireStore(const std::shared_ptr<SecureStorageService>& store) {
    if (!store)
        throw AppException(QStringLiteral("The secure storage service is not available"));
}

// The length is passed explicitly, so the whole std::string is decoded as UTF-8.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

namespace MathHammerStorage {

// --- Modifier settings -------------------------------------------------------------

QCoro::Task<> loadModifierSettings(std::shared_ptr<MathHammerScreenState> state,
                                   std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen) {
    try {
        requireStore(store);
        const OrderedJson stored = co_await store->getDeviceSettings();
        if (!stillOpen())
            co_return;
        // applyStored returns the keys whose stored value had the wrong kind; those take their
        // defaults and each is logged.
        const QStringList wrong = MathHammerModifiers::applyStored(*state, stored);
        for (const QString& key : wrong)
            LoggingService::warning(QStringLiteral("Error loading modifier settings: ") + key +
                                    QStringLiteral(" is not of its kind; using its default"));
        LoggingService::debug(QStringLiteral("Loaded modifier settings from storage (batch operation)"));
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error loading modifier settings: ") + errorText(e));
        // When the read fails, all settings fall back to defaults, but only for a screen that is
        // still open.
        if (stillOpen())
            MathHammerModifiers::resetToDefaults(*state);
    }
}

// --- Targets --------------------------------------------------------------------------

bool isRecordHidden(const OrderedJson& record) {
    // Only a JSON boolean true counts: a missing key, a non-object record, or "hidden": 1 or
    // "true" all read as shown.
    if (!record.is_object())
        return false;
    const auto it = record.find("hidden");
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// Both containers are rebuilt from `names`, and duplicates keep their first place, e.g.
// ["A","B","A"] gives the order [A,B].
void setHiddenDefaultTargets(MathHammerScreenState& state, const QStringList& names) {
    state._hiddenDefaultTargetOrder.clear();
    state._hiddenDefaultTargets.clear();
    for (const QString& name : names) {
        if (state._hiddenDefaultTargets.contains(name))
            continue;
        state._hiddenDefaultTargets.insert(name);
        state._hiddenDefaultTargetOrder.append(name);
    }
}

// Names in the order list come first; set members missing from that list follow, sorted. Positions
// come out ascending because records are scanned by index, e.g. order [B,A] with record 1 hidden
// gives {"defaultTargets":["B","A"],"customIndices":[1]}.
QString hiddenTargetsText(const MathHammerScreenState& state) {
    OrderedJson names = OrderedJson::array();
    QStringList ordered = state._hiddenDefaultTargetOrder;
    // Names that reached the set some other way follow in a fixed order.
    QStringList rest;
    for (const QString& name : state._hiddenDefaultTargets)
        if (!ordered.contains(name))
            rest.append(name);
    std::sort(rest.begin(), rest.end());
    // The contains test drops order entries that are no longer in the set.
    for (const QString& name : ordered + rest)
        if (state._hiddenDefaultTargets.contains(name))
            names.push_back(name.toStdString());
    OrderedJson positions = OrderedJson::array();
    for (size_t i = 0; i < state._customTargets.size(); ++i)
        if (isRecordHidden(state._customTargets[i]))
            positions.push_back(int(i));
    OrderedJson text = OrderedJson::object();
    text["defaultTargets"] = std::move(names);
    text["customIndices"] = std::move(positions);
    return QString::fromStdString(text.dump());
}

// With no index the name is a built-in target: hiding appends it to the end of the order, and
// showing removes every copy of it.
void toggleTargetHide(MathHammerScreenState& state, const QString& name, std::optional<int> customIndex) {
    if (!customIndex) {
        QStringList names = state._hiddenDefaultTargetOrder;
        if (state._hiddenDefaultTargets.contains(name))
            names.removeAll(name);
        else
            names.append(name);
        setHiddenDefaultTargets(state, names);
        return;
    }
    // An out-of-range position is ignored, and so is a record that is not an object.
    if (*customIndex < 0 || size_t(*customIndex) >= state._customTargets.size())
        return;
    OrderedJson& record = state._customTargets[size_t(*customIndex)];
    if (!record.is_object())
        return;
    // A non-boolean "hidden" counts as shown, so the toggle sets it to true.
    record["hidden"] = !isRecordHidden(record);
}

// Non-object records are left as they are.
void unhideAllTargets(MathHammerScreenState& state) {
    setHiddenDefaultTargets(state, {});
    for (OrderedJson& record : state._customTargets)
        if (record.is_object())
            record["hidden"] = false;
}

QCoro::Task<> loadCustomTargetsData(std::shared_ptr<MathHammerScreenState> state,
                                    std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen) {
    try {
        requireStore(store);
        std::vector<OrderedJson> records = co_await store->getCustomTargetsData();
        if (!stillOpen())
            co_return;
        // Every object record ends up with a "keywords" member; an existing one is kept even if it
        // is not a list.
        for (OrderedJson& record : records)
            if (record.is_object() && !record.contains("keywords"))
                record["keywords"] = OrderedJson::array();
        // Both branches leave _customTargets equal to the read list; for an empty list they differ
        // only in the log line.
        if (!records.empty() || state->_customTargetsLoaded) {
            state->_customTargets = std::move(records);
            LoggingService::debug(QStringLiteral("Loaded %1 custom targets from storage")
                                      .arg(state->_customTargets.size()));
        } else {
            state->_customTargets.clear();
            LoggingService::debug(QStringLiteral("No custom targets data in storage, starting with empty list"));
        }
        state->_customTargetsLoaded = true;
        // A successful read clears the failure flag, which lets saveCustomTargetsData write again.
        state->_customTargetsReadFailed = false;
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error loading custom targets data: ") + errorText(e));
        if (!stillOpen())
            co_return;
        state->_customTargets.clear();
        state->_customTargetsLoaded = true;
        // The failure flag makes saveCustomTargetsData refuse to write, so the unreadable stored
        // list is not replaced by this empty one.
        state->_customTargetsReadFailed = true;
    }
}

QCoro::Task<> loadHiddenTargets(std::shared_ptr<MathHammerScreenState> state,
                                std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen) {
    try {
        requireStore(store);
        const OrderedJson value = co_await store->getDeviceSetting(kHiddenTargetsKey);
        if (!stillOpen())
            co_return;
        // An absent or empty setting returns before any record is touched, so the records keep
        // their own "hidden" values.
        if (value.is_null())
            co_return;
        if (!value.is_string())
            throw AppException(QStringLiteral("The hidden-target setting is not a text"));
        const std::string text = value.get<std::string>();
        if (text.empty())
            co_return;
        // Parsing without exceptions gives a discarded value on bad text, turned into a logged
        // AppException. Every check below throws before the state changes, so a bad setting
        // changes nothing.
        const OrderedJson decoded = OrderedJson::parse(text, nullptr, false);
        if (decoded.is_discarded() || !decoded.is_object())
            throw AppException(QStringLiteral("The hidden-target setting is not a JSON object"));
        QSet<int> positions;
        // A null list is treated as absent.
        if (const auto it = decoded.find("customIndices"); it != decoded.end() && !it->is_null()) {
            if (!it->is_array())
                throw AppException(QStringLiteral("\"customIndices\" is not a list"));
            for (const OrderedJson& p : *it) {
                if (!p.is_number_integer())
                    throw AppException(QStringLiteral("\"customIndices\" holds a value that is not a whole number"));
                const int64_t v = p.get<int64_t>();
                // Negative or oversized positions are dropped silently, while a non-integer entry
                // rejects the whole setting.
                if (v >= 0 && v <= std::numeric_limits<int>::max())
                    positions.insert(int(v));
            }
        }
        QStringList names;
        if (const auto it = decoded.find("defaultTargets"); it != decoded.end() && !it->is_null()) {
            if (!it->is_array())
                throw AppException(QStringLiteral("\"defaultTargets\" is not a list"));
            for (const OrderedJson& n : *it) {
                if (!n.is_string())
                    throw AppException(QStringLiteral("\"defaultTargets\" holds a value that is not a text"));
                names.append(fromUtf8(n.get<std::string>()));
            }
        }
        setHiddenDefaultTargets(*state, names);
        // Every object record is set from the positions: listed ones become hidden and all others
        // shown. Positions past the end are ignored, e.g. {1,5} over three records hides only
        // record 1.
        for (size_t i = 0; i < state->_customTargets.size(); ++i) {
            OrderedJson& record = state->_customTargets[i];
            if (record.is_object())
                record["hidden"] = positions.contains(int(i));
        }
        LoggingService::debug(QStringLiteral("Loaded hidden targets: %1 default, %2 custom")
                                  .arg(state->_hiddenDefaultTargets.size())
                                  .arg(positions.size()));
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error loading hidden targets: ") + errorText(e));
    }
}

QCoro::Task<> saveCustomTargetsData(std::shared_ptr<MathHammerScreenState> state,
                                    std::shared_ptr<SecureStorageService> store) {
    if (state->_customTargetsReadFailed) {
        // What is stored could not be read: writing this list would replace it.
        LoggingService::warning(
            QStringLiteral("Custom targets not saved: the stored custom targets could not be read"));
        co_return;
    }
    try {
        requireStore(store);
        // The store encodes the list once it holds its lock; a copy taken
        // here is the state of this moment, so the save of a later change
        // (queued behind this one) writes the later list.
        std::vector<OrderedJson> records = state->_customTargets;
        // The count is taken before the list is moved into the store.
        const size_t count = records.size();
        co_await store->saveCustomTargetsData(std::move(records));
        LoggingService::debug(QStringLiteral("Saved %1 custom targets").arg(count));
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error saving custom targets data: ") + errorText(e));
    }
}

QCoro::Task<> saveHiddenTargets(std::shared_ptr<const MathHammerScreenState> state,
                                std::shared_ptr<SecureStorageService> store) {
    // The text and both counts are built before the first wait, so they describe the state when
    // the save was called.
    const QString text = hiddenTargetsText(*state);
    const int names = int(state->_hiddenDefaultTargets.size());
    int positions = 0;
    for (const OrderedJson& record : state->_customTargets)
        if (isRecordHidden(record))
            ++positions;
    try {
        requireStore(store);
        // The JSON text is stored as a string value, which is the form loadHiddenTargets expects
        // before it parses it.
        co_await store->saveDeviceSetting(kHiddenTargetsKey, OrderedJson(text.toStdString()));
        LoggingService::debug(QStringLiteral("Saved hidden targets: %1 default, %2 custom").arg(names).arg(positions));
    } catch (const std::exception& e) {
        LoggingService::warning(QStringLiteral("Error saving hidden targets: ") + errorText(e));
    }
}

} // namespace MathHammerStorage

// --- The delayed save ---------------------------------------------------------------------

namespace {

// `defaults` chooses between writing MathHammerModifiers' defaults (Reset) and the state's current
// values.
QCoro::Task<> writeSettings(std::shared_ptr<MathHammerScreenState> state, std::shared_ptr<SecureStorageService> store,
                            bool defaults) {
    try {
        requireStore(store);
        // The change runs inside updateDeviceSettings, so the state's values are read when the
        // store applies the update, not when writeSettings is called.
        std::function<void(OrderedJson&)> change = [state, defaults](OrderedJson& settings) {
            MathHammerModifiers::writeInto(settings, defaults ? MathHammerModifiers::defaultSettings()
                                                              : MathHammerModifiers::settingsOf(*state));
        };
        co_await store->updateDeviceSettings(change);
        LoggingService::debug(defaults ? QStringLiteral("Cleared modifier settings from storage")
                                       : QStringLiteral("Saved modifier settings to storage"));
    } catch (const std::exception& e) {
        LoggingService::warning((defaults ? QStringLiteral("Error clearing modifier settings: ")
                                          : QStringLiteral("Error saving modifier settings: ")) +
                                errorText(e));
    }
}

} // namespace

MathHammerSettingsSaver::MathHammerSettingsSaver(std::shared_ptr<MathHammerScreenState> state,
                                                 std::shared_ptr<SecureStorageService> store, QObject* parent)
    : QObject(parent), m_state(std::move(state)), m_store(std::move(store)),
      m_timer(Clock::instance().createTimer(this)) {
    // Single shot: one fire per schedule, and restarting it moves the write later.
    m_timer->setSingleShot(true);
    // The lambda uses `this`; the destructor stops the timer so it cannot fire against a saver
    // being destroyed.
    connect(m_timer.get(), &Timer::timeout, this, [this] {
        LoggingService::debug(QStringLiteral("🔧 SAVE MODIFIER SETTINGS TIMER EXECUTING"));
        startWrite();
    });
}

MathHammerSettingsSaver::~MathHammerSettingsSaver() {
    // The timer is a child: stop it first so it cannot fire half torn down.
    if (m_timer)
        m_timer->stop();
}

void MathHammerSettingsSaver::schedule() {
    LoggingService::debug(QStringLiteral("🔧 SAVE MODIFIER SETTINGS CALLED"));
    // Stopping and restarting keeps only the latest change's delay, e.g. changes at 0 ms and 300
    // ms give one write at 800 ms.
    m_timer->stop();
    m_timer->start(kDelay);
}

bool MathHammerSettingsSaver::isPending() const {
    return m_timer->isActive();
}

void MathHammerSettingsSaver::flush() {
    // With nothing pending there is nothing to write.
    if (!m_timer->isActive())
        return;
    // The timer is stopped before the write so the same save does not run a second time when it
    // would have fired.
    m_timer->stop();
    startWrite();
}

void MathHammerSettingsSaver::startWrite() {
    // The write is not awaited; its failures are logged inside writeSettings.
    startDetached(writeSettings(m_state, m_store, false), QStringLiteral("Error saving modifier settings"));
}

QCoro::Task<> MathHammerSettingsSaver::writeDefaults() {
    // The timer is left running, so a pending delayed save later writes the state's values over
    // these defaults.
    co_await writeSettings(m_state, m_store, true);
}
