// Placeholder of the animation of model instances until it is built: each
// call logs once that it is not available yet. No graphics model is handed
// out, so callers take their nothing-to-draw path (the interface's 3-D model
// control shows nothing).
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

void ModelUpdateAnimation(HModel, Array*, float, uint32_t) { LogOnce(); }

void ModelSetSequenceById(HModel, uint32_t, uint32_t) { LogOnce(); }
