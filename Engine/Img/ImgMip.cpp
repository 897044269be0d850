// Mip-map generation: the filter registry, ImgMipBuild and the filters.

#include "Engine/Img/ImgMip.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgDxtBlock.h"
#include "Engine/Img/ImgRegistry.h"

namespace {

// The registry: a hash of filter nodes keyed by format, made by the first
// registration and destroyed after the last filter has removed itself.
using Registry = ImgRegistry<ImgMipFilter, ImgMipNode, &ImgMipNode::filter>;

Registry& TheRegistry()
{
    static Registry registry(8);
    return registry;
}

// ---- Filter rules ------------------------------------------------------------

enum class Kind {
    Plain,      // every field averaged on its own
    Weighted,   // colour weighted by alpha
    OneBit,     // alpha only on or off
};

// The bit fields of a pixel word: colour fields first, then the alpha field
// (when the rule has one). Plain rules list every field as a colour field.
struct Fields {
    Kind kind;
    uint32_t colors;        // number of colour fields
    uint32_t shift[4];
    uint32_t bits[4];
    uint32_t alphaShift;
    uint32_t alphaBits;
};

constexpr uint32_t Mask(uint32_t bits)
{
    return (1u << bits) - 1;
}

constexpr uint32_t FieldOf(uint32_t pixel, uint32_t shift, uint32_t bits)
{
    return (pixel >> shift) & Mask(bits);
}

// The filtered pixel of N (2 or 4) pixels by the rule of `f`.
template <uint32_t N>
uint32_t Filter(const Fields& f, const uint32_t* p)
{
    constexpr uint32_t kShift = N == 4 ? 2 : 1;
    constexpr uint32_t kHalf = N / 2;
    const auto average = [&](uint32_t shift, uint32_t bits) {
        uint32_t sum = kHalf;
        for (uint32_t i = 0; i < N; ++i)
            sum += FieldOf(p[i], shift, bits);
        return (sum >> kShift) << shift;
    };
    uint32_t out = 0;
    if (f.kind == Kind::Plain) {
        for (uint32_t c = 0; c < f.colors; ++c)
            out |= average(f.shift[c], f.bits[c]);
        return out;
    }
    uint32_t alpha[N];
    bool equal = true;
    for (uint32_t i = 0; i < N; ++i) {
        alpha[i] = FieldOf(p[i], f.alphaShift, f.alphaBits);
        equal = equal && alpha[i] == alpha[0];
    }
    if (f.kind == Kind::OneBit) {
        for (uint32_t i = 0; i < N; ++i)
            equal = equal && ((alpha[i] != 0) == (alpha[0] != 0));
    }
    if (equal) {
        for (uint32_t c = 0; c < f.colors; ++c)
            out |= average(f.shift[c], f.bits[c]);
        return out | (alpha[0] << f.alphaShift);
    }
    if (f.kind == Kind::Weighted) {
        uint32_t s = 0;
        for (uint32_t i = 0; i < N; ++i)
            s += alpha[i];
        ED_ASSERT(s != 0);
        for (uint32_t c = 0; c < f.colors; ++c) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < N; ++i)
                sum += FieldOf(p[i], f.shift[c], f.bits[c]) * alpha[i];
            out |= (sum / s) << f.shift[c];
        }
        return out | ((s >> kShift) << f.alphaShift);
    }
    // One-bit alpha with differing states: the opaque pixels' mean, opaque
    // when at least two (of four) take part; of a pair, the opaque one.
    if (N == 2)
        return alpha[0] != 0 ? p[0] : p[1];
    uint32_t t = 0;
    for (uint32_t i = 0; i < N; ++i)
        t += alpha[i] != 0 ? 1 : 0;
    for (uint32_t c = 0; c < f.colors; ++c) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < N; ++i)
            sum += alpha[i] != 0 ? FieldOf(p[i], f.shift[c], f.bits[c]) : 0;
        out |= (sum / t) << f.shift[c];
    }
    return out | (t >= 2 ? Mask(f.alphaBits) << f.alphaShift : 0);
}

// 1.0 / s for every alpha sum s of up to four 8-bit alphas, the same doubles
// the division gives, without its latency.
struct Reciprocals {
    double value[4 * 255 + 1];
};
constexpr Reciprocals MakeReciprocals()
{
    Reciprocals r{};
    for (uint32_t s = 1; s <= 4 * 255; ++s)
        r.value[s] = 1.0 / s;
    return r;
}
constexpr Reciprocals kReciprocals = MakeReciprocals();

