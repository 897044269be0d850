// Frame rectangles: the anchor table and its setters, the layout queue and
// its messages, measuring, the screen and pixel unit, snapping, mapping, hit
// testing and the drawing set-up.

#include "Engine/Controls/Tests/FrLayoutTestSupport.h"

#include "Engine/Gr/GrTrans.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

#define EXPECT_RECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS("FrRect\\.cpp", check, __VA_ARGS__)

using FrRect = FrLayoutTest;

constexpr uint32_t kL = FR_ANCHOR_LEFT;
constexpr uint32_t kR = FR_ANCHOR_RIGHT;
constexpr uint32_t kB = FR_ANCHOR_BOTTOM;
constexpr uint32_t kT = FR_ANCHOR_TOP;

HFrame Make(HFrame parent, uint32_t style = 0, int proc = -1)
{
    return FrCreate(parent, style, 0, proc >= 0 ? RecProcAt(proc) : nullptr, 0, nullptr);
}

// A parent at (100, 50) of 200 x 100 under the root, laid out.
HFrame Parent()
{
    const HFrame parent = Make(0);
    SetPos(parent, 100, 50, 200, 100);
    FrDrainLayoutQueue();
    return parent;
}

void Resize(HFrame frame, float w, float h)
{
    const float size[2] = {w, h};
    FrSetSize(frame, size);
    FrDrainLayoutQueue();
}

std::vector<HFrame> FramesOf(const std::vector<RecCall>& calls)
{
    std::vector<HFrame> frames;
    for (const RecCall& call : calls) frames.push_back(call.frame);
    return frames;
}

TEST_F(FrRect, SetPosExFollowsTheAnchorTableOnEachAxis)
{
    // Position (30, 10) and size (50, 20) in a 200 x 100 parent, then the
    // parent grows to 300 x 160: each anchor pair keeps its own edges.
    struct Axis {
        uint32_t flags;
        float o1, o2;        // offsets stored for position 30 (10), size 50 (20)
        float lo, hi;        // edges after the parent grew, relative to its client
    };
    const Axis xs[] = {
        {kL | kR, 30, 120, 30, 180}, {kL, 30, 80, 30, 80}, {kR, 170, 120, 130, 180}, {0, 70, -20, 80, 130}};
    const Axis ys[] = {
        {kB | kT, 10, 70, 10, 90}, {kB, 10, 30, 10, 30}, {kT, 90, 70, 70, 90}, {0, 40, -20, 40, 60}};
    for (const Axis& x : xs) {
        for (const Axis& y : ys) {
            const HFrame parent = Parent();
            const HFrame child = Make(parent);
            SetPos(child, 30, 10, 50, 20, x.flags | y.flags);
            FrDrainLayoutQueue();
            float pos[2], size[2], parentSize[2];
            uint32_t flags = 0;
            FrGetGeometry(child, pos, size, parentSize, &flags);
            EXPECT_EQ(flags, x.flags | y.flags);
            EXPECT_FLOAT_EQ(pos[0], 30);
            EXPECT_FLOAT_EQ(pos[1], 10);
            EXPECT_FLOAT_EQ(size[0], 50);
            EXPECT_FLOAT_EQ(size[1], 20);
            EXPECT_FLOAT_EQ(parentSize[0], 200);
            FrAnchorRecord a;
            FrGetAnchorRecord(child, &a);
            EXPECT_FLOAT_EQ(a.x1, x.o1) << x.flags;
            EXPECT_FLOAT_EQ(a.x2, x.o2) << x.flags;
            EXPECT_FLOAT_EQ(a.y1, y.o1) << y.flags;
            EXPECT_FLOAT_EQ(a.y2, y.o2) << y.flags;

            Resize(parent, 300, 160);
            const Rect4 outer = OuterOf(child);
            EXPECT_EQ(outer, (Rect4 {100 + x.lo, 50 + y.lo, 100 + x.hi, 50 + y.hi}))
                << "x flags " << x.flags << " y flags " << y.flags;
            FrDestroy(parent);
        }
    }
}

