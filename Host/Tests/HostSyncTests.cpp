// Critical sections, events, waits and interlocked operations behave as the
// Windows kernel's do.
#include "Host/Tests/HostTestSupport.h"

#include <atomic>
#include <vector>

namespace {

// Starts count threads that each wait once on the handles and record the result.
struct Waiters {
    // Each worker writes just its own slot of results, so the slots need no lock. The atomic done
    // is raised after that write, so a test that sees done reach n can read n finished results.
    std::vector<HHostObject> threads;
    std::vector<uint32_t> results;
    std::atomic<int> done{0};
    // Workers read handles, count, waitAll and timeout straight from this struct without a lock,
    // so a test must fill them in before Start and leave them alone until the workers are done.
    // count may not exceed the four slots here.
    HHostObject handles[4];
    uint32_t count = 1;
    bool waitAll = false;
    uint32_t timeout = HOST_INFINITE;

    // A thread entry receives a single void*, so the owner and the slot index travel together in
    // one Arg.
    struct Arg {
        Waiters* self;
        size_t index;
    };
    std::vector<Arg> args;

    void Start(size_t n)
    {
        // The filler differs from the wait codes the tests expect, so a slot that no worker wrote
        // fails its comparison.
        results.assign(n, 0xDEAD);
        // The vector gets its full size before the first thread starts, because each thread keeps
        // a pointer to its element. Growing it inside the loop could move the elements under
        // threads that already run.
        args.resize(n);
        for (size_t i = 0; i < n; ++i) {
            args[i] = {this, i};
            threads.push_back(HostThreadCreate(
                [](void* p) -> uint32_t {
                    Arg* a = static_cast<Arg*>(p);
                    // One handle without waitAll goes through the single wait; any other setup
                    // goes through the multiple wait. Tests thus pick the function under test
                    // through count and waitAll.
                    a->self->results[a->index] =
                        a->self->count == 1 && !a->self->waitAll
                            ? HostWaitForSingle(a->self->handles[0], a->self->timeout)
                            : HostWaitForMultiple(a->self->count, a->self->handles, a->self->waitAll,
                                                  a->self->timeout);
                    a->self->done.fetch_add(1);
                    return 0;
                },
                &args[i], 0, 0, nullptr));
        }
    }
    void JoinAll()
    {
        // This blocks until each worker's wait has returned. With the default infinite timeout a
        // test must therefore have released its waiters first, or the join hangs.
        for (HHostObject t : threads)
            JoinThread(t);
        threads.clear();
    }
};

} // namespace

TEST(HostEvent, ManualResetPulseReleasesEveryCurrentWaiter)
{
    HHostObject ev = HostEventCreate(true, false);
    Waiters w;
    w.handles[0] = ev;
    w.Start(8);
    // The pulse may come only once the eight threads are counted as waiting. It leaves the event
    // reset, so a thread that arrived later would wait forever.
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(ev) == 8; }));
    ASSERT_TRUE(HostEventPulse(ev));
    ASSERT_TRUE(WaitUntil([&] { return w.done.load() == 8; }));
    for (uint32_t r : w.results)
        EXPECT_EQ(r, HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostWaitForSingle(ev, 0), HOST_WAIT_TIMEOUT);   // left reset
    w.JoinAll();
    HostHandleClose(ev);
}

TEST(HostEvent, ManualResetSetThenResetAtOnceStillReleasesEveryWaiter)
{
    HHostObject ev = HostEventCreate(true, false);
    Waiters w;
    w.handles[0] = ev;
    w.Start(6);
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(ev) == 6; }));
    ASSERT_TRUE(HostEventSet(ev));
    // The reset can run before the woken threads do. The set itself must therefore release the six
    // waiters; a waiter that looked at the event's state again after waking would find it reset
    // and go back to sleep.
    ASSERT_TRUE(HostEventReset(ev));
    ASSERT_TRUE(WaitUntil([&] { return w.done.load() == 6; }));
    for (uint32_t r : w.results)
        EXPECT_EQ(r, HOST_WAIT_OBJECT_0);
    w.JoinAll();
    HostHandleClose(ev);
}

