// A minute's fly-over at 600 units/s over the random zones of
// Tools/ZonesChunk.py, on ground that is flat in the west and sloped in the
// east: every level's window after every frame equals the window model
// (zn_window_model.py beside this file), a cell seen again holds the same
// instances as when it was first seen, and a second run gives the same
// instances frame by frame.
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Map/Tests/Zones/ZonesKit.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

// Flat at height 0 west of x = 15360, rising eastwards at 0.4 (z falls).
struct SlopedGround : ZnGround {
    static float At(float x) { return x < 15360.0f ? 0.0f : -0.4f * (x - 15360.0f); }
    uint32_t Surface(uint32_t, uint32_t) override { return 0; }
    float Height(uint32_t column, uint32_t) override { return At(float(column) * 96.0f); }
    Vec3 Normal(float x, float) override
    {
        if (x < 15360.0f)
            return Vec3{0.0f, 0.0f, -1.0f};
        const float k = 1.0f / std::sqrt(1.0f + 0.16f);
        return Vec3{0.4f * k, 0.0f, -k};
    }
    bool InShadow(float, float y) override { return y < 6000.0f; }
    float Altitude(float x, float) override { return At(x); }
};

constexpr int kFrames = 1800;   // 60 s at 30 frames a second

std::vector<std::pair<float, float>> Path()
{
    std::vector<std::pair<float, float>> out;
    for (int k = 0; k < kFrames; ++k) {
        const float s = 20.0f;   // 600 units/s over 1/30 s
        if (k < 600)
            out.emplace_back(1500.0f + s * float(k), 3000.0f);
        else if (k < 900)
            out.emplace_back(13480.0f, 3000.0f + s * float(k - 600));
        else if (k < 1500)   // after a jump far to the north-east, westwards
            out.emplace_back(25000.0f - s * float(k - 900), 25000.0f);
        else                 // then south-west, off the map's edge
            out.emplace_back(2000.0f - s * float(k - 1500), 500.0f + 0.25f * s * float(k - 1500));
    }
    return out;
}

std::string CellText(const ZnInstance* in, uint32_t n)
{
    std::string s;
    for (uint32_t k = 0; k < n; ++k) {
        const float v[10] = {in[k].position.x, in[k].position.y, in[k].position.z, in[k].forward.x, in[k].forward.y,
                             in[k].forward.z,  in[k].up.x,       in[k].up.y,       in[k].up.z,       in[k].scale};
        s.append(reinterpret_cast<const char*>(v), sizeof v);
        s += char(in[k].modelIndex);
    }
    return s;
}

TEST(ZnFlyOver, WindowsFollowTheModelAndCellsRepeat)
{
    const auto path = Path();
    std::ostringstream script;
    script << "RECT = (0.0, 0.0, 30720.0, 30720.0)\nFOCI = [";
    for (const auto& [x, y] : path) script << "(" << x << ", " << y << "),";
    script << "]\nexec(open('" << KV_SOURCE_DIR << "/Engine/Map/Tests/Zones/zn_window_model.py').read())\n";
    trntest::ToolRun run(script.str());
    ASSERT_TRUE(run.ok()) << "zn_window_model.py (python3)";
    std::istringstream model(run.Text("windows.txt"));

    Zones* zones = zntest::Import(zntest::Fixture("random.imported"));
    ASSERT_NE(zones, nullptr);
    std::vector<std::string> runs[2];
    for (int r = 0; r < 2; ++r) {
        SlopedGround ground;
        ZnMap map;
        ZnPopulation pop;
        pop.zones = zones;
        pop.map = &map;
        pop.ground = &ground;
        ZnMapInit(&map, zntest::kRect, 0, &pop);
        std::map<std::tuple<uint32_t, int32_t, int32_t>, std::string> seen;
        size_t total = 0, empty = 0, repeated = 0;
        for (int k = 0; k < kFrames; ++k) {
            const Vec3 focus{path[size_t(k)].first, path[size_t(k)].second, 0.0f};
            ZnMapMoveView(&map, focus, Vec3{focus.x - 300.0f, focus.y - 300.0f, -500.0f});
            std::string frame;
            bool allEmpty = true;
            for (uint32_t i = 0; i < ZN_LEVELS; ++i) {
                const ZnLevel& l = map.levels[i];
                if (r == 0) {
                    int32_t want[4];
                    for (int32_t& v : want) model >> v;
                    EXPECT_EQ(std::vector<int32_t>(l.window, l.window + 4), std::vector<int32_t>(want, want + 4))
                        << "frame " << k << " level " << i;
                }
                allEmpty &= ZnLevelWindowEmpty(&l);
                if (k % 30 != 0)
                    continue;
                for (int32_t y = l.window[1]; y < l.window[3]; ++y)
                    for (int32_t x = l.window[0]; x < l.window[2]; ++x) {
                        uint32_t n, taken;
                        const ZnInstance* in = ZnMapCell(&map, i, x, y, &n, &taken);
                        const std::string text = CellText(in, n);
                        total += n;
                        const auto [it, fresh] = seen.emplace(std::make_tuple(i, x, y), text);
                        if (!fresh) {
                            ++repeated;
                            EXPECT_EQ(it->second, text) << "level " << i << " cell " << x << "," << y;
                        }
                        frame += text;
                    }
            }
            empty += allEmpty;
            runs[r].push_back(frame);
        }
        EXPECT_GT(total, 2000u);
        EXPECT_GT(repeated, 500u);
        EXPECT_EQ(empty, 0u);   // the last leg only leaves the map's edge behind it
        ZnMapDestroy(&map);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t k = 0; k < runs[0].size(); ++k) EXPECT_TRUE(runs[0][k] == runs[1][k]) << "frame " << k;
    ZnDestroy(zones);
}

} // namespace
