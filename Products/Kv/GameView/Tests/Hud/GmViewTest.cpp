// The game view on the frame framework over the graphics fake: the window
// registry (its 57 rows transcribed here from the design's table), the
// title hints, the hide mask, the HUD panel placement, the map title label,
// the error popup, the world-map overlay and the cut-scene opening.
#include "Products/Kv/GameView/GmSkBar.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/GmBlurb.h"
#include "Products/Kv/GameView/GmPopup.h"
#include "Products/Kv/GameView/GmUnlockBlurb.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/PostProc.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/GameView/GmWeaponBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "Base/rtl/File.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/UiCtl/GmMapKind.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "TestSupport/KvTest.h"

// A fake of the map kind, set by the tests.
namespace {
// The fake below ignores the map it is asked about and answers with this value. A test must set it
// before CreateView, because whether a title label appears is checked straight after the view is
// made.
uint32_t g_mapKind = 0;
} // namespace

// Defined at global scope so that calls from the view's own sources link to it. Inside the unnamed
// namespace it would be a separate local function and those calls would not reach it.
uint32_t GmGetMapKind(uint32_t) { return g_mapKind; }

namespace {
// Invitation counts by the kind number passed in. A zero count gives no chat line: the alliance
// test sets entries 0 and 2 and expects two lines, none for entry 1.
uint32_t g_alliance[3] = {};
} // namespace
// A kind of 3 or more answers 0 instead of reading past the three entries.
uint32_t GuCliGetInvitationCount(uint32_t n) { return n < 3 ? g_alliance[n] : 0; }

// The hovered avatar's type and allegiance, and the cursor calls.
namespace {
// Agents without an entry answer 0 for both type and allegiance, so a test lists just the agents
// it hovers or selects.
std::map<uint32_t, std::pair<uint32_t, uint32_t>> g_avatarKinds;   // agent -> {type, allegiance}
std::vector<std::string> g_cursor;
} // namespace
uint32_t AvGetType(uint32_t agent)
{
    // Looked up with find because operator[] would insert a {0, 0} entry for an agent that is
    // merely asked about.
    const auto it = g_avatarKinds.find(agent);
    return it != g_avatarKinds.end() ? it->second.first : 0;
}
uint32_t AvGetCharAllegiance(uint32_t agent)
{
    const auto it = g_avatarKinds.find(agent);
    return it != g_avatarKinds.end() ? it->second.second : 0;
}
// Player characters as scripted here (the avatars' own answer besides).
namespace {
// Agents that count as players without having player data of their own. The trade button test
// leaves agent 61 out so that it stands for an NPC.
std::set<uint32_t> g_playerChars;
} // namespace
uint32_t AvIsCharPlayer(uint32_t agent)
{
    // The conditional operator binds looser than ||, so this reads as (listed here, or has player
    // data) ? 1 : 0.
    return g_playerChars.count(agent) != 0 || AvGetCharPlayerData(agent) != nullptr ? 1 : 0;
}
void FrSetCursorImage(HFrame, const char16_t* name, uint32_t, uint32_t)
{
    // The image name is an encoded file id and not readable text. Decoding it back to its number
    // lets a test expect "image 9077".
    g_cursor.push_back("image " + std::to_string(FileIdDecode(name, nullptr)));
}
void FrClearCursor(HFrame) { g_cursor.push_back("clear"); }

// The icon caches' overlay list and release, recorded.
void UiIconCreateOverlayList() { HudFake().calls.push_back("UiIconCreateOverlayList()"); }
// Recorded so that the destroy test can check that the icon caches are released exactly once when
// the view goes.
void UiIconReleaseAll() { HudFake().calls.push_back("UiIconReleaseAll()"); }

// The frame step's neighbours, recorded in order among the kit's calls.
void GcPollConnection() { HudFake().calls.push_back("GcPollConnection()"); }
// Just the call is recorded, not the positions. The name starts with "Av" like the avatar passes,
// so DrawCalls has to leave it out by hand: it belongs to the frame step and not to the world
// draw.
void AvSetEye(const Vec3*, const Vec3*) { HudFake().calls.push_back("AvSetEye()"); }
void AtFramePass() { HudFake().calls.push_back("AtFramePass()"); }

// The world draw's neighbours, recorded in order among the kit's calls: the
// map's passes and light zones, the avatars' view models (two made-up
// handles, never dereferenced), the model view stack and the
// post-processing pass. The draw list reports work when asked to.
namespace {
// MapBuildDrawList hands this on as its work answer, and it comes back as the third number of the
// recorded PostProcRender call. That makes the path from the draw list to the post-processing draw
// visible.
bool g_drawWork = false;
// The clear colour from the latest PostProcRender call, or 0 when that call passed none.
uint32_t g_clearColour = 0;
// Multiples of 16 give distinct non-zero handle values: FakeModel(3) is 48, FakeModel(4) is 64 and
// FakeModel(5) is 80.
HGrModel FakeModel(uintptr_t n) { return reinterpret_cast<HGrModel>(n * 16); }
} // namespace
void MapPrepareView(const Vec3&, const Vec3&, float, const Vec3&, Vec3* direction)
{
    // The direction is an output, so the fake must fill it in for the caller to go on with a
    // defined unit vector.
    HudFake().calls.push_back("MapPrepareView");
    *direction = Vec3{0, 1, 0};
}
void MapSelectLightZone(uint32_t kind) { HudFake().calls.push_back("MapSelectLightZone(" + std::to_string(kind) + ")"); }
// The avatars' run: two references of its own to one model, as the avatar
// manager hands them out (the caller closes them). When a test asks, a
// footprint's and a projectile's made-up model (their owners', never to be
// closed by the view) surround the run.
namespace {
class CGmViewTestModel : public CRefCounted {};
// Made on first use and then kept across tests. Its own reference keeps the model alive when a
// view closes its run, and gives the reference count its resting value of 1.
HHandle g_avatarSource = 0;
bool g_avatarNeighbours = false;
HHandle GmViewTestAvatarSource()
{
    // Later calls give back the same handle, so the references of successive runs add up on one
    // model and a run left open shows in its count.
    if (g_avatarSource == 0)
        g_avatarSource = HandleCreate(new CGmViewTestModel, u"HGrModel", 0, nullptr, nullptr);
    return g_avatarSource;
}
} // namespace
void AvCollectModels(TArray<HHandle>* list, uint32_t* start, float, uint32_t* count)
{
    HudFake().calls.push_back("AvCollectModels");
    // With neighbours on and an empty list, the list ends as {64, run, run, 80} with start 1 and
    // count 2. A view that closed handles from index 0, or up to the list's end, would close a
    // made-up handle it does not own. The start is read after this first Add for that reason.
    if (g_avatarNeighbours)
        list->Add(FakeModel(4));
    *start = list->Count();
    // Each duplicate adds one reference, so a run held open takes the model's count from 1 to 3.
    list->Add(HandleDuplicate(GmViewTestAvatarSource()));
    list->Add(HandleDuplicate(GmViewTestAvatarSource()));
    *count = 2;
    if (g_avatarNeighbours)
        list->Add(FakeModel(5));
}
void GrModelsSetCurrentLightZone(uint32_t count, const HGrModel*)
{
    // The count tells which models were lit: 2 is the avatars' run alone.
    HudFake().calls.push_back("GrModelsSetCurrentLightZone(" + std::to_string(count) + ")");
}
void ModelPushView() { HudFake().calls.push_back("ModelPushView"); }
void ModelPopView() { HudFake().calls.push_back("ModelPopView"); }
void MapUpdateViewModels(uint32_t count, const HGrModel*, float)
{
    // The reflection pass is told apart by its count. The order test expects 0 here, meaning that
    // the avatars were left out of it.
    HudFake().calls.push_back("MapUpdateViewModels(" + std::to_string(count) + ")");
}
void MapBuildDrawList(TArray<HGrModel>* list, TArray<HGrModel>* second, float, uint32_t* work, uint8_t* state)
{
    // The first number is the list's length on arrival. In the order test it is 2, the avatars'
    // run, since this fake adds its own model to the second list and not to the first.
    HudFake().calls.push_back("MapBuildDrawList(" + std::to_string(list->Count()) + ", " +
                              std::to_string(second != nullptr) + ")");
    // One model in the second list is what makes the second number of PostProcRender 1.
    second->Add(FakeModel(3));
    *work = g_drawWork ? 1 : 0;
    // The fog colour's bytes: red, green, blue, alpha.
    state[0] = 90;
    // Bytes 90, 160, 235 and 255 are 0x5A, 0xA0, 0xEB and 0xFF. As an ARGB word that is
    // 0xFF5AA0EB, the clear colour the order test expects, so a swapped red and blue would show.
    state[1] = 160;
    state[2] = 235;
    state[3] = 255;
}
uint32_t GrDeviceFlush(HGrDevice)
{
    HudFake().calls.push_back("GrDeviceFlush");
    return 1;
}
void PostProcRender(uint32_t sceneCount, const HGrModel*, uint32_t otherCount, const HGrModel*, uint32_t work,
                    const uint32_t* clearColour)
{
    // Copied by value, so the test can compare the colour after the draw has returned.
    g_clearColour = clearColour != nullptr ? *clearColour : 0;
    HudFake().calls.push_back("PostProcRender(" + std::to_string(sceneCount) + ", " + std::to_string(otherCount) +
                              ", " + std::to_string(work) + ")");
}

