// Unit and force creation: a new unit of a force from a catalogue entry
// (saved default or the game data's defaults), a new force from a force
// entry with the automatic selections of the two known force entries.
#include "controllers/app_controller.h"

#include "platform/app_exception.h"
#include "rules/rules_engine.h"
#include "services/logging_service.h"

#include <algorithm>

namespace {

// Makes a roster the rules' current roster for the lifetime of the object
// (the controller's observers are not told; the previous one comes back, with
// the selected selection it had when it is still in it).
class RulesRosterScope {
public:
    RulesRosterScope(RulesContext& context, std::shared_ptr<ArmyList> armyList)
        : m_context(context), m_previous(context.currentArmyListPtr()),
          m_previousSelectedId(context.selectedSelectionId()) {
        context.setCurrentArmyList(std::move(armyList));
    }
    ~RulesRosterScope() {
        m_context.setCurrentArmyList(m_previous);
        m_context.setSelectedSelection(m_context.findSelection(m_previousSelectedId));
    }
    RulesRosterScope(const RulesRosterScope&) = delete;
    RulesRosterScope& operator=(const RulesRosterScope&) = delete;

private:
    RulesContext& m_context;
    std::shared_ptr<ArmyList> m_previous;
    QString m_previousSelectedId;
};

} // namespace

Selection* AppController::selectedSelection() const {
    return m_rulesContext->selectedSelection();
}

void AppController::setSelectedSelection(Selection* selection) {
    m_rulesContext->setSelectedSelection(selection);
    emit selectedSelectionChanged();
}

QCoro::Task<Selection*> AppController::addSelectionFromEntry(std::shared_ptr<Force> force,
                                                             Shared<SelectionEntry> entry,
                                                             std::function<void()> onAdded) {
    if (entry->id == kListNotesEntryId) {
        emit listNotesDialogRequested();
        if (force)
            force->showListNotesDialog();
        co_return nullptr;
    }
    Selection* const previousSelection = selectedSelection();
    std::unique_ptr<Selection> unit;
    try {
        const Shared<SelectionEntry> resolved = m_rulesEngine->resolveProfiles(entry);
        unit = m_rulesEngine->newUnitFromEntry(*resolved);
        setSelectedSelection(unit.get());
        const bool applied = co_await applyUnitDefaultConfig(resolved, unit.get());
        if (!applied)
            m_rulesEngine->addUnitDefaultChildren(*unit, *resolved);
        RulesEngine::reduceDuplicateCosts(*unit);
        // The saved defaults are read from the store: meanwhile another
        // roster (a synchronised copy, another screen's) may have taken the
        // force's place. A unit put there would be lost without a word.
        const std::shared_ptr<ArmyList>& current = m_rulesContext->currentArmyListPtr();
        if (!current || !force || !std::any_of(current->forces().begin(), current->forces().end(),
                                               [&force](const auto& held) { return held == force; }))
            throw AppException(QStringLiteral("the roster changed while the unit was made"));
    } catch (const std::exception& e) {
        // Nothing of the unit stays: it was never appended, and the
        // selection it replaced as the selected one comes back.
        if (selectedSelection() == unit.get())
            setSelectedSelection(previousSelection);
        const QString message =
            QStringLiteral("Failed to add ") + entry->name + QStringLiteral(": ") + errorText(e);
        LoggingService::error(message, LogError(e));
        setErrorMessage(message);
        co_return nullptr;
    }
    Selection* added = force->appendSelection(std::move(unit));
    if (onAdded)
        onAdded();
    co_return added;
}

std::shared_ptr<Force> AppController::forceFromEntry(const ForceEntry& forceEntry,
                                                     const QString& catalogueName) {
    return std::make_shared<Force>(forceEntry.id, forceEntry.name, QString(), catalogueName, QString());
}

SharedList<SelectionEntry> AppController::automaticSelectionEntries(const SharedEntryIndex& index,
                                                                    const QString& forceEntryId,
                                                                    const QString& catalogueName) {
    const bool standard = forceEntryId == kStandardForceEntryId;
    if (!standard && forceEntryId != kCrusadeForceEntryId)
        return {};
    auto first = [&](const std::function<bool(const QString&)>& matches) -> Shared<SelectionEntry> {
        for (const auto& candidate : index.sharedSelectionEntries) {
            if (matches(candidate->name))
                return candidate;
        }
        return nullptr;
    };
    auto named = [&](const QString& name) { return first([&](const QString& n) { return n == name; }); };
    auto containing = [&](const QString& word) {
        return first([&](const QString& n) { return n.contains(word); });
    };

    const Shared<SelectionEntry> detachment = catalogueName.contains(QLatin1String("Imperial Fists"))
                                                  ? named(QStringLiteral("Detachment"))
                                                  : containing(QStringLiteral("Detachment"));
    SharedList<SelectionEntry> found;
    const Shared<SelectionEntry> candidates[] = {
        named(QStringLiteral("Show/Hide Options")),
        standard ? detachment : named(QStringLiteral("Order of Battle")),
        standard ? containing(QStringLiteral("Battle Size")) : detachment,
    };
    for (const auto& candidate : candidates) {
        if (candidate)
            found.append(candidate);
    }
    if (catalogueName.contains(QLatin1String("Chaos Daemons"))) {
        for (const QLatin1String god : {QLatin1String("Khorne"), QLatin1String("Nurgle"),
                                        QLatin1String("Slaanesh"), QLatin1String("Tzeentch")}) {
            if (const auto toggle = named(QStringLiteral("Show ") + god + QStringLiteral(" Daemons")))
                found.append(toggle);
        }
    }
    return found;
}

QCoro::Task<> AppController::addForceFromEntry(std::shared_ptr<ArmyList> armyList, ForceEntry forceEntry,
                                               Shared<GameSystem> gameSystem, QString catalogue) {
    LoggingService::info(QStringLiteral("Adding force ") + forceEntry.name +
                         QStringLiteral(" for game system ") +
                         (gameSystem ? gameSystem->name : QStringLiteral("none")));
    const std::shared_ptr<Force> force = forceFromEntry(forceEntry, catalogue);
    RosterForceAccess::appendForce(*armyList, force);
    const SharedList<SelectionEntry> automatic =
        automaticSelectionEntries(m_rulesContext->index, forceEntry.id, catalogue);
    if (automatic.isEmpty())
        co_return;
    // While they are built, the new roster is the one the rules count in and
    // whose catalogue the saved defaults belong to.
    const RulesRosterScope scope(*m_rulesContext, armyList);
    const std::function<void()> nothingToDo;
    for (const auto& entry : automatic) {
        // A force that lacks one of its automatic selections is no force:
        // the failure (already logged) ends the building.
        if (!co_await addSelectionFromEntry(force, entry, nothingToDo))
            throw std::runtime_error(
                errorMessage().value_or(QStringLiteral("Failed to add ") + entry->name).toStdString());
    }
}
