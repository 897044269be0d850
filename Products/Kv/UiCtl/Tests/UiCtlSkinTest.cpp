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
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

std::u16string NameOf(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    return name;
}

// The texture names of every content layer's models, in layer order.
std::vector<std::u16string> TexturesOf(HFrame frame)
{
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
    std::vector<uint32_t> out;
    for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), layer, &models);
        for (HGrModel model : models)
            if (const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model)); m.isText) out.push_back(m.colour);
    }
    return out;
}

bool Has(const std::vector<std::u16string>& names, uint32_t id)
{
    return std::find(names.begin(), names.end(), NameOf(id)) != names.end();
}

std::array<float, 4> Insets(HFrame frame)
{
    float insets[4] = {};
    FrGetInsets(frame, insets);
    return {insets[0], insets[1], insets[2], insets[3]};
}

class UiCtlSkinTest : public UiKitTest {
protected:
    void TearDown() override
    {
        // The named textures stay cached past the fake's reset otherwise.
        FrFlushTextureCache();
        UiKitTest::TearDown();
    }
    HFrame Place(HFrame frame, float w = 120, float h = 32)
    {
        const float pos[2] = {20, 20}, size[2] = {w, h};
        FrSetPos(frame, pos, size);
        Step();
        return frame;
    }
};

TEST_F(UiCtlSkinTest, ButtonArtCellsAndInsets)
{
    struct Texture {
        uint32_t param, style, enabled, active, id;
    };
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
    const Cell cells[] = {{1, 0, 0, 0}, {1, 0, 1, 1}, {1, 1, 0, 2}, {1, 1, 1, 3}, {0, 1, 0, 4}, {0, 0, 1, 5}};
    for (const Cell& c : cells) EXPECT_EQ(UiCtlBtnCheckCell(c.enabled, c.checked, c.pressed), c.cell);

    // Drawn: a framed button shows its border; hovered would add the
    // highlight, which a button away from the pointer does not.
    const HFrame framed = Place(FrCreate(0, UI_CTL_BTN_FRAMED | CTL_BTN_TOGGLE, 1, UiCtlBtnProc, 0, u"Framed"));
    EXPECT_EQ(TexturesOf(framed), (std::vector<std::u16string> {NameOf(UI_CTL_ART_BTN)}));
    EXPECT_EQ(Insets(framed), (std::array<float, 4> {10, 11, 10, 9}));
    FrSendMsg(framed, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
    EXPECT_EQ(Insets(framed), (std::array<float, 4> {11, 10, 9, 10}));   // active: {1, -1, -1, 1} added
    Step();
    EXPECT_TRUE(Has(TexturesOf(framed), UI_CTL_ART_BTN_ACTIVE));
    FrEnable(framed, 0);
    Step();
    EXPECT_TRUE(Has(TexturesOf(framed), UI_CTL_ART_BTN_DISABLED));

    const HFrame alt = Place(FrCreate(0, UI_CTL_BTN_FRAMED, 2, UiCtlBtnProc, UI_CTL_BTN_ALT_LOOK, u"Alt"));
    EXPECT_EQ(Insets(alt), (std::array<float, 4> {6, 5, 8, 6}));
    EXPECT_TRUE(Has(TexturesOf(alt), UI_CTL_ART_BTN_ALT));

    // Without the framed style no background, and the engine button's insets.
    const HFrame bare = Place(FrCreate(0, 0, 3, UiCtlBtnProc, 0, u"Bare"));
    EXPECT_FALSE(Has(TexturesOf(bare), UI_CTL_ART_BTN));
    EXPECT_EQ(Insets(bare), Insets(FrCreate(0, 0, 4, CtlBtnProc, 0, u"Engine")));

    float metrics[3] = {};
    FrSendMsg(framed, CTL_BTN_MSG_BOX_METRICS, 0, metrics);
    EXPECT_EQ((std::array<float, 3> {metrics[0], metrics[1], metrics[2]}), (std::array<float, 3> {18, 18, 4}));
}

TEST_F(UiCtlSkinTest, ButtonLeastWidths)
{
    const float available[2] = {1000, 1000};
    float plain[2] = {}, wide[2] = {}, wider[2] = {};
    FrMeasure(FrCreate(0, 0, 1, UiCtlBtnProc, 0, u"A"), available, plain);
    FrMeasure(FrCreate(0, 0, 2, UiCtlBtnProc, UI_CTL_BTN_MIN_100, u"B"), available, wide);
    FrMeasure(FrCreate(0, 0, 3, UiCtlBtnProc, UI_CTL_BTN_MIN_120, u"C"), available, wider);
    // FrMeasure adds the insets to the client width the skin raised.
    const std::array<float, 4> in = Insets(FrCreate(0, 0, 6, UiCtlBtnProc, 0, u"F"));
    const float sides = in[0] + in[2];
    ASSERT_LT(plain[0], 100.0f + sides);
    EXPECT_EQ(wide[0], 100.0f + sides);
    EXPECT_EQ(wider[0], 120.0f + sides);
    EXPECT_EQ(wide[1], plain[1]);

    // A button already wider keeps its width.
    const HFrame big = FrCreate(0, 0, 4, UiCtlBtnProc, UI_CTL_BTN_MIN_100, u"D");
    FrSendMsg(big, CTL_BTN_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(u"A caption well beyond one hundred and thirty units"),
              nullptr);
    float measured[2] = {};
    FrMeasure(big, available, measured);
    const HFrame same = FrCreate(0, 0, 5, UiCtlBtnProc, 0, u"E");
    FrSendMsg(same, CTL_BTN_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(u"A caption well beyond one hundred and thirty units"),
              nullptr);
    float base[2] = {};
    FrMeasure(same, available, base);
    ASSERT_GT(base[0], 130.0f);
    EXPECT_EQ(measured[0], base[0]);
}

TEST_F(UiCtlSkinTest, PanelArtAndInsetsByParameter)
{
    struct Case {
        uint32_t param, layer, id;
        std::array<float, 4> insets;
    };
    const Case cases[] = {
        {0, 0, UI_CTL_ART_PANEL, {6, 4, 6, 4}},
        {UI_CTL_PANEL_VARIANT_1, 0, UI_CTL_ART_PANEL_1, {6, 4, 6, 4}},
        {UI_CTL_PANEL_VARIANT_2, 0, UI_CTL_ART_PANEL_2, {6, 4, 6, 4}},
        {UI_CTL_PANEL_VARIANT_4, 0, UI_CTL_ART_PANEL_4, {6, 4, 6, 4}},
        {UI_CTL_PANEL_PLAIN | UI_CTL_PANEL_VARIANT_1, 0, UI_CTL_ART_PANEL_PLAIN, {4, 9, 4, 10}},
        {UI_CTL_PANEL_ALT, 9, UI_CTL_ART_PANEL_ALT, {0, 0, 0, 0}},
        {UI_CTL_PANEL_HALF, 0, UI_CTL_ART_PANEL, {6, 4, 6, 4}},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        const HFrame frame = FrCreate(0, 0, id++, nullptr, 0, u"Panel");
        FrAddProc(frame, UiCtlPanelProc, c.param);
        Place(frame, 100, 60);
        EXPECT_EQ(Insets(frame), c.insets);
        TArray<HGrModel> models;
        FrContentAppendLayer(FrResolve(frame), c.layer, &models);
        ASSERT_EQ(models.Count(), 1u);
        const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(models[0]));
        EXPECT_EQ(GrFakeTextureRec(GrFakeMaterialRec(m.materials.at(0)).textures.at(0)).name, NameOf(c.id));
        EXPECT_EQ(m.colour, (c.param & UI_CTL_PANEL_HALF) != 0 ? 0x80FFFFFFu : 0xFFFFFFFFu);
    }
}

