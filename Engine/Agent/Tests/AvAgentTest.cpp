// The avatar base class: turning, following, ground and basis, fading,
// labels, rings, floating texts and hit tests, on the test avatar kind over
// real agents.
#include <cmath>
#include <cstring>

#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/Tests/AvTestKit.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Text/textint.h"
#include "TestSupport/KvTest.h"

namespace {

// Drives avatars through the avatar calls and compares their fields, the fake model's state and
// the recorded broadcasts. A test changes the agent behind an avatar and then runs either a single
// step, such as AvAgentUpdateFacing, or a whole AvManagerUpdate, which carries the change over to
// the avatar. The counters and switches in g_av are shared by the avatar code and the tests, so
// tests take a baseline or clear the broadcasts once the avatar is made. Face writes the agent's
// vector and angle together so that the two agree, and it needs the agent to exist first.
void Face(uint32_t id, float x, float y)
{
    CAgent* v = AgFind(AgMgrGet(), 1, id);
    v->facing[0] = x;
    v->facing[1] = y;
    v->facingAngle = std::atan2(y, x);
}

// The stored angle comes back through atan2, so it lies within -pi to pi. The targets used here
// reach from -3.0 to 3.0 and keep their value but for rounding.
void FaceAngle(uint32_t id, float angle)
{
    Face(id, std::cos(angle), std::sin(angle));
}

// Copies the bytes into a real message rather than casting the buffer, which need not be aligned
// for it. The size check is an EXPECT because ASSERT returns without a value and cannot be used in
// a function that returns one.
AvLabelMsg Label(const AvBroadcast& b)
{
    AvLabelMsg m{};
    EXPECT_EQ(b.bytes.size(), sizeof m);
    std::memcpy(&m, b.bytes.data(), sizeof m);
    return m;
}

// The bytes carry no type of their own, so the caller has to check the broadcast's id.
AvFloatMsg Float(const AvBroadcast& b)
{
    AvFloatMsg m{};
    std::memcpy(&m, b.bytes.data(), sizeof m);
    return m;
}

} // namespace

using AvAgentTest = AvTest;

TEST_F(AvAgentTest, CreationCopiesTheAgentAndFacesAlongXForAZeroFacing)
{
    ASSERT_TRUE(AgCreateBoth(Record(4, 1200, 1300)));
    // atan2(0, 0) is 0, so the agent's angle already agrees with the expected avatar angle and
    // just the vector has to be replaced.
    Face(4, 0, 0);
    auto* a = new CTestAvatar(4);
    EXPECT_EQ(a->facing.x, 1.0f);
    EXPECT_EQ(a->facing.y, 0.0f);
    EXPECT_EQ(a->facingAngle, 0.0f);
    EXPECT_EQ(a->forward.x, 1.0f);
    EXPECT_EQ(a->position.x, 1200.0f);
    EXPECT_EQ(a->position.y, 1300.0f);
    // An infinite x and a plane of -1 match no ordinary position, so a new avatar cannot pass for
    // one whose ground is already known.
    EXPECT_TRUE(std::isinf(a->cachedX));
    EXPECT_EQ(a->cachedPlane, -1);
    // The fields above are read before this call so that they show what the constructor alone has
    // set.
    AvManagerAdd(a);
    // A (0, 0) target counts as (1, 0): nothing turns.
    EXPECT_EQ(AvAgentUpdateFacing(a, 0.1f), 0u);
    EXPECT_EQ(a->flags & (AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN), 0u);
}

// The rate is the remaining angle times 6.3661976, but at least 5 rad/s. A target of 3.0 gives
// 19.1 rad/s, or 0.191 in 0.01 s, while 0.1 would give 0.64 rad/s and so turns at 5, or 0.05. In
// the first case 5 rad/s for 0.001 s would cover 0.005, so reaching 0.0174 proves the snap.
TEST_F(AvAgentTest, TurningSnapsBelowOneDegreeAndOtherwiseTurnsAtItsRateWithoutOvershoot)
{
    struct Case {
        float target, seconds, expected;
    };
    const Case cases[] = {
        {0.0174f, 0.001f, 0.0174f},            // below one degree: snaps
        {3.0f, 0.01f, 3.0f * 6.3661976f * 0.01f},  // 19.1 rad/s
        {3.0f, 1.0f, 3.0f},                    // never past the target
        {0.1f, 0.01f, 0.05f},                  // at least 5 rad/s
        {-0.1f, 0.01f, -0.05f},
        {-3.0f, 0.01f, -3.0f * 6.3661976f * 0.01f},
    };
    // A new avatar for each case, because the expected angles count from a facing angle of 0.
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        CTestAvatar* a = MakeAvatar(id, 2000, 2000);
        FaceAngle(id, c.target);
        EXPECT_EQ(AvAgentUpdateFacing(a, c.seconds), 1u);
        EXPECT_NEAR(a->facingAngle, c.expected, 1e-6);
        EXPECT_NEAR(a->facing.x, std::cos(c.expected), 1e-6);
        // The flag is expected even where the step reaches its target, as in the first and third
        // cases: the call that arrives still reports a turn, and a later one clears the flags.
        EXPECT_EQ(a->flags & (AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN), c.target > 0 ? AV_FLAG_TURN_UP : AV_FLAG_TURN_DOWN);
        ++id;
    }
}

