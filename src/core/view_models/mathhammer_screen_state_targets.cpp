/*
 * Assembles the targets that damage is calculated against: the built-in targets not hidden by
 * name, followed by the user's custom targets read from JSON records. customTargetProfile turns
 * one record into a TargetProfile. For each member that is missing or of the wrong JSON kind it
 * falls back to a default, and it reports wrong kinds through warnRecord. The modifier options
 * arrive as strings, and the two _parse helpers map them to a -1 modifier with an attack type; for
 * wounds they also give the strength-against-toughness condition.
 */
#include "view_models/mathhammer_screen_state.h"

#include "services/logging_service.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

QString recordName(const OrderedJson& record, int index) {
    // A name that is missing or not a string gives "Custom Target N", counting from 1, so index 0
    // gives "Custom Target 1".
    const auto it = record.find("name");
    if (it != record.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QStringLiteral("Custom Target ") + QString::number(index + 1);
}

QString kindName(const OrderedJson& value) {
    return QString::fromUtf8(value.type_name());
}

} // namespace

MathHammerScreenState::HitModifierOption MathHammerScreenState::_parseHitModifierOption(const QString& option) {
    // Each recognised option is a -1 limited to an attack type. Unknown text, including "none",
    // means no modifier for all attacks. The AP option is read by this same parser.
    if (option == QLatin1String("always"))
        return {-1, QStringLiteral("all")};
    if (option == QLatin1String("melee_only"))
        return {-1, QStringLiteral("melee")};
    if (option == QLatin1String("ranged_only"))
        return {-1, QStringLiteral("ranged")};
    return {0, QStringLiteral("all")};
}

MathHammerScreenState::WoundModifierOption MathHammerScreenState::_parseWoundModifierOption(const QString& option) {
    static const QStringList types{QStringLiteral("all"), QStringLiteral("ranged"), QStringLiteral("melee")};
    static const QStringList conditions{QStringLiteral("always"), QStringLiteral("s_gt_t"), QStringLiteral("s_gte_t")};
    // Options take the form type_condition: "ranged_s_gt_t" gives {-1, "ranged", "s_gt_t"}.
    // Anything else means no modifier.
    for (const QString& type : types)
        for (const QString& condition : conditions)
            if (option == type + QLatin1Char('_') + condition)
                return {-1, type, condition};
    return {0, QStringLiteral("all"), QStringLiteral("always")};
}

