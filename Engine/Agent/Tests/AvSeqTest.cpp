// Sequence aliases and their registration, variants, durations and event
// times, the ray-cylinder test against a numpy oracle, link points, the
// preference, the map context and the pools; the assertion paths in one
// table.
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/AvUtil.h"
#include "Engine/Agent/Tests/AvTestKit.h"
#include "Products/Kv/Text/ConstMission.h"
#include "TestSupport/KvTest.h"

using AvSeqTest = AvTest;

// Choice 0 is the id itself, even when no row holds it; choices 1 and 2 are the row's
// alternatives, and a missing row or alternative gives AV_SEQ_NONE. The loop would also fail if
// two rows shared an id but differed in their alternatives.
TEST(AvSeq, LookupAnswersTheAlternativesOfATableRow)
{
    EXPECT_EQ(AvSeqLookup(0x337C96C1, 0), 0x337C96C1u);
    EXPECT_EQ(AvSeqLookup(0x337C96C1, 1), 0x3712868Au);
    EXPECT_EQ(AvSeqLookup(0x337C96C1, 2), AV_SEQ_NONE);
    EXPECT_EQ(AvSeqLookup(0x365BE353, 2), 0x337428C9u);  // the last row
    EXPECT_EQ(AvSeqLookup(0x12345678, 0), 0x12345678u);
    EXPECT_EQ(AvSeqLookup(0x12345678, 1), AV_SEQ_NONE);
    EXPECT_EQ(AvSeqLookup(0x12345678, 2), AV_SEQ_NONE);
    for (const AvSeqRow& row : kAvSeqRows) {
        EXPECT_EQ(AvSeqLookup(row.id, 1), row.alt1);
        EXPECT_EQ(AvSeqLookup(row.id, 2), row.alt2);
    }
}

TEST_F(AvSeqTest, TheRegistrationIsOneCallWithNinePairsPerRegisteredRow)
{
    AvSeqStartup();  // once per process: a second start registers nothing
    EXPECT_EQ(g_avAliasCalls, 1u);
    uint32_t rows = 0;
    // A row whose value is AV_SEQ_NONE is left out of the registration, so 37 rows make 37 x 9 =
    // 333 pairs. A newly registered row must raise the 37.
    for (const AvSeqRow& row : kAvSeqRows) rows += row.value != AV_SEQ_NONE ? 1 : 0;
    EXPECT_EQ(rows, 37u);
    ASSERT_EQ(g_avAliases.size(), rows * 9);
    // The arithmetic wraps at 32 bits: the product is 0x4A0318B57, kept as 0xA0318B57; adding 1
    // and taking off 0x20000000 leaves 0x80318B58.
    EXPECT_EQ(g_avAliases[0].id, 0x80318B58u);  // 0x337C96C1 x 23 + 1 - 0x20000000
    EXPECT_EQ(g_avAliases[0].fallback, 0x9F04883Fu);
    // The ninth code belongs to the string's terminating zero: 0 - 97 = -97. The codes are not
    // plain offsets from 'a': b, d and h are, but p, s, t and u are one lower and w is two lower
    // (22 becomes 20).
    const int32_t codes[9] = {1, 7, 20, 17, 19, 18, 14, 3, -97};
    const char letters[] = "bhwsutpd";
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(AvSeqLetterCode(static_cast<uint8_t>(letters[i])), codes[i]);
        EXPECT_EQ(g_avAliases[i].id, 0x337C96C1u * 23u + static_cast<uint32_t>(codes[i]) - 0x20000000u);
    }
    // Row 1 follows row 0's nine pairs.
    EXPECT_EQ(g_avAliases[9].id, 0x34D2901Fu * 23u + 1u - 0x20000000u);
}

