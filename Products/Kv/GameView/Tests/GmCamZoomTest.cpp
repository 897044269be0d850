// The camera core's inputs and choices: zoom steps and first person, the
// request table, look-behind, buffs, keys of the free camera and the shake
// (with the values of no number the server's data may carry).
#include "Products/Kv/GameView/Tests/CamTestKit.h"
#include "TestSupport/KvTest.h"

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace {

using camtest::CamTest;
using camtest::kPlayer;

TEST_F(CamTest, ZoomStepsReachFirstPersonAndThreeStepsOutLeaveIt)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    ASSERT_NE(GmCamGetMode(), nullptr);
    Run(0.5f);
    EXPECT_EQ(S().targetDistance, 400.0f);
    // Four steps in from 400 reach 25 and turn first person on at once.
    const float expected[] = {306.25f, 212.5f, 118.75f, 25.0f};
    for (float d : expected) {
        EXPECT_FALSE(GmCamGetFirstPerson()->on);
        GmCamZoom(1);
        EXPECT_EQ(S().targetDistance, d);
    }
    EXPECT_TRUE(GmCamGetFirstPerson()->on);
    GmCamZoom(1);   // ignored
    Run(6.0f);
    EXPECT_EQ(S().targetDistance, 2.0f);
    EXPECT_NEAR(S().distance, 2.0f, 0.01f);
    // Two steps out stay in first person.
    GmCamZoom(-1);
    GmCamZoom(-1);
    Run(0.5f);
    EXPECT_TRUE(GmCamGetFirstPerson()->on);
    Run(5.0f);   // the count wears off
    EXPECT_EQ(GmCamGetFirstPerson()->zoomOuts, 0.0f);
    // Three within two seconds leave it, and the distance comes back to 25.
    GmCamZoom(-1);
    Run(0.6f);
    GmCamZoom(-1);
    Run(0.6f);
    GmCamZoom(-1);
    Run(1.0f / 30);
    EXPECT_FALSE(GmCamGetFirstPerson()->on);
    Run(6.0f);
    EXPECT_EQ(S().targetDistance, 25.0f);
    EXPECT_NEAR(S().distance, 25.0f, 0.01f);
    // One more step in enters again.
    GmCamZoom(1);
    EXPECT_TRUE(GmCamGetFirstPerson()->on);
}

TEST_F(CamTest, ZoomingOutStopsAt750AndTheMouseDragZooms)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    for (int i = 0; i < 6; ++i)
        GmCamZoom(-1);
    EXPECT_EQ(S().targetDistance, 750.0f);
    EXPECT_EQ(S().distance, 750.0f);   // applied at once
    EXPECT_EQ(S().zoomTimer, 0.0f);
    // Button 2 drags the distance: in at 750 per unit, out slowed near 25.
    GmCamOnMouse(2, 0, -0.1f);
    EXPECT_FLOAT_EQ(S().targetDistance, 750.0f);   // at the maximum
    GmCamOnMouse(2, 0, 0.4f);
    EXPECT_FLOAT_EQ(S().targetDistance, 450.0f);
    // Button 4 turns: the yaw at once, the pitch clamped to 54 degrees.
    const float yaw = S().targetYaw;
    GmCamOnMouse(4, 0.1f, 1.0f);
    EXPECT_FLOAT_EQ(S().targetYaw, GmCamWrap(yaw - 0.21048672f));
    EXPECT_EQ(S().yaw, S().targetYaw);
    EXPECT_FLOAT_EQ(S().targetPitch, -0.9424779f);
    EXPECT_EQ(S().pitchMode, 1u);
    // Inverted mouse flips the vertical motion.
    GmCamSetInvertMouse(1);
    GmCamOnMouse(4, 0, 1.0f);
    EXPECT_FLOAT_EQ(S().targetPitch, 0.6283185f);
    GmCamSetInvertMouse(0);
    // Mouse and zoom reset the input timer.
    Run(1.0f);
    EXPECT_GT(S().inputTimer, 0.9f);
    GmCamZoom(1);
    EXPECT_EQ(S().inputTimer, 0.0f);
}

