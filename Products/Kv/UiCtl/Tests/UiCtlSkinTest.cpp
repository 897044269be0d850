// The front end's control skins on the kit's framework over the graphics
// engine's recording fake: the button's art, check-box cells, insets and
// least widths; the panel's art and insets by parameter; the scroll bar's
// arrow cells and metrics; the edit box's art by focus and read-only state,
// its text colours and the input-method indicator's cells; the list's
// entry colours and look record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlIme.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Builds the expected texture name for an art id, so the tests compare encoded file names rather
// than ids. The return converts the character array to a string, which copies up to the
// terminator.
std::u16string NameOf(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    return name;
}

// The texture names of every content layer's models, in layer order.
std::vector<std::u16string> TexturesOf(HFrame frame)
{
    // Text models and models without a material are skipped, and a model adds only the first
    // texture of its first material. A model with several textures therefore still counts as one
    // entry, and the result can be compared with an exact list of drawn pieces.
    std::vector<std::u16string> out;
    for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        for (HGrModel model : models) {
            const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
            if (m.isText || m.materials.empty()) continue;
            const GrFakeMaterial& material = GrFakeMaterialRec(m.materials[0]);
            if (!material.textures.empty()) out.push_back(GrFakeTextureRec(material.textures[0]).name);
        }
    }
    return out;
}

// The colours of a frame's text models.
std::vector<uint32_t> TextColoursOf(HFrame frame)
{
    // One entry per text model, duplicates included. Comparing with a one-element list therefore
    // also checks that the frame draws a single text.
    std::vector<uint32_t> out;
    for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        for (HGrModel model : models)
            if (const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model)); m.isText) out.push_back(m.colour);
    }
    return out;
}

// The texture names of the models of one layer.
std::vector<std::u16string> LayerTextures(HFrame frame, uint32_t layer)
{
    // Same filter as TexturesOf, but for one layer. The tests use it where the layer matters, and
    // compare the whole list or its size so that an extra model in that layer fails too.
    std::vector<std::u16string> out;
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    for (HGrModel model : models) {
        const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
        if (!m.isText && !m.materials.empty() && !GrFakeMaterialRec(m.materials[0]).textures.empty())
            out.push_back(GrFakeTextureRec(GrFakeMaterialRec(m.materials[0]).textures[0]).name);
    }
    return out;
}

// The input method's state event as the context dispatches it: the event
// layer keeps it, and the framework hands it to the focused frame.
void ImeStateEvent(uint32_t status, uint32_t mode)
{
    // The payload is a zero word, then status, then mode. The parameters here are in that same
    // order, while UiCtlEditImeCell takes the mode first, so take care when passing values between
    // the two.
    const uint32_t words[3] = {0, status, mode};
    // The stored state is updated before the framework sees the event, so a frame that reads the
    // stored state while handling it finds the new values and not the previous ones.
    EvtInputUpdate(EVT_IME_STATE, sizeof words, words);
    int32_t consumed = 0;
    const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_IME_STATE, sizeof words, &consumed, nullptr};
    FrOnWindowState(&event, words);
}

// Order and other entries do not matter here. It suits frames that draw several textures, where an
// exact list would tie the test to unrelated art.
bool Has(const std::vector<std::u16string>& names, uint32_t id)
{
    return std::find(names.begin(), names.end(), NameOf(id)) != names.end();
}

// Returns the four insets as an array so that they can be compared and printed as one value.
// Elements 0 and 2 are the horizontal sides: ButtonLeastWidths adds them to a client width.
std::array<float, 4> Insets(HFrame frame)
{
    float insets[4] = {};
    FrGetInsets(frame, insets);
    return {insets[0], insets[1], insets[2], insets[3]};
}

class UiCtlSkinTest : public UiKitTest {
protected:
    // Gives the frame a position and size and then steps the kit, so the content can be inspected
    // straight after the call. Any later change of state needs its own Step before the drawn
    // models are read again.
    HFrame Place(HFrame frame, float w = 120, float h = 32)
    {
        const float pos[2] = {20, 20}, size[2] = {w, h};
        FrSetPos(frame, pos, size);
        Step();
        return frame;
    }
};

