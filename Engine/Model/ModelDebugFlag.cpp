// ModelDebugFlag: the model animation module's development flag. No
// development view of the animation reads it yet: the developer key flips
// it and the change is logged.
#include "Engine/Model/ModelDebugFlag.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<uint32_t> g_modelDebugFlag{0};
} // namespace

void ModelToggleDebugFlag()
{
    const uint32_t on = g_modelDebugFlag.fetch_xor(1) ^ 1;
    LogMsg(LOG_LEVEL_INFO, "Model debug flag %s", on != 0 ? "on" : "off");
}

uint32_t ModelGetDebugFlag()
{
    return g_modelDebugFlag.load();
}
