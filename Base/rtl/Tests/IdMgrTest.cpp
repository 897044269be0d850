// IdMgr: id order and reuse, validity and the assertions of dead ids, with a
// randomised run checked against a model of live ids.

#include "Base/rtl/IdMgr.h"
#include "Base/rtl/Ed.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace {

// The source file of the checks, as a regular expression.
#define SOURCE_FILE_RE "IdMgr\\.cpp"

#define EXPECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS(SOURCE_FILE_RE, check, __VA_ARGS__)

int g_objects[64];

TEST(IdMgr, HandsOutIdsInOrderAndReusesTheLastFreed) {
    IdMgr mgr;
    EXPECT_EQ(IdMgrSlotCount(&mgr), 1u);
    EXPECT_EQ(IdMgrGet(&mgr, 0), nullptr);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[1]), 1u);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[2]), 2u);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[3]), 3u);
    IdMgrFree(&mgr, 2);
    IdMgrFree(&mgr, 3);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[4]), 3u);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[5]), 2u);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[6]), 4u);
    EXPECT_EQ(IdMgrGet(&mgr, 1), &g_objects[1]);
    EXPECT_EQ(IdMgrGet(&mgr, 2), &g_objects[5]);
    EXPECT_EQ(IdMgrGet(&mgr, 3), &g_objects[4]);
    EXPECT_EQ(IdMgrSlotCount(&mgr), 5u);
}

TEST(IdMgr, Validity) {
    IdMgr mgr;
    EXPECT_EQ(IdMgrIsValid(&mgr, 0), 0u);
    const uint32_t a = IdMgrAlloc(&mgr, &g_objects[1]);
    const uint32_t b = IdMgrAlloc(&mgr, &g_objects[2]);
    const uint32_t c = IdMgrAlloc(&mgr, &g_objects[3]);
    EXPECT_EQ(IdMgrIsValid(&mgr, a), 1u);
    EXPECT_EQ(IdMgrIsValid(&mgr, 4), 0u);           // at the slot count
    EXPECT_EQ(IdMgrIsValid(&mgr, 0xFFFFFFFF), 0u);  // far beyond it
    IdMgrFree(&mgr, b);
    EXPECT_EQ(IdMgrIsValid(&mgr, b), 0u);
    // An id whose object is being released is not valid, but still resolves
    // and can be freed.
    IdMgrSetSlot(&mgr, c, IDMGR_RELEASING);
    EXPECT_EQ(IdMgrIsValid(&mgr, c), 0u);
    EXPECT_EQ(IdMgrGet(&mgr, c), IDMGR_RELEASING);
    IdMgrFree(&mgr, c);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[4]), c);
    // A default object in slot 0 is the user's own; id 0 stays out of use.
    IdMgrSetSlot(&mgr, 0, &g_objects[0]);
    EXPECT_EQ(IdMgrGet(&mgr, 0), &g_objects[0]);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[5]), b);
    EXPECT_EQ(IdMgrAlloc(&mgr, &g_objects[6]), 4u);
}

TEST(IdMgrDeath, DeadAndForeignIdsAssert) {
    IdMgr mgr;
    const uint32_t a = IdMgrAlloc(&mgr, &g_objects[1]);
    IdMgrAlloc(&mgr, &g_objects[2]);
    IdMgrFree(&mgr, a);
    EXPECT_ASSERTS("id == 0 \\|\\| object != nullptr", IdMgrGet(&mgr, a));
    EXPECT_ASSERTS("id < mgr->slots.Count\\(\\)", IdMgrGet(&mgr, 3));
    EXPECT_ASSERTS("mgr->slots\\[id\\] != nullptr", IdMgrFree(&mgr, a));
    EXPECT_ASSERTS("id < mgr->slots.Count\\(\\)", IdMgrFree(&mgr, 7));
    EXPECT_ASSERTS("object != nullptr", IdMgrAlloc(&mgr, nullptr));
    IdMgrSetSlot(&mgr, 0, &g_objects[0]);
    EXPECT_ASSERTS("id != 0", IdMgrFree(&mgr, 0));
}

// Random allocations and frees: every live id maps to its object, ids stay
// dense (no id beyond the most ever live), and the last freed is reused first.
TEST(IdMgr, RandomRunKeepsTheMapping) {
    IdMgr mgr;
    std::mt19937 rng(2024);
    std::map<uint32_t, void*> live;
    std::vector<uint32_t> freed;
    size_t mostLive = 0;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            void* const obj = &g_objects[rng() % 63 + 1];
            const uint32_t id = IdMgrAlloc(&mgr, obj);
            if (!freed.empty()) {
                ASSERT_EQ(id, freed.back());
                freed.pop_back();
            }
            ASSERT_TRUE(live.emplace(id, obj).second);
            mostLive = std::max(mostLive, live.size());
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            IdMgrFree(&mgr, it->first);
            freed.push_back(it->first);
            live.erase(it);
        }
    }
    EXPECT_EQ(IdMgrSlotCount(&mgr), mostLive + 1);
    for (const auto& [id, obj] : live) {
        EXPECT_EQ(IdMgrGet(&mgr, id), obj);
        EXPECT_EQ(IdMgrIsValid(&mgr, id), 1u);
    }
    for (const uint32_t id : freed)
        EXPECT_EQ(IdMgrIsValid(&mgr, id), 0u);
}

} // namespace
