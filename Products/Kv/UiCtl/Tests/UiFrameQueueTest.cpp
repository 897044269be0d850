// The frame queues and the placement container on the kit's framework: the
// choice of the next frame across queues as a table of scenarios (priority,
// then the smaller ticket, whichever queue registered later), what a queued
// child is told (shown, a newer one waiting, the hide question when it is
// retired), the shown/hidden broadcast, the ticket counter's restart and
// wrap (compared unsigned), and the container's edge placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

void UiFrameQueueSetTicketCounter(uint32_t value);

namespace {

// What queued children were told ("name:message") and the shown/hidden
// broadcasts (1 or 0) in order; the hide answer the next retired child gives.
std::vector<std::string> g_queueLog;
uint32_t g_queueHideAnswer = 1;

uint32_t QueueTestChildProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_MEASURE: {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        measure->size[0] = 40;
        measure->size[1] = 20;
        return 0;
    }
    case UI_QUEUED_SHOWN:
    case UI_QUEUED_HIDE_QUERY:
    case UI_QUEUED_NEWER_WAITING:
        g_queueLog.push_back(std::to_string(FrGetChildId(record->frame)) + ":" + std::to_string(record->message));
        if (record->message == UI_QUEUED_HIDE_QUERY && out != nullptr) *static_cast<uint32_t*>(out) = g_queueHideAnswer;
        return 0;
    default:
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t QueueTestListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_QUEUED_FRAME_SHOWN) {
        g_queueLog.push_back("shown=" + std::to_string(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class UiFrameQueueTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        g_queueLog.clear();
        g_queueHideAnswer = 1;
        const HFrame listener = FrCreate(0, 0, 99, QueueTestListenerProc, 0, nullptr);
        FrRegisterMsg(listener, UI_MSG_QUEUED_FRAME_SHOWN);
    }
    static HFrame Queue(int32_t id, uintptr_t priority, uint32_t style = 0)
    {
        const HFrame queue = FrCreate(0, style, id, UiFrameQueueProc, priority, nullptr);
        const float pos[2] = {10, 10}, size[2] = {200, 100};
        FrSetPos(queue, pos, size);
        return queue;
    }
    static HFrame Child(HFrame queue, int32_t id)
    {
        const UiChildCreateRecord create = {0, id, QueueTestChildProc, 0};
        HFrame child = 0;
        FrSendMsg(queue, UI_QUEUE_CREATE, reinterpret_cast<uintptr_t>(&create), &child);
        return child;
    }
    static void Done(HFrame child) { FrNotifyParent(child, UI_QUEUED_DONE, 0, 0); }
};

// Each scenario makes queues (priority, in registration order), shows a
// blocker in the first, adds waiting children (queue index, id) in order,
// then dismisses the blocker: the named child must show next.
TEST_F(UiFrameQueueTest, TheNextFrameByPriorityThenTicket)
{
    struct Waiting {
        int queue;
        int32_t id;
    };
    struct Case {
        const char* name;
        std::vector<int> priorities;
        std::vector<Waiting> waiting;
        int32_t next;
    };
    const Case cases[] = {
        {"equal priorities, the older ticket in the older queue", {1, 1}, {{0, 11}, {1, 12}}, 11},
        {"equal priorities, the older ticket in the newer queue", {1, 1}, {{1, 12}, {0, 11}}, 12},
        {"a higher queue's newer ticket beats a lower one's older", {1, 3}, {{0, 11}, {1, 12}}, 12},
        {"a lower queue is looked at when no higher one waits", {3, 1}, {{1, 12}}, 12},
        {"within one queue, the first waiting child", {2}, {{0, 11}, {0, 12}}, 11},
    };
    for (const Case& c : cases) {
        std::vector<HFrame> queues;
        for (size_t i = 0; i < c.priorities.size(); ++i)
            queues.push_back(Queue(static_cast<int32_t>(100 + i), static_cast<uintptr_t>(c.priorities[i])));
        const HFrame blocker = Child(queues[0], 10);
        ASSERT_EQ(UiFrameQueueCurrent(), blocker) << c.name;
        for (const Waiting& w : c.waiting) {
            const HFrame child = Child(queues[static_cast<size_t>(w.queue)], w.id);
            EXPECT_EQ(FrIsShown(child), 0u) << c.name;
        }
        Done(blocker);
        const HFrame next = UiFrameQueueCurrent();
        ASSERT_NE(next, 0u) << c.name;
        EXPECT_EQ(FrGetChildId(next), c.next) << c.name;
        EXPECT_EQ(FrIsShown(next), 1u) << c.name;
        for (const HFrame queue : queues) FrDestroy(queue);
        EXPECT_EQ(UiFrameQueueCurrent(), 0u) << c.name;
    }
}

TEST_F(UiFrameQueueTest, ChildrenAreToldAndTheShowingIsBroadcast)
{
    const HFrame queue = Queue(100, 0);
    const HFrame first = Child(queue, 1);
    const HFrame second = Child(queue, 2);
    EXPECT_EQ(FrIsShown(first), 1u);
    EXPECT_EQ(FrIsShown(second), 0u);
    // The second shows only once the first raised 6.
    Done(first);
    EXPECT_EQ(FrIsShown(first), 0u);
    EXPECT_EQ(FrIsShown(second), 1u);
    EXPECT_EQ(FrGetUserValue(first), UI_QUEUE_NOT_QUEUED);
    const std::vector<std::string> expected = {"1:64", "shown=1", "1:66", "shown=0", "2:64", "shown=1"};
    EXPECT_EQ(g_queueLog, expected);

    // The current-frame and next-sibling questions.
    uint32_t answer = 7;
    FrNotifyParent(second, UI_QUEUED_IS_CURRENT, reinterpret_cast<uintptr_t>(&answer), 0);
    EXPECT_EQ(answer, 1u);
    FrNotifyParent(second, UI_QUEUED_HAS_NEXT, reinterpret_cast<uintptr_t>(&answer), 0);
    EXPECT_EQ(answer, 0u);
    const HFrame third = Child(queue, 3);
    FrNotifyParent(second, UI_QUEUED_HAS_NEXT, reinterpret_cast<uintptr_t>(&answer), 0);
    EXPECT_EQ(answer, 1u);
    FrNotifyParent(third, UI_QUEUED_IS_CURRENT, reinterpret_cast<uintptr_t>(&answer), 0);
    EXPECT_EQ(answer, 0u);

    // Code 8 hides without giving up the turn; 9 queues a dismissed child again.
    g_queueLog.clear();
    FrNotifyParent(second, UI_QUEUED_HIDE, 0, 0);
    EXPECT_EQ(FrIsShown(second), 0u);
    EXPECT_EQ(UiFrameQueueCurrent(), second);
    FrNotifyParent(second, UI_QUEUED_RELEASE, 0, 0);
    EXPECT_EQ(UiFrameQueueCurrent(), third);
    FrNotifyParent(first, UI_QUEUED_ENQUEUE, 0, 0);
    EXPECT_NE(FrGetUserValue(first), UI_QUEUE_NOT_QUEUED);
    EXPECT_EQ(FrIsShown(first), 0u);
    const std::vector<std::string> later = {"shown=0", "3:64", "shown=1"};
    EXPECT_EQ(g_queueLog, later);
}

TEST_F(UiFrameQueueTest, RetiringDestroysAHiddenChildAndAsksAShownOne)
{
    const HFrame queue = Queue(100, 0);
    const HFrame shown = Child(queue, 1);
    const HFrame waiting = Child(queue, 2);
    FrSendMsg(queue, UI_QUEUE_RETIRE, 2, nullptr);
    EXPECT_EQ(FrIsValid(waiting), 0u);
    EXPECT_EQ(UiFrameQueueCurrent(), shown);

    const HFrame third = Child(queue, 3);
    g_queueLog.clear();
    g_queueHideAnswer = 0;   // stays shown, leaves the queue
    FrSendMsg(queue, UI_QUEUE_RETIRE, 1, nullptr);
    EXPECT_EQ(FrIsShown(shown), 1u);
    EXPECT_EQ(FrGetUserValue(shown), UI_QUEUE_NOT_QUEUED);
    EXPECT_EQ(UiFrameQueueCurrent(), third);
    const std::vector<std::string> expected = {"1:65", "3:64", "shown=1"};
    EXPECT_EQ(g_queueLog, expected);
    // A shown child that is not queued is left alone.
    FrSendMsg(queue, UI_QUEUE_RETIRE, 1, nullptr);
    EXPECT_EQ(FrIsValid(shown), 1u);

    // Destroying the shown child hands the turn on; a transient queue goes
    // with its last child.
    const HFrame transient = Queue(101, 0, UI_QUEUE_STYLE_TRANSIENT);
    const HFrame only = Child(transient, 5);
    FrDestroy(third);
    EXPECT_EQ(UiFrameQueueCurrent(), only);
    FrDestroy(only);
    EXPECT_EQ(FrIsValid(transient), 0u);
    EXPECT_EQ(UiFrameQueueCurrent(), 0u);
}

TEST_F(UiFrameQueueTest, TicketsRestartAndWrapUnsigned)
{
    HFrame queue = Queue(100, 0);
    Child(queue, 1);
    Child(queue, 2);
    EXPECT_EQ(UiFrameQueueTicketCounter(), 2u);
    FrDestroy(queue);
    // The list was empty: the next registration restarts the counter.
    queue = Queue(100, 0);
    const HFrame blocker = Child(queue, 1);
    EXPECT_EQ(FrGetUserValue(blocker), 1u);

    UiFrameQueueSetTicketCounter(0xFFFFFFFDu);
    const HFrame high = Child(queue, 2);   // 0xFFFFFFFE
    const HFrame other = Queue(101, 0);
    const HFrame wrapped = Child(other, 3);   // 0xFFFFFFFF is skipped: 0
    EXPECT_EQ(FrGetUserValue(high), 0xFFFFFFFEu);
    EXPECT_EQ(FrGetUserValue(wrapped), 0u);
    EXPECT_EQ(UiFrameQueueTicketCounter(), 0u);
    Done(blocker);
    EXPECT_EQ(UiFrameQueueCurrent(), wrapped);
}

TEST_F(UiFrameQueueTest, PlacementFollowsTheNearestEdge)
{
    struct Case {
        float pos[2], size[2];
        uint32_t flags;
    };
    const float parent[2] = {400, 300};
    const Case cases[] = {
        {{0, 0}, {50, 50}, 0x2 | 0x4},       // bottom-left corner
        {{340, 240}, {50, 50}, 0x8 | 0x10},  // near the top-right
        {{175, 125}, {50, 50}, 0},           // centred
        {{20, 125}, {50, 50}, 0x2},          // near the left edge, centred vertically
        {{100, 125}, {50, 50}, 0},           // its centre nearer the parent's than either edge
        {{175, 0}, {50, 300}, 0x4},          // full height: both edges at 0, the low one wins
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiPlacementFlagsFromRect(c.pos, c.size, parent), c.flags) << c.pos[0] << ',' << c.pos[1];
    }

    // A container near its parent's right edge lays its child against its
    // own right edge; one whose centre is nearer centres it.
    const HFrame parentFrame = FrCreate(0, 0, 50, nullptr, 0, nullptr);
    const float ppos[2] = {0, 0}, psize[2] = {400, 300};
    FrSetPos(parentFrame, ppos, psize);
    const HFrame container = FrCreate(parentFrame, 0, 51, UiPlacementContainerProc, 0, nullptr);
    const float cpos[2] = {290, 100}, csize[2] = {100, 100};
    FrSetPos(container, cpos, csize);
    const UiChildCreateRecord create = {0, 7, QueueTestChildProc, 0};
    HFrame child = 0;
    FrSendMsg(container, UI_PLACEMENT_CREATE, reinterpret_cast<uintptr_t>(&create), &child);
    ASSERT_NE(child, 0u);
    Steps(3);
    float pos[2], size[2], psz[2];
    uint32_t flags = 0;
    FrGetGeometry(child, pos, size, psz, &flags);
    EXPECT_FLOAT_EQ(pos[0], 60);   // 100 - 40
    EXPECT_FLOAT_EQ(pos[1], 40);   // centred: (100 - 20) / 2
    const float middle[2] = {150, 100};
    FrSetPos(container, middle, csize);
    Steps(3);
    FrGetGeometry(child, pos, size, psz, &flags);
    EXPECT_FLOAT_EQ(pos[0], 30);
    HFrame found = 0;
    FrSendMsg(container, UI_PLACEMENT_CHILD, 7, &found);
    EXPECT_EQ(found, child);
    FrSendMsg(container, UI_PLACEMENT_DESTROY, 7, nullptr);
    EXPECT_EQ(FrIsValid(child), 0u);
}

} // namespace
