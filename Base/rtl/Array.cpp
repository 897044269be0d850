// The growable array: one core over the element size, the growth rule, the
// array of arrays and the bit array.

#include "Base/rtl/Array.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// The count is widened before the multiplication, so where size_t has 64 bits the product cannot
// wrap: 0x40000000 elements of 8 bytes give 8 GiB, not 0.
size_t ByteSize(uint32_t n, uint32_t s) {
    return static_cast<size_t>(n) * s;
}

unsigned char* Bytes(const Array* a) {
    return static_cast<unsigned char*>(a->data);
}

// Whether p points into the array's current block.
bool PointsInto(const Array* a, uint32_t s, const void* p) {
    const auto* q = static_cast<const unsigned char*>(p);
    // The range tested is the whole capacity, not only the counted elements, since a pointer into
    // the spare part would go stale in a move just the same.
    return a->data && q >= Bytes(a) && q < Bytes(a) + ByteSize(a->capacity, s);
}

// Replaces the block by one of newCapacity elements keeping the first
// a->count elements (the count must already fit).
void Reallocate(Array* a, uint32_t s, uint32_t newCapacity) {
    ED_ASSERT(a->count <= newCapacity);
    ED_ASSERT(ByteSize(newCapacity, s) <= MEM_MAX_ALLOC);
    // A new capacity of 0 yields a null block here, which differs from the old one, so the code
    // below frees the old block and leaves data null with capacity 0.
    void* block = ArrayAllocStorage(a->data, ByteSize(newCapacity, s));
    // An unchanged pointer means the block was resized in place: the elements are already there,
    // and freeing it would destroy the live storage.
    if (block != a->data) {
        if (block && a->count)
            ArrayCopy(block, a->data, a->count, s);
        MemFree(a->data);
    }
    a->data = block;
    a->capacity = newCapacity;
}

uint32_t* Words(const Array* bits) {
    return static_cast<uint32_t*>(bits->data);
}

// Raises the word count to n, the new words zero.
void BitArrayGrowWords(Array* bits, uint32_t n) {
    if (n > bits->count)
        ArrayGrowZero(bits, 4, n, true);
}

}  // namespace

// Construction and destruction ------------------------------------------------

void ArrayInit(Array* a) {
    ArrayInitHint(a, ARRAY_DEFAULT_HINT);
}

void ArrayInitHint(Array* a, uint32_t hint) {
    ED_ASSERT(a);
    ArrayInitEmpty(a);
    // ArrayInitEmpty leaves the hint alone, so it has to be set here.
    a->hint = hint;
}

void ArrayInitEmpty(Array* a) {
    ED_ASSERT(a);
    a->data = nullptr;
    a->capacity = 0;
    a->count = 0;
}

void ArrayConstructN(Array* first, uint32_t n) {
    ED_ASSERT(first || n == 0);
    for (uint32_t i = 0; i < n; ++i)
        ArrayInit(first + i);
}

void ArrayFree(Array* a) {
    ED_ASSERT(a);
    MemFree(a->data);
    a->data = nullptr;
    a->capacity = 0;
    a->count = 0;
}

// Bit 0 may be set only when the Array itself came from the Mem allocator, not when it is embedded
// in an owner or on the stack.
void ArrayDelete(Array* a, uint32_t flags) {
    ArrayFree(a);
    if (flags & 1)
        MemFree(a);
}

void ArrayCopyInit(Array* dst, const Array* src, uint32_t s) {
    ED_ASSERT(dst && src);
    // Every field of dst is overwritten without a look at its old value, so a block dst already
    // owned would be leaked; ArrayAssign is the one for a live destination.
    dst->hint = src->hint;
    dst->capacity = src->count;
    dst->count = src->count;
    dst->data = nullptr;
    if (src->count) {
        dst->data = MemAlloc(ByteSize(src->count, s), 0, __FILE_NAME__, __LINE__);
        ArrayCopy(dst->data, src->data, src->count, s);
    }
}

