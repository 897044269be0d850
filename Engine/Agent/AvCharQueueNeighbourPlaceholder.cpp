// Placeholders of the avatar modules the character queues call that are not
// built yet: no sound or music plays, no projectile, streak or ghost is made
// (null, so a pending model that would become a ghost is closed unseen) and
// no composite is refreshed. The first call logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: sounds, projectiles, streaks and ghosts are not available yet; %s and the others do nothing",
               name);
}

} // namespace

void* AvProjCreate(const Vec3&, const Vec3&, float, uint32_t)
{
    Once("AvProjCreate");
    return nullptr;
}
void AvProjSetHitKind(void*, uint32_t) { Once("AvProjSetHitKind"); }
void StreakDrawWeapon(IAgentView::CCharAvatar*, uint32_t, float) { Once("StreakDrawWeapon"); }
void* GhostCreateFromModel(HModel, uint32_t, float, const Vec3&, uint32_t)
{
    Once("GhostCreateFromModel");
    return nullptr;
}
void* GhostCreateAtAgent(HModel, uint32_t, float, uint32_t, uint32_t)
{
    Once("GhostCreateAtAgent");
    return nullptr;
}
void* GhostCreateFromFile(const char16_t*, uint32_t, float, const Vec3&, uint32_t)
{
    Once("GhostCreateFromFile");
    return nullptr;
}
void GhostAttach(void*) { Once("GhostAttach"); }
void GhostSetBeamTarget(void*, uint32_t) { Once("GhostSetBeamTarget"); }
void GhostFaceTarget(void*, uint32_t) { Once("GhostFaceTarget"); }
void GhostSetColor(void*, uint32_t) { Once("GhostSetColor"); }
void GhostSetScale(void*, float) { Once("GhostSetScale"); }
void GhostSetFacing(void*, const Vec2&) { Once("GhostSetFacing"); }
void GhostDestroy(void*) { Once("GhostDestroy"); }
