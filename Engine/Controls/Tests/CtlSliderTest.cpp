// The slider: track presses with the repeat timer, keys, drags snapping on
// release, measuring, the thumb's placement and an empty range.

#include <gtest/gtest.h>

#include "Base/platform/OsInput.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"

namespace {

// Drives a slider by sending mouse and key messages straight to its frame and advancing the timers
// by hand, then checks its value, the notifications its parent recorded and the thumb model's
// offset. Notifications pile up over a test, so an expected list covers all the control codes
// since the slider was created. With a range of 0 to 10 the thumb's centre lies at 4 + 10 x value.
// Tests call Update() before reading the thumb, because its model belongs to the built content.
class CtlSlider : public CtlTest {
protected:
    // A horizontal slider 108 wide: with the thumb 8 wide the travel is 100.
    HFrame Slider(int32_t minimum, int32_t maximum, uint32_t style = 0)
    {
        const int32_t range[2] = {minimum, maximum};
        // The creation argument points at a local array, so the range can be read through it only
        // until this helper returns.
        const HFrame slider = FrCreate(parent, style, 3, CtlSliderProc, reinterpret_cast<uintptr_t>(range), nullptr);
        SetPos(slider, 10, 10, 108, 20);
        Update();
        return slider;
    }
    static void Mouse(HFrame frame, uint32_t message, float x, uint32_t captured = 1)
    {
        // x counts from the slider's own left edge: the slider sits at 10, yet a press at 5 lands
        // on its thumb at 0..8.
        FrMouseRecord mouse = {0, 0, x, 10, 1, captured, 0};
        FrSendFrameMsg(FrResolve(frame), message, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    static void Key(HFrame frame, uint32_t code)
    {
        FrKeyRecord key = {code, 0, 0};
        FrSendFrameMsg(FrResolve(frame), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    static int32_t Value(HFrame frame) { return static_cast<int32_t>(CtlGetMsg66(frame)); }
    std::vector<std::pair<uint32_t, uint32_t>> Notes(HFrame frame) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const Note& n : notes) {
            if (n.frame == frame && n.code >= FR_NOTIFY_CONTROL) out.emplace_back(n.code, n.arg);
        }
        return out;
    }
    // The thumb's translation along x.
    static float ThumbOffset(HFrame frame)
    {
        // at(0) throws when layer 5 holds no model.
        return GrFakeModelRec(LayerModels(frame, 5).at(0)).transformMatrix.m[0][3];
    }
    using Notes_ = std::vector<std::pair<uint32_t, uint32_t>>;
};

TEST_F(CtlSlider, APressOnTheTrackStepsAtOnceThenRepeatsUntilThePoint)
{
    const HFrame slider = Slider(0, 10);
    Mouse(slider, FR_MSG_MOUSE_DOWN, 58);   // the thumb's centre at value 5 is 54
    EXPECT_EQ(Value(slider), 1);
    FrTimersAdvance(0.2f);
    EXPECT_EQ(Value(slider), 1);
    FrTimersAdvance(0.05f);
    EXPECT_EQ(Value(slider), 2) << "the second step after 0.25 s";
    for (int i = 0; i < 3; ++i) FrTimersAdvance(0.1f);
    EXPECT_EQ(Value(slider), 5) << "then one every 0.1 s";
    // A step to 6 would put the centre at 64, beyond the press at 58, so the value stays at 5 and
    // the timer ends.
    FrTimersAdvance(0.1f);
    EXPECT_EQ(Value(slider), 5) << "not past the pressed point";
    EXPECT_EQ(FrTimerCount(slider), 0u);
    Mouse(slider, FR_MSG_MOUSE_UP, 58, 0);
    EXPECT_EQ(Notes(slider), (Notes_ {{6, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {8, 5}}));
    Update();
    EXPECT_FLOAT_EQ(ThumbOffset(slider), 50);
}

TEST_F(CtlSlider, KeysMoveOneValueAndNothingAtTheEnds)
{
    const HFrame slider = Slider(0, 10);
    Key(slider, OS_KEY_LEFT);
    EXPECT_EQ(Value(slider), 0);
    Key(slider, OS_KEY_RIGHT);
    // Code 28 raises the value as the right key does, while OS_KEY_UP lowers it.
    Key(slider, 28);
    EXPECT_EQ(Value(slider), 2);
    Key(slider, OS_KEY_UP);
    EXPECT_EQ(Value(slider), 1);
    CtlSendMsg65(slider, 10);
    Key(slider, OS_KEY_RIGHT);
    EXPECT_EQ(Value(slider), 10);
    EXPECT_EQ(Notes(slider), (Notes_ {{7, 1}, {7, 2}, {7, 1}})) << "message 65 notifies nothing";
}

TEST_F(CtlSlider, ADragEndingBetweenTwoValuesSnapsWithoutNotifying)
{
    const HFrame slider = Slider(0, 10);
    Mouse(slider, FR_MSG_MOUSE_DOWN, 5);     // on the thumb (0..8), 1 right of its centre
    Mouse(slider, FR_MSG_MOUSE_MOVE, 28);    // centre at 27: fraction 0.23
    EXPECT_EQ(Value(slider), 2);
    // The release moves the thumb too: (31 - 4) / 100 x 10 = 2.7, which rounds to 3. No code 7
    // reports that change; code 8 carries the final value.
    Mouse(slider, FR_MSG_MOUSE_UP, 32, 0);   // centre at 31: fraction 0.27, value 3
    EXPECT_EQ(Value(slider), 3);
    EXPECT_EQ(Notes(slider), (Notes_ {{6, 0}, {7, 2}, {8, 3}}));
    // Exactly on the value: one key step further is exactly the next value.
    Key(slider, OS_KEY_RIGHT);
    EXPECT_EQ(Value(slider), 4);
    Update();
    EXPECT_FLOAT_EQ(ThumbOffset(slider), 40);
}

TEST_F(CtlSlider, MeasuresAndAnEmptyRange)
{
    float size[2];
    const float available[2] = {0, 0};
    // With nothing available the length comes from the slider alone: 16 x 10 x 0.5 = 80 here, 8 x
    // 10 x 0.5 = 40 when vertical.
    FrMeasure(Slider(0, 10), available, size);
    EXPECT_EQ(size[0], 80) << "t x range x 0.5 with t = the thumb height 16";
    EXPECT_EQ(size[1], 16);
    FrMeasure(Slider(0, 10, CTL_SLIDER_VERTICAL), available, size);
    EXPECT_EQ(size[0], 8) << "t = the thumb width 8";
    EXPECT_EQ(size[1], 40);

    // Minimum equals maximum, so the span is 0: key, held press and drag must all leave the value
    // at 5.
    const HFrame empty = Slider(5, 5);
    EXPECT_EQ(Value(empty), 5);
    Key(empty, OS_KEY_RIGHT);
    Mouse(empty, FR_MSG_MOUSE_DOWN, 80);
    FrTimersAdvance(1.0f);
    Mouse(empty, FR_MSG_MOUSE_MOVE, 90);
    Mouse(empty, FR_MSG_MOUSE_UP, 90, 0);
    EXPECT_EQ(Value(empty), 5);
    EXPECT_EQ(Notes(empty), (Notes_ {{6, 0}, {8, 5}})) << "only the press and the release";
    FrMeasure(empty, available, size);
    EXPECT_EQ(size[0], 0);
    Update();
    EXPECT_FLOAT_EQ(ThumbOffset(empty), 0);
}

} // namespace
