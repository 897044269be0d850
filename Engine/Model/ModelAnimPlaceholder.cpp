// Placeholder of the model instances until the model module is built: each
// call logs once that models are not available yet. No model is made, so
// callers take their no-model path (the interface's 3-D model control shows
// nothing).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/Model.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: model instances not available yet");
}

} // namespace

HModel ModelCreate(const char16_t*, const float*, uint32_t, HModel)
{
    LogOnce();
    return nullptr;
}

void ModelUpdateAnimation(HModel, Array*, float, uint32_t) { LogOnce(); }

void ModelSetSequenceById(HModel, uint32_t, uint32_t) { LogOnce(); }
