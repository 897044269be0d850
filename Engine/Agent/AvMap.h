// AvMap: the avatar module's map context (the current map's instance type
// and mission record), and the action and effect record pools of the
// character avatars. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"

void AvMapStartup();
void AvMapShutdown();
// The instance type (2 when no map is loaded).
uint32_t AvMapGetInstanceType();
// The mission record's kind and flags words (0 without a record).
uint32_t AvMapGetMissionKind();
uint32_t AvMapGetMissionFlags();
// (x, y, ground altitude) of a map point.
Vec3 AvMapGroundPoint(float x, float y, uint32_t plane);

namespace IAgentView {
// A character avatar's queued action: three list links and its effects;
// the character avatars keep their fields behind.
struct ActionChar {
    ListNode links[3];
    List effects;
};
// A character avatar's queued effect: two list links.
struct EffectChar {
    ListNode links[2];
};
} // namespace IAgentView

IAgentView::ActionChar* ActionCharAlloc();
void ActionCharFree(IAgentView::ActionChar* action);
IAgentView::EffectChar* EffectCharAlloc();
void EffectCharFree(IAgentView::EffectChar* effect);
// Returns all memory of both pools.
void AvPoolsShutdown();