void ArrayAssign(Array* dst, const Array* src, uint32_t s) {
    ED_ASSERT(dst && src);
    if (dst == src)
        return;
    dst->hint = src->hint;
    // With the count at 0, Reallocate copies none of the elements about to be overwritten, and its
    // check of count against the new capacity holds even if dst held more.
    dst->count = 0;
    if (dst->capacity < src->count)
        Reallocate(dst, s, src->count);
    if (src->count)
        ArrayCopy(dst->data, src->data, src->count, s);
    dst->count = src->count;
}

// Size management -------------------------------------------------------------

uint32_t ArrayCalcCapacity(uint32_t requested, uint32_t capacity, uint32_t* hint) {
    ED_ASSERT(hint);
    if (*hint == 0)
        *hint = ARRAY_DEFAULT_HINT;   // an owner that zero-filled its array
    // The sums and products below are done in 64 bits, so doubling a large capacity cannot wrap;
    // results above UINT32_MAX fall back to the exact request.
    const uint64_t r = requested, c = capacity, h = *hint;
    // The first allocation is exact, so an array filled once wastes nothing.
    if (c == 0)
        return requested;
    // A request of at least max(2c, h) is granted exactly: with c = 10 and h = 64, a request for
    // 100 gives 100.
    if (r >= (2 * c > h ? 2 * c : h))
        return requested;
    // Below the hint the capacity doubles: with c = 10 and h = 64, a request for 11 gives 20.
    if (r < h)
        return static_cast<uint32_t>(2 * c > r ? 2 * c : r);
    // h <= r < 2c
    if (r >= c + h) {
        // A jump of a full step or more is rounded up to a multiple of the hint: c = 100, h = 64,
        // r = 170 gives 192.
        const uint64_t rounded = (r + h - 1) / h * h;
        return rounded <= UINT32_MAX ? static_cast<uint32_t>(rounded) : requested;
    }
    uint64_t step = h;
    // Larger arrays take larger steps. With c = 1024, h = 64, r = 1025 the step and the stored
    // hint become 128 and the capacity 1152; the next doubling waits for a request of 2048.
    if (r >= 16 * h && 2 * h <= UINT32_MAX) {
        step = 2 * h;
        *hint = static_cast<uint32_t>(step);
    }
    return c + step <= UINT32_MAX ? static_cast<uint32_t>(c + step) : requested;
}

void* ArrayAllocStorage(void* oldBlock, size_t bytes) {
    if (bytes == 0)
        return nullptr;
    // The in-place flag makes a null result mean that the old block could not be resized where it
    // is; it is still owned by the caller, which needs it as the copy source.
    if (oldBlock && MemRealloc(oldBlock, bytes, MEM_FLAG_INPLACE, nullptr, 0))
        return oldBlock;
    return MemAlloc(bytes, 0, __FILE_NAME__, __LINE__);
}

uint32_t ArraySetCapacity(Array* a, uint32_t s, uint32_t capacity, uint32_t count) {
    ED_ASSERT(a);
    ED_ASSERT(count <= capacity);
    // The count is cut before the block changes, so only surviving elements are copied, and raised
    // only afterwards, so the copy never reads past the old elements.
    if (count < a->count)
        a->count = count;
    if (capacity != a->capacity)
        Reallocate(a, s, capacity);
    if (count > a->count)
        a->count = count;
    return a->count;
}

uint32_t ArrayGrow(Array* a, uint32_t s, uint32_t minCapacity, uint32_t count) {
    ED_ASSERT(a);
    if (minCapacity < count)
        minCapacity = count;
    if (count < a->count)
        a->count = count;
    // A request within the capacity leaves the block and the hint untouched, so element addresses
    // stay valid in that case.
    if (minCapacity > a->capacity)
        Reallocate(a, s, ArrayCalcCapacity(minCapacity, a->capacity, &a->hint));
    if (count > a->count)
        a->count = count;
    return a->count;
}

