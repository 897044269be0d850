// Placeholders of the character avatars' animation control not built yet:
// no cut-scene sequence or model layer is played, so each reports that
// nothing started, and a fired trigger changes nothing; the first call logs
// once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvCharParts.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: animation control is not available yet; %s and the others do nothing", name);
}

} // namespace

uint32_t AvCharPlayCineAnim(CCharAvatar*, uint32_t, uint32_t, uint32_t)
{
    Once("AvCharPlayCineAnim");
    return 0;
}

uint32_t AvCharPlaySequence(CCharAvatar*, uint32_t, uint32_t)
{
    Once("AvCharPlaySequence");
    return 0;
}

void AvCharStopSequence(CCharAvatar*, uint32_t)
{
    Once("AvCharStopSequence");
}

uint32_t AvCharSetSequenceValue(CCharAvatar*, uint32_t, float)
{
    Once("AvCharSetSequenceValue");
    return 0;
}

void AvCharOnTrigger(CCharAvatar*, IAgentView::CTrigger*)
{
    Once("AvCharOnTrigger");
}
