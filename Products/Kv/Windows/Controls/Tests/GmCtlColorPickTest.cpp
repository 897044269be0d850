// The colour picker on the frame framework over the graphics engine's
// recording fake: the grid its layout makes, the selection through its
// messages and a click, the blank first swatch, the misuse that ends the
// process, the hover scale against a numpy float32 replay of the spring,
// and the swatch tints against the python dye model.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"
#include "TestSupport/KvTest.h"

namespace colorpick_tests {

// Drives the colour picker as a child of a recording parent frame and checks its layout,
// selection, drawing, hover animation and tints. ParentProc appends each child notification to the
// shared g_notes, which SetUp empties, and the tests compare that list with what they sent. The
// fixture's Make builds a picker and steps the framework once, so a test can read rectangles and
// state straight away. The two numeric tests write the control's values as text lines and let a
// Python model judge them.
std::vector<std::pair<uint32_t, uintptr_t>> g_notes;

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) return CtlClassInfo(arg, CtlDefProc);
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        g_notes.emplace_back(n->code, n->arg);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Takes a position in screen units and divides by the screen size, because the mouse event carries
// fractions of the screen: x = 400 on a screen 800 wide is sent as 0.5.
void PointerAt(float x, float y)
{
    float screen[2];
    FrGetScreenSize(screen);
    const FrMouseEvent e = {5, 0, x / screen[0], y / screen[1], 0, 0};
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, &consumed, nullptr};
    FrMouseOnEvent(&event, &e);
}

// Counts the models a frame contributes to one content layer, which shows whether that part of it
// is drawn at all.
uint32_t Models(HFrame frame, uint32_t layer)
{
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    return models.Count();
}

class GmCtlColorPickTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        g_notes.clear();
        parent = FrCreate(root, 0, 77, ParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
        FrSetPos(parent, pos, size);
    }

    HFrame Make(std::vector<uint32_t> values, uint32_t rows, int32_t selected, float w, float h, uint32_t mode = 1,
                uint32_t blank = 0)
    {
        // The create record points into this member, so the array stays alive after Make returns,
        // until the next Make replaces it.
        colours = std::move(values);
        const GmCtlColorPickCreate create = {colours.data(), mode, blank, uint32_t(colours.size()), rows, selected};
        const HFrame pick = FrCreate(parent, 0, 1, GmCtlColorPickProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        const float pos[2] = {10, 10}, size[2] = {w, h};
        FrSetPos(pick, pos, size);
        Step();
        return pick;
    }
    static int32_t Selected(HFrame pick)
    {
        // Starts at -2 so that a message nobody answered cannot pass for -1, the value for no
        // selection.
        int32_t selected = -2;
        FrSendMsg(pick, GM_COLOR_PICK_MSG_GET, 0, &selected);
        return selected;
    }
    static GmCtlColorPickScale Scale(HFrame swatch)
    {
        GmCtlColorPickScale scale = {};
        FrSendMsg(swatch, GM_COLOR_PICK_SWATCH_MSG_SCALE, 0, &scale);
        return scale;
    }

    std::vector<uint32_t> colours;
    HFrame parent = 0;
};

std::vector<uint32_t> Shades(uint32_t count, uint32_t shade)
{
    // The index fills the high four bits and the shade the low four: Shades(3, 8) gives 0x08, 0x18
    // and 0x28. Up to 16 entries fit in one byte.
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < count; ++i) v.push_back((i << 4) | shade);
    return v;
}

TEST_F(GmCtlColorPickTest, TheGridFillsRowsFromTheTopWithSquareCells)
{
    // {count, rows, width, height}: the per-row count and the cell side.
    struct Case {
        uint32_t count, rows;
        float w, h;
        uint32_t perRow;
        float side;
    };
    // The count per row is count / rows rounded up, so 10 in 4 rows gives 3. The side is the
    // smaller of width / per-row count and height: 300 / 3 = 100 is cut to 20 by the height in the
    // second case.
    const Case cases[] = {
        {10, 4, 90, 200, 3, 30},     // the width limits: 90 / 3
        {10, 4, 300, 20, 3, 20},     // the height limits
        {16, 4, 128, 128, 4, 32},
        {5, 1, 100, 40, 5, 20},
        {3, 2, 60, 60, 2, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " in " + std::to_string(c.rows) + " rows");
        const HFrame pick = Make(Shades(c.count, 8), c.rows, -1, c.w, c.h);
        const UiKitNode node = UiKitSnapshot(pick);
        ASSERT_EQ(node.children.size(), c.count);
        for (uint32_t i = 0; i < c.count; ++i) {
            const UiKitNode& s = node.children[i];
            EXPECT_EQ(s.childId, int32_t(i));
            // The y axis points up and rect[3] is the top edge, so the first row's top lies at the
            // picker's full height and each later row one side lower. In the first case swatch 4
            // is in column 1 of row 1, at x = 30 and top = 200 - 30 = 170.
            const float x = s.rect[0] - node.rect[0], top = s.rect[3] - node.rect[1];
            EXPECT_FLOAT_EQ(s.rect[2] - s.rect[0], c.side);
            EXPECT_FLOAT_EQ(s.rect[3] - s.rect[1], c.side);
            EXPECT_FLOAT_EQ(x, float(i % c.perRow) * c.side) << "swatch " << i;
            EXPECT_FLOAT_EQ(top, c.h - float(i / c.perRow) * c.side) << "swatch " << i;
        }
        // Each picker is created with the same child id under the same parent, so the old one goes
        // before the next case makes its own.
        FrDestroy(pick);
        Step();
    }
}

