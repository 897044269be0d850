// Particle clouds: emission along the emitter's Hermite path (scipy),
// integration with drag and plane collisions (numpy), pauses, colour and
// size tables, bounds, the quad and triangle output, sorting, atlas frames,
// stopping, and removal during an update.

#include "Engine/Gr/GrCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Tests/GrFxTestUtil.h"
#include "Engine/Gr/Tests/GrStackTest.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"

namespace {

using namespace grfx;
using CloudTest = GrStackTest;

const float kZero[2] = {0.0f, 0.0f};
const float kMass[2] = {1.0f, 1.0f};
const uint32_t kOn[4] = {1, 1, 1, 1};
const uint32_t kOff[4] = {0, 0, 0, 0};

HGrCloud MakeCloud(float lifeMin, float lifeMax, uint32_t flags = GR_CLOUD_QUADS, const Vec3& gravity = {},
                   float drag = 0.0f, float size = 0.0f)
{
    const float life[2] = {lifeMin, lifeMax};
    return GrCloudCreate(0, {0, 0, 0}, size, gravity, drag, life, 0.0f, nullptr, flags);
}

int32_t AddEmitter(HGrCloud cloud, float interval, const Vec3& velocity = {}, const float* scatter = kZero)
{
    return GrCloudAddEmitter(cloud, GR_CLOUD_BALL, interval, kZero, velocity, kZero, kZero, scatter, kMass);
}

void PlaceEmitter(HGrCloud cloud, int32_t emitter, const Vec3& at)
{
    GrTransPush(2);
    GrTransTranslate(2, at);
    GrCloudSetEmitterTransform(cloud, emitter);
    GrTransPop(2, 1);
}

// A one-part model of the geoset with a plain material, made with its texture.
struct SurfaceModel {
    HGrTexture texture;
    HGrMaterial material;
    HGrModel model;
};
SurfaceModel MakeSurfaceModel(HGrGeoset geoset)
{
    SurfaceModel m{};
    m.texture = grtex::MakeTexture(grtex::NoiseArgb(4, 4, 3), 4, 4, 0);
    const uint32_t op = 0;
    m.material = GrMaterialCreate(1, &m.texture, &op, nullptr, nullptr, nullptr, 0, 1);
    m.model = GrModelCreate(1, &geoset, &m.material, nullptr, nullptr);
    return m;
}

// A surface emitter on part 0 of model, when given (offsets 0.5 on the side
// of a vertex's normal).
int32_t AddSurfaceEmitter(HGrCloud cloud, HGrModel model, const Vec3& velocity)
{
    const float extent[2] = {0.5f, 0.5f};
    const int32_t emitter =
        GrCloudAddEmitter(cloud, GR_CLOUD_SURFACE, 0.1f, extent, velocity, kZero, kZero, kZero, kMass);
    const uint32_t part = 0;
    if (model != nullptr)
        GrCloudSetEmitterModel(cloud, emitter, model, 1, &part);
    return emitter;
}

// A surface emitter moving along z, placed at (1, 2, 3), that takes no
// surface points: its three particles of a quarter second lie on its path.
void ExpectOnOwnPath(HGrModel model)
{
    GrCloudSeedRandom(7);
    const HGrCloud cloud = MakeCloud(10.0f, 10.0f);
    PlaceEmitter(cloud, AddSurfaceEmitter(cloud, model, {0, 0, 1}), {1, 2, 3});
    GrCloudUpdate(cloud, {}, 0.25f, 1, kOn);
    const GrFxOutput out = GrFxRead(cloud);
    EXPECT_EQ(out.vertices.size(), 4u * 3);
    for (const Vertex& v : out.vertices) {
        EXPECT_NEAR(v.position.x, 1.0f, 1e-5);
        EXPECT_NEAR(v.position.y, 2.0f, 1e-5);
    }
    HandleClose(cloud);
}

// A colour table whose alpha byte is trunc(255 x age) at 60 samples a second
// over a lifetime of 1: the particle's table index round(60 x age) is read
// back from the alpha.
void AgeColours(HGrCloud cloud)
{
    const float times[2] = {0.0f, 1.0f};
    const uint32_t colours[2] = {0x00000000u, 0xFF000000u};
    GrCloudSetColors(cloud, 2, times, colours);
}

uint32_t AgeIndex(uint32_t colour)
{
    const uint32_t alpha = colour >> 24;
    for (uint32_t k = 0; k <= 60; ++k)
        if (uint32_t(255.0f * (float(k) / 60.0f)) == alpha || uint32_t(255 * k / 60) == alpha)
            return k;
    return 999;
}

TEST_F(CloudTest, FirstUpdateEmitsAlongTheHermitePath)
{
    GrCloudSeedRandom(1);
    const HGrCloud cloud = MakeCloud(1.0f, 1.0f);
    AgeColours(cloud);
    const int32_t emitter = AddEmitter(cloud, 0.1f);
    // Placed at a before the first update (its path starts there), a
    // disabled update (no time gathered), then moved to c: the first
    // enabled update of 0.35 s runs the path from a, leaving at rest, to c.
    const Vec3 a{1, 2, 3}, c{3, 2, 4};
    PlaceEmitter(cloud, emitter, a);
    GrCloudUpdate(cloud, {}, 0.0f, 1, kOn);  // dt = 0: nothing at all
    EXPECT_EQ(GrDynResolve(cloud)->GetVertexCount(), 0u);
    GrCloudUpdate(cloud, {}, 0.05f, 1, kOff);
    PlaceEmitter(cloud, emitter, c);
    const float dt = 0.35f;
    GrCloudUpdate(cloud, {}, dt, 1, kOn);
    const GrFxOutput out = GrFxRead(cloud);
    EXPECT_EQ(out.worldSpace, 1u);
    ASSERT_EQ(out.vertices.size(), 4u * 4);
    EXPECT_EQ(out.indices.size(), 6u * 4);

    std::vector<uint32_t> seen;
    GrOracle oracle("grfx.py");
    oracle.Ask("hermite") << a << c << Vec3{0, 0, 0} << Vec3{(c.x - a.x) / dt, (c.y - a.y) / dt, (c.z - a.z) / dt}
                          << dt << 4.0;
    // The 0.1 s gathered before plus 0.35: emitted with 0.35, 0.25, 0.15 and
    // 0.05 s left, at s = (dt - left) / dt.
    const float left[4] = {0.35f, 0.25f, 0.15f, 0.05f};
    for (float l : left)
        oracle << (dt - l);
    const std::vector<double> path = oracle.Run()[0];
    uint32_t matched = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const Vertex& v = out.vertices[4 * i];
        const uint32_t k = AgeIndex(v.colour);
        seen.push_back(k);
        for (uint32_t j = 0; j < 4; ++j) {
            if (k != uint32_t(std::lround(left[j] * 60)))
                continue;
            ++matched;
            EXPECT_LT(GrRelError(GrNumbers(v.position), GrSlice(path, 3 * j, 3)), 1e-4) << "age " << left[j];
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<uint32_t>{3, 9, 15, 21}));
    EXPECT_EQ(matched, 4u);
    HandleClose(cloud);
}

