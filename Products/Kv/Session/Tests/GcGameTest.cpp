// The game-server session: against the Python game server (game_server.py)
// through the real connection layer and server records, with the event
// context stepped by hand. The server takes the preamble apart and records
// every client message; a small enter-game request of the test's own drives
// the session as the queue's enter-game request does.
#include "Products/Kv/Session/GcGame.h"

#include "Base/platform/ExeAddr.h"
#include "Host/Tests/HostPyServer.h"
#include "Net/Msg/MsgConn.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/GcSrv.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using gcnet::LinesWith;

using Bytes = std::vector<uint8_t>;

// ---- Recording environment --------------------------------------------------------------

struct Posted {
    uint32_t code;
    Bytes data;
};

struct Recorder {
    std::vector<Posted> posts;
    std::vector<float> timerDelays;
    EvtHandler timer = nullptr;
    uint32_t kills = 0;
    std::deque<uint32_t> counters;                      // values the frame counter reads, in turn
    std::vector<std::pair<uint32_t, uint32_t>> counterArgs;
    std::vector<CMsgConn*> agentConnections;
};

Recorder* g_rec = nullptr;

void RecPost(uint32_t code, const void* data, uint32_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    g_rec->posts.push_back(Posted {code, Bytes(p, p + size)});
}
void RecSetTimer(EvtHandler callback, uint32_t, float delay)
{
    g_rec->timer = callback;
    g_rec->timerDelays.push_back(delay);
}
void RecKillTimer(EvtHandler, uint32_t) { ++g_rec->kills; }
uint32_t RecCounter(uint32_t counter, uint32_t form)
{
    g_rec->counterArgs.emplace_back(counter, form);
    if (g_rec->counters.empty())
        return 0;
    const uint32_t value = g_rec->counters.front();
    g_rec->counters.pop_front();
    return value;
}
void RecAgent(CMsgConn* connection) { g_rec->agentConnections.push_back(connection); }

constexpr uint32_t kNoResult = 0xFFFFFFFFu;

// The enter-game request as the queue's one makes it: waits while another
// game connection opens, then opens the session with its preamble; the
// game session's answer completes it.
class EnterRequest : public CGcRequest {
public:
    EnterRequest(const NetAddr& address, const GcGamePreamble& preamble, uint32_t* result)
        : CGcRequest(uint32_t(GC_REQ_TYPE_TRAVEL) | GC_REQ_ENTER_GAME, GC_REQ_KIND_GAME), address_(address),
          preamble_(preamble), result_(result)
    {
    }
    uint32_t Connect() override
    {
        if (GcGameIsOpening())
            return 0;
        GcGameClearPing();
        GcGameOpen(m_transactionId, &address_, sizeof preamble_, &preamble_);
        return 1;
    }
    void Send() override {}
    void Complete() override { *result_ = m_result; }

private:
    NetAddr address_;
    GcGamePreamble preamble_;
    uint32_t* result_;
};

// A request of the game kind that only waits for its reply (message 481).
class WaitRequest : public CGcRequest {
public:
    explicit WaitRequest(uint32_t* result) : CGcRequest(GC_REQ_ENTER_GAME, GC_REQ_KIND_GAME), result_(result) {}
    uint32_t Connect() override { return 1; }
    void Send() override {}
    void Complete() override { *result_ = m_result; }

private:
    uint32_t* result_;
};

// ---- The Python game server --------------------------------------------------------------

class GameServer {
public:
    explicit GameServer(const std::string& scenario) : server_(gcnet::ServerScript("game_server.py", scenario)) {}
    uint16_t Port() const { return server_.Port(); }
    // Ends the server; its transcript lines.
    std::vector<std::string> Finish() { return gcnet::Lines(server_.Finish()); }

private:
    HostPyServer server_;
};

