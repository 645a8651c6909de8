#pragma once

#include "utils/ordered_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// The stream overlay's records: the snapshot of the game-day view that the
// overlay server writes at "/api/state" (OverlayState and the records inside
// it, written only), and the overlay's appearance (OverlaySettings, written
// and read, stored in the device settings under "overlaySettings").
//
// Every toJson writes its keys in a fixed order (ordered_json), absent values
// as null, reals in their shortest form that reads back with at least one
// fractional digit ("1.0").

using OverlayJson = nlohmann::ordered_json;

struct OverlayCharacteristic {
    QString name;
    QString value;
    OverlayJson toJson() const;
};

struct OverlayProfile {
    QString name;
    QString typeName;
    QList<OverlayCharacteristic> characteristics;
    std::optional<int64_t> count; // absent when the line stands for one profile
    OverlayJson toJson() const;
};

struct OverlaySubSelection {
    QString name;
    int64_t number = 0;
    bool hasUsedWeapons = false;
    bool hasUsedAbilities = false;
    std::optional<int64_t> weaponUsedCount;
    OverlayJson toJson() const;
};

struct OverlayUnit {
    QString id;
    QString name;
    bool expanded = false;
    QStringList usedWeapons;
    QStringList usedAbilities;
    QList<OverlayProfile> unitProfiles;
    QList<OverlayProfile> weaponProfiles;
    QList<OverlayProfile> otherProfiles;
    QList<OverlaySubSelection> subSelections;
    std::optional<QString> notes;
    std::optional<OrderedMap<int64_t>> counters;
    int64_t selectionModelCount = 0;
    QStringList abilities;
    QStringList keywords;
    OverlayJson toJson() const;
};

struct OverlayStratagem {
    QString id;
    QString name;
    int64_t cpCost = 0;
    std::optional<QString> whenRules;
    std::optional<QString> targetRules;
    std::optional<QString> effectRules;
    std::optional<QString> restrictionRules;
    OverlayJson toJson() const;
};

struct OverlayRule {
    QString id;
    QString name;
    QString description; // marked-up, as the rules reference holds it
    OverlayJson toJson() const;
};

struct OverlayListData {
    QString name;
    std::optional<QString> detachmentName;
    QList<OverlayUnit> units;
    QList<OverlayUnit> killedUnits;
    QList<OverlayStratagem> stratagems;
    QList<OverlayRule> armyRules;
    bool armyRulesExpanded = false;
    QList<OverlayRule> detachmentRules;
    bool detachmentRulesExpanded = false;
    // "armyRules" and "detachmentRules" are written only under their flags.
    OverlayJson toJson() const;
};

struct OverlayState {
    std::optional<OverlayListData> playerList;
    std::optional<OverlayListData> opponentList;
    OverlayJson toJson() const;
};

struct OverlaySettings {
    bool useSeparateSources = false;
    QString player1BackgroundColor = QStringLiteral("rgba(0, 0, 0, 0.95)");
    QString player1TextColor = QStringLiteral("#FFFFFF");
    QString player2BackgroundColor = QStringLiteral("rgba(0, 0, 0, 0.95)");
    QString player2TextColor = QStringLiteral("#FFFFFF");
    QString fontFamily = QStringLiteral("Roboto");
    double baseFontSize = 1.0;
    bool showTitle = true;
    bool showStratagems = true;
    bool showRules = true;
    bool showAliveUnits = true;
    bool showKilledUnits = true;

    // The twelve keys in field order.
    OverlayJson toJson() const;
    // A missing key or null takes the default; "baseFontSize" may be an
    // integer or a real. A value of another type throws AppException.
    static OverlaySettings fromJson(const OverlayJson& map);

    struct Changes {
        std::optional<bool> useSeparateSources{};
        std::optional<QString> player1BackgroundColor{};
        std::optional<QString> player1TextColor{};
        std::optional<QString> player2BackgroundColor{};
        std::optional<QString> player2TextColor{};
        std::optional<QString> fontFamily{};
        std::optional<double> baseFontSize{};
        std::optional<bool> showTitle{};
        std::optional<bool> showStratagems{};
        std::optional<bool> showRules{};
        std::optional<bool> showAliveUnits{};
        std::optional<bool> showKilledUnits{};
    };
    OverlaySettings copyWith(const Changes& changes) const;

    bool operator==(const OverlaySettings&) const = default;
};

namespace OverlayNumbers {
// A real in its shortest form that reads back to the same value, with at
// least one fractional digit: 28.0, 42.0, 30.800000000000004.
QString realText(double value);
} // namespace OverlayNumbers
