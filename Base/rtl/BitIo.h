// BitIo: fields of 1 to 32 bits packed into bytes, least significant bit
// first: the first field written occupies the lowest bits of the first byte,
// and the last byte is completed with zero bits. Nothing marks the field
// boundaries; the reader must know the layout.
#pragma once

#include <cstdint>

struct Array;

// Appends whole bytes to a byte Array it does not own.
struct BitIoWriter {
    uint32_t bits = 0;       // buffered bits (below 8 between calls)
    uint64_t buffer = 0;     // the buffered bits are its lowest, oldest lowest
    Array* out = nullptr;    // the byte Array appended to; null when detached
};

// Reads from bytes owned by the caller.
struct BitIoReader {
    bool overrun = false;          // a read needed bits beyond the end
    uint32_t bits = 0;             // buffered bits
    uint64_t buffer = 0;
    const uint8_t* next = nullptr; // next byte to take
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
};

// Empty buffer, appending to out (a byte Array).
void BitIoInit(BitIoWriter* writer, Array* out);
// Empty and detached.
void BitIoClear(BitIoWriter* writer);
// Appends the low n bits (n <= 32) of value; the value must fit in n bits and
// the writer must be attached (assertions).
void BitIoWrite(BitIoWriter* writer, uint32_t n, uint32_t value);
// Appends the last partial byte, if any (high bits zero), and empties the
// buffer; the writer stays attached.
void BitIoFlush(BitIoWriter* writer);

// Starts reading at the first of length bytes.
void BitIoReaderInit(BitIoReader* reader, const void* data, uint32_t length);
// Starts reading at the first byte of a byte Array.
void BitIoReaderInitArray(BitIoReader* reader, const Array* bytes);
// Empties a reader (nothing to read, no overrun).
void BitIoReaderClear(BitIoReader* reader);
// The next n bits (n <= 32), the first bit read in bit 0; n = 0 returns 0.
// Bits beyond the end read as zeros and set the overrun flag.
uint32_t BitIoRead(BitIoReader* reader, uint32_t n);
// Whether no buffered bits and no bytes remain.
bool BitIoAtEnd(const BitIoReader* reader);
// Bytes taken from the data so far (a partly used byte counts).
uint32_t BitIoBytesRead(const BitIoReader* reader);
