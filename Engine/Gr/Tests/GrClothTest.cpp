// Cloth: the Verlet step with its constraints and colliders against a
// numpy replica, the fixed step rate, jumps, two-sided output, levels of
// detail, the global switch and the normals' reciprocal length.

#include "Engine/Gr/GrCloth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/Tests/GrFxTestUtil.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using namespace grfx;
using ClothTest = GrStackTest;

// A cloth vertex with one texture set.
struct ClothVertex {
    Vec3 position, normal;
    float u, v;
};
// OutputVertices writes straight into an array of these, so the struct must match the source's
// vertex format byte for byte: 12 + 12 + 8.
static_assert(sizeof(ClothVertex) == 32);

GrMatrix At(const Vec3& t)
{
    // Translation sits in the last column, so the matrix is a pure shift by t.
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = t.x;
    m.m[1][3] = t.y;
    m.m[2][3] = t.z;
    return m;
}

// Draws the cloth into arrays sized by its current counts, which change with the level of detail,
// the two-sided flag and the global switch. The result depends on the model matrix passed, so a
// test comparing two reads has to choose it deliberately.
std::vector<ClothVertex> Read(HGrCloth cloth, const GrMatrix& model, std::vector<uint16_t>* indices = nullptr)
{
    CGrDynGeometry* const source = GrDynResolve(cloth);
    std::vector<ClothVertex> vertices(source->GetVertexCount());
    std::vector<uint16_t> list(source->GetIndexCount());
    // Starts at 0 so that the 1 expected below can only come from the call.
    uint32_t world = 0;
    source->OutputVertices(uint32_t(vertices.size()), vertices.data(), source->GetFvf(), uint32_t(list.size()),
                           list.data(), &model, &model, &world, 0);
    EXPECT_EQ(world, 1u);
    if (indices != nullptr)
        *indices = list;
    return vertices;
}

// A grid of w x h particles one unit apart in the x-z plane, hanging from
// its top row (pinned), with structural constraints.
struct Grid {
    uint32_t w, h;
    std::vector<float> records;
    // Three indices per triangle, but two entries in pairs for each entry in lengths.
    std::vector<uint16_t> indices, pairs;
    std::vector<float> lengths;
    Grid(uint32_t w_, uint32_t h_) : w(w_), h(h_)
    {
        // Five floats per particle: position, then u and v. Rows are stored top first, so the top
        // row is particles 0 to w - 1, and pinning it takes no more than the count w.
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c)
                for (float v : {float(c), 0.0f, -float(r), float(c) / float(w), float(r) / float(h)})
                    records.push_back(v);
        for (uint32_t r = 0; r + 1 < h; ++r)
            for (uint32_t c = 0; c + 1 < w; ++c) {
                // a and b are the upper corners of a cell, d and e the lower ones. Its two
                // triangles share the edge b-d.
                const uint16_t a = uint16_t(r * w + c), b = uint16_t(a + 1), d = uint16_t(a + w), e = uint16_t(d + 1);
                for (uint16_t i : {a, d, b, b, d, e})
                    indices.push_back(i);
            }
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                const uint16_t a = uint16_t(r * w + c);
                // Each particle links only to its right and lower neighbours, so no edge is
                // entered twice: a 3 x 3 grid gets 6 + 6 = 12 constraints.
                if (c + 1 < w) {
                    pairs.insert(pairs.end(), {a, uint16_t(a + 1)});
                    lengths.push_back(1.0f);
                }
                if (r + 1 < h) {
                    pairs.insert(pairs.end(), {a, uint16_t(a + w)});
                    lengths.push_back(1.0f);
                }
            }
    }
    HGrCloth Make(uint32_t flags = 0)
    {
        const HGrCloth cloth = GrClothCreate(1, w * h, records.data(), uint32_t(indices.size()), indices.data(), w,
                                             nullptr, 0, nullptr, 0, nullptr, flags);
        // The count is of constraints, which is half the size of pairs.
        GrClothSetConstraints(cloth, 0, uint32_t(lengths.size()), pairs.data(), lengths.data());
        return cloth;
    }
};

void Step(HGrCloth cloth, float dt, const GrMatrix& m, const Vec3& force = {0, 0, -9.8f}, uint32_t iterations = 4)
{
    GrClothStep(cloth, iterations, dt, 7, &m, 1, &m, 1, force, 1.0f);
}

