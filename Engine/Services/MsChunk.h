// MsChunk: the sub-chunk headers of every typed map chunk body. An importer
// walks its blob with a read cursor and an end pointer one past the last
// byte and asks for the sub-chunk it expects next; a writer appends headers
// to a growable byte Array and patches each size once the body is written.
//
// Header by format mode (the owning chunk passes the mode with every call):
//   0 and 2, sized:  byte id, u32 body size (little-endian)   5 bytes
//   1, compact:      byte id                                   1 byte
// Mode 2 is the unpacked form the client holds and imports, mode 1 the
// compact stored form an unpacking step reads and rewrites in mode 2, mode 0
// an older sized form that reads and writes exactly like mode 2. Sub-chunks
// are neither aligned nor padded; ids mean whatever their chunk type says
// (by convention 255 ends a chunk's sequence and is read with MsChunkRead).
//
// Invariant of the readers: they never read at or past end and never leave
// the cursor outside [start, end]. A failed read leaves the cursor unchanged
// when no whole header remains, otherwise just past the header; the caller
// then fails its whole chunk import. Ids of 256 or more, a size out pointer
// in compact mode, a skip or a size patch in compact mode, and an unknown
// mode are programming errors and assert.
#pragma once

#include <cstdint>

struct Array;

enum : uint32_t {
    MS_CHUNK_MODE_SIZED_OLD = 0,   // the older sized form (same bytes as mode 2)
    MS_CHUNK_MODE_COMPACT = 1,     // id byte only
    MS_CHUNK_MODE_SIZED = 2,       // id byte and u32 body size
};

// Header bytes of a mode: 1 in compact mode, 5 in the sized modes.
uint32_t MsChunkHeaderSize(uint32_t mode);

// Reads the next header, which must carry expected id (< 256). False, with the
// cursor unchanged, when no whole header remains; otherwise the cursor moves
// past the header, and the read is false when the id differs or (sized modes)
// when the body of *size bytes would pass end. In compact mode size must be
// null. The cursor is left at the body; the caller moves it on.
bool MsChunkRead(uint32_t mode, const uint8_t** cursor, const uint8_t* end, uint32_t expectedId, uint32_t* size);
// The same for whichever sub-chunk comes next: its id through *id.
bool MsChunkReadAny(uint32_t mode, const uint8_t** cursor, const uint8_t* end, uint32_t* id, uint32_t* size);
// Sized modes: moves the cursor past the next header and its body. False when
// no whole header remains (cursor unchanged) or the body passes end (cursor
// left at end).
bool MsChunkSkip(uint32_t mode, const uint8_t** cursor, const uint8_t* end);
// Appends a header for id (< 256) to the byte array; in the sized modes with
// the given size value, reporting the position of the size field through
// sizePos when given.
void MsChunkWrite(uint32_t mode, uint32_t id, uint32_t size, uint32_t* sizePos, Array* bytes);
// Sized modes: stores the number of bytes appended after the size field at
// sizePos as that field's value. Call it once the body is appended.
void MsChunkPatchSize(uint32_t mode, uint32_t sizePos, Array* bytes);
