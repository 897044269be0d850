// The hero unlock panel on the UI kit, over the real hero constants: the
// first row selected at once, prices and the unlock button following total
// 11, heroes offered unlocked, the request, the results of its own kind
// only, the detail given room from 300 units, and offers the panel ignores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Base/rtl/Array.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnUnlockHero.h"

namespace {

// Runs the hero unlock panel over the real hero constants, sending it offers, totals and results
// as broadcasts and reading back texts, colours, the button's state and the kit's calls. SetUp
// picks the first three heroes with a price, so the tests name them by place and not by fixed ids.
// Panel must run before Child, List or Row can find a frame, and a row exists only after Offers
// has named its hero. Selecting a row decides what the price line, the button and the detail show,
// while a result goes to the row whose request is pending.
class VnUnlockHeroTest : public VnTest {
protected:
    void SetUp() override
    {
        VnTest::SetUp();
        // Three heroes with a price, from the constant table.
        for (uint32_t h = 1; h < CONST_HERO_COUNT && heroes.size() < 3; ++h)
            if (ConstGetHero(h)->value != 0) heroes.push_back(h);
        // A fatal failure in SetUp keeps the test body from running, so heroes[2] is not read from
        // a shorter vector.
        ASSERT_EQ(heroes.size(), 3u);
    }
    HFrame Panel()
    {
        const VendorOpenRecord record = {VN_KIND_UNLOCK_HERO, 20, 0, 1};
        panel = Make(VnUnlockHeroProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    // The two figure values are derived from the hero id so that a logged call can be traced to
    // its offer: hero 7 would give 5007 and 6007.
    static ChCliHeroPoolEntry Offer(uint32_t hero, uint32_t flags = 0)
    {
        ChCliHeroPoolEntry e = {};
        e.heroId = hero;
        e.value3 = 2;   // profession
        e.value5 = 5000 + hero;
        e.value6 = 6000 + hero;
        e.flags = flags;
        return e;
    }
    static void Offers(const std::vector<ChCliHeroPoolEntry>& entries)
    {
        // The list points into the caller's vector and is good only while the broadcast runs.
        const StateMsgHeroList list = {0, uint32_t(entries.size()), entries.data()};
        FrBroadcastMsg(UI_MSG_HERO_LIST, &list, nullptr);
    }
    static void Total(uint32_t value)
    {
        VnKit().totals[VN_HERO_TOTAL] = value;
        // The message's pointer is the index of the total itself, not an address, so the new value
        // must already be in the kit when it is sent.
        FrBroadcastMsg(VN_UI_CHAR_TOTAL, reinterpret_cast<const void*>(uintptr_t(VN_HERO_TOTAL)), nullptr);
    }
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    HFrame List() const { return ChildOf(Child(VN_HERO_LIST), VN_HERO_LIST_VIEW); }
    // A row's child id is its hero's id, so a hero without a row gives 0.
    HFrame Row(uint32_t hero) const { return ChildOf(CtlViewGetContent(List()), int32_t(hero)); }
    static uint32_t ColourOf(HFrame text)
    {
        uint32_t colour = 0;
        FrSendMsg(text, CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }
    static std::vector<uint16_t> TextOf(HFrame text)
    {
        TArray<char16_t> words;
        CtlTextGetText(text, &words);
        std::vector<uint16_t> out;
        // Stops at the zero word or at the end of the array, whichever comes first, so an empty
        // text gives an empty vector.
        for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
        return out;
    }
    static std::vector<uint16_t> Words(EncodedText text) { return {text, text + TextLength(text)}; }
    // For the heroes SetUp picked this is not 0, so Price(a) - 1 cannot wrap around.
    uint32_t Price(uint32_t hero) const { return ConstGetHero(hero)->value; }

    std::vector<uint32_t> heroes;
    HFrame panel = 0;
};

TEST_F(VnUnlockHeroTest, PricesAndTheButtonFollowTheBalance)
{
    const uint32_t a = heroes[0], b = heroes[1], c = heroes[2];
    // The total is exactly the price of a, the lowest amount that still allows the unlock. It is
    // set before Panel, so the first balance text needs no message.
    VnKit().totals[VN_HERO_TOTAL] = Price(a);
    Panel();
    EXPECT_EQ(TextOf(Child(VN_HERO_BALANCE)), Words(TextEncodeIdArgs(VN_HERO_TEXT_BALANCE, 1, Price(a), 0)));
    EXPECT_EQ(FrIsShown(Child(VN_HERO_PRICE)), 0u) << "no hero yet";
    EXPECT_EQ(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u);
    Offers({Offer(a), Offer(b, VN_HERO_UNLOCKED), Offer(c)});

    // The first row is selected at once; its price equals the total.
    ASSERT_NE(Row(a), 0u);
    EXPECT_NE(FrIsShown(Child(VN_HERO_PRICE)), 0u);
    EXPECT_EQ(TextOf(Child(VN_HERO_PRICE)), Words(TextEncodeIdArgs(VN_HERO_TEXT_PRICE, 1, Price(a), 0)));
    EXPECT_EQ(ColourOf(Child(VN_HERO_PRICE)), VN_HERO_COLOUR_PRICE);
    EXPECT_NE(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u);
    EXPECT_EQ(ColourOf(ChildOf(Row(a), VN_HERO_ROW_NAME)), VN_HERO_COLOUR_NAME_SELECTED);
    EXPECT_EQ(ColourOf(ChildOf(Row(c), VN_HERO_ROW_NAME)), VN_HERO_COLOUR_NAME);

    // One point less: every price recoloured, the button off.
    Total(Price(a) - 1);
    EXPECT_EQ(ColourOf(Child(VN_HERO_PRICE)), VN_HERO_COLOUR_SHORT);
    EXPECT_EQ(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u);
    EXPECT_EQ(ColourOf(ChildOf(Row(a), VN_HERO_ROW_PRICE)), VN_HERO_COLOUR_SHORT);
    EXPECT_EQ(TextOf(Child(VN_HERO_BALANCE)), Words(TextEncodeIdArgs(VN_HERO_TEXT_BALANCE, 1, Price(a) - 1, 0)));
    // The prices come from the constants; the checks below hold as long as neither a nor c costs
    // more than 100000.
    Total(100000);
    EXPECT_EQ(ColourOf(ChildOf(Row(a), VN_HERO_ROW_PRICE)), VN_HERO_COLOUR_PRICE);
    EXPECT_EQ(ColourOf(ChildOf(Row(c), VN_HERO_ROW_PRICE)), VN_HERO_COLOUR_PRICE);
    EXPECT_NE(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u);

    // A hero offered unlocked: the mark in its row, the grey text, no unlock.
    EXPECT_EQ(TextOf(ChildOf(Row(b), VN_HERO_ROW_PRICE)), Words(TextEncodeId(VN_HERO_TEXT_ROW_OWNED)));
    EXPECT_EQ(ColourOf(ChildOf(Row(b), VN_HERO_ROW_PRICE)), VN_HERO_COLOUR_OWNED);
    Press(Row(b));
    EXPECT_EQ(TextOf(Child(VN_HERO_PRICE)),
              Words(TextEncodeIdArgs(VN_HERO_TEXT_OWNED, 10, TextEncodeId(ConstGetHero(b)->text[0]), 0)));
    EXPECT_EQ(ColourOf(Child(VN_HERO_PRICE)), VN_HERO_COLOUR_OWNED);
    EXPECT_EQ(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u);
    // Selecting b gives the name of a its unselected colour back.
    EXPECT_EQ(ColourOf(ChildOf(Row(a), VN_HERO_ROW_NAME)), VN_HERO_COLOUR_NAME);
}

TEST_F(VnUnlockHeroTest, TheRequestAndItsResults)
{
    const uint32_t a = heroes[0], c = heroes[2];
    VnKit().totals[VN_HERO_TOTAL] = 100000;
    Panel();
    Offers({Offer(a), Offer(c)});
    Press(Row(c));
    FrSendMsg(Child(VN_HERO_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    // Kind of request and hero travel in one number, the hero's id combined into VN_HERO_REQUEST
    // by a bitwise or.
    EXPECT_EQ(VnKitCalls("request52"), std::vector<std::string>{"request52 " + std::to_string(VN_HERO_REQUEST | c)});
    EXPECT_EQ(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u) << "pending";

    // Results of another kind change nothing; a refusal of its own shows its text.
    Answer(VN_UI_REFUSED, {VN_KIND_UNLOCK_SKILL, 3});
    Answer(VN_UI_SUCCEEDED, {VN_KIND_UNLOCK_SKILL});
    EXPECT_EQ(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u);
    EXPECT_TRUE(VnKitCalls("dialog").empty());
    Answer(VN_UI_REFUSED, {VN_KIND_UNLOCK_HERO, 3});
    // The expected entry is the dialog's child id followed by the words of the failure text for
    // reason 3, in decimal.
    std::string dialog = "dialog " + std::to_string(VN_HERO_DIALOG);
    for (const uint16_t* w = TextEncodeId(VendorFailureTextId(VN_KIND_UNLOCK_HERO, 3)); *w != 0; ++w)
        dialog += " " + std::to_string(*w);
    EXPECT_EQ(VnKitCalls("dialog"), std::vector<std::string>{dialog});
    EXPECT_NE(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u) << "idle again";

    // A double click on a row unlocks it; the success marks the pending row.
    Press(Row(c), true);
    // VnKitCalls leaves the log as it is, so the count of 2 takes in the button's request from
    // above and the one from the double click.
    EXPECT_EQ(VnKitCalls("request52").size(), 2u);
    // Row a is selected while the request for c is pending: the success must mark c and not the
    // selected row.
    Press(Row(a));
    Answer(VN_UI_SUCCEEDED, {VN_KIND_UNLOCK_HERO});
    EXPECT_EQ(TextOf(ChildOf(Row(c), VN_HERO_ROW_PRICE)), Words(TextEncodeId(VN_HERO_TEXT_ROW_OWNED)));
    EXPECT_EQ(TextOf(ChildOf(Row(a), VN_HERO_ROW_PRICE)), Words(TextEncodeIdArgs(4, 1, Price(a), 0)));
    EXPECT_NE(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u) << "hero a still to unlock";
    Press(Row(c));
    EXPECT_EQ(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u) << "c is unlocked now";

    // A success while idle changes nothing.
    Press(Row(a));
    Answer(VN_UI_SUCCEEDED, {VN_KIND_UNLOCK_HERO});
    EXPECT_EQ(TextOf(ChildOf(Row(a), VN_HERO_ROW_PRICE)), Words(TextEncodeIdArgs(4, 1, Price(a), 0)));
    EXPECT_NE(FrIsEnabled(Child(VN_HERO_BUTTON)), 0u);
}

TEST_F(VnUnlockHeroTest, TheDetailNeedsAListOfThreeHundred)
{
    const uint32_t a = heroes[0];
    Panel();
    Offers({Offer(a)});
    Step();
    const HFrame detail = ChildOf(Child(VN_HERO_LIST), VN_HERO_LIST_DETAIL);
    float pos[2], size[2], parentSize[2];
    uint32_t flags = 0;
    FrGetGeometry(Child(VN_HERO_LIST), pos, size, parentSize, &flags);
    // Makes sure that the panel's first size really leaves the list below 300 units, since the
    // hidden detail checked next depends on it.
    ASSERT_LT(size[1], 300.0f);
    EXPECT_EQ(FrIsShown(detail), 0u) << "a list of " << size[1];
    const float origin[2] = {0, 0}, tall[2] = {300, 700};
    FrSetPos(panel, origin, tall);
    // The new size reaches the children only with a step, so the geometry is read again after it.
    Step();
    FrGetGeometry(Child(VN_HERO_LIST), pos, size, parentSize, &flags);
    ASSERT_GE(size[1], 300.0f);
    EXPECT_NE(FrIsShown(detail), 0u);
    FrGetGeometry(detail, pos, size, parentSize, &flags);
    EXPECT_FLOAT_EQ(size[1], 150.0f);
    // Positions count upwards from the lower edge, so 0 is the bottom.
    EXPECT_FLOAT_EQ(pos[1], 0.0f) << "at the bottom";
    // The selected hero's figure and texts.
    EXPECT_EQ(VnKitCalls("composite").back(), "composite " + std::to_string(5000 + a) + " " + std::to_string(6000 + a));
    // Comparing the whole list also shows that the doll was framed just once up to here.
    EXPECT_EQ(VnKitCalls("doll"), std::vector<std::string>{"doll framing 1 1 4"});
    // A hero without figure files (appearance 0 from the server) shows its texts only.
    const uint32_t b = heroes[1];
    ChCliHeroPoolEntry bare = Offer(b);
    // Only value5 is cleared; value6 keeps its number, so the one zero is enough to leave the
    // figure out.
    bare.value5 = 0;
    // This second list names b alone, yet the row of a is pressed again further down: a new list
    // adds to the rows already there.
    Offers({bare});
    // Counted after the offer and before the press, so the comparison covers the press alone.
    const size_t composites = VnKitCalls("composite").size();
    Press(Row(b));
    EXPECT_EQ(VnKitCalls("composite").size(), composites);
    EXPECT_EQ(TextOf(CtlViewGetContent(ChildOf(detail, VN_HERO_DETAIL_TEXT))), Words(TextEncodeId(ConstGetHero(b)->text[2])));
    Press(Row(a));
    // The 2 is the profession that Offer gives every hero.
    EXPECT_EQ(TextOf(ChildOf(detail, VN_HERO_DETAIL_PROFESSION)), Words(TextEncodeId(ConstGetProfessionValueA(2))));
    EXPECT_EQ(TextOf(CtlViewGetContent(ChildOf(detail, VN_HERO_DETAIL_TEXT))), Words(TextEncodeId(ConstGetHero(a)->text[2])));
    EXPECT_NE(FrIsShown(ChildOf(detail, VN_HERO_DETAIL_DOLL)), 0u);
}

TEST_F(VnUnlockHeroTest, OffersWithoutAHeroRecordAreLeftOut)
{
    const uint32_t a = heroes[0];
    Panel();
    // Ids 0 and CONST_HERO_COUNT lie just outside the valid range at either end. The second offer
    // for a must change the row it already has and not add another.
    Offers({Offer(0), Offer(CONST_HERO_COUNT, VN_HERO_UNLOCKED), Offer(a), Offer(a, VN_HERO_UNLOCKED)});
    const HFrame list = CtlViewGetContent(List());
    EXPECT_EQ(Row(0), 0u);
    EXPECT_EQ(Row(CONST_HERO_COUNT), 0u);
    ASSERT_NE(Row(a), 0u);
    uint32_t rows = 0;
    // Counting by the entry's proc keeps other children of the list, if there are any, out of the
    // number.
    for (HFrame r = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(list, FR_REL_NEXT_CREATED, r))
        rows += FrHasProc(r, VnUnlockHeroEntryProc);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(TextOf(ChildOf(Row(a), VN_HERO_ROW_PRICE)), Words(TextEncodeId(VN_HERO_TEXT_ROW_OWNED)))
        << "the repeated offer reports the hero unlocked";
    // A count of 3 with no entries behind it: the panel has to return without reading the pointer,
    // and the row of a must remain.
    const StateMsgHeroList broken = {0, 3, nullptr};
    FrBroadcastMsg(UI_MSG_HERO_LIST, &broken, nullptr);
    EXPECT_EQ(Row(a), FrGetChildById(list, int32_t(a)));
}

} // namespace
