// ATEX and ATTX texture files: content test, decoder and encoder.
//
// A level is coded by up to five passes, in the order border (ATTX only),
// transparent, explicit alpha, interpolated alpha, colour. Each pass walks
// the blocks whose part it replaces is not settled yet (two bit sets, one for
// the first part and one for the colour part) and codes a symbol per block as
// runs of 1 to 18 blocks; the blocks that no pass settled keep their words,
// stored after the stream: the first parts, then the endpoint words, then the
// index words.

#include "Engine/Img/ImgAtex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/compress/CmpIo.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"

namespace {

// ---- Block layout --------------------------------------------------------------

// Where the parts of a format's block lie (in 32-bit words).
struct Layout {
    uint32_t words;       // words per block: 2 or 4
    bool first;           // words 0-1 are a first part (alpha, luminance or DXTN half)
    bool color;           // a colour part exists
    uint32_t colorWord;   // word of the colour part's endpoints
};

Layout GetLayout(ImgFormat format)
{
    const uint32_t flags = ImgFmtGetFlags(format);
    Layout layout;
    layout.first = (flags & (IMG_FMT_ALPHA_SMOOTH | IMG_FMT_NORMAL_MAP)) != 0 || format == IMG_FORMAT_DXTL;
    layout.color = (flags & (IMG_FMT_COLOR | IMG_FMT_NORMAL_MAP)) != 0;
    layout.words = (layout.first ? 2 : 0) + (layout.color ? 2 : 0);
    layout.colorWord = layout.first ? 2 : 0;
    return layout;
}

bool IsBlockFormat(ImgFormat format)
{
    return format >= IMG_FORMAT_DXT1 && format <= IMG_FORMAT_DXTN;
}

// Four characters of each block format, in format order from "DXT1".
constexpr char kFormatCodes[8][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

uint32_t Load32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t LevelSide(uint32_t side, uint32_t level)
{
    const uint32_t s = level < 32 ? side >> level : 0;
    return s ? s : 1;
}

// ---- Done sets ---------------------------------------------------------------------

// One bit per block; sized for level 0 and cleared per level.
class BitSet {
public:
    explicit BitSet(uint32_t bits) : words_((bits + 31) / 32, 0) {}
    void Clear() { std::fill(words_.begin(), words_.end(), 0u); }
    bool Get(uint32_t i) const { return (words_[i >> 5] >> (i & 31)) & 1; }
    void Set(uint32_t i) { words_[i >> 5] |= 1u << (i & 31); }

private:
    std::vector<uint32_t> words_;
};

// ---- Border blocks of ATTX ----------------------------------------------------------

constexpr uint32_t kBorderSide = 256;
constexpr uint32_t kBorderBlocks = kBorderSide / 4;

bool IsBorderLine(uint32_t v)
{
    const uint32_t m = v % 32;
    return m <= 1 || m >= 30;
}

bool HasBorderPass(ImgFormat format, uint32_t width, uint32_t height)
{
    return width == kBorderSide && height == kBorderSide &&
           (format == IMG_FORMAT_DXT2 || format == IMG_FORMAT_DXT3);
}

void MarkBorders(BitSet* first, BitSet* color)
{
    for (uint32_t y = 0; y < kBorderBlocks; ++y) {
        for (uint32_t x = 0; x < kBorderBlocks; ++x) {
            if (IsBorderLine(x) || IsBorderLine(y)) {
                first->Set(y * kBorderBlocks + x);
                color->Set(y * kBorderBlocks + x);
            }
        }
    }
}

// Reverses the four 4-bit values of each 16-bit half.
uint32_t MirrorNibbles(uint32_t w)
{
    uint32_t out = 0;
    for (uint32_t half = 0; half < 32; half += 16) {
        for (uint32_t i = 0; i < 4; ++i)
            out |= ((w >> (half + 4 * i)) & 15) << (half + 4 * (3 - i));
    }
    return out;
}

// Reverses the four 2-bit values of each byte.
uint32_t MirrorCrumbs(uint32_t w)
{
    uint32_t out = 0;
    for (uint32_t byte = 0; byte < 32; byte += 8) {
        for (uint32_t i = 0; i < 4; ++i)
            out |= ((w >> (byte + 2 * i)) & 3) << (byte + 2 * (3 - i));
    }
    return out;
}

uint32_t SwapHalves(uint32_t w)
{
    return w << 16 | w >> 16;
}

uint32_t ReverseBytes(uint32_t w)
{
    return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}

// Rebuilds every border block of a 256x256 explicit-alpha level from the
// block it mirrors (never itself a border block).
void RebuildBorders(uint8_t* level)
{
    constexpr uint32_t kBlockBytes = 16;
    for (uint32_t y = 0; y < kBorderBlocks; ++y) {
        for (uint32_t x = 0; x < kBorderBlocks; ++x) {
            const bool horizontal = IsBorderLine(x);
            const bool vertical = IsBorderLine(y);
            if (!horizontal && !vertical)
                continue;
            const uint32_t sx = horizontal ? x ^ 3 : x;
            const uint32_t sy = vertical ? y ^ 3 : y;
            const uint8_t* src = level + (sy * kBorderBlocks + sx) * kBlockBytes;
            uint32_t a0 = Load32(src), a1 = Load32(src + 4);
            const uint32_t ends = Load32(src + 8);
            uint32_t indices = Load32(src + 12);
            if (horizontal) {
                a0 = MirrorNibbles(a0);
                a1 = MirrorNibbles(a1);
                indices = MirrorCrumbs(indices);
            }
            if (vertical) {
                const uint32_t t = a0;
                a0 = SwapHalves(a1);
                a1 = SwapHalves(t);
                indices = ReverseBytes(indices);
            }
            uint8_t* dst = level + (y * kBorderBlocks + x) * kBlockBytes;
            Store32(dst, a0);
            Store32(dst + 4, a1);
            Store32(dst + 8, ends);
            Store32(dst + 12, indices);
        }
    }
}

// ---- Values of uniform parts ---------------------------------------------------

// The colour of a colour part whose 16 indices are all k.
uint32_t UniformColor(uint32_t endpoints, uint32_t k)
{
    const uint32_t c0 = endpoints & 0xFFFF, c1 = endpoints >> 16;
    const auto expand = [](uint32_t c, uint32_t channel) {
        if (channel == 1) {
            const uint32_t g = (c >> 5) & 63;
            return (g << 2) | (g >> 4);
        }
        const uint32_t v = channel == 0 ? (c >> 11) & 31 : c & 31;
        return (v << 3) | (v >> 2);
    };
    uint32_t rgb = 0;
    uint32_t alpha = 255;
    for (uint32_t channel = 0; channel < 3; ++channel) {
        const uint32_t x0 = expand(c0, channel), x1 = expand(c1, channel);
        uint32_t v;
        if (k == 0)
            v = x0;
        else if (k == 1)
            v = x1;
        else if (c0 > c1)
            v = k == 2 ? (2 * x0 + x1 + 1) / 3 : (x0 + 2 * x1 + 1) / 3;
        else
            v = (x0 + x1 + 1) / 2;
        rgb |= v << (16 - 8 * channel);
    }
    if (k == 3 && c0 <= c1)
        alpha = 0;
    return alpha << 24 | rgb;
}

// The value of an interpolated block whose 16 indices are all k.
uint32_t UniformInterp(uint32_t a0, uint32_t a1, uint32_t k)
{
    if (k == 0)
        return a0;
    if (k == 1)
        return a1;
    if (a0 > a1)
        return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k <= 5)
        return ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
    return k == 6 ? 0 : 255;
}

// The index shared by all 16 of an interpolated block's indices, or -1.
int UniformInterpIndex(uint32_t w0, uint32_t w1)
{
    const uint64_t indices = (static_cast<uint64_t>(w1) << 32 | w0) >> 16;
    const uint32_t k = indices & 7;
    for (uint32_t i = 1; i < 16; ++i) {
        if (((indices >> (3 * i)) & 7) != k)
            return -1;
    }
    return static_cast<int>(k);
}

// The index shared by all 16 indices of a colour part, or -1.
int UniformColorIndex(uint32_t indices)
{
    switch (indices) {
    case 0x00000000: return 0;
    case 0x55555555: return 1;
    case 0xAAAAAAAA: return 2;
    case 0xFFFFFFFF: return 3;
    default: return -1;
    }
}

// The two words of a solid colour part for the colour (its alpha ignored).
void SolidColorPart(uint32_t out[2], uint32_t color, ImgFormat format)
{
    ImgDxtEncodeSolidColor(out, color, format == IMG_FORMAT_DXT1);
}

// Rounds of the header colour search of the colour pass: the search repeats
// building a solid part for the colour of the last one until it no longer
// changes; the bound keeps a colour that never settles from looping forever.
constexpr uint32_t kColorSearchRounds = 8;

uint32_t HeaderColor(uint32_t m, ImgFormat format)
{
    uint32_t color = m;
    for (uint32_t round = 0; round < kColorSearchRounds; ++round) {
        uint32_t part[2];
        SolidColorPart(part, color, format);
        const uint32_t built = UniformColor(part[0], part[1] & 3);
        if (built == color)
            break;
        color = built;
    }
    return color & 0xFFFFFF;
}

// ---- Run codes ------------------------------------------------------------------------

constexpr uint32_t kMaxRun = 18;

// Run length and bits used, by the next 6 bits of the stream.
struct RunCode {
    uint8_t length;
    uint8_t bits;
};

constexpr auto kRunTable = [] {
    struct {
        RunCode entry[64];
    } table{};
    for (uint32_t v = 0; v < 64; ++v) {
        if (v & 32)
            table.entry[v] = {1, 1};
        else if (v & 16)
            table.entry[v] = {18, 2};
        else
            table.entry[v] = {static_cast<uint8_t>(17 - (v & 15)), 6};
    }
    return table;
}();

uint32_t RunCodeBits(uint32_t length)
{
    return length == 1 ? 1 : length == kMaxRun ? 2 : 6;
}

// Passes 0x01 and 0x08 code a symbol in 1 bit; 0x02 and 0x04 as 0, 10, 11.
uint32_t SymbolBits(bool threeSymbols, uint32_t symbol)
{
    return threeSymbols && symbol != 0 ? 2 : 1;
}

// ---- Bit stream (the compressed format's reader and writer) ----------------------

// A reader on the whole words of a record's stream that counts the bits
// taken, so that the raw words can be found after them.
struct StreamReader {
    CmpBitReader bits;
    uint64_t taken = 0;

