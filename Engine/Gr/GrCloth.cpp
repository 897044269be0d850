// GrCloth: simulated cloth (see GrCloth.h).

#include "Engine/Gr/GrCloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFx.h"
#include "Engine/Gr/GrModelInt.h"

using namespace grfx;

namespace {

// Keeps each cloth as particle arrays in world space and turns them into vertices on demand.
// Creation fills level 0 from the caller's records, and the setters then add constraints,
// colliders, a second level and skin weights. Each update counts down timeLeft and, when it runs
// out, moves the particles, relaxes them against constraints, colliders and pins, and rebuilds
// bounds and normals. Drawing only reads that state: it mixes the last two steps by timeLeft and
// carries the result onto the transforms of the current frame. The second level must be added
// before the first step, while the positions are still in rest space.
constexpr float kStep = 1.0f / 30.0f;

// Read by Step and by both count getters, so switching off freezes every cloth's state as well as
// its output.
uint32_t g_clothEnabled = 1;

// Two particle numbers of one level and the distance wanted between them. The distance is in world
// units once the first step has multiplied it by the transform's scale.
struct GrClothConstraint {
    uint32_t first, second;
    float rest;
};

// The point and axis are in the space of the model transform that transformIndex selects, and the
// radius is multiplied by that transform's largest scale. A plane ignores the radius and a sphere
// ignores the axis.
struct GrClothCollider {
    uint32_t shape, transformIndex;
    Vec3 point, axis;
    float radius;
};

// Rebuilds one level 0 particle as a weighted sum of three level 1 particles.
struct GrClothBlend {
    float weights[3];
    uint16_t particles[3];
};

// positions and previous are the two states Verlet integration needs; velocity exists only as
// their difference. Both hold rest positions until the first step moves them to world space.
struct GrClothLevel {
    std::vector<Vec3> positions, previous;
    uint32_t count = 0;
    std::vector<GrClothConstraint> constraints;
    // pinnedRest stays in the space of the bones, while pinnedTargets holds the same particles in
    // world space and is recomputed by every step.
    std::vector<Vec3> pinnedRest, pinnedTargets;
    std::vector<uint16_t> indices;
};

// Points are column vectors, so the translation is the fourth column.
Vec3 Translation(const GrMatrix& m)
{
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

// Shared output scratch: positions and normals, grown only.
std::vector<Vec3>& ScratchPositions()
{
    // Shared by all cloths, so the contents are valid only within one OutputVertices call, and the
    // size may exceed the particle count of the cloth being drawn.
    static std::vector<Vec3> scratch;
    return scratch;
}
std::vector<Vec3>& ScratchNormals()
{
    static std::vector<Vec3> scratch;
    return scratch;
}

// The vertex writers by (texture sets, side): {position, normal, sets x
// (u, v)}, the back side with the normal negated.
typedef void (*WriterFn)(uint8_t* out, uint32_t count, const Vec3* positions, const Vec3* normals, const float* uv);

// uv is packed with 2 * Sets floats per vertex and no positions in between. The output goes
// through memcpy, so the destination needs no float alignment.
template <uint32_t Sets, bool Back>
void WriteVertices(uint8_t* out, uint32_t count, const Vec3* positions, const Vec3* normals, const float* uv)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Has to match the vertexSize set at creation: with two texture sets it is 10 floats, 40
        // bytes, and 24 + 8 * 2 is also 40.
        float vertex[6 + 2 * Sets];
        const Vec3 n = Back ? -normals[i] : normals[i];
        const float head[6] = {positions[i].x, positions[i].y, positions[i].z, n.x, n.y, n.z};
        std::memcpy(vertex, head, sizeof head);
        std::memcpy(vertex + 6, uv + size_t(i) * 2 * Sets, sizeof(float) * 2 * Sets);
        std::memcpy(out, vertex, sizeof vertex);
        out += sizeof vertex;
    }
}

struct Writer {
    uint32_t key, sets, side;
    WriterFn write;
};
const Writer kWriters[] = {
    {1, 1, 0, WriteVertices<1, false>}, {2, 2, 0, WriteVertices<2, false>}, {3, 3, 0, WriteVertices<3, false>},
    {4, 4, 0, WriteVertices<4, false>}, {2, 1, 1, WriteVertices<1, true>},  {4, 2, 1, WriteVertices<2, true>},
    {6, 3, 1, WriteVertices<3, true>},  {8, 4, 1, WriteVertices<4, true>},
};