TEST_F(FrRect, BothEdgesInANarrowParentGiveZeroWidthNotANegativeOne)
{
    const HFrame parent = Parent();
    const HFrame child = Make(parent);
    const FrAnchorRecord a = {kL | kR | kB, 120, 10, 100, 30};   // x1 + x2 = 220 > 200
    FrSetAnchorRecord(child, &a);
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(child), (Rect4 {220, 60, 220, 80}));
}

TEST_F(FrRect, SettingOneDimensionKeepsTheAnchoring)
{
    struct Case {
        uint32_t flags;
        Rect4 expected;   // after FrSetWidth(80) on (30, 10, 50 x 20) in the 200-wide parent at x 100
    };
    for (const Case c : {Case {kL | kR, {130, 60, 180, 80}}, Case {kL, {130, 60, 210, 80}},
                         Case {kR, {100, 60, 180, 80}}, Case {0, {115, 60, 195, 80}}}) {
        const HFrame parent = Parent();
        const HFrame child = Make(parent);
        SetPos(child, 30, 10, 50, 20, c.flags | kB);
        FrDrainLayoutQueue();
        FrSetWidth(child, 80);
        FrDrainLayoutQueue();
        EXPECT_EQ(OuterOf(child), c.expected) << c.flags;
        FrDestroy(parent);
    }
    // A negative size becomes 1.
    const HFrame parent = Parent();
    const HFrame child = Make(parent);
    SetPos(child, 30, 10, 50, 20);
    const float size[2] = {-5, 40};
    FrSetSize(child, size);
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(child), (Rect4 {130, 60, 131, 100}));
}

TEST_F(FrRect, MovingKeepsTheSizeAndTopAnchoringMeasuresDownward)
{
    const HFrame parent = Parent();
    const HFrame child = Make(parent);
    SetPos(child, 30, 10, 50, 20);
    FrDrainLayoutQueue();
    const float to[2] = {5, 6};
    FrMove(child, to);
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(child), (Rect4 {105, 56, 155, 76}));
    const float fromTop[2] = {12, 30};
    FrMoveFromTop(child, fromTop);
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(child), (Rect4 {112, 100, 162, 120}));   // the top 30 below the parent's top (150)
    float back[2];
    FrGetPosFromTop(child, back);
    EXPECT_FLOAT_EQ(back[0], 12);
    EXPECT_FLOAT_EQ(back[1], 30);
    FrAnchorRecord a;
    FrGetAnchorRecord(child, &a);
    EXPECT_EQ(a.flags, kL | kT);
    // The parent grows: a top-anchored child keeps its distance from the top.
    Resize(parent, 200, 140);
    EXPECT_EQ(OuterOf(child), (Rect4 {112, 140, 162, 160}));
}

TEST_F(FrRect, TopLevelFramesAreKeptOnTheScreen)
{
    const HFrame left = Make(0, FR_STYLE_TOP_LEVEL);
    SetPos(left, -50, 100, 200, 100);
    const HFrame wide = Make(0, FR_STYLE_TOP_LEVEL);
    SetPos(wide, 10, 700, 1200, 100);
    const HFrame modal = Make(0, FR_STYLE_TOP_LEVEL | FR_STYLE_MODAL);
    SetPos(modal, 0, 0, 300, 200);
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(left), (Rect4 {0, 100, 200, 200}));
    EXPECT_EQ(OuterOf(wide), (Rect4 {0, 668, 1024, 768}));   // shifted left and down, then clipped
    EXPECT_EQ(OuterOf(modal), (Rect4 {362, 284, 662, 484}));   // centred on the screen
    EXPECT_EQ(ClipOf(left), (Rect4 {0, 0, 1024, 768}));
}

