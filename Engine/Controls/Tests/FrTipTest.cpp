// Tooltips: records and their reuse, the current tooltip, the tooltip
// window's creation and placement.
#include <cstring>

#include "Engine/Controls/Tests/FrLayoutTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

class FrTip : public FrLayoutTest {
protected:
    // An owner at (100, 100)-(200, 150) and a tooltip window measured 80 x 20.
    void SetUp() override
    {
        FrLayoutTest::SetUp();
        owner = FrCreate(0, 0, 1, RecProcAt(0), 0, nullptr);
        SetPos(owner, 100, 100, 100, 50);
        Rec(1).handler = Answering(std::nullopt, std::array<float, 2>{80.0f, 20.0f});
        FrDrainLayoutQueue();
    }

    void TearDown() override
    {
        FrTipSetCurrent(nullptr);
        FrLayoutTest::TearDown();
    }

    static HFrame Window() { return FrGetChildById(0, FR_TIP_CHILD_ID); }

    // The window's outer rectangle after the layout ran.
    static Rect4 Placed()
    {
        FrDrainLayoutQueue();
        return OuterOf(Window());
    }

    HFrame owner = 0;
};

TEST_F(FrTip, DefaultPlacementOpensUpAndRightOfTheTopRightCorner)
{
    FrSetTip(owner, 0x40, RecProcAt(1), nullptr, 0);
    EXPECT_EQ(FrHasTip(owner), 1u);
    EXPECT_EQ(Window(), 0u);   // shown only while current
    FrTipSetCurrent(FrTipOf(owner));
    const HFrame window = Window();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(FrTestStyle(window, 0xFF), 0x60u);
    EXPECT_EQ(FrSetMouseFlags(window, 0, 0), 0u);
    EXPECT_EQ(Placed(), (Rect4{200, 150, 280, 170}));
    EXPECT_EQ(FrHandleOf(FrActiveFront()), window);
}

TEST_F(FrTip, ReferenceAndAlignmentFlags)
{
    struct Case {
        uint32_t reference, alignment;
        float offset[2];
        Rect4 placed;
    };
    const Case cases[] = {
        {0, 0, {0, 0}, {110, 115, 190, 135}},                                                   // centred on the centre
        {FR_TIP_REF_LEFT | FR_TIP_REF_BOTTOM, FR_TIP_ALIGN_RIGHT | FR_TIP_ALIGN_TOP, {0, 0}, {20, 80, 100, 100}},
        {FR_TIP_REF_RIGHT, FR_TIP_ALIGN_LEFT, {5, -3}, {205, 112, 285, 132}},
    };
    FrSetTip(owner, 0, RecProcAt(1), nullptr, 0);
    FrTipSetCurrent(FrTipOf(owner));
    for (const Case& c : cases) {
        // Changing the placement of the current tooltip places a new window at once.
        const HFrame before = Window();
        FrSetTipParams(owner, c.reference, c.alignment, c.offset);
        EXPECT_NE(Window(), before);
        EXPECT_EQ(Placed(), c.placed) << c.reference << " " << c.alignment;
    }
}

TEST_F(FrTip, AWindowBeyondTheScreenEdgeIsShiftedOntoIt)
{
    SetPos(owner, 1000, 100, 20, 20);
    FrDrainLayoutQueue();
    FrSetTip(owner, 0, RecProcAt(1), nullptr, 0);
    FrTipSetCurrent(FrTipOf(owner));
    EXPECT_EQ(Placed(), (Rect4{944, 120, 1024, 140}));
}

TEST_F(FrTip, DataBlocksAreCopiedAndRecordsReused)
{
    uint8_t block[80];
    for (int i = 0; i < 80; ++i) block[i] = uint8_t(i);
    const float offset[2] = {1, 2};
    FrSetTipParams(owner, 0, 0, offset);
    EXPECT_EQ(FrHasTip(owner), 0u);   // placement only
    FrSetTip(owner, 0, RecProcAt(1), block, 60);
    FrTipState* const first = FrTipOf(owner);
    // The window's parameter is the record's copy, not the caller's block.
    uintptr_t param = 0;
    Rec(1).handler = [&](const FrMsgRecord* r, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        if (r->message == FR_MSG_ATTACH) param = *reinterpret_cast<const uintptr_t*>(arg);
        return Answering(std::nullopt, std::array<float, 2>{80.0f, 20.0f})(r, arg, out);
    };
    FrTipSetCurrent(first);
    ASSERT_NE(param, 0u);
    EXPECT_NE(param, reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(param), block, 60), 0);
    // A smaller block reuses the record; a larger one reallocates and keeps the placement.
    FrSetTip(owner, 0, RecProcAt(1), block + 1, 40);
    EXPECT_EQ(FrTipOf(owner), first);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(param), block + 1, 40), 0);
    FrSetTip(owner, 0, RecProcAt(1), block, 80);
    FrTipState* const second = FrTipOf(owner);
    EXPECT_EQ(FrTipGetCurrent(), second);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(param), block, 80), 0);   // shown again from the new copy
    EXPECT_EQ(Placed(), (Rect4{111, 117, 191, 137}));
    // Size 0 passes the caller's pointer itself.
    FrSetTip(owner, 0, RecProcAt(1), block, 0);
    EXPECT_EQ(param, reinterpret_cast<uintptr_t>(block));
    KV_EXPECT_ASSERTS("FrTip\\.cpp", "size == 0 \\|\\| data != nullptr", FrSetTip(owner, 0, RecProcAt(1), nullptr, 4));
    KV_EXPECT_ASSERTS("FrTip\\.cpp", "proc != nullptr", FrSetTip(owner, 0, nullptr, nullptr, 0));
}

TEST_F(FrTip, TheCurrentTooltipFollowsItsOwner)
{
    FrSetTip(owner, 0, RecProcAt(1), nullptr, 0);
    FrTipSetCurrent(FrTipOf(owner));
    const HFrame window = Window();
    // Setting the tooltip again recreates the window at once.
    FrSetTip(owner, 0, RecProcAt(1), nullptr, 0);
    EXPECT_TRUE(FrIsValid(Window()));
    EXPECT_NE(Window(), window);
    EXPECT_FALSE(FrIsValid(window));
    // A frame inside the tooltip window with a tooltip of its own does not take over.
    const HFrame inside = FrCreate(Window(), 0, 1, nullptr, 0, nullptr);
    FrSetTip(inside, 0, RecProcAt(2), nullptr, 0);
    FrTipSetCurrent(FrTipOf(inside));
    EXPECT_EQ(FrTipGetCurrent(), FrTipOf(owner));
    // Clearing closes the window but leaves the record current.
    FrClearTip(owner);
    EXPECT_EQ(Window(), 0u);
    EXPECT_EQ(FrHasTip(owner), 0u);
    EXPECT_EQ(FrTipGetCurrent(), FrTipOf(owner));
    // Destroying the owner of the current tooltip closes the window.
    FrSetTip(owner, 0, RecProcAt(1), nullptr, 0);
    EXPECT_NE(Window(), 0u);
    FrDestroy(owner);
    EXPECT_EQ(Window(), 0u);
    EXPECT_EQ(FrTipGetCurrent(), nullptr);
}

}  // namespace
