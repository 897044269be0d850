// The game view's nearest-target step.
#include "Engine/Agent/AvSelect.h"

void AvSelectNearest(uint32_t mask) { AvSelectTargetNearest(mask); }
