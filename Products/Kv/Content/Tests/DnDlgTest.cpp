// The download windows' framework: focus moves and the default button,
// keyboard and mouse presses and clicks, hover focus on the manual clock,
// device arrivals, the canvas operations against the numpy model, and text
// (font choice, alignment precedence, wrapping that stops at the bottom).
#include "Products/Kv/Content/DnCtl.h"
#include "Products/Kv/Content/Tests/DnTestSupport.h"

#include "Host/HostClock.h"

#include <string>
#include <vector>

using namespace content;

namespace {

// A control that runs a canvas operation.
class OpControl : public DnControl {
public:
    // Draw runs this with the dialog's canvas. The control's own rectangle is empty, so the
    // operation brings its own coordinates.
    std::function<void(DnCanvas*)> op;
    explicit OpControl(std::function<void(DnCanvas*)> fn) : DnControl(0, {0, 0, 0, 0}, 0, nullptr, 0), op(std::move(fn))
    {
    }
    void Draw(DnCanvas* canvas) override { op(canvas); }
};

// Screen A: a fill, a tab stop that cannot be pushed, two buttons (the first
// a default slot) and a link.
void AddScreenA(DnDialog* d)
{
    // A label is no tab stop by itself here, so the flag is set by hand. It must be set before the
    // controls are added, because adding them already chooses the first focus.
    auto* stopLabel = new DnLabel(0, {10, 10, 100, 30}, 0xFF000000u, 0, "label");
    stopLabel->flags |= DN_CTL_TAB_STOP;
    // The order matters: the tests address these controls by index, 0 fill, 1 label, 2 button "A"
    // (id 7), 3 button "B" (id 8), 4 link (id 9). The commands carry the ids, not the indices.
    DnDialogAddControls(d, {new DnFill(0, {0, 0, 200, 120}, 0xFF808080u), stopLabel,
                            new DnButton(7, {10, 40, 90, 64}, 0xFFD4D0C8u, 0xFF000000u, DN_CTL_DEFAULT_SLOT, "A"),
                            new DnButton(8, {100, 40, 180, 64}, 0xFFD4D0C8u, 0xFF000000u, 0, "B"),
                            new DnLink(9, {10, 80, 120, 96}, 0xFF0000FFu, 0xFFFF0000u, 0, 0, "link")});
}

// Returns the lowest index whose control has the flag, or -1 when none has, and counts all the
// carriers in *count. The count is set afresh on each call.
int32_t IndexWith(DnDialog* d, uint32_t flag, int32_t* count)
{
    int32_t index = -1;
    *count = 0;
    for (uint32_t i = 0; i < d->controls.Count(); ++i)
        if ((d->controls[i]->flags & flag) != 0) {
            index = index < 0 ? int32_t(i) : index;
            ++*count;
        }
    return index;
}

// Pumps between the press and the release, so the dialog handles the key going down by itself. The
// release is still queued on return: the next pump handles it, so callers drain before they check
// anything.
void Press(HHostWnd wnd, uint32_t vk, bool shift = false)
{
    // The four arrow codes are consecutive (left, up, right, down), so one range test finds them.
    // Real arrow keys carry the extended bit, and the injected ones do too.
    const bool extended = vk >= kVkLeft && vk <= kVkDown;
    // Shift goes down before the key and comes up after it, so it is held while the key press is
    // pumped.
    if (shift)
        HostInjectKey(wnd, kVkShift, true, false);
    HostInjectKey(wnd, vk, true, extended);
    OsWindowPump(false);
    OsWindowPump(false);
    HostInjectKey(wnd, vk, false, extended);
    if (shift)
        HostInjectKey(wnd, kVkShift, false, false);
}

class DnDlgTest : public DnTest {};

} // namespace

