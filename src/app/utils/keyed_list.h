#pragma once

#include "utils/binding.h"
#include "utils/refresh_scheduler.h"

#include <QBoxLayout>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <type_traits>

// The object name of a widget that stands for one data item: "<unit>:<key>",
// e.g. "rosterTile:<roster id>", "unitTile:<selection id>",
// "optionTile:<node key>". Controls inside a unit keep fixed names ending in
// their kind ("menuButton", "pointsLabel"), so a test finds a unit by name
// and then a control inside it.
inline QString unitObjectName(const QString& unit, const QString& key) {
    return unit + QLatin1Char(':') + key;
}

// A list of row widgets kept in step with rows that carry a stable key (see
// bindKeyedList). On every refresh it keeps the widget of each key, updates
// it in place when its row changed, creates widgets only for new keys,
// deletes those of gone keys (hidden at once, deleted later) and reorders the
// kept ones without re-creating them. What the player sees is the same as a
// rebuild; focus and scroll position survive.
//
// The rows occupy the first items of the layout; other items (a trailing
// stretch) may follow them. Each row widget is named unitObjectName(unit, key).
// Bad rows: a repeated key keeps the later row (a warning is logged); a row
// whose factory or update throws (or whose factory gives null) is left out
// and logged, the rest of the list is shown.
//
// Refreshes are requested by the bound signals and run once per event-loop
// turn, and not while the list is parked (on a page under another, in a
// collapsed tile): then once when it shows again (see RefreshScheduler).
class KeyedListBinding : public QObject {
    Q_OBJECT
public:
    // What the last refresh did.
    struct Changes {
        int created = 0;
        int updated = 0;
        int removed = 0;
        bool reordered = false;
    };

    QBoxLayout* layout() const { return m_layout; }
    const QString& unit() const { return m_unit; }
    // The widget of a key, or null.
    QWidget* widgetFor(const QString& key) const { return m_widgets.value(key); }
    // The keys shown, in order.
    const QStringList& keys() const { return m_order; }
    const Changes& lastChanges() const { return m_changes; }
    RefreshScheduler* scheduler() const { return m_scheduler; }

    // Asks for a refresh (merged with the other requests of this turn).
    void request() { m_scheduler->request(); }
    // Refreshes at once, parked or not.
    void refreshNow() { m_scheduler->refreshNow(); }

    // Also refresh on every emission of `signal`.
    template <typename Sender, typename Signal>
    KeyedListBinding* alsoOn(Sender* source, Signal signal) {
        QObject::connect(source, signal, m_scheduler, &RefreshScheduler::request);
        return this;
    }

protected:
    // `layout` must already be installed in a widget (its host).
    KeyedListBinding(QBoxLayout* layout, QString unit);
    virtual void refreshRows() = 0;

    // One row of a refresh, in the order to show.
    struct Step {
        QString key;
        int index;
    };
    // The kept rows of `keys` (the later of repeated keys), in order.
    QList<Step> uniqueSteps(const QStringList& keys) const;
    // Brings the widgets in line with `steps`. `changed(index)` tells whether
    // a kept row must be updated; `create` and `update` may throw. Gives the
    // keys that have a widget afterwards.
    void sync(const QList<Step>& steps, const std::function<bool(int)>& changed,
              const std::function<QWidget*(int)>& create, const std::function<void(int, QWidget*)>& update);
    // Forgets the row of a key whose widget failed (the template keeps rows).
    virtual void forget(const QString&) {}

private:
    void discard(QWidget* widget);

    QPointer<QBoxLayout> m_layout;
    QString m_unit;
    RefreshScheduler* m_scheduler = nullptr;
    QHash<QString, QPointer<QWidget>> m_widgets;
    QStringList m_order;
    Changes m_changes;
};

namespace keyed_list_detail {
template <typename Row>
QString keyOf(const Row& row) {
    return row.key;
}
} // namespace keyed_list_detail

// The typed side of a keyed list: rows of type Row (with a QString `key`
// member), widgets of type Widget.
template <typename Row, typename Widget>
class KeyedList final : public KeyedListBinding {
public:
    using RowsFunction = std::function<QList<Row>()>;
    using CreateFunction = std::function<Widget*(const Row&)>;
    using UpdateFunction = std::function<void(Widget*, const Row&)>;

