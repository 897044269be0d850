// Bit input and output of the compressed format. The stream is a sequence of
// 32-bit little-endian words; bits are taken from the most significant bit of
// a word down to the least significant, then from the next word, and a field
// of k bits is stored most significant bit first.
#pragma once

#include <cstdint>

// Reads the bit stream of a buffer's whole words. Past the last whole word it
// yields zero bits; CmpBitReaderOverrun tells whether such bits were consumed.
struct CmpBitReader {
    const uint8_t* next;   // next word to load into the spare word
    const uint8_t* end;    // end of the whole words
    uint32_t spareBits;    // unread bits at the top of spare (0-32)
    uint32_t window;       // the next 32 bits of the stream, first bit at the top
    uint32_t spare;        // the bits after the window, at its top
    uint32_t pastEnd;      // zero words loaded past the end
};

// Starts a reader on the whole words of size bytes at data (extra bytes are
// ignored); data may be null when size is 0.
void CmpBitReaderInit(CmpBitReader* reader, const void* data, uint32_t size);

// Loads the next stream word, or 0 past the end of the whole words.
inline uint32_t CmpBitReaderLoad(CmpBitReader* reader) {
    if (reader->next >= reader->end) {
        ++reader->pastEnd;
        return 0;
    }
    const uint8_t* p = reader->next;
    reader->next += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Drops the top k (0-32) bits of the window and refills it from the stream.
inline void CmpBitReaderSkip(CmpBitReader* reader, uint32_t k) {
    if (k <= reader->spareBits) {
        const uint64_t bits = (static_cast<uint64_t>(reader->window) << 32 | reader->spare) << k;
        reader->window = static_cast<uint32_t>(bits >> 32);
        reader->spare = static_cast<uint32_t>(bits);
        reader->spareBits -= k;
        return;
    }
    // Use up the spare word, then continue from a fresh one.
    const uint64_t bits = (static_cast<uint64_t>(reader->window) << 32 | reader->spare) << reader->spareBits;
    const uint32_t rest = k - reader->spareBits;
    const uint64_t refill = ((bits & 0xFFFFFFFF00000000ull) | CmpBitReaderLoad(reader)) << rest;
    reader->window = static_cast<uint32_t>(refill >> 32);
    reader->spare = static_cast<uint32_t>(refill);
    reader->spareBits = 32 - rest;
}

// Takes the next k (0-32) bits of the stream as a number.
inline uint32_t CmpBitReaderGet(CmpBitReader* reader, uint32_t k) {
    const uint32_t value = k == 0 ? 0 : reader->window >> (32 - k);
    CmpBitReaderSkip(reader, k);
    return value;
}

// Whether the bits consumed so far run beyond the reader's whole words.
bool CmpBitReaderOverrun(const CmpBitReader* reader);

// Writes a bit stream into a buffer of whole words. A word that would go
// beyond the end is dropped; the caller then sees the writer full.
struct CmpBitWriter {
    uint8_t* next;       // where the next full word is stored
    uint8_t* end;        // start + the largest multiple of 4 not above the capacity
    uint32_t freeBits;   // free bits left in the current word (32 when empty)
    uint32_t word;       // the current word, filled from the top
};

// Starts a writer on capacity bytes at data (only whole words are used).
void CmpBitWriterInit(CmpBitWriter* writer, void* data, uint32_t capacity);

// Stores the current word, or drops it when the buffer is full; empties it.
inline void CmpBitWriterStore(CmpBitWriter* writer) {
    if (writer->next < writer->end) {
        uint8_t* p = writer->next;
        p[0] = static_cast<uint8_t>(writer->word);
        p[1] = static_cast<uint8_t>(writer->word >> 8);
        p[2] = static_cast<uint8_t>(writer->word >> 16);
        p[3] = static_cast<uint8_t>(writer->word >> 24);
        writer->next += 4;
    }
    writer->word = 0;
    writer->freeBits = 32;
}

// Appends the low k (0-31) bits of value, most significant first; value must
// fit in k bits.
inline void CmpBitWriterPut(CmpBitWriter* writer, uint32_t value, uint32_t k) {
    if (k == 0)
        return;
    if (k < writer->freeBits) {
        writer->word |= value << (writer->freeBits - k);
        writer->freeBits -= k;
        return;
    }
    const uint32_t rest = k - writer->freeBits;
    writer->word |= value >> rest;
    CmpBitWriterStore(writer);
    if (rest > 0) {
        writer->word = value << (32 - rest);
        writer->freeBits = 32 - rest;
    }
}

// Whether every word of the buffer has been stored.
inline bool CmpBitWriterFull(const CmpBitWriter* writer) {
    return writer->next >= writer->end;
}

// Stores a partly filled current word (if there is room); returns the bytes written.
uint32_t CmpBitWriterFinish(CmpBitWriter* writer, const void* start);
