// GrStreak: ribbon trails (see GrStreak.h).

#include "Engine/Gr/GrStreak.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFx.h"

using namespace grfx;

namespace {

// Builds fading ribbons behind moving edges and writes them out as vertices and indices.
// GrStreakAddTrail sizes a trail's ring of points; each GrStreakUpdateTrail call then ages and
// drops old points, samples the edge's motion since the last call and puts the present edge at the
// end as the head. OutputVertices walks the trails in turn, so the two count queries and the fill
// must see the same trail state. The point total shared by the trails is corrected around each
// update. The streak's own box changes only in GrStreakUpdateBounds, which callers run after the
// updates.
struct GrStreakPoint {
    Vec3 a, b;
    Vec3 velocityA, velocityB;
    float life;  // 1 new, 0 dead
    float mark;  // the trail's total when sampled
};

// State carried between updates: time is what has passed since the last sample (a distance with
// GR_STREAK_BY_DISTANCE), total is the sum of the sampled intervals, and total + time is the
// trail's present mark. capacity stays 0 until GrStreakAddTrail sets it together with points.
struct GrStreakTrail {
    uint8_t colour[4] = {255, 255, 255, 255};  // blue, green, red, alpha
    float time = 0;
    float interval = 0;
    uint32_t first = 1;
    uint32_t flags = 0;
    Vec3 previousA{}, previousB{}, currentA{}, currentB{};
    float lifetime = 0;
    Box bounds;
    uint32_t capacity = 0;
    uint32_t count = 0;
    std::unique_ptr<GrStreakPoint[]> points;
    uint32_t start = 0;
    float textureScale = 0;
    float total = 0;

    // Index 0 is the oldest point. The modulo wraps the ring: with capacity 7 and start 5, index 3
    // is slot 1. capacity must not be 0.
    GrStreakPoint& At(uint32_t i) { return points[(start + i) % capacity]; }
    const GrStreakPoint& At(uint32_t i) const { return points[(start + i) % capacity]; }
    void Append(const GrStreakPoint& point)
    {
        ED_ASSERT(count < capacity);
        // count grows first so that At(count - 1) names the free slot behind the last point.
        ++count;
        At(count - 1) = point;
    }
    void DropFront()
    {
        start = (start + 1) % capacity;
        --count;
    }
    void Update(float dt, const Vec3& a1, const Vec3& va, const Vec3& b1, const Vec3& vb);
};

// The order of steps matters: the old head goes, the remaining points age, new samples go in
// behind them and the new head comes last, which keeps life rising from the oldest point to the
// newest.
void GrStreakTrail::Update(float dt, const Vec3& a1, const Vec3& va, const Vec3& b1, const Vec3& vb)
{
    bounds = Box{};
    if (first) {
        first = 0;
        previousA = currentA = a1;
        previousB = currentB = b1;
    }
    // The head of the last update stands for the edge only until now.
    if (count > 1)
        --count;

    const Vec3 moved = a1 - currentA;
    // By distance, interval and lifetime are lengths too, and a motionless end A gives step 0:
    // nothing fades or drifts and no sample is taken, only the head is renewed.
    const float step = (flags & GR_STREAK_BY_DISTANCE) ? std::sqrt(Dot(moved, moved)) : dt;
    const float fade = step / lifetime;

    // Oldest first: a point goes once the next newer one has faded out, so
    // the trail ends in one point of life 0.
    for (uint32_t i = 0; i < count;) {
        const bool newest = i + 1 == count;
        // With lives 0.1, 0.25, 0.6 and a fade of 0.3, the first point goes because 0.25 is used
        // up in this update; the second stays, clamped to life 0, and the third drops to 0.3.
        // Since life rises along the ring, only the front can go.
        if (!newest && !(At(i + 1).life > fade)) {
            ED_ASSERT(i == 0);
            DropFront();
            continue;
        }
        GrStreakPoint& point = At(i);
        point.life = std::fmax(0.0f, point.life - fade);
        point.a += point.velocityA * step;
        point.b += point.velocityB * step;
        bounds.Add(point.a);
        bounds.Add(point.b);
        ++i;
    }

    time += step;
    // After a long step, intervals older than the lifetime are skipped: a lifetime of 1, an
    // interval of 0.25 and a time of 3 leave a time of 1. Otherwise the loop would append one
    // point for every missed interval and overrun the ring. total does not count the skipped
    // intervals.
    if (time > lifetime)
        time -= RoundCount((time - lifetime) / interval) * interval;
    // The loop leaves time below interval, so a following update with step 0 does not enter it and
    // never divides by 0.
    while (time >= interval) {
        total += interval;
        time -= interval;
        // Where along this update's motion the sample lies, on the cubic
        // blend through the last three edge positions.
        const float m = (step - time) / step;
        // m runs from 0 at the last update's edge to 1 at the new one. The weights sum to 1 and
        // are 0, 1, 0 at m = 0 and 0, 0, 1 at m = 1, so the curve meets both edges; at m = 0.5
        // they are -0.09375, 0.6875 and 0.40625.
        const float s = 0.75f * m * m - 0.25f * m * m * m;
        const float wPrevious = s - m / 2, wCurrent = 1 - 2 * s, wNew = s + m / 2;
        GrStreakPoint point;
        point.a = previousA * wPrevious + currentA * wCurrent + a1 * wNew;
        point.b = previousB * wPrevious + currentB * wCurrent + b1 * wNew;
        point.velocityA = va;
        point.velocityB = vb;
        // time is now the sample's age, so the point starts as faded and as far drifted as if it
        // had been added at its own moment: age 0.5 of lifetime 2 gives life 0.75.
        point.life = 1 - time / lifetime;
        point.mark = total;
        point.a += va * time;
        point.b += vb * time;
        Append(point);
    }
    // Shifted only after the loop, which still needs the two earlier edges for its blend.
    previousA = currentA;
    currentA = a1;
    previousB = currentB;
    currentB = b1;

    Append({a1, b1, va, vb, 1.0f, total + time});
    bounds.Add(a1);
    bounds.Add(b1);
}

class CGrStreak final : public CGrDynGeometry {
public:
    explicit CGrStreak(uint32_t transformIndex) : CGrDynGeometry(transformIndex) {}