TEST_F(CamTest, RequestSlotsChooseTheModeInTheirOrder)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    // Slots from the lowest rank up: each new one takes over.
    const std::pair<uint32_t, uint32_t> rising[] = {{3, 4}, {5, 5}, {9, 8}, {1, 2}, {0, 1}, {6, 6}, {7, 7}, {2, 3}};
    for (const auto& [slot, mode] : rising) {
        GmCamSetRequest(slot, 1);
        EXPECT_EQ(GmCamGetModeNumber(), mode) << "slot " << slot;
        EXPECT_NE(GmCamGetMode(), nullptr);
    }
    // Slots 4 and 8 change nothing.
    GmCamSetRequest(4, 1);
    GmCamSetRequest(8, 1);
    EXPECT_EQ(GmCamGetModeNumber(), 3u);
    // Clearing each top slot returns to the highest remaining one.
    const std::pair<uint32_t, uint32_t> falling[] = {{2, 7}, {7, 6}, {6, 1}, {0, 2}, {1, 8}, {9, 5}, {5, 4}, {3, 0}};
    for (const auto& [slot, mode] : falling) {
        GmCamSetRequest(slot, 0);
        EXPECT_EQ(GmCamGetModeNumber(), mode) << "slot " << slot;
    }
    EXPECT_EQ(GmCamGetRequest(4), 1u);
    GmCamReset();
    for (uint32_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(GmCamGetRequest(slot), 0u);
    EXPECT_EQ(GmCamGetMode(), nullptr);
}

TEST_F(CamTest, RequestSlotAboveNineIsAProgrammingError)
{
    EXPECT_DEATH(GmCamSetRequest(10, 1), "");
    EXPECT_DEATH(GmCamGetRequest(10), "");
}

TEST_F(CamTest, LookBehindIsRefusedUnderTheFreeCameraAndAlwaysCleared)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(1.0f);
    Vec3 front{}, behind{};
    GmCamGetViewDirection(&front, 1);
    GmCamSetLookBehind(1);
    GmCamGetViewDirection(&behind, 1);
    // The look-behind eye lies on the other side of the focus.
    EXPECT_LT(front.x * behind.x + front.y * behind.y, 0.0f);
    GmCamGetViewDirection(&behind, 0);   // not asked for: the normal eye
    EXPECT_NEAR(behind.x, front.x, 1e-3f);
    GmCamSetLookBehind(0);
    GmCamSetRequest(2, 1);
    GmCamSetLookBehind(1);
    GmCamGetViewDirection(&behind, 1);
    EXPECT_NEAR(behind.x, front.x, 1e-3f);   // refused
    GmCamSetRequest(2, 0);
    GmCamSetLookBehind(1);
    GmCamSetRequest(2, 1);
    GmCamSetLookBehind(0);   // clears even under the free camera
    GmCamSetRequest(2, 0);
    GmCamGetViewDirection(&behind, 1);
    EXPECT_NEAR(behind.x, front.x, 1e-3f);
}

TEST_F(CamTest, AModeWithoutItsAvatarFallsBackToFollowingAndKeepsTheView)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(1.0f);
    const Vec3 lastEye = eye, lastTarget = target;
    const float lastFov = fov;
    // Death orbit for an agent without an avatar: mode 0 is built instead
    // (the death orbit would have raised the minimum to 150).
    GmCamFollowAgent(99);
    GmCamSetRequest(1, 1);
    EXPECT_EQ(GmCamGetModeNumber(), 2u);
    ASSERT_NE(GmCamGetMode(), nullptr);
    EXPECT_EQ(S().minDistance, 25.0f);
    Vec3 e = {1, 2, 3}, t = {4, 5, 6};
    float f = 9;
    GmCamUpdate(&e, &t, 0.1f, &f);
    EXPECT_EQ(e.x, 1.0f);   // untouched
    EXPECT_EQ(f, 9.0f);
    GmCamGetView(&e, &t, &f);
    EXPECT_EQ(e.x, lastEye.x);
    EXPECT_EQ(t.y, lastTarget.y);
    EXPECT_EQ(f, lastFov);
    // Removing the followed agent: followed by nobody, rebuilt (not for the
    // cut-scene, which needs no agent).
    GmCamFollowAgent(kPlayer);
    GmCamOnAgentRemoved(kPlayer);
    EXPECT_NE(GmCamGetMode(), nullptr);
    f = 9;
    GmCamUpdate(&e, &t, 0.1f, &f);
    EXPECT_EQ(f, 9.0f);
}

