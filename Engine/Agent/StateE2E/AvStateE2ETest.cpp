// Character avatars end to end: the game session enters game_server.py on a
// hand-stepped main context and the server's agent messages go through the
// real game library into the real agent layer, whose type-1 factory is the
// character client's: character objects are made and removed, and through
// the game state's avatar calls the real avatar interface makes and removes
// character avatars. The map is a bare map record with the rectangle (no
// data is loaded); the avatar modules not built yet are their placeholders;
// a bare frame listens to the avatar messages.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Products/Kv/Shell/EvtApi.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharHealthBar.h"
#include "Engine/Agent/AvMusic.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/StateE2E/AvStateE2E.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/E2E/MdlDeviceKit.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Engine/Sound/Snd.h"
#include "Base/rtl/Prop.h"
#include "TestSupport/KvTest.h"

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
        // The game's main context, as the program makes it: pinned, so its
        // property context may make graphics objects (the avatars' models).
        context_ = std::make_unique<gcnet::ManualContext>(EVT_CONTEXT_PINNED);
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

// Twenty seconds of frames with the own player, a hero of the own party and
// a hostile NPC, the party made and changed by the server through the party
// client: the own player fights from 1 s to 12 s, the hostile loses health
// and dies at 15 s, the hero is hovered from 5 s to 8 s and leaves the party
// at 10 s. Each second the tracked flags, name colours, health-bar wishes
// and fills, and the music's combat value, ratio, calm time and music mode
// in the sound system equal the Python model of the characters' display
// (the character client lists every character it knows: the hostile, with
// no party flags in its name record, counts as tracked).
TEST_F(AvStateE2E, PartyTrackingColoursBarsAndMusicOverTwentySeconds)
{
    constexpr uint32_t kHero = 30;  // NPC 3: a hero (name flag 0x20)
    constexpr uint32_t kParty = 5;
    EdSetCrashDialogHook(KvReportOnStderr);   // an assertion's report on the test's output
    ASSERT_TRUE(servers_->Enter());
    servers_->Send(20, "0");
    servers_->Send(230, std::to_string(kAllegiance));
    servers_->Send(395, std::to_string(kOwnPlayer) + ", 1, 1, 2, 3, 0");
    // The own party: the own player and its hero.
    servers_->Send(451, std::to_string(kParty));
    servers_->Send(444, std::to_string(kParty) + ", " + std::to_string(kOwnPlayer) + ", 0");
    servers_->Send(435, std::to_string(kParty) + ", " + std::to_string(kOwnPlayer) + ", " + std::to_string(kHero) +
                            ", 1, 1");
    servers_->Send(452, std::to_string(kParty));
    servers_->Send(419, std::to_string(kParty) + ", 1");
    ASSERT_TRUE(servers_->Barrier());
    ShowMap();
    servers_->Send(77, std::to_string(kOwnPlayer) + ", " + std::to_string(kOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
    servers_->Send(74, R"(2, 0, 0, 0, 0, 0, 0, 0, "Grub")");
    servers_->Send(74, R"(3, 0, 0, 0, 0, 32, 0, 0, "Hale")");
    servers_->Send(21, Create(kOwnAgent, 0x30000000 | kOwnPlayer, 1000, 1000, kAllegiance));
    servers_->Send(23, std::to_string(kOwnAgent) + ", 3");
    servers_->Send(21, Create(kHero, 0x20000003, 1000, 1200, kAllegiance));
    servers_->Send(21, Create(kFoe, 0x20000002, 1500, 1000, kOtherAllegiance));
    ASSERT_TRUE(servers_->Barrier());

    const uint32_t agents[3] = {kOwnAgent, kHero, kFoe};
    bool made = false;
    servers_->Inside([&] {
        made = AvCharOf(kOwnAgent) && AvCharOf(kHero) && AvCharOf(kFoe);
        if (!made) return;
        AvSetCharLevel(kOwnAgent, 1);
        AvSetCharLevel(kHero, 1);
        AvSetCharLevel(kFoe, 9);
        AvSetCharBarRate(kFoe, 1, -0.05f);
        const Vec3 own = AvCharOf(kOwnAgent)->position;
        AvSetCamera(Vec3{own.x, own.y - 400, own.z - 400}, own);
    });
    ASSERT_TRUE(made);

    std::string got;
    for (uint32_t t = 0;; ++t) {
        servers_->Inside([&] {
            CCharAvatar* hero = AvCharOf(kHero);
            if (t == 5) hero->flags |= AV_FLAG_HOVER;
            if (t == 8) hero->flags &= ~AV_FLAG_HOVER;
            if (t == 15) AvSetCharStatus(kFoe, AV_STATUS_DEAD);
            for (uint32_t agent : agents) {
                CCharAvatar* c = AvCharOf(agent);
                uint32_t colour = 0;
                AvGetCharColor(&colour, agent, 0);
                char line[96];
                std::snprintf(line, sizeof line, "%u %u %u %#x %u %.4f\n", t, agent,
                              (c->state & AV_CHAR_TRACKED) ? 1 : 0, colour, AvCharBarWanted(c),
                              static_cast<double>(c->barFill));
                got += line;
            }
            AvMusicInfo music{};
            AvMusicGetInfo(&music);
            char line[96];
            std::snprintf(line, sizeof line, "%u music %u %.3f %.3f %u\n", t, SndGetValue(0x8F249BB0),
                          static_cast<double>(music.ratio), static_cast<double>(music.calm), SndGetMusicValue());
            got += line;
        });
        if (t == 20) break;
        if (t == 10) {
            // The hero leaves the party: the party client refreshes it at once.
            servers_->Send(436, "0, 9, " + std::to_string(kHero));
            ASSERT_TRUE(servers_->Barrier());
            uint32_t tracked = 1;
            servers_->Inside([&] { tracked = AvCharOf(kHero)->state & AV_CHAR_TRACKED; });
            EXPECT_EQ(tracked, 0u);
        }
        servers_->Inside([&] {
            if (t >= 1 && t <= 12) {
                AvCharEngage(AvCharOf(kOwnAgent));
                AvMusicCombatEvent();
            }
            // The avatars' frames (this program has no graphics device: no
            // drawing).
            for (int frame = 0; frame < 32; ++frame) AvUpdateFrame(1.0f / 32);
        });
    }
    std::ifstream file(std::string(KV_SOURCE_DIR) + "/Engine/Agent/LookTests/av_char_display_model.py");
    std::stringstream script;
    script << file.rdbuf();
    const std::string expected = KvRunPython(script.str(), std::to_string(kOwnAgent) + " " + std::to_string(kHero) +
                                                               " " + std::to_string(kFoe) + " mode listed");
    ASSERT_FALSE(expected.empty()) << "python3 display model";
    EXPECT_EQ(got, expected);

    const std::vector<std::string> lines = servers_->Finish();
    for (const std::string& line : lines) EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

} // namespace

// The frames' draw lists as the game view collects them: every character
// draws (the preview's models are those of missing files: the model
// library's stand-in shape), and each draw list holds a reference of its own
// of every handle it closes at the next frame, so the graphics models stay
// the models' own and the count of live handles stays level frame after
// frame (a list closing the model library's handles ended the second frame
// on a closed graphics model). The last test of the program: the game
// state keeps the own player's model (with the device's view attached) until
// the next test's reset, which would come after the device is gone.
TEST_F(AvStateE2E, DrawListsHoldTheirOwnReferencesOfTheCharactersModels)
{
    EdSetCrashDialogHook(KvReportOnStderr);   // an assertion's report on the test's output
    ASSERT_TRUE(servers_->Enter());
    // The game view draws on a device: the headless one, 64 by 64; the
    // files the avatars' start asks for come from an empty archive.
    mdldev::UseHeadlessDevice();
    std::string folder = "/tmp/kv-av-draw-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/Kv.dat";
    uint32_t error = 0;
    const HArchive archive =
        ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    HGrDevice device = nullptr;
    servers_->Inside([&] { mdldev::MakeDevice(64, 64, &device); });
    ASSERT_NE(device, nullptr);
    servers_->Send(20, "0");
    servers_->Send(230, std::to_string(kAllegiance));
    servers_->Send(395, std::to_string(kOwnPlayer) + ", 1, 1, 2, 3, 0");
    ASSERT_TRUE(servers_->Barrier());
    ShowMap();
    servers_->Send(77, std::to_string(kOwnPlayer) + ", " + std::to_string(kOwnAgent) + R"(, 0, 0, 0, 0, "Ann")");
    servers_->Send(74, R"(1, 0, 0, 0, 0, 0, 0, 0, "Tobin")");
    servers_->Send(21, Create(kOwnAgent, 0x30000000 | kOwnPlayer, 0, 0, kAllegiance));
    servers_->Send(23, std::to_string(kOwnAgent) + ", 3");
    servers_->Send(21, Create(kFriend, 0x20000001, 100, 0, kAllegiance));
    ASSERT_TRUE(servers_->Barrier());

    constexpr int kFrames = 4;
    std::vector<uint32_t> drawn, live;
    servers_->Inside([&] {
        if (!AvCharOf(kOwnAgent) || !AvCharOf(kFriend)) return;
        const Vec3 own = AvCharOf(kOwnAgent)->position;
        AvSetCamera(Vec3{own.x, own.y - 400, own.z - 400}, own);
        // No view pass runs on the bare map: every cell counts as seen, as
        // the map's first view marks them before its grids are cast.
        MapVisSetAllVisible();
        for (int frame = 0; frame < kFrames; ++frame) {
            AvUpdateFrame(1.0f / 32);
            TArray<HHandle> models;
            uint32_t first = 0, count = 0;
            AvCollectModels(&models, &first, 1.0f / 32, &count);
            drawn.push_back(count);
            // The manager's run is the caller's to close; the rest stay
            // their owners'.
            for (uint32_t i = first; i < first + count; ++i) HandleClose(models[i]);
            live.push_back(HandleLiveCount());
            GrDeviceEndFrame(device);
        }
    });
    // The characters leave (22): the game state lets go of their models
    // before the device goes.
    servers_->Send(22, std::to_string(kOwnAgent));
    servers_->Send(22, std::to_string(kFriend));
    ASSERT_TRUE(servers_->Barrier());
    const std::vector<std::string> lines = servers_->Finish();
    for (const std::string& line : lines) EXPECT_EQ(line.find("error"), std::string::npos) << line;
    servers_->Inside([&] {
        AvShutdown();
        // The shadows' overlays went on the bare map's list, which a map's
        // unload destroys.
        MapOverlayListDestroy(map_.overlays);
        map_.overlays = nullptr;
    });
    servers_->Stop();
    HandleClose(device);
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    std::filesystem::remove_all(folder);
    for (const std::string& e : HostGfxTestStrictErrors()) ADD_FAILURE() << "host: " << e;
    LogRemoveSink(mdldev::LogOnStderr);
    ASSERT_EQ(drawn.size(), size_t(kFrames)) << "both characters have avatars";
    // The own player draws its model (the NPC's kind names no model file).
    for (int frame = 0; frame < kFrames; ++frame) EXPECT_GE(drawn[frame], 1u) << "frame " << frame;
    for (int frame = 2; frame < kFrames; ++frame) EXPECT_EQ(live[frame], live[1]) << "frame " << frame;
}
