// The world map panel on the UI kit (the framework running on the graphics
// engine's recording fake, manual clock) with the windows' kit scripting the
// game state, the guild client and the game view: how it opens (close view
// or overview, cursors, the inset of a map below the world), the zoom
// animation and its camera, holding and dragging, the tags it keeps, the
// quest marker, the position marker, the information panel's placement and
// every way a travel is sent (and the close that follows).
//
// The panel fills the game-view stand-in (300 x 200 pixels) as its child 132. The
// current map is mission kMap: world 2 (bounds (0, 0)-(6144, 4608), so it
// zooms), area (1000, 1000)-(1200, 1100), point (1100, 1050), its rectangle
// 19200 x 9600 game units. The player at game (9600, 4800) stands at map
// (1100, 1050); the close view then shows (950, 950)-(1250, 1150).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/GmMapInfo.h"
#include "Products/Kv/Windows/World/GmMapWorld.h"
#include "TestSupport/KvTest.h"

namespace gm_map_world_test {

namespace {

constexpr uint32_t kMap = 40;
constexpr uint32_t kPlayer = 7;
constexpr uint32_t kPanelChild = 132;
constexpr float kPanelW = 300, kPanelH = 200;

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// What the travel listener heard: {message, words}.
struct Broadcast {
    uint32_t message;
    std::vector<uint32_t> words;
};
std::vector<Broadcast>& Heard()
{
    static std::vector<Broadcast> heard;
    return heard;
}

uint32_t ListenerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case UI_MSG_DISTRICT_TRAVEL: {
        const auto* const d = reinterpret_cast<const DistrictRecord*>(arg);
        Heard().push_back({record->message, {d->map, uint32_t(d->territory), d->language, uint32_t(d->district)}});
        return 0;
    }
    case UI_MSG_TRAVEL_INSTANCE: {
        std::vector<uint32_t> words(4);
        std::memcpy(words.data(), reinterpret_cast<const void*>(arg), 16);
        Heard().push_back({record->message, words});
        return 0;
    }
    case UI_MSG_TRAVEL_NO_MISSION: Heard().push_back({record->message, {}}); return 0;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

// A travel dialog standing in for another module's: answers 74 with the script.
DistrictRecord& DialogAnswer()
{
    static DistrictRecord answer;
    return answer;
}

uint32_t DialogProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == MAP_WORLD_DIALOG_MSG_ANSWER) {
        *reinterpret_cast<DistrictRecord*>(out) = DialogAnswer();
        return 1;
    }
    return FrCallBaseProc(record, arg, out);
}

float Smoothstep(float p) { return p * p * (3 - 2 * p); }

// The texture transforms the marker image got (message 67).
std::vector<CtlImgTransform>& Transforms()
{
    static std::vector<CtlImgTransform> transforms;
    return transforms;
}

uint32_t TransformRecorderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == CTL_IMG_MSG_TRANSFORMS && arg != 0) {
        const auto* const all = reinterpret_cast<const CtlImgTransforms*>(arg);
        for (uint32_t i = 0; i < all->count; ++i) Transforms().push_back(all->records[i]);
    }
    return FrCallBaseProc(record, arg, out);
}

// An information panel standing in for the real one as child 5: answers the
// scripted destination.
GmMapInfoChoice& InfoChoice()
{
    static GmMapInfoChoice choice;
    return choice;
}

uint32_t InfoStandInProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_MAP_INFO_MSG_CHOICE) {
        *reinterpret_cast<GmMapInfoChoice*>(out) = InfoChoice();
        return 1;
    }
    return FrCallBaseProc(record, arg, out);
}

} // namespace

