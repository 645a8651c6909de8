/*
 * Implements the header's bindings. bindProperty checks the source, the context and the property
 * through Qt's meta-object system. It then creates a PropertyBinding owned by the context, whose
 * update slot is connected to the property's notify signal. Failures go through
 * reportBindingError, which logs them and passes them to an optional process-wide handler.
 * rebuildLayout empties a box layout and refills it from a builder function.
 */
#include "utils/binding.h"

#include "services/logging_service.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <utility>

namespace {

// Reads the property and hands it to the widget side; lives as a child of the context.
class PropertyBinding : public QObject {
    Q_OBJECT
public:
    PropertyBinding(QObject* source, QMetaProperty property, std::function<void(const QVariant&)> apply,
                    QObject* context)
        : QObject(context), m_source(source), m_property(property), m_apply(std::move(apply)) {}

public slots:
    // The source is held in a QPointer, so once it is destroyed an update does nothing instead of
    // reading from it.
    void update() {
        if (m_source)
            m_apply(m_property.read(m_source));
    }

private:
    QPointer<QObject> m_source;
    QMetaProperty m_property;
    std::function<void(const QVariant&)> m_apply;
};

BindingErrorHandler& bindingErrorHandler() {
    static BindingErrorHandler handler;
    return handler;
}

} // namespace

void reportBindingError(const QString& message) {
    const QString line = QStringLiteral("Binding error: ") + message;
    LoggingService::error(line);
    qCritical("%s", qPrintable(line));
    // The handler is copied before it is called, so a handler that replaces itself through
    // setBindingErrorHandler does not destroy the function that is running.
    if (const BindingErrorHandler handler = bindingErrorHandler())
        handler(line);
}

BindingErrorHandler setBindingErrorHandler(BindingErrorHandler handler) {
    // std::exchange installs the new handler and returns the old one, which the caller can
    // reinstall later.
    return std::exchange(bindingErrorHandler(), std::move(handler));
}

bool bindProperty(QObject* source, const char* property, QObject* context,
                  std::function<void(const QVariant&)> apply) {
    if (!source || !context) {
        reportBindingError(QStringLiteral("bindProperty(\"%1\") without a source or a context")
                               .arg(QString::fromLatin1(property)));
        return false;
    }
    const QMetaObject* meta = source->metaObject();
    const int index = meta->indexOfProperty(property);
    if (index < 0) {
        reportBindingError(QStringLiteral("%1 has no property \"%2\"")
                               .arg(QString::fromLatin1(meta->className()), QString::fromLatin1(property)));
        return false;
    }
    const QMetaProperty metaProperty = meta->property(index);
    if (!metaProperty.hasNotifySignal()) {
        reportBindingError(QStringLiteral("the property \"%2\" of %1 has no change signal")
                               .arg(QString::fromLatin1(meta->className()), QString::fromLatin1(property)));
        return false;
    }
    auto* binding = new PropertyBinding(source, metaProperty, std::move(apply), context);
    // The notify signal is known only at run time, as a QMetaMethod, so the slot is looked up the
    // same way to use the QMetaMethod overload of connect.
    const QMetaMethod slot = binding->metaObject()->method(binding->metaObject()->indexOfSlot("update()"));
    QObject::connect(source, metaProperty.notifySignal(), binding, slot);
    // Runs once straight away, so the widget shows the current value before any change.
    binding->update();
    return true;
}

void rebuildLayout(QBoxLayout* layout, const std::function<QList<QWidget*>()>& build) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater deletes the widget only when control returns to the event loop, and the
            // widget stays a child of its parent until then, so it is hidden at once.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller, so the item is deleted here; the widget
        // itself is left to deleteLater.
        delete item;
    }
    for (QWidget* widget : build())
        layout->addWidget(widget);
}

#include "binding.moc"
