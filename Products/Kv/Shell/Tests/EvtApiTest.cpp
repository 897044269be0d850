// Event contexts, the scheduler, dispatch, timers and quitting. Contexts are
// stepped by hand through EvtSchedulerRun and EvtContextStep with the
// executive's services replaced by recording fakes and the Host clock made
// manual; the tests that need the real worker pool run in a child process.
#include "Products/Kv/Shell/EvtApi.h"

#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeTime.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Host/HostClock.h"
#include "Host/HostException.h"
#include "Products/Kv/Shell/EvtQueue.h"
#include "Products/Kv/Shell/EvtRec.h"
#ifdef KV_BENCH_HOOKS
#include "Host/HostCpuTime.h"
#include "Products/Kv/Shell/EvtBench.h"
#endif
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests that start the executive's threads re-run the program for death
// tests instead of forking.
class ThreadsafeDeathTests : public ::testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
::testing::Environment* const kThreadsafeDeathTests = ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

// Recording fakes of the executive's services.
struct FakeExe {
    int adds = 0;
    int removes = 0;
    int quits = 0;
};
FakeExe gExe;

void FakeAdd(EvtPoolCallback)
{
    ++gExe.adds;
}
void FakeRemove(EvtPoolCallback)
{
    ++gExe.removes;
}
void FakeQuit()
{
    ++gExe.quits;
}
constexpr EvtExeHooks kFakeHooks = {FakeAdd, FakeRemove, FakeQuit};

// What the handlers saw, in order.
struct Seen {
    std::string tag;
    uint32_t type;
    uint32_t origin;
    uint32_t word;      // first data word (0 when shorter)
    uint32_t flags;     // the context's flags during the dispatch
    std::vector<uint8_t> data;
};
std::vector<Seen> gSeen;
// Extra work a handler does after logging (per tag).
std::function<void(const std::string&, const EvtEvent*)> gAfter;

template <char Tag>
void Handler(const EvtEvent* event, const void* data)
{
    uint32_t word = 0;
    if (event->size >= 4)
        std::memcpy(&word, data, 4);
    const auto* const bytes = static_cast<const uint8_t*>(data);
    CEvtContext* const context = EvtGetContext();
    gSeen.push_back({std::string(1, Tag), event->type, event->origin, word, context ? EvtGetFlags(context) : 0,
                     std::vector<uint8_t>(bytes, bytes + (data ? event->size : 0))});
    if (gAfter)
        gAfter(std::string(1, Tag), event);
}

std::vector<std::string> Tags()
{
    std::vector<std::string> tags;
    for (const Seen& s : gSeen)
        tags.push_back(s.tag + ":" + std::to_string(s.type));
    return tags;
}

int gExitHooks = 0;
void ExitHook()
{
    ++gExitHooks;
}

class EvtApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostClockUseManual(5000000);
        EvtSetExeHooks(&kFakeHooks);
        gExe = {};
        gSeen.clear();
        gAfter = nullptr;
        gExitHooks = 0;
        now = ExeTimeGetMs();
    }

    void TearDown() override
    {
        gAfter = nullptr;
        PropSetContext(nullptr);
        // End whatever a test left behind: every context steps into its quit.
        if (EvtLiveContextCount() != 0) {
            EvtRequestQuit();
            for (CEvtContext* context : std::vector<CEvtContext*>(manual))
                Step(context, now);
            for (int i = 0; i < 4 && EvtLiveContextCount() != 0; ++i)
                EvtSchedulerRun(now + 2000000, 1 + i % 2);
        }
        PropSetContext(nullptr);
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        HostClockUseSystem();
    }

    // A context with flags, scheduled unless stepped by hand.
    CEvtContext* Make(uint32_t flags, EvtHandler init, bool scheduled, const char16_t* name = nullptr)
    {
        CEvtContext* const context = EvtCreateContext(flags, nullptr, init, 0, nullptr, nullptr, name);
        if (scheduled)
            EXPECT_EQ(EvtScheduleContext(context), 1u);
        else
            manual.push_back(context);
        return context;
    }

    // One step of a context stepped by hand; false when it ended.
    bool Step(CEvtContext* context, uint32_t at)
    {
        const uint32_t kept = EvtContextStep(context, at);
        PropSetContext(nullptr);
        if (kept == 0)
            std::erase(manual, context);
        return kept != 0;
    }

    // Runs f with the context current, as inside one of its handlers.
    template <typename F>
    static void Inside(CEvtContext* context, F f)
    {
        PropSetContext(EvtContextProp(context));
        f();
        PropSetContext(nullptr);
    }

    static void On(CEvtContext* context, uint32_t type, EvtHandler handler, int32_t priority = 0)
    {
        Inside(context, [&] { EvtRegisterHandler(type, handler, priority); });
    }

    uint32_t now = 0;
    std::vector<CEvtContext*> manual;
};

// Scheduler ----------------------------------------------------------------------------

TEST_F(EvtApiTest, NoContextsMeansNoWish)
{
    EXPECT_EQ(EvtSchedulerRun(now, 1), EVT_NO_WISH);
    EXPECT_EQ(EvtSchedulerRun(now, 2), EVT_NO_WISH);
}

