// Mp3: Layer III decoding up to the alias-reduced spectrum; HostMp3Synth
// does the inverse MDCT and the synthesis filterbank.
//
// Invariants that keep outside data from reaching outside memory:
// - The frame search and the header, checksum and side-information reads
//   check every byte position against the data size; the side information
//   is copied into a zero-padded buffer before it is parsed.
// - Main data are copied into the reservoir, whose bit reader never reads at
//   or past MP3_RESERVOIR_BYTES: beyond it every bit reads as 0, into the
//   8 zero bytes of padding. Corrupt lengths therefore only read zeros.
// - Spectral indexes are bounded by 576 (big values are capped at 288
//   pairs, region ends at the big-value end, quadruples stop at 576).
// - Scale-factor band indexes come from fixed tables, never from the data.
#include "Engine/Sound/Mp3.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/Mp3Int.h"

namespace {

// ---------------------------------------------------------------------------
// The standards' tables.

// Bit rates in kbit/s: [MPEG-1][index].
const uint16_t kBitRates[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};

// Sampling rates: [version: 0 MPEG-1, 1 MPEG-2, 2 MPEG 2.5][index].
const uint32_t kSampleRates[3][3] = {
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
};

// Scale-factor band boundaries per sampling rate (version x 3 + index):
// long blocks in lines, short blocks in lines of one window.
struct BandTable {
    uint16_t longBands[23];
    uint16_t shortBands[14];
};

const BandTable kBands[9] = {
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
     {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
     {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
    {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
     {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
     {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}},
};

// MPEG-1 scale-factor lengths (slen1, slen2) by scalefac_compress.
const uint8_t kSlen[16][2] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
    {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3},
};

// Pre-emphasis per long band.
const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// MPEG-2 scale-factor partitions: bands per partition, [row][long, short,
// mixed][partition]; rows 3-5 are the intensity-coded right channel's.
const uint8_t kLsfPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// Alias-reduction coefficients c[i].
const double kAliasCoefficients[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// ---------------------------------------------------------------------------
// Tables built by Mp3BuildTables.

// A Huffman decoding tree: a leaf has child[0] = child[1] = -1 and holds x, y.
struct HuffNode {
    int16_t child[2];
    int16_t x;
    int16_t y;
};

// First-step lookup over the next 8 bits: a leaf reached within them
// (x, y, its code length), or the node reached after all 8.
struct HuffLookup {
    int16_t node;
    uint8_t bits;
    uint8_t leaf;
    int16_t x;
    int16_t y;
};

// Pair decoding from one peek: entries of a first table indexed by the next
// 8 bits, and of second tables (for codes longer than 8 bits) indexed by the
// bits after those, as many as the longest code below the node needs. An
// entry is a leaf (x, y and the whole code length), a link to a second
// table, or marks a code the table lacks, which goes the tree walk's way.
constexpr uint32_t kPairLink = 1u << 31;     // offset in bits 0-15, index bits in 16-19
constexpr uint32_t kPairMissing = 1u << 30;  // a code the table lacks
// Leaf: y in bits 0-3, x in 4-7, code length in 8-12.

struct HuffTree {
    HuffNode nodes[512];
    uint32_t nodeCount;
    HuffLookup lookup[256];
    std::vector<uint32_t> pairs;   // first table, then the second tables
};

constexpr uint32_t kPow43Count = 8207;   // 15 + 2^13 - 1 linbits, plus one
constexpr int32_t kGainMin = -512;       // quarter-power exponents held by kGain
constexpr int32_t kGainMax = 128;

struct Tables {
    HuffTree trees[MP3_HUFF_TABLES];
    const HuffTree* treeOf[MP3_HUFF_TABLES];   // null: the table has no codes
    float pow43[kPow43Count];                  // n^(4/3)
    float gain[kGainMax - kGainMin + 1];       // 2^(e / 4)
    float aliasCs[8];
    float aliasCa[8];
    float intensityLeft[16];                   // MPEG-1: tan(p pi / 12) / (1 + tan)
    float intensityRight[16];                  // 1 / (1 + tan)
    float lsfIntensity[2][32];                 // MPEG-2: io^((p + 1) / 2) by intensity scale
};

Tables g_tables;
std::once_flag g_buildOnce;
std::atomic<bool> g_built{false};

#if KV_MP3_TEST_HOOKS
std::atomic<uint32_t> g_tableUse[MP3_HUFF_TABLES];
std::atomic<bool> g_libmpg123Intensity{false};
inline void CountTable(uint32_t table) { g_tableUse[table].fetch_add(1, std::memory_order_relaxed); }
inline bool Libmpg123Intensity() { return g_libmpg123Intensity.load(std::memory_order_relaxed); }
#else
inline void CountTable(uint32_t) {}
inline bool Libmpg123Intensity() { return false; }
#endif

void BuildTree(const Mp3HuffSource& source, HuffTree* tree, bool quads)
{
    tree->nodes[0] = {{-1, -1}, 0, 0};
    tree->nodeCount = 1;
    const uint32_t entries = quads ? 16u : uint32_t(source.dim) * source.dim;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint32_t length = source.lengths[e];
        const uint32_t code = source.codes[e];
        uint32_t node = 0;
        for (uint32_t b = 0; b < length; ++b) {
            const uint32_t bit = (code >> (length - 1 - b)) & 1;
            int16_t& next = tree->nodes[node].child[bit];
            if (next < 0) {
                ED_ASSERT(tree->nodeCount < 512);
                next = int16_t(tree->nodeCount);
                tree->nodes[tree->nodeCount++] = {{-1, -1}, 0, 0};
            }
            node = uint32_t(next);
        }
        HuffNode& leaf = tree->nodes[node];
        ED_ASSERT(leaf.child[0] < 0 && leaf.child[1] < 0);   // codes are prefix-free
        leaf.x = int16_t(quads ? e : e / source.dim);
        leaf.y = int16_t(quads ? 0 : e % source.dim);
    }
    for (uint32_t prefix = 0; prefix < 256; ++prefix) {
        HuffLookup& entry = tree->lookup[prefix];
        uint32_t node = 0;
        uint32_t bits = 0;
        while (bits < 8 && tree->nodes[node].child[0] >= 0) {
            const int16_t next = tree->nodes[node].child[(prefix >> (7 - bits)) & 1];
            ++bits;
            if (next < 0)
                break;   // a code the table lacks: decodes as 0, 0
            node = uint32_t(next);
        }
        const HuffNode& reached = tree->nodes[node];
        entry.node = int16_t(node);
        entry.bits = uint8_t(bits);
        entry.leaf = reached.child[0] < 0 && reached.child[1] < 0;
        entry.x = reached.x;
        entry.y = reached.y;
    }
}

// Depth of the deepest leaf below node (0 for a leaf); a missing child
// adds nothing.
uint32_t TreeDepth(const HuffTree& tree, int32_t node)
{
    const HuffNode& n = tree.nodes[node];
    uint32_t depth = 0;
    for (int bit = 0; bit < 2; ++bit)
        if (n.child[bit] >= 0)
            depth = std::max(depth, 1 + TreeDepth(tree, n.child[bit]));
    return depth;
}

// The entry for the bits of index (width bits, first bit highest) read from
// node, whose codes are already prefix bits long.
uint32_t PairEntry(const HuffTree& tree, int32_t node, uint32_t index, uint32_t width, uint32_t prefix)
{
    uint32_t bits = 0;
    while (tree.nodes[node].child[0] >= 0 || tree.nodes[node].child[1] >= 0) {
        if (bits == width)
            return 0;   // not reached: width covers the deepest leaf
        node = tree.nodes[node].child[(index >> (width - 1 - bits)) & 1];
        ++bits;
        if (node < 0)
            return kPairMissing;
    }
    const HuffNode& leaf = tree.nodes[node];
    return uint32_t(leaf.y) | uint32_t(leaf.x) << 4 | (prefix + bits) << 8;
}

void BuildPairs(HuffTree* tree)
{
    std::vector<uint32_t>& pairs = tree->pairs;
    pairs.assign(256, 0);
    for (uint32_t prefix = 0; prefix < 256; ++prefix) {
        const HuffLookup& first = tree->lookup[prefix];
        if (first.leaf) {
            pairs[prefix] = uint32_t(first.y) | uint32_t(first.x) << 4 | uint32_t(first.bits) << 8;
            continue;
        }
        if (first.bits < 8) {
            pairs[prefix] = kPairMissing;
            continue;
        }
        const uint32_t width = TreeDepth(*tree, first.node);
        const uint32_t offset = uint32_t(pairs.size());
        ED_ASSERT(width >= 1 && width <= 15 && offset + (1u << width) <= 0x10000);
        for (uint32_t index = 0; index < (1u << width); ++index)
            pairs.push_back(PairEntry(*tree, first.node, index, width, 8));
        pairs[prefix] = kPairLink | width << 16 | offset;
    }
}

void BuildTables()
{
    Tables& t = g_tables;
    for (uint32_t i = 0; i < MP3_HUFF_TABLES; ++i) {
        const Mp3HuffSource& source = g_mp3HuffSources[i];
        t.treeOf[i] = nullptr;
        if (source.dim == 0)
            continue;
        // Tables sharing codes (16-23, 24-31) share the first one's tree.
        for (uint32_t j = 0; j < i; ++j)
            if (g_mp3HuffSources[j].codes == source.codes)
                t.treeOf[i] = t.treeOf[j];
        if (!t.treeOf[i]) {
            BuildTree(source, &t.trees[i], i >= 32);
            if (i < 32)
                BuildPairs(&t.trees[i]);
            t.treeOf[i] = &t.trees[i];
        }
    }
    for (uint32_t n = 0; n < kPow43Count; ++n)
        t.pow43[n] = float(std::pow(double(n), 4.0 / 3.0));
    for (int32_t e = kGainMin; e <= kGainMax; ++e)
        t.gain[e - kGainMin] = float(std::pow(2.0, e / 4.0));
    for (int i = 0; i < 8; ++i) {
        const double c = kAliasCoefficients[i];
        t.aliasCs[i] = float(1.0 / std::sqrt(1.0 + c * c));
        t.aliasCa[i] = float(c / std::sqrt(1.0 + c * c));
    }
    const double pi = 3.14159265358979323846;
    // Positions above 7 only come from damaged streams; they follow the same
    // formula (7 is the illegal position and never looked up).
    for (int p = 0; p < 16; ++p) {
        if (p == 6) {
            t.intensityLeft[p] = 1.0f;
            t.intensityRight[p] = 0.0f;
        } else {
            const double ratio = std::tan(p * pi / 12);
            t.intensityLeft[p] = float(ratio / (1.0 + ratio));
            t.intensityRight[p] = float(1.0 / (1.0 + ratio));
        }
    }
    for (int scale = 0; scale < 2; ++scale) {
        const double io = std::pow(2.0, -0.25 * (scale + 1));   // 1/2^(1/4) or 1/sqrt(2)
        for (int p = 0; p < 32; ++p)
            t.lsfIntensity[scale][p] = float(std::pow(io, (p + 1) / 2));
    }
    g_built.store(true, std::memory_order_release);
}

inline void CheckTables()
{
    ED_ASSERT_MSG(g_built.load(std::memory_order_acquire), "Mp3BuildTables has not been called");
}

// ---------------------------------------------------------------------------
// Bit reading.

// Reads bits MSB first from a buffer with at least 8 bytes of zero padding
// after limitBits; at or past limitBits every bit is 0.
struct BitReader {
    const uint8_t* data;
    uint32_t pos;
    uint32_t limitBits;

    // The next n (1-25) bits without consuming them.
    uint32_t Peek(uint32_t n) const
    {
        if (pos >= limitBits)
            return 0;
        const uint8_t* p = data + (pos >> 3);
        const uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        return (word << (pos & 7)) >> (32 - n);
    }
    uint32_t Read(uint32_t n)
    {
        if (n == 0)
            return 0;
        const uint32_t value = Peek(n);
        pos += n;
        return value;
    }
    uint32_t Bit() { return Read(1); }
    // The next 57 bits at least, first bit highest (0 at or past the
    // limit; the 8 bytes of padding after it are zeros).
    uint64_t Peek64() const
    {
        if (pos >= limitBits)
            return 0;
        uint64_t word;
        std::memcpy(&word, data + (pos >> 3), sizeof(word));
        return __builtin_bswap64(word) << (pos & 7);
    }
    // A magnitude with its sign bit, which follows only a non-zero value
    // (without a branch: signs are random).
    int32_t Signed(int32_t magnitude)
    {
        const int32_t present = magnitude != 0;
        const int32_t negative = int32_t(Peek(1)) & present;
        pos += uint32_t(present);
        return (magnitude ^ -negative) + negative;
    }
};

// ---------------------------------------------------------------------------
// Frame search and side information.

uint32_t Version(const Mp3Header& h)
{
    return h.mpeg1 ? 0 : h.notMpeg25 ? 1 : 2;
}

void ParseHeader(const uint8_t* p, Mp3Header* h)
{
    const uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    h->notMpeg25 = (word >> 20) & 1;
    h->mpeg1 = (word >> 19) & 1;
    h->layer = (word >> 17) & 3;
    h->protection = (word >> 16) & 1;
    h->bitRateIndex = (word >> 12) & 15;
    h->rateIndex = (word >> 10) & 3;
    h->padding = (word >> 9) & 1;
    h->privateBit = (word >> 8) & 1;
    h->mode = (word >> 6) & 3;
    h->modeExtension = (word >> 4) & 3;
    h->copyright = (word >> 3) & 1;
    h->original = (word >> 2) & 1;
    h->emphasis = word & 3;
}

bool HeaderValid(const Mp3Context* c, const Mp3Header& h)
{
    // Layer code 1 is Layer III; the version code "MPEG-1 bit set, 2.5 bit
    // clear" is reserved by the standards.
    if (h.bitRateIndex == 15 || h.rateIndex == 3 || h.layer != 1 || (h.mpeg1 && !h.notMpeg25))
        return false;
    if (c->hasReference) {
        const Mp3Header& r = c->reference;
        if (h.mpeg1 != r.mpeg1 || h.notMpeg25 != r.notMpeg25 || h.rateIndex != r.rateIndex)
            return false;
    }
    return true;
}

void ParseSideInfo(Mp3Context* c, const uint8_t* bytes)
{
    BitReader br{bytes, 0, 32 * 8};
    Mp3SideInfo& s = c->side;
    const bool mpeg1 = c->header.mpeg1;
    const uint32_t channels = c->channels;
    if (mpeg1) {
        s.mainDataBegin = uint16_t(br.Read(9));
        s.privateBits = uint8_t(br.Read(channels == 1 ? 5 : 3));
        for (uint32_t ch = 0; ch < channels; ++ch)
            for (int band = 0; band < 4; ++band)
                s.scfsi[ch][band] = uint8_t(br.Bit());
    } else {
        s.mainDataBegin = uint16_t(br.Read(8));
        s.privateBits = uint8_t(br.Read(channels == 1 ? 1 : 2));
        std::memset(s.scfsi, 0, sizeof(s.scfsi));
    }
    for (uint32_t gr = 0; gr < c->granules; ++gr)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Mp3GranuleInfo& g = s.granule[gr][ch];
            g.part23Length = uint16_t(br.Read(12));
            // More than 288 pairs cannot fit in a granule's 576 lines.
            g.bigValues = uint16_t(std::min(br.Read(9), 288u));
            g.globalGain = uint16_t(br.Read(8));
            g.scalefacCompress = uint16_t(br.Read(mpeg1 ? 4 : 9));
            g.windowSwitching = uint8_t(br.Bit());
            if (g.windowSwitching) {
                g.blockType = uint8_t(br.Read(2));
                g.mixedBlock = uint8_t(br.Bit());
                g.tableSelect[0] = uint8_t(br.Read(5));
                g.tableSelect[1] = uint8_t(br.Read(5));
                g.tableSelect[2] = 0;
                for (int w = 0; w < 3; ++w)
                    g.subblockGain[w] = uint8_t(br.Read(3));
                g.region0Count = 0;
                g.region1Count = 0;
            } else {
                g.blockType = 0;
                g.mixedBlock = 0;
                for (int r = 0; r < 3; ++r)
                    g.tableSelect[r] = uint8_t(br.Read(5));
                std::memset(g.subblockGain, 0, sizeof(g.subblockGain));
                g.region0Count = uint8_t(br.Read(4));
                g.region1Count = uint8_t(br.Read(3));
            }
            g.preflag = mpeg1 ? uint8_t(br.Bit()) : 0;
            g.scalefacScale = uint8_t(br.Bit());
            g.count1Table = uint8_t(br.Bit());
        }
}

void DecodeLayer3(Mp3Context* c);

// Finds the next valid frame from position from (-1: the read position) and
// reads its header, checksum and side information. False at the end.
bool Synchronise(Mp3Context* c, int32_t from)
{
    c->produced = 0;
    c->consumed = 0;
    uint32_t pos = from < 0 ? c->readPos : uint32_t(from);
    uint32_t window = 0;
    uint32_t scanned = 0;
    while (pos < c->size) {
        window = ((window << 8) | c->data[pos++]) & 0xFFFF;
        if (++scanned > 4096)
            return false;
        if (scanned < 2 || (window & 0xFFE0) != 0xFFE0)
            continue;
        const uint32_t start = pos - 2;
        if (c->size - start < 4)
            return false;
        Mp3Header h;
        ParseHeader(c->data + start, &h);
        if (!HeaderValid(c, h))
            continue;   // go on after this sync word

        c->header = h;
        if (!c->hasReference) {
            c->reference = h;
            c->hasReference = 1;
        }
        const uint32_t version = Version(h);
        c->channels = h.mode == 3 ? 1 : 2;
        c->granules = h.mpeg1 ? 2 : 1;
        c->sampleRate = kSampleRates[version][h.rateIndex];
        c->bitRate = kBitRates[h.mpeg1][h.bitRateIndex] * 1000u;
        c->headerLength = h.protection ? 4 : 6;   // the checksum is skipped, never checked
        c->sideInfoLength = h.mpeg1 ? (c->channels == 1 ? 17 : 32) : (c->channels == 1 ? 9 : 17);
        c->frameSize = (h.mpeg1 ? 144 : 72) * c->bitRate / c->sampleRate + h.padding;
        const uint32_t overhead = c->headerLength + c->sideInfoLength;
        c->mainDataSize = c->frameSize > overhead ? c->frameSize - overhead : 0;

        if (c->size - start < overhead)
            return false;   // the side information is cut
        uint8_t side[32 + 8] = {};
        std::memcpy(side, c->data + start + c->headerLength, c->sideInfoLength);
        ParseSideInfo(c, side);
        c->readPos = start + overhead;
        c->frameRoutine = DecodeLayer3;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Scale factors.

void ReadScalefactorsMpeg1(Mp3Context* c, BitReader& br, uint32_t gr, uint32_t ch)
{
    const Mp3GranuleInfo& g = c->side.granule[gr][ch];
    const uint32_t slen1 = kSlen[g.scalefacCompress][0];
    const uint32_t slen2 = kSlen[g.scalefacCompress][1];
    uint8_t* sfl = c->scalefacLong[ch];
    uint8_t(*sfs)[3] = c->scalefacShort[ch];
    if (g.windowSwitching && g.blockType == 2) {
        uint32_t first = 0;
        if (g.mixedBlock) {
            for (uint32_t sfb = 0; sfb < 8; ++sfb)
                sfl[sfb] = uint8_t(br.Read(slen1));
            first = 3;
        }
        for (uint32_t sfb = first; sfb < 12; ++sfb)
            for (int w = 0; w < 3; ++w)
                sfs[sfb][w] = uint8_t(br.Read(sfb < 6 ? slen1 : slen2));
        sfs[12][0] = sfs[12][1] = sfs[12][2] = 0;
    } else {
        static const uint8_t kGroups[5] = {0, 6, 11, 16, 21};
        for (uint32_t group = 0; group < 4; ++group) {
            if (gr == 1 && c->side.scfsi[ch][group])
                continue;   // granule 1 keeps granule 0's factors
            for (uint32_t sfb = kGroups[group]; sfb < kGroups[group + 1]; ++sfb)
                sfl[sfb] = uint8_t(br.Read(group < 2 ? slen1 : slen2));
        }
        sfl[21] = 0;
    }
}

void ReadScalefactorsLsf(Mp3Context* c, BitReader& br, uint32_t ch)
{
    const Mp3GranuleInfo& g = c->side.granule[0][ch];
    const bool intensityRight = ch == 1 && c->header.mode == 1 && (c->header.modeExtension & 1);
    uint32_t slen[4] = {};
    uint32_t row;
    uint32_t sfc = g.scalefacCompress;
    uint8_t preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
            row = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3;
            row = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3, slen[1] = sfc % 3;
            row = 2;
            preflag = 1;
        }
    } else {
        c->intensityScale = uint8_t(sfc & 1);
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36, slen[1] = (sfc % 36) / 6, slen[2] = (sfc % 36) % 6;
            row = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc & 63) >> 4, slen[1] = (sfc & 15) >> 2, slen[2] = sfc & 3;
            row = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3, slen[1] = sfc % 3;
            row = 5;
        }
    }
    c->side.granule[0][ch].preflag = preflag;

