#include "view_roster_fakes.h"

#include "controllers/app_controller.h"
#include "platform/app_exception.h"
#include "platform/async.h"

QCoro::Task<QList<Stratagem>> ScriptedViewStratagems::getStratagemsByDetachment(QString detachment) {
    m_data->queries.append(QStringLiteral("stratagems ") + detachment);
    if (m_data->queryDelay.count() > 0)
        co_await sleepFor(m_data->queryDelay);
    co_return QList<Stratagem>(m_data->stratagems);
}

QCoro::Task<QList<Stratagem>> ScriptedViewStratagems::getGenericStratagems() {
    m_data->queries.append(QStringLiteral("generic"));
    if (m_data->queryDelay.count() > 0)
        co_await sleepFor(m_data->queryDelay);
    co_return QList<Stratagem>(m_data->genericStratagems);
}

QCoro::Task<QList<DetachmentRule>> ScriptedViewStratagems::getDetachmentRules(QString detachment) {
    m_data->queries.append(QStringLiteral("detachmentRules ") + detachment);
    if (m_data->queryDelay.count() > 0)
        co_await sleepFor(m_data->queryDelay);
    co_return QList<DetachmentRule>(m_data->detachmentRules);
}

QCoro::Task<QList<ArmyRule>> ScriptedViewStratagems::getArmyRules(QString detachment, bool firstRun) {
    Q_UNUSED(firstRun);
    m_data->queries.append(QStringLiteral("armyRules ") + detachment);
    try {
        m_data->armyRulesCatalogues.append(currentCatalogueName().value_or(QStringLiteral("(none)")));
    } catch (const std::exception&) {
        m_data->armyRulesCatalogues.append(QStringLiteral("(unknown)"));
    }
    if (m_data->queryDelay.count() > 0)
        co_await sleepFor(m_data->queryDelay);
    co_return QList<ArmyRule>(m_data->armyRules);
}

QCoro::Task<QStringList> ScriptedViewStratagems::getAllFactions() {
    m_data->queries.append(QStringLiteral("factions"));
    if (m_data->listDelay.count() > 0)
        co_await sleepFor(m_data->listDelay);
    co_return QStringList(m_data->factions);
}

QCoro::Task<QStringList> ScriptedViewStratagems::getDetachmentsByFaction(QString faction) {
    m_data->queries.append(QStringLiteral("detachments ") + faction);
    if (m_data->listDelay.count() > 0)
        co_await sleepFor(m_data->listDelay);
    co_return m_data->detachmentsByFaction.value(faction);
}

QCoro::Task<> ScriptedViewRosterLoader::loadGameSystem(QString gameSystemName) {
    gameSystemLoads.append(QStringLiteral("gameSystem ") + gameSystemName);
    if (gameSystemDelay.count() > 0)
        co_await sleepFor(gameSystemDelay);
    if (gameSystemFailure)
        throw AppException(*gameSystemFailure);
    if (controller)
        co_await controller->loadGameSystem(gameSystemName);
}

std::shared_ptr<StratagemService> ScriptedViewRosterLoader::newStratagemService() {
    ++rules->servicesMade;
    return std::make_shared<ScriptedViewStratagems>(rules);
}

QCoro::Task<QStringList> ScriptedViewRosterLoader::libraryNames(std::shared_ptr<const ArmyList> roster) {
    co_return libraryNamesByCatalogue.value(roster->catalogue);
}

InstalledViewRosterLoader::InstalledViewRosterLoader() {
    std::shared_ptr<ScriptedViewRosterLoader> held = loader;
    ViewRosterLoader::setFactory([held](AppController&) { return held; });
}

InstalledViewRosterLoader::~InstalledViewRosterLoader() {
    ViewRosterLoader::setFactory(nullptr);
}

Stratagem viewStratagem(const QString& id, const QString& name, const QString& key, int cp) {
    Stratagem made;
    made.id = id;
    made.name = name;
    made.key = key;
    made.cpCost = cp;
    made.effectRules = QStringLiteral("Effect of ") + name;
    return made;
}
