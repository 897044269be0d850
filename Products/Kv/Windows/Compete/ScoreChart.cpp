// ScoreChart: see the header.
//
// The bar's value is the chart's scroll position. The chart reports how far
// its content extends beyond its width; the bar's range is that plus one
// line, so the newest samples can always be scrolled into view. The value
// never leaves the range: a view at the newest end follows new data by
// moving to the new maximum.
#include "Products/Kv/Windows/Compete/ScoreChart.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Compete/ScoreHistory.h"

namespace {

// Builds the chart window's three children and passes messages between them. A pick in the drop
// list becomes the chart's column, a move of the bar becomes the chart's scroll position, and a
// change of the chart's extent comes back as the bar's new range. The bar holds the scroll
// position; this code reads it, clamps it, writes it back and then tells the chart. Only the
// column choice is kept here, in a global, so it outlives the window.
constexpr uint32_t kScrollStyle = 0x800;
constexpr uint32_t kLastChoice = 2;

// The chart takes this as its creation parameter, so a window opened again starts on the last
// choice instead of the first one.
uint32_t g_choice = SCORE_CHART_FIRST_CHOICE;

HFrame Child(HFrame frame, int32_t id) { return FrGetChildById(frame, id); }

void Create(HFrame frame)
{
    // A position in the list, not a value: with the values {2, 0, 1}, choice 2 selects item 0 and
    // choice 0 selects item 1.
    int32_t selected = 0;
    if (const HFrame list = FrCreate(frame, 0, SCORE_CHART_DROP_LIST, UiCtlDropListProc, 0, u"ScoreDroplist"); list != 0) {
        for (uint32_t i = 0; i < SCORE_CHART_ITEMS; ++i) {
            CtlDropListAddItem(list, reinterpret_cast<const char16_t*>(TextEncodeId(SCORE_CHART_ITEM_TEXTS[i])),
                               SCORE_CHART_ITEM_VALUES[i]);
            if (SCORE_CHART_ITEM_VALUES[i] == g_choice) selected = int32_t(i);
        }
    }
    FrCreate(frame, 0, SCORE_CHART_HISTORY, ScoreHistoryProc, g_choice, u"History");
    if (const HFrame bar = FrCreate(frame, kScrollStyle, SCORE_CHART_SCROLL, UiCtlScrollProc, 0, u"Scrollbar"); bar != 0) {
        // The range stays empty until the chart reports its extent; OnExtent then widens it.
        const int32_t range[2] = {0, 0};
        FrSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(range), nullptr);
        FrSendMsg(bar, CTL_SCROLL_MSG_SET_VALUE, 0, nullptr);
    }
    // Sent after the chart exists: if the list reports the selection as a change, OnChild has a
    // chart to pass it on to.
    if (const HFrame list = Child(frame, SCORE_CHART_DROP_LIST); list != 0)
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, uintptr_t(selected), nullptr);
    FrApplyForm(frame, u"ScoreChart");
}

int32_t BarValue(HFrame bar)
{
    int32_t value = 0;
    FrSendMsg(bar, CTL_SCROLL_MSG_GET_VALUE, 0, &value);
    return value;
}

// Negative positions become 0, because the chart asserts that the position it gets is not
// negative.
void ScrollChart(HFrame frame, int32_t value)
{
    if (const HFrame chart = Child(frame, SCORE_CHART_HISTORY); chart != 0)
        FrSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, uintptr_t(value < 0 ? 0 : value), nullptr);
}

