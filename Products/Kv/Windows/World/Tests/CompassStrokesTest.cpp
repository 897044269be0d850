// The compass canvas's strokes on the UI kit with a manual millisecond
// clock: the own stroke's sampling, clicks and sending (wire cells against
// python's struct packing), received strokes' replay and fading, shown
// paths, and the ribbon against a numpy Catmull-Rom model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/CompassCanvas.h"
#include "TestSupport/KvTest.h"

namespace compass_strokes_test {

namespace {

// The host frame is 100 x 110: the disc is (0, 10)-(100, 110).
constexpr CompassRect kDisc = {0, 10, 100, 110};
// World units a frame unit on that disc.
constexpr float kUnits = COMPASS_RANGE / COMPASS_RIM / 100;

uint32_t g_now = 0;
uint32_t Clock() { return g_now; }

ICompassLayer* g_layer = nullptr;

uint32_t HostProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_BUILD) {
        const uint32_t result = FrCallBaseProc(record, arg, out);
        if (g_layer != nullptr) g_layer->Build(record->frame);
        return result;
    }
    return FrCallBaseProc(record, arg, out);
}

std::vector<std::vector<double>> Rows(const std::string& out)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// Little-endian bytes of signed 16-bit pairs, as hex.
std::string Hex(const std::vector<int32_t>& words)
{
    std::ostringstream out;
    for (int32_t w : words) {
        const uint16_t v = uint16_t(int16_t(w));
        out << std::hex << std::setw(2) << std::setfill('0') << (v & 0xFF) << std::setw(2) << (v >> 8);
    }
    return out.str();
}

class CompassStrokesTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        WinKitReset();
        WinKitWorldReset();
        UiKitMap() = UiKitMapState{};
        UiKitMap().instanceType = 1;
        g_now = 100000;
        CompassCanvasSetClock(Clock);
        frame = FrCreate(root, 0, COMPASS_CHILD_ID, HostProc, 0, u"Compass");
        const float pos[2] = {20, 20}, size[2] = {100, 110};
        FrSetPos(frame, pos, size);
        canvas = new CompassCanvas(frame, kDisc, nullptr);
        g_layer = canvas;
        FrInvalidate(frame);
        Step();
    }
    void TearDown() override
    {
        FrDestroy(frame);
        g_layer = nullptr;
        delete canvas;
        CompassCanvasSetClock(nullptr);
        UiKitTest::TearDown();
        WinKitWorldReset();
        WinKitReset();
        UiKitMap() = UiKitMapState{};
    }
    // Advances the clock by ms and ticks the canvas around centre, north up.
    void Tick(uint32_t ms)
    {
        g_now += ms;
        canvas->Tick(centre, Vec2{0, 1}, float(ms) * 0.001f);
    }
    // The frame point showing a world point (north up, inside the disc).
    Vec2 At(float x, float y) const
    {
        return Vec2{50 + (x - centre.x) / kUnits, 60 + (y - centre.y) / kUnits};
    }
    // Every drawn point's wire cells, in order, across the messages sent.
    std::vector<int32_t> SentCells() const
    {
        std::vector<int32_t> cells;
        for (const auto& m : WinKitWorld().compassDrawings) cells.insert(cells.end(), m.begin() + 1, m.end());
        return cells;
    }

    HFrame frame = 0;
    CompassCanvas* canvas = nullptr;
    Vec2 centre = {-5000, -7000};
};

} // namespace

// The wire cells of world points: nearest cells of 96 units, ties to even,
// negative ones included, against python's struct packing; far points stay
// at the 16-bit edge.
TEST_F(CompassStrokesTest, WireCellsMatchPythonPacking)
{
    const std::vector<Vec2> points = {{0, 0},        {48, 144},       {-48, -144},      {95.9f, -96.1f},
                                      {-5000, -7000}, {12345.6f, -1}, {-3145632, 3145632}};
    std::ostringstream in;
    in.precision(9);
    std::vector<int32_t> cells;
    for (const Vec2& p : points) {
        in << p.x << " " << p.y << "\n";
        int16_t c[2];
        CompassStrokeWire(p, c);
        cells.insert(cells.end(), {c[0], c[1]});
    }
    const std::string model = KvRunPython(R"PY(
import struct, sys
out = b""
for line in sys.stdin:
    x, y = (float(v) for v in line.split())
    out += struct.pack('<hh', round(x / 96), round(y / 96))
print(out.hex())
)PY",
                                           in.str());
    EXPECT_EQ(Hex(cells), model.substr(0, model.find('\n')));
    int16_t far[2];
    CompassStrokeWire(Vec2{1e9f, -1e9f}, far);
    EXPECT_EQ(far[0], 32767);
    EXPECT_EQ(far[1], -32768);
}

