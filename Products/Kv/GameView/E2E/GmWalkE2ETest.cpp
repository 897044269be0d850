// Walking end to end: the own character standing on a combat map of the
// game server (game_server.py over the real game session, game library and
// character client); movement keys and a ground click given to walking and
// its per-frame step reach the server as 54 and 55. A Python model of the
// key rule (walk_model.py) says which kinds and directions must arrive.
#include "Products/Kv/State/Tests/E2E/StateE2E.h"

#include <cstdio>
#include <string>

#include "Products/Kv/GameView/E2E/WalkE2EFakes.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmWalk.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

using gcnet::LinesWith;

struct Event {
    const char* kind;   // "down", "up", "step", "click"
    uint32_t action = 0;
    float x = 0;
    float y = 0;
    uint32_t plane = 0;
};

std::string Json(const Event& e)
{
    char text[96];
    if (std::string(e.kind) == "click")
        std::snprintf(text, sizeof text, R"(["click", %.9g, %.9g, %u])", double(e.x), double(e.y), e.plane);
    else if (std::string(e.kind) == "step")
        std::snprintf(text, sizeof text, R"(["step"])");
    else
        std::snprintf(text, sizeof text, R"(["%s", %u])", e.kind, e.action);
    return text;
}

void Apply(const Event& e)
{
    uint32_t handled = 0;
    const std::string kind = e.kind;
    if (kind == "down") {
        g_walkWorld.held.insert(e.action);
        GmWalkOnKeyDown(e.action, &handled);
        EXPECT_EQ(handled, 1u) << e.action;
    } else if (kind == "up") {
        g_walkWorld.held.erase(e.action);
        GmWalkOnKeyUp(e.action, &handled);
    } else if (kind == "step") {
        GmWalkUpdate(1.0f / 60);
    } else {
        g_walkWorld.hit = Vec3{e.x, e.y, 0};
        g_walkWorld.hitPlane = e.plane;
        GmWalkClick(0.25f, -0.5f);
        GmWalkRelease();
    }
}

TEST_F(StateE2E, WalkingKeysAndClicksReachTheServer)
{
    ASSERT_TRUE(Enter());
    Send(395, "4, 1, 1, 2, 3, 0");   // player 4 on map 1, a combat instance
    ASSERT_TRUE(Barrier());
    static CChCliChar* own = nullptr;
    Inside([] {
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 4;
        g_stateKit.active[9] = AgPoint{100, 200, 0, 0};
        g_stateKit.direction[9] = {1, 0};
        own = ChCliCharCreate(c, 9, 0x30000004);
        ChCliCharOnCreated(c, own);
        ASSERT_EQ(c->ownChar, own);
        ChCliPlayerGrow(c, 4)->agent = 9;
        GmCamSetCameraOnly(1);   // the heading stays the character's own (+x)
        GmWalkShutdown();
        GmWalkInit(4);
        GmWalkSetDoubleTap(0);
    });

    const Event script[] = {
        {"down", 173},  {"step"},        {"step"},       // forward
        {"down", 146},  {"step"},                        // forward with strafe right
        {"up", 146},    {"up", 173},     {"step"},       // stop
        {"down", 172},  {"down", 146},   {"step"},       // backward with strafe right
        {"up", 172},    {"step"},                        // strafe right alone
        {"up", 146},    {"step"},                        // stop
        {"down", 183},  {"up", 183},     {"step"}, {"step"},   // autorun
        {"down", 145},  {"step"},                        // autorun with strafe left
        {"down", 183},  {"up", 145},     {"step"},       // autorun off: stop
        {"click", 0, 1500, -1200, 3},
    };
    std::string steps;
    for (const Event& e : script) {
        Inside([&e] { Apply(e); });
        Pump();
        steps += (steps.empty() ? "" : ", ") + Json(e);
    }
    ASSERT_TRUE(Barrier());
    ASSERT_EQ(g_walkWorld.destinations.size(), 1u);
    Inside([] {
        GmWalkShutdown();
        GmCamSetCameraOnly(0);
        ChCliCharDestroy(ChCliGetContext(), own);
    });

    const std::vector<std::string> lines = Finish();
    EXPECT_TRUE(LinesWith(lines, "error").empty()) << Transcript();
    std::string messages;
    for (const std::string& line : lines) {
        if (line.rfind("msg 54 ", 0) != 0 && line.rfind("msg 55 ", 0) != 0)
            continue;
        messages += (messages.empty() ? "[" : ", [") + line.substr(4, 2) + ", " + line.substr(7) + "]";
    }
    const std::string request =
        R"({"heading": [1, 0], "script": [)" + steps + R"(], "messages": [)" + messages + "]}";
    const std::string path = ::testing::TempDir() + "/gmwalk-e2e.json";
    FILE* const file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(request.c_str(), file);
    std::fclose(file);
    const std::string command = "python3 '" KV_GAMEVIEW_E2E_DIR "/walk_model.py' < '" + path + "'";
    std::string verdict;
    EXPECT_EQ(KvRunCommand(command, &verdict), 0);
    EXPECT_EQ(verdict, "ok\n") << request << "\n" << Transcript();
}

} // namespace
