// The terrain's debug display: the debug texture is the overlay texture of
// display mode 1 (added over the layers), shown in place of the current
// display mode while the display is on.
#include "Engine/Terrain/TrnTexDebug.h"

#include "Base/rtl/Ed.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTex.h"

namespace {

// Puts back the display mode the debug display replaced.
void DebugOff(ITerrain* terrain)
{
    TrnTexState& tex = terrain->tex;
    if (!tex.debug)
        return;
    tex.debug = 0;
    TrnTexSetDisplayMode(terrain, tex.debugSavedMode);
}

} // namespace

void TrnTexSetDebugTexture(ITerrain* terrain, HGrTexture texture)
{
    ED_ASSERT(terrain);
    // Mode 1 needs an overlay texture: without one the display goes off.
    if (!texture)
        DebugOff(terrain);
    TrnTexSetOverlayTexture(terrain, texture);
}

uint32_t TrnTexSetDebug(ITerrain* terrain, uint32_t on)
{
    ED_ASSERT(terrain);
    TrnTexState& tex = terrain->tex;
    const uint32_t previous = tex.debug;
    if (!on) {
        DebugOff(terrain);
    } else if (!tex.debug && tex.overlay) {
        tex.debugSavedMode = tex.displayMode;
        tex.debug = 1;
        TrnTexSetDisplayMode(terrain, 1);
    }
    return previous;
}
