// MsgPerf: traffic counters of the message layer. Each direction keeps eight
// slots of {start time rounded down to 512 ms, running byte total}; totals
// are cumulative, so a rate is the difference of two totals over the time
// between their slots. Adding bytes to the current slot is one atomic add;
// the lock is taken only to start a slot or to compute a rate.

#include <atomic>

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsLock.h"
#include "Base/rtl/Ed.h"
#include "Net/Msg/Msg.h"

namespace {

constexpr uint32_t kSlots = 8;
constexpr uint32_t kSlotMs = 512;
constexpr int32_t kRateSpanMs = 4096;

struct PerfSlot {
    uint32_t time;
    bool used;                        // a slot never started is no reference point
    std::atomic<uint32_t> total;
};

struct PerfDirection {
    std::atomic<uint32_t> current;
    PerfSlot slots[kSlots];
};

PerfDirection g_perf[2];
OsLock g_perfLock;

struct CPerfLockInit {
    CPerfLockInit() { OsLockInit(&g_perfLock); }
    ~CPerfLockInit() { OsLockDelete(&g_perfLock); }
} g_perfLockInit;

uint32_t SlotTime(uint32_t now) { return now & ~(kSlotMs - 1); }

}  // namespace

void MsgPerfAdd(uint32_t direction, uint32_t bytes) {
    ED_ASSERT(direction <= MSG_PERF_SENT);
    PerfDirection& d = g_perf[direction];
    const uint32_t t = SlotTime(ExeTimeGetMs());
    PerfSlot* slot = &d.slots[d.current.load()];
    if (!slot->used || slot->time != t) {
        OsLockEnter(&g_perfLock);
        const uint32_t index = d.current.load();
        PerfSlot& cur = d.slots[index];
        if (!cur.used) {
            cur.time = t;
            cur.used = true;
        } else if (cur.time != t) {
            const uint32_t nextIndex = (index + 1) % kSlots;
            PerfSlot& next = d.slots[nextIndex];
            if (!next.used || next.time != t) {
                next.total.exchange(cur.total.load());
                next.time = t;
                next.used = true;
                d.current.store(nextIndex);
            }
        }
        slot = &d.slots[d.current.load()];
        OsLockLeave(&g_perfLock);
    }
    slot->total.fetch_add(bytes);
}

uint32_t MsgPerfGetRate(uint32_t direction) {
    ED_ASSERT(direction <= MSG_PERF_SENT);
    PerfDirection& d = g_perf[direction];
    const uint32_t t = SlotTime(ExeTimeGetMs());
    OsLockEnter(&g_perfLock);
    const uint32_t index = d.current.load();
    uint32_t rate = 0;
    // The oldest slot within the span, going round from the one after the
    // current slot towards it.
    for (uint32_t k = 1; k <= kSlots; ++k) {
        const PerfSlot& slot = d.slots[(index + k) % kSlots];
        const int32_t age = int32_t(t - slot.time);
        if (!slot.used || age < 0 || age > kRateSpanMs)
            continue;
        if (age > 0) {
            const uint32_t bytes = d.slots[index].total.load() - slot.total.load();
            rate = uint32_t(uint64_t(bytes) * 1000 / uint32_t(age));
        }
        break;
    }
    OsLockLeave(&g_perfLock);
    return rate;
}

void MsgPerfReset() {
    OsLockEnter(&g_perfLock);
    for (PerfDirection& d : g_perf) {
        d.current.store(0);
        for (PerfSlot& slot : d.slots) {
            slot.time = 0;
            slot.used = false;
            slot.total.store(0);
        }
    }
    OsLockLeave(&g_perfLock);
}
