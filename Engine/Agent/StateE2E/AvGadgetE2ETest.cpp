// Gadgets end to end: over the login road (the account session logs in to
// auth_server.py and the map client travels to game_server.py) the server
// describes a gadget table, creates gadget agents of types 2 and 3 and drives
// them with the gadget messages; the real agent layer, gadget table and
// gadget avatars take them, with shots and hits queued on the avatars as the
// value messages will queue them, and frames advancing the avatars'
// triggers. After each stretch the gadget avatars, the gadget records, the
// gadget UI messages and the map's prop and sight calls (recorded by the
// program's wraps of the map entries) equal the Python model of the
// messages (av_gadget_model.py), which is given the scenario and the seven
// colour records' dyes.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvGadget.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/StateE2E/AvStateE2E.h"
#include "Engine/Map/MapContext.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/GdCli.h"
#include "Products/Kv/State/GdCliName.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/State/Tests/ScopedConfigHome.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstMission.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr float kGadgetRect[4] = {-4000.0f, -4000.0f, 4000.0f, 4000.0f};
constexpr float kFrameSeconds = 0.25f;

// One step of the scenario: a server message (code, its values as the
// server takes them), a shot or hit queued on a gadget avatar (values: the
// call's numbers), frames of 0.25 s (code: how many) or a dump.
struct GadgetStep {
    const char* op;
    uint32_t code;
    std::string values;
};

// Message 21's values: agent, type word, agent type, flags, position,
// plane, facing, move mode, speed, speed factor, radius and inner radius
// (float bits), allegiance 0, then no move or turn.
std::string GadgetCreate(uint32_t agent, uint32_t typeWord, uint32_t type, float x)
{
    return std::to_string(agent) + ", " + std::to_string(typeWord) + ", " + std::to_string(type) + ", 0, [" +
           std::to_string(x) + ", 100.0], 0, [1.0, 0.0], 0, [0.0], [1.0], 1101004800, 0, 1092616192, 0, 0, 0, 0, "
           "[0.0, 0.0], [0.0, 0.0], 0, 0, [0.0, 0.0], 0";
}

std::string Narrow(const char16_t* text)
{
    if (text == nullptr) return "-";
    std::string out;
    for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// The gadget UI messages, as text lines.
class GadgetUiRecorder : public IStateObserver {
public:
    void OnStateMsg(uint32_t id, const void* arg) override
    {
        const auto* msg = static_cast<const GdCliTextMsg*>(arg);
        char head[48];
        std::snprintf(head, sizeof head, "ui %#x %u ", id, msg->value);
        lines.push_back(head + (msg->text != nullptr ? Narrow(msg->text) : std::string("null")));
    }
    std::vector<std::string> lines;
};

class AvGadgetE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_avE2EProps.clear();
        config_ = std::make_unique<CScopedConfigHome>();
        context_ = std::make_unique<gcnet::ManualContext>(EVT_CONTEXT_PINNED);
        gcnet::ManualContext* const context = context_.get();
        servers_ = std::make_unique<StateE2EServers>(StateE2EServers::Driver{
            context->Get(), [context](const std::function<void()>& f) { context->Inside(f); },
            [context] { context->Step(); }});
    }

    void TearDown() override
    {
        servers_->Inside([this] {
            StateMsgRemoveObserver(&ui_);
            if (AvManagerIsStarted()) AvShutdown();
            PropSetSlot(MAP_SLOT, nullptr);
        });
        servers_->Stop();
        context_.reset();
        servers_.reset();
        config_.reset();
    }

    // The map the game view would show: its rectangle for the agents and the
    // avatars' partition; then the avatars start.
    void ShowMap()
    {
        servers_->Inside([this] {
            for (int i = 0; i < 4; ++i) map_.params.rect[i] = kGadgetRect[i];
            PropSetSlot(MAP_SLOT, &map_);
            AgSetMapBounds(kGadgetRect);
            AvStartup();
            StateMsgAddObserver(GDCLI_UI_TEXT, GDCLI_UI_TEXT, &ui_);
            StateMsgAddObserver(GDCLI_UI_LONG_TEXT, GDCLI_UI_LONG_TEXT, &ui_);
        });
    }

    // The state the model describes, for the type-2 agents of agents.
    std::string Dump(const std::vector<uint32_t>& agents)
    {
        std::string out;
        servers_->Inside([&] {
            // The manager's table (its collection would leave out the
            // gadgets its filter refuses).
            out += "avatars";
            for (uint32_t agent : agents)
                if (AvManagerGetAvatar(agent) != nullptr)
                    out += " " + std::to_string(agent) + (AvManagerGetGadget(agent) != nullptr ? "" : "?");
            out += "\n";
            for (uint32_t agent : agents) {
                const GdCliGadget* g = GdCliFindGadget(agent);
                if (g == nullptr) continue;
                char line[160];
                std::snprintf(line, sizeof line, "gadget %u entry %u flags %#x name %s", agent, g->tableIndex,
                              g->gadgetFlags, Narrow(reinterpret_cast<const char16_t*>(GdCliGetName(agent))).c_str());
                out += line;
                if (auto* avatar = static_cast<CGadgetAvatar*>(AvManagerGetGadget(agent))) {
                    uint32_t launches = 0, hits = 0, penalty = 0;
                    for (auto* t = ListHeadT<CTrigger>(&avatar->triggers); t;
                         t = ListNextT<CTrigger>(&avatar->triggers, t)) {
                        launches += t->kind == 15 ? 1 : 0;
                        hits += t->kind == 14 ? 1 : 0;
                    }
                    std::snprintf(line, sizeof line, " avatar state %#x pick %u launches %u hits %u actions %u",
                                  avatar->flags & (AV_GADGET_ACTIVATING | AV_GADGET_UNSELECTABLE),
                                  avatar->Filter(AV_KIND_GADGET, &penalty), launches, hits,
                                  ListCount(&avatar->actions));
                    out += line;
                }
                out += "\n";
            }
        });
        for (const std::string& line : ui_.lines) out += line + "\n";
        for (const std::string& line : g_avE2EProps) out += "prop " + line + "\n";
        ui_.lines.clear();
        g_avE2EProps.clear();
        return out;
    }

    std::unique_ptr<CScopedConfigHome> config_;
    std::unique_ptr<gcnet::ManualContext> context_;
    std::unique_ptr<StateE2EServers> servers_;
    MapContext map_;
    GadgetUiRecorder ui_;
};

