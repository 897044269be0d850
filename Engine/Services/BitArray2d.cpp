// BitArray2d: rows of bit words linked from the array record (see
// BitArray2d.h).
#include "Engine/Services/BitArray2d.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

// Keeps the rows as a singly linked chain headed by the caller's own record, so reaching row n
// takes n steps and only later rows are heap blocks. Init must come first, since the other calls
// follow the link and use the word array.
void BitArray2dInit(BitArray2d* array)
{
    ArrayInit(&array->words);
    array->next = nullptr;
}

void BitArray2dFree(BitArray2d* array)
{
    BitArray2d* row = array->next;
    while (row) {
        // The link lives inside the block about to be freed, so it is read first.
        BitArray2d* const next = row->next;
        ArrayFree(&row->words);
        MemFree(row);
        row = next;
    }
    array->next = nullptr;
    ArrayFree(&array->words);
}

Array* BitArray2dGetRow(BitArray2d* array, uint32_t n)
{
    BitArray2d* row = array;
    for (uint32_t i = 0; i < n; ++i) {
        row = row->next;
        ED_ASSERT(row != nullptr);
    }
    return &row->words;
}

void BitArray2dEnsureRows(BitArray2d* array, uint32_t n)
{
    const uint32_t words = ArrayCount(&array->words);
    BitArray2d* row = array;
    // Row 0 is the head, so n = 0 adds nothing; existing rows are passed over without resizing.
    for (uint32_t i = 1; i <= n; ++i) {
        if (!row->next) {
            auto* const added = static_cast<BitArray2d*>(MemAlloc(sizeof(BitArray2d), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
            ArrayInitHint(&added->words, 64);
            added->next = nullptr;
            if (words)
                ArrayGrowZero(&added->words, sizeof(uint32_t), words, true);
            row->next = added;
        }
        row = row->next;
    }
}

void BitArray2dEnsureWords(BitArray2d* array, uint32_t n)
{
    for (BitArray2d* row = array; row; row = row->next) {
        // n is a word index: n = 3 grows a two-word row to four and leaves a five-word row alone.
        if (ArrayCount(&row->words) < n + 1)
            ArrayGrowZero(&row->words, sizeof(uint32_t), n + 1, true);
    }
}
