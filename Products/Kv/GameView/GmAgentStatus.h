// GmAgentStatus: the agent status panel, the heads-up control showing one
// agent's health bar, energy bar or both with its name label, status icons,
// a party-flag icon and optionally a core-action button. The game view makes
// two for the own character ("StatEnergy", "StatHealth"); the selection
// panel and the party rows make more. It follows the agent's avatar every
// frame and reports clicks as the game view's select broadcasts and as
// call-outs to the party. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Panel style bits.
enum : uint32_t {
    GMSTATUS_NO_DOT = 0x000400,
    GMSTATUS_THIN = 0x000800,
    GMSTATUS_CORE_ACTION = 0x001000,
    GMSTATUS_HIGHLIGHTS = 0x002000,
    GMSTATUS_ENERGY = 0x004000,
    GMSTATUS_HEALTH = 0x008000,
    GMSTATUS_TRACK_AVATAR = 0x010000,
    GMSTATUS_FULL = 0x020000,
    GMSTATUS_TINTED = 0x040000,
    GMSTATUS_DIMMED = 0x080000,
    GMSTATUS_FULL_NON_CHARACTER = 0x100000,
};

// Control messages.
enum : uint32_t {
    GMSTATUS_MSG_AGENT = 64,      // arg: agent id
    GMSTATUS_MSG_ACTIVE = 65,     // arg: 0 inactive, 1 active
    GMSTATUS_MSG_PLAYER = 66,     // arg: player number
    GMSTATUS_MSG_SELECTED = 67,   // arg: 0 or 1
    GMSTATUS_MSG_LABEL_69 = 68,   // arg: passed to the name label as its message 69
    GMSTATUS_MSG_LABEL_70 = 69,   // arg: passed to the name label as its message 70
};

// Children.
enum : int32_t {
    GMSTATUS_CHILD_CORE = 0,
    GMSTATUS_CHILD_FLAG = 1,
    GMSTATUS_CHILD_LABEL = 2,
    GMSTATUS_CHILD_HEALTH = 3,
    GMSTATUS_CHILD_ENERGY = 4,
    GMSTATUS_CHILD_DOT = 5,
};

// State bits.
enum : uint32_t {
    GMSTATUS_DEAD = 0x01,
    GMSTATUS_INACTIVE = 0x02,
    GMSTATUS_MOUSE_OVER = 0x04,
    GMSTATUS_NO_AVATAR = 0x08,
    GMSTATUS_SELECTED = 0x10,
};

// The broadcasts a click raises to the game view: {action flags, agent id}
// and {action flags, player number}.

// The party-flag icon's picture (four 32 x 32 cells on 128 x 32).
constexpr uint32_t GMSTATUS_ART_PARTY_FLAG = 301080;

// The bars' range.
constexpr uint32_t GMSTATUS_BAR_RANGE = 2048;

uint32_t GmAgentStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmAgentStatusFlagProc(const FrMsgRecord* record, uintptr_t arg, void* out);
