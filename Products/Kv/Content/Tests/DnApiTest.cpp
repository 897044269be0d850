// The download manager against a recording fetch client: batching, the
// mapping of flags, the kept lists, suspension, modes, callbacks, the
// completion rules of progress polls, the disabled manager and the
// assertions. (The manager against the real fetch client and the file
// server is DnApiEndToEndTest.)
#include "Products/Kv/Content/DnApi.h"

#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "Products/Kv/Content/DnArchive.h"
#include "Products/Kv/Content/DnTrack.h"
#include "Products/Kv/Text/ConstManifest.h"
#include "TestSupport/KvTest.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One recorded call. The ids are copied out of the caller's array, because callers such as
// AgainTwice pass the address of a local that is gone by the time a test compares. The flags are
// the fetch client's own, after the manager has translated its DN_REQUEST flags.
struct FakeRequest {
    std::vector<uint32_t> ids;
    uint32_t flags;
    uint32_t id;
};

// The requests, cancels, modes and processes record what the manager did, while status, progress
// and progressStatus are set by a test to choose what the manager reads back. Assigning a fresh
// FakeFetch clears both sides and restarts the ids.
struct FakeFetch {
    std::vector<FakeRequest> requests;
    std::vector<uint32_t> cancels;
    std::vector<uint32_t> modes;
    std::map<uint32_t, uint32_t> status;   // request id -> status (running, 2, when absent)
    // Incremented before use, so the first request after a reset has id 101, the second 102 and so
    // on.
    uint32_t nextId = 100;
    uint32_t processes = 0;
    FcProgress progress {};
    uint32_t progressStatus = 2;
};
FakeFetch g_fetch;

