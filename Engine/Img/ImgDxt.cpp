// DXT block codec. The colour fit runs in double precision; this file is
// built without floating-point contraction so that every compiler gives the
// same bytes.

#include "Engine/Img/ImgDxt.h"

#include <cmath>
#include <utility>

#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgAlpha.h"
#include "Engine/Img/ImgDxtBlock.h"
#include "Engine/Img/ImgPrec.h"

namespace {

// The 565 fields in the order the refinement steps through them.
constexpr uint32_t kFieldUnit[3] = {0x1, 0x20, 0x800};  // blue, green, red
constexpr uint32_t kFieldMask[3] = {0x1F, 0x7E0, 0xF800};

// Interpolated alpha codes by position from a1 (eight-value mode) or a0
// (six-value mode) towards the other end.
constexpr uint32_t kEightValueCode[8] = {1, 7, 6, 5, 4, 3, 2, 0};
constexpr uint32_t kSixValueCode[6] = {0, 2, 3, 4, 5, 1};

uint32_t Channel(uint32_t argb, uint32_t shift)
{
    return (argb >> shift) & 255;
}

uint32_t AbsDiff(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

// ---- Colour encoder ---------------------------------------------------------

// The pixels that take part in the colour fit, with their Y'CbCr values
// (channel 0 Y, 1 Cb, 2 Cr) and the per-channel range over them.
struct Participants {
    uint32_t mask;
    uint32_t n;
    uint32_t argb[16];
    uint32_t ycc[16][3];
    uint32_t lo[3];
    uint32_t hi[3];
};

// A candidate's match: the error, the index word and the residual sums
// (pixel minus entry, 8-bit, per channel blue, green, red).
struct Match {
    uint32_t error;
    uint32_t indices;
    int32_t residual[3];
};

// The kept result of the refinement.
struct Result {
    uint32_t c0;
    uint32_t c1;
    Match match;
};

void Gather(Participants* p, const uint32_t pixels[16], uint32_t threshold)
{
    p->mask = 0;
    p->n = 0;
    for (uint32_t c = 0; c < 3; ++c) {
        p->lo[c] = 0xFFFFFFFF;
        p->hi[c] = 0;
    }
    for (uint32_t k = 0; k < 16; ++k) {
        if ((pixels[k] >> 24) < threshold)
            continue;
        p->mask |= 1u << k;
        p->argb[k] = pixels[k];
        const ImgDxtYcc ycc = ImgDxtToYcc(pixels[k]);
        const uint32_t values[3] = {ycc.y, ycc.cb, ycc.cr};
        for (uint32_t c = 0; c < 3; ++c) {
            p->ycc[k][c] = values[c];
            p->lo[c] = values[c] < p->lo[c] ? values[c] : p->lo[c];
            p->hi[c] = values[c] > p->hi[c] ? values[c] : p->hi[c];
        }
        ++p->n;
    }
}

// Least-squares line of channel y against channel x over the participants,
// in double precision. A flat or near-vertical fit falls back to the mean.
void Regress(const Participants& p, uint32_t x, uint32_t y, double* slope, double* intercept)
{
    uint64_t sumX = 0;
    uint64_t sumY = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        if (p.mask & (1u << k)) {
            sumX += p.ycc[k][x];
            sumY += p.ycc[k][y];
        }
    }
    const double n = static_cast<double>(p.n);
    const double meanX = static_cast<double>(sumX) / n;
    const double meanY = static_cast<double>(sumY) / n;
    double sxx = 0.0;
    double sxy = 0.0;
    for (uint32_t k = 0; k < 16; ++k) {
        if (p.mask & (1u << k)) {
            const double dx = static_cast<double>(p.ycc[k][x]) - meanX;
            sxx += dx * dx;
            sxy += dx * static_cast<double>(p.ycc[k][y]);
        }
    }
    if (sxx >= 1.0 && std::fabs(sxy / sxx) <= 100.0) {
        *slope = sxy / sxx;
        *intercept = (static_cast<double>(sumY) - *slope * static_cast<double>(sumX)) / n;
    } else {
        *slope = 0.0;
        *intercept = meanY;
    }
}

// A fitted value clamped to 0..2^32 - 1 and truncated toward zero.
uint32_t ClampToU32(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFF;
    return static_cast<uint32_t>(v);
}

// RGB 565 of an RGB colour, rounded down or up per channel.
uint32_t Quantise(uint32_t rgb, bool up)
{
    const uint32_t bias = up ? 254 : 0;
    const uint32_t r = (Channel(rgb, 16) * 31 + bias) / 255;
    const uint32_t g = (Channel(rgb, 8) * 63 + bias) / 255;
    const uint32_t b = (Channel(rgb, 0) * 31 + bias) / 255;
    return (r << 11) | (g << 5) | b;
}

// Orders a pair for the mode: c0 > c1 for four-colour, c0 < c1 for
// three-colour; an equal pair stays.
void Order(uint32_t* c0, uint32_t* c1, bool fourColor)
{
    if (fourColor ? *c0 < *c1 : *c0 > *c1)
        std::swap(*c0, *c1);
}

// The initial end colours: the dominant channel's range (Y counted twice)
// with the other two channels read off their regression lines against it.
void FitEndpoints(const Participants& p, bool fourColor, uint32_t* c0, uint32_t* c1)
{
    uint32_t dominant = 0;
    uint32_t widest = 2 * (p.hi[0] - p.lo[0]);
    for (uint32_t c = 1; c < 3; ++c) {
        if (p.hi[c] - p.lo[c] > widest) {
            widest = p.hi[c] - p.lo[c];
            dominant = c;
        }
    }
    uint32_t a[3];
    uint32_t b[3];
    a[dominant] = p.lo[dominant];
    b[dominant] = p.hi[dominant];
    for (uint32_t c = 0; c < 3; ++c) {
        if (c == dominant)
            continue;
        double slope;
        double intercept;
        Regress(p, dominant, c, &slope, &intercept);
        a[c] = ClampToU32(static_cast<double>(p.lo[dominant]) * slope + intercept);
        b[c] = ClampToU32(static_cast<double>(p.hi[dominant]) * slope + intercept);
    }
    *c0 = Quantise(ImgDxtFromYcc({a[0], a[1], a[2]}), false);
    *c1 = Quantise(ImgDxtFromYcc({b[0], b[1], b[2]}), true);
    if (*c0 == *c1) {
        if ((*c1 & 0x1F) != 0x1F)
            ++*c1;
        else
            --*c0;
    }
    Order(c0, c1, fourColor);
}

// Nearest palette entry of each participant (2|dY| + |dCb| + |dCr|, the first
// of equal distances winning); other pixels get index 3.
Match MatchPalette(const ImgDxtPalette& palette, const Participants& p, bool fourColor)
{
    const uint32_t entries = fourColor ? 4 : 3;
    Match m = {0, 0, {0, 0, 0}};
    for (uint32_t k = 0; k < 16; ++k) {
        if (!(p.mask & (1u << k))) {
            m.indices |= 3u << (2 * k);
            continue;
        }
        const uint32_t* ycc = p.ycc[k];
        uint32_t best = 0;
        uint32_t bestDistance = 0xFFFFFFFF;
        for (uint32_t e = 0; e < entries; ++e) {
            const ImgDxtYcc& q = palette.ycc[e];
            const uint32_t d = 2 * AbsDiff(ycc[0], q.y) + AbsDiff(ycc[1], q.cb) + AbsDiff(ycc[2], q.cr);
            if (d < bestDistance) {
                bestDistance = d;
                best = e;
            }
        }
        m.error += bestDistance;
        m.indices |= best << (2 * k);
        for (uint32_t c = 0; c < 3; ++c) {
            m.residual[c] += static_cast<int32_t>(Channel(p.argb[k], 8 * c)) -
                             static_cast<int32_t>(Channel(palette.argb[best], 8 * c));
        }
    }
    return m;
}

// The candidate of refinement step s (0..5) from the kept result: channel
// s / 2 of end colour s % 2 moved by one unit of its field towards its
// residual, wrapping within the field. False once the schedule is exhausted.
bool StepEndpoints(const Result& kept, uint32_t step, bool fourColor, uint32_t* c0, uint32_t* c1)
{
    if (step >= 6)
        return false;
    const uint32_t field = step / 2;
    uint32_t ends[2] = {kept.c0, kept.c1};
    const uint32_t old = ends[step % 2];
    const uint32_t delta = kept.match.residual[field] > 0 ? kFieldUnit[field] : 0u - kFieldUnit[field];
    ends[step % 2] = ((old + delta) & kFieldMask[field]) + (old & ~kFieldMask[field]);
    *c0 = ends[0];
    *c1 = ends[1];
    Order(c0, c1, fourColor);
    return true;
}

}  // namespace

