// TextBuffer: the thread's pool of word buffers, from which the text API
// returns its texts, and the building calls that write into a caller's
// array.
//
// Buffers cycle once a frame: taken during the frame (oldest free buffer
// first), all returned by TextBufferRecycleAll, reused in the next frame
// with the capacity they grew to. Only free buffers beyond 16 are released,
// so a frame that builds no more texts than the one before allocates
// nothing.
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/textint.h"

TextBuffer* TextBufferAcquire() {
    TextBufferPool& pool = TextContextGet()->pool;
    TextBuffer* buffer;
    if (!ListIsEmpty(&pool.free)) {
        ED_ASSERT(pool.freeCount > 0);
        buffer = ListHeadT<TextBuffer>(&pool.free);
        --pool.freeCount;
    } else {
        buffer = new TextBuffer;
        ListLinkInitAt(buffer, offsetof(TextBuffer, link));
        // Room for a usual text at once: an empty array would grow from
        // one word, reallocating at every doubling.
        buffer->words.SetCapacity(TEXT_BUFFER_HINT, 0);
    }
    ListLink(&pool.inUse, buffer, LIST_LINK_BEFORE, nullptr);
    ++pool.inUseCount;
    return buffer;
}

void TextBufferRecycleAll() {
    TextBufferPool& pool = TextContextGet()->pool;
    ListSplice(&pool.free, &pool.inUse, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    pool.freeCount += pool.inUseCount;
    pool.inUseCount = 0;
    while (pool.freeCount > TEXT_BUFFER_KEEP) {
        TextBuffer* const buffer = ListHeadT<TextBuffer>(&pool.free);
        ListUnlink(&pool.free, buffer);
        delete buffer;
        --pool.freeCount;
    }
}

// The caller's array ---------------------------------------------------------------

namespace {

// Checks the text an array holds before a further piece joins it; an array
// holding only a terminator is emptied, so that the result starts with the
// new piece rather than with a join word.
void PrepareJoin(TArray<uint16_t>* array) {
    if (array->Count() == 1 && (*array)[0] == TERM_FINAL)
        array->Shrink(0);
    if (!array->Empty())
        TEXT_CHECK_VALID(array->begin(), array->end());
}

}  // namespace

EncodedText TextBufferEncodeIdPairs(TArray<uint16_t>* array, uint32_t id, const TextParam* params, uint32_t count) {
    ED_ASSERT(array != nullptr);
    array->Shrink(0);
    TextEncoder(array).EncodeIdArgs(id, params, count);
    TEXT_CHECK_VALID(array->begin(), array->end());
    return array->Data();
}

EncodedText TextBufferEncodeId(TArray<uint16_t>* array, uint32_t id) {
    return TextBufferEncodeIdPairs(array, id, nullptr, 0);
}

EncodedText TextBufferAppendIdPairs(TArray<uint16_t>* array, uint32_t id, const TextParam* params, uint32_t count) {
    ED_ASSERT(array != nullptr);
    PrepareJoin(array);
    TextEncoder(array).EncodeIdArgs(id, params, count);
    TEXT_CHECK_VALID(array->begin(), array->end());
    return array->Data();
}

EncodedText TextBufferAppendId(TArray<uint16_t>* array, uint32_t id) {
    return TextBufferAppendIdPairs(array, id, nullptr, 0);
}

EncodedText TextBufferConcat(TArray<uint16_t>* array, EncodedText b) {
    ED_ASSERT(array != nullptr);
    ED_ASSERT(b != nullptr);
    ED_ASSERT(b[0] != TERM_FINAL);
    TEXT_CHECK_VALID(b, TextEnd(b));
    PrepareJoin(array);
    TextEncoder(array).AppendEncoded(b);
    TEXT_CHECK_VALID(array->begin(), array->end());
    return array->Data();
}