TEST_F(EvtApiTest, ContextsDueTogetherRunInCreationOrder)
{
    CEvtContext* const first = EvtCreateContext(0, nullptr, Handler<'a'>, 0, nullptr, nullptr, nullptr);
    CEvtContext* const second = EvtCreateContext(0, nullptr, Handler<'b'>, 0, nullptr, nullptr, nullptr);
    // Scheduled in the reverse order: the sequence numbers of creation decide.
    ASSERT_EQ(EvtScheduleContext(second), 1u);
    ASSERT_EQ(EvtScheduleContext(first), 1u);
    EXPECT_EQ(gExe.adds, 1);   // the scheduler joins the pool with the first context
    EXPECT_EQ(TimeGetMode(), TIME_MODE_EVENTS);
    EvtSchedulerRun(now, 1);
    EXPECT_EQ(Tags(), (std::vector<std::string> {"a:4", "b:4"}));
}

TEST_F(EvtApiTest, AContextPostingToItselfRunsOncePerCall)
{
    CEvtContext* const context = Make(0, Handler<'i'>, true);
    On(context, EVT_NETWORK, Handler<'n'>);
    gAfter = [](const std::string& tag, const EvtEvent*) {
        if (tag == "i" || tag == "n") {
            const uint32_t word = 77;
            EXPECT_EQ(EvtPost(EvtGetContext(), 1, 2, &word, sizeof(word)), 1u);
        }
    };
    EXPECT_EQ(EvtSchedulerRun(now, 1), 0u);   // due again at once, not run twice
    EXPECT_EQ(Tags(), (std::vector<std::string> {"i:4"}));
    EXPECT_EQ(EvtNextDueTime(context), now);
    EXPECT_EQ(EvtSchedulerRun(now, 1), 0u);
    ASSERT_EQ(Tags(), (std::vector<std::string> {"i:4", "n:30"}));
    // Event 30: {code, key, size, data}, produced live.
    EXPECT_EQ(gSeen[1].data, (std::vector<uint8_t> {2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 77, 0, 0, 0}));
    EXPECT_EQ(gSeen[1].origin, EVT_ORIGIN_LIVE);
    gAfter = nullptr;
    // The last post is dispatched; then the context sleeps for its idle delay.
    EXPECT_EQ(EvtSchedulerRun(now, 1), EVT_IDLE_DELAY);
    EXPECT_EQ(Tags(), (std::vector<std::string> {"i:4", "n:30", "n:30"}));
}

TEST_F(EvtApiTest, FrameIntervalPacesThePinnedContext)
{
    struct Case {
        uint32_t fps;
        uint32_t interval;
    };
    for (const Case c : {Case {60, 17}, Case {30, 34}, Case {1, 1000}, Case {3, 334}, Case {1000, 1}, Case {0, 0}}) {
        EvtSetFrameRate(c.fps);
        EXPECT_EQ(EvtGetFrameInterval(), c.interval) << c.fps;
    }
    EvtSetFrameRate(60);
    CEvtContext* const pinned = Make(EVT_CONTEXT_PINNED, nullptr, false);
    ASSERT_TRUE(Step(pinned, now + 5));
    EXPECT_EQ(EvtNextDueTime(pinned), now + 5 + 17);
    // Posts and timers never move a pinned context.
    EXPECT_EQ(EvtPost(pinned, 1, 1, nullptr, 0), 1u);
    Inside(pinned, [] { EvtSetTimer(Handler<'t'>, 0, 0.0f); });
    EXPECT_EQ(EvtNextDueTime(pinned), now + 5 + 17);
    EvtSetFrameRate(0);
    EXPECT_EQ(EvtNextDueTime(pinned), now + 5);
}

TEST_F(EvtApiTest, APinnedContextStaysWithItsWorker)
{
    EvtSetFrameRate(60);
    CEvtContext* const pinned = Make(EVT_CONTEXT_PINNED, Handler<'p'>, true);
    EXPECT_EQ(EvtSchedulerRun(now, 2), 0u);   // worker 2 owns it; not due yet: its owner polls
    EXPECT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(EvtSchedulerRun(now + 17, 1), 1u);   // due, but the other worker's: come back in 1 ms
    EXPECT_EQ(gSeen.size(), 1u);
    On(pinned, EVT_FRAME, Handler<'f'>);
    EXPECT_EQ(EvtSchedulerRun(now + 17, 2), 0u);
    EXPECT_EQ(Tags(), (std::vector<std::string> {"p:4", "f:2"}));
    EXPECT_EQ(gSeen[1].word, 17u);
}

TEST_F(EvtApiTest, TicksReportElapsedTimeClampedToTenMinutes)
{
    CEvtContext* const context = Make(0, nullptr, false);
    On(context, EVT_TICK, Handler<'t'>);
    ASSERT_TRUE(Step(context, now));   // the time sync: frame mode from here on
    EXPECT_TRUE(EvtGetFlags(context) & EVT_CONTEXT_FRAME_MODE);
    struct Case {
        int32_t advance;
        uint32_t tick;
    };
    uint32_t at = now;
    uint32_t clock = now;
    for (const Case c : {Case {250, 250}, Case {0, 0}, Case {-40, 0}, Case {599999, 599999}, Case {600000, 600000},
                         Case {600001, 600000}, Case {3600000, 600000}}) {
        at += static_cast<uint32_t>(c.advance);
        gSeen.clear();
        ASSERT_TRUE(Step(context, at));
        ASSERT_EQ(gSeen.size(), 1u);
        EXPECT_EQ(gSeen[0].word, c.tick) << c.advance;
        // The context's clock advances by the ticks only.
        clock += c.tick;
        Inside(context, [&] { EXPECT_EQ(TimeGetMs(), clock); });
    }
}

