// Layout lists: placing children against the container and against each
// other, regions, hidden children, clamping, and measuring.

#include "Engine/Controls/Tests/FrLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using FrLayoutList = FrLayoutTest;

// A container at (100, 50) of 200 x 100 under the root.
HFrame Container()
{
    // Parent 0 puts the container directly under the root, whose screen the fixture sets to 1024 x
    // 768. SetPos anchors to the left and bottom by default.
    const HFrame container = FrCreate(0, 0, 0, nullptr, 0, nullptr);
    SetPos(container, 100, 50, 200, 100);
    return container;
}

// A child of id `id` whose procedure `proc` answers message 46 with (w, h).
HFrame Child(HFrame parent, int32_t id, int proc, float w, float h)
{
    // The answer is installed before the frame exists, so a message sent during creation already
    // finds it. It belongs to the slot `proc`, not to the frame: children alive together that need
    // different sizes need different slots.
    Rec(proc).handler = Answering(std::nullopt, std::array<float, 2> {w, h});
    return FrCreate(parent, 0, id, RecProcAt(proc), 0, nullptr);
}

// The outer rectangle relative to the parent's client bottom-left.
Rect4 Placed(HFrame frame)
{
    float pos[2], size[2];
    FrGetGeometry(frame, pos, size, nullptr, nullptr);
    // Position and size become two corners: (160, 40) with 40 x 20 gives {160, 40, 200, 60}.
    return {pos[0], pos[1], pos[0] + size[0], pos[1] + size[1]};
}

Rect4 Measured(HFrame frame, float w = 0, float h = 0)
{
    const float available[2] = {w, h};
    float out[2];
    FrMeasure(frame, available, out);
    // The size is returned as a rectangle from (0, 0), so that it compares and prints like the
    // placed ones.
    return {0, 0, out[0], out[1]};
}

TEST_F(FrLayoutList, OneItemAgainstTheContainer)
{
    struct Case {
        uint32_t flags;
        float w, h;
        Rect4 expected;
    };
    // Trace for 0xA00: the free width 200 - 40 = 160 becomes x0, and the free height 100 - 20 = 80
    // is halved to y0 = 40. In the last row centring alone would give x0 = (200 - 300) / 2 = -50
    // and y0 = -25; both are raised to 0, and the child keeps its full size, reaching past the
    // container.
    const Case cases[] = {
        {0x900, 40, 20, {0, 40, 40, 60}},              // left, vertically centred
        {0xA00, 40, 20, {160, 40, 200, 60}},           // right
        {0x800, 40, 20, {80, 40, 120, 60}},            // centred
        {0x840, 40, 20, {80, 0, 120, 20}},             // bottom
        {0xD00, 40, 20, {0, 80, 40, 100}},             // top left
        {0x100, 40, 20, {0, 40, 40, 60}},              // the first item is always against the container
        {0x10900, 40, 20, {0, 40, 200, 60}},           // the whole available width
        {0x20A00, 40, 20, {160, 0, 200, 100}},         // the whole available height
        {0x800, 300, 150, {0, 0, 300, 150}},           // larger than the container: clamped to (0, 0)
    };
    for (const Case& c : cases) {
        // A fresh container for each case keeps its layout list down to the one item under test.
        const HFrame container = Container();
        const HFrame child = Child(container, 5, 0, c.w, c.h);
        FrAddLayoutItem(container, 5, c.flags, -1);
        FrDrainLayoutQueue();
        EXPECT_EQ(Placed(child), c.expected) << std::hex << c.flags;
        FrDestroy(container);
    }
}

