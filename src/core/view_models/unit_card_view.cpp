/*
 * Turns a game-day unit's selection tree and use-tracking counts into plain values for its card.
 * LineBuilder walks the tree in a fixed order: collectDisplayed first marks the children the
 * bullet list will show, usedAbilityLines then lists used once-per-battle abilities while skipping
 * marked nodes, and childLines writes the child bullets. buildProfileTable removes duplicate
 * profiles by key and builds the header and rows, giving tracked rows their use id, count, cap,
 * mark and controls. tapFor turns a press on a row's control into a UseTap, using useControlsFor
 * to decide between adding a use and giving one back. keywordDescription looks up keyword tooltip
 * text, and navigateToReference serves the reference button and copies what it needs before
 * awaiting.
 */
#include "view_models/unit_card_view.h"

#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/haptics.h"
#include "platform/notifier.h"
#include "platform/stack_trace.h"
#include "services/cost_service.h"
#include "services/logging_service.h"
#include "services/navigation_service.h"
#include "services/reference_service.h"
#include "utils/number_utils.h"
#include "view_models/merged_units.h"

#include <QSet>

#include <algorithm>

namespace {

// The prefix of every bullet line, including the "Attached:" line.
const QString kBullet = QStringLiteral("• ");

// The exact check is needed for the plural: "abilities" does not contain "ability". Types such as
// "Faction Rules" pass through the "rule" check.
bool isAbilityOrRuleType(const Profile& profile) {
    return profile.typeName == QLatin1String("Abilities") ||
           profile.typeName.toLower().contains(QLatin1String("ability")) ||
           profile.typeName.toLower().contains(QLatin1String("rule"));
}

// A number of 1 or less gives no prefix; 5 gives "5x ".
QString countPrefix(int64_t number) {
    return number >= 2 ? QString::number(number) + QStringLiteral("x ") : QString();
}

// For example, a count of 2 gives " (2 used)".
QString usedSuffix(int64_t count) {
    return QStringLiteral(" (") + QString::number(count) + QStringLiteral(" used)");
}

// The children ordered by number, stable: a copy, the roster keeps its order.
QList<const Selection*> childrenByNumber(const SelectionNodeView& node) {
    // The children are sorted as a copy, so the roster's own order is never changed; equal numbers
    // keep their roster order.
    QList<const Selection*> children = node.children();
    std::stable_sort(children.begin(), children.end(),
                     [](const Selection* a, const Selection* b) { return a->number < b->number; });
    return children;
}

// topId is the card's unit id and forms the first part of every use id; displayed must be filled
// before usedAbilityLines runs.
struct LineBuilder {
    const UseTracking& tracking;
    QString topId;
    QSet<const Selection*> displayed;
    QStringList lines;

    // The same test that childLines uses to keep a child below the first level.
    bool shownDeep(const Selection& child) const {
        return CostService::instance().calculateSelectionPoints(child) > 0 || tracking.hasUsedWeapons(child, topId) ||
               tracking.hasUsedAbilities(child, topId);
    }

    // Direct children are always marked, deeper ones only if shownDeep. The recursion visits every
    // child, whether or not it was marked.
    void collectDisplayed(const SelectionNodeView& node, int depth) {
        for (qsizetype i = 0; i < node.childCount(); ++i) {
            const Selection& child = node.child(i);
            if (depth == 0 || shownDeep(child))
                displayed.insert(&child);
            collectDisplayed(child, depth + 1);
        }
    }

    // A node already listed as a child is skipped together with its whole subtree, because the
    // return comes before the recursion. The unit itself is never in displayed, since only
    // children are inserted.
    void usedAbilityLines(const SelectionNodeView& node) {
        if (const Selection* selection = node.selection(); selection && displayed.contains(selection)) {
            LoggingService::debug(QStringLiteral("🔍 BULLET POINT: Skipping ") + node.name() +
                                  QStringLiteral(" - already displayed as child selection"));
            return;
        }
        if (const auto& profiles = node.profiles()) {
            for (const auto& profile : *profiles) {
                if (!profile || !isAbilityOrRuleType(*profile) || !UseRules::hasOncePerBattleDescription(*profile))
                    continue;
                const int64_t used = tracking.getAbilityUsedCount(UseRules::useId(topId, node, *profile));
                LoggingService::debug(QStringLiteral("🔍 BULLET POINT: ability ") + profile->name +
                                      QStringLiteral(" used=") + QString::number(used));
                if (used <= 0)
                    continue;
                // For example, a node with number 3 and 2 uses gives "• 3x Name (2 used)"; a
                // single model gives "• Name (used)".
                lines.append(kBullet + countPrefix(node.number()) + profile->name +
                             (node.number() < 2 ? QStringLiteral(" (used)") : usedSuffix(used)));
            }
        }
        for (qsizetype i = 0; i < node.childCount(); ++i)
            usedAbilityLines(node.child(i));
    }

