// The fireworks show and the environment's start and stop of it: spawning,
// the live-effect bound, the particles' fade, the sky points, the flash
// light's hand-over, the quads written into the dynamic vertex sets, the
// night values, the restore of the saved settings and the draw order;
// recording fakes stand in for the graphics engine (EnvFakes).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/Tests/EnvFakes.h"

namespace envfw {

// Runs the show one stage at a time and reads the outcome from two places: the show's own fields,
// and the call log and vertex sets that the envfake globals keep. Most tests make a show directly,
// then spawn, move or output it by hand and destroy it; the last two go through an environment or
// the current map instead. The fixture empties the fakes and fixes both random seeds before each
// test, and afterwards compares the live handle and effect counts with those at its start. A test
// must therefore destroy what it made before it returns.
constexpr float kFwRect[4] = {-24576.0f, -24576.0f, 24576.0f, 24576.0f};
// The names differ in their first letter because the recording texture loader keeps only that
// character; it is what tells which file went to which slot.
const char16_t* const kFwTextures[4] = {u"a.tex", u"b.tex", u"c.tex", u"d.tex"};

// Mirrors one vertex as the show writes it: 12 bytes of position, 4 of colour and 8 of texture
// coordinates. Raw bytes from the fake are copied over an array of these, so the order of the
// fields matters as much as the total of 24.
struct FwVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(FwVertex) == 24);

class EnvFireworksTest : public ::testing::Test {
protected:
    // The counts are taken as a baseline rather than expected to be zero, so objects still alive
    // elsewhere in the process do not fail a test. The seeds make the random spawns and directions
    // repeat from run to run.
    void SetUp() override
    {
        envfake::Reset();
        RandomSeed(77);
        EnvShowSetSeed(1234);
        handles_ = HandleLiveCount();
        effects_ = EnvShowLiveEffects();
    }
    // Runs even when an ASSERT has left the test body early. In that case the show was not
    // destroyed, so a leak message after a failed ASSERT is usually its consequence and not a
    // second problem.
    void TearDown() override
    {
        EnvShowSetSeed(0);
        EXPECT_EQ(HandleLiveCount(), handles_) << "handles of the show left open";
        EXPECT_EQ(EnvShowLiveEffects(), effects_) << "effects left alive";
    }
    uint32_t handles_ = 0;
    uint32_t effects_ = 0;
};

// The fade-in and hold are fractions of the lifetime. With a lifetime of 2 the spark rises until
// age 0.2 (0.1 x 2), stays full until 0.8 ((0.1 + 0.3) x 2) and falls to zero at 2. The tests
// below derive their expected fades from these numbers.
EnvParticle Spark(float age)
{
    EnvParticle p{};
    p.lifetime = 2.0f;
    p.startSize = 100.0f;
    p.endSize = 1000.0f;
    p.colour = 0xFF102030u;
    p.fadeIn = 0.1f;
    p.hold = 0.3f;
    p.age = age;
    return p;
}

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float DotOf(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float LengthOf(const Vec3& a)
{
    return std::sqrt(DotOf(a, a));
}

// Pins the creation arguments through the fake's fields: for a light, extra is the kind, word the
// colour and a the intensity. The flash starts black at intensity 0, so it lights nothing until a
// burst claims it.
TEST_F(EnvFireworksTest, CreatingTheShowMakesTheFlashLightFourDynasetsTheirMaterialsAndTheModel)
{
    EnvShow* show = EnvShowCreate(kFwTextures, nullptr, 0);
    const auto lights = envfake::CallsOf("GrLightCreate");
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].extra, uint32_t(GR_LIGHT_DIRECTIONAL));
    // The mask leaves the top byte out, so only the three colour bytes have to be black.
    EXPECT_EQ(lights[0].word & 0xFFFFFFu, 0u);
    EXPECT_EQ(lights[0].a, 0.0f);
    const auto aim = envfake::CallsOn(show->flash, "GrLightSetDirection");
    ASSERT_EQ(aim.size(), 1u);
    EXPECT_EQ(aim[0].v.z, 1.0f);
    const auto sets = envfake::CallsOf("GrDynasetCreate");
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0].word, 265u);   // position, colour, one texture coordinate pair
    const auto materials = envfake::CallsOf("GrMaterialCreate");
    ASSERT_EQ(materials.size(), 4u);
    // ops 4, 4, 7, 4; per-texture value 0x1E2; flags 448; blend 10, 10, 9, 10.
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // For a material the fake puts the first layer's op in a, its layer flags in b, the
        // creation flags in word and the sort order in extra. The third material differs from the
        // others in its op and its sort order.
        EXPECT_EQ(materials[i].a, i == 2 ? 7.0f : 4.0f);
        EXPECT_EQ(materials[i].b, float(0x1E2));
        EXPECT_EQ(materials[i].word, 448u);
        EXPECT_EQ(materials[i].extra, i == 2 ? 9u : 10u);
    }
    const auto textures = envfake::CallsOf("GrTextureLoad");
    ASSERT_EQ(textures.size(), 4u);
    EXPECT_EQ(textures[2].extra, uint32_t(u'c'));
    ASSERT_EQ(envfake::CallsOf("GrModelCreate").size(), 1u);
    EXPECT_EQ(envfake::CallsOf("GrModelCreate")[0].word, 4u);
    TArray<HHandle> list(4);
    EnvShowAddDrawModels(show, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], show->model);
    EnvShowDestroy(show);
}

