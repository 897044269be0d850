// The character-kind choice panel on the UI kit: dimmed cards and the
// preselection by the account's chapters, the restriction notes, and what
// "Next", "Back" and a confirmed card report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTex.h"
#include "Products/Kv/Ui/Tests/Select/SelectFakes.h"
#include "Products/Kv/Ui/Tests/Select/SelectKit.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"

namespace {

constexpr uint32_t kClickSound = 175328;

class UiCharKindChoiceTest : public SelectTest {
protected:
    void Make(uint32_t access, uint32_t set)
    {
        SelectFakes().chapterAccess = access;
        SelectFakes().chapterSet = set;
        panel = FrCreate(parent, 128, 2, UiCharKindChoiceProc, 0, nullptr);
        ASSERT_NE(panel, 0u);
        Step();
        cards = FrGetChildById(panel, UI_KIND_CARDS);
        ASSERT_NE(cards, 0u);
    }
    int32_t Chosen() const
    {
        int32_t index = -2;
        FrSendMsg(cards, UI_CARD_MSG_SELECTED, 0, &index);
        return index;
    }
    // The card control reports card i as current (shown) or not.
    void Current(int32_t i, bool shown)
    {
        UiCardNote note{shown ? 1u : 0u, i};
        FrNotifyParent(cards, UI_CARD_NOTE_HOVER, reinterpret_cast<uintptr_t>(&note), 0);
    }
    HFrame panel = 0, cards = 0;
};

TEST_F(UiCharKindChoiceTest, WithoutChaptersBothCardsAreDimmedAndNothingIsPreselected)
{
    Make(0, 0);
    const std::vector<std::vector<float>>& adjusts = SelectFakes().adjusts;
    ASSERT_EQ(adjusts.size(), 2u);
    for (const std::vector<float>& a : adjusts) EXPECT_EQ(std::vector<float>(a.begin() + 1, a.end()), (std::vector<float>{0, 1.0f, 0, 0.3f, 0.7f}));
    EXPECT_EQ(Chosen(), -1);

    // The current card's note fades in over half a second, and out again.
    Current(1, true);
    const HFrame note = FrGetChildById(panel, UI_KIND_NOTE_PVP);
    ASSERT_NE(note, 0u);
    EXPECT_EQ(FrGetChildById(panel, UI_KIND_NOTE_PVM), 0u);
    Steps(10, 25);
    EXPECT_GT(FrGetAlpha(note), 0.2f);
    EXPECT_LT(FrGetAlpha(note), 0.8f);
    Steps(20, 25);
    EXPECT_FLOAT_EQ(FrGetAlpha(note), 1.0f);
    Current(1, false);
    Steps(30, 25);
    EXPECT_FLOAT_EQ(FrGetAlpha(note), 0.0f);
    Current(0, true);
    EXPECT_NE(FrGetChildById(panel, UI_KIND_NOTE_PVM), 0u);
}

TEST_F(UiCharKindChoiceTest, AvailableKindsAreNotDimmedAndTheFirstIsPreselected)
{
    Make(0, 4);
    EXPECT_EQ(SelectFakes().adjusts.size(), 1u) << "only card 0 dimmed";
    // The dimmed card's picture is loaded dynamic (adjusting a texture needs
    // it), the other one plain; the frame loads other pictures too, so only
    // the two cards' files count.
    std::vector<GrFakeCall> loads;
    for (const GrFakeCall& call : GrFakeCallsOf("GrTextureLoad")) {
        const std::u16string name = call.ids.at(0) != 0 ? GrFakeTextureRec(uint32_t(call.ids.at(0))).name : u"";
        for (const uint32_t card : {164471u, 164473u}) {
            char16_t cardName[FILE_ID_NAME_CHARS];
            FileIdName(card, cardName);
            if (name == cardName) loads.push_back(call);
        }
    }
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].ids.at(1), uint64_t(GR_TEX_DYNAMIC));
    EXPECT_EQ(loads[1].ids.at(1), 0u);
    EXPECT_EQ(Chosen(), 1);
    // The captions (texts 380 and 382) are the cards' own text models, grey
    // on the kind the account lacks.
    Steps(2);
    uint32_t captions = 0;
    for (uint32_t id : GrFakeTextModels()) {
        const GrFakeModel& m = GrFakeModelRec(id);
        if (!m.alive) continue;
        if (m.text == u"T380{}") EXPECT_EQ(m.colour, 0xFFA0A0A0u);
        else if (m.text == u"T382{}") EXPECT_EQ(m.colour, 0xFFFFFFFFu);
        else continue;
        ++captions;
    }
    EXPECT_EQ(captions, 2u);
    Current(1, true);
    EXPECT_EQ(FrGetChildById(panel, UI_KIND_NOTE_PVP), 0u) << "an available kind has no note";
}

TEST_F(UiCharKindChoiceTest, NextReportsTheSelectionWithTheClickSound)
{
    Make(2, 2);
    EXPECT_EQ(Chosen(), 0);
    FrSendMsg(FrGetChildById(panel, UI_KIND_NEXT), CTL_BTN_MSG_CLICK, 0, nullptr);
    const std::vector<SelectNote> chosen = Notes(2, 7);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].arg, 0u);
    EXPECT_EQ(SelectFakes().sounds, (std::vector<uint32_t>{kClickSound}));
}

TEST_F(UiCharKindChoiceTest, ConfirmingADimmedCardStillReportsItsIndex)
{
    Make(0, 0);
    FrSendMsg(cards, UI_CARD_MSG_SELECT, 1, nullptr);
    UiCardNote confirm{1, 1};
    FrNotifyParent(cards, UI_CARD_NOTE_CHOSEN, reinterpret_cast<uintptr_t>(&confirm), 0);
    const std::vector<SelectNote> chosen = Notes(2, 7);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].arg, 1u);
    // A plain selection change (value 0) reports nothing.
    UiCardNote plain{0, 0};
    FrNotifyParent(cards, UI_CARD_NOTE_CHOSEN, reinterpret_cast<uintptr_t>(&plain), 0);
    EXPECT_EQ(Notes(2, 7).size(), 1u);
}

TEST_F(UiCharKindChoiceTest, BackDisablesThePanelAndReportsSix)
{
    Make(2, 2);
    FrSendMsg(FrGetChildById(panel, UI_KIND_BACK), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(FrIsEnabled(panel), 0u);
    EXPECT_EQ(Notes(2, 6).size(), 1u);
    EXPECT_EQ(SelectFakes().sounds, (std::vector<uint32_t>{kClickSound}));
}

} // namespace
