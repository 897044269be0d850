// The recharge clock: its fan against a binary32 model (ui_clock_model.py)
// at the start, at half the wait, just past each eighth of a turn and on a
// rectangle that is not square; advancing past the end; the shared
// material's count; a wait of no length (covers nothing, no NaN); the model
// it builds. The vertex sets are recording doubles defined here (the
// graphics fake has none); the model and the material go to the graphics
// fake.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Products/Kv/UiCtl/GmClock.h"

namespace {

struct ClockFakeSet {
    std::vector<GmClockVertex> vertices;
    bool open = false;
    uint32_t unlocks = 0;
    Vec3 low{}, high{};
};
std::map<HGrDynaset, ClockFakeSet> g_clockFakeSets;

} // namespace

// Recording vertex sets: a geoset of the graphics fake stands for the
// handle, so that models hold and close it like any geometry.
HGrDynaset GrDynasetCreate(GrFvf format, uint32_t transformIndex)
{
    EXPECT_EQ(format, GM_CLOCK_FVF);
    EXPECT_EQ(transformIndex, 0u);
    const HGrDynaset handle = GrGeosetCreate(0, 0x101, nullptr, 0, nullptr, 0);
    g_clockFakeSets[handle] = ClockFakeSet{};
    return handle;
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count)
{
    ClockFakeSet& set = g_clockFakeSets.at(dynaset);
    EXPECT_FALSE(set.open);
    set.open = true;
    set.vertices.resize(count);
    return set.vertices.data();
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3* minimum, const Vec3* maximum)
{
    ClockFakeSet& set = g_clockFakeSets.at(dynaset);
    EXPECT_TRUE(set.open);
    set.open = false;
    ++set.unlocks;
    set.low = *minimum;
    set.high = *maximum;
}

namespace {

std::string ClockBits(float x)
{
    uint32_t u = 0;
    std::memcpy(&u, &x, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", u);
    return text;
}

// The model's answer lines for the cases (one per line).
std::vector<std::string> ClockModel(const std::string& cases)
{
    const std::string input = ::testing::TempDir() + "ui_clock_cases.txt";
    std::ofstream(input) << cases;
    const std::string command = "/usr/bin/python3 '" KV_UICTL_TESTS_DIR "/ui_clock_model.py' < '" + input + "'";
    std::vector<std::string> lines;
    if (FILE* const pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            std::string line = buffer;
            while (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        EXPECT_EQ(::pclose(pipe), 0);
    }
    return lines;
}

// The clock's vertices in the model's form, checking the constant fields.
std::string ClockGeometry(const GmClock& clock)
{
    const ClockFakeSet& set = g_clockFakeSets.at(clock.geometry);
    std::string out = std::to_string(set.vertices.size());
    for (const GmClockVertex& v : set.vertices) {
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        EXPECT_EQ(v.u, 0.5f);
        EXPECT_EQ(v.v, 0.5f);
        EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y));
        out += " " + ClockBits(v.x) + " " + ClockBits(v.y);
    }
    return out;
}

struct ClockCase {
    float rect[4];
    float elapsed, duration;
    size_t vertices;   // the count the fan must have
};

TEST(GmClock, FanMatchesTheBinary32Model)
{
    // Just past each eighth of a turn (elapsed = duration x k / 8 plus a
    // little) the fan loses a triangle.
    const ClockCase cases[] = {
        {{0, 0, 1, 1}, 0, 10, 15},         {{0, 0, 1, 1}, 5, 10, 9},
        {{0, 0, 1, 1}, 1.26f, 10, 12},     {{0, 0, 1, 1}, 3.76f, 10, 9},
        {{0, 0, 1, 1}, 6.26f, 10, 6},      {{0, 0, 1, 1}, 8.76f, 10, 3},
        {{0, 0, 1, 1}, 2.5f, 10, 12},      {{0, 0, 1, 1}, 9.99f, 10, 3},
        {{10, 20, 66, 76}, 1.7f, 3, 9},    {{-4, 2, 60, 40}, 0.3f, 7, 15},
        {{-4, 2, 60, 40}, 4.9f, 7, 6},
    };
    std::string input;
    for (const ClockCase& c : cases) {
        char line[160];
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g\n", c.rect[0], c.rect[1], c.rect[2], c.rect[3],
                      c.elapsed, c.duration);
        input += line;
    }
    const std::vector<std::string> want = ClockModel(input);
    ASSERT_EQ(want.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ClockCase& c = cases[i];
        GmClock clock;
        GmClockInit(&clock, c.duration);
        GmClockSet(&clock, c.elapsed, c.duration);
        const HGrModel model = GmClockBuildModel(&clock, c.rect);
        const std::string got = ClockGeometry(clock);
        EXPECT_EQ(got, want[i]) << "case " << i;
        EXPECT_EQ(g_clockFakeSets.at(clock.geometry).vertices.size(), c.vertices) << "case " << i;
        const ClockFakeSet& set = g_clockFakeSets.at(clock.geometry);
        EXPECT_EQ(set.low.x, c.rect[0]);
        EXPECT_EQ(set.low.y, c.rect[1]);
        EXPECT_EQ(set.high.x, c.rect[2]);
        EXPECT_EQ(set.high.y, c.rect[3]);
        HandleClose(model);
        GmClockRelease(&clock);
    }
}

