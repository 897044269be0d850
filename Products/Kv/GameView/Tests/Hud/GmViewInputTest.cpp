// The game view's keys, pointer, drops and child notifications, and the
// start-menu entries and icons, on the frame framework over the graphics
// fake: keys pressed through the framework's key module (registrations and
// the key map are the real ones), mouse and drag records sent as the
// framework sends them, the avatars' picks and selections, the camera's
// zoom, walking's click and the requests recorded by fakes.
#include "Products/Kv/GameView/GmStartMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapDebug.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelDebugFlag.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/DlgDev.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmHeroCommander.h"
#include "Products/Kv/GameView/GmPerson.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GmWalk.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "TestSupport/KvTest.h"

uint32_t MsCliMsg356(const void* record, void*);

// Recording fakes: the requests, the avatars' picks and selection steps,
// the camera's zoom and pointer lock, walking's click, the items.
namespace {
std::vector<std::string> g_inpCalls;
std::map<uint32_t, uint32_t> g_inpPlayers;       // agent -> player behind it
std::map<uint32_t, uint32_t> g_inpItemFlags;     // item -> flag word
std::map<uint32_t, uint32_t> g_inpItemQuantity;  // item -> quantity
uint32_t g_inpPick = 0;
constexpr float kUnsetCoord = -12345.0f;
uint32_t g_inpGold = 0;
void InpRecord(const std::string& call) { g_inpCalls.push_back(call); }
std::string InpNum(uint32_t v) { return std::to_string(v); }
size_t InpCount(const std::string& call) { return size_t(std::count(g_inpCalls.begin(), g_inpCalls.end(), call)); }
} // namespace

void CommCliSendText(const char16_t* text, uint32_t)
{
    std::string s;
    for (const char16_t* p = text; *p != 0; ++p)
        s += char(*p);
    InpRecord("text " + s);
}
void CharCliSendPlayerTarget(uint32_t player) { InpRecord("target player " + InpNum(player)); }
void CharCliSendRequest59(uint32_t agent) { InpRecord("target agent " + InpNum(agent)); }
void CharCliSendRequest37(uint32_t item, uint32_t count) { InpRecord("drop item " + InpNum(item) + " " + InpNum(count)); }
void CharCliSendRequest40(uint32_t amount) { InpRecord("drop gold " + InpNum(amount)); }
void ItCliSendRequest113() { InpRecord("113"); }
void ItCliSendRequest114() { InpRecord("114"); }
void ItCliSendRequest115() { InpRecord("115"); }
uint32_t ItCliGetGold() { return g_inpGold; }
uint32_t ItCliGetItemStatusFlags(uint32_t item) { return g_inpItemFlags[item]; }
uint32_t ItCliGetItemQuantity(uint32_t item) { return g_inpItemQuantity.count(item) != 0 ? g_inpItemQuantity[item] : 1; }
// The pick records its mask and keeps the ray it was given.
namespace {
Vec3 g_inpPickOrigin{kUnsetCoord, kUnsetCoord, kUnsetCoord};
Vec3 g_inpPickFar{kUnsetCoord, kUnsetCoord, kUnsetCoord};
} // namespace
uint32_t AvPickRay(uint32_t mask, const Vec3& origin, const Vec3& far)
{
    InpRecord("pick " + InpNum(mask));
    g_inpPickOrigin = origin;
    g_inpPickFar = far;
    return g_inpPick;
}
uint32_t AvHasExtra(uint32_t agent) { return g_inpPlayers.count(agent) != 0 ? g_inpPlayers[agent] : 0; }
void AvSelectSetSecond(uint32_t agent) { InpRecord("hover " + InpNum(agent)); }
void AvSelectNext(uint32_t mask) { InpRecord("next " + InpNum(mask)); }
void AvSelectPrevious(uint32_t mask) { InpRecord("previous " + InpNum(mask)); }
void GmViewActOnAgent(uint32_t agent, uint32_t forced, uint32_t flags)
{
    InpRecord("act " + InpNum(agent) + " " + InpNum(forced) + " " + InpNum(flags));
}
void GmCamZoom(int32_t steps) { InpRecord("zoom " + std::to_string(steps)); }
// The skill store's use and cancel requests as they leave for the server.
void CharMsgSend20(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t target)
{
    InpRecord("use " + InpNum(agent) + " " + InpNum(skill) + " " + InpNum(copy) + " " + InpNum(target));
}
void CharMsgSend21(uint32_t agent, uint32_t skill, uint32_t copy)
{
    InpRecord("cancel " + InpNum(agent) + " " + InpNum(skill) + " " + InpNum(copy));
}
void FrLockPointer(uint32_t button) { InpRecord("lock " + InpNum(button)); }
void GmWalkClick(float, float) { InpRecord("walk"); }

// The developer keys' hooks into the map, the models and the cloth, and the
// prop pick's scripted scene: the transform stacks at input time (the
// interface's, which no pick may use) unproject the near point to
// (10x, 10y, 0) and the far one 30000 below it; the terrain cuts the ray
// at g_inpTerrainCut; the props that meet the ray and their file names.
namespace {
float g_inpTerrainCut = 1e9f;
Vec3 g_inpTerrainOrigin{};
Vec3 g_inpTerrainDirection{};
std::vector<uint32_t> g_inpPropHits;
std::map<uint32_t, std::u16string> g_inpPropNames;
std::string InpVec(const Vec3& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%g %g %g)", double(v.x), double(v.y), double(v.z));
    return text;
}
} // namespace
void MapToggleDebugFlag() { InpRecord("map debug"); }
void MapPropCycleDisplayMode() { InpRecord("prop mode"); }
void MapToggleTerrainDebug() { InpRecord("terrain debug"); }
void MapPathToggleDebugTexture() { InpRecord("path texture"); }
void MapPathToggleDebugModel(const uint8_t* c)
{
    InpRecord("path mesh " + InpNum(c[0]) + " " + InpNum(c[1]) + " " + InpNum(c[2]) + " " + InpNum(c[3]));
}
void ModelToggleDebugFlag() { InpRecord("model debug"); }
void ModelForceFullDetail(uint32_t on) { InpRecord("full detail " + InpNum(on)); }
void ModelDeferUpdates(uint32_t on) { InpRecord("defer " + InpNum(on)); }
void GrClothEnable(uint32_t on) { InpRecord("cloth " + InpNum(on)); }
void GrTransUnproject(Vec3* result, uint32_t far, float x, float y)
{
    *result = Vec3{10 * x, 10 * y, far != 0 ? 30000.0f : 0.0f};
}
uint32_t MapIntersectTerrain(const Vec3& origin, const Vec3& direction, float* distance)
{
    g_inpTerrainOrigin = origin;
    g_inpTerrainDirection = direction;
    InpRecord("terrain ray " + InpVec(origin) + " " + InpVec(direction) + " " + std::to_string(int(*distance)));
    if (g_inpTerrainCut >= *distance)
        return 0;
    *distance = g_inpTerrainCut;
    return 1;
}
bool MapIntersectProps(const Vec3* from, const Vec3* to, float* distance, uint32_t* index)
{
    InpRecord("props " + InpVec(*from) + " " + InpVec(*to) + " " + std::to_string(int(*distance)));
    for (uint32_t hit : g_inpPropHits)
        *index = hit;
    return !g_inpPropHits.empty();
}
const char16_t* MapGetPropLabel(uint32_t index)
{
    const auto found = g_inpPropNames.find(index);
    return found != g_inpPropNames.end() ? found->second.c_str() : nullptr;
}

