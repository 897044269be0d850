// The progress bar: runs with their carry, labels, the fill (turned for a
// vertical bar), and the mended divisions.

#include <gtest/gtest.h>

#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

// Fixture for bars driven by messages. Time moves the runs, and Update has to come before the fill
// or the label texts are read, since Bar itself does not update.
class CtlProgress : public CtlTest {
protected:
    HFrame Bar(uint32_t style, float w = 200, float h = 20)
    {
        const HFrame bar = FrCreate(parent, style, 4, CtlProgressProc, 0, nullptr);
        SetPos(bar, 10, 10, w, h);
        return bar;
    }
    // The seconds are the length of one step, not a clock reading: two calls with 0.3 add up to
    // 0.6. It is a broadcast, so it is not limited to one bar.
    static void Time(float seconds)
    {
        const float times[2] = {seconds, seconds};
        FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(times), nullptr);
    }
    static void Speed(HFrame bar, float speed)
    {
        // The speed goes by address, because converting the float itself to an integer argument
        // would cut off its fraction.
        FrSendMsg(bar, CTL_PROGRESS_MSG_SET_SPEED, reinterpret_cast<uintptr_t>(&speed), nullptr);
    }
    // The fill's extent along x (in its own, possibly turned, coordinates).
    static float FillWidth(HFrame bar)
    {
        const std::vector<uint32_t> models = LayerModels(bar, FR_LAYER_IMAGE);
        EXPECT_EQ(models.size(), 1u);
        const GrFakeGeoset& quad = GrFakeGeosetRec(GrFakeModelRec(models.at(0)).geosets.at(0));
        float lo = 1e9f, hi = -1e9f;
        // A vertex takes five floats with x first, hence the stride. On a vertical bar this x runs
        // along the height, as the fill is laid out turned.
        for (size_t v = 0; v < quad.vertices.size(); v += 5) {
            lo = std::min(lo, quad.vertices[v]);
            hi = std::max(hi, quad.vertices[v]);
        }
        return hi - lo;
    }
};

TEST_F(CtlProgress, RunsKeepTheirCarryAndEndOnceAtTheMaximum)
{
    const HFrame bar = Bar(0);
    // At speed 2, a step of 0.3 is worth 0.6, so the value stays 0. The second makes 1.2: the
    // value becomes 1 and 0.2 is carried. Had setting the speed again cleared the carry, it would
    // still be 0. One more second would reach 3.2 and is held at 3, where the single notification
    // 6 is raised.
    CtlSendMsg68(bar, 3);
    Speed(bar, 2);
    Time(0.3f);
    EXPECT_EQ(CtlGetMsg64(bar), 0u) << "a step shorter than 1 / speed moves nothing";
    Speed(bar, 2);
    Time(0.3f);
    EXPECT_EQ(CtlGetMsg64(bar), 1u) << "the carry was kept, also across the same speed set again";
    Time(1.0f);
    EXPECT_EQ(CtlGetMsg64(bar), 3u) << "never beyond the maximum";
    EXPECT_EQ(CodesOf(bar), (std::vector<uint32_t> {6}));
    Time(5.0f);
    EXPECT_EQ(CodesOf(bar).size(), 1u) << "the run ended";

    // Downwards to 0.
    Speed(bar, -10);
    // 2.5 downwards moves by the whole part, from 3 to 1; the next 2.5 would pass 0 and stops
    // there.
    Time(0.25f);
    EXPECT_EQ(CtlGetMsg64(bar), 1u);
    Time(0.25f);
    EXPECT_EQ(CtlGetMsg64(bar), 0u);
    EXPECT_EQ(CodesOf(bar).size(), 2u);

    // A value above the maximum stops a run at once.
    FrSendMsg66(bar, 9);
    Speed(bar, 1);
    Time(0.01f);
    EXPECT_EQ(CtlGetMsg64(bar), 9u);
    EXPECT_EQ(CodesOf(bar).size(), 3u);
}