TEST_F(GmCtlColorPickTest, SelectionThroughMessagesAndClicks)
{
    const HFrame pick = Make(Shades(10, 8), 4, -1, 90, 120);
    EXPECT_EQ(Selected(pick), -1);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(CtlGetMsg66(FrGetChildById(pick, i)), 0u) << "swatch " << i;

    FrSendMsg(pick, GM_COLOR_PICK_MSG_SELECT, 4, nullptr);
    EXPECT_EQ(Selected(pick), 4);
    EXPECT_NE(CtlGetMsg66(FrGetChildById(pick, 4)), 0u);
    // Asserted, not merely expected, because back() on an empty vector is undefined.
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back(), (std::pair<uint32_t, uintptr_t>{GM_COLOR_PICK_NOTE_PICKED, 4}));
    // Again: the button is clicked again and the index stays.
    FrSendMsg(pick, GM_COLOR_PICK_MSG_SELECT, 4, nullptr);
    EXPECT_EQ(Selected(pick), 4);
    EXPECT_NE(CtlGetMsg66(FrGetChildById(pick, 4)), 0u);

    // A click on another swatch moves the pushed-in state and tells the parent.
    g_notes.clear();
    // The click goes to the swatch's own frame, so this covers the path from the button through
    // the picker to the parent, not the picker's select message.
    FrSendMsg(FrGetChildById(pick, 7), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(Selected(pick), 7);
    EXPECT_EQ(CtlGetMsg66(FrGetChildById(pick, 4)), 0u);
    EXPECT_NE(CtlGetMsg66(FrGetChildById(pick, 7)), 0u);
    // Comparing the whole list also proves that one click sends exactly one notification.
    EXPECT_EQ(g_notes, (std::vector<std::pair<uint32_t, uintptr_t>>{{GM_COLOR_PICK_NOTE_PICKED, 7}}));

    // New colours keep the count and push in the given swatch only.
    const std::vector<uint32_t> dark = Shades(10, 2);
    const GmCtlColorPickColors set = {dark.data(), 2};
    FrSendMsg(pick, GM_COLOR_PICK_MSG_SET_COLORS, reinterpret_cast<uintptr_t>(&set), nullptr);
    EXPECT_EQ(Selected(pick), 2);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(CtlGetMsg66(FrGetChildById(pick, i)) != 0, i == 2) << "swatch " << i;

    // Ten swatches have the indices 0 to 9, so 10 is the first value out of range.
    KV_EXPECT_ASSERTS("GmCtlColorPick\\.cpp", "GmCtlColorPick: a selection beyond the swatches", FrSendMsg(pick, GM_COLOR_PICK_MSG_SELECT, 10, nullptr));
}