// The own party's display order, scripted: {kind, player number or agent}
// per position; the counts the cycle sums (players and heroes here); a
// position that goes missing between the count and the walk.
namespace {
std::vector<PyCliOrderEntry> g_inpOrder;
uint32_t g_inpOrderPlayers = 0;
uint32_t g_inpOrderHeroes = 0;
uint32_t g_inpOrderMissing = 0xFFFFFFFFu;
} // namespace
uint32_t PyCliGetPartyPlayerCount(uint32_t) { return g_inpOrderPlayers; }
uint32_t PyCliGetPartyHeroCount(uint32_t) { return g_inpOrderHeroes; }
uint32_t PyCliGetPartyMemberCount(uint32_t) { return 0; }
uint32_t PyCliGetPartyMinionCount(uint32_t) { return 0; }
const PyCliOrderEntry* PyCliGetOrderEntry(uint32_t, uint32_t k)
{
    return k < g_inpOrder.size() && k != g_inpOrderMissing ? &g_inpOrder[k] : nullptr;
}
const PyCliOrderEntry* PyCliFindOrderByAgent(uint32_t, uint32_t agent)
{
    for (const PyCliOrderEntry& e : g_inpOrder)
        if (e.kind == 1 && e.id == agent)
            return &e;
    return nullptr;
}
const PyCliOrderEntry* PyCliFindOrderByPlayer(uint32_t, uint32_t player)
{
    for (const PyCliOrderEntry& e : g_inpOrder)
        if (e.kind == 0 && e.id == player)
            return &e;
    return nullptr;
}

