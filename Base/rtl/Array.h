// Array: the growable array of the whole program. A contiguous block of
// elements of one fixed size, a capacity, a count and a chunk hint, with one
// growth rule (ArrayCalcCapacity) for every element size. Elements are plain
// values copied byte-wise; every index is checked by an assertion.
//
// The operations are written once over the element size s (bytes); TArray<T>
// is the typed face for C++ callers. A bit array is an Array of uint32_t
// words whose trailing zero words are trimmed after every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Embedded in its owner. Invariants: count <= capacity; data is null
// exactly when capacity is 0; elements beyond the count are undefined.
struct Array {
    void* data = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    uint32_t hint = 64;   // growth step of ArrayCalcCapacity (0 means 64)
};

constexpr uint32_t ARRAY_DEFAULT_HINT = 64;

// Construction and destruction ------------------------------------------------

// Empty array with the default hint 64.
void ArrayInit(Array* a);
// Empty array with the given hint (16, 21, 32, 128, 256 ...).
void ArrayInitHint(Array* a, uint32_t hint);
// Clears data, capacity and count only; the owner sets the hint.
void ArrayInitEmpty(Array* a);
// Constructs n consecutive arrays with hint 64.
void ArrayConstructN(Array* first, uint32_t n);
// Frees the block; data, capacity and count become 0, the hint stays.
void ArrayFree(Array* a);
// ArrayFree, and with flag bit 0 also MemFree of the array itself.
void ArrayDelete(Array* a, uint32_t flags);
// Copy-constructs dst (uninitialised) from src: a block of exactly the
// source's count (null when empty), elements and hint copied.
void ArrayCopyInit(Array* dst, const Array* src, uint32_t s);
// Assignment: hint and elements of src; capacity max(own, source count).
// A self-assignment does nothing.
void ArrayAssign(Array* dst, const Array* src, uint32_t s);

// Size management -------------------------------------------------------------

// The growth rule: the capacity for a request r > capacity c; may double *hint.
uint32_t ArrayCalcCapacity(uint32_t requested, uint32_t capacity, uint32_t* hint);
// Storage of bytes: null for 0; the old block when it could be resized in
// place; otherwise a new block (the caller copies and frees the old one).
void* ArrayAllocStorage(void* oldBlock, size_t bytes);
// Exact capacity (no growth rule); the count is cut or raised to count (new
// elements undefined). Returns the new count.
uint32_t ArraySetCapacity(Array* a, uint32_t s, uint32_t capacity, uint32_t count);
// Like ArraySetCapacity, but the capacity only grows, by the growth rule, to
// at least minCapacity. Returns the new count.
uint32_t ArrayGrow(Array* a, uint32_t s, uint32_t minCapacity, uint32_t count);
// Raises the count to count through the growth rule, zero-filling the new
// elements when zero is set. Returns the new count, or 0 when count is not larger.
uint32_t ArrayGrowZero(Array* a, uint32_t s, uint32_t count, bool zero);
// Appends one element (copied from element); returns the new count.
uint32_t ArrayAdd(Array* a, uint32_t s, const void* element);
// Appends n elements from a buffer outside the array; returns the old count.
uint32_t ArrayAppend(Array* a, uint32_t s, const void* elements, uint32_t n);
// Sets a count no larger than the current one.
void ArrayShrinkCount(Array* a, uint32_t count);
// Resizes a raw MemAlloc block held in *block; size 0 frees it and sets null.
void ArrayReallocData(void** block, size_t bytes);

// Access ----------------------------------------------------------------------

// Address of element index (< count).
void* ArrayAt(Array* a, uint32_t s, uint32_t index);
const void* ArrayAtConst(const Array* a, uint32_t s, uint32_t index);
// Address of the last element; the array must not be empty.
void* ArrayBack(Array* a, uint32_t s);
// Copies the last element to out (may be null) and drops it; not empty.
void ArrayPopBack(Array* a, uint32_t s, void* out);
// The count.
uint32_t ArrayCount(const Array* a);
// Moves n elements inside the array (overlap allowed); both ranges within the count.
void ArrayMoveRange(Array* a, uint32_t s, uint32_t dstIndex, uint32_t srcIndex, uint32_t n);
// Copies n elements between two non-overlapping blocks.
void ArrayCopy(void* dst, const void* src, uint32_t n, uint32_t s);

