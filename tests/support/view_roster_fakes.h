#pragma once

#include "models/reference_models.h"
#include "platform/clock.h"
#include "services/stratagem_service.h"
#include "view_models/view_roster_state.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>

// Rules-data answers of the game-day view's fake loader, and the calls it saw.
struct ScriptedRulesData {
    QList<Stratagem> stratagems;
    QList<Stratagem> genericStratagems;
    QList<DetachmentRule> detachmentRules;
    QList<ArmyRule> armyRules;
    // Each query waits this long on the clock before it answers.
    Milliseconds queryDelay{0};
    // "stratagems <detachment>", "generic", "detachmentRules <d>", "armyRules <d>", in call order.
    QStringList queries;
    // Services made (one per query).
    int servicesMade = 0;
    // The catalogue each army-rules query was made for ("(unknown)" when none can be known).
    QStringList armyRulesCatalogues;
    // The "Set Opponent" dialog's lists: "factions" and "detachments <faction>"
    // are recorded in `queries`; each waits `listDelay`.
    QStringList factions;
    QHash<QString, QStringList> detachmentsByFaction;
    Milliseconds listDelay{0};
};

// A rules-data service answering from a ScriptedRulesData.
class ScriptedViewStratagems final : public StratagemService {
public:
    explicit ScriptedViewStratagems(std::shared_ptr<ScriptedRulesData> data) : m_data(std::move(data)) {}
    QCoro::Task<QList<Stratagem>> getStratagemsByDetachment(QString detachment) override;
    QCoro::Task<QList<Stratagem>> getGenericStratagems() override;
    QCoro::Task<QList<DetachmentRule>> getDetachmentRules(QString detachment) override;
    QCoro::Task<QList<ArmyRule>> getArmyRules(QString detachment, bool firstRun = true) override;
    QCoro::Task<QStringList> getAllFactions() override;
    QCoro::Task<QStringList> getDetachmentsByFaction(QString faction) override;

private:
    std::shared_ptr<ScriptedRulesData> m_data;
};

// The game-day view's loader for tests: records "gameSystem <name>" per game
// system load (waiting `gameSystemDelay`, failing with `gameSystemFailure`,
// then running the controller's own load when `controller` is set), and
// answers the rules data from `rules`.
class ScriptedViewRosterLoader final : public ViewRosterLoader {
public:
    QCoro::Task<> loadGameSystem(QString gameSystemName) override;
    std::shared_ptr<StratagemService> newStratagemService() override;
    // `libraryNamesByCatalogue` of the roster's catalogue (none when absent).
    QCoro::Task<QStringList> libraryNames(std::shared_ptr<const ArmyList> roster) override;

    std::shared_ptr<ScriptedRulesData> rules = std::make_shared<ScriptedRulesData>();
    QHash<QString, QStringList> libraryNamesByCatalogue;
    QStringList gameSystemLoads;
    Milliseconds gameSystemDelay{0};
    std::optional<QString> gameSystemFailure;
    AppController* controller = nullptr;
};

// Every new view uses one scripted loader while this lives.
class InstalledViewRosterLoader {
public:
    InstalledViewRosterLoader();
    ~InstalledViewRosterLoader();
    InstalledViewRosterLoader(const InstalledViewRosterLoader&) = delete;
    InstalledViewRosterLoader& operator=(const InstalledViewRosterLoader&) = delete;
    std::shared_ptr<ScriptedViewRosterLoader> loader = std::make_shared<ScriptedViewRosterLoader>();
};

// A stratagem with an effect text.
Stratagem viewStratagem(const QString& id, const QString& name, const QString& key, int cp = 1);
