// Completion ports deliver every packet once, in arrival order, within the
// Host clock's time-out; registered waits call back per signal until they
// are unregistered.
#include "Host/HostClock.h"
#include "Host/HostIocp.h"
#include "Host/Tests/HostTestSupport.h"
#include "TestSupport/KvWait.h"

#include <atomic>
#include <set>
#include <vector>

namespace {

// Tests completion ports and registered waits, both in one thread and across several. PortGuard
// gives each port test a port that is closed when the test leaves its scope, and WaitProbe counts
// callbacks and can hold one open. Time-out tests set the Host clock by hand: they wait until the
// other side is really waiting, advance the clock and then look at the result. The clock is
// shared, so such a test hands it back to the system at its end.
struct PortGuard {
    HHostObject port = HostIocpCreate(0);
    ~PortGuard() { HostHandleClose(port); }
};

} // namespace

TEST(HostIocp, PacketsComeOutInArrivalOrderUpToTheCount)
{
    PortGuard g;
    ASSERT_NE(g.port, nullptr);
    HostOverlapped ov[10] = {};
    // Every field differs from packet to packet, so a mix-up shows: packet 3 has 103 bytes, key
    // 0x1003 and the address of ov[3].
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_TRUE(HostIocpPost(g.port, 100 + i, 0x1000 + i, &ov[i]));
    EXPECT_EQ(HostIocpQueuedCount(g.port), 10u);

    HostCompletionEntry entries[8];
    uint32_t removed = 0;
    // Ten packets are queued but the array holds eight, so two must stay behind for the calls
    // below.
    ASSERT_TRUE(HostIocpGetEx(g.port, entries, 8, &removed, 0));
    ASSERT_EQ(removed, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(entries[i].key, 0x1000u + i);
        EXPECT_EQ(entries[i].bytes, 100u + i);
        EXPECT_EQ(entries[i].overlapped, &ov[i]);
        EXPECT_EQ(entries[i].internal, 0u);
    }
    uint32_t bytes = 0;
    uintptr_t key = 0;
    HostOverlapped* got = nullptr;
    ASSERT_TRUE(HostIocpGet(g.port, &bytes, &key, &got, 0));
    EXPECT_EQ(key, 0x1008u);
    EXPECT_EQ(got, &ov[8]);
    ASSERT_TRUE(HostIocpGetEx(g.port, entries, 8, &removed, 0));
    // One packet is enough for success; the call does not wait to fill all eight entries.
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(entries[0].key, 0x1009u);

    // Empty: both calls time out at once with a zero time-out.
    EXPECT_FALSE(HostIocpGet(g.port, &bytes, &key, &got, 0));
    // A null pointer marks a time-out, in contrast to a failed operation, which also returns false
    // but delivers its overlapped.
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_WAIT_TIMEOUT);
    EXPECT_FALSE(HostIocpGetEx(g.port, entries, 8, &removed, 0));
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_WAIT_TIMEOUT);
}

