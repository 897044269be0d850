// The frame object: handles and their delayed release, the child orders and
// indexes, FrGetRelated, reordering, walks with markers, closing and the
// destruction sequence, also when procedures destroy frames from inside it.

#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/FrRecorder.h"

#include "Base/rtl/Str.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

#define EXPECT_FRAME_ASSERTS(check, ...) KV_EXPECT_ASSERTS("FrFrame\\.cpp", check, __VA_ARGS__)

using FrFrame = FrTest;

HFrame Child(HFrame parent, int32_t id = 0, const char16_t* name = nullptr, FrProc proc = nullptr)
{
    return FrCreate(parent, 0, id, proc, 0, name);
}

std::vector<HFrame> Children(HFrame parent, uint32_t first, uint32_t next)
{
    std::vector<HFrame> out;
    for (HFrame f = FrGetRelated(parent, first); f != 0; f = FrGetRelated(parent, next, f)) out.push_back(f);
    return out;
}

std::vector<HFrame> CreationOrder(HFrame parent) { return Children(parent, 1, 5); }
std::vector<HFrame> SiblingOrder(HFrame parent) { return Children(parent, 0, 2); }

TEST_F(FrFrame, HandlesAreReleasedAtTheNextStepMostRecentFirst)
{
    EXPECT_EQ(FrIsValid(0), 0u);
    EXPECT_EQ(FrIsValid(0xFFFFFFFF), 0u);
    EXPECT_EQ(FrIsValid(root), 1u);
    const HFrame a = Child(0, 7);
    const HFrame b = Child(0, 8);
    EXPECT_EQ(FrGetChildById(0, 7), a);  // 0 searches the root's children
    EXPECT_EQ(FrGetParent(a), root);
    EXPECT_EQ(FrGetParent(root), 0u);
    FrDestroy(a);
    FrDestroy(b);
    EXPECT_EQ(FrIsValid(a), 0u);
    EXPECT_EQ(FrIsValid(b), 0u);
    FrDestroy(a);  // a dead handle is accepted and ignored
    const HFrame c = Child(0);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    FrReleaseHandles();
    EXPECT_EQ(Child(0), b);
    EXPECT_EQ(Child(0), a);
}

TEST_F(FrFrame, ResolvingABadHandleAsserts)
{
    const HFrame a = Child(0);
    FrDestroy(a);
    EXPECT_FRAME_ASSERTS("invalid frame handle", FrGetChildId(a));
    EXPECT_FRAME_ASSERTS("null frame", FrTestStyle(0, 1));
}

TEST_F(FrFrame, SiblingOrderFollowsOrderingValuesCreationOrderForTies)
{
    const HFrame p = Child(0);
    std::vector<HFrame> f;
    for (int32_t order : {0, 5, 0}) {
        f.push_back(Child(p));
        FrSetOrder(f.back(), order);
    }
    EXPECT_EQ(SiblingOrder(p), (std::vector<HFrame>{f[0], f[2], f[1]}));
    EXPECT_EQ(CreationOrder(p), (std::vector<HFrame>{f[0], f[1], f[2]}));
    // Raising the first to 5 puts it behind the other 5; lowering moves it back.
    FrSetOrder(f[0], 5);
    EXPECT_EQ(SiblingOrder(p), (std::vector<HFrame>{f[2], f[1], f[0]}));
    FrSetOrder(f[0], -1);
    EXPECT_EQ(SiblingOrder(p), (std::vector<HFrame>{f[0], f[2], f[1]}));
    // The drawing cache's walk: next sibling and whether its value differs.
    bool changed = true;
    CFrame* next = FrNextSiblingLevel(FrResolve(f[0]), &changed);
    EXPECT_EQ(FrHandleOf(next), f[2]);
    EXPECT_TRUE(changed);
    next = FrNextSiblingLevel(FrResolve(f[2]), &changed);
    EXPECT_EQ(FrHandleOf(next), f[1]);
    EXPECT_TRUE(changed);
    EXPECT_EQ(FrNextSiblingLevel(FrResolve(f[1]), &changed), nullptr);
    EXPECT_FALSE(changed);
}

