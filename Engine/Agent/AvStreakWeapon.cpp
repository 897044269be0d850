// AvStreakWeapon: a weapon streak behind a character's weapon model.
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharSound.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvStreak.h"

void StreakDrawWeapon(IAgentView::CCharAvatar* c, uint32_t kind, float seconds)
{
    // The kind comes from skill data: a kind outside the table is refused.
    if (kind > 8) {
        LogMsg(LOG_LEVEL_ERROR, "AvStreak: weapon streak kind %u of agent %u is not a streak kind", kind, c->agent);
        return;
    }
    if (!(seconds > 0) || !(seconds < 60.0f)) return;
    HModel weapon = AvCharWeaponModel(c);
    if (weapon == nullptr) return;
    StreakCreate(kind, weapon, seconds, AVSTREAK_LIST_ONLY);
    HandleClose(weapon);
}