TEST_F(CloudTest, ParticlesIntegrateDragAndCollideWithPlanes)
{
    const struct {
        uint32_t kind;
        float friction;
        Vec3 velocity;
    } cases[] = {
        {GR_CLOUD_BOUNCE, 0.0f, {0.5f, 0.2f, -3.0f}},
        {GR_CLOUD_BOUNCE, 0.3f, {1.0f, 0.0f, -2.0f}},
        {GR_CLOUD_SLIDE, 0.1f, {1.0f, 0.5f, -2.0f}},
        {GR_CLOUD_STOP, 0.0f, {1.0f, 0.5f, -2.0f}},
        {GR_CLOUD_KILL, 0.0f, {1.0f, 0.5f, -2.0f}},
    };
    const Vec3 gravity{0.0f, 0.0f, -4.0f};
    const float drag = 0.3f;
    const float plane[4] = {0.0f, 0.0f, 1.0f, 0.0f};  // z > 0 is in front
    const float steps[] = {0.1f, 0.2f, 0.15f, 0.3f, 0.25f, 0.1f};
    for (const auto& c : cases) {
        GrCloudSeedRandom(2);
        const HGrCloud cloud = MakeCloud(10.0f, 10.0f, GR_CLOUD_QUADS, gravity, drag);
        const int32_t emitter = AddEmitter(cloud, 1.0f, c.velocity);
        PlaceEmitter(cloud, emitter, {0, 0, 1});
        GrCloudSetPlanes(cloud, 1, plane, &c.kind, &c.friction);
        GrOracle oracle("grfx.py");
        oracle.Ask("particle") << Vec3{0, 0, 1} << c.velocity << gravity << drag << 1.0 << Vec3{0, 0, 1} << 0.0
                               << double(c.kind) << c.friction << double(std::size(steps));
        for (size_t i = 0; i < std::size(steps); ++i) {
            oracle << steps[i];
            // Emission with interval 1 in the first update (time starts at
            // the interval): s = 1 of a still path, then advanced by what is
            // left of the update, which is the whole step.
            GrCloudUpdate(cloud, {}, steps[i], 1, i == 0 ? kOn : kOff);
        }
        const std::vector<double> want = oracle.Run()[0];
        const GrFxOutput out = GrFxRead(cloud);
        if (want.empty()) {
            EXPECT_TRUE(out.vertices.empty()) << "kind " << c.kind;
        } else {
            ASSERT_EQ(out.vertices.size(), 4u) << "kind " << c.kind;
            EXPECT_LT(GrRelError(GrNumbers(out.vertices[0].position), GrSlice(want, 0, 3)), 1e-4) << "kind " << c.kind;
            // Bounced and stopped particles stay in front of the plane.
            if (c.kind != GR_CLOUD_SLIDE) {
                EXPECT_GE(out.vertices[0].position.z, -1e-5f) << "kind " << c.kind;
            }
        }
        HandleClose(cloud);
    }
}