TEST(HostIocp, TimeOutFollowsTheHostClock)
{
    PortGuard g;
    HostClockUseManual(1000);
    // The value -1 means that the call has not returned yet, 0 that it timed out and 1 that it got
    // a packet.
    std::atomic<int> result{-1};
    auto body = [&]() -> uint32_t {
        HostCompletionEntry entry;
        uint32_t removed = 0;
        result = HostIocpGetEx(g.port, &entry, 1, &removed, 500) ? 1 : 0;
        return 0;
    };
    // The thread gets the address of body, a local that must outlive it, so the test joins the
    // thread before returning.
    HHostObject thread = StartThread(&body);
    // The clock may move only once the thread is waiting; otherwise its 500 ms would start from
    // the later time and the wait would not end on cue.
    ASSERT_TRUE(HostClockAwaitPendingWaits(HostThreadGetId(thread), 1, kvtest::kWaitMs));
    HostClockAdvance(499);
    EXPECT_EQ(HostClockPendingWaits(HostThreadGetId(thread)), 1u);   // a millisecond short
    EXPECT_EQ(result.load(), -1);
    HostClockAdvance(1);
    // The wait has expired on the manual clock, but the thread still needs real time to wake up
    // and store its result.
    ASSERT_TRUE(WaitUntil([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 0);
    JoinThread(thread);
    HostClockUseSystem();
}

TEST(HostIocp, ManyTakersReceiveEveryPacketExactlyOnce)
{
    PortGuard g;
    constexpr uint32_t kPackets = 2000;
    constexpr int kTakers = 4;
    std::atomic<uint64_t> sum{0};
    std::atomic<uint32_t> count{0};
    auto body = [&]() -> uint32_t {
        for (;;) {
            HostCompletionEntry entries[3];
            uint32_t removed = 0;
            if (!HostIocpGetEx(g.port, entries, 3, &removed, HOST_INFINITE))
                return 1;
            // One call can remove up to three packets, so a taker may collect markers meant for
            // others.
            uint32_t markers = 0;
            for (uint32_t i = 0; i < removed; ++i) {
                if (entries[i].key == 0) {
                    ++markers;   // an end marker
                    continue;
                }
                sum += entries[i].key;
                ++count;
            }
            if (markers != 0) {
                // One marker ends this taker; the others go back for the rest.
                for (uint32_t i = 1; i < markers; ++i)
                    HostIocpPost(g.port, 0, 0, nullptr);
                return 0;
            }
        }
    };
    std::vector<HHostObject> threads;
    for (int i = 0; i < kTakers; ++i)
        threads.push_back(StartThread(&body));
    // Keys start at 1 because key 0 is kept for the end markers.
    for (uint32_t i = 1; i <= kPackets; ++i)
        ASSERT_TRUE(HostIocpPost(g.port, 0, i, nullptr));
    // Markers are posted only after all packets are counted, so no taker leaves while work
    // remains.
    ASSERT_TRUE(WaitUntil([&] { return count.load() == kPackets; }));
    for (int i = 0; i < kTakers; ++i)
        HostIocpPost(g.port, 0, 0, nullptr);
    for (HHostObject t : threads)
        EXPECT_EQ(JoinThread(t), 0u);
    // The keys must add up to 2000 * 2001 / 2 = 2001000. Together with the count, this reveals a
    // lost packet masked by a duplicate.
    EXPECT_EQ(sum.load(), uint64_t(kPackets) * (kPackets + 1) / 2);
}

TEST(HostIocp, FailedOperationIsDeliveredWithItsStatusAndSetsItsEvent)
{
    PortGuard g;
    HostIoHandle io{nullptr, 0};
    ASSERT_TRUE(HostIocpAssociate(g.port, &io, 0x77));
    // A handle takes one port for its life.
    EXPECT_FALSE(HostIocpAssociate(g.port, &io, 0x78));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);

    HostOverlapped ov{};
    ov.event = HostEventCreate(true, false);
    // The pending status is what makes the result query below report an incomplete operation.
    ov.internal = HOST_STATUS_PENDING;
    uint32_t bytes = 99;
    EXPECT_FALSE(HostGetOverlappedResult(&ov, &bytes));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_IO_INCOMPLETE);

    // One completion does three things checked below: it signals the event, stores status 38 in
    // the overlapped and queues a packet on the associated port.
    HostIoComplete(&io, &ov, 0, 38);
    EXPECT_EQ(HostWaitForSingle(ov.event, 0), HOST_WAIT_OBJECT_0);
    EXPECT_FALSE(HostGetOverlappedResult(&ov, &bytes));
    EXPECT_EQ(HostGetLastError(), 38u);

    uintptr_t key = 0;
    HostOverlapped* got = nullptr;
    // Returns false because the operation failed, yet a packet was taken: got and key are filled
    // in and the last error is the operation's status.
    EXPECT_FALSE(HostIocpGet(g.port, &bytes, &key, &got, 0));
    EXPECT_EQ(got, &ov);
    EXPECT_EQ(key, 0x77u);
    EXPECT_EQ(HostGetLastError(), 38u);

    // The same overlapped completes again, this time with 12 bytes and status 0, which must
    // replace the earlier failure.
    HostIoComplete(&io, &ov, 12, 0);
    EXPECT_TRUE(HostGetOverlappedResult(&ov, &bytes));
    EXPECT_EQ(bytes, 12u);
    HostCompletionEntry entry;
    uint32_t removed = 0;
    ASSERT_TRUE(HostIocpGetEx(g.port, &entry, 1, &removed, 0));
    EXPECT_EQ(entry.bytes, 12u);
    EXPECT_EQ(entry.internal, 0u);
    HostIoRelease(&io);
    HostHandleClose(ov.event);
}

