// The framework's set-up and UI step: time smoothing, the order of a step's
// work, drawing on and off with the client size, records of the wrong size,
// and the capture of drawn steps during playback (files checked with
// ImageMagick).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <random>
#include <string>

#include "Base/platform/ExeTime.h"
#include "Engine/Controls/Tests/FrUiTestSupport.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

namespace {

namespace fs = std::filesystem;

// A handler recording a framework broadcast's floats into the engine fake's
// trace, so that broadcasts and engine calls read as one sequence.
RecHandler Marking()
{
    return [](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        const auto* const f = reinterpret_cast<const float*>(arg);
        switch (record->message) {
        case FR_MSG_STEP: GrFakeRecord("msg54", {}, {f[0], f[1]}); return 0;
        case FR_MSG_TIME: GrFakeRecord("msg55", {}, {f[0], f[1]}); return 0;
        case FR_MSG_FRAME_TIME: GrFakeRecord("msg61", {}, {f[0]}); return 0;
        case FR_MSG_DRAWN: GrFakeRecord("msg62", {}, {}); return 0;
        case FR_MSG_TIMER: GrFakeRecord("timer", {}, {}); return 0;
        case FR_MSG_PLACED: GrFakeRecord("layout", {}, {}); return 0;
        case FR_MSG_BUILD: GrFakeRecord("content", {}, {}); return 0;
        default: return std::nullopt;
        }
    };
}

// A frame registered for the framework's broadcasts, recording them.
HFrame Listener()
{
    Rec(0).handler = Marking();
    const HFrame frame = FrCreate(0, 0, 7, RecProcAt(0), 0, nullptr);
    for (uint32_t id : {FR_MSG_STEP, FR_MSG_TIME, FR_MSG_FRAME_TIME, FR_MSG_DRAWN, FR_MSG_INPUT_STATE})
        FrRegisterMsg(frame, id);
    return frame;
}

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const GrFakeCall& call : GrFakeCalls()) names.push_back(call.fn);
    return names;
}

std::vector<float> ValuesOf(const std::string& fn)
{
    std::vector<float> values;
    for (const GrFakeCall& call : GrFakeCallsOf(fn)) values.insert(values.end(), call.values.begin(), call.values.end());
    return values;
}