// A step of 0 is enough to spawn, so the first three effects do not wait for a timer. Later spawns
// run without EnvShowUpdateEffects between them, so no effect gets the chance to finish and the
// count can only climb to its limit.
TEST_F(EnvFireworksTest, TheFirstUpdateSpawnsOneEffectPerRowAndNoMoreThanTheBoundLive)
{
    EnvShow* show = EnvShowCreate(kFwTextures, nullptr, 0);
    EnvShowSpawn(show, 0.0f);
    ASSERT_EQ(show->effects.Count(), 3u);
    for (float t : show->timers)
        EXPECT_GE(t, 0.0f);
    // The flash effect adds its particle (holding the flash) and finishes;
    // the rockets fly on.
    EnvShowUpdateEffects(show, 0.01f);
    EXPECT_EQ(show->effects.Count(), 2u);
    ASSERT_EQ(show->particles[0].Count(), 1u);
    EXPECT_EQ(show->particles[0][0].flash, 1u);
    EXPECT_TRUE(show->flashActive);
    // Timers forced to run out every time: effects pile up to the bound.
    for (int i = 0; i < 12; ++i)
        EnvShowSpawn(show, 100.0f);
    EXPECT_EQ(show->effects.Count(), ENV_SHOW_MAX_EFFECTS - 1);
    // The live count spans all shows, hence the comparison with the fixture's baseline; it has to
    // agree with the show's own array.
    EXPECT_EQ(EnvShowLiveEffects(), effects_ + ENV_SHOW_MAX_EFFECTS - 1);
    EnvShowDestroy(show);
}

TEST_F(EnvFireworksTest, ASparksFadeRisesHoldsAndFallsToZeroAtItsLifetime)
{
    const struct {
        float age, fade;
    } cases[] = {{0.0f, 0.0f}, {0.1f, 0.5f}, {0.2f, 1.0f}, {0.5f, 1.0f}, {0.8f, 1.0f}, {1.4f, 0.5f}, {2.0f, 0.0f}};
    // Age 0.1 is half of the 0.2 rise, giving 0.5. Age 1.4 is 0.6 into the 1.2 long fall, giving
    // 0.5 again.
    for (const auto& c : cases)
        EXPECT_NEAR(EnvParticleFade(Spark(c.age)), c.fade, 1e-5f) << c.age;
    // No fade-in: full at once; hold to the end: full to the end.
    EnvParticle p = Spark(0.0f);
    // With no rise at all, age 0 must not become a division of zero by zero.
    p.fadeIn = 0.0f;
    EXPECT_EQ(EnvParticleFade(p), 1.0f);
    p = Spark(1.999f);
    // Fade-in 0.1 and hold 0.9 fill the whole lifetime, which leaves a fall of no length; just
    // before the end the spark is still full.
    p.hold = 0.9f;
    EXPECT_EQ(EnvParticleFade(p), 1.0f);
}

