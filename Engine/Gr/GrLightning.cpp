// GrLightning: lightning bolts (see GrLightning.h).

#include "Engine/Gr/GrLightning.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFx.h"

using namespace grfx;

namespace {

// One generator for all lightning objects. With a given seed, the results depend on the order of
// the draws, so reordering calls to it changes which bolts appear.
Random15& Rng()
{
    static Random15 random;
    return random;
}

// The region in which one end of a bolt may start. The extent is kept as a minimum and a spread,
// the form the random calls take.
struct GrLightningEnd {
    Vec3 position;
    uint32_t shape;
    float extentMin, extentSpread;
};

struct GrLightningSource : GrLightningEnd {
    // Time gathered towards the next bolt. GrLightningUpdate adds dt to it and takes off one
    // interval for each firing.
    float timer;
    float interval;
    // Bit n allows target n, where n is the number GrLightningAddTarget returned.
    uint32_t targetMask;
};

struct GrLightningBolt {
    Vec3 start, end;
    float age, lifetime;
    // Offsets across the bolt as fractions of its length, so they stay valid when an end moves.
    // The array belongs to the bolt until the bolt dies, and then goes to freePoints.
    float* points;  // s + 2 (x, y) pairs
    float random;
    uint32_t source, target;
};

// A random point of an end's shape; facing is where the other end lies.
Vec3 SpawnPoint(const GrLightningEnd& end, const Vec3& facing)
{
    switch (end.shape) {
    // A ring in the xy plane: a random angle and a random distance, with z left at the end's own
    // height.
    case 0: {
        const float angle = float(Rng().Next()) / 32767.0f * kTwoPi;
        const float distance = Rng().Scalar(end.extentMin, end.extentSpread);
        return end.position + Vec3{std::cos(angle) * distance, std::sin(angle) * distance, 0.0f};
    }
    case 1:
        return end.position + Rng().VectorOnSide(end.extentMin, end.extentSpread, facing - end.position);
    case 2:
        return end.position + Rng().Vector(end.extentMin, end.extentSpread);
    default:
        ED_ASSERT_MSG(false, "GrLightning");
        return end.position;
    }
}

// Holds the sources, the targets and the live bolts between them. GrLightningUpdate ages, reshapes
// and spawns bolts; OutputVertices turns each one into a ribbon facing the eye. Both counts follow
// from bolts and segments, so neither may change between asking for the counts and filling the
// buffers.
class CGrLightning final : public CGrDynGeometry {
public:
    explicit CGrLightning(uint32_t transformIndex) : CGrDynGeometry(transformIndex) {}
    ~CGrLightning() override
    {
        // Each point array is in exactly one place, either in a live bolt or in freePoints, so the
        // two loops delete each of them once.
        for (GrLightningBolt& bolt : bolts)
            delete[] bolt.points;
        for (float* points : freePoints)
            delete[] points;
    }

    GrFvf GetFvf() const override { return kFvf; }
    // Each bolt is a tip, one pair of vertices per segment and another tip. With 4 segments that
    // is 2 + 8 = 10 vertices and 1 + 6 + 1 = 8 triangles, thus 24 indices.
    uint32_t GetIndexCount() const override { return 6 * segments * uint32_t(bolts.size()); }
    uint32_t GetVertexCount() const override { return 2 * (segments + 1) * uint32_t(bolts.size()); }
    void OutputVertices(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount, uint16_t* indices,
                        const GrMatrix* transforms, const GrMatrix* view, uint32_t* worldSpace,
                        uint32_t drawFlags) override;

    void Shape(GrLightningBolt* bolt) const;
    void Displace(float* points, uint32_t i, uint32_t j) const;
    void Spawn(uint32_t source, uint32_t enabledTargets);