TEST_F(CamTest, BuffsFrameThePairOnTheirMapsAndReplayIntoFollowModes)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    camfake::W().mapId = 100;
    EXPECT_EQ(GmCamIsFramingBuff(2310), 0u);
    for (uint32_t map : {686u, 687u, 688u}) {
        camfake::W().mapId = map;
        for (uint32_t skill : {2310u, 2327u, 2401u, 2408u, 2410u})
            EXPECT_EQ(GmCamIsFramingBuff(skill), 1u) << map << " " << skill;
        for (uint32_t skill : {2309u, 2328u, 2400u, 2409u, 2411u})
            EXPECT_EQ(GmCamIsFramingBuff(skill), 0u) << map << " " << skill;
    }
    camfake::W().mapId = 686;
    const GmCamBuff framing{2315, {}, 501};
    GmCamAddBuff(&framing);
    EXPECT_EQ(GmCamGetRequest(9), 1u);
    EXPECT_EQ(GmCamGetModeNumber(), 8u);
    EXPECT_EQ(GmCamRemoveBuff(501), 2315u);
    EXPECT_EQ(GmCamGetRequest(9), 0u);
    EXPECT_EQ(GmCamGetModeNumber(), 0u);
    EXPECT_EQ(GmCamRemoveBuff(501), 3405u);   // unknown now
    // Buffs held are replayed into a follow mode built later.
    const GmCamBuff ahead{2504, {}, 502};
    GmCamAddBuff(&ahead);
    GmCamSetRequest(3, 1);   // mode 4, rebuilt
    Run(0.2f);
    EXPECT_EQ(S().minDistance, 400.0f);
    EXPECT_EQ(S().maxDistance, 550.0f);
    GmCamRemoveBuff(502);
    Run(0.2f);
    EXPECT_EQ(S().minDistance, 25.0f);
}

TEST_F(CamTest, TheBuffTableMatchesADictOverRandomInsertsAndRemovals)
{
    std::mt19937 random(86);
    std::ostringstream ops;
    ops << "[";
    for (int i = 0; i < 1000; ++i) {
        const uint32_t id = random() % 160;
        const bool insert = random() % 3 != 0;
        const uint32_t skill = 1 + random() % 3000;
        if (insert) {
            const GmCamBuff buff{skill, {}, id};
            GmCamAddBuff(&buff);
        } else {
            GmCamRemoveBuff(id);
        }
        ops << (i ? ", " : "") << "[" << (insert ? 1 : 0) << ", " << id << ", " << skill << "]";
    }
    ops << "]";
    uint32_t ids[200], skills[200];
    const uint32_t n = GmCamListBuffs(200, ids, skills);
    ASSERT_LE(n, 200u);
    // The model: a python dict fed the same operations, in insertion order.
    const std::string script =
        "import json,sys\nd={}\nfor ins,k,s in json.loads(sys.stdin.read()):\n"
        "    if ins: d[k]=s\n    else: d.pop(k,None)\nprint(' '.join('%d %d'%(k,v) for k,v in d.items()))\n";
    const std::string path = ::testing::TempDir() + "gmcam-dict.py", data = ::testing::TempDir() + "gmcam-dict.json";
    std::ofstream(path) << script;
    std::ofstream(data) << ops.str();
    std::string text;
    ASSERT_EQ(KvRunCommand("python3 '" + path + "' < '" + data + "'", &text), 0);
    std::ostringstream ours;
    for (uint32_t i = 0; i < n; ++i)
        ours << (i ? " " : "") << ids[i] << " " << skills[i];
    EXPECT_EQ(ours.str() + "\n", text);
    // The buckets grew by the table's rule: 8, then twice plus two.
    uint32_t buckets = 8;
    while (buckets < GmCamBuffBucketCount())
        buckets = buckets * 2 + 2;
    EXPECT_EQ(buckets, GmCamBuffBucketCount());
    EXPECT_GT(GmCamBuffBucketCount(), 8u);
}

