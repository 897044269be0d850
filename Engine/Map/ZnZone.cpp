// ZnZone: the zone set: zone records from a pool, their vertices, BSP nodes
// and coverage bytes in arrays shared by all zones, and the partition that
// finds the zones near a cell.
//
// Coverage: 2 bits per 192-unit square of a zone's bounding box (limited to
// the map rectangle): 0 outside, 1 the boundary crosses the square, 3
// inside; four squares a byte, the first in the top bits; a row holds the
// column count rounded up to 4, the extra squares computed like the others.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "Base/rtl/Ed.h"
#include "Engine/Map/ZnInt.h"

namespace {

constexpr float kCoverStep = 192.0f;
constexpr float kCoverScale = 0.0052083335f;   // 1 / 192

// The code of the square whose lower-left corner is (x, y).
uint32_t ZnSquareCode(const ZnZoneSet* set, int32_t root, float x, float y)
{
    const float x1 = x + kCoverStep, y1 = y + kCoverStep;
    // Bottom and top left to right, left and right top to bottom.
    const Vec2 starts[4] = {{x, y}, {x, y1}, {x, y1}, {x1, y1}};
    const Vec2 deltas[4] = {{kCoverStep, 0.0f}, {kCoverStep, 0.0f}, {0.0f, -kCoverStep}, {0.0f, -kCoverStep}};
    bool allInside = true;
    for (int i = 0; i < 4; ++i) {
        uint32_t wholly = 0;
        const uint32_t touches = ZnBspSegmentTest(set, root, starts[i], deltas[i], &wholly);
        if (touches && !wholly)
            return 1;
        allInside = allInside && wholly;
    }
    if (allInside)
        return 3;
    return ZnBspContains(set, root, Vec2{x, y}) ? 1 : 0;
}

void ZnZoneCoverage(ZnZoneSet* set, ZnZone* zone, const Vec2* v)
{
    // The zone's bounds within the map rectangle (a usable one, ZnRectIsUsable:
    // its cell numbers fit): a zone reaching past the map, or lying wholly
    // outside it, covers at most the map's cells.
    float b[4];
    ZnZoneBounds(zone->vertexCount, v, b);
    b[0] = std::clamp(b[0], set->rect[0], set->rect[2]);
    b[1] = std::clamp(b[1], set->rect[1], set->rect[3]);
    b[2] = std::clamp(b[2], set->rect[0], set->rect[2]);
    b[3] = std::clamp(b[3], set->rect[1], set->rect[3]);
    const int32_t c0 = int32_t(std::floor(b[0] * kCoverScale));
    const int32_t r0 = int32_t(std::floor(b[1] * kCoverScale));
    const int32_t c1 = std::max(c0, int32_t(std::ceil(b[2] * kCoverScale)));
    const int32_t r1 = std::max(r0, int32_t(std::ceil(b[3] * kCoverScale)));
    zone->cover[0] = c0;
    zone->cover[1] = r0;
    zone->cover[2] = c1;
    zone->cover[3] = r1;
    const uint32_t rowBytes = ZnCoverageRowBytes(c0, c1);
    zone->coverOffset = uint32_t(set->coverage.size());
    set->coverage.resize(set->coverage.size() + size_t(rowBytes) * uint32_t(r1 - r0), 0);
    for (int32_t r = 0; r < r1 - r0; ++r) {
        for (uint32_t c = 0; c < rowBytes * 4; ++c) {
            const float x = float(c0 + int32_t(c)) * kCoverStep;
            const float y = float(r0 + r) * kCoverStep;
            const uint32_t code = ZnSquareCode(set, zone->bspRoot, x, y);
            set->coverage[zone->coverOffset + size_t(r) * rowBytes + c / 4] |= uint8_t(code << (6 - 2 * (c % 4)));
        }
    }
}

} // namespace

uint32_t ZnCoverageRowBytes(int32_t firstColumn, int32_t endColumn)
{
    const int64_t columns = std::max<int64_t>(0, int64_t(endColumn) - firstColumn);
    return uint32_t((columns + 3) / 4);
}

void ZnZoneSetInit(ZnZoneSet* set, const float rect[4], bool withPartition)
{
    for (int i = 0; i < 4; ++i) set->rect[i] = rect[i];
    set->coverage.clear();
    set->nodes.clear();
    set->vertices.clear();
    set->zones.clear();
    set->coverage.reserve(16384);
    set->nodes.reserve(256);
    set->vertices.reserve(256);
    set->zones.reserve(64);
    PartitionInit(&set->partition);
    set->partition.entryOffset = int32_t(offsetof(ZnZone, entry));
    set->partitioned = withPartition;
    if (withPartition)
        PartitionSetBounds(&set->partition, PartitionRect{rect[0], rect[1], rect[2], rect[3]}, 16);
}

