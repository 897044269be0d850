// The terrain's debug texture display is not built yet: the texture is not
// kept and nothing is shown; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Terrain/TrnTexDebug.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Terrain: the debug texture display is not available yet; nothing is shown");
}

} // namespace

void TrnTexSetDebugTexture(ITerrain*, HGrTexture)
{
    LogOnce();
}

uint32_t TrnTexSetDebug(ITerrain*, uint32_t)
{
    LogOnce();
    return 0;
}