TEST_F(FrFrame, ChildIdsFindTheEarliestLiveChild)
{
    const HFrame p = Child(0);
    const HFrame first = Child(p, 3);
    const HFrame second = Child(p, 3);
    Child(0, 3);  // same id under another parent
    EXPECT_EQ(FrGetChildById(p, 3), first);
    EXPECT_EQ(FrGetChildById(p, 4), 0u);
    FrDestroy(first);
    EXPECT_EQ(FrGetChildById(p, 3), second);
    FrDestroy(second);
    EXPECT_EQ(FrGetChildById(p, 3), 0u);
    EXPECT_EQ(FrGetChildId(Child(p, -9)), -9);
}

TEST_F(FrFrame, OnlyTheFirstSiblingOfANameIsFoundByName)
{
    const HFrame p = Child(0);
    const HFrame ok = Child(p, 1, u"Ok");
    const HFrame OK = Child(p, 2, u"OK");
    CFrame* const parent = FrResolve(p);
    EXPECT_EQ(FrHandleOf(FrFindChildByName(parent, StrHashIW(u"oK"))), ok);
    FrDestroy(ok);
    EXPECT_EQ(FrFindChildByName(parent, StrHashIW(u"OK")), nullptr);
    EXPECT_TRUE(FrIsValid(OK));
    // A name is looked up under its own parent only.
    const HFrame other = Child(0, 1, u"Cancel");
    EXPECT_EQ(FrFindChildByName(parent, StrHashIW(u"Cancel")), nullptr);
    EXPECT_EQ(FrHandleOf(FrFindChildByName(FrResolve(root), StrHashIW(u"cancel"))), other);
}

TEST_F(FrFrame, GetRelatedKinds)
{
    // Four children created c0..c3 with ordering values 2, 0, 1, 0:
    // creation order c0 c1 c2 c3, sibling order c1 c3 c2 c0.
    const HFrame p = Child(0);
    HFrame c[4];
    const int32_t orders[4] = {2, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        c[i] = Child(p, i);
        FrSetOrder(c[i], orders[i]);
    }
    struct Case {
        uint32_t kind;
        int ref;       // index of the reference child, -1 for none
        int expected;  // index of the result, -1 for 0
    };
    const Case cases[] = {
        {0, -1, 1}, {1, -1, 0}, {2, 1, 3}, {2, 2, 0}, {2, 0, -1}, {3, -1, 3}, {4, 3, 1}, {4, 1, -1},
        {5, 0, 1},  {5, 3, -1}, {6, 1, 0}, {6, 0, -1}, {7, -1, 0},
    };
    for (const Case& t : cases) {
        const HFrame result = FrGetRelated(p, t.kind, t.ref < 0 ? 0 : c[t.ref]);
        EXPECT_EQ(result, t.expected < 0 ? 0u : c[t.expected]) << "kind " << t.kind << " ref " << t.ref;
    }
    const HFrame leaf = c[0];
    for (uint32_t kind : {0u, 1u, 3u, 7u}) EXPECT_EQ(FrGetRelated(leaf, kind), 0u);
    EXPECT_FRAME_ASSERTS("FrGetRelated: unknown kind", FrGetRelated(p, 8));
}

TEST_F(FrFrame, ReorderChildModes)
{
    const HFrame p = Child(0);
    const HFrame a = Child(p), b = Child(p), c = Child(p);
    struct Case {
        HFrame frame;
        uint32_t mode;
        HFrame ref;
        std::vector<HFrame> expected;
    };
    const Case cases[] = {
        {c, 0, 0, {c, a, b}},  // after nothing: first
        {c, 1, 0, {a, b, c}},  // before nothing: last
        {a, 0, b, {b, a, c}},  // directly after b
        {c, 1, b, {c, b, a}},  // directly before b
        {a, 7, c, {c, b, a}},  // other modes do nothing
        {b, 0, b, {c, b, a}},  // relative to itself: stays
    };
    for (const Case& t : cases) {
        FrReorderChild(t.frame, t.mode, t.ref);
        EXPECT_EQ(CreationOrder(p), t.expected) << "mode " << t.mode;
    }
    // The sibling order is not touched.
    EXPECT_EQ(SiblingOrder(p), (std::vector<HFrame>{a, b, c}));
    const HFrame stranger = Child(0);
    EXPECT_FRAME_ASSERTS("FrReorderChild: reference of another parent", FrReorderChild(a, 0, stranger));
    EXPECT_FRAME_ASSERTS("FrReorderChild: frame without a parent", FrReorderChild(root, 0, 0));
}

