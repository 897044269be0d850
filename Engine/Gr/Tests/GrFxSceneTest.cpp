// The dynamic effects as model parts: a model with a particle cloud, a
// lightning object, a streak and a cloth, rendered every frame for 5 s at
// 30 frames a second on the Host's manual clock into the recording back
// end, which reads each drawn part through service entries 10-13 as a back
// end does; the output is checked against the numpy replicas (cloth,
// streak, cloud), the bolts' geometry, and the parts' bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/Tests/GrFxTestUtil.h"
#include "Engine/Gr/Tests/GrStackTest.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "Host/HostClock.h"

namespace {

using namespace grfx;

// One part's draw as the back end would receive it. The vertices stay raw bytes because their size
// depends on the fvf asked for at the draw: the cloth's are read back at 32 bytes each, the others
// as Vertex. worldSpace tells whether the positions already include the model's transform, which
// decides below whether the frame's translation is taken off before comparing.
struct Output {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t fvf = 0, worldSpace = 0;
    GrMatrix transform{};
};

// Puts the Host clock on manual time after the base set-up and back on system time before the base
// tear-down, so a later test doesn't inherit a clock that stands still.
class FxSceneTest : public GrStackTest {
protected:
    void SetUp() override
    {
        GrStackTest::SetUp();
        HostClockUseManual(1000000);
    }
    void TearDown() override
    {
        HostClockUseSystem();
        GrStackTest::TearDown();
    }
};

// The emitter's own place at a frame, away from the model's origin.
Vec3 EmitterAt(uint32_t frame)
{
    const float f = float(frame);
    return {0.3f * std::sin(0.25f * f), 0.2f * std::cos(0.15f * f), 0.1f * std::sin(0.1f * f)};
}

// GrCloudSetEmitterTransform takes no matrix, so the place is handed over on top of the model
// stack. The load replaces the pushed copy instead of multiplying it: the emitter gets its own
// offset without the model's translation, and the pop brings the caller's matrix back.
void PlaceEmitter(HGrCloud cloud, int32_t emitter, const Vec3& at)
{
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = at.x;
    m.m[1][3] = at.y;
    m.m[2][3] = at.z;
    GrTransPush(GR_STACK_MODEL);
    GrTransLoad(GR_STACK_MODEL, &m);
    GrCloudSetEmitterTransform(cloud, emitter);
    GrTransPop(GR_STACK_MODEL, 1);
}

// Tests each axis against the half extents, with 0.001 of slack for single-precision rounding on
// the faces. Callers must pass p in the part's space, so world-space positions have the model's
// translation subtracted first.
bool Inside(const GrBound& b, const Vec3& p)
{
    const float e = 1e-3f;
    return std::fabs(p.x - b.centre.x) <= b.half.x + e && std::fabs(p.y - b.centre.y) <= b.half.y + e &&
           std::fabs(p.z - b.centre.z) <= b.half.z + e;
}

TEST_F(FxSceneTest, EffectsDrawAsModelPartsThroughTheServiceEntries)
{
    GrScopedDevice device;
    GrTransLookAt(GR_STACK_VIEW, {0, -20, 0}, {0, 0, 0}, {0, 0, 1});
    const GrRectF rect = {-100, -100, 100, 100};
    GrTransFrustum(GR_STACK_PROJECTION, &rect, 100);
    const HGrTexture texture = grtex::MakeTexture(grtex::NoiseArgb(4, 4, 3), 4, 4, 0);
    const uint32_t op = 0;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 1);

    // Fixed seeds make the random choices repeat from run to run. The pairs given to the cloud
    // (life, zero, mass) also have equal entries, so its replica can be compared particle by
    // particle. The bolts, with lives from 0.3 to 0.5, are checked by geometry instead.
    GrCloudSeedRandom(21);
    GrLightningSeedRandom(22);
    const float cloudLife[2] = {1.0f, 1.0f};
    const HGrCloud cloud = GrCloudCreate(0, {}, 0.0f, {}, 0.0f, cloudLife, 0.0f, nullptr, GR_CLOUD_QUADS);
    const float zero[2] = {0, 0}, mass[2] = {1, 1};
    const int32_t emitter = GrCloudAddEmitter(cloud, GR_CLOUD_BALL, 0.1f, zero, {0, 0, 1}, zero, zero, zero, mass);
    PlaceEmitter(cloud, emitter, EmitterAt(0));

    const float boltLife[2] = {0.3f, 0.5f};
    const float jitter = 0.1f, width = 0.05f;
    const HGrLightning lightning = GrLightningCreate(0, boltLife, 5.0f, 4, 1.0f, 1.0f, width, jitter, 0);
    const Vec3 from{-2, 0, 0}, to{2, 0, 1};
    GrLightningAddTarget(lightning, 2, zero, to);
    GrLightningAddSource(lightning, 2, 0.2f, zero, from, 1);