    StreamReader(const uint8_t* data, uint32_t size) { CmpBitReaderInit(&bits, data, size); }
    uint32_t Get(uint32_t k)
    {
        taken += k;
        return CmpBitReaderGet(&bits, k);
    }
    uint32_t Run()
    {
        const RunCode code = kRunTable.entry[bits.window >> 26];
        CmpBitReaderSkip(&bits, code.bits);
        taken += code.bits;
        return code.length;
    }
    uint32_t Symbol(bool threeSymbols)
    {
        if (Get(1) == 0)
            return 0;
        return threeSymbols ? 1 + Get(1) : 1;
    }
    uint32_t Words() const { return static_cast<uint32_t>((taken + 31) / 32); }
};

struct StreamWriter {
    CmpBitWriter bits;
    uint8_t* start;

    StreamWriter(uint8_t* data, uint32_t capacity) : start(data) { CmpBitWriterInit(&bits, data, capacity); }
    void Put(uint32_t value, uint32_t k) { CmpBitWriterPut(&bits, value, k); }
    void Run(uint32_t length)
    {
        if (length == 1)
            Put(1, 1);
        else if (length == kMaxRun)
            Put(1, 2);
        else
            Put(17 - length, 6);
    }
    void Symbol(bool threeSymbols, uint32_t symbol)
    {
        if (!threeSymbols)
            Put(symbol, 1);
        else
            Put(symbol == 0 ? 0 : symbol == 1 ? 2 : 3, symbol == 0 ? 1 : 2);
    }
    // Pads and stores the partial word; returns the stream's bytes.
    uint32_t Finish() { return CmpBitWriterFinish(&bits, start); }
};

// ---- One level ------------------------------------------------------------------

// The level being decoded or encoded.
struct Level {
    ImgFormat format;
    Layout layout;
    uint32_t width, height;
    uint32_t blocks;
    BitSet* first;   // settled first parts
    BitSet* color;   // settled colour parts
};

Level MakeLevel(ImgFormat format, const ImgSize* size, uint32_t level, BitSet* first, BitSet* color)
{
    Level l;
    l.format = format;
    l.layout = GetLayout(format);
    l.width = LevelSide(size->width, level);
    l.height = LevelSide(size->height, level);
    l.blocks = ((l.width + 3) / 4) * ((l.height + 3) / 4);
    l.first = first;
    l.color = color;
    first->Clear();
    color->Clear();
    return l;
}

// A pass: its flag, the set it consults, the sets it marks, its symbols.
struct Pass {
    uint32_t flag;
    bool colorSet;       // consults (and marks) the colour-part set, else the first-part set
    bool marksBoth;      // marks both sets (the transparent pass)
    bool threeSymbols;   // symbols 0, 1, 2 (alpha passes) rather than 0, 1
    uint32_t headerBits;
};

constexpr Pass kPasses[] = {
    {IMG_ATEX_PASS_TRANSPARENT, true, true, false, 0},
    {IMG_ATEX_PASS_EXPLICIT, false, false, true, 4},
    {IMG_ATEX_PASS_INTERP, false, false, true, 8},
    {IMG_ATEX_PASS_COLOR, true, false, false, 24},
};

bool PassApplies(const Pass& pass, ImgFormat format, const Layout& layout)
{
    switch (pass.flag) {
    case IMG_ATEX_PASS_TRANSPARENT: return format == IMG_FORMAT_DXT1;
    case IMG_ATEX_PASS_EXPLICIT: return format == IMG_FORMAT_DXT2 || format == IMG_FORMAT_DXT3;
    case IMG_ATEX_PASS_INTERP:
        return format == IMG_FORMAT_DXT4 || format == IMG_FORMAT_DXT5 || format == IMG_FORMAT_DXTA ||
               format == IMG_FORMAT_DXTL;
    default: return layout.color;
    }
}

const BitSet& Consulted(const Level& l, const Pass& pass)
{
    return pass.colorSet ? *l.color : *l.first;
}

void Mark(const Level& l, const Pass& pass, uint32_t block)
{
    if (pass.colorSet || pass.marksBoth)
        l.color->Set(block);
    if (!pass.colorSet || pass.marksBoth)
        l.first->Set(block);
}

// ---- Decoder -------------------------------------------------------------------

// Replacement words of one pass, set up from its header.
struct Replacement {
    uint32_t words[3][2];   // by symbol (row 0 unused)
};

Replacement ReadHeader(const Pass& pass, ImgFormat format, StreamReader* in)
{
    Replacement r{};
    switch (pass.flag) {
    case IMG_ATEX_PASS_TRANSPARENT:
        r.words[1][0] = 0xFFFFFFFE;
        r.words[1][1] = 0xFFFFFFFF;
        break;
    case IMG_ATEX_PASS_EXPLICIT: {
        const uint32_t v = in->Get(4);
        r.words[2][0] = r.words[2][1] = v * 0x11111111u;
        break;
    }
    case IMG_ATEX_PASS_INTERP: {
        const uint32_t v = in->Get(8);
        r.words[2][0] = v + 256 * v;
        break;
    }
    default: {
        const uint32_t c = in->Get(24);
        SolidColorPart(r.words[1], 0xFF000000u | c, format);
        break;
    }
    }
    return r;
}

void DecodePass(const Level& l, const Pass& pass, StreamReader* in, uint8_t* pixels)
{
    const Replacement r = ReadHeader(pass, l.format, in);
    const BitSet& set = Consulted(l, pass);
    const uint32_t word = pass.colorSet ? l.layout.colorWord : 0;
    uint32_t b = 0;
    while (b < l.blocks) {
        const uint32_t run = in->Run();
        const uint32_t symbol = in->Symbol(pass.threeSymbols);
        for (uint32_t counted = 0; counted < run && b < l.blocks; ++b) {
            if (set.Get(b))
                continue;
            ++counted;
            if (symbol == 0)
                continue;
            uint8_t* block = pixels + b * l.layout.words * 4;
            Store32(block + word * 4, r.words[symbol][0]);
            Store32(block + word * 4 + 4, r.words[symbol][1]);
            Mark(l, pass, b);
        }
        while (b < l.blocks && set.Get(b))
            ++b;
    }
}

// Raw words of a record, read as 0 beyond its end.
struct RawReader {
    const uint8_t* data;
    uint32_t offset;
    uint32_t end;
    uint32_t Next()
    {
        uint32_t v = 0;
        if (offset <= end && end - offset >= 4)
            v = Load32(data + offset);
        offset += 4;
        return v;
    }
};

void DecodeRaw(const Level& l, RawReader* raw, uint8_t* pixels)
{
    const uint32_t stride = l.layout.words * 4;
    if (l.layout.first) {
        for (uint32_t b = 0; b < l.blocks; ++b) {
            if (!l.first->Get(b)) {
                Store32(pixels + b * stride, raw->Next());
                Store32(pixels + b * stride + 4, raw->Next());
            }
        }
    }
    if (l.layout.color) {
        const uint32_t at = l.layout.colorWord * 4;
        for (uint32_t b = 0; b < l.blocks; ++b) {
            if (!l.color->Get(b))
                Store32(pixels + b * stride + at, raw->Next());
        }
        for (uint32_t b = 0; b < l.blocks; ++b) {
            if (!l.color->Get(b))
                Store32(pixels + b * stride + at + 4, raw->Next());
        }
    }
}

// Decodes one level record lying at data[start, end) (end clipped to the data).
void DecodeLevel(const Level& l, const uint8_t* data, uint32_t start, uint32_t end, uint8_t* pixels)
{
    uint32_t flags = 0;
    if (end >= start && end - start >= 8)
        flags = Load32(data + start + 4);
    const uint32_t streamStart = start + 8 <= end ? start + 8 : end;
    StreamReader in(data + streamStart, end - streamStart);
    const bool border = (flags & IMG_ATEX_PASS_BORDER) != 0 && HasBorderPass(l.format, l.width, l.height);
    if (border)
        MarkBorders(l.first, l.color);
    for (const Pass& pass : kPasses) {
        if ((flags & pass.flag) != 0 && PassApplies(pass, l.format, l.layout))
            DecodePass(l, pass, &in, pixels);
    }
    RawReader raw{data, streamStart, end};
    if (flags != 0) {
        // The raw words follow the stream's whole words (none when it ran past the record).
        const uint64_t after = streamStart + static_cast<uint64_t>(in.Words()) * 4;
        raw.offset = after > end ? end : static_cast<uint32_t>(after);
    }
    DecodeRaw(l, &raw, pixels);
    if (border)
        RebuildBorders(pixels);
}

// ---- Encoder -------------------------------------------------------------------------

uint32_t BlockWord(const Level& l, const uint8_t* pixels, uint32_t block, uint32_t word)
{
    return Load32(pixels + (block * l.layout.words + word) * 4);
}

// Symbols of one pass for the blocks not settled in its set, with its header.
struct Plan {
    std::vector<uint8_t> symbols;
    uint32_t header = 0;
};

// The value with the highest count, ties to the one that reached it first.
struct Leader {
    uint32_t best = 0;
    uint32_t bestCount = 0;
    void Count(uint32_t value, uint32_t count)
    {
        if (count > bestCount) {
            best = value;
            bestCount = count;
        }
    }
};

void PlanTransparent(const Level& l, const uint8_t* pixels, const BitSet& set, Plan* plan)
{
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (set.Get(b))
            continue;
        const uint32_t ends = BlockWord(l, pixels, b, 0);
        plan->symbols[b] = BlockWord(l, pixels, b, 1) == 0xFFFFFFFF && (ends & 0xFFFF) <= (ends >> 16);
    }
}

