// ChCliHero: the character client's pet table and hero store (the hero pool
// and the activated heroes), their UI messages and their queries. The
// message functions that feed them are declared in ChCli.h.
#pragma once

#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliInt.h"

#include <cstdint>

// An item's look as a hero copies it: model file id, flags byte and value
// (all 0 for no item).
struct ChCliLookItem {
    uint32_t fileId;
    uint32_t flags;
    uint32_t value;
};
ChCliLookItem ChCliLookOfItem(uint32_t item);

// Lookups (null when absent).
ChCliPet* ChCliPetFind(ChCliContext* context, uint32_t agent);
ChCliActiveHero* ChCliHeroFind(ChCliContext* context, uint32_t agent);
ChCliHeroPoolEntry* ChCliHeroFindData(ChCliContext* context, uint32_t hero);

// The stores' sides of messages 86 and 87, the agent removal and agent value
// 37 (each does nothing for an agent it does not hold); the exported
// PetSet*, PetRemove, HeroSet*, HeroRemoveAgent, HeroSetLevelByAgent and CharCliGetPet
// call these with the thread's context.
void ChCliPetSetAiMode(ChCliContext* context, uint32_t agent, uint32_t mode);
void ChCliPetSetTarget(ChCliContext* context, uint32_t agent, uint32_t target);
void ChCliPetRemove(ChCliContext* context, uint32_t agent);
uint32_t ChCliPetGet(ChCliContext* context, uint32_t agent, ChCliPetEntry* out);
void ChCliHeroSetAiMode(ChCliContext* context, uint32_t agent, uint32_t mode);
void ChCliHeroSetTarget(ChCliContext* context, uint32_t agent, uint32_t target);
void ChCliHeroRemoveAgent(ChCliContext* context, uint32_t agent);
void ChCliHeroSetLevel(ChCliContext* context, uint32_t agent, uint32_t level);

// The pool entry of hero takes look: 0 clears the look words (the name is
// kept); otherwise the own character's look and name (19 characters at most).
void HeroSetCustomLook(uint32_t hero, uint32_t look);

// Queries.
const ChCliActiveHero* CharCliNextActiveHero(uint32_t* cursor);
const ChCliHeroPoolEntry* CharCliNextHeroData(uint32_t* cursor);
const ChCliActiveHero* CharCliFindHero(uint32_t agent);
const ChCliHeroPoolEntry* CharCliFindHeroData(uint32_t hero);
uint32_t CharCliIsHeroDisabled(uint32_t hero);
uint32_t CharCliGetActiveHeroCount();
uint32_t CharCliGetHeroDataCount();
// The hero limit of the character's hero pool (the most activated heroes),
// and its setter.
uint32_t CharCliGetHeroLimit();
void HeroSetLimit(uint32_t limit);
uint32_t CharCliNextPet(uint32_t* cursor);

// Mercenaries: release (disable, clear the look, kick, 78 {hero, 0}) and
// assign with chatter line k: the hero takes the own appearance word as its
// custom look with the own equipment and name, then kick, 78 {hero, k + 1}.
void CharCliReleaseMercenary(uint32_t hero);
void CharCliAssignMercenary(uint32_t hero, uint32_t character);