TEST_F(CtlProgress, LabelsAndFills)
{
    struct Case {
        uint32_t style;
        uint32_t value, maximum;
        const char16_t* label;
        float fill;
    };
    // Fills are for a bar 200 wide: 1 of 3 is 66.7, while its label is rounded down to 33%. A null
    // label means that the style shows none.
    const Case cases[] = {
        {CTL_PROGRESS_PERCENT, 5, 10, u"50%", 100},
        {CTL_PROGRESS_PERCENT, 1, 3, u"33%", 200.0f / 3},
        {CTL_PROGRESS_COUNT, 5, 10, u"5 / 10", 100},
        {CTL_PROGRESS_PERCENT, 7, 0, u"0%", 0},   // no division by a maximum of 0
        {0, 5, 10, nullptr, 100},
    };
    for (const Case& c : cases) {
        const HFrame bar = Bar(c.style);
        CtlSendMsg68(bar, c.maximum);
        FrSendMsg66(bar, c.value);
        Update();
        EXPECT_NEAR(FillWidth(bar), c.fill, 1.0f) << &c - cases;
        if (c.label != nullptr)
            EXPECT_EQ(Texts(bar), (std::vector<std::u16string> {c.label})) << &c - cases;
        else
            EXPECT_TRUE(Texts(bar).empty());
        FrDestroy(bar);
    }
    // 50 percent of 100,000,000 in 64 bits.
    const HFrame big = Bar(0);
    CtlSendMsg68(big, 100000000);
    // 50 * 100,000,000 is 5,000,000,000, past the 32-bit limit of 4,294,967,296; wrapped, it would
    // end up as 7,050,327 instead of 50,000,000.
    FrSendMsg69(big, 50);
    EXPECT_EQ(CtlGetMsg64(big), 50000000u);
    EXPECT_EQ(CtlGetMsg65(big), 100000000u);

    // A vertical bar shows no label and fills upwards: the fill is laid out
    // turned a quarter and its model turned back.
    const HFrame tall = Bar(CTL_PROGRESS_PERCENT, 20, 200);
    // No maximum is sent, so 25 counts against the default of 100: a quarter of the height of 200
    // is 50.
    FrSendMsg66(tall, 25);
    Update();
    EXPECT_TRUE(Texts(tall).empty());
    EXPECT_NEAR(FillWidth(tall), 50, 1.0f);
    const GrFakeModel& fill = GrFakeModelRec(LayerModels(tall, FR_LAYER_IMAGE)[0]);
    float corner[3] = {50, -20, 0};   // the fill's far corner in turned coordinates
    float out[3];
    const GrMatrix& m = fill.transformMatrix;
    // Matrix times column vector, giving x = -(-20) and y = 50. The order of the indices matters:
    // transposed, the turn would go the other way and give -20 and -50.
    for (int i = 0; i < 3; ++i) out[i] = m.m[i][0] * corner[0] + m.m[i][1] * corner[1] + m.m[i][2] * corner[2];
    EXPECT_NEAR(out[0], 20, 1e-4) << "back in the bar: x";
    EXPECT_NEAR(out[1], 50, 1e-4) << "back in the bar: y, a quarter of its height";
}

TEST_F(CtlProgress, ACaptionLabelIsDecodedAndRefusedBesideNumbers)
{
    const HFrame bar = Bar(0);
    const uint16_t caption[] = {0x140, 0};
    // The fake text source must know the answer before the caption is sent, as the bar asks for
    // the decoded text by this code.
    TextFakeScript(0, 0x140, u"Loading");
    FrSendMsg70(bar, reinterpret_cast<uintptr_t>(caption));
    Update();
    EXPECT_EQ(Texts(bar), (std::vector<std::u16string> {u"Loading"}));
    // The count is taken after the first decoding, so an unchanged count shows that the equal
    // caption was not requested again.
    const uint32_t requests = TextFakeRequestCount();
    FrSendMsg70(bar, reinterpret_cast<uintptr_t>(caption));
    EXPECT_EQ(TextFakeRequestCount(), requests) << "an equal caption does nothing";
    // A null caption removes the label.
    FrSendMsg70(bar, 0);
    Update();
    EXPECT_TRUE(Texts(bar).empty());

    // The font height is 10 here, so the limit is 8.5 and a bar 8 high falls below it; the caption
    // is accepted but not drawn.
    const HFrame low = Bar(0, 200, 8);
    FrSendMsg70(low, reinterpret_cast<uintptr_t>(caption));
    Update();
    EXPECT_TRUE(Texts(low).empty()) << "a bar lower than 0.85 of the font height shows no label";

    const HFrame percent = Bar(CTL_PROGRESS_PERCENT);
    KV_EXPECT_ASSERTS("CtlProgress\\.cpp", "CtlProgressProc: a caption with a number label",
                      FrSendMsg70(percent, reinterpret_cast<uintptr_t>(caption)));
    float size[2];
    // The width is taken from the room offered, while the height ignores the 0 and follows the
    // font: 1.5 * 10 = 15.
    const float available[2] = {120, 0};
    FrMeasure(percent, available, size);
    EXPECT_EQ(size[0], 120);
    EXPECT_EQ(size[1], 15) << "1.5 times the font height";
}

} // namespace