// Array of arrays (elements are Arrays) -----------------------------------------

// Sets capacity and count of an array whose elements are Arrays of elements
// of innerSize bytes: elements beyond the new count are freed, new ones are
// empty with hint 64, and a moved block receives deep copies of the old
// elements.
void ArrayResizeArrays(Array* a, uint32_t innerSize, uint32_t capacity, uint32_t count);

// Bit array -------------------------------------------------------------------

// Sets the words to n bytes (little-endian bit order) and trims.
void BitArraySetBytes(Array* bits, const void* bytes, uint32_t n);
// ORs other into bits and trims.
void BitArrayOr(Array* bits, const Array* other);
// First set bit from word firstWord on, that word seen through mask; 0xFFFFFFFF when none.
uint32_t BitArrayFindSet(const Array* bits, uint32_t firstWord, uint32_t mask);
// First clear bit likewise, among the words held; 0xFFFFFFFF when none.
uint32_t BitArrayFindClear(const Array* bits, uint32_t firstWord, uint32_t mask);
// Writes a field of width 1-32 bits at bit position; value must fit the width.
void BitArraySetField(Array* bits, uint32_t position, uint32_t width, uint32_t value);
// Whether bit index is set (bits past the words are clear).
bool BitArrayGet(const Array* bits, uint32_t index);
// Drops trailing zero words among the first n words (count becomes n at most).
void BitArrayTrim(Array* bits, uint32_t n);

// Typed face ------------------------------------------------------------------

// An owning Array of trivially copyable T: frees its block when destroyed,
// copies deep. Passes as Array* to the named operations.
template <typename T>
struct TArray : Array {
    static_assert(std::is_trivially_copyable_v<T>, "Array elements are copied byte-wise");
    static constexpr uint32_t kSize = sizeof(T);

    TArray() = default;
    explicit TArray(uint32_t chunkHint) { hint = chunkHint; }
    TArray(const TArray& other) : Array() { ArrayCopyInit(this, &other, kSize); }
    TArray& operator=(const TArray& other) {
        ArrayAssign(this, &other, kSize);
        return *this;
    }
    ~TArray() { ArrayFree(this); }

    uint32_t Count() const { return count; }
    bool Empty() const { return count == 0; }
    T* Data() { return static_cast<T*>(data); }
    const T* Data() const { return static_cast<const T*>(data); }
    T& operator[](uint32_t i) { return *static_cast<T*>(ArrayAt(this, kSize, i)); }
    const T& operator[](uint32_t i) const { return *static_cast<const T*>(ArrayAtConst(this, kSize, i)); }
    T& Back() { return *static_cast<T*>(ArrayBack(this, kSize)); }
    uint32_t Add(const T& value) { return ArrayAdd(this, kSize, &value); }
    uint32_t Append(const T* values, uint32_t n) { return ArrayAppend(this, kSize, values, n); }
    T PopBack() {
        T value;
        ArrayPopBack(this, kSize, &value);
        return value;
    }
    uint32_t SetCapacity(uint32_t capacity, uint32_t newCount) { return ArraySetCapacity(this, kSize, capacity, newCount); }
    uint32_t Grow(uint32_t minCapacity, uint32_t newCount) { return ArrayGrow(this, kSize, minCapacity, newCount); }
    uint32_t GrowZero(uint32_t newCount) { return ArrayGrowZero(this, kSize, newCount, true); }
    void Shrink(uint32_t newCount) { ArrayShrinkCount(this, newCount); }
    void MoveRange(uint32_t dstIndex, uint32_t srcIndex, uint32_t n) { ArrayMoveRange(this, kSize, dstIndex, srcIndex, n); }
    void Free() { ArrayFree(this); }
    T* begin() { return Data(); }
    T* end() { return Data() + count; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + count; }
};
