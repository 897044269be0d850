// Control instances: the operation slot table, delivery through both forms,
// the instance's life cycle (also when a handler destroys its frame), and
// the control message wrappers.

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/FrRecorder.h"

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using CtlInst = FrTest;

// Event log shared by Logger and Engine. It outlives a single test, so a test that compares it
// whole clears it first.
std::vector<std::string> g_events;
// Instances constructed less instances destroyed, counted by Logger and Engine together. The tests
// expect exactly 1 and then 0, so a test that leaked an instance would also upset the ones after
// it.
int g_live = 0;

// The pairs are spread into a dense array that starts at -1, so messages without an operation are
// checked as strictly as those with one. For example, message 7 must give slot 4, while message 2
// is not in the table and must give -1. Slots 7, 11 and 12 do not occur: they are the reserved
// operations.
TEST(CtlInstanceSlots, TableOfOperations)
{
    // {slot, message} as the binding's table gives them.
    const std::pair<int32_t, uint32_t> table[] = {
        {0, 54},  {1, 55},  {2, 1},   {3, 3},   {4, 7},   {5, 8},   {6, 9},   {8, 11},  {9, 12},
        {10, 13}, {13, 24}, {14, 57}, {15, 58}, {16, 28}, {17, 29}, {18, 36}, {19, 38}, {20, 60},
        {21, 40}, {22, 41}, {23, 42}, {24, 61}, {25, 43}, {26, 44}, {27, 45}, {28, 46}, {29, 48},
        {30, 49},
    };
    std::vector<int32_t> expected(80, -1);
    for (const auto& [slot, msg] : table) expected[msg] = slot;
    for (uint32_t msg = 0; msg < 80; ++msg) EXPECT_EQ(CtlInstanceSlotOf(msg), expected[msg]) << "message " << msg;
    // An id far beyond the table must give -1 too, not a read past its end.
    EXPECT_EQ(CtlInstanceSlotOf(0xFFFFFFFF), -1);
}

// A front-end class with no operations, on base A.
struct Empty : CtlInstanceOps {
    // Naming a base here is what gives an unhandled message somewhere to go; the recorder
    // procedure 0 then logs it as 'A'.
    static void ClassInfo(FrClassInfo* info) { info->base = RecProcAt(0); }
};

// The frame messages and control messages the comparison sends.
void SendEverything(HFrame f)
{
    // Resolved once for the whole loop, so a class under test must not destroy its frame while
    // handling these messages.
    CFrame* const frame = FrResolve(f);
    for (uint32_t msg = 1; msg <= 63; ++msg) {
        // Messages 9 and 11 attach and detach the instance. Creation and destruction send them;
        // sent by hand, 9 would attach a second instance and 11 would free the one still in use.
        // CheckRouting repeats this list of exceptions, and the two must stay the same.
        if (msg == 4 || msg == 5 || msg == 6 || msg == 9 || msg == 11) continue;
        // The payloads are built afresh for each message, so a value written by one handler cannot
        // show up in the next.
        uint32_t word = 0;
        float insets[4] = {};
        FrNotifyRecord notify = {f, 0, 9, 0, 0, 0};
        FrTimerMsg timer = {1, 0.5f};
        FrElementRecord element = {};
        // By default the argument is the message number itself, so an argument lost or swapped on
        // the way to the base shows in the trace.
        uintptr_t arg = msg;
        void* out = nullptr;
        // The close query answers through a 32-bit word, which OnCloseQuery takes as its pointer.
        if (msg == 7) out = &word;
        // The insets query fills four floats, so a single word would be too small here.
        if (msg == 13) out = insets;
        // The comma makes both assignments depend on the condition. The out pointer is the handled
        // word inside the very record that is sent.
        if (msg == 40 || msg == 41) arg = reinterpret_cast<uintptr_t>(&notify), out = &notify.handled;
        if (msg == 49) arg = reinterpret_cast<uintptr_t>(&timer);
        if (msg == 1) arg = reinterpret_cast<uintptr_t>(&element);
        FrSendFrameMsg(frame, msg, arg, out);
    }
    // These two ids have no slot: 64 maps to -1 and 0x10000005 lies outside the table. They must
    // reach the base and call no operation.
    FrSendMsg(f, 64, 1, nullptr);
    FrSendMsg(f, 0x10000005, 2, nullptr);
    // The broadcast reaches the frame because both callers registered it for this message
    // beforehand.
    FrBroadcast(FR_MSG_TIME, 3, nullptr);
}