// 32-bit ARGB with 8-bit alpha: equal alphas average the three colour bytes
// in two masked sums of the whole word (lanes red/blue and green).
template <uint32_t N>
uint32_t FilterArgb32(const Fields& f, const uint32_t* p)
{
    (void)f;
    constexpr uint32_t kShift = N == 4 ? 2 : 1;
    const uint32_t a = p[0] >> 24;
    bool equal = true;
    for (uint32_t i = 1; i < N; ++i)
        equal = equal && (p[i] >> 24) == a;
    if (!equal) {
        // floor(sum c A / s) for the three channels with one division: every
        // weighted sum is below 2^18 and s below 2^10, so a quotient that is
        // not whole lies at least 1 / s below the next integer, far more than
        // the error of the double product; the bias of 1/4096 lifts exact
        // quotients over their rounding error without reaching the next one.
        uint32_t s = 0, r = 0, g = 0, b = 0;
        for (uint32_t i = 0; i < N; ++i) {
            const uint32_t w = p[i] >> 24;
            s += w;
            r += ((p[i] >> 16) & 255) * w;
            g += ((p[i] >> 8) & 255) * w;
            b += (p[i] & 255) * w;
        }
        ED_ASSERT(s != 0);
        const double inv = kReciprocals.value[s];
        constexpr double kBias = 1.0 / 4096;
        const auto quotient = [inv](uint32_t sum) { return static_cast<uint32_t>(sum * inv + kBias); };
        return ((s >> kShift) << 24) | (quotient(r) << 16) | (quotient(g) << 8) | quotient(b);
    }
    constexpr uint32_t kHalf = N / 2;
    uint32_t rb = kHalf * 0x10001;
    uint32_t g = kHalf * 0x100;
    for (uint32_t i = 0; i < N; ++i) {
        rb += p[i] & 0xFF00FF;
        g += p[i] & 0xFF00;
    }
    return (a << 24) | ((rb >> kShift) & 0xFF00FF) | ((g >> kShift) & 0xFF00);
}

#if defined(__SSE2__)
// FilterArgb32<4> for four destination pixels at once, from eight pixels of
// each source row. Both of its rules are computed for every lane and the
// lane's own picked: the average of equal alphas ((sum + 2) >> 2 for each
// colour byte, which is what the masked word sums give) and the alpha-
// weighted quotient, with the same double operations (the sum converted
// exactly, times the same reciprocal, plus the same bias, truncated). The
// alpha is s >> 2 in both. A lane with four zero alphas takes the average.
void HalveArgb32Row4(uint8_t* d, const uint8_t* s0, const uint8_t* s1)
{
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Even and odd pixels of eight: the left and right pixel of each pair.
    const auto split = [](__m128i lo, __m128i hi, __m128i* even, __m128i* odd) {
        *even = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
        *odd = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
    };
    __m128i p[4];
    split(load(s0), load(s0 + 16), &p[0], &p[1]);
    split(load(s1), load(s1 + 16), &p[2], &p[3]);
    const __m128i byte = _mm_set1_epi32(255);
    __m128i a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = _mm_srli_epi32(p[i], 24);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(a[0], a[1]), _mm_add_epi32(a[2], a[3]));
    const __m128i equal = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a[0], a[1]), _mm_cmpeq_epi32(a[0], a[2])),
                                        _mm_cmpeq_epi32(a[0], a[3]));
    alignas(16) uint32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    const __m128d inv01 = _mm_set_pd(kReciprocals.value[sums[1]], kReciprocals.value[sums[0]]);
    const __m128d inv23 = _mm_set_pd(kReciprocals.value[sums[3]], kReciprocals.value[sums[2]]);
    const __m128d bias = _mm_set1_pd(1.0 / 4096);
    const __m128i two = _mm_set1_epi32(2);
    __m128i out = _mm_slli_epi32(_mm_srli_epi32(sum, 2), 24);
    for (int shift = 0; shift <= 16; shift += 8) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        __m128i plain = two;
        __m128i weighted = _mm_setzero_si128();
        for (int i = 0; i < 4; ++i) {
            const __m128i c = _mm_and_si128(_mm_srl_epi32(p[i], count), byte);
            plain = _mm_add_epi32(plain, c);
            // Both below 256 in the low 16 bits of each lane: one product per lane.
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(c, a[i]));
        }
        plain = _mm_srli_epi32(plain, 2);
        const __m128d q01 = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(weighted), inv01), bias);
        const __m128d q23 =
            _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(weighted, _MM_SHUFFLE(1, 0, 3, 2))), inv23), bias);
        const __m128i quotient = _mm_unpacklo_epi64(_mm_cvttpd_epi32(q01), _mm_cvttpd_epi32(q23));
        const __m128i pick = _mm_or_si128(_mm_and_si128(equal, plain), _mm_andnot_si128(equal, quotient));
        out = _mm_or_si128(out, _mm_sll_epi32(pick, count));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}
