// AvMap: the avatar module's map context (the current map's instance type
// and mission record), and the action and effect record pools of the
// character avatars. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvTrigger.h"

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
// A character avatar's queued action (or a deferred call, kind 16): its
// record in a trigger's dependents (first, as the trigger's list expects),
// its queue (later running) and global links, the effects that wait on it
// (through their follower link), then its kind 0-27, the acting agent, the
// trigger clock when it was queued and the six payload words p0-p5 by kind.
struct ActionChar {
    AvTriggerAttach attach;
    ListNode links[2];
    List effects;
    uint32_t kind = 0;
    uint32_t agent = 0;
    float queued = 0;
    uint32_t p[6] = {};
};
// A character avatar's queued effect: its queue and follower links, then
// its kind 0-19,
// agent, the action it waits on (null: none) and payload words q0-q5.
struct EffectChar {
    ListNode links[2];
    uint32_t kind = 0;
    uint32_t agent = 0;
    ActionChar* source = nullptr;
    uint32_t q[6] = {};
};
} // namespace IAgentView

IAgentView::ActionChar* ActionCharAlloc();
void ActionCharFree(IAgentView::ActionChar* action);
IAgentView::EffectChar* EffectCharAlloc();
void EffectCharFree(IAgentView::EffectChar* effect);
// Returns all memory of both pools.
void AvPoolsShutdown();
