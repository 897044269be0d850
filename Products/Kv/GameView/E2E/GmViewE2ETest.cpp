// The game view end to end, on the UI kit's harness (the frame framework on
// the Direct3D 9 back end and the Host's headless device, the archive packed
// from Tools/UiContent): a test "Game" frame creates the game view as its
// child 6 when the player's agent reports in (0x10000013), over the real
// game-state modules entered on a town the way the program enters one: the
// real game session enters game_server.py (the game-state end to end's
// servers, StateE2EServers) and the server's map message reaches the
// mission client through the message layer and the game library; input
// only through HostInject*.
//
// The account session logs in on auth_server.py beside the entered game
// (the Host's clock moved on with real time meanwhile: the login measures
// the processor by watching the clock move); the friends window opened
// before shows the re-authentication prompt and the session's login state
// puts its panel in; a name typed through the Host
// into the friends window's add edit, with Enter, reaches the server as the
// friend request, and the friend the server answers with is listed.
//
// Other players' chat lines from game_server.py (messages 84 and 85) reach
// the chat log with their speakers, and message 178 naming the own agent
// reaches the view's panels as the avatars' record.
//
// A vote from game_server.py (message 241) opens the vote window; clicks
// through the Host on an answer and on send reach the server as message 90
// with the name and that answer's choice.
//
// The captures are read by a numpy model (view_model.py): the map title's
// glyphs show after 3 s and are gone by 11 s, an error popup draws glyphs in
// its colour (within 3 units) and then vanishes, and a remembered window
// closed by a click on its close box stays closed at the next game view while
// one left open comes back.
//
// A ground click through the Host reaches game_server.py as message 55 with
// the point under it: the own character stands (the character client's own
// agent of player 1), and until the map lands the map's rectangle, its ray
// hit and its path are scripted here.
//
// A cut-scene's start makes the effects layer draw black letterbox bars
// with the caption centred in the lower one; the skip button takes a click.
//
// The own character's status panels follow the health and energy a busy
// town's stream (busy_town.py --own) last gave it, on real character
// avatars over a bare map (ShowMap), and a click on one targets it.
//
// A whole trade with another player: game_server.py plays the partner,
// the clicks and the drag come through the Host, and the chat log reports
// both offers.
//
// The stylist, on a character whose appearance the server set: a click on
// a face cell and the confirmed choice reach the server as message 77 with
// the packed appearance word; dyes and a target dragged into the dye window
// show its red warning for one colour twice and "Apply" sends message 99.
//
// Speech bubbles from game_server.py's chat lines (message 153) and a
// rising text over three agents placed in view of a stand-in look-at camera
// (turned by a key) are where floater_model.py's projection, layout and
// overlap pass put them: the bubble picture's body and tail colours, the
// pair at one height stacked without overlap, the rising text gone after
// 1.25 s.
//
// Number floaters, name plates and party labels over agents placed for the
// stand-in camera are where floater_model.py's curves, scale, projection and
// stacking put them: each digit glyph in its cell's colour, the plates'
// backgrounds at their distance fade, the party labels over their players'
// agents as they move; a quoted name shows as text and a click on a plate's
// name selects its agent.
//
// The game view's fixture for later end-to-end cases: GmViewE2E (StartInTown,
// ShowMap, Enter, View, Model, PixelRect; servers feeds and checks
// game_server.py).
#include <gtest/gtest.h>

#include "Products/Kv/GameView/GmContext.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Base/platform/OsInput.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapWalk.h"
#include "Engine/Sound/SndInt.h"
#include "Host/HostClock.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Host/HostKeyboard.h"
#include "Host/HostInput.h"
#include "Products/Kv/GameView/GmVote.h"
#include "Products/Kv/GameView/GmDeck.h"
#include "Products/Kv/GameView/GmSkDialogs.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSkList.h"
#include "Products/Kv/Windows/Controls/GmCtlSkListContext.h"
#include "Products/Kv/GameView/GmHelpGuide.h"
#include "Base/platform/OsUrl.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/GameView/GmStylist.h"
#include "Products/Kv/GameView/GmDye.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/GameView/GmFriendsList.h"
#include "Products/Kv/GameView/GmAgentCommander.h"
#include "Products/Kv/GameView/GmAgentDialogue.h"
#include "Products/Kv/GameView/GmHeroCommander.h"
#include "Products/Kv/GameView/GmNpc.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2ESession.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Products/Kv/GameView/GmAgentSelection.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmDmgMonitor.h"
#include "Products/Kv/GameView/GmEffect.h"
#include "Products/Kv/GameView/GmLevelProgress.h"
#include "Products/Kv/GameView/GmMissionProgress.h"
#include "Products/Kv/GameView/GmMissionStatus.h"
#include "Products/Kv/GameView/GmSkWarmup.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/GameView/GmSkBar.h"
#include "Engine/Agent/AvUiMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/AtFloater.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/GmWeaponBar.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/CliSlotRegistrar.h"
#include "Products/Kv/State/Tests/E2E/BusyTownFacts.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/GameView/GmCinematicEffects.h"
#include "Products/Kv/GameView/GmQuestComplete.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/GameView/GmTradeCart.h"
#include "Products/Kv/GameView/GmTrade.h"
#include "Products/Kv/GameView/GmGoldEdit.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

// The download manager and the preference store's sends have no place in
// this harness.
uint32_t DnProcess() { return 0; }
void CharCliSendPrefsBlock(uint32_t, const void*) {}
uint32_t GcStorePreferences(uint32_t, const void*) { return 0; }
int32_t GcGetAccountTerritory() { return 0; }

// The game view reaches the skill list weakly (as the program does, which
// links it through a reference in its main): this reference links it here.
namespace {
__attribute__((used)) const FrProc kGmViewE2ESkillList = &GmCtlSkListProc;
} // namespace

// The sounds the interface asks for, by name, then started as the sound
// system's own play call starts them.
namespace {
std::vector<std::u16string> g_soundsRequested;
} // namespace
HSound SndPlay(const char16_t* reference, uint32_t flags)
{
    g_soundsRequested.emplace_back(reference != nullptr ? reference : u"");
    SndPlayParams params;
    params.flags = flags;
    return SndStart(reference, &params);
}

// The cinematic player's skip request, counted: no cut-scene data plays here.
namespace {
uint32_t g_skipRequests = 0;
} // namespace
void CiCliRequestSkip() { ++g_skipRequests; }

// The scripted avatar layer (no map is loaded here, so the real one has no
// partition to look in): no avatar is in view, and a pick finds the agent
// the test scripts for the point, none by default.
namespace {
uint32_t g_scriptedPick = 0;
} // namespace
void AvCollectModels(TArray<HHandle>* models, uint32_t* first, float, uint32_t* count)
{
    *first = models->Count();
    *count = 0;
}
uint32_t AvPickRay(uint32_t, const Vec3&, const Vec3&) { return g_scriptedPick; }

// The scripted map of the ground click: its rectangle, the point every view
// ray hits (counted) and a straight path; the own agent's avatar exists.
namespace {
uint32_t g_ownAgent = 0;
Vec3 g_groundHit{0, 0, 0};
uint32_t g_groundPlane = 0;
uint32_t g_groundRays = 0;
constexpr float kMapRect[4] = {-4000, -4000, 4000, 4000};
} // namespace
// Agents a case places by hand (the floaters' case): position and height,
// beside the own agent; every other agent is the avatar layer's.
std::map<uint32_t, std::pair<Vec3, float>> g_placedAgents;
bool AvExists(uint32_t agent) { return agent != 0 && (agent == g_ownAgent || g_placedAgents.count(agent) != 0); }
void AvGetPosition(uint32_t agent, Vec3* out)
{
    if (const auto placed = g_placedAgents.find(agent); placed != g_placedAgents.end()) {
        *out = placed->second.first;
        return;
    }
    const CAvatar* avatar = AvManagerGetAvatar(agent);
    *out = avatar != nullptr ? avatar->position : Vec3{0, 0, 0};
}
float AvGetHeight(uint32_t agent)
{
    if (const auto placed = g_placedAgents.find(agent); placed != g_placedAgents.end()) return placed->second.second;
    const CAvatar* avatar = AvManagerGetAvatar(agent);
    return avatar != nullptr ? avatar->Height() : 0.0f;
}
// A stand-in look-at camera for the floaters' case: while on, the eye the
// game view hands the avatars each frame (just before its floaters project
// their agents) is replaced on the view and projection stacks by this one,
// orbiting its target at a yaw a key turns (or looking the other way).
struct StandInCamera {
    bool on = false;
    Vec3 target{0, 0, 0};
    float distance = 400;
    float rise = 180;   // the eye's height over the target (z grows downward)
    float yaw = 0;
    float fov = 1.0f;
    float far = 5000;
    bool away = false;   // looking the other way, from the same eye
    Vec3 Eye() const { return Vec3{target.x - distance * std::cos(yaw), target.y - distance * std::sin(yaw), target.z - rise}; }
    Vec3 LookAt() const
    {
        const Vec3 e = Eye();
        return away ? Vec3{2 * e.x - target.x, 2 * e.y - target.y, 2 * e.z - target.z} : target;
    }
};
StandInCamera g_standIn;
void AvSetEye(const Vec3* eye, const Vec3* target)
{
    AvSetCamera(*eye, *target);
    if (!g_standIn.on) return;
    GrTransIdentity(GR_STACK_VIEW);
    GrTransLookAt(GR_STACK_VIEW, g_standIn.Eye(), g_standIn.LookAt(), Vec3{0, 0, -1});
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, g_standIn.fov, g_standIn.far);
}
bool MapGetRect(float* out)
{
    std::copy(kMapRect, kMapRect + 4, out);
    return true;
}
bool MapIntersectSegment(const Vec3*, const Vec3*, Vec3* hit, uint32_t* plane)
{
    ++g_groundRays;
    *hit = g_groundHit;
    *plane = g_groundPlane;
    return true;
}
float MapPathDistance(const AgPoint* a, const AgPoint* b, uint32_t)
{
    return std::hypot(b->x - a->x, b->y - a->y);
}
uint32_t MapPathFind(const AgPoint* start, const AgPoint* goal, float, uint32_t max, AgPoint* out)
{
    if (max < 2)
        return 0;
    out[0] = *start;
    out[1] = *goal;
    return 2;
}

namespace {

// A town: kind 0 (word 3 of its record), no guild holder, string 45304.
constexpr uint32_t kTown = 152;
constexpr uint32_t kErrorColour = 0xFFFC423B;
constexpr uint32_t kClear = UiE2E::kClearColour;
// The damage monitor's repeat count ("x2") and its texts' colour.
constexpr uint32_t kDmgCountString = 55319;
constexpr uint32_t kDmgTextColour = 0xFFFF8080;

const CliSlotRegistrar kRegistrar;

HFrame g_game = 0;
uint32_t g_connect = 0;

// The test's "Game" frame: the game view as child 6 when the agent reports in.
uint32_t GameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_AGENT_INIT_REPORTING && FrGetChildById(record->frame, GMVIEW_CHILD_ID) == 0)
        FrCreate(record->frame, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&g_connect),
                 nullptr);
    return FrCallBaseProc(record, arg, out);
}

// The test's "Game" frame holds the shared skill icon cache while it
// exists, as the program's game frame does; this links the windows' skill
// icon control, which the skill bar and the other panels reach weakly.
void BuildGame()
{
    PrefInitialize();
    GmPersonCreateCollector();
    GmCtlSkCacheAcquire();
    g_game = FrCreate(0, FR_STYLE_FILL, 1, GameProc, 0, u"Game");
    FrRegisterMsg(g_game, UI_MSG_AGENT_INIT_REPORTING);
}

class GmViewE2E : public UiE2E {
protected:
    // The game server and the real game session on the harness's context.
    std::unique_ptr<StateE2EServers> servers;
    bool chatEditStarted = false;
    bool gameContextMade = false;
    bool friendsStarted = false;

    void TearDown() override
    {
        if (context != nullptr && friendsStarted)
            InContext([] {
                EvtUnregisterHandler(EVT_NETWORK, FriendOnEvent);
                FriendClearTable();
                return 0;
            });
        friendsStarted = false;
        if (context != nullptr)
            InContext([] {
                if (AvManagerIsStarted())
                    AvShutdown();
                PropSetSlot(MAP_SLOT, nullptr);
                g_ownAgent = 0;
                return 0;
            });
        if (servers != nullptr && context != nullptr)
            servers->Stop();
        if (context != nullptr && g_game != 0)
            InContext([] {
                FrDestroy(g_game);
                GmCtlSkCacheRelease();
                GmPersonDestroyCollector();
                return 0;
            });
        g_game = 0;
        if (context != nullptr && gameContextMade)
            InContext([] {
                GmContextDestroy();
                return 0;
            });
        gameContextMade = false;
        if (context != nullptr && chatEditStarted)
            InContext([] {
                CtChatEditShutdown();
                return 0;
            });
        chatEditStarted = false;
        UiE2E::TearDown();
        servers.reset();
    }
    // The harness with the test Game frame, then the game entered on
    // game_server.py and the server's map message (395: player 1 on the
    // town, outside instances) handled by the mission client.
    void StartInTown(const std::string& archive = std::string()) { StartOnTheMap(archive, 0); }
    // The same on the town's map as a combat instance (instance type 1).
    void StartInCombat() { StartOnTheMap(std::string(), 1); }
    void StartOnTheMap(const std::string& archive, uint32_t instanceType, uint32_t map = kTown)
    {
        const std::string packed = archive.empty() ? PackArchive("gmview", "", "", "") : archive;
        ASSERT_FALSE(packed.empty()) << "the archive was not packed";
        // A case's own copy, writable: the preferences the game view and its
        // chat window store are written into it when the context quits.
        static uint32_t copies = 0;
        const std::filesystem::path copy =
            std::filesystem::path(::testing::TempDir()) / ("gmview-e2e-" + std::to_string(++copies) + ".dat");
        std::filesystem::copy_file(packed, copy, std::filesystem::copy_options::overwrite_existing);
        Start(copy.string(), BuildGame, true);
        if (HasFatalFailure()) return;
        // The chat's saved input and recall, as the program starts them
        // before any game view.
        InContext([] {
            CtChatEditInit();
            return 0;
        });
        chatEditStarted = true;
        // The in-game interface context, as the interface's context makes it
        // before any game view (the hero commanders keep their slots there).
        InContext([] {
            GmContextCreate();
            return 0;
        });
        gameContextMade = true;
        servers = std::make_unique<StateE2EServers>(StateE2EServers::Driver{
            context, [this](const std::function<void()>& f) { InContext([&] { f(); return 0; }); }, [] { Turn(); }});
        ASSERT_TRUE(servers->Enter());
        servers->Send(395, "1, " + std::to_string(map) + ", " + std::to_string(instanceType) + ", 0, 0, 0");
        ASSERT_TRUE(servers->Barrier());
        ASSERT_EQ(InContext([] { return MsCliGetMapId(); }), map) << servers->Transcript();
        ASSERT_EQ(InContext([] { return MsCliGetInstanceType(); }), instanceType);
        ASSERT_EQ(InContext([] { return MsCliGetOwnPlayerNumber(); }), 1u);
    }
    // The agent reports in: the game view is made. The test's forms give the
    // skill bar (child 100), the weapon bar (112) and the level bar (78) no
    // place, so they would fill the view with their slots, background and
    // bar; they stay hidden unless a test places them.
    HFrame Enter()
    {
        InContext([] {
            StateMsgBroadcast(UI_MSG_AGENT_INIT_REPORTING, nullptr);
            return 0;
        });
        Frames(2);
        const HFrame view = View();
        HideUnplacedBars(view);
        Frames(1);
        return view;
    }
    // Hides the bars the test's forms give no place (the view shows its
    // panels again after a cut-scene, for one).
    void HideUnplacedBars(HFrame view)
    {
        if (view != 0)
            InContext([&] {
                for (const int32_t bar : {100, 112, 78})
                    if (const HFrame frame = FrGetChildById(view, bar); frame != 0)
                        FrShow(frame, 0);
                return 0;
            });
    }
    // Enter, then 12 seconds on: the map title has come and gone.
    HFrame EnterPastTheTitle()
    {
        const HFrame view = Enter();
        if (view != 0)
            Seconds(12.0f);
        return view;
    }
    // The map as the game shows it, as far as the avatars need it: its
    // rectangle for the agents and the avatars' partition (no data is
    // loaded); then the avatars start.
    void ShowMap()
    {
        static MapContext map;
        InContext([] {
            std::copy(kMapRect, kMapRect + 4, map.params.rect);
            PropSetSlot(MAP_SLOT, &map);
            AgSetMapBounds(kMapRect);
            AvStartup();
            return 0;
        });
    }
    HFrame View() const { return InContext([] { return FrGetChildById(g_game, GMVIEW_CHILD_ID); }); }
    HFrame Child(HFrame parent, int32_t id) const { return InContext([&] { return FrGetChildById(parent, id); }); }
    // A frame's outer rectangle in window pixels {x0, y0, x1, y1} (y down).
    std::array<int, 4> PixelRect(HFrame frame) const
    {
        const std::array<float, 4> r = Outer(frame);
        const auto [x0, y1] = Pixel(r[0], r[1]);
        const auto [x1, y0] = Pixel(r[2], r[3]);
        return {x0, y0, x1 + 1, y1 + 1};
    }
    // Runs the model's jobs over a capture: one number per job.
    std::vector<long> Model(const std::string& png, const std::vector<std::string>& jobs)
    {
        std::ostringstream input;
        input << png << '\n';
        for (const std::string& job : jobs)
            input << job << '\n';
        std::istringstream output(KvRunPython(
            "import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport view_model\nview_model.main()\n",
            input.str()));
        std::vector<long> counts;
        for (long n = 0; output >> n;)
            counts.push_back(n);
        return counts;
    }
    static std::string Corners(const std::array<int, 4>& r)
    {
        std::ostringstream out;
        out << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3];
        return out.str();
    }
    static std::string Job(const char* kind, const std::array<int, 4>& r, uint32_t colour)
    {
        std::ostringstream job;
        job << kind << ' ' << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << " 0x" << std::hex << colour;
        return job.str();
    }
    // Turns until a text control's display text arrived from its string block.
    void WaitForText(HFrame control)
    {
        for (int i = 0; i < 120 && InContext([&] {
                                       const auto texts = UiKitDrawnTexts(control);
                                       return texts.empty() || texts[0].empty();
                                   });
             ++i)
            Frames(1);
    }
    // Moves the interface clock by about seconds in steps of a quarter
    // second, one drawn frame each (the fades and timers run on it).
    void Seconds(float seconds)
    {
        for (float t = 0; t < seconds; t += 0.25f) {
            HostClockAdvance(250 - 16);
            Frames(1);
        }
    }
    // Moves the interface clock until the game view's error popup (child 4,
    // shown 1.5 s and faded in 1.5 s) is gone: the town's lines on the error
    // channel put their text there. Bounded by a minute of the clock.
    void AwaitNoErrorPopup(HFrame view)
    {
        for (int i = 0; i < 240 && Child(view, 4) != 0; ++i)
            Seconds(0.25f);
        ASSERT_EQ(Child(view, 4), 0u) << "the error popup goes";
    }
};

TEST_F(GmViewE2E, TitlePopupAndRememberedWindowsOnTheRealEngine)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = Enter();
    ASSERT_NE(view, 0u) << "the Game frame made the game view on 0x10000013";

    // The title: its label (child 0) waits 3 s, then fades its title in.
    const HFrame label = Child(view, 0);
    ASSERT_NE(label, 0u);
    const HFrame title = Child(label, 0);
    Seconds(1.0f);
    WaitForText(title);
    Frames(2);
    const std::array<int, 4> titleRect = PixelRect(title);
    ASSERT_GT(titleRect[2] - titleRect[0], 4) << "the title text has a size";
    EXPECT_EQ(Model(Capture("before-title"), {Job("off", titleRect, kClear)}), std::vector<long>{0})
        << "nothing shows before 3 s";
    Seconds(3.5f);  // 4.5 s
    const std::vector<long> shown = Model(Capture("title"), {Job("off", titleRect, kClear)});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GT(shown[0], 10) << "the title's glyphs show";
    Seconds(7.0f);  // 11.5 s
    EXPECT_FALSE(InContext([&] { return FrIsValid(label) != 0; }));
    EXPECT_EQ(Model(Capture("after-title"), {Job("off", titleRect, kClear)}), std::vector<long>{0})
        << "the title is gone by 11 s";

    // An error popup: glyphs in its colour, gone after its fade.
    InContext([] {
        const StateMsgChatLine line{7, TextEncodeId(40825)};
        StateMsgBroadcast(UI_MSG_CHAT_LINE, &line);
        return 0;
    });
    Frames(2);
    const HFrame popup = Child(view, 4);
    ASSERT_NE(popup, 0u);
    const std::array<int, 4> popupRect = PixelRect(popup);
    WaitForText(popup);
    const std::array<int, 4> screen = {0, 0, int(kWidth), int(kHeight)};
    // The glyphs' inner pixels in the popup's colour, as the font's 4-bit
    // glyph pages hold it (the model narrows each channel to 4 bits).
    const std::vector<long> colours = Model(Capture("popup"), {Job("glyph", popupRect, kErrorColour)});
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_GT(colours[0], 4) << "the popup's glyphs are drawn in its colour";
    Seconds(3.25f);  // 1.5 s shown, 1.5 s fading
    EXPECT_EQ(Child(view, 4), 0u);
    EXPECT_EQ(Model(Capture("popup-gone"), {Job("glyph", screen, kErrorColour)}), std::vector<long>{0});

    // Two remembered windows: attributes (row 8) and the inventory (row 17).
    const std::array<HFrame, 2> windows = InContext([&] {
        const HFrame attributes = GmViewOpenWindow(view, 8, 1, 0);
        const HFrame inventory = GmViewOpenWindow(view, 17, 1, 0);
        const float aPos[2] = {60, 200}, iPos[2] = {420, 200}, size[2] = {300, 240};
        FrSetPos(attributes, aPos, size);
        FrSetPos(inventory, iPos, size);
        return std::array<HFrame, 2>{attributes, inventory};
    });
    ASSERT_NE(windows[0], 0u);
    ASSERT_NE(windows[1], 0u);
    Frames(4);
    // The close box: 16 x 16 at (-8, -2) from the outer top-right corner.
    const std::array<float, 4> o = Outer(windows[0]);
    const auto [bx, by] = Pixel(o[2] - 16, o[3] - 10);
    ASSERT_TRUE(HostInjectMouseMove(wnd, bx, by));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, bx, by, false));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, bx, by, false));
    Frames(2);
    EXPECT_EQ(Child(view, 25), 0u) << "the close box closed the attributes";
    EXPECT_NE(Child(view, 34), 0u);

    // The player leaves and comes back: only the inventory reopens.
    InContext([&] {
        FrDestroy(view);
        return 0;
    });
    Frames(2);
    const HFrame next = Enter();
    ASSERT_NE(next, 0u);
    EXPECT_EQ(Child(next, 25), 0u) << "closed by the player: stays closed";
    EXPECT_NE(Child(next, 34), 0u) << "left open: reopened";
    // Closed again, so the cases after this one do not find it reopened
    // over what they look at (the preferences live as long as the program).
    InContext([&] {
        GmViewOpenWindow(next, 17, 0, 0);
        return 0;
    });
    EXPECT_EQ(Child(next, 34), 0u);
}

TEST_F(GmViewE2E, TheInventoryKeyAndARightButtonDragReachTheViewThroughTheHost)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);

    // The key 'I' bound to action 139 toggles the inventory (row 17, child
    // 34) twice.
    constexpr uint32_t kVkI = 0x49;
    const uint32_t code = InContext([] {
        const uint32_t scan = HostMapVirtualKeyEx(kVkI, HOST_MAPVK_VK_TO_VSC, HostGetKeyboardLayout(0));
        const uint32_t key = OsKeyCodeFromMsg(kVkI, static_cast<HostLParam>(scan << 16));
        uint32_t keys[FR_KEY_SLOTS];
        for (uint32_t& k : keys)
            k = 116;
        if (key < FR_KEY_SLOTS)
            keys[key] = 139;
        FrKeyMapSet(FR_KEY_SLOTS, keys);
        return key;
    });
    ASSERT_LT(code, FR_KEY_SLOTS);
    ASSERT_NE(code, uint32_t(OS_KEY_UNKNOWN));
    const auto press = [&] {
        ASSERT_TRUE(HostInjectKey(wnd, kVkI, true, false));
        Frames();
        ASSERT_TRUE(HostInjectKey(wnd, kVkI, false, false));
        Frames(2);
    };
    // (An earlier case may have left it remembered open.)
    const bool openAtStart = Child(view, 34) != 0;
    press();
    EXPECT_NE(Child(view, 34) != 0, openAtStart) << "the key toggled the inventory";
    press();
    EXPECT_EQ(Child(view, 34) != 0, openAtStart) << "and back";

    // A right-button drag over the world: mouse-look with the pointer
    // locked while the button is held; the release ends both. (Without a
    // map and a followed agent the camera has no mode to turn.)
    const std::array<float, 4> o = Outer(view);
    const auto [cx, cy] = Pixel((o[0] + o[2]) / 2, (o[1] + o[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, cx, cy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_RIGHT, true, cx, cy, false));
    Frames(2);
    EXPECT_EQ(InContext([] { return GmCamGetRequest(4); }), 1u) << "mouse-look";
    EXPECT_NE(InContext([] { return EvtGetCapturedButtons(); }), 0u) << "the pointer is locked";
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, cx + 10 * i, cy));
        Frames();
    }
    Frames(2);
    EXPECT_NE(InContext([] { return EvtGetCapturedButtons(); }), 0u) << "still locked while dragging";
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_RIGHT, false, cx + 60, cy, false));
    Frames(2);
    EXPECT_EQ(InContext([] { return GmCamGetRequest(4); }), 0u);
    EXPECT_EQ(InContext([] { return EvtGetCapturedButtons(); }), 0u);
}

TEST_F(GmViewE2E, AGroundClickThroughTheHostReachesTheServerAsAWalkToThePoint)
{
    StartInTown();
    if (HasFatalFailure()) return;
    // The own character of player 1 stands; flag preference 23 lets a
    // click on the ground walk.
    constexpr uint32_t kOwnAgent = 9;
    static CChCliChar* own = nullptr;
    InContext([] {
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 1;
        own = ChCliCharCreate(c, kOwnAgent, 0x30000001);
        ChCliCharOnCreated(c, own);
        ChCliPlayerGrow(c, 1)->agent = kOwnAgent;
        g_ownAgent = kOwnAgent;
        PrefSetFlag(23, 1);
        return 0;
    });
    ASSERT_EQ(InContext([] { return ChCliGetContext()->ownChar == own ? 1 : 0; }), 1);
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);

    // A left click on the world, away from the panels: no avatar there, so
    // the ground point under it is walked to.
    g_groundHit = Vec3{1500, -1200, 0};
    g_groundPlane = 3;
    g_groundRays = 0;
    const std::array<float, 4> o = Outer(view);
    const auto [cx, cy] = Pixel((o[0] + o[2]) / 2, (o[1] + o[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, cx, cy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, cx, cy, false));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, cx, cy, false));
    Frames(2);
    EXPECT_GE(g_groundRays, 1u) << "the click asked the map for the ground under it";
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    InContext([] {
        ChCliCharDestroy(ChCliGetContext(), own);
        g_ownAgent = 0;
        return 0;
    });
    const std::vector<std::string> lines = servers->Finish();
    std::vector<std::string> walks;
    for (const std::string& line : lines)
        if (line.rfind("msg 55 ", 0) == 0)
            walks.push_back(line);
    ASSERT_EQ(walks.size(), 1u) << servers->Transcript();
    // The point goes as the bits of its two floats, then the plane.
    uint32_t bits[2] = {};
    unsigned plane = 99;
    ASSERT_EQ(std::sscanf(walks[0].c_str(), "msg 55 [[%u, %u], %u", &bits[0], &bits[1], &plane), 3) << walks[0];
    float point[2];
    std::memcpy(point, bits, sizeof point);
    EXPECT_EQ(point[0], 1500.0f) << walks[0];
    EXPECT_EQ(point[1], -1200.0f) << walks[0];
    EXPECT_EQ(plane, 3u) << walks[0];
}

