// The window placement handle on the kit's framework: the part squares, the
// drag rule and the outline colours as tables; a handle whose window has no
// size waits (registered for time messages) and follows on the first frame
// with a size; the four nudges move the window by one pixel unit and store
// its record each time; the end broadcast destroys the handle; the font-3
// label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlPlace.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

TEST(UiCtlPlaceRules, PartSquaresAreEightUnitsAroundTheirCentres)
{
    struct Case {
        float x, y;
        uint32_t part;
    };
    // A handle of 100 x 60 (y upward).
    const Case cases[] = {
        {0, 60, 4},     {-4, 56, 4},   {3.9f, 63.9f, 4}, {4, 59, 12},    {-4.1f, 60, 0},  {100, 60, 5},
        {100, 0, 6},    {0, 0, 7},     {50, 60, 8},      {46, 56, 8},    {54, 59, 12}, {100, 30, 9},
        {50, 0, 10},    {0, 30, 11},   {50, 30, 12},     {99.9f, 10, 12}, {100, 10, 0},   {50, -0.1f, 10},
        {50, -4.1f, 0}, {-3, 33.9f, 11},
    };
    for (const Case& c : cases) EXPECT_EQ(UiCtlPlaceHit(c.x, c.y, 100, 60), c.part) << c.x << ", " << c.y;
}

TEST(UiCtlPlaceRules, DraggingKeepsTheFarSidesWhenTheWindowRefusesTheSize)
{
    // Proposed (10, 20) 50 x 40; the window wants 60 x 30.
    const float pos[2] = {10, 20}, size[2] = {50, 40}, measured[2] = {60, 30};
    struct Case {
        uint32_t part;
        float x, y;
    };
    const Case cases[] = {
        {4, 0, 20},
        {5, 10, 20}, {6, 10, 30}, {7, 0, 30}, {8, 10, 20}, {9, 10, 30}, {10, 10, 30}, {11, 0, 30}, {12, 10, 30},
    };
    for (const Case& c : cases) {
        float out[2];
        UiCtlPlaceDragPos(c.part, pos, size, measured, out);
        EXPECT_EQ(out[0], c.x) << c.part;
        EXPECT_EQ(out[1], c.y) << c.part;
    }
    // The bottom-left square: right edge (60) and top edge (60) stay.
    float out[2];
    UiCtlPlaceDragPos(7, pos, size, measured, out);
    EXPECT_EQ(out[0] + measured[0], pos[0] + size[0]);
    EXPECT_EQ(out[1] + measured[1], pos[1] + size[1]);
}

TEST(UiCtlPlaceRules, OutlineColoursAndCentredAnchors)
{
    EXPECT_EQ(UiCtlPlaceColour(true, true), 0xFFFFFF00u);
    EXPECT_EQ(UiCtlPlaceColour(true, false), 0xFFFFFF00u);
    EXPECT_EQ(UiCtlPlaceColour(false, true), 0xFFFFFFFFu);
    EXPECT_EQ(UiCtlPlaceColour(false, false), 0xFFC8C8C8u);
    // A window whose centre is nearer the parent's centre than either edge is
    // centred on that axis (no flag); else the nearer edge's flag.
    const float parent[2] = {400, 300};
    struct Case {
        float x, y, w, h;
        uint32_t flags;
    };
    const Case cases[] = {
        {180, 140, 40, 20, 0},      {10, 140, 40, 20, 2},    {350, 140, 40, 20, 8},
        {180, 5, 40, 20, 4},        {180, 270, 40, 20, 0x10}, {10, 5, 40, 20, 6},
    };
    for (const Case& c : cases) {
        const float pos[2] = {c.x, c.y}, size[2] = {c.w, c.h};
        EXPECT_EQ(UiPlacementFlagsFromRect(pos, size, parent), c.flags) << c.x << ", " << c.y;
    }
}

