// The score history chart: the time labels of the visible window (texts,
// places, the cache), the samples aligned with the labels at every scroll
// and the extent that reaches the newest sample, the band's counts and its
// vertices checked against shapely's mitred buffer of the same polyline
// (the polyline computed in Python from the raw samples), and on the UI kit
// the draw list, hiding a series without a rebuild, the odd scroll, the
// rebuild in the tick after a change and the extent the chart reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Windows/Compete/ScoreHistory.h"
#include "Products/Kv/Windows/Compete/Tests/ScoreKit.h"
#include "TestSupport/KvTest.h"

namespace score_history_test {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(ScoreHistoryLabelTest, TextsAndPlacesOfTheVisibleWindow)
{
    const struct {
        uint32_t seconds;
        const char* text;
    } texts[] = {{0, "00:00"}, {30, "00:30"}, {59, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"},
                 {36000, "10:00:00"}};
    for (const auto& t : texts) EXPECT_EQ(Narrow(ScoreHistoryLabelText(t.seconds)), t.text) << t.seconds;

    // 512 wide at scroll 0: 00:00 .. 08:00, the last one beyond the right edge.
    const std::vector<uint32_t> xs = ScoreHistoryLabelXs(0, 512);
    ASSERT_EQ(xs.size(), 17u);
    EXPECT_EQ(xs.front(), 0u);
    EXPECT_EQ(xs.back(), 512u);
    EXPECT_EQ(Narrow(ScoreHistoryLabelText(xs.back() * 30 / 32)), "08:00");
    // A window starting between labels starts at the label left of it.
    const std::vector<uint32_t> scrolled = ScoreHistoryLabelXs(100, 100.5f);
    EXPECT_EQ(scrolled, (std::vector<uint32_t>{96, 128, 160, 192, 224}));
}

TEST(ScoreHistoryLabelTest, SamplesStayAlignedWithTheLabelsAndTheNewestCanBeReached)
{
    // Sample k is 2 k seconds in: at the label of its time wherever the chart is scrolled.
    for (const uint32_t scroll : {0u, 512u, 1024u}) {
        const uint32_t k0 = ScoreHistoryFirstSample(scroll);
        EXPECT_LE(ScoreHistorySampleX(k0), float(scroll));
        EXPECT_GT(ScoreHistorySampleX(k0 + 1), float(scroll));
        const uint32_t seconds = scroll * 30 / 32;
        EXPECT_FLOAT_EQ(ScoreHistorySampleX(seconds / 2), float(scroll)) << scroll;
    }
    // The extent reported lets the bar reach the newest sample: scrolled to
    // it, the last sample lies inside the window.
    const struct {
        uint32_t count;
        float w;
        uint32_t extent;
    } cases[] = {{0, 512, 0}, {240, 512, 0}, {241, 512, 3}, {300, 512, 128}, {300, 100.7f, 540}};
    for (const auto& c : cases) {
        EXPECT_EQ(ScoreHistoryExtent(c.count, c.w), c.extent) << c.count << " in " << c.w;
        if (c.count == 0) continue;
        EXPECT_LE(ScoreHistorySampleX(c.count - 1), float(c.extent) + std::floor(c.w));
    }
}

TEST(ScoreHistoryBandTest, CountsFollowTheVisibleSamples)
{
    const std::vector<uint32_t> samples(300, 100);
    std::vector<ScoreHistoryVertex> v;
    std::vector<uint16_t> i;
    const struct {
        uint32_t n, scroll;
        float w;
        uint32_t vertices;
    } cases[] = {
        {300, 0, 512, 898},    // every sample: 3 * 300 - 2
        {300, 0, 5.5f, 13},    // floor(w) samples: 3 * 5 - 2
        {300, 600, 512, 55},   // k0 = 281: 19 samples
        {300, 638, 512, 0},    // k0 = 299: one sample left
        {2, 0, 512, 4},
        {1, 0, 512, 0},
        {0, 0, 512, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " samples at " << c.scroll << " in " << c.w);
        EXPECT_EQ(ScoreHistoryBand(samples.data(), c.n, c.scroll, c.w, 256, &v, &i), c.vertices);
        EXPECT_EQ(v.size(), c.vertices);
        EXPECT_EQ(i.size(), c.vertices >= 4 ? 3 * c.vertices - 6 : 0);
        for (const uint16_t k : i) EXPECT_LT(k, c.vertices);
    }
}

TEST(ScoreHistoryBandTest, VerticesLieOnTheMitredBufferOfThePolyline)
{
    std::vector<uint32_t> walk;
    uint32_t value = 120, seed = 7;
    for (int k = 0; k < 120; ++k) {
        seed = seed * 1103515245u + 12345u;
        value = uint32_t(std::clamp(int(value) + int((seed >> 16) % 41) - 20, 0, 255));
        walk.push_back(value);
    }
    // Zig-zags: every vertex on the buffer's boundary. Other lines may turn
    // so tightly that a neighbouring stretch covers a joint's inner point:
    // their vertices lie in the buffer, on or inside its boundary.
    const struct {
        const char* what;
        std::vector<uint32_t> samples;
        uint32_t scroll;
        float w, h;
        bool zigzag;
    } cases[] = {
        {"zig-zag", {100, 140, 100, 140, 100, 140, 100, 140, 100}, 0, 512, 256, true},
        {"small zig-zag", {100, 104, 100, 104, 100, 104, 100}, 0, 512, 256, true},
        {"steep zig-zag, scrolled", {20, 230, 20, 230, 20, 230, 20, 230, 20, 230}, 4, 512, 256, true},
        {"zig-zag of changing height", {10, 60, 30, 200, 120, 250, 0, 90, 40, 41, 39, 41}, 0, 512, 256, false},
        {"flat runs and jumps", {50, 50, 50, 90, 90, 20, 20, 20, 200, 60}, 0, 512, 200, false},
        {"random walk scrolled", walk, 66, 160, 256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ScoreHistoryVertex> v;
        std::vector<uint16_t> idx;
        const uint32_t count = ScoreHistoryBand(c.samples.data(), uint32_t(c.samples.size()), c.scroll, c.w, c.h, &v, &idx);
        ASSERT_GE(count, 4u);
        std::ostringstream in;
        in.precision(9);
        in << c.scroll << ' ' << c.w << ' ' << c.h << '\n';
        for (const uint32_t s : c.samples) in << s << ' ';
        in << '\n';
        for (const ScoreHistoryVertex& p : v) in << p.x << ' ' << p.y << ' ';
        in << '\n';
        for (const uint16_t k : idx) in << k << ' ';
        in << '\n';
        // The polyline of the visible samples (x = k * 32 / 15, y from the
        // value), buffered 1.5 with flat caps and mitred joins: how far the
        // vertices lie from its boundary and outside it, and every triangle
        // inside it.
        const std::string out = KvRunPython(R"(
import sys, math
from shapely.geometry import LineString, Point, Polygon
lines = sys.stdin.read().split('\n')
scroll, w, h = (float(t) for t in lines[0].split())
samples = [int(t) for t in lines[1].split()]
xy = [float(t) for t in lines[2].split()]
verts = list(zip(xy[0::2], xy[1::2]))
idx = [int(t) for t in lines[3].split()]
k0 = int(scroll) * 15 // 32
m = min(int(math.floor(w)), len(samples) - k0)
line = LineString([(k * 32.0 / 15.0, 12 + samples[k] * (h - 12) / 255.0) for k in range(k0, k0 + m)])
band = line.buffer(1.5, cap_style=2, join_style=2, mitre_limit=1000)
far = max(band.boundary.distance(Point(p)) for p in verts)
inside = band.buffer(1e-3)
outside = 0
for t in range(0, len(idx), 3):
    tri = Polygon([verts[idx[t]], verts[idx[t + 1]], verts[idx[t + 2]]])
    if tri.area > 1e-9 and not inside.contains(tri):
        outside += 1
away = max(band.distance(Point(p)) for p in verts)
print('%d %.6f %.6f %d' % (len(verts) == 3 * m - 2, far, away, outside))
)",
                                            in.str());
        std::istringstream got(out);
        int counted = 0, outside = -1;
        double far = 1, away = 1;
        got >> counted >> far >> away >> outside;
        ASSERT_FALSE(out.empty()) << "python3 with shapely could not run";
        EXPECT_EQ(counted, 1);
        EXPECT_LT(away, 1e-3);
        if (c.zigzag) EXPECT_LT(far, 1e-3);
        EXPECT_EQ(outside, 0);
    }
}

// The chart on the UI kit ----------------------------------------------------------------------

class ScoreHistoryTest : public ScoreTest {
protected:
    void MakeChart(uint32_t column = 0)
    {
        chart = Make(ScoreHistoryProc, 0, 0, 512, 256, column, 0);
        Steps(2);
    }
    // The ids of the models of the chart's last draw: the render after its
    // projection (the framework renders the interface's own layers too).
    static std::vector<uint64_t> LastDraw()
    {
        const std::vector<GrFakeCall>& calls = GrFakeCalls();
        for (size_t i = calls.size(); i-- > 0;) {
            if (calls[i].fn != "GrTransOrtho") continue;
            for (size_t j = i + 1; j < calls.size(); ++j)
                if (calls[j].fn == "GrDeviceRender") return calls[j].ids;
        }
        return {};
    }
    // The line models of the last draw with their vertex sets.
    struct Drawn {
        uint64_t model;
        ScoreKitLine line;
    };
    static std::vector<Drawn> DrawnSets()
    {
        std::vector<Drawn> sets;
        for (const uint64_t id : LastDraw()) {
            Drawn d{id, {}};
            if (ScoreKitLineOf(uint32_t(id), &d.line)) sets.push_back(std::move(d));
        }
        return sets;
    }
    static std::vector<std::string> DrawnLabels()
    {
        std::vector<std::string> texts;
        for (const uint64_t id : LastDraw())
            if (GrFakeModelRec(uint32_t(id)).isText) texts.push_back(Narrow(GrFakeModelRec(uint32_t(id)).text));
        return texts;
    }