// The own character's bars from a busy town's stream: game_server.py plays
// The town's stream (busy_town.py, seed 5, 24 agents, 600 events, no party)
// with agent own as the own player's character, written into a new folder
// under /tmp named after prefix; empty when it could not be made.
std::string OwnTown(const char* prefix, uint32_t own)
{
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    const std::string script = std::string(KV_SOURCE_DIR) + "/Products/Kv/State/Tests/busy_town.py";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + pattern +
                                "' --seed 5 --agents 24 --events 600 --party 0 --own " + std::to_string(own) +
                                " > /dev/null";
    return KvRunCommand(command) == 0 ? pattern : std::string();
}

// busy_town.py with one of its agents as the own player's character (made
// as the login road makes it) among the other agents' values, chat, items
// and the rest; the character avatars run on a bare map. "StatHealth" and
// "StatEnergy" end with their fills where the strip model puts the
// generator's last health and energy fractions (within a pixel); a click on
// "StatHealth" targets the own character and "Target" shows the same
// health fill.
TEST_F(GmViewE2E, TheOwnBarsShowTheTownsLastFractionsAndAClickTargetsTheOwnCharacter)
{
    constexpr uint32_t kOwn = 1007;
    const std::string town = OwnTown("kv-gmview-town", kOwn);
    ASSERT_FALSE(town.empty());
    std::vector<std::string> steps;
    std::string own;
    {
        std::ifstream in(town + "/steps.jsonl");
        for (std::string line; std::getline(in, line);)
            steps.push_back(line);
        std::ifstream facts(town + "/model.txt");
        for (std::string line; std::getline(facts, line);)
            if (line.rfind("own ", 0) == 0)
                own = line;
    }
    std::filesystem::remove_all(town);
    unsigned agent = 0;
    float health = -1, energy = -1;
    ASSERT_EQ(std::sscanf(own.c_str(), "own %u %f %f", &agent, &health, &energy), 3) << own;
    ASSERT_EQ(agent, kOwn);

    StartInTown();
    if (HasFatalFailure()) return;
    ShowMap();
    g_ownAgent = kOwn;
    for (size_t i = 0; i < steps.size(); ++i) {
        servers->Feed(steps[i]);
        if (i % 200 == 199)
            ASSERT_TRUE(servers->Barrier());
    }
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwn) << servers->Transcript();
    ASSERT_EQ(InContext([] { return AvGetCharAvatar(kOwn) != nullptr ? 1 : 0; }), 1) << "the own avatar is made";
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    Seconds(0.5f);

    // Each bar's fill: the model's edge over the bar's drawn rectangle
    // (inset by the bar's own insets) against the capture's last column in
    // the fill's colour, on the bar's middle rows.
    constexpr uint32_t kHealthColour = 0xFF40A0A0, kEnergyColour = 0xFFC0A040;
    const auto edges = [&](const std::string& png, HFrame bar, float inset, float fraction, uint32_t colour) {
        const std::array<float, 4> o = Outer(bar);
        const std::array<float, 4> r = {o[0] + inset, o[1] + inset, o[2] - inset, o[3] - inset};
        std::ostringstream fill;
        fill << "fill " << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << ' ' << fraction;
        const std::array<int, 4> pixels = PixelRect(bar);
        const std::array<int, 4> rows = {pixels[0], pixels[1] + (pixels[3] - pixels[1]) / 4, pixels[2],
                                         pixels[3] - (pixels[3] - pixels[1]) / 4};
        const std::vector<long> out = Model(png, {fill.str(), Job("edge", rows, colour) + " 12"});
        EXPECT_EQ(out.size(), 2u);
        const int model = out.size() == 2 ? Pixel(static_cast<float>(out[0]) / 1000, (r[1] + r[3]) / 2)[0] : -100;
        return std::array<long, 2>{model, out.size() == 2 ? out[1] : -200};
    };
    const HFrame healthPanel = Child(view, 108), energyPanel = Child(view, 107);
    ASSERT_NE(healthPanel, 0u);
    ASSERT_NE(energyPanel, 0u);
    const HFrame healthBar = Child(healthPanel, GMSTATUS_CHILD_HEALTH);
    const HFrame energyBar = Child(energyPanel, GMSTATUS_CHILD_ENERGY);
    ASSERT_NE(healthBar, 0u);
    ASSERT_NE(energyBar, 0u);
    ASSERT_GT(PixelRect(healthBar)[2] - PixelRect(healthBar)[0], 40) << "the bar has a width";
    const std::string bars = Capture("own-bars");
    // The panels' bars have the wide border and no insets.
    const std::array<long, 2> h = edges(bars, healthBar, 0, health, kHealthColour);
    const std::array<long, 2> e = edges(bars, energyBar, 0, energy, kEnergyColour);
    EXPECT_NEAR(h[1], h[0], 1) << own;
    EXPECT_NEAR(e[1], e[0], 1) << own;

    // A click on the health bar targets the own character.
    const std::array<float, 4> o = Outer(healthBar);
    const auto [cx, cy] = Pixel((o[0] + o[2]) / 2, (o[1] + o[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, cx, cy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, cx, cy, false));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, cx, cy, false));
    Frames(2);
    EXPECT_EQ(InContext([] { return AvSelectGetFirst(); }), kOwn) << "the click selected the own character";
    Seconds(0.5f);  // the target's fade-in
    const HFrame target = Child(view, 110);
    ASSERT_NE(target, 0u);
    const HFrame targetStatus = Child(target, GMSELECT_CHILD_STATUS);
    ASSERT_NE(targetStatus, 0u);
    EXPECT_EQ(InContext([&] { return FrIsShown(targetStatus); }), 1u) << "the target shows";
    const HFrame targetBar = Child(targetStatus, GMSTATUS_CHILD_HEALTH);
    ASSERT_NE(targetBar, 0u);
    const std::string targeted = Capture("target");
    // The target's bar has the narrow border and insets of 2.
    const std::array<long, 2> t = edges(targeted, targetBar, 2, health, kHealthColour);
    EXPECT_NEAR(t[1], t[0], 1) << own;
    const std::array<long, 2> after = edges(targeted, healthBar, 0, health, kHealthColour);
    EXPECT_NEAR(after[1], after[0], 1) << "the own panel keeps its fill";
}

// The effect monitor after a busy town's stream: game_server.py plays
// busy_town.py with the own character among the town's agents; "Effects"
// ends with one icon for each skill of the buffs the stream leaves on the
// own agent and the morale icon (the stream sends no morale, so it is not
// the neutral 100), in the order effect_model.py gives from the stream and
// the skill table's types, each at the rectangle its numpy layout gives for
// the monitor's place on the screen. A hover on the first skill icon shows
// the skill tooltip with that skill's name (the names are a test strings
// file).
TEST_F(GmViewE2E, TheEffectMonitorShowsTheOwnBuffsSortedAndLaidOutAndTheirTooltip)
{
    constexpr uint32_t kOwn = 1007;
    const std::string town = OwnTown("kv-gmview-effects", kOwn);
    ASSERT_FALSE(town.empty());
    const auto effectModel = [](const std::string& jobs) {
        std::istringstream output(KvRunPython(
            "import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport effect_model\neffect_model.main()\n",
            jobs));
        std::vector<std::string> lines;
        for (std::string line; std::getline(output, line);)
            lines.push_back(line);
        return lines;
    };
    const std::string names = town + "/skill-names.csv";
    const std::vector<std::string> model =
        effectModel("strings " + names + "\neffects " + town + "/steps.jsonl " + std::to_string(kOwn) + "\n");
    std::vector<std::string> steps;
    {
        std::ifstream in(town + "/steps.jsonl");
        for (std::string line; std::getline(in, line);)
            steps.push_back(line);
    }
    const std::string archive = PackArchive("gmview-effects", names, "", "");
    std::filesystem::remove_all(town);
    ASSERT_GE(model.size(), 3u) << "the stream leaves effects on the own agent";

    // (No avatars: the monitor needs the game state alone.)
    StartInTown(archive);
    if (HasFatalFailure()) return;
    for (size_t i = 0; i < steps.size(); ++i) {
        servers->Feed(steps[i]);
        if (i % 200 == 199)
            ASSERT_TRUE(servers->Barrier());
    }
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwn) << servers->Transcript();
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    Seconds(1.0f);  // the arrival animations end

    const HFrame monitor = Child(view, 74);
    ASSERT_NE(monitor, 0u);
    // The test's forms give the panels no place, so both monitors would fill
    // the view: "Effects" takes a small place right of and above the
    // screen's middle, two icons deep and three along, clear of the panel
    // the view puts in the upper right corner, and "SkillUpkeep" a strip at
    // the bottom left, apart from it.
    InContext([&] {
        const float effectsPos[2] = {480, 340}, effectsSize[2] = {170, 110};
        const float upkeepPos[2] = {0, 0}, upkeepSize[2] = {200, 50};
        FrSetPos(monitor, effectsPos, effectsSize);
        FrSetPos(FrGetChildById(view, 102), upkeepPos, upkeepSize);
        return 0;
    });
    Frames(4);
    // The icons in their order (creation order, effect icons only).
    struct Icon {
        std::string kind;  // a skill id, "morale", "counter" or "map"
        std::array<float, 4> rect;
    };
    const std::vector<Icon> icons = InContext([&] {
        std::vector<Icon> out;
        for (HFrame c = FrGetRelated(monitor, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(monitor, FR_REL_NEXT_CREATED, c)) {
            const int32_t id = FrGetChildId(c);
            if (id <= 0 || uint32_t(id) >= GMEFFECT_CHILD_END)
                continue;
            Icon icon{id == GMEFFECT_CHILD_MORALE    ? "morale"
                      : id == GMEFFECT_CHILD_COUNTER ? "counter"
                      : id == GMEFFECT_CHILD_MAP_PROGRESS ? "map"
                                                          : std::to_string(id - GMEFFECT_CHILD_SKILL),
                      {}};
            std::memcpy(icon.rect.data(), FrResolve(c)->rect.outer, sizeof icon.rect);
            out.push_back(icon);
        }
        return out;
    });
    std::vector<std::string> shown;
    for (const Icon& icon : icons)
        shown.push_back(icon.kind);
    EXPECT_EQ(shown, model) << "the morale icon and one icon per skill on the own agent, in sort-group order";

    // The layout: the monitor's client rectangle on the screen.
    const std::array<float, 6> place = InContext([&] {
        std::array<float, 6> p{};
        std::memcpy(p.data() + 2, FrResolve(monitor)->rect.client, 4 * sizeof(float));
        float pos[2], size[2], parentSize[2];
        uint32_t flags = 0;
        FrGetGeometry(0, pos, size, parentSize, &flags);
        p[0] = size[0];
        p[1] = size[1];
        return p;
    });
    ASSERT_GT(place[4] - place[2], 1.0f) << "the monitor has a place";
    std::ostringstream job;
    job << "layout " << icons.size();
    for (const float v : place)
        job << ' ' << v;
    const std::vector<std::string> rects = effectModel(job.str() + "\n");
    ASSERT_EQ(rects.size(), icons.size());
    for (size_t i = 0; i < icons.size(); ++i) {
        std::array<float, 4> want{};
        std::istringstream in(rects[i]);
        in >> want[0] >> want[1] >> want[2] >> want[3];
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(icons[i].rect[size_t(k)], want[size_t(k)], 0.01f) << "icon " << i << " corner " << k;
    }

    // A hover on the first skill icon: the skill tooltip names its skill.
    const auto skill = std::find_if(icons.begin(), icons.end(),
                                    [](const Icon& icon) { return std::isdigit(uint8_t(icon.kind[0])) != 0; });
    ASSERT_NE(skill, icons.end());
    const std::array<float, 4>& first = skill->rect;
    const auto [hx, hy] = Pixel((first[0] + first[2]) / 2, (first[1] + first[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, hx, hy));
    const std::u16string want = [&] {
        const std::string n = "Effect skill " + skill->kind;
        return std::u16string(n.begin(), n.end());
    }();
    std::u16string last;
    for (int i = 0; i < 120 && last != want; ++i) {
        Seconds(0.25f);
        last = InContext([] {
            const HFrame tip = FrGetChildById(0, FR_TIP_CHILD_ID);
            if (tip == 0)
                return std::u16string();
            HFrame name = FrGetChildById(tip, GMTIP_SKILL_CHILD_NAME);
            if (name == 0)
                name = FrGetChildById(FrGetChildById(tip, 0), GMTIP_SKILL_CHILD_NAME);
            // The name's laid-out text as it shows.
            std::u16string shown;
            TArray<char16_t> chars;
            if (name != 0)
                FrSendMsg(name, CTL_TEXTML_MSG_GET_DISPLAY, 0, &chars);
            for (uint32_t k = 0; k < chars.Count() && chars[k] != 0; ++k)
                shown += chars[k];
            return shown;
        });
    }
    EXPECT_TRUE(last == want) << "the first skill icon's tooltip names skill " << skill->kind << "; it shows "
                              << std::string(last.begin(), last.end());
}

TEST_F(GmViewE2E, TheHudsDamageMonitorAndWarmUpFollowTheAvatarsBroadcasts)
{
    constexpr uint32_t kOwn = 1007;
    const std::string town = OwnTown("kv-gmview-hits", kOwn);
    ASSERT_FALSE(town.empty());
    std::vector<std::string> steps;
    {
        std::ifstream in(town + "/steps.jsonl");
        for (std::string line; std::getline(in, line);)
            steps.push_back(line);
    }
    // The archive names the skills (effect_model.py's names) and holds the
    // repeat count's wording.
    const std::string names = town + "/skill-names.csv";
    KvRunPython("import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport effect_model\neffect_model.main()\n",
                "strings " + names + "\n");
    std::ofstream(names, std::ios::app) << kDmgCountString << ",x%num1%\n";
    const std::string archive = PackArchive("gmview-hits", names, "", "");
    std::filesystem::remove_all(town);
    StartInTown(archive);
    if (HasFatalFailure()) return;
    for (size_t i = 0; i < steps.size(); ++i) {
        servers->Feed(steps[i]);
        if (i % 200 == 199)
            ASSERT_TRUE(servers->Barrier());
    }
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwn) << servers->Transcript();
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame damage = Child(view, 14);
    const HFrame warmup = Child(view, 103);
    ASSERT_NE(damage, 0u);
    ASSERT_NE(warmup, 0u);
    InContext([&] {
        const float pos[2] = {40, 300}, size[2] = {300, 200};
        FrSetPos(damage, pos, size);
        return 0;
    });
    Frames(2);
    // The town's lines on the error channel (7) show in the error popup
    // over the rows' place: they are let go by before the hits.
    AwaitNoErrorPopup(view);

    // Three hits as the avatars raise them ({amount, skill}): two of one
    // skill, one of another.
    const auto hit = [&](uint32_t amount, uint32_t skill) {
        InContext([&] {
            const uint32_t words[2] = {amount, skill};
            FrBroadcastMsg(GMDMG_MSG_DAMAGE, words, nullptr);
            return 0;
        });
    };
    hit(30, 5);
    hit(12, 9);
    hit(8, 5);
    Frames(2);
    struct Row {
        uint32_t skill, total;
        int32_t count;
        float alpha;
    };
    const auto rows = [&] {
        return InContext([&] {
            std::vector<Row> out;
            const HFrame list = FrGetChildById(damage, 0);
            for (HFrame e = FrGetRelated(list, FR_REL_FIRST_CREATED); e != 0; e = FrGetRelated(list, FR_REL_NEXT_CREATED, e)) {
                GmDmgHit held{};
                int32_t count = 0;
                FrSendMsg(e, GMDMG_ENTRY_MSG_GET, 0, &held);
                FrSendMsg(e, GMDMG_ENTRY_MSG_COUNT, 0, &count);
                out.push_back({held.skill, held.amount, count, FrGetAlpha(e)});
            }
            return out;
        });
    };
    std::vector<Row> now = rows();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].skill, 5u);
    EXPECT_EQ(now[0].total, 38u);
    EXPECT_EQ(now[0].count, 2);
    EXPECT_EQ(now[1].skill, 9u);
    EXPECT_EQ(now[1].count, 1);
    // On the device: each row stands where the numpy layout puts it, its
    // skill icon draws in the square the layout gives, and the band of a
    // third row is empty.
    const std::array<int, 4> panelPx = PixelRect(damage);
    const float font = InContext([&] { return FrGetFontHeight(damage); });
    const auto rowJob = [&](const char* kind, int row, uint32_t colour = kClear) {
        std::ostringstream job;
        job << kind << ' ' << panelPx[0] << ' ' << panelPx[1] << ' ' << panelPx[2] << ' ' << panelPx[3] << ' '
            << PixelUnit() << ' ' << font << ' ' << row;
        if (std::strcmp(kind, "dmgrow") != 0) job << " 0x" << std::hex << colour;
        return job.str();
    };
    const auto entryFrame = [&](int i) {
        return InContext([&] {
            HFrame e = FrGetRelated(FrGetChildById(damage, 0), FR_REL_FIRST_CREATED);
            for (int k = 0; k < i && e != 0; ++k) e = FrGetRelated(FrGetChildById(damage, 0), FR_REL_NEXT_CREATED, e);
            return e;
        });
    };
    Frames(30);   // the icons' pop-in
    const std::string hitsPng = Capture("damage-rows");
    const std::vector<long> drawn =
        Model(hitsPng, {rowJob("dmgrow", 0), rowJob("dmgrow", 1), rowJob("dmgicon", 0), rowJob("dmgicon", 1),
                        rowJob("dmgband", 2)});
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_NEAR(drawn[0], PixelRect(entryFrame(0))[1], 1) << "the first row's top";
    EXPECT_NEAR(drawn[1], PixelRect(entryFrame(1))[1], 1) << "the second row's top";
    const long side = std::lround(32 / PixelUnit());
    EXPECT_GT(drawn[2], side * side / 2) << "the first row's icon";
    EXPECT_GT(drawn[3], side * side / 2) << "the second row's icon";
    EXPECT_EQ(drawn[4], 0) << "no third row " << hitsPng;
    // The names' and the first row's count glyphs draw in the text colour in
    // the boxes the layout gives them, and nowhere else in the rows; the
    // second row (one hit) shows no count.
    const std::vector<long> texts =
        Model(hitsPng, {rowJob("dmgname", 0, kDmgTextColour), rowJob("dmgcount", 0, kDmgTextColour),
                        rowJob("dmgstray", 0, kDmgTextColour), rowJob("dmgname", 1, kDmgTextColour),
                        rowJob("dmgcount", 1, kDmgTextColour), rowJob("dmgstray", 1, kDmgTextColour)});
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_GT(texts[0], 15) << "the first row's name " << hitsPng;
    EXPECT_GT(texts[1], 3) << "the first row's count";
    EXPECT_EQ(texts[2], 0) << "text pixels outside the first row's boxes";
    EXPECT_GT(texts[3], 15) << "the second row's name";
    EXPECT_EQ(texts[4], 0) << "the second row shows no count";
    EXPECT_EQ(texts[5], 0) << "text pixels outside the second row's boxes";
    // 5 s after the last hit both rows have faded out and expired (the
    // half second of frames above counted in).
    Seconds(4.75f);
    now = rows();
    ASSERT_EQ(now.size(), 2u);
    for (const Row& r : now) {
        EXPECT_EQ(r.skill, 0u);
        EXPECT_LT(r.alpha, 0.05f);
    }
    EXPECT_EQ(Model(Capture("damage-gone"), {rowJob("dmgband", 0), rowJob("dmgband", 1)}),
              (std::vector<long>{0, 0}));

    // An own 2-s activation shows a warm-up bar; a second after its
    // completion the bar is gone.
    const auto bars = [&] {
        return InContext([&] {
            uint32_t n = 0;
            for (HFrame c = FrGetRelated(warmup, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(warmup, FR_REL_NEXT_CREATED, c))
                ++n;
            return n;
        });
    };
    EXPECT_EQ(bars(), 0u);
    const std::string beforePng = Capture("warmup-before");
    InContext([&] {
        const GmSkActivation start{kOwn, 5, 2.0f, 0};
        FrBroadcastMsg(GMSK_MSG_ACTIVATION_START, &start, nullptr);
        return 0;
    });
    Frames(1);
    EXPECT_EQ(bars(), 1u);
    // Half a second in, the bar (faded half in) draws inside its rectangle.
    Seconds(0.5f);
    const HFrame bar = InContext([&] { return FrGetRelated(warmup, FR_REL_FIRST_CREATED); });
    ASSERT_NE(bar, 0u);
    const std::array<int, 4> barPx = PixelRect(bar);
    ASSERT_GT(barPx[2] - barPx[0], 4) << "the bar has a width";
    // What else stands in the bar's rectangle (the panels below it) is the
    // capture before the activation's count.
    const long before = Model(beforePng, {Job("off", barPx, kClear)}).at(0);
    EXPECT_GT(Model(Capture("warmup-bar"), {Job("off", barPx, kClear)}).at(0), before + (barPx[2] - barPx[0]))
        << "the bar draws";
    Seconds(1.5f);
    InContext([&] {
        const uint32_t done[2] = {kOwn, 5};
        FrBroadcastMsg(GMSK_MSG_ACTIVATION_DONE, done, nullptr);
        return 0;
    });
    Seconds(1.25f);
    EXPECT_EQ(bars(), 0u);
    EXPECT_EQ(Model(Capture("warmup-gone"), {Job("off", barPx, kClear)}), std::vector<long>{before});

    // The server gives the own character a bundle (an item of type 6 in its
    // slot 0): the bundle button fades in over 0.15 s; a click on it sends
    // the drop (39).
    const HFrame bundle = Child(view, 11);
    ASSERT_NE(bundle, 0u);
    InContext([&] {
        const float pos[2] = {300, 300}, size[2] = {160, 40};
        FrSetPos(bundle, pos, size);
        return 0;
    });
    Frames(2);
    const HFrame dropButton = Child(bundle, 0);
    ASSERT_NE(dropButton, 0u);
    EXPECT_EQ(InContext([&] { return FrGetAlpha(dropButton); }), 0.0f);
    const std::array<int, 4> dropPx = PixelRect(dropButton);
    const long hidden = Model(Capture("bundle-hidden"), {Job("off", dropPx, kClear)}).at(0);
    servers->Send(343, "900, 5000, 6, 0, 0, 0, 0, 0, 0, 10, 1, \"\\u05d2\", [[660602883]]");
    servers->Send(99, std::to_string(kOwn) + ", 0, 900");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    EXPECT_NE(InContext([&] { return FrIsEnabled(dropButton); }), 0u) << servers->Transcript();
    Seconds(0.25f);
    EXPECT_EQ(InContext([&] { return FrGetAlpha(dropButton); }), 1.0f);
    EXPECT_GT(Model(Capture("bundle-shown"), {Job("off", dropPx, kClear)}).at(0), hidden + 20) << "the button draws";
    ClickRect(Outer(dropButton).data());
    servers->Expect(39, "");
    ASSERT_TRUE(servers->Barrier()) << "the click sent the bundle drop";
}

// The start menu on the device: the form puts the start button in the
// lower right, so its list opens upwards and right-aligned, where
// start_menu_model.py puts it, its rows stacked from its lower edge and
// each drawn; a press on the button dragged onto the "Inventory" row and
// released there opens the inventory; a row dragged out onto the world
// becomes a shortcut at the drop point (less the image's hot spot), which
// the next game view shows in the same place, and a shortcut dragged onto
// the start button is removed for good.
TEST_F(GmViewE2E, TheStartMenuOpensItsRowsAndMakesAndRemovesShortcutsThroughTheHost)
{
    StartInTown();
    if (HasFatalFailure()) return;
    HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const auto menuModel = [](const std::string& jobs) {
        std::istringstream output(KvRunPython(
            "import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport start_menu_model\nstart_menu_model.main()\n",
            jobs));
        std::vector<std::array<float, 4>> rects;
        for (std::array<float, 4> r{}; output >> r[0] >> r[1] >> r[2] >> r[3];)
            rects.push_back(r);
        return rects;
    };
    const HFrame button = Child(view, 109);
    ASSERT_NE(button, 0u);
    Frames(2);
    const std::array<float, 4> b = Outer(button);
    const std::array<float, 4> v = Outer(view);
    ASSERT_GT((b[0] + b[2]) / 2, (v[0] + v[2]) / 2) << "the button stands in the right half";
    ASSERT_LT((b[1] + b[3]) / 2, (v[1] + v[3]) / 2) << "and in the lower half";
    const std::string closedPng = Capture("start-closed");
    ClickRect(b.data());
    Frames(4);
    const HFrame list = Child(button, 0);
    ASSERT_NE(list, 0u) << "the click opened the list";
    const std::array<float, 4> l = Outer(list);
    std::ostringstream open;
    open << "open " << b[0] << ' ' << b[1] << ' ' << b[2] << ' ' << b[3] << ' ' << v[2] - v[0] << ' ' << v[3] - v[1]
         << ' ' << l[2] - l[0] << ' ' << l[3] - l[1] << '\n';
    const std::vector<std::array<float, 4>> placed = menuModel(open.str());
    ASSERT_EQ(placed.size(), 1u);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(l[size_t(k)], placed[0][size_t(k)], 0.01f) << "list corner " << k;
    // Rows from the list's lower edge, in creation order.
    const std::vector<HFrame> rows = InContext([&] {
        std::vector<HFrame> out;
        for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
            out.push_back(c);
        return out;
    });
    ASSERT_GE(rows.size(), 10u);
    const std::array<float, 4> insets = InContext([&] {
        std::array<float, 4> i{};
        FrGetInsets(list, i.data());
        return i;
    });
    EXPECT_EQ(insets, (std::array<float, 4>{10, 24, 4, 10})) << "mirrored left to right only";
    std::ostringstream stack;
    stack << "rows " << l[0] << ' ' << l[1] << ' ' << l[2] << ' ' << l[3];
    for (const float i : insets)
        stack << ' ' << i;
    for (const HFrame r : rows) {
        const std::array<float, 4> o = Outer(r);
        stack << ' ' << o[3] - o[1];
    }
    const std::vector<std::array<float, 4>> want = menuModel(stack.str() + "\n");
    ASSERT_EQ(want.size(), rows.size());
    const std::string openPng = Capture("start-open");
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::array<float, 4> o = Outer(rows[i]);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(o[size_t(k)], want[i][size_t(k)], 0.01f) << "row " << i << " corner " << k;
        if (InContext([&] { return FrGetChildId(rows[i]); }) < 0) continue;
        const std::array<int, 4> px = PixelRect(rows[i]);
        std::ostringstream job;
        job << "changed " << closedPng << ' ' << openPng << ' ' << px[0] << ' ' << px[1] << ' ' << px[2] << ' ' << px[3];
        const std::string count = KvRunPython(
            "import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport start_menu_model\nstart_menu_model.main()\n",
            job.str() + "\n");
        EXPECT_GT(std::atol(count.c_str()), 10) << "row " << i << " draws";
    }
    ClickRect(b.data());
    ASSERT_EQ(Child(button, 0), 0u) << "a second click closes it";

    // Press on the button, drag onto the "Inventory" row, release there.
    const bool inventoryOpen = Child(view, 34) != 0;
    const auto [bx, by] = Pixel((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, bx, by));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, bx, by, false));
    Frames(3);
    const HFrame pressedList = Child(button, 0);
    ASSERT_NE(pressedList, 0u);
    const HFrame inventoryRow = Child(pressedList, 7);
    ASSERT_NE(inventoryRow, 0u);
    const std::array<float, 4> ir = Outer(inventoryRow);
    const auto [ix, iy] = Pixel((ir[0] + ir[2]) / 2, (ir[1] + ir[3]) / 2);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, bx + (ix - bx) * i / 4, by + (iy - by) * i / 4));
        Frames();
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, ix, iy, false));
    Frames(3);
    EXPECT_NE(Child(view, 34) != 0, inventoryOpen) << "the release on the row toggled the inventory";
    EXPECT_EQ(Child(button, 0), 0u);
    // Closed again: at its form's place it covers the start button, which
    // the rest of the case clicks, and it would be remembered open for the
    // cases after this one.
    InContext([&] {
        GmViewOpenWindow(view, 17, 0, 0);
        return 0;
    });

    // A row dragged out onto the world: a shortcut at the drop point.
    constexpr uint32_t kEntry = 5;
    const int32_t iconId = GM_START_MENU_ICON_CHILD + int32_t(kEntry);
    InContext([&] {
        if (const HFrame old = FrGetChildById(view, iconId); old != 0)
            GmViewRemoveIcon(kEntry, view, iconId);
        return 0;
    });
    ClickRect(b.data());
    Frames(2);
    const HFrame row = Child(Child(button, 0), int32_t(kEntry));
    ASSERT_NE(row, 0u);
    const std::array<float, 4> rr = Outer(row);
    const auto [rx, ry] = Pixel((rr[0] + rr[2]) / 2, (rr[1] + rr[3]) / 2);
    const auto [dx, dy] = Pixel((v[0] + v[2]) / 2, (v[1] + v[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, rx, ry));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, rx, ry, false));
    Frames();
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, rx + (dx - rx) * i / 4, ry + (dy - ry) * i / 4));
        Frames();
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, dx, dy, false));
    Frames(3);
    EXPECT_EQ(Child(button, 0), 0u) << "the list closed";
    const HFrame icon = Child(view, iconId);
    ASSERT_NE(icon, 0u) << "the row became a shortcut";
    const std::array<float, 4> io = Outer(icon);
    const float unit = PixelUnit();
    // The pointer's pixel spans one unit of frame units; its point less (12, 12).
    EXPECT_NEAR(io[0], dx * unit - 12, 1.5f * unit);
    EXPECT_NEAR(io[1], (float(kHeight) - 1 - float(dy)) * unit - 12, 1.5f * unit);
    EXPECT_NEAR(io[2] - io[0], 24.0f, 0.01f);

    // The next game view shows it in the same place.
    InContext([&] {
        FrDestroy(view);
        return 0;
    });
    Frames(2);
    view = Enter();
    ASSERT_NE(view, 0u);
    Frames(2);
    const HFrame again = Child(view, iconId);
    ASSERT_NE(again, 0u) << "the next game view made the shortcut again";
    const std::array<float, 4> ao = Outer(again);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(ao[size_t(k)], io[size_t(k)], 0.5f) << "corner " << k;

    // Dragged onto the start button it is gone, also for the next view.
    const HFrame nextButton = Child(view, 109);
    ASSERT_NE(nextButton, 0u);
    const std::array<float, 4> nb = Outer(nextButton);
    const auto [sx, sy] = Pixel((ao[0] + ao[2]) / 2, (ao[1] + ao[3]) / 2);
    const auto [tx, ty] = Pixel((nb[0] + nb[2]) / 2, (nb[1] + nb[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, sx, sy));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, sx, sy, false));
    Frames();
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, sx + (tx - sx) * i / 4, sy + (ty - sy) * i / 4));
        Frames();
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, tx, ty, false));
    Frames(3);
    EXPECT_EQ(Child(view, iconId), 0u) << "dropped on the start button: removed";
    EXPECT_EQ(InContext([] { return GmStartMenuIconShown(kEntry); }), 0u);
}

