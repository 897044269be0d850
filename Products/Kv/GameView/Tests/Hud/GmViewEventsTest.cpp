// The game view's broadcast registration and the handlers of the agents'
// floating frames, speech bubbles and name markers and of the NPC dialogue
// lines. The registered ids are compared with the list of broadcasts the
// view answers, transcribed here from the design's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/GuCli.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmOverlay.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/FriendTable.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCli.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

// The skill list's neighbours, recorded: its attribute refreshes {agent,
// attribute} and what its entry frames were told with control message 64
// {child id, value}.
std::vector<std::pair<uint32_t, uint32_t>> g_evSkAttributes;
std::vector<std::pair<int32_t, uintptr_t>> g_evSkEntries;
void GmCtlSkListContextOnAttribute(uint32_t agent, uint32_t attribute) { g_evSkAttributes.emplace_back(agent, attribute); }
uint32_t CreditsRollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CONTROL) g_evSkEntries.emplace_back(FrGetChildId(record->frame), arg);
    return FrCallBaseProc(record, arg, out);
}

// The camera's shakes, recorded {strength, seconds}, and scripted places of
// the controlled agent and others; agents without a script answer as the
// avatars do.
std::vector<std::pair<float, float>> g_evShakes;
std::map<uint32_t, Vec3> g_evPlaces;
uint32_t g_evControlled = 0;
void GmCamShake(float amplitude, float duration) { g_evShakes.emplace_back(amplitude, duration); }
uint32_t AvGetControlledAgent() { return g_evControlled != 0 ? g_evControlled : AvManagerGetControlled(); }
void AvGetPosition(uint32_t agent, Vec3* out)
{
    if (const auto it = g_evPlaces.find(agent); it != g_evPlaces.end()) {
        *out = it->second;
        return;
    }
    const CAvatar* avatar = AvManagerGetAvatar(agent);
    ED_ASSERT(avatar != nullptr);
    *out = avatar->position;
}

// The avatars' options, recorded in order ("target 1", "near 0",
// "labels 404"; the label mask in hex), and the own guild member's name.
std::vector<std::string> g_evAvatarOptions;
const char16_t* g_evOwnMember = nullptr;
void AvSelectSetAutoTarget(uint32_t on) { g_evAvatarOptions.push_back("target " + std::to_string(on)); }
void AvSelectSetAutoNear(uint32_t on) { g_evAvatarOptions.push_back("near " + std::to_string(on)); }
void AvSetLabelFilterNear(uint32_t mask)
{
    std::ostringstream text;
    text << "labels " << std::hex << mask;
    g_evAvatarOptions.push_back(text.str());
}
const char16_t* GuCliGetOwnMemberName() { return g_evOwnMember; }

namespace {

// The registered broadcasts as the design lists them.
constexpr const char* kEvListed =
    "0x10000001, 0x10000007, 0x10000008, 0x10000009, 0x1000000c-0x10000012, 0x10000017-0x1000001b, "
    "0x1000001f-0x10000022, 0x10000028, 0x10000029, 0x1000002d, 0x10000030, 0x10000034, 0x10000038, 0x1000003a, "
    "0x10000040-0x10000044, 0x10000048, 0x1000004f, 0x10000052, 0x10000055, 0x10000057, 0x10000066, "
    "0x1000006d-0x10000073, 0x10000075, 0x10000079, 0x1000007e, 0x1000007f, 0x10000081, 0x10000083, "
    "0x10000088-0x1000008b, 0x1000008f-0x10000091, 0x10000096, 0x1000009f, 0x100000a1-0x100000a3, "
    "0x100000b0-0x100000b2, 0x100000bb, 0x100000bd, 0x100000bf, 0x100000c0, 0x100000c2, 0x100000c8, 0x100000c9, "
    "0x100000d2, 0x100000d7, 0x100000de-0x100000e0, 0x100000ee, 0x100000f1, 0x100000f3, 0x100000f6, "
    "0x100000fa-0x10000100, 0x10000103-0x10000107, 0x10000109, 0x10000115, 0x10000116, 0x1000011b, 0x1000011c, "
    "0x10000120, 0x10000127, 0x1000012a, 0x1000012c, 0x1000012d, 0x10000134, 0x10000137, 0x1000013d, 0x1000013f, "
    "0x10000147, 0x1000014e-0x10000152, 0x10000156, 0x1000015e, 0x10000167-0x10000169, 0x10000183, 0x10000185, "
    "0x1000018b, 0x1000018e-0x10000191, 0x10000194-0x10000197, 0x10000199, 0x1000019b-0x1000019f, 0x100001a1, "
    "0x100001a6, 0x100001a8, 0x100001ab, 0x100001ad, 0x100001b2-0x100001b7";

std::set<uint32_t> EvParseList(const std::string& text)
{
    std::set<uint32_t> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t dash = item.find('-');
        const uint32_t first = uint32_t(std::stoul(item.substr(0, dash), nullptr, 16));
        const uint32_t last = dash == std::string::npos ? first : uint32_t(std::stoul(item.substr(dash + 1), nullptr, 16));
        for (uint32_t id = first; id <= last; ++id) out.insert(id);
    }
    return out;
}

