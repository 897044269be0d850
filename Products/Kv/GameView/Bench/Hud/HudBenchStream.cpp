// The heads-up display benchmarks' stream, connection and figures (see
// HudBenchStream.h).
#include "Products/Kv/GameView/Bench/Hud/HudBenchStream.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Produces one enciphered message stream, feeds it to keyed connections whole or in shares, and
// turns timed seconds into benchmark counters. The stream is generated on first use and kept for
// the process. It is enciphered as one continuous RC4 run, so a connection must receive it from
// the first byte, in order and without gaps. The per-step figures outlive each case, which lets
// the last case compute ratios against the earlier ones.
const uint8_t kMaterial[MSG_SECRET_BYTES] = {7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3, 6};

// Zero means that the case has not reported yet, so readers test for a positive value before using
// a figure.
double g_msPerStep[HUD_BENCH_CASES] = {};

// Sends the half-open range from..to in pieces of at most 4096 bytes and stops at the first
// refusal: 10000 bytes go as 4096, 4096 and 1808. An empty range succeeds without a call.
bool Deliver(CMsgConn* conn, size_t from, size_t to)
{
    const std::vector<uint8_t>& bytes = HudBenchStream();
    constexpr size_t kDelivery = 4096;
    for (size_t at = from; at < to; at += kDelivery) {
        const uint32_t n = uint32_t(std::min(kDelivery, to - at));
        if (MsgOnReceive(conn, bytes.data() + at, n, nullptr) == 0)
            return false;
    }
    return true;
}

} // namespace

const std::vector<uint8_t>& HudBenchStream()
{
    static const std::vector<uint8_t> stream = [] {
        std::vector<uint8_t> bytes;
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kv-hud-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return bytes;
        const std::string dir = pattern;
        const std::string command = "/usr/bin/python3 '" + std::string(KV_SOURCE_DIR) +
                                    "/Products/Kv/State/Tests/busy_town.py' '" + dir +
                                    "' --seed 7 --party 1 --own " + std::to_string(kHudBenchOwnAgent) + " > /dev/null";
        // A failed generator leaves the bytes empty, which callers test before they run a case.
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(dir + "/stream.bin", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove_all(dir);
        MsgRc4State server;
        MsgRc4Init(&server, kMaterial, MSG_SECRET_BYTES);
        MsgRc4Crypt(&server, bytes.data(), bytes.data(), uint32_t(bytes.size()));
        return bytes;
    }();
    return stream;
}

// An unusable parameter block leaves the secret zero, so the key reply
// carries the key material itself.
CMsgConn* HudBenchOpenGame()
{
    MsgDhParams none{};
    CMsgConn* conn = MsgConnOpen(nullptr, MSG_PROTOCOL_GAME, nullptr, sizeof none, &none, MSG_SECRET_BYTES, kMaterial);
    std::vector<uint8_t> reply = {1, 22};
    reply.insert(reply.end(), kMaterial, kMaterial + MSG_SECRET_BYTES);
    // The key reply has to arrive before any stream bytes. A refused connection is closed here, so
    // the caller owns only a non-null result.
    if (conn != nullptr && MsgOnReceive(conn, reply.data(), uint32_t(reply.size()), nullptr) == 0) {
        MsgConnClose(conn, 0, 0);
        return nullptr;
    }
    return conn;
}

void HudBenchClose(CMsgConn* conn)
{
    if (conn != nullptr)
        MsgConnClose(conn, 0, 0);
}

bool HudBenchDeliverShare(CMsgConn* conn, uint32_t step)
{
    const size_t size = HudBenchStream().size();
    // Multiplying before dividing makes neighbouring shares meet exactly and the last one end at
    // size. With 1000 bytes, step 0 sends 0 to 1, step 1 sends 1 to 3 and step 599 sends 998 to
    // 1000.
    return Deliver(conn, size * step / kHudBenchSteps, size * (step + 1) / kHudBenchSteps);
}

bool HudBenchDeliverAll(CMsgConn* conn)
{
    return Deliver(conn, 0, HudBenchStream().size());
}

void HudBenchReport(benchmark::State& state, HudBenchCase which, double seconds, uint64_t runs)
{
    // Three runs make 1800 steps; 0.9 seconds over them gives 0.5 ms per step and 2000 steps per
    // second.
    const double steps = double(runs) * kHudBenchSteps;
    const double ms = steps > 0 ? seconds * 1000 / steps : 0;
    g_msPerStep[which] = ms;
    state.counters["ms_per_step"] = ms;
    state.counters["steps_per_s"] = seconds > 0 ? steps / seconds : 0;
    const double floor = g_msPerStep[HUD_BENCH_FLOOR];
    if (which == HUD_BENCH_STEADY && floor > 0)
        state.counters["b_over_a"] = ms / floor;
    // (A case left out by a filter gives no ratio.)
    if (which == HUD_BENCH_STATE && floor > 0 && g_msPerStep[HUD_BENCH_STEADY] > 0)
        state.counters["b_over_a"] = g_msPerStep[HUD_BENCH_STEADY] / floor;
    if (which == HUD_BENCH_STATE && floor > 0 && g_msPerStep[HUD_BENCH_STREAM] > 0) {
        const double hud = g_msPerStep[HUD_BENCH_STREAM] - ms;
        state.counters["c_minus_d_ms"] = hud;
        state.counters["c_minus_d_over_a"] = hud / floor;
    }
}

void HudBenchRegisterCases(void (*run)(benchmark::State&, HudBenchCase), int64_t iterations)
{
    static const char* const kNames[HUD_BENCH_CASES] = {"BM_A_Floor", "BM_B_HudSteady", "BM_C_HudStream",
                                                        "BM_D_StateOnly"};
    for (uint32_t c = 0; c < HUD_BENCH_CASES; ++c) {
        const auto which = HudBenchCase(c);
        // The lambda captures by value because it runs after this loop has ended. Manual time
        // counts only what the case reports, which keeps its setup and teardown out of the figure.
        benchmark::RegisterBenchmark(kNames[c], [run, which](benchmark::State& state) { run(state, which); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
    }
}