    HFrame chart = 0;
};

TEST_F(ScoreHistoryTest, DrawsBackgroundGridLabelsAndTheRowsWithEnoughSamples)
{
    std::vector<uint32_t> rising(300), falling(300);
    for (uint32_t k = 0; k < 300; ++k) {
        rising[k] = k * 255 / 299;
        falling[k] = 255 - rising[k];
    }
    ScoreKitRow(1, rising, falling);
    ScoreKitRow(3, {7});   // one sample: nothing to draw
    MakeChart(1);
    const std::vector<std::string> labels = DrawnLabels();
    ASSERT_EQ(labels.size(), 17u);
    EXPECT_EQ(labels.front(), "00:00");
    EXPECT_EQ(labels[1], "00:30");
    EXPECT_EQ(labels.back(), "08:00");
    EXPECT_EQ(LastDraw().size(), 1 + 2 + 17 + 1u) << "background, grid, labels and the one row with samples";
    const auto sets = DrawnSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].line.vertices.size(), 5 * (3 * 300 - 2u));
    EXPECT_EQ(sets[0].line.indices.size(), 3 * (3 * 300 - 2u) - 6);
    // Column 1 is charted: the falling values, the first sample at the top.
    EXPECT_NEAR((sets[0].line.vertices[1] + sets[0].line.vertices[6]) / 2, 256.0f, 1e-3f);
    // The orthographic window of the draw is the visible time window.
    ASSERT_FALSE(ScoreKit().orthos.empty());
    EXPECT_EQ(ScoreKit().orthos.back(), (std::vector<float>{0, 0, 512, 256}));
    // The extent reported once the size was known: 300 samples reach 128 beyond.
    ASSERT_FALSE(Notes().empty());
    EXPECT_EQ(Notes().back(), (std::vector<uint32_t>{0, SCORE_HISTORY_EXTENT, 128}));
}

