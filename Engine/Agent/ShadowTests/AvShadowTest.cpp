// The character shadows over recording stand-ins of the graphics engine and
// the map's overlays: quality levels and the device capability, the ranking
// of slots with its faded moves, intensity and colour from the light record,
// the oversize test and the extent fitting; the interface's shadow setting.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Agent/AvShadowCore.h"
#include "Engine/Agent/ShadowTests/AvShadowFakes.h"

namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;

class ShadowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShadowFakeReset();
        // The level survives restarts: start every test from the same table.
        ShadowSetQuality(0);
        ShadowSetQuality(3);
    }
    void TearDown() override
    {
        for (HShadow s : shadows_) HandleClose(s);
        ShadowShutdown();
    }
    HShadow Make(float x, uint32_t own = 0)
    {
        const Vec3 p{x, 0, 0};
        HShadow s = ShadowCreate(reinterpret_cast<HModel>(this), &p, own);
        shadows_.push_back(s);
        return s;
    }
    static ShadowState State(HShadow s)
    {
        ShadowState st{};
        EXPECT_TRUE(ShadowInspect(s, &st));
        return st;
    }
    // One frame of the shadow's update at camera distance d.
    static uint32_t Frame(HShadow s, float seconds, float d = 100, float x = 0)
    {
        const Vec3 p{x, 0, 0};
        uint32_t drawn = 7;
        ShadowUpdate(s, reinterpret_cast<HModel>(1), &p, 0, seconds, 1.0f, d, &drawn);
        return drawn;
    }
    std::vector<HShadow> shadows_;
};

TEST_F(ShadowTest, QualityAndCapabilityDecideBlobsOrSlots)
{
    struct Case {
        uint32_t level;
        uint32_t caps;
        uint32_t slots;
        bool projection;
    };
    const Case cases[] = {
        {0, 0x10000, 0, false}, {1, 0x10000, 0, false}, {2, 0x10000, 1, true},
        {3, 0x10000, 9, true},  {3, 0x0FFFF, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " caps " << c.caps);
        ShadowFakeReset();
        ShadowFake().caps = c.caps;
        ShadowSetQuality(c.level);
        ShadowStartup();
        EXPECT_EQ(ShadowSlotTextureCount(), c.slots);
        EXPECT_EQ(ShadowHasProjection(), c.projection);
        // Even after ranking every shadow without a slot stays a blob.
        HShadow s = Make(5, 1);
        ShadowRankAt(Vec3{0, 0, 0});
        ShadowState st = State(s);
        if (c.slots == 0) {
            EXPECT_EQ(st.row, -1);
            EXPECT_EQ(st.slot, -1);
            ASSERT_NE(ShadowFakeOverlayOf(st.overlay), nullptr);
            EXPECT_FALSE(ShadowFakeOverlayOf(st.overlay)->rect);
            EXPECT_TRUE(ShadowFakeIsBlobTexture(ShadowFakeOverlayOf(st.overlay)->texture));
        } else {
            EXPECT_EQ(st.row, 0);
            EXPECT_GE(st.slot, 0);
        }
        HandleClose(s);
        shadows_.clear();
        ShadowShutdown();
    }
}

TEST_F(ShadowTest, SameLevelChangesNothingEvenWithNewCapabilities)
{
    ShadowStartup();
    ASSERT_EQ(ShadowSlotTextureCount(), 9u);
    ShadowFake().caps = 0;
    ShadowSetQuality(3);
    EXPECT_EQ(ShadowSlotTextureCount(), 9u);
    EXPECT_EQ(ShadowGetQuality(), 3u);
    // A real change sees the device without render targets: nothing is
    // rebuilt, but the level is kept and the projection freed.
    ShadowSetQuality(1);
    EXPECT_EQ(ShadowGetQuality(), 1u);
    EXPECT_FALSE(ShadowHasProjection());
}

TEST_F(ShadowTest, LevelAboveThreeIsAProgrammingError)
{
    EXPECT_DEATH(ShadowSetQuality(4), "");
}