TEST_F(EnvFireworksTest, SkyPointsLieOnTheFarSideAtTheShowsDistanceAndDirectionsAreUnitOrDown)
{
    EnvShow* show = EnvShowCreate(kFwTextures, nullptr, 1);
    for (int i = 0; i < 2000; ++i) {
        const Vec3 p = EnvShowSkyPoint();
        ASSERT_LE(p.y, 0.0f);
        ASSERT_NEAR(std::hypot(p.x, p.y), ENV_SHOW_SKY_DISTANCE, 0.02f);
        ASSERT_LE(p.z, -ENV_SHOW_SKY_DISTANCE * std::sin(3.14159265f / 16) + 0.02f);
        ASSERT_GE(p.z, -ENV_SHOW_SKY_DISTANCE * std::sin(0.4f * 3.14159265f) - 0.02f);
        const Vec3 d = EnvShowRandomDirection(show);
        ASSERT_LE(std::fabs(d.x), 1.0f);
        // A direction must have a squared length of at least 0.01 or be exactly (0, 0, -1), so a
        // near-zero vector never comes out.
        ASSERT_TRUE(DotOf(d, d) >= 0.01f || (d.x == 0.0f && d.y == 0.0f && d.z == -1.0f));
    }
    // Palettes in vertex-colour byte order (blue, green, red, alpha).
    EXPECT_EQ(EnvShowPaletteColour(1, 0), 0xFF21875Au);
    EXPECT_EQ(EnvShowPaletteColour(0, 3), 0xFFEE4500u);
    EnvShowDestroy(show);
}

// Only one particle at a time may own the flash light. The second burst also asks for it, but is
// added with its flag cleared because the first still holds it.
TEST_F(EnvFireworksTest, ASecondBurstKeepsTheFlashAndTheFlashesEndTurnsTheLightBlack)
{
    EnvShow* show = EnvShowCreate(kFwTextures, nullptr, 0);
    EnvParticle first = Spark(0.0f);
    first.position = {100.0f, -200.0f, -300.0f};
    EnvShowAddParticle(show, 0, first, true);
    EnvShowAddParticle(show, 1, Spark(0.0f), true);
    EXPECT_EQ(show->particles[0][0].flash, 1u);
    EXPECT_EQ(show->particles[1][0].flash, 0u);
    // While it lives the flash light is aimed along -position with the
    // particle's colour bytes and fade x 2.
    envfake::g_calls.clear();
    // Only the call log was emptied, to drop the aim made at creation. A full Reset would also
    // forget the vertex sets, and the locks in EnvShowOutput would then find none. Age 0.05 is a
    // quarter of the 0.2 rise, so the intensity is 2 x 0.25 = 0.5.
    EnvShowMoveParticles(show, 0.05f);   // age 0.05: fade 0.25
    EnvShowOutput(show, Vec3{0.0f, 1.0f, 0.0f});
    const auto aim = envfake::CallsOn(show->flash, "GrLightSetDirection");
    ASSERT_EQ(aim.size(), 1u);
    const float n = LengthOf(first.position);
    EXPECT_NEAR(aim[0].v.x, -100.0f / n, 1e-6f);
    EXPECT_NEAR(aim[0].v.z, 300.0f / n, 1e-6f);
    const auto colour = envfake::CallsOn(show->flash, "GrLightSetAltColor");
    ASSERT_EQ(colour.size(), 1u);
    // The spark's own red, green and blue (not its stored bytes, which run
    // blue, green, red), so the world is lit in the colour the spark shows.
    EXPECT_EQ(colour[0].word, 0xFF102030u);
    EXPECT_NEAR(colour[0].a, 0.5f, 1e-5f);
    // Past its lifetime: removed, the light black at 0, the flash free again.
    envfake::g_calls.clear();
    // Both sparks pass their lifetime in this step, yet the light is set once, since only the
    // first owned it. Moving the particles does this by itself, without waiting for the next
    // output.
    EnvShowMoveParticles(show, 2.0f);
    EXPECT_EQ(show->particles[0].Count(), 0u);
    EXPECT_FALSE(show->flashActive);
    const auto off = envfake::CallsOn(show->flash, "GrLightSetAltColor");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].word & 0xFFFFFFu, 0u);
    EXPECT_EQ(off[0].a, 0.0f);
    EnvShowAddParticle(show, 2, Spark(0.0f), true);
    EXPECT_EQ(show->particles[2][0].flash, 1u);
    EnvShowDestroy(show);
}