uint32_t ArrayGrowZero(Array* a, uint32_t s, uint32_t count, bool zero) {
    ED_ASSERT(a);
    const uint32_t old = a->count;
    if (count <= old)
        return 0;
    ArrayGrow(a, s, count, count);
    // Only the elements from old on are cleared; spare capacity may still hold bytes of elements
    // dropped earlier.
    if (zero)
        memset(Bytes(a) + ByteSize(old, s), 0, ByteSize(count - old, s));
    return count;
}

uint32_t ArrayAdd(Array* a, uint32_t s, const void* element) {
    ED_ASSERT(a && element);
    ED_ASSERT(a->count < UINT32_MAX);
    // An element taken from this very array survives the block's move.
    const bool inside = PointsInto(a, s, element);
    // The position is kept as an offset because growing may free the block element points into;
    // the address is rebuilt from the new block afterwards.
    const size_t offset = inside ? static_cast<size_t>(static_cast<const unsigned char*>(element) - Bytes(a)) : 0;
    const uint32_t index = a->count;
    ArrayGrow(a, s, index + 1, index + 1);
    if (inside)
        element = Bytes(a) + offset;
    // memmove allows for a source that overlaps the new slot, as when element points into the
    // spare capacity.
    memmove(Bytes(a) + ByteSize(index, s), element, s);
    return a->count;
}

uint32_t ArrayAppend(Array* a, uint32_t s, const void* elements, uint32_t n) {
    ED_ASSERT(a);
    ED_ASSERT(elements || n == 0);
    const uint32_t old = a->count;
    if (n == 0)
        return old;
    ED_ASSERT(n <= UINT32_MAX - old);
    const bool inside = PointsInto(a, s, elements);
    const size_t offset = inside ? static_cast<size_t>(static_cast<const unsigned char*>(elements) - Bytes(a)) : 0;
    ArrayGrow(a, s, old + n, old + n);
    if (inside)
        elements = Bytes(a) + offset;
    // A source inside the array must end at or before the old count, as ArrayCopy rejects overlap.
    // Appending the whole array to itself fits: the source is [0, old), the target [old, 2 * old).
    ArrayCopy(Bytes(a) + ByteSize(old, s), elements, n, s);
    return old;
}

void ArrayShrinkCount(Array* a, uint32_t count) {
    ED_ASSERT(a);
    ED_ASSERT(count <= a->count);
    a->count = count;
}

void ArrayReallocData(void** block, size_t bytes) {
    ED_ASSERT(block);
    if (bytes == 0) {
        MemFree(*block);
        *block = nullptr;
        return;
    }
    *block = MemRealloc(*block, bytes, 0, __FILE_NAME__, __LINE__);
}

// Access ----------------------------------------------------------------------

void* ArrayAt(Array* a, uint32_t s, uint32_t index) {
    ED_ASSERT(a);
    ED_ASSERT(index < a->count);
    // The address holds only until the next operation that replaces the block.
    return Bytes(a) + ByteSize(index, s);
}

const void* ArrayAtConst(const Array* a, uint32_t s, uint32_t index) {
    ED_ASSERT(a);
    ED_ASSERT(index < a->count);
    return Bytes(a) + ByteSize(index, s);
}

void* ArrayBack(Array* a, uint32_t s) {
    ED_ASSERT(a);
    ED_ASSERT(a->count > 0);
    return Bytes(a) + ByteSize(a->count - 1, s);
}

void ArrayPopBack(Array* a, uint32_t s, void* out) {
    ED_ASSERT(a);
    ED_ASSERT(a->count > 0);
    // After the decrement the count is the index of the dropped element, whose bytes are still in
    // the block to be copied out.
    --a->count;
    if (out)
        memcpy(out, Bytes(a) + ByteSize(a->count, s), s);
}