namespace {

// A listener of the broadcasts the game view raises: {id, first two words}.
std::vector<std::vector<uint32_t>> g_inpHeard;
uint32_t InpListener(const FrMsgRecord* r, uintptr_t arg, void*)
{
    if (r->message >= FR_MSG_UI) {
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        const bool oneWord = r->message == 0x1000019e || r->message == 0x100001ad;
        g_inpHeard.push_back({r->message, words != nullptr ? words[0] : 0xFFFFFFFFu,
                              words != nullptr && !oneWord ? words[1] : 0});
    }
    return 0;
}

// A trade window stand-in that answers message 65 with a trade under way.
uint32_t InpTradeProc(const FrMsgRecord* r, uintptr_t arg, void* out)
{
    if (r->message == 65 && out != nullptr) {
        *static_cast<uint32_t*>(out) = 1;
        return 0;
    }
    return FrCallBaseProc(r, arg, out);
}

// The first map whose mission record passes the test.
template <typename Test>
uint32_t InpFindMap(Test test)
{
    for (uint32_t map = 1; map < CONST_MISSION_COUNT; ++map)
        if (test(*ConstGetMission(map)))
            return map;
    return 0;
}

class GmViewInputTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        kTown = InpFindMap([](const ConstMissionRecord& m) {
            return m.name != 0 && m.mapType != 4 && m.mapType != 14 && m.value10 == 0 && (m.flags & 0xC0000) == 0 &&
                   m.value0 != 5;
        });
        ASSERT_NE(kTown, 0u);
        GmPersonCreateCollector();
        g_inpCalls.clear();
        g_inpPlayers.clear();
        g_inpItemFlags.clear();
        g_inpItemQuantity.clear();
        g_inpHeard.clear();
        g_inpPick = 0;
        g_inpPickOrigin = g_inpPickFar = Vec3{kUnsetCoord, kUnsetCoord, kUnsetCoord};
        g_inpGold = 0;
        g_inpOrder.clear();
        g_inpOrderPlayers = g_inpOrderHeroes = 0;
        g_inpOrderMissing = 0xFFFFFFFFu;
        g_inpTerrainCut = 1e9f;
        g_inpPropHits.clear();
        g_inpPropNames.clear();
        HudEnterMap(kTown, 1, 0, 0);
        HudSetOwnCharacter(1, kOwn);
        // Clicks on the ground act (flag preferences 21 and 23 on).
        HudFake().prefFlags[21] = 1;
        HudFake().prefFlags[23] = 1;
        // Key 30 gives action 139 (the inventory); no other key is bound.
        for (uint32_t& k : keys)
            k = 116;
        keys[30] = 139;
        FrKeyMapSet(FR_KEY_SLOTS, keys);
        listener = FrCreate(root, FR_STYLE_HIDDEN, 990, InpListener, 0, nullptr);
        for (uint32_t id : {0x100000b0u, 0x100000b1u, 0x10000176u, 0x1000019eu, 0x10000034u})
            FrRegisterMsg(listener, id);
    }
    void TearDown() override
    {
        if (view != 0 && FrIsValid(view) != 0)
            FrDestroy(view);
        view = 0;
        FrDestroy(listener);
        HudKitTest::TearDown();
        GmPersonDestroyCollector();
    }
    HFrame CreateView()
    {
        view = FrCreate(parent, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&connect),
                        nullptr);
        Step();
        return view;
    }
    // A key press and release through the framework's key module.
    void Press(uint32_t key, uint32_t modifiers = 0)
    {
        FrKeyPress(key, 0, modifiers);
        FrKeyRelease(key, 0, modifiers);
    }
    // A key action delivered to the view (as the key module delivers it).
    void Action(uint32_t action, uint32_t modifiers = 0)
    {
        FrKeyRecord key{action, 0, modifiers};
        FrSendFrameMsg(FrResolve(view), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&key), nullptr);
        FrSendFrameMsg(FrResolve(view), FR_MSG_KEY_UP, reinterpret_cast<uintptr_t>(&key), nullptr);
    }
    void Mouse(uint32_t message, uint32_t button, uint32_t held, uint32_t modifiers = 0, uint32_t dbl = 0)
    {
        FrMouseRecord mouse{button, dbl, 0.25f, -0.5f, 1, held, modifiers};
        FrSendFrameMsg(FrResolve(view), message, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    void Hover(float x, float y)
    {
        FrMouseRecord mouse{0, 0, x, y, 1, 0, 0};
        FrSendFrameMsg(FrResolve(view), FR_MSG_MOUSE_MOVE, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    uint32_t DragOver(uint32_t kind, uint32_t value)
    {
        uint32_t effect = 0xEEEE;
        FrDragRecord drag{0.1f, 0.2f, kind, reinterpret_cast<void*>(uintptr_t(value)), reinterpret_cast<uintptr_t>(&effect),
                          0, 0};
        FrSendFrameMsg(FrResolve(view), FR_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), nullptr);
        return effect;
    }
    void Drop(uint32_t kind, uint32_t value, uint32_t effect)
    {
        FrDragRecord drag{0.1f, 0.2f, kind, reinterpret_cast<void*>(uintptr_t(value)), reinterpret_cast<uintptr_t>(&effect),
                          0, 0};
        FrSendFrameMsg(FrResolve(view), FR_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), nullptr);
    }
    void Notify(HFrame frame, int32_t child, uint32_t code, uintptr_t arg = 0)
    {
        FrNotifyRecord notify{frame, child, code, arg, 0, 0};
        FrSendFrameMsg(FrResolve(view), FR_MSG_CHILD_NOTIFY, reinterpret_cast<uintptr_t>(&notify), nullptr);
    }
    HFrame Child(int32_t id) const { return FrGetChildById(view, id); }
    void SetDeveloperFlag(uint32_t on)
    {
        const uint32_t record[2] = {356, on != 0 ? 4u : 0u};
        MsCliMsg356(record, nullptr);
    }

    static constexpr uint32_t kOwn = 50;
    uint32_t kTown = 0;
    uint32_t keys[FR_KEY_SLOTS] = {};
    uint32_t connect = 0;
    HFrame view = 0;
    HFrame listener = 0;
};

// Start-menu entries ----------------------------------------------------------------------

TEST_F(GmViewInputTest, TheAvailabilityTestsFollowEachFlagBitOfTheEntryTable)
{
    const uint32_t class5 = InpFindMap([](const ConstMissionRecord& m) { return m.value0 == 5; });
    const uint32_t flag80000 = InpFindMap([](const ConstMissionRecord& m) { return (m.flags & 0x80000) != 0; });
    const uint32_t flag40000 = InpFindMap([](const ConstMissionRecord& m) { return (m.flags & 0x40000) != 0; });
    // {bit, entry carrying it, map, instance type, observing, which test, passes}.
    struct Case {
        uint32_t bit, entry, map, instance, observing;
        char test;
        uint32_t passes;
    };
    // The map client keeps observer mode once entered, so the observing
    // cases come last. (The mission table has no map of kind 4, so bit 0x4
    // is seen passing only.)
    const Case cases[] = {
        {0x10, 13, kTown, 1, 0, 'A', 1},      {0x10, 13, kTown, 0, 0, 'A', 0},
        {0x200, 14, kTown, 0, 0, 'A', 1},     {0x200, 14, kTown, 1, 0, 'A', 0},
        {0x100, 11, kTown, 0, 0, 'A', 0},     {0x80, 10, kTown, 0, 0, 'A', 1},
        {0x400, 10, kTown, 0, 0, 'B', 1},     {0x400, 10, kTown, 2, 0, 'B', 0},
        {0x40, 2, kTown, 0, 0, 'B', 1},       {0x4, 9, kTown, 0, 0, 'B', 1},
        {0x8, 0, class5, 0, 0, 'B', 1},
        {0x8, 0, class5, 1, 0, 'B', 0},       {0x1000, 14, kTown, 0, 0, 'B', 1},
        {0x1000, 14, flag80000, 0, 0, 'B', 0}, {0x2000, 16, flag40000, 1, 0, 'B', 1},
        {0x2000, 16, flag40000, 0, 0, 'B', 0}, {0x2000, 16, kTown, 1, 0, 'B', 0},
        {0x100, 11, kTown, 0, 1, 'A', 1},     {0x80, 10, kTown, 0, 1, 'A', 0},
        {0x40, 2, kTown, 0, 1, 'B', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bit 0x" << std::hex << c.bit << " map " << std::dec << c.map
                                        << " instance " << c.instance << " observing " << c.observing);
        ASSERT_NE(c.map, 0u) << "a map of that kind";
        HudEnterMap(c.map, 1, c.instance, c.observing);
        const uint32_t got = c.test == 'A' ? GmStartMenuEntryTestA(c.entry) : GmStartMenuEntryTestB(c.entry);
        EXPECT_EQ(got, c.passes);
    }
}

TEST_F(GmViewInputTest, EntriesTenAndElevenShareActionAndSlotAndOnlyOneIsAvailable)
{
    uint32_t count = 0;
    EXPECT_EQ(GmStartMenuFindEntry(194, &count), 10u);
    EXPECT_EQ(GmStartMenuFindEntry(194, &count), 11u);
    EXPECT_EQ(GmStartMenuFindEntry(194, &count), 17u);
    EXPECT_EQ(GmStartMenuIconSlot(10), 44u);
    EXPECT_EQ(GmStartMenuIconSlot(11), 44u);
    // Entry 14 passes both tests in a town but needs an own party.
    EXPECT_EQ(GmStartMenuEntryTestA(14), 1u);
    EXPECT_EQ(GmStartMenuEntryTestB(14), 1u);
    EXPECT_EQ(GmStartMenuEntryAvailable(14), 0u) << "no party";
    EXPECT_EQ(GmStartMenuEntryAvailable(10), 1u);
    EXPECT_EQ(GmStartMenuEntryAvailable(11), 0u);
    HudEnterMap(kTown, 1, 0, 1);
    EXPECT_EQ(GmStartMenuEntryAvailable(10), 0u);
    EXPECT_EQ(GmStartMenuEntryAvailable(11), 1u);
    // The key of an entry: the first key bound to its action, 117 without one.
    uint32_t action = 0, key = 0;
    GmStartMenuEntryKey(7, &action, &key);
    EXPECT_EQ(action, 139u);
    EXPECT_EQ(key, 30u);
    GmStartMenuEntryKey(1, &action, &key);
    EXPECT_EQ(action, 138u);
    EXPECT_EQ(key, 117u);
}

TEST_F(GmViewInputTest, AnIconAnchorsToTheNearestLineWithTiesLeftOverRightOverCentreAndItsRecordIsWritten)
{
    CreateView();
    float size[2] = {};
    GmViewGetSize(size);
    ASSERT_GT(size[0], 100.0f);
    const HFrame probe = GmViewPlaceIcon(7, view, GM_START_MENU_ICON_CHILD + 7, std::array<float, 2>{0, 0}.data());
    ASSERT_NE(probe, 0u);
    float s[2] = {};
    FrMeasure(probe, size, s);
    // {x, y} -> horizontal and vertical anchors.
    struct Case {
        float x, y;
        uint32_t h, v;
    };
    const float V = size[0], H = size[1];
    const float q = (V - s[0]) / 4;
    const Case cases[] = {
        {5, 5, FR_ANCHOR_LEFT, FR_ANCHOR_BOTTOM},
        {V - s[0] - 3, H - s[1] - 2, FR_ANCHOR_RIGHT, FR_ANCHOR_TOP},
        {(V - s[0]) / 2 + 4, (H - s[1]) / 2 - 4, 0, 0},
        // As far from the left line as from the centre: left; as far from
        // the right line as from the centre: right.
        {q, 6, FR_ANCHOR_LEFT, FR_ANCHOR_BOTTOM},
        {3 * q, 6, FR_ANCHOR_RIGHT, FR_ANCHOR_BOTTOM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        HudFake().prefWindows.clear();
        const float point[2] = {c.x, c.y};
        const HFrame icon = GmViewPlaceIcon(7, view, GM_START_MENU_ICON_CHILD + 7, point);
        ASSERT_NE(icon, 0u);
        FrAnchorRecord anchor{};
        FrGetAnchorRecord(icon, &anchor);
        const uint32_t lines = FR_ANCHOR_LEFT | FR_ANCHOR_RIGHT | FR_ANCHOR_BOTTOM | FR_ANCHOR_TOP;
        EXPECT_EQ(anchor.flags & lines, c.h | c.v);
        ASSERT_EQ(HudFake().prefWindows.count(41), 1u) << "the inventory's icon slot";
        const PrefWindowRecord& saved = HudFake().prefWindows.at(41);
        EXPECT_EQ(saved.flags & (PREF_WINDOW_SHOWN | PREF_WINDOW_DEFAULT), uint32_t(PREF_WINDOW_SHOWN));
        FrAnchorRecord back{};
        PrefWindowToAnchor(&saved, &back);
        EXPECT_EQ(back.flags & lines, anchor.flags & lines);
    }
}

TEST_F(GmViewInputTest, AnIconPlacedNearTheRightEdgeKeepsItsDistanceToItWhenTheViewNarrows)
{
    // The view fills a container whose size the test sets.
    const HFrame box = FrCreate(root, 0, 7, nullptr, 0, nullptr);
    const float origin[2] = {0, 0};
    const float wide[2] = {600, 400};
    FrSetPos(box, origin, wide);
    view = FrCreate(box, FR_STYLE_FILL, GMVIEW_CHILD_ID, GmViewProc, reinterpret_cast<uintptr_t>(&connect), nullptr);
    Step();
    float size[2] = {};
    GmViewGetSize(size);
    ASSERT_FLOAT_EQ(size[0], 600.0f);
    const float point[2] = {size[0] - 60, 40};
    const HFrame icon = GmViewPlaceIcon(7, view, GM_START_MENU_ICON_CHILD + 7, point);
    ASSERT_NE(icon, 0u);
    Step();
    const auto gap = [&] {
        float pos[2] = {}, s[2] = {}, parentSize[2] = {};
        uint32_t flags = 0;
        FrGetGeometry(icon, pos, s, parentSize, &flags);
        return parentSize[0] - (pos[0] + s[0]);
    };
    const float before = gap();
    const float narrower[2] = {450, 400};
    FrSetPos(box, origin, narrower);
    Step();
    GmViewGetSize(size);
    ASSERT_FLOAT_EQ(size[0], 450.0f) << "the view narrowed with its container";
    EXPECT_FLOAT_EQ(gap(), before);
    FrDestroy(view);
    view = 0;
    FrDestroy(box);
}

TEST_F(GmViewInputTest, ARemovedIconStoresFlagsThreeAndDoesNotComeBackAtTheNextView)
{
    // A placed icon comes back with the next game view.
    CreateView();
    const float point[2] = {20, 20};
    ASSERT_NE(GmViewPlaceIcon(7, view, GM_START_MENU_ICON_CHILD + 7, point), 0u);
    FrDestroy(view);
    Step();
    CreateView();
    ASSERT_NE(Child(GM_START_MENU_ICON_CHILD + 7), 0u) << "placed: shown again";
    FrAnchorRecord placed{}, stored{};
    FrGetAnchorRecord(Child(GM_START_MENU_ICON_CHILD + 7), &placed);
    PrefWindowToAnchor(&HudFake().prefWindows.at(41), &stored);
    EXPECT_EQ(placed.flags, stored.flags);
    EXPECT_FLOAT_EQ(placed.x1, stored.x1);
    EXPECT_FLOAT_EQ(placed.y2, stored.y2);
    EXPECT_EQ(Child(GM_START_MENU_ICON_CHILD + 11), 0u) << "entry 11 is not listed outside observer mode";

    // Its notification 9 removes it for good.
    Notify(Child(GM_START_MENU_ICON_CHILD + 7), GM_START_MENU_ICON_CHILD + 7, 9);
    EXPECT_EQ(Child(GM_START_MENU_ICON_CHILD + 7), 0u);
    const PrefWindowRecord& removed = HudFake().prefWindows.at(41);
    EXPECT_EQ(removed.flags, 3u);
    EXPECT_EQ(removed.x0, 0.0f);
    EXPECT_EQ(GmStartMenuIconShown(7), 0u);
    FrDestroy(view);
    Step();
    CreateView();
    EXPECT_EQ(Child(GM_START_MENU_ICON_CHILD + 7), 0u) << "removed: not back";

    // The start menu's drag-out places it again; notification 6 runs it.
    GmStartMenuDrop drop{7, {30, 40}};
    Notify(Child(109), 109, 9, reinterpret_cast<uintptr_t>(&drop));
    ASSERT_NE(Child(GM_START_MENU_ICON_CHILD + 7), 0u);
    Notify(Child(GM_START_MENU_ICON_CHILD + 7), GM_START_MENU_ICON_CHILD + 7, 6);
    EXPECT_NE(Child(GMVIEW_WINDOW_FIRST_CHILD + 17), 0u) << "the inventory opened";
    Notify(Child(109), 109, 10, 7);
    EXPECT_EQ(Child(GMVIEW_WINDOW_FIRST_CHILD + 17), 0u) << "and closed";
}

// Keys --------------------------------------------------------------------------------------

TEST_F(GmViewInputTest, TheKeyBoundToActionOneThirtyNineTogglesTheInventoryAndObservingDoesNotRegisterIt)
{
    CreateView();
    Press(30);
    EXPECT_NE(Child(34), 0u) << "the inventory opened";
    Press(30);
    EXPECT_EQ(Child(34), 0u) << "and closed";
    FrDestroy(view);
    Step();

    // Observing: 139 is not registered; 194 asks to leave observer mode.
    HudEnterMap(kTown, 1, 0, 1);
    keys[31] = 194;
    FrKeyMapSet(FR_KEY_SLOTS, keys);
    CreateView();
    Press(30);
    EXPECT_EQ(Child(34), 0u);
    Press(31);
    const HFrame question = Child(86);
    ASSERT_NE(question, 0u) << "the leave-observer confirmation";
    Notify(question, 86, DLG_MSG_CHOSE_6);
    ASSERT_FALSE(g_inpHeard.empty());
    EXPECT_EQ(g_inpHeard.back()[0], 0x10000176u);
}

TEST_F(GmViewInputTest, DeveloperKeysNeedTheDeveloperFlagAndModifierWordSix)
{
    CreateView();
    Press(41, 6);
    EXPECT_EQ(InpCount("text /.write"), 0u) << "no developer flag";
    SetDeveloperFlag(1);   // 0x10000089: the keys are registered again
    Press(41, 6);
    Press(90, 6);
    Press(41, 2);
    EXPECT_EQ(InpCount("text /.write"), 1u);
    EXPECT_EQ(InpCount("text /.hotkey 1 4"), 1u);

    // Key 68 flips preference 50 while held, re-registering itself.
    HudFake().prefFlags[50] = 0;
    FrKeyPress(68, 0, 6);
    EXPECT_EQ(HudFake().prefFlags[50], 1u);
    EXPECT_TRUE(HudLogged("Engaging quick-toggle of concise skill descriptions."));
    FrKeyRelease(68, 0, 6);
    EXPECT_EQ(HudFake().prefFlags[50], 0u);
    EXPECT_TRUE(HudLogged("Disengaging quick-toggle of concise skill descriptions."));
    FrKeyPress(68, 0, 6);
    EXPECT_EQ(HudFake().prefFlags[50], 1u) << "registered again with flag 41";
    FrKeyRelease(68, 0, 6);

    // Key 38 ten times: presets 0-8 at full strength, then off.
    g_inpHeard.clear();
    for (int i = 0; i < 10; ++i)
        Press(38, 6);
    std::vector<uint32_t> presets;
    for (const auto& heard : g_inpHeard)
        if (heard[0] == 0x10000034u)
            presets.push_back(heard[2] == 0 ? 99 : heard[1]);
    EXPECT_EQ(presets, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 99}));

    // Without the flag again: not registered.
    SetDeveloperFlag(0);
    Press(41, 6);
    EXPECT_EQ(InpCount("text /.write"), 1u);
}

