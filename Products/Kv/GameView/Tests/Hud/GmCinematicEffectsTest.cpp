// The cut-scene layer on the frame framework over the graphics fake: the
// letterbox height, a cut-scene's start and end, the skip button and
// counter, the overlay's fades, captions, titles, the letterbox key and the
// layout. The cinematic player's skip request is recorded here.
#include "Products/Kv/GameView/GmCinematicEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/MsCli.h"

namespace {
// The count of the skip requests the layer has made. SetUp sets it back to zero, so each fixture
// test counts its own requests only.
uint32_t g_skipRequests = 0;
} // namespace

// Stands between the two unnamed namespaces because it needs external linkage: the layer's call
// comes from another translation unit and has to find this definition at link time.
void CiCliRequestSkip() { ++g_skipRequests; }

namespace {

// Copies the words up to the first zero or the end of the array, whichever comes first, and then
// adds a zero of its own. An array without a terminator, or an empty one, therefore still makes a
// well-formed string for HudTextDump.
std::string CineDump(const TArray<char16_t>& words)
{
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

// Drives the layer from outside: Create makes it, the static helpers broadcast the messages the
// game would send, and Child looks up what the layer made of them. The tests call Create first,
// since Child and Rect have nothing to look at while layer is 0.
class GmCinematicEffectsTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        g_skipRequests = 0;
        HudEnterMap(1, 1);
    }
    void Create(uint32_t style = 0x80)
    {
        layer = FrCreate(parent, style, 1, GmCinematicEffectsProc, 0, nullptr);
        Step();
    }
    HFrame Child(int32_t id) const { return FrGetChildById(layer, id); }
    // The value travels in the pointer itself and points at nothing, so a receiver must read the
    // argument as a number. Begin(0) arrives as a null pointer and is still a valid start.
    static void Begin(uint32_t value) { FrBroadcastMsg(CICLI_UI_BEGIN, reinterpret_cast<const void*>(uintptr_t(value)), nullptr); }
    static void End() { FrBroadcastMsg(CICLI_UI_END, nullptr, nullptr); }
    static void Counter(uint32_t a, uint32_t b) { HudBroadcast(CICLI_UI_EVENT, CiCliUiEventMsg{a, b}); }
    static void Caption(EncodedText text, uint32_t ms) { HudBroadcast(CICLI_UI_CAPTION, CiCliCaptionMsg{text, ms}); }
    // The colour goes out lowest byte first: 0xFF204060 becomes {0x60, 0x40, 0x20, 0xFF}, which is
    // blue, green, red, alpha.
    static void FadeTo(float seconds, uint32_t argb, uint32_t mode)
    {
        CiCliFadeToMsg msg{seconds, {}, mode};
        for (int i = 0; i < 4; ++i) msg.colour[i] = uint8_t(argb >> (8 * i));
        HudBroadcast(CICLI_UI_FADE_TO, msg);
    }
    // Hands the flags to the message handler as a received record, whose first word repeats the
    // message number 356, instead of broadcasting to the layer directly.
    static void SetMapFlags(uint32_t flags)
    {
        const uint32_t record[2] = {356, flags};
        MsCliMsg356(record, nullptr);
    }
    void Run(uint32_t ms)
    {
        // Time passes in whole 50-ms steps, so a length that is no multiple of 50 is rounded up:
        // Run(120) would take three steps, 150 ms.
        for (uint32_t t = 0; t < ms; t += 50) Step(50);
    }
    // The outer rectangle {left, bottom, right, top} relative to the layer.
    std::vector<float> Rect(HFrame frame)
    {
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(frame, pos, size, nullptr, nullptr);
        // The position is the lower left corner and y grows upwards, so adding the size gives the
        // right and top edges.
        return {pos[0], pos[1], pos[0] + size[0], pos[1] + size[1]};
    }
    static std::string CounterText(HFrame counter)
    {
        TArray<char16_t> words;
        CtlTextGetText(counter, &words);
        return CineDump(words);
    }
    HFrame layer = 0;
};

