// The performance display: layout and value lines on 800 x 600, values
// before the first layout dropped, clamping, restarts on resize, pages and
// toggle keys through the game window, graphs without lines, text texture
// sizes, the narrow back buffer, and a captured frame whose constant value
// line lies on the row the layout gives.
#include <cstring>
#include <map>

#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9PerfHud.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"
#include "Engine/Dx9/Tests/Dx9TestUtil.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostInput.h"
#include "Host/HostWindow.h"

using namespace dx9test;

namespace {

// Graphs the engine describes: id -> lines and toggles.
struct Graph {
    std::vector<uint32_t> colours;
    uint32_t toggles = 0;
    uint32_t mask = 0;
};
std::map<uint32_t, Graph>& Graphs()
{
    static std::map<uint32_t, Graph> graphs;
    return graphs;
}
std::vector<std::pair<uint32_t, uint32_t>>& HudItems()
{
    static std::vector<std::pair<uint32_t, uint32_t>> items;
    return items;
}
std::vector<uint32_t>& Resident()
{
    static std::vector<uint32_t> ids;
    return ids;
}

const char16_t* const kNames[] = {u"frame", u"draw", u"wait"};
const char16_t* const kLabels[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j"};

void GetInfo(uint32_t graphId, const char16_t** title, uint32_t* seriesCount, const char16_t* const** seriesNames,
             const uint32_t** seriesColours, GrPerfRange* range, uint32_t* labelCount, const char16_t* const** labels,
             uint32_t* toggleMask)
{
    const Graph& g = Graphs()[graphId];
    *title = u"Frame time";
    *seriesCount = static_cast<uint32_t>(g.colours.size());
    *seriesNames = kNames;
    *seriesColours = g.colours.data();
    *range = {10, 30};
    *labelCount = g.toggles;
    *labels = kLabels;
    *toggleMask = g.mask;
}
void SetHudItem(uint32_t graphId, uint32_t mask)
{
    HudItems().emplace_back(graphId, mask);
}
void SetResident(uint32_t, uint32_t kind, uint32_t id)
{
    if (kind == 7)
        Resident().push_back(id);
}

GrDdiServiceTable TestServices()
{
    GrDdiServiceTable table{};
    table.perfGraphGetInfo = GetInfo;
    table.perfGraphSetHudItem = SetHudItem;
    table.idSetResident = SetResident;
    return table;
}

// Core checks, without a device: no text textures.
class PerfHudCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Graphs().clear();
        HudItems().clear();
        Resident().clear();
        hud_.services = &services_;
    }
    void Add(uint32_t graphId, std::vector<float> values) { PerfHudAddValues(&hud_, graphId, values.data()); }
    GrDdiServiceTable services_ = TestServices();
    PerfHud hud_;
};

TEST_F(PerfHudCoreTest, LayoutAndValueLines)
{
    Graphs()[2] = {{0xFFFF0000, 0xFF00FF00}, 0, 0};
    // Values before the first layout are dropped; the panel is made.
    Add(2, {30, 30});
    ASSERT_NE(hud_.panels[2], nullptr);
    EXPECT_EQ(Resident(), std::vector<uint32_t>{2});
    PerfHudPanel* panel = PerfHudPrepare(&hud_, 800, 600);
    ASSERT_EQ(panel, hud_.panels[2].get());
    EXPECT_EQ(hud_.page, 2u);
    EXPECT_EQ(panel->left, 4);
    EXPECT_EQ(panel->right, 612);
    EXPECT_EQ(panel->top, 120);
    EXPECT_EQ(panel->bottom, 480);
    ASSERT_EQ(panel->lines.size(), 2u);
    for (const auto& line : panel->lines) {
        ASSERT_EQ(line.size(), 304u);
        for (const auto& v : line)
            EXPECT_EQ(v.y, 480);   // the dropped values left no trace
        EXPECT_EQ(line[303].x, 4 + 2 * 303);
    }
    EXPECT_EQ(panel->lines[1][0].argb, 0xFF00FF00);
    // Below min draws at the bottom, above max at the top, between in line.
    Add(2, {5, 40});
    Add(2, {15, 25});
    EXPECT_EQ(panel->lines[0][0].y, 480);
    EXPECT_EQ(panel->lines[1][0].y, 120);
    EXPECT_EQ(panel->lines[0][1].y, 120 + 360 * 0.75f);
    EXPECT_EQ(panel->lines[1][1].y, 120 + 360 * 0.25f);
    EXPECT_EQ(panel->writeColumn, 2u);
    // The ring wraps at the point count.
    for (uint32_t i = 2; i < 304; ++i)
        Add(2, {20, 20});
    EXPECT_EQ(panel->writeColumn, 0u);
    // Outline (4 segments) and 9 grid lines; the legend's outline.
    ASSERT_GE(panel->lineList.size(), 2u * 14);
    EXPECT_EQ(panel->lineList[8].argb, 0xff7f7f7fu);
    EXPECT_EQ(panel->lineList[8].y, 120 + 36);
    EXPECT_EQ(panel->lineList[26].x, 800 - 124);   // legend outline, from W - 124
    // Scale labels: the top one (k = 0) shows row 9, the maximum.
    ASSERT_EQ(panel->quads[PERF_HUD_SCALE].size(), 60u);
    EXPECT_EQ(panel->quads[PERF_HUD_SCALE][0].x, 613);
    EXPECT_EQ(panel->quads[PERF_HUD_SCALE][0].y, 112);
    EXPECT_EQ(panel->quads[PERF_HUD_SCALE][0].v, 9 * 16 / 256.0f);
    // A resize restarts the lines at the new width, all at the bottom.
    panel = PerfHudPrepare(&hud_, 640, 480);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->writeColumn, 0u);
    ASSERT_EQ(panel->lines[0].size(), 224u);
    EXPECT_EQ(panel->bottom, 96 + 288);
    for (const auto& v : panel->lines[0])
        EXPECT_EQ(v.y, 384);
    // Narrower than 192 pixels: nothing is laid out or drawn.
    EXPECT_EQ(PerfHudPrepare(&hud_, 191, 480), nullptr);
    EXPECT_EQ(panel->width, 640u);
    // Off: nothing to draw.
    DxPerfHudSetShown(&hud_, 0);
    EXPECT_EQ(PerfHudPrepare(&hud_, 640, 480), nullptr);
}

