// MapOverlayEdit: the overlay's shape, texture, alpha and visibility.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Map/MapOverlayKit.h"

// Changes an overlay's shape, texture, alpha and visibility through its handle. Shape changes only
// store the local rectangle, size and texture scale and set MAP_OVERLAY_REBUILD; the mesh follows
// when the draw list is next built with the overlay visible. Alpha and texture also go straight to
// a model that already exists.
void MapOverlaySetRadius(HMapOverlay overlay, float radius)
{
    CMapOverlay* o = MapOverlayOf(overlay);
    // A radius of 1 or less (or not a number) is drawn as 1.
    const float r = radius > 1.0f ? radius : 1.0f;
    o->size = r;
    o->local[0] = o->local[1] = -r;
    o->local[2] = o->local[3] = r;
    o->texScale[0] = o->texScale[1] = 0.5f / r;
    o->flags |= MAP_OVERLAY_CIRCLE | MAP_OVERLAY_REBUILD;
}

void MapOverlaySetRect(HMapOverlay overlay, const float rect[4])
{
    CMapOverlay* o = MapOverlayOf(overlay);
    ED_ASSERT(rect);
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    // Each side is made at least 1 long, about its middle.
    for (int axis = 0; axis < 2; ++axis) {
        // A side from 2 to 2.5 has its middle at 2.25 and becomes 1.75 to 2.75.
        if (!(r[axis + 2] - r[axis] >= 1.0f)) {
            const float mid = (r[axis] + r[axis + 2]) * 0.5f;
            r[axis] = mid - 0.5f;
            r[axis + 2] = mid + 0.5f;
        }
    }
    const float w = r[2] - r[0], h = r[3] - r[1];
    for (int i = 0; i < 4; ++i)
        o->local[i] = r[i];
    // Half the diagonal, so a 3 by 4 rectangle has size 2.5; the prop mesh is built from this size
    // alone.
    o->size = 0.5f * std::sqrt(w * w + h * h);
    o->texScale[0] = 1.0f / w;
    // The minus sign flips the texture, so its v coordinate falls as local y grows.
    o->texScale[1] = -1.0f / h;
    o->flags = (o->flags & ~MAP_OVERLAY_CIRCLE) | MAP_OVERLAY_REBUILD;
}

void MapOverlaySetTextureScale(HMapOverlay overlay, float s)
{
    CMapOverlay* o = MapOverlayOf(overlay);
    ED_ASSERT(s > 0 && s <= 1);
    // The divisor multiplies the texture coordinates: s = 0.5 gives 2, and the picture covers half
    // the shape's length on each axis.
    o->texDivisor = 1.0f / s;
    o->flags |= MAP_OVERLAY_REBUILD;
}

void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha)
{
    CMapOverlay* o = MapOverlayOf(overlay);
    if (o->colour[3] == alpha)
        return;
    o->colour[3] = alpha;
    // No rebuild is needed, as the colour is not part of the mesh.
    MapOverlayApplyColour(o);
}

void MapOverlaySetTexture(HMapOverlay overlay, uint32_t layer, HGrTexture texture)
{
    CMapOverlay* o = MapOverlayOf(overlay);
    ED_ASSERT(layer < o->layers.Count());
    HandleCloseSafe(o->layers[layer].texture);
    o->layers[layer].texture = texture ? HandleDuplicate(texture) : nullptr;
    MapOverlayBuildMaterial(o);
    // The model takes the new material now: a rebuild over the same ground
    // keeps the model it has.
    if (o->model && o->material && GrModelSetMaterial)
        GrModelSetMaterial(o->model, 0, o->material);
    o->flags |= MAP_OVERLAY_REBUILD;
}

HGrTexture MapOverlayGetTexture(HMapOverlay overlay, uint32_t layer)
{
    CMapOverlay* o = MapOverlayOf(overlay);
    ED_ASSERT(layer < o->layers.Count());
    // The caller owns the duplicate and has to close it.
    return o->layers[layer].texture ? HandleDuplicate(o->layers[layer].texture) : nullptr;
}

void MapOverlayHide(HMapOverlay overlay)
{
    MapOverlayOf(overlay)->flags |= MAP_OVERLAY_HIDDEN;
}

void MapOverlayShow(HMapOverlay overlay)
{
    MapOverlayOf(overlay)->flags &= ~MAP_OVERLAY_HIDDEN;
}

uint32_t MapOverlayGetBuildCount(HMapOverlay overlay)
{
    return MapOverlayOf(overlay)->builds;
}

HGrModel MapOverlayGetModel(HMapOverlay overlay)
{
    // The overlay keeps ownership: the handle is not duplicated, a rebuild may close it, and it is
    // null while no model is built.
    return MapOverlayOf(overlay)->model;
}
