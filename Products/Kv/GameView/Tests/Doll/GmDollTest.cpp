// The character doll over the real frame framework and the heads-up kit's
// graphics fake: its springs against numpy's closed form of a critically
// damped spring, its camera, presets, turning and zoom, its equipment slots
// and display flags, its floor and its lights. The composites and model
// queries are the recording fakes of DollFakes.
#include "Products/Kv/GameView/GmDoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Smooth.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Text/CharData.h"
#include "TestSupport/KvTest.h"

namespace {

// Runs the doll in a real frame against the recording fakes. Tests send it messages, pass time
// with Frame, and read the result from GmDollGetState, from DollFakes' call texts or from the
// graphics fake's calls. Most tests start with Make and an appearance message, which builds the
// figure that presets, slots and lights act on. Springs move only when a Frame carries seconds,
// while jumps, drags and the wheel show at once. Fakes that a message reads must be scripted
// before it is sent.
constexpr float kPi = 3.14159265358979f;

// A framework message delivered as the framework delivers it.
void Deliver(HFrame frame, uint32_t id, const void* arg)
{
    FrSendFrameMsg(FrResolve(frame), id, reinterpret_cast<uintptr_t>(arg), nullptr);
}

// Reading stops at the first text that is no number, so a failed script gives a short or empty
// list, which the size check in the field of view test catches.
std::vector<double> Numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> out;
    double v = 0;
    while (in >> v) out.push_back(v);
    return out;
}

// numpy: the exact critically damped spring x(t) = T + (c + (v + w c) t) exp(-w t)
// with w = 2 / smooth, sampled after each of n steps of dt.
std::vector<double> ClosedForm(double from, double to, double smooth, double dt, int n)
{
    // The stream writes six significant digits, so 1/60 goes out as 0.0166667; that error is far
    // below the tolerances used.
    std::ostringstream in;
    in << from << ' ' << to << ' ' << smooth << ' ' << dt << ' ' << n << '\n';
    // The starting velocity is taken as 0, so this fits only a spring at rest. With smooth 0.25, w
    // is 8: from 0.9075713 toward 0.22, the first step of 1/60 gives 0.22 + 0.68757 * 1.13333 *
    // exp(-0.13333), about 0.902.
    return Numbers(KvRunPython(R"(
import sys, numpy as np
x0, T, s, dt, n = map(float, sys.stdin.read().split())
w = 2.0 / s
t = dt * np.arange(1, int(n) + 1)
c = x0 - T
x = T + (c + w * c * t) * np.exp(-w * t)
print(' '.join('%.9f' % v for v in x))
)",
                               in.str()));
}

class GmDollTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        // Comes before the scripted links, which it would wipe. The link at z -60 puts preset 0's
        // focus at -68.7.
        DollReset();
        Doll().links = {{0.0f, 0.0f, -60.0f}};
        Doll().facings = {{0.0f, 1.0f, 0.0f}};
    }
    void TearDown() override
    {
        // The doll goes first, then the kit, and only then are the live objects counted, so
        // anything the frame held has been released by that point.
        if (doll != 0 && FrIsValid(doll) != 0) FrDestroy(doll);
        HudKitTest::TearDown();
        EXPECT_EQ(Doll().liveObjects, 0u);
    }

    // Overwrites the stored handle. A test that makes a second doll has to destroy the first
    // itself, because TearDown sees only the last one.
    HFrame Make(uint32_t style = 0)
    {
        doll = FrCreate(parent, style, 5, GmDollProc, 0, u"Doll");
        return doll;
    }
    // One frame update of t seconds, as the frame's draw pass sends it.
    void Frame(float t)
    {
        FrViewportRecord v{t, {0, 0, 1, 1}};
        Deliver(doll, FR_MSG_CUSTOM_DRAW, &v);
    }
    GmDollState State()
    {
        // Zeroed first, so a failed query yields zeros next to the reported failure rather than
        // random values.
        GmDollState s{};
        EXPECT_EQ(GmDollGetState(doll, &s), 1u);
        return s;
    }
    void View(uint32_t preset, uint32_t jump)
    {
        const GmDollView v{preset, jump};
        FrSendMsg(doll, GM_DOLL_MSG_VIEW, reinterpret_cast<uintptr_t>(&v), nullptr);
    }
    void Framing(uint32_t interaction, uint32_t preset)
    {
        const GmDollFraming f{interaction, 0, preset};
        FrSendMsg(doll, GM_DOLL_MSG_FRAMING, reinterpret_cast<uintptr_t>(&f), nullptr);
    }
    void Slot(uint32_t item, uint32_t slot)
    {
        const GmDollSlot m{item, slot, 0};
        FrSendMsg(doll, GM_DOLL_MSG_SLOT, reinterpret_cast<uintptr_t>(&m), nullptr);
    }
    void Display(uint32_t mask, uint32_t values)
    {
        // The mask names the bits to change and values gives their new state; bits outside the
        // mask stay.
        const GmDollDisplay m{mask, values};
        FrSendMsg(doll, GM_DOLL_MSG_DISPLAY, reinterpret_cast<uintptr_t>(&m), nullptr);
    }
    void Raw(float dx, float dy, uint32_t modifiers = 0)
    {
        FrMouseRecord m{};
        m.x = dx;
        m.y = dy;
        m.modifiers = modifiers;
        Deliver(doll, FR_MSG_MOUSE_RAW, &m);
    }

    // The last animation step the doll made.
    static std::string LastAnimation()
    {
        // Searches from the newest call back. An empty string means that no animation step was
        // made.
        for (auto it = Doll().calls.rbegin(); it != Doll().calls.rend(); ++it)
            if (it->rfind("ModelUpdateAnimation", 0) == 0) return *it;
        return "";
    }

    HFrame doll = 0;
};

