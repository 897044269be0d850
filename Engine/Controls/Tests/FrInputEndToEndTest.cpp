// End to end through the real input path: a Host window whose procedure
// feeds the base layer's input queue, pumped by a main event context on
// which the framework runs. Injected moves, presses and keys move a window
// by its caption, resize it by a corner, drag an item between frames and
// fire a registered F1 while another frame has the focus.
#include <cstring>
#include <vector>

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsInput.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostWindow.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "TestSupport/KvTest.h"

namespace {

// Pixel scales root positions to this size, so it has to match the size the Host window is created
// with.
constexpr int32_t kWidth = 400, kHeight = 300;

// The base layer is offered each message first. A nonzero result from it ends the handling with 0,
// and anything else falls through to the default procedure.
HostLResult Proc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (OsPostWindowMsg(wnd, message, wParam, lParam) != 0) return 0;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

// Handed to the main context as its init callback, so the framework is set up on that context,
// drawing to the fake device. SetUp checks the result after one Turn.
void Init(const EvtEvent*, const void*) { FrInitialize(GrFakeDevice()); }

void NoCallback(EvtPoolCallback) {}
void NoQuit() {}
// Hooks that do nothing. They have static storage because their address is handed over in SetUp
// and stays installed until TearDown sets it to null.
const EvtExeHooks kHooks = {NoCallback, NoCallback, NoQuit};

class FrInputEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder, fake device, scheduler and input queues are global state, so they are
        // reset before the window and context exist.
        RecReset();
        GrFakeReset();
        FrFormsClear();
        EvtSetExeHooks(&kHooks);
        EvtSchedulerReset();
        EvtSetFrameRate(0);
        EvtInputReset();
        OsInputReset();
        HostInputReset();
        // A static initializer runs once per process, so a further test on this fixture would
        // reuse the registered window class instead of registering it again.
        static const bool registered = [] {
            const HostWndClass cls = {"FrInputEndToEnd", Proc, 0, 0};
            return HostRegisterClass(&cls);
        }();
        ASSERT_TRUE(registered);
        wnd = HostCreateWindow(0, "FrInputEndToEnd", "", 0, 0, 0, kWidth, kHeight, nullptr, nullptr);
        ASSERT_NE(wnd, nullptr);
        HostSetFocus(wnd);
        context = EvtCreateMainContext(Init, 0, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        Turn();
        ASSERT_EQ(FrIsInitialized(), 1u);
    }

    void TearDown() override
    {
        // The handlers capture locals of the test body by reference, and those are gone by now.
        // They are dropped before FrShutdown so that no message sent during shutdown can reach
        // them.
        for (int i = 0; i < kRecProcs; ++i) Rec(i).handler = nullptr;
        // The shutdown calls run outside the context's own handlers, so its properties are made
        // current by hand and cleared again before the scheduler turns.
        PropSetContext(EvtContextProp(context));
        FrShutdown();
        FrReleaseHandles();
        PropSetContext(nullptr);
        EvtRequestQuit();
        // Contexts end over scheduler turns. The limit of 1000 makes one that never ends fail the
        // check below instead of hanging the test.
        for (int i = 0; i < 1000 && EvtLiveContextCount() != 0; ++i) Turn();
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        HostDestroyWindow(wnd);
        OsInputReset();
        HostInputReset();
        EvtInputReset();
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        RecReset();
        GrFakeReset();
    }

    static void Turn() { EvtSchedulerRun(ExeTimeGetMs(), 1); }

    // Runs f with the context current (frame calls outside its handlers).
    template <typename F>
    void InContext(F f)
    {
        PropSetContext(EvtContextProp(context));
        f();
        // Layout queued by f is settled while the context is still current, so a later Outer reads
        // final positions.
        FrDrainLayoutQueue();
        PropSetContext(nullptr);
    }

    // The window pixel of a root position.
    void Pixel(float x, float y, int32_t* px, int32_t* py)
    {
        // Root y grows upwards and window y downwards, hence the flip; adding 0.5 rounds to the
        // nearest pixel. With a screen of 800 by 600, root (150, 240) would give pixel (75, 180).
        float screen[2];
        InContext([&] { FrGetScreenSize(screen); });
        *px = int32_t(x / screen[0] * kWidth + 0.5f);
        *py = int32_t((1.0f - y / screen[1]) * kHeight + 0.5f);
    }
    void MoveTo(float x, float y)
    {
        // The Turn after the injection lets the message travel from the window procedure to the
        // frames before the caller goes on.
        int32_t px, py;
        Pixel(x, y, &px, &py);
        ASSERT_TRUE(HostInjectMouseMove(wnd, px, py));
        Turn();
    }
    void Button(bool down, float x, float y)
    {
        int32_t px, py;
        Pixel(x, y, &px, &py);
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, down, px, py, false));
        Turn();
    }
    // The result is ordered left, bottom, right, top, with y growing upwards.
    Rect4 Outer(HFrame frame)
    {
        Rect4 r;
        InContext([&] { r = OuterOf(frame); });
        return r;
    }

    HHostWnd wnd = nullptr;
    CEvtContext* context = nullptr;
};

