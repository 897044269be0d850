// UiFrameQueue: see the header.
//
// The placement container keeps its placement flags in its instance. The
// queues share one program-wide state: the registered containers
// (highest priority first, the newest first among equal priorities), the
// ticket counter and the one queued frame being shown.
#include "Products/Kv/UiCtl/UiFrameQueue.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSizeMsg.h"
#include "Engine/Controls/FrUiMsg.h"

namespace {

// Horizontal and vertical flags use separate bits, so one value holds both axes; an axis with
// neither bit set is centred.
constexpr uint32_t kLeft = 0x2, kRight = 0x8, kLow = 0x4, kHigh = 0x10;
constexpr uint32_t kChildStyle = 0x300;

// The flag of one axis: the nearer edge unless the centre is nearer still.
uint32_t AxisFlag(float pos, float size, float parent, uint32_t nearFlag, uint32_t farFlag)
{
    // The three distances compare the rectangle's near edge, far edge and centre with the
    // parent's. With pos 10, size 100 and parent 800 they are 10, 690 and 340, so the near flag is
    // chosen; with pos 350 they are 350, 350 and 0, which gives 0.
    const float nearDistance = std::fabs(pos);
    const float farDistance = std::fabs(pos + size - parent);
    const float centre = std::fabs(pos + size / 2 - parent / 2);
    // Ties go to an edge, and between edges to the near one: a rectangle filling its parent has
    // all three distances 0 and gets nearFlag.
    if (centre >= std::min(nearDistance, farDistance)) return farDistance >= nearDistance ? nearFlag : farFlag;
    return 0;
}

// Each child is measured against the full container size and anchored on its own, so children of
// the same container share an edge and may overlap. In a width of 300 a child 100 wide lands at 0
// for left, 200 for right and 100 for centred.
void LayOutChildren(HFrame frame, uint32_t flags, float width, float height)
{
    const float available[2] = {width, height};
    for (HFrame child = FrGetRelated(frame, FR_REL_FIRST_CREATED); child != 0;
         child = FrGetRelated(frame, FR_REL_NEXT_CREATED, child)) {
        float size[2] = {0, 0};
        FrMeasure(child, available, size);
        float pos[2];
        pos[0] = (flags & kLeft) != 0 ? 0 : (flags & kRight) != 0 ? width - size[0] : (width - size[0]) / 2;
        pos[1] = (flags & kLow) != 0 ? 0 : (flags & kHigh) != 0 ? height - size[1] : (height - size[1]) / 2;
        FrSetPos(child, pos, size);
    }
}

// Frame queues ----------------------------------------------------------------

struct Queue {
    // A handle only: the entry lasts from Register to Unregister and does not own the frame.
    HFrame frame;
    int32_t priority;
};
// Kept in descending priority by Register; ChooseNext relies on that order to stop early.
std::vector<Queue> g_queues;
// The last ticket given, so the next one is this plus one.
uint32_t g_ticketCounter = 0;
// The frame that holds the turn, or 0. It can be hidden and still hold it, after UI_QUEUED_HIDE,
// and while it is set ChooseNext shows nothing else.
HFrame g_current = 0;

bool IsQueued(HFrame child) { return FrGetUserValue(child) != UI_QUEUE_NOT_QUEUED; }

// Increments before storing, so the first ticket after a reset to 0 is 1.
void GiveTicket(HFrame child)
{
    ++g_ticketCounter;
    // The value that means "not queued" must not be given as a ticket, or the child would never be
    // picked; the counter goes from 0xFFFFFFFE straight to 0.
    if (g_ticketCounter == UI_QUEUE_NOT_QUEUED) g_ticketCounter = 0;
    FrSetUserValue(child, g_ticketCounter);
}

void BroadcastShown(uint32_t shown)
{
    FrUiBroadcast<UI_MSG_QUEUED_FRAME_SHOWN>(shown);
}

void Show(HFrame child)
{
    // Set before the child is told: if it raises UI_QUEUED_DONE while handling the message,
    // Dequeue must find it as the current frame to pass the turn on.
    g_current = child;
    FrShow(child, 1);
    FrSendMsg(child, UI_QUEUED_SHOWN, 0, nullptr);
    // The child may have left the queue or died while it was told.
    BroadcastShown(1);
    if (FrIsValid(child) != 0) {
        const HFrame container = FrGetParent(child);
        if (container != 0) FrInvalidateSize(container);
    }
}

// The first queued child of a container in creation order.
HFrame Candidate(HFrame container)
{
    // Picks by sibling order and not by ticket, which is why Enqueue and Dequeue also reorder the
    // child. Children being destroyed are passed over, so a dying frame is not shown.
    for (HFrame child = FrGetRelated(container, FR_REL_FIRST_CREATED); child != 0;
         child = FrGetRelated(container, FR_REL_NEXT_CREATED, child))
        if (IsQueued(child) && FrIsDestroying(child) == 0) return child;
    return 0;
}

// Finds the lowest ticket among the first queued children of the highest-priority containers that
// have one, and does nothing while a frame holds the turn. With priorities 5, 5, 3 and candidate
// tickets 9, 4, 1 it shows ticket 4; the priority 3 queue is not looked at.
void ChooseNext()
{
    if (g_current != 0) return;
    HFrame best = 0;
    uint32_t bestTicket = 0;
    int32_t bestPriority = 0;
    for (const Queue& queue : g_queues) {
        // Only stops once something is found, so containers with nothing queued let lower
        // priorities have their turn.
        if (best != 0 && queue.priority < bestPriority) break;
        const HFrame candidate = Candidate(queue.frame);
        if (candidate == 0) continue;
        const uint32_t ticket = FrGetUserValue(candidate);
        if (best == 0 || ticket < bestTicket) {
            best = candidate;
            bestTicket = ticket;
            bestPriority = queue.priority;
        }
    }
    if (best != 0) Show(best);
}

// Takes a child out of its queue and, if it held the turn, hands the turn on. With hide false the
// child stays visible, even if another frame is then shown.
void Dequeue(HFrame child, bool hide)
{
    // A child being destroyed only leaves the queue.
    const bool dying = FrIsDestroying(child) != 0;
    // Cleared before ChooseNext runs, otherwise the same child could be picked again at once.
    FrSetUserValue(child, UI_QUEUE_NOT_QUEUED);
    if (!dying) FrReorderChild(child, FR_REORDER_BEFORE, 0);
    if (hide) {
        if (!dying) FrShow(child, 0);
        // Sent before the next frame is chosen, so listeners hear 0 for the old frame before 1 for
        // its successor. It goes out for a dying child too, although FrShow is skipped.
        BroadcastShown(0);
    }
    // A child that was only waiting leaves without disturbing the frame being shown.
    if (child == g_current) {
        g_current = 0;
        ChooseNext();
    }
}

// Ignores a child already waiting or current, so repeated requests neither renew its ticket nor
// cost it its place.
void Enqueue(HFrame child)
{
    if (child == g_current || IsQueued(child)) return;
    GiveTicket(child);
    FrReorderChild(child, FR_REORDER_BEFORE, 0);
    ChooseNext();
}

bool IsRegistered(HFrame frame)
{
    return std::any_of(g_queues.begin(), g_queues.end(), [frame](const Queue& q) { return q.frame == frame; });
}

void Register(HFrame frame, int32_t priority)
{
    // With no container registered there are no earlier tickets to compare with, so numbering can
    // restart.
    if (g_queues.empty()) g_ticketCounter = 0;
    // Before the first container of the same or a lower priority: the
    // newest first among equals.
    const auto at = std::find_if(g_queues.begin(), g_queues.end(),
                                 [priority](const Queue& q) { return q.priority <= priority; });
    // For example, a new priority 3 container joining 5, 3, 3 goes in at index 1, ahead of the
    // older threes.
    g_queues.insert(at, Queue{frame, priority});
    FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
}

void Unregister(HFrame frame)
{
    const auto at = std::find_if(g_queues.begin(), g_queues.end(), [frame](const Queue& q) { return q.frame == frame; });
    ED_ASSERT_MSG(at != g_queues.end(), "UiFrameQueue: a container unregistered that was never registered");
    if (at == g_queues.end()) return;
    // Erased before ChooseNext, so the departing container's children cannot be chosen. A current
    // frame inside it just loses the turn; it is neither hidden nor announced here.
    g_queues.erase(at);
    if (g_current != 0 && FrGetParent(g_current) == frame) {
        g_current = 0;
        ChooseNext();
    }
}

HFrame CreateQueued(HFrame frame, const UiChildCreateRecord* create)
{
    HFrame child = 0;
    // FrameQueue::OnMessage does not answer this message, so it reaches the base container, which
    // creates the child and writes the handle.
    FrSendMsg(frame, UI_PLACEMENT_CREATE, reinterpret_cast<uintptr_t>(create), &child);
    if (child == 0 || FrIsValid(child) == 0) return 0;
    FrShow(child, 0);
    // A child whose user value is already UI_QUEUE_NOT_QUEUED after creation opts out: it is
    // returned hidden and without a ticket, and can join later with UI_QUEUED_ENQUEUE.
    if (!IsQueued(child)) return child;
    GiveTicket(child);
    // The new child is shown at once if no frame holds the turn. Otherwise it waits, and the
    // current frame is told only when it sits in this same container.
    if (g_current == 0)
        Show(child);
    else if (FrGetParent(g_current) == frame)
        FrSendMsg(g_current, UI_QUEUED_NEWER_WAITING, 0, nullptr);
    return child;
}

void Retire(HFrame frame, int32_t childId)
{
    const HFrame child = FrGetChildById(frame, childId);
    if (child == 0) return;
    // A hidden child is destroyed outright, queued or not, without being asked.
    if (FrIsShown(child) == 0) {
        FrDestroy(child);
        return;
    }
    if (!IsQueued(child)) return;
    // Preset to 1, so a child that leaves the query unanswered is hidden; writing 0 keeps it
    // visible while it still leaves the queue.
    uint32_t hide = 1;
    FrSendMsg(child, UI_QUEUED_HIDE_QUERY, 0, &hide);
    // The child may have been destroyed while handling the query.
    if (FrIsValid(child) != 0) Dequeue(child, hide != 0);
}

bool OnlyChild(HFrame frame, HFrame child)
{
    for (HFrame other = FrGetRelated(frame, FR_REL_FIRST_CREATED); other != 0;
         other = FrGetRelated(frame, FR_REL_NEXT_CREATED, other))
        if (other != child) return false;
    return true;
}

void QueueChildNotify(HFrame frame, const FrNotifyRecord* notify)
{
    const HFrame child = notify->frame;
    switch (notify->code) {
    case FR_NOTIFY_DESTROYED: {
        // Worked out before Dequeue, which sends messages and may show another frame, so the set
        // of children could change meanwhile.
        const bool transient = FrTestStyle(frame, UI_QUEUE_STYLE_TRANSIENT) != 0 && OnlyChild(frame, child);
        Dequeue(child, true);
        if (transient && FrIsDestroying(frame) == 0) FrDestroy(frame);
        break;
    }
    case UI_QUEUED_DONE: Dequeue(child, true); break;
    case UI_QUEUED_RELEASE: Dequeue(child, false); break;
    // The ticket and g_current stay as they are, so the other queued frames keep waiting.
    case UI_QUEUED_HIDE:
        FrShow(child, 0);
        BroadcastShown(0);
        break;
    case UI_QUEUED_ENQUEUE: Enqueue(child); break;
    case UI_QUEUED_IS_CURRENT: {
        auto* const answer = reinterpret_cast<uint32_t*>(notify->arg);
        ED_ASSERT_MSG(answer != nullptr, "UiFrameQueue: no answer word for the current-frame question");
        if (answer != nullptr) *answer = child == g_current ? 1 : 0;
        break;
    }
    case UI_QUEUED_HAS_NEXT: {
        auto* const answer = reinterpret_cast<uint32_t*>(notify->arg);
        ED_ASSERT_MSG(answer != nullptr, "UiFrameQueue: no answer word for the next-sibling question");
        if (answer == nullptr) break;
        *answer = 0;
        // Looks only at later siblings in this container; frames waiting in other queues do not
        // count.
        for (HFrame next = FrGetRelated(frame, FR_REL_NEXT_CREATED, child); next != 0;
             next = FrGetRelated(frame, FR_REL_NEXT_CREATED, next))
            if (IsQueued(next)) {
                *answer = 1;
                break;
            }
        break;
    }
    default:
        break;
    }
}

} // namespace