TEST(SmoothStep, ZeroStepChangesNothingAndLongStepsSettle)
{
    // The spring is off its target and has a velocity, so a zero step that did any work would
    // change one of the two checked values.
    SmoothFloat s{0.25f, 3.0f, -1.0f, 0.7f};
    SmoothFloatUpdate(&s, 0.0f);
    EXPECT_EQ(s.current, 3.0f);
    EXPECT_EQ(s.velocity, 0.7f);
    SmoothPoint2d p{0.5f, {1, 2}, {5, -2}, {0, 0}};
    SmoothPoint2dUpdate(&p, 0.0f);
    EXPECT_EQ(p.current.x, 1.0f);
    EXPECT_EQ(p.current.y, 2.0f);
    // 600 steps make ten seconds, long enough for the remaining distance to vanish against the
    // tolerance.
    for (int i = 0; i < 600; ++i) SmoothPoint2dUpdate(&p, 1.0f / 60);
    EXPECT_NEAR(p.current.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p.current.y, -2.0f, 1e-4f);
}

TEST_F(GmDollTest, FieldOfViewFollowsTheClosedFormOfTheSpring)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    // A jump of 0 lets the field of view glide: the target is 0.22 at once while the value starts
    // from 0.9075713.
    View(0, 0);
    ASSERT_FLOAT_EQ(State().fovTarget, 0.22f);
    const int n = 90;
    const std::vector<double> expected = ClosedForm(0.9075713, 0.22, 0.25, 1.0 / 60, n);
    ASSERT_EQ(expected.size(), size_t(n));
    for (int i = 0; i < n; ++i) {
        Frame(1.0f / 60);
        ASSERT_NEAR(State().fov, expected[size_t(i)], 1e-3) << "step " << i + 1;
    }
}

TEST_F(GmDollTest, AFrameOfZeroSecondsLeavesEverySpringAlone)
{
    Make(GM_DOLL_STYLE_FLOOR);
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    View(1, 0);
    const GmDollFloorColour c{{200, 100, 50, 255}, 0};
    FrSendMsg(doll, GM_DOLL_MSG_FLOOR_COLOUR, reinterpret_cast<uintptr_t>(&c), nullptr);
    // A tenth of a second leaves the springs on their way, so the zero frame after it is tested on
    // moving springs and not on settled ones.
    Frame(0.1f);
    const GmDollState before = State();
    Frame(0.0f);
    const GmDollState after = State();
    EXPECT_EQ(after.fov, before.fov);
    EXPECT_EQ(after.rotation, before.rotation);
    EXPECT_EQ(after.zoom, before.zoom);
    EXPECT_EQ(after.focus.z, before.focus.z);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after.floorColour[i], before.floorColour[i]);
    EXPECT_EQ(after.floorScroll, before.floorScroll);
}

TEST_F(GmDollTest, TheEyeSitsOnTheNearOrFarCircleByZoom)
{
    const Vec3 p{0, 0, -34};
    const float r = kPi / 2;
    // The near eye lies 110 from the focus in a straight line: 109.18008 across and 13.405627 in
    // z, whose squares add up to 12100. The far eye is 110 across, with its z moved by the last
    // argument: -34 + 5 = -29.
    const Vec3 near = GmDollEye(p, r, 0.0f, 5.0f);
    EXPECT_NEAR(near.x, 109.18008f * std::cos(r), 1e-4f);
    EXPECT_NEAR(near.y, 109.18008f, 1e-4f);
    EXPECT_NEAR(near.z, -34.0f - 13.405627f, 1e-4f);
    const Vec3 far = GmDollEye(p, r, 1.0f, 5.0f);
    EXPECT_NEAR(far.y, 110.0f, 1e-4f);
    EXPECT_NEAR(far.z, -29.0f, 1e-4f);
    // Through the doll: no preset, rotation pi/2, focus (0, 0, -34), zoom 0.
    Make();
    const float pos[2] = {0, 0};
    // 120 by 90 gives the 4:3 shape that the frustum check counts on.
    const float size[2] = {120, 90};
    FrSetPos(doll, pos, size);
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Step();
    Frame(0.0f);
    const GmDollState s = State();
    EXPECT_NEAR(s.eye.x, near.x, 1e-4f);
    EXPECT_NEAR(s.eye.y, near.y, 1e-4f);
    EXPECT_NEAR(s.eye.z, near.z, 1e-4f);
    // The view looks at the focus; the perspective spans the field of view
    // across the frame's diagonal at distance 250.
    char lookAt[160];
    std::snprintf(lookAt, sizeof lookAt, "GrTransLookAt 1 %.4f %.4f %.4f 0.0000 0.0000 -34.0000", double(near.x),
                  double(near.y), double(near.z));
    EXPECT_GE(DollCount(lookAt), 1u) << lookAt;
    // Equal counts mean that no look-at with other values was recorded.
    EXPECT_EQ(DollCount("GrTransLookAt"), DollCount(lookAt));
    const auto frustum = GrFakeCallsOf("GrTransFrustum");
    ASSERT_FALSE(frustum.empty());
    const GrFakeCall& f = frustum.back();
    EXPECT_EQ(f.values[4], 250.0f);
    // The field of view spans the diagonal, so the half diagonal tan(0.4538) * 250, about 121.9,
    // is divided by sqrt(16/9 + 1) = 5/3. That leaves a half height of about 73.2 and a half width
    // of about 97.5.
    const float half = std::tan(0.9075713f / 2) * 250.0f / std::sqrt((4.0f / 3) * (4.0f / 3) + 1.0f);
    EXPECT_NEAR(f.values[3], half, 1e-3f);
    EXPECT_NEAR(f.values[2], half * 4 / 3, 1e-3f);
}