TEST_F(CloudTest, PausesRemovalsAndStop)
{
    GrCloudSeedRandom(3);
    const HGrCloud cloud = MakeCloud(0.2f, 1.0f);
    CGrDynGeometry* const source = GrDynResolve(cloud);
    const int32_t emitter = AddEmitter(cloud, 0.1f, {1, 0, 0});
    PlaceEmitter(cloud, emitter, {0, 0, 0});
    // With velocity (1, 0, 0) from the origin a particle's x is its age.
    // After a 50 s pause only the particles of the last lifetime are made,
    // none of them already dead.
    GrCloudUpdate(cloud, {}, 50.0f, 1, kOn);
    uint32_t count = source->GetVertexCount() / 4;
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, 11u);
    GrFxOutput out = GrFxRead(cloud);
    std::vector<float> ages;
    for (uint32_t i = 0; i < count; ++i) {
        ages.push_back(out.vertices[4 * i].position.x);
        EXPECT_LE(ages.back(), 1.0f + 1e-5f);
    }
    for (int round = 0; round < 4; ++round) {
        // Every survivor of an update is one step older, whether or not a
        // removal moved it within the array.
        GrCloudUpdate(cloud, {}, 0.12f, 1, kOff);
        out = GrFxRead(cloud);
        std::vector<float> next;
        for (uint32_t i = 0; i < out.vertices.size() / 4; ++i) {
            const float x = out.vertices[4 * i].position.x;
            const bool older = std::any_of(ages.begin(), ages.end(), [x](float a) { return std::fabs(a + 0.12f - x) < 1e-4f; });
            EXPECT_TRUE(older) << "a particle was not advanced: x " << x;
            next.push_back(x);
        }
        ages = next;
    }
    // Stop: no more emitters; the longest remaining life is returned.
    const float expectedLongest = GrCloudStop(cloud);
    EXPECT_GE(expectedLongest, 0.0f);
    EXPECT_LE(expectedLongest, 1.0f);
    EXPECT_EQ(GrCloudUpdate(cloud, {}, expectedLongest + 0.01f, 1, kOn), 0u);
    EXPECT_EQ(source->GetVertexCount(), 0u);
    EXPECT_EQ(GrCloudStop(cloud), 0.0f);
    // No particles: the bounds are cleared.
    GrBound cleared{};
    GrBoundClear(&cleared);
    EXPECT_EQ(std::memcmp(&source->bounds, &cleared, sizeof cleared), 0);
    HandleClose(cloud);
}