// Plays each key list on a fresh dialog, then looks up which control has the focus and which is
// the default. A second screen covers a first stop that is itself a button, and keys arriving
// while the mouse holds a control.
TEST_F(DnDlgTest, FocusMovesAndTheDefaultFollow)
{
    struct Key {
        uint32_t vk;
        bool shift;
    };
    struct Case {
        const char* name;
        std::vector<Key> keys;
        // Both expectations are indices into the dialog's controls, not control ids.
        int32_t focused;
        int32_t def;
    };
    // On a button or the link the default goes with the focus; on the label, which cannot be
    // pushed, it returns to the default slot at index 2. Four tabs therefore move the focus 1, 2,
    // 3, 4, 1 and the default 2, 2, 3, 4, 2. The fill at index 0 is no stop and is passed over.
    const Case cases[] = {
        {"set-up on a stop without push: the default slot is the default", {}, 1, 2},
        {"tab to a button: it is the default", {{kVkTab, false}}, 2, 2},
        {"tab to the second button", {{kVkTab, false}, {kVkTab, false}}, 3, 3},
        {"tab to the link", {{kVkTab, false}, {kVkTab, false}, {kVkTab, false}}, 4, 4},
        {"tab on the last wraps to the first", {{kVkTab, false}, {kVkTab, false}, {kVkTab, false}, {kVkTab, false}}, 1, 2},
        {"shift+tab on the first goes to the last", {{kVkTab, true}}, 4, 4},
        {"left on the first goes to the last", {{kVkLeft, false}}, 4, 4},
        {"up on the first goes to the last", {{kVkUp, false}}, 4, 4},
        {"down moves forwards", {{kVkDown, false}}, 2, 2},
        {"right moves forwards", {{kVkRight, false}}, 2, 2},
        {"left from a button back to the stop", {{kVkTab, false}, {kVkLeft, false}}, 1, 2},
    };
    for (const Case& c : cases) {
        RecordingDialog d;
        DnDialogInit(&d, "focus", {200, 120}, false);
        AddScreenA(&d);
        const HHostWnd wnd = OsWindowGetHandle(&d);
        for (const Key& k : c.keys)
            Press(wnd, k.vk, k.shift);
        Drain();
        int32_t focusCount = 0, defaultCount = 0;
        EXPECT_EQ(IndexWith(&d, DN_CTL_FOCUSED, &focusCount), c.focused) << c.name;
        EXPECT_EQ(IndexWith(&d, DN_CTL_DEFAULT, &defaultCount), c.def) << c.name;
        // The index alone would hide a stale flag further on: after moving back from 2 to 1, a
        // focus flag left on 2 still gives index 1. The count of one rules that out.
        EXPECT_EQ(focusCount, 1) << c.name;
        EXPECT_EQ(defaultCount, 1) << c.name;
        DnDialogDestroy(&d);
    }

    // A screen whose first stop is a button focuses it and makes it the default.
    RecordingDialog d;
    DnDialogInit(&d, "focus", {200, 120}, false);
    // The default slot is at index 2, but the focus starts on the button at index 1, and a focused
    // button takes precedence over the slot.
    DnDialogAddControls(&d, {new DnFill(0, {0, 0, 200, 120}, 0xFF808080u),
                             new DnButton(1, {10, 40, 90, 64}, 0xFFD4D0C8u, 0xFF000000u, 0, "one"),
                             new DnButton(2, {100, 40, 180, 64}, 0xFFD4D0C8u, 0xFF000000u, DN_CTL_DEFAULT_SLOT, "two")});
    int32_t n = 0;
    EXPECT_EQ(IndexWith(&d, DN_CTL_FOCUSED, &n), 1);
    EXPECT_EQ(IndexWith(&d, DN_CTL_DEFAULT, &n), 1);
    EXPECT_EQ(n, 1);
    // While a control is held down the arrows and Tab do nothing.
    const HHostWnd wnd = OsWindowGetHandle(&d);
    // (120, 50) lies in button "two", index 2. The press does not move the focus either, which is
    // why index 1 is still expected after the two keys.
    HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, 120, 50, false);
    Drain();
    EXPECT_NE(d.controls[2]->flags & DN_CTL_PRESSED, 0u);
    Press(wnd, kVkTab);
    Press(wnd, kVkRight);
    Drain();
    EXPECT_EQ(IndexWith(&d, DN_CTL_FOCUSED, &n), 1);
    HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, 120, 50, false);
    Drain();
    // The release over the same button sends its id, so the ignored keys did not cancel the press.
    EXPECT_EQ(d.commands, std::vector<uint32_t>({2}));
    DnDialogDestroy(&d);
}

