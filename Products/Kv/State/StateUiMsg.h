// StateUiMsg: the ids of the game-state modules' UI messages and their
// argument records. Every field is 32 bits wide except pointers, which are
// pointer-sized; a record is valid only during the broadcast (StateMsg.h).
// Each module adds the messages it raises.
#pragma once

#include <cstdint>

enum : uint32_t {
    // Argument: the agent id itself (no record). The own player's agent got
    // the avatar command of message 178.
    UI_MSG_OWN_AGENT_COMMAND = 0x10000007,
    // No argument: the server reported the player's agent on a new map.
    UI_MSG_AGENT_INIT_REPORTING = 0x10000013,
    // StateMsgPlayer: the own character reported in; the own player number.
    UI_MSG_OWN_PLAYER = 0x10000021,
    // StateMsgAgentName: a minion's name changed.
    UI_MSG_MINION_NAME = 0x1000001e,
    // StateMsgAgentItem: an agent took a bundle into its slot 0.
    UI_MSG_BUNDLE_EQUIPPED = 0x10000031,
    // StateMsgAgent: an agent's bundle left its slot 0.
    UI_MSG_BUNDLE_REMOVED = 0x10000032,
    // StateMsgAgent: an agent joined the henchman list.
    UI_MSG_HENCHMAN_ADDED = 0x10000036,
    // StateMsgAgent: an agent left the henchman list.
    UI_MSG_HENCHMAN_REMOVED = 0x10000037,
    // No argument: the own character was stopped and released from local tracking.
    UI_MSG_OWN_STOPPED = 0x1000004f,
    // Argument: the player number itself (no record). A player's link changed.
    UI_MSG_PLAYER_LINK = 0x10000048,
    // Argument: the new skill id itself (no record). A known skill was
    // replaced by another (message 202).
    UI_MSG_SKILL_REPLACED = 0x10000054,
    // StateMsgPlayerTitle: a player's title word changed.
    UI_MSG_PLAYER_TITLE = 0x10000064,
};

struct StateMsgAgent {
    uint32_t agent;
};

struct StateMsgPlayer {
    uint32_t player;
};

struct StateMsgAgentItem {
    uint32_t agent;
    uint32_t item;
};

struct StateMsgAgentName {
    uint32_t agent;
    const char16_t* name;  // the stored name, null-terminated
};

struct StateMsgPlayerTitle {
    uint32_t player;
    uint32_t title;
};
