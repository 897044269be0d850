// MapCollision: the Collision chunk. The client keeps no collision with a
// loaded map; the unpacking parses the stored polygons for the path build.
#include "Engine/Map/MapCollision.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapContext.h"

namespace {

// The value is assembled from single bytes, lowest first, so it reads the same at any alignment.
// The 9-byte vertex records need that, because their fields fall on odd offsets.
uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool CollisionCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    map->collision = new MapCollision;
    return true;
}

void CollisionDestroy(MapContext* map, uint32_t)
{
    MapCollisionDestroy(map->collision);
    map->collision = nullptr;
}

// The unpacked collision data are not read at load time.
bool CollisionImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t, const uint8_t*,
                     const char16_t*, MsProgress*)
{
    map->collision = new MapCollision;
    return true;
}

bool CollisionBloat(uint32_t stage, uint32_t profile, uint32_t size, const uint8_t* data, const char16_t*,
                    MapBloatState* state, MsProgress*, Array* out)
{
    ED_ASSERT_MSG(profile != 1 && profile != 2, "Cannot bloat server collision data");
    // An output stage other than 2 gets no collision bytes and still counts as success; the state
    // is left without parsed polygons too.
    if (stage != 2)
        return true;
    // The unpacked form is the stored bytes unchanged. They are copied before parsing, so a chunk
    // that does not parse is still written out and only costs a warning.
    if (size)
        ArrayAppend(out, 1, data, size);
    MapCollisionDestroy(state->collision);
    state->collision = MapCollisionParse(size, data);
    if (!state->collision)
        LogMsg(LOG_LEVEL_WARNING, "Map: the collision data do not parse; the path maps are built without them");
    return true;
}

} // namespace

const MapChunkOps kMapOpsCollision = {CollisionCreate, CollisionDestroy, CollisionImport, CollisionBloat};

void MapCollisionDestroy(MapCollision* collision)
{
    delete collision;
}

// The layout is a 4-byte magic, a zero byte, a 16-bit polygon count and a 16-bit vertex total, 9
// bytes in all. Each polygon follows as one count byte and that many 9-byte vertices. The caller
// owns the result.
MapCollision* MapCollisionParse(uint32_t size, const uint8_t* data)
{
    if (!data || size < 9 || Read32(data) != MAP_COLL_MAGIC || data[4] != 0)
        return nullptr;
    const uint32_t polygons = uint32_t(data[5]) | uint32_t(data[6]) << 8;
    const uint32_t total = uint32_t(data[7]) | uint32_t(data[8]) << 8;
    auto* collision = new MapCollision;
    uint32_t pos = 9;
    for (uint32_t p = 0; p < polygons; ++p) {
        if (pos >= size) {
            delete collision;
            return nullptr;
        }
        const uint32_t n = data[pos++];
        // The total is an upper limit: fewer vertices are accepted, more are refused. A polygon
        // with n = 4 needs 36 bytes after its count byte.
        if (uint64_t(n) * 9 > uint64_t(size - pos) || collision->vertices.Count() + n > total) {
            delete collision;
            return nullptr;
        }
        // The polygon is added before its vertices, so the current vertex count is the index of
        // its first one.
        collision->polygons.Add(MapCollPolygon{p, n, collision->vertices.Count(), 1});
        for (uint32_t v = 0; v < n; ++v, pos += 9) {
            const uint8_t* r = data + pos;
            collision->vertices.Add(
                MapCollVertex{float(int32_t(Read32(r))), float(int32_t(Read32(r + 4))), uint32_t(r[8])});
        }
    }
    return collision;
}

void CollGetPathInputs(const MapCollision* collision, TArray<PathingVertex>* vertices, TArray<float>* segments)
{
    if (!collision)
        return;
    ED_ASSERT(vertices && segments);
    bool open = false;
    uint32_t nextSegment = 0x8000;
    for (const MapCollPolygon& polygon : collision->polygons) {
        for (uint32_t v = 0; v < polygon.count; ++v) {
            const MapCollVertex& in = collision->vertices[polygon.first + v];
            PathingVertex out{};
            out.x = in.x;
            out.y = in.y;
            // This runs before the vertex's own flags are tested, since one vertex can end a
            // segment and start the next. With A (0, 0) flagged 1 and B (96, 0) unflagged, the
            // segments receive 0, 0, 96, 0.
            if (open) {
                segments->Add(in.x);
                segments->Add(in.y);
                open = false;
            }
            if (in.flags & 3) {
                // Bit 0 alone gives 0x0C, bit 1 alone 0x14, and both together 0x1C.
                out.flags |= (in.flags & 1) ? 0x0Cu : 0x14u;
                if ((in.flags & 3) == 3)
                    out.flags |= 0x14u;
                out.segment = uint16_t(nextSegment++);
                segments->Add(in.x);
                segments->Add(in.y);
                open = true;
            }
            if (v + 1 == polygon.count)
                out.flags |= 0x02u;
            vertices->Add(out);
        }
    }
}