uint32_t ArrayCount(const Array* a) {
    ED_ASSERT(a);
    return a->count;
}

void ArrayMoveRange(Array* a, uint32_t s, uint32_t dstIndex, uint32_t srcIndex, uint32_t n) {
    ED_ASSERT(a);
    // The sum is taken in 64 bits so that a large index plus n cannot wrap and pass the check.
    ED_ASSERT(static_cast<uint64_t>(dstIndex) + n <= a->count);
    ED_ASSERT(static_cast<uint64_t>(srcIndex) + n <= a->count);
    if (n)
        memmove(Bytes(a) + ByteSize(dstIndex, s), Bytes(a) + ByteSize(srcIndex, s), ByteSize(n, s));
}

void ArrayCopy(void* dst, const void* src, uint32_t n, uint32_t s) {
    const size_t bytes = ByteSize(n, s);
    // This return comes before the pointer check, so empty arrays with null data can be copied.
    if (bytes == 0)
        return;
    ED_ASSERT(dst && src);
    const auto* d = static_cast<const unsigned char*>(dst);
    const auto* q = static_cast<const unsigned char*>(src);
    ED_ASSERT(d + bytes <= q || q + bytes <= d);
    memcpy(dst, src, bytes);
}

// Array of arrays -------------------------------------------------------------

void ArrayResizeArrays(Array* a, uint32_t innerSize, uint32_t capacity, uint32_t count) {
    ED_ASSERT(a);
    ED_ASSERT(count <= capacity);
    constexpr uint32_t s = sizeof(Array);
    Array* elements = static_cast<Array*>(a->data);
    // Dropped inner arrays are freed first, while the count still covers them; afterwards nothing
    // would refer to their blocks.
    for (uint32_t i = count; i < a->count; ++i)
        ArrayFree(&elements[i]);
    if (count < a->count)
        a->count = count;
    if (capacity != a->capacity) {
        ED_ASSERT(ByteSize(capacity, s) <= MEM_MAX_ALLOC);
        void* block = ArrayAllocStorage(a->data, ByteSize(capacity, s));
        if (block != a->data) {
            // Every element moves as a deep copy of itself.
            Array* moved = static_cast<Array*>(block);
            if (block && a->count) {
                const auto* o = Bytes(a);
                const auto* nb = static_cast<const unsigned char*>(block);
                ED_ASSERT(nb + ByteSize(a->count, s) <= o || o + ByteSize(a->count, s) <= nb);
            }
            for (uint32_t i = 0; i < a->count; ++i) {
                // The copy's capacity shrinks to its count. Each old inner block is freed right
                // after its copy, and the outer block only when the loop no longer reads from it.
                ArrayCopyInit(&moved[i], &elements[i], innerSize);
                ArrayFree(&elements[i]);
            }
            MemFree(a->data);
        }
        a->data = block;
        a->capacity = capacity;
    }
    Array* now = static_cast<Array*>(a->data);
    for (uint32_t i = a->count; i < count; ++i)
        ArrayInit(&now[i]);
    a->count = count;
}

// Bit array -------------------------------------------------------------------

void BitArraySetBytes(Array* bits, const void* bytes, uint32_t n) {
    ED_ASSERT(bits);
    ED_ASSERT(bytes || n == 0);
    // Rounds up to whole words: 5 bytes need 2. The 64-bit sum keeps n near UINT32_MAX from
    // wrapping.
    const uint32_t words = static_cast<uint32_t>((static_cast<uint64_t>(n) + 3) / 4);
    BitArrayGrowWords(bits, words);
    ED_ASSERT(static_cast<uint64_t>(bits->count) * 4 >= n);
    if (words) {
        // The bytes replace the words: the unused high bytes of the last one are cleared.
        Words(bits)[words - 1] = 0;
        memcpy(bits->data, bytes, n);
    }
    // Growing never lowers the count, so words left from a longer earlier value are cut here.
    if (bits->count > words)
        bits->count = words;
    BitArrayTrim(bits, bits->count);
}

