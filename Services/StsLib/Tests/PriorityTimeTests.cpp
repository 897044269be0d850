// The time-ordered queue: heap order by signed difference (across the wrap
// of the 32-bit tick), removal from any place, re-keying, node bookkeeping.
#include "Services/StsLib/PriorityTime.h"

#include "Core/Collections/List.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// The node is the first base here, so a default-constructed queue can link items without being
// given an offset.
struct Item : TBasePriority<Item, TPriorityTime<Item>> {
    int id = 0;
};

// An item whose node is a member, not its first base.
struct MemberItem {
    // Sits ahead of the node, so the node's offset inside the item is not zero.
    int id = 0;
    struct Node : TBasePriority<MemberItem, TPriorityTime<MemberItem>> {
    } node;
};

// Every item's recorded queue and index match its place, and the heap holds.
void CheckHeap(const TPriorityTime<Item>& queue)
{
    for (uint32_t i = 0; i < queue.Count(); ++i) {
        Item* item = queue.Get(i);
        ASSERT_EQ(item->GetQueue(), &queue);
        ASSERT_EQ(item->GetIndex(), i);
        if (i > 0) {
            // The parent of slot i is (i - 1) / 2, so slot 5 is checked against slot 2. Equal
            // times pass, since neither is before the other.
            ASSERT_FALSE(PriorityTimeBefore(item->GetTime(), queue.Get((i - 1) / 2)->GetTime())) << i;
        }
    }
}

TEST(PriorityTime, PopsInDueOrderAcrossTheTickWrap)
{
    std::mt19937 random(11);
    // Offsets from 256 up wrap to small ticks: offset 300 becomes time 44, yet must still pop
    // after offset 200.
    const uint32_t base = 0xFFFFFF00u;   // the spans straddle 2^32
    std::vector<std::unique_ptr<Item>> items(300);
    TPriorityTime<Item> queue;
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i] = std::make_unique<Item>();
        const uint32_t offset = random() % 1000;
        items[i]->SetTime(base + offset);
        offsets.push_back(offset);
        queue.Insert(items[i].get());
    }
    CheckHeap(queue);
    // Sorts the offsets, not the times, because wrapped times would sort numerically ahead of
    // earlier ones.
    std::sort(offsets.begin(), offsets.end());
    for (uint32_t expected : offsets) {
        Item* head = queue.Pop();
        ASSERT_NE(head, nullptr);
        // Compares times rather than items, as duplicate offsets may leave the queue in either
        // order.
        EXPECT_EQ(head->GetTime(), base + expected);
        EXPECT_FALSE(head->IsLinked());
    }
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(PriorityTime, RemoveAnywhereAndRekeyKeepTheHeap)
{
    std::mt19937 random(5);
    std::vector<std::unique_ptr<Item>> items(200);
    TPriorityTime<Item> queue;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i] = std::make_unique<Item>();
        items[i]->id = static_cast<int>(i);
        items[i]->SetTime(random() % 5000);
        queue.Insert(items[i].get());
    }
    for (int round = 0; round < 400; ++round) {
        Item* item = items[random() % items.size()].get();
        // The item picked may be queued or not, so unlinking and setting a time are exercised in
        // both states.
        switch (random() % 3) {
        case 0:
            item->Unlink();
            break;
        case 1:
            item->SetTime(random() % 5000);   // re-keys when queued
            break;
        default:
            // Inserting an item that is already queued is a fatal assertion.
            if (!item->IsLinked())
                queue.Insert(item);
        }
        CheckHeap(queue);
    }
    // CheckHeap walks only the heap; this count from the items' side also catches one that still
    // claims to be linked after the heap lost it.
    uint32_t linked = 0;
    for (const auto& item : items)
        linked += item->IsLinked() ? 1u : 0u;
    EXPECT_EQ(queue.Count(), linked);
    // Destroying a queued item takes it out of the queue.
    while (!queue.IsEmpty()) {
        Item* head = queue.Head();
        // The queue holds plain pointers, so the owning unique_ptr has to be found; resetting it
        // shrinks the queue, which is what ends the loop.
        auto owner = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.get() == head; });
        owner->reset();
        CheckHeap(queue);
    }
}

TEST(PriorityTime, NodeAtAnOffset)
{
    MemberItem a, b;
    a.id = 1;
    b.id = 2;
    TPriorityTime<MemberItem> queue(CalcLinkOffset(&MemberItem::node));
    a.node.SetTime(20);
    b.node.SetTime(10);
    queue.Insert(&a);
    queue.Insert(&b);
    EXPECT_EQ(queue.Head()->id, 2);
    // Moves the head from 10 to 30, behind the other item's 20, so the head must change without a
    // reinsert.
    b.node.SetTime(30);
    EXPECT_EQ(queue.Head()->id, 1);
    queue.Remove(&a);
    EXPECT_EQ(queue.Pop()->id, 2);
    EXPECT_FALSE(a.node.IsLinked());
}

TEST(PriorityTimeDeathTest, InsertingAQueuedItemAsserts)
{
    coretest::ScopedReportFolder reports;
    // The statement runs in a child process; the parent then checks the assertion text in the
    // report left behind.
    EXPECT_EXIT(
        {
            Item item;
            TPriorityTime<Item> queue;
            queue.Insert(&item);
            queue.Insert(&item);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !priority->IsLinked()\r\n"), std::string::npos)
        << reports.Report();
}

} // namespace
