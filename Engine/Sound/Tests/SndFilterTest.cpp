// The level meter against a numpy model of its follower (float32, step by
// step), its reader, and the chain calls with a recording filter.
#include "Engine/Sound/SndFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/KvTest.h"

namespace {

const char* kModel = R"(
import sys
import numpy as np
rate, channels, period, amplitude, lead, count = (int(v) for v in sys.stdin.read().split())
f = np.float32
block = rate // 1000
level = f(0); velocity = f(0); peak = f(0); n = 0
ring = []
for i in range(count):
    if n == block:
        target = f(peak) * f(2.7465820e-5)
        delta = f(f(target - level) - velocity)
        delta = min(max(delta, f(-0.00004)), f(0.00009))
        velocity = f(velocity + delta)
        level = f(level + velocity)
        if level < 0:
            level = f(0); velocity = f(0)
        elif level > f(0.4):
            level = f(0.4); velocity = f(0)
        ring.append(level)
        n = 0; peak = f(0)
    frame = i // channels - lead
    sample = 0 if period == 0 or frame < 0 else (amplitude if (frame // (period // 2)) % 2 == 0 else -amplitude - 1)
    peak = max(peak, f(abs(sample)))
    n += 1
print(' '.join('%.9g' % v for v in ring))
)";

// A square wave of the given period in frames (0: silence), interleaved,
// after lead frames of silence.
std::vector<int16_t> Square(uint32_t channels, uint32_t period, int32_t amplitude, uint32_t count, uint32_t lead = 0)
{
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t frame = int64_t(i / channels) - lead;
        samples[i] = period == 0 || frame < 0
                         ? 0
                         : int16_t((frame / (period / 2)) % 2 == 0 ? amplitude : -amplitude - 1);
    }
    return samples;
}

SndWaveFormat Format(uint32_t rate, uint16_t channels)
{
    return {1, channels, rate, rate * channels * 2, uint16_t(channels * 2), 16, 0};
}

struct Meter {
    CSndFilter* filter;
    explicit Meter(uint32_t rate, uint16_t channels, uint32_t ringSize) : filter(SndFilterCreate(nullptr))
    {
        const SndWaveFormat format = Format(rate, channels);
        filter->FilterInit(&format, ringSize);
    }
    ~Meter() { SndFilterChainRelease(filter); }
    float Read()
    {
        float level = -1.0f;
        filter->FilterGetLevel(&level);
        return level;
    }
};

struct ModelCase {
    const char* name;   // signal: a square of period frames at amplitude
    uint32_t rate;
    uint16_t channels;
    uint32_t period;
    int32_t amplitude;
    uint32_t count;
};

TEST(SndFilter, LevelsFollowTheModel)
{
    // The reader starts at block 200, so each signal begins after 200
    // blocks of silence and the ring is read back from there.
    const ModelCase cases[] = {
        {"silence", 44100, 2, 0, 0, 44100},
        {"full-scale square", 44100, 2, 100, 32767, 2 * 44100 * 3},
        {"quiet square, mono", 22050, 1, 50, 3000, 22050 * 2},
        {"square at 8 kHz", 8000, 1, 16, 20000, 8000 * 4},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t lead = 200 * (c.rate / 1000) / c.channels;
        const std::vector<int16_t> samples = Square(c.channels, c.period, c.amplitude, c.count, lead);
        Meter meter(c.rate, c.channels, c.count);   // more entries than blocks: no wrap
        // Fed in uneven pieces, as the decoder hands over frames.
        for (uint32_t at = 0; at < c.count;) {
            const uint32_t n = std::min<uint32_t>(c.count - at, 1151 + at % 7);
            SndFilterChainProcess(meter.filter, samples.data() + at, n * 2);
            at += n;
        }
        std::ostringstream input;
        input << c.rate << ' ' << c.channels << ' ' << c.period << ' ' << c.amplitude << ' ' << lead << ' '
              << c.count;
        std::istringstream output(KvRunPython(kModel, input.str()));
        std::vector<float> model;
        for (float v; output >> v;)
            model.push_back(v);
        ASSERT_GT(model.size(), 400u);

        // With an advance of 1 each read returns one entry and moves one on.
        SndFilterChainSetAdvance(meter.filter, 1);
        std::vector<float> ring;
        for (size_t i = 200; i < model.size(); ++i)
            ring.push_back(meter.Read());
        EXPECT_EQ(0.0f, meter.Read());   // caught up with the writer
        for (size_t i = 0; i < ring.size(); ++i)
            ASSERT_NEAR(model[200 + i], ring[i], 1e-6) << "block " << 200 + i;
        // A slow follower: the rise per block grows by at most 0.00009, and
        // the level stays within 0..0.4.
        float previousRise = ring[0];   // block 199 closed silent, at 0
        for (size_t i = 0; i + 1 < ring.size(); ++i) {
            const float rise = ring[i + 1] - ring[i];
            EXPECT_LE(rise - previousRise, 0.00009f + 1e-7f) << i;
            previousRise = rise;
            EXPECT_GE(ring[i], 0.0f);
            EXPECT_LE(ring[i], 0.4f);
        }
        if (c.period == 0) {
            EXPECT_EQ(std::vector<float>(ring.size(), 0.0f), ring);
        }
        if (c.amplitude == 32767) {
            // Driven to the cap and held there.
            EXPECT_FLOAT_EQ(0.4f, ring.back());
            EXPECT_FLOAT_EQ(0.4f, ring[ring.size() / 2]);
        }
    }
}

TEST(SndFilter, ReaderRules)
{
    const std::vector<int16_t> signal = Square(1, 20, 8000, 44100);
    const uint32_t blockBytes = 44 * 2;
    // A second meter with the same data, read one entry at a time, gives
    // the ring from block 200 on.
    Meter reference(44100, 1, 1000);
    SndFilterChainProcess(reference.filter, signal.data(), 301 * blockBytes);
    SndFilterChainSetAdvance(reference.filter, 1);
    std::vector<float> ring(200, 0.0f);
    for (int i = 200; i < 300; ++i)
        ring.push_back(reference.Read());
    ASSERT_GT(ring[200], 0.0f);

    Meter meter(44100, 1, 1000);
    // Before any data: the current level (0), whatever the advance.
    SndFilterChainSetAdvance(meter.filter, 5);
    EXPECT_EQ(0.0f, meter.Read());
    SndFilterChainSetAdvance(meter.filter, 0);
    EXPECT_EQ(0.0f, meter.Read());

    // 300 closed blocks (the 301st is still open).
    SndFilterChainProcess(meter.filter, signal.data(), 301 * blockBytes);
    EXPECT_EQ(ring[299], meter.Read());   // no advance: the current level
    SndFilterChainSetAdvance(meter.filter, 60);
    EXPECT_EQ(ring[200], meter.Read());   // the reader starts at block 200
    EXPECT_EQ(ring[260], meter.Read());
    // The step stopped at the write index: caught up, 0 until more data.
    EXPECT_EQ(0.0f, meter.Read());
    EXPECT_EQ(0.0f, meter.Read());
    SndFilterChainProcess(meter.filter, signal.data() + 301 * 44, blockBytes);
    EXPECT_GT(meter.Read(), 0.0f);
    EXPECT_EQ(0.0f, meter.Read());
    // Rewinding reads from block 200 again.
    SndFilterChainRewind(meter.filter);
    EXPECT_EQ(ring[200], meter.Read());
}

TEST(SndFilter, SmallRingWrapsAndStaysInside)
{
    // A ring smaller than the read start: reading begins at its remainder.
    const std::vector<int16_t> loud = Square(2, 20, 30000, 48000);
    Meter meter(48000, 2, 150);
    SndFilterChainSetAdvance(meter.filter, 7);
    SndFilterChainProcess(meter.filter, loud.data(), uint32_t(loud.size() * 2));
    for (int i = 0; i < 1000; ++i) {
        const float level = meter.Read();
        EXPECT_GE(level, 0.0f);
        EXPECT_LE(level, 0.4f);
    }
}

TEST(SndFilter, DecodeThreadAndReaderRunTogether)
{
    const std::vector<int16_t> loud = Square(2, 40, 32000, 96000);
    Meter meter(48000, 2, 200000);
    SndFilterChainSetAdvance(meter.filter, 3);
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        for (int round = 0; round < 20; ++round)
            SndFilterChainProcess(meter.filter, loud.data(), uint32_t(loud.size() * 2));
        done = true;
    });
    uint32_t reads = 0;
    while (!done) {
        const float level = meter.Read();
        ASSERT_GE(level, 0.0f);
        ASSERT_LE(level, 0.4f);
        ++reads;
    }
    decoder.join();
    EXPECT_GT(reads, 0u);
}

