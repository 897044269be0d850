// AvApiView: the avatar entries the camera, walking and the friendliness
// tests read (declared in AvView.h).
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvView.h"

namespace {

// Asserts that the agent has an avatar, so the getters built on it need a caller that has already
// made sure of one.
CAvatar* Asserted(uint32_t agent)
{
    CAvatar* a = AvManagerGetAvatar(agent);
    ED_ASSERT(a != nullptr);
    return a;
}

} // namespace

// An avatar alone is not enough: the agent must also be active, so false does not mean that the
// avatar is gone.
bool AvExists(uint32_t agent)
{
    return AvManagerGetAvatar(agent) != nullptr && AgIsActive(agent);
}

void AvGetPosition(uint32_t agent, Vec3* out)
{
    *out = Asserted(agent)->position;
}

void AvGetFacing(Vec2* out, uint32_t agent)
{
    *out = Asserted(agent)->facing;
}

float AvGetHeight(uint32_t agent)
{
    return Asserted(agent)->Height();
}

void AvCollect(uint32_t mask, TArray<uint32_t>* out)
{
    AvManagerCollect(mask, out);
}

void AvCollectInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* out)
{
    AvManagerCollectInRect(rect, mask, out);
}

uint32_t AvGetControlledAgent()
{
    return AvManagerGetControlled();
}

uint32_t AvGetCharFlags(uint32_t agent)
{
    // The avatar's own copy of the status wins over the record; an agent with neither gives 0.
    const CCharAvatar* c = static_cast<const CCharAvatar*>(AvManagerGetChar(agent));
    return c ? c->copy.status : AvCharDataGetFlags(agent);
}
