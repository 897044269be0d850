// VnLearnSkill: the skill trainer page of the vendor window
// (VnLearnSkillProc, kind 10, form "VnLearnSkill"). It lists the skills the
// trainer teaches in the skill list control (greyed when the character knows
// them already), shows the price of the next skill (one skill point and a
// gold amount from the price table by character total 14 minus total 13)
// and sends the learn request (52 with kind 10 in the top byte and the skill
// in its request form). The learned-skill broadcast greys the entry.
//
// The skill forms shared with the skill unlock vendor: a skill with a
// linked variant is shown as that variant (its display form; the trainer
// only on the maps that ask for it) and a shown variant is requested as the
// skill it stands for (its request form).
//
// The skill list comes from the server: ids of 0 or outside the skill table
// add no entry (logged). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

// Panel children.
enum : int32_t {
    VN_LEARN_ACCEPT = 0,   // "BtnAccept"
    VN_LEARN_CANCEL = 1,   // "BtnCancel"
    VN_LEARN_DIALOG = 2,   // refusals
    VN_LEARN_LIST = 3,     // "ListStock", the skill list control
    VN_LEARN_COST = 4,     // "TxtCost"
};

// The open record of kind 10: the skills offered, each {skill, flag 0 or 1}.
struct VendorLearnRecord {
    VendorOpenRecord head;
    uint32_t count;
    uint32_t zero;
    const uint32_t* pairs;   // count pairs
};

constexpr uint32_t VN_LEARN_REQUEST = 0x0A000000;
constexpr uint32_t VN_LEARN_SOUND = 144759;
// The character totals of the price: total 14 less total 13 (the unspent
// skill points) indexes the price table.
constexpr uint32_t VN_LEARN_TOTAL_ALL = 14;
constexpr uint32_t VN_LEARN_TOTAL_POINTS = 13;
// List entry extra bits: the offer's flag, and a skill the character knows.
constexpr uint32_t VN_LEARN_EXTRA_FLAGGED = 4;
constexpr uint32_t VN_LEARN_EXTRA_KNOWN = 3;
// The learned-skill broadcast for this skill id leaves the list alone.
constexpr uint32_t VN_LEARN_SKILL_IGNORED = 3;
// Texts.
enum : uint32_t {
    VN_LEARN_TEXT_ACCEPT = 1039,
    VN_LEARN_TEXT_COST = 1047,     // {10: the cost line}
    VN_LEARN_TEXT_CAPTION2 = 58900,   // {10: primary, 11: secondary profession}
    VN_LEARN_TEXT_CAPTION1 = 58901,   // {10: primary profession}
};
// Map flag and map kind on which the trainer lists skills in their display form.
constexpr uint32_t VN_SKILL_DISPLAY_MAP_FLAG = 0x40000;
constexpr uint32_t VN_SKILL_DISPLAY_MAP_KIND = 4;

// The display form of a skill: its linked skill when it has one and its
// flags lack CONST_SKILL_FLAG_USE_LINKED, else the skill itself.
uint32_t VnSkillDisplayForm(uint32_t skill);
// The request form: its linked skill when it has one and its flags have
// CONST_SKILL_FLAG_USE_LINKED, else the skill itself.
uint32_t VnSkillRequestForm(uint32_t skill);
// Whether the trainer lists skills in their display form on the current map.
bool VnSkillDisplayFormApplies();
