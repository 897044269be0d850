#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

// What a test content frame measures and what reached it.
struct Content {
    float width = 100, height = 50;
    std::vector<float> measuredFor;     // the available widths it was measured for
    std::vector<uint32_t> messages;     // control messages received
    uint32_t destroyed = 0;
};

// A content frame whose creation parameter points to a Content. It answers
// control message 200 with 7 through its out word.
uint32_t ContentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH: *record->param = *reinterpret_cast<const uintptr_t*>(arg); return 0;
    case FR_MSG_DETACH: reinterpret_cast<Content*>(*record->param)->destroyed++; *record->param = 0; return 0;
    case FR_MSG_MEASURE: {
        const auto* measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        auto* c = reinterpret_cast<Content*>(*record->param);
        c->measuredFor.push_back(measure->width);
        measure->size[0] = c->width;
        measure->size[1] = c->height;
        return 0;
    }
    default:
        if (record->message >= FR_MSG_CONTROL && record->param != nullptr && *record->param != 0) {
            reinterpret_cast<Content*>(*record->param)->messages.push_back(record->message);
            if (record->message == 200 && out != nullptr) *static_cast<uint32_t*>(out) = 7;
            return 5;
        }
        return 0;
    }
}

using Box = std::array<float, 4>;   // x, y, width, height relative to the parent's client area


class CtlView : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        auto recordNotes = Rec(0).handler;
        Rec(0).handler = [this, recordNotes](const FrMsgRecord* record, uintptr_t arg, void* out) {
            if (record->message == FR_MSG_CHILD_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
                if (notify->code == CTL_VIEW_SIZE_CHANGED)
                    changes.push_back(*reinterpret_cast<const CtlViewSizeChanged*>(notify->arg));
            }
            return recordNotes(record, arg, out);
        };
    }
    HFrame View(uint32_t style, float w = 200, float h = 100)
    {
        const CtlViewFrameDesc desc{0, ContentProc, reinterpret_cast<uintptr_t>(&content)};
        const HFrame view = FrCreate(parent, style, 5, CtlViewProc, reinterpret_cast<uintptr_t>(&desc), nullptr);
        SetPos(view, 0, 0, w, h);
        Update();
        return view;
    }
    static HFrame Holder(HFrame view) { return FrGetChildById(view, CTL_VIEW_HOLDER); }
    static void Time(float seconds)
    {
        const float times[2] = {seconds, seconds};
        FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(times), nullptr);
    }
    // Runs a bar's animated scroll to its end.
    static void Animate()
    {
        for (int i = 0; i < 40; ++i) {
            Time(0.01f);
            Update();
        }
    }
    // The holder's child offset: where the content's top edge lies now, in holder coordinates.
    static float ContentTop(HFrame view)
    {
        const HFrame c = CtlViewGetContent(view);
        return ClientOf(c)[3] - ClientOf(Holder(view))[1];
    }

    Content content;
    std::vector<CtlViewSizeChanged> changes;
};

TEST_F(CtlView, ContentThatFitsGetsNoBarAndLiesByStyle)
{
    struct Case {
        const char* what;
        uint32_t style;
        float height;
        float y;   // the content's y in the holder
    } cases[] = {
        {"10 lower, top", CTL_VIEW_VBAR_RIGHT, 90, 10},
        {"10 lower, bottom", CTL_VIEW_VBAR_RIGHT | CTL_VIEW_CONTENT_LOW, 90, 0},
        {"0.05 too high", CTL_VIEW_VBAR_RIGHT, 100.05f, -0.05f},
        {"no bar wanted", 0, 300, -200},
    };
    for (const Case& k : cases) {
        content.height = k.height;
        const HFrame view = View(k.style);
        EXPECT_EQ(FrGetChildById(view, CTL_VIEW_VBAR), 0u) << k.what;
        EXPECT_EQ(PlacementOf(Holder(view)), (Box{0, 0, 200, 100})) << k.what;
        const Box c = PlacementOf(CtlViewGetContent(view));
        EXPECT_NEAR(c[1], k.y, 1e-4) << k.what;
        EXPECT_EQ(c[3], k.height) << k.what;
        EXPECT_EQ(FrSetMouseFlags(view, 0, 0) & FR_MOUSE_WHEEL, 0u) << k.what;
        FrDestroy(view);
    }
    // Content narrower than the view lies at x 0, or at the right under 0x1000.
    content.height = 50;
    content.width = 60;
    for (uint32_t style : {0u, uint32_t(CTL_VIEW_CONTENT_RIGHT)}) {
        const HFrame view = View(style);
        EXPECT_EQ(PlacementOf(CtlViewGetContent(view))[0], style != 0 ? 140 : 0) << style;
        FrDestroy(view);
    }
}

