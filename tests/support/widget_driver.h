#pragma once

// Drives real widgets by object name in widget tests (app tests only: this
// header uses Qt Widgets and is not compiled into the core test support).
//
//     auto* tile = findNamed<SwipeRow>(screen, unitObjectName("rosterTile", id));
//     QVERIFY(tile);                      // a failure lists the names that exist
//     QVERIFY(clickNamed(tile, "menuButton"));
//
// Units are "<unit>:<key>" (unitObjectName in utils/keyed_list.h); the
// controls inside a unit keep fixed names, so a search within one unit finds
// exactly one control.

#include "utils/binding.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>

namespace widget_driver_detail {
inline QString describe(const QWidget* widget) {
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
           (widget->objectName().isEmpty() ? QStringLiteral("(unnamed)") : widget->objectName());
}
} // namespace widget_driver_detail

// The object names under `root` (itself included), in tree order, unnamed
// widgets left out.
inline QStringList namesUnder(const QWidget* root) {
    QStringList names;
    if (!root)
        return names;
    if (!root->objectName().isEmpty())
        names.append(root->objectName());
    for (const QWidget* child : root->findChildren<QWidget*>()) {
        if (!child->objectName().isEmpty())
            names.append(child->objectName());
    }
    return names;
}

// The one widget of type T named `name` under `root` (or `root` itself).
// Records a test failure naming what exists when there is none, or when the
// name is not unique, and gives null.
template <typename T = QWidget>
T* findNamed(QWidget* root, const QString& name, const char* file = __builtin_FILE(),
             int line = __builtin_LINE()) {
    if (!root) {
        QTest::qFail(qPrintable(QStringLiteral("no root to look for \"%1\" in").arg(name)), file, line);
        return nullptr;
    }
    QList<T*> found;
    if (auto* self = qobject_cast<T*>(root); self && root->objectName() == name)
        found.append(self);
    found += root->findChildren<T*>(name);
    if (found.size() == 1)
        return found.first();
    const QString message =
        found.isEmpty()
            ? QStringLiteral("no %1 named \"%2\" under %3; names there: %4")
                  .arg(QString::fromLatin1(T::staticMetaObject.className()), name,
                       widget_driver_detail::describe(root), namesUnder(root).join(QStringLiteral(", ")))
            : QStringLiteral("%1 widgets named \"%2\" under %3").arg(found.size()).arg(name,
                                                                                       widget_driver_detail::describe(root));
    QTest::qFail(qPrintable(message), file, line);
    return nullptr;
}

// Scrolls every scroll area that holds `widget` so that it is in view.
inline void ensureVisible(QWidget* widget) {
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(widget, 0, 0);
    }
}

// Brings `widget` into view and clicks its centre with the left button.
// Records a failure (and gives false) when it is hidden or disabled.
inline bool clickWidget(QWidget* widget, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!widget)
        return false;
    if (!widget->isVisible() || !widget->isEnabled()) {
        QTest::qFail(qPrintable(widget_driver_detail::describe(widget) +
                                (widget->isVisible() ? QStringLiteral(" is disabled") : QStringLiteral(" is not visible"))),
                     file, line);
        return false;
    }
    ensureVisible(widget);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    return true;
}

// findNamed, then clickWidget.
inline bool clickNamed(QWidget* root, const QString& name, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE()) {
    return clickWidget(findNamed<QWidget>(root, name, file, line), file, line);
}

// The visible named widgets under root drawn lower than their content needs
// at their width (a wrapped line drawn over the one above it), each with its
// height and the height it needs.
inline QStringList squashedWidgets(QWidget* root) {
    QStringList squashed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->hasHeightForWidth() || widget->objectName().isEmpty())
            continue;
        const int needed = widget->heightForWidth(widget->width());
        if (widget->height() < needed)
            squashed << QStringLiteral("%1 (%2 < %3)").arg(widget->objectName()).arg(widget->height()).arg(needed);
    }
    return squashed;
}

// Runs the refreshes and the deferred deletions that are due (bindings
// refresh once per event-loop turn).
inline void settleWidgets() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Fails the running test on every binding error (a misspelled property, a
// signal that does not exist) for its lifetime.
class FailOnBindingErrors {
public:
    FailOnBindingErrors() {
        m_previous = setBindingErrorHandler([this](const QString& message) {
            errors.append(message);
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        });
    }
    ~FailOnBindingErrors() { setBindingErrorHandler(std::move(m_previous)); }
    FailOnBindingErrors(const FailOnBindingErrors&) = delete;
    FailOnBindingErrors& operator=(const FailOnBindingErrors&) = delete;
    QStringList errors;

private:
    BindingErrorHandler m_previous;
};