// Runs the test in a fresh current directory (the capture folder is looked up there).
class InTempDir {
public:
    explicit InTempDir(bool captureFolder)
    {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("kv-frui-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (captureFolder) fs::create_directories(dir_ / "Capture");
        fs::current_path(dir_);
    }
    ~InTempDir()
    {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path Capture() const { return dir_ / "Capture"; }

private:
    fs::path old_, dir_;
};

using FrUi = FrUiTest;

TEST_F(FrUi, SmoothingPassesALongStepOnWithTheCarry)
{
    Start();
    Listener();
    Tick(20);
    Tick(20);
    Tick(300);
    // average 0.03 -> 0.02875 -> 0.02765625; carry -0.00875 -> -0.0153125; a
    // long step hands the whole carry on.
    const std::vector<float> times = ValuesOf("msg55");
    ASSERT_EQ(times.size(), 6u);
    EXPECT_NEAR(times[0], 0.02875f, 1e-6f);
    EXPECT_NEAR(times[2], 0.0265625f, 1e-6f);
    EXPECT_NEAR(times[4], 0.30f - 0.0153125f, 1e-6f);
    EXPECT_FLOAT_EQ(times[5], 0.30f);
    // The carry is back to 0: a further long step passes on exactly its raw time.
    Tick(400);
    EXPECT_FLOAT_EQ(ValuesOf("msg55")[6], 0.40f);
}

TEST_F(FrUi, SmoothedStepsAddUpToTheRawSteps)
{
    Start();
    std::mt19937 random(91);
    std::uniform_int_distribution<uint32_t> ms(0, 400);
    double raw = 0.0, smoothed = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const float r = float(ms(random)) * 0.001f;
        raw += r;
        smoothed += FrSmoothTime(r);
    }
    // What is still carried is handed out by the next long step.
    smoothed += FrSmoothTime(0.5f) - 0.5f;
    EXPECT_NEAR(smoothed, raw, 1e-4);
}

TEST_F(FrUi, AStepWithoutSmoothedTimeDoesNothing)
{
    Start();
    Listener();
    // Zero steps drive the smoothed time down to 0 or below within a few ticks.
    float smoothed = 1.0f;
    for (int i = 0; i < 50 && smoothed > 0.0f; ++i) {
        Tick(0);
        FrUiGetTimes(&smoothed, nullptr, nullptr);
    }
    ASSERT_LE(smoothed, 0.0f);
    // A frame destroyed now keeps its handle until a tick with time releases it.
    const HFrame gone = FrCreate(0, 0, 1, nullptr, 0, nullptr);
    FrDestroy(gone);
    GrFakeReset();
    Tick(0);
    Frame();
    EXPECT_TRUE(GrFakeCalls().empty()) << GrFakeDump();
    EXPECT_NE(FrCreate(0, 0, 2, nullptr, 0, nullptr), gone);
}

TEST_F(FrUi, OneStepRunsItsWorkInOrder)
{
    InTempDir dir(true);
    Start(0, 1024, 768, 0x10);   // a hardware cursor: its update shows as GrDeviceSetCursor
    FrCaptureStart();
    const HFrame listener = Listener();
    const float pos[2] = {10.0f, 10.0f}, size[2] = {100.0f, 50.0f};
    FrSetPos(listener, pos, size);
    FrSetTimer(listener, 1, 0.0f);
    ClientSize(800, 600);   // asks for a depth clear at the next drawn step
    GrFakeReset();
    Step(16);
    const std::vector<std::string> expected = {
        "msg55", "msg54", "timer", "layout", "GrDeviceValidate", "msg61", "content", "GrDeviceSetCursor",
        "GrDeviceClear", "GrDeviceCaptureBackBuffer", "GrImageSaveFile", "msg62", "GrDeviceEndFrame"};
    std::vector<std::string> names;
    for (const std::string& name : Names()) {
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) names.push_back(name);
    }
    EXPECT_EQ(names, expected) << GrFakeDump();
    // The clear is of the depth buffer with 0, and only once.
    const auto clears = GrFakeCallsOf("GrDeviceClear");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].ids, (std::vector<uint64_t>{2, 0}));
    // The frame tree is drawn between the clear and the capture: the draw
    // list's last call puts the viewport back to the whole screen.
    const auto all = Names();
    const auto clear = std::find(all.begin(), all.end(), "GrDeviceClear");
    const auto capture = std::find(all.begin(), all.end(), "GrDeviceCaptureBackBuffer");
    EXPECT_NE(std::find(clear, capture, "GrDeviceSetViewport"), capture);
    GrFakeReset();
    Step(16);
    EXPECT_TRUE(GrFakeCallsOf("GrDeviceClear").empty());
    EXPECT_TRUE(GrFakeCallsOf("GrDeviceSetCursor").empty());   // sent only when it changed
    FrShutdown();
    EXPECT_EQ(FrIsCapturing(), 0u);
}

TEST_F(FrUi, DrawingFollowsTheClientSize)
{
    Start(0, 0, 0);
    Listener();
    EXPECT_EQ(FrIsDrawing(), 0u);
    float screen[2];
    FrGetScreenSize(screen);
    EXPECT_EQ(screen[0], 1024.0f);
    // Minimised for 5 minutes: nothing is drawn, the time is pending.
    for (int i = 0; i < 300; ++i) Step(1000);
    EXPECT_TRUE(GrFakeCallsOf("GrDeviceEndFrame").empty());
    float pending = 0.0f;
    FrUiGetTimes(nullptr, nullptr, &pending);
    EXPECT_NEAR(pending, 300.0f, 0.01f);
    // Restored (a portrait window draws too): the first drawn step gets 60 s.
    ClientSize(600, 800);
    EXPECT_EQ(FrIsDrawing(), 1u);
    GrFakeReset();
    Step(20);
    EXPECT_EQ(ValuesOf("msg61"), (std::vector<float>{60.0f}));
    EXPECT_EQ(GrFakeCallsOf("GrDeviceEndFrame").size(), 1u);
    FrUiGetTimes(nullptr, nullptr, &pending);
    EXPECT_EQ(pending, 0.0f);
    // Pending time left from before is dropped when drawing turns off again.
    ClientSize(0, 600);
    Step(1000);
    ClientSize(800, 600);
    ClientSize(800, 0);
    FrUiGetTimes(nullptr, nullptr, &pending);
    EXPECT_EQ(pending, 0.0f);
    EXPECT_EQ(FrIsDrawing(), 0u);
}

