// Placeholders of the map and mission client's and the party client's calls
// that the character client makes, until those modules are built: no mission
// instance is known (never a combat instance, no teams), so no party changes.
// The first call logs once.
#include "Products/Kv/State/ChCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "ChCli: mission and party clients not available yet; %s and the others answer none", name);
}

} // namespace

uint32_t MsCliGetInstanceType()
{
    Once("MsCliGetInstanceType");
    return 0;
}

uint32_t MsCliFindInstanceEntry(uint32_t, uint32_t)
{
    Once("MsCliFindInstanceEntry");
    return 0;
}

void PyCliAddMinion(uint32_t, uint32_t) { Once("PyCliAddMinion"); }
void PyCliRemoveMinion(uint32_t, uint32_t) { Once("PyCliRemoveMinion"); }
void PyCliSetPlayerMark(uint32_t, uint32_t) { Once("PyCliSetPlayerMark"); }

bool ItCliGetItemModel(uint32_t, ItCliItemModel*)
{
    Once("ItCliGetItemModel");
    return false;
}
