// The end-to-end servers: game_server.py and auth_server.py, and the real
// sessions wired to them on the caller's main context.
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"

#include "Base/rtl/Prop.h"
#include "Host/Tests/HostPyServer.h"
#include "Net/Msg/MsgConn.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/GcSrv.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/MsCliApi.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace {

// What the session's outside services saw (they take no user data).
struct SessionSeen {
    uint32_t barriers = 0;               // frame-time queries answered
    uint32_t enterResult = 0xFFFFFFFFu;  // the enter-game request's result, until it completes
    uint32_t loginResult = 0xFFFFFFFFu;  // the last login request's result, until one completes
};
SessionSeen g_seen;
// The main context, to which the sessions' notifications go on (event 30),
// as they do in the program: the map and mission client takes its kinds there.
CEvtContext* g_main = nullptr;

void OnPost(uint32_t code, const void* data, uint32_t size)
{
    if (g_main != nullptr)
        EvtPost(g_main, 0, code, data, size);
}
void OnRequestPost(uint32_t code, const void* data, uint32_t size)
{
    if (code == GC_NOTIFY_ENTER_GAME && size >= sizeof(uint32_t))
        std::memcpy(&g_seen.enterResult, data, sizeof(uint32_t));
    if (code == GC_NOTIFY_LOGIN_RESULT && size >= sizeof(uint32_t))
        std::memcpy(&g_seen.loginResult, data, sizeof(uint32_t));
    OnPost(code, data, size);
}
void OnSetTimer(EvtHandler callback, uint32_t data, float delay) { EvtSetTimer(callback, data, delay); }
void OnKillTimer(EvtHandler callback, uint32_t data) { EvtKillTimer(callback, data); }
// The session reads the frame counter exactly when it answers a frame-time
// query: that is the barrier's answer. 0 keeps the default frame time.
uint32_t OnFrameCounter(uint32_t, uint32_t)
{
    ++g_seen.barriers;
    return 0;
}
void OnAgentConnection(CMsgConn*) {}

constexpr GcGameEnv kEnv = {OnPost, OnSetTimer, OnKillTimer, OnFrameCounter, OnAgentConnection};
constexpr GcAuthEnv kAuthEnv = {OnPost, OnSetTimer, OnKillTimer};

// The session's receive entries join protocol 0 once per process: the game
// library's groups were registered before main and stay, so the protocol is
// never unregistered here.
void RegisterSessionOnce()
{
    static const bool registered = (GcGameRegister(), true);
    (void)registered;
}

} // namespace

StateE2EServers::StateE2EServers(Driver driver) : driver_(std::move(driver))
{
    g_seen = SessionSeen{};
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("kv-state-e2e-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    feed_ = dir_ / "steps";
    std::ofstream(feed_).flush();

    GcGameReset();
    RegisterSessionOnce();
    GcGameSetEnv(&kEnv);
    GcRequestSetPostHook(OnRequestPost);
    flush_ = MsgFlushListCreate(0);
    GcGameSetMainContext(nullptr, flush_);
    g_main = driver_.context;
}

void StateE2EServers::Stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    Inside([] {
        GcSrvShutdownAll();
        GcConnDrop(GC_KIND_GAME);
        GcConnDrop(GC_KIND_AUTH);
    });
    EXPECT_TRUE(StepUntil([] { return GcConnTestLiveCount() == 0 && GcSrvTestCount() == 0; }));
    Inside([] {
        GcSrvDestroyAll();
        GcRequestDestroyAll();
    });
    GcConnStop();
    GcConnWait();
    if (authStarted_) {
        GcAuthSetRequestSink(nullptr);
        GcAuthUnregister();
        GcAuthReset();
        GcTestReset();
        FinishAuth();
    }
    g_main = nullptr;
}

