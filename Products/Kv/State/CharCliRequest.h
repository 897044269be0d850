// CharCliRequest: the character client's requests to the game server. Each
// checks its preconditions (own character, standing, instance type) and sends
// nothing when one fails; arguments only the interface passes are asserted.
#pragma once

#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/CharCliApi.h"

#include <cstdint>

// No argument: the active quest was cleared by the interface.

// Quests (the quest must be in the quest table).
void CharCliSendQuestCommand(uint32_t quest);
void CharCliRequestQuestDetails(uint32_t quest);
void CharCliClearActiveQuest();
// Sets the active quest; with its marker known, raises UI_MSG_QUEST_MARKER
// and tells the server so (flag 0), else flag 1 and no UI message.
void CharCliSetActiveQuest(uint32_t quest);

// Allies and heroes (hero 1-37; 38 kicks every hero). Add and kick need a
// town-like instance.
void CharCliSendSetAiMode(uint32_t agent, uint32_t mode);
void CharCliSendSetAllyTarget(uint32_t agent, uint32_t target);
void CharCliSendAllyDropBundle(uint32_t agent);
void CharCliSendAllySkill(uint32_t agent, uint32_t slot);
void CharCliSendAddHero(uint32_t hero);
void CharCliSendKickHero(uint32_t hero);
void CharCliSendMercenary(uint32_t hero, uint32_t character);

// Compass (combat instances): pings, and a drawing of at most 16 points
// {x, y} sent as (y << 16) | (x & 0xFFFF).
void CharCliSendCompassPing(uint32_t agent, float x, float y, uint32_t plane);
void CharCliSendCompassPing2(float x, float y, uint32_t plane);
void CharCliSendCompassDrawing(uint32_t value, uint32_t count, const int16_t (*points)[2]);

// Uses the skill in slot of agent's bar on target (combat instance, a
// standing own character, a ready slot): it waits on the bar and goes out as
// 32 (skills of type 14) or 63.
void CharCliSendUseSkill(uint32_t agent, uint32_t slot, uint32_t target, uint32_t flag);

// Own-character actions.
void CharCliSendCoreAction0(uint32_t agent, uint32_t flag);
void CharCliSendRequest33();
void CharCliSendRequest34(uint32_t value);
void CharCliSendRequest37(uint32_t value, uint32_t flag);
void CharCliSendDropBundle();
void CharCliSendInteract(uint32_t agent);
void CharCliSendCoreAction2(uint32_t agent, uint32_t flag);
void CharCliSendCoreAction3(uint32_t agent, uint32_t flag);
void CharCliSendCoreAction5(uint32_t agent, uint32_t flag);
void CharCliSendRequest66(uint32_t agent);
void CharCliSendRequest75(uint32_t agent, uint32_t value);
void CharCliSendRequest46(uint32_t a, uint32_t b, uint32_t c);
void CharCliSendGuildRegister(uint32_t value, const char16_t* name, const char16_t* tag);
// Request 52 (a vendor's value: the kind in the top byte); false when the
// own character may not act and nothing was sent.
bool CharCliSendRequest52(uint32_t value);
void CharCliSendRequest53(uint32_t value);
void CharCliSendRequest68(uint32_t kind);
void CharCliSendRequest76(uint32_t value);

// Moves: a click move (local path move, then 55) and map travel (65), each
// only for a point inside the map rectangle; the position report (64), sent
// only when the own character moved by 1 or changed plane since the last.
void CharCliSendWalkToPoint(float x, float y, uint32_t plane);
void CharCliSendMoveToPoint(float x, float y, uint32_t plane);
void CharCliSendPositionReport();
// The walking's entry to the position report: a stop re-sends the own
// character's position as its stop point (64, under the same rule).
void CharCliSyncActionPosition();
// 1 while the own character's agent moves (its velocity is not zero) or a
// click move still has legs to walk; 0 without an own character.
uint32_t CharCliIsPlayerMoving();

// A merchant transaction: 70 with both quantity lists (a missing one sent as
// 1 per item), or 67 when neither remains (a first list equal to the items'
// current quantities is dropped). At most 16 items per list. False when the
// own character may not act and nothing was sent.
bool CharCliSendTransaction(uint32_t kind, uint32_t value1, uint32_t count1, const uint32_t* items1,
                            const uint8_t* quantities1, uint32_t value2, uint32_t count2, const uint32_t* items2,
                            const uint8_t* quantities2);

