// Procedure stacks and the procedure registry, sends and base calls,
// notifications, broadcasts, and the element and text message builders.

#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/FrRecorder.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Checks how messages travel through a frame's stack of procedures, from child to parent, and to
// the frames registered for a broadcast. The recorder's procedures show up in the trace as
// letters, Rec(0) as A up to Rec(3) as D, and handlers add checks or answers. Bases and flags must
// be set before FrCreate, which asks each class for them while it builds the stack. Tests clear
// the trace after setup, so an expected list covers one action only. The macro ties an expected
// assertion to its source file and its text.
#define EXPECT_MSG_ASSERTS(check, ...) KV_EXPECT_ASSERTS("FrMsg\\.cpp", check, __VA_ARGS__)

using FrMsg = FrTest;

// Must lie outside the framework's own messages, since FrSendMsg asserts on those, for example on
// 63.
constexpr uint32_t kMsg = 100;          // a control message
constexpr uint32_t kUi = 0x10000001;    // a UI message

// Three classes: C (given to FrCreate) names base B with flags 0x44 and base
// parameter 0x20, B names base A.
void SetUpClassChain()
{
    // C is the class given to FrCreate, so the chain is written from the top of the stack
    // downwards.
    Rec(2).base = RecProcAt(1);
    Rec(2).flags = 0x44;
    // Without this C would hand its own parameter on to B, because baseParam starts out equal to
    // param.
    Rec(2).setBaseParam = true;
    Rec(2).baseParam = 0x20;
    Rec(1).base = RecProcAt(0);
}

TEST_F(FrMsg, ClassChainBuildsTheStackBottomFirst)
{
    SetUpClassChain();
    std::map<char, uint32_t> slotFlags;
    std::map<char, uintptr_t> params;
    for (int n = 0; n < 3; ++n) {
        Rec(n).handler = [&, n](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (r->message == FR_MSG_ATTACH) {
                slotFlags[static_cast<char>('A' + n)] = r->flags;
                // The attach message passes the address of the parameter, not the parameter
                // itself.
                params[static_cast<char>('A' + n)] = *reinterpret_cast<const uintptr_t*>(arg);
            }
            return std::nullopt;
        };
    }
    // The 0x10 is meant for C alone, since C names another parameter for its base.
    const HFrame f = FrCreate(0, 0, 0, RecProcAt(2), 0x10, nullptr);
    // Classes are asked from C downwards, because each base is known only from the class above it.
    // Attaching then runs the other way, so a procedure finds its base already attached. The
    // own-notify and created messages enter at the top and go down, with slot numbers 2, 1, 0,
    // while the three attach calls record 0.
    const std::vector<RecCall> expected = {
        {'C', 0, FR_MSG_CLASS_STARTUP, 0, 0}, {'C', 0, FR_MSG_CLASS_INFO, 0, kAnyArg},
        {'B', 0, FR_MSG_CLASS_STARTUP, 0, 0}, {'B', 0, FR_MSG_CLASS_INFO, 0, kAnyArg},
        {'A', 0, FR_MSG_CLASS_STARTUP, 0, 0}, {'A', 0, FR_MSG_CLASS_INFO, 0, kAnyArg},
        {'A', f, FR_MSG_ATTACH, 0, kAnyArg},  {'B', f, FR_MSG_ATTACH, 0, kAnyArg},
        {'C', f, FR_MSG_ATTACH, 0, kAnyArg},  {'C', f, FR_MSG_OWN_NOTIFY, 2, kAnyArg},
        {'B', f, FR_MSG_OWN_NOTIFY, 1, kAnyArg}, {'A', f, FR_MSG_OWN_NOTIFY, 0, kAnyArg},
        {'C', f, FR_MSG_CREATED, 2, 0},
        {'B', f, FR_MSG_CREATED, 1, 0},       {'A', f, FR_MSG_CREATED, 0, 0},
    };
    EXPECT_EQ(RecTrace(), expected);
    // Flags reported by a class end on its base's slot; the top slot has 0.
    EXPECT_EQ(slotFlags['A'], FR_SLOT_ATTACHED);
    EXPECT_EQ(slotFlags['B'], FR_SLOT_ATTACHED | 0x44);
    EXPECT_EQ(slotFlags['C'], FR_SLOT_ATTACHED);
    EXPECT_EQ(params['C'], 0x10u);
    EXPECT_EQ(params['B'], 0x20u);
    // B names no parameter for its base, so its own 0x20 goes on to A.
    EXPECT_EQ(params['A'], 0x20u);
    // The classes are registered now: a second frame gets no message 5.
    RecTrace().clear();
    const HFrame g = FrCreate(0, 0, 0, RecProcAt(2), 0, nullptr);
    EXPECT_TRUE(RecTraceOf(FR_MSG_CLASS_STARTUP).empty());
    // Message 11 reaches the top first.
    RecTrace().clear();
    FrDestroy(g);
    // The reverse of attaching: a procedure is detached while the bases below it are still
    // attached.
    const std::vector<RecCall> detach = RecTraceOf(FR_MSG_DETACH);
    ASSERT_EQ(detach.size(), 3u);
    EXPECT_EQ(detach[0].proc, 'C');
    EXPECT_EQ(detach[1].proc, 'B');
    EXPECT_EQ(detach[2].proc, 'A');
}

