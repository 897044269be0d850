// The Huffman codes of the compressed format.

#include "Base/compress/CmpHuff.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// The fixed token code ----------------------------------------------------------

// Tokens of each length of the fixed token code; the 160 tokens not listed
// have 16 bits.
struct TokenGroup {
    uint32_t length;
    uint8_t count;
    uint8_t tokens[16];
};

constexpr TokenGroup kTokenGroups[] = {
    {3, 3, {8, 9, 10}},
    {4, 4, {0, 7, 11, 12}},
    {5, 4, {6, 41, 42, 224}},
    {6, 8, {4, 5, 32, 40, 43, 44, 64, 74}},
    {7, 7, {3, 13, 37, 38, 39, 72, 73}},
    {8, 6, {36, 71, 75, 76, 105, 106}},
    {9, 10, {35, 70, 96, 99, 103, 104, 136, 137, 160, 232}},
    {10, 16, {1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233}},
    {11, 13, {14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229}},
    {12, 7, {131, 134, 166, 167, 199, 202, 231}},
    {13, 6, {34, 46, 140, 196, 228, 230}},
    {14, 4, {78, 109, 198, 236}},
    {15, 8, {15, 16, 17, 141, 171, 172, 204, 234}},
};

constexpr uint32_t kTokenMinLength = 3;
constexpr uint32_t kTokenMaxLength = 16;
constexpr uint32_t kTokenLengthCount = kTokenMaxLength - kTokenMinLength + 1;

struct TokenCode {
    uint8_t length[256];
    uint32_t bits[256];
    // Decoding: per length, the smallest code at the top of 32 bits and the
    // index of its token in byCode (tokens by decreasing code).
    uint32_t limit[kTokenLengthCount];
    uint32_t base[kTokenLengthCount];
    uint8_t byCode[256];
};

constexpr TokenCode MakeTokenCode() {
    TokenCode code{};
    for (uint32_t t = 0; t < 256; ++t)
        code.length[t] = kTokenMaxLength;
    for (const TokenGroup& group : kTokenGroups)
        for (uint32_t i = 0; i < group.count; ++i)
            code.length[group.tokens[i]] = static_cast<uint8_t>(group.length);
    uint32_t counter = 0;
    uint32_t index = 0;
    for (uint32_t length = 1; length <= kTokenMaxLength; ++length) {
        counter = 2 * counter + 1;
        uint32_t smallest = 0;
        for (uint32_t t = 0; t < 256; ++t) {
            if (code.length[t] != length)
                continue;
            code.bits[t] = counter;
            smallest = counter--;
            code.byCode[index++] = static_cast<uint8_t>(t);
        }
        if (length >= kTokenMinLength) {
            code.limit[length - kTokenMinLength] = smallest << (32 - length);
            code.base[length - kTokenMinLength] = index - 1;
        }
    }
    return code;
}

constexpr TokenCode kToken = MakeTokenCode();
// The code is complete: every 16-bit pattern is some token's code.
static_assert(kToken.bits[8] == 0x7 && kToken.bits[9] == 0x6 && kToken.bits[10] == 0x5 && kToken.bits[0] == 0x9);
static_assert(kToken.bits[18] == 159 && kToken.bits[255] == 0 && kToken.limit[kTokenLengthCount - 1] == 0);

// Reading a code-length table ----------------------------------------------------

void ClearFirstLevel(CmpDecodeTable* table) {
    for (CmpDecodeEntry& entry : table->first)
        entry = {0, 0};
    table->longCount = 0;
}

void ClearFastTable(CmpDecodeTable* table) {
    for (uint32_t& entry : table->fast)
        entry = CMP_FAST_SLOW;
}

