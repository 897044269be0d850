// The pre-game frame on the UI kit with the model fake: the camera against
// an independent Python model, the scene's models, lights, fog and music,
// the drawn camera, the characters (missing summaries, equipment waiting for
// its files), the way back to login and the screen codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/ActFrLogin.h"
#include "Products/Kv/Ui/Tests/Screens/ScreenFakes.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/Ui/UiPregameCamera.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

namespace {

// The camera against the Python model ------------------------------------------------------

std::vector<std::vector<double>> RunModel(const std::string& script)
{
    std::ifstream in(KV_UI_SCREENS_DIR "/pregame_camera.py");
    std::stringstream code;
    code << in.rdbuf();
    std::vector<std::vector<double>> rows;
    std::istringstream out(KvRunPython(code.str(), script));
    for (std::string line; std::getline(out, line);) {
        std::istringstream words(line);
        std::vector<double> row;
        for (double v; words >> v;) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

std::vector<double> State(const PregameCamera& c)
{
    Vec3 eye, target;
    c.Compute(false, &eye, &target);
    return {c.pitch.current, c.offsetX.current, c.offsetH.current, c.distance.current, c.fov.current, c.yaw.current,
            eye.x,           eye.y,             eye.z,             target.x,           target.y,      target.z};
}

TEST(UiPregameCamera, SpringsModesDragsAndZoomFollowTheModel)
{
    // One script drives both the camera and the model; "print" compares.
    const std::string script =
        "reset 10 -20 5\n"
        "step 0.016\nstep 0.016\nstep 0.016\nprint\n"                // mode 0: the yaw turns
        "drag 0.3 0.2\nzoom 40\nprint\n"                            // mode 0 ignores both
        "mode 3\noffset 0 35\nstep 0.016\nstep 0.016\nprint\n"      // from mode 0: pitch, distance, yaw
        "drag 0.25 -1\nprint\n"                                     // pitch stops at the top bound
        "drag -3.5 2\nprint\n"                                      // yaw wraps, pitch stops at the bottom
        "zoom -100\nprint\nzoom 400\nprint\n"                       // zoom stops at 85 and 250
        "mode 2\noffset 0 20\nstep 0.016\nstep 0.016\nstep 0.016\nprint\n"
        "mode 1\nstep 0.5\nprint\ndrag 0.1 0.1\nzoom 30\nprint\n";  // mode 1: yaw only
    const std::vector<std::vector<double>> expected = RunModel(script);
    ASSERT_EQ(expected.size(), 10u) << "python3 did not run the camera model";

    PregameCamera c;
    c.spot = Vec3{10, -20, 5};
    c.Reset();
    std::vector<std::vector<double>> got;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream w(line);
        std::string cmd;
        w >> cmd;
        float a = 0, b = 0;
        w >> a >> b;
        if (cmd == "mode") c.SetMode(uint32_t(a));
        else if (cmd == "offset") c.SetOffsetTarget(a, b);
        else if (cmd == "step") c.Step(a);
        else if (cmd == "drag") c.Drag(a, b);
        else if (cmd == "zoom") c.Zoom(a);
        else if (cmd == "print") got.push_back(State(c));
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (size_t k = 0; k < got[i].size(); ++k)
            EXPECT_NEAR(got[i][k], expected[i][k], 1e-5 * std::max(1.0, std::fabs(expected[i][k])))
                << "print " << i << ", value " << k;

    // The bounds themselves, as the model reached them.
    EXPECT_FLOAT_EQ(float(expected[3][0]), 0.9424779f);
    EXPECT_FLOAT_EQ(float(expected[4][0]), -0.24504423f);
    EXPECT_FLOAT_EQ(float(expected[5][3]), 85.0f);
    EXPECT_FLOAT_EQ(float(expected[6][3]), 250.0f);
}

TEST(UiPregameCamera, TheLoginTurnWrapsAboveHalfATurn)
{
    PregameCamera c;
    c.Reset();
    c.yaw.Set(std::numbers::pi_v<float> - 0.001f);
    c.Step(0.5f);   // +0.005 rad passes pi
    EXPECT_LT(c.yaw.current, 0.0f);
    EXPECT_NEAR(c.yaw.current, -std::numbers::pi_v<float> + 0.004f, 1e-4);
    EXPECT_NEAR(c.yaw.target, c.yaw.current, 1e-6);
}

TEST(UiPregameCamera, OffsetHeightByMode)
{
    struct Case {
        uint32_t mode;
        float d, e1, e2, h;
    };
    const Case cases[] = {
        {1, 100, 0, 0, 35},     // no extents: 70; D x 0.8 >= 70: half
        {1, 50, 0, 0, 50},      // 70 - 50 x 0.4
        {2, 50, 90, 10, 65},    // extent1 > D: 90 - 25
        {3, 100, 90, 10, 45},   // else half of extent1
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(PregameCamera::OffsetHeight(c.mode, c.d, c.e1, c.e2), c.h) << "mode " << c.mode << " d " << c.d;
}

// The frame on the kit ------------------------------------------------------------------------

std::vector<std::u16string> g_log;
void LogSinkFn(int32_t level, const char16_t* text)
{
    if (level >= 2) g_log.emplace_back(text);
}

std::u16string Name(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

class UiPregameTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();
        ModelFakeReset();
        ScreenFakesReset();
        g_log.clear();
        LogAddSink(LogSinkFn);
        ScreenFakes().stagePoints = {Vec3{100, 200, 10}};
        ScreenFakes().stageDirections = {Vec3{3, 4, 7}};
        game = FrCreate(0, FR_STYLE_FILL, 2, ScreenParentProc, 0, u"Game");
        for (uint32_t m : {UI_MSG_PREGAME_SELECT_SHOWN, UI_MSG_PREGAME_LOGIN_SHOWN, UI_MSG_LEAVE_GAME})
            FrRegisterMsg(game, m);
    }
    void TearDown() override
    {
        FrDestroy(game);
        Step();
        LogRemoveSink(LogSinkFn);
        UiKitTest::TearDown();
        ModelFakeReset();
        ScreenFakesReset();
    }
    void Create(const char16_t* account)
    {
        pregame = FrCreate(game, 128, 5, UiPregameProc, reinterpret_cast<uintptr_t>(account), u"UiPregame");
        ASSERT_NE(pregame, 0u);
        Step();
    }
    uint32_t Screen()
    {
        uint32_t code = 0;
        FrSendMsg(pregame, UI_PREGAME_MSG_SCREEN, 0, &code);
        return code;
    }
    std::vector<UiKitCall> Calls(const std::string& fn)
    {
        std::vector<UiKitCall> out;
        for (const UiKitCall& c : UiKitSessionCalls())
            if (c.fn == fn) out.push_back(c);
        return out;
    }
    // The character selection hands over a character.
    UiChModel* Add(const char16_t* name)
    {
        GcCharSummary summary{};
        std::memcpy(summary.name, name, std::char_traits<char16_t>::length(name) * 2);
        UiChModel* model = ScreenFakeModel();
        const UiChSelectAdd add{&summary, model};
        FrNotifyParent(FrGetChildById(pregame, UI_PREGAME_CHILD_SELECT), 7, reinterpret_cast<uintptr_t>(&add), 0);
        return model;
    }

    HFrame game = 0;
    HFrame pregame = 0;
};

TEST_F(UiPregameTest, SceneModelsLightsFogAndMusic)
{
    Create(u"account");
    ASSERT_EQ(ModelFakeCount(), 9u);
    const uint32_t files[9] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(ModelFakeRec(i + 1).name, Name(files[i])) << i;
        EXPECT_EQ(ModelFakeRec(i + 1).value, i == 6 ? 0xA2u : 0x22u) << i;
    }
    // The main light, then the characters' zone with its two lights.
    ASSERT_EQ(GrLightFakeCount('l'), 3u);
    const auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); };
    const GrLightFakeRecord& main = GrLightFakeRec(1);
    EXPECT_EQ(main.colour, rgb(70, 73, 80));
    EXPECT_FLOAT_EQ(main.intensity, 0.8f);
    EXPECT_EQ(main.altColour, rgb(99, 77, 52));
    EXPECT_FLOAT_EQ(main.altIntensity, 0.35f);
    const float c = std::cos(0.278309f);
    EXPECT_NEAR(main.direction[0], c * std::cos(1.0f), 1e-6);
    EXPECT_NEAR(main.direction[1], c * std::sin(1.0f), 1e-6);
    EXPECT_NEAR(main.direction[2], std::sin(0.278309f), 1e-6);
    const GrLightFakeRecord& a = GrLightFakeRec(2);
    EXPECT_EQ(a.colour, rgb(87, 146, 183));
    EXPECT_FLOAT_EQ(a.intensity, 0.553554f);
    EXPECT_EQ(a.altColour, rgb(139, 85, 43));
    EXPECT_FLOAT_EQ(a.altIntensity, 0.503504f);
    EXPECT_FLOAT_EQ(a.direction[1], -0.801802f);
    const GrLightFakeRecord& b = GrLightFakeRec(3);
    EXPECT_EQ(b.colour, rgb(70, 73, 80));
    EXPECT_FLOAT_EQ(b.intensity, 0.618218f);
    EXPECT_EQ(a.zone, b.zone);
    EXPECT_NE(a.zone, main.zone);
    // The frame refreshes the main light's second colour every frame.
    EXPECT_EQ(main.altColour2, rgb(70, 73, 80));

