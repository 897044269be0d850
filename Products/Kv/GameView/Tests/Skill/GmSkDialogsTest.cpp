// The skill tome, placement and capture windows over the real frame
// framework, front-end buttons and game-state modules, with recording fakes
// of the skill list, image and card controls and of the requests: which
// skills are offered (checked against the skill table's records), the
// answers sent, and when each window closes.
#include "Products/Kv/GameView/GmSkDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Skill/SkillFakes.h"
#include "Products/Kv/GameView/Tests/Skill/SkillKit.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"
#include "TestSupport/KvTest.h"

namespace skill_dialogs_test {

// The three ids differ from one another, so an agent id sent where the tome's item id belongs
// shows up in the compared requests.
constexpr uint32_t kPlayer = 1;
constexpr uint32_t kAgent = 40;
constexpr uint32_t kTome = 77;

bool IsElite(const ConstSkillRecord& r) { return (r.flags & CONST_SKILL_FLAG_ELITE) != 0; }

// Fixture for the tome and capture tests and base of the placement fixture. A test fills the fakes
// first, opens one window with Open, drives it through its children or a broadcast, and then reads
// SkillRequests(), the list state and Alive(). `window` holds one handle at a time, so a test that
// opens several windows has to see the earlier one gone before the next Open.
class GmSkDialogsTest : public HudKitTest {
protected:
    // The fakes are process-wide globals, so without the reset the known skills, requests and list
    // states of an earlier test would leak into this one.
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        SkillFakesReset();
        HudSetOwnCharacter(kPlayer, kAgent, 0, 3);
    }
    // Many tests leave `window` holding the handle of a window that already closed itself, hence
    // the validity check before destroying. A surviving window goes before the base class tears
    // down.
    void TearDown() override
    {
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        HudKitTest::TearDown();
    }
    // The record travels by address as the create argument and is not copied here, so the caller's
    // storage has to live at least through this call. The earlier value of `window` is overwritten
    // without being destroyed.
    HFrame Open(FrProc proc, const void* record)
    {
        window = FrCreate(parent, 0x20, 90, proc, reinterpret_cast<uintptr_t>(record), nullptr);
        Step();
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    // Sends the click message straight to the button's frame, with no pointer involved. The Step
    // comes before the caller looks at Alive() or SkillRequests().
    void Click(int32_t id)
    {
        FrSendMsg(Child(id), CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    }
    bool Alive() const { return window != 0 && FrIsValid(window) != 0; }

    // Handle of the last opened window. It is not zeroed when the window closes, so a non-zero
    // value alone does not mean that the window exists; Alive() also asks the framework.
    HFrame window = 0;
};

// ---------------------------------------------------------------------------------------------
// Skill tome

TEST_F(GmSkDialogsTest, EliteTomeListsOnlyEliteSkillsOfItsProfessionFromOpenChapters)
{
    HudFake().chapterAccess = 0x3;   // chapters 0 and 1 open
    const auto open = [](const ConstSkillRecord& r) { return r.chapter <= 1; };
    // One set that has to be listed and three that each break a single rule: chapter not open, not
    // elite, other profession. A skill listed by mistake therefore points at the rule that failed.
    const auto wanted = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == 3 && IsElite(r) && open(r); }, 3);
    const auto closed = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == 3 && IsElite(r) && r.chapter >= 2; }, 1);
    const auto plain = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == 3 && !IsElite(r) && open(r); }, 2);
    const auto other = SkillsWhere([&](const ConstSkillRecord& r) { return r.profession == 4 && IsElite(r) && open(r); }, 1);
    // SkillsWhere can return fewer skills than asked for, and wanted[0] to wanted[2] are indexed
    // below. `closed` has no such check: if it is empty, the loop below simply adds nothing for
    // it.
    ASSERT_EQ(wanted.size(), 3u);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(other.size(), 1u);
    // All four sets are unlocked, so a skill missing from the list cannot be missing for want of
    // an unlock.
    for (const auto* set : {&wanted, &closed, &plain, &other}) SkillUnlocked().insert(set->begin(), set->end());
    SkillKnown().insert(wanted[1]);

    // Record layout: tome item id, profession, elite flag (1 lists elite skills, 0 the others).
    const uint32_t record[3] = {kTome, 3, 1};
    Open(SkillTomeWindowProc, &record);
    const SkillListState& list = SkillList(Child(GM_TOME_CHILD_LIST));
    // The second number is the flag word of each entry: 3 for wanted[1], which is in the known
    // set, and 0 for the two that are not. The vector comparison also fixes the order.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{wanted[0], 0}, {wanted[1], 3}, {wanted[2], 0}};
    EXPECT_EQ(list.entries, expected);
    // The list fake keeps the arguments of messages 72 and 73 here, cast back to signed values,
    // which is why -3 can be compared directly.
    EXPECT_EQ(list.modeA, -3);
    EXPECT_EQ(list.modeB, 2);
    EXPECT_EQ(list.agent, kAgent);
    EXPECT_EQ(SkillDump(list.title.data()), "id(58898, text10=id(" + std::to_string(ConstGetProfessionValueA(3)) + "))");
    EXPECT_EQ(SkillTextOf(Child(GM_TOME_CHILD_TEXT), true), "id(58764)");

    // Nothing selected: learn is disabled; a known skill keeps it disabled.
    EXPECT_EQ(FrIsEnabled(Child(GM_TOME_CHILD_LEARN)), 0u);
    SkillListPick(Child(GM_TOME_CHILD_LIST), wanted[1]);
    EXPECT_EQ(FrIsEnabled(Child(GM_TOME_CHILD_LEARN)), 0u);
    // Enabling here shows that the pick does reach the window, so the zero for the known skill
    // just before was a decision and not a missed notification.
    SkillListPick(Child(GM_TOME_CHILD_LIST), wanted[0]);
    EXPECT_EQ(FrIsEnabled(Child(GM_TOME_CHILD_LEARN)), 1u);
}

