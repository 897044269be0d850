// GmHeroCommander: the fixed slot 0-6 of each of the player's heroes for as
// long as it stays in the party (it chooses the hero's commander windows and
// key actions), and the hero's ordinal among the player's heroes in the
// party's hero list. Kept in the in-game UI context. Main context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmContext.h"

// The hero's place among the own player's heroes in the party list, or -1.
int32_t GmHeroCommanderOrdinal(uint32_t hero);
// The hero's entry, made in the lowest free slot when absent (null, logged,
// when no slot is free).
GmHeroEntry* GmHeroCommanderGetOrAdd(uint32_t hero);
// A hero joined: its entry with its ordinal (null, logged, for a hero the
// party list does not hold or when no slot is free).
GmHeroEntry* GmHeroCommanderAdd(uint32_t hero);
// A hero left: frees its slot and renumbers the heroes after it.
void GmHeroCommanderRemove(uint32_t hero);
// The hero list changed: drops heroes no longer listed, adds new ones and
// reopens remembered windows.
void GmHeroCommanderSync();
GmHeroEntry* GmHeroCommanderFind(uint32_t hero);
GmHeroEntry* GmHeroCommanderBySlot(uint32_t slot);
// Walks the used slots in slot order from *cursor (advanced); null at the end.
GmHeroEntry* GmHeroCommanderNext(uint32_t* cursor);
