// The start menu on the HUD kit: where the list opens and how it mirrors,
// the rows' order, gaps and separators, disabled entries, the row measure,
// press-drag-release from the button, rows dragged out, shortcut icons
// dragged and dropped, the icon groups and tooltip sides, and the bundle
// button's fade, broadcasts, drop request and measure.
#include "Products/Kv/GameView/GmStartMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Handle.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmBundle.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/StateUiMsg.h"

// The selection highlight of the windows' controls, recorded: {frame, message, value}.
namespace {
struct SelectionCall {
    HFrame frame;
    uint32_t message;
    uintptr_t value;
};
std::vector<SelectionCall> g_selection;
uint32_t g_bundleDrops = 0;
} // namespace
uint32_t GmCtlSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
    if (record->message == 64 || record->message == 65) {
        g_selection.push_back({record->frame, record->message, arg});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
// The character client's bundle drop request, counted.
void CharCliSendDropBundle() { ++g_bundleDrops; }

namespace {

// A stand-in game view: answers a dragged row (kind 9) with 9 and a
// shortcut (kind 10) with 10, as the game view does, and keeps the drops
// its start button raises.
std::vector<GmStartMenuDrop> g_drops;
uint32_t WorldProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrSetMouseFlags(record->frame, FR_MOUSE_DROP, 0);
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == 109 && n->code == GM_START_NOTIFY_DROP)
            g_drops.push_back(*reinterpret_cast<const GmStartMenuDrop*>(n->arg));
        return 0;
    }
    if (record->message == FR_MSG_DRAG_OVER) {
        const auto* const drag = reinterpret_cast<const FrDragRecord*>(arg);
        if (drag->value == GM_START_MENU_DRAG_ROW || drag->value == GM_START_MENU_DRAG_ICON)
            *reinterpret_cast<uint32_t*>(drag->acceptance) = uint32_t(drag->value);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The listed entries on a town map (instance type 0, not observing): all
// but 11 (observers only) and 13 (combat maps only); -1 separators.
constexpr int32_t kTownRows[] = {3, 12, 6, -16, 16, 14, 5, 4, -15, 10, 9, 8, -14, 15, 2, 0, 7, 1};

class GmStartMenuTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        g_selection.clear();
        g_bundleDrops = 0;
        HudEnterMap(1, 1, 0, 0);
        HudSetOwnCharacter(1, kOwn);
        FrGetScreenSize(screen);
    }
    // The start button with its lower left corner at (x, y).
    HFrame Button(float x, float y, HFrame under = 0)
    {
        button = FrCreate(under != 0 ? under : parent, 0x20, 109, GmStartButtonProc, 0, nullptr);
        const float pos[2] = {x, y}, size[2] = {84, 21};
        FrSetPos(button, pos, size);
        Step();
        return button;
    }
    static std::array<float, 4> Rect(HFrame frame) { const float* r = FrResolve(frame)->rect.outer; return {r[0], r[1], r[2], r[3]}; }
    // The pointer at (x, y) in root units with the buttons held (bit 0 left).
    void Mouse(uint32_t type, float x, float y, uint32_t buttons)
    {
        const float fx = x / screen[0], fy = y / screen[1];
        uint32_t wx = 0, wy = 0;
        std::memcpy(&wx, &fx, 4);
        std::memcpy(&wy, &fy, 4);
        const uint32_t first = type == EVT_MOUSE_MOVE ? 5 : 0;
        const uint32_t words[6] = {first, 0, wx, wy, buttons, 0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof words, &consumed, nullptr};
        FrMouseOnEvent(&event, words);
    }
    void Press(float x, float y) { Mouse(EVT_MOUSE_MOVE, x, y, 0); Mouse(EVT_BUTTON_DOWN, x, y, 1); }
    void Drag(float x, float y) { Mouse(EVT_MOUSE_MOVE, x, y, 1); }
    void Release(float x, float y) { Mouse(EVT_BUTTON_UP, x, y, 0); Step(); }
    HFrame List() const { return FrGetChildById(button, 0); }
    std::vector<HFrame> Rows() const
    {
        std::vector<HFrame> out;
        for (HFrame c = FrGetRelated(List(), FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(List(), FR_REL_NEXT_CREATED, c))
            out.push_back(c);
        return out;
    }
    static std::array<float, 2> Centre(HFrame frame)
    {
        const auto r = Rect(frame);
        return {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    }
    // The child's notifications of the controls' own codes (not the
    // framework's nor the base button's click, on and off).
    std::vector<HudNotify> From(int32_t child) const
    {
        std::vector<HudNotify> out;
        for (const HudNotify& n : HudParentNotifies())
            if (n.childId == child && n.code >= 9) out.push_back(n);
        return out;
    }

    static constexpr uint32_t kOwn = 40;
    float screen[2] = {0, 0};
    HFrame button = 0;
};

TEST_F(GmStartMenuTest, TheListOpensTowardsTheMiddleAndMirrorsByTheButtonsQuarter)
{
    const float size[2] = {84, 21}, parentSize[2] = {800, 600}, list[2] = {200, 300};
    struct Case {
        float x, y;
        float want[2];
        uint32_t mirror;
    };
    const Case cases[] = {
        {600, 50, {84 - 200, 21 - 15}, 1},        // lower right: upwards, right-aligned, left-right mirrored
        {600, 500, {84 - 200, 15 - 300}, 3},      // upper right: downwards, mirrored both ways
        {50, 50, {0, 21 - 15}, 0},                // lower left: upwards, left-aligned
        {400 - 42, 300 - 10.5f, {0, 21 - 15}, 0}, // centre exactly in the middle: lower and left
        {400 - 41.9f, 300 - 10.4f, {84 - 200, 15 - 300}, 3},
    };
    for (const Case& c : cases) {
        const float pos[2] = {c.x, c.y};
        float out[2] = {-1, -1};
        EXPECT_EQ(GmStartMenuPlaceList(pos, size, parentSize, list, out), c.mirror) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(out[0], c.want[0]) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(out[1], c.want[1]) << c.x << ", " << c.y;
    }

    // On the kit: a button in the lower right opens its list above itself,
    // right-aligned, the thick border at the bottom and the insets swapped
    // left to right.
    Button(screen[0] - 120, 30);
    const auto b = Rect(button);
    const float open[2] = {0, 0};
    float measured[2] = {};
    FrMeasure(button, open, measured);
    EXPECT_EQ(std::vector<float>(measured, measured + 2), (std::vector<float>{84, 21}));
    Press(b[0] + 10, b[1] + 10);
    Release(b[0] + 10, b[1] + 10);
    ASSERT_NE(List(), 0u);
    const auto l = Rect(List());
    EXPECT_NEAR(l[2], b[2], 0.01f) << "right-aligned";
    EXPECT_NEAR(l[1], b[3] - 15, 0.01f) << "overlapping the button's upper 15 units";
    EXPECT_GE(l[2] - l[0], 180.0f);
    float insets[4] = {};
    FrGetInsets(List(), insets);
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{10, 24, 4, 10}));
    uint32_t pushed = 0;
    FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &pushed);
    EXPECT_EQ(pushed, 1u);
    EXPECT_EQ(FrTestStyle(List(), FR_STYLE_TOP_LEVEL | FR_STYLE_POPUP), FR_STYLE_TOP_LEVEL | FR_STYLE_POPUP);
    // A second press closes it; the button is no longer pushed in.
    Press(b[0] + 10, b[1] + 10);
    Release(b[0] + 10, b[1] + 10);
    EXPECT_EQ(List(), 0u);
    FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &pushed);
    EXPECT_EQ(pushed, 0u);
    // So does a press elsewhere.
    Press(b[0] + 10, b[1] + 10);
    Release(b[0] + 10, b[1] + 10);
    ASSERT_NE(List(), 0u);
    Press(40, 400);
    Release(40, 400);
    EXPECT_EQ(List(), 0u);
    FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &pushed);
    EXPECT_EQ(pushed, 0u);
}