TEST_F(PerfHudCoreTest, PagesKeysAndRelease)
{
    Graphs()[2] = {{0xFFFFFFFF}, 3, 0};
    Graphs()[3] = {{}, 0, 0};   // no lines: never a panel
    Graphs()[5] = {{0xFFFFFFFF}, 0, 0};
    Graphs()[70] = {{}, 0, 0};
    for (uint32_t id : {2u, 3u, 5u, 70u})
        Add(id, {1});
    EXPECT_EQ(hud_.panels[3], nullptr);
    EXPECT_EQ(hud_.panels.size(), 128u);   // grown in steps of 64
    EXPECT_EQ(Resident(), (std::vector<uint32_t>{2, 5}));
    hud_.page = 5;
    DxPerfHudOnKey(&hud_, 0);
    EXPECT_EQ(hud_.page, 2u);
    DxPerfHudOnKey(&hud_, 1);
    EXPECT_EQ(hud_.page, 5u);
    DxPerfHudOnKey(&hud_, 1);
    EXPECT_EQ(hud_.page, 2u);
    // Toggle keys on page 2.
    PerfHudPanel* panel = PerfHudPrepare(&hud_, 800, 600);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->dirty);
    struct Case {
        uint32_t key;
        uint32_t mask;   // after the key; 0 = no change reported
    } cases[] = {{'k', 1u << 20}, {'v', 1u << 20 | 1u << 31}, {'w', 0}, {'z', 0}, {'0', 1u << 20 | 1u << 31 | 1},
                 {'K', 0}, {'k', 1u << 31 | 1}};
    for (const Case& c : cases) {
        HudItems().clear();
        DxPerfHudOnChar(&hud_, c.key);
        if (c.mask)
            EXPECT_EQ(HudItems(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, c.mask}})) << char(c.key);
        else
            EXPECT_TRUE(HudItems().empty()) << char(c.key);
    }
    EXPECT_TRUE(panel->dirty);
    // The relaid toggle list: toggle 0 on (check mark, white label), 1 off.
    PerfHudPrepare(&hud_, 800, 600);
    EXPECT_FALSE(panel->dirty);
    ASSERT_EQ(panel->quads[PERF_HUD_TOGGLES].size(), 18u);
    EXPECT_EQ(panel->quads[PERF_HUD_TOGGLES][0].argb, 0xFFFFFFFFu);
    EXPECT_EQ(panel->quads[PERF_HUD_TOGGLES][6].argb, 0xffc0c0c0u);
    EXPECT_EQ(panel->quads[PERF_HUD_TITLE].size(), 18u);   // title, "Legend", "Toggles"
    // Releasing the current page steps forward; an id past the array does nothing.
    PerfHudRelease(&hud_, 2);
    EXPECT_EQ(hud_.panels[2], nullptr);
    EXPECT_EQ(hud_.page, 5u);
    PerfHudRelease(&hud_, 500);
    PerfHudRelease(&hud_, 5);
    EXPECT_EQ(hud_.page, 0u);
    EXPECT_EQ(PerfHudPrepare(&hud_, 800, 600), nullptr);
    // Keys without a page do nothing.
    HudItems().clear();
    DxPerfHudOnChar(&hud_, 'k');
    EXPECT_TRUE(HudItems().empty());
}

