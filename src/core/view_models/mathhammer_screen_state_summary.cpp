/*
 * Builds the calculator summary that both the summary card and the copied tab-separated text show.
 * It covers the weapons of the current type and their cells, the active modifiers, and the
 * expected damage against each target. summaryWeapons decides which weapon rows appear and in what
 * order, and summaryWeaponName and summaryCellValue format each row. _activeModifierTexts lists
 * the toggles that differ from their defaults, and summaryTargetRows runs the damage calculation
 * once per target. _generateTextSummary joins these into sections, passing every field through
 * line so each output line keeps its tab-separated fields intact.
 */
#include "view_models/mathhammer_screen_state.h"

#include "view_models/mathhammer_results_view.h"

#include "services/logging_service.h"

#include <QSet>

#include <algorithm>

// The calculator summary: the weapons, cells, active modifiers and target
// results that the summary card and the tab-separated text both show.

namespace {

// A field of the text summary: tabs and line breaks become spaces, so every
// line keeps its fields.
QString field(QString text) {
    // Besides tab, LF and CR, the Unicode line and paragraph separators, vertical tab, form feed
    // and the next-line character can also break a line, so each becomes a space.
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
            c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0B) || c == QChar(0x0C) ||
            c == QChar(0x85))
            c = QLatin1Char(' ');
    }
    return text;
}

QString line(const QStringList& fields) {
    QStringList cleaned;
    cleaned.reserve(fields.size());
    for (const QString& f : fields)
        cleaned.append(field(f));
    // {"Name", "2\t"} becomes "Name\t2 \n".
    return cleaned.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

} // namespace

QList<MathHammerScreenState::SummaryWeapon> MathHammerScreenState::summaryWeapons() const {
    ProfileList marked;
    ProfileList singles;
    for (const auto& p : weaponProfiles) {
        // Profiles that are removed or of the other type are skipped. The rest split into marked
        // profiles, which are grouped into modes, and single profiles.
        if (!p || !isWeaponOfType(*p, _isRanged) || _removedProfileKeys.contains(_getProfileKey(*p)))
            continue;
        (isMarkedProfile(*p) ? marked : singles).append(p);
    }
    QList<SummaryWeapon> withModes;
    QList<SummaryWeapon> oneProfileGroups;
    int position = 0;
    const OrderedMap<ProfileList> groups = _groupProfilesByBaseName(marked);
    for (const auto& [key, members] : groups.entries()) {
        if (members.isEmpty())
            continue;
        // Only groups of two or more have modes, and `position` counts just those groups so that
        // it lines up with _selectedModeIndices. An out-of-range index shows the first mode.
        if (members.size() >= 2) {
            const int index = _selectedModeIndices.value(position, 0);
            withModes.append({members[index >= 0 && index < members.size() ? index : 0], true, members});
            ++position;
        } else {
            oneProfileGroups.append({members.first(), false, members});
        }
    }
    // Weapons with modes come first, then single-profile groups, then unmarked profiles, each list
    // keeping the order it was built in.
    QList<SummaryWeapon> weapons = withModes + oneProfileGroups;
    for (const auto& p : singles)
        weapons.append({p, false, {p}});
    return weapons;
}

QString MathHammerScreenState::summaryWeaponName(const SummaryWeapon& weapon) const {
    if (!weapon.profile)
        return QString();
    QString name = weapon.profile->name;
    if (weapon.hasModes)
        name = MathHammerResults::breakdownWeaponName(name);
    // The count comes from profileCounts and defaults to 1. A count of 3 appends " (x3)".
    const int count = profileCounts.value(_getProfileKey(*weapon.profile), 1);
    if (count > 1)
        name += QStringLiteral(" (x") + QString::number(count) + QLatin1Char(')');
    return name;
}

QString MathHammerScreenState::summaryCellValue(const Profile& profile, const QString& name) const {
    // A trailing "*" marks an edited value, as in "4*".
    return _getCharacteristicValue(profile, name) +
           (_isCharacteristicModified(profile, name) ? QStringLiteral("*") : QString());
}