TEST_F(FrRect, AChildWaitsForItsParentsFirstLayout)
{
    const HFrame parent = Make(0, 0, 0);
    const HFrame child = Make(parent, 0, 1);
    SetPos(child, 10, 10, 20, 20);
    SetPos(parent, 100, 100, 50, 50);   // moves the parent behind the child in the queue
    RecTrace().clear();
    FrDrainLayoutQueue();
    EXPECT_EQ(FramesOf(RecTraceOf(FR_MSG_PLACED)), (std::vector<HFrame> {parent, child}));
    EXPECT_EQ(OuterOf(child), (Rect4 {110, 110, 130, 130}));
    EXPECT_NE(FrResolve(child)->state & FR_STATE_LAID_OUT, 0u);
}

TEST_F(FrRect, MessagesFollowRealChangesOnly)
{
    const HFrame parent = Parent();
    const HFrame frame = Make(parent, 0, 0);
    SetPos(frame, 10, 10, 50, 20);
    FrDrainLayoutQueue();
    struct Step {
        const char* what;
        std::function<void()> change;
        size_t placed, clientSize;
    };
    const Step steps[] = {
        {"move by 0.05", [&] { SetPos(frame, 10.05f, 10, 50, 20); }, 0, 0},
        {"move by 1", [&] { SetPos(frame, 11, 10, 50, 20); }, 1, 0},
        {"resize", [&] { SetPos(frame, 11, 10, 60, 20); }, 1, 1},
        {"re-measure", [&] { FrInvalidateSize(frame); }, 0, 1},
        {"queued, unchanged", [&] { FrRequestLayout(frame); }, 0, 0},
        {"parent moved", [&] { SetPos(parent, 120, 50, 200, 100); }, 1, 0},
    };
    for (const Step& step : steps) {
        RecTrace().clear();
        step.change();
        FrDrainLayoutQueue();
        EXPECT_EQ(RecTraceOf(FR_MSG_PLACED).size(), step.placed) << step.what;
        EXPECT_EQ(RecTraceOf(FR_MSG_CLIENT_SIZE).size(), step.clientSize) << step.what;
    }
    EXPECT_EQ(FrResolve(frame)->state & FR_STATE_REMEASURE, 0u);
}

TEST_F(FrRect, PlacedAndClientSizeRecordsDescribeTheNewRectangles)
{
    const HFrame parent = Parent();
    const HFrame frame = Make(parent, 0, 0);
    Rec(0).handler = Answering(Rect4 {2, 3, 4, 5}, std::nullopt);
    FrPlacedMsg placed = {};
    FrClientSizeMsg client = {};
    const RecHandler insets = Rec(0).handler;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_PLACED) placed = *reinterpret_cast<const FrPlacedMsg*>(arg);
        if (record->message == FR_MSG_CLIENT_SIZE) client = *reinterpret_cast<const FrClientSizeMsg*>(arg);
        return insets(record, arg, out);
    };
    SetPos(frame, 10, 20, 50, 30);
    FrDrainLayoutQueue();
    EXPECT_EQ(ClientOf(frame), (Rect4 {112, 73, 156, 95}));
    EXPECT_FLOAT_EQ(placed.x, 10);
    EXPECT_FLOAT_EQ(placed.y, 20);
    EXPECT_FLOAT_EQ(placed.width, 50);
    EXPECT_FLOAT_EQ(placed.height, 30);
    EXPECT_FLOAT_EQ(placed.parentWidth, 200);
    EXPECT_FLOAT_EQ(placed.parentHeight, 100);
    EXPECT_FLOAT_EQ(client.width, 44);
    EXPECT_FLOAT_EQ(client.height, 22);
    EXPECT_EQ((Rect4 {client.outer[0], client.outer[1], client.outer[2], client.outer[3]}), (Rect4 {-2, -3, 48, 27}));
    float got[4];
    FrGetInsets(frame, got);
    EXPECT_EQ((Rect4 {got[0], got[1], got[2], got[3]}), (Rect4 {2, 3, 4, 5}));
}

