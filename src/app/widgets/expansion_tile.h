#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QLabel;
class QVBoxLayout;

// The set of expanded keys that a group of expansion tiles follows. Screens
// keep one per list ("expand all", a remembered state, a start-expanded
// preference) and every tile with a key in the set shows expanded.
class ExpansionState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isExpanded(const QString& key) const { return m_keys.contains(key); }
    void setExpanded(const QString& key, bool expanded);
    void toggle(const QString& key) { setExpanded(key, !isExpanded(key)); }
    void setKeys(const QSet<QString>& keys);
    const QSet<QString>& keys() const { return m_keys; }

signals:
    void changed();

private:
    QSet<QString> m_keys;
};

// A header that expands and collapses a body. Whether it is expanded is not
// its own state: it follows its key in an ExpansionState, and a click on the
// header toggles that key.
class ExpansionTile : public QWidget {
    Q_OBJECT
public:
    ExpansionTile(const QString& key, ExpansionState* state, const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* bodyLayout() const { return m_bodyLayout; }
    QFrame* header() const { return m_header; }
    QFrame* body() const { return m_body; }
    bool isExpanded() const;
    const QString& key() const { return m_key; }

signals:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    QString m_key;
    QPointer<ExpansionState> m_state;
    QFrame* m_header;
    QLabel* m_arrow;
    QFrame* m_body;
    QVBoxLayout* m_bodyLayout;
    bool m_shownExpanded = false;
};
