// ScoreHistory: the score history chart, the body of the score chart
// window. One coloured line per score row of the character client (its row
// number is also its colour index), time running to the right and the value
// (0-255) upwards over a translucent black background, with three dashed
// grid lines, a time axis and a label every 30 seconds. The chart draws
// itself with its own orthographic view of the visible time window instead
// of the frame framework's content layers, and rebuilds its line geometry
// only in the tick after something changed.
//
// Time axis: 32 units stand for 30 seconds; sample k (two seconds each) lies
// at x = k * 32 / 15, so the samples stay aligned with the labels at every
// scroll position. Main event context's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"

// Messages of the chart.
enum : uint32_t {
    SCORE_HISTORY_MSG_SHOW = 64,     // arg: const uint32_t {series index, shown}
    SCORE_HISTORY_MSG_COLUMN = 65,   // arg: the charted value (0-2)
    SCORE_HISTORY_MSG_SCROLL = 66,   // arg: the left edge's x (>= 0)
};
// The notification the chart raises to its parent: how far the content
// extends beyond its width (argument).
constexpr uint32_t SCORE_HISTORY_EXTENT = 6;

// The chart's first size, the bottom margin of the values and the label scale.
constexpr float SCORE_HISTORY_WIDTH = 512.0f, SCORE_HISTORY_HEIGHT = 256.0f;
constexpr float SCORE_HISTORY_MARGIN = 12.0f;
constexpr float SCORE_HISTORY_LABEL_SCALE = 7.0f;
// Units of one label step (30 seconds) and samples in it.
constexpr uint32_t SCORE_HISTORY_STEP = 32, SCORE_HISTORY_STEP_SAMPLES = 15;
// Half the band's thickness.
constexpr float SCORE_HISTORY_HALF_BAND = 1.5f;
// Colours: the background, the labels; a series' alpha.
constexpr uint32_t SCORE_HISTORY_BACKGROUND = 0xC0000000, SCORE_HISTORY_LABEL_COLOUR = 0xFFFFEAB8;
constexpr uint32_t SCORE_HISTORY_SERIES_ALPHA = 192;
// The glyph file of the labels' characters 40-62.
constexpr uint32_t SCORE_HISTORY_FONT_FILE = 111770;
constexpr uint32_t SCORE_HISTORY_FONT_FIRST = 40, SCORE_HISTORY_FONT_END = 63;

// A band vertex (vertex format 257): x, y, then z, u, v all 0.
struct ScoreHistoryVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(ScoreHistoryVertex) == 20, "the band vertex's layout");

// The text of a label: "mm:ss" below an hour, else "h:mm:ss".
std::u16string ScoreHistoryLabelText(uint32_t seconds);
// The x of every label of the visible window (one beyond the right edge).
std::vector<uint32_t> ScoreHistoryLabelXs(uint32_t scroll, float w);
// The first sample drawn at a scroll position.
uint32_t ScoreHistoryFirstSample(uint32_t scroll);
// The x of sample k.
float ScoreHistorySampleX(uint32_t k);
// How far count samples extend beyond a width w (0 when they fit).
uint32_t ScoreHistoryExtent(uint32_t count, float w);
// The band of the n samples of a series at a scroll position in a chart of
// size (w, h): three vertices a sample (two at either end), the inner side
// of each turn mitred (where the mitre lies within both segments, else met
// at the sample) and a triangle filling its outer side, so that every
// triangle lies within the line's mitred buffer. No geometry for fewer than
// two visible samples. Returns the vertex count.
uint32_t ScoreHistoryBand(const uint32_t* samples, uint32_t n, uint32_t scroll, float w, float h,
                          std::vector<ScoreHistoryVertex>* vertices, std::vector<uint16_t>* indices);

// The chart (creation parameter: the charted value 0-2).
uint32_t ScoreHistoryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
