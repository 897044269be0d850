// FrTimer: frame timers. A timer fires once, as message 49, after its
// interval of interface time; the time advances once per UI step with the
// step's raw elapsed seconds.
//
// Every frame with at least one timer is in the global list, in the order in
// which it last set a timer. A pass moves the whole list aside and takes the
// frames back one by one, each put back at the end of the global list before
// its timers are walked; a frame that is still waiting for its turn keeps its
// place when it sets a timer meanwhile (so its older timers still advance in
// this pass). The walk over a frame's timers keeps a marker node just behind
// the node being handled, so a message 49 handler may set, kill or fire any
// timer. A timer set during the pass (by any frame) is stamped with the pass
// and first advanced at the next pass: so a timer re-set from its own message
// 49 never fires twice in one step, and a pass always ends.

#include <cmath>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/FrInt.h"

namespace {

// A timer (or, with marker set, a walk's marker).
struct FrTimerNode {
    ListNode link;          // in the frame's timer list
    int32_t id;
    float interval;         // seconds
    float elapsed;          // seconds counted so far
    uint32_t pass;          // the pass during which it was set, else 0
    uint32_t marker;
};

struct FrTimerGlobals {
    List frames;            // FrTimerList of frames with timers (globalLink)
    MemPool pool;           // FrTimerNode records
    uint32_t pass = 0;      // number of the current or last pass
    bool running = false;

    FrTimerGlobals() { ListInitAt(&frames, offsetof(FrTimerList, globalLink)); }
};

FrTimerGlobals& G()
{
    static FrTimerGlobals* globals = new FrTimerGlobals();
    return *globals;
}

bool HasTimers(const FrTimerList* timers)
{
    for (auto* node = ListHeadT<FrTimerNode>(&timers->nodes); node != nullptr;
         node = ListNextT(&timers->nodes, node)) {
        if (node->marker == 0) return true;
    }
    return false;
}

void FreeNode(FrTimerList* timers, FrTimerNode* node)
{
    ListUnlink(&timers->nodes, node);
    MemPoolFree(&G().pool, node);
}

// The frame leaves the global list (or a pass's list) when it has no timer left.
void LeaveWhenEmpty(FrTimerList* timers)
{
    if (HasTimers(timers)) return;
    ListUnlink(&G().frames, timers);
    timers->walking = 0;
}

// The next timer after the marker (markers skipped), null at the end.
FrTimerNode* NextAfter(FrTimerList* timers, FrTimerNode* marker)
{
    auto* node = ListNextT(&timers->nodes, marker);
    while (node != nullptr && node->marker != 0) node = ListNextT(&timers->nodes, node);
    return node;
}

// Walks one frame's timers; false when the frame died during a message 49.
bool WalkFrame(FrTimerList* timers, float dt, uint32_t pass)
{
    CFrame* const frame = timers->owner;
    const HFrame handle = FrHandleOf(frame);
    FrTimerNode marker = {};
    ListLinkInitAt(&marker, offsetof(FrTimerNode, link));
    marker.marker = 1;
    ListLink(&timers->nodes, &marker, LIST_LINK_AFTER, nullptr);
    while (FrTimerNode* node = NextAfter(timers, &marker)) {
        ListLink(&timers->nodes, &marker, LIST_LINK_AFTER, node);
        if (node->pass == pass) continue;
        node->elapsed += dt;
        if (node->elapsed < node->interval) continue;
        const FrTimerMsg message = {node->id, node->elapsed};
        FreeNode(timers, node);
        FrSendFrameMsg(frame, FR_MSG_TIMER, reinterpret_cast<uintptr_t>(&message), nullptr);
        // The frame's teardown unlinked the marker with its timers.
        if (FrIsValid(handle) == 0) return false;
    }
    ListUnlink(&timers->nodes, &marker);
    return true;
}

} // namespace

void FrTimersInit(CFrame* frame)
{
    FrTimerList* const timers = &frame->timers;
    timers->owner = frame;
    ListInitAt(&timers->nodes, offsetof(FrTimerNode, link));
    ListLinkInitAt(timers, offsetof(FrTimerList, globalLink));
    timers->walking = 0;
}

void FrTimersAdvance(float dt)
{
    FrTimerGlobals& g = G();
    ED_ASSERT_MSG(dt >= 0.0f && std::isfinite(dt), "FrTimersAdvance: bad elapsed time");
    ED_ASSERT_MSG(!g.running, "FrTimersAdvance: re-entered");
    g.running = true;
    const uint32_t pass = ++g.pass;
    List waiting;
    ListInitAt(&waiting, offsetof(FrTimerList, globalLink));
    ListSplice(&waiting, &g.frames, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    for (auto* timers = ListHeadT<FrTimerList>(&waiting); timers != nullptr; timers = ListNextT(&waiting, timers))
        timers->walking = 1;
    while (auto* timers = ListHeadT<FrTimerList>(&waiting)) {
        ListLink(&g.frames, timers, LIST_LINK_BEFORE, nullptr);
        timers->walking = 0;
        if (WalkFrame(timers, dt, pass)) LeaveWhenEmpty(timers);
    }
    g.running = false;
}

void FrTimersTeardown(CFrame* frame)
{
    FrTimerList* const timers = &frame->timers;
    while (auto* node = ListHeadT<FrTimerNode>(&timers->nodes)) {
        if (node->marker != 0)
            ListUnlink(&timers->nodes, node);
        else
            FreeNode(timers, node);
    }
    ListUnlink(&G().frames, timers);
    timers->walking = 0;
}

void FrKillAllTimers()
{
    FrTimerGlobals& g = G();
    ED_ASSERT_MSG(!g.running, "FrKillAllTimers: timers are running");
    while (auto* timers = ListHeadT<FrTimerList>(&g.frames)) FrTimersTeardown(timers->owner);
}

uint32_t FrTimerCount(HFrame frame)
{
    const FrTimerList* const timers = &FrResolve(frame)->timers;
    uint32_t count = 0;
    for (auto* node = ListHeadT<FrTimerNode>(&timers->nodes); node != nullptr; node = ListNextT(&timers->nodes, node))
        count += node->marker == 0 ? 1 : 0;
    return count;
}

void FrSetTimer(HFrame frame, int32_t id, float interval)
{
    FrTimerGlobals& g = G();
    ED_ASSERT_MSG(interval >= 0.0f && std::isfinite(interval), "FrSetTimer: bad interval");
    FrTimerList* const timers = &FrResolve(frame)->timers;
    auto* const node = static_cast<FrTimerNode*>(MemPoolAlloc(&g.pool, sizeof(FrTimerNode), __FILE_NAME__));
    *node = FrTimerNode{};
    ListLinkInitAt(node, offsetof(FrTimerNode, link));
    node->id = id;
    node->interval = interval;
    node->elapsed = 0.0f;
    node->pass = g.running ? g.pass : 0;
    ListLink(&timers->nodes, node, LIST_LINK_BEFORE, nullptr);
    if (timers->walking == 0) ListLink(&g.frames, timers, LIST_LINK_BEFORE, nullptr);
}

void FrKillTimer(HFrame frame, int32_t id)
{
    FrTimerList* const timers = &FrResolve(frame)->timers;
    auto* node = ListHeadT<FrTimerNode>(&timers->nodes);
    while (node != nullptr) {
        auto* const next = ListNextT(&timers->nodes, node);
        if (node->marker == 0 && node->id == id) FreeNode(timers, node);
        node = next;
    }
    LeaveWhenEmpty(timers);
}
