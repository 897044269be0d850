// The intrusive binary heap: wrap-around time order, removal from anywhere,
// the other key kinds and the assertions, with a model check.

#include "Base/rtl/PriQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <set>
#include <vector>

namespace {

// Puts timers into an intrusive heap and checks the order in which they come out. Each element
// carries its own link, which holds the key and in which the queue records its owner and the
// element's index. A queue must be told the link's offset once before the first insert, and keys
// are written to the link before PriQInsert or PriQUpdate is called. Small cases cover the key
// kinds, a long random run is compared with a multiset, and the last test provokes the assertions.
struct Timer {
    int id = 0;
    PriQLink link;
};

// Byte distance from the start of a Timer to its link; the queue needs it because callers pass and
// receive whole elements as untyped pointers.
constexpr int32_t kLink = offsetof(Timer, link);

// Every element knows its place and no element is before its parent.
void ExpectHeap(const PriQ& q) {
    for (uint32_t i = 0; i < PriQCount(&q); ++i) {
        const Timer* t = static_cast<const Timer*>(PriQAt(&q, i));
        ASSERT_EQ(t->link.owner, &q);
        ASSERT_EQ(t->link.index, i);
        if (i > 0) {
            // Positions 5 and 6, for example, both have their parent at position 2.
            const Timer* parent = static_cast<const Timer*>(PriQAt(&q, (i - 1) / 2));
            // Asks that the child is not before its parent, and not the reverse, so equal keys
            // pass.
            ASSERT_FALSE(q.before(&t->link, &parent->link)) << i;
        }
    }
}

TEST(PriQTest, TimesOrderAcrossTheWrap) {
    PriQ q;
    PriQSetLinkOffset(&q, kLink);
    Timer late, early;
    // Counted modulo 2^32, 0x00000010 comes 0x20 ticks after 0xFFFFFFF0. A plain unsigned
    // comparison would pop the two in the wrong order.
    late.link.key = 0x00000010;
    early.link.key = 0xFFFFFFF0;
    PriQInsert(&q, &late);
    PriQInsert(&q, &early);
    EXPECT_EQ(PriQPop(&q), &early);
    EXPECT_EQ(PriQPop(&q), &late);
    EXPECT_EQ(PriQPop(&q), nullptr);
    PriQDestroy(&q);
}

TEST(PriQTest, RemovingTheOnlyElement) {
    PriQ q;
    PriQSetLinkOffset(&q, kLink);
    Timer t;
    PriQInsert(&q, &t);
    EXPECT_EQ(t.link.owner, &q);
    EXPECT_EQ(PriQRemoveAt(&q, 0), &t);
    EXPECT_EQ(PriQCount(&q), 0u);
    EXPECT_EQ(t.link.owner, nullptr);
    EXPECT_EQ(PriQTop(&q), nullptr);
    PriQInsert(&q, &t);   // free again: can be queued once more
    // The timer is still queued here; destroying the queue must release it and clear its owner.
    PriQDestroy(&q);
    EXPECT_EQ(t.link.owner, nullptr);
}

TEST(PriQTest, TieBreakAndFloatKinds) {
    PriQ tie;
    PriQSetLinkOffset(&tie, kLink, PriQBeforeTimeTie);
    Timer t[4];
    // Pairs of key and tie-break. Key 4 (id 2) comes first whatever its second value; the three
    // with key 5 follow by 2, 3 and 9, which gives ids 1, 3 and 0.
    const uint32_t keys[4][2] = {{5, 9}, {5, 2}, {4, 100}, {5, 3}};
    for (int i = 0; i < 4; ++i) {
        t[i].id = i;
        t[i].link.key = keys[i][0];
        t[i].link.key2 = keys[i][1];
        PriQInsert(&tie, &t[i]);
    }
    std::vector<int> order;
    while (void* e = PriQPop(&tie))
        order.push_back(static_cast<Timer*>(e)->id);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 0}));
    PriQDestroy(&tie);

    PriQ smallest, largest;
    PriQSetLinkOffset(&smallest, kLink, PriQBeforeFloat);
    const float values[4] = {2.5f, -1.0f, 7.25f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        t[i].id = i;
        t[i].link.keyFloat = values[i];
        PriQInsert(&smallest, &t[i]);
    }
    EXPECT_EQ(static_cast<Timer*>(PriQTop(&smallest))->id, 1);
    // Destroying this queue releases the four links, so the same timers can enter the next one
    // with their float keys still set.
    PriQDestroy(&smallest);
    PriQSetLinkOffset(&largest, kLink, PriQBeforeFloatMax);
    for (int i = 0; i < 4; ++i)
        PriQInsert(&largest, &t[i]);
    // The largest value, 7.25, belongs to id 2, and 2.5 to id 0 comes next.
    EXPECT_EQ(static_cast<Timer*>(PriQPop(&largest))->id, 2);
    EXPECT_EQ(static_cast<Timer*>(PriQPop(&largest))->id, 0);
    PriQDestroy(&largest);
}