TEST_F(FrRect, AnOpenSizeIsMeasuredAndAtLeastTheDefaultSize)
{
    const HFrame parent = Parent();
    const HFrame frame = Make(parent, 0, 0);
    FrMeasureMsg asked = {};
    const RecHandler answer = Answering(Rect4 {2, 3, 4, 5}, std::array<float, 2> {40, 20});
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_MEASURE) asked = *reinterpret_cast<const FrMeasureMsg*>(arg);
        return answer(record, arg, out);
    };
    FrDrainLayoutQueue();
    // No anchor size and no form: measured for the screen's size less the insets.
    EXPECT_EQ(OuterOf(frame), (Rect4 {100, 50, 146, 78}));
    EXPECT_FLOAT_EQ(asked.width, 1024 - 6);
    EXPECT_FLOAT_EQ(asked.height, 768 - 8);
    float desired[2];
    const float unbounded[2] = {0, -1};
    FrMeasure(frame, unbounded, desired);
    EXPECT_FLOAT_EQ(asked.width, 100000 - 6);
    EXPECT_FLOAT_EQ(desired[0], 46);
    EXPECT_FLOAT_EQ(desired[1], 28);
    // The default size raises what measuring gave, and a positive available size.
    const int32_t def[2] = {60, 0};
    FrSetDefSize(frame, def);
    FrDrainLayoutQueue();
    EXPECT_EQ(OuterOf(frame), (Rect4 {100, 50, 160, 78}));
    const float small[2] = {30, 30};
    FrMeasure(frame, small, desired);
    EXPECT_FLOAT_EQ(asked.width, 60 - 6);
    int32_t got[2];
    FrGetDefSize(frame, got);
    EXPECT_EQ(got[0], 60);
    EXPECT_EQ(got[1], 0);
}

TEST_F(FrRect, AFrameDestroyedByItsOwnLayoutMessageEndsItsLayoutQuietly)
{
    for (const uint32_t msg : {FR_MSG_INSETS, FR_MSG_MEASURE, FR_MSG_CLIENT_SIZE, FR_MSG_PLACED}) {
        const HFrame parent = Parent();
        const HFrame doomed = Make(parent, 0, 0);
        const HFrame sibling = Make(parent, 0, 1);
        if (msg != FR_MSG_MEASURE) SetPos(doomed, 0, 0, 10, 10);   // the doomed frame is laid out first
        SetPos(sibling, 0, 0, 10, 10);
        Rec(0).handler = [msg](const FrMsgRecord* record, uintptr_t, void*) -> std::optional<uint32_t> {
            if (record->message == msg) FrDestroy(record->frame);
            return std::nullopt;
        };
        FrDrainLayoutQueue();
        EXPECT_EQ(FrIsValid(doomed), 0u) << msg;
        EXPECT_EQ(OuterOf(sibling), (Rect4 {100, 50, 110, 60})) << msg;
        Rec(0).handler = nullptr;
        FrDestroy(parent);
    }
}

