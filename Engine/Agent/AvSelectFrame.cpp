// The selection's start, end and frame step, and the re-selection of a
// first slot whose avatar comes back (called by the avatar interface).
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvSelectInt.h"

void AvSelectStartup() { AvSelectReset(); }

void AvSelectShutdown() { AvSelectRelease(); }

// The hold timer runs down every frame; the automatic second slot is
// recomputed when the countdown runs out, then every second frame.
void AvSelectUpdate(float seconds)
{
    AvSelectState& s = AvSelectStateRef();
    s.hold = s.hold - seconds > 0 ? s.hold - seconds : 0.0f;
    if (s.countdown != 0) {
        const uint32_t was = s.countdown--;
        if (was != 1) return;
    }
    AvSelectRecompute();
    s.countdown = 2;
}

void AvSelectOnCreate(uint32_t agent)
{
    ED_ASSERT(agent != 0);
    AvSelectState& s = AvSelectStateRef();
    if (agent == s.pendingFirst && AvSelectIsSelectable(agent)) AvSelectSet(agent, s.second);
}