TEST_F(GmSkDialogsTest, TomeOffersFollowProfessionEliteFlagAndChapterAccess)
{
    // A table of records against the rule, read from the skill table itself.
    const auto elite3 = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 3 && IsElite(r); }, 1);
    const auto plain3 = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 3 && !IsElite(r); }, 1);
    ASSERT_FALSE(elite3.empty());
    ASSERT_FALSE(plain3.empty());
    const uint32_t c = ConstGetSkill(elite3[0])->chapter;
    const uint32_t all = 0xFFFFFFFFu;
    // This call passes every rule. The next three change one argument each (elite flag,
    // profession, chapter mask), so each refusal has a single cause.
    EXPECT_TRUE(GmSkTomeOffers(elite3[0], 3, 1, all));
    EXPECT_FALSE(GmSkTomeOffers(elite3[0], 3, 0, all));
    EXPECT_FALSE(GmSkTomeOffers(elite3[0], 2, 1, all));
    // Clears only the bit of the skill's own chapter: for chapter 1 the mask becomes 0xFFFFFFFD.
    EXPECT_FALSE(GmSkTomeOffers(elite3[0], 3, 1, all & ~(1u << c)));
    EXPECT_TRUE(GmSkTomeOffers(plain3[0], 3, 0, all));
    // The elite flag has to match exactly: an elite tome refuses plain skills just as a plain tome
    // refuses elite ones.
    EXPECT_FALSE(GmSkTomeOffers(plain3[0], 3, 1, all));
    // Valid ids end at CONST_SKILL_COUNT - 1, so this is the first id without a record, and the
    // answer has to be false.
    EXPECT_FALSE(GmSkTomeOffers(CONST_SKILL_COUNT, 3, 1, all));
}