TEST_F(FrRect, ScreenSizeSetsThePixelUnitAndTheUnits)
{
    const HFrame listener = Make(0, 0, 0);
    FrRegisterMsg(listener, FR_MSG_SCREEN_SIZE);
    struct Case {
        uint32_t w, h;
        int32_t step;         // text size step: font 0 is 16 pixels high at step 0, 20 at step 1
        float unit, width, height;
    };
    const Case cases[] = {
        {800, 600, 0, 1 / 0.9f, 800 / 0.9f, 600 / 0.9f},   // diagonal under 1280 pixels
        {640, 480, 0, 1, 792, 594},                         // scaled up to 792 units wide
        {700, 500, 0, 1, 792, 500 * 792 / 700.0f},          // a ratio below 1, not rounded to 0
        {1024, 768, 0, 1, 1024, 768},                       // diagonal of exactly 1280 pixels
        {1280, 1024, 1, 0.8f, 1024, 819.2f},                // the text scale (20 / 16) scales everything
        {1024, 768, -2, 1.25f, 1024 / 0.8f, 768 / 0.8f},    // a negative step scales by 1 + 0.1 step
        {0, 0, 0, 1, 0, 0},
    };
    DefineTestFont(0, 0, 0, 16);
    DefineTestFont(0, 1, 0, 20);
    for (const Case& c : cases) {
        FrSetTextSizeStep(c.step);
        SetScreen(c.w, c.h);
        float screen[2];
        FrGetScreenSize(screen);
        EXPECT_NEAR(FrGetPixelUnit(), c.unit, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(screen[0], c.width, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(screen[1], c.height, 1e-3) << c.w << "x" << c.h;
    }
    // Message 63 only when the pixel size changed.
    RecTrace().clear();
    FrSetTextSizeStep(0);
    SetScreen(1024, 768);
    SetScreen(1024, 768);
    SetScreen(800, 600);
    EXPECT_EQ(RecTraceOf(FR_MSG_SCREEN_SIZE).size(), 2u);
    SetScreen(1024, 768);
}

TEST_F(FrRect, SnappingAndRoundingToPixelUnits)
{
    struct Case {
        float value, snapped;
    };
    for (const Case c : {Case {3.005f, 3}, Case {3.02f, 4}, Case {3.0f, 3}, Case {-1.5f, -1}, Case {0.0f, 0}})
        EXPECT_FLOAT_EQ(FrSnapToPixel(c.value), c.snapped) << c.value;
    const float in[4] = {10.005f, 19.5f, 109.3f, 70.009f};
    float out[4];
    FrSnapRect(in, out);
    EXPECT_EQ((Rect4 {out[0], out[1], out[2], out[3]}), (Rect4 {10, 19, 110, 70}));
    float point[2] = {2.5f, 2.6f};
    FrRoundToPixel(point, point);
    EXPECT_FLOAT_EQ(point[0], 2);   // ties to even
    EXPECT_FLOAT_EQ(point[1], 3);
    SetScreen(800, 600);   // unit 1/0.9
    const float u = FrGetPixelUnit();
    EXPECT_FLOAT_EQ(FrSnapToPixel(1.5f * u), 2 * u);
    EXPECT_FLOAT_EQ(FrSnapToPixel(3 * u + 0.005f * u), 3 * u);
    SetScreen(1024, 768);
}

TEST_F(FrRect, PointsMapBetweenFrameCoordinates)
{
    const HFrame parent = Parent();
    const HFrame a = Make(parent);
    SetPos(a, 10, 20, 50, 30);
    const HFrame b = Make(parent);
    SetPos(b, 100, 60, 40, 40);
    FrDrainLayoutQueue();
    const float p[2] = {5, 6};
    float out[2];
    FrMapPoint(a, p, b, out);
    EXPECT_FLOAT_EQ(out[0], 5 + 110 - 200);
    EXPECT_FLOAT_EQ(out[1], 6 + 70 - 110);
    FrMapPoint(a, p, 0, out);
    EXPECT_FLOAT_EQ(out[0], 115);
    EXPECT_FLOAT_EQ(out[1], 76);
    FrMapPoint(0, out, a, out);
    EXPECT_FLOAT_EQ(out[0], 5);
    EXPECT_FLOAT_EQ(out[1], 6);
    const float norm[2] = {-1, 0.5f};
    FrNormToFrame(a, norm, out);
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[1], 22.5f);
    EXPECT_RECT_ASSERTS("FrMapPoint: the same frame", FrMapPoint(0, p, 0, out));
    KV_EXPECT_ASSERTS("FrFrame\\.cpp", "null frame", FrSetWidth(0, 1));
}

TEST_F(FrRect, HitTestsAskTheOuterThenTheClientArea)
{
    const HFrame parent = Parent();
    const HFrame frame = Make(parent, 0, 0);
    SetPos(frame, 10, 10, 50, 30);   // outer (110, 60)-(160, 90)
    std::vector<FrHitTestMsg> asked;
    std::vector<uint32_t> msgs;
    uint32_t outerAnswer = 0;   // 0: leave the code
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message != FR_MSG_HIT_OUTER && record->message != FR_MSG_HIT_CLIENT) return std::nullopt;
        auto* const msg = reinterpret_cast<FrHitTestMsg*>(arg);
        asked.push_back(*msg);
        msgs.push_back(record->message);
        if (record->message == FR_MSG_HIT_OUTER && outerAnswer != 0) *msg->code = outerAnswer;
        return 0;
    };
    FrDrainLayoutQueue();
    CFrame* const record = FrResolve(frame);
    const float inside[2] = {120, 70};
    EXPECT_EQ(FrHitTest(record, inside), 1u);
    EXPECT_EQ(msgs, (std::vector<uint32_t> {FR_MSG_HIT_OUTER, FR_MSG_HIT_CLIENT}));
    EXPECT_FLOAT_EQ(asked[0].x, 10);
    EXPECT_FLOAT_EQ(asked[0].y, 10);
    EXPECT_FLOAT_EQ(asked[0].width, 50);
    EXPECT_FLOAT_EQ(asked[1].height, 30);
    // A non-client part answered by message 15 skips message 14.
    msgs.clear();
    outerAnswer = 7;
    EXPECT_EQ(FrHitTest(record, inside), 7u);
    EXPECT_EQ(msgs, (std::vector<uint32_t> {FR_MSG_HIT_OUTER}));
    // Inside the clip area but outside the frame: code 0 unless message 15 says otherwise.
    msgs.clear();
    outerAnswer = 0;
    const float beside[2] = {200, 70};
    EXPECT_EQ(FrHitTest(record, beside), 0u);
    EXPECT_EQ(msgs, (std::vector<uint32_t> {FR_MSG_HIT_OUTER}));
    // Outside the screen (the root's clip): no message at all.
    msgs.clear();
    const float off[2] = {-5, 70};
    EXPECT_EQ(FrHitTest(record, off), 0u);
    EXPECT_TRUE(msgs.empty());
}