TEST_F(GmDollTest, DraggingTurnsByFourTimesDxWithoutClamping)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    // Each dx of -1 adds 4 radians. Ten of them reach pi/2 + 40, which also shows that the angle
    // is not wrapped into one turn.
    for (int i = 0; i < 10; ++i) Raw(-1.0f, 0.0f);
    GmDollState s = State();
    EXPECT_NEAR(s.rotation, kPi / 2 + 40.0f, 1e-4f);
    // The target moves together with the value, so no spring pulls the doll back after a drag.
    EXPECT_NEAR(s.rotationTarget, kPi / 2 + 40.0f, 1e-4f);
    Raw(0.1f, 0.0f);
    s = State();
    EXPECT_NEAR(s.rotation, kPi / 2 + 40.0f - 0.4f, 1e-4f);
    // Flag bit 1 (Ctrl) leaves the turn alone.
    Raw(1.0f, 0.0f, 2);
    EXPECT_NEAR(State().rotation, kPi / 2 + 39.6f, 1e-4f);
}

TEST_F(GmDollTest, FacingPresetsPickTheNearestEquivalentAngle)
{
    struct Case {
        float rotation, fx, fy;
    };
    // Covers a start several turns up, a negative start, and a facing off the axes.
    for (const Case c : {Case{7 * kPi, 0.0f, 1.0f}, Case{-5.0f, 1.0f, 0.0f}, Case{20.0f, -0.6f, 0.8f}}) {
        SCOPED_TRACE(c.rotation);
        Doll().facings = {{c.fx, c.fy, 0}};
        Make();
        FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
        // Solves pi/2 - 4 dx = rotation for dx, so a single drag brings the doll to the case's
        // angle.
        Raw((kPi / 2 - c.rotation) / 4.0f, 0.0f);
        View(1, 0);
        const GmDollState s = State();
        // fmod keeps the sign: -5 stays -5, 7 pi becomes pi, and 20 becomes about 1.15.
        const float current = std::fmod(c.rotation, 2 * kPi);
        EXPECT_NEAR(s.rotation, current, 1e-3f);
        const float want = std::atan2(-c.fy, -c.fx);
        // The target may differ from the wanted angle by whole turns only. For 7 pi the current
        // angle is pi and the wanted one -pi/2, so 3 pi/2 is chosen, a quarter turn away instead
        // of three quarters.
        const float turns = (s.rotationTarget - want) / (2 * kPi);
        EXPECT_NEAR(turns, std::round(turns), 1e-4f);
        EXPECT_LE(std::fabs(s.rotationTarget - current), kPi + 1e-4f);
        // Destroyed in each round, with the handle zeroed, so the next Make does not lose a live
        // frame.
        FrDestroy(doll);
        doll = 0;
    }
}

TEST_F(GmDollTest, APresetAskedBeforeTheModelIsReadyAppliesOnTheFirstReadyFrame)
{
    Doll().renderable = 0;
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    // The jump is asked for while the model cannot be drawn. It waits as the pending preset, and
    // the field of view target keeps its neutral value.
    View(0, 1);
    EXPECT_EQ(State().pendingPreset, 0u);
    EXPECT_FLOAT_EQ(State().fovTarget, 0.9075713f);
    // A frame with the model still not ready must leave the request pending.
    Frame(0.016f);
    EXPECT_EQ(State().ready, 0u);
    Doll().renderable = 1;
    Frame(0.016f);
    const GmDollState s = State();
    EXPECT_EQ(s.ready, 1u);
    EXPECT_EQ(s.pendingPreset, GM_DOLL_PRESET_NONE);
    // Even after the wait the request is carried out as a jump: the value itself, not just the
    // target, is 0.22.
    EXPECT_FLOAT_EQ(s.fov, 0.22f);     // jumped
    EXPECT_NEAR(s.focus.z, -60.0f - 8.7f, 1e-4f);
}