// Fills the fast table from the first-level table and the long codes: each
// entry holds what CmpHuffDecodeSlow gives for a window starting with its
// bits, where those bits alone decide it; the rest stay CMP_FAST_SLOW (codes
// longer than the fast bits, and windows that start no code, which the slow
// lookup resolves).
void BuildFastTable(CmpDecodeTable* table) {
    constexpr uint32_t kSpread = 1u << (CMP_FAST_BITS - 8);
    for (uint32_t f = 0; f < 256; ++f) {
        const CmpDecodeEntry& first = table->first[f];
        const uint32_t entry = first.length >= 0 && first.symbol < (1u << 24)
                                   ? first.symbol << 8 | static_cast<uint32_t>(first.length)
                                   : CMP_FAST_SLOW;
        for (uint32_t e = 0; e < kSpread; ++e)
            table->fast[f * kSpread + e] = entry;
    }
    // The long codes that fit in the fast bits, by increasing length. A
    // window starting with one of them is resolved by it in the slow lookup
    // too: the longer a code, the smaller its value, so no shorter length's
    // smallest code lies at or below it.
    const uint32_t* symbols = table->longSymbols.Data();
    uint32_t start = 0;   // index of the length's first symbol
    for (uint32_t c = 0; c < table->longCount; ++c) {
        const CmpLongCode& code = table->longCodes[c];
        if (code.length > CMP_FAST_BITS)
            break;
        const uint32_t smallest = code.limit >> (32 - code.length);
        const uint32_t count = code.base + 1 - start;
        const uint32_t spread = 1u << (CMP_FAST_BITS - code.length);
        for (uint32_t above = 0; above < count; ++above) {
            const uint32_t symbol = symbols[code.base - above];
            if (symbol >= (1u << 24))
                continue;
            const uint32_t at = (smallest + above) * spread;
            for (uint32_t e = 0; e < spread; ++e)
                table->fast[at + e] = symbol << 8 | code.length;
        }
        start = code.base + 1;
    }
}

// Builds the decode table from the lengths of count symbols (0: no code).
// False when the lengths oversubscribe the code space.
bool BuildDecodeTable(CmpDecodeTable* table, const uint8_t* lengths, uint32_t count) {
    uint32_t perLength[CMP_MAX_CODE_LENGTH + 1] = {};
    for (uint32_t s = 0; s < count; ++s)
        ++perLength[lengths[s]];
    // The counter value that the first symbol of each length takes. A counter
    // below 0 has run out of codes; it stays negative for every longer length.
    int64_t next[CMP_MAX_CODE_LENGTH + 1] = {};
    uint32_t longIndex[CMP_MAX_CODE_LENGTH + 1] = {};
    int64_t counter = 0;
    uint32_t longTotal = 0;
    for (uint32_t length = 1; length <= CMP_MAX_CODE_LENGTH; ++length) {
        counter = 2 * counter + 1;
        next[length] = counter;
        counter -= perLength[length];
        if (counter < -1)
            return false;   // the last code of this length would be below 0
        if (length > 8) {
            longIndex[length] = longTotal;
            longTotal += perLength[length];
        }
    }
    if (longTotal > 0)
        table->longSymbols.SetCapacity(longTotal, longTotal);
    uint32_t* longSymbols = table->longSymbols.Data();
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t length = lengths[s];
        if (length == 0)
            continue;
        const auto code = static_cast<uint32_t>(next[length]--);
        if (length <= 8) {
            const uint32_t first = code << (8 - length);
            for (uint32_t e = 0; e < (1u << (8 - length)); ++e)
                table->first[first + e] = {static_cast<int32_t>(length), s};
        } else {
            table->first[code >> (length - 8)].length = -1;
            longSymbols[longIndex[length]++] = s;
        }
    }
    for (uint32_t length = 9; length <= CMP_MAX_CODE_LENGTH; ++length) {
        if (perLength[length] == 0)
            continue;
        const auto smallest = static_cast<uint32_t>(next[length] + 1);
        table->longCodes[table->longCount++] = {smallest << (32 - length), longIndex[length] - 1, length};
    }
    return true;
}

} // namespace

uint32_t CmpHuffReadToken(CmpBitReader* reader) {
    const uint32_t window = reader->window;
    for (uint32_t i = 0; i < kTokenLengthCount; ++i) {
        if (kToken.limit[i] > window)
            continue;
        const uint32_t length = i + kTokenMinLength;
        const uint32_t above = (window - kToken.limit[i]) >> (32 - length);
        CmpBitReaderSkip(reader, length);
        return kToken.byCode[kToken.base[i] - above];
    }
    ED_FAIL("the token code is complete");
}

