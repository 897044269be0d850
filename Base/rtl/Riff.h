// Riff: chunk files. A chunk file is a five-byte header, the magic "ffyv"
// and a kind byte, followed by chunks {u32 id, u32 size, size bytes of data}
// one after another to the end of the data (little-endian, no padding, no
// count, no checksum). A file holds each id at most once.
//
// A loaded or created file is an object behind an HRiff handle (type name
// "HRiff", no access key; HandleClose drops it, the last close destroys it).
// Readers borrow a chunk's bytes with RiffGetChunk and give them back with
// RiffReleaseChunk; writers open a chunk with RiffAddChunk, fill its byte
// Array, commit it with RiffCloseChunk and serialise the file with RiffSave.
// Images from outside are parsed only as far as they are sound: a chunk head
// or size that does not fit ends the chunk list, the chunks before it stay.
// A handle is used by one thread at a time.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"

// A chunk file handle (a handle of the handle table).
typedef HHandle HRiff;

// Highest kind of chunk file. Kinds in use: 1 server map, 2 and 5 model,
// 3 client map, 4 map manifest, 7 terrain texture, 8 sound scripts; 0 also
// means "not a chunk file".
constexpr uint32_t RIFF_KIND_MAX = 8;

// Flags of a chunk file object (RiffOpen takes them).
constexpr uint32_t RIFF_FLAG_IN_PLACE = 1;   // the image is the caller's buffer, used in place and not owned
constexpr uint32_t RIFF_FLAG_WRITABLE = 2;   // chunks may be added and rewritten
constexpr uint32_t RIFF_FLAG_ADD_ONLY = 4;   // writable, but an existing chunk may not be replaced

// Size of the file header (magic and kind) and of a chunk head (id and size).
constexpr uint32_t RIFF_HEADER_SIZE = 5;
constexpr uint32_t RIFF_CHUNK_HEAD_SIZE = 8;

// The kind 1-8 of a chunk-file image; 0 unless data holds at least 5 bytes,
// begins with "ffyv" and has a kind byte below 9. data must not be null.
uint32_t RiffGetType(uint32_t length, const void* data);

// A new, empty, writable chunk file of kind 1-8 (another kind asserts).
HRiff RiffCreate(uint32_t kind);

// Parses a chunk-file image into a new handle. The caller has checked the
// image with RiffGetType (a null or short image, a wrong magic or a kind above
// 8 assert). Without RIFF_FLAG_IN_PLACE the image is copied; with it the
// caller's buffer must outlive the handle and is never written. Zero-size
// chunks are dropped (logged); a chunk that does not fit ends the list.
HRiff RiffOpen(uint32_t flags, uint32_t length, const void* data);

// Borrows a chunk: its bytes and *size, or null with *size 0 when the chunk is
// absent or empty (size may be null). A returned chunk must be given back
// with RiffReleaseChunk; a chunk open for writing asserts.
const void* RiffGetChunk(HRiff riff, uint32_t id, uint32_t* size);

// Gives back one borrow of a chunk; the chunk must exist, be borrowed and not
// be open for writing (assertions).
void RiffReleaseChunk(HRiff riff, uint32_t id);

// Opens chunk id for writing and returns its empty byte Array for the caller
// to fill until RiffCloseChunk. The file must be writable; an existing chunk
// may be reopened only without RIFF_FLAG_ADD_ONLY, when it is neither open nor
// borrowed (assertions). Until the close the chunk keeps its last committed
// bytes for RiffSave. A new id goes to the end of the chunk order.
TArray<uint8_t>* RiffAddChunk(HRiff riff, uint32_t id);

// Commits an open chunk: its bytes become those of its Array; a chunk of size
// 0 is not saved. The file must be writable and the chunk open (assertions).
void RiffCloseChunk(HRiff riff, uint32_t id);

// Appends the file image to a byte Array: the header, then every chunk of
// nonzero size in the order of first addition (open chunks with their last
// committed bytes).
void RiffSave(HRiff riff, Array* bytes);

// Reads the zero-terminated UTF-16 string at *cursor and moves the cursor
// past its terminator; null with the cursor unchanged when no whole
// terminator lies before end. The string is aligned only as the data are.
const char16_t* RiffReadStringW(const uint8_t** cursor, const uint8_t* end);
// The same for an 8-bit string.
const char* RiffReadString(const uint8_t** cursor, const uint8_t* end);
