// GmCoreAction: the few things the player can do to an agent without a
// skill (attack, go to or talk to it, and the server's interactions for
// special kinds of agents): which an agent offers and which is its default,
// their execution as requests through the character client, and the core
// action control, a small drop menu listing the target's actions. Also the
// hint text control, a marked-up text on a light framed panel. Main context.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Actions 0-5 (6 = none); their menu commands are 24 + action, plus the
// call-out command 3.
enum : uint32_t {
    GMCORE_ATTACK = 0,
    GMCORE_APPROACH = 1,
    GMCORE_ACTION_2 = 2,
    GMCORE_ACTION_3 = 3,
    GMCORE_TRADE = 4,
    GMCORE_ACTION_5 = 5,
    GMCORE_NONE = 6,
    GMCORE_COMMAND_CALL = 3,
    GMCORE_COMMAND_FIRST = 24,
    GMCORE_EMPTY_VALUE = 31,
};

// Control messages of the core action control.
enum : uint32_t {
    GMCORE_MSG_AGENT = 64,    // arg: agent id
    GMCORE_MSG_NAME = 65,     // arg: wide name (fewer than 20 characters)
    GMCORE_MSG_TEXT_A = 66,   // arg: text pointer
    GMCORE_MSG_TEXT_B = 67,   // arg: text pointer
};

// The broadcast of action 4: the game view's trade request {agent id}.

// The menu captions.
constexpr uint32_t GMCORE_TEXT_EMPTY = 38889;
constexpr uint32_t GMCORE_TEXT_CALL = 38888;

// The default action of agent (0-5, 6 = none).
uint32_t GmCoreActionGetDefault(uint32_t agent);
// The menu commands of agent's menu, in order (empty without an avatar or
// while observing).
void GmCoreActionListFor(uint32_t agent, std::vector<uint32_t>* out);
// The caption string of a menu command (for agent, whose life matters to 25).
uint32_t GmCoreActionLabel(uint32_t command, uint32_t agent);
// Sends action's request for agent; noCall 1 keeps the call flag off.
void GmCoreActionExecute(uint32_t action, uint32_t agent, uint32_t noCall);
// Runs command 3 or 24-29 for the control's target agent.
void GmCoreActionRunCommand(HFrame control, uint32_t command);

uint32_t GmCoreActionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmHintTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
