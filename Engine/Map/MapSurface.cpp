// MapSurface: the avatars' name of the surface code query. A unit of its
// own, so a program that scripts the footsteps' surface links none of the
// queries.
#include "Engine/Map/MapSurface.h"

uint32_t MapGetSurfaceType(float x, float y, uint32_t plane)
{
    return MapGetSurfaceKind(x, y, plane);
}
