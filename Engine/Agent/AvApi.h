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
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Sound/Snd.h"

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
// The footprint module's state (its trail grid) and its two words.
void* AvFootprintGetState(uint32_t pair[2]);
// The travel trail for the world map: width and height in 1152-unit cells
// from the map's lower corner and one word per cell (null when none).
const uint16_t* AvGetTrailGrid(uint32_t* width, uint32_t* height);

// Any avatar.
uint32_t AvGetType(uint32_t agent);
void AvGetVelocity(Vec3* out, uint32_t agent);
void AvSetOpacityLimit(uint32_t agent, uint8_t limit);
uint32_t AvPick(uint32_t mask, float x, float y);
// The agent under the ray from origin through far; 0 when nothing is hit.
uint32_t AvPickRay(uint32_t mask, const Vec3& origin, const Vec3& far);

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
// The player-owner word (player number) of an agent's character avatar, 0
// when the agent has no character avatar.
uint32_t AvGetPlayerOwner(uint32_t agent);
// Asserted.
void AvGetCharColor(uint32_t* colour, uint32_t agent, uint32_t second);
// The player composite of a player character (null otherwise).
HHandle AvGetCharPlayerData(uint32_t agent);
uint32_t AvIsCharPartyNpc(uint32_t agent);
void AvCreateCharPortrait(uint32_t agent, HHandle* model, HHandle* composite);
// AvPlayCharSound is declared in AgAvatarValue.h.
void AvAttachCharVoice(uint32_t agent, HSound sound);
void AvStopCharVoice(uint32_t agent);

// Character avatars: commands (guarded unless noted).
void AvShowCharColors(uint32_t agent, uint32_t on);
uint32_t AvPlayCharCineAnim(uint32_t agent, uint32_t key, uint32_t looping, uint32_t variant);
void AvEndCharCineAnim(uint32_t agent);
uint32_t AvPlayCharLayer(uint32_t agent, uint32_t key, uint32_t looping);
void AvStopCharLayer(uint32_t agent, uint32_t key);
uint32_t AvSetCharLayerWeight(uint32_t agent, uint32_t key, float weight);
// Asserted.
void AvMorphChar(uint32_t agent, uint32_t nameId);
void AvUnmorphChar(uint32_t agent);
void AvSetCharAttackTiming(uint32_t agent, float base, float speed);
uint32_t AvSetCharFade(uint32_t agent, uint32_t milliseconds, float target);
void AvRefreshCharHeld(uint32_t agent, uint32_t clear);
void AvRebuildChar(uint32_t agent);
void AvRebuildCharModel(uint32_t agent);
// The action entries: each queues action kind k on the agent's character
// avatar. Those returning the agent make (k, agent) the action source that
// the next effects wait for; the payload ones clear it.
uint32_t AvQueueCharAction0(uint32_t agent);
uint32_t AvQueueCharAction1(uint32_t agent);
uint32_t AvQueueCharAction17(uint32_t agent);
uint32_t AvQueueCharAction18(uint32_t agent);
uint32_t AvQueueCharAction22(uint32_t agent);
void AvQueueCharAction2(uint32_t agent);
void AvQueueCharAction19(uint32_t agent);
void AvQueueCharAction23(uint32_t agent);
void AvQueueCharAction3(uint32_t agent, uint32_t target, uint32_t value);
void AvQueueCharAction21(uint32_t agent, uint32_t target, uint32_t skill);
void AvQueueCharAction5(uint32_t agent, uint32_t key, uint32_t flags, uint32_t variant);
void AvQueueCharAction6(uint32_t agent, uint32_t a, uint32_t b);
void AvQueueCharAction7(uint32_t agent, uint32_t a, uint32_t b);
void AvQueueCharAction8(uint32_t agent, uint32_t a, uint32_t b);
void AvQueueCharAction25(uint32_t agent, uint32_t a, uint32_t b);
// Asserted.
void AvQueueCharAction9(uint32_t agent, uint32_t hand, uint32_t item);
// A projectile shot at point (x, y, plane) with its id, flight time and
// effect id.
void AvQueueCharAction11(uint32_t agent, const AgPoint& point, uint32_t projectile, float flightTime,
                         uint32_t effect);