    // The use count of the child's first once-per-battle ability profile.
    int64_t firstAbilityUses(const Selection& child) const {
        // Only the first matching profile is counted; later once-per-battle profiles of the same
        // child are ignored.
        if (!child.profiles)
            return 0;
        for (const auto& profile : *child.profiles) {
            if (profile && isAbilityOrRuleType(*profile) && UseRules::hasOncePerBattleDescription(*profile))
                return tracking.getAbilityUsedCount(UseRules::useId(topId, child, *profile));
        }
        return 0;
    }

    void childLines(const SelectionNodeView& node, int depth) {
        // Suffix precedence: a weapon count when the selection can carry more than one weapon,
        // else an ability count when the child's number exceeds 1, else a plain " (used)". Only
        // printed children are recursed into.
        for (const Selection* child : childrenByNumber(node)) {
            const bool usedWeapons = tracking.hasUsedWeapons(*child, topId);
            const bool usedAbilities = tracking.hasUsedAbilities(*child, topId);
            if (depth > 0 && CostService::instance().calculateSelectionPoints(*child) <= 0 && !usedWeapons &&
                !usedAbilities)
                continue;
            QString text = child->name;
            const int64_t weaponUses =
                usedWeapons && UseRules::getMaxWeaponCountForSelection(*child) > 1
                    ? tracking.getUsedWeaponCountForSelection(*child, topId)
                    : 0;
            const int64_t abilityUses = usedAbilities && child->number > 1 ? firstAbilityUses(*child) : 0;
            if (weaponUses > 0)
                text += usedSuffix(weaponUses);
            else if (abilityUses > 0)
                text += usedSuffix(abilityUses);
            else if (usedWeapons || usedAbilities)
                text += QStringLiteral(" (used)");
            lines.append(kBullet + countPrefix(child->number) + text);
            childLines(*child, depth + 1);
        }
    }
};

// "value" broken at "■": the first piece trimmed, then "■ <piece>".
QStringList valuePieces(const Characteristic& characteristic) {
    const QStringList parts = characteristic.value.split(QStringLiteral("■"));
    QStringList pieces;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString piece = i == 0 ? parts[i].trimmed() : QStringLiteral("■ ") + parts[i].trimmed();
        if (characteristic.isModified)
            piece += QLatin1Char('*');
        pieces.append(piece);
    }
    return pieces;
}

} // namespace