    std::vector<GrLightningBolt> bolts;
    // A single white entry until GrLightningSetColors is called. With colourRate 0 every age maps
    // to entry 0, so this default is enough to draw with.
    std::vector<uint32_t> colours{0xFFFFFFFFu};
    uint32_t targetBits = 0;
    float countdown = 0;
    // Arrays of dead bolts, ready for reuse. Any of them fits any new bolt only because segments
    // is set once, at creation; changing it later would break this.
    std::vector<float*> freePoints;
    float lifetimeMin = 0, lifetimeMax = 0;
    uint32_t flags = 0;
    float reshapeRate = 0;
    uint32_t segments = 0;
    float scrollRate = 0;
    float textureLength = 1;
    float width = 0;
    float jitter = 0;
    float colourRate = 0;
    std::vector<GrLightningSource> sources;
    std::vector<GrLightningEnd> targets;
    // Texture offset shared by all bolts, drawn anew at each reshape.
    float flicker = 0;
};

// Midpoint displacement: sets the point halfway between i and j to their average plus a random
// offset, then does the same for both halves. Points i and j must already be set. With 3 segments,
// Shape calls it for 0 and 4: point 2 is set with g = 4/3, then points 1 and 3 with g = 2/3.
// Shorter spans thus get smaller offsets.
void CGrLightning::Displace(float* points, uint32_t i, uint32_t j) const
{
    if (j - i < 2)
        return;
    const uint32_t k = i + (j - i) / 2;
    const float g = float(j - i) / float(segments);
    // y is drawn before x; swapping the two would change the shapes a given seed produces.
    const float y = Rng().Signed();
    const float x = Rng().Signed();
    points[2 * k] = (points[2 * i] + points[2 * j]) / 2 + jitter * g * x;
    points[2 * k + 1] = (points[2 * i + 1] + points[2 * j + 1]) / 2 + jitter * g * y;
    Displace(points, i, k);
    Displace(points, k, j);
}

// Gives the bolt a new zigzag without touching its ends. Both tips are set to zero offset first,
// as Displace builds on them and the ribbon has to meet start and end exactly.
void CGrLightning::Shape(GrLightningBolt* bolt) const
{
    float* const points = bolt->points;
    points[0] = points[1] = 0;
    points[2 * (segments + 1)] = points[2 * (segments + 1) + 1] = 0;
    Displace(points, 0, segments + 1);
    bolt->random = float(Rng().Next()) / 32767.0f;
}

// Fires one bolt from the source to a random target that is both enabled by the caller and allowed
// by the source's mask.
void CGrLightning::Spawn(uint32_t sourceNumber, uint32_t enabledTargets)
{
    const GrLightningSource& source = sources[sourceNumber];
    const uint32_t common = enabledTargets & source.targetMask;
    // A source with no enabled target in common fires nothing.
    if (common == 0)
        return;
    // common can't be 0 here, which both the modulo and the bit search need. For common = 0b10110
    // and pick = 1, the loop passes target 1, clears its bit and stops at target 2.
    uint32_t pick = Rng().Next() % uint32_t(__builtin_popcount(common));
    uint32_t target = 0;
    for (uint32_t bits = common;; bits &= bits - 1) {
        target = uint32_t(__builtin_ctz(bits));
        if (pick-- == 0)
            break;
    }
    ED_ASSERT(common & (1u << target));
    ED_ASSERT_MSG(target < targets.size(), "Array");
    GrLightningBolt bolt{};
    // Each end is drawn facing the centre of the other end, not the other's random point, so
    // neither depends on the other's draw.
    bolt.end = SpawnPoint(targets[target], source.position);
    bolt.start = SpawnPoint(source, targets[target].position);
    bolt.age = 0;
    bolt.lifetime = Rng().Scalar(lifetimeMin, lifetimeMax - lifetimeMin);
    if (!freePoints.empty()) {
        bolt.points = freePoints.back();
        freePoints.pop_back();
    } else {
        // Room for segments + 2 pairs: one for each inner point and one for each tip.
        bolt.points = new float[2 * (segments + 2)];
    }
    bolt.source = sourceNumber;
    bolt.target = target;
    Shape(&bolt);
    bolts.push_back(bolt);
}

void CGrLightning::OutputVertices(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount,
                                  uint16_t* indices, const GrMatrix* transforms, const GrMatrix* view,
                                  uint32_t* worldSpace, uint32_t drawFlags)
{
    ED_ASSERT_MSG(format == kFvf, "GrLightning");
    ED_ASSERT_MSG(vertexCount == GetVertexCount() && indexCount == GetIndexCount(), "GrLightning");
    ED_ASSERT(worldSpace != nullptr && transforms != nullptr && view != nullptr);
    *worldSpace = 0;
    // The eye, from world space into the part's space.
    const Vec3 eyeWorld = GrMatrixInverseTransformPoint(view, 0, 0, 0);
    // The vertices are written in the part's own space, so the eye has to be brought there before
    // the ribbon can be turned towards it.
    const Vec3 eye = GrMatrixInverseTransformPoint(&transforms[0], eyeWorld.x, eyeWorld.y, eyeWorld.z);
    const uint32_t s = segments;
    auto* out = static_cast<Vertex*>(vertices);
    uint16_t* index = indices;
    uint32_t v = 0;
    for (const GrLightningBolt& bolt : bolts) {
        Vec3 d = bolt.end - bolt.start;
        const float length = std::sqrt(Dot(d, d));
        // A bolt of no length keeps a zero direction instead of being divided by zero.
        if (length > 0)
            d = d * (1.0f / length);
        Vec3 side;
        // Perpendicular to both the bolt and the line to the eye, so that the ribbon shows its
        // flat side.
        Vec3NormalizeTo(&side, Vec3Cross(eye - bolt.start, d));
        // a and b span the plane across the bolt in which the zigzag lies. For a bolt along z both
        // are zero, so that bolt is drawn straight.
        const Vec3 a = Vec3Cross(d, {0, 0, 1});
        const Vec3 b = Vec3Cross(d, a);
        float u0 = flicker;
        // Equals -age * scrollRate less its whole turns, which keeps u small. With rate 2 and age
        // 0.7, fmod(-0.7, 0.5) is -0.2, giving -0.4 instead of -1.4. The test above guards the
        // division.
        if (scrollRate != 0)
            u0 += std::fmod(-bolt.age, 1.0f / scrollRate) * scrollRate;
        if (flags & GR_LIGHTNING_RANDOM_OFFSET)
            u0 += bolt.random;
        // One texture repeat covers textureLength units of bolt. A length of 10 with 4 segments
        // and textureLength 5 gives steps of 2 / 5 = 0.4, so u grows by 2 from tip to tip.
        const float du = (length / float(s + 1)) / textureLength;
        // The table has to cover every age a drawn bolt can have. Bolts past their lifetime are
        // removed in GrLightningUpdate, and GrLightningSetColors builds the table for the longest
        // lifetime.
        const uint32_t entry = MathRoundToUInt(bolt.age * colourRate);
        ED_ASSERT(entry < colours.size());
        const uint32_t colour = DrawColour(colours[entry], drawFlags);

        *out++ = {bolt.start, colour, u0, 0.5f};
        for (uint32_t k = 1; k <= s; ++k) {
            const float x = bolt.points[2 * k], y = bolt.points[2 * k + 1];
            // The point's share of the way along the bolt plus its sideways offset. The offset is
            // scaled by the length, so in a bolt of length 10 an offset of 0.1 counts as 1 unit.
            // The vertices then go width to either side, making the ribbon twice width across.
            const Vec3 centre =
                bolt.start + d * (float(k) / float(s + 1) * length) + (a * y + b * x) * length;
            const float u = u0 + float(k) * du;
            *out++ = {centre + side * width, colour, u, 0.0f};
            *out++ = {centre - side * width, colour, u, 1.0f};
        }
        *out++ = {bolt.end, colour, u0 + float(s + 1) * du, 0.5f};

        auto triangle = [&index](uint32_t i0, uint32_t i1, uint32_t i2) {
            *index++ = uint16_t(i0);
            *index++ = uint16_t(i1);
            *index++ = uint16_t(i2);
        };
        // With 2 segments and v = 0 the tips are 0 and 5 and the pairs 1, 2 and 3, 4. The
        // triangles come out as (0, 2, 1), (1, 2, 3), (2, 4, 3) and (3, 4, 5). Indices are 16 bits
        // wide, so the vertex numbers of all bolts together must fit in that.
        triangle(v, v + 2, v + 1);
        for (uint32_t k = 1; k < s; ++k) {
            const uint32_t A = v + 2 * k - 1, B = A + 1;
            triangle(A, B, A + 2);
            triangle(B, B + 2, A + 2);
        }
        triangle(v + 2 * s - 1, v + 2 * s, v + 2 * s + 1);
        v += 2 * s + 2;
    }
    ED_ASSERT(out == static_cast<Vertex*>(vertices) + vertexCount);
    ED_ASSERT(index == indices + indexCount);
}

CGrLightning* LightningOf(HGrLightning handle)
{
    ED_ASSERT_MSG(handle != nullptr, "GrLightning");
    // Lightning handles are made with the general geometry key, so the key alone doesn't tell the
    // type. The cast does.
    auto* const lightning = dynamic_cast<CGrLightning*>(GrDynResolve(handle));
    ED_ASSERT_MSG(lightning != nullptr, "GrLightning");
    return lightning;
}

void SetEnd(GrLightningEnd* end, uint32_t shape, const float* extent)
{
    ED_ASSERT_MSG(extent != nullptr, "GrLightning");
    ED_ASSERT_MSG(shape <= 2, "GrLightning");
    ED_ASSERT_MSG(extent[0] <= extent[1], "grint");
    end->shape = shape;
    end->extentMin = extent[0];
    // An extent of {2, 5} is stored as minimum 2 and spread 3.
    end->extentSpread = extent[1] - extent[0];
}

}  // namespace

