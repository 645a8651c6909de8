/*
 * Moves a unit, its weapon profiles and their counts to the Mathhammer screen in two forms: a
 * route map with the keys "selection", "weaponProfiles" and "profileCounts", and stored JSON with
 * members of the same names. routeArguments builds the map, keeping one profile per profileKey,
 * and fromArguments reads it back, throwing AppException on a member of the wrong kind.
 * storedSelection, storedProfiles and storedCounts write the three JSON members that fromStored
 * reads back. fromStored reads each member with at(), so hasStoredMembers is the check that all
 * three exist and are not null.
 */
#include "view_models/mathhammer_hand_over.h"

#include "models/army_list.h"
#include "models/profile_grouping.h"
#include "platform/app_exception.h"
#include "services/route_arguments.h"

#include <QSet>

#include <algorithm>

#include <cmath>
#include <limits>

namespace {

// Keys of the route map; hasStoredMembers and fromStored spell the same three names as literals
// for the JSON members.
const QString kSelection = QStringLiteral("selection");
const QString kWeaponProfiles = QStringLiteral("weaponProfiles");
const QString kProfileCounts = QStringLiteral("profileCounts");

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The length is passed, so a zero character inside the text is kept rather than ending it.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A whole number that fits an int: integer kinds, or a finite number
// without fraction. Nothing for texts, booleans and anything else.
std::optional<int> wholeCount(const QVariant& value) {
    // Bool is not among these cases, so true gives nothing rather than 1; a text such as "3" gives
    // nothing too.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qint64 v = value.toLongLong();
        // The range is checked before narrowing, so 2147483648 gives nothing instead of wrapping
        // to a negative int.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 v = value.toULongLong();
        // An unsigned value can only overflow upward, so a single bound is enough.
        if (v > quint64(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        // isfinite is needed because infinity passes the trunc test (trunc(inf) == inf). For
        // example, 3.0 gives 3, while 3.5 and 3e10 give nothing.
        if (!std::isfinite(v) || std::trunc(v) != v || v < std::numeric_limits<int>::min() ||
            v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    default:
        return std::nullopt;
    }
}

std::optional<int> wholeCount(const OrderedJson& value) {
    // An unsigned JSON integer is read as uint64_t, so a value above the int64_t range is not read
    // as a negative number.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto v = value.get<uint64_t>();
            if (v > uint64_t(std::numeric_limits<int>::max()))
                return std::nullopt;
            return int(v);
        }
        const auto v = value.get<int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (!std::isfinite(v) || std::trunc(v) != v || v < std::numeric_limits<int>::min() ||
            v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    return std::nullopt;
}

// Being [[noreturn]] lets each caller go on after its check as if the member had the right kind.
[[noreturn]] void wrongKind(const QString& what) {
    throw AppException(what);
}

// A text member: the empty text when absent or null.
QString textMember(const OrderedJson& object, const char* key, const QString& where) {
    // An absent member and a null member both read as empty. Another kind throws with the member
    // named; for example, where "The stored selection's" and key "id" give: The stored selection's
    // member "id" is not a text.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    if (!it->is_string())
        wrongKind(where + QStringLiteral(" member \"") + QString::fromLatin1(key) + QStringLiteral("\" is not a text"));
    return fromUtf8(it->get<std::string>());
}

} // namespace

QVariantMap MathhammerHandOver::routeArguments(const Selection& unit, const ProfileList& weapons,
                                               const QHash<QString, int>& counts) {
    // Keeps the first profile of each profileKey in list order and skips null entries. The counts
    // pass through unchanged, so they can still hold keys of dropped duplicates.
    ProfileList firsts;
    QSet<QString> seen;
    for (const auto& profile : weapons) {
        if (!profile)
            continue;
        const QString key = profileKey(*profile);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        firsts.append(profile);
    }
    QVariantMap countMap;
    // Copied into a QVariantMap, so the counts come out ordered by key.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        countMap.insert(it.key(), it.value());
    return {{kSelection, QVariant::fromValue(HandOverSelection::of(unit))},
            {kWeaponProfiles, QVariant::fromValue(firsts)},
            {kProfileCounts, countMap}};
}

QVariantMap MathhammerHandOver::routeArguments(const Selection& unit, const GroupedProfiles& grouped) {
    QHash<QString, int> counts;
    // Each count is clamped into 0 to INT_MAX before narrowing; for example, -2 gives 0 and
    // 5000000000 gives 2147483647.
    for (const auto& [key, count] : grouped.counts.entries())
        counts.insert(key, int(std::clamp<int64_t>(count, 0, std::numeric_limits<int>::max())));
    return routeArguments(unit, grouped.weapons, counts);
}

MathhammerHandOver::FromArguments MathhammerHandOver::fromArguments(const QVariant& arguments) {
    // A QVariantHash that passes this check is copied entry by entry into a QVariantMap, so one
    // map is read below.
    if (!RouteArguments::isKind(arguments, RouteArguments::map()))
        throw AppException(QStringLiteral("The route arguments are not a map: ") + RouteArguments::describe(arguments));
    const QVariantMap map = arguments.typeId() == QMetaType::QVariantHash
                                ? [&] {
                                      QVariantMap m;
                                      const QVariantHash h = arguments.toHash();
                                      for (auto it = h.constBegin(); it != h.constEnd(); ++it)
                                          m.insert(it.key(), it.value());
                                      return m;
                                  }()
                                : arguments.toMap();
    FromArguments out;
    const QVariant selection = map.value(kSelection);
    // An absent or null member leaves the default value; only a present member of the wrong kind
    // throws.
    if (selection.isValid() && !selection.isNull()) {
        if (!RouteArguments::isKind(selection, RouteArguments::selection()))
            throw AppException(QStringLiteral("The \"selection\" argument is not a Selection: ") +
                               RouteArguments::describe(selection));
        out.selection = selection.value<HandOverSelection>();
    }
    const QVariant profiles = map.value(kWeaponProfiles);
    if (profiles.isValid() && !profiles.isNull()) {
        ProfileList list;
        // Two forms are accepted: the ProfileList value that routeArguments writes, or a
        // QVariantList of shared_ptr<Profile> values. One element of any other type rejects the
        // whole argument.
        if (profiles.metaType() == QMetaType::fromType<ProfileList>()) {
            list = profiles.value<ProfileList>();
        } else if (profiles.typeId() == QMetaType::QVariantList) {
            // A list of values each holding a profile (an empty list is no profiles).
            for (const QVariant& element : profiles.toList()) {
                if (element.metaType() != QMetaType::fromType<std::shared_ptr<Profile>>())
                    throw AppException(QStringLiteral("The \"weaponProfiles\" argument is not a list of profiles: ") +
                                       RouteArguments::describe(profiles));
                list.append(element.value<std::shared_ptr<Profile>>());
            }
        } else {
            throw AppException(QStringLiteral("The \"weaponProfiles\" argument is not a list of profiles: ") +
                               RouteArguments::describe(profiles));
        }
        // Null profiles are dropped after either form is read.
        for (const auto& profile : list)
            if (profile)
                out.weaponProfiles.append(profile);
    }
    const QVariant counts = map.value(kProfileCounts);
    if (counts.isValid() && !counts.isNull()) {
        if (!RouteArguments::isKind(counts, RouteArguments::map()))
            throw AppException(QStringLiteral("The \"profileCounts\" argument is not a map: ") +
                               RouteArguments::describe(counts));
        const QVariantMap countMap = counts.toMap();
        // Every count must be a whole number that fits an int; the pairs keep the map's key order.
        for (auto it = countMap.constBegin(); it != countMap.constEnd(); ++it) {
            const auto count = wholeCount(it.value());
            if (!count)
                throw AppException(QStringLiteral("The count of \"") + it.key() +
                                   QStringLiteral("\" is not a whole number: ") + RouteArguments::describe(it.value()));
            out.profileCounts.append({it.key(), *count});
        }
    }
    return out;
}

bool MathhammerHandOver::hasStoredMembers(const OrderedJson& stored) {
    // An empty array or object still counts as present; only a missing member or a null one gives
    // false.
    if (!stored.is_object())
        return false;
    for (const char* key : {"selection", "weaponProfiles", "profileCounts"}) {
        const auto it = stored.find(key);
        if (it == stored.end() || it->is_null())
            return false;
    }
    return true;
}

MathhammerHandOver MathhammerHandOver::fromStored(const OrderedJson& stored) {
    if (!stored.is_object())
        wrongKind(QStringLiteral("The stored hand-over is not an object"));
    MathhammerHandOver out;
    // at() is used for each of the three members; a null member fails the kind check below and
    // throws AppException.
    const OrderedJson& selection = stored.at("selection");
    if (!selection.is_object())
        wrongKind(QStringLiteral("The stored \"selection\" is not an object"));
    out.selection.id = textMember(selection, "id", QStringLiteral("The stored selection's"));
    out.selection.name = textMember(selection, "name", QStringLiteral("The stored selection's"));
    out.selection.entryId = textMember(selection, "entryId", QStringLiteral("The stored selection's"));
    // A missing or null number keeps the default. A float such as 2.0 is accepted as 2, and 2.5
    // throws.
    if (const auto it = selection.find("number"); it != selection.end() && !it->is_null()) {
        const auto number = wholeCount(*it);
        if (!number)
            wrongKind(QStringLiteral("The stored selection's \"number\" is not a whole number"));
        out.selection.number = *number;
    }

    const OrderedJson& profiles = stored.at("weaponProfiles");
    if (!profiles.is_array())
        wrongKind(QStringLiteral("The stored \"weaponProfiles\" is not an array"));
    // Each element becomes a new Profile. A missing hidden flag keeps the Profile default, and
    // missing characteristics give none.
    for (const OrderedJson& element : profiles) {
        if (!element.is_object())
            wrongKind(QStringLiteral("A stored weapon profile is not an object"));
        const QString where = QStringLiteral("A stored weapon profile's");
        auto profile = std::make_shared<Profile>();
        profile->name = textMember(element, "name", where);
        profile->typeId = textMember(element, "typeId", where);
        profile->typeName = textMember(element, "typeName", where);
        profile->id = textMember(element, "id", where);
        if (const auto it = element.find("hidden"); it != element.end() && !it->is_null()) {
            if (!it->is_boolean())
                wrongKind(where + QStringLiteral(" member \"hidden\" is not a boolean"));
            profile->hidden = it->get<bool>();
        }
        if (const auto it = element.find("characteristics"); it != element.end() && !it->is_null()) {
            if (!it->is_array())
                wrongKind(where + QStringLiteral(" member \"characteristics\" is not an array"));
            // Every characteristic element must be an object; its three texts follow the same
            // absent-or-null-is-empty rule.
            for (const OrderedJson& c : *it) {
                if (!c.is_object())
                    wrongKind(QStringLiteral("A stored characteristic is not an object"));
                const QString cw = QStringLiteral("A stored characteristic's");
                auto characteristic = std::make_shared<Characteristic>();
                characteristic->name = textMember(c, "name", cw);
                characteristic->typeId = textMember(c, "typeId", cw);
                characteristic->value = textMember(c, "value", cw);
                profile->characteristics.append(characteristic);
            }
        }
        out.weaponProfiles.append(profile);
    }

    const OrderedJson& counts = stored.at("profileCounts");
    if (!counts.is_object())
        wrongKind(QStringLiteral("The stored \"profileCounts\" is not an object"));
    // Pairs are read in the JSON object's own iteration order, and each value must be a whole
    // number that fits an int.
    for (const auto& [key, value] : counts.items()) {
        const auto count = wholeCount(value);
        if (!count)
            wrongKind(QStringLiteral("The stored count of \"") + fromUtf8(key) +
                      QStringLiteral("\" is not a whole number"));
        out.profileCounts.append({fromUtf8(key), *count});
    }
    return out;
}

// Writes all four members, so fromStored reads back the same id, name, entryId and number.
OrderedJson MathhammerHandOver::storedSelection(const HandOverSelection& selection) {
    OrderedJson out = OrderedJson::object();
    out["id"] = utf8(selection.id);
    out["name"] = utf8(selection.name);
    out["entryId"] = utf8(selection.entryId);
    out["number"] = selection.number;
    return out;
}

// Null profiles and null characteristics are skipped. The hidden flag and the characteristics
// array are always written, even when empty.
OrderedJson MathhammerHandOver::storedProfiles(const ProfileList& profiles) {
    OrderedJson out = OrderedJson::array();
    for (const auto& profile : profiles) {
        if (!profile)
            continue;
        OrderedJson p = OrderedJson::object();
        p["name"] = utf8(profile->name);
        p["typeId"] = utf8(profile->typeId);
        p["typeName"] = utf8(profile->typeName);
        p["hidden"] = profile->hidden;
        p["id"] = utf8(profile->id);
        OrderedJson characteristics = OrderedJson::array();
        for (const auto& c : profile->characteristics) {
            if (!c)
                continue;
            OrderedJson entry = OrderedJson::object();
            entry["name"] = utf8(c->name);
            entry["typeId"] = utf8(c->typeId);
            entry["value"] = utf8(c->value);
            characteristics.push_back(std::move(entry));
        }
        p["characteristics"] = std::move(characteristics);
        out.push_back(std::move(p));
    }
    return out;
}

OrderedJson MathhammerHandOver::storedCounts(const QList<std::pair<QString, int>>& counts) {
    OrderedJson out = OrderedJson::object();
    // A key that appears twice keeps its first position, but the later count overwrites the
    // earlier one.
    for (const auto& [key, count] : counts)
        out[utf8(key)] = count;
    return out;
}
