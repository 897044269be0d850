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
#include "Products/Kv/Windows/Guild/GuildAlliance.h"
#include "Products/Kv/Windows/Guild/GuildHistory.h"
#include "Products/Kv/Windows/Guild/GuildInvitation.h"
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
        return CaptureUntil(name, [&](const std::string& png) { return Model(png, roster, elapsedMs); });
    }
    std::string DecodeText(const std::vector<uint16_t>& words)
    {
        g_decodedDone = false;
        InContext([&] { return TextDecodeRequest(words.data(), Decoded, 0) != nullptr; });
        EXPECT_TRUE(FramesUntil([] { return g_decodedDone; }, 4));
        return Narrow(g_decoded);
    }

    // A guild key of 16 bytes starting with a byte of its own.
    static std::string GuildKey(uint32_t first)
    {
        std::string key = "[" + std::to_string(first);
        for (int i = 1; i < 16; ++i) key += ", " + std::to_string(i);
        return key + "]";
    }
    // The session without the guild's members: the guild client linked and,
    // with a guild, the player's rank in it.
    void StartPlain()
    {
        g_chat.clear();
        StartInGame(PackArchive("win-guild", "", "", ""));
        if (HasFatalFailure()) return;
        InContext([] {
            MsCliSetCharName(u"Ann");
            return 0;
        });
        servers->Send(77, std::to_string(kGuildOwnPlayer) + ", " + std::to_string(kGuildOwnAgent) +
                              R"(, 0, 0, 0, 0, "Ann")");
        servers->Send(274, "");
        ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    }
    // A guild as the game server describes it (short form): id, key, name,
    // tag, status, cape, allegiance and its points.
    void Guild(uint32_t id, const std::string& name, const std::string& tag, uint32_t status)
    {
        servers->Send(278, std::to_string(id) + ", " + GuildKey(id) + ", \"" + name + "\", \"" + tag + "\", " +
                               std::to_string(status) + ", 1, 2, 3, 4, 5, 6, 7, 1, 300, 0");
    }
    HFrame Page(HFrame window, int32_t id) const
    {
        return InContext([&] {
            const HFrame pages = FrGetChildById(FrGetChildById(window, GUILD_WINDOW_PANEL), GUILD_NAV_PAGES);
            FrSendMsg(pages, CTL_PAGE_MSG_SHOW, uint32_t(id), nullptr);
            HFrame page = 0;
            FrSendMsg(pages, CTL_PAGE_MSG_PAGE, uint32_t(id), &page);
            return page;
        });
    }
    HFrame OpenGuildWindow()
    {
        const HFrame root = Root();
        const HFrame window = InContext([&] { return GmViewOpenWindow(root, kGuildRow, 1, 0); });
        InContext([&] {
            const float pos[2] = {0, 0}, size[2] = {792, 594};
            FrSetPos(window, pos, size);
            return 0;
        });
        Frames(4);
        return window;
    }
    std::string EditText(HFrame edit) const
    {
        return InContext([&] {
            char16_t text[300] = {};
            CtlEditGetText(edit, 300, text);
            return Narrow(text);
        });
    }
    // Entries of a frame list, top to bottom.
    std::vector<int32_t> Entries(HFrame list) const
    {
        return InContext([&] {
            std::vector<int32_t> ids;
            for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e))
                ids.push_back(FrGetChildId(e));
            return ids;
        });
    }
    std::string Box(const std::string& name, HFrame text) const
    {
        const std::array<float, 4> r = Outer(text);
        const uint32_t colour = InContext([&] {
            uint32_t c = 0;
            FrSendMsg(text, CTL_TEXT_MSG_GET_COLOUR, 0, &c);
            return c;
        });
        std::ostringstream box;
        box << "{\"name\": \"" << name << "\", \"rect\": [" << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3]
            << "], \"colour\": " << colour << "}";
        return box.str();
    }
    std::string PagesModel(const std::string& png, const std::string& guest, const std::vector<std::string>& boxes)
    {
        std::ostringstream job;
        job << "{\"png\": \"" << png << "\", \"height\": " << kHeight << ", \"unit\": " << PixelUnit();
        if (!guest.empty()) job << ", \"guest\": " << guest;
        job << ", \"boxes\": [";
        for (size_t i = 0; i < boxes.size(); ++i) job << (i != 0 ? ", " : "") << boxes[i];
        job << "]}";
        return RunPython("import runpy, sys\nsys.argv = ['guild_pages_pixels.py']\nrunpy.run_path('" KV_WINDOWS_E2E_DIR
                         "/guild_pages_pixels.py', run_name='__main__')\n",
                         job.str());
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
                       << InContext([&] { return CtlEditGetLength(FrGetChildById(editor, GUILD_INVITE_EDIT)); })
                       << ", focus " << InContext([&] { return FrGetFocus() == FrGetChildById(editor, GUILD_INVITE_EDIT); })
                       << ", button enabled " << InContext([&] { return FrIsEnabled(FrGetChildById(editor, GUILD_INVITE_BUTTON)); })
                       << ", short " << Child(editor, GUILD_INVITE_SHORT);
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

// The status, invitations and alliance pages of a guild leader (rank 5)
// whose guild leads an alliance with a member guild and an invited one:
// game_server.py reports three history events, the message of the day and
// a guest invitation received 100 minutes ago. The history shows the
// events newest first; the message of the day is edited through the Host
// and submitted (191 with the typed text); the guest invitation reads the
// python model's countdown (7 hours) and its guild line is drawn in the
// selected colour at the model's points; the leader withdraws the invited
// guild's invitation with the question's yes (192 {id, 0, name}).
TEST_F(WinGuildE2E, StatusInvitationsAndAlliancePages)
{
    StartPlain();
    ASSERT_FALSE(HasFailure());
    Guild(kGuildId, "Ember Hall", "EMB", 40);
    Guild(8, "Ash Keep", "ASH", 40);
    Guild(9, "Birch Fort", "BIR", 40);
    servers->Send(270, std::to_string(kGuildId) + ", " + GuildKey(kGuildId) + ", 5");
    servers->Send(268, std::to_string(kGuildId) + ", " + GuildKey(kGuildId) + ", 3, 0");
    servers->Send(268, "8, " + GuildKey(8) + ", 2, " + std::to_string(45000 | (720u << 16)));
    servers->Send(268, "9, " + GuildKey(9) + ", 1, 0");
    // Three events: their texts are the game's own encoded texts.
    const char16_t* const events[] = {u"Bo joined", u"Cid left", u"Eve joined"};
    for (uint32_t i = 0; i < 3; ++i) {
        const std::string text = InContext([&] { return JsonText(TextEncodeIdArgs(8, 7, events[i], 0)); });
        servers->Send(277, std::to_string((45000 + i) | (600u << 16)) + ", " + text);
    }
    servers->Send(293, R"("Welcome", "Ora")");
    servers->Send(281, GuildKey(10) + R"(, "Cedar Lodge", "CED", "Ivo", 0, 100, 1)");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    const uint32_t received = InContext([] { return TimeGetMs(); });
    const HFrame window = OpenGuildWindow();

    // The status page: newest event on top.
    const HFrame status = Page(window, GUILD_PAGE_STATUS);
    ASSERT_NE(status, 0u);
    Frames(4);
    const HFrame eventRows = InContext([&] { return GuildHistoryEventFrames(FrGetChildById(status, GUILD_STATUS_HISTORY)); });
    ASSERT_EQ(Entries(eventRows), (std::vector<int32_t>{2, 1, 0}));
    const std::array<float, 4> top = Outer(Child(eventRows, 2)), below = Outer(Child(eventRows, 0));
    EXPECT_GT(top[3], below[3]) << "the newest event above the oldest";
    EXPECT_TRUE(FramesUntil([&] { return Display(Child(eventRows, 2)).find("Eve joined") != std::string::npos; }, 8))
        << Display(Child(eventRows, 2));
    // The message of the day: edited through the Host and submitted.
    const HFrame motd = Child(status, GUILD_STATUS_MOTD);
    const HFrame edit = Child(motd, GUILD_MOTD_EDIT);
    EXPECT_EQ(EditText(edit), "Welcome");
    EXPECT_TRUE(FramesUntil([&] { return Display(Child(motd, GUILD_MOTD_AUTHOR)) == "Written by Ora"; }, 8))
        << Display(Child(motd, GUILD_MOTD_AUTHOR));
    ClickIn(Child(motd, GUILD_MOTD_BTN_EDIT));
    EXPECT_NE(InContext([&] { return FrHasFocus(edit); }), 0u) << "editing focuses the edit";
    Key(HOST_VK_END);
    for (int i = 0; i < 7; ++i) Key(HOST_VK_BACK);
    Type("Raid at nine");
    Frames(2);
    ClickIn(Child(motd, GUILD_MOTD_BTN_SUBMIT));
    servers->Expect(191, R"(0, "Raid at nine")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // The invitations page: the guest invitation's countdown and its line.
    const HFrame incoming = Page(window, GUILD_PAGE_INVITATIONS);
    ASSERT_NE(incoming, 0u);
    Frames(4);
    const HFrame guests = Child(incoming, GUILD_PANEL_GUEST);
    ASSERT_NE(guests, 0u);
    const HFrame rows = InContext([&] { return GuildInviteRows(guests); });
    const std::vector<int32_t> slots = Entries(rows);
    ASSERT_EQ(slots.size(), 1u);
    const HFrame row = Child(rows, slots[0]);
    const uint32_t seconds = (InContext([] { return TimeGetMs(); }) - received) / 1000;
    const std::string guest = "{\"minutes\": 100, \"seconds\": " + std::to_string(seconds) + "}";
    std::string lines;
    EXPECT_TRUE(FramesUntil([&] {
        lines = PagesModel(Capture("guild-invitations"), guest, {Box("guest line", Child(row, GUILD_INVITE_ROW_GUILD))});
        return lines.find("FAIL") == std::string::npos;
    }, 20)) << lines;
    EXPECT_NE(lines.find("countdown 519 7\n"), std::string::npos) << lines;
    EXPECT_EQ(Display(Child(row, GUILD_INVITE_ROW_TIME)), "7 hours left");
    EXPECT_EQ(InContext([&] {
        uint32_t c = 0;
        FrSendMsg(Child(row, GUILD_INVITE_ROW_GUILD), CTL_TEXT_MSG_GET_COLOUR, 0, &c);
        return c;
    }), GUILD_INVITE_COLOUR_SELECTED) << "the only row is selected as it comes";

    // The alliance page: the leader withdraws the invited guild's invitation.
    const HFrame alliance = Page(window, GUILD_PAGE_ALLIANCE);
    ASSERT_NE(alliance, 0u);
    Frames(4);
    const HFrame categories = InContext([&] { return GuildAllyCategories(FrGetChildById(alliance, GUILD_ALLY_LIST)); });
    EXPECT_EQ(Entries(categories), (std::vector<int32_t>{3, 2, 1}));
    const HFrame invited = Child(Child(categories, GUILD_ROLE_INVITED), GUILD_ALLY_CAT_ROWS);
    ClickIn(Child(invited, 9));
    const HFrame withdraw = Child(alliance, GUILD_ALLY_BTN_WITHDRAW);
    ASSERT_NE(InContext([&] { return FrIsEnabled(withdraw); }), 0u) << "the invited guild is selected";
    ClickIn(withdraw);
    const HFrame question = Child(alliance, GUILD_ALLY_ASK);
    ASSERT_NE(question, 0u);
    ClickIn(Child(question, DLG_MSG_BUTTON_6));
    servers->Expect(192, R"(1, 0, "Birch Fort")");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}

// A player without a guild: the window's panel is the incoming
// invitations with the founding note; a join invitation is accepted through
// the Host (183 with the inviting guild's key and category 2) and goes when
// the server removes it.
TEST_F(WinGuildE2E, AcceptingAJoinInvitationWithoutAGuild)
{
    StartPlain();
    ASSERT_FALSE(HasFailure());
    Guild(11, "Dune Hold", "DUN", 40);
    servers->Send(281, GuildKey(11) + R"(, "Dune Hold", "DUN", "Ida", 0, 0, 2)");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    const HFrame window = OpenGuildWindow();
    const HFrame panel = Child(window, GUILD_WINDOW_PANEL);
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(InContext([&] { return FrHasProc(panel, GuildInvitationsPanelProc); }), 1u);
    EXPECT_NE(Child(panel, GUILD_PANEL_CREATE), 0u);
    const HFrame join = Child(panel, GUILD_PANEL_JOIN);
    ASSERT_NE(join, 0u);
    const HFrame rows = InContext([&] { return GuildInviteRows(join); });
    ASSERT_EQ(Entries(rows).size(), 1u);
    const HFrame accept = Child(join, GUILD_INVLIST_ACCEPT);
    ASSERT_NE(InContext([&] { return FrIsEnabled(accept); }), 0u);
    ClickIn(accept);
    servers->Expect(183, "1, \"0b0102030405060708090a0b0c0d0e0f\", 2");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_EQ(InContext([&] { return FrIsEnabled(accept); }), 0u) << "until the result";
    servers->Send(282, GuildKey(11) + ", 2");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);
    EXPECT_TRUE(Entries(rows).empty());
}

} // namespace
