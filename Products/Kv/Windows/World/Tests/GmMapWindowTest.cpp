// The mission map window and its layers on the UI kit (the framework
// running on the graphics engine's recording fake) with the windows' kit
// scripting the map, the markers, the heroes and the avatars: the zoom and
// its range, the viewports' clamping, conversions and fitting, following
// and its hold, the arrow, the presses, drags and drops, the callout
// wedge; the map image's tiles (decoded by libsquish against the source),
// the marker pages and icon sizes, the agent dots and ring, the flags.
//
// The current map is mission kMap: world 2, its area (100, 200)-(300, 300)
// on the world map, its rectangle 19200 x 9600 game units (200 x 100 map
// units). With its own image (flag 0x40000, an instance, an image file) its
// content is (0, 0)-(200, 100) and the zoom starts at 2.5.
#include <gtest/gtest.h>

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/GmMapLayers.h"
#include "Products/Kv/Windows/World/GmMapWindow.h"
#include "TestSupport/KvTest.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace gm_map_window_test {

namespace {

constexpr uint32_t kMap = 40;
constexpr uint32_t kImageFile = 0x2A101;
constexpr uint32_t kControlled = 7;
constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t IdOf(HHandle h) { return h != nullptr ? GrFakeIdOf(h) : 0; }

// p' = M p of a model's transform.
Vec2 Apply(const GrMatrix& m, float x, float y)
{
    return Vec2{m.m[0][0] * x + m.m[0][1] * y + m.m[0][3], m.m[1][0] * x + m.m[1][1] * y + m.m[1][3]};
}

// The broadcasts of 0x100000B0 heard.
std::vector<std::vector<uint32_t>>& Selections()
{
    static std::vector<std::vector<uint32_t>> heard;
    return heard;
}

uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == 0x100000B0) {
        const auto* const words = reinterpret_cast<const uint32_t*>(arg);
        Selections().push_back({words[0], words[1]});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// A parent that records notification 6's game points.
std::vector<Vec2>& Drops()
{
    static std::vector<Vec2> drops;
    return drops;
}

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->code == MAP_WINDOW_NOTIFY_DROP) Drops().push_back(*reinterpret_cast<const Vec2*>(n->arg));
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

class GmMapWindowTest : public UiKitTest {
protected:
    void SetUp() override
    {
        WinKitEnsureArchive();   // before the kit's context: the default archive is set outside any
        UiKitTest::SetUp();
        WinKitReset();
        WinKitWorldReset();
        UiKitMap() = UiKitMapState{};
        GmContextGet()->mapZoom = 1.0f;
        Selections().clear();
        Drops().clear();
        UiKitMap().mapId = kMap;
        UiKitMap().instanceType = 1;
        WinKitWorld().worldIndex = 2;
        WinKitWorld().mapLoaded = true;
        const float rect[4] = {0, 0, 19200, 9600};
        std::copy(rect, rect + 4, WinKitWorld().mapRect);
        Mission(MAP_MISSION_FLAG_OWN_IMAGE, kImageFile);
        listener = FrCreate(root, 0, 3, ListenerProc, 0, nullptr);
        FrRegisterMsg(listener, 0x100000B0);
    }
    void TearDown() override
    {
        for (HFrame f : frames) FrDestroy(f);
        FrDestroy(listener);
        UiKitTest::TearDown();
        WinKitWorldReset();
        WinKitReset();
        UiKitMap() = UiKitMapState{};
    }
    // The current map's record: world 2, area (100, 200)-(300, 300), point (150, 250).
    static ConstMissionRecord& Mission(uint32_t flags, uint32_t imageFile, bool area = true)
    {
        ConstMissionRecord r = *ConstGetMission(0);
        r.value1 = 2;
        r.flags = flags;
        r.linked = CONST_MISSION_NONE;
        r.point[0] = 150;
        r.point[1] = 250;
        const uint32_t rect[4] = {100, 200, 300, 300};
        std::copy(rect, rect + 4, r.rect1);
        if (!area) std::fill(r.rect1, r.rect1 + 4, 0u);
        std::fill(r.rect2, r.rect2 + 4, 0u);
        r.fileId2 = imageFile;
        r.name = 0;
        WinKitWorld().missions[kMap] = r;
        return WinKitWorld().missions[kMap];
    }
    // The window (follow, or fit with style 0x400) of w x h units, under parent.
    CMapWindow* Open(float w, float h, uint32_t style = 0, HFrame parent = 0, float x = 20)
    {
        const HFrame frame = FrCreate(parent != 0 ? parent : root, style, 40, MapWindowProc, 0, nullptr);
        const float pos[2] = {x, 20}, size[2] = {w, h};
        FrSetPos(frame, pos, size);
        FrDrainLayoutQueue();
        if (parent == 0) frames.push_back(frame);
        CMapWindow* const window = MapWindowOf(frame);
        EXPECT_NE(window, nullptr);
        return window;
    }
    static void Send(const CMapWindow* w, uint32_t message, const void* arg)
    {
        FrSendFrameMsg(FrResolve(w->frame), message, reinterpret_cast<uintptr_t>(arg), nullptr);
    }
    static void Frame(const CMapWindow* w, float dt) { Send(w, FR_MSG_FRAME_TIME, &dt); }
    static FrMouseRecord Mouse(float x, float y, uint32_t captured = 0, uint32_t modifiers = 0, uint32_t flags = 0)
    {
        FrMouseRecord m = {};
        m.x = x;
        m.y = y;
        m.captured = captured;
        m.modifiers = modifiers;
        m.doubleClick = flags;
        return m;
    }
    static void Press(const CMapWindow* w, float x, float y, uint32_t modifiers = 0, uint32_t flags = 0)
    {
        const FrMouseRecord m = Mouse(x, y, 0, modifiers, flags);
        Send(w, FR_MSG_MOUSE_DOWN, &m);
    }
    static void Move(const CMapWindow* w, float x, float y, uint32_t captured)
    {
        const FrMouseRecord m = Mouse(x, y, captured);
        Send(w, FR_MSG_MOUSE_MOVE, &m);
    }
    static void Release(const CMapWindow* w)
    {
        const FrMouseRecord m = Mouse(0, 0);
        Send(w, FR_MSG_MOUSE_UP, &m);
    }
    static void Wheel(const CMapWindow* w, int32_t amount)
    {
        FrMouseRecord m = Mouse(0, 0);
        m.button = uint32_t(amount);
        Send(w, FR_MSG_WHEEL, &m);
    }
    // The controlled avatar at a game point.
    static void Player(float x, float y)
    {
        WinKitWorld().controlledAgent = kControlled;
        WinKit().avatars[kControlled].position = Vec3{x, y, 0};
    }
    static void Marker(uint32_t id, float x, float y, uint32_t flags, uint32_t icon = 0)
    {
        ChCliMarker m;
        m.number = id;
        m.position = ChCliPlace{x, y, 0, 0};
        m.a = flags;
        m.b = icon;
        WinKitWorld().markers[id] = m;
    }
    template <typename T>
    static T* Layer(const CMapWindow* w)
    {
        for (uint32_t i = 0; i < w->layers.Count(); ++i)
            if (auto* const l = dynamic_cast<T*>(w->layers[i])) return l;
        return nullptr;
    }
    static uint32_t Renders(HGrModel model)
    {
        uint32_t n = 0;
        for (const GrFakeCall& c : GrFakeCallsOf("GrDeviceRender"))
            for (size_t i = 0; i < c.ids.size(); ++i) n += c.ids[i] == IdOf(model) ? 1 : 0;
        return n;
    }