TEST_F(GmStartMenuTest, RowsStackUpwardsInTheFixedOrderWithoutGapsAndKeepTheSeparators)
{
    // Entry 7's action bound to key 40: its row shows a key text.
    std::vector<uint32_t> keys(FR_KEY_SLOTS, 0);
    keys[40] = 139;
    FrKeyMapSet(FR_KEY_SLOTS, keys.data());
    Button(30, 30);
    const auto b = Rect(button);
    Press(b[0] + 10, b[1] + 10);
    Release(b[0] + 10, b[1] + 10);
    ASSERT_NE(List(), 0u);
    Step();
    const std::vector<HFrame> rows = Rows();
    std::vector<int32_t> ids;
    for (const HFrame r : rows) ids.push_back(FrGetChildId(r));
    EXPECT_EQ(ids, std::vector<int32_t>(std::begin(kTownRows), std::end(kTownRows)));
    // Stacked from the list's lower client edge, each on the last.
    float insets[4] = {};
    FrGetInsets(List(), insets);
    float y = Rect(List())[1] + insets[1];
    for (const HFrame r : rows) {
        const auto rect = Rect(r);
        EXPECT_NEAR(rect[1], y, 0.01f) << "row " << FrGetChildId(r);
        y = rect[3];
        if (FrGetChildId(r) >= 0) EXPECT_FLOAT_EQ(rect[3] - rect[1], 24.0f);
    }
    EXPECT_NEAR(Rect(List())[3] - insets[3], y, 0.01f) << "the list is as high as its rows";
    // Entry 14 (party search) is listed but needs an own party: its name
    // is grey; the others' are the enabled colour.
    const auto colour = [](HFrame row) {
        uint32_t c = 0;
        FrSendMsg(FrGetChildById(row, 2), CTL_TEXT_MSG_GET_COLOUR, 0, &c);
        return c;
    };
    EXPECT_EQ(colour(FrGetChildById(List(), 14)), 0xFFA0A0A0u);
    EXPECT_EQ(colour(FrGetChildById(List(), 7)), 0xFFFFEAB8u);
    // The row measure: 24 + name + 4, then 30 without a key text (none is
    // bound to entry 3's action), or the key's width + 8 when it is wider
    // than 26, else 30.
    const float open[2] = {0, 0};
    for (const int32_t entry : {3, 7}) {
        const HFrame row = FrGetChildById(List(), entry);
        float name[2] = {}, key[2] = {}, measured[2] = {};
        FrMeasure(FrGetChildById(row, 2), open, name);
        if (const HFrame k = FrGetChildById(row, 3); k != 0) FrMeasure(k, open, key);
        FrMeasure(row, open, measured);
        EXPECT_EQ(FrGetChildById(row, 3) != 0, entry == 7) << entry;
        EXPECT_FLOAT_EQ(measured[0], 24 + name[0] + 4 + (key[0] > 26 ? key[0] + 8 : 30)) << entry;
        EXPECT_FLOAT_EQ(measured[1], 24.0f);
    }
    // Choosing the disabled entry runs nothing and leaves the list open.
    const auto grey = Centre(FrGetChildById(List(), 14));
    Press(grey[0], grey[1]);
    Release(grey[0], grey[1]);
    EXPECT_TRUE(From(109).empty());
    EXPECT_NE(List(), 0u);
    // Choosing an enabled one raises 10 with it and closes the list.
    const auto inventory = Centre(FrGetChildById(List(), 7));
    Press(inventory[0], inventory[1]);
    Release(inventory[0], inventory[1]);
    ASSERT_EQ(From(109).size(), 1u);
    EXPECT_EQ(From(109)[0].code, GM_START_NOTIFY_RUN);
    EXPECT_EQ(From(109)[0].arg, 7u);
    EXPECT_EQ(List(), 0u);
}

