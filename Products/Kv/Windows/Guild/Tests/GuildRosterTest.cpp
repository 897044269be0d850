// The roster page on the UI kit: categories in the order 5, 4, 3, 1, 2 with
// the invitee categories by rank; rows in the member order; a changed kind
// moving its row; durations refreshed by the minute timer on the manual
// clock; a double click whispering to an online member; collapsed
// categories kept in the context; the withdraw action of the member menu
// starting its request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Guild/GuildContext.h"
#include "Products/Kv/Windows/Guild/GuildInviteEdit.h"
#include "Products/Kv/Windows/Guild/GuildRoster.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/Tests/GuKit.h"

namespace {

std::vector<std::u16string> g_whispers;

uint32_t WhisperProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_FRIENDS_MSG_WHISPER) {
        const char16_t* name = FrUiArg<GM_FRIENDS_MSG_WHISPER>(arg);
        g_whispers.push_back(name != nullptr ? name : u"");
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void AddMember(uint32_t id, const char16_t* name, uint32_t kind, uint32_t online, uint32_t minutes = 0)
{
    GuCliMember m;
    for (uint32_t i = 0; name[i] != 0 && i < 19; ++i) m.characterName[i] = m.name[i] = name[i];
    m.rank = kind;
    m.online = online;
    m.valueA = minutes;
    m.changeTime = TimeGetMs();
    m.slot = id;
    GuKit().members[id] = m;
}

// Entries of a frame list in list order.
std::vector<int32_t> Entries(HFrame list)
{
    std::vector<int32_t> ids;
    for (HFrame e = FrGetRelated(list, 1); e != 0; e = FrGetRelated(list, 5, e)) ids.push_back(FrGetChildId(e));
    return ids;
}

class GuildRosterTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        GuKitReset();
        g_whispers.clear();
        GuildContextCreate();
        GuildTransactionCreate();
        GuKit().ownGuild = 12;
        GuKit().ownMember = u"Ada";
        whisper = FrCreate(root, 0, 9, WhisperProc, 0, nullptr);
        FrRegisterMsg(whisper, GM_FRIENDS_MSG_WHISPER);
    }
    void TearDown() override
    {
        if (page != 0 && FrIsValid(page) != 0) FrDestroy(page);
        GuildTransactionDestroy();
        GuildContextDestroy();
        UiKitTest::TearDown();
    }
    void Open()
    {
        page = FrCreate(root, 0, 1, GuildRosterProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 230};
        FrSetPos(page, pos, size);
        Step();
    }
    HFrame Categories() const { return GuildMemberListFrames(FrGetChildById(page, GUILD_ROSTER_MEMBERS)); }
    HFrame Category(uint32_t kind) const { return FrGetChildById(Categories(), int32_t(kind)); }
    HFrame Rows(uint32_t kind) const { return FrGetChildById(Category(kind), GUILD_CATEGORY_ROWS); }
    HFrame Row(uint32_t kind, uint32_t id) const { return FrGetChildById(Rows(kind), int32_t(id)); }
    std::string Status(uint32_t kind, uint32_t id) const
    {
        const std::vector<std::u16string> texts = UiKitDrawnTexts(FrGetChildById(Row(kind, id), GUILD_ROW_STATUS));
        std::string out;
        for (const std::u16string& t : texts) out += std::string(t.begin(), t.end());
        return out;
    }

    HFrame whisper = 0;
    HFrame page = 0;
};