namespace {

// The registry as the design's table gives it: window name, dialog flags,
// style, remember, title, key action, start-menu entry, preference slot.
struct Row {
    // Three columns have values that mean "none" in the tests below: entry 17 keeps a window from
    // being reopened, slot 101 saves no position, and title 99835 leaves the inventory window
    // without a title.
    const char16_t* name;
    uint32_t dialog, style, remember, title, action, entry, slot;
};
// The order matters, since tests name rows by index. A window's child id is 17 plus its index:
// Attributes is row 8 and child 25, Friends is row 13 and child 30, Vendor is row 54 and child 71.
// Moving a row would shift those ids and break the tests that use them.
const Row kTable[57] = {
    {u"AgentCommander0", 0x63, 0x20, 1, 99835, 220, 17, 50},   {u"AgentCommander1", 0x63, 0x20, 1, 99835, 221, 17, 51},
    {u"AgentCommander2", 0x63, 0x20, 1, 99835, 222, 17, 52},   {u"AgentCommander3", 0x63, 0x20, 1, 99835, 258, 17, 93},
    {u"AgentCommander4", 0x63, 0x20, 1, 99835, 259, 17, 94},   {u"AgentCommander5", 0x63, 0x20, 1, 99835, 260, 17, 95},
    {u"AgentCommander6", 0x63, 0x20, 1, 99835, 261, 17, 96},   {u"Announcement", 0x59, 0x20, 0, 823, 262, 17, 101},
    {u"Attributes", 0x59, 0x20, 1, 706, 138, 1, 53},           {u"AutoTourn", 0x59, 0x20, 0, 99835, 262, 17, 54},
    {u"DeckBuilder", 0x59, 0x20, 1, 99835, 143, 2, 55},        {u"Dye", 0x59, 0x20, 0, 56399, 262, 17, 56},
    {u"FeatBoard", 0x59, 0x20, 0, 99835, 262, 17, 101},        {u"Friends", 0x59, 0x20, 1, 1343, 185, 4, 57},
    {u"Guild", 0x59, 0x20, 1, 1344, 186, 5, 58},               {u"HairStyle", 0x41, 0x20, 0, 84433, 262, 17, 59},
    {u"HelpGuide", 0x59, 0x20, 1, 69097, 228, 6, 60},          {u"Inventory", 0x41, 0x20, 1, 99835, 139, 7, 61},
    {u"InvAccount", 0x41, 0x20, 0, 795, 262, 17, 62},          {u"InvAggregate", 0x41, 0x20, 1, 843, 184, 0, 63},
    {u"InvAuxiliary", 0x41, 0, 0, 802, 262, 17, 64},           {u"InvEquipSet", 0x41, 0x20, 0, 1161, 262, 17, 101},
    {u"InvUpgrade", 0x41, 0x30, 0, 39909, 262, 17, 90},        {u"MapWindow", 0x59, 0x20, 1, 99835, 182, 9, 65},
    {u"MercenaryRoster", 0x41, 0x20, 0, 93655, 262, 17, 101},  {u"NPCInteract", 0x01, 0x20, 0, 99835, 262, 17, 101},
    {u"ObserveSelect", 0x59, 0x20, 1, 827, 194, 10, 67},       {u"PartyBattle", 0x59, 0x20, 0, 99835, 262, 17, 70},
    {u"PartyMinions", 0x59, 0x20, 1, 88052, 253, 17, 92},      {u"PartySearch", 0x59, 0x20, 1, 52266, 191, 14, 72},
    {u"PetCommanderPlayer", 0x63, 0x20, 0, 99835, 223, 17, 73}, {u"PetCommanderHero0", 0x63, 0x20, 0, 99835, 224, 17, 74},
    {u"PetCommanderHero1", 0x63, 0x20, 0, 99835, 225, 17, 75}, {u"PetCommanderHero2", 0x63, 0x20, 0, 99835, 226, 17, 76},
    {u"PetCommanderHero3", 0x63, 0x20, 0, 99835, 254, 17, 97}, {u"PetCommanderHero4", 0x63, 0x20, 0, 99835, 255, 17, 98},
    {u"PetCommanderHero5", 0x63, 0x20, 0, 99835, 256, 17, 99}, {u"PetCommanderHero6", 0x63, 0x20, 0, 99835, 257, 17, 100},
    {u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, 17, 77},     {u"Quest", 0x59, 0x20, 1, 1116, 142, 15, 78},
    {u"Salvage", 0x41, 0x30, 0, 38526, 262, 17, 79},           {u"ScoreChart", 0x59, 0x20, 1, 1151, 189, 16, 80},
    {u"SelectMission", 0x59, 0x20, 0, 836, 262, 17, 82},       {u"DlgSkillCapture", 0x59, 0x20, 0, 860, 262, 17, 101},
    {u"DlgSkillPlace", 0x01, 0x20, 0, 99835, 262, 17, 101},    {u"SkillTome", 0x59, 0x20, 0, 99835, 262, 17, 83},
    {u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, 17, 101},  {u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, 17, 101},
    {u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, 17, 84},   {u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, 17, 84},
    {u"TempltManage", 0x59, 0x20, 0, 54203, 211, 17, 86},      {u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, 17, 87},
    {u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, 17, 88},   {u"DlgTrade", 0x41, 0x20, 0, 99835, 262, 17, 89},
    {u"Vendor", 0x59, 0x20, 0, 99835, 262, 17, 101},           {u"NPCInteract", 0x41, 0x20, 0, 99835, 262, 17, 101},
    {u"Vote", 0x00, 0x30, 0, 99835, 262, 17, 101},
};

// Chat lines as the chat panel would receive them: channel and readable text.
std::vector<std::pair<uint32_t, std::string>> g_chat;
// A frame procedure for a hidden listener frame. The frame has to be registered for
// UI_MSG_CHAT_LINE before the action under test, otherwise the lines sent meanwhile are not
// collected.
uint32_t ChatListener(const FrMsgRecord* r, uintptr_t arg, void*)
{
    // The argument is a chat line record for this message alone, so it is cast after the check.
    // The listener's other frame messages pass through here too.
    if (r->message == UI_MSG_CHAT_LINE) {
        const auto* line = reinterpret_cast<const StateMsgChatLine*>(arg);
        // The encoded line becomes readable text on arrival, for example "id(32923, num1=7)", so
        // nothing depends on the sender's record after the message.
        g_chat.emplace_back(line->channel, HudTextDump({HudWords(line->line)}).at(0));
    }
    return 0;
}

// Returns a std::u16string so that comparisons go by characters and not by address.
std::u16string Title(HFrame frame) { return FrGetTitle(frame); }
std::u16string Hint(HFrame frame) { return FrGetTitleHint(frame); }

// Shared ground for the view tests. SetUp brings up the kit, picks a map, clears the fakes and
// enters the map, but leaves the view to the test. Much of what the view does is fixed while it is
// created, so a test first sets the map, instance, preferences and heroes it needs and then calls
// CreateView.
class GmViewTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        // A map whose title is not waiting for the guild client.
        for (kTown = 1; kTown < CONST_MISSION_COUNT; ++kTown) {
            // Takes the first mission from id 1 up that passes the four conditions, so the tests
            // depend on the properties of the map and not on one fixed id.
            const ConstMissionRecord* m = ConstGetMission(kTown);
            if (m->mapType != 4 && m->mapType != 14 && m->value10 == 0 && m->name != 0)
                break;
        }
        // If no mission fits, the loop ends with kTown equal to the count, which is no valid id. A
        // fatal failure in SetUp keeps googletest from running the test body with it.
        ASSERT_LT(kTown, CONST_MISSION_COUNT);
        // The person notices the view ticks live with the front end's UI context.
        GmPersonCreateCollector();
        // These globals outlive a test, so what one test set would otherwise reach the next when
        // they share a process.
        g_mapKind = 0;
        g_alliance[0] = g_alliance[1] = g_alliance[2] = 0;
        g_chat.clear();
        g_avatarKinds.clear();
        g_playerChars.clear();
        g_cursor.clear();
        g_drawWork = false;
        g_avatarNeighbours = false;
        // An outside map of the own player; the view is not created yet.
        HudEnterMap(kTown, 1, 0, 0);
        // Agent 50 becomes the player's own. Tests that need somebody else use other numbers, such
        // as 51 for a foreign buff or 60 to 63 for selections.
        HudSetOwnCharacter(1, kOwnAgent);
    }
    void TearDown() override
    {
        // Several tests destroy the view themselves and leave its old handle in this member, so a
        // non-zero value is not enough and the frame must still be valid. The view goes first,
        // while the kit and the person collector that its frame steps use still stand.
        if (view != 0 && FrIsValid(view) != 0)
            FrDestroy(view);
        view = 0;
        HudKitTest::TearDown();
        GmPersonDestroyCollector();
    }

    // Creates the view and runs one frame, so a test starts after the first step and the first
    // world draw. Passing 1 opens the world in a cut-scene, which holds back the HUD and the map
    // title.
    HFrame CreateView(uint32_t connectFlags = 0)
    {
        // The view receives a pointer to the flags. Keeping them in a member keeps that pointer
        // valid after this function returns.
        connect = connectFlags;
        view = FrCreate(parent, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&connect), nullptr);
        Step();
        return view;
    }

    // The display text of an encoded text as a caption would show it.
    std::u16string Decoded(EncodedText text)
    {
        // The text goes through a hidden frame's title, the same route as a real caption, so
        // expected and actual strings are formatted alike. The result is copied out before the
        // frame is destroyed.
        const HFrame scratch = FrCreate(root, FR_STYLE_HIDDEN, 999, nullptr, 0, nullptr);
        FrSetTitle(scratch, text);
        std::u16string out = FrGetTitle(scratch);
        FrDestroy(scratch);
        return out;
    }

    // Not a constant despite its spelling: SetUp searches for it anew before each test.
    uint32_t kTown = 0;
    static constexpr uint32_t kOwnAgent = 50;
    uint32_t connect = 0;
    HFrame view = 0;
};

// Registry ------------------------------------------------------------------------------

TEST_F(GmViewTest, TheRegistryHoldsTheDesignsFiftySevenRows)
{
    // Compares the registry field by field with the transcribed table. SCOPED_TRACE names the
    // failing index, which is the same number GmViewOpenWindow takes.
    for (uint32_t i = 0; i < 57; ++i) {
        SCOPED_TRACE(i);
        const GmViewWindowRow& row = GmViewGetWindowRow(i);
        // Both names are pointers to characters. Wrapping them in strings compares the text, where
        // a plain comparison would compare addresses.
        EXPECT_EQ(std::u16string(row.name), std::u16string(kTable[i].name));
        EXPECT_EQ(row.dialogFlags, kTable[i].dialog);
        EXPECT_EQ(row.style, kTable[i].style);
        EXPECT_EQ(row.remember, kTable[i].remember);
        EXPECT_EQ(row.title, kTable[i].title);
        EXPECT_EQ(row.action, kTable[i].action);
        EXPECT_EQ(row.entry, kTable[i].entry);
        EXPECT_EQ(row.slot, kTable[i].slot);
        // The query function must agree with the remember column, since a test or caller may use
        // either.
        EXPECT_EQ(GmViewWindowRemembersState(i), kTable[i].remember);
    }
    // The two NPC interaction rows share a name but not a procedure; the
    // vendor rows share a procedure.
    EXPECT_NE(GmViewGetWindowRow(25).proc, GmViewGetWindowRow(55).proc);
    EXPECT_EQ(GmViewGetWindowRow(54).proc, GmViewGetWindowRow(55).proc);
    // Fixes which procedure belongs to which of the two rows named NPCInteract: row 25 has its
    // own, while row 55 has the one used by Vendor in row 54.
    EXPECT_EQ(GmViewGetWindowRow(25).proc, &NpcInteractWindowProc);
}

TEST_F(GmViewTest, OpeningActivatesAnOpenWindowRecreatesWithAParameterAndWritesTheShownBitEveryCall)
{
    CreateView();
    // Row 8 is Attributes, so the window appears as child 25 and its shown bit lives in slot 53.
    // The arguments are the view, the row, 1 to open or 0 to close, and the window's parameter.
    const HFrame attributes = GmViewOpenWindow(view, 8, 1, 0);
    ASSERT_NE(attributes, 0u);
    EXPECT_EQ(FrGetChildId(attributes), 25);
    EXPECT_EQ(FrGetParent(attributes), view);
    EXPECT_EQ(FrHasProc(attributes, UiCtlDlgProc), 1u);
    EXPECT_EQ(FrTestStyle(attributes, 0xFFFFFFFFu) & 0x20, 0x20u);
    Step();
    EXPECT_EQ(Title(attributes), u"T706{}");
    EXPECT_EQ(PrefIsWindowShown(53), 1u);
    // prefShowWrites counts writes and not changes. It has to reach 2 after the second call even
    // though the bit was already set.
    EXPECT_EQ(HudFake().prefShowWrites[53], 1u);

    // Parameter 0: the same frame, activated; the shown bit written again.
    EXPECT_EQ(GmViewOpenWindow(view, 8, 1, 0), attributes);
    EXPECT_EQ(FrIsValid(attributes), 1u);
    EXPECT_EQ(HudFake().prefShowWrites[53], 2u);

    // A parameter recreates it.
    const HFrame again = GmViewOpenWindow(view, 8, 1, 7);
    EXPECT_NE(again, attributes);
    // The old frame is gone and the new one holds the same child id, so one row has one window at
    // a time.
    EXPECT_EQ(FrIsValid(attributes), 0u);
    EXPECT_EQ(FrGetChildById(view, 25), again);

    // Closing destroys it and clears the bit; a row that does not remember
    // writes nothing.
    EXPECT_EQ(GmViewOpenWindow(view, 8, 0, 0), 0u);
    EXPECT_EQ(FrGetChildById(view, 25), 0u);
    EXPECT_EQ(PrefIsWindowShown(53), 0u);
    GmViewOpenWindow(view, 9, 1, 0);
    GmViewOpenWindow(view, 9, 0, 0);
    // AutoTourn, row 9 with slot 54, has remember 0. Asking with count() shows that there was no
    // write at all, where reading the entry with operator[] would create it.
    EXPECT_EQ(HudFake().prefShowWrites.count(54), 0u);

    // Notification 1 from a window closes it.
    const HFrame friends = GmViewOpenWindow(view, 13, 1, 0);
    // Built by hand to stand for a close button: child 30 is Friends, row 13. The row index is
    // passed along separately, and the view closes the window of that row.
    FrNotifyRecord notify{friends, 30, FR_NOTIFY_CLOSE, 0, 0, 0};
    GmViewOnWindowNotify(view, 13, &notify);
    EXPECT_EQ(FrGetChildById(view, 30), 0u);
}

