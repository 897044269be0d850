// ShrChunk: the shore chunk's import, the shore map's life and the "Shore"
// row of the map's chunk-type table.
#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/Shr.h"
#include "Engine/Services/MsChunk.h"

namespace {

// Turns the bytes of a shore chunk into a ShrMap and ties that object's life to the map through a
// table of operations. ShrImport starts from the same ShrCreate that makes an empty shore map,
// adds the chains one by one and, on a failure, hands the partly filled object to ShrDestroy, so
// its caller gets a complete map or null. One cursor runs from the header through the chains to
// the closing read.
constexpr uint32_t kShoreMagic = 0x53484F52u;
constexpr uint32_t kShoreVersion = 3;

// U32 and F32 do not check the end themselves, so callers must ask Has first. Values are put
// together bytewise, low byte first, so data needs no alignment.
struct ShoreReader {
    const uint8_t* cur;
    const uint8_t* end;

    bool Has(size_t n) const { return size_t(end - cur) >= n; }
    uint32_t U32()
    {
        const uint32_t v = uint32_t(cur[0]) | (uint32_t(cur[1]) << 8) | (uint32_t(cur[2]) << 16) |
                           (uint32_t(cur[3]) << 24);
        cur += 4;
        return v;
    }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

// One chain; false when it is cut short or out of range.
bool ReadChain(ShoreReader& r, const std::vector<const char16_t*>& names, ShrChain* c)
{
    if (!r.Has(20))
        return false;
    c->flags = r.U32();
    c->height = r.F32();
    c->opacity = r.F32();
    c->frequency = r.F32();
    const uint32_t count = r.U32();
    // Written as a negation so that NaN is refused too.
    if (!(c->opacity >= 0.0f && c->opacity <= 1.0f)) {
        LogMsg(LOG_LEVEL_ERROR, "Map: a shore's edge opacity lies outside 0-1");
        return false;
    }
    if (!std::isfinite(c->height) || !std::isfinite(c->frequency) || c->frequency < 0.0f)
        return false;
    // Checked before the resize, so a huge count in short data allocates nothing. Three points
    // need 3 x 8 + 4 = 28 bytes, the last four being the texture index.
    if (count < 2 || !r.Has(size_t(count) * 8 + 4))
        return false;
    c->points.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        c->points[i].x = r.F32();
        c->points[i].y = r.F32();
        if (!std::isfinite(c->points[i].x) || !std::isfinite(c->points[i].y))
            return false;
    }
    const uint32_t texture = r.U32();
    if (texture >= names.size())
        return false;
    c->texture = names[texture];
    c->bounds[0] = c->bounds[2] = c->points[0].x;
    c->bounds[1] = c->bounds[3] = c->points[0].y;
    for (const ShrPoint& p : c->points) {
        c->bounds[0] = std::fmin(c->bounds[0], p.x);
        c->bounds[1] = std::fmin(c->bounds[1], p.y);
        c->bounds[2] = std::fmax(c->bounds[2], p.x);
        c->bounds[3] = std::fmax(c->bounds[3], p.y);
    }
    return true;
}

bool ShoreCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    map->shores = ShrCreate(map->params.rect);
    return true;
}

void ShoreDestroy(MapContext* map, uint32_t)
{
    ShrDestroy(static_cast<ShrMap*>(map->shores));
    map->shores = nullptr;
}

bool ShoreImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                 const char16_t* deps, MsProgress*)
{
    ShrMap* const s = ShrImport(map->params.rect, data, size, deps);
    if (!s)
        LogMsg(LOG_LEVEL_ERROR, "Map: the shores could not be read");
    // Null after a failed import, which ShoreDestroy accepts.
    map->shores = s;
    return s != nullptr;
}

} // namespace

const MapChunkOps kMapOpsShore = {ShoreCreate, ShoreDestroy, ShoreImport, nullptr};

ShrMap* ShrCreate(const float rect[4])
{
    auto* s = new ShrMap();
    s->build = ShrBuildCell;
    s->release = ShrReleaseCell;
    if (rect) {
        std::memcpy(s->rect, rect, sizeof(s->rect));
        // Rounds to the nearest whole cell: a width of 13000 is 4.23 cells and gives 4.
        const float cx = std::nearbyint((rect[2] - rect[0]) / SHR_CELL);
        const float cy = std::nearbyint((rect[3] - rect[1]) / SHR_CELL);
        // A rectangle from outside data: counts stay within a sane range.
        s->cellsX = cx > 0.0f && cx < 65536.0f ? uint32_t(cx) : 0;
        s->cellsY = cy > 0.0f && cy < 65536.0f ? uint32_t(cy) : 0;
    }
    return s;
}

ShrMap* ShrImport(const float rect[4], const uint8_t* data, uint32_t size, const char16_t* names)
{
    if (!data)
        return nullptr;
    std::vector<const char16_t*> list;
    // A name's place in this list is the index by which chains refer to their texture.
    if (names)
        for (const char16_t* p = names; *p; p += StrLenW(p) + 1)
            list.push_back(p);
    ShoreReader r{data, data + size};
    ShrMap* s = ShrCreate(rect);
    // The 12 bytes also cover the chain count read below.
    bool ok = r.Has(12) && r.U32() == kShoreMagic && r.U32() == kShoreVersion;
    if (ok) {
        const uint32_t count = r.U32();
        for (uint32_t i = 0; ok && i < count; ++i) {
            auto* c = new ShrChain();
            // A chain belongs to the map only once it has been read in full; until then it must be
            // freed here.
            ok = ReadChain(r, list, c);
            if (ok)
                s->chains.push_back(c);
            else
                delete c;
        }
    }
    uint32_t endSize = 0;
    // Good chains alone are not enough: if this closing read fails, the whole import is refused.
    ok = ok && MsChunkRead(MS_CHUNK_MODE_SIZED, &r.cur, r.end, 255, &endSize);
    if (!ok) {
        ShrDestroy(s);
        return nullptr;
    }
    return s;
}

void ShrDestroy(ShrMap* s)
{
    if (!s)
        return;
    // Built cells are released first, while the map passed to release still has its chains.
    if (s->release)
        for (ShrCell& c : s->cells)
            if (c.built)
                s->release(s, &c);
    for (ShrChain* c : s->chains)
        delete c;
    delete s;
}
