// Request/reply transactions: ids and time-out stamps, the default outcome
// table of a notify, scripted replies of the fake account service (answers,
// error replies, intermediate replies in and out of order, unknown ids,
// fragmented replies), time-outs, abandoned, cancelled and stopped
// transactions, the unsent queue's drops, manager transactions, and reply
// routes with SendReply, error replies and ForwardRequest.
//
// Every notify records its outcomes; each test checks that every
// transaction reached exactly one final outcome and one release.
#include "Services/StsInetSocket/StsInetSocket.h"

#include "Core/Platform/Common/Address.h"
#include "Host/HostThread.h"
#include "Services/InetMsg/InetMsgOut.h"
#include "Services/StsInetSocket/Tests/StsInetTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace inettest;

// A notify that records "message:<status>:<index>:<body>" and
// "error:<code>:<server>:<module>:<text>" for each outcome.
class CNotify final : public IStsInetTransNotify {
public:
    // The flags passed here decide how the base class sorts a reply: into OnTransMessage or into
    // OnTransError. The table in DefaultOutcomeTableSortsRepliesAndErrors shows the sorting case
    // by case.
    explicit CNotify(uint32_t notifyFlags) : IStsInetTransNotify(notifyFlags) {}
    void OnTransMessage(CInetMsg* reply) override
    {
        // A null body is recorded as an empty string, which relies on the body length being zero
        // in that case. The length is passed explicitly, so a body with embedded zeros would be
        // recorded whole.
        const char* body = reply->GetBody();
        Add("message:" + std::to_string(reply->GetStatus()) + ":" + std::to_string(reply->GetReplyIndex()) + ":" +
            std::string(body != nullptr ? body : "", reply->GetBodyLength()));
    }
    void OnTransError(const StsError& error) override
    {
        Add("error:" + std::to_string(error.code) + ":" + std::to_string(error.server) + ":" +
            std::to_string(error.module) + ":" + (error.text != nullptr ? error.text : ""));
    }
    // Release counts instead of deleting, because the tests own their notifies on the stack or in
    // a unique_ptr. A surplus release therefore shows up as a count that is too high, and the
    // outcomes stay readable after the last one.
    void OnTransRelease() override { ++releases; }
    // Called after each recorded outcome (on the notify's thread).
    std::function<void()> then;

    // Returns a copy made under the lock, since an outcome may be added on another thread while
    // the test compares the list.
    std::vector<std::string> Outcomes()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_outcomes;
    }
    uint32_t LastThread()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_thread;
    }

    // Polled by the test thread while other threads may raise it, hence atomic. Most waits are on
    // this count and then read the outcomes, which relies on the release coming after the final
    // outcome.
    std::atomic<int> releases{0};

private:
    // Both outcome methods end here. The inner block releases the mutex before the hook runs,
    // because a hook may call Outcomes(), which takes the same non-recursive mutex and would
    // otherwise block forever.
    void Add(const std::string& outcome)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_outcomes.push_back(outcome);
            m_thread = HostThreadGetCurrentId();
        }
        if (then)
            then();
    }

    std::mutex m_mutex;
    std::vector<std::string> m_outcomes;
    // Id of the thread that recorded the latest outcome, guarded by m_mutex; 0 until there is one.
    // Tests compare it with their own thread id to prove that Stop and Cancel report
    // synchronously.
    uint32_t m_thread = 0;
};

// An error with code 42, server 0, module 9001 and no text. It is expected not just for an elapsed
// time-out but also for stopped, cancelled, dropped and disconnected transactions, so this string
// alone does not tell those cases apart.
const std::string TIMED_OUT = "error:42:0:9001:";
// Doubles as a prefix and as a full outcome: rows append the expected text to it, while the
// BadRange row uses it alone because that error carries no text.
const std::string BAD_REPLY = "error:4:0:9001:";

// Runs what a clock step made due (before a check of absence).
void Settle()
{
    // Without this wait, a check that nothing happened could pass merely because the due timers
    // had not run yet.
    inettest::SyncTimers();
}

// A request of the test protocol with an open head.
void Request(CInetMsgOut* out, const char* command)
{
    out->BeginRequest(command, "Test");
}

// The first socket of a manager.
CStsInetSocket* FirstSocket(IStsInetSocketManager* manager)
{
    // The callback lives on this stack frame and its result is read right after EnumSockets
    // returns, so the enumeration has to be synchronous. The result is null when the manager has
    // no socket, which callers must check.
    struct Enum final : IStsInetSocketEnum {
        void OnSocket(const StsAddressEntry*, IStsInetSocketNotify*, IStsInetSocket* socket) override
        {
            // Later sockets are ignored. The downcast is needed because SetTransCounterForTests is
            // called on the concrete class.
            if (found == nullptr)
                found = static_cast<CStsInetSocket*>(socket);
        }
        CStsInetSocket* found = nullptr;
    } callback;
    manager->EnumSockets(&callback, true, 0);
    return callback.found;
}

class StsInetTransactionTest : public StsInetFixture {
protected:
    // A manager of the flags connected to the fake service.
    IStsInetSocketManager* Connect(const HostPyServer& service, uint32_t flags)
    {
        IStsInetSocketManager* manager =
            StsInetSocketManagerCreate(u"Cli2Auth", &m_factory, 400, 0, 0, flags, 100000, 0, 0, 0);
        NetAddress server{};
        AddressFromIPv4(0x7F000001, service.Port(), &server);
        manager->SetNetAddresses(1, &server, 0);
        // The connect count belongs to the fixture's record and is compared with exactly 1, so
        // this helper suits one connected manager per test. EXPECT is used because gtest's ASSERT
        // macros cannot stand in a function that returns a value.
        EXPECT_TRUE(Eventually([&] { return m_record.connects.load() == 1; }));
        return manager;
    }
    // A manager without any server.
    IStsInetSocketManager* Alone(const char16_t* name, uint32_t flags)
    {
        // No address is ever set here, so requests are queued or abandoned, depending on the
        // flags, until a test calls SetNetAddresses itself.
        return StsInetSocketManagerCreate(name, &m_factory, 400, 0, 0, flags, 4096, 0, 0, 0);
    }
    // Adds the newly taken lines to those of earlier calls. Checks call this twice, once for the
    // search and once for the failure text, and the second call still has to show the lines which
    // the first one took.
    std::string LogText()
    {
        for (const auto& line : m_log.Take())
            m_logText += line.text + "\n";
        return m_logText;
    }
    std::string m_logText;
};

