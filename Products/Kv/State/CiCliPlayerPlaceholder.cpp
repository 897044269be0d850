// Placeholders of the cut-scene timelines until they are built: a scene's
// commands are not scheduled, the clock only advances, and the event
// timeline stays empty (so an end request ends the cut-scene at the next
// camera query). Every function is in this one unit: a program links either
// all of them or a complete replacement (the cut-scene tests' fake). The
// first call logs once.
#include "Products/Kv/State/CiCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "CiCli: cut-scene timelines not available yet; %s and the others schedule nothing", name);
}

} // namespace

void CiCliPlayerPlayScene(CiCliPlayer*, uint32_t) { Once("CiCliPlayerPlayScene"); }
void CiCliPlayerAdvance(CiCliPlayer* player, float seconds)
{
    Once("CiCliPlayerAdvance");
    player->clock += seconds;
}
void CiCliPlayerDropPending(CiCliPlayer*) { Once("CiCliPlayerDropPending"); }
bool CiCliPlayerEventsPending(const CiCliPlayer*)
{
    Once("CiCliPlayerEventsPending");
    return false;
}
