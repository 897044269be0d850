// GrCloud: particle clouds (see GrCloud.h).

#include "Engine/Gr/GrCloud.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFx.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTrans.h"

using namespace grfx;

namespace {

// Simulates short-lived particles and writes them as camera-facing or flat quads, or as single
// triangles. An update first advances the living particles, then lets each enabled emitter add
// those that fell due along its path, and finally sets the bounds from the survivors. Advance is
// shared by both stages, so a new particle meets the same ageing, drag and planes as an old one.
// Drawing looks up colour, size and image frame from a particle's age, and may reorder the
// particles. All randomness comes from one generator shared by every cloud.
Random15& Rng()
{
    static Random15 random;
    return random;
}

// A random interval stored as its start and width. Zero lets callers skip a term, and with it the
// random draws the term would use.
struct Range {
    float min = 0, spread = 0;
    bool Zero() const { return min == 0 && spread == 0; }
    float Random() const { return Rng().Scalar(min, spread); }
};

// Turns a {lowest, highest} pair into start and width: {2, 5} becomes {2, 3}.
Range RangeOf(const float* pair)
{
    ED_ASSERT_MSG(pair != nullptr, "GrCloud");
    ED_ASSERT_MSG(pair[0] <= pair[1], "grint");
    return {pair[0], pair[1] - pair[0]};
}

// Copying an emitter does not add a reference to its model. The reference belongs to the entry in
// the cloud's list and is given back only through ReleaseModel.
struct GrCloudEmitter {
    uint32_t shape = 0;
    // Seconds collected towards the next particle; what is left after an update carries over.
    float time = 0;
    float interval = 0;
    Range extent, follow, outward, scatter, mass;
    Vec3 velocity{};
    // Position and speed at the end of the last emission, where the next path segment starts.
    Vec3 previousPosition{};
    Vec3 previousVelocity{};
    CGrModel* model = nullptr;
    std::vector<uint32_t> subParts;
    GrMatrix transform{};
};

// The acceleration is fixed at birth from force, mass and gravity; drag is added in Advance.
// rotation is a step from 0 to 15 in the rotation table.
struct GrCloudParticle {
    Vec3 position;
    Vec3 velocity;
    Vec3 acceleration;
    float inverseMass;
    float age;
    float lifetime;
    uint32_t rotation;
};

// Of is positive on the side where particles may move. The normal must have unit length, since
// Advance uses dot products with it to remove or reflect velocity.
struct GrCloudPlane {
    Vec3 normal;
    float distance;
    uint32_t kind;
    float friction;
    float Of(const Vec3& x) const { return Dot(x, normal) + distance; }
};

struct GrCloudFrames {
    uint32_t columns = 1, rows = 1, firstCell = 0, frameCount = 0;
    float frameRate = 0;
    std::vector<float> uv;  // 8 numbers per frame
};

// 0.5 (cos k 22.5 degrees, -sin k 22.5 degrees).
struct RotationTable {
    // Each entry is half a unit long, the offset from a quad's centre. Four entries make a quarter
    // turn: entry 0 is (0.5, 0) and entry 4 about (0, -0.5).
    float x[16], y[16];
    RotationTable()
    {
        for (int k = 0; k < 16; ++k) {
            const double angle = double(k) * 22.5 * 3.14159265358979323846 / 180.0;
            x[k] = float(0.5 * std::cos(angle));
            y[k] = float(-0.5 * std::sin(angle));
        }
    }
};
const RotationTable kRotation;

// The first three entries of a row, without the translation.
Vec3 Row(const GrMatrix& m, int i)
{
    return {m.m[i][0], m.m[i][1], m.m[i][2]};
}

Vec3 Translation(const GrMatrix& m)
{
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

class CGrCloud final : public CGrDynGeometry {
public:
    explicit CGrCloud(uint32_t transformIndex) : CGrDynGeometry(transformIndex) {}
    ~CGrCloud() override;

    GrFvf GetFvf() const override { return kFvf; }
    // Triangles are drawn without indices. Ten particles make 40 vertices and 60 indices as quads,
    // or 30 vertices and no indices as triangles.
    uint32_t GetIndexCount() const override { return (flags & GR_CLOUD_QUADS) ? 6 * Count() : 0; }
    uint32_t GetVertexCount() const override { return ((flags & GR_CLOUD_QUADS) ? 4 : 3) * Count(); }
    void OutputVertices(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount, uint16_t* indices,
                        const GrMatrix* transforms, const GrMatrix* view, uint32_t* worldSpace,
                        uint32_t drawFlags) override;

    uint32_t Count() const { return uint32_t(particles.size()); }
    float MaxLifetime() const { return lifetime.min + lifetime.spread; }
    bool Advance(size_t i, float t);
    // Fills the gap with the last particle, so the order is not kept and references to particle i
    // now mean another one. Loops that remove must run from the end.
    void Remove(size_t i)
    {
        particles[i] = particles.back();
        particles.pop_back();
    }
    void Emit(GrCloudEmitter* emitter, float dt);
    void Reserve();
    // Clearing the pointer makes a second release do nothing.
    void ReleaseModel(GrCloudEmitter* emitter)
    {
        if (emitter->model != nullptr)
            emitter->model->RefRelease();
        emitter->model = nullptr;
    }

    // Set by the first update; until then, placing an emitter also moves the start of its path.
    uint32_t updated = 0;
    Vec3 force{}, gravity{};
    float drag = 0;
    Range lifetime;
    uint32_t chance = 0;
    // Holds a reference of its own, taken at creation and released by the destructor.
    CGrDynGeometry* linked = nullptr;
    uint32_t flags = 0;
    std::unique_ptr<GrCloudFrames> frames;
    std::vector<GrCloudEmitter> emitters;
    std::vector<GrCloudParticle> particles;
    std::vector<GrCloudPlane> planes;
    // Starts as a single opaque white entry. Drawing subtracts one from the entry count, so the
    // table must not become empty.
    std::vector<uint32_t> colours{0xFFFFFFFFu};
    // Empty means that every particle has the fixed size below.
    std::vector<float> sizes;
    // The largest size when there is a table, as the bounds margin is derived from it.
    float size = 0;
    // Table entries per second of age, used for both colours and sizes; 0 keeps every particle on
    // the first entry.
    float tableRate = 0;
    Box box;  // of this update's particles
};

CGrCloud::~CGrCloud()
{
    for (GrCloudEmitter& emitter : emitters)
        ReleaseModel(&emitter);
    if (linked != nullptr)
        linked->RefRelease();
}

// Reserves for the number of particles each emitter can keep alive, at most 128 apiece: a lifetime
// of 2 seconds and an interval of 0.5 give 5. The list can still grow past this.
void CGrCloud::Reserve()
{
    size_t room = particles.size();
    for (const GrCloudEmitter& emitter : emitters)
        room += std::min<size_t>(128, size_t(std::floor(MaxLifetime() / emitter.interval)) + 1);
    particles.reserve(room);
}

// Advances particle i by t seconds; false when it died (the last particle
// then stands in its place).
bool CGrCloud::Advance(size_t i, float t)
{
    // The reference is stale after Remove, which is why each removal returns at once.
    GrCloudParticle& p = particles[i];
    p.age += t;
    if (p.age > p.lifetime) {
        Remove(i);
        return false;
    }
    // The state before the move is kept because the plane tests interpolate between it and the new
    // state.
    const Vec3 oldPosition = p.position;
    Vec3 oldVelocity = p.velocity;
    // Drag grows with speed and opposes it, so it is worked out from the velocity before the move.
    const Vec3 a = p.acceleration - p.velocity * drag;
    // Must come before the velocity changes: it adds v * t plus half of a * t * t. With v = 10, a
    // = -10 and t = 0.1 the particle moves 0.95.
    p.position += (p.velocity + a * (0.5f * t)) * t;
    p.velocity += a * t;
    for (const GrCloudPlane& plane : planes) {
        const float before = plane.Of(oldPosition), after = plane.Of(p.position);
        // Acts only on a crossing from front to back. A particle that starts behind the plane
        // passes freely.
        if (after > 0 || !(before > 0))
            continue;
        if (plane.kind == GR_CLOUD_KILL) {
            Remove(i);
            return false;
        }
        ED_ASSERT_MSG(plane.kind < GR_CLOUD_KILL, "GrCloud");
        // Back to where the particle crossed the plane.
        const float f = before / (before - after);
        // With 3 units in front before and 1 behind after, f is 0.75, so the particle is set three
        // quarters along its move.
        p.position = oldPosition * (1 - f) + p.position * f;
        p.velocity = oldVelocity * (1 - f) + p.velocity * f;
        const Vec3& n = plane.normal;
        if (plane.Of(p.position + p.velocity) > 0) {
            p.velocity -= n * Dot(p.velocity, n);
            oldVelocity -= n * Dot(oldVelocity, n);
            p.acceleration -= n * Dot(p.acceleration, n);
        }
        if (plane.kind == GR_CLOUD_STOP) {
            // Without velocity and acceleration the particle stays where it hit, but it keeps
            // ageing and dies on time.
            p.acceleration = p.velocity = oldVelocity = {0, 0, 0};
            continue;
        }
        if (plane.kind == GR_CLOUD_BOUNCE) {
            // Reverses the part along the normal: velocity (3, -4, 0) on normal (0, 1, 0) becomes
            // (3, 4, 0). The old velocity is changed too, because planes later in the list still
            // interpolate from it.
            p.velocity -= n * (2 * Dot(p.velocity, n));
            oldVelocity -= n * (2 * Dot(oldVelocity, n));
        }
        // A friction of 0.25 keeps three quarters of the speed, in every direction.
        p.velocity = p.velocity * (1 - plane.friction);
        oldVelocity = oldVelocity * (1 - plane.friction);
        // Spends the rest of the time at the new velocity: with t = 0.1 and f = 0.75, that is
        // 0.025 seconds.
        p.position += p.velocity * ((1 - f) * t);
    }
    return true;
}

// Creates every particle that fell due during dt, each at the place on the path and with the age
// it would have had if made on time. dt must not be zero, since it is divided by; GrCloudUpdate
// ensures that.
void CGrCloud::Emit(GrCloudEmitter* e, float dt)
{
    // Nothing is due yet, so only the time is collected and the path's start stays as it was.
    if (e->time + dt < e->interval) {
        e->time += dt;
        return;
    }
    const Vec3 p1 = Translation(e->transform);
    const Vec3 v1 = (p1 - e->previousPosition) * (1.0f / dt);

    // Surface points of one of the model's sub-parts, as {position, normal}.
    std::vector<Vec3> surface;
    if (e->shape == GR_CLOUD_SURFACE && e->model != nullptr && !e->subParts.empty()) {
        // One sub-part is drawn at random per update, and all particles of that update start on
        // it.
        const uint32_t part = e->subParts[Rng().Next() % e->subParts.size()];
        CGrIdObject* const geometry = GrModelGetPartGeometry(e->model, part);
        // Only geosets supply points here. For other geometry the list stays empty and the
        // particles start on the path instead.
        if (auto* const geoset = dynamic_cast<CGrGeoset*>(geometry)) {
            uint32_t geosetId = 0, dataId = 0, count = 0, transformCount = 0;
            const uint8_t* bytes = nullptr;
            GrFvf format = 0;
            GrGeosetGetIds(geoset, &geosetId, &dataId);
            GrGeosetGetInfo(dataId, &count, &bytes, &format);
            const GrMatrix* const transforms = GrModelGetPartTransforms(e->model, part, &transformCount);
            // A vertex whose index word selects no matrix of the part (the
            // words come from model files; inactive palettes have none)
            // leaves the emitter without surface points.
            if (count != 0 && (format & GR_FVF_NORMAL) &&
                GrFvfGetMatrixBound(bytes, format, count) <= transformCount) {
                // Two vectors per vertex, so the vertex count is half the size: position at 2v,
                // normal at 2v + 1.
                surface.resize(size_t(count) * 2);
                ConvertFvf(surface.data(), 0, GR_FVF_POSITION | GR_FVF_NORMAL, bytes, format, count, transforms, 1);
            }
        }
    }

    // The emitter's path over this update.
    const Vec3 p0 = e->previousPosition;
    // A cubic Hermite curve from the last position and speed to the current ones, so particles
    // from a turning emitter lie on a smooth arc. The speeds are multiplied by dt because s runs
    // from 0 to 1 over the update.
    const Vec3 m0 = e->previousVelocity * dt, m1 = v1 * dt;
    const Vec3 k3 = p0 * 2 - p1 * 2 + m0 + m1;
    const Vec3 k2 = p1 * 3 - p0 * 3 - m0 * 2 - m1;
    auto curve = [&](float s) { return k3 * (s * s * s) + k2 * (s * s) + m0 * s + p0; };
    auto slope = [&](float s) { return k3 * (3 * s * s) + k2 * (2 * s) + m0; };

    e->time += dt;
    const float longest = MaxLifetime();
    // Leaves out particles that would already be dead. With 10 seconds collected, a longest
    // lifetime of 2 and an interval of 0.5, 16 intervals are dropped and 2 seconds remain.
    if (e->time > longest)
        e->time -= RoundCount((e->time - longest) / e->interval) * e->interval;
    while (e->time >= e->interval) {
        e->time -= e->interval;
        // After the subtraction, time is the age of this particle. With dt = 0.1, interval 0.04
        // and 0.1 collected, ages 0.06 and 0.02 give s = 0.4 and 0.8, and 0.02 carries over.
        const float s = (dt - e->time) / dt;
        GrCloudParticle p{};
        Vec3 offset{0, 0, 0};
        const bool noExtent = e->extent.Zero();
        switch (e->shape) {
        case GR_CLOUD_RING:
            p.position = curve(s);
            if (!noExtent) {
                // A random direction in the plane of the transform's first two rows, with the
                // radius drawn from the extent.
                const float angle = float(Rng().Next()) / 32767.0f * kTwoPi;
                const float radius = e->extent.Random();
                offset = Row(e->transform, 1) * (std::sin(angle) * radius) +
                         Row(e->transform, 0) * (std::cos(angle) * radius);
            }
            break;
        case GR_CLOUD_LINE:
            p.position = curve(s);
            if (!noExtent)
                offset = Row(e->transform, 0) * e->extent.Random();
            break;
        case GR_CLOUD_SURFACE:
            if (!surface.empty()) {
                // Picks a vertex, not a point inside a triangle, so densely modelled areas emit
                // more.
                const size_t v = Rng().Next() % (surface.size() / 2);
                p.position = surface[2 * v];
                offset = Rng().VectorOnSide(e->extent.min, e->extent.spread, surface[2 * v + 1]);
            } else {
                p.position = curve(s);
            }
            break;
        case GR_CLOUD_RECT:
            p.position = curve(s);
            if (!noExtent) {
                // The two extent values serve as half sizes here, not as a random range: {1, 3}
                // gives up to 3 along the first row and up to 1 along the second.
                const float a = (float(Rng().Next()) / 32767.0f - 0.5f) * 2;
                const float b = (float(Rng().Next()) / 32767.0f - 0.5f) * 2;
                offset = Row(e->transform, 0) * (a * (e->extent.min + e->extent.spread)) +
                         Row(e->transform, 1) * (b * e->extent.min);
            }
            break;
        case GR_CLOUD_BALL:
            p.position = curve(s);
            if (!noExtent)
                offset = Rng().Vector(e->extent.min, e->extent.spread);
            break;
        // Shapes are not checked when an emitter is added, so an unknown one is caught at its
        // first due particle.
        default:
            ED_ASSERT_MSG(false, "GrCloud");
            return;
        }
        p.position += offset;
        p.velocity = e->velocity;
        // slope is the movement per whole update, so dividing by dt turns it into a speed. The
        // random factor is the share of the emitter's own speed passed on.
        if (!e->follow.Zero())
            p.velocity += slope(s) * (e->follow.Random() / dt);
        // Proportional to the offset, so particles farther from the centre fly outward faster and
        // one at the centre gets nothing.
        if (!e->outward.Zero())
            p.velocity += offset * e->outward.Random();
        if (!e->scatter.Zero())
            p.velocity += Rng().Vector(e->scatter.min, e->scatter.spread);
        // GrCloudAddEmitter refuses a lowest mass of zero or less, which keeps this division
        // defined.
        p.inverseMass = 1.0f / e->mass.Random();
        p.age = 0;
        p.lifetime = lifetime.Random();
        // Only the force depends on mass; gravity accelerates light and heavy particles alike.
        p.acceleration = force * p.inverseMass + gravity;
        p.rotation = Rng().Next() & 15;
        // Has to be in the list before Advance, which works by index and may remove it again.
        particles.push_back(p);
        // Made time seconds ago: it has moved since.
        if (Advance(particles.size() - 1, e->time))
            box.Add(particles.back().position);
    }
    // The next path starts where this one ended, with the same speed, so the segments join without
    // a kink.
    e->previousPosition = p1;
    e->previousVelocity = v1;
}

// Writes world-space vertices in the particles' current order. The buffers must match the counts
// of the two getters.
void CGrCloud::OutputVertices(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount,
                              uint16_t* indices, const GrMatrix* transforms, const GrMatrix* view,
                              uint32_t* worldSpace, uint32_t drawFlags)
{
    ED_ASSERT_MSG(format == kFvf, "GrCloud");
    ED_ASSERT_MSG(vertexCount == GetVertexCount() && indexCount == GetIndexCount(), "GrCloud");
    ED_ASSERT(worldSpace != nullptr && transforms != nullptr && view != nullptr);
    *worldSpace = 1;
    const GrMatrix& m = transforms[0];
    // The length of the first row stands for the whole scale, so a uniform scale is assumed.
    const float scale = MathFastSqrt(Vec3LengthSq(Row(m, 0)));

    if (drawFlags & GR_CLOUD_SORT_FLAGS) {
        // Back to front along the view's depth axis in the cloud's space.
        Vec3 depth;
        // Brings the view's depth axis into the cloud's space once, so sorting needs one dot
        // product per particle side instead of a transform.
        for (int i = 0; i < 3; ++i)
            (&depth.x)[i] = view->m[2][0] * m.m[0][i] + view->m[2][1] * m.m[1][i] + view->m[2][2] * m.m[2][i];
        // Reorders the simulation's own list, which is allowed because no particle is identified
        // by its place.
        std::sort(particles.begin(), particles.end(), [&depth](const GrCloudParticle& a, const GrCloudParticle& b) {
            return Dot(a.position, depth) > Dot(b.position, depth);
        });
    }

    // The view's right and up axes, corrected for a scaled view.
    Vec3 right = Row(*view, 0), up = Row(*view, 1);
    if (view->flags & GR_MATRIX_SCALE) {
        // Dividing by the squared length leaves axes that cancel the view's scale: at scale 2 the
        // row is 2 long and becomes 0.5, which the view doubles to 1.
        const float squared = Vec3LengthSq(right);
        right = right * (1.0f / squared);
        up = up * (1.0f / squared);
    }
    // Top left, top right, bottom right, bottom left, the same order as the texture coordinates
    // below.
    const Vec3 billboard[4] = {(right * -0.5f + up * 0.5f) * scale, (right * 0.5f + up * 0.5f) * scale,
                               (right * 0.5f - up * 0.5f) * scale, (right * -0.5f - up * 0.5f) * scale};
    static const float kPlainUv[8] = {0, 0, 1, 0, 1, 1, 0, 1};

    auto* out = static_cast<Vertex*>(vertices);
    uint16_t* index = indices;
    const uint32_t entries = uint32_t(colours.size());
    for (uint32_t i = 0; i < Count(); ++i) {
        const GrCloudParticle& p = particles[i];
        // The cap comes before the conversion, so a large age times rate cannot leave the integer
        // range.
        const uint32_t rounded = MathRoundToUInt(std::fmin(tableRate * p.age, 4194303.0f));
        // Ages beyond the table keep its last entry.
        const uint32_t k = std::min(entries - 1, rounded);
        const Vec3 w = GrMatrixTransformPoint(&m, p.position);
        const uint32_t colour = DrawColour(colours[k], drawFlags);
        // The two tables can differ in length, so the index is limited again for sizes.
        const float z = sizes.empty() ? size : sizes[std::min(k, uint32_t(sizes.size() - 1))];
        if (flags & GR_CLOUD_QUADS) {
            Vec3 corner[4];
            if (flags & GR_CLOUD_FLAT) {
                const uint32_t r = p.rotation;
                // The corners are a quarter turn apart, wrapping at 16: rotation 14 uses entries
                // 14, 2, 6 and 10. They lie in the xy plane whatever the view direction is.
                const uint32_t at[4] = {r, (r + 4) & 15, (r + 8) & 15, (r + 12) & 15};
                for (int j = 0; j < 4; ++j)
                    corner[j] = Vec3{kRotation.x[at[j]], kRotation.y[at[j]], 0.0f} * scale;
            } else {
                for (int j = 0; j < 4; ++j)
                    corner[j] = billboard[j];
            }
            const float* uv = kPlainUv;
            // Without frames, or with a frame count of zero, the whole image is used. Otherwise
            // the remainder makes the sequence repeat.
            if (frames && frames->frameCount != 0) {
                const uint32_t frame =
                    (MathRoundToUInt(std::fmin(frames->frameRate * p.age, 4194303.0f)) + frames->firstCell) %
                    frames->frameCount;
                uv = &frames->uv[8 * frame];
            }
            for (int j = 0; j < 4; ++j)
                *out++ = {w + corner[j] * z, colour, uv[2 * j], uv[2 * j + 1]};
            // Two triangles share the edge between corners 1 and 3. Indices are 16 bits wide,
            // which covers 16384 particles.
            const uint32_t b = 4 * i;
            for (uint32_t v : {b, b + 1, b + 3, b + 3, b + 1, b + 2})
                *index++ = uint16_t(v);
        } else {
            const float sz = scale * z;
            // One triangle large enough to contain the quad: its top is 1.5 above the centre and
            // its base 0.5 below. The texture coordinates run past 0 to 1 so that the image covers
            // exactly the unit square in the middle, with three vertices instead of four.
            const Vec3 top = up * (1.5f * sz);
            const Vec3 rightCorner = right * sz - up * (0.5f * sz);
            const Vec3 leftCorner = right * -sz - up * (0.5f * sz);
            *out++ = {w + top, colour, 0.5f, -1.0f};
            *out++ = {w + rightCorner, colour, 1.5f, 1.0f};
            *out++ = {w + leftCorner, colour, -0.5f, 1.0f};
        }
    }
    ED_ASSERT(out == static_cast<Vertex*>(vertices) + vertexCount);
    ED_ASSERT(index == indices + indexCount);
}

// As with cloths, the key does not identify the type, so the cast does.
CGrCloud* CloudOf(HGrCloud handle)
{
    ED_ASSERT_MSG(handle != nullptr, "GrCloud");
    auto* const cloud = dynamic_cast<CGrCloud*>(GrDynResolve(handle));
    ED_ASSERT_MSG(cloud != nullptr, "GrCloud");
    return cloud;
}

// Gives null for numbers out of range, including the -1 of a failed GrCloudAddEmitter. The pointer
// is valid only until the emitter list changes.
GrCloudEmitter* EmitterOf(CGrCloud* cloud, int32_t emitter)
{
    return emitter >= 0 && size_t(emitter) < cloud->emitters.size() ? &cloud->emitters[size_t(emitter)] : nullptr;
}

}  // namespace

HGrCloud GrCloudCreate(uint32_t transformIndex, const Vec3& force, float size, const Vec3& gravity, float drag,
                       const float* lifetime, float chance, HHandle geometry, uint32_t flags)
{
    CGrDynGeometry* linked = nullptr;
    if (geometry != nullptr)
        linked = GrDynResolve(geometry);
    ED_ASSERT_MSG(geometry != nullptr || chance == 0, "GrCloud");
    ED_ASSERT_MSG(lifetime != nullptr && lifetime[0] > 0, "GrCloud");
    // Repeats the asserted conditions so that bad arguments also end in null when assertions do
    // not stop the program. Writing !(x > 0) rejects NaN as well.
    if ((geometry == nullptr && chance != 0) || lifetime == nullptr || !(lifetime[0] > 0))
        return nullptr;
    auto* const cloud = new CGrCloud(transformIndex);
    cloud->force = force;
    cloud->size = size;
    cloud->gravity = gravity;
    cloud->drag = drag;
    cloud->lifetime = RangeOf(lifetime);
    cloud->chance = linked != nullptr ? MathRoundToUInt(chance * 32767.0f) : 0;
    cloud->linked = linked;
    if (linked != nullptr)
        linked->RefAdd();
    // Flat particles exist only as quads, so the one flag brings the other.
    cloud->flags = (flags & GR_CLOUD_FLAT) ? flags | GR_CLOUD_QUADS : flags;
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(cloud, u"HGrCloud", GR_KEY_GEOMETRY, nullptr, nullptr);
}

int32_t GrCloudAddEmitter(HGrCloud handle, uint32_t shape, float interval, const float* extent, const Vec3& velocity,
                          const float* follow, const float* outward, const float* scatter, const float* mass)
{
    CGrCloud* const cloud = CloudOf(handle);
    ED_ASSERT_MSG(interval > 0, "GrCloud");
    ED_ASSERT_MSG(mass != nullptr && mass[0] > 0, "GrCloud");
    if (!(interval > 0) || mass == nullptr || !(mass[0] > 0))
        return -1;
    GrCloudEmitter emitter;
    emitter.shape = shape;
    // A full interval is already collected, so the first enabled update emits at once.
    emitter.time = interval;
    emitter.interval = interval;
    emitter.extent = RangeOf(extent);
    emitter.velocity = velocity;
    emitter.follow = RangeOf(follow);
    emitter.outward = RangeOf(outward);
    emitter.scatter = RangeOf(scatter);
    emitter.mass = RangeOf(mass);
    GrMatrixIdentity(&emitter.transform);
    cloud->emitters.push_back(emitter);
    cloud->Reserve();
    // The number stays valid until GrCloudStop, as single emitters are never removed.
    return int32_t(cloud->emitters.size() - 1);
}

void GrCloudSetEmitterTransform(HGrCloud handle, int32_t number)
{
    CGrCloud* const cloud = CloudOf(handle);
    GrCloudEmitter* const emitter = EmitterOf(cloud, number);
    if (emitter == nullptr)
        return;
    GrMatrixCopy(&emitter->transform, GrTransGetTop(2));
    // Before the first update the path start moves along, so no trail is drawn from the origin to
    // the emitter's first place.
    if (!cloud->updated)
        emitter->previousPosition = Translation(emitter->transform);
}

void GrCloudSetEmitterModel(HGrCloud handle, int32_t number, HGrModel model, uint32_t count,
                            const uint32_t* subParts)
{
    CGrCloud* const cloud = CloudOf(handle);
    CGrModel* const object = model != nullptr ? GrModelFromHandle(model) : nullptr;
    ED_ASSERT_MSG(number != -1 && count != 0 && subParts != nullptr, "GrCloud");
    GrCloudEmitter* const emitter = EmitterOf(cloud, number);
    if (emitter == nullptr || subParts == nullptr)
        return;
    cloud->ReleaseModel(emitter);
    // The list is copied, so the caller's array can go away after the call.
    emitter->subParts.assign(subParts, subParts + count);
    emitter->model = object;
    if (object != nullptr)
        object->RefAdd();
}

// Call this after GrCloudSetSizes when both are used: that call replaces a colour table of a
// different length with its first colour.
void GrCloudSetColors(HGrCloud handle, uint32_t count, const float* times, const uint32_t* colours)
{
    CGrCloud* const cloud = CloudOf(handle);
    ED_ASSERT_MSG(count > 0 && times != nullptr && colours != nullptr, "GrCloud");
    // A single colour needs no table, unless a size table exists: both share tableRate, and
    // setting it to 0 would freeze the sizes.
    if (count == 1 && cloud->sizes.empty()) {
        cloud->colours.assign(1, colours[0]);
        cloud->tableRate = 0;
        return;
    }
    SampleColourTable(count, times, colours, 256, cloud->MaxLifetime(), &cloud->colours, &cloud->tableRate);
}

void GrCloudSetSizes(HGrCloud handle, uint32_t count, const float* times, const float* sizes)
{
    CGrCloud* const cloud = CloudOf(handle);
    ED_ASSERT_MSG(count > 0 && times != nullptr && sizes != nullptr, "GrCloud");
    if (count == 1) {
        cloud->sizes.clear();
        cloud->size = sizes[0];
        return;
    }
    // Sampled over the longest lifetime, the same span as the colours, so one rate fits both
    // tables.
    BuildFloatTable(count, times, sizes, 256, cloud->MaxLifetime(), &cloud->sizes, &cloud->tableRate);
    if (cloud->colours.size() != cloud->sizes.size())
        cloud->colours.assign(cloud->sizes.size(), cloud->colours[0]);
    // The bounds margin needs the largest size any particle can reach.
    cloud->size = *std::max_element(sizes, sizes + count);
}

void GrCloudSetFrames(HGrCloud handle, uint32_t columns, uint32_t rows, uint32_t firstCell, uint32_t frameCount,
                      float frameRate)
{
    CGrCloud* const cloud = CloudOf(handle);
    ED_ASSERT_MSG(columns != 0 && rows != 0, "GrCloud");
    if (!cloud->frames)
        cloud->frames = std::make_unique<GrCloudFrames>();
    GrCloudFrames& f = *cloud->frames;
    f.columns = columns;
    f.rows = rows;
    f.firstCell = firstCell;
    f.frameCount = frameCount;
    f.frameRate = frameRate;
    // Only quads have corners that can carry a frame's rectangle.
    cloud->flags |= GR_CLOUD_QUADS;
    f.uv.assign(size_t(frameCount) * 8, 0.0f);
    const float du = 1.0f / float(columns), dv = 1.0f / float(rows);
    for (uint32_t i = 0; i < frameCount; ++i) {
        const uint32_t c = firstCell + i;
        // Cells are numbered row by row: with 4 columns and 2 rows, cell 5 is column 1 of row 1
        // and starts at (0.25, 0.5).
        const float u = float(c % columns) / float(columns), v = float(c / columns) / float(rows);
        const float quad[8] = {u, v, u + du, v, u + du, v + dv, u, v + dv};
        std::copy(quad, quad + 8, f.uv.begin() + long(8 * i));
    }
}

// Replaces all planes. Each takes four numbers, a normal and a distance: {0, 1, 0, -2} keeps
// particles where y is above 2.
void GrCloudSetPlanes(HGrCloud handle, uint32_t count, const float* planes, const uint32_t* kinds,
                      const float* frictions)
{
    CGrCloud* const cloud = CloudOf(handle);
    ED_ASSERT_MSG(count == 0 || (planes != nullptr && kinds != nullptr && frictions != nullptr), "GrCloud");
    cloud->planes.clear();
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT_MSG(kinds[i] <= GR_CLOUD_KILL, "GrCloud");
        cloud->planes.push_back(
            {{planes[4 * i], planes[4 * i + 1], planes[4 * i + 2]}, planes[4 * i + 3], kinds[i], frictions[i]});
    }
}