// The interface's shadow setting is the quality; a stored value above 3
// (outside data) is taken as 3 with a log line instead of the assertion.
TEST_F(ShadowTest, TheInterfaceSettingIsTheQualityAndClampsStoredValues)
{
    ShadowStartup();
    AvSetShadowSetting(2);
    EXPECT_EQ(ShadowGetQuality(), 2u);
    EXPECT_EQ(AvGetShadowSetting(), 2u);
    EXPECT_EQ(ShadowSlotTextureCount(), 1u);
    AvSetShadowSetting(0);
    EXPECT_FALSE(ShadowHasProjection());
    AvSetShadowSetting(9);
    EXPECT_EQ(AvGetShadowSetting(), 3u);
    EXPECT_EQ(ShadowSlotTextureCount(), 9u);
}

TEST_F(ShadowTest, NewShadowsStayBlobsUntilRankedThenFadeOutSwapAndFadeIn)
{
    ShadowStartup();
    HShadow near = Make(10);
    HShadow far = Make(500);
    EXPECT_EQ(State(near).row, -1);
    EXPECT_EQ(State(far).row, -1);

    ShadowSetQuality(2);  // one slot; a quality change reserves it again
    HShadow third = Make(20);
    EXPECT_EQ(State(third).row, -1);

    ShadowRankAt(Vec3{0, 0, 0});
    ShadowState st = State(near);
    EXPECT_EQ(st.pendingRow, 0);
    EXPECT_EQ(st.moving, 1u);
    EXPECT_FLOAT_EQ(st.rate, 4.0f);
    EXPECT_EQ(State(third).pendingRow, -1);
    EXPECT_EQ(State(third).moving, 0u);
    EXPECT_EQ(ShadowPendingCount(), 1u);

    // Still fading out: no swap, and no ranking while a move is pending.
    Frame(near, 0.125f);
    EXPECT_NEAR(State(near).alpha, 0.5f, 1e-6f);
    ShadowUpdateSlots();
    EXPECT_EQ(State(near).row, -1);
    const Vec3 away{500, 0, 0};
    ShadowUpdate(far, reinterpret_cast<HModel>(1), &away, 0, 0, 1, 100, &st.moving);
    ShadowRankAt(Vec3{0, 0, 0});
    EXPECT_EQ(ShadowPendingCount(), 1u);

    Frame(near, 0.125f);
    st = State(near);
    EXPECT_EQ(st.alpha, 0.0f);
    EXPECT_EQ(st.moving, 0u);
    ShadowUpdateSlots();
    st = State(near);
    EXPECT_EQ(st.row, 0);
    EXPECT_EQ(st.slot, 0);
    EXPECT_EQ(st.alpha, 0.0f);
    EXPECT_FLOAT_EQ(st.rate, -4.0f);
    EXPECT_EQ(ShadowPendingCount(), 0u);
    EXPECT_TRUE(ShadowFakeIsSlotTexture(ShadowFakeOverlayOf(st.overlay)->texture));

    // Fading in over 0.25 s; the projected update reports the drawn model.
    EXPECT_EQ(Frame(near, 0.25f, 100, 10), 1u);
    st = State(near);
    EXPECT_EQ(st.alpha, 1.0f);
    EXPECT_EQ(st.rate, 0.0f);

    // The far shadow comes nearer than the holder: the slot moves.
    const Vec3 close{1, 0, 0};
    ShadowUpdate(far, reinterpret_cast<HModel>(1), &close, 0, 0, 1, 100, &st.moving);
    ShadowRankAt(Vec3{0, 0, 0});
    EXPECT_EQ(State(far).pendingRow, 0);
    EXPECT_EQ(State(near).pendingRow, -1);
    EXPECT_EQ(State(near).moving, 1u);
    EXPECT_EQ(ShadowPendingCount(), 2u);
}