TEST_F(GmSkDialogsTest, LearningElsewhereRefreshesTheTomeAndKeepsTheSelection)
{
    HudFake().chapterAccess = 0xFFFFFFFFu;
    const auto skills = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 5 && !IsElite(r); }, 2);
    ASSERT_EQ(skills.size(), 2u);
    SkillUnlocked().insert(skills.begin(), skills.end());
    const uint32_t record[3] = {kTome, 5, 0};
    Open(SkillTomeWindowProc, &record);
    const HFrame list = Child(GM_TOME_CHILD_LIST);
    SkillListPick(list, skills[0]);
    // The known set changes before the broadcast, so a window that asks CharCliIsSkillKnown while
    // handling the message already gets the new answer.
    SkillKnown().insert(skills[1]);
    const uint32_t known[1] = {skills[1]};
    StateMsgBroadcast(0x10000051, known);
    Step();
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{skills[0], 0}, {skills[1], 3}};
    EXPECT_EQ(SkillList(list).entries, expected);
    // In the list fake, message 64 empties the entries but leaves the selection, whereas removing
    // the selected entry with 66 resets it to 0. This check therefore depends on how the window
    // rebuilds its list.
    EXPECT_EQ(SkillList(list).selected, skills[0]);
    EXPECT_EQ(FrIsEnabled(Child(GM_TOME_CHILD_LEARN)), 1u);
    // The selected skill learned elsewhere: still selected, no longer learnable.
    SkillKnown().insert(skills[0]);
    // The record still names skills[1], although skills[0] is the one just added. The button can
    // only go off if the known state of the selected skill is asked again, whichever skill the
    // message names.
    StateMsgBroadcast(0x10000051, known);
    Step();
    EXPECT_EQ(SkillList(list).selected, skills[0]);
    EXPECT_EQ(FrIsEnabled(Child(GM_TOME_CHILD_LEARN)), 0u);
    EXPECT_TRUE(SkillRequests().empty());
}

TEST_F(GmSkDialogsTest, LearnSendsTheTomeItemAndTheSkillThenCloses)
{
    HudFake().chapterAccess = 0xFFFFFFFFu;
    const auto skills = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 2 && !IsElite(r); }, 1);
    ASSERT_EQ(skills.size(), 1u);
    SkillUnlocked().insert(skills[0]);
    const uint32_t record[3] = {kTome, 2, 0};
    Open(SkillTomeWindowProc, &record);
    SkillListPick(Child(GM_TOME_CHILD_LIST), skills[0]);
    Click(GM_TOME_CHILD_LEARN);
    // Comparing the whole request list also proves that exactly one request went out: closing
    // after Learn adds no second answer.
    EXPECT_EQ(SkillRequests(), (std::vector<std::vector<uint32_t>>{{102, kTome, skills[0]}}));
    EXPECT_FALSE(Alive());
}

