/*
 * Builds the option tree as nested column widgets, and later brings an existing tree in line with
 * a new node list instead of building it again. Building runs buildNodes → addNode → buildGroup or
 * buildOption, and each node widget gets a NodeRecord child holding the node it shows and a shared
 * target that its control lambdas read. Updates run through syncColumn, which matches widgets to
 * nodes by node key, and then updateNode, which compares against the stored record and changes
 * only the texts, controls or content that differ. Expansion tile bodies are filled lazily by a
 * body builder, so an update has to treat a body still waiting to be built differently from one
 * already built.
 */
#include "widgets/option_tree_view.h"

#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"
#include "widgets/expansion_tile.h"
#include "widgets/selection_sections_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

// What a node's widget shows, kept on the widget for the next update; its
// controls act on `target`, which an update replaces.
class NodeRecord : public QObject {
public:
    // The record is parented to the node's widget, so it is deleted with it; `target` is null for
    // groups, whose headers have no control.
    NodeRecord(const OptionNode& shown, std::shared_ptr<OptionTarget> acted, QObject* parent)
        : QObject(parent), node(shown), target(std::move(acted)) {}
    OptionNode node;
    std::shared_ptr<OptionTarget> target;
};

// Looks only at direct children and returns the first record found, or null for a widget that has
// none.
NodeRecord* recordOf(const QWidget* widget) {
    for (QObject* child : widget->children()) {
        if (auto* record = dynamic_cast<NodeRecord*>(child))
            return record;
    }
    return nullptr;
}

QWidget* buildNodes(const QList<OptionNode>& nodes, ExpansionState* keys, ExpansionState* localKeys,
                    const OptionTreeActions& actions, QWidget* parent);

// The lambdas capture the shared target pointer, so when updateNode writes a new target into it,
// the same buttons act on the new one. Each press passes a fresh OptionTarget copy, and an action
// left empty makes the control do nothing.
QWidget* buildControl(const OptionNode& node, const std::shared_ptr<OptionTarget>& target,
                      const OptionTreeActions& actions, QWidget* parent) {
    if (node.control == OptionControl::CheckBox) {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QStringLiteral("optionCheckBox"));
        box->setChecked(node.checked);
        box->setEnabled(node.enabled);
        box->setMinimumWidth(24);
        QObject::connect(box, &QCheckBox::clicked, box, [target, actions](bool checked) {
            if (actions.setChecked)
                actions.setChecked(OptionTarget(*target), checked);
        });
        return box;
    }
    // Every control kind other than CheckBox gets the minus / count / plus stepper.
    auto* stepper = new QWidget(parent);
    stepper->setObjectName(QStringLiteral("stepper"));
    auto* row = new QHBoxLayout(stepper);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* minus = new QToolButton(stepper);
    minus->setObjectName(QStringLiteral("minusButton"));
    minus->setText(QStringLiteral("−"));
    minus->setMinimumSize(32, 32);
    // The "countLabel" name is what updateTitleRow looks up to change the number in place.
    auto* count = UIUtils::plainLabel(QString::number(node.count), stepper);
    count->setObjectName(QStringLiteral("countLabel"));
    // Room for three digits without the number touching its box.
    count->setMinimumWidth(40);
    count->setContentsMargins(6, 2, 6, 2);
    count->setAlignment(Qt::AlignCenter);
    count->setFrameShape(QFrame::Box);
    auto* plus = new QToolButton(stepper);
    plus->setObjectName(QStringLiteral("plusButton"));
    plus->setText(QStringLiteral("+"));
    plus->setMinimumSize(32, 32);
    minus->setEnabled(node.enabled);
    plus->setEnabled(node.enabled);
    QObject::connect(minus, &QToolButton::clicked, minus, [target, actions] {
        if (actions.minus)
            actions.minus(OptionTarget(*target));
    });
    QObject::connect(plus, &QToolButton::clicked, plus, [target, actions] {
        if (actions.plus)
            actions.plus(OptionTarget(*target));
    });
    row->addWidget(minus);
    row->addWidget(count);
    row->addWidget(plus);
    return stepper;
}