TEST_F(FrRect, DrawingSetUpMapsTheSnappedClipRectangleOntoTheDevice)
{
    const HFrame frame = Make(0, FR_STYLE_CLIP);
    SetPos(frame, 10.3f, 20, 99.7f, 50);   // client (10.3, 20)-(110, 70): the own clip snaps to (10, 20)-(110, 70)
    FrDrainLayoutQueue();
    GrFakeReset();
    FrSetClientView(FrResolve(frame));
    const auto projection = GrFakeCallsOf("GrTransScaleTranslate");
    ASSERT_EQ(projection.size(), 1u) << GrFakeDump();
    EXPECT_EQ(projection[0].ids, (std::vector<uint64_t> {GR_STACK_PROJECTION}));
    const std::vector<float> expected = {2.0f / 100, 2.0f / 50, 1, -1.2f, -1.8f, 0};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(projection[0].values[i], expected[i], 1e-6) << i;
    // The snapped corners land on the device's corners, the centre on its origin.
    for (const std::array<float, 4> c : {std::array<float, 4> {10, 20, -1, -1}, std::array<float, 4> {110, 70, 1, 1},
                                         std::array<float, 4> {60, 45, 0, 0}}) {
        const float p[3] = {c[0], c[1], 0};
        float q[3];
        GrFakeTransform(GR_STACK_PROJECTION, p, q);
        EXPECT_NEAR(q[0], c[2], 1e-5);
        EXPECT_NEAR(q[1], c[3], 1e-5);
    }
    // The view puts the frame's origin on its client bottom-left, rounded to the unit, at depth 1.
    const float origin[3] = {0, 0, 0};
    float moved[3];
    GrFakeTransform(GR_STACK_VIEW, origin, moved);
    EXPECT_EQ((std::vector<float> {moved[0], moved[1], moved[2]}), (std::vector<float> {10, 20, 1}));

    // An empty clip rectangle: the identity projection.
    const HFrame empty = Make(0, FR_STYLE_CLIP);
    SetPos(empty, 10, 20, 0, 50);
    FrDrainLayoutQueue();
    GrFakeReset();
    FrSetClientView(FrResolve(empty));
    EXPECT_TRUE(GrFakeCallsOf("GrTransScaleTranslate").empty()) << GrFakeDump();
    EXPECT_EQ(GrFakeCallsOf("GrTransIdentity").size(), 2u);
    const float p[3] = {3, 4, 5};
    float q[3];
    GrFakeTransform(GR_STACK_PROJECTION, p, q);
    EXPECT_EQ((std::vector<float> {q[0], q[1], q[2]}), (std::vector<float> {3, 4, 5}));

    // The frame view uses the clip area given by the parent: here the screen.
    GrFakeReset();
    FrSetFrameView(FrResolve(frame));
    const auto screen = GrFakeCallsOf("GrTransScaleTranslate");
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_NEAR(screen[0].values[0], 2.0f / 1024, 1e-7);
    EXPECT_NEAR(screen[0].values[4], -1.0f, 1e-6);
}

