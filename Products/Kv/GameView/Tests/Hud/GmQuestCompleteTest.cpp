// The reward scene's tables and texts: the model of each broadcast, the
// refused choices, the list text of a lone kind-4 entry and of kinds 1-3,
// and the chat line; texts read back through the independent encoder's dump.
#include "Products/Kv/GameView/GmQuestComplete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

namespace {

std::string QuestDump(EncodedText t)
{
    if (t == nullptr) return "null";
    std::vector<uint16_t> w(t, t + TextLength(t));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

using GmQuestCompleteTest = HudKitTest;

TEST_F(GmQuestCompleteTest, EachBroadcastChoosesItsModelAndSequence)
{
    struct Case {
        uint32_t broadcast;
        bool flag4;
        uint32_t world, grade, a, b;
        bool valid;
        uint32_t file, sequence;
    };
    const Case cases[] = {
        {GMQUEST_MSG_QUEST, false, 0, 0, 0, 0, true, 301094, 0x35E6AE29},
        {GMQUEST_MSG_QUEST_ECHO, true, 9, 9, 9, 9, true, 301107, 0x35E6AE29},
        {GMQUEST_MSG_TAG, false, 0, 0, 0, 0, true, 293044, 0xD08981E2},
        // Missions: by world and grade; with party flag 4 one model everywhere.
        {GMQUEST_MSG_MISSION, false, 2, 1, 0, 0, true, 175190, 0x31E4DA33},
        {GMQUEST_MSG_MISSION, false, 4, 2, 0, 0, true, 229493, 0x36375250},
        {GMQUEST_MSG_MISSION, false, 5, 3, 0, 0, true, 229493, 0x3000A470},
        {GMQUEST_MSG_MISSION, true, 2, 1, 0, 0, true, 293044, 0xEED59343},
        {GMQUEST_MSG_MISSION, true, 4, 2, 0, 0, true, 293044, 0x36375250},
        {GMQUEST_MSG_MISSION, true, 5, 3, 0, 0, true, 293044, 0x3000A470},
        {GMQUEST_MSG_MISSION, false, 2, 0, 0, 0, false, 0, 0},
        {GMQUEST_MSG_MISSION, false, 2, 4, 0, 0, false, 0, 0},
        {GMQUEST_MSG_MISSION, true, 3, 1, 0, 0, false, 0, 0},
        {GMQUEST_MSG_MISSION, false, 0, 1, 0, 0, false, 0, 0},
        // Flagged rewards: party flag 4 set looks at A or B together.
        {GMQUEST_MSG_FLAGGED, true, 0, 0, 1, 2, true, 293044, 0x36375250},
        {GMQUEST_MSG_FLAGGED, true, 0, 0, 0, 1, true, 293044, 0xEED59343},
        {GMQUEST_MSG_FLAGGED, true, 0, 0, 2, 0, true, 293044, 0xEFFC3528},
        {GMQUEST_MSG_FLAGGED, true, 0, 0, 4, 8, false, 0, 0},
        // Party flag 4 clear: B chooses, A refines.
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 2, 1, true, 9179, 0xCB8A2E7F},
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 1, 1, true, 9179, 0xEED59343},
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 1, 2, true, 9179, 0xB23844D1},
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 2, 2, true, 9179, 0xEFFC3528},
        {GMQUEST_MSG_FLAGGED, false, 1, 0, 3, 0, false, 0, 0},
        {0x10000153, false, 0, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        GmRewardModel m{7, 7};
        const bool valid = GmQuestCompleteChooseModel(c.broadcast, c.flag4, c.world, c.grade, c.a, c.b, &m);
        EXPECT_EQ(valid, c.valid) << std::hex << c.broadcast << " " << c.flag4 << " " << c.world << " " << c.grade
                                  << " " << c.a << " " << c.b;
        if (!c.valid) {
            EXPECT_EQ(m.fileId, 7u);
            continue;
        }
        EXPECT_EQ(m.fileId, c.file) << std::hex << c.broadcast;
        EXPECT_EQ(m.sequence, c.sequence) << std::hex << c.broadcast << " " << c.a << " " << c.b;
    }
}

TEST_F(GmQuestCompleteTest, ALoneKindFourEntryIsTextedByWhichAmountsAreSet)
{
    struct Case {
        uint32_t a, b, c;
        const char* text;
    };
    const Case cases[] = {
        {5, 0, 7, "id(64899, num1=5, num2=7)"},
        {5, 6, 7, "id(61803, num1=5, num2=6, num3=7)"},
        {5, 6, 0, "id(61802, num1=5, num2=6)"},
        {5, 0, 0, "id(1237, num1=5)"},
        {0, 6, 7, "id(3)"},
        {0, 0, 0, "id(3)"},
    };
    for (const Case& c : cases) {
        const GmRewardEntry e{4, {c.a, c.b, c.c}};
        EXPECT_EQ(QuestDump(GmQuestCompleteListText(&e, 1)), c.text);
    }
}

TEST_F(GmQuestCompleteTest, KindsOneToThreeMakeOneListTextAndOneChatLineEach)
{
    const GmRewardEntry e[3] = {{1, {10, 0, 0}}, {2, {20, 1, 2}}, {3, {30, 0, 5}}};
    EXPECT_EQ(QuestDump(GmQuestCompleteListText(e, 3)),
              "id(33631) + id(2) + id(33630, num1=10, num2=0, num3=0, text10=id(33633))"
              " + id(2) + id(33630, num1=20, num2=1, num3=2, text10=id(33635))"
              " + id(2) + id(33630, num1=30, num2=0, num3=5, text10=id(33634))");
    EXPECT_EQ(QuestDump(GmQuestCompleteChatLine(e[1], TextEncodeId(4242))),
              "id(33632, num1=20, num2=1, num3=2, text10=id(33635), text11=id(4242))");
    EXPECT_EQ(ConstGetRewardKindText(1), 33633u);
    EXPECT_EQ(ConstGetRewardKindText(2), 33635u);
    EXPECT_EQ(ConstGetRewardKindText(3), 33634u);
    EXPECT_EQ(ConstGetRewardKindText(4), 0u);
    EXPECT_EQ(ConstGetRewardKindText(0), 0u);
}

TEST_F(GmQuestCompleteTest, ListsBreakingTheServersRulesAreRefused)
{
    const GmRewardEntry special[2] = {{4, {1, 2, 3}}, {1, {1, 0, 0}}};
    EXPECT_EQ(GmQuestCompleteListText(special, 2), nullptr) << "a kind-4 entry comes alone";
    const GmRewardEntry odd[2] = {{1, {1, 0, 0}}, {5, {1, 0, 0}}};
    EXPECT_EQ(GmQuestCompleteListText(odd, 2), nullptr) << "kinds 1-3 only";
    EXPECT_EQ(GmQuestCompleteListText(nullptr, 3), nullptr) << "a count without entries";
    EXPECT_EQ(GmQuestCompleteListText(odd, 0), nullptr);
    EXPECT_EQ(GmQuestCompleteChatLine(GmRewardEntry{7, {1, 2, 3}}, TextEncodeId(1)), nullptr);
}

} // namespace
