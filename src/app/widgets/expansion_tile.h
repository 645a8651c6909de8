#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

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
// header toggles that key. Its object name is "expansionTile:<key>" until a
// screen names it as its own unit ("folderSection:<key>"); the header,
// title, arrow and body inside keep fixed names.
//
// The body can be built lazily: setBodyBuilder's function runs once, when
// the tile first shows expanded (at once when it already is), so a list of
// collapsed tiles costs only their headers.
class ExpansionTile : public QWidget {
    Q_OBJECT
public:
    ExpansionTile(const QString& key, ExpansionState* state, const QString& title, QWidget* parent = nullptr);

    // Fills the body through `build(bodyLayout())` when the tile first shows
    // expanded. Replaces a builder that has not run yet.
    void setBodyBuilder(std::function<void(QVBoxLayout*)> build);
    // True once the builder ran (true when none was set).
    bool isBodyBuilt() const { return !m_bodyBuilder; }
    void setTitle(const QString& title);
    // Shows `widget` in the header in place of the title (before the arrow).
    void setHeaderWidget(QWidget* widget);
    // A tap on the header outside the arrow runs `onTap` instead of
    // toggling; the arrow still toggles. An empty function restores toggling.
    void setHeaderTapHandler(std::function<void()> onTap);
    QLabel* arrow() const { return m_arrow; }
    QString title() const;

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

    void buildBodyIfExpanded();

    QString m_key;
    QPointer<ExpansionState> m_state;
    std::function<void(QVBoxLayout*)> m_bodyBuilder;
    std::function<void()> m_headerTap;
    QLabel* m_title;
    QFrame* m_header;
    QLabel* m_arrow;
    QFrame* m_body;
    QVBoxLayout* m_bodyLayout;
    bool m_shownExpanded = false;
};
