// HudKit: the preferences as the test sets them (unset: 0); the stores are
// recorded as calls. Window records are kept per slot (unset: all zeros);
// the conversion to and from anchor records is the real one's mapping, so
// PrefWindowToAnchor stays the preference module's own.
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include <algorithm>
#include <vector>

#include "Host/HostClock.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Pref.h"

uint32_t PrefGetFlag(uint32_t index)
{
    const auto it = HudFake().prefFlags.find(index);
    return it != HudFake().prefFlags.end() ? it->second : 0;
}

uint32_t PrefGetValue(uint32_t index)
{
    const auto it = HudFake().prefValues.find(index);
    return it != HudFake().prefValues.end() ? it->second : 0;
}

void PrefSetFlag(uint32_t index, uint32_t value)
{
    HudFake().prefFlags[index] = value;
}

void PrefSetValue(uint32_t index, uint32_t value)
{
    HudFake().prefValues[index] = value;
}

void PrefGetWindow(uint32_t index, PrefWindowRecord* out)
{
    const auto it = HudFake().prefWindows.find(index);
    *out = it != HudFake().prefWindows.end() ? it->second : PrefWindowRecord{};
}

int PrefSetWindow(uint32_t index, const PrefWindowRecord* record)
{
    HudFake().prefWindows[index] = *record;
    return 0;
}

void PrefShowWindow(uint32_t index, bool shown)
{
    PrefWindowRecord& record = HudFake().prefWindows[index];
    record.flags = shown ? (record.flags | PREF_WINDOW_SHOWN) : (record.flags & ~PREF_WINDOW_SHOWN);
    ++HudFake().prefShowWrites[index];
}

uint32_t PrefIsWindowShown(uint32_t index)
{
    const auto it = HudFake().prefWindows.find(index);
    return it != HudFake().prefWindows.end() ? (it->second.flags & PREF_WINDOW_SHOWN) : 0;
}

void PrefMakeWindowRecord(uint32_t index, const FrAnchorRecord* anchor, PrefWindowRecord* out)
{
    // The anchor bits and offsets as the preference module maps them: anchor
    // 1, 2, 0x10, 8, 4 are record bits 1-5; offsets x1, y1, x2, y2 are record
    // words 1, 4, 3, 2.
    PrefGetWindow(index, out);
    out->flags &= PREF_WINDOW_SHOWN;
    const uint32_t anchors[5] = {1, 2, 0x10, 8, 4};
    for (uint32_t bit = 0; bit < 5; ++bit)
        if ((anchor->flags & anchors[bit]) != 0)
            out->flags |= 2u << bit;
    out->x0 = anchor->x1;
    out->y1 = anchor->y1;
    out->x1 = anchor->x2;
    out->y0 = anchor->y2;
}

// The main context's timers, kept here: the UI steps of the kit drive the
// framework's tick and frame, not the context's own step, so the timers run
// when the test says (HudKitTest::RunTimers), due by the manual clock.
namespace {

struct Timer {
    EvtHandler callback;
    uint32_t data;
    uint64_t due;
    uint64_t order;
};
std::vector<Timer> g_timers;
uint64_t g_order = 0;

} // namespace

void EvtSetTimer(EvtHandler callback, uint32_t data, float delay)
{
    const uint64_t due = HostGetTickCount64() + static_cast<uint64_t>(delay * 1000.0f);
    g_timers.push_back({callback, data, due, g_order++});
}

void EvtKillTimer(EvtHandler callback, uint32_t data)
{
    const auto it = std::find_if(g_timers.begin(), g_timers.end(),
                                 [&](const Timer& t) { return t.callback == callback && t.data == data; });
    if (it != g_timers.end())
        g_timers.erase(it);
}

uint32_t HudTimerCount()
{
    return uint32_t(g_timers.size());
}

void HudRunDueTimers()
{
    const uint64_t now = HostGetTickCount64();
    for (;;) {
        auto due = g_timers.end();
        for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
            if (it->due <= now && (due == g_timers.end() || it->due < due->due ||
                                   (it->due == due->due && it->order < due->order)))
                due = it;
        if (due == g_timers.end())
            return;
        const Timer timer = *due;
        g_timers.erase(due);
        // Event 34 {data, f32 elapsed seconds}.
        const uint32_t record[2] = {timer.data, 0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, 34, sizeof record, &consumed, nullptr};
        timer.callback(&event, record);
    }
}

void HudResetTimers()
{
    g_timers.clear();
}
