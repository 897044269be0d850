// HostMp3Synth against the standard's direct formulas (ISO/IEC 11172-3
// 2.4.3.4.10 and A.3) computed in double precision, and the window D
// against the impulse response of libmpg123's synthesis.
#include "Host/Audio/HostMp3Synth.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

// The standard's IMDCT, windowing and overlap-add of one channel, directly.
struct DirectImdct {
    double overlap[32][18] = {};

    static double Window(int type, int i)
    {
        const double longWin = std::sin(kPi / 36 * (i + 0.5));
        switch (type) {
        case 1: return i < 18 ? longWin : i < 24 ? 1.0 : i < 30 ? std::sin(kPi / 12 * (i - 18 + 0.5)) : 0.0;
        case 3: return i < 6 ? 0.0 : i < 12 ? std::sin(kPi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longWin;
        default: return longWin;
        }
    }

    void Run(const float* spectrum, int blockType, bool mixed, double out[18][32])
    {
        for (int sb = 0; sb < 32; ++sb) {
            const float* X = spectrum + 18 * sb;
            double z[36] = {};
            if (blockType == 2 && !(mixed && sb < 2)) {
                for (int w = 0; w < 3; ++w)
                    for (int i = 0; i < 12; ++i) {
                        double x = 0;
                        for (int k = 0; k < 6; ++k)
                            x += X[3 * k + w] * std::cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
                        z[6 + 6 * w + i] += x * std::sin(kPi / 12 * (i + 0.5));
                    }
            } else {
                const int type = blockType == 2 ? 0 : blockType;
                for (int i = 0; i < 36; ++i) {
                    double x = 0;
                    for (int k = 0; k < 18; ++k)
                        x += X[k] * std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
                    z[i] = x * Window(type, i);
                }
            }
            for (int t = 0; t < 18; ++t) {
                double value = z[t] + overlap[sb][t];
                if ((sb & 1) && (t & 1))
                    value = -value;
                out[t][sb] = value;
                overlap[sb][t] = z[18 + t];
            }
        }
    }
};

// The standard's synthesis filterbank, directly: V shifted by 64 per slot.
struct DirectPolyphase {
    double v[1024] = {};

    void Run(const float in[18][32], double out[576])
    {
        for (int t = 0; t < 18; ++t) {
            std::memmove(v + 64, v, sizeof(double) * 960);
            for (int i = 0; i < 64; ++i) {
                double sum = 0;
                for (int k = 0; k < 32; ++k)
                    sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * in[t][k];
                v[i] = sum;
            }
            double u[512];
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 32; ++j) {
                    u[64 * i + j] = v[128 * i + j];
                    u[64 * i + 32 + j] = v[128 * i + 96 + j];
                }
            for (int j = 0; j < 32; ++j) {
                double sum = 0;
                for (int i = 0; i < 16; ++i)
                    sum += u[j + 32 * i] * (g_hostMp3SynthWindow[j + 32 * i] / 65536.0);
                out[32 * t + j] = sum;
            }
        }
    }
};

// A granule of random lines whose size falls off with frequency, as in
// music; full scale of the output is 1.0.
std::vector<float> RandomSpectrum(std::mt19937& rng, uint32_t subbands = 32)
{
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> spectrum(576, 0.0f);
    for (uint32_t i = 0; i < 18 * subbands; ++i)
        spectrum[i] = normal(rng) * 0.08f / (1.0f + float(i) / 60.0f);
    return spectrum;
}

struct BlockCase {
    int blockType;
    bool mixed;
};

TEST(HostMp3Synth, ImdctMatchesTheDirectFormulaForEveryBlockType)
{
    const BlockCase cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {2, true}};
    std::mt19937 rng(7);
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "block type " << c.blockType << (c.mixed ? " mixed" : ""));
        HostMp3SynthChannel channel;
        HostMp3SynthReset(&channel);
        DirectImdct direct;
        double worst = 0;
        // Several granules, the neighbours of another type, so the overlap
        // of one block type is added to the next.
        for (int granule = 0; granule < 4; ++granule) {
            const int type = granule % 2 ? c.blockType : 0;
            const std::vector<float> spectrum = RandomSpectrum(rng);
            float fast[18][32];
            double exact[18][32];
            HostMp3SynthImdct(&channel, spectrum.data(), uint32_t(type), c.mixed, 32, fast);
            direct.Run(spectrum.data(), type, c.mixed, exact);
            for (int t = 0; t < 18; ++t)
                for (int sb = 0; sb < 32; ++sb)
                    worst = std::max(worst, std::fabs(fast[t][sb] - exact[t][sb]));
        }
        EXPECT_LE(worst, 1e-5);
        EXPECT_GT(worst, 0.0);   // the two really are different computations
    }
}

