#pragma once

#include "platform/clock.h"
#include "view_models/mathhammer_screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SecureStorageService;

// What the calculator keeps in the encrypted store besides the hand-over:
// the 21 modifier settings, the custom target records ("custom_target_data")
// and the hidden-target setting ("mathhammer_hidden_targets" inside
// "device_settings"). Loads and saves catch and log their own failures (at
// warning level) and never throw; nothing is shown to the user.
namespace MathHammerStorage {

// --- Modifier settings -------------------------------------------------------------
// Reads the 21 settings in one call; a setting of another kind takes its own
// default and is logged. Nothing is changed once `stillOpen` answers false.
QCoro::Task<> loadModifierSettings(std::shared_ptr<MathHammerScreenState> state,
                                   std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen);

// --- Targets --------------------------------------------------------------------------
// "custom_target_data" into `_customTargets` (records without "keywords" get
// an empty list); a failed read leaves no custom targets.
QCoro::Task<> loadCustomTargetsData(std::shared_ptr<MathHammerScreenState> state,
                                    std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen);
// The hidden-target setting into the state; an absent or empty setting
// leaves the records' own "hidden" values; a bad one changes nothing.
QCoro::Task<> loadHiddenTargets(std::shared_ptr<MathHammerScreenState> state,
                                std::shared_ptr<SecureStorageService> store, std::function<bool()> stillOpen);
// Writes the whole list as it is when the write runs.
QCoro::Task<> saveCustomTargetsData(std::shared_ptr<MathHammerScreenState> state,
                                    std::shared_ptr<SecureStorageService> store);
// Writes the setting text built from the state when called.
QCoro::Task<> saveHiddenTargets(std::shared_ptr<const MathHammerScreenState> state,
                                std::shared_ptr<SecureStorageService> store);

// {"defaultTargets":[names in the order hidden],"customIndices":[ascending positions]}
QString hiddenTargetsText(const MathHammerScreenState& state);
// Hides a shown target or shows a hidden one (a built-in by name, a custom
// one by its position).
void toggleTargetHide(MathHammerScreenState& state, const QString& name, std::optional<int> customIndex);
void unhideAllTargets(MathHammerScreenState& state);
// The built-in names hidden, in the order they were hidden.
void setHiddenDefaultTargets(MathHammerScreenState& state, const QStringList& names);
bool isRecordHidden(const OrderedJson& record);

} // namespace MathHammerStorage

// The delayed save of the modifier settings: 500 ms after the latest change
// all 21 settings are written in one read-modify-write of "device_settings"
// (one hold of the store's lock), with the values the state holds when the
// write runs. The timer comes from the clock seam.
class MathHammerSettingsSaver : public QObject {
    Q_OBJECT
public:
    static constexpr Milliseconds kDelay{500};

    MathHammerSettingsSaver(std::shared_ptr<MathHammerScreenState> state, std::shared_ptr<SecureStorageService> store,
                            QObject* parent = nullptr);
    ~MathHammerSettingsSaver() override;

    // Restarts the delayed save.
    void schedule();
    bool isPending() const;
    // Writes a pending save at once without waiting for it (closing).
    void flush();
    // Writes the defaults at once (Reset); a pending delayed save keeps running.
    QCoro::Task<> writeDefaults();

private:
    void startWrite();

    std::shared_ptr<MathHammerScreenState> m_state;
    std::shared_ptr<SecureStorageService> m_store;
    std::unique_ptr<Timer> m_timer;
};
