// Placeholders of the party client's calls that the character client
// makes, until that module is built: no party changes.
// The first call logs once.
#include "Products/Kv/State/ChCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "ChCli: party client not available yet; %s and the others do nothing", name);
}

} // namespace

void PyCliAddMinion(uint32_t, uint32_t) { Once("PyCliAddMinion"); }
void PyCliRemoveMinion(uint32_t, uint32_t) { Once("PyCliRemoveMinion"); }
void PyCliSetPlayerMark(uint32_t, uint32_t) { Once("PyCliSetPlayerMark"); }

