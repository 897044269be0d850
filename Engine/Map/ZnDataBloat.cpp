// ZnDataBloat: converts the stored form of the "Zones" chunk into the
// imported form: the definitions lose their names, the model table and the
// end marker are copied, the zones get their decoded heights and their
// coverage, computed in a scratch zone set (BSP tree per zone, then the
// coverage bytes), which follow as sub-chunk 4.
//
// Zones of fewer than 3 or more than 100 vertices, and zones with values
// that are not finite, are dropped with a log line: the import would skip
// them anyway, and a polygon of that many vertices would cost a BSP build of
// unbounded size.
#include <cmath>
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Services/MsChunk.h"

namespace {

constexpr float kHeightStep = 0.762939453125f;   // 50000 / 65536
constexpr float kHeightBase = -25000.0f;

void ZnPut(Array* out, const void* bytes, size_t n)
{
    if (n > 0)
        ArrayAppend(out, 1, bytes, uint32_t(n));
}

template <typename T> void ZnPutValue(Array* out, T v)
{
    ZnPut(out, &v, sizeof(T));
}

// A compact header of id followed by a 32-bit size that the stored form
// carries but the reader skips.
bool ZnStoredSub(ZnReader* r, uint32_t id)
{
    if (!MsChunkRead(MS_CHUNK_MODE_COMPACT, &r->cursor, r->end, id, nullptr) || !r->Skip(4)) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: stored sub-chunk %u missing or cut short", id);
        return false;
    }
    return true;
}

// Copies a whole sized sub-chunk (header and body) of the given id.
bool ZnCopySub(ZnReader* r, uint32_t id, Array* out)
{
    const uint8_t* start = r->cursor;
    uint32_t size = 0;
    if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &r->cursor, r->end, id, &size)) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: stored sub-chunk %u missing or cut short", id);
        return false;
    }
    r->cursor += size;
    ZnPut(out, start, size_t(r->cursor - start));
    return true;
}

bool ZnBloatDefinitions(ZnReader* r, Array* out)
{
    if (!ZnStoredSub(r, 1))
        return false;
    uint32_t count = 0;
    if (!r->Get(&count)) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: stored definitions cut short");
        return false;
    }
    uint32_t sizePos = 0;
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 1, 0, &sizePos, out);
    ZnPutValue(out, count);
    for (uint32_t d = 0; d < count; ++d) {
        uint32_t id = 0, layers = 0, models = 0;
        bool named = r->Get(&id);
        for (uint16_t c = 1; named && c != 0;) named = r->Get(&c);
        if (!named || !r->Get(&layers) || !r->Get(&models) ||
            uint64_t(r->Left()) < uint64_t(layers) * 25 + uint64_t(models) * 8) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: stored definition record cut short");
            return false;
        }
        ZnPutValue(out, id);
        ZnPutValue(out, layers);
        ZnPutValue(out, models);
        const size_t rest = size_t(layers) * 25 + size_t(models) * 8;
        ZnPut(out, r->cursor, rest);
        r->cursor += rest;
    }
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);
    return true;
}

struct ZnStoredZone {
    uint32_t defId;
    uint8_t value;
    float height;
    uint32_t first, count;   // into the run's vertices
    ZnZone* zone;
};

bool ZnBloatZones(ZnReader* r, Zones* scratch, Array* out)
{
    if (!ZnStoredSub(r, 3))
        return false;
    uint32_t count = 0;
    if (!r->Get(&count)) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: stored zones cut short");
        return false;
    }
    std::vector<ZnStoredZone> zones;
    std::vector<Vec2> vertices;
    for (uint32_t z = 0; z < count; ++z) {
        ZnStoredZone s{};
        uint16_t h = 0;
        uint32_t n = 0;
        if (!r->Get(&s.defId) || !r->Get(&s.value) || !r->Get(&h) || !r->Get(&n) ||
            uint64_t(r->Left()) < uint64_t(n) * 8) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: stored zone record cut short");
            return false;
        }
        s.height = float(h) * kHeightStep + kHeightBase;
        s.first = uint32_t(vertices.size());
        s.count = n;
        vertices.resize(vertices.size() + n);
        if (n)
            std::memcpy(vertices.data() + s.first, r->cursor, size_t(n) * 8);
        r->cursor += size_t(n) * 8;
        bool finite = true;
        for (uint32_t i = 0; i < n; ++i)
            finite = finite && std::isfinite(vertices[s.first + i].x) && std::isfinite(vertices[s.first + i].y);
        if (n > ZONES_MAX_VERTICES) {
            LogMsg(LOG_LEVEL_ERROR, "Zone vertex count exceeded 100");
            continue;
        }
        if (n < 3 || !finite) {
            LogMsg(LOG_LEVEL_ERROR, "Zones: stored zone %u cannot be used (%u vertices) and is dropped", z, n);
            continue;
        }
        zones.push_back(s);
    }
    ZnZoneSet* set = &scratch->set;
    for (ZnStoredZone& s : zones)
        s.zone = ZnZoneAdd(set, &scratch->defs, 0, s.count, vertices.data() + s.first, s.value, s.height, nullptr);
    ZnZoneSetTrim(set);

    uint32_t sizePos = 0;
    MsChunkWrite(MS_CHUNK_MODE_SIZED, 3, 0, &sizePos, out);
    ZnPutValue(out, uint32_t(zones.size()));
    for (const ZnStoredZone& s : zones) {
        ZnPutValue(out, s.defId);
        ZnPutValue(out, s.value);
        ZnPutValue(out, s.height);
        ZnPutValue(out, s.count);
        ZnPut(out, vertices.data() + s.first, size_t(s.count) * 8);
        ZnPutValue(out, s.zone->coverOffset);
        for (int i = 0; i < 4; ++i) ZnPutValue(out, s.zone->cover[i]);
    }
    MsChunkPatchSize(MS_CHUNK_MODE_SIZED, sizePos, out);
    return true;
}

} // namespace

bool ZnBloat(const float rect[4], uint32_t param, const uint8_t* data, uint32_t size, Array* out)
{
    if (!data || size == 0 || !out) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: the chunk is empty");
        return false;
    }
    Zones* scratch = ZnObjectCreate(rect, param, false);
    if (!scratch)
        return false;
    ZnReader r{data, data + size};
    bool ok = true;
    // Step 1: the header.
    uint32_t magic = 0;
    uint8_t version = 0;
    if (!r.Get(&magic) || !r.Get(&version) || magic != ZONES_MAGIC || version != ZONES_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Zones: not a stored zones chunk of version %u", unsigned(ZONES_VERSION));
        ok = false;
    } else {
        ZnPutValue(out, magic);
        ZnPutValue(out, uint32_t(ZONES_VERSION));
    }
    // Steps 2-6: definitions, model table, zones, coverage, end.
    ok = ok && ZnBloatDefinitions(&r, out);
    ok = ok && ZnCopySub(&r, 2, out);
    ok = ok && ZnBloatZones(&r, scratch, out);
    if (ok) {
        uint32_t bytes = 0;
        const uint8_t* coverage = ZnCoverageGet(&scratch->set, &bytes);
        MsChunkWrite(MS_CHUNK_MODE_SIZED, 4, bytes, nullptr, out);
        ZnPut(out, coverage, bytes);
    }
    ok = ok && ZnCopySub(&r, 255, out);
    ZnDestroy(scratch);
    return ok;
}