TEST_F(GmSkDialogsTest, TomeClosesWithoutAnswerOnCancelProfessionLossOrItemRemoval)
{
    struct Case {
        const char* what;
        uint32_t message;
        std::vector<uint32_t> record;
        bool closes;
    };
    // For 0x1000004E the record is the agent followed by its two professions; for 0x100000EE the
    // item id is the second word. Cases with a neighbouring id (agent 41, item 78) make sure that
    // the window compares the id and does not close on the message alone.
    const std::vector<Case> cases = {
        {"the player keeps profession 3 as secondary", 0x1000004E, {kAgent, 6, 3}, false},
        {"the player drops profession 3", 0x1000004E, {kAgent, 6, 7}, true},
        {"another agent drops profession 3", 0x1000004E, {kAgent + 1, 6, 7}, false},
        {"another item is removed", 0x100000EE, {0, kTome + 1}, false},
        {"the tome is removed", 0x100000EE, {0, kTome}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkillRequests().clear();
        const uint32_t record[3] = {kTome, 3, 0};
        Open(SkillTomeWindowProc, &record);
        StateMsgBroadcast(c.message, c.record.data());
        Step();
        EXPECT_EQ(Alive(), !c.closes);
        EXPECT_TRUE(SkillRequests().empty());
        // Only the cases that keep the window open get here; it has to go before the next case
        // overwrites the handle.
        if (Alive()) FrDestroy(window);
    }
    const uint32_t record[3] = {kTome, 3, 0};
    Open(SkillTomeWindowProc, &record);
    Click(GM_TOME_CHILD_CANCEL);
    EXPECT_FALSE(Alive());
    EXPECT_TRUE(SkillRequests().empty());
}

// ---------------------------------------------------------------------------------------------
// Placement

class GmSkPlaceTest : public GmSkDialogsTest {
protected:
    // Opens the placement window and then sets a fixed layout, so that the marker and pointer
    // tests can work with known numbers. Slot n starts at x = 20 + 40n, y = 50 and measures 32 by
    // 32: slot 7 covers 300 to 332 and still fits the width of 400, with a gap of 8 between slots.
    void OpenPlace(uint32_t learned)
    {
        // at(0) throws when no skill matches, which fails the test instead of reading past an
        // empty vector.
        skill = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 3; }, 1).at(0);
        record[0] = skill;
        // Word 1 of the record stays 0; these tests vary only the skill in word 0 and the learned
        // flag in word 2.
        record[2] = learned;
        Open(DlgSkillPlaceWindowProc, record);
        const float size[2] = {400, 300};
        const float at[2] = {10, 10};
        FrSetPos(window, at, size);
        for (int32_t n = 0; n < 8; ++n) {
            const float pos[2] = {20.0f + 40.0f * float(n), 50.0f};
            const float icon[2] = {32, 32};
            FrSetPos(Child(GM_PLACE_CHILD_SLOT0 + n), pos, icon);
        }
        Step();
    }
    // The slots are image controls and not buttons, so the press goes through SkillClickAt and not
    // through Click's button message.
    void PressSlot(int32_t n)
    {
        SkillClickAt(Child(GM_PLACE_CHILD_SLOT0 + n));
        Step();
    }
    // The selection messages (73) slot n's icon received.
    std::vector<uintptr_t> Marks(int32_t n)
    {
        // This is the history in order of arrival and not the current state: {1, 0} means that the
        // slot was selected once and then released.
        std::vector<uintptr_t> marks;
        for (const auto& m : SkillImageMessages(Child(GM_PLACE_CHILD_SLOT0 + n)))
            if (m.first == GM_SKIMAGE_MSG_SELECTED) marks.push_back(m.second);
        return marks;
    }
    uint32_t skill = 0;
    uint32_t record[3] = {};
};

TEST_F(GmSkPlaceTest, ChildrenAndTextsFollowTheLearnedFlag)
{
    struct Case {
        uint32_t learned;
        const char* learnedText;
        const char* noRoom;
        bool later;
    };
    // The learned flag switches both texts and the presence of the Later button, which does not
    // exist at all for 0: its child lookup gives 0.
    for (const Case& c : {Case{1, "id(871)", "id(872)", true}, Case{0, "id(56176)", "id(56177)", false}}) {
        SCOPED_TRACE(c.learned);
        OpenPlace(c.learned);
        EXPECT_EQ(SkillTextOf(Child(GM_PLACE_CHILD_TITLE), false), "id(870)");
        EXPECT_EQ(SkillTextOf(Child(GM_PLACE_CHILD_LEARNED), false), c.learnedText);
        EXPECT_EQ(SkillTextOf(Child(GM_PLACE_CHILD_NO_ROOM), false), c.noRoom);
        EXPECT_EQ(Child(GM_PLACE_CHILD_LATER) != 0, c.later);
        EXPECT_EQ(FrIsEnabled(Child(GM_PLACE_CHILD_EQUIP)), 0u);
        EXPECT_EQ(FrIsShown(Child(GM_PLACE_CHILD_MARKER)), 0u);
        // The search accepts the message at any position, so the window may set skill and agent in
        // either order and send other messages as well.
        const auto& card = SkillImageMessages(Child(GM_PLACE_CHILD_INFO));
        // The card takes its skill with message 66 and its agent with 64.
        EXPECT_NE(std::find(card.begin(), card.end(), std::make_pair(uint32_t(66), uintptr_t(skill))),
                  card.end());
        EXPECT_NE(std::find(card.begin(), card.end(), std::make_pair(uint32_t(GM_SKIMAGE_MSG_AGENT), uintptr_t(kAgent))),
                  card.end());
        FrDestroy(window);
        Step();
    }
}