TEST_F(ClothTest, ChainMatchesTheNumpyVerletReplica)
{
    // Three particles: one pinned, two hanging, a sphere under the model
    // that the chain swings into as the model moves.
    const float records[] = {0, 0, 0, 0, 0, 1, 0, -0.2f, 0, 0, 2, 0, -0.4f, 0, 0};
    const uint16_t pairs[] = {1, 2, 0, 1};  // sorted on creation
    const float lengths[] = {1.0f, 1.0f};
    // The two links start slightly stretched, about 1.02 long against a rest length of 1, so the
    // constraints have work to do from the first step.
    const HGrCloth cloth = GrClothCreate(1, 3, records, 0, nullptr, 1, nullptr, 1, nullptr, 0, nullptr, 0);
    GrClothSetConstraints(cloth, 0, 2, pairs, lengths);
    const Vec3 centre{1.2f, 0.0f, -1.4f};
    const float radius = 0.6f;
    GrClothAddCollider(cloth, GR_CLOTH_SPHERE, 0, centre, {0, 0, 1}, radius);
    const Vec3 force{0, 0, -9.8f};
    const float inertia = 2.0f;
    GrOracle oracle("grfx.py");
    oracle.Ask("cloth") << 3.0;
    for (int i = 0; i < 3; ++i)
        oracle << Vec3{records[5 * i], records[5 * i + 1], records[5 * i + 2]};
    // The replica receives the engine's own reciprocal of 2 instead of 0.5, so any error in it is
    // not counted as a difference in the simulation.
    const double r = MathFastRecip(2.0f);
    // The replica reads its input by position: one pinned particle, two constraints in sorted
    // order (0-1 before 1-2), the collider, the force, the inertia, then 4 iterations and 10
    // steps. These last two must agree with the loop below, which appends one translation per
    // step.
    oracle << 1.0 << 2.0 << 0.0 << 1.0 << 1.0 << r << 1.0 << 2.0 << 1.0 << r << centre << radius << force << inertia << 4.0
           << 10.0;
    GrMatrix m;
    for (int k = 0; k < 10; ++k) {
        // x grows with the square of k, so the model accelerates and the chain trails it; at k = 9
        // it stands at x 4.05, y 0.9.
        const Vec3 t{0.05f * float(k * k), 0.1f * float(k), 0.0f};
        oracle << t;
        m = At(t);
        // Frames of 0.1 s: longer than a step, still one step each.
        GrClothStep(cloth, 4, 0.1f, 7, &m, 1, &m, 1, force, inertia);
    }
    const std::vector<double> want = oracle.Run()[0];
    // Drawn with the last step's matrix, where the replica also ends.
    const std::vector<ClothVertex> got = Read(cloth, m);
    ASSERT_EQ(got.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR((&got[i].position.x)[axis], want[3 * i + axis], 1e-3) << "particle " << i;
    EXPECT_EQ(GrDynResolve(cloth)->GetOwnerTag(), 7u);
    EXPECT_EQ(GrDynResolve(cloth)->subPartCount, 1u);
    HandleClose(cloth);
}

TEST_F(ClothTest, StillFramesJumpsAndTheSwitch)
{
    Grid grid(3, 3);
    const HGrCloth cloth = grid.Make();
    CGrDynGeometry* const source = GrDynResolve(cloth);
    const GrMatrix home = At({0, 0, 0});
    // dt = 0 with a reset pending places the cloth; afterwards it does
    // nothing, however the model moves.
    Step(cloth, 0.0f, At({5, 0, 0}));
    const std::vector<ClothVertex> placed = Read(cloth, At({5, 0, 0}));
    // Particle 4 is the middle of the 3 x 3 grid, at local x 1, so a model at x 5 puts it at 6.
    EXPECT_NEAR(placed[4].position.x, 6.0f, 1e-3);
    Step(cloth, 0.0f, At({9, 0, 0}));
    // Read with the old matrix on purpose: the bytes can only match if the step with the model at
    // 9 left the particle state alone.
    const std::vector<ClothVertex> again = Read(cloth, At({5, 0, 0}));
    EXPECT_EQ(std::memcmp(placed.data(), again.data(), placed.size() * sizeof(ClothVertex)), 0);

    // A still cloth without force, then moved: 41 units carry it along
    // unchanged, 39 units drag it.
    const Vec3 none{0, 0, 0};
    for (int i = 0; i < 3; ++i)
        Step(cloth, 0.05f, At({5, 0, 0}), none);
    const std::vector<ClothVertex> before = Read(cloth, At({5, 0, 0}));
    // From 5 to 46 is 41 units. The loop below starts at 3 because the pinned row follows the
    // model in either case.
    Step(cloth, 0.05f, At({46, 0, 0}), none);
    std::vector<ClothVertex> after = Read(cloth, At({46, 0, 0}));
    for (size_t i = 3; i < after.size(); ++i)
        EXPECT_NEAR(after[i].position.x - before[i].position.x, 41.0f, 1e-3) << "particle " << i;
    // From 46 to 85 is 39 units. A cloth carried along would now be 80 from its first place, so
    // lag is the largest deviation of a free particle from that.
    Step(cloth, 0.05f, At({85, 0, 0}), none);
    after = Read(cloth, At({85, 0, 0}));
    float lag = 0;
    for (size_t i = 3; i < after.size(); ++i)
        lag = std::fmax(lag, std::fabs(after[i].position.x - before[i].position.x - 80.0f));
    EXPECT_GT(lag, 1.0f);

    // Switched off: nothing drawn, nothing stepped.
    GrClothEnable(0);
    EXPECT_EQ(source->GetVertexCount(), 0u);
    EXPECT_EQ(source->GetIndexCount(), 0u);
    GrClothEnable(1);
    EXPECT_EQ(source->GetVertexCount(), 9u);
    // Four cells of six indices each.
    EXPECT_EQ(source->GetIndexCount(), 24u);
    (void)home;
    HandleClose(cloth);
}

TEST_F(ClothTest, TwoSidedClothsDrawTheBackReversed)
{
    Grid grid(3, 2);
    const HGrCloth cloth = grid.Make(GR_CLOTH_TWO_SIDED | GR_CLOTH_NORMALIZE);
    const GrMatrix m = At({1, 2, 3});
    Step(cloth, 0.1f, m);
    Step(cloth, 0.1f, m);
    std::vector<uint16_t> indices;
    const std::vector<ClothVertex> v = Read(cloth, m, &indices);
    const uint32_t n = 6;
    // The front's vertices come first and the back's copies follow, n places later.
    ASSERT_EQ(v.size(), 2 * n);
    ASSERT_EQ(indices.size(), 2 * grid.indices.size());
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::memcmp(&v[i].position, &v[n + i].position, sizeof(Vec3)), 0);
        EXPECT_EQ(v[n + i].normal.x, -v[i].normal.x);
        EXPECT_EQ(v[n + i].normal.y, -v[i].normal.y);
        EXPECT_EQ(v[n + i].normal.z, -v[i].normal.z);
        EXPECT_EQ(v[n + i].u, v[i].u);
        // Normalised normals are about unit length.
        EXPECT_NEAR(std::sqrt(Dot(v[i].normal, v[i].normal)), 1.0f, 0.01f);
    }
    const size_t f = grid.indices.size();
    for (size_t t = 0; t < f; t += 3) {
        // The back repeats each triangle with its corners reversed, so that its winding agrees
        // with the negated normal: the first front triangle 0, 3, 1 becomes 7, 9, 6.
        EXPECT_EQ(indices[f + t], indices[t + 2] + n);
        EXPECT_EQ(indices[f + t + 1], indices[t + 1] + n);
        EXPECT_EQ(indices[f + t + 2], indices[t] + n);
    }
    HandleClose(cloth);
}