// Existing particles advance before the emitters run, so new ones, which Emit already brings up to
// date, are not advanced twice. A dt of zero leaves particles and bounds alone.
uint32_t GrCloudUpdate(HGrCloud handle, const Vec3&, float dt, uint32_t emitterCount, const uint32_t* enable)
{
    CGrCloud* const cloud = CloudOf(handle);
    cloud->updated = 1;
    g_grPerfCounters[GR_PERF_PARTICLES] += cloud->Count();
    if (dt != 0) {
        cloud->box = Box{};
        // Last to first: a particle moved into a freed place has been
        // advanced already.
        for (size_t i = cloud->particles.size(); i-- > 0;)
            if (cloud->Advance(i, dt))
                cloud->box.Add(cloud->particles[i].position);
        // The caller may pass more switches than there are emitters; the surplus is ignored.
        const uint32_t count = std::min<uint32_t>(emitterCount, uint32_t(cloud->emitters.size()));
        ED_ASSERT_MSG(count == 0 || enable != nullptr, "GrCloud");
        for (uint32_t e = count; e-- > 0;)
            if (enable[e] != 0)
                cloud->Emit(&cloud->emitters[e], dt);
        // The box holds particle centres only. The farthest drawn vertex, the top of the single
        // triangle, is 1.5 sizes away.
        const Vec3 margin{1.5f * cloud->size, 1.5f * cloud->size, 1.5f * cloud->size};
        const Vec3& lo = cloud->box.lo;
        const Vec3& hi = cloud->box.hi;
        // Both corners within +-1e6; without particles they stay infinite.
        auto inside = [](const Vec3& v) {
            return std::fabs(v.x) <= 1e6f && std::fabs(v.y) <= 1e6f && std::fabs(v.z) <= 1e6f;
        };
        const bool within = inside(lo) && inside(hi);
        if (within)
            GrDynSetBounds(cloud, lo - margin, hi + margin);
        else
            GrDynClearBounds(cloud);
    }
    return cloud->particles.empty() ? 0 : 1;
}

// Ends emission but lets living particles run on. The result is the longest time any of them has
// left, 0 for none; emitter numbers are invalid from here on.
float GrCloudStop(HGrCloud handle)
{
    CGrCloud* const cloud = CloudOf(handle);
    for (GrCloudEmitter& emitter : cloud->emitters)
        cloud->ReleaseModel(&emitter);
    cloud->emitters.clear();
    float longest = 0;
    for (const GrCloudParticle& p : cloud->particles)
        longest = std::fmax(longest, p.lifetime - p.age);
    return longest;
}

// Reseeds the generator for every cloud at once, so a repeatable result also needs the same clouds
// updated in the same order.
void GrCloudSeedRandom(uint32_t seed)
{
    Rng().Seed(seed);
}