TEST_F(FrLayoutList, AnItemBesideAnotherKeepsTheGapAndGetsWhatRemains)
{
    // The 12 given to the test font is the gap expected below: b starts at 40 + 12 = 52.
    DefineTestFont(0, 0, 0, 12);
    const HFrame container = Container();
    const HFrame a = Child(container, 1, 0, 40, 20);
    float askedWidth = 0;
    const RecHandler answer = Answering(std::nullopt, std::array<float, 2> {30, 10});
    Rec(1).handler = [&](const FrMsgRecord* record, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        // Each measure overwrites the width, so the check at the end sees the last one offered.
        // The size itself still comes from the wrapped handler.
        if (record->message == FR_MSG_MEASURE) askedWidth = reinterpret_cast<const FrMeasureMsg*>(arg)->width;
        return answer(record, arg, out);
    };
    const HFrame b = FrCreate(container, 0, 2, RecProcAt(1), 0, nullptr);
    FrAddLayoutItem(container, 1, 0x900, -1);
    // The last argument names the neighbour by its child id, here a's 1.
    FrAddLayoutItem(container, 2, FR_LAYOUT_RIGHT_OF | FR_LAYOUT_GAP, 1);
    FrDrainLayoutQueue();
    EXPECT_EQ(Placed(a), (Rect4 {0, 40, 40, 60}));
    EXPECT_EQ(Placed(b), (Rect4 {52, 45, 82, 55}));   // 12 right of a, centred in a's middle row
    EXPECT_FLOAT_EQ(askedWidth, 200 - 40 - 12);
}

TEST_F(FrLayoutList, AnItemAboveTheFirstSharesItsRegion)
{
    const HFrame container = Container();
    const HFrame a = Child(container, 1, 0, 40, 20);
    const HFrame b = Child(container, 2, 1, 30, 10);
    FrAddLayoutItem(container, 1, 0x900, -1);
    FrAddLayoutItem(container, 2, 0x201, -1);
    FrDrainLayoutQueue();
    EXPECT_EQ(Placed(a), (Rect4 {0, 40, 40, 60}));
    // b's x0 is 40 - 30 = 10 and its bottom is a's top, 60. Its own top at 70 lies 20 above the
    // container's middle at 50, which makes the measured height 2 * 20 = 40.
    EXPECT_EQ(Placed(b), (Rect4 {10, 60, 40, 70}));   // x1 edges aligned, above a
    // Both in the middle-left region: 40 wide (not 40 + 30 of a right
    // region), twice the larger distance from the middle high.
    EXPECT_EQ(Measured(container), (Rect4 {0, 0, 40, 40}));
}

TEST_F(FrLayoutList, AHiddenChildThatMaySkipTakesNoRoomAndStays)
{
    const HFrame container = Container();
    const HFrame a = Child(container, 1, 0, 40, 20);
    const HFrame hidden = Child(container, 2, 1, 30, 10);
    const HFrame c = Child(container, 3, 2, 20, 10);
    // The second argument holds the state bits to set, the third those to clear. The child is
    // hidden before the first layout, so that layout never sees it shown.
    FrSetState(FrResolve(hidden), FR_STATE_HIDDEN, 0, 0);
    FrAddLayoutItem(container, 1, 0x900, -1);
    FrAddLayoutItem(container, 2, FR_LAYOUT_RIGHT_OF | FR_LAYOUT_SKIP_HIDDEN, -1);
    // Reference -1 leads to the nearest earlier item that was not skipped: a while item 2 is
    // hidden, item 2 once it is shown.
    FrAddLayoutItem(container, 3, FR_LAYOUT_RIGHT_OF, -1);
    FrDrainLayoutQueue();
    EXPECT_EQ(Placed(a), (Rect4 {0, 40, 40, 60}));
    EXPECT_EQ(Placed(c), (Rect4 {40, 45, 60, 55}));   // right after a
    FrAnchorRecord anchor;
    FrGetAnchorRecord(hidden, &anchor);
    EXPECT_EQ(anchor.flags, FR_ANCHOR_FORM);   // never placed
    // Only a and c count: 40 + 20 wide, and as high as the higher one, 20.
    EXPECT_EQ(Measured(container), (Rect4 {0, 0, 60, 20}));
    // Shown, it takes its room.
    FrSetState(FrResolve(hidden), 0, FR_STATE_HIDDEN, 0);
    // Placing and measured size are renewed by separate calls, and both come before the drain that
    // the checks rely on.
    FrRequestLayout(container);
    FrInvalidateSize(container);
    FrDrainLayoutQueue();
    EXPECT_EQ(Placed(hidden), (Rect4 {40, 45, 70, 55}));
    // c has moved right by the shown child's width, from 40 to 70.
    EXPECT_EQ(Placed(c), (Rect4 {70, 45, 90, 55}));
}