// The entries are matched to the members of DnFetchCalls by position, so a change of order there
// must be repeated here. The lambdas capture nothing, which is why their state is the global
// g_fetch.
const DnFetchCalls kFake = {
    [](const uint32_t* ids, uint32_t count, uint32_t flags) {
        // The braces evaluate from left to right and nextId is raised inside them, so the id
        // stored with the request is the same one the next line returns.
        g_fetch.requests.push_back({std::vector<uint32_t>(ids, ids + count), flags, ++g_fetch.nextId});
        return g_fetch.nextId;
    },
    [](uint32_t id) { g_fetch.cancels.push_back(id); },
    [](uint32_t id) {
        const auto it = g_fetch.status.find(id);
        return it == g_fetch.status.end() ? 2u : it->second;
    },
    [](FcProgress* out) {
        *out = g_fetch.progress;
        return g_fetch.progressStatus;
    },
    [](uint32_t mode) { g_fetch.modes.push_back(mode); },
    [] {
        ++g_fetch.processes;
        return 1u;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Asks twice: the call with no buffer returns the number of entries, and the second fills a vector
// of exactly that size. Nothing may change the list between the two calls.
std::vector<DnApiTestKept> Kept(uint32_t list)
{
    std::vector<DnApiTestKept> kept(DnApiTestGetKept(list, nullptr, 0));
    DnApiTestGetKept(list, kept.data(), uint32_t(kept.size()));
    return kept;
}

constexpr uint32_t kForeground = 0;
constexpr uint32_t kBackground = 1;

struct Poll {
    uint32_t result, key, percent, phase, bytes, rate;
    int32_t remaining;
};

// Polling is not a plain read. A poll is also what runs the waiting callbacks and, once the fetch
// client is done, empties the kept lists, so the number and place of PollEx calls in a test
// matter.
Poll PollEx()
{
    Poll p {};
    p.result = DnGetProgressEx(&p.key, &p.percent, &p.phase, &p.bytes, &p.rate, &p.remaining);
    return p;
}

// The calls made, in order, by the callbacks.
std::vector<std::string> g_calls;

// Joins the real manager, archive and tracker to the recording fetch client. A test sends
// requests, sets the counters the fake will report, polls, and then checks what was recorded.
// Since the manager's state is global, it is reset both before and after each test.
class DnApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fetch = FakeFetch {};
        g_calls.clear();
        DnApiTestReset();
        DnApiTestSetFetch(&kFake);
        // The random suffix keeps test processes that run at the same time from opening the same
        // archive file.
        dir = fs::temp_directory_path() / ("kv-dnapi-" + std::to_string(std::random_device {}()));
        fs::create_directories(dir);
        DnArchiveTestSetPath((dir / "Kv.dat").u16string().c_str());
        ASSERT_EQ(DnArchiveOpen(1), 1u);
        HostClockUseManual(7000000);
        // Both zeros matter: the hold test passes 1 as the first argument to start with a hold,
        // and the death test passes 1 as the second to start restricted. The other tests want
        // neither.
        DnTrackTestStart(0, 0, FcProgress {});
        // DnProcess asserts that a property context is set and that it is interactive, so without
        // this context the batching test would stop at its first DnProcess.
        context = PropCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_BARE);
        PropSetContext(context);
    }
    void TearDown() override
    {
        // The context is taken out of use before it is destroyed, so that the current context is
        // not left pointing at a dead one.
        PropSetContext(nullptr);
        PropDestroy(context);
        DnTrackStop();
        DnApiTestReset();
        DnApiTestSetFetch(nullptr);
        HostClockUseSystem();
        DnArchiveClose();
        DnArchiveTestSetPath(nullptr);
        std::error_code ignored;
        // The archive has been closed by now. The error code keeps a failed removal from throwing
        // out of the teardown.
        fs::remove_all(dir, ignored);
    }
    static void Request(std::vector<uint32_t> ids, uint32_t flags)
    {
        DnRequestFiles(uint32_t(ids.size()), ids.data(), flags);
    }
    // Counters with every created entry settled (or not, with settled < created).
    static void Counters(uint32_t created, uint32_t settled, uint32_t status)
    {
        // Starts again from zeros, so a size or received count set by an earlier step does not
        // carry over into the next poll.
        g_fetch.progress = FcProgress {};
        g_fetch.progress.created = created;
        g_fetch.progress.settled = settled;
        g_fetch.progress.finished = settled;
        g_fetch.progressStatus = status;
    }

    fs::path dir;
    PropContext* context = nullptr;
};

// Mode 1 batches. Three calls with equal flags carry 2, 1 and 2 ids and become a single request of
// five, in call order. The batch ends at DnProcess, at DnFlush, or when a call with other flags
// arrives.
TEST_F(DnApiTest, BatchingJoinsCallsOfTheSameFlagsUntilTheFlush)
{
    DnSetMode(1);
    Request({10, 11}, DN_REQUEST_FOREGROUND);
    Request({12}, DN_REQUEST_FOREGROUND);
    Request({13, 14}, DN_REQUEST_FOREGROUND);
    EXPECT_TRUE(g_fetch.requests.empty());
    // Ids that wait in a batch do not make the manager busy; only the issued request does, as the
    // same check after DnProcess shows.
    EXPECT_EQ(DnIsBusy(), 0u);
    EXPECT_EQ(DnProcess(), 1u);   // flushes, then the fetch client's work
    ASSERT_EQ(g_fetch.requests.size(), 1u);
    EXPECT_EQ(g_fetch.requests[0].ids, std::vector<uint32_t>({10, 11, 12, 13, 14}));
    EXPECT_EQ(g_fetch.requests[0].flags, 1u);
    EXPECT_EQ(g_fetch.processes, 1u);
    EXPECT_EQ(DnIsBusy(), 1u);
    std::vector<DnApiTestKept> kept = Kept(kForeground);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, g_fetch.requests[0].id);
    EXPECT_EQ(kept[0].count, 5u);

    // A call with other flags issues the batch at once and starts another.
    Request({20}, DN_REQUEST_FOREGROUND);
    Request({21}, DN_REQUEST_FOREGROUND);
    Request({30}, DN_REQUEST_HIGH);
    ASSERT_EQ(g_fetch.requests.size(), 2u);
    EXPECT_EQ(g_fetch.requests[1].ids, std::vector<uint32_t>({20, 21}));
    uint32_t flags = 0;
    // Files 20 and 21 went out when the flags changed, so the new batch holds file 30 alone, under
    // the flags of the call that started it.
    EXPECT_EQ(DnApiTestPending(&flags), 1u);
    EXPECT_EQ(flags, uint32_t(DN_REQUEST_HIGH));
    // DnFlush returns the id of the request it issues, which is how a caller can name a batch that
    // was still unissued when it asked.
    const uint32_t id = DnFlush();
    ASSERT_EQ(g_fetch.requests.size(), 3u);
    EXPECT_EQ(id, g_fetch.requests[2].id);
    EXPECT_EQ(g_fetch.requests[2].flags, 2u);
    EXPECT_EQ(Kept(kForeground).size(), 2u);   // the last one asked for no list
    EXPECT_EQ(DnFlush(), DN_REQUEST_NONE);     // nothing pending
}