// The option's content: profiles, rules, then its options indented.
void addContent(const OptionNode& node, QVBoxLayout* layout, QWidget* parent, ExpansionState* keys,
                ExpansionState* localKeys, const OptionTreeActions& actions) {
    if (!node.profiles.isEmpty())
        layout->addWidget(SelectionSectionsView::buildProfiles(node.profiles, parent));
    if (node.rules)
        layout->addWidget(SelectionSectionsView::buildRules(*node.rules, parent));
    if (!node.children.isEmpty()) {
        QWidget* children = buildNodes(node.children, keys, localKeys, actions, parent);
        children->setObjectName(QStringLiteral("optionChildren"));
        children->layout()->setContentsMargins(16, 0, 0, 0);
        layout->addWidget(children);
    }
}

// Replaces the expansion tile's own title label with the option's row.
void putTitleRow(ExpansionTile* tile, QWidget* titleRow) {
    // Assumes the tile header is laid out by a QHBoxLayout. Inserting at index 0 with stretch 1
    // puts the row before the header's other items and gives it the spare width.
    auto* header = qobject_cast<QHBoxLayout*>(tile->header()->layout());
    if (QLabel* own = tile->header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))) {
        header->removeWidget(own);
        own->hide();
    }
    titleRow->setParent(tile->header());
    header->insertWidget(0, titleRow, 1);
}

QWidget* titleBlock(const OptionNode& node, const std::shared_ptr<OptionTarget>& target,
                    const OptionTreeActions& actions, QWidget* parent) {
    // The control is made without a parent; OptionTitleRow reparents it into the row.
    return new OptionTitleRow(node.title, buildControl(node, target, actions, nullptr), node.control, parent,
                              node.costText);
}

// One node of a list (a spacer adds space to the list's layout).
void addNode(const OptionNode& node, QVBoxLayout* layout, QWidget* parent, ExpansionState* keys,
             ExpansionState* localKeys, const OptionTreeActions& actions);

QWidget* buildGroup(const OptionNode& node, ExpansionState* keys, ExpansionState* localKeys,
                    const OptionTreeActions& actions, QWidget* parent) {
    // Groups always follow `keys` under their own key. The count label goes in at index 1, right
    // after the title label.
    auto* tile = new ExpansionTile(node.key, keys, node.title, parent);
    tile->setObjectName(QStringLiteral("groupTile:") + node.nodeKey);
    tile->setAttribute(Qt::WA_StyledBackground, true);
    tile->setProperty("backgroundColor", QStringLiteral("secondaryCardBackground"));
    if (QLabel* title = tile->header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))) {
        title->setWordWrap(true);
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, 15, true);
    }
    auto* header = qobject_cast<QHBoxLayout*>(tile->header()->layout());
    QLabel* count = UIUtils::plainLabel(QString::number(node.count), tile->header());
    count->setObjectName(QStringLiteral("groupCount"));
    TextStyleHelpers::styleText(count, AppColors::Role::secondaryText, 14, true);
    header->insertWidget(1, count);
    // The record has a null target, because a group header has no control to act on.
    new NodeRecord(node, nullptr, tile);
    // Without contentBuilt the group gets no body builder, so its body stays empty when opened.
    if (node.contentBuilt) {
        // The options straight in the body, made when the group first shows open.
        QWidget* body = tile->body();
        tile->setBodyBuilder([node, body, keys, localKeys, actions](QVBoxLayout* layout) {
            for (const OptionNode& child : node.children)
                addNode(child, layout, body, keys, localKeys, actions);
        });
    }
    return tile;
}

