// IdCache: table sizes, probe positions, the rebuild at two thirds full,
// duplicates, clearing, and a random run against std::set.

#include "Base/rtl/IdCache.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// Slot total of the table, not the number of ids held; the latter is count.
uint32_t Slots(const IdCache& set) {
    return set.slots.Count();
}

void Add(IdCache* set, std::vector<uint32_t> ids) {
    IdCacheAddMany(set, uint32_t(ids.size()), ids.data());
}

TEST(IdCache, InitSizesToAPowerOfTwoOfTwiceTheCount) {
    // The expected size is the smallest power of two not below 2n. 4 gives exactly 8, while 5
    // needs 10 and rounds up to 16. A count of 0 still yields one slot, so mask is 0 and not a
    // wrapped -1.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 8}, {5, 16}, {8, 16}, {9, 32}, {1000, 2048}, {1024, 2048},
    };
    for (const auto& [n, slots] : cases) {
        IdCache set;
        IdCacheInit(&set, n);
        EXPECT_EQ(Slots(set), slots) << n;
        EXPECT_EQ(set.mask, slots - 1) << n;
        EXPECT_EQ(set.count, 0u);
        for (const uint32_t slot : set.slots)
            EXPECT_EQ(slot, 0u);
    }
}

TEST(IdCache, InitLeavesASetThatHoldsIdsAlone) {
    IdCache set;
    IdCacheInit(&set, 4);
    Add(&set, {3});
    // The set holds 3 by now, so this call must change nothing; resizing here would lose the id.
    IdCacheInit(&set, 100);
    EXPECT_EQ(Slots(set), 8u);
    EXPECT_EQ(IdCacheContains(&set, 3), 1);
    IdCacheClear(&set);   // empty again: may be resized
    IdCacheInit(&set, 100);
    // Twice 100 is 200, rounded up to 256.
    EXPECT_EQ(Slots(set), 256u);
}

TEST(IdCache, CollidingIdsProbeToTheNextSlot) {
    IdCache set;
    IdCacheInit(&set, 4);
    // With mask 7 both ids have home slot 0 (8 & 7 and 16 & 7), so 16 finds it taken and moves on
    // to slot 1.
    Add(&set, {8, 16});
    EXPECT_EQ(set.slots[0], 8u);
    EXPECT_EQ(set.slots[1], 16u);
    // An id whose home is the last slot wraps to the first free one.
    Add(&set, {7, 15});
    EXPECT_EQ(set.slots[7], 7u);
    // 15 & 7 is 7, which id 7 took just before. The probe wraps to 0 and 1, both taken, and ends
    // in slot 2.
    EXPECT_EQ(set.slots[2], 15u);
    EXPECT_EQ(set.count, 4u);
    for (const uint32_t id : {8u, 16u, 7u, 15u})
        EXPECT_EQ(IdCacheContains(&set, id), 1) << id;
    // Absent ids must end their probe at an empty slot: 24 walks 0, 1, 2 and stops at 3, and 23
    // starts at 7 and wraps to the same place. 0 equals the empty marker, so it must not match an
    // empty slot.
    for (const uint32_t id : {24u, 23u, 1u, 0u})
        EXPECT_EQ(IdCacheContains(&set, id), 0) << id;
}

TEST(IdCache, SixthIdRebuildsAnEightSlotSet) {
    IdCache oneByOne;
    IdCacheInit(&oneByOne, 4);
    // Multiples of 8 share home slot 0 in an eight-slot table, which makes the longest possible
    // probe runs.
    for (uint32_t id = 1; id <= 5; ++id)
        Add(&oneByOne, {id * 8});
    EXPECT_EQ(Slots(oneByOne), 8u);   // 5 of 8 is below two thirds
    // Six of 8 is over the limit (6 * 3 = 18 against 8 * 2 = 16), where five was under it (15).
    Add(&oneByOne, {48});
    EXPECT_EQ(Slots(oneByOne), 16u);
    EXPECT_EQ(oneByOne.count, 6u);
    // The ids must be placed anew under mask 15: 8, 24 and 40 now have home slot 8, the others 0.
    // Slots copied over as they were would leave some ids unreachable.
    for (uint32_t id = 1; id <= 6; ++id)
        EXPECT_EQ(IdCacheContains(&oneByOne, id * 8), 1) << id;

    IdCache atOnce;
    IdCacheInit(&atOnce, 4);
    Add(&atOnce, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Slots(atOnce), 16u);
    EXPECT_EQ(atOnce.count, 6u);
}

