// Placeholders of the footprint module not built yet: there is no trail
// grid, so the state pair is zero and no state is handed out, and no
// footprint is left; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvModules.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

void* AvFootprintGetState(uint32_t pair[2])
{
    if (!g_logged.exchange(true)) LogMsg(1, "Av: footprints are not available yet; AvFootprintGetState gives none");
    pair[0] = 0;
    pair[1] = 0;
    return nullptr;
}

void FootprintAdd(float, float, uint32_t, const Vec3&, const FootprintInfo&)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Av: footprints are not available yet; FootprintAdd leaves none");
}
