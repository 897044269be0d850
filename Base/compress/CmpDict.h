// The dictionary coder of the compressed format: literal bytes, matches of
// 3-258 bytes into the last 32768 output bytes, and, in dictionary mode,
// copies out of a reference buffer (the previous version of the same data),
// coded in blocks with their own Huffman codes.
//
// After the 4-bit mode, a plain stream holds F (4 bits, the length bias of
// matches), a dictionary stream F1 and F2 (the biases of matches and of
// dictionary copies), then blocks until the output is full. A block holds the
// code-length tables (main, distance, and position in dictionary mode), 4 bits
// k for its (k + 1) * 4096 symbols, then the symbols.
#pragma once

#include <cstdint>

#include "Base/compress/CmpIo.h"
#include "Base/rtl/Array.h"

// Alphabet sizes.
constexpr uint32_t CMP_MAIN_PLAIN = 285;     // 256 literals, 29 match lengths
constexpr uint32_t CMP_MAIN_DICT = 314;      // and 29 dictionary copy lengths
constexpr uint32_t CMP_DIST_CODES = 30;      // a table may announce 32
constexpr uint32_t CMP_DIST_TABLE = 32;
constexpr uint32_t CMP_POS_CODES = 124;
constexpr uint32_t CMP_LEN_CODES = 29;
constexpr uint32_t CMP_BLOCK_UNIT = 4096;    // a block holds a multiple of this many symbols
constexpr uint32_t CMP_BLOCK_MAX = 65536;
constexpr uint32_t CMP_WINDOW = 32768;       // reach of matches within the data
constexpr uint32_t CMP_MATCH_MIN = 3;
constexpr uint32_t CMP_MATCH_MAX = 258;
constexpr uint32_t CMP_COPY_MIN = 6;         // dictionary copies
constexpr uint32_t CMP_COPY_MAX = 261;
// The encoder's indexes hold positions as signed 32-bit numbers.
constexpr uint32_t CMP_MAX_INPUT = 0x7FFFFFFF;

// Code tables ---------------------------------------------------------------------

// Base value of length code (0-28); its extra bits in *extra.
uint32_t CmpLenBase(uint32_t code, uint32_t* extra);
// Base value of distance code (0-29) or position class (0-61); extra bits in *extra.
uint32_t CmpDistBase(uint32_t code, uint32_t* extra);
// Length code (0-28) of a length value (length - 3 or length - 6, 0-255).
uint32_t CmpLenCode(uint32_t value);
// Distance code (0-29) of a distance value (distance - 1, 0-32767); also the
// class of a position magnitude (up to 2^31 - 1, class 0-61).
uint32_t CmpDistCode(uint32_t value);
// Position code (0-123) of a position value: twice the class of a positive
// value, twice the class of -value plus 1 for a value of 0 or below.
uint32_t CmpPosCode(int32_t value);

// Decoding -------------------------------------------------------------------------

// Decodes the blocks of a plain stream (after the mode) into n bytes; false on
// corrupt data.
bool CmpDecodePlain(uint8_t* output, uint32_t n, CmpBitReader* reader);
// Decodes the blocks of a dictionary stream (after the mode); false on corrupt data.
bool CmpDecodeDict(uint8_t* output, uint32_t n, CmpBitReader* reader, const uint8_t* dict, uint32_t dictLength);

// Encoding -------------------------------------------------------------------------

// Rolling prefix sums over a byte string, for the hash of up to 7 bytes at the
// current row: S[0] = 0, S[k + 1] = S[k] + T[x[k]]; slot r mod 8 holds S[r].
struct CmpHashRing {
    uint32_t sums[8];
    uint32_t row;
    const uint8_t* data;
    uint32_t length;
};

// Starts a ring at row 0 of length bytes at data.
void CmpHashRingInit(CmpHashRing* ring, const uint8_t* data, uint32_t length);
// The hash of k (1-7) bytes at the ring's row; they must lie within the data.
inline uint32_t CmpHashRingHash(const CmpHashRing* ring, uint32_t k) {
    return ring->sums[(ring->row + k) & 7] - ring->sums[ring->row & 7];
}
// Moves the ring from row (its current row: rows advance in order) to the next.
void CmpHashRingAdvance(CmpHashRing* ring, uint32_t row);
// The 256 words of the byte hash's mixing table (the key hash's table).
const uint32_t* CmpHashTable();

// Chains of earlier positions of the data with equal 3-byte hashes.
struct CmpLocalIndex {
    int32_t* heads;   // 32768 positions by hash
    int32_t* chain;   // 32768 positions by position mod 32768
};

// The symbols of the block being collected.
struct CmpBlockBuffer {
    TArray<uint16_t> symbols;    // literal; 256 + length - 3; 512 + length - 6
    TArray<uint16_t> distances;  // distance - 1 of each match
    TArray<int32_t> positions;   // position value of each dictionary copy
    uint32_t mainFreq[CMP_MAIN_DICT];
    uint32_t distFreq[CMP_DIST_TABLE];
    uint32_t posFreq[CMP_POS_CODES];
    uint32_t copies;             // matches and dictionary copies in the block
    uint32_t saved;              // copy count saved by the block-split rule
};

// Writes the rest of a plain stream (after the mode) for n bytes of input.
void CmpEncodePlain(CmpBitWriter* writer, const uint8_t* input, uint32_t n);
// Writes the rest of a dictionary stream (after the mode).
void CmpEncodeDict(CmpBitWriter* writer, const uint8_t* input, uint32_t n, const uint8_t* dict, uint32_t dictLength);
