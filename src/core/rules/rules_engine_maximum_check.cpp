// Defaults that break a maximum: an option the building takes of its own
// accord is given back when, with it, a "selections" maximum fails that held
// without it (its own, or one a modifier lowers once it is there).

#include "rules/rules_engine.h"

#include "rules/constraints_service.h"
#include "rules/data_walk_guard.h"
#include "rules/rules_engine_paths.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <QSet>

namespace {

// A record whose maximums the check reads, with the selection standing for
// it under the receiver (the receiver itself for a group).
struct CheckedOwner {
    const SelectionEntry* entry = nullptr;
    const SelectionEntryGroup* group = nullptr;
};

// The maximums that count here: on "selections", counted within the unit
// (the roster and force counts are the roster's business, not a default's).
SharedList<Constraint> unitMaximums(const SharedList<Constraint>& constraints) {
    SharedList<Constraint> maximums;
    for (const auto& constraint : constraints) {
        if (constraint->type == QLatin1String("max") && constraint->field == QLatin1String("selections") &&
            constraint->scope != QLatin1String("force") && constraint->scope != QLatin1String("roster"))
            maximums.append(constraint);
    }
    return maximums;
}

class OwnerCollector {
public:
    explicit OwnerCollector(const RulesEngine& engine)
        : m_engine(engine), m_guard(QStringLiteral("maximum check")) {}

    QList<CheckedOwner> owners;

    // The entry's child entries, linked entries and groups (not the entry).
    void addMembersOf(const SelectionEntry& entry) {
        for (const auto& child : entry.selectionEntries)
            owners.append({child.get(), nullptr});
        addLinks(entry.entryLinks);
        for (const auto& group : entry.selectionEntryGroups)
            addGroup(*group);
    }

    // The group, its entries, linked entries and groups, and its nested groups alike.
    void addGroup(const SelectionEntryGroup& group) {
        const DataWalkGuard::Step step(m_guard, group.id, group.name);
        if (!step)
            return;
        owners.append({nullptr, &group});
        for (const auto& entry : group.selectionEntries)
            owners.append({entry.get(), nullptr});
        addLinks(group.entryLinks);
        for (const auto& nested : group.selectionEntryGroups)
            addGroup(*nested);
    }

private:
    void addLinks(const SharedList<EntryLink>& links) {
        for (const auto& link : links) {
            const LinkTarget target = m_engine.getSelectionEntryFromEntryLink(*link, {.allowGroups = true});
            if (!target.found())
                continue;
            if (target.isGroup()) {
                m_kept.append(target.group());
                addGroup(*target.group());
            } else {
                m_kept.append(target.entry());
                owners.append({target.entry().get(), nullptr});
            }
        }
    }

    const RulesEngine& m_engine;
    DataWalkGuard m_guard;
    // Link targets made for this check live as long as it.
    QList<std::shared_ptr<const void>> m_kept;
};

const SharedList<Constraint>& constraintsOf(const RulesSubject& owner) {
    static const SharedList<Constraint> none;
    if (const SelectionEntry* entry = owner.selectionEntry())
        return entry->constraints;
    if (const SelectionEntryGroup* group = owner.selectionEntryGroup())
        return group->constraints;
    return none;
}

} // namespace

QStringList RulesEngine::failingMaximums(Selection& receiver, const RulesSubject& scope,
                                         SelectionBuild& build) const {
    const SelectionBuild::InTree inTree(build);
    Selection* unit = &receiver;
    while (unit->parent())
        unit = unit->parent();

    OwnerCollector collector(*this);
    if (const SelectionEntry* entry = scope.selectionEntry())
        collector.addMembersOf(*entry);
    else if (const SelectionEntryGroup* group = scope.selectionEntryGroup())
        collector.addGroup(*group);

    const ConstraintsService service(*this);
    // The roster and force counts are left out, so no force is read.
    const Force noForce{QString(), QString(), QString(), QString(), QString()};
    QStringList failing;
    // The owner's maximums one by one, then its error modifiers (each a key
    // of its message, which names no count).
    const auto check = [&](const RulesSubject& owner, const QString& id, Selection& own, bool isGroup,
                           const SelectionEntryGroup* group) {
        for (const auto& maximum : unitMaximums(constraintsOf(owner))) {
            if (!service
                     ._checkConstraints({maximum}, *unit, own, noForce, owner, isGroup, {}, group,
                                        receiver.number, true)
                     .isEmpty())
                failing << id + QLatin1Char('/') + maximum->id;
        }
        for (const ConstraintViolation& error :
             service._checkConstraints({}, *unit, own, noForce, owner, isGroup, {}, group, receiver.number))
            failing << id + QStringLiteral("/error") + error.message;
    };
    for (const CheckedOwner& owner : std::as_const(collector.owners)) {
        if (owner.group) {
            check(*owner.group, owner.group->id, receiver, true, owner.group);
            continue;
        }
        for (const auto& child : receiver.selections()) {
            if (RulesPaths::lastSegment(child->entryId) == owner.entry->id)
                check(*owner.entry, owner.entry->id, *child, false, nullptr);
        }
    }
    return failing;
}

QStringList RulesEngine::missingRequirements(Selection& added, const SelectionEntry& entry,
                                             SelectionBuild& build) const {
    const SelectionBuild::InTree inTree(build);
    Selection* unit = &added;
    while (unit->parent())
        unit = unit->parent();
    OwnerCollector collector(*this);
    collector.addMembersOf(entry);
    const ConstraintsService service(*this);
    QStringList missing;
    for (const CheckedOwner& owner : std::as_const(collector.owners)) {
        const RulesSubject subject = owner.group ? RulesSubject(*owner.group) : RulesSubject(*owner.entry);
        if (isEntryHidden(subject, unit))
            continue;
        int64_t count = 0;
        for (const auto& child : added.selections()) {
            const bool standsFor = owner.group
                                       ? child->entryGroupId && child->entryGroupId->contains(owner.group->id)
                                       : RulesPaths::lastSegment(child->entryId) == owner.entry->id;
            if (standsFor)
                count = NumberUtils::saturatingAdd(count, child->number);
        }
        for (const auto& constraint :
             service.processConstraintModifiers(constraintsOf(subject), added, subject, unit)) {
            if (constraint->type != QLatin1String("min") ||
                constraint->field != QLatin1String("selections") ||
                constraint->scope != QLatin1String("parent") || constraint->value <= 0)
                continue;
            if (count < NumberUtils::saturatingMul(constraint->value, added.number))
                missing << subject.id() + QLatin1Char('/') + constraint->id;
        }
    }
    return missing;
}

bool RulesEngine::addKeepingMaximums(Selection& receiver, const RulesSubject& scope, SelectionBuild& build,
                                     const SelectionEntry& entry, const std::function<void()>& add) const {
    const QStringList before = failingMaximums(receiver, scope, build);
    const size_t childrenBefore = receiver.selections().size();
    add();
    if (receiver.selections().size() <= childrenBefore)
        return false; // nothing was added
    Selection* added = receiver.selections().back().get();
    QString broken;
    for (const QString& key : failingMaximums(receiver, scope, build)) {
        if (!before.contains(key)) {
            broken = key;
            break;
        }
    }
    if (broken.isEmpty()) {
        const QStringList missing = missingRequirements(*added, entry, build);
        if (!missing.isEmpty())
            broken = missing.first();
    }
    if (broken.isEmpty())
        return true;
    LoggingService::info(QStringLiteral("Default ") + entry.name +
                         QStringLiteral(" breaks a limit once added (") + broken +
                         QStringLiteral("), taking it back"));
    receiver.takeSelection(added);
    return false;
}
