// Buttons (radio groups, toggles, presses, disabling, mnemonics, blinking,
// faces, measuring) and tab navigation among tab stops of a group.

#include <gtest/gtest.h>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "Base/platform/OsInput.h"
#include "TestSupport/KvTest.h"

namespace {

// Drives buttons and tab stops by sending messages straight to their frames, then reads back
// notification codes, checked and pressed state, key registrations, drawn layers and the focus.
// The codes gathered for a frame add up over a test, so later checks compare the whole history.
// Drawn results are read after an Update. Sibling order matters as well: radio groups and tab
// order follow the order in which the frames were created.
class CtlBtn : public CtlTest {
protected:
    // All buttons get the same place, 100 by 30. The overlap does not matter, since the helpers
    // address a frame directly and no hit test chooses between them.
    HFrame Button(uint32_t style, const char16_t* label = nullptr, int32_t id = 0)
    {
        const HFrame button = FrCreate(parent, style, id, CtlBtnProc, 0, nullptr);
        SetPos(button, 10, 10, 100, 30);
        if (label != nullptr) CtlButtonSetLabel(button, label);
        return button;
    }
    // The defaults describe a pointer over the button with the mouse captured. The position stays
    // at 5, 5 in each call, so a pointer that leaves is expressed by over being 0 and not by
    // coordinates.
    static void Mouse(HFrame frame, uint32_t message, uint32_t over = 1, uint32_t captured = 1)
    {
        FrMouseRecord mouse = {0, 0, 5, 5, over, captured, 0};
        FrSendFrameMsg(FrResolve(frame), message, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    // The key goes to the frame itself and does not pass through the key registrations, which have
    // a test of their own.
    static void Key(HFrame frame, uint32_t code, uint32_t modifiers = 0)
    {
        FrKeyRecord key = {code, 0, modifiers};
        FrSendFrameMsg(FrResolve(frame), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    static std::array<float, 2> Measured(HFrame frame)
    {
        // Nothing is offered, so the result is the size the button wants and not one limited by
        // the room.
        const float available[2] = {0, 0};
        std::array<float, 2> size = {};
        FrMeasure(frame, available, size.data());
        return {size[0] - 8, size[1] - 8};   // the button's insets are 4 on each side
    }
};

TEST_F(CtlBtn, ARadioButtonUnchecksOnlyTheOthersOfItsGroup)
{
    // The siblings form two groups: a, b and c, with a label between b and c, and then d and e. A
    // button with the group style starts a group, which runs up to the next such button.
    const HFrame a = Button(CTL_BTN_RADIO | CTL_BTN_GROUP);
    const HFrame b = Button(CTL_BTN_RADIO);
    const HFrame label = FrCreate(parent, 0, 0, nullptr, 0, nullptr);
    const HFrame c = Button(CTL_BTN_RADIO);
    const HFrame d = Button(CTL_BTN_RADIO | CTL_BTN_GROUP);
    const HFrame e = Button(CTL_BTN_RADIO);
    const HFrame all[] = {a, b, c, d, e};
    auto checked = [&] {
        std::vector<uint32_t> out;
        for (HFrame f : all) out.push_back(CtlGetMsg66(f));
        return out;
    };
    // Message 65 checks a button without unchecking the others, so all five start checked and each
    // one that a later click unchecks shows up as a 0.
    for (HFrame f : all) CtlSendMsg65(f, 1);
    CtlSendMsg64NoArg(d);
    EXPECT_EQ(checked(), (std::vector<uint32_t> {1, 1, 1, 1, 0})) << "a group start unchecks only those after it";
    CtlSendMsg64NoArg(c);
    EXPECT_EQ(checked(), (std::vector<uint32_t> {0, 0, 1, 1, 0}))
        << "back through the buttons (a label between them is passed over) up to the group start; forward up to "
           "the next group";
    EXPECT_TRUE(CodesOf(c) == (std::vector<uint32_t> {6})) << "already checked: no 7";
    // The first click on d had unchecked e, so this click changes its state and sends 7 ahead of
    // the 6 that each click sends. Walking back, it unchecks d and stops there, which leaves c
    // checked in the other group.
    CtlSendMsg64NoArg(e);
    EXPECT_EQ(CodesOf(e), (std::vector<uint32_t> {7, 6}));
    EXPECT_EQ(checked(), (std::vector<uint32_t> {0, 0, 1, 0, 1}));
    FrDestroy(label);
}

TEST_F(CtlBtn, TogglesPressesAndDisabledButtons)
{
    const HFrame toggle = Button(CTL_BTN_TOGGLE);
    CtlSendMsg64NoArg(toggle);
    CtlSendMsg64NoArg(toggle);
    // Each click reports the change first, 7 for checked and 8 for unchecked, and then the click
    // itself as 6.
    EXPECT_EQ(CodesOf(toggle), (std::vector<uint32_t> {7, 6, 8, 6}));
    // Two clicks have left the toggle unchecked, so this is a real change of state and still adds
    // no code.
    CtlSendMsg65(toggle, 1);
    EXPECT_EQ(CodesOf(toggle).size(), 4u) << "message 65 notifies nothing";

    const HFrame push = Button(0);
    Mouse(push, FR_MSG_MOUSE_DOWN);
    EXPECT_EQ(CtlQueryMsg67(push), 1u);
    CtlSendMsg64NoArg(push);
    EXPECT_TRUE(CodesOf(push).empty()) << "message 64 is ignored while held down";
    // Moving off the button shows it as no longer pressed, but the press is not over: coming back
    // and releasing over it still counts as a click.
    Mouse(push, FR_MSG_MOUSE_MOVE, 0);
    EXPECT_EQ(CtlQueryMsg67(push), 0u) << "the pointer left while held";
    Mouse(push, FR_MSG_MOUSE_MOVE, 1);
    Mouse(push, FR_MSG_MOUSE_UP, 1, 0);
    // The single 6 comes from the release. The press, the ignored message 64 and the moves added
    // nothing.
    EXPECT_EQ(CodesOf(push), (std::vector<uint32_t> {6}));
    EXPECT_EQ(CtlQueryMsg67(push), 0u);

    const HFrame onPress = Button(CTL_BTN_CLICK_ON_PRESS);
    Mouse(onPress, FR_MSG_MOUSE_DOWN);
    EXPECT_EQ(CodesOf(onPress), (std::vector<uint32_t> {6}));
    // The click was already reported on the press, so the release must not report it again.
    Mouse(onPress, FR_MSG_MOUSE_UP);
    EXPECT_EQ(CodesOf(onPress).size(), 1u);

    const HFrame disabled = Button(CTL_BTN_ENTER);
    FrEnable(disabled, 0);
    Key(disabled, OS_KEY_ENTER);
    Mouse(disabled, FR_MSG_MOUSE_DOWN);
    EXPECT_EQ(CtlQueryMsg67(disabled), 0u);
    CtlSendMsg64NoArg(disabled);
    EXPECT_TRUE(CodesOf(disabled).empty());
    FrEnable(disabled, 1);
    // The same key now works, which shows that the silence above came from the button being
    // disabled and not from a key it does not handle.
    Key(disabled, OS_KEY_ENTER);
    EXPECT_EQ(CodesOf(disabled), (std::vector<uint32_t> {6}));
}

TEST_F(CtlBtn, MnemonicsFollowTheCaption)
{
    const HFrame button = Button(0);
    struct Case {
        const char16_t* caption;
        uint32_t registrations;
    };
    // The character after the underscore is the mnemonic. A letter or digit registers two keys;
    // punctuation, a caption without a mark and an accented letter register none. The counts do
    // not add up from case to case, so each new caption first releases the keys of the one before.
    const Case cases[] = {{u"_file", 2}, {u"x_!", 0}, {u"no mark", 0}, {u"a_9", 2}, {u"_\u00e9t\u00e9", 0}};
    for (const Case& c : cases) {
        CtlButtonSetLabel(button, c.caption);
        EXPECT_EQ(FrKeyRegistrationCount(button), c.registrations) << &c - cases;
    }
    // The registrations are F with flags 0 and with Alt: each release takes one.
    CtlButtonSetLabel(button, u"_file");
    // The caption has a small f, but the key is registered as the capital. A release has to name
    // the same flags as its registration, which is why each call removes just one.
    FrUnregisterKey(button, 'F', 0);
    EXPECT_EQ(FrKeyRegistrationCount(button), 1u);
    FrUnregisterKey(button, 'F', FR_KEY_PRIORITY | FR_KEY_ALT);
    EXPECT_EQ(FrKeyRegistrationCount(button), 0u);

    // Style keys: Escape with priority; Enter, keypad Enter and Space.
    EXPECT_EQ(FrKeyRegistrationCount(Button(CTL_BTN_ESCAPE)), 1u);
    // These buttons have no caption, so the counts hold the style's keys alone, without a
    // mnemonic.
    EXPECT_EQ(FrKeyRegistrationCount(Button(CTL_BTN_ENTER)), 3u);
    EXPECT_EQ(FrKeyRegistrationCount(Button(CTL_BTN_KEYS)), 3u);
}

TEST_F(CtlBtn, TheCaptionBlinksOnTheTimer)
{
    const HFrame button = Button(0, u"Go");
    Update();
    EXPECT_EQ(Texts(button), (std::vector<std::u16string> {u"Go"}));
    const float interval = 0.5f;
    // The argument is the address of the interval, and null stops the blinking.
    CtlSendMsg71(button, reinterpret_cast<uintptr_t>(&interval));
    Update();
    EXPECT_TRUE(Texts(button).empty()) << "starting flips the phase";
    CtlSendMsg71(button, 0);
    Update();
    EXPECT_EQ(Texts(button).size(), 1u) << "stopping flips it back";

    // Start, tick and stop each flip the caption once. The pair above made two flips and ended
    // visible; here the three flips run hidden, shown, hidden. Stopping does not force the caption
    // to show.
    CtlSendMsg71(button, reinterpret_cast<uintptr_t>(&interval));
    FrTimersAdvance(0.5f);
    Update();
    EXPECT_EQ(Texts(button).size(), 1u) << "one tick shows it again";
    EXPECT_EQ(FrTimerCount(button), 1u) << "the timer restarts";
    CtlSendMsg71(button, 0);
    Update();
    EXPECT_TRUE(Texts(button).empty()) << "stopped after one tick: hidden";
    EXPECT_EQ(FrTimerCount(button), 0u);
}

TEST_F(CtlBtn, FacesAndCaptionColoursAndMeasures)
{
    const HFrame button = Button(0, u"AB");
    Update();
    // The face colour is found by following the only model in layer 0 to its first material and
    // that material's first texture.
    auto face = [&] {
        const std::vector<uint32_t> models = LayerModels(button, 0);
        EXPECT_EQ(models.size(), 1u);
        const GrFakeModel& model = GrFakeModelRec(models.at(0));
        return GrFakeTextureRec(GrFakeMaterialRec(model.materials.at(0)).textures.at(0)).colour;
    };
    EXPECT_EQ(face(), 0xFF404040u);
    const GrFakeGeoset& quad = GrFakeGeosetRec(GrFakeModelRec(LayerModels(button, 0)[0]).geosets[0]);
    // The bounds start inverted, so the first vertex replaces them. A vertex takes 5 floats, with
    // x and y first. Coordinates count from inside the insets, so the frame spans -4 to 96 by -4
    // to 26, and one unit less on each side gives the expected rectangle.
    float xs[2] = {1e9f, -1e9f}, ys[2] = {1e9f, -1e9f};
    for (size_t v = 0; v < quad.vertices.size(); v += 5) {
        xs[0] = std::min(xs[0], quad.vertices[v]);
        xs[1] = std::max(xs[1], quad.vertices[v]);
        ys[0] = std::min(ys[0], quad.vertices[v + 1]);
        ys[1] = std::max(ys[1], quad.vertices[v + 1]);
    }
    // The frame is 100 x 30 with insets of 4: the face spans it inset by one unit.
    EXPECT_EQ((Rect4 {xs[0], ys[0], xs[1], ys[1]}), (Rect4 {-3, -3, 95, 25}));
    EXPECT_EQ(GrFakeModelRec(LayerModels(button, FR_LAYER_TEXT)[0]).colour, 0xFFDCDCDCu);
    CtlSendMsg65(button, 1);
    Update();
    EXPECT_EQ(face(), 0xFF8080FFu);
    FrEnable(button, 0);
    Update();
    EXPECT_EQ(GrFakeModelRec(LayerModels(button, FR_LAYER_TEXT)[0]).colour, 0xFF808080u);

    struct Case {
        uint32_t style;
        const char16_t* caption;
        float width;
    };
    // Letters are 5 wide, so a plain AB measures 10 and the mark in _AB adds nothing. Under
    // 0x40000 the short caption is widened to 30, while eight letters need 40 and keep it.
    const Case cases[] = {
        {0, u"AB", 10},          {0x40000, u"AB", 30},        {0x80000, u"AB", 45},
        {0xC0000, u"AB", 60},    {0x40000, u"ABCDEFGH", 40},  {0, u"_AB", 10},
    };
    for (const Case& c : cases) {
        const HFrame b = Button(c.style, c.caption);
        EXPECT_EQ(Measured(b), (std::array<float, 2> {c.width, 10})) << std::hex << c.style;
        FrDestroy(b);
    }
    EXPECT_EQ(Measured(Button(0)), (std::array<float, 2> {10, 10})) << "no caption yet: a square of the font height";
}

// Tab navigation ------------------------------------------------------------------------------------

TEST_F(CtlBtn, TabMovesAmongTheTabStopsOfAGroupAndWraps)
{
    const HFrame group = FrCreate(parent, 0, 9, nullptr, 0, nullptr);
    FrAddProc(group, CtlDefGroupProc, 0);
    SetPos(group, 0, 0, 300, 200);
    // The stops made directly in the group share one position, so the order expected below comes
    // from creation and not from where the frames lie.
    auto stop = [&](HFrame under, uint32_t style = CTL_STYLE_TAB_STOP) {
        const HFrame frame = FrCreate(under, style, 0, CtlDefProc, 0, nullptr);
        SetPos(frame, 0, 0, 20, 20);
        return frame;
    };
    const HFrame a = stop(group);
    const HFrame plain = stop(group, 0);
    const HFrame box = FrCreate(group, 0, 0, nullptr, 0, nullptr);
    SetPos(box, 50, 50, 100, 100);
    const HFrame b = stop(box);
    const HFrame hidden = stop(group);
    const HFrame c = stop(group);
    FrShow(hidden, 0);
    Update();
    (void)plain;

    FrSendFrameMsg(FrResolve(group), FR_MSG_ACTIVATE, 1, nullptr);
    EXPECT_EQ(FrGetFocus(), a) << "activating the group focuses its first tab stop";
    // From a, the walk passes plain, enters box and finds b. From b it leaves box, passes hidden
    // and reaches c, and from c it starts over at a.
    Key(a, OS_KEY_TAB);
    EXPECT_EQ(FrGetFocus(), b) << "into a container, past a frame that is no tab stop";
    Key(b, OS_KEY_TAB);
    EXPECT_EQ(FrGetFocus(), c) << "past a hidden tab stop";
    Key(c, OS_KEY_TAB);
    EXPECT_EQ(FrGetFocus(), a) << "wrapped to the first";
    // Modifier 4 stands for Shift and 2 for Ctrl. Going back from a, the first stop, wraps to c,
    // the last.
    Key(a, OS_KEY_TAB, 4);
    EXPECT_EQ(FrGetFocus(), c) << "Shift+Tab goes back, wrapping";
    Key(c, OS_KEY_TAB, 2);
    EXPECT_EQ(FrGetFocus(), c) << "Ctrl+Tab does not navigate";

    // No other enabled, visible tab stop: the focus stays.
    FrEnable(a, 0);
    // With a and b disabled and hidden still hidden, c is the only stop left, so Tab ends where it
    // began.
    FrEnable(b, 0);
    Key(c, OS_KEY_TAB);
    EXPECT_EQ(FrGetFocus(), c);

    // Disabling the group disables its descendants; focusing it passes the focus on.
    FrEnable(group, 0);
    EXPECT_EQ(FrIsEnabled(b), 0u);
    // Enabling the group also enables b, although b had been disabled on its own above. The same
    // holds for a, which is why it can take the focus again below.
    FrEnable(group, 1);
    EXPECT_EQ(FrIsEnabled(b), 1u);
    EXPECT_EQ(FrIsEnabled(c), 1u);
    FrSetFocus(group);
    EXPECT_EQ(FrGetFocus(), a);
    FrDestroy(group);
}

} // namespace