    GrFvf GetFvf() const override { return kFvf; }
    uint32_t GetVertexCount() const override { return 2 * totalPoints; }
    uint32_t GetIndexCount() const override
    {
        uint32_t indices = 0;
        // The test keeps the unsigned count - 1 from wrapping for a trail not updated yet; a trail
        // of one point has no quad either.
        for (const auto& trail : trails)
            indices += trail->count > 0 ? 6 * (trail->count - 1) : 0;
        return indices;
    }
    void OutputVertices(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount, uint16_t* indices,
                        const GrMatrix* transforms, const GrMatrix* view, uint32_t* worldSpace,
                        uint32_t drawFlags) override;

    std::vector<std::unique_ptr<GrStreakTrail>> trails;
    uint32_t totalPoints = 0;
};

void CGrStreak::OutputVertices(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount,
                               uint16_t* indices, const GrMatrix*, const GrMatrix*, uint32_t* worldSpace,
                               uint32_t drawFlags)
{
    ED_ASSERT(vertexCount == GetVertexCount());
    ED_ASSERT(indexCount == GetIndexCount());
    ED_ASSERT(format == kFvf);
    ED_ASSERT(worldSpace != nullptr);
    *worldSpace = 0;
    auto* out = static_cast<Vertex*>(vertices);
    uint16_t* index = indices;
    uint32_t first = 0;
    for (const auto& trail : trails) {
        for (uint32_t i = 0; i < trail->count; ++i) {
            const GrStreakPoint& point = trail->At(i);
            // GR_STREAK_NO_FADE also overrides the trail's own alpha byte. Otherwise alpha 200 at
            // life 0.5 gives 100.
            const uint32_t alpha = (trail->flags & GR_STREAK_NO_FADE)
                                       ? 255u
                                       : MathFloorToUInt(float(trail->colour[3]) * point.life);
            const uint32_t colour = DrawColour(
                alpha << 24 | uint32_t(trail->colour[2]) << 16 | uint32_t(trail->colour[1]) << 8 | trail->colour[0],
                drawFlags);
            // The fixed coordinate stays with a point for good. The other one is 1 at the head and
            // falls with age: textureScale 1, lifetime 2 and a mark 0.5 behind the head give 0.75.
            const float t = (trail->flags & GR_STREAK_FIXED_TEXTURE)
                                ? trail->textureScale * point.mark / trail->lifetime
                                : 1 + trail->textureScale * (point.mark - (trail->total + trail->time)) / trail->lifetime;
            *out++ = {point.a, colour, t, 0.0f};
            *out++ = {point.b, colour, t, 1.0f};
        }
        for (uint32_t k = 0; k + 1 < trail->count; ++k) {
            // Each point has its a vertex at an even offset and its b vertex after it. Quad k = 1
            // of the first trail uses 2, 4, 5 and 2, 5, 3. No quad joins two trails, as k stops
            // one point short.
            const uint32_t e = first + 2 * k;
            const uint16_t list[6] = {uint16_t(e), uint16_t(e + 2), uint16_t(e + 3),
                                      uint16_t(e), uint16_t(e + 3), uint16_t(e + 1)};
            for (uint16_t v : list)
                *index++ = v;
        }
        first += 2 * trail->count;
    }
    ED_ASSERT(out == static_cast<Vertex*>(vertices) + vertexCount);
    ED_ASSERT(index == indices + indexCount);
}

CGrStreak* StreakOf(HGrStreak handle)
{
    ED_ASSERT_MSG(handle != nullptr, "GrStreak");
    // The cast yields null for dynamic geometry of another class, which the second assertion
    // catches.
    auto* const streak = dynamic_cast<CGrStreak*>(GrDynResolve(handle));
    ED_ASSERT_MSG(streak != nullptr, "GrStreak");
    return streak;
}

GrStreakTrail* TrailOf(CGrStreak* streak, uint32_t trail)
{
    ED_ASSERT_MSG(trail < streak->trails.size(), "GrStreak");
    return streak->trails[trail].get();
}

}  // namespace

