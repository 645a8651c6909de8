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

namespace {

QWidget* buildNodes(const QList<OptionNode>& nodes, ExpansionState* keys, ExpansionState* localKeys,
                    const OptionTreeActions& actions, QWidget* parent);

QWidget* buildControl(const OptionNode& node, const OptionTreeActions& actions, QWidget* parent) {
    if (node.control == OptionControl::CheckBox) {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QStringLiteral("optionCheckBox"));
        box->setChecked(node.checked);
        box->setEnabled(node.enabled);
        box->setMinimumWidth(24);
        const OptionTarget target = node.target;
        QObject::connect(box, &QCheckBox::clicked, box, [target, actions](bool checked) {
            if (actions.setChecked)
                actions.setChecked(target, checked);
        });
        return box;
    }
    auto* stepper = new QWidget(parent);
    stepper->setObjectName(QStringLiteral("stepper"));
    auto* row = new QHBoxLayout(stepper);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* minus = new QToolButton(stepper);
    minus->setObjectName(QStringLiteral("minusButton"));
    minus->setText(QStringLiteral("−"));
    minus->setMinimumSize(32, 32);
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
    const OptionTarget target = node.target;
    QObject::connect(minus, &QToolButton::clicked, minus, [target, actions] {
        if (actions.minus)
            actions.minus(target);
    });
    QObject::connect(plus, &QToolButton::clicked, plus, [target, actions] {
        if (actions.plus)
            actions.plus(target);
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
        children->layout()->setContentsMargins(16, 0, 0, 0);
        layout->addWidget(children);
    }
}

// Replaces the expansion tile's own title label with the option's row.
void putTitleRow(ExpansionTile* tile, QWidget* titleRow) {
    auto* header = qobject_cast<QHBoxLayout*>(tile->header()->layout());
    if (QLabel* own = tile->header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))) {
        header->removeWidget(own);
        own->hide();
    }
    titleRow->setParent(tile->header());
    header->insertWidget(0, titleRow, 1);
}

QWidget* titleBlock(const OptionNode& node, const OptionTreeActions& actions, QWidget* parent) {
    return new OptionTitleRow(node.title, buildControl(node, actions, nullptr), node.control, parent, node.costText);
}

// One node of a list (a spacer adds space to the list's layout).
void addNode(const OptionNode& node, QVBoxLayout* layout, QWidget* parent, ExpansionState* keys,
             ExpansionState* localKeys, const OptionTreeActions& actions);

QWidget* buildGroup(const OptionNode& node, ExpansionState* keys, ExpansionState* localKeys,
                    const OptionTreeActions& actions, QWidget* parent) {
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
    if (!node.expandable) {
        auto* row = new QFrame(parent);
        row->setObjectName(name);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(titleBlock(node, actions, row), 1);
        layout->addSpacing(24);
        return row;
    }
    auto* tile = new ExpansionTile(keyed ? node.key : node.nodeKey, keyed ? keys : localKeys, node.title, parent);
    tile->setObjectName(name);
    putTitleRow(tile, titleBlock(node, actions, nullptr));
    if (!node.contentBuilt)
        return tile;
    // Made when the tile first shows open (at once when it already is).
    QWidget* body = tile->body();
    tile->setBodyBuilder([node, body, keys, localKeys, actions](QVBoxLayout* layout) {
        addContent(node, layout, body, keys, localKeys, actions);
    });
    return tile;
}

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

} // namespace

OptionTitleRow::OptionTitleRow(const QString& title, QWidget* control, OptionControl kind, QWidget* parent,
                               const QString& costText)
    : QWidget(parent), m_kind(kind) {
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    QLabel* name = UIUtils::plainLabel(title, this);
    name->setObjectName(QStringLiteral("optionTitle"));
    name->setWordWrap(true);
    TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 14);
    m_layout->addWidget(name, 1);
    control->setParent(this);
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
    return m_layout->direction() == QBoxLayout::TopToBottom;
}

void OptionTitleRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool below = OptionTree::controlBelowName(event->size().width(), m_kind);
    const auto direction = below ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_layout->direction() != direction)
        m_layout->setDirection(direction);
}

QWidget* OptionTreeView::build(const QList<OptionNode>& nodes, ExpansionState* keys, ExpansionState* localKeys,
                               const OptionTreeActions& actions, QWidget* parent) {
    QWidget* tree = buildNodes(nodes, keys, localKeys, actions, parent);
    tree->setObjectName(QStringLiteral("optionTree"));
    return tree;
}
