// The intrusive hash over Lists, its bucket array and the key hashes.

#include "Base/rtl/Hash.h"

#include <cstring>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

// The byte hash's mixing table: 256 fixed pseudo-random words. The first
// four are fixed by design; the rest come from a splitmix generator at
// compile time (hash values never leave the process).
struct MixTable {
    uint32_t words[256];
};

// Evaluated at compile time, so the table is ready even for a hash taken from another module's
// static initialiser. The seed joins the byte hash's start value (high half) to words[0] (low
// half). Each step keeps the upper 32 bits of the mixed state.
constexpr MixTable MakeMixTable() {
    MixTable table{};
    table.words[0] = 0x2EB3C21D;
    table.words[1] = 0xA6F1D482;
    table.words[2] = 0xBE24628F;
    table.words[3] = 0x35699E30;
    uint64_t state = 0x325D1EAE2EB3C21Dull;
    for (int i = 4; i < 256; ++i) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        table.words[i] = static_cast<uint32_t>(z >> 32);
    }
    return table;
}

constexpr MixTable kMix = MakeMixTable();

uintptr_t Addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The signed offset is widened through intptr_t before the unsigned addition, so a negative offset
// also works: -16 wraps around to 16 bytes below the element.
HashEntry* EntryOf(const Hash* hash, const void* element) {
    return reinterpret_cast<HashEntry*>(Addr(element) + static_cast<uintptr_t>(static_cast<intptr_t>(hash->entryOffset)));
}

// Lists take link offsets from the start of the element, not of its HashEntry. That is why they
// hand back element pointers directly.
int32_t AllOffset(int32_t entryOffset) {
    return entryOffset + static_cast<int32_t>(offsetof(HashEntry, all));
}

int32_t BucketOffset(int32_t entryOffset) {
    return entryOffset + static_cast<int32_t>(offsetof(HashEntry, bucket));
}

// Works as a remainder because the bucket count is a power of two: hash value 29 falls in bucket 5
// of 8 (29 & 7), and in bucket 13 once there are 16. A mask of 0 means that no buckets exist.
List* BucketOf(const Hash* hash, uint32_t hashValue) {
    ED_ASSERT(hash->mask != 0);
    return &hash->buckets.data[hashValue & hash->mask];
}

// 20 gives 32, and 0 gives 1. Above 0x80000000 the result stays at 0x80000000, since one more
// shift would make p 0 and the loop would never end.
uint32_t RoundUpPowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}

}  // namespace

Hash::Hash() {
    ListHashInit(this);
}

void ListHashInit(Hash* hash) {
    ED_ASSERT(hash);
    ListInit(&hash->all);
    hash->entryOffset = 0;
    hash->buckets = ArrayOfLists{};
    hash->mask = 0;
    hash->maxBuckets = HASH_MAX_BUCKETS;
}

void HashInit(Hash* hash, int32_t entryOffset, uint32_t initialBuckets) {
    ED_ASSERT(hash);
    ED_ASSERT(hash->mask == 0);
    ED_ASSERT(ListIsEmpty(&hash->all));
    ED_ASSERT(hash->buckets.data == nullptr);
    hash->entryOffset = entryOffset;
    ListSetLinkOffset(&hash->all, AllOffset(entryOffset));
    // The minimum of 8 also keeps the mask from being 0, the mark of a hash without buckets.
    // maxBuckets is not consulted here; it limits later growth only.
    const uint32_t count = RoundUpPowerOfTwo(initialBuckets < 8 ? 8 : initialBuckets);
    ArrayOfListsSetCount(&hash->buckets, BucketOffset(entryOffset), count, count);
    hash->mask = count - 1;
}

// Unlinks the elements but does not free them; they stay with their owner. With the mask back at
// 0, lookups return null and HashInit may be called again.
void HashDestroy(Hash* hash) {
    ED_ASSERT(hash);
    ArrayOfListsDestroy(&hash->buckets);
    ListUnlinkAll(&hash->all);
    hash->mask = 0;
}

// Both link offsets derive from the hash's entryOffset, so HashInit has to come first.
void HashEntryInit(Hash* hash, void* element) {
    ED_ASSERT(hash && element);
    HashEntry* entry = EntryOf(hash, element);
    entry->hash = 0;
    ListLinkInitAt(element, AllOffset(hash->entryOffset));
    ListLinkInitAt(element, BucketOffset(hash->entryOffset));
}

