// The graphics options page on the UI kit (the graphics engine's recording
// fake): the mode list from an adapter profile (a size's rate reported twice
// is one item), the multisample list of the capability bits, the quality
// levels and gamma against a python model of the rules, and the page's
// display-mode changes: the windowed entry without a countdown, a
// full-screen change counting 15 ... 1 on the manual clock and reverting,
// the keep button, a mode that does not validate, and the revert failing too.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Ui/UiOptGraphics.h"
#include "Products/Kv/Ui/UiPrefIds.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

// The neighbours the page calls, recorded (the test's objects come first).
namespace {
// These tests drive the graphics page through its controls and check the device states, the
// preferences and a small world of recorded settings. The page's calls into the map, shadow and
// post-processing code land in global functions that read and write one shared GrOptWorld, while
// device states go to the recording fake. Plain tests cover the pure rules for modes,
// multisampling, gamma and quality. The fixture resets the world, selects state set 2 and prepares
// sets 0 and 2 before a test opens the page, so these must be in place before Open().
struct GrOptWorld {
    uint32_t map[3] = {0, 1, 2};
    uint32_t shadow = 1;
    uint32_t postProc = 0;
    uint32_t terrainApplied = 0;
    uint32_t stateSet = 2;
    uint32_t backEnd = 3;
};
GrOptWorld g_grWorld;

// The adapter profile: 640 x 480 x 32, 800 x 600 x 16, 800 x 600 x 32 at 60
// and 75, 1024 x 768 x 32 at 60, 85 and 60 again, 1280 x 1024 x 32 at 60.
constexpr uint32_t kGrProfile[][4] = {
    {1280, 1024, 32, 60}, {640, 480, 32, 60}, {800, 600, 16, 60}, {800, 600, 32, 75}, {1024, 768, 32, 60},
    {800, 600, 32, 60},   {1024, 768, 32, 85}, {1024, 768, 32, 60},
};
// Enumerates the profile by index: false past the last row ends the list and leaves the four
// outputs untouched. The outputs follow the column order of the table: width, height, bits, rate.
bool GrProfileMode(uint32_t index, uint32_t* w, uint32_t* h, uint32_t* bits, uint32_t* rate)
{
    if (index >= std::size(kGrProfile)) return false;
    *w = kGrProfile[index][0], *h = kGrProfile[index][1], *bits = kGrProfile[index][2], *rate = kGrProfile[index][3];
    return true;
}
} // namespace

// The preference store's copy to the server: not in these tests.
void CharCliSendPrefsBlock(uint32_t, const void*) {}
// Kinds 0 to 2 index the recorded array. Other kinds read as 0 here and are ignored by the setter,
// so an unexpected kind can't write past the array.
uint32_t MapGetDetailSetting(uint32_t kind) { return kind < 3 ? g_grWorld.map[kind] : 0; }
void MapSetDetailSetting(uint32_t kind, uint32_t value)
{
    if (kind < 3) g_grWorld.map[kind] = value;
}
void MapApplyTerrainDetail() { ++g_grWorld.terrainApplied; }
void AvSetShadowSetting(uint32_t value) { g_grWorld.shadow = value; }
uint32_t AvGetShadowSetting() { return g_grWorld.shadow; }
void PostProcInit() { g_grWorld.postProc = 1; }
void PostProcShutdown() { g_grWorld.postProc = 0; }
uint32_t PostProcIsInitialized() { return g_grWorld.postProc; }
uint32_t GrDeviceGetBackEnd(HGrDevice) { return g_grWorld.backEnd; }
// The current set is derived from the fake's call record: the last GrDeviceSelectStateSet wins, so
// a change made by the page is visible here without extra bookkeeping. With no recorded call the
// world's default of 2 applies.
uint32_t GrDeviceGetStateSet(HGrDevice)
{
    const std::vector<GrFakeCall> calls = GrFakeCallsOf("GrDeviceSelectStateSet");
    return calls.empty() ? g_grWorld.stateSet : uint32_t(calls.back().ids[0]);
}
// Ignores the first two arguments and serves the same profile as the direct mode test, which is
// why the page's resolution list also has 4 entries.
bool GrDeviceGetAdapterInfo(uint32_t, uint32_t, uint32_t mode, uint32_t* w, uint32_t* h, uint32_t* bits,
                            uint32_t* rate)
{
    return GrProfileMode(mode, w, h, bits, rate);
}