// ---- The default outcome table -------------------------------------------------------------

TEST(StsInetTransNotify, DefaultOutcomeTableSortsRepliesAndErrors)
{
    constexpr uint32_t NONE = STS_TRANS_NOTIFY_NO_BODY, ONE = STS_TRANS_NOTIFY_ONE, MANY = STS_TRANS_NOTIFY_MANY;
    constexpr uint32_t INTERMEDIATE = STS_ERROR_INTERMEDIATE;
    // In a Subject, "R" marks a final reply and "r" an intermediate one, followed by the reply
    // index if there is one. For example, "5r1" with code 0 contradicts itself and becomes
    // "invalid one/many reply", while the same reply with the intermediate code is delivered as
    // message 1. A final reply needs an index for MANY and must have none for ONE; any other error
    // code together with a reply is an invalid set.
    const struct {
        uint32_t flags;
        const char* subject;   // the reply's Subject, or null for no reply
        uint32_t code;
        uint32_t server;
        std::string expected;
    } rows[] = {
        {ONE, "5R", 4, 0, "error:4:0:9001:invalid set of replies"},
        {MANY, "5R3", 0, 0, "message:200:3:x"},
        {ONE, "5R3", 0, 0, "error:4:0:9001:has many replies"},
        {ONE, "5R", 0, 0, "message:200:0:x"},
        {MANY, "5R", 0, 0, "error:4:0:9001:reply not pass/fail"},
        {MANY, "5r1", 0, 0, "error:4:0:9001:invalid one/many reply"},
        {MANY, "5r1", INTERMEDIATE, 0, "message:200:1:x"},
        {ONE, "5r1", INTERMEDIATE, 0, "error:4:0:9001:has many replies"},
        {NONE, nullptr, 0, 0xFFFF, "error:0:65535:9001:"},
        {ONE, nullptr, 0, 0, "error:0:0:9001:"},
        {ONE, nullptr, 0, 0xFFFF, "error:4:0:9001:reply not message"},
        {NONE, nullptr, INTERMEDIATE, 0, "error:4:0:9001:invalid one/many reply"},
        {ONE, nullptr, 42, 0, "error:42:0:9001:"},
        {NONE, nullptr, 7, 3, "error:7:3:9001:"},
    };
    for (const auto& row : rows) {
        CNotify notify(row.flags);
        std::unique_ptr<CInetMsg> reply;
        // Declared outside the if so that the bytes still exist when OnTransReply reads the reply,
        // whether or not ParseWhole copies them.
        std::string wire;
        if (row.subject != nullptr) {
            wire = std::string("STS/1.0 200 OK\r\ns:") + row.subject + "\r\nl:1\r\n\r\nx";
            reply.reset(CInetMsg::Create());
            reply->ParseWhole(wire.data(), static_cast<uint32_t>(wire.size()));
        }
        // Called directly, without a manager or a socket, so this checks the sorting alone. Rows
        // without a subject pass a null reply.
        notify.OnTransReply({row.code, row.server, STS_MODULE_INET_SOCKET, 1, nullptr}, reply.get());
        EXPECT_EQ(notify.Outcomes(), std::vector<std::string>{row.expected})
            << "flags " << row.flags << ", " << (row.subject ? row.subject : "no reply") << ", code " << row.code;
    }
}

// What the death tests run (no commas inside the macro).
void ErrorWithoutOverride()
{
    // Success without a reply is the row {ONE, null, 0, 0} of the table above, which ends in
    // OnTransError. This notify does not override that method, so the default one must assert.
    IStsInetTransNotifyOne notify;
    notify.OnTransReply(StsErrorFromCode(STS_ERROR_SUCCESS), nullptr);
}

void MessageWithoutOverride()
{
    IStsInetTransNotifyOne notify;
    // Subject "5R" without an index is a valid single reply, so the sorting picks OnTransMessage,
    // which is not overridden here either. The empty body does not change that.
    std::string wire = "STS/1.0 200 OK\r\ns:5R\r\nl:0\r\n\r\n";
    std::unique_ptr<CInetMsg> reply(CInetMsg::Create());
    reply->ParseWhole(wire.data(), static_cast<uint32_t>(wire.size()));
    notify.OnTransReply(StsErrorFromCode(STS_ERROR_SUCCESS), reply.get());
}

void BindTwice(IStsInetSocketManager* manager)
{
    // This notify would still be bound if the function returned, leaving the transaction with a
    // dead stack object. Use the function only where the second send is expected to end it.
    CNotify notify(STS_TRANS_NOTIFY_ONE);
    CInetMsgOut first;
    CInetMsgOut second;
    Request(&first, "A");
    Request(&second, "B");
    manager->SendTrans(&first, &notify, 5000);   // abandoned: it stays bound until it fails
    manager->SendTrans(&second, &notify, 5000);
}

TEST_F(StsInetTransactionTest, UnimplementedOutcomesAndDoubleBindingAreFatal)
{
    CORE_EXPECT_ASSERTS("not implemented", ErrorWithoutOverride());
    CORE_EXPECT_ASSERTS("not implemented", MessageWithoutOverride());
    CORE_EXPECT_ASSERTS("!m_notify->txn || !m_notify->txn->m_notify", BindTwice(Alone(u"Twice", 0)));
}

