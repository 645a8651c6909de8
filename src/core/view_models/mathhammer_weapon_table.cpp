/*
 * Turns the calculator state into the weapon table the screen draws. build asks the state to
 * regroup its profiles, then adds one block per group, showing that group's chosen mode, followed
 * by one block per ungrouped profile. blockFor fills each block's cells from the state's value and
 * modified lookups. It keeps only the columns that some profile of the block carries. cellLines
 * and keywordChips split raw characteristic strings into display lines and chips.
 */
#include "view_models/mathhammer_weapon_table.h"

namespace MathHammerWeaponTable {

// blockColumns walks this list, so every block's cells follow this order. Only the skill column's
// name depends on the weapon type.
QStringList columnNames(bool ranged) {
    return {QStringLiteral("Name"), QStringLiteral("Range"), QStringLiteral("A"),
            ranged ? QStringLiteral("BS") : QStringLiteral("WS"),
            QStringLiteral("S"), QStringLiteral("AP"), QStringLiteral("D"), QStringLiteral("Type"), QStringLiteral("Ld")};
}

// Only the six stat columns head the table; "Name", "Type" and "Ld" are not headers.
QStringList headerNames(bool ranged) {
    return {QStringLiteral("Range"), QStringLiteral("A"), ranged ? QStringLiteral("BS") : QStringLiteral("WS"),
            QStringLiteral("S"), QStringLiteral("AP"), QStringLiteral("D")};
}

// Example: "3 ■ 2" with modified set splits into "3 " and " 2", which become "3*" and "■ 2*". An
// empty value still gives one line, "" or "*", because splitting an empty string yields one empty
// piece.
QStringList cellLines(const QString& value, bool modified) {
    const QChar square(0x25A0); // ■
    QStringList lines;
    const QStringList pieces = value.split(square);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString line = pieces[i].trimmed();
        // Splitting removed the square, so every piece after the first gets it back as a prefix.
        if (i > 0)
            line = QString(square) + QLatin1Char(' ') + line;
        if (modified)
            line += QLatin1Char('*');
        lines.append(line);
    }
    return lines;
}

// The loop returns at the first characteristic named "Keywords", so any later one is ignored; null
// entries are skipped.
QStringList keywordChips(const Profile& profile) {
    for (const auto& c : profile.characteristics) {
        if (!c || c->name != QLatin1String("Keywords"))
            continue;
        QStringList chips;
        // An empty value or "-" means no keywords, giving an empty list rather than a "-" chip.
        if (c->value.isEmpty() || c->value == QLatin1String("-"))
            return chips;
        // Example: "Assault, Heavy, -" gives "Assault" and "Heavy". The split is only at comma
        // plus space, so "A,B" stays one chip.
        for (const QString& piece : c->value.split(QStringLiteral(", "))) {
            if (!piece.isEmpty() && piece != QLatin1String("-"))
                chips.append(piece);
        }
        return chips;
    }
    return {};
}

// A column is kept when any profile carries it. For a group, this makes every mode share the same
// columns, whichever mode is shown.
QStringList blockColumns(const ProfileList& profiles, bool ranged) {
    QStringList columns;
    for (const QString& column : columnNames(ranged)) {
        bool present = false;
        for (const auto& p : profiles) {
            for (const auto& c : p->characteristics)
                if (c && c->name == column)
                    present = true;
        }
        if (present)
            columns.append(column);
    }
    return columns;
}

namespace {

// The cells hold the values of shown. The profiles in all decide the columns and the removal keys.
WeaponTableBlock blockFor(const MathHammerScreenState& state, const std::shared_ptr<Profile>& shown,
                          const ProfileList& all, bool ranged) {
    WeaponTableBlock block;
    block.profile = shown;
    for (const QString& column : blockColumns(all, ranged)) {
        WeaponTableCell cell;
        cell.column = column;
        // modified is computed first because cellLines appends "*" to each line according to it.
        cell.modified = state._isCharacteristicModified(*shown, column);
        cell.lines = cellLines(state._getCharacteristicValue(*shown, column), cell.modified);
        cell.editable = column != QLatin1String("Range");
        block.cells.append(cell);
    }
    block.keywordChips = keywordChips(*shown);
    // There is one key per profile in all, so removing a group removes every one of its modes.
    for (const auto& p : all)
        block.removalKeys.append(MathHammerScreenState::_getProfileKey(*p));
    return block;
}

} // namespace

// state is non-const because regroupProfiles refills _groupedProfiles and _ungroupedProfiles,
// which the loops below read.
WeaponTable build(MathHammerScreenState& state) {
    WeaponTable table;
    const bool ranged = state._isRanged;
    // On failure only the message is set; for melee it reads "No melee weapons found", and the
    // title, headers and blocks stay empty.
    if (!state.regroupProfiles()) {
        table.empty = true;
        table.emptyMessage = QStringLiteral("No ") + (ranged ? QStringLiteral("ranged") : QStringLiteral("melee")) +
                             QStringLiteral(" weapons found");
        return table;
    }
    table.title = (ranged ? QStringLiteral("Ranged") : QStringLiteral("Melee")) + QStringLiteral(" Weapon Profiles");
    table.headers = headerNames(ranged);
    for (int position = 0; position < state._groupedProfiles.size(); ++position) {
        const ProfileList& modes = state._groupedProfiles[position];
        // This index selects both the profile whose values fill the cells and the mode marked as
        // chosen.
        const int chosen = state.chosenModeIndex(position);
        WeaponTableBlock block = blockFor(state, modes[chosen], modes, ranged);
        block.isGroup = true;
        block.groupPosition = position;
        block.modes = modes;
        block.chosenMode = chosen;
        block.title = state._getProfileDisplayName(*modes[chosen], true);
        for (const auto& mode : modes)
            block.modeLabels.append(MathHammerScreenState::modeLabel(mode->name));
        table.blocks.append(block);
    }
    for (const auto& profile : state._ungroupedProfiles) {
        // A single profile is its own "all" list, so its columns and its removal key come from it
        // alone; isGroup stays false and groupPosition stays -1.
        WeaponTableBlock block = blockFor(state, profile, {profile}, ranged);
        block.title = state._getProfileDisplayName(*profile, false);
        table.blocks.append(block);
    }
    return table;
}

} // namespace MathHammerWeaponTable