// A value bit outside the mask could never match, since masking removes it from the flags first;
// the search asserts instead of quietly finding nothing. The dialog has no controls, so setting
// the text of control 5 asserts as well, while a well-formed search just returns null.
TEST_F(DnDlgTest, FindingWithValueBitsOutsideTheMaskAsserts)
{
    // In this style googletest starts the test binary again for a death test instead of carrying
    // on from a plain fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingDialog d;
    KV_EXPECT_ASSERTS("DnDlg\\.cpp", ".*", DnDialogFindControl(&d, DN_CTL_PUSH, DN_CTL_PUSH | DN_CTL_FOCUSED));
    KV_EXPECT_ASSERTS("DnDlg\\.cpp", ".*", DnDialogSetControlText(&d, 5, "x"));
    EXPECT_EQ(DnDialogFindControl(&d, DN_CTL_PUSH, DN_CTL_PUSH), nullptr);
}

// One dialog goes through the whole sequence, so later steps depend on earlier ones: the focus
// stays on the label until the hover moves it to the link. The checks are all EXPECT, so a failing
// one still reaches the return to the system clock at the end.
TEST_F(DnDlgTest, KeysAndTheMousePressAndClick)
{
    HostClockUseManual(1000);
    RecordingDialog d;
    DnDialogInit(&d, "input", {200, 120}, false);
    AddScreenA(&d);
    const HHostWnd wnd = OsWindowGetHandle(&d);
    DnControl* button = d.controls[2];
    DnControl* link = d.controls[4];

    // Enter on the label-like stop presses the default button; its release clicks it.
    HostInjectKey(wnd, kVkReturn, true, false);
    // Drained between press and release, so the pressed state can be seen before a command is
    // sent.
    Drain();
    EXPECT_NE(button->flags & DN_CTL_PRESSED, 0u);
    EXPECT_TRUE(d.commands.empty());
    HostInjectKey(wnd, kVkReturn, false, false);
    Drain();
    EXPECT_EQ(d.commands, std::vector<uint32_t>({7}));
    EXPECT_EQ(button->flags & DN_CTL_PRESSED, 0u);

    // Down on the button, off it, up elsewhere: released without a command.
    d.commands.clear();
    // (20, 50) is inside button "A"; (150, 110) has nothing under it but the fill.
    HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, 20, 50, false);
    HostInjectMouseMove(wnd, 150, 110);
    HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, 150, 110, false);
    Drain();
    EXPECT_TRUE(d.commands.empty());
    EXPECT_EQ(DnDialogFindControl(&d, DN_CTL_PRESSED, DN_CTL_PRESSED), nullptr);

    // Space presses only a focused push control (the focus is on the label).
    Press(wnd, kVkSpace);
    Drain();
    EXPECT_TRUE(d.commands.empty());

    // Hovering the link: after 500 ms it takes the focus; the default stays.
    HostInjectMouseMove(wnd, 20, 85);
    Drain();
    EXPECT_NE(link->flags & DN_CTL_HOVERED, 0u);
    // The clock still stands at 1000 when the hover begins, so the timer is due at 1500. At 1499
    // the focus must not have moved; the next millisecond moves it.
    HostClockAdvance(499);
    Drain();
    EXPECT_EQ(link->flags & DN_CTL_FOCUSED, 0u);
    HostClockAdvance(1);
    Drain();
    EXPECT_NE(link->flags & DN_CTL_FOCUSED, 0u);
    EXPECT_EQ(d.controls[1]->flags & DN_CTL_FOCUSED, 0u);
    // This differs from tabbing to the link, which makes the link the default; focus taken by
    // hovering leaves the default on button "A".
    EXPECT_NE(button->flags & DN_CTL_DEFAULT, 0u);

    // Moving to empty space ends the hover; the focus stays.
    HostInjectMouseMove(wnd, 150, 110);
    Drain();
    EXPECT_EQ(link->flags & DN_CTL_HOVERED, 0u);
    EXPECT_NE(link->flags & DN_CTL_FOCUSED, 0u);
    // Hover again, then leave before 500 ms: the timer is stopped.
    HostInjectMouseMove(wnd, 20, 85);
    Drain();
    HostInjectMouseMove(wnd, 150, 110);
    Drain();
    // The link already has the focus here, so a timer still running would change nothing visible.
    // With the focus moved to the label, a late expiry would pull it back to the link and fail the
    // check below.
    Press(wnd, kVkTab);   // focus from the link wraps to the label
    Drain();
    EXPECT_NE(d.controls[1]->flags & DN_CTL_FOCUSED, 0u);
    HostClockAdvance(5000);
    Drain();
    EXPECT_NE(d.controls[1]->flags & DN_CTL_FOCUSED, 0u) << "the timer was stopped";

    // A disc arrival reaches the dialog; a removal does not.
    HostPostMessage(wnd, HOST_WM_DEVICECHANGE, 0x8000, 0);
    HostPostMessage(wnd, HOST_WM_DEVICECHANGE, 0x8004, 0);
    Drain();
    EXPECT_EQ(d.arrivals, 1u);
    DnDialogDestroy(&d);
    HostClockUseSystem();
}