ImgDxtYcc ImgDxtToYcc(uint32_t argb)
{
    const uint32_t r = Channel(argb, 16);
    const uint32_t g = Channel(argb, 8);
    const uint32_t b = Channel(argb, 0);
    return {13992 * r + 47053 * g + 4748 * b, 32897 * b - 7540 * r - 25356 * g + 0x7FFF80,
            32897 * r - 29881 * g - 3015 * b + 0x7FFF80};
}

uint32_t ImgDxtFromYcc(const ImgDxtYcc& ycc)
{
    const int64_t y = ycc.y;
    const int64_t cb = ycc.cb;
    const int64_t cr = ycc.cr;
    // The upper 32 bits of each sum, rounded towards minus infinity.
    const int64_t r = ((y - 13209184) * 65536 + 103197 * cr) >> 32;
    const int64_t g = ((y + 5498944) * 65536 - 12272 * cb - 30688 * cr) >> 32;
    const int64_t b = ((y - 15566416) * 65536 + 121613 * cb) >> 32;
    const auto clamp = [](int64_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

void ImgDxtBuildPalette(ImgDxtPalette* palette, uint32_t c0, uint32_t c1, bool fourColor)
{
    ED_ASSERT(c0 == c1 || (c0 > c1) == fourColor);
    palette->argb[0] = ImgDxtBlockExpand565(c0);
    palette->argb[1] = ImgDxtBlockExpand565(c1);
    ImgDxtBlockMix(palette->argb[0], palette->argb[1], c0 > c1, &palette->argb[2], &palette->argb[3]);
    for (uint32_t e = 0; e < 4; ++e)
        palette->ycc[e] = ImgDxtToYcc(palette->argb[e]);
}

void ImgDxtEncodeColor(uint32_t endpoints[2], uint32_t* indices, const uint32_t pixels[16], uint32_t threshold)
{
    Participants p;
    Gather(&p, pixels, threshold);
    if (p.n == 0) {
        // Every pixel transparent: three-colour mode, all index 3.
        const uint32_t c = ImgDxtBlockReduce565(pixels[0]);
        endpoints[0] = c ? c - 1 : 0;
        endpoints[1] = c ? c : 1;
        *indices = 0xFFFFFFFF;
        return;
    }
    const bool fourColor = p.n == 16;
    uint32_t c0;
    uint32_t c1;
    FitEndpoints(p, fourColor, &c0, &c1);

    // Refinement: a successful step is repeated from the new result, a failed
    // one moves on to the next; every accepted candidate lowers the error.
    Result kept = {c0, c1, {}};
    uint32_t bestError = 0xFFFFFFFF;
    uint32_t step = 0;
    for (;;) {
        ImgDxtPalette palette;
        ImgDxtBuildPalette(&palette, c0, c1, fourColor);
        const Match m = MatchPalette(palette, p, fourColor);
        if (m.error < bestError) {
            kept = {c0, c1, m};
            bestError = m.error;
            if (m.error < (p.n << 19))
                break;
            if (step > 0)
                --step;
        }
        if (!StepEndpoints(kept, step, fourColor, &c0, &c1))
            break;
        ++step;
    }
    endpoints[0] = kept.c0;
    endpoints[1] = kept.c1;
    *indices = kept.match.indices;
}

void ImgDxtEncodeExplicitAlpha(uint32_t out[2], const uint32_t pixels[16])
{
    out[0] = 0;
    out[1] = 0;
    for (uint32_t k = 0; k < 16; ++k)
        out[k / 8] |= ImgDxtBlockAlphaTo4(pixels[k] >> 24) << (4 * (k % 8));
}

void ImgDxtDecodeExplicitAlpha(uint32_t pixels[16], const uint32_t block[2])
{
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = (pixels[k] & 0xFFFFFF) | ImgAlphaExpand4[(block[k / 8] >> (4 * (k % 8))) & 15];
}

void ImgDxtEncodeInterpAlpha(uint32_t out[2], const uint32_t pixels[16])
{
    uint32_t minNZ = 255;  // smallest alpha above 0
    uint32_t maxMid = 0;   // largest alpha below 255
    bool anyZero = false;
    bool anyFull = false;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t a = pixels[k] >> 24;
        if (a == 0)
            anyZero = true;
        else if (a < minNZ)
            minNZ = a;
        if (a == 255)
            anyFull = true;
        else if (a > maxMid)
            maxMid = a;
    }
    const uint32_t minAll = anyZero ? 0 : minNZ;
    const uint32_t maxAll = anyFull ? 255 : maxMid;

    uint32_t a0;
    uint32_t a1;
    uint64_t codes = 0;
    if (maxMid > minNZ && 5 * (maxAll - minAll) <= 7 * (maxMid - minNZ)) {
        // Eight values between the extremes.
        a0 = maxAll;
        a1 = minAll;
        const uint32_t r = a0 - a1;
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t position = 7 * ((pixels[k] >> 24) - a1 + r / 14) / r;
            ED_ASSERT(position < 8);
            codes |= static_cast<uint64_t>(kEightValueCode[position]) << (3 * k);
        }
    } else {
        // Six values between the inner extremes, plus 0 and 255.
        a0 = minNZ < 254 ? minNZ : 254;
        a1 = maxMid > a0 + 1 ? maxMid : a0 + 1;
        const uint32_t r = a1 - a0;
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t a = pixels[k] >> 24;
            uint32_t code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                const uint32_t position = 5 * (a - a0 + r / 10) / r;
                ED_ASSERT(position <= 5);
                code = kSixValueCode[position];
            }
            codes |= static_cast<uint64_t>(code) << (3 * k);
        }
    }
    out[0] = a0 | (a1 << 8) | static_cast<uint32_t>((codes & 0xFFFF) << 16);
    out[1] = static_cast<uint32_t>(codes >> 16);
}

