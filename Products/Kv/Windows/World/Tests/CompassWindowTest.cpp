// The compass window on the UI kit (the framework running on the graphics
// engine's recording fake) with the windows' kit scripting the instance,
// the heroes, the party, the markers, the avatars and the camera, and
// recording layers standing in for the canvas, face, minimap and dots: when
// the flag buttons exist, the centre the tick follows and the view
// direction, the buttons' cells, presses and tooltips, the flag keys on
// the manual clock, the drops (on a marker, on the disc, with the
// modifier), the compass messages, the marker layer's pages and quads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Base/rtl/File.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/CompassAIControl.h"
#include "Products/Kv/Windows/World/CompassMarker.h"
#include "Products/Kv/Windows/World/CompassWindow.h"
#include "TestSupport/KvTest.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace compass_window_test {

// What the recording layers were asked, by layer kind.
struct LayerLog {
    uint32_t made = 0, builds = 0, ticks = 0;
    CompassRect disc = {0, 0, 0, 0};
    Vec2 centre = {0, 0}, direction = {0, 0};
    std::vector<std::pair<uint32_t, Vec2>> requests;   // RequestAt
    std::vector<uint32_t> clicks;                      // RequestAtClick's slots
    std::vector<uint32_t> removes;                     // RequestRemove
    std::vector<std::vector<float>> moved;             // FlagMoved {agent, x, y, placed, on marker}
    std::vector<uint32_t> broadcasts;
    std::vector<std::string> strokes;
};

std::map<uint32_t, LayerLog>& Logs()
{
    static std::map<uint32_t, LayerLog> logs;
    return logs;
}

class RecordingLayer final : public ICompassLayer {
public:
    explicit RecordingLayer(uint32_t k) : kind(k) {}
    LayerLog& L() { return Logs()[kind]; }
    void SetDisc(const CompassRect& d) override { L().disc = d; }
    void Build(HFrame) override { ++L().builds; }
    void Tick(const Vec2& c, const Vec2& d, float) override
    {
        ++L().ticks;
        L().centre = c;
        L().direction = d;
    }
    void OnBroadcast(uint32_t id, uintptr_t) override { L().broadcasts.push_back(id); }
    void RequestAt(uint32_t slot, const Vec2& world) override { L().requests.push_back({slot, world}); }
    void RequestAtClick(uint32_t slot, uintptr_t) override { L().clicks.push_back(slot); }
    void RequestRemove(uint32_t slot) override { L().removes.push_back(slot); }
    void FlagMoved(uint32_t agent, const Vec2& at, uint32_t, bool placed, bool onMarker) override
    {
        L().moved.push_back({float(agent), at.x, at.y, placed ? 1.0f : 0.0f, onMarker ? 1.0f : 0.0f});
    }
    void StrokeBegin(const Vec2&) override { L().strokes.push_back("begin"); }
    void StrokeAdd(const Vec2&) override { L().strokes.push_back("add"); }
    void StrokeEnd(const Vec2&) override { L().strokes.push_back("end"); }

    uint32_t kind;
};

} // namespace compass_window_test

// The recording layers replace the program's empty ones.
ICompassLayer* CompassLayerCreate(uint32_t kind, HFrame, const CompassRect& disc, HFrameImageList)
{
    compass_window_test::LayerLog& log = compass_window_test::Logs()[kind];
    ++log.made;
    log.disc = disc;
    return new compass_window_test::RecordingLayer(kind);
}