TEST_F(GmSkPlaceTest, SlotIconsShowThePlayersBar)
{
    const auto bar = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 3; }, 8);
    // Slots 0, 2 and 7 are filled and the rest are empty, so a window that closed up the gaps
    // would show skills in the wrong slots. The bar is set before the window opens.
    HudSetSkillBar(kAgent, {bar[0], 0, bar[2], 0, 0, 0, 0, bar[7]});
    OpenPlace(1);
    const uint32_t expected[8] = {bar[0], 0, bar[2], 0, 0, 0, 0, bar[7]};
    for (int32_t n = 0; n < 8; ++n) {
        const auto& m = SkillImageMessages(Child(GM_PLACE_CHILD_SLOT0 + n));
        // Zero is a real expected value for an empty slot, so the start value has to be something
        // else: a slot that never received a skill message fails even where 0 is expected. Later
        // messages replace earlier ones.
        uintptr_t last = ~uintptr_t(0);
        for (const auto& e : m)
            if (e.first == GM_SKIMAGE_MSG_SKILL) last = e.second;
        EXPECT_EQ(last, expected[n]) << "slot " << n;
        EXPECT_EQ(FrHasTip(Child(GM_PLACE_CHILD_SLOT0 + n)), expected[n] != 0 ? 1u : 0u) << "slot " << n;
    }
}

TEST_F(GmSkPlaceTest, ChoosingASlotMarksItAndMovesTheMarkerAboveIt)
{
    OpenPlace(1);
    PressSlot(2);
    EXPECT_EQ(Marks(2), (std::vector<uintptr_t>{1}));
    EXPECT_EQ(FrIsEnabled(Child(GM_PLACE_CHILD_EQUIP)), 1u);
    float pos[2], size[2];
    FrGetGeometry(Child(GM_PLACE_CHILD_MARKER), pos, size, nullptr, nullptr);
    // Slot 2 starts at 20 + 40 * 2 = 100. The marker takes over the slot's x and size, and its y
    // is the slot's y plus its height plus a gap of 2, that is 84.
    EXPECT_FLOAT_EQ(pos[0], 20.0f + 80.0f);
    EXPECT_FLOAT_EQ(pos[1], 50.0f + 32.0f + 2.0f);
    EXPECT_FLOAT_EQ(size[0], 32.0f);
    EXPECT_FLOAT_EQ(size[1], 32.0f);
    EXPECT_EQ(FrIsShown(Child(GM_PLACE_CHILD_MARKER)), 1u);
    // The chosen slot again: nothing changes.
    PressSlot(2);
    EXPECT_EQ(Marks(2), (std::vector<uintptr_t>{1}));
    // Another slot: the marker moves, the old slot is let go.
    PressSlot(5);
    EXPECT_EQ(Marks(2), (std::vector<uintptr_t>{1, 0}));
    EXPECT_EQ(Marks(5), (std::vector<uintptr_t>{1}));
    FrGetGeometry(Child(GM_PLACE_CHILD_MARKER), pos, size, nullptr, nullptr);
    // Slot 5 starts at 20 + 40 * 5 = 220; y stays at 84 because all slots share one row.
    EXPECT_FLOAT_EQ(pos[0], 20.0f + 200.0f);
    EXPECT_FLOAT_EQ(pos[1], 84.0f);
    Click(GM_PLACE_CHILD_EQUIP);
    // The answer carries the zero-based slot number, and it is the slot chosen last, not the first
    // one pressed.
    EXPECT_EQ(SkillRequests(), (std::vector<std::vector<uint32_t>>{{53, 5}}));
    EXPECT_FALSE(Alive());
}