TEST(IdCache, DuplicatesAreCountedOnce) {
    IdCache set;
    IdCacheInit(&set, 16);
    Add(&set, {5, 6, 7, 5});
    EXPECT_EQ(set.count, 3u);
    Add(&set, {7, 6, 5});
    EXPECT_EQ(set.count, 3u);
    // Duplicates inside a batch that forces a rebuild.
    Add(&set, std::vector<uint32_t>(40, 9));
    EXPECT_EQ(set.count, 4u);
    EXPECT_EQ(IdCacheContains(&set, 9), 1);
    // The id 0 marks empty slots and is never a member.
    Add(&set, {0, 0, 10});
    EXPECT_EQ(set.count, 5u);
    EXPECT_EQ(IdCacheContains(&set, 0), 0);
}

TEST(IdCache, ClearEmptiesButKeepsTheSlots) {
    IdCache set;
    IdCacheInit(&set, 10);
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= 10; ++id)
        ids.push_back(id * 977);
    Add(&set, ids);
    // Room for 10 ids means 32 slots, and ten ids stay below two thirds, so adding them has not
    // changed the size.
    const uint32_t slots = Slots(set);
    IdCacheClear(&set);
    EXPECT_EQ(set.count, 0u);
    EXPECT_EQ(Slots(set), slots);
    for (const uint32_t id : ids)
        EXPECT_EQ(IdCacheContains(&set, id), 0);
    // With count above zero again, ids left behind in the slots would show up as members, so the
    // lookup of 2 * 977 proves that the slots themselves were wiped.
    Add(&set, {977});
    EXPECT_EQ(IdCacheContains(&set, 977), 1);
    EXPECT_EQ(IdCacheContains(&set, 2 * 977), 0);
}

TEST(IdCache, UnsizedSetGrowsOnFirstAdd) {
    IdCache set;
    // A set that was never sized has no slots at all, so the lookup has to answer without probing.
    EXPECT_EQ(IdCacheContains(&set, 1), 0);
    IdCacheAddMany(&set, 0, nullptr);
    EXPECT_EQ(Slots(set), 0u);
    Add(&set, {1, 2, 3});
    EXPECT_EQ(Slots(set), 8u);
    EXPECT_EQ(IdCacheContains(&set, 2), 1);
}

// A table with no empty slot (not reachable through IdCacheAddMany): a
// lookup of an absent id stops after one circle.
TEST(IdCache, LookupInAFullTableStopsAfterACircle) {
    IdCache set;
    IdCacheInit(&set, 2);
    // All four ids have home slot 0 under mask 3, so 12 is found on the third probe. The absent 5
    // starts at slot 1 and 3 at slot 3, so both circles have to wrap.
    for (uint32_t i = 0; i < 4; ++i)
        set.slots[i] = 4 * (i + 1);
    set.count = 4;
    EXPECT_EQ(IdCacheContains(&set, 12), 1);
    EXPECT_EQ(IdCacheContains(&set, 5), 0);
    EXPECT_EQ(IdCacheContains(&set, 3), 0);
}

TEST(IdCache, RandomRunMatchesSet) {
    // A constant seed makes a failure repeatable.
    std::mt19937 rng(1234);
    IdCache set;
    IdCacheInit(&set, 8);
    std::set<uint32_t> model;
    for (uint32_t round = 0; round < 2000; ++round) {
        std::vector<uint32_t> batch(rng() % 12);
        // About a quarter of the ids are multiples of 1024, which share home slot 0 in tables of
        // up to 1024 slots and so build long runs. This branch also yields 0, which the model
        // leaves out.
        for (uint32_t& id : batch)
            id = rng() % 4 ? 1 + rng() % 20000 : (rng() % 64) << 10;   // some share low bits
        Add(&set, batch);
        for (const uint32_t id : batch)
            if (id)
                model.insert(id);
        ASSERT_EQ(set.count, model.size());
        // Multiplied out to avoid division, and in 64 bits so that the products cannot overflow.
        ASSERT_LE(uint64_t(set.count) * 3, uint64_t(Slots(set)) * 2) << "more than two thirds full";
        for (uint32_t probe = 0; probe < 8; ++probe) {
            const uint32_t id = 1 + rng() % 20000;
            ASSERT_EQ(IdCacheContains(&set, id), model.count(id) ? 1 : 0) << id;
        }
    }
    // The probes above stop at 20000, while the multiples of 1024 reach 64512, so this pass covers
    // the ids they could not hit.
    for (const uint32_t id : model)
        ASSERT_EQ(IdCacheContains(&set, id), 1) << id;
}

}  // namespace