#endif

#if defined(__x86_64__)
// Multipliers for floor(w / s) with w < 2^18 and s <= 1020: M = ceil(2^28 / s)
// gives (w * M) >> 28 == floor(w / s), since M * s - 2^28 < s <= 2^(28 - 18)
// (Granlund and Montgomery, "Division by invariant integers using
// multiplication", theorem 4.2). The weighted quotient of FilterArgb32 is
// that floor (see there), so both give the same bytes.
struct Multipliers {
    uint32_t value[4 * 255 + 1];
};
constexpr Multipliers MakeMultipliers()
{
    Multipliers m{};
    for (uint32_t s = 1; s <= 4 * 255; ++s)
        m.value[s] = static_cast<uint32_t>(((uint64_t{1} << 28) + s - 1) / s);
    return m;
}
constexpr Multipliers kMultipliers = MakeMultipliers();

std::atomic<bool> g_portable{false};

bool UseAvx2()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present && !g_portable.load(std::memory_order_relaxed);
}

// HalveArgb32Row4's rules for eight destination pixels, from sixteen pixels of
// each source row, with AVX2: the weighted quotient through kMultipliers. The
// even/odd split works within 128-bit halves, which leaves the destination
// pixels in the order 0 1 4 5 2 3 6 7; one permutation of the result puts
// them back.
__attribute__((target("avx2"))) void HalveArgb32Row8(uint8_t* d, const uint8_t* s0, const uint8_t* s1)
{
    // (No lambdas here: they would not carry the function's target.)
    __m256i p[4];
    const uint8_t* const rows[2] = {s0, s1};
    for (int r = 0; r < 2; ++r) {
        const __m256 lo = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r])));
        const __m256 hi = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + 32)));
        p[2 * r] = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        p[2 * r + 1] = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    const __m256i byte = _mm256_set1_epi32(255);
    __m256i a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = _mm256_srli_epi32(p[i], 24);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(a[0], a[1]), _mm256_add_epi32(a[2], a[3]));
    const __m256i equal = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi32(a[0], a[1]), _mm256_cmpeq_epi32(a[0], a[2])), _mm256_cmpeq_epi32(a[0], a[3]));
    const bool allEqual = _mm256_movemask_epi8(equal) == -1;
    __m256i m = _mm256_setzero_si256();
    __m256i mOdd = _mm256_setzero_si256();
    if (!allEqual) {
        m = _mm256_i32gather_epi32(reinterpret_cast<const int*>(kMultipliers.value), sum, 4);
        mOdd = _mm256_srli_epi64(m, 32);
    }
    const __m256i two = _mm256_set1_epi32(2);
    __m256i out = _mm256_slli_epi32(_mm256_srli_epi32(sum, 2), 24);
    for (int shift = 0; shift <= 16; shift += 8) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        __m256i plain = two;
        __m256i weighted = _mm256_setzero_si256();
        for (int i = 0; i < 4; ++i) {
            const __m256i c = _mm256_and_si256(_mm256_srl_epi32(p[i], count), byte);
            plain = _mm256_add_epi32(plain, c);
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(c, a[i]));
        }
        plain = _mm256_srli_epi32(plain, 2);
        __m256i pick = plain;
        if (!allEqual) {
            const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(weighted, m), 28);
            const __m256i odd =
                _mm256_slli_epi64(_mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(weighted, 32), mOdd), 28), 32);
            pick = _mm256_blendv_epi8(_mm256_or_si256(even, odd), plain, equal);
        }
        out = _mm256_or_si256(out, _mm256_sll_epi32(pick, count));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute4x64_epi64(out, _MM_SHUFFLE(3, 1, 2, 0)));
}
#endif