class GmMapWorldTest : public UiKitTest {
protected:
    void SetUp() override
    {
        WinKitEnsureArchive();
        UiKitTest::SetUp();
        WinKitReset();
        WinKitWorldReset();
        MapWorldForgetPlayerPos();
        Heard().clear();
        UiKitMap().mapId = kMap;
        WinKitWorld().worldIndex = 2;
        WinKitWorld().mapLoaded = true;
        const float rect[4] = {0, 0, 19200, 9600};
        std::copy(rect, rect + 4, WinKitWorld().mapRect);
        Current(2, {1000, 1000, 1200, 1100}, 1100, 1050);
        view = FrCreate(root, 0, 5, WinKitGameViewProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {kPanelW, kPanelH};
        FrSetPos(view, pos, size);
        FrDrainLayoutQueue();
        listener = FrCreate(root, 0, 3, ListenerProc, 0, nullptr);
        for (uint32_t id : {UI_MSG_DISTRICT_TRAVEL, UI_MSG_TRAVEL_INSTANCE, UI_MSG_TRAVEL_NO_MISSION})
            FrRegisterMsg(listener, id);
    }
    void TearDown() override
    {
        FrDestroy(view);
        FrDestroy(listener);
        UiKitTest::TearDown();
        WinKitWorldReset();
        WinKitReset();
        UiKitMap() = UiKitMapState{};
    }
    // The current map's record: world, area, point.
    static void Current(uint32_t world, const MapRect& area, uint32_t x, uint32_t y)
    {
        ConstMissionRecord r = *ConstGetMission(0);
        r.value1 = world;
        r.mapType = 0;
        r.flags = 0;
        r.linked = CONST_MISSION_NONE;
        r.point[0] = x;
        r.point[1] = y;
        const uint32_t a[4] = {area.left, area.top, area.right, area.bottom};
        std::copy(a, a + 4, r.rect1);
        std::fill(r.rect2, r.rect2 + 4, 0u);
        r.name = 0;
        WinKitWorld().missions[kMap] = r;
        WinKitWorld().worldIndex = world;
    }
    // The n-th mission of a world's list (not the current map).
    static uint32_t WorldMission(uint32_t world, uint32_t n)
    {
        uint32_t count = 0;
        const uint32_t* const list = ConstGetWorldMissions(world, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (list[i] != kMap && n-- == 0) return list[i];
        ADD_FAILURE() << "world " << world << " has too few missions";
        return CONST_MISSION_NONE;
    }
    // A location of a world at a point, open (travel and tag) unless said otherwise.
    static void Location(uint32_t id, uint32_t world, uint32_t x, uint32_t y, uint32_t kind = 0, uint32_t flags = 0,
                         bool open = true, uint32_t linked = CONST_MISSION_NONE)
    {
        ConstMissionRecord r = *ConstGetMission(id);
        r.value1 = world;
        r.mapType = kind;
        r.flags = flags;
        r.linked = linked;
        r.point[0] = x;
        r.point[1] = y;
        std::fill(r.rect1, r.rect1 + 4, 0u);
        std::fill(r.rect2, r.rect2 + 4, 0u);
        r.name = 0;
        WinKitWorld().missions[id] = r;
        if (open) WinKitSetBit(&WinKitWorld().openMaps, id);
    }
    static void Player(float x, float y)
    {
        WinKit().playerAgent = kPlayer;
        WinKit().avatars[kPlayer].position = Vec3{x, y, 0};
    }
    CMapWorld* Open(uint32_t world = 2)
    {
        // As the game view makes it: filling the view.
        panel = FrCreate(view, 0xA0, int32_t(kPanelChild), GmMapWorldProc, world, nullptr);
        FrDrainLayoutQueue();
        CMapWorld* const w = MapWorldOf(panel);
        EXPECT_NE(w, nullptr);
        return w;
    }
    void Send(uint32_t message, const void* arg) const
    {
        FrSendFrameMsg(FrResolve(panel), message, reinterpret_cast<uintptr_t>(arg), nullptr);
    }
    void Frame(float dt) const { Send(FR_MSG_FRAME_TIME, &dt); }
    // A mouse event at a pixel point of the panel.
    void Mouse(uint32_t message, float px, float py, uint32_t button = 0, uint32_t captured = 0) const
    {
        FrMouseRecord m = {};
        m.button = button;
        m.x = px / kPanelW * 2 - 1;
        m.y = py / kPanelH * 2 - 1;
        m.captured = captured;
        Send(message, &m);
    }
    void Key(uint32_t code, uint32_t modifiers = 0) const
    {
        const FrKeyRecord k = {code, 0, modifiers};
        Send(FR_MSG_KEY_DOWN, &k);
    }
    HFrame Child(int32_t id) const { return FrGetChildById(panel, id); }
    // The tagged missions.
    std::vector<uint32_t> Tags() const
    {
        std::vector<uint32_t> out;
        for (HFrame c = FrGetRelated(panel, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(panel, FR_REL_NEXT_CREATED, c))
            if (FrGetChildId(c) >= MAP_WORLD_CHILD_TAG) out.push_back(uint32_t(FrGetChildId(c) - MAP_WORLD_CHILD_TAG));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The image the panel's own cursor shows ("" without one), by the name it was loaded by.
    std::u16string Cursor(uint32_t* hot = nullptr) const
    {
        const FrCursorRecord* const own = FrResolve(panel)->cursor.own;
        if (own == nullptr) return u"";
        uint32_t hx = 0, hy = 0;
        HGrTexture texture = nullptr;
        FrCursorRecordInfo(own, &hx, &hy, &texture);
        if (hot != nullptr) *hot = hx;
        if (texture == nullptr) return u"";
        uint64_t id = GrFakeIdOf(texture);
        const auto& calls = GrFakeCalls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->fn == "GrTextureCopy" && it->ids[0] == id) {
                id = it->ids[3];
                break;
            }
        return GrFakeTextureRec(uint32_t(id)).name;
    }
    // The game view stand-in's notifications of code 6 from the panel.
    static size_t Closes()
    {
        size_t n = 0;
        for (const auto& note : WinKitWorld().notifications) n += note[0] == kPanelChild && note[1] == 6 ? 1 : 0;
        return n;
    }

    HFrame view = 0, listener = 0, panel = 0;
};

// Opening --------------------------------------------------------------------------------------

TEST_F(GmMapWorldTest, OpensInTheCloseViewWithAPositionOrWhereItCannotZoomElseInTheOverview)
{
    struct Case {
        const char* name;
        uint32_t world;
        MapRect area;
        bool player;
        float gameX;
        uint32_t state;
        Vec2 centre;              // the camera's (close view)
        uint32_t cursorFile;      // 0: none
    };
    const Case cases[] = {
        {"zoomable with a position", 2, {1000, 1000, 1200, 1100}, true, 9600, MAP_WORLD_CLOSE, {1100, 1050}, 52795},
        {"zoomable without a position", 2, {1000, 1000, 1200, 1100}, false, 0, MAP_WORLD_OVERVIEW, {}, 52793},
        // x = 0.005 / 96 + 0 lies within 0.0001 of 0: no position.
        {"a coordinate next to 0", 2, {0, 1000, 200, 1100}, true, 0.005f, MAP_WORLD_OVERVIEW, {}, 52793},
        // World 1 (bounds (286, 190)-(1536, 1440)) never zooms: the middle of its bounds.
        {"too small to zoom", 1, {500, 600, 700, 700}, false, 0, MAP_WORLD_CLOSE, {911, 815}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapWorldForgetPlayerPos();
        WinKit().avatars.clear();
        Current(c.world, c.area, 0, 0);
        if (c.player) Player(c.gameX, 4800);
        CMapWorld* const w = Open(c.world);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->state, c.state);
        EXPECT_EQ(w->canZoom, c.world == 2 ? 1u : 0u);
        EXPECT_FLOAT_EQ(w->camera.blend, c.state == MAP_WORLD_CLOSE ? 1.0f : 0.0f);
        uint32_t hot = 0;
        EXPECT_EQ(Cursor(&hot), c.cursorFile != 0 ? IdName(c.cursorFile) : u"");
        if (c.cursorFile != 0) EXPECT_EQ(hot, 11u);
        if (c.state == MAP_WORLD_CLOSE) {
            EXPECT_NEAR(w->camera.centre.current.x, c.centre.x, 1e-3);
            EXPECT_NEAR(w->camera.centre.current.y, c.centre.y, 1e-3);
            // One unit per pixel around the centre.
            const MapViewRect r = MapWorldCameraVisible(&w->camera);
            EXPECT_NEAR(r.left, c.centre.x - kPanelW / 2, 1e-3);
            EXPECT_NEAR(r.bottom, c.centre.y + kPanelH / 2, 1e-3);
        } else {
            // The whole world's height (4608) fits the panel's 200 pixels.
            EXPECT_NEAR(MapWorldCameraScale(&w->camera), 4608.0f / kPanelH, 1e-3);
        }
        EXPECT_FLOAT_EQ(w->view->zoomBlend, w->camera.blend);
        FrDestroy(panel);
    }
}

TEST_F(GmMapWorldTest, TheMarkerCentresOnThePlayerAndTheButtonsKeepTheBottomRight)
{
    Player(9600, 4800);
    CMapWorld* const w = Open();
    ASSERT_NE(w, nullptr);
    Step();
    // Map (1100, 1050) is the panel's middle, (150, 100): the 32-pixel image at (134, 84).
    float pos[2] = {}, size[2] = {};
    FrGetGeometry(Child(MAP_WORLD_CHILD_MARKER), pos, size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos[0], 134);
    EXPECT_FLOAT_EQ(pos[1], 84);
    EXPECT_FLOAT_EQ(size[0], 32);
    EXPECT_TRUE(FrIsShown(Child(MAP_WORLD_CHILD_MARKER)));
    EXPECT_NEAR(w->view->player[0], 1100, 1e-3);
    // The close button: 4 pixels from the right edge, at least 120 wide, at the bottom.
    FrGetGeometry(Child(MAP_WORLD_CHILD_CLOSE), pos, size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos[0] + size[0], kPanelW - 4);
    EXPECT_GE(size[0], 120);
    EXPECT_FLOAT_EQ(pos[1], 0);
    EXPECT_EQ(Child(MAP_WORLD_CHILD_LEAVE), 0u);
    // Moving the player moves the marker with the next frame.
    Player(9600 + 960, 4800);
    Frame(0.016f);
    FrDrainLayoutQueue();
    FrGetGeometry(Child(MAP_WORLD_CHILD_MARKER), pos, size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos[0], 144);
}

TEST_F(GmMapWorldTest, TheMarkerTurnsWithTheCameraAboutTheTextureCentre)
{
    Player(9600, 4800);
    Open();
    FrAddProc(Child(MAP_WORLD_CHILD_MARKER), TransformRecorderProc, 0);
    // The camera's horizontal direction (any length): the image turns by the
    // angle from north (0, 1) toward it, about the texture's centre.
    const Vec3 directions[] = {{0, 1, 0.5f}, {1, 0, 0}, {3, 4, -2}, {-2, -2, 0}};
    for (const Vec3& d : directions) {
        SCOPED_TRACE(testing::PrintToString(std::vector<float>{d.x, d.y}));
        WinKitWorld().viewDirection = d;
        Transforms().clear();
        Frame(0.016f);
        ASSERT_EQ(Transforms().size(), 1u);
        const CtlImgTransform& t = Transforms().back();
        EXPECT_EQ(t.stage, 0u);
        const float angle = std::atan2(d.x, d.y), c = std::cos(angle), s = std::sin(angle);
        // Rows of a rotation by the angle, and the third row the identity's.
        const float rotation[2][2] = {{c, s}, {-s, c}};
        for (int r = 0; r < 2; ++r) {
            EXPECT_NEAR(t.axes[r][0], rotation[r][0], 1e-3) << r;
            EXPECT_NEAR(t.axes[r][1], rotation[r][1], 1e-3) << r;
            EXPECT_FLOAT_EQ(t.axes[r][2], 0) << r;
            // The texture centre (0.5, 0.5) stays where it is.
            EXPECT_NEAR(t.axes[r][0] * 0.5f + t.axes[r][1] * 0.5f + t.axes[r][3], 0.5f, 1e-3) << r;
        }
        EXPECT_FLOAT_EQ(t.axes[2][2], 1);
    }
}

TEST_F(GmMapWorldTest, ObservingShowsNoMarkerAndTheObserverTitle)
{
    UiKitMap().observing = true;
    Player(9600, 4800);
    CMapWorld* const w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(MapRectIsEmpty(w->content));
    EXPECT_FALSE(FrIsShown(Child(MAP_WORLD_CHILD_MARKER)));
    // No position while observing: the zoomable world opens in the overview.
    EXPECT_EQ(w->state, MAP_WORLD_OVERVIEW);
    // The title stands on the front end's light panel.
    EXPECT_NE(FrHasProc(Child(MAP_WORLD_CHILD_TITLE), UiCtlTipProc), 0u);
}

TEST_F(GmMapWorldTest, AMapBelowTheWorldOffersTheInsetWhichPreference70Remembers)
{
    // World 1's bounds end at 1440; the map's area starts at 1500.
    Current(1, {500, 1500, 700, 1600}, 600, 1550);
    CMapWorld* w = Open(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->outside, 1u);
    ASSERT_NE(Child(MAP_WORLD_CHILD_INSET_BTN), 0u);
    EXPECT_EQ(Child(MAP_WORLD_CHILD_INSET), 0u);
    // The marker stands at the mission's world-map position.
    EXPECT_FLOAT_EQ(MapWorldPlayerPos(w).x, 600);
    EXPECT_FLOAT_EQ(MapWorldPlayerPos(w).y, 1550);
    Key(MAP_WORLD_INSET_KEY);
    EXPECT_NE(Child(MAP_WORLD_CHILD_INSET), 0u);
    EXPECT_EQ(WinKitWorld().prefFlags[MAP_WORLD_INSET_PREF], 1u);
    EXPECT_FALSE(FrIsShown(Child(MAP_WORLD_CHILD_MARKER)));
    // 200 x 100 units, left of and above the point in the world's lower right half.
    const MapViewRect r = MapWorldInsetRect(w);
    EXPECT_FLOAT_EQ(r.left, 600 + 28);
    EXPECT_FLOAT_EQ(r.right, 600 + 28 + 200);
    EXPECT_FLOAT_EQ(r.top, 1550 - 28 - 100);
    Key(MAP_WORLD_INSET_KEY);
    EXPECT_EQ(Child(MAP_WORLD_CHILD_INSET), 0u);
    EXPECT_EQ(WinKitWorld().prefFlags[MAP_WORLD_INSET_PREF], 0u);
    EXPECT_TRUE(FrIsShown(Child(MAP_WORLD_CHILD_MARKER)));
    // The inset button toggles it as well; the next panel reopens it at once.
    FrNotifyParent(Child(MAP_WORLD_CHILD_INSET_BTN), FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_NE(Child(MAP_WORLD_CHILD_INSET), 0u);
    FrDestroy(panel);
    w = Open(1);
    EXPECT_NE(Child(MAP_WORLD_CHILD_INSET), 0u);
    // Without a world-map position no inset is offered.
    FrDestroy(panel);
    Current(1, {500, 1500, 700, 1600}, 0, 0);
    w = Open(1);
    EXPECT_EQ(w->outside, 1u);
    EXPECT_EQ(Child(MAP_WORLD_CHILD_INSET_BTN), 0u);
    EXPECT_EQ(Child(MAP_WORLD_CHILD_INSET), 0u);
}

// Zooming, holding, dragging ---------------------------------------------------------------------

TEST_F(GmMapWorldTest, APressInTheOverviewZoomsInOnThePressedPointOverPoint4Seconds)
{
    const uint32_t a = WorldMission(2, 0);
    Location(a, 2, 1300, 1000);
    CMapWorld* const w = Open();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->state, MAP_WORLD_OVERVIEW);
    EXPECT_EQ(Tags(), std::vector<uint32_t>{a});
    EXPECT_EQ(MapWorldTagLook(w), 1u);
    // The overview shows x -384..6528 and y 0..4608: pixel (75, 150) is map (1344, 1152).
    Mouse(FR_MSG_MOUSE_DOWN, 75, 150);
    EXPECT_EQ(w->state, MAP_WORLD_ZOOM_IN);
    EXPECT_NEAR(w->camera.centre.target.x, 1344, 1e-2);
    EXPECT_NEAR(w->camera.centre.target.y, 1152, 1e-2);
    EXPECT_EQ(MapWorldTagEnabled(w), 0u);
    // The destination's detail tiles load at once: the close view's window around it.
    EXPECT_NEAR(w->view->windowOrigin[0], std::floor((1344 - 150) / 512.0f), 1);
    const float s = 4608.0f / kPanelH;
    for (int step = 1; step <= 8; ++step) {
        Frame(0.05f);
        const float p = std::min(0.125f * float(step), 1.0f);
        const float b = p >= 1 ? 1 : Smoothstep(p);
        SCOPED_TRACE(step);
        EXPECT_NEAR(w->camera.blend, b, 1e-5);
        EXPECT_NEAR(w->view->zoomBlend, b, 1e-5);
        // The camera: the world's middle blended with the pressed point, the fit scale with 1.
        const float cx = (1 - b) * 3072 + b * 1344, cy = (1 - b) * 2304 + b * 1152;
        const float hw = ((1 - b) * kPanelW * s + b * kPanelW) / 2, hh = ((1 - b) * kPanelH * s + b * kPanelH) / 2;
        const MapViewRect r = MapWorldCameraVisible(&w->camera);
        EXPECT_NEAR(r.left, cx - hw, 1e-2);
        EXPECT_NEAR(r.right, cx + hw, 1e-2);
        EXPECT_NEAR(r.top, cy - hh, 1e-2);
        EXPECT_NEAR(r.bottom, cy + hh, 1e-2);
        EXPECT_NEAR(w->view->scale, 2 * hw / kPanelW, 1e-3);
        // The tags change look at 0.4 and fade in from 0.8.
        EXPECT_EQ(MapWorldTagLook(w), p < 0.4f ? 1u : 0u);
        if (p >= 0.8f && p < 1) EXPECT_EQ(w->phase, 0u);
        EXPECT_EQ(w->state, p >= 1 ? MAP_WORLD_CLOSE : MAP_WORLD_ZOOM_IN);
    }
    EXPECT_EQ(Cursor(), IdName(52795));
    EXPECT_EQ(MapWorldTagEnabled(w), 1u);
    // The tag stands on its point: map (1300, 1000) in the view (1194, 1052)-(1494, 1252).
    FrDrainLayoutQueue();
    float pos[2] = {}, size[2] = {};
    FrGetGeometry(Child(MAP_WORLD_CHILD_TAG + int32_t(a)), pos, size, nullptr, nullptr);
    EXPECT_NEAR(pos[0] + size[0] / 2, 1300 - 1194, 0.51);
    EXPECT_NEAR(pos[1] + size[1] / 2, kPanelH - (1000 - 1052), 0.51);
}

TEST_F(GmMapWorldTest, HoldingInTheCloseViewZoomsOutUnlessThreePixelsMadeItADrag)
{
    struct Case {
        const char* name;
        float moveX;          // pixels moved with the left button held (0: none)
        bool release;         // released before the 0.2 s
        bool zoomsOut;
    };
    const Case cases[] = {
        {"held", 0, false, true},
        {"released at once", 0, true, true},
        {"moved 2 pixels", 2, false, true},
        {"moved 3 pixels", 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player(9600, 4800);
        CMapWorld* const w = Open();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->state, MAP_WORLD_CLOSE);
        Mouse(FR_MSG_MOUSE_MOVE, 150, 100);
        Mouse(FR_MSG_MOUSE_DOWN, 150, 100, 0, 1);
        if (c.moveX != 0) Mouse(FR_MSG_MOUSE_MOVE, 150 + c.moveX, 100, 0, 1);
        if (c.release) Mouse(FR_MSG_MOUSE_UP, 150 + c.moveX, 100);
        Step(100);
        EXPECT_EQ(w->state, c.moveX >= 3 ? MAP_WORLD_DRAGGING : MAP_WORLD_CLOSE);
        Step(150);
        if (c.zoomsOut) {
            EXPECT_EQ(w->state, MAP_WORLD_ZOOM_OUT);
            EXPECT_EQ(MapWorldTagEnabled(w), 0u);
            // 0.4 s of the animation brings the overview and its cursor.
            for (int i = 0; i < 30 && w->state != MAP_WORLD_OVERVIEW; ++i) Step(50);
            EXPECT_EQ(w->state, MAP_WORLD_OVERVIEW);
            EXPECT_FLOAT_EQ(w->camera.blend, 0);
            EXPECT_EQ(Cursor(), IdName(52793));
        } else {
            EXPECT_EQ(w->state, MAP_WORLD_DRAGGING);
            EXPECT_EQ(Cursor(), IdName(89821));
            // The map follows the pointer: 3 pixels right moved the centre 3 units left.
            EXPECT_NEAR(w->camera.centre.target.x, 1100 - 3, 1e-3);
            Mouse(FR_MSG_MOUSE_UP, 153, 100);
            EXPECT_EQ(w->state, MAP_WORLD_CLOSE);
            EXPECT_EQ(Cursor(), IdName(52795));
        }
        FrDestroy(panel);
        Step();
    }
}

TEST_F(GmMapWorldTest, AWorldThatCannotZoomIgnoresHoldingAndDropsTheCursorAfterADrag)
{
    Current(1, {500, 600, 700, 700}, 600, 650);
    CMapWorld* const w = Open(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->state, MAP_WORLD_CLOSE);
    Mouse(FR_MSG_MOUSE_DOWN, 150, 100, 0, 1);
    Steps(5, 100);
    EXPECT_EQ(w->state, MAP_WORLD_CLOSE);
    // The right... button 2 drags at once; the release ends it without a cursor.
    Mouse(FR_MSG_MOUSE_DOWN, 150, 100, 2, 4);
    EXPECT_EQ(w->state, MAP_WORLD_DRAGGING);
    Mouse(FR_MSG_MOUSE_UP, 150, 100, 2, 0);
    EXPECT_EQ(w->state, MAP_WORLD_CLOSE);
    EXPECT_EQ(Cursor(), u"");
}

// Tags -------------------------------------------------------------------------------------------

TEST_F(GmMapWorldTest, TheCloseViewTagsOnlyTheViewWidenedBy200By100AndTheOverviewAll)
{
    const uint32_t inView = WorldMission(2, 0), inMargin = WorldMission(2, 1), beyond = WorldMission(2, 2),
                   far = WorldMission(2, 3), shut = WorldMission(2, 4);
    Location(inView, 2, 1200, 1000);
    Location(inMargin, 2, 1440, 1240);   // the widened view: x 750-1450, y 850-1250
    Location(beyond, 2, 1460, 1050);
    Location(far, 2, 3000, 3000);
    Location(shut, 2, 1100, 1000, 0, 0, false);
    Player(9600, 4800);
    CMapWorld* const w = Open();
    ASSERT_NE(w, nullptr);
    std::vector<uint32_t> expected = {inView, inMargin};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tags(), expected);
    // Zooming out tags the whole world.
    Mouse(FR_MSG_MOUSE_DOWN, 150, 100, 0, 1);
    Steps(4, 100);
    expected = {inView, inMargin, beyond, far};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tags(), expected);
}

TEST_F(GmMapWorldTest, GuildHallsAreTaggedOnlyAsTheOwnHallAndWorld3WithoutChaptersShowsOnlyThem)
{
    struct Case {
        const char* name;
        uint32_t world;
        uint32_t flag11;
        uint32_t ownHall;     // 0: the hall is not the own guild's
        bool plainTagged, hallTagged;
    };
    const Case cases[] = {
        {"world 2, another guild's hall", 2, 0, 0, true, false},
        {"world 2, the own hall", 2, 0, 1, true, true},
        {"world 3 without chapters", 3, 0, 1, false, true},
        {"world 3 with player flag 11", 3, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinKitWorld().missions.clear();
        WinKitWorld().openMaps.clear();
        const uint32_t plain = WorldMission(c.world, 0), hall = WorldMission(c.world, 1);
        // World 3 (bounds (416, 256)-(1632, 1280)) opens on its middle (1024, 768).
        const uint32_t x = c.world == 2 ? 1100 : 1000, y = c.world == 2 ? 1000 : 800;
        Current(c.world, c.world == 2 ? MapRect{1000, 1000, 1200, 1100} : MapRect{900, 700, 1100, 800}, 0, 0);
        Location(plain, c.world, x, y);
        Location(hall, c.world, x + 20, y, 4);
        WinKitWorld().ownFlag11 = c.flag11;
        WinKitWorld().guildHall = c.ownHall != 0 ? hall : CONST_MISSION_NONE;
        MapWorldForgetPlayerPos();
        Player(9600, 4800);
        Open(c.world);
        const std::vector<uint32_t> tags = Tags();
        EXPECT_EQ(std::count(tags.begin(), tags.end(), plain), c.plainTagged ? 1 : 0);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), hall), c.hallTagged ? 1 : 0);
        // A guild change reaches every tag: the hall becomes (or stops being) the own one.
        WinKitWorld().guildHall = c.ownHall != 0 ? CONST_MISSION_NONE : hall;
        FrUiBroadcast<UI_MSG_GUILD_HALL>({hall});
        const std::vector<uint32_t> after = Tags();
        EXPECT_EQ(std::count(after.begin(), after.end(), hall), c.world == 2 && c.ownHall == 0 ? 1 : 0);
        FrDestroy(panel);
    }
}