    const bool shortBlock = g.windowSwitching && g.blockType == 2;
    const bool mixed = shortBlock && g.mixedBlock;
    const uint8_t* counts = kLsfPartitions[row][shortBlock ? (mixed ? 2 : 1) : 0];
    uint8_t* sfl = c->scalefacLong[ch];
    uint8_t(*sfs)[3] = c->scalefacShort[ch];
    std::memset(sfl, 0, 22);
    std::memset(sfs, 0, 13 * 3);
    if (intensityRight) {
        // Bands without factors take the neighbour's position; a length of 0
        // makes 0 the illegal position.
        std::memset(c->intensityMaxLong, 0, sizeof(c->intensityMaxLong));
        std::memset(c->intensityMaxShort, 0, sizeof(c->intensityMaxShort));
    }
    uint32_t slot = 0;
    for (int p = 0; p < 4; ++p) {
        const uint8_t largest = uint8_t((1u << slen[p]) - 1);
        for (uint32_t n = 0; n < counts[p]; ++n, ++slot) {
            const uint8_t value = uint8_t(br.Read(slen[p]));
            if (!shortBlock || (mixed && slot < 6)) {
                sfl[slot] = value;
                c->intensityMaxLong[slot] = largest;
            } else {
                const uint32_t j = mixed ? slot - 6 : slot;
                const uint32_t sfb = (mixed ? 3 : 0) + j / 3;
                sfs[sfb][j % 3] = value;
                c->intensityMaxShort[sfb] = largest;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Huffman decoding.

void DecodePairByTree(BitReader& br, const HuffTree* tree, uint32_t linbits, int32_t* out);

// A pair from one 64-bit peek: code (at most 19 bits), linbits (at most 13
// each) and signs take at most 47 of its 57 bits. Extra bits and signs go
// without branches: 15s and signs come in no pattern a branch could learn.
inline void DecodePair(BitReader& br, const HuffTree* tree, uint32_t linbits, int32_t* out)
{
    const uint64_t window = br.Peek64();
    const uint32_t* pairs = tree->pairs.data();
    uint32_t entry = pairs[window >> 56];
    if (entry & kPairLink) {
        const uint32_t width = (entry >> 16) & 15;
        entry = pairs[(entry & 0xFFFF) + uint32_t((window << 8) >> (64 - width))];
    }
    if (entry & kPairMissing) {
        DecodePairByTree(br, tree, linbits, out);
        return;
    }
    uint32_t used = (entry >> 8) & 31;
    uint64_t rest = window << used;
    int32_t x = int32_t(entry >> 4) & 15;
    int32_t y = int32_t(entry) & 15;
    if (linbits) {
        const uint32_t xExtra = x == 15 ? linbits : 0;
        x += xExtra ? int32_t(rest >> (64 - xExtra)) : 0;
        rest <<= xExtra;
        used += xExtra;
    }
    const int32_t xPresent = x != 0;
    const int32_t xNegative = int32_t(rest >> 63) & xPresent;
    rest <<= xPresent;
    used += uint32_t(xPresent);
    if (linbits) {
        const uint32_t yExtra = y == 15 ? linbits : 0;
        y += yExtra ? int32_t(rest >> (64 - yExtra)) : 0;
        rest <<= yExtra;
        used += yExtra;
    }
    const int32_t yPresent = y != 0;
    const int32_t yNegative = int32_t(rest >> 63) & yPresent;
    used += uint32_t(yPresent);
    br.pos += used;
    out[0] = (x ^ -xNegative) + xNegative;
    out[1] = (y ^ -yNegative) + yNegative;
}

// The same by the first lookup and the tree, bit by bit: the way codes the
// table lacks (damaged data) are read.
void DecodePairByTree(BitReader& br, const HuffTree* tree, uint32_t linbits, int32_t* out)
{
    // The common case from one read of 16 bits: a code of at most 8 bits
    // and its sign bits (bits past the reservoir read 0 either way: its
    // padding is zeros).
    const uint32_t window = br.Peek(16);
    const HuffLookup& entry = tree->lookup[window >> 8];
    if (entry.leaf && !(linbits && (entry.x == 15 || entry.y == 15))) {
        uint32_t used = entry.bits;
        int32_t x = entry.x, y = entry.y;
        const int32_t xNegative = int32_t(window >> (15 - used)) & 1 & int32_t(x != 0);
        used += uint32_t(x != 0);
        const int32_t yNegative = int32_t(window >> (15 - used)) & 1 & int32_t(y != 0);
        used += uint32_t(y != 0);
        br.pos += used;
        out[0] = (x ^ -xNegative) + xNegative;
        out[1] = (y ^ -yNegative) + yNegative;
        return;
    }
    int32_t x, y;
    if (entry.leaf) {
        br.pos += entry.bits;
        x = entry.x;
        y = entry.y;
    } else {
        br.pos += 8;
        int32_t node = entry.node;
        while (tree->nodes[node].child[0] >= 0 || tree->nodes[node].child[1] >= 0) {
            node = tree->nodes[node].child[br.Bit()];
            if (node < 0) {
                node = 0;   // a code the table lacks (corrupt data)
                break;
            }
        }
        x = tree->nodes[node].x;
        y = tree->nodes[node].y;
    }
    if (linbits && x == 15)
        x += int32_t(br.Read(linbits));
    x = br.Signed(x);
    if (linbits && y == 15)
        y += int32_t(br.Read(linbits));
    y = br.Signed(y);
    out[0] = x;
    out[1] = y;
}

// Decodes a granule's big values and count-1 quadruples; returns the line
// after the last non-zero value.
uint32_t DecodeSpectrum(BitReader& br, const Mp3GranuleInfo& g, const BandTable& bands, uint32_t part23End,
                        int32_t* values)
{
    const uint32_t bigEnd = uint32_t(g.bigValues) * 2;
    uint32_t region1, region2;
    if (g.windowSwitching) {
        region1 = g.blockType == 2 && !g.mixedBlock ? bands.shortBands[3] * 3u : bands.longBands[8];
        region2 = 576;
    } else {
        region1 = bands.longBands[std::min<uint32_t>(g.region0Count + 1u, 22u)];
        region2 = bands.longBands[std::min<uint32_t>(g.region0Count + g.region1Count + 2u, 22u)];
    }
    const uint32_t ends[3] = {std::min(region1, bigEnd), std::min(std::max(region1, region2), bigEnd), bigEnd};

    uint32_t i = 0;
    for (int region = 0; region < 3; ++region) {
        const uint32_t table = g.tableSelect[region];
        const HuffTree* tree = g_tables.treeOf[table];
        const uint32_t linbits = g_mp3HuffSources[table].linbits;
        if (i < ends[region])
            CountTable(table);
        if (!tree) {
            for (; i < ends[region]; ++i)
                values[i] = 0;
            continue;
        }
        for (; i < ends[region]; i += 2)
            DecodePair(br, tree, linbits, values + i);
    }

    // Count-1 quadruples up to the end of part 2-3; a quadruple that runs
    // past the end is a stuffing artefact and is dropped.
    const uint32_t quadTable = 32 + g.count1Table;
    const HuffTree* quadTree = g_tables.treeOf[quadTable];
    if (i + 4 <= 576 && br.pos < part23End)
        CountTable(quadTable);
    while (i + 4 <= 576 && br.pos < part23End) {
        if (br.pos + 10 <= part23End) {
            // Code and signs (at most 6 + 4 bits) lie before the end: one
            // read of 16 bits serves the quadruple.
            const uint32_t window = br.Peek(16);
            uint32_t vwxy, used;
            if (g.count1Table) {
                vwxy = 15 - (window >> 12);
                used = 4;
            } else {
                const HuffLookup& entry = quadTree->lookup[window >> 8];
                vwxy = uint32_t(entry.x);
                used = entry.bits;
            }
            for (int k = 0; k < 4; ++k) {
                const int32_t present = int32_t(vwxy >> (3 - k)) & 1;
                const int32_t negative = int32_t(window >> (15 - used)) & present;
                used += uint32_t(present);
                values[i + k] = present - 2 * negative;
            }
            br.pos += used;
            i += 4;
            continue;
        }
        uint32_t vwxy;
        if (g.count1Table) {
            vwxy = 15 - br.Read(4);
        } else {
            const HuffLookup& entry = quadTree->lookup[br.Peek(8)];
            br.pos += entry.bits;   // the longest code is 6 bits: always a leaf
            vwxy = uint32_t(entry.x);
        }
        if (br.pos > part23End)
            break;
        // A sign that would lie past the end ends the part; the values
        // before it stay.
        int32_t quad[4] = {};
        bool cut = false;
        for (int k = 0; k < 4 && !cut; ++k) {
            if (!((vwxy >> (3 - k)) & 1))
                continue;
            if (br.pos >= part23End) {
                cut = true;
                break;
            }
            quad[k] = br.Bit() ? -1 : 1;
        }
        std::memcpy(values + i, quad, sizeof(quad));
        i += 4;
        if (cut)
            break;
    }
    // Values from the returned end on are not written: requantisation reads
    // none of them and sets their lines to 0.
    uint32_t end = i;
    while (end > 0 && values[end - 1] == 0)
        --end;
    return end;
}

// ---------------------------------------------------------------------------
// Requantisation, stereo, reordering and alias reduction.

// 2^(exponent / 4), the exponent clamped to the table (the ends are far
// below and above anything a real stream reaches).
inline float Gain(int32_t exponent)
{
    return g_tables.gain[std::clamp(exponent, kGainMin, kGainMax) - kGainMin];
}

// sign(v) |v|^(4/3) x gain for lines [first, stop); pow43[0] is 0. The
// sign is moved over as a bit: signs are random, a branch mispredicts.
inline void RequantiseRun(const int32_t* values, float* lines, uint32_t first, uint32_t stop, float gain)
{
    for (uint32_t i = first; i < stop; ++i) {
        const int32_t v = values[i];
        const int32_t sign = v >> 31;
        const float magnitude = g_tables.pow43[(v ^ sign) - sign] * gain;
        uint32_t bits;
        std::memcpy(&bits, &magnitude, sizeof(bits));
        bits |= uint32_t(v) & 0x80000000u;
        std::memcpy(&lines[i], &bits, sizeof(bits));
    }
}

void RequantiseGranule(Mp3Context* c, uint32_t ch, const Mp3GranuleInfo& g, const BandTable& bands)
{
    const int32_t* values = c->values[ch];
    float* lines = c->lines[ch];
    const int32_t base = int32_t(g.globalGain) - 210;
    const int32_t shift = g.scalefacScale ? 4 : 2;   // quarter powers per scale-factor step
    const uint8_t* sfl = c->scalefacLong[ch];
    const uint8_t(*sfs)[3] = c->scalefacShort[ch];
    // Lines from the last non-zero value on are 0 (pow43[0] x gain is +0):
    // runs stop there and the rest is cleared once.
    const uint32_t end = c->valueEnd[ch];
    std::memset(lines + end, 0, sizeof(float) * (576 - end));

    const bool shortBlock = g.windowSwitching && g.blockType == 2;
    uint32_t longEnd = shortBlock ? (g.mixedBlock ? 36u : 0u) : 576u;
    for (uint32_t sfb = 0; sfb < 22 && bands.longBands[sfb] < longEnd && bands.longBands[sfb] < end; ++sfb) {
        const int32_t exponent = base - shift * (sfl[sfb] + (g.preflag ? kPretab[sfb] : 0));
        const uint32_t stop = std::min<uint32_t>(std::min<uint32_t>(bands.longBands[sfb + 1], longEnd), end);
        RequantiseRun(values, lines, bands.longBands[sfb], stop, Gain(exponent));
    }
    if (!shortBlock)
        return;
    if (g.mixedBlock) {
        // At 8 kHz the short part begins above the long part's 36 lines.
        const uint32_t gapEnd = std::min<uint32_t>(bands.shortBands[3] * 3u, end);
        if (gapEnd > longEnd)
            std::memset(lines + longEnd, 0, sizeof(float) * (gapEnd - longEnd));
    }
    for (uint32_t sfb = g.mixedBlock ? 3 : 0; sfb < 13; ++sfb) {
        const uint32_t start = bands.shortBands[sfb] * 3u;
        const uint32_t width = bands.shortBands[sfb + 1] - bands.shortBands[sfb];
        if (start >= end)
            break;
        for (uint32_t w = 0; w < 3; ++w) {
            const int32_t exponent = base - 8 * g.subblockGain[w] - shift * sfs[sfb][w];
            const uint32_t first = start + w * width;
            RequantiseRun(values, lines, first, std::max(first, std::min(first + width, end)), Gain(exponent));
        }
    }
}

inline void MidSide(float* left, float* right, uint32_t first, uint32_t stop)
{
    const float scale = 0.70710678118654752f;
    for (uint32_t i = first; i < stop; ++i) {
        const float m = left[i], s = right[i];
        left[i] = (m + s) * scale;
        right[i] = (m - s) * scale;
    }
}

// Processing of one band of a joint-stereo granule: intensity with the
// right channel's position when it is legal, else mid/side when on.
void StereoBand(const Mp3Context* c, uint32_t position, uint32_t illegal, bool midSide, uint32_t first,
                uint32_t stop)
{
    float* left = const_cast<float*>(c->lines[0]);
    float* right = const_cast<float*>(c->lines[1]);
    if (position == illegal) {
        if (midSide)
            MidSide(left, right, first, stop);
        return;
    }
    float kl, kr;
    if (c->header.mpeg1) {
        kl = g_tables.intensityLeft[position];
        kr = g_tables.intensityRight[position];
    } else {
        // Odd positions lower the right channel, even ones the left.
        const float k = position == 0 ? 1.0f : g_tables.lsfIntensity[c->intensityScale][position];
        kl = (position & 1) ? k : 1.0f;
        kr = (position & 1) ? 1.0f : k;
    }
    for (uint32_t i = first; i < stop; ++i) {
        const float value = left[i];
        left[i] = value * kl;
        right[i] = value * kr;
    }
}

void Stereo(Mp3Context* c, uint32_t gr, const BandTable& bands)
{
    const Mp3Header& h = c->header;
    if (c->channels != 2 || h.mode != 1)
        return;
    const bool midSide = h.modeExtension & 2;
    const bool intensity = h.modeExtension & 1;
    float* left = c->lines[0];
    float* right = c->lines[1];
    if (!intensity) {
        if (midSide)
            MidSide(left, right, 0, 576);
        return;
    }
    const Mp3GranuleInfo& g = c->side.granule[gr][1];
    const uint8_t* sfl = c->scalefacLong[1];
    const uint8_t(*sfs)[3] = c->scalefacShort[1];
    const bool mpeg1 = h.mpeg1;
    // MPEG-1 marks a band without intensity by position 7; MPEG-2 and 2.5 by
    // the largest value of the band's factor length.
    const bool seven = mpeg1 || Libmpg123Intensity();
    auto illegalLong = [&](uint32_t sfb) { return seven ? 7u : c->intensityMaxLong[sfb]; };
    auto illegalShort = [&](uint32_t sfb) { return seven ? 7u : c->intensityMaxShort[sfb]; };

    // Long bands from the first band above the right channel's last
    // non-zero line; band 21 has no factor and takes band 20's position.
    auto longBands = [&](uint32_t firstLine, uint32_t endLine) {
        uint32_t sfb = 0;
        while (sfb < 22 && bands.longBands[sfb + 1] <= firstLine)
            ++sfb;
        if (sfb < 22 && bands.longBands[sfb] < firstLine)
            ++sfb;   // the band holding the last non-zero line stays as it is
        if (midSide)
            MidSide(left, right, 0, std::min<uint32_t>(sfb < 22 ? bands.longBands[sfb] : 576u, endLine));
        for (; sfb < 22 && bands.longBands[sfb] < endLine; ++sfb) {
            const uint32_t source = sfb == 21 ? 20 : sfb;
            StereoBand(c, sfl[source], illegalLong(source), midSide, bands.longBands[sfb],
                       std::min<uint32_t>(bands.longBands[sfb + 1], endLine));
        }
    };

    if (!(g.windowSwitching && g.blockType == 2)) {
        longBands(c->valueEnd[1], 576);
        return;
    }

    // Short bands: each window from the band above its last non-zero one.
    const uint32_t firstShort = g.mixedBlock ? 3 : 0;
    bool shortNonZero = false;
    for (uint32_t w = 0; w < 3; ++w) {
        uint32_t start = firstShort;
        for (uint32_t sfb = 13; sfb-- > firstShort;) {
            const uint32_t width = bands.shortBands[sfb + 1] - bands.shortBands[sfb];
            const uint32_t first = bands.shortBands[sfb] * 3 + w * width;
            bool any = false;
            for (uint32_t f = 0; f < width && !any; ++f)
                any = right[first + f] != 0.0f;
            if (any) {
                start = sfb + 1;
                shortNonZero = true;
                break;
            }
        }
        for (uint32_t sfb = firstShort; sfb < 13; ++sfb) {
            const uint32_t width = bands.shortBands[sfb + 1] - bands.shortBands[sfb];
            const uint32_t first = bands.shortBands[sfb] * 3 + w * width;
            if (sfb < start && !(sfb == 12 && Libmpg123Intensity())) {
                if (midSide)
                    MidSide(left, right, first, first + width);
                continue;
            }
            const uint32_t source = sfb == 12 ? 11 : sfb;
            StereoBand(c, sfs[source][w], illegalShort(source), midSide, first, first + width);
        }
    }
    if (g.mixedBlock) {
        // The long part is intensity-coded only above its own last non-zero
        // line, and only when the short part of the right channel is empty.
        if (shortNonZero) {
            if (midSide)
                MidSide(left, right, 0, 36);
        } else {
            longBands(std::min<uint32_t>(c->valueEnd[1], 36), 36);
        }
    }
}

void Reorder(float* lines, const BandTable& bands, bool mixed)
{
    float ordered[576];
    const uint32_t from = mixed ? 3 : 0;
    const uint32_t base = bands.shortBands[from] * 3;
    for (uint32_t sfb = from; sfb < 13; ++sfb) {
        const uint32_t start = bands.shortBands[sfb];
        const uint32_t width = bands.shortBands[sfb + 1] - start;
        for (uint32_t w = 0; w < 3; ++w)
            for (uint32_t f = 0; f < width; ++f)
                ordered[3 * (start + f) + w] = lines[3 * start + w * width + f];
    }
    std::memcpy(lines + base, ordered + base, sizeof(float) * (576 - base));
}

// Subbands holding a non-zero line (a NaN counts as non-zero, -0 as zero).
// Every line from limit on is known to be 0. The scan runs down four lines
// at a time: the top of a spectrum is mostly zeros.
uint32_t SubbandsInUse(const float* lines, uint32_t limit)
{
    const __m128 zero = _mm_setzero_ps();
    uint32_t end = std::min<uint32_t>((limit + 3) & ~3u, 576);
    while (end > 0 && _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(lines + end - 4), zero)) == 0)
        end -= 4;
    while (end > 0 && lines[end - 1] == 0.0f)
        --end;
    return (end + 17) / 18;
}

void AliasReduce(float* lines, uint32_t boundaries)
{
    for (uint32_t sb = 1; sb <= boundaries; ++sb) {
        float* upper = lines + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            const float a = upper[-1 - i], b = upper[i];
            upper[-1 - i] = a * g_tables.aliasCs[i] - b * g_tables.aliasCa[i];
            upper[i] = b * g_tables.aliasCs[i] + a * g_tables.aliasCa[i];
        }
    }
}

// ---------------------------------------------------------------------------
// The Layer III frame.

void DecodeLayer3(Mp3Context* c)
{
    // 1. Append the frame's main data to the reservoir.
    if (c->reservoirFill + c->mainDataSize > MP3_RESERVOIR_BYTES - 5) {
        std::memmove(c->reservoir, c->reservoir + 4096, c->reservoirFill - 4096);
        c->reservoirFill -= 4096;
    }
    const uint32_t frameStart = c->reservoirFill;
    const uint32_t available = std::min(c->mainDataSize, c->size - c->readPos);
    std::memcpy(c->reservoir + frameStart, c->data + c->readPos, available);
    std::memset(c->reservoir + frameStart + available, 0, c->mainDataSize - available);
    c->readPos += available;
    c->reservoirFill += c->mainDataSize;

    // 2. The granules begin main-data-begin bytes before the new data.
    if (c->side.mainDataBegin > frameStart)
        return;   // the data it needs were never seen: no output
    BitReader br{c->reservoir, (frameStart - c->side.mainDataBegin) * 8, MP3_RESERVOIR_BYTES * 8};

    const Mp3Header& h = c->header;
    const BandTable& bands = kBands[Version(h) * 3 + h.rateIndex];
    const uint32_t channels = c->channels;
    const bool jointStereo = channels == 2 && h.mode == 1;
    for (uint32_t gr = 0; gr < c->granules; ++gr) {
        // 3. Scale factors, Huffman values and requantisation per channel.
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3GranuleInfo& g = c->side.granule[gr][ch];
            c->bitPos = br.pos;
            const uint32_t part23End = br.pos + g.part23Length;
            if (h.mpeg1)
                ReadScalefactorsMpeg1(c, br, gr, ch);
            else
                ReadScalefactorsLsf(c, br, ch);
            c->valueEnd[ch] = DecodeSpectrum(br, g, bands, part23End, c->values[ch]);
            RequantiseGranule(c, ch, c->side.granule[gr][ch], bands);
            br.pos = part23End;
        }
        // 4. Stereo processing.
        Stereo(c, gr, bands);
        // 5. Reordering, alias reduction and synthesis per channel.
        int16_t* pcm = c->pcm + gr * 576 * channels;
        alignas(16) float samples[2][576];
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const Mp3GranuleInfo& g = c->side.granule[gr][ch];
            float* lines = c->lines[ch];
            const bool shortBlock = g.windowSwitching && g.blockType == 2;
            // Lines at and above the last non-zero value are 0; stereo
            // processing carries either channel's lines into the other, and
            // reordering moves lines within a band (no bound is kept there).
            uint32_t zeroFrom = jointStereo ? std::max(c->valueEnd[0], c->valueEnd[1]) : c->valueEnd[ch];
            if (shortBlock) {
                zeroFrom = 576;
                Reorder(lines, bands, g.mixedBlock);
            }
            if (!shortBlock) {
                const uint32_t boundaries = std::min<uint32_t>(SubbandsInUse(lines, zeroFrom), 31);
                AliasReduce(lines, boundaries);
                zeroFrom = std::max(zeroFrom, 18 * boundaries + 8);   // the butterflies reach 8 lines up
            } else if (g.mixedBlock) {
                AliasReduce(lines, 1);
            }
            HostMp3SynthGranuleSamples(&c->synth[ch], lines, g.windowSwitching ? g.blockType : 0,
                                       g.mixedBlock && shortBlock, SubbandsInUse(lines, zeroFrom), samples[ch]);
        }
        if (channels == 2)
            HostMp3SynthToPcmStereo(samples[0], samples[1], 576, pcm);
        else
            HostMp3SynthToPcm(samples[0], 576, pcm, 1);
        // 6. Each granule gives 576 samples per channel.
        c->produced += 1152 * channels;
    }
}

} // namespace