TEST_F(ScoreHistoryTest, HidingASeriesDropsItWithoutARebuild)
{
    ScoreKitRow(1, std::vector<uint32_t>(50, 10));
    ScoreKitRow(2, std::vector<uint32_t>(50, 200));
    MakeChart();
    const auto before = DrawnSets();
    ASSERT_EQ(before.size(), 2u);
    const uint32_t writes = before[0].line.writes + before[1].line.writes;
    const uint32_t hide[2] = {0, 0};
    FrSendMsg(chart, SCORE_HISTORY_MSG_SHOW, reinterpret_cast<uintptr_t>(hide), nullptr);
    Steps(2);
    const auto after = DrawnSets();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].model, before[1].model);
    ScoreKitLine first;
    ASSERT_TRUE(ScoreKitLineOf(uint32_t(before[0].model), &first));
    EXPECT_EQ(first.writes + after[0].line.writes, writes) << "nothing was rebuilt";
    const uint32_t show[2] = {0, 1};
    FrSendMsg(chart, SCORE_HISTORY_MSG_SHOW, reinterpret_cast<uintptr_t>(show), nullptr);
    Steps(2);
    EXPECT_EQ(DrawnSets().size(), 2u);
}

TEST_F(ScoreHistoryTest, ScrollUsesTheEvenValueAndLabelsAreBuiltOncePerValue)
{
    ScoreKitRow(1, std::vector<uint32_t>(600, 128));
    MakeChart();
    const size_t built = GrFakeCallsOf("GrFontBuildModel").size();
    EXPECT_EQ(built, 17u);
    FrSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, 33, nullptr);
    Steps(2);
    EXPECT_EQ(ScoreKit().orthos.back(), (std::vector<float>{32, 0, 544, 256}));
    EXPECT_EQ(DrawnLabels().front(), "00:30");
    EXPECT_EQ(DrawnLabels().back(), "08:30");
    EXPECT_EQ(GrFakeCallsOf("GrFontBuildModel").size(), built + 1) << "only 08:30 was new";
    FrSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, 0, nullptr);
    Steps(2);
    EXPECT_EQ(GrFakeCallsOf("GrFontBuildModel").size(), built + 1) << "every label came from the cache";
    // Scrolled to 512 the first drawn sample is sample 240, at x 512 under the 08:00 label.
    FrSendMsg(chart, SCORE_HISTORY_MSG_SCROLL, 512, nullptr);
    Steps(2);
    const auto sets = DrawnSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_NEAR((sets[0].line.vertices[0] + sets[0].line.vertices[5]) / 2, 512.0f, 1e-3f);
    EXPECT_EQ(DrawnLabels().front(), "08:00");
}

