// TrnBitStore: the most-significant-bit-first reader of the terrain's coded
// streams. It keeps a 32-bit window of the next bits and a 32-bit look-ahead
// word, loading big-endian words while four bytes remain and single bytes
// (into the top of the word) for the tail. Reading past the end yields zero
// bits; callers ask TrnBitStoreBitsLeft before a field that must be there.
// The bit count of a read or skip is the caller's own constant or a width the
// caller has range-checked: 0 or more than 31 is an assertion.
#pragma once

#include <cstdint>

struct TrnBitStore {
    const uint8_t* start = nullptr;
    const uint8_t* next = nullptr;   // next byte to load into the look-ahead
    const uint8_t* end = nullptr;
    uint64_t window = 0;             // the next bits, left-aligned in the top `bits` bits
    uint32_t bits = 0;               // valid bits in window
    uint64_t consumed = 0;           // bits read or skipped since open
};

void TrnBitStoreOpen(TrnBitStore* bs, const uint8_t* start, const uint8_t* end);
// The next n bits (1-31) as an unsigned number.
uint32_t TrnBitStoreRead(TrnBitStore* bs, uint32_t n);
// Drops the next n bits (1-31).
void TrnBitStoreSkip(TrnBitStore* bs, uint32_t n);
// The next 32 bits without consuming them (zeros past the end).
uint32_t TrnBitStorePeek(TrnBitStore* bs);
// Skips to the next whole byte.
void TrnBitStoreAlign(TrnBitStore* bs);
// Bits still in the stream.
uint64_t TrnBitStoreBitsLeft(const TrnBitStore* bs);
// Bytes touched so far (consumed bits rounded up to whole bytes).
uint32_t TrnBitStoreBytesUsed(const TrnBitStore* bs);