TEST_F(GmSkPlaceTest, EveryOtherCloseAnswersNoSlotOnce)
{
    OpenPlace(0);
    // A slot is chosen before cancelling, so the test would catch a window that sends slot 1 as
    // its answer while closing.
    PressSlot(1);
    Click(GM_PLACE_CHILD_CANCEL);
    EXPECT_FALSE(Alive());
    // 0xFFFFFFFF is the answer for no slot. The comparison covers the full list, so a second
    // answer sent during destruction would fail here.
    EXPECT_EQ(SkillRequests(), (std::vector<std::vector<uint32_t>>{{53, 0xFFFFFFFFu}}));
    SkillRequests().clear();
    OpenPlace(1);
    EXPECT_EQ(FrClose(window), 1u);
    Step();
    EXPECT_EQ(SkillRequests(), (std::vector<std::vector<uint32_t>>{{53, 0xFFFFFFFFu}}));
}

TEST_F(GmSkPlaceTest, AHoveredSlotIconGrowsByATenthOnEachSide)
{
    struct Case {
        float w, h;
        bool hovered;
        float expected[4];
    };
    // The insets come in the order x, y, x, y, each minus a tenth of that dimension: 50 by 20
    // gives -5, -2, -5, -2. A negative inset makes the icon larger. The uneven size shows that
    // width and height are not swapped.
    for (const Case& c : {Case{32, 32, false, {0, 0, 0, 0}}, Case{32, 32, true, {-3.2f, -3.2f, -3.2f, -3.2f}},
                          Case{50, 20, true, {-5, -2, -5, -2}}}) {
        const float size[2] = {c.w, c.h};
        float out[4];
        GmSkSlotIconInsets(size, c.hovered, out);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.w << "x" << c.h << " side " << i;
    }
    // The icon answers those insets while the pointer is over it.
    OpenPlace(1);
    // OpenPlace gave this icon 32 by 32, so the hovered insets are -3.2, and they have to return
    // to 0 once the pointer leaves.
    const HFrame icon = Child(GM_PLACE_CHILD_SLOT0 + 3);
    float insets[4];
    FrGetInsets(icon, insets);
    EXPECT_FLOAT_EQ(insets[0], 0.0f);
    SkillPointAt(icon);
    Step();
    FrGetInsets(icon, insets);
    EXPECT_FLOAT_EQ(insets[0], -3.2f);
    EXPECT_FLOAT_EQ(insets[3], -3.2f);
    SkillPointAway();
    Step();
    FrGetInsets(icon, insets);
    EXPECT_FLOAT_EQ(insets[1], 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Capture

TEST_F(GmSkDialogsTest, CaptureResultTextFollowsWhatTheOfferHolds)
{
    const auto skills = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 1; }, 2);
    SkillKnown().insert(skills[0]);
    struct Case {
        std::vector<uint32_t> offered;
        uint32_t text;
    };
    const uint32_t agents[1] = {900};
    // 867 is the text for an empty offer, 866 for one whose skills are all known, and 865 as soon
    // as one skill is new, even next to a known one.
    for (const Case& c : {Case{{}, 867}, Case{{skills[0]}, 866}, Case{{skills[0], skills[1]}, 865}}) {
        SCOPED_TRACE(c.text);
        const GmSkCaptureOffer offer{1, agents, uint32_t(c.offered.size()), c.offered.data()};
        Open(DlgSkillCaptureWindowProc, &offer);
        EXPECT_EQ(SkillTextOf(Child(GM_CAPTURE_CHILD_RESULT), true), "id(" + std::to_string(c.text) + ")");
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        // Known skills stay in the list with flag 3 at the place where they were offered; they are
        // neither dropped nor moved.
        for (const uint32_t s : c.offered) expected.emplace_back(s, s == skills[0] ? 3u : 0u);
        EXPECT_EQ(SkillList(Child(GM_CAPTURE_CHILD_LIST)).entries, expected);
        FrDestroy(window);
        Step();
    }
}