TEST_F(GmViewTest, ReopeningNeedsTheRememberBitAnEntryTheShownBitAndAnAvailableEntry)
{
    // Shown bits for: attributes (entry 1, available in a town), the score
    // chart (entry 16: not available outside combat without a score), an
    // agent commander (entry 17), party minions (entry 17), the dye window
    // (does not remember), the quest log (not shown).
    for (uint32_t slot : {53u, 80u, 50u, 92u, 56u})
        HudFake().prefWindows[slot].flags = PREF_WINDOW_SHOWN;
    // The view reopens windows while it is created, so the preference bits have to be in place
    // before this line. Attributes passes with remember 1, entry 1 and its bit set. The others
    // each miss at least one condition; Dye, for instance, has remember 0 and entry 17.
    CreateView();
    EXPECT_NE(FrGetChildById(view, 25), 0u) << "attributes";
    EXPECT_EQ(FrGetChildById(view, 58), 0u) << "score chart: entry not available";
    EXPECT_EQ(FrGetChildById(view, 17), 0u) << "agent commander: no entry";
    EXPECT_EQ(FrGetChildById(view, 45), 0u) << "party minions: no entry";
    EXPECT_EQ(FrGetChildById(view, 28), 0u) << "dye: not remembered";
    EXPECT_EQ(FrGetChildById(view, 56), 0u) << "quest: not shown";
}

TEST_F(GmViewTest, PlacementRestoresPositionAndKeepsTheSavedSizeOnlyWhereResizable)
{
    CreateView();
    // Attributes (0x59: both resizable) and inventory (0x41: neither), both
    // anchored left and bottom with sizes.
    const PrefWindowRecord record{PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, 20.0f, 200.0f, 120.0f, 30.0f};
    // Both windows get the same record, so a difference in the result comes from their flags. 0x59
    // and 0x41 differ in 0x18, the bits that make a window resizable.
    HudFake().prefWindows[53] = record;
    HudFake().prefWindows[61] = record;
    FrAnchorRecord expected{};
    // The expected anchor comes from the shared conversion, so this test checks how the view
    // applies an anchor, and not how the record is converted.
    PrefWindowToAnchor(&record, &expected);
    const HFrame attributes = GmViewOpenWindow(view, 8, 1, 0);
    const HFrame inventory = GmViewOpenWindow(view, 17, 1, 0);
    FrAnchorRecord a{};
    FrGetAnchorRecord(attributes, &a);
    EXPECT_EQ(a.flags, expected.flags);
    EXPECT_FLOAT_EQ(a.x1, expected.x1);
    EXPECT_FLOAT_EQ(a.y1, expected.y1);
    EXPECT_FLOAT_EQ(a.x2, expected.x2);
    EXPECT_FLOAT_EQ(a.y2, expected.y2);
    // The record's left and bottom bits anchor the frame's left and top
    // edges: x1 and y2 place it, x2 and y1 size it (far edge only: y1 = h + y2).
    EXPECT_EQ(expected.flags, uint32_t(FR_ANCHOR_LEFT | FR_ANCHOR_TOP));
    FrAnchorRecord b{};
    FrGetAnchorRecord(inventory, &b);
    EXPECT_EQ(b.flags, expected.flags);
    EXPECT_FLOAT_EQ(b.x1, expected.x1) << "position kept";
    EXPECT_FLOAT_EQ(b.y2, expected.y2);
    // The inventory keeps its own size. The test does not fix what that size is, just that the
    // saved x2 and y1 were not taken over.
    EXPECT_NE(b.x2, expected.x2) << "size not kept";
    EXPECT_NE(b.y1, expected.y1);
}

TEST_F(GmViewTest, MovingSavesRowsWithASlotTheVendorInNinetyOneThePartyInSeventyOneAndNothingElse)
{
    CreateView();
    struct Case {
        int32_t child;
        uint32_t index;   // registry index, or 57 for a plain child
        uint32_t slot;    // 101: nothing saved
    };
    // The child id decides as well as the row. Vendor has slot 101 in the table yet is saved in
    // 91, while row 55, with the same slot and procedure, saves nothing. Child 88 is no registry
    // window but is saved in 71, and child 11 is not saved by this message.
    const Case cases[] = {{25, 8, 53}, {71, 54, 91}, {72, 55, 101}, {29, 12, 101}, {88, 57, 71}, {11, 57, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        // Cleared before opening so that the window is not placed from the record the previous
        // case saved.
        HudFake().prefWindows.clear();
        const HFrame frame = c.index < 57 ? GmViewOpenWindow(view, c.index, 1, 0)
                                          : FrCreate(view, 0, c.child, nullptr, 0, nullptr);
        ASSERT_NE(frame, 0u);
        FrAnchorRecord anchor{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, 11.0f, 22.0f, 33.0f, 44.0f};
        FrSetAnchorRecord(frame, &anchor);
        // Cleared again because opening a remembered window writes its shown bit. What is in the
        // map after the broadcast is then the work of the placed message alone, and a size of 1
        // rules out a second slot.
        HudFake().prefWindows.clear();
        const HFrame arg = frame;
        // The message carries a pointer to the frame handle and not the handle itself.
        FrBroadcastMsg(UI_CTL_DLG_MSG_PLACED, &arg, nullptr);
        if (c.slot == 101) {
            EXPECT_TRUE(HudFake().prefWindows.empty());
        } else {
            ASSERT_EQ(HudFake().prefWindows.size(), 1u);
            const PrefWindowRecord& saved = HudFake().prefWindows.at(c.slot);
            FrAnchorRecord back{};
            // Converting the saved record back to an anchor checks the round trip: 11 and 44 must
            // come out as they went in.
            PrefWindowToAnchor(&saved, &back);
            EXPECT_EQ(back.flags, anchor.flags);
            EXPECT_FLOAT_EQ(back.x1, 11.0f);
            EXPECT_FLOAT_EQ(back.y2, 44.0f);
        }
        FrDestroy(frame);
    }
    // A frame of another parent is never saved.
    const HFrame stranger = FrCreate(parent, 0, 25, nullptr, 0, nullptr);
    FrBroadcastMsg(UI_CTL_DLG_MSG_PLACED, &stranger, nullptr);
    EXPECT_TRUE(HudFake().prefWindows.empty());
}

TEST_F(GmViewTest, TheInventoryTitleHintFollowsTheKeyOfActionOneThirtyNineAndClearsWhenUnbound)
{
    uint32_t keys[FR_KEY_SLOTS];
    // The table is indexed by key and holds the action of that key. Filling it with 116 leaves the
    // inventory's action 139 without a key until one entry is set.
    for (uint32_t k = 0; k < FR_KEY_SLOTS; ++k)
        keys[k] = 116;
    // 139 is the action in the inventory row, so key 30 becomes the key shown in the hint.
    keys[30] = 139;
    FrKeyMapSet(FR_KEY_SLOTS, keys);
    CreateView();
    const HFrame inventory = GmViewOpenWindow(view, 17, 1, 0);
    Step();
    const std::u16string first = Decoded(ConstGetKeyText(30));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(Hint(inventory), first);
    EXPECT_EQ(Title(inventory), u"") << "no title for the inventory row";

    keys[30] = 116;
    keys[40] = 139;
    FrKeyMapSet(FR_KEY_SLOTS, keys);   // message 57 to the view
    Step();
    const std::u16string second = Decoded(ConstGetKeyText(40));
    // Makes sure that the two keys have different names; otherwise a hint that was not refreshed
    // would pass the next check.
    EXPECT_NE(second, first);
    EXPECT_EQ(Hint(inventory), second);

    keys[40] = 116;
    FrKeyMapSet(FR_KEY_SLOTS, keys);
    Step();
    EXPECT_EQ(Hint(inventory), Decoded(TextEncodeId(1))) << "an action without a key shows no text, not a stale key";
}

using GmViewDeathTest = GmViewTest;

// googletest runs suites whose names end in DeathTest ahead of the others, which is what the alias
// is for. Each EXPECT_DEATH statement runs in a child process, so this process keeps its view for
// the next one.
TEST_F(GmViewDeathTest, IndexFiftySevenAndUnknownKindsAssert)
{
    CreateView();
    // Rows run from 0 to 56, so 57 is the first index out of range. The empty pattern accepts
    // whatever message the process ends with.
    EXPECT_DEATH(GmViewOpenWindow(view, 57, 1, 0), "");
    EXPECT_DEATH(GmViewWindowRemembersState(57), "");
    EXPECT_DEATH(GmViewHideHud(view, 3, 1), "");
    EXPECT_DEATH(GmViewSetShown(view, 133, 1, 0), "");
    EXPECT_DEATH(GmViewSetShown(view, 12, 1, 4), "");
}

// Hide mask and panels ---------------------------------------------------------------------

TEST_F(GmViewTest, APanelThePlayerHidStaysHiddenAfterACutSceneAndTheAlwaysShownIgnoreReasonThree)
{
    // Every panel's record says hidden by the player.
    CreateView();
    // With no preference records set, the player's shown bit is absent for the panels. These three
    // must show regardless.
    for (int32_t child : {11, 84, 109})
        EXPECT_EQ(GmViewIsShown(child), 1u) << child << " ignores the player's hidden bit";
    for (int32_t child : {12, 13, 14, 100, 110})
        EXPECT_EQ(GmViewIsReasonClear(child, GMVIEW_HIDE_PLAYER), 0u) << child;

    // Show the chat panel by the player's choice, hide the compass.
    HudFake().prefWindows[4].flags = PREF_WINDOW_SHOWN;
    // The notice carries the slot and a pointer to a record. Slot 4 belongs to the chat panel,
    // child 12.
    PrefWindowRecord shown = HudFake().prefWindows[4];
    const PrefMsgWindow changed{4, &shown};
    FrBroadcastMsg(PREF_MSG_WINDOW, &changed, nullptr);
    // The reasons for hiding are kept apart, and a panel shows when none of them is set.
    // GmViewIsShown answers from that state, and the next line checks that the frame itself
    // followed.
    EXPECT_EQ(GmViewIsShown(12), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(view, 12)), 1u);

    FrBroadcastMsg(0x10000075, nullptr, nullptr);   // cut-scene start
    // The cut-scene reason covers ids from 10 up to 132, the world-map overlay. Id 9, checked
    // next, lies just below and stays clear.
    for (int32_t child : {10, 12, 11, 132})
        EXPECT_EQ(GmViewIsReasonClear(child, GMVIEW_HIDE_CINEMATIC), 0u) << child;
    EXPECT_EQ(GmViewIsReasonClear(9, GMVIEW_HIDE_CINEMATIC), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(view, 12)), 0u);
    FrBroadcastMsg(0x10000079, nullptr, nullptr);   // cut-scene end
    // Ending the cut-scene clears its own reason and nothing else. The chat panel comes back since
    // no other reason is left, while the compass still has the player's.
    EXPECT_EQ(FrIsShown(FrGetChildById(view, 12)), 1u);
    EXPECT_EQ(FrIsShown(FrGetChildById(view, 13)), 0u) << "the compass stays hidden";
    EXPECT_EQ(FrIsShown(FrGetChildById(view, 11)), 1u);

    // The world-map kind touches 11-130 only.
    GmViewHideHud(view, GMVIEW_HUD_WORLD_MAP, 1);
    // Ids 10 and 131 sit just outside the range and 11 and 130 are its ends, so a limit that is
    // off by one fails here.
    EXPECT_EQ(GmViewIsReasonClear(10, GMVIEW_HIDE_WORLD_MAP), 1u);
    EXPECT_EQ(GmViewIsReasonClear(11, GMVIEW_HIDE_WORLD_MAP), 0u);
    EXPECT_EQ(GmViewIsReasonClear(130, GMVIEW_HIDE_WORLD_MAP), 0u);
    EXPECT_EQ(GmViewIsReasonClear(131, GMVIEW_HIDE_WORLD_MAP), 1u);
}