void PlanExplicit(const Level& l, const uint8_t* pixels, const BitSet& set, Plan* plan)
{
    // The uniform value of each block (16 means not uniform), then the leader.
    std::vector<uint8_t> value(l.blocks, 16);
    uint32_t counts[16] = {};
    Leader leader;
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (set.Get(b))
            continue;
        const uint32_t w0 = BlockWord(l, pixels, b, 0), w1 = BlockWord(l, pixels, b, 1);
        const uint32_t v = w0 & 15;
        if (w0 != v * 0x11111111u || w1 != w0)
            continue;
        value[b] = static_cast<uint8_t>(v);
        if (v != 0)
            leader.Count(v, ++counts[v]);
    }
    plan->header = leader.best;
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (!set.Get(b))
            plan->symbols[b] = value[b] == 0 ? 1 : (leader.best != 0 && value[b] == leader.best ? 2 : 0);
    }
}

void PlanInterp(const Level& l, const uint8_t* pixels, const BitSet& set, Plan* plan)
{
    std::vector<int> value(l.blocks, -1);
    uint32_t counts[256] = {};
    Leader leader;
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (set.Get(b))
            continue;
        const uint32_t w0 = BlockWord(l, pixels, b, 0), w1 = BlockWord(l, pixels, b, 1);
        const int k = UniformInterpIndex(w0, w1);
        if (k < 0)
            continue;
        const uint32_t v = UniformInterp(w0 & 255, (w0 >> 8) & 255, static_cast<uint32_t>(k));
        value[b] = static_cast<int>(v);
        if (v != 0)
            leader.Count(v, ++counts[v]);
    }
    plan->header = leader.best;
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (set.Get(b))
            continue;
        const int v = value[b];
        plan->symbols[b] = v == 0 ? 1 : (leader.best != 0 && v == static_cast<int>(leader.best) ? 2 : 0);
    }
}