// The key alone is ambiguous: 2 stands both for two sets on the front and for one set on the back.
// That is why sets and side are compared too. A set count outside 1 to 4 gives null, which
// OutputVertices asserts against.
WriterFn FindWriter(uint32_t sets, uint32_t side)
{
    const uint32_t key = side ? sets * 2 : sets;
    for (const Writer& w : kWriters)
        if (w.key == key && w.sets == sets && w.side == side)
            return w.write;
    return nullptr;
}

class CGrCloth final : public CGrDynGeometry {
public:
    CGrCloth(uint32_t subParts, const uint32_t* sizes, uint32_t indexCount, const uint32_t* indices)
        : CGrDynGeometry(subParts, sizes, indexCount, indices)
    {
    }

    uint32_t GetOwnerTag() const override { return ownerTag; }
    GrFvf GetFvf() const override { return format; }
    uint32_t GetIndexCount() const override
    {
        return g_clothEnabled ? uint32_t(levels[currentLevel].indices.size()) : 0;
    }
    uint32_t GetVertexCount() const override
    {
        // The back side needs its own vertices because its normals differ, which doubles the
        // count.
        return g_clothEnabled ? levels[currentLevel].count * (twoSided ? 2 : 1) : 0;
    }
    void OutputVertices(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount, uint16_t* indices,
                        const GrMatrix* transforms, const GrMatrix* view, uint32_t* worldSpace,
                        uint32_t drawFlags) override;

    void BuildLevel(uint32_t level, uint32_t m, uint32_t stride, const float* records, uint32_t indexCount,
                    const uint16_t* indices);
    // Scales the constraints of both levels, including the one not in use, so that changing level
    // later needs no correction.
    void ScaleRestLengths(float factor)
    {
        for (GrClothLevel& level : levels)
            for (GrClothConstraint& c : level.constraints)
                c.rest *= factor;
    }
    void Step(uint32_t iterations, float dt, uint32_t tag, const GrMatrix* part, uint32_t partCount,
              const GrMatrix* model, uint32_t modelCount, const Vec3& force, float inertia);

    // The second entry stays empty until GrClothAddLod fills it and raises levelCount.
    GrClothLevel levels[2];
    uint32_t ownerTag = 0;
    uint32_t twoSided = 0;
    // Makes the next step move the particles from rest space to world space, and lets that step
    // run even with a zero dt.
    uint32_t resetPending = 1;
    uint32_t flags = 0;
    GrFvf format = 0;
    // The cloth's reference transform at the last step and the one before it; drawing interpolates
    // between them just as it does between the particle states.
    GrMatrix stepTransform{}, olderTransform{};
    // The scale already contained in the rest lengths.
    float scale = 1;
    uint32_t currentLevel = 0;
    // Seconds until the next step is due, from 0 to kStep after a step. Drawing uses it as the
    // interpolation position.
    float timeLeft = 0;
    // Both are sized to the current level's particle count; Step and OutputVertices assert this.
    std::vector<Vec3> normals, previousNormals;
    uint32_t pinnedCount = 0;
    uint32_t levelCount = 1;
    std::vector<GrClothCollider> colliders;
    uint32_t vertexSize = 0;
    std::vector<float> texCoords;
    uint32_t texSets = 0;
    std::vector<GrClothBlend> blends;
    // One entry per pinned particle, or one per particle when the cloth is created with
    // GR_CLOTH_SKINNED. Entry 0 also selects the cloth's reference transform.
    std::vector<uint32_t> boneIndices;
    // Kept apart from the level positions because those leave rest space at the first step, while
    // drawing still needs the rest pose for pinned and skinned particles.
    std::vector<Vec3> restPositions;
    // Starts at the first free particle, so particle i uses entry i - pinnedCount.
    std::vector<float> skinWeights;
};

