// The mission selection window over the real frame framework, front-end
// controls and selecting frame list: the random card and variant drawn from
// the offered lists (against a Python model of the global generator,
// random_model.py), the double press, the variant items and cancel.
#include "Products/Kv/GameView/GmSelectMission.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Skill/SkillKit.h"
#include "TestSupport/KvTest.h"

namespace select_mission_test {

// The draws the model makes for a seed and the counts, one per count.
std::vector<uint32_t> ModelDraws(uint32_t seed, const std::vector<uint32_t>& counts)
{
    // Writes one line with the seed followed by the counts; seed 1 with four missions and three
    // variants gives "1 4 3".
    std::ostringstream input;
    input << seed;
    for (const uint32_t c : counts) input << ' ' << c;
    input << '\n';
    // The script is run as if started directly, with the argument list cut down to its own name,
    // and gets the numbers as input.
    const std::string script = "import runpy, sys\nsys.argv = ['random_model.py']\nrunpy.run_path('" KV_SOURCE_DIR
                               "/Products/Kv/GameView/Tests/Skill/random_model.py', run_name='__main__')\n";
    std::istringstream out(KvRunPython(script, input.str()));
    std::vector<uint32_t> draws;
    // Reading stops at the first thing that is not a number. A failed script therefore yields too
    // few draws, which the caller's size check catches.
    for (uint32_t v; out >> v;) draws.push_back(v);
    return draws;
}

class GmSelectMissionTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        // The ids differ from their positions in the lists, and the variant ids are not even in
        // ascending order. A test that mixed up index, item number and id would fail.
        for (const uint32_t m : {12u, 57u, 200u, 431u}) missions.Add(m);
        variants.Add(GmMissionVariant{7, 9001, 9101});
        variants.Add(GmMissionVariant{4, 9002, 9102});
        variants.Add(GmMissionVariant{11, 9003, 9103});
    }
    void TearDown() override
    {
        if (window != 0 && FrIsValid(window) != 0) FrDestroy(window);
        HudKitTest::TearDown();
    }
    // The window gets the address of the offer, which in turn points at the two arrays. All three
    // are members of the fixture, so they stay valid while the window is open.
    void Open()
    {
        offer = GmMissionOffer{&missions, &variants};
        window = FrCreate(parent, 0x20, 90, SelectMissionWindowProc, reinterpret_cast<uintptr_t>(&offer), nullptr);
        const float at[2] = {10, 10}, size[2] = {500, 700};
        FrSetPos(window, at, size);
        Step();
    }
    HFrame Cards() const
    {
        HFrame list = 0;
        FrSendMsg(FrGetChildById(window, GM_SELMISSION_CHILD_CARDS), CTL_VIEW_MSG_GET_CONTENT, 0, &list);
        return list;
    }
    // Cards are found by mission id, not by position; the result is 0 if the list gives no frame
    // for it.
    HFrame Card(uint32_t mission) const
    {
        HFrame card = 0;
        FrSendMsg(Cards(), CTL_FRAMELIST_MSG_FRAME, mission, &card);
        return card;
    }
    // Item 0 is the random variant, so item n stands for the offered variant at index n - 1.
    void ChooseVariantItem(int32_t item)
    {
        const HFrame list = FrGetChildById(FrGetChildById(window, GM_SELMISSION_CHILD_VARIANTS), GM_SELVARIANT_CHILD_LIST);
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, uintptr_t(item), nullptr);
    }
    void Press(int32_t id)
    {
        FrSendMsg(FrGetChildById(window, id), CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    }
    TArray<uint32_t> missions;
    TArray<GmMissionVariant> variants;
    GmMissionOffer offer{};
    HFrame window = 0;
};

