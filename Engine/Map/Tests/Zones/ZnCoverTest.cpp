// The ground cover's detail levels (windows, ring, cell words, focus moves,
// fades) and the population's sample loop, the latter against a float32
// numpy model of the same rules (zn_pop_model.py beside this file).
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

#include "Engine/Map/ZnClusterMatData.h"
#include "Engine/Map/ZnCover.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Map/Tests/Zones/ZonesKit.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

namespace {

// 30720 units a side is 320 squares of 96 units, which gives 320, 160, 80, 40 and 20 cells a side
// on levels 0 to 4.
constexpr float kMap[4] = {0.0f, 0.0f, 30720.0f, 30720.0f};

// Records the cells populated and released and gives every populated cell
// a handle of its own, kept in the ring's word.
struct RecordingCells : ZnLevelCells {
    // A count of 1 goes into every word, so a populated cell is nonzero whatever its handle, and
    // zero can stand for an empty slot.
    uint32_t next = 1;
    std::vector<std::pair<int32_t, int32_t>> populated, released;
    void Populate(ZnLevel* level, int32_t x, int32_t y) override
    {
        // The ring has exactly as many slots as the window has cells, so an entering cell takes
        // over the slot of a leaving one. A nonzero word here would mean that the old cell had not
        // been released first.
        uint32_t* w = ZnLevelCellAddress(level, x, y);
        EXPECT_EQ(*w, 0u) << x << "," << y;
        *w = ZnCellWord(1, 0, next++);
        populated.emplace_back(x, y);
    }
    void Release(ZnLevel* level, int32_t x, int32_t y) override
    {
        // A zero word would mean that the cell was released twice or never populated.
        uint32_t* w = ZnLevelCellAddress(level, x, y);
        EXPECT_NE(*w, 0u) << x << "," << y;
        *w = 0;
        released.emplace_back(x, y);
    }
    // The handle of every cell of the window.
    static std::map<std::pair<int32_t, int32_t>, uint32_t> Handles(ZnLevel* level)
    {
        // Keyed by the cell's place on the map and not by its slot, so the states before and after
        // a scroll can be compared cell by cell.
        std::map<std::pair<int32_t, int32_t>, uint32_t> out;
        for (int32_t y = level->window[1]; y < level->window[3]; ++y)
            for (int32_t x = level->window[0]; x < level->window[2]; ++x)
                out[{x, y}] = *ZnLevelCellAddress(level, x, y);
        return out;
    }
};

TEST(ZnLevels, SizesAndFadeEnds)
{
    // Each end is a whole number of the level's cells: 23 x 96, 23 x 192, 19 x 384, 16 x 768 and
    // 10 x 1536.
    const float ends[5] = {2208.0f, 4416.0f, 7296.0f, 12288.0f, 15360.0f};
    for (uint32_t i = 0; i < ZN_LEVELS; ++i) {
        EXPECT_EQ(ZnFadeEnd(i), ends[i]) << i;
        ZnLevel level;
        ZnLevelInit(&level, i, kMap);
        EXPECT_EQ(level.side[0], 2 * kZnHalf[i]);
        // The full window is 2 x half on each side, so its area is 4 x half squared.
        EXPECT_EQ(level.cells.size(), size_t(4 * kZnHalf[i] * kZnHalf[i]));
        EXPECT_EQ(level.limits[2], int32_t(320 >> i));
    }
}

TEST(ZnLevels, CellWordBits)
{
    // The count sits in bits 29 to 31, the taken mask in bits 24 to 28 and the run in the low 24
    // bits. For the last row, 3 << 29 is 0x60000000 and 5 << 24 is 0x05000000; with the run that
    // makes 0x65123456.
    struct Row { uint32_t count, taken, run, word; } rows[] = {
        {1, 0, 0, 0x20000000u}, {5, 0x1F, 0xFFFFFF, 0xBFFFFFFFu}, {3, 0x05, 0x123456, 0x65123456u}};
    for (const Row& r : rows) {
        const uint32_t w = ZnCellWord(r.count, r.taken, r.run);
        EXPECT_EQ(w, r.word);
        EXPECT_EQ(ZnCellCount(w), r.count);
        EXPECT_EQ(ZnCellTaken(w), r.taken);
        EXPECT_EQ(ZnCellRun(w), r.run);
    }
}

// A random walk of the focus: after every scroll the window is the centred
// square limited to the map, the cells that stayed keep their handles, only
// entering cells are populated and only leaving ones released.
TEST(ZnLevels, RingKeepsStayingCells)
{
    for (uint32_t i = 0; i < ZN_LEVELS; ++i) {
        ZnLevel level;
        ZnLevelInit(&level, i, kMap);
        RecordingCells cells;
        RandomGen gen;
        RandomSeed(&gen, 77 + i);
        int32_t cx = 10, cy = 10;
        for (int step = 0; step < 60; ++step) {
            // Taken before the scroll, because the ring reuses its slots and the old words cannot
            // be read afterwards.
            const auto before = RecordingCells::Handles(&level);
            cells.populated.clear();
            cells.released.clear();
            // Nine small moves, where most of a window can stay, then one of up to 60 squares,
            // which can replace it whole or carry it off the map.
            const int32_t jump = step % 10 == 9 ? 60 : 4;
            // The remainder lies in 0 to 2 x jump, so the offset is between -jump and jump
            // inclusive; a jump of 4 takes % 9 and gives -4 to 4.
            cx += int32_t(RandomNextState(&gen) % (2 * jump + 1)) - jump;
            cy += int32_t(RandomNextState(&gen) % (2 * jump + 1)) - jump;
            ZnLevelScroll(&level, cx, cy, &cells);
            const int32_t h = kZnHalf[i];
            int32_t want[4] = {std::max(cx - h, level.limits[0]), std::max(cy - h, level.limits[1]),
                               std::min(cx + h, level.limits[2]), std::min(cy + h, level.limits[3])};
            // A window that misses the map in either direction is stored as four zeros, so there
            // is a single form of empty.
            if (want[0] >= want[2] || want[1] >= want[3])
                want[0] = want[1] = want[2] = want[3] = 0;
            ASSERT_EQ(std::vector<int32_t>(level.window, level.window + 4), std::vector<int32_t>(want, want + 4));
            const auto after = RecordingCells::Handles(&level);
            std::set<std::pair<int32_t, int32_t>> entered(cells.populated.begin(), cells.populated.end());
            std::set<std::pair<int32_t, int32_t>> left(cells.released.begin(), cells.released.end());
            // The set drops repeats, so equal sizes mean that no cell was populated twice in one
            // scroll.
            EXPECT_EQ(entered.size(), cells.populated.size()) << "a cell populated twice";
            for (const auto& [cell, handle] : after) {
                const auto was = before.find(cell);
                if (was != before.end()) {
                    EXPECT_EQ(handle, was->second) << "level " << i << " step " << step;
                    EXPECT_FALSE(entered.count(cell));
                } else {
                    EXPECT_TRUE(entered.count(cell));
                }
            }
            // Both directions at once: a cell that left the window must have been released, and
            // one that stayed must not have been.
            for (const auto& [cell, handle] : before) EXPECT_EQ(left.count(cell), after.count(cell) ? 0u : 1u);
            // before minus left is the number of cells that stayed, so the rest of the new window
            // has to be exactly what was populated.
            EXPECT_EQ(entered.size(), after.size() - (before.size() - left.size()));
        }
    }
}

TEST(ZnLevels, FocusOutsideTheMapIsEmpty)
{
    for (uint32_t i = 0; i < ZN_LEVELS; ++i) {
        ZnLevel level;
        ZnLevelInit(&level, i, kMap);
        RecordingCells cells;
        ZnLevelScroll(&level, 8, 8, &cells);
        EXPECT_FALSE(ZnLevelWindowEmpty(&level));
        const size_t count = cells.populated.size();
        // Nothing of the window around -1000 touches the map. Each cell populated by the first
        // scroll is released and none is added, so no handle is lost when the view leaves the map.
        ZnLevelScroll(&level, -1000, 5, &cells);
        EXPECT_TRUE(ZnLevelWindowEmpty(&level));
        EXPECT_EQ(std::vector<int32_t>(level.window, level.window + 4), std::vector<int32_t>(4, 0));
        EXPECT_EQ(cells.released.size(), count);
        EXPECT_EQ(cells.populated.size(), count);
    }
}

TEST(ZnLevels, FocusMoves)
{
    // Level 0 is centred on multiples of 4 squares, and level i on the square shifted right by i.
    // From 24 to 28 the centres go 24 to 28, 12 to 14 and 6 to 7, while 3 and 1 stay: levels 0 to
    // 2 scroll.
    struct Row { int32_t ox, oy, nx, ny; bool scroll[5]; } rows[] = {
        {100, 100, 133, 100, {true, true, true, true, true}},     // 33 squares: every level
        {100, 100, 132, 100, {true, true, true, true, true}},     // 32 squares: each centre changed
        {0, 0, 1, 0, {false, false, false, false, false}},
        {4, 4, 7, 7, {false, true, false, false, false}},
        {16, 16, 17, 16, {false, false, false, false, false}},
        {15, 0, 16, 0, {true, true, true, true, true}},
        {24, 0, 28, 0, {true, true, true, false, false}},
        {0, 0, 0, 40, {true, true, true, true, true}},
    };
    for (const Row& r : rows) {
        int32_t centres[5][2];
        bool scroll[5];
        ZnFocusCentres(r.ox, r.oy, r.nx, r.ny, centres, scroll);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(scroll[i], r.scroll[i]) << r.nx << " level " << i;
        EXPECT_EQ(centres[0][0], r.nx / 4 * 4);
        EXPECT_EQ(centres[4][0], r.nx >> 4);
    }
    // Within 32 squares a level scrolls only when its centre changed.
    int32_t centres[5][2];
    bool scroll[5];
    // 15 >> 4 is still 0 but 15 >> 3 is 1, so the coarsest level rests while the one below it
    // moves.
    ZnFocusCentres(0, 0, 15, 0, centres, scroll);
    EXPECT_FALSE(scroll[4]);
    EXPECT_TRUE(scroll[3]);
    // 16 and 31 both shift to 1: a move of 15 squares inside one coarse cell does not scroll level
    // 4.
    ZnFocusCentres(16, 0, 31, 0, centres, scroll);
    EXPECT_FALSE(scroll[4]);
    // A far move to a negative square clears the two low bits (floor to 4);
    // a near one divides by 4, truncating.
    ZnFocusCentres(100, 0, -5, 0, centres, scroll);
    EXPECT_EQ(centres[0][0], -8);
    ZnFocusCentres(-2, 0, -5, 0, centres, scroll);
    EXPECT_EQ(centres[0][0], -4);
}

TEST(ZnFades, InstanceFade)
{
    // The fade falls linearly from 1 at the visible distance to 0 at the level's fade end: (4416 -
    // 3208) / (4416 - 2000) = 0.5.
    struct Row { uint32_t level; float visible, distance, want; } rows[] = {
        {1, 2000.0f, 4416.0f, 0.0f}, {1, 2000.0f, 2000.0f, 1.0f}, {1, 2000.0f, 3208.0f, 0.5f},
        {4, 15360.0f, 15000.0f, 1.0f}, {2, 3000.0f, 9000.0f, 0.0f}, {3, 12288.0f, 12288.0f, 0.0f},
    };
    for (const Row& r : rows) EXPECT_FLOAT_EQ(ZnInstanceFade(r.level, r.visible, r.distance), r.want) << r.distance;
}

// 1.5 s of hiding at full opacity, then 2/s down to 0.2; once clear 0.5 s
// of waiting, then 4/s back up to 1 with the timer reset to 1.5.
TEST(ZnFades, SeeThrough)
{
    float t = 1.5f, o = 1.0f;
    // With an exact step the timer reaches 0 after exactly 12 calls, which allows the plain
    // equality checks below.
    const float dt = 0.125f;   // exact in binary
    std::vector<float> hiding, clear;
    for (int i = 0; i < 20; ++i) {
        ZnSeeThroughStep(&t, &o, true, dt);
        hiding.push_back(o);
    }
    // 12 steps use the timer, then 0.75, 0.5, 0.25, then 0.2.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(hiding[i], 1.0f) << i;
    EXPECT_EQ(hiding[12], 0.75f);
    EXPECT_EQ(hiding[13], 0.5f);
    EXPECT_EQ(hiding[14], 0.25f);
    // 0.25 less a further 0.25 would be 0, so this step is the one held at the floor of 0.2.
    EXPECT_FLOAT_EQ(hiding[15], 0.2f);
    EXPECT_FLOAT_EQ(hiding[19], 0.2f);
    EXPECT_EQ(t, 0.0f);
    for (int i = 0; i < 8; ++i) {
        ZnSeeThroughStep(&t, &o, false, dt);
        clear.push_back(o);
    }
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(clear[i], 0.2f) << i;
    // Four steps of 0.125 s make up the wait. The fifth adds 4 x 0.125 = 0.5 to 0.2, and the sixth
    // would reach 1.2 and is held at 1.
    EXPECT_FLOAT_EQ(clear[4], 0.7f);
    EXPECT_EQ(clear[5], 1.0f);
    EXPECT_EQ(t, 1.5f);
    // Drift past the range is brought back, not asserted.
    float t2 = 0.5f, o2 = 0.99f;
    // A single step of 10 s would add 40 to the opacity; the result must still be exactly 1.
    ZnSeeThroughStep(&t2, &o2, false, 10.0f);
    EXPECT_EQ(o2, 1.0f);
}

TEST(ZnPopulation, WorkSeed)
{
    // The seed is (((x << 4 ^ y) << 8 ^ a) << 12) ^ v in 32 bits. High bits of x are shifted out,
    // and y overlaps x from 16 on, so seeds repeat: cells (1, 0) and (0, 16) share one. A value of
    // -1 inverts all bits.
    struct Row { int32_t x, y; uint32_t a; int32_t v; uint32_t want; } rows[] = {
        {0, 0, 0, 0, 0u}, {1, 0, 0, 0, 0x1000000u}, {0, 1, 0, 0, 0x100000u}, {0, 0, 1, 0, 0x1000u},
        {0, 0, 0, 7, 7u}, {5, 3, 2, -1, ~((((5u << 4 ^ 3u) << 8) ^ 2u) << 12)},
        {0x7FFF, 0x7FFF, 4, 0x1234, ((((0x7FFFu << 4) ^ 0x7FFFu) << 8 ^ 4u) << 12) ^ 0x1234u},
    };
    for (const Row& r : rows) EXPECT_EQ(ZnWorkSeed(r.x, r.y, r.a, r.v), r.want) << r.x << "," << r.y;
}

TEST(ZnPopulation, PickModel)
{
    const float th[3] = {0.25f, 0.5f, 0.75f};
    RandomGen gen;
    for (uint32_t seed = 1; seed < 200; ++seed) {
        RandomSeed(&gen, seed);
        // Drawing from a copy leaves the generator itself where it was, so ZnPickModel sees the
        // same number that the expectation is worked out from.
        RandomGen copy = gen;
        const float t = RandomNextFloat(&copy);
        // Thresholds are inclusive upper bounds. A draw above the last one still picks the last
        // model, so the thresholds need not reach 1.
        const uint32_t want = t <= 0.25f ? 0 : t <= 0.5f ? 1 : 2;   // past 0.75: the last
        EXPECT_EQ(ZnPickModel(&gen, 3, th), want) << t;
    }
}

TEST(ZnPopulation, Orientation)
{
    const float pi = 3.14159265f;
    const Vec3 slope{0.6f, 0.0f, 0.8f};
    // Flag 8 faces along the horizontal part of the normal and ignores the angle, flag 4 stands
    // along the normal, and 0x20 leans part of the way. Without these bits the normal has no
    // effect and up is the world's, (0, 0, -1).
    struct Row { uint32_t flags; Vec3 n; float a; Vec3 fwd, up; } rows[] = {
        {8, slope, 1.0f, {1, 0, 0}, {0, 0, -1}},
        {8, {0, 0, 1}, pi / 2, {std::cos(pi / 2), 1, 0}, {0, 0, -1}},     // no horizontal part: default
        {4, {0, 0, 1}, pi / 2, {-1, std::cos(pi / 2), 0}, {0, 0, 1}},
        {4, slope, 0.0f, {0, 1, 0}, slope},
        {0x20, {0, 0, 1}, 0.0f, {0, -1, 0}, {0, 0, -1}},                  // up (0, 0, -0.3) normalised
        {0, slope, 0.0f, {0, 1, 0}, {0, 0, -1}},
        {0, slope, pi, {-1, std::sin(pi), 0}, {0, 0, -1}},
    };
    for (const Row& r : rows) {
        Vec3 f, u;
        ZnPlaceOrient(r.n, r.flags, r.a, &f, &u);
        EXPECT_NEAR(f.x, r.fwd.x, 1e-5f) << r.flags;
        EXPECT_NEAR(f.y, r.fwd.y, 1e-5f) << r.flags;
        EXPECT_NEAR(f.z, r.fwd.z, 1e-5f) << r.flags;
        EXPECT_NEAR(u.x, r.up.x, 1e-5f) << r.flags;
        EXPECT_NEAR(u.y, r.up.y, 1e-5f) << r.flags;
        EXPECT_NEAR(u.z, r.up.z, 1e-5f) << r.flags;
    }
    // Leaning: up is the normalised (0.35 n.xy, 0.35 n.z - 0.65).
    Vec3 f, u;
    ZnPlaceOrient(slope, 0x20, 0.0f, &f, &u);
    // This gives lx = 0.21 and lz = 0.28 - 0.65 = -0.37, a length of about 0.425 and so an up of
    // about (0.49, 0, -0.87).
    const float lx = 0.35f * 0.6f, lz = 0.35f * 0.8f - 0.65f, len = std::sqrt(lx * lx + lz * lz);
    EXPECT_NEAR(u.x, lx / len, 1e-5f);
    EXPECT_NEAR(u.z, lz / len, 1e-5f);
    // Forward has to be turned along with the lean. If it stayed horizontal the two axes could
    // stop being at right angles, and the quad would be sheared.
    EXPECT_NEAR(f.x * u.x + f.y * u.y + f.z * u.z, 0.0f, 1e-5f);
}

// The same scripted tests as the model's.
struct ScriptedHooks : ZnPlaceHooks {
    // Whole-number arithmetic on the truncated position, so that the Python model can repeat it
    // exactly. x from 0 to below 7 is outside, 7 to below 21 inside, and so on in strips of 21.
    bool Inside(float x, float, float) override { return (int32_t(x) / 7) % 3 != 0; }
    bool OverlapsCoarser(float, float y, float) override { return int32_t(y) % 5 == 0; }
    // Returns 2 to refuse, 1 for a shadowed place and 0 for a plain one; as in the real surface
    // test, only radii up to 76.8 can be in shadow. The normal is left unwritten, and none of the
    // compared fields depends on it.
    uint32_t Surface(float x, float y, float r, uint32_t flags, Vec3*) override
    {
        if (int32_t(x) % 11 == 0 || ((flags & 0x10) && int32_t(y) % 4 == 0))
            return 2;
        return r <= 76.8f ? uint32_t(int32_t(y) & 1) : 0u;
    }
};

const std::string& ModelTable()
{
    // Runs the script once for the process and keeps its text. A failed run gives an empty string,
    // which the sample-loop test reports as a failure instead of passing with no cases.
    static const std::string text = [] {
        trntest::ToolRun run(std::string("exec(open('") + KV_SOURCE_DIR +
                             "/Engine/Map/Tests/Zones/zn_pop_model.py').read())\n");
        return run.ok() ? run.Text("pop.txt") : std::string();
    }();
    return text;
}

TEST(ZnPopulation, SampleLoopMatchesModel)
{
    std::istringstream in(ModelTable());
    ASSERT_FALSE(ModelTable().empty()) << "zn_pop_model.py (python3 with numpy)";
    std::string word;
    size_t cases = 0, placed = 0;
    ScriptedHooks hooks;
    while (in >> word) {
        // Each case must begin with this word. If a field count ever differs between script and
        // reader, the parse stops here instead of comparing shifted numbers.
        ASSERT_EQ(word, "case");
        ZnPlaceItem item;
        uint32_t count, taken;
        in >> item.x >> item.y >> item.level >> item.value >> item.code >> item.radius >> item.density >>
            item.scaleVariation >> item.noise >> count;
        // item only points at these two vectors, so they have to live until both calls for the
        // case are done.
        std::vector<float> th(count);
        std::vector<uint32_t> flags(count);
        for (float& t : th) in >> t;
        for (uint32_t& f : flags) in >> f;
        in >> taken;
        item.modelCount = count;
        item.thresholds = th.data();
        item.flags = flags.data();
        uint32_t wantTaken, n;
        in >> word >> wantTaken >> n;
        // taken is both input and output: samples filled earlier go in and the new ones are added.
        // The second run needs the starting value again, or it would find its samples taken.
        const uint32_t takenBefore = taken;
        std::vector<ZnPlacement> got;
        ZnPlaceWorkItem(item, &taken, &hooks, &got);
        // Twice: the same cell always gives the same instances.
        std::vector<ZnPlacement> again;
        uint32_t taken2 = takenBefore;
        ZnPlaceWorkItem(item, &taken2, &hooks, &again);
        ++cases;
        EXPECT_EQ(taken, wantTaken) << "case " << cases;
        ASSERT_EQ(got.size(), n) << "case " << cases;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t k, m, s;
            float x, y, a, sc;
            in >> word >> k >> m >> s >> x >> y >> a >> sc;
            EXPECT_EQ(got[i].sample, k);
            EXPECT_EQ(got[i].model, m);
            EXPECT_EQ(got[i].shadow, s);
            // Exact equality is meant: both sides compute in 32-bit floats, so a change in the
            // order of operations shows up as a difference.
            EXPECT_EQ(got[i].x, x) << "case " << cases;
            EXPECT_EQ(got[i].y, y) << "case " << cases;
            EXPECT_EQ(got[i].angle, a);
            EXPECT_EQ(got[i].scale, sc);
            if (item.noise == 4) {
                const float size = ZnCellSize(item.level);
                // Noise type 4 does not scatter: the instance stands at the far end of the
                // 0.4-cell range. At level 0 with radius 5 that is 5 + (38.4 - 10) = 33.4 past the
                // sample's corner. The sum is not shortened, as that could round differently.
                const float off = item.radius + (0.4f * size - 2.0f * item.radius);
                EXPECT_EQ(x, float(item.x) * size + size * kZnSampleCorner[k][0] + off);
            }
            if (item.density == 0.0f)
                ADD_FAILURE() << "density 0 placed an instance";
        }
        placed += n;
        ASSERT_EQ(again.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(std::tie(again[i].x, again[i].y, again[i].model, again[i].angle, again[i].scale),
                      std::tie(got[i].x, got[i].y, got[i].model, got[i].angle, got[i].scale));
    }
    // Minimum counts, so that a cut-off or nearly empty table cannot pass as a match.
    EXPECT_GT(cases, 50u);
    EXPECT_GT(placed, 30u);
}

// Density 1 with noise type 4 and no test refusing fills every free sample;
// samples taken before are left alone.
TEST(ZnPopulation, FullDensityFillsFreeSamples)
{
    struct Accepting : ZnPlaceHooks {
        bool Inside(float, float, float) override { return true; }
        bool OverlapsCoarser(float, float, float) override { return false; }
        uint32_t Surface(float, float, float, uint32_t, Vec3*) override { return 0; }
    } hooks;
    const float th[1] = {1.0f};
    const uint32_t flags[1] = {0};
    // The mask has five bits, one a sample. A start of 0x05 leaves three free and 0x1F none; the
    // result must be 0x1F in each case.
    for (uint32_t before : {0u, 0x05u, 0x1Eu, 0x1Fu}) {
        ZnPlaceItem item;
        item.x = 12;
        item.y = 40;
        item.level = 2;
        item.value = 99;
        item.radius = 10.0f;
        item.density = 1.0f;
        item.noise = 4;
        item.modelCount = 1;
        item.thresholds = th;
        item.flags = flags;
        uint32_t taken = before;
        std::vector<ZnPlacement> got;
        ZnPlaceWorkItem(item, &taken, &hooks, &got);
        EXPECT_EQ(taken, 0x1Fu);
        EXPECT_EQ(got.size(), size_t(5 - __builtin_popcount(before)));
        // A placement on a bit that was set before would put a second instance on an occupied
        // sample.
        for (const ZnPlacement& p : got) EXPECT_EQ(before & (1u << p.sample), 0u);
    }
}

} // namespace

