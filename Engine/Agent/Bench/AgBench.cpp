// The cost of the agent tables per frame with a busy town's 300 agents on
// the tests' fake map, three cases in one run:
//   A  the floor: 300 standing agents, a 16 ms frame (AgAdvanceTime(16));
//   B  300 agents walking between random points on the view table, with
//      contacts, detours round the map's obstacles and warnings;
//   C  B as the game server drives it: moves by message 30 on the server
//      table, a time tick (19) every 100 ms, and the tracker steering every
//      view copy after its server copy.
// Each reports ms_per_frame; the last entry reports the ratios B/A and C/A.
#include <benchmark/benchmark.h>

#include <bit>
#include <random>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Agent/Bench/AgBenchRatios.h"
#include "Engine/Agent/Tests/AgFakeMap.h"
#include "TestSupport/KvBench.h"

namespace {

constexpr uint32_t kAgents = 300;
constexpr float kSide = 4000.0f;
double g_msPerFrame[3] = {0, 0, 0};

void Ignore(const AgNotification*) {}

AgFactoryResult Factory(uint32_t, uint32_t, uint32_t)
{
    return AgFactoryResult{Ignore, nullptr};
}

uint32_t B(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// A property context with a manager, the map bounds, type 1 and the agents.
class Town {
public:
    explicit Town(bool passable)
    {
        previous_ = PropGetContext();
        context_ = PropCreate(PROP_FLAG_BARE);
        PropSetContext(context_);
        mgr_ = AgCreateManager();
        PropSetSlot(AG_MGR_SLOT, mgr_);
        const float rect[4] = {0, 0, kSide, kSide};
        AgSetMapBounds(rect);
        AgRegisterType(1, Factory);
        g_agFakeMap = AgFakeMap{};
        for (int k = 0; k < 12; ++k) g_agFakeMap.obstacles.push_back({Coord(), Coord(), 60.0f});
        for (uint32_t id = 1; id <= kAgents; ++id) {
            AgCreateRecord r;
            r.id = id;
            r.agentType = 1;
            r.flags = passable ? static_cast<uint32_t>(AG_FLAG_PASSABLE) : static_cast<uint32_t>(AG_FLAG_STEERS);
            r.speed = 150.0f + static_cast<float>(rng_() % 150);
            r.radius = 20.0f;
            r.innerRadius = 10.0f;
            r.position = AgPoint{Coord(), Coord(), 0, 0};
            r.legEnd = r.finalTarget = AgPointUnset();
            AgCreateBoth(r);
        }
        AgNotifyFlush();
    }
    ~Town()
    {
        AgDestroyManager(mgr_);
        PropSetSlot(AG_MGR_SLOT, nullptr);
        PropSetContext(previous_);
        PropDestroy(context_);
    }
    float Coord() { return 200.0f + static_cast<float>(rng_() % 3600); }
    uint32_t Pick() { return 1 + rng_() % kAgents; }
    CAgentMgr* mgr_ = nullptr;
    std::mt19937 rng_{5};

private:
    PropContext* previous_ = nullptr;
    PropContext* context_ = nullptr;
};

template <class Frame>
void Measure(benchmark::State& state, int which, Frame frame)
{
    g_msPerFrame[which] = KvMeasureFrames(state, frame);
}

void BM_A_StandingFloor(benchmark::State& state)
{
    Town town(false);
    Measure(state, 0, [] { AgAdvanceTime(16); });
}
BENCHMARK(BM_A_StandingFloor)->Unit(benchmark::kMillisecond);

void BM_B_WalkingOnTheViewTable(benchmark::State& state)
{
    Town town(false);
    uint32_t frame = 0;
    Measure(state, 1, [&] {
        // Every fourth frame a few agents that stand get a new target.
        if (++frame % 4 == 0) {
            for (int k = 0; k < 20; ++k) {
                CAgent* view = AgFind(town.mgr_, 1, town.Pick());
                if (view->Moving()) continue;
                view->MoveTo(AgPoint{town.Coord(), town.Coord(), 0, 0}, 0, -1);
            }
        }
        AgAdvanceTime(16);
    });
    uint32_t moving = 0;
    for (uint32_t id = 1; id <= kAgents; ++id) moving += AgFind(town.mgr_, 1, id)->Moving() ? 1 : 0;
    state.counters["walking"] = moving;
}
BENCHMARK(BM_B_WalkingOnTheViewTable)->Unit(benchmark::kMillisecond);

void BM_C_DrivenByMessages(benchmark::State& state)
{
    Town town(false);
    uint32_t frame = 0;
    uint32_t sinceTick = 0;
    Measure(state, 2, [&] {
        if (++frame % 4 == 0) {
            for (int k = 0; k < 20; ++k) {
                const uint32_t id = town.Pick();
                if (AgFind(town.mgr_, 0, id)->Moving()) continue;
                const uint32_t move[] = {30, id, B(town.Coord()), B(town.Coord()), 0, 0};
                AgMsgMoveTo(move, nullptr);
            }
        }
        sinceTick += 16;
        if (sinceTick >= 100) {
            const uint32_t tick[] = {19, sinceTick};
            AgMsgTimeTick(tick, nullptr);
            sinceTick = 0;
        }
        AgAdvanceTime(16);
    });
}
BENCHMARK(BM_C_DrivenByMessages)->Unit(benchmark::kMillisecond);

void BM_Ratios(benchmark::State& state)
{
    AgBenchRatios(state, g_msPerFrame);
}
BENCHMARK(BM_Ratios)->Iterations(1);

} // namespace
