#pragma once

#include "models/reference_models.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What the unit detail screen shows, without widgets (first pieces): the
// screen's own text cleaners, characteristic look-up and points parsing.
namespace UnitDetailView {

// The six characteristics of a stat line: movement, toughness, save, wounds,
// leadership, objective control ("-" when not found).
struct Stats {
    QString movement;
    QString toughness;
    QString save;
    QString wounds;
    QString leadership;
    QString objectiveControl;
    QStringList values() const {
        return {movement, toughness, save, wounds, leadership, objectiveControl};
    }
};

// Every tag from "<" to the next ">" removed, trimmed; none gives "".
QString cleanText(const std::optional<QString>& text);
// Escaped line breaks made real, a leading "change to:" removed, runs of
// three or more line breaks made two, then cleanText.
QString cleanAbilityDescription(const std::optional<QString>& text);
// The first candidate key present in the row (not empty, not "null"); then
// the row's own keys in order, ignoring case; else "-". Shown unchanged.
QString getStatValue(const OrderedJson& row, const QStringList& candidates);
// The six characteristics of a row by their candidate keys.
Stats getStats(const OrderedJson& row);
// True when at least one characteristic was found.
bool hasStats(const Stats& stats);
// Whole points: none 0; a number its whole part toward zero (saturating at
// the 64-bit range, 0 when not finite); a text its whole-number value, else 0.
std::int64_t parsePoints(const OrderedJson* value);

} // namespace UnitDetailView