    const HGrStreak streak = GrStreakCreate(0);
    const int32_t trail = GrStreakAddTrail(streak, 0, 0.5f, 0.05f, 1.0f);

    // A 2 x 2 cloth hanging from its top edge.
    const float records[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, -1, 0, 1, 1, 0, -1, 1, 1};
    const uint16_t tris[] = {0, 2, 1, 1, 2, 3};
    // Constraints down both sides and along the bottom, each of length 1 as the particles are
    // placed. No pair joins the top particles 0 and 1.
    const uint16_t pairs[] = {0, 2, 1, 3, 2, 3};
    const float lengths[] = {1, 1, 1};
    const HGrCloth cloth = GrClothCreate(1, 4, records, 6, tris, 2, nullptr, 1, nullptr, 0, nullptr, 0);
    GrClothSetConstraints(cloth, 0, 3, pairs, lengths);

    // The order fixes the part numbers used below as indices into out and drawn: 0 cloud, 1
    // lightning, 2 streak, 3 cloth. GrClothUpdate is given the cloth's number 3 as well.
    const HGrGeoset parts[4] = {cloud, lightning, streak, cloth};
    const HGrMaterial materials[4] = {material, material, material, material};
    const HGrModel model = GrModelCreate(4, parts, materials, nullptr, nullptr);
    GrModelSetTag(model, 99);

