#include "services/ad_mob_service.h"

void AdMobService::onInit() { m_ready = true; }