// A model that became ready but was never posed is posed (an animation step
// of 0) before the preset reads its link locations; a posed one is not.
TEST_F(GmDollTest, APresetPosesAModelNeverPosedBeforeReadingItsLinks)
{
    for (const uint32_t posed : {0u, 1u}) {
        SCOPED_TRACE(posed);
        // The reset also drops the links, so they are scripted again for each round.
        DollReset();
        Doll().links = {{0.0f, 0.0f, -60.0f}};
        Doll().posed = posed;
        Make();
        FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
        // Drops the steps made while the figure was built, so only those caused by the preset are
        // searched.
        Doll().calls.clear();
        View(3, 1);
        const std::vector<std::string>& calls = Doll().calls;
        const auto links = std::find_if(calls.begin(), calls.end(),
                                        [](const std::string& c) { return c.rfind("ModelGetLinkPoints", 0) == 0; });
        ASSERT_NE(links, calls.end());
        // The search ends at the link query, so finding nothing returns links itself. A differing
        // iterator therefore means that a zero step came before the query.
        const auto step = std::find(calls.begin(), links, "ModelUpdateAnimation 0 0");
        EXPECT_EQ(step != links, posed == 0);
        FrDestroy(doll);
        doll = 0;
    }
}

TEST_F(GmDollTest, PresetSixFromAnotherOnlyResetsAHighZoom)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    // Puts preset 2 in use, which is why asking for it next sets the zoom target to 1.
    Framing(1, 2);
    View(2, 1);   // the preset in use: zoom target 1
    EXPECT_FLOAT_EQ(State().zoomTarget, 1.0f);
    View(6, 0);
    EXPECT_FLOAT_EQ(State().zoomTarget, 0.0f);
    // A zoom of 0.8 is kept.
    FrMouseRecord wheel{};
    // The wheel's distance travels in an unsigned field, so a negative one is cast through
    // int32_t.
    wheel.button = uint32_t(int32_t(-100));
    Deliver(doll, FR_MSG_WHEEL, &wheel);   // 1 - 0.2
    // Brings the zoom target back to 1, from which the next wheel step of -100 / 500 leaves 0.8.
    View(2, 1);
    Deliver(doll, FR_MSG_WHEEL, &wheel);
    EXPECT_NEAR(State().zoomTarget, 0.8f, 1e-5f);
    const float fovBefore = State().fovTarget;
    View(6, 0);
    EXPECT_NEAR(State().zoomTarget, 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(State().fovTarget, fovBefore);   // nothing else moves
}

TEST_F(GmDollTest, WheelZoomsOnlyWithAPresetInUseAndStaysWithinZeroToOne)
{
    Make(GM_DOLL_STYLE_CLOSE);
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    FrMouseRecord wheel{};
    wheel.button = 120;
    // No preset is in use yet, so the wheel has nothing to zoom toward and the zoom stays 0.
    Deliver(doll, FR_MSG_WHEEL, &wheel);
    EXPECT_EQ(State().zoom, 0.0f);
    Framing(0, 0);
    EXPECT_EQ(State().mouseFlags, 0x33u);
    Deliver(doll, FR_MSG_WHEEL, &wheel);
    // The wheel adds its distance divided by 500: 120 / 500 = 0.24.
    EXPECT_NEAR(State().zoom, 0.24f, 1e-6f);
    // Framing at zoom z: from the neutral point (0, 0, -34) toward preset 0's point.
    const GmDollState s = State();
    // Focus and field of view follow the zoom in a straight line: z is -34 - 34.7 * 0.24 =
    // -42.328, and the field of view is about 0.7426.
    EXPECT_NEAR(s.focus.z, -34.0f + (-68.7f + 34.0f) * 0.24f, 1e-4f);
    EXPECT_NEAR(s.fov, 0.9075713f + (0.22f - 0.9075713f) * 0.24f, 1e-5f);
    // Ten more steps would add 2.4; the zoom stops at 1.
    for (int i = 0; i < 10; ++i) Deliver(doll, FR_MSG_WHEEL, &wheel);
    EXPECT_EQ(State().zoom, 1.0f);
    // -6000 / 500 is -12, far below the range, and the zoom stops at 0.
    wheel.button = uint32_t(int32_t(-6000));
    Deliver(doll, FR_MSG_WHEEL, &wheel);
    EXPECT_EQ(State().zoom, 0.0f);
    Framing(1, GM_DOLL_PRESET_NONE);
    EXPECT_EQ(State().mouseFlags, 0x15u);
}

