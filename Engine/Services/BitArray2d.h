// BitArray2d: a two-dimensional bit array grown row by row. Row 0 is the
// record itself; each further row is a record of the same form in its own
// block, reached through the next-row links. Every row holds at least as many
// words as row 0 had when the row was made; growing the words grows every
// row. New words are zero.
//
// The owner constructs the record (BitArray2dInit) and releases the extra
// rows and every row's words with BitArray2dFree.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

struct BitArray2d {
    Array words;                  // the row's 32-bit words
    BitArray2d* next = nullptr;   // the next row, null after the last
};

// An array of one empty row.
void BitArray2dInit(BitArray2d* array);
// Frees the rows after the first and the words of every row; the array is
// left as one empty row.
void BitArray2dFree(BitArray2d* array);
// The words of row n (an Array of uint32_t); a missing row asserts.
Array* BitArray2dGetRow(BitArray2d* array, uint32_t n);
// Makes rows 1..n exist; each new row gets as many words as row 0 has now,
// all zero.
void BitArray2dEnsureRows(BitArray2d* array, uint32_t n);
// Grows every row with fewer than n + 1 words to n + 1 words, the new ones
// zero.
void BitArray2dEnsureWords(BitArray2d* array, uint32_t n);
