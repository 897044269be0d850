// Placeholder of the model preload until models are built: nothing is
// loaded, so every model counts as one that cannot be loaded (1); the first
// call logs once.
#include "Engine/Model/ModelPreload.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};
} // namespace

uint32_t ModelPreload(const char16_t*)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Model: models not available yet; nothing is preloaded");
    return 1;
}

// Nothing is ever preloaded, so there is nothing to free.
void ModelPreloadFlush() {}
void ModelPreloadService() {}