// A click without movement: a red ping where it was, its node gone, and one
// message 36 with one point at the next send.
TEST_F(CompassStrokesTest, ClickBecomesPingAndOnePointMessage)
{
    Tick(16);
    canvas->StrokeBegin(At(-4040, -6100));
    EXPECT_NE(canvas->FindStroke(COMPASS_STROKE_OWN, 0), nullptr);
    canvas->StrokeEnd(At(-4040, -6100));
    EXPECT_EQ(canvas->FindStroke(COMPASS_STROKE_OWN, 0), nullptr);
    ASSERT_EQ(canvas->pings.size(), 1u);
    EXPECT_EQ(canvas->pings[0].colour, 0xFFFF0000u);
    EXPECT_NEAR(canvas->pings[0].position.x, -4040, 0.05f);
    EXPECT_NEAR(canvas->pings[0].position.y, -6100, 0.05f);
    Tick(250);
    const std::vector<std::vector<int32_t>> want = {{0, -42, -64}};
    EXPECT_EQ(WinKitWorld().compassDrawings, want);
}

// Own strokes: moves within 25 ms move the last point only; a new stroke
// cannot start while points wait; batches go out every 250 ms (the
// countdown keeps its period across a long tick) and never carry more than
// 16 points; the cells are python's packing of the stroke's points.
TEST_F(CompassStrokesTest, OwnStrokeSampledQueuedAndSentInBatches)
{
    Tick(16);
    canvas->StrokeBegin(At(-5000, -7000));
    CompassStrokeNode* node = canvas->FindStroke(COMPASS_STROKE_OWN, 0);
    ASSERT_NE(node, nullptr);
    g_now += 10;
    canvas->StrokeAdd(At(-4900, -7000));
    g_now += 15;
    canvas->StrokeAdd(At(-4800, -7000));   // 25 ms: not more than 25
    EXPECT_EQ(node->points.Count(), 2u);
    EXPECT_TRUE(canvas->outgoing.empty());
    EXPECT_NEAR(node->points[1].x, -4800, 0.05f);
    g_now += 1;
    canvas->StrokeAdd(At(-4700, -6900));   // 26 ms: a new point, the start queued first
    ASSERT_EQ(node->points.Count(), 3u);
    const CompassStrokePoint sampled = node->points[2];
    ASSERT_EQ(canvas->outgoing.size(), 2u);
    g_now += 5;
    canvas->StrokeAdd(At(-4600, -6800));   // moves the new point; the queued cell stays
    EXPECT_NEAR(node->points[2].x, -4600, 0.05f);
    EXPECT_EQ(canvas->outgoing.size(), 2u);

    // A burst of moves, 30 ms apart, while no tick runs (a stalled frame).
    for (int i = 1; i <= 40; ++i) {
        g_now += 30;
        canvas->StrokeAdd(At(-4600 + 37.3f * float(i), -6800 - 51.7f * float(i)));
    }
    // The release moves the last point to its place and queues it again.
    const CompassStrokePoint lastMove = node->points.Back();
    canvas->StrokeEnd(At(-3000, -9000));
    EXPECT_EQ(canvas->outgoing.size(), 43u);
    EXPECT_TRUE(canvas->pings.empty()) << "a drawn stroke is no click";

    // No new stroke while points wait.
    canvas->StrokeBegin(At(0, 0));
    EXPECT_EQ(canvas->strokeId, 0u);
    EXPECT_EQ(canvas->FindStroke(COMPASS_STROKE_OWN, 1), nullptr);

    // The countdown: 16 ms went at the first tick (234 left); this tick
    // comes 1,534 ms later (1,231 of them the stroke's): it sends, and the
    // next batch is due 250 - (1534 - 234) % 250 = 200 ms later.
    Tick(303);
    EXPECT_EQ(canvas->countdown, 200u);
    const auto& sent = WinKitWorld().compassDrawings;
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& m : sent) {
        EXPECT_EQ(m[0], 0) << "the stroke's id";
        EXPECT_LE(m.size() - 1, 2u * COMPASS_STROKE_BATCH);
    }
    std::ostringstream in;
    in.precision(9);
    // The start point, the point as sampled at 26 ms, the burst, the end.
    in << node->points[0].x << " " << node->points[0].y << "\n" << sampled.x << " " << sampled.y << "\n";
    for (uint32_t i = 3; i + 1 < node->points.Count(); ++i)
        in << node->points[i].x << " " << node->points[i].y << "\n";
    in << lastMove.x << " " << lastMove.y << "\n" << node->points.Back().x << " " << node->points.Back().y << "\n";
    const std::string model = KvRunPython(R"PY(
import struct, sys
pts = [tuple(float(v) for v in l.split()) for l in sys.stdin if l.strip()]
print(b"".join(struct.pack('<hh', round(x / 96), round(y / 96)) for x, y in pts).hex())
)PY",
                                           in.str());
    EXPECT_EQ(Hex(SentCells()), model.substr(0, model.find('\n')));
    EXPECT_TRUE(canvas->outgoing.empty());

    // Sent, a new stroke starts with the next free id.
    Tick(199);
    EXPECT_EQ(canvas->countdown, 1u);
    canvas->StrokeBegin(At(-5000, -7000));
    EXPECT_EQ(canvas->strokeId, 1u);
}

