// MapVisGrid: the callers' read of the visibility grids (a unit of its own;
// see MapVis.h).
#include "Engine/Map/MapVis.h"

const uint32_t* MapVisGetGrid(uint32_t set, uint32_t level)
{
    return MapVisLevelWords(set, level);
}