namespace compass_window_test {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kControlled = 7;

// A point of the button ring (squared radius 0.18 of the size) at direction
// c = a / r in a compass of disc size s: slot 0 at c -0.4, 1 at -0.1, 2 at
// 0.2, 3 at 0.5, the clear button at 0.75.
Vec2 RingPoint(float c, float s)
{
    const float r = std::sqrt(0.18f);
    return {(c * r + 0.5f) * s, (-std::sqrt(1 - c * c) * r + 0.5f) * s};
}
constexpr float kSlotC[5] = {-0.4f, -0.1f, 0.2f, 0.5f, 0.75f};

class CompassWindowTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        WinKitReset();
        WinKitWorldReset();
        UiKitMap() = UiKitMapState{};
        Logs().clear();
        UiKitMap().instanceType = 1;
        WinKitWorld().viewDirection = Vec3{0, 1, 0};
    }
    void TearDown() override
    {
        if (FrGetDragSource() != 0) FrEndDrag();
        for (HFrame f : frames) FrDestroy(f);
        UiKitTest::TearDown();
        WinKitWorldReset();
        WinKitReset();
        UiKitMap() = UiKitMapState{};
        Logs().clear();
    }
    // A compass of w x h units, built and ticked once.
    CompassWindow* Open(float w = 100, float h = 110)
    {
        const HFrame frame = FrCreate(root, 0, COMPASS_CHILD_ID, CompassProc, 0, u"Compass");
        const float pos[2] = {20, 20}, size[2] = {w, h};
        FrSetPos(frame, pos, size);
        frames.push_back(frame);
        Step();
        CompassWindow* const c = CompassWindowOf(frame);
        EXPECT_NE(c, nullptr);
        return c;
    }
    static uint32_t Ask(const CompassWindow* c, uint32_t message, uintptr_t arg = 0)
    {
        uint32_t out = 0xFFFF;
        FrSendMsg(c->frame, message, arg, &out);
        return out;
    }
    static void Send(const CompassWindow* c, uint32_t message, const void* arg)
    {
        FrSendFrameMsg(FrResolve(c->frame), message, reinterpret_cast<uintptr_t>(arg), nullptr);
    }
    static void MouseAt(const CompassWindow* c, uint32_t message, Vec2 p)
    {
        FrMouseRecord m = {};
        m.x = p.x;
        m.y = p.y;
        Send(c, message, &m);
    }
    static void Drop(const CompassWindow* c, Vec2 p, uint32_t modifiers = 0)
    {
        FrDragRecord d = {};
        d.x = p.x;
        d.y = p.y;
        d.value = COMPASS_DRAG_KIND;
        d.modifiers = modifiers;
        uint32_t accepted = 0;
        d.acceptance = reinterpret_cast<uintptr_t>(&accepted);
        Send(c, FR_MSG_DROP, &d);
    }
    // Activated heroes of these agents, none with a flag placed.
    // The names of the textures loaded after the first skipped loads.
    static std::vector<std::u16string> Loaded(size_t skipped = 0)
    {
        std::vector<std::u16string> names;
        const auto calls = GrFakeCallsOf("GrTextureLoad");
        for (size_t i = skipped; i < calls.size(); ++i)
            if (calls[i].ids[0] != 0) names.push_back(GrFakeTextureRec(uint32_t(calls[i].ids[0])).name);
        return names;
    }
    static std::u16string Name(uint32_t id)
    {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(id, name);
        return name;
    }
    static FrDragRecord DragAt(Vec2 p, uintptr_t acceptance)
    {
        FrDragRecord d = {};
        d.x = p.x;
        d.y = p.y;
        d.value = COMPASS_DRAG_KIND;
        d.acceptance = acceptance;
        return d;
    }
    static void Heroes(const std::vector<uint32_t>& agents)
    {
        WinKitWorld().heroes.clear();
        for (size_t i = 0; i < agents.size(); ++i)
            WinKitWorld().heroes.push_back(ChCliActiveHero{uint32_t(i + 1), agents[i], 0, 0, kInf, kInf, 0, 0, 0});
    }
    static void Marker(uint32_t id, float x, float y, uint32_t flags, uint32_t icon = 0x30001, uint32_t colour = 0)
    {
        ChCliMarker m;
        m.number = id;
        m.position = ChCliPlace{x, y, 3, 0};
        m.a = flags;
        m.b = icon;
        m.byteValue = colour;
        m.name = u"Marker";
        WinKitWorld().markers[id] = m;
    }
    static void Broadcast(uint32_t id, uintptr_t arg) { FrBroadcastMsg(id, reinterpret_cast<const void*>(arg), nullptr); }

    std::vector<HFrame> frames;
};

} // namespace