TEST_F(FrUi, ReplayedRecordsOfTheWrongSizeAreIgnored)
{
    Start();
    Listener();
    Step(20);
    float smoothed = 0.0f, raw = 0.0f;
    FrUiGetTimes(&smoothed, &raw, nullptr);
    GrFakeReset();
    Send(FrOnTick, EVT_TICK, {20, 0});
    Send(FrOnClientSize, EVT_CLIENT_SIZE, {0});
    Send(FrOnWindowState, 14, {0, 0});
    Send(FrOnCursorEvent, EVT_CAPTURE, {});
    Send(FrOnFrame, EVT_FRAME, {});        // a frame event without its word
    EXPECT_TRUE(GrFakeCalls().empty()) << GrFakeDump();
    float after = 0.0f;
    FrUiGetTimes(&after, nullptr, nullptr);
    EXPECT_EQ(after, smoothed);
    EXPECT_EQ(FrIsDrawing(), 1u);
    EXPECT_EQ(FrCursorShowCount(), 0);
    // A step shorter than a millisecond raises the frame event with 0 elapsed
    // milliseconds: a UI step like any other, drawn and ended once.
    Frame(0);
    EXPECT_EQ(GrFakeCallsOf("msg54").size(), 1u) << GrFakeDump();
    EXPECT_EQ(GrFakeCallsOf("GrDeviceEndFrame").size(), 1u) << GrFakeDump();
}

TEST_F(FrUi, WindowStateAndSystemEvents)
{
    Start();
    const HFrame listener = Listener();
    FrRegisterMsg(listener, FR_MSG_OS_EVENT);
    std::vector<uint32_t> os;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_OS_EVENT) {
            const auto* const msg = reinterpret_cast<const FrOsEventMsg*>(arg);
            os.assign(msg->words, msg->words + 3);
            os.push_back(*static_cast<const uint32_t*>(msg->data));
        }
        if (record->message == FR_MSG_INPUT_STATE) {
            const auto* const change = reinterpret_cast<const uint32_t*>(arg);
            GrFakeRecord("msg56", {change[0], change[1]}, {});
        }
        return std::nullopt;
    };
    // State 3 with a first word of 0 sets values 2 and 5 of state set 0 once.
    Send(FrOnWindowState, 14, {0, 9, 3});
    Send(FrOnWindowState, 14, {0, 9, 3});
    EXPECT_EQ(GrFakeState(0, 2), 1u);
    EXPECT_EQ(GrFakeCallsOf("GrDeviceSetState").size(), 2u);
    Send(FrOnWindowState, 14, {1, 9, 1});
    const auto changes = GrFakeCallsOf("msg56");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].ids, (std::vector<uint64_t>{0, 3}));
    EXPECT_EQ(changes[1].ids, (std::vector<uint64_t>{3, 1}));
    // Event 30 reaches the framework's handler through the context's own dispatch.
    const uint32_t payload = 0xC0FFEE;
    ASSERT_EQ(EvtPost(context, 5, 77, &payload, sizeof(payload)), 1u);
    PropSetContext(nullptr);
    EvtContextStep(context, 0);
    PropSetContext(EvtContextProp(context));
    EXPECT_EQ(os, (std::vector<uint32_t>{77, 5, 4, 0xC0FFEE}));
}