TEST_F(AvAgentTest, OppositeTurnsKeepBothTurnFlagsUntilTheFacingSettles)
{
    CTestAvatar* a = MakeAvatar(5, 2000, 2000);
    FaceAngle(5, 1.0f);
    AvAgentUpdateFacing(a, 0.01f);
    // 0x6000 covers both turn bits and 0x2000 is the one for a growing angle. Turning back adds
    // 0x4000 without clearing the first, which gives 0x6000 below.
    EXPECT_EQ(a->flags & 0x6000u, 0x2000u);
    FaceAngle(5, -1.0f);
    AvAgentUpdateFacing(a, 0.01f);
    EXPECT_EQ(a->flags & 0x6000u, 0x6000u);
    // The call returns 0 once the facing has settled. The limit of 100 steps makes a turn that
    // does not settle fail the checks below instead of hanging the test.
    for (int i = 0; i < 100 && AvAgentUpdateFacing(a, 0.05f); ++i) {
    }
    EXPECT_EQ(a->flags & 0x6000u, 0u);
    // Exact equality holds because the last step takes over the target angle instead of adding up
    // a fraction.
    EXPECT_EQ(a->facingAngle, -1.0f);
}

TEST_F(AvAgentTest, AStandingAgentOnTheGroundIsNeitherQueriedNorPlacedAgain)
{
    CTestAvatar* a = MakeAvatar(6, 3000, 3000);
    EXPECT_EQ(a->position.z, 99.0f);  // altitude - 1
    // Baselines are taken after MakeAvatar so that the queries and placements of creation do not
    // count.
    const uint32_t queries = g_av.altitudeQueries, placed = Model(a)->placeCalls;
    for (int i = 0; i < 5; ++i) AvManagerUpdate(0.016f);
    EXPECT_EQ(g_av.altitudeQueries, queries);
    EXPECT_EQ(Model(a)->placeCalls, placed);
    // Moving queries once at the new point and places the model.
    View(6)->position.x += 10;
    AvManagerUpdate(0.016f);
    EXPECT_EQ(g_av.altitudeQueries, queries + 1);
    EXPECT_EQ(Model(a)->placeCalls, placed + 1);
    EXPECT_EQ(Model(a)->position.x, 3010.0f);
    EXPECT_FLOAT_EQ(g_av.lastSearch, 20.0f * 0.25f);  // radius x 0.25
}

TEST_F(AvAgentTest, AFailedGroundQueryKeepsTheOldGroundAndAsksAgainOffThePlaneZero)
{
    CTestAvatar* a = MakeAvatar(7, 3000, 3000);
    // Queries fail from here on, while the avatar still holds the good ground found at creation.
    g_av.altitudeOk = false;
    View(7)->position.x += 5;
    AvManagerUpdate(0.016f);
    EXPECT_TRUE(a->flags & AV_FLAG_GROUND_FAILED);
    EXPECT_EQ(a->position.z, 99.0f);
    // The agent now stands at 3005, but a failed query leaves the cached point at the last place
    // that gave an answer.
    EXPECT_EQ(a->cachedX, 3000.0f);
    // At plane 0 the same point is not asked again; on a plane above 0 it is.
    uint32_t q = g_av.altitudeQueries;
    AvManagerUpdate(0.016f);
    EXPECT_EQ(g_av.altitudeQueries, q);
    // The baseline q is still the count from plane 0, so the two updates on plane 2 have to add
    // one query each.
    View(7)->position.plane = 2;
    AvManagerUpdate(0.016f);
    AvManagerUpdate(0.016f);
    EXPECT_EQ(g_av.altitudeQueries, q + 2);
    // The next update asks again without any movement, and its success clears the failure flag and
    // puts the avatar at 50 - 1.
    g_av.altitudeOk = true;
    g_av.altitude = 50;
    AvManagerUpdate(0.016f);
    EXPECT_FALSE(a->flags & AV_FLAG_GROUND_FAILED);
    EXPECT_EQ(a->position.z, 49.0f);
}