HGrLightning GrLightningCreate(uint32_t transformIndex, const float* lifetime, float reshapeRate, uint32_t segments,
                               float scrollRate, float textureLength, float width, float jitter, uint32_t flags)
{
    ED_ASSERT_MSG(lifetime != nullptr && segments > 0 && textureLength != 0, "GrLightning");
    auto* const lightning = new CGrLightning(transformIndex);
    lightning->lifetimeMin = lifetime[0];
    lightning->lifetimeMax = lifetime[1];
    lightning->reshapeRate = reshapeRate;
    // Without a positive rate the countdown is infinite and never runs out, so bolts keep the
    // shape they were spawned with.
    lightning->countdown = reshapeRate > 0 ? 1.0f / reshapeRate : kInf;
    lightning->segments = segments;
    lightning->scrollRate = scrollRate;
    lightning->textureLength = textureLength;
    lightning->width = width;
    lightning->jitter = jitter;
    lightning->flags = flags;
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(lightning, u"HGrLightning", GR_KEY_GEOMETRY, nullptr, nullptr);
}

uint32_t GrLightningAddSource(HGrLightning handle, uint32_t shape, float interval, const float* extent,
                              const Vec3& position, uint32_t targetMask)
{
    CGrLightning* const lightning = LightningOf(handle);
    GrLightningSource source{};
    SetEnd(&source, shape, extent);
    source.position = position;
    source.interval = interval < 0.01f ? 0.01f : interval;
    // Starts the timer at a random part of the interval, so that sources with equal intervals
    // don't all fire together.
    source.timer = float(Rng().Next()) * source.interval / 32767.0f;
    source.targetMask = targetMask;
    lightning->sources.push_back(source);
    return uint32_t(lightning->sources.size() - 1);
}

