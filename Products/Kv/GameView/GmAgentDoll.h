// GmAgentDoll: binds a character doll (GmDoll, its child 1) to one agent of
// the world: the player's own character, another player's, a hero or a
// henchman. It loads the agent's look, keeps the equipment slots in step
// with the agent's inventory, shows the guild cape and the player's
// equipment-visibility choices, and takes items and gold dropped on it.
// GmAgentDollProc is declared in GmGold.h; the selection overlay (child 2)
// is GmAgentDollOverlayProc. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmGold.h"

// Style bits of the agent doll.
enum : uint32_t {
    GM_AGENT_DOLL_STYLE_FLOOR = 0x400,      // the doll stands on a floor (message 79)
    GM_AGENT_DOLL_STYLE_BORDER = 0x800,     // a border frame around it
    GM_AGENT_DOLL_STYLE_TIP = 0x1000,       // a tooltip with the agent's name
};

enum : uint32_t {
    GM_AGENT_DOLL_MSG_FLOOR = 79,       // const GmDollFloorColour*
    GM_AGENT_DOLL_MSG_HIGHLIGHT = 80,   // flag
    GM_AGENT_DOLL_MSG_SELECTED = 81,    // flag
    GM_AGENT_DOLL_MSG_FRAMING = 82,     // const GmDollFraming*
    GM_AGENT_DOLL_MSG_CAPE = 83,        // const uint32_t[7], or null
    GM_AGENT_DOLL_MSG_VIEW = 84,        // const GmDollView*
    GM_AGENT_DOLL_NOTIFY_BUTTON = 8,    // the doll's mouse button record
    GM_AGENT_DOLL_NOTIFY_HOVER = 9,     // the doll's enter/leave word
    GM_AGENT_DOLL_CHILD_BORDER = 0,
    GM_AGENT_DOLL_CHILD_DOLL = 1,
    GM_AGENT_DOLL_CHILD_OVERLAY = 2,
    GM_AGENT_DOLL_DRAG_GOLD = 4,
    GM_AGENT_DOLL_DRAG_ITEM = 5,
    GM_AGENT_DOLL_ACCEPT_GOLD = 5,
    GM_AGENT_DOLL_ACCEPT_ITEM = 6,
};

// The selection overlay's messages: 64 highlighted, 65 selected.
enum : uint32_t {
    GM_AGENT_DOLL_OVERLAY_HIGHLIGHT = 64,
    GM_AGENT_DOLL_OVERLAY_SELECTED = 65,
    GM_AGENT_DOLL_OVERLAY_SELECTED_ART = 257163,
    GM_AGENT_DOLL_OVERLAY_HIGHLIGHT_ART = 265544,
};

// The display flags of the own character's equipment-visibility word v in
// a map of instance type t with map flags f, with or without a custom cape.
uint32_t GmAgentDollVisibility(uint32_t v, uint32_t t, uint32_t f, bool customCape);

uint32_t GmAgentDollOverlayProc(const FrMsgRecord* record, uintptr_t arg, void* out);
