// The floaters over agents: the speech bubble's text cleaning, the box
// layout and the overlap pass's stacking (tables worked out by hand from
// the rules), a bubble's life over the made game view on the manual clock,
// name plates' clicks, hovering and distance fade, and the pass over real
// bubbles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/AtFloater.h"
#include "Products/Kv/GameView/AtInt.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "TestSupport/KvTest.h"

// The avatars' heights (unset: 0) and the chat filter level the bubbles
// clean their texts with.
std::map<uint32_t, float> g_atHeights;
uint32_t g_atFilterLevel = 0;
float AvGetHeight(uint32_t agent)
{
    const auto it = g_atHeights.find(agent);
    return it != g_atHeights.end() ? it->second : 0.0f;
}
uint32_t PrefGetChatFilterLevel() { return g_atFilterLevel; }
// The avatars' positions the tests script (GmViewEventsTest.cpp's fake).
extern std::map<uint32_t, Vec3> g_evPlaces;

namespace {

// A literal text (string 8 is its parameter as it stands).
EncodedText TextEncodeLiteral(const char16_t* text) { return TextEncodeIdArgs(8, 7, text, 0); }

TEST(AtFloaterTextTest, BubbleTextsLoseLinkCodesAndParagraphTagsAndLongOnesAreCut)
{
    const std::u16string forty = u"0123456789012345678901234567890123456789";
    const std::u16string thirtyOne = forty.substr(0, 31);
    const struct Case {
        std::u16string in;
        bool shortText;
        std::u16string out;
    } cases[] = {
        {u"[Sword;123] for sale", false, u"[Sword] for sale"},
        {u"[A;1] and [B;22]", false, u"[A] and [B]"},
        {u"[;1] and [B;2]", false, u"[;1] and [B;2]"},     // ';' right after '[': the step stops
        {u"[A;] and [B;2]", false, u"[A;] and [B;2]"},     // ']' right after ';'
        {u"[A;1 no end", false, u"[A;1 no end"},
        {u"[A] plain", false, u"[A] plain"},               // no ';' at all
        {u"Hi<p>there", false, u"Hithere"},
        {u"a<p>b<p>c", false, u"abc"},
        {u"<b>x<p>y", false, u"<b>x<p>y"},                 // another tag stops the step
        {forty, true, forty.substr(0, 28) + u"..."},
        {forty, false, forty},
        {thirtyOne, true, thirtyOne},
        {u"", true, u""},
    };
    for (const Case& c : cases) {
        std::u16string text = c.in;
        AtMonologFilter(&text, 0, c.shortText);
        EXPECT_EQ(text, c.out) << std::string(c.in.begin(), c.in.end());
    }
    // The chat filter at the level, after the link codes went.
    const struct Filtered {
        uint32_t level;
        std::u16string in, out;
    } filtered[] = {
        {3, u"[ass;12] ass", u"[---] ---"},
        {0, u"[ass;12] ass", u"[ass] ass"},
        {3, u"classic", u"classic"},
    };
    for (const Filtered& f : filtered) {
        std::u16string text = f.in;
        AtMonologFilter(&text, f.level, false);
        EXPECT_EQ(text, f.out) << f.level << " " << std::string(f.in.begin(), f.in.end());
    }
}

// The fade's bounds: 0 at the start, 255 at the fade-in end and still at
// the fade-out start, 0 at the end; between them the nearest integer.
TEST(AtFloaterTextTest, ARisingTextsAlphaMeetsItsBounds)
{
    const struct Case {
        uint32_t motion;
        float progress;
        uint32_t alpha;
    } cases[] = {
        {0, 0, 0},      {0, 0.01f, 51},  {0, 0.05f, 255}, {0, 0.3f, 255}, {0, 0.5f, 255},
        {0, 0.6f, 204}, {0, 0.99f, 5},   {0, 1, 0},       {1, 0, 0},      {1, 0.1f, 102},
        {1, 0.24f, 245}, {1, 0.25f, 255}, {1, 0.75f, 255}, {1, 0.9f, 102}, {1, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(AtFloatFadeAlpha(c.motion, c.progress), c.alpha) << c.motion << " " << c.progress;
}

TEST(AtFloaterLayoutTest, BoxesCentreOnTheAnchorAndStayInsideTheViewHorizontally)
{
    const float offset[2] = {0, 0};
    const struct Case {
        float anchor[2];
        float w, h, view;
        AtBox box;
    } cases[] = {
        {{50, 40}, 20, 10, 100, {40, 35, 60, 45}},
        {{95, 40}, 20, 10, 100, {79, 35, 99, 45}},     // the right edge pinned at 99
        {{3, 40}, 20, 10, 100, {1, 35, 21, 45}},       // the left edge at 1
        {{50, 40}, 120, 10, 100, {-21, 35, 99, 45}},   // wider than the view: right pinned, left below 1
        {{50, -400}, 20, 10, 100, {40, -405, 60, -395}},   // no vertical clamp
    };
    for (const Case& c : cases) {
        const AtBox b = AtLayoutBox(c.anchor, offset, c.w, c.h, c.view);
        EXPECT_FLOAT_EQ(b.x0, c.box.x0);
        EXPECT_FLOAT_EQ(b.y0, c.box.y0);
        EXPECT_FLOAT_EQ(b.x1, c.box.x1);
        EXPECT_FLOAT_EQ(b.y1, c.box.y1);
    }
    const float shifted[2] = {-5, 7};
    const float anchor[2] = {50, 40};
    const AtBox b = AtLayoutBox(anchor, shifted, 20, 10, 100);
    EXPECT_FLOAT_EQ(b.x0, 35);
    EXPECT_FLOAT_EQ(b.y0, 42);
}

TEST(AtFloaterLayoutTest, TheOverlapPassStacksLaterBoxesAboveEarlierOnes)
{
    const struct Case {
        const char* name;
        std::vector<AtBox> in, out;
    } cases[] = {
        {"same place", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 10}, {0, 10, 10, 20}}},
        {"touching", {{0, 0, 10, 10}, {0, 10, 10, 20}}, {{0, 0, 10, 10}, {0, 10, 10, 20}}},
        {"side by side", {{0, 0, 10, 10}, {10, 2, 20, 12}}, {{0, 0, 10, 10}, {10, 2, 20, 12}}},
        {"three in a pile", {{0, 0, 10, 10}, {0, 2, 10, 12}, {0, 4, 10, 14}},
         {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 20, 10, 30}}},
        // The third first clears the second, then meets the first only
        // after... nothing: it is tested again from its predecessor.
        {"raised past a neighbour", {{0, 0, 10, 10}, {20, 5, 30, 15}, {5, 8, 25, 18}},
         {{0, 0, 10, 10}, {20, 5, 30, 15}, {5, 15, 25, 25}}},
        // The second goes above the first; the third passes the second,
        // is raised above the first, then meets the second again.
        {"restart", {{0, 0, 30, 30}, {20, 1, 40, 6}, {25, 2, 35, 7}},
         {{0, 0, 30, 30}, {20, 30, 40, 35}, {25, 35, 35, 40}}},
    };
    for (const Case& c : cases) {
        std::vector<AtBox> boxes = c.in;
        AtStackBoxes(boxes.data(), uint32_t(boxes.size()));
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_FLOAT_EQ(boxes[i].y0, c.out[i].y0) << c.name << " " << i;
            EXPECT_FLOAT_EQ(boxes[i].y1, c.out[i].y1) << c.name << " " << i;
            EXPECT_FLOAT_EQ(boxes[i].x0, c.out[i].x0) << c.name << " " << i;
        }
    }
}

TEST(AtFloaterLayoutTest, TheTailSitsUnderTheAgentButInsideTheBubble)
{
    const struct Case {
        float anchorX, positionX, boxWidth, contentWidth, tail;
    } cases[] = {
        {100, 100, 60, 60, 4},    // the agent at the left edge
        {90, 100, 60, 60, 4},     // left of it
        {130, 100, 60, 60, 26},   // in the middle: 30 - 4
        {200, 100, 60, 60, 48},   // far right: 60 - 12
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AtMonologTailLeft(c.anchorX, c.positionX, c.boxWidth, c.contentWidth), c.tail) << c.anchorX;
}