// Reads twoSided and pinnedCount, so both must be set before the call. The positions are taken as
// the rest pose, from records stride bytes apart.
void CGrCloth::BuildLevel(uint32_t number, uint32_t m, uint32_t stride, const float* records, uint32_t indexCount,
                          const uint16_t* indices)
{
    GrClothLevel& level = levels[number];
    level.count = m;
    level.positions.assign(m, Vec3{});
    level.previous.assign(m, Vec3{});
    level.indices.assign(indices, indices + indexCount);
    if (twoSided) {
        // Back faces: a second copy of the vertices, wound the other way.
        for (uint32_t t = 0; t < (indexCount + 2) / 3; ++t) {
            // With 4 particles the triangle 0 1 2 gets the back copy 6 5 4: shifted by m and
            // reversed. Missing corners of an incomplete last triangle are read as 0 instead of
            // past the array. Back indices reach 2m - 1 and must fit in 16 bits.
            const uint16_t a = indices[3 * t];
            const uint16_t b = 3 * t + 1 < indexCount ? indices[3 * t + 1] : 0;
            const uint16_t d = 3 * t + 2 < indexCount ? indices[3 * t + 2] : 0;
            for (uint32_t v : {d + m, b + m, a + m})
                level.indices.push_back(uint16_t(v));
        }
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(records);
    for (uint32_t i = 0; i < m; ++i)
        std::memcpy(&level.positions[i], bytes + size_t(i) * stride, sizeof(Vec3));
    // The smaller level may hold fewer particles than the caller's count, so the copy is limited
    // to what exists.
    level.pinnedRest.assign(level.positions.begin(), level.positions.begin() + std::min(pinnedCount, m));
    level.pinnedTargets.assign(pinnedCount, Vec3{});
    // Equal states mean the cloth starts without velocity.
    level.previous = level.positions;
}

// Runs at most one simulation step. The order matters: the transforms and rest lengths are brought
// up to date first, then the particles move, then the relaxation passes run, and bounds and
// normals are taken from the final positions.
void CGrCloth::Step(uint32_t iterations, float dt, uint32_t tag, const GrMatrix* part, uint32_t partCount,
                    const GrMatrix* model, uint32_t modelCount, const Vec3& force, float inertia)
{
    if (!g_clothEnabled || (dt < 1e-8f && !resetPending))
        return;
    // With dt at 1/60 the first call steps and leaves 1/60, the second reaches 0, steps and leaves
    // 1/30, and the third only counts down. From then on every second call steps.
    timeLeft -= dt;
    if (timeLeft > 0)
        return;
    timeLeft += kStep;
    // Time beyond one step is dropped rather than made up: a dt of 0.1 would leave about -0.067,
    // which becomes 0.
    if (timeLeft < 0)
        timeLeft = 0;
    // The inertia is a divisor below, so zero is replaced by a tiny value.
    if (inertia == 0)
        inertia = 1e-8f;

    ownerTag = tag;
    ED_ASSERT_MSG(!boneIndices.empty(), "Array");
    ED_ASSERT_MSG(boneIndices[0] < partCount, "GrCloth");
    const GrMatrix& m = part[boneIndices[0]];
    GrClothLevel& level = levels[currentLevel];
    const uint32_t n = level.count;

    bool still = false;
    // The first step adopts the current transform as both old and new, so no jump or speed is
    // seen, and lifts the rest positions into world space.
    if (resetPending) {
        stepTransform = m;
        olderTransform = stepTransform;
        scale = GrMatrixMaxScale(&stepTransform);
        if (scale != 1)
            ScaleRestLengths(scale);
        for (uint32_t i = 0; i < n; ++i)
            level.positions[i] = level.previous[i] = GrMatrixTransformPoint(&m, level.positions[i]);
        resetPending = 0;
        still = true;
    }

    // A jump of more than 40 units moves the cloth along without stretching.
    const Vec3 jump = Translation(m) - Translation(stepTransform);
    // 1600 is 40 squared, which saves a square root. A move of 50 units gives 2500 and shifts both
    // states by the same amount; setting them equal also removes the velocity.
    if (Dot(jump, jump) > 1600) {
        for (uint32_t i = 0; i < n; ++i) {
            level.previous[i] += jump;
            level.positions[i] = level.previous[i];
        }
        olderTransform = m;
        still = true;
    } else {
        olderTransform = still ? m : stepTransform;
    }
    stepTransform = m;

    const float newScale = GrMatrixMaxScale(&stepTransform);
    // Only the ratio is applied, because the old scale is already in the rest lengths: going from
    // 1 to 2 doubles them.
    if (std::fabs(newScale - scale) > 1e-8f) {
        ScaleRestLengths(newScale / scale);
        scale = newScale;
    }

    Vec3 acceleration = force;
    if (!still) {
        // The frame's movement over one step times 30 is its speed, and the cloth is pushed the
        // opposite way so that it lags behind. At inertia 1, a move of 0.1 adds an acceleration of
        // -3. A reset or jump skips this, as its movement is not real motion.
        const Vec3 v = Translation(stepTransform) - Translation(olderTransform);
        if (MathFastSqrt(Dot(v, v)) > 1e-8f)
            acceleration -= v * (30.0f / inertia);
    }
    ED_ASSERT_MSG(boneIndices.size() >= pinnedCount, "GrCloth");

    for (uint32_t i = 0; i < n; ++i) {
        // Verlet step: a particle at 1 that was at 0.9 goes to 1.1 when nothing accelerates it.
        // Pinned particles are moved here as well, but the end of each pass puts them back on
        // their targets.
        const Vec3 next = level.positions[i] * 2 - level.previous[i] + acceleration * (kStep * kStep);
        level.previous[i] = level.positions[i];
        level.positions[i] = next;
    }
    // Targets are fixed for the whole step, so they are computed once and reused by every pass.
    for (uint32_t i = 0; i < pinnedCount && i < n; ++i) {
        ED_ASSERT_MSG(boneIndices[i] < partCount, "GrCloth");
        level.pinnedTargets[i] = GrMatrixTransformPoint(&part[boneIndices[i]], level.pinnedRest[i]);
    }

    Vec3* const p = level.positions.data();
    for (uint32_t pass = 0; pass < iterations; ++pass) {
        for (const GrClothConstraint& c : level.constraints) {
            const Vec3 d = p[c.second] - p[c.first];
            // One Newton step from the rest length r estimates the distance as (r * r + d * d) /
            // 2r without a square root. With r = 2 and a distance of 3 the estimate is 3.25, k
            // about 0.31 and f about 0.19, so each end moves about 0.58 and the distance becomes
            // about 1.85. Further passes bring it closer to 2.
            const float lengthSq = c.rest * c.rest + Dot(d, d);
            const float k = std::fmin(1.0f, 2 * c.rest * MathFastRecip(lengthSq));
            const float f = 0.5f * k * (lengthSq * MathFastRecip(2 * c.rest) - c.rest);
            p[c.first] += d * f;
            p[c.second] -= d * f;
        }
        for (const GrClothCollider& collider : colliders) {
            ED_ASSERT_MSG(collider.transformIndex < modelCount, "GrCloth");
            const GrMatrix& t = model[collider.transformIndex];
            const Vec3 point = GrMatrixTransformPoint(&t, collider.point);
            Vec3 axis;
            // The tests below read distances along the axis from dot products, so it must have
            // unit length whatever the transform's scale.
            Vec3NormalizeTo(&axis, GrMatrixTransformDirection(&t, collider.axis));
            const float r = GrMatrixMaxScale(&t) * collider.radius;
            // Starts after the pinned particles, which follow their bones even inside a collider.
            for (uint32_t i = pinnedCount; i < n; ++i) {
                Vec3& x = p[i];
                switch (collider.shape) {
                case GR_CLOTH_CYLINDER: {
                    // Negative values lie behind the cylinder's starting point and are left alone,
                    // so the shape extends in one direction only.
                    const float along = Dot(x - point, axis);
                    if (along >= 0) {
                        const Vec3 w = (x - point) - axis * along;
                        // Uses the same square-root estimate as the constraints, started from r.
                        // With r = 2 and a particle 1 from the axis the estimate is 1.25, which
                        // moves it to 1.6; the next pass takes it to about 1.95.
                        const float wSq = Dot(w, w);
                        if (wSq < r * r)
                            x = point + axis * along + w * (r / ((wSq + r * r) / (2 * r) + 1e-8f));
                    }
                    break;
                }
                case GR_CLOTH_PLANE: {
                    // Both are distances along the axis, so their difference is how far the
                    // particle lies behind the plane. The correction is exact in one pass.
                    const float limit = Dot(point, axis), at = Dot(x, axis);
                    if (at < limit)
                        x += axis * (limit - at);
                    break;
                }
                case GR_CLOTH_SPHERE: {
                    const Vec3 w = x - point;
                    const float wSq = Dot(w, w);
                    if (wSq < r * r)
                        x = point + w * (r / ((wSq + r * r) / (2 * r) + 1e-8f));
                    break;
                }
                // An unknown shape is noticed here and not when it is added; the step then ends
                // before bounds and normals are updated.
                default:
                    ED_ASSERT_MSG(false, "GrCloth");
                    return;
                }
            }
        }
        // Last in the pass, so constraints and colliders cannot pull a pinned particle off its
        // bone.
        for (uint32_t i = 0; i < pinnedCount && i < n; ++i)
            p[i] = level.pinnedTargets[i];
    }
    // The passes have moved the particles since both states were equal, and that correction would
    // act as velocity in the next step.
    if (still)
        level.previous = level.positions;

    // Bounds in the cloth transform's own space: the eight corners of the
    // world box brought back, so a rotated transform still encloses it.
    Box world;
    for (uint32_t i = 0; i < n; ++i)
        world.Add(p[i]);
    if (n != 0) {
        const Vec3& lo = world.lo;
        const Vec3& hi = world.hi;
        Box local;
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of the corner number picks the high or low side of one axis: corner 5 is
            // high x, low y, high z.
            const Vec3 c{(corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z};
            ED_ASSERT_MSG(!(stepTransform.flags & GR_MATRIX_NONUNIFORM), "grint");
            local.Add(GrMatrixInverseTransformPoint(&stepTransform, c.x, c.y, c.z));
        }
        GrDynSetBounds(this, local.lo, local.hi);
    }

    // Normals of this step, area-weighted from the front triangles.
    normals.swap(previousNormals);
    ED_ASSERT_MSG(normals.size() == n && previousNormals.size() == n, "GrCloth");
    // After the swap this array holds the normals of two steps ago, and the loop below only adds.
    std::fill(normals.begin(), normals.end(), Vec3{});
    // BuildLevel appended the back triangles after the front ones, so the first half is the front.
    const size_t front = twoSided ? level.indices.size() / 2 : level.indices.size();
    for (size_t t = 0; t + 2 < front; t += 3) {
        const uint16_t a = level.indices[t], b = level.indices[t + 1], c = level.indices[t + 2];
        // The length of the cross product is twice the triangle's area, which gives large
        // triangles more weight in the sum.
        const Vec3 normal = Vec3Cross(p[b] - p[a], p[c] - p[a]);
        normals[a] += normal;
        normals[b] += normal;
        normals[c] += normal;
    }
    if (flags & GR_CLOTH_NORMALIZE)
        for (Vec3& normal : normals)
            normal = normal * GrClothRecipLength(Dot(normal, normal));
}

// Writes world-space vertices without changing the simulation, so it can run several times between
// steps. The caller must size the buffers from the two count getters.
void CGrCloth::OutputVertices(uint32_t vertexCount, void* vertices, GrFvf dstFormat, uint32_t indexCount,
                              uint16_t* indices, const GrMatrix* transforms, const GrMatrix*, uint32_t* worldSpace,
                              uint32_t)
{
    const GrClothLevel& level = levels[currentLevel];
    const uint32_t n = level.count;
    ED_ASSERT_MSG(dstFormat == format && vertexCount == GetVertexCount(), "GrCloth");
    ED_ASSERT_MSG(indexCount == level.indices.size(), "GrCloth");
    ED_ASSERT_MSG(restPositions.size() >= n && normals.size() == n && previousNormals.size() == n, "GrCloth");
    ED_ASSERT(worldSpace != nullptr && transforms != nullptr);
    *worldSpace = 1;
    if (vertexCount == 0)
        return;

    // The cloth transform between the last two steps, and the rigid move
    // from it onto the model's current frame.
    const float f = 1 - timeLeft * 30;
    // The entries are mixed one by one, so between two different rotations the result is only
    // approximately a rotation.
    GrMatrix between;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            between.m[i][j] = olderTransform.m[i][j] + f * (stepTransform.m[i][j] - olderTransform.m[i][j]);
    // The mix can contain the scale of either transform, so it carries the flags of both.
    between.flags = stepTransform.flags | olderTransform.flags;
    GrMatrixInvert(&between);
    GrMatrix glue;
    GrMatrixMultiply(&glue, &transforms[0], &between);

    std::vector<Vec3>& positions = ScratchPositions();
    std::vector<Vec3>& outNormals = ScratchNormals();
    if (positions.size() < n)
        positions.resize(n);
    if (outNormals.size() < n)
        outNormals.resize(n);
    ED_ASSERT_MSG(boneIndices.size() >= pinnedCount, "GrCloth");
    const bool skinned = (flags & GR_CLOTH_SKINNED) != 0;
    if (skinned)
        ED_ASSERT_MSG(boneIndices.size() >= n && skinWeights.size() == levels[0].count - pinnedCount, "GrCloth");
    for (uint32_t i = 0; i < n; ++i) {
        if (i < pinnedCount) {
            // Pinned particles use this frame's bones directly, without interpolation, so the seam
            // with the model does not lag behind.
            positions[i] = GrMatrixTransformPoint(&transforms[boneIndices[i]], restPositions[i]);
            continue;
        }
        // f is 0 at the older step and 1 at the newer: with half a step left, timeLeft is 1/60 and
        // f is 0.5.
        const Vec3 blended = level.previous[i] + (level.positions[i] - level.previous[i]) * f;
        Vec3 q = GrMatrixTransformPoint(&glue, blended);
        if (skinned) {
            const Vec3 skin = GrMatrixTransformPoint(&transforms[boneIndices[i]], restPositions[i]);
            // A weight of 0.25 moves the particle a quarter of the way from its simulated place to
            // its skinned one.
            q += (skin - q) * skinWeights[i - pinnedCount];
        }
        positions[i] = q;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Only level 0 interpolates its normals; level 1 takes those of the last step as they are.
        const Vec3 normal =
            currentLevel == 0 ? previousNormals[i] + (normals[i] - previousNormals[i]) * f : normals[i];
        outNormals[i] = GrMatrixTransformDirection(&glue, normal);
    }

    auto* out = static_cast<uint8_t*>(vertices);
    const WriterFn front = FindWriter(texSets, 0);
    ED_ASSERT_MSG(front != nullptr, "GrCloth");
    front(out, n, positions.data(), outNormals.data(), texCoords.data());
    if (twoSided) {
        const WriterFn back = FindWriter(texSets, 1);
        ED_ASSERT_MSG(back != nullptr, "GrCloth");
        // The back copy starts right after the n front vertices, where the indices shifted by m in
        // BuildLevel point. The writer negates the normals.
        back(out + size_t(n) * vertexSize, n, positions.data(), outNormals.data(), texCoords.data());
    }
    if (indexCount != 0)
        std::memcpy(indices, level.indices.data(), size_t(indexCount) * 2);
}

// The handle key is shared with other dynamic geometry, so the cast is what tells a cloth from the
// rest.
CGrCloth* ClothOf(HGrCloth handle)
{
    ED_ASSERT_MSG(handle != nullptr, "GrCloth");
    auto* const cloth = dynamic_cast<CGrCloth*>(GrDynResolve(handle));
    ED_ASSERT_MSG(cloth != nullptr, "GrCloth");
    return cloth;
}

}  // namespace