TEST_F(FrLayoutList, MeasuringRowsColumnsAndConstraints)
{
    DefineTestFont(0, 0, 0, 14);
    struct Item {
        int32_t id;
        uint32_t flags;
        int32_t reference;
        float w, h;
    };
    struct Case {
        const char* what;
        std::vector<Item> items;
        Rect4 expected;
    };
    // With the font's 14 as gap, the left and right pair needs 40 + 14 + 30 = 84. Beside a centred
    // child the side counts twice: 40 + 2 * 30 + 14 = 114. Bottom and top rows take the wider
    // width, 70, and add their heights and a gap: 20 + 14 + 10 = 44. In the last case 0x80000
    // drops the first item's width and 0x40000 the second's height, which leaves 30 x 20.
    const Case cases[] = {
        {"one left child", {{1, 0x900, -1, 40, 20}}, {0, 0, 40, 20}},
        {"left and right in one row: both plus a gap", {{1, 0x900, -1, 40, 20}, {2, 0xA00, -1, 30, 10}}, {0, 0, 84, 20}},
        {"a centred child counts twice its side", {{1, 0x800, -1, 40, 20}, {2, 0x900, -1, 30, 10}}, {0, 0, 114, 20}},
        {"rows: the widest", {{1, 0x940, -1, 40, 20}, {2, 0xD00, -1, 70, 10}}, {0, 0, 70, 44}},
        {"right of the other against the container, another row: both widths",
         {{1, 0x940, -1, 40, 20}, {2, 0xE02, 1, 30, 10}}, {0, 0, 70, 20}},
        {"measuring counts no width or height", {{1, 0x80940, -1, 40, 20}, {2, 0x40E00, -1, 30, 10}}, {0, 0, 30, 20}},
    };
    for (const Case& c : cases) {
        const HFrame container = Container();
        int proc = 0;
        // Every child of a case gets a slot of its own, or the last size would answer for all of
        // them. The children exist before the list names them by id.
        for (const Item& item : c.items) Child(container, item.id, proc++, item.w, item.h);
        for (const Item& item : c.items) FrAddLayoutItem(container, item.id, item.flags, item.reference);
        // No drain is needed here: the container is measured directly and no placed rectangle is
        // read.
        EXPECT_EQ(Measured(container), c.expected) << c.what;
        FrDestroy(container);
    }
}

TEST_F(FrLayoutList, AMeasureDestroyingTheContainerEndsTheLayout)
{
    const HFrame container = Container();
    const HFrame a = Child(container, 1, 0, 40, 20);
    Rec(1).handler = [container](const FrMsgRecord* record, uintptr_t, void*) -> std::optional<uint32_t> {
        // The frame being measured destroys its own parent, so the container and its children go
        // while the layout is still working on them.
        if (record->message == FR_MSG_MEASURE) FrDestroy(container);
        return std::nullopt;
    };
    FrCreate(container, 0, 2, RecProcAt(1), 0, nullptr);
    Child(container, 3, 2, 10, 10);
    FrAddLayoutItem(container, 1, 0x900, -1);
    // The destroying child is the middle item, so the list has one item before it and one still to
    // come when the container goes.
    FrAddLayoutItem(container, 2, FR_LAYOUT_RIGHT_OF, -1);
    FrAddLayoutItem(container, 3, FR_LAYOUT_RIGHT_OF, -1);
    FrDrainLayoutQueue();
    EXPECT_EQ(FrIsValid(container), 0u);
    // A child goes with its container, and its handle then tests as invalid.
    EXPECT_EQ(FrIsValid(a), 0u);
}

} // namespace