TEST_F(FrUi, InitialisingTwiceOrWithoutDeviceAsserts)
{
    Start();
    KV_EXPECT_ASSERTS("FrUi\\.cpp", "!g\\.initialised", FrInitialize(GrFakeDevice()));
    FrShutdown();
    KV_EXPECT_ASSERTS("FrUi\\.cpp", "device != nullptr", FrInitialize(nullptr));
    FrShutdown();   // not running: nothing
    EXPECT_EQ(FrIsInitialized(), 0u);
}

// Playback with a "Capture" folder: every drawn step is saved.
TEST_F(FrUi, PlaybackCapturesEveryDrawnStep)
{
    InTempDir dir(true);
    Start(EVT_CONTEXT_PLAYBACK);
    EXPECT_EQ(FrCursorShowCount(), -1);
    ASSERT_EQ(FrIsCapturing(), 1u);
    EXPECT_EQ(GrFakeState(1, 10), FR_CAPTURE_WIDTH);
    EXPECT_EQ(GrFakeState(1, 11), FR_CAPTURE_HEIGHT);
    GrFakeSetBackBuffer(0xFF336699);
    Step(20);
    Step(20);
    ClientSize(0, 0);
    Step(20);   // not drawn: no file
    ClientSize(800, 600);
    Step(20);
    FrShutdown();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Capture())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"00000000.bmp", "00000001.bmp", "00000002.bmp"}));
    for (const std::string& name : names) {
        const std::string path = (dir.Capture() / name).string();
        EXPECT_EQ(CommandOutput("identify -format '%m %w %h %z %k' '" + path + "'"),
                  "BMP3 " + std::to_string(FR_CAPTURE_WIDTH) + " " + std::to_string(FR_CAPTURE_HEIGHT) + " 8 1");
        EXPECT_EQ(CommandOutput("convert '" + path + "' -format '%[hex:p{5,7}]' info:"), "336699");
    }
}

TEST_F(FrUi, PlaybackWithoutTheFolderCapturesNothing)
{
    InTempDir dir(false);
    Start(EVT_CONTEXT_PLAYBACK);
    EXPECT_EQ(FrIsCapturing(), 0u);
    Step(20);
    EXPECT_TRUE(GrFakeCallsOf("GrImageSaveFile").empty());
    EXPECT_FALSE(fs::exists(dir.Capture()));
}

// Visibility, enabling and activation ---------------------------------------------------------

class FrShowTest : public FrTest {};

TEST_F(FrShowTest, ShowAndEnableChangeOnlyTheFramesOwnBit)
{
    const HFrame parent = FrCreate(0, FR_STYLE_HIDDEN, 1, RecProcAt(0), 0, nullptr);
    const HFrame child = FrCreate(parent, 0, 1, RecProcAt(1), 0, nullptr);
    RecTrace().clear();
    EXPECT_EQ(FrIsShown(child), 1u);
    EXPECT_EQ(FrIsVisible(child), 0u);
    // Already shown: 1 and no message.
    EXPECT_EQ(FrShow(child, 1), 1u);
    EXPECT_TRUE(RecTrace().empty());
    // Hiding sends 44 with 0 and returns its result.
    Rec(1).handler = [](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_SHOW || r->message == FR_MSG_ENABLE) return 7;
        return std::nullopt;
    };
    EXPECT_EQ(FrShow(child, 0), 7u);
    EXPECT_EQ(RecTraceOf(FR_MSG_SHOW), (std::vector<RecCall>{{'B', child, FR_MSG_SHOW, 0, 0}}));
    EXPECT_NE(FrResolve(child)->state & FR_STATE_HIDDEN, 0u);
    EXPECT_EQ(FrShow(child, 0), 0u);
    EXPECT_EQ(FrShow(parent, 1), 0u);   // parent's procedure answers 0
    EXPECT_EQ(FrIsVisible(parent), 1u);
    EXPECT_EQ(FrIsVisible(child), 0u);
    // Enabling: state 0x10 and message 12.
    EXPECT_EQ(FrEnable(child, 1), 1u);
    EXPECT_EQ(FrEnable(child, 0), 7u);
    EXPECT_EQ(FrIsEnabled(child), 0u);
    EXPECT_EQ(RecTraceOf(FR_MSG_ENABLE), (std::vector<RecCall>{{'B', child, FR_MSG_ENABLE, 0, 0}}));
    // The user value.
    EXPECT_EQ(FrGetUserValue(child), 0u);
    FrSetUserValue(child, 0xABCD);
    EXPECT_EQ(FrGetUserValue(child), 0xABCDu);
    KV_EXPECT_ASSERTS("FrFrame\\.cpp", ".*", FrIsShown(0));
}

