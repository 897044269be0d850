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
    GMCTL_SKPROG_MSG_INTERRUPTED = 66,   // 0: the interrupted look (the bar stops)
    GMCTL_SKPROG_MSG_GET_SKILL = 67,     // out: uint32_t, the skill (required)
    GMCTL_SKPROG_MSG_SKILL = 68,         // skill id: its icon, tooltip and name
    GMCTL_SKPROG_MSG_TIME = 69,          // const float*: the activation time the bar runs over
};
// The control raises this notification to its parent when its bar's run ends.
constexpr uint32_t GMCTL_SKPROG_NOTIFY_RUN_OUT = 6;

// Style bit: no skill icon, the bar alone.
constexpr uint32_t GMCTL_SKPROG_STYLE_NO_ICON = 0x400;

uint32_t GmCtlSkProgressProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The layout of a control w x h with or without its icon and a bar whose
// measured height is m, counted from the top left: out = {icon side s, bar
// x, bar top, bar width, bar height}. Wide (w / h >= 1.2): the bar right of
// the icon, centred on the height; otherwise under the icon's width, above
// the icon, or below the control with the upper-half flag.
void GmCtlSkProgressLayout(float w, float h, bool icon, float m, bool upper, float* out);
// The bar child's measured height (0 without a bar).
float GmCtlSkProgressBarHeight(HFrame frame);

// The glow over the icon: a nine-part 16 x 16 texture faded in to a peak
// and, after the fade-in, out again (never with an infinite fade-out time).
struct GmCtlSkGlowParam {
    uint32_t texture;      // file id
    float insets[4];       // left, bottom, right, top
    float fadeIn, peak, fadeOut;
};
extern const GmCtlSkGlowParam GMCTL_SK_GLOW_A;   // the completed look
extern const GmCtlSkGlowParam GMCTL_SK_GLOW_B;   // the interrupted look, quick
extern const GmCtlSkGlowParam GMCTL_SK_GLOW_C;   // the interrupted look, slow
// Created with a pointer to its (static) parameter record.
uint32_t GmCtlSkGlowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
