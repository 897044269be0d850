// TrnHuffman: canonical code tables and the two-speed decoder.
#include "Engine/Terrain/TrnHuffman.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Terrain/TrnBitStore.h"

// Decodes symbols from a bit store with a canonical Huffman code. After creation has set the
// limits, reading a table fills both the 8-bit look-up and the per-length code ranges, and
// decoding tries the look-up first and the ranges after it. A table must have been read
// successfully before decoding, since a failed read can leave the tables half built. A later read
// replaces the earlier table under the same limits.
void TrnHuffmanCreate(TrnHuffman* h, uint32_t symbolCount, uint32_t maxLength)
{
    ED_ASSERT(h && symbolCount >= 1 && symbolCount <= TRN_HUFFMAN_MAX_SYMBOLS);
    ED_ASSERT(maxLength >= 1 && maxLength <= TRN_HUFFMAN_MAX_LENGTH);
    *h = TrnHuffman{};
    h->symbolCount = symbolCount;
    h->maxLength = maxLength;
}

bool TrnHuffmanReadTable(TrnHuffman* h, TrnBitStore* bs, uint32_t kBits)
{
    const uint32_t countBits = TrnBitStoreRead(bs, kBits) + 1;
    if (countBits > 31) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: Huffman table count width %u is too wide", countBits);
        return false;
    }
    uint32_t counts[TRN_HUFFMAN_MAX_LENGTH + 1] = {};
    uint32_t total = 0;
    for (uint32_t len = 1; len <= h->maxLength; ++len) {
        counts[len] = TrnBitStoreRead(bs, countBits);
        // Testing the single count first keeps the sum small enough not to wrap.
        if (counts[len] > h->symbolCount || total + counts[len] > h->symbolCount) {
            LogMsg(LOG_LEVEL_ERROR, "Terrain: Huffman table lists more codes than symbols");
            return false;
        }
        total += counts[len];
    }
    if (total == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Terrain: Huffman table has no codes");
        return false;
    }
    // The smallest width, at least 1, that can hold symbolCount - 1: 256 symbols take 8 bits and
    // 257 take 9, which is why a value read can still be out of range.
    uint32_t symbolBits = 1;
    while ((1u << symbolBits) < h->symbolCount)
        ++symbolBits;
    for (uint32_t i = 0; i < total; ++i) {
        const uint32_t symbol = TrnBitStoreRead(bs, symbolBits);
        if (symbol >= h->symbolCount) {
            LogMsg(LOG_LEVEL_ERROR, "Terrain: Huffman table names symbol %u", symbol);
            return false;
        }
        h->symbols[i] = uint16_t(symbol);
    }

    // Canonical codes: the next code doubles at every length; a length whose
    // codes would pass the all-ones code of that length over-fills the space.
    for (auto& p : h->prefix)
        p = TrnHuffman::Prefix{0, 0};
    // Counts of 1, 1 and 2 for lengths 1 to 3 give the codes 0, then 10, then 110 and 111.
    int64_t code = 0;
    uint32_t index = 0;
    for (uint32_t len = 1; len <= h->maxLength; ++len) {
        h->firstCode[len] = int32_t(code);
        h->firstIndex[len] = index;
        h->lastCode[len] = -1;
        if (counts[len] != 0) {
            if (code + counts[len] > (int64_t(1) << len)) {
                LogMsg(LOG_LEVEL_ERROR, "Terrain: Huffman code lengths over-fill the code space");
                return false;
            }
            h->lastCode[len] = int32_t(code + counts[len] - 1);
            if (len <= 8) {
                for (uint32_t i = 0; i < counts[len]; ++i) {
                    // A short code fills every entry that begins with it: 110 starts at 6 << 5 =
                    // 192 and takes the 32 entries up to 223.
                    const uint32_t first = uint32_t(code + i) << (8 - len);
                    for (uint32_t j = 0; j < (1u << (8 - len)); ++j)
                        h->prefix[first + j] = TrnHuffman::Prefix{h->symbols[index + i], uint8_t(len)};
                }
            }
        }
        code = (code + counts[len]) << 1;
        index += counts[len];
    }
    return true;
}

int32_t TrnHuffmanDecode(TrnHuffman* h, TrnBitStore* bs)
{
    const uint32_t top = TrnBitStorePeek(bs) >> 24;
    const TrnHuffman::Prefix entry = h->prefix[top];
    if (entry.length != 0) {
        // The peek consumed nothing, so only the code's own bits are skipped and the rest stay for
        // the next symbol.
        TrnBitStoreSkip(bs, entry.length);
        return entry.symbol;
    }
    ++h->slowDecodes;
    TrnBitStoreSkip(bs, 8);
    // No code of up to 8 bits matched, so these bits can only begin a longer one.
    int32_t code = int32_t(top);
    for (uint32_t len = 9; len <= h->maxLength; ++len) {
        code = (code << 1) | int32_t(TrnBitStoreRead(bs, 1));
        if (h->lastCode[len] >= 0 && code >= h->firstCode[len] && code <= h->lastCode[len])
            return h->symbols[h->firstIndex[len] + uint32_t(code - h->firstCode[len])];
    }
    return -1;
}

void TrnHuffmanDestroy(TrnHuffman* h)
{
    ED_ASSERT(h);
    // All tables lie inside the struct, so there is no memory to free.
    h->symbolCount = 0;
}