StateE2EServers::~StateE2EServers()
{
    EXPECT_TRUE(stopped_) << "the servers were not stopped while the context ran";
    GcConnTestReset();
    GcGameReset();
    GcRequestSetPostHook(nullptr);
    MsgFlushListDestroy(flush_);
    flush_ = nullptr;
    // A step that failed after the last barrier (a check fed last) is still
    // reported, unless the test took the transcript to look at it itself.
    const bool looked = finished_;
    Finish();
    if (!looked) {
        EXPECT_TRUE(gcnet::LinesWith(transcript_, "error").empty()) << Transcript();
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

bool StateE2EServers::StepUntil(const std::function<bool()>& condition)
{
    return gcnet::StepContextUntil(driver_.step, condition);
}

bool StateE2EServers::StartServer(const std::string& firstSteps, const std::string& laterConnections)
{
    const std::string first =
        R"({"feed": ")" + feed_.string() + R"(", "steps": [)" + firstSteps + R"(], "linger": 0.3})";
    const std::string scenario =
        laterConnections.empty() ? first : R"({"connections": [)" + first + ", " + laterConnections + "]}";
    server_ = std::make_unique<HostPyServer>(gcnet::ServerScript("game_server.py", scenario));
    if (server_->Port() == 0)
        return false;
    UseServerPort(server_->Port());
    return true;
}

void StateE2EServers::UseServerPort(uint16_t port)
{
    Inside([port] {
        GcSrvRegister();
        GcConnInit(port);
    });
}

bool StateE2EServers::StartAuth(const std::string& scenario)
{
    auth_ = std::make_unique<gcnet::AuthScenario>(scenario);
    if (auth_->Port() == 0)
        return false;
    StartAuthAt(gcnet::Loopback(auth_->Port()));
    return true;
}

void StateE2EServers::StartAuthAt(const NetAddr& address)
{
    authStarted_ = true;
    GcTestReset();
    GcAuthReset();
    MsgFlushList* const flush = flush_;
    CEvtContext* const main = driver_.context;
    Inside([&] {
        GcAuthRegister();
        GcAuthSetEnv(&kAuthEnv);
        GcAuthSetMainContext(main, flush);
        GcAuthSetRequestSink(GcRequestAuthSink);
        GcConnSetFixed(&address);
    });
}

uint32_t StateE2EServers::LoginResult() const { return g_seen.loginResult; }

::testing::AssertionResult StateE2EServers::LoginAndPlay(uint32_t mapId, const uint8_t key[16],
                                                  const std::string& laterConnections)
{
    if (!StartServer("", laterConnections))
        return ::testing::AssertionFailure() << "the game server did not start";
    // The hello, the login's data and its end, then the travel request
    // answered (the layer puts the game port in the address).
    const NetAddr address = gcnet::Loopback(1);
    const std::string addressHex = gcnet::Hex(reinterpret_cast<const uint8_t*>(&address), sizeof address);
    if (!StartAuth(
            R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
            R"( {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
            std::string(kLoginAccountId) + R"(", ")" + kLoginCharacterId + R"(", 0, null, "", 1, 9]},)"
            R"( {"send": 3, "values": ["$txn", 0]}, {"expect": 41}, {"send": 9, "values": ["$txn", 77, )" +
            std::to_string(mapId) + R"(, ")" + addressHex + R"(", 55]}, {"wait_stop": true}]})"))
        return ::testing::AssertionFailure() << "the authentication server did not start";
    Inside([&] {
        MsCliHookEvents();
        MsCliSetCharacterRecord(key);
        GcLogin(u"ann@example.org", u"secret words", u"Hero", u"", 0);
    });
    if (!PumpUntil([&] {
            bool loggedIn = false;
            Inside([&] { loggedIn = GcRequestHead() == nullptr && GcGetTerritory() == 2; });
            return loggedIn;
        }))
        return ::testing::AssertionFailure() << "no login\n" << Transcript();
    Inside([] { MsCliRequestPlay(1); });
    if (!PumpUntil([&] {
            bool inGame = false;
            Inside([&] { inGame = MsCliIsInGame(); });
            return inGame;
        }))
        return ::testing::AssertionFailure() << "not in game\n" << Transcript();
    return ::testing::AssertionSuccess();
}

std::vector<std::string> StateE2EServers::FinishAuth()
{
    if (auth_ != nullptr && !authFinished_) {
        authTranscript_ = auth_->Finish();
        authFinished_ = true;
    }
    return authTranscript_;
}

void StateE2EServers::Post(uint32_t code, const void* data, uint32_t size) { EvtPost(driver_.context, 0, code, data, size); }

::testing::AssertionResult StateE2EServers::Enter(const std::string& firstSteps)
{
    if (!StartServer(firstSteps))
        return ::testing::AssertionFailure() << "the game server did not start";
    const uint16_t port = server_->Port();
    Inside([port] {
        // The address's port is replaced by the layer's.
        const NetAddr address = gcnet::Loopback(port);
        GcEnterGame(1, 2, &address, 3, 4, 5);
    });
    if (!PumpUntil([] { return g_seen.enterResult != 0xFFFFFFFFu; }))
        return ::testing::AssertionFailure() << "the enter-game request did not complete\n" << Transcript();
    if (g_seen.enterResult != 0)
        return ::testing::AssertionFailure() << "enter-game result " << g_seen.enterResult << "\n" << Transcript();
    return ::testing::AssertionSuccess();
}

void StateE2EServers::Feed(const std::string& step)
{
    // One line in one write: the server waits for the line's end.
    std::ofstream(feed_, std::ios::app) << step + "\n" << std::flush;
}

void StateE2EServers::Send(uint32_t code, const std::string& values)
{
    Feed(R"({"send": )" + std::to_string(code) + R"(, "values": [)" + values + "]}");
}

void StateE2EServers::Expect(uint32_t code, const std::string& checks)
{
    Feed(R"({"expect": )" + std::to_string(code) + R"(, "values": [)" + checks + "]}");
}

::testing::AssertionResult StateE2EServers::Barrier()
{
    const uint32_t n = ++barriersFed_;
    Feed(R"({"barrier": )" + std::to_string(n) + "}");
    // A server that ended the connection (a failed step) answers nothing more.
    PumpUntil([n] { return g_seen.barriers >= n || GcGameEndCode() != GC_GAME_END_NONE; });
    if (g_seen.barriers < n)
        return ::testing::AssertionFailure() << "barrier " << n << " was not answered\n" << Transcript();
    // The answer is written, but the game connection sends at most 12
    // batches in 3 s: past that the flush list holds it until the window
    // moves on. Pump until it is sent, or the server waits for it in vain
    // once the test stops pumping.
    if (!PumpUntil([this] { return std::isinf(MsgFlushListDelay(flush_)); }))
        return ::testing::AssertionFailure() << "barrier " << n << " answered but never sent\n" << Transcript();
    return ::testing::AssertionSuccess();
}

bool StateE2EServers::PumpUntil(const std::function<bool()>& condition)
{
    return StepUntil([&] {
        MsgFlushListRun(flush_);
        return condition();
    });
}

void StateE2EServers::Pump()
{
    for (int i = 0; i < 4; ++i) {
        driver_.step();
        MsgFlushListRun(flush_);
    }
}

std::vector<std::string> StateE2EServers::Finish()
{
    if (!finished_ && server_ != nullptr) {
        Feed(R"({"end": true})");
        transcript_ = gcnet::Lines(server_->Finish());
        finished_ = true;
    }
    return transcript_;
}

std::string StateE2EServers::Transcript()
{
    std::string text = "game server transcript:\n";
    for (const std::string& line : Finish())
        text += "  " + line + "\n";
    return text;
}
