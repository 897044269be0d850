// The play test's recording fakes of the selection rings' map overlays (made
// and closed, counted in g_playRings) and of the graphics device check; the
// ghost, projectile and streak calls go to the effect tests' fakes.
#include "Engine/Agent/PlayTests/AvPlayFakes.h"

#include "Base/rtl/Handle.h"
#include "Engine/Agent/Tests/AvFakes.h"
#include "Engine/Map/MapOverlayMake.h"

PlayRings g_playRings;

namespace {

struct PlayOverlay : AvFakeOverlay {
    ~PlayOverlay() override { ++g_playRings.closed; }
};

} // namespace

bool GrDeviceExists() { return true; }

HMapOverlay MapOverlayCreate(float radius, const HGrTexture*, uint32_t count, const uint32_t*)
{
    ++g_playRings.created;
    auto* o = new PlayOverlay;
    o->kind = count;
    o->radius = radius;
    return HandleCreate(o, u"HMapOverlay", 0, nullptr, nullptr);
}

void MapOverlaySetLayerValues(HMapOverlay, uint32_t, const MapOverlayLayerValue*) {}

void CompositeSetNpcComposites(HHandle, uint32_t) {}
