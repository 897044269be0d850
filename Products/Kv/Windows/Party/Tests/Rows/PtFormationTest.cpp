// The formation panel and its invite area on the UI kit with the real
// roster, join panel and buttons: the start button's caption, visibility
// and state bits, what a start sends on each kind of map, the party-size
// question and the server's question, the invite throttle (also across a
// wrap of the clock), a typed name before the selected agent, the edit's
// hint, and the join panel with its header appearing with the first
// invitation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/Party/PtFormation.h"
#include "Products/Kv/Windows/Party/PtButtons.h"
#include "Products/Kv/Windows/Party/PtFrame.h"
#include "Products/Kv/Windows/Party/PtUtil.h"
#include "Products/Kv/Windows/Party/Tests/PtKit.h"
#include "Products/Kv/Windows/Party/Tests/Rows/PtFormKit.h"

namespace ptformationtest {

// Runs a real PtFormationProc panel under a parent frame whose ParentProc logs the panel's
// notifications in g_notes. A test sets the shared fakes (PtKit, PtFormKit, UiKitMap, WinKit),
// creates the panel, drives it with messages, clicks or broadcasts, and then reads the recorded
// requests and the state of the child frames. The fakes and g_notes outlive a test, so SetUp
// resets them. Loops over cases destroy the panel before they create the next one.
struct Note {
    uint32_t code;
    float height;
};
std::vector<Note> g_notes;

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Codes below FR_NOTIFY_CONTROL are swallowed without a note, so tests that look at
        // g_notes.back() see a control's notification and not the framework's.
        if (n->code >= FR_NOTIFY_CONTROL) {
            // The argument is read as a pointer to a float for the resize code alone; other codes
            // record 0. The value is copied here so that the note does not depend on the sender's
            // memory.
            const float height = n->code == PT_FORM_NOTIFY_RESIZE && n->arg != 0 ? *reinterpret_cast<const float*>(n->arg) : 0;
            g_notes.push_back({n->code, height});
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The callback writes through the context into the local string, which is returned straight after
// the request. This works because the decoder calls back before TextDecodeRequest returns.
std::u16string Decoded(EncodedText text)
{
    std::u16string out;
    TextDecodeRequest(
        text, [](uintptr_t context, const char16_t* s) { *reinterpret_cast<std::u16string*>(context) = s; },
        reinterpret_cast<uintptr_t>(&out));
    return out;
}

// Searches the node and then its children, depth first. A text must match as a whole, so a caption
// that is merely part of a longer drawn text does not count.
bool Draws(const UiKitNode& node, const std::u16string& text)
{
    for (const std::u16string& t : node.texts)
        if (t == text) return true;
    for (const UiKitNode& child : node.children)
        if (Draws(child, text)) return true;
    return false;
}

// Serves both as the current map's id and as the key of the mission record SetUp fills, so a
// look-up by the current map finds that record.
constexpr uint32_t kMap = 12;

class PtFormationTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PtKitReset();
        WinKitReset();
        PtFormKit() = PtFormKitState();
        g_notes.clear();
        UiKitMap() = UiKitMapState();
        UiKitMap().mapId = kMap;
        UiKitMap().mapKind = 0;
        // The baseline is a party of one, player 3, who leads it and is not busy. That is the
        // state in which the start button and the invite controls are shown, so a test changes
        // just the condition it is about.
        PtKit().ownParty = 40;
        PtKit().parties[40].players = {{3, 0, 0}};
        PtKit().leader = true;
        ConstMissionRecord& mission = PtKit().missions[kMap];
        mission.party[0] = 8;
        mission.party[1] = 8;
        mission.name = 777;
        parent = FrCreate(root, 0, 5, ParentProc, 0, nullptr);
        const float origin[2] = {0, 0}, size[2] = {240, 230};
        FrSetPos(parent, origin, size);
    }