// Each case draws one operation over a random background. The model gets the same background and
// the operation as JSON, and its result is compared with the window's pixels.
TEST_F(DnDlgTest, CanvasOperationsMatchTheModel)
{
    constexpr int32_t W = 64, H = 48;
    struct Case {
        std::string name;
        std::function<void(DnCanvas*)> op;
        // The same operation for the model. JSON has no hexadecimal numbers, so colours are
        // written in decimal: 0x80FF8040 is 2164228160. The two forms are kept in step by hand.
        std::string ops;
    };
    // The edge cases: "fill-clipped" runs past the 64 x 48 window, leaving 14 x 8 pixels visible;
    // "border-wide" asks for 5-pixel edges in a 6 x 5 rectangle, so opposite edges overlap;
    // "dotted-empty" has no width.
    std::vector<Case> cases = {
        {"fill", [](DnCanvas* c) { DnCanvasFill(c, 0x80FF8040u, {3, 5, 40, 30}); },
         "[[\"fill\", 2164228160, 3, 5, 40, 30]]"},
        {"fill-clipped", [](DnCanvas* c) { DnCanvasFill(c, 0xFF102030u, {50, 40, 80, 60}); },
         "[[\"fill\", 4279246896, 50, 40, 80, 60]]"},
        {"fill-alpha-0", [](DnCanvas* c) { DnCanvasFill(c, 0x00FFFFFFu, {0, 0, 64, 48}); },
         "[[\"fill\", 16777215, 0, 0, 64, 48]]"},
        {"border-2", [](DnCanvas* c) { DnCanvasBorder(c, 0xC0204080u, {4, 4, 30, 20}, 2); },
         "[[\"border\", 3223339136, 4, 4, 30, 20, 2]]"},
        {"border-wide", [](DnCanvas* c) { DnCanvasBorder(c, 0xFF00FF00u, {4, 4, 10, 9}, 5); },
         "[[\"border\", 4278255360, 4, 4, 10, 9, 5]]"},
        {"dotted", [](DnCanvas* c) { DnCanvasDotted(c, 0xFF000000u, {5, 5, 20, 14}); },
         "[[\"dotted\", 4278190080, 5, 5, 20, 14]]"},
        {"dotted-1x1", [](DnCanvas* c) { DnCanvasDotted(c, 0xFF000000u, {5, 5, 6, 6}); },
         "[[\"dotted\", 4278190080, 5, 5, 6, 6]]"},
        {"dotted-empty", [](DnCanvas* c) { DnCanvasDotted(c, 0xFF000000u, {5, 5, 5, 9}); },
         "[[\"dotted\", 4278190080, 5, 5, 5, 9]]"},
    };
    // Bevels: the button's three (unpressed, default pressed, pressed), odd
    // widths, alpha, and rectangles too small for the edges.
    struct Bevel {
        int32_t l, t, r, b, L, D, ld, dd;
        uint32_t colour;
    };
    // The last three rectangles are the small ones: 3 x 3, 2 x 4 and 4 x 1 pixels.
    const Bevel bevels[] = {
        {2, 2, 30, 20, 1, 2, 64, -64, 0xFFD4D0C8u},  {2, 2, 30, 20, 1, 1, -64, -64, 0xFFD4D0C8u},
        {2, 2, 30, 20, 2, 2, -64, -64, 0xFFD4D0C8u}, {2, 2, 30, 20, 0, 0, 64, -64, 0xC0305070u},
        {2, 2, 30, 20, 2, 1, 100, -200, 0x80F01080u}, {40, 30, 43, 33, 1, 2, 64, -64, 0xFF808080u},
        {40, 30, 42, 34, 2, 2, 64, -64, 0xFF808080u}, {40, 30, 44, 31, 1, 2, 64, -64, 0xFF808080u},
    };
    for (const Bevel& v : bevels) {
        const std::string args = std::to_string(v.colour) + ", " + std::to_string(v.l) + ", " + std::to_string(v.t) +
                                 ", " + std::to_string(v.r) + ", " + std::to_string(v.b) + ", " + std::to_string(v.L) +
                                 ", " + std::to_string(v.D) + ", " + std::to_string(v.ld) + ", " + std::to_string(v.dd);
        // The size is read before the push, so the first bevel is "bevel-8", after the eight cases
        // above. The bevel is captured by value because the operation runs in a later loop.
        cases.push_back({"bevel-" + std::to_string(cases.size()),
                         [v](DnCanvas* c) { DnCanvasBevel(c, v.colour, {v.l, v.t, v.r, v.b}, v.L, v.D, v.ld, v.dd); },
                         "[[\"bevel\", " + args + "]]"});
    }
    PixelModel model;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        RecordingDialog d;
        DnDialogInit(&d, "canvas", {W, H}, false);
        // The seed changes with each case. Over noise, a wrong blend or a stray pixel shows up
        // where a flat background might hide it.
        const std::vector<uint8_t> before = RandomPixels(W, H, seed++);
        // The background comes first, because the operation blends with what is already on the
        // canvas.
        DnDialogAddControls(&d, {new BackgroundControl(W, H, before), new OpControl(c.op)});
        d.OnIdle();
        model.Add(c.name, W, H, before, WindowPixels(OsWindowGetHandle(&d)), c.ops);
        DnDialogDestroy(&d);
    }
    model.Check();
}