// A's calls as {message, argument}, with its slot, for one frame's whole life.
std::vector<RecCall> LifeOfBase(FrProc proc)
{
    // The trace is shared by the recorder procedures, so calls left from an earlier life must go
    // first.
    RecTrace().clear();
    const HFrame f = FrCreate(0, 0, 0, proc, 0, nullptr);
    // Without this registration the broadcast at the end of SendEverything would pass the frame
    // by, in both lives alike, and the comparison would not notice.
    FrRegisterMsg(f, FR_MSG_TIME);
    SendEverything(f);
    FrDestroy(f);
    std::vector<RecCall> calls;
    // Each call is copied, because the lines below change it before it is stored.
    for (RecCall call : RecTrace()) {
        // Only A's calls count, less the two class messages, which concern the class and not this
        // one frame's life.
        if (call.proc != 'A' || call.msg == FR_MSG_CLASS_STARTUP || call.msg == FR_MSG_CLASS_INFO) continue;
        // The two lives use different frames, so their handles are blanked before the comparison.
        call.frame = 0;
        // For these messages the argument is an address, which may differ from one life to the
        // next. A common marker takes its place; other arguments are compared exactly.
        if (call.msg == 9 || call.msg == 40 || call.msg == 41 || call.msg == 49 || call.msg == 1) call.arg = kAnyArg;
        calls.push_back(call);
    }
    return calls;
}

// Runs the same life twice, once with A as the frame's own procedure and once with A beneath the
// empty class. The traces must agree in messages, arguments and order, so a message dropped,
// doubled or altered by the instance layer fails the test.
TEST_F(CtlInst, ClassWithoutOperationsPassesEverythingToItsBase)
{
    const std::vector<RecCall> alone = LifeOfBase(RecProcAt(0));
    const std::vector<RecCall> underEmpty = LifeOfBase(&UiCtlInstance<Empty>::Proc);
    // Guards against two empty traces comparing equal. The loop sends 63 - 5 = 58 messages and the
    // three sends after it make 61, before creation and destruction add theirs.
    ASSERT_GT(alone.size(), 60u);
    EXPECT_EQ(underEmpty, alone);
}

// A class overriding every operation, each noting its own slot number.
std::vector<int32_t> g_ops;

// No operation here calls the base or touches its arguments, so g_ops is the whole effect. The
// reserved operations record themselves as well, which turns a stray call to one of them into a
// mismatch.
struct AllOps : CtlInstanceOps {
    static void ClassInfo(FrClassInfo* info) { info->base = RecProcAt(0); }
    void OnStep(uintptr_t) override { g_ops.push_back(0); }
    void OnTime(uintptr_t) override { g_ops.push_back(1); }
    void OnDrawElement(const FrElementRecord*) override { g_ops.push_back(2); }
    void OnChar(uintptr_t) override { g_ops.push_back(3); }
    void OnCloseQuery(uint32_t*) override { g_ops.push_back(4); }
    void OnBuildContent(uintptr_t) override { g_ops.push_back(5); }
    void OnAttach(const uintptr_t*) override { g_ops.push_back(6); }
    void OnReserved7() override { g_ops.push_back(7); }
    void OnDetach() override { g_ops.push_back(8); }
    void OnEnable(uintptr_t) override { g_ops.push_back(9); }
    void OnQueryInsets(float*) override { g_ops.push_back(10); }
    void OnReserved11(uint32_t) override { g_ops.push_back(11); }
    void OnReserved12(uint32_t) override { g_ops.push_back(12); }
    void OnKeyDown(uintptr_t) override { g_ops.push_back(13); }
    void OnKeyMapChanged() override { g_ops.push_back(14); }
    void OnTextSetChanged(uintptr_t) override { g_ops.push_back(15); }
    void OnMouseDown(uintptr_t) override { g_ops.push_back(16); }
    void OnMouseOver(uintptr_t) override { g_ops.push_back(17); }
    void OnMouseMove(uintptr_t) override { g_ops.push_back(18); }
    void OnMouseUp(uintptr_t) override { g_ops.push_back(19); }
    void OnOsEvent(uintptr_t) override { g_ops.push_back(20); }
    void OnChildNotify(const FrNotifyRecord*) override { g_ops.push_back(21); }
    void OnOwnNotify(const FrNotifyRecord*, uint32_t*) override { g_ops.push_back(22); }
    void OnPlaced(uintptr_t) override { g_ops.push_back(23); }
    void OnFrameTime(uintptr_t) override { g_ops.push_back(24); }
    void OnViewport(uintptr_t) override { g_ops.push_back(25); }
    void OnShow(uintptr_t) override { g_ops.push_back(26); }
    void OnClientSize(uintptr_t) override { g_ops.push_back(27); }
    void OnMeasure(uintptr_t) override { g_ops.push_back(28); }
    void OnTextReady(uintptr_t) override { g_ops.push_back(29); }
    void OnTimer(const FrTimerMsg*) override { g_ops.push_back(30); }
};