    // Call this after the fakes are set, since several results, such as the missing invite area
    // under PT_MAP_FLAG_NO_FORMATION, are checked right after creation. It overwrites the panel
    // handle, so a previous panel has to be destroyed first.
    HFrame Panel()
    {
        panel = FrCreate(parent, 0x380, PT_FRAME_FORMATION, PtFormationProc, 0, nullptr);
        const float origin[2] = {0, 0}, size[2] = {240, 230};
        FrSetPos(panel, origin, size);
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(panel, id); }
    // The invite button and edit are grandchildren of the panel, reached through the invite area
    // and not by Child().
    HFrame Area(int32_t id) const { return FrGetChildById(Child(PT_FORM_INVITE_AREA), id); }
    std::vector<uint16_t> Caption() const { return PtKit().captions[Child(PT_FORM_START)]; }
    // Copies the encoded words so that captions are compared in encoded form, without decoding
    // either side.
    static std::vector<uint16_t> Words(EncodedText text) { return std::vector<uint16_t>(text, text + TextLength(text)); }
    void Click(HFrame button) const { FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr); }
    static void Type(HFrame edit, const char16_t* text)
    {
        // Sends one character message per UTF-16 unit straight to the edit's frame. An empty text
        // sends nothing, which the cases without a typed name rely on.
        for (; *text != 0; ++text) {
            FrCharRecord c = {};
            c.character = *text;
            FrSendFrameMsg(FrLookup(edit), FR_MSG_CHAR, reinterpret_cast<uintptr_t>(&c), nullptr);
        }
    }
    // Numbers the players from 3, so player 3 of the baseline stays in the party. Party(2, 3)
    // gives players 3 and 4 and three blank henchmen, five members in all.
    void Party(uint32_t players, uint32_t henchmen)
    {
        PtKit().parties[40].players.clear();
        for (uint32_t k = 0; k < players; ++k) PtKit().parties[40].players.push_back({3 + k, 0, 0});
        PtKit().parties[40].henchmen.assign(henchmen, PyCliHenchman{});
    }

    HFrame parent = 0;
    HFrame panel = 0;
};