void ImgDxtDecodeInterpAlpha(uint32_t pixels[16], const uint8_t* block)
{
    uint32_t alphas[16];
    ImgDxtBlockInterpAlphas(alphas, block);
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = (pixels[k] & 0xFFFFFF) | (alphas[k] << 24);
}

void ImgDxtEncodeBlock(uint32_t out[4], uint32_t* outCount, uint32_t pixels[16], ImgDxtLayout layout,
                       ImgDxtAlphaMode mode)
{
    *outCount = 0;
    if (mode == IMG_DXT_ALPHA_MAX_CHANNEL) {
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t p = pixels[k];
            uint32_t m = Channel(p, 16) > Channel(p, 8) ? Channel(p, 16) : Channel(p, 8);
            m = m > Channel(p, 0) ? m : Channel(p, 0);
            pixels[k] = (p & 0xFFFFFF) | (m << 24);
        }
    }
    const bool alphaBlock = layout == IMG_DXT_LAYOUT_EXPLICIT || layout == IMG_DXT_LAYOUT_INTERP;
    if (layout == IMG_DXT_LAYOUT_EXPLICIT)
        ImgDxtEncodeExplicitAlpha(out, pixels);
    else if (layout == IMG_DXT_LAYOUT_INTERP)
        ImgDxtEncodeInterpAlpha(out, pixels);
    if (alphaBlock)
        *outCount = 2;
    if (mode == IMG_DXT_ALPHA_ONLY)
        return;

    // Colour is weighed by the alpha the decoder will see.
    if (alphaBlock && mode != IMG_DXT_ALPHA_STRAIGHT) {
        if (layout == IMG_DXT_LAYOUT_EXPLICIT) {
            ImgDxtDecodeExplicitAlpha(pixels, out);
        } else {
            uint8_t bytes[IMG_DXT_HALF_BYTES];
            ImgDxtBlockStore32(bytes, out[0]);
            ImgDxtBlockStore32(bytes + 4, out[1]);
            ImgDxtDecodeInterpAlpha(pixels, bytes);
        }
    }
    if (mode == IMG_DXT_ALPHA_PREMULTIPLIED) {
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t a = pixels[k] >> 24;
            pixels[k] = (a << 24) | ImgDxtBlockMapRgb(pixels[k], a, ImgDxtBlockPremultiply);
        }
    } else if (mode == IMG_DXT_ALPHA_MAX_CHANNEL) {
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t a = pixels[k] >> 24;
            pixels[k] = a == 0 ? 0 : (a << 24) | ImgDxtBlockMapRgb(pixels[k], a, ImgDxtBlockUnpremultiply);
        }
    }

    const uint32_t threshold = layout == IMG_DXT_LAYOUT_COLOR ? 128 : 0;
    uint32_t endpoints[2];
    uint32_t indices;
    ImgDxtEncodeColor(endpoints, &indices, pixels, threshold);
    out[*outCount] = endpoints[0] | (endpoints[1] << 16);
    out[*outCount + 1] = indices;
    *outCount += 2;
}