TEST_F(UiCtlSkinTest, ScrollBarArtAndMetrics)
{
    const HFrame vertical = FrCreate(0, 0, 1, UiCtlScrollProc, 0, u"V");
    const HFrame horizontal = FrCreate(0, CTL_SCROLL_HORIZONTAL, 2, UiCtlScrollProc, 0, u"H");
    const int32_t range[2] = {0, 100};
    for (const HFrame bar : {vertical, horizontal}) {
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
    EXPECT_FALSE(Has(v, UI_CTL_ART_SCROLL_TRACK_H));
    EXPECT_TRUE(Has(h, UI_CTL_ART_SCROLL_TRACK_H));
    EXPECT_TRUE(Has(h, UI_CTL_ART_SCROLL_THUMB_H));
}

TEST_F(UiCtlSkinTest, EditArtByFocusAndReadOnlyAndTextColours)
{
    const HFrame edit = Place(FrCreate(0, 0, 1, UiCtlEditProc, 0, u"Edit"), 120, 24);
    FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u"abc"), nullptr);
    EXPECT_EQ(Insets(edit), (std::array<float, 4> {6, 3, 6, 3}));
    Step();
    EXPECT_TRUE(Has(TexturesOf(edit), UI_CTL_EDIT_ART));
    FrSetFocus(edit);
    Step();
    EXPECT_TRUE(Has(TexturesOf(edit), UI_CTL_EDIT_ART_FOCUS));
    EXPECT_FALSE(Has(TexturesOf(edit), UI_CTL_EDIT_ART));
    const std::vector<uint32_t> enabled = TextColoursOf(edit);
    ASSERT_FALSE(enabled.empty());
    EXPECT_EQ(enabled[0], 0xFFF0F0F0u);

    FrSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY, 1, nullptr);
    FrInvalidate(edit);
    Step();
    EXPECT_TRUE(Has(TexturesOf(edit), UI_CTL_EDIT_ART)) << "read-only shows the plain art even with the focus";
    EXPECT_FALSE(Has(TexturesOf(edit), UI_CTL_EDIT_ART_FOCUS));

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
    const Case cases[] = {
        {2, 0x00030000, 7}, {3, 0x00030000, 18}, {1, 0, 0}, {1, 5, 1}, {4, 1, 4},
        {0, 0x00030000, -1}, {5, 1, -1}, {1, 0x00010000, -1},   // the last: logged, no indicator
    };
    for (const Case& c : cases) EXPECT_EQ(UiCtlEditImeCell(c.mode, c.status), c.cell) << c.mode << " " << c.status;
}

TEST_F(UiCtlSkinTest, ListLookRecord)
{
    const HFrame list = FrCreate(0, 0, 1, UiCtlListProc, 0, u"List");
    CtlListMetrics metrics{};
    FrSendMsg(list, CTL_LIST_MSG_METRICS, 0, &metrics);
    EXPECT_EQ(metrics.barProc, UiCtlScrollProc);
    EXPECT_EQ((std::array<float, 6> {metrics.insets[0], metrics.insets[1], metrics.insets[2], metrics.insets[3],
                                     metrics.rowGap, metrics.columnGap}),
              (std::array<float, 6> {4, 2, 4, 2, 2, 2}));
}

} // namespace