// The broadcasts (ids of 0x10000000 and above) the frame is registered for.
std::set<uint32_t> EvRegistered(HFrame frame)
{
    std::set<uint32_t> out;
    const TArray<uint32_t> ids = FrMsgRegisteredIds(FrResolve(frame));
    for (uint32_t i = 0; i < ids.Count(); ++i)
        if (ids[i] >= FR_MSG_UI) out.insert(ids[i]);
    return out;
}

// Messages of 0x10000000 and above a frame received, through a procedure
// pushed on top of it.
std::vector<uint32_t> g_evSeen;
uint32_t EvRecorderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message >= FR_MSG_UI) g_evSeen.push_back(record->message);
    return FrCallBaseProc(record, arg, out);
}

class GmViewEventsTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        for (town = 1; town < CONST_MISSION_COUNT; ++town) {
            const ConstMissionRecord* m = ConstGetMission(town);
            if (m->mapType != 4 && m->mapType != 14 && m->value10 == 0 && m->name != 0) break;
        }
        ASSERT_LT(town, CONST_MISSION_COUNT);
        GmPersonCreateCollector();
        g_evSeen.clear();
        HudEnterMap(town, 1, 0, 0);
        HudSetOwnCharacter(1, kOwn);
    }
    void TearDown() override
    {
        if (view != 0 && FrIsValid(view) != 0) FrDestroy(view);
        view = 0;
        HudKitTest::TearDown();
        GmPersonDestroyCollector();
    }
    HFrame CreateView()
    {
        view = FrCreate(parent, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&connect), nullptr);
        Step();
        return view;
    }
    HFrame Over(uint32_t base, uint32_t agent) const { return FrGetChildById(view, int32_t(base + agent)); }
    uint32_t town = 0;
    uint32_t connect = 0;
    HFrame view = 0;
    static constexpr uint32_t kOwn = 50;
};

TEST_F(GmViewEventsTest, TheViewIsRegisteredForExactlyTheListedBroadcasts)
{
    CreateView();
    std::set<uint32_t> expected = EvParseList(kEvListed);
    expected.insert(0x10000111);   // outside observer mode
    // Listed but meaningless: no module raises it and the broadcast table
    // holds no entry for it, so the view leaves it out.
    expected.erase(0x1000019d);
    EXPECT_EQ(FrUiMsgFind(0x1000019d), nullptr);
    EXPECT_EQ(EvRegistered(view), expected);
    // The frame messages it takes as broadcasts.
    std::set<uint32_t> frame;
    const TArray<uint32_t> ids = FrMsgRegisteredIds(FrResolve(view));
    for (uint32_t i = 0; i < ids.Count(); ++i)
        if (ids[i] < FR_MSG_UI) frame.insert(ids[i]);
    EXPECT_EQ(frame, (std::set<uint32_t>{54, 55, 57, 61}));

    // A cut-scene drops 0x10000017 until it ends.
    StateMsgBroadcastValue(0x10000075, 1);
    EXPECT_EQ(EvRegistered(view).count(0x10000017), 0u);
    StateMsgBroadcast(0x10000079, nullptr);
    EXPECT_EQ(EvRegistered(view).count(0x10000017), 1u);
}

TEST_F(GmViewEventsTest, ObservingRegistersTheObserversBroadcastInstead)
{
    HudEnterMap(town, 1, 0, 1);
    CreateView();
    const std::set<uint32_t> ids = EvRegistered(view);
    EXPECT_EQ(ids.count(0x10000128), 1u);
    EXPECT_EQ(ids.count(0x10000111), 0u);
    for (uint32_t id = 0x10000023; id <= 0x10000027; ++id) EXPECT_EQ(ids.count(id), 0u) << "skill texts are off";
}

// Floating frames over an agent: text, 3-D number and 3-D text, each made
// as child 0x1000000 + agent at order -7 and removed by its partner.
TEST_F(GmViewEventsTest, FloatingFramesComeAndGoOverTheirAgent)
{
    CreateView();
    const struct {
        uint32_t make, remove;
    } pairs[] = {{0x1000000d, 0x1000000e}, {0x1000000f, 0x10000010}, {0x10000011, 0x10000012}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.make);
        const AvFloatMsg record{7, 0, nullptr, 0, 0, 0, 0, 0, 0, 0};
        HudBroadcast(p.make, record);
        const HFrame made = Over(0x1000000, 7);
        ASSERT_NE(made, 0u);
        EXPECT_EQ(FrResolve(made)->rel.order, -7);
        StateMsgBroadcastValue(p.remove, 8);
        EXPECT_NE(Over(0x1000000, 7), 0u) << "another agent's removal";
        StateMsgBroadcastValue(p.remove, 7);
        Step();
        EXPECT_EQ(Over(0x1000000, 7), 0u);
    }
    // An agent id past the child ids' span is refused.
    const AvFloatMsg far{0x1000000, 0, nullptr, 0, 0, 0, 0, 0, 0, 0};
    HudBroadcast(0x1000000d, far);
    EXPECT_EQ(FrGetChildById(view, 0x2000000), 0u);
    EXPECT_TRUE(HudLogged("does not fit a child id"));
}

