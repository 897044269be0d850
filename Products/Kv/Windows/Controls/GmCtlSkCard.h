// GmCtlSkCard: the skill card, a panel that shows one skill for a character:
// its icon, name, an optional tag line ("learned" / "not learned yet"), its
// cost and timing figures (GmCtlSkStat) and its description at the
// character's rank. The skill lists show it for the selected skill; a press
// on it drags the skill when the parent allows:
//   notification 7 {skill, uint32_t* permission, preset 0}: non-zero allows,
//   notification 6 {skill, float[2]* drag image size, preset 56 x 56}.
// The drag carries the value 8 and the data {skill, agent, 8}.
// Its layout is one of the forms GMCTL_SKCARD_FORM_TAG and _NO_TAG, applied
// as the tag line shows or hides. Main context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Control messages.
enum : uint32_t {
    GMCTL_SKCARD_MSG_AGENT = 64,   // arg: the agent the description is written for (0: none)
    GMCTL_SKCARD_MSG_FLAGS = 65,   // arg: bit 0 dims the icon; bit 1 tag 903, else bit 2 tag 904
    GMCTL_SKCARD_MSG_SKILL = 66,   // arg: skill id (0: none)
};

// Children.
enum : int32_t {
    GMCTL_SKCARD_CHILD_ICON = 0,
    GMCTL_SKCARD_CHILD_COST = 1,       // energy (3) or adrenaline (1)
    GMCTL_SKCARD_CHILD_TIME = 2,       // activation time (5)
    GMCTL_SKCARD_CHILD_RECHARGE = 3,   // recharge (6)
    GMCTL_SKCARD_CHILD_EXTRA = 4,      // the kind-7, kind-4 or kind-9 figure
    GMCTL_SKCARD_CHILD_DESC = 5,       // a scrolling view of the marked-up description
    GMCTL_SKCARD_CHILD_TAG = 6,
    GMCTL_SKCARD_CHILD_NAME = 7,
};

inline constexpr const char16_t* GMCTL_SKCARD_FORM_TAG = u"GmCtlSkList-Description-Tag";
inline constexpr const char16_t* GMCTL_SKCARD_FORM_NO_TAG = u"GmCtlSkList-Description-NoTag";

uint32_t GmCtlSkCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
