// The account request queue: order and serialisation, completion within one
// run, cancellation, transaction ids, the login-state notification, and a
// waiting request whose authentication connection is replaced (against the
// Python test server, with the sockets driven by the test).
#include "Products/Kv/Session/GcReq.h"

#include "Base/platform/Tests/ExeSocketQueue.h"
#include "Net/Msg/MsgConn.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcSrv.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Param.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One call of the post hook. The payload is copied because it may point into a request, as it does
// in CTestRequest::Complete, and is compared after that call.
struct Note {
    uint32_t code;
    Bytes data;
};
std::vector<Note> g_notes;
std::vector<uint32_t> g_sent;                             // transaction ids, in sending order
std::vector<std::pair<uint32_t, uint32_t>> g_completed;   // (transaction id, result)

// Serves both as the queue's post hook and as the recorder for CTestRequest::Complete, so g_notes
// keeps the notes of both in one order. A size of 0 gives an empty vector.
void RecordPost(uint32_t code, const void* data, uint32_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    g_notes.push_back(Note {code, Bytes(p, p + size)});
}

// Marks a note made by CTestRequest::Complete, to tell it from the queue's own notes such as
// GC_NOTIFY_LOGGED_IN.
constexpr uint32_t kTestNotify = 999;

// A request whose Connect always lets it go on and whose Send and Complete
// only record; kind 0 uses the game session's end code as status, kind 3
// the authentication connection's.
class CTestRequest : public CGcRequest {
public:
    // Constructing a request is enough to queue it: the next GcProcessRequests finds it without a
    // further call. The tests do not delete requests, and they save the transaction id first when
    // they need it after completion.
    CTestRequest(uint32_t number, uint32_t kind, bool sendsMessage = false)
        : CGcRequest(number, kind), m_sendsMessage(sendsMessage)
    {
    }
    uint32_t Connect() override { return 1; }
    void Send() override
    {
        g_sent.push_back(m_transactionId);
        // The id travels inside the message, which lets the server's log be matched with this
        // request. It needs a live authentication connection, so the flag is off by default.
        if (m_sendsMessage)
            GcAuthSendValidation(m_transactionId);
    }
    void Complete() override
    {
        g_completed.emplace_back(m_transactionId, m_result);
        RecordPost(kTestNotify, &m_result, 4);
    }
    bool m_sendsMessage;
};

// The queue, the sessions and the connection layer are state shared by the whole process, so every
// test starts from a reset. The table tests also call SetUp and TearDown by hand for each case.
// Both therefore run twice in a row around such a loop and must stand being repeated.
class GcReqTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GcTestReset();
        GcGameReset();
        GcConnTestReset();
        GcRequestSetPostHook(RecordPost);
        g_notes.clear();
        g_sent.clear();
        g_completed.clear();
    }
    void TearDown() override
    {
        // Requests go first, while the hook is still installed, so anything posted as they go
        // still lands in RecordPost.
        GcRequestDestroyAll();
        GcRequestSetPostHook(nullptr);
        GcGameReset();
        GcAuthReset();
    }
};

TEST_F(GcReqTest, EmptyQueueRunsNothing)
{
    EXPECT_EQ(GcProcessRequests(), nullptr);
    EXPECT_TRUE(g_notes.empty());
}