// A file the game server reads further steps from as the test appends them
// (game_server.py's "feed"), so the server acts when the test has seen what
// it waits for rather than after a time.
class FeedFile {
public:
    FeedFile()
        : path_(std::filesystem::temp_directory_path() / ("kv-gcgame-feed-" + std::to_string(std::random_device {}())))
    {
        std::ofstream(path_).flush();
    }
    ~FeedFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string Path() const { return path_.string(); }
    // One line in one write: the server waits for the line's end.
    void Append(const std::string& step) { std::ofstream(path_, std::ios::app) << step + "\n" << std::flush; }

private:
    std::filesystem::path path_;
};

// A loopback port nobody listens on.
uint16_t ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

const uint8_t kAccount[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                              0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
const uint8_t kCharacter[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// Every test: a fresh session with a recording environment, protocol 0
// registered, the connection layer and the server records on a context
// stepped by hand.
class GcGameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gcnet::ResetLogged();
        GcGameReset();
        g_rec = &rec;
        const GcGameEnv env = {RecPost, RecSetTimer, RecKillTimer, RecCounter, RecAgent};
        GcGameSetEnv(&env);
        GcGameRegister();
        flush = MsgFlushListCreate(0);
        GcGameSetMainContext(nullptr, flush);
        context = std::make_unique<gcnet::ManualContext>();
    }

    void TearDown() override
    {
        context->Inside([] {
            GcSrvShutdownAll();
            GcConnDrop(GC_KIND_GAME);
        });
        EXPECT_TRUE(context->StepUntil([] { return GcConnTestLiveCount() == 0 && GcSrvTestCount() == 0; }));
        context->Inside([] {
            GcSrvDestroyAll();
            GcRequestDestroyAll();
        });
        GcConnStop();
        GcConnWait();
        context.reset();
        GcConnTestReset();
        GcGameUnregister();
        GcGameReset();
        MsgFlushListDestroy(flush);
        g_rec = nullptr;
    }

    // Starts the layer with the server's port as the game port (the records'
    // handler once).
    void Start(uint16_t port)
    {
        const bool first = !started;
        started = true;
        context->Inside([port, first] {
            if (first)
                GcSrvRegister();
            GcConnInit(port);
        });
    }

    // Queues the enter-game request to 127.0.0.1 with the test's preamble.
    void Enter(uint32_t v1 = 0x11, uint32_t v2 = 0x2222, uint32_t v3 = 0x333333, uint32_t v4 = 0x44444444,
               uint32_t v5 = 5)
    {
        GcGamePreamble preamble;
        GcGameMakePreamble(&preamble, v1, v2, v3, v4, v5, kAccount, kCharacter);
        // The port is the layer's: the one in the address is replaced.
        const NetAddr address = gcnet::Loopback(1);
        context->Inside([&] {
            new EnterRequest(address, preamble, &result);
            GcProcessRequests();
        });
    }

    // Steps the context, flushing the session's output as each frame does.
    template <typename F>
    bool StepUntil(F condition)
    {
        return context->StepUntil([&] {
            MsgFlushListRun(flush);
            return condition();
        });
    }

    std::vector<uint32_t> PostedCodes() const
    {
        std::vector<uint32_t> codes;
        for (const Posted& p : rec.posts)
            codes.push_back(p.code);
        return codes;
    }
    // The u32 records of notification 31, in order.
    std::vector<uint32_t> Ended() const
    {
        std::vector<uint32_t> out;
        for (const Posted& p : rec.posts) {
            if (p.code == GC_NOTIFY_GAME_ENDED && p.data.size() == 4) {
                uint32_t v = 0;
                std::memcpy(&v, p.data.data(), 4);
                out.push_back(v);
            }
        }
        return out;
    }

    Recorder rec;
    std::unique_ptr<gcnet::ManualContext> context;
    MsgFlushList* flush = nullptr;
    uint32_t result = kNoResult;
    bool started = false;
};

// ---- Opening -------------------------------------------------------------------------------------