TEST_F(GmDollTest, WithoutCloseFramingTheNeutralPointSitsHigher)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Framing(0, 0);
    FrMouseRecord wheel{};
    wheel.button = 250;   // zoom 0.5
    Deliver(doll, FR_MSG_WHEEL, &wheel);
    const GmDollState s = State();
    EXPECT_NEAR(s.zoom, 0.5f, 1e-6f);
    // The neutral point is -40.12 instead of -34, so at zoom 0.5 the focus lies halfway to -68.7,
    // at -54.41.
    const float n = -34.0f * 1.18f;
    EXPECT_NEAR(s.focus.z, n + (-68.7f - n) * 0.5f, 1e-4f);
    // Wheel zoom moves value and target together, so nothing is left to glide.
    EXPECT_NEAR(s.focusTarget.z, s.focus.z, 1e-6f);
}

TEST_F(GmDollTest, AnInfiniteFieldOfViewFitsTheFigure)
{
    Doll().scale = 1.5f;
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    // 2 * atan2(4.2, 110) is about 0.076, under the limit of 0.1745 radians, so the limit is what
    // comes out.
    View(3, 1);
    // No feature point: h = 0.7 |-scale * 36 - (-60)| = 0.7 * 6 = 4.2, below the floor of 10 degrees.
    EXPECT_FLOAT_EQ(State().fov, 0.17453294f);
    Doll().links = {{0, 0, -150}};
    View(3, 1);
    // Here h is 0.7 * |-54 + 150| = 67.2, which gives about 1.097 radians, clear of the limit.
    EXPECT_NEAR(State().fov, 2 * std::atan2(0.7f * std::fabs(-1.5f * 36 + 150), 110.0f), 1e-6f);
    Doll().hasFeature = true;
    Doll().feature = {0, 0, -70};
    Doll().featureValue = 40;
    View(3, 1);
    // With a feature point its own value sets the size: 1.5 * 40 = 60, about 0.999 radians. The
    // focus then sits 0.1 beyond the point's z of -70.
    EXPECT_NEAR(State().fov, 2 * std::atan2(1.5f * 40, 110.0f), 1e-6f);
    EXPECT_NEAR(State().focus.z, -70.1f, 1e-4f);
    // The portrait flag forces 10 degrees.
    HHandle given = HandleCreate(new CRefCounted, u"HComposite", 0, nullptr, nullptr);
    FrSendMsg(doll, GM_DOLL_MSG_PORTRAIT, reinterpret_cast<uintptr_t>(&given), nullptr);
    // The test gives up its handle right after the message, so the preset below has to work with
    // what the doll took for itself.
    HandleClose(given);
    View(3, 1);
    EXPECT_FLOAT_EQ(State().fov, 0.17453294f);
    EXPECT_EQ(State().portrait, 1u);
}

// Appearance 0 is the default appearance: character field 3 (the
// profession) = 1 and every other field 0, read back by the character
// data's own field table.
TEST_F(GmDollTest, AppearanceZeroBuildsTheDefaultOfProfessionOne)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0, nullptr);
    std::string built;
    // The loop keeps the last match, so the figure built most recently is the one checked.
    for (const std::string& call : Doll().calls)
        if (call.rfind("CompositePlayerCreate ", 0) == 0) built = call;
    // Stops here on an empty text, since stoul would throw on it.
    ASSERT_FALSE(built.empty());
    const uint32_t word = uint32_t(std::stoul(built.substr(built.rfind(' ') + 1), nullptr, 16));
    for (uint32_t field = 0; field < 8; ++field)
        EXPECT_EQ(CharDataGetField(field, word), field == 3 ? 1u : 0u) << "field " << field;
}

TEST_F(GmDollTest, DisplayFlagsHideSlotsWithoutLosingTheirItems)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Slot(41, 4);
    Slot(47, 7);
    Slot(48, 8);
    struct Case {
        uint32_t bit, slot, applierFlag, item;
    };
    // A display bit and the applier's flag are different numbers: bit 2 becomes flag 1 for slot 4,
    // while bits 4 and 8 become flags 4 and 8 for slots 7 and 8.
    for (const Case c : {Case{2, 4, 1, 41}, Case{4, 7, 4, 47}, Case{8, 8, 8, 48}}) {
        SCOPED_TRACE(c.slot);
        Doll().applies.clear();
        Display(c.bit, c.bit);
        // Only the slot whose bit changed is applied again.
        ASSERT_EQ(Doll().applies.size(), 1u);
        EXPECT_EQ(Doll().applies[0].slot, c.slot);
        EXPECT_EQ(Doll().applies[0].flags & c.applierFlag, c.applierFlag);
        EXPECT_EQ(Doll().applies[0].items[c.slot], c.item);
        EXPECT_EQ(State().items[c.slot], c.item);
        Doll().applies.clear();
        Display(c.bit, 0);
        ASSERT_EQ(Doll().applies.size(), 1u);
        EXPECT_EQ(Doll().applies[0].flags & c.applierFlag, 0u);
        EXPECT_EQ(Doll().applies[0].items[c.slot], c.item);
    }
    // A mask that changes no bit applies nothing.
    Doll().applies.clear();
    // Bit 2 was cleared by the first case already, so this call changes nothing.
    Display(2, 0);
    EXPECT_TRUE(Doll().applies.empty());
}

