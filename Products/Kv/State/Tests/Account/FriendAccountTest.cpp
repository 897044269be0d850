// The friend list behind the real account session: the sessions start on an
// event context stepped by the test, where the Game frame's FriendStartup
// ran, and log in against the Python authentication server
// (Products/Kv/Session/Tests/auth_server.py). A friend request answered by
// the server makes an entry; the server's friend map and status messages
// change it; FriendShutdown sends the own status 0 to the server. The frames
// are a recording fake of FrBroadcastMsg, the chat the fakes of the friend
// tests.
#include "Net/Msg/MsgConn.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcAuth.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/Tests/FriendFakes.h"

#include "Engine/Controls/Fr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The frames: every UI message in the fakes' log.
void FrBroadcastMsg(uint32_t id, const void* arg, void*) { g_friendFakes.log.push_back(FriendDescribeMsg(id, arg)); }

namespace {

// The codes of type 30 that a handler below the friend list saw, and the
// login's result.
std::vector<uint32_t> g_codes;
uint32_t g_loginResult = 0xFFFFFFFFu;

void Screen(const EvtEvent* event, const void* data)
{
    if (event->size < 12)
        return;
    uint32_t header[3];
    std::memcpy(header, data, sizeof header);
    g_codes.push_back(header[0]);
    if (header[0] == GC_NOTIFY_LOGIN_RESULT && event->size >= 16)
        std::memcpy(&g_loginResult, static_cast<const uint8_t*>(data) + 12, 4);
}

size_t CountCode(uint32_t code)
{
    size_t n = 0;
    for (uint32_t c : g_codes)
        n += c == code ? 1 : 0;
    return n;
}

size_t CountLog(const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : g_friendFakes.log)
        n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

// The server's replies to a login with the character "Alpha": login kind 3,
// one character summary, the login data, then the request's end.
const char kLoginSteps[] =
    R"({"expect": 2}, {"hello": 1}, {"expect": 4}, {"send": 20, "values": ["$txn", 3]},)"
    R"( {"send": 7, "values": ["$txn", "11111111111111111111111111111111", 5, "Alpha", null, ""]},)"
    R"( {"send": 17, "values": ["$txn", 4, 77, "0700000000000000", "0900000000000000",)"
    R"( "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf", 0, null, "", 9, 1234]},)"
    R"( {"send": 3, "values": ["$txn", 0]})";

class FriendAccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gcnet::ResetLogged();
        ParamReset();
        GcTestReset();
        GcAuthReset();
        GcGameReset();
        GcConnTestReset();
        g_friendFakes.Reset();
        g_codes.clear();
        g_loginResult = 0xFFFFFFFFu;
    }
    void TearDown() override
    {
        if (context != nullptr) {
            context->Inside([] {
                EvtUnregisterHandler(EVT_NETWORK, Screen);
                GcShutdown();
            });
            context.reset();
        }
        if (server != nullptr)
            server->Finish();
        server.reset();
        FriendClearTable();
        GcConnTestReset();
        GcAuthReset();
        GcGameReset();
        GcTestReset();
        ParamReset();
    }

    // Steps the context, flushing the connections as each frame does.
    bool StepUntil(const std::function<bool()>& condition)
    {
        return context->StepUntil([&] {
            GcFlushConnections();
            return condition();
        });
    }

    std::unique_ptr<gcnet::AuthScenario> server;
    std::unique_ptr<gcnet::ManualContext> context;
};

