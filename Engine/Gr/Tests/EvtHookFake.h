// The event layer's exit hook as the engine's tests see it: the recording
// fake of EvtSetExitHook (EvtHookFake.cpp) keeps the last hook registered.
#pragma once

#include "Products/Kv/Shell/EvtApi.h"

// The hook last passed to EvtSetExitHook, null when none.
extern EvtExitHook g_evtExitHook;
// How often EvtSetExitHook was called.
extern int g_evtExitHookCalls;
