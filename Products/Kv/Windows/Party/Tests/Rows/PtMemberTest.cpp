// The member rows on the UI kit: a player's hero slots packed and renumbered
// when one leaves (with the selected hero let go first, and the server's
// eighth, doubled and unknown heroes ignored), the commander buttons only on
// the own heroes and their broadcasts, the called-target indicator following
// the marks and the row's side of the screen, the ready menu's requests, the
// ally's number from the skill-bar table, and the rows' selection records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Party/PtMember.h"
#include "Products/Kv/Windows/Party/PtRoster.h"
#include "Products/Kv/Windows/Party/PtUtil.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"

namespace ptmembertest {

// Creates real player, henchman and ally rows under a plain parent and watches them from two
// sides. ParentProc logs in g_notes what a row tells its parent, and ListenerProc logs in
// g_broadcasts the window messages a commander button sends out. The tests feed the rows
// broadcasts and child notifications, then compare both logs with the child frames and with what
// the fake status bars in PtKit().barOf were told. SetUp clears the logs and the fakes, which all
// tests share.
struct Note {
    uint32_t code;
    PtSelection selection;
    uintptr_t arg;
};
std::vector<Note> g_notes;
std::vector<std::pair<uint32_t, uint32_t>> g_broadcasts;   // {message, first word}

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code < FR_NOTIFY_CONTROL) return 0;   // the framework's own (layout requests)
        Note note = {n->code, {}, n->arg};
        // The selection is copied while the notification is being handled, so the note stays valid
        // if the sender's record was a local. Other codes keep a blank selection and the raw
        // argument.
        if (n->code == PT_ROW_NOTIFY_SELECT && n->arg != 0) note.selection = *reinterpret_cast<const PtSelection*>(n->arg);
        g_notes.push_back(note);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// SetUp registers the listener for these ids. An id added here also needs a case in ListenerProc,
// or the message goes to the base procedure and leaves no entry.
constexpr uint32_t kHeard[] = {UI_MSG_HERO_WINDOW_OPEN, UI_MSG_HERO_WINDOW_CLOSE, UI_MSG_PET_WINDOW_OPEN,
                               UI_MSG_PET_WINDOW_CLOSE};

uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case UI_MSG_HERO_WINDOW_OPEN:
    case UI_MSG_HERO_WINDOW_CLOSE:
        // The hero messages carry the agent in the argument itself, while the pet messages below
        // pass a pointer to words, the first of which is the agent.
        g_broadcasts.push_back({record->message, uint32_t(arg)});
        return 0;
    case UI_MSG_PET_WINDOW_OPEN:
    case UI_MSG_PET_WINDOW_CLOSE:
        g_broadcasts.push_back({record->message, *reinterpret_cast<const uint32_t*>(arg)});
        return 0;
    default:
        return FrCallBaseProc(record, arg, out);
    }
}

class PtMemberTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        WinKitReset();
        g_notes.clear();
        g_broadcasts.clear();
        UiKitMap() = UiKitMapState();
        // Instance type 0 is where the own row has a ready menu; a test that wants the combat
        // behaviour sets 1 before it creates the row.
        UiKitMap().instanceType = 0;
        PtKit().ownParty = 40;
        // The index operator creates an empty party 40, so the own party exists even in tests that
        // add no heroes.
        PtKit().parties[40];
        PtKit().ownPlayer = 3;
        parent = FrCreate(root, 0, 5, ParentProc, 0, nullptr);
        const HFrame listener = FrCreate(root, 0, 6, ListenerProc, 0, nullptr);
        for (const uint32_t id : kHeard) FrRegisterMsg(listener, id);
    }

    // The row is given a pointer to the entry, so entry and player are members and outlive this
    // call. A second call overwrites both, and they then describe only the newest row. The fixed
    // place and size, 100 wide at x 40, are what the geometry test builds on.
    HFrame Player(uint32_t number, uint32_t mark = 0, uint32_t flags = 1)
    {
        player = PyCliPlayer{number, mark, flags};
        entry = PyCliUiEntry{0, &player};
        const HFrame row = FrCreate(parent, 0, int32_t(number), PtPlayerProc, reinterpret_cast<uintptr_t>(&entry), nullptr);
        const float pos[2] = {40, 100}, size[2] = {100, 120};
        FrSetPos(row, pos, size);
        return row;
    }

    // A hero row's child id is the base plus its agent, so a hero is found by agent whatever slot
    // it has moved to.
    static HFrame Hero(HFrame row, uint32_t agent) { return FrGetChildById(row, PT_PLAYER_HERO_BASE + int32_t(agent)); }
    static HFrame Bar(HFrame row) { return FrGetChildById(row, PT_ROW_BAR); }

    // The hero rows of a player row from the top down, by agent.
    std::vector<uint32_t> HeroesTopDown(HFrame row)
    {
        // The positions are read after two steps, so that the layout has settled following an
        // added or removed hero.
        Steps(2);
        std::vector<std::pair<float, uint32_t>> placed;
        // Walks the children in creation order, and ids below the hero base, such as the bar, are
        // skipped. The creation order says nothing about the place on screen, hence the sort
        // below.
        for (HFrame c = FrGetRelated(row, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(row, FR_REL_NEXT_CREATED, c))
            if (FrGetChildId(c) >= PT_PLAYER_HERO_BASE) {
                float pos[2] = {};
                FrGetGeometry(c, pos, nullptr, nullptr, nullptr);
                // Heights grow upwards, so the negated position makes an ascending sort run from
                // the top down: rows at 80 and 60 become -80 and -60, and the one at 80 comes
                // first.
                placed.push_back({-pos[1], uint32_t(FrGetChildId(c) - PT_PLAYER_HERO_BASE)});
            }
        std::sort(placed.begin(), placed.end());
        std::vector<uint32_t> out;
        for (const auto& p : placed) out.push_back(p.second);
        return out;
    }

    // Whether a hero's commander button reads n (text 4 {1: n}).
    static bool Reads(HFrame hero, uint32_t n)
    {
        const EncodedText want = TextEncodeIdArgs(PT_COMMANDER_CAPTION, 1, n, 0);
        return PtKit().captions[FrGetChildById(hero, PT_ROW_COMMANDER)] ==
               std::vector<uint16_t>(want, want + TextLength(want));
    }

    static void HeroAdded(uint32_t party, uint32_t owner, uint32_t agent)
    {
        // The record is a local and lives only for the broadcast. A row that keeps a hero has to
        // take what it needs during the call.
        const PyCliHero h = {agent, owner, 0, 0, 0, 0};
        FrUiBroadcast<UI_MSG_PARTY_HERO_ADDED>(PyCliUiEntry{party, &h});
    }

    static uint32_t AssistFlags(HFrame row)
    {
        // Bit 0 marks the latest caller and bit 1, value 2, the side on which the indicator sticks
        // out. The result stays 0 if nothing answers.
        uint32_t flags = 0;
        FrSendMsg(FrGetChildById(row, PT_PLAYER_ASSIST), PT_ASSIST_MSG_GET_FLAGS, 0, &flags);
        return flags;
    }

    HFrame parent = 0;
    PyCliPlayer player = {};
    PyCliUiEntry entry = {};
};

