#include "utils/keyed_list.h"

#include "platform/app_exception.h"
#include "services/logging_service.h"

#include <QLayout>
#include <QLayoutItem>
#include <QSet>

KeyedListBinding::KeyedListBinding(QBoxLayout* layout, QString unit)
    : QObject(layout->parentWidget()), m_layout(layout), m_unit(std::move(unit)) {
    m_scheduler = new RefreshScheduler(layout->parentWidget(), [this] { refreshRows(); });
}

QList<KeyedListBinding::Step> KeyedListBinding::uniqueSteps(const QStringList& keys) const {
    QHash<QString, int> last;
    last.reserve(keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        auto it = last.find(keys[i]);
        if (it != last.end()) {
            LoggingService::warning(QStringLiteral("Repeated key \"") + keys[i] + QStringLiteral("\" in the rows of ") +
                                    m_unit + QStringLiteral("; the later row is shown"));
            *it = i;
        } else {
            last.insert(keys[i], i);
        }
    }
    QList<Step> steps;
    steps.reserve(last.size());
    for (int i = 0; i < keys.size(); ++i) {
        if (last.value(keys[i]) == i)
            steps.append(Step{keys[i], i});
    }
    return steps;
}

void KeyedListBinding::discard(QWidget* widget) {
    // Hidden now, deleted later: the widget may be handling the click that
    // caused this refresh.
    widget->hide();
    widget->deleteLater();
}

void KeyedListBinding::sync(const QList<Step>& steps, const std::function<bool(int)>& changed,
                            const std::function<QWidget*(int)>& create,
                            const std::function<void(int, QWidget*)>& update) {
    m_changes = Changes{};
    if (!m_layout)
        return;
    QWidget* host = m_layout->parentWidget();
    const QStringList previousOrder = m_order;
    QHash<QString, QPointer<QWidget>> previous = std::move(m_widgets);
    QSet<QWidget*> laidOut;
    laidOut.reserve(previous.size());
    for (const QPointer<QWidget>& widget : std::as_const(previous)) {
        if (widget)
            laidOut.insert(widget);
    }
    m_widgets = {};
    m_widgets.reserve(steps.size());
    QList<QWidget*> order;
    order.reserve(steps.size());
    QStringList orderKeys;
    orderKeys.reserve(steps.size());
    QList<QWidget*> gone;

    auto fail = [this](const QString& key, const QString& what) {
        LoggingService::error(QStringLiteral("Row \"") + key + QStringLiteral("\" of ") + m_unit +
                              QStringLiteral(" left out: ") + what);
        forget(key);
    };

    for (const Step& step : steps) {
        QPointer<QWidget> widget = previous.take(step.key);
        if (widget) {
            if (changed(step.index)) {
                try {
                    update(step.index, widget);
                    ++m_changes.updated;
                } catch (const std::exception& error) {
                    fail(step.key, errorText(error));
                    gone.append(widget);
                    continue;
                } catch (...) {
                    fail(step.key, QStringLiteral("update failed"));
                    gone.append(widget);
                    continue;
                }
            }
        } else {
            try {
                widget = create(step.index);
            } catch (const std::exception& error) {
                fail(step.key, errorText(error));
                continue;
            } catch (...) {
                fail(step.key, QStringLiteral("the widget could not be made"));
                continue;
            }
            if (!widget) {
                fail(step.key, QStringLiteral("no widget"));
                continue;
            }
            widget->setObjectName(unitObjectName(m_unit, step.key));
            ++m_changes.created;
        }
        m_widgets.insert(step.key, widget);
        order.append(widget);
        orderKeys.append(step.key);
    }
    for (const QPointer<QWidget>& widget : std::as_const(previous)) {
        if (widget)
            gone.append(widget);
    }
    m_changes.removed = int(gone.size());

    // The layout changes only when a row came, went or moved.
    const bool sameLayout = gone.isEmpty() && m_changes.created == 0 && orderKeys == previousOrder;
    m_order = orderKeys;
    if (sameLayout)
        return;
    m_changes.reordered = m_changes.created == 0 && gone.isEmpty();

    // Take the previous rows out, then put the rows back in their new order
    // before any other items. Taking from the end keeps this linear.
    for (int i = m_layout->count() - 1; i >= 0; --i) {
        QWidget* widget = m_layout->itemAt(i)->widget();
        if (!widget || !laidOut.contains(widget))
            continue;
        delete m_layout->takeAt(i);
        widget->setAttribute(Qt::WA_LaidOut, false); // not searched for in the layout again
    }
    for (QWidget* widget : gone)
        discard(widget);
    const bool hostVisible = host && host->isVisible();
    // Showing a widget lays out its parent at once; with the host's layout
    // off while the rows go in, it is laid out once at the end instead of
    // once per row (which made a long list quadratic).
    QLayout* top = host ? host->layout() : nullptr;
    const bool topEnabled = top && top->isEnabled();
    if (topEnabled)
        top->setEnabled(false);
    for (int i = 0; i < order.size(); ++i) {
        QWidget* widget = order[i];
        m_layout->insertWidget(i, widget);
        // Shown at once rather than on the next turn, so the list is whole
        // as soon as the refresh returns.
        if (hostVisible && !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            widget->setVisible(true);
    }
    if (topEnabled) {
        top->setEnabled(true);
        top->invalidate();
        if (hostVisible)
            top->activate();
    }
}