uint32_t CmpHuffTokenCode(uint32_t token, uint32_t* length) {
    ED_ASSERT(token < 256 && length);
    *length = kToken.length[token];
    return kToken.bits[token];
}

bool CmpHuffReadTable(CmpDecodeTable* table, CmpBitReader* reader) {
    ED_ASSERT(table && reader);
    // The fast table is rebuilt below, or cleared on failure.
    ClearFirstLevel(table);
    table->longSymbols.Free();
    const uint32_t count = CmpBitReaderGet(reader, 16);
    if (count == 0) {
        BuildFastTable(table);
        return true;
    }
    table->lengths.SetCapacity(std::max(count, table->lengths.capacity), count);
    uint8_t* lengths = table->lengths.Data();
    bool anyCode = false;
    // Tokens cover the symbols from count - 1 down to 0, a run of up to 8
    // symbols of one length each.
    for (int64_t b = static_cast<int64_t>(count) - 1; b >= 0;) {
        const uint32_t token = CmpHuffReadToken(reader);
        const uint32_t length = token & 31;
        const uint32_t run = (token >> 5) + 1;
        if (run - 1 > b) {
            ClearFastTable(table);
            return false;
        }
        for (uint32_t r = 0; r < run; ++r)
            lengths[b - r] = static_cast<uint8_t>(length);
        anyCode |= length > 0;
        b -= run;
    }
    if (!anyCode) {
        // No code of any length: the top symbol is the only one, with no bits
        // (also a single symbol given length 0).
        for (CmpDecodeEntry& entry : table->first)
            entry = {0, count - 1};
        BuildFastTable(table);
        return true;
    }
    if (!BuildDecodeTable(table, lengths, count)) {
        CmpHuffFreeTable(table);
        return false;
    }
    BuildFastTable(table);
    return true;
}

void CmpHuffFreeTable(CmpDecodeTable* table) {
    ED_ASSERT(table);
    ClearFirstLevel(table);
    ClearFastTable(table);
    table->longSymbols.Free();
}

// Building a block's code -----------------------------------------------------------

void CmpHuffAssignCodes(const uint8_t* lengths, uint32_t count, CmpCode* codes) {
    ED_ASSERT((lengths && codes) || count == 0);
    uint32_t perLength[CMP_MAX_CODE_LENGTH + 1] = {};
    for (uint32_t s = 0; s < count; ++s) {
        ED_ASSERT(lengths[s] <= CMP_MAX_CODE_LENGTH);
        ++perLength[lengths[s]];
    }
    uint32_t next[CMP_MAX_CODE_LENGTH + 1] = {};
    int64_t counter = 0;
    for (uint32_t length = 1; length <= CMP_MAX_CODE_LENGTH; ++length) {
        counter = 2 * counter + 1;
        next[length] = static_cast<uint32_t>(counter);
        counter -= perLength[length];
        ED_ASSERT(counter >= -1);
    }
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t length = lengths[s];
        codes[s] = {length, length == 0 ? 0 : next[length]--};
    }
}