TEST_F(PtMemberTest, SevenHeroesLoseTheThirdAndTheLaterOnesMoveUp)
{
    PtKitParty& own = PtKit().parties[40];
    // Agents 101 to 107 sit in slots 1 to 7, so the expected button number is the agent minus 100.
    for (uint32_t a = 101; a <= 107; ++a) own.heroes.push_back({a, 3, 0, 0, 0, 0});
    own.heroes.push_back({300, 4, 0, 0, 0, 0});   // another player's
    const HFrame row = Player(3);
    EXPECT_EQ(HeroesTopDown(row), (std::vector<uint32_t>{101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(Hero(row, 300), 0u);
    for (uint32_t a = 101; a <= 107; ++a) EXPECT_TRUE(Reads(Hero(row, a), a - 100)) << "hero " << a;

    // Hero 103 is selected: it is let go through the roster before its row goes.
    const PtSelection selected = {PT_SEL_HERO, 1, PtPackPair(3, 103)};
    // Selecting through the roster's message marks the bar but sends no note back. The single note
    // counted below is therefore the one caused by the removal.
    FrSendMsg(row, PT_ROW_MSG_SELECT, reinterpret_cast<uintptr_t>(&selected), nullptr);
    EXPECT_EQ(PtKit().barOf[Bar(Hero(row, 103))].selected, 1u);
    // The words are party, agent and owner. Party 0 is accepted for the own party here, while the
    // 41 used further down is ignored.
    FrUiBroadcast<UI_MSG_PARTY_HERO_REMOVED>({0, 103, 3, 0});
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].code, PT_ROW_NOTIFY_SELECT);
    EXPECT_EQ(g_notes[0].selection.kind, PT_SEL_HERO);
    EXPECT_EQ(g_notes[0].selection.present, 0u);
    // The value packs the owner and the agent together, and present 0 lets go of exactly this
    // hero.
    EXPECT_EQ(g_notes[0].selection.value, PtPackPair(3, 103));
    EXPECT_EQ(Hero(row, 103), 0u);
    EXPECT_EQ(HeroesTopDown(row), (std::vector<uint32_t>{101, 102, 104, 105, 106, 107}));
    // The numbers follow the slots and not the agents: with 103 gone, 104 moves from 4 to 3 and
    // 107 from 7 to 6, while 101 and 102 keep theirs.
    const uint32_t reads[][2] = {{101, 1}, {102, 2}, {104, 3}, {105, 4}, {106, 5}, {107, 6}};
    for (const auto& [hero, n] : reads) EXPECT_TRUE(Reads(Hero(row, hero), n)) << "hero " << hero << " reads " << n;

    // The server's faults: another party, an unknown removal, a hero twice, an eighth hero.
    HeroAdded(41, 3, 150);
    FrUiBroadcast<UI_MSG_PARTY_HERO_REMOVED>({0, 999, 3, 0});
    HeroAdded(0, 3, 104);
    // Six heroes are left after the removal, so 108 properly takes the seventh slot. That makes
    // 109 the eighth, which is refused.
    HeroAdded(0, 3, 108);
    HeroAdded(0, 3, 109);
    EXPECT_EQ(HeroesTopDown(row), (std::vector<uint32_t>{101, 102, 104, 105, 106, 107, 108}));
    EXPECT_EQ(g_notes.size(), 1u);
}

TEST_F(PtMemberTest, CommanderButtonsOnlyOnTheOwnHeroesAndTheyBroadcast)
{
    PtKitParty& own = PtKit().parties[40];
    // Hero 101 belongs to player 3, the own player, and hero 201 to player 4. Each appears in its
    // owner's row, but only the first gets a commander button.
    own.heroes = {{101, 3, 0, 0, 0, 0}, {201, 4, 0, 0, 0, 0}};
    const HFrame mine = Player(3);
    const HFrame theirs = Player(4);
    ASSERT_NE(Hero(mine, 101), 0u);
    ASSERT_NE(Hero(theirs, 201), 0u);
    EXPECT_EQ(FrGetChildById(Hero(theirs, 201), PT_ROW_COMMANDER), 0u);
    const HFrame button = FrGetChildById(Hero(mine, 101), PT_ROW_COMMANDER);
    ASSERT_NE(button, 0u);
    // Outposts draw the heroes' bars without following the avatar.
    EXPECT_EQ(PtKit().barOf[Bar(Hero(mine, 101))].style & GMSTATUS_TRACK_AVATAR, 0u);
    EXPECT_EQ(PtKit().barOf[Bar(Hero(mine, 101))].agent, 101u);

    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    // The second click closes the window the first one opened, so the same button alternates
    // between the two messages.
    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(g_broadcasts, (std::vector<std::pair<uint32_t, uint32_t>>{{UI_MSG_HERO_WINDOW_OPEN, 101},
                                                                          {UI_MSG_HERO_WINDOW_CLOSE, 101}}));
    // The commander windows tell the button their state.
    FrUiBroadcast<GM_AGENT_CMD_MSG_TAKEN>({101});
    uint32_t pushed = 0;
    FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &pushed);
    EXPECT_EQ(pushed, 1u);
    FrUiBroadcast<GM_AGENT_CMD_MSG_CLOSED>({777});
    FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &pushed);
    EXPECT_EQ(pushed, 1u) << "another agent's window";

    // The hero's bar click is the roster's hero selection, through the player row.
    FrNotifyParent(Bar(Hero(mine, 101)), FR_NOTIFY_CONTROL, 1, 0);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back().selection.kind, PT_SEL_HERO);
    EXPECT_EQ(g_notes.back().selection.present, 1u);
    // The bar's plain click has become a pair of owner and agent by the time it reaches the
    // parent, as the player row passes it on.
    EXPECT_EQ(g_notes.back().selection.value, PtPackPair(3, 101));
}