TEST_F(FrRect, ScrollOffsetsShiftTheChildrenAndClipToTheClient)
{
    const HFrame parent = Parent();
    const HFrame child = Make(parent);
    SetPos(child, 10, 10, 20, 20);
    FrDrainLayoutQueue();
    EXPECT_EQ(ClipOf(child), (Rect4 {0, 0, 1024, 768}));
    const float offset[2] = {10.4f, -3.6f};
    FrSetScrollOffset(parent, offset);
    FrDrainLayoutQueue();
    EXPECT_NE(FrResolve(parent)->state & FR_STATE_SCROLLED, 0u);
    EXPECT_EQ(OuterOf(child), (Rect4 {120, 56, 140, 76}));
    EXPECT_EQ(ClipOf(parent), (Rect4 {100, 50, 300, 150}));
    EXPECT_EQ(ClipOf(child), (Rect4 {100, 50, 300, 150}));
    // A child moved out of its parent's clip counts as hidden.
    SetPos(child, 500, 10, 20, 20);
    FrDrainLayoutQueue();
    EXPECT_NE(FrResolve(child)->state & FR_STATE_OUTSIDE, 0u);
}

TEST_F(FrRect, StyleBitsReachTheParentAtCreationAndAfterDestruction)
{
    const HFrame parent = Make(0, 0, 0);
    SetPos(parent, 0, 0, 100, 100);
    FrDrainLayoutQueue();
    int ownLayout = 0;              // code 4 raised by the parent itself
    std::vector<HFrame> notified;   // code 4 raised by a child of the parent
    std::vector<uint32_t> validAtNotify;
    HFrame watched = 0;
    Rec(0).handler = [&](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (record->message == FR_MSG_OWN_NOTIFY && n->code == FR_NOTIFY_LAYOUT) ++ownLayout;
        if (record->message == FR_MSG_CHILD_NOTIFY && n->code == FR_NOTIFY_LAYOUT) {
            notified.push_back(n->frame);
            validAtNotify.push_back(FrIsValid(watched));
        }
        return std::nullopt;
    };
    // 0x200 and 0x100: the parent re-lays out (it raises code 4 itself) and re-measures.
    const HFrame child = Make(parent, FR_STYLE_LAYOUT_PARENT | FR_STYLE_MEASURE_PARENT);
    EXPECT_EQ(ownLayout, 1);
    SetPos(child, 0, 0, 10, 10);
    RecTrace().clear();
    FrDrainLayoutQueue();
    EXPECT_EQ(RecTraceOf(FR_MSG_CLIENT_SIZE).size(), 1u);   // re-measured, its size unchanged

    // A grandchild with 0x200: its parent (the child) re-lays out, and with
    // the child's own 0x200 the parent first.
    ownLayout = 0;
    const HFrame grandchild = Make(child, FR_STYLE_LAYOUT_PARENT);
    EXPECT_EQ(ownLayout, 1);
    EXPECT_EQ(notified, (std::vector<HFrame> {child}));
    // Destroyed: the parents hear of it once the grandchild is gone.
    notified.clear();
    validAtNotify.clear();
    watched = grandchild;
    FrDestroy(grandchild);
    EXPECT_EQ(notified, (std::vector<HFrame> {child}));
    EXPECT_EQ(validAtNotify, (std::vector<uint32_t> {0}));
    // A parent being destroyed is not re-laid out by its dying children.
    ownLayout = 0;
    notified.clear();
    FrDestroy(parent);
    EXPECT_EQ(ownLayout, 0);
    EXPECT_TRUE(notified.empty());
}

