// The visibility lists: the shown value of every kind over flag words (one
// table), and a list on the kit's frames with the real drop menu: the
// character module's change broadcast moving the button's icon, the
// entries, a choice of the current value (nothing sent) and of others (the
// option's bits under the kind's mask).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/Windows/Inventory/InvVisibility.h"
#include "Products/Kv/Windows/Inventory/Tests/InvTestSupport.h"

namespace {

TEST(InvVisibilityRules, ShownValueByKindAndFlagWord)
{
    struct Row {
        uint32_t kind;
        uint32_t flags;
        uint32_t value;
    };
    // Bits of other kinds never matter.
    const Row rows[] = {
        {0, 0x3, 0},    {0, 0xFD, 2},  {0, 0x2, 5},  {0, 0xFC, 6}, {1, 0xC, 0},   {1, 0x4, 2},   {1, 0xF8, 4},
        {1, 0xF3, 3},   {2, 0x30, 1},  {2, 0x1F, 2}, {2, 0x20, 4}, {2, 0xCF, 3},  {3, 0xC0, 1},  {3, 0x7F, 2},
        {3, 0x80, 4},   {3, 0x3F, 5},
    };
    for (const Row& r : rows)
        EXPECT_EQ(InvVisibilityValue(r.kind, r.flags), r.value) << r.kind << " " << std::hex << r.flags;
    EXPECT_EQ(InvVisibilityMask(2), 48u);
    EXPECT_EQ(InvVisibilityOptionText(1), 89054u);
    EXPECT_EQ(InvVisibilityOptionText(7), 99835u);
    EXPECT_EQ(InvVisibilityKindText(3), 89053u);
}

class InvVisibilityTest : public InvTest {
protected:
    void MakeList(uint32_t kind, uint32_t flags)
    {
        InvKit().visibilityFlags = flags;
        list = FrCreate(parent, 0, 30, InvVisibilityStatusProc, kind, u"VisHelm");
        float size[2] = {};
        const float open[2] = {100, 100};
        FrMeasure(list, open, size);
        const float pos[2] = {40, 180};
        FrSetPos(list, pos, size);
        FrSendMsg(FrGetChildById(list, 0), UI_CTL_DROP_MSG_BUTTON, 0, &button);
        Step();
    }
    void ClickOn(HFrame frame)
    {
        float c[2];
        Centre(frame, c);
        MoveTo(c[0], c[1]);
        Press(c[0], c[1]);
        Release(c[0], c[1]);
        Step();
    }
    HFrame PopUp() const { return FrGetChildById(FrGetChildById(list, 0), UI_CTL_DROP_LIST_ID); }
    HFrame Entry(int32_t i) const
    {
        HFrame entry = 0;
        FrSendMsg(PopUp(), CTL_FRAMELIST_MSG_FRAME, uint32_t(i), &entry);
        return entry;
    }
    // The icon cells (list file 157730) the button draws, as pixel origins.
    std::vector<uint32_t> ButtonIconCells() const
    {
        UiKitSnapshot(button);
        std::vector<uint32_t> cells;
        for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer) {
            TArray<HGrModel> models;
            FrContentAppendLayer(FrResolve(button), layer, &models);
            for (HGrModel model : models) {
                const GrFakeModel& rec = GrFakeModelRec(GrFakeIdOf(model));
                if (rec.isText || rec.materials.empty() || rec.geosets.empty()) continue;
                const GrFakeMaterial& material = GrFakeMaterialRec(rec.materials[0]);
                if (material.textures.empty() || GrFakeTextureRec(material.textures[0]).name != Name(157730)) continue;
                const std::vector<float>& v = GrFakeGeosetRec(rec.geosets[0]).vertices;
                float u0 = 1, v0 = 1;
                for (size_t k = 0; k + 4 < v.size(); k += 5) {
                    u0 = std::min(u0, v[k + 3]);
                    v0 = std::min(v0, v[k + 4]);
                }
                // Five 24-pixel cells a row in a 128 x 64 sheet.
                cells.push_back(uint32_t(u0 * 128) / 24 + 5 * (uint32_t(v0 * 64) / 24));
            }
        }
        return cells;
    }
    static std::u16string Name(uint32_t file)
    {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(file, name);
        return name;
    }

    HFrame list = 0, button = 0;
};