TEST_F(CtlView, ContentTooHighGetsABarAndIsMeasuredAgainNarrower)
{
    content.height = 250.4f;
    const HFrame view = View(CTL_VIEW_VBAR_RIGHT);
    const HFrame bar = FrGetChildById(view, CTL_VIEW_VBAR);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(FrGetChildById(view, CTL_VIEW_HBAR), 0u);
    const Box b = PlacementOf(bar);
    const float bw = b[2];
    EXPECT_GT(bw, 0);
    EXPECT_EQ(b, (Box{200 - bw, 0, bw, 100})) << "at the high-x side, full height";
    EXPECT_EQ(PlacementOf(Holder(view)), (Box{0, 0, 200 - bw - 4, 100})) << "the holder loses the bar and the gap";
    ASSERT_GE(content.measuredFor.size(), 2u);
    EXPECT_EQ(content.measuredFor.back(), 200 - bw - 4) << "measured again for the narrower width";
    const CtlViewMetrics m = CtlViewGetVScroll(view);
    EXPECT_EQ(m.page, 100u);
    EXPECT_EQ(m.min, 0);
    EXPECT_EQ(m.max, 251);
    EXPECT_EQ(m.value, 0);
    EXPECT_EQ(FrSetMouseFlags(view, 0, 0) & FR_MOUSE_WHEEL, uint32_t(FR_MOUSE_WHEEL));
    EXPECT_EQ(CtlViewGetHScroll(view).page, 0u) << "no horizontal bar: zeros";

    // The left side, and a bar hidden by 0x7FFFFFFA still takes its room but not the wheel.
    const HFrame left = View(CTL_VIEW_VBAR_LEFT);
    const HFrame lbar = FrGetChildById(left, CTL_VIEW_VBAR);
    EXPECT_EQ(PlacementOf(lbar)[0], 0);
    EXPECT_EQ(PlacementOf(Holder(left))[0], bw + 4);
    CtlViewShowScrollBars(left, 0);
    Update();
    EXPECT_EQ(FrIsShown(lbar), 0u);
    EXPECT_EQ(FrSetMouseFlags(left, 0, 0) & FR_MOUSE_WHEEL, 0u);
    CtlViewShowScrollBars(left, 1);
    Update();
    EXPECT_EQ(FrIsShown(lbar), 1u);

    // With 0x20000 the bar exists though the content fits; without, shrinking the content removes it.
    content.height = 50;
    FrInvalidateSize(CtlViewGetContent(view));
    FrRequestLayout(CtlViewGetContent(view));
    Update();
    EXPECT_EQ(FrGetChildById(view, CTL_VIEW_VBAR), 0u);
    const HFrame always = View(CTL_VIEW_VBAR_RIGHT | CTL_VIEW_BARS_ALWAYS);
    EXPECT_NE(FrGetChildById(always, CTL_VIEW_VBAR), 0u);
}

TEST_F(CtlView, BothBarsDecideOnTheFullRoom)
{
    // 205 wide and 103 high in a 200 x 100 view: each overflows the full room only by itself.
    content.width = 205;
    content.height = 103;
    const HFrame view = View(CTL_VIEW_VBAR_RIGHT | CTL_VIEW_HBAR_BOTTOM);
    const HFrame h = FrGetChildById(view, CTL_VIEW_HBAR), v = FrGetChildById(view, CTL_VIEW_VBAR);
    ASSERT_NE(h, 0u);
    ASSERT_NE(v, 0u);
    const float bw = PlacementOf(v)[2], bh = PlacementOf(h)[3];
    EXPECT_EQ(PlacementOf(h), (Box{0, 0, 200 - bw - 4, bh})) << "the horizontal bar below, beside the vertical one";
    EXPECT_EQ(PlacementOf(Holder(view)), (Box{0, bh + 4, 200 - bw - 4, 100 - bh - 4}));
    EXPECT_EQ(CtlViewGetHScroll(view).page, uint32_t(std::lround(200 - bw - 4)));
    EXPECT_EQ(CtlViewGetHScroll(view).max, 205);
    EXPECT_EQ(CtlViewGetVScroll(view).page, uint32_t(std::lround(100 - bh - 4)));
    // Scrolling both ways shifts the content by (-h, +v).
    const float top = ContentTop(view);
    CtlViewSetHScroll(view, 3);
    CtlViewSetVScroll(view, 5);
    Update();
    EXPECT_EQ(ContentTop(view), top + 5);
    EXPECT_EQ(ClientOf(CtlViewGetContent(view))[0], -3);
}

