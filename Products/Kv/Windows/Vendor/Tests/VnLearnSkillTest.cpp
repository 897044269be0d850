// The skill trainer panel on the UI test kit: the price table by the two
// character totals and the accept button, the caption, known skills greyed
// from the offer and after learning, the display and request forms of
// linked skills, and the refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnLearnSkill.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"
#include "Products/Kv/Windows/Vendor/VnQuantity.h"

namespace {

// Skills of the fixture: plain ones, one that may be learnt again (flag 0x10),
// and a pair linked both ways whose variant carries the linked flag.
constexpr uint32_t kA = 101, kB = 102, kRepeat = 103, kLinked = 104, kVariant = 105;

// Holds one panel at a time: Panel stores the newest in a member, and the helpers that read the
// list, the cost or the button all work on it, so a test must call Panel first.
class VnLearnSkillTest : public VnTest {
protected:
    void SetUp() override
    {
        VnTest::SetUp();
        // Gives all five skills a plain record; the calls after it overwrite three of them, so
        // they must stay behind this loop.
        for (const uint32_t s : {kA, kB, kRepeat, kLinked, kVariant}) Skill(s, 0, CONST_SKILL_NONE);
        Skill(kRepeat, CONST_SKILL_FLAG_REPEAT, CONST_SKILL_NONE);
        Skill(kLinked, 0, kVariant);
        Skill(kVariant, CONST_SKILL_FLAG_USE_LINKED, kLinked);
        // The refusal test relies on this number: a profession message for agent 9 is the player's
        // own, one for agent 8 is not.
        WinKit().playerAgent = 9;
        // The same profession as in the skill records below.
        VnKit().profession = 2;
        // Far above the highest price in the tests, 1000, so gold does not block the button unless
        // a test lowers it.
        VnKit().gold = 100000;
        Totals(30, 5);
    }
    static void Skill(uint32_t id, uint32_t flags, uint32_t linked)
    {
        ConstSkillRecord& r = WinKit().skills[id];
        r.id = id;
        r.profession = 2;
        r.attribute = 46;   // none
        r.title = 48;       // none
        r.flags = flags;
        r.linked = linked;
    }
    // Stores both totals before the single broadcast, so a panel that reads them on the message
    // never sees a new value beside an old one. The message names only the points, yet the price
    // is expected to follow both. During SetUp no panel exists and only the values matter.
    static void Totals(uint32_t all, uint32_t points)
    {
        VnKit().totals[VN_LEARN_TOTAL_ALL] = all;
        VnKit().totals[VN_LEARN_TOTAL_POINTS] = points;
        FrBroadcastMsg(VN_UI_CHAR_TOTAL, reinterpret_cast<const void*>(uintptr_t(VN_LEARN_TOTAL_POINTS)), nullptr);
    }
    // Takes a flat list of skill and flag in turn: {kA, 0, kB, 1} is two offers, the second
    // flagged. Hence the count is half the size.
    HFrame Panel(const std::vector<uint32_t>& pairs)
    {
        // The record carries only a pointer to the ids, so they are kept in a member that outlives
        // this call; the record itself ends with it.
        offered = pairs;
        const VendorLearnRecord record = {{VN_KIND_LEARN_SKILL, 20, 0, 1}, uint32_t(pairs.size() / 2), 0, offered.data()};
        panel = Make(VnLearnSkillProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    // Returns what the list reports as selected, not what was asked for. If the list gives no
    // answer the result keeps skill 0, which is why tests check the skill before they rely on the
    // selection.
    SkillListItem Select(uint32_t skill) const
    {
        FrSendMsg(Child(VN_LEARN_LIST), GMCTL_SKLIST_MSG_SELECT, skill, nullptr);
        SkillListItem selected = {0, 0};
        FrSendMsg(Child(VN_LEARN_LIST), GMCTL_SKLIST_MSG_SELECTED, 0, &selected);
        return selected;
    }
    // Starts from 0, so a message the list does not answer counts as a skill that is not listed.
    uint32_t Count(uint32_t skill) const
    {
        uint32_t n = 0;
        FrSendMsg(Child(VN_LEARN_LIST), GMCTL_SKLIST_MSG_COUNT, skill, &n);
        return n;
    }
    bool AcceptOn() const { return FrIsEnabled(Child(VN_LEARN_ACCEPT)) != 0; }
    static std::vector<uint16_t> Words(EncodedText text) { return {text, text + TextLength(text)}; }
    std::vector<uint16_t> CostShown() const
    {
        TArray<char16_t> words;
        FrSendMsg(Child(VN_LEARN_COST), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        std::vector<uint16_t> out;
        // Stops at the first zero, because the array may hold the terminator and the expected
        // words do not.
        for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
        return out;
    }
    // Builds the expected line with VnAppendCostLine, so a comparison checks the price put into it
    // and not the layout of the line.
    static std::vector<uint16_t> CostWanted(uint32_t gold)
    {
        TArray<uint16_t> line;
        VnAppendCostLine(&line, gold, 1, true);
        return Words(TextEncodeIdArgs(VN_LEARN_TEXT_COST, 10, line.Data(), 0));
    }
    // Broadcasts that a skill was added, whether or not the panel asked for it; the tests use that
    // to send skills it must ignore.
    static void Learned(uint32_t skill)
    {
        const StateMsgSkillCopy copy = {skill, 0, -1};
        FrBroadcastMsg(UI_MSG_SKILL_COPY_ADDED, &copy, nullptr);
    }

    std::vector<uint32_t> offered;
    HFrame panel = 0;
};

// The price depends on the difference of the two totals, n = all - points, and the button on both
// the gold and the skill points.
TEST_F(VnLearnSkillTest, PriceByTheTotalsAndTheAcceptButton)
{
    Panel({kA, 0, kB, 1});
    ASSERT_EQ(Select(kA).skill, kA);
    struct Case {
        uint32_t all, points, gold;
        uint32_t price;
        bool enabled;
    };
    const Case cases[] = {
        {5, 5, 100000, 50, true},      // n = 0
        {10, 5, 100000, 100, true},    // n = 5
        {25, 5, 100000, 1000, true},   // n = 20
        {40, 5, 100000, 1000, true},   // n = 35: the table's last value
        {10, 5, 100, 100, true},       // gold just enough
        {10, 5, 99, 100, false},       // short of gold
        {10, 0, 100000, 250, false},   // no skill point: n = 10 - 0
    };
    for (const Case& c : cases) {
        // The gold is set before Totals because the broadcast in Totals is what makes the panel
        // look again; in the other order the button would be judged by the previous row's gold.
        VnKit().gold = c.gold;
        Totals(c.all, c.points);
        EXPECT_EQ(CostShown(), CostWanted(c.price)) << c.all << " " << c.points;
        EXPECT_EQ(AcceptOn(), c.enabled) << c.all << " " << c.points << " " << c.gold;
    }
    // Without a skill point the point's part of the cost line carries the warning mark.
    const std::vector<uint16_t> warn = Words(TextEncodeIdArgs(8, 7, u"<c=@Warning>", 0));
    // Reads the panel as the loop left it, so the row without a skill point must remain the last
    // one in the table.
    const std::vector<uint16_t> shown = CostShown();
    EXPECT_NE(std::search(shown.begin(), shown.end(), warn.begin(), warn.end()), shown.end());
    // Gold changes reach the button.
    Totals(10, 5);
    // The state and the message carry the same amount, so the result does not depend on which of
    // them the panel reads.
    VnKit().gold = 0;
    // The temporary vector lives until the end of the full expression, long enough for a broadcast
    // that reads the words during the call.
    FrBroadcastMsg(VN_UI_GOLD, std::vector<uint32_t>{700, 0}.data(), nullptr);
    EXPECT_FALSE(AcceptOn());
    VnKit().gold = 500;
    // The totals 10 and 5 give a price of 100, which 500 covers.
    FrBroadcastMsg(VN_UI_GOLD, std::vector<uint32_t>{700, 500}.data(), nullptr);
    EXPECT_TRUE(AcceptOn());
}

// With a second profession the caption takes two names, without one (0) a different text with a
// single name.
TEST_F(VnLearnSkillTest, CaptionNamesOneOrBothProfessions)
{
    const EncodedText p = TextEncodeId(ConstGetProfessionValueA(2)), s = TextEncodeId(ConstGetProfessionValueA(5));
    struct Case {
        uint32_t secondary;
        std::vector<uint16_t> caption;
    };
    const Case cases[] = {
        {5, Words(TextEncodeIdArgs(VN_LEARN_TEXT_CAPTION2, 10, p, 11, s, 0))},
        {0, Words(TextEncodeIdArgs(VN_LEARN_TEXT_CAPTION1, 10, p, 0))},
    };
    for (const Case& c : cases) {
        // Set before the panel is created, since no message about the change is sent here.
        VnKit().secondProfession = c.secondary;
        Panel({kA, 0});
        TArray<char16_t> words;
        CtlTextGetText(ChildOf(Child(VN_LEARN_LIST), GMCTL_SKLIST_CHILD_CAPTION), &words);
        std::vector<uint16_t> got;
        for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) got.push_back(uint16_t(words.Data()[i]));
        EXPECT_EQ(got, c.caption) << c.secondary;
        // Removes the panel before the next pass creates its own under the same parent.
        FrDestroy(panel);
    }
}

TEST_F(VnLearnSkillTest, KnownSkillsAreGreyedAndLearningGreysTheEntry)
{
    // The known skills must be in place before Panel, because this part checks what the list shows
    // from the start.
    VnKit().known = {kB, kRepeat};
    Panel({kA, 0, kB, 1, kRepeat, 0});
    // Known from the start (extra 3, with the offer's flag 4); a repeatable skill stays learnable.
    EXPECT_EQ(Select(kB).extra, VN_LEARN_EXTRA_KNOWN | VN_LEARN_EXTRA_FLAGGED);
    EXPECT_FALSE(AcceptOn());
    // The skill is in the known set, but its repeat flag keeps the entry free of any mark.
    EXPECT_EQ(Select(kRepeat).extra, 0u);
    EXPECT_TRUE(AcceptOn());

    ASSERT_EQ(Select(kA).skill, kA);
    ASSERT_TRUE(AcceptOn());
    FrSendMsg(Child(VN_LEARN_ACCEPT), CTL_BTN_MSG_CLICK, 0, nullptr);
    // The request word joins the constant and the skill id by a bitwise or. Comparing the whole
    // list also proves that a click sends exactly one request.
    EXPECT_EQ(VnKitCalls("request52"), std::vector<std::string>{"request52 " + std::to_string(VN_LEARN_REQUEST | kA)});
    EXPECT_FALSE(AcceptOn()) << "pending";

    // Skill 3 and a skill the list does not hold leave the list alone.
    Learned(VN_LEARN_SKILL_IGNORED);
    Learned(kVariant);
    EXPECT_EQ(Count(kVariant), 0u);
    EXPECT_FALSE(AcceptOn()) << "still pending";
    EXPECT_TRUE(VnKitCalls("sound").empty());

    // Only the skill that was asked for ends the wait: its entry stays in the list, turns known,
    // and the sound is played once.
    Learned(kA);
    EXPECT_EQ(Count(kA), 1u);
    EXPECT_EQ(Select(kA).extra, VN_LEARN_EXTRA_KNOWN);
    EXPECT_FALSE(AcceptOn()) << "a known skill";
    EXPECT_EQ(VnKitCalls("sound"), std::vector<std::string>{"sound " + std::to_string(VN_LEARN_SOUND) + " 0"});
    // The learnt skill keeps the button off by itself, so another learnable entry is selected to
    // show that the wait is over.
    EXPECT_EQ(Select(kRepeat).skill, kRepeat);
    EXPECT_TRUE(AcceptOn()) << "idle again";
}

// One linked pair is offered under one id and may be listed under the other; the request and the
// server's answer use the offered id in each case.
TEST_F(VnLearnSkillTest, LinkedSkillsAreListedAndRequestedInTheirForms)
{
    struct Case {
        uint32_t mapFlags, mapKind;
        uint32_t listed;
    };
    // Either the map's flag or its kind is enough for the variant; with neither the offered skill
    // is listed itself.
    const Case cases[] = {
        {VN_SKILL_DISPLAY_MAP_FLAG, 0, kVariant},
        {0, VN_SKILL_DISPLAY_MAP_KIND, kVariant},
        {0, 0, kLinked},
    };
    for (const Case& c : cases) {
        UiKitMap().mapFlags = c.mapFlags;
        UiKitMap().mapKind = c.mapKind;
        // Cleared at each pass, so the comparison below sees only this pass's request.
        VnKit().calls.clear();
        Panel({kLinked, 0, kA, 0});
        EXPECT_EQ(Count(c.listed), 1u) << c.mapFlags << " " << c.mapKind;
        EXPECT_EQ(Count(c.listed == kVariant ? kLinked : kVariant), 0u);
        EXPECT_EQ(Count(kA), 1u) << "a skill without a link keeps its id";
        ASSERT_EQ(Select(c.listed).skill, c.listed);
        FrSendMsg(Child(VN_LEARN_ACCEPT), CTL_BTN_MSG_CLICK, 0, nullptr);
        EXPECT_EQ(VnKitCalls("request52"), std::vector<std::string>{"request52 " + std::to_string(VN_LEARN_REQUEST | kLinked)})
            << "the id the server offered";
        // The server reports the offered id; the listed form turns known.
        Learned(kLinked);
        EXPECT_EQ(Select(c.listed).extra, VN_LEARN_EXTRA_KNOWN);
        FrDestroy(panel);
    }
    // Without a link both conversions return the id unchanged.
    EXPECT_EQ(VnSkillDisplayForm(kA), kA);
    EXPECT_EQ(VnSkillRequestForm(kA), kA);
    EXPECT_EQ(VnSkillDisplayForm(CONST_SKILL_COUNT + 7), CONST_SKILL_COUNT + 7) << "outside the table";
}

// Covers three ends of a request: not sent at all, refused for another kind, and refused for this
// one.
TEST_F(VnLearnSkillTest, RefusalsAndARequestNotSent)
{
    Panel({kA, 0, kB, 0});
    Select(kA);
    // The character client sends nothing: the panel stays idle.
    VnKit().refuseRequests = true;
    // The refused send returns false, so no answer will come; a panel that waited all the same
    // would keep its button off for good.
    FrSendMsg(Child(VN_LEARN_ACCEPT), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_TRUE(AcceptOn());
    VnKit().refuseRequests = false;
    FrSendMsg(Child(VN_LEARN_ACCEPT), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_FALSE(AcceptOn());
    // Another kind's refusal changes nothing; its own ends the wait and shows its text.
    FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_UNLOCK_SKILL, 2}.data(), nullptr);
    EXPECT_FALSE(AcceptOn());
    EXPECT_TRUE(VnKitCalls("dialog").empty());
    // The first refusal ends the wait and the second finds the panel idle, yet both are expected
    // to show a dialog.
    for (int i = 0; i < 2; ++i) FrBroadcastMsg(VN_UI_REFUSED, std::vector<uint32_t>{VN_KIND_LEARN_SKILL, 2}.data(), nullptr);
    EXPECT_TRUE(AcceptOn());
    EXPECT_EQ(VnKitCalls("dialog").size(), 2u) << "shown also while idle";
    // Counts the children still alive by walking them in order of creation: two dialogs were made,
    // and only the later one may remain.
    uint32_t dialogs = 0;
    for (HFrame c = FrGetRelated(panel, FR_REL_FIRST_CREATED, 0); c != 0; c = FrGetRelated(panel, FR_REL_NEXT_CREATED, c))
        dialogs += FrGetChildId(c) == VN_LEARN_DIALOG ? 1 : 0;
    EXPECT_EQ(dialogs, 1u) << "the earlier dialog was destroyed";
    // The player's professions changing closes the window; another agent's does not.
    const StateMsgProfession other = {8, 1, 2}, own = {9, 1, 2};
    FrBroadcastMsg(UI_MSG_PROFESSION, &other, nullptr);
    EXPECT_TRUE(VnNotes().empty());
    FrBroadcastMsg(UI_MSG_PROFESSION, &own, nullptr);
    // The note holds the panel's child id 1, the close code and an argument of 0. Comparing the
    // whole list shows that the other agent's message added nothing.
    const std::vector<VnNote> closed = {{1, VN_PANEL_NOTIFY_CLOSE, 0}};
    EXPECT_EQ(VnNotes(), closed);
}

} // namespace