// Checks the two pure rule functions as tables first, then the same rules on live buttons, so a
// failure shows whether the rule or its use by the control is wrong.
TEST_F(UiCtlSkinTest, ButtonArtCellsAndInsets)
{
    struct Texture {
        uint32_t param, style, enabled, active, id;
    };
    // Disabled wins over active, as the third row shows. With parameter 0 either style bit, 0x1000
    // or 0x100000, selects the keys art; with parameter 1 the 0x1000 bit changes nothing and the
    // alternative art stays.
    const Texture textures[] = {
        {0, 0, 1, 0, UI_CTL_ART_BTN},
        {0, 0, 1, 1, UI_CTL_ART_BTN_ACTIVE},
        {0, 0, 0, 1, UI_CTL_ART_BTN_DISABLED},
        {0, 0x1000, 1, 0, UI_CTL_ART_BTN_KEYS},
        {0, 0x100000, 1, 1, UI_CTL_ART_BTN_KEYS_ACTIVE},
        {1, 0, 1, 0, UI_CTL_ART_BTN_ALT},
        {1, 0x1000, 1, 1, UI_CTL_ART_BTN_ALT_ACTIVE},
        {1, 0, 0, 0, UI_CTL_ART_BTN_ALT_DISABLED},
    };
    for (const Texture& t : textures)
        EXPECT_EQ(UiCtlBtnTexture(t.param, t.style, t.enabled, t.active), t.id) << t.param << " " << t.style;

    struct Cell {
        uint32_t enabled, checked, pressed, cell;
    };
    // For an enabled box the cell is 2 * checked + pressed, so checked and pressed gives 3. A
    // disabled box uses cells 4 and 5, outside that range.
    const Cell cells[] = {{1, 0, 0, 0}, {1, 0, 1, 1}, {1, 1, 0, 2}, {1, 1, 1, 3}, {0, 1, 0, 4}, {0, 0, 1, 5}};
    for (const Cell& c : cells) EXPECT_EQ(UiCtlBtnCheckCell(c.enabled, c.checked, c.pressed), c.cell);

    // Drawn: a framed button shows its border; hovered would add the
    // highlight, which a button away from the pointer does not.
    const HFrame framed = Place(FrCreate(0, UI_CTL_BTN_FRAMED | CTL_BTN_TOGGLE, 1, UiCtlBtnProc, 0, u"Framed"));
    // The whole list is compared, not just membership, so a highlight or any second textured model
    // would fail here.
    EXPECT_EQ(TexturesOf(framed), (std::vector<std::u16string> {NameOf(UI_CTL_ART_BTN)}));
    EXPECT_EQ(Insets(framed), (std::array<float, 4> {10, 11, 10, 9}));
    // The insets are read without a Step, so they must follow the check state at once and not wait
    // for a redraw. The sums stay the same, 10 + 10 = 11 + 9 across and 11 + 9 = 10 + 10 along the
    // other axis: the content shifts by one unit and its area keeps its size.
    FrSendMsg(framed, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
    EXPECT_EQ(Insets(framed), (std::array<float, 4> {11, 10, 9, 10}));   // active: {1, -1, -1, 1} added
    Step();
    EXPECT_TRUE(Has(TexturesOf(framed), UI_CTL_ART_BTN_ACTIVE));
    // The button is still checked here, so this repeats on a live frame the table's rule that the
    // disabled art wins over the active art.
    FrEnable(framed, 0);
    Step();
    EXPECT_TRUE(Has(TexturesOf(framed), UI_CTL_ART_BTN_DISABLED));

    const HFrame alt = Place(FrCreate(0, UI_CTL_BTN_FRAMED, 2, UiCtlBtnProc, UI_CTL_BTN_ALT_LOOK, u"Alt"));
    EXPECT_EQ(Insets(alt), (std::array<float, 4> {6, 5, 8, 6}));
    EXPECT_TRUE(Has(TexturesOf(alt), UI_CTL_ART_BTN_ALT));

    // Without the framed style no background, and the engine button's insets.
    const HFrame bare = Place(FrCreate(0, 0, 3, UiCtlBtnProc, 0, u"Bare"));
    EXPECT_FALSE(Has(TexturesOf(bare), UI_CTL_ART_BTN));
    // The expected value comes from a plain engine button made on the spot, so the test holds the
    // two equal without fixing the engine's own numbers.
    EXPECT_EQ(Insets(bare), Insets(FrCreate(0, 0, 4, CtlBtnProc, 0, u"Engine")));

    float metrics[3] = {};
    // The framed button is checked and disabled by now; the metrics are expected to be the fixed
    // values 18, 18 and 4 in that state.
    FrSendMsg(framed, CTL_BTN_MSG_BOX_METRICS, 0, metrics);
    EXPECT_EQ((std::array<float, 3> {metrics[0], metrics[1], metrics[2]}), (std::array<float, 3> {18, 18, 4}));
}

TEST_F(UiCtlSkinTest, ButtonLeastWidths)
{
    // Large enough that the available space does not limit the small captions, which leaves the
    // minimum width as the only thing that can widen them.
    const float available[2] = {1000, 1000};
    float plain[2] = {}, wide[2] = {}, wider[2] = {};
    FrMeasure(FrCreate(0, 0, 1, UiCtlBtnProc, 0, u"A"), available, plain);
    FrMeasure(FrCreate(0, 0, 2, UiCtlBtnProc, UI_CTL_BTN_MIN_100, u"B"), available, wide);
    FrMeasure(FrCreate(0, 0, 3, UiCtlBtnProc, UI_CTL_BTN_MIN_120, u"C"), available, wider);
    // FrMeasure adds the insets to the client width the skin raised.
    const std::array<float, 4> in = Insets(FrCreate(0, 0, 6, UiCtlBtnProc, 0, u"F"));
    const float sides = in[0] + in[2];
    // Guards the next two checks: if the one-letter button were already 100 units wide inside its
    // insets, the equalities below would not show that the minimum had any effect.
    ASSERT_LT(plain[0], 100.0f + sides);
    EXPECT_EQ(wide[0], 100.0f + sides);
    EXPECT_EQ(wider[0], 120.0f + sides);
    // The minimum applies to the width only; the height must stay that of the plain button.
    EXPECT_EQ(wide[1], plain[1]);

    // A button already wider keeps its width.
    const HFrame big = FrCreate(0, 0, 4, UiCtlBtnProc, UI_CTL_BTN_MIN_100, u"D");
    // The label travels as a pointer in the message's integer parameter, hence the cast.
    FrSendMsg(big, CTL_BTN_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(u"A caption well beyond one hundred and thirty units"),
              nullptr);
    float measured[2] = {};
    FrMeasure(big, available, measured);
    // The reference button has the same caption but no minimum. Equal widths then show that the
    // minimum is a lower bound and is not added to the natural width.
    const HFrame same = FrCreate(0, 0, 5, UiCtlBtnProc, 0, u"E");
    FrSendMsg(same, CTL_BTN_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(u"A caption well beyond one hundred and thirty units"),
              nullptr);
    float base[2] = {};
    FrMeasure(same, available, base);
    // Makes sure the caption really exceeds the minimum. The measured width includes the insets,
    // so the limit is 130 and not 100, which leaves 30 units for the sides.
    ASSERT_GT(base[0], 130.0f);
    EXPECT_EQ(measured[0], base[0]);
}

TEST_F(UiCtlSkinTest, PanelArtAndInsetsByParameter)
{
    struct Case {
        uint32_t param, layer, id;
        std::array<float, 4> insets;
    };
    // The plain flag wins over a variant given with it and brings its own insets. The ALT panel is
    // the one that draws on layer 9, and it has no insets. The HALF flag keeps the default art and
    // insets and changes only the model's colour, which is checked at the end of the loop.
    const Case cases[] = {
        {0, 0, UI_CTL_ART_PANEL, {6, 4, 6, 4}},
        {UI_CTL_PANEL_VARIANT_1, 0, UI_CTL_ART_PANEL_1, {6, 4, 6, 4}},
        {UI_CTL_PANEL_VARIANT_2, 0, UI_CTL_ART_PANEL_2, {6, 4, 6, 4}},
        {UI_CTL_PANEL_VARIANT_4, 0, UI_CTL_ART_PANEL_4, {6, 4, 6, 4}},
        {UI_CTL_PANEL_PLAIN | UI_CTL_PANEL_VARIANT_1, 0, UI_CTL_ART_PANEL_PLAIN, {4, 9, 4, 10}},
        {UI_CTL_PANEL_ALT, 9, UI_CTL_ART_PANEL_ALT, {0, 0, 0, 0}},
        {UI_CTL_PANEL_HALF, 0, UI_CTL_ART_PANEL, {6, 4, 6, 4}},
    };
    // The frames all hang under parent 0 and are not destroyed inside the loop, so each one gets
    // an id of its own.
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        // The frame starts without a procedure and the panel skin is added afterwards, so the
        // case's parameter reaches the skin through FrAddProc and not through FrCreate.
        const HFrame frame = FrCreate(0, 0, id++, nullptr, 0, u"Panel");
        FrAddProc(frame, UiCtlPanelProc, c.param);
        Place(frame, 100, 60);
        EXPECT_EQ(Insets(frame), c.insets);
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), c.layer, &models);
        // Must stop the test on failure, because the next line indexes the first model. It also
        // states that the panel is a single model in its layer.
        ASSERT_EQ(models.Count(), 1u);
        const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(models[0]));
        EXPECT_EQ(GrFakeTextureRec(GrFakeMaterialRec(m.materials.at(0)).textures.at(0)).name, NameOf(c.id));
        // HALF changes only the top byte, from 0xFF to 0x80; the lower three bytes stay at 0xFF.
        EXPECT_EQ(m.colour, (c.param & UI_CTL_PANEL_HALF) != 0 ? 0x80FFFFFFu : 0xFFFFFFFFu);
    }
}