// The own stroke fades from its oldest end: points drawn later outlive the
// first; the emptied node is deleted and its id handed back.
TEST_F(CompassStrokesTest, OwnStrokeFadesOldestFirst)
{
    Tick(16);
    canvas->StrokeBegin(At(-5000, -7000));
    for (int i = 1; i <= 3; ++i) {
        Tick(1000);
        canvas->StrokeAdd(At(-5000 + 300.0f * float(i), -7000));
    }
    canvas->StrokeEnd(At(-4100, -7000));
    CompassStrokeNode* node = canvas->FindStroke(COMPASS_STROKE_OWN, 0);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->points.Count(), 5u);
    Tick(2000);   // the start pair is 5 s old: still there
    EXPECT_EQ(node->points.Count(), 5u);
    Tick(25);
    ASSERT_EQ(node->points.Count(), 3u);
    EXPECT_NEAR(node->points[0].x, -4700, 0.05f);
    EXPECT_EQ(WinKitDynasetOf(canvas->strokeSet).vertexCount, 8u * 3 - 6);
    Tick(2000);
    ASSERT_EQ(node->points.Count(), 1u);
    EXPECT_EQ(WinKitDynasetOf(canvas->strokeSet).vertexCount, 0u) << "one point draws nothing";
    Tick(1000);
    EXPECT_EQ(canvas->FindStroke(COMPASS_STROKE_OWN, 0), nullptr);
    EXPECT_EQ(FifoCount(&canvas->freeIds), COMPASS_STROKE_FIRST_IDS);
}