TEST_F(PtFormationTest, StartCaptionFollowsTheMap)
{
    struct Case {
        uint32_t kind, flags, instanceType, caption;
    };
    // The flags win over the kind: kind 9 has its own caption, but with PT_MAP_FLAG_QUEUE it shows
    // the queue caption. Kind 4 has its battle caption in instance type 0, while instance type 1
    // falls back to the ordinary enter caption.
    for (const Case c : {Case{0, 0, 0, PT_FORM_CAPTION_ENTER_B}, Case{0, PT_MAP_FLAG_ENTER_A, 0, PT_FORM_CAPTION_ENTER_A},
                         Case{9, 0, 0, PT_FORM_CAPTION_KIND_9}, Case{9, PT_MAP_FLAG_QUEUE, 0, PT_FORM_CAPTION_QUEUE},
                         Case{4, 0, 0, PT_FORM_CAPTION_BATTLE_4}, Case{15, 0, 0, PT_FORM_CAPTION_BATTLE_15},
                         Case{4, 0, 1, PT_FORM_CAPTION_ENTER_B}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flags " << c.flags);
        UiKitMap().mapKind = c.kind;
        UiKitMap().mapFlags = c.flags;
        UiKitMap().instanceType = c.instanceType;
        EXPECT_EQ(PtFormationStartCaption(), c.caption);
        Panel();
        // The function's result was checked above; this checks that the panel really puts the same
        // caption on its button.
        EXPECT_EQ(Caption(), Words(TextEncodeId(c.caption)));
        FrDestroy(panel);
    }
}

TEST_F(PtFormationTest, StartButtonWaitsForBothStateBits)
{
    Panel();
    const HFrame start = Child(PT_FORM_START);
    ASSERT_NE(start, 0u);
    EXPECT_EQ(FrIsShown(start), 1u);
    EXPECT_EQ(FrIsEnabled(start), 1u);
    // The message's argument is the new value of the pending bit: 1 disables the button and 0
    // enables it again, with no click involved.
    FrSendMsg(panel, PT_FORM_MSG_PENDING, 1, nullptr);
    EXPECT_EQ(FrIsEnabled(start), 0u) << "a start is pending";
    FrSendMsg(panel, PT_FORM_MSG_PENDING, 0, nullptr);
    EXPECT_EQ(FrIsEnabled(start), 1u);

    // A start sets the in-flight bit until the party client answers: its
    // refusal (0x10000116) or its busy change (0x10000127) clears it.
    for (const uint32_t answer : {UI_MSG_PARTY_REQUEST_RESULT, UI_MSG_PARTY_BUSY}) {
        // The second round can click because the first answer has enabled the button again. If an
        // answer failed to clear the bit, the click of the next round would meet a disabled
        // button.
        Click(start);
        EXPECT_EQ(FrIsEnabled(start), 0u);
        if (answer == UI_MSG_PARTY_REQUEST_RESULT)
            FrUiBroadcast<UI_MSG_PARTY_REQUEST_RESULT>(PyCliUiResult{55, nullptr});
        else
            FrUiBroadcast<UI_MSG_PARTY_BUSY>({0, 0, 0, 0});
        EXPECT_EQ(FrIsEnabled(start), 1u) << std::hex << answer;
    }

    // Only the leader of an unlocked party sees it.
    PtKit().busy = true;
    // The fake is changed before the broadcast. The panel reacts within the broadcast call, as the
    // check on the next line has no step in between, so the state it may ask for must already be
    // the new one.
    FrUiBroadcast<UI_MSG_PARTY_BUSY>({1, 0, 0, 0});
    EXPECT_EQ(FrIsShown(start), 0u);
    PtKit().busy = false;
    PtKit().leader = false;
    FrUiBroadcast<UI_MSG_PARTY_LEADER>();
    EXPECT_EQ(FrIsShown(start), 0u);
    PtKit().leader = true;
    FrUiBroadcast<UI_MSG_PARTY_LEADER>();
    EXPECT_EQ(FrIsShown(start), 1u);
}

TEST_F(PtFormationTest, StartSendsByMap)
{
    struct Case {
        uint32_t kind, flags;
        bool flag6, pending;
        const char* sent;
    };
    // On kinds 4 and 15 flag6 chooses between "145" and "146", and a pending request makes no
    // difference, as the kind 15 case shows. On the other maps here a pending request turns the
    // click into the cancel, "156", whether or not the queue flag is set.
    for (const Case c : {Case{4, 0, false, false, "145"}, Case{4, 0, true, false, "146"}, Case{15, 0, false, true, "145"},
                         Case{0, PT_MAP_FLAG_QUEUE, false, false, "147"}, Case{0, PT_MAP_FLAG_QUEUE, false, true, "156"},
                         Case{0, 0, false, false, "158 1"}, Case{0, 0, false, true, "156"}}) {
        SCOPED_TRACE(c.sent);
        UiKitMap().mapKind = c.kind;
        UiKitMap().mapFlags = c.flags;
        PtFormKit().flag6 = c.flag6;
        PtFormKit().pendingRequest = c.pending;
        PtKit().requests.clear();
        Panel();
        Click(Child(PT_FORM_START));
        EXPECT_EQ(PtKit().requests, std::vector<std::string>{c.sent});
        // The click itself sets the in-flight bit, so the button is disabled after a cancel or an
        // unregister as well as after a start.
        EXPECT_EQ(FrIsEnabled(Child(PT_FORM_START)), 0u);
        FrDestroy(panel);
    }
}

TEST_F(PtFormationTest, ASmallPartyIsAskedFirstAndAFullOneStartsAtOnce)
{
    PtKit().missions[kMap].flags = CONST_MISSION_FLAG_PARTY_CHECK;
    // Lowers the size to 6 for a party of 2 + 3 = 5, one member short, which is enough to bring up
    // the question.
    PtKit().missions[kMap].party[1] = 6;
    Party(2, 3);
    Panel();
    Click(Child(PT_FORM_START));
    // Nothing may be sent while the question is open; the request follows the choice in the
    // dialog.
    EXPECT_TRUE(PtKit().requests.empty());
    const HFrame dialog = Child(PT_FORM_CONFIRM_SIZE);
    ASSERT_NE(dialog, 0u);
    Step();
    // The arguments are pairs of key and value, ended by 0: 10 is the mission's name (text 777), 1
    // is the size 6 and 2 is the present count 5.
    const std::u16string question = Decoded(TextEncodeIdArgs(PT_FORM_SIZE_QUESTION, 10, TextEncodeId(777), 1, 6, 2, 5, 0));
    EXPECT_TRUE(Draws(UiKitSnapshot(dialog), question));
    // Notifies as the dialog would when its choice is made, so the test needs no click on the
    // dialog's own button.
    FrNotifyParent(dialog, DLG_MSG_CHOSE_6, 0, 0);
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"158 1"});

    // Without the check flag, or with the no-check flag, or a full party:
    // no question.
    struct Case {
        uint32_t flags, players, henchmen;
    };
    // The first case has the check flag but 4 + 4 = 8 members against a size of 6. The third has
    // both flags, and there the no-check flag wins even for a single player.
    for (const Case c : {Case{CONST_MISSION_FLAG_PARTY_CHECK, 4, 4}, Case{0, 1, 0},
                         Case{CONST_MISSION_FLAG_PARTY_CHECK | CONST_MISSION_FLAG_NO_PARTY_CHECK, 1, 0}}) {
        FrDestroy(panel);
        PtKit().requests.clear();
        PtKit().missions[kMap].flags = c.flags;
        Party(c.players, c.henchmen);
        Panel();
        Click(Child(PT_FORM_START));
        EXPECT_EQ(Child(PT_FORM_CONFIRM_SIZE), 0u);
        EXPECT_EQ(PtKit().requests, std::vector<std::string>{"158 1"});
    }
}