TEST_F(FrMsg, ClassInfoSeesTheStyleWordAndParent)
{
    const HFrame p = FrCreate(0, 0, 0, nullptr, 0, nullptr);
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_CLASS_INFO) {
            // The record starts with baseParam equal to the class's own parameter and with flags
            // 0, which is what a class passes on if it changes nothing. The style is an address,
            // so a class can change the style of the frame being made.
            auto* info = reinterpret_cast<FrClassInfo*>(arg);
            EXPECT_EQ(info->parent, p);
            EXPECT_EQ(info->param, 0x99u);
            EXPECT_EQ(info->baseParam, 0x99u);
            EXPECT_EQ(info->flags, 0u);
            *info->style |= FR_STYLE_HIDDEN;
        }
        return std::nullopt;
    };
    const HFrame f = FrCreate(p, 0x800, 0, RecProcAt(0), 0x99, nullptr);
    // 0x800 came from the caller and bit 1 from the class: 0x800 | 1 = 0x801.
    EXPECT_EQ(FrTestStyle(f, 0xFFFFFFFF), 0x801u);
    EXPECT_EQ(FrResolve(f)->state & FR_STATE_HIDDEN, FR_STATE_HIDDEN);  // applied after the stack was built
}

TEST_F(FrMsg, SendsReachTheTopAndBaseCallsGoDown)
{
    SetUpClassChain();
    // Starts at 1 so that the 0 checked below must have come from the base call.
    uint32_t bottomBase = 1;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        if (r->message == kMsg) {
            // Made from the lowest slot, where there is nothing left to call; the answer is 0 and
            // no further call appears in the trace.
            bottomBase = FrCallBaseProc(r, arg, out);
            *static_cast<uint32_t*>(out) = 5;
            return 77;
        }
        return std::nullopt;
    };
    const HFrame f = FrCreate(0, 0, 0, RecProcAt(2), 0, nullptr);
    RecTrace().clear();
    uint32_t word = 0;
    // C and B give no answer of their own, so the message goes down to A, and A's 77 and its
    // output word come back to the sender.
    EXPECT_EQ(FrSendMsg(f, kMsg, 0x1234, &word), 77u);
    EXPECT_EQ(word, 5u);
    EXPECT_EQ(bottomBase, 0u);  // nothing below the bottom slot
    const std::vector<RecCall> expected = {
        {'C', f, kMsg, 2, 0x1234}, {'B', f, kMsg, 1, 0x1234}, {'A', f, kMsg, 0, 0x1234}};
    EXPECT_EQ(RecTrace(), expected);

    // A slot emptied with FrSetProc(null) is skipped by sends and base calls.
    RecTrace().clear();
    // Empties the slot but does not close the gap: C stays in slot 2 and A in slot 0, as the trace
    // after the next send shows. The procedure that is put out gets a detach message.
    FrSetProc(f, 1, nullptr, 0);
    EXPECT_EQ(RecTrace(), (std::vector<RecCall>{{'B', f, FR_MSG_DETACH, 1, 0}}));
    RecTrace().clear();
    EXPECT_EQ(FrSendMsg(f, kMsg, 1, &word), 77u);
    EXPECT_EQ(RecTrace(), (std::vector<RecCall>{{'C', f, kMsg, 2, 1}, {'A', f, kMsg, 0, 1}}));
    // The emptied slot no longer counts as holding B.
    EXPECT_EQ(FrHasProc(f, RecProcAt(1)), 0u);
    EXPECT_EQ(FrHasProc(f, RecProcAt(2)), 1u);
}