// Speech bubbles: the agent's text replaces its bubble; chat lines of kinds
// 1 and 11 (tagged) and 1, 3 and 11 (a player's) make 3-s bubbles, unless
// suppressed or in a combat instance whose map has flag 0x40000.
TEST_F(GmViewEventsTest, SpeechBubblesReplaceEachOtherAndFollowTheChatLinesRules)
{
    const uint32_t words[8] = {};
    ChCliMsg77(2, 70, words, u"Two");
    HudAddCharacter(70, 2);
    CreateView();
    const EncodedText text = TextEncodeId(40825);
    const GmViewSpeech said{9, text, 0, 0};
    HudBroadcast(0x10000017, said);
    const HFrame first = Over(0x2000000, 9);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(FrResolve(first)->rel.order, -7);
    HudBroadcast(0x10000017, said);
    Step();
    const HFrame second = Over(0x2000000, 9);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first) << "the new bubble replaced the old one";
    StateMsgBroadcastValue(0x10000018, 9);
    Step();
    EXPECT_EQ(Over(0x2000000, 9), 0u);

    struct Case {
        uint32_t channel, suppress;
        bool bubble;
    } tagged[] = {{1, 0, true}, {11, 0, true}, {3, 0, false}, {1, 1, false}};
    for (const Case& c : tagged) {
        const StateMsgChatTagged line{c.channel, text, nullptr, 11, c.suppress};
        HudBroadcast(0x1000007f, line);
        EXPECT_EQ(Over(0x2000000, 11) != 0, c.bubble) << c.channel << " " << c.suppress;
        StateMsgBroadcastValue(0x10000018, 11);
        Step();
    }
    for (const uint32_t channel : {1u, 3u, 11u}) {
        const StateMsgChatPlayer line{channel, text, 2};
        HudBroadcast(0x10000081, line);
        EXPECT_NE(Over(0x2000000, 70), 0u) << channel;
        StateMsgBroadcastValue(0x10000018, 70);
        Step();
    }
    const StateMsgChatPlayer unknown{1, text, 5};
    HudBroadcast(0x10000081, unknown);
    const StateMsgChatPlayer other{2, text, 2};
    HudBroadcast(0x10000081, other);
    EXPECT_EQ(Over(0x2000000, 70), 0u);
}

TEST_F(GmViewEventsTest, NoBubblesInCombatOnMapsWithFlag40000)
{
    uint32_t map = 1;
    for (; map < CONST_MISSION_COUNT; ++map) {
        HudEnterMap(map, 1, 1, 0);
        if ((MsCliGetMapFlags() & 0x40000) != 0) break;
    }
    if (map == CONST_MISSION_COUNT) GTEST_SKIP() << "the mission table has no map with flag 0x40000";
    CreateView();
    const StateMsgChatTagged line{1, TextEncodeId(40825), nullptr, 11, 0};
    HudBroadcast(0x1000007f, line);
    EXPECT_EQ(Over(0x2000000, 11), 0u);
}

// Name markers: made as child 0x3000000 + agent with style 0x100, told of
// changes by their own message 0x1000001c, removed by 0x1000001a.
TEST_F(GmViewEventsTest, NameMarkersAreMadeForwardedAndRemoved)
{
    CreateView();
    AvLabelMsg label{};
    label.agent = 12;
    HudBroadcast(0x10000019, label);
    const HFrame marker = Over(0x3000000, 12);
    ASSERT_NE(marker, 0u);
    EXPECT_NE(FrTestStyle(marker, 0x100), 0u);
    FrAddProc(marker, EvRecorderProc, 0);
    HudBroadcast(0x1000001b, label);
    EXPECT_EQ(g_evSeen, (std::vector<uint32_t>{0x1000001c}));
    const uint32_t hidden = 12;
    HudBroadcast(0x1000001a, hidden);
    Step();
    EXPECT_EQ(Over(0x3000000, 12), 0u);
}

