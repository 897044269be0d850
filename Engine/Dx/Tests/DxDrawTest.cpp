// The Direct3D 8 draw batch on the headless Host, with scripted materials,
// geometry, views and model transforms: the order of draws by vertex format
// and group (read from the Host's call log), pass runs, per-draw states read
// back from the device, the oblique projection against numpy, the outside-
// data mends, and a fault inside a draw call.
#include <bit>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx/DxDraw.h"
#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/Tests/DxShadFixture.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Tests/Dx9BufferSource.h"
#include "Base/platform/OsInput.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvTest.h"

using namespace dxtest;
using dx9test::GeometrySource;

namespace {

GrMatrix4 Identity4()
{
    GrMatrix4 m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Views, collages and model matrices of the draws.
struct DrawWorld {
    std::map<uint32_t, std::vector<uint32_t>> collages;
    GrMatrix4 view = Identity4(), projection = Identity4();
    Vec3 eye{0, 0, 0};
    GrMatrix4 world = Identity4();
    float bump[DX_SHAD_MAX_LAYERS][4] = {};
    static DrawWorld*& Current()
    {
        static DrawWorld* current = nullptr;
        return current;
    }
    void Install()
    {
        Current() = this;
        g_dxServices.collageGetTextureIds = [](uint32_t id, uint32_t* count, const uint32_t** ids) {
            const std::vector<uint32_t>& c = Current()->collages[id];
            *count = uint32_t(c.size());
            *ids = c.data();
        };
        g_dxServices.viewGetDeviceMatrices = [](uint32_t, GrMatrix4* view, GrMatrix4* projection, Vec3* eye) {
            *view = Current()->view;
            *projection = Current()->projection;
            *eye = Current()->eye;
        };
        g_dxServices.modelGetDeviceTransforms = [](uint32_t, uint32_t, uint32_t* count, const GrMatrix4** m) {
            *count = 1;
            *m = &Current()->world;
        };
        g_dxServices.modelGetDeviceTexTransforms = [](uint32_t, uint32_t n, const uint32_t*, uint32_t,
                                                      GrMatrix4* out) {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = Identity4();
        };
        g_dxServices.modelGetBumpEnvMatrices = [](uint32_t, uint32_t n, const uint32_t*, float (*out)[4]) {
            std::memcpy(out, Current()->bump, n * sizeof Current()->bump[0]);
        };
    }
};

// A draw batch written the way the engine writes one.
class Batch {
public:
    explicit Batch(uint32_t ambient = 0)
    {
        DdiDrawBatch b{{sizeof b, DDI_OP_DRAW_BATCH}, ambient, 0};
        Append(&b, sizeof b);
    }
    Batch& Material(uint32_t definitionId, uint32_t flags = 0)
    {
        DdiSetMaterial m{{sizeof m, DDI_OP_SET_MATERIAL}, definitionId, flags};
        Append(&m, sizeof m);
        return *this;
    }
    Batch& Textures(uint32_t collageId)
    {
        DdiSetTextures t{{sizeof t, DDI_OP_SET_TEXTURES}, collageId, 1.0f};
        Append(&t, sizeof t);
        return *this;
    }
    Batch& Geoset(uint32_t id, uint32_t group, uint32_t drawFlags = 0, uint32_t colour = 0)
    {
        DdiDraw d{};
        d.head = {sizeof d, DDI_OP_DRAW_GEOSET};
        d.modelId = 1;
        d.sourceId = id;
        d.vertexSetId = id;
        d.viewId = 3;
        d.materialFlags = drawFlags;
        d.colour = colour;
        d.group = group;
        Append(&d, sizeof d);
        return *this;
    }
    const DdiDrawBatch* Done()
    {
        const uint32_t size = uint32_t(bytes_.size());
        std::memcpy(bytes_.data() + offsetof(DdiDrawBatch, batchSize), &size, 4);
        return reinterpret_cast<const DdiDrawBatch*>(bytes_.data());
    }
    const std::vector<uint8_t>& Bytes()
    {
        Done();
        return bytes_;
    }

private:
    void Append(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    std::vector<uint8_t> bytes_;
};

class DxDrawTest : public DxMaterialDeviceTest {
protected:
    void SetUp() override
    {
        DxMaterialDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        geometry_.Install(g_dxServices);
        world_.Install();
        DxDrawTestForgetLogged();
        // Material 1: one untextured stage of the vertex colour, no blend.
        source_.definitions[1].passes = {{Stage(0, 0, GR_ARG_COLOUR_VERTEX | GR_ARG_ALPHA_VERTEX, -1), Blend(0)}};
        // Material 2: two passes, the second added.
        source_.definitions[2].passes = {{Stage(0, 0, 0x30, -1), Blend(0)}, {Stage(0, 0, 0x30, -1), Blend(3)}};
    }
    void TearDown() override
    {
        geometry_.Remove();
        DrawWorld::Current() = nullptr;
        DxMaterialDeviceTest::TearDown();
    }
    // A geoset of `vertices` vertices (a multiple of 3) of an engine format.
    void AddGeoset(uint32_t id, uint32_t format, uint32_t vertices)
    {
        dx9test::SourceGeoset g;
        g.format = format;
        g.count = vertices;
        g.bytes.assign(size_t(vertices) * GrFvfGetStoredVertexSize(format), 0);
        geometry_.geosets[id] = g;
        dx9test::SourceList list;
        list.vertexCount = vertices;
        for (uint32_t i = 0; i < vertices; ++i)
            list.indices.push_back(uint16_t(i));
        geometry_.lists[id] = list;
    }
    uint32_t Run(Batch& batch) { return DxDrawBatch(dev_, batch.Done()); }
    // The vertex counts of the indexed draws, in call order.
    static std::vector<uint32_t> DrawnVertexCounts()
    {
        std::istringstream log(HostGfxTestCallLogText());
        std::vector<uint32_t> counts;
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("DrawIndexedPrimitive(", 0) != 0)
                continue;
            // (type, base vertex, min index, vertex count, first index, triangles)
            std::vector<std::string> args;
            std::string arg;
            std::istringstream in(line.substr(line.find('(') + 1));
            while (std::getline(in, arg, ','))
                args.push_back(arg);
            counts.push_back(uint32_t(std::stoul(args.at(3), nullptr, 0)));
        }
        return counts;
    }
    uint32_t RenderState(uint32_t state)
    {
        uint32_t value = 0xDEAD;
        dev_->device->GetRenderState(state, &value);
        return value;
    }
    GeometrySource geometry_;
    DrawWorld world_;
};

constexpr uint32_t kA = GR_FVF_POSITION;
constexpr uint32_t kB = GR_FVF_POSITION | GR_FVF_DIFFUSE;
constexpr uint32_t kC = GR_FVF_POSITION | GR_FVF_NORMAL;
constexpr uint32_t kD = GR_FVF_POSITION | GR_FVF_TEX0;
constexpr uint32_t kE = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE;

}   // namespace

