#pragma once

#include <QObject>

// A boolean that tells when it changes: a screen's indicator that widgets
// follow (for instance the home screen's "a synchronisation pass just
// finished" flag, which the synchronisation status icon reads).
class ObservableFlag : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY changed)
public:
    explicit ObservableFlag(bool value = false, QObject* parent = nullptr) : QObject(parent), m_value(value) {}

    bool value() const { return m_value; }
    void setValue(bool value) {
        if (m_value == value)
            return;
        m_value = value;
        emit changed(value);
    }

signals:
    void changed(bool value);

private:
    bool m_value;
};