TEST(HostEvent, ManualResetStaysSetForLaterWaits)
{
    HHostObject ev = HostEventCreate(true, true);
    // Two polls in a row succeed because a wait does not use up the signal of a manual-reset
    // event. Only the explicit reset makes the third one time out.
    EXPECT_EQ(HostWaitForSingle(ev, 0), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostWaitForSingle(ev, 0), HOST_WAIT_OBJECT_0);
    HostEventReset(ev);
    EXPECT_EQ(HostWaitForSingle(ev, 0), HOST_WAIT_TIMEOUT);
    HostHandleClose(ev);
}

TEST(HostEvent, AutoResetPulseReleasesExactlyOneWaiter)
{
    HHostObject ev = HostEventCreate(false, false);
    Waiters w;
    w.handles[0] = ev;
    w.Start(4);
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(ev) == 4; }));
    HostEventPulse(ev);
    ASSERT_TRUE(WaitUntil([&] { return w.done.load() == 1; }));
    // The pause gives a second, wrongly released waiter time to raise done before the count is
    // checked. Without it the check could pass simply by being early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(w.done.load(), 1);
    EXPECT_EQ(HostObjectWaiterCount(ev), 3u);
    // Each set releases one more, and the event is taken by the waiter it releases.
    for (int released = 2; released <= 4; ++released) {
        HostEventSet(ev);
        ASSERT_TRUE(WaitUntil([&] { return w.done.load() == released; }));
        // This poll is itself a wait and would take a leftover signal. Its timeout shows that the
        // set was handed to the released waiter and did not stay on the event as well.
        EXPECT_EQ(HostWaitForSingle(ev, 0), HOST_WAIT_TIMEOUT);
    }
    w.JoinAll();
    HostHandleClose(ev);
}

TEST(HostEvent, AutoResetStaysSetUntilOneWaitTakesIt)
{
    HHostObject ev = HostEventCreate(false, false);
    HostEventSet(ev);
    HostEventSet(ev);   // no count: still one signal
    EXPECT_EQ(HostWaitForSingle(ev, 0), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostWaitForSingle(ev, 0), HOST_WAIT_TIMEOUT);
    HostHandleClose(ev);
}

TEST(HostEvent, AutoResetPulseWithoutWaitersLeavesItReset)
{
    HHostObject ev = HostEventCreate(false, false);
    // A pulse is not remembered when nobody waits. Had it left the event set, the poll that
    // follows would succeed.
    HostEventPulse(ev);
    EXPECT_EQ(HostWaitForSingle(ev, 0), HOST_WAIT_TIMEOUT);
    HostHandleClose(ev);
}

TEST(HostWait, AnyReturnsTheLowestSignalledIndex)
{
    // Event 0 is never set, so the lowest index that can be reported is 1.
    HHostObject evs[3] = {HostEventCreate(true, false), HostEventCreate(false, false), HostEventCreate(false, false)};
    EXPECT_EQ(HostWaitForMultiple(3, evs, false, 0), HOST_WAIT_TIMEOUT);
    // The events are set in descending order, 2 before 1, so a result of 1 shows that the position
    // in the array decides and not the order of the sets.
    HostEventSet(evs[2]);
    HostEventSet(evs[1]);
    EXPECT_EQ(HostWaitForMultiple(3, evs, false, 0), HOST_WAIT_OBJECT_0 + 1);
    // Only the reported auto-reset event was taken.
    EXPECT_EQ(HostWaitForSingle(evs[2], 0), HOST_WAIT_OBJECT_0);
    // Both signals are gone by now: the wait-any took event 1 and the single wait took event 2.
    EXPECT_EQ(HostWaitForMultiple(3, evs, false, 0), HOST_WAIT_TIMEOUT);
    for (HHostObject e : evs)
        HostHandleClose(e);
}

