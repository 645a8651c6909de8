/*
 * Turns reference data into display-ready pieces with free functions that hold no state: text
 * cleaning, stratagem turn ranking and ordering, card lines, cost badges and the faction screen's
 * unit list. The sorts work on copies, so the callers' lists stay unchanged. Both sorts are
 * stable, so entries with equal keys keep their input order.
 */
#include "view_models/reference_views.h"

#include <QSet>

#include <algorithm>

namespace ReferenceViews {

QString cleanDisplayText(const QString& text) {
    QString result = text;
    result.replace(QChar(0x25A0), QLatin1Char('\n'));
    // Both replacements must run before the removal below, because their markers lie above U+007F
    // and would otherwise be dropped instead of becoming line feeds.
    result.replace(QStringLiteral(" \u00E2 "), QStringLiteral("\n"));
    result.removeIf([](QChar c) { return c.unicode() > 0x7F; });
    return result.trimmed();
}

StratagemTurn stratagemTurn(const QString& key) {
    const QString lower = key.toLower();
    if (lower == QLatin1String("eitherplayer"))
        return StratagemTurn::EitherPlayer;
    if (lower == QLatin1String("yourturn"))
        return StratagemTurn::YourTurn;
    if (lower == QLatin1String("opponentsturn"))
        return StratagemTurn::OpponentsTurn;
    return StratagemTurn::Other;
}

int stratagemTurnPriority(const QString& key) {
    switch (stratagemTurn(key)) {
    case StratagemTurn::EitherPlayer:
        return 0;
    case StratagemTurn::YourTurn:
        return 1;
    case StratagemTurn::OpponentsTurn:
        return 2;
    case StratagemTurn::Other:
        break;
    }
    return 3;
}

QList<Stratagem> sortedStratagems(const QList<Stratagem>& stratagems) {
    struct Keyed {
        int priority;
        QString name;
        qsizetype index;
    };
    QList<Keyed> keys;
    keys.reserve(stratagems.size());
    for (qsizetype i = 0; i < stratagems.size(); ++i)
        keys.append({stratagemTurnPriority(stratagems[i].key), stratagems[i].name.toLower(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.priority != b.priority)
            return a.priority < b.priority;
        // The names are already lower-cased, so this case-sensitive compare orders them without
        // regard to case. For example, "EitherPlayer"/"zeal" still sorts before
        // "yourturn"/"Ambush" because its priority 0 beats 1.
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    QList<Stratagem> sorted;
    sorted.reserve(stratagems.size());
    for (const Keyed& key : keys)
        sorted.append(stratagems[key.index]);
    return sorted;
}

QList<StratagemLine> stratagemLines(const Stratagem& stratagem, const std::function<QString(const QString&)>& clean) {
    QList<StratagemLine> lines;
    const bool hasRestrictions = !stratagem.restrictionRules.isEmpty();
    if (!stratagem.whenRules.isEmpty())
        lines.append({QStringLiteral("When: "), clean(stratagem.whenRules), true});
    if (!stratagem.targetRules.isEmpty())
        lines.append({QStringLiteral("Target: "), clean(stratagem.targetRules), true});
    if (!stratagem.effectRules.isEmpty())
        lines.append({QStringLiteral("Effect: "), clean(stratagem.effectRules), hasRestrictions});
    if (hasRestrictions)
        lines.append({QStringLiteral("Restrictions: "), clean(stratagem.restrictionRules), false});
    return lines;
}

QString commandPointsText(const Stratagem& stratagem) {
    return QString::number(stratagem.cpCost) + QStringLiteral(" CP");
}

std::optional<QString> pointsText(const Enhancement& enhancement) {
    // An absent cost yields no badge, while a present zero still gives "0 pts".
    if (!enhancement.basePointsCost)
        return std::nullopt;
    return QString::number(*enhancement.basePointsCost) + QStringLiteral(" pts");
}

QList<UnitPtr> factionScreenUnits(const QList<UnitPtr>& units) {
    QList<UnitPtr> kept;
    QSet<QString> ids;
    for (const UnitPtr& unit : units) {
        // Null entries are skipped. A repeated id keeps the first occurrence in input order,
        // because duplicates are removed before sorting.
        if (!unit || ids.contains(unit->id))
            continue;
        ids.insert(unit->id);
        kept.append(unit);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const UnitPtr& a, const UnitPtr& b) {
        return QString::compare(a->name, b->name, Qt::CaseSensitive) < 0;
    });
    return kept;
}

} // namespace ReferenceViews