TEST_F(CloudTest, ColourAndSizeTables)
{
    GrCloudSeedRandom(4);
    const HGrCloud cloud = MakeCloud(1.0f, 1.0f, GR_CLOUD_QUADS, {}, 0.0f, 1.0f);
    const int32_t emitter = AddEmitter(cloud, 0.05f);
    PlaceEmitter(cloud, emitter, {0, 0, 0});
    const float one[1] = {0.0f};
    const uint32_t red[1] = {0x80FF0000u};
    GrCloudSetColors(cloud, 1, one, red);
    GrCloudUpdate(cloud, {}, 0.5f, 1, kOn);
    GrFxOutput out = GrFxRead(cloud);
    ASSERT_GT(out.vertices.size(), 4u);
    for (const Vertex& v : out.vertices)
        EXPECT_EQ(v.colour, 0x80FF0000u);
    // Sizes afterwards: the colour table becomes copies of that colour, and
    // the quads grow with age from 1 to 3 (the view is the identity, so a
    // quad's width is its size).
    const float times[2] = {0.0f, 1.0f};
    const float sizes[2] = {1.0f, 3.0f};
    GrCloudSetSizes(cloud, 2, times, sizes);
    out = GrFxRead(cloud, 0x2000);
    std::vector<float> widths;
    for (size_t i = 0; i < out.vertices.size(); i += 4) {
        EXPECT_EQ(out.vertices[i].colour, 0x407F0000u);
        widths.push_back(out.vertices[i + 1].position.x - out.vertices[i].position.x);
    }
    EXPECT_GT(*std::max_element(widths.begin(), widths.end()), 1.5f);
    EXPECT_GE(*std::min_element(widths.begin(), widths.end()), 1.0f - 1e-5f);
    EXPECT_LE(*std::max_element(widths.begin(), widths.end()), 3.0f + 1e-5f);
    // The bounds reach 1.5 x the largest size past the particles.
    GrCloudUpdate(cloud, {}, 0.01f, 1, kOff);
    const GrBound& b = GrDynResolve(cloud)->bounds;
    EXPECT_GE(b.half.x, 4.5f - 1e-4f);
    HandleClose(cloud);
}

TEST_F(CloudTest, QuadsTrianglesSortingAndFrames)
{
    GrCloudSeedRandom(5);
    const float scatter[2] = {0.0f, 3.0f};
    for (uint32_t flags : {0u, uint32_t(GR_CLOUD_QUADS)}) {
        const HGrCloud cloud = MakeCloud(2.0f, 2.0f, flags, {}, 0.0f, 0.5f);
        const int32_t emitter = AddEmitter(cloud, 0.1f, {}, scatter);
        PlaceEmitter(cloud, emitter, {0, 0, 0});
        GrCloudUpdate(cloud, {}, 0.95f, 1, kOn);
        CGrDynGeometry* const source = GrDynResolve(cloud);
        const uint32_t n = flags ? source->GetVertexCount() / 4 : source->GetVertexCount() / 3;
        EXPECT_EQ(n, 10u);
        if (flags) {
            EXPECT_EQ(source->GetIndexCount(), 6 * n);
        } else {
            EXPECT_EQ(source->GetIndexCount(), 0u);
        }

        // Sorted back to front along the view's depth axis.
        GrMatrix view;
        GrMatrixLookDir(&view, {0, 0, 0}, {1, 2, 2}, {0, 0, 1});
        const GrFxOutput out = GrFxRead(cloud, 0x20000, nullptr, &view);
        const uint32_t per = flags ? 4 : 3;
        const Vec3 depth{view.m[2][0], view.m[2][1], view.m[2][2]};
        for (uint32_t i = 0; i + 1 < n; ++i) {
            // The centre of a quad is the mean of two opposite corners; of
            // a triangle, its mean lies 1/6 size up from the particle.
            const Vec3 c0 = (out.vertices[per * i].position + out.vertices[per * i + 2].position) * 0.5f;
            const Vec3 c1 = (out.vertices[per * (i + 1)].position + out.vertices[per * (i + 1) + 2].position) * 0.5f;
            EXPECT_GE(Dot(c0, depth) + 1e-4f, Dot(c1, depth)) << "particle " << i;
        }
        if (flags) {
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t b = 4 * i;
                EXPECT_EQ(std::vector<uint16_t>(out.indices.begin() + 6 * i, out.indices.begin() + 6 * i + 6),
                          (std::vector<uint16_t>{uint16_t(b), uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 3),
                                                 uint16_t(b + 1), uint16_t(b + 2)}));
            }
            EXPECT_EQ(out.vertices[0].u, 0.0f);
            EXPECT_EQ(out.vertices[2].u, 1.0f);
            EXPECT_EQ(out.vertices[2].v, 1.0f);
        } else {
            EXPECT_EQ(out.vertices[0].u, 0.5f);
            EXPECT_EQ(out.vertices[0].v, -1.0f);
            EXPECT_EQ(out.vertices[1].u, 1.5f);
            EXPECT_EQ(out.vertices[2].u, -0.5f);
        }

        // Frames of a 4 x 2 atlas: frames of cells 5, 6 and 7; at rate 0
        // the frame is (0 + 5) mod 3 = 2, cell 7.
        GrCloudSetFrames(cloud, 4, 2, 5, 3, 0.0f);
        const GrFxOutput framed = GrFxRead(cloud);
        ASSERT_EQ(framed.vertices.size(), 4u * n);
        const float want[8] = {0.75f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0f, 0.75f, 1.0f};
        for (uint32_t j = 0; j < 4; ++j) {
            EXPECT_FLOAT_EQ(framed.vertices[j].u, want[2 * j]);
            EXPECT_FLOAT_EQ(framed.vertices[j].v, want[2 * j + 1]);
        }
        HandleClose(cloud);
    }
}