// Over the made game view: the view's transforms set to identity, so an
// agent at (x, y, z) projects to (x / z', y / z') with z' its anchor's
// depth (a bubble's anchor is 12 + height above the position, smaller z).
class AtFloaterTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        for (town = 1; town < CONST_MISSION_COUNT; ++town) {
            const ConstMissionRecord* m = ConstGetMission(town);
            if (m->mapType != 4 && m->mapType != 14 && m->value10 == 0 && m->name != 0) break;
        }
        ASSERT_LT(town, CONST_MISSION_COUNT);
        GmPersonCreateCollector();
        HudEnterMap(town, 1, 0, 0);
        HudSetOwnCharacter(1, 50);
        g_atHeights.clear();
        g_atFilterLevel = 0;
        g_evPlaces.clear();
        view = FrCreate(parent, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&connect), nullptr);
        Step();
        GmViewGetSize(viewSize);
        ASSERT_GT(viewSize[0], 0.0f);
        GrTransIdentity(GR_STACK_VIEW);
        GrTransIdentity(GR_STACK_PROJECTION);
    }
    void TearDown() override
    {
        if (view != 0 && FrIsValid(view) != 0) FrDestroy(view);
        view = 0;
        Step();
        g_evPlaces.clear();
        HudKitTest::TearDown();
        GmPersonDestroyCollector();
    }
    // An agent with an avatar whose bubble anchor projects to (nx, ny).
    void PlaceAgent(uint32_t agent, float nx, float ny)
    {
        HudFake().avatars.insert(agent);
        // Bubble anchors lie 12 above the position (height 0): depth 100.
        g_evPlaces[agent] = Vec3{nx * 100, ny * 100, 112};
    }
    HFrame Bubble(uint32_t agent) const { return FrGetChildById(view, int32_t(0x2000000 + agent)); }
    // The pass with the view's transforms at identity (a UI step's world
    // draw sets the camera's).
    void Pass()
    {
        GrTransIdentity(GR_STACK_VIEW);
        GrTransIdentity(GR_STACK_PROJECTION);
        AtAvoidPass();
    }
    bool WaitShown(HFrame frame)
    {
        for (int i = 0; i < 100; ++i) {
            AtState s{};
            if (AtGetState(frame, &s) && !s.shown.empty()) return true;
            Step();
        }
        return false;
    }
    uint32_t town = 0;
    uint32_t connect = 0;
    HFrame view = 0;
    float viewSize[2] = {};
};

// A said line: the bubble is made hidden, shows once its text is decoded
// and cleaned, stays 1 + 0.075 s per character shown, fades for 1 s and is
// gone. (The kit's decoder shows a text's encoded form; the cleaning's
// cases are the table above.)
std::u16string AtDisplayOf(HFrame bubble)
{
    TArray<char16_t> chars;
    CtlTextGetDisplayText(FrGetChildById(bubble, 3), &chars);
    std::u16string out;
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) out.push_back(chars[i]);
    return out;
}

TEST_F(AtFloaterTest, ABubbleShowsItsTextForItsTimeAndFadesAway)
{
    PlaceAgent(70, 0, 0);
    const GmViewSpeech speech{70, TextEncodeLiteral(u"Hi"), 0, 0};
    HudBroadcast(0x10000017, speech);
    const HFrame bubble = Bubble(70);
    ASSERT_NE(bubble, 0u);
    ASSERT_TRUE(WaitShown(bubble));
    AtState s{};
    ASSERT_TRUE(AtGetState(bubble, &s));
    EXPECT_EQ(s.shown, AtDisplayOf(bubble));
    EXPECT_NE(FrIsShown(bubble), 0u);
    EXPECT_EQ(s.flags & AT_F_ABOVE_HEAD, AT_F_ABOVE_HEAD);
    const uint32_t stayMs = uint32_t(1000 * (1 + 0.075 * double(s.shown.size())));
    Steps((stayMs - 100) / 10, 10);
    EXPECT_FLOAT_EQ(FrGetAlpha(bubble), 1.0f) << "still shown";
    Steps(40, 10);   // 300 ms into the fade
    ASSERT_NE(FrIsValid(bubble), 0u);
    EXPECT_LT(FrGetAlpha(bubble), 1.0f);
    EXPECT_GT(FrGetAlpha(bubble), 0.0f);
    Steps(90, 10);   // past its end
    EXPECT_EQ(FrIsValid(bubble), 0u);
    EXPECT_EQ(AtAvoidCount(), 0u);
}

// A given display time starts at creation and holds whatever the text's
// length; the short flag cuts a long text to 28 characters and "...".
TEST_F(AtFloaterTest, AGivenTimeHoldsAndTheShortFlagCutsLongTexts)
{
    PlaceAgent(71, 0, 0);
    const GmViewSpeech speech{71, TextEncodeLiteral(u"This line is well over thirty-one characters long"), 500, 1};
    HudBroadcast(0x10000017, speech);
    const HFrame bubble = Bubble(71);
    ASSERT_TRUE(WaitShown(bubble));
    AtState s{};
    ASSERT_TRUE(AtGetState(bubble, &s));
    const std::u16string display = AtDisplayOf(bubble);
    ASSERT_GT(display.size(), 31u);
    EXPECT_EQ(s.shown, display.substr(0, 28) + u"...");
    EXPECT_EQ(s.flags & (AT_F_SHORT | AT_F_GIVEN_TIME), AT_F_SHORT | AT_F_GIVEN_TIME);
    Steps(160, 10);   // 1.6 s: 0.5 s shown, 1 s of fading
    EXPECT_EQ(FrIsValid(bubble), 0u);
}

// Two bubbles over agents at one place: the pass keeps the first where its
// agent puts it and raises the second just above it; a bubble whose agent
// goes behind the eye hides and comes back when it returns.
TEST_F(AtFloaterTest, ThePassStacksBubblesAndHidesThoseOutOfView)
{
    PlaceAgent(72, 0, 0);
    PlaceAgent(73, 0, 0);
    for (const uint32_t agent : {72u, 73u}) {
        const GmViewSpeech speech{agent, TextEncodeLiteral(u"Hello there"), 5000, 0};
        HudBroadcast(0x10000017, speech);
        ASSERT_TRUE(WaitShown(Bubble(agent)));
    }
    Pass();
    AtState a{}, b{};
    ASSERT_TRUE(AtGetState(Bubble(72), &a));
    ASSERT_TRUE(AtGetState(Bubble(73), &b));
    // The anchor is the view's centre.
    EXPECT_FLOAT_EQ(a.anchor[0], viewSize[0] / 2);
    EXPECT_FLOAT_EQ(a.anchor[1], viewSize[1] / 2);
    EXPECT_FLOAT_EQ((a.box.y0 + a.box.y1) / 2, viewSize[1] / 2) << "the first stays centred on its agent";
    EXPECT_FLOAT_EQ(b.box.y0, a.box.y1) << "the second sits on the first";
    EXPECT_FLOAT_EQ(b.box.x0, a.box.x0);
    Step();   // the placement applies at the next layout
    float pos[2] = {};
    FrGetGeometry(Bubble(73), pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos[1], b.position[1]);

    g_evPlaces[73].z = -50;   // behind the eye
    Pass();
    ASSERT_TRUE(AtGetState(Bubble(73), &b));
    EXPECT_EQ(b.flags & AT_F_HIDDEN, AT_F_HIDDEN);
    EXPECT_EQ(FrIsShown(Bubble(73)), 0u);
    g_evPlaces[73].z = 112;
    Pass();
    ASSERT_TRUE(AtGetState(Bubble(73), &b));
    EXPECT_EQ(b.flags & AT_F_HIDDEN, 0u);
    EXPECT_NE(FrIsShown(Bubble(73)), 0u);
    // An agent outside the view's square hides its bubble too.
    g_evPlaces[73].x = 150;
    Pass();
    ASSERT_TRUE(AtGetState(Bubble(73), &b));
    EXPECT_EQ(b.flags & AT_F_HIDDEN, AT_F_HIDDEN);
}

// Name plates: made hidden, shown by the pass; a left press selects the
// agent (kind 3 with the double-click bit), other buttons do nothing;
// hovering reports the agent and 0; a plate that is not interactive does
// neither.
std::vector<std::vector<uint32_t>> g_atHeard;
uint32_t AtListener(const FrMsgRecord* r, uintptr_t arg, void*)
{
    if (r->message == 0x100000b0) {
        const auto* w = reinterpret_cast<const uint32_t*>(arg);
        g_atHeard.push_back({r->message, w[0], w[1]});
    } else if (r->message == 0x10000183) {
        g_atHeard.push_back({r->message, uint32_t(arg)});
    }
    return 0;
}

