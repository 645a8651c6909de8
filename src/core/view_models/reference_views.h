#pragma once

#include "models/reference_models.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the rules-reference screens show, without widgets: the display
// cleaning of rule and stratagem texts, the stratagem order, colours and
// lines, the badges and the faction screen's unit list.
namespace ReferenceViews {

// Every "■" and every " â " becomes a line feed, every character above
// U+007F is removed, the result is trimmed. Used for rule names, stratagem
// names and texts and enhancement names (and the game-day rules sections).
QString cleanDisplayText(const QString& text);

// The turn of a stratagem by its key in lower case.
enum class StratagemTurn { EitherPlayer, YourTurn, OpponentsTurn, Other };
StratagemTurn stratagemTurn(const QString& key);
// "eitherplayer" 0, "yourturn" 1, "opponentsturn" 2, anything else 3.
int stratagemTurnPriority(const QString& key);
// A sorted copy: by turn priority, then the stored name in lower case by
// UTF-16 code unit; ties keep their order.
QList<Stratagem> sortedStratagems(const QList<Stratagem>& stratagems);

// One line of a stratagem card: the bold label ("When: ", ...), the cleaned
// text, and whether a small gap follows.
struct StratagemLine {
    QString label;
    QString text;
    bool gapAfter = false;
};
// The lines for the non-empty texts, in the order When, Target, Effect,
// Restrictions; a gap after When and Target, after Effect only when
// Restrictions follows.
QList<StratagemLine> stratagemLines(const Stratagem& stratagem, const std::function<QString(const QString&)>& clean);
// "<cpCost> CP".
QString commandPointsText(const Stratagem& stratagem);
// "<points> pts", or none without a points value.
std::optional<QString> pointsText(const Enhancement& enhancement);

// The faction screen's units: the first of each id, sorted by name (UTF-16
// code units, ties in order).
QList<UnitPtr> factionScreenUnits(const QList<UnitPtr>& units);

} // namespace ReferenceViews