TEST_F(FrInputEndToEnd, InjectedInputMovesResizesDragsAndFiresHotkeys)
{
    // The hit code that the window's handler reports: 12 makes a press act on the caption, 6 on
    // the bottom-right corner. The handler captures it by reference, so assigning it later changes
    // what the next press does.
    uint32_t part = 12;
    std::vector<uint32_t> keys;
    std::vector<char> dropped;
    HFrame window = 0, source = 0, target = 0, edit = 0;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_HIT_OUTER) {
            const auto* hit = reinterpret_cast<const FrHitTestMsg*>(arg);
            // A code of 0 is left alone; any other is replaced, so the test chooses the part
            // without aiming at real borders.
            if (*hit->code != 0) *hit->code = part;
            return 0;
        }
        if (r->message == FR_MSG_KEY_DOWN) keys.push_back(reinterpret_cast<const FrKeyRecord*>(arg)->code);
        return std::nullopt;
    };
    Rec(1).handler = [&](const FrMsgRecord* r, uintptr_t, void*) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_MOUSE_DOWN) {
            // Four bytes without a terminator, which is why the length goes along with the pointer
            // and the drop handler copies exactly 4.
            const char item[4] = {'g', 'e', 'm', '!'};
            FrBeginDrag(r->frame, 0, 0, 1, item, 4);
        }
        return std::nullopt;
    };
    Rec(2).handler = [&](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
        const auto* d = reinterpret_cast<const FrDragRecord*>(arg);
        // The target has to accept during the drag-over, which comes before the drop.
        if (r->message == FR_MSG_DRAG_OVER) *reinterpret_cast<uint32_t*>(d->acceptance) = 1;
        if (r->message == FR_MSG_DROP)
            dropped.assign(static_cast<const char*>(d->data), static_cast<const char*>(d->data) + 4);
        return std::nullopt;
    };
    InContext([&] {
        window = FrCreate(0, 0, 1, RecProcAt(0), 0, nullptr);
        // The window spans 100 to 300 across and 100 to 250 up, so the caption press at y 240 is
        // 10 below its top edge.
        SetPos(window, 100, 100, 200, 150);
        source = FrCreate(0, 0, 2, RecProcAt(1), 0, nullptr);
        SetPos(source, 400, 50, 40, 40);
        target = FrCreate(0, 0, 3, RecProcAt(2), 0, nullptr);
        SetPos(target, 500, 50, 40, 40);
        FrSetMouseFlags(target, FR_MOUSE_DROP, 0);
        edit = FrCreate(0, 0, 4, RecProcAt(3), 0, nullptr);
        SetPos(edit, 600, 300, 40, 40);
        // 32 is the framework's code for F1. The focus goes to another frame, so the key can reach
        // the window through this registration alone.
        FrRegisterKey(window, 32, 0);
        FrSetFocus(edit);
    });

    // Move by the caption.
    MoveTo(150, 240);
    Button(true, 150, 240);
    MoveTo(200, 200);
    Button(false, 200, 200);
    const Rect4 moved = Outer(window);
    // The pointer went by +50 and -40, taking the left edge from 100 to 150 and the top from 250
    // to 210. The tolerance of 2 covers the rounding to whole pixels.
    EXPECT_NEAR(moved[0], 150, 2);
    EXPECT_NEAR(moved[3], 210, 2);
    EXPECT_NEAR(moved[2] - moved[0], 200, 0.5);

    // Resize by the bottom-right corner: the top-left corner stays.
    part = 6;
    // The press lands one unit inside the corner. From there to the release the pointer goes +50
    // and -30, so 200 by 150 becomes 250 by 180.
    MoveTo(moved[2] - 1, moved[1] + 1);
    Button(true, moved[2] - 1, moved[1] + 1);
    MoveTo(moved[2] + 49, moved[1] - 29);
    Button(false, moved[2] + 49, moved[1] - 29);
    const Rect4 sized = Outer(window);
    EXPECT_NEAR(sized[0], moved[0], 0.5);
    EXPECT_NEAR(sized[3], moved[3], 0.5);
    EXPECT_NEAR(sized[2] - sized[0], 250, 2);
    EXPECT_NEAR(sized[3] - sized[1], 180, 2);

    // Drag an item from the source onto the target.
    MoveTo(420, 70);
    Button(true, 420, 70);
    // This move ends at the middle of the target, giving it a drag-over to accept before the
    // button is released.
    MoveTo(520, 70);
    Button(false, 520, 70);
    EXPECT_EQ(dropped, (std::vector<char>{'g', 'e', 'm', '!'}));

    // F1 goes to the window registered for it while the edit frame has the focus.
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_F1, true, false));
    ASSERT_TRUE(HostInjectKey(wnd, HOST_VK_F1, false, false));
    Turn();
    // One entry, since the handler records presses and not releases.
    EXPECT_EQ(keys, (std::vector<uint32_t>{32}));
}

} // namespace
