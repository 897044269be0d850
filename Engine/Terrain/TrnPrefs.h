// TrnPrefs: the terrain preferences, module-wide: kind 1 (0-3, read by the
// texturing and the map's detail query) and kind 2, the texture detail (0-4),
// which chooses the near distance and whether near chunks get per-cell
// geometry. The map's detail-setting store sets them; a terrain adopts the
// texture detail through TrnPrefsApply.
#pragma once

#include <cstdint>

struct ITerrain;

enum : uint32_t {
    TRN_PREF_SETTING = 1,          // 0-3
    TRN_PREF_TEXTURE_DETAIL = 2,   // 0-4
};

uint32_t TrnPrefsGet(uint32_t kind);
void TrnPrefsSet(uint32_t kind, uint32_t value);
// When the texture detail preference differs from the terrain's, the
// texturing takes it, the window is rebuilt and, with tasks pending, the
// task loop runs once with budget 5000. Returns the texture detail.
uint32_t TrnPrefsApply(ITerrain* terrain);
