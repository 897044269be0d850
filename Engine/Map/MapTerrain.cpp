// MapTerrain: the current map's terrain height grid as the camera reads it.
// The terrain's vertex rows run down from the map rectangle's largest y; the
// answer's rows run up from its smallest, so terrain row H - j is answer row j.
#include "Engine/Map/MapTerrain.h"

#include <cmath>

#include "Engine/Map/MapContext.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

constexpr float kCell = 96.0f;

// The cell (clamped to 0 .. count - 1) that holds offset v from the origin.
uint32_t CellOf(float v, uint32_t count)
{
    const float c = std::floor(v / kCell);
    if (!(c > 0.0f))
        return 0;
    return c >= float(count - 1) ? count - 1 : uint32_t(c);
}

} // namespace

bool MapQueryTerrainMap(const float rect[4], MapTerrainGrid* grid, TArray<Vec3>* corners)
{
    corners->Shrink(0);
    const MapContext* map = MapGetCurrent();
    const ITerrain* terrain = map ? map->terrain : nullptr;
    if (!terrain || !terrain->width || !terrain->height)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(rect[i]))
            return false;
    const uint32_t w = terrain->width, h = terrain->height;
    const float originX = terrain->rect[0];
    const float originY = terrain->rect[3] - kCell * float(h);
    if (rect[2] < originX || rect[0] > originX + kCell * float(w) || rect[3] < originY ||
        rect[1] > terrain->rect[3] || rect[2] < rect[0] || rect[3] < rect[1])
        return false;
    grid->originX = originX;
    grid->originY = originY;
    grid->cellSize = kCell;
    grid->columns = w;
    grid->rows = h;
    grid->cellX0 = CellOf(rect[0] - originX, w);
    grid->cellX1 = CellOf(rect[2] - originX, w);
    grid->cellY0 = CellOf(rect[1] - originY, h);
    grid->cellY1 = CellOf(rect[3] - originY, h);
    const uint32_t across = grid->cellX1 - grid->cellX0 + 2;
    for (uint32_t j = grid->cellY0; j <= grid->cellY1 + 1; ++j) {
        const uint32_t row = h - j;
        TrnFloatIter it;
        TrnQueryHeightMap(&it, terrain, grid->cellX0, row, grid->cellX0 + across, row + 1);
        for (uint32_t i = 0; i < across; ++i) {
            const uint32_t column = grid->cellX0 + i;
            corners->Add(Vec3{originX + kCell * float(column), originY + kCell * float(j), *it.current});
            if (it.current == it.last)
                TrnGridIterAdvance(&it);
            else
                ++it.current;
        }
    }
    return true;
}
