// MsCliNeighbour: what the map and mission client calls in the other
// game-state modules at the start and the end of a game, and the sub-stores
// of the mission group that are kept apart (tournaments, feat boards,
// observed matches, download manifests).
#pragma once

#include <cstdint>

// The per-game resets of the other modules, in the order the end of a game
// runs them (the character client's is ChCliContextReset).
void AcctCliResetGame();
void CiCliStopGame();
void PyCliReset();
void ItCliReset();
void GuCliResetGame();
void TrdCliReset();
// The guild client's start of a game and its high mark (sent with every
// game-server connection request).
void GuCliBeginGame();
uint32_t GuCliGetHighMark();
// Message 412: the item client's download-finished notifications start.
void ItCliEnableFileNotify();
// The own party's id (the mission team of that index is the own team).
uint32_t PyCliGetOwnPartyId();

// Sub-stores: each takes the handler record of its message (code first).
void MsCliTournMsg(uint32_t code, const void* record);
void MsCliFeatMsg(uint32_t code, const void* record);
void MsCliObserveMsg(uint32_t code, const void* record);
void MsCliManMsg(uint32_t code, const void* record);
// The manifests' start-of-map check (message 384, instance type 0, not observing).
void MsCliManStartOfMap();
// The end of the manifest work at the end of a game.
void MsCliManEndGame();
// Clears, stamps and saves the manifest cache (a language change).
void MsCliManInvalidateCache();