TEST_F(GmViewTest, ThePanelTableAnswersTwentyFivePanelsAndAnchorsFromTheRecord)
{
    // The chat panel's slot 4: record bits 2 (left) and 5 (top of the
    // record, the frame's bottom) and offsets in words 1-4.
    HudFake().prefWindows[4] = PrefWindowRecord{PREF_WINDOW_SHOWN | PREF_WINDOW_LEFT | PREF_WINDOW_TOP, 1.0f, 2.0f,
                                                3.0f, 4.0f};
    CreateView();
    GmViewPanelTable table{};
    // The message's last argument is an output: the view fills the table that is passed in. The
    // arrays are parallel, so childIds[1] = 12 goes with slots[1] = 4.
    FrBroadcastMsg(0x10000167, nullptr, &table);
    ASSERT_EQ(table.count, 25u);
    EXPECT_EQ(table.view, view);
    EXPECT_EQ(table.firstFreeChild, 134);
    const int32_t children[25] = {11, 12, 13, 14, 75, 76, 74, 78, 83, 84, 91, 92, 93,
                                  94, 95, 100, 101, 102, 103, 109, 107, 108, 110, 111, 112};
    const uint32_t slots[25] = {3, 4, 6, 7, 9, 10, 11, 28, 13, 14, 0, 1, 2, 12, 16, 19, 20, 22, 23, 25, 27, 29, 30, 32, 33};
    for (uint32_t i = 0; i < 25; ++i) {
        EXPECT_EQ(table.childIds[i], children[i]) << i;
        EXPECT_EQ(table.slots[i], slots[i]) << i;
        // Children 11, 84 and 109 are the ones that ignore the player's choice, in line with the
        // hide mask test above.
        const bool always = children[i] == 11 || children[i] == 84 || children[i] == 109;
        EXPECT_EQ(table.alwaysShown[i], always ? 1u : 0u) << i;
    }
    // Anchors: record bit 2 -> 2 (left), bit 5 -> 4; offsets 0-3 from words 1, 4, 3, 2.
    FrAnchorRecord anchor{};
    FrGetAnchorRecord(FrGetChildById(view, 12), &anchor);
    EXPECT_EQ(anchor.flags, 2u | 4u);
    EXPECT_FLOAT_EQ(anchor.x1, 1.0f);
    EXPECT_FLOAT_EQ(anchor.y1, 4.0f);
    EXPECT_FLOAT_EQ(anchor.x2, 3.0f);
    EXPECT_FLOAT_EQ(anchor.y2, 2.0f);

    // A changed slot re-places only its panel.
    FrAnchorRecord compassBefore{};
    FrGetAnchorRecord(FrGetChildById(view, 13), &compassBefore);
    // Both the chat panel's and the compass's records change, but the notice names slot 4 alone.
    // If the view placed its panels all over again, the compass would move to the right and the
    // last two checks would fail.
    HudFake().prefWindows[4] = PrefWindowRecord{PREF_WINDOW_SHOWN | PREF_WINDOW_RIGHT, 9.0f, 9.0f, 9.0f, 9.0f};
    HudFake().prefWindows[6] = PrefWindowRecord{PREF_WINDOW_SHOWN | PREF_WINDOW_RIGHT, 7.0f, 7.0f, 7.0f, 7.0f};
    const PrefMsgWindow changed{4, &HudFake().prefWindows[4]};
    FrBroadcastMsg(PREF_MSG_WINDOW, &changed, nullptr);
    FrGetAnchorRecord(FrGetChildById(view, 12), &anchor);
    EXPECT_EQ(anchor.flags, 8u);
    FrAnchorRecord compassAfter{};
    FrGetAnchorRecord(FrGetChildById(view, 13), &compassAfter);
    EXPECT_EQ(compassAfter.flags, compassBefore.flags);
    EXPECT_FLOAT_EQ(compassAfter.x1, compassBefore.x1);
}

TEST_F(GmViewTest, ObservingAnswersNinePanelsAndMakesTheObserverSet)
{
    // The last argument turns on observing. It must be set before the view exists, as the set of
    // panels is chosen at creation.
    HudEnterMap(kTown, 1, 1, 1);
    CreateView();
    GmViewPanelTable table{};
    FrBroadcastMsg(0x10000167, nullptr, &table);
    ASSERT_EQ(table.count, 9u);
    const int32_t children[9] = {12, 14, 84, 85, 87, 101, 103, 109, 110};
    // Observing uses slots of its own for panels that both sets share: the chat panel, child 12,
    // has slot 5 here and 4 in play. Positions set while observing therefore leave the player's
    // own layout alone.
    const uint32_t slots[9] = {5, 8, 15, 17, 18, 21, 24, 26, 31};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(table.childIds[i], children[i]);
        EXPECT_EQ(table.slots[i], slots[i]);
        // Child 84 does not ignore the player's choice here as it does in play; 109 alone does.
        EXPECT_EQ(table.alwaysShown[i], children[i] == 109 ? 1u : 0u);
    }
    EXPECT_NE(FrGetChildById(view, 85), 0u);
    EXPECT_NE(FrGetChildById(view, 87), 0u);
    EXPECT_EQ(FrGetChildById(view, 100), 0u) << "no skill bar when observing";
}

TEST_F(GmViewTest, CreateMakesThePanelsInCombatWithoutTheDistrict)
{
    HudEnterMap(kTown, 1, 1, 0);
    CreateView();
    for (int32_t child : {91, 92, 11, 13, 74, 94, 78, 83, 100, 103, 102, 107, 108, 111, 93, 12, 14, 76, 84, 95, 101,
                          109, 110, 1})
        EXPECT_NE(FrGetChildById(view, child), 0u) << child;
    EXPECT_EQ(FrGetChildById(view, 75), 0u) << "no district in a combat instance";
    // The frame exists and has been found above, but a reason for hiding is set on it until a
    // selection calls for the button.
    EXPECT_EQ(GmViewIsShown(111), 0u) << "the trade button starts hidden";
    EXPECT_EQ(UiFrameQueueCurrent(), 0u) << "no queued frame is shown: the queues are free for notices";
    Step();
    EXPECT_EQ(Title(FrGetChildById(view, 12)), u"T845{}");
    EXPECT_EQ(Title(FrGetChildById(view, 110)), u"T750{}");
    // The skill bar: usable, with its background, not editable in combat.
    const HFrame skills = FrGetChildById(view, 100);
    EXPECT_NE(FrHasProc(skills, GmSkBarProc), 0u);
    // Of the bits 0x3800 just 0x3000 are set. The one missing is 0x800, the editable bit, which
    // the alliance test finds set outside combat.
    EXPECT_EQ(FrTestStyle(skills, 0x3800), 0x3000u);
    EXPECT_EQ(Title(skills), u"T745{}");
}

// Titles -------------------------------------------------------------------------------------

TEST_F(GmViewTest, TheMapTitleFollowsKindAndInstanceAndNeverShowsOnMapSixFortySix)
{
    struct Case {
        uint32_t map, kind, instance;
        bool titled;
    };
    // Kind 0 depends on the instance: no title inside one, a title outside. Kinds 2 and 18 are
    // titled even inside an instance. Map 646 has kind 2 and still gets none, so the map id
    // overrides the kind.
    const Case cases[] = {{kTown, 2, 1, true}, {kTown, 0, 1, false}, {kTown, 0, 0, true},
                          {kTown, 18, 1, true}, {646, 2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.map << " kind " << c.kind << " instance " << c.instance);
        // Map and kind are set before CreateView because the title is decided there. Each round
        // destroys its view, and the label count must then be back at 0, so no label leaks into
        // the next case.
        HudEnterMap(c.map, 1, c.instance, 0);
        g_mapKind = c.kind;
        CreateView();
        EXPECT_EQ(GmLabelCount(), c.titled ? 1u : 0u);
        FrDestroy(view);
        Step();
        EXPECT_EQ(GmLabelCount(), 0u);
    }
}

TEST_F(GmViewTest, TheTitleFadesInAtThreeSecondsTheSubtitleASecondLaterAndAllFadesOutFromNine)
{
    g_mapKind = 0;   // subtitle 819
    CreateView();
    const HFrame label = FrGetChildById(view, 0);
    ASSERT_NE(label, 0u);
    const HFrame title = FrGetChildById(label, 0);
    const HFrame subtitle = FrGetChildById(label, 1);
    Step();
    EXPECT_FLOAT_EQ(FrGetAlpha(title), 0.0f);
    // Each frame is 16 ms long and the times add up: 180 frames are 2.88 s, 200 are 3.2 s, 270 are
    // 4.32 s, 560 are 8.96 s, 630 are 10.08 s and 710 are 11.36 s. Changing one count moves the
    // checks after it.
    Steps(180, 16);   // 2.9 s
    EXPECT_FLOAT_EQ(FrGetAlpha(title), 0.0f);
    Steps(20, 16);    // 3.2 s
    EXPECT_GT(FrGetAlpha(title), 0.0f);
    EXPECT_FLOAT_EQ(FrGetAlpha(subtitle), 0.0f);
    Steps(70, 16);    // 4.3 s
    EXPECT_GT(FrGetAlpha(subtitle), 0.0f);
    EXPECT_EQ(UiKitDrawnTexts(subtitle), std::vector<std::u16string>{u"T819{}"}) << "kind 0's subtitle";
    Steps(290, 16);   // 8.9 s
    // Fading in works on the title and subtitle, and fading out on the label that holds them. The
    // label's own alpha is therefore still 1 just before nine seconds.
    EXPECT_FLOAT_EQ(FrGetAlpha(label), 1.0f);
    Steps(70, 16);    // 10.1 s: fading out
    EXPECT_LT(FrGetAlpha(label), 1.0f);
    EXPECT_EQ(FrIsValid(label), 1u);
    Steps(80, 16);    // 11.4 s: gone
    EXPECT_EQ(FrIsValid(label), 0u);
    EXPECT_EQ(GmLabelCount(), 0u);
}

