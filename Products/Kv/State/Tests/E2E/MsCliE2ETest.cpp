// The map and mission client end to end on the login road: the account
// session logs in to auth_server.py, MsCliRequestPlay's travel request goes
// over it and the server's travel answer connects through the real game
// session to game_server.py; the map information brings the language report
// with the preference values; the start of the map writes the reconnect
// record; clock, objective and status messages reach the interface; the
// server's close keeps the record, and the reconnect opens a second
// connection whose preamble carries the stored values.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include "Host/HostPrivateFile.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "Products/Kv/Text/ConstMission.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

class MsCliE2E : public StateE2E {
protected:
    void SetUp() override
    {
        StateE2E::SetUp();
        config_ = std::make_unique<CScopedConfigHome>();
    }
    void TearDown() override
    {
        StateE2E::TearDown();
        config_.reset();
    }

    bool Has(uint32_t id) const
    {
        const std::vector<uint32_t> ids = recorder.Ids();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    std::unique_ptr<CScopedConfigHome> config_;
};

TEST_F(MsCliE2E, TravelGameRecordCloseAndReconnect)
{
    uint32_t mapId = 0;
    while (mapId < CONST_MISSION_COUNT && ConstGetMission(mapId)->mapType != 2)
        ++mapId;
    ASSERT_LT(mapId, CONST_MISSION_COUNT);
    g_stateE2EPrefs[10] = 2;
    g_stateE2EPrefs[11] = 7;
    // The login road; a second connection is served for the reconnect.
    const std::string accountId = kLoginAccountId;
    const std::string characterId = kLoginCharacterId;
    const uint8_t key[16] = {9, 8, 7};
    ASSERT_TRUE(LoginAndPlay(mapId, key, R"({"steps": [], "linger": 0.5})"));

    // The map information: the language report with preferences 10 and 11.
    Send(395, "1, " + std::to_string(mapId) + ", 0, 2, 3, 0");
    Expect(138, "2, 7");
    ASSERT_TRUE(Barrier());
    Send(384);
    Send(374, R"("Clock", 1, 0, 60000)");
    Send(401, R"(0, "Reach the gate", "", 1, 0, 0, 0, 0)");
    Send(386, "7, 0");
    ASSERT_TRUE(Barrier());
    bool recordFor = false;
    Inside([&] { recordFor = MsCliIsReconnectFor(key); });
    EXPECT_TRUE(recordFor);
    EXPECT_TRUE(Has(UI_MSG_CLOCK));
    EXPECT_TRUE(Has(UI_MSG_OBJECTIVE_ADDED));
    EXPECT_TRUE(Has(UI_MSG_CENTRE_TEXT));

    // The server closes: reason 7 while the reconnect timer runs keeps it.
    Feed(R"({"close": true})");
    ASSERT_TRUE(PumpUntil([&] {
        bool inGame = true;
        Inside([&] { inGame = MsCliIsInGame(); });
        return !inGame;
    }));
    EXPECT_TRUE(Has(UI_MSG_GAME_CLOSED));
    Inside([&] { recordFor = MsCliIsReconnectFor(key); });
    EXPECT_TRUE(recordFor);

    // The reconnect opens the second connection with the stored values.
    uint32_t reconnected = 0;
    Inside([&] { reconnected = MsCliReconnect(); });
    EXPECT_EQ(reconnected, 1u);
    ASSERT_TRUE(PumpUntil([&] {
        bool inGame = false;
        Inside([&] { inGame = MsCliIsInGame(); });
        return inGame;
    })) << Transcript();
    Inside([] {
        MsCliUnhookEvents();
        GcGameLeave();
    });
    Pump();
    const std::vector<std::string> preambles = gcnet::LinesWith(Finish(), "preamble");
    ASSERT_EQ(preambles.size(), 2u) << Transcript();
    for (const std::string& line : preambles) {
        std::vector<std::string> f;
        size_t at = 0;
        while (at != std::string::npos) {
            const size_t next = line.find(' ', at);
            f.push_back(line.substr(at, next == std::string::npos ? next : next - at));
            at = next == std::string::npos ? next : next + 1;
        }
        ASSERT_EQ(f.size(), 13u) << line;
        EXPECT_EQ(f[6], "77") << line;
        EXPECT_EQ(f[7], std::to_string(mapId)) << line;
        EXPECT_EQ(f[8], "55") << line;
        EXPECT_EQ(f[9], accountId) << line;
        EXPECT_EQ(f[10], characterId) << line;
        EXPECT_EQ(f[11], "0") << line;
        EXPECT_EQ(f[12], "1") << line;   // MsCliRequestPlay's play flag
    }
    EXPECT_TRUE(gcnet::LinesWith(Finish(), "error").empty()) << Transcript();
    // The account server saw the login's proof and the travel home: kind
    // 11, map 0, district 0, the login's territory 2.
    const std::vector<std::string> auth = FinishAuth();
    EXPECT_TRUE(gcnet::LinesWith(auth, "error").empty());
    EXPECT_EQ(gcnet::LinesWith(auth, "proof"), std::vector<std::string> {"proof 4 ok"});
    const std::vector<std::string> travel = gcnet::LinesWith(auth, "msg 41 ");
    ASSERT_EQ(travel.size(), 1u);
    EXPECT_NE(travel[0].find(", 11, 0, 0, 2, 0]"), std::string::npos) << travel[0];
}

} // namespace
