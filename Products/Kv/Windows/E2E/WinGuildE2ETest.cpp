// The guild window end to end on the windows' fixture (WinE2E):
// game_server.py links the guild client (274), makes the player an officer
// (rank 4) of a guild with status 40 (278, 270) and reports its members
// (285): a leader and two members online, members offline for 2 minutes,
// 90 minutes and 1,440 minutes, one without a reported time, and an invited
// member. The window opens as its registry row (14) says; the guild's cape
// stands at the roster's top right, the members left of it. The capture is
// read by guild_roster_pixels.py, a numpy model of the roster's order (a
// python split of the offline durations) and of the rows' layout: each row
// where the model puts it, its name in the online or the offline colour at
// the model's points. Input only through the Host: a name typed into the
// guests' invite editor, Enter and the question's yes send 182 {1, name,
// kind 1}; the server's result code 0 shows the success line in the guild
// chat; the invited member's menu, its withdraw entry and yes send 192
// {2, kind 2, name}. The member reported 1,440 minutes offline reads one
// day; with the context's clock 25 hours later the roster's minute timer
// makes it read two, and the rows follow the model's new order (2 minutes
// and 90 minutes plus 25 hours are both one day: by name).
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/DlgMsg.h"
#include "Host/HostKeyboard.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"
#include "Products/Kv/Windows/Guild/GuildInviteEdit.h"
#include "Products/Kv/Windows/Guild/GuildRoster.h"
#include "Products/Kv/Windows/Guild/GuildTransaction.h"
#include "Products/Kv/Windows/Guild/GuildWindow.h"