// Every message reaches the operation of its slot, in both forms, and the
// reserved slots are never called.
template <class Form>
void CheckRouting()
{
    g_ops.clear();
    const HFrame f = FrCreate(0, 0, 0, &Form::Proc, 0, nullptr);
    // Needed for the broadcast, whose slot 1 is expected last.
    FrRegisterMsg(f, FR_MSG_TIME);
    // Creation already runs operations, the attach among them. They are dropped so that g_ops
    // holds just what SendEverything causes.
    g_ops.clear();
    SendEverything(f);
    std::vector<int32_t> expected;
    // Follows the sending order of SendEverything: message 1 adds slot 2, message 2 has no slot
    // and adds nothing, message 3 adds slot 3, message 7 adds slot 4.
    for (uint32_t msg = 1; msg <= 63; ++msg) {
        if (msg == 4 || msg == 5 || msg == 6 || msg == 9 || msg == 11) continue;
        if (CtlInstanceSlotOf(msg) >= 0) expected.push_back(CtlInstanceSlotOf(msg));
    }
    expected.push_back(1);  // the broadcast 55
    EXPECT_EQ(g_ops, expected);
    g_ops.clear();
    FrDestroy(f);
    // The notification comes before the detach, so the instance must still be alive when its frame
    // announces its end.
    EXPECT_EQ(g_ops, (std::vector<int32_t>{22, 8}));  // notification 3, then message 11
}

// Both forms are held to one expectation: they may deliver by different ways, but not to different
// operations or in a different order.
TEST_F(CtlInst, EveryMessageReachesTheOperationOfItsSlot)
{
    CheckRouting<UiCtlInstance<AllOps>>();
    CheckRouting<CtlInstance<AllOps>>();
}

// A front-end class that logs its operations.
struct Logger : CtlInstanceOps {
    Logger() { ++g_live; }
    ~Logger() override
    {
        --g_live;
        // Logged so that a test can place the moment of freeing between the other events, which
        // g_live alone could not do.
        g_events.push_back("dtor");
    }
    static void ClassInfo(FrClassInfo* info) { info->base = RecProcAt(0); }
    // Static, like ClassShutdown, because it runs before there is an instance: "startup" comes
    // ahead of "attach" in the log.
    static void ClassStartup() { g_events.push_back("startup"); }
    static void ClassShutdown() { g_events.push_back("shutdown"); }
    // The pointer leads to the frame's creation parameter, so a frame created with 0x42 logs
    // "attach 66".
    void OnAttach(const uintptr_t* param) override { g_events.push_back("attach " + std::to_string(*param)); }
    void OnDetach() override { g_events.push_back("detach"); }
    void OnOwnNotify(const FrNotifyRecord* n, uint32_t* handled) override
    {
        g_events.push_back("own " + std::to_string(n->code));
        // Setting the word stops the notification here. Code 7 therefore never reaches the parent,
        // while code 8 does.
        if (n->code == 7) *handled = 1;
    }
    // A nonzero word refuses the close. Nothing is logged, so a refused close leaves no trace in
    // g_events.
    void OnCloseQuery(uint32_t* refuse) override { *refuse = keepOpen ? 1 : 0; }
    void OnTimer(const FrTimerMsg* t) override { g_events.push_back("timer " + std::to_string(t->id)); }
    void OnMouseDown(uintptr_t) override
    {
        g_events.push_back("down");
        // The handle is copied to a local because frame is a member of the instance, which
        // FrDestroy frees before it returns.
        const HFrame self = frame;
        FrDestroy(self);
        // The instance is gone now; only locals may be used.
        g_events.push_back(FrIsValid(self) ? "alive" : "gone");
    }
    bool keepOpen = false;
};