    KeyedList(QBoxLayout* layout, QString unit, RowsFunction rows, CreateFunction create, UpdateFunction update)
        : KeyedListBinding(layout, std::move(unit)), m_rows(std::move(rows)), m_create(std::move(create)),
          m_update(std::move(update)) {}

    // The row a key shows now (a default row when none).
    Row rowFor(const QString& key) const { return m_shown.value(key); }

protected:
    void refreshRows() override {
        const QList<Row> rows = m_rows();
        QStringList keys;
        keys.reserve(rows.size());
        for (const Row& row : rows)
            keys.append(keyed_list_detail::keyOf(row));
        const QList<Step> steps = uniqueSteps(keys);
        const QHash<QString, Row> previous = std::move(m_shown);
        auto changed = [&](int index) {
            const Row& row = rows[index];
            if constexpr (std::equality_comparable<Row>) {
                auto shown = previous.constFind(keyed_list_detail::keyOf(row));
                return shown == previous.constEnd() || !(*shown == row);
            } else {
                return true;
            }
        };
        auto create = [&](int index) -> QWidget* { return m_create(rows[index]); };
        auto update = [&](int index, QWidget* widget) {
            if (m_update)
                m_update(static_cast<Widget*>(widget), rows[index]);
        };
        m_shown = {};
        m_shown.reserve(steps.size());
        for (const Step& step : steps)
            m_shown.insert(step.key, rows[step.index]);
        sync(steps, changed, create, update);
    }
    void forget(const QString& key) override { m_shown.remove(key); }

private:
    RowsFunction m_rows;
    CreateFunction m_create;
    UpdateFunction m_update;
    QHash<QString, Row> m_shown;
};

// Keeps the rows of `layout` in step with `rows()`: built now, then refreshed
// after `signal` (and the signals added with alsoOn) as KeyedListBinding
// describes. `rows` gives the rows in display order (a core function that
// sorts a copy); `create` makes the widget of a new row; `update` shows a
// changed row on its existing widget (set only what differs). Row and
// widget types follow from the functions:
//
//     bindKeyedList(controller, &AppController::armyListMetadataChanged, column,
//                   QStringLiteral("rosterTile"),
//                   [=] { return homeRows(*controller); },
//                   [](const RosterRow& row) { return new RosterTile(row); },
//                   [](RosterTile* tile, const RosterRow& row) { tile->setRow(row); })
//         ->alsoOn(controller, &AppController::foldersChanged);
//
// Rows that compare equal (operator==) to the shown ones are not updated.
// The binding lives as long as the layout's widget; gives null (logging an
// error) when the layout is not installed in a widget.
template <typename RowsF, typename CreateF, typename UpdateF>
KeyedListBinding* bindKeyedList(QBoxLayout* layout, const QString& unit, RowsF rows, CreateF create,
                                UpdateF update) {
    using Row = typename std::invoke_result_t<RowsF>::value_type;
    using Widget = std::remove_pointer_t<std::invoke_result_t<CreateF, const Row&>>;
    static_assert(std::is_base_of_v<QWidget, Widget>, "the factory must give a widget");
    if (!layout || !layout->parentWidget()) {
        reportBindingError(QStringLiteral("bindKeyedList: the layout of ") + unit +
                           QStringLiteral(" is not installed in a widget"));
        return nullptr;
    }
    auto* list = new KeyedList<Row, Widget>(layout, unit, std::move(rows), std::move(create), std::move(update));
    list->refreshNow();
    return list;
}

// The same, refreshed after every emission of `signal` too.
template <typename Sender, typename Signal, typename RowsF, typename CreateF, typename UpdateF>
KeyedListBinding* bindKeyedList(Sender* source, Signal signal, QBoxLayout* layout, const QString& unit,
                                RowsF rows, CreateF create, UpdateF update) {
    KeyedListBinding* list = bindKeyedList(layout, unit, std::move(rows), std::move(create), std::move(update));
    if (list && source)
        list->alsoOn(source, signal);
    return list;
}
