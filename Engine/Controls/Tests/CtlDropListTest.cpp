// The drop list: placing the pop-up below or above, choosing with the mouse
// (press, drag, release) and with the keys, type-ahead and its timer,
// disabled items, items whose text has not arrived, choosing without
// notification, sorting (the choice follows its item), and the accessors.
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlMsg.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"

namespace {

// Drives a drop list through messages and checks what it shows, chooses and reports. A typical
// test builds the control with Drop and AddItems, runs Update so that geometry and drawn models
// exist, and opens it with message 73, a press or a key. Results are read back as the chosen
// index, the pop-up's highlighted row and the recorded notifications, where 8 means opened, 6 a
// changed choice with its index, and 7 closed. y grows upwards, so a Rect4 holds left, low, right,
// high, and a pop-up below the control has the smaller y.
class CtlDropList : public CtlTest {
protected:
    // A drop list 100 x 20 at (x, y) in the parent (outer; the arrow square
    // takes the 16 units at the right).
    HFrame Drop(float y = 200, uint32_t style = 0)
    {
        const HFrame drop = FrCreate(parent, style, 5, CtlDropListProc, 0, nullptr);
        SetPos(drop, 20, y, 100, 20);
        return drop;
    }
    // Adds items whose texts are {0x100 + i} with value 10 + i (decoded "0:<256 + i>"
    // unless scripted).
    static void AddItems(HFrame drop, uint32_t n, uint32_t disabledMask = 0)
    {
        for (uint32_t i = 0; i < n; ++i) {
            const char16_t text[2] = {static_cast<char16_t>(0x100 + i), 0};
            // Bit i of the mask disables item i: 0b1000 with four items disables the last one,
            // index 3.
            if ((disabledMask >> i & 1) != 0)
                CtlDropListAddDisabledItem(drop, text, 10 + i);
            else
                CtlDropListAddItem(drop, text, 10 + i);
        }
    }
    static HFrame Popup(HFrame drop) { return FrGetChildById(drop, 0); }
    // The cast turns the unsigned answer into -1 when nothing is chosen.
    static int32_t Chosen(HFrame drop) { return static_cast<int32_t>(CtlGetMsg70Ref(drop)); }
    // Asks the pop-up itself, so the list must be open; -1 means that no row is highlighted.
    static int32_t Highlighted(HFrame drop)
    {
        return static_cast<int32_t>(FrSendMsg(Popup(drop), CTL_LIST_MSG_SELECTED, 0, nullptr));
    }
    // Sends the key straight to the frame, past the framework's focus handling, so that a closed
    // or unfocused control can be tested too. In these tests 28 is Down and 31 is Up.
    static uint32_t Key(HFrame frame, uint32_t code)
    {
        FrKeyRecord key = {code, 0, 0};
        return FrSendFrameMsg(FrResolve(frame), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    // A mouse message to frame at a point given in root coordinates.
    static void Mouse(HFrame frame, uint32_t message, const std::array<float, 2>& root, uint32_t captured)
    {
        float p[2];
        FrMapPoint(0, root.data(), frame, p);
        FrMouseRecord mouse = {0, 0, p[0], p[1], 1, captured, 0};
        FrSendFrameMsg(FrResolve(frame), message, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    // The middle of pop-up row r in root coordinates (rows are 10 high, from the top).
    static std::array<float, 2> RowPoint(HFrame drop, uint32_t r)
    {
        const Rect4 c = ClientOf(Popup(drop));
        return {c[0] + 20, c[3] - 5 - 10.0f * static_cast<float>(r)};
    }
    // Keeps this frame's control notifications, in the order they came, as pairs of code and
    // argument; framework codes below FR_NOTIFY_CONTROL are dropped.
    std::vector<std::pair<uint32_t, int32_t>> Notes(HFrame drop) const
    {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const Note& n : notes)
            if (n.frame == drop && n.code >= FR_NOTIFY_CONTROL) out.emplace_back(n.code, static_cast<int32_t>(n.arg));
        return out;
    }
    using Notes_ = std::vector<std::pair<uint32_t, int32_t>>;
    // The buffer starts full of '#', so an empty result proves that the call wrote a terminator.
    // The capacity counts that terminator: 3 leaves room for two characters.
    static std::u16string Text(HFrame drop, int32_t index, uint32_t capacity = 32)
    {
        std::vector<char16_t> buffer(capacity + 1, u'#');
        CtlDropListGetItemText(drop, index, buffer.data(), capacity);
        return buffer.data();
    }
};

TEST_F(CtlDropList, ThePopupOpensBelowUnlessItWouldLeaveTheScreen)
{
    struct Case {
        float y;
        bool above;
    };
    // Three rows need 30 units. Below a control at y = 200 they fit; at y = 5 they would reach
    // under the screen's edge, so the pop-up must go above.
    for (const Case& c : {Case{200, false}, Case{5, true}}) {
        SCOPED_TRACE(c.y);
        const HFrame drop = Drop(c.y);
        AddItems(drop, 3);
        Update();
        CtlSendMsg73NoArg(drop);
        Update();
        ASSERT_TRUE(CtlDropListIsOpen(drop));
        const Rect4 outer = OuterOf(drop);
        const Rect4 popup = OuterOf(Popup(drop));
        EXPECT_EQ(popup[3] - popup[1], 30.0f) << "three rows of 10";
        EXPECT_EQ(popup[0], outer[0]);
        EXPECT_EQ(popup[2], outer[2]) << "as wide as the control, arrow included";
        // The pop-up touches the control without a gap: its low edge on the control's high edge
        // when above, its high edge on the control's low edge when below.
        if (c.above)
            EXPECT_EQ(popup[1], outer[3]);
        else
            EXPECT_EQ(popup[3], outer[1]);
        EXPECT_TRUE(Notes(drop).empty()) << "message 73 opens without notification";
        // Both passes create their control with id 5 in the same parent, so the first one goes
        // before the second is made.
        FrDestroy(drop);
    }
}

TEST_F(CtlDropList, PressDragAndReleaseChooseAndClose)
{
    const HFrame drop = Drop();
    AddItems(drop, 4, 0b1000);
    Update();
    const Rect4 outer = OuterOf(drop);
    const std::array<float, 2> onControl = {outer[0] + 10, outer[1] + 10};
    // The press alone opens the list, before any release, and is reported as 8.
    Mouse(drop, FR_MSG_MOUSE_DOWN, onControl, 1);
    Update();
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Notes(drop), (Notes_ {{8, 0}}));
    // The drag goes to the drop list and not to the pop-up, since the press was made on the
    // control and it holds the capture. The control has to find the row under the point by itself.
    Mouse(drop, FR_MSG_MOUSE_MOVE, RowPoint(drop, 2), 1);
    EXPECT_EQ(Highlighted(drop), 2);
    Mouse(drop, FR_MSG_MOUSE_MOVE, RowPoint(drop, 1), 1);
    EXPECT_EQ(Highlighted(drop), 1);
    // Staying open here lets the user click once to open and then click a row, as well as press,
    // drag and release in one go.
    Mouse(drop, FR_MSG_MOUSE_UP, onControl, 0);
    EXPECT_TRUE(CtlDropListIsOpen(drop)) << "released over the control: stays open";
    Mouse(drop, FR_MSG_MOUSE_UP, RowPoint(drop, 1), 0);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Chosen(drop), 1);
    // The changed choice is reported before the closing, and the rows passed during the drag leave
    // no notification.
    EXPECT_EQ(Notes(drop), (Notes_ {{8, 0}, {6, 1}, {7, 0}}));

    // The same row again: no change, no 6. A disabled row is not highlighted
    // while dragging but the release still chooses it.
    notes.clear();
    Mouse(drop, FR_MSG_MOUSE_DOWN, onControl, 1);
    Update();
    Mouse(drop, FR_MSG_MOUSE_UP, RowPoint(drop, 1), 0);
    EXPECT_EQ(Notes(drop), (Notes_ {{8, 0}, {7, 0}}));
    notes.clear();
    Mouse(drop, FR_MSG_MOUSE_DOWN, onControl, 1);
    Update();
    Mouse(drop, FR_MSG_MOUSE_MOVE, RowPoint(drop, 3), 1);
    EXPECT_EQ(Highlighted(drop), -1);
    Mouse(drop, FR_MSG_MOUSE_UP, RowPoint(drop, 3), 0);
    // The choice moves from 1 to the disabled item 3, so a 6 is sent although the row was never
    // highlighted.
    EXPECT_EQ(Notes(drop), (Notes_ {{8, 0}, {6, 3}, {7, 0}}));

    // A press on the open control closes it.
    notes.clear();
    Mouse(drop, FR_MSG_MOUSE_DOWN, onControl, 1);
    // The second press closes without a 6, because no row was picked.
    Mouse(drop, FR_MSG_MOUSE_DOWN, onControl, 1);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Notes(drop), (Notes_ {{8, 0}, {7, 0}}));
}

TEST_F(CtlDropList, ARowReleasedInThePopupChoosesItAndHoveringSkipsDisabledRows)
{
    const HFrame drop = Drop();
    AddItems(drop, 3, 0b010);
    Update();
    CtlSendMsg73NoArg(drop);
    Update();
    const HFrame popup = Popup(drop);
    // These messages go to the pop-up with no capture, which is the path of a plain hover after
    // the list was opened by message.
    Mouse(popup, FR_MSG_MOUSE_MOVE, RowPoint(drop, 2), 0);
    EXPECT_EQ(Highlighted(drop), 2);
    Mouse(popup, FR_MSG_MOUSE_MOVE, RowPoint(drop, 1), 0);
    EXPECT_EQ(Highlighted(drop), -1) << "a disabled row is not highlighted";
    // Unlike the release at the end of a drag from the control, a click made inside the pop-up
    // leaves a disabled row unchosen and the list open.
    Mouse(popup, FR_MSG_MOUSE_DOWN, RowPoint(drop, 1), 1);
    Mouse(popup, FR_MSG_MOUSE_UP, RowPoint(drop, 1), 0);
    EXPECT_TRUE(CtlDropListIsOpen(drop)) << "clicking a disabled row does nothing";
    Mouse(popup, FR_MSG_MOUSE_DOWN, RowPoint(drop, 2), 1);
    Mouse(popup, FR_MSG_MOUSE_UP, RowPoint(drop, 2), 0);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Chosen(drop), 2);
    // There is no 8 at the front because message 73 opened the list silently; the closing is still
    // reported.
    EXPECT_EQ(Notes(drop), (Notes_ {{6, 2}, {7, 0}}));
}