// Sorts colours by their low 24 bits, one 8-bit digit per pass.
void RadixSort24(std::vector<uint32_t>* values)
{
    std::vector<uint32_t> scratch(values->size());
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t counts[257] = {};
        for (const uint32_t v : *values)
            ++counts[((v >> shift) & 255) + 1];
        for (uint32_t i = 1; i < 257; ++i)
            counts[i] += counts[i - 1];
        for (const uint32_t v : *values)
            scratch[counts[(v >> shift) & 255]++] = v;
        values->swap(scratch);
    }
}

void PlanColor(const Level& l, const uint8_t* pixels, const BitSet& set, Plan* plan)
{
    const uint32_t word = l.layout.colorWord;
    std::vector<uint32_t> colors(l.blocks, 0);
    std::vector<uint8_t> uniform(l.blocks, 0);
    std::vector<uint32_t> collected;
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (set.Get(b))
            continue;
        const int k = UniformColorIndex(BlockWord(l, pixels, b, word + 1));
        if (k < 0)
            continue;
        colors[b] = UniformColor(BlockWord(l, pixels, b, word), static_cast<uint32_t>(k));
        uniform[b] = 1;
        if ((colors[b] >> 24) != 0)
            collected.push_back(colors[b]);
    }
    // Every collected colour is opaque: the most frequent one, ties to the
    // smallest (the first of the sorted runs).
    RadixSort24(&collected);
    uint32_t m = 0, best = 0;
    for (size_t i = 0; i < collected.size();) {
        size_t j = i;
        while (j < collected.size() && collected[j] == collected[i])
            ++j;
        if (j - i > best) {
            best = static_cast<uint32_t>(j - i);
            m = collected[i];
        }
        i = j;
    }
    // Without a collected colour no part matches: a transparent part must not
    // be replaced by an opaque one.
    if (best == 0)
        return;
    plan->header = HeaderColor(m, l.format);
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (!set.Get(b))
            plan->symbols[b] = uniform[b] && colors[b] == m;
    }
}

