/*
 * Builds the rules-reference cards and the three widgets that list army rules, detachment rules
 * and stratagems with them. The ReferenceCards helpers make a frame around an ExpansionTile. An
 * outer card passes its fill straight to the tile's body builder. An inner card wraps its fill in
 * one "cardBox" frame. Each rules widget owns one ExpansionState and marks its outer key expanded
 * before building. It then gives the outer card a fill closure that holds the data and that state,
 * so every inner card it makes tracks its expansion in the same state under its own key. Colours
 * reach the style through dynamic properties and TextStyleHelpers.
 */
#include "widgets/reference_rules_widgets.h"

#include "theme/text_style_helpers.h"
#include "utils/click_filter.h"
#include "utils/ui_utils.h"
#include "view_models/reference_views.h"
#include "widgets/expansion_tile.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Text on a list-item background is dark in every theme (the list-item
// colours are light ones); elsewhere the primary text colour.
AppColors::Role textOn(AppColors::Role background) {
    return background == AppColors::Role::listItemBackground ? AppColors::Role::darkText
                                                             : AppColors::Role::primaryText;
}

// Finds the tile's title and arrow labels by object name; when a lookup finds nothing, that label
// is left as it is. The title wraps and is bold in the primary text colour.
void styleTitle(ExpansionTile* tile) {
    if (auto* title = tile->header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))) {
        title->setWordWrap(true);
        TextStyleHelpers::styleText(title, AppColors::Role::primaryText, std::nullopt, true);
    }
    if (auto* arrow = tile->header()->findChild<QLabel*>(QStringLiteral("expansionArrow")))
        TextStyleHelpers::styleText(arrow, AppColors::Role::primaryText);
}

// A title on a card of the colour `background` (a stratagem's turn colour is
// a mid tone: dark text on it in one theme, light text in another).
void styleTitleOn(ExpansionTile* tile, AppColors::Role background) {
    // Same lookups as styleTitle, but styled against the card colour. For example, a
    // listItemBackground card gets darkText, and a turn-coloured card gets primaryText.
    if (auto* title = tile->header()->findChild<QLabel*>(QStringLiteral("expansionTitle"))) {
        title->setWordWrap(true);
        TextStyleHelpers::styleTextOn(title, background, textOn(background), std::nullopt, true);
    }
    if (auto* arrow = tile->header()->findChild<QLabel*>(QStringLiteral("expansionArrow")))
        TextStyleHelpers::styleTextOn(arrow, background, textOn(background));
}

// Gives the widget a margin-free vertical layout with 8 px spacing; each rules widget calls it
// once on itself to hold its single outer card.
QVBoxLayout* columnOf(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

} // namespace

namespace ReferenceCards {

// The frame is named "card:" plus the key, and the tile inside is named by the key itself, so
// either can be found by name. A null fill leaves the tile with no body builder.
QFrame* outerCard(const QString& key, const QString& title, ExpansionState* state,
                  std::function<void(QVBoxLayout*)> fill, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card:") + key);
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* tile = new ExpansionTile(key, state, title, card);
    tile->setObjectName(key);
    tile->header()->setProperty("flat", true);
    styleTitle(tile);
    tile->bodyLayout()->setContentsMargins(4, 4, 4, 4);
    tile->bodyLayout()->setSpacing(8);
    if (fill)
        tile->setBodyBuilder(std::move(fill));
    layout->addWidget(tile);
    return card;
}

// The "referenceCard" property is "list" only for listItemBackground; any other background, such
// as a turn colour, gives "turn".
QFrame* innerCard(const QString& key, const QString& title, AppColors::Role background, ExpansionState* state,
                  std::function<void(QVBoxLayout*)> fill, QWidget* parent, bool boxWithoutContent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card:") + key);
    card->setProperty("backgroundColor", AppColors::roleName(background));
    card->setProperty("referenceCard",
                      background == AppColors::Role::listItemBackground ? QStringLiteral("list") : QStringLiteral("turn"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* tile = new ExpansionTile(key, state, title, card);
    tile->setObjectName(key);
    tile->header()->setProperty("flat", true);
    styleTitleOn(tile, background);
    tile->bodyLayout()->setContentsMargins(4, 0, 4, 4);
    // With no fill and boxWithoutContent false the card is only its header tile. Otherwise the
    // body gets one box even when fill is empty.
    if (!fill && !boxWithoutContent) {
        layout->addWidget(tile);
        return card;
    }
    // The fill writes into the box's layout (12/10 margins, no spacing), not into the tile body,
    // so the content always sits on the secondary background.
    tile->setBodyBuilder([fill = std::move(fill)](QVBoxLayout* body) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("cardBox"));
        box->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::secondaryBackground));
        box->setProperty("referenceBox", true);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 10, 12, 10);
        boxLayout->setSpacing(0);
        if (fill)
            fill(boxLayout);
        body->addWidget(box);
    });
    layout->addWidget(tile);
    return card;
}

