// Placeholders of the character avatars' action and effect queues not built
// yet: no action or effect record is made (the callers fill none), nothing
// is queued or shown, and a deferred call runs at once because no action is
// ever queued; the first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvCharParts.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: the action and effect queues are not available yet; %s and the others queue nothing",
               name);
}

} // namespace

IAgentView::ActionChar* AvCharQueueAction(CCharAvatar*, uint32_t)
{
    Once("AvCharQueueAction");
    return nullptr;
}

IAgentView::EffectChar* AvCharQueueEffect(CCharAvatar*, uint32_t)
{
    Once("AvCharQueueEffect");
    return nullptr;
}

uint32_t AvDeferCharCall(void (*fn)())
{
    Once("AvDeferCharCall");
    if (fn != nullptr) fn();
    return 1;
}

void AvCharQueueMarker(CCharAvatar*, uint32_t)
{
    Once("AvCharQueueMarker");
}

uint32_t AvCharShowNpcExclamation(CCharAvatar*, uint32_t)
{
    Once("AvCharShowNpcExclamation");
    return 0;
}

void AvCharClearNpcExclamations(CCharAvatar*)
{
    Once("AvCharClearNpcExclamations");
}

void AvCharQueueDamage(CCharAvatar*, uint32_t, float, uint32_t, uint32_t)
{
    Once("AvCharQueueDamage");
}

void AvCharQueueEnergyChange(CCharAvatar*, uint32_t, float)
{
    Once("AvCharQueueEnergyChange");
}

void AvCharQueueBarChange(CCharAvatar*, uint32_t, uint32_t, float, uint32_t, uint32_t)
{
    Once("AvCharQueueBarChange");
}

void AvCharQueueLevel(CCharAvatar*, uint32_t)
{
    Once("AvCharQueueLevel");
}