// The flag buttons are made only in an instance with activated heroes, or
// for a leader whose party has members or heroes; once made they stay.
// The disc follows the frame and every layer gets it.
TEST_F(CompassWindowTest, FlagButtonsExistWhereFlagsCanBeUsedAndStay)
{
    struct Row {
        uint32_t instance, heroes;
        bool leader;
        uint32_t members, partyHeroes;
        bool buttons;
    };
    const Row rows[] = {
        {0, 2, true, 3, 1, false},   // outside an instance: never
        {1, 1, false, 0, 0, true},   // an activated hero
        {1, 0, true, 2, 0, true},    // a leader with members
        {1, 0, true, 0, 1, true},    // a leader with party heroes
        {1, 0, false, 2, 1, false},  // not the leader
        {1, 0, true, 0, 0, false},   // a leader alone
    };
    for (const Row& r : rows) {
        UiKitMap().instanceType = r.instance;
        Heroes(std::vector<uint32_t>(r.heroes, 41));
        WinKitWorld().leader = r.leader;
        WinKitWorld().partyMembers = r.members;
        WinKitWorld().partyHeroes = r.partyHeroes;
        const CompassWindow* const c = Open();
        EXPECT_EQ(c->buttons != nullptr, r.buttons) << r.instance << " " << r.heroes << " " << r.leader;
        FrDestroy(c->frame);
        frames.clear();
    }

    Heroes({41});
    Logs().clear();
    CompassWindow* const c = Open(100, 120);
    ASSERT_NE(c->buttons, nullptr);
    const CompassRect want = {0, 20, 100, 120};
    for (uint32_t kind = 0; kind < COMPASS_LAYER_KINDS; ++kind) {
        EXPECT_EQ(Logs()[kind].made, 1u);
        EXPECT_EQ(Logs()[kind].builds, 1u);
        EXPECT_EQ(Logs()[kind].disc.y0, want.y0);
        EXPECT_EQ(Logs()[kind].disc.x1, want.x1);
    }
    EXPECT_EQ(c->buttons->size[0], 100.0f);
    UiKitMap().instanceType = 0;
    Heroes({});
    const float pos[2] = {20, 20}, size[2] = {100, 110};
    FrSetPos(c->frame, pos, size);
    Step();
    ASSERT_NE(c->buttons, nullptr) << "made once, they stay";
    for (uint32_t kind = 0; kind < COMPASS_LAYER_KINDS; ++kind) {
        EXPECT_EQ(Logs()[kind].made, 1u) << "made on the first build only";
        EXPECT_EQ(Logs()[kind].disc.y0, 10.0f) << "a later build hands the disc on";
    }

    // The measure keeps the frame 1.1 times as tall as wide.
    float measured[2] = {100, 200};
    FrMeasureMsg m = {1000, 1000, measured};
    Send(c, FR_MSG_MEASURE, &m);
    EXPECT_FLOAT_EQ(measured[0], 100);
    EXPECT_FLOAT_EQ(measured[1], 110);
}

// The tick takes the controlled agent, else the followed marker, else keeps
// the centre; observing it follows with the spring; a view direction too
// short keeps the last one. The layers get the centre and direction.
TEST_F(CompassWindowTest, TickFollowsTheAgentOrTheMarkerAndTheCamera)
{
    Marker(9, -3000, 500, 2);
    CompassWindow* const c = Open();
    WinKitWorld().controlledAgent = kControlled;
    WinKit().avatars[kControlled].position = Vec3{1200, -800, 0};
    WinKitWorld().viewDirection = Vec3{3, 4, 7};
    Step();
    EXPECT_EQ(c->centre.centre.x, 1200.0f);
    EXPECT_EQ(c->centre.centre.y, -800.0f);
    EXPECT_NEAR(c->direction.x, 0.6f, 3e-3f);
    EXPECT_NEAR(c->direction.y, 0.8f, 3e-3f);
    EXPECT_EQ(Logs()[COMPASS_LAYER_DOTS].centre.x, 1200.0f);
    EXPECT_NEAR(Logs()[COMPASS_LAYER_CANVAS].direction.y, 0.8f, 3e-3f);

    // No controlled agent: the followed marker.
    WinKitWorld().controlledAgent = 0;
    WinKitWorld().viewMarker = 9;
    WinKitWorld().viewDirection = Vec3{0.02f, 0.02f, -1};   // 0.0008: too short
    Step();
    EXPECT_EQ(c->centre.centre.x, -3000.0f);
    EXPECT_EQ(c->centre.centre.y, 500.0f);
    EXPECT_NEAR(c->direction.x, 0.6f, 3e-3f) << "the last direction stays";

    // Neither: the centre stays.
    WinKitWorld().viewMarker = 0;
    Step();
    EXPECT_EQ(c->centre.centre.x, -3000.0f);

    // Observing, the centre moves toward the target without reaching it in
    // one step, and settles within a few seconds.
    UiKitMap().observing = true;
    WinKitWorld().controlledAgent = kControlled;
    Step(100);
    EXPECT_GT(c->centre.centre.x, -3000.0f);
    EXPECT_LT(c->centre.centre.x, 1200.0f);
    Steps(60, 100);
    EXPECT_NEAR(c->centre.centre.x, 1200.0f, 1.0f);
    EXPECT_NEAR(c->centre.centre.y, -800.0f, 1.0f);
}