// The position step uses the velocity from before the step plus half the acceleration term.
// Updating the velocity first and applying it whole would put z at 1.0 instead of 0.5. The middle
// spark reaches age 2.45 and is removed; filling its slot from the end means that array order is
// not kept.
TEST_F(EnvFireworksTest, ParticlesMoveByVelocityAndAccelerationAndExpiredOnesAreReplacedByTheLast)
{
    EnvShow* show = EnvShowCreate(kFwTextures, nullptr, 0);
    EnvParticle a = Spark(0.0f);
    a.velocity = {10.0f, 0.0f, 0.0f};
    a.acceleration = {0.0f, 0.0f, 4.0f};
    EnvParticle old = Spark(1.95f);
    EnvParticle b = Spark(0.0f);
    b.position = {7.0f, 7.0f, 7.0f};
    EnvShowAddParticle(show, 1, a, false);
    EnvShowAddParticle(show, 1, old, false);
    EnvShowAddParticle(show, 1, b, false);
    EnvShowMoveParticles(show, 0.5f);
    ASSERT_EQ(show->particles[1].Count(), 2u);
    EXPECT_NEAR(show->particles[1][0].position.x, 5.0f, 1e-6f);
    EXPECT_NEAR(show->particles[1][0].position.z, 0.5f, 1e-6f);   // 0.5 x (0.5 x 0.5 x 4)
    EXPECT_NEAR(show->particles[1][0].velocity.z, 2.0f, 1e-6f);
    EXPECT_EQ(show->particles[1][1].position.x, 7.0f);            // the last took the expired one's place
    EnvShowDestroy(show);
}

