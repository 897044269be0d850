#include "Engine/Agent/Tests/AgTestKit.h"

#include <cmath>
#include <limits>

#include "Engine/Agent/AgMgr.h"
#include "Engine/Map/MapPath.h"
#include "TestSupport/KvTest.h"

AgFakeMap g_agFakeMap;
std::vector<AgRecorded> g_agRecorded;
void (*g_agOnNotify)(const AgNotification* n) = nullptr;

namespace {

int g_data[70000];

void Record(const AgNotification* n)
{
    g_agRecorded.push_back(AgRecorded{*n, AgMgrGet()->tables[1].queue.clock});
    if (g_agOnNotify) g_agOnNotify(n);
}

AgFactoryResult Factory(uint32_t agent, uint32_t, uint32_t reserved)
{
    EXPECT_EQ(reserved, 0u);
    return AgFactoryResult{Record, &g_data[agent]};
}

} // namespace

AgPoint AgAt(float x, float y)
{
    return AgPoint{x, y, 0, 0};
}

void AgTest::SetUp()
{
    EdSetCrashDialogHook(KvReportOnStderr);  // a failed assertion shows its report
    g_agFakeMap = AgFakeMap{};
    g_agRecorded.clear();
    g_agOnNotify = nullptr;
    previous_ = PropGetContext();
    context_ = PropCreate(PROP_FLAG_BARE);
    PropSetContext(context_);
    mgr = AgCreateManager();
    PropSetSlot(AG_MGR_SLOT, mgr);
    const float rect[4] = {0, 0, 20000, 20000};
    AgSetMapBounds(rect);
    for (uint32_t type = 1; type <= 2; ++type) AgRegisterType(type, Factory);
}

void AgTest::TearDown()
{
    AgDestroyManager(mgr);
    PropSetSlot(AG_MGR_SLOT, nullptr);
    PropSetContext(previous_);
    PropDestroy(context_);
}

AgCreateRecord AgTest::Record(uint32_t id, float x, float y, float radius, uint32_t flags)
{
    AgCreateRecord r;
    r.id = id;
    r.agentType = 1;
    r.flags = flags;
    r.speed = 100.0f;
    r.speedFactor = 1.0f;
    r.radius = radius;
    r.innerRadius = radius / 2;
    r.position = AgAt(x, y);
    r.legEnd = r.finalTarget = AgPointUnset();
    return r;
}

std::vector<uint32_t> AgTest::Kinds() const
{
    std::vector<uint32_t> kinds;
    for (const AgRecorded& r : g_agRecorded) kinds.push_back(r.n.kind);
    return kinds;
}

// ---- the fake map ----

uint32_t MapPathLocate(AgPoint* position)
{
    if (!g_agFakeMap.locate) return 0;
    position->reserved = g_agFakeMap.locateCell;
    return 1;
}

float MapPathTimeToBlock(const AgPoint* p, const float* v, float radius, const float* rect, AgPoint* block,
                         float* blockerRadius)
{
    if (!g_agFakeMap.blockScript.empty()) {
        const float answer = g_agFakeMap.blockScript.front();
        g_agFakeMap.blockScript.erase(g_agFakeMap.blockScript.begin());
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        if (len > 0) *block = AgPoint{p->x + v[0] / len * 30.0f, p->y + v[1] / len * 30.0f, p->plane, 0};
        *blockerRadius = 10.0f;
        return answer;
    }
    double best = 1.0e9;
    for (const AgFakeObstacle& o : g_agFakeMap.obstacles) {
        // Only obstacles whose disc meets the rectangle count.
        if (o.x + o.radius < rect[0] || o.x - o.radius > rect[2] || o.y + o.radius < rect[1] ||
            o.y - o.radius > rect[3])
            continue;
        const double dx = o.x - p->x, dy = o.y - p->y, R = o.radius + radius;
        const double vv = double(v[0]) * v[0] + double(v[1]) * v[1];
        const double k = dx * v[0] + dy * v[1];
        if (vv == 0 || k <= 0) continue;  // not moving towards it
        const double c = dx * dx + dy * dy - R * R;
        double t;
        if (c <= 0) {
            t = 0;
        } else {
            const double disc = k * k - vv * c;
            if (disc < 0) continue;
            t = (k - std::sqrt(disc)) / vv;
        }
        if (t < best) {
            best = t;
            *block = AgPoint{o.x, o.y, p->plane, 0};
            *blockerRadius = o.radius;
        }
    }
    return static_cast<float>(best);
}

uint32_t MapPathMove(const AgPoint* start, const float* vector, uint32_t max, AgPoint* out)
{
    ++g_agFakeMap.moveCalls;
    if (max == 0) return 0;
    out[0] = AgPoint{start->x + vector[0], start->y + vector[1], g_agFakeMap.movePlane, 0};
    return 1;
}

float MapPathDistance(const AgPoint* a, const AgPoint* b, uint32_t)
{
    ++g_agFakeMap.distanceCalls;
    if (g_agFakeMap.noRoute) return std::numeric_limits<float>::infinity();
    return std::hypot(b->x - a->x, b->y - a->y) * g_agFakeMap.routeFactor;
}

uint32_t MapPathFind(const AgPoint*, const AgPoint* goal, float, uint32_t max, AgPoint* out)
{
    if (g_agFakeMap.noRoute || max == 0) return 0;
    out[0] = *goal;
    return 1;
}