// With a game request first, the queue sends it and stops there until a reply comes. With an
// authentication request first, there is no address to connect to, so it completes unsent and the
// same pass goes on to send the second.
TEST_F(GcReqTest, SecondRequestWaitsForTheFirstOrRunsInTheSamePassWhenTheFirstFails)
{
    // Kind 0 is usable (game end code 0); kind 3 has no server address (26).
    struct Case {
        // Transaction ids are not known until the requests exist, so the table holds indexes,
        // which the loop turns into ids.
        uint32_t firstKind;
        std::vector<uint32_t> sentAfterFirstRun;     // indexes 0 (first), 1 (second)
        std::vector<std::pair<uint32_t, uint32_t>> completedAfterFirstRun;   // (index, result)
    };
    const Case cases[] = {
        {GC_REQ_KIND_GAME, {0}, {}},
        {GC_REQ_KIND_AUTH, {1}, {{0, GC_RESULT_NO_ADDRESS}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstKind);
        SetUp();
        auto* first = new CTestRequest(3, c.firstKind);
        auto* second = new CTestRequest(3, GC_REQ_KIND_GAME);
        // Saved before the queue runs, because in the authentication case the first request is
        // already complete after one pass. Its pointer is read again only in the game branch,
        // where it is still waiting.
        const uint32_t ids[2] = {first->m_transactionId, second->m_transactionId};
        EXPECT_EQ(ids[1], ids[0] + 1);
        CGcRequest* const head = GcProcessRequests();
        std::vector<uint32_t> sent;
        for (uint32_t i : c.sentAfterFirstRun)
            sent.push_back(ids[i]);
        EXPECT_EQ(g_sent, sent);
        std::vector<std::pair<uint32_t, uint32_t>> completed;
        for (const auto& [i, result] : c.completedAfterFirstRun)
            completed.emplace_back(ids[i], result);
        EXPECT_EQ(g_completed, completed);
        if (c.firstKind == GC_REQ_KIND_GAME) {
            EXPECT_EQ(head, first);
            EXPECT_EQ(first->m_state, GC_REQ_STATE_SENT);
            EXPECT_EQ(second->m_state, GC_REQ_STATE_NEW);
            // The reply completes the first; the same run sends the second.
            EXPECT_EQ(GcRequestDone(ids[0], 0), 1u);
            // The head moves on to the second request once the first has its reply. This run, not
            // GcRequestDone, is what the expected order of sending and completion is checked
            // after.
            EXPECT_EQ(GcProcessRequests(), second);
            EXPECT_EQ(g_sent, (std::vector<uint32_t> {ids[0], ids[1]}));
            EXPECT_EQ(g_completed, (std::vector<std::pair<uint32_t, uint32_t>> {{ids[0], 0}}));
        } else {
            EXPECT_EQ(head, second);
        }
        TearDown();
    }
}

// Cancelling 17 must leave 18 alone. The two numbers share bit 4 (10001 and 10010 in binary), so a
// match on common bits would wrongly take both; the number has to be equal.
TEST_F(GcReqTest, CancelledWaitingRequestCompletesWithOneAndItsLateReplyIsIgnored)
{
    auto* waiting = new CTestRequest(17, GC_REQ_KIND_GAME);
    const uint32_t id = waiting->m_transactionId;
    auto* other = new CTestRequest(18, GC_REQ_KIND_GAME);
    const uint32_t otherId = other->m_transactionId;
    GcProcessRequests();
    ASSERT_EQ(g_sent, std::vector<uint32_t> {id});
    // Cancelling a sent request does not call Complete here. The next queue run does that, and in
    // the same pass sends the request behind it.
    GcCancelRequests(17);
    EXPECT_EQ(waiting->m_state, GC_REQ_STATE_SENT);   // untouched until the queue runs
    EXPECT_TRUE(g_completed.empty());
    GcProcessRequests();
    EXPECT_EQ(g_completed, (std::vector<std::pair<uint32_t, uint32_t>> {{id, GC_RESULT_CANCELLED}}));
    EXPECT_EQ(g_sent, (std::vector<uint32_t> {id, otherId}));
    // The late reply finds no request.
    EXPECT_EQ(GcRequestFind(id), nullptr);
    // A return of 0 means that no waiting request took the reply. The checks after it show that
    // the reply did not fall through to the other request, which is waiting at that moment.
    EXPECT_EQ(GcRequestDone(id, 0), 0u);
    EXPECT_EQ(other->m_result, GC_RESULT_OK);
    EXPECT_EQ(other->m_state, GC_REQ_STATE_SENT);
}

// Numbers with the travel bit sit at indexes 1, 2 and 4, which are the ones the two travel masks
// cancel. Each pair of group masks differs in whether the game session is left as well. A plain
// number matches without regard to the travel bit: GC_REQ_TRAVEL cancels index 2, although that
// request was made with the bit set.
TEST_F(GcReqTest, CancellationMasks)
{
    const uint32_t travel = GC_REQ_TYPE_TRAVEL;
    const uint32_t numbers[] = {GC_REQ_LOGIN, GC_REQ_DISTRICT_COUNTS | travel, GC_REQ_TRAVEL | travel,
                                GC_REQ_PLAY_CHARACTER, GC_REQ_ENTER_GAME | travel};
    struct Case {
        // The mask is passed as it stands to GcCancelRequests; cancelled runs parallel to numbers,
        // and gameLeft tells whether the game session must have recorded an end code.
        uint32_t mask;
        std::vector<bool> cancelled;
        uint32_t gameLeft;
    };
    const Case cases[] = {
        {GC_CANCEL_ALL, {true, true, true, true, true}, 1},
        {GC_CANCEL_ALL_KEEP_GAME, {true, true, true, true, true}, 0},
        {GC_CANCEL_TRAVEL, {false, true, true, false, true}, 0},
        {GC_CANCEL_TRAVEL_LEAVE, {false, true, true, false, true}, 1},
        {GC_REQ_PLAY_CHARACTER, {false, false, false, true, false}, 0},
        {GC_REQ_TRAVEL, {false, false, true, false, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        SetUp();
        std::vector<CGcRequest*> requests;
        for (uint32_t n : numbers)
            requests.push_back(new CTestRequest(n, GC_REQ_KIND_GAME));
        // The queue is not run in this test, so all the pointers stay usable and the mark can be
        // read directly from m_result while m_state is still new.
        GcCancelRequests(c.mask);
        for (size_t k = 0; k < requests.size(); ++k) {
            EXPECT_EQ(requests[k]->m_result == GC_RESULT_CANCELLED, c.cancelled[k]) << k;
            EXPECT_EQ(requests[k]->m_state, GC_REQ_STATE_NEW);
        }
        // Bit 29 leaves the game session, which records end code 1.
        EXPECT_EQ(GcGameEndCode(), c.gameLeft ? uint32_t(GC_GAME_END_LEFT) : 0u);
        TearDown();
    }
}

TEST_F(GcReqTest, TransactionIdsSkipZero)
{
    // The counter is raised before use: 0xFFFFFFFE gives 0xFFFFFFFF, the next step wraps to 0,
    // which is passed over for 1, and then comes 2. Zero therefore stays free to mean no request,
    // as the last lookup checks.
    GcRequestTestSetCounter(0xFFFFFFFEu);
    const uint32_t expected[] = {0xFFFFFFFFu, 1, 2};
    for (uint32_t id : expected) {
        const CGcRequest* r = new CTestRequest(3, GC_REQ_KIND_GAME);
        EXPECT_EQ(r->m_transactionId, id);
    }
    EXPECT_EQ(GcRequestFind(1)->m_transactionId, 1u);
    EXPECT_EQ(GcRequestFind(0), nullptr);
}

// Result 14 or the type bit alone is enough for the extra note. Result 0 without the bit and the
// neighbouring 15 show that neither success nor a nearby code triggers it.
TEST_F(GcReqTest, LoginStateFollowsResultFourteenOrTheTypeBit)
{
    struct Case {
        uint32_t result;
        uint32_t typeBit;
        bool loginState;
    };
    const Case cases[] = {{14, 0, true}, {0, GC_REQ_TYPE_LOGIN_STATE, true}, {0, 0, false}, {15, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        SetUp();
        auto* r = new CTestRequest(3, GC_REQ_KIND_GAME);
        // Set after construction but before the first run, so it is in place when the request
        // completes.
        r->m_type |= c.typeBit;
        GcProcessRequests();
        GcRequestDone(r->m_transactionId, c.result);
        // The first run sent the request and this one completes it. Complete posts kTestNotify
        // first and the login-state note follows, which is why the checks use indexes 0 and 1.
        GcProcessRequests();
        ASSERT_GE(g_notes.size(), 1u);
        EXPECT_EQ(g_notes[0].code, kTestNotify);
        if (c.loginState) {
            ASSERT_EQ(g_notes.size(), 2u);
            EXPECT_EQ(g_notes[1].code, uint32_t(GC_NOTIFY_LOGGED_IN));
            EXPECT_EQ(g_notes[1].data, Bytes(4, 0));   // no character, no session
        } else {
            EXPECT_EQ(g_notes.size(), 1u);
        }
        TearDown();
    }
}

TEST_F(GcReqTest, RepliesOnlyReachRequestsWaitingForThem)
{
    // Requests in state 0 ignore replies; an address reply completes a waiting one.
    auto* r = new CTestRequest(17, GC_REQ_KIND_GAME);
    const uint32_t id = r->m_transactionId;
    const NetAddr address = gcnet::Loopback(6112);
    GcRequestAddress(r->m_transactionId, 5, &address, 0);
    EXPECT_EQ(GcRequestDone(r->m_transactionId, 0), 0u);
    EXPECT_EQ(r->m_state, GC_REQ_STATE_NEW);
    GcProcessRequests();
    // The last argument becomes the result, so 33 must show up in m_result and later in
    // g_completed. The same call before the queue ran left the request in its new state.
    GcRequestAddress(r->m_transactionId, 5, &address, 33);
    EXPECT_EQ(r->m_state, GC_REQ_STATE_DONE);
    EXPECT_EQ(r->m_result, 33u);
    // The second reply returns 0 and cannot replace the 33 already stored.
    EXPECT_EQ(GcRequestDone(r->m_transactionId, 0), 0u);   // no longer waiting
    GcProcessRequests();
    EXPECT_EQ(g_completed, (std::vector<std::pair<uint32_t, uint32_t>> {{id, 33}}));
}

TEST_F(GcReqTest, BadKindAsserts)
{
    // Kind 2 is neither of the two accepted kinds. Both strings are patterns, hence the escaped
    // dot and bars.
    KV_EXPECT_ASSERTS("GcReq\\.cpp", "kind == GC_REQ_KIND_AUTH \\|\\| kind == GC_REQ_KIND_GAME",
                      new CTestRequest(3, 2));
}

// One authentication connection driven by the test: the socket's bytes are
// handed to the session directly, so no request queue run happens between
// the test's steps.
class DrivenAuth {
public:
    // Any early return leaves opened_ false, so callers check Opened() before they go on. The
    // address of queue_ is handed to the socket callback, which means this object must stay in
    // place until Close has finished with the socket.
    DrivenAuth(uint16_t port, uint32_t attemptId)
    {
        const NetAddr address = gcnet::Loopback(port);
        const GcAuthPreamble preamble = {0, 4, 12, GC_BUILD_NUMBER, 1, 4};
        uint32_t id = 0;
        SocketConnect(&id, &address, QueueProc, reinterpret_cast<uintptr_t>(&queue_), &preamble, sizeof preamble,
                      65535, 65535);
        if (!queue_.Wait([&] { return queue_.connected || queue_.failed; }) || !queue_.connected)
            return;
        // Built by hand in place of the one the connection layer would deliver. attemptId becomes
        // the connection id that a request remembers when it is sent; fields not set here stay
        // zero.
        GcConnectedRecord record {};
        record.socket = queue_.socket;
        record.address = address;
        record.kind = GC_KIND_AUTH;
        record.attemptId = attemptId;
        opened_ = GcAuthOnSocket(GC_SOCKET_CONNECTED, queue_.socket, sizeof record, &record, &slot_) == 1;
    }
    ~DrivenAuth() { Close(); }

    bool Opened() const { return opened_; }

    // Hands received bytes to the session until done() holds.
    template <typename F>
    bool Pump(F done)
    {
        // The condition is tested before any wait, so a state already reached returns at once
        // without taking bytes from the queue.
        while (!done()) {
            Bytes bytes;
            if (!queue_.Wait([&] { return !queue_.data.empty() || queue_.closed; }))
                return false;
            {
                std::lock_guard<std::mutex> guard(queue_.lock);
                // Woken with nothing queued means the socket closed. No more bytes can come, so
                // the condition as it stands now is the answer. Bytes that came before the close
                // are still handed over first.
                if (queue_.data.empty())
                    return done();
                bytes = std::move(queue_.data.front());
                queue_.data.pop_front();
            }
            // Runs after the lock is released, so the session can use the socket while its
            // callback adds more data to the queue.
            GcAuthOnSocket(GC_SOCKET_DATA, queue_.socket, uint32_t(bytes.size()), bytes.data(), &slot_);
            if (GcAuthConn() != nullptr)
                MsgFlushPending(GcAuthConn());
        }
        return true;
    }

    // The destructor calls this again after an explicit Close; the cleared socket pointer makes
    // the second call do nothing.
    void Close()
    {
        if (queue_.socket == nullptr)
            return;
        SocketShutdown(queue_.socket, 1);
        // The session hears of the close and then of the destroy only after the socket has
        // reported its own end, and the socket is destroyed last, so its pointer is still valid in
        // both calls.
        queue_.Wait([&] { return queue_.closed; });
        GcAuthOnSocket(GC_SOCKET_CLOSED, queue_.socket, 0, nullptr, &slot_);
        GcAuthOnSocket(GC_SOCKET_DESTROY, queue_.socket, 0, nullptr, &slot_);
        SocketDestroy(queue_.socket);
        queue_.socket = nullptr;
    }

private:
    SocketQueue queue_;
    // Belongs to the session, which gets its address with every code and can keep its own pointer
    // here between them.
    void* slot_ = nullptr;
    bool opened_ = false;
};

// With these three in the environment, posts and timers have no effect, so nothing runs between
// the steps of the test.
void NoPost(uint32_t, const void*, uint32_t) {}
void NoTimer(EvtHandler, uint32_t, float) {}
void NoKill(EvtHandler, uint32_t) {}

// The request goes out on connection 21, which is then closed and followed by 22. The queue is not
// run in between, so what it meets is a usable connection whose id differs from the m_connId of
// the waiting request. That mismatch alone must end the request with GC_RESULT_CONN_LOST, and it
// must not be sent again on the new connection.
TEST_F(GcReqTest, WaitingRequestCompletesWithSevenWhenItsConnectionIsReplaced)
{
    ParamReset();
    GcAuthReset();
    const GcAuthEnv env = {NoPost, NoTimer, NoKill};
    GcAuthSetEnv(&env);
    GcAuthRegister();
    const std::string hello = R"({"steps": [{"expect": 2}, {"hello": 1}, {"wait_stop": true}]})";
    gcnet::AuthScenario server(R"({"connections": [)" + hello + ", " + hello + "]}");
    ASSERT_NE(server.Port(), 0);
    uint32_t sentId = 0;
    {
        DrivenAuth first(server.Port(), 21);
        ASSERT_TRUE(first.Opened());
        ASSERT_TRUE(first.Pump([] { return GcAuthCurrent() != nullptr; }));
        auto* r = new CTestRequest(GC_REQ_VALIDATION, GC_REQ_KIND_AUTH, true);
        GcProcessRequests();
        ASSERT_EQ(r->m_state, GC_REQ_STATE_SENT);
        EXPECT_EQ(r->m_connId, 21u);
        // Kept for the checks below, since the request completes in the later queue run.
        sentId = r->m_transactionId;
        // Pushes the validation message out before the close, or the server's log could not show
        // it.
        MsgFlushPending(GcAuthConn());
        first.Close();
        DrivenAuth second(server.Port(), 22);
        ASSERT_TRUE(second.Opened());
        ASSERT_TRUE(second.Pump([] { return GcAuthCurrent() != nullptr; }));
        uint32_t id = 0;
        // Status 0 rules out a missing connection as the cause of the failure that follows.
        EXPECT_EQ(GcAuthStatus(&id), 0);
        EXPECT_EQ(id, 22u);
        EXPECT_EQ(GcProcessRequests(), nullptr);
        EXPECT_EQ(g_completed, (std::vector<std::pair<uint32_t, uint32_t>> {{sentId, GC_RESULT_CONN_LOST}}));
    }
    // Leaving the inner scope has closed the second connection too, so the server is done with
    // both when its output is collected.
    const std::vector<std::string> lines = server.Finish();
    EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
    // The first connection carried the request's message.
    EXPECT_EQ(gcnet::LinesWith(lines, "msg 23 "), std::vector<std::string> {"msg 23 [" + std::to_string(sentId) + "]"});
    GcAuthUnregister();
    // env is a local of this test, so its address is taken out again before the test returns.
    GcAuthSetEnv(nullptr);
}

}   // namespace
