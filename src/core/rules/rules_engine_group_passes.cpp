// The two passes over a group's nested groups that spend the group's
// remaining minimum on their entries: the first driven by each nested group's
// minimum, the second (while the minimum is still unmet) by its maximum.

#include "rules/group_filling.h"
#include "rules/rules_engine.h"
#include "rules/rules_engine_paths.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <algorithm>

using FillingRules::selectionsMax;
using FillingRules::selectionsMin;

namespace {

// An entry of a nested group with the value of one of its constraints.
struct RankedEntry {
    // Spends the enclosing group's remaining minimum on the entries of its nested groups in two
    // passes, each pass running a NestedGroupPass for every nested group. A pass first sets a
    // target. In the first pass the target is the group's minimum. In the second it is the group's
    // maximum passed through the engine's applyErrorModifierAdjustment, and the running total
    // starts from the children already in the group. The pass then adds in three steps: entries
    // with a minimum, entries with a maximum, then a default entry. Every addition is capped by
    // room() and by the engine's limit. All passes share one GroupFilling, so modelsAdded grows
    // across nested groups and passes.
    Shared<SelectionEntry> entry;
    // The selections minimum or maximum, evaluated when the entry is ranked, with constraints
    // processed against the current filling.
    int64_t value = 0;
};

// Builds a log line with the nested group's total and target, and the enclosing filling's added
// count and minimum.
QString progress(const QString& prefix, const QString& groupName, int64_t total, int64_t target,
                 const GroupFilling& filling) {
    return prefix + groupName + QStringLiteral(" has ") + QString::number(total) +
           QStringLiteral(" models added out of ") + QString::number(target) +
           QStringLiteral(" needed, and overall ") + QString::number(filling.modelsAdded) +
           QStringLiteral(" models added, and ") + QString::number(filling.remainingMinimum) +
           QStringLiteral(" minimum number");
}

// One pass over one nested group: its target, its running total and the
// additions towards both (and towards the enclosing group's minimum).
class NestedGroupPass {
public:
    // Holds references only; it is built and run at once for each nested group.
    NestedGroupPass(const RulesEngine& engine, GroupFilling& filling, const SelectionEntryGroup& group,
                    bool second)
        : m_engine(engine), m_filling(filling), m_group(group), m_second(second) {}

