// Placeholder of the map's visibility grids until they are built: every
// bit is set, as the map sets them for the first view of a map (so whatever
// lies within a caller's reach counts as visible); the first call logs once.
#include "Engine/Map/MapVis.h"

#include <atomic>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

// Level 0 is the largest grid: 272 rows of 9 words.
struct AllVisible {
    uint32_t words[272 * 9];
    AllVisible()
    {
        for (uint32_t& w : words) w = 0xFFFFFFFFu;
    }
};

} // namespace

const uint32_t* MapVisGetGrid(uint32_t set, uint32_t level)
{
    ED_ASSERT(set <= 1 && level <= 4);
    if (!g_logged.exchange(true)) LogMsg(1, "Map: visibility grids are not available yet; everything counts as visible");
    static const AllVisible grid;
    return grid.words;
}