TEST_F(GmDollTest, AGivenCompositeKeepsOnlyTheWeapons)
{
    Make();
    // Slot s gets item 100 + s, so an item in a wrong place shows by its number.
    for (uint32_t s = 0; s < 9; ++s) Slot(100 + s, s);
    Doll().applies.clear();
    HHandle given = HandleCreate(new CRefCounted, u"HComposite", 0, nullptr, nullptr);
    FrSendMsg(doll, GM_DOLL_MSG_COMPOSITE, reinterpret_cast<uintptr_t>(&given), nullptr);
    HandleClose(given);
    ASSERT_EQ(Doll().applies.size(), 10u);   // slots 0-8, then slot 0 again with the first-slot flag
    for (const DollFakes::Apply& a : Doll().applies) {
        // Each call passes all nine items, so slots 2 to 8 have to be empty in each of the ten
        // records, not just in the one for their own slot.
        EXPECT_EQ(a.items[0], 100u);
        EXPECT_EQ(a.items[1], 101u);
        for (uint32_t s = 2; s < 9; ++s) EXPECT_EQ(a.items[s], 0u);
    }
    EXPECT_EQ(Doll().applies.back().slot, 0u);
    EXPECT_EQ(Doll().applies.back().flags, 2u);
    EXPECT_EQ(State().givenComposite, 1u);
    EXPECT_EQ(State().items[5], 105u);   // kept for the own composite
    // Message 68 without a handle after a given one builds the own composite again.
    FrSendMsg(doll, GM_DOLL_MSG_COMPOSITE, 0, nullptr);
    EXPECT_EQ(State().ownComposite, 1u);
    EXPECT_EQ(Doll().applies.back().items[5], 105u);
}

TEST_F(GmDollTest, SlotRulesOfStyleAndItemClient)
{
    Make(GM_DOLL_STYLE_NO_SLOTS);
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Doll().applies.clear();
    Slot(9, 3);
    EXPECT_EQ(State().items[3], 0u);
    EXPECT_TRUE(Doll().applies.empty());
    FrDestroy(doll);
    // Items the item client no longer holds are cleared when all slots are applied again.
    Make();
    Slot(9, 3);
    Slot(10, 5);
    // Set after both slots were filled. The item is accepted at first and dropped only when the
    // appearance message applies the slots again.
    Doll().unknownItems = {10};
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    EXPECT_EQ(State().items[3], 9u);
    EXPECT_EQ(State().items[5], 0u);
}

TEST_F(GmDollTest, APartMaskOfAllStopsTheAnimation)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Frame(0.25f);
    EXPECT_EQ(LastAnimation(), "ModelUpdateAnimation 0.25 0");
    // All 32 bits set hides everything and stops time for the model: the next frame of 0.25 makes
    // a step of 0.
    FrSendMsg(doll, GM_DOLL_MSG_PART_MASK, 0xFFFFFFFFu, nullptr);
    // The low half hides base components, the high half item components.
    EXPECT_EQ(DollCount("CompositeSetVisibility 0x0 0xFFFF 0x0 0xFFFF"), 1u);
    Frame(0.25f);
    EXPECT_EQ(LastAnimation(), "ModelUpdateAnimation 0 0");
    // A smaller mask shows again only what left the mask.
    FrSendMsg(doll, GM_DOLL_MSG_PART_MASK, 0xFFFFFF70u, nullptr);
    // Leaving the low half are 0xFFFF without 0xFF70, which is 0x8F. The high half stays full, so
    // no item component is shown again.
    EXPECT_EQ(DollCount("CompositeSetVisibility 0x8F 0xFF70 0x0 0xFFFF"), 1u);
    // The hold time keeps the animation still while it lasts.
    FrSendMsg(doll, GM_DOLL_MSG_PART_MASK, 0, nullptr);
    EXPECT_EQ(DollCount("CompositeSetVisibility 0xFF70 0x0 0xFFFF 0x0"), 1u);
    const float hold = 0.3f;
    FrSendMsg(doll, GM_DOLL_MSG_PHASE, reinterpret_cast<uintptr_t>(&hold), nullptr);
    // The first frame leaves 0.05 of the 0.3 hold. The second uses that up and still makes a step
    // of 0, without passing on the other 0.2; the third runs in full.
    Frame(0.25f);
    EXPECT_EQ(LastAnimation(), "ModelUpdateAnimation 0 0");
    Frame(0.25f);
    EXPECT_EQ(LastAnimation(), "ModelUpdateAnimation 0 0");
    Frame(0.25f);
    EXPECT_EQ(LastAnimation(), "ModelUpdateAnimation 0.25 0");
    // Drawn inside the interface's scene, the figure never takes an
    // impostor: every update ran with impostor updates deferred.
    EXPECT_EQ(Doll().undeferredUpdates, 0u);
    // Each deferral was ended again, so the depth is back at 0.
    EXPECT_EQ(Doll().deferred, 0);
}

