// MapOverlayDraw: the overlays' part of the map's draw list: the clock, the
// ground geometry (rebuilt when an overlay changed or the camera moved) and
// the layers' animation (pulsing alpha, breathing scale, turning).
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapOverlayKit.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Terrain/TrnQueryLine.h"

// Advances one clock for the whole overlay list, rebuilds the visible overlays marked as changed,
// and sets each model's texture transforms, and its colour where a layer pulses, before adding it
// to the draw list. MapOverlayRebuild takes its mesh from MapOverlayMesh, which lays it on the
// terrain for plane 0 and on a prop's surface otherwise, and makes a model of it.
// MapOverlayAnimate then works on that model, on every call and not just after a rebuild. The
// map's view must be on the view stack meanwhile, as the texture transforms use its inverse.
extern decltype(GrTransScale) GrTransScale __attribute__((weak));
extern decltype(GrTransRotate) GrTransRotate __attribute__((weak));
extern decltype(GrTransMultiplyInverseView) GrTransMultiplyInverseView __attribute__((weak));

namespace {

bool MapOverlayCanDraw()
{
    // A weak function that is not linked in has a null address, so these tests tell whether
    // drawing is possible before anything is called.
    return GrModelCreate && GrModelSetTransform && GrTransIdentity && GrTransTranslate && GrTransScale &&
           GrTransRotate && GrTransMultiplyInverseView && GrModelSetTexTransform && GrModelSetColor;
}

// The geoset under the overlay, or null.
HGrGeoset MapOverlayMesh(MapContext* map, CMapOverlay* o, bool* changed)
{
    *changed = true;
    const MapPos& p = o->position;
    if (p.plane == 0) {
        if (!map->terrain)
            return nullptr;
        // The old geoset and hash go in so that the builder can report an unchanged mesh;
        // didChange starts at 1, so the mesh counts as changed unless the builder says otherwise.
        uint32_t hash = o->geometryHash, didChange = 1;
        HGrGeoset geoset = o->geometry;
        if (o->flags & MAP_OVERLAY_CIRCLE) {
            TrnBuildOverlayCircle(map->terrain, p.x, p.y, o->size, &geoset, &hash, &didChange);
        } else {
            const float dx = o->direction[0], dy = o->direction[1];
            const float corners[4][2] = {{o->local[0], o->local[1]},
                                         {o->local[0], o->local[3]},
                                         {o->local[2], o->local[3]},
                                         {o->local[2], o->local[1]}};
            Vec2 world[4];
            for (int i = 0; i < 4; ++i) {
                const float X = corners[i][0], Y = corners[i][1];
                // Local x runs along (dy, dx) and local y along (-dx, dy): direction (0, 1) turns
                // nothing, while (1, 0) puts local (2, 1) at (-1, 2) from the position.
                world[i] = Vec2{p.x + dy * X - dx * Y, p.y + dx * X + dy * Y};
            }
            TrnBuildOverlayQuad(map->terrain, world, &geoset, &hash, &didChange);
        }
        o->geometry = geoset;   // the builder closed the old one when it changed
        o->geometryHash = hash;
        *changed = didChange != 0;
        return geoset;
    }
    const PathFinder* finder = map->pathMaps;
    if (!map->props || !finder || !finder->data || p.plane >= finder->data->maps.size())
        return nullptr;
    uint32_t propId = 0, instance = 0;
    PathGetProp(finder, p.plane, &propId, &instance);
    const AgPoint at{p.x, p.y, p.plane, 0};
    float altitude = 0.0f;
    MapQueryAltitude(&at, &altitude, o->size, nullptr);
    HandleCloseSafe(o->geometry);
    // A prop mesh is built anew each time and has no hash; 0 keeps the hash of a former terrain
    // mesh from standing for it.
    o->geometryHash = 0;
    o->geometry = PrBuildSurfaceMesh(map->props, propId, instance + 1, Vec3{p.x, p.y, altitude}, o->size);
    return o->geometry;
}

void MapOverlayRebuild(MapContext* map, CMapOverlay* o)
{
    ++o->builds;
    bool changed = true;
    HGrGeoset mesh = MapOverlayMesh(map, o, &changed);
    if (!mesh) {
        HandleCloseSafe(o->model);
        o->model = nullptr;
        return;
    }
    // An unchanged mesh still needs a model if an earlier call found no mesh and closed the model.
    if (!changed && o->model)
        return;
    HandleCloseSafe(o->model);
    const uint32_t colour = uint32_t(o->colour[3]) << 24 | uint32_t(o->colour[0]) << 16 |
                            uint32_t(o->colour[1]) << 8 | o->colour[2];
    o->model = GrModelCreate(1, &mesh, &o->material, nullptr, &colour);
    if (!o->model)
        return;
    // 0.5 units above the surface (z grows downwards).
    GrTransIdentity(2);
    GrTransTranslate(2, Vec3{0, 0, -0.5f});
    GrModelSetTransform(o->model, 0);
}

void MapOverlayAnimate(CMapOverlay* o, double t)
{
    const float cx = 0.5f * (o->local[0] + o->local[2]), cy = 0.5f * (o->local[1] + o->local[3]);
    for (uint32_t i = 0; i < o->layers.Count(); ++i) {
        const MapOverlayLayer& l = o->layers[i];
        // The colour belongs to the whole model, so the last pulsing layer decides it. The alpha
        // starts from the overlay's own alpha each time, so the pulse does not build up.
        if (l.flags & MAP_LAYER_PULSE) {
            const uint8_t a = MapOverlayPulseAlpha(l.values[0], l.values[1], l.values[2], t, o->colour[3]);
            GrModelSetColor(o->model, uint32_t(a) << 24 | uint32_t(o->colour[0]) << 16 |
                                          uint32_t(o->colour[1]) << 8 | o->colour[2]);
        }
        float dx = o->direction[0], dy = o->direction[1];
        // A turning layer ignores the overlay's facing; at the default speed of 0.7853982 it goes
        // round once in 8 clock units.
        if (l.flags & MAP_LAYER_TURN) {
            dx = float(std::cos(l.values[6] * t));
            dy = float(std::sin(l.values[6] * t));
        }
        float sx = o->texScale[0] * o->texDivisor, sy = o->texScale[1] * o->texDivisor;
        if (l.flags & MAP_LAYER_SCALE) {
            const float k = MapOverlayScaleFactor(l.values[3], l.values[4], l.values[5], t);
            sx *= k;
            sy *= k;
        }
        // The layers' coordinates are the camera-space positions of the
        // ground mesh: back to the world through the view the map draws
        // with (the one on the view stack while its draw list is built),
        // then world to texture: to the overlay's frame (its local x axis
        // runs along (dy, dx)), to its centre, scaled about the texture's
        // centre.
        GrTransIdentity(GR_STACK_TEXTURE);
        // The last call acts first on a position. For a circle of radius 4 at x 100 with direction
        // (0, 1) and divisor 1, world x 104 becomes 4, then 0.5, then 1, the texture's edge.
        GrTransTranslate(GR_STACK_TEXTURE, Vec3{0.5f, 0.5f, 0});
        GrTransScale(GR_STACK_TEXTURE, sx, sy, 1);
        GrTransTranslate(GR_STACK_TEXTURE, Vec3{-cx, -cy, 0});
        GrTransRotate(GR_STACK_TEXTURE, Vec3{0, 0, 1}, -std::atan2(dx, dy));
        GrTransTranslate(GR_STACK_TEXTURE, Vec3{-o->position.x, -o->position.y, 0});
        GrTransMultiplyInverseView(GR_STACK_TEXTURE);
        GrModelSetTexTransform(o->model, i);
    }
}

} // namespace

void MapOverlayAddToDrawList(TArray<HGrModel>* list, float frameTime)
{
    ED_ASSERT(list);
    MapContext* map = MapGetCurrent();
    if (!map || !map->overlays)
        return;
    MapOverlayList* overlays = map->overlays;
    overlays->clock += frameTime;
    // An empty list holds the clock at 0, so the next overlay starts its animation from there.
    if (!overlays->first)
        overlays->clock = 0;
    const bool canDraw = MapOverlayCanDraw();
    for (CMapOverlay* o = overlays->first; o; o = o->next) {
        if ((o->flags & MAP_OVERLAY_HIDDEN) || o->colour[3] == 0)
            continue;
        if ((o->flags & MAP_OVERLAY_REBUILD) || overlays->dirty) {
            o->flags &= ~MAP_OVERLAY_REBUILD;
            if (canDraw)
                MapOverlayRebuild(map, o);
        }
        // A model exists only after a rebuild, which needs canDraw, so the animation never calls a
        // drawing function that is absent.
        if (o->model) {
            MapOverlayAnimate(o, overlays->clock);
            list->Add(o->model);
        }
    }
    // Cleared after the loop, because each overlay drawn has to see it.
    overlays->dirty = 0;
}
