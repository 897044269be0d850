// The busy-town stream end to end: the account session logs in to
// auth_server.py, the game session enters game_server.py, and the server
// plays a seeded stream of a busy town (Tests/busy_town.py): agent values
// and effects, buffs, skill bars with charges and recharges, chat lines in
// pieces, guild members, the own party's players, an inventory's items and
// bags. The client must end
// in the state the generator's model gives, with no message refused; the
// chat log (fed as the root interface feeds it, from the chat-line UI
// message) holds the stream's last lines, and its dump reads back in python
// as the model's text.
#include "Products/Kv/State/Tests/E2E/BusyTownFacts.h"
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/CtTestText.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "Products/Kv/State/Tests/TestUserFolder.h"
#include "TestSupport/KvTest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class BusyTownE2E : public StateE2E {
protected:
    void SetUp() override
    {
        StateE2E::SetUp();
        config_ = std::make_unique<CScopedConfigHome>();
        char pattern[] = "/tmp/kv-busy-town-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            root_ = pattern;
    }
    void TearDown() override
    {
        StateE2E::TearDown();
        config_.reset();
        if (!root_.empty())
            fs::remove_all(root_);
    }

    // The login road: auth_server.py logs in, game_server.py is entered.
    ::testing::AssertionResult LogInAndEnter()
    {
        const std::string accountId = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
        const std::string characterId = "c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2";
        if (!StartServer(""))
            return ::testing::AssertionFailure() << "game_server.py did not start";
        if (!StartAuth(R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2},)"
                       R"( {"hello": 7}, {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000",)"
                       R"( "0200000000000000", ")" +
                       accountId + R"(", ")" + characterId + R"(", 0, null, "", 1, 9]}, {"send": 3, "values":)"
                                                             R"( ["$txn", 0]}, {"wait_stop": true}]})"))
            return ::testing::AssertionFailure() << "auth_server.py did not start";
        Inside([] { GcLogin(u"ann@example.org", u"secret words", u"Hero", u"", 0); });
        if (!PumpUntil([&] {
                bool loggedIn = false;
                Inside([&] { loggedIn = GcRequestHead() == nullptr && GcGetTerritory() == 2; });
                return loggedIn;
            }))
            return ::testing::AssertionFailure() << "no login";
        Inside([] {
            const NetAddr address = gcnet::Loopback(1);
            GcEnterGame(1, 2, &address, 3, 4, 5);
        });
        if (!PumpUntil([&] {
                bool connected = false;
                Inside([&] { connected = GcGetGameConnection() != nullptr; });
                return connected;
            }))
            return ::testing::AssertionFailure() << "not entered\n" << Transcript();
        return Barrier();
    }

    std::unique_ptr<CScopedConfigHome> config_;
    std::string root_;
};

} // namespace

TEST_F(BusyTownE2E, TheClientEndsInTheModelsState)
{
    ASSERT_FALSE(root_.empty());
    const std::string script = std::string(KV_SOURCE_DIR) + "/Products/Kv/State/Tests/busy_town.py";
    const std::string town = root_ + "/town";
    ASSERT_EQ(KvRunCommand("python3 '" + script + "' '" + town + "' --seed 7 --party 1 > /dev/null"), 0);
    const std::vector<uint32_t> refused = BusyTownErrorCounts();

    ASSERT_TRUE(LogInAndEnter());
    CChatLogFeeder feeder;
    Inside([&] {
        CtChatLogCreate();
        CtChatEditInit();
        StateMsgAddObserver(UI_MSG_CHAT_LINE, UI_MSG_CHAT_LINE, &feeder);
    });
    uint32_t fed = 0;
    for (const std::string& step : BusyTownReadLines(town + "/steps.jsonl")) {
        Feed(step);
        if (++fed % 500 == 0) {
            ASSERT_TRUE(Barrier());
        }
    }
    ASSERT_TRUE(Barrier());
    EXPECT_GT(fed, 5000u);

    std::vector<std::string> client;
    Inside([&] { client = BusyTownClientFacts(); });
    const std::vector<std::string> model = BusyTownReadLines(town + "/model.txt");
    // Every kind of fact is there, in numbers.
    for (const char* kind : {"pool ", "slot ", "buff ", "member ", "bag ", "item ", "player ", "line "}) {
        EXPECT_GT(std::count_if(model.begin(), model.end(), [kind](const std::string& f) { return f.rfind(kind, 0) == 0; }),
                  10)
            << kind;
    }
    EXPECT_TRUE(BusyTownSameFacts(client, model));
    EXPECT_EQ(BusyTownErrorCounts(), refused);
    // The chat lines came from player 0 with the own number unknown and from
    // numbers no report named, while the party's removals grew the player
    // table over them: the model's lines, which carry no suffix, hold only
    // if none of them was taken for a player.
    uint32_t ownPlayer = 1;
    size_t playerEntries = 0;
    Inside([&] {
        ownPlayer = ChCliGetContext()->ownPlayer;
        playerEntries = ChCliGetContext()->players.size();
    });
    EXPECT_EQ(ownPlayer, 0u);
    EXPECT_GT(playerEntries, 100u);

    // The dump of the log: the model's text, read back by python.
    const CTestUserFolder user(CtChatLogSetUserDirSource, "kv-busy-town-user");
    Inside([] {
        CtUseStringBlock();
        CtChatLogDump();
    });
    const fs::path dump = fs::path(user.root) / "ChatDumps" / "kv001.txt";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(dump) && std::chrono::steady_clock::now() < deadline) {
        Inside([] { TextCacheUpdate(16); });
        std::this_thread::yield();
    }
    std::ifstream expectedFile(town + "/dump.txt", std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(expectedFile)), std::istreambuf_iterator<char>());
    std::replace(expected.begin(), expected.end(), '\n', '|');
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(CtPythonReadDump(dump), expected);

    Inside([&] {
        StateMsgRemoveObserver(&feeder);
        CtChatEditShutdown();
        CtChatLogDestroy();
        GcGameLeave();
    });
    Pump();
    EXPECT_TRUE(gcnet::LinesWith(Finish(), "error").empty()) << Transcript();
}