// The hold shows in the remaining count: -1 while it is in force, and 3, the number created, once
// it is released. Unbatched, the request goes out inside Request and the count is 3 at once.
// Batched, it stays -1 until DnFlush.
TEST_F(DnApiTest, TheHoldIsReleasedWhenTheRequestIsIssued)
{
    FcProgress p {};
    p.created = 3;
    auto remaining = [&] {
        uint32_t key, percent, value, phase, bytes, rate;
        int32_t left = 0;
        DnTrackGetStatus(2, &p, &key, &percent, &value, &phase, &bytes, &rate, &left);
        return left;
    };
    for (uint32_t mode : {0u, 1u}) {
        // The hold is gone after the first round, so each mode needs a tracker started with a new
        // one.
        DnTrackTestStart(1, 0, FcProgress {});
        DnSetMode(mode);
        Request({5}, DN_REQUEST_RELEASE_HOLD);
        EXPECT_EQ(remaining(), mode ? -1 : 3) << mode;   // batched: still held
        DnFlush();
        EXPECT_EQ(remaining(), 3) << mode;
    }
}

// The low part of the fetch flags is the kind: 1 by default, 0 for low and 2 for high, with high
// winning over low. NO_EXPANSION adds 0x20 and ALL_RECORDS adds 0x40, so NO_EXPANSION alone gives
// 0x21. The list is chosen separately, by the foreground and background flags.
TEST_F(DnApiTest, FlagsChooseTheKindTheFetchFlagsAndTheList)
{
    struct Case {
        uint32_t flags, fetch;
        int list;   // -1 none
    };
    const Case cases[] = {
        {0, 1, -1},
        {DN_REQUEST_FOREGROUND, 1, 0},
        {DN_REQUEST_NO_EXPANSION, 0x20 | 1, -1},
        {DN_REQUEST_LOW | DN_REQUEST_FOREGROUND, 0, 0},
        {DN_REQUEST_LOW | DN_REQUEST_BACKGROUND, 0, 1},
        {DN_REQUEST_HIGH, 2, -1},
        {DN_REQUEST_HIGH | DN_REQUEST_LOW | DN_REQUEST_BACKGROUND, 2, 1},
        {DN_REQUEST_ALL_RECORDS, 0x40 | 1, -1},
        {DN_REQUEST_BACKGROUND | DN_REQUEST_FOREGROUND, 1, 1},   // background wins
        {DN_REQUEST_RELEASE_HOLD, 1, -1},
    };
    for (const Case& c : cases) {
        // Empties the kept lists, so the sizes below count this case only. The fake stays
        // installed across the reset, and requests go out unbatched afterwards.
        DnApiTestReset();
        g_fetch = FakeFetch {};
        Request({7, 8}, c.flags);
        ASSERT_EQ(g_fetch.requests.size(), 1u) << std::hex << c.flags;
        EXPECT_EQ(g_fetch.requests[0].flags, c.fetch) << std::hex << c.flags;
        EXPECT_EQ(Kept(kForeground).size(), c.list == 0 ? 1u : 0u) << std::hex << c.flags;
        EXPECT_EQ(Kept(kBackground).size(), c.list == 1 ? 1u : 0u) << std::hex << c.flags;
    }
    // Nothing for an empty list.
    g_fetch = FakeFetch {};
    // An empty request through DnRequestFiles is quietly ignored, null pointer included. DnRequest
    // is stricter and asserts that the count is above 0.
    DnRequestFiles(0, nullptr, 1);
    EXPECT_TRUE(g_fetch.requests.empty());
}

