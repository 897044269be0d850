// Character avatars end to end: the game session enters game_server.py on a
// hand-stepped main context and the server's agent messages go through the
// real game library into the real agent layer, whose type-1 factory is the
// character client's: character objects are made and removed, and through
// the game state's avatar calls the real avatar interface makes and removes
// character avatars. The map is a bare map record with the rectangle (no
// data is loaded); the avatar modules not built yet are their placeholders;
// a bare frame listens to the avatar messages.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/StateE2E/AvStateE2E.h"
#include "Engine/Map/MapContext.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Base/rtl/Prop.h"

namespace {

constexpr uint32_t kOwnPlayer = 4;
constexpr uint32_t kOwnAgent = 10;
constexpr uint32_t kFriend = 20;  // NPC 1, the own allegiance
constexpr uint32_t kFoe = 21;     // NPC 2, another allegiance
constexpr uint32_t kAllegiance = 1;
constexpr uint32_t kOtherAllegiance = 2;
constexpr float kRect[4] = {-2000.0f, -2000.0f, 2000.0f, 2000.0f};

std::string Floats(float a, float b)
{
    return "[" + std::to_string(a) + ", " + std::to_string(b) + "]";
}

// Message 21's values: agent, type word, type 1, flags, position, plane,
// facing, move mode, speed, speed factor, radius and inner radius (float
// bits), allegiance, then no move or turn.
std::string Create(uint32_t agent, uint32_t typeWord, float x, float y, uint32_t allegiance)
{
    return std::to_string(agent) + ", " + std::to_string(typeWord) + ", 1, 0, " + Floats(x, y) + ", 0, " +
           Floats(1, 0) + ", 0, [0.0], [1.0], 1101004800, " + std::to_string(allegiance) +
           ", 1092616192, 0, 0, 0, 0, [0.0, 0.0], [0.0, 0.0], 0, 0, [0.0, 0.0], 0";
}

std::vector<uint32_t> AgentsOf(uint32_t id)
{
    std::vector<uint32_t> out;
    for (const AvE2EBroadcast& b : g_avE2EBroadcasts)
        if (b.id == id) out.push_back(b.first);
    return out;
}

class AvStateE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_avE2EBroadcasts.clear();
        context_ = std::make_unique<gcnet::ManualContext>();
        gcnet::ManualContext* const context = context_.get();
        servers_ = std::make_unique<StateE2EServers>(StateE2EServers::Driver{
            context->Get(), [context](const std::function<void()>& f) { context->Inside(f); },
            [context] { context->Step(); }});
    }

    void TearDown() override
    {
        servers_->Inside([this] {
            if (AvManagerIsStarted()) AvShutdown();
            PropSetSlot(MAP_SLOT, nullptr);
            if (listener_ != 0) AvE2EStopListening(listener_);
        });
        servers_->Stop();
        context_.reset();
        servers_.reset();
    }

    // The map the game view would load: its rectangle for the agents and
    // the avatars' partition; then the avatars start.
    void ShowMap()
    {
        servers_->Inside([this] {
            map_.params.rect[0] = kRect[0];
            map_.params.rect[1] = kRect[1];
            map_.params.rect[2] = kRect[2];
            map_.params.rect[3] = kRect[3];
            PropSetSlot(MAP_SLOT, &map_);
            AgSetMapBounds(kRect);
            AvStartup();
            listener_ = AvE2EListen();
        });
    }

    std::unique_ptr<gcnet::ManualContext> context_;
    std::unique_ptr<StateE2EServers> servers_;
    MapContext map_;
    HFrame listener_ = 0;
};

TEST_F(AvStateE2E, CharacterAgentsGetCharacterAvatars)
{
    ASSERT_TRUE(servers_->Enter());
    servers_->Send(20, "0");
    servers_->Send(230, std::to_string(kAllegiance));
    servers_->Send(395, std::to_string(kOwnPlayer) + ", 1, 1, 2, 3, 0");
    ASSERT_TRUE(servers_->Barrier());
    ShowMap();

    // The own player, a friendly and a hostile NPC.
    servers_->Send(77, std::to_string(kOwnPlayer) + ", " + std::to_string(kOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
    servers_->Send(74, R"(1, 0, 0, 0, 0, 0, 0, 0, "Tobin")");
    servers_->Send(74, R"(2, 0, 0, 0, 0, 0, 0, 0, "Grub")");
    servers_->Send(21, Create(kOwnAgent, 0x30000000 | kOwnPlayer, 100, 100, kAllegiance));
    servers_->Send(23, std::to_string(kOwnAgent) + ", 3");
    servers_->Send(21, Create(kFriend, 0x20000001, 200, 100, kAllegiance));
    servers_->Send(21, Create(kFoe, 0x20000002, 300, 100, kOtherAllegiance));
    ASSERT_TRUE(servers_->Barrier());

    struct Seen {
        uint32_t objects = 0;
        uint32_t types[3] = {0, 0, 0};
        uint32_t categories[3] = {0, 0, 0};
        uint32_t controlled = 0;
    } seen;
    const uint32_t agents[3] = {kOwnAgent, kFriend, kFoe};
    servers_->Inside([&] {
        seen.objects = static_cast<uint32_t>(ChCliGetContext()->chars.size());
        for (int i = 0; i < 3; ++i) {
            seen.types[i] = AvGetType(agents[i]);
            seen.categories[i] = AvGetCharAllegiance(agents[i]);
        }
        seen.controlled = AvGetControlledAgent();
    });
    EXPECT_EQ(seen.objects, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seen.types[i], AV_KIND_CHAR) << agents[i];
    // The own player 1, an NPC of the own allegiance 4, of another 3.
    EXPECT_EQ((std::vector<uint32_t>{seen.categories[0], seen.categories[1], seen.categories[2]}),
              (std::vector<uint32_t>{1, 4, 3}));
    std::vector<uint32_t> created = AgentsOf(0x10000007);
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, (std::vector<uint32_t>{kOwnAgent, kFriend, kFoe}));
    EXPECT_EQ(AgentsOf(0x10000022), std::vector<uint32_t>{kOwnAgent});
    EXPECT_EQ(seen.controlled, kOwnAgent);

    // Message 22 removes the friend.
    servers_->Send(22, std::to_string(kFriend));
    ASSERT_TRUE(servers_->Barrier());
    EXPECT_EQ(AgentsOf(0x10000008), std::vector<uint32_t>{kFriend});

    // The avatar table holds exactly the living characters, with the game
    // state's allegiance categories.
    std::vector<uint32_t> table;
    uint32_t relations[3] = {0, 0, 0};
    servers_->Inside([&] {
        TArray<uint32_t> list;
        AvCollect(AV_KIND_CHAR, &list);
        table.assign(list.begin(), list.end());
        for (int i = 0; i < 3; ++i) {
            relations[i] = CharCliGetAgentRelation(agents[i]);
            seen.categories[i] = AvGetCharAllegiance(agents[i]);
        }
    });
    std::sort(table.begin(), table.end());
    EXPECT_EQ(table, (std::vector<uint32_t>{kOwnAgent, kFoe}));
    EXPECT_EQ(seen.categories[0], relations[0]);
    EXPECT_EQ(seen.categories[0], 1u);  // the own player
    EXPECT_EQ(seen.categories[1], 7u);  // no avatar any more
    EXPECT_EQ(seen.categories[2], relations[2]);
    EXPECT_EQ(seen.categories[2], 3u);  // another allegiance

    const std::vector<std::string> lines = servers_->Finish();
    for (const std::string& line : lines) EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

} // namespace
