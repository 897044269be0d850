// What the game state costs: the busy-town stream (Tests/busy_town.py,
// about 7,500 messages of agent values, effects, buffs, skill bars, chat,
// guild members, the own party's players and an inventory) delivered from memory to a keyed message
// connection, enciphered as the server sends it, in 4 KiB deliveries.
//
// - MessageLayer: the message layer alone. A protocol of the stream's
//   receive layouts whose handlers only count: deciphering, unpacking and
//   dispatch.
// - GameState: the game protocol as the game library registers it, on the
//   call the game session makes for every delivery (MsgOnReceive), into the
//   real game-state modules of a fresh property context, with a counting
//   observer of their UI messages. The modules' neighbours outside the game
//   state (avatars, frames, downloads) are the state tests' recording fakes.
//
// Figures: messages/s of each, and on GameState the ratio b_over_a of its
// rate to MessageLayer's rate in the same run (run MessageLayer first: the
// benchmarks run in registration order).
//
// - Interleaved: both in turn, a MessageLayer delivery then a GameState one
//   with frames, in every iteration, so that a machine loaded by others
//   weighs on both alike. Its figures are the game state's time over the
//   message layer's: cost_ratio in wall time, cpu_ratio in the thread's
//   processor time. With quiet_fakes:1 the fakes keep no texts of their
//   calls: formatting them is the tests' cost, not the game state's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