TEST_F(GmViewInputTest, DeveloperKeysReachTheMapModelAndClothHooksAndFlipTheirStates)
{
    CreateView();
    SetDeveloperFlag(1);
    struct Case {
        uint32_t key;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {33, {"map debug"}},
        {34, {"full detail 1", "defer 1"}},
        {34, {"full detail 0", "defer 0"}},
        {35, {"model debug"}},
        {39, {"prop mode"}},
        {40, {"cloth 0"}},   // starts on
        {40, {"cloth 1"}},
        {75, {"terrain debug"}},
        {79, {"path texture"}},
        {80, {"path mesh 0 0 255 96"}},
        {33, {}},   // modifier word 2: not a developer key
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        g_inpCalls.clear();
        Press(cases[i].key, i + 1 == std::size(cases) ? 2 : 6);
        EXPECT_EQ(g_inpCalls, cases[i].calls) << "case " << i << " key " << cases[i].key;
    }

    // Key 86 flips map detail setting 0 between 1 and 0 (any other value
    // becomes 1), each time with the occlusion planes' log line.
    MapSetDetailSetting(0, 7);
    std::vector<uint32_t> details;
    for (int i = 0; i < 3; ++i) {
        HudLogs().clear();
        Press(86, 6);
        details.push_back(MapGetDetailSetting(0));
        EXPECT_TRUE(HudLogged("Occlusion plane rendering is only enabled for Dev. build versions."));
    }
    EXPECT_EQ(details, (std::vector<uint32_t>{1, 0, 1}));
    MapSetDetailSetting(0, 0);
}

