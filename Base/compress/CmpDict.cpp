// The dictionary coder of the compressed format: the block loops of the
// decoder and the lazy-matching encoder over hash chains.

#include "Base/compress/CmpDict.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Base/compress/CmpHuff.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"

// Code tables ---------------------------------------------------------------------

namespace {

constexpr uint32_t kClasses = 62;   // distance codes and position classes

struct CodeTables {
    uint32_t lenBase[CMP_LEN_CODES];
    uint8_t lenExtra[CMP_LEN_CODES];
    uint32_t classBase[kClasses];
    uint8_t classExtra[kClasses];
};

constexpr CodeTables MakeCodeTables() {
    CodeTables t{};
    // Lengths: codes 0-7 stand for themselves; then four codes per extra bit.
    for (uint32_t code = 0; code < CMP_LEN_CODES; ++code) {
        const uint32_t extra = code < 8 || code == 28 ? 0 : (code - 4) >> 2;
        t.lenExtra[code] = static_cast<uint8_t>(extra);
        t.lenBase[code] = code < 8 ? code : code == 28 ? 255 : (4 + (code & 3)) << extra;
    }
    // Distances and position classes: codes 0-3 stand for themselves; then
    // two codes per extra bit.
    for (uint32_t code = 0; code < kClasses; ++code) {
        const uint32_t extra = code < 4 ? 0 : (code >> 1) - 1;
        t.classExtra[code] = static_cast<uint8_t>(extra);
        t.classBase[code] = code < 4 ? code : (2 + (code & 1)) << extra;
    }
    return t;
}

constexpr CodeTables kCodes = MakeCodeTables();
static_assert(kCodes.lenBase[27] == 224 && kCodes.lenExtra[27] == 5);
static_assert(kCodes.classBase[29] == 24576 && kCodes.classExtra[29] == 13);
static_assert(kCodes.classBase[61] == 3u << 29 && kCodes.classExtra[61] == 29);

} // namespace

uint32_t CmpLenBase(uint32_t code, uint32_t* extra) {
    ED_ASSERT(code < CMP_LEN_CODES && extra);
    *extra = kCodes.lenExtra[code];
    return kCodes.lenBase[code];
}

uint32_t CmpDistBase(uint32_t code, uint32_t* extra) {
    ED_ASSERT(code < kClasses && extra);
    *extra = kCodes.classExtra[code];
    return kCodes.classBase[code];
}

namespace {

// Index of the highest set bit of a nonzero value.
uint32_t TopBit(uint32_t value) {
    return 31 - static_cast<uint32_t>(__builtin_clz(value));
}

} // namespace

uint32_t CmpLenCode(uint32_t value) {
    ED_ASSERT(value <= 255);
    if (value < 8)
        return value;
    if (value == 255)
        return 28;
    const uint32_t extra = TopBit(value) - 2;
    return 4 + 4 * extra + ((value >> extra) & 3);
}

uint32_t CmpDistCode(uint32_t value) {
    ED_ASSERT(value <= 0x7FFFFFFF);
    if (value < 4)
        return value;
    const uint32_t top = TopBit(value);
    return 2 * top + ((value >> (top - 1)) & 1);
}

uint32_t CmpPosCode(int32_t value) {
    if (value > 0)
        return 2 * CmpDistCode(static_cast<uint32_t>(value));
    const uint32_t magnitude = 0u - static_cast<uint32_t>(value);
    ED_ASSERT(magnitude <= 0x7FFFFFFF);
    return 2 * CmpDistCode(magnitude) + 1;
}

// Decoding -------------------------------------------------------------------------

namespace {

// Reads a length code's (below 29) extra bits: the length value without bias.
inline uint32_t ReadLengthValue(CmpBitReader* reader, uint32_t code) {
    return kCodes.lenBase[code] | CmpBitReaderGet(reader, kCodes.lenExtra[code]);
}

// Reads the extra bits of a distance code or a position class (below 62).
inline uint32_t ReadDistValue(CmpBitReader* reader, uint32_t code) {
    return kCodes.classBase[code] | CmpBitReaderGet(reader, kCodes.classExtra[code]);
}

// Reads a match's distance and copies it; false when it is corrupt.
// Inlined: it runs once per match, inside the symbol loop.
[[gnu::always_inline]] inline bool CopyMatch(uint8_t* output, uint32_t n, uint32_t* written, uint32_t length,
                                             const CmpDecodeTable* dist, CmpBitReader* reader) {
    const uint32_t code = CmpHuffDecode(dist, reader);
    if (code >= CMP_DIST_CODES)
        return false;
    const uint32_t d = ReadDistValue(reader, code);
    const uint32_t at = *written;
    if (length > n - at || d >= at)
        return false;
    // Forward, byte by byte where the copy overlaps itself: a short distance
    // repeats the last bytes.
    const uint8_t* from = output + at - d - 1;
    uint8_t* to = output + at;
    if (d + 1 >= 16 && n - at >= ((length + 15) & ~15u)) {
        // 16 bytes at a time, up to 15 bytes past the match (overwritten
        // later, within the output): each chunk reads only bytes already
        // final, as the source is at least 16 bytes behind.
        for (uint32_t k = 0; k < length; k += 16)
            memcpy(to + k, from + k, 16);
    } else if (d + 1 >= length) {
        memcpy(to, from, length);
    } else if (d == 0) {
        memset(to, *from, length);
    } else {
        for (uint32_t k = 0; k < length; ++k)
            to[k] = from[k];
    }
    *written = at + length;
    return true;
}

// The fast symbol loop -------------------------------------------------------------
//
// Runs while the input has at least kInputMargin bytes of whole words left,
// the output kOutputMargin bytes and the block kSymbolMargin symbols: then no read or
// write inside the loop can pass either end, and it checks only what the data
// itself decides (codes, distances). The careful loop does the rest.

// Up to three words are loaded per symbol; a match writes at most 271 bytes
// and its 16-byte chunks up to 15 more.
constexpr ptrdiff_t kInputMargin = 16;
constexpr uint32_t kOutputMargin = 320;
// Literals decoded from one refill of the bit buffer, at most.
constexpr uint32_t kSymbolMargin = 3;

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "LoadWord reads the stream's words in host order");

