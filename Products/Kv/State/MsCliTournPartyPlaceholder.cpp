// Placeholder of the party client's state that the tournament reminder reads
// until the party client has it: no entry pending, no pending request, not
// the leader. The first call logs once.
#include "Products/Kv/State/MsCliNeighbour.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

bool Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "MsCli: the party client's state is not available yet; %s and the others answer false", name);
    return false;
}

} // namespace

bool PyCliIsEntryPending() { return Once("PyCliIsEntryPending"); }
bool PyCliHasPendingRequest() { return Once("PyCliHasPendingRequest"); }
bool PyCliIsFlag7() { return Once("PyCliIsFlag7"); }