// A cut-scene on the game view: the cinematic player's start (value 1, a
// cut-scene streamed to the player: no black screen) makes the effects
// layer draw black bars of the letterbox height along the upper and lower
// edges over the world, which stays untouched between them; the caption's
// glyphs stand centred in the lower bar; a click on the skip button asks to
// skip once; after the end no bar remains.
TEST_F(GmViewE2E, ACutSceneDrawsLetterboxBarsACentredCaptionAndASkipButton)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame layer = Child(view, 1);
    ASSERT_NE(layer, 0u);
    Frames(2);
    const std::array<int, 4> screen = {0, 0, int(kWidth), int(kHeight)};
    const long blackBefore = Model(Capture("cine-before"), {Job("near", screen, 0xFF000000u)}).at(0);

    InContext([] {
        StateMsgBroadcastValue(CICLI_UI_BEGIN, 1);
        const CiCliCaptionMsg caption{TextEncodeId(40825), 60000};
        StateMsgBroadcast(CICLI_UI_CAPTION, &caption);
        return 0;
    });
    Frames(2);
    const HFrame caption = Child(layer, GMCINE_CHILD_CAPTION);
    ASSERT_NE(caption, 0u);
    WaitForText(caption);
    Frames(2);
    float insets[4] = {};
    InContext([&] {
        GmCinematicLetterbox(insets);
        return 0;
    });
    const int bar = int(std::floor(insets[1] / PixelUnit()));
    ASSERT_GT(bar, 10);
    const HFrame skip = Child(layer, GMCINE_CHILD_SKIP);
    ASSERT_NE(skip, 0u);
    const std::array<int, 4> skipPx = PixelRect(skip);
    const std::array<int, 4> capPx = PixelRect(caption);
    const int w = int(kWidth), h = int(kHeight);
    // One pixel row kept clear of each bar's edge (its anti-aliased border).
    const std::array<int, 4> upper = {0, 0, w, bar - 1};
    const std::array<int, 4> lowerLeft = {0, h - bar + 1, capPx[0] - 1, h};
    const std::array<int, 4> lowerMid = {capPx[2] + 1, h - bar + 1, skipPx[0] - 1, h};
    const std::array<int, 4> picture = {0, bar + 2, w, h - bar - 2};
    const std::vector<long> counts = Model(Capture("cine-bars"), {
        Job("off", upper, 0xFF000000u), Job("off", lowerLeft, 0xFF000000u), Job("off", lowerMid, 0xFF000000u),
        Job("near", picture, 0xFF000000u), Job("off", capPx, 0xFF000000u)});
    ASSERT_EQ(counts.size(), 5u);
    EXPECT_EQ(counts[0], 0) << "the upper bar is black";
    EXPECT_EQ(counts[1], 0) << "the lower bar is black left of the caption";
    EXPECT_EQ(counts[2], 0) << "and between the caption and the skip button";
    EXPECT_EQ(counts[3], blackBefore) << "the world between the bars is untouched";
    EXPECT_GT(counts[4], 4) << "the caption's glyphs show";
    EXPECT_LE(std::abs((capPx[0] + capPx[2]) - w), 2) << "the caption is centred";
    EXPECT_LE(std::abs((capPx[1] + capPx[3]) - (2 * h - bar)), 3) << "in the lower bar";
    EXPECT_GE(skipPx[2], w - 1) << "the skip button sits at the right edge";
    EXPECT_GE(skipPx[3], h - 1) << "and at the bottom";

    g_skipRequests = 0;
    const std::array<float, 4> skipRect = Outer(skip);
    ClickRect(skipRect.data());
    Frames(2);
    EXPECT_EQ(g_skipRequests, 1u);
    EXPECT_FALSE(InContext([&] { return FrIsEnabled(skip) != 0; }));
    ClickRect(skipRect.data());
    Frames(2);
    EXPECT_EQ(g_skipRequests, 1u) << "the pressed button asks no more";

    InContext([] {
        StateMsgBroadcast(CICLI_UI_END, nullptr);
        return 0;
    });
    Frames(1);
    // The panels show again: the skill bar's icons (which have black lines
    // of their own) would fill the view without a place.
    HideUnplacedBars(view);
    Frames(2);
    EXPECT_EQ(Model(Capture("cine-after"), {Job("near", screen, 0xFF000000u)}), std::vector<long>{blackBefore})
        << "no bar remains";
}

// A quest reward with a text: the game view makes the reward scene (child
// 8), whose text fades in and then shows its glyphs centred, its upper edge
// 70 units under where the upper letterbox bar would be (no bar is shown).
TEST_F(GmViewE2E, ARewardTextShowsItsGlyphsSeventyUnitsUnderTheUpperBarsPlace)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    Frames(2);
    const std::string before = Capture("before-reward");
    InContext([] {
        const StateMsgQuestList reward{TextEncodeId(40825), 0, nullptr, 0, 0};
        StateMsgBroadcast(GMQUEST_MSG_QUEST, &reward);
        return 0;
    });
    Frames(2);
    const HFrame scene = Child(view, GMQUEST_CHILD_ID);
    ASSERT_NE(scene, 0u);
    const HFrame text = Child(scene, GMQUEST_CHILD_TEXT);
    ASSERT_NE(text, 0u);
    WaitForText(text);
    Seconds(1.5f);   // faded in
    ASSERT_TRUE(InContext([&] { return FrIsValid(text) != 0; }));
    float insets[4] = {};
    InContext([&] {
        GmCinematicLetterbox(insets);
        return 0;
    });
    const std::array<int, 4> rect = PixelRect(text);
    ASSERT_GT(rect[2] - rect[0], 4) << "the text has a size";
    const int w = int(kWidth);
    EXPECT_LE(std::abs((rect[0] + rect[2]) - w), 2) << "centred";
    EXPECT_NEAR(double(rect[1]), double((insets[3] + 70.0f) / PixelUnit()), 1.0) << "70 units under the bar's place";
    const std::vector<long> base = Model(before, {Job("off", rect, kClear)});
    const std::vector<long> shown = Model(Capture("reward"), {Job("off", rect, kClear)});
    ASSERT_EQ(base.size(), 1u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GT(shown[0], base[0] + 10) << "the reward text's glyphs show";
}

namespace {

// The test's drag source: a press starts an inventory drag (kind 5) of the
// item, its data the item id as the inventory's slots give it.
uint32_t g_dragItem = 0;
uint32_t ItemDragSourceProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_MOUSE_DOWN) {
        const uint32_t item = g_dragItem;
        FrBeginDrag(record->frame, 0, 0, GM_TRADE_CART_DROP_ITEM, &item, sizeof item);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// An encoded text as the game server's JSON string.
std::string JsonWords(EncodedText words)
{
    std::string out = "\"";
    for (; *words != 0; ++words) {
        char unit[8];
        std::snprintf(unit, sizeof unit, "\\u%04x", unsigned(*words));
        out += unit;
    }
    return out + "\"";
}

} // namespace

// The trade cart on the real engine: game_server.py gives the own
// inventory a stack of 5 in bag 0; a press on a test drag source (through
// the Host) starts its drag, and the release over the first slot of the
// player's cart ("CartPlayer") drops it there: the quantity prompt opens,
// "3" typed and Enter put the item with quantity 3 into slot 0, the parent
// hears {item, 3}, and the summary's glyphs show.
TEST_F(GmViewE2E, AStackDraggedOntoTheCartAsksItsQuantityAndFillsTheFirstSlot)
{
    // The item's name for a quantity: string 2365 (the shared content's
    // plain wrap) around string 2357 {the quantity, the name}, with our own
    // wording.
    const std::string strings = ::testing::TempDir() + "/gmview-cart-strings.csv";
    {
        std::ofstream out(strings);
        out << "id,text\n2357,%num1% x %str1%\n";
    }
    StartInTown(PackArchive("gmview-cart", strings, "", ""));
    if (HasFatalFailure()) return;
    constexpr uint32_t kItem = 12;
    const std::string name = InContext([] { return JsonWords(TextEncodeId(40825)); });
    servers->Send(314, "7, 0");
    servers->Send(309, "7, 1, 0, 10, 5, 0");   // bag 0 of the own inventory, id 10, five slots
    servers->Send(343, std::to_string(kItem) + ", 5000, 0, 0, 0, 0, 0, 0, 0, 10, 5, " + name + ", [[660602883]]");
    servers->Send(308, "7, " + std::to_string(kItem) + ", 10, 0");
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return ItCliGetItemQuantity(kItem); }), 5u) << servers->Transcript();
    ASSERT_TRUE(InContext([] { return GmTradeCartAccepts(GM_TRADE_CART_DROP_ITEM, kItem, false); }));
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    g_dragItem = kItem;
    const HFrame source = InContext([&] {
        const HFrame f = FrCreate(view, 0, 201, ItemDragSourceProc, 0, nullptr);
        const float pos[2] = {60, 300}, size[2] = {60, 60};
        FrSetPos(f, pos, size);
        FrSetOrder(f, 60);
        return f;
    });
    const HFrame cart = InContext([&] {
        const HFrame f = FrCreate(view, 0x300, 202, GmTradeCartProc, 0, u"CartPlayer");
        const float pos[2] = {200, 260}, size[2] = {440, 120};
        FrSetPos(f, pos, size);
        FrSetOrder(f, 60);
        return f;
    });
    Frames(3);
    const HFrame slot0 = InContext([&] { return FrGetChildById(FrGetChildById(cart, GM_TRADE_CART_CHILD_SLOTS), 0); });
    ASSERT_NE(slot0, 0u);
    const HFrame summary = Child(cart, GM_TRADE_CART_CHILD_SUMMARY);
    ASSERT_NE(summary, 0u);
    WaitForText(summary);
    Frames(2);
    const std::string before = Capture("cart-empty");

    const std::array<float, 4> from = Outer(source);
    const std::array<float, 4> to = Outer(slot0);
    const auto [sx, sy] = Pixel((from[0] + from[2]) / 2, (from[1] + from[3]) / 2);
    const auto [tx, ty] = Pixel((to[0] + to[2]) / 2, (to[1] + to[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, sx, sy));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, sx, sy, false));
    Frames();
    ASSERT_EQ(InContext([] { return FrGetDragSource(); }), source);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, sx + (tx - sx) * i / 4, sy + (ty - sy) * i / 4));
        Frames();
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, tx, ty, false));
    Frames(3);
    const HFrame prompt = Child(cart, GM_TRADE_CART_CHILD_PROMPT);
    ASSERT_NE(prompt, 0u) << "a stack of 5 asks its quantity";
    EXPECT_EQ(InContext([&] {
                  uint32_t item = 0;
                  FrSendMsg(slot0, 64, 0, &item);
                  return item;
              }),
              0u);
    Type("3");
    Frames(2);
    const std::u16string typed = InContext([&] {
        char16_t text[16] = {};
        FrSendMsg(FrGetChildById(prompt, GM_ITEM_SPLIT_EDIT), CTL_EDIT_MSG_GET_TEXT, 15, text);
        return std::u16string(text);
    });
    EXPECT_EQ(typed, u"3");
    Key(0x0D);
    Frames(3);
    EXPECT_EQ(Child(cart, GM_TRADE_CART_CHILD_PROMPT), 0u) << "Enter answered the prompt";
    const std::array<uint32_t, 2> held = InContext([&] {
        std::array<uint32_t, 2> words{};
        FrSendMsg(slot0, 64, 0, &words[0]);
        FrSendMsg(slot0, 65, 0, &words[1]);
        return words;
    });
    EXPECT_EQ(held, (std::array<uint32_t, 2>{kItem, 3}));
    // The summary's text, read by the independent encoder's dump: string 1,
    // then the item's name for quantity 3.
    const std::string words = InContext([&] {
        TArray<char16_t> text;
        FrSendMsg(summary, CTL_TEXTML_MSG_GET_TEXT, 0, &text);
        std::ostringstream hex;
        for (uint32_t i = 0; i < text.Count(); ++i) hex << std::hex << uint32_t(text[i]) << ' ';
        return hex.str();
    });
    const std::string dumped = KvRunPython("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR
                                           "/Products/Kv/Text/Tests')\nimport enctext\n"
                                           "print(enctext.dump(enctext.parse_hex(sys.stdin.read().split())))\n",
                                           words);
    EXPECT_EQ(dumped.rfind("id(1) + ", 0), 0u) << dumped;
    EXPECT_NE(dumped.find("num1=3, text10=id(40825)"), std::string::npos) << dumped;
    WaitForText(summary);
    Frames(2);
    const std::array<int, 4> rect = PixelRect(summary);
    ASSERT_GT(rect[2] - rect[0], 4);
    // The summary's text grew by the item's name: its glyphs changed the
    // pixels of the summary's line.
    std::ostringstream diff;
    diff << "diff " << rect[0] << ' ' << rect[1] << ' ' << rect[2] << ' ' << rect[3] << ' ' << before;
    const std::vector<long> changed = Model(Capture("cart-filled"), {diff.str()});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_GT(changed[0], 10) << "the summary names the item";
}

// A gold amount display of 1,234,567 gold over the game view, laid out
// from the right: the two numbers read "1234" and "567", their glyphs show,
// and the two coins stand where gold_model.py's layout puts them (within a
// pixel), found by their art colours in the capture.
TEST_F(GmViewE2E, AGoldDisplayDrawsTwoNumbersAndTwoCoinsAtTheirPlaces)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    Frames(2);
    const std::string before = Capture("gold-before");
    const HFrame display = InContext([&] {
        const HFrame f = FrCreate(view, 0, 203, GmGoldProc, 0, nullptr);
        const float pos[2] = {200, 280}, size[2] = {320, 32};
        FrSetPos(f, pos, size);
        FrSetOrder(f, 60);
        FrSendMsg(f, GM_GOLD_MSG_AMOUNT, 1234567, nullptr);
        return f;
    });
    Frames(2);
    const HFrame gold = Child(display, GM_GOLD_CHILD_GOLD);
    const HFrame platinum = Child(display, GM_GOLD_CHILD_PLATINUM);
    ASSERT_NE(gold, 0u);
    ASSERT_NE(platinum, 0u);
    WaitForText(gold);
    WaitForText(platinum);
    Frames(2);
    EXPECT_EQ(InContext([&] { return UiKitDrawnTexts(gold); }), (std::vector<std::u16string>{u"567"}));
    // The text system writes the thousands separator of the language.
    EXPECT_EQ(InContext([&] { return UiKitDrawnTexts(platinum); }), (std::vector<std::u16string>{u"1,234"}));
    const std::array<float, 4> d = Outer(display);
    const std::array<float, 4> g = Outer(gold);
    const std::array<float, 4> p = Outer(platinum);
    std::ostringstream input;
    input << Capture("gold") << '\n' << before << '\n' << "display " << d[0] << ' ' << d[1] << ' ' << d[2] << ' '
          << d[3] << ' ' << PixelUnit() << ' ' << kHeight << ' ' << g[2] - g[0] << ' ' << p[2] - p[0] << '\n';
    std::istringstream output(KvRunPython(
        "import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport gold_model\ngold_model.main()\n",
        input.str()));
    long goldCoin = -1, platinumCoin = -1, goldGlyphs = -1, platinumGlyphs = -1;
    output >> goldCoin >> platinumCoin >> goldGlyphs >> platinumGlyphs;
    EXPECT_LE(goldCoin, 1) << "the gold coin at the right edge";
    EXPECT_GE(goldCoin, 0);
    EXPECT_LE(platinumCoin, 1) << "the platinum coin left of the gold number";
    EXPECT_GE(platinumCoin, 0);
    EXPECT_GT(goldGlyphs, 10) << "the gold number's glyphs";
    EXPECT_GT(platinumGlyphs, 10) << "the platinum number's glyphs";
}

// The weapon bar on the real engine: the town's own inventory (key 7) with
// weapon set flags 13-16 on and keys "2" to "5" bound to the sets' key
// actions (and no other key); the bar placed at the lower left. Its squares (inactive at
// three quarters, the active one whole) and key labels stand where
// weapon_model.py paints them from the art; a click on set 3's square
// reaches game_server.py as the switch (43), and once the server's active
// set (318) arrives the slot is at full size within 0.125 s.
TEST_F(GmViewE2E, TheWeaponBarDrawsItsSetsAndAClickSwitchesThroughTheServer)
{
    StartInTown(PackArchive("gmview-weapons", "", "", ""));
    if (HasFatalFailure()) return;
    servers->Send(314, "7, 0");
    ASSERT_TRUE(servers->Barrier());
    InContext([] {
        for (uint32_t flag = 13; flag <= 16; ++flag)
            PrefSetFlag(flag, 1);
        uint32_t keys[FR_KEY_SLOTS] = {};
        FrKeyMapGet(FR_KEY_SLOTS, keys);
        for (uint32_t& action : keys)
            if (action >= 129 && action <= 132)
                action = 0;
        for (uint32_t set = 0; set < 4; ++set)
            keys[50 + set] = 129 + set;
        FrKeyMapSet(FR_KEY_SLOTS, keys);
        return 0;
    });
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame bar = Child(view, 112);
    ASSERT_NE(bar, 0u);
    InContext([&] {
        const float pos[2] = {20, 20}, size[2] = {600, 150};
        FrSetPos(bar, pos, size);
        FrSetOrder(bar, 50);
        FrShow(bar, 1);
        return 0;
    });
    Frames(4);
    const auto slots = [&] {
        std::vector<std::pair<std::array<float, 4>, GmWeaponSlotState>> out;
        for (uint32_t set = 0; set < 4; ++set) {
            const HFrame slot = Child(bar, GMWEAPON_SLOT_CHILD + int32_t(set));
            GmWeaponSlotState state{};
            EXPECT_TRUE(InContext([&] { return GmWeaponSlotGet(slot, &state); })) << set;
            out.push_back({Outer(slot), state});
        }
        return out;
    };
    const auto model = [&](const std::string& png) {
        std::ostringstream input;
        input << png << "\nart " KV_SOURCE_DIR "/Tools/UiContent/art.json\nscreen " << PixelUnit()
              << ' ' << kHeight << '\n';
        const auto all = slots();
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& [rect, state] : all)
                if ((state.active != 0) == (pass == 1))
                    input << "slot " << rect[0] << ' ' << rect[1] << ' ' << rect[2] << ' ' << rect[3] << ' '
                          << state.grow << ' ' << state.active << ' ' << 50 + state.set << '\n';
        std::istringstream output(KvRunPython(
            "import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport weapon_model\nweapon_model.main()\n",
            input.str()));
        long mismatches = -1, compared = -1;
        output >> mismatches >> compared;
        return std::pair<long, long>{mismatches, compared};
    };
    const auto before = slots();
    EXPECT_FLOAT_EQ(before[0].second.grow, 1.0f);
    EXPECT_FLOAT_EQ(before[3].second.grow, 0.75f);
    const std::string first = Capture("weapons");
    const auto [m0, c0] = model(first);
    EXPECT_EQ(m0, 0) << first;
    EXPECT_GT(c0, 2000) << "the squares and labels are compared " << first;

    // A click on set 3's square: the switch goes out and the highlight moves.
    const std::array<float, 4> r = before[3].first;
    Click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    Frames(2);
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    servers->Send(318, "7, 3");
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return ItCliGetActiveWeaponSet(); }), 3u);
    HostClockAdvance(125);
    Frames(2);
    const auto after = slots();
    EXPECT_FLOAT_EQ(after[3].second.grow, 1.0f);
    EXPECT_EQ(after[3].second.active, 1u);
    EXPECT_FLOAT_EQ(after[0].second.grow, 0.75f);
    const std::string second = Capture("weapons-switched");
    const auto [m1, c1] = model(second);
    EXPECT_EQ(m1, 0) << second;
    EXPECT_GT(c1, 2000) << second;
    std::vector<std::string> switches;
    for (const std::string& line : servers->Finish())
        if (line.rfind("msg 43 ", 0) == 0)
            switches.push_back(line);
    ASSERT_EQ(switches.size(), 1u) << servers->Transcript();
    EXPECT_NE(switches[0].find('3'), std::string::npos) << switches[0];
}


// The skill bar over a busy town's stream (busy_town.py --own): the HUD's bar
// holds the own character's skills as the stream's model ends them; a bar
// as the deck builder makes it (style 0x4500, outside combat) takes an
// injected drag of slot 1's skill onto slot 4, which reaches game_server.py
// as the swap (86) of the two skills with their copies.
TEST_F(GmViewE2E, TheSkillBarHoldsTheOwnSkillsAndADragSwapsThroughTheServer)
{
    constexpr uint32_t kOwn = 1007;
    const std::string town = OwnTown("kv-gmview-skills", kOwn);
    ASSERT_FALSE(town.empty());
    std::vector<std::string> steps;
    std::array<std::array<uint32_t, 2>, 8> bar{};
    uint32_t slotsFound = 0;
    {
        std::ifstream in(town + "/steps.jsonl");
        for (std::string line; std::getline(in, line);)
            steps.push_back(line);
        std::ifstream facts(town + "/model.txt");
        for (std::string line; std::getline(facts, line);) {
            unsigned agent = 0, n = 0, skill = 0, copy = 0, charge = 0, recharging = 0;
            if (std::sscanf(line.c_str(), "slot %u %u %u %u %u %u", &agent, &n, &skill, &copy, &charge, &recharging) == 6 &&
                agent == kOwn && n < 8) {
                bar[n] = {skill, copy};
                ++slotsFound;
            }
        }
    }
    // The names of the stream's skills (1-399), which the slots' tooltips
    // show, written by the effect monitor's model.
    const std::string names = town + "/skill-names.csv";
    KvRunPython("import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport effect_model\neffect_model.main()\n",
                "strings " + names + "\n");
    const std::string archive =
        PackArchive("gmview-skills", names, "", "");
    std::filesystem::remove_all(town);
    ASSERT_EQ(slotsFound, 8u) << "the stream gives the own character a bar";

    StartInTown(archive);
    if (HasFatalFailure()) return;
    for (size_t i = 0; i < steps.size(); ++i) {
        servers->Feed(steps[i]);
        if (i % 200 == 199)
            ASSERT_TRUE(servers->Barrier());
    }
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwn) << servers->Transcript();
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame hud = Child(view, 100);
    ASSERT_NE(hud, 0u);
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t agent = 0, skill = 0, copy = 0;
        ASSERT_TRUE(InContext([&] { return GmSkBarSlotGet(FrGetChildById(hud, int32_t(i)), &agent, &skill, &copy); }));
        EXPECT_EQ(agent, kOwn) << i;
        EXPECT_EQ(skill, bar[i][0]) << i;
        EXPECT_EQ(copy, bar[i][1]) << i;
    }

    // The town's lines on the error channel (7) show in the error popup,
    // which lies over the bar's upper placement: they are let go by first.
    AwaitNoErrorPopup(view);

    // The background (the unlocked horizontal picture outside instances, a
    // border band round a centre) grows past the bar by 16 left and right,
    // 11 below and 7 above in the lower half of the screen, and mirrored,
    // 7 below and 11 above, in the upper half: points 9 units past the bar
    // lie on the band only where the inset is 11.
    constexpr uint32_t kBand = 0xFFA04020;
    const float screenHeight = InContext([] { return FrGetRoot()->rect.outer[3]; });
    for (const bool upper : {false, true}) {
        const float y0 = upper ? screenHeight - 140 : 40, y1 = y0 + 60, x = 340;
        InContext([&] {
            const float pos[2] = {100, y0}, size[2] = {480, 60};
            FrSetPos(hud, pos, size);
            FrSetOrder(hud, 50);
            FrShow(hud, 1);
            return 0;
        });
        Frames(4);
        const std::string png = Capture(upper ? "skillbar-upper" : "skillbar-lower");
        const auto at = [&](float fx, float fy) {
            const auto [px, py] = Pixel(fx, fy);
            return std::array<int, 4>{px, py, px + 1, py + 1};
        };
        const float below = upper ? 7 : 11, above = upper ? 11 : 7;
        // The slots' icons cover the centre: inside the bar no band shows.
        const std::vector<long> got =
            Model(png, {Job("near", at(x, (y0 + y1) / 2), kBand), Job("near", at(x, y0 - 4), kBand),
                        Job("near", at(x, y0 - 9), kBand), Job("near", at(x, y0 - below - 4), kBand),
                        Job("near", at(x, y1 + 4), kBand), Job("near", at(x, y1 + 9), kBand),
                        Job("near", at(x, y1 + above + 4), kBand)});
        const std::vector<long> want = {0, 1, upper ? 0 : 1, 0, 1, upper ? 1 : 0, 0};
        EXPECT_EQ(got, want) << png;
    }
    InContext([&] {
        FrShow(hud, 0);
        return 0;
    });

    // The deck builder's bar, one row of eight at the lower left.
    const HFrame deck = InContext([&] {
        const HFrame b = FrCreate(view, 0x4500, 900, GmSkBarProc, 0, nullptr);
        const float pos[2] = {20, 20}, size[2] = {480, 60};
        FrSetPos(b, pos, size);
        FrSetOrder(b, 50);
        FrSendMsg(b, GMSKBAR_MSG_AGENT, kOwn, nullptr);
        return b;
    });
    ASSERT_NE(deck, 0u);
    Frames(4);
    const std::array<float, 4> from = Outer(Child(deck, 1));
    const std::array<float, 4> to = Outer(Child(deck, 4));
    const auto [fx, fy] = Pixel((from[0] + from[2]) / 2, (from[1] + from[3]) / 2);
    const auto [tx, ty] = Pixel((to[0] + to[2]) / 2, (to[1] + to[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, fx, fy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, fx, fy, false));
    Frames(2);
    EXPECT_EQ(InContext([] { return FrGetDragSource(); }), Child(deck, 1)) << "the press starts the skill's drag";
    ASSERT_TRUE(HostInjectMouseMove(wnd, (fx + tx) / 2, fy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, tx, ty));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, tx, ty, false));
    Frames(2);
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    InContext([&] {
        FrDestroy(deck);
        return 0;
    });
    std::vector<std::string> swaps;
    for (const std::string& line : servers->Finish())
        if (line.rfind("msg 86 ", 0) == 0)
            swaps.push_back(line);
    ASSERT_EQ(swaps.size(), 1u) << servers->Transcript();
    std::ostringstream want;
    want << "msg 86 [" << kOwn << ", " << bar[1][0] << ", " << bar[1][1] << ", " << bar[4][0] << ", " << bar[4][1] << "]";
    EXPECT_EQ(swaps[0], want.str());
}
// The level bar on the real engine: game_server.py gives the own character
// an experience total inside a level (message 221, total 0); placed and
// shown, the bar's fill edge stands where the numpy strip model of the stat
// bar puts the fraction (xp - start) / (next - start) of the level, its
// range taken from the level curve (300 L + 1700) L written out here.
TEST_F(GmViewE2E, TheLevelBarFillsToTheExperienceInsideTheLevel)
{
    StartInTown();
    if (HasFatalFailure()) return;
    constexpr uint32_t kXp = 6000;
    const auto startOf = [](uint32_t level) { return (300 * level + 1700) * level; };
    uint32_t level = 0;
    while (startOf(level + 1) <= kXp) ++level;
    const uint32_t start = startOf(level), next = startOf(level + 1);
    ASSERT_LT(start, kXp);
    servers->Send(221, std::to_string(kXp) + ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0");
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return CharCliGetCharTotal(0); }), kXp) << servers->Transcript();
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame panel = Child(view, 78);
    ASSERT_NE(panel, 0u);
    InContext([&] {
        const float pos[2] = {40, 60}, size[2] = {500, 40};
        FrSetPos(panel, pos, size);
        FrSetOrder(panel, 50);
        FrShow(panel, 1);
        return 0;
    });
    Frames(4);
    const HFrame bar = Child(panel, GMLEVEL_CHILD_BAR);
    ASSERT_NE(bar, 0u);
    ASSERT_EQ(InContext([&] {
                  uint32_t maximum = 0;
                  FrSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, 0, &maximum);
                  return maximum;
              }),
              next - start);
    // The stat bar of kind 4 fills in 0xFF8040C0; the wide border has no insets.
    constexpr uint32_t kFillColour = 0xFF8040C0;
    const float fraction = float(kXp - start) / float(next - start);
    const std::array<float, 4> o = Outer(bar);
    ASSERT_GT(o[2] - o[0], 100) << "the bar has a length";
    std::ostringstream fill;
    fill << "fill " << o[0] << ' ' << o[1] << ' ' << o[2] << ' ' << o[3] << ' ' << fraction;
    const std::array<int, 4> pixels = PixelRect(bar);
    const std::array<int, 4> rows = {pixels[0], pixels[1] + (pixels[3] - pixels[1]) / 4, pixels[2],
                                     pixels[3] - (pixels[3] - pixels[1]) / 4};
    const std::vector<long> out = Model(Capture("level-bar"), {fill.str(), Job("edge", rows, kFillColour) + " 12"});
    ASSERT_EQ(out.size(), 2u);
    const int model = Pixel(static_cast<float>(out[0]) / 1000, (o[1] + o[3]) / 2)[0];
    EXPECT_NEAR(out[1], model, 1) << "fraction " << fraction;
    EXPECT_GT(out[1], pixels[0] + 10) << "the fill shows";
    EXPECT_LT(out[1], pixels[2] - 10) << "and ends inside the bar";
}