TEST_F(PtFormationTest, TheServersQuestionOpensOnlyWithAText)
{
    Panel();
    const EncodedText text = TextEncodeId(31001);
    FrUiBroadcast<UI_MSG_PARTY_MISSION_ANSWER>(PyCliUiAnswer{3, 0, text});
    const HFrame dialog = Child(PT_FORM_CONFIRM_ANSWER);
    ASSERT_NE(dialog, 0u);
    FrNotifyParent(dialog, DLG_MSG_CHOSE_6, 0, 0);
    // Agreeing to the server's question sends value 0, where the panel's own start and the size
    // question send 1.
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"158 0"});

    // Kind 8, an empty or missing text, or a player who does not lead: none.
    const uint16_t empty[1] = {0};
    struct Case {
        uint32_t kind;
        EncodedText text;
        bool leader;
    };
    for (const Case c : {Case{8, text, true}, Case{3, empty, true}, Case{3, nullptr, true}, Case{3, text, false}}) {
        // Removes the dialog left by the part above, so that a dialog found below can come only
        // from this round's broadcast.
        if (const HFrame old = Child(PT_FORM_CONFIRM_ANSWER)) FrDestroy(old);
        // The change of leader is not broadcast. The last case therefore holds only if the panel
        // looks up the leadership when the answer arrives.
        PtKit().leader = c.leader;
        FrUiBroadcast<UI_MSG_PARTY_MISSION_ANSWER>(PyCliUiAnswer{c.kind, 0, c.text});
        EXPECT_EQ(Child(PT_FORM_CONFIRM_ANSWER), 0u) << c.kind;
    }
}

TEST_F(PtFormationTest, MessageSixtySixStartsAMissionAndSixtyFourTellsTheState)
{
    Panel();
    // Map 12 and value 7 come out as "159 12 7 0": a start with an explicit map records the map,
    // the 32-bit value and a last value of 0.
    const PtFormationStart start = {12, 7};
    FrSendMsg(panel, PT_FORM_MSG_START, reinterpret_cast<uintptr_t>(&start), nullptr);
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"159 12 7 0"});
    EXPECT_EQ(FrIsEnabled(Child(PT_FORM_START)), 0u);
    uint32_t state = 0;
    FrSendMsg(panel, PT_FORM_MSG_STATE, 0, &state);
    // State 2 is read while the start is in flight and the button is disabled.
    EXPECT_EQ(state, 2u);
    FrDestroy(panel);
    // The flag is set between two panels, because the test looks at what a newly created panel
    // does with it: it reports state 3 and creates no invite area.
    UiKitMap().mapFlags = PT_MAP_FLAG_NO_FORMATION;
    Panel();
    FrSendMsg(panel, PT_FORM_MSG_STATE, 0, &state);
    EXPECT_EQ(state, 3u);
    EXPECT_EQ(Child(PT_FORM_INVITE_AREA), 0u);
}

TEST_F(PtFormationTest, InvitesAtMostOncePerSecond)
{
    Panel();
    const HFrame button = Area(PT_INVITE_BUTTON);
    const HFrame edit = Area(PT_INVITE_EDIT);
    ASSERT_NE(button, 0u);
    Type(edit, u"Rowan");
    EXPECT_EQ(FrIsEnabled(button), 1u);
    FrSendMsg(button, PT_ACTION_MSG_PRESS, 0, nullptr);
    // No time passes between the two presses, so the second is dropped and not queued. The list
    // still holds one request.
    FrSendMsg(button, PT_ACTION_MSG_PRESS, 0, nullptr);
    EXPECT_EQ(PtKit().requests, std::vector<std::string>{"154 Rowan"});
    // The context's clock, which TimeGetMs reads (the kit starts it just
    // before a wrap).
    TimeAdvanceRecorded(999);
    FrSendMsg(button, PT_ACTION_MSG_PRESS, 0, nullptr);
    EXPECT_EQ(PtKit().requests.size(), 1u);
    // 999 + 1 makes 1000 ms since the first press, the first moment at which another invite is
    // due. The dropped press at 999 ms did not restart the wait.
    TimeAdvanceRecorded(1);
    FrSendMsg(button, PT_ACTION_MSG_PRESS, 0, nullptr);
    // The second request carries the name again, so a sent invite leaves the typed text in the
    // edit.
    EXPECT_EQ(PtKit().requests, (std::vector<std::string>{"154 Rowan", "154 Rowan"}));
}

