// The skill unlock panel on the UI test kit: the player's profession
// checked, the offer with its unlocked and open skills, prices by the elite
// flag, the profession and unlock requests, the account's unlock
// broadcast, the results of its own kind only, and the credit summary
// giving way to the list below 250 units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnRewardPoints.h"
#include "Products/Kv/Windows/Vendor/VnUnlockSkill.h"

namespace {

// Drives the skill unlock panel from outside, through frame messages and broadcasts, and reads the
// outcome from its child frames and from the kit's call log. SetUp puts skills and the player's
// state into the kit. Panel then creates the panel, and this has to come before Child, Select,
// Count or ButtonOn, since they look children up through the stored frame. Offer plays the
// server's list, and clicks on the button appear as logged requests that the tests answer with
// result broadcasts.
constexpr uint32_t kOpen = 201, kElite = 202, kDone = 203, kLinked = 204, kVariant = 205, kLone = 206;

class VnUnlockSkillTest : public VnTest {
protected:
    void SetUp() override
    {
        VnTest::SetUp();
        // The loop gives four skills plain records, and the next line writes kElite again with its
        // flag. kLone is registered but never offered, so it can show that an unlock broadcast
        // adds no entry.
        for (const uint32_t s : {kOpen, kElite, kDone, kLone}) Skill(s, 0, CONST_SKILL_NONE);
        Skill(kElite, CONST_SKILL_FLAG_ELITE, CONST_SKILL_NONE);
        // These two skills name each other, and kVariant alone has the flag to use its link. The
        // server offers kLinked, the list shows kVariant, and a request has to turn the id back
        // into kLinked.
        Skill(kLinked, 0, kVariant);
        Skill(kVariant, CONST_SKILL_FLAG_USE_LINKED, kLinked);
        WinKit().playerAgent = 9;
        // The last word, 7, is the profession whose button has to be checked when the panel opens.
        VnKit().ownRecord = {0, 0, 0, 0, 0, 7};
    }
    // Writes the kit's record in place, so a second call for the same id replaces the first.
    // Profession, attribute and title are the same for the whole set; the skills differ just in
    // flags and link.
    static void Skill(uint32_t id, uint32_t flags, uint32_t linked)
    {
        ConstSkillRecord& r = WinKit().skills[id];
        r.id = id;
        r.profession = 3;
        r.attribute = 46;
        r.title = 48;
        r.flags = flags;
        r.linked = linked;
    }
    HFrame Panel()
    {
        const VendorOpenRecord record = {VN_KIND_UNLOCK_SKILL, 20, 0, 1};
        panel = Make(VnUnlockSkillProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    static void Offer(uint32_t kind, std::vector<uint32_t> unlocked, std::vector<uint32_t> open)
    {
        // The message carries bare pointers into the two vectors, which live until this function
        // returns, after the broadcast is done.
        const StateMsgListsAB offer = {kind, uint32_t(unlocked.size()), unlocked.data(), uint32_t(open.size()), open.data()};
        FrBroadcastMsg(UI_MSG_LIST_A_B, &offer, nullptr);
    }
    // Selects, then asks the list what is selected instead of trusting the argument. The result
    // starts as zeros, so a list that does not answer reports skill 0.
    SkillListItem Select(uint32_t skill) const
    {
        const HFrame list = Child(VN_USKILL_LIST);
        FrSendMsg(list, GMCTL_SKLIST_MSG_SELECT, skill, nullptr);
        SkillListItem selected = {0, 0};
        FrSendMsg(list, GMCTL_SKLIST_MSG_SELECTED, 0, &selected);
        return selected;
    }
    uint32_t Count(uint32_t skill) const
    {
        uint32_t n = 0;
        FrSendMsg(Child(VN_USKILL_LIST), GMCTL_SKLIST_MSG_COUNT, skill, &n);
        return n;
    }
    bool ButtonOn() const { return FrIsEnabled(Child(VN_USKILL_BUTTON)) != 0; }
    // Copies up to the first zero or the end of the array, leaving the terminator out, so that the
    // result compares with what Words builds from an encoded text.
    std::vector<uint16_t> PriceText() const
    {
        TArray<char16_t> words;
        CtlTextGetText(ChildOf(Child(VN_USKILL_PRICE), VN_POINTS_TEXT), &words);
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
        return out;
    }
    static std::vector<uint16_t> Words(EncodedText text) { return {text, text + TextLength(text)}; }
    static std::string Request(uint32_t value) { return "request52 " + std::to_string(value); }

    HFrame panel = 0;
};

// The steps share one panel and one kit, so their order matters: points, credits and the selection
// carry over from one check to the next.
TEST_F(VnUnlockSkillTest, TheOfferPricesAndTheButton)
{
    Panel();
    // The player's profession 7 is button 6's.
    for (uint32_t i = 0; i < VN_USKILL_PROFESSIONS; ++i) {
        uint32_t checked = 0;
        FrSendMsg(Child(VN_USKILL_PROFESSION + int32_t(i)), CTL_BTN_MSG_GET_CHECK, 0, &checked);
        EXPECT_EQ(checked, VnUnlockSkillProfession(i) == 7 ? 1u : 0u) << i;
    }
    // Checking the player's profession at opening must not count as the player's choice, which
    // would send a request.
    EXPECT_TRUE(VnKitCalls("request52").empty());
    EXPECT_FALSE(ButtonOn()) << "an empty list";

    Offer(VN_KIND_UNLOCK_HERO, {}, {kOpen});
    EXPECT_EQ(Count(kOpen), 0u) << "another kind's offer";
    // The ids 0 and CONST_SKILL_COUNT travel along with usable ones, and the usable ones must
    // still be listed.
    Offer(VN_KIND_UNLOCK_SKILL, {kDone}, {kOpen, kElite, kLinked, 0, CONST_SKILL_COUNT});
    EXPECT_EQ(Count(kDone), 1u);
    EXPECT_EQ(Count(kOpen), 1u);
    EXPECT_EQ(Count(kVariant), 1u) << "listed as its variant";

    VnKit().totals[VN_POINTS_TOTAL] = 1000;
    struct Case {
        uint32_t skill;
        bool priceShown;
        std::vector<uint16_t> price;
        bool enabled;
    };
    // With 1000 points the elite skill at 3000 is too dear, while kOpen at exactly 1000 can be
    // bought: a total equal to the price is enough. kDone is unlocked already and has neither
    // price nor button.
    const Case cases[] = {
        {kElite, true, Words(TextEncodeIdArgs(VN_POINTS_TEXT_SKILL_PRICE, 1, 3000u, 0)), false},
        {kOpen, true, Words(TextEncodeIdArgs(VN_POINTS_TEXT_SKILL_PRICE, 1, 1000u, 0)), true},
        {kDone, false, Words(TextEncodeId(VN_POINTS_TEXT_NONE)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Select(c.skill).skill, c.skill);
        EXPECT_EQ(FrIsShown(Child(VN_USKILL_PRICE)) != 0, c.priceShown) << c.skill;
        EXPECT_EQ(PriceText(), c.price) << c.skill;
        EXPECT_EQ(ButtonOn(), c.enabled) << c.skill;
    }
    // A credit of kind 4 pays the elite skill whatever the points.
    VnKit().credits[4] = 1;
    // Writing the kit's credits sends no broadcast, so moving the selection from kDone to kElite
    // is what makes the panel look again.
    Select(kElite);
    EXPECT_TRUE(ButtonOn());
    // The points falling reach the button.
    VnKit().credits.clear();
    Select(kOpen);
    // One point below the price of 1000. The selection stays on kOpen, so the broadcast alone has
    // to turn the button off.
    VnKit().totals[VN_POINTS_TOTAL] = 999;
    // The argument is the number of the total itself, cast to a pointer, and not an address to
    // read from.
    FrBroadcastMsg(VN_UI_CHAR_TOTAL, reinterpret_cast<const void*>(uintptr_t(VN_POINTS_TOTAL)), nullptr);
    EXPECT_FALSE(ButtonOn());

    // The account's unlock turns a listed entry unlocked and adds none.
    const uint32_t unlocked[2] = {kOpen, 0}, unlisted[2] = {kLone, 0};
    FrBroadcastMsg(UI_MSG_ACCT_SKILL, unlocked, nullptr);
    FrBroadcastMsg(UI_MSG_ACCT_SKILL, unlisted, nullptr);
    EXPECT_EQ(Count(kLone), 0u);
    // kOpen was offered as open, so the unlocked mark in its extra word can come just from the
    // account broadcast.
    EXPECT_EQ(Select(kOpen).extra, VN_USKILL_UNLOCKED);
    // An empty offer empties the list.
    Offer(VN_KIND_UNLOCK_SKILL, {}, {});
    EXPECT_EQ(Count(kOpen), 0u);
    EXPECT_FALSE(ButtonOn());
}

TEST_F(VnUnlockSkillTest, RequestsAndResults)
{
    Panel();
    // A profession button: the list cleared and the profession asked for.
    Offer(VN_KIND_UNLOCK_SKILL, {}, {kOpen});
    // Button 8 stands for profession 10, which the request carries from bit 16 up: 10 << 16 is
    // 655360, joined with the request's own bits.
    Raise(Child(VN_USKILL_PROFESSION + 8), CTL_BTN_ON);
    EXPECT_EQ(VnKitCalls("request52"), std::vector<std::string>{Request(VN_USKILL_REQUEST | (10u << 16))});
    // The list is emptied at the press, before an offer for the new profession arrives.
    EXPECT_EQ(Count(kOpen), 0u);

    // 5000 points cover the price, so below the button is off just because a request is pending.
    VnKit().totals[VN_POINTS_TOTAL] = 5000;
    Offer(VN_KIND_UNLOCK_SKILL, {}, {kOpen, kLinked});
    // The entry goes by the id it is listed under, 205, while the request checked below must carry
    // 204.
    Select(kVariant);
    FrSendMsg(Child(VN_USKILL_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(VnKitCalls("request52").back(), Request(VN_USKILL_REQUEST | kLinked)) << "the id the server offered";
    EXPECT_FALSE(ButtonOn()) << "pending";

    // Another kind's results change nothing; its own refusal ends the wait.
    FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_UNLOCK_ITEM, 2}.data(), nullptr);
    FrBroadcastMsg(VN_UI_SUCCEEDED, std::vector<uint32_t>{VN_KIND_UNLOCK_ITEM}.data(), nullptr);
    EXPECT_FALSE(ButtonOn());
    EXPECT_TRUE(VnKitCalls("dialog").empty());
    FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_UNLOCK_SKILL, 2}.data(), nullptr);
    EXPECT_EQ(VnKitCalls("dialog").size(), 1u);
    EXPECT_TRUE(ButtonOn());
    // While idle a result does nothing.
    FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_UNLOCK_SKILL, 2}.data(), nullptr);
    FrBroadcastMsg(VN_UI_SUCCEEDED, std::vector<uint32_t>{VN_KIND_UNLOCK_SKILL}.data(), nullptr);
    EXPECT_EQ(VnKitCalls("dialog").size(), 1u);
    EXPECT_TRUE(VnKitCalls("sound").empty());