// Traced: 1280 x 1024 gives (1024 - 691.89) / 2 = 166.05, inside its limits of 64 and 256. 1920 x
// 1080 gives 21.08 and is raised to 1080 / 16 = 67.5. 400 x 2000 gives 891.9 and is lowered to
// 2000 / 4 = 500. 1850 x 1000 has exactly the wanted shape, gives 0, and still gets 62.5.
TEST(GmCinematicLetterbox, BarsLeaveAPictureOfOnePointEightFiveToOneWithinAnEighthAndAHalfOfTheHeight)
{
    struct Case {
        float w, h, bar;
    };
    // (h - w / 1.85) / 2, raised to h / 16 and lowered to h / 4.
    for (const Case c : {Case{1280, 1024, 166.054f}, Case{1920, 1080, 67.5f}, Case{1024, 768, 107.243f},
                         Case{400, 2000, 500.0f}, Case{1850, 1000, 62.5f}}) {
        // Filled with -1 so that a side the function leaves unwritten fails the checks for zero.
        float insets[4] = {-1, -1, -1, -1};
        GmCinematicLetterboxFor(c.w, c.h, insets);
        EXPECT_EQ(insets[0], 0.0f);
        EXPECT_EQ(insets[2], 0.0f);
        EXPECT_NEAR(insets[1], c.bar, 0.01f) << c.w << " x " << c.h;
        EXPECT_EQ(insets[3], insets[1]);
    }
}

TEST_F(GmCinematicEffectsTest, AStartOfValueZeroMakesButtonCounterBarsBlackOverlayAndTitleAndTheEndRemovesThem)
{
    Create();
    EXPECT_EQ(FrGetRelated(layer, FR_REL_FIRST_CREATED), 0u) << "no children outside a cut-scene";
    Begin(0);
    Step();
    const HFrame skip = Child(GMCINE_CHILD_SKIP);
    ASSERT_NE(skip, 0u);
    EXPECT_NE(FrTestStyle(skip, 0x88900), 0u);
    // The complement of the mask shows that the button has no style bits beyond those in 0x88900.
    EXPECT_EQ(FrTestStyle(skip, ~0x88900u), 0u);
    const UiKitNode node = UiKitSnapshot(skip);
    ASSERT_FALSE(node.texts.empty());
    EXPECT_NE(node.texts[0].find(u"T755"), std::u16string::npos);
    ASSERT_NE(Child(GMCINE_CHILD_COUNTER), 0u);
    ASSERT_NE(Child(GMCINE_CHILD_LOWER_BAR), 0u);
    ASSERT_NE(Child(GMCINE_CHILD_UPPER_BAR), 0u);
    ASSERT_NE(Child(GMCINE_CHILD_OVERLAY), 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(Child(GMCINE_CHILD_OVERLAY)), 1.0f) << "black at once";
    ASSERT_NE(Child(GMCINE_CHILD_TITLE), 0u);
    // Sorting: the overlay under the bars, under the title, under the button.
    EXPECT_EQ(FrGetRelated(layer, FR_REL_FIRST_SIBLING_ORDER), Child(GMCINE_CHILD_OVERLAY));
    // A minute is longer than the whole test, so the caption's absence after End is the work of
    // End and not of its timer.
    Caption(TextEncodeId(900), 60000);
    ASSERT_NE(Child(GMCINE_CHILD_CAPTION), 0u);

    End();
    // No step lies between End and these checks: the children must be gone by the time the
    // broadcast returns. The overlay alone outlives it, to fade.
    EXPECT_EQ(Child(GMCINE_CHILD_SKIP), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_COUNTER), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_LOWER_BAR), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_UPPER_BAR), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_CAPTION), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_TITLE), 0u) << "the start's own title goes with the end";
    // The overlay fades out over half a second, then goes.
    const HFrame overlay = Child(GMCINE_CHILD_OVERLAY);
    ASSERT_NE(overlay, 0u);
    // Under way after a quarter second (the framework smooths its step
    // time, so the ramp lags a little), gone well before a 2-s fade would be.
    Run(250);
    EXPECT_GT(FrGetAlpha(overlay), 0.2f);
    EXPECT_LT(FrGetAlpha(overlay), 0.9f);
    // 1.25 s have now passed since the end. A 2-s fade would still stand at about 0.375 with its
    // frame alive, so the missing frame shows that the short fade was used.
    Run(1000);
    EXPECT_EQ(Child(GMCINE_CHILD_OVERLAY), 0u);
    EXPECT_FALSE(HudLogged("GmCinematicEffects"));
}