TEST_F(DxDrawTest, DrawsAreGroupedByFormatInsideAGroupOnly)
{
    AddGeoset(1, kA, 3);
    AddGeoset(2, kB, 6);
    AddGeoset(3, kA, 9);
    AddGeoset(4, kB, 12);
    HostGfxTestCallLog(true);
    Batch one;
    one.Material(1).Geoset(1, 0).Geoset(2, 0).Geoset(3, 0).Geoset(4, 0);
    EXPECT_EQ(Run(one), uint32_t(DDI_OK));
    EXPECT_EQ(DrawnVertexCounts(), (std::vector<uint32_t>{3, 9, 6, 12}));

    HostGfxTestCallLog(false);
    HostGfxTestCallLog(true);
    Batch apart;
    apart.Material(1).Geoset(1, 0).Geoset(2, 1).Geoset(3, 2).Geoset(4, 3);
    EXPECT_EQ(Run(apart), uint32_t(DDI_OK));
    const std::vector<uint32_t> drawn = DrawnVertexCounts();
    EXPECT_EQ(std::vector<uint32_t>(drawn.end() - 4, drawn.end()), (std::vector<uint32_t>{3, 6, 9, 12}));
}

TEST_F(DxDrawTest, TheFourthAndFifthFormatsShareTheLastBucketInArrivalOrder)
{
    const uint32_t formats[] = {kA, kB, kC, kD, kE, kA, kD};
    Batch batch;
    batch.Material(1);
    for (uint32_t i = 0; i < 7; ++i) {
        AddGeoset(i + 1, formats[i], 3 * (i + 1));
        batch.Geoset(i + 1, 5);
    }
    HostGfxTestCallLog(true);
    EXPECT_EQ(Run(batch), uint32_t(DDI_OK));
    EXPECT_EQ(DrawnVertexCounts(), (std::vector<uint32_t>{3, 18, 6, 9, 12, 15, 21}));
}