TEST_F(AvSeqTest, VariantsDurationsAndEventTimes)
{
    const HModel model = AvFakeModelCreate();
    AvFakeModel* m = AvFakeModelOf(model);
    // The calls below pass positions in this list, not ids: id 20 fills positions 1 to 3, which
    // works only while equal ids stand together.
    m->sequences = {{10, 1.0f, {}},
                    {20, 2.0f, {{7, 0.25f}, {9, 0.5f}, {7, 0.75f}}},
                    {20, 3.0f, {}},
                    {20, 4.0f, {}},
                    {30, 5.0f, {}}};
    EXPECT_EQ(AvSeqPickVariant(model, 20, 5), 2);  // first + (5 - 1) mod 3
    EXPECT_EQ(AvSeqPickVariant(model, 20, 1), 1);
    EXPECT_EQ(AvSeqPickVariant(model, 30, 4), 4);  // one sequence: itself
    EXPECT_EQ(AvSeqPickVariant(model, 99, 1), -1);
    RandomGen gen;  // the bare test context has no generator of its own
    RandomSeed(&gen, 7);
    PropSetSlot(0, &gen);
    // Variant 0 picks at random, so only the range can be checked: each pick must be one of the
    // three positions of id 20.
    for (int i = 0; i < 20; ++i) {
        const int32_t v = AvSeqPickVariant(model, 20, 0);
        EXPECT_TRUE(v >= 1 && v <= 3);
    }
    // The generator is a local of this test, so the slot must be emptied before it goes out of
    // scope.
    PropSetSlot(0, nullptr);
    EXPECT_EQ(AvSeqGetDuration(model, 3), 4.0f);
    // Position -1 is what a failed pick returns; it can be passed on, giving a duration of 1 and
    // an infinite event time.
    EXPECT_EQ(AvSeqGetDuration(model, -1), 1.0f);
    // Event 7 occurs twice and the first marker wins. The time is the marker's own 0.25, not
    // scaled by the sequence's length of 2.
    EXPECT_EQ(AvSeqFindEventTime(model, 1, 7), 0.25f);
    EXPECT_EQ(AvSeqFindEventTime(model, 1, 9), 0.5f);
    EXPECT_TRUE(std::isinf(AvSeqFindEventTime(model, 1, 8)));
    EXPECT_TRUE(std::isinf(AvSeqFindEventTime(model, -1, 7)));
    HandleClose(model);
}