TEST_F(GcGameTest, PreambleCarriesBuildValuesAndBothIdentifiersAtTheirOffsets)
{
    GameServer server(R"({"steps": [{"close": true}]})");
    ASSERT_NE(server.Port(), 0);
    Start(server.Port());
    Enter(7, 0x0102, 0xA0B0C0D0u, 0xFFFFFFFEu, 3);
    ASSERT_TRUE(StepUntil([&] { return result != kNoResult; }));
    EXPECT_EQ(result, 0u);
    const std::vector<std::string> lines = server.Finish();
    ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {});
    // The server's struct layout: zero, server, size, build, one, values 1-3,
    // account, character, values 4 and 5.
    EXPECT_EQ(LinesWith(lines, "preamble"),
              std::vector<std::string> {"preamble 0 5 12 36202 1 7 258 2695938256 "
                                        "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf 1032547698badcfe0123456789abcdef "
                                        "4294967294 3"});
    EXPECT_EQ(LinesWith(lines, "key"), std::vector<std::string> {"key 0 66 True"});
}

TEST_F(GcGameTest, KeyAgreementOutcomeCompletesTheEnterGameRequest)
{
    struct Case {
        const char* name;
        const char* scenario;   // null: keyed, then the steps the test feeds
        uint32_t result;        // of the enter-game request
        bool inGame;            // the connection reached the game-state modules
    };
    const Case cases[] = {
        {"accepted", nullptr, 0, true},
        {"refused", R"({"refuse": 9})", 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.posts.clear();
        rec.agentConnections.clear();
        result = kNoResult;
        FeedFile feed;
        GameServer server(c.scenario != nullptr ? std::string(c.scenario)
                                                : R"({"feed": ")" + feed.Path() + R"(", "steps": []})");
        ASSERT_NE(server.Port(), 0);
        Start(server.Port());
        Enter();
        ASSERT_TRUE(StepUntil([&] { return result != kNoResult; }));
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(rec.agentConnections.size(), c.inGame ? 1u : 0u);
        if (c.inGame) {
            ASSERT_NE(GcGetGameConnection(), nullptr);
            EXPECT_EQ(rec.agentConnections[0], GcGetGameConnection());
            EXPECT_EQ(GcGameEndCode(), 0u);
            // Now the server closes.
            feed.Append(R"({"close": true})");
        }
        // The server's close (or the refused connection) ends the session;
        // only a session that was in game reports it.
        ASSERT_TRUE(StepUntil([] { return !GcGameIsOpening() && GcSrvTestCount() == 0; }));
        EXPECT_EQ(GcGetGameConnection(), nullptr);
        EXPECT_EQ(GcGameEndCode(), uint32_t(GC_GAME_END_CLOSED));
        EXPECT_EQ(Ended(), c.inGame ? std::vector<uint32_t> {GC_GAME_END_CLOSED} : std::vector<uint32_t> {});
        // Destroying the record hands the tracker no connection.
        if (c.inGame) {
            EXPECT_EQ(rec.agentConnections.back(), nullptr);
        }
        server.Finish();
    }
}

TEST_F(GcGameTest, ConnectionThatCannotBeMadeEndsWithFive)
{
    Start(ClosedPort());
    Enter();
    ASSERT_TRUE(StepUntil([&] { return result != kNoResult; }));
    EXPECT_EQ(result, uint32_t(GC_GAME_END_FAILED));
    EXPECT_EQ(GcGameEndCode(), uint32_t(GC_GAME_END_FAILED));
    EXPECT_EQ(GcGameIsOpening(), 0u);
    // A game attempt is retried twice before it fails for good.
    EXPECT_EQ(gcnet::CountLogged("Retrying game server connection"), 2);
    EXPECT_EQ(Ended(), std::vector<uint32_t> {});
}

// ---- Session messages ------------------------------------------------------------------------

TEST_F(GcGameTest, SessionMessagesFromTheServer)
{
    // Frame-time queries (the counter reads 0, 25, 60, 1000 in turn), results
    // for an unknown and a waiting request, round trips of 50, 5001 and
    // 100 ms, a server message, then the end message.
    GameServer server(R"({"steps": [
        {"send": 1}, {"expect": 3}, {"send": 1}, {"expect": 3}, {"send": 1}, {"expect": 3},
        {"send": 1}, {"expect": 3}, {"send": 481, "values": [12345, 5]}, {"send": 481, "values": [4098, 77]},
        {"send": 2, "values": [50]}, {"send": 2, "values": [5001]}, {"send": 2, "values": [100]},
        {"send": 3, "values": [7, 4294967295, "first text", "zweiter Text \u00e9"]},
        {"send": 0, "values": [12]}, {"wait_eof": 5}]})");
    ASSERT_NE(server.Port(), 0);
    rec.counters = {0, 25, 60, 1000};
    Start(server.Port());
    uint32_t waited = kNoResult;
    context->Inside([] { GcRequestTestSetCounter(0x1000); });
    Enter();   // transaction 0x1001
    context->Inside([&] {
        new WaitRequest(&waited);   // transaction 0x1002, behind the enter-game request
        GcProcessRequests();
    });
    const bool ended = StepUntil([] { return GcSrvTestCount() == 0 && !GcGameIsOpening(); });
    const std::vector<std::string> lines = server.Finish();
    ASSERT_TRUE(ended) << ::testing::PrintToString(lines) << ::testing::PrintToString(PostedCodes());
    EXPECT_EQ(result, 0u);

    ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {});
    // 1000 / counter, or 40 when the counter reads 0.
    EXPECT_EQ(LinesWith(lines, "msg"),
              (std::vector<std::string> {"msg 3 [40]", "msg 3 [40]", "msg 3 [16]", "msg 3 [1]"}));
    EXPECT_EQ(rec.counterArgs, (std::vector<std::pair<uint32_t, uint32_t>>(4, {4, 3})));

    // Every sample posts 162; 5001 ms is not stored.
    std::vector<uint32_t> codes = PostedCodes();
    EXPECT_EQ(codes, (std::vector<uint32_t> {162, 162, 162, 46, 31}));
    uint32_t latest = 0;
    uint32_t average = 0;
    GcGetPing(&latest, &average);
    EXPECT_EQ(latest, 100u);
    EXPECT_EQ(average, 75u);

    // Notification 46: the two numbers and both texts in 512-character fields.
    ASSERT_EQ(rec.posts[3].data.size(), 2056u);
    uint32_t numbers[2];
    std::memcpy(numbers, rec.posts[3].data.data(), 8);
    EXPECT_EQ(numbers[0], 7u);
    EXPECT_EQ(numbers[1], 0xFFFFFFFFu);
    std::u16string text1(512, u'\0');
    std::u16string text2(512, u'\0');
    std::memcpy(text1.data(), rec.posts[3].data.data() + 8, 1024);
    std::memcpy(text2.data(), rec.posts[3].data.data() + 8 + 1024, 1024);
    EXPECT_EQ(std::u16string(text1.c_str()), u"first text");
    EXPECT_EQ(std::u16string(text2.c_str()), u"zweiter Text \u00e9");
    EXPECT_EQ(text1.find_first_not_of(u'\0', 10), std::u16string::npos);

    // The end message's code ends the session (its delivery fails, the socket is shut).
    EXPECT_EQ(Ended(), std::vector<uint32_t> {12});
    EXPECT_EQ(GcGameEndCode(), 12u);
}