TEST_F(CloudTest, FlatQuadsTurnByTheirRotation)
{
    // Flat rotating quads lie in the cloud's x-y plane: corners at 0.5 x
    // size from the particle, a quarter turn apart, the first at the angle
    // -22.5 degrees x rotation.
    GrCloudSeedRandom(6);
    const HGrCloud cloud = MakeCloud(2.0f, 2.0f, GR_CLOUD_FLAT, {}, 0.0f, 2.0f);
    EXPECT_EQ(GrDynResolve(cloud)->GetIndexCount(), 0u);
    const int32_t emitter = AddEmitter(cloud, 0.1f);
    PlaceEmitter(cloud, emitter, {0, 0, 0});
    GrCloudUpdate(cloud, {}, 0.55f, 1, kOn);
    const GrFxOutput out = GrFxRead(cloud);
    ASSERT_EQ(out.vertices.size(), 4u * 6);
    std::vector<int> turns;
    for (size_t q = 0; q < out.vertices.size(); q += 4) {
        const Vec3 c0 = out.vertices[q].position;
        for (int j = 0; j < 4; ++j) {
            const Vec3 c = out.vertices[q + j].position;
            EXPECT_EQ(c.z, 0.0f);
            // 0.5 x size 2, times the table square root of the model scale 1.
            EXPECT_NEAR(std::sqrt(c.x * c.x + c.y * c.y), 1.0f, 5e-3);
            const Vec3 want{c0.x * std::cos(-float(j) * 1.5707963f) - c0.y * std::sin(-float(j) * 1.5707963f),
                            c0.x * std::sin(-float(j) * 1.5707963f) + c0.y * std::cos(-float(j) * 1.5707963f), 0};
            EXPECT_LT(GrRelError(GrNumbers(c), GrNumbers(want)), 1e-5) << "corner " << j;
        }
        const double angle = std::atan2(-c0.y, c0.x) * 180.0 / 3.14159265358979;
        const double steps = std::fmod(angle + 360.0, 360.0) / 22.5;
        EXPECT_NEAR(steps, std::round(steps), 1e-3);
        turns.push_back(int(std::lround(steps)) % 16);
    }
    // The rotations come from the random numbers: not all alike.
    EXPECT_GT(std::set<int>(turns.begin(), turns.end()).size(), 1u);
    HandleClose(cloud);
}

