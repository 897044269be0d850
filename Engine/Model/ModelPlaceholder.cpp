// Placeholder of the model module until it is built: each call logs once that
// models are not available yet and does nothing (no composite data is loaded).
// MdlBloat reports success without writing anything, so the download service
// stores a model file as it came (a failure would make it fetch such files
// again for ever).
#include "Engine/Model/Model.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: models not available yet");
}

} // namespace

void ModelSetFlag(uint32_t) { LogOnce(); }
void ModelDeferUpdates(uint32_t) { LogOnce(); }
void ModelShutdown() { LogOnce(); }
void CpsLoadData(uint32_t) { LogOnce(); }
uint32_t MdlBloat(uint32_t, uint32_t, const void*, void**)
{
    LogOnce();
    return 1;
}
