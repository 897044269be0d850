// Margins: placing frames at the edges of a rectangle, taking the space off,
// the size description, measuring rows, and insets.

#include "Engine/Controls/Margins.h"

#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

namespace {

// Checks the margin functions on rectangles {left, bottom, right, top}, y growing upwards,
// comparing the frame's final edges with the expected ones and the rectangle with what should be
// left of it. A test builds a Row, whose children answer a measure with a fixed size, calls the
// function under test, and reads the frame through Placed, which first lets queued layout run.
// Rectangles change in place and totals are added to, so the order of calls within a test matters.
// The misuse test expects assertions raised in Margins.cpp.
#define EXPECT_MARGINS_ASSERTS(check, ...) KV_EXPECT_ASSERTS("Margins\\.cpp", check, __VA_ARGS__)

using Margins = FrLayoutTest;

// A parent at (0, 0) of 100 x 50 under the root, and children whose
// procedures answer message 46 with the given sizes.
struct Row {
    HFrame parent = 0;
    Row()
    {
        parent = FrCreate(0, 0, 0, nullptr, 0, nullptr);
        SetPos(parent, 0, 0, 100, 50);
    }
    HFrame Child(int proc, float w, float h) const
    {
        // The answer is set before the frame exists, so it holds from the first message. It
        // belongs to the procedure number, not to the frame: two children alive together need
        // different numbers, or the later size replaces the earlier.
        Rec(proc).handler = Answering(std::nullopt, std::array<float, 2> {w, h});
        return FrCreate(parent, 0, 0, RecProcAt(proc), 0, nullptr);
    }
};

Rect4 Placed(HFrame frame)
{
    // Pending layout has to run before the geometry is read. Position and size then become edges
    // for comparing: (70, 0) with 30 x 10 gives {70, 0, 100, 10}.
    FrDrainLayoutQueue();
    float pos[2], size[2];
    FrGetGeometry(frame, pos, size, nullptr, nullptr);
    return {pos[0], pos[1], pos[0] + size[0], pos[1] + size[1]};
}

TEST_F(Margins, PlacingAtAnEdgeAndTakingTheSpaceOff)
{
    struct Case {
        uint32_t flags;
        Rect4 placed;
        Rect4 left;   // the rectangle afterwards
    };
    // The child is 30 x 10. Centred, it starts at x (100 - 30) / 2 = 35; at the top, at y 50 - 10
    // = 40. Filling the width and taking it leaves a rectangle of no width at the middle, x 50;
    // without a take flag the rectangle stays whole.
    const Case cases[] = {
        {MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH, {0, 0, 30, 10}, {30, 0, 100, 50}},
        {MARGINS_RIGHT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH, {70, 0, 100, 10}, {0, 0, 70, 50}},
        {MARGINS_TOP | MARGINS_CENTRE | MARGINS_TAKE_HEIGHT, {35, 40, 65, 50}, {0, 0, 100, 40}},
        {MARGINS_BOTTOM | MARGINS_FILL_WIDTH | MARGINS_TAKE_WIDTH, {0, 0, 100, 10}, {50, 0, 50, 50}},
        {MARGINS_CENTRE, {35, 20, 65, 30}, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        const Row row;
        const HFrame child = row.Child(0, 30, 10);
        Rect4 rect = {0, 0, 100, 50};
        // With no flags the desired size stands. The placement is reported back in the other
        // fields, checked below against the same edges.
        MarginsSpec desc = {};
        MarginsPlace(child, c.flags, rect.data(), &desc);
        EXPECT_EQ(Placed(child), c.placed) << std::hex << c.flags;
        EXPECT_EQ(rect, c.left) << std::hex << c.flags;
        EXPECT_EQ((Rect4 {desc.x, desc.y, desc.x + desc.resultWidth, desc.y + desc.resultHeight}), c.placed);
        FrDestroy(row.parent);
    }
    // A second placement follows the first.
    const Row row;
    Rect4 rect = {0, 0, 100, 50};
    const HFrame a = row.Child(0, 30, 10);
    const HFrame b = row.Child(1, 20, 10);
    MarginsPlace(a, MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH, rect.data(), nullptr);
    MarginsPlace(b, MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH, rect.data(), nullptr);
    EXPECT_EQ(Placed(b), (Rect4 {30, 0, 50, 10}));
    EXPECT_EQ(rect, (Rect4 {50, 0, 100, 50}));
}

TEST_F(Margins, FillingAsksForNoSizeAndSpecsBoundTheDesiredSize)
{
    const Row row;
    const HFrame child = row.Child(0, 80, 30);
    Rect4 rect = {10, 5, 90, 45};
    RecTrace().clear();
    MarginsPlace(child, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, rect.data(), nullptr);
    EXPECT_TRUE(RecTraceOf(FR_MSG_MEASURE).empty());
    EXPECT_EQ(Placed(child), (Rect4 {10, 5, 90, 45}));

    struct Case {
        uint32_t descFlags;
        float w, h;
        float desiredW, desiredH;
        float width, height;
    };
    // At most 50 cuts 80 to 50 but leaves 30; at least 50 raises 30 to 50; a plain width of 25
    // replaces 80. The last case bounds both axes at once: 80 is cut to 50 and 12 raised to 20.
    for (const Case c : {Case {MARGINS_SPEC_WIDTH_AT_MOST, 50, 0, 80, 10, 50, 10},
                         Case {MARGINS_SPEC_WIDTH_AT_LEAST, 50, 0, 30, 10, 50, 10},
                         Case {MARGINS_SPEC_WIDTH_AT_MOST, 50, 0, 30, 10, 30, 10},
                         Case {MARGINS_SPEC_WIDTH, 25, 0, 80, 10, 25, 10},
                         // The height's own flags bound the height, never the width.
                         Case {MARGINS_SPEC_HEIGHT_AT_MOST, 0, 20, 30, 40, 30, 20},
                         Case {MARGINS_SPEC_HEIGHT_AT_MOST, 0, 20, 30, 12, 30, 12},
                         Case {MARGINS_SPEC_HEIGHT_AT_LEAST, 0, 20, 30, 12, 30, 20},
                         Case {MARGINS_SPEC_HEIGHT_AT_LEAST, 0, 20, 30, 40, 30, 40},
                         Case {MARGINS_SPEC_WIDTH_AT_MOST | MARGINS_SPEC_HEIGHT_AT_LEAST, 50, 20, 80, 12, 50, 20}}) {
        // Procedure 1, as the frame above still uses 0; it is free again after the destroy at the
        // end of the round.
        const HFrame sized = row.Child(1, c.desiredW, c.desiredH);
        Rect4 all = {0, 0, 100, 50};
        MarginsSpec desc = {c.descFlags, c.w, c.h, 0, 0, 0, 0};
        MarginsPlace(sized, MARGINS_LEFT | MARGINS_BOTTOM, all.data(), &desc);
        EXPECT_FLOAT_EQ(desc.resultWidth, c.width) << c.descFlags << " " << c.desiredW;
        EXPECT_FLOAT_EQ(desc.resultHeight, c.height) << c.descFlags << " " << c.desiredH;
        EXPECT_EQ(Placed(sized), (Rect4 {0, 0, c.width, c.height})) << c.descFlags;
        FrDestroy(sized);
    }
}

TEST_F(Margins, MeasuringARowSumsWidthsAndKeepsTheTallest)
{
    const Row row;
    const HFrame buttons[3] = {row.Child(0, 30, 10), row.Child(1, 40, 16), row.Child(2, 20, 12)};
    Rect4 rect = {0, 0, 100, 50};
    // Must start at zero, as a call adds its frame's width and raises the height if the frame is
    // taller: 30 + 40 + 20 = 90, and the tallest of 10, 16 and 12 is 16.
    float total[2] = {0, 0};
    RecTrace().clear();
    for (const HFrame button : buttons)
        MarginsMeasure(button, MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH, rect.data(), total, nullptr);
    EXPECT_FLOAT_EQ(total[0], 90);
    EXPECT_FLOAT_EQ(total[1], 16);
    EXPECT_EQ(rect, (Rect4 {90, 0, 100, 50}));
    for (const HFrame button : buttons) EXPECT_EQ(FrResolve(button)->rect.anchor.flags, FR_ANCHOR_FORM);   // not moved
}

// A layout run twice: measuring with a total takes off the same space that
// placing without one does, and a missing frame is skipped either way.
TEST_F(Margins, LayingMeasuresWithATotalAndPlacesWithout)
{
    const Row row;
    const HFrame button = row.Child(0, 30, 10);
    const uint32_t flags = MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH;
    // Both runs start from the same rectangle, so comparing them at the end shows whether a
    // measure foretells the space a placing uses.
    Rect4 measured = {0, 0, 100, 50}, placed = measured;
    float total[2] = {0, 0};
    MarginsLay(button, flags, measured.data(), total);
    // A left inset adds to the width only: 30 + 5 = 35, with the height still 10.
    MarginsLayInset(MARGINS_LEFT, measured.data(), 5, total);
    MarginsLay(0, flags, measured.data(), total);
    EXPECT_EQ(FrResolve(button)->rect.anchor.flags, FR_ANCHOR_FORM);   // not moved
    EXPECT_FLOAT_EQ(total[0], 35);
    EXPECT_FLOAT_EQ(total[1], 10);
    MarginsLay(button, flags, placed.data(), nullptr);
    MarginsLayInset(MARGINS_LEFT, placed.data(), 5, nullptr);
    MarginsLay(0, flags, placed.data(), nullptr);
    EXPECT_EQ(placed, measured);
    EXPECT_EQ(placed, (Rect4 {35, 0, 100, 50}));
    EXPECT_EQ(Placed(button), (Rect4 {0, 0, 30, 10}));   // the bottom edge is y 0
}

TEST_F(Margins, ALayoutMessageRunsTheLayoutOnItsRectangle)
{
    // What one layout run saw: its rectangle and its total.
    struct Seen {
        bool ran = false;
        Rect4 rect = {};
        float* total = nullptr;
    };
    // Values no case expects, so that the reset to zero in a measure can be seen.
    float size[2] = {7, 9};
    FrClientSizeMsg client = {80, 40, {0, 0, 80, 40}};
    FrMeasureMsg offer = {60, 10, size};
    FrMeasureMsg noSize = {60, 10, nullptr};
    // The least height of 30 lifts the offered 10; one of 5 leaves it. A measure passes the
    // message's own size array as the total, so a layout adds straight into the answer. Without a
    // record or a size array to fill, the layout must not run.
    const struct {
        const char* what;
        uint32_t message;
        uintptr_t arg;
        float minHeight;
        bool ran;
        Rect4 rect;
        float* total;
    } cases[] = {
        {"place: the client rectangle, no total", FR_MSG_CLIENT_SIZE, reinterpret_cast<uintptr_t>(&client), 0, true,
         {0, 0, 80, 40}, nullptr},
        {"measure: the offer raised to the least height, the size as total", FR_MSG_MEASURE,
         reinterpret_cast<uintptr_t>(&offer), 30, true, {0, 0, 60, 30}, size},
        {"measure above the least height", FR_MSG_MEASURE, reinterpret_cast<uintptr_t>(&offer), 5, true, {0, 0, 60, 10},
         size},
        {"place without a record", FR_MSG_CLIENT_SIZE, 0, 0, false, {}, nullptr},
        {"measure without a size", FR_MSG_MEASURE, reinterpret_cast<uintptr_t>(&noSize), 0, false, {}, nullptr},
        {"another message", FR_MSG_SHOW, reinterpret_cast<uintptr_t>(&client), 0, false, {}, nullptr},
    };
    for (const auto& c : cases) {
        size[0] = 7;
        size[1] = 9;
        Seen seen;
        // The four numbers are copied during the call; the total is kept as a pointer, as the
        // check is for which array it is.
        const bool ran = MarginsLayMessage(c.message, c.arg, [&](float* rect, float* total) {
            seen = {true, {rect[0], rect[1], rect[2], rect[3]}, total};
        }, c.minHeight);
        EXPECT_EQ(ran, c.ran) << c.what;
        EXPECT_EQ(seen.ran, c.ran) << c.what;
        if (!c.ran) continue;
        EXPECT_EQ(seen.rect, c.rect) << c.what;
        EXPECT_EQ(seen.total, c.total) << c.what;
        if (c.total != nullptr) EXPECT_EQ((std::array<float, 2> {size[0], size[1]}), (std::array<float, 2> {0, 0})) << c.what;
    }
}

TEST_F(Margins, InsetsNeverInvert)
{
    struct Case {
        uint32_t flags;
        float amount;
        Rect4 rect;
        // The space really taken off, as width and height, which can be less than asked for.
        float removed[2];
    };
    // Sides are taken in turn, left before right and bottom before top. With 60 on both sides the
    // left edge moves to 60 and the right can give only the remaining 40, which makes 100 in all.
    const Case cases[] = {
        {MARGINS_LEFT, 200, {100, 0, 100, 50}, {100, 0}},   // zero-wide at its right edge
        {MARGINS_RIGHT | MARGINS_TOP, 10, {0, 0, 90, 40}, {10, 10}},
        {MARGINS_BOTTOM | MARGINS_TOP, 30, {0, 30, 100, 30}, {0, 50}},   // the top stops at the bottom
        {MARGINS_LEFT | MARGINS_RIGHT, 60, {60, 0, 60, 50}, {100, 0}},
    };
    for (const Case& c : cases) {
        Rect4 rect = {0, 0, 100, 50};
        float total[2] = {1, 2};
        MarginsInsetAndAccumulate(c.flags, rect.data(), c.amount, total);
        EXPECT_EQ(rect, c.rect) << c.flags;
        EXPECT_FLOAT_EQ(total[0], 1 + c.removed[0]) << c.flags;
        EXPECT_FLOAT_EQ(total[1], 2 + c.removed[1]) << c.flags;
    }
}

TEST_F(Margins, AFrameDestroyedByItsMeasureIsNotPlaced)
{
    const Row row;
    Rec(0).handler = [](const FrMsgRecord* record, uintptr_t, void* out) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_MEASURE) return std::nullopt;
        // A size is written before the frame destroys itself, so the test also shows that this
        // answer is dropped.
        static_cast<float*>(out)[0] = 30;
        static_cast<float*>(out)[1] = 10;
        FrDestroy(record->frame);
        return 0;
    };
    const HFrame child = FrCreate(row.parent, 0, 0, RecProcAt(0), 0, nullptr);
    Rect4 rect = {0, 0, 100, 50};
    MarginsSpec desc = {};
    MarginsPlace(child, MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_TAKE_WIDTH, rect.data(), &desc);
    EXPECT_EQ(FrIsValid(child), 0u);
    EXPECT_FLOAT_EQ(desc.resultWidth, 0);   // a dead frame measures (0, 0)
    EXPECT_EQ(rect, (Rect4 {0, 0, 100, 50}));
}