TEST_F(UiCtlSkinTest, ScrollBarArtAndMetrics)
{
    const HFrame vertical = FrCreate(0, 0, 1, UiCtlScrollProc, 0, u"V");
    const HFrame horizontal = FrCreate(0, CTL_SCROLL_HORIZONTAL, 2, UiCtlScrollProc, 0, u"H");
    const int32_t range[2] = {0, 100};
    for (const HFrame bar : {vertical, horizontal}) {
        // Range and page are set before Place, so the step inside Place already draws with them.
        // The range is passed by address and has to outlive the call.
        FrSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(range), nullptr);
        FrSendMsg(bar, CTL_SCROLL_MSG_SET_PAGE, 10, nullptr);
    }
    Place(vertical, 16, 120);
    Place(horizontal, 120, 16);
    float metrics[2] = {};
    FrSendMsg(vertical, CTL_SCROLL_MSG_METRICS, 0, metrics);
    EXPECT_EQ((std::array<float, 2> {metrics[0], metrics[1]}), (std::array<float, 2> {16, 16}));
    const std::vector<std::u16string> v = TexturesOf(vertical), h = TexturesOf(horizontal);
    EXPECT_TRUE(Has(v, UI_CTL_ART_SCROLL_TRACK_V));
    EXPECT_TRUE(Has(v, UI_CTL_ART_SCROLL_THUMB_V));
    // The style bit alone picks the direction of the art. This check catches a bar that draws the
    // horizontal track as well as its own.
    EXPECT_FALSE(Has(v, UI_CTL_ART_SCROLL_TRACK_H));
    EXPECT_TRUE(Has(h, UI_CTL_ART_SCROLL_TRACK_H));
    EXPECT_TRUE(Has(h, UI_CTL_ART_SCROLL_THUMB_H));
}