constexpr Fields kArgb32 = {Kind::Weighted, 3, {16, 8, 0, 0}, {8, 8, 8, 0}, 24, 8};
constexpr Fields kArgb4444 = {Kind::Weighted, 3, {8, 4, 0, 0}, {4, 4, 4, 0}, 12, 4};
constexpr Fields kArgb1555 = {Kind::OneBit, 3, {10, 5, 0, 0}, {5, 5, 5, 0}, 15, 1};
constexpr Fields kRgb888 = {Kind::Plain, 3, {16, 8, 0, 0}, {8, 8, 8, 0}, 0, 0};
constexpr Fields kRgb565 = {Kind::Plain, 3, {11, 5, 0, 0}, {5, 6, 5, 0}, 0, 0};
constexpr Fields kRgb555 = {Kind::Plain, 3, {10, 5, 0, 0}, {5, 5, 5, 0}, 0, 0};
constexpr Fields kAl88 = {Kind::Weighted, 1, {0, 0, 0, 0}, {8, 0, 0, 0}, 8, 8};
constexpr Fields kAl44 = {Kind::Weighted, 1, {0, 0, 0, 0}, {4, 0, 0, 0}, 4, 4};
constexpr Fields kByte = {Kind::Plain, 1, {0, 0, 0, 0}, {8, 0, 0, 0}, 0, 0};
constexpr Fields kOneBit32 = {Kind::OneBit, 3, {16, 8, 0, 0}, {8, 8, 8, 0}, 24, 8};
constexpr Fields kPlain32 = {Kind::Plain, 4, {24, 16, 8, 0}, {8, 8, 8, 8}, 0, 0};

// ---- Uncompressed filters ------------------------------------------------------

// Pixel storage of `Bytes`-byte little-endian words.
template <uint32_t Bytes>
uint32_t Load(const uint8_t* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, Bytes);
    return v;
}
template <uint32_t Bytes>
void Store(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, Bytes);
}

template <uint32_t Bytes, const Fields& F>
uint32_t FilterPixels4(const uint32_t* p)
{
    if constexpr (Bytes == 4 && &F == &kArgb32)
        return FilterArgb32<4>(F, p);
    else
        return Filter<4>(F, p);
}
template <uint32_t Bytes, const Fields& F>
uint32_t FilterPixels2(const uint32_t* p)
{
    if constexpr (Bytes == 4 && &F == &kArgb32)
        return FilterArgb32<2>(F, p);
    else
        return Filter<2>(F, p);
}

// A filter of an uncompressed format with `Bytes`-byte pixels and fields F.
template <uint32_t Bytes, const Fields& F>
class PixelFilter final : public ImgMipFilter {
public:
    using ImgMipFilter::ImgMipFilter;

    void HalveBoth(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src,
                   uint32_t srcPitch) const override
    {
        dstPitch = dstPitch ? dstPitch : dims->dstWidth * Bytes;
        srcPitch = srcPitch ? srcPitch : dims->srcWidth * Bytes;
#if defined(__x86_64__)
        [[maybe_unused]] const bool avx2 = Bytes == 4 && &F == &kArgb32 && UseAvx2();
#endif
        for (uint32_t y = 0; y < dims->dstHeight; ++y) {
            const uint8_t* s0 = src + static_cast<uint64_t>(2 * y) * srcPitch;
            const uint8_t* s1 = s0 + srcPitch;
            uint8_t* d = dst + static_cast<uint64_t>(y) * dstPitch;
            uint32_t x = 0;
#if defined(__x86_64__)
            if constexpr (Bytes == 4 && &F == &kArgb32) {
                if (avx2) {
                    for (; x + 8 <= dims->dstWidth; x += 8) {
                        HalveArgb32Row8(d, s0, s1);
                        s0 += 16 * Bytes;
                        s1 += 16 * Bytes;
                        d += 8 * Bytes;
                    }
                }
            }
#endif
#if defined(__SSE2__)
            if constexpr (Bytes == 4 && &F == &kArgb32) {
                for (; x + 4 <= dims->dstWidth; x += 4) {
                    HalveArgb32Row4(d, s0, s1);
                    s0 += 8 * Bytes;
                    s1 += 8 * Bytes;
                    d += 4 * Bytes;
                }
            }
#endif
            for (; x < dims->dstWidth; ++x) {
                const uint32_t p[4] = {Load<Bytes>(s0), Load<Bytes>(s0 + Bytes), Load<Bytes>(s1),
                                       Load<Bytes>(s1 + Bytes)};
                Store<Bytes>(d, FilterPixels4<Bytes, F>(p));
                s0 += 2 * Bytes;
                s1 += 2 * Bytes;
                d += Bytes;
            }
        }
    }