void BitArrayOr(Array* bits, const Array* other) {
    ED_ASSERT(bits && other);
    BitArrayGrowWords(bits, other->count);
    for (uint32_t i = 0; i < other->count; ++i)
        Words(bits)[i] |= Words(other)[i];
    BitArrayTrim(bits, bits->count);
}

namespace {

uint32_t FindBit(const Array* bits, uint32_t firstWord, uint32_t mask, uint32_t invert) {
    ED_ASSERT(bits);
    for (uint32_t i = firstWord; i < bits->count; ++i) {
        // Inverting the word turns the search for a clear bit into one for a set bit. With
        // firstWord 1, mask 0xFFFFFFF0 and word 0x13, the set search returns 36 and the clear
        // search 37.
        uint32_t word = Words(bits)[i] ^ invert;
        if (i == firstWord)
            word &= mask;
        // The zero test is also needed because __builtin_ctz is undefined for 0.
        if (word)
            return i * 32 + static_cast<uint32_t>(__builtin_ctz(word));
    }
    return 0xFFFFFFFFu;
}

}  // namespace

uint32_t BitArrayFindSet(const Array* bits, uint32_t firstWord, uint32_t mask) {
    return FindBit(bits, firstWord, mask, 0);
}

// Bits past the last held word read as clear in BitArrayGet but are not found here, so an empty
// array gives 0xFFFFFFFF.
uint32_t BitArrayFindClear(const Array* bits, uint32_t firstWord, uint32_t mask) {
    return FindBit(bits, firstWord, mask, 0xFFFFFFFFu);
}

void BitArraySetField(Array* bits, uint32_t position, uint32_t width, uint32_t value) {
    ED_ASSERT(bits);
    ED_ASSERT(width >= 1 && width <= 32);
    ED_ASSERT(width == 32 || (value >> width) == 0);
    ED_ASSERT(static_cast<uint64_t>(position) + width <= 0xFFFFFFFFull);
    const uint32_t first = position / 32;
    const uint32_t last = (position + width - 1) / 32;
    BitArrayGrowWords(bits, last + 1);
    // Fetched only after growing, which may have moved the block.
    uint32_t* words = Words(bits);
    const uint32_t shift = position % 32;
    // One or two words are edited as a single 64-bit value. Position 28, width 8, value 0xAB spans
    // words 0 and 1: the low word's top four bits become 0xB, the high word's lowest four 0xA.
    uint64_t pair = words[first];
    if (last != first)
        pair |= static_cast<uint64_t>(words[last]) << 32;
    const uint64_t mask = ((width == 32 ? 0xFFFFFFFFull : ((1ull << width) - 1))) << shift;
    pair = (pair & ~mask) | (static_cast<uint64_t>(value) << shift);
    words[first] = static_cast<uint32_t>(pair);
    if (last != first)
        words[last] = static_cast<uint32_t>(pair >> 32);
    // Only a write to the last word can leave trailing zeros. Writing 0 past the end thus grows
    // the array and trims it back.
    if (last + 1 == bits->count)
        BitArrayTrim(bits, bits->count);
}

bool BitArrayGet(const Array* bits, uint32_t index) {
    ED_ASSERT(bits);
    const uint32_t word = index / 32;
    return word < bits->count && ((Words(bits)[word] >> (index % 32)) & 1);
}

void BitArrayTrim(Array* bits, uint32_t n) {
    ED_ASSERT(bits);
    // Words from n on are dropped whatever they hold: {5, 0, 7} with n = 2 ends with a count of 1.
    // An n above the count does not raise it.
    uint32_t count = n < bits->count ? n : bits->count;
    while (count && Words(bits)[count - 1] == 0)
        --count;
    bits->count = count;
}
