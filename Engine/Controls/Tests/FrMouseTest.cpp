// Mouse routing: capture, hover, modal frames and popups, drag and drop,
// re-hover, and letting go of disabled frames.
#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "TestSupport/KvTest.h"

namespace {

// Feeds made-up mouse and key events to the router and checks which frame gets which message, and
// in what order. Make places a frame and gives it one of six recording procedures; Mouse and its
// short forms turn a root position into an event; Record reads the message the router sends back
// and appends a Got entry to got. Tests clear got after their setup steps, so what is left comes
// from the step under test. The tests that install a handler of their own still call Record, so
// the log stays complete.
struct Got {
    HFrame frame;
    uint32_t msg;
    uint32_t word;   // over (mouse), acceptance (30/31), key code (24/26), argument (29/33)

    bool operator==(const Got& o) const { return frame == o.frame && msg == o.msg && word == o.word; }
};
// The message prints as a number, so a failed comparison reads like the expected lists, where 28
// is a press and 38 a release.
std::ostream& operator<<(std::ostream& os, const Got& g)
{
    return os << "{" << g.frame << ", " << g.msg << ", " << g.word << "}";
}

class FrMouse : public FrLayoutTest {
protected:
    void SetUp() override
    {
        FrLayoutTest::SetUp();
        for (int i = 0; i < 6; ++i) {
            // The index is captured by value so that each procedure answers a drag-over from its
            // own entry in accept.
            Rec(i).handler = [this, i](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
                return Record(i, r, arg, out);
            };
        }
    }

    // What arg means depends on the message: a mouse, drag or key record, or a plain value. A
    // message added to the wrong group would be read through the wrong type. The nullopt at the
    // end leaves the message without an answer from the recorder.
    std::optional<uint32_t> Record(int proc, const FrMsgRecord* r, uintptr_t arg, void*)
    {
        switch (r->message) {
        case FR_MSG_MOUSE_DOWN:
        case FR_MSG_MOUSE_MOVE:
        case FR_MSG_MOUSE_UP:
        case FR_MSG_MOUSE_RAW:
        case FR_MSG_WHEEL:
            got.push_back({r->frame, r->message, reinterpret_cast<const FrMouseRecord*>(arg)->over});
            break;
        case FR_MSG_MOUSE_OVER:
        // For these two, arg is the value itself and not an address.
        case FR_MSG_DROP_TARGET:
            got.push_back({r->frame, r->message, uint32_t(arg)});
            break;
        case FR_MSG_DRAG_END:
        // Here acceptance holds the answer itself; in the drag-over message below the same field
        // holds the address to write it to.
        case FR_MSG_DRAG_MOVE:
            got.push_back({r->frame, r->message, uint32_t(reinterpret_cast<const FrDragRecord*>(arg)->acceptance)});
            break;
        case FR_MSG_DRAG_OVER: {
            // The frame under the pointer answers by writing through acceptance. With accept[1] =
            // 1 the source's next drag-move message carries 1.
            const auto* d = reinterpret_cast<const FrDragRecord*>(arg);
            *reinterpret_cast<uint32_t*>(d->acceptance) = accept[proc];
            got.push_back({r->frame, r->message, accept[proc]});
            break;
        }
        case FR_MSG_DROP: {
            const auto* d = reinterpret_cast<const FrDragRecord*>(arg);
            // Copies the bytes so the test can compare them after the drag is over. It reads four
            // bytes whatever size was given, so a payload that gets this far needs at least four.
            dropped.assign(static_cast<const char*>(d->data), static_cast<const char*>(d->data) + 4);
            got.push_back({r->frame, r->message, 1});
            break;
        }
        case FR_MSG_KEY_DOWN:
        case FR_MSG_KEY_UP:
            got.push_back({r->frame, r->message, reinterpret_cast<const FrKeyRecord*>(arg)->code});
            break;
        // The argument is not recorded, so the 0 in an expected entry says only that the message
        // came.
        case FR_MSG_HOVER_FRAME: got.push_back({r->frame, r->message, 0}); break;
        default: break;
        }
        return std::nullopt;
    }

    // A frame at (x, y) of size w x h (root units), laid out.
    HFrame Make(int proc, float x, float y, float w, float h, uint32_t style = 0, HFrame parent = 0)
    {
        const HFrame frame = FrCreate(parent, style, ++ids, RecProcAt(proc), 0, nullptr);
        SetPos(frame, x, y, w, h);
        // Layout is queued. Without this a mouse event sent next could be tested against a frame
        // that has not been placed yet.
        FrDrainLayoutQueue();
        return frame;
    }

