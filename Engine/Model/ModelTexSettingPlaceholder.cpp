// Placeholder of the model layer's texture setting until the model
// texturing is built: the setting is not kept; the first call logs once.
#include <atomic>
#include <cstdint>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void ModelSetTextureSetting(int32_t)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Model: the texture setting is not available yet");
}