TEST_F(AtFloaterTest, NamePlatesSelectAndHoverTheirAgent)
{
    HudFake().avatars.insert(80);
    g_evPlaces[80] = Vec3{0, 0, 50};   // a plate's anchor is 2 below the position: depth 52
    AvLabelMsg label{};
    label.agent = 80;
    label.visible = 1;
    label.visibleAgain = 1;
    label.name = TextEncodeLiteral(u"Someone");
    label.priority = -3;
    HudBroadcast(0x10000019, label);
    const HFrame plate = FrGetChildById(view, 0x3000000 + 80);
    ASSERT_NE(plate, 0u);
    AtState s{};
    ASSERT_TRUE(AtGetState(plate, &s));
    EXPECT_EQ(s.flags & (AT_F_HIDDEN | AT_F_BACKGROUND | AT_F_INTERACTIVE | AT_F_DARK),
              AT_F_HIDDEN | AT_F_BACKGROUND | AT_F_INTERACTIVE);
    Pass();
    ASSERT_TRUE(AtGetState(plate, &s));
    EXPECT_EQ(s.flags & AT_F_HIDDEN, 0u);
    EXPECT_NE(FrIsShown(plate), 0u);

    const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 992, AtListener, 0, nullptr);
    FrRegisterMsg(listener, 0x100000b0);
    FrRegisterMsg(listener, 0x10000183);
    g_atHeard.clear();
    const struct Press {
        uint32_t button, doubleClick, captured;
    } presses[] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 2}, {0, 0, 0}};
    for (const Press& p : presses) {
        FrMouseRecord press{p.button, p.doubleClick, 5, 5, 1, p.captured, 0};
        FrSendFrameMsg(FrResolve(plate), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
    }
    FrSendFrameMsg(FrResolve(plate), FR_MSG_MOUSE_OVER, 1, nullptr);
    FrSendFrameMsg(FrResolve(plate), FR_MSG_MOUSE_OVER, 0, nullptr);
    EXPECT_EQ(g_atHeard, (std::vector<std::vector<uint32_t>>{
                             {0x100000b0, 2, 80}, {0x100000b0, 3, 80}, {0x10000183, 80}, {0x10000183, 0}}));

    // The refresh takes the flags away (and an order of -2 makes it dark).
    label.visibleAgain = 0;
    label.priority = -2;
    HudBroadcast(0x1000001b, label);
    ASSERT_TRUE(AtGetState(plate, &s));
    EXPECT_EQ(s.flags & (AT_F_INTERACTIVE | AT_F_DARK), AT_F_DARK);
    g_atHeard.clear();
    FrMouseRecord press{0, 0, 5, 5, 1, 1, 0};
    FrSendFrameMsg(FrResolve(plate), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
    FrSendFrameMsg(FrResolve(plate), FR_MSG_MOUSE_OVER, 1, nullptr);
    EXPECT_TRUE(g_atHeard.empty());
    FrDestroy(listener);
}

// A plate fades with the squared distance from the camera: 2000 units away
// e = (4e6 - 1e6) x 1.25e-7 = 0.375, opacity 0.45 x 0.625 + 0.55; within
// 1000 opaque; 3000 or more 0.55. Preference 60 keeps it opaque.
TEST_F(AtFloaterTest, NamePlatesFadeWithTheCamerasDistanceUnlessPreferenceSixtyIsOn)
{
    Vec3 eye{}, target{};
    float fov = 0;
    GmCamGetView(&eye, &target, &fov);
    HudFake().avatars.insert(81);
    AvLabelMsg label{};
    label.agent = 81;
    label.name = TextEncodeLiteral(u"Far");
    const struct Case {
        float distance, alpha;
    } cases[] = {{2000, 0.45f * 0.625f + 0.55f}, {500, 1.0f}, {3000, 0.55f}, {5000, 0.55f}};
    for (const Case& c : cases) {
        g_evPlaces[81] = Vec3{eye.x + c.distance, eye.y, eye.z};
        HudBroadcast(0x10000019, label);
        const HFrame plate = FrGetChildById(view, 0x3000000 + 81);
        ASSERT_NE(plate, 0u);
        EXPECT_NEAR(FrGetAlpha(plate), c.alpha, 1e-5f) << c.distance;
    }
    g_evPlaces[81] = Vec3{eye.x + 2000, eye.y, eye.z};
    HudFake().prefFlags[60] = 1;
    const PrefMsgValue on{60, 1};
    HudBroadcast(PREF_MSG_FLAG, on);
    const HFrame plate = FrGetChildById(view, 0x3000000 + 81);
    EXPECT_FLOAT_EQ(FrGetAlpha(plate), 1.0f);
    HudFake().prefFlags[60] = 0;
    const PrefMsgValue off{60, 0};
    HudBroadcast(PREF_MSG_FLAG, off);
    EXPECT_NEAR(FrGetAlpha(plate), 0.45f * 0.625f + 0.55f, 1e-5f);
}

// Rising texts: motion 1 (no fast flag) rises 25 units a second over 50
// and lives 2 s, motion 0 (fast) 40 a second and 1.25 s. At every tick the
// text's alpha follows the part of the distance covered (the float's own
// rise): from 0 to 255 at the fade-in end (0.25 or 0.05 of the distance),
// 255 until the fade-out start (0.75 or 0.5), then down to 0 at the end.
std::vector<uint32_t> g_atTints;
uint32_t AtTintRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_TEXT_MSG_TINT && arg != 0) g_atTints.push_back(*reinterpret_cast<const uint32_t*>(arg));
    return FrCallBaseProc(record, arg, out);
}

TEST_F(AtFloaterTest, RisingTextsFadeInHoldFadeOutAndEndOnTime)
{
    const struct Case {
        uint32_t fast;
        float fadeIn, fadeOut;
        uint32_t lifeMs;   // 50 units at 25 or 40 a second
    } cases[] = {{0, 0.25f, 0.75f, 2000}, {1, 0.05f, 0.5f, 1250}};
    uint32_t agent = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fast);
        PlaceAgent(++agent, 0, 0);
        const AvTextMsg record{agent, 0, TextEncodeLiteral(u"+5"), 0xFF20A040, 0, c.fast};
        HudBroadcast(0x1000000d, record);
        const HFrame floater = FrGetChildById(view, int32_t(0x1000000 + agent));
        ASSERT_NE(floater, 0u);
        const HFrame text = FrGetChildById(floater, 2);
        ASSERT_NE(text, 0u);
        FrAddProc(text, AtTintRecorder, 0);
        uint32_t rising = 0, holding = 0, falling = 0, ms = 0;
        float rise = -15;
        for (; ms < 3000 && FrIsValid(floater) != 0; ms += 10) {
            g_atTints.clear();
            Step(10);
            AtState st{};
            if (!AtGetState(floater, &st)) break;
            ASSERT_FALSE(g_atTints.empty()) << ms;
            ASSERT_GE(st.offset[1], rise) << "it only rises";
            rise = st.offset[1];
            const double p = (rise + 15) / 50.0;
            const double expected = p < c.fadeIn ? p * 255 / c.fadeIn : p <= c.fadeOut ? 255 : (1 - p) * 255 / (1 - c.fadeOut);
            EXPECT_NEAR(double(g_atTints.back() >> 24), expected, 1.0) << ms << " p " << p;
            EXPECT_EQ(g_atTints.back() & 0xFFFFFF, 0x20A040u) << "the colour keeps its own";
            (p < c.fadeIn ? rising : p <= c.fadeOut ? holding : falling) += 1;
        }
        EXPECT_GT(rising, 0u);
        EXPECT_GT(holding, 0u);
        EXPECT_GT(falling, 0u);
        EXPECT_EQ(FrIsValid(floater), 0u);
        // The step times are smoothed: the end lands near the motion's life.
        EXPECT_NEAR(double(ms), double(c.lifeMs), 100.0);
        EXPECT_LE(rise + 15, 50.0f);
    }
}

