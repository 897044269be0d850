// AvShadowQuality: the shadow quality preference (0-1 blobs only, 2 one
// projected shadow, 3 nine). In a unit of its own so tests of its callers can
// link a recording fake in its place.
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvShadowCore.h"

uint32_t ShadowGetQuality() { return ShadowCurrentQuality(); }

void ShadowSetQuality(uint32_t level) { ShadowApplyQuality(level); }