TEST_F(FrFrame, IsDescendant)
{
    const HFrame p = Child(0), c = Child(p), g = Child(c), s = Child(0);
    EXPECT_EQ(FrIsDescendant(c, c), 1u);
    EXPECT_EQ(FrIsDescendant(p, g), 1u);
    EXPECT_EQ(FrIsDescendant(root, g), 1u);
    EXPECT_EQ(FrIsDescendant(g, p), 0u);
    EXPECT_EQ(FrIsDescendant(s, g), 0u);
    EXPECT_EQ(FrIsDescendant(0, g), 0u);
    EXPECT_EQ(FrIsDescendant(p, 0), 0u);
}

TEST_F(FrFrame, StyleAndStateWords)
{
    const HFrame f = FrCreate(0, FR_STYLE_HIDDEN | FR_STYLE_DISABLED | 0x1800, 0, nullptr, 0, nullptr);
    CFrame* const frame = FrResolve(f);
    EXPECT_EQ(frame->state, FR_STATE_INITIAL | FR_STATE_ALIVE | FR_STATE_HIDDEN | FR_STATE_DISABLED);
    EXPECT_EQ(FrTestStyle(f, 0x1001), 0x1001u);
    EXPECT_EQ(FrIsDestroying(f), 0u);
    // (set OR (old AND NOT clear)) XOR toggle
    FrSetState(frame, 0x1, 0x200 | 0x10, 0x20000 | 0x1);
    EXPECT_EQ(frame->state, FR_STATE_INITIAL | FR_STATE_ALIVE | FR_STATE_TRANSPARENT);
    EXPECT_EQ(FrResolve(Child(0))->state, FR_STATE_INITIAL | FR_STATE_ALIVE);
}

// The frames that got message 2 with 1 (activated) since the trace was cleared.
std::vector<HFrame> Activated()
{
    std::vector<HFrame> frames;
    for (const RecCall& call : RecTraceOf(FR_MSG_ACTIVATE))
        if (call.arg == 1) frames.push_back(call.frame);
    return frames;
}

TEST_F(FrFrame, TopLevelFramesFormTheActiveListAndAreActivated)
{
    const HFrame a = FrCreate(0, FR_STYLE_TOP_LEVEL, 0, RecProcAt(0), 0, nullptr);
    const HFrame b = FrCreate(0, FR_STYLE_TOP_LEVEL, 0, RecProcAt(0), 0, nullptr);
    const HFrame plain = Child(a);
    // A new frame enters at the front and is activated before its procedures
    // are attached: message 2 reaches nobody.
    EXPECT_TRUE(RecTraceOf(FR_MSG_ACTIVATE).empty());
    EXPECT_EQ(FrHandleOf(FrActiveBack()), a);
    EXPECT_EQ(FrHandleOf(FrActiveFront()), b);
    EXPECT_EQ(FrActiveInFront(FrResolve(a)), FrResolve(b));
    FrActiveMoveInFrontOf(FrResolve(a), FrResolve(b));
    EXPECT_EQ(FrHandleOf(FrActiveFront()), a);
    FrActiveMoveInFrontOf(FrResolve(a), nullptr);
    EXPECT_EQ(FrHandleOf(FrActiveBack()), a);
    // Destroying the front frame activates the one behind it first.
    RecTrace().clear();
    FrDestroy(b);
    EXPECT_EQ(Activated(), (std::vector<HFrame>{a}));
    EXPECT_EQ(FrActiveFront(), FrResolve(a));
    // A frame that is not the front leaves without activation.
    const HFrame c = FrCreate(0, FR_STYLE_TOP_LEVEL, 0, RecProcAt(0), 0, nullptr);
    RecTrace().clear();
    FrDestroy(a);
    EXPECT_TRUE(Activated().empty());
    EXPECT_FALSE(FrIsValid(plain));
    EXPECT_EQ(FrActiveBack(), FrResolve(c));
    EXPECT_EQ(FrActiveBehind(FrResolve(c)), nullptr);
}