    std::vector<HFrame> frames;
    HFrame listener = 0;
};

// Zoom ---------------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, ZoomStartsAt2Point5OnOwnImagesAndStaysInRangeWhicheverWayItChanges)
{
    CMapWindow* const w = Open(200, 100);
    EXPECT_FLOAT_EQ(w->viewport->GetZoom(), 2.5f);
    struct Change {
        const char* what;
        int32_t wheel;        // a wheel amount, or 0 for a right drag of dy
        float dy;
        float zoom;
    };
    const Change steps[] = {
        {"a notch", 120, 0, 3.0f},      {"a notch", 120, 0, 3.5f},      {"past the top", 240, 0, 3.5f},
        {"back five notches", -600, 0, 1.0f}, {"past the bottom", -120, 0, 1.0f},
        {"right drag up", 0, 1.0f, 1.25f},    {"right drag down far", 0, -20.0f, 1.0f},
        {"right drag up far", 0, 30.0f, 3.5f},
    };
    for (const Change& s : steps) {
        if (s.wheel != 0) {
            Wheel(w, s.wheel);
        } else {
            Press(w, 0, 0);
            ASSERT_EQ(w->dragging, 1u);
            Move(w, 0, s.dy, 0x2);
            Release(w);
        }
        EXPECT_FLOAT_EQ(w->viewport->GetZoom(), s.zoom) << s.what;
    }
    // The zoom lives in the game UI context: every follow viewport shares
    // it (a window opened on an own-image map sets 2.5 again), the fit
    // viewport keeps 1.
    CMapWindow* const other = Open(100, 100);
    CMapWindow* const fit = Open(100, 100, MAP_WINDOW_STYLE_FIT);
    EXPECT_FLOAT_EQ(w->viewport->GetZoom(), 2.5f);
    Wheel(w, -120);
    EXPECT_FLOAT_EQ(GmContextGet()->mapZoom, 2.0f);
    EXPECT_FLOAT_EQ(other->viewport->GetZoom(), 2.0f);
    EXPECT_FLOAT_EQ(fit->viewport->GetZoom(), 1.0f);
    EXPECT_EQ(other->viewport->FollowsPlayer(), 1u);
    EXPECT_EQ(fit->viewport->FollowsPlayer(), 0u);
}

