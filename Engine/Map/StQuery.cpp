// StQuery: the sight set's segment query and its instance states. The
// segment walks the k-d tree (the axis alternating x, y from the root);
// each instance met is tested once a query (its stamp), in its own space,
// against each hull the mask and the instance's state allow: Cyrus-Beck
// clipping against the hull's planes, or with a radius the planes moved
// out by it. Instances are always tested with the whole segment, so the
// fraction is the segment's; the parts cut at the splits only steer the
// walk. The import checked every offset (StApi.cpp).
#include <algorithm>
#include <bit>

#include "Engine/Map/MapParts.h"
#include "Engine/Map/Sight.h"
#include "Engine/Map/StInt.h"

namespace {

constexpr float kEpsilon = 1e-8f;

struct Query {
    Sight* s;
    Vec3 start, end;
    uint32_t mask;
    float* fraction;
    float radius;
    bool hit = false;   // the early end without a fraction pointer
};

float Dot(const float n[3], const Vec3& p) { return n[0] * p.x + n[1] * p.y + n[2] * p.z; }

// Cyrus-Beck: the fraction of the first entry into the hull, or false.
bool HullHit(const std::vector<uint8_t>& m, uint32_t hull, const Vec3& s, const Vec3& e, float radius, float* t)
{
    const uint32_t planes = StGet32(m, hull + 4);
    if (radius > 0.0f && planes == 0) {
        *t = 0.0f;
        return true;
    }
    const Vec3 dir{e.x - s.x, e.y - s.y, e.z - s.z};
    float tIn = -1.0f, tOut = 1.0f;
    bool startsOutside = false, endsOutside = false;
    for (uint32_t p = 0; p < planes; ++p) {
        float n[4];
        std::memcpy(n, m.data() + hull + 8 + size_t(p) * 16, 16);
        const float d = radius > 0.0f ? n[3] - radius : n[3];
        const float a = Dot(n, s) + d;
        const float b = Dot(n, e) + d;
        if (a > 0.0f && b > 0.0f)
            return false;
        if (a > 0.0f)
            startsOutside = true;
        if (b > 0.0f)
            endsOutside = true;
        if (a <= 0.0f && b <= 0.0f)
            continue;
        if (radius > 0.0f && !(Dot(n, dir) < 0.0f))
            continue;   // the swept test clips on the planes facing the motion only
        if (a <= b)
            tOut = std::min(tOut, (a + kEpsilon) / (a - b));
        else
            tIn = std::max(tIn, (a - kEpsilon) / (a - b));
    }
    if (!startsOutside) {
        if (radius > 0.0f) {
            *t = 0.0f;
            return true;
        }
        return false;   // it starts inside the hull
    }
    if ((tIn >= tOut && endsOutside) || tIn <= -1.0f)
        return false;
    *t = std::max(tIn, 0.0f);
    // An entry at the very end (a segment that only reaches the hull's
    // face) is no hit, with or without a fraction pointer.
    return *t < 1.0f;
}

Vec3 ToLocal(const std::vector<uint8_t>& inst, size_t at, const Vec3& p)
{
    float r[12];
    std::memcpy(r, inst.data() + at + 4, 48);
    return Vec3{r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3], r[4] * p.x + r[5] * p.y + r[6] * p.z + r[7],
                r[8] * p.x + r[9] * p.y + r[10] * p.z + r[11]};
}

// Tests the node's instances; true when the query ends here.
bool TestNode(Query& q, uint32_t node)
{
    Sight& s = *q.s;
    const uint32_t n = StGet32(s.tree, node + 12);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = StGet32(s.tree, node + 16 + size_t(i) * 4);
        if (s.stamps[index] == s.counter)
            continue;
        s.stamps[index] = s.counter;
        ++s.lastTests;
        const size_t at = size_t(index) * SIGHT_INSTANCE_SIZE;
        const Vec3 ls = ToLocal(s.instances, at, q.start);
        const Vec3 le = ToLocal(s.instances, at, q.end);
        const uint32_t mesh = StGet32(s.instances, at);
        const uint32_t hulls = StGet32(s.meshes, mesh);
        for (uint32_t h = 0; h < hulls; ++h) {
            const uint32_t hull = StGet32(s.meshes, mesh + 4 + size_t(h) * 4);
            const uint32_t flags = StGet32(s.meshes, hull);
            if ((flags & q.mask & 0x0C) == 0)
                continue;
            if ((flags & SIGHT_HULL_STATE1) && s.states[index] != 1)
                continue;
            if ((flags & SIGHT_HULL_STATE2) && s.states[index] != 2)
                continue;
            float t;
            if (!HullHit(s.meshes, hull, ls, le, q.radius, &t))
                continue;
            if (q.fraction == nullptr) {
                q.hit = true;
                return true;
            }
            *q.fraction = std::min(*q.fraction, t);
        }
    }
    return false;
}

