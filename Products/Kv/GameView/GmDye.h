// GmDye: the dye window's export the item windows use. Main thread only.
#pragma once

#include <cstdint>

// Whether the item can be dyed.
bool GmDyeCanDyeItem(uint32_t item);
