// HostMp3Synth: inverse MDCT and polyphase synthesis of Layer III granules,
// in place of the sound kit's synthesis routines (see HostMp3Synth.h).
//
// Fast forms, each equal to the standard's formula up to float rounding:
// - IMDCT: the 36-point (12-point) inverse MDCT is an 18-point (6-point)
//   DCT-IV unfolded by its symmetries (x[i] = y[i + 9] for i < 9, -y[26 - i]
//   up to 26, -y[i - 27] above; likewise with 3, 8 and 9 for 12 points), so
//   each subband costs one 18 x 18 (three 6 x 6) products, and the unfold
//   sign is folded into the window. Subbands at and above the caller's limit
//   are zero: their IMDCT is zero, so the output is the overlap alone.
// - Matrixing: V[i] = sum_k cos((16 + i)(2k + 1) pi / 64) S[k] is a 32-point
//   DCT-II X read out as V[0..15] = X[16..31], V[16] = 0, V[17..47] =
//   -X[31..1], V[48..63] = -X[0..15]; the DCT-II runs by the even/odd
//   recursion (X[2m] from the sums, X[2m + 1] = B[m] + B[m + 1] from the
//   scaled differences).
// - Windowing: V is a ring of 1,024 values moving back 64 per time slot, so
//   the standard's U vector is sixteen contiguous runs of 32 and every output
//   sample is a plain product-sum the compiler vectorises.
#include "Host/Audio/HostMp3Synth.h"

#include <cmath>
#include <cstring>

namespace {

struct Tables {
    float dct18[18][18];      // cos(pi / 18 (n + 1/2)(k + 1/2)), [k][n]
    float dct6[6][6];         // cos(pi / 6 (n + 1/2)(k + 1/2)), [k][n]
    float longWindow[4][36];  // window x unfold sign, per block type (2 unused)
    int8_t longSource[36];    // DCT-IV output index of each IMDCT output
    float shortWindow[12];    // window x unfold sign
    int8_t shortSource[12];
    float dctScale[32];       // 1 / (2 cos(pi (2k + 1) / 2N)) for N at [N/2 + k]
    float window[512];        // D / 65536

    Tables()
    {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 18; ++k)
            for (int n = 0; n < 18; ++n)
                dct18[k][n] = float(std::cos(pi / 18 * (n + 0.5) * (k + 0.5)));
        for (int k = 0; k < 6; ++k)
            for (int n = 0; n < 6; ++n)
                dct6[k][n] = float(std::cos(pi / 6 * (n + 0.5) * (k + 0.5)));

        double win[4][36] = {};
        for (int i = 0; i < 36; ++i)
            win[0][i] = std::sin(pi / 36 * (i + 0.5));
        for (int i = 0; i < 36; ++i) {
            // Start window: long rise, flat, short fall, zeros.
            win[1][i] = i < 18 ? win[0][i] : i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0.0;
            // Stop window: zeros, short rise, flat, long fall.
            win[3][i] = i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : win[0][i];
        }
        for (int i = 0; i < 36; ++i) {
            const int source = i < 9 ? i + 9 : i < 27 ? 26 - i : i - 27;
            const double sign = i < 9 ? 1.0 : -1.0;
            longSource[i] = int8_t(source);
            for (int type = 0; type < 4; ++type)
                longWindow[type][i] = float(win[type][i] * sign);
        }
        for (int i = 0; i < 12; ++i) {
            shortSource[i] = int8_t(i < 3 ? i + 3 : i < 9 ? 8 - i : i - 9);
            shortWindow[i] = float(std::sin(pi / 12 * (i + 0.5)) * (i < 3 ? 1.0 : -1.0));
        }
        for (int n = 2; n <= 32; n *= 2)
            for (int k = 0; k < n / 2; ++k)
                dctScale[n / 2 + k] = float(0.5 / std::cos(pi * (2 * k + 1) / (2 * n)));
        for (int i = 0; i < 512; ++i)
            window[i] = float(g_hostMp3SynthWindow[i] / 65536.0);
    }
};

const Tables g_tables;

// DCT-II of N points (unnormalised): X[n] = sum_k x[k] cos(pi n (2k + 1) / 2N).
template <int N>
inline void Dct(const float* x, float* X)
{
    if constexpr (N == 1) {
        X[0] = x[0];
    } else {
        constexpr int H = N / 2;
        float sums[H], diffs[H], even[H], odd[H];
        const float* scale = g_tables.dctScale + H;
        for (int k = 0; k < H; ++k) {
            sums[k] = x[k] + x[N - 1 - k];
            diffs[k] = (x[k] - x[N - 1 - k]) * scale[k];
        }
        Dct<H>(sums, even);
        Dct<H>(diffs, odd);
        for (int m = 0; m < H - 1; ++m) {
            X[2 * m] = even[m];
            X[2 * m + 1] = odd[m] + odd[m + 1];
        }
        X[N - 2] = even[H - 1];
        X[N - 1] = odd[H - 1];
    }
}

// One long-window subband: 18 lines in, 18 time slots out (stride 32).
inline void ImdctLong(const float* lines, const float* window, float* overlap, float* out)
{
    float y[18] = {};
    for (int k = 0; k < 18; ++k) {
        const float value = lines[k];
        const float* row = g_tables.dct18[k];
        for (int n = 0; n < 18; ++n)
            y[n] += value * row[n];
    }
    const int8_t* source = g_tables.longSource;
    for (int t = 0; t < 18; ++t) {
        out[t * 32] = y[source[t]] * window[t] + overlap[t];
        overlap[t] = y[source[18 + t]] * window[18 + t];
    }
}