// An NPC's line goes into "NpcDialogue1" (word 4 set) or "NpcDialogue2" as
// an entry keyed by the agent; into a panel the player hid it becomes a
// speech bubble over the NPC instead.
TEST_F(GmViewEventsTest, NpcLinesQueueInTheirPanelOrBecomeBubblesWhenItIsHidden)
{
    CreateView();
    // The player shows both panels (the kit's preferences have them hidden).
    GmViewSetShown(view, 91, 1, GMVIEW_HIDE_PLAYER);
    GmViewSetShown(view, 92, 1, GMVIEW_HIDE_PLAYER);
    struct {
        uint32_t agent;
        const char16_t* name;
        const char16_t* text;
        uint32_t zero;
        uint32_t which;
    } line{21, u"", reinterpret_cast<const char16_t*>(TextEncodeId(40825)), 0, 1};
    HudBroadcast(0x1000000c, line);
    HFrame entry = 0;
    FrSendMsg(FrGetChildById(view, 91), UI_QUEUE_CHILD, 21, &entry);
    EXPECT_NE(entry, 0u) << "queued in NpcDialogue1";
    EXPECT_EQ(Over(0x2000000, 21), 0u);
    line.agent = 22;
    line.which = 0;
    HudBroadcast(0x1000000c, line);
    entry = 0;
    FrSendMsg(FrGetChildById(view, 92), UI_QUEUE_CHILD, 22, &entry);
    EXPECT_NE(entry, 0u) << "queued in NpcDialogue2";
    GmViewSetShown(view, 92, 0, GMVIEW_HIDE_PLAYER);
    line.agent = 23;
    HudBroadcast(0x1000000c, line);
    entry = 0;
    FrSendMsg(FrGetChildById(view, 92), UI_QUEUE_CHILD, 23, &entry);
    EXPECT_EQ(entry, 0u);
    EXPECT_NE(Over(0x2000000, 23), 0u) << "a bubble over the NPC instead";
}

// A map whose title waits for the guild client's news (kind 4, or word 10
// set) shows it when the guild's or the map holder's news come, once.
TEST_F(GmViewEventsTest, AWaitingMapTitleShowsWithTheGuildClientsNews)
{
    uint32_t map = 1;
    for (; map < CONST_MISSION_COUNT; ++map) {
        const ConstMissionRecord* m = ConstGetMission(map);
        if ((m->mapType == 4 || m->value10 != 0) && m->mapType != 14 && m->name != 0) break;
    }
    ASSERT_LT(map, CONST_MISSION_COUNT);
    HudEnterMap(map, 1, 0, 0);
    CreateView();
    EXPECT_EQ(FrGetChildById(view, 0), 0u) << "the title waits";
    StateMsgBroadcast(0x100000c9, nullptr);
    const HFrame label = FrGetChildById(view, 0);
    EXPECT_NE(label, 0u);
    StateMsgBroadcast(0x100000c8, nullptr);
    EXPECT_EQ(FrGetChildById(view, 0), label) << "shown once";
}

// A map of word 10 that the guild client's world-map list names (its key is
// the map) is titled with the holder's line: text 33061 {subtitle, 510
// {name, tag}}.
TEST_F(GmViewEventsTest, AHeldMapsTitleNamesItsHolderFromTheGuildClientsList)
{
    uint32_t map = 1;
    for (; map < CONST_MISSION_COUNT; ++map) {
        const ConstMissionRecord* m = ConstGetMission(map);
        if (m->value10 != 0 && m->mapType != 4 && m->mapType != 14 && m->name != 0) break;
    }
    ASSERT_LT(map, CONST_MISSION_COUNT);
    // Message 272: map, value, kind, value, name (32), tag (6), cape; then
    // 273 completes the list.
    std::vector<uint32_t> words = {272, map, 1, 0, 0};
    const auto text = [&words](const std::u16string& t, size_t slots) {
        std::vector<char16_t> chars(slots, 0);
        std::copy(t.begin(), t.end(), chars.begin());
        const auto* w = reinterpret_cast<const uint32_t*>(chars.data());
        words.insert(words.end(), w, w + slots / 2);
    };
    text(u"Keepers", 32);
    text(u"KEEP", 6);
    words.resize(256, 0);
    ASSERT_EQ(GuCliMsg272(words.data(), nullptr), 1u);
    const uint32_t complete[3] = {273, 0, 0};
    ASSERT_EQ(GuCliMsg273(complete, nullptr), 1u);
    ASSERT_NE(GuCliFindMapGuild(map), nullptr);

    HudEnterMap(map, 1, 0, 0);
    CreateView();
    StateMsgBroadcast(0x100000c9, nullptr);
    const HFrame label = FrGetChildById(view, 0);
    ASSERT_NE(label, 0u);
    const HFrame subtitle = FrGetChildById(label, 1);
    ASSERT_NE(subtitle, 0u);
    for (int i = 0; i < 300 && FrGetAlpha(subtitle) == 0.0f; ++i) Step(16);
    EXPECT_GT(FrGetAlpha(subtitle), 0.0f);
    Steps(10, 16);   // drawn once shown
    const std::vector<std::u16string> drawn = UiKitDrawnTexts(subtitle);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rfind(u"T33061{", 0), 0u) << std::string(drawn[0].begin(), drawn[0].end());
}