// Three rising texts over one agent in a row (the first stacking calls of
// the view): the first stays centred, the second overlaps it and moves
// right by its width, the third left; each moved one keeps 4 units more.
TEST_F(AtFloaterTest, RisingTextsOverOneAgentFanOutLeftAndRight)
{
    PlaceAgent(95, 0, 0);
    std::vector<AtState> made;
    for (int i = 0; i < 3; ++i) {
        GrTransIdentity(GR_STACK_VIEW);
        GrTransIdentity(GR_STACK_PROJECTION);
        const AvTextMsg record{95, 0, TextEncodeLiteral(u"+5"), 0xFFFFFFFF, 0, 0};
        HudBroadcast(0x1000000d, record);
        // Each float is a frame of its own over the agent (the last one
        // made is the newest child of that id).
        HFrame newest = 0;
        for (HFrame c = FrGetRelated(view, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(view, FR_REL_NEXT_CREATED, c))
            if (FrGetChildId(c) == int32_t(0x1000000 + 95)) newest = c;
        ASSERT_NE(newest, 0u);
        AtState s{};
        ASSERT_TRUE(AtGetState(newest, &s));
        made.push_back(s);
    }
    const float w = made[0].box.x1 - made[0].box.x0;
    ASSERT_GT(w, 0.0f);
    EXPECT_FLOAT_EQ((made[0].box.x0 + made[0].box.x1) / 2, viewSize[0] / 2);
    EXPECT_FLOAT_EQ(made[0].offset[0], 0.0f);
    EXPECT_FLOAT_EQ(made[1].box.x0, made[0].box.x0 + w);
    EXPECT_FLOAT_EQ(made[1].offset[0], w + 4);
    EXPECT_FLOAT_EQ(made[2].box.x0, made[0].box.x0 - w);
    EXPECT_FLOAT_EQ(made[2].offset[0], -(w + 4));
}

// Key-frame curves: a key's own value at its time, the first before it and
// the last after it; linear halfway the mean; smooth halfway the
// Catmull-Rom midpoint (-p0 + 9 p1 + 9 p2 - p3) / 16, the end keys
// repeated at the ends.
TEST(AtModelCurveTest, CurvesGiveTheirKeysAndInterpolateLinearlyOrSmoothly)
{
    const float keys[4][2] = {{0, 1}, {1, 3}, {2, 2}, {4, 6}};
    const struct Case {
        float t;
        bool smooth;
        double value;
    } cases[] = {
        {-1, false, 1},   {0, false, 1},   {1, false, 3},   {4, false, 6},   {9, false, 6},
        {0.5f, false, 2}, {3, false, 4},   {1, true, 3},    {2, true, 2},
        {1.5f, true, (-1 + 9 * 3 + 9 * 2 - 6) / 16.0},   // inside: p0 1, p1 3, p2 2, p3 6
        {0.5f, true, (-1 + 9 * 1 + 9 * 3 - 2) / 16.0},   // first segment: p0 = p1
        {3, true, (-3 + 9 * 2 + 9 * 6 - 6) / 16.0},      // last segment: p3 = p2
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AtCurveValue(keys, 4, c.t, c.smooth), c.value, 1e-5) << c.t << " " << c.smooth;
    const float one[1][2] = {{0.5f, 7}};
    EXPECT_FLOAT_EQ(AtCurveValue(one, 1, 0, true), 7);
    EXPECT_FLOAT_EQ(AtCurveValue(one, 0, 0, true), 0);
}

// The three curve sets against numpy's Catmull-Rom in its basis-matrix
// form (the keys as the sets list them, the end keys repeated past the
// ends, the first value before the first key and the last after the last)
// at 50 times from -0.1 to 1.4 s. Within 1e-5 of the value's size (the
// heights reach 150 in 32-bit floats).
TEST(AtModelCurveTest, TheCurveSetsMatchNumpysCatmullRom)
{
    const std::string out = KvRunPython(R"PY(
import numpy as np
sets = [
    [(True, [(0, 0.757401)]),
     (True, [(0, 0.001), (0.200865, 0.37137), (0.424039, 1.0), (0.837391, 1.0), (1.080876, 0.37137), (1.25, 0)]),
     (False, [(0, 42.102146), (1.25, 150)])],
    [(True, [(0, 0.757401), (0.07879, 1.230104), (0.248886, 0.88414)]),
     (True, [(0, 1.0), (1.12, 1.0), (1.25, 0)]),
     (True, [(0, 42.102146), (1.25, 150)])],
    [(False, [(0, 0.432134), (0.218691, 0.757401)]),
     (False, [(0, 1.0), (1.12, 1.0), (1.25, 0)]),
     (False, [(0, 22.102146)])],
]
M = 0.5 * np.array([[0, 2, 0, 0], [-1, 0, 1, 0], [2, -5, 4, -1], [-1, 3, -3, 1]])
def value(smooth, keys, t):
    times = np.array([k[0] for k in keys])
    values = np.array([k[1] for k in keys])
    if t <= times[0]:
        return values[0]
    if t >= times[-1]:
        return values[-1]
    k = int(np.searchsorted(times, t, side="right")) - 1
    u = (t - times[k]) / (times[k + 1] - times[k])
    if not smooth:
        return values[k] + u * (values[k + 1] - values[k])
    p = values[[max(k - 1, 0), k, k + 1, min(k + 2, len(values) - 1)]]
    return np.array([1, u, u * u, u ** 3]) @ M @ p
for s, curves in enumerate(sets):
    for c, (smooth, keys) in enumerate(curves):
        for t in np.linspace(-0.1, 1.4, 50):
            print(s, c, repr(float(t)), repr(float(value(smooth, keys, t))))
)PY");
    std::istringstream in(out);
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        uint32_t set = 0, curve = 0;
        double t = 0, expected = 0;
        if (!(f >> set >> curve >> t >> expected)) continue;
        ++rows;
        EXPECT_NEAR(AtCurveSetValue(set, curve, float(t)), expected, 1e-5 * std::max(1.0, std::fabs(expected))) << line;
    }
    EXPECT_EQ(rows, 3 * 3 * 50) << out;
}

TEST(AtModelCurveTest, NumbersAreASignAndAtMostFiveDigitsCentredOnTheAnchor)
{
    const struct Case {
        int32_t value;
        std::vector<uint32_t> glyphs;
    } cases[] = {
        {0, {0}},
        {7, {11, 7}},
        {-7, {10, 7}},
        {250, {11, 2, 5, 0}},
        {-123456, {10, 2, 3, 4, 5, 6}},
        {100000, {11, 0, 0, 0, 0, 0}},
        {99999, {11, 9, 9, 9, 9, 9}},
        {-2147483647 - 1, {10, 8, 3, 6, 4, 8}},   // its magnitude does not fit 32 signed bits
        {2147483647, {11, 8, 3, 6, 4, 7}},
    };
    for (const Case& c : cases) {
        AtGlyphRun run{};
        AtNumberGlyphs(c.value, &run);
        EXPECT_EQ(std::vector<uint32_t>(run.glyphs, run.glyphs + run.count), c.glyphs) << c.value;
        EXPECT_FLOAT_EQ(run.width, 16.0f * float(c.glyphs.size())) << c.value;
        EXPECT_FLOAT_EQ(run.x, -8.0f * float(c.glyphs.size())) << c.value;
        EXPECT_FLOAT_EQ(run.height, 52.0f);
    }
    const struct Digits {
        uint32_t mode;
        int32_t value;
        bool own;
        uint32_t file;
    } digits[] = {{0, 5, false, 265565}, {0, 5, true, 265565}, {0, 0, false, 265567}, {0, -5, true, 265568},
                  {2, -5, true, 265566}, {1, 5, false, 265569},  {3, 5, false, 265569}};
    for (const Digits& d : digits) EXPECT_EQ(AtNumberDigitFile(d.mode, d.value, d.own), d.file) << d.mode << " " << d.value;
}

TEST(AtModelCurveTest, ThePlacementScaleFollowsTextScalePreferenceAndDistance)
{
    const struct Case {
        float textScale;
        uint32_t pref;
        bool avatar;
        float distance;
        float scale;
    } cases[] = {
        {1, 100, true, 1000, 1.5f},    // 1.5 x 1.0
        {1, 100, true, 2000, 1.05f},   // 1.5 x 0.7
        {1, 100, true, 10000, 0.5f},   // never below 0.5
        {1, 0, false, 0, 0.7f},
        {1, 100, false, 0, 1.5f},
        {0.5f, 100, false, 0, 1.5f},   // a text scale below 1 does not enlarge
        {2, 100, false, 0, 0.75f},
        {1, 50, true, 0, 1.1f * 1.1f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AtModelPlaceScale(c.textScale, c.pref, c.avatar, c.distance * c.distance), c.scale, 1e-5)
            << c.textScale << " " << c.pref << " " << c.distance;
}

// A number over an agent: curve set 0 when positive, else 1; a text: set
// 2, its model made once its text is decoded; each ends after 1.25 s.
TEST_F(AtFloaterTest, ModelFloatersTakeTheirCurveSetAndEndAfterTheirTime)
{
    struct NumberRecord {
        uint32_t agent, mode;
        const uint16_t* label;
        uint32_t w3, font, w5, icon, iconMode, source;
        int32_t value;
    };
    struct TextRecord {
        uint32_t agent, mode;
        const uint16_t* text;
        uint32_t colour, font, w5, w6, w7, source;
    };
    const struct Case {
        uint32_t id;
        int32_t value;
        uint32_t set;
    } cases[] = {{0x1000000f, 12, 0}, {0x1000000f, -3, 1}, {0x1000000f, 0, 1}, {0x10000011, 0, 2}};
    uint32_t agent = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
        PlaceAgent(++agent, 0, 0);
        if (c.id == 0x1000000f) {
            const NumberRecord record{agent, 0, nullptr, 0, 0, 0, 0, 0, 0, c.value};
            HudBroadcast(c.id, record);
        } else {
            const TextRecord record{agent, 0, TextEncodeLiteral(u"Critical"), 0xFFFFFFFF, 0, 0, 0, 0, 0};
            HudBroadcast(c.id, record);
        }
        const HFrame floater = FrGetChildById(view, int32_t(0x1000000 + agent));
        ASSERT_NE(floater, 0u);
        AtState s{};
        for (int i = 0; i < 20 && AtGetState(floater, &s) && s.modelSize[0] == 0; ++i) Step(10);
        ASSERT_TRUE(AtGetState(floater, &s));
        EXPECT_EQ(s.curveSet, c.set);
        EXPECT_GT(s.modelSize[0], 0.0f);
        EXPECT_EQ(s.flags & AT_F_CHEST, AT_F_CHEST);
        if (c.id == 0x1000000f) {
            AtGlyphRun run{};
            AtNumberGlyphs(c.value, &run);
            EXPECT_FLOAT_EQ(s.modelSize[0], run.width);
            // The frame draws its content from its lower-left corner: the
            // model's transform scales the run by the size factor and puts
            // its middle on the middle of the box (scale x width wide).
            Step(10);
            ASSERT_TRUE(AtGetState(floater, &s));
            char16_t digits[FILE_ID_NAME_CHARS];
            FileIdName(AtNumberDigitFile(0, c.value, false), digits);
            uint32_t modelId = GrFakeCount('m');
            for (; modelId > 0; --modelId) {
                const GrFakeModel& m = GrFakeModelRec(modelId);
                if (m.geosets.size() == 1 && !m.materials.empty() &&
                    GrFakeTextureRec(GrFakeMaterialRec(m.materials[0]).textures.at(0)).name == digits)
                    break;
            }
            ASSERT_GT(modelId, 0u);
            const GrMatrix& t = GrFakeModelRec(modelId).transformMatrix;
            EXPECT_NEAR(t.m[0][0], s.sizeFactor, 1e-5f);
            EXPECT_NEAR(t.m[1][1], s.sizeFactor, 1e-5f);
            EXPECT_NEAR(s.sizeFactor * (run.x + run.width / 2) + t.m[0][3], s.scale * run.width / 2, 1e-3f);
            EXPECT_NEAR(t.m[1][3], 0.0f, 1e-5f);
        } else {
            EXPECT_TRUE(s.model) << "the text's glyph model";
        }
        uint32_t ms = 0;
        for (; ms < 3000 && FrIsValid(floater) != 0; ms += 10) Step(10);
        EXPECT_NEAR(double(ms), 1250.0, 150.0);
    }
}