TargetProfile MathHammerScreenState::customTargetProfile(const OrderedJson& record, int index) const {
    TargetProfile t;
    const QString name = recordName(record, index);
    // The warning key joins the index, the member name and the dumped value, so a different bad
    // value for the same member is reported again.
    const QString warnKey = QStringLiteral("custom\x1f") + QString::number(index) + QChar(0x1f);
    // A member of the wrong JSON kind counts as absent, and is logged once.
    auto wrongKind = [&](const char* key, const OrderedJson& value) {
        warnRecord(warnKey + QString::fromUtf8(key) + QString::fromStdString(value.dump()),
                   QStringLiteral("MathHammer: Custom target \"%1\": \"%2\" is %3, not of its kind; using the default")
                       .arg(name, QString::fromUtf8(key), kindName(value)));
    };
    auto integer = [&](const char* key, int fallback) {
        const auto it = record.find(key);
        if (it == record.end())
            return fallback;
        if (it->is_number_integer() || it->is_number_unsigned()) {
            // Unsigned values are capped at INT32_MAX and signed ones clamped to the int range, so
            // 5000000000 becomes INT32_MAX.
            const int64_t v = it->is_number_unsigned() ? int64_t(std::min<uint64_t>(it->get<uint64_t>(), INT32_MAX))
                                                       : it->get<int64_t>();
            return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        }
        if (it->is_number_float()) {
            const double v = it->get<double>();
            // A float with a zero fraction, such as 4.0, is accepted as 4. Values like 4.5, NaN or
            // out-of-range numbers warn and use the fallback.
            if (std::isfinite(v) && std::floor(v) == v && std::abs(v) <= INT32_MAX)
                return int(v); // a whole number written with a zero fraction
        }
        wrongKind(key, *it);
        return fallback;
    };
    auto text = [&](const char* key, const QString& fallback) {
        const auto it = record.find(key);
        if (it == record.end())
            return fallback;
        if (it->is_string())
            return QString::fromStdString(it->get<std::string>());
        wrongKind(key, *it);
        return fallback;
    };

    // A record that is not an object, such as a bare string, still produces a target, using the
    // fallback name and no modifiers.
    if (!record.is_object()) {
        warnRecord(warnKey + QStringLiteral("record"),
                   QStringLiteral("MathHammer: Custom target %1 is not an object; using the defaults").arg(index + 1));
    }
    t.name = name;
    if (record.is_object() && record.contains("name") && !record["name"].is_string())
        wrongKind("name", record["name"]);
    // The numeric fields keep the TargetProfile defaults here, because integer is never called.
    if (!record.is_object()) {
        t.keywords = {QStringLiteral("Custom")};
        t.hitModifier = 0;
        t.hitModifierType = QStringLiteral("all");
        t.woundModifier = 0;
        t.woundModifierType = QStringLiteral("all");
        t.woundModifierCondition = QStringLiteral("always");
        t.apModifier = 0;
        t.apModifierType = QStringLiteral("all");
        t.isCustom = true;
        t.customIndex = index;
        return t;
    }
    // The fallbacks are one model, T1, W1, a 6+ save, and no invulnerable save, feel-no-pain or
    // damage modifier.
    t.number = integer("number", 1);
    t.toughness = integer("toughness", 1);
    t.wounds = integer("wounds", 1);
    t.save = integer("save", 6);
    t.invul = integer("invul", 0);
    t.feelNoPain = integer("feelNoPain", 0);
    t.damageModifier = integer("damageModifier", 0);
    const auto hit = _parseHitModifierOption(text("hitModifierOption", QStringLiteral("none")));
    const auto wound = _parseWoundModifierOption(text("woundModifierOption", QStringLiteral("none")));
    const QString apOption = text("apModifierOption", QStringLiteral("none"));
    const auto ap = _parseHitModifierOption(apOption);
    LoggingService::debug(QStringLiteral("Custom target %1: AP option %2 -> modifier %3, type %4")
                              .arg(name, apOption, QString::number(ap.modifier), ap.type));
    t.hitModifier = hit.modifier;
    t.hitModifierType = hit.type;
    t.woundModifier = wound.modifier;
    t.woundModifierType = wound.type;
    t.woundModifierCondition = wound.condition;
    t.apModifier = ap.modifier;
    t.apModifierType = ap.type;
    const auto keywords = record.find("keywords");
    // Missing keywords, or keywords that are not an array, give {"Custom"}. Inside an array,
    // entries that are not strings are skipped with a warning, and an empty array adds no
    // keywords.
    if (keywords == record.end()) {
        t.keywords = {QStringLiteral("Custom")};
    } else if (!keywords->is_array()) {
        wrongKind("keywords", *keywords);
        t.keywords = {QStringLiteral("Custom")};
    } else {
        for (const auto& k : *keywords) {
            if (k.is_string())
                t.keywords.append(QString::fromStdString(k.get<std::string>()));
            else
                wrongKind("keywords", k);
        }
    }
    t.isCustom = true;
    t.customIndex = index;
    return t;
}

QList<TargetProfile> MathHammerScreenState::_targetDefinitions() const {
    QList<TargetProfile> list;
    for (TargetProfile& t : TargetProfile::builtIns())
        if (!_hiddenDefaultTargets.contains(t.name))
            list.append(std::move(t));
    // i is the record's position in _customTargets. A hidden record still uses up its index, so
    // later records keep their numbers and default names.
    for (size_t i = 0; i < _customTargets.size(); ++i) {
        const OrderedJson& record = _customTargets[i];
        if (record.is_object()) {
            const auto hidden = record.find("hidden");
            // A string "true" or the number 1 does not hide a record.
            if (hidden != record.end() && hidden->is_boolean() && hidden->get<bool>())
                continue; // only the boolean true hides
        }
        list.append(customTargetProfile(record, int(i)));
    }
    return list;
}