    void run() {
        const QString pass = m_second ? QStringLiteral("Second pass") : QStringLiteral("First pass");
        LoggingService::info(pass + QStringLiteral(" - Processing group: ") + m_group.name);
        const SharedList<Constraint> constraints = m_filling.processed(m_group.constraints, m_group);
        if (m_second) {
            // With no maximum the target is 1.
            m_target = selectionsMax(constraints, 1);
            LoggingService::info(QStringLiteral("Group max: ") + QString::number(m_target));
            m_target = m_engine.applyErrorModifierAdjustment(m_filling.receiver, m_target, m_group,
                                                             m_filling.receiver.selections(),
                                                             QStringLiteral("group"));
            // Only children whose last path segment is this group count, so existing selections
            // already fill part of the second-pass target.
            for (const auto& child : m_filling.receiver.selections()) {
                if (child->entryGroupId && RulesPaths::lastSegment(*child->entryGroupId) == m_group.id)
                    m_total = NumberUtils::saturatingAdd(m_total, child->number);
            }
        } else {
            // A negative minimum becomes 0; with a target of 0, full() is already true, so a group
            // without a minimum gets nothing in the first pass.
            m_target = std::max<int64_t>(selectionsMin(constraints, 0), 0);
        }

        // Step A: the entries with a minimum, the largest first.
        const QList<RankedEntry> minimums = ranked(QLatin1String("min"));
        for (const RankedEntry& ranked : minimums) {
            if (m_second) {
                LoggingService::info(progress(QStringLiteral("Second pass - Step A: Group "), m_group.name,
                                              m_total, m_target, m_filling));
                LoggingService::info(QStringLiteral("Second pass - Step A: Entry ") + ranked.entry->name +
                                     QStringLiteral(" has ") + QString::number(ranked.value) +
                                     QStringLiteral(" min value"));
            }
            // Continue rather than break, so the second pass still logs every ranked entry.
            if (full())
                continue;
            // With target 2, remaining minimum 5, 4 already added and entry min 3, room is min(2,
            // 1) = 1, so 1 is asked for.
            add(ranked.entry, std::min(ranked.value, room()));
        }

        // Step B: the entries with a maximum, the smallest first.
        if (!full()) {
            // Entries already ranked by minimum are left out.
            const QList<RankedEntry> maximums = ranked(QLatin1String("max"), minimums);
            for (const RankedEntry& ranked : maximums) {
                LoggingService::info(progress(m_second ? QStringLiteral("Second pass - Step B: Group ")
                                                       : QStringLiteral("Step B: Group "),
                                              m_group.name, m_total, m_target, m_filling));
                if (full())
                    continue;
                int64_t value = ranked.value;
                if (m_second) {
                    LoggingService::info(QStringLiteral("Second pass - Step B: Entry ") + ranked.entry->name +
                                         QStringLiteral(" has ") + QString::number(value) +
                                         QStringLiteral(" max value"));
                } else {
                    // The first pass re-evaluates the maximum after step A's additions; the second
                    // pass uses the ranked value.
                    value = selectionsMax(m_filling.processed(ranked.entry->constraints, *ranked.entry), 0);
                    LoggingService::info(QStringLiteral("Step B: Entry ") + ranked.entry->name +
                                         QStringLiteral(" has updated: ") + QString::number(value) +
                                         QStringLiteral(" max value"));
                }
                add(ranked.entry, std::min(value, room()));
            }
            // Recorded so step C skips them; when step B does not run, the pass returns below
            // anyway.
            listedIds(maximums);
        }
        if (full())
            return;

        // Step C: the group's default among the rest, else the first of them.
        LoggingService::info(progress(m_second ? QStringLiteral("Second pass - Step C: Group ")
                                               : QStringLiteral("Step C: Group "),
                                      m_group.name, m_total, m_target, m_filling));
        Shared<SelectionEntry> chosen;
        // The first unlisted entry is chosen, replaced by the group's default when the default is
        // unlisted; links are not considered.
        for (const auto& entry : m_group.selectionEntries) {
            if (m_listed.contains(entry->id))
                continue;
            if (!chosen)
                chosen = entry;
            if (entry->id == m_group.defaultSelectionEntryId) {
                chosen = entry;
                break;
            }
        }
        if (!chosen)
            return;
        if (m_second)
            LoggingService::info(QStringLiteral("Second pass - Step C: Entry ") + chosen->name);
        // Both parts of room() are positive here, since the pass is not full.
        add(chosen, room());
    }

private:
    // The nested group's entries with their selections minimum (above 0, the
    // largest first) or maximum (1 or more, not among the minimums, the
    // smallest first), evaluated now.
    QList<RankedEntry> ranked(QLatin1String type, const QList<RankedEntry>& minimums = {}) {
        // Ranking by minimum also records the ids in m_listed; the stable sort keeps data order
        // among equal values.
        const bool minimum = type == QLatin1String("min");
        QList<RankedEntry> list;
        for (const auto& entry : m_group.selectionEntries) {
            const SharedList<Constraint> constraints = m_filling.processed(entry->constraints, *entry);
            const int64_t value = minimum ? selectionsMin(constraints, 0) : selectionsMax(constraints, 0);
            const bool listedAsMinimum = std::any_of(minimums.cbegin(), minimums.cend(), [&](const auto& ranked) {
                return ranked.entry->id == entry->id;
            });
            if (minimum ? value > 0 : value >= 1 && !listedAsMinimum)
                list.append({entry, value});
        }
        std::stable_sort(list.begin(), list.end(), [minimum](const RankedEntry& a, const RankedEntry& b) {
            return minimum ? a.value > b.value : a.value < b.value;
        });
        if (minimum)
            listedIds(list);
        return list;
    }

    void listedIds(const QList<RankedEntry>& list) {
        for (const RankedEntry& ranked : list)
            m_listed.append(ranked.entry->id);
    }

    // Meeting either the nested group's target or the enclosing group's minimum stops further
    // additions.
    bool full() const { return m_total >= m_target || m_filling.modelsAdded >= m_filling.remainingMinimum; }
    // What the nested group and the enclosing group both still take.
    int64_t room() const {
        return std::min(m_target - m_total, m_filling.remainingMinimum - m_filling.modelsAdded);
    }

    void add(const Shared<SelectionEntry>& entry, int64_t number) {
        const int64_t allowed = m_engine.getMaxAllowedToAdd(m_filling.receiver, *entry, number,
                                                            &m_filling.contextSelection,
                                                            m_filling.topLevelSelectionEntry);
        // A limit of 0 or less leaves both totals unchanged.
        if (allowed <= 0)
            return;
        const int64_t before = m_filling.modelsAdded;
        m_engine.addOrUpdateSelection(m_filling, entry, allowed, QString(), m_group.id, true);
        // The total grows by how much modelsAdded actually grew during the call, not by the number
        // asked for.
        m_total = NumberUtils::saturatingAdd(m_total, m_filling.modelsAdded - before);
    }

    const RulesEngine& m_engine;
    GroupFilling& m_filling;
    const SelectionEntryGroup& m_group;
    const bool m_second;
    int64_t m_target = 0;
    int64_t m_total = 0;
    // Ids of the entries in the minimum and maximum lists.
    QStringList m_listed;
};

} // namespace

void RulesEngine::addNestedGroupDefaults(GroupFilling& filling,
                                         const SharedList<SelectionEntryGroup>& nestedGroups) const {
    // The minimum is checked only before the second pass starts; within a pass, full() stops
    // additions.
    for (const bool second : {false, true}) {
        if (second && filling.modelsAdded >= filling.remainingMinimum)
            return;
        for (const auto& group : nestedGroups) {
            // Groups named "Default Entry" are skipped in both passes.
            if (group->name == QLatin1String("Default Entry")) {
                LoggingService::info(QStringLiteral("Default group, skipping"));
                continue;
            }
            NestedGroupPass(*this, filling, *group, second).run();
        }
    }
}