void HashAdd(Hash* hash, void* element, uint32_t hashValue) {
    ED_ASSERT(hash && element);
    ED_ASSERT(hash->mask != 0);
    EntryOf(hash, element)->hash = hashValue;
    // Growth comes before linking: the element is not yet in the all list, so a resize leaves it
    // alone, and BucketOf below already uses the new mask. Duplicates are not looked for; a later
    // equal one lands behind the earlier one.
    HashGrowCheck(hash, hashValue);
    ListLink(&hash->all, element, LIST_LINK_BEFORE, nullptr);
    ListLink(BucketOf(hash, hashValue), element, LIST_LINK_BEFORE, nullptr);
}

void HashRemove(Hash* hash, void* element) {
    ED_ASSERT(hash && element);
    HashEntry* entry = EntryOf(hash, element);
    ListDetachPair(&entry->all, &entry->bucket);
}

// Doubles the table when the bucket about to receive an element already holds four, so a fifth
// takes 8 buckets to 16. Elements with identical hash values stay together however often this
// happens, so maxBuckets is what ends the doubling.
bool HashGrowCheck(Hash* hash, uint32_t hashValue) {
    ED_ASSERT(hash);
    const uint32_t buckets = hash->mask + 1;
    if (2 * buckets > hash->maxBuckets)
        return false;
    if (HashBucketLength(hash, hashValue) < 4)
        return false;
    HashResize(hash, 2 * buckets);
    return true;
}

void HashResize(Hash* hash, uint32_t count) {
    ED_ASSERT(hash);
    ED_ASSERT((count & (count - 1)) == 0);
    ED_ASSERT(count >= 2);
    ED_ASSERT(hash->mask != 0);
    ArrayOfListsSetCount(&hash->buckets, BucketOffset(hash->entryOffset), count, count);
    // The mask has to change before the loop, because BucketOf picks the bucket with it. The walk
    // follows the all links while only bucket links are rewritten.
    hash->mask = count - 1;
    // Every element goes to the tail of its bucket in all-elements order, so
    // each bucket ends up in insertion order.
    for (void* element = ListHead(&hash->all); element; element = ListNext(&hash->all, element))
        ListLink(BucketOf(hash, EntryOf(hash, element)->hash), element, LIST_LINK_BEFORE, nullptr);
}

void* HashFindFirst(const Hash* hash, uint32_t hashValue) {
    ED_ASSERT(hash);
    if (hash->mask == 0)
        return nullptr;
    const List* bucket = BucketOf(hash, hashValue);
    for (void* element = ListHead(bucket); element; element = ListNext(bucket, element)) {
        // A bucket mixes hash values: 5 and 13 share bucket 5 of 8. Even a full match proves only
        // equal hashes, so callers still compare the key.
        if (EntryOf(hash, element)->hash == hashValue)
            return element;
    }
    return nullptr;
}

// Continues from the element's own bucket links, so the element must still be in the hash. To
// remove while walking, fetch the next match first.
void* HashFindNext(const Hash* hash, const void* element) {
    ED_ASSERT(hash && element);
    const uint32_t hashValue = EntryOf(hash, element)->hash;
    const List* bucket = BucketOf(hash, hashValue);
    for (void* next = ListNext(bucket, element); next; next = ListNext(bucket, next)) {
        if (EntryOf(hash, next)->hash == hashValue)
            return next;
    }
    return nullptr;
}

// Elements must begin with their 32-bit key and have been added under HashKey32 of it. With equal
// keys, the one added first is found.
void* HashFind(const Hash* hash, uint32_t key) {
    for (void* element = HashFindFirst(hash, HashKey32(key)); element; element = HashFindNext(hash, element)) {
        uint32_t stored;
        memcpy(&stored, element, sizeof(stored));
        if (stored == key)
            return element;
    }
    return nullptr;
}

void* HashFind64(const Hash* hash, uint64_t key) {
    for (void* element = HashFindFirst(hash, HashKey64(key)); element; element = HashFindNext(hash, element)) {
        uint64_t stored;
        memcpy(&stored, element, sizeof(stored));
        if (stored == key)
            return element;
    }
    return nullptr;
}

// The text pointer is expected one pointer size into the element, which must have been added under
// StrHashIW of that text. Elements with a null text are passed over.
void* HashFindStr(const Hash* hash, const char16_t* text) {
    ED_ASSERT(text);
    for (void* element = HashFindFirst(hash, StrHashIW(text)); element; element = HashFindNext(hash, element)) {
        const char16_t* stored;
        memcpy(&stored, static_cast<const unsigned char*>(element) + sizeof(void*), sizeof(stored));
        if (stored && StrCmpNIW(stored, text) == 0)
            return element;
    }
    return nullptr;
}

