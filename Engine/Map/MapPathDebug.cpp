// MapPathDebug: the game view's developer keys for the path maps' debug
// model and the texture of their walkable cells over the terrain, on the
// current map.
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Map/PathDebug.h"
#include "Engine/Terrain/TrnTexDebug.h"

// Bound weakly as the environment's graphics calls are (EnvGr.h).
extern decltype(GrTextureCreateFromImage) GrTextureCreateFromImage __attribute__((weak));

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

void MapPathToggleDebugTexture()
{
    MapContext* map = MapGetCurrent();
    if (!map || !map->pathMaps || !map->terrain)
        return;
    PathFinder* finder = map->pathMaps;
    if (finder->debugTexture) {
        finder->debugTexture = 0;
    } else {
        uint32_t columns = 0, rows = 0, side = 0;
        TArray<uint8_t> mask;
        TArray<uint16_t> pixels;
        // A map without path maps (a default map) has nothing to show.
        if (PathDebugFlood(finder, map->params.rect, &columns, &rows, &mask) && GrTextureCreateFromImage) {
            PathDebugTexturePixels(columns, rows, mask.Data(), &side, &pixels);
            uint8_t* level = reinterpret_cast<uint8_t*>(pixels.Data());
            const ImgSize size{side, side};
            if (HGrTexture texture = GrTextureCreateFromImage(&level, IMG_FORMAT_RGB_565, &size, 1, 0)) {
                TrnTexSetDebugTexture(map->terrain, texture);
                HandleClose(texture);
                finder->debugTexture = 1;
            }
        }
    }
    TrnTexSetDebug(map->terrain, finder->debugTexture);
}