TEST_F(DnApiTest, ModesGiveTheFetchClientItsWordAndFlush)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1}, {1, 0x40000002}, {2, 0x40000002}, {3, 1}, {4, 0xC0000002},
    };
    // The last case leaves mode 4 in force, which is why the request after the loop waits. The
    // word for mode 4 is that of modes 1 and 2 with the top bit added.
    for (const auto& [mode, word] : cases) {
        g_fetch.modes.clear();
        DnSetMode(mode);
        EXPECT_EQ(g_fetch.modes, std::vector<uint32_t>({word})) << mode;
    }
    // Any mode but 0 batches; setting a mode issues what waits.
    Request({1}, 0);
    EXPECT_TRUE(g_fetch.requests.empty());
    DnSetMode(0);
    EXPECT_EQ(g_fetch.requests.size(), 1u);
    Request({2}, 0);
    EXPECT_EQ(g_fetch.requests.size(), 2u);
}

// The manager knows a callback by its function address and runs callbacks in address order, so
// each part in a test needs a function of its own, and the letter tells which one ran.
void CallA() { g_calls.push_back("A"); }
void CallB() { g_calls.push_back("B"); }
void CallC() { g_calls.push_back("C"); }
void CallD() { g_calls.push_back("D"); }

// Array 0 holds callbacks that wait until every created entry is settled, array 1 those that wait
// until the fetch client reports done. Counters moves the fake through the stages one at a time,
// and each poll may release only the callbacks whose condition has just come true.
TEST_F(DnApiTest, CallbacksRunOnceEverythingIsSettledLastToFirst)
{
    // Nothing outstanding: at once, and not kept.
    DnAddCallback(CallA, 0);
    EXPECT_EQ(g_calls, std::vector<std::string>({"A"}));
    EXPECT_EQ(DnApiTestCallbacks(0), 0u);

    g_calls.clear();
    // The running request is what makes the callbacks below wait; with nothing outstanding they
    // would run during registration, as CallA just did.
    Request({1, 2}, DN_REQUEST_FOREGROUND);
    for (DnCallback fn : {CallC, CallA, CallB, CallA})
        DnAddCallback(fn, 0);
    DnAddCallback(CallD, 1);
    EXPECT_EQ(DnApiTestCallbacks(0), 3u);   // A once
    EXPECT_EQ(DnApiTestCallbacks(1), 1u);
    EXPECT_TRUE(g_calls.empty());

    // Still outstanding: the settled count, nothing runs.
    Counters(2, 1, 2);
    EXPECT_EQ(PollEx().result, 1u);
    uint32_t bytes = 0;
    EXPECT_EQ(DnGetProgress(&bytes), 1u);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(DnIsBusy(), 1u);

    // Settled while the fetch client is not done: the settled callbacks run,
    // from the highest address down; the done callback waits.
    Counters(2, 2, 2);
    EXPECT_EQ(PollEx().result, 0u);
    std::vector<std::pair<uintptr_t, std::string>> order = {
        {reinterpret_cast<uintptr_t>(CallA), "A"},
        {reinterpret_cast<uintptr_t>(CallB), "B"},
        {reinterpret_cast<uintptr_t>(CallC), "C"}};
    // Sorting through reverse iterators puts the highest address first. Where the functions land
    // is up to the linker, so the expected order has to be worked out at run time.
    std::sort(order.rbegin(), order.rend());
    std::vector<std::string> expected;
    for (const auto& entry : order)
        expected.push_back(entry.second);
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(DnIsBusy(), 0u);
    EXPECT_EQ(DnApiTestCallbacks(0), 0u);
    EXPECT_EQ(Kept(kForeground).size(), 1u);   // kept until the fetch client is done

    // Done: the kept lists go, the done callback runs once.
    g_calls.clear();
    Counters(2, 2, FC_STATUS_DONE);
    EXPECT_EQ(PollEx().result, 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>({"D"}));
    EXPECT_EQ(Kept(kForeground).size(), 0u);
    // A second poll in the done state must add nothing: the log still holds a single D.
    EXPECT_EQ(PollEx().result, 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>({"D"}));
}

