// MapPropForward: the current map's prop and sight changes, forwarded to the
// props found by key or by model and to the path maps' switches.
#include "Engine/Map/MapProps.h"

#include "Base/rtl/Ed.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/PathApi.h"

namespace {

// The keyed prop of the current map: its props object and index, or false.
bool MapPropByKey(uint32_t key, void** props, uint32_t* index)
{
    MapContext* map = MapGetCurrent();
    if (!map || !map->props)
        return false;
    const int32_t found = PrFindByKey(map->props, key);
    if (found < 0)
        return false;
    *props = map->props;
    *index = uint32_t(found);
    return true;
}

// Switches the path map of (prop id, instance) of the current map; nothing
// when the prop instance has none.
void MapPropSwitchPath(MapContext* map, uint32_t propId, uint32_t instance, bool open)
{
    // Path map keys hold 16-bit prop ids and instances.
    if (!map->pathMaps || propId > 0xFFFF || instance > 0xFFFF)
        return;
    const uint32_t mapIndex = PathGetMapIndex(map->pathMaps, propId, instance);
    if (mapIndex == 0)
        return;
    if (open)
        PathEnableMapIndex(map->pathMaps, mapIndex);
    else
        PathDisableMapIndex(map->pathMaps, mapIndex);
}

} // namespace

void MapPropRestoreTexture(uint32_t key, uint32_t blit)
{
    void* props = nullptr;
    uint32_t index = 0;
    if (MapPropByKey(key, &props, &index))
        PrRestoreTexture(props, index, blit);
}

void MapPropSetSequence(uint32_t key, int32_t sequence, int32_t flags)
{
    void* props = nullptr;
    uint32_t index = 0;
    if (MapPropByKey(key, &props, &index))
        PrSetSequence(props, index, sequence, flags);
}

void MapPropSetDye(uint32_t key, const MapPropDye* dye)
{
    ED_ASSERT(dye);
    void* props = nullptr;
    uint32_t index = 0;
    if (MapPropByKey(key, &props, &index))
        PrSetTextureAdjust(props, index, dye->values);
}

void MapPropSetTexturePainter(uint32_t key, MapPropTextureCallback painter, uint32_t callerKey)
{
    void* props = nullptr;
    uint32_t index = 0;
    if (MapPropByKey(key, &props, &index))
        PrSetTextureCallback(props, index, painter ? callerKey : 0, painter);
}

void MapSetPropPathEnabled(HModel model, uint32_t instance, uint32_t enabled)
{
    MapContext* map = MapGetCurrent();
    if (!map || !map->props || !model)
        return;
    const int32_t propId = PrFindByModel(map->props, model);
    if (propId >= 0)
        MapPropSwitchPath(map, uint32_t(propId), instance, enabled != 0);
}

void MapPropSetPathBlock(uint32_t key, uint32_t part, uint32_t flag)
{
    void* props = nullptr;
    uint32_t index = 0;
    if (MapPropByKey(key, &props, &index))
        MapPropSwitchPath(MapGetCurrent(), index, part, flag == 1);
}

void MapSightSetState(uint32_t key, uint32_t value)
{
    MapContext* map = MapGetCurrent();
    if (map && map->sight)
        StSetState(map->sight, key, value);
}