class UiCtlPlaceTest : public UiKitTest {
protected:
    static constexpr uint32_t kSlot = 20;
    static constexpr int32_t kWindow = 5;

    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();
        parent = FrCreate(0, 0, 30, CtlDefProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 200};
        FrSetPos(parent, pos, size);
        window = FrCreate(parent, 0, kWindow, CtlDefProc, 0, nullptr);
    }
    void TearDown() override
    {
        if (FrIsValid(parent) != 0) FrDestroy(parent);
        UiKitTest::TearDown();
    }
    HFrame MakeHandle()
    {
        const UiPlaceParam param{kWindow, kSlot};
        return FrCreate(parent, 0, 40, UiCtlPlaceProc, reinterpret_cast<uintptr_t>(&param), nullptr);
    }
    bool Listens(HFrame frame, uint32_t id)
    {
        const UiKitNode n = UiKitSnapshot(frame);
        return std::find(n.broadcasts.begin(), n.broadcasts.end(), id) != n.broadcasts.end();
    }
    void Geometry(HFrame f, float* pos, float* size)
    {
        float parentSize[2];
        uint32_t flags = 0;
        FrGetGeometry(f, pos, size, parentSize, &flags);
    }
    HFrame parent = 0, window = 0;
};

TEST_F(UiCtlPlaceTest, AWindowWithoutSizeMakesTheHandleWaitThenFollow)
{
    const HFrame handle = MakeHandle();
    ASSERT_NE(FrIsValid(handle), 0u);
    Step();
    // The window has no size yet: the handle waits on time messages.
    EXPECT_TRUE(Listens(handle, FR_MSG_TIME));
    const float pos[2] = {30, 40}, size[2] = {80, 50};
    FrSetPos(window, pos, size);
    Steps(3);
    EXPECT_FALSE(Listens(handle, FR_MSG_TIME));
    float hp[2], hs[2];
    Geometry(handle, hp, hs);
    EXPECT_FLOAT_EQ(hp[0], 30);
    EXPECT_FLOAT_EQ(hp[1], 40);
    EXPECT_FLOAT_EQ(hs[0], 80);
    EXPECT_FLOAT_EQ(hs[1], 50);
    // A change of the window's record makes it follow on the next frame.
    PrefWindowRecord r{};
    PrefGetWindow(kSlot, &r);
    r.x0 += 7;
    PrefSetWindow(kSlot, &r);
    EXPECT_TRUE(Listens(handle, FR_MSG_TIME));
    Step();
    EXPECT_FALSE(Listens(handle, FR_MSG_TIME));
    // The end of customisation destroys it.
    FrBroadcastMsg(UI_PLACE_MSG_END, nullptr, nullptr);
    EXPECT_EQ(FrIsValid(handle), 0u);
}

TEST_F(UiCtlPlaceTest, NudgesMoveByOnePixelUnitAndStoreEachTime)
{
    const float pos[2] = {100, 80}, size[2] = {60, 40};
    FrSetPos(window, pos, size);
    Step();
    const HFrame handle = MakeHandle();
    Steps(2);
    const float u = FrGetPixelUnit();
    struct Case {
        uint32_t action;
        float dx, dy;
    };
    const Case cases[] = {{28, 0, -1}, {29, -1, 0}, {30, 1, 0}, {31, 0, 1}, {27, 0, 0}};
    for (const Case& c : cases) {
        float before[2], s[2];
        Geometry(window, before, s);
        PrefWindowRecord stored{};
        PrefGetWindow(kSlot, &stored);
        stored.x0 = stored.y0 = stored.x1 = stored.y1 = -12345;   // any store overwrites it
        PrefSetWindow(kSlot, &stored);
        Step();
        const FrKeyRecord key{c.action, 0, 0};
        FrSendFrameMsg(FrResolve(handle), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
        Steps(2);
        float after[2];
        Geometry(window, after, s);
        EXPECT_NEAR(after[0] - before[0], c.dx * u, 1e-3) << c.action;
        EXPECT_NEAR(after[1] - before[1], c.dy * u, 1e-3) << c.action;
        PrefWindowRecord now{};
        PrefGetWindow(kSlot, &now);
        EXPECT_EQ(now.x0 != -12345, c.action != 27) << c.action;
        float hp[2], hs[2];
        Geometry(handle, hp, hs);
        EXPECT_NEAR(hp[0], after[0], 1e-3) << c.action;
        EXPECT_NEAR(hp[1], after[1], 1e-3) << c.action;
    }
}

TEST_F(UiCtlPlaceTest, TheTextLabelUsesFontThree)
{
    const HFrame label = FrCreate(parent, 0, 41, UiCtlPlaceTextProc, 0, nullptr);
    ASSERT_NE(FrIsValid(label), 0u);
    EXPECT_EQ(FrGetFontIndex(label), 3u);
}

} // namespace