    const auto fog = GrFakeCallsOf("GrDeviceSetFog");
    ASSERT_EQ(fog.size(), 1u);
    EXPECT_EQ(fog[0].ids[0], 35u | (21u << 8) | (17u << 16) | (255u << 24));
    EXPECT_EQ(fog[0].values, (std::vector<float>{1190, 13503}));
    const auto fade = GrFakeCallsOf("GrDeviceSetFadeRange");
    ASSERT_EQ(fade.size(), 1u);
    EXPECT_EQ(fade[0].values, (std::vector<float>{4999, 5000}));
    ASSERT_FALSE(GrFakeCallsOf("SndStopAll").empty());
    EXPECT_EQ(GrFakeCallsOf("SndStopAll")[0].ids[0], 500u);

    // The spot: the stage's link point, its forward flattened; model 5 stands there.
    const auto placed = GrFakeCallsOf("ModelSetPositionForward");
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed[0].ids[0], 6u);
    EXPECT_EQ(placed[0].values, (std::vector<float>{100, 200, 10, 0.6f, 0.8f, 0}));

    // The loop plays at once; the music file is asked for and played once present.
    EXPECT_EQ(Calls("SndPlay").size(), 1u);
    EXPECT_EQ(Calls("SndPlay")[0].args[1], "65");   // 0x41
    ASSERT_EQ(Calls("DnRequestFiles").size(), 1u);
    EXPECT_EQ(Calls("DnRequestFiles")[0].args[1], "17");   // 0x11
    EXPECT_EQ(UiKitPendingDownloads(), std::vector<uint32_t>{134812});
    Steps(130, 16);   // two seconds: retried, not played
    EXPECT_EQ(Calls("SndPlay").size(), 1u);
    UiKitCompleteDownloads();
    Steps(70, 16);
    ASSERT_EQ(Calls("SndPlay").size(), 2u);
    EXPECT_EQ(Calls("SndPlay")[1].args[1], "67");   // 0x43
    Steps(70, 16);
    EXPECT_EQ(Calls("SndPlay").size(), 2u);
}

