// Test support: recording procedures and fakes (see FrRecorder.h).

#include "Engine/Controls/Tests/FrRecorder.h"

#include <utility>

namespace {

// Eight test procedures share one body and differ only in their index, which selects a behaviour
// slot and the letter written to the trace. Tests set slots through Rec, hand RecProcAt pointers
// to frames and read the calls back from the trace. Both globals outlive a test, so the fixture
// resets them before and after each one.
RecBehaviour g_behaviour[kRecProcs];
std::vector<RecCall> g_trace;

template <int N>
uint32_t RecProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Recorded before the handler runs, so calls the handler triggers come later in the trace.
    g_trace.push_back({static_cast<char>('A' + N), record->frame, record->message, record->slot, arg});
    // A copy: the handler may change the behaviour.
    const RecBehaviour behaviour = g_behaviour[N];
    // Filled in before the handler runs, which can therefore still overwrite these fields.
    if (record->message == FR_MSG_CLASS_INFO) {
        auto* const info = reinterpret_cast<FrClassInfo*>(arg);
        info->base = behaviour.base;
        info->flags = behaviour.flags;
        if (behaviour.setBaseParam) info->baseParam = behaviour.baseParam;
    }
    if (behaviour.handler) {
        // A returned 0 also ends the call; only an empty optional falls through.
        if (const std::optional<uint32_t> result = behaviour.handler(record, arg, out)) return *result;
    }
    if (record->message == FR_MSG_CLASS_INFO || record->message == FR_MSG_CLASS_STARTUP ||
        record->message == FR_MSG_CLASS_SHUTDOWN)
        return 0;
    return FrCallBaseProc(record, arg, out);
}

const FrProc* Procs()
{
    static constexpr FrProc procs[kRecProcs] = {&RecProc<0>, &RecProc<1>, &RecProc<2>, &RecProc<3>,
                                                &RecProc<4>, &RecProc<5>, &RecProc<6>, &RecProc<7>};
    return procs;
}

} // namespace

bool RecCall::operator==(const RecCall& other) const
{
    // The wildcard works on either side, so equality is not transitive: 5 and 6 both equal kAnyArg
    // but not each other.
    const bool argMatches = arg == kAnyArg || other.arg == kAnyArg || arg == other.arg;
    return proc == other.proc && frame == other.frame && msg == other.msg && slot == other.slot && argMatches;
}

std::ostream& operator<<(std::ostream& os, const RecCall& call)
{
    os << call.proc << " frame " << call.frame << " msg " << call.msg << " slot " << call.slot << " arg ";
    if (call.arg == kAnyArg)
        os << "*";
    else
        os << call.arg;
    return os;
}

RecBehaviour& Rec(int n) { return g_behaviour[n]; }

FrProc RecProcAt(int n) { return Procs()[n]; }

std::vector<RecCall>& RecTrace() { return g_trace; }

// Returns copies, which stay valid when the trace is cleared.
std::vector<RecCall> RecTraceOf(uint32_t msg)
{
    std::vector<RecCall> calls;
    for (const RecCall& call : g_trace) {
        if (call.msg == msg) calls.push_back(call);
    }
    return calls;
}

void RecReset()
{
    for (RecBehaviour& behaviour : g_behaviour) behaviour = RecBehaviour();
    g_trace.clear();
    FrFontsReset();
}

void DefineTestFont(uint32_t set, uint32_t step, uint32_t index, uint32_t height, uint32_t flagValue)
{
    // Integer division: height 15 gives a width of 7.
    const uint32_t sizes[2] = {height / 2, height};
    // The end is exclusive, so 0x7E is the last character.
    const FrFontRange range = {0x21, 0x7F};
    const char16_t* const name = u"font.fnt";
    FrDefineFont(set, step, index, flagValue, sizes, 1, &name, &range);
}

void FrTest::SetUp()
{
    RecReset();
    root = FrCreateRoot();
}

void FrTest::TearDown()
{
    // Handlers may capture the test's locals: none runs in the teardown.
    for (RecBehaviour& behaviour : g_behaviour) behaviour.handler = nullptr;
    FrDestroyRoot();
    FrReleaseHandles();
    FrKeyReset();
    FrMouseReset();
    FrNonClientReset();
    EXPECT_EQ(FrGetFrameCount(), 0u);
    EXPECT_EQ(FrGetRoot(), nullptr);
    // Comes last because procedures still record calls during the teardown.
    RecReset();
}