// Viewports ----------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, AnAllowedRectangleNarrowerThanTheViewPinsTheCentreOnThatAxis)
{
    // At zoom 2.5 the 200 x 100 content is seen 600 x 300 units as 240 x 120
    // (both axes pinned), 600 x 200 as 240 x 80 (only x pinned; y moves
    // within 40-60) and 200 x 100 as 80 x 40 (neither). A left drag by
    // (0.4, 0.125) of the normalised frame moves the centre by a fifth of
    // the visible width west and a sixteenth of its height south.
    struct Case {
        float w, h;
        Vec2 afterDrag;
    };
    for (const Case c : {Case{600, 300, {100, 50}}, Case{600, 200, {100, 55}}, Case{200, 100, {84, 52.5f}}}) {
        CMapWindow* const win = Open(c.w, c.h);
        EXPECT_FLOAT_EQ(win->viewport->centre.current.x, 100) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(win->viewport->centre.current.y, 50) << c.w << "x" << c.h;
        Press(win, 0, 0);
        Move(win, 0.4f, 0.125f, 0x1);
        Release(win);
        const Vec2 moved = win->viewport->centre.current;
        EXPECT_NEAR(moved.x, c.afterDrag.x, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(moved.y, c.afterDrag.y, 1e-3) << c.w << "x" << c.h;
    }
}

TEST_F(GmMapWindowTest, GameAndMapPointsRoundTripAndAnEmptyContentCollapsesToItsCorner)
{
    CMapWindow* const own = Open(200, 100);
    // Own image: map = (game x / 96, (9600 - game y) / 96).
    struct Point {
        Vec2 game, map;
    };
    for (const Point p : {Point{{9600, 4800}, {100, 50}}, Point{{0, 9600}, {0, 0}}, Point{{123.5f, 4567}, {1.2864583f, 52.427083f}},
                          Point{{19199, 1}, {199.98958f, 99.989583f}}}) {
        const Vec2 m = MapViewportGameToMap(own->viewport, p.game);
        EXPECT_NEAR(m.x, p.map.x, 1e-3);
        EXPECT_NEAR(m.y, p.map.y, 1e-3);
        const Vec2 back = MapViewportMapToGame(own->viewport, m);
        EXPECT_NEAR(back.x, p.game.x, 0.05f);
        EXPECT_NEAR(back.y, p.game.y, 0.05f);
    }
    // A world map: the area (100, 200)-(300, 300) places the map.
    UiKitMap().instanceType = 0;
    CMapWindow* const world = Open(200, 100);
    const Vec2 m = MapViewportGameToMap(world->viewport, Vec2{960, 8640});
    EXPECT_NEAR(m.x, 110, 1e-3);
    EXPECT_NEAR(m.y, 210, 1e-3);
    // No area: the content is the world-map point (150, 250) as both corners.
    Mission(0, 0, false);
    CMapWindow* const empty = Open(200, 100);
    for (const Vec2 g : {Vec2{0, 0}, Vec2{9600, 4800}, Vec2{-5000, 20000}}) {
        const Vec2 c = MapViewportGameToMap(empty->viewport, g);
        EXPECT_FLOAT_EQ(c.x, 150);
        EXPECT_FLOAT_EQ(c.y, 250);
    }
    GrFakeCalls().clear();
    Step();
    EXPECT_NE(empty->arrow, nullptr);
    EXPECT_EQ(Renders(empty->arrow), 0u) << "no arrow on an empty content rectangle";
    EXPECT_GT(Renders(world->arrow), 0u);
    EXPECT_GT(Renders(own->arrow), 0u);
}

TEST_F(GmMapWindowTest, TheFitViewportFollowsThePartOfTheFrameOnTheScreen)
{
    // Fully on the screen: the visible rectangle is the frame's size around
    // the content's middle. Partly off the left edge by d units: width
    // w - d, its centre d / 2 to the right (the part still shown keeps its map).
    const float unit = FrGetPixelUnit();
    struct Case {
        float x;           // the frame's left edge (units)
        float width, shift;
    };
    for (const Case c : {Case{20, 200, 0}, Case{-60, 140, 30}}) {
        CMapWindow* const w = Open(200, 100, MAP_WINDOW_STYLE_FIT, 0, c.x);
        const MapVisibleRect r = MapViewportVisibleRect(w->viewport);
        EXPECT_NEAR(r.right - r.left, c.width, 2 * unit) << c.x;
        EXPECT_NEAR(r.bottom - r.top, 100, 2 * unit) << c.x;
        EXPECT_NEAR((r.left + r.right) / 2, 100 + c.shift, 2 * unit) << c.x;
        EXPECT_NEAR((r.top + r.bottom) / 2, 50, 2 * unit) << c.x;
    }
}

// Following ------------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, ADragWhileThePlayerMovesHoldsRecentringForOneSecondOrSixObserving)
{
    struct Case {
        bool observing;
        uint32_t heldFrames;   // frames of 0.25 s after the drag without recentring
    };
    for (const Case c : {Case{false, 3}, Case{true, 23}}) {
        UiKitMap().observing = c.observing;
        Player(9600, 4800);
        CMapWindow* const w = Open(200, 100);
        float x = 9600;
        Press(w, 0, 0);
        x += 96;
        Player(x, 4800);
        Frame(w, 0.25f);
        Release(w);
        ASSERT_FLOAT_EQ(w->recentreHold, c.observing ? 6.0f : 1.0f);
        const Vec2 held = w->viewport->centre.target;
        for (uint32_t i = 0; i < c.heldFrames; ++i) {
            x += c.observing ? 960 : 96;   // observing: far beyond the view
            Player(x, 4800);
            Frame(w, 0.25f);
            EXPECT_FLOAT_EQ(w->viewport->centre.target.x, held.x) << c.observing << " frame " << i;
        }
        x += 96;
        Player(x, 4800);
        Frame(w, 0.25f);
        EXPECT_NE(w->viewport->centre.target.x, held.x) << c.observing;
        FrDestroy(w->frame);
        frames.pop_back();
    }
}

TEST_F(GmMapWindowTest, AnObserverRecentresOnlyWhenThePointLeavesTheInnerArea)
{
    // Zoom 2.5, 200 x 100: the view is 80 x 40 around (100, 50), the margin
    // 0.125 x 100 / 2.5 = 5, so the inner area is (65, 35)-(135, 65).
    struct Case {
        bool observing;
        Vec2 to;           // the player's new map point
        bool recentres;
    };
    const Case cases[] = {
        {true, {130, 50}, false}, {true, {134.9f, 64.9f}, false}, {true, {136, 50}, true},
        {true, {100, 66}, true},  {true, {64, 50}, true},         {false, {101, 50}, true},
    };
    for (const Case& c : cases) {
        UiKitMap().observing = c.observing;
        Player(9600, 4800);
        CMapWindow* const w = Open(200, 100);
        Player(c.to.x * 96, 9600 - c.to.y * 96);
        Frame(w, 0.1f);
        const Vec2 t = w->viewport->centre.target;
        if (c.recentres) {
            EXPECT_NEAR(t.x, c.to.x, 1e-2) << c.to.x << "," << c.to.y;
            EXPECT_NEAR(t.y, c.to.y, 1e-2) << c.to.x << "," << c.to.y;
        } else {
            EXPECT_FLOAT_EQ(t.x, 100) << c.to.x << "," << c.to.y;
            EXPECT_FLOAT_EQ(t.y, 50) << c.to.x << "," << c.to.y;
        }
        FrDestroy(w->frame);
        frames.pop_back();
    }
}

TEST_F(GmMapWindowTest, TheArrowKeeps32PixelsAndTurnsWithTheCamera)
{
    Player(9600, 4800);
    CMapWindow* const w = Open(200, 100);
    for (const float zoom : {1.0f, 2.5f, 3.5f}) {
        for (const Vec3 d : {Vec3{0, 1, 0}, Vec3{3, 4, 0}, Vec3{-2, 0, 0}}) {
            WinKitWorld().viewDirection = d;
            MapViewportSetZoom(w->viewport, zoom);
            Frame(w, 0);
            const GrMatrix& m = GrFakeModelRec(IdOf(w->arrow)).transformMatrix;
            const Vec2 left = Apply(m, -16, 20.5f), right = Apply(m, 16, 20.5f);
            EXPECT_NEAR(std::hypot(right.x - left.x, right.y - left.y) * zoom, 32, 1e-3) << zoom;
            const Vec2 origin = Apply(m, 0, 0), tip = Apply(m, 0, 1);
            EXPECT_NEAR(origin.x, 100, 1e-3);
            EXPECT_NEAR(origin.y, -50, 1e-3);
            const float length = std::hypot(d.x, d.y);
            EXPECT_NEAR((tip.x - origin.x) * zoom, d.x / length, 1e-4) << zoom << " " << d.x;
            EXPECT_NEAR((tip.y - origin.y) * zoom, d.y / length, 1e-4) << zoom << " " << d.x;
        }
    }
}

// Input ----------------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, CtrlShiftOnAFlag2MapOnlyOrdersAWalk)
{
    // At zoom 2.5 the 200 x 100 window shows (60, 30)-(140, 70); the
    // normalised point (0.5, 0.5) is map (120, 40), game (11520, 5760),
    // where a marker with flag 0x1 stands.
    struct Case {
        bool flag2;
        uint32_t modifiers;
        bool observing;
        bool walk, markerView, drag;
    };
    const Case cases[] = {
        {true, 0x6, true, true, false, false},
        {true, 0x7, false, true, false, false},
        {true, 0x2, true, false, true, false},
        {false, 0x6, false, false, false, false},
        {true, 0x4, false, false, false, false},
    };
    for (const Case& c : cases) {
        WinKitWorld().mapFlag2 = c.flag2;
        WinKitWorld().walks.clear();
        WinKitWorld().markerViews.clear();
        UiKitMap().observing = c.observing;
        Marker(5, 11520, 5760, MAP_MARKER_FLAG_ALWAYS);
        CMapWindow* const w = Open(200, 100);
        Press(w, 0.5f, 0.5f, c.modifiers);
        ASSERT_EQ(WinKitWorld().walks.size(), c.walk ? 1u : 0u) << c.modifiers;
        if (c.walk) {
            EXPECT_NEAR(WinKitWorld().walks[0][0], 11520, 0.5f);
            EXPECT_NEAR(WinKitWorld().walks[0][1], 5760, 0.5f);
            EXPECT_EQ(WinKitWorld().walks[0][2], 0);
        }
        EXPECT_EQ(WinKitWorld().markerViews, c.markerView ? std::vector<uint32_t>{5} : std::vector<uint32_t>{});
        // A press on a marker is taken even outside observer mode: no drag.
        EXPECT_EQ(w->dragging, c.drag ? 1u : 0u) << c.modifiers;
        FrDestroy(w->frame);
        frames.pop_back();
    }
}

TEST_F(GmMapWindowTest, PressesGoToTheLayersLastToFirstAndAnUntakenOneDrags)
{
    UiKitMap().observing = true;
    Marker(5, 11520, 5760, MAP_MARKER_FLAG_ALWAYS);
    WinKit().avatars[21].position = Vec3{11520, 5760, 0};
    WinKit().avatars[21].collect = 0x00FC0008;
    CMapWindow* const w = Open(200, 100);
    ASSERT_EQ(w->layers.Count(), 3u);   // image, markers, agents
    Frame(w, 0);
    // The agent layer (last) takes the press over the marker beneath.
    Press(w, 0.5f, 0.5f);
    EXPECT_EQ(Selections(), (std::vector<std::vector<uint32_t>>{{6, 21}}));
    EXPECT_TRUE(WinKitWorld().markerViews.empty());
    EXPECT_EQ(w->dragging, 0u);
    EXPECT_EQ(FrResolve(w->frame)->cursor.own, nullptr);
    // Nothing under the point: a drag with the frame's own cursor until a release.
    Press(w, -0.5f, -0.5f);
    EXPECT_EQ(w->dragging, 1u);
    EXPECT_NE(FrResolve(w->frame)->cursor.own, nullptr);
    EXPECT_FLOAT_EQ(w->lastMouse.x, -0.5f);
    Release(w);
    EXPECT_EQ(w->dragging, 0u);
    EXPECT_EQ(FrResolve(w->frame)->cursor.own, nullptr);
}

TEST_F(GmMapWindowTest, DropsInsideTheMapRaise6AndOnlyDragsOfKind0GetAnAnswer)
{
    // 600 x 300 at zoom 2.5 shows (-20, -10)-(220, 110): the edges lie outside the map.
    const HFrame parent = FrCreate(root, 0, 9, ParentProc, 0, nullptr);
    frames.push_back(parent);
    const float pos[2] = {0, 0}, size[2] = {700, 400};
    FrSetPos(parent, pos, size);
    CMapWindow* const w = Open(600, 300, 0, parent);
    struct Case {
        Vec2 point;
        uintptr_t kind;
        uint32_t answer;        // 7: left as the framework gave it
        bool dropped;
        Vec2 game;
    };
    const Case cases[] = {
        {{0, 0}, 0, 1, true, {9600, 4800}},
        {{0.5f, -0.5f}, 0, 1, true, {9600 + 60 * 96, 4800 - 30 * 96}},
        {{0.95f, 0}, 0, 0, false, {}},
        {{0, -0.95f}, 0, 0, false, {}},
        {{0, 0}, 1, 7, true, {9600, 4800}},
    };
    for (const Case& c : cases) {
        Drops().clear();
        uint32_t answer = 7;
        FrDragRecord drag = {};
        drag.x = c.point.x;
        drag.y = c.point.y;
        drag.value = c.kind;
        drag.acceptance = reinterpret_cast<uintptr_t>(&answer);
        Send(w, FR_MSG_DRAG_OVER, &drag);
        EXPECT_EQ(answer, c.answer) << c.point.x << "," << c.point.y << " kind " << c.kind;
        Send(w, FR_MSG_DROP, &drag);
        ASSERT_EQ(Drops().size(), c.dropped ? 1u : 0u) << c.point.x << "," << c.point.y;
        if (c.dropped) {
            EXPECT_NEAR(Drops()[0].x, c.game.x, 0.5f);
            EXPECT_NEAR(Drops()[0].y, c.game.y, 0.5f);
        }
    }
}

TEST_F(GmMapWindowTest, TheCalloutWedgeHasOneTrianglePerAxisThePointLiesOutside)
{
    // Content (0, 0)-(200, 100) {left, bottom, right, top}: adjusted to
    // (5, 4)-(196, 103).
    const float content[4] = {0, 0, 200, 100};
    struct Case {
        Vec2 p;
        std::vector<Vec2> points;
    };
    const Case cases[] = {
        {{100, 50}, {}},
        {{150, 101}, {}},
        {{100, 150}, {{100, 150}, {5, 103}, {196, 103}}},
        {{40, -30}, {{40, -30}, {196, 4}, {5, 4}}},
        {{-50, 50}, {{-50, 50}, {5, 103}, {5, 4}}},
        {{250, 150}, {{250, 150}, {5, 103}, {196, 103}, {250, 150}, {196, 103}, {196, 4}}},
    };
    for (const Case& c : cases) {
        Vec2 out[6];
        const uint32_t n = MapWindowCalloutTriangles(c.p, content, out);
        ASSERT_EQ(3 * n, c.points.size()) << c.p.x << "," << c.p.y;
        for (uint32_t i = 0; i < 3 * n; ++i) {
            EXPECT_FLOAT_EQ(out[i].x, c.points[i].x) << c.p.x << "," << c.p.y << " " << i;
            EXPECT_FLOAT_EQ(out[i].y, c.points[i].y) << c.p.x << "," << c.p.y << " " << i;
        }
    }
    // Only the fit viewport builds it, toward a point outside.
    const HFrame parent = FrCreate(root, 0, 9, nullptr, 0, nullptr);
    frames.push_back(parent);
    const float pos[2] = {0, 0}, size[2] = {500, 400};
    FrSetPos(parent, pos, size);
    for (const uint32_t style : {0u, MAP_WINDOW_STYLE_FIT}) {
        CMapWindow* const w = Open(200, 100, style, parent, 100);
        WinKit().grCalls.clear();
        const float far[2] = {450, 380};
        Send(w, MAP_WINDOW_MSG_CALLOUT, far);
        FrInvalidate(w->frame);
        Step();
        uint32_t wedges = 0;
        for (const WinKitGrCall& call : WinKit().grCalls)
            wedges += call.fn == "GrBuildSolidTexture" && call.words[0] == MAP_CALLOUT_COLOUR ? 1 : 0;
        EXPECT_EQ(wedges, style != 0 ? 1u : 0u) << style;
    }
}

// The map image ---------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, A600By300ImageBecomesSixTilesThatDecodeToTheirCrops)
{
    std::vector<uint8_t> blocks;
    WinKitStoreFile(kImageFile, WinKitPicture(600, 300, 12345, &blocks));
    CMapWindow* const w = Open(200, 100);
    CMapLayerImage* const image = Layer<CMapLayerImage>(w);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->tiles, nullptr);
    EXPECT_EQ(image->columns, 3u);
    EXPECT_EQ(image->rows, 2u);
    EXPECT_NE(image->shade, nullptr);
    std::vector<uint8_t> source(600 * 300 * 4);
    squish::DecompressImage(source.data(), 600, 300, blocks.data(), squish::kDxt1);
    const GrFakeModel& model = GrFakeModelRec(IdOf(image->tiles));
    ASSERT_EQ(model.materials.size(), 6u);
    for (uint32_t t = 0; t < 6; ++t) {
        const uint32_t column = t % 3, row = t / 3;
        const GrFakeMaterial& material = GrFakeMaterialRec(model.materials[t]);
        ASSERT_EQ(material.textures.size(), 1u);
        const GrFakeTexture& texture = GrFakeTextureRec(material.textures[0]);
        ASSERT_EQ(texture.blocks.size(), 256u * 256 / 2) << t;
        std::vector<uint8_t> tile(256 * 256 * 4);
        squish::DecompressImage(tile.data(), 256, 256, texture.blocks.data(), squish::kDxt1);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                const uint32_t sx = column * 256 + x, sy = row * 256 + y;
                const uint8_t black[4] = {0, 0, 0, 255};
                const uint8_t* const want = sx < 600 && sy < 300 ? &source[(size_t(sy) * 600 + sx) * 4] : black;
                wrong += std::memcmp(&tile[(size_t(y) * 256 + x) * 4], want, 4) != 0 ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0u) << "tile " << column << "," << row;
    }
    // The model covers (0, -512)-(768, 0) in drawing units.
    GrFakeCalls().clear();
    image->Render();
    EXPECT_EQ(Renders(image->tiles), 1u);
    EXPECT_EQ(Renders(image->shade), 1u);
}