namespace {

TEST(ZnPools, RunsAreReusedByLength)
{
    ZnPools pools;
    ZnPoolsInit(&pools);
    // A run is the offset of its first record within the storage for that length. Lengths do not
    // share storage, so a and c can both be 0.
    const uint32_t a = ZnRunAlloc(&pools, 3);
    const uint32_t b = ZnRunAlloc(&pools, 3);
    const uint32_t c = ZnRunAlloc(&pools, 2);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(c, 0u);
    // Freed runs go on a list for their length and come back last in, first out. The records
    // themselves are not moved, so the offsets of other runs stay valid.
    ZnRunFree(&pools, 3, a);
    ZnRunFree(&pools, 3, b);
    EXPECT_EQ(ZnRunAlloc(&pools, 3), b);   // the last freed first
    EXPECT_EQ(ZnRunAlloc(&pools, 3), a);
    EXPECT_EQ(ZnRunAlloc(&pools, 3), 6u);  // list empty: appended
    // Length n is kept at index n - 1. Three distinct runs of 3 were ever needed, so 9 records
    // exist although five allocations were made.
    EXPECT_EQ(pools.byLength[2].records.size(), 9u);

    ZnInstance in[4];
    for (int i = 0; i < 4; ++i) in[i].position = Vec3{float(i), 2.0f * float(i), 0.0f};
    // Three bits are set in the mask for four instances: the count and the mask are stored apart,
    // and neither is worked out from the other.
    const uint32_t word = ZnCellStore(&pools, in, 4, 0x0B);
    EXPECT_EQ(ZnCellCount(word), 4u);
    EXPECT_EQ(ZnCellTaken(word), 0x0Bu);
    uint32_t n = 0;
    const ZnInstance* out = ZnCellInstances(&pools, word, &n);
    ASSERT_EQ(n, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].position.y, 2.0f * float(i));
    // The zero word is an empty cell: no instances, and n is written as 0 so that a loop over it
    // does nothing.
    EXPECT_EQ(ZnCellInstances(&pools, 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
}

struct Coverage : ::testing::Test {
    ZnZoneSet set;
    ZnDefs defs;
    void SetUp() override
    {
        ZnDefsInit(&defs);
        ZnZoneSetInit(&set, kMap, false);
    }
    void TearDown() override
    {
        // Destroying the zones takes the definitions as an argument, so it has to come before the
        // definitions are destroyed.
        ZnZoneSetDestroy(&set, &defs);
        ZnDefDestroyAll(&defs);
    }
};

TEST_F(Coverage, LevelCellsAgainstTheCoverageCodes)
{
    // 100..700 a side: squares 0 and 3 cross its edges, 1 and 2 lie inside.
    const std::vector<Vec2> v{{100, 100}, {100, 700}, {700, 700}, {700, 100}};
    const ZnZone* big = ZnZoneAdd(&set, &defs, 0, 4, v.data(), 1, 0.0f, nullptr);
    ASSERT_EQ(ZnCoverageCode(&set, big, 1, 1), 3u);
    // Coverage is kept in squares of 192 units: 3 wholly inside, 1 partial, 0 outside. Level-0
    // cell (0, 0) spans 0 to 96, clear of the zone, but gets 1 from its square. A level-2 cell
    // joins 2 x 2 squares and is 3 only if all four are.
    struct Row { uint32_t level; int32_t x, y; uint32_t want; } rows[] = {
        {0, 2, 2, 3}, {0, 3, 5, 3}, {0, 0, 0, 1}, {0, 7, 2, 1}, {1, 1, 1, 3}, {1, 2, 1, 3},
        {1, 3, 3, 1}, {1, 9, 9, 0}, {2, 0, 0, 1}, {2, 1, 1, 1}, {3, 0, 0, 1}, {4, 5, 5, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(ZnCoverageTest(&set, big, r.level, r.x, r.y), r.want) << r.level << ":" << r.x;
}

TEST_F(Coverage, RangeEndingInsideTheCellIsPartial)
{
    // A zone whose stored range is the one square (0, 0), wholly inside.
    const uint8_t bytes[1] = {0xC0};
    ZnCoverageSet(&set, 1, bytes);
    const std::vector<Vec2> v{{10, 10}, {10, 150}, {150, 150}, {150, 10}};
    // The stored range decides and not the outline: the polygon from 10 to 150 does not fill the
    // square of 192, yet the square counts as wholly inside.
    const ZnStoredCover stored{0, {0, 0, 1, 1}};
    const ZnZone* z = ZnZoneAdd(&set, &defs, 0, 4, v.data(), 1, 0.0f, &stored);
    EXPECT_EQ(ZnCoverageTest(&set, z, 0, 0, 0), 3u);
    EXPECT_EQ(ZnCoverageTest(&set, z, 0, 1, 1), 3u);
    EXPECT_EQ(ZnCoverageTest(&set, z, 1, 0, 0), 3u);
    // One covered square out of the four under this cell. Squares beyond the stored range count as
    // outside, which pulls the cell down to partial.
    EXPECT_EQ(ZnCoverageTest(&set, z, 2, 0, 0), 1u);
    EXPECT_EQ(ZnCoverageTest(&set, z, 0, 2, 0), 0u);
}

} // namespace

namespace {

TEST(ZnAtlas, SizeFix)
{
    // The sizes that survive are between once and twice as wide as high. 64 x 16 is too wide, 32 x
    // 64 too tall, 4 x 4 too small and 600 x 300 too large; 100 x 60 shows that a power of two is
    // not asked for.
    struct Row { uint32_t w, h, ww, wh; } rows[] = {
        {600, 300, 8, 8}, {64, 16, 8, 8}, {512, 256, 512, 256}, {64, 64, 64, 64},
        {32, 64, 8, 8}, {4, 4, 8, 8}, {2048, 1024, 8, 8}, {100, 60, 100, 60},
    };
    for (const Row& r : rows) {
        uint32_t w = r.w, h = r.h;
        ZnCoverSizeFix(&w, &h);
        EXPECT_EQ(w, r.ww) << r.w << "x" << r.h;
        EXPECT_EQ(h, r.wh) << r.w << "x" << r.h;
    }
}

TEST(ZnAtlas, PackSizes)
{
    // The budget is one 2048 x 1024 atlas, and even an 8 x 8 texture on top of a full one fails.
    // Otherwise the atlas grows by doubling the width, then the height: one 8 x 8 needs 8 x 8, two
    // need 16 x 8 and three need 16 x 16.
    struct Row { std::vector<uint32_t> sizes; uint32_t w, h; bool ok; } rows[] = {
        {{2048, 1024}, 2048, 1024, true},
        {{1024, 1024, 1024, 1024}, 2048, 1024, true},
        {{1024, 1024}, 1024, 1024, true},
        {{8, 8}, 8, 8, true},
        {{8, 8, 8, 8}, 16, 8, true},
        {{8, 8, 8, 8, 8, 8}, 16, 16, true},
        {{64, 64, 32, 32, 16, 8}, 128, 64, true},
        {{2048, 1024, 2048, 1024}, 8, 8, false},
        {{2048, 1024, 8, 8}, 8, 8, false},
    };
    for (const Row& r : rows) {
        zntest::LogCatch log;
        std::vector<ZnRect> rects;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(ZnAtlasPack(uint32_t(r.sizes.size() / 2), r.sizes.data(), &rects, &w, &h), r.ok);
        EXPECT_EQ(w, r.w) << r.sizes.size();
        EXPECT_EQ(h, r.h) << r.sizes.size();
        EXPECT_EQ(log.Count("Maximum groundcover texture budget exceeded", 2), r.ok ? 0u : 1u);
        // On failure the size falls back to 8 x 8 and the rectangles have no area, so using them
        // anyway would copy nothing.
        if (!r.ok)
            for (const ZnRect& q : rects) EXPECT_EQ(q.w * q.h, 0);
    }
    // The halving: two 1024 x 1024 side by side, then 1024 x 512 ones stacked.
    const uint32_t sizes[6] = {1024, 512, 1024, 1024, 1024, 512};
    std::vector<ZnRect> rects;
    uint32_t w, h;
    ASSERT_TRUE(ZnAtlasPack(3, sizes, &rects, &w, &h));
    EXPECT_EQ(std::tie(rects[1].x, rects[1].y), std::make_tuple(0, 0));
    EXPECT_EQ(std::tie(rects[0].x, rects[0].y), std::make_tuple(1024, 0));
    EXPECT_EQ(std::tie(rects[2].x, rects[2].y), std::make_tuple(1024, 512));
}

// Random sets of the sixteen texture sizes within the budget: every
// rectangle lies in the atlas and no two overlap.
TEST(ZnAtlas, PackedRectanglesAreDisjoint)
{
    RandomGen gen;
    RandomSeed(&gen, 2024);
    int packed = 0;
    for (int round = 0; round < 200; ++round) {
        const uint32_t n = 1 + RandomNextState(&gen) % 12;
        std::vector<uint32_t> sizes;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = RandomNextState(&gen) % 13;
            // k steps through widths and heights in turn: 0 is 8 x 8, 1 is 16 x 8, 2 is 16 x 16,
            // up to 12 for 512 x 512. The width is thus equal to the height or twice it.
            sizes.push_back(8u << ((k + 1) / 2));
            sizes.push_back(8u << (k / 2));
        }
        std::vector<ZnRect> r;
        uint32_t w, h;
        // Catches the budget message of the rounds that do not fit, which are skipped and not
        // counted as failures.
        zntest::LogCatch log;
        if (!ZnAtlasPack(n, sizes.data(), &r, &w, &h))
            continue;
        ++packed;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_GE(r[i].x, 0);
            EXPECT_GE(r[i].y, 0);
            EXPECT_LE(uint32_t(r[i].x + r[i].w), w);
            EXPECT_LE(uint32_t(r[i].y + r[i].h), h);
            for (uint32_t j = 0; j < i; ++j) {
                // Touching edges are allowed, hence <= and not <; a pair is apart if it is
                // separated along at least one axis.
                const bool apart = r[i].x + r[i].w <= r[j].x || r[j].x + r[j].w <= r[i].x ||
                                   r[i].y + r[i].h <= r[j].y || r[j].y + r[j].h <= r[i].y;
                EXPECT_TRUE(apart) << "round " << round << ": " << i << " and " << j;
            }
        }
    }
    // Without this the test would pass even if the packer refused every set.
    EXPECT_GT(packed, 100);
}

TEST(ZnAtlas, EntryUvAndQuadRows)
{
    float uv[2][3];
    // The first row is scaled by the atlas width and the second by its height: 512 / 1024 = 0.5
    // and 256 / 1024 = 0.25, then 256 / 512 = 0.5 and 128 / 512 = 0.25.
    ZnAtlasEntryUv(ZnRect{512, 256, 256, 128}, 1024, 512, uv);
    const float want[2][3] = {{0.5f, 0.0f, 0.25f}, {0.0f, 0.5f, 0.25f}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(uv[i][j], want[i][j]);
    // F = y, U = -z (the world's up): R = F x U = (-1, 0, 0).
    float rows[3][4];
    // These axes give the identity rotation, so a swapped or negated axis shows up directly, and
    // the position lands in the fourth column.
    ZnQuadRows(Vec3{10, 20, 30}, Vec3{0, 1, 0}, Vec3{0, 0, -1}, rows);
    const float q[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(rows[i][j] + 0.0f, q[i][j]) << i << "," << j;
}

TEST(ZnClusters, BlockAlpha)
{
    // Full up to 1440, then linear to 0 at 2208, the fade end of level 0. At 1824 half of the 768
    // units remain, which is 127.5, and at 2016 a quarter, 63.75; the ranges accept either
    // rounding.
    struct Row { float d; uint32_t lo, hi; } rows[] = {
        {0.0f, 255, 255}, {1440.0f, 255, 255}, {1824.0f, 127, 128}, {2208.0f, 0, 0}, {2208.5f, 0, 0}, {5000.0f, 0, 0},
        {2016.0f, 63, 64},
    };
    for (const Row& r : rows) {
        const uint32_t a = ZnBlockAlpha(r.d);
        EXPECT_GE(a, r.lo) << r.d;
        EXPECT_LE(a, r.hi) << r.d;
    }
}

TEST(ZnClusters, SwayAndConstants)
{
    // 6 + 0.5 x 1 = 6.5 passes 2 pi and wraps to about 0.217. The other two rows stay below it and
    // must come back unwrapped.
    EXPECT_FLOAT_EQ(ZnSwayAdvance(6.0f, 0.5f, 1.0f), 6.5f - 6.2831855f);
    EXPECT_FLOAT_EQ(ZnSwayAdvance(1.0f, 0.0f, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(ZnSwayAdvance(0.25f, 0.1f, 2.0f), 0.45f);
    // The cosine is an approximation and is checked over one period, -pi to pi, at 1001 points
    // including both ends.
    for (int i = 0; i <= 1000; ++i) {
        const float x = -3.1415927f + 6.2831855f * float(i) / 1000.0f;
        EXPECT_NEAR(ZnSwayCos(x), std::cos(double(x)), 1e-3) << x;
    }
    // The index in this table is the register number, so a name that moves would send a constant
    // to another register.
    EXPECT_STREQ(g_znClusterConstNames[3], "znAfs");
    EXPECT_STREQ(g_znClusterConstNames[16], "grTexTrans0T1");
    EXPECT_EQ(kZnConst1[0], 6.2831855f);
    EXPECT_EQ(kZnConst3[0], 0.15915494f);
}

} // namespace

namespace {

// A population over one layer a level, through the real sample loop with
// every test passing but the coarser-level one, which asks the map.
struct LoopSource : ZnCellSource, ZnPlaceHooks {
    // The overlap test queries the map that is being filled, so this must be set before the first
    // view move.
    ZnMap* map = nullptr;
    ZnLayer layers[5]{};
    float thresholds[2] = {0.5f, 1.0f};
    uint32_t flags[2] = {0, 0x800};
    size_t populated = 0, released = 0;
    // The cell now being populated. The sample loop's callback gets only a position and a radius,
    // so Populate leaves the level and the cell here for OverlapsCoarser.
    uint32_t level = 0;
    int32_t cx = 0, cy = 0;
    LoopSource()
    {
        for (uint32_t i = 0; i < 5; ++i) {
            layers[i].level = i;
            // Radius and clearance double with each level: 3 and 4 units at level 0, 48 and 64 at
            // level 4.
            layers[i].radius = 3.0f * float(1 << i);
            layers[i].clearance = 4.0f * float(1 << i);
            layers[i].density = 0.7f;
            layers[i].scaleVariation = 0.25f;
            layers[i].noise = i % 4;
            layers[i].modelCount = 2;
        }
    }
    uint32_t Populate(uint32_t a, int32_t x, int32_t y, ZnInstance out[5], uint32_t* taken) override
    {
        ++populated;
        ZnPlaceItem item;
        item.x = x;
        item.y = y;
        item.level = a;
        item.value = 4242;
        item.radius = layers[a].radius;
        item.density = layers[a].density;
        item.scaleVariation = layers[a].scaleVariation;
        item.noise = layers[a].noise;
        item.modelCount = 2;
        item.thresholds = thresholds;
        item.flags = flags;
        // Has to be set before ZnPlaceWorkItem, which calls back into OverlapsCoarser; otherwise
        // the test would look around the previous cell.
        level = a;
        cx = x;
        cy = y;
        std::vector<ZnPlacement> placed;
        ZnPlaceWorkItem(item, taken, this, &placed);
        for (size_t i = 0; i < placed.size(); ++i) {
            out[i] = ZnInstance{};
            out[i].level = uint8_t(a);
            out[i].modelIndex = uint8_t(placed[i].model);
            // Scale and angle travel in the z of the position and the x of forward, fields that
            // Snapshot prints, so a change in either is noticed without a wider format.
            out[i].position = Vec3{placed[i].x, placed[i].y, placed[i].scale};
            out[i].forward = Vec3{placed[i].angle, 0.0f, 0.0f};
            out[i].layer = &layers[a];
        }
        return uint32_t(placed.size());
    }
    void Release(ZnInstance*, uint32_t) override { ++released; }
    bool Inside(float, float, float) override { return true; }
    bool OverlapsCoarser(float x, float y, float r) override
    {
        return ZnOverlapsCoarser(map, x, y, r, level, cx, cy) != 0;
    }
    uint32_t Surface(float, float, float, uint32_t, Vec3*) override { return 0; }
};

// Every instance of every window, as text, in level and cell order.
std::string Snapshot(ZnMap* map)
{
    // Numbers are printed with the stream's default of six significant digits, so differences
    // smaller than that do not show. Each line starts with its level, which the tests use to
    // search for levels.
    std::ostringstream s;
    for (uint32_t i = 0; i < ZN_LEVELS; ++i) {
        const ZnLevel& l = map->levels[i];
        for (int32_t y = l.window[1]; y < l.window[3]; ++y)
            for (int32_t x = l.window[0]; x < l.window[2]; ++x) {
                uint32_t n, taken;
                const ZnInstance* in = ZnMapCell(map, i, x, y, &n, &taken);
                for (uint32_t k = 0; k < n; ++k)
                    s << i << ' ' << x << ' ' << y << ' ' << taken << ' ' << in[k].position.x << ' '
                      << in[k].position.y << ' ' << in[k].position.z << ' ' << in[k].forward.x << ' '
                      << int(in[k].modelIndex) << '\n';
            }
    }
    return s.str();
}

constexpr float kSmallMap[4] = {0.0f, 0.0f, 24576.0f, 24576.0f};

TEST(ZnMapView, FlyOverIsRepeatableAndReentryRestoresCells)
{
    std::vector<std::string> runs[2];
    for (auto& frames : runs) {
        LoopSource source;
        ZnMap map;
        source.map = &map;
        ZnMapInit(&map, kSmallMap, 0, &source);
        for (uint32_t i = 0; i < ZN_LEVELS; ++i) EXPECT_TRUE(ZnLevelWindowEmpty(&map.levels[i]));
        // Out along x at 600 units a step, then back to the start.
        for (int step = 0; step < 24; ++step) {
            // Steps 0 to 11 run from 3000 to 9600 and steps 12 to 23 run back, so steps s and 23 -
            // s share a focus.
            const float x = 3000.0f + 600.0f * float(step < 12 ? step : 23 - step);
            // Step 12 stands where step 11 stood: no change.
            EXPECT_EQ(ZnMapMoveView(&map, Vec3{x, 5000.0f, 0.0f}, Vec3{x - 300.0f, 5000.0f, -400.0f}), step != 12);
            frames.push_back(Snapshot(&map));
        }
        // Back at step 11's focus after step 12: the same cells as then.
        EXPECT_EQ(frames[12], frames[11]);
        // The cells left on the way out were released and filled anew on the way back. Equal text
        // shows that their content depends on the cell and the view, not on the path taken.
        EXPECT_EQ(frames[23], frames[0]);
        EXPECT_GT(source.released, 0u);
        EXPECT_NE(frames[0].find("\n4 "), std::string::npos);
        ZnMapDestroy(&map);
        for (uint32_t i = 0; i < ZN_LEVELS; ++i) EXPECT_TRUE(ZnLevelWindowEmpty(&map.levels[i]));
    }
    // Each run has its own map and source, so equality also rules out state carried from one run
    // to the next.
    EXPECT_EQ(runs[0], runs[1]);
    // Repopulating every window gives the same instances.
    LoopSource source;
    ZnMap map;
    source.map = &map;
    ZnMapInit(&map, kSmallMap, 0, &source);
    ZnMapMoveView(&map, Vec3{9000.0f, 9000.0f, 0.0f}, Vec3{9000.0f, 8000.0f, -500.0f});
    const std::string before = Snapshot(&map);
    ZnMapRepopulate(&map);
    EXPECT_EQ(Snapshot(&map), before);
    // The camera alone moving changes the view but no cell.
    const size_t populated = source.populated;
    EXPECT_TRUE(ZnMapMoveView(&map, Vec3{9000.0f, 9000.0f, 0.0f}, Vec3{9000.0f, 8500.0f, -500.0f}));
    // The distance is from camera to focus: 500 along y and 500 in height, about 707.1.
    EXPECT_FLOAT_EQ(map.distance, std::sqrt(500.0f * 500.0f + 500.0f * 500.0f));
    EXPECT_FALSE(ZnMapMoveView(&map, Vec3{9000.0f, 9000.0f, 0.0f}, Vec3{9000.0f, 8500.0f, -500.0f}));
    // Only the focus decides which cells are filled; the counter proves that the camera's move
    // populated none, even briefly.
    EXPECT_EQ(source.populated, populated);
    ZnMapDestroy(&map);
}

// No instance of a finer level stands within a coarser one's clearance.
TEST(ZnMapView, FinerInstancesKeepClearOfCoarserOnes)
{
    LoopSource source;
    ZnMap map;
    source.map = &map;
    ZnMapInit(&map, kSmallMap, 0, &source);
    ZnMapMoveView(&map, Vec3{6000.0f, 6000.0f, 0.0f}, Vec3{6000.0f, 5000.0f, -500.0f});
    size_t checked = 0;
    // Stops at level 3, because level 4 has nothing coarser to keep clear of.
    for (uint32_t a = 0; a < 4; ++a) {
        const ZnLevel& fine = map.levels[a];
        for (int32_t y = fine.window[1]; y < fine.window[3]; ++y)
            for (int32_t x = fine.window[0]; x < fine.window[2]; ++x) {
                uint32_t n, taken;
                const ZnInstance* in = ZnMapCell(&map, a, x, y, &n, &taken);
                for (uint32_t k = 0; k < n; ++k) {
                    // The coarser cells the test looks at hold nothing too close.
                    EXPECT_EQ(ZnOverlapsCoarser(&map, in[k].position.x, in[k].position.y, in[k].layer->radius, a, x, y),
                              0u);
                    ++checked;
                }
            }
    }
    // Makes sure that instances were really examined; an empty view would pass the loop untouched.
    EXPECT_GT(checked, 100u);
    ZnMapDestroy(&map);
}

TEST(ZnMapView, OverlapLooksAtTheHalvedCellAndItsNeighbour)
{
    struct One : ZnCellSource {
        ZnLayer layer{};
        uint32_t Populate(uint32_t a, int32_t x, int32_t y, ZnInstance out[5], uint32_t* taken) override
        {
            // Level 1 cell (10, 10): samples 0 and 1; cell (10, 9): sample 0.
            if (a != 1 || x != 10 || (y != 10 && y != 9))
                return 0;
            const float s = 192.0f;
            out[0] = ZnInstance{};
            // Sample 0 stands at 0.6 and 0.8 of the cell plus 20 units, so in cell (10, 10) at
            // about (2055.2, 2093.6).
            out[0].position = Vec3{x * s + 0.6f * s + 20.0f, y * s + 0.8f * s + 20.0f, 0.0f};
            out[0].layer = &layer;
            if (y == 9) {
                *taken = 1;
                return 1;
            }
            out[1] = out[0];
            // Sample 1 stands at 0.8 and 0.2 of the cell, about (2093.6, 1978.4). It is the second
            // record only because sample 0 is taken too, so the lookup has to go through the mask.
            out[1].position = Vec3{x * s + 0.8f * s + 20.0f, y * s + 0.2f * s + 20.0f, 0.0f};
            *taken = 3;
            return 2;
        }
    } source;
    // With a tested radius of 5 the limit is 35 units: the rows at 20 and 30 units overlap and the
    // one at 40 does not.
    source.layer.clearance = 30.0f;
    ZnMap map;
    ZnMapInit(&map, kSmallMap, 0, &source);
    ZnMapMoveView(&map, Vec3{2000.0f, 2000.0f, 0.0f}, Vec3{2000.0f, 1000.0f, -500.0f});
    const float s = 192.0f;
    const float a0x = 10 * s + 0.6f * s + 20.0f, a0y = 10 * s + 0.8f * s + 20.0f;
    const float b0x = 10 * s + 0.6f * s + 20.0f, b0y = 9 * s + 0.8f * s + 20.0f;
    const float a1x = 10 * s + 0.8f * s + 20.0f, a1y = 10 * s + 0.2f * s + 20.0f;
    // Level-0 cell (21, 21) halves to (10, 10). Which neighbour is also looked at depends on
    // whether x and y are even, as only some quarters of a coarse cell can be reached by a sample
    // that hangs over from next door.
    struct Row { float x, y, r; int32_t cx, cy; uint32_t want; } rows[] = {
        {a0x + 20.0f, a0y, 5.0f, 21, 21, 1},          // in the halved cell
        {a0x + 40.0f, a0y, 5.0f, 21, 21, 0},          // beyond clearance + r
        {b0x, b0y + 30.0f, 5.0f, 21, 20, 1},          // x odd, y even: sample 0 of the cell below
        {b0x, b0y + 30.0f, 5.0f, 20, 21, 0},          // x even, y odd: no neighbour looked at
        {a1x + 30.0f, a1y, 5.0f, 22, 20, 1},          // both even: sample 1 of the cell to the left (second record)
        {a1x + 30.0f, a1y, 5.0f, 23, 20, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ZnOverlapsCoarser(&map, r.x, r.y, r.r, 0, r.cx, r.cy), r.want) << r.cx << "," << r.cy;
    ZnMapDestroy(&map);
}

} // namespace

namespace {

// Ground of one surface word and one height everywhere, a fixed normal
// and shadow; records the vertices asked.
struct FlatGround : ZnGround {
    uint32_t surface = 0;
    float height = 0.0f;
    Vec3 normal{0.0f, 0.0f, -1.0f};
    bool shadow = false;
    // A set, so a vertex that is asked for twice counts once and the order of the queries does not
    // matter.
    std::set<std::pair<uint32_t, uint32_t>> asked;
    uint32_t Surface(uint32_t c, uint32_t r) override
    {
        asked.insert({c, r});
        return surface;
    }
    float Height(uint32_t, uint32_t) override { return height; }
    Vec3 Normal(float, float) override { return normal; }
    bool InShadow(float, float) override { return shadow; }
    float Altitude(float, float) override { return height; }
};

TEST(ZnSurface, RulesAgainstGrounds)
{
    const float rect[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
    // Angles on either side of the two slope limits: 0.535 and 0.50 rad are about 30.7 and 28.6
    // degrees, 1.07 and 1.02 rad about 61.3 and 58.4.
    const float s30 = std::sin(0.535f), c30 = std::cos(0.535f);   // 30.7 degrees: past the limit of 30.02
    const float s29 = std::sin(0.50f), c29 = std::cos(0.50f);
    const float s61 = std::sin(1.07f), c61 = std::cos(1.07f);
    const float s59 = std::sin(1.02f), c59 = std::cos(1.02f);
    // The result is 0 to place, 1 to place in shadow and 2 to refuse. Each row changes little from
    // the plain case, so a failure points at one rule. The limits with zone height 100: 84 by
    // default, 220 under 0x100 and 100 under 0xC0.
    struct Row {
        const char* what;
        float x, y, r;
        uint32_t surface;
        float height, zone;
        Vec3 n;
        bool shadow;
        uint32_t flags, want;
    } rows[] = {
        {"outside the map", 3072.0f, 100.0f, 5.0f, 0, 0.0f, 100.0f, {0, 0, -1}, false, 0, 2},
        {"plain ground below the zone height - 16", 500.0f, 500.0f, 5.0f, 0, 0.0f, 100.0f, {0, 0, -1}, false, 0, 0},
        {"ground above zone height - 16", 500.0f, 500.0f, 5.0f, 0, 90.0f, 100.0f, {0, 0, -1}, false, 0, 2},
        {"bit 0 skips heights", 500.0f, 500.0f, 5.0f, 0, 90.0f, 100.0f, {0, 0, -1}, false, 1, 0},
        {"0x100: below zone + 120", 500.0f, 500.0f, 5.0f, 0, 200.0f, 100.0f, {0, 0, -1}, false, 0x100, 2},
        {"0x100: not below zone + 120", 500.0f, 500.0f, 5.0f, 0, 220.0f, 100.0f, {0, 0, -1}, false, 0x100, 0},
        {"0xC0: below the zone", 500.0f, 500.0f, 5.0f, 0, 99.0f, 100.0f, {0, 0, -1}, false, 0x40, 2},
        {"0xC0: at the zone", 500.0f, 500.0f, 5.0f, 0, 100.0f, 100.0f, {0, 0, -1}, false, 0x80, 0},
        {"surface bit 1 without 0x200", 500.0f, 500.0f, 5.0f, 2, 0.0f, 100.0f, {0, 0, -1}, false, 0, 2},
        {"surface bit 1 with 0x200", 500.0f, 500.0f, 5.0f, 2, 0.0f, 100.0f, {0, 0, -1}, false, 0x200, 0},
        {"0x400 needs surface bit 6", 500.0f, 500.0f, 5.0f, 0, 0.0f, 100.0f, {0, 0, -1}, false, 0x400, 2},
        {"0x400 with surface bit 6", 500.0f, 500.0f, 5.0f, 0x40, 0.0f, 100.0f, {0, 0, -1}, false, 0x400, 0},
        {"0x10: 29 degrees", 500.0f, 500.0f, 5.0f, 0, 0.0f, 100.0f, {s29, 0, -c29}, false, 0x10, 0},
        {"0x10: 30 degrees", 500.0f, 500.0f, 5.0f, 0, 0.0f, 100.0f, {s30, 0, -c30}, false, 0x10, 2},
        {"8: 59 degrees", 500.0f, 500.0f, 5.0f, 0, 0.0f, 100.0f, {0, s59, -c59}, false, 8, 2},
        {"8: 61 degrees", 500.0f, 500.0f, 5.0f, 0, 0.0f, 100.0f, {0, s61, -c61}, false, 8, 0},
        {"shadow, radius 76.8", 500.0f, 500.0f, 76.8f, 0, 0.0f, 100.0f, {0, 0, -1}, true, 0, 1},
        {"shadow, radius 80", 500.0f, 500.0f, 80.0f, 0, 0.0f, 100.0f, {0, 0, -1}, true, 0, 0},
    };
    for (const Row& r : rows) {
        // A new ground for each row, so neither settings nor the recorded vertices carry over.
        FlatGround g;
        g.surface = r.surface;
        g.height = r.height;
        g.normal = r.n;
        g.shadow = r.shadow;
        Vec3 n;
        EXPECT_EQ(ZnPlaceSurfaceTest(rect, &g, r.x, r.y, r.r, r.zone, r.flags, &n), r.want) << r.what;
    }
    // The footprint: columns 5 and 6 and rows 26 and 27 (from the top) of a
    // point at (500, 500) of radius 5 (x 495..601, y 399..505).
    FlatGround g;
    Vec3 n;
    ZnPlaceSurfaceTest(rect, &g, 500.0f, 500.0f, 5.0f, 100.0f, 0, &n);
    std::set<std::pair<uint32_t, uint32_t>> want;
    // Rows count down from the top edge: (3072 - 505) / 96 is 26.7 and (3072 - 399) / 96 is 27.8,
    // hence rows 26 and 27. Likewise 495 / 96 and 601 / 96 give columns 5 and 6.
    for (uint32_t c = 5; c < 7; ++c)
        for (uint32_t r = 26; r < 28; ++r) want.insert({c, r});
    EXPECT_EQ(g.asked, want);
}

} // namespace

namespace {

// Zones of two definitions over a flat ground, populated through the map.
TEST(ZnPopulate, ZonesPopulateTheirCellsOnly)
{
    Zones* zones = ZnCreate(kSmallMap, 0);
    ASSERT_NE(zones, nullptr);
    // Layers of radius 5, 15, 30, 60 and 100: levels 0-4.
    const ZnLayerDesc layers[5] = {{0, 5.0f, 6.0f, 1.0f, 0.0f, 4, 1},  {0, 15.0f, 20.0f, 0.8f, 0.25f, 0, 1},
                                   {0, 30.0f, 40.0f, 0.8f, 0.0f, 1, 1}, {0, 60.0f, 70.0f, 1.0f, 0.5f, 4, 1},
                                   {0, 100.0f, 120.0f, 1.0f, 0.0f, 4, 1}};
    const float thresholds[5] = {1, 1, 1, 1, 1};
    const uint32_t flags[5] = {0, 0x800, 0, 0x41, 0};   // level 3: no height test, the zone's height
    const char16_t names[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0e.mdl\0";
    ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, 5, layers, thresholds, flags, names);
    ASSERT_NE(def, nullptr);
    // The level is derived from the radius when the definition is made. The per-level checks below
    // use the layer index as the level, so this must hold first.
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(def->layers[i].level, i);
    const std::vector<Vec2> square{{2000, 2000}, {2000, 7000}, {7000, 7000}, {7000, 2000}};
    ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, 4, square.data(), 7, -50.0f, nullptr);
    ASSERT_NE(zone, nullptr);
    ZnZonePlace(&zones->set, zone);

    std::string snapshots[2];
    for (std::string& snap : snapshots) {
        FlatGround ground;
        // The zone stands at -50, so the default limit is -66 and ground at -100 passes it.
        ground.height = -100.0f;   // below the zone height - 16
        ZnMap map;
        ZnPopulation pop;
        // The population refers to the zones, the map and the ground; all three are set before
        // ZnMapInit receives it, and the ground is declared first so that it outlives the map.
        pop.zones = zones;
        pop.map = &map;
        pop.ground = &ground;
        ZnMapInit(&map, kSmallMap, 0, &pop);
        ZnMapMoveView(&map, Vec3{4500.0f, 4500.0f, 0.0f}, Vec3{4500.0f, 4000.0f, -500.0f});
        snap = Snapshot(&map);
        size_t perLevel[5] = {}, overhang = 0;
        for (uint32_t a = 0; a < ZN_LEVELS; ++a) {
            const ZnLevel& l = map.levels[a];
            for (int32_t y = l.window[1]; y < l.window[3]; ++y)
                for (int32_t x = l.window[0]; x < l.window[2]; ++x) {
                    uint32_t n, taken;
                    const ZnInstance* in = ZnMapCell(&map, a, x, y, &n, &taken);
                    for (uint32_t k = 0; k < n; ++k) {
                        ++perLevel[a];
                        const Vec3& p = in[k].position;
                        // Inside the zone, but for the samples that reach up to 0.2
                        // cell past a wholly covered cell's right or top edge.
                        const float over = 0.2f * ZnCellSize(a);
                        if (!ZnZoneContains(&zones->set, zone, Vec2{p.x, p.y})) {
                            EXPECT_TRUE((p.x > 7000.0f && p.x <= 7000.0f + over && p.y >= 2000.0f) ||
                                        (p.y > 7000.0f && p.y <= 7000.0f + over && p.x >= 2000.0f))
                                << a << ": " << p.x << "," << p.y;
                            ++overhang;
                        }
                        EXPECT_EQ(p.z, a == 3 ? -50.0f : -100.0f);   // flag 0x40: the zone's height
                        // The instance points at the definition's own layer and not at a copy, so
                        // the definition has to stay alive while cells hold instances.
                        EXPECT_EQ(in[k].layer, &def->layers[a]);
                    }
                }
        }
        for (uint32_t a = 0; a < ZN_LEVELS; ++a) EXPECT_GT(perLevel[a], 0u) << a;
        // Keeps the overhang an exception: fewer than one instance in ten may stand outside the
        // zone.
        EXPECT_LT(overhang * 10, perLevel[0] + perLevel[1] + perLevel[2] + perLevel[3] + perLevel[4]);
        ZnMapDestroy(&map);
    }
    EXPECT_EQ(snapshots[0], snapshots[1]);
    ZnDestroy(zones);
}

} // namespace

namespace {

// The entries the map's view calls, on a Zones object without terrain: the
// instances stand at the zone's height; the post-import step repopulates
// the same instances; destroying the object frees the cells.
TEST(ZnPopulate, ViewEntriesOfTheZonesObject)
{
    Zones* zones = ZnCreate(kSmallMap, 0);
    ASSERT_NE(zones, nullptr);
    // Radii 15 and 60 fall on levels 1 and 3. Levels 0 and 2 have no layer and must stay empty,
    // which the searches in the snapshot rely on.
    const ZnLayerDesc layers[2] = {{0, 15.0f, 20.0f, 1.0f, 0.0f, 4, 1}, {0, 60.0f, 70.0f, 1.0f, 0.0f, 4, 1}};
    const float thresholds[2] = {1, 1};
    const uint32_t flags[2] = {0, 0};
    const char16_t names[] = u"a.mdl\0b.mdl\0";
    ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, 2, layers, thresholds, flags, names);
    const std::vector<Vec2> square{{3000, 3000}, {3000, 6000}, {6000, 6000}, {6000, 3000}};
    ZnZone* zone = ZnZoneAdd(&zones->set, &zones->defs, def->id, 4, square.data(), 3, -20.0f, nullptr);
    ZnZonePlace(&zones->set, zone);
    const float focus[3] = {4500.0f, 4500.0f, 0.0f}, camera[3] = {4500.0f, 4000.0f, -600.0f};
    EXPECT_TRUE(ZnUpdateView(zones, focus, camera));
    // The same focus and camera again: nothing changed, so the result is false.
    EXPECT_FALSE(ZnUpdateView(zones, focus, camera));
    ZnMap* map = ZnViewMap(zones);
    ASSERT_NE(map, nullptr);
    const std::string before = Snapshot(map);
    EXPECT_NE(before.find("\n3 "), std::string::npos);
    // rfind with start 0 can match only at the beginning, so this asks whether the text starts
    // with level 1. The searches with a line break below would miss a first line, and this check
    // covers that.
    EXPECT_EQ(before.rfind("1 ", 0), 0u);   // level 1 first
    EXPECT_EQ(before.find("\n0 "), std::string::npos);
    EXPECT_EQ(before.find("\n2 "), std::string::npos);
    ZnMapPostImport(zones);
    EXPECT_EQ(Snapshot(map), before);
    uint32_t n = 0, taken = 0;
    // 4500 / 192 is 23.4, so this is cell (23, 23), near the middle of the zone and wholly covered
    // by it.
    const ZnInstance* in = ZnMapCell(map, 1, int32_t(4500 / 192), int32_t(4500 / 192), &n, &taken);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(in[0].position.z, -20.0f);
    // Created with the fade of their distance from the focus.
    for (uint32_t a = 1; a < ZN_LEVELS; ++a) {
        const ZnLevel& l = map->levels[a];
        for (int32_t y = l.window[1]; y < l.window[3]; ++y)
            for (int32_t x = l.window[0]; x < l.window[2]; ++x) {
                const ZnInstance* c = ZnMapCell(map, a, x, y, &n, &taken);
                for (uint32_t k = 0; k < n; ++k) {
                    // The distance includes the height: the focus is at z 0 and the instances at
                    // -20, hence dz.
                    const float dx = c[k].position.x - 4500.0f, dy = c[k].position.y - 4500.0f, dz = -20.0f;
                    EXPECT_FLOAT_EQ(c[k].fade,
                                    ZnInstanceFade(a, c[k].visible, std::sqrt(dx * dx + dy * dy + dz * dz)));
                }
            }
    }
    ZnDestroy(zones);
}

} // namespace

namespace {

struct RecordingAnimator : ZnAnimator {
    // Instance, time step and update flags of each call, in call order; the order matters because
    // the speed factor depends on it.
    std::vector<std::tuple<const ZnInstance*, float, uint32_t>> calls;
    void Animate(ZnInstance* in, float step, uint32_t flags) override { calls.emplace_back(in, step, flags); }
};

TEST(ZnDrawPass, SpeedFactorsStampsAndDistance)
{
    ZnInstance in[5];
    for (int i = 0; i < 5; ++i) {
        in[i].level = 1;
        in[i].position = Vec3{float(i) * 100.0f, 0.0f, 0.0f};
    }
    in[4].position.x = 4416.0f;   // at level 1's fade end
    ZnInstance* list[5] = {&in[0], &in[1], &in[2], &in[3], &in[4]};
    const Vec3 focus{0.0f, 0.0f, 0.0f};
    RecordingAnimator a;
    // Stamp 6 is new to all five instances, so each one that is not skipped advances by the step
    // times its own speed factor.
    ZnAnimateInstances(list, 5, 0, focus, 0.5f, 6, &a);
    ASSERT_EQ(a.calls.size(), 4u);   // the one at the fade end skipped
    // k = 1..4 from stamp 6: entries 3, 0, 1, 2.
    const float want[4] = {0.5f * 1.005f, 0.5f * 1.0f, 0.5f * 1.01f, 0.5f * 0.99f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::get<0>(a.calls[i]), &in[i]);
        EXPECT_EQ(std::get<1>(a.calls[i]), want[i]) << i;
        EXPECT_EQ(std::get<2>(a.calls[i]), 0u);
        EXPECT_EQ(in[i].stamp, 6);
    }
    // Skipped means untouched: the stamp keeps its initial -1, so the instance still counts as not
    // yet advanced for this stamp.
    EXPECT_EQ(in[4].stamp, -1);
    // The same stamp again (pass 1): advanced by 0, with update flag 2, and
    // the far instance is not skipped there.
    a.calls.clear();
    ZnAnimateInstances(list, 5, 1, focus, 0.5f, 6, &a);
    ASSERT_EQ(a.calls.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::get<1>(a.calls[i]), 0.0f);
    // k counts only the instances advanced in this call. The first four already carry stamp 6 and
    // do not raise it, so the fifth one gets k = 1 and entry 3.
    EXPECT_EQ(std::get<1>(a.calls[4]), 0.5f * 1.005f);   // the first animated this pass: k = 1
    for (const auto& c : a.calls) EXPECT_EQ(std::get<2>(c), 2u);
}

} // namespace
