// AvApi: the one interface through which the client reaches the avatars:
// start and stop with the map, the frame step and the draw collection, the
// cut-scene mode, and the entries on any avatar, on control and
// observation, on character avatars (or, while an agent has none, its
// character record) and on item avatars. Main game thread only.
//
// Kinds of entries: guarded ones do nothing (0 or null) without an avatar
// of their kind; asserted ones need it (callers ask AvExists first);
// id-asserted ones refuse agent 0. The entries declared in AvView.h,
// AgAvatar.h and AgMusic.h are built here too.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AvChar.h"

// Lifecycle and frame.
void AvStartup();
void AvShutdown();
void AvUpdateFrame(float seconds);
// Appends this frame's graphics models to models: the manager's run starts
// at first and has count entries (the footprints and ghosts before it,
// projectiles and streaks after it).
void AvCollectModels(TArray<HHandle>* models, uint32_t* first, float seconds, uint32_t* count);
void AvCinematicBegin();
void AvCinematicEnd();
uint32_t AvIsFullOpacity();
int32_t AvSuspend();
int32_t AvResume();
void AvSetTextStyle(uint32_t style);
void AvLogSaved();

// Any avatar.
uint32_t AvGetType(uint32_t agent);
void AvGetVelocity(Vec3* out, uint32_t agent);
void AvSetOpacityLimit(uint32_t agent, uint8_t limit);
uint32_t AvPick(uint32_t mask, float x, float y);

// Control and observation.
void AvChangeControlledAgent(uint32_t agent);
void AvObserveMarker(uint32_t marker);
uint32_t AvGetMarker();

// Character avatars: creation and queries.
void AvCreateCharEx(uint32_t agent, uint32_t nameId, uint32_t player);
void AvRemoveChar(uint32_t agent);
void AvResetCharData(uint32_t agent);
uint32_t AvIsCharacter(uint32_t agent);
uint32_t AvGetCharAllegiance(uint32_t agent);
void AvGetCharProfessions(uint32_t agent, uint32_t* first, uint32_t* second);
uint32_t AvGetCharLevel(uint32_t agent);
void AvGetCharBar0(uint32_t agent, AvBarInfo* out);
void AvGetCharBar1(uint32_t agent, AvBarInfo* out);
uint32_t AvGetCharTeamColor(uint32_t agent);
uint32_t AvGetCharStatusByte(uint32_t agent);
uint32_t AvIsCharPlayer(uint32_t agent);

// Character avatars: commands (guarded unless noted).
void AvRefreshCharHeld(uint32_t agent, uint32_t clear);
void AvSetCharGuild(uint32_t agent, uint32_t guild);
void AvSetCharGuildNow(uint32_t agent, uint32_t guild);
void AvSetCharLevel(uint32_t agent, uint32_t level);
// Id-asserted.
void AvSetCharTeamColor(uint32_t agent, uint32_t index);
void AvSetCharProfessions(uint32_t agent, uint32_t first, uint32_t second);
void AvSetCharPose(uint32_t agent, uint32_t pose);
void AvSetCharBarTarget(uint32_t agent, uint32_t bar, float value, float rate);
void AvSetCharBarValue(uint32_t agent, uint32_t bar, float value);
void AvSetCharBarMax(uint32_t agent, uint32_t bar, uint32_t maximum);
void AvSetCharBarRate(uint32_t agent, uint32_t bar, float rate);
void AvSetCharStatus(uint32_t agent, uint32_t flags);
void AvChangeCharStatus(uint32_t agent, uint32_t flags);

// Item avatars: an existing avatar of the agent is replaced (logged).
void AvCreateItem(uint32_t agent, uint32_t item);