// A mission objective on the real engine: game_server.py reports one
// (message 401: slot, two texts, value, rate and fraction as float bits, two
// values); the mission progress panel, placed, fades its item in and draws
// its bar in the objective's colour with the fill edge at the fraction of
// the bar's inner length.
TEST_F(GmViewE2E, AMissionObjectiveDrawsItsBarAtItsFraction)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame panel = Child(view, 83);
    ASSERT_NE(panel, 0u);
    InContext([&] {
        const float pos[2] = {40, 60}, size[2] = {400, 120};
        FrSetPos(panel, pos, size);
        FrSetOrder(panel, 50);
        return 0;
    });
    constexpr float kFraction = 0.6f;
    uint32_t bits = 0;
    std::memcpy(&bits, &kFraction, sizeof bits);
    const std::string caption = InContext([] {
        const uint16_t* t = TextEncodeId(1234);
        std::string out = "\"";
        for (; *t != 0; ++t) {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04x", unsigned(*t));
            out += unit;
        }
        return out + "\"";
    });
    // Value A is the bar's colour, value B its border's.
    constexpr uint32_t kFillColour = 0xFF00C000, kBorderColour = 0xFFC0C0C0;
    servers->Send(401, "3, " + caption + ", \"\", 0, 0, " + std::to_string(bits) + ", " + std::to_string(kFillColour) +
                           ", " + std::to_string(kBorderColour));
    ASSERT_TRUE(servers->Barrier());
    Seconds(0.5f);
    const HFrame item = Child(panel, 3);
    ASSERT_NE(item, 0u) << servers->Transcript();
    const HFrame bar = Child(Child(item, GMMPROG_ITEM_BAR), GMMPROG_BAR_CONTROL);
    ASSERT_NE(bar, 0u);
    const std::array<float, 4> o = Outer(bar);
    ASSERT_GT(o[2] - o[0], 100) << "the bar has a length";
    const std::array<float, 4> r = {o[0] + 2, o[1] + 2, o[2] - 2, o[3] - 2};
    const std::array<int, 4> pixels = PixelRect(bar);
    const std::array<int, 4> rows = {pixels[0], pixels[1] + (pixels[3] - pixels[1]) / 4, pixels[2],
                                     pixels[3] - (pixels[3] - pixels[1]) / 4};
    // The fill shows the bar colour under the look's quarter-white overlay.
    constexpr uint32_t kShownFill = 0xFF40D040;
    const std::vector<long> out = Model(Capture("objective-bar"), {Job("edge", rows, kShownFill) + " 12"});
    ASSERT_EQ(out.size(), 1u);
    const int model = Pixel(r[0] + (r[2] - r[0]) * kFraction, (r[1] + r[3]) / 2)[0];
    EXPECT_NEAR(out[0], model, 1);
    EXPECT_GT(out[0], pixels[0] + 10) << "the fill shows";
    EXPECT_LT(out[0], pixels[2] - 10) << "and ends inside the bar";
}

// A party notice on the real engine: game_server.py sends a 35-s notice
// with its flag (message 428); the mission status panel shows the party row
// with the countdown's text and button 1, and a click injected through the
// Host on button 1 disables it and cancels the party's pending request at
// the server (request 156).
TEST_F(GmViewE2E, APartyNoticeShowsItsCountdownRowAndItsCancelButtonTakesAClick)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame container = Child(view, 84);
    ASSERT_NE(container, 0u);
    const HFrame content = Child(container, 0);
    ASSERT_NE(content, 0u);
    const std::string text = InContext([] {
        const uint16_t* t = TextEncodeId(1234);
        std::string out = "\"";
        for (; *t != 0; ++t) {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04x", unsigned(*t));
            out += unit;
        }
        return out + "\"";
    });
    // The own party 4 of player 1 (committed, then named the own one).
    servers->Send(451, "4");
    servers->Send(444, "4, 1, 0");
    servers->Send(452, "4");
    servers->Send(419, "4, 0");
    servers->Send(428, "35, 1, " + text);
    ASSERT_TRUE(servers->Barrier());
    Frames(4);
    const HFrame row = Child(content, GMSTATUS_ROW_PARTY);
    ASSERT_NE(row, 0u) << servers->Transcript();
    const HFrame clock = Child(row, GMSTATUS_ROW_CLOCK_TEXT);
    ASSERT_NE(clock, 0u);
    const bool countdown = InContext([&] {
        TArray<char16_t> words;
        FrSendMsg(clock, CTL_TEXT_MSG_GET_TEXT, 0, &words);
        const uint16_t* want = ConstFormatDuration(35);
        uint32_t i = 0;
        for (; want[i] != 0; ++i)
            if (i >= words.Count() || uint16_t(words[i]) != want[i]) return false;
        return i < words.Count() ? words[i] == 0 : i == words.Count();
    });
    EXPECT_TRUE(countdown) << "the clock text is the duration of 35 s";
    const HFrame cancel = Child(row, GMSTATUS_ROW_BUTTON_1);
    ASSERT_NE(cancel, 0u);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(cancel); }), 1u);
    const std::array<float, 4> o = Outer(cancel);
    const auto [cx, cy] = Pixel((o[0] + o[2]) / 2, (o[1] + o[3]) / 2);
    servers->Expect(156, "");
    ASSERT_TRUE(HostInjectMouseMove(wnd, cx, cy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, cx, cy, false));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, cx, cy, false));
    Frames(2);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(cancel); }), 0u) << "the click reached button 1";
    EXPECT_TRUE(servers->Barrier()) << "the cancel reached the server";
}

} // namespace

// Every case runs headless on Mesa's llvmpipe.
int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The chat through the Host: Enter (bound to key action 136) opens the
// typing chat window (child 12), the keys type "hello" into its message
// edit, and Enter sends it to game_server.py as message 93 "!hello" with
// agent 0 (tab 0, the local channel's prefix). The server's chat line
// (two pieces of 81, then 82 for player 0 on channel 3) becomes the log's
// newest line with the server's text.
std::string ChatJsonWords(const uint16_t* words, size_t count)
{
    std::string out;
    char buffer[8];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "\\u%04x", words[i]);
        out += buffer;
    }
    return out;
}

TEST_F(GmViewE2E, AChatLineTypedThroughTheHostReachesTheServerAndTheEchoTheLog)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    constexpr uint32_t kVkReturn = 0x0D;
    const uint32_t enter = InContext([] {
        const uint32_t scan = HostMapVirtualKeyEx(kVkReturn, HOST_MAPVK_VK_TO_VSC, HostGetKeyboardLayout(0));
        const uint32_t key = OsKeyCodeFromMsg(kVkReturn, static_cast<HostLParam>(scan << 16));
        uint32_t keys[FR_KEY_SLOTS];
        FrKeyMapGet(FR_KEY_SLOTS, keys);
        if (key < FR_KEY_SLOTS) keys[key] = 136;
        FrKeyMapSet(FR_KEY_SLOTS, keys);
        return key;
    });
    ASSERT_LT(enter, FR_KEY_SLOTS);
    const HFrame chat = Child(view, 12);
    ASSERT_NE(chat, 0u);
    const auto tap = [&](uint32_t vk) {
        ASSERT_TRUE(HostInjectKey(wnd, vk, true, false));
        Frames();
        ASSERT_TRUE(HostInjectKey(wnd, vk, false, false));
        Frames();
    };
    const auto closed = [&] {
        return InContext([&] {
            uint32_t out = 0;
            FrSendMsg(chat, 66, 0, &out);
            return out;
        });
    };
    // In a town (instance type 0) the first-use hint opens the window for
    // typing; without it Enter opens it.
    InContext([] {
        PrefSetFlag(47, 0);
        return 0;
    });
    if (closed() == 0) {
        InContext([&] {
            FrSendMsg(chat, 64, 0, nullptr);
            return 0;
        });
    }
    ASSERT_EQ(closed(), 1u);
    tap(kVkReturn);
    ASSERT_EQ(closed(), 0u) << "Enter opened the chat for typing";
    for (const char c : std::string("HELLO")) tap(uint32_t(c));
    const HFrame edit = Child(chat, 1);
    const std::u16string typed = InContext([&] {
        char16_t buffer[64] = {};
        CtlEditGetText(edit, 64, buffer);
        return std::u16string(buffer);
    });
    EXPECT_EQ(typed, u"hello");
    tap(kVkReturn);
    EXPECT_EQ(closed(), 1u) << "the sent line closed the typing window";
    servers->Pump();
    servers->Expect(93, "\"!hello\", 0");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    // What the log's rectangle shows before the line (the window is closed:
    // no border, no lines; other panels may overlap it).
    const HFrame log = Child(chat, 4);
    const std::array<int, 4> logRect = PixelRect(log);
    const long before = Model(Capture("chat-before"), {Job("off", logRect, kClear)}).at(0);

    // The server's line in two pieces, then its closing message (string
    // 845, "Chat" in the interface content).
    std::vector<uint16_t> text;
    InContext([&] {
        const EncodedText encoded = TextEncodeId(845);
        text.assign(encoded, encoded + TextLength(encoded));
        return 0;
    });
    const size_t cut = text.size() / 2;
    servers->Send(81, "\"" + ChatJsonWords(text.data(), cut) + "\"");
    servers->Send(81, "\"" + ChatJsonWords(text.data() + cut, text.size() - cut) + "\"");
    servers->Send(82, "0, 3");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    const auto last = InContext([&] {
        const std::vector<HFrame> lines = GmChatLogLines(log);
        return lines.empty() ? HFrame(0) : lines.back();
    });
    ASSERT_NE(last, 0u) << "the echoed line reached the log";
    EXPECT_EQ(InContext([&] { return FrGetUserValue(last); }), 3u);
    const std::u16string shown = InContext([&] {
        TArray<char16_t> words;
        FrSendMsg(FrGetChildById(last, 0), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        std::u16string out(words.Data(), words.Count() > 0 ? words.Count() - 1 : 0);
        words.Free();
        return out;
    });
    EXPECT_EQ(shown, std::u16string(text.begin(), text.end()));
    // Its decoded text arrives from the string block and its glyphs stand
    // inside the log's rectangle.
    const auto display = [&] {
        return InContext([&] {
            TArray<char16_t> words;
            FrSendMsg(FrGetChildById(last, 0), CTL_TEXTML_MSG_GET_DISPLAY, 0, &words);
            std::u16string out(words.Data(), words.Count() > 0 ? words.Count() - 1 : 0);
            words.Free();
            return out;
        });
    };
    for (int i = 0; i < 120 && display().empty(); ++i) Frames(1);
    EXPECT_EQ(display(), u"Chat");
    Frames(2);
    EXPECT_GT(Model(Capture("chat-line"), {Job("off", logRect, kClear)}).at(0), before + 20)
        << "the line's glyphs in the log " << logRect[0] << "," << logRect[1] << " " << logRect[2] << "," << logRect[3];
    const std::vector<std::string> lines = servers->Finish();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("error", 0) == 0; }))
        << servers->Transcript();
}

// Other players' chat lines and the own agent's command from the server,
// through the real character client: message 81 then 85 [player 2,
// channel 0], 81 then 84 [channel 0, "Wren Walker", no tag], and 178
// naming the own agent. The chat log shows both lines with their speakers
// (an unknown player by an empty name); the own agent's command reaches the
// avatars' creation id as the record {agent}, which the view's panels read.
std::vector<uint32_t> g_ownCommands;
uint32_t OwnCommandProbe(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == AV_MSG_CHAR_CREATED)
        if (const auto* r = FrUiArg<AV_MSG_CHAR_CREATED>(arg); r != nullptr) g_ownCommands.push_back(r->w[0]);
    return FrCallBaseProc(record, arg, out);
}

TEST_F(GmViewE2E, OtherPlayersChatLinesAndTheOwnAgentsCommandFromTheServerReachTheView)
{
    StartInTown();
    if (HasFatalFailure()) return;
    constexpr uint32_t kOwnAgent = 9;
    static CChCliChar* own = nullptr;
    InContext([] {
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 1;
        own = ChCliCharCreate(c, kOwnAgent, 0x30000001);
        ChCliCharOnCreated(c, own);
        ChCliPlayerGrow(c, 1)->agent = kOwnAgent;
        g_ownAgent = kOwnAgent;
        return 0;
    });
    using Self = std::remove_pointer_t<decltype(this)>;
    struct Gone {
        Self* self;
        ~Gone()
        {
            self->InContext([] {
                if (own != nullptr) ChCliCharDestroy(ChCliGetContext(), own);
                own = nullptr;
                g_ownAgent = 0;
                return 0;
            });
        }
    } gone{this};
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame log = Child(Child(view, 12), 4);
    ASSERT_NE(log, 0u);
    g_ownCommands.clear();
    const HFrame probe = InContext([] {
        const HFrame f = FrCreate(0, FR_STYLE_HIDDEN, 0, OwnCommandProbe, 0, nullptr);
        FrRegisterMsg(f, AV_MSG_CHAR_CREATED);
        return f;
    });
    ASSERT_NE(probe, 0u);

    std::vector<uint16_t> text;
    InContext([&] {
        const EncodedText encoded = TextEncodeId(845);
        text.assign(encoded, encoded + TextLength(encoded));
        return 0;
    });
    const std::string line = "\"" + ChatJsonWords(text.data(), text.size()) + "\"";
    servers->Send(81, line);
    servers->Send(85, "2, 0");
    servers->Send(81, line);
    servers->Send(84, "0, \"Wren Walker\", \"\"");
    servers->Send(178, std::to_string(kOwnAgent));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(2);

    const auto shown = InContext([&] {
        std::vector<std::u16string> out;
        for (const HFrame l : GmChatLogLines(log)) {
            TArray<char16_t> words;
            FrSendMsg(FrGetChildById(l, 0), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
            out.emplace_back(words.Data(), words.Count() > 0 ? words.Count() - 1 : 0);
            words.Free();
        }
        return out;
    });
    const auto expected = InContext([&] {
        std::vector<uint16_t> terminated = text;
        terminated.push_back(0);
        std::vector<std::u16string> out;
        for (const char16_t* name : {u"", u"Wren Walker"}) {
            const EncodedText composed = TextEncodeIdArgs(1643, 7, name, 11, EncodedText(terminated.data()), 0);
            out.emplace_back(composed, composed + TextLength(composed));
        }
        return out;
    });
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(std::vector<std::u16string>(shown.end() - 2, shown.end()), expected);
    EXPECT_EQ(g_ownCommands, (std::vector<uint32_t>{kOwnAgent}));
    EXPECT_NE(InContext([&] { return FrIsValid(view); }), 0u) << "the view lives on";
    InContext([&] {
        FrDestroy(probe);
        return 0;
    });
    const std::vector<std::string> lines = servers->Finish();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("error", 0) == 0; }))
        << servers->Transcript();
}

