// Placeholder of the model module until it is built: each call logs once that
// models are not available yet and does nothing (no composite data is loaded).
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

void CpsLoadData(uint32_t) { LogOnce(); }