// Random rays with a fixed seed go to the Python oracle as one text, a line per case, and the
// answers are read back in the same order. Each answer is a word, followed by the ray parameter
// only after "hit".
TEST(AvSeq, RayHitsCylinderAgreesWithANumpyOracle)
{
    std::mt19937 rng(169);
    std::uniform_real_distribution<float> pos(-200, 200), dir(-1, 1), rad(5, 60), zlo(-150, 0), span(10, 150);
    struct Case {
        float cx, cy, r, lo, hi;
        Vec3 o, d;
    };
    std::vector<Case> cases;
    std::string input;
    while (cases.size() < 1000) {
        Case c{pos(rng), pos(rng), rad(rng), 0, 0, {pos(rng), pos(rng), pos(rng)}, {dir(rng), dir(rng), dir(rng)}};
        c.lo = zlo(rng);
        c.hi = c.lo + span(rng);
        // Aim a third of the rays at the cylinder's axis, so hits are common.
        if (cases.size() % 3 == 0) {
            c.d.x = c.cx - c.o.x + dir(rng) * c.r;
            c.d.y = c.cy - c.o.y + dir(rng) * c.r;
        }
        const float len = std::sqrt(c.d.x * c.d.x + c.d.y * c.d.y + c.d.z * c.d.z);
        // A direction this short cannot be normalised reliably, so the case is drawn again.
        if (len < 1e-3f) continue;
        c.d = Vec3{c.d.x / len, c.d.y / len, c.d.z / len};
        if (std::hypot(c.o.x - c.cx, c.o.y - c.cy) <= c.r * 1.01f) continue;  // origins outside
        cases.push_back(c);
        char line[400];
        // Nine significant digits carry a float through text unchanged, so the oracle works on the
        // same values as the code under test.
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", c.cx, c.cy,
                      c.o.x, c.o.y, c.o.z, c.r, c.lo, c.hi, c.d.x, c.d.y, c.d.z);
        input += line;
    }
    const std::string script = std::string("import sys\nsys.path.insert(0, '") + KV_SOURCE_DIR +
                               "/Engine/Agent/Tests')\nimport av_cylinder_oracle\nav_cylinder_oracle.main()\n";
    std::istringstream oracle(KvRunPython(script, input));
    uint32_t hits = 0;
    for (const Case& c : cases) {
        std::string word;
        ASSERT_TRUE(oracle >> word);
        float best = std::numeric_limits<float>::max();
        const uint32_t hit = AvRayHitsCylinder(c.cx, c.cy, c.o, c.r, c.lo, c.hi, c.d, &best);
        if (word == "hit") {
            double t = 0;
            // The number must be read before anything is asserted or skipped, or the next case
            // would take it for its word.
            oracle >> t;
            ++hits;
            ASSERT_EQ(hit, 1u) << input.substr(0, 0) << c.cx << " " << c.cy;
            // The tolerance is 0.001 up to t = 1 and grows with t beyond that: at t = 200 it is
            // 0.2.
            EXPECT_NEAR(best, t, 1e-3 * std::fmax(1.0, std::fabs(t)));
        } else {
            EXPECT_EQ(hit, 0u) << c.cx << " " << c.cy << " " << c.o.x << " " << c.o.y;
        }
    }
    // Guards the comparison itself: with hardly any hits, the parameters would go almost
    // unchecked.
    EXPECT_GT(hits, 50u);
    // The best parameter cuts: a nearer best misses, a farther one keeps it.
    const Vec3 o{0, 0, 50}, d{1, 0, 0};
    // The ray meets the near side at 100 - 20 = 80. A best of 70 is already nearer, so the hit is
    // refused; 90 is farther and is overwritten with 80.
    float best = 70;
    EXPECT_EQ(AvRayHitsCylinder(100, 0, o, 20, 0, 100, d, &best), 0u);
    best = 90;
    EXPECT_EQ(AvRayHitsCylinder(100, 0, o, 20, 0, 100, d, &best), 1u);
    EXPECT_FLOAT_EQ(best, 80);
}

// A single turn is added or taken off, so 10 becomes about 3.717, still above pi. Only angles
// within three pi of zero end up in range; pi itself stays as it is.
TEST(AvSeq, AngleWrapTakesOneStep)
{
    struct Case {
        float in, out;
    };
    const Case cases[] = {{3.2f, 3.2f - 6.2831855f}, {-3.2f, -3.2f + 6.2831855f}, {10.0f, 10.0f - 6.2831855f},
                          {3.1415927f, 3.1415927f}, {0.5f, 0.5f}};
    for (const Case& c : cases) {
        float a = c.in;
        AvAngleWrap(&a);
        EXPECT_EQ(a, c.out);
    }
}