void ImgDxtDecodeBlock(uint32_t pixels[16], const uint8_t* block, ImgDxtLayout layout, ImgDxtAlphaMode mode)
{
    ED_ASSERT(layout == IMG_DXT_LAYOUT_COLOR || layout == IMG_DXT_LAYOUT_EXPLICIT || layout == IMG_DXT_LAYOUT_INTERP);
    uint32_t palette[4] = {0, 0, 0, 0};
    uint32_t indices = 0;
    if (mode != IMG_DXT_ALPHA_ONLY) {
        const uint8_t* color = layout == IMG_DXT_LAYOUT_COLOR ? block : block + IMG_DXT_HALF_BYTES;
        const uint32_t alpha = layout == IMG_DXT_LAYOUT_COLOR ? 0xFF000000 : 0;
        const bool fourColor = ImgDxtBlockColors(palette, color);
        for (uint32_t e = 0; e < 4; ++e)
            palette[e] |= alpha;
        // Three-colour index 3: the middle colour, transparent.
        if (!fourColor)
            palette[3] &= 0xFFFFFF;
        indices = ImgDxtBlockIndices(color);
    }
    for (uint32_t k = 0; k < 16; ++k)
        pixels[k] = palette[(indices >> (2 * k)) & 3];
    if (layout == IMG_DXT_LAYOUT_EXPLICIT) {
        const uint32_t words[2] = {ImgDxtBlockLoad32(block), ImgDxtBlockLoad32(block + 4)};
        ImgDxtDecodeExplicitAlpha(pixels, words);
    } else if (layout == IMG_DXT_LAYOUT_INTERP) {
        ImgDxtDecodeInterpAlpha(pixels, block);
    }

    if (mode == IMG_DXT_ALPHA_PREMULTIPLIED) {
        for (uint32_t k = 0; k < 16; ++k) {
            const uint32_t a = pixels[k] >> 24;
            if (a > 0)
                pixels[k] = (a << 24) | ImgDxtBlockMapRgb(pixels[k], a, ImgDxtBlockUnpremultiply);
        }
    } else if (mode == IMG_DXT_ALPHA_MAX_CHANNEL) {
        for (uint32_t k = 0; k < 16; ++k)
            pixels[k] = 0xFF000000 | ImgDxtBlockMapRgb(pixels[k], pixels[k] >> 24, ImgDxtBlockPremultiply);
    }
}

