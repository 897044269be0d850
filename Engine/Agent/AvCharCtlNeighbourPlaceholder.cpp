// Placeholders of the avatar modules the character animation control calls
// that are not built yet: no music, trail, ghost sequence, shadow fade,
// selection refresh, attached effect, equipment, hit flash, bar colour,
// queued action, sound or item pickup exists, so nothing is shown or played
// and no effect starts (0); the queue step only shows a pending death. The
// first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: the character's music, effects, equipment, queues and sounds are not available yet; "
                  "%s and the others do nothing",
               name);
}

} // namespace

using IAgentView::CCharAvatar;

void AvMusicOnAction(uint32_t, const Vec3&, uint32_t) { Once("AvMusicOnAction"); }
void AvMusicForget(uint32_t) { Once("AvMusicForget"); }
void FootprintTrailMark(const Vec3&) { Once("FootprintTrailMark"); }
void GhostPlaySequence(void*, uint32_t) { Once("GhostPlaySequence"); }
void ShadowFadeOut(HHandle, float) { Once("ShadowFadeOut"); }
void AvSelectRefresh(uint32_t) { Once("AvSelectRefresh"); }

uint32_t AvCharStartEffect(CCharAvatar*, uint32_t, uint32_t, uint32_t, float, uint32_t)
{
    Once("AvCharStartEffect");
    return 0;
}

void AvCharStopEffect(CCharAvatar*, uint32_t, uint32_t) { Once("AvCharStopEffect"); }
void AvCharStopAllEffects(CCharAvatar*, uint32_t) { Once("AvCharStopAllEffects"); }
void AvCharRemoveFadingEffects(CCharAvatar*, uint32_t, uint32_t) { Once("AvCharRemoveFadingEffects"); }
void AvCharSetHitFlash(CCharAvatar*, uint32_t) { Once("AvCharSetHitFlash"); }
void AvCharEquip(CCharAvatar*, uint32_t, uint32_t) { Once("AvCharEquip"); }
void AvCharUnequip(CCharAvatar*, uint32_t) { Once("AvCharUnequip"); }
void AvCharRefreshWeaponSet(CCharAvatar*) { Once("AvCharRefreshWeaponSet"); }
void AvCharRefreshWeaponEffect(CCharAvatar*) { Once("AvCharRefreshWeaponEffect"); }
void AvCharBarSetColor(CCharAvatar*) { Once("AvCharBarSetColor"); }
void AvCharOnActionTrigger(CCharAvatar*, IAgentView::CTrigger*) { Once("AvCharOnActionTrigger"); }
void AvCharFinishRunningActions(CCharAvatar*) { Once("AvCharFinishRunningActions"); }
void AvCharFootstep(CCharAvatar*, uint32_t) { Once("AvCharFootstep"); }
void AvCharSwingSound(CCharAvatar*) { Once("AvCharSwingSound"); }
void ItemAvatarFinishPickup(uint32_t) { Once("ItemAvatarFinishPickup"); }
// Without an action queue its step still shows a pending death, the one
// duty of the step the character's own status changes rely on.
void AvCharStepQueues(CCharAvatar* c, float)
{
    Once("AvCharStepQueues");
    if (c->state & AV_CHAR_DEATH_PENDING) AvCharShowDeath(c);
}
void AvCharStepSound(CCharAvatar*) { Once("AvCharStepSound"); }
void AvCharStepLooks(CCharAvatar*, float) { Once("AvCharStepLooks"); }