// A stage without the spot's link point, or whose link points straight up or
// down: the spot model and the characters stand at the spot facing along y
// (a zero forward is no direction).
TEST_F(UiPregameTest, AStageWithoutAHorizontalLinkDirectionLeavesTheSpotFacingY)
{
    struct Case {
        const char* what;
        std::vector<Vec3> points, directions;
        Vec3 spot;
    };
    const Case cases[] = {{"no link point", {}, {}, Vec3{0, 0, 0}},
                          {"a vertical direction", {Vec3{100, 200, 10}}, {Vec3{0, 0, 5}}, Vec3{100, 200, 10}}};
    for (const Case& c : cases) {
        ModelFakeReset();
        ScreenFakes().stagePoints = c.points;
        ScreenFakes().stageDirections = c.directions;
        const size_t before = GrFakeCallsOf("ModelSetPositionForward").size();
        Create(nullptr);
        const auto placed = GrFakeCallsOf("ModelSetPositionForward");
        ASSERT_GT(placed.size(), before) << c.what;
        EXPECT_EQ(placed[before].values, (std::vector<float>{c.spot.x, c.spot.y, c.spot.z, 0, 1, 0})) << c.what;
        const UiChModel* model = Add(u"Somebody");
        EXPECT_EQ(model->position.x, c.spot.x) << c.what;
        EXPECT_EQ(model->position.y, c.spot.y) << c.what;
        EXPECT_EQ(model->forward.x, 0.0f) << c.what;
        EXPECT_EQ(model->forward.y, 1.0f) << c.what;
        EXPECT_EQ(model->forward.z, 0.0f) << c.what;
        FrDestroy(pregame);
        Step();
    }
}