TEST_F(CtlDropList, ArrowKeysOpenAndMoveTheChoice)
{
    const HFrame drop = Drop();
    AddItems(drop, 3);
    Update();
    Key(drop, 31);
    EXPECT_FALSE(CtlDropListIsOpen(drop)) << "Up does not open";
    Key(drop, 28);
    EXPECT_TRUE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Chosen(drop), -1) << "Down on a closed list only opens it";
    // From no choice the four presses give 0, 1, 2 and 2 again: the choice stops at the last item
    // and does not wrap.
    for (int i = 0; i < 4; ++i) Key(drop, 28);
    EXPECT_EQ(Chosen(drop), 2);
    EXPECT_EQ(Highlighted(drop), 2);
    Key(drop, 31);
    // The fourth Down changed nothing and so has no entry; the last {6, 1} comes from the Up.
    EXPECT_EQ(Notes(drop), (Notes_ {{8, 0}, {6, 0}, {6, 1}, {6, 2}, {6, 1}}));
    notes.clear();
    // Closing by key sends a 7 and no 6: the choice made with the arrows, item 1, stays as it is.
    Key(drop, 9);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Notes(drop), (Notes_ {{7, 0}}));
    notes.clear();
    Key(drop, 9);
    Key(drop, 20);
    EXPECT_TRUE(Notes(drop).empty()) << "Escape and Enter do nothing while closed";
    // Letters are not type-ahead without style 0x400.
    CtlSendMsg73NoArg(drop);
    Key(drop, 66);
    EXPECT_EQ(Chosen(drop), 1);
    // Up with no choice goes to the last item.
    FrSendMsg(drop, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
    AddItems(drop, 3);
    CtlSendMsg73NoArg(drop);
    // From -1, Up lands on index 2 of three items, where Down from the same state would land on 0.
    Key(drop, 31);
    EXPECT_EQ(Chosen(drop), 2);
}

