// UiContextNeighbours: the contexts of the in-game UI and the game windows
// that the UI context makes, and the preference value tables the windows
// own. Each is defined by the area that builds it; until then a placeholder
// (UiContextNeighboursPlaceholder.cpp) logs once and makes nothing.
#pragma once

#include <cstdint>

#include "Products/Kv/Shell/PrConst.h"

// The in-game UI context (made, reset for a new account and destroyed with
// the UI context; its destruction destroys the tournament, guild, help-guide
// and observer contexts and the person list) and the person list are the
// game view's (GmContext.h, GmPerson.h).
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmPerson.h"

// The help guide's lists.
void GmHelpCreateLists();
// The tournament, observer and guild window contexts.
void AtnContextCreate();
void ObContextCreate();
void GuildContextCreate();
// The {value, code} pairs of the tournament window's party sort
// (preference value 0).
void AtnSortPrefMap(const PrefCodePair** pairs, uint32_t* count);
// The {value, code} pairs of the skill list's preference values 16-18
// (none for other indexes).
void GmCtlSkPrefValueTable(uint32_t valueIndex, const PrefCodePair** pairs, uint32_t* count);