TEST(PerfHudTextTest, HeightsAndCoverage)
{
    EXPECT_EQ(PerfHudTextHeight(1), 16u);
    EXPECT_EQ(PerfHudTextHeight(3), 64u);
    EXPECT_EQ(PerfHudTextHeight(10), 256u);
    const std::vector<uint32_t> pixels = PerfHudRenderText({"", "Legend"});
    ASSERT_EQ(pixels.size(), 128u * 32);
    uint32_t row0 = 0, row1 = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            EXPECT_EQ(pixels[y * 128 + x] & 0xFFFFFF, 0xFFFFFFu);
            (y < 16 ? row0 : row1) += pixels[y * 128 + x] >> 24 ? 1 : 0;
        }
    EXPECT_EQ(row0, 0u);   // an empty row stays transparent
    EXPECT_GT(row1, 20u);  // the text has coverage in its own row
}

class Dx9PerfHudTest : public Dx9Test {
protected:
    void SetUp() override
    {
        Dx9Test::SetUp();
        Graphs().clear();
        HudItems().clear();
        Resident().clear();
        HostGfxTestSetStrict(true);
    }
    void TearDown() override
    {
        if (device_)
            HandleClose(device_);
        device_ = nullptr;
        EXPECT_EQ(HostGfxTestStrictErrors(), std::vector<std::string>{});
        Dx9Test::TearDown();
    }
    Dx9Device* Make(uint32_t width, uint32_t height)
    {
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        EXPECT_NE(device_, nullptr);
        GrDeviceSetState(device_, DX9_STATE_WINDOWED, GR_STATE_WIDTH, width);
        GrDeviceSetState(device_, DX9_STATE_WINDOWED, GR_STATE_HEIGHT, height);
        GrDeviceSelectStateSet(device_, DX9_STATE_WINDOWED);
        GrDeviceValidate(device_);
        HHostWnd wnd = GrDeviceGetWindow(device_);
        for (uint32_t slot = 0; slot < Dx9DdiSlotCount(); ++slot)
            if (Dx9DdiDevice(slot) && Dx9DdiDevice(slot)->window == wnd)
                return Dx9DdiDevice(slot);
        ADD_FAILURE() << "no device record";
        return nullptr;
    }
    static uint32_t AddValues(Dx9Device* dev, uint32_t graphId, const std::vector<float>& values)
    {
        DdiPerfGraph record{{sizeof record, DDI_OP_PERF_GRAPH}, graphId, values.data()};
        return Dx9PerfHudAddValues(dev, &record);
    }
    // The back buffer's pixels after the display is drawn (opcode 16).
    static std::vector<uint32_t> Capture(Dx9Device* dev, uint32_t width, uint32_t height)
    {
        static std::vector<uint32_t> pixels;
        pixels.assign(static_cast<size_t>(width) * height, 0);
        DdiReadBackBuffer record{{sizeof record, DDI_OP_READ_BACK_BUFFER},
                                 [](uint8_t*, ImgFormat, const ImgSize*, const uint8_t* src, ImgFormat,
                                    const ImgSize* size, uint32_t pitch) {
                                     if (src)
                                         for (uint32_t y = 0; y < size->height; ++y)
                                             std::memcpy(&pixels[static_cast<size_t>(y) * size->width],
                                                         src + static_cast<size_t>(y) * pitch, size->width * 4);
                                 },
                                 0, 0, 0, nullptr};
        EXPECT_EQ(Dx9DevReadBack(dev, &record), DDI_OK);
        return pixels;
    }
    HGrDevice device_ = nullptr;
};

