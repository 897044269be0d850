// Placeholders of the character avatar's parts not built yet: no shadow
// exists, so the avatar draws its own model;
// the first call logs once.
#include "Engine/Agent/AvCharParts.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: shadows are not available yet; %s and the others do nothing", name);
}

} // namespace

uint32_t AvCharShadowStep(CCharAvatar*, uint32_t)
{
    Once("AvCharShadowStep");
    return 0;
}
