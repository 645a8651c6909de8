/*
 * Applies one profile modifier to a roster selection. `handleProfileModifier` reads the profile
 * type from the affects text, and for the recursive form also a category id. It then picks the
 * target selection from the modifier's scope and gathers the matching profiles. Each gathered
 * profile either gets its name annotated or has one characteristic changed according to the
 * modifier's type. The value rules work on text: numbers may carry a quoted suffix, dice keep
 * their die, WS and BS stay between 2+ and 6+, and lists grow without duplicates. All sums
 * saturate, and a failure logs a warning and leaves the value untouched.
 */
#include "rules/profile_modifier_service.h"

#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <algorithm>

using NumberUtils::saturatingAdd;
using NumberUtils::saturatingSub;

namespace {

const QString kProfilesPrefix = QStringLiteral("profiles.");
const QString kProfilesInfix = QStringLiteral(".profiles.");
const QString kRecursive = QStringLiteral(".recursive.");
const QString kListSeparator = QStringLiteral(", ");
const QString kModel = QStringLiteral("model");
// The model search examines at most this many selections, starting with the given one. A model
// ancestor further up than that is not found, and scope "model" then falls back to the top-level
// selection.
constexpr int kModelSearchLimit = 10;

void warn(const QString& message) {
    LoggingService::warning(QStringLiteral("ProfileModifierService: ") + message);
}

// A whole number written in decimal with an optional sign and surrounding
// blanks ("1.0" reads 1); none for anything else.
std::optional<int64_t> wholeNumber(QStringView text) {
    text = text.trimmed();
    // A leading plus is dropped only when no minus follows it, so "+3" reads 3 while "+-3" keeps
    // both signs and goes to `parseWhole` unchanged.
    if (text.startsWith(u'+') && !text.mid(1).startsWith(u'-'))
        text = text.mid(1);
    return NumberUtils::parseWhole(text);
}

int64_t wholeOrZero(QStringView text) {
    // Unreadable text counts as 0, so callers cannot tell "0" from text that is not a number;
    // `_applyIncrementModifier` adds its own checks for that reason.
    return wholeNumber(text).value_or(0);
}

// The pieces of a list value: split at ", ", trimmed, empty pieces dropped.
QStringList listPieces(const QString& text) {
    QStringList pieces;
    // The split is at ", " exactly: "A,B" stays one piece, while "A, , B" gives "A" and "B".
    for (const QString& piece : text.split(kListSeparator)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    return pieces;
}

// Dice notation: a die ("D", "D3", "D6") with at most one bonus after "+".
// None for any other form.
struct Dice {
    QString die;
    int64_t bonus = 0;
};

std::optional<Dice> readDice(const QString& text) {
    // Worked example: "D6+2" splits into "D6" and "2", giving die "D6" with bonus 2. "D3" gives
    // bonus 0. "D6+1+1" has three pieces and reads as none. A lone "D" passes, because the digit
    // check runs over an empty range.
    const QStringList pieces = text.split(QLatin1Char('+'));
    if (pieces.size() > 2)
        return std::nullopt;
    const QString& die = pieces[0];
    if (!die.startsWith(QLatin1Char('D')) ||
        !std::all_of(die.begin() + 1, die.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    if (pieces.size() == 1)
        return Dice{die, 0};
    const std::optional<int64_t> bonus = wholeNumber(pieces[1]);
    if (!bonus)
        return std::nullopt;
    return Dice{die, *bonus};
}

} // namespace

void ProfileModifierService::handleProfileModifier(Selection& selection, const Modifier& modifier,
                                                   const QList<std::shared_ptr<Force>>& forces,
                                                   const ParentLookup& getParentSelection,
                                                   Selection& topLevelSelection) {
    // An absent affects text is treated as empty; it holds no profile type and ends in the warning
    // below.
    const QString affects = modifier.affects.value_or(QString());
    const std::optional<QString> profileType = _extractProfileType(affects);
    if (!profileType) {
        warn(QStringLiteral("Could not extract profile type from affects: ") + affects);
        warn(QStringLiteral("Could not extract profile type from ") + affects);
        return;
    }

    // The target is chosen before profiles are gathered. The recursive form searches the target's
    // whole subtree; the other forms look only at the target's own profiles.
    Selection& target =
        _getTargetSelection(selection, modifier, forces, getParentSelection, topLevelSelection);

    ProfileList profiles;
    // Worked example: "x.recursive.C1.profiles.Weapon" gives type "Weapon" and category "C1". An
    // empty category id matches every selection in the subtree.
    if (affects.contains(kRecursive)) {
        _findProfilesRecursively(target, *profileType, _extractCategoryEntryId(affects), profiles);
    } else if (target.profiles) {
        for (const auto& profile : *target.profiles) {
            if (profile->typeName == *profileType)
                profiles.append(profile);
        }
    }

    // Field "annotation" edits the profile name. Any other field is taken as the typeId of the
    // characteristic to change.
    const bool annotation = modifier.field == QLatin1String("annotation");
    // All matching profiles are gathered first and changed afterwards, so editing one profile
    // cannot alter which profiles are visited.
    for (const auto& profile : profiles) {
        if (annotation)
            _handleAnnotationModifier(*profile, modifier);
        else
            _handleCharacteristicModifier(*profile, modifier);
    }
}

// Worked examples: "profiles.Unit" gives "Unit" through the prefix test. "a.b.profiles.Unit" gives
// "Unit" through the infix test. With two infixes, only the piece between the first and the second
// is returned.
std::optional<QString> ProfileModifierService::_extractProfileType(const QString& affects) {
    if (affects.startsWith(kProfilesPrefix))
        return affects.mid(kProfilesPrefix.size());
    if (affects.contains(kProfilesInfix))
        return affects.split(kProfilesInfix).at(1);
    return std::nullopt;
}

// The category id is the text between ".recursive." and the next ".profiles.". It is empty when
// either marker is missing.
QString ProfileModifierService::_extractCategoryEntryId(const QString& affects) {
    const qsizetype recursive = affects.indexOf(kRecursive);
    if (recursive < 0)
        return QString();
    const qsizetype start = recursive + kRecursive.size();
    const qsizetype profiles = affects.indexOf(kProfilesInfix, start);
    return profiles < 0 ? QString() : affects.mid(start, profiles - start);
}

Selection& ProfileModifierService::_getTargetSelection(Selection& selection, const Modifier& modifier,
                                                       const QList<std::shared_ptr<Force>>& forces,
                                                       const ParentLookup& getParentSelection,
                                                       Selection& topLevelSelection) {
    const QString scope = modifier.scope.value_or(QString());
    // For "upgrade" and "parent", only the first force's top-level selections are searched. A
    // missing parent, or one with an empty id, leaves the selection itself as the target.
    if (scope == QLatin1String("upgrade") || scope == QLatin1String("parent")) {
        if (!forces.isEmpty()) {
            Selection* parent = getParentSelection(selection, forces.first()->selections(), &selection);
            if (parent && !parent->id.isEmpty())
                return *parent;
        }
        return selection;
    }
    // For "model", the nearest model-typed selection at or above this one is used. When none is
    // found, the top-level selection is used and a warning is logged.
    if (scope == kModel) {
        if (Selection* model = _findModelSelection(selection, forces, getParentSelection, topLevelSelection))
            return *model;
        warn(QStringLiteral(
            "Could not find model selection for scope=model, falling back to topLevelSelection"));
        return topLevelSelection;
    }
    // Both of these scopes mean the top-level selection. Any other scope, including an absent one,
    // targets the selection itself.
    if (scope == QLatin1String("model-or-unit") || scope == QLatin1String("root-entry"))
        return topLevelSelection;
    return selection;
}

Selection* ProfileModifierService::_findModelSelection(Selection& selection,
                                                       const QList<std::shared_ptr<Force>>& forces,
                                                       const ParentLookup& getParentSelection,
                                                       Selection& topLevelSelection) {
    if (forces.isEmpty())
        return nullptr;
    // Worked example: starting from a weapon inside a model inside a unit, step 0 finds the weapon
    // is not a model and moves to its parent; step 1 returns the model.
    Selection* examined = &selection;
    for (int step = 0; step < kModelSearchLimit; ++step) {
        if (examined->type == kModel)
            return examined;
        Selection* parent = getParentSelection(*examined, forces.first()->selections(), &topLevelSelection);
        // The walk stops when the lookup yields no parent, an id-less parent, or a parent with the
        // same id as the selection just examined. That last case prevents the walk from looping in
        // place.
        if (!parent || parent->id.isEmpty() || parent->id == examined->id)
            return nullptr;
        examined = parent;
    }
    return nullptr;
}

void ProfileModifierService::_findProfilesRecursively(const Selection& selection, const QString& profileType,
                                                      const QString& categoryEntryId, ProfileList& found) {
    // The category test applies only to a selection's own profiles. Children are always searched,
    // so a matching child under a non-matching parent still contributes, and the results come in
    // depth-first order with parents first.
    const bool inCategory =
        categoryEntryId.isEmpty() ||
        (selection.categories &&
         std::any_of(selection.categories->begin(), selection.categories->end(),
                     [&](const Category& category) { return category.entryId == categoryEntryId; }));
    if (inCategory && selection.profiles) {
        for (const auto& profile : *selection.profiles) {
            if (profile->typeName == profileType)
                found.append(profile);
        }
    }
    for (const auto& child : selection.selections())
        _findProfilesRecursively(*child, profileType, categoryEntryId, found);
}

void ProfileModifierService::_handleAnnotationModifier(Profile& profile, const Modifier& modifier) {
    // The join defaults to ", ". Worked examples: "Bolter" with value "X" becomes "Bolter (X)",
    // and "Bolter (A)" with value "B" becomes "Bolter (A, B)".
    const QString join = modifier.join.value_or(kListSeparator);
    const qsizetype open = profile.name.lastIndexOf(QLatin1Char('('));
    // Only the last parenthesis is extended: "Gun (x) (y)" with value "z" becomes "Gun (x) (y,
    // z)". Text before the parenthesis is trimmed, so the result always has exactly one blank
    // before "(".
    if (open >= 0 && profile.name.endsWith(QLatin1Char(')'))) {
        const QString before = profile.name.left(open).trimmed();
        const QString inside = profile.name.mid(open + 1, profile.name.size() - open - 2);
        profile.name = before + QStringLiteral(" (") + inside + join + modifier.value + QLatin1Char(')');
    } else {
        profile.name += QStringLiteral(" (") + modifier.value + QLatin1Char(')');
    }
    profile.isModified = true;
}

void ProfileModifierService::_handleCharacteristicModifier(Profile& profile, const Modifier& modifier) {
    // Only the first characteristic whose typeId equals the modifier's field is changed.
    const auto found =
        std::find_if(profile.characteristics.begin(), profile.characteristics.end(),
                     [&](const auto& characteristic) { return characteristic->typeId == modifier.field; });
    if (found == profile.characteristics.end()) {
        warn(QStringLiteral("Could not find characteristic with typeId ") + modifier.field +
             QStringLiteral(" in ") + profile.name);
        return;
    }
    Characteristic& characteristic = **found;
    const QString& type = modifier.type;
    if (type == QLatin1String("append")) {
        characteristic.value = _applyAppendModifier(characteristic.value, modifier.value);
    } else if (type == QLatin1String("increment")) {
        characteristic.value = _applyIncrementModifier(characteristic, _parseModifierValue(modifier.value));
    } else if (type == QLatin1String("decrement")) {
        characteristic.value = _applyDecrementModifier(characteristic, _parseModifierValue(modifier.value));
    } else if (type == QLatin1String("set")) {
        characteristic.value = _applySetModifier(modifier.value);
    } else if (type == QLatin1String("replace")) {
        characteristic.value = _applyReplaceModifier(characteristic.value, modifier.value);
    } else {
        warn(QStringLiteral("Unsupported modifier type ") + type);
        return;
    }
    // Both flags are set after any supported type, even when the new text equals the old one. An
    // unsupported type sets neither flag.
    characteristic.isModified = true;
    profile.isModified = true;
}

// --- Value rules ----------------------------------------------------------------

QString ProfileModifierService::_applyAppendModifier(const QString& current, const QString& value) {
    // A die appended with "+0" is concatenated directly, so "D6" becomes "D6+0" instead of
    // becoming a list "D6, +0".
    if (current.startsWith(QLatin1Char('D')) && value == QLatin1String("+0"))
        return current + value;
    // An empty current value takes the whole value verbatim, without de-duplication.
    if (current.isEmpty())
        return value;
    // Worked example: "Assault, Heavy" appended with "Heavy, Blast, Blast" adds only "Blast",
    // giving "Assault, Heavy, Blast". When nothing is new, the current text is returned with its
    // original spacing.
    const QStringList present = listPieces(current);
    QStringList added;
    for (const QString& piece : listPieces(value)) {
        if (!present.contains(piece) && !added.contains(piece))
            added.append(piece);
    }
    if (added.isEmpty())
        return current;
    return current + kListSeparator + added.join(kListSeparator);
}

QString ProfileModifierService::_applyIncrementModifier(const Characteristic& characteristic,
                                                        int64_t amount) {
    const QString& current = characteristic.value;
    // WS and BS are recognised by the characteristic's name and go through the 2+ to 6+ clamp
    // instead of the rules below.
    if (_isWSOrBSCharacteristic(characteristic))
        return _applyWSBSModifier(current, amount);
    // Worked examples: "D6" plus 1 gives "D6+1", and "D6+2" plus 1 gives "D6+3". An amount of 0
    // still yields "D6+0".
    if (current.startsWith(QLatin1Char('D'))) {
        if (!current.contains(QLatin1Char('+')))
            return current + QLatin1Char('+') + QString::number(amount);
        const QStringList pieces = current.split(QLatin1Char('+'));
        if (pieces.size() != 2)
            return current; // more than one "+": left as it is
        return pieces[0] + QLatin1Char('+') + QString::number(saturatingAdd(wholeOrZero(pieces[1]), amount));
    }
    if (current.isEmpty()) {
        warn(QStringLiteral("Current value is empty for ") + characteristic.name +
             QStringLiteral(", treating as 0"));
        return QString::number(amount);
    }
    // Worked example: '12"' gives number 12 and suffix '"', so an increment of 2 gives '14"'.
    const QString suffix = _extractSuffix(current);
    const int64_t number = _extractNumericValue(current);
    // A zero result is trusted only when the text is exactly "0", or holds nothing but quotes and
    // blanks. In the second case '"' plus 1 gives '1"'.
    if (number != 0 || current == QLatin1String("0") ||
        QString(current).remove(QLatin1Char('"')).trimmed().isEmpty())
        return QString::number(saturatingAdd(number, amount)) + suffix;
    warn(QStringLiteral("Failed to parse \"") + current + QStringLiteral("\" for ") + characteristic.name +
         QStringLiteral(", attempting fallback"));
    // The fallback parses the text before the suffix as one whole number. If that also reads 0,
    // the result is the amount alone with the suffix.
    const int64_t fallback = wholeOrZero(QStringView(current).left(current.size() - suffix.size()).trimmed());
    if (fallback != 0)
        return QString::number(saturatingAdd(fallback, amount)) + suffix;
    warn(QStringLiteral("Fallback parse also failed for ") + characteristic.name);
    return QString::number(amount) + suffix;
}

QString ProfileModifierService::_applyDecrementModifier(const Characteristic& characteristic,
                                                        int64_t amount) {
    const QString& current = characteristic.value;
    if (_isWSOrBSCharacteristic(characteristic))
        return _applyWSBSModifier(current, saturatingSub(0, amount));
    if (current.startsWith(QLatin1Char('D'))) {
        // Dice keep their die and lose bonus: D6+2 less 1 gives D6+1, D6+1
        // less 1 gives D6, D6 less 1 gives D6-1. Any other text beginning
        // with "D" holds no number to lower and is left as it is.
        const std::optional<Dice> dice = readDice(current);
        if (!dice)
            return current;
        const int64_t bonus = saturatingSub(dice->bonus, amount);
        // A bonus of exactly zero drops the sign entirely; a negative bonus keeps its own minus
        // sign.
        if (bonus == 0)
            return dice->die;
        return dice->die + (bonus > 0 ? QStringLiteral("+") : QString()) + QString::number(bonus);
    }
    // Non-dice text is lowered through the same number and suffix split. Text that reads as no
    // number counts as 0, so "x" less 1 gives "-1".
    return QString::number(saturatingSub(_extractNumericValue(current), amount)) + _extractSuffix(current);
}

QString ProfileModifierService::_applySetModifier(const QString& value) {
    // The value replaces the characteristic verbatim, including when it is empty.
    return value;
}

QString ProfileModifierService::_applyReplaceModifier(const QString& current, const QString& value) {
    // The whole characteristic is replaced, not a substring of it. An empty value leaves the
    // current text in place.
    return value.isEmpty() ? current : value;
}

QString ProfileModifierService::_applyWSBSModifier(const QString& current, int64_t change) {
    // A higher number means a worse skill here. Worked examples: "3+" plus 1 gives "4+", and "2+"
    // less 1 gives 1, which clamps to "2+".
    const int64_t skill = std::clamp<int64_t>(saturatingAdd(_extractWSBSValue(current), change), 2, 6);
    return QString::number(skill) + QLatin1Char('+');
}

int64_t ProfileModifierService::_extractWSBSValue(const QString& current) {
    // Every "+" is removed before parsing, so "3+" and "+3" both read 3. Unreadable text reads as
    // 6, the worst skill.
    return wholeNumber(QString(current).remove(QLatin1Char('+'))).value_or(6);
}

bool ProfileModifierService::_isWSOrBSCharacteristic(const Characteristic& characteristic) {
    return characteristic.name == QLatin1String("WS") || characteristic.name == QLatin1String("BS");
}

int64_t ProfileModifierService::_extractNumericValue(const QString& text) {
    if (text.isEmpty())
        return 0;
    // Only the text before the first quote is read as a number.
    const qsizetype quote = text.indexOf(QLatin1Char('"'));
    const QString part = quote < 0 ? text : text.left(quote);
    // Worked example: "2, +1" sums to 3. A list of three or more pieces skips this sum and falls
    // through to the tests below.
    if (part.contains(kListSeparator)) {
        const QStringList pieces = part.split(kListSeparator);
        if (pieces.size() == 2)
            return saturatingAdd(wholeOrZero(pieces[0]),
                                 wholeOrZero(QString(pieces[1]).remove(QLatin1Char('+'))));
    }
    if (part.contains(QLatin1Char('+'))) {
        // Worked example: "2+1" sums to 3. Text with more than one "+" falls through to a
        // whole-number parse.
        const QStringList pieces = part.split(QLatin1Char('+'));
        if (pieces.size() == 2)
            return saturatingAdd(wholeOrZero(pieces[0]), wholeOrZero(pieces[1]));
    }
    const int64_t number = wholeOrZero(part);
    // A warning is logged only when non-blank text other than "0" reads as 0.
    if (number == 0 && part != QLatin1String("0") && !part.trimmed().isEmpty())
        warn(QStringLiteral("Failed to parse \"") + part + QLatin1Char('"'));
    return number;
}

QString ProfileModifierService::_extractSuffix(const QString& text) {
    // The suffix runs from the first quote to the end, so '12"' gives '"'. Text without a quote
    // gives an empty suffix.
    const qsizetype quote = text.indexOf(QLatin1Char('"'));
    return quote < 0 ? QString() : text.mid(quote);
}

int64_t ProfileModifierService::_parseModifierValue(const QString& value) {
    // An unreadable modifier value counts as 0. An increment then still runs, and still marks the
    // characteristic as modified.
    return wholeOrZero(value);
}
