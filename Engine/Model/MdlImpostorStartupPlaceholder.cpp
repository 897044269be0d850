// Placeholder of the impostor module's start and shutdown until it is
// built: the start logs once; there is nothing to shut down.
#include "Engine/Model/MdlImpostorStartup.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

void ModelImpostorsStartup()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: impostor module not available yet");
}

void ModelImpostorsShutdown() {}
