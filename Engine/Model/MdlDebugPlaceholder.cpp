// Placeholder of the development views until they are built: no debug
// model is made and the materials stay those of the model's sets (the
// material mode reports that nothing was set, 0); the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/MdlDebug.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce() {
    if (!g_logged.exchange(true))
        LogMsg(1, "Model: debug displays are not available yet; nothing is shown");
}

}  // namespace

uint32_t MdlDebugSetMaterialMode(CModelInstance*, uint32_t) {
    LogOnce();
    return 0;
}

void MdlDebugSetDisplay(CModelInstance*, uint32_t) { LogOnce(); }