TEST_F(FrShowTest, EnabledTreeStopsAtTheFirstTopLevelAncestor)
{
    const HFrame outer = FrCreate(0, FR_STYLE_DISABLED, 1, nullptr, 0, nullptr);
    const HFrame window = FrCreate(outer, FR_STYLE_TOP_LEVEL, 1, nullptr, 0, nullptr);
    const HFrame control = FrCreate(window, 0, 1, nullptr, 0, nullptr);
    const HFrame inner = FrCreate(control, 0, 1, nullptr, 0, nullptr);
    EXPECT_EQ(FrIsEnabledTree(inner), 1u);
    FrEnable(control, 0);
    EXPECT_EQ(FrIsEnabledTree(inner), 0u);
    EXPECT_EQ(FrIsEnabled(inner), 1u);
    FrEnable(control, 1);
    FrEnable(window, 0);
    EXPECT_EQ(FrIsEnabledTree(inner), 0u);
    EXPECT_EQ(FrIsEnabledTree(outer), 0u);
}

std::vector<HFrame> ActiveList()
{
    std::vector<HFrame> list;
    for (CFrame* f = FrActiveBack(); f != nullptr; f = FrActiveInFront(f)) list.push_back(FrHandleOf(f));
    return list;
}

TEST_F(FrShowTest, ActivationBringsTheTopLevelAncestorToTheFront)
{
    const HFrame a = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, RecProcAt(0), 0, nullptr);
    const HFrame b = FrCreate(0, FR_STYLE_TOP_LEVEL, 2, RecProcAt(1), 0, nullptr);
    const HFrame child = FrCreate(a, 0, 1, RecProcAt(2), 0, nullptr);
    const HFrame loose = FrCreate(0, 0, 3, RecProcAt(2), 0, nullptr);
    EXPECT_EQ(ActiveList(), (std::vector<HFrame>{a, b}));
    RecTrace().clear();
    FrActivate(child);
    EXPECT_EQ(RecTraceOf(FR_MSG_ACTIVATE),
              (std::vector<RecCall>{{'B', b, FR_MSG_ACTIVATE, 0, 0}, {'A', a, FR_MSG_ACTIVATE, 0, 1}}));
    EXPECT_EQ(ActiveList(), (std::vector<HFrame>{b, a}));
    // Without a top-level ancestor only the front hears of it.
    RecTrace().clear();
    FrActivate(loose);
    EXPECT_EQ(RecTraceOf(FR_MSG_ACTIVATE), (std::vector<RecCall>{{'A', a, FR_MSG_ACTIVATE, 0, 0}}));
    EXPECT_EQ(ActiveList(), (std::vector<HFrame>{b, a}));
}

TEST_F(FrShowTest, TheTooltipWindowStaysInFront)
{
    const HFrame window = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, nullptr, 0, nullptr);
    const HFrame tooltip = FrCreate(0, FR_STYLE_TOP_LEVEL, FR_TIP_CHILD_ID, nullptr, 0, nullptr);
    const HFrame later = FrCreate(0, FR_STYLE_TOP_LEVEL, 2, nullptr, 0, nullptr);
    EXPECT_EQ(ActiveList(), (std::vector<HFrame>{window, later, tooltip}));
    FrActivate(window);
    EXPECT_EQ(ActiveList(), (std::vector<HFrame>{later, window, tooltip}));
    // Activating the tooltip window puts it in front again wherever it is.
    FrActiveMoveInFrontOf(FrResolve(tooltip), nullptr);
    FrActivate(tooltip);
    EXPECT_EQ(ActiveList(), (std::vector<HFrame>{later, window, tooltip}));
    // A frame made while only the tooltip window exists stays in front of it.
    FrDestroy(window);
    FrDestroy(later);
    const HFrame alone = FrCreate(0, FR_STYLE_TOP_LEVEL, 3, nullptr, 0, nullptr);
    EXPECT_EQ(ActiveList(), (std::vector<HFrame>{tooltip, alone}));
}