TEST_F(GmViewTest, ARequestedTitleHoldsFourSecondsWhenAskedForNoneAndFadesTheOlderOneWithinASecond)
{
    g_mapKind = 0;
    CreateView();
    const HFrame mapTitle = FrGetChildById(view, 0);
    ASSERT_NE(mapTitle, 0u);
    // The -1 asks for no particular time, which makes the label hold for four seconds. No subtitle
    // is given.
    const StateMsgCentreText request{TextEncodeId(777), nullptr, 0, -1.0f, 0xFF00FF00};
    FrBroadcastMsg(UI_MSG_CENTRE_TEXT, &request, nullptr);
    // The count is 1 although two label frames exist: the older one stops counting as soon as it
    // is replaced and merely fades out.
    EXPECT_EQ(GmLabelCount(), 1u);
    Steps(60, 16);   // 0.96 s
    EXPECT_LT(FrGetAlpha(mapTitle), 0.1f) << "the older label fades out within a second";
    // 66 frames are 1.056 s, just past the one-second fade, so the older frame must be gone.
    Steps(6, 16);
    EXPECT_EQ(FrIsValid(mapTitle), 0u);
    HFrame label = 0;
    // Title labels share child id 0, so the children are walked in order of creation and the last
    // match, the newest label, is kept.
    for (HFrame c = FrGetRelated(view, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(view, FR_REL_NEXT_CREATED, c))
        if (FrGetChildId(c) == 0) label = c;
    ASSERT_NE(label, 0u);
    EXPECT_GT(FrGetAlpha(FrGetChildById(label, 0)), 0.0f) << "a requested title starts at once";
    // Now 246 frames, or 3.936 s, after the request. The 20 frames below bring it to 4.256 s, just
    // past the four seconds.
    Steps(180, 16);   // 3.9 s
    EXPECT_FLOAT_EQ(FrGetAlpha(label), 1.0f);
    Steps(20, 16);    // 4.2 s
    EXPECT_LT(FrGetAlpha(label), 1.0f);
}

TEST_F(GmViewTest, AWorldOpenedInACutSceneShowsNoHudOrTitleUntilItEndsThenTheTitleOnce)
{
    g_mapKind = 0;
    CreateView(1);
    // The map title is held back here and not dropped: it appears once the first cut-scene ends.
    EXPECT_EQ(GmLabelCount(), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(view, 12)), 0u);
    const HFrame layer = FrGetChildById(view, 1);
    EXPECT_EQ(FrTestStyle(layer, 0x400), 0x400u);
    // The cut-scene layer shows a title label of its own (its child 4)
    // while a cut-scene started by the server runs; the map title is
    // counted apart from it.
    const auto mapTitles = [&] { return GmLabelCount() - (FrGetChildById(layer, 4) != 0 ? 1u : 0u); };
    FrBroadcastMsg(0x10000075, nullptr, nullptr);
    EXPECT_NE(FrGetChildById(layer, 4), 0u);
    EXPECT_EQ(mapTitles(), 0u);
    FrBroadcastMsg(0x10000079, nullptr, nullptr);
    EXPECT_EQ(FrGetChildById(layer, 4), 0u);
    EXPECT_EQ(mapTitles(), 1u);
    FrBroadcastMsg(0x10000075, nullptr, nullptr);
    EXPECT_EQ(mapTitles(), 0u) << "a cut-scene start drops the labels";
    FrBroadcastMsg(0x10000079, nullptr, nullptr);
    EXPECT_EQ(mapTitles(), 0u) << "the title is shown once";
}

// Popups, overlay, score summary, death, destroy -------------------------------------------

std::string SoundName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    // Uses the kit's own way of writing arguments, so the result can be compared with the text in
    // its call log.
    return UiKitArgText(name);
}

// Counts the calls since the last session reset whose function and full argument list match. A
// call with an extra or missing argument does not count.
uint32_t CountCalls(const std::string& fn, const std::vector<std::string>& args)
{
    uint32_t n = 0;
    for (const UiKitCall& call : UiKitSessionCalls())
        if (call.fn == fn && call.args == args) ++n;
    return n;
}

TEST_F(GmViewTest, TheErrorPopupFadesAfterOneAndAHalfSecondsAndASecondReplacesIt)
{
    CreateView();
    // Empties the call log so that sounds played while the view was created cannot satisfy the
    // check below.
    UiKitSessionReset();
    const StateMsgChatLine line{7, TextEncodeId(4242)};
    FrBroadcastMsg(UI_MSG_CHAT_LINE, &line, nullptr);
    const HFrame popup = FrGetChildById(view, 4);
    ASSERT_NE(popup, 0u);
    EXPECT_EQ(FrGetFontIndex(popup), 8u);
    uint32_t colour = 0;
    // The text control answers the colour through the pointer, so the variable keeps its 0 if the
    // message is not handled.
    FrSendMsg(popup, CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
    EXPECT_EQ(colour, 0xFFFC423Bu);
    bool played = false;
    for (const UiKitCall& call : UiKitSessionCalls())
        if (call.fn == "SndPlay" && !call.args.empty() && call.args[0] == SoundName(230194)) played = true;
    EXPECT_TRUE(played);
    // Channel 3 must not touch the popup that stands: the same frame, and not a copy, is expected
    // under child 4.
    const StateMsgChatLine other{3, TextEncodeId(4243)};
    FrBroadcastMsg(UI_MSG_CHAT_LINE, &other, nullptr);
    EXPECT_EQ(FrGetChildById(view, 4), popup) << "other channels make no popup";

    Steps(80, 16);   // 1.28 s
    EXPECT_FLOAT_EQ(FrGetAlpha(popup), 1.0f);
    const StateMsgChatLine second{7, TextEncodeId(4244)};
    FrBroadcastMsg(UI_MSG_CHAT_LINE, &second, nullptr);
    const HFrame replacement = FrGetChildById(view, 4);
    // The replacement takes over child id 4 and the first popup is destroyed at once, without a
    // fade.
    EXPECT_EQ(FrIsValid(popup), 0u);
    EXPECT_NE(replacement, 0u);
    // 2.56 s have passed since the first popup and 1.28 s since the second. Had the first popup's
    // 1.5 s timer carried over, the replacement would be fading by now.
    Steps(80, 16);   // 1.28 s after the second: its own timer, not the first's
    EXPECT_FLOAT_EQ(FrGetAlpha(replacement), 1.0f);
    Steps(20, 16);
    EXPECT_LT(FrGetAlpha(replacement), 1.0f);
    Steps(100, 16);
    EXPECT_EQ(FrGetChildById(view, 4), 0u);
}

TEST_F(GmViewTest, TheWorldMapOverlayFadesInThenHidesTheHudAndTogglesByItsUserValue)
{
    CreateView();
    GmViewToggleWorldMap(view);
    const HFrame overlay = FrGetChildById(view, 132);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(FrTestStyle(overlay, 0xFFFFFFFFu) & 0xA0, 0xA0u);
    // The user value holds the overlay's state: 0 while it fades in, 2 when fully open and 1 while
    // it fades out. Toggling goes by this value and not by whether the frame exists.
    EXPECT_EQ(FrGetUserValue(overlay), 0u);
    // The HUD stays visible during the fade and is hidden once the map is fully open, 22 frames or
    // 0.352 s later.
    EXPECT_EQ(GmViewIsReasonClear(12, GMVIEW_HIDE_WORLD_MAP), 1u);
    Steps(22, 16);   // 0.35 s
    EXPECT_FLOAT_EQ(FrGetAlpha(overlay), 1.0f);
    EXPECT_EQ(FrGetUserValue(overlay), 2u);
    EXPECT_EQ(GmViewIsReasonClear(12, GMVIEW_HIDE_WORLD_MAP), 0u);
    GmViewToggleWorldMap(view);
    EXPECT_EQ(FrGetUserValue(overlay), 1u);
    // The HUD is back as soon as the map starts to close, while the overlay is still fading.
    EXPECT_EQ(GmViewIsReasonClear(12, GMVIEW_HIDE_WORLD_MAP), 1u);
    // Showing while it fades out takes it back.
    GmViewToggleWorldMap(view);
    // The same overlay frame turns back to fading in; no second one is made.
    EXPECT_EQ(FrGetUserValue(overlay), 0u);
    // Hiding before the timer kills it: the HUD is never hidden.
    GmViewToggleWorldMap(view);
    Steps(30, 16);
    EXPECT_EQ(GmViewIsReasonClear(12, GMVIEW_HIDE_WORLD_MAP), 1u);
    EXPECT_EQ(FrIsValid(overlay), 0u);
}

TEST_F(GmViewTest, TheScoreSummarySitsAtFortyPercentWidthCentredNinetyFiveBelowTheTop)
{
    for (uint32_t connectFlags : {0u, 1u}) {
        SCOPED_TRACE(connectFlags);
        CreateView(connectFlags);
        const uint32_t record[4] = {};
        FrBroadcastMsg(0x10000156, record, nullptr);
        const HFrame score = FrGetChildById(view, 99);
        ASSERT_NE(score, 0u);
        // Marks the layout as stale so that the next step places the new child before its geometry
        // is read.
        FrInvalidateSize(view);
        Step();
        float pos[2] = {}, size[2] = {}, parentSize[2] = {};
        FrGetGeometry(score, pos, size, parentSize, nullptr);
        float viewSize[2] = {};
        GmViewGetSize(viewSize);
        float viewPos[2] = {}, viewOuter[2] = {};
        FrGetGeometry(view, viewPos, viewOuter, nullptr, nullptr);
        EXPECT_FLOAT_EQ(viewSize[0], viewOuter[0]);
        EXPECT_LE(size[0], 0.4f * viewSize[0] + 0.5f);
        // Centred: in a view 1000 wide, a summary 400 wide would start at 300. The half unit
        // allows for rounding.
        EXPECT_NEAR(pos[0], (viewSize[0] - size[0]) / 2.0f, 0.5f);
        const float below = connectFlags != 0 ? 195.0f : 95.0f;
        // Heights count upwards from the bottom, so pos[1] + size[1] is the summary's top edge. It
        // lies 95 below the top of the view, or 195 when the world opened in a cut-scene.
        EXPECT_NEAR(pos[1] + size[1], viewSize[1] - below, 0.5f);
        FrDestroy(view);
        Step();
    }
}

// 0 means that nothing was heard, 1 that the message came with two zero words, and 2 that it came
// with other values.
uint32_t g_heard = 0;
uint32_t ClosedListener(const FrMsgRecord* r, uintptr_t arg, void*)
{
    if (r->message == 0x1000009a) {
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        g_heard = words[0] == 0 && words[1] == 0 ? 1 : 2;
    }
    return 0;
}

TEST_F(GmViewTest, DeathPlaysItsSoundUnlessObservingAndDestroyPlaysTheLeaveSoundAndBroadcasts)
{
    CreateView();
    UiKitSessionReset();
    // (The kit writes the file-id names' characters as '?', so the death and
    // leave sounds count together.)
    FrBroadcastMsg(0x1000008a, nullptr, nullptr);
    EXPECT_EQ(CountCalls("SndPlay", {SoundName(265625), "65"}), 1u);
    EXPECT_EQ(GmCamGetRequest(1), 1u) << "the dead camera";
    FrBroadcastMsg(0x1000008b, nullptr, nullptr);
    EXPECT_EQ(CountCalls("SndPlay", {SoundName(265626), "65"}), 2u);
    EXPECT_EQ(GmCamGetRequest(1), 0u);

    // The view's end: the leave sound and 0x1000009a {0, 0} to listeners.
    g_heard = 0;
    // The listener hangs from the root and not from the view, so it is still there to hear the
    // message sent while the view is destroyed.
    const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 998, ClosedListener, 0, nullptr);
    FrRegisterMsg(listener, 0x1000009a);
    // Drops the calls recorded so far, so the release counted below comes from destroying the
    // view.
    HudFake().calls.clear();
    FrDestroy(view);
    EXPECT_EQ(g_heard, 1u);
    EXPECT_EQ(std::count(HudFake().calls.begin(), HudFake().calls.end(), "UiIconReleaseAll()"), 1);
    EXPECT_EQ(CountCalls("SndPlay", {SoundName(265626), "65"}), 3u);
    // Starts at 1 so that the 0 below proves the function wrote an answer for a view that is gone.
    float size[2] = {1, 1};
    GmViewGetSize(size);
    EXPECT_EQ(size[0], 0.0f);
    FrDestroy(listener);
}