TEST(HostWait, AnyWakesWithTheIndexOfTheEventSetLater)
{
    HHostObject evs[3] = {HostEventCreate(false, false), HostEventCreate(false, false), HostEventCreate(false, false)};
    Waiters w;
    w.count = 3;
    for (int i = 0; i < 3; ++i)
        w.handles[i] = evs[i];
    w.Start(1);
    // The check looks at the last handle, the one about to be set, so the worker is known to be
    // registered on it and the wake-up comes from the later set, not from a signal found on entry.
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(evs[2]) == 1; }));
    HostEventSet(evs[2]);
    w.JoinAll();
    EXPECT_EQ(w.results[0], HOST_WAIT_OBJECT_0 + 2);
    EXPECT_EQ(HostWaitForSingle(evs[2], 0), HOST_WAIT_TIMEOUT);   // taken by the waiter
    for (HHostObject e : evs)
        HostHandleClose(e);
}

TEST(HostWait, AllWaitsForEveryObjectAndTakesThemTogether)
{
    // The mix of auto-reset, manual-reset and auto-reset events lets the end of the test tell
    // apart which signals a completed wait-all uses up.
    HHostObject evs[3] = {HostEventCreate(false, false), HostEventCreate(true, false), HostEventCreate(false, false)};
    Waiters w;
    w.count = 3;
    w.waitAll = true;
    for (int i = 0; i < 3; ++i)
        w.handles[i] = evs[i];
    w.Start(1);
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(evs[0]) == 1; }));
    HostEventSet(evs[0]);
    HostEventSet(evs[1]);
    // Two of the three events are set now. The pause gives a wait-all that finishes too early time
    // to show itself in done.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(w.done.load(), 0);
    // A partial wait-all takes nothing: the auto-reset event is still set for others.
    EXPECT_EQ(HostObjectWaiterCount(evs[0]), 1u);
    HostEventSet(evs[2]);
    w.JoinAll();
    // A successful wait-all reports the base value, as there is no single index to name.
    EXPECT_EQ(w.results[0], HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostWaitForSingle(evs[0], 0), HOST_WAIT_TIMEOUT);   // auto-reset: taken
    EXPECT_EQ(HostWaitForSingle(evs[2], 0), HOST_WAIT_TIMEOUT);
    EXPECT_EQ(HostWaitForSingle(evs[1], 0), HOST_WAIT_OBJECT_0);  // manual: still set
    for (HHostObject e : evs)
        HostHandleClose(e);
}

TEST(HostWait, AllDoesNotStealAnAutoResetEventFromAnotherWaiter)
{
    HHostObject a = HostEventCreate(false, false);
    HHostObject b = HostEventCreate(false, false);
    Waiters all;
    all.count = 2;
    all.waitAll = true;
    all.handles[0] = a;
    all.handles[1] = b;
    all.Start(1);
    // The wait-all is registered on a before the single wait starts, so it is the older waiter. It
    // must still be passed over while b is not set.
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(a) == 1; }));
    Waiters single;
    single.handles[0] = a;
    single.Start(1);
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(a) == 2; }));
    HostEventSet(a);   // the wait-all cannot complete, so the single wait takes it
    ASSERT_TRUE(WaitUntil([&] { return single.done.load() == 1; }));
    EXPECT_EQ(all.done.load(), 0);
    // The single wait used up the first signal of a, so a has to be set again before b can
    // complete the wait-all.
    HostEventSet(a);
    HostEventSet(b);
    all.JoinAll();
    single.JoinAll();
    EXPECT_EQ(all.results[0], HOST_WAIT_OBJECT_0);
    HostHandleClose(a);
    HostHandleClose(b);
}

TEST(HostWait, TimesOutAfterItsTime)
{
    HHostObject ev = HostEventCreate(true, false);
    const uint64_t start = RealMs();
    EXPECT_EQ(HostWaitForSingle(ev, 40), HOST_WAIT_TIMEOUT);
    const uint64_t elapsed = RealMs() - start;
    // One millisecond of slack below the 40 allows for rounding between clocks. The wide upper
    // bound tolerates a busy machine yet still catches a wait that overruns badly.
    EXPECT_GE(elapsed, 39u);
    EXPECT_LT(elapsed, 2000u);
    // The same handle may appear twice in a wait-any, which here simply times out. A wait-all
    // refuses such a duplicate, as RefusesBadHandlesAndCounts checks.
    HHostObject two[2] = {ev, ev};
    EXPECT_EQ(HostWaitForMultiple(2, two, false, 20), HOST_WAIT_TIMEOUT);
    HostHandleClose(ev);
}