QWidget* buildOption(const OptionNode& node, ExpansionState* keys, ExpansionState* localKeys,
                     const OptionTreeActions& actions, QWidget* parent) {
    const QString name = QStringLiteral("optionTile:") + node.nodeKey;
    // An option inside a group is always built and has no key of its own.
    const bool keyed = !node.key.isEmpty();
    auto target = std::make_shared<OptionTarget>(node.target);
    // A row that cannot open is a plain frame, not an ExpansionTile, so updateNode never touches
    // content for it.
    if (!node.expandable) {
        auto* row = new QFrame(parent);
        row->setObjectName(name);
        // On a card like the header of an option that opens.
        row->setProperty("optionRow", true);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(titleBlock(node, target, actions, row), 1);
        layout->addSpacing(24);
        new NodeRecord(node, target, row);
        return row;
    }
    // A keyed option is tracked by node.key in `keys`; an unkeyed one is tracked by its nodeKey in
    // `localKeys`.
    auto* tile = new ExpansionTile(keyed ? node.key : node.nodeKey, keyed ? keys : localKeys, node.title, parent);
    tile->setObjectName(name);
    putTitleRow(tile, titleBlock(node, target, actions, nullptr));
    new NodeRecord(node, target, tile);
    // No builder is set here, so the tile opens empty; updateNode adds the builder later if the
    // node gains content.
    if (!node.contentBuilt)
        return tile;
    // Made when the tile first shows open (at once when it already is).
    QWidget* body = tile->body();
    tile->setBodyBuilder([node, body, keys, localKeys, actions](QVBoxLayout* layout) {
        addContent(node, layout, body, keys, localKeys, actions);
    });
    return tile;
}

// A spacer becomes a layout spacing item with no widget, which is how syncColumn recognises
// spacings when it reads a column back.
void addNode(const OptionNode& node, QVBoxLayout* layout, QWidget* parent, ExpansionState* keys,
             ExpansionState* localKeys, const OptionTreeActions& actions) {
    switch (node.kind) {
    case OptionNodeKind::Spacer:
        layout->addSpacing(8);
        break;
    case OptionNodeKind::Group:
        layout->addWidget(buildGroup(node, keys, localKeys, actions, parent));
        break;
    case OptionNodeKind::Option:
        layout->addWidget(buildOption(node, keys, localKeys, actions, parent));
        break;
    }
}

// The column has zero margins and 4 px spacing; addContent adds the 16 px left indent for nested
// options.
QWidget* buildNodes(const QList<OptionNode>& nodes, ExpansionState* keys, ExpansionState* localKeys,
                    const OptionTreeActions& actions, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const OptionNode& node : nodes)
        addNode(node, layout, column, keys, localKeys, actions);
    return column;
}

// ----- Updates in place ---------------------------------------------------------------

bool sameTarget(const OptionTarget& a, const OptionTarget& b) {
    // Two targets are the same only when every identifying field is equal.
    return a.entry == b.entry && a.holding == b.holding && a.inGroup == b.inGroup && a.groupId == b.groupId &&
           a.groupPath == b.groupPath && a.entryLinkId == b.entryLinkId;
}

// Deep comparison that recurses into children. Any difference, even in `expanded`, makes
// updateNode do its work.
bool sameNode(const OptionNode& a, const OptionNode& b) {
    if (a.kind != b.kind || a.key != b.key || a.nodeKey != b.nodeKey || a.title != b.title ||
        a.count != b.count || a.control != b.control || a.checked != b.checked || a.costText != b.costText ||
        a.expandable != b.expandable || a.expanded != b.expanded || a.enabled != b.enabled ||
        a.contentBuilt != b.contentBuilt || !sameTarget(a.target, b.target) || a.profiles != b.profiles ||
        a.rules != b.rules || a.children.size() != b.children.size())
        return false;
    for (qsizetype i = 0; i < a.children.size(); ++i) {
        if (!sameNode(a.children[i], b.children[i]))
            return false;
    }
    return true;
}