TEST_F(PtFormationTest, TheThrottleCountsAcrossAWrapOfTheClock)
{
    struct Case {
        bool sent;
        uint32_t last, now;
        bool due;
    };
    // The elapsed time is an unsigned difference. From 0xFFFFFF00 there are 256 ms to the wrap;
    // 0x2E7 is 743 more, 999 in all and too early, and 0x2E8 makes exactly 1000. When nothing was
    // sent yet, the invite is due whatever the clock reads.
    for (const Case c : {Case{false, 0, 0, true}, Case{true, 5000, 5999, false}, Case{true, 5000, 6000, true},
                         Case{true, 0xFFFFFF00u, 0x2E7, false}, Case{true, 0xFFFFFF00u, 0x2E8, true},
                         Case{true, 0xFFFFFFFFu, 0, false}}) {
        EXPECT_EQ(PtInviteDue(c.sent, c.last, c.now), c.due) << std::hex << c.last << " " << c.now;
    }
}

TEST_F(PtFormationTest, ATypedNameBeatsTheSelectedAgent)
{
    constexpr uint32_t kNpc = 700, kPlayerAgent = 701;
    // The first field is the player number: 0 for the NPC, 9 for the player's agent. It decides
    // which request is sent and which name table the hint uses.
    PtKit().agents[kNpc] = {0, true, 0, false};
    PtKit().agents[kPlayerAgent] = {9, false, 0, false};
    PtKit().agentNames[kNpc] = u"Tomas";
    PtKit().playerNames[9] = u"Ilse";
    struct Case {
        uint32_t agent;
        const char16_t* typed;
        const char* sent;
        std::u16string hint;
    };
    const std::u16string none = Decoded(TextEncodeId(PT_INVITE_HINT_NONE));
    // The player case sends 9, his player number, and not his agent id 701. In the third case the
    // empty hint means that the hint is not checked, because the point there is the typed name
    // winning over the selected NPC.
    for (const Case& c : {Case{kNpc, u"", "152 700", Decoded(TextEncodeIdArgs(8, 7, u"Tomas", 0))},
                          Case{kPlayerAgent, u"", "153 9", Decoded(TextEncodeIdArgs(8, 7, u"Ilse", 0))},
                          Case{kNpc, u"Rowan", "154 Rowan", u""}, Case{0, u"Rowan", "154 Rowan", none}}) {
        SCOPED_TRACE(c.sent);
        WinKit().selectedAgent = c.agent;
        PtKit().requests.clear();
        Panel();
        const HFrame edit = Area(PT_INVITE_EDIT);
        if (!c.hint.empty()) {
            Step();
            EXPECT_TRUE(Draws(UiKitSnapshot(edit), c.hint));
        }
        Type(edit, c.typed);
        FrSendMsg(Area(PT_INVITE_BUTTON), PT_ACTION_MSG_PRESS, 0, nullptr);
        EXPECT_EQ(PtKit().requests, std::vector<std::string>{c.sent});
        FrDestroy(panel);
        // Moves the clock on by the full second, so the press of the next case is due even if the
        // throttle outlives the panel.
        TimeAdvanceRecorded(1000);
    }

    // Nothing to invite: the button stays disabled.
    WinKit().selectedAgent = 0;
    Panel();
    EXPECT_EQ(FrIsEnabled(Area(PT_INVITE_BUTTON)), 0u);
}

