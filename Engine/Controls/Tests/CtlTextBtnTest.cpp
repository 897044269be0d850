// Text buttons: clicks by mouse and keys, hover notifications and colours,
// captions (ready and decoded), measuring and the kept glyph models.

#include <gtest/gtest.h>

#include "Base/platform/OsInput.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "TestSupport/KvTest.h"

namespace {

// Checks text buttons by sending messages straight to their frames and reading back two things:
// the notifications recorded by the parent, and the text models held by the fake graphics layer.
// Code 6 is a click, 7 a hover change and 8 the arrival of a decoded caption. Notifications are
// not cleared within a test, so the expected counts are running totals for one button. Models
// exist only once content is built, so tests that inspect them call Update() first.
constexpr uint16_t kHello[] = {0x100, 0};   // answered "0:256" in language 0

class CtlTextBtn : public CtlTest {
protected:
    // A null label leaves the caption unset, which differs from setting an empty one. The 100 is a
    // limit on the characters taken, well above the labels used here. No layout or build happens
    // here.
    HFrame Button(uint32_t style, const char16_t* label = u"Go on")
    {
        const HFrame button = FrCreate(parent, style, 2, CtlTextBtnProc, 0, nullptr);
        SetPos(button, 10, 10, 100, 20);
        if (label != nullptr) CtlTextBtnSetLabel(button, label, 100);
        return button;
    }
    // The point stays at (5, 5) even for a drag off the button; the over flag alone tells the
    // button that the pointer has left.
    static void Mouse(HFrame frame, uint32_t message, uint32_t over = 1, uint32_t captured = 1)
    {
        FrMouseRecord mouse = {0, 0, 5, 5, over, captured, 0};
        FrSendFrameMsg(FrResolve(frame), message, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    static uint32_t Key(HFrame frame, uint32_t message, uint32_t code)
    {
        FrKeyRecord key = {code, 0, 0};
        return FrSendFrameMsg(FrResolve(frame), message, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    // Unlike CodesOf, this keeps the argument, which tells hover on from hover off.
    std::vector<Note> NotesOf(HFrame f) const
    {
        std::vector<Note> out;
        for (const Note& n : notes) {
            if (n.frame == f && n.code >= FR_NOTIFY_CONTROL) out.push_back(n);
        }
        return out;
    }
};

TEST_F(CtlTextBtn, ClicksByMouseAndKeys)
{
    const HFrame onRelease = Button(0);
    Mouse(onRelease, FR_MSG_MOUSE_DOWN);
    EXPECT_TRUE(CodesOf(onRelease).empty());
    Mouse(onRelease, FR_MSG_MOUSE_MOVE, 0);            // dragged off: no longer pressed
    Mouse(onRelease, FR_MSG_MOUSE_UP, 0);
    EXPECT_TRUE(CodesOf(onRelease).empty());
    // The abandoned press above must leave nothing behind: this full press and release brings the
    // total to exactly one click.
    Mouse(onRelease, FR_MSG_MOUSE_DOWN);
    Mouse(onRelease, FR_MSG_MOUSE_UP);
    EXPECT_EQ(CodesOf(onRelease), (std::vector<uint32_t>{6}));

    // Enter pressed and released clicks once: on the release, or on the press with 0x800.
    const HFrame keys = Button(0);
    Key(keys, FR_MSG_KEY_DOWN, OS_KEY_ENTER);
    EXPECT_TRUE(CodesOf(keys).empty());
    Key(keys, FR_MSG_KEY_UP, OS_KEY_ENTER);
    EXPECT_EQ(CodesOf(keys), (std::vector<uint32_t>{6}));
    Key(keys, FR_MSG_KEY_UP, OS_KEY_ENTER);            // not pressed: nothing
    EXPECT_EQ(CodesOf(keys).size(), 1u);

    // With this style the press itself clicks and the release adds nothing, so one key stroke and
    // one mouse click total two.
    const HFrame onPress = Button(CTL_TEXTBTN_CLICK_ON_PRESS);
    Key(onPress, FR_MSG_KEY_DOWN, OS_KEY_SPACE);
    EXPECT_EQ(CodesOf(onPress), (std::vector<uint32_t>{6}));
    Key(onPress, FR_MSG_KEY_UP, OS_KEY_SPACE);
    EXPECT_EQ(CodesOf(onPress).size(), 1u);
    Mouse(onPress, FR_MSG_MOUSE_DOWN);
    Mouse(onPress, FR_MSG_MOUSE_UP);
    EXPECT_EQ(CodesOf(onPress).size(), 2u);

    // 64 clicks unless pressed.
    CtlSendMsg64NoArg(onRelease);
    EXPECT_EQ(CodesOf(onRelease).size(), 2u);
    // While the button is held down message 64 is ignored, so the total stays at two: one mouse
    // click and one earlier message.
    Mouse(onRelease, FR_MSG_MOUSE_DOWN);
    CtlSendMsg64NoArg(onRelease);
    EXPECT_EQ(CodesOf(onRelease).size(), 2u);
    Mouse(onRelease, FR_MSG_MOUSE_UP, 0);
}

TEST_F(CtlTextBtn, HoverColoursAndNotifications)
{
    const HFrame button = Button(0);
    Update();
    // Stops the test here if no text model was built, since the lambda below reads element 0 of
    // the layer.
    ASSERT_EQ(Texts(button), (std::vector<std::u16string>{u"Go on"}));
    auto colour = [&] { return GrFakeModelRec(LayerModels(button, FR_LAYER_TEXT).at(0)).colour; };
    EXPECT_EQ(colour(), 0xFF64BEEBu);
    EXPECT_EQ(GrFakeModelRec(LayerModels(button, FR_LAYER_TEXT).at(0)).effects & 0x100u, 0x100u);
    const uint32_t hover = 0xFF010203;
    CtlSendMsg71(button, reinterpret_cast<uintptr_t>(&hover));
    EXPECT_EQ(CtlGetMsg66(button), hover);
    FrSendFrameMsg(FrResolve(button), FR_MSG_MOUSE_OVER, 1, nullptr);
    FrSendFrameMsg(FrResolve(button), FR_MSG_MOUSE_OVER, 0, nullptr);
    const std::vector<Note> expected = {{button, 7, 1}, {button, 7, 0}};
    EXPECT_EQ(NotesOf(button), expected);
}

TEST_F(CtlTextBtn, CaptionsAndMeasures)
{
    const HFrame none = Button(0, nullptr);
    const float available[2] = {300, 0};
    // Starting from 1 shows that the measure really writes zeros for a button without a caption.
    float size[2] = {1, 1};
    FrMeasure(none, available, size);
    EXPECT_EQ(size[0], 0.0f);
    EXPECT_EQ(size[1], 0.0f);
    Update();
    EXPECT_TRUE(Texts(none).empty());
    EXPECT_EQ(CtlTextBtnGetLength(none), 0u);

    const HFrame label = Button(0, u"abcdef");
    // The limit cuts the caption to "abcd", hence the length 4.
    CtlTextBtnSetLabel(label, u"abcdef", 4);
    EXPECT_EQ(CtlTextBtnGetLength(label), 4u);
    char16_t buffer[3];
    // The buffer size includes the terminator: room for 3 gives two characters and the closing
    // zero.
    CtlTextBtnGetText(label, buffer, 3);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // 4 x 5 = 20 wide and one line of 10 high; the available height of 0 does not reduce it.
    FrMeasure(label, available, size);
    EXPECT_EQ(size[0], 20.0f);   // four characters of half the 10-unit line height
    EXPECT_EQ(size[1], 10.0f);

    // A decoded caption arrives with notification 8 and the request value 0.
    TextFakeAnswerAtOnce(false);
    CtlTextBtnSetText(none, kHello);
    // The decoder is holding its answer back, so the caption stays empty until the flush delivers
    // "0:256", five characters.
    EXPECT_EQ(CtlTextBtnGetLength(none), 0u);
    TextFakeFlush();
    EXPECT_EQ(CtlTextBtnGetLength(none), 5u);
    const std::vector<Note> expected = {{none, 8, 0}};
    EXPECT_EQ(NotesOf(none), expected);
}

TEST_F(CtlTextBtn, ModelColourOnlyWithKeptModels)
{
    const HFrame kept = Button(CTL_TEXTBTN_KEEP_MODELS);
    const HFrame plain = Button(0);
    Update();
    const uint32_t red = 0xFFFF0000;
    const size_t built = TextModelsMade();
    // TextModelsMade() counts recorded calls, so clearing them makes the last check count only
    // models built after this point. The earlier count is kept just for the failure message.
    GrFakeCalls().clear();
    // The kept model is recoloured in place at once, without Update(); the plain button makes no
    // colour call at all.
    CtlSendMsg72(kept, reinterpret_cast<uintptr_t>(&red));
    CtlSendMsg72(plain, reinterpret_cast<uintptr_t>(&red));
    const auto calls = GrFakeCallsOf("GrModelSetColor");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ids[0], LayerModels(kept, FR_LAYER_TEXT).at(0));
    EXPECT_EQ(GrFakeModelRec(LayerModels(kept, FR_LAYER_TEXT).at(0)).colour, red);
    EXPECT_NE(GrFakeModelRec(LayerModels(plain, FR_LAYER_TEXT).at(0)).colour, red);
    Update();
    EXPECT_EQ(TextModelsMade(), 0u) << "nothing rebuilt (" << built << " before)";
}

}  // namespace