// A busy town's chat: game_server.py plays busy_town.py's stream (seed 5,
// 24 agents, 600 events, agent 1007 the own character) and its chat lines
// reach the chat log's history as the root interface feeds it. The game
// view, made when the own agent reports in during the stream, and its chat
// window (from the history, then from the chat broadcasts) end with the
// model's lines: oldest first, at most 256, channel for channel and word for
// word (a channel-13 line behind string 57736); channel 7 never shows.
TEST_F(GmViewE2E, TheChatLogEndsWithTheBusyTownsLinesAsTheModelGivesThem)
{
    constexpr uint32_t kOwn = 1007;
    const std::string town = OwnTown("kv-gmview-chat", kOwn);
    ASSERT_FALSE(town.empty());
    std::vector<std::string> steps;
    std::vector<std::pair<uint32_t, std::u16string>> model;
    {
        std::ifstream in(town + "/steps.jsonl");
        for (std::string line; std::getline(in, line);)
            steps.push_back(line);
        std::ifstream facts(town + "/model.txt");
        for (std::string line; std::getline(facts, line);) {
            if (line.rfind("line ", 0) != 0) continue;
            std::istringstream fields(line.substr(5));
            unsigned k = 0, channel = 0;
            std::string hex;
            fields >> k >> channel >> hex;
            std::u16string words;
            for (size_t i = 0; i + 4 <= hex.size(); i += 4)
                words.push_back(char16_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
            model.emplace_back(channel, words);
        }
    }
    std::filesystem::remove_all(town);
    ASSERT_GT(model.size(), 10u);

    StartInTown();
    if (HasFatalFailure()) return;
    ShowMap();
    g_ownAgent = kOwn;
    static CChatLogFeeder feeder;
    InContext([] {
        CtChatLogCreate();
        StateMsgAddObserver(UI_MSG_CHAT_LINE, UI_MSG_CHAT_LINE, &feeder);
        return 0;
    });
    for (size_t i = 0; i < steps.size(); ++i) {
        servers->Feed(steps[i]);
        if (i % 200 == 199)
            ASSERT_TRUE(servers->Barrier());
    }
    ASSERT_TRUE(servers->Barrier());
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame log = Child(Child(view, 12), 4);
    ASSERT_NE(log, 0u);
    struct Shown {
        uint32_t channel;
        std::u16string text;
    };
    const std::vector<Shown> shown = InContext([&] {
        std::vector<Shown> out;
        for (const HFrame line : GmChatLogLines(log)) {
            TArray<char16_t> words;
            FrSendMsg(FrGetChildById(line, 0), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
            out.push_back({FrGetUserValue(line),
                           std::u16string(words.Data(), words.Count() > 0 ? words.Count() - 1 : 0)});
            words.Free();
        }
        return out;
    });
    InContext([] {
        StateMsgRemoveObserver(&feeder);
        CtChatLogDestroy();
        return 0;
    });
    g_ownAgent = 0;
    ASSERT_EQ(shown.size(), model.size());
    // The words TextAppendId adds for strings 10 and 11.
    std::u16string suffixes[2];
    for (uint32_t k = 0; k < 2; ++k) {
        InContext([&] {
            const EncodedText base = TextEncodeId(1);
            const size_t n = TextLength(base);
            const EncodedText longer = TextAppendId(base, 10 + k);
            for (const uint16_t* w = longer + n; *w != 0; ++w) suffixes[k].push_back(char16_t(*w));
            return 0;
        });
    }
    for (size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(shown[i].channel, model[i].first) << i;
        // A messaging line is string 57736 joined before the line's text.
        std::u16string expected;
        if (model[i].first == 13) {
            InContext([&] {
                const std::vector<uint16_t> words(model[i].second.begin(), model[i].second.end());
                std::vector<uint16_t> terminated = words;
                terminated.push_back(0);
                const EncodedText joined = TextConcat(TextEncodeId(57736), terminated.data());
                const size_t n = TextLength(joined) - words.size();
                for (size_t k = 0; k < n; ++k) expected.push_back(char16_t(joined[k]));
                return 0;
            });
        }
        EXPECT_EQ(shown[i].text.substr(0, expected.size()), expected) << i;
        // The character client appends string 10 or 11 to a line whose
        // speaker it knows (the own player here); the model's lines carry no
        // such suffix.
        const std::u16string text = shown[i].text.substr(expected.size());
        EXPECT_TRUE(text == model[i].second || text == model[i].second + suffixes[0] ||
                    text == model[i].second + suffixes[1])
            << i << ": " << ::testing::PrintToString(text) << " vs " << ::testing::PrintToString(model[i].second)
            << " suffixes " << ::testing::PrintToString(suffixes[0]) << ::testing::PrintToString(suffixes[1]);
    }
}

// Notices, announcements and blurbs on the headless device: the notice's glyphs
// show at 2 s and are gone at 6.5 s; two announcements leave one window,
// whose text view draws glyphs; a blurb panel draws its line.
TEST_F(GmViewE2E, ANoticeShowsItsGlyphsAndGoesAndAnnouncementAndBlurbDrawTheirTexts)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    Frames(2);
    const std::string before = Capture("before-notice");   // what lies under the notice

    InContext([] {
        const char16_t* const text = reinterpret_cast<const char16_t*>(TextEncodeId(40825));
        StateMsgBroadcast(UI_MSG_ASSEMBLED_TEXT, &text);
        return 0;
    });
    Frames(2);
    const HFrame queue = Child(view, 95);
    ASSERT_NE(queue, 0u);
    const HFrame notice = InContext([&] { return FrGetRelated(queue, FR_REL_FIRST_CREATED); });
    ASSERT_NE(notice, 0u);
    WaitForText(Child(notice, 0));
    Seconds(2.0f);
    const std::array<int, 4> rect = PixelRect(notice);
    ASSERT_GT(rect[2] - rect[0], 4) << "the notice has a size";
    const std::vector<long> base = Model(before, {Job("off", rect, kClear)});
    ASSERT_EQ(base.size(), 1u);
    const std::vector<long> shown = Model(Capture("notice"), {Job("off", rect, kClear)});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GT(shown[0], base[0] + 10) << "the notice's glyphs show at 2 s";
    Seconds(4.5f);   // 6.5 s: 4 s shown, 1 s fading, removed
    EXPECT_FALSE(InContext([&] { return FrIsValid(notice) != 0; }));
    const std::vector<long> gone = Model(Capture("notice-gone"), {Job("off", rect, kClear)});
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_LE(std::abs(gone[0] - base[0]), 3) << "only what lay under it";

    for (int i = 0; i < 2; ++i)
        InContext([] {
            ChCliMsg40(reinterpret_cast<const char16_t*>(TextEncodeId(40825)));
            return 0;
        });
    Frames(2);
    const uint32_t windows = InContext([&] {
        uint32_t n = 0;
        for (HFrame c = FrGetRelated(view, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(view, FR_REL_NEXT_CREATED, c))
            if (FrGetChildId(c) == 24 && FrIsDestroying(c) == 0) ++n;
        return n;
    });
    EXPECT_EQ(windows, 1u);
    const HFrame window = Child(view, 24);
    ASSERT_NE(window, 0u);
    const HFrame text = InContext([&] { return CtlViewGetContent(FrGetChildById(window, 0)); });
    ASSERT_NE(text, 0u);
    WaitForText(text);
    Frames(2);
    const std::array<int, 4> textRect = PixelRect(text);
    ASSERT_GT(textRect[2] - textRect[0], 4);
    const std::vector<long> glyphs = Model(Capture("announcement"), {Job("off", textRect, kClear)});
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_GT(glyphs[0], 10) << "the announcement's glyphs show";

    // A blurb: its panel in the "Blurb" queue shows the line's glyphs.
    InContext([&] {
        FrDestroy(window);
        return 0;
    });
    Frames(2);
    const std::string beforeBlurb = Capture("before-blurb");
    InContext([] {
        ChCliMsg173(reinterpret_cast<const char16_t*>(TextEncodeId(40825)), 0);
        return 0;
    });
    Frames(2);
    const HFrame blurbs = Child(view, 93);
    ASSERT_NE(blurbs, 0u);
    const HFrame panel = InContext([&] { return FrGetRelated(blurbs, FR_REL_FIRST_CREATED); });
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(InContext([] { return UiFrameQueueCurrent(); }), panel);
    const HFrame line = InContext([&] { return FrGetRelated(FrGetChildById(panel, 0), FR_REL_FIRST_CREATED); });
    ASSERT_NE(line, 0u);
    WaitForText(Child(line, 0));
    Seconds(1.5f);
    const std::array<int, 4> lineRect = PixelRect(Child(line, 0));
    ASSERT_GT(lineRect[2] - lineRect[0], 4);
    const std::vector<long> under = Model(beforeBlurb, {Job("off", lineRect, kClear)});
    const std::vector<long> drawn = Model(Capture("blurb"), {Job("off", lineRect, kClear)});
    ASSERT_EQ(under.size(), 1u);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_GT(drawn[0], under[0] + 10) << "the blurb's glyphs show";
}

// The same texts as game_server.py sends them: an announcement (message 40)
// opens the announcement window (child 24) with its text, a quest set with
// a name (message 68) queues the quest line in "NotifyText" (child 95),
// shown at 2 s and gone by 6.5 s on the Host's clock, and a blurb (173)
// fills the "Blurb" panel's first line.
TEST_F(GmViewE2E, TheServersAnnouncementQuestAndBlurbReachTheirPanels)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    const std::string text = InContext([] { return JsonWords(TextEncodeId(40825)); });
    servers->Send(40, text);
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    const HFrame window = Child(view, 24);
    ASSERT_NE(window, 0u) << servers->Transcript();
    EXPECT_NE(InContext([&] { return CtlViewGetContent(FrGetChildById(window, 0)); }), 0u);
    InContext([&] {
        FrDestroy(window);
        return 0;
    });

    servers->Send(68, "5, 0, " + text + ", " + text + ", " + text + ", 0");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    const HFrame queue = Child(view, 95);
    ASSERT_NE(queue, 0u);
    const HFrame notice = InContext([&] { return FrGetRelated(queue, FR_REL_FIRST_CREATED); });
    ASSERT_NE(notice, 0u) << "the quest's line is queued";
    Seconds(2.0f);
    EXPECT_TRUE(InContext([&] { return FrIsValid(notice) != 0 && FrGetAlpha(notice) > 0.5f; })) << "shown at 2 s";
    Seconds(4.5f);
    EXPECT_FALSE(InContext([&] { return FrIsValid(notice) != 0; })) << "gone by 6.5 s";

    // The blurb sound (file 144773) is asked for once, when the first blurb
    // into the empty panel shows; a second blurb into the shown panel adds
    // its line without it.
    char16_t soundName[FILE_ID_NAME_CHARS];
    FileIdEncode(144773, 0, soundName);
    const auto blurbSounds = [&] {
        return InContext([&] { return std::count(g_soundsRequested.begin(), g_soundsRequested.end(), soundName); });
    };
    InContext([] {
        g_soundsRequested.clear();
        return 0;
    });
    servers->Send(173, text + ", 0");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    const HFrame blurbs = Child(view, 93);
    ASSERT_NE(blurbs, 0u);
    const HFrame panel = InContext([&] { return FrGetRelated(blurbs, FR_REL_FIRST_CREATED); });
    ASSERT_NE(panel, 0u);
    EXPECT_NE(InContext([&] { return FrGetRelated(FrGetChildById(panel, 0), FR_REL_FIRST_CREATED); }), 0u)
        << "the blurb's line";
    Seconds(1.5f);
    EXPECT_GT(InContext([&] { return FrGetAlpha(panel); }), 0.5f) << "shown";
    EXPECT_EQ(blurbSounds(), 1);
    servers->Send(173, text + ", 0");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    Seconds(1.0f);
    const uint32_t lines = InContext([&] {
        uint32_t n = 0;
        const HFrame list = FrGetChildById(panel, 0);
        for (HFrame c = FrGetRelated(list, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(list, FR_REL_NEXT_CREATED, c))
            if (FrIsDestroying(c) == 0) ++n;
        return n;
    });
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(blurbSounds(), 1) << "the second blurb plays no sound";
}

// A whole trade with another player through the game view, the real trade
// client and game session: game_server.py plays the partner. Its trade
// (471, answered by the client with 172) opens the trade window's prompt;
// a click injected on "BtnView" shows the panel; the own item dragged into
// "CartPlayer" reaches the server as 174 and, once the server agrees,
// stays; gold typed into the own gold editor goes out with "BtnModify" as
// 175; "BtnAccept" stays disabled until the partner's offer arrives
// (475, 474), then its click sends 179; the server's completion (480)
// closes the window and the chat log's last two lines report both offers,
// read back from the string block in the test's own wording (the list's
// separator, string 9, is the interface content's ", ").
TEST_F(GmViewE2E, ATradeWithAPartnerRunsFromThePromptToTheReportInTheChatLog)
{
    const std::string strings = ::testing::TempDir() + "/gmview-trade-strings.csv";
    {
        std::ofstream out(strings);
        out << "id,text\n"
               "1099,Trade with %str1%\n1108,%str1% would trade\n1109,View\n1104,%str1% offers\n"
               "1105,%str1% changed the offer\n73528,%str1% is choosing\n1106,Your offer\n1107,Submit\n"
               "1102,Change\n40466,Changed\n1113,Trade over\n1100,%str1% gave you %str2%\n"
               "1101,You gave %str1% %str2%\n2498,%num1% gold\n2357,%num1% x %str1%\n"
               "61001,Lantern\n61002,Kettle\n";
    }
    StartInTown(PackArchive("gmview-trade", strings, "", ""));
    if (HasFatalFailure()) return;
    constexpr uint32_t kPartnerAgent = 60, kOwnItem = 12, kPartnerItem = 13, kGold = 250;
    const auto [own, theirs] =
        InContext([] { return std::pair(JsonWords(TextEncodeId(61001)), JsonWords(TextEncodeId(61002))); });
    // The partner: player 2, "Ann", with agent 60.
    servers->Send(77, "2, " + std::to_string(kPartnerAgent) + ", 0, 0, 0, 0, \"Ann\"");
    // The own inventory: bag 0 with one lantern and 1000 gold; the
    // partner's kettle is known by its record only.
    servers->Send(314, "7, 0");
    servers->Send(309, "7, 1, 0, 10, 5, 0");
    servers->Send(343, std::to_string(kOwnItem) + ", 5000, 0, 0, 0, 0, 0, 0, 0, 10, 1, " + own + ", [[660602883]]");
    servers->Send(308, "7, " + std::to_string(kOwnItem) + ", 10, 0");
    servers->Send(343, std::to_string(kPartnerItem) + ", 5000, 0, 0, 0, 0, 0, 0, 0, 10, 1, " + theirs +
                           ", [[660602883]]");
    servers->Send(310, "7, 1000");
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return ItCliGetGold(); }), 1000u) << servers->Transcript();
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    const HFrame log = Child(Child(view, 12), 4);
    ASSERT_NE(log, 0u);
    const auto click = [&](HFrame frame) {
        const std::array<float, 4> r = Outer(frame);
        ClickRect(r.data());
    };
    const auto enabled = [&](HFrame frame) { return InContext([&] { return FrIsEnabled(frame); }); };

    // The partner's trade: the prompt.
    servers->Send(471, std::to_string(kPartnerAgent));
    servers->Expect(172, std::to_string(kPartnerAgent));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    Frames(3);
    const HFrame trade = Child(view, 70);
    ASSERT_NE(trade, 0u) << "the partner's trade opened the trade window";
    EXPECT_EQ(InContext([&] { return DlgTradeGetState(trade); }), GM_TRADE_STATE_PROMPT);
    const HFrame viewButton = Child(trade, GM_TRADE_BTN_VIEW);
    ASSERT_NE(viewButton, 0u);
    const HFrame prompt = Child(trade, GM_TRADE_TXT_PROMPT);
    ASSERT_NE(prompt, 0u);
    WaitForText(prompt);
    EXPECT_EQ(InContext([&] { return UiKitDrawnTexts(prompt); }), std::vector<std::u16string>{u"Ann would trade"});
    click(viewButton);
    Frames(2);
    ASSERT_EQ(InContext([&] { return DlgTradeGetState(trade); }), GM_TRADE_STATE_COMPOSING)
        << "the click showed the panel";
    EXPECT_EQ(Child(trade, GM_TRADE_BTN_VIEW), 0u);
    const HFrame cart = Child(trade, GM_TRADE_CART_PLAYER);
    const HFrame modify = Child(trade, GM_TRADE_BTN_MODIFY);
    const HFrame accept = Child(trade, GM_TRADE_BTN_ACCEPT);
    const HFrame gold = Child(trade, GM_TRADE_GOLD_PLAYER);
    ASSERT_NE(cart, 0u);
    ASSERT_NE(modify, 0u);
    ASSERT_NE(accept, 0u);
    ASSERT_NE(gold, 0u);

    // The own lantern dragged from a test drag source into the cart's first
    // slot: request 174 {item, quantity 1}; the server agrees.
    g_dragItem = kOwnItem;
    const HFrame source = InContext([&] {
        const HFrame f = FrCreate(view, 0, 201, ItemDragSourceProc, 0, nullptr);
        const float pos[2] = {100, 400}, size[2] = {50, 50};
        FrSetPos(f, pos, size);
        FrSetOrder(f, 60);
        return f;
    });
    Frames(3);
    const HFrame slot0 = InContext([&] { return FrGetChildById(FrGetChildById(cart, GM_TRADE_CART_CHILD_SLOTS), 0); });
    ASSERT_NE(slot0, 0u);
    {
        const std::array<float, 4> from = Outer(source);
        const std::array<float, 4> to = Outer(slot0);
        const auto [sx, sy] = Pixel((from[0] + from[2]) / 2, (from[1] + from[3]) / 2);
        const auto [tx, ty] = Pixel((to[0] + to[2]) / 2, (to[1] + to[3]) / 2);
        ASSERT_TRUE(HostInjectMouseMove(wnd, sx, sy));
        Frames();
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, sx, sy, false));
        Frames();
        ASSERT_EQ(InContext([] { return FrGetDragSource(); }), source);
        for (int i = 1; i <= 4; ++i) {
            ASSERT_TRUE(HostInjectMouseMove(wnd, sx + (tx - sx) * i / 4, sy + (ty - sy) * i / 4));
            Frames();
        }
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, tx, ty, false));
        Frames(3);
    }
    servers->Pump();
    servers->Expect(174, std::to_string(kOwnItem) + ", 1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    EXPECT_EQ(enabled(modify), 0u) << "the request waits for its answer";
    servers->Send(472, "0");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    EXPECT_EQ(enabled(modify), 1u);
    EXPECT_EQ(InContext([&] {
                  uint32_t item = 0;
                  FrSendMsg(slot0, 64, 0, &item);
                  return item;
              }),
              kOwnItem);

    // 250 gold typed into the gold field, then "BtnModify": request 175.
    const HFrame goldField = Child(gold, GM_GOLD_EDIT_GOLD);
    ASSERT_NE(goldField, 0u);
    click(goldField);
    Type(std::to_string(kGold));
    Frames(2);
    ASSERT_EQ(InContext([&] {
                  uint32_t amount = 0;
                  FrSendMsg(gold, GM_GOLD_EDIT_MSG_GET, 0, &amount);
                  return amount;
              }),
              kGold);
    click(modify);
    servers->Pump();
    servers->Expect(175, std::to_string(kGold));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    servers->Send(472, "0");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    ASSERT_EQ(InContext([&] { return DlgTradeGetState(trade); }), GM_TRADE_STATE_SUBMITTED);
    EXPECT_EQ(enabled(accept), 0u) << "the partner has not submitted yet";

    // The partner's offer: its kettle, then its gold (none) submits it.
    servers->Send(475, std::to_string(kPartnerItem) + ", 1");
    servers->Send(474, "0");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    ASSERT_EQ(enabled(accept), 1u) << "the partner's submission enabled BtnAccept";
    click(accept);
    servers->Pump();
    servers->Expect(179, "");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    servers->Send(472, "0");
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    EXPECT_EQ(InContext([&] { return DlgTradeGetState(trade); }), GM_TRADE_STATE_ACCEPTED);

    // The completion: the window goes, both offers are reported.
    servers->Send(480, "");
    ASSERT_TRUE(servers->Barrier());
    Frames(3);
    EXPECT_EQ(Child(view, 70), 0u) << "the completion closed the trade window";
    const auto lastLines = [&] {
        return InContext([&] {
            std::vector<std::u16string> out;
            for (const HFrame line : GmChatLogLines(log)) {
                TArray<char16_t> words;
                FrSendMsg(FrGetChildById(line, 0), CTL_TEXTML_MSG_GET_DISPLAY, 0, &words);
                out.emplace_back(words.Data(), words.Count() > 0 ? words.Count() - 1 : 0);
                words.Free();
            }
            if (out.size() > 2) out.erase(out.begin(), out.end() - 2);
            return out;
        });
    };
    std::vector<std::u16string> shown = lastLines();
    for (int i = 0; i < 120 && (shown.size() < 2 || shown[0].empty() || shown[1].empty()); ++i) {
        Frames(1);
        shown = lastLines();
    }
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Ann gave you Kettle", u"You gave Ann Lantern, 250 gold"}));
    const std::vector<std::string> lines = servers->Finish();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("error", 0) == 0; }))
        << servers->Transcript();
}

TEST_F(GmViewE2E, AVoteFromTheServerOpensTheWindowAndClicksSendTheChosenAnswer)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    InContext([] {
        PrefSetValue(GM_VOTE_PREF, 0);
        return 0;
    });
    servers->Send(241, "\"Mira Vale\", 1");
    ASSERT_TRUE(servers->Barrier());
    Frames(3);
    const HFrame vote = Child(view, 73);
    ASSERT_NE(vote, 0u) << "the vote window is the game view's child 73";
    // Button 2 is the answer of choice 4.
    ClickRect(Outer(Child(vote, 2)).data());
    Frames(2);
    EXPECT_EQ(InContext([] { return PrefGetValue(GM_VOTE_PREF); }), 4u);
    ClickRect(Outer(Child(vote, GM_VOTE_CHILD_SEND)).data());
    Frames(2);
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    EXPECT_EQ(Child(view, 73), 0u) << "sending closes the window";
    std::vector<std::string> votes;
    const std::vector<std::string> lines = servers->Finish();
    for (const std::string& line : lines)
        if (line.rfind("msg 90 ", 0) == 0) votes.push_back(line);
    ASSERT_EQ(votes.size(), 1u) << servers->Transcript();
    EXPECT_EQ(votes[0], "msg 90 [\"Mira Vale\", 4]") << servers->Transcript();
}

TEST_F(GmViewE2E, ANameTypedIntoTheFriendsWindowReachesTheAccountServerAndItsAnswerIsListed)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    // The Game frame's friend list, as the program starts it.
    InContext([] {
        FriendStartup();
        return 0;
    });
    friendsStarted = true;
    // The login's data and end, then the friend request answered with the
    // server's own name for the friend.
    ASSERT_TRUE(servers->StartAuth(
        R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
        R"( {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
        std::string(StateE2EServers::kLoginAccountId) + R"(", ")" + StateE2EServers::kLoginCharacterId +
        R"(", 0, null, "", 1, 9]}, {"send": 3, "values": ["$txn", 0]},)"
        R"( {"expect": 26}, {"send": 4, "values": ["$txn", "Pal Real"]}, {"send": 3, "values": ["$txn", 0]},)"
        R"( {"wait_stop": true}]})"));
    // The friends window (row 13), placed on the screen: logged out, it
    // shows the re-authentication prompt.
    const HFrame window = InContext([&] {
        const HFrame w = GmViewOpenWindow(view, 13, 1, 0);
        const float pos[2] = {100, 60}, size[2] = {360, 460};
        if (w != 0) FrSetPos(w, pos, size);
        return w;
    });
    ASSERT_NE(window, 0u);
    Frames(4);
    EXPECT_NE(Child(window, GM_FRIENDS_CHILD_PROMPT), 0u);
    EXPECT_EQ(Child(window, GM_FRIENDS_CHILD_PANEL), 0u);
    InContext([] {
        GcLogin(u"ann@example.org", u"secret words", u"Hero", u"", 0);
        return 0;
    });
    {
        const UiE2EClockTicker ticker;
        ASSERT_TRUE(servers->PumpUntil([this] {
            return InContext([] { return GcRequestHead() == nullptr && GcIsLoggedIn() != 0; });
        })) << servers->Transcript();
    }
    Frames(2);

    HFrame panel = 0;
    for (int i = 0; i < 60 && (panel = Child(window, GM_FRIENDS_CHILD_PANEL)) == 0; ++i)
        Frames(1);
    ASSERT_NE(panel, 0u) << "the session's login state (event 43) put the panel in";
    EXPECT_EQ(Child(window, GM_FRIENDS_CHILD_PROMPT), 0u);
    const auto section = [&](uint32_t i) {
        return InContext([&] {
            const HFrame list = CtlViewGetContent(FrGetChildById(panel, GM_FRIENDS_CHILD_VIEW));
            return FrGetChildById(FrGetChildById(list, GM_FRIENDS_CHILD_SECTION0 + int32_t(i)), GM_FRIENDS_SECTION_LIST);
        });
    };
    const HFrame edit = Child(section(0), GM_FRIENDS_SECTION_EDIT1);
    ASSERT_NE(edit, 0u);
    ASSERT_NE(InContext([&] { return FrIsEnabled(edit); }), 0u);

    // A click into the edit, the name typed and Enter, all through the Host.
    ClickRect(Outer(edit).data());
    Frames(2);
    ASSERT_NE(InContext([&] { return FrHasFocus(edit); }), 0u) << "the click focused the add edit";
    Type("Pal");
    Key(HOST_VK_RETURN);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(edit); }), 0u) << "disabled until the friend client answers";

    // The answer: an entry of list 1 named as the server names it, offline
    // (section 1, account name only), and the edit enabled again.
    uint32_t entry = 0;
    {
        const UiE2EClockTicker ticker;
        ASSERT_TRUE(servers->PumpUntil([&] {
            return InContext([&] {
                const FriendRecord* r = FriendFindByName(u"Pal Real");
                entry = r != nullptr ? r->slot : 0;
                return entry != 0;
            });
        })) << ::testing::PrintToString(servers->FinishAuth());
    }
    Frames(3);
    const HFrame row = Child(Child(section(1), GM_FRIENDS_SECTION_ROWS), int32_t(entry));
    ASSERT_NE(row, 0u) << "the friend is listed in section 1";
    const HFrame name = Child(row, GM_FRIENDS_ROW_NAME);
    WaitForText(name);
    const std::vector<std::u16string> texts = InContext([&] { return UiKitDrawnTexts(name); });
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], u"Pal Real");
    EXPECT_NE(InContext([&] { return FrIsEnabled(edit); }), 0u) << "the answer enables the edit";

    {
        const UiE2EClockTicker ticker;
        servers->Stop();
    }
    const std::vector<std::string> lines = servers->FinishAuth();
    EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string>{});
    // The request with the typed name as the character's and the account's
    // name, for list 1.
    const std::vector<std::string> requests = gcnet::LinesWith(lines, "msg 26 ");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find(R"(, 1, "Pal", "Pal"])"), std::string::npos) << requests[0];
}

namespace {

// The addresses broadcast for the shell to open (UI message 0x10000179).
std::vector<std::string> g_openedUrls;
uint32_t UrlRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_OPEN_URL && arg != 0) {
        g_openedUrls.emplace_back(reinterpret_cast<const char*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

TEST_F(GmViewE2E, TheDeckBuilderKeyOpensItAndTheHelpGuidesTypedSearchOpensTheEscapedAddressOnce)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    // The key 'K' bound to action 143 opens the deck builder (row 10) in a town.
    constexpr uint32_t kVkK = 0x4B;
    std::vector<uint32_t> savedKeys(FR_KEY_SLOTS);
    const uint32_t code = InContext([&] {
        const uint32_t scan = HostMapVirtualKeyEx(kVkK, HOST_MAPVK_VK_TO_VSC, HostGetKeyboardLayout(0));
        const uint32_t key = OsKeyCodeFromMsg(kVkK, static_cast<HostLParam>(scan << 16));
        uint32_t keys[FR_KEY_SLOTS];
        FrKeyMapGet(FR_KEY_SLOTS, keys);
        std::copy(keys, keys + FR_KEY_SLOTS, savedKeys.begin());
        if (key < FR_KEY_SLOTS) keys[key] = 143;
        FrKeyMapSet(FR_KEY_SLOTS, keys);
        return key;
    });
    ASSERT_LT(code, FR_KEY_SLOTS);
    const int32_t deckChild = GMVIEW_WINDOW_FIRST_CHILD + 10;
    const bool openAtStart = Child(view, deckChild) != 0;
    ASSERT_TRUE(HostInjectKey(wnd, kVkK, true, false));
    Frames();
    ASSERT_TRUE(HostInjectKey(wnd, kVkK, false, false));
    Frames(2);
    const HFrame deck = Child(view, deckChild);
    ASSERT_NE(deck != 0, openAtStart) << "the key toggled the deck builder";
    if (deck != 0) EXPECT_NE(Child(deck, GM_DECK_CHILD_SKILLS), 0u) << "the deck builder's skill panel";
    InContext([&] {
        FrKeyMapSet(FR_KEY_SLOTS, savedKeys.data());
        return 0;
    });

    // The help guide (row 16): text typed into its search box and Enter.
    g_openedUrls.clear();
    const HFrame recorder = InContext([&] {
        const HFrame r = FrCreate(view, 0, 0x7FFF, UrlRecorder, 0, nullptr);
        FrRegisterMsg(r, UI_MSG_OPEN_URL);
        return r;
    });
    const HFrame guide = InContext([&] {
        const HFrame w = GmViewOpenWindow(view, 16, 1, 0);
        const float pos[2] = {120, 80}, size[2] = {360, 420};
        FrSetPos(w, pos, size);
        return w;
    });
    ASSERT_NE(guide, 0u);
    Frames(3);
    const HFrame edit = Child(guide, GM_HELP_CHILD_EDIT);
    ASSERT_NE(edit, 0u);
    ClickRect(Outer(edit).data());
    Frames(2);
    // The box takes the keys (a click on it may land while the window is
    // still being placed).
    const HFrame focused = InContext([&] {
        FrActivate(guide);
        FrSetFocus(edit);
        return FrGetFocus();
    });
    EXPECT_EQ(focused, edit);
    Frames();
    // Typed through the keyboard as the player types it.
    for (const char c : std::string("SKILL BAR")) {
        ASSERT_TRUE(HostInjectKey(wnd, uint32_t(c), true, false));
        Frames();
        ASSERT_TRUE(HostInjectKey(wnd, uint32_t(c), false, false));
        Frames();
    }
    const std::u16string typed = InContext([&] {
        char16_t text[64] = {};
        FrSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, 64, text);
        return std::u16string(text);
    });
    ASSERT_EQ(typed.size(), 9u);
    std::string narrow;
    for (const char16_t c : typed) narrow += char(c);
    ASSERT_TRUE(HostInjectKey(wnd, 0x0D, true, false));
    Frames();
    ASSERT_TRUE(HostInjectKey(wnd, 0x0D, false, false));
    Frames(2);
    const std::string quoted =
        KvRunPython("import sys, urllib.parse\nprint(urllib.parse.quote_plus(sys.stdin.read()), end='')\n", narrow);
    ASSERT_EQ(g_openedUrls.size(), 1u);
    const std::string tail = "?search=" + quoted;
    EXPECT_EQ(g_openedUrls[0].rfind(OsUrlGetSettings().wikiSite, 0), 0u) << g_openedUrls[0];
    ASSERT_GT(g_openedUrls[0].size(), tail.size());
    EXPECT_EQ(g_openedUrls[0].substr(g_openedUrls[0].size() - tail.size()), tail);
    InContext([&] {
        FrDestroy(recorder);
        FrDestroy(guide);
        return 0;
    });
}

namespace {

// The account's unlocked skills as the tome reads them: the skill chosen by
// the case below, none otherwise; and the chapters the account opens (the
// test login opens none; the case below opens chapter 0).
uint32_t g_unlockedSkill = 0;
std::vector<uint32_t> g_unlockedBits;
uint32_t g_openChapters = 0;

} // namespace

uint32_t MsCliGetChapterAccess() { return g_openChapters; }

const uint32_t* AcctCliGetSkillBits(uint32_t* words)
{
    g_unlockedBits.assign(g_unlockedSkill / 32 + 1, 0);
    if (g_unlockedSkill != 0) g_unlockedBits[g_unlockedSkill / 32] |= 1u << (g_unlockedSkill % 32);
    *words = g_unlockedSkill != 0 ? uint32_t(g_unlockedBits.size()) : 0;
    return g_unlockedBits.data();
}

// A tome offer from game_server.py (message 330 {item, profession 3, not
// elite}) for an item the inventory holds opens the skill tome; the
// account's unlocked skill of that profession is listed in the skill list;
// a click on its entry and one on "learn" reach the server as one message
// 102 {tome item, skill}, and the tome closes.
TEST_F(GmViewE2E, ATomeOfferListsTheUnlockedSkillAndTheClickedLearnReachesTheServer)
{
    // A plain skill of profession 3 in chapter 0, which the account opens;
    // its name is written into the archive.
    g_openChapters = 1;
    g_unlockedSkill = 0;
    for (uint32_t s = 1; s < CONST_SKILL_COUNT && g_unlockedSkill == 0; ++s)
        if (GmSkTomeOffers(s, 3, 0, g_openChapters)) g_unlockedSkill = s;
    ASSERT_NE(g_unlockedSkill, 0u) << "the skill table has a plain skill of profession 3 in chapter 0";
    const std::string strings = ::testing::TempDir() + "/gmview-tome-strings.csv";
    {
        std::ofstream out(strings);
        out << "id,text\n" << ConstGetSkill(g_unlockedSkill)->name << ",Tome Skill\n";
    }
    StartInTown(PackArchive("gmview-tome", strings, "", ""));
    if (HasFatalFailure()) return;
    constexpr uint32_t kItem = 12;
    const std::string name = InContext([] { return JsonWords(TextEncodeId(40825)); });
    servers->Send(314, "7, 0");
    servers->Send(309, "7, 1, 0, 10, 5, 0");
    servers->Send(343, std::to_string(kItem) + ", 5000, 0, 0, 0, 0, 0, 0, 0, 10, 1, " + name + ", [[660602883]]");
    servers->Send(308, "7, " + std::to_string(kItem) + ", 10, 0");
    ASSERT_TRUE(servers->Barrier());
    ASSERT_TRUE(InContext([] { return ItCliIsItemKnown(kItem); })) << servers->Transcript();
    ASSERT_EQ(InContext([] { return CharCliIsSkillKnown(g_unlockedSkill); }), 0u);
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    servers->Send(330, std::to_string(kItem) + ", 3, 0");
    ASSERT_TRUE(servers->Barrier());
    Frames(3);
    const HFrame tome = Child(view, GMVIEW_WINDOW_FIRST_CHILD + 45);
    ASSERT_NE(tome, 0u) << "the offer opened the tome";
    InContext([&] {
        const float pos[2] = {100, 60}, size[2] = {420, 460};
        FrSetPos(tome, pos, size);
        return 0;
    });
    Frames(3);
    const HFrame list = Child(tome, GM_TOME_CHILD_LIST);
    ASSERT_NE(list, 0u);
    uint32_t count = 0;
    InContext([&] { return FrSendMsg(list, GMCTL_SKLIST_MSG_COUNT, g_unlockedSkill, &count); });
    EXPECT_EQ(count, 1u) << "the unlocked skill is listed once";
    const HFrame entry = InContext([&] {
        HFrame content = 0;
        FrSendMsg(FrGetChildById(list, GMCTL_SKLIST_CHILD_VIEW), CTL_VIEW_MSG_GET_CONTENT, 0, &content);
        for (HFrame g = FrGetRelated(content, FR_REL_FIRST_CREATED); g != 0; g = FrGetRelated(content, FR_REL_NEXT_CREATED, g))
            if (const HFrame e = FrGetChildById(FrGetChildById(g, 1), int32_t(g_unlockedSkill)); e != 0) return e;
        return HFrame(0);
    });
    ASSERT_NE(entry, 0u);
    const HFrame learn = Child(tome, GM_TOME_CHILD_LEARN);
    ASSERT_NE(learn, 0u);
    // The list selects its first entry on its own; a click on the entry keeps it.
    ClickRect(Outer(entry).data());
    Frames(2);
    ASSERT_NE(InContext([&] { return FrIsEnabled(learn); }), 0u) << "a selected unknown skill enables learn";
    ClickRect(Outer(learn).data());
    Frames(3);
    EXPECT_EQ(Child(view, GMVIEW_WINDOW_FIRST_CHILD + 45), 0u) << "learning closes the tome";
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    const std::vector<std::string> lines = servers->Finish();
    std::vector<std::string> requests;
    for (const std::string& line : lines)
        if (line.rfind("msg 102 ", 0) == 0) requests.push_back(line);
    ASSERT_EQ(requests.size(), 1u) << servers->Transcript();
    EXPECT_NE(requests[0].find(std::to_string(kItem) + ", " + std::to_string(g_unlockedSkill)), std::string::npos)
        << requests[0];
    g_unlockedSkill = 0;
    g_openChapters = 0;
}