// End to end: a session recorded by a named main context, then replayed by a
// playback context with a "Capture" folder in the current directory.
namespace replay {

uint32_t g_frames = 0;
constexpr uint32_t kLiveFrames = 4;

void OnQuit(const EvtEvent*, const void*) { FrShutdown(); }

void OnFrame(const EvtEvent*, const void*)
{
    if (++g_frames == kLiveFrames && EvtIsPlayback() == 0) EvtQuitContext();
}

void Init(const EvtEvent*, const void*)
{
    FrUiTest::ReportClientSize(800, 600);
    FrInitialize(GrFakeDevice());
    EvtRegisterHandler(EVT_QUIT, OnQuit, 0);
    EvtRegisterHandler(EVT_FRAME, OnFrame, -10);
}

// Scheduler turns on this thread, the clock moving 16 ms each, until no context is left.
void RunToEnd()
{
    for (int i = 0; i < 200 && EvtLiveContextCount() != 0; ++i) {
        EvtSchedulerRun(ExeTimeGetMs(), 1);
        HostClockAdvance(16);
    }
}

}  // namespace replay

TEST(FrUiReplay, APlayedBackSessionCapturesEveryDrawnStep)
{
    InTempDir dir(true);
    RecReset();
    GrFakeReset();
    HostClockUseManual(1000000);
    static constexpr EvtExeHooks kHooks = {[](EvtPoolCallback) {}, [](EvtPoolCallback) {}, [] {}};
    EvtSetExeHooks(&kHooks);
    EvtSchedulerReset();
    EvtSetFrameRate(0);
    EvtInputReset();
    const fs::path session = fs::current_path() / "session.rtve";
    replay::g_frames = 0;
    ASSERT_NE(EvtCreateMainContext(replay::Init, 0, nullptr, session.u16string().c_str()), nullptr);
    replay::RunToEnd();
    ASSERT_EQ(EvtLiveContextCount(), 0u);
    EXPECT_EQ(replay::g_frames, replay::kLiveFrames);
    EXPECT_TRUE(fs::is_empty(dir.Capture()));   // the live session captures nothing
    ASSERT_TRUE(fs::exists(session));

    EvtSchedulerReset();
    EvtInputReset();
    GrFakeReset();
    GrFakeSetBackBuffer(0xFF204060);
    replay::g_frames = 0;
    ASSERT_NE(EvtCreatePlaybackContext(replay::Init, session.u16string().c_str()), nullptr);
    replay::RunToEnd();
    ASSERT_EQ(EvtLiveContextCount(), 0u);
    EXPECT_EQ(replay::g_frames, replay::kLiveFrames);
    // The cursor was hidden at set-up (the hardware cursor is never sent).
    EXPECT_TRUE(GrFakeCallsOf("GrDeviceSetCursor").empty());
    const size_t drawn = GrFakeCallsOf("GrDeviceEndFrame").size();
    EXPECT_EQ(drawn, size_t(replay::kLiveFrames));   // every replayed frame event is a drawn step
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Capture())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), drawn);
    for (size_t i = 0; i < names.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%08zu.bmp", i);
        EXPECT_EQ(names[i], expected);
        const std::string path = (dir.Capture() / names[i]).string();
        EXPECT_EQ(CommandOutput("convert '" + path + "' -format '%m %w %h %k %[hex:p{0,0}]' info:"),
                  "BMP3 " + std::to_string(FR_CAPTURE_WIDTH) + " " + std::to_string(FR_CAPTURE_HEIGHT) + " 1 204060");
    }
    EvtSchedulerReset();
    EvtSetExeHooks(nullptr);
    EvtInputReset();
    HostClockUseSystem();
    FrReleaseHandles();
    EXPECT_EQ(FrGetFrameCount(), 0u);
    RecReset();
    GrFakeReset();
}

}  // namespace