TEST_F(CtlView, WheelAndTrackScrollThroughTheBar)
{
    content.height = 1000;
    const HFrame view = View(CTL_VIEW_VBAR_RIGHT);
    const HFrame bar = FrGetChildById(view, CTL_VIEW_VBAR);
    const float top = ContentTop(view);
    CtlViewSetVScroll(view, 100);
    Update();
    EXPECT_EQ(ContentTop(view), top + 100);

    // A wheel turn away from the user: steps of notification 10 summing to -32.
    FrMouseRecord wheel = {120, 0, 50, 50, 1, 0, 0};
    FrSendFrameMsg(FrResolve(view), FR_MSG_WHEEL, reinterpret_cast<uintptr_t>(&wheel), nullptr);
    Animate();
    EXPECT_EQ(CtlViewGetVScroll(view).value, 68);
    EXPECT_EQ(ContentTop(view), top + 68) << "the content follows the bar";
    // Toward the user: +32.
    wheel.button = uint32_t(-120);
    FrSendFrameMsg(FrResolve(view), FR_MSG_WHEEL, reinterpret_cast<uintptr_t>(&wheel), nullptr);
    Animate();
    EXPECT_EQ(CtlViewGetVScroll(view).value, 100);

    // A click on the track below the thumb: a page toward the maximum less one line.
    FrMouseRecord press = {0, 0, 5, 20, 1, 1, 0};
    FrSendFrameMsg(FrResolve(bar), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), nullptr);
    press.captured = 0;
    FrSendFrameMsg(FrResolve(bar), FR_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&press), nullptr);
    Animate();
    EXPECT_EQ(CtlViewGetVScroll(view).value, 100 + 100 - 32);
    EXPECT_EQ(ContentTop(view), top + 168);

    // A line step of 10 changes the wheel's amount.
    CtlViewSetLineStep(view, 10);
    wheel.button = 120;
    FrSendFrameMsg(FrResolve(view), FR_MSG_WHEEL, reinterpret_cast<uintptr_t>(&wheel), nullptr);
    Animate();
    EXPECT_EQ(CtlViewGetVScroll(view).value, 158);
}

TEST_F(CtlView, ScrollIntoViewMovesOnlyWhatIsHidden)
{
    content.height = 1000;
    const HFrame view = View(CTL_VIEW_VBAR_RIGHT);
    // The visible part at value 0 is content y 900..1000.
    const float visible[4] = {0, 920, 50, 990};
    CtlViewScrollIntoView(view, visible);
    Update();
    EXPECT_EQ(CtlViewGetVScroll(view).value, 0) << "already visible";
    const float low[4] = {0, 500, 50, 520};   // shown at the view's bottom edge
    CtlViewScrollIntoView(view, low);
    Update();
    EXPECT_EQ(CtlViewGetVScroll(view).value, 1000 - 500 - 100);
    const float high[4] = {0, 950, 50, 960};  // shown at the view's top edge
    CtlViewScrollIntoView(view, high);
    EXPECT_EQ(CtlViewGetVScroll(view).value, 1000 - 960);
    const float inverted[4] = {0, 10, 50, 5};
    KV_EXPECT_ASSERTS("CtlView\\.cpp", "CtlViewProc: the rectangle to show is inverted",
                      CtlViewScrollIntoView(view, inverted));
}