TEST_F(GmDollTest, OpacityReachesTheModelAndAFigureBuiltLater)
{
    Make();
    const float half = 0.5f;
    // Sent before a figure exists, so the doll has to remember the value and apply it once on
    // building.
    FrSendMsg(doll, GM_DOLL_MSG_OPACITY, reinterpret_cast<uintptr_t>(&half), nullptr);
    EXPECT_EQ(DollCount("ModelSetOpacity"), 0u);   // no figure yet
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    // 0.5 * 255 is 127.5, and the fraction is cut off.
    EXPECT_EQ(DollCount("ModelSetOpacity 127"), 1u);
    const float full = 1.0f;
    FrSendMsg(doll, GM_DOLL_MSG_OPACITY, reinterpret_cast<uintptr_t>(&full), nullptr);
    EXPECT_EQ(DollCount("ModelSetOpacity 255"), 1u);
}

TEST_F(GmDollTest, LightsHalveWithTheModelTextureSetting)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Frame(0.016f);
    GmDollState s = State();
    EXPECT_FLOAT_EQ(s.lightIntensity[0], 1.0f);
    EXPECT_FLOAT_EQ(s.lightAltIntensity[0], 0.347f * 1.5f);
    EXPECT_FLOAT_EQ(s.lightAltIntensity[1], 0.323232f * 1.5f);
    // The prefix stops before the intensity, so it checks the colour alone.
    EXPECT_EQ(DollCount("GrLightSetAltColor 0xD1A486"), 1u);
    EXPECT_EQ(DollCount("GrLightSetColor 0x626270 1"), 1u);
    // The setting is read again on each frame; the next one halves the intensities without a new
    // figure, taking the first alternate light from 0.5205 to 0.26025.
    Doll().textureSetting = 1;
    Frame(0.016f);
    s = State();
    EXPECT_FLOAT_EQ(s.lightIntensity[0], 0.5f);
    EXPECT_FLOAT_EQ(s.lightAltIntensity[0], 0.347f * 0.75f);
    EXPECT_FLOAT_EQ(s.lightAltIntensity[1], 0.323232f * 0.75f);
}

TEST_F(GmDollTest, TheFloorColourGlidesOrJumpsAndItsTexturesScroll)
{
    Make(GM_DOLL_STYLE_FLOOR);
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    const GmDollFloorColour jump{{10, 20, 30, 255}, 1};
    FrSendMsg(doll, GM_DOLL_MSG_FLOOR_COLOUR, reinterpret_cast<uintptr_t>(&jump), nullptr);
    EXPECT_EQ(State().floorColour[2], 30.0f);
    // Green stays 20 in both colours, so its byte can be checked exactly below while red and blue
    // are gliding.
    const GmDollFloorColour glide{{250, 20, 130, 255}, 0};
    FrSendMsg(doll, GM_DOLL_MSG_FLOOR_COLOUR, reinterpret_cast<uintptr_t>(&glide), nullptr);
    // Before a frame passes the glide has not started, so red still has the jump's value.
    EXPECT_EQ(State().floorColour[0], 10.0f);
    const std::vector<double> red = ClosedForm(10, 250, 0.25, 1.0 / 60, 60);
    const std::vector<double> blue = ClosedForm(30, 130, 0.25, 1.0 / 60, 60);
    for (int i = 0; i < 60; ++i) {
        Frame(1.0f / 60);
        ASSERT_NEAR(State().floorColour[0], red[size_t(i)], 0.15) << "step " << i + 1;
        ASSERT_NEAR(State().floorColour[2], blue[size_t(i)], 0.15) << "step " << i + 1;
    }
    const float scroll = State().floorScroll;
    // Sixty steps make one second, and at 0.1 per second the scroll is 0.1.
    EXPECT_NEAR(scroll, 60 * (1.0f / 60) * 0.1f, 1e-5f);
    // The model colour takes the whole parts of the springing bytes and the opacity.
    const auto colours = GrFakeCallsOf("GrModelSetColor");
    ASSERT_FALSE(colours.empty());
    const uint32_t c = uint32_t(colours.back().ids[1]);
    const GmDollState s = State();
    // Red is in the lowest byte and opacity in the highest; the conversion cuts off the fraction,
    // as the doll must do too.
    EXPECT_EQ(c & 0xFF, uint32_t(s.floorColour[0]));
    EXPECT_EQ((c >> 8) & 0xFF, 20u);
    EXPECT_EQ((c >> 16) & 0xFF, uint32_t(s.floorColour[2]));
    EXPECT_EQ(c >> 24, 255u);
    // Texture transforms 0 and 1: scales 6.141414 and 3.878788, shifts 0.4 and -0.6 times the scroll.
    const auto transforms = GrFakeCallsOf("GrModelSetTexTransform");
    ASSERT_GE(transforms.size(), 2u);
    // The last two transforms are those of the latest frame. With the scroll at 0.1 their shifts
    // are 0.04 and -0.06.
    const GrFakeCall& t0 = transforms[transforms.size() - 2];
    const GrFakeCall& t1 = transforms.back();
    EXPECT_EQ(t0.ids[1], 0u);
    EXPECT_EQ(t1.ids[1], 1u);
    EXPECT_NEAR(t0.values[0], 6.141414f, 1e-5f);
    EXPECT_NEAR(t0.values[3], 0.4f * scroll, 1e-5f);
    EXPECT_NEAR(t1.values[0], 3.878788f, 1e-5f);
    EXPECT_NEAR(t1.values[3], -0.6f * scroll, 1e-5f);
    // Half opacity: the floor's colour byte 3 follows.
    const float half = 0.5f;
    FrSendMsg(doll, GM_DOLL_MSG_OPACITY, reinterpret_cast<uintptr_t>(&half), nullptr);
    // The floor takes its colour while drawing, so the new opacity shows only after another frame.
    Frame(1.0f / 60);
    EXPECT_EQ(uint32_t(GrFakeCallsOf("GrModelSetColor").back().ids[1]) >> 24, 127u);
}