TEST_F(AvSeqTest, LinkPointsComeThroughTheScratchArray)
{
    const HModel model = AvFakeModelCreate();
    AvFakeModel* m = AvFakeModelOf(model);
    m->links[5] = {Vec3{1, 2, 3}, Vec3{4, 5, 6}};
    // The preset values show that a missing link clears the single point to zero, whereas the
    // array form below leaves its output untouched when it fails.
    Vec3 one{9, 9, 9};
    EXPECT_EQ(AvUtilGetLinkPoint(model, 6, &one), 0u);
    EXPECT_EQ(one.x, 0.0f);
    EXPECT_EQ(AvUtilGetLinkPoint(model, 5, &one), 1u);
    EXPECT_EQ(one.z, 3.0f);
    Vec3 three[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    // The link has two points, so a request for three fails as a whole instead of copying the two.
    EXPECT_EQ(AvUtilGetLinkPoints(model, 5, 3, three), 0u);
    EXPECT_EQ(three[0].x, 7.0f);  // nothing copied
    EXPECT_EQ(AvUtilGetLinkPoints(model, 5, 2, three), 1u);
    EXPECT_EQ(three[1].y, 5.0f);
    EXPECT_EQ(three[2].x, 7.0f);
    AvUtilShutdown();
    HandleClose(model);
}

TEST_F(AvSeqTest, ThePreferenceIsTheShadowQualityAndTheMapContextKeepsTheMission)
{
    AvPrefSet(0, 3);
    EXPECT_EQ(g_av.shadowSets, std::vector<uint32_t>{3});
    EXPECT_EQ(AvPrefGet(0), 3u);
    g_av.instanceType = 0;
    g_av.mapId = 5;
    AvMapStartup();
    EXPECT_EQ(AvMapGetInstanceType(), 0u);
    EXPECT_EQ(AvMapGetMissionKind(), ConstGetMission(5)->value2);
    EXPECT_EQ(AvMapGetMissionFlags(), ConstGetMission(5)->flags);
    g_av.mapId = 877;  // no mission record: none kept
    AvMapStartup();
    EXPECT_EQ(AvMapGetMissionFlags(), 0u);
    AvMapShutdown();
    // After shutdown the type reads 2, neither the 0 set above nor a leftover of it.
    EXPECT_EQ(AvMapGetInstanceType(), 2u);
    const Vec3 p = AvMapGroundPoint(10, 20, 0);
    EXPECT_EQ(p.z, 100.0f);
}

TEST(AvPools, RecordsComeWithUnlinkedLinksAndEmptyLists)
{
    // All hundred records are held at once, so the checks cover fresh records and not one being
    // reused.
    std::vector<IAgentView::ActionChar*> actions;
    for (int i = 0; i < 100; ++i) {
        IAgentView::ActionChar* a = ActionCharAlloc();
        for (ListNode& l : a->links) EXPECT_EQ(l.prev, &l);
        EXPECT_TRUE(ListIsEmpty(&a->effects));
        actions.push_back(a);
    }
    IAgentView::EffectChar* e = EffectCharAlloc();
    EXPECT_EQ(e->links[1].prev, &e->links[1]);
    ListLink(&actions[0]->effects, e, LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(ListCount(&actions[0]->effects), 1u);
    // The effect is taken off the action's list before it is freed, and the pools are shut down
    // only after every record has gone back.
    ListUnlink(&actions[0]->effects, e);
    EffectCharFree(e);
    for (IAgentView::ActionChar* a : actions) ActionCharFree(a);
    AvPoolsShutdown();
}

// ---- assertion paths ----

TEST_F(AvSeqTest, ProgrammingErrorsAssert)
{
    CTestAvatar* a = MakeAvatar(3, 100, 100);
    // Adding the trigger already queues it, which is why inserting it again below must assert.
    CTrigger* queued = AvTriggerAdd(1, 3, {1.0f, 0, 0});
    KV_EXPECT_ASSERTS("AvSeq\\.cpp", ".*", AvSeqLookup(1, 3));
    KV_EXPECT_ASSERTS("AvPrefs\\.cpp", ".*", AvPrefGet(1));
    KV_EXPECT_ASSERTS("AvPrefs\\.cpp", ".*", AvPrefSet(2, 0));
    KV_EXPECT_ASSERTS("AvAgent\\.cpp", ".*", AvAgentShowText(a, 0, nullptr, nullptr, 0, 0));
    KV_EXPECT_ASSERTS("PriQ\\.cpp", ".*", AvTriggerInsert(queued));
    KV_EXPECT_ASSERTS("AvManager\\.cpp", ".*", AvManagerEngagedDec());
    KV_EXPECT_ASSERTS("AvAgent\\.cpp", ".*", { a->model = nullptr; AvAgentReleaseModel(a); });
}
