// GrPerf: the performance counters and their history (see GrPerf.h).

#include "Engine/Gr/GrPerf.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/grint.h"

// Keeps a set of running totals and a time-ordered list of copies of them, and answers queries by
// subtracting one copy from another. GrPerfFrame closes a frame by copying the totals to the tail
// of the list and retiring copies that have grown too old from its head. GrPerfGetCounter only
// reads, taking its figures from the head, the tail and the live totals. Both go through Started
// first, so they can rely on a head and a tail being there. The last two functions stand apart and
// build a diagnostic text for pixel conversions.
uint32_t g_grPerfCounters[GR_PERF_COUNTERS];

namespace {

struct Snapshot {
    uint32_t counters[GR_PERF_COUNTERS];
    uint32_t ms;   // TimeGetMs when taken
    ListNode link;
};

// Snapshots in time order, oldest first, and retired records for reuse.
struct History {
    List live;
    List spare;
    bool started = false;

    History()
    {
        // Both lists use the same link offset, since a record carries one link and moves between
        // them.
        ListInitAt(&live, int32_t(offsetof(Snapshot, link)));
        ListInitAt(&spare, int32_t(offsetof(Snapshot, link)));
    }
    ~History()
    {
        for (List* list : {&live, &spare}) {
            while (auto* const snapshot = ListHeadT<Snapshot>(list)) {
                ListUnlink(list, snapshot);
                MemFree(snapshot);
            }
        }
    }
};

History g_history;

// Returns a record that is in neither list. A reused one still holds its old counters and time, so
// the caller must overwrite both.
Snapshot* TakeRecord()
{
    if (auto* const snapshot = ListHeadT<Snapshot>(&g_history.spare)) {
        ListUnlink(&g_history.spare, snapshot);
        return snapshot;
    }
    auto* const snapshot = static_cast<Snapshot*>(MemAlloc(sizeof(Snapshot), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
    ListLinkInitAt(snapshot, int32_t(offsetof(Snapshot, link)));
    return snapshot;
}

void Push(const uint32_t* counters)
{
    Snapshot* const snapshot = TakeRecord();
    std::memcpy(snapshot->counters, counters, sizeof snapshot->counters);
    snapshot->ms = TimeGetMs();
    ListLink(&g_history.live, snapshot, LIST_LINK_BEFORE, nullptr);
}

// The history, started on first use with one snapshot of zeros.
History& Started()
{
    if (!g_history.started) {
        // Push works on g_history directly and does not come back through here.
        g_history.started = true;
        const uint32_t zeros[GR_PERF_COUNTERS] = {};
        Push(zeros);
    }
    return g_history;
}

}  // namespace

void GrPerfAddCounter(uint32_t counter, uint32_t amount)
{
    // The frame counter is refused here because GrPerfFrame asserts that it grows by exactly one
    // between snapshots.
    ED_ASSERT(counter == GR_PERF_DRAWS || counter == GR_PERF_FIRST_BINDINGS || counter == GR_PERF_BINDINGS ||
              (counter >= GR_PERF_OBJECT_VERTICES && counter <= GR_PERF_VIDEO_BYTES));
    g_grPerfCounters[counter] += amount;
}

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t form)
{
    ED_ASSERT(counter < GR_PERF_COUNTERS);
    ED_ASSERT(form <= GR_PERF_TOTAL);
    History& history = Started();
    const auto* const oldest = ListHeadT<Snapshot>(&history.live);
    const auto* const newest = ListTailT<Snapshot>(&history.live);
    switch (form) {
    case GR_PERF_PER_FRAME: {
        // Unsigned subtraction stays right when a total wraps past 32 bits, provided the true
        // difference fits in 32 bits.
        const uint32_t delta = newest->counters[counter] - oldest->counters[counter];
        const uint32_t frames = newest->counters[GR_PERF_FRAMES] - oldest->counters[GR_PERF_FRAMES];
        // Before the first frame there is nothing to average over.
        if (frames == 0)
            return 0;
        // Adding half the divisor rounds to nearest: a delta of 10 over 4 frames gives (10 + 2) /
        // 4 = 3, a delta of 9 gives 11 / 4 = 2.
        return (delta + frames / 2) / frames;
    }
    case GR_PERF_CURRENT:
        return g_grPerfCounters[counter] - newest->counters[counter];
    case GR_PERF_LAST_FRAME: {
        const auto* const before = ListPrevT<Snapshot>(&history.live, newest);
        return before != nullptr ? newest->counters[counter] - before->counters[counter] : 0;
    }
    case GR_PERF_HISTORY:
        return newest->counters[counter] - oldest->counters[counter];
    default:
        return newest->counters[counter];
    }
}

void GrPerfFrame()
{
    History& history = Started();
    // Counted before Push, so that the new snapshot includes the frame it closes.
    ++g_grPerfCounters[GR_PERF_FRAMES];
    const auto* const newest = ListTailT<Snapshot>(&history.live);
    ED_ASSERT(g_grPerfCounters[GR_PERF_FRAMES] == newest->counters[GR_PERF_FRAMES] + 1);
    Push(g_grPerfCounters);
    // Keep the newest snapshot that is at least a second old as the oldest.
    const uint32_t now = TimeGetMs();
    // With snapshots aged 2100, 1050, 500 and 0 ms, the first is retired because its successor is
    // already 1000 ms old; the 1050 one stays, as its successor is only 500. The signed difference
    // keeps the test valid when the millisecond clock wraps.
    for (;;) {
        auto* const oldest = ListHeadT<Snapshot>(&history.live);
        const auto* const next = ListNextT<Snapshot>(&history.live, oldest);
        if (next == nullptr || int32_t(now - next->ms) < 1000)
            break;
        ListLink(&history.spare, oldest, LIST_LINK_BEFORE, nullptr);
    }
}

uint32_t GrFormatBltFailure(char* buffer, uint32_t n, const char* caller, ImgFormat src, ImgFormat dst,
                            uint32_t flags)
{
    ED_ASSERT(buffer != nullptr && caller != nullptr);
    // Flags combine, with suffixes in a fixed order: 5 gives " (blending) (preserve rgb)".
    return StrPrintf(buffer, n, "%s: No direct blitter for conversion from %S to %S%s%s%s", caller,
                     ImgFmtGetName(src), ImgFmtGetName(dst), (flags & 1) != 0 ? " (blending)" : "",
                     (flags & 4) != 0 ? " (preserve rgb)" : "", (flags & 2) != 0 ? " (preserve alpha)" : "");
}

void GrLogBltFailure(const char* caller, ImgFormat src, ImgFormat dst, uint32_t flags)
{
    // The debug trace of this build discards the text.
    char text[256];
    GrFormatBltFailure(text, sizeof text, caller, src, dst, flags);
    NopVoid();
}