TEST_F(EvtApiTest, UnpinnedDueTimesFollowPostsAndTimers)
{
    CEvtContext* const context = Make(0, nullptr, true);
    EvtSchedulerRun(now, 1);   // the time sync
    EXPECT_EQ(EvtNextDueTime(context), now + EVT_IDLE_DELAY);
    // A timer due in 2.5 s makes the context due then.
    Inside(context, [] { EvtSetTimer(Handler<'t'>, 5, 2.5f); });
    EXPECT_EQ(EvtNextDueTime(context), now + 2500);
    EXPECT_EQ(EvtSchedulerRun(now, 1), 2500u);
    // A post from another thread makes it due now.
    HostClockAdvance(10);
    std::thread([&] { EXPECT_EQ(EvtPost(context, 3, 4, nullptr, 0), 1u); }).join();
    EXPECT_EQ(EvtSchedulerRun(now + 10, 1), 2490u);   // ran; the timer is next
    EXPECT_EQ(EvtNextDueTime(context), now + 10 + 2490);
    EXPECT_EQ(EvtSchedulerRun(now + 10 + 2490, 1), EVT_IDLE_DELAY);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].type, EVT_TIMER);
    EXPECT_EQ(gSeen[0].word, 5u);
}

// Timers -------------------------------------------------------------------------------

struct TimerCall {
    uint32_t data;
    float elapsed;
    uint32_t origin;
};
std::vector<TimerCall> gTimers;

void TimerCallback(const EvtEvent* event, const void* data)
{
    EXPECT_EQ(event->type, EVT_TIMER);
    EXPECT_EQ(event->size, 8u);
    TimerCall call {};
    std::memcpy(&call.data, data, 4);
    std::memcpy(&call.elapsed, static_cast<const uint8_t*>(data) + 4, 4);
    call.origin = event->origin;
    gTimers.push_back(call);
    if (call.data == 1)   // sets another timer that is already due
        EvtSetTimer(TimerCallback, 100, 0.0f);
}

TEST_F(EvtApiTest, TimersRunAtFramesInDueOrder)
{
    gTimers.clear();
    CEvtContext* const context = Make(0, nullptr, false);
    ASSERT_TRUE(Step(context, now));
    Inside(context, [] {
        EvtSetTimer(TimerCallback, 3, 0.3f);
        EvtSetTimer(TimerCallback, 2, 0.0005f);   // 0 ms: due at its start
        EvtSetTimer(TimerCallback, 1, 0.1f);
        EvtSetTimer(TimerCallback, 4, 0.2f);
        EvtKillTimer(TimerCallback, 4);
        EvtKillTimer(TimerCallback, 42);   // never set: nothing
        EvtKillTimer(Handler<'x'>, 3);
    });
    ASSERT_TRUE(Step(context, now));
    ASSERT_EQ(gTimers.size(), 1u);
    EXPECT_EQ(gTimers[0].data, 2u);
    EXPECT_EQ(gTimers[0].elapsed, 0.0f);
    EXPECT_EQ(gTimers[0].origin, 0u);
    ASSERT_TRUE(Step(context, now + 150));
    ASSERT_EQ(gTimers.size(), 3u);
    EXPECT_EQ(gTimers[1].data, 1u);
    EXPECT_FLOAT_EQ(gTimers[1].elapsed, 0.15f);
    EXPECT_EQ(gTimers[2].data, 100u);   // set by the timer above, run in the same frame
    EXPECT_EQ(gTimers[2].elapsed, 0.0f);
    ASSERT_TRUE(Step(context, now + 400));
    ASSERT_EQ(gTimers.size(), 4u);
    EXPECT_EQ(gTimers[3].data, 3u);
    EXPECT_FLOAT_EQ(gTimers[3].elapsed, 0.4f);
}

// Dispatch -----------------------------------------------------------------------------

TEST_F(EvtApiTest, HandlersRunByPriorityThenRegistration)
{
    CEvtContext* const context = Make(0, nullptr, false);
    On(context, EVT_NETWORK, Handler<'a'>, 0);
    On(context, EVT_NETWORK, Handler<'b'>, 0);
    On(context, EVT_NETWORK, Handler<'c'>, 5);
    On(context, EVT_NETWORK, Handler<'d'>, -1);
    EXPECT_EQ(EvtPost(context, 1, 1, nullptr, 0), 1u);
    ASSERT_TRUE(Step(context, now));
    EXPECT_EQ(Tags(), (std::vector<std::string> {"c:30", "a:30", "b:30", "d:30"}));
    // Flags 0x200 while a live event is dispatched, cleared afterwards.
    EXPECT_TRUE(gSeen[0].flags & EVT_CONTEXT_LIVE);
    EXPECT_FALSE(gSeen[0].flags & EVT_CONTEXT_FROM_STREAM);
    EXPECT_FALSE(EvtGetFlags(context) & EVT_CONTEXT_LIVE);
}