// A callback that asks for more and waits for it again, twice.
int g_rounds = 0;
// Rounds 1 and 2 ask for files 41 and 42 and register again; round 3 only logs. The request has to
// come before DnAddCallback, because with nothing outstanding the callback would be run on the
// spot, inside itself.
void AgainTwice()
{
    g_calls.push_back("again");
    if (++g_rounds > 2)
        return;
    const uint32_t id = 40 + uint32_t(g_rounds);
    DnRequestFiles(1, &id, 0);
    DnAddCallback(AgainTwice, 0);
}
// Removes CallA before it can run.
void RemoveA()
{
    g_calls.push_back("removeA");
    DnRemoveCallback(CallA);
}

TEST_F(DnApiTest, ACallbackMayRegisterAgainOrRemoveAnother)
{
    g_rounds = 0;
    Request({1}, 0);
    DnAddCallback(AgainTwice, 0);
    Counters(1, 1, 2);
    // The fake's counters do not follow the new requests, so every poll reads all as settled. Four
    // polls leave one to spare after three rounds, and the three requests are the first one plus
    // files 41 and 42.
    for (int i = 0; i < 4; ++i)
        PollEx();
    EXPECT_EQ(g_calls, std::vector<std::string>({"again", "again", "again"}));
    EXPECT_EQ(g_fetch.requests.size(), 3u);
    EXPECT_EQ(DnApiTestCallbacks(0), 0u);

    // RemoveA runs first only when its address is the higher one.
    g_calls.clear();
    Request({2}, 0);
    DnAddCallback(CallA, 0);
    DnAddCallback(RemoveA, 0);
    PollEx();
    // Callbacks run from the highest address down, so the linker's layout decides which case
    // holds. If RemoveA comes first, CallA must be skipped although it was registered when the
    // poll began.
    if (reinterpret_cast<uintptr_t>(RemoveA) > reinterpret_cast<uintptr_t>(CallA))
        EXPECT_EQ(g_calls, std::vector<std::string>({"removeA"}));
    else
        EXPECT_EQ(g_calls, std::vector<std::string>({"A", "removeA"}));

    // Removal forgets a callback in both arrays.
    g_calls.clear();
    Request({3}, 0);
    DnAddCallback(CallB, 0);
    DnAddCallback(CallB, 1);
    DnRemoveCallback(CallB);
    EXPECT_EQ(DnApiTestCallbacks(0) + DnApiTestCallbacks(1), 0u);
    // Settled and done together would release both arrays, so an empty log shows that neither
    // still held CallB.
    Counters(1, 1, FC_STATUS_DONE);
    PollEx();
    EXPECT_TRUE(g_calls.empty());
}