TEST_F(UiCtlSkinTest, EditArtByFocusAndReadOnlyAndTextColours)
{
    const HFrame edit = Place(FrCreate(0, 0, 1, UiCtlEditProc, 0, u"Edit"), 120, 24);
    // The text is needed for the colour checks further down: they read the first text model, and
    // without one TextColoursOf would return an empty list.
    FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u"abc"), nullptr);
    EXPECT_EQ(Insets(edit), (std::array<float, 4> {6, 3, 6, 3}));
    Step();
    EXPECT_TRUE(Has(TexturesOf(edit), UI_CTL_EDIT_ART));
    FrSetFocus(edit);
    Step();
    EXPECT_TRUE(Has(TexturesOf(edit), UI_CTL_EDIT_ART_FOCUS));
    // Focus has to replace the plain art, not draw over it, so both the presence of one and the
    // absence of the other are checked.
    EXPECT_FALSE(Has(TexturesOf(edit), UI_CTL_EDIT_ART));
    const std::vector<uint32_t> enabled = TextColoursOf(edit);
    ASSERT_FALSE(enabled.empty());
    EXPECT_EQ(enabled[0], 0xFFF0F0F0u);

    FrSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY, 1, nullptr);
    // The test asks for the redraw itself, so it does not depend on the read-only message causing
    // one.
    FrInvalidate(edit);
    Step();
    EXPECT_TRUE(Has(TexturesOf(edit), UI_CTL_EDIT_ART)) << "read-only shows the plain art even with the focus";
    EXPECT_FALSE(Has(TexturesOf(edit), UI_CTL_EDIT_ART_FOCUS));

    // The edit is still read-only at this point, so the grey text is checked for an edit that is
    // both read-only and disabled.
    FrEnable(edit, 0);
    Step();
    const std::vector<uint32_t> disabled = TextColoursOf(edit);
    ASSERT_FALSE(disabled.empty());
    EXPECT_EQ(disabled[0], 0xFFA0A0A0u);
}

TEST_F(UiCtlSkinTest, InputMethodIndicatorCells)
{
    struct Case {
        uint32_t mode, status;
        int32_t cell;
    };
    // -1 stands for no indicator. Mode 1 depends on the status: 0 gives cell 0, 5 gives cell 1,
    // and 0x00010000 gives none. Modes 0 and 5 give none with the status values listed.
    const Case cases[] = {
        {2, 0x00030000, 7}, {3, 0x00030000, 18}, {1, 0, 0}, {1, 5, 1}, {4, 1, 4},
        {0, 0x00030000, -1}, {5, 1, -1}, {1, 0x00010000, -1},   // the last: logged, no indicator
    };
    for (const Case& c : cases) EXPECT_EQ(UiCtlEditImeCell(c.mode, c.status), c.cell) << c.mode << " " << c.status;
}

