// The scripted components' definitions (MapPartsFake.h).
#include "Engine/Map/Tests/MapPartsFake.h"

#include <gtest/gtest.h>

#include "Base/rtl/Handle.h"
#include "Engine/Map/MapParts.h"

using namespace partsfake;

// Answers come from partsfake variables that a test sets beforehand, and many calls leave their
// arguments or a count there to be checked afterwards. Prop and sight changes share one text list,
// g_changes, so their order across both components can be compared. Except for PeGetAltitude,
// PeFindPath and PeMove, each component function expects kObject as its handle; a mismatch fails
// the test but lets the call run on.
uint32_t PrGetCount(void* props)
{
    EXPECT_EQ(props, kObject);
    return uint32_t(g_props.size());
}

bool PrIntersectBounds(void* props, uint32_t index, const Vec3&, const Vec3&, float* length)
{
    EXPECT_EQ(props, kObject);
    g_lengthsAsked.push_back(*length);
    if (g_props.at(index).bounds)
        *length = 1;   // the entry point: not the distance the model test starts from
    return g_props.at(index).bounds;
}

bool PrIntersectModel(void* props, uint32_t index, const Vec3&, const Vec3&, float* length)
{
    EXPECT_EQ(props, kObject);
    g_lengthsAsked.push_back(*length);
    // A hit must be strictly nearer: asked from 2000, a model at 900 passes and shortens the
    // length to 900, while one at exactly 2000 misses.
    if (!(g_props.at(index).model < *length))
        return false;
    *length = g_props.at(index).model;
    return true;
}

const char16_t* PrGetLabel(void* props, uint32_t index)
{
    EXPECT_EQ(props, kObject);
    return g_props.at(index).label;
}

bool PrGetAltitude(void* props, uint32_t propId, uint32_t instance, const Vec3&, float, float* altitude)
{
    EXPECT_EQ(props, kObject);
    // Prop 5, instance 0 is recorded as 5 << 16; an instance above 16 bits would run into the prop
    // id.
    g_altitudeProps.push_back(propId << 16 | instance);
    if (g_propAltitudeOk)
        *altitude = g_propAltitude;
    return g_propAltitudeOk;
}

bool PrIntersectNear(void* props, const Vec3&, const Vec3&, float* distance, uint32_t* propId, uint32_t* instance)
{
    EXPECT_EQ(props, kObject);
    if (!g_propHit || !(g_hit.distance < *distance))
        return false;
    *distance = g_hit.distance;
    *propId = g_hit.propId;
    *instance = g_hit.instance;
    return true;
}


uint32_t PrGetModelFlags(void* props, uint32_t)
{
    EXPECT_EQ(props, kObject);
    return g_modelFlags;
}

bool StTestSegment(void* sight, const Vec3&, const Vec3&, uint32_t, float* fraction, float)
{
    EXPECT_EQ(sight, kObject);
    // Counted before the hit is decided, so misses count too and zero proves the map never asked.
    ++g_sightCalls;
    if (!g_sightHit || !(g_sightFraction < *fraction))
        return false;
    *fraction = g_sightFraction;
    return true;
}

bool PeHasMesh(void* wrapper)
{
    EXPECT_EQ(wrapper, kObject);
    return g_peMesh;
}

bool PeGetAltitude(void*, float, float, float* altitude)
{
    *altitude = g_peAltitude;
    return true;
}

uint32_t PeFindPath(void*, const MapPos&, const MapPos& end, uint32_t mode, uint32_t max, MapPos* out)
{
    ++g_peRoutes;
    g_peModes.push_back(mode);
    // The call is already recorded here; with no room, out must stay untouched.
    if (max == 0)
        return 0;
    out[0] = end;
    return 1;
}

void PeMove(void*, const MapPos& start, const float vector[2], uint32_t mode, uint32_t max, MapPos* out,
            uint32_t* count)
{
    ++g_peMoves;
    g_peModes.push_back(mode);
    *count = 0;
    if (max == 0)
        return;
    // The full move is taken with no walls: (50, 500) moved by (5, 6) ends at (55, 506) on the
    // start's plane.
    out[0] = MapPos{start.x + vector[0], start.y + vector[1], start.plane, 0};
    *count = 1;
}

namespace {
class CPartsFakeMesh : public CRefCounted {};
} // namespace

HGrGeoset PrBuildSurfaceMesh(void* props, uint32_t, uint32_t part, const Vec3& point, float)
{
    EXPECT_EQ(props, kObject);
    g_meshAltitudes.push_back(point.z);
    g_meshParts.push_back(part);
    return HandleCreate(new CPartsFakeMesh, u"HGrGeoset", 0, nullptr, nullptr);
}

namespace {

// Each entry has a name and three numbers; c defaults to 0, so a two-value change still ends in
// one, as in "restore 5 2 0".
void PartsFakeNote(const char* what, uint32_t a, int64_t b, int64_t c = 0)
{
    g_changes.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                        std::to_string(c));
}

} // namespace

int32_t PrFindByKey(void* props, uint32_t key)
{
    EXPECT_EQ(props, kObject);
    const auto it = g_keyIndex.find(key);
    // An unscripted key gives -1, since 0 is a valid index.
    return it == g_keyIndex.end() ? -1 : it->second;
}

int32_t PrFindByModel(void* props, HModel model)
{
    EXPECT_EQ(props, kObject);
    const auto it = g_modelIndex.find(model);
    return it == g_modelIndex.end() ? -1 : it->second;
}

void PrRestoreTexture(void* props, uint32_t index, uint32_t blit)
{
    EXPECT_EQ(props, kObject);
    PartsFakeNote("restore", index, blit);
}

void PrSetSequence(void* props, uint32_t index, int32_t a, int32_t b)
{
    EXPECT_EQ(props, kObject);
    PartsFakeNote("sequence", index, a, b);
}

void PrSetTextureAdjust(void* props, uint32_t index, const float values[5])
{
    EXPECT_EQ(props, kObject);
    // Only the first and last of the five values are kept, cut to whole numbers: {1, 2, 3, 4, 5}
    // on prop 5 gives "dye 5 1 5".
    PartsFakeNote("dye", index, int64_t(values[0]), int64_t(values[4]));
}

void PrSetTextureCallback(void* props, uint32_t index, uint32_t callerKey, MapPropTextureCallback callback)
{
    EXPECT_EQ(props, kObject);
    // The callback is never run; 1 or 0 records whether one was given.
    PartsFakeNote("painter", index, callerKey, callback != nullptr);
}

void StSetState(void* sight, uint32_t key, uint32_t value)
{
    EXPECT_EQ(sight, kObject);
    PartsFakeNote("sight", key, value);
}