TEST_F(GmCtlColorPickTest, ABlankFirstSwatchDrawsOnlyItsArtAndStillReports)
{
    // The last argument turns on the blank first swatch; the tests that leave it out get 0.
    const HFrame pick = Make(Shades(4, 8), 1, -1, 128, 32, 1, 1);
    Step();
    const HFrame first = FrGetChildById(pick, 0), second = FrGetChildById(pick, 1);
    // Layer 0 holds the colour cell and layer 1 the art, so the blank swatch lacks only the first,
    // while its neighbour has both.
    EXPECT_EQ(Models(first, 0), 0u) << "no colour cell";
    EXPECT_EQ(Models(first, 1), 1u) << "the art";
    EXPECT_EQ(Models(second, 0), 1u);
    EXPECT_EQ(Models(second, 1), 1u);
    g_notes.clear();
    FrSendMsg(first, CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(Selected(pick), 0);
    EXPECT_EQ(g_notes, (std::vector<std::pair<uint32_t, uintptr_t>>{{GM_COLOR_PICK_NOTE_PICKED, 0}}));
}

TEST_F(GmCtlColorPickTest, TheHoverScaleFollowsTheSpringUpAndBack)
{
    const HFrame pick = Make(Shades(4, 8), 1, -1, 256, 64);
    const HFrame swatch = FrGetChildById(pick, 1);
    EXPECT_FLOAT_EQ(Scale(swatch).current, GM_COLOR_PICK_REST_SCALE);
    // Points into the frame's own record, so the middle of the swatch is worked out from the
    // laid-out rectangle.
    const float* const r = FrResolve(swatch)->rect.client;
    // The steps' times, the targets after them and the scales reached.
    std::ostringstream steps;
    // Nine significant digits are enough for a float32 to survive the trip through text unchanged.
    steps.precision(9);
    auto run = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            // The step lengths repeat as 33, 16, 16, so the spring is checked under uneven frame
            // times and not just at one steady rate.
            Step(i % 3 == 0 ? 33 : 16);
            float dt = 0;
            FrUiGetTimes(&dt, nullptr, nullptr);
            const GmCtlColorPickScale s = Scale(swatch);
            // The target is written as it stands after the step. The script therefore takes it
            // over only after comparing the line, and uses it for the next one.
            steps << dt << ' ' << s.target << ' ' << s.current << ' ' << s.velocity << '\n';
        }
    };
    PointerAt((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    run(40);
    EXPECT_FLOAT_EQ(Scale(swatch).target, 1.0f);
    EXPECT_NEAR(Scale(swatch).current, 1.0f, 1e-3f);
    // x = 2 lies left of the picker, which starts at 10, so the pointer has left the swatch and
    // the scale must fall back to rest.
    PointerAt(2, float(kHeight) - 2);
    run(40);
    EXPECT_FLOAT_EQ(Scale(swatch).target, GM_COLOR_PICK_REST_SCALE);
    EXPECT_NEAR(Scale(swatch).current, GM_COLOR_PICK_REST_SCALE, 1e-3f);

    // The replay: each step runs the spring towards the target the previous
    // step's face chose, in float32; no step leaves the interval between
    // the rest and the full scale.
    const std::string result = KvRunPython(R"(import sys
import numpy as np
f = np.float32
T = f(0.075)
cur, vel, target = f(0.85), f(0), f(0.85)
bad = 0
for n, line in enumerate(sys.stdin):
    dt, nt, gc, gv = (f(x) for x in line.split())
    omega = f(2) / T
    x = omega * dt
    k = f(1) / (f(1) + x + x * x / f(2) + x * x * x / f(6))
    change = cur - target
    temp = (vel + omega * change) * dt
    vel = (vel - omega * temp) * k
    cur = target + (change + temp) * k
    if abs(cur - gc) > 2e-6 or abs(vel - gv) > 2e-4 or cur < f(0.85) - f(1e-6) or cur > f(1) + f(1e-6):
        print('step', n, 'model', cur, vel, 'control', gc, gv)
        bad += 1
    target = nt
print('ok' if bad == 0 else 'FAILED')
)",
                                             steps.str());
    // Only the last three characters are compared, since the script prints its mismatches before
    // the verdict. The size check keeps substr from throwing on shorter output, and an empty
    // result fails the comparison.
    EXPECT_EQ(result.substr(result.size() >= 3 ? result.size() - 3 : 0), "ok\n") << result;
}

TEST_F(GmCtlColorPickTest, SwatchTintsAreTheDyeModelsColours)
{
    // Covers both ends of the four-bit shade range and a value in the middle.
    for (const uint32_t shade : {0u, 8u, 15u}) {
        SCOPED_TRACE("shade " + std::to_string(shade));
        // Drops the calls recorded so far, so the count below belongs to this picker alone.
        GrFakeCalls().clear();
        const HFrame pick = Make(Shades(16, shade), 4, 3, 128, 128);
        const std::vector<GrFakeCall> adjusts = GrFakeCallsOf("GrTextureAdjust");
        // Must stop the test on a mismatch, because the loop below indexes 16 entries. It also
        // fixes one adjustment per swatch, which the loop pairs with the swatches in index order.
        ASSERT_EQ(adjusts.size(), 16u);
        std::ostringstream got;
        got.precision(9);
        for (uint32_t i = 0; i < 16; ++i) {
            // Each line starts with the colour byte, followed by the values of its adjustment. The
            // script wants exactly five of them, each within 1e-5 of the model; for index 2 and
            // shade 8 the byte is 40.
            got << ((i << 4) | shade);
            for (float v : adjusts[i].values) got << ' ' << v;
            got << '\n';
        }
        const std::string result = KvRunPython(consttest::TablesScript() + R"(
sys.path.insert(0, os.path.join(TEXT, 'Tests'))
import dyemodel
hues = tables['kConstColorHues'].data
bad = 0
for line in sys.stdin:
    words = line.split()
    want = dyemodel.pair_params(int(words[0]), hues)
    got = [float(x) for x in words[1:]]
    if len(got) != 5 or any(abs(a - b) > 1e-5 for a, b in zip(got, want)):
        print('byte', words[0], 'got', got, 'want', want)
        bad += 1
print('ok' if bad == 0 else 'FAILED')
)",
                                               got.str());
        EXPECT_EQ(result.substr(result.size() >= 3 ? result.size() - 3 : 0), "ok\n") << result;
        FrDestroy(pick);
        Step();
    }
}

} // namespace colorpick_tests
