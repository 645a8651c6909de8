#pragma once

#include "models/army_list.h"
#include "utils/ordered_map.h"

#include <QList>
#include <QString>

#include <optional>

// A merged unit: a host unit and the units attached to it, shown and counted
// as one unit on the game-day view. It is a value built on demand and never
// stored in the roster: its children are the real selections of the host and
// of the attached units (non-owning, read-only pointers), so it must not
// outlive the roster it was built from. controllers/merged_units builds it.

// Where one merged counter's value comes from: a counter of a top-level
// selection, so the roster view's counter buttons can change the real one.
struct MergedCounterSource {
    QString selectionId;
    QString counterName;
    friend bool operator==(const MergedCounterSource&, const MergedCounterSource&) = default;
};

// A counter of a merged unit, "<counter> (<unit name>)": the sum of its
// sources' values (saturating).
struct MergedCounter {
    int64_t value = 0;
    QList<MergedCounterSource> sources;
    friend bool operator==(const MergedCounter&, const MergedCounter&) = default;
};

struct MergedUnit {
    QString id;      // the host's (empty for the "Unknown Unit" placeholder)
    QString name;    // "<host> + <attached> + ..."
    QString entryId; // the host's entry path
    int64_t number = 0;
    std::optional<QString> type;
    std::optional<ProfileList> profiles;
    // The attached units' children in order, then the host's: the roster's
    // own selections.
    QList<const Selection*> children;
    std::optional<SharedList<Cost>> costs;
    std::optional<SharedList<Rule>> rules;
    std::optional<QList<Category>> categories;
    std::optional<QString> notes;
    std::optional<OrderedMap<MergedCounter>> counters;
    bool deployed = false;

    // The real host, null for the placeholder.
    const Selection* host = nullptr;
    // The attached units, in order.
    QList<const Selection*> attachedUnits;
};

// A read-only view of one node of a unit's tree: a roster selection or a
// merged unit. The grouping functions, the use-count queries and the unit
// card read units through it; below the node every child is a real
// selection. The view only points: the node must outlive it.
class SelectionNodeView {
public:
    SelectionNodeView(const Selection& selection) : m_selection(&selection) {}
    SelectionNodeView(const MergedUnit& unit) : m_merged(&unit) {}

    // The roster selection, or null for a merged unit (and the reverse).
    const Selection* selection() const { return m_selection; }
    const MergedUnit* mergedUnit() const { return m_merged; }
    bool isMerged() const { return m_merged != nullptr; }

    const QString& id() const { return m_selection ? m_selection->id : m_merged->id; }
    const QString& name() const { return m_selection ? m_selection->name : m_merged->name; }
    const QString& entryId() const { return m_selection ? m_selection->entryId : m_merged->entryId; }
    int64_t number() const { return m_selection ? m_selection->number : m_merged->number; }
    const std::optional<QString>& type() const { return m_selection ? m_selection->type : m_merged->type; }
    bool isModel() const { return type() == QLatin1String("model"); }
    const std::optional<ProfileList>& profiles() const {
        return m_selection ? m_selection->profiles : m_merged->profiles;
    }
    const std::optional<SharedList<Rule>>& rules() const { return m_selection ? m_selection->rules : m_merged->rules; }
    const std::optional<QList<Category>>& categories() const {
        return m_selection ? m_selection->categories : m_merged->categories;
    }
    const std::optional<QString>& notes() const { return m_selection ? m_selection->notes : m_merged->notes; }
    bool deployed() const { return m_selection ? m_selection->deployed.value_or(false) : m_merged->deployed; }
    // The id of the unit a roster selection is attached to (never set on a merged unit).
    QString attached() const { return m_selection ? m_selection->attached.value_or(QString()) : QString(); }

    qsizetype childCount() const {
        return m_selection ? qsizetype(m_selection->selections().size()) : m_merged->children.size();
    }
    const Selection& child(qsizetype index) const {
        return m_selection ? *m_selection->selections()[size_t(index)] : *m_merged->children[index];
    }
    // The children in order (a new list of the same records).
    QList<const Selection*> children() const;

private:
    const Selection* m_selection = nullptr;
    const MergedUnit* m_merged = nullptr;
};

inline QList<const Selection*> SelectionNodeView::children() const {
    if (m_merged)
        return m_merged->children;
    QList<const Selection*> list;
    list.reserve(qsizetype(m_selection->selections().size()));
    for (const auto& child : m_selection->selections())
        list.append(child.get());
    return list;
}
