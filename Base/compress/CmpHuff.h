// The Huffman codes of the compressed format: code-length tables, the decode
// tables built from them, the fixed token code the tables are written in, and
// the building of a block's codes from symbol frequencies.
//
// Code assignment (for every code of the format): codes are handed out by
// length, shortest first, and within a length by increasing symbol. A counter
// starts at 0 for length 0; each symbol takes the counter's value as its code
// and the counter then drops by 1; before the next length the counter becomes
// 2 * counter + 1. Every code is thus the bitwise complement, within its
// length, of the canonical Deflate code of the same lengths.
#pragma once

#include <cstdint>

#include "Base/compress/CmpIo.h"
#include "Base/rtl/Array.h"

constexpr uint32_t CMP_MAX_CODE_LENGTH = 31;
// Lengths 9-31 are looked up past the first-level table.
constexpr uint32_t CMP_LONG_LENGTHS = CMP_MAX_CODE_LENGTH - 8;
// What CmpHuffDecode returns for a code that the table does not hold.
constexpr uint32_t CMP_BAD_SYMBOL = 0xFFFFFFFF;

// First-level entry: a code of up to 8 bits (length 0-8 and its symbol), or
// length -1 for the first 8 bits of a longer code.
struct CmpDecodeEntry {
    int32_t length;
    uint32_t symbol;
};

// One length of the long codes: its smallest code shifted to the top of 32
// bits, the index of that code's symbol in the long-code symbols, the length.
struct CmpLongCode {
    uint32_t limit;
    uint32_t base;
    uint32_t length;
};

// The fast table looks up the first CMP_FAST_BITS bits of the window at once.
// An entry is symbol << 8 | length for a code it resolves, or
// CMP_FAST_SLOW when the first-level table and the long codes must be read.
constexpr uint32_t CMP_FAST_BITS = 11;
constexpr uint32_t CMP_FAST_SLOW = 0xFF;

// The decode table of one alphabet in one block.
struct CmpDecodeTable {
    uint32_t fast[1u << CMP_FAST_BITS];
    CmpDecodeEntry first[256];
    CmpLongCode longCodes[CMP_LONG_LENGTHS];
    uint32_t longCount = 0;
    TArray<uint32_t> longSymbols;   // symbols of the long codes, by decreasing code
    TArray<uint8_t> lengths;        // scratch of CmpHuffReadTable: a length per symbol
};

// Reads one code-length table and builds the decode table. A malformed table
// (a run past symbol 0, or more codes of a length than the code space allows)
// returns false and leaves the table empty.
bool CmpHuffReadTable(CmpDecodeTable* table, CmpBitReader* reader);
// Empties a decode table and frees its long-code symbols (the scratch stays).
void CmpHuffFreeTable(CmpDecodeTable* table);

// The symbol whose code starts window (its first bit at the top), looked up
// past the fast table; *length gets the code's length. CMP_BAD_SYMBOL for a
// long code that the table does not hold.
inline uint32_t CmpHuffLookupSlow(const CmpDecodeTable* table, uint32_t window, uint32_t* length) {
    const CmpDecodeEntry& entry = table->first[window >> 24];
    if (entry.length >= 0) {
        *length = static_cast<uint32_t>(entry.length);
        return entry.symbol;
    }
    for (uint32_t i = 0; i < table->longCount; ++i) {
        const CmpLongCode& code = table->longCodes[i];
        if (code.limit > window)
            continue;
        const uint32_t above = (window - code.limit) >> (32 - code.length);
        if (above > code.base || code.base >= table->longSymbols.Count())
            return CMP_BAD_SYMBOL;
        *length = code.length;
        return table->longSymbols.Data()[code.base - above];
    }
    return CMP_BAD_SYMBOL;
}

// CmpHuffDecode past the fast table.
inline uint32_t CmpHuffDecodeSlow(const CmpDecodeTable* table, CmpBitReader* reader) {
    uint32_t length = 0;
    const uint32_t symbol = CmpHuffLookupSlow(table, reader->window, &length);
    if (symbol != CMP_BAD_SYMBOL)
        CmpBitReaderSkip(reader, length);
    return symbol;
}

// Reads one symbol with a decode table: the symbol, or CMP_BAD_SYMBOL for a
// long code that the table does not hold. Most codes are found in the fast
// table, which gives what the slower lookup would for the same bits.
inline uint32_t CmpHuffDecode(const CmpDecodeTable* table, CmpBitReader* reader) {
    const uint32_t entry = table->fast[reader->window >> (32 - CMP_FAST_BITS)];
    if ((entry & 0xFF) == CMP_FAST_SLOW)
        return CmpHuffDecodeSlow(table, reader);
    CmpBitReaderSkip(reader, entry & 0xFF);
    return entry >> 8;
}

// Reads one token of the fixed token code.
uint32_t CmpHuffReadToken(CmpBitReader* reader);
// The fixed token code of token (0-255): its bits; *length gets its length (3-16).
uint32_t CmpHuffTokenCode(uint32_t token, uint32_t* length);

// One symbol's code on the writing side: length 0-31 and the code's bits.
struct CmpCode {
    uint32_t length;
    uint32_t bits;
};

// The code of one alphabet in one block: a code per symbol below count.
struct CmpCodeTable {
    TArray<CmpCode> codes;
    uint32_t count = 0;
};

// Assigns the codes of the format's rule to count symbols of the given
// lengths (0-31, a code of no bits for length 0). The lengths must form a
// prefix code.
void CmpHuffAssignCodes(const uint8_t* lengths, uint32_t count, CmpCode* codes);

// Builds the code of an alphabet of count symbols from their frequencies and,
// with a writer (may be null), writes its code-length table.
void CmpHuffBuildCode(CmpCodeTable* table, uint32_t count, const uint32_t* freqs, CmpBitWriter* writer);

// Writes the code of symbol (below the table's count).
inline void CmpHuffPut(CmpBitWriter* writer, const CmpCodeTable* table, uint32_t symbol) {
    const CmpCode& code = table->codes[symbol];
    CmpBitWriterPut(writer, code.bits, code.length);
}
