// TrnHuffman: the canonical Huffman decoder of the height stream. A table
// lists, per code length 1 to the maximum, how many codes have that length,
// then the symbols by increasing length and, within a length, in code order.
// Codes of up to 8 bits decode with one look-up in a 256-entry table of the
// next 8 bits; longer codes are extended bit by bit from there.
//
// Tables come from outside the process: a count field wider than the reader
// allows, more codes than symbols, a set of lengths that over-fills the code
// space, or a symbol beyond the symbol count makes the table read fail. A bit
// pattern that matches no code makes the decode fail.
#pragma once

#include <cstdint>

struct TrnBitStore;

constexpr uint32_t TRN_HUFFMAN_MAX_SYMBOLS = 1024;
constexpr uint32_t TRN_HUFFMAN_MAX_LENGTH = 18;

struct TrnHuffman {
    uint32_t symbolCount = 0;
    uint32_t maxLength = 0;
    uint16_t symbols[TRN_HUFFMAN_MAX_SYMBOLS] = {};   // in canonical code order
    struct Prefix {
        uint16_t symbol;
        uint8_t length;   // 0: no code of at most 8 bits starts with these bits
    } prefix[256] = {};
    int32_t firstCode[TRN_HUFFMAN_MAX_LENGTH + 1] = {};
    int32_t lastCode[TRN_HUFFMAN_MAX_LENGTH + 1] = {};  // -1 when the length has no codes
    uint32_t firstIndex[TRN_HUFFMAN_MAX_LENGTH + 1] = {};
    uint64_t slowDecodes = 0;   // decodes that went past the 8-bit table
};

// Prepares a decoder for symbols 0 .. symbolCount - 1 and codes of at most
// maxLength bits (at most 1024 and 18).
void TrnHuffmanCreate(TrnHuffman* h, uint32_t symbolCount, uint32_t maxLength);
// Reads a table whose counts take (k + 1) bits, k being read in kBits bits.
bool TrnHuffmanReadTable(TrnHuffman* h, TrnBitStore* bs, uint32_t kBits);
// The next symbol, or -1 when the bits match no code.
int32_t TrnHuffmanDecode(TrnHuffman* h, TrnBitStore* bs);
void TrnHuffmanDestroy(TrnHuffman* h);