TEST_F(GmViewInputTest, DeveloperKeysThirtySixAndThirtySevenOpenAndCloseTheDeveloperDialogs)
{
    CreateView();
    SetDeveloperFlag(1);
    DlgDevSoundReset();
    Press(36, 6);
    const HFrame sound = Child(15);
    ASSERT_NE(sound, 0u);
    EXPECT_NE(FrGetChildById(sound, DLG_DEV_SOUND_DEFDIST * 3 + 1), 0u) << "the sound dialog's DefDist slider";
    Press(37, 6);
    const HFrame text = Child(16);
    ASSERT_NE(text, 0u);
    EXPECT_NE(FrGetChildById(text, 0), 0u) << "the text dialog's list view";
    EXPECT_NE(Child(15), 0u) << "opening one leaves the other";
    // Pressed again each closes; the sound dialog can then open again (a
    // second one at once would be an assertion).
    Press(36, 6);
    EXPECT_EQ(Child(15), 0u);
    EXPECT_NE(Child(16), 0u);
    Press(37, 6);
    EXPECT_EQ(Child(16), 0u);
    Press(36, 6);
    EXPECT_NE(Child(15), 0u);
    Press(36, 6);
    EXPECT_EQ(Child(15), 0u);
}

// The camera's own view: its eye and the unit direction towards its target.
void CameraView(Vec3* eye, Vec3* forward)
{
    Vec3 target{};
    float fieldOfView = 0;
    GmCamGetView(eye, &target, &fieldOfView);
    const Vec3 d{target.x - eye->x, target.y - eye->y, target.z - eye->z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    ASSERT_GT(length, 0.0f);
    ASSERT_GT(fieldOfView, 0.0f);
    *forward = Vec3{d.x / length, d.y / length, d.z / length};
}

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(GmViewInputTest, TheDeveloperPropPickLogsTheLastPropHitByArchiveIdOrName)
{
    CreateView();
    SetDeveloperFlag(1);
    Vec3 eye{}, forward{};
    CameraView(&eye, &forward);
    // The pointer at the view's centre: the ray leaves the camera's eye
    // along its view direction, whatever the transform stacks hold.
    Hover(0, 0);
    char16_t archived[FILE_ID_NAME_CHARS + 1] = {};
    FileIdName(0x1234, archived);
    struct Case {
        float terrainCut;
        std::vector<uint32_t> hits;
        std::string line;
        int reach;
    };
    g_inpPropNames[2] = archived;
    g_inpPropNames[3] = u"Props/Lamp post.mdl";
    const Case cases[] = {
        {1e9f, {}, "No prop intersection found", 25000},        // the far plane's ray is shortened to 25000
        {1200.0f, {1, 2}, "Intersection with prop file 0x1234 found", 1200},   // the terrain cuts it; last hit wins
        {1e9f, {2, 3}, "Intersection with prop file \"Props/Lamp post.mdl\" found", 25000},
        {1e9f, {4}, "No prop intersection found", 25000},       // a prop without a file name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        g_inpCalls.clear();
        HudLogs().clear();
        g_inpTerrainCut = c.terrainCut;
        g_inpPropHits = c.hits;
        g_inpTerrainOrigin = g_inpTerrainDirection = Vec3{};
        Press(42, 6);
        EXPECT_TRUE(HudLogged(c.line)) << c.line;
        ASSERT_EQ(g_inpCalls.size(), 2u);
        EXPECT_EQ(g_inpCalls[0].substr(g_inpCalls[0].rfind(' ') + 1), "25000") << g_inpCalls[0];
        ExpectNear(g_inpTerrainOrigin, eye, 0.01f);
        ExpectNear(g_inpTerrainDirection, forward, 1e-4f);
        const float r = float(c.reach);
        const Vec3 to{eye.x + forward.x * r, eye.y + forward.y * r, eye.z + forward.z * r};
        EXPECT_EQ(g_inpCalls[1], "props " + InpVec(eye) + " " + InpVec(to) + " " + std::to_string(c.reach));
    }
}

TEST_F(GmViewInputTest, ClicksAndTheHoverPickAlongTheCamerasRayFromTheEye)
{
    CreateView();
    Vec3 eye{}, forward{};
    CameraView(&eye, &forward);
    HudFake().avatars.insert(70);
    g_inpPick = 70;
    const auto expectCameraRay = [&](const char* what) {
        SCOPED_TRACE(what);
        ExpectNear(g_inpPickOrigin, eye, 0.01f);
        const Vec3 d{g_inpPickFar.x - g_inpPickOrigin.x, g_inpPickFar.y - g_inpPickOrigin.y,
                     g_inpPickFar.z - g_inpPickOrigin.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_GE(length, 50000.0f * 0.999f) << "the ray reaches the far plane";
        if (length > 0)
            ExpectNear(Vec3{d.x / length, d.y / length, d.z / length}, forward, 1e-4f);
    };
    // The hover pick of the world draw (every fourth frame).
    Hover(0, 0);
    Steps(4);
    ASSERT_EQ(InpCount("pick " + InpNum(0x60026DB)), 1u);
    expectCameraRay("hover");
    // The click's pick.
    g_inpPickOrigin = g_inpPickFar = Vec3{kUnsetCoord, kUnsetCoord, kUnsetCoord};
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1);
    ASSERT_EQ(InpCount("pick " + InpNum(0x60026DB)), 2u);
    expectCameraRay("click");
    // Off the centre the ray still leaves the eye, turned away from the
    // view direction, the same ray the ground click follows.
    Hover(0.5f, -0.5f);
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1);
    ExpectNear(g_inpPickOrigin, eye, 0.01f);
    const Vec3 d{g_inpPickFar.x - eye.x, g_inpPickFar.y - eye.y, g_inpPickFar.z - eye.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    ASSERT_GT(length, 0.0f);
    const float along = (d.x * forward.x + d.y * forward.y + d.z * forward.z) / length;
    EXPECT_GT(along, 0.5f);
    EXPECT_LT(along, 0.9999f);
    Vec3 camEye{}, camTarget{};
    float fieldOfView = 0;
    GmCamGetView(&camEye, &camTarget, &fieldOfView);
    float size[2] = {};
    GmViewGetSize(size);
    Vec3 segment{};
    ASSERT_TRUE(GmWalkViewRay(camEye, camTarget, fieldOfView, size[0] / size[1], 0.5f, -0.5f, &segment));
    ExpectNear(d, segment, 0.05f);
}

TEST_F(GmViewInputTest, TheKeyOrderWorldMapAndStartMenuGate)
{
    CreateView();
    // The start-menu gate: 191 is the action of entries 13 (combat only) and
    // 14 (needs a party): both unavailable, so the key is swallowed and the
    // party search does not open.
    Action(191);
    EXPECT_EQ(Child(GMVIEW_WINDOW_FIRST_CHILD + 29), 0u);
    // 194 is entry 10's (available): the observe selection toggles.
    Action(194);
    EXPECT_NE(Child(GMVIEW_WINDOW_FIRST_CHILD + 26), 0u);
    // 140 opens the world map; fully open it swallows the rest but 140.
    Action(140);
    Steps(30);
    ASSERT_EQ(FrGetUserValue(Child(132)), 2u);
    Action(139);
    EXPECT_EQ(Child(34), 0u) << "swallowed by the open world map";
    Mouse(FR_MSG_MOUSE_DOWN, 1, 2);
    Mouse(FR_MSG_WHEEL, 240, 0);
    EXPECT_TRUE(g_inpCalls.empty()) << "no mouse-look or zoom";
    Action(140);
    Action(139);
    EXPECT_NE(Child(34), 0u);
}

TEST_F(GmViewInputTest, TheActionTableClosesWindowsOpensBagsAndReversesWithShift)
{
    CreateView();
    // 133 closes every registry window but the trade window.
    GmViewOpenWindow(view, 8, 1, 0);
    GmViewOpenWindow(view, 13, 1, 0);
    GmViewOpenWindow(view, 53, 1, 0);
    Action(133);
    EXPECT_EQ(Child(25), 0u);
    EXPECT_EQ(Child(30), 0u);
    EXPECT_NE(Child(70), 0u) << "the trade window stays";

    // 178-181 open the inventory only while it is closed.
    Action(179);
    const HFrame inventory = Child(34);
    ASSERT_NE(inventory, 0u);
    Action(180);
    EXPECT_EQ(Child(34), inventory) << "open: nothing";

    // Shift reverses 149/158 and 196/197.
    struct Case {
        uint32_t action, modifiers;
        std::string call;
    };
    const std::string b = InpNum(0x2000001 & ~0u), c = InpNum(0x1000600);
    const Case cases[] = {{149, 0, "next " + b},     {149, 4, "previous " + b}, {158, 0, "previous " + b},
                          {158, 4, "next " + b},     {196, 0, "next " + c},     {196, 4, "previous " + c},
                          {197, 0, "previous " + c}, {197, 4, "next " + c}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.action);
        g_inpCalls.clear();
        Action(k.action, k.modifiers);
        EXPECT_EQ(g_inpCalls, std::vector<std::string>{k.call});
    }
    // 191 in a combat instance toggles the party panel; 206/207 zoom.
    g_inpCalls.clear();
    Action(206);
    Action(207);
    EXPECT_EQ(g_inpCalls, (std::vector<std::string>{"zoom 1", "zoom -1"}));
}

