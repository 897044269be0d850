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
//   Four neighbouring subbands go through together, one per SSE lane.
// - Matrixing: V[i] = sum_k cos((16 + i)(2k + 1) pi / 64) S[k] is a 32-point
//   DCT-II X read out as V[0..15] = X[16..31], V[16] = 0, V[17..47] =
//   -X[31..1], V[48..63] = -X[0..15]; the DCT-II runs by the even/odd
//   recursion (X[2m] from the sums, X[2m + 1] = B[m] + B[m + 1] from the
//   scaled differences), for four time slots at once, one per SSE lane.
// - Windowing: V lives in a history of 2,176 values, a granule's 18 slots
//   moving back 64 each from the top, so the standard's U vector is sixteen
//   contiguous runs of 32 and every output sample a plain product-sum; four
//   slots go through together, sharing each window vector they load. After
//   the granule the newest 960 values move to the top.
#include "Host/Audio/HostMp3Synth.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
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
    // The factors of the four-lane transforms, each in all four lanes.
    __m128 dct18x4[18][18];
    __m128 dct6x4[6][6];
    __m128 longWindowx4[4][36];
    __m128 shortWindowx4[12];
    __m128 dctScalex4[32];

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
        for (int k = 0; k < 18; ++k)
            for (int n = 0; n < 18; ++n)
                dct18x4[k][n] = _mm_set1_ps(dct18[k][n]);
        for (int k = 0; k < 6; ++k)
            for (int n = 0; n < 6; ++n)
                dct6x4[k][n] = _mm_set1_ps(dct6[k][n]);
        for (int type = 0; type < 4; ++type)
            for (int i = 0; i < 36; ++i)
                longWindowx4[type][i] = _mm_set1_ps(longWindow[type][i]);
        for (int i = 0; i < 12; ++i)
            shortWindowx4[i] = _mm_set1_ps(shortWindow[i]);
        for (int i = 0; i < 32; ++i)
            dctScalex4[i] = _mm_set1_ps(dctScale[i]);
    }
};

const Tables g_tables;