TEST_F(FrMsg, DetachedSlotsAreSkippedBySendsButReachedByBaseCalls)
{
    // While the bottom procedure handles its message 9, the slots above it are
    // built but not attached yet.
    SetUpClassChain();
    std::vector<RecCall> seen;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
        if (r->message != FR_MSG_ATTACH) return std::nullopt;
        Rec(0).handler = nullptr;
        // Remembers how long the trace is, so seen leaves out the creation messages before this
        // point.
        const size_t mark = RecTrace().size();
        FrSendMsg(r->frame, kMsg, 0, nullptr);
        // A hand-made record that claims to come from slot 2, so the base call starts looking at
        // slot 1.
        const FrMsgRecord fromTop = {r->frame, kMsg, nullptr, r->style, 0, 2};
        FrCallBaseProc(&fromTop, 0, nullptr);
        seen.assign(RecTrace().begin() + mark, RecTrace().end());
        return std::nullopt;
    };
    const HFrame f = FrCreate(0, 0, 0, RecProcAt(2), 0, nullptr);
    // The first entry is the send, which passes over C and B because they are not attached and
    // goes straight to A. The other two are the base call, which reaches B all the same and then
    // A.
    const std::vector<RecCall> expected = {{'A', f, kMsg, 0, 0}, {'B', f, kMsg, 1, 0}, {'A', f, kMsg, 0, 0}};
    EXPECT_EQ(seen, expected);
    // A frame without attached procedures answers 0.
    const HFrame bare = FrCreate(0, 0, 0, nullptr, 0, nullptr);
    // A value other than 0, to show that a send nobody handles leaves the output word alone.
    uint32_t word = 3;
    EXPECT_EQ(FrSendMsg(bare, kMsg, 0, &word), 0u);
    EXPECT_EQ(word, 3u);
}

TEST_F(FrMsg, AddSetRemoveAndFlags)
{
    const HFrame f = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
    RecTrace().clear();
    uintptr_t attachParam = 1;
    Rec(3).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_ATTACH) attachParam = *reinterpret_cast<const uintptr_t*>(arg);
        return std::nullopt;
    };
    EXPECT_EQ(FrAddProc(f, RecProcAt(3), 0x6), 1u);
    // An added procedure is started and attached but gets no class-info message, so it cannot
    // bring in a base of its own.
    const std::vector<RecCall> expected = {{'D', 0, FR_MSG_CLASS_STARTUP, 0, 0}, {'D', f, FR_MSG_ATTACH, 1, kAnyArg}};
    EXPECT_EQ(RecTrace(), expected);
    // The variable started at 1, so this 0 was really read from the attach message.
    EXPECT_EQ(attachParam, 0u);
    // Flags: set OR (flags AND NOT clear) on every slot of the procedure.
    uint32_t flags = 0;
    Rec(3).handler = [&](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
        flags = r->flags;
        return std::nullopt;
    };
    FrSetProcFlags(f, RecProcAt(3), 0x10, 0x4);
    FrSendMsg(f, kMsg, 0, nullptr);
    // The slot began with 0x6: (0x6 & ~0x4) | 0x10 = 0x12, and the attached mark is still there.
    EXPECT_EQ(flags, FR_SLOT_ATTACHED | 0x12);
    RecTrace().clear();
    // Unlike FrSetProc with null, this takes the slot away altogether. That is why slot 1 is out
    // of range for the two assertions below.
    FrRemoveProc(f, 1);
    EXPECT_TRUE(RecTrace().empty());  // removed without a message
    FrSendMsg(f, kMsg, 0, nullptr);
    EXPECT_EQ(RecTrace(), (std::vector<RecCall>{{'A', f, kMsg, 0, 0}}));
    EXPECT_EQ(FrHasProc(f, RecProcAt(3)), 0u);
    EXPECT_MSG_ASSERTS("FrRemoveProc: not the top slot", FrRemoveProc(f, 1));
    EXPECT_MSG_ASSERTS("FrSetProc: slot out of range", FrSetProc(f, 1, nullptr, 0));
    // A negative mask has bit 31 set, the bit that marks a slot as attached, so it may not be
    // changed from here.
    EXPECT_MSG_ASSERTS("FrSetProcFlags: negative mask", FrSetProcFlags(f, RecProcAt(0), -1, 0));
}