// Searches direct children only, so it returns the tile that outerCard or innerCard placed in the
// frame and never a tile nested in an expanded body; a null card gives null.
ExpansionTile* tileOf(QFrame* card) {
    return card ? card->findChild<ExpansionTile*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The colour role is left unset (nullopt); only the size (12) and bold are applied, on the
// points-background colour set as a property.
QWidget* badge(const QString& text, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setObjectName(QStringLiteral("badge"));
    label->setProperty("badge", true);
    label->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::pointsBackgroundAlt));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(label, std::nullopt, 12, true);
    return label;
}

QWidget* ruleText(const QString& markedUp, QWidget* parent) {
    QLabel* label = UIUtils::richTextLabel(markedUp, parent);
    label->setObjectName(QStringLiteral("ruleText"));
    TextStyleHelpers::styleText(label, AppColors::Role::primaryText, int(TextStyleHelpers::kBaseFontSize));
    return label;
}

// Styled like a list inner card (same background and "list" property) so it reads the same in any
// theme. The label takes all the stretch, which keeps the chevron at the right edge.
QWidget* listRow(const QString& objectName, const QString& text, std::function<void()> onClick, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(objectName);
    row->setProperty("backgroundColor", AppColors::roleName(AppColors::Role::listItemBackground));
    row->setProperty("referenceCard", QStringLiteral("list"));
    row->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    QLabel* label = UIUtils::plainLabel(text, row);
    label->setObjectName(QStringLiteral("rowText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    TextStyleHelpers::styleText(label, textOn(AppColors::Role::listItemBackground), std::nullopt, true);
    QLabel* chevron = UIUtils::plainLabel(QStringLiteral("›"), row);
    chevron->setObjectName(QStringLiteral("chevron"));
    TextStyleHelpers::styleText(chevron, textOn(AppColors::Role::listItemBackground), 18, true);
    layout->addWidget(label, 1);
    layout->addWidget(chevron);
    // The filter is not stored here; it is constructed on the row with the click callback.
    new ClickFilter(row, std::move(onClick));
    return row;
}

} // namespace ReferenceCards

// The outer key is set expanded before the card is built, so the section opens expanded. The fill
// holds the rules by move and a raw pointer to m_state, which is a child of this widget.
ArmyRulesWidget::ArmyRulesWidget(QList<ArmyRule> rules, QWidget* parent)
    : QWidget(parent), m_state(new ExpansionState(this)) {
    setObjectName(QStringLiteral("armyRulesWidget"));
    const QString outerKey = QStringLiteral("army_rules");
    m_state->setExpanded(outerKey, true);
    ExpansionState* state = m_state;
    auto fill = [rules = std::move(rules), state](QVBoxLayout* body) {
        for (const ArmyRule& rule : rules) {
            const QString text = rule.description;
            body->addWidget(ReferenceCards::innerCard(
                QStringLiteral("army_rule_") + rule.id, ReferenceViews::cleanDisplayText(rule.name),
                AppColors::Role::listItemBackground, state,
                text.isEmpty() ? std::function<void(QVBoxLayout*)>()
                               : [text](QVBoxLayout* box) { box->addWidget(ReferenceCards::ruleText(text, nullptr)); },
                nullptr));
        }
    };
    columnOf(this)->addWidget(ReferenceCards::outerCard(outerKey, QStringLiteral("Army Rules"), m_state, fill, this));
}

// Built the same way as ArmyRulesWidget, with the detachment keys and title.
DetachmentRulesWidget::DetachmentRulesWidget(QList<DetachmentRule> rules, QWidget* parent)
    : QWidget(parent), m_state(new ExpansionState(this)) {
    setObjectName(QStringLiteral("detachmentRulesWidget"));
    const QString outerKey = QStringLiteral("detachment_rules_section");
    m_state->setExpanded(outerKey, true);
    ExpansionState* state = m_state;
    auto fill = [rules = std::move(rules), state](QVBoxLayout* body) {
        for (const DetachmentRule& rule : rules) {
            const QString text = rule.description;
            body->addWidget(ReferenceCards::innerCard(
                QStringLiteral("detachment_rule_") + rule.id, ReferenceViews::cleanDisplayText(rule.name),
                AppColors::Role::listItemBackground, state,
                text.isEmpty() ? std::function<void(QVBoxLayout*)>()
                               : [text](QVBoxLayout* box) { box->addWidget(ReferenceCards::ruleText(text, nullptr)); },
                nullptr));
        }
    };
    columnOf(this)->addWidget(
        ReferenceCards::outerCard(outerKey, QStringLiteral("Detachment Rules"), m_state, fill, this));
}

// Any turn that falls to Other gives listItemBackground. innerCard then marks such a stratagem
// card "list" rather than "turn".
AppColors::Role StratagemsWidget::turnColour(const QString& key) {
    switch (ReferenceViews::stratagemTurn(key)) {
    case ReferenceViews::StratagemTurn::YourTurn:
        return AppColors::Role::yourTurnStratagem;
    case ReferenceViews::StratagemTurn::OpponentsTurn:
        return AppColors::Role::opponentTurnStratagem;
    case ReferenceViews::StratagemTurn::EitherPlayer:
        return AppColors::Role::eitherPlayerStratagem;
    case ReferenceViews::StratagemTurn::Other:
        break;
    }
    return AppColors::Role::listItemBackground;
}

StratagemsWidget::StratagemsWidget(QList<Stratagem> stratagems, std::function<QString(const QString&)> clean,
                                   QWidget* parent)
    : QWidget(parent), m_state(new ExpansionState(this)) {
    setObjectName(QStringLiteral("stratagemsWidget"));
    const QString outerKey = QStringLiteral("stratagems_section");
    m_state->setExpanded(outerKey, true);
    ExpansionState* state = m_state;
    // A null cleaner becomes the identity, so the fill can call clean on every name and line
    // without a check.
    if (!clean)
        clean = [](const QString& text) { return text; };
    auto fill = [stratagems = std::move(stratagems), clean, state](QVBoxLayout* body) {
        // Cards follow sortedStratagems' order, not the input order.
        for (const Stratagem& stratagem : ReferenceViews::sortedStratagems(stratagems)) {
            // The lines are computed once, when the body is built, and held by value by the box
            // filler.
            const QList<ReferenceViews::StratagemLine> lines = ReferenceViews::stratagemLines(stratagem, clean);
            QFrame* card = ReferenceCards::innerCard(
                QStringLiteral("stratagem_") + stratagem.id, clean(stratagem.name), turnColour(stratagem.key), state,
                [lines](QVBoxLayout* box) {
                    for (const ReferenceViews::StratagemLine& line : lines) {
                        QLabel* label = UIUtils::runsLabel(
                            {StyledRun{line.label, RunStyle{true, false}}, StyledRun{line.text, std::nullopt}});
                        label->setObjectName(QStringLiteral("stratagemLine"));
                        TextStyleHelpers::styleText(label, AppColors::Role::primaryText);
                        box->addWidget(label);
                        if (line.gapAfter)
                            box->addSpacing(6);
                    }
                },
                nullptr);
            // The lower-cased turn key is set as the "turn" property of the card.
            card->setProperty("turn", stratagem.key.toLower());
            ExpansionTile* tile = ReferenceCards::tileOf(card);
            auto* row = qobject_cast<QHBoxLayout*>(tile->header()->layout());
            // The command-points badge goes in at position 1 of the header's horizontal layout,
            // just after that layout's first item.
            row->insertWidget(1, ReferenceCards::badge(ReferenceViews::commandPointsText(stratagem), tile->header()));
            body->addWidget(card);
        }
    };
    columnOf(this)->addWidget(ReferenceCards::outerCard(outerKey, QStringLiteral("Stratagems"), m_state, fill, this));
}