TEST_F(AvAgentTest, TheBasisFollowsTheGroundNormalOrOnlyItsSlopeAlongTheFacing)
{
    struct Case {
        uint32_t align, skeleton;
        Vec3 normal, up;
    };
    // In the last case the facing is (1, 0), so the normal's y part is dropped and x stays 0.36. z
    // is then worked out again for unit length, -sqrt(1 - 0.36 * 0.36) = -0.932952. Scaling (0.36,
    // 0, -0.8) to unit length would give about 0.41 and -0.91 instead, which the tolerance of 6e-3
    // tells apart.
    const Case cases[] = {
        {0, 0, {0.6f, 0, -0.8f}, {0, 0, -1}},            // neither: upright
        {1, 0, {0.6f, 0, -0.8f}, {0.6f, 0, -0.8f}},      // 0x40: the normal
        {0, 0x8, {0.6f, 0, -0.8f}, {0.6f, 0, -0.8f}},    // 0x8: along the facing (1, 0)
        {0, 0x8, {0, 0.6f, -0.8f}, {0, 0, -1}},          // a slope across the facing: upright
        {0, 0x8, {0.36f, 0.48f, -0.8f}, {0.36f, 0, -0.932952f}},
    };
    uint32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        g_av.normal = c.normal;
        CTestAvatar* a = MakeAvatar(id, 4000 + 100.0f * id, 4000);
        Model(a)->skeletonFlags = c.skeleton;
        if (c.align) AvAgentSetGroundAlign(a, 1);
        // A standing avatar is not placed again, so one unit of movement is needed before the new
        // alignment reaches the model.
        View(id)->position.x += 1;
        AvManagerUpdate(0.016f);
        const AvFakeModel* m = Model(a);
        EXPECT_NEAR(m->up.x, c.up.x, 6e-3);
        EXPECT_NEAR(m->up.y, c.up.y, 6e-3);
        EXPECT_NEAR(m->up.z, c.up.z, 6e-3);
        // forward = normalise(-fx uz, -fy uz, fx ux + fy uy) with f = (1, 0).
        const float len = std::hypot(c.up.z, c.up.x);
        // With up (0.6, 0, -0.8) this expects forward (0.8, 0, 0.6), which is at right angles to
        // up. The y terms drop out because the facing has no y part.
        EXPECT_NEAR(m->forward.x, -c.up.z / len, 6e-3);
        EXPECT_NEAR(m->forward.z, c.up.x / len, 6e-3);
        ++id;
    }
}

TEST_F(AvAgentTest, OpacityFadesBetween4750And5000UnitsAndFullOpacityModeSkipsTranslucentOnes)
{
    struct Case {
        float distance;
        uint8_t limit;
        uint32_t full, translucent;
        uint32_t expected;
    };
    // The opacity falls in a straight line over the last 250 units: at 4850 it is 150 / 250 * 255
    // = 153, and at 4999 it is 1.02, cut to 1. At 4000 the limit of 100 decides, unless full
    // opacity mode raises it to 255. A translucent avatar keeps 100 even then.
    const Case cases[] = {
        {4850, 255, 0, 0, 153}, {5000.5f, 255, 0, 0, 0}, {4000, 100, 0, 0, 100},
        {4000, 100, 1, 0, 255}, {4000, 100, 1, 1, 100},  {4999, 255, 0, 0, 1},
    };
    uint32_t id = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        CTestAvatar* a = MakeAvatar(id, 10000, 10000);
        AvAgentSetOpacityLimit(a, c.limit);
        AvAgentSetTranslucent(a, c.translucent);
        // The mode belongs to the manager and not to the avatar, so each case sets or clears it
        // rather than inherit it from the one before.
        if (c.full)
            AvManagerSetFlags(AV_MGR_FULL_OPACITY);
        else
            AvManagerClearFlags(AV_MGR_FULL_OPACITY);
        // Camera and avatar share y and z, so the distance is exactly the case's value along x.
        AvSetCamera(Vec3{10000 - c.distance, 10000, a->position.z}, Vec3{10000, 10000, a->position.z});
        AvAgentFade(a);
        EXPECT_EQ(a->opacity, c.expected);
        EXPECT_EQ(Model(a)->opacity, c.expected);
        ++id;
    }
}

