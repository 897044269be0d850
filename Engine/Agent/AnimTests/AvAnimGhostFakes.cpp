// Recording fakes of the ghost calls the character avatars make (the wake
// lookup, its end and a ghost's sequence), in their own unit so that a test
// program of the real ghosts can leave them out.
#include <cstdio>
#include <string>

#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"

void* GhostFindByAgent(uint32_t) { return g_anim.wake; }

void GhostEndAfter(void*, float seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "GhostEndAfter %.6g", static_cast<double>(seconds));
    g_anim.calls.push_back(text);
}

void GhostPlaySequence(void*, uint32_t sequence) { g_anim.calls.push_back("GhostPlaySequence " + std::to_string(sequence)); }