TEST(GmClock, HalfTheWaitCoversTheLeftHalfOfTheSquare)
{
    GmClock clock;
    GmClockInit(&clock, 4);
    GmClockSet(&clock, 2, 4);
    const float unit[4] = {0, 0, 1, 1};
    const HGrModel model = GmClockBuildModel(&clock, unit);
    const std::vector<GmClockVertex>& v = g_clockFakeSets.at(clock.geometry).vertices;
    ASSERT_EQ(v.size(), 9u);
    // From the bottom middle through the bottom-left and top-left corners to the top middle.
    const float outline[][2] = {{0.5f, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0.5f, 1}};
    for (size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(v[3 * t].x, 0.5f);
        EXPECT_EQ(v[3 * t].y, 0.5f);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(v[3 * t + 1 + k].x, outline[2 * t + k][0], 1e-6f) << t << " " << k;
            EXPECT_NEAR(v[3 * t + 1 + k].y, outline[2 * t + k][1], 1e-6f) << t << " " << k;
        }
    }
    HandleClose(model);
    GmClockRelease(&clock);
}

TEST(GmClock, AdvancingPastTheEndClampsAndKeepsTheGeometry)
{
    GmClock clock;
    GmClockInit(&clock, 1);
    const float unit[4] = {0, 0, 1, 1};
    const HGrModel model = GmClockBuildModel(&clock, unit);
    EXPECT_TRUE(GmClockAdvance(&clock, 0.9f));
    const std::string before = ClockGeometry(clock);
    const uint32_t unlocks = g_clockFakeSets.at(clock.geometry).unlocks;
    EXPECT_FALSE(GmClockAdvance(&clock, 0.5f));
    EXPECT_EQ(clock.elapsed, 1.0f);
    EXPECT_EQ(g_clockFakeSets.at(clock.geometry).unlocks, unlocks) << "the finished clock is not rebuilt";
    EXPECT_EQ(ClockGeometry(clock), before);
    HandleClose(model);
    GmClockRelease(&clock);
}

TEST(GmClock, TwoClocksShareOneMaterialThatTheLastReleaseCloses)
{
    ASSERT_EQ(GmClockCount(), 0u);
    const uint32_t made = GrFakeCount('a');
    GmClock a, b;
    GmClockInit(&a, 1);
    GmClockInit(&b, 2);
    EXPECT_EQ(GrFakeCount('a'), made + 1) << "one material for both";
    const std::vector<GrFakeCall> solids = GrFakeCallsOf("GrBuildSolidTextureEx");
    ASSERT_FALSE(solids.empty());
    EXPECT_EQ(solids.back().ids[1], GM_CLOCK_COLOUR) << "black at alpha 160";
    const uint32_t id = GrFakeIdOf(GmClockMaterial());
    const GrFakeMaterial& material = GrFakeMaterialRec(id);
    EXPECT_EQ(material.flags, GM_CLOCK_MATERIAL_FLAGS);
    const float unit[4] = {0, 0, 1, 1};
    const HGrModel model = GmClockBuildModel(&b, unit);
    const GrFakeModel& record = GrFakeModelRec(GrFakeIdOf(model));
    EXPECT_EQ(record.layer, 6u);
    EXPECT_EQ(record.transform, 0u);
    ASSERT_EQ(record.materials.size(), 1u);
    EXPECT_EQ(record.materials[0], id);
    EXPECT_EQ(record.geosets[0], GrFakeIdOf(b.geometry));
    HandleClose(model);
    GmClockRelease(&a);
    EXPECT_TRUE(GrFakeMaterialRec(id).alive) << "one clock still counts";
    GmClockRelease(&b);
    EXPECT_FALSE(GrFakeMaterialRec(id).alive) << "the last release closes it";
    EXPECT_EQ(GmClockCount(), 0u);
}

TEST(GmClock, AWaitOfNoLengthCoversNothing)
{
    GmClock clock;
    GmClockInit(&clock, 1);
    const float unit[4] = {0, 0, 1, 1};
    const HGrModel model = GmClockBuildModel(&clock, unit);
    EXPECT_EQ(g_clockFakeSets.at(clock.geometry).vertices.size(), 15u);
    GmClockSet(&clock, 0, 0);
    EXPECT_EQ(g_clockFakeSets.at(clock.geometry).vertices.size(), 0u) << "nothing covered";
    EXPECT_FALSE(GmClockAdvance(&clock, 0.016f));
    EXPECT_EQ(clock.elapsed, 0.0f);
    EXPECT_EQ(ClockGeometry(clock), "0");
    HandleClose(model);
    GmClockRelease(&clock);
}

TEST(GmClockDeathTest, MisuseIsAnAssertion)
{
    GmClock clock;
    EXPECT_DEATH(GmClockRelease(&clock), "");
    GmClockInit(&clock, 1);
    EXPECT_DEATH(GmClockSet(&clock, 2, 1), "");
    const float reversed[4] = {1, 0, 0, 1};
    EXPECT_DEATH(GmClockBuildModel(&clock, reversed), "");
    GmClockRelease(&clock);
}

} // namespace