TEST_F(CtlDropList, TypeAheadMatchesTheStartOfTheTextsInEitherCaseForOneSecond)
{
    TextFakeScript(0, 0x100, u"Alpha");
    TextFakeScript(0, 0x101, u"Bob");
    TextFakeScript(0, 0x102, u"bEta");
    TextFakeScript(0, 0x103, u"Best");
    // This style turns letters into type-ahead, and opening the list gives it the focus.
    const HFrame drop = Drop(200, CTL_STYLE_TAB_STOP);
    AddItems(drop, 4);
    Update();
    CtlSendMsg73NoArg(drop);
    EXPECT_TRUE(FrHasFocus(drop));
    // The buffer is "b". "Bob" at index 1 comes before "bEta" and "Best" in list order, so it
    // wins.
    Key(drop, 'B');
    EXPECT_EQ(Chosen(drop), 1);
    Key(drop, 'E');
    EXPECT_EQ(Chosen(drop), 2) << "\"be\" matches \"bEta\" first";
    EXPECT_EQ(Highlighted(drop), 2);
    // "bes" no longer fits "bEta", and the choice moves on to "Best" at index 3.
    Key(drop, 'S');
    EXPECT_EQ(Chosen(drop), 3);
    Key(drop, 'X');
    EXPECT_EQ(Chosen(drop), 3) << "no match keeps the choice";
    // The test moves the timers' clock by hand, so no real time passes.
    FrTimersAdvance(0.5f);
    Key(drop, 'A');
    EXPECT_EQ(Chosen(drop), 3) << "\"besxa\": the buffer is still full half a second later";
    FrTimersAdvance(1.0f);
    // With the buffer empty the same key now stands alone as "a" and finds "Alpha" at index 0.
    Key(drop, 'A');
    EXPECT_EQ(Chosen(drop), 0) << "the buffer was emptied after a second without keys";
    // Four changes, four entries: the X and the first A matched nothing and reported nothing.
    EXPECT_EQ(Notes(drop), (Notes_ {{6, 1}, {6, 2}, {6, 3}, {6, 0}}));
    // Closing takes the list off the key-capture stack.
    Key(drop, 20);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
}

