// ScoreChart: the score chart window (the game view's registry row 41,
// form "ScoreChart"): a drop list that chooses which of the three score
// values is charted, the history chart (ScoreHistory) and a horizontal
// scroll bar that pages the chart back in time. The window forwards the
// choice and the scroll position to the chart and keeps the bar's range in
// step with the chart's length; while the bar stands at its newest end,
// new data keep the newest samples in view. The choice is one value for
// the whole program run. Main event context's thread.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of the window.
enum : int32_t {
    SCORE_CHART_HISTORY = 0,
    SCORE_CHART_DROP_LIST = 1,
    SCORE_CHART_SCROLL = 2,
};
// Message 64 of the window: {series index, shown}, passed on to the chart.
constexpr uint32_t SCORE_CHART_MSG_SHOW = 64;
// The drop list's items (value, string id) in order, and the first choice.
constexpr uint32_t SCORE_CHART_ITEMS = 3;
constexpr uint32_t SCORE_CHART_ITEM_VALUES[SCORE_CHART_ITEMS] = {2, 0, 1};
constexpr uint32_t SCORE_CHART_ITEM_TEXTS[SCORE_CHART_ITEMS] = {53736, 53227, 53228};
constexpr uint32_t SCORE_CHART_FIRST_CHOICE = 2;
// The bar's steps: a line and a page, and the room kept past the content.
constexpr int32_t SCORE_CHART_LINE = 32, SCORE_CHART_PAGE = 128;

// The chart choice of this program run (2 until the player chooses).
uint32_t ScoreChartChoice();
// Back to the first choice (a new program run; tests).
void ScoreChartResetChoice();

uint32_t ScoreChartWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