// Whether a node's widget can show another node: the same kind of widget
// with the same parts.
bool sameShape(const OptionNode& a, const OptionNode& b) {
    // Titles, counts, check state and content may differ between shapes. Only whether the cost
    // text is empty matters, because OptionTitleRow creates the cost label only for non-empty
    // text; going from empty to non-empty text needs a new widget.
    return a.kind == b.kind && a.key == b.key && a.nodeKey == b.nodeKey && a.control == b.control &&
           a.expandable == b.expandable && a.costText.isEmpty() == b.costText.isEmpty();
}

void setText(QLabel* label, const QString& text) {
    // Skips equal text to avoid a needless relayout, and ignores a null label, such as a costLabel
    // that was never made.
    if (label && label->text() != text)
        label->setText(text);
}

void updateTitleRow(QWidget* holder, const OptionNode& node) {
    auto* row = holder->findChild<OptionTitleRow*>();
    if (!row)
        return;
    setText(row->findChild<QLabel*>(QStringLiteral("optionTitle")), node.title);
    setText(row->findChild<QLabel*>(QStringLiteral("costLabel")), node.costText);
    if (auto* box = row->findChild<QCheckBox*>(QStringLiteral("optionCheckBox"))) {
        // setChecked does not emit clicked, so syncing the box never triggers the setChecked
        // action.
        if (box->isChecked() != node.checked)
            box->setChecked(node.checked);
        box->setEnabled(node.enabled);
    }
    if (auto* stepper = row->findChild<QWidget*>(QStringLiteral("stepper"))) {
        setText(stepper->findChild<QLabel*>(QStringLiteral("countLabel")), QString::number(node.count));
        for (auto* button : stepper->findChildren<QToolButton*>())
            button->setEnabled(node.enabled);
    }
}

// `actions` is held by reference, so a context must not outlive the call that made it. Builders
// that run later copy the actions instead (setContentBuilder).
struct TreeContext {
    ExpansionState* keys;
    ExpansionState* localKeys;
    const OptionTreeActions& actions;
};

void syncColumn(QVBoxLayout* layout, QWidget* parent, const QList<OptionNode>& nodes,
                const TreeContext& context);

// Empties a tile's body and builds the option's content again.
void rebuildContent(ExpansionTile* tile, const OptionNode& node, const TreeContext& context) {
    // Takes every item out of the body, discarding its widgets and deleting the layout items, then
    // fills the body again from the new node.
    QVBoxLayout* body = tile->bodyLayout();
    while (QLayoutItem* item = body->takeAt(0)) {
        if (QWidget* widget = item->widget())
            UIUtils::discard(widget);
        delete item;
    }
    addContent(node, body, tile->body(), context.keys, context.localKeys, context.actions);
}

void setContentBuilder(ExpansionTile* tile, const OptionNode& node, const TreeContext& context) {
    QWidget* body = tile->body();
    ExpansionState* keys = context.keys;
    ExpansionState* localKeys = context.localKeys;
    // Copied by value because the body builder may run after the update call, and with it the
    // context, has ended.
    const OptionTreeActions actions = context.actions;
    if (node.kind == OptionNodeKind::Group) {
        tile->setBodyBuilder([node, body, keys, localKeys, actions](QVBoxLayout* layout) {
            for (const OptionNode& child : node.children)
                addNode(child, layout, body, keys, localKeys, actions);
        });
    } else {
        tile->setBodyBuilder([node, body, keys, localKeys, actions](QVBoxLayout* layout) {
            addContent(node, layout, body, keys, localKeys, actions);
        });
    }
}