TEST_F(Margins, MisuseAsserts)
{
    const Row row;
    const HFrame child = row.Child(0, 30, 10);
    Rect4 rect = {0, 0, 100, 50};
    Rect4 inverted = {10, 0, 0, 50};
    // The first value past the six flag bits, which reach 63.
    MarginsSpec desc = {64, 0, 0, 0, 0, 0, 0};
    EXPECT_MARGINS_ASSERTS("No horizontal placement flags were specified\\.",
                           MarginsPlace(child, MARGINS_BOTTOM, rect.data(), nullptr));
    EXPECT_MARGINS_ASSERTS("No vertical placement flags were specified\\.",
                           MarginsPlace(child, MARGINS_LEFT, rect.data(), nullptr));
    // Centring satisfies both axes but names no edge for the width to come off.
    EXPECT_MARGINS_ASSERTS("MarginsInset: no side",
                           MarginsPlace(child, MARGINS_CENTRE | MARGINS_TAKE_WIDTH, rect.data(), nullptr));
    EXPECT_MARGINS_ASSERTS("rect\\[0\\] <= rect\\[2\\].*", MarginsPlace(child, MARGINS_CENTRE, inverted.data(), nullptr));
    EXPECT_MARGINS_ASSERTS("descFlags < 64", MarginsPlace(child, MARGINS_CENTRE, rect.data(), &desc));
}

} // namespace