TEST(HostMp3Synth, PolyphaseMatchesTheDirectFormula)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> normal(0.0f, 0.05f);
    HostMp3SynthChannel channel;
    HostMp3SynthReset(&channel);
    DirectPolyphase direct;
    double worst = 0, largest = 0;
    // Four granules: the V buffer (16 slots deep) is full from the second on.
    for (int granule = 0; granule < 4; ++granule) {
        float in[18][32];
        for (auto& slot : in)
            for (float& value : slot)
                value = normal(rng);
        float fast[576];
        double exact[576];
        HostMp3SynthPolyphase(&channel, in, fast);
        direct.Run(in, exact);
        for (int i = 0; i < 576; ++i) {
            worst = std::max(worst, std::fabs(fast[i] - exact[i]));
            largest = std::max(largest, std::fabs(exact[i]));
        }
    }
    EXPECT_LE(worst, 1e-5);
    EXPECT_GT(largest, 0.1);   // the signal is not trivially small
}

TEST(HostMp3Synth, SubbandLimitGivesTheSameOutputAsTheFullTransform)
{
    std::mt19937 rng(3);
    const BlockCase cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {2, true}};
    for (const BlockCase& c : cases)
        for (uint32_t limit : {0u, 1u, 2u, 9u, 31u}) {
            SCOPED_TRACE(testing::Message() << "block type " << c.blockType << " limit " << limit);
            HostMp3SynthChannel limited, full;
            HostMp3SynthReset(&limited);
            HostMp3SynthReset(&full);
            // A full granule first leaves overlap in every subband; then
            // granules with bands limit..31 zero.
            for (int granule = 0; granule < 3; ++granule) {
                const std::vector<float> spectrum = RandomSpectrum(rng, granule == 0 ? 32 : limit);
                int16_t a[576], b[576];
                HostMp3SynthGranule(&limited, spectrum.data(), uint32_t(c.blockType), c.mixed,
                                    granule == 0 ? 32 : limit, a, 1);
                HostMp3SynthGranule(&full, spectrum.data(), uint32_t(c.blockType), c.mixed, 32, b, 1);
                ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "granule " << granule;
            }
            for (int sb = 0; sb < 32; ++sb)
                for (int t = 0; t < 18; ++t)
                    ASSERT_EQ(limited.overlap[t][sb], full.overlap[t][sb]);
        }
}

TEST(HostMp3Synth, PcmConversionRoundsAndSaturates)
{
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {0.0f, 0},           {0.4f / 32768, 0},     {0.5f / 32768, 0},      {1.5f / 32768, 2},
        {-1.5f / 32768, -2}, {-0.6f / 32768, -1},   {1.0f, 32767},          {32767.4f / 32768, 32767},
        {-1.0f, -32768},     {-1.5f, -32768},       {2.0f, 32767},          {1234.6f / 32768, 1235},
        {NAN, 32767},        {INFINITY, 32767},     {-INFINITY, -32768},
    };
    for (const Case& c : cases) {
        int16_t out[2] = {111, 111};
        HostMp3SynthToPcm(&c.in, 1, out, 2);
        EXPECT_EQ(c.out, out[0]) << c.in * 32768;
        EXPECT_EQ(111, out[1]);   // the stride skips the other channel
    }
    // The table twice over as one block (eight at a time, then one by one,
    // so each case goes both ways), with a stride, and as interleaved pairs
    // (left the table, right reversed).
    constexpr uint32_t n = 2 * (sizeof(cases) / sizeof(cases[0]));
    const auto expected = [&](uint32_t i) { return cases[i % (n / 2)].out; };
    float in[n], reversed[n];
    for (uint32_t i = 0; i < n; ++i) {
        in[i] = cases[i % (n / 2)].in;
        reversed[n - 1 - i] = in[i];
    }
    int16_t block[n], strided[3 * n], pairs[2 * n];
    HostMp3SynthToPcm(in, n, block, 1);
    std::fill(std::begin(strided), std::end(strided), int16_t(111));
    HostMp3SynthToPcm(in, n, strided, 3);
    HostMp3SynthToPcmStereo(in, reversed, n, pairs);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "sample " << i << " " << in[i] * 32768);
        EXPECT_EQ(expected(i), block[i]);
        EXPECT_EQ(expected(i), strided[3 * i]);
        EXPECT_EQ(111, strided[3 * i + 1]);
        EXPECT_EQ(111, strided[3 * i + 2]);
        EXPECT_EQ(expected(i), pairs[2 * i]);
        EXPECT_EQ(expected(n - 1 - i), pairs[2 * i + 1]);
    }
}

