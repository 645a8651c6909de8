// Stand-ins for controller operations whose owners have not landed yet. Each
// returns at once and changes nothing; the section that implements one
// removes it from here.
#include "controllers/app_controller.h"