// Walks the runs of a plan over the blocks not settled in its set.
template <typename F>
void ForEachRun(const Level& l, const BitSet& set, const Plan& plan, F&& f)
{
    uint32_t length = 0, symbol = 0;
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (set.Get(b))
            continue;
        if (length != 0 && (plan.symbols[b] != symbol || length == kMaxRun)) {
            f(length, symbol);
            length = 0;
        }
        symbol = plan.symbols[b];
        ++length;
    }
    if (length != 0)
        f(length, symbol);
}

// Runs one pass over a level: plans it, and when its bits are fewer than the
// raw bits it saves, writes its header and runs and settles its blocks.
bool EncodePass(const Level& l, const Pass& pass, const uint8_t* pixels, StreamWriter* out)
{
    const BitSet& set = Consulted(l, pass);
    Plan plan;
    plan.symbols.assign(l.blocks, 0);
    switch (pass.flag) {
    case IMG_ATEX_PASS_TRANSPARENT: PlanTransparent(l, pixels, set, &plan); break;
    case IMG_ATEX_PASS_EXPLICIT: PlanExplicit(l, pixels, set, &plan); break;
    case IMG_ATEX_PASS_INTERP: PlanInterp(l, pixels, set, &plan); break;
    default: PlanColor(l, pixels, set, &plan); break;
    }
    uint64_t bits = pass.headerBits, saved = 0;
    ForEachRun(l, set, plan, [&](uint32_t length, uint32_t symbol) {
        bits += RunCodeBits(length) + SymbolBits(pass.threeSymbols, symbol);
        if (symbol != 0)
            saved += length;
    });
    if (bits >= 64 * saved)
        return false;
    if (pass.headerBits)
        out->Put(plan.header, pass.headerBits);
    ForEachRun(l, set, plan, [&](uint32_t length, uint32_t symbol) {
        out->Run(length);
        out->Symbol(pass.threeSymbols, symbol);
    });
    for (uint32_t b = 0; b < l.blocks; ++b) {
        if (!set.Get(b) && plan.symbols[b] != 0)
            Mark(l, pass, b);
    }
    return true;
}