namespace {

struct TreeNode {
    uint64_t weight;
    int32_t child0;   // -1 for a leaf
    int32_t child1;
};

constexpr uint32_t kMaxTreeDepth = 48;

// Leaves per depth of the Huffman tree over the used symbols, given in order
// of increasing frequency (at least two).
void CountTreeDepths(const uint32_t* freqs, const uint16_t* increasing, uint32_t used, uint32_t* perDepth) {
    const uint32_t total = 2 * used - 1;
    auto* nodes = static_cast<TreeNode*>(MEM_ALLOC(total * sizeof(TreeNode), 0));
    auto* depth = static_cast<uint32_t*>(MEM_ALLOC(total * sizeof(uint32_t), 0));
    uint32_t size = 0;
    uint32_t nextLeaf = 0;
    uint32_t oldest = 0;   // the unjoined nodes are nodes[oldest .. size - 1]
    auto addLeaf = [&] {
        nodes[size++] = {freqs[increasing[nextLeaf++]], -1, -1};
    };
    addLeaf();
    addLeaf();
    while (size < total) {
        const bool leavesLeft = nextLeaf < used;
        if (size - oldest < 2) {
            addLeaf();
        } else if (leavesLeft && freqs[increasing[nextLeaf]] <= nodes[oldest].weight + nodes[oldest + 1].weight) {
            addLeaf();
        } else {
            nodes[size++] = {nodes[oldest].weight + nodes[oldest + 1].weight, static_cast<int32_t>(oldest),
                             static_cast<int32_t>(oldest + 1)};
            oldest += 2;
        }
    }
    depth[total - 1] = 0;
    for (uint32_t i = total; i-- > 0;) {
        const TreeNode& node = nodes[i];
        if (node.child0 < 0) {
            ED_ASSERT(depth[i] < kMaxTreeDepth);
            ++perDepth[depth[i]];
        } else {
            depth[node.child0] = depth[i] + 1;
            depth[node.child1] = depth[i] + 1;
        }
    }
    MemFree(depth);
    MemFree(nodes);
}

// Moves leaves deeper than 31 up: a pair at depth n becomes one leaf at n - 1
// and splits the deepest shallower leaf (depth j <= n - 2) into two at j + 1.
void LimitDepths(uint32_t* perDepth) {
    for (uint32_t n = kMaxTreeDepth - 1; n > CMP_MAX_CODE_LENGTH; --n) {
        while (perDepth[n] > 0) {
            uint32_t j = n - 2;
            while (j > 0 && perDepth[j] == 0)
                --j;
            ED_ASSERT(perDepth[n] >= 2 && j > 0);
            perDepth[n] -= 2;
            perDepth[n - 1] += 1;
            perDepth[j + 1] += 2;
            perDepth[j] -= 1;
        }
    }
}

void WriteLengthTable(CmpBitWriter* writer, const uint8_t* lengths, uint32_t count) {
    CmpBitWriterPut(writer, count, 16);
    for (int64_t b = static_cast<int64_t>(count) - 1; b >= 0;) {
        const uint8_t length = lengths[b];
        uint32_t run = 1;
        while (run < 8 && b - run >= 0 && lengths[b - run] == length)
            ++run;
        const uint32_t token = length | (run - 1) << 5;
        CmpBitWriterPut(writer, kToken.bits[token], kToken.length[token]);
        b -= run;
    }
}

} // namespace

void CmpHuffBuildCode(CmpCodeTable* table, uint32_t count, const uint32_t* freqs, CmpBitWriter* writer) {
    ED_ASSERT(table && (freqs || count == 0));
    ED_ASSERT(count <= 0xFFFF);
    while (count > 0 && freqs[count - 1] == 0)
        --count;
    // Used symbols by decreasing frequency, equal frequencies by increasing symbol.
    TArray<uint16_t> order;
    TArray<uint8_t> lengths;
    order.SetCapacity(count, 0);
    lengths.SetCapacity(count, count);
    for (uint32_t s = 0; s < count; ++s) {
        lengths.Data()[s] = 0;
        if (freqs[s] > 0)
            order.Add(static_cast<uint16_t>(s));
    }
    const uint32_t used = order.Count();
    std::sort(order.begin(), order.end(), [freqs](uint16_t a, uint16_t b) {
        return freqs[a] != freqs[b] ? freqs[a] > freqs[b] : a < b;
    });
    if (used >= 2) {
        TArray<uint16_t> increasing;
        increasing.SetCapacity(used, used);
        for (uint32_t i = 0; i < used; ++i)
            increasing.Data()[i] = order.Data()[used - 1 - i];
        uint32_t perDepth[kMaxTreeDepth] = {};
        CountTreeDepths(freqs, increasing.Data(), used, perDepth);
        LimitDepths(perDepth);
        // The most frequent symbols take the shortest lengths.
        uint32_t next = 0;
        for (uint32_t length = 1; length <= CMP_MAX_CODE_LENGTH; ++length)
            for (uint32_t k = 0; k < perDepth[length]; ++k)
                lengths.Data()[order.Data()[next++]] = static_cast<uint8_t>(length);
        ED_ASSERT(next == used);
    }
    if (writer)
        WriteLengthTable(writer, lengths.Data(), count);
    table->count = count;
    table->codes.SetCapacity(std::max(count, table->codes.capacity), count);
    CmpHuffAssignCodes(lengths.Data(), count, table->codes.Data());
}