// The window D: the standard's size and centre value, and every entry that
// reaches the output against libmpg123. A Layer I frame with one sample in
// subband 0 makes the decoder's output sample n = 32t + j equal to
// D[n] x V[j + 32 (t odd)] x s, with V[i] = cos((16 + i) pi / 64) (A.3); the
// ratio to sample 256 then gives D[n] x 65536 independently of libmpg123's
// scale. V[16] is 0 for every input, so D[64m + 16] never reaches the output
// and cannot be measured; those eight follow from the window's symmetry.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t bit = 0;
    void Put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i, ++bit) {
            if (bit % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bit % 8));
        }
    }
};

std::vector<uint8_t> LayerOneFrame(bool impulse)
{
    BitWriter w;
    // MPEG-1 Layer I, no checksum, 448 kbit/s, 48 kHz, mono: 448 bytes.
    w.Put(0xFFF, 12), w.Put(1, 1), w.Put(3, 2), w.Put(1, 1);
    w.Put(14, 4), w.Put(1, 2), w.Put(0, 2), w.Put(3, 2), w.Put(0, 6);
    for (int sb = 0; sb < 32; ++sb)
        w.Put(impulse && sb == 0 ? 14 : 0, 4);   // 15-bit samples in subband 0
    if (impulse) {
        w.Put(0, 6);   // scale factor 2.0
        for (int s = 0; s < 12; ++s)
            w.Put(s == 0 ? 0x7FFF : 0x3FFF, 15);   // largest value, then zeros
    }
    w.bytes.resize(448, 0);
    return w.bytes;
}

TEST(HostMp3Synth, WindowIsTheStandardsTable)
{
    static_assert(sizeof(g_hostMp3SynthWindow) / sizeof(g_hostMp3SynthWindow[0]) == 512);
    EXPECT_EQ(75038, g_hostMp3SynthWindow[256]);
    EXPECT_EQ(0, g_hostMp3SynthWindow[0]);

    ASSERT_EQ(MPG123_OK, mpg123_init());
    int error = 0;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> handle(mpg123_new(nullptr, &error), mpg123_delete);
    ASSERT_TRUE(handle);
    mpg123_handle* h = handle.get();
    mpg123_format_none(h);
    ASSERT_EQ(MPG123_OK, mpg123_format(h, 48000, MPG123_MONO, MPG123_ENC_FLOAT_32));
    ASSERT_EQ(MPG123_OK, mpg123_open_feed(h));
    std::vector<uint8_t> stream = LayerOneFrame(true);
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> silent = LayerOneFrame(false);
        stream.insert(stream.end(), silent.begin(), silent.end());
    }
    ASSERT_EQ(MPG123_OK, mpg123_feed(h, stream.data(), stream.size()));
    std::vector<float> out;
    std::vector<unsigned char> buffer(16384);
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(h, buffer.data(), buffer.size(), &done);
        const float* samples = reinterpret_cast<const float*>(buffer.data());
        out.insert(out.end(), samples, samples + done / sizeof(float));
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    ASSERT_GE(out.size(), 512u);

    auto vValue = [](int n) { return std::cos((16 + n % 32 + 32 * ((n / 32) & 1)) * kPi / 64); };
    const double unit = out[256] / vValue(256) / 75038.0;
    int measured = 0;
    for (int n = 0; n < 512; ++n) {
        if (n % 64 == 16) {
            EXPECT_EQ(-g_hostMp3SynthWindow[512 - n], g_hostMp3SynthWindow[n]) << n;
            continue;
        }
        EXPECT_EQ(std::lround(out[n] / vValue(n) / unit), g_hostMp3SynthWindow[n]) << "D[" << n << "]";
        ++measured;
    }
    EXPECT_EQ(504, measured);
}

} // namespace
