// The text control: decoding, drawing, measuring, colours and tints, font
// set changes and the parent's notifications.

#include <gtest/gtest.h>

#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint16_t kHello[] = {0x100, 0};   // answered "0:256" in language 0

// Every test builds its labels through Label, runs Update to lay out and draw, then reads back the
// models, copied texts and notes that the fakes and the parent recorded.
class CtlText : public CtlTest {
protected:
    // The text pointer travels as the creation parameter; null makes a label that starts with no
    // text.
    HFrame Label(uint32_t style, const uint16_t* text, float w = 200, float h = 40)
    {
        const HFrame label = FrCreate(parent, style, 5, CtlTextProc, reinterpret_cast<uintptr_t>(text), nullptr);
        SetPos(label, 10, 10, w, h);
        return label;
    }
    static std::array<float, 2> Measured(HFrame frame, float w = 200)
    {
        // The available height is 0, yet a line still measures 10, so the expected heights come
        // from the text and not from the room offered.
        const float available[2] = {w, 0};
        std::array<float, 2> size = {};
        FrMeasure(frame, available, size.data());
        return size;
    }
    static std::u16string Copy(HFrame frame, bool display)
    {
        TArray<char16_t> text;
        if (display)
            CtlTextGetDisplayText(frame, &text);
        else
            CtlTextGetText(frame, &text);
        // Count includes the terminator, so an empty text has a count of 1 and gives an empty
        // string; a count of 0 would wrap here.
        return std::u16string(text.Data(), text.Count() - 1);
    }
};

TEST_F(CtlText, ALabelWithoutTextMeasuresNothingAndDrawsNothing)
{
    const HFrame empty = Label(0, nullptr);
    const HFrame oneLine = Label(CTL_TEXT_ONE_LINE, nullptr);
    Update();
    EXPECT_EQ(Measured(empty), (std::array<float, 2> {0, 0}));
    // The one-line style keeps the height of a line, 10, even with no text, while the plain label
    // above shrinks to nothing.
    EXPECT_EQ(Measured(oneLine), (std::array<float, 2> {0, 10}));
    EXPECT_TRUE(Texts(empty).empty());
    EXPECT_EQ(Copy(empty, false), u"");
    EXPECT_EQ(Copy(empty, true), u"");
    EXPECT_EQ(FrSetMouseFlags(empty, 0, 0), 0u) << "the label is transparent to the mouse";
}

TEST_F(CtlText, TheDisplayTextIsDrawnMeasuredAndAnnouncedOnEveryArrival)
{
    // Holding the answers back exposes the state between the request and its arrival;
    // TextFakeFlush then delivers them and returns how many there were.
    TextFakeAnswerAtOnce(false);
    const HFrame label = Label(CTL_TEXT_RIGHT | CTL_TEXT_BOTTOM, kHello);
    Update();
    EXPECT_TRUE(Texts(label).empty()) << "nothing before the text arrives";
    EXPECT_EQ(TextFakeFlush(), 1u);
    Update();
    EXPECT_EQ(Texts(label), (std::vector<std::u16string> {u"0:256"}));
    const GrFakeModel& model = GrFakeModelRec(LayerModels(label, FR_LAYER_TEXT)[0]);
    // The five characters of "0:256" are 25 wide, so in a label 200 wide the text starts at 175.
    EXPECT_EQ(model.origin[0], 200 - 25) << "right-aligned";
    // Y counts upward from the label's lower edge, so 0 is the bottom.
    EXPECT_EQ(model.origin[1], 0) << "at the bottom";
    EXPECT_EQ(Measured(label), (std::array<float, 2> {25, 10}));
    // The plain copy gives back the encoded text itself, the single code 0x100, and not its
    // decoded form.
    EXPECT_EQ(Copy(label, false), std::u16string(u"\u0100"));
    EXPECT_EQ(Copy(label, true), u"0:256");
    EXPECT_EQ(CodesOf(label), (std::vector<uint32_t> {6}));

    // A new text arrives and is announced again.
    const uint16_t other[] = {0x120, 0};
    // 0x120 is 288, hence "0:288" below. The notes are not cleared in between, so the second
    // arrival makes the list 6, 6.
    CtlTextSetText(label, other);
    TextFakeFlush();
    Update();
    EXPECT_EQ(Texts(label), (std::vector<std::u16string> {u"0:288"}));
    EXPECT_EQ(CodesOf(label), (std::vector<uint32_t> {6, 6}));
}