    void HalveWidth(uint8_t* dst, uint32_t, const ImgMipDims* dims, const uint8_t* src, uint32_t) const override
    {
        for (uint32_t x = 0; x < dims->dstWidth; ++x) {
            const uint32_t p[2] = {Load<Bytes>(src + 2 * x * Bytes), Load<Bytes>(src + (2 * x + 1) * Bytes)};
            Store<Bytes>(dst + x * Bytes, FilterPixels2<Bytes, F>(p));
        }
    }

    void HalveHeight(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src,
                     uint32_t srcPitch) const override
    {
        dstPitch = dstPitch ? dstPitch : Bytes;
        srcPitch = srcPitch ? srcPitch : Bytes;
        for (uint32_t y = 0; y < dims->dstHeight; ++y) {
            const uint8_t* s0 = src + static_cast<uint64_t>(2 * y) * srcPitch;
            const uint32_t p[2] = {Load<Bytes>(s0), Load<Bytes>(s0 + srcPitch)};
            Store<Bytes>(dst + static_cast<uint64_t>(y) * dstPitch, FilterPixels2<Bytes, F>(p));
        }
    }
};

// ---- Block filters ---------------------------------------------------------------

// The codec's layout, decode mode, code mode and rule per block format.
struct BlockFormat {
    ImgDxtLayout layout;
    ImgDxtAlphaMode decodeMode;
    ImgDxtAlphaMode encodeMode;
    const Fields* fields;
    bool unpremultiply;
    uint32_t bytes;
};

// One source block's 16 pixels ready for the rule.
void DecodeForFilter(uint32_t pixels[16], const uint8_t* block, const BlockFormat& b)
{
    ImgDxtDecodeBlock(pixels, block, b.layout, b.decodeMode);
    if (!b.unpremultiply)
        return;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t a = pixels[k] >> 24;
        if (a == 0)
            continue;
        const auto divide = [](uint32_t c, uint32_t alpha) {
            const uint32_t v = c * 255 / alpha;
            return v < 255 ? v : 255;
        };
        pixels[k] = (a << 24) | ImgDxtBlockMapRgb(pixels[k], a, divide);
    }
}

template <uint32_t N>
uint32_t FilterBlockPixels(const Fields& f, const uint32_t* p)
{
    if (&f == &kArgb32)
        return FilterArgb32<N>(f, p);
    return Filter<N>(f, p);
}

class BlockFilter final : public ImgMipFilter {
public:
    BlockFilter(ImgFormat format, const BlockFormat& block) : ImgMipFilter(format), m_block(block) {}

    // Each destination block from its 2x2 source blocks, each source block
    // giving one quarter.
    void HalveBoth(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src,
                   uint32_t srcPitch) const override
    {
        Walk(dst, dstPitch, dims, src, srcPitch, 2, 2, [this](uint32_t out[16], const uint32_t in[16], uint32_t sc,
                                                              uint32_t sr) {
            for (uint32_t r = 0; r < 2; ++r) {
                for (uint32_t c = 0; c < 2; ++c) {
                    const uint32_t* row = in + 8 * r + 2 * c;
                    const uint32_t p[4] = {row[0], row[1], row[4], row[5]};
                    out[4 * (2 * sr + r) + 2 * sc + c] = FilterBlockPixels<4>(*m_block.fields, p);
                }
            }
        });
    }