// A recording filter for the chain calls.
std::vector<std::string> g_calls;

class CRecordingFilter : public CSndFilter {
public:
    explicit CRecordingFilter(std::string name) : m_name(std::move(name)) {}
    ~CRecordingFilter() override { g_calls.push_back(m_name + " destroyed"); }
    void FilterGetLevel(float* level) override { *level = 0.0f; }
    void FilterProcess(const int16_t*, uint32_t bytes) override
    {
        g_calls.push_back(m_name + " process " + std::to_string(bytes));
    }
    void FilterRewind() override { g_calls.push_back(m_name + " rewind"); }
    std::string m_name;
};

TEST(SndFilter, ChainCalls)
{
    g_calls.clear();
    auto* first = new CRecordingFilter("a");
    auto* last = new CRecordingFilter("b");
    first->m_next = last;
    const int16_t samples[4] = {};
    SndFilterChainProcess(first, samples, 8);
    SndFilterChainRewind(first);
    SndFilterChainSetAdvance(first, 17);
    EXPECT_EQ(17u, first->m_readAdvance.load());
    EXPECT_EQ(17u, last->m_readAdvance.load());
    // The chain's count is its last filter's.
    SndFilterChainAddRef(first);
    EXPECT_EQ(1u, first->m_refCount.load());
    EXPECT_EQ(2u, last->m_refCount.load());
    SndFilterChainRelease(first);
    SndFilterChainRelease(first);
    EXPECT_EQ((std::vector<std::string>{"a process 8", "b process 8", "a rewind", "b rewind", "b destroyed"}),
              g_calls);
    first->m_next = nullptr;
    SndFilterChainRelease(first);
    EXPECT_EQ("a destroyed", g_calls.back());
    // Null chains are empty.
    SndFilterChainProcess(nullptr, samples, 8);
    SndFilterChainRelease(nullptr);
}

TEST(SndFilter, CallerErrorsAssert)
{
    int argument = 0;
    KV_EXPECT_ASSERTS("SndFilter\\.cpp", "argument == nullptr", SndFilterCreate(&argument));
    KV_EXPECT_ASSERTS("SndFilter\\.cpp", "format", SndFilterCreate(nullptr)->FilterInit(nullptr, 100));
}

} // namespace