TEST_F(PtFormationTest, TheInviteAreaShowsOnlyWhileInvitingIsAllowed)
{
    struct Case {
        bool leader, busy;
        uint32_t kind, players, henchmen;
        bool shown;
    };
    // The party size is 8, so 2 + 6 and 8 + 0 are both full and hide the controls. On kind 4 a
    // party of 8 + 4 = 12 still shows them, so this limit does not hold there.
    for (const Case c : {Case{true, false, 0, 1, 0, true}, Case{false, false, 0, 1, 0, false},
                         Case{true, true, 0, 1, 0, false}, Case{true, false, 0, 2, 6, false},
                         Case{true, false, 0, 8, 0, false}, Case{true, false, 4, 8, 4, true}}) {
        SCOPED_TRACE(testing::Message() << c.leader << c.busy << " kind " << c.kind << " " << c.players << "+" << c.henchmen);
        PtKit().leader = c.leader;
        PtKit().busy = c.busy;
        UiKitMap().mapKind = c.kind;
        Party(c.players, c.henchmen);
        Panel();
        EXPECT_EQ(FrIsShown(Area(PT_INVITE_BUTTON)), c.shown ? 1u : 0u);
        EXPECT_EQ(FrIsShown(Area(PT_INVITE_EDIT)), c.shown ? 1u : 0u);
        FrDestroy(panel);
    }
}

TEST_F(PtFormationTest, TheFirstInvitationShowsTheJoinPanelAndItsHeader)
{
    Panel();
    EXPECT_EQ(FrIsShown(Child(PT_FORM_JOIN)), 0u);
    EXPECT_EQ(FrIsShown(Child(PT_FORM_HEADER)), 0u);
    // The inviting party and its player are in the fakes before the broadcast, so the join panel
    // can find them while it handles the message.
    PtKit().invitedBy = {51};
    PtKit().parties[51].players = {{8, 0, 0}};
    FrUiBroadcast<UI_MSG_PARTY_INVITED_BY>({51, 0, 0, 0});
    EXPECT_EQ(FrIsShown(Child(PT_FORM_JOIN)), 1u);
    EXPECT_EQ(FrIsShown(Child(PT_FORM_HEADER)), 1u);
    uint32_t state = 0;
    FrSendMsg(panel, PT_FORM_MSG_STATE, 0, &state);
    // State 4 is reported while an invitation is shown, compared with 2 during a start and 3 on a
    // map without formation.
    EXPECT_EQ(state, 4u);
    float joinSize[2] = {}, headerSize[2] = {};
    const float offered[2] = {0, 0};
    FrMeasure(Child(PT_FORM_JOIN), offered, joinSize);
    FrMeasure(Child(PT_FORM_HEADER), offered, headerSize);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back().code, PT_FORM_NOTIFY_RESIZE);
    EXPECT_GT(g_notes.back().height, 0.0f);
    // The panel tells its parent the height the two new parts need together. Both are measured
    // with nothing offered, so the sum is their own wanted height and does not depend on the
    // current layout.
    EXPECT_FLOAT_EQ(g_notes.back().height, joinSize[1] + headerSize[1]);

    // The fake's list is emptied first; with no invitation left the panel hides the join panel and
    // its header again, but keeps both frames.
    PtKit().invitedBy.clear();
    FrUiBroadcast<UI_MSG_PARTY_INVITATION_ENDED>({51, 0, 0, 0});
    EXPECT_EQ(FrIsShown(Child(PT_FORM_JOIN)), 0u);
    EXPECT_EQ(FrIsShown(Child(PT_FORM_HEADER)), 0u);
}

TEST_F(PtFormationTest, TheModeTogglesFollowTheUnlockWord)
{
    Panel();
    // The toggles are created and destroyed with the unlock word, not shown and hidden, so the
    // test asks for the child itself. A handle kept from before a change of the word would be
    // stale.
    EXPECT_EQ(Child(PT_FORM_MODE), 0u);
    PtFormKit().modeUnlocked = 1;
    FrUiBroadcast<UI_MSG_FORMATION>({1});
    ASSERT_NE(Child(PT_FORM_MODE), 0u);
    EXPECT_EQ(FrIsEnabled(Child(PT_FORM_MODE)), 1u);
    // Losing the lead keeps the toggles in place but disables them.
    PtKit().leader = false;
    FrUiBroadcast<UI_MSG_PARTY_LEADER>();
    EXPECT_EQ(FrIsEnabled(Child(PT_FORM_MODE)), 0u);
    PtFormKit().modeUnlocked = 0;
    FrUiBroadcast<UI_MSG_FORMATION>({0});
    EXPECT_EQ(Child(PT_FORM_MODE), 0u);
}

} // namespace ptformationtest
