// AvProjChar: the projectiles the character avatars launch, by model file
// id, and the hit kind they carry as a streak kind.
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvProj.h"

void* AvProjCreate(const Vec3& origin, const Vec3& target, float flightTime, uint32_t fileId)
{
    if (fileId == 0) return nullptr;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdName(fileId, name);
    return AvProjLaunch(name, origin, target, flightTime, 0);
}

void AvProjSetHitKind(void* projectile, uint32_t hitKind)
{
    // The hit kind comes from the server's message: one outside the streak
    // table draws no streak.
    if (hitKind > 8) {
        LogMsg(LOG_LEVEL_ERROR, "AvProj: hit kind %u is not a streak kind; no streak", hitKind);
        return;
    }
    AvProjSetStreak(static_cast<AvProjectile*>(projectile), hitKind);
}