// The deck builder on the real engine: the own character (agent 9) knows
// one skill; in the list view the skill list shows it, and a drag of its
// entry through the Host (press on the entry, moves, release over the skill
// bar's slot 0) reaches game_server.py as one message 84 with that skill.
TEST_F(GmViewE2E, ASkillDraggedFromTheDeckBuildersListOntoSlotZeroReachesTheServer)
{
    // A plain skill of the table, its name written into the archive.
    uint32_t skill = 0;
    for (uint32_t s = 1; s < CONST_SKILL_COUNT && skill == 0; ++s) {
        const ConstSkillRecord* r = ConstGetSkill(s);
        if (r->profession == 0 && (r->flags & CONST_SKILL_FLAG_ELITE) == 0 && r->linked == CONST_SKILL_NONE) skill = s;
    }
    ASSERT_NE(skill, 0u);
    const std::string strings = ::testing::TempDir() + "/gmview-deck-strings.csv";
    {
        std::ofstream out(strings);
        out << "id,text\n" << ConstGetSkill(skill)->name << ",Listed Skill\n";
    }
    StartInTown(PackArchive("gmview-deck", strings, "", ""));
    if (HasFatalFailure()) return;
    static CChCliChar* deckOwn = nullptr;
    InContext([&] {
        GmCtlSkListContextClear();
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 1;
        deckOwn = ChCliCharCreate(c, 9, 0x30000001);
        ChCliCharOnCreated(c, deckOwn);
        ChCliPlayerGrow(c, 1)->agent = 9;
        g_ownAgent = 9;
        std::vector<uint32_t> bits(skill / 32 + 1, 0);
        bits[skill / 32] |= 1u << (skill % 32);
        ChCliKnownSkillsSetBits(uint32_t(bits.size()), bits.data());
        PrefSetFlag(GM_DECK_PREF_LIST_VIEW, 1);
        PrefSetValue(GMCTL_SKLIST_PREF_SORT, 3);   // by the elite flag: groups start open
        PrefSetValue(GMCTL_SKLIST_PREF_VIEW, 2);
        return 0;
    });
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    const HFrame deck = InContext([&] {
        const HFrame w = GmViewOpenWindow(view, 10, 1, 0);
        const float pos[2] = {40, 40}, size[2] = {560, 500};
        if (w != 0) FrSetPos(w, pos, size);
        return w;
    });
    ASSERT_NE(deck, 0u);
    // The own character is shown (the window was opened without an agent).
    InContext([&] {
        GmDeckSetAgent(deck, 9);
        return 0;
    });
    Frames(4);
    const HFrame skills = Child(deck, GM_DECK_CHILD_SKILLS);
    ASSERT_NE(skills, 0u);
    const HFrame list = Child(skills, GM_DECK_SKILLS_LIST);
    const HFrame bar = Child(skills, GM_DECK_SKILLS_BAR);
    ASSERT_NE(list, 0u);
    ASSERT_NE(bar, 0u);
    const HFrame entry = InContext([&] {
        HFrame content = 0;
        FrSendMsg(FrGetChildById(list, GMCTL_SKLIST_CHILD_VIEW), CTL_VIEW_MSG_GET_CONTENT, 0, &content);
        for (HFrame g = FrGetRelated(content, FR_REL_FIRST_CREATED); g != 0; g = FrGetRelated(content, FR_REL_NEXT_CREATED, g))
            if (const HFrame e = FrGetChildById(FrGetChildById(g, 1), int32_t(skill)); e != 0) return e;
        return HFrame(0);
    });
    ASSERT_NE(entry, 0u) << "the known skill is listed";
    const HFrame slot0 = Child(bar, 0);
    ASSERT_NE(slot0, 0u);
    Frames(2);
    const std::array<float, 4> from = Outer(entry);
    const std::array<float, 4> to = Outer(slot0);
    ASSERT_GT(from[2] - from[0], 4.0f) << "the entry is laid out";
    const auto [sx, sy] = Pixel((from[0] + from[2]) / 2, (from[1] + from[3]) / 2);
    const auto [tx, ty] = Pixel((to[0] + to[2]) / 2, (to[1] + to[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, sx, sy));
    Frames();
    EXPECT_EQ(InContext([] { return FrGetMouseOver(); }), entry) << "the pointer is over the listed skill";
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, sx, sy, false));
    Frames();
    EXPECT_EQ(InContext([] { return FrGetDragSource(); }), entry) << "the deck builder allowed the drag";
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, sx + (tx - sx) * i / 4, sy + (ty - sy) * i / 4));
        Frames();
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, tx, ty, false));
    Frames(2);
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    InContext([] {
        ChCliCharDestroy(ChCliGetContext(), deckOwn);
        g_ownAgent = 0;
        return 0;
    });
    const std::vector<std::string> lines = servers->Finish();
    std::vector<std::string> placed;
    for (const std::string& line : lines)
        if (line.rfind("msg 84 ", 0) == 0) placed.push_back(line);
    ASSERT_EQ(placed.size(), 1u) << servers->Transcript();
    EXPECT_NE(placed[0].find(std::to_string(skill)), std::string::npos) << placed[0];
}

// A dialogue page as game_server.py sends it (its text in message 116, the
// speaker in 117, two options in 114) opens "NPCInteract" (the game view's
// child 42) with the options' captions drawn; clicking one option and then
// the other reaches the server as one message 52 with the first option's
// value.
TEST_F(GmViewE2E, AServersDialoguePageOpensTheNpcWindowAndOneClickedOptionIsSentOnce)
{
    StartInTown();
    if (HasFatalFailure()) return;
    // The own character of player 1 stands, so it may answer.
    static CChCliChar* npcOwn = nullptr;
    InContext([] {
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 1;
        npcOwn = ChCliCharCreate(c, 9, 0x30000001);
        ChCliCharOnCreated(c, npcOwn);
        ChCliPlayerGrow(c, 1)->agent = 9;
        g_ownAgent = 9;
        return 0;
    });
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    Frames(2);
    const std::string text = InContext([] { return JsonWords(TextEncodeId(40825)); });
    servers->Send(116, text);
    servers->Send(117, "4242");
    for (const uint32_t value : {5u, 6u})
        servers->Send(114, "0, " + text + ", " + std::to_string(value) + ", 0");
    ASSERT_TRUE(servers->Barrier());
    Frames(3);
    const HFrame window = Child(view, GMVIEW_WINDOW_FIRST_CHILD + 25);
    ASSERT_NE(window, 0u) << servers->Transcript();
    const HFrame body = InContext([&] { return CtlViewGetContent(FrGetChildById(window, GM_NPC_CHILD_VIEW)); });
    ASSERT_NE(body, 0u);
    const std::vector<HFrame> options = InContext([&] {
        std::vector<HFrame> out;
        for (HFrame c = FrGetRelated(body, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(body, FR_REL_NEXT_CREATED, c))
            if (FrGetChildId(c) == GM_NPC_OPTION_SERVER) out.push_back(c);
        return out;
    });
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(InContext([&] { return FrGetUserValue(options[0]); }), 6u) << "the newest option first";
    for (const HFrame option : options) WaitForText(Child(option, GM_NPC_OPTION_CHILD_CAPTION));
    Frames(2);
    const std::string shot = Capture("npc-page");
    for (const HFrame option : options) {
        const std::array<int, 4> rect = PixelRect(Child(option, GM_NPC_OPTION_CHILD_CAPTION));
        ASSERT_GT(rect[2] - rect[0], 4) << "the caption has a size";
        const std::vector<long> glyphs = Model(shot, {Job("off", rect, kClear)});
        ASSERT_EQ(glyphs.size(), 1u);
        EXPECT_GT(glyphs[0], 10) << "the option's caption shows its glyphs";
    }
    ClickRect(Outer(options[1]).data());
    Frames(2);
    ClickRect(Outer(options[0]).data());
    Frames(2);
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    std::vector<std::string> answers;
    const std::vector<std::string> lines = servers->Finish();
    for (const std::string& line : lines)
        if (line.rfind("msg 52 ", 0) == 0) answers.push_back(line);
    ASSERT_EQ(answers.size(), 1u) << servers->Transcript();
    EXPECT_EQ(answers[0], "msg 52 [5]") << servers->Transcript();
    InContext([] {
        ChCliCharDestroy(ChCliGetContext(), npcOwn);
        g_ownAgent = 0;
        return 0;
    });
}

// An NPC's line as game_server.py sends it (message 146 with the panel word
// 1) queues an entry in "NpcDialogue1" (the game view's child 91): its
// spoken text's glyphs show while it stays and are gone once its display
// time and the fade have passed.
TEST_F(GmViewE2E, AnNpcLineQueuesAnEntryWhoseGlyphsFadeOutAfterItsDisplayTime)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    const HFrame panel = Child(view, 91);
    ASSERT_NE(panel, 0u);
    InContext([&] {
        GmViewSetShown(view, 91, 1, GMVIEW_HIDE_PLAYER);
        return 0;
    });
    Frames(2);
    const std::string text = InContext([] { return JsonWords(TextEncodeId(40825)); });
    servers->Send(146, "4242, " + text + ", 1, " + text);
    ASSERT_TRUE(servers->Barrier());
    Frames(2);
    const HFrame entry = InContext([&] { return FrGetRelated(panel, FR_REL_FIRST_CREATED); });
    ASSERT_NE(entry, 0u) << servers->Transcript();
    WaitForText(Child(entry, 1));
    Seconds(1.5f);
    const float stay = InContext([&] { return GmAgentDialogueDisplayTime(entry); });
    ASSERT_GT(stay, 1.5f) << "the line's time is known and it stays past its fade-in";
    const std::array<int, 4> rect = PixelRect(Child(entry, 1));
    ASSERT_GT(rect[2] - rect[0], 4) << "the spoken text has a size";
    // The entry's own pixels: those of the spoken text's rectangle that
    // change when the entry alone is hidden for a frame.
    const std::string shown = Capture("npc-line");
    InContext([&] { return FrShow(entry, 0); });
    Frames(1);
    const std::string hidden = Capture("npc-line-hidden");
    InContext([&] { return FrShow(entry, 1); });
    Frames(1);
    const std::vector<long> own = Model(shown, {"diff " + Corners(rect) + " " + hidden});
    ASSERT_EQ(own.size(), 1u);
    EXPECT_GT(own[0], 10) << "the line's glyphs show";
    Seconds(stay);   // 1.5 s in already: past the rest of its stay, the 1 s fade and half a second
    EXPECT_FALSE(InContext([&] { return FrIsValid(entry) != 0; })) << "the entry is gone";
    // What lies under the panel moves on meanwhile (the town's own panels
    // and lines); of the entry's own pixels none still shows the line.
    const std::vector<long> kept =
        Model(Capture("npc-line-gone"), {"kept " + Corners(rect) + " " + shown + " " + hidden});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_LE(kept[0], own[0] / 20) << "the line's glyphs are gone (" << own[0] << " were its own)";
}

// In a combat instance (the map message's instance type 1), two heroes of
// the player activated (as the character client's hero messages would) with
// their commander slots: the game view opens "AgentCommander0" for the
// first hero, and a click injected through the Host on its behaviour button
// 1 reaches game_server.py as message 13 {hero agent, 1}. Its target button
// stays disabled with nothing to aim at; once the hero has a target it is
// enabled (combat instances only) and a click sends 14 {hero agent, 0}.
TEST_F(GmViewE2E, AClickOnAHeroCommandersBehaviourButtonReachesTheServer)
{
    StartInCombat();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    constexpr uint32_t kFirstHero = 201;
    constexpr uint32_t kSecondHero = 202;
    InContext([] {
        for (const uint32_t hero : {1u, 2u}) {
            HeroDataAdd(hero, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            HeroActivate(hero, 200 + hero, 600, 0);
            GmHeroEntry* entry = GmHeroCommanderGetOrAdd(200 + hero);
            if (entry != nullptr) entry->ordinal = int32_t(hero - 1);
        }
        StateMsgBroadcastValue(0x10000196, kFirstHero);
        return 0;
    });
    Frames(3);
    const HFrame window = Child(view, GMVIEW_WINDOW_FIRST_CHILD + 0);
    ASSERT_NE(window, 0u) << "the first hero's slot 0 window is open";
    EXPECT_EQ(InContext([&] { return GmAgentCommanderAgent(window); }), kFirstHero);
    EXPECT_EQ(InContext([&] { return GmHeroCommanderFind(kSecondHero) != nullptr ? 1 : 0; }), 1);
    const HFrame button = Child(window, 1);
    ASSERT_NE(button, 0u);
    const std::array<float, 4> r = Outer(button);
    ASSERT_GT(r[2] - r[0], 2.0f) << "the button is laid out";
    ClickRect(r.data());
    Frames(2);
    const HFrame target = Child(window, GM_AGENT_CMD_CHILD_TARGET);
    ASSERT_NE(target, 0u);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(target); }), 0u) << "no bundle, target or foe selected";
    InContext([] {
        HeroSetTarget(kFirstHero, 777);
        return 0;
    });
    Frames(2);
    ASSERT_NE(InContext([&] { return FrIsEnabled(target); }), 0u) << "the hero's target enables it in combat";
    const std::array<float, 4> t = Outer(target);
    ASSERT_GT(t[2] - t[0], 2.0f) << "the target button is laid out";
    ClickRect(t.data());
    Frames(2);
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    std::vector<std::string> commands;
    std::vector<std::string> targets;
    const std::vector<std::string> lines = servers->Finish();
    for (const std::string& line : lines) {
        if (line.rfind("msg 13 ", 0) == 0) commands.push_back(line);
        if (line.rfind("msg 14 ", 0) == 0) targets.push_back(line);
    }
    ASSERT_EQ(commands.size(), 1u) << servers->Transcript();
    EXPECT_EQ(commands[0], "msg 13 [201, 1]") << servers->Transcript();
    ASSERT_EQ(targets.size(), 1u) << servers->Transcript();
    EXPECT_EQ(targets[0], "msg 14 [201, 0]") << servers->Transcript();
}

TEST_F(GmViewE2E, TheStylistsConfirmedChoiceReachesTheServerAsThePackedAppearance)
{
    StartInTown();
    if (HasFatalFailure()) return;
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    // The Game frame's friend list, as the program starts it before a login.
    InContext([] {
        FriendStartup();
        return 0;
    });
    friendsStarted = true;
    // A login whose feature list holds one appearance credit of each kind,
    // 101 and 102 (an entry: the id in the low half, the count in the high
    // half).
    ASSERT_TRUE(servers->StartAuth(
        R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
        R"( {"expect": 4}, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
        std::string(StateE2EServers::kLoginAccountId) + R"(", ")" + StateE2EServers::kLoginCharacterId +
        R"(", 0, null, "6500010066000100", 1, 9]}, {"send": 3, "values": ["$txn", 0]}, {"wait_stop": true}]})"));
    InContext([] {
        GcLogin(u"ann@example.org", u"secret words", u"Hero", u"", 0);
        return 0;
    });
    {
        const UiE2EClockTicker ticker;
        ASSERT_TRUE(servers->PumpUntil([this] {
            return InContext([] { return GcRequestHead() == nullptr && GcIsLoggedIn() != 0; });
        })) << ::testing::PrintToString(servers->FinishAuth());
    }
    ASSERT_EQ(InContext([] { return GcGetFeatureCount(101); }), 1u);
    // The server gives the own character an appearance of profession 3 (the
    // appearance tables give it faces, hair and skins to choose from): its
    // agent value of kind 0 (message 148).
    uint32_t look = 0;
    for (const auto& [field, value] : {std::pair<uint32_t, uint32_t>{GM_FIELD_PROFESSION, 3}, {GM_FIELD_SEX, 0},
                                       {GM_FIELD_FACE, 1}, {GM_FIELD_HAIR_COLOUR, 2}, {GM_FIELD_HAIR_STYLE, 5},
                                       {GM_FIELD_SKIN, 1}, {GM_FIELD_HEIGHT, 1}})
        look = GmStylistSetField(look, field, value);
    // The own character of player 1.
    constexpr uint32_t kOwnAgent = 9;
    static CChCliChar* own = nullptr;
    InContext([] {
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 1;
        own = ChCliCharCreate(c, kOwnAgent, 0x30000001);
        ChCliCharOnCreated(c, own);
        ChCliPlayerGrow(c, 1)->agent = kOwnAgent;
        g_ownAgent = kOwnAgent;
        return 0;
    });
    // It goes before the servers finish, also on a failure.
    using Self = std::remove_pointer_t<decltype(this)>;
    struct Gone {
        Self* self;
        ~Gone()
        {
            self->InContext([] {
                if (own != nullptr) ChCliCharDestroy(ChCliGetContext(), own);
                own = nullptr;
                g_ownAgent = 0;
                return 0;
            });
        }
    } gone{this};
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwnAgent);
    servers->Send(148, "0, " + std::to_string(kOwnAgent) + ", 0, " + std::to_string(look));
    ASSERT_TRUE(servers->Barrier());
    const uint32_t current = InContext([] { return CharCliGetAgentValue(CharCliGetPlayerAgentId()); });
    ASSERT_EQ(current, look) << servers->Transcript();
    // The stylist (row 15), placed on the screen.
    const HFrame window = InContext([&] {
        const HFrame w = GmViewOpenWindow(view, 15, 1, 0);
        const float pos[2] = {60, 40}, size[2] = {560, 520};
        if (w != 0) FrSetPos(w, pos, size);
        return w;
    });
    ASSERT_NE(window, 0u);
    Frames(4);
    const HFrame faces = Child(window, GM_STYLIST_FACE);
    ASSERT_NE(faces, 0u);
    const uint32_t highest = InContext([&] {
        uint32_t h = 0;
        FrSendMsg(faces, GM_PICKER_MSG_GET_HIGHEST, 0, &h);
        return h;
    });
    ASSERT_GE(highest, 1u) << "faces to choose from";
    // A click on the face cell before the current one (face 1), in the
    // picker's scrolling strip.
    const uint32_t chosen = 0;
    const uint32_t sexChange = 0;
    const HFrame target = InContext([&] { return GmStylistPickerCell(faces, chosen); });
    ASSERT_NE(target, 0u);
    ClickRect(Outer(target).data());
    Frames(2);
    ASSERT_EQ(InContext([&] {
                  uint32_t selected = 0;
                  FrSendMsg(faces, GM_PICKER_MSG_GET_SELECTED, 0, &selected);
                  return selected;
              }),
              chosen)
        << "the click chose the cell";
    Frames(2);
    ASSERT_NE(InContext([&] { return FrIsEnabled(Child(window, GM_STYLIST_APPLY)); }), 0u) << "the choice differs";
    ClickRect(Outer(Child(window, GM_STYLIST_APPLY)).data());
    Frames(2);
    const HFrame box = Child(window, GM_STYLIST_CONFIRM);
    ASSERT_NE(box, 0u) << "the confirmation";
    const HFrame yes = Child(box, DLG_MSG_BUTTON_6);
    std::string ids;
    for (int32_t id = 0; id < 10; ++id)
        if (Child(box, id) != 0) ids += std::to_string(id) + " ";
    ASSERT_NE(yes, 0u) << "the confirmation's button 6; children " << ids;
    ClickRect(Outer(yes).data());
    Frames(2);
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    EXPECT_EQ(Child(view, 32), 0u) << "a confirmed apply closes the stylist";
    // The word of a python packer of the appearance word's fields.
    std::ifstream script(std::string(KV_SOURCE_DIR) + "/Products/Kv/GameView/Tests/Style/stylist_model.py");
    std::stringstream code;
    code << script.rdbuf();
    const uint32_t height = (CharCliUnpackCharField(current, GM_FIELD_HEIGHT) + 8) & 15;
    std::ostringstream in;
    in << "pack " << current << ' ' << CharCliUnpackCharField(current, GM_FIELD_HAIR_STYLE) << ' '
       << CharCliUnpackCharField(current, GM_FIELD_HAIR_COLOUR) << ' ' << CharCliUnpackCharField(current, GM_FIELD_SKIN)
       << ' ' << chosen << ' ' << height << ' ' << sexChange << '\n';
    std::string expected = KvRunPython(code.str(), in.str());
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    InContext([] {
        ChCliCharDestroy(ChCliGetContext(), own);
        own = nullptr;
        g_ownAgent = 0;
        return 0;
    });
    {
        const UiE2EClockTicker ticker;
        servers->Stop();
    }
    servers->FinishAuth();
    std::vector<std::string> sent;
    for (const std::string& line : servers->Finish())
        if (line.rfind("msg 77 ", 0) == 0) sent.push_back(line);
    ASSERT_EQ(sent.size(), 1u) << servers->Transcript();
    EXPECT_EQ(sent[0], "msg 77 [" + expected + "]") << servers->Transcript();
}

// The dye window (row 11) on the real engine: game_server.py fills a bag of
// the own inventory with three dyes (colours 3, 5 and 3 again, their value in
// item modifier 590) and an item to dye; a test drag source started through
// the Host drops them into the slots and the target onto the preview. Two
// dyes of one colour put the window's own warning from strings.csv on the
// red line, its glyphs drawn in the warning colour; a second colour in place
// of the repeated one clears it, and "Apply" reaches the server as 99 with
// the target and the two dyes.
TEST_F(GmViewE2E, TwoDyesAndATargetDroppedInAndApplyReachTheServerAsTheDyeRequest)
{
    StartInTown();
    if (HasFatalFailure()) return;
    constexpr uint32_t kRed = 12, kBlue = 13, kRedAgain = 14, kTarget = 15;
    constexpr uint32_t kDyeModifier = 590u << 20;
    // The own character of player 1, whose inventory the target must be in.
    constexpr uint32_t kOwnAgent = 9;
    static CChCliChar* own = nullptr;
    InContext([] {
        ChCliContext* const c = ChCliGetContext();
        c->ownPlayer = 1;
        own = ChCliCharCreate(c, kOwnAgent, 0x30000001);
        ChCliCharOnCreated(c, own);
        ChCliPlayerGrow(c, 1)->agent = kOwnAgent;
        g_ownAgent = kOwnAgent;
        return 0;
    });
    // The own character goes before the servers finish, also on a failure.
    using Self = std::remove_pointer_t<decltype(this)>;
    struct Gone {
        Self* self;
        ~Gone()
        {
            self->InContext([] {
                if (own != nullptr) ChCliCharDestroy(ChCliGetContext(), own);
                own = nullptr;
                g_ownAgent = 0;
                return 0;
            });
        }
    } gone{this};
    const std::string name = InContext([] { return JsonWords(TextEncodeId(40825)); });
    servers->Send(314, "7, 0");
    servers->Send(309, "7, 1, 0, 10, 5, 0");
    const auto dye = [&](uint32_t id, uint32_t colour) {
        servers->Send(343, std::to_string(id) + ", 5000, " + std::to_string(GM_DYE_ITEM_TYPE) +
                               ", 0, 0, 0, 0, 0, 0, 10, 1, " + name + ", [[" +
                               std::to_string(kDyeModifier | colour) + "]]");
    };
    dye(kRed, 3);
    dye(kBlue, 5);
    dye(kRedAgain, 3);
    servers->Send(343, std::to_string(kTarget) + ", 5000, 0, 0, 0, 0, 0, 0, 0, 10, 1, " + name + ", [[660602883]]");
    for (const uint32_t id : {kRed, kBlue, kRedAgain, kTarget})
        servers->Send(308, "7, " + std::to_string(id) + ", 10, " + std::to_string(id - kRed));
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] {
                  uint32_t value = 0;
                  ItCliGetItemDyes(kBlue, &value);
                  return value;
              }),
              5u)
        << servers->Transcript();
    const HFrame view = EnterPastTheTitle();
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(InContext([] { return GmDyeCanDyeItem(kTarget); }))
        << "the target lies in the own inventory: bag " << InContext([] { return ItCliGetItemBagNumber(kTarget); })
        << ", agent " << InContext([] { return GmItemGetInventoryAgent(ItCliGetItemInventory(kTarget)); })
        << ", player " << InContext([] { return CharCliGetPlayerAgentId(); });
    const HFrame source = InContext([&] {
        const HFrame f = FrCreate(view, 0, 201, ItemDragSourceProc, 0, nullptr);
        const float pos[2] = {20, 300}, size[2] = {40, 40};
        FrSetPos(f, pos, size);
        FrSetOrder(f, 60);
        return f;
    });
    const HFrame window = InContext([&] {
        const HFrame w = GmViewOpenWindow(view, 11, 1, 0);
        const float pos[2] = {120, 60}, size[2] = {480, 420};
        if (w != 0) FrSetPos(w, pos, size);
        return w;
    });
    ASSERT_NE(window, 0u);
    Frames(4);
    const HFrame apply = Child(window, GM_DYE_CHILD_APPLY);
    const HFrame warning = Child(window, GM_DYE_CHILD_WARNING);
    ASSERT_NE(apply, 0u);
    ASSERT_NE(warning, 0u);
    // A press on the source starts the drag of item; the release over the
    // middle of to drops it there.
    const auto drag = [&](uint32_t item, HFrame to) {
        g_dragItem = item;
        const std::array<float, 4> a = Outer(source);
        const std::array<float, 4> b = Outer(to);
        const auto [sx, sy] = Pixel((a[0] + a[2]) / 2, (a[1] + a[3]) / 2);
        const auto [tx, ty] = Pixel((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
        ASSERT_TRUE(HostInjectMouseMove(wnd, sx, sy));
        Frames();
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, sx, sy, false));
        Frames();
        ASSERT_EQ(InContext([] { return FrGetDragSource(); }), source);
        for (int i = 1; i <= 4; ++i) {
            ASSERT_TRUE(HostInjectMouseMove(wnd, sx + (tx - sx) * i / 4, sy + (ty - sy) * i / 4));
            Frames();
        }
        ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, tx, ty, false));
        Frames(3);
    };
    const auto slotItem = [&](uint32_t k) {
        return InContext([&] {
            uint32_t item = 0;
            FrSendMsg(Child(window, GM_DYE_CHILD_SLOT0 + int32_t(k)), GM_DYE_SLOT_MSG_GET_ITEM, 0, &item);
            return item;
        });
    };
    drag(kRed, Child(window, GM_DYE_CHILD_SLOT0));
    if (HasFatalFailure()) return;
    drag(kRedAgain, Child(window, GM_DYE_CHILD_SLOT0 + 1));
    if (HasFatalFailure()) return;
    drag(kTarget, Child(window, GM_DYE_CHILD_PREVIEW));
    if (HasFatalFailure()) return;
    EXPECT_EQ(slotItem(0), kRed);
    EXPECT_EQ(slotItem(1), kRedAgain);
    EXPECT_EQ(InContext([&] {
                  uint32_t target = 0;
                  FrSendMsg(Child(window, GM_DYE_CHILD_PREVIEW), GM_DYE_PREVIEW_MSG_GET_TARGET, 0, &target);
                  return target;
              }),
              kTarget);
    EXPECT_EQ(InContext([&] { return FrIsEnabled(apply); }), 0u) << "one colour twice is refused";

    // The warning's own line of strings.csv is the drawn text.
    std::string row;
    {
        std::ifstream csv(std::string(KV_SOURCE_DIR) + "/Tools/UiContent/strings.csv");
        for (std::string line; std::getline(csv, line);)
            if (line.rfind("56453,", 0) == 0) row = line.substr(6);
    }
    ASSERT_FALSE(row.empty()) << "strings.csv holds the warning";
    WaitForText(warning);
    Frames(2);
    const std::vector<std::u16string> drawn = InContext([&] { return UiKitDrawnTexts(warning); });
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], std::u16string(row.begin(), row.end()));
    const std::array<int, 4> line = PixelRect(warning);
    ASSERT_GT(line[2] - line[0], 4);
    // The glyphs within 3 of the warning colour as the font's 4-bit glyph
    // pages hold it (the model narrows each channel to 4 bits).
    const std::vector<long> red = Model(Capture("dye-warning"), {Job("glyph", line, GM_DYE_WARNING_COLOUR)});
    ASSERT_EQ(red.size(), 1u);
    EXPECT_GT(red[0], 10) << "the warning's glyphs are drawn in the warning colour";

    // A second colour in slot 1 clears the warning and enables "Apply".
    drag(kBlue, Child(window, GM_DYE_CHILD_SLOT0 + 1));
    if (HasFatalFailure()) return;
    EXPECT_EQ(slotItem(1), kBlue);
    ASSERT_NE(InContext([&] { return FrIsEnabled(apply); }), 0u) << "two colours and a target may be applied";
    WaitForText(warning);
    Frames(2);
    const std::vector<std::u16string> cleared = InContext([&] { return UiKitDrawnTexts(warning); });
    EXPECT_TRUE(cleared.empty() || cleared[0] != std::u16string(row.begin(), row.end())) << "the warning went";
    ClickRect(Outer(apply).data());
    Frames(2);
    servers->Pump();
    ASSERT_TRUE(servers->Barrier());
    EXPECT_EQ(InContext([&] { return FrIsValid(window); }), 0) << "\"Apply\" closes the window";
    InContext([] {
        ChCliCharDestroy(ChCliGetContext(), own);
        own = nullptr;
        g_ownAgent = 0;
        return 0;
    });
    std::vector<std::string> sent;
    for (const std::string& l : servers->Finish())
        if (l.rfind("msg 99 ", 0) == 0) sent.push_back(l);
    ASSERT_EQ(sent.size(), 1u) << servers->Transcript();
    // The target, the count, and the dyes as little-endian 32-bit words (the
    // server shows bytes as hex), packed by python's struct.
    std::string words = KvRunPython("import struct\nprint(struct.pack('<2I', 12, 13).hex())\n", "");
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    EXPECT_EQ(sent[0], "msg 99 [" + std::to_string(kTarget) + ", 2, \"" + words + "\"]") << servers->Transcript();
}