// Follows one Logger from creation through notifications, a refused close and a timer to its
// destruction by its own handler. The log is compared in two stretches, with a clear between them.
TEST_F(CtlInst, FrontEndFormLifeCycleAndOperations)
{
    // Must come before the creation below, which already logs "startup", "attach 66" and "own 2".
    g_events.clear();
    const HFrame p = FrCreate(0, 0, 0, RecProcAt(1), 0, nullptr);
    const HFrame f = FrCreate(p, 0, 3, &UiCtlInstance<Logger>::Proc, 0x42, nullptr);
    EXPECT_EQ(g_live, 1);
    CFrame* const record = FrResolve(f);
    // The parameter cell holds the address as a CtlInstanceOps pointer, so the cast back goes
    // through that type first and only then down to Logger.
    Logger* const instance = static_cast<Logger*>(reinterpret_cast<CtlInstanceOps*>(record->msg.slots[1]->param));
    EXPECT_EQ(instance->frame, f);
    // Notifications: the handled word keeps code 7 from the parent.
    RecTrace().clear();
    FrNotifyParent(f, 7, 0, 0);
    FrNotifyParent(f, 8, 0, 0);
    // Two notifications were sent, and the parent saw one of them, code 8.
    EXPECT_EQ(RecTraceOf(FR_MSG_CHILD_NOTIFY).size(), 1u);
    // Close refused by the instance.
    instance->keepOpen = true;
    // A result of 0 means the frame stayed. The timer below still reaches the instance, which
    // confirms it.
    EXPECT_EQ(FrClose(f), 0u);
    // With no delay, the one advance of 0.1 is enough to fire the timer, and it fires once.
    FrSetTimer(f, 12, 0.0f);
    FrTimersAdvance(0.1f);
    // No "detach" or "dtor" stands in the list, so the refused close did not begin a destruction.
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"startup", "attach 66", "own 2", "own 7", "own 8", "timer 12"}));
    // A handler that destroys its own frame: message 11 of that destruction
    // frees the instance, once, before the handler returns.
    g_events.clear();
    // From this call on, record and instance point to things that are gone; only the handle f may
    // still be asked about.
    FrSendFrameMsg(record, FR_MSG_MOUSE_DOWN, 0, nullptr);
    // The handler's own entries, "down" and "gone", enclose the whole destruction. One "dtor"
    // shows a single free.
    EXPECT_EQ(g_events, (std::vector<std::string>{"down", "own 3", "detach", "dtor", "gone"}));
    EXPECT_EQ(g_live, 0);
    EXPECT_FALSE(FrIsValid(f));
    g_events.clear();
    FrDestroyRoot();
    // Class shutdown belongs to the class and not to the instance, so it comes when the root goes,
    // well after the last Logger was freed.
    EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown"}));
}