TEST_F(UiCtlSkinTest, ListLookRecord)
{
    const HFrame list = FrCreate(0, 0, 1, UiCtlListProc, 0, u"List");
    // Zero-initialised, so a field the skin does not fill shows up as 0 or null in the comparisons
    // below.
    CtlListMetrics metrics{};
    FrSendMsg(list, CTL_LIST_MSG_METRICS, 0, &metrics);
    EXPECT_EQ(metrics.barProc, UiCtlScrollProc);
    EXPECT_EQ((std::array<float, 6> {metrics.insets[0], metrics.insets[1], metrics.insets[2], metrics.insets[3],
                                     metrics.rowGap, metrics.columnGap}),
              (std::array<float, 6> {4, 2, 4, 2, 2, 2}));
}

TEST_F(UiCtlSkinTest, DropListArtLookRecordAndEntryColours)
{
    struct Texture {
        uint32_t open, enabled, id;
    };
    // Open wins over disabled: an open list shows the open art whether or not it is enabled. The
    // end of this test depends on that rule.
    for (const Texture& t : {Texture {0, 1, UI_CTL_ART_DROP}, Texture {0, 0, UI_CTL_ART_DROP_DISABLED},
                             Texture {1, 1, UI_CTL_ART_DROP_OPEN}, Texture {1, 0, UI_CTL_ART_DROP_OPEN}})
        EXPECT_EQ(UiCtlDropListTexture(t.open, t.enabled), t.id) << t.open << " " << t.enabled;

    const HFrame drop = FrCreate(0, 0, 1, UiCtlDropListProc, 0, u"Drop");
    for (uint32_t id : {1u, 2u}) CtlDropListAddItem(drop, reinterpret_cast<const char16_t*>(TextEncodeId(id)), id);
    // Chooses an entry so that the closed control has a text to draw; the colour checks below
    // expect exactly one.
    FrSendMsg(drop, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
    Place(drop, 120, 24);
    EXPECT_EQ(Insets(drop), (std::array<float, 4> {14, 9, 36, 11}));
    EXPECT_TRUE(Has(TexturesOf(drop), UI_CTL_ART_DROP));
    EXPECT_FALSE(Has(TexturesOf(drop), UI_CTL_ART_HIGHLIGHT)) << "no pointer over it: no highlight";
    EXPECT_EQ(TextColoursOf(drop), (std::vector<uint32_t> {0xFFFFFFFFu}));
    CtlDropListMetrics metrics{};
    FrSendMsg(drop, CTL_DROP_LIST_MSG_METRICS, 0, &metrics);
    EXPECT_EQ(metrics.popupProc, UiCtlDropListFrameProc);
    EXPECT_EQ((std::array<float, 4> {metrics.xShift, metrics.widthChange, metrics.yShiftLow, metrics.yShiftHigh}),
              (std::array<float, 4> {4, -4, 5, -5}));

    FrSendMsg(drop, CTL_DROP_LIST_MSG_OPEN, 0, nullptr);
    Step();
    EXPECT_TRUE(Has(TexturesOf(drop), UI_CTL_ART_DROP_OPEN));
    const HFrame popup = FrGetChildById(drop, 0);
    // Opening is expected to create the popup as child 0. The test stops here if it did not, since
    // the next checks read that frame.
    ASSERT_NE(popup, 0u);
    EXPECT_EQ(Insets(popup), (std::array<float, 4> {4, 4, 4, 2}));
    EXPECT_TRUE(Has(TexturesOf(popup), UI_CTL_ART_DROP_FRAME));
    // Closed before it is disabled, because an open list keeps the open art even when disabled and
    // the disabled art would not appear.
    FrSendMsg(drop, CTL_DROP_LIST_MSG_CLOSE, 0, nullptr);
    FrEnable(drop, 0);
    Step();
    EXPECT_TRUE(Has(TexturesOf(drop), UI_CTL_ART_DROP_DISABLED));
    EXPECT_EQ(TextColoursOf(drop), (std::vector<uint32_t> {0xFFA0A0A0u}));
}

TEST_F(UiCtlSkinTest, PageLookRecordPanelsAndTabs)
{
    const HFrame control = FrCreate(0, 0, 1, UiCtlPageProc, 0, u"Pages");
    // Every field starts as something other than null or 0, so the checks below show that the
    // message with parameter 1 really clears the record and does not just leave it alone.
    CtlPageMetrics plain{UiCtlPageProc, UiCtlPageProc, 1, 1, 1, 1, 1};
    FrSendMsg(control, CTL_PAGE_MSG_METRICS, 1, &plain);
    EXPECT_EQ(plain.pageProc, nullptr);
    EXPECT_EQ(plain.tabProc, nullptr);
    EXPECT_EQ((std::array<float, 5> {plain.firstX, plain.tabGap, plain.pageGap, plain.tabHeight, plain.minTabWidth}),
              (std::array<float, 5> {}));
    // The same message with parameter 0 has to return the front end's look instead of an empty
    // record.
    CtlPageMetrics look{};
    FrSendMsg(control, CTL_PAGE_MSG_METRICS, 0, &look);
    EXPECT_EQ(look.pageProc, UiCtlPagePanelProc);
    EXPECT_EQ(look.tabProc, UiCtlPageTabProc);
    EXPECT_EQ((std::array<float, 5> {look.firstX, look.tabGap, look.pageGap, look.tabHeight, look.minTabWidth}),
              (std::array<float, 5> {8, 0, -2, 26, 0}));

    // Adds pages 0 and 1 with text ids 10 and 11. Page 1 is then shown, so its tab is the selected
    // one in the checks below and page 0's tab is the other.
    for (int32_t p : {0, 1}) CtlPageAddPage(control, TextEncodeId(uint32_t(10 + p)), 0, p, nullptr, 0);
    FrSendMsg(control, CTL_PAGE_MSG_SHOW, 1, nullptr);
    Place(control, 200, 120);
    EXPECT_EQ(Insets(control), (std::array<float, 4> {}));
    HFrame page = 0;
    FrSendMsg(control, CTL_PAGE_MSG_PAGE, 1, &page);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(Insets(page), (std::array<float, 4> {8, 8, 8, 12}));
    EXPECT_EQ(LayerTextures(page, 0), (std::vector<std::u16string> {NameOf(UI_CTL_ART_PAGE_PANEL)}));
    // A tab's child id is the bitwise complement of its page id: page 1 has tab -2 and page 0 has
    // tab -1.
    const HFrame selected = FrGetChildById(control, ~1), other = FrGetChildById(control, ~0);
    // Both tabs reserve 16 units in total along the second axis, 4 + 12 and 2 + 14, so selecting a
    // tab moves its caption by 2 units without changing the room it has.
    EXPECT_EQ(Insets(selected), (std::array<float, 4> {16, 4, 16, 12}));
    EXPECT_EQ(Insets(other), (std::array<float, 4> {16, 2, 16, 14}));
    EXPECT_EQ(LayerTextures(selected, 0), (std::vector<std::u16string> {NameOf(UI_CTL_ART_PAGE_TAB_SELECTED)}));
    EXPECT_EQ(LayerTextures(other, 0), (std::vector<std::u16string> {NameOf(UI_CTL_ART_PAGE_TAB)}));
    EXPECT_EQ(TextColoursOf(other), (std::vector<uint32_t> {0xFFFFFFFFu}));
    FrEnable(other, 0);
    Step();
    EXPECT_EQ(TextColoursOf(other), (std::vector<uint32_t> {0xFFA0A0A0u}));
}

TEST_F(UiCtlSkinTest, PanelInsetsHitCodesAndArt)
{
    struct Case {
        FrProc proc;
        uint32_t param;
        std::array<float, 4> insets;
        std::array<float, 2> inBox;   // offsets from the top-right corner
        uint32_t border;
    };
    // The offsets are added to the corner of a 100 x 60 frame. The tip's box at {-20, -20} starts
    // at (80, 40), the hint's at {-18, -26} starts at (82, 34). Cases without a box leave the
    // offset at zero, and their probes expect the preset code throughout. The close box enlarges
    // only the fourth inset.
    const Case cases[] = {
        {UiCtlTipProc, 0, {7, 9, 7, 9}, {}, UI_CTL_ART_TIP},
        {UiCtlTipProc, UI_CTL_PANEL_CLOSE_BOX, {7, 9, 7, 20}, {-20, -20}, UI_CTL_ART_TIP},
        {UiCtlHintProc, 0, {10, 12, 10, 12}, {}, UI_CTL_ART_HINT},
        {UiCtlHintProc, UI_CTL_PANEL_CLOSE_BOX | UI_CTL_HINT_VARIANT_1, {10, 12, 10, 26}, {-18, -26},
         UI_CTL_ART_HINT_1},
        {UiCtlHintProc, UI_CTL_HINT_VARIANT_2, {10, 12, 10, 12}, {}, UI_CTL_ART_HINT_2},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        const HFrame frame = Place(FrCreate(0, 0, id++, c.proc, c.param, u"Panel"), 100, 60);
        EXPECT_EQ(Insets(frame), c.insets);
        // The border is expected alone in layer 1 and the close box alone in layer 2, so each
        // layer's list is compared separately.
        EXPECT_EQ(LayerTextures(frame, 1), (std::vector<std::u16string> {NameOf(c.border)}));
        const bool box = (c.param & UI_CTL_PANEL_CLOSE_BOX) != 0;
        EXPECT_EQ(LayerTextures(frame, 2).size(), box ? 1u : 0u) << "the close box";
        // The box's lower-left corner hits, one unit outside it keeps the preset code.
        const auto hit = [&](float x, float y) {
            // Starts at 1, so a handler that leaves the code untouched returns 1 and only a hit on
            // the box turns it into 2. The record and the message's result pointer both refer to
            // this variable.
            uint32_t code = 1;
            FrHitTestMsg msg = {100 + x, 60 + y, 100, 60, &code};
            FrSendFrameMsg(FrResolve(frame), FR_MSG_HIT_OUTER, reinterpret_cast<uintptr_t>(&msg), &code);
            return code;
        };
        EXPECT_EQ(hit(c.inBox[0], c.inBox[1]), box ? 2u : 1u);
        // The box is 16 units wide. For the tip this probe is at (95.5, 55.5), still inside; the
        // last probe below is at x = 96 and already misses, so the far edge does not belong to the
        // box.
        EXPECT_EQ(hit(c.inBox[0] + 15.5f, c.inBox[1] + 15.5f), box ? 2u : 1u);
        EXPECT_EQ(hit(c.inBox[0] - 1, c.inBox[1]), 1u);
        EXPECT_EQ(hit(c.inBox[0] + 16, c.inBox[1]), 1u);
    }

    // A light panel with a background colour: its fill and the filled border.
    const HFrame tip = Place(FrCreate(0, 0, id++, UiCtlTipProc, 0, u"Tip"), 100, 60);
    // The colour is passed by value in the message parameter. Setting it has two effects to check:
    // the border in layer 1 changes to the filled art, and a single fill model appears in layer 0.
    FrSendMsg(tip, UI_CTL_DLG_MSG_COLOUR, 0x80102030, nullptr);
    Step();
    EXPECT_EQ(LayerTextures(tip, 1), (std::vector<std::u16string> {NameOf(UI_CTL_ART_TIP_FILLED)}));
    TArray<HGrModel> fill;
    FrContentAppendLayer(FrResolve(tip), 0, &fill);
    EXPECT_EQ(fill.Count(), 1u);
}

TEST_F(UiCtlSkinTest, ExpandBannerAndHeaderBar)
{
    const HFrame expand = Place(FrCreate(0, 0, 1, UiCtlBtnExpandProc, 0, u"Expand"), 16, 16);
    // The frame is created with style 0, so both bits must have been added by the skin. Comparing
    // with the full mask fails if either one is absent.
    EXPECT_EQ(FrTestStyle(expand, 0x6000), 0x6000u) << "a check box toggled on the press";
    EXPECT_EQ(Insets(expand), (std::array<float, 4> {}));
    EXPECT_TRUE(Has(TexturesOf(expand), UI_CTL_ART_EXPAND));

    // The creation parameter is the banner's encoded text, passed as a pointer; the frame then
    // draws it with the skin's colour and font.
    const HFrame banner = FrCreate(0, 0, 2, UiCtlBannerTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(7)), u"B");
    Place(banner, 200, 32);
    EXPECT_EQ(Insets(banner), (std::array<float, 4> {12, 8, 12, 8}));
    EXPECT_EQ(LayerTextures(banner, 2), (std::vector<std::u16string> {NameOf(UI_CTL_ART_BANNER)}));
    EXPECT_EQ(TextColoursOf(banner), (std::vector<uint32_t> {0xFFFFFFFFu}));
    EXPECT_EQ(FrGetFontIndex(banner), 8u);

    const HFrame bar = Place(FrCreate(0, 0x300, 3, UiCtlHeaderBarProc, 0, u"Bar"), 200, 20);
    EXPECT_EQ(LayerTextures(bar, 0), (std::vector<std::u16string> {NameOf(UI_CTL_ART_HEADER_BAR)}));
}