TEST_F(EvtApiTest, AConsumedEventStopsLowerHandlersButIsRecorded)
{
    CEvtContext* const context = Make(0, nullptr, false, u"unused-recording.rtve");
    On(context, EVT_NETWORK, Handler<'a'>, 2);
    On(context, EVT_NETWORK, Handler<'b'>, 1);
    gAfter = [](const std::string& tag, const EvtEvent* event) {
        if (tag == "a")
            *event->consumed = 1;
    };
    const char payload[3] = {'x', 'y', 'z'};
    EXPECT_EQ(EvtPost(context, 9, 8, payload, sizeof(payload)), 1u);
    ASSERT_TRUE(Step(context, now));
    EXPECT_EQ(Tags(), (std::vector<std::string> {"a:30"}));

    // The recording holds the time sync, then event 30 with its bytes.
    EvtRecording* const recording = EvtContextRecording(context);
    std::vector<uint8_t> image(EVT_REC_HEADER_SIZE + EvtRecBytes(recording));
    EvtRecCopyImage(recording, image.data());
    std::vector<uint32_t> types;
    std::vector<uint8_t> network;
    for (uint32_t at = EVT_REC_HEADER_SIZE; at < image.size();) {
        EvtRecRecord record {};
        ASSERT_EQ(EvtRecRead(image.data() + at, static_cast<uint32_t>(image.size() - at), &record), EVT_REC_READ_OK);
        types.push_back(record.type);
        if (record.type == EVT_NETWORK)
            network.assign(record.data, record.data + record.size);
        at += record.length;
    }
    EXPECT_EQ(types, (std::vector<uint32_t> {EVT_TIME_SYNC, EVT_NETWORK}));
    EXPECT_EQ(network, (std::vector<uint8_t> {8, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'}));
}

#ifdef KV_BENCH_HOOKS
// The benchmark build's dispatch timer: what it reported, in order.
struct BenchReport {
    uint32_t type, code;
    uint64_t ns;
};
std::vector<BenchReport> gBench;

void BenchTimer(uint32_t type, uint32_t code, uint64_t ns)
{
    gBench.push_back({type, code, ns});
}

// A handler that uses a millisecond of its thread's processor time.
void Busy(const EvtEvent* event, const void* data)
{
    Handler<'b'>(event, data);
    const uint64_t start = HostThreadProcessorNs();
    while (HostThreadProcessorNs() - start < 1000000) {
    }
}

TEST_F(EvtApiTest, TheDispatchTimerReportsEachDispatchWithItsCodeAndTheStep)
{
    CEvtContext* const context = Make(0, nullptr, false);
    On(context, EVT_NETWORK, Busy);
    gBench.clear();
    EvtSetDispatchTimer(BenchTimer);
    EXPECT_EQ(EvtPost(context, 9, 8, nullptr, 0), 1u);
    EXPECT_EQ(EvtPost(context, 3, 77, nullptr, 0), 1u);
    ASSERT_TRUE(Step(context, now));
    EvtSetDispatchTimer(nullptr);
    ASSERT_EQ(Tags(), (std::vector<std::string> {"b:30", "b:30"}));
    // Each network dispatch with its code and at least the handler's
    // millisecond (the other events of the step report too, with code 0);
    // the step last, holding every dispatch.
    std::vector<BenchReport> network;
    uint64_t dispatched = 0;
    for (size_t k = 0; k + 1 < gBench.size(); ++k) {
        EXPECT_NE(gBench[k].type, EVT_BENCH_STEP);
        dispatched += gBench[k].ns;
        if (gBench[k].type == EVT_NETWORK)
            network.push_back(gBench[k]);
        else
            EXPECT_EQ(gBench[k].code, 0u);
    }
    ASSERT_EQ(network.size(), 2u);
    EXPECT_EQ((std::vector<uint32_t> {network[0].code, network[1].code}), (std::vector<uint32_t> {8, 77}));
    EXPECT_GE(network[0].ns, 1000000u);
    EXPECT_GE(network[1].ns, 1000000u);
    ASSERT_EQ(gBench.back().type, EVT_BENCH_STEP);
    EXPECT_GE(gBench.back().ns, dispatched);
    // Without a timer nothing is reported.
    const size_t reported = gBench.size();
    EXPECT_EQ(EvtPost(context, 1, 1, nullptr, 0), 1u);
    ASSERT_TRUE(Step(context, now));
    EXPECT_EQ(gBench.size(), reported);
}
#endif

void SelfRemoving(const EvtEvent* event, const void* data)
{
    Handler<'s'>(event, data);
    EvtUnregisterHandler(event->type, SelfRemoving);
}

void RemovesNext(const EvtEvent* event, const void* data)
{
    Handler<'r'>(event, data);
    EvtUnregisterHandler(event->type, Handler<'x'>);
    EvtRegisterHandler(event->type, Handler<'n'>, -5);   // lower: runs in this dispatch
    EvtRegisterHandler(event->type, Handler<'h'>, 50);   // higher: before the cursor, not now
}

TEST_F(EvtApiTest, HandlersMayChangeTheListWhileItRuns)
{
    CEvtContext* const context = Make(0, nullptr, false);
    On(context, EVT_NETWORK, SelfRemoving, 3);
    On(context, EVT_NETWORK, RemovesNext, 2);
    On(context, EVT_NETWORK, Handler<'x'>, 1);
    On(context, EVT_NETWORK, Handler<'z'>, 0);
    EvtPost(context, 1, 1, nullptr, 0);
    ASSERT_TRUE(Step(context, now));
    EXPECT_EQ(Tags(), (std::vector<std::string> {"s:30", "r:30", "z:30", "n:30"}));
    gSeen.clear();
    Inside(context, [] {
        EvtUnregisterHandler(EVT_NETWORK, RemovesNext);
        EvtUnregisterHandler(EVT_NETWORK, Handler<'q'>);   // not registered: nothing
    });
    EvtPost(context, 1, 1, nullptr, 0);
    ASSERT_TRUE(Step(context, now));
    EXPECT_EQ(Tags(), (std::vector<std::string> {"h:30", "z:30", "n:30"}));
}

TEST_F(EvtApiTest, ARecordingPastItsLimitIsDropped)
{
    CEvtContext* const context = Make(0, nullptr, false, u"dropped.rtve");
    std::vector<uint8_t> chunk(60000, 1);
    for (int i = 0; i < 100; ++i)   // 6 MB in all
        ASSERT_EQ(EvtPost(context, 1, 8, chunk.data(), static_cast<uint32_t>(chunk.size())), 1u);
    ASSERT_TRUE(Step(context, now));
    EXPECT_EQ(EvtContextName(context)[0], u'\0');
    EXPECT_EQ(EvtRecBytes(EvtContextRecording(context)), 0u);
}

// The records of a context's recording as (type, data) pairs.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Recorded(CEvtContext* context)
{
    EvtRecording* const recording = EvtContextRecording(context);
    std::vector<uint8_t> image(EVT_REC_HEADER_SIZE + EvtRecBytes(recording));
    EvtRecCopyImage(recording, image.data());
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    for (uint32_t at = EVT_REC_HEADER_SIZE; at < image.size();) {
        EvtRecRecord record {};
        if (EvtRecRead(image.data() + at, static_cast<uint32_t>(image.size() - at), &record) != EVT_REC_READ_OK)
            break;
        records.emplace_back(record.type, std::vector<uint8_t>(record.data, record.data + record.size));
        at += record.length;
    }
    return records;
}

void SetFrameValues(const EvtEvent* event, const void*)
{
    auto* const frame = static_cast<EvtFrameRecord*>(event->extra);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->idleDelay, EVT_IDLE_DELAY);
    frame->frameA = 11;
    frame->frameB = 22;
    frame->idleDelay = 50;
}

TEST_F(EvtApiTest, FrameHandlersSetFrameValuesAndIdleDelay)
{
    CEvtContext* const context = Make(0, nullptr, true, u"frames.rtve");
    On(context, EVT_FRAME, SetFrameValues);
    On(context, EVT_FRAME_MISMATCH, Handler<'m'>);
    EvtSchedulerRun(now, 1);   // the time sync
    EXPECT_EQ(EvtSchedulerRun(now + EVT_IDLE_DELAY, 1), 50u);
    EXPECT_EQ(EvtNextDueTime(context), now + EVT_IDLE_DELAY + 50);
    // The frame values follow the frame as event 36; a live run never
    // mismatches its own values.
    const auto records = Recorded(context);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].first, EVT_TICK);
    EXPECT_EQ(records[2].first, EVT_FRAME);
    EXPECT_EQ(records[3].first, EVT_FRAME_VALUES);
    EXPECT_EQ(records[3].second, (std::vector<uint8_t> {11, 0, 0, 0, 22, 0, 0, 0}));
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(EvtApiTest, ALiveSignalIsQueuedAndRecordedWithoutWaking)
{
    CEvtContext* const context = Make(0, nullptr, true, u"signals.rtve");
    EvtSchedulerRun(now, 1);
    const uint32_t due = EvtNextDueTime(context);
    EvtSignal(context, 4);
    EXPECT_EQ(EvtSchedulerRun(now + 10, 1), EVT_IDLE_DELAY - 10);   // still asleep
    EXPECT_EQ(EvtQueuePending(EvtContextLiveQueue(context)), 8u);
    EvtSchedulerRun(due, 1);
    const auto records = Recorded(context);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[2].first, EVT_SIGNAL);
    EXPECT_EQ(records[2].second, (std::vector<uint8_t> {4, 0, 0, 0}));
}

