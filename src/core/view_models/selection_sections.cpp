/*
 * Turns an entry's profiles, rules and category links into the plain rows the selection editor
 * draws. displayProfiles filters out hidden profiles and works on deep copies with their holding
 * modifiers applied. It then drops repeated ids, orders what is left and hands each profile to
 * toDisplay, which splits the characteristics into the heading, lines and descriptions of one
 * DisplayProfile. displayRules and keywords are single passes that skip null entries, and nothing
 * here keeps state between calls.
 */
#include "view_models/selection_sections.h"

#include "models/profile_grouping.h"
#include "rules/rules_engine.h"

#include <QSet>

#include <algorithm>

namespace {

const QLatin1String kRange{"Range"};
const QLatin1String kKeywords{"Keywords"};
const QLatin1String kDescription{"Description"};

// withHeading is false only for the profile named like the entry when that profile leads the list;
// otherwise the heading is the bare name for type "Abilities" and the arrow-prefixed name for any
// other type.
DisplayProfile toDisplay(const Profile& profile, bool withHeading) {
    DisplayProfile shown;
    shown.id = profile.id;
    shown.name = profile.name;
    shown.typeName = profile.typeName;
    if (withHeading) {
        shown.heading = profile.typeName == QLatin1String("Abilities") ? profile.name
                                                                      : QStringLiteral("➤ ") + profile.name;
    }
    // hasLines turns true once any characteristic other than a Description or a Keywords of "-"
    // exists. For example, only Keywords "-" and Description "Fly" leave it false, so both lines
    // stay empty and descriptionsOnly is true.
    bool hasLines = false;
    for (const auto& characteristic : profile.characteristics) {
        if (!characteristic)
            continue;
        const QString& name = characteristic->name;
        if (name == kDescription)
            continue;
        if (name == kKeywords && characteristic->value == QLatin1String("-"))
            continue;
        hasLines = true;
    }
    // Separate passes put every Range before every Keywords in firstLine, whatever their order in
    // the profile; within each pass the profile's own order is kept.
    if (hasLines) {
        for (const auto& characteristic : profile.characteristics) {
            if (characteristic && characteristic->name == kRange)
                shown.firstLine.append({characteristic->name, characteristic->value});
        }
        for (const auto& characteristic : profile.characteristics) {
            if (characteristic && characteristic->name == kKeywords && characteristic->value != QLatin1String("-"))
                shown.firstLine.append({characteristic->name, characteristic->value});
        }
        for (const auto& characteristic : profile.characteristics) {
            if (!characteristic)
                continue;
            const QString& name = characteristic->name;
            // A Keywords of "-" is kept out here as well, since it fails the name test like any
            // other Keywords.
            if (name != kRange && name != kKeywords && name != kDescription)
                shown.secondLine.append({name, characteristic->value});
        }
    }
    // Descriptions are gathered whether or not the profile has lines.
    for (const auto& characteristic : profile.characteristics) {
        if (characteristic && characteristic->name == kDescription && characteristic->value != profile.name)
            shown.descriptions.append(characteristic->value);
    }
    shown.descriptionsOnly = !hasLines;
    return shown;
}

} // namespace

QList<DisplayProfile> SelectionSections::displayProfiles(const RulesEngine& engine,
                                                         const SharedList<Profile>& profiles,
                                                         const SelectionEntry& entry, Selection* selectedSelection) {
    // 1. Not hidden, copied. 2. Their own modifiers that hold.
    QList<std::shared_ptr<Profile>> copies;
    for (const auto& profile : profiles) {
        // Hiding is tested on the original profile against the selected selection, before any copy
        // is made.
        if (!profile || engine.isEntryHidden(RulesSubject(*profile), selectedSelection))
            continue;
        std::shared_ptr<Profile> copy = profile->deepCopy();
        for (const auto& modifier : copy->modifiers) {
            // Modifiers are evaluated with the entry as the subject and applied only to the copy,
            // so the game data's profile is left unchanged.
            if (modifier && engine.evaluateModifier(*modifier, RulesSubject(entry), selectedSelection))
                RulesEngine::applyProfileModifierEffect(*copy, *modifier);
        }
        copies.append(std::move(copy));
    }
    if (copies.isEmpty())
        return {};

    // 3. The first of each id.
    QList<std::shared_ptr<Profile>> unique;
    QSet<QString> seenIds;
    // This runs over the modified copies in input order, so of two profiles with the same id the
    // earlier one is kept.
    for (auto& copy : copies) {
        if (seenIds.contains(copy->id))
            continue;
        seenIds.insert(copy->id);
        unique.append(copy);
    }

    // 4. By rank; type names first within a rank; then by name.
    sortProfilesByRank(unique);

    // 5. Followers pulled up behind the profile whose name is their type name.
    QList<std::shared_ptr<Profile>> ordered;
    QList<bool> placed(unique.size(), false);
    // Only profiles reached by this outer loop pull followers, and only followers sorted after
    // them, so a follower of an already placed follower is not pulled behind it. For example,
    // sorted [A, X (type B), B, C (type A)] gives [A, C, X, B].
    for (qsizetype i = 0; i < unique.size(); ++i) {
        if (placed[i])
            continue;
        placed[i] = true;
        ordered.append(unique[i]);
        for (qsizetype j = i + 1; j < unique.size(); ++j) {
            if (!placed[j] && unique[j]->typeName == unique[i]->name) {
                placed[j] = true;
                ordered.append(unique[j]);
            }
        }
    }

    // 6. The profile named like the entry first.
    bool namedLikeEntry = false;
    // Only the first case-insensitive match moves to the front; the others keep their order behind
    // it.
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        if (QString::compare(ordered[i]->name, entry.name, Qt::CaseInsensitive) == 0) {
            ordered.move(i, 0);
            namedLikeEntry = true;
            break;
        }
    }

    QList<DisplayProfile> shown;
    shown.reserve(ordered.size());
    for (qsizetype i = 0; i < ordered.size(); ++i)
        shown.append(toDisplay(*ordered[i], !(i == 0 && namedLikeEntry)));
    return shown;
}

std::optional<DisplayRules> SelectionSections::displayRules(const RulesEngine& engine, const SharedList<Rule>& rules,
                                                            Selection* selectedSelection, bool isDetachment) {
    DisplayRules shown;
    shown.blocks = isDetachment;
    for (const auto& rule : rules) {
        if (!rule)
            continue;
        // A detachment's rules are never tested for hiding.
        if (!isDetachment && engine.isEntryHidden(RulesSubject(*rule), selectedSelection))
            continue;
        shown.rules.append({rule->name, rule->description});
    }
    // A list that is all null or all hidden gives nullopt rather than an empty DisplayRules.
    if (shown.rules.isEmpty())
        return std::nullopt;
    return shown;
}

QStringList SelectionSections::keywords(const std::optional<SharedList<CategoryLink>>& links) {
    QStringList names;
    // No links and an empty list of links both give an empty list; null links are skipped.
    if (!links)
        return names;
    for (const auto& link : *links) {
        if (link)
            names.append(link->name);
    }
    return names;
}