// In an 800 by 600 parent, a 100 by 100 rectangle at (10, 500) is nearest the left and high edges:
// 0x2 | 0x10 = 0x12.
uint32_t UiPlacementFlagsFromRect(const float* pos, const float* size, const float* parentSize)
{
    return AxisFlag(pos[0], size[0], parentSize[0], kLeft, kRight) |
           AxisFlag(pos[1], size[1], parentSize[1], kLow, kHigh);
}

namespace {

// The placement container: its placement flags, laid out from on each
// client size.
class PlacementContainer : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override { FrSetMouseFlags(frame, 0, 0xFFFFFFFFu); }

    void OnPlaced(uintptr_t arg) override
    {
        const auto* const placed = reinterpret_cast<const FrPlacedMsg*>(arg);
        if (placed == nullptr) return;
        const float pos[2] = {placed->x, placed->y}, size[2] = {placed->width, placed->height};
        const float parent[2] = {placed->parentWidth, placed->parentHeight};
        const uint32_t next = UiPlacementFlagsFromRect(pos, size, parent);
        // A move that keeps the same nearest edges asks for no new layout.
        if (next != flags) {
            flags = next;
            FrInvalidateSize(frame);
        }
    }

    void OnClientSize(uintptr_t arg) override
    {
        CtlOnClientSize(arg, [this](float width, float height) { LayOutChildren(frame, flags, width, height); });
    }