// The state of the fast loop's bit buffer: the next `count` bits of the
// stream at the top of `bits` (zeros below them), then the word at `next`.
struct FastBits {
    uint64_t bits;
    uint32_t count;
    const uint8_t* next;

    // Tops the buffer up to at least 32 bits with one word when it holds
    // fewer; the caller ensures the word lies within the input.
    [[gnu::always_inline]] void Refill() {
        const uint64_t word = LoadWord(next);
        const bool take = count < 32;
        bits |= take ? (word << 32) >> count : 0;
        next += take ? 4 : 0;
        count += take ? 32 : 0;
    }
    // The next k (0-31) bits, consumed; the buffer holds at least k.
    [[gnu::always_inline]] uint32_t Take(uint32_t k) {
        const auto value = static_cast<uint32_t>((bits >> 1) >> (63 - k));
        bits <<= k;
        count -= k;
        return value;
    }
    [[gnu::always_inline]] void Drop(uint32_t k) {
        bits <<= k;
        count -= k;
    }
};

// Decodes literals and matches of one block from symbol *s on while the
// margins hold. Stops before a symbol above the matches (a dictionary copy,
// or corrupt: the careful loop decides), leaving it unread. False on
// corrupt data.
bool FastRun(uint8_t* output, uint32_t n, uint32_t* writtenInOut, uint32_t* sInOut, uint32_t symbols,
             uint32_t bias, const CmpDecodeTable& main, const CmpDecodeTable& dist, CmpBitReader* reader) {
    const uint8_t* const end = reader->end;
    uint32_t written = *writtenInOut;
    uint32_t s = *sInOut;
    if (end - reader->next < kInputMargin || n - written < kOutputMargin || symbols - s < kSymbolMargin)
        return true;
    // The reader has loaded no word past the end (it is more than a margin away).
    FastBits in{static_cast<uint64_t>(reader->window) << 32 | reader->spare, 32 + reader->spareBits, reader->next};
    constexpr uint32_t kShift = 64 - CMP_FAST_BITS;
    while (end - in.next >= kInputMargin && n - written >= kOutputMargin && symbols - s >= kSymbolMargin) {
        in.Refill();
        uint32_t entry = main.fast[in.bits >> kShift];
        uint32_t symbol;
        uint32_t length;
        if ((entry & 0xFF) != CMP_FAST_SLOW) {
            symbol = entry >> 8;
            length = entry & 0xFF;
        } else {
            symbol = CmpHuffLookupSlow(&main, static_cast<uint32_t>(in.bits >> 32), &length);
            if (symbol == CMP_BAD_SYMBOL)
                return false;
        }
        if (symbol < 256) {
            in.Drop(length);
            output[written++] = static_cast<uint8_t>(symbol);
            ++s;
            // More literals from the same bits while their whole codes are
            // there (the block has room for one more symbol; after it the
            // loop's checks run again).
            for (uint32_t more = 1; more < kSymbolMargin; ++more) {
                entry = main.fast[in.bits >> kShift];
                if ((entry & 0xFF) > in.count || (entry >> 8) >= 256)
                    break;
                in.Drop(entry & 0xFF);
                output[written++] = static_cast<uint8_t>(entry >> 8);
                ++s;
            }
            continue;
        }
        if (symbol >= CMP_MAIN_PLAIN)
            break;
        in.Drop(length);
        ++s;
        in.Refill();
        const uint32_t lengthCode = symbol - 256;
        const uint32_t count = (kCodes.lenBase[lengthCode] | in.Take(kCodes.lenExtra[lengthCode])) + bias;
        // At least 27 bits are left: a distance code of the fast table fits,
        // and its up to 13 extra bits after it.
        entry = dist.fast[in.bits >> kShift];
        uint32_t code;
        if ((entry & 0xFF) != CMP_FAST_SLOW) {
            code = entry >> 8;
            in.Drop(entry & 0xFF);
        } else {
            in.Refill();
            code = CmpHuffLookupSlow(&dist, static_cast<uint32_t>(in.bits >> 32), &length);
            if (code == CMP_BAD_SYMBOL)
                return false;
            in.Drop(length);
            in.Refill();
        }
        if (code >= CMP_DIST_CODES)
            return false;
        const uint32_t d = kCodes.classBase[code] | in.Take(kCodes.classExtra[code]);
        if (d >= written)
            return false;
        const uint8_t* from = output + written - d - 1;
        uint8_t* to = output + written;
        // Chunks never read a byte the same chunk writes: the source is at
        // least a chunk behind. They may write past the match, within the
        // output margin; those bytes are written again later.
        if (d >= 15) {
            for (uint32_t k = 0; k < count; k += 16)
                memcpy(to + k, from + k, 16);
        } else if (d >= 7) {
            for (uint32_t k = 0; k < count; k += 8)
                memcpy(to + k, from + k, 8);
        } else if (d == 0) {
            const uint64_t byte = *from * 0x0101010101010101ull;
            for (uint32_t k = 0; k < count; k += 16) {
                memcpy(to + k, &byte, 8);
                memcpy(to + k + 8, &byte, 8);
            }
        } else {
            for (uint32_t k = 0; k < count; ++k)
                to[k] = from[k];
        }
        written += count;
    }
    // Back to the reader's form: a full window, then the spare bits. The
    // word loaded here is within the input (the loop left a margin).
    in.Refill();
    reader->window = static_cast<uint32_t>(in.bits >> 32);
    reader->spare = static_cast<uint32_t>(in.bits);
    reader->spareBits = in.count - 32;
    reader->next = in.next;
    *writtenInOut = written;
    *sInOut = s;
    return true;
}