TEST_F(PtMemberTest, TheCalledTargetFollowsTheMarks)
{
    // Set before the rows exist, so that the row of player 4 knows at its creation that its mark
    // is the latest one.
    PtKit().markedPlayer = 4;
    const HFrame three = Player(3);
    const HFrame four = Player(4, 600);
    const HFrame a3 = FrGetChildById(three, PT_PLAYER_ASSIST), a4 = FrGetChildById(four, PT_PLAYER_ASSIST);
    EXPECT_EQ(FrIsShown(a3), 0u);
    EXPECT_NE(FrIsShown(a4), 0u) << "an entry with a mark shows it";
    EXPECT_EQ(AssistFlags(four) & 1, 1u) << "player 4 called last";
    // Key action 159 is not bound: the caption is text 1, which is not one or two characters.
    const HFrame caption = FrGetChildById(a4, 0);
    TArray<uint16_t> words;
    FrSendMsg(caption, CTL_TEXT_MSG_GET_TEXT, 0, &words);
    const EncodedText unbound = TextEncodeId(PT_ASSIST_UNBOUND);
    EXPECT_EQ(std::vector<uint16_t>(words.Data(), words.Data() + TextLength(words.Data())),
              std::vector<uint16_t>(unbound, unbound + TextLength(unbound)));

    // The first two words are the player and his target. Player 3 becomes the latest caller, and
    // the row of player 4 drops its latest bit though the message does not name him.
    FrUiBroadcast<UI_MSG_PARTY_MARK>({3, 500, 0, 0});
    EXPECT_NE(FrIsShown(a3), 0u);
    EXPECT_EQ(AssistFlags(three) & 1, 1u);
    EXPECT_EQ(AssistFlags(four) & 1, 0u) << "the previous caller's mark stays, not as the latest";
    EXPECT_NE(FrIsShown(a4), 0u);

    // A click selects the target while it has an avatar.
    FrNotifyParent(a3, FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_EQ(PtKit().selectedFirst, 0u);
    WinKit().avatars[500];
    FrNotifyParent(a3, FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_EQ(PtKit().selectedFirst, 500u);

    // Player 3's mark ends: his indicator goes.
    FrUiBroadcast<UI_MSG_PARTY_MARK>({4, 600, 3, 0});
    EXPECT_EQ(FrIsShown(a3), 0u);
    EXPECT_EQ(AssistFlags(four) & 1, 1u);
    PtKit().selectedFirst = 0;
    // Avatar 500 still exists, so a selection here would mean that the row had kept its old
    // target.
    FrNotifyParent(a3, FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_EQ(PtKit().selectedFirst, 0u) << "no target any more";
}

TEST_F(PtMemberTest, TheIndicatorSticksOutTowardsTheScreensCentre)
{
    float screen[2] = {};
    FrGetGeometry(0, nullptr, screen, nullptr, nullptr);
    const HFrame row = Player(3, 500);
    const HFrame assist = FrGetChildById(row, PT_PLAYER_ASSIST);
    float ready = 0;
    Steps(2);
    if (const HFrame menu = FrGetChildById(row, PT_PLAYER_READY); menu != 0) {
        float size[2] = {};
        FrGetGeometry(menu, nullptr, size, nullptr, nullptr);
        // The width of the ready menu is measured and not assumed, because on the left side the
        // indicator has to clear the menu too. It stays 0 if the row has none.
        ready = size[0];
    }
    struct Case {
        float x;
        uint32_t side;
    };
    // Left of the centre, right of it, and back: the side follows each move.
    for (const Case c : {Case{40, 2}, Case{screen[0] - 150, 0}, Case{screen[0] / 2 - 60, 2}}) {
        const float pos[2] = {c.x, 100}, size[2] = {100, 120};
        FrSetPos(row, pos, size);
        Steps(3);
        EXPECT_EQ(AssistFlags(row) & 2, c.side) << "row at " << c.x;
        float at[2] = {}, own[2] = {};
        FrGetGeometry(assist, at, own, nullptr, nullptr);
        EXPECT_FLOAT_EQ(own[0], 32);
        // Positions are relative to the row. On the right the indicator starts at the row's width,
        // 100; on the left it starts at minus its own width, 32, less the width of the ready menu.
        EXPECT_FLOAT_EQ(at[0], c.side != 0 ? 100.0f : -(32 + ready)) << "row at " << c.x;
    }
}

TEST_F(PtMemberTest, TheReadyMenuAsksOnlyForAChange)
{
    const HFrame own = Player(3);
    const HFrame menu = FrGetChildById(own, PT_PLAYER_READY);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(FrGetChildById(Player(4), PT_PLAYER_READY), 0u) << "only the own row";
    struct Case {
        bool ready;
        uint32_t item;
        const char* sent;
    };
    // Item 1 asks for ready and item 2 for not ready. A request goes out only when that differs
    // from the player's present state, so two of the four cases expect an empty string, which
    // stands for no request.
    for (const Case c : {Case{false, 1, "168 1"}, Case{true, 1, ""}, Case{true, 2, "168 0"}, Case{false, 2, ""}}) {
        PtKit().requests.clear();
        PtKit().readyPlayers.clear();
        if (c.ready) PtKit().readyPlayers.insert(3);
        FrNotifyParent(menu, UI_CTL_DROP_CHOSEN, c.item, 0);
        EXPECT_EQ(PtKit().requests.empty() ? std::string() : PtKit().requests[0], c.sent)
            << "ready " << c.ready << " item " << c.item;
    }
    // Opened, the menu holds the two items, each with its tooltip.
    HFrame button = 0;
    // The menu hands out its button, and a click on that creates the list. The list is looked up
    // afterwards because it is the opened menu's child.
    FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON, 0, &button);
    FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr);
    const HFrame list = FrGetChildById(menu, UI_CTL_DROP_LIST_ID);
    ASSERT_NE(list, 0u) << "the menu opened";
    std::vector<uint32_t> items;
    for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e)) {
        // The items are read in creation order, so the comparison below checks their order as well
        // as their values.
        items.push_back(FrGetUserValue(e));
        EXPECT_NE(FrHasTip(e), 0u) << "item " << items.back();
    }
    EXPECT_EQ(items, (std::vector<uint32_t>{PT_READY_ITEM_READY, PT_READY_ITEM_NOT_READY}));
    // Player 7 is not the own player either, so this row would have no ready menu in an outpost as
    // well.
    UiKitMap().instanceType = 1;
    EXPECT_EQ(FrGetChildById(Player(7), PT_PLAYER_READY), 0u) << "no ready menu in a combat area";
}