TEST_F(FrMsg, StackAssertions)
{
    const HFrame f = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
    EXPECT_MSG_ASSERTS("FrSendMsg: frame messages are the framework's", FrSendMsg(f, 63, 0, nullptr));
    // The inner send does take framework messages, but attach and detach are kept out of it too.
    EXPECT_MSG_ASSERTS("messages 9 and 11 are not sent", FrSendFrameMsg(FrResolve(f), FR_MSG_DETACH, 0, nullptr));
    EXPECT_MSG_ASSERTS("FrNotifyParent: codes 1-5 are the framework's", FrNotifyParent(f, 5, 0, 0));
    Rec(1).flags = FR_SLOT_ATTACHED;
    Rec(1).base = RecProcAt(0);
    EXPECT_MSG_ASSERTS("class flags with bit 31 set", FrCreate(0, 0, 0, RecProcAt(1), 0, nullptr));
    // A class that names itself would make the walk down the bases endless.
    Rec(2).base = RecProcAt(2);
    EXPECT_MSG_ASSERTS("class names itself as its base", FrCreate(0, 0, 0, RecProcAt(2), 0, nullptr));
    // A slot whose procedure keeps a parameter cannot be replaced.
    Rec(3).handler = [](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
        // Writing through param stores a value in the slot itself. While it is not 0 the slot
        // counts as in use, and the detach branch clears it again.
        if (r->message == FR_MSG_ATTACH) *r->param = 1;
        if (r->message == FR_MSG_DETACH) *r->param = 0;
        return std::nullopt;
    };
    const HFrame g = FrCreate(0, 0, 0, RecProcAt(3), 0, nullptr);
    EXPECT_MSG_ASSERTS("FrSetProc: slot holds a parameter", FrSetProc(g, 0, nullptr, 0));
}

TEST_F(FrMsg, ClassShutdownWhenTheLastFrameDies)
{
    SetUpClassChain();
    // This one frame registers A, B and C, and the next adds D, so two frames lead to four
    // shutdown messages.
    FrCreate(0, 0, 0, RecProcAt(2), 0, nullptr);
    FrCreate(0, 0, 0, RecProcAt(3), 0, nullptr);
    RecTrace().clear();
    FrDestroyRoot();
    std::vector<char> order;
    for (const RecCall& call : RecTraceOf(FR_MSG_CLASS_SHUTDOWN)) order.push_back(call.proc);
    std::vector<char> expected = {'A', 'B', 'C', 'D'};
    // Shutdown runs from the highest procedure address to the lowest. The addresses are not known
    // until the program is linked, so the expected order is worked out here instead of being
    // written down.
    std::sort(expected.begin(), expected.end(), [](char a, char b) {
        return reinterpret_cast<uintptr_t>(RecProcAt(a - 'A')) > reinterpret_cast<uintptr_t>(RecProcAt(b - 'A'));
    });
    EXPECT_EQ(order, expected);
    // A new registration period: message 5 again.
    FrReleaseHandles();
    // The fixture's root died with the tree, so it is made again before new frames are created.
    root = FrCreateRoot();
    RecTrace().clear();
    FrCreate(0, 0, 0, RecProcAt(3), 0, nullptr);
    EXPECT_EQ(RecTraceOf(FR_MSG_CLASS_STARTUP).size(), 1u);
}

TEST_F(FrMsg, Notifications)
{
    const HFrame p = FrCreate(0, 0, 0, RecProcAt(1), 0, nullptr);
    // The id 42 must turn up as childId in the record the parent gets.
    const HFrame f = FrCreate(p, 0, 42, RecProcAt(0), 0, nullptr);
    FrNotifyRecord atParent = {};
    Rec(1).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_CHILD_NOTIFY) atParent = *reinterpret_cast<const FrNotifyRecord*>(arg);
        return std::nullopt;
    };
    bool handle = false;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_OWN_NOTIFY) {
            // The output word is a field of the record itself, so writing through out marks the
            // notification as handled.
            EXPECT_EQ(out, &reinterpret_cast<const FrNotifyRecord*>(arg)->handled);
            if (handle) *static_cast<uint32_t*>(out) = 1;
        }
        return std::nullopt;
    };
    RecTrace().clear();
    // The frame's own procedures see the notification first, then the parent's, hence two calls.
    // Code 9 is clear of 1 to 5, on which FrNotifyParent asserts.
    FrNotifyParent(f, 9, 7, 0xABCD);
    EXPECT_EQ(RecTrace().size(), 2u);
    EXPECT_EQ(atParent.frame, f);
    EXPECT_EQ(atParent.childId, 42);
    EXPECT_EQ(atParent.code, 9u);
    EXPECT_EQ(atParent.arg, 7u);
    EXPECT_EQ(atParent.data, 0xABCDu);
    EXPECT_EQ(atParent.handled, 0u);
    handle = true;
    RecTrace().clear();
    FrNotifyParent(f, 9, 7, 0);
    // Once the frame has marked the notification as handled, the parent is not told.
    EXPECT_EQ(RecTrace(), (std::vector<RecCall>{{'A', f, FR_MSG_OWN_NOTIFY, 0, kAnyArg}}));
    FrNotifyParent(root, 9, 0, 0);  // the root has no parent: nothing
}