bool DecodePlainBlocks(uint8_t* output, uint32_t n, CmpBitReader* reader) {
    const uint32_t bias = CmpBitReaderGet(reader, 4) + 1;
    CmpDecodeTable main;
    CmpDecodeTable dist;
    uint32_t written = 0;
    while (written < n) {
        if (!CmpHuffReadTable(&main, reader) || !CmpHuffReadTable(&dist, reader))
            return false;
        const uint32_t symbols = (CmpBitReaderGet(reader, 4) + 1) * CMP_BLOCK_UNIT;
        for (uint32_t s = 0; s < symbols && written < n; ++s) {
            if (!FastRun(output, n, &written, &s, symbols, bias, main, dist, reader))
                return false;
            if (s >= symbols || written >= n)
                break;
            const uint32_t symbol = CmpHuffDecode(&main, reader);
            if (symbol < 256) {
                output[written++] = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol >= CMP_MAIN_PLAIN)
                return false;
            const uint32_t length = ReadLengthValue(reader, symbol - 256) + bias;
            if (!CopyMatch(output, n, &written, length, &dist, reader))
                return false;
        }
        // Bits past the end of the input read as zeros; a stream that needs
        // them is cut short.
        if (CmpBitReaderOverrun(reader))
            return false;
    }
    return !CmpBitReaderOverrun(reader);
}

bool DecodeDictBlocks(uint8_t* output, uint32_t n, CmpBitReader* reader, const uint8_t* dict, uint32_t dictLength) {
    const uint32_t matchBias = CmpBitReaderGet(reader, 4) + 1;
    const uint32_t copyBias = CmpBitReaderGet(reader, 4) + 1;
    // P: where the dictionary is expected to continue; last: the position of
    // the last dictionary copy.
    int64_t predicted = 0;
    int64_t last = 0;
    CmpDecodeTable main;
    CmpDecodeTable dist;
    CmpDecodeTable pos;
    uint32_t written = 0;
    while (written < n) {
        if (!CmpHuffReadTable(&main, reader) || !CmpHuffReadTable(&dist, reader) || !CmpHuffReadTable(&pos, reader))
            return false;
        const uint32_t symbols = (CmpBitReaderGet(reader, 4) + 1) * CMP_BLOCK_UNIT;
        for (uint32_t s = 0; s < symbols && written < n; ++s) {
            // The fast loop's literals and matches move the prediction by
            // what they write.
            const uint32_t before = written;
            if (!FastRun(output, n, &written, &s, symbols, matchBias, main, dist, reader))
                return false;
            predicted += written - before;
            if (s >= symbols || written >= n)
                break;
            const uint32_t symbol = CmpHuffDecode(&main, reader);
            if (symbol < 256) {
                output[written++] = static_cast<uint8_t>(symbol);
                ++predicted;
                continue;
            }
            if (symbol < CMP_MAIN_PLAIN) {
                const uint32_t length = ReadLengthValue(reader, symbol - 256) + matchBias;
                if (!CopyMatch(output, n, &written, length, &dist, reader))
                    return false;
                predicted += length;
                continue;
            }
            if (symbol >= CMP_MAIN_DICT)
                return false;
            const uint32_t length = ReadLengthValue(reader, symbol - CMP_MAIN_PLAIN) + copyBias;
            const uint32_t code = CmpHuffDecode(&pos, reader);
            if (code >= CMP_POS_CODES)
                return false;
            const int64_t magnitude = ReadDistValue(reader, code >> 1);
            const int64_t at = predicted + ((code & 1) ? -magnitude : magnitude);
            if (length > n - written || at < 0 || at + length > dictLength)
                return false;
            const int64_t jump = at > last ? at - last : last - at;
            predicted = jump <= copyBias + 255 ? at + length : predicted + length;
            last = at;
            memcpy(output + written, dict + at, length);
            written += length;
        }
        if (CmpBitReaderOverrun(reader))
            return false;
    }
    return !CmpBitReaderOverrun(reader);
}

} // namespace

