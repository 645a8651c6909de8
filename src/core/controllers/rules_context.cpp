#include "controllers/rules_context.h"

RulesContext::RulesContext()
    : m_currentArmyList(std::make_shared<ArmyList>(QString(), QString(), QString())) {}

void RulesContext::setCurrentArmyList(std::shared_ptr<ArmyList> armyList) {
    m_currentArmyList =
        armyList ? std::move(armyList) : std::make_shared<ArmyList>(QString(), QString(), QString());
}