TEST_F(CamTest, FreeCameraKeysSetAndClearTheirBits)
{
    struct Key {
        uint32_t code, set, clear;
    };
    const Key keys[] = {{87, 0x001, 0x002}, {83, 0x002, 0x001}, {65, 0x004, 0x008}, {68, 0x008, 0x004},
                        {27, 0x010, 0x020}, {26, 0x020, 0x010}, {81, 0x080, 0x100}, {69, 0x100, 0x080},
                        {50, 0x200, 0x400}, {90, 0x400, 0x200}};
    uint32_t handled = 9;
    for (const Key& k : keys) {
        // Press the opposite key first: pressing k clears its bit.
        const Key* opposite = std::find_if(std::begin(keys), std::end(keys), [&](const Key& o) { return o.set == k.clear; });
        ASSERT_NE(opposite, std::end(keys));
        GmCamOnKeyDown(opposite->code, &handled);
        EXPECT_NE(GmCamGetFreeKeys() & k.clear, 0u);
        GmCamOnKeyDown(k.code, &handled);
        EXPECT_EQ(handled, 1u) << k.code;
        EXPECT_EQ(GmCamGetFreeKeys() & (k.set | k.clear), k.set) << k.code;
        GmCamOnKeyUp(k.code, &handled);
        EXPECT_EQ(handled, 1u);
        EXPECT_EQ(GmCamGetFreeKeys() & k.set, 0u);
        GmCamOnKeyUp(opposite->code, &handled);
        EXPECT_EQ(GmCamGetFreeKeys(), 0u);
    }
    // Alt is tracked but never reported handled; codes above 90 and other
    // codes are not handled.
    GmCamOnKeyDown(0, &handled);
    EXPECT_EQ(handled, 0u);
    EXPECT_NE(GmCamGetFreeKeys() & 0x040, 0u);
    GmCamOnKeyUp(0, &handled);
    EXPECT_EQ(handled, 0u);
    EXPECT_EQ(GmCamGetFreeKeys() & 0x040, 0u);
    for (uint32_t code : {1u, 49u, 91u, 200u}) {
        handled = 9;
        GmCamOnKeyDown(code, &handled);
        EXPECT_EQ(handled, 0u) << code;
    }
    // Minus and equals scale the speed factor on press only.
    const float factor = GmCamGetFreeSpeedFactor();
    GmCamOnKeyDown(7, &handled);
    EXPECT_EQ(handled, 1u);
    EXPECT_FLOAT_EQ(GmCamGetFreeSpeedFactor(), factor * 0.75f);
    GmCamOnKeyUp(7, &handled);
    EXPECT_EQ(handled, 0u);
    GmCamOnKeyDown(8, &handled);
    EXPECT_FLOAT_EQ(GmCamGetFreeSpeedFactor(), factor * 0.75f * 1.3333334f);
    // Registration: every key of the table with key flag 4.
    GmCamRegisterKeys(42);
    std::vector<uint32_t> registered = camfake::W().keysRegistered;
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(registered, (std::vector<uint32_t>{0, 7, 8, 26, 27, 50, 65, 68, 69, 81, 83, 87, 90}));
}