// With one activated hero: slots 0 and 1 usable, 2 and 3 show their
// unusable cells and presses on them do nothing; the clear button is inert
// while no flag is placed; hovering sets the tooltip of its element.
TEST_F(CompassWindowTest, ButtonsCellsPressesAndTips)
{
    Heroes({41});
    WinKitWorld().names[41] = u"Aria";
    CompassWindow* const c = Open();
    ASSERT_NE(c->buttons, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(c->buttons->cells, c->buttons->cells + 5),
              (std::vector<uint32_t>{0, 1, 22, 23, 26}));

    // A release on slot 2 or 3 leaves nothing armed; on the inert clear
    // button nothing is removed.
    for (uint32_t slot : {2u, 3u, 4u}) {
        MouseAt(c, FR_MSG_MOUSE_UP, RingPoint(kSlotC[slot], 100));
        EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE) << slot;
    }
    EXPECT_TRUE(Logs()[COMPASS_LAYER_CANVAS].removes.empty());

    // Hovering slot 1 shows its tip; slot 3 (unusable) keeps the hover.
    MouseAt(c, FR_MSG_MOUSE_MOVE, RingPoint(kSlotC[1], 100));
    Step();
    EXPECT_EQ(c->buttons->hovered, 1u);
    EXPECT_EQ(c->buttons->cells[1], COMPASS_CELL_HOVERED + 1);
    EXPECT_EQ(c->buttons->shownTip, uint32_t(COMPASS_TIP_HERO));
    EXPECT_EQ(FrHasTip(c->frame), 1u);
    MouseAt(c, FR_MSG_MOUSE_MOVE, RingPoint(kSlotC[3], 100));
    EXPECT_EQ(c->buttons->hovered, 1u);
    MouseAt(c, FR_MSG_MOUSE_MOVE, Vec2{50, 60});
    Step();
    EXPECT_EQ(c->buttons->hovered, COMPASS_SLOT_NONE);
    EXPECT_EQ(FrHasTip(c->frame), 0u);

    // With the party flag placed the clear button counts; a release on it
    // asks the canvas to remove every flag.
    WinKitWorld().partyFlag = Vec2{100, 100};
    FrInvalidate(c->frame);
    Step();
    EXPECT_EQ(c->buttons->cells[4], uint32_t(COMPASS_CELL_CLEAR));
    EXPECT_EQ(c->buttons->cells[0], COMPASS_CELL_PLACED + 0);
    MouseAt(c, FR_MSG_MOUSE_UP, RingPoint(kSlotC[4], 100));
    EXPECT_EQ(Logs()[COMPASS_LAYER_CANVAS].removes, std::vector<uint32_t>{COMPASS_SLOT_NONE});

    // A release on slot 1 arms it: the next tick starts the drag, the cell
    // shows armed once not hovered.
    MouseAt(c, FR_MSG_MOUSE_UP, RingPoint(kSlotC[1], 100));
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), 1u);
    Step();
    Step();
    EXPECT_EQ(FrGetDragSource(), c->frame);
    EXPECT_EQ(c->buttons->cells[1], COMPASS_CELL_ARMED + 1);
}

