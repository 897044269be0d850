// The effect arrival floater: its tracks at chosen times, the end with its
// one notification, and the drawn transform against a numpy model.
#include "Products/Kv/GameView/GmEffectFloater.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "TestSupport/KvTest.h"

namespace {

// The effect monitor's tracks (times since the previous key).
const GmFloaterScalarKey kOpacity[] = {{0, 0, 0.0f}, {0.2f, GMFLOATER_EASE_OUT, 1.0f}};
// With a single key there is nothing to move between, so x and y stay at 0.5 for the whole run.
const GmFloaterPointKey kPosition[] = {{0, 0, 0.5f, 0.5f}};
// The type on a key shapes the stretch that leads up to it. The times add up to keys at 0, 0.2 and
// 0.5, so this track outlasts the opacity track and sets the floater's end at 0.5.
const GmFloaterScalarKey kScale[] = {{0, 0, 0.25f}, {0.2f, GMFLOATER_EASE_OUT, 4.0f}, {0.3f, GMFLOATER_EASE_IN, 1.0f}};

class GmEffectFloaterTest : public HudKitTest {
protected:
    // Builds one textured quad as the model to draw. The base set-up runs first and TearDown
    // undoes things in the opposite order.
    void SetUp() override
    {
        HudKitTest::SetUp();
        const uint32_t colour = 0xFF20A040;
        HGrTexture texture = GrBuildSolidTextureEx(&colour, 0);
        const uint32_t op = 7;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
        // The last two columns repeat the first two, so a vertex lies at its own texture
        // coordinate. The quad therefore fills exactly the rectangle that Create passes, 0.25 to
        // 0.75 by 0.5 to 1.
        const float vertices[4][5] = {{0.25f, 0.5f, 0, 0.25f, 0.5f},
                                      {0.75f, 0.5f, 0, 0.75f, 0.5f},
                                      {0.75f, 1, 0, 0.75f, 1},
                                      {0.25f, 1, 0, 0.25f, 1}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        HGrGeoset geoset = GrGeosetCreate(4, 0x101, vertices, 6, indices, 0);
        model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        // The fixture gives up its handles to the parts once the model is made and keeps just the
        // model, which TearDown closes.
        HandleClose(geoset);
        HandleClose(material);
        HandleClose(texture);
    }
    void TearDown() override
    {
        // The floaters go first: the model is drawn while they live.
        FrDestroyChildren(parent);
        // A frame runs between destroying the floaters and closing the model they draw.
        Step();
        HandleCloseSafe(model);
        HudKitTest::TearDown();
    }
    HFrame Create(const GmFloaterScalarKey* opacity, uint32_t opacityCount)
    {
        // The argument block is a local, so its address is good only during FrCreate. The opacity
        // array belongs to the caller, and the tests keep it alive as long as the floater.
        GmEffectFloaterArg arg{model, {0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 1.0f}, opacity, opacityCount, kPosition, 1,
                               kScale, 3};
        // The child id 1 given here is the one Done looks for.
        return FrCreate(parent, GMFLOATER_STYLE, 1, GmEffectFloaterProc, reinterpret_cast<uintptr_t>(&arg), nullptr);
    }
    // Advances the floater by dt seconds: the framework's time broadcast.
    GmEffectFloaterState Advance(HFrame floater, float dt)
    {
        const float times[2] = {dt, dt};
        FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(times), nullptr);
        return State(floater);
    }
    GmEffectFloaterState State(HFrame floater)
    {
        GmEffectFloaterState state{};
        EXPECT_TRUE(GmEffectFloaterGetState(floater, &state));
        return state;
    }
    // Counts the end notices the parent has received from child 1 so far. It is a running total,
    // so a repeated notice would show as 2.
    uint32_t Done() const
    {
        uint32_t n = 0;
        for (const HudNotify& note : HudParentNotifies())
            n += note.childId == 1 && note.code == GMFLOATER_NOTIFY_DONE ? 1 : 0;
        return n;
    }
    HGrModel model = nullptr;
};

TEST_F(GmEffectFloaterTest, TheMonitorsTracksFadeInSwellAndSettle)
{
    const HFrame floater = Create(kOpacity, 2);
    GmEffectFloaterState s = State(floater);
    EXPECT_FLOAT_EQ(s.end, 0.5f);
    EXPECT_FLOAT_EQ(s.opacity, 0.0f);
    EXPECT_FLOAT_EQ(s.scale, 0.25f);
    // Half way through the first stretch, ease-out takes the cube root of 0.5, about 0.7937.
    // Opacity has that value, and scale is 0.25 + 0.7937 * 3.75, about 3.226.
    s = Advance(floater, 0.1f);
    const float root = std::cbrt(0.5f);
    EXPECT_NEAR(s.opacity, 0.7937f, 1e-4);
    EXPECT_NEAR(s.scale, 0.25f + root * 3.75f, 1e-5);
    EXPECT_FLOAT_EQ(s.x, 0.5f);
    EXPECT_FLOAT_EQ(s.y, 0.5f);
    s = Advance(floater, 0.1f);
    EXPECT_FLOAT_EQ(s.opacity, 1.0f);
    EXPECT_NEAR(s.scale, 4.0f, 1e-5);
    s = Advance(floater, 0.15f);
    EXPECT_NEAR(s.time, 0.35f, 1e-6);
    // 0.35 is half way from the key at 0.2 to the one at 0.5. Ease-in cubes the half to 0.125, so
    // the scale is 4 - 0.125 * 3 = 3.625.
    EXPECT_NEAR(s.scale, 3.625f, 1e-5);
    // The opacity track ended at 0.2 and keeps its last value while the scale track runs on.
    EXPECT_FLOAT_EQ(s.opacity, 1.0f);
    EXPECT_EQ(Done(), 0u);
}

TEST_F(GmEffectFloaterTest, AStepTypeHoldsTheEarlierValue)
{
    // With the first time ignored, the keys fall at 0, 0.3 and 0.5. Type 0 on the second key makes
    // the step, and type 1 on the third the linear stretch.
    const GmFloaterScalarKey held[] = {{0.7f, 3, 0.2f}, {0.3f, 0, 0.9f}, {0.2f, 1, 0.5f}};
    const HFrame floater = Create(held, 3);
    // The first key counts from 0 whatever its data say; the step holds 0.2
    // until its key's time, then the linear stretch runs to 0.5.
    EXPECT_FLOAT_EQ(Advance(floater, 0.1f).opacity, 0.2f);
    // The time is now 0.29, just short of the second key, so the value has not jumped yet.
    EXPECT_FLOAT_EQ(Advance(floater, 0.19f).opacity, 0.2f);
    // At 0.4 the value is half way from 0.9 to 0.5, which is 0.7.
    EXPECT_NEAR(Advance(floater, 0.11f).opacity, 0.7f, 1e-5);
}

TEST_F(GmEffectFloaterTest, ADtPastTheEndClampsAndNotifiesOnce)
{
    const HFrame floater = Create(kOpacity, 2);
    Advance(floater, 0.3f);
    EXPECT_EQ(Done(), 0u);
    // The sum would be 2.3; the time stops at the end, 0.5, and the scale takes its last key's
    // value.
    const GmEffectFloaterState s = Advance(floater, 2.0f);
    EXPECT_FLOAT_EQ(s.time, 0.5f);
    EXPECT_FLOAT_EQ(s.scale, 1.0f);
    EXPECT_EQ(Done(), 1u);
    // It left the time broadcast: later steps change nothing and say nothing.
    Steps(5);
    EXPECT_FLOAT_EQ(State(floater).time, 0.5f);
    EXPECT_EQ(Done(), 1u);
    FrDestroy(floater);
    Step();
    GmEffectFloaterState gone{};
    // After the frame is gone, the query on its old handle reports failure and the caller gets no
    // state.
    EXPECT_FALSE(GmEffectFloaterGetState(floater, &gone));
}

TEST_F(GmEffectFloaterTest, TheTransformCentresTheTextureRectangleOnThePosition)
{
    const HFrame floater = Create(kOpacity, 2);
    // The time broadcast drives it; each step draws it at its state then.
    float parentSize[2] = {};
    float pos[2] = {};
    float own[2] = {};
    // The parent's size is needed because the model transform works in parent units, while the
    // tracks hold fractions of the parent.
    FrGetGeometry(floater, pos, own, parentSize, nullptr);
    ASSERT_GT(parentSize[0], 0.0f);
    std::ostringstream cases;
    std::vector<GrMatrix> drawn;
    std::vector<uint32_t> colours;
    // The matrix and colour are copied after each step because the record is a reference that the
    // next draw changes. The state is read at the same point, so each drawn result pairs with one
    // input line.
    for (int i = 0; i < 3; ++i) {
        Step(50);
        const GmEffectFloaterState s = State(floater);
        const GrFakeModel& rec = GrFakeModelRec(GrFakeIdOf(model));
        drawn.push_back(rec.transformMatrix);
        colours.push_back(rec.colour);
        cases << s.x << ' ' << s.y << ' ' << s.scale << ' ' << parentSize[0] << ' ' << parentSize[1] << ' '
              << s.opacity << '\n';
    }
    // Guards against a clock that did not move, which would leave three equal cases at opacity 0.
    ASSERT_GT(State(floater).time, 0.0f);
    // numpy: T(position) S(width / du, height / dv) T(-u0 - du/2, -v0 - dv/2)
    // with the size and position in parent units; the texture rectangle's
    // corners land on the position plus and minus half the size.
    const std::string out = KvRunPython(R"(
import sys, numpy as np
u0, v0, u1, v1 = 0.25, 0.5, 0.75, 1.0
du, dv = u1 - u0, v1 - v0
for line in sys.stdin:
    x, y, k, pw, ph, a = map(float, line.split())
    w, h = k * pw, k * ph
    px, py = x * pw, y * ph
    T1 = np.eye(4); T1[0, 3], T1[1, 3] = px, py
    S = np.diag([w / du, h / dv, 1, 1])
    T2 = np.eye(4); T2[0, 3], T2[1, 3] = -u0 - du / 2, -v0 - dv / 2
    M = T1 @ S @ T2
    lo = M @ [u0, v0, 0, 1]; hi = M @ [u1, v1, 0, 1]
    assert np.allclose(lo[:2], [px - w / 2, py - h / 2]) and np.allclose(hi[:2], [px + w / 2, py + h / 2])
    print(' '.join('%.6f' % v for v in M[:3].flatten()), int(np.floor(a * 255 + 0.5)))
)",
                                        cases.str());
    // The script prints one line per case in input order: twelve matrix values by row, then the
    // alpha as a whole number.
    std::istringstream lines(out);
    for (size_t i = 0; i < drawn.size(); ++i) {
        float expected[12];
        uint32_t alpha = 0;
        for (float& v : expected)
            lines >> v;
        lines >> alpha;
        ASSERT_TRUE(lines) << out;
        // The tolerance grows with the expected value, since the scale and offset entries are in
        // parent units and both text streams round their numbers. An entry of 500 may differ by
        // about 0.5, one near 0 by 0.001.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(drawn[i].m[r][c], expected[r * 4 + c], 1e-3f * (1 + std::fabs(expected[r * 4 + c])))
                    << "step " << i << " row " << r << " column " << c;
        // Opacity goes into the alpha byte alone and the colour stays white: 0.7937 * 255 rounds
        // to 202, giving 0xCAFFFFFF.
        EXPECT_EQ(colours[i], (alpha << 24) | 0xFFFFFFu) << "step " << i;
    }
}

using GmEffectFloaterDeathTest = GmEffectFloaterTest;

// The alias gives the suite the DeathTest ending, which makes googletest run it ahead of the
// ordinary suites.
TEST_F(GmEffectFloaterDeathTest, EveryTrackNeedsAKey)
{
    // An array with a count of 0 and a null array with a count of 2 must both end the process. The
    // position and scale tracks stay whole, so the opacity track is the one at fault. EXPECT_DEATH
    // runs the call in a child process, so this one carries on.
    EXPECT_DEATH(Create(kOpacity, 0), "");
    EXPECT_DEATH(Create(nullptr, 2), "");
}

} // namespace