TEST_F(EnvFireworksTest, OutputWritesFourVerticesAndSixIndicesPerParticleFacingTheView)
{
    EnvShow* show = EnvShowCreate(kFwTextures, nullptr, 0);
    const Vec3 centres[3] = {{0.0f, -5000.0f, -2000.0f}, {300.0f, -4000.0f, -100.0f}, {-50.0f, -6000.0f, 0.0f}};
    const float ages[3] = {0.1f, 0.5f, 1.4f};
    for (int i = 0; i < 3; ++i) {
        EnvParticle p = Spark(ages[i]);
        p.position = centres[i];
        EnvShowAddParticle(show, 1, p, false);
    }
    // A unit vector (0.36 + 0.64 = 1), so the dot products below read directly as distances out of
    // the plane across the view.
    const Vec3 view = {0.6f, 0.8f, 0.0f};
    EnvShowOutput(show, view);
    const envfake::Dynaset* d = envfake::DynasetOf(show->dynasets[1]);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->verticesOpen || d->indicesOpen);
    // The fake allocates one spare element at each lock and drops it at unlock, so these sizes are
    // exact only once the set is closed.
    ASSERT_EQ(d->vertices.size(), 3u * 4 * 24);
    ASSERT_EQ(d->indices.size(), 3u * 6);
    std::vector<FwVertex> v(12);
    std::memcpy(v.data(), d->vertices.data(), d->vertices.size());
    for (uint16_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const uint16_t b = uint16_t(4 * k);
        const std::vector<uint16_t> want = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 3), uint16_t(b + 1),
                                            uint16_t(b + 2)};
        EXPECT_EQ(std::vector<uint16_t>(d->indices.begin() + 6 * k, d->indices.begin() + 6 * k + 6), want);
        const Vec3 q[4] = {{v[b].x, v[b].y, v[b].z},
                           {v[b + 1].x, v[b + 1].y, v[b + 1].z},
                           {v[b + 2].x, v[b + 2].y, v[b + 2].z},
                           {v[b + 3].x, v[b + 3].y, v[b + 3].z}};
        // A square of side size around the particle, across the view.
        const float f = ages[k] / 2.0f, size = 100.0f + 900.0f * f;
        // Corners 0 and 2 are opposite each other, so their midpoint is the quad's centre. The
        // expected sides for the three ages are 145, 325 and 730.
        const Vec3 mid = {(q[0].x + q[2].x) / 2, (q[0].y + q[2].y) / 2, (q[0].z + q[2].z) / 2};
        EXPECT_NEAR(LengthOf(Sub(mid, centres[k])), 0.0f, 0.01f);
        const Vec3 side1 = Sub(q[1], q[0]), side2 = Sub(q[3], q[0]);
        EXPECT_NEAR(LengthOf(side1), size, 0.01f);
        EXPECT_NEAR(LengthOf(side2), size, 0.01f);
        // The tolerance is wider here because the dot product multiplies two sides of up to 730,
        // which scales the rounding error with it.
        EXPECT_NEAR(DotOf(side1, side2), 0.0f, 0.5f);
        EXPECT_NEAR(DotOf(side1, view), 0.0f, 0.01f);
        EXPECT_NEAR(DotOf(side2, view), 0.0f, 0.01f);
        // The fade becomes the alpha by truncation: 0.5 x 255 = 127.5 gives 127.
        const uint32_t alpha = uint32_t(EnvParticleFade(Spark(ages[k])) * 255.0f);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(v[b + c].colour, alpha << 24 | 0x102030u);
    }
    // The bounds passed at unlock enclose the particles' centres, not the corners of their quads,
    // which reach further.
    EXPECT_EQ(d->low.x, -50.0f);
    EXPECT_EQ(d->high.y, -4000.0f);
    // An empty array writes nothing.
    EXPECT_TRUE(envfake::DynasetOf(show->dynasets[3])->indices.empty());
    EnvShowDestroy(show);
}

// The sky names and the sun size are given values first, so that their clearing at night and their
// return afterwards can both be seen.
TEST_F(EnvFireworksTest, StartWritesTheNightValuesOnceAndStopRestoresTheSavedSettingsExactly)
{
    EnvContext* env = EnvCreateDefault(kFwRect);
    ASSERT_NE(env, nullptr);
    env->def.s.sky.textures[1] = EnvNameAddRef(u"skyB.tex");
    env->def.s.sky.textures[2] = EnvNameAddRef(u"skyC.tex");
    env->def.s.sky.sunSize = 0.5f;
    const EnvSettings before = env->def.s;
    const char16_t* const particles[4] = {u"p0", u"p1", u"p2", u"p3"};
    // Any value other than -2 will do; it shows that the start itself sets the key.
    env->sky.key = 5;
    EnvStartFireworks(env, particles, u"sky.tex", nullptr, 1);
    ASSERT_NE(env->show, nullptr);
    EXPECT_EQ(env->show->palette, 1u);
    EXPECT_EQ(env->sky.key, -2);
    const EnvSettings& n = env->def.s;
    EXPECT_EQ(std::bit_cast<uint32_t>(n.sun.intensity2), 0x3F65666Bu);
    EXPECT_EQ(n.sun.colour[0], 118);
    EXPECT_EQ(n.sun.colour2[2], 118);
    EXPECT_EQ(n.sun.intensity, 0.2f);
    EXPECT_EQ(n.post.values[0], 0.6f);
    EXPECT_EQ(n.fog.colour[0] | n.fog.colour[1] | n.fog.colour[2], 0);
    EXPECT_EQ(n.sky.hazeHeight, 1.0f);
    EXPECT_EQ(n.sky.sunSize, 0.0f);
    EXPECT_EQ(n.sky.textures[1], nullptr);
    EXPECT_EQ(n.sky.textures[2], nullptr);
    EXPECT_EQ(EnvNameRefCount(u"skyB.tex"), 1u);   // the saved copy's own reference
    const EnvSkyState* const sky = EnvSkyStateOf(&env->sky);
    ASSERT_EQ(sky->cache.size(), 1u);
    EXPECT_TRUE(sky->cache[0].first == u"sky.tex");
    // A second start while the show runs changes nothing.
    EnvShow* const running = env->show;
    // The second start asks for another palette, so a restart or a second saving of the settings
    // would show up in the pointer or in these bytes.
    const EnvSettings night = env->def.s;
    EnvStartFireworks(env, particles, u"sky.tex", nullptr, 0);
    EXPECT_EQ(env->show, running);
    EXPECT_EQ(std::memcmp(&env->def.s, &night, sizeof night), 0);
    // Draw order: clouds, sky (none yet), then the show.
    TArray<HHandle> list(4);
    EnvAddDrawModels(env, Vec3{0.0f, 0.0f, -100.0f}, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], running->model);

    EnvStopFireworks(env);
    EXPECT_EQ(env->show, nullptr);
    EXPECT_EQ(env->saved, nullptr);
    // Compares bytes, name pointers included, so the restore has to bring back the same pointers
    // and not equal strings.
    EXPECT_EQ(std::memcmp(&env->def.s, &before, sizeof before), 0);
    EXPECT_EQ(EnvNameRefCount(u"skyB.tex"), 1u);
    EnvStopFireworks(env);   // none runs: nothing
    EnvDestroy(env);
    // Destroying the environment gives up the last reference, which shows that the start and stop
    // neither leaked nor dropped one.
    EXPECT_EQ(EnvNameRefCount(u"skyB.tex"), 0u);
}