struct Step {
    uint32_t node, axis;
    float t0, t1;   // the part of the segment that reaches this node
};

} // namespace

bool StTestSegment(void* sight, const Vec3& start, const Vec3& end, uint32_t mask, float* fraction, float radius)
{
    Sight* s = static_cast<Sight*>(sight);
    if (s == nullptr || s->tree.empty()) {
        if (s != nullptr)
            s->lastTests = 0;
        return false;
    }
    Query q{s, start, end, mask == 0 ? 8u : mask, fraction, radius};
    ++s->counter;
    s->lastTests = 0;
    if (s->counter == 0) {   // the stamps wrapped: none may look current
        std::fill(s->stamps.begin(), s->stamps.end(), 0u);
        s->counter = 1;
    }
    if (fraction != nullptr)
        *fraction = 1.0f;
    const float r = radius > 0.0f ? radius : 0.0f;
    std::vector<Step> todo{{0, 0, 0.0f, 1.0f}};
    while (!todo.empty()) {
        Step st = todo.back();
        todo.pop_back();
        for (;;) {
            if (TestNode(q, st.node))
                return true;
            const float split = StGetF(s->tree, st.node + 8);
            const uint32_t lower = StGet32(s->tree, st.node);
            const uint32_t upper = StGet32(s->tree, st.node + 4);
            const float a0 = st.axis == 0 ? start.x : start.y;
            const float a1 = st.axis == 0 ? end.x : end.y;
            const float u = a0 + (a1 - a0) * st.t0 - split;
            const float v = a0 + (a1 - a0) * st.t1 - split;
            const uint32_t next = st.axis ^ 1;
            if (u > r && v > r) {
                if (upper == 0)
                    break;
                st = Step{upper, next, st.t0, st.t1};
                continue;
            }
            if (u <= -r && v <= -r) {
                if (lower == 0)
                    break;
                st = Step{lower, next, st.t0, st.t1};
                continue;
            }
            // Both sides: the lower child takes the part within reach of
            // the split from below (coordinate <= r), the upper child the
            // part above -r; with radius 0 this is the cut at the split.
            auto cut = [&](float level) {
                const float w = (u - level) / (u - v);
                return st.t0 + (st.t1 - st.t0) * std::clamp(w, 0.0f, 1.0f);
            };
            float lo0 = st.t0, lo1 = st.t1, up0 = st.t0, up1 = st.t1;
            if (u != v) {
                if (u > v) {   // moving down: the lower part starts where it falls to r
                    if (u > r)
                        lo0 = cut(r);
                    if (v <= -r)
                        up1 = cut(-r);
                } else {       // moving up: the lower part ends where it rises past r
                    if (v > r)
                        lo1 = cut(r);
                    if (u <= -r)
                        up0 = cut(-r);
                }
            }
            // A little slack keeps a point at the cut in both parts.
            constexpr float kSlack = 1e-5f;
            lo0 = std::max(st.t0, lo0 - kSlack);
            lo1 = std::min(st.t1, lo1 + kSlack);
            up0 = std::max(st.t0, up0 - kSlack);
            up1 = std::min(st.t1, up1 + kSlack);
            if (upper != 0)
                todo.push_back(Step{upper, next, up0, up1});
            if (lower == 0)
                break;
            st = Step{lower, next, lo0, lo1};
        }
    }
    return fraction != nullptr && *fraction < 1.0f;
}

void StSetState(void* sight, uint32_t key, uint32_t value)
{
    Sight* s = static_cast<Sight*>(sight);
    if (s == nullptr)
        return;
    const auto it = s->keys.find(int32_t(key));
    if (it != s->keys.end())
        s->states[it->second] = value;
}

uint32_t StLastTestCount(const Sight* sight)
{
    return sight ? sight->lastTests : 0;
}
