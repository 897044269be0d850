// The busy town on a generated world end to end: over the login road (the
// account session logs in to auth_server.py, the map client travels to
// game_server.py) the client shows the world of Tools/MapWorld.py
// (generate(2, 5), loaded through the real map) as the program's map entry
// does, and the server plays busy_world.py's seeded stream: the busy town's
// values, effects, buffs, skills, chat, guild, party and inventory, with
// character agents standing and walking on the world, item agents of
// ground items, gadgets that activate and launch, and a cut-scene bound to
// two of the characters. The real agent layer, game-state clients, avatars,
// gadget table and cut-scene player take it all, with frames in between.
// The client must refuse no message and end in the generator's model:
// one character avatar per character agent with its level, professions,
// status and bars (the pools model, av_pools_model.py), item avatars for the
// item agents left, each gadget's activation state and waiting launches
// (fired by the next frame) at each check, the
// cut-scene's camera frame by frame (cinematic_model.py) with its start
// and one end, and the own player's portrait for a speaker. Leaving the map stops the avatars and frees the map (the
// program's sanitizers report any leak).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvComposite.h"
#include "Engine/Agent/AvGadget.h"
#include "Engine/Agent/AvItem.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/CtTestText.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Engine/Agent/StateE2E/AvE2EFixture.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "Products/Kv/Text/ConstMission.h"
#include "TestSupport/KvTest.h"

namespace busyworld {

namespace fs = std::filesystem;

constexpr float kFrameSeconds = 0.25f;
constexpr int kFrames = 4;  // busy_world.py's FRAMES

// The log lines of a refused message: the message layer's and the agent
// layer's.
uint32_t g_refusals = 0;
std::vector<std::string> g_refused;

void CountRefusals(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* c = text; *c != 0; ++c) line.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    if (line.find("MsgReceive:") != std::string::npos || line.find("MsgOnReceive:") != std::string::npos ||
        line.find(" refused") != std::string::npos || line.rfind("Ag:", 0) == 0) {
        ++g_refusals;
        if (g_refused.size() < 5) g_refused.push_back(line);
    }
}

// The game view's part in a cut-scene: the camera it had when one begins,
// and the interface messages, in order.
class CineView : public IStateObserver {
public:
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        if (id == CICLI_UI_CAMERA_REQUEST) {
            const auto* r = static_cast<const CiCliCameraRequest*>(arg);
            *r->eye = Vec3{4, 0, -3};
            *r->lookAt = Vec3{0, 0, 0};
            *r->fieldOfView = 1.0f;
            return;
        }
        ids.push_back(id);
    }
    std::vector<uint32_t> ids;
};

struct CameraFrame {
    float eye[3], look[3], fov;
    uint32_t flags;
};

struct Model {
    float poly[4] = {};
    std::map<uint32_t, std::vector<uint32_t>> chars;  // level, professions, status
    std::map<std::pair<uint32_t, uint32_t>, std::pair<float, uint32_t>> bars;  // (agent, bar): fill, max
    std::map<uint32_t, uint32_t> items;  // agent: item
    std::vector<std::map<uint32_t, uint32_t>> gadgets;   // per check: agent, activating
    std::vector<std::map<uint32_t, uint32_t>> launches;  // per check: agent, launches waiting
    uint32_t actors[2] = {};
    std::vector<CameraFrame> camera;
    int ended = -1;
};

Model ReadModel(const fs::path& folder)
{
    Model m;
    std::ifstream in(folder / "model.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "poly") {
            w >> m.poly[0] >> m.poly[1] >> m.poly[2] >> m.poly[3];
        } else if (kind == "char") {
            uint32_t agent = 0;
            std::vector<uint32_t> v(4);
            w >> agent >> v[0] >> v[1] >> v[2] >> v[3];
            m.chars[agent] = v;
        } else if (kind == "bar") {
            uint32_t agent = 0, bar = 0, max = 0;
            float fill = 0;
            w >> agent >> bar >> fill >> max;
            m.bars[{agent, bar}] = {fill, max};
        } else if (kind == "item") {
            uint32_t agent = 0, item = 0;
            w >> agent >> item;
            m.items[agent] = item;
        } else if (kind == "gadget") {
            uint32_t check = 0, agent = 0, on = 0, launches = 0;
            w >> check >> agent >> on >> launches;
            if (m.gadgets.size() <= check) m.gadgets.resize(check + 1);
            if (m.launches.size() <= check) m.launches.resize(check + 1);
            m.gadgets[check][agent] = on;
            m.launches[check][agent] = launches;
        } else if (kind == "actors") {
            w >> m.actors[0] >> m.actors[1];
        }
    }
    std::ifstream cine(folder / "cine.txt");
    for (std::string line; std::getline(cine, line);) {
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "frame") {
            int index = 0;
            CameraFrame f{};
            w >> index >> f.eye[0] >> f.eye[1] >> f.eye[2] >> f.look[0] >> f.look[1] >> f.look[2] >> f.fov >> f.flags;
            m.camera.push_back(f);
        } else if (kind == "ended") {
            w >> m.ended;
        }
    }
    return m;
}