TEST_F(GmViewInputTest, ThePartyCycleWrapsBothWaysSkipsEntriesWithoutAnAvatarAndEndsAtAMissingEntry)
{
    // Three players (1 the own, with agent 50; 2 and 3 without agents) and
    // two heroes (agents 80 and 81), all but the players 2 and 3 in view.
    g_inpOrder = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 80}, {4, 1, 81}};
    g_inpOrderPlayers = 3;
    g_inpOrderHeroes = 2;
    HudFake().avatars = {kOwn, 80, 81};
    CreateView();
    // (The view selects what the cycle names, so each step starts from a
    // selection set here.)
    const auto cycle = [&](uint32_t action, uint32_t modifiers = 0, uint32_t from = kOwn) {
        HudFake().firstSelected = from;
        g_inpHeard.clear();
        Action(action, modifiers);
        return g_inpHeard.size() == 1 ? g_inpHeard[0] : std::vector<uint32_t>{};
    };
    // From the own player (selected): forward skips players 2 and 3 to hero
    // 80; backward wraps to hero 81.
    g_inpPlayers[kOwn] = 1;
    EXPECT_EQ(cycle(202), (std::vector<uint32_t>{0x100000b0, 4, 80}));
    EXPECT_EQ(cycle(203), (std::vector<uint32_t>{0x100000b0, 4, 81}));
    EXPECT_EQ(cycle(202, 4), (std::vector<uint32_t>{0x100000b0, 4, 81})) << "shift reverses";
    // From hero 81 forward wraps to the own player.
    EXPECT_EQ(cycle(202, 0, 81), (std::vector<uint32_t>{0x100000b1, 4, 1}));
    // Without an own character in view the cycle is free: it stops at the
    // next entry whatever its avatar (from the end of the list: entry 0).
    HudFake().avatars = {80, 81};
    EXPECT_EQ(cycle(202, 0, 0), (std::vector<uint32_t>{0x100000b1, 4, 1}));
    EXPECT_EQ(cycle(203, 0, 0), (std::vector<uint32_t>{0x100000b0, 4, 81}));
    // An entry gone between the count and the walk ends the cycle, logged.
    HudFake().avatars = {kOwn, 80, 81};
    g_inpOrderMissing = 2;
    HudLogs().clear();
    EXPECT_EQ(cycle(202), std::vector<uint32_t>{});
    EXPECT_TRUE(HudLogged("party entry 2 of 5 is missing"));
}

// Pointer -------------------------------------------------------------------------------------

TEST_F(GmViewInputTest, RightOrMiddleAloneLooksWithTheLockedPointerLeftClicksPickOrWalk)
{
    CreateView();
    Mouse(FR_MSG_MOUSE_DOWN, 1, 2);
    EXPECT_EQ(GmCamGetRequest(4), 1u);
    Mouse(FR_MSG_MOUSE_DOWN, 2, 6);
    EXPECT_EQ(g_inpCalls, std::vector<std::string>{"lock 1"}) << "the middle with the right held: no second lock";
    Mouse(FR_MSG_MOUSE_UP, 1, 4);
    EXPECT_EQ(GmCamGetRequest(4), 0u);
    Mouse(FR_MSG_WHEEL, 360, 0);
    EXPECT_EQ(g_inpCalls.back(), "zoom 3");

    // A left click before the pointer was over the world: nothing.
    g_inpCalls.clear();
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1);
    EXPECT_TRUE(g_inpCalls.empty());
    // On an avatar: 0x100000b0 {2, agent} (3 for a double click).
    Hover(0.25f, -0.5f);
    g_inpPick = 70;
    HudFake().avatars.insert(70);
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1);
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1, 0, 1);
    EXPECT_EQ(InpCount("pick " + InpNum(0x60026DB)), 2u);
    ASSERT_GE(g_inpHeard.size(), 2u);
    EXPECT_EQ(g_inpHeard[0], (std::vector<uint32_t>{0x100000b0, 2, 70}));
    EXPECT_EQ(g_inpHeard[1], (std::vector<uint32_t>{0x100000b0, 3, 70}));
    // On the ground: walks, not with hold-modifier.
    g_inpPick = 0;
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1);
    EXPECT_EQ(InpCount("walk"), 1u);
    FrKeyRecord hold{208, 0, 0};
    FrSendFrameMsg(FrResolve(view), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&hold), nullptr);
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1);
    EXPECT_EQ(InpCount("walk"), 1u);
    FrSendFrameMsg(FrResolve(view), FR_MSG_KEY_UP, reinterpret_cast<uintptr_t>(&hold), nullptr);
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1);
    EXPECT_EQ(InpCount("walk"), 2u);
    FrDestroy(view);
    Step();

    // Map 467: no walk; observing: the observer's mask.
    HudEnterMap(467, 1, 0, 0);
    CreateView();
    Hover(0.1f, 0.1f);
    Mouse(FR_MSG_MOUSE_DOWN, 0, 1);
    EXPECT_EQ(InpCount("walk"), 2u);
}