TEST_F(AvAgentTest, LabelsFollowTheFlags)
{
    CTestAvatar* a = MakeAvatar(40, 1000, 1000);
    // Drops whatever creation sent, so that the indexes below start at 0.
    g_av.broadcasts.clear();
    AvAgentSetFlag(a, AV_FLAG_SELECTED, 1);
    ASSERT_EQ(g_av.broadcasts.size(), 1u);
    ASSERT_EQ(g_av.broadcasts[0].id, AV_MSG_LABEL_SHOW);
    AvLabelMsg m = Label(g_av.broadcasts[0]);
    EXPECT_EQ(m.agent, 40u);
    EXPECT_EQ(m.visible, 1u);
    EXPECT_EQ(m.visibleAgain, 1u);
    EXPECT_EQ(m.name, kAvTestName);
    EXPECT_EQ(m.priority, -5);
    EXPECT_EQ(m.colour, 0xFF00FF00u);
    EXPECT_EQ(m.infoExtra, 77u);
    EXPECT_EQ(m.hover, 0u);
    EXPECT_EQ(m.extraText, nullptr);

    // A second change (hover raises the priority) is a change message with
    // the extra record.
    AvAgentSetFlag(a, AV_FLAG_HOVER, 1);
    ASSERT_EQ(g_av.broadcasts.size(), 2u);
    EXPECT_EQ(g_av.broadcasts[1].id, AV_MSG_LABEL_CHANGE);
    m = Label(g_av.broadcasts[1]);
    EXPECT_EQ(m.priority, -4);
    // The hover word is 256 when set, not 1.
    EXPECT_EQ(m.hover, 256u);
    EXPECT_EQ(m.extraText, kAvTestName);
    EXPECT_EQ(m.extra2, 2u);
    EXPECT_EQ(m.extra4, 4u);

    // Flags that change neither shown, priority nor near-only say nothing.
    AvAgentSetFlag(a, AV_FLAG_TRANSLUCENT, 1);
    EXPECT_EQ(g_av.broadcasts.size(), 2u);

    // Clearing both bits in one call gives a single hide, without a change message for the lost
    // hover in between.
    AvAgentSetFlag(a, AV_FLAG_HOVER | AV_FLAG_SELECTED, 0);
    ASSERT_EQ(g_av.broadcasts.size(), 3u);
    EXPECT_EQ(g_av.broadcasts[2].id, AV_MSG_LABEL_HIDE);
    // A hide carries just the agent number, in the word list rather than as message bytes.
    EXPECT_EQ(g_av.broadcasts[2].words, std::vector<uint32_t>{40});
}

TEST_F(AvAgentTest, NearOnlyLabelsNeedTheNearFilterAndTheNearViewWithoutSuppression)
{
    CTestAvatar* a = MakeAvatar(41, 1000, 1000);
    g_av.broadcasts.clear();
    // Neither this flag nor the near view shows a label alone; the label appears with the second
    // one.
    AvAgentSetFlag(a, AV_FLAG_LABEL_NEAR, 1);
    EXPECT_TRUE(g_av.broadcasts.empty());
    AvAgentSetFlag(a, AV_FLAG_NEAR_VIEW, 1);
    ASSERT_EQ(g_av.broadcasts.size(), 1u);
    const AvLabelMsg m = Label(g_av.broadcasts[0]);
    EXPECT_EQ(m.visible, 0u);            // near-only, not always-show, not selected
    // The same green as the selected label, with C0 in the top byte instead of FF.
    EXPECT_EQ(m.colour, 0xC000FF00u);    // the plain colour
    EXPECT_EQ(m.priority, -6);
    AvAgentSetFlag(a, AV_FLAG_LABEL_SUPPRESSED, 1);
    ASSERT_EQ(g_av.broadcasts.size(), 2u);
    EXPECT_EQ(g_av.broadcasts[1].id, AV_MSG_LABEL_HIDE);
    // The near-view flag comes from the update: the view position within 1500.
    AvAgentSetFlag(a, AV_FLAG_LABEL_SUPPRESSED | AV_FLAG_NEAR_VIEW, 0);
    AvManagerSetViewPos(Vec3{1000, 2000, a->position.z});
    AvManagerUpdate(0.016f);
    EXPECT_TRUE(a->flags & AV_FLAG_NEAR_VIEW);
    AvManagerSetViewPos(Vec3{1000, 2500.5f, a->position.z});
    AvManagerUpdate(0.016f);
    EXPECT_FALSE(a->flags & AV_FLAG_NEAR_VIEW);
}

