// The compass's agent layer (dots, ring, quest arrow, burst) and its canvas
// (flags, pings) on the UI kit, each hosted by a small frame that hands its
// builds to the layer: python models give the dots' and the arrow's places,
// the arrow's pulse and alpha, and the burst's spring (the closed form of a
// critically damped spring); the kit's avatars, heroes, sounds, flags and
// senders record the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "Products/Kv/Windows/World/CompassCanvas.h"
#include "Products/Kv/Windows/World/CompassModel.h"
#include "Products/Kv/Windows/World/CompassTarget.h"
#include "TestSupport/KvTest.h"

// The programs' tests share one translation unit: helpers stay in their own namespace.
namespace compass_layers_test {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// The host frame is 100 x 110: the disc is (0, 10)-(100, 110).
constexpr CompassRect kDisc = {0, 10, 100, 110};

ICompassLayer* g_layer = nullptr;

// Hands the frame's builds to the layer under test.
uint32_t HostProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_BUILD) {
        const uint32_t result = FrCallBaseProc(record, arg, out);
        if (g_layer != nullptr) g_layer->Build(record->frame);
        return result;
    }
    return FrCallBaseProc(record, arg, out);
}

std::u16string Name(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// A text as the kit's fakes record it: ASCII, '?' for any other character.
std::string Narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) out += c >= 0x20 && c < 0x7F ? char(c) : '?';
    return out;
}

// The SndPlay calls' names since the kit's last reset.
std::vector<std::string> Sounds()
{
    std::vector<std::string> names;
    for (const auto& call : UiKitSessionCalls())
        if (call.fn == "SndPlay" && !call.args.empty()) names.push_back(call.args[0]);
    return names;
}

// Rows of numbers printed by a python model.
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

struct DotVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

std::vector<DotVertex> Vertices(HGrDynaset set)
{
    const WinKitDynaset& d = WinKitDynasetOf(set);
    std::vector<DotVertex> v(d.vertexCount);
    if (!v.empty()) std::memcpy(v.data(), d.bytes.data(), v.size() * sizeof(DotVertex));
    return v;
}

const GrFakeModel& Model(HGrModel model) { return GrFakeModelRec(GrFakeIdOf(model)); }

// The last texture transform given to a model: {scale u, translate u}.
std::pair<float, float> TextureWindowOf(HGrModel model)
{
    const uint32_t id = GrFakeIdOf(model);
    std::pair<float, float> window = {0, 0};
    for (const GrFakeCall& c : GrFakeCallsOf("GrModelSetTexTransform"))
        if (c.ids[0] == id) window = {c.values[0], c.values[3]};
    return window;
}

class CompassLayersTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        WinKitReset();
        WinKitWorldReset();
        UiKitMap() = UiKitMapState{};
        UiKitMap().instanceType = 1;
        frame = FrCreate(root, 0, COMPASS_CHILD_ID, HostProc, 0, u"Compass");
        const float pos[2] = {20, 20}, size[2] = {100, 110};
        FrSetPos(frame, pos, size);
    }
    void TearDown() override
    {
        FrDestroy(frame);
        g_layer = nullptr;
        delete layer;
        UiKitTest::TearDown();
        WinKitWorldReset();
        WinKitReset();
        UiKitMap() = UiKitMapState{};
    }
    template <class T, class... A>
    T* Make(A... args)
    {
        T* const made = new T(frame, kDisc, args...);
        layer = made;
        g_layer = made;
        FrInvalidate(frame);
        Step();
        return made;
    }
    static void Avatar(uint32_t agent, float x, float y, uint32_t collect, uint32_t colour)
    {
        WinKitAvatar a;
        a.position = {x, y, 0};
        a.collect = collect;
        a.colour = colour;
        WinKit().avatars[agent] = a;
    }

    HFrame frame = 0;
    ICompassLayer* layer = nullptr;
};

} // namespace