TEST_F(GmCinematicEffectsTest, AStartOfValueOneHasNoOverlayAndItsEndLeavesAScriptTitle)
{
    Create();
    Begin(1);
    EXPECT_EQ(Child(GMCINE_CHILD_OVERLAY), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_TITLE), 0u);
    // A start of value 1 makes no title, so the one found below can come only from this message.
    // That is what separates it from the title a start of value 0 makes and its end removes.
    HudBroadcast(CICLI_UI_TITLE, CiCliTitleMsg{TextEncodeId(901), TextEncodeId(902), 20000});
    ASSERT_NE(Child(GMCINE_CHILD_TITLE), 0u);
    End();
    EXPECT_NE(Child(GMCINE_CHILD_TITLE), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_SKIP), 0u);
}

TEST_F(GmCinematicEffectsTest, SkipDisablesTheButtonAndAsksOnceAndTheNoSkipMessageDisablesIt)
{
    Create();
    Begin(1);
    const HFrame skip = Child(GMCINE_CHILD_SKIP);
    ASSERT_NE(skip, 0u);
    EXPECT_NE(FrIsEnabled(skip), 0u);
    // Notification 6 is the button's press. It is sent straight to the parent, so the test needs
    // no mouse position or layout.
    FrNotifyParent(skip, 6, 0, 0);
    EXPECT_EQ(FrIsEnabled(skip), 0u);
    EXPECT_EQ(g_skipRequests, 1u);
    // Another notification of the child is not a press.
    FrNotifyParent(skip, 7, 0, 0);
    EXPECT_EQ(g_skipRequests, 1u);
    End();

    Begin(1);
    const HFrame again = Child(GMCINE_CHILD_SKIP);
    ASSERT_NE(again, 0u);
    // The button must be enabled here, or the check after the broadcast would prove nothing. It
    // also shows that the skip of the last cut-scene does not carry over.
    EXPECT_NE(FrIsEnabled(again), 0u);
    FrBroadcastMsg(CICLI_UI_START, nullptr, nullptr);
    EXPECT_EQ(FrIsEnabled(again), 0u);
    // Still 1 from the first cut-scene: disabling the button by message does not itself ask for a
    // skip.
    EXPECT_EQ(g_skipRequests, 1u);
}

TEST_F(GmCinematicEffectsTest, TheCounterHidesAtZeroButStillTakesItsText)
{
    Create();
    Begin(1);
    const HFrame counter = Child(GMCINE_CHILD_COUNTER);
    ASSERT_NE(counter, 0u);
    Counter(2, 5);
    EXPECT_NE(FrIsShown(counter), 0u);
    const std::string shown = CounterText(counter);
    EXPECT_NE(shown.find("756"), std::string::npos) << shown;
    // The first number decides the visibility: 0 hides the counter although the second is 4.
    Counter(0, 4);
    EXPECT_EQ(FrIsShown(counter), 0u);
    const std::string hidden = CounterText(counter);
    EXPECT_NE(hidden.find("756"), std::string::npos) << hidden;
    // The text differs from the one for (2, 5), so it was written anew while the counter was
    // hidden and not just left standing.
    EXPECT_NE(hidden, shown);
}