QStringList MathHammerScreenState::summaryCardColumns() const {
    // Names are collected across every mode of every weapon, so a column appears if any profile
    // has it. Columns keep a fixed order with Name first, and show BS for ranged or WS for melee.
    QSet<QString> names;
    for (const SummaryWeapon& weapon : summaryWeapons())
        for (const auto& p : weapon.allProfiles)
            for (const auto& c : p->characteristics)
                if (c)
                    names.insert(c->name);
    QStringList columns{QStringLiteral("Name")};
    for (const QString& name :
         {QStringLiteral("A"), _isRanged ? QStringLiteral("BS") : QStringLiteral("WS"), QStringLiteral("S"),
          QStringLiteral("AP"), QStringLiteral("D"), QStringLiteral("Type"), QStringLiteral("Ld")})
        if (names.contains(name))
            columns.append(name);
    return columns;
}

QStringList MathHammerScreenState::_activeModifierTexts() const {
    // Labels for reroll levels 1 to 3. Index 0 is never shown, because level 0 is not listed.
    static const QStringList levels{QString(), QStringLiteral("1s"), QStringLiteral("Full"),
                                    QStringLiteral("Fish for crits")};
    // A level outside 1..3 is shown as its bare number.
    const auto level = [](int l) { return l >= 1 && l <= 3 ? levels[l] : QString::number(l); };
    const auto sign = MonteCarloView::signedText;
    QStringList texts;
    if (_hitModifier != 0)
        texts.append(QStringLiteral("Hit: ") + sign(_hitModifier));
    if (_woundModifier != 0)
        texts.append(QStringLiteral("Wound: ") + sign(_woundModifier));
    if (_attacksModifier != 0)
        texts.append(QStringLiteral("A: ") + sign(_attacksModifier));
    if (_skillModifier != 0)
        texts.append((_isRanged ? QStringLiteral("BS: ") : QStringLiteral("WS: ")) + sign(_skillModifier));
    if (_strengthModifier != 0)
        texts.append(QStringLiteral("S: ") + sign(_strengthModifier));
    if (_apModifier != 0)
        texts.append(QStringLiteral("AP: ") + sign(_apModifier));
    // Only +1, +2, -1 and -2 have labels, and -2 reads as Half Damage; any other value is left
    // out.
    switch (_damageModifier) {
    case 1:
        texts.append(QStringLiteral("+1 Damage"));
        break;
    case 2:
        texts.append(QStringLiteral("+2 Damage"));
        break;
    case -1:
        texts.append(QStringLiteral("-1 Damage"));
        break;
    case -2:
        texts.append(QStringLiteral("Half Damage"));
        break;
    default:
        break;
    }
    if (_damageReroll)
        texts.append(QStringLiteral("Reroll Damage"));
    if (_attackReroll)
        texts.append(QStringLiteral("Reroll # of Attacks"));
    if (_hitRerollLevel > 0)
        texts.append(QStringLiteral("Hit Rerolls: ") + level(_hitRerollLevel));
    if (_woundRerollLevel > 0)
        texts.append(QStringLiteral("Wound Rerolls: ") + level(_woundRerollLevel));
    // Critical thresholds are listed only when they differ from the default of 6.
    if (_criticalHitOn != 6)
        texts.append(QStringLiteral("Critical hit on ") + QString::number(_criticalHitOn) + QLatin1Char('+'));
    if (_criticalWoundOn != 6)
        texts.append(QStringLiteral("Critical wound on ") + QString::number(_criticalWoundOn) +
                     QLatin1Char('+'));
    if (_sustainedHits > 0)
        texts.append(QStringLiteral("Sustained Hits ") + QString::number(_sustainedHits));
    // Cover, half range, stationary and overwatch are listed only for ranged, and charged only for
    // melee, even if the toggle is still set from the other mode.
    if (_isRanged && _cover)
        texts.append(QStringLiteral("Cover"));
    if (_isRanged && _withinHalfRange)
        texts.append(QStringLiteral("Within Half Range"));
    if (_isRanged && _stationary)
        texts.append(QStringLiteral("Stationary"));
    if (_isRanged && _overwatch)
        texts.append(QStringLiteral("Overwatch"));
    if (_lethalHits)
        texts.append(QStringLiteral("Lethal Hits"));
    if (_devastatingWounds)
        texts.append(QStringLiteral("Devastating Wounds"));
    if (!_isRanged && _charged)
        texts.append(QStringLiteral("Charged"));
    return texts;
}

