// The dialog frame on the kit's framework over the graphics engine's
// recording fake: insets and hit codes by flags, the close key under flag
// preference 69, closing by key, the placement broadcast, the background
// colour and the body art it selects, the close box's cells and the title
// text; the yes/no question built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"

// The preference store sends a character's stored block through the
// character client, which these tests do not link: the sends are counted.
uint32_t g_prefBlocksSent = 0;
void CharCliSendPrefsBlock(uint32_t, const void*) { ++g_prefBlocksSent; }

namespace {

std::u16string NameOf(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    return name;
}

// The texture names of one content layer's models.
std::vector<std::u16string> TexturesOf(HFrame frame, uint32_t layer)
{
    std::vector<std::u16string> out;
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    for (HGrModel model : models) {
        const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
        if (m.materials.empty()) continue;
        const GrFakeMaterial& material = GrFakeMaterialRec(m.materials[0]);
        if (!material.textures.empty()) out.push_back(GrFakeTextureRec(material.textures[0]).name);
    }
    return out;
}

// The models of one content layer.
std::vector<HGrModel> ModelsOf(HFrame frame, uint32_t layer)
{
    std::vector<HGrModel> out;
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    for (HGrModel model : models) out.push_back(model);
    return out;
}

// The lowest texture coordinate u of a model's first geoset.
float MinU(HGrModel model)
{
    const GrFakeGeoset& g = GrFakeGeosetRec(GrFakeModelRec(GrFakeIdOf(model)).geosets.at(0));
    float u = 1e9f;
    for (size_t i = 3; i < g.vertices.size(); i += 5) u = std::min(u, g.vertices[i]);
    return u;
}

// The base below the dialog: records the messages that reach it and answers
// the close query with g_refuse.
std::vector<uint32_t> g_baseSeen;
uint32_t g_refuse = 0;
uint32_t BaseProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    g_baseSeen.push_back(record->message);
    if (record->message == FR_MSG_CLOSE_QUERY && out != nullptr) *static_cast<uint32_t*>(out) = g_refuse;
    return FrCallBaseProc(record, arg, out);
}

// A listener of the placement broadcast.
std::vector<HFrame> g_placed;
uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_CTL_DLG_MSG_PLACED) g_placed.push_back(*reinterpret_cast<const HFrame*>(arg));
    return FrCallBaseProc(record, arg, out);
}

class UiCtlDlgTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();
        PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
        g_baseSeen.clear();
        g_placed.clear();
        g_refuse = 0;
    }
    void TearDown() override
    {
        PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
        UiKitTest::TearDown();
    }
    // A 200 x 100 frame with the dialog pushed over a recording base.
    HFrame Dialog(uint32_t flags)
    {
        const HFrame frame = FrCreate(0, 0, 1, BaseProc, 0, u"Dlg");
        FrAddProc(frame, UiCtlDlgProc, flags);
        const float pos[2] = {40, 40}, size[2] = {200, 100};
        FrSetPos(frame, pos, size);
        Step();
        return frame;
    }
    static uint32_t Hit(HFrame frame, float x, float y)
    {
        uint32_t code = 1;
        FrHitTestMsg hit = {x, y, 200, 100, &code};
        FrSendFrameMsg(FrResolve(frame), FR_MSG_HIT_OUTER, reinterpret_cast<uintptr_t>(&hit), &code);
        return code;
    }
    static uint32_t Keys(HFrame frame) { return UiKitSnapshot(frame).keys; }
};