// The seven passes draw in order with their masks and styles: an agent two
// passes collect is drawn twice, dimmed then plain; the second symbol takes
// the right half of the texture; 4,499 units away is drawn, 4,501 is not.
// The ring marks the selected agent, or the controlled one while observing.
TEST_F(CompassLayersTest, DotsFollowThePassesReachAndRing)
{
    const Vec2 c = {1000, -2000}, d = {0.6f, 0.8f};
    // Collection bits: 0x800000 only pass 1 (dimmed), 0x80 only pass 4 (the
    // second symbol), 0x1 passes 3 (dimmed) and 7 (plain).
    Avatar(1, c.x + 1200, c.y + 300, 0x800000, 0xFF204060u);
    Avatar(2, c.x - 2000, c.y + 1500, 0x80, 0x80FFFFFFu);
    Avatar(3, c.x + 10, c.y - 3000, 0x1, 0xFFC08040u);
    Avatar(4, c.x + 4499, c.y, 0x800000, 0xFF0000FEu);
    Avatar(5, c.x, c.y - 4501, 0x1, 0xFF00FF00u);
    WinKit().selectedAgent = 2;
    WinKitWorld().controlledAgent = 3;
    auto* t = Make<CompassTarget>();
    t->Tick(c, d, 0.016f);

    // Expected quads in drawing order: {agent, colour, u0}.
    struct Quad {
        uint32_t agent, colour;
        float u0;
    };
    const Quad want[] = {{1, 0xFF102030u, 0}, {4, 0xFF00007Fu, 0}, {3, 0xFF604020u, 0}, {2, 0x80FFFFFFu, 0.5f},
                         {3, 0xFFC08040u, 0}};
    // The dot centres from a python model of the disc.
    std::ostringstream pts;
    pts.precision(9);
    for (const Quad& q : want) {
        const Vec3& p = WinKit().avatars[q.agent].position;
        pts << p.x << " " << p.y << "\n";
    }
    const auto centres = Rows(KvRunPython(R"PY(
import sys
import numpy as np
pts = np.array([[float(v) for v in l.split()] for l in """)PY" + pts.str() + R"PY(""".strip().split("\n")])
c = np.array([1000.0, -2000.0]); d = np.array([0.6, 0.8])
a = (pts[:, 0] - c[0]) * (0.40625 / 4500); b = (pts[:, 1] - c[1]) * (0.40625 / 4500)
x = (a * d[1] - b * d[0] + 0.5) * 100; y = (a * d[0] + b * d[1] + 0.5) * 100 + 10
for i in range(len(x)): print(x[i], y[i])
)PY"));
    ASSERT_EQ(centres.size(), 5u);
    const std::vector<DotVertex> v = Vertices(t->dots);
    ASSERT_EQ(v.size(), 20u);
    const float m = 100 * COMPASS_DOT_HALF;
    for (size_t q = 0; q < 5; ++q) {
        const DotVertex* quad = &v[4 * q];
        const float cx = float(centres[q][0]), cy = float(centres[q][1]);
        const float corner[4][2] = {{-m, m}, {m, m}, {-m, -m}, {m, -m}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(quad[k].x, cx + corner[k][0], 1e-3f) << "quad " << q << " corner " << k;
            EXPECT_NEAR(quad[k].y, cy + corner[k][1], 1e-3f) << "quad " << q << " corner " << k;
            EXPECT_EQ(quad[k].colour, want[q].colour) << "quad " << q;
            EXPECT_FLOAT_EQ(quad[k].u, want[q].u0 + (k % 2 == 1 ? 0.5f : 0)) << "quad " << q;
            EXPECT_FLOAT_EQ(quad[k].v, k < 2 ? 0 : 0.484375f) << "quad " << q;
        }
    }
    EXPECT_EQ(WinKitDynasetOf(t->dots).indices.size(), 30u);

    // The ring: on agent 2's dot, three dots wide, its texture shifted by 0.5.
    const GrFakeModel& ring = Model(t->ring);
    EXPECT_EQ(ring.colour, 0xFFFFFF00u);
    EXPECT_NEAR(ring.transformMatrix.m[0][3], centres[3][0], 1e-3);
    EXPECT_NEAR(ring.transformMatrix.m[1][3], centres[3][1], 1e-3);
    EXPECT_NEAR(ring.transformMatrix.m[0][0], 3 * m, 1e-4);
    EXPECT_FLOAT_EQ(TextureWindowOf(t->ring).second, 0.5f);
    EXPECT_FLOAT_EQ(TextureWindowOf(t->ring).first, 0.5f);

    // Observing: the controlled agent 3 (its last dot, plain) wears the ring.
    UiKitMap().observing = true;
    t->Tick(c, d, 0.016f);
    EXPECT_NEAR(Model(t->ring).transformMatrix.m[0][3], centres[4][0], 1e-3);
    EXPECT_FLOAT_EQ(TextureWindowOf(t->ring).second, 0.0f);
    // Nobody ringed: the ring is hidden.
    WinKitWorld().controlledAgent = 0;
    t->Tick(c, d, 0.016f);
    EXPECT_EQ(Model(t->ring).colour, 0u);

    // Nobody in reach, frame after frame (the kit's vertex set, as the
    // engine's, refuses a second lock without an unlock): no dots drawn.
    WinKit().avatars.clear();
    const uint32_t writes = WinKitDynasetOf(t->dots).writes;
    t->Tick(c, d, 0.016f);
    t->Tick(c, d, 0.016f);
    EXPECT_EQ(WinKitDynasetOf(t->dots).writes, writes + 2);
    EXPECT_FALSE(WinKitDynasetOf(t->dots).open);
    EXPECT_TRUE(WinKitDynasetOf(t->dots).indices.empty());
}

// The quest arrow against a python model: a target 10,000 units north-east
// shows the rim arrow (right half) at 0.40625 of the disc towards it,
// pulsing 1.5 +- 0.1; a near one the left half, faded, spinning with the phase.
TEST_F(CompassLayersTest, QuestArrowOnTheRimAndOnTheDisc)
{
    auto* t = Make<CompassTarget>();
    EXPECT_EQ(t->ShownQuest(), -1);
    const Vec2 c = {500, 700}, d = {0, 1};
    struct Case {
        Vec2 quest;
        float dt;
        bool rim;
    };
    const float ne = 10000 / std::sqrt(2.0f);
    const Case cases[] = {{{c.x + ne, c.y + ne}, 0.25f, true},
                          {{c.x + 300, c.y - 200}, 0.5f, false},
                          {{c.x - 3000, c.y + 1000}, 3.0f, false},
                          {{c.x - 9000, c.y - 100}, 20.0f, true}};
    std::ostringstream in;
    in.precision(9);
    float phase = 0;
    for (const Case& k : cases) {
        t->ShowQuest(7, k.quest, false);
        t->Tick(c, d, k.dt);
        in << k.quest.x << " " << k.quest.y << " " << t->phase << "\n";
        // The phase turns back at pi/8 a second and wraps into 0 .. 2 pi.
        phase -= k.dt * 0.3926991f;
        while (phase < 0) phase += 6.2831855f;
        EXPECT_NEAR(t->phase, phase, 1e-4f);
        const CompassArrow a = CompassArrowPlace(k.quest, c, d, kDisc, t->phase);
        EXPECT_EQ(a.rim, k.rim);
        EXPECT_FLOAT_EQ(TextureWindowOf(t->arrow).second, k.rim ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(TextureWindowOf(t->arrow).first, 0.5f);
    }
    const auto model = Rows(KvRunPython(R"PY(
import math
c = (500.0, 700.0); d = (0.0, 1.0); s = 100.0; y0 = 10.0
for l in """)PY" + in.str() + R"PY(""".strip().split("\n"):
    qx, qy, ph = (float(v) for v in l.split())
    r = [(qx - c[0]) * 0.40625 / 4500, (qy - c[1]) * 0.40625 / 4500]
    ang = math.atan2(r[0] * d[0] + r[1] * d[1], r[0] * d[1] - r[1] * d[0])
    n = math.hypot(*r)
    if n * n > 0.1650390625:
        r = [r[0] * 0.40625 / n, r[1] * 0.40625 / n]; alpha = 255; pulse = 1.5 + 0.1 * math.sin(12 * ph)
    else:
        alpha = math.floor(n * 2510.7693) if n < 0.1015625 else 255; ang += ph; pulse = 1 + 0.2 * math.sin(8 * ph)
    px = (r[0] * d[1] - r[1] * d[0] + 0.5) * s; py = (r[0] * d[0] + r[1] * d[1] + 0.5) * s + y0
    print(px, py, ang, pulse, alpha, math.hypot(px - 50, py - 60) / s)
)PY"));
    ASSERT_EQ(model.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        t->ShowQuest(7, cases[i].quest, false);
        const CompassArrow a = CompassArrowPlace(cases[i].quest, c, d, kDisc, float(Rows(in.str())[i][2]));
        EXPECT_NEAR(a.point.x, model[i][0], 1e-3) << "case " << i;
        EXPECT_NEAR(a.point.y, model[i][1], 1e-3) << "case " << i;
        EXPECT_NEAR(std::remainder(a.angle - model[i][2], 2 * M_PI), 0, 1e-4) << "case " << i;
        EXPECT_NEAR(a.pulse, model[i][3], 1e-4) << "case " << i;
        EXPECT_EQ(a.alpha, uint32_t(model[i][4])) << "case " << i;
        if (cases[i].rim) {
            EXPECT_NEAR(model[i][5], 0.40625, 1e-4);
            EXPECT_GE(a.pulse, 1.4f);
            EXPECT_LE(a.pulse, 1.6f);
        }
    }
    // The model's transform of the last tick: at the point, sized s x pulse x 0.0625.
    const GrFakeModel& arrow = Model(t->arrow);
    const CompassArrow last = CompassArrowPlace(cases[3].quest, c, d, kDisc, t->phase);
    EXPECT_NEAR(arrow.transformMatrix.m[0][3], last.point.x, 1e-3);
    EXPECT_NEAR(arrow.transformMatrix.m[1][3], last.point.y, 1e-3);
    const float scale = std::hypot(arrow.transformMatrix.m[0][0], arrow.transformMatrix.m[1][0]);
    EXPECT_NEAR(scale, 100 * last.pulse * 0.0625f, 1e-3);
    EXPECT_EQ(arrow.colour, 0xFFFFFFFFu);
}

// The quest records: another quest's record while one is active changes
// nothing; an infinite position, the active quest cleared and the shown
// quest removed hide the arrow; the active quest is shown on create.
TEST_F(CompassLayersTest, QuestRecordsShowAndHideTheArrow)
{
    WinKitWorld().quest = 5;
    WinKitWorld().questMarker = {100, 200};
    auto* t = Make<CompassTarget>();
    EXPECT_EQ(t->ShownQuest(), 5);
    EXPECT_EQ(t->questPosition.x, 100);
    EXPECT_TRUE(Sounds().empty()) << "no burst for the quest shown on create";
    EXPECT_EQ(FrGetChildById(frame, COMPASS_BURST_CHILD), 0u);

    struct Row {
        uint32_t message;
        StateMsgQuest record;
        uint32_t removed;       // for the removal message
        int32_t shown;          // the quest shown after it
        bool finite;            // the arrow shown after it
    };
    const Row rows[] = {
        {UI_MSG_QUEST_MARKER, {9, 1, 2, 0, 0, 0, 0}, 0, 5, true},          // another quest: nothing
        {UI_MSG_QUEST_MARKER, {5, 300, 400, 0, 0, 0, 0}, 0, 5, true},      // moved
        {UI_MSG_QUEST_SET, {5, kInf, 400, 0, 0, 0, 0}, 0, 5, false},       // infinite: hidden
        {UI_MSG_QUEST_ACTIVE, {5, 10, 20, 0, 0, 0, 0}, 0, 5, true},
        {UI_MSG_ACTIVE_QUEST_CLEARED, {}, 0, 5, false},
        {UI_MSG_QUEST_MARKER_KNOWN, {5, 30, 40, 0, 0, 0, 0}, 0, 5, true},
        {UI_MSG_QUEST_REMOVED, {}, 9, 5, true},                            // another quest removed
        {UI_MSG_QUEST_REMOVED, {}, 5, 5, false},
    };
    for (const Row& r : rows) {
        const uintptr_t arg = r.message == UI_MSG_QUEST_REMOVED ? uintptr_t(r.removed)
                                                                : reinterpret_cast<uintptr_t>(&r.record);
        t->OnBroadcast(r.message, arg);
        EXPECT_EQ(t->ShownQuest(), r.shown) << std::hex << r.message;
        EXPECT_EQ(std::isfinite(t->questPosition.x), r.finite) << std::hex << r.message;
        EXPECT_EQ(Model(t->arrow).colour >> 24, r.finite ? 255u : 0u) << std::hex << r.message;
    }
    // Without an active quest any quest's record shows.
    WinKitWorld().quest = 0;
    const StateMsgQuest other = {9, 1, 2, 0, 0, 0, 0};
    t->OnBroadcast(UI_MSG_QUEST_SET, reinterpret_cast<uintptr_t>(&other));
    EXPECT_EQ(t->ShownQuest(), 9);
}

// The burst: a new quest target plays its sound and makes child 0 of 65 x 65
// in front; its scale follows the half-second spring to 1 until age 0.5,
// then to 0.0001 (against the closed form of a critically damped spring);
// its alpha fades in and out over a tenth; it is gone after a second.
TEST_F(CompassLayersTest, BurstGrowsShrinksFadesAndGoes)
{
    auto* t = Make<CompassTarget>();
    const StateMsgQuest q = {3, 1000, 1000, 0, 0, 0, 0};
    t->OnBroadcast(UI_MSG_QUEST_SET, reinterpret_cast<uintptr_t>(&q));
    EXPECT_EQ(Sounds(), std::vector<std::string>{Narrow(Name(COMPASS_BURST_SOUND_FILE))});
    const HFrame burst = FrGetChildById(frame, COMPASS_BURST_CHILD);
    ASSERT_NE(burst, 0u);
    // A second record replaces the burst.
    t->OnBroadcast(UI_MSG_QUEST_SET, reinterpret_cast<uintptr_t>(&q));
    EXPECT_EQ(Sounds().size(), 2u);
    const HFrame second = FrGetChildById(frame, COMPASS_BURST_CHILD);
    ASSERT_NE(second, 0u);
    Step();
    EXPECT_EQ(FrLookup(burst), nullptr) << "the first burst was destroyed";
    float size[2] = {0, 0};
    FrGetGeometry(second, nullptr, size, nullptr, nullptr);
    EXPECT_EQ(size[0], 65.0f);
    EXPECT_EQ(size[1], 65.0f);

    // The spring and the envelope, stepped at 1/60 s.
    const auto model = Rows(KvRunPython(R"PY(
import math
import numpy as np
w = 4.0
# The target turns to 0.0001 on the step whose age (summed in float32)
# reaches 0.5: that step already moves towards it.
dt = np.float32(1 / 60); age = np.float32(0); k = 0
while age < np.float32(0.5):
    k += 1; age = np.float32(age + dt)
ts = (k - 1) / 60
def spring(x0, v0, target, t):
    c = x0 - target
    return target + (c + (v0 + w * c) * t) * math.exp(-w * t), (v0 - w * (v0 + w * c) * t) * math.exp(-w * t)
for age in (0.1, 0.3, 0.5, 0.7, 0.9, 1.0):
    if age <= ts:
        x, v = spring(0.0001, 0.0, 1.0, age)
    else:
        x0, v0 = spring(0.0001, 0.0, 1.0, ts)
        x, v = spring(x0, v0, 0.0001, age - ts)
    b = min(age, 1.0)
    f = 10 * b if b <= 0.1 else (1.0 if b <= 0.9 else 1 - 10 * (b - 0.9))
    f = min(max(f, 0.0), 1.0)
    print(age, x, math.floor(f * 0.85 * 255))
)PY"));
    ASSERT_EQ(model.size(), 6u);
    CompassBurst b;
    int steps = 0;
    for (const auto& row : model) {
        while (steps < int(std::lround(row[0] * 60))) {
            CompassBurstStep(&b, 1.0f / 60);
            ++steps;
        }
        EXPECT_NEAR(b.scale, row[1], 1e-3) << "age " << row[0];
        // The envelope at exact ages (a tenth's edges fall between steps).
        EXPECT_NEAR(double(CompassBurstAlpha(float(row[0]))), row[2], 1.0) << "age " << row[0];
    }
    EXPECT_EQ(CompassBurstColour(0.5f), 216u << 24 | 0xFF8019u);

    // The frame itself: its parts take the colour and it destroys itself after a second.
    for (int i = 0; i < 40 && FrLookup(second) != nullptr; ++i) Step(50);
    EXPECT_EQ(FrLookup(second), nullptr);
    EXPECT_EQ(FrGetChildById(frame, COMPASS_BURST_CHILD), 0u);
    // Hiding the quest destroys a running burst.
    t->OnBroadcast(UI_MSG_QUEST_SET, reinterpret_cast<uintptr_t>(&q));
    ASSERT_NE(FrGetChildById(frame, COMPASS_BURST_CHILD), 0u);
    t->OnBroadcast(UI_MSG_ACTIVE_QUEST_CLEARED, 0);
    EXPECT_EQ(FrGetChildById(frame, COMPASS_BURST_CHILD), 0u);
}

// The canvas ---------------------------------------------------------------------------------------

namespace {

HFrameImageList FlagImages()
{
    const uint32_t cell[2] = {32, 32}, sheet[2] = {128, 64};
    return FrImageListCreate(IMG_FORMAT_DXT3, 7, 18, cell, sheet, Name(COMPASS_FLAG_IMAGES_FILE).c_str(), 8);
}

// The texture origin of a flag model's quad (its top-left vertex's u, v).
std::pair<float, float> FlagCell(HGrModel model)
{
    const GrFakeGeoset& g = GrFakeGeosetRec(Model(model).geosets[0]);
    return {g.vertices[4], g.vertices[5]};
}

void Heroes(const std::vector<uint32_t>& agents, const std::vector<Vec2>& flags = {})
{
    WinKitWorld().heroes.clear();
    for (size_t i = 0; i < agents.size(); ++i) {
        const Vec2 f = i < flags.size() ? flags[i] : Vec2{kInf, kInf};
        WinKitWorld().heroes.push_back(ChCliActiveHero{uint32_t(i + 1), agents[i], 0, 0, f.x, f.y, 0, 0, 0});
    }
}

} // namespace

// Placing plays the placement sound, shows the world's flag and makes the
// model in the slot's cell (slot + 4 only when made by a placement on a
// marker); removal takes both away; reported moves of heroes beyond the
// third change nothing; a far flag sits on the rim at 1/8 of the disc.
TEST_F(CompassLayersTest, FlagsPlacedMovedAndRemoved)
{
    Heroes({104, 102, 107, 109}, {{kInf, kInf}, {50, 60}});
    WinKitWorld().partyFlag = {10, 20};
    HFrameImageList images = FlagImages();
    auto* k = Make<CompassCanvas>(images);
    HandleClose(images);
    // The flags already placed: the party's and hero 2's, without sound.
    ASSERT_NE(k->flags[0].model, nullptr);
    ASSERT_NE(k->flags[2].model, nullptr);
    EXPECT_EQ(k->flags[1].model, nullptr);
    EXPECT_TRUE(Sounds().empty());

    struct Move {
        uint32_t agent;
        Vec2 at;
        bool placed, onMarker;
        uint32_t slot;
        float u, v;               // the model's cell origin after it (u < 0: no model)
    };
    const Move moves[] = {
        {104, {100, 200}, true, true, 1, 0.25f, 0.5f},  // made on a marker: the marker look
        {104, {300, 400}, true, false, 1, 0.25f, 0.5f}, // an existing model keeps its look
        {107, {5, 6}, true, false, 3, 0.75f, 0.0f},
        {0, {7, 8}, true, true, 0, 0.0f, 0.0f},         // the party's model existed already
        {104, {kInf, kInf}, false, false, 1, -1, -1},
        {109, {1, 2}, true, false, 4, -1, -1},          // the fourth hero: nothing
    };
    size_t sounds = 0;
    for (const Move& m : moves) {
        k->FlagMoved(m.agent, m.at, 0, m.placed, m.onMarker);
        if (m.slot == COMPASS_SLOT_NONE) {
            EXPECT_EQ(WinKitWorld().flags.size(), 2u) << "agent " << m.agent;
            continue;
        }
        if (m.placed) {
            ++sounds;
            ASSERT_NE(k->flags[m.slot].model, nullptr) << "agent " << m.agent;
            // The cell's origin (the image list insets it by half a texel).
            EXPECT_NEAR(FlagCell(k->flags[m.slot].model).first, m.u, 0.01f) << "agent " << m.agent;
            EXPECT_NEAR(FlagCell(k->flags[m.slot].model).second, m.v, 0.01f) << "agent " << m.agent;
            ASSERT_EQ(WinKitWorld().flags.count(m.slot), 1u);
            EXPECT_EQ(WinKitWorld().flags[m.slot].x, m.at.x);
        } else {
            EXPECT_EQ(k->flags[m.slot].model, nullptr);
            EXPECT_EQ(WinKitWorld().flags.count(m.slot), 0u);
        }
    }
    EXPECT_EQ(Sounds(), std::vector<std::string>(sounds, Narrow(Name(COMPASS_FLAG_SOUND_FILE))));

    // A flag 20,000 units east sits on the rim, 0.40625 of the disc from the middle, 1/8 of the disc wide.
    k->FlagMoved(107, Vec2{20000, 0}, 0, true, false);
    k->Tick(Vec2{0, 0}, Vec2{0, 1}, 0);
    const GrMatrix& at = Model(k->flags[3].model).transformMatrix;
    EXPECT_NEAR(at.m[0][3], 50 + 40.625f, 1e-3f);
    EXPECT_NEAR(at.m[1][3], 60, 1e-3f);
    EXPECT_NEAR(at.m[0][0], 100.0f / 8, 1e-4f);
}

// Requests: at a world point (plane 0) for the slot, removal only for
// placed slots with infinite coordinates, a ground click that hits nothing
// sends nothing; a hero slot without a hero sends nothing.
TEST_F(CompassLayersTest, FlagRequestsGoThroughTheSenders)
{
    Heroes({104, 102}, {{kInf, kInf}, {50, 60}});
    auto* k = Make<CompassCanvas>(static_cast<HFrameImageList>(nullptr));
    auto& sent = WinKitWorld().compassFlags;
    k->RequestAt(0, Vec2{11, 12});
    k->RequestAt(2, Vec2{-5, 6});
    k->RequestAt(3, Vec2{1, 1});   // no third hero
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::vector<float>{0, 11, 12, 0}));
    EXPECT_EQ(sent[1], (std::vector<float>{102, -5, 6, 0}));

    sent.clear();
    k->RequestRemove(COMPASS_SLOT_NONE);   // only hero 2's flag is placed
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 102);
    EXPECT_TRUE(std::isinf(sent[0][1]) && std::isinf(sent[0][2]));
    sent.clear();
    Heroes({104, 102});
    k->RequestRemove(COMPASS_SLOT_NONE);
    k->RequestRemove(1);
    EXPECT_TRUE(sent.empty()) << "nothing placed: nothing sent";

    FrDragRecord click = {};
    click.x = 0.1f;
    click.y = -0.2f;
    k->RequestAtClick(1, reinterpret_cast<uintptr_t>(&click));
    EXPECT_EQ(WinKitWorld().segments.size(), 1u) << "the view ray was tested against the map";
    EXPECT_TRUE(sent.empty()) << "no ground hit: nothing sent";
}

// Pings: at most 8 (a ninth dropped without sound), the sound only while
// the compass is visible; a received ping lands at 96 units a cell in its
// colour; a party member's target is pinged red and followed (its ring at
// twice the ripple's factor) until its avatar goes; a ping lives 3 s; a far
// ping's ring stays on 0.375 of the disc.
TEST_F(CompassLayersTest, PingsLiveFollowAndStayInside)
{
    auto* k = Make<CompassCanvas>(static_cast<HFrameImageList>(nullptr));
    k->Tick(Vec2{0, 0}, Vec2{0, 1}, 0);
    const std::string sound = Narrow(Name(COMPASS_PING_SOUND_FILE));

    // A received ping {x, y, colour}: cells of 96 units, y a signed 16-bit cell.
    const uint32_t words[3] = {uint32_t(-10), 0xFFF6u, 0xFF00FF00u};
    k->OnBroadcast(UI_MSG_NOTICE_134, reinterpret_cast<uintptr_t>(words));
    ASSERT_EQ(k->pings.size(), 1u);
    EXPECT_EQ(k->pings[0].position.x, -960);
    EXPECT_EQ(k->pings[0].position.y, -960);
    EXPECT_EQ(k->pings[0].colour, 0xFF00FF00u);
    EXPECT_EQ(Sounds(), std::vector<std::string>{sound});

    // A party member's target: a red ping that follows the agent.
    Avatar(44, 9000, 0, 0, 0xFFFFFFFFu);
    const PyCliUiWords mark = {{3, 44, 0, 0}};
    k->OnBroadcast(UI_MSG_PARTY_MARK, reinterpret_cast<uintptr_t>(&mark));
    const PyCliUiWords none = {{3, 0, 0, 0}};
    k->OnBroadcast(UI_MSG_PARTY_MARK, reinterpret_cast<uintptr_t>(&none));
    ASSERT_EQ(k->pings.size(), 2u);
    EXPECT_EQ(k->pings[1].agent, 44u);
    EXPECT_EQ(k->pings[1].colour, COMPASS_PING_COLOUR);

    // Hidden, a ping makes no sound; at eight the ninth is dropped silently.
    FrShow(frame, 0);
    for (int i = 0; i < 6; ++i) k->PingPosition(Vec2{float(i), 0}, COMPASS_PING_COLOUR);
    FrShow(frame, 1);
    EXPECT_EQ(k->pings.size(), 8u);
    EXPECT_EQ(Sounds().size(), 2u);
    k->PingPosition(Vec2{0, 0}, COMPASS_PING_COLOUR);
    EXPECT_EQ(k->pings.size(), 8u);
    EXPECT_EQ(Sounds().size(), 2u);

    // Half a second on: the agent's ring sits on 0.375 of the disc towards it (east).
    k->Tick(Vec2{0, 0}, Vec2{0, 1}, 0.5f);
    const CompassCanvas::Ping* agentPing = nullptr;
    for (const auto& p : k->pings)
        if (p.agent == 44) agentPing = &p;
    ASSERT_NE(agentPing, nullptr);
    EXPECT_FLOAT_EQ(agentPing->age, 0.5f);
    const GrFakeModel& ring = Model(agentPing->ring);
    EXPECT_NEAR(ring.transformMatrix.m[0][3], 50 + 37.5f, 1e-3f);
    EXPECT_NEAR(ring.transformMatrix.m[1][3], 60, 1e-3f);
    EXPECT_NEAR(ring.transformMatrix.m[0][0], COMPASS_PING_RING_SIZE, 1e-4f);
    const CompassPingLook look = CompassPingLookAt(agentPing->age, COMPASS_PING_COLOUR);
    EXPECT_EQ(ring.colour, COMPASS_PING_COLOUR);
    EXPECT_EQ(Model(agentPing->ripple).colour >> 24, look.rippleAlpha);

    // The agent leaves: its ping ends at once; the rest live 3 s.
    WinKit().avatars.erase(44);
    k->Tick(Vec2{0, 0}, Vec2{0, 1}, 0);
    EXPECT_EQ(k->pings.size(), 7u);
    // Their content is rebuilt; the removed ping's models close at that build.
    Step();
    k->Tick(Vec2{0, 0}, Vec2{0, 1}, 2.4f);
    EXPECT_EQ(k->pings.size(), 7u) << "2.9 s old: still there";
    k->Tick(Vec2{0, 0}, Vec2{0, 1}, 0.2f);
    EXPECT_TRUE(k->pings.empty()) << "3.1 s old: gone";
    Step();
    EXPECT_TRUE(k->retired.empty());
}

// The ping's look through its life: the ripple pulses once a second
// (alpha a (1 - e^2)), shrinks to 0.4 after the first second, and the ring
// fades only in the last second.
TEST_F(CompassLayersTest, PingLookThroughItsLife)
{
    struct Row {
        float age;
        uint32_t colour;
        uint32_t ripple;
        float size;
        uint32_t ring;
    };
    const Row rows[] = {
        {0.0f, 0xFFFF0000u, 255, 0.001f, 255}, {0.5f, 0xFFFF0000u, 191, 0.5f, 255},
        {0.9f, 0x80FF0000u, 24, 0.9f, 128},    {1.5f, 0xFFFF0000u, 191, 0.2f, 255},
        {2.5f, 0xFFFF0000u, 191, 0.2f, 191},   {2.9f, 0xFFFF0000u, 48, 0.36f, 48},
    };
    for (const Row& r : rows) {
        const CompassPingLook l = CompassPingLookAt(r.age, r.colour);
        EXPECT_EQ(l.rippleAlpha, r.ripple) << "age " << r.age;
        EXPECT_NEAR(l.rippleSize, r.size, 1e-4f) << "age " << r.age;
        EXPECT_EQ(l.ringAlpha, r.ring) << "age " << r.age;
    }
}

// The face: one quad over the disc rectangle (scaled by its width) with
// the rose, the base and the glass in that order, the rose on texture
// transform 0 that turns with the camera, the other two on the fixed
// transform 1 (matrices against numpy). Without its textures there is no
// face.
TEST_F(CompassLayersTest, FaceTurnsItsRoseWithTheCamera)
{
    auto* face = Make<CompassModel>();
    ASSERT_NE(face->model, nullptr);
    const GrFakeModel& model = Model(face->model);
    EXPECT_EQ(model.layer, 6u);
    EXPECT_NEAR(model.transformMatrix.m[0][0], 100, 1e-4f);
    EXPECT_NEAR(model.transformMatrix.m[1][3], 10, 1e-4f);
    ASSERT_EQ(model.materials.size(), 1u);
    const GrFakeMaterial& material = GrFakeMaterialRec(model.materials[0]);
    ASSERT_EQ(material.textures.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GrFakeTextureRec(material.textures[size_t(i)]).name, Name(COMPASS_FACE_FILES[i])) << i;
    EXPECT_EQ(material.transforms, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(material.ops, (std::vector<uint32_t>{7, 7, 14}));
    // The quad's texture coordinates run -1..1, so the fixed transform shows
    // the whole texture upright: (-1, 1) at the top-left is texel (0, 0).
    ASSERT_EQ(model.geosets.size(), 1u);
    const std::vector<float>& quad = GrFakeGeosetRec(model.geosets[0]).vertices;
    ASSERT_EQ(quad.size(), 4u * 8);   // x, y, z, normal, u, v
    for (size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(std::fabs(quad[v * 8 + 6]), 1.0f) << v;
        EXPECT_EQ(quad[v * 8 + 7], quad[v * 8 + 1] > 0.5f ? 1.0f : -1.0f) << "the top edge has v = 1, vertex " << v;
    }

    face->Tick(Vec2{0, 0}, Vec2{0.6f, 0.8f}, 0.016f);
    std::vector<float> turn, fixed;
    for (const GrFakeCall& c : GrFakeCallsOf("GrModelSetTexTransform"))
        if (c.ids[0] == GrFakeIdOf(face->model)) (c.ids[1] == 0 ? turn : fixed) = c.values;
    const auto want = Rows(KvRunPython(R"PY(
import numpy as np
S = np.diag([0.5, 0.5, 0.5, 1.0])
dx, dy = 0.6, 0.8
turn = np.array([[dy, dx, 0, 0.5], [dx, -dy, 0, 0.5], [0, 0, 1, 0], [0, 0, 0, 1]]) @ S
fixed = np.array([[1, 0, 0, 0.5], [0, -1, 0, 0.5], [0, 0, 1, 0], [0, 0, 0, 1]]) @ S
print(*turn[:3].ravel()); print(*fixed[:3].ravel())
)PY"));
    ASSERT_EQ(want.size(), 2u);
    ASSERT_EQ(turn.size(), 12u);
    ASSERT_EQ(fixed.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_NEAR(turn[i], want[0][i], 1e-6) << "turned " << i;
        EXPECT_NEAR(fixed[i], want[1][i], 1e-6) << "fixed " << i;
    }

    GrFakeFailTexture(Name(COMPASS_FACE_FILES[2]));
    CompassModel bare(frame, kDisc);
    EXPECT_EQ(bare.model, nullptr);
}

// The transform stacks are shared by every control: what one leaves on a
// level (the marching border of a colour picker's swatch leaves a u offset
// on the texture stack and its size on the model stack) must not reach the
// compass's placements. Each layer is made and ticked on clean stacks and
// again on such stacks: every model's placement and every texture transform
// it gave are the same.
TEST_F(CompassLayersTest, PlacementsDoNotTakeInWhatOthersLeftOnTheStacks)
{
    Avatar(1, 1200, -1700, 0x800000, 0xFF204060u);
    const Vec2 c = {1000, -2000}, d = {0.6f, 0.8f};
    struct Placed {
        std::vector<std::vector<float>> models, textures;
    };
    const auto run = [&](int kind) {
        const uint32_t firstModel = GrFakeCount('m');
        const size_t firstCall = GrFakeCallsOf("GrModelSetTexTransform").size();
        if (kind == 0) Make<CompassModel>()->Tick(c, d, 0.016f);
        if (kind == 1) {
            auto* const t = Make<CompassTarget>();
            t->ShowQuest(7, Vec2{c.x + 300, c.y - 200}, false);
            t->Tick(c, d, 0.25f);
        }
        if (kind == 2) Make<CompassCanvas>(static_cast<HFrameImageList>(nullptr))->Tick(c, d, 0.016f);
        Placed out;
        for (uint32_t id = firstModel + 1; id <= GrFakeCount('m'); ++id) {
            const GrFakeModel& m = GrFakeModelRec(id);
            if (m.transform == ~0u) continue;
            out.models.emplace_back(&m.transformMatrix.m[0][0], &m.transformMatrix.m[0][0] + 12);
        }
        const std::vector<GrFakeCall> calls = GrFakeCallsOf("GrModelSetTexTransform");
        for (size_t i = firstCall; i < calls.size(); ++i) out.textures.push_back(calls[i].values);
        // A fresh compass frame for the next layer (the old one drops its models first).
        FrDestroy(frame);
        g_layer = nullptr;
        delete layer;
        layer = nullptr;
        frame = FrCreate(root, 0, COMPASS_CHILD_ID, HostProc, 0, u"Compass");
        const float pos[2] = {20, 20}, size[2] = {100, 110};
        FrSetPos(frame, pos, size);
        return out;
    };
    for (int kind = 0; kind < 3; ++kind) {
        const Placed clean = run(kind);
        EXPECT_FALSE(clean.models.empty()) << kind;
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransTranslate(GR_STACK_TEXTURE, Vec3{-0.956f, 0, 0});
        GrTransIdentity(GR_STACK_MODEL);
        GrTransScale(GR_STACK_MODEL, 17.625f, 17.625f, 1);
        const Placed left = run(kind);
        EXPECT_EQ(left.models, clean.models) << "layer " << kind;
        EXPECT_EQ(left.textures, clean.textures) << "layer " << kind;
        GrTransIdentity(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_MODEL);
    }
}

} // namespace compass_layers_test
