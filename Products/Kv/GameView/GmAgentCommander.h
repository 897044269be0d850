// GmAgentCommander: the command panel of one of the player's heroes
// ("AgentCommander0" .. "AgentCommander6", one per hero slot): portrait,
// health and energy bars, skill bar, effects, three behaviour buttons and
// the target button (attack the selection, clear the target, or drop the
// carried bundle). The game view gives it its agent with message 64.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Children of the window.
enum : int32_t {
    GM_AGENT_CMD_CHILD_DOLL = 3,
    GM_AGENT_CMD_CHILD_EFFECTS = 4,
    GM_AGENT_CMD_CHILD_SKILLS = 5,
    GM_AGENT_CMD_CHILD_ENERGY = 6,
    GM_AGENT_CMD_CHILD_HEALTH = 7,
    GM_AGENT_CMD_CHILD_TARGET = 8,
    GM_AGENT_CMD_CHILD_UPKEEP = 9,
};

enum : uint32_t {
    GM_AGENT_CMD_MSG_AGENT = 64,          // window and buttons: the agent
    GM_AGENT_CMD_MSG_BEHAVIOUR = 65,      // behaviour button: its behaviour 0-2
    GM_AGENT_CMD_MSG_QUERY = 66,          // out word: the window's agent, a button's cell
    GM_AGENT_CMD_MSG_TIP = 67,            // button: out EncodedText its tooltip's text (null: none)
    GM_AGENT_CMD_NOTIFY_CREATED = 7,      // to the parent on create
    GM_AGENT_CMD_NOTIFY_CLOSING = 6,      // to the parent on the close query
};

// Sheet files of the buttons.
enum : uint32_t {
    GM_AGENT_CMD_ART_BEHAVIOUR = 265563,
    GM_AGENT_CMD_ART_TARGET = 265564,
    GM_AGENT_CMD_ART_HOVER = 152636,
};

// Target button cells.
enum : uint32_t {
    GM_AGENT_CMD_CELL_NO_TARGET = 0,
    GM_AGENT_CMD_CELL_TARGET = 1,
    GM_AGENT_CMD_CELL_DISABLED = 2,
    GM_AGENT_CMD_CELL_BUNDLE = 3,
};

// The window's agent (0 none or another frame).
uint32_t GmAgentCommanderAgent(HFrame window);
// Whether the selection is an attackable character: an active character
// of allegiance category 2 or 3.
bool GmAgentCommanderIsFoe(uint32_t agent);
// The cells the buttons would draw now (for the tests and the pixel checks).
uint32_t GmAgentBehaviourCell(HFrame button);
uint32_t GmAgentTargetCell(HFrame button);

uint32_t AgentCommanderWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AgentBehaviourButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AgentTargetButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