TEST_F(AtFloaterTest, ANumberWithAWiderLabelKeepsItsDigitsOnTheBoxsMiddle)
{
    struct NumberRecord {
        uint32_t agent, mode;
        const uint16_t* label;
        uint32_t w3, font, w5, icon, iconMode, source;
        int32_t value;
    };
    PlaceAgent(150, 0, 0);
    const NumberRecord record{150, 0, TextEncodeLiteral(u"a label much wider than one digit"), 0, 0, 0, 1, 2, 0, 7};
    HudBroadcast(0x1000000f, record);
    const HFrame floater = FrGetChildById(view, int32_t(0x1000000 + 150));
    ASSERT_NE(floater, 0u);
    AtState s{};
    for (int i = 0; i < 20 && AtGetState(floater, &s) && s.modelSize[0] == 0; ++i) Step(10);
    Step(10);
    ASSERT_TRUE(AtGetState(floater, &s));
    AtGlyphRun run{};
    AtNumberGlyphs(7, &run);
    ASSERT_GT(s.modelSize[0], run.width) << "the label widens the box";
    char16_t digits[FILE_ID_NAME_CHARS];
    FileIdName(AtNumberDigitFile(0, 7, false), digits);
    uint32_t modelId = GrFakeCount('m');
    for (; modelId > 0; --modelId) {
        const GrFakeModel& m = GrFakeModelRec(modelId);
        if (m.geosets.size() == 1 && !m.materials.empty() &&
            GrFakeTextureRec(GrFakeMaterialRec(m.materials[0]).textures.at(0)).name == digits)
            break;
    }
    ASSERT_GT(modelId, 0u);
    const GrMatrix& t = GrFakeModelRec(modelId).transformMatrix;
    EXPECT_NEAR(s.sizeFactor * (run.x + run.width / 2) + t.m[0][3], s.scale * s.modelSize[0] / 2, 1e-3f);
}

// A number's picture: quad k of glyph g spans X + 16k to X + 16k + 32
// (X = -8 per glyph, the run centred) and 0 to 32, its uv the 4 x 4 grid's
// cell g, indices 4k, 4k+1, 4k+2, 4k+2, 4k+1, 4k+3; the digit picture by the
// colour mode and the sign (no source agent: not of the own side).
TEST_F(AtFloaterTest, ANumbersGlyphQuadsTakeTheirCellsOfTheDigitPicture)
{
    struct NumberRecord {
        uint32_t agent, mode;
        const uint16_t* label;
        uint32_t w3, font, w5, icon, iconMode, source;
        int32_t value;
    };
    const struct Case {
        int32_t value;
        uint32_t mode;
        std::vector<uint32_t> glyphs;
        uint32_t file;
    } cases[] = {
        {7, 0, {11, 7}, 265565},
        {-123456, 0, {10, 2, 3, 4, 5, 6}, 265567},
        {0, 0, {0}, 265567},
        {-7, 2, {10, 7}, 265566},
        {7, 1, {11, 7}, 265569},
    };
    uint32_t agent = 180;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PlaceAgent(++agent, 0, 0);
        const NumberRecord record{agent, c.mode, nullptr, 0, 0, 0, 0, 0, 0, c.value};
        HudBroadcast(0x1000000f, record);
        AtState s{};
        ASSERT_TRUE(AtGetState(FrGetChildById(view, int32_t(0x1000000 + agent)), &s));
        ASSERT_TRUE(s.model);
        const uint32_t n = uint32_t(c.glyphs.size());
        uint32_t modelId = GrFakeCount('m');
        while (modelId > 0 && GrFakeModelRec(modelId).geosets.size() != 1) --modelId;
        ASSERT_GT(modelId, 0u);
        const GrFakeModel& model = GrFakeModelRec(modelId);
        const GrFakeGeoset& g = GrFakeGeosetRec(model.geosets[0]);
        ASSERT_EQ(g.vertices.size(), size_t(4 * n * 5));
        ASSERT_EQ(g.indices.size(), size_t(6 * n));
        const float x = -8.0f * float(n);
        for (uint32_t k = 0; k < n; ++k) {
            const float u = float(c.glyphs[k] % 4) / 4, v = float(c.glyphs[k] / 4) / 4;
            // Lower left, lower right, upper left, upper right.
            const float want[4][4] = {{x + 16 * k, 0, u, v + 0.25f}, {x + 16 * k + 32, 0, u + 0.25f, v + 0.25f},
                                      {x + 16 * k, 32, u, v}, {x + 16 * k + 32, 32, u + 0.25f, v}};
            for (uint32_t corner = 0; corner < 4; ++corner) {
                const float* got = &g.vertices[(4 * k + corner) * 5];
                EXPECT_FLOAT_EQ(got[0], want[corner][0]) << k << " " << corner;
                EXPECT_FLOAT_EQ(got[1], want[corner][1]) << k << " " << corner;
                EXPECT_FLOAT_EQ(got[3], want[corner][2]) << k << " " << corner;
                EXPECT_FLOAT_EQ(got[4], want[corner][3]) << k << " " << corner;
            }
            const uint16_t b = uint16_t(4 * k);
            EXPECT_EQ(std::vector<uint16_t>(g.indices.begin() + 6 * k, g.indices.begin() + 6 * k + 6),
                      (std::vector<uint16_t>{b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                             uint16_t(b + 3)}));
        }
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(c.file, name);
        const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
        EXPECT_EQ(GrFakeTextureRec(material.textures.at(0)).name, std::u16string(name));
    }
}

// A model floater placed beside one live float whose box is all zero (made
// over an agent without an avatar, so never laid out) moves right by its
// own scaled width and 10 instead of stacking against it.
TEST_F(AtFloaterTest, AModelFloaterBesideAFloatNeverLaidOutStepsRightByItsWidth)
{
    struct NumberRecord {
        uint32_t agent, mode;
        const uint16_t* label;
        uint32_t w3, font, w5, icon, iconMode, source;
        int32_t value;
    };
    ASSERT_TRUE(AtFloatList().empty());
    const AvTextMsg unseen{200, 0, TextEncodeLiteral(u"+5"), 0xFFFFFFFF, 0, 0};
    HudBroadcast(0x1000000d, unseen);
    ASSERT_EQ(AtFloatList().size(), 1u);
    const AtBox zero = AtFloatList()[0]->box;
    ASSERT_EQ(std::vector<float>({zero.x0, zero.y0, zero.x1, zero.y1}), std::vector<float>(4, 0.0f));
    PlaceAgent(201, 0, 0);
    const NumberRecord record{201, 0, nullptr, 0, 0, 0, 0, 0, 0, 42};
    HudBroadcast(0x1000000f, record);
    AtState s{};
    ASSERT_TRUE(AtGetState(FrGetChildById(view, 0x1000000 + 201), &s));
    ASSERT_GT(s.modelSize[0], 0.0f);
    EXPECT_FLOAT_EQ(s.offset[0], s.modelSize[0] * s.scale + 10);
    EXPECT_FLOAT_EQ((s.box.x0 + s.box.x1) / 2, viewSize[0] / 2 + s.modelSize[0] * s.scale + 10);
}

// Party labels: one member shows the player's name label, the label 4
// units wider and taller than it; more show the count text and, when the
// group icon loads, the 16 x 16 icon 1 unit after the text.
TEST_F(AtFloaterTest, PartyLabelsShowANameForOneMemberAndACountForMore)
{
    const struct Case {
        uint32_t count;
        int32_t text;   // the child that holds the text
    } cases[] = {{1, 5}, {0, 5}, {3, 4}};
    int32_t id = 0x4000100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const uint32_t record[3] = {1, c.count, 0xFF00FFFF};
        const HFrame label = FrCreate(view, FR_STYLE_MEASURE_PARENT, ++id, AtPartyProc, reinterpret_cast<uintptr_t>(record),
                                      nullptr);
        ASSERT_NE(label, 0u);
        AtState s{};
        ASSERT_TRUE(AtGetState(label, &s));
        EXPECT_EQ(s.agent, 50u) << "the player's agent";
        EXPECT_EQ(s.flags & (AT_F_HIDDEN | AT_F_BACKGROUND | AT_F_INTERACTIVE | AT_F_ABOVE_HEAD),
                  AT_F_HIDDEN | AT_F_BACKGROUND | AT_F_INTERACTIVE | AT_F_ABOVE_HEAD);
        const HFrame text = FrGetChildById(label, c.text);
        ASSERT_NE(text, 0u);
        EXPECT_EQ(FrGetChildById(label, c.text == 5 ? 4 : 5), 0u);
        Step();
        const float offered[2] = {0, 0};
        float own[2] = {}, inner[2] = {};
        FrMeasure(label, offered, own);
        FrMeasure(text, offered, inner);
        const HFrame icon = FrGetChildById(label, 6);
        if (c.text == 5) {
            EXPECT_EQ(icon, 0u);
            EXPECT_FLOAT_EQ(own[0], inner[0] + 4);
            EXPECT_FLOAT_EQ(own[1], inner[1] + 4);
        } else if (icon != 0) {
            EXPECT_FLOAT_EQ(own[0], inner[0] + 17 + 4);
            EXPECT_FLOAT_EQ(own[1], std::max(inner[1], 16.0f) + 4);
        } else {
            EXPECT_FLOAT_EQ(own[0], inner[0] + 4);
        }
        FrDestroy(label);
    }
}