TEST_F(GmViewTest, TheFrameUpdateStepsDownloadsConnectionAvatarsAndFloatersInOrder)
{
    CreateView();
    HudFake().calls.clear();
    Step();
    std::vector<std::string> steps;
    // A frame records many other calls in between. Keeping just these four checks their order
    // without tying the test to the rest.
    for (const std::string& call : HudFake().calls)
        if (call == "DnProcess()" || call == "GcPollConnection()" || call == "AvSetEye()" || call == "AtFramePass()")
            steps.push_back(call);
    EXPECT_EQ(steps, (std::vector<std::string>{"DnProcess()", "GcPollConnection()", "AvSetEye()", "AtFramePass()"}));
    FrDestroy(view);
    HudFake().calls.clear();
    Step();
    // Stronger than the check above: with the view gone, a step must record no call of any kind.
    EXPECT_TRUE(HudFake().calls.empty()) << "no step without a game view";
}

TEST_F(GmViewTest, CreateShowsTheAllianceNoticesOutsideInstancesAndTheHeroHintsInCombat)
{
    // Registered before CreateView because the notices are sent while the view is created.
    const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 997, ChatListener, 0, nullptr);
    FrRegisterMsg(listener, UI_MSG_CHAT_LINE);
    g_alliance[0] = 5;
    g_alliance[2] = 7;
    CreateView();
    // The line for entry 2 comes before the one for entry 0. The empty entry 1 gives none.
    EXPECT_EQ(g_chat, (std::vector<std::pair<uint32_t, std::string>>{{10, "id(32923, num1=7)"},
                                                                     {10, "id(32921, num1=5)"}}));
    // Outside instances the skill bar is editable too; the weapon bar stands.
    EXPECT_EQ(FrTestStyle(FrGetChildById(view, 100), 0x3800), 0x3800u);
    EXPECT_NE(FrHasProc(FrGetChildById(view, 112), GmWeaponBarProc), 0u);
    FrDestroy(view);
    Step();

    // In a combat instance: no alliance lines; a hero with an empty skill
    // bar gets hint 56560 naming the key of action 143 (none bound: the
    // action's own name).
    g_chat.clear();
    HudEnterMap(kTown, 1, 1, 0);
    // The hero must be active before the view is made, since the hint too is sent during creation.
    HudActivateHero(3, 70);
    CreateView();
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0].first, 11u);
    // Taken from the same text function that the hint names its key with, so the test does not
    // depend on how the action is worded.
    const std::string key = HudTextDump({HudWords(ConstGetKeyText(143))}).at(0);
    EXPECT_NE(g_chat[0].second.find("id(1643, "), std::string::npos) << g_chat[0].second;
    EXPECT_NE(g_chat[0].second.find("text11=id(56560, text10=" + key + ")"), std::string::npos) << g_chat[0].second;
    FrDestroy(listener);
}

TEST_F(GmViewTest, ADynamicChildIdThatWouldWrapOrReachTheNextBaseIsRefusedAndLogged)
{
    struct Case {
        uint32_t base, agent;
        bool ok;
    };
    // The id is base plus agent. 0xFFFFFF is the largest agent that fits under the name tag base,
    // and 0x1000000 is the first that would reach into the next range. Adding 0xFFFFFFFF to the
    // floater base would wrap round to a smaller number.
    const Case cases[] = {{GMVIEW_CHILD_NAME_TAG, 0, true},
                          {GMVIEW_CHILD_NAME_TAG, 0xFFFFFF, true},
                          {GMVIEW_CHILD_NAME_TAG, 0x1000000, false},
                          {GMVIEW_CHILD_FLOATER, 0xFFFFFFFF, false},
                          {GMVIEW_CHILD_MARKER, 12345, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        // Cleared for each case, so a message from a refused case is not taken for one from the
        // next.
        HudLogs().clear();
        int32_t id = -1;
        EXPECT_EQ(GmViewDynamicChildId(c.base, c.agent, &id), c.ok);
        if (c.ok)
            EXPECT_EQ(uint32_t(id), c.base + c.agent);
        EXPECT_EQ(HudLogged("does not fit a child id"), !c.ok);
    }
}

TEST_F(GmViewTest, TheCursorFollowsTheHoveredAvatarEveryFourthFrameAndClearsInACutScene)
{
    // Agents 60 and 61 have the same type and differ in allegiance, which changes the image from
    // 9077 to 9075. Agent 62 differs in type but leads to the cursor already set, so no call is
    // expected.
    g_avatarKinds = {{60, {219, 3}}, {61, {219, 1}}, {62, {5, 0}}};
    CreateView();
    const auto run = [&](uint32_t hovered) {
        HudFake().hovered = hovered;
        g_cursor.clear();
        // Four frames contain exactly one look at the hovered agent, wherever in the cycle the run
        // begins.
        Steps(4);
        return g_cursor;
    };
    EXPECT_EQ(run(60), (std::vector<std::string>{"image 9077"})) << "an enemy character";
    EXPECT_EQ(run(60), std::vector<std::string>{}) << "the same type: nothing new";
    EXPECT_EQ(run(61), (std::vector<std::string>{"image 9075"}));
    EXPECT_EQ(run(62), std::vector<std::string>{}) << "another type, the same cursor";
    EXPECT_EQ(run(0), (std::vector<std::string>{"clear"}));
    // Only every fourth frame looks.
    HudFake().hovered = 60;
    g_cursor.clear();
    uint32_t steps = 0;
    // The limit of 8 ends the loop if the cursor does not change, so a failure shows in the checks
    // below and not as a hang.
    while (g_cursor.empty() && steps < 8) {
        Step();
        ++steps;
    }
    EXPECT_EQ(g_cursor, (std::vector<std::string>{"image 9077"}));
    EXPECT_LE(steps, 4u);
    // A cut-scene clears it every frame.
    FrBroadcastMsg(0x10000075, nullptr, nullptr);
    g_cursor.clear();
    // Two frames must give two calls. With the usual pace of every fourth frame there would be one
    // at most.
    Steps(2);
    EXPECT_EQ(g_cursor, (std::vector<std::string>{"clear", "clear"}));
}

// The world draw and the post-processing draw ---------------------------------------------

// The calls of one frame that belong to the world draw, in order.
std::vector<std::string> DrawCalls()
{
    std::vector<std::string> out;
    // rfind(prefix, 0) == 0 means "starts with". "Model" does not cover "GrModels", which
    // therefore has its own test. AvSetEye and AvSelect calls match the "Av" prefix but are not
    // part of the draw, so the inner condition drops them.
    for (const std::string& call : HudFake().calls)
        if (call.rfind("Map", 0) == 0 || call.rfind("Av", 0) == 0 || call.rfind("Model", 0) == 0 ||
            call.rfind("GrModels", 0) == 0 || call == "GrDeviceFlush" || call.rfind("PostProc", 0) == 0)
            if (call.rfind("AvSetEye", 0) != 0 && call.rfind("AvSelect", 0) != 0)
                out.push_back(call);
    return out;
}

TEST_F(GmViewTest, TheWorldDrawRunsTheMapAndAvatarPassesInOrderAndThePostProcessingDrawAfterwards)
{
    CreateView();
    HudFake().calls.clear();
    Step();
    // The avatars with light zone 1 current, then the default zone; the
    // reflection pass without the avatars (not many lights); the draw list
    // gets both lists; the post-processing draw reads them.
    EXPECT_EQ(DrawCalls(), (std::vector<std::string>{"MapPrepareView", "MapSelectLightZone(1)", "AvCollectModels",
                                                     "MapSelectLightZone(0)", "GrModelsSetCurrentLightZone(2)",
                                                     "ModelPushView", "MapUpdateViewModels(0)", "ModelPopView",
                                                     "MapBuildDrawList(2, 1)", "GrDeviceFlush",
                                                     "PostProcRender(2, 1, 0)"}));
    // The lists are emptied every frame; the draw list's work reaches the
    // post-processing draw.
    g_drawWork = true;
    HudFake().calls.clear();
    Step();
    const std::vector<std::string> second = DrawCalls();
    ASSERT_FALSE(second.empty());
    // The counts are still 2 and 1 on the second frame. Lists that were not emptied would have
    // grown to 4 and 2.
    EXPECT_EQ(second.back(), "PostProcRender(2, 1, 1)");
    // The view is cleared to the draw list's fog colour as an ARGB word.
    EXPECT_EQ(g_clearColour, 0xFF5AA0EBu);
}

TEST_F(GmViewTest, TheWorldDrawLooksFromTheCamerasEyeAtItsTarget)
{
    CreateView();
    Step();
    // Drops the earlier frames' calls, so exactly one look-at is left to find.
    GrFakeCalls().clear();
    Step();
    // The view transform of the frame's draw list: from the eye the camera
    // placed to its target, up along -z.
    float eye[3] = {}, target[3] = {};
    // Read after the step, because the camera places its eye during the frame whose transform is
    // checked.
    GmViewGetEye(eye, target);
    const std::vector<GrFakeCall> look = GrFakeCallsOf("GrTransLookAt");
    ASSERT_EQ(look.size(), 1u) << "one world draw";
    EXPECT_EQ(look[0].ids, (std::vector<uint64_t>{GR_STACK_VIEW}));
    EXPECT_EQ(look[0].values,
              (std::vector<float>{eye[0], eye[1], eye[2], target[0], target[1], target[2], 0, 0, -1}));
}

TEST_F(GmViewTest, TheAvatarsRunIsClosedByTheNextFrameAndWhenTheViewGoes)
{
    // The model's references: the source's own plus one per open handle of
    // the run.
    g_avatarNeighbours = true;
    // A plain pointer that adds no reference. It stays good after the view has gone because the
    // source handle keeps the model alive.
    const CRefCounted* model = HandleGet(GmViewTestAvatarSource(), 0);
    ASSERT_EQ(model->RefCount(), 1u);
    CreateView();
    // Each frame holds one frame's run open (the post-processing draw reads
    // it); the count stays flat over frames instead of growing by two.
    EXPECT_EQ(model->RefCount(), 3u);
    // The model's count would miss other handles leaking from frame to frame; the number of live
    // handles covers those as well.
    const uint32_t live = HandleLiveCount();
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(model->RefCount(), 3u);
    EXPECT_EQ(HandleLiveCount(), live);
    FrDestroy(view);
    view = 0;
    // Destroying the view must close the run its last frame left open, which brings the count from
    // 3 back to 1. The made-up neighbours are in the list as well and must be left alone.
    EXPECT_EQ(model->RefCount(), 1u);
}

TEST_F(GmViewTest, ThePostProcessingDrawWaitsForTheOpeningCutSceneAndTheFullWorldMap)
{
    CreateView(1);
    HudFake().calls.clear();
    // With the cut-scene still awaited, the world's draw list is built but not shown.
    Step();
    std::vector<std::string> calls = DrawCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MapBuildDrawList(2, 1)"), 1) << "the world is drawn";
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("PostProc", 0) == 0; }),
              0)
        << "awaiting the cut-scene";
    FrBroadcastMsg(0x10000075, nullptr, nullptr);
    HudFake().calls.clear();
    Step();
    calls = DrawCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PostProcRender(2, 1, 0)"), 1) << "the cut-scene started";
    FrBroadcastMsg(0x10000079, nullptr, nullptr);

    // The world map fully open and shown: skipped; hidden again: drawn.
    GmViewShowWorldMap(view, 1);
    // Enough frames for the overlay to finish fading in. The next check stops the test if it has
    // not, since a half-open map does not hold back the draw.
    Steps(30);
    ASSERT_EQ(FrGetUserValue(FrGetChildById(view, 132)), 2u);
    HudFake().calls.clear();
    Step();
    calls = DrawCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PostProcRender(2, 1, 0)"), 0) << "the full world map";
    GmViewShowWorldMap(view, 0);
    HudFake().calls.clear();
    // One frame after the hide request is enough: the draw comes back while the overlay is still
    // fading out.
    Step();
    calls = DrawCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PostProcRender(2, 1, 0)"), 1);
}

