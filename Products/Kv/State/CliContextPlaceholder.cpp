// Placeholders of the game-state modules' context functions until the
// modules are built: a context is not created (the slot stays empty, null)
// and the first call logs once. Every function is in this one unit: a
// program links either all of them or a complete replacement (the message
// tests' recording fake).
#include "Products/Kv/State/CliContext.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

// Logs the first call (one line for all modules); no context.
void* Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "CliContext: game-state modules not available yet; %s and the others create no context", name);
    return nullptr;
}

} // namespace

void* CiCliContextCreate() { return Once("CiCliContextCreate"); }
void CiCliContextDestroy(void*) {}