namespace {

constexpr uint32_t kGuildRow = 14;
constexpr uint32_t kGuildOwnPlayer = 4, kGuildOwnAgent = 9;
constexpr uint32_t kGuildId = 7;
constexpr uint32_t kChatChannel = 10;
constexpr int32_t kChatListener = 60;

// The members: login name, online, minutes offline, rank.
struct MemberRow {
    const char* name;
    uint32_t online;
    uint32_t minutes;
    uint32_t rank;
};
const MemberRow kMembers[] = {
    {"Ora", 1, 0, GUILD_KIND_LEADER},  {"Cid", 1, 0, GUILD_KIND_MEMBER},    {"Bo", 0, 1440, GUILD_KIND_MEMBER},
    {"Eve", 0, 90, GUILD_KIND_MEMBER}, {"Dag", 0, 0, GUILD_KIND_MEMBER},    {"Fay", 0, 2, GUILD_KIND_MEMBER},
    {"Ida", 0, 0, GUILD_KIND_INVITED}, {"Gus", 1, 0, GUILD_KIND_MEMBER},
};

// The guild chat's lines as the chat would receive them.
std::vector<std::vector<uint16_t>> g_chat;

uint32_t ChatListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrRegisterMsg(record->frame, UI_MSG_CHAT_LINE);
    if (record->message == UI_MSG_CHAT_LINE && arg != 0) {
        const auto* const line = reinterpret_cast<const StateMsgChatLine*>(arg);
        if (line->channel == kChatChannel && line->line != nullptr)
            g_chat.emplace_back(line->line, line->line + TextLength(line->line) + 1);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

std::u16string g_decoded;
bool g_decodedDone = false;
void Decoded(uintptr_t, const char16_t* text)
{
    g_decoded = text != nullptr ? text : u"";
    g_decodedDone = true;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class WinGuildE2E : public WinE2E {
protected:
    void Start()
    {
        g_chat.clear();
        StartInGame(PackArchive("win-guild", "", "", ""));
        if (HasFatalFailure()) return;
        // The character chosen at login (the fixture enters without one).
        InContext([] {
            MsCliSetCharName(u"Ann");
            return 0;
        });
        servers->Send(77, std::to_string(kGuildOwnPlayer) + ", " + std::to_string(kGuildOwnAgent) +
                              R"(, 0, 0, 0, 0, "Ann")");
        servers->Send(314, "1, 0");   // the own inventory, then its gold
        servers->Send(310, "1, 1000");
        servers->Send(274, "");
        const std::string key = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]";
        servers->Send(278, std::to_string(kGuildId) + ", " + key +
                               R"(, "Ember Hall", "EMB", 40, 1, 2, 3, 4, 5, 6, 7, 0, 500, 0)");
        servers->Send(270, std::to_string(kGuildId) + ", " + key + ", " + std::to_string(GUILD_KIND_OFFICER));
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
        own = InContext([] {
            const char16_t* const name = GuCliGetOwnMemberName();
            return Narrow(name != nullptr ? name : u"");
        });
        ASSERT_FALSE(own.empty()) << "the played character's name";
        AddMember(own.c_str(), 1, 0, GUILD_KIND_OFFICER);
        for (const MemberRow& m : kMembers) AddMember(m.name, m.online, m.minutes, m.rank);
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
        const HFrame root = Root();
        InContext([root] { return FrCreate(root, 0, kChatListener, ChatListenerProc, 0, nullptr); });
    }
    void AddMember(const char* name, uint32_t online, uint32_t minutes, uint32_t rank)
    {
        servers->Send(285, std::string("\"") + name + "\", \"" + name + "\", \"\", \"\", 0, " + std::to_string(minutes) +
                               ", 0, " + std::to_string(online) + ", " + std::to_string(rank));
    }
    HFrame Roster(HFrame window) const
    {
        return InContext([&] {
            HFrame page = 0;
            FrSendMsg(FrGetChildById(FrGetChildById(window, GUILD_WINDOW_PANEL), GUILD_NAV_PAGES), CTL_PAGE_MSG_PAGE,
                      GUILD_PAGE_ROSTER, &page);
            return page;
        });
    }
    // The category frame of a member kind and its rows' frame list.
    HFrame Category(HFrame roster, uint32_t kind) const
    {
        return InContext([&] {
            HFrame category = 0;
            const HFrame list = GuildMemberListFrames(FrGetChildById(roster, GUILD_ROSTER_MEMBERS));
            FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, kind, &category);
            return category;
        });
    }
    // The row of a member by login name, with the category it sits in.
    HFrame Row(HFrame roster, const std::string& name) const
    {
        return InContext([&] {
            uint32_t cursor = 0;
            while (const GuCliMember* member = GuCliNextMember(&cursor)) {
                if (Narrow(member->name) != name) continue;
                HFrame category = 0;
                FrSendMsg(GuildMemberListFrames(FrGetChildById(roster, GUILD_ROSTER_MEMBERS)), CTL_FRAMELIST_MSG_FRAME,
                          member->rank, &category);
                HFrame row = 0;
                FrSendMsg(FrGetChildById(category, GUILD_CATEGORY_ROWS), CTL_FRAMELIST_MSG_FRAME, member->slot, &row);
                return row;
            }
            return HFrame{0};
        });
    }
    // A category header's title as shown.
    std::string Title(HFrame category) const
    {
        return InContext([&] {
            char16_t text[96] = {};
            CtlTextBtnBuffer buffer = {text, 96};
            FrSendMsg(FrGetChildById(category, GUILD_CATEGORY_HEADER), UI_CTL_GROUP_MSG_GET_CAPTION,
                      reinterpret_cast<uintptr_t>(&buffer), nullptr);
            return Narrow(text);
        });
    }
    // The outer rectangle of a row's menu button.
    std::array<float, 4> MenuButton(HFrame row) const
    {
        const HFrame button = InContext([&] {
            HFrame b = 0;
            FrSendMsg(FrGetChildById(row, GUILD_ROW_MENU), UI_CTL_DROP_MSG_BUTTON, 0, &b);
            return b;
        });
        return Outer(button);
    }
    std::string Display(HFrame text) const
    {
        return InContext([&] {
            TArray<char16_t> chars;
            FrSendMsg(text, CTL_TEXT_MSG_GET_DISPLAY, 0, &chars);
            return chars.Count() != 0 ? Narrow(std::u16string(chars.Data())) : std::string();
        });
    }
    void ClickIn(HFrame frame)
    {
        const std::array<float, 4> r = Outer(frame);
        Click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        Frames(2);
    }
    // The pixel model's job: the categories in the order the list shows
    // them (kind, the rows' outer rectangle) with their members, the clock
    // moved since the members were reported.
    std::string Model(const std::string& png, HFrame roster, uint32_t elapsedMs)
    {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit()
            << ", \"elapsed\": " << elapsedMs / 1000 << ", \"font\": "
            << InContext([&] { return FrGetFontHeight(roster); }) << ", \"categories\": [";
        bool first = true;
        for (const uint32_t kind : {GUILD_KIND_LEADER, GUILD_KIND_OFFICER, GUILD_KIND_MEMBER, GUILD_KIND_INVITED,
                                    GUILD_KIND_GUEST}) {
            const HFrame category = Category(roster, kind);
            if (category == 0) continue;
            const std::array<float, 4> header = Outer(Child(category, GUILD_CATEGORY_HEADER));
            const std::array<float, 4> rows = Outer(Child(category, GUILD_CATEGORY_ROWS));
            job << (first ? "" : ", ") << "{\"kind\": " << kind << ", \"header\": [" << header[0] << ", " << header[1]
                << ", " << header[2] << ", " << header[3] << "], \"rows\": [" << rows[0] << ", " << rows[1] << ", "
                << rows[2] << ", " << rows[3] << "], \"members\": [";
            first = false;
            bool firstMember = true;
            auto add = [&](const std::string& name, uint32_t online, uint32_t minutes, uint32_t rank) {
                if (rank != kind) return;
                const HFrame row = Row(roster, name);
                const std::array<float, 4> r = Outer(row), b = MenuButton(row);
                const bool enabled = InContext([&] { return FrIsEnabled(FrGetChildById(row, GUILD_ROW_MENU)); }) != 0;
                job << (firstMember ? "" : ", ") << "{\"name\": \"" << name << "\", \"online\": " << online
                    << ", \"minutes\": " << minutes << ", \"frame\": [" << r[0] << ", " << r[1] << ", " << r[2] << ", "
                    << r[3] << "], \"button\": [" << b[0] << ", " << b[1] << ", " << b[2] << ", " << b[3]
                    << "], \"enabled\": " << (enabled ? 1 : 0) << "}";
                firstMember = false;
            };
            add(own, 1, 0, GUILD_KIND_OFFICER);
            for (const MemberRow& m : kMembers) add(m.name, m.online, m.minutes, m.rank);
            job << "]}";
        }
        job << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['guild_roster_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/guild_roster_pixels.py', run_name='__main__')\n",
                         job.str());
    }
    // Captures until the model reads every row (the texts decode in the
    // background); the model's last lines.
    std::string Settled(const std::string& name, HFrame roster, uint32_t elapsedMs)
    {
        std::string lines;
        for (int i = 0; i < 60; ++i) {
            const std::string png = Capture(name);
            lines = Model(png, roster, elapsedMs);
            if (lines.find("FAIL") == std::string::npos) break;
            Frames(4);
        }
        return lines;
    }
    std::string DecodeText(const std::vector<uint16_t>& words)
    {
        g_decodedDone = false;
        InContext([&] { return TextDecodeRequest(words.data(), Decoded, 0) != nullptr; });
        EXPECT_TRUE(FramesUntil([] { return g_decodedDone; }, 4));
        return Narrow(g_decoded);
    }