TEST_F(GmViewInputTest, EveryFourthFrameTheAvatarUnderAMovedPointerBecomesTheHoveredOne)
{
    CreateView();
    g_inpPick = 70;
    Steps(8);
    EXPECT_TRUE(g_inpCalls.empty()) << "the pointer was never over the world";
    Hover(0.3f, 0.1f);
    Steps(4);
    EXPECT_EQ(g_inpCalls, (std::vector<std::string>{"pick " + InpNum(0x60026DB), "hover 70"}));
    // Not moved since: picked, but the hovered one stays.
    g_inpCalls.clear();
    Steps(4);
    EXPECT_EQ(g_inpCalls, (std::vector<std::string>{"pick " + InpNum(0x60026DB)}));
}

// Drops and notifications ------------------------------------------------------------------------

TEST_F(GmViewInputTest, TheDragOverAnswerOfEveryKindInAndOutOfPlay)
{
    g_inpItemFlags = {{5, 0x100}};
    // {kind, value, answer in a town, answer in play}; 0xEEEE: no answer.
    struct Case {
        uint32_t kind, value, town, play;
    };
    const Case cases[] = {{0, 0, 1, 1},   {3, 10, 0, 5},  {5, 4, 0, 5},          {5, 5, 0, 0},
                          {7, 0, 5, 5},   {8, 1, 5, 0xEEEE}, {9, 3, 9, 9},       {10, 3, 10, 10}};
    CreateView();
    for (const Case& c : cases)
        EXPECT_EQ(DragOver(c.kind, c.value), c.town) << "kind " << c.kind << " in a town";
    FrDestroy(view);
    Step();
    HudEnterMap(kTown, 1, 1, 0);
    CreateView();
    for (const Case& c : cases)
        EXPECT_EQ(DragOver(c.kind, c.value), c.play) << "kind " << c.kind << " in play";
}

TEST_F(GmViewInputTest, GoldAndSingleItemsDropAtOnceOrAskFirstAfterATrade)
{
    HudEnterMap(kTown, 1, 1, 0);
    CreateView();
    g_inpGold = 1;
    Drop(3, 0, 5);
    EXPECT_EQ(InpCount("drop gold 1"), 1u) << "below 2: one gold at once";
    g_inpGold = 50;
    Drop(3, 0, 5);
    EXPECT_NE(Child(104), 0u) << "the gold prompt";
    Notify(Child(104), 104, 6, 17);
    EXPECT_EQ(InpCount("drop gold 17"), 1u);

    // A single item 60 s after the last trade closed: dropped at once.
    Drop(5, 8, 5);
    EXPECT_EQ(InpCount("drop item 8 1"), 1u);
    // A stack: the split prompt. An item with flags: the confirmation.
    g_inpItemQuantity[9] = 4;
    Drop(5, 9, 5);
    EXPECT_NE(Child(105), 0u);
    // The prompt answers {item, count}: that many are dropped.
    const uint32_t answer[2] = {9, 3};
    Notify(Child(105), 105, 6, reinterpret_cast<uintptr_t>(answer));
    EXPECT_EQ(InpCount("drop item 9 3"), 1u);
    g_inpItemFlags[11] = 2;
    Drop(5, 11, 5);
    EXPECT_NE(Child(79), 0u);
    // Effect 0: nothing.
    Drop(5, 12, 0);
    EXPECT_EQ(InpCount("drop item 12 1"), 0u);

    // A trade just closed (the trade window's notification 6): ask (1112).
    const HFrame trade = GmViewOpenWindow(view, 53, 1, 0);
    Notify(trade, 70, 6);
    FrDestroy(Child(70));
    Drop(5, 8, 5);
    EXPECT_EQ(InpCount("drop item 8 1"), 1u);
    const HFrame question = Child(90);
    ASSERT_NE(question, 0u);
    EXPECT_EQ(FrGetUserValue(question), 8u);
    Notify(question, 90, DLG_MSG_CHOSE_6);
    EXPECT_EQ(InpCount("drop item 8 1"), 2u) << "confirmed";
    // A trade under way: ask too.
    FrDestroy(question);
    FrCreate(view, 0, 70, InpTradeProc, 0, nullptr);
    Drop(5, 8, 5);
    EXPECT_NE(Child(90), 0u);
}

TEST_F(GmViewInputTest, TheSelectionReportSendsPlayerOrAgentTargetsUnlessHoldModifier)
{
    CreateView();
    HudFake().avatars.insert(kOwn);
    g_inpPlayers[kOwn] = 1;   // the own player: friendly
    GmViewSelectAgent(kOwn, 0);
    EXPECT_EQ(HudFake().firstSelected, kOwn);
    // The selection's change broadcast hovers the agent first.
    EXPECT_EQ(g_inpCalls, (std::vector<std::string>{"hover 50", "target player 1"}));
    g_inpCalls.clear();
    g_inpPlayers.clear();
    GmViewSelectAgent(kOwn, 0);   // the own agent, no player behind it: friendly agent
    EXPECT_EQ(g_inpCalls, std::vector<std::string>{"target agent 50"});
    g_inpCalls.clear();
    GmViewSelectAgent(9999, 0);   // a stranger
    EXPECT_TRUE(g_inpCalls.empty());
    FrKeyRecord hold{208, 0, 0};
    FrSendFrameMsg(FrResolve(view), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&hold), nullptr);
    GmViewSelectAgent(kOwn, 0);
    EXPECT_TRUE(g_inpCalls.empty()) << "hold-modifier";
}

TEST_F(GmViewInputTest, ChildNotificationsOfTheTable)
{
    CreateView();
    struct Case {
        int32_t child;
        uint32_t code;
        uintptr_t arg;
        std::string call;       // a recorded call, or empty
        int32_t opened;         // a child that exists afterwards, or -1
        uint32_t broadcast;     // a broadcast heard, or 0
    };
    HudFake().firstSelected = 77;
    const Case cases[] = {
        {78, 6, 0, "", GMVIEW_WINDOW_FIRST_CHILD + 10, 0},
        {97, DLG_MSG_CHOSE_6, 0, "115", -1, 0},
        {98, DLG_MSG_CHOSE_6, 0, "114", -1, 0},
        {97, DLG_MSG_CHOSE_4, 0, "113", -1, 0},
        {98, DLG_MSG_CHOSE_4, 0, "113", -1, 0},
        {104, 6, 25, "drop gold 25", -1, 0},
        {111, 6, 0, "", -1, 0x1000019e},
        {86, DLG_MSG_CHOSE_6, 0, "", -1, 0x10000176},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        g_inpCalls.clear();
        g_inpHeard.clear();
        Notify(0, c.child, c.code, c.arg);
        if (!c.call.empty())
            EXPECT_EQ(g_inpCalls, std::vector<std::string>{c.call});
        if (c.opened >= 0)
            EXPECT_NE(Child(c.opened), 0u);
        if (c.broadcast != 0) {
            ASSERT_EQ(g_inpHeard.size(), 1u);
            EXPECT_EQ(g_inpHeard[0][0], c.broadcast);
            if (c.broadcast == 0x1000019e)
                EXPECT_EQ(g_inpHeard[0][1], 77u) << "the selected agent";
        }
    }
    // 132: the world map hides.
    GmViewShowWorldMap(view, 1);
    Steps(30);
    Notify(Child(132), 132, 6);
    EXPECT_EQ(FrGetUserValue(Child(132)), 1u);
}

TEST_F(GmViewInputTest, TheOwnPetKeyNamesThePetTheOwnCharacterOwns)
{
    CreateView();
    FrRegisterMsg(listener, 0x100001ad);
    ChCliContext* context = ChCliGetContext();
    ASSERT_NE(context, nullptr);
    context->pets.push_back(ChCliPet{91, 77, u"", 0, 0, 0, 0});
    context->pets.push_back(ChCliPet{92, kOwn, u"", 0, 0, 0, 0});
    Action(223);
    ASSERT_EQ(g_inpHeard.size(), 1u);
    EXPECT_EQ(g_inpHeard[0][0], 0x100001adu);
    EXPECT_EQ(g_inpHeard[0][1], 92u);
    context->pets.pop_back();
    g_inpHeard.clear();
    Action(223);
    EXPECT_TRUE(g_inpHeard.empty()) << "no pet of the own character";
    context->pets.clear();
}

