// Weak stand-ins of the window contexts and the help guide's lists for the
// programs that do not link the game view and the windows (the client links
// them all): each logs once and makes nothing; the preference tables are the
// one pair {0, 0} (a value's code equals its value).
#include "Products/Kv/Ui/UiContextNeighbours.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};
const PrefCodePair kIdentity[1] = {{0, 0}};

void Once()
{
    if (!g_logged.exchange(true)) LogMsg(LOG_LEVEL_WARNING, "UiContext: the window contexts are not available yet");
}

void Identity(const PrefCodePair** pairs, uint32_t* count)
{
    Once();
    *pairs = kIdentity;
    *count = 1;
}

} // namespace

// The help guide's lists are built with the game view, which the program
// links; this stands in where it is not linked.
__attribute__((weak)) void GmHelpCreateLists() { Once(); }
// The tournament window's context and its party sort's value table are the
// competition windows' (Windows/Compete), which the program links whole;
// these stand in where they are not linked.
__attribute__((weak)) void AtnContextCreate() { Once(); }
// The observer context is the observer windows' (Windows/Compete), linked
// whole by the program; this stands in where it is not linked.
__attribute__((weak)) void ObContextCreate() { Once(); }
// The guild window's context is built with the guild window (Windows/Guild),
// which the program links; this stands in where it is not linked.
__attribute__((weak)) void GuildContextCreate() { Once(); }
__attribute__((weak)) void AtnSortPrefMap(const PrefCodePair** pairs, uint32_t* count) { Identity(pairs, count); }