bool CmpDecodePlain(uint8_t* output, uint32_t n, CmpBitReader* stream) {
    ED_ASSERT(stream && (output || n == 0));
    // A local copy of the reader: the compiler need not assume that writes to
    // the output change it.
    CmpBitReader local = *stream;
    const bool ok = DecodePlainBlocks(output, n, &local);
    *stream = local;
    return ok;
}

bool CmpDecodeDict(uint8_t* output, uint32_t n, CmpBitReader* stream, const uint8_t* dict, uint32_t dictLength) {
    ED_ASSERT(stream && (output || n == 0) && (dict || dictLength == 0));
    CmpBitReader local = *stream;
    const bool ok = DecodeDictBlocks(output, n, &local, dict, dictLength);
    *stream = local;
    return ok;
}

// Encoding -------------------------------------------------------------------------

namespace {

// The key hash's mixing table, recovered from the key hash itself: hashing
// one byte c gives seed + (M[c] ^ M[seed >> 24] ^ (seed >> 6)), and M[0] is
// fixed by design.
struct MixTable {
    uint32_t words[256];
    MixTable() {
        constexpr uint32_t kSeed = 0x325D1EAE;
        constexpr uint32_t kFirst = 0x2EB3C21D;
        const auto one = [](uint8_t c) { return (HashKeyFromBytes(&c, 1) - kSeed) ^ (kSeed >> 6); };
        const uint32_t seedWord = one(0) ^ kFirst;
        for (uint32_t c = 0; c < 256; ++c)
            words[c] = one(static_cast<uint8_t>(c)) ^ seedWord;
    }
};

} // namespace

const uint32_t* CmpHashTable() {
    static const MixTable table;
    return table.words;
}

void CmpHashRingInit(CmpHashRing* ring, const uint8_t* data, uint32_t length) {
    ED_ASSERT(ring && (data || length == 0));
    const uint32_t* t = CmpHashTable();
    ring->sums[0] = 0;
    for (uint32_t k = 1; k < 8; ++k)
        ring->sums[k] = k <= length ? ring->sums[k - 1] + t[data[k - 1]] : 0;
    ring->row = 0;
    ring->data = data;
    ring->length = length;
}

namespace {

inline void RingAdvance(CmpHashRing* ring, const uint32_t* t) {
    const uint32_t r = ring->row;
    if (r + 7 < ring->length)
        ring->sums[r & 7] = ring->sums[(r + 7) & 7] + t[ring->data[r + 7]];
    ring->row = r + 1;
}

} // namespace

void CmpHashRingAdvance(CmpHashRing* ring, uint32_t row) {
    ED_ASSERT(ring && row == ring->row);
    RingAdvance(ring, CmpHashTable());
}

namespace {

constexpr uint32_t kLocalMask = CMP_WINDOW - 1;
constexpr int32_t kNoLocal = -static_cast<int32_t>(CMP_WINDOW) - 1;   // every distance test rejects it
constexpr uint32_t kDictHeads = 1u << 18;
constexpr uint32_t kMaxPosition = 0x7FFFFFFF;

// The first k from `from` up to limit where a[k] and b[k] differ, or limit:
// eight bytes compared at a time while eight remain below the limit (the
// lowest set byte of the difference is the first in memory).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MatchLength reads words as little-endian");
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
    uint32_t k = from;
    while (k + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + k, 8);
        memcpy(&y, b + k, 8);
        if (x != y)
            return k + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        k += 8;
    }
    while (k < limit && a[k] == b[k])
        ++k;
    return k;
}

struct Match {
    uint32_t length;   // 0: none
    uint32_t where;    // distance value, or dictionary position
};

enum class Pending { Local, Dict };

// Beside the hash chains: chains of earlier positions keyed by a
// multiplicative hash of their exact first three bytes, of their first
// four and of their first eight, and each position's rank within its hash chain's bucket. The
// search walks only the positions whose bytes can match and still counts
// the hash-chain candidates in between (rank differences), so it stops
// exactly where a walk of the whole hash chain would.
struct ExactLink {
    int32_t next3;   // the previous position with the same 3-byte key
    int32_t next4;   // the previous position with the same 4-byte key
    int32_t next8;   // the previous position with the same 8-byte key
    uint32_t rank;   // the position's number within its hash bucket
};

// The tables of one encoder: about 1.2 MB. Each thread keeps one set between
// encodes: an archive's files are mostly small, and memory allocated afresh
// for each (mapped and faulted in page by page) cost more than encoding it.
struct EncoderTables {
    int32_t words[5 * CMP_WINDOW];   // local heads, local chain, exact heads by 3, 4 and 8 bytes
    ExactLink links[CMP_WINDOW];
    uint32_t counts[CMP_WINDOW];     // each hash bucket's positions so far
};
thread_local std::unique_ptr<EncoderTables> tKept;
thread_local bool tKeptBusy = false;