namespace {

TEST(UiOptGr, ModesFromTheAdapterProfile)
{
    UiOptGrModes m;
    UiOptGrBuildModes(GrProfileMode, &m);
    ASSERT_EQ(m.modes.size(), 4u);
    // Expected entry; rates is the slice that the built mode describes with first and count into
    // the shared rates array.
    struct Want {
        uint32_t set, width, height;
        std::vector<uint32_t> rates;
    };
    // Entry 0 is the windowed one: set 2, no size, only rate 0. The full-screen entries use set 0,
    // ascend by size and begin their rates with 0. 1024 x 768 is reported at 60, 85 and 60 and
    // yields {0, 60, 85}; 800 x 600 reports 75 before 60 and still comes out sorted. 640 x 480
    // gets no entry.
    const Want want[4] = {{2, 0, 0, {0}}, {0, 800, 600, {0, 60, 75}}, {0, 1024, 768, {0, 60, 85}}, {0, 1280, 1024, {0, 60}}};
    for (uint32_t i = 0; i < 4; ++i) {
        const UiOptGrMode& e = m.modes[i];
        EXPECT_EQ(e.set, want[i].set) << i;
        EXPECT_EQ(e.width, want[i].width) << i;
        EXPECT_EQ(e.height, want[i].height) << i;
        // Checked with ASSERT because the next line builds iterators from first and count; a slice
        // beyond the array would be read out of bounds.
        ASSERT_LE(e.first + e.count, m.rates.size());
        EXPECT_EQ(std::vector<uint32_t>(m.rates.begin() + e.first, m.rates.begin() + e.first + e.count), want[i].rates)
            << i;
    }
    EXPECT_EQ(UiOptGrFindMode(m, 2, 640, 480), 0u);
    EXPECT_EQ(UiOptGrFindMode(m, 0, 1024, 768), 2u);
    EXPECT_EQ(UiOptGrFindMode(m, 0, 1600, 1200), 0u);   // no match: entry 0
}

TEST(UiOptGr, MultisampleEntriesFollowTheCapabilityBits)
{
    struct Case {
        uint32_t caps;
        std::vector<uint32_t> values, texts;
    };
    // Value 0 is offered in each case; value v from 1 to 3 needs bit 0x100 << (v - 1), and its
    // text is 1360 + v. With 0x500 bits 0x100 and 0x400 are set, giving 1 and 3, so a list index
    // is not the same as its value.
    const Case cases[] = {
        {0, {0}, {1360}},
        {0x200, {0, 2}, {1360, 1362}},
        {0x700, {0, 1, 2, 3}, {1360, 1361, 1362, 1363}},
        {0x500, {0, 1, 3}, {1360, 1361, 1363}},
    };
    for (const Case& c : cases) {
        // Four slots are enough for value 0 plus one value for each of the three bits; only the
        // first n are compared.
        uint32_t values[4], texts[4];
        const uint32_t n = UiOptGrMultisampleOffered(c.caps, values, texts);
        EXPECT_EQ(std::vector<uint32_t>(values, values + n), c.values) << c.caps;
        EXPECT_EQ(std::vector<uint32_t>(texts, texts + n), c.texts) << c.caps;
    }
}

TEST(UiOptGr, QualityLevelsAndGammaMatchThePythonModel)
{
    // Gamma both ways over a spread of values, against the rules in python.
    std::ostringstream input, mine;
    // 16.16 fixed point: 65536 is 1.0. The ends 32768 (0.5) and 229376 (3.5) map to slider 0 and
    // 1000.
    const uint32_t gammas[] = {0, 32768, 65536, 66191, 98304, 131072, 229376};
    for (uint32_t g : gammas) {
        input << "g " << g << "\n";
        mine << UiOptGrGammaToSlider(g) << "\n";
    }
    for (uint32_t s : {0u, 1u, 166u, 170u, 500u, 999u, 1000u}) {
        input << "s " << s << "\n";
        mine << UiOptGrSliderToGamma(s) << "\n";
    }
    // The model prints one line per input line, so both streams must list the values in the same
    // order. int() cuts toward zero, and the C++ side must cut the same way: slider 170 gives 1.01
    // * 65536 = 66191.36, hence 66191. Going back, 66191 gives 169.998 and so 169, which means a
    // round trip can lose one step.
    const std::string oracle = KvRunPython(R"PY(
import sys
for line in sys.stdin:
    k, v = line.split(); v = int(v)
    if k == "g":
        g = v / 65536.0 if v else 1.0
        print(max(0, int((g - 0.5) / 3 * 1000)))
    else:
        print(int((v * 3 * 0.001 + 0.5) * 65536))
)PY",
                                           input.str());
    EXPECT_EQ(mine.str(), oracle);
    // A stored 0 counts as gamma 1.0: (1.0 - 0.5) / 3 * 1000 = 166.67, cut to 166.
    EXPECT_EQ(UiOptGrGammaToSlider(0), 166u);
    EXPECT_EQ(UiOptGrSliderToGamma(170), 66191u);