// The avatars' flash: the overlay (child 9) fading from half opacity to
// nothing, destroyed when the fade ends; a second flash replaces the first.
TEST_F(GmViewEventsTest, AFlashLaysTheOverlayAndFadesItAway)
{
    CreateView();
    const GmOverlayArg flash{0xFF20C040};
    HudBroadcast(0x1000001f, flash);
    const HFrame overlay = FrGetChildById(view, GMOVERLAY_CHILD_ID);
    ASSERT_NE(overlay, 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(overlay), 0.5f);
    for (int i = 0; i < 30 && FrIsValid(overlay) != 0; ++i) Step(16);
    EXPECT_EQ(FrIsValid(overlay), 0u) << "gone after its quarter second";
}

// Skill texts (developer key 76): each use of a skill becomes a chat line of
// kind 5 naming the agent (string 3 for one not active), what happened and
// the skill.
std::vector<std::string> g_evLines;
uint32_t EvChatListener(const FrMsgRecord* r, uintptr_t arg, void*)
{
    if (r->message == 0x1000007e) {
        const auto* line = reinterpret_cast<const StateMsgChatLine*>(arg);
        g_evLines.push_back(std::to_string(line->channel) + " " + HudTextDump({HudWords(line->line)}).at(0));
    }
    return 0;
}

TEST_F(GmViewEventsTest, SkillTextsNameTheAgentWhatHappenedAndTheSkill)
{
    CreateView();
    const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 991, EvChatListener, 0, nullptr);
    FrRegisterMsg(listener, 0x1000007e);
    g_evLines.clear();
    // The records the skill monitors read too: {agent, skill, two times}.
    const uint32_t use[4] = {77, 1, 0, 0};
    HudBroadcast(0x10000025, use);
    EXPECT_TRUE(g_evLines.empty()) << "skill texts are off";
    GmViewGetState().flags |= GMVIEW_F_SKILL_TEXTS;
    GmViewRegisterSkillTexts(view);
    const std::string skill = "id(" + std::to_string(ConstGetSkill(1)->name) + ")";
    const char* const what[5] = {" canceled ", " executed ", " used ", " was interrupted while using ", " is warming up "};
    for (uint32_t id = 0x10000023; id <= 0x10000027; ++id) {
        g_evLines.clear();
        HudBroadcast(id, use);
        EXPECT_EQ(g_evLines, (std::vector<std::string>{"5 id(3) + id(8, str7=\"" + std::string(what[id - 0x10000023]) +
                                                       "\") + " + skill}))
            << std::hex << id;
    }
    g_evLines.clear();
    const uint32_t none[4] = {77, CONST_SKILL_COUNT, 0, 0};
    HudBroadcast(0x10000024, none);
    EXPECT_TRUE(g_evLines.empty());
    EXPECT_TRUE(HudLogged("which is no skill"));
    FrDestroy(listener);
}

// A friend coming online or going offline becomes a person notice of kind
// 1 or 0; other entries' and other changes' do not.
TEST_F(GmViewEventsTest, AFriendComingOnlineOrGoingOfflineIsAPersonNotice)
{
    CreateView();
    GmPersonClear();
    FriendRecord record{};
    std::u16string(u"Acct").copy(record.name, 4);
    std::u16string(u"Hero").copy(record.characterName, 4);
    struct Case {
        uint32_t type, before, now;
        int kind;   // -1: no notice
    } cases[] = {{1, 0, 1, 1}, {1, 2, 0, 0}, {1, 4, 0, -1}, {1, 1, 2, -1}, {2, 0, 1, -1}, {1, 0, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.before) + " " + std::to_string(c.now));
        GmPersonClear();
        record.type = c.type;
        record.status = c.now;
        const FriendMsgChange change{&record, c.type, c.before};
        HudBroadcast(UI_MSG_FRIEND_CHANGED, change);
        if (c.kind < 0) {
            EXPECT_EQ(GmPersonCount(), 0u);
            continue;
        }
        ASSERT_EQ(GmPersonCount(), 1u);
        const GmPersonEntry* e = GmPersonAt(0);
        EXPECT_EQ(e->kind, uint32_t(c.kind));
        EXPECT_EQ(e->name, u"Hero");
        EXPECT_TRUE(e->hasFirst);
        EXPECT_EQ(e->firstText, u"Acct");
    }
    const FriendMsgChange empty{nullptr, 1, 0};
    HudBroadcast(UI_MSG_FRIEND_CHANGED, empty);
    EXPECT_TRUE(HudLogged("a friend change without its entry"));
}

