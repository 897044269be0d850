// The glyph table: sizing, collisions and their chains, the walk over all
// entries, and the assertion on code 0.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "Engine/Img/FntHash.h"
#include "TestSupport/KvTest.h"

namespace {

FntGlyph Glyph(uint32_t offset)
{
    FntGlyph g{};
    g.offset = offset;
    g.range = offset ^ 0x55;
    return g;
}

struct Table {
    Table() { FntHashInit(&table); }
    ~Table() { FntHashFree(&table); }
    FntHash table;
};

TEST(FntHash, SetSizeRoundsUpToAPowerOfTwo)
{
    const struct {
        uint32_t n, mask;
    } cases[] = {{1000, 1023}, {1024, 1023}, {1025, 2047}, {1, 0}, {2, 1}, {3, 3}, {94, 127},
                 {65536, 65535}, {65537, 65535}, {0x80000001u, 65535}};
    for (const auto& c : cases) {
        Table t;
        EXPECT_EQ(t.table.mask, 2047u);
        FntHashSetSize(&t.table, c.n);
        EXPECT_EQ(t.table.mask, c.mask) << c.n;
    }
}

TEST(FntHash, CollisionsChainBehindThePrimarySlots)
{
    Table t;
    EXPECT_EQ(FntHashFind(&t.table, 5), nullptr);   // empty table
    const FntGlyph five = Glyph(50), other = Glyph(2053);
    FntHashInsert(&t.table, 5, &five);
    FntHashInsert(&t.table, 2053, &other);
    ASSERT_EQ(t.table.entries.Count(), 2049u);
    EXPECT_EQ(t.table.entries[5].code, 2053);          // the last one inserted sits in the slot
    EXPECT_EQ(t.table.entries[5].chain, 2048u);
    EXPECT_EQ(t.table.entries[2048].code, 5);
    EXPECT_EQ(t.table.entries[2048].chain, 0u);
    EXPECT_EQ(FntHashFind(&t.table, 2053), &t.table.entries[5]);
    EXPECT_EQ(FntHashFind(&t.table, 5), &t.table.entries[2048]);
    EXPECT_EQ(FntHashFind(&t.table, 5)->glyph.offset, 50u);
    EXPECT_EQ(FntHashFind(&t.table, 4101), nullptr);   // same slot, not there
    EXPECT_EQ(FntHashFind(&t.table, 6), nullptr);
    EXPECT_EQ(FntHashFind(&t.table, 0), nullptr);
}

// Many colliding code points in a small table, against a std::map.
TEST(FntHash, RandomInsertsFindWhatWasInserted)
{
    Table t;
    FntHashSetSize(&t.table, 30);   // mask 31: most codes collide
    std::map<uint16_t, uint32_t> model;
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < 400; ++i) {
        const uint16_t code = static_cast<uint16_t>(1 + rng() % 600);
        const FntGlyph g = Glyph(i);
        FntHashInsert(&t.table, code, &g);
        model[code] = i;   // a code inserted again is found with its newest record
    }
    for (uint16_t code = 0; code < 700; ++code) {
        const FntHashEntry* e = FntHashFind(&t.table, code);
        const auto it = model.find(code);
        if (it == model.end()) {
            EXPECT_EQ(e, nullptr) << code;
        } else {
            ASSERT_NE(e, nullptr) << code;
            EXPECT_EQ(e->glyph.offset, it->second);
            EXPECT_EQ(e->glyph.range, it->second ^ 0x55);
        }
    }
}

TEST(FntHash, NextVisitsEveryEntryInArrayOrder)
{
    Table t;
    FntHashSetSize(&t.table, 8);
    const uint16_t codes[] = {3, 11, 19, 4, 7};   // 3, 11 and 19 share slot 3
    for (const uint16_t code : codes) {
        const FntGlyph g = Glyph(code);
        FntHashInsert(&t.table, code, &g);
    }
    std::vector<uint16_t> seen;
    uint16_t code = 0;
    for (FntHashEntry* e = FntHashNext(&t.table, nullptr, &code); e; e = FntHashNext(&t.table, e, &code)) {
        EXPECT_EQ(e->code, code);
        seen.push_back(code);
    }
    // Slots 3 (19), 4, 7, then the overflow entries 3 and 11 in the order they moved.
    EXPECT_EQ(seen, (std::vector<uint16_t>{19, 4, 7, 3, 11}));

    Table empty;
    EXPECT_EQ(FntHashNext(&empty.table, nullptr, &code), nullptr);
}

TEST(FntHashDeathTest, CodeZeroAsserts)
{
    KV_EXPECT_ASSERTS("FntHash\\.cpp", "code != 0", {
        Table t;
        const FntGlyph g = Glyph(1);
        FntHashInsert(&t.table, 0, &g);
    });
}

}  // namespace