    // Slider level from the settings; a stored terrain detail of 4 is clamped to 3.
    EXPECT_EQ(UiOptGrCurrentQuality(1, false, 0, 1), 0u);
    // Differs from the call above only in the second argument, which alone lifts the level from 0
    // to 2.
    EXPECT_EQ(UiOptGrCurrentQuality(1, true, 0, 1), 2u);
    EXPECT_EQ(UiOptGrCurrentQuality(2, false, 3, 3), 3u);
    EXPECT_EQ(UiOptGrCurrentQuality(4, false, 2, 2), 2u);
    EXPECT_EQ(UiOptGrCurrentQuality(0, false, 0, 0), 0u);
}

class UiOptGrPage : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();
        g_grWorld = GrOptWorld{};
        // Recorded by the fake, so GrDeviceGetStateSet reports set 2 and the page opens on the
        // windowed entry.
        GrDeviceSelectStateSet(FrGetDevice(), 2);
        // Both sets get the same values because the page can switch between them. Caps 0x200
        // offers two multisample items, and 800 x 600 is the size at which the scale list stays
        // disabled.
        for (uint32_t set : {0u, 2u}) {
            GrDeviceSetState(FrGetDevice(), set, GR_STATE_CAPS, 0x200);
            GrDeviceSetState(FrGetDevice(), set, GR_STATE_WIDTH, 800);
            GrDeviceSetState(FrGetDevice(), set, GR_STATE_HEIGHT, 600);
        }
        GrFakeScriptValidate(nullptr);
    }
    void TearDown() override
    {
        // The validate script belongs to the fake and not to the fixture, so it is removed here as
        // well; otherwise a script left by a test that stopped early could answer for a later one.
        GrFakeScriptValidate(nullptr);
        UiKitTest::TearDown();
    }
    // Stores the handle that Child() looks under, so a test that opens a second page destroys the
    // first one before calling this again.
    HFrame Open()
    {
        page = FrCreate(0, 0, 40, UiOptGraphicsPageProc, 0, u"Graphics");
        Step();
        return page;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(page, id); }
    // Plays a user's choice in two parts: the message sets the list's selection, then the
    // notification tells the page about it. The ASSERT leaves only this helper, so a missing list
    // marks the test failed but the caller's next lines still run.
    void Choose(int32_t list, int32_t index)
    {
        const HFrame l = Child(list);
        ASSERT_NE(l, 0u);
        FrSendMsg(l, CTL_DROP_LIST_MSG_CHOOSE, uint32_t(index), nullptr);
        FrNotifyParent(l, CTL_DROP_LIST_CHANGED, uintptr_t(index), 0);
    }
    int32_t Chosen(int32_t list) const
    {
        // -1 stays if the list doesn't answer, so a missing reply can't pass for item 0.
        int32_t index = -1;
        FrSendMsg(Child(list), CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&index), nullptr);
        return index;
    }
    uint32_t Items(int32_t list) const
    {
        uint32_t count = 0;
        FrSendMsg(Child(list), CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), &count);
        return count;
    }
    // The countdown's message as the kit decodes it ("T1416{...}" with the seconds in hex).
    std::string CountdownText() const
    {
        const HFrame c = Child(UI_OPT_GR_COUNTDOWN);
        if (c == 0) return "";
        const UiKitNode n = UiKitSnapshot(c);
        std::string all;
        // A std::function because the lambda has to call itself for the children. Texts are joined
        // with "|" to keep neighbours apart; the narrowing of each character is only meant for
        // plain ASCII such as the kit's decoded form.
        std::function<void(const UiKitNode&)> walk = [&](const UiKitNode& x) {
            for (const std::u16string& t : x.texts) all += std::string(t.begin(), t.end()) + "|";
            for (const UiKitNode& k : x.children) walk(k);
        };
        walk(n);
        return all;
    }
    HFrame page = 0;
};

