// Placeholder of the map's overlays until they are built: no overlay is
// ever made, so there is nothing to move; the first call logs once.
#include "Engine/Map/MapOverlay.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void MapOverlayUpdate(HMapOverlay, const AgPoint*, const Vec2&)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: overlays are not available yet; nothing is moved");
}

void MapOverlaySetColor(HMapOverlay, uint32_t)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Map: overlays are not available yet; nothing is coloured");
}