// The quest marker -------------------------------------------------------------------------------

TEST_F(GmMapWorldTest, TheQuestMarkerPointsAcrossMapsOfTheWorldAndNotIntoAnotherWorld)
{
    const uint32_t other = WorldMission(2, 0), elsewhere = WorldMission(1, 0);
    Location(other, 2, 2000, 2000, 0, 0, false);
    Location(elsewhere, 1, 600, 600, 0, 0, false);
    Player(9600, 4800);
    CMapWorld* const w = Open();
    ASSERT_NE(w, nullptr);
    const float inf = MAP_UNSET;
    struct Case {
        const char* name;
        uint32_t map;
        Vec2 arrow;     // the view's "elsewhere" entry
        Vec2 point;     // its marker point
    };
    // Game (960, 8640) on the current map is map (1010, 1010).
    const Case cases[] = {
        {"on the current map", kMap, {inf, inf}, {1010, 1010}},
        {"on another map of the world", other, {1010, 1010}, {2000, 2000 - 35}},
        {"in another world", elsewhere, {1010, 1010}, {inf, inf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StateMsgQuest q = {9, 960, 8640, 0, 0, c.map, 0};
        FrBroadcastMsg(UI_MSG_QUEST_SET, &q, nullptr);
        EXPECT_EQ(w->view->questId, 9);
        for (const auto& [entry, want] : {std::pair{0, c.arrow}, std::pair{1, c.point}}) {
            if (std::isfinite(want.x)) {
                EXPECT_NEAR(w->view->quest[entry].x, want.x, 1e-3) << entry;
                EXPECT_NEAR(w->view->quest[entry].y, want.y, 1e-3) << entry;
            } else {
                EXPECT_FALSE(std::isfinite(w->view->quest[entry].x)) << entry;
            }
        }
    }
    FrBroadcastMsg(UI_MSG_ACTIVE_QUEST_CLEARED, nullptr, nullptr);
    EXPECT_EQ(w->view->questId, -1);
}

// The information panel and travel -----------------------------------------------------------------

TEST_F(GmMapWorldTest, ATagsPressOpensTheInformationPanelBesideItTowardTheMiddle)
{
    // The information panel's form gives it its size.
    const HFrame scratch = FrCreate(root, 0, 1, nullptr, 0, nullptr);
    const uint32_t design[2] = {100, 80};
    const FrFormControlDef title = {10, 0, 0, 100, 20, FR_FORM_LEFT | FR_FORM_TOP, 0, 0};
    FrDefineForm(scratch, u"GmMapInfo", design, 1, &title);
    FrDestroy(scratch);
    const uint32_t low = WorldMission(2, 0), high = WorldMission(2, 1), quest = WorldMission(2, 2);
    Location(low, 2, 1000, 1100);      // pixel (50, 50)
    Location(high, 2, 1200, 960);      // pixel (250, 190): the panel below it stays on the screen
    // Tagged only as the active quest's map: no travel, no panel.
    Location(quest, 2, 1100, 1000, 0, 0, false);
    WinKitWorld().quest = 1;
    WinKitWorld().questMap = quest;
    Player(9600, 4800);
    Open();
    struct Case {
        uint32_t mission;
        Vec2 point;          // its tag's pixel point
        bool right, above;   // the panel opens to the right of it, above it
    };
    const Case cases[] = {{low, {50, 50}, true, true}, {high, {250, 190}, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        const HFrame tag = Child(MAP_WORLD_CHILD_TAG + int32_t(c.mission));
        ASSERT_NE(tag, 0u);
        FrNotifyParent(tag, FR_NOTIFY_CONTROL, 0, 0);
        const HFrame info = Child(MAP_WORLD_CHILD_INFO);
        ASSERT_NE(info, 0u);
        GmMapInfoChoice choice = {};
        FrSendMsg(info, GM_MAP_INFO_MSG_CHOICE, 0, &choice);
        EXPECT_EQ(choice.location, c.mission);
        FrDrainLayoutQueue();
        float pos[2] = {}, size[2] = {};
        FrGetGeometry(info, pos, size, nullptr, nullptr);
        ASSERT_GT(size[0], 0);
        EXPECT_FLOAT_EQ(pos[0], c.right ? c.point.x + 28 : c.point.x - size[0] - 28);
        EXPECT_FLOAT_EQ(pos[1], c.above ? c.point.y + 28 : c.point.y - size[1] - 28);
    }
    // One panel at a time.
    size_t infos = 0;
    for (HFrame ch = FrGetRelated(panel, FR_REL_FIRST_CREATED); ch != 0; ch = FrGetRelated(panel, FR_REL_NEXT_CREATED, ch))
        infos += FrGetChildId(ch) == MAP_WORLD_CHILD_INFO ? 1 : 0;
    EXPECT_EQ(infos, 1u);
    const HFrame before = Child(MAP_WORLD_CHILD_INFO);
    const HFrame questTag = Child(MAP_WORLD_CHILD_TAG + int32_t(quest));
    ASSERT_NE(questTag, 0u);
    FrNotifyParent(questTag, FR_NOTIFY_CONTROL, 0, 0);
    FrNotifyParent(questTag, FR_NOTIFY_CONTROL + 1, 0, 0);
    EXPECT_EQ(Child(MAP_WORLD_CHILD_INFO), before);
    EXPECT_TRUE(Heard().empty());
    // A drag closes the panel.
    Mouse(FR_MSG_MOUSE_DOWN, 10, 10, 2, 4);
    EXPECT_EQ(Child(MAP_WORLD_CHILD_INFO), 0u);
}

TEST_F(GmMapWorldTest, TravelFromTheInformationPanelAndWhatEachLocationSends)
{
    const uint32_t plain = WorldMission(2, 0), port = WorldMission(2, 1), linker = WorldMission(2, 2),
                   linked = WorldMission(2, 3), hall = WorldMission(2, 4);
    Location(plain, 2, 1100, 1000);
    Location(port, 2, 1120, 1000, 0, 0x10000);
    Location(linker, 2, 1140, 1000, 0, 0x8000000, true, linked);
    Location(linked, 2, 3000, 3000);
    Location(hall, 2, 1160, 1000, 4);
    struct Case {
        const char* name;
        uint32_t mission;
        std::vector<uint8_t> alliance;
        uint32_t message;                 // 0: nothing sent
        std::vector<uint32_t> words;
    };
    const std::vector<uint8_t> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint32_t keyWords[4] = {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D};
    const Case cases[] = {
        {"a mission", plain, {}, UI_MSG_DISTRICT_TRAVEL, {plain, 3, 5, 7}},
        {"a port", port, {}, 0, {}},
        {"a mission standing for its linked one", linker, {}, UI_MSG_DISTRICT_TRAVEL, {linked, 3, 5, 7}},
        {"a guild hall", hall, key, UI_MSG_TRAVEL_INSTANCE, {keyWords, keyWords + 4}},
        {"a guild hall without the record", hall, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard().clear();
        WinKitWorld().notifications.clear();
        WinKitWorld().alliance = c.alliance;
        InfoChoice() = GmMapInfoChoice{5, 7, c.mission, 3};
        Player(9600, 4800);
        Open();
        const HFrame info = FrCreate(panel, 0, MAP_WORLD_CHILD_INFO, InfoStandInProc, 0, nullptr);
        FrNotifyParent(info, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0);
        EXPECT_EQ(FrIsValid(info), 0u);
        if (c.message == 0) {
            EXPECT_TRUE(Heard().empty());
        } else {
            ASSERT_EQ(Heard().size(), 1u);
            EXPECT_EQ(Heard()[0].message, c.message);
            EXPECT_EQ(Heard()[0].words, c.words);
        }
        // The close button is pressed 0.5 s after a travel.
        Steps(4, 100);
        EXPECT_EQ(Closes(), 0u);
        Steps(2, 100);
        EXPECT_EQ(Closes(), c.message != 0 ? 1u : 0u);
        FrDestroy(panel);
    }
}

TEST_F(GmMapWorldTest, ATagsDoubleClickTravelsWithTheDefaultDistrictAndTheDialogAsItAnswers)
{
    const uint32_t open = WorldMission(2, 0), linker = WorldMission(2, 1), linked = WorldMission(2, 2);
    Location(open, 2, 1100, 1000);
    Location(linker, 2, 1150, 1000, 0, 0x8000000, true, linked);
    Location(linked, 2, 3000, 3000);
    Player(9600, 4800);
    Open();
    const HFrame tag = Child(MAP_WORLD_CHILD_TAG + int32_t(open));
    ASSERT_NE(tag, 0u);
    FrNotifyParent(tag, FR_NOTIFY_CONTROL + 1, 0, 0);
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].words, (std::vector<uint32_t>{open, 2, 4, 0}));
    EXPECT_EQ(WinKitWorld().districtAsked, std::vector<uint32_t>{open});
    // The travel dialog's answer goes out as given: no linked mission
    // substituted; an answer without a mission sends nothing.
    const HFrame dialog = FrCreate(panel, 0, MAP_WORLD_CHILD_DIALOG, DialogProc, 0, nullptr);
    struct Answer {
        DistrictRecord record;
        bool sent;
    };
    const Answer answers[] = {{{linker, 1, 9, 3}, true}, {{CONST_MISSION_NONE, 1, 9, 3}, false}};
    for (const Answer& a : answers) {
        Heard().clear();
        DialogAnswer() = a.record;
        FrNotifyParent(dialog, MAP_WORLD_DIALOG_NOTIFY_CHOSEN, 0, 0);
        if (a.sent) {
            ASSERT_EQ(Heard().size(), 1u);
            EXPECT_EQ(Heard()[0].words, (std::vector<uint32_t>{linker, 1, 9, 3}));
        } else {
            EXPECT_TRUE(Heard().empty());
        }
    }
}

TEST_F(GmMapWorldTest, TheButtonsCloseTheGuildHallsLeaveAndTheWalkKey)
{
    UiKitMap().mapKind = 4;
    WinKitWorld().mapFlag3 = true;
    Player(9600, 4800);
    Open();
    ASSERT_NE(Child(MAP_WORLD_CHILD_LEAVE), 0u);
    FrNotifyParent(Child(MAP_WORLD_CHILD_LEAVE), FR_NOTIFY_CONTROL, 0, 0);
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].message, UI_MSG_TRAVEL_NO_MISSION);
    FrNotifyParent(Child(MAP_WORLD_CHILD_CLOSE), FR_NOTIFY_CONTROL, 0, 0);
    EXPECT_EQ(Closes(), 1u);
    // Ctrl+Shift+84 walks to the point under the pointer: pixel (200, 100) is
    // map (1150, 1050), game ((1150 - 1000) 96, 9600 - (1050 - 1000) 96).
    Mouse(FR_MSG_MOUSE_MOVE, 200, 100);
    Key(MAP_WORLD_WALK_KEY, 0x2);
    EXPECT_TRUE(WinKitWorld().walks.empty());
    Key(MAP_WORLD_WALK_KEY, 0x6);
    ASSERT_EQ(WinKitWorld().walks.size(), 1u);
    EXPECT_NEAR(WinKitWorld().walks[0][0], 150 * 96, 1e-2);
    EXPECT_NEAR(WinKitWorld().walks[0][1], 9600 - 50 * 96, 1e-2);
}

} // namespace gm_map_world_test