TEST_F(UiOptGrPage, ListsMultisampleAndScaleAtWindowed800x600)
{
    Open();
    ASSERT_NE(FrIsValid(page), 0u);
    EXPECT_EQ(Items(UI_OPT_GR_RESOLUTION), 4u);
    EXPECT_EQ(Chosen(UI_OPT_GR_RESOLUTION), 0);
    // The windowed entry has the single rate 0, so there is nothing to pick and the list is
    // disabled.
    EXPECT_EQ(Items(UI_OPT_GR_REFRESH), 1u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_GR_REFRESH)), 0u);
    EXPECT_EQ(Items(UI_OPT_GR_MULTISAMPLE), 2u);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_GR_SCALE)), 0u);   // 800 x 600: disabled
    ASSERT_NE(Child(UI_OPT_GR_ADVANCED), 0u);

    // Item 1 carries value 2 with caps 0x200. The preference and the device must receive the
    // value, not the index, and both state sets are written so that the setting holds after a
    // switch between windowed and full screen.
    Choose(UI_OPT_GR_MULTISAMPLE, 1);
    EXPECT_EQ(PrefGetOption(UI_PREF_OPTION_MULTISAMPLE), 2);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 2, GR_STATE_MULTISAMPLE), 2u);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_MULTISAMPLE), 2u);
    EXPECT_EQ(Child(UI_OPT_GR_COUNTDOWN), 0u);   // windowed: no countdown
    FrDestroy(page);
}

TEST_F(UiOptGrPage, AFullScreenChangeCountsDownAndRevertsOrIsKept)
{
    Open();
    Choose(UI_OPT_GR_RESOLUTION, 2);   // 1024 x 768
    EXPECT_EQ(GrDeviceGetStateSet(FrGetDevice()), 0u);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_WIDTH), 1024u);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_HEIGHT), 768u);
    ASSERT_NE(Child(UI_OPT_GR_COUNTDOWN), 0u);
    Step();
    EXPECT_NE(CountdownText().find("T1416"), std::string::npos) << CountdownText();
    // The kit prints the number in hex, so 15 seconds appears as f.
    EXPECT_NE(CountdownText().find("f"), std::string::npos) << CountdownText();   // 15 seconds
    // 14 s of the manual clock: still counting.
    Steps(14 * 10, 100);
    ASSERT_NE(Child(UI_OPT_GR_COUNTDOWN), 0u);
    // Each second's timer fires up to a step late: within 4 s more it is over.
    Steps(40, 100);
    EXPECT_EQ(Child(UI_OPT_GR_COUNTDOWN), 0u);
    EXPECT_EQ(GrDeviceGetStateSet(FrGetDevice()), 2u);   // reverted to the windowed entry
    EXPECT_EQ(Chosen(UI_OPT_GR_RESOLUTION), 0);

    // The keep button keeps the mode.
    Choose(UI_OPT_GR_RESOLUTION, 3);   // 1280 x 1024
    const HFrame countdown = Child(UI_OPT_GR_COUNTDOWN);
    ASSERT_NE(countdown, 0u);
    // Sends the button's choice straight to the page instead of clicking it, so the test also has
    // to destroy the dialog itself. The notification goes first because it needs the live handle
    // as its sender.
    FrNotifyParent(countdown, DLG_MSG_CHOSE_6, 0, 0);
    FrDestroy(countdown);
    // The list's user value now holds index 3, the entry that was kept.
    EXPECT_EQ(FrGetUserValue(Child(UI_OPT_GR_RESOLUTION)), 3u);
    EXPECT_EQ(GrDeviceGetStateSet(FrGetDevice()), 0u);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_WIDTH), 1280u);
    FrDestroy(page);
}

