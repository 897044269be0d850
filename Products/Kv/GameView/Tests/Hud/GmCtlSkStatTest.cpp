// The skill-stat control: the value texts and icon cells of the stat kinds
// for skills of the table, the number standing left of the icon, the measure
// and a skill beyond the table.
#include <gtest/gtest.h>

#include <functional>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/GameView/GmTipNeighbour.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Text/ConstSkill.h"

namespace {

// Reads back what a text control holds. The copy stops at the first zero word or the end of the
// array, and one terminator is put back because HudTextDump takes zero-ended word lists.
std::string SkStatDump(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

// Gives an encoded text the same dump form as SkStatDump, so a string built in the test can be
// compared directly with what the control shows.
std::string SkStatDumpText(EncodedText t)
{
    std::vector<uint16_t> w(t, t + TextLength(t));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

// The first skill of the table whose record passes the test (0: none).
uint32_t SkStatFind(const std::function<bool(const ConstSkillRecord&)>& test)
{
    // The search starts at 1 because 0 is the answer for no match; callers check for it before
    // they use the id.
    for (uint32_t skill = 1; skill < CONST_SKILL_COUNT; ++skill)
        if (test(*ConstGetSkill(skill))) return skill;
    return 0;
}

class GmCtlSkStatTest : public HudKitTest {
protected:
    HFrame Stat(uint32_t skill, uint32_t stat)
    {
        // The control gets the address of this member, not of a local, so the record outlives the
        // call. A second Stat call overwrites it, which is why the tests destroy one control
        // before they create the next.
        param = {skill, stat};
        return FrCreate(parent, 0x300, int32_t(stat), GmCtlSkStatProc, reinterpret_cast<uintptr_t>(&param), nullptr);
    }
    GmCtlSkStatParam param{};
};

TEST_F(GmCtlSkStatTest, EachKindShowsItsValueAndIconCell)
{
    // Adrenaline a shows ceil(a / 25) (a skill whose adrenaline is no
    // multiple of 25 rounds up, when the table has one).
    uint32_t adrenal = SkStatFind([](const ConstSkillRecord& r) { return (r.costScaled & 0xFFFF) % 25 != 0; });
    // Falls back to any skill with adrenaline, so the test still runs when each amount is a
    // multiple of 25, though rounding up is then not exercised.
    if (adrenal == 0) adrenal = SkStatFind([](const ConstSkillRecord& r) { return (r.costScaled & 0xFFFF) != 0; });
    ASSERT_NE(adrenal, 0u) << "the table has a skill with adrenaline";
    const uint32_t a = ConstGetSkill(adrenal)->costScaled & 0xFFFF;
    const uint32_t energy = SkStatFind([](const ConstSkillRecord& r) { return ConstGetSkillValue(r.costStep) != 0; });
    const uint32_t sacrifice = SkStatFind([](const ConstSkillRecord& r) { return r.costText != 0; });
    const uint32_t cast = SkStatFind([](const ConstSkillRecord& r) { return r.time1 > 0.0f; });
    // One search that came back 0 makes the product 0, so this checks all three ids at once.
    ASSERT_NE(energy * sacrifice * cast, 0u);
    struct Case {
        uint32_t skill, stat;
        std::string text;
        int32_t cell;
    };
    // Adding 24 before the integer division rounds up: 30 gives 54 / 25 = 2, while 25 gives 49 /
    // 25 = 1. The row for stat 5 builds its text with the GmSk helpers, so it checks that the
    // control agrees with them, not the format itself. Stats 0 and 8 share one text and are told
    // apart by their cells.
    const Case cases[] = {
        {adrenal, 1, "id(4, num1=" + std::to_string((a + 24) / 25) + ")", 4},
        {adrenal, 2, "id(858, text10=id(4, num1=5))", 5},
        {energy, 3, "id(4, num1=" + std::to_string(ConstGetSkillValue(ConstGetSkill(energy)->costStep)) + ")", 1},
        {sacrifice, 4, "id(858, text10=id(4, num1=" + std::to_string(ConstGetSkill(sacrifice)->costText) + "))", 7},
        {cast, 5, SkStatDumpText(GmSkFormatQuarters(GmSkGetActivationTime(cast))), 2},
        {energy, 6, "id(4, num1=" + std::to_string(ConstGetSkill(energy)->value19) + ")", 3},
        {energy, 7, "id(5, num1=1)", 0},
        {energy, 0, "id(3)", 8},
        {energy, 8, "id(3)", 6},
        {energy, 9, "id(4, num1=" + std::to_string(ConstGetSkill(energy)->cost) + ")", 10},
    };
    for (const Case& c : cases) {
        const HFrame stat = Stat(c.skill, c.stat);
        EXPECT_EQ(SkStatDump(FrGetChildById(stat, 1)), c.text) << "stat " << c.stat;
        EXPECT_EQ(CtlImageListGetCell(FrGetChildById(stat, 0)), c.cell) << "stat " << c.stat;
        // The cell lookup is also asked directly, so it and the icon on screen must agree.
        EXPECT_EQ(GmCtlSkStatCell(c.stat), c.cell);
        EXPECT_NE(FrHasTip(stat), 0u) << "stat " << c.stat;
        FrDestroy(stat);
    }
}

TEST_F(GmCtlSkStatTest, TheNumberStandsLeftOfTheIconAndTheMeasureAddsThem)
{
    // Stat 6 shows value19, so this picks a skill whose number has at least two digits.
    const uint32_t skill = SkStatFind([](const ConstSkillRecord& r) { return r.value19 >= 10; });
    ASSERT_NE(skill, 0u);
    const HFrame stat = Stat(skill, 6);
    const HFrame icon = FrGetChildById(stat, 0);
    const HFrame text = FrGetChildById(stat, 1);
    const float available[2] = {500, 500};
    float whole[2] = {0, 0}, iconSize[2] = {0, 0}, textSize[2] = {0, 0};
    FrMeasure(stat, available, whole);
    FrMeasure(icon, available, iconSize);
    FrMeasure(text, available, textSize);
    ASSERT_GT(iconSize[0], 0.0f);
    ASSERT_GT(textSize[0], 0.0f);
    // The parts stand side by side: widths add up, while the height is that of the taller part.
    EXPECT_FLOAT_EQ(whole[0], iconSize[0] + textSize[0]);
    EXPECT_FLOAT_EQ(whole[1], std::max(iconSize[1], textSize[1]));

    const float pos[2] = {10, 20}, size[2] = {80, 40};
    FrSetPos(stat, pos, size);
    // The rectangles are read after a step, so that they reflect the position just set.
    Step();
    const float* const i = FrResolve(icon)->rect.outer;
    const float* const t = FrResolve(text)->rect.outer;
    const float* const s = FrResolve(stat)->rect.outer;
    // The icon at the right edge, centred on the height; the number to the
    // left of it, centred on the height less 4 at the top.
    EXPECT_NEAR(i[2], s[2], 1e-3f);
    EXPECT_NEAR(i[2] - i[0], iconSize[0], 1e-3f);
    EXPECT_NEAR((i[1] + i[3]) / 2, (s[1] + s[3]) / 2, 1e-3f);
    EXPECT_NEAR(t[2], i[0], 1e-3f);
    // With a height of 40, the icon's centre is 20 above the lower edge and the number's is 18, so
    // the number sits 2 lower.
    EXPECT_NEAR((t[1] + t[3]) / 2, (s[1] + s[3] - 4) / 2, 1e-3f);
    FrDestroy(stat);
}

TEST_F(GmCtlSkStatTest, ASkillBeyondTheTableLeavesTheControlEmpty)
{
    // The table search ends below CONST_SKILL_COUNT, so this is the first id past it. The frame
    // itself is still created and must be destroyed; it just has no icon, no text and no tip.
    const HFrame stat = Stat(CONST_SKILL_COUNT, 1);
    EXPECT_EQ(FrGetChildById(stat, 0), 0u);
    EXPECT_EQ(FrGetChildById(stat, 1), 0u);
    EXPECT_EQ(FrHasTip(stat), 0u);
    FrDestroy(stat);
}

} // namespace
