#pragma once

#include <QBoxLayout>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

// Bindings from the controller's observable values and lists to widgets: the
// widget side is updated now and again on every change, until the widget (the
// context) or the source is destroyed.

// A binding that cannot work (a misspelled property, a property without a
// change signal, a layout without a widget) is reported loudly: logged as an
// error ("Binding error: ...") and handed to the installed handler. Tests
// install one that fails the running test (FailOnBindingErrors in
// tests/support/widget_driver.h).
void reportBindingError(const QString& message);
// Replaces the handler (nullptr: logging only). Gives the previous one.
using BindingErrorHandler = std::function<void(const QString&)>;
BindingErrorHandler setBindingErrorHandler(BindingErrorHandler handler);

// Calls `apply` with the value of `property` now and after every change signal
// of that property. Returns false, binding nothing, and reports a binding
// error when `source` has no such property with a change signal.
bool bindProperty(QObject* source, const char* property, QObject* context,
                  std::function<void(const QVariant&)> apply);

// Calls `update` now and on every emission of `signal` (its arguments are ignored).
template <typename Sender, typename Signal>
QMetaObject::Connection bindSignal(Sender* source, Signal signal, QObject* context,
                                   std::function<void()> update) {
    update();
    return QObject::connect(source, signal, context, [update = std::move(update)] { update(); });
}

// Fills `layout` with the widgets `build` makes, now and on every emission of
// `signal`: the previous widgets are removed and deleted first. The layout
// should hold only the bound widgets.
void rebuildLayout(QBoxLayout* layout, const std::function<QList<QWidget*>()>& build);

template <typename Sender, typename Signal>
QMetaObject::Connection bindList(Sender* source, Signal signal, QBoxLayout* layout,
                                 std::function<QList<QWidget*>()> build) {
    QPointer<QBoxLayout> guard(layout);
    auto update = [guard, build = std::move(build)] {
        if (guard)
            rebuildLayout(guard, build);
    };
    QObject* context = layout->parentWidget() ? static_cast<QObject*>(layout->parentWidget()) : layout;
    return bindSignal(source, signal, context, std::move(update));
}