TEST_F(UiPregameTest, DrawingFollowsTheCameraAndTheDevice)
{
    Create(u"account");
    Steps(3);
    // The drawn camera: mode 0 at rest but for the turning yaw, so
    // eye - target = 100 (sin y, cos y, 0) and target = spot - (0, 0, 75) - 50 (sin y, cos y, 0).
    const auto looks = GrFakeCallsOf("GrTransLookAt");
    ASSERT_GE(looks.size(), 2u);
    const std::vector<float>& v = looks[looks.size() - 2].values;   // the scene's; the last is the sky's
    const float ex = v[0], ey = v[1], ez = v[2], tx = v[3], ty = v[4], tz = v[5];
    const float yaw = std::atan2(ex - tx, ey - ty);
    EXPECT_GT(yaw, 0.0f);
    EXPECT_LT(yaw, 0.01f);
    EXPECT_NEAR(std::hypot(ex - tx, ey - ty), 100.0f, 1e-3);
    EXPECT_NEAR(ez, tz, 1e-4);
    EXPECT_NEAR(tx, 100 - 50 * std::sin(yaw), 1e-3);
    EXPECT_NEAR(ty, 200 - 50 * std::cos(yaw), 1e-3);
    EXPECT_NEAR(tz, 10 - 75, 1e-4);
    EXPECT_EQ(v[8], -1.0f);   // up (0, 0, -1)
    // The sky's camera stands over the origin.
    const std::vector<float>& sky = looks.back().values;
    EXPECT_EQ(sky[0], 0.0f);
    EXPECT_EQ(sky[1], 0.0f);
    EXPECT_FLOAT_EQ(sky[2], ez);

    // Model 2 on a plain device, model 3 with device state 18 bit 0x2000 and shader quality 2.
    EXPECT_FALSE(ModelFakeRec(3).updates.empty());
    EXPECT_TRUE(ModelFakeRec(4).updates.empty());
    for (uint32_t set : {0u, 1u, 2u}) {
        GrFakeSetStateValue(set, 18, 0x2000);
        GrFakeSetStateValue(set, 9, 2);
    }
    const size_t plain = ModelFakeRec(3).updates.size();
    Steps(2);
    EXPECT_EQ(ModelFakeRec(3).updates.size(), plain);
    EXPECT_FALSE(ModelFakeRec(4).updates.empty());
    const auto render = GrFakeCallsOf("PostProcRender");
    ASSERT_FALSE(render.empty());
    EXPECT_EQ(render.back().ids[3], 35u | (21u << 8) | (17u << 16) | (255u << 24));

    // Message 75 sets mode 2: the drawn distance settles at 85 and the
    // field of view at 50 degrees (the frustum's), the yaw at 0.
    FrSendMsg(pregame, UI_PREGAME_MSG_CAMERA, 2, nullptr);
    for (int i = 0; i < 40; ++i) Steps(25, 16);
    const auto settled = GrFakeCallsOf("GrTransLookAt");
    const std::vector<float>& z = settled[settled.size() - 2].values;
    EXPECT_NEAR(std::sqrt((z[0] - z[3]) * (z[0] - z[3]) + (z[1] - z[4]) * (z[1] - z[4]) + (z[2] - z[5]) * (z[2] - z[5])),
                85.0f, 0.01f);
    EXPECT_NEAR(std::atan2(z[0] - z[3], z[1] - z[4]), 0.0f, 1e-3);
}