    // Each destination block from two source blocks side by side, each giving
    // two columns.
    void HalveWidth(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src,
                    uint32_t srcPitch) const override
    {
        Walk(dst, dstPitch, dims, src, srcPitch, 2, 1, [this](uint32_t out[16], const uint32_t in[16], uint32_t sc,
                                                              uint32_t) {
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t c = 0; c < 2; ++c) {
                    const uint32_t p[2] = {in[4 * r + 2 * c], in[4 * r + 2 * c + 1]};
                    out[4 * r + 2 * sc + c] = FilterBlockPixels<2>(*m_block.fields, p);
                }
            }
        });
    }

    // Each destination block from two source blocks above each other, each
    // giving two rows.
    void HalveHeight(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src,
                     uint32_t srcPitch) const override
    {
        Walk(dst, dstPitch, dims, src, srcPitch, 1, 2, [this](uint32_t out[16], const uint32_t in[16], uint32_t,
                                                              uint32_t sr) {
            for (uint32_t r = 0; r < 2; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t p[2] = {in[8 * r + c], in[8 * r + 4 + c]};
                    out[4 * (2 * sr + r) + c] = FilterBlockPixels<2>(*m_block.fields, p);
                }
            }
        });
    }

private:
    // Walks the destination blocks; for each, its cols x rows source blocks
    // (a source block whose share lies outside the destination image is not
    // read: the last decoded one is used again), then codes the block.
    template <typename Share>
    void Walk(uint8_t* dst, uint32_t dstPitch, const ImgMipDims* dims, const uint8_t* src, uint32_t srcPitch,
              uint32_t cols, uint32_t rows, Share share) const
    {
        const uint32_t bytes = m_block.bytes;
        const uint32_t across = (dims->dstWidth + 3) / 4;
        const uint32_t down = (dims->dstHeight + 3) / 4;
        dstPitch = dstPitch ? dstPitch : across * bytes;
        srcPitch = srcPitch ? srcPitch : (dims->srcWidth + 3) / 4 * bytes;
        const uint32_t shareWidth = 4 / cols;
        const uint32_t shareHeight = 4 / rows;
        for (uint32_t j = 0; j < down; ++j) {
            for (uint32_t i = 0; i < across; ++i) {
                uint32_t out[16];
                uint32_t in[16] = {};
                for (uint32_t sr = 0; sr < rows; ++sr) {
                    for (uint32_t sc = 0; sc < cols; ++sc) {
                        const uint32_t x = 4 * i + shareWidth * sc;
                        const uint32_t y = 4 * j + shareHeight * sr;
                        if (x < dims->dstWidth && y < dims->dstHeight) {
                            const uint8_t* const block = src + static_cast<uint64_t>(rows * j + sr) * srcPitch +
                                                         static_cast<uint64_t>(cols * i + sc) * bytes;
                            DecodeForFilter(in, block, m_block);
                        }
                        share(out, in, sc, sr);
                    }
                }
                uint32_t words[4];
                uint32_t count;
                ImgDxtEncodeBlock(words, &count, out, m_block.layout, m_block.encodeMode);
                ED_ASSERT(count * 4 == bytes);
                uint8_t* const block = dst + static_cast<uint64_t>(j) * dstPitch + static_cast<uint64_t>(i) * bytes;
                for (uint32_t w = 0; w < count; ++w)
                    ImgDxtBlockStore32(block + 4 * w, words[w]);
            }
        }
    }

    BlockFormat m_block;
};

constexpr ImgDxtAlphaMode kStraight = IMG_DXT_ALPHA_STRAIGHT;
constexpr ImgDxtAlphaMode kPremul = IMG_DXT_ALPHA_PREMULTIPLIED;
constexpr ImgDxtAlphaMode kOnly = IMG_DXT_ALPHA_ONLY;
constexpr ImgDxtLayout kColor = IMG_DXT_LAYOUT_COLOR;
constexpr ImgDxtLayout kExplicit = IMG_DXT_LAYOUT_EXPLICIT;
constexpr ImgDxtLayout kInterp = IMG_DXT_LAYOUT_INTERP;

// "ARGB 8888" and "XRGB 8888" share a class (the X byte filtered as alpha),
// as do "AL 8", "L 8" and "A 8".
using Filter32 = PixelFilter<4, kArgb32>;
using Filter8 = PixelFilter<1, kByte>;