TEST_F(PtMemberTest, APlayerRowsBarFollowsThePlayersFlags)
{
    const HFrame row = Player(4, 0, 0);
    const HFrame bar = Bar(row);
    EXPECT_EQ(PtKit().barOf[bar].player, 4u);
    EXPECT_EQ(PtKit().barOf[bar].active, 0u) << "bit 0 clear";
    const PyCliPlayer other = {5, 0, 1}, same = {4, 0, 1};
    // Blanks the player in the fake bar, so that a new assignment can be seen. The broadcast for
    // player 5 must leave the 0, and the one for player 4 must write 4 again.
    PtKit().barOf[bar].player = 0;
    FrUiBroadcast<UI_MSG_PARTY_PLAYER_FLAG0_SET>(PyCliUiEntry{0, &other});
    EXPECT_EQ(PtKit().barOf[bar].player, 0u);
    FrUiBroadcast<UI_MSG_PARTY_PLAYER_FLAG0_SET>(PyCliUiEntry{0, &same});
    EXPECT_EQ(PtKit().barOf[bar].player, 4u);
    FrUiBroadcast<UI_MSG_PARTY_PLAYER_FLAG0_CLEARED>(PyCliUiEntry{0, nullptr});   // logged, ignored

    // The bar's click and the roster's answer.
    FrNotifyParent(bar, FR_NOTIFY_CONTROL, 1, 0);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].selection.kind, PT_SEL_PLAYER);
    EXPECT_EQ(g_notes[0].selection.value, 4u);
    // The row's click only tells the roster. The bar is marked when the roster's message comes
    // back, and present 0 clears the mark again.
    for (const uint32_t present : {1u, 0u}) {
        const PtSelection s = {PT_SEL_PLAYER, present, 4};
        FrSendMsg(row, PT_ROW_MSG_SELECT, reinterpret_cast<uintptr_t>(&s), nullptr);
        EXPECT_EQ(PtKit().barOf[bar].selected, present);
    }
    // Disabled, the row takes no mouse and its bar is disabled.
    FrEnable(row, 0);
    EXPECT_EQ(FrIsEnabled(bar), 0u);
}