TEST_F(UiPregameTest, CharactersEquipmentAndTheWayBackToLogin)
{
    Create(nullptr);   // no account: the selection opens at once
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_SELECT);
    EXPECT_EQ(ScreenCreated("UiChSelectProc").size(), 1u);
    EXPECT_EQ(std::count(ScreenFakes().heard.begin(), ScreenFakes().heard.end(), UI_MSG_PREGAME_SELECT_SHOWN), 1);

    // A character the store lacks stands without appearance and is logged.
    UiChModel* unknown = Add(u"Nobody Here");
    EXPECT_EQ(unknown->refs, 1);
    EXPECT_FALSE(unknown->hasAppearance);
    EXPECT_EQ(unknown->position.x, 100.0f);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], u"Character summary invalid for 'Nobody Here'.  Please log in with this character to correct "
                        u"the problem.");

    // A known character whose item files are missing: dressed in its set now,
    // its items put on at the first timer after the files arrive.
    ScreenSummary s;
    s.appearance = 0x1234;
    s.value = 0;
    s.profession = 2;
    s.items = {{5001, 7, 9}, {5002, 1, 2}, {77, 0, 0}};
    ScreenFakes().summaries[u"Known"] = s;
    ScreenFakes().compositeKinds = {{5001, 14}, {5002, 17}, {77, 3}};
    ScreenFakes().compositeFiles = {{5001, {900, 901}}, {5002, {902}}};
    UiChModel* known = Add(u"Known");
    EXPECT_TRUE(known->hasAppearance);
    EXPECT_EQ(known->appearance, 0x1234u);
    EXPECT_TRUE(known->items.empty());
    EXPECT_NE(known->dressSet, 0u);
    EXPECT_EQ(known->dressColour, 14u);
    EXPECT_EQ(UiKitPendingDownloads(), (std::vector<uint32_t>{134812, 900, 901, 902}));
    Steps(130, 16);
    EXPECT_TRUE(known->items.empty());
    UiKitCompleteDownloads();
    Steps(70, 16);
    // Kind 17 is a costume: left off without the costume flag; 77 is no item composite.
    EXPECT_EQ(known->items, (std::vector<std::vector<uint32_t>>{{5001, 7, 9}}));

    // Choosing by name (code 15) places the marker at the character.
    known->linkPoints = {Vec3{1, 2, 3}};
    FrNotifyParent(FrGetChildById(pregame, UI_PREGAME_CHILD_SELECT), 15, reinterpret_cast<uintptr_t>(u"Known"), 0);
    const auto placed = GrFakeCallsOf("ModelSetPositionForward");
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed.back().ids[0], 2u);
    EXPECT_EQ(placed.back().values[2], 3.0f);

    // Back to login: every model released, logged out, the login frame made.
    ScreenFakes().heard.clear();
        FrNotifyParent(FrGetChildById(pregame, UI_PREGAME_CHILD_SELECT), 11, 0, 0);
    Step();
    EXPECT_TRUE(unknown->destroyed);
    EXPECT_TRUE(known->destroyed);
    EXPECT_EQ(Calls("GcLogout").size(), 1u);
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_LOGIN);
    EXPECT_EQ(ScreenCreated("ActDlgLoginProc").size(), 1u);
    EXPECT_EQ(ScreenFakes().heard, std::vector<uint32_t>{UI_MSG_PREGAME_LOGIN_SHOWN});
}