    // The measure and the container's own messages: answered without the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case FR_MSG_MEASURE:
            CtlOnMeasure(arg, [](const FrMeasureMsg* measure) {
                measure->size[0] = measure->width;
                measure->size[1] = measure->height;
            });
            return true;
        case UI_PLACEMENT_CREATE: {
            const auto* const create = reinterpret_cast<const UiChildCreateRecord*>(arg);
            ED_ASSERT_MSG(create != nullptr, "UiPlacementContainer: no creation record");
            if (create == nullptr) return true;
            const HFrame child = FrCreate(frame, create->style | kChildStyle, create->childId, create->proc,
                                          create->param, nullptr);
            // The caller gets 0 if the child did not survive its own creation.
            if (out != nullptr) *static_cast<HFrame*>(out) = FrIsValid(child) != 0 ? child : 0;
            return true;
        }
        case UI_PLACEMENT_DESTROY: {
            const HFrame child = FrGetChildById(frame, static_cast<int32_t>(arg));
            ED_ASSERT_MSG(child != 0, "UiPlacementContainer: no child of that id to destroy");
            if (child != 0) FrDestroy(child);
            return true;
        }
        case UI_PLACEMENT_CHILD:
            ED_ASSERT_MSG(out != nullptr, "UiPlacementContainer: no out for the child");
            if (out != nullptr) *static_cast<HFrame*>(out) = FrGetChildById(frame, static_cast<int32_t>(arg));
            return true;
        default:
            return false;
        }
    }

