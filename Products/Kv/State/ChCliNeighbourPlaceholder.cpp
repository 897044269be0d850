// Placeholders of the party and item clients' calls that the character
// client makes, until those modules are built: no party changes, no item
// models.
// The first call logs once.
#include "Products/Kv/State/ChCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "ChCli: party and item clients not available yet; %s and the others answer none", name);
}

} // namespace

void PyCliAddMinion(uint32_t, uint32_t) { Once("PyCliAddMinion"); }
void PyCliRemoveMinion(uint32_t, uint32_t) { Once("PyCliRemoveMinion"); }
void PyCliSetPlayerMark(uint32_t, uint32_t) { Once("PyCliSetPlayerMark"); }

bool ItCliGetItemModel(uint32_t, ItCliItemModel*)
{
    Once("ItCliGetItemModel");
    return false;
}
