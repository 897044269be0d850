/*
 * Answers the map and graphics calls of the footprint code from one world record, g_foot, and
 * keeps what that code writes to vertex sets in memory. A test sets the ground, surface and caps
 * through FootFake, places prints, then reads the floats and indices back by handle. Set contents
 * live in g_sets from GrDynasetCreate until the handle's close callback erases them.
 */
#include "Engine/Agent/FootprintTests/AvFootprintFakes.h"

#include <map>

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapSurface.h"

namespace {

struct FootObject : CRefCounted {};

struct FakeSet {
    uint32_t format = 0;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
};

FootprintFakeWorld g_foot;
// Not cleared when a test resets g_foot; entries go only through SetClosed.
std::map<HHandle, FakeSet> g_sets;

HHandle Make(void (*closed)(HHandle) = nullptr)
{
    return HandleCreate(new FootObject, u"FakeFootObject", HANDLE_KEY_NONE, closed, nullptr);
}

// Without this, a handle value that came round again would start with the old set's vertices.
void SetClosed(HHandle h) { g_sets.erase(h); }

// Floats per vertex: four vertices of format 309 take 56, of another format 20.
uint32_t FloatsOf(uint32_t format) { return format == 309 ? 14 : 5; }

} // namespace

FootprintFakeWorld& FootFake() { return g_foot; }
// An unknown handle gets an empty entry, so the result is never null.
std::vector<float>* FootFakeVertices(HHandle set) { return &g_sets[set].vertices; }
std::vector<uint16_t>* FootFakeIndices(HHandle set) { return &g_sets[set].indices; }
uint32_t FootFakeFormat(HHandle set) { return g_sets[set].format; }

// With the default plane, (200, 50) gives 2 - 1 + 5 = 6.
float MapGetAltitude(float x, float y, uint32_t, float) { return g_foot.ax * x + g_foot.ay * y + g_foot.c; }
float MapGetTerrainAltitude(float x, float y, float) { return g_foot.ax * x + g_foot.ay * y + g_foot.c; }
uint32_t MapGetSurfaceKind(float, float, uint32_t) { return g_foot.surface; }
uint32_t MapGetSurfaceType(float, float, uint32_t) { return g_foot.surface; }
void MapGetSurfaceNormal(float, float, uint32_t, Vec3* normal, float) { *normal = Vec3{0, 0, -1}; }

bool GrDeviceExists() { return g_foot.device; }
uint32_t GrDeviceGetState(HGrDevice, uint32_t id) { return id == GR_STATE_CAPS ? g_foot.caps : 0; }
HGrTexture GrTextureLoad(const char16_t*, uint32_t flags)
{
    ++g_foot.loads;
    g_foot.lastLoadFlags = flags;
    return Make();
}
HGrMaterial GrMaterialCreate(uint32_t, const HGrTexture*, const uint32_t* ops, const uint32_t*, const uint32_t*,
                             const uint32_t*, uint32_t, uint32_t)
{
    g_foot.layerOp = ops[0];
    return Make();
}
HGrMaterial GrMaterialCreateFromData(uint32_t size, const void* bytes, uint32_t, const HGrTexture*, uint32_t,
                                     const uint32_t*, uint32_t)
{
    // Keeps at most four bytes, fewer if the data is shorter; the latest material wins.
    g_foot.fromData.assign(static_cast<const char*>(bytes), size < 4 ? size : 4);
    return Make();
}
HGrDynaset GrDynasetCreate(GrFvf format, uint32_t)
{
    HHandle h = Make(SetClosed);
    g_sets[h].format = format;
    return h;
}
void* GrDynasetLockVertices(HGrDynaset set, uint32_t count)
{
    FakeSet& s = g_sets[set];
    // Unlocking does nothing, so writes through this pointer show at once; a later lock may move
    // the storage.
    s.vertices.resize(size_t(count) * FloatsOf(s.format));
    return s.vertices.data();
}
void GrDynasetUnlockVertices(HGrDynaset, const Vec3*, const Vec3*) {}
uint16_t* GrDynasetLockIndices(HGrDynaset set, uint32_t count)
{
    FakeSet& s = g_sets[set];
    s.indices.resize(count);
    return s.indices.data();
}
void GrDynasetUnlockIndices(HGrDynaset) {}
HGrModel GrModelCreate(uint32_t, const HGrGeoset*, const HGrMaterial*, const uint32_t*, const uint32_t*) { return Make(); }
void GrModelSetLayer(HGrModel, uint32_t) {}
void GrModelSetTransform(HGrModel, uint32_t) {}
void GrTransIdentity(uint32_t) {}
