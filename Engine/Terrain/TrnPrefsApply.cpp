// TrnPrefsApply: a terrain adopts the texture detail preference.
#include "Base/rtl/Ed.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnPrefs.h"

// Pulls the module-wide texture detail into one terrain by comparing it with the terrain's own
// copy, so a call with no difference skips the rebuild.
uint32_t TrnPrefsApply(ITerrain* terrain)
{
    ED_ASSERT(terrain);
    ED_ASSERT(terrain->busy == 0);
    const uint32_t detail = TrnPrefsGet(TRN_PREF_TEXTURE_DETAIL);
    if (detail != terrain->tex.detail) {
        TrnTexSetDetail(&terrain->tex, detail);
        TrnUpdateRebuild(terrain, terrain->update.window, 0);
        terrain->update.flags |= TRN_UPDATE_VIEW_CHANGED;
        // Read after the rebuild, so any tasks it queued count too.
        if (terrain->tasks.pending != 0)
            TrnUpdateRun(terrain, 5000);
    }
    // Reread from the terrain, so the caller gets the value the texturing actually holds.
    return terrain->tex.detail;
}
