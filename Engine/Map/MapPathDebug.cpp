// MapPathDebug: the game view's developer key for the path maps' debug
// model on the current map.
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Map/PathDebug.h"

void MapPathToggleDebugModel(const uint8_t* colour)
{
    MapContext* map = MapGetCurrent();
    if (!map || !map->pathMaps)
        return;
    // Colour bytes {red, green, blue, alpha} as an ARGB word.
    const uint32_t argb = colour ? uint32_t(colour[3]) << 24 | uint32_t(colour[0]) << 16 |
                                       uint32_t(colour[1]) << 8 | colour[2]
                                 : 0xFFFFFFFFu;
    PathDebugModel(map->pathMaps, map->pathMaps->debugModel == nullptr, argb);
}