// Streams, playback and signals -----------------------------------------------------------

void PutStream(CEvtContext* context, uint32_t type, bool live, std::vector<uint32_t> words)
{
    ASSERT_EQ(EvtQueuePostRecord(EvtContextStreamQueue(context), type, live,
                                 static_cast<uint32_t>(words.size() * 4), words.data()),
              1u);
}

TEST_F(EvtApiTest, AStreamReplaysOneFrameAStepAndWaitsForSignals)
{
    CEvtContext* const context = Make(EVT_CONTEXT_PLAYBACK, Handler<'i'>, true);
    for (uint32_t type : {EVT_NETWORK, EVT_FRAME, EVT_FRAME_MISMATCH, EVT_QUIT, EVT_CREATED, EVT_PLAYBACK_START})
        On(context, type, Handler<'h'>);
    PutStream(context, EVT_TIME_SYNC, true, {0x1000, 0, 777, 0});
    PutStream(context, EVT_NETWORK, true, {1, 0, 0});
    PutStream(context, EVT_CREATED, false, {0, 0});   // skipped
    PutStream(context, EVT_PLAYBACK_START, false, {}); // skipped
    PutStream(context, EVT_FRAME, false, {16});
    PutStream(context, EVT_FRAME_VALUES, false, {5, 6});   // differs from this run's 0, 0
    PutStream(context, EVT_SIGNAL, true, {3});
    PutStream(context, EVT_NETWORK, false, {2, 0, 0});
    PutStream(context, EVT_QUIT, true, {});            // skipped

    // One step replays up to and including one frame.
    EXPECT_EQ(EvtSchedulerRun(now, 1), 0u);
    EXPECT_EQ(Tags(), (std::vector<std::string> {"i:4", "h:30", "h:2"}));
    EXPECT_EQ(gSeen[0].origin, EVT_ORIGIN_STREAM | EVT_ORIGIN_LIVE);
    EXPECT_EQ(gSeen[2].origin, EVT_ORIGIN_STREAM);
    EXPECT_TRUE(gSeen[1].flags & EVT_CONTEXT_FROM_STREAM);
    Inside(context, [] { EXPECT_EQ(TimeGetMs(), 777u); });   // the recorded clock

    // The mismatch is reported, then signal 3 has not arrived: asleep.
    gSeen.clear();
    EvtSchedulerRun(now, 1);
    EXPECT_EQ(Tags(), (std::vector<std::string> {"h:7"}));
    EXPECT_EQ(gSeen[0].data, (std::vector<uint8_t> {5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EvtNextDueTime(context), now + EVT_IDLE_DELAY);
    EXPECT_EQ(EvtSchedulerRun(now + 100, 1), EVT_IDLE_DELAY - 100);

    HostClockAdvance(200);
    EvtSignal(context, 3);
    EXPECT_EQ(EvtNextDueTime(context), now);   // the stream can go on
    gSeen.clear();
    EvtSchedulerRun(now + 200, 1);
    EXPECT_EQ(Tags(), (std::vector<std::string> {"h:30"}));
    EXPECT_EQ(gSeen[0].word, 2u);
    // With the stream exhausted and no player the context goes on with
    // synthesised frames; it started playback once.
    gSeen.clear();
    EXPECT_EQ(EvtSchedulerRun(now + 200, 1), EVT_IDLE_DELAY);
    EvtSchedulerRun(now + 200 + EVT_IDLE_DELAY, 1);
    EvtSchedulerRun(now + 200 + 2 * EVT_IDLE_DELAY, 1);
    EXPECT_EQ(Tags(), (std::vector<std::string> {"h:33", "h:2", "h:2"}));
}

TEST_F(EvtApiTest, PlaybackDropsKeylessPostsAndIgnoresQuitRequests)
{
    CEvtContext* const playback = Make(EVT_CONTEXT_PLAYBACK, nullptr, false);
    EXPECT_EQ(EvtPost(playback, 0, 1, nullptr, 0), 1u);
    EXPECT_TRUE(EvtQueueIsEmpty(EvtContextLiveQueue(playback)));
    EXPECT_EQ(EvtPost(playback, 7, 1, nullptr, 0), 1u);
    EXPECT_FALSE(EvtQueueIsEmpty(EvtContextLiveQueue(playback)));
    Inside(playback, [] {
        EXPECT_EQ(EvtIsPlayback(), 1u);
        EvtRequestQuit();
    });
    EXPECT_EQ(EvtIsPlayback(), 0u);
    // The quit flag is not set: contexts may still be scheduled.
    CEvtContext* const other = EvtCreateContext(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(EvtScheduleContext(other), 1u);
}

TEST_F(EvtApiTest, APlaybackContextEndsWhenItsStreamIsExhausted)
{
    CEvtContext* const context = Make(EVT_CONTEXT_PLAYBACK | EVT_CONTEXT_QUIT_AT_END, nullptr, false);
    On(context, EVT_QUIT, Handler<'q'>);
    EXPECT_FALSE(Step(context, now));
    ASSERT_EQ(Tags(), (std::vector<std::string> {"q:6"}));
    EXPECT_EQ(gSeen[0].origin, 0u);
    EXPECT_EQ(gExe.quits, 1);
}

// Quitting -----------------------------------------------------------------------------

TEST_F(EvtApiTest, RequestQuitEndsEveryContextOnce)
{
    EvtSetFrameRate(60);
    EvtSetExitHook(ExitHook);
    CEvtContext* const pinned = Make(EVT_CONTEXT_PINNED, nullptr, true);
    CEvtContext* const a = Make(0, nullptr, true);
    CEvtContext* const b = Make(0, nullptr, true);
    EvtSchedulerRun(now, 1);
    for (CEvtContext* context : {pinned, a, b}) {
        On(context, EVT_QUIT, Handler<'q'>);
        On(context, EVT_NETWORK, Handler<'n'>);
    }
    gAfter = [](const std::string& tag, const EvtEvent*) {
        if (tag == "q") {   // closed once the quit is dispatched
            EXPECT_EQ(EvtPost(EvtGetContext(), 1, 1, nullptr, 0), 0u);
        }
    };
    EXPECT_EQ(EvtPost(a, 1, 1, nullptr, 0), 1u);
    EvtRequestQuit();
    EXPECT_EQ(EvtNextDueTime(a), EvtGetFrameRecord(a)->lastStep);
    EXPECT_EQ(EvtSchedulerRun(now + 1, 1), EVT_NO_WISH);
    // Each dispatched the quit and ended; the queued event 30 never ran.
    EXPECT_EQ(Tags(), (std::vector<std::string> {"q:6", "q:6", "q:6"}));
    EXPECT_EQ(EvtLiveContextCount(), 0u);
    EXPECT_EQ(gExe.quits, 1);
    EXPECT_EQ(gExe.removes, 1);
    EXPECT_EQ(gExitHooks, 1);
    EXPECT_EQ(TimeGetMode(), TIME_MODE_STOPPED);
    // No context can be scheduled after the quit.
    CEvtContext* const late = EvtCreateContext(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(EvtScheduleContext(late), 0u);
    manual.push_back(late);
}

TEST_F(EvtApiTest, QuittingTheMainContextEndsTheOthers)
{
    EvtSetExitHook(ExitHook);
    CEvtContext* const main = Make(EVT_CONTEXT_PINNED, nullptr, true);
    CEvtContext* const other = Make(0, nullptr, true);
    EvtSchedulerRun(now, 1);
    On(main, EVT_QUIT, Handler<'m'>);
    On(other, EVT_QUIT, Handler<'o'>);
    On(main, EVT_NETWORK, Handler<'n'>);
    Inside(main, [] { EvtQuitContext(); });
    // Posting after the quit event is refused.
    EXPECT_EQ(EvtPost(main, 1, 1, nullptr, 0), 0u);
    EXPECT_EQ(EvtSchedulerRun(now + 5, 1), EVT_NO_WISH);
    EXPECT_EQ(Tags(), (std::vector<std::string> {"m:6", "o:6"}));
    EXPECT_EQ(gExitHooks, 1);
    EXPECT_EQ(gExe.quits, 1);
}

TEST_F(EvtApiTest, RequestQuitWithoutContextsEndsTheExecutive)
{
    EvtRequestQuit();
    EXPECT_EQ(gExe.quits, 1);
    EXPECT_EQ(EvtCreateMainContext(nullptr, 0, nullptr, nullptr), nullptr);   // refused, ended at once
    EXPECT_EQ(EvtLiveContextCount(), 0u);
}

TEST_F(EvtApiTest, CreatorAndInitReceiveTheirEvents)
{
    const uint8_t init[5] = {1, 2, 3, 4, 5};
    gAfter = [](const std::string& tag, const EvtEvent* event) {
        if (tag == "c") {
            EXPECT_EQ(event->size, sizeof(void*));
            // Before its time sync a context reads its creation time.
            EXPECT_EQ(TimeGetMs(), ExeTimeGetMs());
        }
    };
    CEvtContext* const context =
        EvtCreateContext(0, Handler<'c'>, Handler<'i'>, sizeof(init), init, nullptr, nullptr);
    manual.push_back(context);
    ASSERT_TRUE(Step(context, now + 3));
    ASSERT_EQ(Tags(), (std::vector<std::string> {"c:19", "i:4"}));
    // The time sync: {file time, creation ms, 5} and the init data.
    const std::vector<uint8_t>& sync = gSeen[1].data;
    ASSERT_EQ(sync.size(), 16u + 5u);
    uint32_t ms = 0;
    uint32_t size = 0;
    std::memcpy(&ms, sync.data() + 8, 4);
    std::memcpy(&size, sync.data() + 12, 4);
    EXPECT_EQ(ms, now);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::vector<uint8_t>(sync.begin() + 16, sync.end()), std::vector<uint8_t>(init, init + 5));
}

// Assertions ---------------------------------------------------------------------------

TEST_F(EvtApiTest, MisuseIsAnAssertion)
{
    KV_EXPECT_ASSERTS("EvtApi\\.cpp", "context != nullptr", EvtRegisterHandler(1, Handler<'a'>, 0));
    KV_EXPECT_ASSERTS("EvtApi\\.cpp", "context != nullptr", EvtPost(nullptr, 1, 1, nullptr, 0));
    CEvtContext* const context = Make(0, nullptr, false);
    KV_EXPECT_ASSERTS("EvtApi\\.cpp", "type < EVT_TIMER", Inside(context, [] {
                          EvtRegisterHandler(EVT_TIMER, Handler<'a'>, 0);
                      }));
    KV_EXPECT_ASSERTS("EvtApi\\.cpp", "callback != nullptr",
                      Inside(context, [] { EvtRegisterHandler(1, nullptr, 0); }));
    KV_EXPECT_ASSERTS("EvtApi\\.cpp", "PropGetContext\\(\\) == nullptr", Inside(context, [] {
                          EvtCreateMainContext(nullptr, 0, nullptr, nullptr);
                      }));
    KV_EXPECT_ASSERTS("EvtApi\\.cpp", "worker != 0", EvtSchedulerRun(now, 0));
}

// The step guard ---------------------------------------------------------------------

void StrayBreakpoint(const EvtEvent* event, const void* data)
{
    asm volatile("int3\n\tnop");
    Handler<'b'>(event, data);
}

// A breakpoint followed by another one is a real stop, not a stray one.
void RealBreakpoint(const EvtEvent* event, const void* data)
{
    asm volatile("int3\n\tint3\n\tnop");
    Handler<'r'>(event, data);
}

// Stands for the process's filter (the crash report): counts what reaches
// it and steps over breakpoints so that the test goes on.
int gOuterCalls = 0;
int32_t OuterFilter(const HostExceptionRecord* record, HostContext* context)
{
    ++gOuterCalls;
    if (record->code != HOST_EXCEPTION_BREAKPOINT)
        return HOST_EXCEPTION_CONTINUE_SEARCH;
    context->rip += 1;
    return HOST_EXCEPTION_CONTINUE_EXECUTION;
}

TEST_F(EvtApiTest, AStepSkipsStrayBreakpointsAndPassesOnTheRest)
{
    EXPECT_EXIT(
        {
            HostSetUnhandledExceptionFilter(OuterFilter);
            Make(0, StrayBreakpoint, true);
            EvtSchedulerRun(now, 1);
            if (Tags() != std::vector<std::string> {"b:4"} || gOuterCalls != 0)
                std::_Exit(2);
            // Outside a step the process's filter sees every breakpoint.
            asm volatile("int3\n\tnop");
            std::_Exit(gOuterCalls == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EvtApiTest, ARealBreakpointInAStepGoesToTheCrashReport)
{
    EXPECT_EXIT(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            HostSetUnhandledExceptionFilter(OuterFilter);
            Make(0, RealBreakpoint, true);
            EvtSchedulerRun(now, 1);
            std::_Exit(gOuterCalls == 0 ? 2 : 3);   // not reached
        },
        ::testing::ExitedWithCode(1), "Exception: 80000003");
}

// The real worker pool ------------------------------------------------------------------

std::atomic<CEvtContext*> gSide {nullptr};
std::atomic<uint32_t> gSideWoken {0};
std::mutex gSideLock;
std::condition_variable gSideWake;

void SideNetwork(const EvtEvent*, const void*)
{
    const std::lock_guard<std::mutex> hold(gSideLock);
    gSideWoken.store(ExeTimeGetMs());
    gSideWake.notify_all();
}

void SideCreator(const EvtEvent*, const void*)
{
    EvtRegisterHandler(EVT_NETWORK, SideNetwork, 0);
}

// Quits once the side context has been woken (however slowly a loaded
// machine runs the other thread), checking every tenth of a second.
void QuitTimer(const EvtEvent*, const void*)
{
    if (gSideWoken.load() == 0) {
        EvtSetTimer(QuitTimer, 0, 0.1f);
        return;
    }
    EvtRequestQuit();
}

void MainInit(const EvtEvent*, const void*)
{
    EvtSetTimer(QuitTimer, 0, 0.6f);
    // An unpinned context that sleeps for its idle delay unless woken.
    CEvtContext* const side = EvtCreateContext(0, SideCreator, nullptr, 0, nullptr, nullptr, nullptr);
    EvtScheduleContext(side);
    gSide.store(side);
}

// Runs a client at 60 frames a second on the real pool for at least 0.6 s:
// the process must not spend a core on polling, a post from another thread
// wakes a sleeping context (long before its idle delay of ten minutes would
// have), and the quit ends the executive.
void RunIdleClient()
{
    EvtSetExeHooks(nullptr);
    EvtSchedulerReset();
    EvtSetFrameRate(60);
    EvtSetExitHook(ExitHook);
    const std::clock_t cpuStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    std::thread poster([] {
        while (gSide.load() == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const uint32_t sent = ExeTimeGetMs();
        EvtPost(gSide.load(), 1, 1, nullptr, 0);
        {
            std::unique_lock<std::mutex> hold(gSideLock);
            gSideWake.wait_for(hold, std::chrono::milliseconds(kvtest::kWaitMs),
                               [] { return gSideWoken.load() != 0; });
        }
        const uint32_t woken = gSideWoken.load();
        if (woken == 0 || woken - sent >= EVT_IDLE_DELAY) {
            std::fprintf(stderr, "side context not woken in time\n");
            std::_Exit(3);
        }
    });
    if (EvtCreateMainContext(MainInit, 0, nullptr, nullptr) == nullptr)
        std::_Exit(4);
    ExeIoRun();
    poster.join();
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::fprintf(stderr, "wall %.0f ms, cpu %.0f ms\n", wallMs, cpuMs);
    if (EvtLiveContextCount() != 0 || gExitHooks != 1)
        std::_Exit(5);
    if (wallMs < 550 || cpuMs > wallMs * 0.5)
        std::_Exit(6);
    std::_Exit(0);
}

TEST(EvtPoolTest, AnIdleClientSleepsAndQuits)
{
    EXPECT_EXIT(RunIdleClient(), ::testing::ExitedWithCode(0), "wall [0-9]+ ms");
}

} // namespace
