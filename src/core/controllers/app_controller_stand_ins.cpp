// Stand-ins for controller operations whose owners have not landed yet. Each
// returns at once and changes nothing; the section that implements one
// removes it from here.
#include "controllers/app_controller.h"

// Rules engine in the controller.
void AppController::updateArmyList(std::shared_ptr<ArmyList>, bool, bool, bool) {}