TEST_F(GmCinematicEffectsTest, StaleStartsEndsAndCountersAreLoggedAndMended)
{
    Create();
    // A counter before any start is ignored.
    Counter(3, 3);
    EXPECT_EQ(Child(GMCINE_CHILD_COUNTER), 0u);
    EXPECT_TRUE(HudLogged("skip counter outside a cut-scene"));
    // An end without a start removes what exists (bars switched on alone).
    HudBroadcast(GMCINE_MSG_LETTERBOX, uint32_t(1));
    // Makes sure the bars exist without a start; otherwise their absence after End would pass for
    // no reason.
    ASSERT_NE(Child(GMCINE_CHILD_LOWER_BAR), 0u);
    End();
    EXPECT_EQ(Child(GMCINE_CHILD_LOWER_BAR), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_UPPER_BAR), 0u);
    EXPECT_TRUE(HudLogged("end without a running cut-scene"));
    // A second start ends the running one first: its caption goes, and one
    // button, one counter remain.
    Begin(1);
    Caption(TextEncodeId(900), 60000);
    const HFrame first = Child(GMCINE_CHILD_SKIP);
    // Uses up the first button, which disables it. Only so can the last check of this test tell a
    // fresh button from one kept from the first cut-scene.
    FrNotifyParent(first, 6, 0, 0);
    Begin(1);
    EXPECT_TRUE(HudLogged("start while one runs"));
    EXPECT_EQ(Child(GMCINE_CHILD_CAPTION), 0u);
    uint32_t buttons = 0;
    uint32_t counters = 0;
    // Walks all children, because a lookup by id returns a single frame and would not reveal a
    // leftover twin with the same id.
    for (HFrame c = FrGetRelated(layer, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(layer, FR_REL_NEXT_CREATED, c)) {
        buttons += FrGetChildId(c) == GMCINE_CHILD_SKIP ? 1 : 0;
        counters += FrGetChildId(c) == GMCINE_CHILD_COUNTER ? 1 : 0;
    }
    EXPECT_EQ(buttons, 1u);
    EXPECT_EQ(counters, 1u);
    EXPECT_NE(FrIsEnabled(Child(GMCINE_CHILD_SKIP)), 0u) << "the new cut-scene's button may skip again";
}

TEST_F(GmCinematicEffectsTest, FadesStartAtOnceOrResumeFromTheCurrentOpacity)
{
    Create();
    FadeTo(0.0f, 0xFF204060u, 7);
    const HFrame overlay = Child(GMCINE_CHILD_OVERLAY);
    ASSERT_NE(overlay, 0u);
    // No step has run since the broadcast: a fade of zero seconds is complete within the message
    // itself.
    EXPECT_FLOAT_EQ(FrGetAlpha(overlay), 1.0f);
    HudBroadcast(CICLI_UI_FADE_OUT, CiCliFadeOutMsg{1.0f});
    Run(500);
    EXPECT_GT(FrGetAlpha(overlay), 0.3f);
    Run(1500);
    EXPECT_EQ(Child(GMCINE_CHILD_OVERLAY), 0u) << "faded out and gone";

    // A 2-s fade half way (0.5), then another 2-s fade: 1 after one more second.
    FadeTo(2.0f, 0xFF000000u, 7);
    const HFrame next = Child(GMCINE_CHILD_OVERLAY);
    ASSERT_NE(next, 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(next), 0.0f);
    // Stepped until half way (the framework smooths its step time).
    for (int i = 0; i < 200 && FrGetAlpha(next) < 0.5f; ++i) Step(10);
    // A 10-ms step moves a 2-s fade by about 0.005, so the loop stops close enough to 0.5 for the
    // tolerance of 0.02. Its limit of 200 steps makes a stalled fade fail here instead of hanging
    // the test.
    const float half = FrGetAlpha(next);
    EXPECT_NEAR(half, 0.5f, 0.02f);
    FadeTo(2.0f, 0xFFFFFFFFu, 7);
    EXPECT_FLOAT_EQ(FrGetAlpha(next), half) << "the new fade resumes where the opacity stands";
    Run(500);
    // The resumed fade keeps the rate of a full one, 0.5 a second: 0.5 + 0.5 * 0.5 = 0.75. Had the
    // remaining half been stretched over the whole 2 s, the opacity would be about 0.625 and fall
    // outside the tolerance.
    EXPECT_NEAR(FrGetAlpha(next), 0.75f, 0.08f);
    Run(800);
    // 1.3 s after the second fade began, against the 1 s it needs from half way; the rest allows
    // for the smoothed step time. A fade begun again from 0 would have reached only about 0.65.
    EXPECT_FLOAT_EQ(FrGetAlpha(next), 1.0f);
}

