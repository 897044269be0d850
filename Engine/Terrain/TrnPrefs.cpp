// TrnPrefs: the two terrain preferences and their application to a terrain.
#include "Engine/Terrain/TrnPrefs.h"

#include "Base/rtl/Ed.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

// Kind 2 starts at the texturing's own default (2), so a new terrain keeps
// it; kind 1 starts at 0.
uint32_t g_prefs[3] = {0, 0, 2};
const uint32_t kMaximum[3] = {0, 3, 4};

}  // namespace

uint32_t TrnPrefsGet(uint32_t kind)
{
    ED_ASSERT(kind == TRN_PREF_SETTING || kind == TRN_PREF_TEXTURE_DETAIL);
    return g_prefs[kind];
}

void TrnPrefsSet(uint32_t kind, uint32_t value)
{
    ED_ASSERT(kind == TRN_PREF_SETTING || kind == TRN_PREF_TEXTURE_DETAIL);
    ED_ASSERT(value <= kMaximum[kind]);
    g_prefs[kind] = value;
}

uint32_t TrnPrefsApply(ITerrain* terrain)
{
    ED_ASSERT(terrain);
    ED_ASSERT(terrain->busy == 0);
    const uint32_t detail = g_prefs[TRN_PREF_TEXTURE_DETAIL];
    if (detail != terrain->tex.detail) {
        TrnTexSetDetail(&terrain->tex, detail);
        TrnUpdateRebuild(terrain, terrain->update.window, 0);
        terrain->update.flags |= TRN_UPDATE_VIEW_CHANGED;
        if (terrain->tasks.pending != 0)
            TrnUpdateRun(terrain, 5000);
    }
    return terrain->tex.detail;
}