TEST(HostWait, RefusesBadHandlesAndCounts)
{
    // The last error is cleared first, so the invalid-handle code can come only from the wait that
    // follows.
    HostSetLastError(0);
    EXPECT_EQ(HostWaitForSingle(nullptr, 0), HOST_WAIT_FAILED);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_HANDLE);
    HHostObject ev = HostEventCreate(true, true);
    // The array holds one handle more than a wait accepts: 65 is refused, while 64 succeeds below.
    // A count of 0 is refused too.
    HHostObject handles[65];
    for (HHostObject& h : handles)
        h = ev;
    EXPECT_EQ(HostWaitForMultiple(65, handles, false, 0), HOST_WAIT_FAILED);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HostWaitForMultiple(0, handles, false, 0), HOST_WAIT_FAILED);
    EXPECT_EQ(HostWaitForMultiple(64, handles, false, 0), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostWaitForMultiple(2, handles, true, 0), HOST_WAIT_FAILED);   // duplicate in a wait-all
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(HostEventSet(nullptr));
    HostHandleClose(ev);
}

TEST(HostWait, ThreadHandleIsSignalledWhenTheThreadEnds)
{
    // The event must be manual-reset, because both the thread body and the wait-all on both
    // handles need its signal. With an auto-reset event one of them would take it from the other.
    HHostObject go = HostEventCreate(true, false);
    auto body = [&]() -> uint32_t {
        HostWaitForSingle(go, HOST_INFINITE);
        return 7;
    };
    HHostObject t = StartThread(&body);
    ASSERT_NE(t, nullptr);
    HHostObject both[2] = {go, t};
    // The thread is still held by go, so its handle must not be signalled yet.
    EXPECT_EQ(HostWaitForSingle(t, 20), HOST_WAIT_TIMEOUT);
    HostEventSet(go);
    EXPECT_EQ(HostWaitForMultiple(2, both, true, 10000), HOST_WAIT_OBJECT_0);
    EXPECT_EQ(HostWaitForSingle(t, 0), HOST_WAIT_OBJECT_0);   // stays signalled
    EXPECT_EQ(JoinThread(t), 7u);
    HostHandleClose(go);
}

TEST(HostWait, HandleClosedDuringAWaitKeepsTheObjectAlive)
{
    HHostObject ev = HostEventCreate(true, false);
    HHostObject extra = ev;
    // ev and extra are the same pointer, so the added reference is what makes them count as two
    // handles. Each is closed once, and the second close gives up the last reference this test
    // holds.
    HostObjectAddRef(ev);   // a second handle
    Waiters w;
    w.handles[0] = ev;
    w.Start(1);
    ASSERT_TRUE(WaitUntil([&] { return HostObjectWaiterCount(ev) == 1; }));
    // The worker entered its wait through this handle. Closing it must neither end the wait nor
    // cut the worker off from the set made through extra.
    HostHandleClose(ev);
    HostEventSet(extra);
    w.JoinAll();
    EXPECT_EQ(w.results[0], HOST_WAIT_OBJECT_0);
    HostHandleClose(extra);
}

TEST(HostCritSect, IsRecursiveAndExcludesOtherThreads)
{
    HostCritSect cs;
    HostCritSectInit(&cs);
    HostCritSectEnter(&cs);
    HostCritSectEnter(&cs);
    // A try-enter by the owner succeeds and counts as a further entry. The section is now entered
    // three times and needs three leaves before another thread can have it.
    EXPECT_TRUE(HostCritSectTryEnter(&cs));
    std::atomic<int> otherGot{-1};
    // The attempt has to run on another thread, since the owner would succeed at any depth. If it
    // gets the section it leaves at once, so no ended thread still owns it.
    auto tryOther = [&]() -> uint32_t {
        otherGot = HostCritSectTryEnter(&cs) ? 1 : 0;
        if (otherGot == 1)
            HostCritSectLeave(&cs);
        return 0;
    };
    JoinThread(StartThread(&tryOther));
    EXPECT_EQ(otherGot.load(), 0);
    HostCritSectLeave(&cs);
    HostCritSectLeave(&cs);
    JoinThread(StartThread(&tryOther));
    EXPECT_EQ(otherGot.load(), 0);   // still entered once
    HostCritSectLeave(&cs);
    JoinThread(StartThread(&tryOther));
    EXPECT_EQ(otherGot.load(), 1);
    HostCritSectDelete(&cs);
}