TEST_F(GmMapWindowTest, AMissingOrUndecodableImageDrawsNothing)
{
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{'K', 'T', 'I', 'X', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}) {
        if (!bytes.empty()) WinKitStoreFile(kImageFile + 1, bytes);
        Mission(MAP_MISSION_FLAG_OWN_IMAGE, bytes.empty() ? kImageFile + 2 : kImageFile + 1);
        CMapWindow* const w = Open(200, 100);
        CMapLayerImage* const image = Layer<CMapLayerImage>(w);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->tiles, nullptr);
        Frame(w, 0.1f);
        EXPECT_EQ(image->shade, nullptr);
        const size_t before = GrFakeCallsOf("GrDeviceRender").size();
        image->Render();
        EXPECT_EQ(GrFakeCallsOf("GrDeviceRender").size(), before);
    }
}

// Markers -----------------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, The17thMarkerOpensASecondPageAndIconsKeep32Pixels)
{
    for (uint32_t n = 1; n <= 16; ++n) Marker(n, 96.0f * n, 4800, MAP_MARKER_FLAG_ALWAYS);
    CMapWindow* const w = Open(200, 100);
    CMapLayerMarkers* const markers = Layer<CMapLayerMarkers>(w);
    ASSERT_NE(markers, nullptr);
    Frame(w, 0);
    EXPECT_EQ(markers->pages.Count(), 1u);
    ASSERT_NE(markers->markers, nullptr);
    EXPECT_EQ(GrFakeModelRec(IdOf(markers->markers)).geosets.size(), 1u);
    Marker(17, 96.0f * 17, 4800, MAP_MARKER_FLAG_ALWAYS);
    const uint32_t changed = 17;
    FrBroadcastMsg(0x1000008E, reinterpret_cast<const void*>(uintptr_t(changed)), nullptr);
    Frame(w, 0);
    ASSERT_EQ(markers->pages.Count(), 2u);
    EXPECT_EQ(GrFakeModelRec(IdOf(markers->markers)).geosets.size(), 2u);
    // Icons are 32 pixels wide at every zoom; the pages are rebuilt on the next frame.
    for (const int32_t wheel : {-360, 240, 360}) {   // zoom 1, 2, 3.5
        Wheel(w, wheel);
        EXPECT_EQ(markers->pages[0].geoset, nullptr);
        Frame(w, 0);
        const float zoom = w->viewport->GetZoom();
        for (uint32_t p = 0; p < 2; ++p) {
            ASSERT_NE(markers->pages[p].geoset, nullptr);
            const std::vector<float>& v = GrFakeGeosetRec(IdOf(markers->pages[p].geoset)).vertices;
            ASSERT_EQ(v.size(), (p == 0 ? 16u : 1u) * 4 * 6);
            EXPECT_NEAR((v[6] - v[0]) * zoom, 32, 1e-3) << zoom;
            EXPECT_NEAR((v[1] - v[13]) * zoom, 32, 1e-3) << zoom;
        }
    }
    EXPECT_FLOAT_EQ(w->viewport->GetZoom(), 3.5f);
}

