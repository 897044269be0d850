// Hash: the intrusive hash of elements keyed by 32-bit hash values, built
// from Lists. Every element carries a HashEntry {hash value; link in the
// all-elements list; link in its bucket}; the buckets are List heads. A
// bucket that already holds 4 elements doubles the bucket count before an
// insertion, up to 1024 buckets; beyond that chains grow without limit.
// The hash never allocates or frees elements.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/rtl/List.h"

// Embedded in the element at the hash's entry offset.
struct HashEntry {
    uint32_t hash;
    ListNode all;      // link in the all-elements list
    ListNode bucket;   // link in the bucket list
};

// The bucket array: List heads sized exactly (no chunk hint).
struct ArrayOfLists {
    List* data = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
};

struct Hash {
    List all;                   // every element, in insertion order
    int32_t entryOffset = 0;    // offset of the HashEntry inside the element
    ArrayOfLists buckets;
    uint32_t mask = 0;          // bucket count - 1; 0 before HashInit
    uint32_t maxBuckets = 1024;

    Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
};

constexpr uint32_t HASH_MAX_BUCKETS = 1024;

// Construction: no buckets, empty all-elements list, at most 1024 buckets.
void ListHashInit(Hash* hash);
// Sets the entry offset and creates max(b, 8) buckets rounded up to a power
// of two; only on an empty, uninitialised hash.
void HashInit(Hash* hash, int32_t entryOffset, uint32_t initialBuckets);
// Empties every bucket and the all-elements list (elements keep self-ring
// links) and frees the buckets; the hash may be initialised again.
void HashDestroy(Hash* hash);

// Makes an element's entry free (hash 0, both links self-rings); run once
// before the element's first HashAdd.
void HashEntryInit(Hash* hash, void* element);
// Stores the hash value in the element and links it at the tail of the
// all-elements list and of its bucket, doubling the buckets first when that
// bucket holds 4 or more and doubling is allowed.
void HashAdd(Hash* hash, void* element, uint32_t hashValue);
// Unlinks an element from both lists (its links become self-rings).
void HashRemove(Hash* hash, void* element);
// The doubling test for an element of hashValue about to be linked by the
// caller; true when the buckets were doubled.
bool HashGrowCheck(Hash* hash, uint32_t hashValue);
// Rebuilds count (a power of two, at least 2) empty buckets and re-inserts
// every element in all-elements order at the tail of its bucket.
void HashResize(Hash* hash, uint32_t count);

// The first element whose stored hash is hashValue, or null.
void* HashFindFirst(const Hash* hash, uint32_t hashValue);
// The next element after element in its bucket with the same stored hash, or null.
void* HashFindNext(const Hash* hash, const void* element);
// Element whose first 32-bit word is key (hashed with HashKey32), or null.
void* HashFind(const Hash* hash, uint32_t key);
// Element whose first 64 bits are key (hashed with HashKey64), or null.
void* HashFind64(const Hash* hash, uint64_t key);
// Element whose second pointer-sized word points to a wide string equal to
// text ignoring A-Z case (hashed with StrHashIW), or null.
void* HashFindStr(const Hash* hash, const char16_t* text);

// Walking in insertion order: the first element or null, the next or null.
void* HashFirst(const Hash* hash);
void* HashNext(const Hash* hash, const void* element);
// Elements held (walks the list); bucket count.
uint32_t HashCount(const Hash* hash);
uint32_t HashBucketCount(const Hash* hash);
// Elements in the bucket that hashValue falls in (walks the bucket).
uint32_t HashBucketLength(const Hash* hash, uint32_t hashValue);
// The stored hash of an element.
uint32_t HashValueOf(const Hash* hash, const void* element);

// Hash values of keys: the table-driven byte hash (seed 0x325D1EAE).
uint32_t HashKeyFromBytes(const void* bytes, size_t n);
// A 32-bit key's 4 bytes, little-endian.
uint32_t HashKey32(uint32_t key);
// A 64-bit key's 8 bytes, little-endian.
uint32_t HashKey64(uint64_t key);

// The bucket array: sets capacity and count; a block that must move is
// rebuilt with fresh empty buckets (their elements keep self-ring links).
void ArrayOfListsSetCount(ArrayOfLists* lists, int32_t linkOffset, uint32_t capacity, uint32_t count);
// Empties every bucket and frees the array.
void ArrayOfListsDestroy(ArrayOfLists* lists);

// A process-wide Hash for a registry of static self-registering objects:
// made on first use, so it exists before the first object links itself in
// from its static initialiser, and destroyed at exit after the objects (built
// before it was) have unlinked themselves. Hold it in a function-local static.
struct HashRegistry {
    Hash hash;

    explicit HashRegistry(uint32_t buckets) { HashInit(&hash, 0, buckets); }
    ~HashRegistry() { HashDestroy(&hash); }
    HashRegistry(const HashRegistry&) = delete;
    HashRegistry& operator=(const HashRegistry&) = delete;
};