TEST_F(GmCinematicEffectsTest, ALayerOfStyleFourHundredStartsBlack)
{
    // The default style 0x80 with bit 0x400 added. No start is sent, so the overlay comes from the
    // creation alone.
    Create(0x480);
    const HFrame overlay = Child(GMCINE_CHILD_OVERLAY);
    ASSERT_NE(overlay, 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(overlay), 1.0f);
    // The overlay is the first child and, by the next check, the last: this style brings no bars,
    // button or title with it.
    EXPECT_EQ(FrGetRelated(layer, FR_REL_FIRST_CREATED), overlay);
    EXPECT_EQ(FrGetRelated(layer, FR_REL_NEXT_CREATED, overlay), 0u);
}

TEST_F(GmCinematicEffectsTest, ANewCaptionReplacesTheOldAndRestartsItsTimeAndZeroGoesAtTheNextStep)
{
    Create();
    Caption(TextEncodeId(900), 1000);
    const HFrame first = Child(GMCINE_CHILD_CAPTION);
    ASSERT_NE(first, 0u);
    Run(700);
    Caption(TextEncodeId(901), 1000);
    const HFrame second = Child(GMCINE_CHILD_CAPTION);
    ASSERT_NE(second, 0u);
    // The old handle is dead, so the caption was replaced by a new frame and not given a new text.
    EXPECT_EQ(FrIsValid(first), 0u);
    Run(700);
    // 1400 ms after the first caption and 700 ms after the second: a timer left over from the
    // first would have fired at 1000 ms.
    EXPECT_EQ(Child(GMCINE_CHILD_CAPTION), second) << "the old timer does not end the new caption";
    Run(400);
    EXPECT_EQ(Child(GMCINE_CHILD_CAPTION), 0u);
    Caption(TextEncodeId(902), 0);
    // Even a caption of zero length exists when the broadcast returns; it takes a step to remove
    // it.
    EXPECT_NE(Child(GMCINE_CHILD_CAPTION), 0u);
    Step(16);
    Step(16);
    EXPECT_EQ(Child(GMCINE_CHILD_CAPTION), 0u);
}

TEST_F(GmCinematicEffectsTest, KeySixtySixWithCtrlShiftTogglesTheBarsOnlyOnMapsWithFlagTwo)
{
    Create();
    // Keys as the key module delivers them to the registered frames.
    const auto press = [&](uint32_t modifiers) {
        // Each press is paired with its release, so no key stays held down into the next call.
        FrKeyPress(66, 0, modifiers);
        FrKeyRelease(66, 0, modifiers);
    };
    EXPECT_EQ(UiKitSnapshot(layer).keys, 0u);
    press(6);
    EXPECT_EQ(Child(GMCINE_CHILD_LOWER_BAR), 0u);
    SetMapFlags(2);   // 0x10000089: registered again
    EXPECT_EQ(UiKitSnapshot(layer).keys, 1u);
    // Modifier value 6 is Ctrl and Shift together. 2 has just one of these two bits and 7 has one
    // bit too many, so neither may toggle the bars.
    press(2);
    press(7);
    EXPECT_EQ(Child(GMCINE_CHILD_LOWER_BAR), 0u) << "modifiers must be exactly Ctrl and Shift";
    press(6);
    EXPECT_NE(Child(GMCINE_CHILD_LOWER_BAR), 0u);
    EXPECT_NE(Child(GMCINE_CHILD_UPPER_BAR), 0u);
    press(6);
    EXPECT_EQ(Child(GMCINE_CHILD_LOWER_BAR), 0u);
    EXPECT_EQ(Child(GMCINE_CHILD_UPPER_BAR), 0u);
    // 4 does not contain bit 2, so the key is withdrawn. The bars are off at this point, and the
    // press below would bring them back if the key were still registered.
    SetMapFlags(4);
    EXPECT_EQ(UiKitSnapshot(layer).keys, 0u);
    press(6);
    EXPECT_EQ(Child(GMCINE_CHILD_LOWER_BAR), 0u);
}