void ImgDxtEncodeSolidColor(uint32_t out[2], uint32_t color, bool allowThreeColor)
{
    struct Field {
        uint32_t shift;  // in the 565 word
        uint32_t bits;
        uint32_t value;  // the 8-bit channel
    };
    const Field fields[3] = {{0, 5, Channel(color, 0)}, {5, 6, Channel(color, 8)}, {11, 5, Channel(color, 16)}};
    uint32_t c0 = 0;
    uint32_t c1 = 0;
    uint32_t mixed = 0;     // channels whose two ends differ
    uint32_t position = 0;  // their positions from end 0, in twelfths
    for (const Field& f : fields) {
        const uint32_t v = f.value;
        const auto expand = [&f](uint32_t q) { return f.bits == 5 ? ImgPrec5To8[q] : ImgPrec6To8[q]; };
        // lo: the largest value whose expansion does not exceed v.
        const uint32_t lo = f.bits == 5 ? (v - v / 32) >> 3 : (v - v / 64) >> 2;
        const uint32_t base = expand(lo);
        // An exact channel needs no neighbour (and lo may be the largest value).
        const uint32_t hi = v == base ? lo : lo + 1;
        const uint32_t t = v == base ? 0 : 12 * (v - base) / (expand(hi) - base);
        const uint32_t e0 = t < 6 ? lo : hi;
        const uint32_t e1 = t < 2 ? lo : t < 6 ? hi : t < 10 ? lo : hi;
        c0 |= e0 << f.shift;
        c1 |= e1 << f.shift;
        if (e0 != e1) {
            ++mixed;
            position += e0 == lo ? t : 12 - t;
        }
    }
    uint32_t average = mixed ? (position + mixed / 2) / mixed : 0;
    const bool threeColor = allowThreeColor && (average == 5 || average == 6 || mixed == 0);
    if (!threeColor && mixed == 0) {
        if (c1 != 0xFFFF) {
            ++c1;
            average = 0;
        } else {
            --c0;
            average = 12;
        }
    }
    if (threeColor ? c0 > c1 : c0 < c1) {
        std::swap(c0, c1);
        average = 12 - average;
    }
    uint32_t index = 2;
    if (!threeColor)
        index = average < 2 ? 0 : average < 6 ? 2 : average < 10 ? 3 : 1;
    out[0] = c0 | (c1 << 16);
    out[1] = index * 0x55555555u;
}

void ImgDxtEncodeSolidAlpha(uint32_t out[2], uint32_t alpha)
{
    ED_ASSERT(alpha < 256);
    out[0] = alpha | (alpha << 8);
    out[1] = 0;
}
