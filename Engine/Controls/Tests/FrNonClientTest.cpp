// The non-client area: moving by the caption, resizing by borders and
// corners within the size limits, closing by the close button, and the
// part codes of message 35.
#include <vector>

#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "Engine/Controls/Tests/TextFake.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "TestSupport/KvTest.h"

namespace {

// Checks that presses on a frame's border parts move, resize or close it. The handler answers the
// hit test with the code in part, so a test chooses the part it presses and need not aim at a real
// border. Drag sets that code and sends move, press, move and release through Mouse, which drains
// the layout queue after each event so the frame's rectangle is up to date when it is read. States
// collects what message 35 reports, and sizing collects the start and end messages of moves and
// resizes.
class FrNonClient : public FrLayoutTest {
protected:
    void SetUp() override
    {
        FrLayoutTest::SetUp();
        Rec(0).handler = [this](const FrMsgRecord* r, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (r->message == FR_MSG_HIT_OUTER) {
                const auto* hit = reinterpret_cast<const FrHitTestMsg*>(arg);
                // A code of 0 means the point is off the frame and stays 0. A pointer at (600,
                // 600) therefore hits nothing, whatever part says.
                if (*hit->code != 0) *hit->code = part;   // inside the outer rectangle
                return 0;
            }
            if (r->message == FR_MSG_NC_STATE) {
                // The third word is the pressed part and the fourth the hovered one, in the order
                // the expected pairs use.
                const auto* w = reinterpret_cast<const uint32_t*>(arg);
                states.push_back({w[2], w[3]});
            }
            // Compares a range, so it counts on the move and size messages having numbers that
            // follow one another.
            if (r->message >= FR_MSG_MOVE_START && r->message <= FR_MSG_SIZE_END) sizing.push_back(r->message);
            return std::nullopt;
        };
        frame = FrCreate(0, 0, 1, RecProcAt(0), 0, nullptr);
        SetPos(frame, 100, 100, 200, 150);
        FrDrainLayoutQueue();
    }

    static void Mouse(uint32_t type, uint32_t button, float x, float y, uint32_t buttons)
    {
        float screen[2];
        FrGetScreenSize(screen);
        const FrMouseEvent e = {button, 0, x / screen[0], y / screen[1], buttons, 0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof(e), &consumed, nullptr};
        FrMouseOnEvent(&event, &e);
        FrDrainLayoutQueue();
    }
    // Presses the left button on the part at (x, y), drags to (tx, ty) and releases.
    void Drag(uint32_t code, float x, float y, float tx, float ty, uint32_t button = 0, uint32_t held = 0)
    {
        part = code;
        Mouse(EVT_MOUSE_MOVE, 5, x, y, 0);
        Mouse(EVT_BUTTON_DOWN, button, x, y, (1u << button) | held);
        Mouse(EVT_MOUSE_MOVE, 5, tx, ty, (1u << button) | held);
        Mouse(EVT_BUTTON_UP, button, tx, ty, held);
    }