TEST_F(UiCtlDlgTest, InsetsAndHitCodesByFlags)
{
    // Points on a 200 x 100 frame: the grip corner, the low and high
    // corners of the plain close box, the low corner of the title style's
    // close box, a title band point, a body point, and a point right of the
    // plain box inside the title style's box.
    const float points[7][2] = {{190, 10}, {174, 86}, {189, 101}, {176, 82}, {20, 95}, {100, 50}, {190, 86}};
    struct Case {
        uint32_t flags;
        std::array<float, 4> insets;   // left, bottom, right, top
        std::array<uint32_t, 7> codes;
    };
    const Case cases[] = {
        {0x00, {14, 16, 14, 10}, {1, 1, 1, 1, 1, 1, 1}},
        {0x01, {14, 16, 14, 16}, {1, 2, 2, 1, 1, 1, 1}},
        {0x21, {9, 10, 9, 16}, {1, 2, 2, 1, 1, 1, 1}},
        {0x20, {9, 10, 9, 3}, {1, 1, 1, 1, 1, 1, 1}},
        {0x40, {14, 16, 14, 30}, {1, 12, 1, 12, 12, 1, 12}},
        {0x41, {14, 16, 14, 30}, {1, 12, 1, 2, 12, 1, 2}},
        {0x08, {14, 16, 14, 30}, {9, 12, 1, 12, 12, 1, 12}},
        {0x10, {14, 16, 14, 30}, {10, 12, 1, 12, 12, 1, 12}},
        {0x59, {14, 16, 14, 30}, {6, 12, 1, 2, 12, 1, 2}},
        {0x63, {9, 10, 9, 23}, {1, 12, 1, 2, 12, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        const HFrame frame = Dialog(c.flags);
        float insets[4] = {};
        FrGetInsets(frame, insets);
        EXPECT_EQ((std::array<float, 4> {insets[0], insets[1], insets[2], insets[3]}), c.insets);
        std::array<uint32_t, 7> codes {};
        for (size_t i = 0; i < 7; ++i) codes[i] = Hit(frame, points[i][0], points[i][1]);
        EXPECT_EQ(codes, c.codes);
        const auto reached = [&](uint32_t m) { return std::count(g_baseSeen.begin(), g_baseSeen.end(), m) != 0; };
        EXPECT_FALSE(reached(FR_MSG_INSETS));
        EXPECT_FALSE(reached(FR_MSG_HIT_OUTER));
        FrDestroy(frame);
        Step();
        g_baseSeen.clear();
    }
}

TEST_F(UiCtlDlgTest, GripWinsOverTheCloseBox)
{
    // On a frame 20 high the title close box (y from 2 to 18 below the top)
    // lies within the grip's 24 units.
    const HFrame frame = Dialog(0x49);
    uint32_t code = 1;
    FrHitTestMsg hit = {200 - 20, 10, 200, 20, &code};
    FrSendFrameMsg(FrResolve(frame), FR_MSG_HIT_OUTER, reinterpret_cast<uintptr_t>(&hit), &code);
    EXPECT_EQ(code, 9u);
    hit.x = 200 - 40;   // left of the grip, in the close box's row: nothing there, the band
    code = 1;
    FrSendFrameMsg(FrResolve(frame), FR_MSG_HIT_OUTER, reinterpret_cast<uintptr_t>(&hit), &code);
    EXPECT_EQ(code, 12u);
}

TEST_F(UiCtlDlgTest, CloseKeyFollowsPreference69AndClosesUnlessRefused)
{
    const HFrame open = Dialog(0x01);
    const HFrame noKey = Dialog(0x03);
    EXPECT_EQ(Keys(open), 1u);
    EXPECT_EQ(Keys(noKey), 0u);
    PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 1);
    EXPECT_EQ(Keys(open), 0u);
    PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
    EXPECT_EQ(Keys(open), 1u);
    EXPECT_EQ(Keys(noKey), 0u);

    FrKeyRecord key = {UI_CTL_DLG_CLOSE_KEY, 0, 0};
    g_refuse = 1;
    FrSendFrameMsg(FrResolve(open), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    ASSERT_EQ(FrIsValid(open), 1u) << "a refused close leaves the dialog open";
    g_refuse = 0;
    FrSendFrameMsg(FrResolve(open), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
    EXPECT_EQ(FrIsValid(open), 0u);
}

TEST_F(UiCtlDlgTest, PlacementBroadcastUnlessBit2)
{
    const HFrame listener = FrCreate(0, 0, 9, ListenerProc, 0, u"Listener");
    FrRegisterMsg(listener, UI_CTL_DLG_MSG_PLACED);
    const HFrame remembered = Dialog(0x41);
    const HFrame forgotten = Dialog(0x45);
    for (const uint32_t message : {uint32_t(FR_MSG_MOVE_END), uint32_t(FR_MSG_SIZE_END)}) {
        FrSendFrameMsg(FrResolve(remembered), message, 0, nullptr);
        FrSendFrameMsg(FrResolve(forgotten), message, 0, nullptr);
    }
    EXPECT_EQ(g_placed, (std::vector<HFrame> {remembered, remembered}));
}

TEST_F(UiCtlDlgTest, ColourFillAndBodyArt)
{
    struct Case {
        uint32_t flags, colour;
        uint32_t body;   // the body border's texture
        bool fill;
    };
    const Case cases[] = {
        {0x41, 0x00000000, UI_CTL_DLG_ART_BODY, false},
        {0x41, 0xFF203040, UI_CTL_DLG_ART_BODY, true},
        {0x48, 0x00FFFFFF, UI_CTL_DLG_ART_RESIZE_W, false},
        {0x50, 0x00FFFFFF, UI_CTL_DLG_ART_RESIZE_H, false},
        {0x58, 0x00FFFFFF, UI_CTL_DLG_ART_RESIZE_BOTH, false},
        {0x58, 0x80FFFFFF, UI_CTL_DLG_ART_RESIZE_FILLED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.colour);
        const HFrame frame = Dialog(c.flags);
        FrSendMsg(frame, UI_CTL_DLG_MSG_COLOUR, c.colour, nullptr);
        Step();
        EXPECT_EQ(TexturesOf(frame, 1), (std::vector<std::u16string> {NameOf(UI_CTL_DLG_ART_TITLE), NameOf(c.body)}));
        EXPECT_EQ(ModelsOf(frame, 0).size(), c.fill ? 1u : 0u);
        if (c.fill) {
            const GrFakeMaterial& m = GrFakeMaterialRec(GrFakeModelRec(GrFakeIdOf(ModelsOf(frame, 0)[0])).materials.at(0));
            EXPECT_EQ(GrFakeTextureRec(m.textures.at(0)).colour, c.colour);
        }
        // The same colour again rebuilds nothing.
        GrFakeCalls().clear();
        FrSendMsg(frame, UI_CTL_DLG_MSG_COLOUR, c.colour, nullptr);
        Step();
        EXPECT_TRUE(GrFakeCallsOf("GrGeosetCreate").empty());
        FrDestroy(frame);
        Step();
    }
}

TEST_F(UiCtlDlgTest, PlainStyleTint)
{
    const HFrame plain = Dialog(0x80);
    EXPECT_EQ(TexturesOf(plain, 1), (std::vector<std::u16string> {NameOf(UI_CTL_DLG_ART_PLAIN)}));
    const std::vector<HGrModel> border = ModelsOf(plain, 1);
    ASSERT_EQ(border.size(), 1u);
    EXPECT_EQ(GrFakeModelRec(GrFakeIdOf(border[0])).colour, 0x50FFFFFFu);
}

TEST_F(UiCtlDlgTest, CloseBoxCellsFollowHoverAndPress)
{
    // Cells from the pressed and hovered non-client codes.
    struct Case {
        uint32_t pressed, hovered, cell;
    };
    const Case cases[] = {{0, 0, 0}, {0, 2, 1}, {2, 2, 2}, {2, 0, 0}, {12, 2, 1}, {2, 12, 0}};
    for (const Case& c : cases) EXPECT_EQ(UiCtlDlgCloseBoxCell(c.pressed, c.hovered), c.cell) << c.pressed << " " << c.hovered;

    // At rest the box shows cell 0 (16 wide in a 64-wide sheet) in layer 2,
    // 16 x 16 at the title style's offsets from the top-right corner.
    const HFrame frame = Dialog(0x41);
    const std::vector<HGrModel> box = ModelsOf(frame, 2);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_LT(MinU(box[0]), 0.25f);
    const HFrame none = Dialog(0x40);
    EXPECT_TRUE(ModelsOf(none, 2).empty());
}

TEST_F(UiCtlDlgTest, TitleWithHintIsCutTo64Characters)
{
    char16_t out[64];
    UiCtlDlgFormatTitle(u"Map", u"M", out);
    EXPECT_EQ(std::u16string(out), u"Map  [M]");
    UiCtlDlgFormatTitle(u"Map", u"", out);
    EXPECT_EQ(std::u16string(out), u"Map");
    const std::u16string longTitle(60, u'a');
    UiCtlDlgFormatTitle(longTitle.c_str(), u"Ctrl+M", out);
    EXPECT_EQ(std::u16string(out), longTitle + u"  [");
}

// Every text a frame and its descendants draw.
void AllTexts(const UiKitNode& node, std::vector<std::u16string>* out)
{
    out->insert(out->end(), node.texts.begin(), node.texts.end());
    for (const UiKitNode& child : node.children) AllTexts(child, out);
}

std::vector<std::u16string> TextsOf(HFrame frame)
{
    std::vector<std::u16string> out;
    AllTexts(UiKitSnapshot(frame), &out);
    return out;
}

bool Draws(HFrame frame, const std::u16string& text)
{
    const std::vector<std::u16string> texts = TextsOf(frame);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(UiCtlDlgTest, YesNoQuestionCaptionsItsButtonsAndReplacesTheOneThere)
{
    const HFrame parent = FrCreate(0, 0, 1, BaseProc, 0, u"Asker");
    const float pos[2] = {0, 0}, size[2] = {320, 240};
    FrSetPos(parent, pos, size);
    const HFrame first = UiCtlDlgAskYesNo(parent, 7, 0x25000, TextEncodeId(501));
    ASSERT_NE(first, 0u);
    Step();
    EXPECT_EQ(FrGetChildById(parent, 7), first);
    EXPECT_EQ(FrTestStyle(first, 0x25000), 0x25000u);
    EXPECT_TRUE(Draws(first, u"T501{}"));
    const HFrame yes = FrGetChildById(first, DLG_MSG_BUTTON_6);
    const HFrame no = FrGetChildById(first, DLG_MSG_BUTTON_4);
    ASSERT_NE(yes, 0u);
    ASSERT_NE(no, 0u);
    EXPECT_TRUE(Draws(yes, u"T25{}")) << "button 6 says yes";
    EXPECT_TRUE(Draws(no, u"T26{}")) << "button 4 says no";
    EXPECT_EQ(FrGetChildById(first, DLG_MSG_BUTTON_5), 0u) << "no third button";

    // A second question of the same id takes the first one's place.
    const HFrame second = UiCtlDlgAskYesNo(parent, 7, 0x25000, TextEncodeId(502));
    ASSERT_NE(second, 0u);
    Step();
    EXPECT_EQ(FrIsValid(first), 0u);
    EXPECT_EQ(FrGetChildById(parent, 7), second);
    EXPECT_TRUE(Draws(second, u"T502{}"));
    EXPECT_FALSE(Draws(second, u"T501{}"));
}

} // namespace