TEST(HostCritSect, GuardsACounterAcrossThreads)
{
    HostCritSect cs;
    HostCritSectInit(&cs);
    int counter = 0;   // plain int: only the lock protects it
    auto body = [&]() -> uint32_t {
        for (int i = 0; i < 20000; ++i) {
            HostCritSectEnter(&cs);
            // The nested entry tests recursion under contention: the first leave has to keep the
            // section owned, and only the second may let another thread in.
            HostCritSectEnter(&cs);
            ++counter;
            HostCritSectLeave(&cs);
            HostCritSectLeave(&cs);
        }
        return 0;
    };
    HHostObject threads[4];
    for (HHostObject& t : threads)
        t = StartThread(&body);
    for (HHostObject t : threads)
        JoinThread(t);
    // Four threads add 20000 each, which makes 80000. An increment lost to a race would leave the
    // sum lower.
    EXPECT_EQ(counter, 80000);
    HostCritSectDelete(&cs);
}

TEST(HostInterlocked, ReturnsAsWindowsDoes)
{
    // The value runs 5, 6, 5, 9, 12. Increment and decrement return the new value, while exchange
    // and exchange-add return the one before.
    volatile int32_t v = 5;
    EXPECT_EQ(HostInterlockedIncrement(&v), 6);
    EXPECT_EQ(HostInterlockedDecrement(&v), 5);
    EXPECT_EQ(HostInterlockedExchange(&v, 9), 5);
    EXPECT_EQ(HostInterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    // The new value comes before the comparand. Comparing with 11 fails because v is 12, and the
    // 12 returned tells the caller so; comparing with 12 then stores 1.
    EXPECT_EQ(HostInterlockedCompareExchange(&v, 1, 11), 12);   // no match: unchanged
    EXPECT_EQ(v, 12);
    EXPECT_EQ(HostInterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);
    int a = 0, b = 0;
    void* volatile p = &a;
    EXPECT_EQ(HostInterlockedExchangePointer(&p, &b), &a);
    // p holds &b after the exchange, so the comparand &a does not match and p stays as it is. The
    // next call compares with &b, matches and stores &a.
    EXPECT_EQ(HostInterlockedCompareExchangePointer(&p, &a, &a), &b);
    EXPECT_EQ(p, &b);
    EXPECT_EQ(HostInterlockedCompareExchangePointer(&p, &a, &b), &b);
    EXPECT_EQ(p, &a);
    volatile int32_t w = INT32_MAX;
    EXPECT_EQ(HostInterlockedIncrement(&w), INT32_MIN);   // wraps as the processor does
}

TEST(HostInterlocked, CountsExactlyUnderContention)
{
    volatile int32_t counter = 0;
    volatile int32_t casCounter = 0;
    auto body = [&]() -> uint32_t {
        for (int i = 0; i < 50000; ++i) {
            HostInterlockedIncrement(&counter);
            HostInterlockedExchangeAdd(&counter, 2);
            HostInterlockedDecrement(&counter);
            // A compare-exchange that returns something other than old means another thread got in
            // between, so the loop reads afresh and tries again. Each pass of the outer loop thus
            // adds exactly 1.
            int32_t old;
            do
                old = casCounter;
            while (HostInterlockedCompareExchange(&casCounter, old + 1, old) != old);
        }
        return 0;
    };
    HHostObject threads[6];
    for (HHostObject& t : threads)
        t = StartThread(&body);
    for (HHostObject t : threads)
        JoinThread(t);
    // Each pass adds 1 and 2 and takes 1 away, a net 2, so six threads of 50000 passes give
    // 600000.
    EXPECT_EQ(counter, 6 * 50000 * 2);
    EXPECT_EQ(casCounter, 6 * 50000);
}