TEST(PriQTest, RandomWorkMatchesAModel) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(777);
    PriQ q;
    PriQSetLinkOffset(&q, kLink);
    std::vector<Timer> timers(200);
    std::multiset<std::pair<int32_t, int>> model;   // (key as signed offset from the base, id)
    // The base lies 4096 below the wrap, so offsets from 4096 up to 9999 become small unsigned
    // keys.
    const uint32_t base = 0xFFFFF000u;               // keys straddle the wrap
    for (int i = 0; i < 200; ++i)
        timers[i].id = i;
    for (int step = 0; step < 5000; ++step) {
        Timer& t = timers[random() % 200];
        // A free timer is inserted for 0 to 2, and for 3 the top is popped instead if there is
        // one. A queued timer is re-keyed for 0 and removed otherwise.
        const int op = static_cast<int>(random() % 4);
        if (t.link.owner == nullptr && op < 3) {
            // Offsets run from -10000 to 9999. Keys this close together keep a clear order across
            // the wrap.
            const int32_t offset = static_cast<int32_t>(random() % 20000) - 10000;
            t.link.key = base + static_cast<uint32_t>(offset);
            PriQInsert(&q, &t);
            model.insert({offset, t.id});
        } else if (t.link.owner != nullptr && op == 0) {
            // Re-key and re-sort.
            model.erase(model.find({static_cast<int32_t>(t.link.key - base), t.id}));
            const int32_t offset = static_cast<int32_t>(random() % 20000) - 10000;
            t.link.key = base + static_cast<uint32_t>(offset);
            // The key is changed first and the queue told afterwards. The model's old entry had to
            // be erased before that, because it is looked up by the old key.
            PriQUpdate(&q, &t);
            model.insert({offset, t.id});
        } else if (t.link.owner != nullptr) {
            model.erase(model.find({static_cast<int32_t>(t.link.key - base), t.id}));
            PriQRemove(&q, &t);
            EXPECT_EQ(t.link.owner, nullptr);
        } else if (!model.empty()) {
            Timer* top = static_cast<Timer*>(PriQPop(&q));
            ASSERT_NE(top, nullptr);
            // Only the key is compared: among equal keys the heap may return a different timer
            // than the model's first.
            ASSERT_EQ(static_cast<int32_t>(top->link.key - base), model.begin()->first);
            // Erases the entry of the timer actually popped, which need not be the first one with
            // this key.
            model.erase(model.find({model.begin()->first, top->id}));
        }
        ASSERT_EQ(PriQCount(&q), model.size());
        ExpectHeap(q);
        // A failed ASSERT inside ExpectHeap leaves only that function, so the test has to stop
        // itself here.
        if (HasFatalFailure())
            return;
    }
    int32_t last = INT32_MIN;
    // Draining what is left must give offsets that never decrease.
    while (Timer* top = static_cast<Timer*>(PriQPop(&q))) {
        const int32_t offset = static_cast<int32_t>(top->link.key - base);
        EXPECT_LE(last, offset);
        last = offset;
    }
    PriQDestroy(&q);
}

TEST(PriQTest, Assertions) {
    // Inserts an element that is already queued.
    EXPECT_EXIT(
        {
            PriQ q;
            PriQSetLinkOffset(&q, kLink);
            Timer t;
            PriQInsert(&q, &t);
            PriQInsert(&q, &t);
        },
        ::testing::ExitedWithCode(1), "");
    // Sets the link offset a second time.
    EXPECT_EXIT(
        {
            PriQ q;
            PriQSetLinkOffset(&q, kLink);
            PriQSetLinkOffset(&q, kLink);
        },
        ::testing::ExitedWithCode(1), "");
    // Inserts before any link offset has been set.
    EXPECT_EXIT(
        {
            PriQ q;
            Timer t;
            PriQInsert(&q, &t);
        },
        ::testing::ExitedWithCode(1), "");
    // Index 0 does not exist in an empty queue.
    EXPECT_EXIT(
        {
            PriQ q;
            PriQSetLinkOffset(&q, kLink);
            PriQRemoveAt(&q, 0);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
