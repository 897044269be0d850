// The compass's minimap on the graphics engine's recording fake, over a real
// archive of kit pictures (DXT1 blocks): the window's strips and wrapped
// addressing against the map image's blocks, the world map's tiles and their
// cache of four, the fallback pattern beyond the map and where nothing else
// is found, and the disc's transforms against numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstWorldMap.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/CompassMap.h"
#include "Products/Kv/Windows/World/GmMapTile.h"
#include "TestSupport/KvTest.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace compass_map_test {

namespace {

constexpr uint32_t kMap = 61;
constexpr uint32_t kImageFile = 0x2A7101;
constexpr uint32_t kWorld = 3;               // detail tiles 4 x 8
constexpr uint32_t kBlockBytes = 8;
constexpr float kUnit = COMPASS_MAP_TEXEL_UNITS;
constexpr CompassRect kDisc = {0, 10, 100, 110};

// An image's block (bx, by) of a picture of `width` texels.
std::vector<uint8_t> BlockOf(const std::vector<uint8_t>& blocks, uint32_t width, int32_t bx, int32_t by)
{
    const size_t at = (size_t(by) * (width / 4) + size_t(bx)) * kBlockBytes;
    return std::vector<uint8_t>(blocks.begin() + long(at), blocks.begin() + long(at + kBlockBytes));
}

std::vector<uint8_t> Held(const CompassMap& m, int32_t x, int32_t y)
{
    const uint8_t* const b = m.BlockAt(x, y);
    return std::vector<uint8_t>(b, b + kBlockBytes);
}

int32_t Mod(int32_t v, int32_t n) { return ((v % n) + n) % n; }
int32_t FloorDiv(int32_t v, int32_t n) { return (v - Mod(v, n)) / n; }

std::vector<std::string>& Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

void Sink(int32_t, const char16_t* text)
{
    std::string s;
    for (const char16_t* p = text; *p != 0; ++p) s += *p < 0x80 ? char(*p) : '?';
    Lines().push_back(s);
}

class CompassMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GrFakeReset();
        WinKitReset();
        WinKitWorldReset();
        UiKitMap() = UiKitMapState{};
        UiKitMap().mapId = kMap;
        Lines().clear();
        LogAddSink(Sink);
        // The fallback: 8 x 8 texels, four distinct blocks.
        WinKitStoreFile(COMPASS_MAP_FALLBACK_FILE, WinKitPicture(8, 8, 99, &fallback));
    }
    void TearDown() override
    {
        LogRemoveSink(Sink);
        EXPECT_EQ(GrFakeLiveCount('m'), 0u) << "a model outlived its test";
        EXPECT_EQ(GrFakeLiveCount('t'), 0u) << "a texture outlived its test";
        GrFakeReset();
        WinKitWorldReset();
        UiKitMap() = UiKitMapState{};
    }
    // A map of w x h texels; the mission record of kMap names the image
    // file (0: none) and the explored-grid rectangles.
    static void Map(float w, float h, uint32_t image, const uint32_t grid[4])
    {
        WinKitWorld().mapLoaded = true;
        const float rect[4] = {0, 0, w * kUnit, h * kUnit};
        std::copy(rect, rect + 4, WinKitWorld().mapRect);
        ConstMissionRecord m = *ConstGetMission(kMap);
        m.value1 = kWorld;
        m.fileId2 = image;
        std::copy(grid, grid + 4, m.rect1);
        std::copy(grid, grid + 4, m.rect2);
        WinKitWorld().missions[kMap] = m;
    }
    // The world point of texel (x, y) of a map h texels high.
    static Vec2 At(float x, float y, float h) { return Vec2{x * kUnit, (h - y) * kUnit}; }
    std::vector<uint8_t> Fallback(int32_t x, int32_t y) const
    {
        return BlockOf(fallback, 8, Mod(FloorDiv(x, 4), 2), Mod(FloorDiv(y, 4), 2));
    }

    std::vector<uint8_t> fallback;
};

} // namespace

