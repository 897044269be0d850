// Recording fake of the event layer's exit hook (the shell's EvtApi is not
// linked into the engine's tests): it only remembers the hook.
#include "Engine/Gr/Tests/EvtHookFake.h"

EvtExitHook g_evtExitHook = nullptr;
int g_evtExitHookCalls = 0;

void EvtSetExitHook(EvtExitHook hook)
{
    g_evtExitHook = hook;
    ++g_evtExitHookCalls;
}
