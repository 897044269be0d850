// AvFootprintDraw: the footprints of the 3 x 3 cells around the camera join
// the frame's draw list. In a unit of its own so tests of the avatar
// interface can link a recording fake in its place.
#include "Engine/Agent/AvFootprintCore.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvSeq.h"

void FootprintDraw(TArray<HHandle>* drawList) { FootprintDrawAround(AvCameraGetEye(), drawList); }
