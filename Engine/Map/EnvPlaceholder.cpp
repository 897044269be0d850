// Placeholders of the environment's calls into the water, and of the zones' hand-over, until those modules are built:
// nothing is built or drawn, the water reports no reflection. The first call
// logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Map/Env.h"

namespace {

std::atomic<bool> g_logged{false};

void Once()
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Map: water is not available yet; the environment draws none");
}

} // namespace

void EnvWaterSetSurfaceTexture(EnvWater*, const char16_t*) { Once(); }
void EnvWaterSetBumpTexture(EnvWater*, const char16_t*) { Once(); }
uint32_t EnvWaterUpdate(EnvWater*, const Vec3&, float, const Vec3&, const uint8_t[3], const EnvWaterParams*)
{
    Once();
    return 0;
}
void ZnSetEnvironment(void*, EnvContext*) { Once(); }