TEST_F(GmStartMenuTest, PressDragReleaseFromTheButtonChoosesFromFourUnits)
{
    Button(30, 30);
    const auto b = Rect(button);
    const float px = b[0] + 10, py = b[1] + 10;
    // A drag of 3 units and a release choose nothing; the list stays open.
    Press(px, py);
    ASSERT_NE(List(), 0u);
    Step();
    Drag(px, py + 3);
    Release(px, py + 3);
    EXPECT_TRUE(From(109).empty());
    ASSERT_NE(List(), 0u);
    // Close it again, then press and drag 4 units or more onto a row: the
    // row under the pointer is highlighted, and the release chooses it.
    Press(px, py);
    Release(px, py);
    ASSERT_EQ(List(), 0u);
    Press(px, py);
    Step();
    const HFrame row = FrGetChildById(List(), 7);
    ASSERT_NE(row, 0u);
    const auto target = Centre(row);
    g_selection.clear();
    Drag(target[0], target[1]);
    ASSERT_FALSE(g_selection.empty());
    EXPECT_EQ(g_selection.back().frame, FrGetChildById(row, 1));
    EXPECT_EQ(g_selection.back().value, 1u);
    Release(target[0], target[1]);
    ASSERT_EQ(From(109).size(), 1u);
    EXPECT_EQ(From(109)[0].code, GM_START_NOTIFY_RUN);
    EXPECT_EQ(From(109)[0].arg, 7u);
    EXPECT_EQ(List(), 0u);
}

