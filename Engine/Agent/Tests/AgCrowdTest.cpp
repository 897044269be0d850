// Two hundred agents of two allegiances walk across the map around one
// static obstacle in both tables for a minute: no assertion fires, every
// move of the shown copies ends with kind 4 or 5, and at every 64 ms check
// instant no walking agent has another one ahead of it (within the 60-degree
// cone its contact checks watch) closer than their contact distance, beyond
// what 64 ms of closing at their speeds allows. (Agents that converge from
// the side are outside every cone and may pass through each other.)
#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <random>

#include "Engine/Agent/Tests/AgTestKit.h"

namespace {

class AgCrowdTest : public AgTest {};

TEST_F(AgCrowdTest, TwoHundredAgentsWalkAMinute)
{
    g_agFakeMap.obstacles.push_back(AgFakeObstacle{10000, 10000, 600});
    std::mt19937 random(7);
    std::uniform_real_distribution<float> offset(-1500, 1500);
    const float speed = 400.0f;
    // Start on a lattice 400 units apart away from the obstacle.
    uint32_t id = 1;
    for (int row = 0; row < 20; ++row) {
        for (int col = 0; col < 10; ++col, ++id) {
            AgCreateRecord r = Record(id, 2000.0f + col * 400.0f + (row % 2) * 8000.0f, 1000.0f + row * 900.0f, 20,
                                      0x1);
            r.speed = speed;
            r.allegiance = 1 + (id % 2);
            r.innerRadius = 12;
            ASSERT_TRUE(AgCreateBoth(r));
        }
    }
    AgNotifyFlush();
    g_agRecorded.clear();
    std::map<uint32_t, bool> ended;  // move word -> ended
    uint32_t word = 1;
    const auto command = [&](uint32_t agent) {
        AgPoint p;
        AgGetPosition(&p, agent);
        const AgPoint target = AgAt(std::clamp(20000.0f - p.x + offset(random), 100.0f, 19900.0f),
                                    std::clamp(p.y + offset(random), 100.0f, 19900.0f));
        AgMoveTo(agent, &target, 1.0f, 1, word);
        Server(agent)->SetSpeedFactor(1.0f, 1);
        Server(agent)->MoveTo(target, 0, -1);
        ended[word++] = false;
    };
    for (uint32_t a = 1; a <= 200; ++a) command(a);

    AgTimerQueue* view = &mgr->tables[1].queue;
    AgTimerQueue* server = &mgr->tables[0].queue;
    uint32_t step = 63 - (view->clock & 63);
    double worst = 1e9;
    while (view->clock < 60000) {
        AgTimerAdvance(view, step);
        AgTimerAdvance(server, step);
        step = 64;
        ASSERT_EQ(view->clock & 63u, 63u);
        for (uint32_t a = 1; a <= 200; ++a) {
            const CAgent* A = View(a);
            const AgPoint pa = A->GetPositionAt(view->clock);
            for (uint32_t b = a + 1; b <= 200; ++b) {
                const CAgent* B = View(b);
                const AgPoint pb = B->GetPositionAt(view->clock);
                const float dx = pa.x - pb.x, dy = pa.y - pb.y;
                const float contact = A->allegiance == B->allegiance ? 24.0f : 96.0f;
                const float dist = std::sqrt(dx * dx + dy * dy);
                const float gap = dist - contact;
                // Is either one walking towards the other within its cone?
                const auto ahead = [&](const CAgent* walker, float sx, float sy) {
                    const float* v = walker->velocity;
                    const float speedNow = std::sqrt(v[0] * v[0] + v[1] * v[1]);
                    return speedNow > 0 && (v[0] * sx + v[1] * sy) / (speedNow * dist) > 0.5f;
                };
                if (dist == 0 || !(ahead(A, -dx, -dy) || ahead(B, dx, dy))) continue;
                worst = std::min<double>(worst, gap);
                EXPECT_GE(gap, -2 * speed * 0.064f) << a << " " << b << " at " << view->clock;
            }
        }
        if (view->clock > 60000 - 64) break;
    }
    AgNotifyFlush();
    uint32_t arrivals = 0;
    for (const AgRecorded& r : g_agRecorded) {
        if (r.n.kind != 4 && r.n.kind != 5) continue;
        arrivals += r.n.kind == 5;
        ASSERT_TRUE(ended.count(r.n.value)) << r.n.value;
        EXPECT_FALSE(ended[r.n.value]) << "move " << r.n.value << " ended twice";
        ended[r.n.value] = true;
    }
    for (const auto& [w, done] : ended) EXPECT_TRUE(done) << "move " << w;
    std::printf("arrivals %u of 200, closest gap ahead %.2f\n", arrivals, worst);
    EXPECT_GT(arrivals, 100u);  // most walks reach their targets
}

} // namespace