uint32_t GrLightningAddTarget(HGrLightning handle, uint32_t shape, const float* extent, const Vec3& position)
{
    CGrLightning* const lightning = LightningOf(handle);
    ED_ASSERT_MSG(lightning->targets.size() < GR_LIGHTNING_MAX_TARGETS, "GrLightning");
    GrLightningEnd target{};
    SetEnd(&target, shape, extent);
    target.position = position;
    const uint32_t number = uint32_t(lightning->targets.size());
    lightning->targets.push_back(target);
    // The target's number is its bit in every target mask, so the limit asserted above must keep
    // it below 32.
    lightning->targetBits |= 1u << number;
    return number;
}

void GrLightningSetSource(HGrLightning handle, uint32_t number, uint32_t shape, float interval, const float* extent,
                          const Vec3& position, uint32_t targetMask)
{
    CGrLightning* const lightning = LightningOf(handle);
    ED_ASSERT_MSG(number < lightning->sources.size(), "GrLightning");
    GrLightningSource& source = lightning->sources[number];
    SetEnd(&source, shape, extent);
    source.interval = interval;
    source.targetMask = targetMask;
    // Taken before the position is overwritten. Live bolts from this source are shifted by the
    // same amount, so they follow it and keep their random start within the shape.
    const Vec3 offset = position - source.position;
    source.position = position;
    for (GrLightningBolt& bolt : lightning->bolts)
        if (bolt.source == number)
            bolt.start += offset;
}

