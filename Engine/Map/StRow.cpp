// StRow: the chunk-type table's row of the sight geometry, and the
// sources its unpacking reads: every prop's placement and the ground
// cover's instances (from the first detail level, those with a footprint),
// which face (0, 1, 0) and have no key.
#include <cstring>

#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/Sight.h"
#include "Engine/Map/StInt.h"
#include "Engine/Map/Zones.h"

void StCollectSources(const Props* props, Zones* zones, std::vector<StSource>* sources)
{
    if (props != nullptr) {
        TArray<PropExport> list;
        PrExportProps(props, &list);
        for (const PropExport& p : list) {
            StSource s{p.modelFile ? p.modelFile : u"", {p.x, p.y, p.z}, {}, {}, p.scale, p.key};
            std::memcpy(s.forward, p.forward, sizeof s.forward);
            std::memcpy(s.up, p.up, sizeof s.up);
            sources->push_back(std::move(s));
        }
    }
    if (zones != nullptr) {
        TArray<ZnExportRecord> list;
        ZnExportInstances(zones, 1, 1, &list);
        for (const ZnExportRecord& z : list) {
            StSource s{z.model ? z.model : u"", {}, {0.0f, 1.0f, 0.0f}, {}, z.scale, -1};
            std::memcpy(s.position, z.position, sizeof s.position);
            std::memcpy(s.up, z.up, sizeof s.up);
            sources->push_back(std::move(s));
        }
    }
}

namespace {

bool SightRowCreate(MapContext* map, uint32_t width, uint32_t height, uint32_t, uint32_t, MsProgress*)
{
    // The map's size as the file gives it (not checked here: the sight
    // set only keeps it).
    const float sizeRect[4] = {0.0f, 0.0f, float(width), float(height)};
    StDestroy(static_cast<Sight*>(map->sight));
    map->sight = StCreate(map->params.rect, sizeRect);
    return true;
}

void SightRowDestroy(MapContext* map, uint32_t)
{
    StDestroy(static_cast<Sight*>(map->sight));
    map->sight = nullptr;
}

bool SightRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                    const char16_t*, MsProgress*)
{
    Sight* s = StImport(size, data);
    if (s == nullptr)
        return false;
    std::memcpy(s->rects[0], map->params.rect, sizeof s->rects[0]);
    if (map->sight != nullptr)
        std::memcpy(s->rects[1], static_cast<Sight*>(map->sight)->rects[1], sizeof s->rects[1]);
    StDestroy(static_cast<Sight*>(map->sight));
    map->sight = s;
    return true;
}

bool SightRowBloat(uint32_t, uint32_t, uint32_t size, const uint8_t* data, const char16_t*, MapBloatState* state,
                   MsProgress*, Array* out)
{
    std::vector<StSource> sources;
    StCollectSources(static_cast<const Props*>(state->props), static_cast<Zones*>(state->zones), &sources);
    return StBloat(size, data, state->params.rect, sources, StReadModelHulls, nullptr, out);
}

} // namespace

const MapChunkOps kMapOpsSight = {SightRowCreate, SightRowDestroy, SightRowImport, SightRowBloat};