TEST_F(GcGameTest, LeavingSendsOnceArmsOneTimerAndKeepsItsEndCode)
{
    // The server answers the leave with its own end message, then waits for
    // the client to close.
    GameServer server(R"({"steps": [{"expect": 2}, {"send": 0, "values": [12]}, {"wait_eof": 8}]})");
    ASSERT_NE(server.Port(), 0);
    Start(server.Port());
    Enter();
    ASSERT_TRUE(StepUntil([&] { return result != kNoResult; }));
    ASSERT_EQ(result, 0u);

    context->Inside([] {
        GcGameLeave();
        GcGameLeave();
    });
    EXPECT_EQ(rec.timerDelays, std::vector<float> {GC_GAME_LEAVE_SECONDS});
    EXPECT_EQ(GcGameLeaveTimerArmed(), 1u);
    EXPECT_EQ(GcGameEndCode(), uint32_t(GC_GAME_END_LEFT));
    // The server's end code comes after the client's own: the client's is kept.
    ASSERT_TRUE(StepUntil([] { return GcSrvTestCount() == 0; }));
    EXPECT_EQ(Ended(), std::vector<uint32_t> {GC_GAME_END_LEFT});
    EXPECT_EQ(GcGameEndCode(), uint32_t(GC_GAME_END_LEFT));
    // Destroying the record removed the armed timer.
    EXPECT_EQ(rec.kills, 1u);
    EXPECT_EQ(GcGameLeaveTimerArmed(), 0u);

    const std::vector<std::string> lines = server.Finish();
    ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {});
    EXPECT_EQ(LinesWith(lines, "msg"), std::vector<std::string> {"msg 2 []"});
    EXPECT_EQ(LinesWith(lines, "eof").size(), 1u);
}