    std::string own;
};

TEST_F(WinGuildE2E, RosterOrderColoursInvitationsAndOfflineDurations)
{
    Start();
    ASSERT_FALSE(HasFailure());
    const HFrame root = Root();
    const HFrame window = InContext([&] { return GmViewOpenWindow(root, kGuildRow, 1, 0); });
    ASSERT_NE(window, 0u);
    InContext([&] {
        const float pos[2] = {0, 0}, size[2] = {792, 594};
        FrSetPos(window, pos, size);
        return 0;
    });
    Frames(4);
    EXPECT_EQ(InContext([&] { return FrHasProc(window, GuildWindowProc); }), 1u);
    const HFrame roster = Roster(window);
    ASSERT_NE(roster, 0u);
    // The guild's cape stands at the top right, the members left of it.
    const HFrame tabard = Child(roster, GUILD_ROSTER_TABARD);
    ASSERT_NE(tabard, 0u);
    EXPECT_NE(InContext([&] { return FrIsShown(tabard); }), 0u) << "the guild has a cape";
    const std::array<float, 4> cape = Outer(tabard), members = Outer(Child(roster, GUILD_ROSTER_MEMBERS));
    EXPECT_GT(cape[2] - cape[0], 0.f);
    EXPECT_LE(members[2], cape[0]) << "the members end left of the cape";
    std::string lines = Settled("guild-roster", roster, 0);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("order 3 Cid Gus Fay Eve Bo Dag\n"), std::string::npos) << lines;
    EXPECT_EQ(Display(Child(Row(roster, "Bo"), GUILD_ROW_STATUS)), "1 d") << "1,440 minutes offline";

    // A guest invited by name: typed, Enter, the question's yes.
    const HFrame guests = Category(roster, GUILD_KIND_GUEST);
    const HFrame editor = Child(guests, GUILD_CATEGORY_EDITOR);
    ASSERT_NE(editor, 0u) << "an officer of a guild of status 40 invites guests";
    ClickIn(Child(editor, GUILD_INVITE_EDIT));
    Type("Visitor");
    Frames(2);
    Key(HOST_VK_RETURN);
    Frames(2);
    const HFrame ask = Child(editor, GUILD_INVITE_ASK);
    ASSERT_NE(ask, 0u) << "1,000 gold pays the 100; gold held " << InContext([] { return ItCliGetGold(); })
                       << ", letters typed "
                       << InContext([&] { return CtlEditGetLength(FrGetChildById(editor, GUILD_INVITE_EDIT)); });
    ClickIn(Child(ask, DLG_MSG_BUTTON_6));
    servers->Expect(182, R"(1, "Visitor", 1)");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_EQ(Child(editor, GUILD_INVITE_ASK), 0u);
    servers->Send(296, "1, 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    ASSERT_EQ(g_chat.size(), 1u) << "the success line in the guild chat";
    EXPECT_EQ(DecodeText(g_chat[0]), "Visitor was invited as a guest.");

    // The invited member's menu: withdraw, then yes.
    const HFrame ida = Row(roster, "Ida");
    ASSERT_NE(ida, 0u);
    const HFrame menu = Child(ida, GUILD_ROW_MENU);
    ASSERT_NE(InContext([&] { return FrIsEnabled(menu); }), 0u) << "an officer's menu of an invited member";
    const HFrame button = InContext([&] {
        HFrame b = 0;
        FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON, 0, &b);
        return b;
    });
    ClickIn(button);
    const HFrame list = Child(menu, UI_CTL_DROP_LIST_ID);
    ASSERT_NE(list, 0u) << "the click opened the menu";
    const HFrame withdraw = InContext([&] {
        for (HFrame entry = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); entry != 0;
             entry = FrGetRelated(entry, FR_REL_NEXT_CREATED, 0))
            if (FrGetUserValue(entry) == GUILD_REQ_WITHDRAW_MEMBER) return entry;
        return HFrame{0};
    });
    ASSERT_NE(withdraw, 0u) << "the withdraw entry";
    ClickIn(withdraw);
    const HFrame question = Child(ida, 3);
    ASSERT_NE(question, 0u) << "the withdrawal's question";
    ClickIn(Child(question, DLG_MSG_BUTTON_6));
    servers->Expect(192, R"(2, 2, "Ida")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    // Neither the invitation nor the withdrawal changed the guild's list (the
    // server sent no addition or removal): the invited count stays one.
    Frames(2);
    EXPECT_EQ(Title(Category(roster, GUILD_KIND_INVITED)), "Invited (1)");
    EXPECT_EQ(Title(Category(roster, GUILD_KIND_GUEST)), "Guests");
    EXPECT_EQ(Title(Category(roster, GUILD_KIND_MEMBER)), "Members (2/6)");

    // A day and an hour later, and the roster's minute refresh: the member
    // reported 1,440 minutes offline reads two days, and the offline rows
    // take the model's order for the new durations.
    // The context's clock moves at most a short step per drawn frame, so
    // the day is added to it at once; the next frames run the minute timer.
    const HFrame boStatus = Child(Row(roster, "Bo"), GUILD_ROW_STATUS);
    EXPECT_EQ(Display(boStatus), "1 d") << "before the day passes";
    constexpr uint32_t later = 25u * 3600 * 1000;
    InContext([] {
        TimeAdvanceRecorded(later);
        return 0;
    });
    EXPECT_TRUE(FramesUntil([&] { return Display(boStatus) == "2 d"; }, 4)) << Display(boStatus);
    lines = Settled("guild-roster-later", roster, later);
    EXPECT_EQ(lines.find("FAIL"), std::string::npos) << lines;
    EXPECT_NE(lines.find("order 3 Cid Gus Eve Fay Bo Dag\n"), std::string::npos) << lines;
}

} // namespace
