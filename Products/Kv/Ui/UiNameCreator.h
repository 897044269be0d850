// UiNameCreator: the control in which the player types a character name
// (kind 0), a guild name (1) or a guild tag (2). It offers the alphabets the
// account's territory allows (a drop list, hidden with its caption when
// there is one), checks the text against the name rules (GmName.h) on every
// change, marks the offending characters in the edit box, shows a message
// and one rule line per rule of the alphabet with a passed or failed icon,
// and reports validity to its owner (notification 6 after every check the
// player caused). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The creation record (a pointer to one is the creation parameter).
struct UiNameCreatorCreate {
    uint32_t kind;   // 0-2 (above is an assertion)
};

// Control messages.
enum : uint32_t {
    UI_NAME_MSG_GET_TEXT = 64,     // arg: capacity in characters; out: char16_t buffer
    UI_NAME_MSG_GET_LENGTH = 65,   // out: uint32_t length
    UI_NAME_MSG_IS_VALID = 66,     // out: uint32_t, 1 when the last check failed no rule
};

// Children.
enum : int32_t {
    UI_NAME_ALPHABETS = 0,
    UI_NAME_EDIT = 1,
    UI_NAME_HINT = 2,
    UI_NAME_CAPTION = 3,
    UI_NAME_MESSAGE = 4,
    UI_NAME_FIRST_LINE = 5,        // rule line n is child 5 + n (n 0-5)
};

// The rule lines' icons: a 64 x 64 texture of four 32 x 32 cells.
constexpr uint32_t UI_NAME_RULE_ART = 157942;
constexpr uint32_t UI_NAME_ICON_PASSED = 1;
constexpr uint32_t UI_NAME_ICON_FAILED = 3;

uint32_t UiNameCreatorProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// A rule line; creation parameter: a pointer to its record.
struct UiNameRuleLineCreate {
    uint32_t line;   // 0-5 (above is an assertion)
    uint32_t kind;
};
enum : uint32_t {
    UI_NAME_RULE_MSG_ALPHABET = 64,   // arg: alphabet 0-4, 5 not set
    UI_NAME_RULE_MSG_PASSED = 65,     // arg: 0 or 1
};
// Its children: 0 the icon, 1 the text.
uint32_t UiNameRuleLineProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The rule bits a checklist line shows (line 0-5).
uint32_t UiNameRuleBits(uint32_t line);
// The text a rule line shows (string id, and parameter 1 in *param).
uint32_t UiNameRuleText(uint32_t line, uint32_t kind, uint32_t alphabet, uint32_t passed, int32_t* param);
