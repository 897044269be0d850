// ScoreSummary: the small heads-up panel that names the two sides of a
// competitive game, each in its side's colour (ConstGetColorB of its colour
// index), or shows one white line when the game has no sides (both colour
// indexes 0). When a side's name changes, a burst (CompassQuestEffectProc)
// flashes at that name: at the left end of side A's, at the right end of
// side B's. The game view creates it as its child 99 on broadcast
// 0x10000156 (creation parameter: const StateMsgText180*) and sends it
// each later record as message 64. Main event context's thread.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the panel.
enum : int32_t {
    SCORE_SUMMARY_NAME_A = 0,
    SCORE_SUMMARY_NAME_B = 1,
    SCORE_SUMMARY_BURST_A = 2,
    SCORE_SUMMARY_BURST_B = 3,
    SCORE_SUMMARY_LINE = 4,
};
// Message 64: a new record (arg: const StateMsgText180*).
constexpr uint32_t SCORE_SUMMARY_MSG_RECORD = 64;
// The burst's offset in from the name's end and its smallest half size.
constexpr float SCORE_SUMMARY_BURST_INSET = 12.0f;
constexpr float SCORE_SUMMARY_BURST_MIN = 24.0f;

uint32_t ScoreSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