TEST_F(GcGameTest, LeaveTimerClosesAConnectionTheServerKeepsOpen)
{
    GameServer server(R"({"steps": [{"expect": 2}, {"wait_eof": 8}]})");
    ASSERT_NE(server.Port(), 0);
    Start(server.Port());
    Enter();
    ASSERT_TRUE(StepUntil([&] { return result != kNoResult; }));
    ASSERT_EQ(result, 0u);
    context->Inside([] { GcGameLeave(); });
    ASSERT_NE(rec.timer, nullptr);
    // The four seconds pass.
    context->Inside([&] { rec.timer(nullptr, nullptr); });
    EXPECT_EQ(GcGameLeaveTimerArmed(), 0u);
    ASSERT_TRUE(StepUntil([] { return GcSrvTestCount() == 0; }));
    EXPECT_EQ(Ended(), std::vector<uint32_t> {GC_GAME_END_LEFT});
    EXPECT_EQ(rec.kills, 0u);   // it had fired: nothing to remove
    const std::vector<std::string> lines = server.Finish();
    ASSERT_EQ(LinesWith(lines, "error"), std::vector<std::string> {});
    EXPECT_EQ(LinesWith(lines, "eof").size(), 1u);
}

TEST_F(GcGameTest, LeavingWhileConnectingClosesTheAttemptAtOnce)
{
    GameServer server(R"({"steps": [{"close": true}]})");
    ASSERT_NE(server.Port(), 0);
    Start(server.Port());
    Enter();
    ASSERT_EQ(GcGameIsOpening(), 1u);
    context->Inside([] { GcGameLeave(); });
    // No timer: the attempt was closed there and then, and a new enter-game
    // request need not wait for it.
    EXPECT_EQ(rec.timerDelays, std::vector<float> {});
    EXPECT_EQ(GcGameIsOpening(), 0u);
    ASSERT_TRUE(StepUntil([&] { return result != kNoResult && GcSrvTestCount() == 0 && !GcGameIsOpening(); }))
        << result << " " << GcSrvTestCount() << " " << GcGameIsOpening() << " " << GcConnTestLiveCount();
    EXPECT_EQ(result, uint32_t(GC_GAME_END_LEFT));
    EXPECT_EQ(GcGameEndCode(), uint32_t(GC_GAME_END_LEFT));
    EXPECT_EQ(GcGetGameConnection(), nullptr);
    EXPECT_EQ(Ended(), std::vector<uint32_t> {});
    // The key agreement never started.
    EXPECT_EQ(LinesWith(server.Finish(), "key"), std::vector<std::string> {});
}

