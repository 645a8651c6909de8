#pragma once

#include "models/common_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class RulesEngine;
class Selection;

// The read-only sections of the selection editor, as plain rows that the
// widgets only draw: the profiles of an entry (characteristics, abilities,
// descriptions), its rules and its keywords. Building them never changes the
// roster or the game data: profiles are shown from copies.

// One characteristic as shown: its name and its value text (the value may
// hold the rules-text markup).
struct DisplayCharacteristic {
    QString name;
    QString value;
    bool operator==(const DisplayCharacteristic&) const = default;
};

// One profile as shown, in display order.
struct DisplayProfile {
    QString id;
    QString name;
    QString typeName;
    // "➤ <name>", the name alone for type "Abilities", none for the profile
    // named like the entry when it leads the list.
    std::optional<QString> heading;
    // "Range", then "Keywords" other than "-".
    QList<DisplayCharacteristic> firstLine;
    // Every characteristic other than "Range", "Keywords" and "Description".
    QList<DisplayCharacteristic> secondLine;
    // The "Description" values that differ from the profile's name.
    QStringList descriptions;
    // Only descriptions (and "Keywords" of "-"): drawn with tighter spacing.
    bool descriptionsOnly = false;
    bool operator==(const DisplayProfile&) const = default;
};

// One rule as shown.
struct DisplayRule {
    QString name;
    QString description;
    bool operator==(const DisplayRule&) const = default;
};

// The rules section: full-text blocks (a detachment) or chips.
struct DisplayRules {
    bool blocks = false;
    QList<DisplayRule> rules;
    bool operator==(const DisplayRules&) const = default;
};

class SelectionSections {
public:
    // The profile section of an entry: profiles not hidden for the selected
    // selection, copied, their own holding modifiers applied, the first of
    // each id, sorted by rank (type names first, then by name), followers
    // pulled up behind the profile they are typed after, the profile named
    // like the entry first. Empty when none is left.
    static QList<DisplayProfile> displayProfiles(const RulesEngine& engine, const SharedList<Profile>& profiles,
                                                 const SelectionEntry& entry, Selection* selectedSelection);

    // The rules section: a detachment keeps every rule and shows blocks; any
    // other entry keeps the rules not hidden for the selected selection and
    // shows chips. None when no rule is left.
    static std::optional<DisplayRules> displayRules(const RulesEngine& engine, const SharedList<Rule>& rules,
                                                    Selection* selectedSelection, bool isDetachment);

    // The keywords section: one name per category link, in order (the
    // primary one included). Empty for no links.
    static QStringList keywords(const std::optional<SharedList<CategoryLink>>& links);
};