// The fake gives the first four requests ids 101 to 104. Suspending cancels 101 and 102, forgets
// 103 because it is done, and leaves 104 alone because it is on no list. A suspended entry keeps
// its file ids but has no request id, which is what lets the resume issue it again.
TEST_F(DnApiTest, SuspendCancelsRunningKeptRequestsAndResumeIssuesThemAgain)
{
    Request({1, 2}, DN_REQUEST_FOREGROUND);
    Request({3}, DN_REQUEST_BACKGROUND);
    Request({4}, DN_REQUEST_FOREGROUND);
    Request({5}, 0);
    const uint32_t running = g_fetch.requests[0].id, background = g_fetch.requests[1].id;
    g_fetch.status[g_fetch.requests[2].id] = FC_STATUS_DONE;

    DnSuspend(1);
    EXPECT_EQ(g_fetch.cancels, std::vector<uint32_t>({running, background}));
    std::vector<DnApiTestKept> fg = Kept(kForeground);
    ASSERT_EQ(fg.size(), 1u);   // the finished one is forgotten
    EXPECT_EQ(fg[0].id, DN_REQUEST_NONE);
    EXPECT_EQ(fg[0].firstId, 1u);
    ASSERT_EQ(Kept(kBackground).size(), 1u);
    EXPECT_EQ(Kept(kBackground)[0].id, DN_REQUEST_NONE);

    // While suspended: kept requests wait unissued, others go out.
    Request({6}, DN_REQUEST_FOREGROUND);
    EXPECT_EQ(g_fetch.requests.size(), 4u);
    // Called directly, DnRequest returns DN_REQUEST_NONE and file 9 is not among the requests the
    // resume issues. File 6, asked for through DnRequestFiles, is kept and does go out.
    EXPECT_EQ(DnRequest(1, std::vector<uint32_t>({9}).data(), DN_REQUEST_BACKGROUND), DN_REQUEST_NONE);
    Request({7}, 0);
    EXPECT_EQ(g_fetch.requests.size(), 5u);
    // The fetch client done meanwhile: the lists stay for the resume.
    Counters(3, 3, FC_STATUS_DONE);
    PollEx();
    EXPECT_EQ(Kept(kForeground).size(), 2u);

    DnSuspend(0);
    // Five requests before the resume and three from it. The foreground list goes first, in its
    // own order, then the background list.
    ASSERT_EQ(g_fetch.requests.size(), 8u);
    EXPECT_EQ(g_fetch.requests[5].ids, std::vector<uint32_t>({1, 2}));
    EXPECT_EQ(g_fetch.requests[6].ids, std::vector<uint32_t>({6}));
    EXPECT_EQ(g_fetch.requests[7].ids, std::vector<uint32_t>({3}));
    fg = Kept(kForeground);
    EXPECT_EQ(fg[0].id, g_fetch.requests[5].id);
    // Each reissue is a new request with a new id, 106 here in place of the cancelled 101, so an
    // id held from before the suspension no longer names the transfer.
    EXPECT_NE(fg[0].id, running);
    EXPECT_EQ(fg[1].id, g_fetch.requests[6].id);
    EXPECT_EQ(Kept(kBackground)[0].id, g_fetch.requests[7].id);
    EXPECT_EQ(g_fetch.cancels.size(), 2u);
}

// Request 102 is done and needs no cancel; 101 is running, and file 3 still waits in the batch.
// The cancel issues that batch as 103 and then cancels it with 101, so nothing is left to go out
// later.
TEST_F(DnApiTest, CancelAllIssuesTheBatchThenCancelsWhatRuns)
{
    Request({1}, DN_REQUEST_FOREGROUND);
    Request({2}, DN_REQUEST_BACKGROUND);
    g_fetch.status[g_fetch.requests[1].id] = FC_STATUS_DONE;
    // Batching starts only now, because the lines above need their requests issued at once to have
    // ids to work with.
    DnSetMode(2);
    Request({3}, DN_REQUEST_BACKGROUND);
    DnCancelAll();
    ASSERT_EQ(g_fetch.requests.size(), 3u);
    EXPECT_EQ(g_fetch.cancels, std::vector<uint32_t>({g_fetch.requests[0].id, g_fetch.requests[2].id}));
    EXPECT_EQ(Kept(kForeground).size() + Kept(kBackground).size(), 0u);
    EXPECT_EQ(DnApiTestPending(nullptr), 0u);
}

