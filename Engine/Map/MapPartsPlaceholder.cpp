// Placeholders of the props', the sight geometry's and the PathEngine
// wrapper's answers to the map's queries until those components are built:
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
        LogMsg(1, "Map: props, sight geometry and PathEngine data are not available yet; they answer nothing");
}

} // namespace

uint32_t PrGetCount(void*)
{
    MapPartsLogOnce();
    return 0;
}

bool PrGetAltitude(void*, uint32_t, uint32_t, const Vec3&, float, float*)
{
    MapPartsLogOnce();
    return false;
}

bool PrIntersectNear(void*, const Vec3&, const Vec3&, float*, uint32_t*, uint32_t*)
{
    MapPartsLogOnce();
    return false;
}

bool PrIntersectBounds(void*, uint32_t, const Vec3&, const Vec3&, float*)
{
    MapPartsLogOnce();
    return false;
}

bool PrIntersectModel(void*, uint32_t, const Vec3&, const Vec3&, float*)
{
    MapPartsLogOnce();
    return false;
}

uint32_t PrGetModelFlags(void*, uint32_t)
{
    MapPartsLogOnce();
    return 0;
}

bool StTestSegment(void*, const Vec3&, const Vec3&, uint32_t, float*, uint32_t)
{
    MapPartsLogOnce();
    return false;
}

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

HGrGeoset PrBuildSurfaceMesh(void*, uint32_t, uint32_t, const Vec3&, float)
{
    MapPartsLogOnce();
    return nullptr;
}

int32_t PrFindByKey(void*, uint32_t)
{
    MapPartsLogOnce();
    return -1;
}

int32_t PrFindByModel(void*, HModel)
{
    MapPartsLogOnce();
    return -1;
}

void PrRestoreTexture(void*, uint32_t, uint32_t) { MapPartsLogOnce(); }
void PrSetSequence(void*, uint32_t, int32_t, int32_t) { MapPartsLogOnce(); }
void PrSetTextureAdjust(void*, uint32_t, const float*) { MapPartsLogOnce(); }
void PrSetTextureCallback(void*, uint32_t, uint32_t, MapPropTextureCallback) { MapPartsLogOnce(); }
void StSetState(void*, uint32_t, uint32_t) { MapPartsLogOnce(); }