// The window follows the player by 32-texel strips: standing still makes no
// texture, a step of 3,072 units east copies exactly one new column strip
// into the wrapped texture (the columns already held keep their bytes and
// places), and every block held is the map image's block at the texel
// taken modulo the image.
TEST_F(CompassMapTest, WindowScrollsByStripsAndWrapsOverTheMapImage)
{
    std::vector<uint8_t> image;
    WinKitStoreFile(kImageFile, WinKitPicture(192, 160, 7, &image));
    const uint32_t grid[4] = {0, 0, 0, 0};
    Map(1200, 1200, kImageFile, grid);
    CompassMap m(kDisc);
    const auto check = [&](const char* when) {
        const CompassTexelRect& w = m.window;
        for (int32_t y = w.y0; y < w.y1; y += 4)
            for (int32_t x = w.x0; x < w.x1; x += 4)
                ASSERT_EQ(Held(m, x, y), BlockOf(image, 192, Mod(x / 4, 48), Mod(y / 4, 40)))
                    << when << " texel " << x << ", " << y;
    };

    m.Tick(At(300, 500, 1200), Vec2{0, 1}, 0);
    EXPECT_EQ(m.texturesMade, 1u);
    const CompassTexelRect first = m.window;
    EXPECT_EQ(first.x0, 224);   // floor((28,800 - 4,500) / 96) = 253 down to 224
    EXPECT_EQ(first.x1, 352);   // ceil(346.9) = 347 up to 352
    EXPECT_EQ(first.y0 % 32, 0);
    check("first");
    // The texture is the window's blocks and the disc's material holds it.
    const auto made = GrFakeCallsOf("GrTextureCreateFromImage");
    ASSERT_EQ(made.size(), 1u);
    const auto set = GrFakeCallsOf("GrModelSetMaterial");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].ids[0], GrFakeIdOf(m.disc));
    const GrFakeMaterial& material = GrFakeMaterialRec(uint32_t(set[0].ids[2]));
    EXPECT_EQ(material.ops, std::vector<uint32_t>{0});
    EXPECT_EQ(material.layerFlags, std::vector<uint32_t>{3584});
    const GrFakeTexture& texture = GrFakeTextureRec(material.textures[0]);
    EXPECT_EQ(texture.width, COMPASS_MAP_SIZE);
    EXPECT_EQ(texture.format, uint32_t(IMG_FORMAT_DXT1));
    EXPECT_EQ(texture.blocks, std::vector<uint8_t>(m.pixels[0], m.pixels[0] + 128 * 128 / 2));

    m.Tick(At(300.5f, 500.5f, 1200), Vec2{0, 1}, 0);
    EXPECT_EQ(m.texturesMade, 1u) << "standing within the window makes no texture";

    std::vector<uint8_t> before(m.pixels[0], m.pixels[0] + 128 * 128 / 2);
    m.Tick(At(332, 500, 1200), Vec2{0, 1}, 0);   // 3,072 units east
    EXPECT_EQ(m.texturesMade, 2u);
    EXPECT_EQ(m.window.x0, first.x0 + 32);
    EXPECT_EQ(m.window.x1, first.x1 + 32);
    EXPECT_EQ(m.window.y0, first.y0);
    check("after the step");
    // Only the strip's blocks changed: texels x1 .. x1 + 32 wrap onto the
    // columns the window let go.
    const std::vector<uint8_t> after(m.pixels[0], m.pixels[0] + 128 * 128 / 2);
    uint32_t changed = 0;
    for (int32_t by = 0; by < 32; ++by)
        for (int32_t bx = 0; bx < 32; ++bx) {
            const size_t at = (size_t(by) * 32 + size_t(bx)) * kBlockBytes;
            const bool same = std::equal(before.begin() + long(at), before.begin() + long(at + 8), after.begin() + long(at));
            const int32_t column = bx * 4;
            const bool inStrip = column >= Mod(first.x1, 128) && column < Mod(first.x1, 128) + 32;
            const bool rowHeld = Mod(by * 4 - first.y0, 128) < first.y1 - first.y0;
            if (!same) {
                ++changed;
                EXPECT_TRUE(inStrip && rowHeld) << "block " << bx << ", " << by << " changed outside the strip";
            }
        }
    EXPECT_GT(changed, 0u);
}

