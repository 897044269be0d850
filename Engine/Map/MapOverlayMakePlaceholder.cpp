// Placeholder of making map overlays until they are built: no overlay is
// made (the callers show no ring); the first call logs once.
#include "Engine/Map/MapOverlayMake.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_loggedMake{false};
} // namespace

HMapOverlay MapOverlayCreate(float, const HGrTexture*, uint32_t, const uint32_t*)
{
    if (!g_loggedMake.exchange(true)) LogMsg(1, "Map: overlays are not available yet; no overlay is made");
    return nullptr;
}

void MapOverlaySetLayerValues(HMapOverlay, uint32_t, const MapOverlayLayerValue*)
{
    if (!g_loggedMake.exchange(true)) LogMsg(1, "Map: overlays are not available yet; no layer value is set");
}