TEST_F(CtlDropList, AnItemWithoutItsTextIsASeparatorAndMeasuresNothing)
{
    // Decoded texts are held back until TextFakeFlush, so the items exist for a while without a
    // text.
    TextFakeAnswerAtOnce(false);
    const HFrame drop = Drop();
    AddItems(drop, 2);
    // Zeros set no limit: the measure below still returns 26 by 10.
    const float unbounded[2] = {0, 0};
    float size[2];
    FrMeasure(drop, unbounded, size);
    EXPECT_EQ(size[0], 10.0f + 16.0f) << "the font height and the arrow square";
    EXPECT_EQ(size[1], 10.0f);
    CtlSendMsg73NoArg(drop);
    Update();
    EXPECT_EQ(OuterOf(Popup(drop))[3] - OuterOf(Popup(drop))[1], 6.0f) << "two 3-unit separators";
    EXPECT_EQ(Text(drop, 0), u"");
    // The texts arrive while the pop-up is open. Its two rows must grow from 3 to 10 units each
    // without being reopened, and the control's own measure changes with them.
    TextFakeFlush();
    Update();
    FrMeasure(drop, unbounded, size);
    EXPECT_EQ(size[0], 25.0f + 16.0f) << "\"0:256\" is five 5-unit characters";
    EXPECT_EQ(OuterOf(Popup(drop))[3] - OuterOf(Popup(drop))[1], 20.0f);
    EXPECT_EQ(Text(drop, 1), u"0:257");
    // A capacity of 3 holds '0', ':' and the terminator, so the text is cut and still ends
    // properly.
    EXPECT_EQ(Text(drop, 1, 3), u"0:");
}