TEST_F(AvAgentTest, HoveringASelectedAvatarOpensNoSecondRing)
{
    CTestAvatar* a = MakeAvatar(42, 1000, 1000);
    AvAgentSetSelected(a, 1);
    // The counter tells how many rings were opened, not how many are open, so it goes to 2 when
    // the hover ring returns.
    EXPECT_EQ(g_av.rings, 1u);
    ASSERT_NE(a->overlay, nullptr);
    EXPECT_EQ(AvFakeOverlayOf(a->overlay)->kind, 2u);  // the base ring style
    EXPECT_EQ(AvFakeOverlayOf(a->overlay)->radius, 20.0f);
    AvAgentSetHover(a, 1);
    EXPECT_EQ(g_av.rings, 1u);
    EXPECT_EQ(Model(a)->keys, std::vector<uint32_t>{5});
    // Hover is still set, so losing the selection opens a new ring instead of leaving none.
    AvAgentSetSelected(a, 0);  // the hover ring comes back
    EXPECT_EQ(g_av.rings, 2u);
    ASSERT_NE(a->overlay, nullptr);
    AvAgentSetHover(a, 0);
    EXPECT_EQ(a->overlay, nullptr);
    EXPECT_TRUE(Model(a)->keys.empty());
    // The ring follows the avatar.
    AvAgentSetSelected(a, 1);
    View(42)->position.x += 3;
    AvManagerUpdate(0.016f);
    EXPECT_EQ(AvFakeOverlayOf(a->overlay)->point.x, 1003.0f);
}

TEST_F(AvAgentTest, FloatingTextsGoOutNearTheCameraWhileDisplayedZeroingUnfilledWords)
{
    // The bare test context has no text state, which the event's text is
    // encoded with (the context's slot destructor frees it).
    PropSetSlot(TEXT_PROP_SLOT, TextContextCreate());
    CTestAvatar* a = MakeAvatar(43, 1000, 1000);
    // The camera is 3990 units from the avatar here. Further down it is 5010 units away, where
    // nothing is sent.
    AvSetCamera(Vec3{1000, 4990, a->position.z}, Vec3{1000, 0, 0});
    g_av.broadcasts.clear();
    AvAgentShowValue(a, 11, 12, 13);
    ASSERT_EQ(g_av.broadcasts.size(), 1u);
    EXPECT_EQ(g_av.broadcasts[0].id, AV_MSG_VALUE);
    const AvFloatMsg v = Float(g_av.broadcasts[0]);
    EXPECT_EQ(v.agent, 43u);
    EXPECT_EQ(v.colourMode, 13u);
    EXPECT_EQ(v.label, nullptr);
    EXPECT_EQ(v.labelFont, 0u);
    EXPECT_EQ(v.icon, 0u);
    EXPECT_EQ(v.iconMode, 0u);
    EXPECT_EQ(v.source, 12u);
    EXPECT_EQ(v.value, 11);
    AvAgentShowEvent(a, 1, 2, 3, 4);
    ASSERT_EQ(g_av.broadcasts.size(), 2u);
    // The event's string travels as its encoded text, which the floater lays out.
    AvEventMsg e{};
    std::memcpy(&e, g_av.broadcasts[1].bytes.data(), sizeof e);
    EXPECT_EQ(e.agent, 43u);
    EXPECT_EQ(e.colourMode, 4u);
    ASSERT_NE(e.text, nullptr);
    const EncodedText one = TextEncodeId(1);
    // Compares the characters with their terminator, because two encodings of one id need not
    // share an address.
    EXPECT_EQ(std::vector<uint16_t>(e.text, e.text + TextLength(e.text) + 1),
              std::vector<uint16_t>(one, one + TextLength(one) + 1));
    EXPECT_EQ(e.colour, 2u);
    EXPECT_EQ(e.font, 3u);
    EXPECT_EQ(e.source, 0u);
    const uint32_t word = 99;
    // The word is passed by address but travels as its value, 99.
    AvAgentShowText(a, 5, kAvTestName, &word, 6, 7);
    ASSERT_EQ(g_av.broadcasts.size(), 3u);
    AvTextMsg t{};
    std::memcpy(&t, g_av.broadcasts[2].bytes.data(), sizeof t);
    EXPECT_EQ(t.text, kAvTestName);
    EXPECT_EQ(t.word, 99u);
    EXPECT_EQ(t.c, 7u);

    // Too far, suspended or nearly invisible: nothing.
    AvSetCamera(Vec3{1000, 6010, a->position.z}, Vec3{1000, 0, 0});
    AvAgentShowValue(a, 1, 2, 3);
    // Back to the avatar's own place, so that opacity is the sole reason left for silence. The
    // limit is put back to 255 for the same reason before suspending.
    AvSetCamera(Vec3{1000, 1000, a->position.z}, Vec3{1000, 0, 0});
    AvAgentSetOpacityLimit(a, 1);
    AvAgentShowValue(a, 1, 2, 3);
    AvAgentSetOpacityLimit(a, 255);
    AvManagerSuspend();
    AvAgentShowValue(a, 1, 2, 3);
    AvManagerResume();
    EXPECT_EQ(g_av.broadcasts.size(), 3u);
}