TEST_F(FriendAccountTest, AFriendRequestItsMapAndStatusAndTheOwnStatusAtShutdown)
{
    // After the login: the friend request's interim name and its end; once
    // the client's own status arrives (sent when the test saw the entry), the
    // friend's map and status; then the status of the shutdown.
    const std::string steps = std::string(kLoginSteps) +
                              R"(, {"expect": 12}, {"send": 4, "values": ["$txn", "Pal Real"]},)"
                              R"( {"send": 3, "values": ["$txn", 0]}, {"expect": 14},)"
                              R"( {"send": 32, "values": [77, 0, 0, 0, "Pal Real"]},)"
                              R"( {"send": 11, "values": [2, "Pal Real", "PalHero"]},)"
                              R"( {"expect": 12}, {"send": 3, "values": ["$txn", 0]},)"
                              R"( {"expect": 14}, {"wait_stop": true})";
    server = std::make_unique<gcnet::AuthScenario>(R"({"account": "ann@example.org", "password": "pw words", "steps": [)" +
                                                   steps + "]}");
    ASSERT_NE(server->Port(), 0);
    context = std::make_unique<gcnet::ManualContext>();
    const NetAddr address = gcnet::Loopback(server->Port());
    GcConnSetFixed(&address);

    // The interface starts: the sessions, the Game frame's friend list, the
    // login screen's own handler below it; a filled table is emptied.
    FriendTableAdd(FriendGetTable(), 1, 1, u"Old", u"");
    context->Inside([] {
        GcInitialize(GC_DEFAULT_PORT);
        FriendStartup();
        EvtRegisterHandler(EVT_NETWORK, Screen, -1);
    });
    EXPECT_EQ(FriendFindByName(u"Old"), nullptr);

    // The login dialog: the table is cleared as the login is submitted.
    FriendClearTable();
    context->Inside([] { GcLogin(u"ann@example.org", u"pw words", u"Alpha", nullptr, 0); });
    ASSERT_TRUE(StepUntil([] { return g_loginResult != 0xFFFFFFFFu; }));
    ASSERT_EQ(g_loginResult, 0u);

    // The friend request: code 38 makes the entry, with the server's name.
    context->Inside([] { GcSetFriend(u"Pal", 1); });
    ASSERT_TRUE(StepUntil([] { return FriendFindByName(u"Pal Real") != nullptr; }));
    EXPECT_EQ(g_friendFakes.log, std::vector<std::string> {"added 1:Pal Real/Pal Real t1 s4 m0"});
    EXPECT_EQ(CountCode(GC_NOTIFY_FRIEND), 1u);

    // The server's map (code 40) and status (code 44) of the friend.
    context->Inside([] { FriendSetOwnStatus(1); });
    ASSERT_TRUE(StepUntil([] { return CountLog("changed") >= 2; }));
    EXPECT_EQ(g_friendFakes.log, (std::vector<std::string> {"added 1:Pal Real/Pal Real t1 s4 m0",
                                                              "changed 1:Pal Real/Pal Real t1 s4 m77 from t1 s4",
                                                              "changed 1:Pal Real/PalHero t1 s2 m77 from t1 s4"}));
    // Every event also reached the handler below the friend list's.
    EXPECT_EQ(CountCode(GC_NOTIFY_FRIEND_ONLINE), 1u);
    EXPECT_EQ(CountCode(GC_NOTIFY_SERVER_NOTICE), 1u);
    EXPECT_EQ(CountCode(GC_NOTIFY_LOGGED_IN), 1u);

    // The friend moves to the ignore list: the request, then its answer
    // (code 38 of type 2). The chat's check goes by the character name.
    EXPECT_FALSE(FriendIsIgnored(u"PalHero"));
    context->Inside([] { FriendSetType(1, 2); });
    ASSERT_TRUE(StepUntil([] { return FriendGetTypeCount(2) == 1; }));
    EXPECT_TRUE(FriendIsIgnored(u"PalHero"));
    EXPECT_FALSE(FriendIsIgnored(u"Pal Real"));

    // The Game frame goes: own status 0 to the server, the table emptied.
    context->Inside([] { FriendShutdown(); });
    EXPECT_EQ(FriendFindByName(u"Pal Real"), nullptr);
    EXPECT_EQ(FriendGetOwnStatus(), FRIEND_STATUS_NONE);
    ASSERT_NE(GcAuthConn(), nullptr);
    MsgFlushPending(GcAuthConn());
    const std::vector<std::string> lines = server->Finish();
    EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
    EXPECT_EQ(gcnet::LinesWith(lines, "msg 14 "), (std::vector<std::string> {"msg 14 [1]", "msg 14 [0]"}));
    const std::vector<std::string> request = gcnet::LinesWith(lines, "msg 12 ");
    ASSERT_EQ(request.size(), 2u);
    EXPECT_NE(request[0].find(R"(, 1, "Pal"])"), std::string::npos) << request[0];
    EXPECT_NE(request[1].find(R"(, 2, "Pal Real"])"), std::string::npos) << request[1];
    // No chat line: the request succeeded.
    EXPECT_TRUE(g_friendFakes.chat.empty());
}

} // namespace