// A step's number after "key": in the test's own steps.
int Field(const std::string& line, const std::string& key)
{
    const size_t at = line.find("\"" + key + "\": ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size() + 4);
}

class AvBusyWorldE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        EdSetCrashDialogHook(KvReportOnStderr);  // an assertion's report on the test's output
        config_ = std::make_unique<CScopedConfigHome>();
        // The preference store, as the program's start-up makes it (the
        // characters' display reads it).
        PrefInitialize();
        // The avatars' effects and items ask the archive for their models:
        // an empty one (the model library shows the missing files' stand-in).
        avE2E::OpenScratchArchiveAndServers("/tmp/kv-busy-world-XXXXXX", &folder_, &archive_, &context_, &servers_);
        if (HasFatalFailure()) return;
        g_refusals = 0;
        g_refused.clear();
        LogAddSink(CountRefusals);
    }

    void TearDown() override
    {
        LogRemoveSink(CountRefusals);
        servers_->Inside([this] {
            StateMsgRemoveObserver(&view_);
            if (AvManagerIsStarted()) AvShutdown();
            if (MapGetCurrent() != nullptr) MapSetCurrent(nullptr);
        });
        servers_->Stop();
        context_.reset();
        servers_.reset();
        ArchiveSetDefault(nullptr);
        HandleClose(archive_);
        config_.reset();
        fs::remove_all(folder_);
    }

    // The map entry of the program: the world loaded and made current, the
    // agents' bounds its rectangle, the avatars started on it.
    bool ShowWorld()
    {
        std::ifstream in(folder_ + "/world.unpacked", std::ios::binary);
        const std::vector<uint8_t> world{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        bool shown = false;
        servers_->Inside([&] {
            MapContext* const map =
                MapDataImport(0, u"busyworld", static_cast<uint32_t>(world.size()), world.data(), nullptr);
            if (map == nullptr) return;
            MapSetCurrent(map);
            float rect[4] = {};
            if (!MapGetRect(rect)) return;
            AgSetMapBounds(rect);
            AvStartup();
            // A string block for the texts the avatars decode (their log
            // lines name the agents).
            CtUseStringBlock();
            StateMsgAddObserver(0x1000006e, 0x1000007c, &view_);
            shown = map->pathMaps != nullptr;
        });
        return shown;
    }

    std::unique_ptr<CScopedConfigHome> config_;
    std::unique_ptr<gcnet::ManualContext> context_;
    std::unique_ptr<StateE2EServers> servers_;
    std::string folder_;
    HArchive archive_ = nullptr;
    CineView view_;
};