namespace {

constexpr uint32_t kCountingProtocol = 0x65;
constexpr uint32_t kDelivery = 4096;

struct Stream {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> ciphered;
    std::vector<uint32_t> codes;   // in order
    bool ok = false;
};

const uint8_t kMaterial[MSG_SECRET_BYTES] = {7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3, 6};

// The stream's wire bytes from the generator, its codes read back by the
// game protocol's layouts, and the bytes enciphered as the server sends them.
const Stream& TheStream()
{
    static Stream stream = [] {
        Stream s;
        char pattern[] = "/tmp/kv-state-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return s;
        const std::string dir = pattern;
        const std::string command = "python3 '" + std::string(KV_SOURCE_DIR) +
                                    "/Products/Kv/State/Tests/busy_town.py' '" + dir + "' --seed 7 --party 1 > /dev/null";
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(dir + "/stream.bin", std::ios::binary);
            s.plain.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove_all(dir);
        s.ciphered = s.plain;
        MsgRc4State server;
        MsgRc4Init(&server, kMaterial, MSG_SECRET_BYTES);
        MsgRc4Crypt(&server, s.ciphered.data(), s.ciphered.data(), uint32_t(s.ciphered.size()));
        s.ok = !s.plain.empty();
        return s;
    }();
    return stream;
}

// A connection of protocol keyed without the key agreement: an unusable
// parameter block leaves the secret zero, so the key reply carries the key
// material itself.
CMsgConn* OpenKeyed(uint32_t protocol)
{
    MsgDhParams none{};
    CMsgConn* conn = MsgConnOpen(nullptr, protocol, nullptr, sizeof none, &none, MSG_SECRET_BYTES, kMaterial);
    std::vector<uint8_t> reply = {1, 22};
    reply.insert(reply.end(), kMaterial, kMaterial + MSG_SECRET_BYTES);
    if (conn != nullptr && MsgOnReceive(conn, reply.data(), uint32_t(reply.size()), nullptr) == 0) {
        MsgConnClose(conn, 0, 0);
        return nullptr;
    }
    return conn;
}

// Delivers the enciphered stream; false when the connection failed. With
// frames, each delivery ends a frame as the client's does: the texts built
// during it go back to the pool.
bool Deliver(CMsgConn* conn, const std::vector<uint8_t>& bytes, bool frames = false)
{
    for (size_t at = 0; at < bytes.size(); at += kDelivery) {
        const uint32_t n = uint32_t(std::min<size_t>(kDelivery, bytes.size() - at));
        if (MsgOnReceive(conn, bytes.data() + at, n, nullptr) == 0)
            return false;
        if (frames)
            TextBufferRecycleAll();
    }
    return true;
}

// One timed delivery of the stream to a new keyed connection of protocol
// (opened and closed outside the timing); adds its seconds. False when the
// connection could not be made or failed.
bool TimedDelivery(benchmark::State& state, uint32_t protocol, const std::vector<uint8_t>& bytes, double* seconds,
                   bool frames = false)
{
    state.PauseTiming();
    CMsgConn* conn = OpenKeyed(protocol);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = conn != nullptr && Deliver(conn, bytes, frames);
    *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (conn != nullptr)
        MsgConnClose(conn, 0, 0);
    state.ResumeTiming();
    return ok;
}

uint64_t g_counted = 0;
uint32_t CountingHandler(const void*, void*)
{
    ++g_counted;
    return 1;
}

// The counting protocol: the game protocol's receive layouts of every code,
// with the counting handler.
bool RegisterCounting()
{
    static std::vector<MsgHandlerEntry> entries;
    static const bool done = [] {
        MsgProtocol* game = MsgProtocolAcquire(MSG_PROTOCOL_GAME, MSG_SIDE_CLIENT, nullptr);
        if (game == nullptr)
            return false;
        uint32_t sendCount = 0, handlerCount = 0;
        MsgProtocolGetCounts(game, &sendCount, &handlerCount);
        for (uint32_t code = 0; code < handlerCount; ++code)
            if (const MsgHandlerEntry* e = MsgProtocolGetHandler(game, code))
                entries.push_back(MsgHandlerEntry{e->codes, e->length, CountingHandler});
        MsgProtocolRelease(game);
        MsgRegisterProtocol(kCountingProtocol, MSG_SIDE_CLIENT, nullptr, 0, entries.data(), uint32_t(entries.size()));
        return true;
    }();
    return done;
}

double g_rateA = 0;

// Fresh records of the fakes for one delivery; quiet fakes keep no texts of
// their calls, so that their own formatting is not counted as the game state's.
void ResetFakes(bool quiet)
{
    g_stateKit.Reset();
    g_itKit.Reset();
    g_stateKit.quiet = quiet;
    g_itKit.quiet = quiet;
}

class CCountingObserver : public IStateObserver {
public:
    void OnStateMsg(uint32_t, const void*) override { ++count; }
    uint64_t count = 0;
};

void BM_MessageLayer(benchmark::State& state)
{
    const Stream& stream = TheStream();
    if (!stream.ok || !RegisterCounting()) {
        state.SkipWithError("no stream (python3) or no game protocol");
        return;
    }
    uint64_t messages = 0;
    double seconds = 0;
    for (auto _ : state) {
        g_counted = 0;
        const bool ok = TimedDelivery(state, kCountingProtocol, stream.ciphered, &seconds);
        messages += g_counted;
        if (!ok) {
            state.SkipWithError("the message layer refused the stream");
            return;
        }
    }
    g_rateA = seconds > 0 ? double(messages) / seconds : 0;
    state.counters["messages"] = double(messages) / double(state.iterations());
    state.counters["msgs_per_s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MessageLayer)->Unit(benchmark::kMillisecond);

// The game state on the stream, every iteration on a new property context
// (created and destroyed outside the timing), so every module starts empty.
// With frames, each 4 KiB delivery ends a frame as in the client: the texts
// built during it go back to the text pool, which keeps its buffers' grown
// capacity for the next frame.
void GameState(benchmark::State& state, bool frames)
{
    const Stream& stream = TheStream();
    if (!stream.ok) {
        state.SkipWithError("no stream (python3)");
        return;
    }
    CCountingObserver observer;
    StateMsgAddObserver(0x10000000u, 0x1fffffffu, &observer);
    PropContext* const previous = PropGetContext();
    uint64_t messages = 0;
    double seconds = 0;
    const uint64_t perStream = [&] {
        uint64_t n = 0;
        // Every message of the stream is one delivery to a handler.
        g_counted = 0;
        if (RegisterCounting()) {
            CMsgConn* conn = OpenKeyed(kCountingProtocol);
            if (conn != nullptr) {
                Deliver(conn, stream.ciphered);
                MsgConnClose(conn, 0, 0);
            }
            n = g_counted;
        }
        return n;
    }();
    for (auto _ : state) {
        state.PauseTiming();
        PropContext* const context = PropCreate(0);
        PropSetContext(context);
        ResetFakes(false);
        state.ResumeTiming();
        const bool ok = TimedDelivery(state, MSG_PROTOCOL_GAME, stream.ciphered, &seconds, frames);
        messages += perStream;
        state.PauseTiming();
        PropSetContext(previous);
        PropDestroy(context);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the game protocol refused the stream");
            break;
        }
    }
    StateMsgRemoveObserver(&observer);
    const double rate = seconds > 0 ? double(messages) / seconds : 0;
    state.counters["messages"] = double(perStream);
    state.counters["ui_msgs"] = double(observer.count) / double(state.iterations());
    state.counters["msgs_per_s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
    state.counters["b_over_a"] = g_rateA > 0 ? rate / g_rateA : 0;
}

void BM_GameState(benchmark::State& state)
{
    GameState(state, false);
}

void BM_GameStateFrames(benchmark::State& state)
{
    GameState(state, true);
}
BENCHMARK(BM_GameState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameStateFrames)->Unit(benchmark::kMillisecond);

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One delivery of the stream to a new keyed connection of protocol; adds its
// wall and processor seconds. The game protocol's deliveries run on a fresh
// property context (made and destroyed outside the timing).
bool TimedTurn(uint32_t protocol, const std::vector<uint8_t>& bytes, bool frames, bool quiet, double* wall,
               double* cpu)
{
    PropContext* const previous = PropGetContext();
    PropContext* context = nullptr;
    if (protocol == MSG_PROTOCOL_GAME) {
        context = PropCreate(0);
        PropSetContext(context);
        ResetFakes(quiet);
    }
    CMsgConn* conn = OpenKeyed(protocol);
    const double cpu0 = ThreadSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = conn != nullptr && Deliver(conn, bytes, frames);
    *wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *cpu += ThreadSeconds() - cpu0;
    if (conn != nullptr)
        MsgConnClose(conn, 0, 0);
    if (context != nullptr) {
        PropSetContext(previous);
        PropDestroy(context);
    }
    return ok;
}

void BM_Interleaved(benchmark::State& state)
{
    const Stream& stream = TheStream();
    if (!stream.ok || !RegisterCounting()) {
        state.SkipWithError("no stream (python3) or no game protocol");
        return;
    }
    const bool quiet = state.range(0) != 0;
    CCountingObserver observer;
    StateMsgAddObserver(0x10000000u, 0x1fffffffu, &observer);
    double wallA = 0, cpuA = 0, wallB = 0, cpuB = 0;
    for (auto _ : state) {
        if (!TimedTurn(kCountingProtocol, stream.ciphered, false, quiet, &wallA, &cpuA) ||
            !TimedTurn(MSG_PROTOCOL_GAME, stream.ciphered, true, quiet, &wallB, &cpuB)) {
            state.SkipWithError("a protocol refused the stream");
            break;
        }
    }
    StateMsgRemoveObserver(&observer);
    const double n = double(state.iterations());
    state.counters["layer_ms"] = n > 0 ? 1e3 * wallA / n : 0;
    state.counters["state_ms"] = n > 0 ? 1e3 * wallB / n : 0;
    state.counters["cost_ratio"] = wallA > 0 ? wallB / wallA : 0;
    state.counters["cpu_ratio"] = cpuA > 0 ? cpuB / cpuA : 0;
}
BENCHMARK(BM_Interleaved)->ArgName("quiet_fakes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