TEST_F(CtlText, ColoursRebuildOnlyWhenTheyChangeAndTintsRecolourTheKeptModels)
{
    const HFrame label = Label(0, kHello);
    Update();
    // Taken after the first draw, so any later growth of the count is a rebuild.
    const size_t built = TextModelsMade();
    // 0 equals the colour a new label already has, which makes the first message 68 a change to
    // the same value.
    uint32_t colour = 0;
    CtlSendMsg68(label, reinterpret_cast<uintptr_t>(&colour));
    Update();
    EXPECT_EQ(TextModelsMade(), built) << "the same colour does not rebuild";
    colour = 0xFF102030u;
    CtlSendMsg68(label, reinterpret_cast<uintptr_t>(&colour));
    Update();
    EXPECT_EQ(TextModelsMade(), built + 1);
    EXPECT_EQ(GrFakeModelRec(LayerModels(label, FR_LAYER_TEXT)[0]).colour, 0xFF102030u);
    EXPECT_EQ(CtlGetMsg65(label), 0xFF102030u);
    FrSendMsg69(label, 0x80);
    Update();
    EXPECT_EQ(GrFakeModelRec(LayerModels(label, FR_LAYER_TEXT)[0]).effects, 0x80u);

    const HFrame tinted = Label(CTL_TEXT_COLOURABLE, kHello);
    Update();
    const size_t before = TextModelsMade();
    const uint32_t tint = 0xFF00FF00u;
    CtlSendMsg67Ref(tinted, tint);
    Update();
    EXPECT_EQ(TextModelsMade(), before) << "no rebuild";
    // With no model rebuilt, the tint can only show as a recolour call, whose ids are the existing
    // model and then the colour.
    const std::vector<GrFakeCall> recolours = GrFakeCallsOf("GrModelSetColor");
    ASSERT_FALSE(recolours.empty());
    EXPECT_EQ(recolours.back().ids, (std::vector<uint64_t> {LayerModels(tinted, FR_LAYER_TEXT)[0], tint}));
    // A rebuild keeps the tint.
    FrInvalidate(tinted);
    Update();
    // The models are made anew here, so the label itself has to remember the tint and apply it
    // again.
    EXPECT_EQ(GrFakeModelRec(LayerModels(tinted, FR_LAYER_TEXT)[0]).colour, tint);

    // The first label was created with style 0, so it lacks the style that message 67 requires.
    KV_EXPECT_ASSERTS("CtlText\\.cpp", "CtlTextProc: message 67 needs style 0x40000", CtlSendMsg67Ref(label, tint));
}

TEST_F(CtlText, AFontSetChangeDecodesAgainButLeavesAReadyText)
{
    const HFrame decoded = Label(0, kHello);
    const HFrame ready = Label(0, nullptr);
    CtlTextSetDisplayText(ready, u"ready");
    Update();
    EXPECT_EQ(Copy(ready, false), u"") << "a ready text has no encoded text";
    // The answer for language 3 has to be in place before the font set changes, because the new
    // request is answered at once.
    TextFakeScript(3, 0x100, u"bonjour");
    TextFakeSetLanguage(3);
    // Counted after both labels have their texts, so exactly one more request means that only the
    // label with an encoded text asked again.
    const uint32_t requests = TextFakeRequestCount();
    FrSetFontSet(0, FR_FONTSET_FLAG);
    Update();
    EXPECT_EQ(TextFakeRequestCount(), requests + 1);
    EXPECT_EQ(Texts(decoded), (std::vector<std::u16string> {u"bonjour"}));
    EXPECT_EQ(Texts(ready), (std::vector<std::u16string> {u"ready"}));
    // The broadcast's second word is the request's key, passed on with notification 6.
    EXPECT_EQ(notes.back(), (Note {decoded, 6, 1}));
    EXPECT_TRUE(CodesOf(ready).empty());

    // A late decode never replaces a ready text given meanwhile.
    TextFakeAnswerAtOnce(false);
    // The order matters: the request is still pending when the ready text is set, and the flush
    // then delivers its answer too late to be used.
    CtlTextSetText(ready, kHello);
    CtlTextSetDisplayText(ready, u"given");
    TextFakeFlush();
    Update();
    EXPECT_EQ(Texts(ready), (std::vector<std::u16string> {u"given"}));
}

} // namespace