TEST_F(GmViewInputTest, PartyPanelsNeedAPartyAndObservingTheToggleFlipsReasonZeroAndPreferenceThirtySix)
{
    // Not observing, in a combat instance: no own party, no panel.
    HudEnterMap(kTown, 1, 1, 0);
    CreateView();
    Action(191);
    EXPECT_EQ(Child(88), 0u);
    FrDestroy(view);
    Step();

    // Observing: the toggle flips the panel's reason 0 and preference 36.
    HudEnterMap(kTown, 1, 1, 1);
    CreateView();
    HudFake().prefFlags[36] = 1;
    GmViewToggleParty(view);
    EXPECT_EQ(GmViewIsReasonClear(88, GMVIEW_HIDE_VIEW), 0u);
    EXPECT_EQ(HudFake().prefFlags[36], 0u);
    GmViewToggleParty(view);
    EXPECT_EQ(GmViewIsReasonClear(88, GMVIEW_HIDE_VIEW), 1u);
    EXPECT_EQ(HudFake().prefFlags[36], 1u);
    // An extra panel stops at the instance table's count (none here); the
    // panel closing hides it with reason 0 and clears preference 36.
    const uint32_t span[4] = {10, 0, 90, 200};
    Notify(0, 88, 7, reinterpret_cast<uintptr_t>(span));
    EXPECT_EQ(Child(133), 0u);
    Notify(0, 88, 6);
    EXPECT_EQ(GmViewIsReasonClear(88, GMVIEW_HIDE_VIEW), 0u);
    EXPECT_EQ(HudFake().prefFlags[36], 0u);
}

TEST_F(GmViewInputTest, HeroSkillKeysUseTheSlotOnTheSelectionOrCancelTheSlotInUse)
{
    // Hero 6 (agent 70) in commander slot 1 with skills 300 and 301 in its
    // slots 0 and 1, in a combat instance, agent 90 selected.
    constexpr uint32_t kHeroId = 6;
    constexpr uint32_t kHeroAgent = 70;
    HudEnterMap(kTown, 1, 1, 0);
    ASSERT_EQ(GmContextPeek(), nullptr);
    GmContextCreate();   // the in-game UI context keeps the commander slots
    CreateView();
    HudActivateHero(kHeroId - 1, kHeroAgent - 1);   // slot 0 holds another hero
    HudActivateHero(kHeroId, kHeroAgent);
    ASSERT_NE(GmHeroCommanderGetOrAdd(kHeroId - 1), nullptr);
    ASSERT_NE(GmHeroCommanderGetOrAdd(kHeroId), nullptr);
    HudSetSkillBar(kHeroAgent, {300, 301});
    HudFake().firstSelected = 90;
    const uint32_t hero1 = 229 + 8;   // hero 1's slot 0; + 1 its slot 1

    Action(hero1 + 1);
    EXPECT_EQ(g_inpCalls, std::vector<std::string>{"use 70 301 0 90"});
    g_inpCalls.clear();
    // The server reports slot 1 in use: the same key cancels it.
    ChCliSkillActivateBegin(kHeroAgent, 301, 0);
    Action(hero1 + 1);
    EXPECT_EQ(g_inpCalls, std::vector<std::string>{"cancel 70 301 0"});
    g_inpCalls.clear();
    // Another slot is still used; an empty slot sends nothing.
    Action(hero1);
    Action(hero1 + 5);
    EXPECT_EQ(g_inpCalls, std::vector<std::string>{"use 70 300 0 90"});
    g_inpCalls.clear();
    // Outside a combat instance the keys send nothing.
    HudEnterMap(kTown, 1, 0, 0);
    Action(hero1);
    EXPECT_TRUE(g_inpCalls.empty());
    FrDestroy(view);
    view = 0;
    GmContextDestroy();
}

using GmViewInputDeathTest = GmViewInputTest;

TEST_F(GmViewInputDeathTest, ASplitPromptWithoutAnAmountAndAnExtraPanelsCodeEightAssert)
{
    CreateView();
    EXPECT_DEATH(Notify(0, 104, 6, 0), "");
    EXPECT_DEATH(Notify(0, 133, 8, 5), "");
    EXPECT_DEATH(GmStartMenuIconSlot(17), "");
}

} // namespace

// Examine (developer flag only): the request names the selected agent whole,
// however long its id; the toggle flips the examine state.
TEST_F(GmViewInputTest, TheExamineRequestSendsTheWholeAgentIdAndTheToggleFlipsExamine)
{
    CreateView();
    HudFake().firstSelected = 4000000000u;
    FrBroadcastMsg(0x1000018f, nullptr, nullptr);
    EXPECT_EQ(InpCount("text /.examine 4000000000"), 0u) << "no developer flag";
    SetDeveloperFlag(1);
    FrBroadcastMsg(0x1000018f, nullptr, nullptr);
    EXPECT_EQ(InpCount("text /.examine 4000000000"), 1u);
    HudFake().firstSelected = 123456;
    FrBroadcastMsg(0x1000018f, nullptr, nullptr);
    EXPECT_EQ(InpCount("text /.examine 123456"), 1u);
    const uint32_t before = GmViewGetState().flags & GMVIEW_F_EXAMINE;
    FrBroadcastMsg(0x10000190, nullptr, nullptr);
    EXPECT_NE(GmViewGetState().flags & GMVIEW_F_EXAMINE, before);
    FrBroadcastMsg(0x10000190, nullptr, nullptr);
    EXPECT_EQ(GmViewGetState().flags & GMVIEW_F_EXAMINE, before);
}

// A selection change {current, changed, second, changed, first, changed}:
// a changed current agent becomes the hovered one too (without the
// pointer's own move waiting), an unchanged one does not; in examine mode
// (developer flag) each change to an agent sends the examine request of the
// selected agent, none for a cleared selection.
TEST_F(GmViewInputTest, ASelectionChangeHoversTheAgentAndExaminesItInExamineMode)
{
    CreateView();
    const struct Case {
        uint32_t agent, changed, examine;
        std::vector<std::string> calls;
    } cases[] = {
        {31, 1, 0, {"hover 31"}},
        {31, 0, 0, {}},
        {0, 1, 0, {"hover 0"}},
        {32, 1, 1, {"hover 32", "text /.examine 32"}},
        {33, 0, 1, {"text /.examine 33"}},
        {0, 1, 1, {"hover 0"}},
    };
    SetDeveloperFlag(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.agent) + " " + std::to_string(c.changed) + " " + std::to_string(c.examine));
        if (c.examine != 0)
            GmViewGetState().flags |= GMVIEW_F_EXAMINE;
        else
            GmViewGetState().flags &= ~GMVIEW_F_EXAMINE;
        GmViewGetState().flags |= GMVIEW_F_MOUSE_MOVED;
        HudFake().firstSelected = c.agent;
        g_inpCalls.clear();
        const uint32_t record[6] = {c.agent, c.changed, 0, 0, c.agent, c.changed};
        FrBroadcastMsg(0x10000020, record, nullptr);
        EXPECT_EQ(g_inpCalls, c.calls);
        EXPECT_EQ((GmViewGetState().flags & GMVIEW_F_MOUSE_MOVED) == 0, c.changed != 0);
    }
}