// Shows `node` on the widget of a node of the same shape.
void updateNode(QWidget* widget, NodeRecord& record, const OptionNode& node, const TreeContext& context) {
    // Unchanged node: nothing is touched.
    if (sameNode(record.node, node))
        return;
    // The old node is kept so its content can be compared with the new one below.
    const OptionNode old = std::exchange(record.node, node);
    // Writing into the shared target, instead of replacing the pointer, makes the existing control
    // lambdas act on the new target.
    if (record.target)
        *record.target = node.target;
    auto* tile = qobject_cast<ExpansionTile*>(widget);
    if (node.kind == OptionNodeKind::Group) {
        if (tile && tile->title() != node.title)
            tile->setTitle(node.title);
        setText(widget->findChild<QLabel*>(QStringLiteral("groupCount")), QString::number(node.count));
    } else {
        updateTitleRow(widget, node);
    }
    // Plain rows, and tiles whose new node has no content, need nothing more.
    if (!tile || !node.contentBuilt)
        return;
    // A body not built yet (or built from nothing) is built from the new node.
    if (!tile->isBodyBuilt() || !old.contentBuilt) {
        // Either the body is still pending, or it was filled from a node without content. If the
        // old node had content or the body is empty, swapping the builder is enough: it builds
        // from the new node when the tile opens. Otherwise the items already in the body are stale
        // and are rebuilt now.
        if (old.contentBuilt || tile->bodyLayout()->count() == 0)
            setContentBuilder(tile, node, context);
        else
            rebuildContent(tile, node, context);
        return;
    }
    // A group's children sit directly in its body layout, so that layout is synced as a column.
    if (node.kind == OptionNodeKind::Group) {
        syncColumn(tile->bodyLayout(), tile->body(), node.children, context);
        return;
    }
    // An option's child options sit in the "optionChildren" column, a direct child of the body.
    auto* children =
        tile->body()->findChild<QWidget*>(QStringLiteral("optionChildren"), Qt::FindDirectChildrenOnly);
    // Profiles, rules and children are laid out in a fixed order by addContent. A change to
    // profiles or rules, children appearing or disappearing, or a missing children column rebuilds
    // the whole content instead of patching it.
    if (old.profiles != node.profiles || old.rules != node.rules ||
        old.children.isEmpty() != node.children.isEmpty() || (!node.children.isEmpty() && !children)) {
        rebuildContent(tile, node, context);
        return;
    }
    if (children)
        syncColumn(qobject_cast<QVBoxLayout*>(children->layout()), children, node.children, context);
}

// Spacers never get here: syncColumn handles them itself, and any kind other than Group is built
// as an option.
QWidget* buildNode(const OptionNode& node, QWidget* parent, const TreeContext& context) {
    if (node.kind == OptionNodeKind::Group)
        return buildGroup(node, context.keys, context.localKeys, context.actions, parent);
    return buildOption(node, context.keys, context.localKeys, context.actions, parent);
}

// Brings a column of node widgets (and the spacings between them) in line
// with `nodes`: a widget per node key is kept and updated when its shape
// allows, made for a new key, dropped for a gone one.
void syncColumn(QVBoxLayout* layout, QWidget* parent, const QList<OptionNode>& nodes,
                const TreeContext& context) {
    // Null when the column's layout is not a QVBoxLayout (qobject_cast failed); the column is then
    // left as it is.
    if (!layout)
        return;
    // The column as it is: node keys, an empty one for a spacing.
    QStringList shownKeys;
    QHash<QString, QWidget*> shown;
    // Items without a recorded widget, such as spacings, count as an empty key, matching how
    // spacers are keyed below.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        QWidget* widget = item->widget();
        NodeRecord* record = widget ? recordOf(widget) : nullptr;
        const QString key = record ? record->node.nodeKey : QString();
        shownKeys << key;
        if (record)
            shown.insert(key, widget);
    }
    QStringList wantedKeys;
    for (const OptionNode& node : nodes)
        wantedKeys << (node.kind == OptionNodeKind::Spacer ? QString() : node.nodeKey);

    // Same keys in the same order, for example ["a", "", "b"] on both sides: each item index
    // matches its node index, so widgets are updated in place or swapped at the same position.
    if (shownKeys == wantedKeys) {
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            const OptionNode& node = nodes[i];
            if (node.kind == OptionNodeKind::Spacer)
                continue;
            QWidget* widget = layout->itemAt(int(i))->widget();
            NodeRecord* record = recordOf(widget);
            if (sameShape(record->node, node)) {
                updateNode(widget, *record, node, context);
            } else {
                QWidget* made = buildNode(node, parent, context);
                // replaceWidget returns the old layout item, which is deleted; the old widget is
                // discarded. The new widget needs show() because it joins a parent that is already
                // shown.
                delete layout->replaceWidget(widget, made);
                UIUtils::discard(widget);
                made->show();
            }
        }
        return;
    }
    // Another order or other keys: the kept widgets are laid out again in
    // the new order, nothing else is rebuilt.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
    for (const OptionNode& node : nodes) {
        if (node.kind == OptionNodeKind::Spacer) {
            layout->addSpacing(8);
            continue;
        }
        // take() removes the key, so whatever is left in `shown` after the loop belongs to keys
        // that are gone.
        QWidget* widget = shown.take(node.nodeKey);
        NodeRecord* record = widget ? recordOf(widget) : nullptr;
        if (record && sameShape(record->node, node)) {
            updateNode(widget, *record, node, context);
        } else {
            if (widget)
                UIUtils::discard(widget);
            widget = buildNode(node, parent, context);
        }
        layout->addWidget(widget);
        widget->show();
    }
    // Widgets whose keys no longer appear are discarded.
    for (QWidget* widget : std::as_const(shown))
        UIUtils::discard(widget);
}

} // namespace