QList<QStringList> MathHammerScreenState::summaryTargetRows() const {
    QList<QStringList> rows;
    // Each row recomputes the damage breakdown for its target. An invulnerable save of 0 shows as
    // "-", and averages are given to two decimals.
    for (const TargetProfile& target : _targetDefinitions()) {
        const QList<WeaponBreakdown> breakdown = _calculateTotalDamageWithBreakdown(target);
        rows.append(
            {QString::number(target.number) + QStringLiteral("x ") + target.name,
             QString::number(target.toughness), QString::number(target.wounds),
             QString::number(target.save) + QLatin1Char('+'),
             target.invul == 0 ? QStringLiteral("-") : QString::number(target.invul) + QLatin1Char('+'),
             MathHammerResults::fixed(totalDamage(breakdown), 2),
             MathHammerResults::fixed(totalModelsKilled(breakdown, target), 2)});
    }
    return rows;
}

QString MathHammerScreenState::_generateTextSummary(const QString& unitName) const {
    QString text;
    text += line({QStringLiteral("Vantrel Mathhammer")});
    text += line({unitName});
    text += line({_isRanged ? QStringLiteral("Ranged Summary") : QStringLiteral("Melee Summary")});
    text += QLatin1Char('\n');

    // Weapons.
    const bool anyOfType = std::any_of(weaponProfiles.begin(), weaponProfiles.end(),
                                       [this](const auto& p) { return p && isWeaponOfType(*p, _isRanged); });
    if (!anyOfType) {
        text +=
            line({QStringLiteral("No ") + (_isRanged ? QStringLiteral("ranged") : QStringLiteral("melee")) +
                  QStringLiteral(" weapons found")});
    } else {
        const QStringList columns{QStringLiteral("A"),
                                  _isRanged ? QStringLiteral("BS") : QStringLiteral("WS"),
                                  QStringLiteral("S"), QStringLiteral("AP"), QStringLiteral("D")};
        text += line(QStringList{QStringLiteral("Name")} + columns);
        for (const SummaryWeapon& weapon : summaryWeapons()) {
            QStringList fields{summaryWeaponName(weapon)};
            for (const QString& c : columns)
                fields.append(summaryCellValue(*weapon.profile, c));
            text += line(fields);
        }
    }
    text += QLatin1Char('\n');

    // Active modifiers.
    const QStringList modifiers = _activeModifierTexts();
    // The section is left out when no modifier is active, but the blank line after it is still
    // written.
    if (!modifiers.isEmpty()) {
        text += line({QStringLiteral("Active Modifiers")});
        for (const QString& m : modifiers)
            text += line({QStringLiteral("• ") + m});
    }
    text += QLatin1Char('\n');

    // Damage results.
    text += line({QStringLiteral("Damage Results")});
    text += line({QStringLiteral("Target"), QStringLiteral("T"), QStringLiteral("W"), QStringLiteral("Sv"),
                  QStringLiteral("Invul"), QStringLiteral("Avg Dmg"), QStringLiteral("Avg Kills")});
    // This loop only writes debug logs about custom targets' AP settings; the rows themselves come
    // from summaryTargetRows.
    for (const TargetProfile& target : _targetDefinitions()) {
        if (target.isCustom)
            LoggingService::debug(
                QStringLiteral("Export: custom target \"%1\": apModifier %2, apModifierType %3, using %4")
                    .arg(target.name,
                         target.apModifier ? QString::number(*target.apModifier) : QStringLiteral("null"),
                         target.apModifierType.value_or(QStringLiteral("null")))
                    .arg(target.apModifierOrDefault()));
    }
    for (const QStringList& row : summaryTargetRows())
        text += line(row);
    return text;
}