TEST_F(GcGameTest, SecondEnterGameWaitsUntilTheFirstConnectionIsGone)
{
    GameServer server(R"({"connections": [{"steps": [{"expect": 2}, {"close": true}]}, {"steps": [{"close": true}]}]})");
    ASSERT_NE(server.Port(), 0);
    Start(server.Port());
    Enter();
    ASSERT_TRUE(StepUntil([&] { return result != kNoResult; }));
    ASSERT_EQ(result, 0u);
    uint32_t second = kNoResult;
    GcGamePreamble preamble;
    GcGameMakePreamble(&preamble, 1, 2, 3, 4, 5, nullptr, nullptr);
    context->Inside([&] {
        GcGameLeave();
        new EnterRequest(gcnet::Loopback(1), preamble, &second);
        GcProcessRequests();
    });
    EXPECT_EQ(second, kNoResult);
    // The first connection closes, its record goes, and the second opens.
    ASSERT_TRUE(StepUntil([&] { return second != kNoResult; }));
    EXPECT_EQ(second, 0u);
    const std::vector<std::string> lines = server.Finish();
    EXPECT_EQ(LinesWith(lines, "preamble").size(), 2u);
    EXPECT_EQ(LinesWith(lines, "msg"), std::vector<std::string> {"msg 2 []"});
}

// The game socket's events in order, and at the old record's destruction
// whether the queued enter-game request had opened its connection yet (a
// record keeps the procedure it was made with: recording stops with the
// pointer).
std::vector<std::string>* g_socketEvents = nullptr;
uint32_t RecordingGameProc(uint32_t code, ExeSocket* socket, uint32_t size, const void* data, void** session)
{
    static const char* const kNames[] = {"failed", "connected", "closed", "destroy", "data"};
    if (code != GC_SOCKET_DATA && g_socketEvents != nullptr) {
        std::string event = code <= GC_SOCKET_DATA ? kNames[code] : "?";
        if (code == GC_SOCKET_DESTROY) {
            const CGcRequest* head = GcRequestHead();
            event += head != nullptr && head->m_state == GC_REQ_STATE_NEW ? " (new one waiting)" : " (new one opened)";
        }
        g_socketEvents->push_back(event);
    }
    return GcGameOnSocketEvent(code, socket, size, data, session);
}
uint32_t g_enterResult = kNoResult;
void RecordEnterResult(uint32_t code, const void* data, uint32_t size)
{
    if (code == GC_NOTIFY_ENTER_GAME && size >= 4)
        std::memcpy(&g_enterResult, data, 4);
}

// A transfer while in game: the real enter-game call leaves the old game
// (its leave message goes out), and the new connection is opened only once
// the old one is closed and its record gone.
TEST_F(GcGameTest, TransferInGameClosesTheOldConnectionBeforeOpeningTheNew)
{
    GameServer server(R"({"connections": [{"steps": [{"expect": 2}, {"close": true}]}, {"steps": [{"close": true}]}]})");
    ASSERT_NE(server.Port(), 0);
    std::vector<std::string> events;
    g_socketEvents = &events;
    GcSrvTestSetProcs(RecordingGameProc, nullptr);
    GcRequestSetPostHook(RecordEnterResult);
    Start(server.Port());
    const NetAddr address = gcnet::Loopback(1);
    g_enterResult = kNoResult;
    context->Inside([&] { GcEnterGame(1, 2, &address, 3, 4, 5); });
    ASSERT_TRUE(StepUntil([] { return g_enterResult != kNoResult; }));
    ASSERT_EQ(g_enterResult, 0u);
    ASSERT_NE(GcGetGameConnection(), nullptr);

    g_enterResult = kNoResult;
    context->Inside([&] { GcEnterGame(6, 7, &address, 8, 9, 10); });
    EXPECT_EQ(g_enterResult, kNoResult);
    ASSERT_TRUE(StepUntil([] { return g_enterResult != kNoResult; }));
    EXPECT_EQ(g_enterResult, 0u);
    EXPECT_EQ(events, (std::vector<std::string> {"connected", "closed", "destroy (new one waiting)", "connected"}));
    GcRequestSetPostHook(nullptr);
    GcSrvTestSetProcs(nullptr, nullptr);
    g_socketEvents = nullptr;
    const std::vector<std::string> lines = server.Finish();
    EXPECT_EQ(LinesWith(lines, "msg"), std::vector<std::string> {"msg 2 []"});
    const std::vector<std::string> preambles = LinesWith(lines, "preamble");
    ASSERT_EQ(preambles.size(), 2u);
    EXPECT_NE(preambles[1].find(" 6 7 8 "), std::string::npos) << preambles[1];
}