TEST_F(AvGadgetE2E, TableAvatarsTextsPropsLaunchesAndRemovals)
{
    EdSetCrashDialogHook(KvReportOnStderr);  // an assertion's report on the test's output
    uint32_t mapId = 0;
    while (mapId < CONST_MISSION_COUNT && ConstGetMission(mapId)->mapType != 2) ++mapId;
    ASSERT_LT(mapId, CONST_MISSION_COUNT);
    const uint8_t key[16] = {4, 5, 6};
    ASSERT_TRUE(servers_->LoginAndPlay(mapId, key));
    ShowMap();

    // Agents: 100 and 101 of kinds with avatars, 102 of a kind without (254),
    // 103 of an index beyond the table, 104 a silent gadget (type 3).
    const std::vector<GadgetStep> steps = {
        {"msg", 253, R"(1, 0, 6, 100, "Chest")"},
        {"msg", 253, R"(1, 0, 6, 100, "")"},  // an empty name keeps "Chest"
        {"msg", 253, R"(2, 0, 2, 100, "Lever")"},
        {"msg", 254, "3"},
        {"msg", 253, R"(4, 0, 0, 100, "Shrine")"},
        {"msg", 21, GadgetCreate(100, 1, 2, 100)},
        {"msg", 21, GadgetCreate(101, 2, 2, 300)},
        {"msg", 21, GadgetCreate(102, 3, 2, 500)},
        {"msg", 21, GadgetCreate(103, 9, 2, 700)},
        {"msg", 21, GadgetCreate(104, 1, 3, 900)},
        {"dump", 0, ""},
        // Texts: one short, a long one in two pieces, and a 258 with nothing
        // collected.
        {"msg", 255, R"(7, "Locked")"},
        {"msg", 257, R"("ab")"},
        {"msg", 257, R"("cd")"},
        {"msg", 258, "8"},
        {"msg", 258, "9"},
        {"msg", 265, R"(101, "Old lever")"},
        {"msg", 265, R"(100, "")"},
        {"msg", 265, R"(102, "Hidden")"},
        // Props: sequences, colours, painters, path parts and sight states.
        {"msg", 260, "40, 1, 3"},
        {"msg", 260, "41, 8, 2"},
        {"msg", 261, "42, 0"},
        {"msg", 261, "42, 9"},
        {"msg", 261, "43, 3"},
        {"msg", 262, "44, 55"},
        {"msg", 262, "44, 0"},
        {"msg", 263, "45, 1, 3"},
        {"msg", 263, "46, 0, 2147483652"},
        {"dump", 0, ""},
        // Activations and the selectable switch, colours, instance dyes
        // without an instance entry.
        {"msg", 267, "100, 1"},
        {"msg", 267, "101, 32"},
        {"msg", 267, "102, 33"},
        {"msg", 264, "100, 3"},
        {"msg", 264, "102, 3"},
        {"msg", 266, "101, 5"},
        {"dump", 0, ""},
        {"frames", 2, ""},
        {"msg", 267, "101, 0"},
        // A launch with two shots waiting for it; a shot of a gadget without
        // a pending launch; a hit with no projectile in flight. The shots
        // name an effect beyond the table (logged, no projectile: no archive
        // is open here to load its model); their hits follow all the same.
        {"msg", 259, "100"},
        {"msg", 259, "102"},
        {"msg", 259, "104"},
        {"shot", 0, "100, 1500, 100, 0, 0.5, 65535, 11"},
        {"shot", 0, "100, 1600, 100, 0, 0.75, 65535, 12"},
        {"shot", 0, "101, 100, 100, 0, 0.5, 65535, 13"},
        {"hit", 0, "101, 21, 0"},
        {"dump", 0, ""},
        {"frames", 1, ""},
        {"dump", 0, ""},
        // A hit queued while a projectile is in flight waits for it.
        {"hit", 0, "100, 22, 0"},
        {"dump", 0, ""},
        {"frames", 1, ""},
        {"dump", 0, ""},
        {"frames", 1, ""},
        {"dump", 0, ""},
        {"frames", 2, ""},
        {"dump", 0, ""},
        // A pending launch with a shot, then removals.
        {"msg", 259, "101"},
        {"shot", 0, "101, 200, 100, 0, 0.5, 65535, 14"},
        {"msg", 267, "100, 1"},
        {"dump", 0, ""},
        {"msg", 22, "101"},
        {"msg", 22, "102"},
        {"msg", 22, "104"},
        {"frames", 4, ""},
        {"msg", 22, "100"},
        {"dump", 0, ""},
        {"msg", 21, GadgetCreate(105, 2, 2, 1100)},
        {"msg", 267, "105, 33"},
        {"dump", 0, ""},
    };
    const std::vector<uint32_t> agents = {100, 101, 102, 103, 104, 105};  // ascending

    std::string got;
    int dumps = 0;
    for (const GadgetStep& s : steps) {
        const std::string op = s.op;
        if (op == "msg") {
            servers_->Send(s.code, s.values);
            continue;
        }
        ASSERT_TRUE(servers_->Barrier());
        if (op == "dump") {
            got += "dump " + std::to_string(++dumps) + "\n" + Dump(agents);
        } else if (op == "frames") {
            servers_->Inside([&] {
                for (uint32_t i = 0; i < s.code; ++i) AvUpdateFrame(kFrameSeconds);
            });
        } else if (op == "shot") {
            unsigned agent = 0, plane = 0, effect = 0, c = 0;
            float x = 0, y = 0, flight = 0;
            ASSERT_EQ(std::sscanf(s.values.c_str(), "%u, %f, %f, %u, %f, %u, %u", &agent, &x, &y, &plane, &flight,
                                  &effect, &c),
                      7);
            servers_->Inside([&] {
                AvGadgetQueueShot(agent, Vec3{x, y, static_cast<float>(plane)}, flight, effect, c);
            });
        } else if (op == "hit") {
            unsigned agent = 0, impact = 0, b = 0;
            ASSERT_EQ(std::sscanf(s.values.c_str(), "%u, %u, %u", &agent, &impact, &b), 3);
            servers_->Inside([&] { AvGadgetQueueHit(agent, impact, b); });
        }
    }

    // The model's input: the colour records' dyes, then the steps.
    std::string input;
    servers_->Inside([&] {
        for (uint32_t colour = 1; colour <= 7; ++colour)
            input += AvE2EDyeText(ConstGetColorRecord(colour)->dye) + "\n";
    });
    for (const GadgetStep& s : steps)
        input += std::string(s.op) + "\t" + std::to_string(s.code) + "\t[" + s.values + "]\n";
    std::ifstream file(std::string(KV_SOURCE_DIR) + "/Engine/Agent/StateE2E/av_gadget_model.py");
    std::stringstream script;
    script << file.rdbuf();
    const std::string expected = KvRunPython(script.str(), input);
    ASSERT_FALSE(expected.empty()) << "python3 gadget model";
    EXPECT_EQ(got, expected);

    const std::vector<std::string> lines = servers_->Finish();
    for (const std::string& line : lines) EXPECT_EQ(line.find("error"), std::string::npos) << line;
    for (const std::string& line : servers_->FinishAuth())
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
}

} // namespace