TEST_F(GmMapWindowTest, WhichMarkersShow)
{
    // The world map (no own image): marker game (960, 8640) is map (110, 210), cell (3, 6).
    struct Case {
        uint32_t flags;
        bool ownImage, observing, explored;
        bool shown;
    };
    const Case cases[] = {
        {0, false, false, false, false}, {0, false, false, true, true}, {MAP_MARKER_FLAG_ALWAYS, false, false, false, true},
        {0, true, false, false, true},   {0, false, true, false, true},
    };
    for (const Case& c : cases) {
        UiKitMap().observing = c.observing;
        UiKitMap().instanceType = c.ownImage ? 1 : 0;
        std::vector<std::string> rows(7, std::string(8, '.'));
        rows[0][0] = '#';
        if (c.explored) rows[6][3] = '#';
        WinKitSetExplored(rows);
        Marker(3, 960, 8640, c.flags);
        CMapWindow* const w = Open(200, 100);
        CMapLayerMarkers* const markers = Layer<CMapLayerMarkers>(w);
        ASSERT_NE(markers, nullptr);
        Frame(w, 0);
        ASSERT_EQ(markers->slots.count(3), 1u);
        EXPECT_EQ(markers->slots[3].shown, c.shown ? 1u : 0u) << c.flags << c.ownImage << c.observing << c.explored;
        const std::vector<float>& v = GrFakeGeosetRec(IdOf(markers->pages[0].geoset)).vertices;
        uint32_t colour;
        std::memcpy(&colour, &v[3], 4);
        EXPECT_EQ(colour >> 24, c.shown ? 255u : 0u);
        FrDestroy(w->frame);
        frames.pop_back();
    }
    // Off the bitmap counts as unexplored.
    WinKitSetExplored({"#"});
    EXPECT_FALSE(MapIsExplored(Vec2{40, 0}));
    EXPECT_FALSE(MapIsExplored(Vec2{0, 40}));
    EXPECT_FALSE(MapIsExplored(Vec2{-1, 0}));
    EXPECT_TRUE(MapIsExplored(Vec2{0, 0}));
}