// The answer record lives only during the notification: a parent procedure
// copies it.
GmMissionAnswer g_answer{};
// Counting the answers shows a missing or a doubled one, which the copied record alone could not.
uint32_t g_answers = 0;
// Copies the answer of notification 6 while its record is alive and counts it. Other child
// notifications end here as well, without being counted.
uint32_t Catcher(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == 6 && n->arg != 0) {
            g_answer = *reinterpret_cast<const GmMissionAnswer*>(n->arg);
            ++g_answers;
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Here the window is a child of the catcher instead of the kit's parent, since notifications go to
// the parent and the answer would otherwise not be seen.
class GmSelectMissionAnswerTest : public GmSelectMissionTest {
protected:
    void SetUp() override
    {
        GmSelectMissionTest::SetUp();
        g_answers = 0;
        catcher = FrCreate(parent, FR_STYLE_FILL, 80, Catcher, 0, nullptr);
    }
    // Does the same as Open with the catcher as parent, so it must be called after SetUp has
    // created the catcher.
    void OpenIn()
    {
        offer = GmMissionOffer{&missions, &variants};
        window = FrCreate(catcher, 0x20, 90, SelectMissionWindowProc, reinterpret_cast<uintptr_t>(&offer), nullptr);
        const float at[2] = {10, 10}, size[2] = {500, 700};
        FrSetPos(window, at, size);
        Step();
    }
    HFrame catcher = 0;
};

TEST_F(GmSelectMissionAnswerTest, RandomCardAndRandomVariantDrawFromTheOfferedLists)
{
    for (const uint32_t seed : {1u, 99u, 123456789u}) {
        SCOPED_TRACE(seed);
        OpenIn();
        FrSendMsg(Cards(), CTL_FRAMELIST_MSG_SEL_SET, GM_SELMISSION_RANDOM, nullptr);
        ChooseVariantItem(0);
        // Seeded right before the press, after the window is open and the choices are made. A draw
        // taken from the global generator in between would shift the sequence away from the
        // model's.
        RandomSeed(seed);
        // The counts are in the order the window draws: the mission first, then the variant. Draws
        // of 2 and 0, for example, would mean mission 200 and variant id 7.
        const std::vector<uint32_t> draws = ModelDraws(seed, {missions.Count(), variants.Count()});
        ASSERT_EQ(draws.size(), 2u);
        Press(GM_SELMISSION_CHILD_ACCEPT);
        EXPECT_EQ(g_answer.mission, missions[draws[0]]);
        EXPECT_EQ(g_answer.variant, variants[draws[1]].id);
        // Accepting closes the window by itself, so the next round can open a new one without
        // destroying this one.
        EXPECT_FALSE(FrIsValid(window));
    }
    EXPECT_EQ(g_answers, 3u);
}

TEST_F(GmSelectMissionAnswerTest, AChosenCardAndVariantItemTwoAnswerThemselves)
{
    OpenIn();
    SkillClickAt(Card(200));
    Step();
    // Starts at a value no card has; the selection is reported as the card's mission id.
    int32_t selected = -1;
    EXPECT_EQ(CtlFrameListGetSelection(Cards(), &selected), 1u);
    EXPECT_EQ(selected, 200);
    ChooseVariantItem(2);
    Press(GM_SELMISSION_CHILD_ACCEPT);
    EXPECT_EQ(g_answers, 1u);
    EXPECT_EQ(g_answer.mission, 200u);
    EXPECT_EQ(g_answer.variant, 4u);   // the second variant's id
}

TEST_F(GmSelectMissionAnswerTest, ADoublePressAcceptsAtOnce)
{
    OpenIn();
    // Item 3 is the third variant, whose id is 11. It is chosen first because the double press
    // leaves no time to choose afterwards.
    ChooseVariantItem(3);
    const HFrame card = Card(57);
    // The first click selects the card, and the second, marked as a double press, accepts. The
    // count below shows that both together raise one answer only.
    SkillClickAt(card);
    Step();
    SkillClickAt(card, true);
    Step();
    Step();
    EXPECT_EQ(g_answers, 1u);
    EXPECT_EQ(g_answer.mission, 57u);
    EXPECT_EQ(g_answer.variant, 11u);
    EXPECT_FALSE(FrIsValid(window));
}

TEST_F(GmSelectMissionAnswerTest, CancelRaisesNothing)
{
    OpenIn();
    // A card is selected first, so there would be something to answer with; cancel still closes
    // the window silently.
    FrSendMsg(Cards(), CTL_FRAMELIST_MSG_SEL_SET, 12, nullptr);
    Press(GM_SELMISSION_CHILD_CANCEL);
    EXPECT_FALSE(FrIsValid(window));
    EXPECT_EQ(g_answers, 0u);
}

TEST_F(GmSelectMissionTest, CardsAndVariantItemsFollowTheOffer)
{
    Open();
    // The random card first, then one per mission in offer order.
    std::vector<int32_t> order;
    int32_t id = -1;
    HFrame frame = 0;
    // Walks from the first card to the next by id until the list returns no frame, which gives the
    // display order.
    CtlFrameListGetAdjacent(Cards(), CTL_FRAMELIST_FIRST, 0, &frame, &id);
    while (frame != 0) {
        order.push_back(id);
        HFrame next = 0;
        int32_t nextId = -1;
        CtlFrameListGetAdjacent(Cards(), CTL_FRAMELIST_NEXT, id, &next, &nextId);
        frame = next;
        id = nextId;
    }
    // The leading 0 is the random card's id; the missions keep the order of the offer.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 12, 57, 200, 431}));
    const HFrame list = FrGetChildById(FrGetChildById(window, GM_SELMISSION_CHILD_VARIANTS), GM_SELVARIANT_CHILD_LIST);
    uint32_t count = 0;
    FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), nullptr);
    // Three variants plus the random item in front of them.
    EXPECT_EQ(count, 4u);
    // Choosing variant item 2 shows its description.
    FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, 2, nullptr);
    // The choice was set by message, so the change notification is raised by hand to make the
    // variant frame update its text.
    FrNotifyParent(list, CTL_DROP_LIST_CHANGED, 2, 0);
    Step();
    HFrame text = 0;
    FrSendMsg(FrGetChildById(FrGetChildById(window, GM_SELMISSION_CHILD_VARIANTS), GM_SELVARIANT_CHILD_DESCRIPTION),
              CTL_VIEW_MSG_GET_CONTENT, 0, &text);
    // Item 2 is the second variant, and 9102 is the last field of its record, the description.
    EXPECT_EQ(SkillTextOf(text, true), "id(9102)");
}

TEST_F(GmSelectMissionTest, AnOfferWithoutMissionsOrVariantsOrWithMissionsBeyondTheTableOpensNothing)
{
    TArray<uint32_t> none;
    TArray<uint32_t> beyond;
    beyond.Add(877);
    TArray<GmMissionVariant> noVariants;
    // Each offer has one defect and is otherwise valid: no missions, no variants, or a mission id
    // past the table. Every check therefore tests its own reason for refusal.
    const GmMissionOffer bad[3] = {{&none, &variants}, {&missions, &noVariants}, {&beyond, &variants}};
    for (const GmMissionOffer& o : bad) {
        HudLogs().clear();
        EXPECT_FALSE(GmSelectMissionOfferValid(&o));
        // A refusal must leave a message in the log, which was cleared at the start of the round.
        EXPECT_FALSE(HudLogs().empty());
    }
    const GmMissionOffer good{&missions, &variants};
    EXPECT_TRUE(GmSelectMissionOfferValid(&good));
}

} // namespace select_mission_test
