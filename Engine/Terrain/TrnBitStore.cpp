// TrnBitStore: MSB-first bit reader over big-endian words.
#include "Engine/Terrain/TrnBitStore.h"

#include "Base/rtl/Ed.h"

namespace {

// Tops the window up to at least 32 valid bits: a whole big-endian word while
// four bytes remain, otherwise the remaining bytes one by one, then zeros.
void Fill(TrnBitStore* bs)
{
    // The loop ends with 33 to 64 bits held, so a skip of up to 31 cannot take the count below
    // zero. It also keeps the shift below within 0 to 32.
    while (bs->bits <= 32) {
        uint32_t word = 0;
        uint32_t got = 32;
        if (bs->end - bs->next >= 4) {
            word = uint32_t(bs->next[0]) << 24 | uint32_t(bs->next[1]) << 16 | uint32_t(bs->next[2]) << 8 |
                   bs->next[3];
            bs->next += 4;
        } else if (bs->next < bs->end) {
            word = uint32_t(*bs->next++) << 24;
            got = 8;
        }
        // New bits go directly under the held ones: with 8 bits held, a tail byte at the top of
        // word moves up by 24 and lands in bits 48 to 55.
        bs->window |= uint64_t(word) << (32 - bs->bits);
        bs->bits += got;
    }
}

}  // namespace

void TrnBitStoreOpen(TrnBitStore* bs, const uint8_t* start, const uint8_t* end)
{
    ED_ASSERT(bs && start <= end);
    bs->start = start;
    bs->next = start;
    bs->end = end;
    bs->window = 0;
    bs->bits = 0;
    bs->consumed = 0;
    Fill(bs);
}

uint32_t TrnBitStorePeek(TrnBitStore* bs)
{
    return uint32_t(bs->window >> 32);
}

uint32_t TrnBitStoreRead(TrnBitStore* bs, uint32_t n)
{
    ED_ASSERT_MSG(n >= 1 && n <= 31, "TrnBitStore");
    // A count of 0 would shift a 64-bit value by 64, which is undefined.
    const uint32_t value = uint32_t(bs->window >> (64 - n));
    TrnBitStoreSkip(bs, n);
    return value;
}

void TrnBitStoreSkip(TrnBitStore* bs, uint32_t n)
{
    ED_ASSERT_MSG(n >= 1 && n <= 31, "TrnBitStore");
    bs->window <<= n;
    bs->bits -= n;
    bs->consumed += n;
    Fill(bs);
}

void TrnBitStoreAlign(TrnBitStore* bs)
{
    // After 13 bits the rest is 5 and 3 are skipped; on a byte boundary nothing is, as a skip of 0
    // asserts.
    const uint32_t rest = uint32_t(bs->consumed % 8);
    if (rest != 0)
        TrnBitStoreSkip(bs, 8 - rest);
}

uint64_t TrnBitStoreBitsLeft(const TrnBitStore* bs)
{
    const uint64_t total = uint64_t(bs->end - bs->start) * 8;
    // Zero bits supplied past the end count as consumed too, so the difference is clamped.
    return bs->consumed >= total ? 0 : total - bs->consumed;
}

uint32_t TrnBitStoreBytesUsed(const TrnBitStore* bs)
{
    return uint32_t((bs->consumed + 7) / 8);
}