TEST_F(GmMapWindowTest, MarkerIdsFromTheServerNeedNoTableSizedByThem)
{
    UiKitMap().observing = true;
    const uint32_t big = 0xFFFFFFF0u;
    Marker(big, 11520, 5760, 0);
    WinKitWorld().viewMarker = 99;   // not in the table: no highlight
    CMapWindow* const w = Open(200, 100);
    CMapLayerMarkers* const markers = Layer<CMapLayerMarkers>(w);
    ASSERT_NE(markers, nullptr);
    Frame(w, 0);
    EXPECT_EQ(markers->slots.size(), 1u);
    EXPECT_EQ(markers->slots[big].icon, 0u);
    EXPECT_EQ(markers->highlightShown, 0u);
    Press(w, 0.5f, 0.5f);
    EXPECT_EQ(WinKitWorld().markerViews, std::vector<uint32_t>{big});
    // The followed marker: the highlight at its point, 32 pixels.
    WinKitWorld().viewMarker = big;
    Frame(w, 0);
    EXPECT_EQ(markers->highlightShown, 1u);
    const GrMatrix& m = GrFakeModelRec(IdOf(markers->highlight)).transformMatrix;
    EXPECT_NEAR(m.m[0][0] * w->viewport->GetZoom(), 32, 1e-3);
    EXPECT_NEAR(m.m[0][3], 120, 1e-3);
    EXPECT_NEAR(m.m[1][3], -40, 1e-3);
    // A marker that leaves the table stops being drawn.
    WinKitWorld().markers.clear();
    WinKitWorld().viewMarker = 0;
    FrBroadcastMsg(0x1000008E, reinterpret_cast<const void*>(uintptr_t(big)), nullptr);
    EXPECT_EQ(markers->slots[big].shown, 0u);
    Frame(w, 0);
}