private:
    // Zero centres the children on both axes until the first OnPlaced.
    uint32_t flags = 0;
};

// A frame queue: registered from its attachment (with its priority, the
// creation parameter) to its detachment.
class FrameQueue : public CtlInstanceOps {
public:
    // Messages that FrameQueue does not answer go on to the placement container, which supplies
    // the layout, the measure and messages 64 to 66.
    static void ClassInfo(FrClassInfo* info) { info->base = UiPlacementContainerProc; }

    void OnAttach(const uintptr_t* param) override
    {
        ED_ASSERT_MSG(param != nullptr, "UiFrameQueue: no creation parameter");
        Register(frame, param != nullptr ? static_cast<int32_t>(*param) : 0);
    }
    void OnDetach() override { Unregister(frame); }

    void OnChildNotify(const FrNotifyRecord* notify) override
    {
        // Accepts direct children only, and only while registered: once OnDetach has unregistered
        // the frame, late notifications must not touch the shared queue state.
        if (notify != nullptr && notify->frame != 0 && FrGetParent(notify->frame) == frame && IsRegistered(frame))
            QueueChildNotify(frame, notify);
    }

    // The queue's own messages: answered without the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case UI_QUEUE_DESTROY_ALL:
            FrDestroyChildren(frame);
            return true;
        case UI_QUEUE_RETIRE:
            Retire(frame, static_cast<int32_t>(arg));
            return true;
        case UI_QUEUE_CREATE: {
            const auto* const create = reinterpret_cast<const UiChildCreateRecord*>(arg);
            ED_ASSERT_MSG(create != nullptr, "UiFrameQueue: no creation record");
            const HFrame child = create != nullptr ? CreateQueued(frame, create) : 0;
            if (out != nullptr) *static_cast<HFrame*>(out) = child;
            return true;
        }
        case UI_QUEUE_CHILD:
            ED_ASSERT_MSG(out != nullptr, "UiFrameQueue: no out for the child");
            if (out != nullptr) *static_cast<HFrame*>(out) = FrGetChildById(frame, static_cast<int32_t>(arg));
            return true;
        default:
            return false;
        }
    }
};

} // namespace

uint32_t UiPlacementContainerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<PlacementContainer>::Proc(record, arg, out);
}

uint32_t UiFrameQueueProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<FrameQueue>::Proc(record, arg, out);
}

HFrame UiFrameQueueCurrent() { return g_current; }
uint32_t UiFrameQueueTicketCounter() { return g_ticketCounter; }

// Test hook: the counter's next ticket follows value.
void UiFrameQueueSetTicketCounter(uint32_t value) { g_ticketCounter = value; }