// Leaving and entering again after a busy town's stream (busy_town.py --own):
// destroying the game view leaves no frame and no icon cache entry behind
// (the frame count returns to what it was before the view); entering again
// builds every panel anew with the same rectangles, texts and visibility,
// the health bar's fill where the strip model puts the stream's last
// fraction, and reopens the inventory the player left open. A second leave
// leaves the Host's device with the GL objects the first left (the device's
// shader programs, samplers and the framework's named textures are made on
// first use and kept by design; a HUD resource outliving its view would
// add to them at every leave).
TEST_F(GmViewE2E, LeavingReleasesTheHudAndEnteringAgainShowsTheSameState)
{
    constexpr uint32_t kOwn = 1007;
    const std::string town = OwnTown("kv-gmview-again", kOwn);
    ASSERT_FALSE(town.empty());
    std::vector<std::string> steps;
    std::string own;
    {
        std::ifstream in(town + "/steps.jsonl");
        for (std::string line; std::getline(in, line);)
            steps.push_back(line);
        std::ifstream facts(town + "/model.txt");
        for (std::string line; std::getline(facts, line);)
            if (line.rfind("own ", 0) == 0)
                own = line;
    }
    std::filesystem::remove_all(town);
    unsigned agent = 0;
    float health = -1, energy = -1;
    ASSERT_EQ(std::sscanf(own.c_str(), "own %u %f %f", &agent, &health, &energy), 3) << own;

    StartInTown();
    if (HasFatalFailure()) return;
    ShowMap();
    g_ownAgent = kOwn;
    // Before any game view (the stream's own report makes it, as the
    // login road does).
    Frames(2);
    ASSERT_EQ(View(), 0u);
    const uint32_t framesBefore = InContext([] { return FrGetFrameCount(); });
    for (size_t i = 0; i < steps.size(); ++i) {
        servers->Feed(steps[i]);
        if (i % 200 == 199)
            ASSERT_TRUE(servers->Barrier());
    }
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwn) << servers->Transcript();

    // The panels compared across the two entries: the own status panels,
    // the effect monitor and which skill bar slots show a recharge sweep
    // (made with the bar the second time, from the character client).
    const auto panels = [&](HFrame view) {
        std::string dump;
        for (const int32_t id : {107, 108, 74}) {
            const HFrame panel = Child(view, id);
            dump += panel != 0 ? InContext([&] { return UiKitDumpJson(UiKitSnapshot(panel)); }) : "missing";
            dump += '\n';
        }
        const HFrame bar = Child(view, 100);
        for (int32_t slot = 0; slot < 8; ++slot)
            dump += InContext([&] {
                const HFrame icon = FrGetChildById(FrGetChildById(bar, slot), GMSKBAR_ICON_CHILD);
                return icon == 0 ? 'x' : FrGetChildById(icon, GMCTL_SK_CHILD_RECHARGE) != 0 ? 'r' : '-';
            });
        return dump;
    };
    // The health bar's fill edge: the model's column and the capture's.
    const auto healthEdge = [&](HFrame view, const std::string& name) {
        const HFrame bar = Child(Child(view, 108), GMSTATUS_CHILD_HEALTH);
        if (bar == 0)
            return std::array<long, 2>{-100, -200};
        const std::array<float, 4> r = Outer(bar);
        std::ostringstream fill;
        fill << "fill " << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << ' ' << health;
        const std::array<int, 4> pixels = PixelRect(bar);
        const std::array<int, 4> rows = {pixels[0], pixels[1] + (pixels[3] - pixels[1]) / 4, pixels[2],
                                         pixels[3] - (pixels[3] - pixels[1]) / 4};
        const std::vector<long> out = Model(Capture(name), {fill.str(), Job("edge", rows, 0xFF40A0A0) + " 12"});
        if (out.size() != 2)
            return std::array<long, 2>{-100, -200};
        return std::array<long, 2>{long(Pixel(float(out[0]) / 1000, (r[1] + r[3]) / 2)[0]), out[1]};
    };

    // The inventory's remembered placement (its preference slot 61), put
    // back at the end: the preferences live as long as the program.
    const PrefWindowRecord remembered = InContext([] {
        PrefWindowRecord record{};
        PrefGetWindow(61, &record);
        return record;
    });
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    const HFrame inventory = InContext([&] { return GmViewOpenWindow(view, 17, 1, 0); });
    ASSERT_NE(inventory, 0u);
    Seconds(1.0f);
    const std::string first = panels(view);
    EXPECT_NE(first.find('r'), std::string::npos) << "a slot shows its recharge: " << first.substr(first.rfind('\n'));
    const std::array<long, 2> edge = healthEdge(view, "again-first");
    EXPECT_NEAR(edge[1], edge[0], 1) << own;
    EXPECT_GT(InContext([] { return FrGetFrameCount(); }), framesBefore + 20) << "the panels were made";
    // The player drags the inventory by its title bar 90 pixels left.
    const std::array<float, 4> opened = Outer(inventory);
    const auto [tx, ty] = Pixel((opened[0] + opened[2]) / 2, opened[3] - 10);
    ASSERT_TRUE(HostInjectMouseMove(wnd, tx, ty));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, tx, ty, false));
    Frames(2);
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(HostInjectMouseMove(wnd, tx - 15 * i, ty));
        Frames();
    }
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, tx - 90, ty, false));
    Frames(2);
    const std::array<float, 4> placed = Outer(inventory);
    EXPECT_NEAR(opened[0] - placed[0], 90 * PixelUnit(), PixelUnit()) << "the drag moved the inventory";

    // Leaving: the view and everything it made go.
    const auto leave = [&](HFrame leaving) {
        InContext([&] {
            FrDestroy(leaving);
            return 0;
        });
        Frames(2);
        EXPECT_EQ(InContext([] { return FrGetFrameCount(); }), framesBefore) << "every frame of the view is gone";
        for (uint32_t cache = 0; cache < 4; ++cache)
            EXPECT_EQ(InContext([&] { return UiIconCacheCount(cache); }), 0u) << "icon cache " << cache;
        return HostGfxTestGlLive();
    };
    const HostGfxGlLive firstLeave = leave(view);

    // Entering again: the same panels, the same fill, the inventory back.
    const HFrame again = Enter();
    ASSERT_NE(again, 0u);
    Seconds(1.0f);
    const HFrame reopened = Child(again, 34);
    ASSERT_NE(reopened, 0u) << "the inventory left open reopens";
    const std::array<float, 4> back = Outer(reopened);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(back[k], placed[k], 0.5f) << "where the player placed it, corner " << k;
    // Closed again (it lies over the own bars now; and the preferences live
    // as long as the program, so the cases after this one would find it).
    InContext([&] {
        GmViewOpenWindow(again, 17, 0, 0);
        return 0;
    });
    Frames(2);
    EXPECT_EQ(panels(again), first);
    const std::array<long, 2> edgeAgain = healthEdge(again, "again-second");
    EXPECT_NEAR(edgeAgain[1], edgeAgain[0], 1) << own;
    const HostGfxGlLive secondLeave = leave(again);
    // Every kind of object but the fences, which belong to the device's
    // streaming rings (one per part of a ring the draws have reached, so
    // more drawing leaves more of them standing, never more than the parts).
    for (uint32_t kind = 0; kind < HOST_GFX_GL_KINDS; ++kind)
        if (kind != HOST_GFX_GL_SYNC)
            EXPECT_EQ(secondLeave.objects[kind], firstLeave.objects[kind]) << "live GL objects of kind " << kind;
    InContext([&] {
        PrefSetWindow(61, &remembered);
        return 0;
    });
    g_ownAgent = 0;
}

namespace {
// The log lines written while a case runs, with their level.
std::vector<std::pair<int32_t, std::string>> g_logLines;
void KeepLogLine(int32_t level, const char16_t* text)
{
    std::string line;
    for (const char16_t* c = text; *c != 0; ++c)
        line += *c < 0x80 ? char(*c) : '?';
    g_logLines.emplace_back(level, line);
}
} // namespace

// A busy town with every panel of the heads-up display as in play:
// game_server.py plays busy_town.py --own with the own party, and after the
// stream the display shows the model's facts of the own character at once:
// "StatHealth" and "StatEnergy" end with their fill edges where the strip
// model of the last fractions puts them (within a pixel), the skill bar's
// eight slots hold the model's skills, the recharging ones marked by the
// skill icon's recharge sweep and the others not, "Effects" holds the own
// agent's buffs in effect_model.py's order, the chat log's lines are the
// model's;
// no message of the stream counted a protocol error, and nothing but the
// world without data and the placeholders logged a line above level 0 (the
// messages' refusals and the panels' failures log at 1 and 2).
TEST_F(GmViewE2E, ABusyTownLeavesEveryPanelShowingTheModelsFactsAndNoErrorLine)
{
    constexpr uint32_t kOwn = 1007;
    const std::string town = OwnTown("kv-gmview-busy", kOwn);
    ASSERT_FALSE(town.empty());
    std::vector<std::string> steps;
    std::string own;
    // Per slot: skill, copy, and whether the model leaves it recharging.
    std::array<std::array<uint32_t, 3>, 8> bar{};
    uint32_t slotsFound = 0;
    // The seconds of the last recharge (217) of each own skill and copy.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> rechargeSeconds;
    std::vector<std::pair<uint32_t, std::u16string>> chat;
    {
        std::ifstream in(town + "/steps.jsonl");
        for (std::string line; std::getline(in, line);) {
            unsigned agent = 0, skill = 0, copy = 0, seconds = 0;
            if (std::sscanf(line.c_str(), "{\"send\": 217, \"values\": [%u, %u, %u, %u]}", &agent, &skill, &copy,
                            &seconds) == 4 &&
                agent == kOwn)
                rechargeSeconds[{skill, copy}] = seconds;
            steps.push_back(line);
        }
        std::ifstream facts(town + "/model.txt");
        for (std::string line; std::getline(facts, line);) {
            unsigned agent = 0, n = 0, skill = 0, copy = 0, charge = 0, recharging = 0;
            if (line.rfind("own ", 0) == 0) {
                own = line;
            } else if (std::sscanf(line.c_str(), "slot %u %u %u %u %u %u", &agent, &n, &skill, &copy, &charge,
                                   &recharging) == 6) {
                if (agent == kOwn && n < 8) {
                    bar[n] = {skill, copy, recharging};
                    ++slotsFound;
                }
            } else if (line.rfind("line ", 0) == 0) {
                std::istringstream fields(line.substr(5));
                unsigned k = 0, channel = 0;
                std::string hex;
                fields >> k >> channel >> hex;
                std::u16string words;
                for (size_t i = 0; i + 4 <= hex.size(); i += 4)
                    words.push_back(char16_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
                chat.emplace_back(channel, words);
            }
        }
    }
    const std::string names = town + "/skill-names.csv";
    std::vector<std::string> effects;
    {
        std::istringstream output(KvRunPython(
            "import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport effect_model\neffect_model.main()\n",
            "strings " + names + "\neffects " + town + "/steps.jsonl " + std::to_string(kOwn) + "\n"));
        for (std::string line; std::getline(output, line);)
            effects.push_back(line);
    }
    const std::string archive = PackArchive("gmview-busy", names, "", "");
    std::filesystem::remove_all(town);
    unsigned agent = 0;
    float health = -1, energy = -1;
    ASSERT_EQ(std::sscanf(own.c_str(), "own %u %f %f", &agent, &health, &energy), 3) << own;
    ASSERT_EQ(slotsFound, 8u) << "the stream gives the own character a bar";
    ASSERT_GE(effects.size(), 3u) << "the stream leaves effects on the own agent";
    ASSERT_GT(chat.size(), 10u);

    StartInTown(archive);
    if (HasFatalFailure()) return;
    ShowMap();
    g_ownAgent = kOwn;
    static CChatLogFeeder feeder;
    InContext([] {
        CtChatLogCreate();
        StateMsgAddObserver(UI_MSG_CHAT_LINE, UI_MSG_CHAT_LINE, &feeder);
        return 0;
    });
    const std::vector<uint32_t> errorsBefore = InContext([] {
        std::vector<uint32_t> counts;
        for (const uint32_t code : kBusyTownCodes)
            counts.push_back(StateProtocolErrorCount(code));
        return counts;
    });
    g_logLines.clear();
    LogAddSink(KeepLogLine);
    // The clock the character client times recharges on, before the stream.
    const uint32_t streamStart = InContext([] { return TimeGetMs(); });
    for (size_t i = 0; i < steps.size(); ++i) {
        servers->Feed(steps[i]);
        if (i % 200 == 199)
            ASSERT_TRUE(servers->Barrier());
    }
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwn) << servers->Transcript();
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    Seconds(1.0f);  // the bars' and icons' arrival animations end
    LogRemoveSink(KeepLogLine);

    // The own bars.
    const auto edge = [&](const std::string& png, HFrame bar, float fraction, uint32_t colour) {
        const std::array<float, 4> r = Outer(bar);
        std::ostringstream fill;
        fill << "fill " << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << ' ' << fraction;
        const std::array<int, 4> pixels = PixelRect(bar);
        const std::array<int, 4> rows = {pixels[0], pixels[1] + (pixels[3] - pixels[1]) / 4, pixels[2],
                                         pixels[3] - (pixels[3] - pixels[1]) / 4};
        const std::vector<long> out = Model(png, {fill.str(), Job("edge", rows, colour) + " 12"});
        EXPECT_EQ(out.size(), 2u);
        const int model = out.size() == 2 ? Pixel(float(out[0]) / 1000, (r[1] + r[3]) / 2)[0] : -100;
        return std::array<long, 2>{model, out.size() == 2 ? out[1] : -200};
    };
    const HFrame healthBar = Child(Child(view, 108), GMSTATUS_CHILD_HEALTH);
    const HFrame energyBar = Child(Child(view, 107), GMSTATUS_CHILD_ENERGY);
    ASSERT_NE(healthBar, 0u);
    ASSERT_NE(energyBar, 0u);
    const std::string bars = Capture("busy-bars");
    const std::array<long, 2> h = edge(bars, healthBar, health, 0xFF40A0A0);
    const std::array<long, 2> e = edge(bars, energyBar, energy, 0xFFC0A040);
    EXPECT_NEAR(h[1], h[0], 1) << own;
    EXPECT_NEAR(e[1], e[0], 1) << own;

    // The skill bar's slots.
    const HFrame skillBar = Child(view, 100);
    ASSERT_NE(skillBar, 0u);
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t slotAgent = 0, skill = 0, copy = 0;
        ASSERT_TRUE(InContext([&] { return GmSkBarSlotGet(FrGetChildById(skillBar, int32_t(i)), &slotAgent, &skill, &copy); }));
        EXPECT_EQ(slotAgent, kOwn) << i;
        EXPECT_EQ(skill, bar[i][0]) << i;
        EXPECT_EQ(copy, bar[i][1]) << i;
    }
    // The recharging slots are marked: the character client holds each of
    // the model's recharging skills as recharging (until the server's 218,
    // whatever the time), and its icon shows the recharge sweep (layer 12)
    // unless its time may have run out since the stream began (the sweep
    // then ends by itself); the other slots have no sweep.
    const uint32_t elapsed = InContext([] { return TimeGetMs(); }) - streamStart;
    uint32_t recharging = 0, swept = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const auto [left, sweep, shown] = InContext([&] {
            const HFrame icon = FrGetChildById(FrGetChildById(skillBar, int32_t(i)), GMSKBAR_ICON_CHILD);
            const HFrame layer = icon != 0 ? FrGetChildById(icon, GMCTL_SK_CHILD_RECHARGE) : 0;
            return std::tuple<uint32_t, bool, bool>{CharCliGetSkillRechargeLeft(kOwn, i), layer != 0,
                                                    layer != 0 && FrIsShown(layer) != 0};
        });
        if (bar[i][2] == 0) {
            EXPECT_EQ(left, 0u) << "slot " << i << " is ready";
            EXPECT_FALSE(sweep) << "slot " << i << " shows no recharge";
            continue;
        }
        ++recharging;
        EXPECT_GT(left, 0u) << "slot " << i << " recharges";
        const auto found = rechargeSeconds.find({bar[i][0], bar[i][1]});
        ASSERT_NE(found, rechargeSeconds.end()) << "slot " << i;
        if (uint64_t(found->second) * 1000 > uint64_t(elapsed) + 1000) {
            ++swept;
            EXPECT_TRUE(sweep && shown) << "slot " << i << " shows its recharge (" << found->second << " s, "
                                        << elapsed << " ms since the stream began)";
        }
    }
    EXPECT_GE(recharging, 1u) << "the stream leaves a recharging slot";
    EXPECT_GE(swept, 1u) << "a recharge long enough to be seen: " << elapsed << " ms since the stream began";

    // The effect monitor's icons in creation order.
    const HFrame monitor = Child(view, 74);
    ASSERT_NE(monitor, 0u);
    const std::vector<std::string> icons = InContext([&] {
        std::vector<std::string> out;
        for (HFrame c = FrGetRelated(monitor, FR_REL_FIRST_CREATED); c != 0;
             c = FrGetRelated(monitor, FR_REL_NEXT_CREATED, c)) {
            const int32_t id = FrGetChildId(c);
            if (id <= 0 || uint32_t(id) >= GMEFFECT_CHILD_END)
                continue;
            out.push_back(id == GMEFFECT_CHILD_MORALE         ? "morale"
                          : id == GMEFFECT_CHILD_COUNTER      ? "counter"
                          : id == GMEFFECT_CHILD_MAP_PROGRESS ? "map"
                                                              : std::to_string(id - GMEFFECT_CHILD_SKILL));
        }
        return out;
    });
    EXPECT_EQ(icons, effects);

    // The chat log: the model's lines (a messaging line is string 57736
    // joined before its text; a line whose speaker the character client
    // knows ends with string 10's or 11's words).
    const HFrame log = Child(Child(view, 12), 4);
    ASSERT_NE(log, 0u);
    const std::vector<std::pair<uint32_t, std::u16string>> shown = InContext([&] {
        std::vector<std::pair<uint32_t, std::u16string>> out;
        for (const HFrame line : GmChatLogLines(log)) {
            TArray<char16_t> words;
            FrSendMsg(FrGetChildById(line, 0), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
            out.emplace_back(FrGetUserValue(line),
                             std::u16string(words.Data(), words.Count() > 0 ? words.Count() - 1 : 0));
            words.Free();
        }
        return out;
    });
    std::u16string suffixes[2];
    InContext([&] {
        for (uint32_t k = 0; k < 2; ++k) {
            const EncodedText base = TextEncodeId(1);
            const size_t n = TextLength(base);
            const EncodedText longer = TextAppendId(base, 10 + k);
            for (const uint16_t* w = longer + n; *w != 0; ++w)
                suffixes[k].push_back(char16_t(*w));
        }
        return 0;
    });
    ASSERT_EQ(shown.size(), chat.size());
    for (size_t i = 0; i < chat.size(); ++i) {
        EXPECT_EQ(shown[i].first, chat[i].first) << i;
        std::u16string prefix;
        if (chat[i].first == 13)
            InContext([&] {
                std::vector<uint16_t> words(chat[i].second.begin(), chat[i].second.end());
                words.push_back(0);
                const EncodedText joined = TextConcat(TextEncodeId(57736), words.data());
                const size_t n = TextLength(joined) - chat[i].second.size();
                for (size_t k = 0; k < n; ++k)
                    prefix.push_back(char16_t(joined[k]));
                return 0;
            });
        EXPECT_EQ(shown[i].second.substr(0, prefix.size()), prefix) << i;
        const std::u16string text = shown[i].second.substr(prefix.size());
        EXPECT_TRUE(text == chat[i].second || text == chat[i].second + suffixes[0] ||
                    text == chat[i].second + suffixes[1])
            << i;
    }
    InContext([] {
        StateMsgRemoveObserver(&feeder);
        CtChatLogDestroy();
        return 0;
    });

    // No protocol error, no error line.
    const std::vector<uint32_t> errorsAfter = InContext([] {
        std::vector<uint32_t> counts;
        for (const uint32_t code : kBusyTownCodes)
            counts.push_back(StateProtocolErrorCount(code));
        return counts;
    });
    EXPECT_EQ(errorsAfter, errorsBefore);
    // Lines that are not the display's: the world has no data here (the
    // agents' models and composites are not in the archive, the bare map
    // has no ground, and some of the town's agents stand outside its
    // rectangle), and the placeholders of areas not built yet log once.
    const auto notTheDisplays = [](const std::string& line) {
        for (const char* world : {"Model: file ", "MapQueryAltitude() ", "Composite: ",
                                  "Failed to find any composite assets", "GmCam: terrain line with 0 samples"})
            if (line.rfind(world, 0) == 0)
                return true;
        return line.find(" not built yet") != std::string::npos;
    };
    for (const auto& [level, line] : g_logLines)
        if (!notTheDisplays(line))
            EXPECT_EQ(level, 0) << line;
    g_ownAgent = 0;
}

// Play while a busy town's stream keeps arriving (busy_town.py --own; the
// second half of the stream is fed with no barrier while the input comes
// through the Host): the key bound to action 139 opens and closes the
// inventory, Enter, "HELLO" and Enter send message 93 with the composed
// line, which game_server.py receives after the stream's first half and
// before its second, two wheel notches bring the camera's eye nearer its
// target by 187.5, and a click on "StatHealth" selects the own character
// and "Target" shows it.
TEST_F(GmViewE2E, InputThroughTheHostWorksWhileTheStreamKeepsArriving)
{
    constexpr uint32_t kOwn = 1007;
    const std::string town = OwnTown("kv-gmview-play", kOwn);
    ASSERT_FALSE(town.empty());
    std::vector<std::string> steps;
    {
        std::ifstream in(town + "/steps.jsonl");
        for (std::string line; std::getline(in, line);)
            steps.push_back(line);
    }
    std::filesystem::remove_all(town);
    ASSERT_GT(steps.size(), 100u);

    StartInTown();
    if (HasFatalFailure()) return;
    ShowMap();
    g_ownAgent = kOwn;
    const size_t half = steps.size() / 2;
    for (size_t i = 0; i < half; ++i) {
        servers->Feed(steps[i]);
        if (i % 200 == 199)
            ASSERT_TRUE(servers->Barrier());
    }
    ASSERT_TRUE(servers->Barrier());
    ASSERT_EQ(InContext([] { return CharCliGetPlayerAgentId(); }), kOwn) << servers->Transcript();
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    AwaitNoErrorPopup(view);
    // The rest of the stream, the chat line expected in the middle of it.
    for (size_t i = half; i < half + (steps.size() - half) / 2; ++i)
        servers->Feed(steps[i]);
    servers->Expect(93, "\"!hello\", 0");
    for (size_t i = half + (steps.size() - half) / 2; i < steps.size(); ++i)
        servers->Feed(steps[i]);

    // Keys: 'I' bound to action 139, Enter to 136.
    constexpr uint32_t kVkI = 0x49, kVkReturn = 0x0D;
    InContext([&] {
        uint32_t keys[FR_KEY_SLOTS];
        for (uint32_t& k : keys)
            k = 116;
        for (const auto& [vk, action] : {std::pair<uint32_t, uint32_t>{kVkI, 139}, {kVkReturn, 136}}) {
            const uint32_t scan = HostMapVirtualKeyEx(vk, HOST_MAPVK_VK_TO_VSC, HostGetKeyboardLayout(0));
            const uint32_t key = OsKeyCodeFromMsg(vk, static_cast<HostLParam>(scan << 16));
            if (key < FR_KEY_SLOTS)
                keys[key] = action;
        }
        FrKeyMapSet(FR_KEY_SLOTS, keys);
        return 0;
    });
    const auto tap = [&](uint32_t vk) {
        ASSERT_TRUE(HostInjectKey(wnd, vk, true, false));
        Frames();
        ASSERT_TRUE(HostInjectKey(wnd, vk, false, false));
        Frames();
    };
    const bool openAtStart = Child(view, 34) != 0;
    tap(kVkI);
    EXPECT_NE(Child(view, 34) != 0, openAtStart) << "the key toggled the inventory";
    tap(kVkI);
    EXPECT_EQ(Child(view, 34) != 0, openAtStart) << "and back";

    // A chat line.
    const HFrame chat = Child(view, 12);
    ASSERT_NE(chat, 0u);
    const auto closed = [&] {
        return InContext([&] {
            uint32_t out = 0;
            FrSendMsg(chat, 66, 0, &out);
            return out;
        });
    };
    if (closed() == 0)
        InContext([&] {
            FrSendMsg(chat, 64, 0, nullptr);
            return 0;
        });
    ASSERT_EQ(closed(), 1u);
    tap(kVkReturn);
    ASSERT_EQ(closed(), 0u) << "Enter opened the chat for typing";
    for (const char c : std::string("HELLO"))
        tap(uint32_t(c));
    tap(kVkReturn);
    EXPECT_EQ(closed(), 1u) << "the sent line closed the typing window";

    // Two wheel notches over the world.
    const auto distance = [&] {
        return InContext([] {
            Vec3 eye{}, target{};
            float fov = 0;
            GmCamGetView(&eye, &target, &fov);
            return std::sqrt((eye.x - target.x) * (eye.x - target.x) + (eye.y - target.y) * (eye.y - target.y) +
                             (eye.z - target.z) * (eye.z - target.z));
        });
    };
    const std::array<float, 4> o = Outer(view);
    const auto [wx, wy] = Pixel((o[0] + o[2]) / 2, (o[1] + o[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, wx, wy));
    Frames(2);
    // Out to the farthest distance first: the camera keeps its distance
    // between views, so an earlier case may have left it near the nearest.
    for (int notch = 0; notch < 12; ++notch) {
        ASSERT_TRUE(HostInjectMouseWheel(wnd, wx, wy, -120));
        Frames(2);
    }
    Seconds(2.0f);
    const float before = distance();
    for (int notch = 0; notch < 2; ++notch) {
        ASSERT_TRUE(HostInjectMouseWheel(wnd, wx, wy, 120));
        Frames(2);
    }
    Seconds(2.0f);  // the zoom eases to its new distance
    EXPECT_NEAR(before - distance(), 187.5f, 1.0f) << before;

    // A click on the own health bar selects the own character.
    const HFrame healthBar = Child(Child(view, 108), GMSTATUS_CHILD_HEALTH);
    ASSERT_NE(healthBar, 0u);
    const std::array<float, 4> h = Outer(healthBar);
    const auto [cx, cy] = Pixel((h[0] + h[2]) / 2, (h[1] + h[3]) / 2);
    ASSERT_TRUE(HostInjectMouseMove(wnd, cx, cy));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, cx, cy, false));
    Frames(2);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, cx, cy, false));
    Frames(2);
    EXPECT_EQ(InContext([] { return AvSelectGetFirst(); }), kOwn);
    Seconds(0.5f);
    const HFrame targetStatus = Child(Child(view, 110), GMSELECT_CHILD_STATUS);
    ASSERT_NE(targetStatus, 0u);
    EXPECT_EQ(InContext([&] { return FrIsShown(targetStatus); }), 1u) << "the target shows";

    // The server met the chat line between the stream's halves, and sent
    // the rest.
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    g_ownAgent = 0;
}