TEST_F(GmSkDialogsTest, ASkillOfAClosedChapterKeepsTakeDisabledWithItsTip)
{
    HudFake().chapterAccess = 0x1;
    // The upper bound keeps out records whose chapter number lies outside the chapter range, since
    // the expected tip below asks for the chapter's name.
    const auto closed = SkillsWhere([](const ConstSkillRecord& r) { return r.chapter >= 1 && r.chapter < CONST_CHAPTER_COUNT; }, 1);
    const auto open = SkillsWhere([](const ConstSkillRecord& r) { return r.chapter == 0; }, 1);
    ASSERT_EQ(closed.size(), 1u);
    ASSERT_EQ(open.size(), 1u);
    const uint32_t skills[2] = {closed[0], open[0]};
    const uint32_t agents[2] = {900, 901};
    const GmSkCaptureOffer offer{2, agents, 2, skills};
    Open(DlgSkillCaptureWindowProc, &offer);
    const HFrame take = Child(GM_CAPTURE_CHILD_TAKE);
    EXPECT_EQ(FrIsEnabled(take), 0u);
    SkillListPick(Child(GM_CAPTURE_CHILD_LIST), closed[0]);
    EXPECT_EQ(FrIsEnabled(take), 0u);
    // Take is disabled with no selection too, so it is the tip that shows that the closed chapter
    // was recognised.
    EXPECT_EQ(FrHasTip(take), 1u);
    const ConstSkillRecord* r = ConstGetSkill(closed[0]);
    EXPECT_EQ(SkillDump(GmSkClosedChapterTip(closed[0])),
              "id(71304, text10=id(" + std::to_string(r->name) + "), text11=id(" +
                  std::to_string(ConstGetChapterName(r->chapter)) + "))");
    SkillListPick(Child(GM_CAPTURE_CHILD_LIST), open[0]);
    EXPECT_EQ(FrIsEnabled(take), 1u);
    EXPECT_EQ(FrHasTip(take), 0u);
    // One text per offered agent.
    uint32_t empty = 1;
    FrSendMsg(Child(GM_CAPTURE_CHILD_AGENTS), CTL_FRAMELIST_MSG_EMPTY, 0, &empty);
    EXPECT_EQ(empty, 0u);
    HFrame second = 0;
    // The index is zero-based, so 1 asks for the frame of the second agent; `second` stays 0 if
    // there is none.
    FrSendMsg(Child(GM_CAPTURE_CHILD_AGENTS), CTL_FRAMELIST_MSG_FRAME, 1, &second);
    EXPECT_NE(second, HFrame(0));
}