// The selection's "Play" button as a recorder of the clicks it is sent.
uint32_t g_playClicks = 0;
uint32_t PlayRecorderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_BTN_MSG_CLICK) {
        ++g_playClicks;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The login at once with a character name: once logged in, the selection
// that chose that character has its "Play" pressed, a step later and once
// only; a name the selection did not choose leaves the selection standing.
TEST_F(UiPregameTest, TheLoginAtOnceWithACharacterPlaysItOnceChosen)
{
    struct Case {
        const char16_t* named;
        const char16_t* chosen;
        uint32_t clicks;
    };
    for (const Case& c : {Case{u"Hero", u"Hero", 1}, Case{u"Hero", u"Other", 0}, Case{u"", u"Hero", 0}}) {
        SCOPED_TRACE(testing::Message() << "chosen " << (c.chosen[0] == u'H' ? "Hero" : "Other"));
        Create(u"player");
        const UiPregameLoginNow now{u"player", u"secret", c.named};
        FrSendMsg(pregame, UI_PREGAME_MSG_LOGIN_NOW, reinterpret_cast<uintptr_t>(&now), nullptr);
        FrSendMsg(pregame, UI_PREGAME_MSG_LOGGED_IN, 0, nullptr);
        const HFrame selection = FrGetChildById(pregame, UI_PREGAME_CHILD_SELECT);
        ASSERT_NE(selection, 0u);
        ASSERT_NE(FrCreate(selection, 0, UI_CHSEL_PLAY, PlayRecorderProc, 0, nullptr), 0u);
        Add(u"Hero");
        Add(u"Other");
        FrNotifyParent(selection, UI_CHSEL_NOTE_SELECTED, reinterpret_cast<uintptr_t>(c.chosen), 0);
        g_playClicks = 0;
        Step();
        Step();
        EXPECT_EQ(g_playClicks, c.clicks);
        // Back at the selection later: no second press.
        FrSendMsg(pregame, UI_PREGAME_MSG_LOGGED_IN, 0, nullptr);
        Step();
        Step();
        EXPECT_EQ(g_playClicks, c.clicks);
        FrDestroy(pregame);
        Step();
    }
}

TEST_F(UiPregameTest, ScreensLoginAtOnceAndNotifications)
{
    Create(u"player");
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_LOGIN);
    ASSERT_EQ(ScreenCreated("ActDlgLoginProc").size(), 1u);
    EXPECT_EQ(ScreenCreated("ActDlgLoginProc")[0].param, reinterpret_cast<uintptr_t>(u"player"));
    EXPECT_EQ(ScreenCreated("LdStatusIndicatorProc").size(), 1u);

    // Message 73: the password reaches the login dialog, which logs in at once.
    const UiPregameLoginNow now{u"player", u"secret", u"Hero"};
    FrSendMsg(pregame, UI_PREGAME_MSG_LOGIN_NOW, reinterpret_cast<uintptr_t>(&now), nullptr);
    bool passed = false;
    for (const auto& s : ScreenFakes().sent)
        if (s.proc == "ActDlgLoginProc" && s.message == 64 && s.arg == reinterpret_cast<uintptr_t>(now.password))
            passed = true;
    EXPECT_TRUE(passed);

    // The login frame's codes reach the Game frame as 11, 6 and 9.
    const HFrame login = FrGetChildById(pregame, UI_PREGAME_CHILD_LOGIN);
    int32_t territory = 3;
    FrNotifyParent(login, 7, reinterpret_cast<uintptr_t>(&territory), 0);
    FrNotifyParent(login, 8, 0, 0);
    EXPECT_EQ(ScreenFakes().notes, (std::vector<std::pair<uint32_t, uintptr_t>>{{6, reinterpret_cast<uintptr_t>(&territory)}, {9, 0}}));

    // Logged in: the selection shows (2); its code 8 opens the kind panel (3).
    FrSendMsg(pregame, UI_PREGAME_MSG_LOGGED_IN, 0, nullptr);
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_SELECT);
    EXPECT_EQ(FrIsEnabled(login), 0u);
    FrNotifyParent(FrGetChildById(pregame, UI_PREGAME_CHILD_SELECT), 8, 2, 0);
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_KIND);
    // The panel's code 7 asks the Game frame for the character screen.
    ScreenFakes().notes.clear();
        FrNotifyParent(FrGetChildById(pregame, UI_PREGAME_CHILD_KIND), 7, 1, 0);
    EXPECT_EQ(ScreenFakes().notes, (std::vector<std::pair<uint32_t, uintptr_t>>{{14, 1}}));
    // Creation's slot: a new model at the requested index, nothing chosen.
    FrSendMsg(pregame, UI_PREGAME_MSG_CREATION_SLOT, 0, nullptr);
    int32_t slot = -9;
    FrSendMsg(pregame, UI_PREGAME_MSG_NEW_SLOT, 0, &slot);
    EXPECT_EQ(slot, 2);
    ASSERT_FALSE(ScreenFakes().models.empty());
    UiChModel* created = ScreenFakes().models.back();
    FrSendMsg(pregame, UI_PREGAME_MSG_NEW_APPEARANCE, 0x55, nullptr);
    EXPECT_EQ(created->appearance, 0x55u);
    // The doll's items: {0, kind} clears a kind and puts nothing on.
    const uint32_t none[2] = {0, 4};
    const uint32_t worn[2] = {77, 2};
    FrSendMsg(pregame, UI_PREGAME_MSG_NEW_ITEM, reinterpret_cast<uintptr_t>(none), nullptr);
    FrSendMsg(pregame, UI_PREGAME_MSG_NEW_ITEM, reinterpret_cast<uintptr_t>(worn), nullptr);
    ASSERT_EQ(created->items.size(), 1u);
    EXPECT_EQ(created->items[0][0], 77u);
    // Back from creation with the panel up: the new model goes.
    FrSendMsg(pregame, UI_PREGAME_MSG_CREATION_DONE, 0, nullptr);
    EXPECT_TRUE(created->destroyed);
    // The panel's code 6 returns to the selection.
    FrNotifyParent(FrGetChildById(pregame, UI_PREGAME_CHILD_KIND), 6, 0, 0);
    Step();
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_SELECT);

    // A travel given up asks to leave the game without a logout; leaving
    // with the login kept still returns to the login screen.
    ScreenFakes().heard.clear();
        FrBroadcastMsg(UI_MSG_TRAVEL_GIVEN_UP, nullptr, nullptr);
    EXPECT_EQ(ScreenFakes().heard, std::vector<uint32_t>{UI_MSG_LEAVE_GAME});
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_SELECT);
    const uint32_t leave[2] = {1, 1};
    FrBroadcastMsg(UI_MSG_LEAVE_GAME, leave, nullptr);
    Step();
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_LOGIN);
    EXPECT_EQ(Calls("GcLogout").size(), 1u);

    FrDestroy(pregame);
    Step();
    EXPECT_EQ(ModelFakeLiveCount(), 0u);
    EXPECT_EQ(GrLightFakeLiveCount('l'), 0u);
}

} // namespace