// Agents and flags -------------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, DotsKeep14PixelsTheRingFollowsAndAPressSelects)
{
    UiKitMap().observing = true;
    Player(9600, 4800);
    WinKit().avatars[kControlled].collect = 0x00000040;   // pass 4 only: full colour, the texture's right half
    WinKit().avatars[kControlled].colour = 0xFF204080;
    WinKit().avatars[22].position = Vec3{11520, 5760, 0};
    WinKit().avatars[22].collect = 0x00800000;             // pass 1 only: halved
    WinKit().avatars[22].colour = 0xFF204080;
    CMapWindow* const w = Open(200, 100);
    CMapLayerAgents* const agents = Layer<CMapLayerAgents>(w);
    ASSERT_NE(agents, nullptr);
    for (const float zoom : {1.0f, 3.5f}) {
        MapViewportSetZoom(w->viewport, zoom);
        Frame(w, 0);
        const WinKitDynaset& set = WinKitDynasetOf(agents->dots);
        ASSERT_EQ(set.vertexCount, 8u);
        ASSERT_EQ(set.indices.size(), 12u);
        float v[8][6];
        for (uint32_t i = 0; i < 8; ++i) std::memcpy(v[i], set.bytes.data() + 24 * i, 24);
        // Agent 22 first (pass 1), then the controlled one (pass 4).
        EXPECT_NEAR((v[1][0] - v[0][0]) * zoom, 14, 1e-3);
        EXPECT_NEAR((v[0][1] - v[2][1]) * zoom, 14, 1e-3);
        EXPECT_NEAR((v[0][0] + v[1][0]) / 2, 120, 1e-3);
        EXPECT_NEAR((v[0][1] + v[2][1]) / 2, -40, 1e-3);
        uint32_t halved, full;
        std::memcpy(&halved, &v[0][3], 4);
        std::memcpy(&full, &v[4][3], 4);
        EXPECT_EQ(halved, 0xFF102040u);
        EXPECT_EQ(full, 0xFF204080u);
        EXPECT_FLOAT_EQ(v[0][4], 0.0f);
        EXPECT_FLOAT_EQ(v[4][4], 0.5f);
        EXPECT_FLOAT_EQ(v[5][4], 1.0f);
        EXPECT_FLOAT_EQ(v[6][5], 0.484375f);
        const GrFakeModel& ring = GrFakeModelRec(IdOf(agents->ring));
        EXPECT_NEAR(ring.transformMatrix.m[0][0] * zoom, 3 * MAP_DOT_HALF, 1e-3);
        EXPECT_NEAR(ring.transformMatrix.m[0][3], 100, 1e-3);
        EXPECT_EQ(ring.colour, 0xFFFFFF00u);
    }
    // A press on a dot selects it (mode 6, or 3 with the press flag) and the
    // next change of the controlled agent does not recentre.
    MapViewportSetZoom(w->viewport, 2.5f);
    Frame(w, 0);
    Press(w, 0.5f, 0.5f);
    Press(w, 0.5f, 0.5f, 0, 1);
    EXPECT_EQ(Selections(), (std::vector<std::vector<uint32_t>>{{6, 22}, {3, 22}}));
    EXPECT_EQ(agents->pressTaken, 1u);
    Player(11520, 5760);
    const uint32_t agent = kControlled;
    FrBroadcastMsg(0x10000022, reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
    EXPECT_EQ(agents->pressTaken, 0u);
    EXPECT_FLOAT_EQ(w->viewport->centre.target.x, 100);
    FrBroadcastMsg(0x10000022, reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
    EXPECT_NEAR(w->viewport->centre.target.x, 120, 1e-3);
}

TEST_F(GmMapWindowTest, FlagsNearAShownMarkerTakeTheSecondRowAndHeroesAfterTheThirdHaveNone)
{
    // The party flag: 300 units from a shown marker is near, 400 is not.
    WinKitWorld().activeHeroes = 2;
    WinKitWorld().heroes = {ChCliActiveHero{1, 31, 0, 0, 2000, 2000, 0, 0, 0},
                            ChCliActiveHero{2, 32, 0, 0, kInf, kInf, 0, 0, 0}};
    Marker(4, 1000, 1000, MAP_MARKER_FLAG_ALWAYS);
    Marker(6, 1000, 3000, 0);   // not shown (unexplored): never near
    WinKitSetExplored({"#"});
    Mission(0, 0);   // the world map: markers show by their flag or explored ground
    WinKitWorld().partyFlag = Vec2{1300, 1000};
    CMapWindow* const w = Open(200, 100);
    CMapLayerFlags* const flags = Layer<CMapLayerFlags>(w);
    ASSERT_NE(flags, nullptr);
    const auto rowOf = [&](uint32_t i) {
        const std::vector<float>& v =
            GrFakeGeosetRec(GrFakeModelRec(IdOf(flags->flags[i].model)).geosets[0]).vertices;
        return v[5];   // the first vertex's v
    };
    EXPECT_FLOAT_EQ(rowOf(0), 0.5f);
    EXPECT_TRUE(std::isfinite(flags->flags[1].position.x));
    EXPECT_FALSE(std::isfinite(flags->flags[2].position.x));
    struct Move {
        uint32_t message;
        uint32_t agent;
        Vec2 point;
        uint32_t flag;       // the flag placed, 4: none
        float row;
    };
    const Move moves[] = {
        {0x1000009E, 0, {1400, 1000}, 0, 0.0f},
        {0x1000009E, 0, {1000, 3100}, 0, 0.0f},
        {0x1000009D, 32, {1100, 1100}, 2, 0.5f},
        {0x1000009D, 77, {1200, 900}, 3, 0.5f},    // not activated: the place after the last (3)
    };
    for (const Move& m : moves) {
        if (m.message == 0x1000009E) {
            const StateMsgPoint p = {m.point.x, m.point.y, 0, 0};
            FrBroadcastMsg(m.message, &p, nullptr);
        } else {
            const StateMsgHeroPoint p = {m.agent, m.point.x, m.point.y, 0, 0};
            FrBroadcastMsg(m.message, &p, nullptr);
        }
        EXPECT_FLOAT_EQ(flags->flags[m.flag].position.x, m.point.x) << m.agent;
        EXPECT_FLOAT_EQ(rowOf(m.flag), m.row) << m.agent;
    }
    // With three activated heroes an unknown agent would be the fourth: no flag.
    WinKitWorld().heroes.push_back(ChCliActiveHero{3, 33, 0, 0, 0, 0, 0, 0, 0});
    const float before[MAP_FLAG_COUNT] = {flags->flags[0].position.x, flags->flags[1].position.x,
                                          flags->flags[2].position.x, flags->flags[3].position.x};
    const StateMsgHeroPoint fourth = {78, 5000, 5000, 0, 0};
    FrBroadcastMsg(0x1000009D, &fourth, nullptr);
    for (uint32_t i = 0; i < MAP_FLAG_COUNT; ++i) EXPECT_FLOAT_EQ(flags->flags[i].position.x, before[i]) << i;
    // Flags keep 32 pixels at every zoom.
    for (const int32_t wheel : {-360, 240}) {
        Wheel(w, wheel);
        const GrMatrix& m = GrFakeModelRec(IdOf(flags->flags[0].model)).transformMatrix;
        EXPECT_NEAR(m.m[0][0] * 2 * MAP_FLAG_HALF * w->viewport->GetZoom(), 32, 1e-3);
    }
}

// The world view ---------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, TheWorldLayerHostsTheViewAndFollowsTheActiveQuest)
{
    // The world map: quest 3 is active, its marker at game (960, 8640), map (110, 210).
    UiKitMap().instanceType = 0;
    Mission(0, 0);
    WinKitWorld().quest = 3;
    WinKitWorld().questMarker = Vec2{960, 8640};
    Player(9600, 4800);
    CMapWindow* const w = Open(200, 100);
    CMapLayerWorld* const world = Layer<CMapLayerWorld>(w);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(world->view, nullptr);
    EXPECT_EQ(world->view->world, 2u);
    EXPECT_EQ(world->view->focus.left, 100u);
    EXPECT_EQ(world->view->focus.bottom, 300u);
    EXPECT_EQ(world->view->questId, 3);
    EXPECT_NEAR(world->view->quest[1].x, 110, 1e-3);
    EXPECT_NEAR(world->view->quest[1].y, 210, 1e-3);
    // The view draws the visible rectangle around the player (map (200, 250)).
    Frame(w, 0.1f);
    EXPECT_NEAR(world->view->view.left, 200 - 100, 1e-3);
    EXPECT_NEAR(world->view->view.right, 200 + 100, 1e-3);
    EXPECT_NEAR(world->view->player[0], 200, 1e-3);
    EXPECT_NEAR(world->view->player[1], 250, 1e-3);
    struct QuestStep {
        uint32_t message;
        uint32_t quest;
        Vec2 game;
        int32_t questId;    // the view's quest afterwards
        Vec2 map;
    };
    const QuestStep steps[] = {
        {UI_MSG_QUEST_SET, 5, {0, 0}, 3, {110, 210}},             // not the active quest
        {UI_MSG_QUEST_MARKER, 3, {1920, 7680}, 3, {120, 220}},    // the active quest moved
        {UI_MSG_QUEST_REMOVED, 4, {}, 3, {120, 220}},             // another quest removed
        {UI_MSG_QUEST_REMOVED, 3, {}, -1, {kInf, kInf}},
        {UI_MSG_QUEST_ACTIVE, 3, {2880, 6720}, 3, {130, 230}},
        {UI_MSG_ACTIVE_QUEST_CLEARED, 0, {}, -1, {kInf, kInf}},
    };
    for (const QuestStep& st : steps) {
        if (st.message == UI_MSG_QUEST_REMOVED) {
            FrBroadcastMsg(st.message, reinterpret_cast<const void*>(uintptr_t(st.quest)), nullptr);
        } else if (st.message == UI_MSG_ACTIVE_QUEST_CLEARED) {
            FrBroadcastMsg(st.message, nullptr, nullptr);
        } else {
            const StateMsgQuest q = {st.quest, st.game.x, st.game.y, 0, 0, kMap, 0};
            FrBroadcastMsg(st.message, &q, nullptr);
        }
        EXPECT_EQ(world->view->questId, st.questId) << std::hex << st.message;
        if (std::isfinite(st.map.x)) {
            EXPECT_NEAR(world->view->quest[1].x, st.map.x, 1e-3) << std::hex << st.message;
            EXPECT_NEAR(world->view->quest[1].y, st.map.y, 1e-3) << std::hex << st.message;
        } else {
            EXPECT_FALSE(std::isfinite(world->view->quest[1].x)) << std::hex << st.message;
        }
    }
    // Its draw and overlay come with the window's render.
    GrFakeCalls().clear();
    Step();
    EXPECT_GT(GrFakeCallsOf("GrDeviceRender").size(), 0u);
}

} // namespace gm_map_window_test