// A number with a skill icon beside it (icon mode 1) is 42 units wider:
// the 32-unit icon 10 units after the digits; with icon id 0 it has none.
TEST_F(AtFloaterTest, ANumbersSkillIconSitsBesideItsDigits)
{
    struct NumberRecord {
        uint32_t agent, mode;
        const uint16_t* label;
        uint32_t w3, font, w5, icon, iconMode, source;
        int32_t value;
    };
    PlaceAgent(120, 0, 0);
    PlaceAgent(121, 0, 0);
    const NumberRecord with{120, 0, nullptr, 0, 0, 0, 1, 1, 0, 25};
    const NumberRecord without{121, 0, nullptr, 0, 0, 0, 0, 1, 0, 25};
    HudBroadcast(0x1000000f, with);
    HudBroadcast(0x1000000f, without);
    AtState a{}, b{};
    ASSERT_TRUE(AtGetState(FrGetChildById(view, 0x1000000 + 120), &a));
    ASSERT_TRUE(AtGetState(FrGetChildById(view, 0x1000000 + 121), &b));
    AtGlyphRun run{};
    AtNumberGlyphs(25, &run);
    EXPECT_FLOAT_EQ(b.modelSize[0], run.width) << "no icon without an icon id";
    if (!a.model) GTEST_SKIP() << "the digit pictures do not load here: no model to put the icon in";
    EXPECT_FLOAT_EQ(a.modelSize[0], run.width + 42);
}

// A plate's hit test: with a description line only the name's area (plus
// 10 units right and below) answers; without one the whole plate; a plate
// that is not interactive never.
TEST_F(AtFloaterTest, APlatesHitTestCountsTheNameLineOnlyWhenADescriptionShows)
{
    HudFake().avatars.insert(82);
    g_evPlaces[82] = Vec3{0, 0, 50};
    AvLabelMsg label{};
    label.agent = 82;
    label.visibleAgain = 1;
    label.name = TextEncodeLiteral(u"Name");
    label.extraText = TextEncodeLiteral(u"A longer description line");
    HudBroadcast(0x10000019, label);
    const HFrame plate = FrGetChildById(view, 0x3000000 + 82);
    ASSERT_NE(plate, 0u);
    Step();
    const HFrame name = FrGetChildById(plate, 0);
    ASSERT_NE(name, 0u);
    ASSERT_NE(FrIsShown(FrGetChildById(plate, 1)), 0u);
    const float offered[2] = {0, 0};
    float line[2] = {};
    FrMeasure(name, offered, line);
    const float height = 100;
    const auto hit = [&](float x, float y) {
        uint32_t code = 99;
        FrHitTestMsg msg{x, y, 200, height, &code};
        FrSendFrameMsg(FrResolve(plate), FR_MSG_HIT_CLIENT, reinterpret_cast<uintptr_t>(&msg), &code);
        return code;
    };
    const float top = height - (line[1] + 10);   // the name's area starts above this
    EXPECT_EQ(hit(1, height - 1), 1u);
    EXPECT_EQ(hit(line[0] + 9, top + 1), 1u);
    EXPECT_EQ(hit(line[0] + 11, height - 1), 0u) << "right of the name";
    EXPECT_EQ(hit(1, top - 1), 0u) << "on the description";
    label.extraText = nullptr;
    HudBroadcast(0x1000001b, label);
    EXPECT_EQ(hit(1, 1), 1u) << "one line: the whole plate";
    label.visibleAgain = 0;
    HudBroadcast(0x1000001b, label);
    EXPECT_EQ(hit(1, height - 1), 0u) << "not interactive";
}

// A test floater of the base class over its own frame, a child of the game
// view as the real kinds are.
uint32_t AtPlainProc(const FrMsgRecord*, uintptr_t, void*) { return 0; }

// numpy projects agents' points through the view and projection matrices
// the engine's transform stacks hold (a look-at view of a random camera, a
// tilted and scaled projection): 0x20 lifts the point by height + 12, 0x40
// by 0.75 height + 12, else it is 2 below the position (z grows downward);
// a negative depth or a point outside -1..1 is out of view, else the
// anchor is the point mapped onto the view's size. (The engine's own
// stacks make the matrices; the graphics fake's stacks, which the floaters
// read here, are loaded with them.)
TEST_F(AtFloaterTest, TheProjectionMatchesNumpysForEachAnchorKind)
{
    std::mt19937 random(20261217);
    std::uniform_real_distribution<float> unit(-1, 1);
    struct Row {
        GrMatrix view, projection;
        Vec3 world;
        float height;
        uint32_t flag;
    };
    std::vector<Row> rows;
    std::ostringstream input;
    input << viewSize[0] << " " << viewSize[1] << "\n";
    const auto dump = [&input](const GrMatrix& m) {
        for (const auto& r : m.m)
            for (const float v : r) input << v << " ";
    };
    for (int camera = 0; camera < 30; ++camera) {
        // A turned view and a tilted, scaled projection.
        GrTransRewind(GR_STACK_VIEW, 1);
        const Vec3 turn{unit(random), unit(random), unit(random)};
        const float turnLength = std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
        GrTransRotate(GR_STACK_VIEW, Vec3{turn.x / turnLength, turn.y / turnLength, turn.z / turnLength}, unit(random) * 3);
        GrTransRewind(GR_STACK_PROJECTION, 1);
        const float axis = std::atan2(unit(random), unit(random));
        GrTransRotate(GR_STACK_PROJECTION, Vec3{std::cos(axis), std::sin(axis), 0}, unit(random) * 0.3f);
        GrTransScaleUniform(GR_STACK_PROJECTION, 1.5f + unit(random));
        const GrMatrix view = *GrTransGetEntry(GR_STACK_VIEW, GrTransGetTopIndex(GR_STACK_VIEW));
        const GrMatrix projection = *GrTransGetEntry(GR_STACK_PROJECTION, GrTransGetTopIndex(GR_STACK_PROJECTION));
        ASSERT_NE(view.m[0][0], 1.0f) << "the engine's own view stack turned";
        for (int i = 0; i < 8; ++i) {
            // A point in front of the eye (the first behind it), taken back
            // through the view's rotation (its transpose).
            const float depth = i == 0 ? -300.0f : 300 + 1500 * (unit(random) + 1);
            const float v[3] = {unit(random) * 1.3f * depth, unit(random) * 1.3f * depth, depth};
            Vec3 world{};
            float* w[3] = {&world.x, &world.y, &world.z};
            for (int k = 0; k < 3; ++k) *w[k] = view.m[0][k] * v[0] + view.m[1][k] * v[1] + view.m[2][k] * v[2];
            const Row row{view, projection, world, 100 + unit(random) * 80, (const uint32_t[]){0x20, 0x40, 0}[i % 3]};
            rows.push_back(row);
            dump(view);
            dump(projection);
            input << world.x << " " << world.y << " " << world.z << " " << row.height << " " << row.flag << "\n";
        }
    }
    const std::string out = KvRunPython(R"PY(
import sys
import numpy as np
lines = sys.stdin.read().split("\n")
W, H = (float(v) for v in lines[0].split())
for line in lines[1:]:
    f = [float(v) for v in line.split()]
    if not f:
        continue
    view = np.array(f[0:12]).reshape(3, 4)
    proj = np.array(f[12:24]).reshape(3, 4)
    p = np.array(f[24:27])
    h, flag = f[27], int(f[28])
    p[2] += -(h + 12) if flag == 0x20 else -(0.75 * h + 12) if flag == 0x40 else 2
    c = proj @ np.append(view @ np.append(p, 1), 1)
    depth = c[2]
    x, y = (c[0] / depth, c[1] / depth) if depth != 0 else (2, 2)
    shown = depth > 0 and -1 <= x <= 1 and -1 <= y <= 1
    # Points within a hair of the edges are left out of the comparison.
    edge = depth > 0 and min(abs(abs(x) - 1), abs(abs(y) - 1)) < 1e-4
    print(int(shown), int(edge), (x + 1) / 2 * W, (y + 1) / 2 * H)
)PY", input.str());
    const HFrame frame = FrCreate(view, 0, 0x5000001, AtPlainProc, 0, nullptr);
    ASSERT_NE(frame, 0u);
    HudFake().avatars.insert(130);
    auto at = std::make_unique<AtBase>();
    at->frame = frame;
    at->agent = 130;
    std::istringstream in(out);
    size_t index = 0;
    int shownRows = 0;
    for (std::string line; std::getline(in, line) && index < rows.size(); ++index) {
        std::istringstream f(line);
        int shown = 0, edge = 0;
        double ax = 0, ay = 0;
        ASSERT_TRUE(f >> shown >> edge >> ax >> ay) << line;
        const Row& row = rows[index];
        g_evPlaces[130] = row.world;
        g_atHeights[130] = row.height;
        at->flags = (at->flags & AT_F_HIDDEN) | row.flag;
        GrTransLoad(GR_STACK_VIEW, &row.view);
        GrTransLoad(GR_STACK_PROJECTION, &row.projection);
        const float before[2] = {at->anchor[0], at->anchor[1]};
        const bool in = at->Project();
        if (edge != 0) continue;
        EXPECT_EQ(in, shown != 0) << index << ": " << line;
        EXPECT_EQ((at->flags & AT_F_HIDDEN) != 0, shown == 0) << index;
        EXPECT_EQ(FrIsShown(frame) != 0, shown != 0) << index;
        if (in) {
            ++shownRows;
            EXPECT_NEAR(at->anchor[0], ax, 0.05) << index << ": " << line;
            EXPECT_NEAR(at->anchor[1], ay, 0.05) << index << ": " << line;
        } else {
            EXPECT_EQ(at->anchor[0], before[0]) << "untouched while out of view";
            EXPECT_EQ(at->anchor[1], before[1]) << "untouched while out of view";
        }
    }
    EXPECT_EQ(index, rows.size()) << out;
    EXPECT_GT(shownRows, 40);
    EXPECT_LT(shownRows, int(rows.size()) - 30);
    at.reset();
    FrDestroy(frame);
    GrTransRewind(GR_STACK_VIEW, 1);
    GrTransRewind(GR_STACK_PROJECTION, 1);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransIdentity(GR_STACK_PROJECTION);
}