TEST_F(DnDlgTest, ButtonsMatchTheModelAndTheirTextMovesWhenPressed)
{
    constexpr int32_t W = 120, H = 40;
    struct Case {
        const char* name;
        uint32_t state;
        const char* flags;   // pressed, default, focused for the model
    };
    const Case cases[] = {
        {"plain", 0, "0, 0, 0"},
        {"default", DN_CTL_DEFAULT, "0, 1, 0"},
        {"default-pressed", DN_CTL_DEFAULT | DN_CTL_PRESSED, "1, 1, 0"},
        {"pressed", DN_CTL_PRESSED, "1, 0, 0"},
        {"focused", DN_CTL_FOCUSED, "0, 0, 1"},
        {"focused-default-pressed", DN_CTL_FOCUSED | DN_CTL_DEFAULT | DN_CTL_PRESSED, "1, 1, 1"},
    };
    PixelModel model;
    uint32_t seed = 100;
    for (const Case& c : cases) {
        RecordingDialog d;
        DnDialogInit(&d, "button", {W, H}, false);
        const std::vector<uint8_t> before = RandomPixels(W, H, seed++);
        // Without text, because the model draws just the face, the edges and the focus mark.
        auto* button = new DnButton(0, {10, 6, 100, 32}, 0xFFD4D0C8u, 0xFF000000u, 0, nullptr);
        DnDialogAddControls(&d, {new BackgroundControl(W, H, before), button});
        // Adding the controls gave this sole button the focus and the default, so both flags are
        // cleared before the case's state is set. Otherwise "plain" would be drawn focused and
        // default.
        button->flags = (button->flags & ~uint32_t(DN_CTL_FOCUSED | DN_CTL_DEFAULT)) | c.state;
        d.OnIdle();
        // 4292137160 is the face colour 0xFFD4D0C8, and the rectangle repeats the button's; a
        // change to either must be made in both places.
        model.Add(std::string("button-") + c.name, W, H, before, WindowPixels(OsWindowGetHandle(&d)),
                  std::string("[[\"button\", 4292137160, 10, 6, 100, 32, ") + c.flags + "]]");
        DnDialogDestroy(&d);
    }
    model.Check();

    // The text (red ink on a grey face) moves one pixel right and down while pressed.
    auto inkBox = [&](uint32_t state) {
        RecordingDialog d;
        DnDialogInit(&d, "text", {W, H}, false);
        auto* button = new DnButton(0, {10, 6, 100, 32}, 0xFF808080u, 0xFFFF0000u, 0, "ab");
        DnDialogAddControls(&d, {button});
        button->flags = (button->flags & ~uint32_t(DN_CTL_FOCUSED | DN_CTL_DEFAULT)) | state;
        d.OnIdle();
        const std::vector<uint8_t> px = WindowPixels(OsWindowGetHandle(&d));
        DnDialogDestroy(&d);
        // Starts inside out, so the first red pixel sets all four sides.
        std::vector<int32_t> box {W, H, -1, -1};
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (PixelAt(px, W, x, y) == 0xFF0000u) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
        return box;
    };
    const std::vector<int32_t> up = inkBox(0);
    const std::vector<int32_t> down = inkBox(DN_CTL_PRESSED);
    // Without red pixels the box would stay {120, 40, -1, -1}; this stops the test before such a
    // box is compared. The left edge expected below is (10 + 99 - 16) / 2 = 46 in whole numbers,
    // plus 1: column 47, and 48 when pressed.
    ASSERT_GE(up[2], up[0]);
    // Centred in (10, 6)-(99, 31): "ab" is 16 x 15 in the small font.
    EXPECT_EQ(up[0], (10 + 99 - 16) / 2 + 1);
    EXPECT_EQ(down, std::vector<int32_t>({up[0] + 1, up[1] + 1, up[2] + 1, up[3] + 1}));
}