TEST_F(UiOptGrPage, AModeThatFailsRevertsAndAFailedRevertAlerts)
{
    Open();
    int answers = 0;
    // The first call compares 1 > 1 and fails, the second 2 > 1 and succeeds. The script refers to
    // a local, so it must be replaced before the test returns.
    GrFakeScriptValidate([&answers] { return ++answers > 1; });   // the change fails, the revert works
    Choose(UI_OPT_GR_RESOLUTION, 1);
    EXPECT_EQ(GrDeviceGetStateSet(FrGetDevice()), 2u);
    EXPECT_EQ(Chosen(UI_OPT_GR_RESOLUTION), 0);
    EXPECT_EQ(Child(UI_OPT_GR_COUNTDOWN), 0u);
    EXPECT_NE(Child(UI_OPT_GR_FAILED), 0u);

    // Cleared so that only an alert raised by the next change counts. With every validation
    // failing, neither the new mode nor the way back is accepted.
    UiKitSessionCalls().clear();
    GrFakeScriptValidate([] { return false; });
    Choose(UI_OPT_GR_RESOLUTION, 2);
    bool alerted = false;
    for (const UiKitCall& c : UiKitSessionCalls())
        if (c.fn == "AlertShow" && !c.args.empty() && c.args[0] == ConstGetTxtEmb(UI_OPT_GR_ALERT_TEXT)) alerted = true;
    EXPECT_TRUE(alerted);
    GrFakeScriptValidate(nullptr);
    FrDestroy(page);
}

TEST_F(UiOptGrPage, QualityLevelsApplyAndStoreEachColumn)
{
    Open();
    // All levels run on one page, so each has to overwrite what the level before it left behind.
    // Each column is checked where it is applied, and terrain, shadow, texture and player
    // resolution also in the preferences.
    for (uint32_t level = 0; level < 4; ++level) {
        const HFrame slider = Child(UI_OPT_GR_QUALITY);
        FrSendMsg(slider, CTL_SLIDER_MSG_SET_VALUE, level, nullptr);
        FrNotifyParent(slider, CTL_SLIDER_CHANGED, level, 0);
        const UiOptGrQualityLevel& q = UI_OPT_GR_QUALITY_LEVELS[level];
        EXPECT_EQ(g_grWorld.map[2], q.terrain) << level;
        EXPECT_EQ(g_grWorld.map[1], q.reflection) << level;
        EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_MATERIAL_LEVEL), q.shader) << level;
        EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 2, GR_STATE_TEXTURE_OPTION), q.filtering) << level;
        EXPECT_EQ(g_grWorld.shadow, q.shadow) << level;
        EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 2, GR_STATE_TEXTURE_DETAIL), q.texture) << level;
        EXPECT_EQ(g_grWorld.postProc, q.postProcess) << level;
        EXPECT_EQ(PrefGetFlag(UI_OPT_GR_FLAG_PLAYER_RESOLUTION), q.playerResolution) << level;
        EXPECT_EQ(PrefGetOption(PREF_OPTION_TERRAIN_QUALITY), int32_t(q.terrain)) << level;
        EXPECT_EQ(PrefGetOption(PREF_OPTION_SHADOW_QUALITY), int32_t(q.shadow)) << level;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), q.texture) << level;
    }
    // The loop compares the page with the table itself and would follow any edit of it; this pins
    // one value of the top level.
    EXPECT_EQ(UI_OPT_GR_QUALITY_LEVELS[3].filtering, 1u);
    FrDestroy(page);
}