    HFrame frame = 0;
    uint32_t part = 12;
    std::vector<std::pair<uint32_t, uint32_t>> states;
    std::vector<uint32_t> sizing;
};

TEST_F(FrNonClient, TheCaptionMovesTheFrameOnceThePointerLeavesFourUnits)
{
    // 3 across and 2 up stay within the four units, so this is a click.
    Drag(12, 150, 240, 153, 242);
    EXPECT_EQ(OuterOf(frame), (Rect4{100, 100, 300, 250}));
    EXPECT_TRUE(sizing.empty()) << "a click moving 4 units or less sends no 50 or 51";
    Drag(12, 150, 240, 170, 200);
    // Moved by 20 across and -40 up: 100 + 20 = 120 and 100 - 40 = 60. Rectangles are left,
    // bottom, right, top.
    EXPECT_EQ(OuterOf(frame), (Rect4{120, 60, 320, 210}));
    EXPECT_EQ(sizing, (std::vector<uint32_t>{FR_MSG_MOVE_START, FR_MSG_MOVE_END}));
    EXPECT_EQ(FrResolve(frame)->state & FR_STATE_MOVING, 0u);
}

TEST_F(FrNonClient, CornersAndEdgesResizeWithinTheLimits)
{
    // The edges that are not dragged stay where they are. In the first case left is 100 - 20 = 80
    // and top is 250 + 20 = 270. In the third the frame stops at 10 by 10, against its left and
    // top edges: right is 110 and bottom is 240.
    struct Case {
        uint32_t code;
        float dx, dy;
        // A 0 sets no limit in that direction. {0, 180} limits the height only, so the top stops
        // at 100 + 180 = 280 instead of 550.
        int32_t def[2], largest[2];
        Rect4 outer;
    } cases[] = {
        {4, -20, 20, {0, 0}, {0, 0}, {80, 100, 300, 270}},       // top-left: grows up and left
        {6, 30, -10, {0, 0}, {0, 0}, {100, 90, 330, 250}},       // bottom-right
        {6, -400, 400, {0, 0}, {0, 0}, {100, 240, 110, 250}},    // never below 10
        {9, -400, 0, {50, 0}, {0, 0}, {100, 100, 150, 250}},     // nor below the default size
        {8, 0, 300, {0, 0}, {0, 180}, {100, 100, 300, 280}},     // nor above the largest size
    };
    for (const Case& c : cases) {
        SetPos(frame, 100, 100, 200, 150);
        FrSetDefSize(frame, c.def);
        FrSetMaxSize(frame, c.largest);
        FrDrainLayoutQueue();
        sizing.clear();
        // The press is in the middle of the frame; the code alone makes it a border.
        Drag(c.code, 200, 175, 200 + c.dx, 175 + c.dy);
        EXPECT_EQ(OuterOf(frame), c.outer) << "code " << c.code;
        EXPECT_EQ(sizing, (std::vector<uint32_t>{FR_MSG_SIZE_START, FR_MSG_SIZE_END})) << "code " << c.code;
    }
}

TEST_F(FrNonClient, TheCloseButtonClosesOnlyOnAReleaseOverIt)
{
    part = 2;
    Mouse(EVT_MOUSE_MOVE, 5, 290, 240, 0);
    Mouse(EVT_BUTTON_DOWN, 0, 290, 240, 1);
    // The pointer leaves the button before the release, so this click must not close the frame.
    Mouse(EVT_MOUSE_MOVE, 5, 600, 600, 1);
    Mouse(EVT_BUTTON_UP, 0, 600, 600, 0);
    ASSERT_NE(FrIsValid(frame), 0u);
    Mouse(EVT_MOUSE_MOVE, 5, 290, 240, 0);
    Mouse(EVT_BUTTON_DOWN, 0, 290, 240, 1);
    uint32_t pressed = 0, hovered = 0;
    FrGetNonclientState(frame, &pressed, &hovered);
    EXPECT_EQ(pressed, 2u);
    EXPECT_EQ(hovered, 2u);
    Mouse(EVT_BUTTON_UP, 0, 290, 240, 0);
    EXPECT_EQ(FrIsValid(frame), 0u);
}

TEST_F(FrNonClient, TheRightButtonOrASecondButtonStartsNothing)
{
    Drag(12, 150, 240, 190, 200, 2);
    // Button 0 is pressed while button 1 is already down, so the mask is 1 | 2 = 3.
    Drag(12, 150, 240, 190, 200, 0, 2);
    EXPECT_EQ(OuterOf(frame), (Rect4{100, 100, 300, 250}));
    EXPECT_TRUE(sizing.empty());
}

TEST_F(FrNonClient, Message35TellsThePressedAndHoveredParts)
{
    part = 9;
    Mouse(EVT_MOUSE_MOVE, 5, 299, 175, 0);
    part = 12;
    Mouse(EVT_MOUSE_MOVE, 5, 200, 245, 0);
    Mouse(EVT_BUTTON_DOWN, 0, 200, 245, 1);
    Mouse(EVT_BUTTON_UP, 0, 200, 245, 0);
    Mouse(EVT_MOUSE_MOVE, 5, 600, 600, 0);   // off the frame: the pointer frame changes
    using P = std::pair<uint32_t, uint32_t>;
    // Five events, five messages, as each event changes one of the two parts: the hover goes to 9
    // and then 12, the press and the release set and clear the first value, and leaving clears the
    // second.
    EXPECT_EQ(states, (std::vector<P>{{0, 9}, {0, 12}, {12, 12}, {0, 12}, {0, 0}}));
}

TEST_F(FrNonClient, ABottomEdgeDragKeepsAMeasuredWidthAutomatic)
{
    // Anchored at the left only, with equal offsets: the width comes from measuring.
    Rec(0).handler = [inner = Rec(0).handler](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        // Answers only the measuring, with 120 by 40, and hands the rest to the fixture's handler,
        // which was copied before being replaced.
        if (r->message == FR_MSG_MEASURE) {
            auto* size = static_cast<float*>(out);
            size[0] = 120;
            size[1] = 40;
            return 0;
        }
        return inner(r, arg, out);
    };
    // Both x offsets are 100, the form that asks for a measured width, while the y offsets 100 and
    // 250 give a fixed height.
    const FrAnchorRecord anchor = {FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM, 100, 100, 100, 250};
    FrSetAnchorRecord(frame, &anchor);
    FrDrainLayoutQueue();
    const Rect4 before = OuterOf(frame);
    Drag(10, 150, 110, 150, 90);
    FrAnchorRecord after;
    FrGetAnchorRecord(frame, &after);
    // A resize that stored the measured width would push x2 away from x1, and the frame would stop
    // following its content.
    EXPECT_EQ(after.x1, after.x2) << "the width stays automatic";
    EXPECT_EQ(OuterOf(frame)[2] - OuterOf(frame)[0], before[2] - before[0]);
}

} // namespace