TEST_F(GmSkDialogsTest, TakeSendsTheSkillTakeNoneAndCloseSendDecline)
{
    HudFake().chapterAccess = 0xFFFFFFFFu;
    const auto skills = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 6; }, 2);
    const uint32_t agents[1] = {900};
    // The same offer serves all four openings below. It only points at `agents` and `skills`, so
    // both have to outlive every window.
    const GmSkCaptureOffer offer{1, agents, 2, skills.data()};
    Open(DlgSkillCaptureWindowProc, &offer);
    SkillListPick(Child(GM_CAPTURE_CHILD_LIST), skills[1]);
    Click(GM_CAPTURE_CHILD_TAKE);
    EXPECT_EQ(SkillRequests(), (std::vector<std::vector<uint32_t>>{{83, skills[1]}}));
    EXPECT_FALSE(Alive());

    SkillRequests().clear();
    Open(DlgSkillCaptureWindowProc, &offer);
    Click(GM_CAPTURE_CHILD_NONE);
    EXPECT_EQ(SkillRequests(), (std::vector<std::vector<uint32_t>>{{82}}));
    EXPECT_FALSE(Alive());

    SkillRequests().clear();
    Open(DlgSkillCaptureWindowProc, &offer);
    EXPECT_EQ(FrClose(window), 1u);
    Step();
    // Closing the window from outside counts as a refusal and sends the same request 82 as the
    // None button, exactly once.
    EXPECT_EQ(SkillRequests(), (std::vector<std::vector<uint32_t>>{{82}}));

    // The server ends the offer: the window goes without an answer.
    SkillRequests().clear();
    Open(DlgSkillCaptureWindowProc, &offer);
    StateMsgBroadcast(0x10000053, nullptr);
    Step();
    EXPECT_FALSE(Alive());
    EXPECT_TRUE(SkillRequests().empty());
}

TEST_F(GmSkDialogsTest, ASkillLearnedWhileOfferedIsListedAsKnown)
{
    HudFake().chapterAccess = 0xFFFFFFFFu;
    const auto skills = SkillsWhere([](const ConstSkillRecord& r) { return r.profession == 6; }, 2);
    const uint32_t agents[1] = {900};
    const GmSkCaptureOffer offer{1, agents, 2, skills.data()};
    Open(DlgSkillCaptureWindowProc, &offer);
    SkillListPick(Child(GM_CAPTURE_CHILD_LIST), skills[0]);
    EXPECT_EQ(FrIsEnabled(Child(GM_CAPTURE_CHILD_TAKE)), 1u);
    const uint32_t learned[1] = {skills[0]};
    // The known set of the fake is left unchanged here, so the flag 3 expected below has to come
    // from the skill named in the record.
    StateMsgBroadcast(0x10000051, learned);
    Step();
    // The learned skill moves from first to last place, which is the order that message 66
    // (remove) followed by 65 (append) leaves in the list fake. Removing it there also clears the
    // selection.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{skills[1], 0}, {skills[0], 3}};
    EXPECT_EQ(SkillList(Child(GM_CAPTURE_CHILD_LIST)).entries, expected);
    EXPECT_EQ(FrIsEnabled(Child(GM_CAPTURE_CHILD_TAKE)), 0u);
}

TEST_F(GmSkDialogsTest, AnOfferWithoutAgentsOrWithSkillsBeyondTheTableOpensNothing)
{
    const uint32_t agents[1] = {900};
    const uint32_t good[1] = {1};
    const uint32_t bad[2] = {1, CONST_SKILL_COUNT};
    struct Case {
        GmSkCaptureOffer offer;
        bool valid;
    };
    // An offer without skills is valid, one without agents is not. In the second case one bad id,
    // the first past the table, spoils an offer whose other skill is good.
    for (const Case& c : {Case{{0, nullptr, 1, good}, false}, Case{{1, agents, 2, bad}, false},
                          Case{{1, agents, 0, nullptr}, true}, Case{{1, agents, 1, good}, true}}) {
        HudLogs().clear();
        EXPECT_EQ(GmSkCaptureOfferValid(&c.offer), c.valid);
        // A refusal has to leave a log entry and a valid offer none, so the log is empty exactly
        // when the offer is valid.
        EXPECT_EQ(HudLogs().empty(), c.valid);
    }
    const GmSkCaptureOffer none{0, nullptr, 1, good};
    Open(DlgSkillCaptureWindowProc, &none);
    EXPECT_EQ(Child(GM_CAPTURE_CHILD_TAKE), HFrame(0));
    // The last two cases above were valid and left the log empty, so this entry comes from opening
    // the window.
    EXPECT_TRUE(HudLogged("without agents"));
}

} // namespace skill_dialogs_test