TEST_F(GmDollTest, CompositeItemsFromTheServerAreCheckedAgainstTheTable)
{
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    const GmDollItem ok{3802, 7, 9};
    FrSendMsg(doll, GM_DOLL_MSG_ITEM, reinterpret_cast<uintptr_t>(&ok), nullptr);
    // The message's last two numbers reach the composite in swapped order: {3802, 7, 9} arrives as
    // 9 and then 7.
    EXPECT_EQ(DollCount("CompositeSetItem 3802 9 7"), 1u);
    const GmDollItem bad{3803, 7, 9};
    FrSendMsg(doll, GM_DOLL_MSG_ITEM, reinterpret_cast<uintptr_t>(&bad), nullptr);
    // The refused item must not reach the composite at all; the log line is the only trace.
    EXPECT_EQ(DollCount("CompositeSetItem 3803"), 0u);
    EXPECT_TRUE(HudLogged("composite item 3803"));
}

TEST_F(GmDollTest, MouseButtonsAndHoverAreRaisedToTheOwner)
{
    Make();
    Framing(1, GM_DOLL_PRESET_NONE);
    // Dropped here so that the button and the hover are entries 0 and 1.
    HudParentNotifies().clear();
    FrMouseRecord m{};
    m.button = 2;
    Deliver(doll, FR_MSG_MOUSE_DOWN, &m);
    uint32_t over = 1;
    // Hover is passed as a plain number, not as a pointer to a record, so Deliver does not fit.
    FrSendFrameMsg(FrResolve(doll), FR_MSG_MOUSE_OVER, over, nullptr);
    ASSERT_EQ(HudParentNotifies().size(), 2u);
    EXPECT_EQ(HudParentNotifies()[0].childId, 5);
    EXPECT_EQ(HudParentNotifies()[0].code, uint32_t(GM_DOLL_NOTIFY_BUTTON));
    // The owner gets the very record that was delivered, not a copy, so it is valid only as long
    // as the sender's record.
    EXPECT_EQ(reinterpret_cast<const FrMouseRecord*>(HudParentNotifies()[0].arg), &m);
    EXPECT_EQ(HudParentNotifies()[1].code, uint32_t(GM_DOLL_NOTIFY_HOVER));
    EXPECT_EQ(HudParentNotifies()[1].arg, 1u);
}

TEST_F(GmDollTest, FloorColourWithoutAFloorIsAProgrammingError)
{
    Make();
    const GmDollFloorColour c{{1, 2, 3, 4}, 1};
    // The statement runs in a child process, so this one keeps its doll for TearDown; the empty
    // pattern accepts any output.
    EXPECT_DEATH(FrSendMsg(doll, GM_DOLL_MSG_FLOOR_COLOUR, reinterpret_cast<uintptr_t>(&c), nullptr), "");
}

} // namespace

TEST_F(GmDollTest, CloseFramingRunsTheAnimationAtTheModelsHeightSpeed)
{
    // Style 0x1000: the speed is 72 / (second - third vector component).
    Doll().vector[0] = 1.0f;
    Doll().vector[1] = 50.0f;
    Doll().vector[2] = 14.0f;
    Make(GM_DOLL_STYLE_CLOSE);
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Frame(0.25f);
    // The speed is 72 / (50 - 14) = 2, so a frame of 0.25 advances the animation by 0.5.
    EXPECT_EQ(LastAnimation(), "ModelUpdateAnimation 0.5 0");
    FrDestroy(doll);
    // Without the style, or with a flat model, the file's speed holds.
    Make();
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Frame(0.25f);
    EXPECT_EQ(LastAnimation(), "ModelUpdateAnimation 0.25 0");
    FrDestroy(doll);
    // Second and third components are now equal. Their difference of 0 cannot be divided by, so
    // the step stays 0.25 even with the style.
    Doll().vector[2] = 50.0f;
    Make(GM_DOLL_STYLE_CLOSE);
    FrSendMsg(doll, GM_DOLL_MSG_APPEARANCE, 0x40, nullptr);
    Frame(0.25f);
    EXPECT_EQ(LastAnimation(), "ModelUpdateAnimation 0.25 0");
}