TEST_F(CamTest, NoiseShakePassesItsControlPointsAndEnds)
{
    GmCamNoise noise;
    GmCamNoiseInit(&noise, 8, 0.5f);
    EXPECT_EQ(noise.phase, 0.0f);
    const Vec3 p1 = noise.p[1], p2 = noise.p[2];
    Vec3 v = GmCamNoiseValue(&noise);
    EXPECT_FLOAT_EQ(v.x, p1.x);
    EXPECT_FLOAT_EQ(v.z, p1.z);
    for (const Vec3& p : noise.p)
        for (float c : {p.x, p.y, p.z})
            EXPECT_TRUE(c >= -4 && c < 4);
    // Just before the advance the value nears P2; just after, the new P1
    // is that P2: the noise runs on without a jump.
    GmCamNoiseStep(&noise, 0.5f * 0.99999f);
    v = GmCamNoiseValue(&noise);
    EXPECT_NEAR(v.x, p2.x, 1e-3f);
    EXPECT_NEAR(v.y, p2.y, 1e-3f);
    GmCamNoiseStep(&noise, 0.5f * 0.00002f);
    EXPECT_LT(noise.phase, 0.001f);
    EXPECT_FLOAT_EQ(noise.p[1].x, p2.x);
    const Vec3 after = GmCamNoiseValue(&noise);
    EXPECT_NEAR(after.x, v.x, 1e-3f);
    EXPECT_NEAR(after.z, v.z, 1e-3f);

    // Through the camera: the shake runs out and zeroes the generator.
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(0.5f);
    GmCamShakeNoise(8, 0.1f, 0.3f);
    float period = 0, remaining = 0;
    GmCamGetShakeNoise(&period, &remaining);
    EXPECT_EQ(period, 0.1f);
    Run(0.2f);
    const GmCamNoise* running = GmCamGetShakeNoise(&period, &remaining);
    EXPECT_NE(running->amplitude, 0.0f);
    Run(0.2f);
    running = GmCamGetShakeNoise(&period, &remaining);
    EXPECT_EQ(remaining, 0.0f);
    EXPECT_EQ(period, 0.0f);
    EXPECT_EQ(running->amplitude, 0.0f);
    EXPECT_EQ(running->p[2].x, 0.0f);
}

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The shake's values come from the server's data: one that is no finite
// number is refused (the view stays where it is, no shake runs), and a
// smooth shake whose period is far shorter than a frame, or runs against
// the clock, keeps the view finite and its frame step ends.
TEST_F(CamTest, ShakesOfNoNumberAreRefusedAndOddPeriodsStayFinite)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        bool noise;
        float amplitude, period, duration;
    };
    // The view's offset from the smoothers' points (the shake's part).
    const auto offset = [this]() {
        Vec3 e{}, t{};
        float f = 0;
        GmCamGetView(&e, &t, &f);
        EXPECT_TRUE(Finite(e) && Finite(t));
        const Vec3 o = {e.x - S().eye.current.x, e.y - S().eye.current.y, e.z - S().eye.current.z};
        EXPECT_NEAR(t.x - S().target.current.x, o.x, 1e-3f);
        return o;
    };
    const Case refused[] = {{"amplitude NaN", false, nan, 0, 5},     {"amplitude infinite", false, inf, 0, 5},
                            {"duration NaN", false, 10, 0, nan},     {"noise amplitude NaN", true, nan, 0.1f, 5},
                            {"noise period NaN", true, 8, nan, 5},   {"noise period infinite", true, 8, inf, 5},
                            {"noise duration infinite", true, 8, 0.1f, inf}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        if (c.noise)
            GmCamShakeNoise(c.amplitude, c.period, c.duration);
        else
            GmCamShake(c.amplitude, c.duration);
        float period = 0, remaining = 0;
        GmCamGetShakeNoise(&period, &remaining);
        EXPECT_EQ(remaining, 0.0f);
        EXPECT_EQ(period, 0.0f);
        Run(0.1f);
        const Vec3 o = offset();
        EXPECT_EQ(o.x, 0.0f);
        EXPECT_EQ(o.z, 0.0f);
    }
    const Case odd[] = {{"period of 1e-30 s", true, 8, 1e-30f, 0.5f}, {"period of -0.1 s", true, 8, -0.1f, 0.5f},
                        {"period of 1e-38 s", true, 8, 1e-38f, 0.5f}, {"period of 1e-45 s", true, 8, 1e-45f, 0.5f}};
    for (const Case& c : odd) {
        SCOPED_TRACE(c.what);
        GmCamShakeNoise(c.amplitude, c.period, c.duration);
        for (int i = 0; i < 10; ++i) {
            Run(1.0f / 30);
            // The control points lie within half the amplitude, the curve
            // between them within 1.25 times their reach.
            const Vec3 o = offset();
            for (float v : {o.x, o.y, o.z})
                EXPECT_LE(std::fabs(v), 1.25f * c.amplitude / 2) << i;
        }
        float period = 0, remaining = 0;
        const GmCamNoise* noise = GmCamGetShakeNoise(&period, &remaining);
        EXPECT_TRUE(noise->phase >= 0.0f && noise->phase < 1.0f) << noise->phase;
        Run(1.0f);
    }
}

TEST_F(CamTest, UniformShakeStaysWithinHalfTheAmplitude)
{
    AddPlayer();
    GmCamFollowAgent(kPlayer);
    Run(1.0f);
    const Vec3 still = S().eye.current, still2 = S().target.current;
    GmCamShake(10, 5);
    bool moved = false;
    for (int i = 0; i < 300; ++i) {
        Vec3 e, t;
        float f;
        GmCamGetView(&e, &t, &f);
        const Vec3 o = {e.x - still.x, e.y - still.y, e.z - still.z};
        for (float c : {o.x, o.y, o.z}) {
            EXPECT_GE(c, -5.0f);
            EXPECT_LT(c, 5.0f);
        }
        // One offset for both points.
        EXPECT_NEAR(t.x - still2.x, o.x, 1e-3f);
        moved = moved || o.x != 0;
    }
    EXPECT_TRUE(moved);
}

} // namespace