// Iteration follows the all list, so it runs in insertion order and a resize does not disturb it.
void* HashFirst(const Hash* hash) {
    ED_ASSERT(hash);
    return ListHead(&hash->all);
}

void* HashNext(const Hash* hash, const void* element) {
    ED_ASSERT(hash);
    return ListNext(&hash->all, element);
}

uint32_t HashCount(const Hash* hash) {
    ED_ASSERT(hash);
    return ListCount(&hash->all);
}

uint32_t HashBucketCount(const Hash* hash) {
    ED_ASSERT(hash);
    return hash->mask ? hash->mask + 1 : 0;
}

// Counts everything in the bucket that hashValue selects, including elements with other hash
// values.
uint32_t HashBucketLength(const Hash* hash, uint32_t hashValue) {
    ED_ASSERT(hash);
    if (hash->mask == 0)
        return 0;
    return ListCount(BucketOf(hash, hashValue));
}

uint32_t HashValueOf(const Hash* hash, const void* element) {
    ED_ASSERT(hash && element);
    return EntryOf(hash, element)->hash;
}

uint32_t HashKeyFromBytes(const void* bytes, size_t n) {
    ED_ASSERT(bytes || n == 0);
    const auto* p = static_cast<const unsigned char*>(bytes);
    // This start value is also the result for zero bytes. The top byte of the running hash selects
    // the second table word, which makes the result depend on byte order.
    uint32_t h = 0x325D1EAE;
    for (size_t i = 0; i < n; ++i)
        h += kMix.words[p[i]] ^ kMix.words[h >> 24] ^ (h >> 6);
    return h;
}

// Splitting by shifts, lowest byte first, gives the same value on any byte order: 0x01020304 is
// hashed as 04 03 02 01.
uint32_t HashKey32(uint32_t key) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(key), static_cast<unsigned char>(key >> 8),
        static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 24)};
    return HashKeyFromBytes(bytes, 4);
}

// Differs from HashKey32 even for small keys, because the four upper zero bytes are mixed in too.
// Add and find must use the same width.
uint32_t HashKey64(uint64_t key) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(key >> (8 * i));
    return HashKeyFromBytes(bytes, 8);
}

// The bucket array ------------------------------------------------------------

void ArrayOfListsSetCount(ArrayOfLists* lists, int32_t linkOffset, uint32_t capacity, uint32_t count) {
    ED_ASSERT(lists);
    ED_ASSERT(count <= capacity);
    // Buckets beyond the new count let their elements go.
    for (uint32_t i = count; i < lists->count; ++i)
        ListDestroy(&lists->data[i]);
    // Lowered before the storage changes, so the buckets just destroyed are not destroyed a second
    // time below.
    if (count < lists->count)
        lists->count = count;
    if (capacity != lists->capacity) {
        ED_ASSERT(static_cast<size_t>(capacity) * sizeof(List) <= MEM_MAX_ALLOC);
        void* block = ArrayAllocStorage(lists->data, static_cast<size_t>(capacity) * sizeof(List));
        if (block != lists->data) {
            // List heads cannot move (their rings point at the terminators):
            // the old buckets let their elements go and the new block gets
            // fresh empty buckets.
            const auto* o = reinterpret_cast<const unsigned char*>(lists->data);
            const auto* nb = static_cast<const unsigned char*>(block);
            const size_t bytes = static_cast<size_t>(lists->count) * sizeof(List);
            ED_ASSERT(!block || !bytes || nb + bytes <= o || o + bytes <= nb);
            for (uint32_t i = 0; i < lists->count; ++i)
                ListDestroy(&lists->data[i]);
            // Freed only after its lists are destroyed, since the elements' links still pointed
            // into this block.
            MemFree(lists->data);
            lists->count = 0;
        }
        lists->data = static_cast<List*>(block);
        lists->capacity = capacity;
    }
    // After a move the count is 0, so every bucket is built anew; in unchanged storage only the
    // added ones are. Going from 8 to 16 in a new block leaves 16 empty buckets, which HashResize
    // refills.
    for (uint32_t i = lists->count; i < count; ++i) {
        List* list = new (&lists->data[i]) List();
        ListSetLinkOffset(list, linkOffset);
    }
    lists->count = count;
}

// The lists go first, while their terminators are still valid memory. The reset leaves an empty
// array that can be sized again.
void ArrayOfListsDestroy(ArrayOfLists* lists) {
    ED_ASSERT(lists);
    for (uint32_t i = 0; i < lists->count; ++i)
        ListDestroy(&lists->data[i]);
    MemFree(lists->data);
    *lists = ArrayOfLists{};
}