    Select(kOpen);
    FrSendMsg(Child(VN_USKILL_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(VnKitCalls("request52").back(), Request(VN_USKILL_REQUEST | kOpen));
    FrBroadcastMsg(VN_UI_SUCCEEDED, std::vector<uint32_t>{VN_KIND_UNLOCK_SKILL}.data(), nullptr);
    EXPECT_EQ(VnKitCalls("sound"), std::vector<std::string>{"sound " + std::to_string(VN_USKILL_SOUND) + " 0"});
    // The success result does not mark kOpen unlocked; that is the work of UI_MSG_ACCT_SKILL,
    // which is not sent here, so the skill can still be bought and the button returns.
    EXPECT_TRUE(ButtonOn());

    // A request the character client does not send leaves the panel idle.
    VnKit().refuseRequests = true;
    FrSendMsg(Child(VN_USKILL_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_TRUE(ButtonOn());
}

TEST_F(VnUnlockSkillTest, TheSummaryGivesWayToTheList)
{
    // The summary needs at least one credit to be shown, whatever the height.
    VnKit().credits[3] = 2;
    Panel();
    const auto heightOf = [](HFrame f) {
        float pos[2], size[2], parentSize[2];
        uint32_t flags = 0;
        FrGetGeometry(f, pos, size, parentSize, &flags);
        return size[1];
    };
    struct Case {
        float height;
        bool summary;
    };
    const Case cases[] = {{700, true}, {300, false}};
    for (const Case& c : cases) {
        const float origin[2] = {0, 0}, size[2] = {400, c.height};
        FrSetPos(panel, origin, size);
        Step();
        EXPECT_EQ(FrIsShown(Child(VN_USKILL_SUMMARY)) != 0, c.summary) << c.height;
        if (c.summary) EXPECT_GE(heightOf(Child(VN_USKILL_LIST)), 250.0f);
        else EXPECT_LT(heightOf(Child(VN_USKILL_LIST)), 250.0f + heightOf(Child(VN_USKILL_SUMMARY)) + 2);
    }
    // Without credits the summary is not shown at any height.
    VnKit().credits.clear();
    const float origin[2] = {0, 0}, size[2] = {400, 700};
    FrSetPos(panel, origin, size);
    // Clearing the kit's credits tells the panel nothing; this broadcast does. At 700 units the
    // summary had room in the first case, so the missing credits are the one reason left for
    // hiding it.
    FrBroadcastMsg(UI_MSG_ACCOUNT_VALUE, std::vector<uint32_t>{1, 0, 0}.data(), nullptr);
    Step();
    EXPECT_EQ(FrIsShown(Child(VN_USKILL_SUMMARY)), 0u);
}

} // namespace
