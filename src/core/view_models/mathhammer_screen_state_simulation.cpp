/*
 * Builds and keeps the snapshot of weapons, modifiers and target that the simulation panel runs
 * against. _openMonteCarloDetail stores the target and calls _updateMonteCarloData, which copies
 * the selected weapon modes with their edited values applied and records the current modifiers.
 * closeMonteCarloDetail clears the snapshot, and monteCarloInputs hands it out only while all four
 * parts are set. Counters in m_monteCarloIdentity are renewed on each change, so a consumer can
 * tell a new snapshot from an old one.
 */
#include "view_models/mathhammer_screen_state.h"

#include "platform/notifier.h"

// Opening, feeding and closing the simulation result panel.

bool MathHammerScreenState::isMonteCarloCandidate(const Profile& profile) const {
    // A candidate is a profile of the current ranged or melee type that the user has not removed.
    return !_removedProfileKeys.contains(_getProfileKey(profile)) && isWeaponOfType(profile, _isRanged);
}

ProfileList MathHammerScreenState::monteCarloCandidates() const {
    ProfileList candidates;
    for (const auto& p : weaponProfiles)
        if (p && isMonteCarloCandidate(*p))
            candidates.append(p);
    return candidates;
}

bool MathHammerScreenState::_openMonteCarloDetail(const TargetProfile& target) {
    // With no candidate the panel stays closed, and an error snackbar is shown instead.
    if (monteCarloCandidates().isEmpty()) {
        Notifier::instance().showSnackbar(
            Snackbar::error(QString(), QStringLiteral("No weapons available for simulation")));
        return false;
    }
    _monteCarloTarget = target;
    // A fresh identity number marks a new target, even when the same target is opened again.
    m_monteCarloIdentity.target = m_nextMonteCarloIdentity++;
    _updateMonteCarloData();
    return isMonteCarloOpen();
}

SimulationModifiers MathHammerScreenState::simulationModifiers() const {
    SimulationModifiers m;
    m.hitModifier = _hitModifier;
    m.woundModifier = _woundModifier;
    m.apModifier = _apModifier;
    m.damageModifier = _damageModifier;
    m.hitRerollLevel = _hitRerollLevel;
    m.woundRerollLevel = _woundRerollLevel;
    m.damageReroll = _damageReroll;
    m.attackReroll = _attackReroll;
    m.cover = _cover;
    m.withinHalfRange = _withinHalfRange;
    m.stationary = _stationary;
    m.devastatingWounds = _devastatingWounds;
    m.lethalHits = _lethalHits;
    m.overwatch = _overwatch;
    m.sustainedHits = _sustainedHits;
    m.criticalHitOn = _criticalHitOn;
    m.criticalWoundOn = _criticalWoundOn;
    m.charged = _charged;
    m.attacksModifier = _attacksModifier;
    m.skillModifier = _skillModifier;
    m.strengthModifier = _strengthModifier;
    m.isRanged = _isRanged;
    return m;
}

MathHammerScreenState::MonteCarloRefresh MathHammerScreenState::_updateMonteCarloData() {
    // Without a target the panel is not open, so nothing is rebuilt.
    if (!_monteCarloTarget)
        return MonteCarloRefresh::NotOpen;
    if (monteCarloCandidates().isEmpty()) {
        closeMonteCarloDetail();
        return MonteCarloRefresh::Closed;
    }
    // The weapon table's lists for the chosen type, as its last build left them.
    regroupProfiles();
    ProfileList chosen;
    // Each group contributes its selected mode. A missing or out-of-range index falls back to the
    // first mode, so a stale selection never reads past the list. Empty groups contribute nothing.
    for (int position = 0; position < _groupedProfiles.size(); ++position) {
        const ProfileList& modes = _groupedProfiles[position];
        if (modes.isEmpty())
            continue;
        const int index = _selectedModeIndices.value(position, 0);
        chosen.append(modes[index >= 0 && index < modes.size() ? index : 0]);
    }
    chosen.append(_ungroupedProfiles);

    ProfileList copies;
    QStringList originalKeys;
    for (const auto& profile : chosen) {
        if (!profile)
            continue;
        const QString key = _getProfileKey(*profile);
        CharacteristicList characteristics;
        characteristics.reserve(profile->characteristics.size());
        for (const auto& c : profile->characteristics) {
            // Edits are keyed by the profile key, "::" and the characteristic name. A null edit
            // keeps the original characteristic.
            const auto edit = c ? _editedValues.constFind(key + QStringLiteral("::") + c->name) : _editedValues.constEnd();
            if (c && edit != _editedValues.constEnd() && !edit->isNull()) {
                // The edited value goes into a new characteristic marked isModified, so the
                // original characteristic object is left as it was.
                auto edited = std::make_shared<Characteristic>();
                edited->name = c->name;
                edited->typeId = c->typeId;
                edited->value = *edit;
                edited->isModified = true;
                characteristics.append(edited);
            } else {
                characteristics.append(c);
            }
        }
        Profile::Changes changes;
        changes.characteristics = characteristics;
        copies.append(profile->copyWith(changes));
        // originalKeys stays aligned by index with copies, because both are appended for the same
        // non-null profiles.
        originalKeys.append(key);
    }
    SimulationModifiers modifiers = simulationModifiers();
    _monteCarloProfiles = copies;
    _monteCarloModifiers = modifiers;
    _monteCarloOriginalProfileKeys = originalKeys;
    // Both identities are renewed on every refresh, even when the modifiers did not change.
    m_monteCarloIdentity.modifiers = m_nextMonteCarloIdentity++;
    m_monteCarloIdentity.originalProfileKeys = m_nextMonteCarloIdentity++;
    return MonteCarloRefresh::Refreshed;
}

void MathHammerScreenState::closeMonteCarloDetail() {
    // Clearing the target is what makes _updateMonteCarloData treat the panel as closed.
    _monteCarloTarget.reset();
    _monteCarloProfiles.reset();
    _monteCarloModifiers.reset();
    _monteCarloOriginalProfileKeys.reset();
}

std::optional<MonteCarloInputs> MathHammerScreenState::monteCarloInputs(const QString& unitName) const {
    // All four parts must be set, so after closeMonteCarloDetail this returns nullopt.
    if (!_monteCarloTarget || !_monteCarloProfiles || !_monteCarloModifiers || !_monteCarloOriginalProfileKeys)
        return std::nullopt;
    MonteCarloInputs inputs;
    inputs.target = *_monteCarloTarget;
    inputs.weaponProfiles = *_monteCarloProfiles;
    // profileCounts and editedValues are read from the live state, not from the snapshot.
    inputs.profileCounts = profileCounts;
    inputs.modifiers = *_monteCarloModifiers;
    inputs.isRanged = _isRanged;
    inputs.unitName = unitName;
    inputs.editedValues = _editedValues;
    inputs.originalProfileKeys = *_monteCarloOriginalProfileKeys;
    inputs.identity = m_monteCarloIdentity;
    return inputs;
}