TEST_F(GmStartMenuTest, ARowDraggedOutAndDroppedRaisesTheDropPointLessTheHotSpot)
{
    g_drops.clear();
    const HFrame world = FrCreate(parent, 0, 1, WorldProc, 0, nullptr);
    const float wpos[2] = {0, 0}, wsize[2] = {screen[0], screen[1]};
    FrSetPos(world, wpos, wsize);
    Button(30, 30, world);
    const auto b = Rect(button);
    Press(b[0] + 10, b[1] + 10);
    Release(b[0] + 10, b[1] + 10);
    Step();
    const HFrame row = FrGetChildById(List(), 5);
    ASSERT_NE(row, 0u);
    const auto c = Centre(row);
    // 3 units start no drag; 4 do.
    Press(c[0], c[1]);
    Drag(c[0] + 3, c[1]);
    EXPECT_EQ(FrGetDragSource(), 0u);
    Drag(c[0] + 4, c[1]);
    EXPECT_EQ(FrGetDragSource(), row);
    const float drop[2] = {400, 300};
    Drag(drop[0], drop[1]);
    Release(drop[0], drop[1]);
    ASSERT_EQ(g_drops.size(), 1u);
    EXPECT_EQ(g_drops[0].entry, 5u);
    EXPECT_NEAR(g_drops[0].point[0], drop[0] - 12, 0.01f);
    EXPECT_NEAR(g_drops[0].point[1], drop[1] - 12, 0.01f);
    EXPECT_EQ(List(), 0u);
}

TEST_F(GmStartMenuTest, AShortcutDragsFromEightUnitsMovesOnAShortcutAndIsRemovedOnTheButton)
{
    Button(30, 30);
    const auto make = [&](uint32_t entry, float x, float y) {
        const HFrame icon = FrCreate(parent, 0, GM_START_MENU_ICON_CHILD + int32_t(entry), GmStartMenuIconProc, entry, nullptr);
        const float pos[2] = {x, y}, size[2] = {24, 24};
        FrSetPos(icon, pos, size);
        return icon;
    };
    const HFrame a = make(5, 300, 300);
    const HFrame other = make(7, 500, 300);
    Step();
    // 7 units start no drag; 8 do.
    const auto c = Centre(a);
    Press(c[0], c[1]);
    Drag(c[0] + 7, c[1]);
    EXPECT_EQ(FrGetDragSource(), 0u);
    Drag(c[0] + 8, c[1]);
    EXPECT_EQ(FrGetDragSource(), a);
    // Dropped on the other shortcut: move (11) to the drop point less (12, 12).
    const auto o = Centre(other);
    Drag(o[0], o[1]);
    Release(o[0], o[1]);
    std::vector<HudNotify> n = From(GM_START_MENU_ICON_CHILD + 5);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().code, GM_START_ICON_NOTIFY_MOVE);
    // Dropped on nothing: nothing.
    HudParentNotifies().clear();
    Press(c[0], c[1]);
    Drag(c[0] + 20, c[1] + 100);
    Drag(c[0] + 20, c[1] + 101);
    Release(c[0] + 20, c[1] + 101);
    for (const HudNotify& k : From(GM_START_MENU_ICON_CHILD + 5)) EXPECT_NE(k.code, GM_START_ICON_NOTIFY_MOVE);
    for (const HudNotify& k : From(GM_START_MENU_ICON_CHILD + 5)) EXPECT_NE(k.code, GM_START_ICON_NOTIFY_REMOVE);
    // Dropped on the start button: removed (9).
    HudParentNotifies().clear();
    const auto s = Centre(button);
    Press(c[0], c[1]);
    Drag(c[0] + 20, c[1]);
    Drag(s[0], s[1]);
    Release(s[0], s[1]);
    n = From(GM_START_MENU_ICON_CHILD + 5);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().code, GM_START_ICON_NOTIFY_REMOVE);
}

// The extents {x0, y0, x1, y1} of the quads built since the call count n
// of GrGeosetCreate.
std::vector<std::array<float, 4>> QuadsSince(size_t n)
{
    std::vector<std::array<float, 4>> out;
    const std::vector<GrFakeCall> made = GrFakeCallsOf("GrGeosetCreate");
    for (size_t i = n; i < made.size(); ++i) {
        const GrFakeGeoset& g = GrFakeGeosetRec(uint32_t(made[i].ids.at(0)));
        if (g.vertices.size() != 20) continue;
        std::array<float, 4> r{1e9f, 1e9f, -1e9f, -1e9f};
        for (size_t k = 0; k < 4; ++k) {
            r[0] = std::min(r[0], g.vertices[5 * k]);
            r[1] = std::min(r[1], g.vertices[5 * k + 1]);
            r[2] = std::max(r[2], g.vertices[5 * k]);
            r[3] = std::max(r[3], g.vertices[5 * k + 1]);
        }
        out.push_back(r);
    }
    return out;
}

