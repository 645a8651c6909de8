#pragma once

#include "view_models/option_tree.h"

#include <QWidget>

#include <functional>

class ExpansionState;
class QBoxLayout;
class QLabel;

// What the option tree's controls ask for; the screen runs the editing rules.
struct OptionTreeActions {
    std::function<void(const OptionTarget&)> plus;
    std::function<void(const OptionTarget&)> minus;
    std::function<void(const OptionTarget&, bool)> setChecked;
};

// An option's name with its control beside it, or under it when the row is
// too narrow for both (`OptionTree::controlBelowName`); the cost text, when
// there is one, under both ("costLabel").
class OptionTitleRow : public QWidget {
    Q_OBJECT
public:
    OptionTitleRow(const QString& title, QWidget* control, OptionControl kind, QWidget* parent = nullptr,
                   const QString& costText = QString());
    bool controlBelow() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_layout;
    OptionControl m_kind;
};

// Draws the option tree's nodes: group tiles ("groupTile:<node key>", title
// and count) and option tiles ("optionTile:<node key>": title, a check box
// or a stepper with buttons of at least 32 x 32 and the number in a box at
// least 24 wide, the cost as subtitle), options' content indented. Tiles
// with a key follow `keys`; the options inside groups, which have none,
// follow `localKeys`.
//
// `update` brings a built tree in line with new nodes in place, keyed by the
// nodes' keys: the widget of a node that did not change is left alone, one
// that changed is updated (texts, count, check box, enabled state; its
// content where that changed), a new key gets a new widget and a gone key's
// widget is dropped. What it shows equals a build from the same nodes; the
// other widgets, the focus and the scroll position stay.
class OptionTreeView {
public:
    static QWidget* build(const QList<OptionNode>& nodes, ExpansionState* keys, ExpansionState* localKeys,
                          const OptionTreeActions& actions, QWidget* parent = nullptr);
    static void update(QWidget* tree, const QList<OptionNode>& nodes, ExpansionState* keys,
                       ExpansionState* localKeys, const OptionTreeActions& actions);
};