TEST_F(UiCtlSkinTest, EditLookRecordsAndInputMethodIndicator)
{
    const HFrame edit = Place(FrCreate(0, CTL_EDIT_IME, 1, UiCtlEditProc, 0, u"Edit"), 120, 24);
    CtlEditProcs procs{};
    FrSendMsg(edit, CTL_EDIT_MSG_PROCS, 0, &procs);
    EXPECT_EQ(procs.candidates, UiCtlImeCandProc);
    EXPECT_EQ(procs.reading, UiCtlImeReadingProc);
    EXPECT_EQ(procs.scrollBar, UiCtlScrollProc);
    CtlEditWarning warning{};
    FrSendMsg(edit, CTL_EDIT_MSG_WARNING, 0, &warning);
    ASSERT_NE(warning.text, nullptr);
    // The warning is compared by length and content, not by pointer, so the skin may return its
    // own copy of the encoded text.
    EXPECT_EQ(TextLength(warning.text), TextLength(TextEncodeId(42)));
    EXPECT_TRUE(std::equal(warning.text, warning.text + TextLength(warning.text), TextEncodeId(42)));
    EXPECT_EQ(warning.proc, UiCtlTipProc);

    // The indicator follows the input method's state the event layer keeps,
    // and only on the focused edit.
    struct Case {
        uint32_t mode, status;
        bool drawn;
    };
    const Case cases[] = {{2, 0x00030000, true}, {3, 0x00030000, true}, {1, 0, true},
                          {0, 0, false},         {5, 1, false},          {1, 0x00010000, false}};
    // The pass without focus must come first, since nothing in the loop takes the focus away
    // again. All six cases expect no indicator in that pass, and the three marked as drawn expect
    // one in the second.
    for (const bool focus : {false, true}) {
        if (focus) FrSetFocus(edit);
        for (const Case& c : cases) {
            ImeStateEvent(c.status, c.mode);
            // Confirms that the event layer took the state before the drawing is judged, so a lost
            // event is not mistaken for a wrong indicator.
            ASSERT_EQ(EvtGetImeMode(), c.mode);
            ASSERT_EQ(EvtGetImeStatus(), c.status);
            Step();
            EXPECT_EQ(Has(TexturesOf(edit), UI_CTL_EDIT_ART_IME), focus && c.drawn)
                << focus << " " << c.mode << " " << c.status;
        }
    }
}