// Flag keys on the manual clock: one press arms after 0.2 s and the next
// tick drags; two presses within 0.2 s remove a placed flag without arming;
// the armed slot's key disarms; key 4 and message 69 cancel.
TEST_F(CompassWindowTest, FlagKeysArmRemoveAndCancel)
{
    WinKitWorld().heroes = {ChCliActiveHero{1, 41, 0, 0, 500, 600, 0, 0, 0}, ChCliActiveHero{2, 42, 0, 0, kInf, kInf, 0, 0, 0}};
    CompassWindow* const c = Open();
    ASSERT_NE(c->buttons, nullptr);
    LayerLog& canvas = Logs()[COMPASS_LAYER_CANVAS];

    FrSendMsg(c->frame, COMPASS_MSG_KEY, 2, nullptr);
    Step(100);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE) << "not before 0.2 s";
    Step(150);
    Step();
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), 2u);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED_ANY), 1u);
    EXPECT_EQ(FrGetDragSource(), c->frame);

    // The armed slot's key disarms.
    FrSendMsg(c->frame, COMPASS_MSG_KEY, 2, nullptr);
    Step(250);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE);

    // Two presses of hero 1's key (its flag placed) within 0.2 s.
    FrSendMsg(c->frame, COMPASS_MSG_KEY, 1, nullptr);
    Step(50);
    FrSendMsg(c->frame, COMPASS_MSG_KEY, 1, nullptr);
    Step(250);
    Step();
    EXPECT_EQ(canvas.removes, std::vector<uint32_t>{1});
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE);
    EXPECT_EQ(Ask(c, COMPASS_MSG_PLACED, 1), 1u);
    EXPECT_EQ(Ask(c, COMPASS_MSG_PLACED, 2), 0u);

    // Slot 3 is not usable with two heroes: its key does nothing.
    FrSendMsg(c->frame, COMPASS_MSG_KEY, 3, nullptr);
    Step(250);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE);

    // Key 4 disarms; 69 removes every flag.
    FrSendMsg(c->frame, COMPASS_MSG_KEY, 0, nullptr);
    Step(250);
    ASSERT_EQ(Ask(c, COMPASS_MSG_ARMED), 0u);
    FrSendMsg(c->frame, COMPASS_MSG_KEY, 4, nullptr);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE);
    FrSendMsg(c->frame, COMPASS_MSG_CANCEL, 0, nullptr);
    EXPECT_EQ(canvas.removes, (std::vector<uint32_t>{1, COMPASS_SLOT_NONE}));

    // A key slot above 4 from a caller is logged and ignored.
    FrSendMsg(c->frame, COMPASS_MSG_KEY, 9, nullptr);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE);
}

// Drops: on a marker the request goes out at once with the marker's
// position (hero agent for slots 1-3, the party flag for slot 0); on the
// empty disc the canvas gets the world point drawn there, also while the
// disc follows a marker with no controlled agent; with the modifier the
// element's flag is removed. World clicks (64) and map positions (65)
// place the armed flag through the canvas.
TEST_F(CompassWindowTest, DropsOnMarkersTheDiscAndWithTheModifier)
{
    Heroes({41, 42});
    Marker(5, -1000, 0, 2);
    Marker(0xFFFFFFF0u, -2500, -1000, 2);
    WinKitWorld().viewMarker = 0xFFFFFFF0u;   // no controlled agent: the disc follows this marker
    WinKitWorld().viewDirection = Vec3{0.6f, -0.8f, 0};
    CompassWindow* const c = Open(200, 220);
    ASSERT_NE(c->markers, nullptr);
    Step();
    const Vec2 onMarker = c->markers->slots.at(5).point;
    ASSERT_TRUE(std::isfinite(onMarker.x));
    LayerLog& canvas = Logs()[COMPASS_LAYER_CANVAS];

    struct Row {
        uint32_t slot;
        std::vector<float> sent;
    };
    const Row rows[] = {{2, {42, -1000, 0, 3}}, {0, {0, -1000, 0, 3}}, {1, {41, -1000, 0, 3}}};
    for (const Row& r : rows) {
        WinKitWorld().compassFlags.clear();
        c->flags.armed = r.slot;
        Drop(c, onMarker);
        ASSERT_EQ(WinKitWorld().compassFlags.size(), 1u) << r.slot;
        EXPECT_EQ(WinKitWorld().compassFlags[0], r.sent);
        EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE);
    }
    EXPECT_TRUE(canvas.requests.empty());

    // The marker hidden from the compass: the same point is empty disc, and
    // the canvas is asked for the world point drawn there.
    Marker(5, -1000, 0, 0);
    Broadcast(UI_MSG_MARKER, 5);
    WinKitWorld().compassFlags.clear();
    c->flags.armed = 1;
    Drop(c, onMarker);
    ASSERT_EQ(canvas.requests.size(), 1u);
    EXPECT_EQ(canvas.requests[0].first, 1u);
    EXPECT_NEAR(canvas.requests[0].second.x, -1000, 2);
    EXPECT_NEAR(canvas.requests[0].second.y, 0, 2);
    EXPECT_TRUE(WinKitWorld().compassFlags.empty());

    // With the modifier, a drop on slot 2's button removes that flag.
    canvas.removes.clear();
    c->flags.armed = 2;
    Drop(c, RingPoint(kSlotC[2], 200), 1);
    EXPECT_EQ(canvas.removes, std::vector<uint32_t>{2});

    // A world click and a map position place the armed flag, then disarm.
    c->flags.armed = 0;
    EXPECT_EQ(Ask(c, COMPASS_MSG_CLICK, 1), 1u);
    EXPECT_EQ(canvas.clicks, std::vector<uint32_t>{0});
    EXPECT_EQ(Ask(c, COMPASS_MSG_CLICK, 1), 0u) << "nothing armed any more";
    c->flags.armed = 3;
    const float at[2] = {77, 88};
    FrSendMsg(c->frame, COMPASS_MSG_POSITION, reinterpret_cast<uintptr_t>(at), nullptr);
    ASSERT_EQ(canvas.requests.size(), 2u);
    EXPECT_EQ(canvas.requests[1].first, 3u);
    EXPECT_EQ(canvas.requests[1].second.x, 77.0f);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE);
}