// ---- Ids and time-out stamps ---------------------------------------------------------------

TEST_F(StsInetTransactionTest, IdsWrapSkipWaitingOnesAndStampTimeouts)
{
    // Steps of the fake service run in order. The last one waits for a command that no test sends,
    // which keeps the script from finishing while the transactions are still open.
    HostPyServer service(FakeService(R"({"steps": [
        {"reply": {"command": "Test/C", "replies": [{"body": "done"}]}},
        {"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    CStsInetSocket* socket = FirstSocket(manager);
    ASSERT_NE(socket, nullptr);
    // The counter is read through a free function and is not tied to this manager, so the test
    // compares the difference and not the value.
    const uint32_t timeoutsBefore = StsInetSocketPerfValue(STS_INET_PERF_TRANS_TIMEOUTS);

    CNotify a(STS_TRANS_NOTIFY_ONE), b(STS_TRANS_NOTIFY_ONE), c(STS_TRANS_NOTIFY_ONE);
    CInetMsgOut msgA, msgB, msgC;
    Request(&msgA, "A");
    Request(&msgB, "B");
    Request(&msgC, "C");
    // The counter holds the last id given out and the next one is one higher: 0xFFFFFFFE leads to
    // 0xFFFFFFFF, which is 4294967295 on the wire.
    socket->SetTransCounterForTests(0xFFFFFFFE);
    socket->SendTrans(&msgA, &a, 30000);   // 0xFFFFFFFF, the default time-out is not written
    socket->SendTrans(&msgB, &b, 5000);    // 0 is skipped: 1
    // Setting the counter back to 0 makes 1 the next candidate while b still holds it. A duplicate
    // would make the reply ambiguous, so the search has to move on.
    socket->SetTransCounterForTests(0);
    socket->SendTrans(&msgC, &c, 30000);   // 1 still waits: 2
    // C was sent last on the same connection, so its reply also shows that the service has
    // received A and B. The event checks at the end depend on that.
    ASSERT_TRUE(Eventually([&] { return c.releases.load() == 1; }));
    EXPECT_EQ(c.Outcomes(), std::vector<std::string>{"message:200:0:done"});

    // Stop ends the waiting ones at once, on this thread, without a report.
    StopAndDelete(manager);
    EXPECT_EQ(a.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_EQ(b.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_EQ(a.LastThread(), HostThreadGetCurrentId());
    EXPECT_EQ(a.releases.load() + b.releases.load(), 2);
    // Both count as time-outs although nothing is logged for them: the counter follows the
    // outcome, the log follows a real expiry.
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_TRANS_TIMEOUTS), timeoutsBefore + 2);
    EXPECT_EQ(LogText().find("transaction timeout"), std::string::npos) << LogText();

    const std::string events = service.Finish();
    // The bracket directly after the id matters: it proves that no ";timeout=" follows for a
    // request sent with 30000, unlike B below with its 5000.
    EXPECT_NE(events.find(R"("line": "P /Test/A STS/1.0", "headers": [["s", "4294967295"])"), std::string::npos)
        << events;
    EXPECT_NE(events.find(R"("line": "P /Test/B STS/1.0", "headers": [["s", "1;timeout=5000"])"), std::string::npos)
        << events;
    EXPECT_NE(events.find(R"("line": "P /Test/C STS/1.0", "headers": [["s", "2"])"), std::string::npos) << events;
}

// ---- Scripted replies ----------------------------------------------------------------------

TEST_F(StsInetTransactionTest, ScriptedRepliesReachTheirNotifiesOnce)
{
    constexpr uint32_t NONE = STS_TRANS_NOTIFY_NO_BODY, ONE = STS_TRANS_NOTIFY_ONE, MANY = STS_TRANS_NOTIFY_MANY;
    // Rows worth knowing: Fragments sends bytes 5-9 before 0-4 and expects them joined by offset;
    // Repeated sends 0-4 twice and expects the copy to be ignored; BadRange claims ten bytes for a
    // body of five. Skipped starts at index 2 while index 1 does not come, so nothing is delivered
    // and the transaction ends with the time-out error, although this test does not step the
    // clock.
    const struct {
        const char* command;
        uint32_t flags;
        const char* replies;   // the fake service's replies (JSON list)
        std::vector<std::string> expected;
    } rows[] = {
        {"One", ONE, R"([{"body": "<Ok/>\n"}])", {"message:200:0:<Ok/>\n"}},
        {"Success", NONE, R"([{"status": 400, "reason": "Success", "error": {"code": 0}}])", {"error:0:65535:0:"}},
        {"Refused", ONE, R"([{"status": 400, "error": {"code": 7, "server": 3, "module": 12, "line": 99,
                                                         "text": "nope"}}])",
         {"error:7:3:12:nope"}},
        {"NotXml", ONE, R"([{"status": 400, "body": "not xml"}])",
         {BAD_REPLY + "StsInetSocket: invalid transaction reply"}},
        {"Minus", ONE, R"([{"status": 500, "error": {"code": -1}}])",
         {BAD_REPLY + "StsInetSocket: invalid transaction reply"}},
        {"Many", MANY, R"([{"final": false, "index": 1, "body": "a"}, {"final": false, "index": 2, "body": "b"},
                           {"index": 3, "body": "c"}])",
         {"message:200:1:a", "message:200:2:b", "message:200:3:c"}},
        {"Skipped", MANY, R"([{"final": false, "index": 2, "body": "b"}])", {TIMED_OUT}},
        {"ManyError", MANY, R"([{"final": false, "index": 1, "body": "a"}, {"status": 400, "index": 2,
                                 "error": {"code": 9, "server": 1}}])",
         {"message:200:1:a", "error:9:1:0:"}},
        {"Unknown", ONE, R"([{"id": 4000000, "body": "stray"}, {"body": "mine"}])", {"message:200:0:mine"}},
        {"Fragments", ONE, R"([{"headers": [["n", "bytes 5-9/10"]], "body": "world"},
                               {"headers": [["n", "bytes 0-4/10"]], "body": "hello"}])",
         {"message:200:0:helloworld"}},
        {"Repeated", ONE, R"([{"headers": [["n", "bytes 0-4/10"]], "body": "hello"},
                              {"headers": [["n", "bytes 0-4/10"]], "body": "hello"},
                              {"headers": [["n", "bytes 5-9/10"]], "body": "world"}])",
         {"message:200:0:helloworld"}},
        {"BadRange", ONE, R"([{"headers": [["n", "bytes 0-9/10"]], "body": "short"}])", {BAD_REPLY}},
    };
    // The replies go out in the reverse order of the requests.
    std::string steps;
    // The index is tested before it is decremented, so the body sees the last row down to row 0
    // without an unsigned wrap. With the last request answered first, replies can be matched by id
    // but not by order of arrival.
    for (size_t i = std::size(rows); i-- > 0;) {
        steps += std::string(steps.empty() ? "" : ", ") + R"({"reply": {"command": "Test/)" + rows[i].command +
                 R"(", "replies": )" + rows[i].replies + "}}";
    }
    StsSetProgram(302);   // a test program: every new message error is reported at once
    HostPyServer service(FakeService(R"({"steps": [)" + steps + R"(, {"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    // Taken after connecting and before the first send. The count must return to this value, or
    // some finished transaction was not removed.
    const uint32_t currentBefore = StsInetSocketPerfValue(STS_INET_PERF_TRANS_CURRENT);

    // Held by pointer because a CNotify has a mutex and an atomic and cannot be moved, and because
    // its address must stay the same while transactions refer to it.
    std::vector<std::unique_ptr<CNotify>> notifies;
    for (const auto& row : rows) {
        notifies.push_back(std::make_unique<CNotify>(row.flags));
        // The message lives for one pass of the loop, so SendTrans has to be done with it on
        // return. The notify, in contrast, must live until its release.
        CInetMsgOut msg;
        Request(&msg, row.command);
        manager->SendTrans(&msg, notifies.back().get(), 30000);
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_TRUE(Eventually([&] { return notifies[i]->releases.load() == 1; })) << rows[i].command;
        EXPECT_EQ(notifies[i]->Outcomes(), rows[i].expected) << rows[i].command;
    }
    // The stray reply of an id nobody waits for is a sign of life, nothing more.
    EXPECT_EQ(m_record.pings.load(), 1);
    EXPECT_TRUE(m_record.Messages().empty());
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_TRANS_CURRENT), currentBefore);
    // This line comes from the BadRange row, whose outcome has an empty text; the reason is found
    // in the log alone.
    EXPECT_NE(LogText().find("StsInetSocket: invalid or overlapping message fragment"), std::string::npos)
        << LogText();
    StopAndDelete(manager);
    // Checked again after the stop, which must not release a finished transaction a second time.
    for (const auto& notify : notifies)
        EXPECT_EQ(notify->releases.load(), 1);
}

