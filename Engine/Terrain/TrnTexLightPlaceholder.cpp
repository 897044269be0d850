// Placeholder of the chunk light textures until the terrain's light
// texturing is built: the lookup goes through the seam table's
// chunkLightTexture entry (tests install DXT5 textures they make there);
// without one no chunk has a light texture, so no point is in full shadow,
// and the first call logs once.
#include <algorithm>
#include <atomic>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

HGrTexture TrnTexGetChunkLightTexture(ITerrain* t, uint32_t column, uint32_t row, uint32_t* level)
{
    ED_ASSERT(t && t->busy == 0);
    ED_ASSERT(column < t->width && row < t->height);
    if (const auto lookup = TrnSeamsGet()->chunkLightTexture)
        return lookup(t, column, row, level);
    if (!g_logged.exchange(true))
        LogMsg(1, "Terrain: chunk light textures are not made yet; no point is in full shadow");
    if (level) {
        const TrnChunkRec* rec = TrnChunkGet(&t->chunks, column / 32, row / 32);
        *level = rec ? uint32_t(std::max(rec->textureLevel, 0)) : 0;
    }
    return nullptr;
}