// While the flag is dragged the cursor shows the armed slot's flag, with
// the refused cursor while no target accepts; a drag over a marker shows
// its name and highlights it; a drag that ends refused disarms.
TEST_F(CompassWindowTest, DragCursorsMarkerTipAndRefusedDrops)
{
    Heroes({41, 42, 43});
    Marker(5, -1000, 0, 2);
    WinKitWorld().controlledAgent = kControlled;
    WinKit().avatars[kControlled].position = Vec3{0, 0, 0};
    CompassWindow* const c = Open(200, 220);
    struct Row {
        uint32_t slot;
        uintptr_t accepted;
        std::vector<uint32_t> files;
    };
    const Row rows[] = {
        {2, 0, {265540, 89820}}, {0, 1, {265536}}, {1, 1, {265538}}, {3, 1, {265542}},
    };
    // (The cursor module loads a named image once: each row names new ones.)
    for (const Row& r : rows) {
        c->flags.armed = r.slot;
        const size_t before = GrFakeCallsOf("GrTextureLoad").size();
        const FrDragRecord d = DragAt(Vec2{100, 120}, r.accepted);
        Send(c, FR_MSG_DRAG_MOVE, &d);
        std::vector<std::u16string> want;
        for (uint32_t f : r.files) want.push_back(Name(f));
        EXPECT_EQ(Loaded(before), want) << r.slot << " accepted " << r.accepted;
    }

    // Over the marker's icon: its tooltip and highlight; away: cleared.
    Step();
    const Vec2 icon = c->markers->slots.at(5).point;
    uint32_t accepted = 0;
    FrDragRecord over = DragAt(icon, reinterpret_cast<uintptr_t>(&accepted));
    Send(c, FR_MSG_DRAG_OVER, &over);
    EXPECT_EQ(accepted, 1u);
    EXPECT_EQ(c->hoveredMarker, 5u);
    EXPECT_EQ(c->markers->highlighted, 5u);
    EXPECT_EQ(FrHasTip(c->frame), 1u);
    Step();
    EXPECT_EQ(c->markers->pages[0].quads[0].colour >> 24, uint32_t(COMPASS_ALPHA_HIGHLIGHT));
    over = DragAt(Vec2{icon.x + 40, icon.y}, reinterpret_cast<uintptr_t>(&accepted));
    Send(c, FR_MSG_DRAG_OVER, &over);
    EXPECT_EQ(c->hoveredMarker, 0u);
    EXPECT_EQ(FrHasTip(c->frame), 0u);

    // A flag drag that ended refused disarms; an accepted one keeps the slot
    // for the drop to settle.
    c->flags.armed = 1;
    const FrDragRecord accepted1 = DragAt(icon, 1);
    Send(c, FR_MSG_DRAG_END, &accepted1);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), 1u);
    const FrDragRecord refused = DragAt(icon, 0);
    Send(c, FR_MSG_DRAG_END, &refused);
    EXPECT_EQ(Ask(c, COMPASS_MSG_ARMED), COMPASS_SLOT_NONE);
}