// The overlap pass over real avoiding floaters whose boxes a table sets
// (their update places the box instead of projecting an agent).
class AtBoxFloater : public AtAvoid {
public:
    using AtAvoid::AtAvoid;
    bool Update() override
    {
        if (hidden) {
            Hide();
            return false;
        }
        Show();
        box = given;
        position[0] = box.x0;
        position[1] = box.y0;
        ++updates;
        return true;
    }
    AtBox given{};
    bool hidden = false;
    uint32_t updates = 0;
};

class AtPassTest : public AtFloaterTest {
protected:
    AtBoxFloater* Make(const AtBox& box, bool hidden = false)
    {
        const HFrame frame = FrCreate(view, 0, int32_t(0x5000100 + frames.size()), AtPlainProc, 0, nullptr);
        EXPECT_NE(frame, 0u);
        frames.push_back(frame);
        auto* f = new AtBoxFloater(frame);
        f->given = box;
        f->hidden = hidden;
        floaters.push_back(f);
        return f;
    }
    void Clear()
    {
        for (AtBoxFloater* f : floaters) delete f;
        for (HFrame frame : frames) FrDestroy(frame);
        floaters.clear();
        frames.clear();
    }
    void TearDown() override
    {
        Clear();
        AtFloaterTest::TearDown();
    }
    std::vector<AtBoxFloater*> floaters;
    std::vector<HFrame> frames;
};

bool AtOverlaps(const AtBox& a, const AtBox& b)
{
    return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

// Equal centres: the first made stays and the second is raised by exactly
// the overlap; touching boxes stay; a floater deleted after a pass leaves
// the sorted list at once (the next pass lowers the one it held up).
TEST_F(AtPassTest, EqualCentresKeepTheFirstAndADeletedFloaterLeavesAtOnce)
{
    AtBoxFloater* a = Make({100, 100, 160, 120});
    AtBoxFloater* b = Make({110, 100, 170, 120});
    AtBoxFloater* c = Make({200, 100, 260, 120});
    AtBoxFloater* d = Make({200, 120, 260, 140});   // touches c from above
    AtAvoidPass();
    EXPECT_FLOAT_EQ(a->box.y0, 100);
    EXPECT_FLOAT_EQ(b->box.y0, 120) << "raised by exactly the overlap";
    EXPECT_FLOAT_EQ(b->position[1], 120);
    EXPECT_FLOAT_EQ(c->box.y0, 100);
    EXPECT_FLOAT_EQ(d->box.y0, 120) << "touching boxes stay";
    AtBoxFloater* e = Make({120, 110, 150, 125});   // rests on b after the pass
    AtAvoidPass();
    EXPECT_FLOAT_EQ(e->box.y0, 140);
    const uint32_t bUpdates = b->updates;
    floaters.erase(std::find(floaters.begin(), floaters.end(), b));
    delete b;
    AtAvoidPass();
    EXPECT_FLOAT_EQ(e->box.y0, 120) << "held up by a only now";
    EXPECT_EQ(AtAvoidCount(), 4u);
    (void)bUpdates;
}

// A property over 200 random sets of clustered boxes, some hidden: after
// one pass no two shown boxes overlap, every box kept its x and its height
// and only rose, a hidden one did not move, the lowest box of each set
// stayed where its table put it, and every raised box rests exactly on
// the top of a lower one.
TEST_F(AtPassTest, AfterOnePassNoShownBoxesOverlap)
{
    std::mt19937 random(20261217);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int set = 0; set < 200; ++set) {
        SCOPED_TRACE(set);
        const int clusters = 1 + int(unit(random) * 3);
        const int count = 2 + int(unit(random) * 14);
        std::vector<std::pair<float, float>> centres;
        for (int k = 0; k < clusters; ++k) centres.emplace_back(100 + unit(random) * 600, 100 + unit(random) * 400);
        for (int i = 0; i < count; ++i) {
            const auto [cx, cy] = centres[size_t(i) % centres.size()];
            const float w = 20 + std::floor(unit(random) * 80), h = 10 + std::floor(unit(random) * 20);
            // Whole units, some exactly level, so equal centres and touching
            // edges happen.
            const float x = std::floor(cx + (unit(random) - 0.5f) * 60), y = std::floor(cy + (unit(random) - 0.5f) * 30);
            Make({x, y, x + w, y + h}, unit(random) < 0.15f);
        }
        AtAvoidPass();
        const AtBoxFloater* lowest = nullptr;
        for (const AtBoxFloater* f : floaters)
            if (!f->hidden && (lowest == nullptr || (f->given.y0 + f->given.y1) / 2 < (lowest->given.y0 + lowest->given.y1) / 2))
                lowest = f;
        for (const AtBoxFloater* f : floaters) {
            if (f->hidden) {
                EXPECT_EQ(f->flags & AT_F_HIDDEN, AT_F_HIDDEN);
                continue;
            }
            EXPECT_FLOAT_EQ(f->box.x0, f->given.x0);
            EXPECT_FLOAT_EQ(f->box.x1, f->given.x1);
            EXPECT_FLOAT_EQ(f->box.y1 - f->box.y0, f->given.y1 - f->given.y0);
            EXPECT_GE(f->box.y0, f->given.y0);
            EXPECT_FLOAT_EQ(f->position[1], f->box.y0);
            bool rests = f->box.y0 == f->given.y0;
            for (const AtBoxFloater* g : floaters) {
                if (g == f || g->hidden) continue;
                EXPECT_FALSE(AtOverlaps(f->box, g->box)) << f->box.x0 << "," << f->box.y0 << " and " << g->box.x0 << ","
                                                         << g->box.y0;
                rests = rests || (g->box.y1 == f->box.y0 && std::max(f->box.x0, g->box.x0) < std::min(f->box.x1, g->box.x1));
            }
            EXPECT_TRUE(rests) << "a raised box sits on another";
        }
        if (lowest != nullptr) EXPECT_FLOAT_EQ(lowest->box.y0, lowest->given.y0);
        Clear();
    }
}

// Leaving the game view with live bubbles: the stop lets go of them (the
// count is 0, their frames still own them) and destroying the frames
// afterwards frees each object once (the address sanitizer watches); a
// second start then works as the first.
TEST_F(AtFloaterTest, AStopWithLiveBubblesFreesEachOnceWhenTheFramesGo)
{
    PlaceAgent(140, 0, 0);
    PlaceAgent(141, 0.5f, 0);
    for (const uint32_t agent : {140u, 141u}) {
        const GmViewSpeech speech{agent, TextEncodeLiteral(u"Goodbye"), 5000, 0};
        HudBroadcast(0x10000017, speech);
        ASSERT_TRUE(WaitShown(Bubble(agent)));
    }
    Pass();
    ASSERT_EQ(AtAvoidCount(), 2u);
    AtShutdown();
    EXPECT_EQ(AtAvoidCount(), 0u);
    AtState s{};
    EXPECT_TRUE(AtGetState(Bubble(140), &s)) << "the frame still holds its object";
    Pass();   // a pass after the stop touches neither
    FrDestroy(Bubble(140));
    FrDestroy(Bubble(141));
    Step();
    EXPECT_EQ(Bubble(140), 0u);
    AtStartup();
    const GmViewSpeech again{140, TextEncodeLiteral(u"Back"), 5000, 0};
    HudBroadcast(0x10000017, again);
    ASSERT_TRUE(WaitShown(Bubble(140)));
    EXPECT_EQ(AtAvoidCount(), 1u);
    Pass();
    ASSERT_TRUE(AtGetState(Bubble(140), &s));
    EXPECT_EQ(s.flags & AT_F_HIDDEN, 0u);
}