TEST_F(InvVisibilityTest, BroadcastMovesTheIconAndChoicesSendTheOptionsBits)
{
    // Helm bits 01 (value 2); the cape's bits are set and do not count.
    MakeList(1, 0x4 | 0x3);
    ASSERT_NE(button, 0u);
    EXPECT_EQ(ButtonIconCells(), std::vector<uint32_t>{2}) << "value 2: icon 1, closed cell 2";

    // Another kind's change leaves the list; its own moves the icon (value 4: icon 2, cell 4).
    const StateMsgPair cape{3, 0};
    FrBroadcastMsg(UI_MSG_VISIBILITY, &cape, nullptr);
    Step();
    EXPECT_EQ(ButtonIconCells(), std::vector<uint32_t>{2});
    const StateMsgPair helm{12, 8};
    FrBroadcastMsg(UI_MSG_VISIBILITY, &helm, nullptr);
    Step();
    EXPECT_EQ(ButtonIconCells(), std::vector<uint32_t>{4});

    ClickOn(button);
    ASSERT_NE(PopUp(), 0u);
    std::vector<std::string> offered;
    for (int32_t i = 0; i < 4; ++i) {
        const HFrame entry = Entry(i);
        ASSERT_NE(entry, 0u) << i;
        std::string caption;
        for (const UiKitNode& child : UiKitSnapshot(entry).children)
            for (const std::u16string& t : child.texts) caption += std::string(t.begin(), t.end());
        offered.push_back(std::to_string(FrGetUserValue(entry)) + "/" + caption);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"0/T812{}", "2/T813{}", "4/T814{}", "3/T816{}"}));

    // The current value (4) sends nothing; 2 sends bits 4 under mask 12, 0 (all) bits 12.
    ClickOn(Entry(2));
    EXPECT_TRUE(InvKitCalls("visibility").empty()) << "the current value sends nothing";
    ClickOn(button);
    ClickOn(Entry(1));
    EXPECT_EQ(InvKitCalls("visibility"), std::vector<std::string>{"visibility 4 12"});
    ClickOn(button);
    ClickOn(Entry(0));
    EXPECT_EQ(InvKitCalls("visibility"), (std::vector<std::string>{"visibility 4 12", "visibility 12 12"}));
    EXPECT_EQ(ButtonIconCells(), std::vector<uint32_t>{4}) << "a choice lets the button go and keeps its icon";
}

TEST_F(InvVisibilityTest, TheButtonsTipNamesTheKindAndTheShownOption)
{
    // Helm at bits 10 (value 4, text 814); kind text 811.
    MakeList(1, 0x8);
    ASSERT_NE(button, 0u);
    // The tip shown while the pointer rests on the button, as its encoded words.
    const auto tipText = [this] { return ShownTip(button); };
    const auto expected = [](uint32_t option) {
        const TextParam param = TextParam::Text(10, TextEncodeId(option));
        const EncodedText text = TextEncodeIdPairs(811, &param, 1);
        return std::u16string(text, text + TextLength(text));
    };
    EXPECT_EQ(tipText(), expected(814));
    const StateMsgPair helm{12, 4};
    FrBroadcastMsg(UI_MSG_VISIBILITY, &helm, nullptr);
    Step();
    EXPECT_EQ(tipText(), expected(813)) << "value 2";
}

TEST_F(InvVisibilityTest, ClosingLetsTheButtonGoAndKeepsItsIcon)
{
    // Costume piece 2 at bits 10 (value 4: icon 2, closed cell 4, open cell 5).
    MakeList(3, 0x80);
    ASSERT_NE(button, 0u);
    EXPECT_NE(FrHasTip(button), 0u) << "the button names the kind and the shown option";
    ClickOn(button);
    ASSERT_NE(PopUp(), 0u);
    EXPECT_EQ(ButtonIconCells(), std::vector<uint32_t>{5}) << "open";
    // A click outside the pop-up closes it: the box turns off, its icon stays.
    MoveTo(2, 2);
    Press(2, 2);
    Release(2, 2);
    Step();
    Step();
    EXPECT_EQ(PopUp(), 0u);
    EXPECT_EQ(ButtonIconCells(), std::vector<uint32_t>{4});
    ClickOn(button);
    EXPECT_NE(PopUp(), 0u) << "one click opens it again";
    ClickOn(Entry(1));
    EXPECT_EQ(PopUp(), 0u);
    EXPECT_EQ(ButtonIconCells(), std::vector<uint32_t>{4}) << "a choice lets it go too";
    ClickOn(button);
    EXPECT_NE(PopUp(), 0u) << "and one click opens it again";
}

}  // namespace