TEST_F(AvBusyWorldE2E, TheStreamEndsInTheModelsAvatarsGadgetsAndCutScene)
{
    const std::string script = std::string(KV_SOURCE_DIR) + "/Engine/Agent/StateE2E/busy_world.py";
    ASSERT_EQ(KvRunCommand("/usr/bin/python3 '" + script + "' '" + folder_ + "' --seed 3 > /dev/null"), 0);
    const Model model = ReadModel(folder_);
    ASSERT_GT(model.chars.size(), 10u);
    ASSERT_EQ(model.bars.size(), 2 * model.chars.size());
    ASSERT_FALSE(model.items.empty());
    ASSERT_EQ(model.gadgets.size(), 4u);
    ASSERT_GT(model.ended, 0);
    ASSERT_EQ(model.camera.size(), static_cast<size_t>(model.ended + 1));

    std::vector<std::string> steps;
    std::set<uint32_t> codes;
    {
        std::ifstream in(folder_ + "/steps.jsonl");
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            steps.push_back(line);
            if (Field(line, "send") >= 0) codes.insert(static_cast<uint32_t>(Field(line, "send")));
        }
    }
    std::vector<uint32_t> before;
    for (uint32_t code : codes) before.push_back(StateProtocolErrorCount(code));

    uint32_t mapId = 0;
    while (mapId < CONST_MISSION_COUNT && ConstGetMission(mapId)->mapType != 2) ++mapId;
    ASSERT_LT(mapId, CONST_MISSION_COUNT);
    const uint8_t key[16] = {4, 5, 6};
    ASSERT_TRUE(servers_->LoginAndPlay(mapId, key));
    ASSERT_TRUE(ShowWorld());

    // The stream, with the test's frames, checks and camera queries.
    uint32_t running = 0, runningAfter = 1;
    int endedAt = -1;
    for (const std::string& step : steps) {
        if (step.rfind("{\"op\"", 0) != 0) {
            servers_->Feed(step);
            continue;
        }
        ASSERT_TRUE(servers_->Barrier()) << servers_->Transcript();
        if (step.find("\"frames\"") != std::string::npos) {
            const int check = Field(step, "check");
            ASSERT_GE(check, 0);
            // The launches each gadget avatar has waiting (99: no avatar).
            const auto launches = [&] {
                std::map<uint32_t, uint32_t> out;
                for (const auto& entry : model.gadgets[check]) {
                    auto* g = static_cast<CGadgetAvatar*>(AvManagerGetGadget(entry.first));
                    uint32_t n = g == nullptr ? 99u : 0u;
                    if (g != nullptr)
                        for (auto* t = ListHeadT<CTrigger>(&g->triggers); t; t = ListNextT<CTrigger>(&g->triggers, t))
                            n += t->kind == 15 ? 1 : 0;
                    out[entry.first] = n;
                }
                return out;
            };
            std::map<uint32_t, uint32_t> got, waiting, left;
            servers_->Inside([&] {
                waiting = launches();
                for (int i = 0; i < kFrames; ++i) AvUpdateFrame(kFrameSeconds);
                left = launches();
                for (const auto& [agent, on] : model.gadgets[check]) {
                    auto* g = static_cast<CGadgetAvatar*>(AvManagerGetGadget(agent));
                    got[agent] = g == nullptr ? 2u : (g->flags & AV_GADGET_ACTIVATING) != 0 ? 1u : 0u;
                }
            });
            EXPECT_EQ(got, model.gadgets[check]) << "check " << check;
            EXPECT_EQ(waiting, model.launches[check]) << "check " << check;
            std::map<uint32_t, uint32_t> none = model.launches[check];
            for (auto& entry : none) entry.second = 0;
            EXPECT_EQ(left, none) << "check " << check;
        } else {
            const int from = Field(step, "from");
            const int to = Field(step, "to");
            ASSERT_TRUE(from >= 0 && to <= static_cast<int>(model.camera.size()) && from < to) << step;
            if (from == 0) servers_->Inside([&] { running = CiCliIsRunning(); });
            for (int i = from; i < to; ++i) {
                const CameraFrame& f = model.camera[i];
                Vec3 eye{}, target{};
                float fov = 0;
                uint32_t flags = 0;
                servers_->Inside([&] { CiCliGetCamera(&eye, &target, 0.125f, &fov, &flags); });
                EXPECT_NEAR(eye.x, f.eye[0], 1e-4) << "frame " << i;
                EXPECT_NEAR(eye.y, f.eye[1], 1e-4) << "frame " << i;
                EXPECT_NEAR(eye.z, f.eye[2], 1e-4) << "frame " << i;
                EXPECT_NEAR(target.x, f.look[0], 1e-4) << "frame " << i;
                EXPECT_NEAR(target.y, f.look[1], 1e-4) << "frame " << i;
                EXPECT_NEAR(target.z, f.look[2], 1e-4) << "frame " << i;
                EXPECT_NEAR(fov, f.fov, 1e-4) << "frame " << i;
                EXPECT_EQ(flags, f.flags) << "frame " << i;
                if ((flags & CICLI_CAMERA_ENDED) != 0 && endedAt < 0) endedAt = i;
            }
            servers_->Inside([&] { runningAfter = CiCliIsRunning(); });
        }
    }
    ASSERT_TRUE(servers_->Barrier()) << servers_->Transcript();

    // No message was refused.
    std::vector<uint32_t> after;
    for (uint32_t code : codes) after.push_back(StateProtocolErrorCount(code));
    EXPECT_EQ(after, before);
    EXPECT_EQ(g_refusals, 0u) << (g_refused.empty() ? "" : g_refused[0]);

    // The cut-scene started, played its camera and ended once.
    EXPECT_EQ(running, 1u);
    EXPECT_EQ(runningAfter, 0u);
    EXPECT_EQ(endedAt, model.ended);
    EXPECT_EQ(std::count(view_.ids.begin(), view_.ids.end(), CICLI_UI_START), 1);
    EXPECT_EQ(std::count(view_.ids.begin(), view_.ids.end(), CICLI_UI_BEGIN), 2);
    EXPECT_EQ(std::count(view_.ids.begin(), view_.ids.end(), CICLI_UI_END), 2);
    ASSERT_FALSE(view_.ids.empty());
    EXPECT_EQ(view_.ids.back(), CICLI_UI_END);

    // The avatar table: one character avatar per character agent, with the
    // model's values, standing on the walkable polygon; item avatars for the
    // item agents left.
    std::vector<uint32_t> table, items;
    std::map<uint32_t, uint32_t> shownItems;
    std::map<uint32_t, std::vector<uint32_t>> values;
    std::map<std::pair<uint32_t, uint32_t>, std::pair<float, uint32_t>> bars;
    std::vector<uint32_t> outside;
    servers_->Inside([&] {
        TArray<uint32_t> list;
        AvCollect(AV_KIND_CHAR, &list);
        table.assign(list.begin(), list.end());
        TArray<uint32_t> itemList;
        AvCollect(AV_KIND_ITEM, &itemList);
        items.assign(itemList.begin(), itemList.end());
        for (uint32_t agent : items)
            if (auto* item = static_cast<CItemAvatar*>(AvManagerGetItem(agent))) shownItems[agent] = item->itemId;
        for (const auto& [agent, v] : model.chars) {
            if (CCharAvatar* c = AvCharOf(agent)) AvCharShowReadyEffects(c);
            uint32_t first = 0, second = 0;
            AvGetCharProfessions(agent, &first, &second);
            values[agent] = {AvGetCharLevel(agent), first, second, AvGetCharFlags(agent)};
            AvBarInfo info{};
            AvGetCharBar0(agent, &info);
            bars[{agent, 0}] = {info.fill, info.maximum};
            AvGetCharBar1(agent, &info);
            bars[{agent, 1}] = {info.fill, info.maximum};
            AgPoint at{};
            if (!AgGetPosition(&at, agent) || at.x < model.poly[0] || at.y < model.poly[1] || at.x > model.poly[2] ||
                at.y > model.poly[3])
                outside.push_back(agent);
        }
    });
    std::sort(table.begin(), table.end());
    std::vector<uint32_t> expectedChars;
    for (const auto& entry : model.chars) expectedChars.push_back(entry.first);
    EXPECT_EQ(table, expectedChars);
    EXPECT_EQ(values, model.chars);
    for (const auto& [at, expected] : model.bars) {
        EXPECT_NEAR(bars[at].first, expected.first, 1e-3) << "agent " << at.first << " bar " << at.second;
        EXPECT_EQ(bars[at].second, expected.second) << "agent " << at.first << " bar " << at.second;
    }
    EXPECT_TRUE(outside.empty()) << outside.size() << " characters off the walkable polygon, first " << outside[0];
    EXPECT_EQ(items.size(), model.items.size());
    EXPECT_EQ(shownItems, model.items);

    // The portrait the game view shows for a speaker: the own player's (new
    // handles to its composite and model, closed here); none for an item
    // agent.
    uint32_t portraits[2] = {9, 9};
    uint32_t given[2] = {9, 9};  // how many of the two handles came back
    const uint32_t speakers[2] = {model.chars.begin()->first, model.items.begin()->first};
    servers_->Inside([&] {
        for (int i = 0; i < 2; ++i) {
            HHandle handle = nullptr, shape = nullptr;
            portraits[i] = AvGetPortrait(speakers[i], &handle, &shape);
            given[i] = (handle != nullptr ? 1u : 0u) + (shape != nullptr ? 1u : 0u);
            HandleCloseSafe(handle);
            HandleCloseSafe(shape);
        }
    });
    EXPECT_EQ(portraits[0], 1u);
    EXPECT_EQ(given[0], 2u);
    EXPECT_EQ(portraits[1], 0u);
    EXPECT_EQ(given[1], 0u);

    // Leaving the map: the avatars stop and the map is freed, as the
    // program's map exit does; then the game.
    bool stopped = false;
    servers_->Inside([&] {
        AvShutdown();
        MapUnload();
        stopped = !AvManagerIsStarted() && MapGetCurrent() == nullptr;
        GcGameLeave();
    });
    EXPECT_TRUE(stopped);
    servers_->Pump();
    for (const std::string& line : servers_->Finish()) EXPECT_EQ(line.find("error"), std::string::npos) << line;
    for (const std::string& line : servers_->FinishAuth()) EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

} // namespace busyworld