OptionTitleRow::OptionTitleRow(const QString& title, QWidget* control, OptionControl kind, QWidget* parent,
                               const QString& costText)
    : QWidget(parent), m_kind(kind) {
    // The row layout is made without a parent. Without cost text it becomes the widget's own
    // layout; with cost text it is nested inside a vertical column over the cost label.
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    QLabel* name = UIUtils::plainLabel(title, this);
    name->setObjectName(QStringLiteral("optionTitle"));
    name->setWordWrap(true);
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 14);
    m_layout->addWidget(name, 1);
    control->setParent(this);
    // The control keeps its size instead of stretching; the name takes the spare width.
    m_layout->addWidget(control, 0, Qt::AlignLeft | Qt::AlignVCenter);
    if (costText.isEmpty()) {
        setLayout(m_layout);
        return;
    }
    // The cost under the name and control, in the same widget.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(m_layout);
    QLabel* cost = UIUtils::plainLabel(costText, this);
    cost->setObjectName(QStringLiteral("costLabel"));
    TextStyleHelpers::styleText(cost, AppColors::Role::secondaryText, 12);
    column->addWidget(cost);
}

bool OptionTitleRow::controlBelow() const {
    // Reports the direction that the last resizeEvent chose.
    return m_layout->direction() == QBoxLayout::TopToBottom;
}

void OptionTitleRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The direction depends on the new width and the control kind. It is changed only when it
    // differs, so a resize does not trigger a relayout each time.
    const bool below = OptionTree::controlBelowName(event->size().width(), m_kind);
    const auto direction = below ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_layout->direction() != direction)
        m_layout->setDirection(direction);
}

QWidget* OptionTreeView::build(const QList<OptionNode>& nodes, ExpansionState* keys, ExpansionState* localKeys,
                               const OptionTreeActions& actions, QWidget* parent) {
    // The root column gets the name "optionTree".
    QWidget* tree = buildNodes(nodes, keys, localKeys, actions, parent);
    tree->setObjectName(QStringLiteral("optionTree"));
    return tree;
}

void OptionTreeView::update(QWidget* tree, const QList<OptionNode>& nodes, ExpansionState* keys,
                            ExpansionState* localKeys, const OptionTreeActions& actions) {
    // A null tree is ignored. The temporary TreeContext is enough because syncColumn runs
    // synchronously and builders copy the actions.
    if (!tree)
        return;
    syncColumn(qobject_cast<QVBoxLayout*>(tree->layout()), tree, nodes,
               TreeContext{keys, localKeys, actions});
}