// Received strokes: one point is a red ping; 16 points show one every
// 25 ms and all fade 5 s after they arrived, their node then deleted;
// a far point is drawn on 0.375 of the disc; more than 16 points are
// dropped.
TEST_F(CompassStrokesTest, ReceivedStrokesReplayFadeAndStayInside)
{
    Tick(16);
    auto receive = [this](uint32_t owner, uint32_t id, const std::vector<uint32_t>& cells) {
        const StateMsgPairList record{owner, id, uint32_t(cells.size() / 2), cells.data()};
        canvas->OnBroadcast(UI_MSG_NOTICE_133, reinterpret_cast<uintptr_t>(&record));
    };
    receive(7, 3, {uint32_t(-52), 0xFFB7u});
    ASSERT_EQ(canvas->pings.size(), 1u);
    EXPECT_EQ(canvas->pings[0].colour, 0xFFFF0000u);
    EXPECT_EQ(canvas->pings[0].position.x, -52 * 96.0f);
    EXPECT_EQ(canvas->pings[0].position.y, -73 * 96.0f);
    EXPECT_EQ(canvas->FindStroke(7, 3), nullptr);

    receive(7, 4, std::vector<uint32_t>(40, 1));
    EXPECT_EQ(canvas->FindStroke(7, 4), nullptr) << "20 points: dropped";

    // 16 points eastwards from the centre, the last ones beyond the disc.
    std::vector<uint32_t> cells;
    for (int i = 0; i < 16; ++i) cells.insert(cells.end(), {uint32_t(int16_t(-52 + 4 * i)) & 0xFFFFu, 0xFFFFu & uint32_t(-73)});
    receive(7, 5, cells);
    CompassStrokeNode* node = canvas->FindStroke(7, 5);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->colour, COMPASS_STROKE_COLOUR);
    ASSERT_EQ(node->points.Count(), 16u);
    for (uint32_t k = 0; k <= 16; ++k) {
        if (k > 0) Tick(25);
        int shown = 0;
        for (float a : canvas->scratch.alphas) shown += a > 0 ? 1 : 0;
        EXPECT_EQ(shown, int(k)) << "at " << 25 * k << " ms";
    }
    // On the rim: points beyond 0.375 of the disc sit 37.5 units from the middle.
    const auto& positions = canvas->scratch.positions;
    for (size_t i = 0; i < positions.size(); ++i) {
        const float r = std::hypot(positions[i].x - 50, positions[i].y - 50);
        const float world = std::hypot(float(-52 + 4 * int(i)) * 96 - centre.x, -73 * 96 - centre.y);
        EXPECT_NEAR(r, std::fmin(world / kUnits, 37.5f), 1e-3f) << "point " << i;
    }
    const WinKitDynaset& set = WinKitDynasetOf(canvas->strokeSet);
    EXPECT_EQ(set.vertexCount, 8u * 16 - 6);
    EXPECT_EQ(set.indices.size(), 24u * 15);
    EXPECT_EQ(set.maximum.x, 256.0f);

    // 5 s after arrival every point has gone (received together, they go together).
    Tick(4990 - 400);
    EXPECT_NE(canvas->FindStroke(7, 5), nullptr);
    Tick(25);
    EXPECT_EQ(canvas->FindStroke(7, 5), nullptr);
    EXPECT_EQ(WinKitDynasetOf(canvas->strokeSet).vertexCount, 0u);
    EXPECT_EQ(WinKitDynasetOf(canvas->strokeSet).maximum.x, 0.0f);
}

// Showing a path twice replaces the first; it is drawn at once in its colour.
TEST_F(CompassStrokesTest, ShowPathReplacesThePreviousPath)
{
    const Vec2 first[3] = {{-5000, -7000}, {-4000, -7000}, {-4000, -6000}};
    const Vec2 second[2] = {{-5500, -7500}, {-5200, -7100}};
    CompassPath path = {3, first};
    canvas->ShowStroke(reinterpret_cast<uintptr_t>(&path));
    path = {2, second};
    canvas->ShowStroke(reinterpret_cast<uintptr_t>(&path));
    CompassStrokeNode* node = canvas->FindStroke(COMPASS_STROKE_PATH, uint32_t(COMPASS_STROKE_PATH));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(HashCount(&canvas->strokes), 1u);
    EXPECT_EQ(node->colour, 0xFFFFFF20u);
    ASSERT_EQ(node->points.Count(), 2u);
    EXPECT_EQ(node->points[1].x, -5200);
    Tick(16);
    const WinKitDynaset& set = WinKitDynasetOf(canvas->strokeSet);
    ASSERT_EQ(set.vertexCount, 10u);
    CompassStrokeVertex v;
    std::memcpy(&v, set.bytes.data(), sizeof v);
    EXPECT_EQ(v.colour & 0x00FFFFFFu, 0xFFFF20u);
    EXPECT_GE(v.colour >> 24, 254u);
}