void GrLightningSetTarget(HGrLightning handle, uint32_t number, uint32_t shape, const float* extent,
                          const Vec3& position)
{
    CGrLightning* const lightning = LightningOf(handle);
    ED_ASSERT_MSG(number < lightning->targets.size(), "GrLightning");
    GrLightningEnd& target = lightning->targets[number];
    SetEnd(&target, shape, extent);
    const Vec3 offset = position - target.position;
    target.position = position;
    for (GrLightningBolt& bolt : lightning->bolts)
        if (bolt.target == number)
            bolt.end += offset;
}

// Ages and removes bolts first, then reshapes the remaining ones, then fires new ones, so a new
// bolt starts at age 0 and isn't aged in the call that made it. Returns 1 while there is any bolt
// to draw.
uint32_t GrLightningUpdate(HGrLightning handle, uint32_t sourceMask, float dt, uint32_t targetMask)
{
    CGrLightning* const lightning = LightningOf(handle);
    // Limits the catching up after a long pause: at the interval of 0.01 that GrLightningAddSource
    // allows at the least, one call fires about 100 bolts per source.
    dt = dt > 1.0f ? 1.0f : dt;

    // Ageing, last to first, so the bolt moved into a dead one's place has
    // been aged already.
    auto& bolts = lightning->bolts;
    for (size_t i = bolts.size(); i-- > 0;) {
        bolts[i].age += dt;
        if (bolts[i].age > bolts[i].lifetime) {
            // The array is handed over before the bolt is overwritten, otherwise its pointer would
            // be lost.
            lightning->freePoints.push_back(bolts[i].points);
            bolts[i] = bolts.back();
            bolts.pop_back();
        }
    }
    // With no bolts left the previous bounds stay, since an empty box has no usable corners.
    if (!bolts.empty()) {
        Box box;
        for (const GrLightningBolt& bolt : bolts) {
            for (const Vec3& p : {bolt.start, bolt.end}) {
                ED_ASSERT(p.x != kInf);
                box.Add(p);
            }
        }
        GrDynSetBounds(lightning, box.lo, box.hi);
    }

    lightning->countdown -= dt;
    if (lightning->countdown <= 0 && lightning->reshapeRate > 0) {
        lightning->flicker = Rng().Signed();
        // Set to a full period instead of adding one, so a long dt causes one reshape and not
        // several.
        lightning->countdown = 1.0f / lightning->reshapeRate;
        for (GrLightningBolt& bolt : bolts)
            lightning->Shape(&bolt);
    }

    const uint32_t sourceCount = uint32_t(lightning->sources.size());
    // Drops bits for sources that don't exist: 3 sources leave only the bits of 0b111. With 32 or
    // more every bit names a source, and the shift by 32 would be undefined.
    if (sourceCount < 32)
        sourceMask &= (1u << sourceCount) - 1;
    targetMask &= lightning->targetBits;
    for (uint32_t bits = sourceMask; bits != 0;) {
        // Goes from the highest source number to the lowest, so 0b101 handles source 2 and then 0.
        // The loop condition keeps bits from being 0, for which the count would be undefined.
        const uint32_t number = 31 - uint32_t(__builtin_clz(bits));
        bits &= ~(1u << number);
        GrLightningSource& source = lightning->sources[number];
        source.timer += dt;
        // An interval set to 0 or below by GrLightningSetSource would fire
        // without end: such a source does not fire.
        while (source.interval > 0 && source.timer > source.interval) {
            // The remainder is kept, so the rate holds at any step size: an interval of 0.25 with
            // the timer at 0.6 fires twice and leaves 0.1. Time is used up even if Spawn finds no
            // target.
            source.timer -= source.interval;
            lightning->Spawn(number, targetMask);
        }
    }
    return bolts.empty() ? 0 : 1;
}

void GrLightningSetColors(HGrLightning handle, uint32_t count, const float* times, const uint32_t* colours)
{
    CGrLightning* const lightning = LightningOf(handle);
    ED_ASSERT_MSG(count > 0 && times != nullptr && colours != nullptr, "GrLightning");
    // Table and rate are replaced together, because OutputVertices finds its entry as age times
    // colourRate.
    BuildColourTable(count, times, colours, 16, lightning->lifetimeMax, &lightning->colours, &lightning->colourRate);
}

void GrLightningSeedRandom(uint32_t seed)
{
    Rng().Seed(seed);
}