TEST_F(Dx9PerfHudTest, CapturedFrameKeysAndTextures)
{
    Dx9Device* dev = Make(800, 600);
    ASSERT_NE(dev, nullptr);
    const GrDdiServiceTable saved = g_dx9Services;
    g_dx9Services.perfGraphGetInfo = GetInfo;
    g_dx9Services.perfGraphSetHudItem = SetHudItem;
    g_dx9Services.idSetResident = SetResident;
    Graphs()[2] = {{0xFF00FF00}, 10, 0};
    Graphs()[5] = {{0xFFFF0000, 0xFF0000FF}, 0, 0};
    // Values without a display are ignored.
    EXPECT_EQ(AddValues(dev, 2, {20}), DDI_OK);
    EXPECT_TRUE(Resident().empty());
    ASSERT_EQ(Dx9DevSetPerfHud(dev, 1), DDI_OK);
    auto* hud = static_cast<PerfHud*>(dev->perfHud);
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(AddValues(dev, 2, {20}), DDI_OK);
    EXPECT_EQ(AddValues(dev, 5, {20, 20}), DDI_OK);
    EXPECT_EQ(Resident(), (std::vector<uint32_t>{2, 5}));
    // Text textures: 3 title rows -> 64 pixels, 10 toggles and the scale
    // -> 256, one legend row -> 16.
    PerfHudPanel* panel = hud->panels[2].get();
    auto heightOf = [](void* texture) {
        HostD3dSurfaceDesc9 desc{};
        EXPECT_EQ(static_cast<IHostTexture9*>(texture)->GetLevelDesc(0, &desc), HOST_D3D_OK);
        EXPECT_EQ(desc.width, 128u);
        EXPECT_EQ(desc.format, static_cast<uint32_t>(HOST_D3DFMT_A8R8G8B8));
        return desc.height;
    };
    EXPECT_EQ(heightOf(panel->textures[PERF_HUD_TITLE]), 64u);
    EXPECT_EQ(heightOf(panel->textures[PERF_HUD_TOGGLES]), 256u);
    EXPECT_EQ(heightOf(panel->textures[PERF_HUD_LEGEND]), 16u);
    EXPECT_EQ(panel->textures[PERF_HUD_SCALE], nullptr);   // made at the first layout

    // First draw: page 2 laid out; then a constant value fills the line.
    Capture(dev, 800, 600);
    EXPECT_EQ(hud->page, 2u);
    EXPECT_EQ(heightOf(panel->textures[PERF_HUD_SCALE]), 256u);
    const float value = 15;   // range 10..30: a quarter of the way up
    for (uint32_t i = 0; i < 304; ++i)
        AddValues(dev, 2, {value});
    ASSERT_EQ(dev->device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0), HOST_D3D_OK);
    const uint64_t draws = HostGfxTestCallCount("DrawPrimitiveUP");
    const std::vector<uint32_t> pixels = Capture(dev, 800, 600);
    EXPECT_EQ(HostGfxTestCallCount("DrawPrimitiveUP"), draws + 6);
    // The row the layout gives: top 120, bottom 480, d = 0.25.
    const uint32_t g = 600 * 60 / 100, top = (600 - g) / 2, bottom = top + g;
    const float d = (value - 10) / (30 - 10);
    const uint32_t row = static_cast<uint32_t>(static_cast<float>(top) + static_cast<float>(bottom - top) * (1 - d));
    ASSERT_EQ(row, 390u);
    for (uint32_t x = 20; x < 600; x += 37) {
        auto at = [&](uint32_t y) { return pixels[static_cast<size_t>(y) * 800 + x] & 0xFFFFFF; };
        EXPECT_EQ(at(row), 0x00FF00u) << "x " << x;
        // The outline at the top and bottom, grid lines every tenth.
        EXPECT_EQ(at(top), 0xFFFFFFu) << "x " << x;
        EXPECT_EQ(at(bottom), 0xFFFFFFu) << "x " << x;
        EXPECT_EQ(at(top + 36), 0x7F7F7Fu) << "x " << x;
        EXPECT_EQ(at(row - 3), 0u) << "x " << x;
        EXPECT_EQ(at(row + 3), 0u) << "x " << x;
    }
    // The outline is white at the graph's left edge.
    EXPECT_EQ(pixels[300 * 800 + 4] & 0xFFFFFF, 0xFFFFFFu);

    // Keys through the game window: Tab pages, Alt+'k' toggles bit 20.
    HostSendMessage(dev->window, HOST_WM_CHAR, 9, 0);
    EXPECT_EQ(hud->page, 5u);
    HostSendMessage(dev->window, HOST_WM_CHAR, 9, 0);
    EXPECT_EQ(hud->page, 2u);
    HostSendMessage(dev->window, HOST_WM_SYSCHAR, 'k', 0);
    EXPECT_EQ(HudItems(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1u << 20}}));
    // Opcode 28 kind 7 releases the panel and its textures.
    Call release;
    auto& record = release.Add<DdiRelease>(DDI_OP_RELEASE);
    record.kind = 7;
    record.id = 2;
    EXPECT_EQ(release.Run(dev->slot), DDI_OK);
    EXPECT_EQ(hud->panels[2], nullptr);
    EXPECT_EQ(hud->page, 5u);
    g_dx9Services = saved;
}

}   // namespace