TEST_F(FrFrame, ChildWalkSurvivesCreationAndDestruction)
{
    const HFrame p = Child(0);
    const HFrame a = Child(p, 1), b = Child(p, 2), c = Child(p, 3);
    FrChildWalk walk;
    FrChildWalkBegin(&walk, FrResolve(p), FR_ORDER_CREATED);
    // Other walks skip the marker.
    EXPECT_EQ(CreationOrder(p), (std::vector<HFrame>{a, b, c}));
    EXPECT_EQ(FrGetRelated(p, 1), a);
    std::vector<HFrame> seen;
    HFrame added = 0;
    while (CFrame* f = FrChildWalkNext(&walk)) {
        seen.push_back(FrHandleOf(f));
        if (FrHandleOf(f) == a) {
            FrDestroy(a);  // the current child
            FrDestroy(b);  // the next one
            added = Child(p, 4);
        }
    }
    FrChildWalkEnd(&walk);
    EXPECT_EQ(seen, (std::vector<HFrame>{a, c, added}));
    EXPECT_EQ(CreationOrder(p), (std::vector<HFrame>{c, added}));

    // Sibling order, and the parent destroyed during the walk.
    FrChildWalk walk2;
    FrChildWalkBegin(&walk2, FrResolve(p), FR_ORDER_SIBLING);
    EXPECT_EQ(FrHandleOf(FrChildWalkNext(&walk2)), c);
    FrDestroy(p);
    EXPECT_EQ(FrChildWalkNext(&walk2), nullptr);
    FrChildWalkEnd(&walk2);
}

// Closing -----------------------------------------------------------------------------

TEST_F(FrFrame, CloseAskTheFrameThenItsParent)
{
    // A refuses in message 7 while refuseOwn is set; B (the parent) refuses
    // notification 1 while refuseParent is set.
    bool refuseOwn = false;
    bool refuseParent = false;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t, void* out) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_CLOSE_QUERY) {
            EXPECT_EQ(*static_cast<uint32_t*>(out), 0u);
            if (refuseOwn) *static_cast<uint32_t*>(out) = 1;
        }
        return std::nullopt;
    };
    Rec(1).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_CHILD_NOTIFY) {
            const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (n->code == FR_NOTIFY_CLOSE && refuseParent) *reinterpret_cast<uint32_t*>(n->data) = 1;
        }
        return std::nullopt;
    };
    const HFrame parent = Child(0, 0, nullptr, RecProcAt(1));
    const HFrame f = Child(parent, 5, nullptr, RecProcAt(0));
    RecTrace().clear();
    refuseOwn = true;
    EXPECT_EQ(FrClose(f), 0u);
    EXPECT_TRUE(FrIsValid(f));
    EXPECT_TRUE(RecTraceOf(FR_MSG_CHILD_NOTIFY).empty());  // the parent was not asked
    refuseOwn = false;
    refuseParent = true;
    EXPECT_EQ(FrClose(f), 0u);
    EXPECT_TRUE(FrIsValid(f));
    refuseParent = false;
    RecTrace().clear();
    EXPECT_EQ(FrClose(f), 1u);
    EXPECT_FALSE(FrIsValid(f));
    const std::vector<RecCall> expected = {
        {'A', f, FR_MSG_CLOSE_QUERY, 0, 0},      {'A', f, FR_MSG_OWN_NOTIFY, 0, kAnyArg},
        {'B', parent, FR_MSG_CHILD_NOTIFY, 0, kAnyArg}, {'A', f, FR_MSG_OWN_NOTIFY, 0, kAnyArg},
        {'B', parent, FR_MSG_CHILD_NOTIFY, 0, kAnyArg}, {'A', f, FR_MSG_DETACH, 0, 0},
    };
    EXPECT_EQ(RecTrace(), expected);
    // A frame that destroys itself when asked counts as closed.
    Rec(0).handler = [](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_CLOSE_QUERY) FrDestroy(r->frame);
        return std::nullopt;
    };
    const HFrame g = Child(parent, 6, nullptr, RecProcAt(0));
    EXPECT_EQ(FrClose(g), 1u);
    EXPECT_FALSE(FrIsValid(g));
}

// Creation and destruction ---------------------------------------------------------------

