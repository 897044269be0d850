// MapVis: the current map's visibility grids around the viewer.
#pragma once

#include <cstdint>

// The words of visibility grid set 0 or 1 at detail level 0-4: a window of
// 17 x 17 blocks of 32 base squares (96 units) around the viewer, (272 >>
// level) rows of ((272 >> level) + 31) / 32 words, row-major; rebuilt for
// each prepared view. Read-only for the callers.
const uint32_t* MapVisGetGrid(uint32_t set, uint32_t level);
