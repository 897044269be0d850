// Placeholders of the PathEngine wrapper's answers
// to the map's queries until those components are built:
// their chunks never load (MapComponentPlaceholder.cpp), so the map never
// holds one and these are only reached by a programming error; they answer
// nothing and log once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Map/MapParts.h"

namespace {

std::atomic<bool> g_partsLogged{false};

void MapPartsLogOnce()
{
    if (!g_partsLogged.exchange(true))
        LogMsg(1, "Map: PathEngine data are not available yet; they answer nothing");
}

} // namespace

bool PeHasMesh(void*)
{
    MapPartsLogOnce();
    return false;
}

bool PeGetAltitude(void*, float, float, float* altitude)
{
    MapPartsLogOnce();
    *altitude = 0.0f;
    return false;
}

uint32_t PeFindPath(void*, const MapPos&, const MapPos&, uint32_t, uint32_t, MapPos*)
{
    MapPartsLogOnce();
    return 0;
}

void PeMove(void*, const MapPos&, const float*, uint32_t, uint32_t, MapPos*, uint32_t* count)
{
    MapPartsLogOnce();
    *count = 0;
}
