// VnUnlockSkill: the skill unlock page of the vendor window
// (VnUnlockSkillProc, kind 16). The player unlocks skills for the whole
// account: ten profession buttons ask the server for a profession's skills
// (request 52 with kind 16 and the profession in bits 16-23), the server's
// offer fills the skill list (unlocked ones marked and dimmed), the points
// displays show the balance and the selected skill's price (1000 points of
// price kind 2, or 3000 of kind 3 for an elite skill), the credit summary
// the account's credits, and the unlock button sends request 52 with kind
// 16 and the skill's request form. The account's unlock broadcast marks the
// listed skill unlocked.
//
// Offers come from the server: ids of 0 or outside the skill table add no
// entry (logged). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Panel children.
enum : int32_t {
    VN_USKILL_SUMMARY = 0,    // the account credit summary
    VN_USKILL_BUTTON = 1,     // unlock
    VN_USKILL_EXIT = 2,
    VN_USKILL_DIALOG = 3,     // refusals
    VN_USKILL_LIST = 4,       // the skill list control
    VN_USKILL_BALANCE = 5,    // points display, balance
    VN_USKILL_PRICE = 6,      // points display, price
    VN_USKILL_HELP = 7,
    VN_USKILL_PROFESSION = 8,   // 8-17: the profession buttons
    VN_USKILL_PROFESSIONS = 10,
};

constexpr uint32_t VN_USKILL_REQUEST = 0x10000000;
constexpr uint32_t VN_USKILL_SOUND = 144759;
// List entry extra flags: an unlocked skill (bits 0 and 2), one to unlock.
constexpr uint32_t VN_USKILL_UNLOCKED = 5;
// The skill list's kind on this page.
constexpr uint32_t VN_USKILL_LIST_KIND = 4;
// Prices.
constexpr uint32_t VN_USKILL_POINTS = 1000, VN_USKILL_POINTS_ELITE = 3000;
// Texts.
enum : uint32_t {
    VN_USKILL_TEXT_UNLOCK = 1078,
    VN_USKILL_TEXT_HELP = 1079,
    VN_USKILL_TEXT_HEADING = 58902,   // {10: the profession's name}
};

// The profession of button i (0-9, child 8 + i).
uint32_t VnUnlockSkillProfession(uint32_t button);
// A skill's price in points and price kind.
void VnUnlockSkillPrice(uint32_t skill, uint32_t* points, uint32_t* priceKind);