struct Encoder {
    CmpBitWriter* writer;
    const uint8_t* in;
    uint32_t n;
    bool dictMode;
    const uint32_t* hashTable;
    CmpHashRing ring;
    CmpLocalIndex local;
    int32_t* exactHeads = nullptr;    // by 3-byte key
    int32_t* exactHeads4 = nullptr;   // by 4-byte key
    int32_t* exactHeads8 = nullptr;   // by 8-byte key
    ExactLink* exactChain = nullptr;
    uint32_t* bucketCount = nullptr;
    const uint8_t* dict = nullptr;
    uint32_t dictLength = 0;
    int32_t* dictHeads = nullptr;
    int32_t* dictChain = nullptr;
    CmpBlockBuffer block;
    CmpCodeTable mainCode;
    CmpCodeTable distCode;
    CmpCodeTable posCode;
    std::unique_ptr<EncoderTables> own;   // when the thread's kept tables are in use
    bool usesKept = false;

    Encoder(CmpBitWriter* w, const uint8_t* input, uint32_t length, bool withDict)
        : writer(w), in(input), n(length), dictMode(withDict), hashTable(CmpHashTable()) {
        CmpHashRingInit(&ring, input, length);
        // The thread's kept tables, or fresh ones when an encode already
        // holds them.
        EncoderTables* tables = nullptr;
        if (!tKeptBusy) {
            if (!tKept)
                tKept = std::make_unique<EncoderTables>();
            tables = tKept.get();
            tKeptBusy = true;
            usesKept = true;
        } else {
            own = std::make_unique<EncoderTables>();
            tables = own.get();
        }
        local.heads = tables->words;
        local.chain = tables->words + CMP_WINDOW;
        exactHeads = tables->words + 2 * CMP_WINDOW;
        exactHeads4 = tables->words + 3 * CMP_WINDOW;
        exactHeads8 = tables->words + 4 * CMP_WINDOW;
        std::fill(tables->words, tables->words + 5 * CMP_WINDOW, kNoLocal);
        std::fill(local.chain, local.chain + CMP_WINDOW, 0);
        exactChain = tables->links;
        std::fill(exactChain, exactChain + CMP_WINDOW, ExactLink{0, 0, 0, 0});
        bucketCount = tables->counts;
        std::fill(bucketCount, bucketCount + CMP_WINDOW, 0u);
        block.symbols.hint = CMP_BLOCK_UNIT;
        block.symbols.SetCapacity(16384, 0);
        block.distances.SetCapacity(6144, 0);
        if (dictMode)
            block.positions.SetCapacity(6144, 0);
        ResetCounts();
    }
    ~Encoder() {
        if (usesKept)
            tKeptBusy = false;
        MemFree(dictHeads);
        MemFree(dictChain);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void ResetCounts() {
        memset(block.mainFreq, 0, sizeof(block.mainFreq));
        memset(block.distFreq, 0, sizeof(block.distFreq));
        memset(block.posFreq, 0, sizeof(block.posFreq));
        block.copies = 0;
        block.saved = 0;
    }

    // Enters the dictionary positions 0 to length - 7 into its chains.
    void IndexDictionary(const uint8_t* data, uint32_t length) {
        dict = data;
        dictLength = length;
        dictHeads = static_cast<int32_t*>(MEM_ALLOC(kDictHeads * sizeof(int32_t), 0));
        std::fill(dictHeads, dictHeads + kDictHeads, -1);
        dictChain = static_cast<int32_t*>(MEM_ALLOC(std::max(length, 1u) * sizeof(int32_t), 0));
        if (length < 7)
            return;
        CmpHashRing dictRing;
        CmpHashRingInit(&dictRing, data, length);
        for (uint32_t p = 0; p + 7 <= length; ++p) {
            const uint32_t h = CmpHashRingHash(&dictRing, 6) & (kDictHeads - 1);
            dictChain[p] = dictHeads[h];
            dictHeads[h] = static_cast<int32_t>(p);
            RingAdvance(&dictRing, hashTable);
        }
    }

    // Enters position i (the ring's row) into the local chains; positions at
    // or beyond n - 3 are left out.
    void Insert(uint32_t i) {
        if (i + 3 >= n)
            return;
        ED_ASSERT(ring.row == i);
        const uint32_t h = CmpHashRingHash(&ring, 3) & kLocalMask;
        local.chain[i & kLocalMask] = local.heads[h];
        local.heads[h] = static_cast<int32_t>(i);
        const uint32_t word = Word(i);
        const uint32_t e3 = ExactKey(word & 0xFFFFFF);
        const uint32_t e4 = ExactKey(word);
        // Positions without eight bytes left are never needed there: a
        // match that could use them is shorter than eight.
        int32_t next8 = kNoLocal;
        if (i + 8 <= n) {
            const uint32_t e8 = ExactKey8(Word8(i));
            next8 = exactHeads8[e8];
            exactHeads8[e8] = static_cast<int32_t>(i);
        }
        exactChain[i & kLocalMask] = {exactHeads[e3], exactHeads4[e4], next8, bucketCount[h]++};
        exactHeads[e3] = static_cast<int32_t>(i);
        exactHeads4[e4] = static_cast<int32_t>(i);
        RingAdvance(&ring, hashTable);
    }

    // The first three bytes at i (i + 3 < n: one word read).
    uint32_t First3(uint32_t i) const { return Word(i) & 0xFFFFFF; }
    uint32_t Word(uint32_t i) const {
        uint32_t w;
        memcpy(&w, in + i, 4);
        return w;
    }
    static uint32_t ExactKey(uint32_t bytes) { return (bytes * 0x9E3779B1u) >> 17; }
    static uint32_t ExactKey8(uint64_t bytes) { return static_cast<uint32_t>((bytes * 0x9E3779B97F4A7C15u) >> 49); }
    uint64_t Word8(uint32_t i) const {
        uint64_t w;
        memcpy(&w, in + i, 8);
        return w;
    }

    // The longest earlier match at i (at least 3 bytes), as the hash-chain
    // walk below finds it, walking only the candidates whose first three
    // bytes equal i's. Near the end (i + 3 >= n) the ring's hash is not the
    // bytes' hash, so the hash chain itself is walked there.
    Match SearchLocal(uint32_t i) const {
        static_assert(CMP_WINDOW - 1 == kLocalMask && (CMP_WINDOW & kLocalMask) == 0);
        uint32_t best = 2;
        uint32_t distance = 0;
        if (i + best >= n)
            return {0, 0};
        if (i + 3 >= n)
            return SearchLocalWalk(i);
        const uint32_t total = bucketCount[CmpHashRingHash(&ring, 3) & kLocalMask];
        const uint32_t word = Word(i);
        const uint32_t first = word & 0xFFFFFF;
        uint32_t previous = 0;   // hash-chain count of the last candidate looked at
        int64_t candidate = exactHeads[ExactKey(first)];
        uint32_t keyBytes = 3;   // the chain walked: 3-, 4- or 8-byte keys
        uint64_t word8 = 0;
        for (;;) {
            if (static_cast<int64_t>(i) - candidate > CMP_WINDOW)
                break;
            const auto c = static_cast<uint32_t>(candidate);
            const ExactLink link = exactChain[c & kLocalMask];
            // Another key with the same hash is not a candidate that can
            // match (and, for three bytes, not in i's hash chain).
            if (keyBytes == 8) {
                candidate = link.next8;
                if (Word8(c) != word8)
                    continue;
            } else if (keyBytes == 4) {
                candidate = link.next4;
                if (Word(c) != word)
                    continue;
            } else {
                candidate = link.next3;
                if (First3(c) != first)
                    continue;
            }
            const uint32_t count = total - link.rank;
            // The walk's stops at every 64th candidate up to this one.
            bool stop = false;
            for (uint32_t m = (previous / 64 + 1) * 64; m <= count; m += 64) {
                if (best > 9 || m == 256) {
                    stop = true;
                    break;
                }
            }
            if (stop || i + best >= n)
                break;
            previous = count;
            // Longer than best only if the four bytes ending at best match
            // too (best >= 3; at 2 the first three bytes decide).
            if (best == 2 || Word(c + best - 3) == Word(i + best - 3)) {
                if (TakeLonger(i, c, &best, &distance))
                    break;
            }
            if (keyBytes == 3) {
                // The first candidate matched three bytes: from here only
                // four-byte matches can be longer. Every position above c
                // whose four bytes equal i's would have come first, so the
                // 4-byte chain goes on below c.
                keyBytes = 4;
                candidate = Word(c) == word ? link.next4 : Below(exactHeads4[ExactKey(word)], c, &ExactLink::next4);
            }
            if (keyBytes == 4 && best >= 7 && i + 8 <= n) {
                // Likewise from four bytes to eight once only matches of
                // eight or more can be longer.
                keyBytes = 8;
                word8 = Word8(i);
                candidate = Word8(c) == word8 ? link.next8 : Below(exactHeads8[ExactKey8(word8)], c, &ExactLink::next8);
            }
        }
        return {best >= CMP_MATCH_MIN ? best : 0, distance};
    }

    // The first position below c on the chain of `next` links from head.
    int64_t Below(int64_t head, uint32_t c, int32_t ExactLink::*next) const {
        while (head >= static_cast<int64_t>(c))
            head = exactChain[static_cast<uint32_t>(head) & kLocalMask].*next;
        return head;
    }

    // Measures the match of candidate c (its first three bytes equal i's)
    // and keeps it when longer than best; true when it reaches the longest
    // a match can be.
    bool TakeLonger(uint32_t i, uint32_t c, uint32_t* best, uint32_t* distance) const {
        const uint32_t limit = std::min(CMP_MATCH_MAX, n - i);
        const uint32_t length = MatchLength(in + c, in + i, CMP_MATCH_MIN, limit);
        if (length <= *best)
            return false;
        *best = length;
        *distance = i - c - 1;
        return length == CMP_MATCH_MAX;
    }

    // The longest earlier match at i (at least 3 bytes), walking at most 255
    // candidates of i's hash chain; the first of equal lengths wins.
    Match SearchLocalWalk(uint32_t i) const {
        uint32_t best = 2;
        uint32_t distance = 0;
        if (i + best >= n)
            return {0, 0};
        int64_t candidate = local.heads[CmpHashRingHash(&ring, 3) & kLocalMask];
        for (uint32_t count = 1;; ++count) {
            if (static_cast<int64_t>(i) - candidate > CMP_WINDOW)
                break;
            if ((count & 63) == 0 && (best > 9 || count == 256))
                break;
            if (i + best >= n)
                break;
            const auto c = static_cast<uint32_t>(candidate);
            if (c + best < n && in[c + best] == in[i + best] && in[c] == in[i] && in[c + 1] == in[i + 1] &&
                in[c + 2] == in[i + 2]) {
                if (TakeLonger(i, c, &best, &distance))
                    break;
            }
            candidate = local.chain[c & kLocalMask];
        }
        return {best >= CMP_MATCH_MIN ? best : 0, distance};
    }

    // The longest dictionary match at i (at least 6 bytes); the first of
    // equal lengths wins.
    Match SearchDict(uint32_t i) const {
        uint32_t best = 5;
        uint32_t position = 0;
        if (i + best >= n)
            return {0, 0};
        const uint32_t end = std::min(dictLength, n);
        int32_t candidate = dictHeads[CmpHashRingHash(&ring, 6) & (kDictHeads - 1)];
        for (uint32_t count = 1;; ++count) {
            if (candidate < 0)
                break;
            if ((count & 63) == 0 && (best > 12 || count == 256))
                break;
            if (i + best >= n)
                break;
            const auto c = static_cast<uint32_t>(candidate);
            if (c + best < end && dict[c + best] == in[i + best] && memcmp(dict + c, in + i, 6) == 0) {
                const uint32_t limit = std::min({dictLength - c, n - i, CMP_COPY_MAX});
                const uint32_t length = MatchLength(dict + c, in + i, CMP_COPY_MIN, limit);
                if (length > best) {
                    best = length;
                    position = c;
                    if (length == CMP_COPY_MAX)
                        break;
                }
            }
            candidate = dictChain[c];
        }
        return {best >= CMP_COPY_MIN ? best : 0, position};
    }

    // Emitting symbols ---------------------------------------------------------

    void EmitLiteral(uint8_t byte) {
        block.symbols.Add(byte);
        ++block.mainFreq[byte];
        AfterSymbol();
    }

    void EmitMatch(uint32_t length, uint32_t distance) {
        block.symbols.Add(static_cast<uint16_t>(256 + length - CMP_MATCH_MIN));
        block.distances.Add(static_cast<uint16_t>(distance));
        ++block.mainFreq[256 + CmpLenCode(length - CMP_MATCH_MIN)];
        ++block.distFreq[CmpDistCode(distance)];
        ++block.copies;
        AfterSymbol();
    }

    void EmitCopy(uint32_t length, int32_t value) {
        block.symbols.Add(static_cast<uint16_t>(512 + length - CMP_COPY_MIN));
        block.positions.Add(value);
        ++block.mainFreq[CMP_MAIN_PLAIN + CmpLenCode(length - CMP_COPY_MIN)];
        ++block.posFreq[CmpPosCode(value)];
        ++block.copies;
        AfterSymbol();
    }

    // The block-split rule: at every 4096 symbols, end the block when it is
    // full or when its copies grew dense since the last check.
    void AfterSymbol() {
        const uint32_t count = block.symbols.Count();
        if (count % CMP_BLOCK_UNIT != 0)
            return;
        if (count == CMP_BLOCK_MAX || 2 * block.copies - block.saved >= 5120)
            Flush();
        else
            block.saved = block.copies;
    }

    void PutExtra(uint32_t value, uint32_t extra) {
        CmpBitWriterPut(writer, value & ((1u << extra) - 1), extra);
    }

    void Flush() {
        const uint32_t count = block.symbols.Count();
        if (count == 0)
            return;
        CmpHuffBuildCode(&mainCode, dictMode ? CMP_MAIN_DICT : CMP_MAIN_PLAIN, block.mainFreq, writer);
        CmpHuffBuildCode(&distCode, CMP_DIST_TABLE, block.distFreq, writer);
        if (dictMode)
            CmpHuffBuildCode(&posCode, CMP_POS_CODES, block.posFreq, writer);
        CmpBitWriterPut(writer, ((count + CMP_BLOCK_UNIT - 1) >> 12) - 1, 4);
        const uint16_t* symbols = block.symbols.Data();
        uint32_t nextDistance = 0;
        uint32_t nextPosition = 0;
        for (uint32_t s = 0; s < count; ++s) {
            const uint32_t symbol = symbols[s];
            uint32_t extra;
            if (symbol < 256) {
                CmpHuffPut(writer, &mainCode, symbol);
            } else if (symbol < 512) {
                const uint32_t value = symbol - 256;
                const uint32_t code = CmpLenCode(value);
                CmpLenBase(code, &extra);
                CmpHuffPut(writer, &mainCode, 256 + code);
                PutExtra(value, extra);
                const uint32_t distance = block.distances[nextDistance++];
                const uint32_t distCodeOf = CmpDistCode(distance);
                CmpDistBase(distCodeOf, &extra);
                CmpHuffPut(writer, &distCode, distCodeOf);
                PutExtra(distance, extra);
            } else {
                const uint32_t value = symbol - 512;
                const uint32_t code = CmpLenCode(value);
                CmpLenBase(code, &extra);
                CmpHuffPut(writer, &mainCode, CMP_MAIN_PLAIN + code);
                PutExtra(value, extra);
                const int32_t position = block.positions[nextPosition++];
                const uint32_t posCodeOf = CmpPosCode(position);
                CmpDistBase(posCodeOf >> 1, &extra);
                CmpHuffPut(writer, &posCode, posCodeOf);
                const uint32_t magnitude = position > 0 ? static_cast<uint32_t>(position) : 0u - static_cast<uint32_t>(position);
                PutExtra(magnitude, extra);
            }
        }
        block.symbols.Shrink(0);
        block.distances.Shrink(0);
        block.positions.Shrink(0);
        ResetCounts();
    }

    // Once the writer is full the result is stored, so the rest need not be coded.
    bool Stopped() const { return CmpBitWriterFull(writer); }

    void EncodePlain() {
        CmpBitWriterPut(writer, CMP_MATCH_MIN - 1, 4);
        uint32_t pending = 0;
        uint32_t pendingDistance = 0;
        for (uint32_t i = 0; i < n && !Stopped();) {
            const Match match = SearchLocal(i);
            if (pending > 0 && pending >= match.length) {
                EmitMatch(pending, pendingDistance);
                for (uint32_t p = i; p <= i + pending - 2; ++p)
                    Insert(p);
                i += pending - 1;
                pending = 0;
                continue;
            }
            if (pending > 0)
                EmitLiteral(in[i - 1]);
            else if (match.length == 0)
                EmitLiteral(in[i]);
            Insert(i);
            pending = match.length;
            pendingDistance = match.where;
            ++i;
        }
        Flush();
    }

    void EncodeDict() {
        CmpBitWriterPut(writer, CMP_MATCH_MIN - 1, 4);
        CmpBitWriterPut(writer, CMP_COPY_MIN - 1, 4);
        // The decoder's predicted dictionary position and last copy position.
        int64_t predicted = 0;
        int64_t lastCopy = 0;
        uint32_t pending = 0;
        Pending kind = Pending::Local;
        uint32_t pendingDistance = 0;
        int32_t pendingValue = 0;
        int64_t pendingAt = 0;
        int64_t predictedAfter = 0;
        for (uint32_t i = 0; i < n && !Stopped();) {
            Match copy = SearchDict(i);
            const Match match = SearchLocal(i);
            const int64_t value = static_cast<int64_t>(copy.where) - predicted;
            if (value > kMaxPosition || value < -static_cast<int64_t>(kMaxPosition))
                copy.length = 0;   // beyond what a position code reaches
            if (pending > 0 && pending >= std::max(match.length, copy.length)) {
                if (kind == Pending::Local) {
                    EmitMatch(pending, pendingDistance);
                } else {
                    EmitCopy(pending, pendingValue);
                    lastCopy = pendingAt;
                }
                for (uint32_t p = i; p <= i + pending - 2; ++p)
                    Insert(p);
                predicted = predictedAfter;
                i += pending - 1;
                pending = 0;
                continue;
            }
            if (pending > 0)
                EmitLiteral(in[i - 1]);
            else if (match.length == 0 && copy.length == 0)
                EmitLiteral(in[i]);
            Insert(i);
            if (match.length >= copy.length) {
                pending = match.length;
                kind = Pending::Local;
                pendingDistance = match.where;
                predictedAfter = predicted + match.length;
            } else {
                pending = copy.length;
                kind = Pending::Dict;
                pendingValue = static_cast<int32_t>(value);
                pendingAt = copy.where;
                const int64_t jump = pendingAt > lastCopy ? pendingAt - lastCopy : lastCopy - pendingAt;
                predictedAfter = jump <= static_cast<int64_t>(CMP_COPY_MAX) ? pendingAt + copy.length : predicted + copy.length;
            }
            ++predicted;
            ++i;
        }
        Flush();
    }
};

} // namespace

void CmpEncodePlain(CmpBitWriter* writer, const uint8_t* input, uint32_t n) {
    ED_ASSERT(writer && (input || n == 0));
    Encoder encoder(writer, input, n, false);
    encoder.EncodePlain();
}

void CmpEncodeDict(CmpBitWriter* writer, const uint8_t* input, uint32_t n, const uint8_t* dict, uint32_t dictLength) {
    ED_ASSERT(writer && (input || n == 0) && (dict || dictLength == 0));
    Encoder encoder(writer, input, n, true);
    encoder.IndexDictionary(dict, dictLength);
    encoder.EncodeDict();
}
