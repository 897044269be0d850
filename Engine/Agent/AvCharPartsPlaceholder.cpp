// Placeholders of the character avatar's parts not built yet: no ghost or
// shadow exists, so no wake is found and the avatar draws its own model;
// the first call logs once.
#include "Engine/Agent/AvCharParts.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: ghosts and shadows are not available yet; %s and the others do nothing", name);
}

} // namespace

void* GhostFindByAgent(uint32_t)
{
    Once("GhostFindByAgent");
    return nullptr;
}

void GhostEndAfter(void*, float)
{
    Once("GhostEndAfter");
}

uint32_t AvCharShadowStep(CCharAvatar*, uint32_t)
{
    Once("AvCharShadowStep");
    return 0;
}
