// Placeholders of the map client's tournament queries until the tournaments
// are built: no tournament is held, no entry value, the reminder does
// nothing. The first call logs once. Every function is in this one unit: a
// program links either all of them or a complete replacement (the party
// tests' recording fakes).
#include "Products/Kv/State/MsCliNeighbour.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "MsCli: tournaments not available yet; %s and the other tournament queries answer none", name);
}

} // namespace

const void* MsCliGetTournament(uint32_t)
{
    Once("MsCliGetTournament");
    return nullptr;
}

uint32_t MsCliGetTournamentEntryValue(uint32_t)
{
    Once("MsCliGetTournamentEntryValue");
    return 0;
}

void MsCliUpdateTournamentReminder() { Once("MsCliUpdateTournamentReminder"); }