TEST_F(ScoreHistoryTest, NewDataAreReportedAndBuiltInTheNextTick)
{
    ScoreKitRow(4, std::vector<uint32_t>(10, 40));
    MakeChart();
    ASSERT_EQ(DrawnSets().size(), 1u);
    EXPECT_EQ(DrawnSets()[0].line.vertices.size(), 5 * 28u);
    Notes().clear();
    ScoreKitRow(4, std::vector<uint32_t>(400, 40));
    FrUiBroadcast<UI_MSG_SCORE_TABLE_ROW>(StateMsgScoreRows{400});
    EXPECT_EQ(Notes(), (std::vector<std::vector<uint32_t>>{{0, SCORE_HISTORY_EXTENT, 342}}));
    Steps(2);
    EXPECT_EQ(DrawnSets()[0].line.vertices.size(), 5 * (3 * 400 - 2u));
    // A new set of rows: the series are made again from the rows in use.
    ScoreKit().rows.clear();
    ScoreKitRow(2, std::vector<uint32_t>(5, 1));
    ScoreKitRow(6, std::vector<uint32_t>(5, 2));
    FrUiBroadcast<UI_MSG_SCORE_TABLE_SET>();
    Steps(2);
    EXPECT_EQ(DrawnSets().size(), 2u);
}

} // namespace score_history_test