TEST_F(DxDrawTest, EveryPassRunsOverItsRunAndAFailingMaterialSkipsOnlyItsDraws)
{
    AddGeoset(1, kB, 3);
    AddGeoset(2, kB, 6);
    AddGeoset(3, kB, 9);
    AddGeoset(4, kB, 12);
    HostGfxTestCallLog(true);
    Batch batch;
    // Material 50 has no definition the source can compile.
    batch.Material(50).Geoset(4, 0).Material(2).Geoset(1, 0).Geoset(2, 0).Geoset(3, 0).Material(1).Geoset(4, 0);
    EXPECT_EQ(Run(batch), uint32_t(DDI_OK));
    EXPECT_EQ(DrawnVertexCounts(), (std::vector<uint32_t>{3, 6, 9, 3, 6, 9, 12}));
    // The second pass is added: ONE, ONE with ZFUNC EQUAL and no depth writes.
    EXPECT_EQ(dev_->shad->materials[2].passCount, 2u);
    EXPECT_EQ(dev_->shad->materials[50].passCount, 0u);
}

// The second pass of a two-pass material compares EQUAL with the depth the
// first wrote; a material that writes no depth (0x100, or 0x800000 of the
// 0x3800000 group) keeps LESSEQUAL, so its second pass is not lost; the
// draw flag 0x4 still forces EQUAL.
TEST_F(DxDrawTest, ALaterPassTestsEqualOnlyWhereTheFirstPassWroteDepth)
{
    AddGeoset(1, kB, 3);
    const struct {
        uint32_t material, draw, zFunc, zWrite;
    } cases[] = {{0, 0, 3, 1}, {0x100, 0, 4, 0}, {0x800000, 0, 4, 0}, {0x100, 0x4, 3, 0}};
    HostGfxTestCallLog(true);
    for (const auto& c : cases) {
        const size_t drawn = DrawnVertexCounts().size();
        Batch batch;
        batch.Material(2, c.material).Geoset(1, 0, c.draw);
        ASSERT_EQ(Run(batch), uint32_t(DDI_OK));
        EXPECT_EQ(DrawnVertexCounts().size(), drawn + 2) << std::hex << c.material;   // both passes
        // The states of the last draw: the second pass's.
        EXPECT_EQ(RenderState(HOST_D3DRS_ZFUNC), c.zFunc) << std::hex << c.material << " " << c.draw;
        EXPECT_EQ(RenderState(HOST_D3DRS_ZWRITEENABLE), c.zWrite) << std::hex << c.material;
    }
    HostGfxTestCallLog(false);
}

TEST_F(DxDrawTest, ABatchEndingWithAMaterialRecordAsserts)
{
    AddGeoset(1, kA, 3);
    Batch batch;
    batch.Material(1).Geoset(1, 0).Material(2);
    KV_EXPECT_ASSERTS("DxDraw.cpp", "DxDraw", Run(batch));
}