std::string Show(const std::vector<std::array<float, 4>>& quads)
{
    std::string s;
    for (const auto& q : quads)
        s += "(" + std::to_string(q[0]) + ", " + std::to_string(q[1]) + ", " + std::to_string(q[2]) + ", " +
             std::to_string(q[3]) + ") ";
    return s;
}

TEST_F(GmStartMenuTest, TheButtonFaceReachesBeyondItsRectangleTowardsItsSideAndTheIconCellIsWider)
{
    // The face of a 84 x 21 button (e = 1): 128 wide, 3 units above and
    // below; from the left edge in the left half, ending at the right edge
    // in the right half.
    for (const bool left : {true, false}) {
        const size_t n = GrFakeCallsOf("GrGeosetCreate").size();
        Button(left ? 30 : screen[0] - 120, 30);
        Steps(2);
        const std::vector<std::array<float, 4>> quads = QuadsSince(n);
        const std::array<float, 4> want = left ? std::array<float, 4>{0, -3, 128, 24} : std::array<float, 4>{-44, -3, 84, 24};
        EXPECT_NE(std::find(quads.begin(), quads.end(), want), quads.end()) << (left ? "left: " : "right: ") << Show(quads);
        FrDestroy(button);
        Step();
    }
    // An icon of 24 x 24: its cell over (0, -3, 24 x 8 / 7, 24), the
    // framework snapping the quad's corners to whole units.
    const size_t n = GrFakeCallsOf("GrGeosetCreate").size();
    const HFrame icon = FrCreate(parent, 0, 113, GmStartMenuIconProc, 13, nullptr);
    const float pos[2] = {300, 300}, size[2] = {24, 24};
    FrSetPos(icon, pos, size);
    Steps(2);
    const std::vector<std::array<float, 4>> quads = QuadsSince(n);
    const bool found = std::any_of(quads.begin(), quads.end(), [](const std::array<float, 4>& q) {
        return std::fabs(q[0]) < 1e-4f && std::fabs(q[1] + 3) < 1e-4f && std::fabs(q[2] - 24.0f * 8 / 7) <= 0.6f &&
               std::fabs(q[3] - 24) < 1e-4f;
    });
    EXPECT_TRUE(found) << Show(quads);
}

TEST_F(GmStartMenuTest, IconGroupsAndTooltipSides)
{
    EXPECT_EQ(GmStartMenuIconGroup(13), 13u);
    EXPECT_EQ(GmStartMenuIconGroup(14), 13u);
    EXPECT_EQ(GmStartMenuIconGroup(7), 1u);
    uint32_t params[2] = {};
    GmStartMenuIconTipParams(700, 100, 800, 600, params);   // lower right
    EXPECT_EQ(std::vector<uint32_t>(params, params + 2), (std::vector<uint32_t>{12, 5}));
    GmStartMenuIconTipParams(100, 500, 800, 600, params);   // upper left
    EXPECT_EQ(std::vector<uint32_t>(params, params + 2), (std::vector<uint32_t>{3, 10}));
    // The shared image list lives while one icon exists: two icons, then
    // one, then none, on the same entry group.
    const HFrame a = FrCreate(parent, 0, 113, GmStartMenuIconProc, 13, nullptr);
    const HFrame b = FrCreate(parent, 0, 114, GmStartMenuIconProc, 14, nullptr);
    Step();
    FrDestroy(a);
    Step();
    const GmStartMenuDragImage request{24, 24, 12, 12};
    HGrModel model = nullptr;
    FrSendMsg(b, GM_START_ICON_MSG_DRAG_IMAGE, reinterpret_cast<uintptr_t>(&request), &model);
    ASSERT_NE(model, nullptr) << "the list still lives with one icon";
    // The drag image: a 24 x 24 quad over seven eighths of the cell's
    // texture window, half-transparent grey, moved by minus the hot spot.
    const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
    EXPECT_EQ(m.colour, 0x80808080u);
    EXPECT_EQ(m.transform, 0u);
    EXPECT_FLOAT_EQ(m.transformMatrix.m[0][3], -12.0f);
    EXPECT_FLOAT_EQ(m.transformMatrix.m[1][3], -12.0f);
    ASSERT_EQ(m.geosets.size(), 1u);
    const GrFakeGeoset& g = GrFakeGeosetRec(m.geosets[0]);
    ASSERT_EQ(g.vertices.size(), 20u);
    float x[2] = {1e9f, -1e9f}, u[2] = {1e9f, -1e9f}, v[2] = {1e9f, -1e9f};
    for (size_t i = 0; i < 4; ++i) {
        x[0] = std::min(x[0], g.vertices[5 * i]);
        x[1] = std::max(x[1], g.vertices[5 * i]);
        u[0] = std::min(u[0], g.vertices[5 * i + 3]);
        u[1] = std::max(u[1], g.vertices[5 * i + 3]);
        v[0] = std::min(v[0], g.vertices[5 * i + 4]);
        v[1] = std::max(v[1], g.vertices[5 * i + 4]);
    }
    EXPECT_FLOAT_EQ(x[1] - x[0], 24.0f);
    // The cell's 24 texels in the extracted 32-texel texture, less half a
    // texel each side.
    EXPECT_NEAR(u[1] - u[0], 0.875f * 23.0f / 32.0f, 1e-5f);
    EXPECT_NEAR(v[1] - v[0], 0.875f * 23.0f / 32.0f, 1e-5f);
    HandleClose(model);
    FrDestroy(b);
    Step();
}