// One short-window subband: three 6-line windows in (value 3k + w), 18 out.
inline void ImdctShort(const float* lines, float* overlap, float* out)
{
    float z[36] = {};
    for (int w = 0; w < 3; ++w) {
        float y[6] = {};
        for (int k = 0; k < 6; ++k) {
            const float value = lines[3 * k + w];
            for (int n = 0; n < 6; ++n)
                y[n] += value * g_tables.dct6[k][n];
        }
        float* dst = z + 6 + 6 * w;
        for (int i = 0; i < 12; ++i)
            dst[i] += y[g_tables.shortSource[i]] * g_tables.shortWindow[i];
    }
    for (int t = 0; t < 18; ++t) {
        out[t * 32] = z[t] + overlap[t];
        overlap[t] = z[18 + t];
    }
}

} // namespace

void HostMp3SynthReset(HostMp3SynthChannel* channel)
{
    std::memset(channel, 0, sizeof(*channel));
}

void HostMp3SynthImdct(HostMp3SynthChannel* channel, const float spectrum[576], uint32_t blockType, bool mixed,
                       uint32_t subbandLimit, float out[18][32])
{
    if (subbandLimit > 32)
        subbandLimit = 32;
    const uint32_t type = blockType & 3;
    for (uint32_t sb = 0; sb < subbandLimit; ++sb) {
        const float* lines = spectrum + 18 * sb;
        if (type == 2 && !(mixed && sb < 2))
            ImdctShort(lines, channel->overlap[sb], &out[0][sb]);
        else
            ImdctLong(lines, g_tables.longWindow[type == 2 ? 0 : type], channel->overlap[sb], &out[0][sb]);
    }
    for (uint32_t sb = subbandLimit; sb < 32; ++sb) {
        float* overlap = channel->overlap[sb];
        for (int t = 0; t < 18; ++t) {
            out[t][sb] = overlap[t];
            overlap[t] = 0.0f;
        }
    }
    // Frequency inversion: odd time slots of odd subbands change sign.
    for (int t = 1; t < 18; t += 2)
        for (int sb = 1; sb < 32; sb += 2)
            out[t][sb] = -out[t][sb];
}

void HostMp3SynthPolyphase(HostMp3SynthChannel* channel, const float in[18][32], float out[576])
{
    const float* window = g_tables.window;
    float* v = channel->v;
    for (int t = 0; t < 18; ++t) {
        const uint32_t offset = (channel->vOffset - 64) & 1023;
        channel->vOffset = offset;
        float X[32];
        Dct<32>(in[t], X);
        float* fresh = v + offset;
        for (int i = 0; i < 16; ++i)
            fresh[i] = X[16 + i];
        fresh[16] = 0.0f;
        for (int i = 17; i < 48; ++i)
            fresh[i] = -X[48 - i];
        for (int i = 48; i < 64; ++i)
            fresh[i] = -X[i - 48];

        float acc[32] = {};
        for (uint32_t i = 0; i < 8; ++i) {
            const float* a = v + ((offset + 128 * i) & 1023);
            const float* b = v + ((offset + 128 * i + 96) & 1023);
            const float* da = window + 64 * i;
            const float* db = window + 64 * i + 32;
            for (int j = 0; j < 32; ++j)
                acc[j] += da[j] * a[j];
            for (int j = 0; j < 32; ++j)
                acc[j] += db[j] * b[j];
        }
        std::memcpy(out + 32 * t, acc, sizeof(acc));
    }
}

namespace {

// Rounds and saturates count (at most 64) samples into a contiguous block,
// a loop the compiler vectorises.
inline void RoundBlock(const float* in, uint32_t count, int16_t* out)
{
    // Adding and removing 1.5 x 2^23 rounds to the nearest integer (ties to
    // even) in float arithmetic; the clamp comes first, so the sum is exact.
    // The clamp is written so that a NaN (from a damaged stream) saturates too.
    const float magic = 12582912.0f;
    for (uint32_t i = 0; i < count; ++i) {
        float s = in[i] * 32768.0f;
        s = s < 32767.0f ? s : 32767.0f;
        s = s > -32768.0f ? s : -32768.0f;
        s = (s + magic) - magic;
        out[i] = int16_t(s);
    }
}

} // namespace

void HostMp3SynthToPcm(const float* in, uint32_t count, int16_t* out, uint32_t stride)
{
    if (stride == 1) {
        RoundBlock(in, count, out);
        return;
    }
    int16_t block[64];
    for (uint32_t first = 0; first < count; first += 64) {
        const uint32_t n = count - first < 64 ? count - first : 64;
        RoundBlock(in + first, n, block);
        for (uint32_t i = 0; i < n; ++i)
            out[(first + i) * stride] = block[i];
    }
}

void HostMp3SynthGranule(HostMp3SynthChannel* channel, const float spectrum[576], uint32_t blockType, bool mixed,
                         uint32_t subbandLimit, int16_t* pcm, uint32_t stride)
{
    alignas(32) float slots[18][32];
    alignas(32) float samples[576];
    HostMp3SynthImdct(channel, spectrum, blockType, mixed, subbandLimit, slots);
    HostMp3SynthPolyphase(channel, slots, samples);
    HostMp3SynthToPcm(samples, 576, pcm, stride);
}
