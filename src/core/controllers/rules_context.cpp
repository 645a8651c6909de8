#include "controllers/rules_context.h"

RulesContext::RulesContext()
    : m_currentArmyList(std::make_shared<ArmyList>(QString(), QString(), QString())),
      m_emptySelection(std::make_shared<Selection>(QString(), QString(), QString(), 0)) {}

void RulesContext::setCurrentArmyList(std::shared_ptr<ArmyList> armyList) {
    m_currentArmyList = armyList ? std::move(armyList) : std::make_shared<ArmyList>(QString(), QString(), QString());
}

Selection& RulesContext::emptySelection() {
    static Selection empty(QString(), QString(), QString(), 0);
    return empty;
}