    // Sends a mouse event at root position (x, y) with the held-button mask.
    static void Mouse(uint32_t type, uint32_t button, float x, float y, uint32_t buttons, uint32_t flags = 0)
    {
        float screen[2];
        FrGetScreenSize(screen);
        // The event carries positions as fractions of the screen size, so the tests can stay in
        // root units whatever the size is.
        const FrMouseEvent e = {button, flags, x / screen[0], y / screen[1], buttons, 0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof(e), &consumed, nullptr};
        FrMouseOnEvent(&event, &e);
    }
    static void MoveTo(float x, float y, uint32_t buttons = 0) { Mouse(EVT_MOUSE_MOVE, 5, x, y, buttons); }
    // The mask describes the buttons after the event, bit n for button n: pressing button 2 while
    // button 0 is held passes 1 | 4 = 5, and releasing button 0 after that passes 4.
    static void Down(uint32_t button, float x, float y, uint32_t buttons) { Mouse(EVT_BUTTON_DOWN, button, x, y, buttons); }
    static void Up(uint32_t button, float x, float y, uint32_t buttons) { Mouse(EVT_BUTTON_UP, button, x, y, buttons); }
    // Keeps the order of arrival, for tests where hover or move messages come in between.
    std::vector<Got> Of(uint32_t msg) const
    {
        std::vector<Got> out;
        for (const Got& g : got)
            if (g.msg == msg) out.push_back(g);
        return out;
    }