TEST_F(DnApiTest, CancelBackgroundIssuesTheBatchThenEmptiesOnlyTheBackgroundList)
{
    Request({1}, DN_REQUEST_FOREGROUND);
    Request({2}, DN_REQUEST_BACKGROUND);
    g_fetch.status[g_fetch.requests[1].id] = FC_STATUS_DONE;
    DnSetMode(2);
    Request({3}, DN_REQUEST_BACKGROUND);   // batched: issued by the cancel's flush, then cancelled
    DnCancelBackground();
    ASSERT_EQ(g_fetch.requests.size(), 3u);
    EXPECT_EQ(g_fetch.cancels, std::vector<uint32_t>({g_fetch.requests[2].id}));
    EXPECT_EQ(Kept(kBackground).size(), 0u);
    ASSERT_EQ(Kept(kForeground).size(), 1u);
    EXPECT_EQ(Kept(kForeground)[0].id, g_fetch.requests[0].id);
}

// The answer is size minus received, held at 0: 1000 and 250 give 750, while 10 and 20 give 0
// instead of wrapping round to a huge unsigned number.
TEST_F(DnApiTest, PendingBytesAreWhatTheFileInTransferStillNeeds)
{
    DnEnable(1);
    for (const auto& [size, received, pending] : {std::tuple{1000u, 250u, 750u}, std::tuple{1000u, 1000u, 0u},
                                                  std::tuple{0u, 0u, 0u}, std::tuple{10u, 20u, 0u}}) {
        g_fetch.progress = FcProgress {};
        g_fetch.progress.size = size;
        g_fetch.progress.received = received;
        g_fetch.progress.created = 3;   // outstanding: a poll would not end anything
        const uint32_t processes = g_fetch.processes;
        EXPECT_EQ(DnTrackGetPending(), pending) << size << " " << received;
        EXPECT_EQ(g_fetch.processes, processes);   // read without running the fetch client
    }
    DnEnable(0);
    EXPECT_EQ(DnTrackGetPending(), 0u);
    DnEnable(1);
}

// Both manifest calls first cancel and drop what is on the background list, and leave the
// foreground entry alone. DnRequestGameManifests then keeps its two requests there, list 1 as
// normal and list 2 as low, so the next call finds exactly those two to cancel.
TEST_F(DnApiTest, ManifestsReplaceTheBackgroundList)
{
    uint32_t count1 = 0, count2 = 0;
    const uint32_t* list1 = ConstGetManifest(1, &count1);
    const uint32_t* list2 = ConstGetManifest(2, &count2);
    Request({9}, DN_REQUEST_BACKGROUND);
    Request({8}, DN_REQUEST_FOREGROUND);
    const uint32_t old = g_fetch.requests[0].id;
    DnRequestGameManifests();
    EXPECT_EQ(g_fetch.cancels, std::vector<uint32_t>({old}));
    ASSERT_EQ(g_fetch.requests.size(), 4u);
    EXPECT_EQ(g_fetch.requests[2].ids, std::vector<uint32_t>(list1, list1 + count1));
    EXPECT_EQ(g_fetch.requests[2].flags, 1u);
    EXPECT_EQ(g_fetch.requests[3].ids, std::vector<uint32_t>(list2, list2 + count2));
    EXPECT_EQ(g_fetch.requests[3].flags, 0u);
    ASSERT_EQ(Kept(kBackground).size(), 2u);
    EXPECT_EQ(Kept(kBackground)[1].flags, uint32_t(DN_REQUEST_BACKGROUND | DN_REQUEST_LOW));

    g_fetch.cancels.clear();
    DnRequestManifest();
    EXPECT_EQ(g_fetch.cancels, std::vector<uint32_t>({g_fetch.requests[2].id, g_fetch.requests[3].id}));
    ASSERT_EQ(g_fetch.requests.size(), 5u);
    EXPECT_EQ(g_fetch.requests[4].ids, std::vector<uint32_t>(list1, list1 + count1));
    EXPECT_EQ(g_fetch.requests[4].flags, 1u);
    EXPECT_EQ(Kept(kBackground).size(), 0u);   // flags 0: not kept
    EXPECT_EQ(Kept(kForeground).size(), 1u);
}