// The map is found through a property slot that outlives the test, so the earlier value is kept
// and put back.
TEST_F(EnvFireworksTest, TheMapsFireworksCallsReachTheCurrentMapsEnvironmentAndRebuildTheSky)
{
    EnvContext* env = EnvCreateDefault(kFwRect);
    ASSERT_NE(env, nullptr);
    MapContext map;
    map.environment = env;
    void* const previous = PropGetSlot(MAP_SLOT);
    PropSetSlot(MAP_SLOT, &map);
    // The first four names are the particle textures and the fifth is the sound.
    const char16_t* const names[5] = {u"p0", u"p1", u"p2", u"p3", u"snd"};
    MapEnvFireworksStart(names, u"sky.tex", 1);
    ASSERT_NE(env->show, nullptr);
    EXPECT_EQ(env->show->palette, 1u);
    // The four particle textures, then the sky texture into the sky's cache
    // (on the fixed path its file is read and converted).
    const auto loads = envfake::CallsOf("GrTextureLoad");
    // Four and not five: the sky texture arrives through GrImageLoadFile, whose fake would refuse
    // a name beginning with x.
    ASSERT_EQ(loads.size(), 4u);
    const auto read = envfake::CallsOf("GrImageLoadFile");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].extra, uint32_t(u's'));
    const auto sound = envfake::CallsOf("SndPlay");   // name 4, flags 1
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(sound[0].word, 1u);
    EXPECT_EQ(sound[0].extra, uint32_t(u's'));
    EXPECT_EQ(sound[0].handle, env->show->sound);
    env->sky.key = 3;
    MapEnvFireworksStop();
    EXPECT_EQ(env->show, nullptr);
    EXPECT_EQ(env->sky.key, -2);
    PropSetSlot(MAP_SLOT, previous);
    // The local map lives until the end of the test, so it must let go of the environment before
    // that is destroyed.
    map.environment = nullptr;
    EnvDestroy(env);
    // Without a map: nothing.
    PropSetSlot(MAP_SLOT, nullptr);
    // Nothing is expected here directly; the calls must get by without a map, and a handle left
    // open would be caught in TearDown.
    MapEnvFireworksStart(names, u"sky.tex", 0);
    MapEnvFireworksStop();
    PropSetSlot(MAP_SLOT, previous);
}

} // namespace envfw