    std::vector<Got> got;
    std::vector<char> dropped;
    // Indexed by procedure, not by frame. The zero it starts with refuses a drop.
    uint32_t accept[6] = {};
    int32_t ids = 0;
};

TEST_F(FrMouse, ButtonsStayWithTheFrameThatTookTheFirstPress)
{
    const HFrame a = Make(0, 10, 10, 100, 100), b = Make(1, 200, 10, 100, 100);
    // Makes b a candidate for the right button, so the next press would go to it if the capture
    // did not decide first.
    FrSetMouseFlags(b, FR_MOUSE_RIGHT, 0);
    MoveTo(50, 50);
    Down(0, 50, 50, 1);
    Down(2, 250, 50, 5);   // right over b while left is held
    EXPECT_EQ(Of(FR_MSG_MOUSE_DOWN), (std::vector<Got>{{a, 28, 1}, {a, 28, 1}}));
    got.clear();
    // The mask is still 4: a lets go of the left button but keeps the right one, which the
    // disabling below relies on.
    Up(0, 250, 50, 4);     // left released over b
    EXPECT_EQ(got, (std::vector<Got>{{a, 38, 0}}));
    // Disabling the frame that holds the right button lets go of it at once.
    got.clear();
    FrEnable(a, 0);
    EXPECT_EQ(Of(FR_MSG_MOUSE_UP), (std::vector<Got>{{a, 38, 0}}));
    got.clear();
    Up(2, 250, 50, 0);
    EXPECT_TRUE(Of(FR_MSG_MOUSE_UP).empty()) << "the real release finds no capture";
}

TEST_F(FrMouse, ExtraButtonsArriveOnlyAsKeyCodes110And111)
{
    const HFrame a = Make(0, 10, 10, 100, 100);
    // Sets the low six mouse flags at once, so a missing mouse message cannot be put down to a
    // flag left off.
    FrSetMouseFlags(a, 0x3F, 0);
    FrSetFocus(a);
    MoveTo(50, 50);
    got.clear();
    Down(3, 50, 50, 8);
    Up(3, 50, 50, 0);
    Down(4, 50, 50, 16);
    Up(4, 50, 50, 0);
    // Compares the whole log, so a button or raw mouse message next to the keys would fail too.
    // Button 3 gives code 110 and button 4 gives 111, each as 24 for down and 26 for up.
    EXPECT_EQ(got, (std::vector<Got>{{a, 24, 110}, {a, 26, 110}, {a, 24, 111}, {a, 26, 111}}));
}

TEST_F(FrMouse, NewFramesTakeTheLeftButtonAndHoverOnly)
{
    const HFrame a = Make(0, 10, 10, 100, 100);
    MoveTo(50, 50);
    EXPECT_EQ(FrGetMouseOver(), a);
    EXPECT_EQ(FrIsMouseOver(a), 1u);
    got.clear();
    Down(1, 50, 50, 2);
    Up(1, 50, 50, 0);
    Mouse(EVT_WHEEL, 120, 50, 50, 0);
    EXPECT_TRUE(Of(FR_MSG_MOUSE_DOWN).empty());
    EXPECT_TRUE(Of(FR_MSG_WHEEL).empty());
    // The flag is the one thing that differs between the two wheel events, so it alone decides
    // whether message 39 arrives.
    FrSetMouseFlags(a, FR_MOUSE_WHEEL, 0);
    Mouse(EVT_WHEEL, 120, 50, 50, 0);
    EXPECT_EQ(Of(FR_MSG_WHEEL), (std::vector<Got>{{a, 39, 1}}));
    // The pointer leaving the window ends the hover.
    Mouse(EVT_MOUSE_LEFT, 0, 0, 0, 0);
    EXPECT_EQ(FrGetMouseOver(), 0u);
}

TEST_F(FrMouse, AModalFrameBlocksEveryHitBehindIt)
{
    const HFrame behind = Make(0, 10, 10, 100, 100);
    MoveTo(50, 50);
    EXPECT_EQ(FrGetMouseOver(), behind);
    const HFrame plain = Make(1, 400, 400, 50, 50);
    MoveTo(51, 51);
    EXPECT_EQ(FrGetMouseOver(), behind) << "a non-modal frame elsewhere blocks nothing";
    FrDestroy(plain);
    // The modal frame lies well away from the pointer, so the empty hover below comes from its
    // style and not from covering the frame behind.
    Make(2, 400, 400, 50, 50, FR_STYLE_MODAL);
    MoveTo(50, 50);
    EXPECT_EQ(FrGetMouseOver(), 0u);
}

TEST_F(FrMouse, PopupsCloseOnClicksElsewhereAndOnEscape)
{
    const HFrame button = Make(0, 10, 10, 100, 100);
    const HFrame other = Make(1, 300, 10, 100, 100);
    HFrame popup = Make(2, 20, 200, 100, 100, FR_STYLE_POPUP, button);
    // In order: on the popup's parent, on the popup itself, on an unrelated frame, and on no frame
    // at all. Only the first two clicks leave it open.
    struct Case {
        float x, y;
        bool kept;
    } cases[] = {{50, 50, true}, {50, 250, true}, {350, 50, false}, {700, 500, false}};
    for (const Case& c : cases) {
        // An earlier case may have closed the popup, and its handle is dead after that.
        if (FrIsValid(popup) == 0) popup = Make(2, 20, 200, 100, 100, FR_STYLE_POPUP, button);
        MoveTo(c.x, c.y);
        Down(0, c.x, c.y, 1);
        Up(0, c.x, c.y, 0);
        EXPECT_EQ(FrIsValid(popup) != 0, c.kept) << c.x << ", " << c.y;
    }
    // A sub-popup keeps the first; an unrelated one closes it.
    popup = Make(2, 20, 200, 100, 100, FR_STYLE_POPUP, button);
    const HFrame sub = Make(3, 30, 210, 20, 20, FR_STYLE_POPUP, popup);
    EXPECT_NE(FrIsValid(popup), 0u);
    FrDestroy(sub);
    // This popup hangs from other, so the first popup is not among its ancestors and has to go.
    Make(4, 300, 300, 20, 20, FR_STYLE_POPUP, other);
    EXPECT_EQ(FrIsValid(popup), 0u);
    // Escape closes the open popup and reaches no frame.
    FrSetFocus(other);
    got.clear();
    // The popup made under other is still open, so the first press is used up closing it. The
    // second press finds none and goes to the focused frame.
    FrKeyPress(9, 0, 0);
    EXPECT_TRUE(Of(FR_MSG_KEY_DOWN).empty());
    FrKeyPress(9, 0, 0);
    FrKeyRelease(9, 0, 0);
    EXPECT_EQ(Of(FR_MSG_KEY_DOWN), (std::vector<Got>{{other, 24, 9}})) << "with no popup left it is a key";
}

TEST_F(FrMouse, DragsDropOnReleaseOrOnTheNextPressByTheirFlags)
{
    const HFrame source = Make(0, 10, 10, 100, 100), target = Make(1, 300, 10, 100, 100);
    FrSetMouseFlags(target, FR_MOUSE_DROP, 0);
    accept[1] = 1;
    for (uint32_t flags : {0u, 1u}) {
        MoveTo(50, 50);
        Down(0, 50, 50, 1);
        const char data[4] = {'i', 't', 'e', 'm'};
        FrBeginDrag(source, 0, flags, 7, data, 4);
        MoveTo(350, 50, 1);
        // The move above has already made target the drop target. Clearing after it leaves only
        // what the release, or the later press, causes.
        got.clear();
        dropped.clear();
        Up(0, 350, 50, 0);
        if (flags == 1) {
            EXPECT_NE(FrGetDragSource(), 0u) << "flags 1: the release does not drop";
            MoveTo(350, 50);
            // With flags 1 the drag outlives the release, and this press does the drop.
            Down(0, 350, 50, 1);
            Up(0, 350, 50, 0);
        }
        EXPECT_EQ(FrGetDragSource(), 0u);
        EXPECT_EQ(dropped, (std::vector<char>{'i', 't', 'e', 'm'})) << "flags " << flags;
        // One end message per drag on either path, with the acceptance the target gave.
        EXPECT_EQ(Of(FR_MSG_DRAG_END), (std::vector<Got>{{source, 30, 1}}));
    }
}

TEST_F(FrMouse, ARefusedDropSendsNoDropAndKeepsTheCallersPointer)
{
    const HFrame source = Make(0, 10, 10, 100, 100), target = Make(1, 300, 10, 100, 100);
    FrSetMouseFlags(target, FR_MOUSE_DROP, 0);
    accept[1] = 0;
    MoveTo(50, 50);
    Down(0, 50, 50, 1);
    char data[4] = {'o', 'w', 'n', '!'};
    uintptr_t seen = 0;
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_DRAG_END) seen = reinterpret_cast<uintptr_t>(reinterpret_cast<const FrDragRecord*>(arg)->data);
        return Record(0, r, arg, out);
    };
    // With size 0 the end message carries the caller's own pointer, which seen checks against
    // data.
    FrBeginDrag(source, 0, 0, 7, data, 0);
    MoveTo(350, 50, 1);
    // During a drag the frame under the pointer is not the hover frame. It has the drop-target
    // state instead, even though it refuses the drop.
    EXPECT_EQ(FrIsMouseOver(target), 0u);
    EXPECT_NE(FrResolve(target)->state & FR_STATE_DROP_TARGET, 0u);
    got.clear();
    Up(0, 350, 50, 0);
    EXPECT_TRUE(Of(FR_MSG_DROP).empty());
    EXPECT_EQ(Of(FR_MSG_DRAG_END), (std::vector<Got>{{source, 30, 0}}));
    EXPECT_EQ(seen, reinterpret_cast<uintptr_t>(data));
    EXPECT_EQ(Of(FR_MSG_DROP_TARGET), (std::vector<Got>{{target, 33, 0}}));
}