// One request is issued and one is still batched when the manager is disabled. The batch is thrown
// away, not flushed as a mode change would do, so the fake has seen one request at the end.
TEST_F(DnApiTest, ADisabledManagerDropsEverythingAndReadsFinished)
{
    DnSetMode(1);
    Request({1}, DN_REQUEST_FOREGROUND);
    DnFlush();
    Request({2}, DN_REQUEST_BACKGROUND);   // pending
    DnEnable(0);
    EXPECT_EQ(DnIsEnabled(), 0u);
    EXPECT_EQ(Kept(kForeground).size() + Kept(kBackground).size(), 0u);
    EXPECT_EQ(DnApiTestPending(nullptr), 0u);
    // DnRequestFiles drops the request without complaint while disabled, whereas DnRequest asserts
    // g_enabled.
    Request({3}, 0);
    EXPECT_EQ(DnApiTestPending(nullptr), 0u);
    // No fetch client runs: its work is not asked for, and progress reads finished.
    EXPECT_EQ(DnProcess(), 0u);
    DnProcessArchive();
    const Poll p = PollEx();
    EXPECT_EQ(g_fetch.processes, 0u);
    EXPECT_EQ(g_fetch.requests.size(), 1u);
    EXPECT_EQ(p.percent, 100u);
    EXPECT_EQ(p.phase, uint32_t(DN_PHASE_LOADING));
    DnEnable(1);
    EXPECT_EQ(DnProcess(), 1u);
    EXPECT_EQ(g_fetch.processes, 1u);
}

// ---- Assertions -----------------------------------------------------------------------------------

TEST(DnApiDeathTest, RefusesWhatCannotBeServed)
{
    const fs::path dir = fs::temp_directory_path() / ("kv-dnapi-death-" + std::to_string(std::random_device {}()));
    fs::create_directories(dir);
    const uint32_t ids[] = {5};
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "mode <= 4", DnSetMode(5));
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "count > 0", DnRequest(0, ids, 0));
    // Low priority is accepted only together with the foreground or background flag, so a low
    // request is one that a list keeps track of.
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "!\\(flags & DN_REQUEST_LOW\\) \\|\\| \\(flags & kListFlags\\) != 0",
                      DnRequest(1, ids, DN_REQUEST_LOW));
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "g_enabled", {
        DnEnable(0);
        DnRequest(1, ids, 0);
    });
    // The foreground flag gets the call past the check above, and the tracker started with 1 as
    // its second argument is restricted, which leaves the low flag as the reason for the
    // assertion.
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "!\\(flags & DN_REQUEST_LOW\\) \\|\\| !DnTrackIsRestricted\\(\\)", {
        DnArchiveTestSetPath((dir / "Kv.dat").u16string().c_str());
        DnArchiveOpen(1);
        DnTrackTestStart(0, 1, FcProgress {});
        DnRequest(1, ids, DN_REQUEST_LOW | DN_REQUEST_FOREGROUND);
    });
    // The step runs on an interactive property context only.
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "PropGetContext\\(\\) != nullptr && PropIsInteractive\\(\\)", DnProcess());
    // Covers the second half of the condition: a context is set, but it was created without
    // PROP_FLAG_INTERACTIVE.
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "PropGetContext\\(\\) != nullptr && PropIsInteractive\\(\\)", {
        PropSetContext(PropCreate(PROP_FLAG_BARE));
        DnProcess();
    });
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