// An engine-form class: direct operations and a catch-all for control messages.
struct Engine : CtlInstanceOps {
    Engine() { ++g_live; }
    ~Engine() override { --g_live; }
    static void ClassInfo(FrClassInfo* info) { info->base = RecProcAt(0); }
    void OnAttach(const uintptr_t*) override { g_events.push_back("attach"); }
    void OnDetach() override { g_events.push_back("detach"); }
    void OnShow(uintptr_t shown) override { g_events.push_back("show " + std::to_string(shown)); }
    // Sees a message ahead of the operations. Returning true ends the delivery with *result as the
    // answer; returning false lets it go on to the operation and the base.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        // Writes through out, so the sender must supply a word, as CtlGetMsg64 does.
        if (record->message == 64) {  // answered here, no base call
            *static_cast<uint32_t*>(out) = value;
            *result = 1;
            return true;
        }
        // The base is called by hand because returning true skips the usual call. With a base
        // answer of 5 the result is 105.
        if (record->message == 46) {  // the base answers first, then this adjusts it
            *result = FrCallBaseProc(record, arg, out) + 100;
            return true;
        }
        // Only takes note of the value and falls through to false, so the base receives message 65
        // as well.
        if (record->message == 65) value = static_cast<uint32_t>(arg);
        return false;
    }
    uint32_t value = 0;
};

// The base's trace tells the three ways apart: a message passed on, one wrapped around a base
// call, and one answered without the base.
TEST_F(CtlInst, EngineFormCallsDirectlyAndMayAnswerItself)
{
    g_events.clear();
    // An empty optional leaves the answer to the recorder, so only message 46 has a fixed result.
    Rec(0).handler = [](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
        if (r->message == 46) return 5;
        return std::nullopt;
    };
    const HFrame f = FrCreate(0, 0, 0, &CtlInstance<Engine>::Proc, 0, nullptr);
    EXPECT_EQ(g_live, 1);
    // Creation has already reached the base, so the trace starts again for the exact list below.
    RecTrace().clear();
    CtlSendMsg65(f, 9);
    EXPECT_EQ(CtlGetMsg64(f), 9u);
    EXPECT_EQ(FrSendFrameMsg(FrResolve(f), 46, 0, nullptr), 105u);
    FrSendFrameMsg(FrResolve(f), FR_MSG_SHOW, 1, nullptr);
    // The base saw 65 (passed on), 46 (called first by the class) and 44; not 64.
    std::vector<uint32_t> atBase;
    for (const RecCall& call : RecTrace()) atBase.push_back(call.msg);
    EXPECT_EQ(atBase, (std::vector<uint32_t>{65, 46, 44}));
    FrDestroy(f);
    EXPECT_EQ(g_live, 0);
    // There is no "startup" entry because Engine defines no class functions that log.
    EXPECT_EQ(g_events, (std::vector<std::string>{"attach", "show 1", "detach"}));
}

// Works on handmade message records with no frame behind them, which allows states a living frame
// would not show: an empty cell, a missing cell, and an attach to an occupied cell.
TEST_F(CtlInst, InstanceAccess)
{
    // Plays the part of a frame's parameter cell; 0 means that no instance is attached.
    uintptr_t cell = 0;
    const FrMsgRecord empty = {1, 64, &cell, 0, 0, 0};
    KV_EXPECT_ASSERTS("CtlInstance\\.cpp", "control instance: none attached", CtlInstanceGet(&empty));
    const FrMsgRecord noCell = {1, 64, nullptr, 0, 0, 0};
    KV_EXPECT_ASSERTS("CtlInstance\\.cpp", "control instance: no parameter cell", CtlInstanceGet(&noCell));
    CtlInstanceFree(&empty);  // nothing to free
    // The conversion to CtlInstanceOps comes before the one to an integer, because the accessor
    // reads the cell back as that type. The cell now owns the instance.
    cell = reinterpret_cast<uintptr_t>(static_cast<CtlInstanceOps*>(new Logger()));
    EXPECT_EQ(g_live, 1);
    const FrMsgRecord attach = {1, FR_MSG_ATTACH, &cell, 0, 0, 0};
    // An attach finds the cell occupied. Replacing its content would lose the instance already
    // there, so this must assert.
    KV_EXPECT_ASSERTS("CtlInstance\\.h", "control instance: attached twice", UiCtlInstance<Logger>::Proc(&attach, 0, nullptr));
    // The handle is still 0, since this instance was put in the cell by hand and never went
    // through an attach.
    EXPECT_EQ(UiCtlInstance<Logger>::Get(&empty)->frame, 0u);
    CtlInstanceFree(&empty);
    // Freeing also empties the cell, so a second call would find nothing to free, as in the first
    // case above.
    EXPECT_EQ(cell, 0u);
    EXPECT_EQ(g_live, 0);
}