TEST_F(FrMouse, EscapeEndsADragWithAcceptanceZero)
{
    const HFrame source = Make(0, 10, 10, 100, 100), target = Make(1, 300, 10, 100, 100);
    FrSetMouseFlags(target, FR_MOUSE_DROP, 0);
    // Target has the focus, so an Escape handled as an ordinary key would show up in got as a key
    // message to it.
    FrSetFocus(target);
    accept[1] = 1;
    MoveTo(50, 50);
    Down(0, 50, 50, 1);
    const char data[4] = {'c', 'o', 'p', 'y'};
    FrBeginDrag(source, 0, 0, 7, data, 4);
    MoveTo(350, 50, 1);
    EXPECT_EQ(Of(FR_MSG_DRAG_MOVE).back(), (Got{source, 31, 1}));
    got.clear();
    FrKeyPress(9, 0, 0);
    // The earlier acceptance of 1 does not count: the source is told 0 first, then the target
    // loses its mark, and no drop is sent.
    EXPECT_EQ(got, (std::vector<Got>{{source, 30, 0}, {target, 33, 0}}));
    EXPECT_EQ(FrGetDragSource(), 0u);
}

TEST_F(FrMouse, HidingTheHoverFrameMovesTheHoverAtTheNextStep)
{
    const HFrame back = Make(0, 10, 10, 100, 100), front = Make(1, 20, 20, 50, 50);
    // Placed away from the pointer, so the broadcast is the reason it hears about the hover at
    // all.
    const HFrame listener = Make(2, 600, 600, 10, 10);
    FrRegisterMsg(listener, FR_MSG_HOVER_FRAME);
    MoveTo(40, 40);
    EXPECT_EQ(FrGetMouseOver(), front);
    got.clear();
    FrShow(front, 0);
    EXPECT_EQ(FrGetMouseOver(), front) << "not before the step";
    FrMouseUpdate();
    EXPECT_EQ(FrGetMouseOver(), back);
    // The old frame is told it lost the pointer before the new one is told it has it.
    EXPECT_EQ(Of(FR_MSG_MOUSE_OVER), (std::vector<Got>{{front, 29, 0}, {back, 29, 1}}));
    EXPECT_EQ(Of(FR_MSG_HOVER_FRAME), (std::vector<Got>{{listener, 59, 0}})) << "broadcast 59";
    FrDestroy(back);
    FrMouseUpdate();
    EXPECT_EQ(FrGetMouseOver(), 0u);
}