// Halves and negates the exponent through the float's bits, then refines once. For 4 the guess is
// 0.5 and stays 0.5; for 2 it is 0.75 and becomes about 0.706. For 0 the result is huge but
// finite, so a zero normal multiplied by it stays zero.
float GrClothRecipLength(float lengthSq)
{
    uint32_t bits;
    std::memcpy(&bits, &lengthSq, 4);
    const uint32_t guess = (0u - bits - 0x41800000u) >> 1;
    float y;
    std::memcpy(&y, &guess, 4);
    return y * (1.47f - 0.47f * lengthSq * y * y);
}

HGrCloth GrClothCreate(uint32_t texSets, uint32_t n, const float* records, uint32_t indexCount,
                       const uint16_t* indices, uint32_t pinnedCount, const uint32_t* boneIndices,
                       uint32_t subPartCount, const uint32_t* paletteSizes, uint32_t transformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags)
{
    ED_ASSERT_MSG(records != nullptr && (indexCount == 0 || indices != nullptr) && pinnedCount <= n, "GrCloth");
    auto* const cloth = new CGrCloth(subPartCount, paletteSizes, transformIndexCount, transformIndices);
    cloth->twoSided = flags & GR_CLOTH_TWO_SIDED;
    cloth->flags = flags;
    cloth->texSets = texSets;
    cloth->pinnedCount = pinnedCount;
    // Each texture set has one bit from bit 8 up: two sets give 3 << 8, or 0x300.
    cloth->format = GR_FVF_POSITION | GR_FVF_NORMAL | (((1u << texSets) - 1) << 8);
    cloth->vertexSize = 24 + 8 * texSets;
    // Input records have no normal, so they are 12 bytes shorter than output vertices: with two
    // sets, 28 against 40.
    const uint32_t stride = 12 + 8 * texSets;
    const auto* bytes = reinterpret_cast<const uint8_t*>(records);
    cloth->texCoords.resize(size_t(n) * 2 * texSets);
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(&cloth->texCoords[size_t(i) * 2 * texSets], bytes + size_t(i) * stride + 12, 8 * texSets);
    const uint32_t bones = (flags & GR_CLOTH_SKINNED) ? n : pinnedCount;
    // Zeros stay in place when the caller passes no bones, binding everything to the first
    // transform.
    cloth->boneIndices.assign(bones, 0);
    if (boneIndices != nullptr)
        std::copy(boneIndices, boneIndices + bones, cloth->boneIndices.begin());
    cloth->normals.assign(n, Vec3{});
    cloth->previousNormals.assign(n, Vec3{});
    // twoSided and pinnedCount are set above because BuildLevel reads them; the rest positions are
    // then copied from its result.
    cloth->BuildLevel(0, n, stride, records, indexCount, indices);
    cloth->restPositions = cloth->levels[0].positions;
    GrMatrixIdentity(&cloth->stepTransform);
    GrMatrixIdentity(&cloth->olderTransform);
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(cloth, u"HGrCloth", GR_KEY_GEOMETRY, nullptr, nullptr);
}

