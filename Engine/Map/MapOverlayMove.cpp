// MapOverlayMove: the avatars' moves and colours of their overlays.
#include "Base/rtl/Ed.h"
#include "Engine/Map/MapOverlayKit.h"

// Moves and recolours an overlay, returning early when nothing differs; a move just stores the
// place and asks for a rebuild at drawing time, while a colour goes to the existing model at once.
void MapOverlayUpdate(HMapOverlay overlay, const AgPoint* point, const Vec2& facing)
{
    CMapOverlay* o = MapOverlayOf(overlay);
    ED_ASSERT(point);
    if (o->position.x == point->x && o->position.y == point->y && o->position.plane == point->plane &&
        o->direction[0] == facing.x && o->direction[1] == facing.y)
        return;
    o->position = MapPos{point->x, point->y, point->plane, point->reserved};
    o->direction[0] = facing.x;
    o->direction[1] = facing.y;
    o->flags |= MAP_OVERLAY_REBUILD;
}

void MapOverlaySetColor(HMapOverlay overlay, uint32_t colour)
{
    CMapOverlay* o = MapOverlayOf(overlay);
    // Alpha is the top byte: 0x40FF8000 becomes red 255, green 128, blue 0, alpha 64.
    const uint8_t rgba[4] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 24)};
    if (rgba[0] == o->colour[0] && rgba[1] == o->colour[1] && rgba[2] == o->colour[2] && rgba[3] == o->colour[3])
        return;
    for (int i = 0; i < 4; ++i)
        o->colour[i] = rgba[i];
    MapOverlayApplyColour(o);
}