TEST_F(ShadowTest, AQualityChangeDropsPendingMovesAndRankingMovesAgain)
{
    ShadowStartup();
    HShadow near = Make(10);
    Make(500);
    ShadowSetQuality(2);
    ShadowRankAt(Vec3{0, 0, 0});
    ASSERT_EQ(State(near).moving, 1u);
    // The change frees the slots the move was heading for.
    ShadowSetQuality(3);
    EXPECT_EQ(ShadowPendingCount(), 0u);
    const ShadowState st = State(near);
    EXPECT_EQ(st.moving, 0u);
    EXPECT_EQ(st.pendingRow, -1);
    EXPECT_EQ(st.alpha, 1.0f);
    ShadowRankAt(Vec3{0, 0, 0});
    EXPECT_EQ(State(near).pendingRow, 0);
    EXPECT_EQ(State(near).moving, 1u);
}

TEST_F(ShadowTest, OwnShadowTakesTheFirstSlotAtOnce)
{
    ShadowSetQuality(2);
    ShadowStartup();
    HShadow other = Make(1);
    ShadowRankAt(Vec3{0, 0, 0});
    Frame(other, 0.25f);
    ShadowUpdateSlots();
    ASSERT_EQ(State(other).row, 0);

    HShadow own = Make(900, 1);
    EXPECT_EQ(State(own).row, 0);
    EXPECT_EQ(State(own).slot, 0);
    EXPECT_EQ(State(other).row, -1);
    EXPECT_EQ(State(other).slot, -1);
    EXPECT_TRUE(ShadowFakeIsBlobTexture(ShadowFakeOverlayOf(State(other).overlay)->texture));
    // Ranking keeps it there: key 0 sorts first.
    ShadowRankAt(Vec3{0, 0, 0});
    EXPECT_EQ(State(own).pendingRow, -1);
    EXPECT_EQ(State(own).moving, 0u);
    // Closing a blob shadow releases nothing (-1, -1) and keeps the pool.
    HandleClose(other);
    shadows_.erase(shadows_.begin());
    EXPECT_EQ(ShadowSlotTextureCount(), 1u);
}

TEST_F(ShadowTest, IntensityFallsBeyondAThousandAndStopsAtFifteenHundred)
{
    ShadowFakeReset();
    ShadowSetQuality(1);
    ShadowStartup();
    // k = 0.75 (capped) with colour A white: (255 - 191.25) f.
    ShadowFake().colourA[0] = ShadowFake().colourA[1] = ShadowFake().colourA[2] = 255;
    HShadow s = Make(0);
    ShadowFakeOverlay* o = ShadowFakeOverlayOf(State(s).overlay);
    ASSERT_NE(o, nullptr);
    Frame(s, 0.1f, 1250);
    EXPECT_EQ(o->colour, 0xFF202020u);  // 63.75 x 0.5 = 31.875
    EXPECT_EQ(o->updates, 1u);
    Frame(s, 0.1f, 1000);
    EXPECT_EQ(o->colour, 0xFF404040u);
    Frame(s, 0.1f, 1500);
    EXPECT_EQ(o->colour, 0xFF000000u);
    EXPECT_EQ(o->updates, 2u);
}

TEST_F(ShadowTest, ColourFollowsTheLightRecord)
{
    struct Case {
        uint8_t a[3];  // R, G, B
        float ia;
        uint8_t b[3];
        float ib;
        uint32_t colour;
    };
    const Case cases[] = {
        // White B: luma 255, k = 1 - 0.5 + 0.1 = 0.6.
        {{200, 50, 100}, 0.1f, {255, 255, 255}, 0.5f, 0xFF87E1C3u},
        // Green B only: luma 0.71516 x 200 = 143.03, k = 1 - 143.03 / 255 = 0.4391.
        {{255, 255, 255}, 0.0f, {0, 200, 0}, 1.0f, 0xFF8F8F8Fu},
        // k above 0.75 is capped.
        {{100, 0, 255}, 0.5f, {0, 0, 0}, 0.0f, 0xFFB4FF40u},
    };
    for (const Case& c : cases) {
        ShadowLightRecord light{};
        light.colourA = uint32_t(c.a[0]) << 16 | uint32_t(c.a[1]) << 8 | c.a[2];
        light.a = c.ia;
        light.colourB = uint32_t(c.b[0]) << 16 | uint32_t(c.b[1]) << 8 | c.b[2];
        light.b = c.ib;
        EXPECT_EQ(ShadowColour(light, 1.0f), c.colour) << std::hex << c.colour;
    }
}