Filter32 s_mipArgb8888(IMG_FORMAT_ARGB_8888);
Filter32 s_mipXrgb8888(IMG_FORMAT_XRGB_8888);
PixelFilter<2, kArgb4444> s_mipArgb4444(IMG_FORMAT_ARGB_4444);
PixelFilter<2, kArgb1555> s_mipArgb1555(IMG_FORMAT_ARGB_1555);
PixelFilter<3, kRgb888> s_mipRgb888(IMG_FORMAT_RGB_888);
PixelFilter<2, kRgb565> s_mipRgb565(IMG_FORMAT_RGB_565);
PixelFilter<2, kRgb555> s_mipRgb555(IMG_FORMAT_RGB_555);
PixelFilter<2, kAl88> s_mipAl88(IMG_FORMAT_AL_88);
PixelFilter<1, kAl44> s_mipAl44(IMG_FORMAT_AL_44);
Filter8 s_mipAl8(IMG_FORMAT_AL_8);
Filter8 s_mipL8(IMG_FORMAT_L_8);
Filter8 s_mipA8(IMG_FORMAT_A_8);
BlockFilter s_mipDxt1(IMG_FORMAT_DXT1, {kColor, kStraight, kStraight, &kOneBit32, false, 8});
BlockFilter s_mipDxt2(IMG_FORMAT_DXT2, {kExplicit, kStraight, kPremul, &kArgb32, true, 16});
BlockFilter s_mipDxt3(IMG_FORMAT_DXT3, {kExplicit, kStraight, kStraight, &kArgb32, false, 16});
BlockFilter s_mipDxt4(IMG_FORMAT_DXT4, {kInterp, kStraight, kPremul, &kArgb32, true, 16});
BlockFilter s_mipDxt5(IMG_FORMAT_DXT5, {kInterp, kStraight, kStraight, &kArgb32, false, 16});
BlockFilter s_mipDxta(IMG_FORMAT_DXTA, {kInterp, kOnly, kOnly, &kPlain32, false, 8});
BlockFilter s_mipDxtl(IMG_FORMAT_DXTL, {kInterp, kStraight, kStraight, &kPlain32, false, 16});

}  // namespace

ImgMipFilter::ImgMipFilter(ImgFormat filterFormat) : format(filterFormat)
{
    ED_ASSERT(filterFormat < IMG_FORMAT_COUNT);
    ED_ASSERT(ImgMipFind(filterFormat) == nullptr);
    TheRegistry().Add(this, &node, filterFormat);
}

ImgMipFilter::~ImgMipFilter()
{
    TheRegistry().Remove(&node);
}

const ImgMipFilter* ImgMipFind(ImgFormat format)
{
    return TheRegistry().Find(format, [&](const ImgMipFilter& f) { return f.format == format; });
}

void ImgMipBuild(uint8_t* const* levels, ImgFormat format, const ImgSize* size, const uint32_t* pitches,
                 uint32_t start, uint32_t end)
{
    ED_ASSERT((ImgFmtGetFlags(format) & IMG_FMT_PALETTE) == 0);
    ED_ASSERT(start != 0);
    ED_ASSERT(end >= start);
    ED_ASSERT(levels && size);
    if (start == end)
        return;
    const ImgMipFilter* const filter = ImgMipFind(format);
    ED_ASSERT_MSG(filter != nullptr, "No mip filter for the format");

    uint32_t w = size->width >> (start - 1);
    uint32_t h = size->height >> (start - 1);
    w = w ? w : 1;
    h = h ? h : 1;
    for (uint32_t n = start; n < end; ++n) {
        ED_ASSERT(w == 1 || w % 2 == 0);
        ED_ASSERT(h == 1 || h % 2 == 0);
        const ImgMipDims dims = {w > 1 ? w / 2 : 1, h > 1 ? h / 2 : 1, w, h};
        const uint32_t dstPitch = pitches ? pitches[n] : 0;
        const uint32_t srcPitch = pitches ? pitches[n - 1] : 0;
        if (w > 1 && h > 1) {
            filter->HalveBoth(levels[n], dstPitch, &dims, levels[n - 1], srcPitch);
        } else if (w > 1) {
            filter->HalveWidth(levels[n], dstPitch, &dims, levels[n - 1], srcPitch);
        } else {
            ED_ASSERT(h > 1);
            filter->HalveHeight(levels[n], dstPitch, &dims, levels[n - 1], srcPitch);
        }
        w = dims.dstWidth;
        h = dims.dstHeight;
    }
}

void ImgMipForcePortable(bool portable)
{
#if defined(__x86_64__)
    g_portable.store(portable, std::memory_order_relaxed);
#else
    (void)portable;
#endif
}