// An agent's attribute that left its list (0x1000002d {agent, attribute})
// or changed (0x10000030 {agent, pointer to the attribute's record})
// refreshes the skill list's attribute; a change without its record does not.
TEST_F(GmViewEventsTest, AttributeChangesRefreshTheSkillListsAttribute)
{
    CreateView();
    g_evSkAttributes.clear();
    const StateMsgAgentValue hidden{31, 7};
    HudBroadcast(0x1000002d, hidden);
    const ChCliAttribRecord attribute{12, 3, 3, 0, 0};
    const StateMsgAttribRecord changed{32, &attribute};
    HudBroadcast(0x10000030, changed);
    const StateMsgAttribRecord none{33, nullptr};
    HudBroadcast(0x10000030, none);
    EXPECT_EQ(g_evSkAttributes, (std::vector<std::pair<uint32_t, uint32_t>>{{31, 7}, {32, 12}}));
    EXPECT_TRUE(HudLogged("without its attribute"));
    // The character client's own change of an attribute reaches it too.
    g_evSkAttributes.clear();
    HudSetAttribute(kOwn, 5, 4, 4);
    EXPECT_NE(std::find(g_evSkAttributes.begin(), g_evSkAttributes.end(), std::make_pair(uint32_t(kOwn), 5u)),
              g_evSkAttributes.end());
}

// The credits roll (child 2, style 0x80, order -4) is made once and
// told each chapter; the credits dialog (child 3, style 0x420, dialog flags
// 0x59, 300 by 300) is made once and told chapter 5.
TEST_F(GmViewEventsTest, TheCreditsRollAndItsDialogAreMadeOnceAndTold)
{
    CreateView();
    g_evSkEntries.clear();
    const uint32_t first = 17, second = 18;
    HudBroadcast(0x10000096, first);
    const HFrame entry = FrGetChildById(view, 2);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(FrResolve(entry)->rel.order, -4);
    EXPECT_EQ(FrTestStyle(entry, 0x80), 0x80u);
    HudBroadcast(0x10000096, second);
    EXPECT_EQ(FrGetChildById(view, 2), entry);
    StateMsgBroadcast(0x10000169, nullptr);
    const HFrame window = FrGetChildById(view, 3);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(FrTestStyle(window, 0x420), 0x420u);
    EXPECT_NE(FrHasProc(window, UiCtlDlgProc), 0u);
    int32_t size[2] = {};
    FrGetDefSize(window, size);
    EXPECT_EQ(size[0], 300);
    EXPECT_EQ(size[1], 300);
    StateMsgBroadcast(0x10000169, nullptr);
    EXPECT_EQ(g_evSkEntries, (std::vector<std::pair<int32_t, uintptr_t>>{{2, 17}, {2, 18}, {3, 5}}));
}

// The own character stopping closes the NPC window unless the selection is
// the NPC it belongs to.
TEST_F(GmViewEventsTest, StoppingClosesTheNpcWindowUnlessItsNpcIsSelected)
{
    CreateView();
    const int32_t npcWindow = GMVIEW_WINDOW_FIRST_CHILD + 25;
    const struct Case {
        uint32_t selected;
        bool stays;
    } cases[] = {{40, true}, {41, false}, {0, false}};
    const struct {
        uint32_t speakerKind;
        uint32_t agent;
        EncodedText text;
    } page{1, 40, TextEncodeId(4321)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        GmViewOpenWindow(view, 25, 1, reinterpret_cast<uintptr_t>(&page));
        ASSERT_NE(FrGetChildById(view, npcWindow), 0u);
        GmViewGetState().lastNpcAgent = 40;
        HudFake().firstSelected = c.selected;
        StateMsgBroadcast(0x1000004f, nullptr);
        Step();
        EXPECT_EQ(FrGetChildById(view, npcWindow) != 0, c.stays);
    }
}

// The map client's new district region goes to the "District" panel with
// the current map, territory and language.
std::vector<DistrictRecord> g_evDistricts;
uint32_t EvDistrictRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CONTROL && arg != 0) g_evDistricts.push_back(*reinterpret_cast<const DistrictRecord*>(arg));
    return FrCallBaseProc(record, arg, out);
}

TEST_F(GmViewEventsTest, ANewDistrictRegionIsToldToTheDistrictPanel)
{
    CreateView();
    g_evDistricts.clear();
    FrDestroy(FrGetChildById(view, 75));
    Step();
    StateMsgBroadcastValue(0x100000c2, 3);   // no panel: nothing to tell
    const HFrame panel = FrCreate(view, FR_STYLE_HIDDEN, 75, EvDistrictRecorder, 0, nullptr);
    ASSERT_NE(panel, 0u);
    StateMsgBroadcastValue(0x100000c2, 3);
    ASSERT_EQ(g_evDistricts.size(), 1u);
    EXPECT_EQ(g_evDistricts[0].map, town);
    EXPECT_EQ(g_evDistricts[0].territory, GcGetTerritory());
    EXPECT_EQ(g_evDistricts[0].language, MsCliGetDistrictLanguage());
    EXPECT_EQ(g_evDistricts[0].district, 3);
}