// Writes the words of the parts no pass settled; returns the next offset.
uint8_t* EncodeRaw(const Level& l, const uint8_t* pixels, uint8_t* out)
{
    if (l.layout.first) {
        for (uint32_t b = 0; b < l.blocks; ++b) {
            if (!l.first->Get(b)) {
                Store32(out, BlockWord(l, pixels, b, 0));
                Store32(out + 4, BlockWord(l, pixels, b, 1));
                out += 8;
            }
        }
    }
    if (l.layout.color) {
        for (uint32_t half = 0; half < 2; ++half) {
            for (uint32_t b = 0; b < l.blocks; ++b) {
                if (!l.color->Get(b)) {
                    Store32(out, BlockWord(l, pixels, b, l.layout.colorWord + half));
                    out += 4;
                }
            }
        }
    }
    return out;
}

// Codes one level at out (room for its raw bytes + 8); returns the record's bytes.
uint32_t EncodeLevel(const Level& l, bool border, const uint8_t* pixels, uint8_t* out, uint32_t room)
{
    uint32_t flags = 0;
    if (border) {
        MarkBorders(l.first, l.color);
        flags |= IMG_ATEX_PASS_BORDER;
    }
    StreamWriter stream(out + 8, room - 8);
    for (const Pass& pass : kPasses) {
        if (PassApplies(pass, l.format, l.layout) && EncodePass(l, pass, pixels, &stream))
            flags |= pass.flag;
    }
    const uint32_t streamBytes = stream.Finish();
    const uint8_t* end = EncodeRaw(l, pixels, out + 8 + streamBytes);
    const uint32_t size = static_cast<uint32_t>(end - out);
    ED_ASSERT(size <= room);
    Store32(out, size);
    Store32(out + 4, flags);
    return size;
}

}  // namespace