TEST_F(DxDrawTest, PerDrawStates)
{
    AddGeoset(1, kB, 3);
    // With the device fog off a draw's flag 0x100 changes nothing.
    for (uint32_t flags : {0x100u, 0u, 0x100u}) {
        Batch batch;
        batch.Material(1).Geoset(1, 0, flags);
        ASSERT_EQ(Run(batch), uint32_t(DDI_OK));
    }
    EXPECT_EQ(HostGfxTestStateCount(HOST_GFX_STATE_RENDER, HOST_D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(RenderState(HOST_D3DRS_FOGENABLE), 0u);

    // COLORWRITEENABLE by the material flags.
    const std::pair<uint32_t, uint32_t> colourWrites[] = {
        {0, 15}, {0x20, 0}, {0x800000, 0}, {0x1000000, 0}, {0x40, 8}, {0x60, 0}, {0, 15}};
    for (const auto& [flags, want] : colourWrites) {
        Batch batch;
        batch.Material(1, flags).Geoset(1, 0);
        ASSERT_EQ(Run(batch), uint32_t(DDI_OK));
        EXPECT_EQ(RenderState(HOST_D3DRS_COLORWRITEENABLE), want) << std::hex << flags;
    }

    // Flag 0x20000: the draw's colour as the texture factor and constant 70.
    Batch factor;
    factor.Material(1, 0x20000).Geoset(1, 0, 0, 0x80402010);
    ASSERT_EQ(Run(factor), uint32_t(DDI_OK));
    EXPECT_EQ(RenderState(HOST_D3DRS_TEXTUREFACTOR), 0x80402010u);
    float c70[4];
    DxShadGetConstant(dev_, 70, nullptr, 0, c70);
    EXPECT_FLOAT_EQ(c70[0], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c70[1], 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(c70[2], 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(c70[3], 128.0f / 255.0f);
    Batch cleared;
    cleared.Material(1, 0x40000).Geoset(1, 0);
    ASSERT_EQ(Run(cleared), uint32_t(DDI_OK));
    EXPECT_EQ(RenderState(HOST_D3DRS_TEXTUREFACTOR), 0u);
    DxShadGetConstant(dev_, 70, nullptr, 0, c70);
    EXPECT_EQ(c70[0] + c70[1] + c70[2] + c70[3], 0.0f);

    // Depth: a second pass tests EQUAL without writes; flag 0x100 stops
    // writes, 0x80 testing.
    Batch depth;
    depth.Material(1, 0x180).Geoset(1, 0);
    ASSERT_EQ(Run(depth), uint32_t(DDI_OK));
    EXPECT_EQ(RenderState(HOST_D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(RenderState(HOST_D3DRS_ZENABLE), 0u);
    EXPECT_EQ(RenderState(HOST_D3DRS_ZFUNC), 4u);
}

TEST_F(DxDrawTest, TheObliqueProjectionMatchesNumpy)
{
    // A look-along view and a perspective projection in the device layout
    // (row vectors), a world-space plane.
    GrMatrix4 view = Identity4(), proj{};
    view.m[3][0] = -1.0f;
    view.m[3][1] = 0.5f;
    view.m[3][2] = 4.0f;
    const float n = 0.5f, f = 100.0f;
    proj.m[0][0] = 1.5f;
    proj.m[1][1] = 2.0f;
    proj.m[2][2] = f / (f - n);
    proj.m[2][3] = 1.0f;
    proj.m[3][2] = -n * f / (f - n);
    const float plane[4] = {0.2f, 0.9f, -0.3f, 1.5f};
    const GrMatrix4 got = DxDrawObliqueProjection(view, proj, plane);
    std::ostringstream in;
    in.precision(9);
    for (const GrMatrix4* m : {&view, &proj})
        for (int i = 0; i < 16; ++i)
            in << (&m->m[0][0])[i] << ' ';
    for (float v : plane)
        in << v << ' ';
    const std::string out = KvRunPython(R"(
import sys, numpy as np
v = np.array(sys.stdin.read().split(), dtype=np.float64)
V = v[0:16].reshape(4, 4); P = v[16:32].reshape(4, 4); plane = v[32:36]
c = plane @ np.linalg.inv(V @ P).T
R = np.eye(4); R[:, 2] = c
print(' '.join('%.9g' % x for x in (P @ R).ravel()))
)",
                                        in.str());
    std::istringstream want(out);
    for (int i = 0; i < 16; ++i) {
        double w = 0;
        ASSERT_TRUE(want >> w) << out;
        EXPECT_NEAR((&got.m[0][0])[i], w, 1e-5 * std::max(1.0, std::fabs(w))) << i;
    }
    // A singular matrix inverts to zeros.
    GrMatrix4 singular = Identity4();
    singular.m[2][2] = 0.0f;
    const GrMatrix4 zero = DxDrawInverse(singular);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((&zero.m[0][0])[i], 0.0f);
}

TEST_F(DxDrawTest, TwoClipPlanesWithoutUserClipPlanesAssert)
{
    AddGeoset(1, kB, 3);
    dev_->adapter.compatFlags |= 0x1;
    dev_->clipPlanes = {{0, 1, 0, 0}, {1, 0, 0, 0}};
    dev_->clipPlaneCount = 2;
    Batch batch;
    batch.Material(1).Geoset(1, 0);
    KV_EXPECT_ASSERTS("DxDraw.cpp", "DxDraw", Run(batch));
}

TEST_F(DxDrawTest, WorldSpaceItemsDrawWithTheIdentityWorld)
{
    // Processor-skinned vertices come in world space; material flag
    // 0x20000000 takes the shader path.
    dev_->adapter.compatFlags |= 0x10000;
    dx9test::SourceGeoset g;
    g.format = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX;
    g.count = 3;
    g.bytes.assign(3 * GrFvfGetStoredVertexSize(g.format), 0);
    geometry_.geosets[1] = g;
    geometry_.lists[1] = dx9test::SourceList{{0, 1, 2}, 3};
    geometry_.transforms.push_back(GrMatrix{{{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0});
    world_.view.m[3][2] = 4.0f;
    world_.projection.m[0][0] = 2.0f;
    Batch batch;
    batch.Material(1, 0x20000000).Geoset(1, 0);
    ASSERT_EQ(Run(batch), uint32_t(DDI_OK));
    EXPECT_EQ(HostGfxTestCallCount("CreateVertexShader"), 1u);
    // Registers 0-3: (view x projection) transposed, so the world was the identity.
    for (uint32_t r = 0; r < 4; ++r) {
        float c[4];
        DxShadGetConstant(dev_, r, nullptr, 0, c);
        for (uint32_t k = 0; k < 4; ++k) {
            float vp = 0;
            for (uint32_t j = 0; j < 4; ++j)
                vp += world_.view.m[k][j] * world_.projection.m[j][r];
            EXPECT_FLOAT_EQ(c[k], vp) << r << ' ' << k;
        }
    }
}

TEST_F(DxDrawTest, OutsideDataIsMendedOnceLogged)
{
    AddGeoset(1, kD, 3);
    // A layer naming texture 4 of a collage of two: drawn untextured.
    source_.definitions[7].passes = {{Stage(13, 16, 0x1, 4), Blend(0)}};
    world_.collages[9] = {100, 101};
    textest::g_textures[100] = textest::EngineTexture{};
    textest::g_textures[101] = textest::EngineTexture{};
    // A bump stage whose matrix values lie outside [-1, 1]: clamped.
    GrLayerRecord bump = Stage(23, 16, 0x1, 0, 0, 0x800000);
    bump.transform = 0;
    source_.definitions[8].passes = {{bump, Stage(13, 16, 0x1, 1, 0), Blend(0)}};
    const float values[4] = {2.0f, -3.0f, 0.5f, 0.0f};
    std::memcpy(world_.bump[0], values, sizeof values);
    Batch batch;
    batch.Textures(9).Material(7).Geoset(1, 0).Material(8, 0x4000).Geoset(1, 1);
    ASSERT_EQ(Run(batch), uint32_t(DDI_OK));
    EXPECT_TRUE(Logged("a layer names a texture past its collage"));
    EXPECT_TRUE(Logged("a bump-matrix value outside [-1, 1] was clamped"));
    const float want[4] = {1.0f, -1.0f, 0.5f, 0.0f};
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t bits = 0;
        dev_->device->GetTextureStageState(0, HOST_D3DTSS_BUMPENVMAT00 + k, &bits);
        EXPECT_EQ(std::bit_cast<float>(bits), want[k]) << k;
    }
}

TEST_F(DxDrawTest, AFaultInsideADrawStopsTheBatchAndAsksForAReset)
{
    AddGeoset(1, kB, 3);
    AddGeoset(2, kB, 6);
    HostGfxTestCallLog(true);
    HostGfxTestThrow("DrawIndexedPrimitive", 1);
    Batch batch;
    batch.Material(1).Geoset(1, 0).Geoset(2, 1);
    EXPECT_EQ(Run(batch), uint32_t(DDI_RESET_NEEDED));
    EXPECT_TRUE(Logged("Exception inside DrawIndexedPrimitive."));
    EXPECT_EQ(HostGfxTestCallCount("DrawIndexedPrimitive"), 1u);   // the walk stopped
    EXPECT_TRUE(dev_->resetNeeded);
    // Through the entry the engine sees 0, the batch is skipped while the
    // reset is pending, and the frame end posts 0x8000.
    Batch again;
    again.Material(1).Geoset(1, 0);
    const std::vector<uint8_t>& bytes = again.Bytes();
    EXPECT_EQ(DxDdiProcess(dev_->slot, uint32_t(bytes.size()), bytes.data()), uint32_t(DDI_OK));
    EXPECT_EQ(HostGfxTestCallCount("DrawIndexedPrimitive"), 1u);
    const uint32_t before = AppMessages(OS_INPUT_APP_8000);
    GrDeviceEndFrame(device_);
    EXPECT_EQ(AppMessages(OS_INPUT_APP_8000), before + 1);
    EXPECT_FALSE(dev_->resetNeeded);
}

TEST_F(DxDrawTest, OneClipPlaneWithoutUserClipPlanesBecomesTheNearPlane)
{
    AddGeoset(1, kB, 3);
    dev_->adapter.compatFlags |= 0x1;
    dev_->clipPlanes = {{0.2f, 0.9f, -0.3f, 1.5f}};
    dev_->clipPlaneCount = 1;
    world_.view.m[3][0] = -1.0f;
    world_.view.m[3][2] = 4.0f;
    world_.projection.m[2][2] = 100.0f / 99.5f;
    world_.projection.m[2][3] = 1.0f;
    world_.projection.m[3][2] = -50.0f / 99.5f;
    world_.projection.m[3][3] = 0.0f;
    // The projection the device is given, read as the call passes.
    static HostD3dMatrix got;
    std::memset(&got, 0, sizeof got);
    HostGfxTestFailWhen(
        "SetTransform",
        [](const HostGfxCall& call) {
            if (call.args[0] == HOST_D3DTS_PROJECTION)
                std::memcpy(&got, reinterpret_cast<const void*>(call.args[1]), sizeof got);
            return false;
        },
        HOST_E_FAIL);
    Batch batch;
    batch.Material(1).Geoset(1, 0);
    ASSERT_EQ(Run(batch), uint32_t(DDI_OK));
    // The device's projection is the oblique one (checked against numpy in
    // TheObliqueProjectionMatchesNumpy), not the camera's.
    const GrMatrix4 want = DxDrawObliqueProjection(world_.view, world_.projection, dev_->clipPlanes[0].data());
    EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);
    EXPECT_NE(std::memcmp(&got, &world_.projection, sizeof got), 0);
}

// A loss that lasts a whole frame with draw batches in it, the frame opening
// with a clear or with a batch. Every scene opening on the lost device tries
// the reset, outside the batch that asked for it: no assertion, the frame's
// draws are skipped (a batch answers 2, the entry 0). Once the loss is over
// the next frame's first record resets the device, which is announced and
// counted once, and the frame draws again from rewritten buffers.
TEST_F(DxDrawTest, ALossOverAWholeFrameSkipsItsDrawsAndResetsOnceAfter)
{
    AddGeoset(1, kB, 3);
    AddGeoset(2, kA, 6);
    HostGfxTestCallLog(true);
    AppMessages(OS_INPUT_APP_8001);
    // One frame through the entry: an optional clear, two batches, the end.
    auto frame = [this](bool clearFirst) {
        std::vector<uint8_t> records;
        auto append = [&records](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            records.insert(records.end(), b, b + n);
        };
        if (clearFirst) {
            DdiClear clear{{sizeof clear, DDI_OP_CLEAR}, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, 0xFF000000};
            append(&clear, sizeof clear);
        }
        for (uint32_t group = 0; group < 2; ++group) {
            Batch batch;
            batch.Material(1).Geoset(1, group).Geoset(2, group + 1);
            append(batch.Bytes().data(), batch.Bytes().size());
        }
        DdiEndFrame end{{sizeof end, DDI_OP_END_FRAME}, 0};
        append(&end, sizeof end);
        const size_t before = DrawnVertexCounts().size();
        EXPECT_EQ(DxDdiProcess(dev_->slot, uint32_t(records.size()), records.data()), uint32_t(DDI_OK));
        EXPECT_FALSE(dev_->inBatch);
        const std::vector<uint32_t> drawn = DrawnVertexCounts();
        return std::vector<uint32_t>(drawn.begin() + std::ptrdiff_t(before), drawn.end());
    };
    const std::vector<uint32_t> aFrame{3, 6, 3, 6};

    for (const bool clearFirst : {true, false}) {
        SCOPED_TRACE(clearFirst ? "the frame opens with a clear" : "the frame opens with a batch");
        const uint32_t resets = GrDeviceGetResetCount(device_);
        HostGfxTestLoseDevice(1);
        EXPECT_EQ(frame(clearFirst), aFrame);   // its present loses the device
        ASSERT_TRUE(dev_->lost);

        // The whole frame lost: nothing drawn, nothing reset.
        EXPECT_EQ(frame(clearFirst), std::vector<uint32_t>{});
        Batch batch;
        batch.Material(1).Geoset(1, 0);
        EXPECT_EQ(Run(batch), uint32_t(DDI_LOST));
        EXPECT_TRUE(dev_->lost);
        EXPECT_EQ(GrDeviceGetResetCount(device_), resets);
        EXPECT_EQ(AppMessages(OS_INPUT_APP_8001), 0u);

        // The loss over: one reset at the next frame's first record, which
        // draws, and so does the one after it.
        HostGfxTestEndLoss();
        EXPECT_EQ(frame(clearFirst), aFrame);
        EXPECT_FALSE(dev_->lost);
        EXPECT_EQ(GrDeviceGetResetCount(device_), resets + 1);
        EXPECT_EQ(AppMessages(OS_INPUT_APP_8001), 1u);
        EXPECT_EQ(frame(clearFirst), aFrame);
        EXPECT_EQ(GrDeviceGetResetCount(device_), resets + 1);
        EXPECT_EQ(AppMessages(OS_INPUT_APP_8001), 0u);
    }
}
