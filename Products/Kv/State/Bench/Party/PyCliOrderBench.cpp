// The party client's display order: lookups by agent and by player after a
// burst of membership changes (one rebuild, then binary searches), beside
// the same lookups with the order rebuilt for every query, the cost a
// client without the order-stale flag would pay. A party of 12 players,
// 7 heroes, 4 henchmen and 64 minions; 200 changes per burst.
#include <benchmark/benchmark.h>

#include "Base/rtl/Prop.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/PyCliInt.h"

#include <cstdint>

namespace {

struct CPartyContext {
    CPartyContext()
    {
        PropRegisterCtor(CLI_SLOT_PARTY, [] { return PyCliContextCreate(); });
        PropRegisterDtor(CLI_SLOT_PARTY, [](void* c) { PyCliContextDestroy(c); });
        previous = PropGetContext();
        context = PropCreate(0);
        PropSetContext(context);
        PyCliContext* ctx = PyCliCtx();
        ctx->parties.resize(2);
        ctx->parties[1] = PyCliTakeRecord(ctx, 1);
        PyCliParty* p = ctx->parties[1].get();
        for (uint32_t i = 0; i < 12; ++i)
            p->players.push_back({100 + i, 0, 0});
        for (uint32_t i = 0; i < 7; ++i)
            p->heroes.push_back({200 + i, 100 + i, 0, 0, 0, 0});
        for (uint32_t i = 0; i < 4; ++i)
            p->henchmen.push_back({300 + i, {}, 0, 0});
        for (uint32_t i = 0; i < 64; ++i)
            p->minions.push_back(400 + i);
        p->orderStale = true;
        party = p;
    }
    ~CPartyContext()
    {
        PropSetContext(previous);
        PropDestroy(context);
    }
    PropContext* previous;
    PropContext* context;
    PyCliParty* party;
};

// A burst of membership changes (each marks the order stale), then a
// lookup of every member.
void LookupsAfterBurst(benchmark::State& state, bool rebuildEach)
{
    CPartyContext party;
    for (auto _ : state) {
        for (int change = 0; change < 200; ++change) {
            party.party->minions.back() ^= 1;
            party.party->orderStale = true;
        }
        uint32_t found = 0;
        for (uint32_t agent = 200; agent < 464; ++agent) {
            if (rebuildEach)
                party.party->orderStale = true;
            found += PyCliFindOrderByAgent(1, agent) != nullptr;
        }
        for (uint32_t player = 100; player < 112; ++player) {
            if (rebuildEach)
                party.party->orderStale = true;
            found += PyCliFindOrderByPlayer(1, player) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
}

void BM_PartyLookupsOneRebuild(benchmark::State& state) { LookupsAfterBurst(state, false); }
void BM_PartyLookupsRebuildEach(benchmark::State& state) { LookupsAfterBurst(state, true); }

BENCHMARK(BM_PartyLookupsOneRebuild);
BENCHMARK(BM_PartyLookupsRebuildEach);

} // namespace