TEST_F(StsInetTransactionTest, NotifyStartsItsNextTransactionFromItsOutcome)
{
    HostPyServer service(FakeService(R"({"steps": [
        {"reply": {"command": "Test/First", "replies": [{"body": "1"}]}},
        {"reply": {"command": "Test/Second", "replies": [{"body": "2"}]}},
        {"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    CNotify notify(STS_TRANS_NOTIFY_ONE);
    // Both requests are built up front, because the hook below sends the second one from inside
    // the first outcome, possibly on another thread. They and the notify outlive every use of the
    // hook.
    CInetMsgOut first, second;
    Request(&first, "First");
    Request(&second, "Second");
    // The told transaction is unbound: the same notify may start the next one.
    notify.then = [&] {
        // The outcome is already recorded when the hook runs, so the size is 1 after the first
        // reply and 2 after the second. Without this condition the second outcome would send
        // again.
        if (notify.Outcomes().size() == 1)
            manager->SendTrans(&second, &notify, 30000);
    };
    manager->SendTrans(&first, &notify, 30000);
    // One release per transaction, not per notify: the same object is released twice, once for
    // First and once for Second.
    ASSERT_TRUE(Eventually([&] { return notify.releases.load() == 2; }));
    EXPECT_EQ(notify.Outcomes(), (std::vector<std::string>{"message:200:0:1", "message:200:0:2"}));
    EXPECT_EQ(notify.txn, nullptr);
    StopAndDelete(manager);
}

// ---- Time-outs, abandoned and cancelled transactions ---------------------------------------

TEST_F(StsInetTransactionTest, WaitingTransactionTimesOutWithReport)
{
    HostPyServer service(FakeService(R"({"steps": [{"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    const uint32_t timeoutsBefore = StsInetSocketPerfValue(STS_INET_PERF_TRANS_TIMEOUTS);
    CNotify notify(STS_TRANS_NOTIFY_ONE);
    CInetMsgOut msg;
    Request(&msg, "Slow");
    manager->SendTrans(&msg, &notify, 5000);
    // Stops one millisecond short of the 5000 of the request; the single step further down then
    // reaches the limit exactly.
    coretest::AdvanceTimerClock(4999);
    Settle();
    EXPECT_TRUE(notify.Outcomes().empty());
    coretest::AdvanceTimerClock(1);
    ASSERT_TRUE(Eventually([&] { return notify.releases.load() == 1; }));
    EXPECT_EQ(notify.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_TRANS_TIMEOUTS), timeoutsBefore + 1);
    // The number in braces is the transaction id, 1 for the first request. Unlike an end by Stop
    // or Cancel, a real expiry is expected in the log.
    EXPECT_NE(LogText().find("StsInetSocket: Cli2Auth, transaction timeout {#1}"), std::string::npos) << LogText();
    EXPECT_FALSE(StsInetSocketManagerFrom(manager)->QueryRequestsWaiting());
    StopAndDelete(manager);
}

TEST_F(StsInetTransactionTest, ClosedConnectionFailsItsTransactionsThreeSecondsLater)
{
    // Two is sent after One on the same connection, so waiting for Two means that both requests
    // have arrived before the service closes.
    HostPyServer service(FakeService(R"({"steps": [{"wait": {"command": "Test/Two"}}, {"close": true}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    CNotify one(STS_TRANS_NOTIFY_ONE), two(STS_TRANS_NOTIFY_ONE);
    CInetMsgOut msgOne, msgTwo;
    Request(&msgOne, "One");
    Request(&msgTwo, "Two");
    manager->SendTrans(&msgOne, &one, 30000);
    manager->SendTrans(&msgTwo, &two, 30000);
    // The clock must not be stepped before the disconnect is seen: the three seconds run from that
    // moment, so an earlier step would not count towards them. They replace the 30000 that the
    // requests asked for.
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() == 1; }));
    coretest::AdvanceTimerClock(2999);
    Settle();
    EXPECT_TRUE(one.Outcomes().empty());
    coretest::AdvanceTimerClock(1);
    ASSERT_TRUE(Eventually([&] { return one.releases.load() == 1 && two.releases.load() == 1; }));
    EXPECT_EQ(one.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_EQ(two.Outcomes(), std::vector<std::string>{TIMED_OUT});
    StopAndDelete(manager);
}

TEST_F(StsInetTransactionTest, CancelFailsWaitingTransactionsAtOnceOnTheCallingThread)
{
    HostPyServer service(FakeService(R"({"steps": [{"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager = Connect(service, 0x401);
    CNotify one(STS_TRANS_NOTIFY_ONE), none(STS_TRANS_NOTIFY_NO_BODY);
    CInetMsgOut msgOne, msgNone;
    Request(&msgOne, "One");
    Request(&msgNone, "None");
    manager->SendTrans(&msgOne, &one, 30000);
    manager->SendTrans(&msgNone, &none, 5000);
    manager->Cancel();
    // No waiting is needed here, as both outcomes are delivered before Cancel returns, whatever
    // time each transaction had left.
    EXPECT_EQ(one.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_EQ(none.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_EQ(one.LastThread(), HostThreadGetCurrentId());
    EXPECT_EQ(one.releases.load() + none.releases.load(), 2);
    StopAndDelete(manager);
    // Stop finds nothing left to fail, so the count stays at 2.
    EXPECT_EQ(one.releases.load() + none.releases.load(), 2);
}

TEST_F(StsInetTransactionTest, DisabledTimeoutsKeepWaitingOnesButNotAbandonedOnes)
{
    // Queued without a connection: waiting with its time-out running.
    IStsInetSocketManager* queueing = Alone(u"Queueing", 0x401);
    // No queue: the transaction is abandoned at once.
    IStsInetSocketManager* plain = Alone(u"Plain", 0x1);
    // The flag is set on both managers before anything is sent, so the different results below
    // come from queued against abandoned and not from the order of calls.
    queueing->SetFlags(STS_SOCKET_DISABLE_TRANS_TIMEOUT);
    plain->SetFlags(STS_SOCKET_DISABLE_TRANS_TIMEOUT);
    CNotify waiting(STS_TRANS_NOTIFY_ONE), abandoned(STS_TRANS_NOTIFY_ONE);
    CInetMsgOut msgWaiting, msgAbandoned;
    Request(&msgWaiting, "Waiting");
    Request(&msgAbandoned, "Abandoned");
    queueing->SendTrans(&msgWaiting, &waiting, 5000);
    plain->SendTrans(&msgAbandoned, &abandoned, 5000);
    EXPECT_EQ(StsInetSocketManagerFrom(queueing)->UnsentCount(), 1u);

    // The abandoned request fails after 3000 ms, not after its own 5000, and does so even with
    // time-outs disabled. Otherwise its notify would never be released.
    coretest::AdvanceTimerClock(2999);
    Settle();
    EXPECT_TRUE(abandoned.Outcomes().empty());
    coretest::AdvanceTimerClock(1);
    ASSERT_TRUE(Eventually([&] { return abandoned.releases.load() == 1; }));
    EXPECT_EQ(abandoned.Outcomes(), std::vector<std::string>{TIMED_OUT});
    // By now 63000 ms have passed against a time-out of 5000, and the queued request is still
    // kept.
    coretest::AdvanceTimerClock(60000);
    Settle();
    EXPECT_TRUE(waiting.Outcomes().empty());

    // Time-outs on again: the overdue one fails, and its request leaves the queue.
    queueing->SetFlags(0);
    // No further clock step is needed: clearing the flag is enough to have the overdue transaction
    // checked.
    ASSERT_TRUE(Eventually([&] { return waiting.releases.load() == 1; }));
    EXPECT_EQ(waiting.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_EQ(StsInetSocketManagerFrom(queueing)->UnsentCount(), 0u);
    EXPECT_EQ(StsInetSocketManagerFrom(queueing)->UnsentBytes(), 0u);
    StopAndDelete(queueing);
    StopAndDelete(plain);
}

TEST_F(StsInetTransactionTest, RequestDroppedFromFullUnsentQueueFailsItsTransaction)
{
    IStsInetSocketManager* manager = Alone(u"Queueing", 0x401);
    // "Old" and "New" have the same length, so this probe stands for either request. If it took 40
    // bytes, the limit would be 60: one request fits, two would need 80.
    CInetMsgOut probe;
    Request(&probe, "Old");
    probe.EndHead();
    // Room for one request of this size, not two.
    StsInetSocketManagerFrom(manager)->SetMaxUnsentBytes(probe.Bytes() * 3 / 2);
    CNotify old(STS_TRANS_NOTIFY_ONE), young(STS_TRANS_NOTIFY_ONE);
    CInetMsgOut msgOld, msgYoung;
    Request(&msgOld, "Old");
    Request(&msgYoung, "New");
    manager->SendTrans(&msgOld, &old, 30000);
    manager->SendTrans(&msgYoung, &young, 30000);
    // The newer request pushes the older one out at once, but the notify of the older one hears of
    // it three seconds later, like that of any abandoned transaction.
    EXPECT_EQ(StsInetSocketManagerFrom(manager)->UnsentCount(), 1u);
    coretest::AdvanceTimerClock(2999);
    Settle();
    EXPECT_TRUE(old.Outcomes().empty());
    coretest::AdvanceTimerClock(1);
    ASSERT_TRUE(Eventually([&] { return old.releases.load() == 1; }));
    EXPECT_EQ(old.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_TRUE(young.Outcomes().empty());
    StopAndDelete(manager);
    EXPECT_EQ(young.Outcomes(), std::vector<std::string>{TIMED_OUT});
}

TEST_F(StsInetTransactionTest, QueuedTransactionLeavesWithTheTimeItHasLeft)
{
    HostPyServer service(FakeService(R"({"steps": [
        {"reply": {"command": "Test/Early", "replies": [{"body": "ok"}]}}]})"));
    ASSERT_NE(service.Port(), 0);
    // Set before the server address is given, so that it is in place by the time the connection
    // comes up.
    m_record.flushOnConnect = true;
    IStsInetSocketManager* manager = Alone(u"Cli2Auth", 0x401);
    CNotify notify(STS_TRANS_NOTIFY_ONE);
    CInetMsgOut msg;
    Request(&msg, "Early");
    manager->SendTrans(&msg, &notify, 10000);
    // The time spent in the queue is charged to the request: 10000 minus 4000 leaves the 6000
    // expected on the wire.
    coretest::AdvanceTimerClock(4000);
    NetAddress server{};
    AddressFromIPv4(0x7F000001, service.Port(), &server);
    manager->SetNetAddresses(1, &server, 0);
    ASSERT_TRUE(Eventually([&] { return notify.releases.load() == 1; }));
    EXPECT_EQ(notify.Outcomes(), std::vector<std::string>{"message:200:0:ok"});
    StopAndDelete(manager);
    const std::string events = service.Finish();
    // The "s" header stands after "l" here, whereas it comes first in requests sent straight away:
    // the id and the remaining time are written when the request leaves the queue, not when it
    // enters.
    EXPECT_NE(events.find(R"("line": "P /Test/Early STS/1.0", "headers": [["l", "0"], ["s", "1;timeout=6000"]])"),
              std::string::npos)
        << events;
}

// ---- Manager transactions ------------------------------------------------------------------

TEST_F(StsInetTransactionTest, ManagerTransactionsTakeFreeIdsOnly)
{
    IStsInetSocketManager* manager = Alone(u"Router", STS_MGR_FLAG_MANAGER_TRANS | STS_MGR_FLAG_ENABLE_TRANS_ROUTING);
    // Puts the id counter at 4, so the next id to try is 5, the very one that the first record
    // claims explicitly.
    StsInetSocketManagerFrom(manager)->SetCountersForTests(4, 0);
    CNotify first(STS_TRANS_NOTIFY_ONE), clash(STS_TRANS_NOTIFY_ONE), next(STS_TRANS_NOTIFY_ONE);
    StsInetManagerTrans record{5, 0, &first, nullptr, nullptr, 5000, {}};
    EXPECT_TRUE(manager->AddManagerTrans(record));
    // Same id with another notify: the call must refuse it and leave the notify unbound. That is
    // why clash has no outcome and no release at the end.
    record.notify = &clash;
    EXPECT_FALSE(manager->AddManagerTrans(record));
    EXPECT_EQ(clash.txn, nullptr);
    // An id of 0 asks the manager to choose one. Its counter leads to 5, which is in use, so it
    // gives 6.
    record.txnId = 0;
    record.notify = &next;
    EXPECT_TRUE(manager->AddManagerTrans(record));
    ASSERT_NE(next.txn, nullptr);
    EXPECT_EQ(next.txn->m_txnId, 6u);   // 5 is taken

    coretest::AdvanceTimerClock(5000);
    ASSERT_TRUE(Eventually([&] { return first.releases.load() == 1 && next.releases.load() == 1; }));
    EXPECT_EQ(first.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_EQ(next.Outcomes(), std::vector<std::string>{TIMED_OUT});
    EXPECT_TRUE(clash.Outcomes().empty());
    EXPECT_EQ(clash.releases.load(), 0);
    StopAndDelete(manager);
}

// ---- Matching by route and protocol -------------------------------------------------------

TEST_F(StsInetTransactionTest, RepliesMatchByRouteAndProtocol)
{
    const std::string peer = "*10.0.0.9 0 1 0 5";
    // The replies to Other use the same id and differ in the "t" header: right route with wrong
    // protocol, wrong route with right protocol, then both right. Just the last one may end the
    // transaction. The other two come first, so a match by id alone would deliver the wrong body.
    HostPyServer service(FakeService(R"({"steps": [
        {"reply": {"command": "Test/Routed", "replies": [{"echo_route": true, "body": "routed"}]}},
        {"reply": {"command": "Test/Other", "replies": [
            {"headers": [["t", ")" + peer + R"(;protocol=Other"]], "body": "wrong protocol"},
            {"headers": [["t", "*10.0.0.8 0 1 0 5;protocol=Peer"]], "body": "wrong route"},
            {"headers": [["t", ")" + peer + R"(;protocol=Peer"]], "body": "right"}]}},
        {"reply": {"command": "Test/Plain", "replies": [{"echo_route": true, "body": "plain"}]}},
        {"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    IStsInetSocketManager* manager =
        Connect(service, 0x1 | STS_MGR_FLAG_ENABLE_TRANS_ROUTING | STS_MGR_FLAG_MANAGER_TRANS);
    CNotify routed(STS_TRANS_NOTIFY_ONE), other(STS_TRANS_NOTIFY_ONE), plain(STS_TRANS_NOTIFY_ONE);
    CInetMsgOut msgRouted, msgOther, msgPlain;
    Request(&msgRouted, "Routed");
    Request(&msgOther, "Other");
    Request(&msgPlain, "Plain");
    manager->SendTransRouted(&msgRouted, &routed, "Peer", peer.c_str(), 30000);
    manager->SendTransRouted(&msgOther, &other, "Peer", peer.c_str(), 30000);
    // Stamped with our own route: the reply names it and matches without a route.
    manager->SendTrans(&msgPlain, &plain, 30000);
    ASSERT_TRUE(Eventually([&] { return routed.releases + other.releases + plain.releases == 3; }));
    EXPECT_EQ(routed.Outcomes(), std::vector<std::string>{"message:200:0:routed"});
    EXPECT_EQ(other.Outcomes(), std::vector<std::string>{"message:200:0:right"});
    EXPECT_EQ(plain.Outcomes(), std::vector<std::string>{"message:200:0:plain"});
    EXPECT_EQ(m_record.pings.load(), 2);   // the replies that matched nothing
    StopAndDelete(manager);
    const std::string events = service.Finish();
    // A request carries the route and protocol in "p", and its reply brings them back in "t".
    EXPECT_NE(events.find(R"("line": "P /Test/Routed STS/1.0", "headers": [["p", ")" + peer + R"(;protocol=Peer"])"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find(R"("line": "P /Test/Plain STS/1.0", "headers": [["p", "*)"), std::string::npos) << events;
}

TEST_F(StsInetTransactionTest, ForeignRepliesGoToTheUserWhenAsked)
{
    HostPyServer service(FakeService(R"({"steps": [
        {"send": {"line": "STS/1.0 200 OK", "headers": [["s", "1R"], ["t", "*10.0.0.7 0 1 0 5"]], "body": "x"}},
        {"wait": {"command": "Sts/Never"}}]})"));
    ASSERT_NE(service.Port(), 0);
    // With this flag the unmatched reply reaches OnMessage. Without it, as in the tests above,
    // such a reply counts as a ping, which is why pings must stay at 0 here. A reply has no
    // protocol or command, so it is recorded as "/#1".
    IStsInetSocketManager* manager = Connect(service, 0x1 | STS_MGR_FLAG_DELIVER_FOREIGN_REPLIES);
    ASSERT_TRUE(Eventually([&] { return m_record.Messages().size() == 1; }));
    EXPECT_EQ(m_record.Messages(), std::vector<std::string>{"/#1"});
    EXPECT_EQ(m_record.pings.load(), 0);
    StopAndDelete(manager);
}

// ---- Reply routes --------------------------------------------------------------------------

// A connection user of a routing manager: records the requests and answers
// "Peer/Bad" with an error reply at once.
class CRouteUser final : public IStsInetSocketNotify {
public:
    CRouteUser(IStsInetSocket* socket, Record* record) : m_socket(socket), m_record(record) {}
    void OnMessage(CInetMsg* msg) override
    {
        {
            // The lock covers the record alone and is released before the error reply is sent, so
            // no socket code runs while the record is locked.
            std::lock_guard<std::mutex> guard(m_record->mutex);
            m_record->messages.push_back(std::string(msg->GetProtocol()) + "/" + msg->GetCommand() + "#" +
                                         std::to_string(msg->GetSequence()));
        }
        if (strcmp(msg->GetCommand(), "Bad") == 0)
            m_socket->SendErrorReply(msg, {12, 0, 0, 0, nullptr}, "bad %s", "thing");
    }
    void OnDisconnected() override { ++m_record->disconnects; }
    // The factory creates this object with new and the socket side ends it through this call, so
    // nothing else may delete it.
    void Destroy() override { delete this; }
    void OnPing() override { ++m_record->pings; }
    bool OnAccepted(const StsInetIdentity*) override { return true; }
    void OnConnected() override { ++m_record->connects; }
    void OnConnectFailed() override { ++m_record->failures; }

private:
    // Both pointers are borrowed; the socket and the record must outlive this user.
    IStsInetSocket* m_socket;
    Record* m_record;
};

TEST_F(StsInetTransactionTest, ReplyRoutesAnswerTheRequesterAndExpire)
{
    const std::string peer = "*10.0.0.9 0 1 0 5";
    // Ask and Short bring their own time-outs, while Pass and Bad have none. The close after
    // Peer/Fwd gives the test a visible sign that the forwarded request has arrived.
    HostPyServer service(FakeService(R"({"steps": [
        {"send": {"line": "P /Peer/Ask STS/1.0", "headers": [["s", "77;timeout=5000"], ["p", ")" + peer +
                                     R"(;protocol=Peer"]]}},
        {"send": {"line": "P /Peer/Short STS/1.0", "headers": [["s", "78;timeout=2000"]]}},
        {"send": {"line": "P /Peer/Pass STS/1.0", "headers": [["s", "79"], ["p", ")" + peer + R"(;protocol=Peer"]]}},
        {"send": {"line": "P /Peer/Bad STS/1.0", "headers": [["s", "80"]]}},
        {"wait": {"command": "Peer/Fwd"}}, {"close": true}]})"));
    ASSERT_NE(service.Port(), 0);
    struct Factory final : IStsInetSocketFactory {
        explicit Factory(Record* record) : m_record(record) {}
        IStsInetSocketNotify* Create(IStsInetSocket* socket) override { return new CRouteUser(socket, m_record); }
        Record* m_record;
    } factory(&m_record);
    const uint32_t waitersBefore = StsInetSocketPerfValue(STS_INET_PERF_WAITERS_CURRENT);
    // Connect() cannot be used here, since it creates the manager with the fixture's factory and
    // this test needs CRouteUser as its connection user.
    IStsInetSocketManager* manager = StsInetSocketManagerCreate(
        u"Router", &factory, 400, 0, 0, 0x1 | STS_MGR_FLAG_ENABLE_TRANS_ROUTING | STS_MGR_FLAG_MANAGER_TRANS, 4096, 0,
        0, 0);
    NetAddress server{};
    AddressFromIPv4(0x7F000001, service.Port(), &server);
    manager->SetNetAddresses(1, &server, 0);
    ASSERT_TRUE(Eventually([&] { return m_record.Messages().size() == 4; }));
    // The user sees route ids in place of the requesters' ids.
    EXPECT_EQ(m_record.Messages(),
              (std::vector<std::string>{"Peer/Ask#1", "Peer/Short#2", "Peer/Pass#3", "Peer/Bad#4"}));
    // #4 was answered at once.
    EXPECT_TRUE(
        Eventually([&] { return StsInetSocketPerfValue(STS_INET_PERF_WAITERS_CURRENT) == waitersBefore + 3; }));

    StsInetReplyRouteInfo info;
    // The query is by route id 1 and returns the requester's own data, among it the id 77 that the
    // reply must carry.
    ASSERT_TRUE(manager->QueryReplyRoute(&info, 1));
    EXPECT_EQ(info.requesterTxnId, 77u);
    EXPECT_EQ(info.route, peer);
    EXPECT_EQ(info.protocol, "Peer");
    EXPECT_EQ(info.timeoutMs, 5000u);
    EXPECT_EQ(info.replyCount, 0u);

    // Just a body, with no request or status line begun: SendReply writes the head, as the "200
    // OK" with length 4 below shows.
    CInetMsgOut partial;
    partial.PutText("half", 4);
    // An intermediate reply leaves the route in place and raises its count, which becomes the
    // index on the wire: "77r1", then "77R2" for the final one.
    manager->SendReply(1, StsErrorFromCode(STS_ERROR_INTERMEDIATE), &partial);
    ASSERT_TRUE(manager->QueryReplyRoute(&info, 1));
    EXPECT_EQ(info.replyCount, 1u);
    // A final success without a message goes out as "400 Success" and removes the route, so a
    // second final reply is not possible.
    manager->SendReply(1, StsErrorFromCode(STS_ERROR_SUCCESS), nullptr);
    EXPECT_FALSE(manager->QueryReplyRoute(&info, 1));
    // A failed query also clears the caller's structure: the id was 77 from the query before.
    EXPECT_EQ(info.requesterTxnId, 0u);

    // Route #2 expires with its request's time-out: its answer goes nowhere.
    coretest::AdvanceTimerClock(2000);
    // Ask is already answered and Pass has no time-out in its head, so 2000 ms remove Short alone
    // and one route is left.
    ASSERT_TRUE(Eventually([&] { return !manager->QueryReplyRoute(&info, 2); }));
    ASSERT_TRUE(Eventually([&] { return StsInetSocketManagerFrom(manager)->ReplyRouteCount() == 1; }));
    manager->SendReply(2, StsErrorFromCode(STS_ERROR_SUCCESS), nullptr);

    // Route #3 passes the request on with the time it has left.
    manager->SetReplyRouteTimeout(3, 12000);
    CInetMsgOut forward;
    forward.BeginRequest("Fwd", "Peer");
    manager->ForwardRequest(3, &forward);
    // The service closes after it has received Peer/Fwd, so this wait also proves that the request
    // went out before the routes are counted. Forwarding uses up the route just as a final reply
    // does.
    ASSERT_TRUE(Eventually([&] { return m_record.disconnects.load() == 1; }));
    EXPECT_EQ(StsInetSocketManagerFrom(manager)->ReplyRouteCount(), 0u);
    EXPECT_EQ(StsInetSocketPerfValue(STS_INET_PERF_WAITERS_CURRENT), waitersBefore);
    StopAndDelete(manager);

    const std::string events = service.Finish();
    EXPECT_NE(events.find(R"("line": "STS/1.0 200 OK", "headers": [["s", "77r1"], ["t", ")" + peer +
                          R"(;protocol=Peer"], ["l", "4"]], "body_length": 4, "body": "half")"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find(R"("line": "STS/1.0 400 Success", "headers": [["s", "77R2"], ["t", ")" + peer +
                          R"(;protocol=Peer"])"),
              std::string::npos)
        << events;
    // The late answer to the expired route must leave no trace on the wire, neither a success nor
    // an error.
    EXPECT_EQ(events.find("78R"), std::string::npos) << events;
    EXPECT_NE(events.find(R"("line": "STS/1.0 400 Error", "headers": [["s", "80R"])"), std::string::npos) << events;
    // The events are JSON text, so the quotes inside the body appear with backslashes, which the
    // raw string has to contain as well.
    EXPECT_NE(events.find(R"(<Error code=\"12\" text=\"bad thing\"/>)"), std::string::npos) << events;
    // The forwarded request keeps the requester's id 79 and its route in place of new ones. The
    // full 12000 is left because the clock is not stepped after the time-out was set.
    EXPECT_NE(events.find(R"("line": "P /Peer/Fwd STS/1.0", "headers": [["s", "79;timeout=12000"], ["p", ")" + peer +
                          R"(;protocol=Peer"])"),
              std::string::npos)
        << events;
    EXPECT_NE(LogText().find("bad thing"), std::string::npos) << LogText();
}

} // namespace