// The ribbon of two strokes (one with a turn back, one bending past the
// rim): its counts, its half-width, tangents that never flip between
// pairs, its texture rows, no quad joining the strokes, and its centre line
// at t = 0.25, 0.5, 0.75 of each segment against a numpy Catmull-Rom kept
// within 0.375 of the disc's width.
TEST_F(CompassStrokesTest, RibbonFollowsCatmullRom)
{
    CompassStrokeScratch s;
    s.positions = {{30, 40}, {45, 52}, {60, 50}, {48, 51}, {62, 70}, {20, 50}, {50, 86}, {80, 50}};
    s.alphas = {1, 0.5f, 0.25f, 0, 1, 1, 0.9f, 0.8f};
    s.colours = {0xFFFFFFFFu, 0xFF102030u};
    s.counts = {5, 3};
    std::vector<CompassStrokeVertex> v;
    std::vector<uint16_t> idx;
    CompassStrokeRibbon(s, kDisc, &v, &idx);
    ASSERT_EQ(v.size(), 8u * 8 - 6 * 2);
    ASSERT_EQ(idx.size(), 24u * (8 - 2));

    std::ostringstream in;
    in.precision(9);
    for (const Vec2& p : s.positions) in << p.x << " " << p.y << "\n";
    const auto model = Rows(KvRunPython(R"PY(
import sys
import numpy as np
pts = np.array([[float(v) for v in l.split()] for l in sys.stdin if l.strip()])
mid = np.array([50.0, 50.0]); reach = 0.375 * 100
for a, n in ((0, 5), (5, 3)):
    p = pts[a:a + n]
    for i in range(n - 1):
        P0 = p[max(i - 1, 0)]; P1 = p[i]; P2 = p[i + 1]; P3 = p[i + 2] if i + 2 < n else P2
        M = 0.5 * np.array([[0, 2, 0, 0], [-1, 0, 1, 0], [2, -5, 4, -1], [-1, 3, -3, 1]])
        for t in (0.25, 0.5, 0.75):
            q = np.array([1, t, t * t, t ** 3]) @ M @ np.array([P0, P1, P2, P3])
            d = q - mid; r = np.hypot(*d)
            if r > reach: q = mid + d * reach / r
            print(q[0], q[1])
)PY",
                                        in.str()));
    ASSERT_EQ(model.size(), 3u * 6);

    size_t row = 0, pair = 0;
    for (uint32_t n : s.counts) {
        Vec2 last = {0, 0};
        for (uint32_t i = 0; i < n; ++i) {
            for (int k = 0; k < (i + 1 < n ? 4 : 1); ++k, ++pair) {
                const CompassStrokeVertex& a = v[2 * pair];
                const CompassStrokeVertex& b = v[2 * pair + 1];
                const Vec2 across = {b.x - a.x, b.y - a.y};
                EXPECT_NEAR(std::hypot(across.x, across.y), 2 * COMPASS_STROKE_HALF_WIDTH, 1e-4f) << "pair " << pair;
                if (k > 0 || i > 0)
                    EXPECT_GE(across.x * last.x + across.y * last.y, 0.0f) << "pair " << pair << " flips";
                last = across;
                EXPECT_EQ(a.u, 0.0f);
                EXPECT_EQ(b.u, 0.5f);
                const float vRow = k > 0 ? 0.25f : (i == 0 ? 0.0f : (i + 1 == n ? 0.5f : 0.25f));
                EXPECT_EQ(a.v, vRow) << "pair " << pair;
                if (k == 0) continue;   // the point pairs are checked below
                // Centre points within a few float steps of the model's (values up to 86).
                EXPECT_NEAR((a.x + b.x) / 2, model[row][0], 4e-5) << "t row " << row;
                EXPECT_NEAR((a.y + b.y) / 2, model[row][1], 4e-5) << "t row " << row;
                ++row;
            }
        }
    }
    // The point pairs sit on the points, with the point's alpha.
    for (size_t p = 0, at = 0; p < 8; ++p) {
        EXPECT_NEAR((v[at].x + v[at + 1].x) / 2, s.positions[p].x, 1e-4f);
        EXPECT_EQ(v[at].colour >> 24, uint32_t(std::floor(s.alphas[p] * 255))) << "point " << p;
        const bool lastOfStroke = p == 4 || p == 7;
        at += lastOfStroke ? 2 : 8;
    }
    // Quads: every index in range; none joins stroke 1's last pair (32, 33)
    // to stroke 2's first (34, 35).
    for (size_t q = 0; q < idx.size(); q += 6) {
        bool first = false, second = false;
        for (size_t k = q; k < q + 6; ++k) {
            ASSERT_LT(idx[k], v.size());
            first |= idx[k] <= 33;
            second |= idx[k] >= 34;
        }
        EXPECT_FALSE(first && second) << "quad " << q / 6;
    }
}

} // namespace compass_strokes_test
