// UiChInfo: the information panel of the character selection screen (its
// child 14 "Info"): the selected character's name, professions, kind
// (campaign-free or not), campaign, level and last place, read from the
// character's summary in the account's list (UiChSummary.h). A summary that
// does not decode shows the not-valid notice (string 460) instead. Main event
// context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Text/TextApi.h"

// Control messages (every out pointer is a uint32_t and required).
enum : uint32_t {
    UI_CHINFO_MSG_CAMPAIGN = 64,       // out: campaign (-1 when not valid)
    UI_CHINFO_MSG_CAMPAIGN_FREE = 65,  // out: panel flags bit 0
    UI_CHINFO_MSG_PROFESSION = 66,     // out: primary profession (11 when not valid)
    UI_CHINFO_MSG_SECONDARY = 67,      // out: secondary profession (11 when not valid)
    UI_CHINFO_MSG_VALID = 68,          // out: panel flags bit 1
    UI_CHINFO_MSG_SHOW = 69,           // arg: the character's name
};

// Children: engine texts, laid out top down in the order 3, 4, 6, 0, 1, 2, 5.
enum : int32_t {
    UI_CHINFO_CAMPAIGN = 0,
    UI_CHINFO_LEVEL = 1,
    UI_CHINFO_PLACE = 2,
    UI_CHINFO_NAME = 3,
    UI_CHINFO_PROFESSIONS = 4,
    UI_CHINFO_NOT_VALID = 5,
    UI_CHINFO_KIND = 6,
};

// The panel; creation parameter: the character's name (wide, up to 20 characters).
uint32_t UiChInfoProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The professions line: the primary's second name, or string 767 with both
// names; string 3 for primary 0 alone (a primary above 10 counts as 0).
EncodedText UiChProfessionText(uint32_t primary, uint32_t secondary);