TEST_F(FrFrame, CreationSequence)
{
    const HFrame parent = Child(0, 0, nullptr, RecProcAt(1));
    uintptr_t param = 0;
    uint32_t alive = 1;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_ATTACH) {
            param = *reinterpret_cast<const uintptr_t*>(arg);
            alive = FrResolve(r->frame)->state & FR_STATE_ALIVE;
        }
        return std::nullopt;
    };
    RecTrace().clear();
    const HFrame f = FrCreate(parent, 0, 9, RecProcAt(0), 0x55, nullptr);
    const std::vector<RecCall> expected = {
        {'A', 0, FR_MSG_CLASS_STARTUP, 0, 0},
        {'A', 0, FR_MSG_CLASS_INFO, 0, kAnyArg},
        {'A', f, FR_MSG_ATTACH, 0, kAnyArg},
        {'A', f, FR_MSG_OWN_NOTIFY, 0, kAnyArg},
        {'B', parent, FR_MSG_CHILD_NOTIFY, 0, kAnyArg},
        {'A', f, FR_MSG_CREATED, 0, 0},
    };
    EXPECT_EQ(RecTrace(), expected);
    EXPECT_EQ(param, 0x55u);
    EXPECT_EQ(alive, 0u);  // alive only once every procedure is attached
    EXPECT_EQ(FrResolve(f)->state & FR_STATE_ALIVE, FR_STATE_ALIVE);
}

TEST_F(FrFrame, DestructionSequence)
{
    // P (B) with children c1, c2 (A); c2 has a child g (A).
    const HFrame p = Child(0, 0, nullptr, RecProcAt(1));
    const HFrame c1 = Child(p, 1, nullptr, RecProcAt(0));
    const HFrame c2 = Child(p, 2, nullptr, RecProcAt(0));
    const HFrame g = Child(c2, 3, nullptr, RecProcAt(0));
    std::vector<uint32_t> codes;
    Rec(1).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_CHILD_NOTIFY || r->message == FR_MSG_OWN_NOTIFY)
            codes.push_back(reinterpret_cast<const FrNotifyRecord*>(arg)->code);
        if (r->message == FR_MSG_DETACH) {
            EXPECT_EQ(FrIsDestroying(r->frame), FR_STATE_DESTROYING);
        }
        return std::nullopt;
    };
    RecTrace().clear();
    FrDestroy(p);
    const std::vector<RecCall> expected = {
        {'B', p, FR_MSG_OWN_NOTIFY, 0, kAnyArg},
        {'A', c2, FR_MSG_OWN_NOTIFY, 0, kAnyArg},  {'B', p, FR_MSG_CHILD_NOTIFY, 0, kAnyArg},
        {'A', g, FR_MSG_OWN_NOTIFY, 0, kAnyArg},   {'A', c2, FR_MSG_CHILD_NOTIFY, 0, kAnyArg},
        {'A', g, FR_MSG_DETACH, 0, 0},             {'A', c2, FR_MSG_DETACH, 0, 0},
        {'A', c1, FR_MSG_OWN_NOTIFY, 0, kAnyArg},  {'B', p, FR_MSG_CHILD_NOTIFY, 0, kAnyArg},
        {'A', c1, FR_MSG_DETACH, 0, 0},            {'B', p, FR_MSG_DETACH, 0, 0},
    };
    EXPECT_EQ(RecTrace(), expected);
    EXPECT_EQ(codes, (std::vector<uint32_t>{3, 3, 3}));
    for (HFrame f : {p, c1, c2, g}) EXPECT_FALSE(FrIsValid(f));
}

TEST_F(FrFrame, DestroyChildrenLastCreatedFirst)
{
    const HFrame p = Child(0);
    const HFrame a = Child(p, 1, nullptr, RecProcAt(0));
    const HFrame b = Child(p, 2, nullptr, RecProcAt(0));
    FrReorderChild(b, FR_REORDER_AFTER, 0);  // creation order now b, a
    RecTrace().clear();
    FrDestroyChildren(p);
    const std::vector<RecCall> detaches = RecTraceOf(FR_MSG_DETACH);
    ASSERT_EQ(detaches.size(), 2u);
    EXPECT_EQ(detaches[0].frame, a);
    EXPECT_EQ(detaches[1].frame, b);
    EXPECT_TRUE(FrIsValid(p));
    EXPECT_EQ(FrGetRelated(p, 1), 0u);
}