void OnBar(HFrame frame, HFrame bar, const FrNotifyRecord* n)
{
    int32_t step = 0;
    switch (n->code) {
    case CTL_SCROLL_LINE_MAX: step = SCORE_CHART_LINE; break;
    case CTL_SCROLL_LINE_ZERO: step = -SCORE_CHART_LINE; break;
    case CTL_SCROLL_PAGE_MAX: step = SCORE_CHART_PAGE; break;
    case CTL_SCROLL_PAGE_ZERO: step = -SCORE_CHART_PAGE; break;
    case CTL_SCROLL_VALUE: break;
    default: return;
    }
    // The bar lets its value run one past the maximum (a page of 0 counts
    // as none): the window keeps it within the range itself.
    int32_t range[2] = {0, 0};
    FrSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, 0, range);
    // The sum is taken in 64 bits so that a step cannot overflow before the clamp. With range 0 to
    // 232 and value 200, a page towards the maximum wants 328 and ends at 232.
    const int64_t wanted = n->code == CTL_SCROLL_VALUE ? int64_t(int32_t(n->arg)) : int64_t(BarValue(bar)) + step;
    const int32_t value = int32_t(std::clamp<int64_t>(wanted, range[0], range[1]));
    FrSendMsg(bar, CTL_SCROLL_MSG_SET_VALUE, uintptr_t(value), nullptr);
    // The value is read back, so the chart follows the position the bar really took.
    ScrollChart(frame, BarValue(bar));
}

// Example: an extent of 200 gives the range 0 to 232. When the extent grows to 208, a bar at 210
// is within one line of the old end and moves to 240, while a bar at 150 stays. The first report
// finds 0 of 0 and so jumps to the newest end.
void OnExtent(HFrame frame, uint32_t extent)
{
    const HFrame bar = Child(frame, SCORE_CHART_SCROLL);
    if (bar == 0) return;
    int32_t range[2] = {0, 0};
    FrSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, 0, range);
    const int32_t maximum = int32_t(extent) + SCORE_CHART_LINE;
    if (range[1] == maximum) return;
    // Read before the new range is set, so the test below compares the old value with the old
    // maximum.
    const int32_t value = BarValue(bar);
    const int32_t newRange[2] = {0, maximum};
    FrSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(newRange), nullptr);
    if (range[1] - value <= SCORE_CHART_LINE && maximum > range[1]) {
        FrSendMsg(bar, CTL_SCROLL_MSG_SET_VALUE, uintptr_t(maximum), nullptr);
        ScrollChart(frame, BarValue(bar));
    }
}

void OnChild(HFrame frame, const FrNotifyRecord* n)
{
    switch (n->childId) {
    case SCORE_CHART_DROP_LIST:
        if (n->code == CTL_DROP_LIST_CHANGED) {
            // The notification carries the item's position; the list translates it into the column
            // value.
            const uint32_t value = CtlDropListGetItemValue(n->frame, int32_t(n->arg));
            ED_ASSERT_MSG(value <= kLastChoice, "ScoreChartTop");
            g_choice = value;
            if (const HFrame chart = Child(frame, SCORE_CHART_HISTORY); chart != 0)
                FrSendMsg(chart, SCORE_HISTORY_MSG_COLUMN, g_choice, nullptr);
        }
        break;
    case SCORE_CHART_SCROLL: OnBar(frame, n->frame, n); break;
    case SCORE_CHART_HISTORY:
        if (n->code == SCORE_HISTORY_EXTENT) OnExtent(frame, uint32_t(n->arg));
        break;
    default: break;
    }
}

} // namespace

uint32_t ScoreChartChoice() { return g_choice; }
// Changes only the stored value: a window already open keeps its list selection and its chart
// column.
void ScoreChartResetChoice() { g_choice = SCORE_CHART_FIRST_CHOICE; }

uint32_t ScoreChartWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: {
        const uint32_t result = FrCallBaseProc(record, arg, out);
        // The base procedure runs first, and children are made only if the frame is still valid
        // after it.
        if (FrIsValid(record->frame) != 0) Create(record->frame);
        return result;
    }
    case FR_MSG_CHILD_NOTIFY:
        if (const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg); n != nullptr) {
            OnChild(record->frame, n);
            return 0;
        }
        break;
    case SCORE_CHART_MSG_SHOW:
        if (const HFrame chart = Child(record->frame, SCORE_CHART_HISTORY); chart != 0)
            FrSendMsg(chart, SCORE_HISTORY_MSG_SHOW, arg, nullptr);
        return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}