TEST_F(FrRect, ACreationEndsWhenTheParentsLayoutNotificationDestroysTheNewFrame)
{
    const HFrame parent = Make(0, 0, 0);
    Rec(0).handler = [](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
        if (record->message == FR_MSG_OWN_NOTIFY &&
            reinterpret_cast<const FrNotifyRecord*>(arg)->code == FR_NOTIFY_LAYOUT)
            FrDestroyChildren(record->frame);
        return std::nullopt;
    };
    RecTrace().clear();
    const HFrame child = FrCreate(parent, FR_STYLE_LAYOUT_PARENT, 0, RecProcAt(1), 0, nullptr);
    EXPECT_EQ(FrIsValid(child), 0u);
    EXPECT_TRUE(RecTraceOf(FR_MSG_ATTACH).empty());   // never attached
    float size[2];
    FrGetGeometry(0, nullptr, size, nullptr, nullptr);   // 0: the root, the screen's size
    EXPECT_FLOAT_EQ(size[0], 1024);
    EXPECT_FLOAT_EQ(size[1], 768);
}

TEST_F(FrRect, RelayoutAllPlacesEveryFrameAgain)
{
    const HFrame parent = Make(0, 0, 0);
    SetPos(parent, 10, 10, 100, 100);
    const HFrame child = Make(parent, 0, 1);
    SetPos(child, 5, 5, 10, 10);
    FrDrainLayoutQueue();
    RecTrace().clear();
    FrRelayoutAll();
    EXPECT_EQ(OuterOf(child), (Rect4 {0, 0, 0, 0}));
    FrDrainLayoutQueue();
    EXPECT_EQ(FramesOf(RecTraceOf(FR_MSG_PLACED)), (std::vector<HFrame> {parent, child}));
    EXPECT_EQ(OuterOf(child), (Rect4 {15, 15, 25, 25}));
}

} // namespace

TEST_F(FrRect, ScreenRectIsTheClientPartOnTheScreenInPixelsFromTheTop)
{
    // Children of the parent at (100, 50) of 200 x 100, 50 x 20 units each at
    // x offsets that put them inside, across the left edge and off the screen;
    // at 1024 x 768 one unit is a pixel, at 800 x 600 a unit is 0.9 pixels.
    struct Case {
        uint32_t w, h;
        float x;              // offset in the parent
        float expected[4];    // left, top, right, bottom in pixels
    };
    const Case cases[] = {
        {1024, 768, 30, {130, 688, 180, 708}},
        {1024, 768, -125, {0, 688, 25, 708}},
        {1024, 768, -300, {0, 0, 0, 0}},
        {800, 600, 30, {117, 528, 162, 546}},
    };
    for (const Case& c : cases) {
        SetScreen(c.w, c.h);
        const HFrame parent = Parent();
        const HFrame child = Make(parent);
        SetPos(child, c.x, 10, 50, 20);
        FrDrainLayoutQueue();
        float rect[4];
        FrGetScreenRect(child, rect);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], c.expected[i], 1e-3) << c.w << " " << c.x << " " << i;
        FrDestroy(parent);
    }
    SetScreen(1024, 768);
}
