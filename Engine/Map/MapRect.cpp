// The current map's rectangle.
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"

// Copies the current map's four rectangle values, or zeros and false without one.
bool MapGetRect(float* out)
{
    const MapContext* map = MapGetCurrent();
    for (int i = 0; i < 4; ++i)
        out[i] = map ? map->params.rect[i] : 0.0f;
    return map != nullptr;
}