TEST_F(GmStartMenuTest, TheBundleButtonFadesWithTheOwnAgentsBundleAndSendsTheDrop)
{
    const HFrame panel = FrCreate(parent, 0, 11, GmBundleProc, 0, nullptr);
    const float pos[2] = {100, 100}, size[2] = {200, 40};
    FrSetPos(panel, pos, size);
    Step();
    const HFrame bt = FrGetChildById(panel, 0);
    ASSERT_NE(bt, 0u);
    EXPECT_EQ(FrIsEnabled(bt), 0u);
    EXPECT_FLOAT_EQ(FrGetAlpha(bt), 0.0f);
    // Another agent's bundle changes nothing.
    HudBroadcast(UI_MSG_BUNDLE_EQUIPPED, StateMsgAgentItem{kOwn + 1, 9});
    Steps(20);
    EXPECT_FLOAT_EQ(FrGetAlpha(bt), 0.0f);
    // The own agent's: enabled at once, half faded in after 0.075 s; a
    // second one does not start the fade again.
    HudBroadcast(UI_MSG_BUNDLE_EQUIPPED, StateMsgAgentItem{kOwn, 9});
    EXPECT_NE(FrIsEnabled(bt), 0u);
    Step(75);
    const float half = FrGetAlpha(bt);
    EXPECT_GT(half, 0.0f);
    EXPECT_LT(half, 1.0f);
    HudBroadcast(UI_MSG_BUNDLE_EQUIPPED, StateMsgAgentItem{kOwn, 9});
    Step(16);
    EXPECT_GE(FrGetAlpha(bt), half);
    Steps(10, 16);
    EXPECT_FLOAT_EQ(FrGetAlpha(bt), 1.0f);
    // The measure: the offered width or the button's, by the button's height.
    const float open[2] = {0, 0};
    float button[2] = {}, wide[2] = {}, narrow[2] = {};
    FrMeasure(bt, open, button);
    const float offered[2] = {500, 0};
    FrMeasure(panel, offered, wide);
    const float small[2] = {1, 0};
    FrMeasure(panel, small, narrow);
    EXPECT_FLOAT_EQ(wide[0], std::max(500.0f, button[0]));
    EXPECT_FLOAT_EQ(narrow[0], button[0]);
    EXPECT_FLOAT_EQ(wide[1], button[1]);
    // A click sends the drop.
    const auto c = Centre(bt);
    Press(c[0], c[1]);
    Release(c[0], c[1]);
    EXPECT_EQ(g_bundleDrops, 1u);
    // Other agents' removals change nothing; the own one's fades it out.
    HudBroadcast(UI_MSG_BUNDLE_REMOVED, StateMsgAgent{kOwn + 1});
    Steps(20);
    EXPECT_FLOAT_EQ(FrGetAlpha(bt), 1.0f);
    HudBroadcast(UI_MSG_BUNDLE_REMOVED, StateMsgAgent{kOwn});
    Steps(20);
    EXPECT_FLOAT_EQ(FrGetAlpha(bt), 0.0f);
    EXPECT_EQ(FrIsEnabled(bt), 0u);
}

} // namespace