// A join request from a party-search entry names the entry in the notices
// (text 57793 on channel 10); an entry not on the board and a missing
// record are logged and show nothing.
TEST_F(GmViewEventsTest, ASearchRequestNamesTheAskingEntryInTheNotices)
{
    CreateView();
    const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 991, EvChatListener, 0, nullptr);
    FrRegisterMsg(listener, 0x1000007e);
    // The board's entry 4 as the party server sends it: the code, seven
    // words, the message (32 characters) and the name (20), four words.
    struct {
        uint32_t code;
        uint32_t words[7];
        char16_t message[32];
        char16_t name[20];
        uint32_t tail[4];
    } board{462, {4, 0, 0, 0, 0, 0, 0}, u"Hi", u"Seeker", {}};
    PyCliMsg462(&board, nullptr);
    ASSERT_NE(PyCliFindSearchEntry(4), nullptr);
    g_evLines.clear();
    const PyCliUiWords from{{4, 0, 0, 0}};
    HudBroadcast(0x10000134, from);
    ASSERT_EQ(g_evLines.size(), 1u);
    EXPECT_EQ(g_evLines[0].rfind("10 id(57793", 0), 0u) << g_evLines[0];
    EXPECT_NE(g_evLines[0].find("Seeker"), std::string::npos) << g_evLines[0];
    const PyCliUiWords unknown{{9, 0, 0, 0}};
    HudBroadcast(0x10000134, unknown);
    StateMsgBroadcast(0x10000134, nullptr);
    EXPECT_EQ(g_evLines.size(), 1u);
    EXPECT_TRUE(HudLogged("which is not on the board"));
    EXPECT_TRUE(HudLogged("0x10000134 without its record"));
    FrDestroy(listener);
}

// A shake near an agent (0x10000072) or at a point (0x10000073) weakens by
// 0.0032 per unit of ground distance from the controlled agent and is made
// only while some strength is left; both avatars must exist.
TEST_F(GmViewEventsTest, ShakesWeakenWithTheDistanceFromTheControlledAgent)
{
    CreateView();
    g_evControlled = kOwn;
    HudFake().avatars.insert(kOwn);
    struct ShakeAt {
        float strength, seconds, x, y;
    };
    const struct Case {
        Vec3 own;
        ShakeAt at;
        float expected;   // 0: no shake
    } cases[] = {
        {{0, 0, 0}, {1.0f, 2.0f, 0, 0}, 1.0f},           // at the agent: whole
        {{0, 0, 0}, {2.0f, 2.0f, 300, 400}, 0.4f},       // 500 away: 2 - 1.6
        {{100, -50, 7}, {2.0f, 2.0f, -200, 350}, 0.4f},  // the same 500 (3-4-5), height ignored
        {{0, 0, 0}, {1.59f, 2.0f, 300, 400}, 0.0f},      // just short of the distance
        {{0, 0, 0}, {1.0f, 2.0f, 300, 400}, 0.0f},       // below nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.strength) + " " + std::to_string(c.at.x) + " " + std::to_string(c.at.y));
        g_evShakes.clear();
        g_evPlaces[kOwn] = c.own;
        HudBroadcast(0x10000073, c.at);
        if (c.expected == 0.0f) {
            EXPECT_TRUE(g_evShakes.empty());
            continue;
        }
        ASSERT_EQ(g_evShakes.size(), 1u);
        EXPECT_NEAR(g_evShakes[0].first, c.expected, 1e-3f);
        EXPECT_FLOAT_EQ(g_evShakes[0].second, 2.0f);
    }
    // Near agent 60, 100 away (60, 80): 1 - 0.32.
    struct ShakeNear {
        float strength, seconds;
        uint32_t agent;
    };
    g_evPlaces[kOwn] = Vec3{0, 0, 0};
    g_evPlaces[60] = Vec3{60, 80, 0};
    g_evShakes.clear();
    HudBroadcast(0x10000072, ShakeNear{1.0f, 0.5f, 60});
    EXPECT_TRUE(g_evShakes.empty()) << "agent 60 has no avatar";
    HudFake().avatars.insert(60);
    HudBroadcast(0x10000072, ShakeNear{1.0f, 0.5f, 60});
    ASSERT_EQ(g_evShakes.size(), 1u);
    EXPECT_NEAR(g_evShakes[0].first, 0.68f, 1e-3f);
    EXPECT_FLOAT_EQ(g_evShakes[0].second, 0.5f);
    HudFake().avatars.erase(kOwn);
    g_evShakes.clear();
    HudBroadcast(0x10000072, ShakeNear{1.0f, 0.5f, 60});
    HudBroadcast(0x10000073, ShakeAt{1.0f, 0.5f, 0, 0});
    EXPECT_TRUE(g_evShakes.empty()) << "no shake without the controlled agent's avatar";
    g_evControlled = 0;
    g_evPlaces.clear();
}