TEST_F(GmCinematicEffectsTest, BarsButtonCounterAndCaptionArePlacedByTheLetterbox)
{
    Create();
    Begin(1);
    // The first number is not 0, so the counter stays shown and its place can be measured.
    Counter(1, 2);
    Caption(TextEncodeId(900), 60000);
    Step();
    Step();
    // The screen in frame units (the kit's small window is scaled up); the
    // layer fills it.
    float screen[2] = {};
    FrGetGeometry(0, nullptr, screen, nullptr, nullptr);
    float size[2] = {};
    FrGetGeometry(layer, nullptr, size, nullptr, nullptr);
    const float w = size[0];
    const float h = size[1];
    // The layer must match the screen exactly, since the expected bar height is worked out from
    // the layer's own size.
    ASSERT_EQ(w, screen[0]);
    ASSERT_EQ(h, screen[1]);
    // (h - w / 1.85) / 2, at least h / 16.
    const float e = std::max((h - w / 1.85f) / 2, h / 16);
    // The expected height leaves out the cap of h / 4, which holds as long as the width is at
    // least 0.925 of the height. An 800 x 600 layer, for example, would give (600 - 432.43) / 2 =
    // 83.8, between 37.5 and 150.
    float insets[4] = {};
    GmCinematicLetterbox(insets);
    EXPECT_NEAR(insets[1], e, 0.01f);
    const std::vector<float> lower = Rect(Child(GMCINE_CHILD_LOWER_BAR));
    const std::vector<float> upper = Rect(Child(GMCINE_CHILD_UPPER_BAR));
    const std::vector<float> skip = Rect(Child(GMCINE_CHILD_SKIP));
    const std::vector<float> counter = Rect(Child(GMCINE_CHILD_COUNTER));
    const std::vector<float> caption = Rect(Child(GMCINE_CHILD_CAPTION));
    const float tol = 1.0f;   // whole pixel units
    EXPECT_NEAR(lower[0], 0, tol);
    EXPECT_NEAR(lower[1], 0, tol);
    EXPECT_NEAR(lower[2], w, tol);
    EXPECT_NEAR(lower[3], e, tol);
    EXPECT_NEAR(upper[1], h - e, tol);
    EXPECT_NEAR(upper[3], h, tol);
    // The button sits in the lower right corner of the layer, inside the lower bar's strip.
    EXPECT_NEAR(skip[2], w, tol);
    EXPECT_NEAR(skip[1], 0, tol);
    EXPECT_GT(skip[2] - skip[0], 0.0f);
    EXPECT_NEAR((counter[0] + counter[2]) / 2, w / 2, tol);
    // The middle of the upper bar, which reaches from h - e to h.
    EXPECT_NEAR((counter[1] + counter[3]) / 2, h - e / 2, tol);
    // An empty rectangle could satisfy both centre checks, so the width is checked as well.
    EXPECT_GT(counter[2] - counter[0], 0.0f);
    EXPECT_NEAR((caption[0] + caption[2]) / 2, w / 2, tol);
    // The caption is centred in the lower bar, which reaches from 0 to e, and so stays clear of
    // the picture's middle.
    EXPECT_NEAR((caption[1] + caption[3]) / 2, e / 2, tol);
    // The caption may take at most four fifths of the layer's width.
    EXPECT_LE(caption[2] - caption[0], 0.8f * w + tol);
}

} // namespace
