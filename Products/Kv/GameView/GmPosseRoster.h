// GmPosseRoster: a row of small agent dolls (GmAgentDoll) showing the
// player's own character and the heroes the player has in the party, padded
// with empty figures up to eight cells. Clicking a figure selects that
// character; every roster shares one selection. The procedure and its
// message 64 (GM_POSSE_MSG_AGENT) are declared in GmGold.h.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmGold.h"

enum : uint32_t {
    GM_POSSE_MSG_SELECT = 65,               // agent id: select it
    GM_POSSE_NOTIFY_SELECTED = 6,           // the newly selected agent
    GM_POSSE_MEMBER_BASE = 0x1000000,       // child id of a member figure: agent + this
    GM_POSSE_CELLS = 8,
};

constexpr uint32_t GM_POSSE_MEMBER_STYLE = 0x1F00;
constexpr uint32_t GM_POSSE_PLACEHOLDER_STYLE = 0xF00;
constexpr float GM_POSSE_CELL_MAX = 45.0f;
// Floor colours (bytes in memory order).
constexpr uint32_t GM_POSSE_FLOOR_MEMBER = 0xFF100060u;    // 96, 0, 16, 255
constexpr uint32_t GM_POSSE_FLOOR_SELECTED = 0xFFF0D050u;  // 80, 208, 240, 255
constexpr uint32_t GM_POSSE_FLOOR_EMPTY = 0xFF000000u;     // 0, 0, 0, 255

// The selection every roster shares (0 while no roster lives), and how many
// rosters live.
uint32_t GmPosseSharedSelection();
uint32_t GmPosseRosterCount();