TEST_F(GmViewTest, TheTimeStepGivesItsClockValueToTheMapClient)
{
    CreateView();
    Step(40);
    // The steps are given in milliseconds and the clock value is in seconds, so 40 becomes 0.040.
    // The second value is 0.025 and not 0.065: it is the length of one step and not a running
    // total.
    EXPECT_FLOAT_EQ(MsCliGetStepClock(), 0.040f);
    Step(25);
    EXPECT_FLOAT_EQ(MsCliGetStepClock(), 0.025f);
}

} // namespace

namespace {

TEST_F(GmViewTest, TheCutSceneCameraRequestIsAnsweredWithTheCamerasCurrentView)
{
    CreateView();
    Steps(3);
    // Infinity marks places that have not been written. An answer left out cannot then match the
    // camera's finite values.
    const float inf = std::numeric_limits<float>::infinity();
    Vec3 eye{inf, inf, inf};
    Vec3 lookAt{inf, inf, inf};
    float fov = inf;
    // The request holds pointers to the three locals, and the view answers by writing through
    // them.
    const CiCliCameraRequest request{&eye, &lookAt, &fov};
    FrBroadcastMsg(CICLI_UI_CAMERA_REQUEST, &request, nullptr);
    Vec3 camEye{}, camTarget{};
    float camFov = 0;
    GmCamGetView(&camEye, &camTarget, &camFov);
    EXPECT_EQ(eye.x, camEye.x);
    EXPECT_EQ(eye.y, camEye.y);
    EXPECT_EQ(eye.z, camEye.z);
    EXPECT_EQ(lookAt.x, camTarget.x);
    EXPECT_EQ(lookAt.y, camTarget.y);
    EXPECT_EQ(lookAt.z, camTarget.z);
    EXPECT_EQ(fov, camFov);
    EXPECT_TRUE(std::isfinite(fov) && fov > 0.0f);
    // The player's start camera needs a distance: the eye is off the target.
    const float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y, dz = eye.z - lookAt.z;
    // The distance is squared, so this asks for more than one unit between the eye and the target.
    EXPECT_GT(dx * dx + dy * dy + dz * dz, 1.0f);
    // A request missing an answer place is logged and left alone.
    const CiCliCameraRequest partial{&eye, nullptr, &fov};
    FrBroadcastMsg(CICLI_UI_CAMERA_REQUEST, &partial, nullptr);
    EXPECT_TRUE(HudLogged("camera request without"));
}

} // namespace

namespace {

TEST_F(GmViewTest, TheFirstRewardMakesTheRewardSceneAsChildEightAndItShowsTheRewardOnce)
{
    const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 997, ChatListener, 0, nullptr);
    FrRegisterMsg(listener, UI_MSG_CHAT_LINE);
    CreateView();
    EXPECT_EQ(FrGetChildById(view, 8), 0u);
    g_chat.clear();
    const StateMsgQuestItem item{4, 12, 0, 0};
    const StateMsgQuestList reward{nullptr, 1, &item, 0, 0};
    // The view makes the scene while this broadcast is running, and the scene registers for reward
    // messages itself. It could so be handed the same reward twice, which the count of chat lines
    // below would show.
    StateMsgBroadcast(0x1000014F, &reward);
    const HFrame scene = FrGetChildById(view, 8);
    ASSERT_NE(scene, 0u);
    EXPECT_NE(FrGetChildById(scene, 1), 0u) << "the list shows";
    uint32_t echoes = 0;
    for (const auto& [channel, text] : g_chat) echoes += channel == 10 && text == "id(1237, num1=12)" ? 1 : 0;
    EXPECT_EQ(echoes, 1u) << "handed over once, not again through the new registration";
    // A second reward goes to the same scene.
    StateMsgBroadcast(0x10000152, &reward);
    EXPECT_EQ(FrGetChildById(view, 8), scene);
    echoes = 0;
    for (const auto& [channel, text] : g_chat) echoes += channel == 10 && text == "id(1237, num1=12)" ? 1 : 0;
    // The chat log was not cleared in between, so 2 is one line from each reward.
    EXPECT_EQ(echoes, 2u);
}

} // namespace

// Announcements and blurbs ---------------------------------------------------------------