TEST_F(PtMemberTest, HenchmanAndAllyRows)
{
    const PyCliHenchman h = {900, {}, 0, 0};
    const PyCliUiEntry he = {0, &h};
    const HFrame hench = FrCreate(parent, 0, 900, PtHenchmanProc, reinterpret_cast<uintptr_t>(&he), nullptr);
    EXPECT_EQ(PtKit().barOf[Bar(hench)].agent, 900u);
    FrNotifyParent(Bar(hench), FR_NOTIFY_CONTROL, 1, 0);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].selection.kind, PT_SEL_HENCHMAN);
    EXPECT_EQ(g_notes[0].selection.value, 900u);
    // The roster's selection message names an agent, and a row compares it with its own: 901
    // leaves the bar of 900 unmarked.
    const PtSelection other = {PT_SEL_HENCHMAN, 1, 901}, mine = {PT_SEL_HENCHMAN, 1, 900};
    FrSendMsg(hench, PT_ROW_MSG_SELECT, reinterpret_cast<uintptr_t>(&other), nullptr);
    EXPECT_EQ(PtKit().barOf[Bar(hench)].selected, 0u);
    FrSendMsg(hench, PT_ROW_MSG_SELECT, reinterpret_cast<uintptr_t>(&mine), nullptr);
    EXPECT_EQ(PtKit().barOf[Bar(hench)].selected, 1u);

    // Allies: the number is the active heroes plus the bar's place; no place, no number.
    PtKit().active.resize(2);
    PtKit().skillPlace[700] = 3;
    PtKit().agents[700].skillBar = true;
    PtKit().agents[701].skillBar = true;
    uint32_t a700 = 700, a701 = 701, a702 = 702;
    // An ally's entry points to the bare agent id, where players, heroes and henchmen have a
    // record.
    const PyCliUiEntry e700 = {0, &a700}, e701 = {0, &a701}, e702 = {0, &a702};
    const HFrame r700 = FrCreate(parent, 0, 700, PtTeamAgentProc, reinterpret_cast<uintptr_t>(&e700), nullptr);
    const HFrame r701 = FrCreate(parent, 0, 701, PtTeamAgentProc, reinterpret_cast<uintptr_t>(&e701), nullptr);
    const HFrame r702 = FrCreate(parent, 0, 702, PtTeamAgentProc, reinterpret_cast<uintptr_t>(&e702), nullptr);
    uint32_t number = 0;
    FrUiBroadcast<GM_PET_CMD_MSG_NUMBER>({700, 0}, &number);
    EXPECT_EQ(number, 5u);
    // Starts at 99 so that the 0 below shows that the row answered, and not that the variable was
    // left alone.
    number = 99;
    FrUiBroadcast<GM_PET_CMD_MSG_NUMBER>({701, 0}, &number);
    EXPECT_EQ(number, 0u) << "missing from the skill-bar table";
    EXPECT_NE(FrIsShown(FrGetChildById(r700, PT_ROW_COMMANDER)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(r702, PT_ROW_COMMANDER)), 0u) << "no skill bar, no button";
    (void)r701;

    // Ally 702 gains a bar: it shows its button and tells the roster.
    PtKit().agents[702].skillBar = true;
    PtKit().skillPlace[702] = 1;
    // Drops the henchman's selection note from above, so the count below covers only what the new
    // skill bar causes.
    g_notes.clear();
    FrUiBroadcast<UI_MSG_PET_ADDED>({702, 0});
    EXPECT_NE(FrIsShown(FrGetChildById(r702, PT_ROW_COMMANDER)), 0u);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].code, PT_ROW_NOTIFY_SKILL_BAR);
    EXPECT_EQ(g_notes[0].arg, 702u);
    FrSendMsg(FrGetChildById(r700, PT_ROW_COMMANDER), CTL_BTN_MSG_CLICK, 0, nullptr);
    // An ally's button sends the pet window message with its agent, not the hero message the
    // commander buttons of heroes use.
    EXPECT_EQ(g_broadcasts, (std::vector<std::pair<uint32_t, uint32_t>>{{UI_MSG_PET_WINDOW_OPEN, 700}}));
}

} // namespace ptmembertest