// The flag broadcasts reach the canvas with the snap test; the party's
// changes rebuild the content; the quest broadcasts reach the dots.
TEST_F(CompassWindowTest, BroadcastsReachTheirLayers)
{
    Heroes({41});
    Marker(5, 2000, 1500, 2);
    CompassWindow* const c = Open();
    const uint32_t builds = Logs()[COMPASS_LAYER_FACE].builds;
    const StateMsgHeroPoint hero = {41, 2100, 1500, 0, 0};
    Broadcast(UI_MSG_HERO_COMMAND_POINT, reinterpret_cast<uintptr_t>(&hero));
    const StateMsgPoint party = {5000, 5000, 0, 0};
    Broadcast(UI_MSG_MARKED_POSITION, reinterpret_cast<uintptr_t>(&party));
    const StateMsgPoint cleared = {kInf, kInf, 0, 0};
    Broadcast(UI_MSG_MARKED_POSITION, reinterpret_cast<uintptr_t>(&cleared));
    const std::vector<std::vector<float>> want = {{41, 2100, 1500, 1, 1}, {0, 5000, 5000, 1, 0}, {0, kInf, kInf, 0, 0}};
    EXPECT_EQ(Logs()[COMPASS_LAYER_CANVAS].moved, want);
    Broadcast(UI_MSG_PARTY_LEADER, 0);
    Step();
    EXPECT_EQ(Logs()[COMPASS_LAYER_FACE].builds, builds + 1);
    StateMsgQuest quest = {};
    quest.quest = 3;
    Broadcast(UI_MSG_QUEST_SET, reinterpret_cast<uintptr_t>(&quest));
    EXPECT_EQ(Logs()[COMPASS_LAYER_DOTS].broadcasts, std::vector<uint32_t>{UI_MSG_QUEST_SET});
    EXPECT_TRUE(Logs()[COMPASS_LAYER_MINIMAP].broadcasts.empty());
    (void)c;
}

// The marker layer: markers not shown on the compass are never drawn; a far
// marker sits on the rim at alpha 191; the 17th icon opens a second page;
// tinted icons are adjusted; the quads reach the pages' vertex sets.
TEST_F(CompassWindowTest, MarkerLayerPagesAndQuads)
{
    Marker(1, 9000, 0, 2);
    Marker(2, 100, 100, 1);                   // bit 1 clear: never drawn
    for (uint32_t i = 0; i < 15; ++i) Marker(10 + i, 0, 4000 - 100.0f * float(i), 3);
    Marker(0xFFFFFFF0u, -1000, 0, 2, 0x30002, 3);   // the 17th icon, tinted
    WinKitWorld().controlledAgent = kControlled;
    WinKit().avatars[kControlled].position = Vec3{0, 0, 0};
    CompassWindow* const c = Open(160, 176);
    Step();
    CompassMarker* const m = c->markers;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->pages.size(), 2u);
    EXPECT_EQ(m->slots.at(2).icon, COMPASS_NO_ICON);
    EXPECT_EQ(m->pages[0].quads.size(), 16u * 4);
    EXPECT_EQ(m->pages[1].quads.size(), 4u);
    EXPECT_EQ(WinKitDynasetOf(m->pages[1].vertices).vertexCount, 4u);
    EXPECT_EQ(WinKitDynasetOf(m->pages[1].vertices).indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));

    // Marker 1 (east, the camera looking north): on the rim to the right,
    // 0.40625 of the disc from the middle, alpha 191.
    const Vec2 p = m->slots.at(1).point;
    // (The camera's direction is unit to the fast square root's 0.2%.)
    EXPECT_NEAR(p.x, (0.5f + 0.40625f) * 160, 0.4f);
    EXPECT_NEAR(p.y, 16 + 0.5f * 160, 0.4f);
    const CompassIconVertex& v = m->pages[0].quads[0];
    EXPECT_EQ(v.colour >> 24, 191u);
    EXPECT_FLOAT_EQ(v.x, p.x - 160 * 0.0625f);

    // The tinted icon went through its colour record's adjustment.
    EXPECT_FALSE(GrFakeCallsOf("GrTextureAdjust").empty());
    // Near: within about 519 units.
    EXPECT_EQ(m->Near(Vec2{-1000 + 500, 0}), 0xFFFFFFF0u);
    EXPECT_EQ(m->Near(Vec2{-1000 + 540, 0}), 0u);
}

} // namespace compass_window_test
