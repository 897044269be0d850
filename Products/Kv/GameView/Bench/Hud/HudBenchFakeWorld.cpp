// The world draw's neighbours over the graphics fake (HudFakeBench): the
// map's passes and light zones, the device's flush and
// the post-processing pass do nothing, so each UI step times the interface
// alone.
#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Base/rtl/Math.h"

void MapPrepareView(const Vec3&, const Vec3&, float, const Vec3&, Vec3* direction) { *direction = Vec3{0, 1, 0}; }
void MapSelectLightZone(uint32_t) {}
void GrModelsSetCurrentLightZone(uint32_t, const HGrModel*) {}
void MapUpdateViewModels(uint32_t, const HGrModel*, float) {}
void MapBuildDrawList(TArray<HGrModel>*, TArray<HGrModel>*, float, uint32_t* work, uint8_t* state)
{
    *work = 0;
    state[0] = state[1] = state[2] = state[3] = 0;
}
uint32_t GrDeviceFlush(HGrDevice) { return 1; }
void PostProcRender(uint32_t, const HGrModel*, uint32_t, const HGrModel*, uint32_t, const uint32_t*) {}
// The fake's view stack has no entries to multiply: the look-at is recorded
// nowhere.
void GrTransLookAt(uint32_t, const Vec3&, const Vec3&, const Vec3&) {}