// The avatars' options follow flag preferences: 17 the skill texts' style,
// 57 and 58 the automatic target's modes, 59 the near-label mask (0x404,
// or in a combat instance whose map has flag 0x40000 0xA00249F, 0x800249F
// when observing). The view passes them at creation; other flags do
// nothing to the avatars.
TEST_F(GmViewEventsTest, FlagPreferencesReachTheAvatarsOptions)
{
    HudFake().prefFlags[57] = 1;
    HudFake().prefFlags[58] = 0;
    HudFake().prefFlags[17] = 1;
    AvManagerSetTextStyle(0);
    g_evAvatarOptions.clear();
    CreateView();
    EXPECT_EQ(g_evAvatarOptions, (std::vector<std::string>{"target 1", "near 0", "labels 404"}));
    EXPECT_EQ(AvManagerGetTextStyle(), 1u);

    const struct Case {
        uint32_t index, value;
        std::vector<std::string> calls;
        uint32_t style;   // the text style afterwards
    } cases[] = {
        {57, 0, {"target 0"}, 1}, {58, 1, {"near 1"}, 1},     {17, 0, {}, 0},
        {17, 1, {}, 1},           {59, 1, {"labels 404"}, 1}, {24, 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
        g_evAvatarOptions.clear();
        HudFake().prefFlags[c.index] = c.value;
        const PrefMsgValue pref{c.index, c.value};
        HudBroadcast(PREF_MSG_FLAG, pref);
        EXPECT_EQ(g_evAvatarOptions, c.calls);
        EXPECT_EQ(AvManagerGetTextStyle(), c.style);
    }
    AvManagerSetTextStyle(0);
}

TEST_F(GmViewEventsTest, TheNearLabelMaskWidensInCombatOnMapsWithFlag40000)
{
    uint32_t map = 1;
    for (; map < CONST_MISSION_COUNT; ++map) {
        HudEnterMap(map, 1, 1, 0);
        if ((MsCliGetMapFlags() & 0x40000) != 0) break;
    }
    if (map == CONST_MISSION_COUNT) GTEST_SKIP() << "the mission table has no map with flag 0x40000";
    const struct Case {
        uint32_t instance, observing, pref;
        uint32_t mask;
    } cases[] = {
        // Observing last: entering a map as an observer stays for the test.
        {1, 0, 1, 0xA00249F}, {1, 0, 0, 0x404}, {0, 0, 1, 0x404}, {2, 0, 1, 0x404}, {1, 1, 1, 0x800249F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.instance) + " " + std::to_string(c.observing) + " " + std::to_string(c.pref));
        HudEnterMap(map, 1, c.instance, c.observing);
        HudFake().prefFlags[59] = c.pref;
        EXPECT_EQ(GmViewSecondLabelMask(), c.mask);
        if (c.instance != 1 || c.observing != 0 || c.pref != 1) continue;
        // The live view applies it on the preference's change.
        CreateView();
        g_evAvatarOptions.clear();
        const PrefMsgValue pref{59, 1};
        HudBroadcast(PREF_MSG_FLAG, pref);
        EXPECT_EQ(g_evAvatarOptions, (std::vector<std::string>{"labels a00249f"}));
        FrDestroy(view);
        view = 0;
        Step();
    }
}

// A guild member who came online (old state 0, now online) or went offline
// is a person notice of kind 1 or 0 with the member's name as its second
// text and the character's name as the person; other changes, the own
// character's record and a missing record make none.
TEST_F(GmViewEventsTest, AGuildMemberComingOnlineOrGoingOfflineIsAPersonNotice)
{
    CreateView();
    GuCliMember member{};
    std::u16string(u"Acct").copy(member.name, 4);
    std::u16string(u"Hero").copy(member.characterName, 4);
    const struct Case {
        uint32_t before, now;
        const char16_t* own;
        int kind;   // -1: no notice
    } cases[] = {
        {0, 1, nullptr, 1}, {1, 0, nullptr, 0}, {0, 0, nullptr, -1}, {2, 1, nullptr, -1},
        {0, 1, u"Hero", -1}, {1, 0, u"Her", 0}, {0, 1, u"Hero2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.now));
        GmPersonClear();
        g_evOwnMember = c.own;
        member.online = c.now;
        const GuCliMemberChangeMsg change{&member, 0, c.before};
        HudBroadcast(UI_MSG_GUILD_MEMBER_CHANGED, change);
        if (c.kind < 0) {
            EXPECT_EQ(GmPersonCount(), 0u);
            continue;
        }
        ASSERT_EQ(GmPersonCount(), 1u);
        const GmPersonEntry* e = GmPersonAt(0);
        EXPECT_EQ(e->kind, uint32_t(c.kind));
        EXPECT_EQ(e->name, u"Hero");
        EXPECT_TRUE(e->hasSecond);
        EXPECT_FALSE(e->hasFirst);
        EXPECT_EQ(e->secondText, u"Acct");
    }
    g_evOwnMember = nullptr;
    GmPersonClear();
    const GuCliMemberChangeMsg none{nullptr, 0, 0};
    HudBroadcast(UI_MSG_GUILD_MEMBER_CHANGED, none);
    StateMsgBroadcast(UI_MSG_GUILD_MEMBER_CHANGED, nullptr);
    EXPECT_EQ(GmPersonCount(), 0u);
    EXPECT_TRUE(HudLogged("a guild member change without its member"));
}

} // namespace
