#pragma once

#include "models/reference_models.h"
#include "theme/app_colors.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ExpansionState;
class ExpansionTile;
class QFrame;
class QVBoxLayout;

// The building blocks of the rules-reference cards: an outer card (a titled
// expansion tile inside a card frame) and inner cards (a titled expansion
// tile on a coloured frame whose expanded part is one box).
namespace ReferenceCards {

// An outer card: the tile's key and object name are `key`, its title bold;
// expanded when `state` holds the key. `fill` builds the body when it first
// shows expanded.
QFrame* outerCard(const QString& key, const QString& title, ExpansionState* state,
                  std::function<void(QVBoxLayout*)> fill, QWidget* parent);
// An inner card on `background` (with the list-item border for the list-item
// colours): the tile's key and object name are `key`, its title the cleaned
// name in bold. `fill` builds the expanded box's content; without one the
// box is left empty, or left out when `boxWithoutContent` is false.
QFrame* innerCard(const QString& key, const QString& title, AppColors::Role background, ExpansionState* state,
                  std::function<void(QVBoxLayout*)> fill, QWidget* parent, bool boxWithoutContent = true);
// The tile of a card made above.
ExpansionTile* tileOf(QFrame* card);
// A small badge with the text (points and command points).
QWidget* badge(const QString& text, QWidget* parent);
// A label showing a marked-up rules text as rich text (escaped runs) at the
// base size in the primary text colour.
QWidget* ruleText(const QString& markedUp, QWidget* parent);
// A row of a list card: the text in bold and a right chevron; `onClick` runs
// on a click.
QWidget* listRow(const QString& objectName, const QString& text, std::function<void()> onClick, QWidget* parent);

} // namespace ReferenceCards

// A faction's army rules: the outer "Army Rules" card (expanded at first) and
// one inner card per rule ("army_rule_<id>"), in the given order.
class ArmyRulesWidget : public QWidget {
    Q_OBJECT
public:
    explicit ArmyRulesWidget(QList<ArmyRule> rules, QWidget* parent = nullptr);
    ExpansionState* expansionState() const { return m_state; }

private:
    ExpansionState* m_state;
};

// A detachment's rules: the outer "Detachment Rules" card
// ("detachment_rules_section") and one inner card per rule
// ("detachment_rule_<id>").
class DetachmentRulesWidget : public QWidget {
    Q_OBJECT
public:
    explicit DetachmentRulesWidget(QList<DetachmentRule> rules, QWidget* parent = nullptr);
    ExpansionState* expansionState() const { return m_state; }

private:
    ExpansionState* m_state;
};

// A detachment's stratagems: the outer "Stratagems" card
// ("stratagems_section", always expanded at first) and one inner card per
// stratagem ("stratagem_<id>") in turn order, coloured by turn, with the
// " CP" badge; the texts go through the owner's cleaning.
class StratagemsWidget : public QWidget {
    Q_OBJECT
public:
    StratagemsWidget(QList<Stratagem> stratagems, std::function<QString(const QString&)> clean,
                     QWidget* parent = nullptr);
    ExpansionState* expansionState() const { return m_state; }

    // The card colour of a turn key.
    static AppColors::Role turnColour(const QString& key);

private:
    ExpansionState* m_state;
};
