#pragma once

#include "models/army_list.h"
#include "models/common_models.h"
#include "platform/clock.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ExportService;
class StratagemService;

// The snapshot behind a share link: the roster XML (which is what this
// system reads back), its summary, the rules of its detachment as JSON texts
// and the four text layouts. The JSON texts are arrays of objects:
// stratagems ("name", "cpCost", "whenRules", "targetRules", "effectRules",
// "restrictionRules", "key"), detachment and army rules ("name",
// "description"). In a gathered snapshot "cpCost" is a number; in one read
// back every value is a text.
struct SharedArmyList {
    QString id;
    QString name;
    QString gameSystemName;
    std::optional<QString> catalogue;
    int64_t points = 0;
    QString rosterData;
    std::optional<TimePoint> createdAt;
    std::optional<TimePoint> expiresAt;
    std::optional<QString> detachment;
    std::optional<QString> armyRules;
    std::optional<QString> detachmentRules;
    std::optional<QString> stratagems;
    std::optional<QString> simpleText;
    std::optional<QString> shortText;
    std::optional<QString> detailedText;
    std::optional<QString> wtcText;

    // Gathers the snapshot of a roster whose file text is `rosterXml`. Never
    // fails: failed rules-data queries give empty lists, failed text layouts
    // leave all four layouts out.
    static QCoro::Task<SharedArmyList> fromArmyList(std::shared_ptr<ArmyList> armyList, QString rosterXml);

    // "id", "name", "gameSystemName", "catalogue", "points", "rosterData",
    // "createdAt", "expiresAt", "detachment", "armyRules", "detachmentRules",
    // "stratagems", "simpleText", "shortText", "detailedText", "wtcText";
    // absent values are null, the JSON texts stay texts.
    OrderedJson toJson() const;

    // The registered ExportService, else a new one on the registered controller.
    static std::shared_ptr<ExportService> _getExportService();

    // The rules-data service a gathering asks (a new StratagemService unless
    // a test installs a factory; nullptr restores it).
    using StratagemServiceFactory = std::function<std::shared_ptr<StratagemService>()>;
    static void setStratagemServiceFactory(StratagemServiceFactory factory);
};
