// The map client's tournament queries for the party client's tests: the
// tournaments in g_pyKit.tournaments are held, with their entry values.
// (Kept apart from the kit: the tournaments' own tests will bring theirs.)
#include "Products/Kv/State/MsCliNeighbour.h"
#include "Products/Kv/State/Tests/PyCliKit.h"

const void* MsCliGetTournament(uint32_t id)
{
    const auto it = g_pyKit.tournaments.find(id);
    return it != g_pyKit.tournaments.end() ? &it->second : nullptr;
}

uint32_t MsCliGetTournamentEntryValue(uint32_t id)
{
    const auto it = g_pyKit.tournaments.find(id);
    return it != g_pyKit.tournaments.end() ? it->second : 0;
}

void MsCliUpdateTournamentReminder() { ++g_pyKit.reminders; }