TEST_F(ShadowTest, OversizeModelsStayBlobsOfAtMostOneFifty)
{
    ShadowStartup();
    struct Case {
        float radius, top, bottom, scale;
        bool oversize;
    };
    const Case cases[] = {
        {75, 10, 0, 2.0f, true},    // scaled radius 150
        {10, 100, 0, 2.0f, true},   // scaled height 200
        {74, 99, 0, 2.0f, false},
    };
    for (const Case& c : cases) {
        ShadowFake().vector0[0] = c.radius;
        ShadowFake().vector0[1] = c.top;
        ShadowFake().vector0[2] = c.bottom;
        ShadowFake().scale = c.scale;
        ShadowFake().vector1 = 300;
        HShadow s = Make(1, 1);
        ShadowState st = State(s);
        if (c.oversize) {
            EXPECT_EQ(st.row, -1);
            EXPECT_FLOAT_EQ(ShadowFakeOverlayOf(st.overlay)->radius, 150.0f);
        } else {
            EXPECT_EQ(st.row, 0);
        }
        HandleClose(s);
        shadows_.pop_back();
    }
}

TEST_F(ShadowTest, ExtentGrowsAtOnceAndShrinksAfterQuietUpdates)
{
    struct Case {
        float degrees;
        float used;
    };
    for (const Case& c : {Case{30, 40}, Case{89, 85}, Case{60, 60}}) {
        SCOPED_TRACE(c.degrees);
        ShadowFakeReset();
        ShadowFake().sunAngle = c.degrees * kDeg;
        ShadowFake().reach = 30;
        ShadowFake().zLow = -90;
        ShadowStartup();
        HShadow s = Make(0, 1);
        // Made a blob, given the slot by its own reassignment; its first
        // projected update fits the rectangle from nothing.
        EXPECT_EQ(Frame(s, 0.01f), 1u);
        ShadowState st = State(s);
        ShadowFakeOverlay* o = ShadowFakeOverlayOf(st.overlay);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->rect);
        EXPECT_TRUE(ShadowFakeIsSlotTexture(o->texture));
        const double cot = 1.0 / std::tan(double(c.used) * 3.14159265358979 / 180.0);
        EXPECT_FLOAT_EQ(st.radius, 40.0f);
        EXPECT_FLOAT_EQ(st.height, 100.0f);
        EXPECT_FLOAT_EQ(o->bounds[0], -40.0f);
        EXPECT_FLOAT_EQ(o->bounds[1], -40.0f);
        EXPECT_NEAR(o->bounds[2], cot * 100.0 + 40.0, 1e-3);
        EXPECT_FLOAT_EQ(o->bounds[3], 40.0f);
        ShadowShutdown();
        HandleClose(s);
        shadows_.clear();
    }
    ShadowFakeReset();
    ShadowStartup();
    HShadow s = Make(0, 1);
    Frame(s, 0.01f);
    ShadowFake().reach = 20;
    ShadowFake().zLow = -50;
    for (int i = 0; i < 499; ++i) Frame(s, 0.01f);
    EXPECT_FLOAT_EQ(State(s).radius, 40.0f);
    Frame(s, 0.01f);
    EXPECT_FLOAT_EQ(State(s).radius, 20.0f);
    EXPECT_FLOAT_EQ(State(s).height, 50.0f);
    // Growth is immediate, with the margin.
    ShadowFake().reach = 35;
    Frame(s, 0.01f);
    EXPECT_FLOAT_EQ(State(s).radius, 45.0f);
    EXPECT_FLOAT_EQ(State(s).height, 50.0f);
    EXPECT_FLOAT_EQ(ShadowFakeOverlayOf(State(s).overlay)->bounds[3], 45.0f);
}

} // namespace
