// AvCharQueueNeighbour: what the character action and effect queues,
// attached effects and pending models call in the avatar modules built
// beside them (sounds, music, projectiles, weapon streaks, ghosts) and in
// the model layer's instance queries. Main game thread.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvSound.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelInstApi.h"

namespace IAgentView {
class CCharAvatar;
}

// Agent music: a combat event resets the calm time.
void AvMusicCombatEvent();
// Projectiles: a new projectile of the model file from origin to target in
// flight seconds (null when none was made), and its hit kind.
void* AvProjCreate(const Vec3& origin, const Vec3& target, float flightTime, uint32_t fileId);
void AvProjSetHitKind(void* projectile, uint32_t hitKind);
// Weapon streak of kind on the avatar's weapon for seconds.
void StreakDrawWeapon(IAgentView::CCharAvatar* c, uint32_t kind, float seconds);
// Ghosts: made of a model (free-standing at a position, or at an agent) or
// of a model file; attached to their agent, a beam target, the agent they
// face, a tint, a scale, a facing; destroyed. Null when none was made.
void* GhostCreateFromModel(HModel model, uint32_t sequence, float duration, const Vec3& position, uint32_t flags);
void* GhostCreateAtAgent(HModel model, uint32_t sequence, float duration, uint32_t agent, uint32_t flags);
void* GhostCreateFromFile(const char16_t* name, uint32_t sequence, float duration, const Vec3& position,
                          uint32_t flags);
void GhostAttach(void* ghost, uint32_t owner);
void GhostSetBeamTarget(void* ghost, uint32_t agent);
void GhostFaceTarget(void* ghost, uint32_t agent);
void GhostSetColor(void* ghost, uint32_t colourIndex);
void GhostSetScale(void* ghost, float scale);
void GhostSetFacing(void* ghost, const Vec2& facing);
void GhostDestroy(void* ghost);
// The character's composite takes the agent's current data: its composite
// ids (CompositeSetNpcComposites of Engine/Model/ModelCompositeNpc.h).