HGrStreak GrStreakCreate(uint32_t transformIndex)
{
    auto* const streak = new CGrStreak(transformIndex);
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(streak, u"HGrStreak", GR_KEY_GEOMETRY, nullptr, nullptr);
}

int32_t GrStreakAddTrail(HGrStreak handle, uint32_t flags, float lifetime, float interval, float textureScale)
{
    CGrStreak* const streak = StreakOf(handle);
    ED_ASSERT_MSG(interval > 0.0f && lifetime > 0.0f, "GrStreak");
    // Both values are divisors later. Written as a negated test, it refuses NaN as well.
    if (!(interval > 0.0f && lifetime > 0.0f))
        return -1;
    auto trail = std::make_unique<GrStreakTrail>();
    trail->flags = flags;
    trail->lifetime = lifetime;
    trail->interval = interval;
    trail->textureScale = textureScale;
    // Lifetime 1 and interval 0.3 give 4 + 3 = 7 slots: the samples still alive, and room for
    // extras such as the faded end point and the head.
    trail->capacity = uint32_t(std::ceil(lifetime / interval)) + 3;
    trail->points = std::make_unique<GrStreakPoint[]>(trail->capacity);
    streak->trails.push_back(std::move(trail));
    return int32_t(streak->trails.size() - 1);
}

void GrStreakUpdateTrail(HGrStreak handle, uint32_t trail, float dt, const Vec3& positionA, const Vec3& velocityA,
                         const Vec3& positionB, const Vec3& velocityB)
{
    CGrStreak* const streak = StreakOf(handle);
    GrStreakTrail* const t = TrailOf(streak, trail);
    // The trail's old count is taken out before Update changes it and the new one added after, so
    // totalPoints stays the sum that GetVertexCount doubles.
    streak->totalPoints -= t->count;
    t->Update(dt, positionA, velocityA, positionB, velocityB);
    streak->totalPoints += t->count;
}

void GrStreakSetColor(HGrStreak handle, uint32_t trail, const uint8_t* colour)
{
    CGrStreak* const streak = StreakOf(handle);
    ED_ASSERT_MSG(colour != nullptr, "GrStreak");
    GrStreakTrail* const t = TrailOf(streak, trail);
    for (int i = 0; i < 4; ++i)
        t->colour[i] = colour[i];
}

void GrStreakUpdateBounds(HGrStreak handle)
{
    CGrStreak* const streak = StreakOf(handle);
    ED_ASSERT_MSG(!streak->trails.empty(), "Array");
    Box all;
    for (const auto& trail : streak->trails) {
        if (!trail->bounds.Empty()) {
            all.Add(trail->bounds.lo);
            all.Add(trail->bounds.hi);
        }
    }
    // Trails without points leave the corners infinite: no bounds.
    if (!all.Empty())
        GrDynSetBounds(streak, all.lo, all.hi);
    else
        GrDynClearBounds(streak);
}
