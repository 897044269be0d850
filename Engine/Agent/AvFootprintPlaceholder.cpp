// Placeholder of the footprint module's state not built yet: there is no
// trail grid, so the pair is zero and no state is handed out; the first
// call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"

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