// Broadcasts --------------------------------------------------------------------------

class FrBroadcastTest : public FrTest {
protected:
    void SetUp() override
    {
        FrTest::SetUp();
        // The frames share procedure A, so only the frame handle tells the receivers apart.
        for (HFrame& f : frames) f = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
        RecTrace().clear();
    }
    // The frames that received broadcast id, in order.
    std::vector<HFrame> Receivers(uint32_t id)
    {
        std::vector<HFrame> out;
        for (const RecCall& call : RecTraceOf(id)) out.push_back(call.frame);
        RecTrace().clear();
        return out;
    }
    // Runs action once, in the handler of the given frame's broadcast.
    void OnReceive(HFrame at, std::function<void()> action)
    {
        Rec(0).handler = [=](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
            // Checks the frame as well as the id, because every registered frame runs this same
            // handler.
            if (r->message == kUi && r->frame == at) {
                Rec(0).handler = nullptr;
                action();
            }
            return std::nullopt;
        };
    }
    HFrame frames[4] = {};
};

TEST_F(FrBroadcastTest, DeliveryInRegistrationOrder)
{
    const HFrame a = frames[0], b = frames[1], c = frames[2];
    FrRegisterMsg(a, kUi);
    FrRegisterMsg(b, kUi);
    FrRegisterMsg(c, kUi);
    FrRegisterMsg(a, kUi);  // twice: one copy
    uint32_t word = 0;
    const int record = 5;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        if (r->message == kUi) {
            // The record and output addresses reach the receivers unchanged, so all of them work
            // on the sender's own data.
            EXPECT_EQ(reinterpret_cast<const int*>(arg), &record);
            EXPECT_EQ(out, &word);
        }
        return std::nullopt;
    };
    FrBroadcastMsg(kUi, &record, &word);
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a, b, c}));
    // An id without receivers is allowed and sends nothing.
    FrBroadcastMsg(kUi + 1, nullptr, nullptr);  // nobody registered
    EXPECT_TRUE(RecTrace().empty());
    FrUnregisterMsg(b, kUi);
    FrUnregisterMsg(b, kUi);  // not registered: nothing
    FrBroadcastMsg(kUi, &record, &word);
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a, c}));
    EXPECT_MSG_ASSERTS("FrBroadcastMsg: frame messages are the framework's", FrBroadcastMsg(63, nullptr, nullptr));
}

TEST_F(FrBroadcastTest, ChangesDuringABroadcast)
{
    const HFrame a = frames[0], b = frames[1], c = frames[2], d = frames[3];
    // A fifth frame, kept unregistered until the nested case near the end.
    const HFrame b2 = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
    RecTrace().clear();
    for (HFrame f : {a, b, c}) FrRegisterMsg(f, kUi);
    // Registered by A's handler: only the next broadcast.
    OnReceive(a, [=] { FrRegisterMsg(d, kUi); });
    // D is at the end of the list before this broadcast gets there, yet it is left out.
    FrBroadcastMsg(kUi, nullptr, nullptr);
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a, b, c}));
    FrBroadcastMsg(kUi, nullptr, nullptr);
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a, b, c, d}));
    // Unregistered by B before its turn: nothing.
    OnReceive(b, [=] { FrUnregisterMsg(c, kUi); });
    FrBroadcastMsg(kUi, nullptr, nullptr);
    // C was still waiting for its turn when B took it off the list.
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a, b, d}));
    // Destroyed by A before its turn: nothing, and its registrations are gone.
    OnReceive(a, [=] { FrDestroy(b); });
    // A runs before B, so B dies with its turn still to come, and the outer broadcast has to get
    // past the gap.
    FrBroadcastMsg(kUi, nullptr, nullptr);
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a, d}));
    // A receiver that broadcasts the same id again: the inner broadcast
    // reaches every frame, then the outer one goes on.
    OnReceive(a, [=] { FrBroadcastMsg(kUi, nullptr, nullptr); });
    FrBroadcastMsg(kUi, nullptr, nullptr);
    // The outer broadcast reaches A, the inner one then runs through A and D, and the outer one
    // goes on to D.
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a, a, d, d}));
    // Registered during a nested broadcast: neither broadcast reaches it.
    OnReceive(a, [=] {
        FrBroadcastMsg(kUi, nullptr, nullptr);
        FrRegisterMsg(b2, kUi);
    });
    // B2 is registered after the inner broadcast has returned but while the outer one is still
    // running, so it has to wait as well.
    FrBroadcastMsg(kUi, nullptr, nullptr);
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a, a, d, d}));
    FrUnregisterMsg(b2, kUi);
    // Destroying D also ends its registration, which leaves A alone.
    FrDestroy(d);
    FrBroadcastMsg(kUi, nullptr, nullptr);
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{a}));
}