void AvQueueCharAction12(uint32_t agent, uint32_t projectile, uint32_t value);
void AvQueueCharAction13(uint32_t agent);
void AvQueueCharAction15(uint32_t agent, uint32_t a);
void AvQueueCharAction24(uint32_t agent, float activation);
// Asserted.
void AvQueueCharAction27(uint32_t agent, uint32_t hand);
// The next attack or skill attack is a delayed hit; the avatar (null: none).
void* AvSetCharDelayedHit(uint32_t agent);
// The effect entries: effect kind k on the agent's character avatar.
void AvQueueCharEffect0(uint32_t agent, uint32_t a, uint32_t b);
void AvQueueCharEffect5(uint32_t agent, uint32_t a, uint32_t b);
void AvQueueCharEffect7(uint32_t agent, uint32_t a, uint32_t b);
void AvQueueCharEffect9(uint32_t agent, uint32_t a, uint32_t b);
void AvQueueCharEffect13(uint32_t agent, uint32_t a, uint32_t b);
void AvQueueCharEffect1(uint32_t agent);
void AvQueueCharEffect4(uint32_t agent, uint32_t a);
void AvQueueCharEffect8(uint32_t agent, uint32_t a);
void AvQueueCharEffect19(uint32_t agent, uint32_t a);
// A positioned effect on the world avatar: value, effect id, the point
// (x, y, plane), duration and colour bytes.
void AvQueueCharEffect10(const AgPoint& point, uint32_t value, uint32_t effect, uint32_t duration, uint32_t colour);
void AvSetCharMarker(uint32_t agent, uint32_t value);
uint32_t AvShowCharExclamation(uint32_t agent, uint32_t npcRecord);
void AvClearCharExclamations(uint32_t agent);
uint32_t AvSetCharGlow(uint32_t agent, uint32_t glow);
void AvSetCharLevelLater(uint32_t agent, uint32_t level);
// Id-asserted.
void AvDamageChar(uint32_t agent, uint32_t source, float amount, uint32_t skill, uint32_t flags);
void AvChangeCharBar(uint32_t agent, uint32_t source, uint32_t bar, float amount, uint32_t skill, uint32_t flags);
void AvChangeCharEnergy(uint32_t agent, uint32_t bar, float amount);
uint32_t AvUpdateCharTracked(uint32_t agent);
void AvUpdateCharTrackedAll();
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

// Gadget avatars: creating one for an agent with an avatar is an
// assertion; the others but the launch, shot and hit are asserted.
void AvCreateGadget(uint32_t agent, uint32_t entry);
void AvRemoveGadget(uint32_t agent);
void AvGadgetPlayActivate(uint32_t agent, uint32_t flags);
void AvGadgetPlayIdle(uint32_t agent, uint32_t flags);
void AvGadgetLaunch(uint32_t agent);
void AvGadgetQueueShot(uint32_t agent, const Vec3& point, float flightTime, uint32_t effect, uint32_t c);
void AvGadgetQueueHit(uint32_t agent, uint32_t impact, uint32_t b);
uint32_t AvGetGadgetEntryValue(uint32_t agent);
void AvGadgetSetColor(uint32_t agent, uint32_t colour);
void AvGadgetSetInstanceDye(uint32_t agent, uint32_t key);
void AvGadgetSetUnselectable(uint32_t agent, uint32_t on);
// Whether agent has a gadget avatar, and whether one can be made for it now
// (a map is shown and agent, not 0, has no avatar): the gadget table asks
// before it calls the asserted entries with server ids.
uint32_t AvGadgetExists(uint32_t agent);
uint32_t AvGadgetCanCreate(uint32_t agent);

// Item avatars: an existing avatar of the agent is replaced (logged).
void AvCreateItem(uint32_t agent, uint32_t item);
void AvRemoveItem(uint32_t agent);
void AvItemSetHolder(uint32_t agent, uint32_t picker);
void AvItemSetValue(uint32_t agent, uint32_t owner);
uint32_t AvGetItemData(uint32_t agent);
void AvItemReloadModel(uint32_t agent);
void AvAttachItem(uint32_t itemAgent, uint32_t dropper);

// Mannequins of the equipment preview.
void AvDressMannequin(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* items,
                      const uint32_t* valuesA, const uint32_t* valuesB);
void AvUndressMannequin(uint32_t index);
void AvPlaceMannequin(uint32_t index, const Vec3& position, const Vec2& facing);