TEST_F(FrMouse, ShortEventsAndLockedMotionWithoutButtonsAreDropped)
{
    const HFrame a = Make(0, 10, 10, 100, 100);
    MoveTo(50, 50);
    Down(0, 50, 50, 1);
    got.clear();
    // Two words are shorter than a mouse event, and the event states that size, so this release
    // must not be read as one.
    const uint32_t shortEvent[2] = {0, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_BUTTON_UP, sizeof(shortEvent), &consumed, nullptr};
    FrMouseOnEvent(&event, shortEvent);
    Mouse(EVT_MOUSE_CAPTURED, 5, 3, 4, 0);
    EXPECT_TRUE(got.empty());
    // The same motion as before but with a button held. It gives the single message 37 expected
    // below, while the press of button 9 adds nothing.
    Mouse(EVT_MOUSE_CAPTURED, 5, 3, 4, 1);
    Mouse(EVT_BUTTON_DOWN, 9, 50, 50, 1);   // no such button
    EXPECT_EQ(got, (std::vector<Got>{{a, 37, 0}}));
    Up(0, 50, 50, 0);
}

} // namespace

// A press or a drag-over whose handler destroys the frame: the router must not
// touch the freed record afterwards (AddressSanitizer reports it if it does)
// and the destroyed frame gets nothing more.
TEST_F(FrMouse, AFrameDestroyedByItsOwnPressOrDragOverGetsNothingMore)
{
    const HFrame pressed = Make(0, 10, 10, 100, 100);
    Rec(0).handler = [&](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        const std::optional<uint32_t> result = Record(0, r, arg, out);
        if (r->message == FR_MSG_MOUSE_DOWN) FrDestroy(r->frame);
        return result;
    };
    MoveTo(50, 50);
    got.clear();
    Down(0, 50, 50, 1);
    EXPECT_EQ(FrIsValid(pressed), 0u);
    EXPECT_EQ(got, (std::vector<Got>{{pressed, FR_MSG_MOUSE_DOWN, 1}}));
    Up(0, 50, 50, 0);

    // Uses procedure 1 because the handler of procedure 0 still destroys its frame on a press.
    const HFrame source = Make(1, 10, 10, 100, 100), target = Make(2, 300, 10, 100, 100);
    FrSetMouseFlags(target, FR_MOUSE_DROP, 0);
    // The target accepts, so a missing drop below cannot be a refusal.
    accept[2] = 1;
    // Stays off for the first move so that target becomes the drop target. It is switched on just
    // before the release, whose own drag-over then destroys the frame between the question and the
    // drop.
    bool destroyOnOver = false;
    Rec(2).handler = [&](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        const std::optional<uint32_t> result = Record(2, r, arg, out);
        if (r->message == FR_MSG_DRAG_OVER && destroyOnOver)
            FrDestroy(r->frame);
        return result;
    };
    MoveTo(50, 50);
    Down(0, 50, 50, 1);
    const char data[4] = {'g', 'o', 'n', 'e'};
    FrBeginDrag(source, 0, 0, 7, data, 4);
    MoveTo(350, 50, 1);
    got.clear();
    destroyOnOver = true;
    Up(0, 350, 50, 0);
    EXPECT_EQ(FrIsValid(target), 0u);
    EXPECT_TRUE(Of(FR_MSG_DROP).empty()) << "no drop on a destroyed target";
    EXPECT_EQ(FrGetDragSource(), 0u);
}
