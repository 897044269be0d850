// Streaks: segment rate and the curve through three points against an
// oracle, the fade by kind, list-owned streaks, the colours of the table's
// rows, and the ends when the source model changes.
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "Engine/Agent/AvStreak.h"
#include "Engine/Agent/AvStreakInt.h"
#include "Engine/Agent/FxTests/AvFxKit.h"
#include "TestSupport/KvTest.h"

namespace {

struct SegmentEnds {
    Vec3 a, b;
    uint32_t alphaA, alphaB;
};

uint32_t StreakAlphaOf(uint32_t colour) { return colour >> 24; }

// Segment i of a vertex set: its new A end (vertex 2) and B end (vertex 5).
SegmentEnds StreakSegment(const AvFxDynaset* d, uint32_t i)
{
    AvStreakVertex v[6];
    std::memcpy(v, d->bytes.data() + size_t(i) * sizeof v, sizeof v);
    return SegmentEnds{Vec3{v[2].x, v[2].y, v[2].z}, Vec3{v[5].x, v[5].y, v[5].z}, StreakAlphaOf(v[2].colour),
                       StreakAlphaOf(v[5].colour)};
}

class StreakTest : public FxTest {
protected:
    HModel Source(const Vec3& a, const Vec3& b)
    {
        const HModel model = MakeModel(u"sword", {});
        MovePoints(model, a, b);
        return model;
    }
    static void MovePoints(HModel model, const Vec3& a, const Vec3& b)
    {
        AvFakeModelOf(model)->links[AVSTREAK_LINK_KEY] = {a, b};
    }
    static bool Drawn(const TArray<HHandle>& list, size_t streaks)
    {
        return list.Count() == streaks;
    }
};

// 128 segments over 0.5 s: 25 or 26 a 0.1 s frame, all 128 by 0.5 s; the
// second frame's ends follow the curve through the previous, current and
// new points with the alpha blend (the oracle).
TEST_F(StreakTest, SegmentsFollowTheCurveThroughThreePoints)
{
    const Vec3 a0{0, 0, 0}, b0{0, 0, -40}, a1{30, 5, 0}, b1{30, 5, -40}, a2{50, 30, -10}, b2{52, 28, -50};
    const HModel sword = Source(a0, b0);
    EXPECT_EQ(StreakCreate(3, sword, 0.5f, AVSTREAK_LIST_ONLY), nullptr);
    ASSERT_EQ(g_fx.dynasets.size(), 1u);
    const AvFxDynaset* d = g_fx.dynasets[0];
    MovePoints(sword, a1, b1);
    Frame(0.1f);
    const uint32_t first = d->vertexCount / 6;
    EXPECT_TRUE(first == 25 || first == 26) << first;
    // The previous end of the ribbon before frame 2: the last segment's new
    // ends, faded by this frame's loss.
    const SegmentEnds last = StreakSegment(d, first - 1);
    const long loss = std::lround(0.1 * 128 / 0.3);
    MovePoints(sword, a2, b2);
    Frame(0.1f);
    const uint32_t total = d->vertexCount / 6;
    const uint32_t k = total - first;
    EXPECT_TRUE(k == 25 || k == 26) << k;
    std::ostringstream in;
    in.precision(9);
    auto put = [&](const Vec3& p) { in << p.x << " " << p.y << " " << p.z << " "; };
    in << 128 << " ";
    put(last.a);
    in << std::max(0L, long(last.alphaA) - loss) << " ";
    put(last.b);
    in << std::max(0L, long(last.alphaB) - loss) << " ";
    for (const Vec3& p : {a0, a1, a2, b0, b1, b2}) put(p);
    in << k << "\n";
    std::istringstream oracle(KvRunPython("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR
                                          "/Engine/Agent/FxTests')\nimport fx_streak_oracle\n"
                                          "fx_streak_oracle.main()\n",
                                          in.str()));
    for (uint32_t i = first; i < total; ++i) {
        float e[8];
        for (float& v : e) ASSERT_TRUE(oracle >> v);
        const SegmentEnds s = StreakSegment(d, i);
        EXPECT_NEAR(s.a.x, e[0], 1e-3f) << i;
        EXPECT_NEAR(s.a.y, e[1], 1e-3f) << i;
        EXPECT_NEAR(s.a.z, e[2], 1e-3f) << i;
        EXPECT_EQ(s.alphaA, uint32_t(e[3])) << i;
        EXPECT_NEAR(s.b.x, e[4], 1e-3f) << i;
        EXPECT_NEAR(s.b.y, e[5], 1e-3f) << i;
        EXPECT_NEAR(s.b.z, e[6], 1e-3f) << i;
        EXPECT_EQ(s.alphaB, uint32_t(e[7])) << i;
    }
    // The bounds hold every end written.
    for (uint32_t i = 0; i < total; ++i) {
        const SegmentEnds s = StreakSegment(d, i);
        for (const Vec3& p : {s.a, s.b}) {
            EXPECT_TRUE(p.x >= d->minimum.x && p.y >= d->minimum.y && p.z >= d->minimum.z) << i;
            EXPECT_TRUE(p.x <= d->maximum.x && p.y <= d->maximum.y && p.z <= d->maximum.z) << i;
        }
    }
    for (int i = 0; i < 3; ++i) Frame(0.1f);
    ASSERT_EQ(AvStreakStateRef().live.size(), 1u);
    EXPECT_EQ(AvStreakStateRef().live[0]->emitted, 128u);
}

// Kind 3 (alpha 128, fade 0.3 s) loses about 427 alpha a second: a 0.1 s
// frame takes 43; the segments are gone three frames after the last was
// emitted, and the streak with them. A list-owned streak (null result) is
// drawn until then; a held one stays after its handle closes.
TEST_F(StreakTest, KindThreeFadesInAboutThreeTenths)
{
    const HModel sword = Source(Vec3{0, 0, 0}, Vec3{0, 0, -40});
    HStreak held = StreakCreate(3, sword, 0.1f, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(StreakCreate(3, sword, 0.1f, AVSTREAK_LIST_ONLY), nullptr);
    HandleClose(held);
    MovePoints(sword, Vec3{40, 0, 0}, Vec3{40, 0, -40});
    EXPECT_TRUE(Drawn(Frame(0.1f), 2));
    const AvFxDynaset* d = g_fx.dynasets[0];
    ASSERT_EQ(d->vertexCount, 128u * 6);
    EXPECT_EQ(StreakSegment(d, 127).alphaA, 128u);
    const uint32_t perFrame = static_cast<uint32_t>(std::lround(0.1 * 128 / 0.3));
    EXPECT_TRUE(Drawn(Frame(0.1f), 2));
    EXPECT_EQ(StreakSegment(d, 127).alphaA, 128u - perFrame);
    EXPECT_TRUE(Drawn(Frame(0.1f), 2));
    EXPECT_EQ(StreakSegment(d, 127).alphaA, 128u - 2 * perFrame);
    EXPECT_TRUE(Drawn(Frame(0.1f), 0));
    EXPECT_TRUE(AvStreakStateRef().live.empty());
    EXPECT_EQ(g_fx.openObjects, 0u);
}

struct StreakColourCase {
    uint32_t kind;
    const char* texture;   // the texture call
    float hue, saturation, brightness;
};

class StreakColour : public StreakTest, public ::testing::WithParamInterface<StreakColourCase> {};

// Each kind's texture is its row's file (or the solid red-brown square),
// adjusted by the row's hue, saturation and brightness; the material and
// model take the streak's fixed settings.
TEST_P(StreakColour, FollowsTheRowOfTheTable)
{
    const StreakColourCase& k = GetParam();
    const HModel sword = Source(Vec3{0, 0, 0}, Vec3{0, 0, -40});
    StreakCreate(k.kind, sword, 0.5f, AVSTREAK_LIST_ONLY);
    std::vector<std::string> textures = AvFxCallsOf("GrTextureLoad");
    for (const std::string& s : AvFxCallsOf("GrBuildSolid")) textures.push_back(s);
    EXPECT_EQ(textures, std::vector<std::string>{k.texture});
    char adjust[128];
    std::snprintf(adjust, sizeof adjust, "GrTextureAdjust 0 1 %.6g %.6g %.6g", double(k.hue), double(k.saturation),
                  double(k.brightness));
    EXPECT_EQ(AvFxCallsOf("GrTextureAdjust"), std::vector<std::string>{adjust});
    EXPECT_EQ(AvFxCallsOf("GrMaterialCreate"), std::vector<std::string>{"GrMaterialCreate 1 7 66 194 0"});
    EXPECT_EQ(AvFxCallsOf("GrDynasetCreate"), std::vector<std::string>{"GrDynasetCreate 265 0"});
    EXPECT_EQ(AvFxCallsOf("GrModelSetLayer"), std::vector<std::string>{"GrModelSetLayer 2"});
}

// Rows: {segments, fade, file, hue, saturation, brightness, alpha}; the hue
// byte times 2 pi / 100 radians, the others 1 + byte / 100.
constexpr float kTurn = 0.06283186f;
INSTANTIATE_TEST_SUITE_P(
    Table, StreakColour,
    ::testing::Values(StreakColourCase{1, "GrBuildSolidTextureEx 0xffc04040 64", 0, 0.0f, 2.0f},
                      StreakColourCase{2, "GrBuildSolidTextureEx 0xffc04040 64", 0, 0.0f, 2.0f},
                      StreakColourCase{3, "GrBuildSolidTextureEx 0xffc04040 64", 19 * kTurn, 1.0f, 0.9f},
                      StreakColourCase{4, "GrBuildSolidTextureEx 0xffc04040 64", 6 * kTurn, 1.5f, 1.1f},
                      StreakColourCase{5, "GrTextureLoad 9192 64", 35 * kTurn, 1.1f, 1.3f},
                      StreakColourCase{6, "GrTextureLoad 9192 64", 0, 1.0f, 1.0f},
                      StreakColourCase{7, "GrTextureLoad 85014 64", 91 * kTurn, 1.04f, 0.93f},
                      StreakColourCase{8, "GrTextureLoad 85014 64", 39 * kTurn, 1.98f, 1.0f}));

// Kind 0 and sources without both points make no streak; a source that
// loses its points, or whose point B turns unset, ends the streak in that
// update without an assertion.
TEST_F(StreakTest, ChangedSourcesEndTheStreak)
{
    const HModel sword = Source(Vec3{0, 0, 0}, Vec3{0, 0, -40});
    EXPECT_EQ(StreakCreate(0, sword, 0.5f, 0), nullptr);
    EXPECT_EQ(StreakCreate(3, sword, 0.0f, 0), nullptr);
    EXPECT_EQ(StreakCreate(3, nullptr, 0.5f, 0), nullptr);
    const HModel bare = MakeModel(u"bare", {});
    EXPECT_EQ(StreakCreate(3, bare, 0.5f, 0), nullptr);
    const float inf = std::numeric_limits<float>::infinity();
    MovePoints(bare, Vec3{0, 0, 0}, Vec3{inf, 0, 0});
    EXPECT_EQ(StreakCreate(3, bare, 0.5f, 0), nullptr);
    EXPECT_TRUE(g_fx.dynasets.empty());

    for (int change = 0; change < 2; ++change) {
        StreakCreate(3, sword, 0.5f, AVSTREAK_LIST_ONLY);
        EXPECT_TRUE(Drawn(Frame(0.1f), 1));
        if (change == 0)
            AvFakeModelOf(sword)->links.erase(AVSTREAK_LINK_KEY);
        else
            MovePoints(sword, Vec3{0, 0, 0}, Vec3{inf, 0, 0});
        EXPECT_TRUE(Drawn(Frame(0.1f), 0)) << change;
        EXPECT_TRUE(AvStreakStateRef().live.empty());
        MovePoints(sword, Vec3{0, 0, 0}, Vec3{0, 0, -40});
    }
}

} // namespace