// DCT-II of N points (unnormalised): X[n] = sum_k x[k] cos(pi n (2k + 1) / 2N),
// four independent transforms, one per lane.
template <int N>
inline void Dct(const __m128* x, __m128* X)
{
    if constexpr (N == 1) {
        X[0] = x[0];
    } else {
        constexpr int H = N / 2;
        __m128 sums[H], diffs[H], even[H], odd[H];
        const __m128* scale = g_tables.dctScalex4 + H;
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

// Transposes the 4 x 4 block at (row, column) of rows of the given stride
// into four vectors: v[j] holds column + j of the four rows.
// Rows from rowCount (2 or 4) on read as zeros.
inline void LoadColumns(const float* rows, size_t stride, __m128* v, int rowCount = 4)
{
    __m128 r0 = _mm_loadu_ps(rows);
    __m128 r1 = _mm_loadu_ps(rows + stride);
    __m128 r2 = rowCount > 2 ? _mm_loadu_ps(rows + 2 * stride) : _mm_setzero_ps();
    __m128 r3 = rowCount > 2 ? _mm_loadu_ps(rows + 3 * stride) : _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    v[0] = r0;
    v[1] = r1;
    v[2] = r2;
    v[3] = r3;
}

// The reverse of LoadColumns: lane j of v[0..3] goes to row j.
inline void StoreColumns(const __m128* v, float* rows, size_t stride)
{
    __m128 r0 = v[0], r1 = v[1], r2 = v[2], r3 = v[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(rows, r0);
    _mm_storeu_ps(rows + stride, r1);
    _mm_storeu_ps(rows + 2 * stride, r2);
    _mm_storeu_ps(rows + 3 * stride, r3);
}

// The IMDCTs below work on four neighbouring subbands at once, one per
// lane, so every line of the output (a time slot across subbands) and of
// the overlap is one contiguous vector. Each lane does the same operations
// in the same order as a one-subband transform would.

// Windowed long-block IMDCT of four subbands: z[0..35] per lane.
inline void LongZ(const __m128 value[18], const __m128* window, __m128 z[36])
{
    __m128 y[18];
    for (int n = 0; n < 18; ++n)
        y[n] = _mm_setzero_ps();
    for (int k = 0; k < 18; ++k) {
        const __m128* row = g_tables.dct18x4[k];
        for (int n = 0; n < 18; ++n)
            y[n] = y[n] + value[k] * row[n];
    }
    const int8_t* source = g_tables.longSource;
    for (int i = 0; i < 36; ++i)
        z[i] = y[source[i]] * window[i];
}

// Windowed short-block IMDCTs of four subbands (value 3k + w is line k of
// window w), overlapped into z[0..35] per lane.
inline void ShortZ(const __m128 value[18], __m128 z[36])
{
    for (int i = 0; i < 36; ++i)
        z[i] = _mm_setzero_ps();
    for (int w = 0; w < 3; ++w) {
        __m128 y[6];
        for (int n = 0; n < 6; ++n)
            y[n] = _mm_setzero_ps();
        for (int k = 0; k < 6; ++k) {
            const __m128 v = value[3 * k + w];
            for (int n = 0; n < 6; ++n)
                y[n] = y[n] + v * g_tables.dct6x4[k][n];
        }
        __m128* dst = z + 6 + 6 * w;
        for (int i = 0; i < 12; ++i)
            dst[i] = dst[i] + y[g_tables.shortSource[i]] * g_tables.shortWindowx4[i];
    }
}

// Output, overlap and frequency inversion of four subbands from sb on.
inline void OverlapAdd(const __m128 z[36], HostMp3SynthChannel* channel, uint32_t sb, float out[18][32])
{
    // Odd time slots of odd subbands change sign: sb is a multiple of four,
    // so the odd subbands are lanes 1 and 3.
    const __m128 oddSigns = _mm_castsi128_ps(_mm_setr_epi32(0, int32_t(0x80000000u), 0, int32_t(0x80000000u)));
    for (int t = 0; t < 18; ++t) {
        float* overlap = &channel->overlap[t][sb];
        __m128 sample = z[t] + _mm_loadu_ps(overlap);
        if (t & 1)
            sample = _mm_xor_ps(sample, oddSigns);
        _mm_storeu_ps(&out[t][sb], sample);
        _mm_storeu_ps(overlap, z[18 + t]);
    }
}

// The V history: a granule's slot t has V[n] = v[SlotStart(t) + n]; slot
// -1 is the last slot of the granule before.
constexpr int SlotStart(int t)
{
    return 64 * (17 - t);
}

// Output samples of slots t..t+S-1: sample j of a slot is the sum over
// i = 0..7 of D[64i + j] V[128i + j] + D[64i + 32 + j] V[128i + 96 + j],
// added in that order.
template <int S>
inline void WindowSlots(const float* h, int t, float* out)
{
    const float* window = g_tables.window;
    for (int j = 0; j < 32; j += 4) {
        __m128 acc[S];
        for (int s = 0; s < S; ++s)
            acc[s] = _mm_setzero_ps();
        for (int i = 0; i < 8; ++i) {
            const __m128 da = _mm_loadu_ps(window + 64 * i + j);
            const __m128 db = _mm_loadu_ps(window + 64 * i + 32 + j);
            for (int s = 0; s < S; ++s) {
                const float* v = h + SlotStart(t + s) + 128 * i + j;
                acc[s] = acc[s] + da * _mm_loadu_ps(v);
                acc[s] = acc[s] + db * _mm_loadu_ps(v + 96);
            }
        }
        for (int s = 0; s < S; ++s)
            _mm_storeu_ps(out + 32 * s + j, acc[s]);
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
    const __m128* longWindow = g_tables.longWindowx4[type == 2 ? 0 : type];
    // Subbands from the limit up hold zeros, so transforming the rest of the
    // last group of four changes nothing: their IMDCT is zero.
    const uint32_t transformed = (subbandLimit + 3) & ~3u;
    for (uint32_t sb = 0; sb < transformed; sb += 4) {
        const float* lines = spectrum + 18 * sb;
        __m128 value[18];
        for (int k = 0; k < 16; k += 4)
            LoadColumns(lines + k, 18, value + k);
        value[16] = _mm_setr_ps(lines[16], lines[34], lines[52], lines[70]);
        value[17] = _mm_setr_ps(lines[17], lines[35], lines[53], lines[71]);
        __m128 z[36];
        if (type != 2) {
            LongZ(value, longWindow, z);
        } else if (!(mixed && sb == 0)) {
            ShortZ(value, z);
        } else {
            // Mixed block: subbands 0 and 1 take the normal long window.
            __m128 zLong[36];
            LongZ(value, longWindow, zLong);
            ShortZ(value, z);
            const __m128 firstTwo = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
            for (int i = 0; i < 36; ++i)
                z[i] = _mm_or_ps(_mm_and_ps(firstTwo, zLong[i]), _mm_andnot_ps(firstTwo, z[i]));
        }
        OverlapAdd(z, channel, sb, out);
    }
    // Above: the output is the stored overlap (with frequency inversion),
    // and the overlap clears.
    for (uint32_t sb = transformed; sb < 32; ++sb) {
        for (int t = 0; t < 18; ++t) {
            float& overlap = channel->overlap[t][sb];
            out[t][sb] = (t & 1) && (sb & 1) ? -overlap : overlap;
            overlap = 0.0f;
        }
    }
}

void HostMp3SynthPolyphase(HostMp3SynthChannel* channel, const float in[18][32], float out[576])
{
    // Matrixing: the DCTs of four time slots at once, one per lane (the
    // last group's two spare lanes transform zeros).
    alignas(16) float matrixed[20][32];
    for (int t0 = 0; t0 < 18; t0 += 4) {
        __m128 x[32], X[32];
        for (int k = 0; k < 32; k += 4)
            LoadColumns(&in[t0][k], 32, x + k, t0 + 4 <= 18 ? 4 : 18 - t0);
        Dct<32>(x, X);
        for (int k = 0; k < 32; k += 4)
            StoreColumns(X + k, &matrixed[t0][k], 32);
    }

    // Every slot's fresh 64 values go in first: a slot's window reads only
    // its own block and older ones, never a later slot's.
    float* h = channel->v;
    for (int t = 0; t < 18; ++t) {
        const float* X = matrixed[t];
        float* fresh = h + SlotStart(t);
        for (int i = 0; i < 16; ++i)
            fresh[i] = X[16 + i];
        fresh[16] = 0.0f;
        for (int i = 17; i < 48; ++i)
            fresh[i] = -X[48 - i];
        for (int i = 48; i < 64; ++i)
            fresh[i] = -X[i - 48];
    }

    // Windowing, four slots at a time (two in the last group), so each
    // window vector loaded serves four slots.
    int t = 0;
    for (; t + 4 <= 18; t += 4)
        WindowSlots<4>(h, t, out + 32 * t);
    WindowSlots<2>(h, t, out + 32 * t);

    // The newest 960 values become the history of the next granule.
    std::memcpy(h + SlotStart(-1), h, sizeof(float) * 960);
}

namespace {

// Rounds and saturates one sample. Adding and removing 1.5 x 2^23 rounds to
// the nearest integer (ties to even) in float arithmetic; the clamp comes
// first, so the sum is exact. The clamp is written so that a NaN (from a
// damaged stream) saturates too.
inline int16_t RoundOne(float sample)
{
    const float magic = 12582912.0f;
    float s = sample * 32768.0f;
    s = s < 32767.0f ? s : 32767.0f;
    s = s > -32768.0f ? s : -32768.0f;
    s = (s + magic) - magic;
    return int16_t(s);
}

// Eight samples at once, with the same result as RoundOne: minps and maxps
// keep the comparisons above (a NaN takes the bound), and the conversion
// rounds to nearest, ties to even, as the float sum does.
inline __m128i RoundEight(const float* in)
{
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(in) * scale, high), low);
    const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(in + 4) * scale, high), low);
    return _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
}

} // namespace

