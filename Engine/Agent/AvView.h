// AvView: what the camera reads of the avatars (each agent's on-screen
// figure) and the one thing it changes, their opacity. Main context.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"

// An avatar's status: its bar ratio, a value and its status flags (0x10:
// the state in which it reports empty bars).
struct AvStatus {
    float barRatio = 0;
    uint32_t value = 0;
    uint32_t flags = 0;
    uint32_t reserved = 0;
};

// True when an avatar exists for the agent and the agent is active.
bool AvExists(uint32_t agent);
// The avatar's position (the avatar must exist).
void AvGetPosition(uint32_t agent, Vec3* out);
// The avatar's shown facing as a unit 2-D vector.
void AvGetFacing(Vec2* out, uint32_t agent);
// The avatar's height (a missing avatar is an assertion).
float AvGetHeight(uint32_t agent);
// The avatar's status record.
void AvGetStatus(uint32_t agent, AvStatus* out);
// The character avatar's status word (0x10 empty bars, 0x2000 raises the
// camera's head height).
uint32_t AvGetCharFlags(uint32_t agent);
// Appends the agent of every avatar that accepts the category mask (8 and
// 128 for the camera); the list must be empty on entry.
void AvCollect(uint32_t mask, TArray<uint32_t>* out);
// The same for the avatars whose position lies in the rectangle
// (x0, y0, x1, y1) (mask 136).
void AvCollectInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* out);
// The agent the player controls, 0 when it has no avatar.
uint32_t AvGetControlledAgent();
// Sets the avatar's opacity (255 opaque); the previous value.
uint32_t AvSetOpacity(uint32_t agent, uint32_t opacity);

// The game view's names of avatar interface entries: the camera's eye and
// target, the name-tag category mask (always-shown labels), a gadget
// avatar's gadget flags (0 without one) and the avatars' log save.
void AvSetEye(const Vec3* eye, const Vec3* target);
void AvSetNameTagMask(uint32_t mask);
uint32_t AvGetGadgetFlags(uint32_t agent);
void AvSaveLog(const char16_t* name);