TEST_F(UiOptGrPage, AdvancedGammaAutoDetectionAndPostProcessing)
{
    // Set before Open() in both sets, so that the check after auto-detection can tell an untouched
    // shader level from a rewritten one.
    GrDeviceSetState(FrGetDevice(), 0, GR_STATE_MATERIAL_LEVEL, 2);
    GrDeviceSetState(FrGetDevice(), 2, GR_STATE_MATERIAL_LEVEL, 2);
    Open();
    const HFrame advanced = Child(UI_OPT_GR_ADVANCED);
    ASSERT_NE(advanced, 0u);
    const HFrame gamma = FrGetChildById(advanced, UI_OPT_GR_GAMMA);
    ASSERT_NE(gamma, 0u);
    int32_t value = -1;
    FrSendMsg(gamma, CTL_SLIDER_MSG_GET_VALUE, 0, &value);
    EXPECT_EQ(value, 166);   // stored gamma 0 is 1.0
    FrSendMsg(gamma, CTL_SLIDER_MSG_SET_VALUE, 170, nullptr);
    FrNotifyParent(gamma, CTL_SLIDER_CHANGED, 170, 0);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_GAMMA), 66191u);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 2, GR_STATE_GAMMA), 66191u);
    EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_FULLSCREEN_GAMMA), 66191u);
    EXPECT_NE(FrIsEnabled(FrGetChildById(advanced, UI_OPT_GR_POSTPROCESS)), 0u);   // back end 3

    // Auto-detection: the recommended settings, vertical sync on, gamma 170,
    // the shader quality left alone.
    FrSendMsg(gamma, CTL_SLIDER_MSG_SET_VALUE, 500, nullptr);
    FrNotifyParent(gamma, CTL_SLIDER_CHANGED, 500, 0);
    const HFrame detect = FrGetChildById(advanced, UI_OPT_GR_AUTODETECT);
    ASSERT_NE(detect, 0u);
    FrNotifyParent(detect, CTL_BTN_CLICKED, 0, 0);
    // Asks for the recommendation separately and compares the applied settings with it, so no
    // hardware-dependent values are written into the test.
    PrefGraphics r{};
    PrefRecommendGraphics(true, &r);
    EXPECT_EQ(g_grWorld.shadow, r.shadowQuality);
    EXPECT_EQ(g_grWorld.map[2], r.terrainQuality);
    EXPECT_EQ(g_grWorld.map[1], r.reflections);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 2, GR_STATE_TEXTURE_DETAIL), r.textureLod);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_VSYNC), 1u);
    EXPECT_EQ(PrefGetFlag(UI_PREF_FLAG_VERTICAL_SYNC), 1u);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_GAMMA), 66191u);
    EXPECT_EQ(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_MATERIAL_LEVEL), 2u);
    FrDestroy(page);

    // Back end 2: post-processing is not offered.
    g_grWorld.backEnd = 2;
    Open();
    EXPECT_EQ(FrIsEnabled(FrGetChildById(Child(UI_OPT_GR_ADVANCED), UI_OPT_GR_POSTPROCESS)), 0u);
    FrDestroy(page);
}

TEST_F(UiOptGrPage, TheFrameworkBroadcastsReselectTheMultisampleAndScaleItems)
{
    Open();
    ASSERT_EQ(Chosen(UI_OPT_GR_MULTISAMPLE), 0);
    // The device's multisampling changed elsewhere: broadcast 56 of type 3
    // re-selects its item (value 2 is the second item with bit 0x200);
    // another type leaves the list alone.
    GrDeviceSetState(FrGetDevice(), 2, GR_STATE_MULTISAMPLE, 2);
    // The first word is the type that decides whether the list reacts.
    const uint32_t other[2] = {1, 0}, three[2] = {3, 0};
    FrBroadcast(FR_MSG_INPUT_STATE, reinterpret_cast<uintptr_t>(other), nullptr);
    EXPECT_EQ(Chosen(UI_OPT_GR_MULTISAMPLE), 0);
    FrBroadcast(FR_MSG_INPUT_STATE, reinterpret_cast<uintptr_t>(three), nullptr);
    EXPECT_EQ(Chosen(UI_OPT_GR_MULTISAMPLE), 1);

    // 63 (the screen size changed): the scale item follows the interface's
    // text size step; the list is enabled only above 800 x 600.
    const int32_t step = FrGetTextSizeStep();
    const uint32_t pixels[2] = {1024, 768};
    FrSetTextSizeStep(2);
    FrBroadcast(FR_MSG_SCREEN_SIZE, reinterpret_cast<uintptr_t>(pixels), nullptr);
    // The item is the step plus one: step 2 selects item 3, and step -1 below selects item 0.
    EXPECT_EQ(Chosen(UI_OPT_GR_SCALE), 3);
    EXPECT_EQ(FrIsEnabled(Child(UI_OPT_GR_SCALE)), 0u) << "800 x 600";
    // Both broadcasts carry 1024 x 768, yet the list was still disabled after the first. The
    // enabling follows the width and height in the device's state, so these must change before the
    // second broadcast.
    GrDeviceSetState(FrGetDevice(), 2, GR_STATE_WIDTH, 1024);
    GrDeviceSetState(FrGetDevice(), 2, GR_STATE_HEIGHT, 768);
    FrSetTextSizeStep(-1);
    FrBroadcast(FR_MSG_SCREEN_SIZE, reinterpret_cast<uintptr_t>(pixels), nullptr);
    EXPECT_EQ(Chosen(UI_OPT_GR_SCALE), 0);
    EXPECT_NE(FrIsEnabled(Child(UI_OPT_GR_SCALE)), 0u) << "1024 x 768";
    FrSetTextSizeStep(step);
    FrDestroy(page);
}

} // namespace