// The chat filter's level changes: every live bubble is cleaned again from
// its decoded text at the new level, and back. (The kit's decoder shows the
// encoded form: the text control is given its display text here.)
TEST_F(AtFloaterTest, AChatFilterBroadcastCleansEveryBubbleAgain)
{
    PlaceAgent(142, 0, 0);
    PlaceAgent(143, 0.5f, 0);
    for (const uint32_t agent : {142u, 143u}) {
        const GmViewSpeech speech{agent, TextEncodeLiteral(u"x"), 5000, 0};
        HudBroadcast(0x10000017, speech);
        ASSERT_TRUE(WaitShown(Bubble(agent)));
        const HFrame text = FrGetChildById(Bubble(agent), 3);
        CtlTextSetDisplayText(text, u"[ass;12] said the ass");
        FrNotifyRecord ready{text, 3, 6, 0, 0, 0};
        FrSendFrameMsg(FrResolve(Bubble(agent)), FR_MSG_CHILD_NOTIFY, reinterpret_cast<uintptr_t>(&ready), nullptr);
        AtState s{};
        for (int i = 0; i < 20 && AtGetState(Bubble(agent), &s) && s.shown != u"[ass] said the ass"; ++i) Step();
        ASSERT_EQ(s.shown, u"[ass] said the ass");
    }
    const struct Case {
        uint32_t level;
        std::u16string shown;
    } cases[] = {{3, u"[---] said the ---"}, {0, u"[ass] said the ass"}};
    for (const Case& c : cases) {
        FrUiBroadcast<UI_MSG_CHAT_FILTER>({c.level});
        for (const uint32_t agent : {142u, 143u}) {
            AtState s{};
            ASSERT_TRUE(AtGetState(Bubble(agent), &s));
            EXPECT_EQ(s.shown, c.shown) << c.level << " " << agent;
        }
    }
}

// The bubble's picture: 24 vertices, 6 columns by 4 rows with the picture's
// uv, and 30 triangles cell by cell, row by row, that cover the frame once;
// the tail 8 wide under the agent, 4 inside the nearer edge when the agent
// is at a corner of the view. The insets are 4, 10, 4, 4.
TEST_F(AtFloaterTest, TheBubbleIsAGridOfTwentyFourVerticesWithItsTailUnderTheAgent)
{
    const struct Case {
        float nx;
        bool left;   // the tail at the left edge, else the right
    } cases[] = {{-0.999f, true}, {0.999f, false}};
    uint32_t agent = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nx);
        PlaceAgent(++agent, c.nx, 0);
        const GmViewSpeech speech{agent, TextEncodeLiteral(u"A long enough line"), 5000, 0};
        HudBroadcast(0x10000017, speech);
        const HFrame bubble = Bubble(agent);
        ASSERT_TRUE(WaitShown(bubble));
        float insets[4] = {};
        FrSendFrameMsg(FrResolve(bubble), FR_MSG_INSETS, 0, insets);
        EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{4, 10, 4, 4}));
        Pass();
        Step();
        FrInvalidate(bubble);
        Step();
        // The last bubble picture made: its corners are the frame's.
        std::vector<GrFakeCall> made = GrFakeCallsOf("GrGeosetCreate");
        while (!made.empty() && made.back().ids[1] != 24) made.pop_back();
        ASSERT_FALSE(made.empty());
        const GrFakeGeoset& g = GrFakeGeosetRec(uint32_t(made.back().ids[0]));
        ASSERT_EQ(g.format, 0x101u);
        ASSERT_EQ(g.vertices.size(), 24u * 5);
        ASSERT_EQ(g.indices.size(), 90u);
        const float x0 = g.vertices[0], y1 = g.vertices[1], x1 = g.vertices[20 * 5], y0 = g.vertices[3 * 5 + 1];
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(bubble, pos, size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(x1 - x0, size[0]);
        EXPECT_FLOAT_EQ(y1 - y0, size[1]);
        EXPECT_FLOAT_EQ(x0, -insets[0]);
        EXPECT_FLOAT_EQ(y0, -insets[1]);
        const float tail = c.left ? 4 : (x1 - x0) - 12;
        const float xs[6] = {x0, x0 + 4, x0 + tail, x0 + tail + 8, x1 - 4, x1};
        const float us[6] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
        const float ys[4] = {y1, y1 - 4, y0 + 10, y0};
        const float vs[4] = {0, 0.0625f, 0.84375f, 1};
        for (uint32_t col = 0; col < 6; ++col)
            for (uint32_t row = 0; row < 4; ++row) {
                const float* v = &g.vertices[(4 * col + row) * 5];
                EXPECT_FLOAT_EQ(v[0], xs[col]) << col << " " << row;
                EXPECT_FLOAT_EQ(v[1], ys[row]) << col << " " << row;
                EXPECT_FLOAT_EQ(v[2], 0.0f);
                EXPECT_FLOAT_EQ(v[3], us[col]);
                EXPECT_FLOAT_EQ(v[4], vs[row]);
            }
        // Cells row by row, column by column; the triangles all turn the
        // same way and their areas add up to the frame's.
        double area = 0;
        for (uint32_t k = 0; k < 15; ++k) {
            const uint32_t row = k / 5, col = k % 5, at = 4 * col + row;
            const std::vector<uint16_t> cell(g.indices.begin() + 6 * k, g.indices.begin() + 6 * k + 6);
            EXPECT_EQ(cell, (std::vector<uint16_t>{uint16_t(at), uint16_t(at + 4), uint16_t(at + 5), uint16_t(at),
                                                   uint16_t(at + 5), uint16_t(at + 1)}))
                << k;
            for (uint32_t t = 0; t < 2; ++t) {
                const float* p[3];
                for (uint32_t i = 0; i < 3; ++i) p[i] = &g.vertices[size_t(cell[3 * t + i]) * 5];
                const double cross = double(p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - double(p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
                EXPECT_LE(cross, 0.0) << "one winding";
                area += -cross / 2;
            }
        }
        EXPECT_NEAR(area, double(x1 - x0) * (y1 - y0), 1e-3);
        // The picture: file 144538 with flags 0x30, texture op 7 and layer
        // flags 402, material flags 992, white at the frame's opacity.
        uint32_t modelId = GrFakeCount('m');
        while (modelId > 0 && GrFakeModelRec(modelId).geosets != std::vector<uint32_t>{uint32_t(made.back().ids[0])}) --modelId;
        ASSERT_GT(modelId, 0u);
        const GrFakeModel& model = GrFakeModelRec(modelId);
        EXPECT_EQ(model.colour, 0xFFFFFFFFu);
        const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
        EXPECT_EQ(material.ops, std::vector<uint32_t>{7});
        EXPECT_EQ(material.layerFlags, std::vector<uint32_t>{402});
        EXPECT_EQ(material.flags, 992u);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(144538, name);
        const GrFakeTexture& texture = GrFakeTextureRec(material.textures.at(0));
        EXPECT_EQ(texture.name, std::u16string(name));
        EXPECT_EQ(texture.flags, 0x30u);
    }
}

// An empty text: a 2 x 2 content that still times out after 1 s and fades.
TEST_F(AtFloaterTest, AnEmptyBubbleIsTwoByTwoAndStillTimesOut)
{
    PlaceAgent(160, 0, 0);
    const GmViewSpeech speech{160, TextEncodeLiteral(u""), 0, 0};
    HudBroadcast(0x10000017, speech);
    const HFrame bubble = Bubble(160);
    ASSERT_NE(bubble, 0u);
    Step();
    Step();
    float size[2] = {};
    const float offered[2] = {0, 0};
    FrMeasureMsg measure{offered[0], offered[1], size};
    if (AtDisplayOf(bubble).empty()) {
        FrSendFrameMsg(FrResolve(bubble), FR_MSG_MEASURE, reinterpret_cast<uintptr_t>(&measure), nullptr);
        EXPECT_FLOAT_EQ(size[0], 2);
        EXPECT_FLOAT_EQ(size[1], 2);
    }
    uint32_t ms = 0;
    for (; ms < 5000 && FrIsValid(bubble) != 0; ms += 10) Step(10);
    EXPECT_EQ(FrIsValid(bubble), 0u);
    EXPECT_LT(ms, 5000u);
}

// A rising text over an agent that has no avatar stays hidden and ends on
// time all the same.
TEST_F(AtFloaterTest, ARisingTextOutOfViewStaysHiddenAndEndsOnTime)
{
    const AvTextMsg record{170, 0, TextEncodeLiteral(u"+5"), 0xFFFFFFFF, 0, 1};
    HudBroadcast(0x1000000d, record);
    const HFrame floater = FrGetChildById(view, int32_t(0x1000000 + 170));
    ASSERT_NE(floater, 0u);
    uint32_t ms = 0;
    for (; ms < 3000 && FrIsValid(floater) != 0; ms += 10) {
        EXPECT_EQ(FrIsShown(floater), 0u) << ms;
        Step(10);
    }
    EXPECT_NEAR(double(ms), 1250.0, 100.0);
}

} // namespace
