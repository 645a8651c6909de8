#pragma once

#include "models/common_models.h"

// The 15 unit categories the screens and exports group units by, in order.
const SharedList<CategoryEntry>& systemCategories();