TEST_F(GuildRosterTest, CategoriesByKindAndRank)
{
    struct Case {
        uint32_t rank;
        std::vector<int32_t> categories;
    };
    const Case cases[] = {{3, {5, 3}}, {4, {5, 3, 1, 2}}, {5, {5, 3, 1, 2}}};
    AddMember(1, u"Ada", 3, 1);
    AddMember(2, u"Lea", 5, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rank);
        GuKit().ownRank = c.rank;
        Open();
        EXPECT_EQ(Entries(Categories()), c.categories);
        FrDestroy(page);
        page = 0;
    }
    // An invited member's category with rank 3 stays only while it has rows.
    GuKit().ownRank = 3;
    AddMember(3, u"Inv", 1, 0);
    AddMember(4, u"Off", 4, 1);
    Open();
    EXPECT_EQ(Entries(Categories()), (std::vector<int32_t>{5, 4, 3, 1}));
    GuKit().members.erase(3);
    StateMsgSend<UI_MSG_GUILD_MEMBER_REMOVED>({3});
    EXPECT_EQ(Entries(Categories()), (std::vector<int32_t>{5, 4, 3}));
}

TEST_F(GuildRosterTest, RowsInMemberOrderAndKindChangesMoveThem)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Zed", 3, 1);
    AddMember(2, u"Amy", 3, 1);
    AddMember(3, u"Bob", 3, 0);              // nothing reported
    AddMember(4, u"Cat", 3, 0, 3 * 1440);    // 3 days
    AddMember(5, u"Dan", 3, 0, 2 * 1440);    // 2 days
    Open();
    EXPECT_EQ(Entries(Rows(3)), (std::vector<int32_t>{2, 1, 5, 4, 3}));
    // Zed becomes an officer: the row moves and both titles count again.
    GuKit().members[1].rank = 4;
    GuCliMemberChangeMsg changed = {&GuKit().members[1], 0, 1};
    StateMsgSend<UI_MSG_GUILD_MEMBER_CHANGED>(changed);
    EXPECT_EQ(Entries(Rows(3)), (std::vector<int32_t>{2, 5, 4, 3}));
    EXPECT_EQ(Entries(Rows(4)), (std::vector<int32_t>{1}));
    Step();
    const auto title = [&](uint32_t kind) {
        std::string out;
        std::vector<const UiKitNode*> todo;
        const UiKitNode header = UiKitSnapshot(FrGetChildById(Category(kind), GUILD_CATEGORY_HEADER));
        todo.push_back(&header);
        while (!todo.empty()) {
            const UiKitNode* node = todo.back();
            todo.pop_back();
            for (const std::u16string& t : node->texts) out += std::string(t.begin(), t.end()) + " ";
            for (const UiKitNode& child : node->children) todo.push_back(&child);
        }
        return out;
    };
    // 35880 {10 title, 1 online, 2 members} (numbers are written plus 0x100):
    // one online of four, one of one.
    EXPECT_NE(title(3).find("T35880"), std::string::npos) << title(3);
    EXPECT_NE(title(3).find("0101 0101"), std::string::npos) << title(3);
    EXPECT_NE(title(3).find("0102 0104"), std::string::npos) << title(3);
    EXPECT_NE(title(4).find("0102 0101"), std::string::npos) << title(4);
}

TEST_F(GuildRosterTest, MinuteTimerAdvancesTheDurations)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Old", 3, 0, 1440);   // a day
    Open();
    const std::string before = Status(3, 1);
    EXPECT_NE(before.find("T1635{0101 0101"), std::string::npos) << before;
    // 25 hours pass between the report and the clock the roster reads (the
    // kit's event clock stands still, so the report moves back instead; the
    // unsigned difference crosses the wrap). Nothing changes before the
    // minute timer runs; it runs after a minute of interface time.
    GuKit().members[1].changeTime = TimeGetMs() - 25u * 3600u * 1000u;
    Step(1000);
    EXPECT_EQ(Status(3, 1), before);
    Step(60000);
    const std::string after = Status(3, 1);
    EXPECT_NE(after.find("T1635{0101 0102"), std::string::npos) << after;
}

TEST_F(GuildRosterTest, DoubleClickWhispersToOnlineMembersOnly)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Onn", 3, 1);
    AddMember(2, u"Off", 3, 0);
    Open();
    FrMouseRecord click = {};
    click.doubleClick = 1;
    FrSendFrameMsg(FrLookup(Row(3, 2)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&click), nullptr);
    FrSendFrameMsg(FrLookup(Row(3, 1)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&click), nullptr);
    EXPECT_EQ(g_whispers, std::vector<std::u16string>{u"Onn"});
}