TEST(HostIocp, SwitchedFailuresOfCreateAndAssociate)
{
    HostIocpSetCreateFailure(true);
    EXPECT_EQ(HostIocpCreate(0), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_NOT_ENOUGH_MEMORY);
    // Switched off before PortGuard creates its port, which would otherwise be null.
    HostIocpSetCreateFailure(false);
    PortGuard g;
    HostIoHandle io{nullptr, 0};
    HostIocpSetAssociateFailure(true);
    EXPECT_FALSE(HostIocpAssociate(g.port, &io, 1));
    HostIocpSetAssociateFailure(false);
    // A failed association leaves the handle unbound, so it can still take its one port.
    EXPECT_TRUE(HostIocpAssociate(g.port, &io, 1));
    HostIoRelease(&io);
    // Not a port.
    HHostObject event = HostEventCreate(true, false);
    EXPECT_FALSE(HostIocpPost(event, 0, 1, nullptr));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_HANDLE);
    HostHandleClose(event);
}

namespace {

// Context object for a registered wait. The callback thread updates the two counters while the
// test reads them, hence the atomics. With block set before registration, a callback signals
// inCallback and then stays inside until the test sets release.
struct WaitProbe {
    std::atomic<int> signals{0};
    std::atomic<int> timeouts{0};
    HHostObject inCallback = HostEventCreate(true, false);
    HHostObject release = HostEventCreate(true, false);
    bool block = false;

    ~WaitProbe()
    {
        HostHandleClose(inCallback);
        HostHandleClose(release);
    }
    static void Callback(void* context, bool timedOut)
    {
        // Counted before inCallback is set, so a test woken by that event already sees the new
        // count.
        auto* self = static_cast<WaitProbe*>(context);
        (timedOut ? self->timeouts : self->signals)++;
        if (self->block) {
            HostEventSet(self->inCallback);
            HostWaitForSingle(self->release, HOST_INFINITE);
        }
    }
};

} // namespace

TEST(HostRegisteredWait, CallsBackOncePerSignalUntilUnregistered)
{
    WaitProbe probe;
    HHostObject event = HostEventCreate(false, false);   // auto-reset
    HHostWait wait = HostRegisterWait(event, &WaitProbe::Callback, &probe, HOST_INFINITE);
    ASSERT_NE(wait, nullptr);
    for (int i = 1; i <= 3; ++i) {
        HostEventSet(event);
        // Each callback is awaited before the next signal, because setting an event that is
        // already set would merge two signals into one.
        ASSERT_TRUE(WaitUntil([&] { return probe.signals.load() == i; }));
    }
    EXPECT_TRUE(HostUnregisterWait(wait));
    HostEventSet(event);
    // Real time in which an unwanted callback could still show up; the count must stay at 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(probe.signals.load(), 3);
    EXPECT_EQ(probe.timeouts.load(), 0);
    HostHandleClose(event);
}

TEST(HostRegisteredWait, TimeOutsCallBackAndUnregisterDuringACallbackReportsPending)
{
    WaitProbe probe;
    probe.block = true;
    HostClockUseManual(0);
    HHostObject event = HostEventCreate(false, false);
    HHostWait wait = HostRegisterWait(event, &WaitProbe::Callback, &probe, 100);
    ASSERT_NE(wait, nullptr);
    // The registered wait must be on the event before the clock moves, or its 100 ms would be
    // counted from the later time.
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(event) == 1; }));
    HostClockAdvance(100);
    ASSERT_EQ(HostWaitForSingle(probe.inCallback, HOST_INFINITE), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(probe.timeouts.load(), 1);
    // The callback runs now: unregistering does not wait for it.
    EXPECT_FALSE(HostUnregisterWait(wait));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_IO_PENDING);
    // Lets the held callback finish; it would otherwise wait on release without end while using
    // probe, a local of this test.
    HostEventSet(probe.release);
    // Ten more periods of 100 ms go by. The count stays at 1, so the wait was cancelled even
    // though unregistering reported it as pending.
    HostClockAdvance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(probe.timeouts.load(), 1);
    HostClockUseSystem();
    HostHandleClose(event);
}