TEST_F(DnDlgTest, TextPicksItsFontAlignsAndWraps)
{
    struct FontCase {
        uint32_t flags;
        uint32_t index;
        uint32_t height;
    };
    // The size picks a group of three, starting at 0, 3 or 6, and the style adds 0, 1 for bold or
    // 2 for underline. Large wins over medium and underline over bold, so large, medium and
    // underline together give 6 + 2 = 8.
    const FontCase fonts[] = {
        {0, 0, 15},
        {DN_TEXT_BOLD, 1, 15},
        {DN_TEXT_UNDERLINE, 2, 15},
        {DN_TEXT_UNDERLINE | DN_TEXT_BOLD, 2, 15},
        {DN_TEXT_MEDIUM, 3, 18},
        {DN_TEXT_MEDIUM | DN_TEXT_BOLD, 4, 18},
        {DN_TEXT_LARGE, 6, 22},
        {DN_TEXT_LARGE | DN_TEXT_MEDIUM | DN_TEXT_UNDERLINE, 8, 22},
    };
    RecordingDialog d;
    DnDialogInit(&d, "text", {240, 80}, false);
    for (const FontCase& f : fonts) {
        EXPECT_EQ(DnFontIndex(f.flags), f.index) << f.flags;
        EXPECT_EQ(DnCanvasFontHeight(&d.canvas, f.flags), f.height) << f.flags;
    }
    DnDialogDestroy(&d);

    // The ink's bounding box of a text drawn with the flags in (10, 10)-(110, 60).
    auto ink = [&](uint32_t flags, const char* text, DnRect rect) {
        // Returns left, top, right and bottom, all inclusive, followed by the number of lines of
        // ink.
        RecordingDialog dialog;
        DnDialogInit(&dialog, "text", {240, 80}, false);
        DnDialogAddControls(&dialog, {new DnLabel(0, rect, 0xFFFF0000u, flags, text)});
        dialog.OnIdle();
        const std::vector<uint8_t> px = WindowPixels(OsWindowGetHandle(&dialog));
        DnDialogDestroy(&dialog);
        std::vector<int32_t> box {1000, 1000, -1, -1};
        std::vector<bool> rows(80, false);
        for (int32_t y = 0; y < 80; ++y)
            for (int32_t x = 0; x < 240; ++x)
                if (PixelAt(px, 240, x, y) == 0xFF0000u) {
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
                    rows[size_t(y)] = true;
                }
        // A band starts at an inked row with a blank row above it, so the bands equal the text
        // lines as long as no letter has a gap in its height. The texts here use a to d; a dotted
        // "i" could add a band.
        int32_t bands = 0;
        for (int32_t y = 0; y < 80; ++y)
            bands += rows[size_t(y)] && (y == 0 || !rows[size_t(y) - 1]) ? 1 : 0;
        box.push_back(bands);
        return box;
    };
    const DnRect r {10, 10, 110, 60};
    // With both flags set, right wins over centred and, below, bottom wins over vertically
    // centred. The whole result must be equal, not just the side concerned.
    EXPECT_EQ(ink(DN_TEXT_RIGHT | DN_TEXT_CENTER, "ab", r), ink(DN_TEXT_RIGHT, "ab", r));
    // The rectangle's right side is exclusive, so its last column is 109; ink ending at 108 leaves
    // one blank column.
    EXPECT_EQ(ink(DN_TEXT_RIGHT, "ab", r)[2], 110 - 2);
    EXPECT_EQ(ink(DN_TEXT_BOTTOM | DN_TEXT_VCENTER, "ab", r), ink(DN_TEXT_BOTTOM, "ab", r));
    EXPECT_EQ(ink(DN_TEXT_BOTTOM, "ab", r)[3], 60 - 2);
    // Shows that the two flags really place the text differently; if they did not, the precedence
    // check above would prove nothing.
    EXPECT_NE(ink(DN_TEXT_VCENTER, "ab", r)[1], ink(DN_TEXT_BOTTOM, "ab", r)[1]);

    // Wrapping in a rectangle 5 cells wide and 40 high: lines start at 0, 15
    // and 30; the fourth would start at 45, past the bottom, and is not drawn.
    const std::vector<int32_t> wrapped = ink(DN_TEXT_WRAP, "aaaa bbbb cccc dddd", {10, 10, 50, 50});
    EXPECT_EQ(wrapped[4], 3);
    EXPECT_EQ(wrapped[1], 11);
    // The third line starts at 10 + 30 = 40 and its ink ends 13 rows further down, at 53. That is
    // below the rectangle's bottom of 50: a line that starts inside is drawn whole, not cut off.
    EXPECT_EQ(wrapped[3], 10 + 30 + 13);
    // Without wrapping one line only.
    EXPECT_EQ(ink(0, "aaaa bbbb cccc dddd", {10, 10, 50, 50})[4], 1);
}