TEST_F(FrBroadcastTest, FrameworkBroadcastsAndRegistrationsPerId)
{
    const HFrame a = frames[0], b = frames[1];
    FrRegisterMsg(a, FR_MSG_TIME);
    FrRegisterMsg(b, kUi);
    FrRegisterMsg(a, kUi);
    // Framework messages are broadcast through this call, because FrBroadcastMsg asserts on them.
    FrBroadcast(FR_MSG_TIME, 0x10, nullptr);
    EXPECT_EQ(Receivers(FR_MSG_TIME), (std::vector<HFrame>{a}));
    FrBroadcastMsg(kUi, nullptr, nullptr);
    // A registered first of all, but for the other id. For this id B came first, so the order is
    // kept per id.
    EXPECT_EQ(Receivers(kUi), (std::vector<HFrame>{b, a}));
}

// Element and text messages -----------------------------------------------------------

TEST_F(FrMsg, DrawElementAndTextMessagesCarryTheirFields)
{
    FrElementRecord element = {};
    FrTextRecord text = {};
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_ELEMENT) {
            // Copies the record so its fields can be checked after the call has returned.
            element = *reinterpret_cast<const FrElementRecord*>(arg);
            return 11;
        }
        if (r->message == 90) {
            text = *reinterpret_cast<const FrTextRecord*>(arg);
            return 12;
        }
        return std::nullopt;
    };
    const HFrame f = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
    const float rect[4] = {1, 2, 3, 4};
    HGrModel model = nullptr;
    EXPECT_EQ(FrDrawElement(f, 7, 8, rect, 6, &model), 11u);
    EXPECT_EQ(element.kind, 7u);
    EXPECT_EQ(element.state, 8u);
    EXPECT_EQ(element.rect[0], 1.0f);
    EXPECT_EQ(element.rect[3], 4.0f);
    EXPECT_EQ(element.layer, 6u);
    // The address of the model handle is passed on, not the handle, so a handler could fill it in.
    EXPECT_EQ(element.model, &model);
    Array models = {};
    // The cast only supplies an address to compare; the handler does not read through it.
    FrTextInfo* const info = reinterpret_cast<FrTextInfo*>(&models);
    EXPECT_EQ(FrSendTextMsg(f, 90, u"Hi", -1, rect, 0x5, 0x40, 9, info, &models), 12u);
    // The count of -1 arrives as it was given and is not replaced by the length of the text.
    EXPECT_EQ(text.text[0], u'H');
    EXPECT_EQ(text.count, -1);
    EXPECT_EQ(text.rect[2], 3.0f);
    EXPECT_EQ(text.layoutFlags, 0x5u);
    EXPECT_EQ(text.effectFlags, 0x40u);
    EXPECT_EQ(text.value, 9u);
    EXPECT_EQ(text.info, info);
    EXPECT_EQ(text.models, &models);
    // A null rectangle reaches the handler as four zeros, so a handler can read rect without
    // checking for null.
    FrSendTextMsg(f, 90, u"", 0, nullptr, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(text.rect[0], 0.0f);
    EXPECT_EQ(text.rect[3], 0.0f);
    EXPECT_MSG_ASSERTS("FrSendTextMsg: frame messages are the framework's",
                       FrSendTextMsg(f, 48, u"", 0, nullptr, 0, 0, 0, nullptr, nullptr));
    // An empty text is accepted, as the call above shows, but a null one is not.
    EXPECT_MSG_ASSERTS("text != nullptr", FrSendTextMsg(f, 90, nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr));
}

} // namespace