bool ImgAtexGetInfo(const uint8_t* data, uint32_t bytes, ImgFormat* format, ImgSize* size, uint32_t* levelCount)
{
    ED_ASSERT(format && size && levelCount);
    if (!data || bytes < 20)
        return false;
    const uint32_t magic = Load32(data);
    if (magic != IMG_ATEX_MAGIC && magic != IMG_ATTX_MAGIC)
        return false;
    uint32_t code = 0;
    while (code < 8 && std::memcmp(data + 4, kFormatCodes[code], 4) != 0)
        ++code;
    if (code == 8)
        return false;
    const ImgFormat f = static_cast<ImgFormat>(IMG_FORMAT_DXT1 + code);
    const ImgSize s = {static_cast<uint32_t>(data[8] | data[9] << 8), static_cast<uint32_t>(data[10] | data[11] << 8)};
    uint32_t count = 0;
    uint32_t pos = 12;
    while (pos != bytes && ((s.width >> count) | (s.height >> count)) != 0) {
        if (bytes - pos < 8)
            return false;
        const uint32_t recordSize = Load32(data + pos);
        const uint32_t flags = Load32(data + pos + 4);
        if (recordSize <= 8 || recordSize > bytes - pos || flags >= 32)
            return false;
        ++count;
        pos += recordSize;
    }
    // The texture comes from outside: its image must fit image memory, with
    // the whole chain that the engine's loader allocates for it.
    if (!ImgMemCheckSize(f, &s, 0, false) || !ImgMemCheckSize(f, &s, count, false))
        return false;
    *format = f;
    *size = s;
    *levelCount = count;
    return true;
}