void HostMp3SynthToPcm(const float* in, uint32_t count, int16_t* out, uint32_t stride)
{
    uint32_t i = 0;
    if (stride == 1) {
        for (; i + 8 <= count; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), RoundEight(in + i));
    } else {
        alignas(16) int16_t block[8];
        for (; i + 8 <= count; i += 8) {
            _mm_store_si128(reinterpret_cast<__m128i*>(block), RoundEight(in + i));
            for (uint32_t j = 0; j < 8; ++j)
                out[(i + j) * stride] = block[j];
        }
    }
    for (; i < count; ++i)
        out[i * stride] = RoundOne(in[i]);
}

void HostMp3SynthToPcmStereo(const float* left, const float* right, uint32_t count, int16_t* out)
{
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i l = RoundEight(left + i);
        const __m128i r = RoundEight(right + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
    }
    for (; i < count; ++i) {
        out[2 * i] = RoundOne(left[i]);
        out[2 * i + 1] = RoundOne(right[i]);
    }
}

void HostMp3SynthGranuleSamples(HostMp3SynthChannel* channel, const float spectrum[576], uint32_t blockType,
                                bool mixed, uint32_t subbandLimit, float samples[576])
{
    alignas(16) float slots[18][32];
    HostMp3SynthImdct(channel, spectrum, blockType, mixed, subbandLimit, slots);
    HostMp3SynthPolyphase(channel, slots, samples);
}

void HostMp3SynthGranule(HostMp3SynthChannel* channel, const float spectrum[576], uint32_t blockType, bool mixed,
                         uint32_t subbandLimit, int16_t* pcm, uint32_t stride)
{
    alignas(16) float samples[576];
    HostMp3SynthGranuleSamples(channel, spectrum, blockType, mixed, subbandLimit, samples);
    HostMp3SynthToPcm(samples, 576, pcm, stride);
}
