// Placeholder of the account's chapter sets until the mission client keeps
// them: there is nothing to recompute. The first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

void MsCliResetChapters()
{
    if (!g_logged.exchange(true)) LogMsg(1, "MsCli: the account's chapter sets are not kept yet; nothing to reset");
}
