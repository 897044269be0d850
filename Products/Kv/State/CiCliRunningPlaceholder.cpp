// Placeholder of the cut-scene player's running state until the player is
// built: no cut-scene ever runs; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/CiCli.h"

uint32_t CiCliIsRunning()
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) LogMsg(1, "CiCli: the cut-scene player is not available yet; no cut-scene runs");
    return 0;
}