TEST_F(ClothTest, LevelOneAndBackRebuildsFromBlends)
{
    Grid grid(2, 3);  // particles 0..5; level 1 keeps 0..3
    const HGrCloth cloth = grid.Make();
    const uint16_t lodIndices[] = {0, 2, 1, 1, 2, 3};
    // Three weights and three sources for each particle that level 1 drops. Particle 4 is 0.5 of 2
    // plus 0.25 each of 0 and 1; particle 5 is 0.2 of 3, 0.3 of 1 and 0.5 of 2. Each set of
    // weights sums to 1, and the sources all lie among the four kept particles.
    const float weights[] = {0.5f, 0.25f, 0.25f, 0.2f, 0.3f, 0.5f};
    const uint16_t from[] = {2, 0, 1, 3, 1, 2};
    GrClothAddLod(cloth, 4, 6, lodIndices, weights, from);
    const GrMatrix m = At({0, 0, 0});
    Step(cloth, 0.1f, m);
    GrClothSetLod(cloth, 1);
    EXPECT_EQ(GrDynResolve(cloth)->GetVertexCount(), 4u);
    Step(cloth, 0.1f, m);
    // Taken before switching back, as the reference for both the copied and the blended particles.
    const std::vector<ClothVertex> one = Read(cloth, m);
    GrClothSetLod(cloth, 5);  // clamped: still level 1
    GrClothSetLod(cloth, 0);
    // Straight after the switch the drawing shows the copied and rebuilt
    // states (previous + f (current - previous) with f = 1 - 0).
    const std::vector<ClothVertex> zero = Read(cloth, m);
    ASSERT_EQ(zero.size(), 6u);
    // Particles 0 and 1 are the pinned row, so only 2 and 3 show that free particles are carried
    // over.
    for (uint32_t i = 2; i < 4; ++i)
        EXPECT_LT(GrRelError(GrNumbers(zero[i].position), GrNumbers(one[i].position)), 1e-5);
    // Particles 4 and 5 did not exist at level 1. Their expected place is blended from the
    // vertices drawn there, with a looser tolerance than the plain copies get.
    for (uint32_t i = 4; i < 6; ++i) {
        const float* w = &weights[3 * (i - 4)];
        const uint16_t* p = &from[3 * (i - 4)];
        const Vec3 want = one[p[0]].position * w[0] + one[p[1]].position * w[1] + one[p[2]].position * w[2];
        EXPECT_LT(GrRelError(GrNumbers(zero[i].position), GrNumbers(want)), 1e-4) << "particle " << i;
    }
    HandleClose(cloth);
}

TEST_F(ClothTest, NormalsReciprocalLengthWithinOnePercent)
{
    // The argument is a squared length. Multiplying by 1.07 spreads some 200 samples evenly over
    // six orders of magnitude, and dividing by the exact value makes the 0.01 a relative error.
    for (double x = 1e-3; x <= 1e3; x *= 1.07) {
        const double want = 1.0 / std::sqrt(x);
        EXPECT_NEAR(GrClothRecipLength(float(x)) / want, 1.0, 0.01) << x;
    }
}

}  // namespace
