// GmAgentNameLabel: a one-line control showing an agent's name and, for
// characters, its professions and level, kept up to date by the avatar and
// character broadcasts. Panels that show agents create it and tell it which
// agent or which player to show (messages 64-70). Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// Style bits.
enum : uint32_t {
    GMLABEL_NO_LEVEL = 0x400,     // the profession line without the level
    GMLABEL_NO_NAME = 0x800,      // no name child
    GMLABEL_HALF = 0x1000,        // content opacity 0.5
    GMLABEL_CHARACTER = 0x2000,   // the agent counts as a character
};

// Control messages.
enum : uint32_t {
    GMLABEL_MSG_AGENT = 64,        // arg: agent id (0 clears)
    GMLABEL_MSG_COLOUR = 65,       // arg: pointer to an ARGB word
    GMLABEL_MSG_ACTIVE = 66,       // arg: 0 freezes the texts, else unfreezes and refreshes
    GMLABEL_MSG_EFFECTS = 67,      // arg: the texts' default effect flags
    GMLABEL_MSG_PLAYER = 68,       // arg: player number (0 clears)
    GMLABEL_MSG_NAME = 69,         // arg: encoded text
    GMLABEL_MSG_PROFESSIONS = 70,  // arg: pointer to GmProfessionLine
};

// The children.
constexpr int32_t GMLABEL_CHILD_NAME = 0;
constexpr int32_t GMLABEL_CHILD_PROFESSIONS = 1;

struct GmProfessionLine {
    uint32_t primary;
    uint32_t secondary;
    int32_t level;   // -1: none
};

// The profession line: 825 {10 primary [, 1 level]} without a secondary,
// 826 {10 primary, 11 secondary [, 1 level]} with one, 705 {1 level} for a
// level alone, 1 for nothing. Profession 0 is none.
EncodedText GmProfessionText(uint32_t primary, uint32_t secondary, int32_t level);
// The profession line of agent's character (level unless noLevel).
EncodedText GmAgentProfessionText(uint32_t agent, bool noLevel);
// The agent a character broadcast's record names (the character made, its
// level, its professions, a minion's name); 0 without a record or for
// another message.
uint32_t GmCharMsgAgent(uint32_t id, uintptr_t arg);

uint32_t GmAgentNameLabelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