    const Vec3 force{0, 0, -9.8f};
    const uint64_t start = HostGetTickCount64();
    uint64_t last = start;
    // The inputs of each frame are kept from the first one on, because a replica replays the whole
    // run up to the compared frame instead of continuing from an earlier answer.
    std::vector<double> cloudSteps;
    std::vector<Vec3> translations;
    GrOracle streakOracle("grfx.py");
    std::vector<double> streakSteps;
    std::set<uint32_t> drawnParts;
    for (uint32_t frame = 1; frame <= 150; ++frame) {
        // Frame times on the millisecond clock: 33 or 34 ms apart.
        HostClockAdvance(start + frame * 1000 / 30 - HostGetTickCount64());
        const uint64_t now = HostGetTickCount64();
        // The step comes from whole milliseconds, not from 1/30: ticks 33, 66 and 100 after the
        // start give 0.033, 0.033 and 0.034. The same value goes to the effects and into the
        // replicas' input, so both integrate the same steps.
        const float dt = float(now - last) / 1000.0f;
        last = now;
        // Drifts steadily along x while z climbs to 0.06 and drops back to 0 on each seventh
        // frame, which gives the world-space cloth sudden jerks to follow.
        const Vec3 t{0.02f * float(frame), 0.0f, 0.01f * float(frame % 7)};
        translations.push_back(t);
        GrMatrix m;
        GrMatrixIdentity(&m);
        m.m[0][3] = t.x;
        m.m[1][3] = t.y;
        m.m[2][3] = t.z;
        GrTransLoad(GR_STACK_MODEL, &m);
        GrModelSetTransform(model, 0);

        const uint32_t on = 1;
        PlaceEmitter(cloud, emitter, EmitterAt(frame));
        GrCloudUpdate(cloud, {}, dt, 1, &on);
        const Vec3 e = EmitterAt(frame);
        // Four numbers a frame, step first and then the place, in the order the replica reads
        // them.
        for (double v : {double(dt), double(e.x), double(e.y), double(e.z)})
            cloudSteps.push_back(v);
        GrLightningUpdate(lightning, 1, dt, 1);
        const float angle = 0.2f * float(frame);
        // The trail's two edge points circle the z axis at radius 1 and 2. va is the unit tangent
        // of the inner circle at a, while vb points along z.
        const Vec3 a{std::cos(angle), std::sin(angle), 0}, b{2 * std::cos(angle), 2 * std::sin(angle), 0.5f};
        const Vec3 va{-std::sin(angle), std::cos(angle), 0}, vb{0, 0, 0.1f};
        GrStreakUpdateTrail(streak, uint32_t(trail), dt, a, va, b, vb);
        GrStreakUpdateBounds(streak);
        for (double v : {double(dt), double(a.x), double(a.y), double(a.z), double(va.x), double(va.y), double(va.z),
                         double(b.x), double(b.y), double(b.z), double(vb.x), double(vb.y), double(vb.z)})
            streakSteps.push_back(v);
        GrClothUpdate(cloth, 2, dt, model, 3, force, 1.0f);
        // The tag was set on the model, so finding it on the cloth shows that a part's source
        // knows its owner.
        EXPECT_EQ(GrDynResolve(cloth)->GetOwnerTag(), 99u);

        GrModelsAttachView(1, &model);
        // Dropping the earlier records before rendering, and flushing before they are read, makes
        // the loop below see this frame's draws and no others.
        ddirec::Reset();
        GrDeviceRender(device.Get(), 1, &model, 0);
        GrDeviceFlush(device.Get());

        Output out[4];
        bool drawn[4] = {};
        for (const ddirec::Exec& e : ddirec::Records()) {
            if (e.opcode != DDI_OP_DRAW_DYNASET)
                continue;
            const DdiDraw draw = e.As<DdiDraw>();
            // The part number indexes out, drawn and parts, so a number out of range has to end
            // the test here.
            ASSERT_LT(draw.part, 4u);
            EXPECT_EQ(draw.sourceId, GrDynResolve(parts[draw.part])->Id());
            drawn[draw.part] = true;
            drawnParts.insert(draw.part);
            const GrDdiServiceTable* s = ddirec::Services(e.backEnd, e.slot);
            ASSERT_NE(s, nullptr);
            Output& o = out[draw.part];
            o.fvf = s->dynasetGetFvf(draw.sourceId);
            // Buffers are sized from the counts and format the source reports before dynasetOutput
            // fills them. The same counts are passed along with the buffers.
            o.vertices.resize(size_t(s->dynasetGetVertexCount(draw.sourceId)) * GrFvfGetVertexSize(o.fvf));
            o.indices.resize(s->dynasetGetIndexCount(draw.sourceId));
            const GrMatrix* transforms = nullptr;
            s->modelGetTransforms(draw.modelId, draw.part, &transforms);
            o.transform = transforms[0];
            s->dynasetOutput(s->dynasetGetVertexCount(draw.sourceId), o.vertices.data(), o.fvf,
                             uint32_t(o.indices.size()), o.indices.data(), draw.sourceId, draw.viewId, transforms,
                             &o.worldSpace, 0);
        }
        // Every frame is rendered and read through the services, but the costly replays run for
        // the first frame, after 1 s and at the end after 5 s.
        if (frame != 1 && frame != 30 && frame != 150)
            continue;
        SCOPED_TRACE(frame);
        // A streak of one point (its first frame) has no triangle to draw.
        ASSERT_TRUE(drawn[0] && drawn[3] && (frame == 1 || drawn[2]));

        // The cloud in world space against its replica, moved by the model;
        // placed before its first update, the emitter starts there at rest.
        EXPECT_EQ(out[0].worldSpace, 1u);
        GrOracle cloudOracle("grfx.py");
        // The replica starts at EmitterAt(1), not at EmitterAt(0): frame 1 places the emitter
        // again before the first update, so the earlier place leaves no motion behind.
        cloudOracle.Ask("cloud") << 0.1 << 1.0 << Vec3{0, 0, 1} << EmitterAt(1) << double(frame);
        for (double v : cloudSteps)
            cloudOracle << v;
        const std::vector<double> cloudWant = cloudOracle.Run()[0];
        const auto* cv = reinterpret_cast<const Vertex*>(out[0].vertices.data());
        // A particle is a quad of four vertices, and the replica answers three coordinates for
        // each particle.
        const size_t particles = out[0].vertices.size() / sizeof(Vertex) / 4;
        ASSERT_EQ(3 * particles, cloudWant.size());
        // A lower bound that keeps the loop from passing on an empty cloud: 0 on frame 1 (3 / 10
        // rounds down), 9 on frame 30, and on frame 150 the 45 is capped at 9 because particles
        // die after 1 s.
        EXPECT_GE(particles, std::min<size_t>(frame * 3 / 10, 9));
        for (size_t i = 0; i < particles; ++i) {
            const std::vector<double> want = GrSlice(cloudWant, 3 * i, 3);
            for (size_t j = 4 * i; j < 4 * i + 4; ++j) {
                // All four vertices of a quad are expected at the particle's own position. They
                // are in world space, so t comes off before comparing with the replica and with
                // the bounds.
                EXPECT_LT(GrRelError(GrNumbers(cv[j].position - t), want), 1e-4) << "particle " << i;
                EXPECT_TRUE(Inside(GrDynResolve(cloud)->bounds, cv[j].position - t));
            }
        }

        // The bolts run from the source to the target in the part's space.
        if (drawn[1]) {
            EXPECT_EQ(out[1].worldSpace, 0u);
            const auto* bv = reinterpret_cast<const Vertex*>(out[1].vertices.data());
            // Four segments have five points with two vertices each, so a bolt takes 10 vertices;
            // the first must lie at the source and the last at the target.
            const size_t per = 2 * (4 + 1);
            const size_t bolts = out[1].vertices.size() / sizeof(Vertex) / per;
            for (size_t k = 0; k < bolts; ++k) {
                const Vertex* bolt = bv + k * per;
                EXPECT_LT(GrRelError(GrNumbers(bolt[0].position), GrNumbers(from)), 1e-6);
                EXPECT_LT(GrRelError(GrNumbers(bolt[per - 1].position), GrNumbers(to)), 1e-6);
                const Vec3 d = to - from;
                const float length = std::sqrt(Dot(d, d));
                for (size_t j = 1; j + 1 < per; ++j) {
                    const Vec3 w = bolt[j].position - from;
                    // Subtracting the projection on d leaves the offset from the straight line.
                    // Here d is (4, 0, 1) with length about 4.123, so the limit is 4 * 0.1 * 1.25
                    // * 4.123, about 2.06, plus the width 0.05 and a little slack.
                    const Vec3 across = w - d * (Dot(w, d) / Dot(d, d));
                    EXPECT_LE(std::sqrt(Dot(across, across)), 4 * jitter * 5.0f / 4.0f * length + width + 1e-4f);
                }
            }
        }

        // The cloth against its replica, in world space on the model.
        EXPECT_EQ(out[3].worldSpace, 1u);
        GrOracle clothOracle("grfx.py");
        clothOracle.Ask("cloth") << 4.0;
        for (int i = 0; i < 4; ++i)
            clothOracle << Vec3{records[5 * i], records[5 * i + 1], records[5 * i + 2]};
        clothOracle << 2.0 << 3.0;
        // Takes the reciprocal from the engine's own fast routine, so a deviation from exactly 0.5
        // enters the replica too.
        const double r = MathFastRecip(2.0f);
        for (int c = 0; c < 3; ++c)
            clothOracle << double(pairs[2 * c]) << double(pairs[2 * c + 1]) << 1.0 << r;
        clothOracle << Vec3{0, 0, 0} << 0.0 << force << 1.0 << 2.0 << double(frame);
        // One translation for each frame so far; the frame count sent just before tells the
        // replica how many follow.
        for (const Vec3& tr : translations)
            clothOracle << tr;
        const std::vector<double> cloth4 = clothOracle.Run()[0];
        ASSERT_EQ(out[3].vertices.size(), 4u * 32);
        for (uint32_t i = 0; i < 4; ++i) {
            Vec3 p;
            // The position is the first 12 bytes of a 32-byte vertex, copied out because the
            // buffer is plain bytes.
            std::memcpy(&p, out[3].vertices.data() + 32 * i, sizeof p);
            EXPECT_LT(GrRelError(GrNumbers(p), GrSlice(cloth4, 3 * i, 3)), 1e-3) << "particle " << i;
            EXPECT_TRUE(Inside(GrDynResolve(cloth)->bounds, p - t)) << "particle " << i;
        }
        // The streak against its replica, in the part's space.
        if (!drawn[2])
            continue;
        EXPECT_EQ(out[2].worldSpace, 0u);
        streakOracle.Ask("streak") << 0.0 << 0.5 << 0.05 << 1.0 << 255.0 << double(frame);
        for (double v : streakSteps)
            streakOracle << v;
        const std::vector<double> want = streakOracle.Run()[0];
        const auto* sv = reinterpret_cast<const Vertex*>(out[2].vertices.data());
        ASSERT_EQ(out[2].vertices.size() / sizeof(Vertex), 2 * size_t(want[0]));
        // want[0] is the number of points, and eight numbers follow for each: the first edge at 1
        // + 8p and the second at 4 + 8p. Point 1 thus has its edges at 9 to 11 and 12 to 14,
        // compared with vertices 2 and 3.
        for (size_t p = 0; p < size_t(want[0]); ++p) {
            EXPECT_LT(GrRelError(GrNumbers(sv[2 * p].position), GrSlice(want, 1 + 8 * p, 3)), 1e-4);
            EXPECT_LT(GrRelError(GrNumbers(sv[2 * p + 1].position), GrSlice(want, 4 + 8 * p, 3)), 1e-4);
            EXPECT_TRUE(Inside(GrDynResolve(streak)->bounds, sv[2 * p].position));
            EXPECT_TRUE(Inside(GrDynResolve(streak)->bounds, sv[2 * p + 1].position));
        }
    }
    // A compared frame may have no bolt alive, in which case its check is skipped. Over the whole
    // run each part must have been drawn at least once.
    EXPECT_EQ(drawnParts, (std::set<uint32_t>{0, 1, 2, 3}));

    GrDeviceFlush(device.Get());
    HandleClose(model);
    for (HHandle h : {HHandle(cloud), HHandle(lightning), HHandle(streak), HHandle(cloth), HHandle(material),
                      HHandle(texture)})
        HandleClose(h);
}

}  // namespace