// ---- Without a server ------------------------------------------------------------------------

TEST_F(GcGameTest, PingKeepsTenSamplesAndAveragesUpToTheFirstZero)
{
    struct Case {
        std::vector<uint32_t> added;   // oldest first
        uint32_t latest;
        uint32_t average;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{50, 100}, 100, 75},
        {{0, 30}, 30, 30},
        {{30, 0}, 0, 0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 11, 6},   // the oldest (1) dropped: 65 / 10
        {{5000, 4999}, 4999, 4999},
    };
    for (const Case& c : cases) {
        GcGameClearPing();
        for (uint32_t ms : c.added)
            GcGameAddPing(ms);
        uint32_t latest = 1;
        uint32_t average = 1;
        GcGetPing(&latest, &average);
        EXPECT_EQ(latest, c.latest) << ::testing::PrintToString(c.added);
        EXPECT_EQ(average, c.average) << ::testing::PrintToString(c.added);
    }
}

TEST_F(GcGameTest, RecordsThatDoNotCarryTheSessionLeaveItAlone)
{
    void* slot = nullptr;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Data, close and destroy of a record that never carried the session.
    EXPECT_EQ(GcGameOnSocketEvent(GC_SOCKET_DATA, nullptr, 4, bytes, &slot), 0u);
    EXPECT_EQ(GcGameOnSocketEvent(GC_SOCKET_CLOSED, nullptr, 0, nullptr, &slot), 0u);
    EXPECT_EQ(GcGameOnSocketEvent(GC_SOCKET_DESTROY, nullptr, 0, nullptr, &slot), 0u);
    EXPECT_EQ(GcGameEndCode(), 0u);
    EXPECT_EQ(rec.posts.size(), 0u);
    // A connection arriving after the game was left is refused and its
    // record keeps no session.
    context->Inside([] { GcGameLeave(); });
    GcConnectedRecord record {};
    record.kind = GC_KIND_GAME;
    record.attemptId = 3;
    EXPECT_EQ(GcGameOnSocketEvent(GC_SOCKET_CONNECTED, nullptr, sizeof record, &record, &slot), 0u);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(GcGetGameConnection(), nullptr);
    EXPECT_EQ(GcGameEndCode(), uint32_t(GC_GAME_END_LEFT));
    // The key agreement's end without a waiting request fails the connection.
    EXPECT_EQ(GcGameOnConnect(nullptr, 0), 0u);
}

TEST_F(GcGameTest, ProgrammingErrorsAssert)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* slot = nullptr;
    KV_EXPECT_ASSERTS("GcGame\\.cpp", ".*unknown code", GcGameOnSocketEvent(5, nullptr, 0, nullptr, &slot));
    // In playback no socket is opened, so the child has no socket thread to end.
    KV_EXPECT_ASSERTS("GcGame\\.cpp", "s.enterTransaction == 0", {
        context.reset();
        context = std::make_unique<gcnet::ManualContext>(EVT_CONTEXT_PLAYBACK);
        const NetAddr address = gcnet::Loopback(1);
        context->Inside([&] {
            GcGameOpen(5, &address, 0, nullptr);
            GcGameOpen(6, &address, 0, nullptr);
        });
    });
}

}  // namespace