// The per-character preference block (at most 256 bytes), with an own
// character only.
void CharCliSendPrefsBlock(uint32_t size, const void* data);
// A vote of 0-5 (a stored preference above 5 sends nothing).
void CharCliSendVote(const char16_t* text, uint32_t value);
void CharCliSendVisibility(uint32_t flags, uint32_t mask);
void CharCliSendTitleSelect(uint32_t title);
void CharCliSendTitleClear();

// Requests without preconditions (the values as the sending windows give them).
void CharCliSendRequest24(uint32_t value);
void CharCliSendRequest25(uint32_t agent, uint32_t effect);
void CharCliSendRequest26(uint32_t agent, uint32_t effect);
void CharCliSendRequest27(uint32_t kind, uint32_t agent);
void CharCliSendRequest29(uint32_t agent, uint32_t value);
void CharCliSendWeaponSet(uint32_t agent, uint32_t a, uint32_t b);
void CharCliSendRequest40(uint32_t value);
void CharCliSendRequest43(uint32_t value);
void CharCliSendRequest58(uint32_t agent, uint32_t value);
void CharCliSendRequest59(uint32_t agent);
// Game message 61 {player number}: the player the own character targets.
void CharCliSendPlayerTarget(uint32_t player);
void CharCliSendRequest60(uint32_t value);
// Equipping: game message 41 {item} puts an item on the own character, 42
// {agent, item} on an active hero.
void CharCliSendRequest41(uint32_t item);
void CharCliSendRequest42(uint32_t agent, uint32_t item);
void CharCliSendRequest72(uint32_t a, uint32_t b, uint32_t c);
void CharCliSendRequest73(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void CharCliSendRequest77(uint32_t value);
void CharCliSendRequest82();
void CharCliSendRequest83(uint32_t value);
void CharCliSendRequest88(uint32_t a, uint32_t b);

// Vendor requests of a standing own character (at most 4 values; a design of
// seven values; at most 16 items per list).
void CharCliSendRequest45(uint32_t value, uint32_t flag, uint32_t count, const uint32_t* values);
void CharCliSendRequest49(uint32_t value, const uint32_t* design);
void CharCliSendRequest69(uint32_t kind, uint32_t flag, uint32_t value1, uint32_t count1, const uint32_t* items1,
                          uint32_t value2, uint32_t count2, const uint32_t* items2);
void CharCliSendRequest71(uint32_t kind, const char16_t* name);
// Whether the requests that need a standing own character are sent now
// (false: the own character is missing or cannot act, and they are dropped).
bool CharCliOwnIsStanding();

// Forwarders into the skill store and the own character's steering (turning
// only with a standing own character, steering with an own character).
uint32_t CharCliUseSkillSlot(uint32_t agent, uint32_t slot, uint32_t target);
uint32_t CharCliCancelSkillSlot(uint32_t agent, uint32_t slot);
void CharCliSetSkillSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy);
void CharCliLoadSkillBar(uint32_t agent, uint32_t count, const uint32_t* skills);
void CharCliSwapSkillSlots(uint32_t agent, uint32_t a, uint32_t b);
void CharCliTurnKeys(float rate);
void CharCliSetSteering(bool on);
// The standing own character's steering direction {x, y} (the steering turn
// follows it).
void CharCliSetOwnDirection(const float* vector);

// Keyboard move of the standing own character: the move vector is direction
// x speed, the kind follows the forward sign a and the side sign c
// (forward 2/1/3, none 7/1/8, backward 5/4/6 for c < 0, = 0, > 0); a
// refused local move stops the own character. 54 goes out when send is set.
void CharCliSendMoveKeys(const float* direction, int32_t a, float speed, int32_t c, bool send);
// Attribute forwarders.
void CharCliIncreaseAttribute(uint32_t agent, uint32_t attribute);
void CharCliDecreaseAttribute(uint32_t agent, uint32_t attribute);
// Asks for count attributes of agent at the given levels (8).
void CharCliSetAttributes(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* levels);
