// Placeholder of the guild client's query the world map panel needs before
// the guild client holds it: the own guild hall's travel record. Without it
// the panel sends no guild hall travel (it logs that). Logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/GuCliApi.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

const uint8_t* GuCliGetAlliance()
{
    if (!g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "GuCliGetAlliance: the guild client holds no guild hall travel record yet");
    return nullptr;
}