TEST_F(UiCtlSkinTest, InputMethodWindowsAndSelectableText)
{
    const HFrame cand = FrCreate(0, 0, 1, UiCtlImeCandProc, 0, u"Cand");
    CtlImeCandParams params{};
    // Asks the candidate window which procedures and measures it uses for its parts. The zeroed
    // record makes any field left unfilled fail its comparison.
    FrSendMsg(cand, CTL_IME_MSG_PARAMS, 0, &params);
    EXPECT_EQ(params.next, UiCtlImeNextBtnProc);
    EXPECT_EQ(params.prev, UiCtlImePrevBtnProc);
    EXPECT_EQ(params.item, UiCtlImeCandItemProc);
    EXPECT_EQ(params.scrollBar, UiCtlScrollProc);
    EXPECT_EQ(params.pageText, UiCtlImeTextProc);
    EXPECT_EQ((std::array<float, 6> {params.gapAfterPrev, params.gapAfterBar, params.gapAfterPageText,
                                     params.numberWidthSide, params.minWidthStacked, params.numberWidthStacked}),
              (std::array<float, 6> {2, 3, 6, 16, 60, 24}));
    const HFrame reading = FrCreate(0, 0, 2, UiCtlImeReadingProc, 0, u"Reading");
    // Both input method windows are expected to share the look of panel variant 2, so one loop
    // checks them with the same values.
    for (const HFrame window : {Place(cand, 80, 40), Place(reading, 80, 40)}) {
        EXPECT_EQ(Insets(window), (std::array<float, 4> {6, 4, 6, 4})) << "the panel's insets";
        EXPECT_EQ(LayerTextures(window, 0), (std::vector<std::u16string> {NameOf(UI_CTL_ART_PANEL_2)}));
    }

    const HFrame next = Place(FrCreate(0, 0, 3, UiCtlImeNextBtnProc, 0, u"Next"), 32, 32);
    const HFrame prev = Place(FrCreate(0, 0, 4, UiCtlImePrevBtnProc, 0, u"Prev"), 32, 32);
    EXPECT_EQ(UiKitDrawnTexts(next), (std::vector<std::u16string> {u">"}));
    EXPECT_EQ(UiKitDrawnTexts(prev), (std::vector<std::u16string> {u"<"}));
    EXPECT_EQ(Insets(next), (std::array<float, 4> {4, 4, 4, 4}));

    // A selectable row: its colours by state and the selection border.
    const HFrame row = FrCreate(0, 0, 5, UiCtlSelectableTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(3)), u"R");
    Place(row, 100, 20);
    EXPECT_EQ(Insets(row), (std::array<float, 4> {1, 0, 1, 2}));
    EXPECT_EQ(TextColoursOf(row), (std::vector<uint32_t> {0xFFF0F0F0u}));
    // The row is made selectable before it is selected. Up to here it showed the normal text
    // colour, which the check above has already read for comparison.
    FrSendMsg(row, CTL_SELTEXT_MSG_SET_SELECTABLE, 1, nullptr);
    FrSendMsg(row, CTL_SELTEXT_MSG_SELECT, 0, nullptr);
    Step();
    EXPECT_EQ(TextColoursOf(row), (std::vector<uint32_t> {0xFFFFEAB8u}));
    EXPECT_EQ(LayerTextures(row, 5), (std::vector<std::u16string> {NameOf(UI_ART_BORDER_1)}));
    EXPECT_TRUE(LayerTextures(row, 0).empty()) << "the engine's grey selection is not drawn";
    // Nothing deselects the row first, so the grey here shows that the disabled colour wins over
    // the selection colour.
    FrEnable(row, 0);
    Step();
    EXPECT_EQ(TextColoursOf(row), (std::vector<uint32_t> {0xFFA0A0A0u}));
}

} // namespace
