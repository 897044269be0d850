// The intrusive hash: bucket sizing and doubling, finders by key kind,
// removal, resizing order and the assertions.

#include "Base/rtl/Hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <set>
#include <vector>

#include "Base/rtl/Str.h"

namespace {

struct Item {
    uint32_t key;   // the first word: the key of HashFind
    HashEntry entry;
};

struct Item64 {
    uint64_t key;
    HashEntry entry;
};

struct Named {
    uint32_t id;
    const char16_t* name;   // the second word: the key of HashFindStr
    HashEntry entry;
};

constexpr int32_t kItemEntry = offsetof(Item, entry);

class HashTest : public ::testing::Test {
protected:
    void TearDown() override { HashDestroy(&hash_); }

    Item* Add(uint32_t key, uint32_t hashValue) {
        items_.push_back(std::make_unique<Item>());
        Item* item = items_.back().get();
        item->key = key;
        HashEntryInit(&hash_, item);
        HashAdd(&hash_, item, hashValue);
        return item;
    }

    Hash hash_;
    std::vector<std::unique_ptr<Item>> items_;
};

TEST_F(HashTest, InitialBucketCounts) {
    HashInit(&hash_, kItemEntry, 5);
    EXPECT_EQ(HashBucketCount(&hash_), 8u);
    HashDestroy(&hash_);
    HashInit(&hash_, kItemEntry, 20);
    EXPECT_EQ(HashBucketCount(&hash_), 32u);
    HashDestroy(&hash_);
    HashInit(&hash_, kItemEntry, 0);
    EXPECT_EQ(HashBucketCount(&hash_), 8u);
    HashDestroy(&hash_);
    HashInit(&hash_, kItemEntry, 64);
    EXPECT_EQ(HashBucketCount(&hash_), 64u);
}

TEST_F(HashTest, FifthElementInAFullBucketDoubles) {
    HashInit(&hash_, kItemEntry, 8);
    // Hash values 0, 8, 16, 24 share bucket 0 of 8.
    for (uint32_t i = 0; i < 4; ++i)
        Add(i, i * 8);
    EXPECT_EQ(HashBucketCount(&hash_), 8u);
    EXPECT_EQ(HashBucketLength(&hash_, 0), 4u);
    // A fifth one for another bucket does not double.
    Add(100, 1);
    EXPECT_EQ(HashBucketCount(&hash_), 8u);
    // A fifth one for the full bucket does: 0 and 16 stay, 8 and 24 move.
    Add(4, 32);
    EXPECT_EQ(HashBucketCount(&hash_), 16u);
    EXPECT_EQ(HashBucketLength(&hash_, 0), 3u);
    EXPECT_EQ(HashBucketLength(&hash_, 8), 2u);
    EXPECT_EQ(HashCount(&hash_), 6u);
}

TEST_F(HashTest, NoDoublingAtTheLimit) {
    HashInit(&hash_, kItemEntry, 1024);
    for (uint32_t i = 0; i < 10; ++i)
        Add(i, i * 1024);
    EXPECT_EQ(HashBucketCount(&hash_), 1024u);
    EXPECT_EQ(HashBucketLength(&hash_, 0), 10u);
    // Doubling is allowed while twice the buckets stay within the maximum.
    HashDestroy(&hash_);
    HashInit(&hash_, kItemEntry, 512);
    for (uint32_t i = 0; i < 10; ++i)
        Add(i, i * 1024);
    EXPECT_EQ(HashBucketCount(&hash_), 1024u);
    EXPECT_FALSE(HashGrowCheck(&hash_, 0));
}

TEST_F(HashTest, GrowCheckForCallerLinkedElements) {
    HashInit(&hash_, kItemEntry, 8);
    for (uint32_t i = 0; i < 3; ++i)
        Add(i, 5 + i * 8);
    EXPECT_FALSE(HashGrowCheck(&hash_, 5));
    Add(3, 5 + 24);
    EXPECT_TRUE(HashGrowCheck(&hash_, 5));
    EXPECT_EQ(HashBucketCount(&hash_), 16u);
}

TEST_F(HashTest, FindByKeyAndRemove) {
    HashInit(&hash_, kItemEntry, 8);
    std::vector<Item*> added;
    for (uint32_t key = 1; key <= 500; ++key)
        added.push_back(Add(key * 7919, HashKey32(key * 7919)));
    EXPECT_GT(HashBucketCount(&hash_), 8u);
    EXPECT_LE(HashBucketCount(&hash_), 1024u);
    for (uint32_t key = 1; key <= 500; ++key)
        ASSERT_EQ(HashFind(&hash_, key * 7919), added[key - 1]) << key;
    EXPECT_EQ(HashFind(&hash_, 12345), nullptr);

    for (uint32_t key = 1; key <= 500; key += 2)
        HashRemove(&hash_, added[key - 1]);
    for (uint32_t key = 1; key <= 500; ++key)
        ASSERT_EQ(HashFind(&hash_, key * 7919), key % 2 ? nullptr : added[key - 1]) << key;
    EXPECT_EQ(HashCount(&hash_), 250u);
}

TEST_F(HashTest, EqualHashesAreTellApartByKey) {
    HashInit(&hash_, kItemEntry, 8);
    // Different keys stored under the same hash value: only the key decides.
    Item* a = Add(1, HashKey32(2));
    Item* b = Add(2, HashKey32(2));
    EXPECT_EQ(HashFind(&hash_, 2), b);
    EXPECT_EQ(HashFindFirst(&hash_, HashKey32(2)), a);
    EXPECT_EQ(HashFindNext(&hash_, a), b);
    EXPECT_EQ(HashFindNext(&hash_, b), nullptr);
}

TEST_F(HashTest, ResizeKeepsInsertionOrderInBuckets) {
    HashInit(&hash_, kItemEntry, 8);
    for (uint32_t i = 0; i < 40; ++i)
        Add(i, (i * 37) % 64);
    HashResize(&hash_, 2);
    // Each bucket lists its elements in insertion order.
    for (uint32_t b = 0; b < 2; ++b) {
        const List* bucket = &hash_.buckets.data[b];
        std::vector<uint32_t> keys, expected;
        for (Item* e = ListHeadT<Item>(bucket); e; e = ListNextT(bucket, e))
            keys.push_back(e->key);
        for (uint32_t i = 0; i < 40; ++i) {
            if ((i * 37) % 64 % 2 == b)
                expected.push_back(i);
        }
        EXPECT_EQ(keys, expected) << b;
    }
    HashResize(&hash_, 256);
    uint32_t order = 0;
    for (void* e = HashFirst(&hash_); e; e = HashNext(&hash_, e))
        EXPECT_EQ(static_cast<Item*>(e)->key, order++);
    EXPECT_EQ(order, 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(HashFind(&hash_, i), nullptr);   // values were not HashKey32
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(static_cast<Item*>(HashFindFirst(&hash_, (i * 37) % 64))->key, i);
}

TEST(HashKeyTest, ByteHash) {
    EXPECT_EQ(HashKeyFromBytes(nullptr, 0), 0x325D1EAEu);
    const unsigned char le[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(HashKey32(0x12345678), HashKeyFromBytes(le, 4));
    const unsigned char le8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(HashKey64(0x0807060504030201ull), HashKeyFromBytes(le8, 8));
    // The first mixing words are fixed: for one byte c the hash is
    // seed + (M[c] XOR K) with the same K, so two results reveal M[c] XOR M[d].
    const uint32_t seed = 0x325D1EAE;
    uint32_t mixed[4];
    for (unsigned char c = 0; c < 4; ++c)
        mixed[c] = HashKeyFromBytes(&c, 1) - seed;
    EXPECT_EQ(mixed[0] ^ mixed[1], 0x2EB3C21Du ^ 0xA6F1D482u);
    EXPECT_EQ(mixed[0] ^ mixed[2], 0x2EB3C21Du ^ 0xBE24628Fu);
    EXPECT_EQ(mixed[0] ^ mixed[3], 0x2EB3C21Du ^ 0x35699E30u);
}

TEST(HashKeyTest, SpreadsSequentialKeys) {
    std::set<uint32_t> buckets;
    for (uint32_t key = 0; key < 1024; ++key)
        buckets.insert(HashKey32(key) & 1023);
    EXPECT_GT(buckets.size(), 550u);   // a random function fills about 632 of 1024
}

TEST(HashFindTest, SixtyFourBitAndStringKeys) {
    Hash byKey;
    HashInit(&byKey, offsetof(Item64, entry), 8);
    Item64 a{0x100000001ull, {}}, b{0x200000001ull, {}};
    HashEntryInit(&byKey, &a);
    HashEntryInit(&byKey, &b);
    HashAdd(&byKey, &a, HashKey64(a.key));
    HashAdd(&byKey, &b, HashKey64(b.key));
    EXPECT_EQ(HashFind64(&byKey, 0x200000001ull), &b);
    EXPECT_EQ(HashFind64(&byKey, 0x100000001ull), &a);
    EXPECT_EQ(HashFind64(&byKey, 1), nullptr);
    HashDestroy(&byKey);

    Hash byName;
    HashInit(&byName, offsetof(Named, entry), 8);
    Named x{1, u"Sword", {}}, y{2, u"Shield", {}};
    HashEntryInit(&byName, &x);
    HashEntryInit(&byName, &y);
    HashAdd(&byName, &x, StrHashIW(x.name));
    HashAdd(&byName, &y, StrHashIW(y.name));
    EXPECT_EQ(HashFindStr(&byName, u"sWORD"), &x);
    EXPECT_EQ(HashFindStr(&byName, u"shield"), &y);
    EXPECT_EQ(HashFindStr(&byName, u"Bow"), nullptr);
    HashDestroy(&byName);
}

TEST(HashAssertTest, MisuseAsserts) {
    EXPECT_EXIT(
        {
            Hash hash;
            HashInit(&hash, kItemEntry, 8);
            HashInit(&hash, kItemEntry, 8);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Hash hash;
            HashInit(&hash, kItemEntry, 8);
            HashResize(&hash, 12);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Hash hash;
            HashInit(&hash, kItemEntry, 8);
            HashResize(&hash, 1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Hash hash;   // not initialised
            Item item{};
            HashAdd(&hash, &item, 1);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
