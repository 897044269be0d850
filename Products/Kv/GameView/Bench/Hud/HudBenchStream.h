// The heads-up display benchmarks' shared input and timing: the busy-town
// stream (Products/Kv/State/Tests/busy_town.py with the game state's own
// benchmark's seed, one agent the own player's character), enciphered as the server sends it, delivered from
// memory to a keyed game connection in equal shares over the timed UI steps,
// and the figures each case reports.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

struct CMsgConn;

// The UI steps of one run and their length (1/60 s on the manual clock).
constexpr uint32_t kHudBenchSteps = 600;
constexpr uint32_t kHudBenchStepMs = 16;

// The own player's character among the town's agents (--own): made in the
// stream as the login road makes it, its health and energy changing.
constexpr uint32_t kHudBenchOwnAgent = 1007;

// The enciphered stream; empty when the generator failed.
const std::vector<uint8_t>& HudBenchStream();

// A game-protocol connection keyed without the key agreement, as the game
// session's receive path reads it (MsgOnReceive); null when refused.
CMsgConn* HudBenchOpenGame();
void HudBenchClose(CMsgConn* conn);

// Delivers share `step` of kHudBenchSteps equal shares of the stream; false
// when the connection failed.
bool HudBenchDeliverShare(CMsgConn* conn, uint32_t step);
// Delivers the whole stream.
bool HudBenchDeliverAll(CMsgConn* conn);

// The cases, in registration order: A (the floor), B, C, D.
enum HudBenchCase { HUD_BENCH_FLOOR, HUD_BENCH_STEADY, HUD_BENCH_STREAM, HUD_BENCH_STATE, HUD_BENCH_CASES };

// Reports a case's milliseconds per UI step and steps per second from the
// timed seconds of `runs` runs of kHudBenchSteps steps, keeps its figure,
// and on the last case adds the ratios to the floor: b_over_a and
// c_minus_d_over_a (with c_minus_d_ms).
void HudBenchReport(benchmark::State& state, HudBenchCase which, double seconds, uint64_t runs);

// Registers the cases in their order as BM_A_Floor, BM_B_HudSteady,
// BM_C_HudStream and BM_D_StateOnly, each run(state, case) timed on the
// manual clock in milliseconds, `iterations` times.
void HudBenchRegisterCases(void (*run)(benchmark::State&, HudBenchCase), int64_t iterations);
