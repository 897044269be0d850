// Placeholders of the character avatar's parts not built yet: no
// appearance, queue, pending model, ghost or shadow exists, so
// the avatar stays without a model and nothing is queued, shown or drawn;
// the first call logs once.
#include "Engine/Agent/AvCharParts.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: appearance, animation, queues, pending models, ghosts and shadows are not available yet; "
                  "%s and the others do nothing",
               name);
}

} // namespace

void AvCharBuildAppearance(CCharAvatar*)
{
    Once("AvCharBuildAppearance");
}

void AvCharFinishInit(CCharAvatar*)
{
    Once("AvCharFinishInit");
}

void* GhostFindByAgent(uint32_t)
{
    Once("GhostFindByAgent"); return nullptr;
}

void GhostEndAfter(void*, float)
{
    Once("GhostEndAfter");
}

uint32_t AvCharShadowStep(CCharAvatar*, uint32_t)
{
    Once("AvCharShadowStep"); return 0;
}

void AvCharAddBar(CCharAvatar*, TArray<HHandle>*)
{
    Once("AvCharAddBar");
}

void AvCharApplyDyes(CCharAvatar*)
{
    Once("AvCharApplyDyes");
}

void AvCharReleaseParts(CCharAvatar*)
{
    Once("AvCharReleaseParts");
}