TEST_F(GuildRosterTest, CollapsedCategoriesSurviveInTheContext)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Mem", 3, 1);
    Open();
    FrNotifyRecord note = {};
    EXPECT_NE(FrIsShown(Rows(3)), 0u);
    FrNotifyParent(FrGetChildById(Category(3), GUILD_CATEGORY_HEADER), 6, 0, 0);
    EXPECT_EQ(FrIsShown(Rows(3)), 0u);
    EXPECT_EQ(GuildContextGet()->memberCollapsed, 1u << 3);
    FrDestroy(page);
    Open();
    EXPECT_EQ(FrIsShown(Rows(3)), 0u);
    (void)note;
}

TEST_F(GuildRosterTest, WithdrawFromTheMemberMenuStartsItsRequest)
{
    GuKit().ownRank = 4;
    AddMember(1, u"Ada", 4, 1);
    AddMember(7, u"Newbie", 1, 0);
    Open();
    const HFrame menu = FrGetChildById(Row(1, 7), GUILD_ROW_MENU);
    ASSERT_NE(menu, 0u);
    EXPECT_NE(FrIsEnabled(menu), 0u);
    FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, 18, 0);
    // Asked first: nothing is sent before the yes.
    EXPECT_TRUE(GuKit().requests.empty());
    const HFrame ask = FrGetChildById(Row(1, 7), 3);
    ASSERT_NE(ask, 0u);
    EXPECT_EQ(FrGetUserValue(ask), 18u);
    FrNotifyParent(ask, GUILD_ASK_YES, 0, 0);
    EXPECT_EQ(GuKit().requests, std::vector<std::string>{"192 Newbie 2 1"});
    EXPECT_EQ(FrGetChildById(Row(1, 7), 3), 0u);
    // No: nothing is sent.
    FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, 18, 0);
    FrNotifyParent(FrGetChildById(Row(1, 7), 3), GUILD_ASK_NO, 0, 0);
    EXPECT_EQ(GuKit().requests.size(), 1u);
}

} // namespace

namespace {

TEST_F(GuildRosterTest, InviteeCategoriesCarryTheirEditorWhereInvitingIsAllowed)
{
    struct Case {
        uint32_t rank, status;
        bool memberEditor, guestEditor;
    };
    const Case cases[] = {{4, 40, true, true}, {4, 39, true, false}, {5, 80, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rank) + "/" + std::to_string(c.status));
        GuKit().ownRank = c.rank;
        GuKit().status = c.status;
        Open();
        const HFrame invitedEditor = FrGetChildById(Category(1), GUILD_CATEGORY_EDITOR);
        const HFrame guestEditor = FrGetChildById(Category(2), GUILD_CATEGORY_EDITOR);
        EXPECT_EQ(invitedEditor != 0, c.memberEditor);
        EXPECT_EQ(guestEditor != 0, c.guestEditor);
        if (invitedEditor != 0) EXPECT_EQ(FrHasProc(invitedEditor, GuildInviteEditProc), 1u);
        EXPECT_NE(FrGetChildById(Category(2), GUILD_CATEGORY_NOTE), 0u);
        FrDestroy(page);
        page = 0;
    }
    // The guild's status reaching 40 brings the guest editor.
    GuKit().ownRank = 4;
    GuKit().status = 10;
    Open();
    EXPECT_EQ(FrGetChildById(Category(2), GUILD_CATEGORY_EDITOR), 0u);
    GuKit().status = 45;
    StateMsgSend<UI_MSG_GUILD_STATUS>({12, 45});
    EXPECT_NE(FrGetChildById(Category(2), GUILD_CATEGORY_EDITOR), 0u);
}

} // namespace