namespace {

std::string ShownText(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> w;
    // Copies up to the first zero, and one zero is added after the loop. The dump thus gets
    // exactly one terminator whether or not the control's answer had one.
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

} // namespace

TEST_F(GmViewTest, TwoAnnouncementsInARowLeaveOneWindowWithTheSecondText)
{
    CreateView();
    ChCliMsg40(reinterpret_cast<const char16_t*>(TextEncodeId(811)));
    Step();
    ChCliMsg40(reinterpret_cast<const char16_t*>(TextEncodeId(812)));
    Step();
    uint32_t windows = 0;
    HFrame window = 0;
    // Counts the children instead of asking for child 24, since a lookup by id would hide a second
    // window with the same id. 24 is 17 plus 7, the Announcement row. Frames already being
    // destroyed are skipped.
    for (HFrame c = FrGetRelated(view, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(view, FR_REL_NEXT_CREATED, c))
        if (FrGetChildId(c) == 24 && FrIsValid(c) != 0 && FrIsDestroying(c) == 0) {
            ++windows;
            window = c;
        }
    ASSERT_EQ(windows, 1u);
    EXPECT_NE(FrHasProc(window, AnnouncementWindowProc), 0u);
    EXPECT_EQ(Title(window), u"T823{}");
    const HFrame textView = FrGetChildById(window, 0);
    ASSERT_NE(textView, 0u);
    EXPECT_EQ(ShownText(CtlViewGetContent(textView)), "id(812)");
}

TEST_F(GmViewTest, TheBlurbQueueHoldsTheBlurbPanelWhichShowsAServerBlurb)
{
    CreateView();
    const HFrame queue = FrGetChildById(view, 93);
    ASSERT_NE(queue, 0u);
    HFrame panel = 0;
    // The queue answers with the entry stored under a key, here 0, through the pointer in the last
    // argument.
    FrSendMsg(queue, UI_QUEUE_CHILD, 0, &panel);
    ASSERT_NE(panel, 0u);
    EXPECT_NE(FrHasProc(panel, GmBlurbProc), 0u);
    // The panel sits in the queue from the start but is not current until there is a blurb to
    // show.
    EXPECT_NE(UiFrameQueueCurrent(), panel);
    ChCliMsg173(reinterpret_cast<const char16_t*>(TextEncodeId(813)), 0);
    Steps(3);
    EXPECT_EQ(UiFrameQueueCurrent(), panel);
    const HFrame line = FrGetRelated(FrGetChildById(panel, 0), FR_REL_FIRST_CREATED);
    ASSERT_NE(line, 0u);
    EXPECT_EQ(ShownText(FrGetChildById(line, 0)), "id(813)");
}

TEST_F(GmViewTest, NoticesAndHintsGoIntoTheirQueuesAndAHiddenHintPanelTakesNone)
{
    CreateView();
    const HFrame notices = FrGetChildById(view, 95);
    const HFrame hints = FrGetChildById(view, 94);
    ASSERT_NE(notices, 0u);
    ASSERT_NE(hints, 0u);
    const char16_t* const notice = reinterpret_cast<const char16_t*>(TextEncodeId(1735));
    // The message carries the address of the text pointer and not the text itself, hence the
    // variable.
    FrBroadcastMsg(0x1000009f, &notice, nullptr);
    const char16_t* const empty = u"";
    FrBroadcastMsg(0x1000009f, &empty, nullptr);   // nothing to show: logged, no entry
    uint32_t count = 0;
    for (HFrame c = FrGetRelated(notices, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(notices, FR_REL_NEXT_CREATED, c)) {
        EXPECT_NE(FrHasProc(c, GmNotifyTextProc), 0u);
        ++count;
    }
    EXPECT_EQ(count, 1u);
    // A hint by its key, once; removed by its key.
    const GmHintRecord hint{33, nullptr, 0, 2000, 18};
    GmViewSetShown(view, 94, 1, GMVIEW_HIDE_PLAYER);   // the player shows the panel
    FrBroadcastMsg(0x100000de, &hint, nullptr);
    // The second identical hint must not add an entry: the hint found by key 33 has no later
    // sibling.
    FrBroadcastMsg(0x100000de, &hint, nullptr);
    HFrame held = 0;
    FrSendMsg(hints, UI_QUEUE_CHILD, 33, &held);
    ASSERT_NE(held, 0u);
    EXPECT_NE(FrHasProc(held, GmHintProc), 0u);
    EXPECT_EQ(FrGetRelated(hints, FR_REL_NEXT_CREATED, held), 0u);
    const uint32_t key = 33;
    FrBroadcastMsg(0x100000df, &key, nullptr);
    // 80 frames of 25 ms are two seconds, time for the removed entry to leave its queue.
    Steps(80, 25);
    // Set back to 0 before asking, so that the old handle is not taken for an answer when the
    // queue finds nothing.
    held = 0;
    FrSendMsg(hints, UI_QUEUE_CHILD, 33, &held);
    EXPECT_EQ(held, 0u);
    // The player hid the panel: no hint.
    GmViewSetShown(view, 94, 0, GMVIEW_HIDE_PLAYER);
    FrBroadcastMsg(0x100000de, &hint, nullptr);
    held = 0;
    FrSendMsg(hints, UI_QUEUE_CHILD, 33, &held);
    EXPECT_EQ(held, 0u);
}

// Post-processing presets: k = s for preset 0 and s squared for the others;
// strength 0 fades out; nothing without post-processing.
TEST_F(GmViewTest, APostProcessingPresetSetsItsScaledValuesAndFadesIn)
{
    CreateView();
    struct {
        uint32_t preset;
        float strength;
    } record{3, 0.5f};
    PostProcShutdown();
    // Puts the values back to their starting state, so the check below sees what the broadcast
    // does and not what an earlier test left behind.
    PostProcReset();   // earlier tests' death tint
    ASSERT_EQ(PostProcIsInitialized(), 0u);
    FrBroadcastMsg(0x10000034, &record, nullptr);   // not initialised: nothing
    EXPECT_EQ(PostProcGetResults()->parameterFlags & POSTPROC_MOTION_BLUR, 0u);
    PostProcInit();
    ASSERT_NE(PostProcIsInitialized(), 0u);
    FrBroadcastMsg(0x10000034, &record, nullptr);
    // Fading in over a second: half way at 0.5 s, whole after it.
    for (int i = 0; i < 5; ++i) PostProcUpdate(0.1f);
    EXPECT_GT(PostProcGetResults()->fade, 0.3f);
    EXPECT_LT(PostProcGetResults()->fade, 0.7f);
    // Twenty seconds of updates, far more than the one-second fade, so the values are at rest when
    // compared.
    for (int i = 0; i < 200; ++i) PostProcUpdate(0.1f);   // settled
    const PostProcResults* r = PostProcGetResults();
    EXPECT_NEAR(r->fade, 1.0f, 1e-4);
    EXPECT_EQ(r->parameterFlags & (POSTPROC_MOTION_BLUR | POSTPROC_TINT | POSTPROC_DISTORTION),
              POSTPROC_MOTION_BLUR | POSTPROC_TINT | POSTPROC_DISTORTION);
    EXPECT_NEAR(r->motion[0], 0.15f, 1e-4);
    EXPECT_NEAR(r->motion[1], 1.0025f, 1e-5);
    // Preset 3 with strength 0.5 gives k = 0.5 * 0.5 = 0.25, and tint[0] is that k. Using the
    // plain strength, as preset 0 does, would give 0.5.
    EXPECT_NEAR(r->tint[0], 0.25f, 1e-4);
    EXPECT_NEAR(r->tint[1], 1.0f, 1e-5);
    EXPECT_NEAR(r->tintColour[0], 120.0f / 255, 1e-5);
    EXPECT_NEAR(r->tintColour[2], 252.0f / 255, 1e-5);
    EXPECT_NEAR(r->distortion[0], 0.0025f, 1e-5);
    EXPECT_NEAR(r->distortion[1], 1.7575f, 1e-5);
    EXPECT_NEAR(r->distortion[2], 0.5f, 1e-6);
    // The same record is sent again with strength 0. Halfway through the second the fade must lie
    // between its ends, so the effect is not cut off at once.
    record.strength = 0;   // fades out over a second
    FrBroadcastMsg(0x10000034, &record, nullptr);
    for (int i = 0; i < 5; ++i) PostProcUpdate(0.1f);
    EXPECT_LT(PostProcGetResults()->fade, 0.7f);
    EXPECT_GT(PostProcGetResults()->fade, 0.3f);
    // Leaves post-processing shut down, so later tests do not inherit the preset.
    PostProcShutdown();
}

TEST_F(GmViewTest, GuildInvitationsByKindAndAQuestWithANameBecomesANotice)
{
    const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 997, ChatListener, 0, nullptr);
    FrRegisterMsg(listener, UI_MSG_CHAT_LINE);
    CreateView();
    g_chat.clear();
    GuCliInvitation invitation{};
    // The counts include the terminating zero: six characters for a name of five letters.
    std::copy_n(u"Order", 6, invitation.guildName);
    std::copy_n(u"Ann", 4, invitation.sender);
    for (uint32_t kind : {0u, 1u, 2u, 3u}) {
        invitation.kind = kind;
        // The message carries the address of a small record that holds a pointer to the invitation
        // and a slot, so there are two levels to follow.
        const struct {
            const GuCliInvitation* record;
            uint32_t slot;
        } record{&invitation, 0};
        FrBroadcastMsg(0x100000d2, &record, nullptr);
    }
    const struct {
        const GuCliInvitation* record;
        uint32_t slot;
    } none{nullptr, 0};
    FrBroadcastMsg(0x100000d2, &none, nullptr);   // logged, no line
    // Five broadcasts give three lines: kinds 0, 1 and 2 have texts 32919, 1844 and 32920, while
    // kind 3 and the missing invitation add none.
    ASSERT_EQ(g_chat.size(), 3u);
    EXPECT_EQ(g_chat[0].first, 10u);
    EXPECT_EQ(g_chat[0].second.rfind("id(32919", 0), 0u) << g_chat[0].second;
    EXPECT_EQ(g_chat[1].second.rfind("id(1844", 0), 0u) << g_chat[1].second;
    EXPECT_EQ(g_chat[2].second.rfind("id(32920", 0), 0u) << g_chat[2].second;
    EXPECT_NE(g_chat[1].second.find("Order"), std::string::npos) << g_chat[1].second;
    EXPECT_NE(g_chat[1].second.find("Ann"), std::string::npos) << g_chat[1].second;

    // A quest with a name: notice 1735 with it; one without a name: none.
    const HFrame notices = FrGetChildById(view, 95);
    ChCliMsg68(71, 0, reinterpret_cast<const char16_t*>(TextEncodeId(4321)), u"", u"", 0);
    ChCliMsg68(72, 0, u"", u"", u"", 0);
    std::vector<std::string> texts;
    for (HFrame c = FrGetRelated(notices, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(notices, FR_REL_NEXT_CREATED, c)) {
        TArray<char16_t> words;
        FrSendMsg(FrGetChildById(c, 0), CTL_TEXT_MSG_GET_TEXT, 0, &words);
        std::vector<uint16_t> w(words.begin(), words.end());
        // The control's text may come with or without its final zero; one is added when it is
        // missing, since the dump works on terminated text.
        if (w.empty() || w.back() != 0) w.push_back(0);
        texts.push_back(HudTextDump({w}).at(0));
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("id(1735", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("4321"), std::string::npos) << texts[0];
}

TEST_F(GmViewTest, UnlockNoticesGoIntoAQueueMadeOnFirstUseAndAMissionNeedsItsValue)
{
    CreateView();
    EXPECT_EQ(FrGetChildById(view, 96), 0u);
    const uint32_t mission[2] = {0, 0};
    // The queue is made by the first notice that has something to show. This one has no value, so
    // the child must still be missing afterwards.
    FrBroadcastMsg(0x100000bf, mission, nullptr);   // no value: nothing
    EXPECT_EQ(FrGetChildById(view, 96), 0u);
    const struct {
        uint32_t upgrade;
        const uint16_t* name;
        const uint16_t* description;
        uint32_t word0;
    } item{5, TextEncodeId(4444), TextEncodeId(4445), 0};
    FrBroadcastMsg(0x100000bd, &item, nullptr);
    const uint32_t skill[2] = {1, 0};
    FrBroadcastMsg(0x100000c0, skill, nullptr);
    const HFrame queue = FrGetChildById(view, 96);
    ASSERT_NE(queue, 0u);
    EXPECT_NE(FrTestStyle(queue, UI_QUEUE_STYLE_TRANSIENT), 0u);
    std::vector<uint32_t> kinds;
    for (HFrame c = FrGetRelated(queue, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(queue, FR_REL_NEXT_CREATED, c)) {
        EXPECT_NE(FrHasProc(c, GmUnlockBlurbProc), 0u);
        kinds.push_back(FrGetUserValue(FrGetChildById(c, GMUNLOCK_CHILD_NAME)));
    }
    // The item came first and has kind 1, the skill followed with kind 3. The refused mission left
    // no entry behind.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 3}));
}

TEST_F(GmViewTest, AHeroBehaviourChangeNamesTheHeroAndItsBehaviourAndAnUnknownOneIsLogged)
{
    const HFrame listener = FrCreate(root, FR_STYLE_HIDDEN, 997, ChatListener, 0, nullptr);
    FrRegisterMsg(listener, UI_MSG_CHAT_LINE);
    CreateView();
    g_chat.clear();
    for (uint32_t kind : {0u, 1u, 2u, 3u}) {
        // The agent is the second word and the behaviour the fourth. Behaviours 0 to 2 give texts
        // 56359 to 56361; 3 has no text and is logged without a chat line.
        const uint32_t record[4] = {0, kOwnAgent, 0, kind};
        FrBroadcastMsg(0x1000003a, record, nullptr);
    }
    ASSERT_EQ(g_chat.size(), 3u);
    for (uint32_t kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(g_chat[kind].first, 11u);
        EXPECT_EQ(g_chat[kind].second.rfind("id(1643", 0), 0u) << g_chat[kind].second;
        EXPECT_NE(g_chat[kind].second.find("Own"), std::string::npos) << g_chat[kind].second;
        EXPECT_NE(g_chat[kind].second.find(std::to_string(56359 + kind)), std::string::npos) << g_chat[kind].second;
    }
    EXPECT_TRUE(HudLogged("hero behaviour 3"));
}

TEST_F(GmViewTest, BuffsOnTheOwnAgentReachTheCameraAndTheirRemovalLeavesIt)
{
    CreateView();
    // What GmCamRemoveBuff answers for a buff the camera does not hold.
    constexpr uint32_t kUnknown = 3405;
    const ChCliBuffTarget entry{12, 0, 900, 0, 0, 0};
    const StateMsgBuffTarget other{kOwnAgent + 1, &entry};
    FrBroadcastMsg(0x10000055, &other, nullptr);
    EXPECT_EQ(GmCamRemoveBuff(900), kUnknown) << "another agent's buff is not the camera's";
    const StateMsgBuffTarget own{kOwnAgent, &entry};
    FrBroadcastMsg(0x10000055, &own, nullptr);
    // The lookup also removes the buff: 900 finds the entry and its first value, 12, comes back.
    // That is why the buff is broadcast again before the removal message is tried.
    EXPECT_EQ(GmCamRemoveBuff(900), 12u);
    FrBroadcastMsg(0x10000055, &own, nullptr);
    // This message carries the number itself in the pointer argument, not the address of a record.
    FrBroadcastMsg(0x10000057, reinterpret_cast<const void*>(uintptr_t{900}), nullptr);
    EXPECT_EQ(GmCamRemoveBuff(900), kUnknown) << "removed by the broadcast";
}

TEST_F(GmViewTest, FlagPreferencesTwentyOneAndTwentyThreeFollowTheirValues)
{
    CreateView();
    for (const uint32_t value : {1u, 0u, 1u}) {
        const PrefMsgValue single{21, value};
        FrBroadcastMsg(PREF_MSG_FLAG, &single, nullptr);
        // The flag is the reverse of the preference: value 0 sets it and value 1 clears it. Going
        // through 1, 0, 1 checks the change in both directions.
        EXPECT_EQ((GmViewGetState().flags & GMVIEW_F_SINGLE_CLICK_NO_ACT) != 0, value == 0) << value;
        const PrefMsgValue pref23{23, value};
        FrBroadcastMsg(PREF_MSG_FLAG, &pref23, nullptr);
        EXPECT_EQ((GmViewGetState().flags & GMVIEW_F_PREF23_OFF) != 0, value == 0) << value;
    }
}

// The trade button (child 111) follows the selection: shown for another
// player's character whose allegiance is not 3 while no trade offer is
// under way (the trade window, child 70, answers its message 65), hidden
// otherwise.
namespace {
uint32_t g_tradeBusy = 0;
uint32_t BusyTradeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == 65 && out != nullptr) {
        *static_cast<uint32_t*>(out) = g_tradeBusy;
        return 0;
    }
    // Other messages go on to the base procedure, so the frame still behaves as an ordinary window
    // when it is created and destroyed.
    return FrCallBaseProc(record, arg, out);
}
} // namespace

TEST_F(GmViewTest, TheTradeButtonFollowsTheSelection)
{
    CreateView();
    ASSERT_NE(FrGetChildById(view, 111), 0u);
    g_playerChars = {60, 62, 63, kOwnAgent};
    g_avatarKinds[60] = {219, 1};
    g_avatarKinds[62] = {219, 3};
    g_avatarKinds[63] = {219, 2};
    g_avatarKinds[61] = {219, 1};   // an NPC
    // Child 70 is 17 plus 53, the id of the DlgTrade row. The view finds this frame under that id
    // and asks it about the offer.
    const HFrame trade = FrCreate(view, FR_STYLE_HIDDEN, 70, BusyTradeProc, 0, nullptr);
    ASSERT_NE(trade, 0u);
    const struct Case {
        // Agent 60 is shown when idle and hidden when busy, 62 fails by allegiance 3, 61 is no
        // player, 50 is the own character and 0 is no selection. The last case selects 63 again to
        // check that the button comes back after being hidden.
        uint32_t agent, busy;
        bool shown;
    } cases[] = {
        {60, 0, true}, {63, 0, true}, {60, 1, false}, {62, 0, false},
        {61, 0, false}, {kOwnAgent, 0, false}, {0, 0, false}, {63, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.agent) + " " + std::to_string(c.busy));
        g_tradeBusy = c.busy;
        const uint32_t record[6] = {c.agent, 0, 0, 0, c.agent, 0};
        FrBroadcastMsg(0x10000020, record, nullptr);
        // Asks for the view's own reason and not for the frame's visibility, because the player's
        // choice can hide the same panel independently.
        EXPECT_EQ(GmViewIsReasonClear(111, GMVIEW_HIDE_VIEW) != 0, c.shown);
    }
    FrDestroy(trade);
    g_tradeBusy = 0;
    const uint32_t record[6] = {60, 0, 0, 0, 60, 0};
    FrBroadcastMsg(0x10000020, record, nullptr);
    EXPECT_NE(GmViewIsReasonClear(111, GMVIEW_HIDE_VIEW), 0u) << "no trade window: nothing under way";
}