// Lengths set before the first step are in rest space and get the transform's scale then. Lengths
// set later are used as world lengths at the scale of that moment.
void GrClothSetConstraints(HGrCloth handle, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths)
{
    CGrCloth* const cloth = ClothOf(handle);
    ED_ASSERT_MSG(level < cloth->levelCount && (count == 0 || (pairs != nullptr && restLengths != nullptr)),
                  "GrCloth");
    GrClothLevel& l = cloth->levels[level];
    l.constraints.clear();
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT_MSG(pairs[2 * i] < l.count && pairs[2 * i + 1] < l.count, "GrCloth");
        l.constraints.push_back({pairs[2 * i], pairs[2 * i + 1], restLengths[i]});
    }
    // Each constraint sees the moves made by those before it, so the order affects the result.
    // Sorting makes it independent of the order of distinct pairs in the input.
    std::sort(l.constraints.begin(), l.constraints.end(), [](const GrClothConstraint& a, const GrClothConstraint& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
}

void GrClothAddCollider(HGrCloth handle, uint32_t shape, uint32_t transformIndex, const Vec3& point, const Vec3& axis,
                        float radius)
{
    ClothOf(handle)->colliders.push_back({shape, transformIndex, point, axis, radius});
}

// Level 0 must still be in its rest pose, because its positions become the pinned rest positions
// of level 1. Constraints for level 1 can only be set after this call, as the level number is
// checked against levelCount.
void GrClothAddLod(HGrCloth handle, uint32_t k, uint32_t indexCount, const uint16_t* indices,
                   const float* blendWeights, const uint16_t* blendParticles)
{
    CGrCloth* const cloth = ClothOf(handle);
    const uint32_t n = cloth->levels[0].count;
    ED_ASSERT_MSG(k >= cloth->pinnedCount && k <= n && cloth->levelCount == 1, "GrCloth");
    ED_ASSERT_MSG(k == n || (blendWeights != nullptr && blendParticles != nullptr), "GrCloth");
    cloth->BuildLevel(1, k, 12, &cloth->levels[0].positions[0].x, indexCount, indices);
    cloth->blends.clear();
    for (uint32_t i = k; i < n; ++i) {
        // Blends are stored from particle k on: with n = 10 and k = 6, blend 0 belongs to particle
        // 6 and blend 3 to particle 9.
        const size_t at = size_t(i - k) * 3;
        GrClothBlend blend{};
        for (int j = 0; j < 3; ++j) {
            ED_ASSERT_MSG(blendParticles[at + j] < k, "GrCloth");
            blend.weights[j] = blendWeights[at + j];
            blend.particles[j] = blendParticles[at + j];
        }
        cloth->blends.push_back(blend);
    }
    cloth->levelCount = 2;
}

// Needs a bone for every particle, not just the pinned ones, because drawing skins the free
// particles as well.
void GrClothSetSkinWeights(HGrCloth handle, uint32_t count, const float* weights)
{
    CGrCloth* const cloth = ClothOf(handle);
    ED_ASSERT_MSG(weights != nullptr && count == cloth->levels[0].count - cloth->pinnedCount, "GrCloth");
    ED_ASSERT_MSG(cloth->boneIndices.size() >= cloth->levels[0].count, "GrCloth");
    cloth->skinWeights.assign(weights, weights + count);
    cloth->flags |= GR_CLOTH_SKINNED;
}

// Carries the moving state over, so the cloth keeps its shape and velocity. Levels share their
// first particles, which are copied directly; those only level 0 has are blended from level 1.
void GrClothSetLod(HGrCloth handle, uint32_t level)
{
    CGrCloth* const cloth = ClothOf(handle);
    level = std::min(level, cloth->levelCount - 1);
    if (level == cloth->currentLevel)
        return;
    GrClothLevel& from = cloth->levels[cloth->currentLevel];
    GrClothLevel& to = cloth->levels[level];
    // Drawing then shows the newest state without interpolation, and the next update steps at
    // once.
    cloth->timeLeft = 0;
    // The old normals belong to another particle count; the next step computes new ones.
    cloth->normals.assign(to.count, Vec3{});
    cloth->previousNormals.assign(to.count, Vec3{});
    const uint32_t common = std::min(from.count, to.count);
    std::copy(from.positions.begin(), from.positions.begin() + common, to.positions.begin());
    std::copy(from.previous.begin(), from.previous.begin() + common, to.previous.begin());
    if (level == 0) {
        ED_ASSERT_MSG(cloth->currentLevel == 1, "GrCloth");
        for (uint32_t i = from.count; i < to.count; ++i) {
            const GrClothBlend& b = cloth->blends[i - from.count];
            to.positions[i] = from.positions[b.particles[0]] * b.weights[0] +
                              from.positions[b.particles[1]] * b.weights[1] +
                              from.positions[b.particles[2]] * b.weights[2];
            // The previous state is blended with the same weights, which gives the rebuilt
            // particles a matching velocity.
            to.previous[i] = from.previous[b.particles[0]] * b.weights[0] +
                             from.previous[b.particles[1]] * b.weights[1] +
                             from.previous[b.particles[2]] * b.weights[2];
        }
    }
    cloth->currentLevel = level;
}

void GrClothStep(HGrCloth handle, uint32_t iterations, float dt, uint32_t tag, const GrMatrix* partTransforms,
                 uint32_t partCount, const GrMatrix* modelTransforms, uint32_t modelCount, const Vec3& force,
                 float inertia)
{
    ClothOf(handle)->Step(iterations, dt, tag, partTransforms, partCount, modelTransforms, modelCount, force,
                          inertia);
}

// Gathers the transforms Step needs from the model: those of the sub-part for the bones, and those
// of the whole model for the colliders.
void GrClothUpdate(HGrCloth handle, uint32_t iterations, float dt, HGrModel modelHandle, uint32_t subPart,
                   const Vec3& force, float inertia)
{
    CGrCloth* const cloth = ClothOf(handle);
    ED_ASSERT_MSG(modelHandle != nullptr, "GrCloth");
    CGrModel* const model = GrModelFromHandle(modelHandle);
    if (model == nullptr)
        return;
    uint32_t count = 0;
    const GrMatrix* const part = GrModelGetPartTransforms(model, subPart, &count);
    // The colliders' transforms of the whole model, by their indices.
    uint32_t needed = 0;
    for (const GrClothCollider& c : cloth->colliders)
        needed = std::max(needed, c.transformIndex + 1);
    // Indexed by the model's own transform numbers, with only the entries the colliders use filled
    // in: colliders on 3 and 7 give 8 entries, two of them set.
    std::vector<GrMatrix> whole(needed);
    for (const GrClothCollider& c : cloth->colliders)
        whole[c.transformIndex] = *GrModelGetTransformMatrix(model, c.transformIndex);
    cloth->Step(iterations, dt, model->tag, part, count, whole.data(), needed, force, inertia);
}

void GrClothEnable(uint32_t on)
{
    g_clothEnabled = on ? 1 : 0;
}