void ImgAtexLoad(const uint8_t* data, uint32_t bytes, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                 uint8_t* const* levels, uint32_t* palette)
{
    ED_ASSERT(palette == nullptr);
    ED_ASSERT(IsBlockFormat(format));
    ED_ASSERT(size && levels && (data || bytes == 0));
    ED_ASSERT(size->width > 0 && size->height > 0);
    const uint32_t blocks0 = ((size->width + 3) / 4) * ((size->height + 3) / 4);
    BitSet first(blocks0), color(blocks0);
    uint32_t pos = bytes < 12 ? bytes : 12;
    for (uint32_t i = 0; i < levelCount; ++i) {
        // A record that does not fit (or a level past the last record) decodes
        // as an empty one: its stream bits and raw words read as 0.
        uint32_t end = pos;
        bool whole = false;
        if (bytes - pos >= 8) {
            const uint32_t recordSize = Load32(data + pos);
            whole = recordSize > 8 && recordSize <= bytes - pos;
            end = whole ? pos + recordSize : bytes;
        }
        if (levels[i] != nullptr) {
            const Level l = MakeLevel(format, size, i, &first, &color);
            DecodeLevel(l, data, pos, end, levels[i]);
        }
        pos = whole ? end : bytes;
    }
}

bool ImgAtexEncode(const uint8_t* const* levels, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                   uint32_t magic, Array* out)
{
    ED_ASSERT(levels && size && out);
    ED_ASSERT(magic == IMG_ATEX_MAGIC || magic == IMG_ATTX_MAGIC);
    if (!IsBlockFormat(format) || size->width >= 65536 || size->height >= 65536 || levelCount == 0 ||
        size->width == 0 || size->height == 0)
        return false;
    uint64_t worst = 12;
    for (uint32_t i = 0; i < levelCount; ++i)
        worst += ImgCalcLevelBytes(format, size, i) + 8;
    if (worst > 0xFFFFFFFFu)
        return false;
    ArrayGrow(out, 1, static_cast<uint32_t>(worst), static_cast<uint32_t>(worst));
    auto* file = static_cast<uint8_t*>(out->data);
    Store32(file, magic);
    std::memcpy(file + 4, kFormatCodes[format - IMG_FORMAT_DXT1], 4);
    file[8] = static_cast<uint8_t>(size->width);
    file[9] = static_cast<uint8_t>(size->width >> 8);
    file[10] = static_cast<uint8_t>(size->height);
    file[11] = static_cast<uint8_t>(size->height >> 8);

    const uint32_t blocks0 = ((size->width + 3) / 4) * ((size->height + 3) / 4);
    BitSet first(blocks0), color(blocks0);
    uint32_t pos = 12;
    for (uint32_t i = 0; i < levelCount; ++i) {
        ED_ASSERT(levels[i] != nullptr);
        const Level l = MakeLevel(format, size, i, &first, &color);
        const bool border = magic == IMG_ATTX_MAGIC && i == 0 && HasBorderPass(format, l.width, l.height);
        const uint32_t room = static_cast<uint32_t>(ImgCalcLevelBytes(format, size, i)) + 8;
        pos += EncodeLevel(l, border, levels[i], file + pos, room);
    }
    ArrayShrinkCount(out, pos);
    return true;
}

bool ImgAtexSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out)
{
    return ImgAtexEncode(levels, format, size, levelCount, IMG_ATEX_MAGIC, out);
}

bool ImgAttxSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out)
{
    return ImgAtexEncode(levels, format, size, levelCount, IMG_ATTX_MAGIC, out);
}
