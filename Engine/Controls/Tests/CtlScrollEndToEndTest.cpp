// End to end: a parent scrolls 1,000 units of content with a vertical
// scroll bar, run by the framework's UI step and driven by its mouse events
// and ticks. The parent answers the bar's notifications by moving its
// content and setting the bar's value; both must agree at every step.

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/Tests/FrUiTestSupport.h"

namespace {

constexpr int32_t kLine = 10;
constexpr int32_t kPage = 400;

class CtlScrollEndToEnd : public FrUiTest {
protected:
    void SetUp() override
    {
        Start();
        view = FrCreate(root, 0, 1, RecProcAt(0), 0, nullptr);
        SetView(100, 100, 300, 400);
        bar = FrCreate(view, 0, 2, CtlScrollProc, 0, nullptr);
        const float pos[2] = {280, 0};
        const float size[2] = {12, 400};
        FrSetPos(bar, pos, size);
        const int32_t range[2] = {0, 999};
        CtlSendMsg73(bar, reinterpret_cast<uintptr_t>(range));
        CtlSendMsg71(bar, kPage);
        Rec(0).handler = [this](const FrMsgRecord* record, uintptr_t arg, void*) -> std::optional<uint32_t> {
            if (record->message != FR_MSG_CHILD_NOTIFY) return std::nullopt;
            const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
            if (notify->frame != bar) return std::nullopt;
            int32_t wanted = offset;
            switch (notify->code) {
            case CTL_SCROLL_LINE_MAX: wanted += kLine; break;
            case CTL_SCROLL_LINE_ZERO: wanted -= kLine; break;
            case CTL_SCROLL_PAGE_MAX: wanted += kPage; break;
            case CTL_SCROLL_PAGE_ZERO: wanted -= kPage; break;
            case CTL_SCROLL_VALUE: wanted = int32_t(notify->arg); break;
            default: return std::nullopt;
            }
            CtlSendMsg72(bar, static_cast<uintptr_t>(wanted));
            offset = int32_t(CtlQueryMsg67(bar));   // the content moves to where the bar is
            codes.push_back(notify->code);
            return std::nullopt;
        };
        Step(16);
    }
    void SetView(float x, float y, float w, float h)
    {
        const float pos[2] = {x, y};
        const float size[2] = {w, h};
        FrSetPos(view, pos, size);
    }
    // Mouse events at root position (x, y) with the held buttons.
    static void Mouse(uint32_t type, uint32_t button, float x, float y, uint32_t buttons)
    {
        float screen[2];
        FrGetScreenSize(screen);
        Send(FrMouseOnEvent, type, {button, 0, FloatWord(x / screen[0]), FloatWord(y / screen[1]), buttons, 0});
    }
    static uint32_t FloatWord(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    int32_t Value() const { return int32_t(CtlQueryMsg67(bar)); }

    HFrame view = 0, bar = 0;
    int32_t offset = 0;
    std::vector<uint32_t> codes;
};

TEST_F(CtlScrollEndToEnd, ArrowsThumbAndAnimationKeepTheContentAndTheBarTogether)
{
    // The arrow at the maximum end is the bar's bottom 12 units: root (380..392, 100..112).
    Mouse(EVT_MOUSE_MOVE, 5, 386, 105, 0);
    Step(16);
    Mouse(EVT_BUTTON_DOWN, 0, 386, 105, 1);
    EXPECT_EQ(offset, 10) << "one line at once";
    Step(400);
    EXPECT_EQ(offset, 10);
    Step(100);
    EXPECT_EQ(offset, 20) << "again after 0.5 s";
    for (int i = 0; i < 5; ++i) Step(100);
    EXPECT_EQ(offset, 70) << "then one line every 0.1 s";
    Mouse(EVT_BUTTON_UP, 0, 386, 105, 0);
    Step(300);
    EXPECT_EQ(offset, 70) << "released";
    EXPECT_EQ(offset, Value());

    // The thumb: track 12..388 (376 long), S = 0.4 x 376 = 150.4, k = 225.6 / 600 = 0.376.
    // At value 70 its start (top) is 388 - 26.32 = 361.68: press 20 below it.
    codes.clear();
    const float top = 100 + 388 - 0.376f * 70;
    Mouse(EVT_MOUSE_MOVE, 5, 386, top - 20, 0);
    Step(16);
    Mouse(EVT_BUTTON_DOWN, 0, 386, top - 20, 1);
    Mouse(EVT_MOUSE_MOVE, 5, 386, top - 20 - 37.6f, 1);   // 100 values down
    Step(16);
    EXPECT_EQ(offset, 170);
    Mouse(EVT_MOUSE_MOVE, 5, 386, top - 20 - 0.376f * 250, 1);
    Step(16);
    EXPECT_EQ(offset, 320);
    Mouse(EVT_BUTTON_UP, 0, 386, top - 20 - 0.376f * 250, 0);
    Step(16);
    EXPECT_EQ(codes, (std::vector<uint32_t> {CTL_SCROLL_VALUE, CTL_SCROLL_VALUE})) << "the thumb raises values only";
    EXPECT_EQ(offset, Value());

    // An animated scroll of 100 lands exactly 100 further.
    codes.clear();
    FrSendMsg69(bar, 100);
    for (int i = 0; i < 30; ++i) {
        Step(16);
        EXPECT_EQ(offset, Value());
    }
    EXPECT_EQ(offset, 420);
    EXPECT_GE(codes.size(), 5u);
}

} // namespace
