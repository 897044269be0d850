// GmCtlSkProgress: the skill progress control, a skill icon with a labelled
// bar that shows a skill being used (it fills over the activation time). The
// game view's warm-up display and skill monitor create one per use. Main
// context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Messages of the control.
enum : uint32_t {
    GMCTL_SKPROG_MSG_COMPLETED = 64,     // 0: the completed look
    GMCTL_SKPROG_MSG_FULL = 65,          // completed and full (an instant skill)
    GMCTL_SKPROG_MSG_INTERRUPTED = 66,   // 0: the interrupted look
    GMCTL_SKPROG_MSG_SKILL = 68,         // skill id: its icon, tooltip and name
    GMCTL_SKPROG_MSG_TIME = 69,          // const float*: the activation time the bar runs over
};
// The control raises this notification to its parent when its bar's run ends.
constexpr uint32_t GMCTL_SKPROG_NOTIFY_RUN_OUT = 6;

uint32_t GmCtlSkProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out);
