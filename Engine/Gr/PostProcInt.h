// PostProcInt: what the two post-processing modules share.
#pragma once

#include "Engine/Gr/PostProc.h"

// The results record the update writes and the render entry reads.
PostProcResults* PostProcResultsMutable();
// The grey of the fallback brightening quad:
// min(255, floor((variant ? 0.125 : 0.25) x bloom amount x 255 + 128)).
uint32_t PostProcGreyOf(float bloomAmount, uint32_t variant);