// z grows downwards, so the feet are at 99 and the top is at 99 - 80 = 19. The ray starts 100
// units before the axis and meets the surface one radius earlier, at 80, which a length of 70 does
// not reach. A start at z 10 passes above the top.
TEST_F(AvAgentTest, TheBaseHitTestIsTheUprightCylinderAndPointsFallBackToMidHeight)
{
    CTestAvatar* a = MakeAvatar(44, 1000, 1000);  // radius 20, height 80, z 19..99
    float d = 0;
    EXPECT_EQ(a->HitTest(Vec3{1, 0, 0}, Vec3{900, 1000, 50}, 1000, &d), 1u);
    EXPECT_NEAR(d, 80.0f, 1e-3);
    EXPECT_EQ(a->HitTest(Vec3{1, 0, 0}, Vec3{900, 1000, 50}, 70, &d), 0u);   // clipped
    EXPECT_EQ(a->HitTest(Vec3{1, 0, 0}, Vec3{900, 1000, 10}, 1000, &d), 0u);  // above the top
    EXPECT_EQ(a->HitTest(Vec3{-1, 0, 0}, Vec3{900, 1000, 50}, 1000, &d), 0u); // behind
    a->opacity = 0;
    EXPECT_EQ(a->HitTest(Vec3{1, 0, 0}, Vec3{900, 1000, 50}, 1000, &d), 0u);
    a->opacity = 255;
    Vec3 p{};
    AvAgentGetPoint(a, 77, &p);
    // No link 77 exists yet, so the point lies half the height of 80 above the feet.
    EXPECT_EQ(p.z, 99.0f - 40.0f);
    Model(a)->links[77] = {Vec3{1, 2, 3}};
    a->flags |= AV_FLAG_DRAWN;
    AvAgentGetPoint(a, 77, &p);
    EXPECT_EQ(p.x, 1.0f);
}

// With a radius of 20, an origin 10 units off the axis is near and one 30 units off is not. From z
// -500 the top at 19 is 519 units down, so a ray of length 100 stops at -400.
TEST_F(AvAgentTest, AStraightDownRayIsNearWhenTheAxisLiesWithinTheRadiusOfItsOrigin)
{
    CTestAvatar* a = MakeAvatar(45, 1000, 1000);
    EXPECT_EQ(AvAgentRayNear(a, Vec3{1010, 1000, -500}, Vec3{0, 0, 1}, 5000, 0.025f), 1u);
    EXPECT_EQ(AvAgentRayNear(a, Vec3{1030, 1000, -500}, Vec3{0, 0, 1}, 5000, 0.025f), 0u);
    EXPECT_EQ(AvAgentRayNear(a, Vec3{1010, 1000, -500}, Vec3{0, 0, 1}, 100, 0.025f), 0u);  // ends above it
}

TEST_F(AvAgentTest, ScalingScalesTheDims)
{
    CTestAvatar* a = MakeAvatar(46, 1000, 1000);
    AvAgentSetScale(a, 2.0f, 1);
    EXPECT_EQ(a->Radius(), 40.0f);
    EXPECT_EQ(a->Height(), 160.0f);
    EXPECT_EQ(Model(a)->scale, 2.0f);
    // The scale applies to the unscaled dims, not to the current ones, so the radius returns from
    // 40 to 20. With a last argument of 0 the model keeps its scale of 2.
    AvAgentSetScale(a, 0.0f, 0);  // 0 means 1
    EXPECT_EQ(a->Radius(), 20.0f);
    EXPECT_EQ(Model(a)->scale, 2.0f);
}
