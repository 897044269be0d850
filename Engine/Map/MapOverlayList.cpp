// MapOverlayList: the overlay object's life: its list in the current map,
// its graphics and its destruction with its last handle or with the map.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapOverlayKit.h"

namespace {

// The overlays' material creation flags: 64 (handed on to the back ends)
// and two-sided, as the terrain's ground meshes do not wind their two
// triangles of a cell alike.
constexpr uint32_t kOverlayMaterialFlags = 64 | GR_MAT_TWO_SIDED;

void MapOverlayUnlink(CMapOverlay* o)
{
    MapOverlayList* list = o->list;
    if (!list)
        return;
    if (o->prev)
        o->prev->next = o->next;
    else
        list->first = o->next;
    if (o->next)
        o->next->prev = o->prev;
    o->prev = o->next = nullptr;
    o->list = nullptr;
    if (!list->first)
        list->clock = 0;
}

} // namespace

CMapOverlay::~CMapOverlay()
{
    MapOverlayUnlink(this);
    MapOverlayReleaseGraphics(this);
    for (MapOverlayLayer& layer : layers)
        HandleCloseSafe(layer.texture);
}

CMapOverlay* MapOverlayOf(HMapOverlay handle)
{
    CMapOverlay* o = HandleGetAs<CMapOverlay>(handle, MAP_OVERLAY_KEY);
    ED_ASSERT(o);
    return o;
}

HMapOverlay MapOverlayNew(const HGrTexture* textures, uint32_t count, const uint32_t* layerFlags)
{
    MapContext* map = MapGetCurrent();
    if (!map)
        return nullptr;
    ED_ASSERT(count == 0 || textures);
    if (!map->overlays)
        map->overlays = new MapOverlayList;
    CMapOverlay* o = new CMapOverlay;
    for (uint32_t i = 0; i < count; ++i) {
        MapOverlayLayer layer{};
        layer.texture = textures[i] ? HandleDuplicate(textures[i]) : nullptr;
        layer.flags = layerFlags ? layerFlags[i] : 0;
        const float defaults[7] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};
        for (int k = 0; k < 7; ++k)
            layer.values[k] = defaults[k];
        o->layers.Add(layer);
    }
    MapOverlayList* list = map->overlays;
    o->list = list;
    o->next = list->first;
    if (list->first)
        list->first->prev = o;
    list->first = o;
    MapOverlayBuildMaterial(o);
    return HandleCreate(o, u"HMapOverlay", MAP_OVERLAY_KEY, nullptr, nullptr);
}

void MapOverlayReleaseGraphics(CMapOverlay* o)
{
    HandleCloseSafe(o->model);
    HandleCloseSafe(o->geometry);
    HandleCloseSafe(o->material);
    o->model = o->geometry = o->material = nullptr;
    o->geometryHash = 0;
    o->vertexCount = 0;
}

void MapOverlayBuildMaterial(CMapOverlay* o)
{
    HandleCloseSafe(o->material);
    o->material = nullptr;
    const uint32_t n = o->layers.Count();
    if (n == 0 || n > 8 || !GrMaterialCreate)
        return;
    HGrTexture textures[8];
    uint32_t ops[8], layerFlags[8], coords[8], transforms[8];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t f = o->layers[i].flags;
        textures[i] = o->layers[i].texture;
        // Each layer blends over what lies below by its alpha (bit 3 of the
        // layer flags passed on), reads coordinates generated from the
        // vertex positions (the ground mesh has none of its own) through its
        // own texture transform and is clamped at the texture's edges; with
        // bit 1 it is also modulated by the model's colour and alpha (the
        // pulse).
        ops[i] = 7 | (f & 8);
        layerFlags[i] = GR_LAYER_TRANSFORM | GR_LAYER_CLAMP_V | GR_LAYER_CLAMP_U;
        if (f & 2)
            layerFlags[i] |= GR_LAYER_CONSTANT_ALPHA | GR_LAYER_CONSTANT_COLOUR | GR_LAYER_MODULATE;
        coords[i] = uint32_t(-1);
        transforms[i] = i;
    }
    o->material = GrMaterialCreate(n, textures, ops, layerFlags, coords, transforms, kOverlayMaterialFlags, 4);
}

void MapOverlayApplyColour(CMapOverlay* o)
{
    if (o->model && GrModelSetColor)
        GrModelSetColor(o->model, uint32_t(o->colour[3]) << 24 | uint32_t(o->colour[0]) << 16 |
                                      uint32_t(o->colour[1]) << 8 | o->colour[2]);
}

void MapOverlayListDestroy(MapOverlayList* list)
{
    if (!list)
        return;
    while (CMapOverlay* o = list->first) {
        MapOverlayUnlink(o);
        MapOverlayReleaseGraphics(o);
    }
    delete list;
}

void MapOverlayMarkDirty()
{
    if (MapContext* map = MapGetCurrent())
        if (map->overlays)
            map->overlays->dirty = 1;
}