void Mp3BuildTables()
{
    std::call_once(g_buildOnce, BuildTables);
}

bool Mp3Open(Mp3Context* context, const void* data, uint32_t size, SndWaveFormat* format)
{
    CheckTables();
    ED_ASSERT(context);
    ED_ASSERT(data || size == 0);
    std::memset(static_cast<void*>(context), 0, sizeof(*context));
    context->data = static_cast<const uint8_t*>(data);
    context->size = size;
    context->readPos = 0;
    if (!Synchronise(context, 0))
        return false;
    if (format) {
        const uint16_t channels = uint16_t(context->channels);
        format->formatTag = 1;
        format->channels = channels;
        format->samplesPerSec = context->sampleRate;
        format->avgBytesPerSec = context->sampleRate * channels * 2;
        format->blockAlign = uint16_t(channels * 2);
        format->bitsPerSample = 16;
        format->extraSize = 0;
    }
    context->nextFrame = 0;
    return true;
}

int32_t Mp3DecodeChunk(Mp3Context* context, uint8_t** write, uint32_t* room)
{
    CheckTables();
    ED_ASSERT(context && write && room);
    const int32_t from = context->nextFrame;
    context->nextFrame = -1;
    if (!Synchronise(context, from))
        return MP3_RESULT_END;
    context->frameRoutine(context);
    if (context->produced == 0)
        return MP3_RESULT_END;
    const uint32_t bytes = context->produced - context->consumed;
    if (bytes > *room)
        return MP3_RESULT_NO_ROOM;
    ED_ASSERT(*write);
    std::memcpy(*write, reinterpret_cast<const uint8_t*>(context->pcm) + context->consumed, bytes);
    context->consumed += bytes;
    *write += bytes;
    *room -= bytes;
    return MP3_RESULT_FRAME;
}

uint32_t Mp3GetFrameBytes(uint32_t samplesPerSec, uint32_t channels, uint32_t bytesPerSample)
{
    CheckTables();
    ED_ASSERT(channels == 1 || channels == 2);
    ED_ASSERT(bytesPerSample == 2);
    return (samplesPerSec < 32000 ? 576u : 1152u) * channels * bytesPerSample;
}

#if KV_MP3_TEST_HOOKS
void Mp3TestSetLibmpg123Intensity(bool on)
{
    g_libmpg123Intensity.store(on, std::memory_order_relaxed);
}

void Mp3TableUseReset()
{
    for (auto& count : g_tableUse)
        count.store(0, std::memory_order_relaxed);
}

uint32_t Mp3TableUseCount(uint32_t table)
{
    ED_ASSERT(table < MP3_HUFF_TABLES);
    return g_tableUse[table].load(std::memory_order_relaxed);
}
#endif