// Each case destroys a frame from inside the creation or destruction
// sequence; the run must end with every frame gone, each attached procedure
// detached exactly once, and no sanitizer report.
TEST_F(FrFrame, ProceduresDestroyingFramesMidSequence)
{
    struct Case {
        const char* name;
        uint32_t msg;   // the message whose handler destroys
        bool parent;    // destroy the parent instead of the own frame
    };
    const Case cases[] = {
        {"own frame from message 9", FR_MSG_ATTACH, false},
        {"own frame from message 10", FR_MSG_CREATED, false},
        {"own frame from message 41 of creation", FR_MSG_OWN_NOTIFY, false},
        {"own frame from message 11", FR_MSG_DETACH, false},
        {"parent from message 11", FR_MSG_DETACH, true},
        {"parent from message 9", FR_MSG_ATTACH, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        RecReset();
        // The child has two procedures, A on B; A destroys.
        Rec(0).base = RecProcAt(1);
        const HFrame p = Child(0, 0, nullptr, RecProcAt(2));
        HFrame victim = 0;
        bool armed = true;
        Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
            if (armed && r->message == t.msg && r->frame != 0) {
                armed = false;
                FrDestroy(t.parent ? FrGetParent(r->frame) : r->frame);
            }
            return std::nullopt;
        };
        const HFrame sibling = FrCreate(p, 0, 2, RecProcAt(2), 0, nullptr);
        victim = FrCreate(p, 0, 1, RecProcAt(0), 0, nullptr);
        if (FrIsValid(victim)) FrDestroy(victim);
        if (FrIsValid(p)) FrDestroy(p);
        EXPECT_FALSE(FrIsValid(victim));
        EXPECT_FALSE(FrIsValid(p));
        EXPECT_FALSE(FrIsValid(sibling));
        EXPECT_EQ(FrGetFrameCount(), 1u);
        // Every procedure that got message 9 got exactly one message 11.
        std::vector<std::pair<char, HFrame>> attached, detached;
        for (const RecCall& c : RecTrace()) {
            if (c.msg == FR_MSG_ATTACH) attached.push_back({c.proc, c.frame});
            if (c.msg == FR_MSG_DETACH) detached.push_back({c.proc, c.frame});
        }
        std::sort(attached.begin(), attached.end());
        std::sort(detached.begin(), detached.end());
        EXPECT_EQ(attached, detached);
        EXPECT_FALSE(armed);
        Rec(0).handler = nullptr;
    }
}

TEST_F(FrFrame, NestedDestructionFinishesAChildWhoseOwnDestructionIsRunning)
{
    // c's message 11 destroys the parent while c is being destroyed alone:
    // the parent's destruction finishes c (its remaining slot gets 11 once),
    // then c's outer destruction stops quietly.
    Rec(0).base = RecProcAt(1);
    const HFrame p = Child(0, 0, nullptr, RecProcAt(2));
    const HFrame c = Child(p, 1, nullptr, RecProcAt(0));
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_DETACH) FrDestroy(p);
        return std::nullopt;
    };
    RecTrace().clear();
    FrDestroy(c);
    const std::vector<RecCall> expected = {
        {'A', c, FR_MSG_OWN_NOTIFY, 1, kAnyArg},  {'B', c, FR_MSG_OWN_NOTIFY, 0, kAnyArg},
        {'C', p, FR_MSG_CHILD_NOTIFY, 0, kAnyArg}, {'A', c, FR_MSG_DETACH, 0, 0},
        {'C', p, FR_MSG_OWN_NOTIFY, 0, kAnyArg},  {'B', c, FR_MSG_DETACH, 0, 0},
        {'C', p, FR_MSG_DETACH, 0, 0},
    };
    EXPECT_EQ(RecTrace(), expected);
    EXPECT_FALSE(FrIsValid(c));
    EXPECT_FALSE(FrIsValid(p));
}

TEST_F(FrFrame, FrameCountAndRootShutdown)
{
    const uint32_t before = FrGetFrameCount();
    const HFrame a = Child(0);
    Child(a);
    EXPECT_EQ(FrGetFrameCount(), before + 2);
    FrDestroyRoot();
    EXPECT_EQ(FrGetFrameCount(), 0u);
    EXPECT_FALSE(FrIsValid(a));
    EXPECT_FALSE(FrIsValid(root));
    EXPECT_FRAME_ASSERTS("no root frame", FrCreate(0, 0, 0, nullptr, 0, nullptr));
    FrReleaseHandles();
    root = FrCreateRoot();
    EXPECT_FRAME_ASSERTS("root frame exists", FrCreateRoot());
}

} // namespace