// Control message wrappers -----------------------------------------------------------

enum Shape { kSend, kNoArg, kByRef, kGet, kGetArg, kGetRef };

// One wrapper reduced to a common signature, with the shape of message it has to send. A wrapper
// without an argument ignores the second parameter.
struct Wrapper {
    const char* name;
    uint32_t id;
    // Used twice: it tells the answering handler how to read the argument, and it selects the
    // checks for the result.
    Shape shape;
    std::function<uint32_t(HFrame, uintptr_t)> call;
};

// Each wrapper is called on three frames: one that answers, one that ignores the message and one
// without a procedure.
TEST_F(CtlInst, WrappersSendTheirIdInTheirShape)
{
    // One id may stand here under several shapes. Message 68 is sent with a plain value, read
    // through an out word with an argument, and read through a referenced word.
    const Wrapper wrappers[] = {
        {"CtlSendMsg64NoArg", 64, kNoArg, [](HFrame f, uintptr_t) { return CtlSendMsg64NoArg(f); }},
        {"CtlGetMsg64", 64, kGet, [](HFrame f, uintptr_t) { return CtlGetMsg64(f); }},
        {"CtlSendMsg65", 65, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg65(f, v); }},
        {"CtlGetMsg65", 65, kGet, [](HFrame f, uintptr_t) { return CtlGetMsg65(f); }},
        {"FrSendMsg66", 66, kSend, [](HFrame f, uintptr_t v) { return FrSendMsg66(f, v); }},
        {"FrSendMsg66Zero", 66, kNoArg, [](HFrame f, uintptr_t) { return FrSendMsg66Zero(f); }},
        {"CtlGetMsg66", 66, kGet, [](HFrame f, uintptr_t) { return CtlGetMsg66(f); }},
        {"CtlQueryMsg67", 67, kGet, [](HFrame f, uintptr_t) { return CtlQueryMsg67(f); }},
        {"CtlSendMsg67Ref", 67, kByRef, [](HFrame f, uintptr_t v) { return CtlSendMsg67Ref(f, uint32_t(v)); }},
        {"CtlSendMsg67NoArg", 67, kNoArg, [](HFrame f, uintptr_t) { return CtlSendMsg67NoArg(f); }},
        {"CtlSendMsg68", 68, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg68(f, v); }},
        {"CtlGetMsg68", 68, kGetArg, [](HFrame f, uintptr_t v) { return CtlGetMsg68(f, v); }},
        {"CtlGetMsg68Ref", 68, kGetRef, [](HFrame f, uintptr_t) { return CtlGetMsg68Ref(f); }},
        {"FrSendMsg69", 69, kSend, [](HFrame f, uintptr_t v) { return FrSendMsg69(f, v); }},
        {"CtlGetMsg69", 69, kGetArg, [](HFrame f, uintptr_t v) { return CtlGetMsg69(f, v); }},
        {"FrSendMsg70", 70, kSend, [](HFrame f, uintptr_t v) { return FrSendMsg70(f, v); }},
        {"CtlGetMsg70", 70, kGetArg, [](HFrame f, uintptr_t v) { return CtlGetMsg70(f, v); }},
        {"CtlGetMsg70Ref", 70, kGetRef, [](HFrame f, uintptr_t) { return CtlGetMsg70Ref(f); }},
        {"CtlSendMsg71", 71, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg71(f, v); }},
        {"CtlGetMsg71", 71, kGet, [](HFrame f, uintptr_t) { return CtlGetMsg71(f); }},
        {"CtlSendMsg72", 72, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg72(f, v); }},
        {"CtlGetMsg72", 72, kGetArg, [](HFrame f, uintptr_t v) { return CtlGetMsg72(f, v); }},
        {"CtlSendMsg73", 73, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg73(f, v); }},
        {"CtlSendMsg73NoArg", 73, kNoArg, [](HFrame f, uintptr_t) { return CtlSendMsg73NoArg(f); }},
        {"CtlSendMsg74Ref", 74, kByRef, [](HFrame f, uintptr_t v) { return CtlSendMsg74Ref(f, uint32_t(v)); }},
        {"CtlSendMsg74NoArg", 74, kNoArg, [](HFrame f, uintptr_t) { return CtlSendMsg74NoArg(f); }},
        {"CtlSendMsg75", 75, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg75(f, v); }},
        {"CtlSendMsg76", 76, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg76(f, v); }},
        {"FrSendMsg77", 77, kSend, [](HFrame f, uintptr_t v) { return FrSendMsg77(f, v); }},
        {"CtlSendMsg78", 78, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg78(f, v); }},
        {"CtlSendMsg80NoArg", 80, kNoArg, [](HFrame f, uintptr_t) { return CtlSendMsg80NoArg(f); }},
        {"CtlSendMsg82", 82, kSend, [](HFrame f, uintptr_t v) { return CtlSendMsg82(f, v); }},
    };
    // A wrapper added to the table or taken out of it needs this count changed too.
    ASSERT_EQ(std::size(wrappers), 32u);
    // The class answers every control message: it reads a by-reference value,
    // writes the out word (id + 1000) or the referenced word (id + 2000), and
    // returns id + 3000.
    Shape shape = kSend;
    uint32_t seenId = 0, seenRef = 0;
    uintptr_t seenArg = 0;
    void* seenOut = nullptr;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        // Framework messages such as those of creation must not disturb the recorded values or get
        // a made-up answer.
        if (r->message < 64) return std::nullopt;
        seenId = r->message;
        seenArg = arg;
        seenOut = out;
        // The value is read during the call, because the referenced word belongs to the wrapper
        // and may be gone once it returns.
        if (shape == kByRef) seenRef = *reinterpret_cast<const uint32_t*>(arg);
        if (shape == kGetRef) *reinterpret_cast<uint32_t*>(arg) = r->message + 2000;
        if (out != nullptr) *static_cast<uint32_t*>(out) = r->message + 1000;
        // The three offsets show which answer a wrapper passed back. For id 68 the plain send
        // gives 3068, the out word 1068 and the referenced word 2068.
        return r->message + 3000;
    };
    const HFrame f = FrCreate(0, 0, 0, RecProcAt(0), 0, nullptr);
    const HFrame ignoring = FrCreate(0, 0, 0, RecProcAt(1), 0, nullptr);
    const HFrame bare = FrCreate(0, 0, 0, nullptr, 0, nullptr);
    for (const Wrapper& w : wrappers) {
        SCOPED_TRACE(w.name);
        shape = w.shape;
        seenOut = nullptr;
        const uint32_t result = w.call(f, 0x77);
        EXPECT_EQ(seenId, w.id);
        switch (w.shape) {
        case kSend:
            EXPECT_EQ(seenArg, 0x77u);
            EXPECT_EQ(seenOut, nullptr);
            EXPECT_EQ(result, w.id + 3000);
            break;
        case kNoArg:
            EXPECT_EQ(seenArg, 0u);
            EXPECT_EQ(seenOut, nullptr);
            EXPECT_EQ(result, w.id + 3000);
            break;
        case kByRef:
            EXPECT_EQ(seenRef, 0x77u);
            EXPECT_EQ(seenOut, nullptr);
            EXPECT_EQ(result, w.id + 3000);
            break;
        case kGet:
            EXPECT_EQ(seenArg, 0u);
            EXPECT_NE(seenOut, nullptr);
            EXPECT_EQ(result, w.id + 1000);
            break;
        case kGetArg:
            EXPECT_EQ(seenArg, 0x77u);
            EXPECT_NE(seenOut, nullptr);
            EXPECT_EQ(result, w.id + 1000);
            break;
        case kGetRef:
            EXPECT_EQ(seenOut, nullptr);
            // The argument is an address here, so there is no fixed value to compare. A result of
            // id + 2000 already proves that it pointed to the word the wrapper returns.
            EXPECT_EQ(result, w.id + 2000);
            break;
        }
        // A class that ignores the id, and a frame without a procedure: 0.
        EXPECT_EQ(w.call(ignoring, 0x77), 0u);
        EXPECT_EQ(w.call(bare, 0x77), 0u);
    }
}

} // namespace