namespace UnitCardView {

// A case-sensitive substring test on the name.
bool isDetachment(const SelectionNodeView& unit) { return unit.name().contains(QLatin1String("Detachment")); }

QStringList subSelectionLines(const SelectionNodeView& unit, const UseTracking& tracking, const ArmyList* roster) {
    // The builder's set and lines start empty; the unit id becomes topId.
    LineBuilder builder{tracking, unit.id(), {}, {}};
    builder.collectDisplayed(unit, 0);
    LoggingService::debug(QStringLiteral("🔍 BULLET POINT: _buildSubSelections called for selection=") + unit.name() +
                          QStringLiteral(", _usedAbilityCounts.isEmpty=") +
                          (tracking.abilityCounts().isEmpty() ? QStringLiteral("true") : QStringLiteral("false")) +
                          QStringLiteral(", displayedChildSelectionIds=") + QString::number(builder.displayed.size()));
    // With no ability counts at all, the whole ability pass is skipped.
    if (!tracking.abilityCounts().isEmpty())
        builder.usedAbilityLines(unit);
    // A unit without children returns only its ability lines and never gets an "Attached:" line.
    if (unit.childCount() == 0)
        return builder.lines;
    builder.childLines(unit, 0);
    const QString attached = unit.attached();
    if (!attached.isEmpty()) {
        // A null roster, or a host missing from it, gives the unknown-unit name.
        const Selection* host = roster ? MergedUnits::findTopLevel(*roster, attached) : nullptr;
        builder.lines.append(kBullet + QStringLiteral("Attached: ") +
                             (host ? host->name : QString(MergedUnits::kUnknownUnitName)));
    }
    return builder.lines;
}

// A node without a selection is taken to carry a merged unit, which is dereferenced without a
// check.
QString pointsText(const SelectionNodeView& unit, const ArmyList& roster) {
    const CostService& costs = CostService::instance();
    if (const Selection* selection = unit.selection())
        return costs.getSelectionCostText(*selection, roster);
    const MergedUnit& merged = *unit.mergedUnit();
    QList<const Selection*> members = merged.attachedUnits;
    if (merged.host)
        members.prepend(merged.host);
    // The host is counted first, then the attached units; saturating adds keep large totals from
    // overflowing. Crusade points are summed only for a crusade force.
    const bool crusade = costs.isCrusadeForce(roster);
    int64_t points = 0;
    int64_t crusadePoints = 0;
    for (const Selection* member : members) {
        points = NumberUtils::saturatingAdd(points, costs.calculateSelectionPoints(*member));
        if (crusade)
            crusadePoints = NumberUtils::saturatingAdd(crusadePoints, costs.calculateSelectionCrusadePoints(*member));
    }
    // For example, 120 points and 5 crusade points give "120 pts, 5 CrPts"; 0 and 5 give "5
    // CrPts"; 0 and 0 give an empty text.
    QString text = points >= 1 ? QString::number(points) + QStringLiteral(" pts") : QString();
    if (crusadePoints >= 1) {
        const QString part = QString::number(crusadePoints) + QStringLiteral(" CrPts");
        text = text.isEmpty() ? part : text + QStringLiteral(", ") + part;
    }
    return text;
}

std::optional<ProfileTableModel> buildProfileTable(const QString& title, const ProfileList& profiles,
                                              const SelectionNodeView& unit, const GroupedProfiles& grouped,
                                              const UseTracking& tracking, int64_t modelCount) {
    // Null profiles are dropped and, for equal keys, the first profile wins; an empty result gives
    // no table.
    ProfileList unique;
    QSet<QString> keys;
    for (const auto& profile : profiles) {
        if (!profile)
            continue;
        const QString key = profileKey(*profile);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        unique.append(profile);
    }
    if (unique.isEmpty())
        return std::nullopt;

    // Titles other than the three constants get no header and none of the Other table's handling.
    const bool isUnit = title == kUnitProfiles;
    const bool isWeapons = title == kWeaponProfiles;
    const bool isOther = title == kOtherProfiles;
    ProfileTableModel table;
    table.title = title;
    // Header columns come from the first unique profile only and skip Keywords. Unlike row cells,
    // the header keeps characteristics with empty values.
    if (isUnit || isWeapons) {
        bool rangeSeen = false;
        for (const auto& characteristic : unique.first()->characteristics) {
            if (!characteristic || characteristic->name == QLatin1String("Keywords"))
                continue;
            const bool isRange = !rangeSeen && characteristic->name == QLatin1String("Range");
            rangeSeen = rangeSeen || isRange;
            table.header.append(ProfileCell{characteristic->name, {characteristic->name}, isRange});
        }
    }

    QString previousType;
    for (qsizetype index = 0; index < unique.size(); ++index) {
        const auto& profile = unique[index];
        ProfileRow row;
        row.profile = profile;
        // A heading opens each run of one non-Abilities type. For example, the types [Rule, Rule,
        // Abilities, Rule] get headings at rows 0 and 3.
        if (isOther && profile->typeName != QLatin1String("Abilities") &&
            (index == 0 || previousType != profile->typeName))
            row.heading = profile->typeName;
        previousType = profile->typeName;

        // A profile with no grouped count counts as 1.
        const int64_t count = grouped.counts.value(profileKey(*profile)).value_or(1);
        QString suffix;
        // The model count is used only for a lone Unit profile of a non-merged name (no " + ")
        // whose own count is 1; 10 models give " (x10)".
        if (isUnit && count == 1 && modelCount > 1 && !unit.name().contains(QLatin1String(" + ")) &&
            profiles.size() == 1)
            suffix = QStringLiteral(" (x") + QString::number(modelCount) + QLatin1Char(')');
        else if (count > 1)
            suffix = QStringLiteral(" (x") + QString::number(count) + QLatin1Char(')');
        // Non-Abilities rows of the Other table get the arrow and never a count suffix.
        if (isOther && profile->typeName != QLatin1String("Abilities"))
            row.label = QStringLiteral("➤ ") + profile->name;
        else
            row.label = profile->name + suffix;

        // A one-shot weapon's cap is its grouped count; an ability's cap is its holder's number
        // when above 1, else the count.
        if (isWeapons && UseRules::hasOneShotKeyword(*profile)) {
            row.tracking = ProfileRow::Tracking::Weapon;
            row.cap = count;
        } else if (isOther && UseRules::isAbilityType(*profile) && UseRules::hasOncePerBattleDescription(*profile)) {
            row.tracking = ProfileRow::Tracking::Ability;
        }
        if (row.tracking != ProfileRow::Tracking::None) {
            // Without a holder the row gets no use id, so used stays 0, its controls become Mark
            // and tapFor returns none.
            const auto holder = UseRules::findSelectionContainingProfile(unit, *profile);
            if (holder)
                row.useId = UseRules::useId(unit.id(), *holder, *profile);
            if (row.tracking == ProfileRow::Tracking::Ability)
                row.cap = holder && holder->number() > 1 ? holder->number() : count;
            if (row.useId)
                row.used = row.tracking == ProfileRow::Tracking::Weapon ? tracking.getWeaponUsedCount(*row.useId)
                                                                         : tracking.getAbilityUsedCount(*row.useId);
            // A cap of 1 shows " (used)"; a larger cap shows the count, such as " (2 used)".
            if (row.used > 0)
                row.useMark = row.cap == 1 ? QStringLiteral(" (used)") : usedSuffix(row.used);
            row.controls = useControlsFor(row.used, row.cap);
        }

        // Only the first Keywords characteristic is kept; null and blank-valued characteristics
        // give no cell.
        bool rangeSeen = false;
        const Characteristic* keywords = nullptr;
        for (const auto& characteristic : profile->characteristics) {
            if (!characteristic)
                continue;
            if (characteristic->name == QLatin1String("Keywords")) {
                if (!keywords)
                    keywords = characteristic.get();
                continue;
            }
            if (characteristic->value.trimmed().isEmpty())
                continue;
            const bool isRange = !rangeSeen && characteristic->name == QLatin1String("Range");
            rangeSeen = rangeSeen || isRange;
            row.cells.append(ProfileCell{characteristic->name, valuePieces(*characteristic), isRange});
        }
        // A lone "-" means no keywords; parts are split on ", " and "-" parts are dropped.
        if (keywords && !keywords->value.isEmpty() && keywords->value != QLatin1String("-")) {
            for (const QString& part : keywords->value.split(QStringLiteral(", "))) {
                if (!part.isEmpty() && part != QLatin1String("-"))
                    row.keywords.append(part);
            }
        }
        table.rows.append(std::move(row));
    }

    // Only the Other table carries the unit's rules and its filtered category names.
    if (isOther) {
        if (const auto& rules = unit.rules())
            table.rules = *rules;
        if (const auto& categories = unit.categories()) {
            for (const Category& category : *categories) {
                if (category.name != QLatin1String("Configuration") && category.name != QLatin1String("Order of Battle"))
                    table.categories.append(category.name);
            }
        }
    }
    return table;
}

// With a Pair of controls, Minus adds a use and Plus gives one back; a single control adds while
// the row is unused and gives back otherwise. The cap travels with the tap.
std::optional<UseTap> tapFor(const ProfileRow& row, UseControl control) {
    if (row.tracking == ProfileRow::Tracking::None || !row.useId)
        return std::nullopt;
    const UseTracking::Kind kind =
        row.tracking == ProfileRow::Tracking::Weapon ? UseTracking::Kind::Weapons : UseTracking::Kind::Abilities;
    bool add = false;
    if (row.controls == UseControls::Pair)
        add = control == UseControl::Minus;
    else
        add = row.used <= 0;
    return UseTap{kind, add, *row.useId, row.cap};
}

// The row is re-evaluated against the live counts, so two quick presses on a single control add
// and then give back, rather than adding twice.
std::optional<UseTap> tapFor(const ProfileRow& row, UseControl control, const UseTracking& now) {
    if (row.tracking == ProfileRow::Tracking::None || !row.useId)
        return std::nullopt;
    ProfileRow current = row;
    current.used = row.tracking == ProfileRow::Tracking::Weapon ? now.getWeaponUsedCount(*row.useId)
                                                                : now.getAbilityUsedCount(*row.useId);
    current.controls = useControlsFor(current.used, current.cap);
    return tapFor(current, control);
}

// With a cap of 3: 0 uses gives Mark, 1 or 2 give Pair, 3 gives GiveBack. With a cap of 1: 0 gives
// Mark, 1 gives GiveBack. A negative count also gives GiveBack.
UseControls useControlsFor(int64_t used, int64_t cap) {
    if (used > 0 && used < cap)
        return UseControls::Pair;
    if (used == 0)
        return UseControls::Mark;
    return UseControls::GiveBack;
}

QString keywordDescription(const QString& keyword, const SelectionNodeView& unit, const Profile& profile) {
    const QString lower = keyword.toLower();
    // Matching runs from the rule's side: keyword "Sustained Hits 1" matches rule "Sustained
    // Hits", in rule order, and the first match wins.
    const auto matching = [&lower](const SharedList<Rule>& rules) -> std::optional<QString> {
        for (const auto& rule : rules) {
            if (rule && !rule->description.isEmpty() && lower.contains(rule->name.toLower()))
                return rule->description;
        }
        return std::nullopt;
    };
    // The holder's own rules take precedence over every nested rule of the unit.
    if (const auto holder = UseRules::findSelectionContainingProfile(unit, profile)) {
        if (const auto& rules = holder->rules()) {
            if (auto found = matching(*rules))
                return *found;
        }
    }
    if (auto found = matching(getAllNestedRules(unit)))
        return *found;
    return QStringLiteral("No description available for \"") + keyword +
           QStringLiteral("\". This keyword description may not be available in the current data files.");
}

// The unit and libraryNames are taken by value because the coroutine outlives the caller; the
// roster is read only before the first await.
QCoro::Task<> navigateToReference(SelectionNodeView unit, const ArmyList& roster, ReferenceService* references,
                                  QStringList libraryNames, std::function<bool()> stillShown) {
    // A message is dropped once stillShown reports false; a null stillShown always shows it.
    const auto message = [&stillShown](const QString& text, bool isError) {
        if (stillShown && !stillShown())
            return;
        Snackbar snackbar;
        snackbar.message = text;
        snackbar.duration = std::chrono::seconds(2);
        snackbar.isError = isError;
        Notifier::instance().showSnackbar(snackbar);
    };
    // Without a force holding the unit, nothing happens: no haptic tap and no message.
    const Force* force = MergedUnits::findForceHolding(roster, unit.id());
    if (!force)
        co_return;
    try {
        Haptics::instance().lightImpact();
        QString name = unit.name();
        // An attached unit is looked up under its main unit's name, when that main unit has a
        // non-empty id.
        if (const Selection* main = MergedUnits::getMainUnitForAttached(unit, *force); main && !main->id.isEmpty())
            name = main->name;
        // The catalogue is copied before the await, so the lookup no longer needs the roster.
        const QString catalogue = roster.catalogue;
        if (!references)
            throw AppException(QStringLiteral("no reference service"));
        // The unit and the roster may be gone after this point: only copies are used.
        UnitPtr found =
            co_await references->findMatchingUnitByLibraryNames(name, catalogue, std::move(libraryNames));
        if (!found) {
            message(QStringLiteral("No reference found for ") + name, false);
            co_return;
        }
        // Checked again after the await: a card closed during the lookup does not navigate.
        if (stillShown && !stillShown())
            co_return;
        // Navigation runs detached with its own failure text; the lambda takes the unit by value,
        // so its coroutine keeps it alive.
        startDetached(
            [](UnitPtr matched) -> QCoro::Task<> {
                co_await NavigationService::toNamed(QStringLiteral("/reference-unit"), QVariant::fromValue(matched));
            }(found),
            QStringLiteral("Opening the reference unit failed"));
    } catch (const std::exception& error) {
        // The error is logged with a stack trace, then the error snackbar shows only if the card
        // is still shown.
        LoggingService::error(QStringLiteral("[Reference] Error navigating to reference: ") + errorText(error));
        LoggingService::error(QStringLiteral("[Reference] Stack trace: ") + currentStackTrace());
        message(QStringLiteral("Error loading reference"), true);
    }
}

} // namespace UnitCardView
