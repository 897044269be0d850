// The mercenary roster: its rules (slot heroes and count, chatter lines and
// their wrap, equipment words, name matching through the game's name
// normaliser) and the window over the real frame framework: the slots'
// states, putting the character in and dismissing it, with the words the
// requests send.
#include "Products/Kv/GameView/GmRoster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Products/Kv/GameView/GmStylist.h"
#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleKit.h"
#include "Products/Kv/UiCtl/UiChDeleteMeasure.h"

namespace {

// Checks the roster in two stages: plain function calls for the rules, then a real window driven
// through a fixture. The fixture fills the shared doll and style fakes before the window opens,
// because the window takes its slots, names and looks from them. The tests then play the part of
// the picker or a button and read the outcome from child frames, recorded doll calls and the list
// of sent requests. A slot number turns into a hero number on the way, so slot 2 appears as hero
// 30 in records and requests.
TEST(GmRosterRules, SlotsChatterLinesEquipmentAndNames)
{
    for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(GmRosterHeroOfSlot(s), 28 + s);
    // Slot 8 breaks the run: 28 + 8 would be 36, but the hero is 38, so a plain offset is not
    // enough.
    EXPECT_EQ(GmRosterHeroOfSlot(8), 38u);
    EXPECT_EQ(GmRosterSlotCount(3, 4, 5), 8u) << "not twelve";
    EXPECT_EQ(GmRosterSlotCount(1, 2, 0), 3u);
    // The sum must not wrap: 0xFFFFFFFF + 2 is 1 in 32 bits, which would leave one slot where the
    // cap of eight applies.
    EXPECT_EQ(GmRosterSlotCount(0xFFFFFFFFu, 2, 0), 8u);
    const uint32_t lines[14] = {93735, 93751, 93767, 93783, 93799, 93815, 93831,
                                93847, 93863, 93879, 93927, 93943, 93895, 93911};
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(GmRosterChatterText(i), lines[i]) << "line " << i;
    EXPECT_EQ(GmRosterStepChatter(0, -1), 13u);
    EXPECT_EQ(GmRosterStepChatter(13, 1), 0u);
    EXPECT_EQ(GmRosterStepChatter(5, 1), 6u);
    const GmDollItem plain = GmRosterItemOf(0xFFFF, 9);
    EXPECT_EQ(plain.compositeItem, 0xFFFFu);
    EXPECT_EQ(plain.colour, 43u) << "below 0x10000";
    EXPECT_EQ(plain.value, 9u);
    // The word holds the colour above the item: 0x00070123 splits into colour 7 and item 0x123.
    // With an empty upper half, as in 0xFFFF above, colour 43 is used instead.
    const GmDollItem dyed = GmRosterItemOf(0x00070123, 0);
    EXPECT_EQ(dyed.compositeItem, 0x123u);
    EXPECT_EQ(dyed.colour, 7u);
    EXPECT_TRUE(GmRosterNameMatches(u"  ab   cd ", u"Ab Cd"));
    EXPECT_TRUE(GmRosterNameMatches(u"AB CD", u"Ab Cd"));
    // Outer spaces go and inner runs shrink to one, but a space is not ignored altogether, so a
    // break in the wrong place still fails. An empty entry fails too.
    EXPECT_FALSE(GmRosterNameMatches(u"ab c d", u"Ab Cd"));
    EXPECT_FALSE(GmRosterNameMatches(u"", u"Ab Cd"));
}

class GmRosterTest : public StyleTest {
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        Doll().player = 50;
        Doll().ownPlayer = 3;
        Doll().appearance[50] = 0x00300021;
        StyleFake().ownName = u"Mira Vale";
        // The three counts add up to 12, so the window opens with the capped eight slots.
        StyleFake().remaining = {{121, 3}, {120, 4}, {119, 5}};
    }
    // Keeps the handle in the member that Child reads, so it has to run before Child, Choose or
    // Cells can find anything.
    HFrame Open()
    {
        window = FrCreate(parent, 0x20, 41, MercenaryRosterWindowProc, 0, u"MercenaryRoster");
        Place(window, 0, 0, 760, 500);
        Step();
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    // Sends the notification in the picker's name to its parent, the window, so no mouse position
    // or layout is involved.
    void Choose(uint32_t slot)
    {
        FrNotifyParent(Child(GM_ROSTER_PICKER), GM_PICKER_NOTIFY_CHOSEN, slot, 0);
        Step();
    }
    void Click(HFrame button)
    {
        FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    }
    // With eight slots the answer is 8 although the last cell has index 7, so the roster tests
    // read it as a count. The stylist's tests read the same message as the last index.
    uint32_t Cells() const
    {
        uint32_t n = 0;
        FrSendMsg(Child(GM_ROSTER_PICKER), GM_PICKER_MSG_GET_HIGHEST, 0, &n);
        return n;
    }
};

TEST_F(GmRosterTest, EmptySlotsOfferTheCharacterUntilItSitsInOne)
{
    Open();
    EXPECT_EQ(Cells(), 8u);
    // One cell per slot in the picker's strip (the stylist's "Icons" view).
    const HFrame picker = Child(GM_ROSTER_PICKER);
    EXPECT_NE(FrGetChildById(picker, GM_PICKER_ICONS), 0u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_NE(GmStylistPickerCell(picker, i), 0u) << i;
    EXPECT_EQ(GmStylistPickerCell(picker, 8), 0u);
    EXPECT_EQ(StyleTextOf(Child(GM_ROSTER_INFO), true), "id(93734)");
    EXPECT_EQ(FrIsShown(Child(GM_ROSTER_CHATTER)), 1u);
    // The button under this id puts the character into the slot and the one under GM_ROSTER_APPLY
    // dismisses it, so an empty slot enables just the first.
    EXPECT_EQ(FrIsEnabled(Child(GM_ROSTER_RANDOM)), 1u);
    EXPECT_EQ(FrIsEnabled(Child(GM_ROSTER_APPLY)), 0u);
    EXPECT_EQ(StyleTextOf(Child(GM_ROSTER_COST), true), "id(93735)");
    // Stepping back from line 0 shows line 13, forward from 13 line 0.
    FrNotifyParent(Child(GM_ROSTER_CHATTER), CTL_SCROLL_LINE_MAX, 0, 0);
    Step();
    EXPECT_EQ(StyleTextOf(Child(GM_ROSTER_COST), true), "id(93911)");
    FrNotifyParent(Child(GM_ROSTER_CHATTER), CTL_SCROLL_LINE_ZERO, 0, 0);
    Step();
    EXPECT_EQ(StyleTextOf(Child(GM_ROSTER_COST), true), "id(93735)");
    FrNotifyParent(Child(GM_ROSTER_CHATTER), CTL_SCROLL_LINE_ZERO, 0, 0);
    FrNotifyParent(Child(GM_ROSTER_CHATTER), CTL_SCROLL_LINE_ZERO, 0, 0);
    Step();
    // Putting the character into slot 2 with chatter 2.
    Choose(2);
    Click(Child(GM_ROSTER_RANDOM));
    ASSERT_EQ(StyleFake().sent.size(), 1u);
    // Slot 2 is hero 28 + 2 = 30, and chatter 2 travels as 2 + 1 = 3, because 0 in that place
    // means a release.
    EXPECT_EQ(StyleFake().sent[0], (std::vector<uint32_t>{78, 30, 3}));
    EXPECT_EQ(StyleTextOf(Child(GM_ROSTER_INFO), true), "id(8, str7=\"Mira Vale\")");
    EXPECT_EQ(FrIsShown(Child(GM_ROSTER_CHATTER)), 0u);
    EXPECT_EQ(FrIsEnabled(Child(GM_ROSTER_APPLY)), 1u);
    EXPECT_EQ(FrIsEnabled(Child(GM_ROSTER_RANDOM)), 0u);
    // Another empty slot now says the character sits in one already.
    Choose(5);
    EXPECT_EQ(StyleTextOf(Child(GM_ROSTER_INFO), true), "id(93733)");
    EXPECT_EQ(FrIsShown(Child(GM_ROSTER_CHATTER)), 0u);
    EXPECT_EQ(FrIsShown(Child(GM_ROSTER_COST)), 0u);
    EXPECT_EQ(FrIsEnabled(Child(GM_ROSTER_RANDOM)), 0u);
}

TEST_F(GmRosterTest, ThePreviewShowsAFilledSlotsCharacterOrTheOwnWithoutItsWeapons)
{
    // The own inventory (key 1) wears item 100 + bag in every bag; the
    // visibility flags show bag 8 (0x40) but not bag 7 (0x10).
    StyleFake().ownInventory = 1;
    for (uint32_t bag = 0; bag < 9; ++bag) Doll().equipped[{1, bag}] = 100 + bag;
    Doll().visibility = 0x40;
    // Slot 2 (hero 30) holds a character with two pieces of equipment, one
    // coloured, one below 0x10000.
    ChCliHeroPoolEntry& e = Doll().heroRecords[30];
    e.heroId = 30;
    e.customLook = 0x00400031;
    e.lookItems[0] = 0x00070123;
    e.lookValues[0] = 5;
    e.lookItems[2] = 0x0456;
    e.lookValues[2] = 6;
    const std::u16string name = u"Ab Cd";
    std::copy(name.begin(), name.end(), e.name);
    Open();
    const HFrame doll = FrGetChildById(Child(GM_ROSTER_PREVIEW), 0);
    ASSERT_NE(doll, HFrame(0));
    // Recording starts after the window has opened, so the list holds just the calls caused by the
    // choice.
    StyleRecordDoll(doll);
    Choose(2);
    std::vector<std::string> filled = {"clear", "appearance " + std::to_string(0x00400031)};
    // All nine equipment slots are emptied before the stored pieces go on. The zero in
    // lookItems[1] produces no item call, so the two pieces follow each other directly.
    for (uint32_t bag = 0; bag < 9; ++bag) filled.push_back("slot 0 " + std::to_string(bag) + " 0");
    filled.push_back("item " + std::to_string(0x123) + " 7 5");
    filled.push_back("item " + std::to_string(0x456) + " 43 6");
    EXPECT_EQ(StyleDollCalls(), filled);
    // An empty slot: the own character as it is, bags 0 and 1 (the weapons)
    // left out.
    StyleDollCalls().clear();
    Choose(4);
    std::vector<std::string> own = {"clear", "appearance " + std::to_string(0x00300021)};
    // Bag 7 is hidden by the visibility flags, yet it still gets a call, with item 0; bags 0 and 1
    // get no call at all.
    for (uint32_t bag = 2; bag < 9; ++bag)
        own.push_back("slot " + std::to_string(bag == 7 ? 0 : 100 + bag) + " " + std::to_string(bag) + " 0");
    EXPECT_EQ(StyleDollCalls(), own);
}

TEST_F(GmRosterTest, ThePickersSelectionMarkMovesFromTheOldCellToTheNew)
{
    Open();
    const HFrame picker = Child(GM_ROSTER_PICKER);
    // Selected before the recorders are attached, so cell 2's own marking stays out of the list.
    FrSendMsg(picker, GM_PICKER_MSG_SELECT, 2, nullptr);
    // Cell 2's doll, then cell 5's, record what they are told.
    for (const uint32_t cell : {2u, 5u}) {
        const HFrame doll = FrGetChildById(GmStylistPickerCell(picker, cell), 0);
        ASSERT_NE(doll, 0u) << cell;
        StyleRecordDoll(doll);
    }
    FrSendMsg(picker, GM_PICKER_MSG_SELECT, 5, nullptr);
    FrSendMsg(picker, GM_PICKER_MSG_SELECT, 5, nullptr);
    EXPECT_EQ(StyleDollCalls(), (std::vector<std::string>{"flag 0", "flag 1", "flag 0", "flag 1"}))
        << "cell 2 loses the mark, cell 5 takes it; selecting it again marks it anew";
    uint32_t selected = 0;
    FrSendMsg(picker, GM_PICKER_MSG_GET_SELECTED, 0, &selected);
    EXPECT_EQ(selected, 5u);
}

TEST_F(GmRosterTest, DismissingNeedsTheTypedNameAndSendsTheRelease)
{
    ChCliHeroPoolEntry& e = Doll().heroRecords[30];
    e.heroId = 30;
    e.customLook = 0x00300021;
    e.lookItems[0] = 0x00070123;
    e.lookItems[1] = 0x0456;
    const std::u16string name = u"Ab Cd";
    std::copy(name.begin(), name.end(), e.name);
    Open();
    Choose(2);
    EXPECT_EQ(FrIsEnabled(Child(GM_ROSTER_APPLY)), 1u);
    Click(Child(GM_ROSTER_APPLY));
    // The click on the dismiss button sends nothing yet; it opens this dialog as a child of the
    // window.
    const HFrame dialog = Child(GM_ROSTER_DISMISS);
    ASSERT_NE(dialog, HFrame(0));
    const HFrame edit = FrGetChildById(dialog, GM_DISMISS_EDIT);
    const HFrame ok = FrGetChildById(dialog, GM_DISMISS_OK);
    EXPECT_EQ(FrIsEnabled(ok), 0u);
    {
        // The dialog's own procedure (without the dialog frame's insets)
        // measures as the character delete prompt does.
        const char16_t* const plainName = u"Ab Cd";
        // The create parameter is the address of the name pointer, not the name itself, hence the
        // named local variable.
        const HFrame plain = FrCreate(window, 0, 99, GmRosterDismissProc, reinterpret_cast<uintptr_t>(&plainName), nullptr);
        ASSERT_NE(plain, HFrame(0));
        const float available[2] = {1000, 1000};
        float measured[2] = {0, 0}, prompt[2] = {0, 0};
        FrMeasure(plain, available, measured);
        UiChDeleteMeasure(plain, prompt);
        EXPECT_GE(prompt[0], 240.0f);
        EXPECT_GT(prompt[1], 0.0f);
        EXPECT_EQ(measured[0], prompt[0]);
        EXPECT_EQ(measured[1], prompt[1]);
        FrDestroy(plain);
    }
    struct Case {
        const char16_t* typed;
        bool enabled;
    };
    for (const Case c : {Case{u"ab", false}, Case{u"  ab   cd ", true}, Case{u"ab cde", false}, Case{u"AB CD", true}}) {
        // The change notification is sent by hand after the text is set, and the dialog compares
        // the name again on receiving it.
        FrSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(c.typed), nullptr);
        FrNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
        Step();
        EXPECT_EQ(FrIsEnabled(ok), c.enabled ? 1u : 0u);
    }
    Click(ok);
    EXPECT_EQ(FrIsValid(dialog), 0u);
    ASSERT_EQ(StyleFake().sent.size(), 1u);
    EXPECT_EQ(StyleFake().sent[0], (std::vector<uint32_t>{78, 30, 0}));
    // The fake release clears just customLook and leaves heroId at 30, so the slot counts as empty
    // by its look, not by its hero number.
    EXPECT_EQ(StyleTextOf(Child(GM_ROSTER_INFO), true), "id(93734)");
    EXPECT_EQ(FrIsEnabled(Child(GM_ROSTER_APPLY)), 0u);
}

} // namespace
