// Placeholders of the other game-state modules' per-game calls that the map
// and mission client makes, until those modules are built: the resets have
// nothing to reset. The first call logs once. Every function is in this one
// unit: a program links either all of them or a complete replacement (the
// tests' recording fakes).
#include "Products/Kv/State/MsCliNeighbour.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "MsCli: cinematic player's game calls not available yet; "
                  "%s and the others do nothing",
               name);
}

} // namespace

void CiCliStopGame() { Once("CiCliStopGame"); }