TEST_F(CloudTest, SurfaceEmitterEmitsFromTheModelsVerticesOnTheirNormalsSide)
{
    // One triangle with normals, in a model turned a quarter about z and
    // moved to (5, 0, 0): its vertices (1, 0, 0), (0, 1, 0), (0, 0, 1) lie at
    // (5, 1, 0), (4, 0, 0), (5, 0, 1), and the x normal turns to y.
    const float vertices[] = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
    const uint16_t triangle[] = {0, 1, 2};
    const HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, 3, triangle, 0);
    ASSERT_NE(geoset, nullptr);
    const SurfaceModel m = MakeSurfaceModel(geoset);
    const HGrModel model = m.model;
    ASSERT_NE(model, nullptr);
    GrMatrix turn;
    GrMatrixIdentity(&turn);
    turn.m[0][0] = turn.m[1][1] = 0;
    turn.m[0][1] = -1;
    turn.m[1][0] = 1;
    turn.m[0][3] = 5;
    GrTransPush(2);
    GrTransLoad(2, &turn);
    GrModelSetTransform(model, 0);
    GrTransPop(2, 1);
    const Vec3 placed[3] = {{5, 1, 0}, {4, 0, 0}, {5, 0, 1}};
    const Vec3 normals[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};

    GrCloudSeedRandom(7);
    const HGrCloud cloud = MakeCloud(10.0f, 10.0f);
    // Offsets of 0.5 (a direction times 0.5) on the side of the vertex's
    // normal; the particles stand still where they were made.
    AddSurfaceEmitter(cloud, model, {0, 0, 0});
    GrCloudUpdate(cloud, {}, 2.05f, 1, kOn);
    const GrFxOutput out = GrFxRead(cloud);
    ASSERT_EQ(out.vertices.size(), 4u * 21);
    std::set<int> used;
    for (size_t i = 0; i < out.vertices.size(); i += 4) {
        const Vec3 p = out.vertices[i].position;
        int nearest = -1;
        float best = 1e9f;
        for (int v = 0; v < 3; ++v) {
            const Vec3 d = p - placed[v];
            if (Dot(d, d) < best) {
                best = Dot(d, d);
                nearest = v;
            }
        }
        const Vec3 d = p - placed[nearest];
        EXPECT_NEAR(std::sqrt(Dot(d, d)), 0.5f, 5e-3) << "particle " << i / 4;
        EXPECT_GE(Dot(d, normals[nearest]), -1e-5f) << "vertex " << nearest;
        used.insert(nearest);
    }
    // The vertex is drawn at random: more than one is used.
    EXPECT_GT(used.size(), 1u);

    // Without a model the surface emitter stays on its own path.
    ExpectOnOwnPath(nullptr);
    for (HHandle h : {HHandle(cloud), HHandle(model), HHandle(m.material), HHandle(geoset), HHandle(m.texture)})
        HandleClose(h);
}

// A model part whose vertex data holds vertices of a palette left inactive
// by an index change has no matrix for them: the surface emitter takes no
// surface points from it and stays on its own path.
TEST_F(CloudTest, SurfaceVerticesWithoutAMatrixLeaveTheEmitterOnItsPath)
{
    std::vector<uint32_t> words;
    for (uint32_t v = 0; v < 6; ++v) {
        const float p[3] = {float(v), 0, 0}, n[3] = {0, 0, 1};
        uint32_t w[7];
        std::memcpy(w, p, 12);
        w[3] = v / 3;
        std::memcpy(w + 4, n, 12);
        words.insert(words.end(), w, w + 7);
    }
    const uint16_t triangle[] = {0, 1, 2};
    const HGrGeoset geoset = GrGeosetCreateEx(6, GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_NORMAL, words.data(), 3,
                                              triangle, 2, nullptr, 0, nullptr, 0);
    ASSERT_NE(geoset, nullptr);
    const uint16_t first[] = {0, 1, 1};
    ASSERT_TRUE(GrGeosetSetIndices(geoset, 3, first, 2, 0));
    const SurfaceModel m = MakeSurfaceModel(geoset);
    ASSERT_NE(m.model, nullptr);

    ExpectOnOwnPath(m.model);
    for (HHandle h : {HHandle(m.model), HHandle(m.material), HHandle(geoset), HHandle(m.texture)})
        HandleClose(h);
}

TEST_F(CloudTest, BadArgumentsFail)
{
    const float life[2] = {1.0f, 1.0f};
    const float noLife[2] = {0.0f, 1.0f};
    KV_EXPECT_ASSERTS("GrCloud\\.cpp", "GrCloud", GrCloudCreate(0, {}, 1, {}, 0, life, 0.5f, nullptr, 0));
    KV_EXPECT_ASSERTS("GrCloud\\.cpp", "GrCloud", GrCloudCreate(0, {}, 1, {}, 0, noLife, 0.0f, nullptr, 0));
    const HGrCloud cloud = MakeCloud(1.0f, 1.0f);
    KV_EXPECT_ASSERTS("GrCloud\\.cpp", "GrCloud", AddEmitter(cloud, 0.0f));
    const float reversed[2] = {2.0f, 1.0f};
    KV_EXPECT_ASSERTS("GrCloud\\.cpp", "grint", AddEmitter(cloud, 0.1f, {}, reversed));
    // An emitter number out of range is ignored.
    GrCloudSetEmitterTransform(cloud, 3);
    HandleClose(cloud);
}

}  // namespace