TEST_F(CtlView, ContentHeaderAndForwarding)
{
    const HFrame view = View(CTL_VIEW_VBAR_RIGHT);
    const HFrame first = CtlViewGetContent(view);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(FrGetParent(first), Holder(view));
    // Unknown control messages reach the content with their out pointer and result.
    uint32_t word = 0;
    EXPECT_EQ(FrSendMsg(view, 200, 0, &word), 5u);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(content.messages, (std::vector<uint32_t>{200}));
    EXPECT_EQ(CtlQuery(view, CTL_VIEW_MSG_BAR_SKIN, &word), 0u);
    EXPECT_EQ(content.messages.size(), 1u) << "the skin query is not forwarded";

    // Replacing the content destroys the old one first.
    Content second;
    second.height = 40;
    CtlViewSetContent(view, 0, ContentProc, reinterpret_cast<uintptr_t>(&second));
    EXPECT_EQ(content.destroyed, 1u);
    EXPECT_EQ(FrIsValid(first), 0u);
    const HFrame now = CtlViewGetContent(view);
    EXPECT_NE(now, 0u);
    EXPECT_EQ(FrGetRelated(Holder(view), FR_REL_FIRST_CREATED), now);
    EXPECT_EQ(FrGetRelated(Holder(view), FR_REL_NEXT_CREATED, now), 0u);

    // A header takes its height off the top; hiding it gives the room back.
    Content header;
    header.height = 20;
    EXPECT_EQ(CtlViewGetHeader(view), 0u);
    KV_EXPECT_ASSERTS("CtlView\\.cpp", "CtlViewProc: no header to show or hide", CtlViewShowHeader(view, 0));
    CtlViewSetHeader(view, 0, ContentProc, reinterpret_cast<uintptr_t>(&header));
    Update();
    const HFrame h = CtlViewGetHeader(view);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(PlacementOf(h), (Box{0, 80, 200, 20}));
    EXPECT_EQ(PlacementOf(Holder(view)), (Box{0, 0, 200, 80}));
    CtlViewShowHeader(view, 0);
    Update();
    EXPECT_EQ(PlacementOf(Holder(view)), (Box{0, 0, 200, 100}));
    FrDestroy(view);
    EXPECT_EQ(second.destroyed, 1u);
}

TEST_F(CtlView, ContentNotificationsAndSizeChanges)
{
    content.height = 80;
    const HFrame view = View(CTL_VIEW_VBAR_RIGHT);
    ASSERT_EQ(changes.size(), 1u) << "the first layout gave the content its size";
    EXPECT_EQ(changes[0].newSize[1], 80);

    // The content's own notifications reach the view's parent unchanged.
    FrNotifyParent(CtlViewGetContent(view), 9, 1234, 0);
    EXPECT_EQ(CodesOf(view), (std::vector<uint32_t>{CTL_VIEW_SIZE_CHANGED, 9}));
    EXPECT_EQ(notes.back().arg, 1234u);

    // A layout that keeps the size raises nothing.
    changes.clear();
    FrInvalidateSize(view);
    Update();
    EXPECT_TRUE(changes.empty());

    // Growing past the view: once, with the old and the new sizes and bar values.
    content.height = 300;
    FrInvalidateSize(CtlViewGetContent(view));
    FrRequestLayout(CtlViewGetContent(view));
    Update();
    ASSERT_EQ(changes.size(), 1u);
    const CtlViewSizeChanged& c = changes[0];
    EXPECT_EQ(c.oldSize[0], 100);
    EXPECT_EQ(c.oldSize[1], 80);
    EXPECT_EQ(c.oldV.page, 0u) << "no bar before";
    EXPECT_EQ(c.newSize[1], 300);
    EXPECT_EQ(c.newV.page, 100u);
    EXPECT_EQ(c.newV.max, 300);
    EXPECT_EQ(c.newH.page, 0u);
}

TEST_F(CtlView, BothSidesOfAnAxisAssert)
{
    KV_EXPECT_ASSERTS("CtlView\\.cpp", "CtlViewProc: a vertical bar cannot be on both sides",
                      View(CTL_VIEW_VBAR_LEFT | CTL_VIEW_VBAR_RIGHT));
    KV_EXPECT_ASSERTS("CtlView\\.cpp", "CtlViewProc: a horizontal bar cannot be on both sides",
                      View(CTL_VIEW_HBAR_BOTTOM | CTL_VIEW_HBAR_TOP));
}

} // namespace