void ZnZoneSetDestroy(ZnZoneSet* set, ZnDefs* defs)
{
    if (set->partitioned)
        PartitionClear(&set->partition);
    ZnZonesRelease(set, defs);
    PartitionDestroy(&set->partition);
    set->partitioned = false;
    MemPoolDestroy(&set->pool);
    set->pool = MemPool{};
    std::vector<uint8_t>().swap(set->coverage);
    std::vector<ZnBspNode>().swap(set->nodes);
    std::vector<Vec2>().swap(set->vertices);
    std::vector<ZnZone*>().swap(set->zones);
}

void ZnZoneBounds(uint32_t n, const Vec2* v, float out[4])
{
    ED_ASSERT_MSG(n != 0, "ZnZoneBounds: no vertices");
    out[0] = out[2] = v[0].x;
    out[1] = out[3] = v[0].y;
    for (uint32_t i = 1; i < n; ++i) {
        out[0] = std::min(out[0], v[i].x);
        out[1] = std::min(out[1], v[i].y);
        out[2] = std::max(out[2], v[i].x);
        out[3] = std::max(out[3], v[i].y);
    }
}

ZnZone* ZnZoneAdd(ZnZoneSet* set, ZnDefs* defs, uint32_t defId, uint32_t n, const Vec2* vertices, int32_t value,
                  float height, const ZnStoredCover* stored)
{
    ZnDef* def = nullptr;
    if (defId != 0) {
        def = ZnDefGet(defs, defId);
        ED_ASSERT_MSG(def != nullptr, "ZnZoneAdd: no definition of that id");
    }
    auto* zone = new (MemPoolAlloc(&set->pool, sizeof(ZnZone), "IZones::Zone")) ZnZone{};
    PartitionEntryInit(&zone->entry);
    zone->value = value;
    zone->height = height;
    zone->vertexCount = n;
    zone->firstVertex = uint32_t(set->vertices.size());
    set->vertices.insert(set->vertices.end(), vertices, vertices + n);
    zone->bspRoot = ZnBspBuild(set, n, vertices);
    if (stored) {
        zone->coverOffset = stored->offset;
        for (int i = 0; i < 4; ++i) zone->cover[i] = stored->range[i];
    } else {
        ZnZoneCoverage(set, zone, vertices);
    }
    if (def) {
        ZnDefAddRef(def);
        zone->def = def;
    }
    set->zones.push_back(zone);
    return zone;
}

void ZnZonePlace(ZnZoneSet* set, ZnZone* zone)
{
    if (!set->partitioned)
        return;
    float b[4];
    ZnZoneBounds(zone->vertexCount, set->vertices.data() + zone->firstVertex, b);
    PartitionPlaceRect(&set->partition, zone, PartitionRect{b[0], b[1], b[2], b[3]});
}

void ZnZoneSetTrim(ZnZoneSet* set)
{
    set->nodes.shrink_to_fit();
    set->coverage.shrink_to_fit();
    set->vertices.shrink_to_fit();
}

void ZnZonesRelease(ZnZoneSet* set, ZnDefs* defs)
{
    if (!defs->table.empty())
        ZnDefSweep(defs);
    for (ZnZone* zone : set->zones) {
        if (zone->def)
            ZnDefRelease(zone->def);
        if (set->partitioned)
            PartitionRemove(&set->partition, zone);
        MemPoolFree(&set->pool, zone);
    }
    set->zones.clear();
}

const uint8_t* ZnCoverageGet(const ZnZoneSet* set, uint32_t* size)
{
    *size = uint32_t(set->coverage.size());
    return set->coverage.data();
}

void ZnCoverageSet(ZnZoneSet* set, uint32_t size, const uint8_t* bytes)
{
    set->coverage.assign(bytes, bytes + size);
}

const Vec2* ZnVerticesGet(const ZnZoneSet* set, uint32_t* count)
{
    *count = uint32_t(set->vertices.size());
    return set->vertices.data();
}

uint32_t ZnCoverageCode(const ZnZoneSet* set, const ZnZone* zone, uint32_t column, uint32_t row)
{
    const uint32_t rowBytes = ZnCoverageRowBytes(zone->cover[0], zone->cover[2]);
    const size_t at = zone->coverOffset + size_t(row) * rowBytes + column / 4;
    ED_ASSERT(at < set->coverage.size());
    return (set->coverage[at] >> (6 - 2 * (column % 4))) & 3u;
}