namespace {

class FrTitle : public FrTest {
protected:
    void SetUp() override
    {
        FrTest::SetUp();
        TextFakeReset();
        frame = FrCreate(0, 0, 1, RecProcAt(0), 0, nullptr);
    }
    void TearDown() override
    {
        // The frames go first, because destroying them can still cancel decodes in the fake. The
        // reset then wipes those traces for the next test.
        FrTest::TearDown();
        TextFakeReset();
    }
    HFrame frame = 0;
};

// An encoded text of one string id: a value word, then the terminator.
constexpr uint16_t kTitle[] = {0x100, 0};
// The fake decodes a text to its language and string id, so 0x101 reads as 0:257.
constexpr uint16_t kHint[] = {0x101, 0};

TEST_F(FrTitle, TitlesReadEmptyUntilDecodedAndOnlyTitlesFollowTheLanguage)
{
    // Holds the answers back until TextFakeFlush, which makes the time before decoding visible.
    TextFakeAnswerAtOnce(false);
    FrSetTitle(frame, kTitle);
    FrSetTitleHint(frame, kHint);
    EXPECT_EQ(std::u16string(FrGetTitle(frame)), u"");
    EXPECT_EQ(TextFakeFlush(), 2u);
    EXPECT_EQ(std::u16string(FrGetTitle(frame)), u"0:256");
    EXPECT_EQ(std::u16string(FrGetTitleHint(frame)), u"0:257");
    TextFakeSetLanguage(3);
    // Asks for the title again in the new language, and its text changes with the next flush.
    FrNonClientRefreshTitles();
    TextFakeFlush();
    EXPECT_EQ(std::u16string(FrGetTitle(frame)), u"3:256");
    EXPECT_EQ(std::u16string(FrGetTitleHint(frame)), u"0:257") << "a hint keeps its text";
}

TEST_F(FrTitle, InvalidTextsAreDroppedAndTeardownCancelsPendingDecodes)
{
    const uint16_t invalid[] = {0};   // no value word
    FrSetTitle(frame, invalid);
    EXPECT_EQ(TextFakeRequestCount(), 0u);
    TextFakeAnswerAtOnce(false);
    FrSetTitle(frame, kTitle);
    // Taken just before the destroy, so cancels from setting the title do not count.
    const size_t before = TextFakeCancels().size();
    FrDestroy(frame);
    // Two cancels, although only a title was set on this frame.
    EXPECT_EQ(TextFakeCancels().size(), before + 2);
    EXPECT_EQ(TextFakeFlush(), 0u) << "nothing is answered for a dead frame";
}

} // namespace
