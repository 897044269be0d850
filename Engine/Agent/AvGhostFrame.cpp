// AvGhostFrame: the ghosts' frame pass (follow, face, beam, water, place,
// animate) and the module's shutdown.
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvGhostInt.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvUtil.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelView.h"

using IAgentView::CAvatar;

namespace {

constexpr uint32_t kBeamOwnerSlot = 1;
constexpr uint32_t kBeamTargetSlot = 2;

bool Drawn(const CAvatar* a) { return a != nullptr && (a->flags & AV_FLAG_DRAWN); }

// The end of a beam at an avatar: its model's link point under the key, or
// the middle of its body.
Vec3 BeamEnd(CAvatar* a, uint32_t key)
{
    Vec3 p{};
    if (key != 0 && a->model != nullptr && AvUtilGetLinkPoint(a->model, key, &p)) return p;
    return Vec3{a->position.x, a->position.y, a->position.z - a->Height() * 0.5f};
}

// Stretches the beam from the owner to the target; 0 when the target's
// avatar is missing or was not drawn.
uint32_t Beam(CGhost* g, CAvatar* owner)
{
    CAvatar* target = AvManagerGetAvatar(g->target);
    if (!Drawn(target)) return 0;
    ED_ASSERT(Drawn(owner));
    const Vec3 a = BeamEnd(owner, g->attachKey), b = BeamEnd(target, g->attachKey);
    const float from[4] = {a.x, a.y, a.z, 0}, to[4] = {b.x, b.y, b.z, 0};
    ModelSetVectorSlot(g->model, kBeamOwnerSlot, from);
    ModelSetVectorSlot(g->model, kBeamTargetSlot, to);
    g->position = owner->position;
    return 1;
}

void Follow(CGhost* g)
{
    ED_ASSERT(g->flags & GHOST_FOLLOW);
    CAvatar* owner = AvManagerGetAvatar(g->owner);
    if (owner == nullptr) return;
    g->flags |= GHOST_PLACE;
    bool placed = false;
    if (g->attachKey != 0 && Drawn(owner)) {
        if (g->flags & GHOST_BEAM) placed = Beam(g, owner) != 0;
        if (!placed && owner->model != nullptr) placed = AvUtilGetLinkPoint(owner->model, g->attachKey, &g->position) != 0;
    }
    if (!placed) GhostAvatarPoint(g->owner, g->flags, &g->position);
    if (g->flags & GHOST_WATER) g->position.z = MapGetWaterLevel() - 0.5f;
}

} // namespace

void GhostUpdateAll(float seconds, TArray<HHandle>* drawList)
{
    GhostState& s = GhostStateRef();
    for (CGhost* g : s.dead) {
        g->where = 0;
        s.spare.push_back(g);
    }
    s.dead.clear();
    // The trigger callbacks run outside this pass, so the list is stable.
    for (CGhost* g : s.active) {
        if (g->flags & GHOST_FOLLOW) Follow(g);
        if (g->flags & GHOST_FACE) {
            if (CAvatar* t = AvManagerGetAvatar(g->target)) {
                const float dx = t->position.x - g->position.x, dy = t->position.y - g->position.y;
                const float len = std::sqrt(dx * dx + dy * dy);
                g->facing = len > 0 ? Vec2{dx / len, dy / len} : Vec2{0, 0};
            }
            g->flags |= GHOST_PLACE;
        } else if (g->flags & GHOST_FOLLOW) {
            if (CAvatar* o = AvManagerGetAvatar(g->owner)) g->facing = o->facing;
            g->flags |= GHOST_PLACE;
        }
        if (g->facing.x == 0 && g->facing.y == 0) g->facing = Vec2{1, 0};
        if (g->flags & GHOST_PLACE) ModelSetPositionForward(g->model, g->position, Vec3{g->facing.x, g->facing.y, 0});
        ModelUpdateAnimation(g->model, drawList, seconds, g->flags & GHOST_FADING);
        g->flags &= ~GHOST_PLACE;
    }
}

void GhostShutdown() { GhostFreeAll(); }