TEST_F(CtlDropList, ChoosingByMessageAndTheAccessors)
{
    const HFrame drop = Drop();
    AddItems(drop, 3);
    // An index of -1 counts as the last item, here 2 of three; setting a value below follows the
    // same rule.
    CtlSendMsg75(drop, static_cast<uintptr_t>(-1));
    EXPECT_EQ(Chosen(drop), 2);
    EXPECT_TRUE(Notes(drop).empty()) << "75 raises nothing";
    EXPECT_EQ(CtlGetMsg68Ref(drop), 3u);
    // AddItems gives item i the value 10 + i, hence 11 for index 1.
    EXPECT_EQ(CtlDropListGetItemValue(drop, 1), 11u);
    CtlDropListSetItemValue(drop, -1, 99);
    EXPECT_EQ(CtlDropListGetItemValue(drop, 2), 99u);
    Update();
    EXPECT_EQ(Texts(drop), (std::vector<std::u16string> {u"0:258"})) << "the chosen text is shown";
    CtlSendMsg73NoArg(drop);
    // An opened list starts with the chosen row highlighted, with no key or mouse move needed.
    EXPECT_EQ(Highlighted(drop), 2);
    FrSendMsg(drop, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_EQ(Chosen(drop), -1);
    EXPECT_EQ(CtlGetMsg68Ref(drop), 0u);
    // Clearing reports the closing but sends no 6, although the choice went from 2 to -1.
    EXPECT_EQ(Notes(drop), (Notes_ {{7, 0}}));
    // Losing the focus and hiding close the pop-up as well.
    AddItems(drop, 1);
    CtlSendMsg73NoArg(drop);
    // An argument of 0 tells the frame that it has lost the focus.
    FrSendFrameMsg(FrResolve(drop), FR_MSG_FOCUS, 0, nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    CtlSendMsg73NoArg(drop);
    FrShow(drop, 0);
    EXPECT_FALSE(CtlDropListIsOpen(drop));
}

TEST_F(CtlDropList, TheArrowSquareLightsUpWhileOpen)
{
    const HFrame drop = Drop();
    AddItems(drop, 1);
    // The background's quads: {width, colour} of each solid texture.
    auto background = [&] {
        std::vector<std::pair<float, uint32_t>> quads;
        for (uint32_t id : LayerModels(drop, 0)) {
            const GrFakeModel& model = GrFakeModelRec(id);
            const GrFakeGeoset& geoset = GrFakeGeosetRec(model.geosets.at(0));
            float low = 1e9f, high = -1e9f;
            // A vertex takes five floats, of which x is the first.
            for (size_t v = 0; v < geoset.vertices.size(); v += 5) {
                low = std::min(low, geoset.vertices[v]);
                high = std::max(high, geoset.vertices[v]);
            }
            const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
            quads.emplace_back(high - low, GrFakeTextureRec(material.textures.at(0)).colour);
        }
        // Sorting by width puts the arrow square first, whatever the order of drawing.
        std::sort(quads.begin(), quads.end());
        return quads;
    };
    Update();
    using Quads = std::vector<std::pair<float, uint32_t>>;
    EXPECT_EQ(background(), (Quads {{20.0f, 0xFF404040u}, {80.0f, 0xFF202020u}}));
    CtlSendMsg73NoArg(drop);
    Update();
    // Of the two quads, together 100 wide, opening recolours just the arrow square.
    EXPECT_EQ(background(), (Quads {{20.0f, 0xFF8080FFu}, {80.0f, 0xFF202020u}}));
    // The built-in pop-up is a list on a black background.
    const std::vector<uint32_t> popupBackground = LayerModels(Popup(drop), 0);
    ASSERT_EQ(popupBackground.size(), 1u);
    const GrFakeMaterial& black = GrFakeMaterialRec(GrFakeModelRec(popupBackground[0]).materials.at(0));
    EXPECT_EQ(GrFakeTextureRec(black.textures.at(0)).colour, 0xFF000000u);
}

TEST_F(CtlDropList, ASkinPlacesThePopupWithItsOwnProcedureAndRestylesTheChosenText)
{
    const HFrame drop = Drop();
    std::vector<std::u16string> restyled;
    std::vector<Rect4> rects;
    // Plays the part of a skin on top of the drop list. Returning 0 marks the two skin messages as
    // handled; nullopt lets the others go on to the control's own procedure.
    Rec(1).handler = [&](const FrMsgRecord* record, uintptr_t arg, void* out) -> std::optional<uint32_t> {
        if (record->message == CTL_DROP_LIST_MSG_METRICS) {
            auto* const m = static_cast<CtlDropListMetrics*>(out);
            m->popupProc = RecProcAt(2);
            m->xShift = 4;
            m->widthChange = 10;
            m->yShiftLow = -2;
            m->yShiftHigh = 3;
            return 0;
        }
        if (record->message == CTL_DROP_LIST_MSG_TEXT) {
            const auto* const t = reinterpret_cast<const FrTextRecord*>(arg);
            restyled.emplace_back(t->text);
            rects.push_back({t->rect[0], t->rect[1], t->rect[2], t->rect[3]});
            return 0;
        }
        return std::nullopt;
    };
    // The recording procedure stands on the built-in pop-up procedure, so the skin's pop-up still
    // behaves as a list.
    Rec(2).base = CtlDropListPopupProc;
    FrAddProc(drop, RecProcAt(1), 0);
    AddItems(drop, 2);
    CtlSendMsg75(drop, 1);
    Update();
    EXPECT_EQ(restyled, (std::vector<std::u16string> {u"0:257"}));
    // The rect is 84 wide: 100 less the 16 of the arrow square.
    EXPECT_EQ(rects, (std::vector<Rect4> {{0, 0, 84, 20}})) << "the client area, the arrow square left out";
    EXPECT_TRUE(Texts(drop).empty()) << "the skin drew the text itself";

    CtlSendMsg73NoArg(drop);
    Update();
    const HFrame popup = Popup(drop);
    EXPECT_NE(FrHasProc(popup, RecProcAt(2)), 0u);
    // The hover procedure is attached to a skin's pop-up as well, not just to the built-in one.
    EXPECT_NE(FrHasProc(popup, CtlDropListHoverProc), 0u);
    const Rect4 outer = OuterOf(drop);
    // The left edge moves by 4 and the right by 10, so the pop-up is 106 wide. It is two rows, 20
    // units, high and its top lies 2 below the control, from yShiftLow.
    EXPECT_EQ(OuterOf(popup), (Rect4 {outer[0] + 4, outer[1] - 20 - 2, outer[2] + 10, outer[1] - 2}));
    FrDestroy(drop);

    // Near the bottom: above, with the high-side shift.
    const HFrame low = Drop(5);
    FrAddProc(low, RecProcAt(1), 0);
    AddItems(low, 2);
    CtlSendMsg73NoArg(low);
    Update();
    // Above the control yShiftHigh applies in place of yShiftLow and leaves a gap of 3.
    EXPECT_EQ(OuterOf(Popup(low))[1], OuterOf(low)[3] + 3);
}

TEST_F(CtlDropList, TheCreationParameterGivesItemsAndChoosesTheFirst)
{
    // Each text ends in a zero and one more zero ends the list, giving the two items 0x100 and
    // 0x101. No values come with them, so they read as 0.
    static const char16_t texts[] = {0x100, 0, 0x101, 0, 0};
    const HFrame drop = FrCreate(parent, 0, 5, CtlDropListProc, reinterpret_cast<uintptr_t>(texts), nullptr);
    EXPECT_EQ(CtlGetMsg68Ref(drop), 2u);
    EXPECT_EQ(Chosen(drop), 0);
    EXPECT_EQ(Text(drop, 1), u"0:257");
    EXPECT_EQ(CtlDropListGetItemValue(drop, 1), 0u);
    const HFrame empty = FrCreate(parent, 0, 6, CtlDropListProc, 0, nullptr);
    EXPECT_EQ(CtlGetMsg68Ref(empty), 0u);
    // Without a creation parameter there is no first item to choose, and the choice stays -1.
    EXPECT_EQ(Chosen(empty), -1);
}

TEST_F(CtlDropList, ATextSetChangeDecodesEveryItemAgain)
{
    TextFakeScript(0, 0x100, u"Yes");
    TextFakeScript(1, 0x100, u"Ja");
    const HFrame drop = Drop();
    AddItems(drop, 1);
    CtlSendMsg75(drop, 0);
    Update();
    EXPECT_EQ(Texts(drop), (std::vector<std::u16string> {u"Yes"}));
    // The language must change first: FrSetFontSet is what makes the control ask for its texts
    // again. The font set stays 0, and the flag alone has to be enough.
    TextFakeSetLanguage(1);
    FrSetFontSet(0, FR_FONTSET_FLAG);
    Update();
    EXPECT_EQ(Texts(drop), (std::vector<std::u16string> {u"Ja"}));
    EXPECT_EQ(Text(drop, 0), u"Ja");
}

// Counts the comparisons, to show that late texts really set off a sort.
uint32_t g_compared = 0;
// A result of 1 means that a belongs after b; equal texts give 0. The two checks hold the control
// to comparing just those items whose text has arrived.
uint32_t ByText(const char16_t* a, uint32_t, const char16_t* b, uint32_t)
{
    EXPECT_NE(*a, 0) << "an item without its text was compared";
    EXPECT_NE(*b, 0) << "an item without its text was compared";
    ++g_compared;
    return std::u16string_view(a) > std::u16string_view(b) ? 1u : 0u;
}
// Claims that a belongs after b in either order, so no arrangement can satisfy it.
uint32_t Always(const char16_t*, uint32_t, const char16_t*, uint32_t) { return 1; }

TEST_F(CtlDropList, SortingKeepsTheChosenItemChosen)
{
    const char16_t* const names[] = {u"pear", u"fig", u"apple", u"lime", u"date"};
    for (uint16_t i = 0; i < 5; ++i) TextFakeScript(0, static_cast<uint16_t>(0x100 + i), names[i]);
    const HFrame drop = Drop();
    AddItems(drop, 5);
    CtlSendMsg75(drop, 1);    // "fig"
    CtlSendMsg76(drop, reinterpret_cast<uintptr_t>(&ByText));
    const char16_t* const sorted[] = {u"apple", u"date", u"fig", u"lime", u"pear"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Text(drop, i), sorted[i]);
    // "fig" was chosen at index 1 and now stands at 2. The index follows the item, and since the
    // item is the same, no 6 is sent.
    EXPECT_EQ(Chosen(drop), 2);
    // "apple" was added third, with value 12.
    EXPECT_EQ(CtlDropListGetItemValue(drop, 0), 12u) << "values move with their items";
    EXPECT_TRUE(Notes(drop).empty());

    // Texts arriving late: each arrival sorts the arrived items; the choice follows.
    FrSendMsg(drop, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
    TextFakeAnswerAtOnce(false);
    // The comparison set by message 76 outlives the clear: it isn't sent again, yet the arriving
    // texts are sorted below.
    AddItems(drop, 5);
    // No text is there yet, so the items still stand in the order they were added and index 0 is
    // "pear". After the sort it is last, at 4.
    CtlSendMsg75(drop, 0);    // "pear"
    CtlSendMsg73NoArg(drop);
    g_compared = 0;
    TextFakeFlush();
    EXPECT_GT(g_compared, 0u);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Text(drop, i), sorted[i]);
    EXPECT_EQ(Chosen(drop), 4);
    EXPECT_EQ(Highlighted(drop), 4) << "the open pop-up follows the new order";
    EXPECT_TRUE(Notes(drop).empty()) << "the choice did not change";

    // A callback that contradicts itself ends without harm.
    CtlSendMsg76(drop, reinterpret_cast<uintptr_t>(&Always));
    // With such a callback no order can be expected, so the test asks just that the call returns
    // and the five items are still there.
    EXPECT_EQ(CtlGetMsg68Ref(drop), 5u);
}

} // namespace
