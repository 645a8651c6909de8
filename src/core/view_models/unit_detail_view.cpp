/*
 * Turns one unit's raw rules data, as JSON rows plus typed entries in UnitDetails, into the
 * sections of its reference page. Text helpers strip markup tags, turn escaped line breaks into
 * real ones and drop a leading "Change to" label. Stat look-ups try a list of key spellings, first
 * exactly and then ignoring case. DescriptionLookup indexes rule containers and their text
 * components once, so weapon, wargear and core abilities that carry no text of their own can
 * borrow a description. Each section builder returns nothing when it has nothing to show;
 * buildPage calls them in page order, and Page::sectionKeys lists the sections that ended up
 * present.
 */
#include "view_models/unit_detail_view.h"

#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace UnitDetailView {

// An absent text gives an empty string. Otherwise every span from "<" to the next ">" is removed
// and the result is trimmed, so "<b>Hit</b> " becomes "Hit". A "<" with no closing ">" stays in
// place.
QString cleanText(const std::optional<QString>& text) {
    if (!text)
        return QString();
    // Static, so the pattern is compiled once and shared by all calls.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString result = *text;
    result.remove(tag);
    return result.trimmed();
}

// Absent or empty input gives an empty string. Otherwise the steps run in this order: escapes
// become line breaks, the leading label is removed, runs of breaks are collapsed, and finally tags
// are stripped and the text is trimmed by cleanText.
QString cleanAbilityDescription(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return QString();
    QString result = *text;
    // This replaces the two-character sequence backslash-n, not a real newline. It must run before
    // the label and break patterns below, because those only see real line breaks.
    result.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    // Anchored at the start, with an optional colon and any following blank lines, so "Change
    // to:\n\nReroll hits" becomes "Reroll hits".
    static const QRegularExpression changeTo(QStringLiteral("^[Cc]hange\\s+to\\s*:?\\s*\\n*\\s*"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = changeTo.match(result);
    if (match.hasMatch())
        result.remove(0, match.capturedLength());
    // Three or more breaks in a row shrink to one blank line, so "a\n\n\n\nb" becomes "a\n\nb".
    static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
    result.replace(manyBreaks, QStringLiteral("\n\n"));
    return cleanText(result);
}

namespace {

// Treats the literal text "null" like a missing or empty value, so a key holding it does not end
// the search and later candidates are still tried.
std::optional<QString> usable(const OrderedJson* value) {
    const std::optional<QString> text = RulesValues::asText(value);
    if (!text || text->isEmpty() || *text == QLatin1String("null"))
        return std::nullopt;
    return text;
}

} // namespace

// Returns "-" when the row is not an object or no candidate yields usable text. The first pass
// goes through the candidates in list order, so an earlier spelling wins over a later one. The
// second pass walks the row's own keys in row order and accepts any key whose lower-case form is
// among the candidates, such as "MOVE" for "move".
QString getStatValue(const OrderedJson& row, const QStringList& candidates) {
    if (!row.is_object())
        return QStringLiteral("-");
    for (const QString& key : candidates) {
        if (const std::optional<QString> text = usable(RulesValues::field(row, key.toUtf8().constData())))
            return *text;
    }
    // The candidates are lowered once here rather than once for every row key.
    QStringList lower;
    for (const QString& key : candidates)
        lower << key.toLower();
    // A matching key whose value is empty or "null" is skipped, and the scan goes on to the row's
    // next key.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!lower.contains(QString::fromStdString(it.key()).toLower()))
            continue;
        if (const std::optional<QString> text = usable(&it.value()))
            return *text;
    }
    return QStringLiteral("-");
}

// Each list holds the spellings of one characteristic in priority order. The Stats values come out
// as movement, toughness, save, wounds, leadership and objective control, and any stat that is not
// found is "-".
Stats getStats(const OrderedJson& row) {
    static const QStringList movement{"movement", "movementValue", "M", "m", "Move", "move", "movement_value"};
    static const QStringList toughness{"toughness", "toughnessValue", "T", "t", "Tough", "tough", "toughness_value"};
    static const QStringList save{"save", "saveValue", "SV", "sv", "Save", "save_value", "armourSave",
                                  "armourSaveValue"};
    static const QStringList wounds{"wounds", "woundsValue", "W", "w", "Wound", "wound", "wounds_value"};
    static const QStringList leadership{"leadership", "leadershipValue", "LD", "Ld", "ld", "Leadership",
                                        "leadership_value"};
    static const QStringList objectiveControl{"objectiveControl", "objectiveControlValue", "OC",
                                              "Obj",              "oc",                    "obj",
                                              "ObjectiveControl", "objective_control",     "objective_control_value"};
    return Stats{getStatValue(row, movement),   getStatValue(row, toughness),  getStatValue(row, save),
                 getStatValue(row, wounds),     getStatValue(row, leadership), getStatValue(row, objectiveControl)};
}

// True as soon as any value is not "-", so a row that has only a wounds value still counts as a
// stats source.
bool hasStats(const Stats& stats) {
    for (const QString& value : stats.values())
        if (value != QLatin1String("-"))
            return true;
    return false;
}

// Gives the sort key for composition rows. Absent, null and non-numeric values give 0. Floats are
// truncated toward zero, so 12.9 gives 12 and -3.7 gives -3. Numeric strings go through
// NumberUtils::parseWhole, and 0 is used when it yields nothing.
std::int64_t parsePoints(const OrderedJson* value) {
    if (!value || value->is_null())
        return 0;
    // Unsigned first: an unsigned value also counts as an integer.
    if (value->is_number_unsigned()) {
        const std::uint64_t number = value->get<std::uint64_t>();
        // An unsigned value above the signed maximum, such as 2^64-1, saturates to the int64
        // maximum.
        return number > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                : std::int64_t(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        if (!std::isfinite(number))
            return 0;
        // Saturate instead of converting a value outside the range (undefined behaviour).
        if (number >= 9223372036854775807.0)
            return std::numeric_limits<std::int64_t>::max();
        // -2^63 is exactly representable, so only values below the int64 minimum are clamped.
        if (number <= -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return std::int64_t(number);
    }
    if (value->is_string())
        return NumberUtils::parseWhole(QStringView(QString::fromStdString(value->get_ref<const std::string&>())))
            .value_or(0);
    return 0;
}

namespace {

using RulesValues::asText;
using RulesValues::field;
using RulesValues::textOr;

// A field in its text form, or none.
std::optional<QString> textOf(const OrderedJson& row, const char* name) {
    return asText(field(row, name));
}

// An absent field gives an empty string. Otherwise tags are stripped and the text is trimmed.
QString cleanField(const OrderedJson& row, const char* name) {
    return cleanText(textOf(row, name));
}

// The rows of a held table (none, or not a list: no rows).
QList<const OrderedJson*> rowsOf(const OrderedJson* table) {
    QList<const OrderedJson*> rows;
    if (!table || !table->is_array())
        return rows;
    rows.reserve(qsizetype(table->size()));
    // The pointers refer to elements of the table itself, so the list must not outlive the JSON it
    // came from.
    for (const OrderedJson& row : *table)
        rows << &row;
    return rows;
}

// Used only in debug logs. Lists the keys in row order as "[a, b]", and a row that is not an
// object gives "[]".
QString keysOf(const OrderedJson& row) {
    QStringList keys;
    if (row.is_object())
        for (auto it = row.begin(); it != row.end(); ++it)
            keys << QString::fromStdString(it.key());
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString dashWhenEmpty(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// A "displayOrder" as a number (absent or not a number: 0).
double orderOf(const OrderedJson& row) {
    const OrderedJson* value = field(row, "displayOrder");
    // String values are trimmed before parsing, so "  3 " gives 3 and "abc" gives 0. Because a
    // missing order is 0, rows without an order sort before rows with a positive order.
    if (value && value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? number : 0.0;
    }
    if (value && value->is_string()) {
        bool ok = false;
        const double number = QString::fromStdString(value->get_ref<const std::string&>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(number) ? number : 0.0;
    }
    return 0.0;
}

// Always appends "...", even when the text is shorter than 100 characters.
QString firstHundred(const QString& text) {
    return text.left(100) + QStringLiteral("...");
}

} // namespace

// A profile counts as melee when its range or its type says melee, or when the range is empty and
// the type is not "ranged". Empty range and empty type therefore count as melee. A range of 24"
// with type "melee" passes both this test and isRangedProfile, so such a profile appears in both
// weapon sections.
bool isMeleeProfile(const ProfileEntry& profile) {
    const QString range = cleanText(profile.range).toLower();
    const QString type = cleanText(profile.type).toLower();
    return range == QLatin1String("melee") || (range.isEmpty() && type != QLatin1String("ranged")) ||
           type == QLatin1String("melee");
}

// Any non-empty range other than "melee" counts as ranged, as does the type "ranged".
bool isRangedProfile(const ProfileEntry& profile) {
    const QString range = cleanText(profile.range).toLower();
    const QString type = cleanText(profile.type).toLower();
    return (!range.isEmpty() && range != QLatin1String("melee")) || type == QLatin1String("ranged");
}

// Strips one trailing value suffix per pattern, in order: dice such as " D3", then a number with
// an optional plus such as " 4+", then bare digits. "Sustained Hits D3" gives "Sustained Hits",
// and "Foo 2 3+" loses " 3+" and then " 2" to give "Foo".
QString abilityBaseName(const QString& name) {
    static const QRegularExpression dice(QStringLiteral("\\s+D\\d+$"));
    static const QRegularExpression plus(QStringLiteral("\\s+\\d+\\+?$"));
    static const QRegularExpression digits(QStringLiteral("\\s+\\d+$"));
    QString base = name;
    base.remove(dice);
    base.remove(plus);
    base.remove(digits);
    return base.trimmed();
}

// ---- Description look-ups

DescriptionLookup::DescriptionLookup(const UnitDetails& details) : m_present(!details.isEmpty()) {
    // m_present records whether the details hold anything at all; both look-ups return nothing
    // without it. Containers are indexed by their first wargearAbilityId and by lower-cased title
    // and name. Components are indexed by the container id and the component id they point to, and
    // each index list stays in table order.
    const QList<const OrderedJson*> containers = rowsOf(details.ruleContainers);
    m_containers.reserve(containers.size());
    for (const OrderedJson* row : containers) {
        // The index is taken before the append, so it equals the container's position in
        // m_containers.
        const int index = int(m_containers.size());
        Container container;
        // A row that is not an object still appends an empty Container, which keeps every index
        // aligned with the row's table position.
        if (row->is_object()) {
            container.id = textOf(*row, "id");
            container.lowerName = cleanField(*row, "name").toLower();
            // Only the first container carrying a given wargearAbilityId is kept.
            if (const std::optional<QString> ability = textOf(*row, "wargearAbilityId");
                ability && !m_firstByWargearAbility.contains(*ability))
                m_firstByWargearAbility.insert(*ability, index);
            const QString title = cleanField(*row, "title").toLower();
            // Titles and names share one map. When a container's title equals its name, the check
            // against the last entry keeps its index from being listed twice.
            QList<int>& byTitle = m_byTitleOrName[title];
            if (byTitle.isEmpty() || byTitle.last() != index)
                byTitle << index;
            QList<int>& byName = m_byTitleOrName[container.lowerName];
            if (byName.isEmpty() || byName.last() != index)
                byName << index;
        }
        m_containers << container;
    }
    const QList<const OrderedJson*> components = rowsOf(details.ruleContainerComponents);
    m_components.reserve(components.size());
    // A component's text is its textContent, falling back to its text field. As with containers,
    // rows that are not objects still take up a position.
    for (const OrderedJson* row : components) {
        const int index = int(m_components.size());
        Component component;
        if (row->is_object()) {
            component.text = cleanField(*row, "textContent");
            if (component.text.isEmpty())
                component.text = cleanField(*row, "text");
            component.displayOrder = orderOf(*row);
            if (const std::optional<QString> container = textOf(*row, "ruleContainerId"))
                m_byContainerId[*container] << index;
            if (const std::optional<QString> container = textOf(*row, "ruleContainerComponentId"))
                m_byComponentId[*container] << index;
        }
        m_components << component;
    }
}

// A missing id gives no components. The result lists components that point to the id as their
// container first, then, when asked, those that point to it as a component id. The values are
// indexes into m_components.
QList<int> DescriptionLookup::componentsOf(const std::optional<QString>& containerId, bool alsoByComponentId) const {
    if (!containerId)
        return {};
    QList<int> out = m_byContainerId.value(*containerId);
    if (alsoByComponentId)
        out += m_byComponentId.value(*containerId);
    return out;
}

// Components with empty text are skipped, and the rest are joined with single spaces.
QString DescriptionLookup::joined(const QList<int>& components) const {
    QStringList texts;
    for (int index : components)
        if (!m_components[index].text.isEmpty())
            texts << m_components[index].text;
    return texts.join(QLatin1Char(' '));
}

// Tries the ability id first, through the container that first carries it as a wargearAbilityId,
// keeping the components in table order. When that gives no text, it falls back to matching
// container titles and names. Nothing is returned when the details are empty or no candidate has
// any text.
std::optional<QString> DescriptionLookup::weaponAbilityDescription(const QString& name,
                                                                    const std::optional<QString>& id) const {
    if (!m_present)
        return std::nullopt;
    if (id && !id->isEmpty()) {
        const auto first = m_firstByWargearAbility.constFind(*id);
        if (first != m_firstByWargearAbility.constEnd()) {
            const QString text = joined(componentsOf(m_containers[*first].id, true));
            if (!text.isEmpty())
                return cleanAbilityDescription(text);
        }
    }
    const QString base = abilityBaseName(name);
    // Every "Anti-" ability shares one container keyed "anti". For example, "Anti-Vehicle 4+" has
    // the base "Anti-Vehicle", so the key is "Anti" and the look-ups are "anti" and "anti-vehicle
    // 4+".
    const QString key = base.toLower().startsWith(QLatin1String("anti-")) ? QStringLiteral("Anti") : base;
    // The containers titled or named like the key or the whole name, in table order.
    QList<int> candidates = m_byTitleOrName.value(key.toLower()) + m_byTitleOrName.value(name.toLower());
    // Sorting and removing duplicates merges both look-ups, so a container found under both keys
    // is tried once and earlier table rows are tried first.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int index : candidates) {
        QList<int> components = componentsOf(m_containers[index].id, true);
        // Stable, so components with equal displayOrder keep their table order.
        std::stable_sort(components.begin(), components.end(), [this](int a, int b) {
            return m_components[a].displayOrder < m_components[b].displayOrder;
        });
        // The first container whose components yield any text wins.
        const QString text = joined(components);
        if (!text.isEmpty())
            return cleanAbilityDescription(text);
    }
    return std::nullopt;
}

// Matches container names loosely: equal, or one containing the other with at most four extra
// characters, so "deep strike" matches "deep strikes". An empty container name is contained in
// every string, so it matches any ability name of four characters or fewer. Only components that
// point to the container id are joined, in table order with no displayOrder sort.
std::optional<QString> DescriptionLookup::ruleContainerDescription(const QString& abilityName) const {
    if (!m_present)
        return std::nullopt;
    const QString a = abilityName.toLower();
    for (const Container& container : m_containers) {
        const QString& c = container.lowerName;
        // The containment test comes first, so each size difference is never negative when it is
        // compared.
        const bool matches = c == a || (c.contains(a) && c.size() - a.size() <= 4) ||
                             (a.contains(c) && a.size() - c.size() <= 4);
        if (!matches)
            continue;
        const QString text = joined(componentsOf(container.id, false));
        if (!text.isEmpty())
            return cleanAbilityDescription(text);
    }
    return std::nullopt;
}

// ---- Sections

QString InvulnerableSave::title() const {
    // A save of "4+" that has rules gives "Invulnerable Save: 4+*"; the asterisk marks that
    // conditions apply.
    return QStringLiteral("Invulnerable Save: ") + value + (rules ? QStringLiteral("*") : QString());
}

// Keys follow the page's display order, and absent sections are left out. Every ability group gets
// its own key built from its parent id.
QStringList Page::sectionKeys() const {
    QStringList keys;
    if (characteristics)
        keys << QStringLiteral("characteristics");
    if (invulnerableSave)
        keys << QStringLiteral("invulnerableSave");
    if (rangedWeapons)
        keys << QStringLiteral("rangedWeapons");
    if (meleeWeapons)
        keys << QStringLiteral("meleeWeapons");
    if (abilities)
        keys << QStringLiteral("abilities");
    if (transport)
        keys << QStringLiteral("transport");
    for (const AbilityGroup& group : abilityGroups)
        keys << QStringLiteral("abilityGroup:") + group.parentId;
    if (wargearAbilities)
        keys << QStringLiteral("wargearAbilities");
    if (wargearOptions)
        keys << QStringLiteral("wargearOptions");
    if (composition)
        keys << QStringLiteral("unitComposition");
    if (leaders)
        keys << QStringLiteral("leaders");
    if (attachedUnit)
        keys << QStringLiteral("attachedUnit");
    if (keywords)
        keys << QStringLiteral("keywords");
    return keys;
}

// Nothing is returned without a datasheet, even when miniatures have stats. Each miniature with
// stats is a source, and the datasheet is used only when no miniature yields stats. Rows are
// labelled with the miniature name only when there are two or more sources: two miniatures such as
// "Sergeant" and "Trooper" give two labelled lines, while a single source gives one unlabelled
// line.
std::optional<QList<StatsLine>> characteristics(const UnitDetails& details, const QString& unitName) {
    if (!details.datasheet)
        return std::nullopt;
    const OrderedJson& datasheet = *details.datasheet;
    const QString prefix = QStringLiteral("[ReferenceUnitDetailScreen] ");
    // The row pointer is kept so the miniature's name can be read later for the label.
    struct Source {
        const OrderedJson* row;
        Stats stats;
        bool miniature;
    };
    QList<Source> sources;
    // The none argument is the log text used when the datasheet has no stats, followed by its
    // keys.
    auto tryDatasheet = [&](const QString& none) {
        const Stats stats = getStats(datasheet);
        if (hasStats(stats)) {
            LoggingService::debug(prefix + QStringLiteral("Found stats in datasheet"));
            sources.append({&datasheet, stats, false});
        } else {
            LoggingService::debug(prefix + none + keysOf(datasheet));
        }
    };
    if (!details.miniatures.isEmpty()) {
        for (const OrderedJson* row : details.miniatures) {
            // Miniature rows that are not objects are skipped without a log entry.
            if (!row->is_object())
                continue;
            const QString name = textOr(field(*row, "name"));
            LoggingService::debug(prefix + QStringLiteral("Checking miniature: ") + name + QStringLiteral(", keys: ") +
                                  keysOf(*row));
            const Stats stats = getStats(*row);
            if (hasStats(stats)) {
                LoggingService::debug(prefix + QStringLiteral("Found stats in miniature: ") + name);
                sources.append({row, stats, true});
            }
        }
        if (sources.isEmpty()) {
            LoggingService::debug(prefix + QStringLiteral("Miniatures found but no stats. Checking datasheet..."));
            tryDatasheet(QStringLiteral("No stats in datasheet either. Datasheet keys: "));
        }
    } else {
        LoggingService::debug(prefix + QStringLiteral("No miniatures found, checking datasheet..."));
        tryDatasheet(QStringLiteral("No stats in datasheet. Datasheet keys: "));
    }
    if (sources.isEmpty()) {
        LoggingService::debug(prefix + QStringLiteral("No stats sources found for unit ") + unitName +
                              QStringLiteral(". Datasheet keys: ") + keysOf(datasheet));
        return std::nullopt;
    }
    QList<StatsLine> lines;
    for (const Source& source : sources) {
        StatsLine line;
        // The datasheet can only ever be the sole source, so labels only ever apply to miniature
        // rows.
        if (sources.size() >= 2 && source.miniature)
            line.label = cleanField(*source.row, "name");
        line.values = source.stats.values();
        lines << line;
    }
    return lines;
}

// Only the first invulnerable-save row is read. The fields save, value and invulnerableSave are
// tried in that order, and the first one that yields text is used. If that text is empty, no
// section is built; the later fields are not tried.
std::optional<InvulnerableSave> invulnerableSave(const UnitDetails& details) {
    if (details.invulnerableSaves.isEmpty())
        return std::nullopt;
    const OrderedJson& row = *details.invulnerableSaves.first();
    std::optional<QString> value = textOf(row, "save");
    if (!value)
        value = textOf(row, "value");
    if (!value)
        value = textOf(row, "invulnerableSave");
    if (!value || value->isEmpty())
        return std::nullopt;
    InvulnerableSave save;
    save.value = *value;
    // Rules that are empty or the literal text "null" leave the save without rules, so its title
    // gets no asterisk.
    if (const std::optional<QString> rules = textOf(row, "rules");
        rules && !rules->isEmpty() && *rules != QLatin1String("null"))
        save.rules = cleanText(*rules);
    return save;
}

// For each weapon, only the profiles of the requested kind are kept, and each kept profile becomes
// one line. The values are range, attacks, WS for melee or BS for ranged, strength, AP and damage,
// with "-" for any that are empty. Each ability chip uses its own description when it has one and
// otherwise asks the lookup by name and id. Nothing is returned when no profile matches.
std::optional<QList<WeaponLine>> weaponSection(const UnitDetails& details, bool melee,
                                               const DescriptionLookup& lookup) {
    const QString prefix = QStringLiteral("[ReferenceUnitDetailScreen] ");
    QList<WeaponLine> lines;
    for (const WargearEntry& weapon : details.weapons) {
        QList<const ProfileEntry*> kept;
        for (const ProfileEntry& profile : weapon.profiles)
            if (melee ? isMeleeProfile(profile) : isRangedProfile(profile))
                kept << &profile;
        for (const ProfileEntry* profile : kept) {
            WeaponLine line;
            line.title = cleanText(weapon.name);
            const QString profileName = cleanText(profile->name);
            // The profile name is appended only when the weapon has several profiles of this kind,
            // so a "Plasma gun" with "standard" and "supercharge" gives "Plasma gun — standard",
            // while a single profile keeps just the weapon name.
            if (kept.size() > 1 && !profileName.isEmpty())
                line.title += QStringLiteral(" — ") + profileName;
            const QString range = cleanText(profile->range);
            // An empty range shows "Melee" in the melee section and "-" in the ranged one.
            line.values << (range.isEmpty() && melee ? QStringLiteral("Melee") : dashWhenEmpty(range))
                        << dashWhenEmpty(cleanText(profile->attacks))
                        << dashWhenEmpty(cleanText(melee ? profile->weaponSkill : profile->ballisticSkill))
                        << dashWhenEmpty(cleanText(profile->strength))
                        << dashWhenEmpty(cleanText(profile->armourPenetration))
                        << dashWhenEmpty(cleanText(profile->damage));
            for (const WeaponAbilityEntry& ability : profile->abilities) {
                Chip chip;
                chip.name = cleanText(ability.name);
                const QString own = cleanAbilityDescription(ability.description);
                chip.description = own;
                if (own.isEmpty())
                    chip.description = lookup.weaponAbilityDescription(chip.name, ability.id).value_or(QString());
                LoggingService::debug(prefix + QStringLiteral("Weapon ability: \"") + chip.name +
                                      QStringLiteral("\" (ID: ") + ability.id + QLatin1Char(')'));
                LoggingService::debug(prefix + QStringLiteral("  Has description: ") +
                                      (ability.description.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
                if (!ability.description.isEmpty())
                    LoggingService::debug(prefix + QStringLiteral("  Description: ") + firstHundred(ability.description));
                // Logs only when the description came from the lookup, that is, when it differs
                // from the ability's own text.
                if (!chip.description.isEmpty() && chip.description != own)
                    LoggingService::debug(prefix + QStringLiteral("  Found description from rule container: ") +
                                          firstHundred(chip.description));
                line.abilities << chip;
            }
            lines << line;
        }
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines;
}

// Returns the first of description, rule and rules that is non-empty after cleaning, or an empty
// string.
QString ownText(const OrderedJson& ability) {
    for (const char* name : {"description", "rule", "rules"}) {
        const QString text = cleanAbilityDescription(textOf(ability, name));
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// Matches by armyRuleId first, but looks only at the first rule with that id. If that rule has no
// description, the name match below is used instead. The name match ignores case, takes the first
// rule with the same name, and returns its description even when it is empty.
QString factionAbilityDescription(const OrderedJson& ability, const QList<ArmyRule>& armyRules) {
    const QString ruleId = textOr(field(ability, "armyRuleId"));
    if (!ruleId.isEmpty()) {
        for (const ArmyRule& rule : armyRules) {
            if (rule.id != ruleId)
                continue;
            if (!rule.description.isEmpty())
                return rule.description;
            break;
        }
    }
    const QString name = cleanField(ability, "name");
    for (const ArmyRule& rule : armyRules)
        if (rule.name.compare(name, Qt::CaseInsensitive) == 0)
            return rule.description;
    return QString();
}

namespace {

// A sub-ability with a non-empty datasheetAbilityId belongs to a group, which abilityGroups
// builds; here it is left out of the ungrouped list.
bool hasParent(const OrderedJson& subAbility) {
    return !textOr(field(subAbility, "datasheetAbilityId")).isEmpty();
}

QString typeOf(const OrderedJson& ability) {
    return textOr(field(ability, "abilityType"));
}

} // namespace

// Nothing is returned only when there are no faction abilities, no datasheet abilities and no
// ungrouped sub-abilities. Datasheet abilities of type "datasheet" become named texts. Faction
// abilities come first among the chips, followed by "core" abilities, which fall back to the
// lookup's loose name match. Abilities of any other type are skipped, so the section can come back
// with empty lists.
std::optional<AbilitiesSection> abilities(const UnitDetails& details, const QList<ArmyRule>& armyRules,
                                          const DescriptionLookup& lookup) {
    QList<const OrderedJson*> ungrouped;
    for (const OrderedJson* sub : details.subAbilities)
        if (!hasParent(*sub))
            ungrouped << sub;
    if (details.factionAbilities.isEmpty() && details.datasheetAbilities.isEmpty() && ungrouped.isEmpty())
        return std::nullopt;
    AbilitiesSection section;
    for (const OrderedJson* ability : details.datasheetAbilities)
        if (typeOf(*ability) == QLatin1String("datasheet"))
            section.datasheetAbilities.append({cleanField(*ability, "name"), ownText(*ability)});
    for (const OrderedJson* ability : details.factionAbilities)
        section.chips.append({cleanField(*ability, "name"), factionAbilityDescription(*ability, armyRules)});
    for (const OrderedJson* ability : details.datasheetAbilities) {
        if (typeOf(*ability) != QLatin1String("core"))
            continue;
        Chip chip{cleanField(*ability, "name"), ownText(*ability)};
        if (chip.description.isEmpty())
            chip.description = lookup.ruleContainerDescription(chip.name).value_or(QString());
        section.chips << chip;
    }
    for (const OrderedJson* sub : ungrouped)
        section.subAbilities.append({cleanField(*sub, "name"), cleanField(*sub, "description")});
    return section;
}

// Sub-abilities are grouped by parent id, in the order each parent is first seen. The parent is
// the first datasheet ability with that id, and its name becomes the group title. A group whose
// parent is missing or has no name is logged and skipped.
QList<AbilityGroup> abilityGroups(const UnitDetails& details) {
    QStringList order;
    QHash<QString, QList<const OrderedJson*>> groups;
    for (const OrderedJson* sub : details.subAbilities) {
        if (!hasParent(*sub))
            continue;
        const QString parent = textOr(field(*sub, "datasheetAbilityId"));
        // The order list records first appearance, because iteration order over a QHash is not
        // defined.
        if (!groups.contains(parent))
            order << parent;
        groups[parent] << sub;
    }
    QList<AbilityGroup> out;
    for (const QString& parentId : order) {
        const OrderedJson* parent = nullptr;
        for (const OrderedJson* ability : details.datasheetAbilities)
            if (textOr(field(*ability, "id")) == parentId) {
                parent = ability;
                break;
            }
        const QString title = parent ? cleanField(*parent, "name") : QString();
        if (title.isEmpty()) {
            LoggingService::debug(QStringLiteral("[ReferenceUnitDetailScreen] Skipping group - parent name is empty for id=") +
                                  parentId);
            continue;
        }
        QList<const OrderedJson*> entries = groups.value(parentId);
        // Stable, so entries with equal or missing displayOrder keep their input order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const OrderedJson* a, const OrderedJson* b) { return orderOf(*a) < orderOf(*b); });
        AbilityGroup group{parentId, title, {}};
        for (const OrderedJson* entry : entries)
            group.entries.append({cleanField(*entry, "name"), ownText(*entry)});
        out << group;
    }
    return out;
}

// Collects entries from the other wargear: the wargear itself when it has an id and rule text, and
// each profile ability that has an id. Entries without an id are skipped, and the first entry with
// a given id wins. Names and descriptions are cleaned only when the output is built, and an empty
// description falls back to the lookup by name and id.
std::optional<QList<NamedText>> wargearAbilities(const UnitDetails& details, const DescriptionLookup& lookup) {
    struct Merged {
        QString id;
        QString name;
        QString description;
    };
    QList<Merged> merged;
    QSet<QString> seen;
    for (const WargearEntry& wargear : details.otherWargear) {
        const QString rule = cleanText(asText(wargear.ruleText));
        // Wargear ids and ability ids share one seen set, so an ability whose id equals an earlier
        // wargear id is dropped.
        if (!wargear.id.isEmpty() && !rule.isEmpty() && !seen.contains(wargear.id)) {
            seen.insert(wargear.id);
            merged.append({wargear.id, cleanText(wargear.name), rule});
        }
        for (const ProfileEntry& profile : wargear.profiles)
            for (const WeaponAbilityEntry& ability : profile.abilities)
                if (!ability.id.isEmpty() && !seen.contains(ability.id)) {
                    seen.insert(ability.id);
                    merged.append({ability.id, ability.name, ability.description});
                }
    }
    if (merged.isEmpty())
        return std::nullopt;
    QList<NamedText> out;
    for (const Merged& entry : merged) {
        const QString name = cleanText(entry.name);
        QString text = cleanAbilityDescription(entry.description);
        if (text.isEmpty())
            text = lookup.weaponAbilityDescription(name, entry.id).value_or(QString());
        out.append({name, text});
    }
    return out;
}

// Splits the cleaned text at blank lines. A single block gives its first line as the main text and
// the remaining non-blank lines as sub-options. Several blocks give the first block as the main
// text and the lines of all later blocks as sub-options. For example, "Replace with:\n- plasma\n-
// melta" gives the main text "Replace with:" and two sub-options.
WargearOption wargearOption(const QString& text) {
    const QString cleaned = cleanText(text);
    WargearOption option;
    if (cleaned.isEmpty())
        return option;
    static const QRegularExpression blankLine(QStringLiteral("\\n\\s*\\n"));
    const QStringList parts = cleaned.split(blankLine);
    auto linesOf = [](const QString& part) {
        QStringList lines;
        for (const QString& line : part.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        return lines;
    };
    if (parts.size() == 1) {
        const QStringList lines = linesOf(cleaned);
        if (lines.size() >= 2) {
            option.mainText = lines.first();
            option.subOptions = lines.mid(1);
        } else {
            option.mainText = cleaned;
        }
    } else {
        option.mainText = parts.first().trimmed();
        for (qsizetype i = 1; i < parts.size(); ++i)
            option.subOptions += linesOf(parts[i]);
    }
    // When nothing could be split off, the main text is the whole cleaned text, so a one-line rule
    // is shown unchanged.
    if (option.subOptions.isEmpty())
        option.mainText = cleaned;
    return option;
}

// The base size is read from the datasheet and from the unit's row only when the datasheet has no
// such field; a datasheet value of "null" is rejected here without trying the unit row. Nothing is
// returned when there is no free text, no composition entries and no base size. The table rows are
// sorted by parsed points in ascending order.
std::optional<CompositionSection> composition(const UnitDetails& details, const Unit& unit) {
    const QString prefix = QStringLiteral("[ReferenceUnitDetailScreen] ");
    const OrderedJson& data = unit.row();
    std::optional<QString> base = details.datasheet ? textOf(*details.datasheet, "baseSize") : std::nullopt;
    if (!base)
        base = textOf(data, "baseSize");
    const std::optional<QString> freeText = textOf(data, "unitComposition");

    CompositionSection section;
    static const QRegularExpression blankLine(QStringLiteral("\\n\\s*\\n"));
    if (base && !base->isEmpty() && *base != QLatin1String("null")) {
        QString text = *base;
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        // Each block separated by a blank line becomes its own "Base Size: ..." entry.
        for (const QString& part : text.split(blankLine))
            if (!part.trimmed().isEmpty())
                section.baseSizes << QStringLiteral("Base Size: ") + part.trimmed();
    }
    const bool hasFreeText = freeText && !freeText->isEmpty();
    if (!hasFreeText && details.unitComposition.isEmpty() && section.baseSizes.isEmpty())
        return std::nullopt;

    LoggingService::debug(prefix + QStringLiteral("Unit composition data: ") +
                          QString::number(details.unitComposition.size()) + QStringLiteral(" compositions"));
    if (!details.unitComposition.isEmpty())
        LoggingService::debug(prefix + QStringLiteral("First composition: ") +
                              QString::fromStdString(details.unitComposition.first().row.dump()));

    bool shownLine = false;
    if (hasFreeText) {
        QString text = *freeText;
        // The double-escaped form must go first; otherwise the single-escape pass would turn its
        // tail into a line break and leave a stray backslash.
        text.replace(QStringLiteral("\\\\n"), QStringLiteral("\n"));
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        text = cleanText(text);
        // Drops a leading heading that ends in a model count, such as "Intercessor Squad (5
        // models) ", along with the spaces after it.
        static const QRegularExpression heading(QStringLiteral("^[^(]+\\s*\\(\\d+\\s+models?\\)\\s*"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = heading.match(text);
        if (match.hasMatch())
            text.remove(0, match.capturedLength());
        text = text.trimmed();
        bool pendingGap = false;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            // A blank line marks a gap only after some line has been shown, so leading blank lines
            // add nothing and several blank lines in a row give a single gap.
            if (trimmed.isEmpty()) {
                pendingGap = shownLine;
                continue;
            }
            // Indentation is checked on the untrimmed line, before the trimmed text is stored.
            const bool indented = line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'));
            section.lines.append({trimmed, indented, pendingGap});
            pendingGap = false;
            shownLine = true;
        }
        section.gapBeforeTable = !details.unitComposition.isEmpty();
        // With free text, the base sizes are set apart when either the table or some free-text
        // line comes before them.
        section.gapBeforeBaseSizes =
            !section.baseSizes.isEmpty() && (!details.unitComposition.isEmpty() || shownLine);
    } else {
        // Without free text, the base sizes are set apart only when the table comes before them.
        section.gapBeforeBaseSizes = !section.baseSizes.isEmpty() && !details.unitComposition.isEmpty();
    }

    QList<const CompositionEntry*> entries;
    for (const CompositionEntry& entry : details.unitComposition)
        entries << &entry;
    // Stable, so rows with equal points keep their order; points that cannot be parsed count as 0
    // and sort first.
    std::stable_sort(entries.begin(), entries.end(), [](const CompositionEntry* a, const CompositionEntry* b) {
        return parsePoints(field(a->row, "points")) < parsePoints(field(b->row, "points"));
    });
    for (const CompositionEntry* entry : entries) {
        CompositionRow row;
        // The raw points text is shown, not the parsed number; missing points show "-".
        row.points = asText(field(entry->row, "points")).value_or(QStringLiteral("-"));
        if (entry->miniatures.isEmpty()) {
            row.names = QStringLiteral("-");
            row.counts = QStringLiteral("-");
        } else {
            QStringList names;
            QStringList counts;
            for (const ModelEntry& model : entry->miniatures) {
                const QString name = cleanText(model.name);
                // A model without a name adds no name line but still adds a count line.
                if (!name.isEmpty())
                    names << name;
                counts << dashWhenEmpty(model.count);
            }
            row.names = names.join(QLatin1Char('\n'));
            row.counts = counts.join(QLatin1Char('\n'));
        }
        section.table << row;
    }
    return section;
}

std::optional<LeadersSection> leaders(const UnitDetails& details) {
    // When the unit can lead others, those units are shown under "Leader"; otherwise the units
    // that can lead it are shown under "Led By". The two lists are never shown together.
    const bool leads = !details.unitsCanLead.isEmpty();
    const QList<UnitReference>& list = leads ? details.unitsCanLead : details.leadersCanLeadThis;
    if (list.isEmpty())
        return std::nullopt;
    LeadersSection section;
    section.title = leads ? QStringLiteral("Leader") : QStringLiteral("Led By");
    for (const UnitReference& reference : list) {
        LeaderChip chip;
        // A reference without a name would show an empty chip.
        chip.name = reference.name.isEmpty() ? QStringLiteral("Unknown") : reference.name;
        // An empty id is left unset, the same as a missing one.
        if (reference.id && !reference.id->isEmpty())
            chip.id = reference.id;
        section.chips << chip;
    }
    return section;
}

Page buildPage(const UnitDetails& details, const Unit& unit, const QList<ArmyRule>& armyRules,
               const DescriptionLookup& lookup) {
    Page page;
    // Empty details give a page where every section is absent.
    if (details.isEmpty())
        return page;
    page.characteristics = characteristics(details, unit.name);
    page.invulnerableSave = invulnerableSave(details);
    page.rangedWeapons = weaponSection(details, false, lookup);
    page.meleeWeapons = weaponSection(details, true, lookup);
    page.abilities = abilities(details, armyRules, lookup);
    // Each transport rule contributes its cleaned "rules" text; a rule without that field adds an
    // empty string.
    if (!details.transportRules.isEmpty()) {
        QStringList texts;
        for (const OrderedJson& rule : details.transportRules)
            texts << cleanAbilityDescription(textOf(rule, "rules"));
        page.transport = texts;
    }
    page.abilityGroups = abilityGroups(details);
    page.wargearAbilities = wargearAbilities(details, lookup);
    // Each wargear rule is logged both raw and cleaned, then split into a main text and
    // sub-options.
    if (!details.wargearRules.isEmpty()) {
        QList<WargearOption> options;
        for (qsizetype i = 0; i < details.wargearRules.size(); ++i) {
            const QString& rule = details.wargearRules[i];
            LoggingService::debug(QStringLiteral("[ReferenceUnitDetailScreen] Wargear rule ") + QString::number(i) +
                                  QStringLiteral(": ") + cleanText(rule));
            LoggingService::debug(QStringLiteral("[ReferenceUnitDetailScreen] Raw rule value: ") + rule);
            options << wargearOption(rule);
        }
        page.wargearOptions = options;
    }
    page.composition = composition(details, unit);
    page.leaders = leaders(details);
    // The attached-unit section needs non-empty rule text; without a rule name, its title is
    // "Attached Unit".
    if (details.attachedUnitRule && !details.attachedUnitRule->isEmpty())
        page.attachedUnit = AttachedUnit{details.attachedUnitRuleName.value_or(QStringLiteral("Attached Unit")),
                                         *details.attachedUnitRule};
    if (!details.keywords.isEmpty())
        page.keywords = details.keywords;
    return page;
}

} // namespace UnitDetailView