// Speech bubbles and a rising text over three agents the case places in
// view of a stand-in look-at camera (StandInCamera): two stand side by side
// at one screen height, so their bubbles overlap and the frame's overlap
// pass stacks the later one over the earlier; each bubble's text is a chat
// line game_server.py sends (message 153). floater_model.py projects the
// agents with its own look-at and perspective, lays the boxes out and runs
// the overlap pass, then reads the capture: the bubble picture's body and
// tail colours where it puts each bubble, and the rising text's colour over
// its agent until 1.25 s have passed. A key turns the camera; the bubbles
// follow their agents to the model's new points.
namespace {
struct PlacedAgent {
    uint32_t agent;
    Vec3 at;
    float height;
};
constexpr PlacedAgent kFloaterAgents[3] = {{11, {0, 8, 0}, 60}, {12, {0, -8, 0}, 60}, {13, {160, 10, 0}, 40}};
constexpr uint32_t kTurnKey = 'K';
constexpr uint32_t kTurnAroundKey = 'L';
constexpr float kTurnStep = 0.35f;
constexpr uint32_t kRisingColour = 0xFF20C040;
constexpr uint32_t kBubbleSays = 845;   // "Chat"

void TurnOnKey(const EvtEvent*, const void* data)
{
    uint32_t key = 0;
    std::memcpy(&key, data, sizeof key);
    if (key == kTurnKey) g_standIn.yaw += kTurnStep;
    if (key == kTurnAroundKey) g_standIn.away = !g_standIn.away;
}
} // namespace

TEST_F(GmViewE2E, BubblesAndARisingTextFollowTheirAgentsAndStackWhereTheModelPutsThem)
{
    StartInTown();
    if (HasFatalFailure()) return;
    using Self = std::remove_pointer_t<decltype(this)>;
    struct Gone {
        Self* self;
        ~Gone()
        {
            self->InContext([] {
                EvtUnregisterHandler(EVT_KEY_DOWN, TurnOnKey);
                g_placedAgents.clear();
                g_standIn = StandInCamera{};
                return 0;
            });
        }
    } gone{this};
    InContext([] {
        for (const PlacedAgent& a : kFloaterAgents) g_placedAgents[a.agent] = {a.at, a.height};
        g_standIn.on = true;
        EvtRegisterHandler(EVT_KEY_DOWN, TurnOnKey, 1000);
        return 0;
    });
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);

    std::vector<uint16_t> says;
    InContext([&] {
        const EncodedText encoded = TextEncodeId(kBubbleSays);
        says.assign(encoded, encoded + TextLength(encoded));
        return 0;
    });
    for (const PlacedAgent& a : kFloaterAgents)
        servers->Send(153, std::to_string(a.agent) + ", \"" + ChatJsonWords(says.data(), says.size()) + "\"");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    const auto bubbleOf = [&](uint32_t agent) {
        return InContext([&] {
            int32_t id = 0;
            return GmViewDynamicChildId(0x2000000, agent, &id) ? FrGetChildById(view, id) : HFrame(0);
        });
    };
    const auto stateOf = [&](HFrame frame) {
        AtState st{};
        const bool ok = InContext([&] { return AtGetState(frame, &st); });
        return std::make_pair(ok, st);
    };
    ASSERT_TRUE(FramesUntil([&] {
        for (const PlacedAgent& a : kFloaterAgents) {
            const HFrame b = bubbleOf(a.agent);
            const auto [ok, st] = stateOf(b);
            if (b == 0 || !ok || st.shown.empty() || (st.flags & AT_F_HIDDEN) != 0) return false;
        }
        return true;
    })) << "three bubbles show their texts";
    // A rising text over the third agent, as the avatars broadcast it (the
    // fast motion: 50 units at 40 a second).
    InContext([&] {
        const AvTextMsg rising{kFloaterAgents[2].agent, 0, TextEncodeId(kBubbleSays), kRisingColour, 0, 1};
        FrUiBroadcast<AV_MSG_TEXT>(rising);
        return 0;
    });
    const HFrame risingFrame = InContext([&] {
        int32_t id = 0;
        return GmViewDynamicChildId(0x1000000, kFloaterAgents[2].agent, &id) ? FrGetChildById(view, id) : HFrame(0);
    });
    ASSERT_NE(risingFrame, 0u);

    struct Modelled {
        std::map<int, std::array<float, 4>> boxes;
        std::map<int, float> body;
        std::map<int, int> tail;
        int overlap = -1;
        long rising = -2;
        long anywhere = -1;
    };
    const auto model = [&](const std::string& png, bool withRising) {
        std::ostringstream job;
        const auto vec = [](const Vec3& v) {
            std::ostringstream o;
            o << '[' << v.x << ", " << v.y << ", " << v.z << ']';
            return o.str();
        };
        const StandInCamera cam = InContext([] { return g_standIn; });
        const std::array<float, 4> vo = Outer(view);
        job << "{\"png\": \"" << png << "\", \"camera\": {\"eye\": " << vec(cam.Eye()) << ", \"target\": "
            << vec(cam.LookAt()) << ", \"fov\": " << cam.fov << ", \"far\": " << cam.far
            << ", \"aspect\": " << float(kWidth) / float(kHeight) << "}, \"view\": [" << vo[0] << ", " << vo[1]
            << ", " << vo[2] << ", " << vo[3] << "], \"unit\": " << PixelUnit() << ", \"window\": [" << kWidth
            << ", " << kHeight << "], \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"picture\": 144538, "
            << "\"bubbles\": [";
        const char* sep = "";
        for (const PlacedAgent& a : kFloaterAgents) {
            const AtState st = stateOf(bubbleOf(a.agent)).second;
            job << sep << "{\"at\": " << vec(a.at) << ", \"height\": " << a.height << ", \"size\": ["
                << st.box.x1 - st.box.x0 << ", " << st.box.y1 - st.box.y0 << "]}";
            sep = ", ";
        }
        job << "]";
        if (withRising) {
            const uint32_t c = kRisingColour;
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%06x", c & 0xFFFFFFu);
            job << ", \"rising\": {\"at\": " << vec(kFloaterAgents[2].at) << ", \"height\": " << kFloaterAgents[2].height
                << ", \"colour\": \"" << hex << "\"}";
        }
        job << "}";
        std::istringstream out(KvRunPython(
            "import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR "')\nimport floater_model\nfloater_model.main()\n",
            job.str()));
        Modelled m;
        for (std::string word; out >> word;) {
            int i = 0;
            if (word == "box") {
                std::string first;
                out >> i >> first;
                if (first == "none") continue;
                std::array<float, 4> b{std::stof(first), 0, 0, 0};
                out >> b[1] >> b[2] >> b[3];
                m.boxes[i] = b;
            } else if (word == "body") {
                out >> i >> m.body[i];
            } else if (word == "tail") {
                out >> i >> m.tail[i];
            } else if (word == "overlap") {
                out >> m.overlap;
            } else if (word == "rising") {
                out >> m.rising;
            } else if (word == "anywhere") {
                out >> m.anywhere;
            }
        }
        return m;
    };
    // Every bubble where the model puts it: the frame at its box (the
    // game view's units), the picture's body and tail colours there, and
    // no two boxes overlapping.
    const auto check = [&](const Modelled& m, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(m.boxes.size(), 3u) << "every agent is in view";
        EXPECT_EQ(m.overlap, 0);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(kFloaterAgents[i].agent);
            const std::array<float, 4> o = Outer(bubbleOf(kFloaterAgents[i].agent));
            EXPECT_NEAR(o[0], m.boxes.at(i)[0], 0.5f);
            EXPECT_NEAR(o[1], m.boxes.at(i)[1], 0.5f);
            EXPECT_GE(m.body.at(i), 0.6f) << "the body's colour fills the bubble";
            EXPECT_EQ(m.tail.at(i), 1) << "the tail's colour under the anchor";
        }
    };

    // Past its fade-in (the first 5 % of its rise) and before its fade-out
    // (from half of it), fully opaque.
    ASSERT_TRUE(FramesUntil([&] {
        const auto [ok, st] = stateOf(risingFrame);
        return ok && (st.flags & AT_F_HIDDEN) == 0 && st.offset[1] > -15 + 0.15f * 50;
    })) << "the rising text rises";
    const Modelled first = model(Capture("floaters"), true);
    check(first, "facing the agents");
    ASSERT_EQ(first.boxes.count(1), 1u);
    EXPECT_NEAR(first.boxes.at(1)[1], first.boxes.at(0)[3], 0.01f)
        << "the second bubble of the pair at one height stacks just above the first";
    EXPECT_GT(first.rising, 20) << "the rising text's glyphs";

    // The key turns the stand-in camera: the bubbles follow their agents.
    Key(kTurnKey);
    ASSERT_EQ(InContext([] { return g_standIn.yaw; }), kTurnStep) << "the key reached the camera";
    Frames(2);
    check(model(Capture("floaters-turned"), false), "after the turn");

    // Looking the other way, the agents are behind the eye: every bubble hides,
    // keeping its place, and none of the picture shows; looking back, they
    // show again where the model puts them.
    std::vector<std::array<float, 2>> kept;
    for (const PlacedAgent& a : kFloaterAgents) {
        const AtState st = stateOf(bubbleOf(a.agent)).second;
        kept.push_back({st.position[0], st.position[1]});
    }
    Key(kTurnAroundKey);
    Frames(2);
    const Modelled behind = model(Capture("floaters-behind"), false);
    EXPECT_TRUE(behind.boxes.empty()) << "the model puts every agent behind the eye";
    EXPECT_EQ(behind.anywhere, 0) << "no bubble shows";
    for (size_t i = 0; i < 3; ++i) {
        const AtState st = stateOf(bubbleOf(kFloaterAgents[i].agent)).second;
        EXPECT_NE(st.flags & AT_F_HIDDEN, 0u) << kFloaterAgents[i].agent;
        EXPECT_EQ((std::array<float, 2>{st.position[0], st.position[1]}), kept[i]) << "untouched while hidden";
    }
    Key(kTurnAroundKey);
    Frames(2);
    check(model(Capture("floaters-back"), false), "turned back");

    // 1.25 s after it started the rising text has ended: its frame and its
    // glyphs are gone.
    Seconds(1.5f);
    EXPECT_EQ(InContext([&] { return FrIsValid(risingFrame); }), 0u) << "the rising text ended";
    EXPECT_EQ(model(Capture("floaters-risen"), true).rising, 0) << "no rising-text pixels remain";
}

// Number floaters, name plates and party labels over agents placed in view
// of the stand-in camera, which looks from the game camera's eye (so the
// distances the floaters take from that eye are the ones the case chose).
// Numbers 7, -123456 and 0 (the second close enough to the first to step
// aside from it): at about 0.6 s, floater_model.py's curves, scale,
// projection and stacking put each glyph's shown part where the capture
// holds its cell's colour of the digit picture. Name plates 1,000 and 3,000
// units from the eye darken the clear colour by their background at
// opacities 1 and 0.55; a quoted name shows its mark-up as text; a click on
// a two-line plate's name broadcasts the selection {2, agent} and one on
// its description line does not. Players 2 and 3, linked to their
// characters and put in the own party by game_server.py, get party labels
// that follow their agents.
namespace floater_plates {

struct Placed {
    uint32_t agent;
    float distance;   // from the eye
    float side, down; // the direction's turn from the view's axis (y, z)
};
constexpr float kAgentHeight = 60;
constexpr Placed kNumberAt[3] = {{41, 500, -0.05f, 0.08f}, {42, 500, -0.02f, 0.08f}, {43, 500, 0.12f, 0.08f}};
constexpr int32_t kNumberValues[3] = {7, -123456, 0};
constexpr Placed kPlateAt[3] = {{44, 1000, -0.22f, 0.2f}, {45, 3000, 0.2f, 0.2f}, {46, 1500, -0.1f, 0.12f}};
constexpr Placed kPartyAt[2] = {{1051, 800, -0.32f, 0.02f}, {1052, 800, 0.32f, 0.02f}};
constexpr Placed kPartyMoved[2] = {{1051, 800, -0.25f, 0.15f}, {1052, 800, 0.27f, -0.1f}};
constexpr uint32_t kPartyPlayers[2] = {2, 3};
constexpr uint32_t kSizePref = 100;
// A map outside instances that shows party name tags (its second word is
// not 1, none of flags 0x80010).
constexpr uint32_t kTagMap = 227;
constexpr float kPlateAlpha = 128.0f / 255.0f;   // the darker background: an order of -2

std::vector<std::array<uint32_t, 2>> g_selections;
uint32_t SelectRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_SELECT_AGENT) {
        if (const auto* s = FrUiArg<UI_MSG_SELECT_AGENT>(arg); s != nullptr) g_selections.push_back({s->w[0], s->w[1]});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

Vec3 At(const Vec3& eye, const Vec3& axis, const Placed& p)
{
    const float a = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const Vec3 d{axis.x / a, axis.y / a + p.side, axis.z / a + p.down};
    const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return Vec3{eye.x + p.distance * d.x / n, eye.y + p.distance * d.y / n, eye.z + p.distance * d.z / n};
}

} // namespace floater_plates

TEST_F(GmViewE2E, NumbersPlatesAndPartyLabelsShowWhereTheModelPutsThem)
{
    using namespace floater_plates;
    StartOnTheMap(std::string(), 0, kTagMap);
    if (HasFatalFailure()) return;
    ShowMap();
    using Self = std::remove_pointer_t<decltype(this)>;
    struct Gone {
        Self* self;
        uint32_t size, noFade;
        ~Gone()
        {
            self->InContext([this] {
                g_placedAgents.clear();
                g_standIn = StandInCamera{};
                PrefSetValue(7, size);
                PrefSetFlag(60, noFade);
                return 0;
            });
        }
    } gone{this, InContext([] { return PrefGetValue(7); }), InContext([] { return PrefGetFlag(60); })};
    const HFrame view = Enter();
    ASSERT_NE(view, 0u);
    // Windows an earlier case left open come back with the view: closed,
    // they leave the world in sight.
    InContext([&] {
        for (uint32_t i = 0; i < GMVIEW_WINDOW_COUNT; ++i)
            if (FrGetChildById(view, GMVIEW_WINDOW_FIRST_CHILD + int32_t(i)) != 0) GmViewOpenWindow(view, i, 0, 0);
        return 0;
    });
    Frames(2);

    // The stand-in looks from the game camera's eye along (400, 0, 180).
    const Vec3 eye = InContext([] {
        Vec3 e{}, target{};
        float fov = 0;
        GmCamGetView(&e, &target, &fov);
        return e;
    });
    const Vec3 axis{400, 0, 180};
    const auto place = [&](const Placed& p) { g_placedAgents[p.agent] = {At(eye, axis, p), kAgentHeight}; };
    const HFrame recorder = InContext([&] {
        g_standIn.on = true;
        g_standIn.target = Vec3{eye.x + axis.x, eye.y + axis.y, eye.z + axis.z};
        g_standIn.distance = axis.x;
        g_standIn.rise = axis.z;
        PrefSetValue(7, kSizePref);
        PrefSetFlag(60, 0);
        for (const Placed& p : kNumberAt) place(p);
        for (const Placed& p : kPlateAt) place(p);
        for (const Placed& p : kPartyAt) place(p);
        g_selections.clear();
        const HFrame r = FrCreate(view, 0, 0x7FFE, SelectRecorder, 0, nullptr);
        FrRegisterMsg(r, UI_MSG_SELECT_AGENT);
        return r;
    });
    ASSERT_NE(recorder, 0u);

    // Players 2 and 3: their records name their characters, the characters
    // are made (radius 20 and 10 as float bits, allegiance 1), and the own
    // party takes them in.
    servers->Send(451, "3");
    servers->Send(452, "3");
    servers->Send(419, "3, 1");
    for (int i = 0; i < 2; ++i) {
        const std::string player = std::to_string(kPartyPlayers[i]), agent = std::to_string(kPartyAt[i].agent);
        servers->Send(77, player + ", " + agent + ", 0, 0, 0, 0, \"Member" + player + "\"");
        servers->Send(21, agent + ", " + std::to_string(0x30000000u | kPartyPlayers[i]) +
                              ", 1, 0, [0.0, 0.0], 0, [1.0, 0.0], 0, [0.0], [1.0], 1101004800, 1, 1092616192, 0, 0, 0, 0, "
                              "[0.0, 0.0], [0.0, 0.0], 0, 0, [0.0, 0.0], 0");
        servers->Send(444, "3, " + player + ", 0");
    }
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
    const auto childOf = [&](uint32_t base, uint32_t agent) {
        return InContext([&] {
            int32_t id = 0;
            return GmViewDynamicChildId(base, agent, &id) ? FrGetChildById(view, id) : HFrame(0);
        });
    };
    const auto stateOf = [&](HFrame frame) {
        AtState st{};
        const bool ok = InContext([&] { return AtGetState(frame, &st); });
        return std::make_pair(ok, st);
    };
    ASSERT_TRUE(FramesUntil([&] {
        for (const Placed& p : kPartyAt)
            if (childOf(GMVIEW_CHILD_NAME_TAG, p.agent) == 0) return false;
        return true;
    })) << "both players' party labels are made";

    // The plates: the first with a quoted name, the third with a second line.
    const std::u16string shown = u"<a=1 color=@Quest>x</a>";
    std::u16string quoted = u"<quote=";
    for (const char c : std::to_string(shown.size())) quoted += char16_t(c);
    quoted += u">" + shown;
    // Names as the label's builder hands them over: encoded texts of one
    // literal (string 8).
    std::vector<uint16_t> names[3], desc;
    InContext([&] {
        const auto literal = [](const char16_t* plain, std::vector<uint16_t>* out) {
            const TextParam p = TextParam::String(7, plain);
            const EncodedText e = TextEncodeIdPairs(8, &p, 1);
            out->assign(e, e + TextLength(e) + 1);
        };
        literal(quoted.c_str(), &names[0]);
        literal(u"Far Away Person", &names[1]);
        literal(u"Two Lines", &names[2]);
        literal(u"The description", &desc);
        return 0;
    });
    InContext([&] {
        for (int i = 0; i < 3; ++i) {
            const AvLabelMsg label{kPlateAt[i].agent, 1, 1, names[i].data(), -2, 0xFFFFFFFFu, 0, 0,
                                   i == 2 ? desc.data() : nullptr, 0xFFFFFFFFu, 0};
            FrUiBroadcast<AV_MSG_LABEL_SHOW>(label);
        }
        // The numbers, all made in one frame, as the avatars raise them
        // once the view handed them the eye.
        Vec3 e{}, target{};
        float fov = 0;
        GmCamGetView(&e, &target, &fov);
        AvSetEye(&e, &target);
        for (int i = 0; i < 3; ++i) {
            const AvFloatMsg number{kNumberAt[i].agent, 0, nullptr, 0, 0, 0, 0, 0, 0, kNumberValues[i]};
            FrUiBroadcast<AV_MSG_VALUE>(number);
        }
        return 0;
    });
    HFrame numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        numbers[i] = childOf(0x1000000, kNumberAt[i].agent);
        ASSERT_NE(numbers[i], 0u) << kNumberValues[i];
    }
    // On the manual clock to about 0.6 s.
    for (int step = 0; step < 40 && stateOf(numbers[0]).second.elapsed < 0.55f; ++step) {
        HostClockAdvance(100 - 16);
        Frames(1);
    }
    const std::string png = Capture("numbers-plates");
    float elapsed[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto [ok, st] = stateOf(numbers[i]);
        ASSERT_TRUE(ok) << kNumberValues[i] << " still shows";
        ASSERT_EQ(st.flags & AT_F_HIDDEN, 0u) << kNumberValues[i];
        elapsed[i] = st.elapsed;
    }
    EXPECT_NEAR(elapsed[0], 0.6f, 0.1f);

    HFrame plates[3] = {}, labels[2] = {};
    for (int i = 0; i < 3; ++i) {
        plates[i] = childOf(0x3000000, kPlateAt[i].agent);
        ASSERT_NE(plates[i], 0u);
    }
    for (int i = 0; i < 2; ++i) labels[i] = childOf(GMVIEW_CHILD_NAME_TAG, kPartyAt[i].agent);

    const auto vec = [](const Vec3& v) {
        std::ostringstream o;
        o << '[' << v.x << ", " << v.y << ", " << v.z << ']';
        return o.str();
    };
    const auto model = [&](const std::string& capture, const Placed (&party)[2], bool fade = true) {
        const StandInCamera cam = InContext([] { return g_standIn; });
        const Vec3 gameEye = InContext([] {
            Vec3 e{}, target{};
            float fov = 0;
            GmCamGetView(&e, &target, &fov);
            return e;
        });
        const std::array<float, 4> vo = Outer(view);
        std::ostringstream job;
        job.precision(9);
        job << "{\"png\": \"" << capture << "\", \"camera\": {\"eye\": " << vec(cam.Eye()) << ", \"target\": "
            << vec(cam.LookAt()) << ", \"fov\": " << cam.fov << ", \"far\": " << cam.far
            << ", \"aspect\": " << float(kWidth) / float(kHeight) << "}, \"view\": [" << vo[0] << ", " << vo[1] << ", "
            << vo[2] << ", " << vo[3] << "], \"unit\": " << PixelUnit() << ", \"window\": [" << kWidth << ", "
            << kHeight << "], \"art\": \"" KV_SOURCE_DIR "/Tools/UiContent/art.json\", \"eye\": " << vec(gameEye)
            << ", \"text_scale\": " << InContext([] { return FrGetTextScale(); }) << ", \"size_pref\": " << kSizePref
            << ", \"numbers\": [";
        for (int i = 0; i < 3; ++i)
            job << (i ? ", " : "") << "{\"at\": " << vec(At(eye, axis, kNumberAt[i])) << ", \"height\": " << kAgentHeight
                << ", \"value\": " << kNumberValues[i] << ", \"elapsed\": " << elapsed[i] << "}";
        job << "], \"plates\": [";
        for (int i = 0; i < 2; ++i) {
            const std::array<float, 4> o = Outer(plates[i]);
            job << (i ? ", " : "") << "{\"at\": " << vec(At(eye, axis, kPlateAt[i])) << ", \"rect\": [" << o[0] << ", "
                << o[1] << ", " << o[2] << ", " << o[3] << "], \"alpha\": " << kPlateAlpha
                << ", \"fade\": " << (fade ? "true" : "false") << "}";
        }
        job << "], \"labels\": [";
        for (int i = 0; i < 2; ++i)
            job << (i ? ", " : "") << "{\"at\": " << vec(At(eye, axis, party[i])) << ", \"height\": " << kAgentHeight
                << "}";
        job << "]}";
        return KvRunPython("import sys\nsys.path.insert(0, '" KV_GAMEVIEW_E2E_DIR
                           "')\nimport floater_model\nfloater_model.numbers_main()\n",
                           job.str());
    };
    // The party label's frame is its measure, centred 1.5 units under and
    // left of its anchor (the box is 3 units larger).
    const auto checkLabels = [&](const std::string& out) {
        std::istringstream in(out);
        int labelsSeen = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            std::string word;
            int i = 0;
            float x = 0, y = 0;
            if (!(l >> word >> i) || word != "label") continue;
            ASSERT_TRUE(l >> x >> y) << line;
            ++labelsSeen;
            const std::array<float, 4> o = Outer(labels[i]);
            const std::array<float, 4> vo = Outer(view);
            EXPECT_NEAR((o[0] + o[2]) / 2 - vo[0], x - 1.5f, 0.5f) << line;
            EXPECT_NEAR((o[1] + o[3]) / 2 - vo[1], y - 1.5f, 0.5f) << line;
            EXPECT_EQ(InContext([&] { return FrIsShown(labels[i]); }), 1u) << line;
        }
        EXPECT_EQ(labelsSeen, 2) << out;
    };

    ASSERT_NE(labels[0], 0u);
    ASSERT_NE(labels[1], 0u);
    const std::string out = model(png, kPartyAt);
    SCOPED_TRACE(out);
    {
        std::istringstream in(out);
        int glyphs = 0, plateLines = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            std::string word;
            int i = 0;
            l >> word >> i;
            if (word == "box") {
                std::array<float, 4> b{};
                l >> b[0] >> b[1] >> b[2] >> b[3];
                const AtBox box = stateOf(numbers[i]).second.box;
                EXPECT_NEAR(box.x0, b[0], 0.5f) << line;
                EXPECT_NEAR(box.y0, b[1], 0.5f) << line;
                EXPECT_NEAR(box.x1, b[2], 0.5f) << line;
            } else if (word == "glyph") {
                int k = 0, hit = 0;
                l >> k >> hit;
                ++glyphs;
                EXPECT_EQ(hit, 1) << line;
            } else if (word == "plate") {
                float opacity = 0;
                int ok = 0;
                l >> opacity >> ok;
                ++plateLines;
                EXPECT_EQ(ok, 1) << line;
            }
        }
        EXPECT_EQ(glyphs, 2 + 6 + 1) << "every glyph of 7, -123456 and 0";
        EXPECT_EQ(plateLines, 2);
    }
    checkLabels(out);

    // The quoted name shows the mark-up as text: the name line is as wide
    // as the literal laid out in its font, not as the one "x" it would
    // make of it.
    const HFrame quotedName = Child(plates[0], 0);
    ASSERT_NE(quotedName, 0u);
    const std::array<float, 3> widths = InContext([&] {
        const auto measure = [&](const char16_t* text) {
            const float offered[4] = {0, 0, 1000, 100};
            float size[2] = {};
            FrMeasureText(quotedName, text, -1, offered, 1, -1, 0, nullptr, size);
            return size[0];
        };
        const float offered[2] = {400, 100};
        float size[2] = {};
        FrMeasure(quotedName, offered, size);
        return std::array<float, 3>{size[0], measure(shown.c_str()), measure(u"x")};
    });
    EXPECT_NEAR(widths[0], widths[1], 2.0f) << "the name line holds the literal";
    EXPECT_GT(widths[1], 10 * widths[2]);

    // A click on the two-line plate's name selects its agent; one on its
    // description line, more than 10 units under the name, does not.
    const std::array<float, 4> p = Outer(plates[2]);
    const HFrame nameLine = Child(plates[2], 0);
    const std::array<float, 4> n = Outer(nameLine);
    ASSERT_GT(n[1] - p[1], 14.0f) << "the description line is more than 10 units under the name";
    Click((p[0] + p[2]) / 2, (n[1] + n[3]) / 2);
    Frames(2);
    ASSERT_EQ(g_selections.size(), 1u);
    EXPECT_EQ(g_selections[0], (std::array<uint32_t, 2>{2, kPlateAt[2].agent}));
    Click((p[0] + p[2]) / 2, p[1] + 2);
    Frames(2);
    EXPECT_EQ(g_selections.size(), 1u) << "the description line takes no click";

    // Preference 60 on: every plate is opaque and stays so; off, the far
    // one fades again.
    const auto platesOk = [&](const std::string& out) {
        std::istringstream in(out);
        int ok = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream l(line);
            std::string word;
            int i = 0, hit = 0;
            float opacity = 0;
            if (l >> word >> i >> opacity >> hit && word == "plate") ok += hit;
        }
        return ok;
    };
    InContext([] {
        PrefSetFlag(60, 1);
        return 0;
    });
    Frames(2);
    EXPECT_EQ(platesOk(model(Capture("plates-opaque"), kPartyAt, false)), 2) << "preference 60 on";
    InContext([] {
        PrefSetFlag(60, 0);
        return 0;
    });
    Frames(2);
    EXPECT_EQ(platesOk(model(Capture("plates-fading"), kPartyAt)), 2) << "preference 60 off";

    // The players' agents move: their labels follow.
    InContext([&] {
        for (const Placed& m : kPartyMoved) place(m);
        return 0;
    });
    Frames(2);
    checkLabels(model(Capture("labels-moved"), kPartyMoved));
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();
}