// Without a map image the world map's detail tiles fill the window (the
// map's texels moved to the explored-grid rectangle's corner, cut at 512);
// four tiles stay decoded and a fifth takes the place of the oldest load.
// Beyond the map, on a tile that is not 512 x 512 (logged) and on a map
// whose record has neither image nor grid, the fallback pattern shows.
TEST_F(CompassMapTest, TilesFromTheirCacheAndTheFallbackElsewhere)
{
    std::vector<std::vector<uint8_t>> tiles(32);
    const auto store = [&](uint32_t c, uint32_t r, uint32_t side) {
        const uint32_t id = FileNameToId(MapTileName(kWorld, c, r));
        WinKitStoreFile(id, WinKitPicture(side, side, 1000 + c + 4 * r, &tiles[c + 4 * r]));
    };
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t r = 0; r < 2; ++r) store(c, r, 512);
    store(1, 2, 256);
    const uint32_t grid[4] = {400, 400, 1400, 1400};
    Map(1000, 1000, 0, grid);
    UiKitMap().instanceType = 1;   // the second rectangle, the same here
    CompassMap m(kDisc);
    const auto check = [&](const char* when) {
        const CompassTexelRect& w = m.window;
        for (int32_t y = w.y0; y < w.y1; y += 4)
            for (int32_t x = w.x0; x < w.x1; x += 4) {
                const int32_t wx = x + 400, wy = y + 400, c = wx / 512, r = wy / 512;
                const bool inside = x >= 0 && y >= 0 && x < 1000 && y < 1000;
                const bool tile = inside && c < 3 && r < 2;
                ASSERT_EQ(Held(m, x, y), tile ? BlockOf(tiles[size_t(c + 4 * r)], 512, wx % 512 / 4, wy % 512 / 4)
                                              : Fallback(x, y))
                    << when << " texel " << x << ", " << y;
            }
    };
    const auto cached = [&] {
        std::set<std::pair<int32_t, int32_t>> held;
        for (const auto& t : m.tiles)
            if (t.picture.image != nullptr) held.insert({t.column, t.row});
        return held;
    };

    // Texels 53 .. 147 of the map: world-map texels 432 .. 560 meet four tiles.
    m.Tick(At(100, 100, 1000), Vec2{0, 1}, 0);
    check("at the corner of four tiles");
    EXPECT_EQ(cached(), (std::set<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    // East across into column 2: its tiles replace the two oldest loads.
    m.Tick(At(700, 100, 1000), Vec2{0, 1}, 0);
    check("east");
    EXPECT_EQ(cached(), (std::set<std::pair<int32_t, int32_t>>{{2, 0}, {2, 1}, {0, 1}, {1, 1}}));
    // Near the map's left edge: the texels left of the map are the fallback's.
    m.Tick(At(20, 100, 1000), Vec2{0, 1}, 0);
    EXPECT_LT(m.window.x0, 0);
    check("at the left edge");
    // Down onto tile (1, 2), 256 x 256: the fallback there, and one log line.
    m.Tick(At(400, 700, 1000), Vec2{0, 1}, 0);
    const CompassTexelRect& w = m.window;
    uint32_t onTile = 0;
    for (int32_t y = w.y0; y < w.y1; y += 4)
        for (int32_t x = w.x0; x < w.x1; x += 4)
            if ((x + 400) / 512 == 1 && (y + 400) / 512 == 2) {
                ASSERT_EQ(Held(m, x, y), Fallback(x, y)) << x << ", " << y;
                ++onTile;
            }
    EXPECT_GT(onTile, 0u);
    EXPECT_EQ(std::count(Lines().begin(), Lines().end(),
                         "CompassMap: world map tile 1, 2 of world 3 is 256 x 256, not 512 x 512"),
              1);

    // Neither image nor grid rectangle: the fallback everywhere.
    const uint32_t none[4] = {500, 400, 500, 900};
    Map(1000, 1000, 0, none);
    CompassMap bare(kDisc);
    bare.Tick(At(100, 100, 1000), Vec2{0, 1}, 0);
    for (int32_t y = bare.window.y0; y < bare.window.y1; y += 4)
        for (int32_t x = bare.window.x0; x < bare.window.x1; x += 4) ASSERT_EQ(Held(bare, x, y), Fallback(x, y));
}

// A fallback file that does not decode gives one transparent black block
// (both words all ones) everywhere; world 7 has no tiles.
TEST_F(CompassMapTest, AnUnreadableFallbackIsTransparentBlack)
{
    WinKitStoreFile(COMPASS_MAP_FALLBACK_FILE, std::vector<uint8_t>(20, 0x55));
    const uint32_t grid[4] = {0, 0, 800, 800};
    Map(600, 600, 0, grid);
    ConstMissionRecord record = WinKitWorld().missions[kMap];
    record.value1 = 7;
    WinKitWorld().missions[kMap] = record;
    CompassMap m(kDisc);
    m.Tick(At(300, 300, 600), Vec2{1, 0}, 0);
    const std::vector<uint8_t> clear(8, 0xFF);
    for (int32_t y = m.window.y0; y < m.window.y1; y += 4)
        for (int32_t x = m.window.x0; x < m.window.x1; x += 4) ASSERT_EQ(Held(m, x, y), clear) << x << ", " << y;
}

// The disc sits at the rectangle's centre scaled by its smaller side; its
// texture transform puts the player's texel at the centre and the ground
// 4,500 units away on the unit circle, turned with the view direction.
TEST_F(CompassMapTest, APositionBeyondAnyMapGivesAFiniteWindow)
{
    const float r[4] = {0, -6144, 6144, 0};
    const CompassTexelRect near = CompassMapNeededWindow(Vec2{100, -100}, r);
    const float inf = std::numeric_limits<float>::infinity();
    for (const Vec2 p : {Vec2{inf, -100}, Vec2{-inf, -100}, Vec2{100, inf}, Vec2{std::nanf(""), std::nanf("")},
                         Vec2{-1.2e22f, 3e30f}}) {
        const CompassTexelRect w = CompassMapNeededWindow(p, r);
        EXPECT_EQ(w.x1 - w.x0, near.x1 - near.x0) << p.x << ", " << p.y;
        EXPECT_EQ(w.y1 - w.y0, near.y1 - near.y0) << p.x << ", " << p.y;
    }
}

TEST_F(CompassMapTest, DiscTransformsAgainstNumpy)
{
    const uint32_t grid[4] = {0, 0, 0, 0};
    Map(1000, 1000, 0, grid);
    const CompassRect wide = {0, 10, 120, 110};
    CompassMap m(wide);
    ASSERT_NE(m.disc, nullptr);
    const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(m.disc));
    EXPECT_EQ(model.layer, 6u);
    EXPECT_NEAR(model.transformMatrix.m[0][0], 100, 1e-4f);
    EXPECT_NEAR(model.transformMatrix.m[0][3], 60, 1e-4f);
    EXPECT_NEAR(model.transformMatrix.m[1][3], 60, 1e-4f);

    const Vec2 p = {31234.5f, 52000.25f}, d = {0.6f, -0.8f};
    m.Tick(p, d, 0);
    std::vector<float> texture;
    for (const GrFakeCall& c : GrFakeCallsOf("GrModelSetTexTransform"))
        if (c.ids[0] == GrFakeIdOf(m.disc)) texture = c.values;
    ASSERT_EQ(texture.size(), 12u);
    std::ostringstream script;
    script << std::setprecision(9) << "import numpy as np\n"
           << "px, py, dx, dy, top = " << p.x << ", " << p.y << ", " << d.x << ", " << d.y << ", " << 1000 * kUnit
           << "\nspan = 128 * 96\n"
           << "A = np.array([[dy, dx, 0, px / span], [dx, -dy, 0, (top - py) / span], [0, 0, 1, 0], [0, 0, 0, 1]])\n"
           << "M = A @ np.diag([4500 / span] * 3 + [1])\n"
           << "print(*M[:3].ravel())\n";
    std::istringstream out(KvRunPython(script.str()));
    std::vector<double> want(12);
    for (double& v : want) out >> v;
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(texture[i], want[i], 1e-6) << i;
    // The ground 4,500 units along the view direction is at the disc's top
    // (unit circle (0, 1)), in texture units of 128 texels.
    const float span = 128 * kUnit;
    EXPECT_NEAR(texture[1] + texture[3], (p.x + 4500 * d.x) / span, 1e-5);
    EXPECT_NEAR(texture[5] + texture[7], (1000 * kUnit - (p.y + 4500 * d.y)) / span, 1e-5);
}

} // namespace compass_map_test
