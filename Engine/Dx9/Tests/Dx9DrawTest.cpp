// Draw batches on the headless device: the item order within layers, pass
// runs with their depth states, lights, cached constant uploads, the time
// constant, the matrix inverse against numpy, a lost device and a driver
// error. Programs are the back end's test shader objects (generated vertex
// shaders); geometry comes from the test geometry source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/Tests/Dx9BufferSource.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"
#include "Engine/Dx9/Tests/Dx9ShaderTestObject.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

namespace {

using namespace dx9test;

// Vertex formats of the keys A-E.
constexpr uint32_t kFormats[] = {GR_FVF_POSITION, GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                 GR_FVF_POSITION | GR_FVF_TEX0, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0};

// A batch under construction.
struct Batch {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<Dx9ShaderOverride>> constants;
    Batch()
    {
        DdiDrawBatch head{};
        head.head = {sizeof head, DDI_OP_DRAW_BATCH};
        head.ambient = 0xFF101010u;
        Append(head);
    }
    template <class T>
    void Append(const T& record)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(&record);
        bytes.insert(bytes.end(), b, b + sizeof record);
    }
    void Program(uint32_t definition, uint32_t flags)
    {
        DdiSetMaterial r{};
        r.head = {sizeof r, DDI_OP_SET_MATERIAL};
        r.definitionId = definition;
        r.definitionFlags = flags;
        Append(r);
    }
    void Material(uint32_t collage)
    {
        DdiSetTextures r{};
        r.head = {sizeof r, DDI_OP_SET_TEXTURES};
        r.collageId = collage;
        Append(r);
    }
    // A geoset draw of geoset `geoset` (its index list has the same id).
    void Draw(uint32_t geoset, uint32_t layer, uint32_t flags = 0, uint32_t lights = 0, uint32_t colour = 0xFFFFFFFF)
    {
        DdiDraw r{};
        r.head = {sizeof r, DDI_OP_DRAW_GEOSET};
        r.modelId = geoset;
        r.sourceId = geoset;
        r.vertexSetId = geoset;
        r.materialFlags = flags;
        r.group = layer;
        r.lights = lights;
        r.colour = colour;
        Append(r);
    }
    const DdiDrawBatch* Get()
    {
        reinterpret_cast<DdiDrawBatch*>(bytes.data())->batchSize = uint32_t(bytes.size());
        return reinterpret_cast<const DdiDrawBatch*>(bytes.data());
    }
};

class DrawTest : public Dx9DeviceTest {
protected:
    void SetUp() override
    {
        Dx9DeviceTest::SetUp();
        saved_ = g_dx9Services;
        source_.Install();
        // Geoset n: a triangle fan of n + 2 vertices (so each draw names
        // its geoset by its vertex count) in key (n - 1) % 5's format.
        for (uint32_t n = 1; n <= 12; ++n)
            AddGeoset(n, kFormats[(n - 1) % 5]);
        g_dx9Services.modelGetDeviceTransforms = [](uint32_t model, uint32_t, uint32_t* count,
                                                    const GrMatrix4** m) {
            static GrMatrix4 bones[16];
            bones[model] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.01f * float(model), 0, 0, 1}}};
            if (Moved())
                bones[model].m[3][1] = 0.25f;
            *count = 1;
            *m = &bones[model];
        };
        g_dx9Services.viewGetDeviceMatrices = [](uint32_t, GrMatrix4* view, GrMatrix4* projection, Vec3* eye) {
            *view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1}}};
            *projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 1}, {0, 0, 0, 0}}};
            *eye = {0, 0, -2};
        };
        g_dx9Services.collageGetTextureIds = [](uint32_t, uint32_t* count, const uint32_t** ids) {
            *count = 0;
            *ids = nullptr;
        };
        Dx9FakeStageMaker() = [](Dx9Device*, uint32_t id) -> Dx9ShaderObject* {
            auto* object = new Dx9TestShaderObject(id);
            object->passes = id == 2 ? 2 : 1;
            object->flags = 0x1;   // the first colour output: lit when lights are given
            return object;
        };
        savedIsFile_ = g_dx9Services.materialDefIsFile;
        g_dx9Services.materialDefIsFile = [](uint32_t) { return 0u; };
        Moved() = false;
        Dx9FakeCalls().clear();
    }
    void TearDown() override
    {
        Dx9FakeStageMaker() = nullptr;
        Dx9ShaderDestroyAll(dev_);
        Dx9TexDestroyAll(dev_);
        source_.Remove();
        g_dx9Services = saved_;
        Dx9DeviceTest::TearDown();
    }
    static bool& Moved()
    {
        static bool moved = false;
        return moved;
    }
    void AddGeoset(uint32_t id, uint32_t format)
    {
        SourceGeoset g;
        g.format = format;
        g.count = id + 2;
        const uint32_t stride = GrFvfGetVertexSize(format);
        g.bytes.assign(size_t(stride) * g.count, 0);
        for (uint32_t i = 0; i < g.count; ++i) {
            const float a = 6.2831853f * float(i) / float(g.count);
            const float p[3] = {0.5f * std::cos(a), 0.5f * std::sin(a), 0.5f};
            std::memcpy(g.bytes.data() + size_t(stride) * i, p, sizeof p);
        }
        source_.geosets[id] = g;
        SourceList l;
        l.vertexCount = g.count;
        for (uint32_t t = 1; t + 1 < g.count; ++t)
            l.indices.insert(l.indices.end(), {0, uint16_t(t), uint16_t(t + 1)});
        source_.lists[id] = l;
    }
    // The vertex counts of the indexed draws in the call log, in order,
    // with a '|' where a depth function or bias was set.
    static std::vector<uint32_t> DrawnCounts(const std::string& log)
    {
        std::vector<uint32_t> counts;
        std::istringstream lines(log);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("DrawIndexedPrimitive(", 0) != 0)
                continue;
            uint32_t type = 0, minIndex = 0, count = 0;
            int32_t base = 0;
            std::sscanf(line.c_str(), "DrawIndexedPrimitive(%u, %d, %u, %u", &type, &base, &minIndex, &count);
            counts.push_back(count);
        }
        return counts;
    }
    uint32_t Run(Batch& batch)
    {
        const uint32_t result = Dx9DrawRun(dev_, batch.Get());
        Dx9DevEndScene(dev_);
        return result;
    }

    GeometrySource source_;
    GrDdiServiceTable saved_{};
    uint32_t (*savedIsFile_)(uint32_t) = nullptr;
};

// Items are grouped by vertex format within a layer (three keys grouped,
// the rest in record order) and layers keep their order.
TEST_F(DrawTest, ItemOrderWithinLayers)
{
    // Geosets 1-5 have keys A-E, 6-10 keys A-E again.
    struct Row {
        std::vector<std::pair<uint32_t, uint32_t>> draws;   // (geoset, layer)
        std::vector<uint32_t> order;                         // geosets
    } rows[] = {
        {{{1, 0}, {2, 0}, {6, 0}, {3, 0}, {4, 0}, {5, 0}}, {1, 6, 2, 3, 4, 5}},
        {{{1, 0}, {2, 0}, {6, 1}, {3, 1}, {4, 1}, {5, 1}}, {1, 2, 6, 3, 4, 5}},
        {{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {9, 0}}, {1, 6, 2, 3, 4, 5, 9}},
        {{{4, 0}, {5, 0}, {9, 0}, {10, 0}, {1, 0}, {2, 0}}, {4, 9, 5, 10, 1, 2}},
        {{{1, 2}, {1, 2}, {2, 5}, {1, 2}}, {1, 1, 2, 1}},
    };
    for (const Row& row : rows) {
        Batch batch;
        batch.Program(1, 0);
        for (auto [geoset, layer] : row.draws)
            batch.Draw(geoset, layer);
        Dx9DrawOrderEntry order[16];
        uint32_t count = 0;
        Dx9DrawBuildOrder(dev_, batch.Get(), order, &count, 16);
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < count; ++i)
            got.push_back(order[i].draw->vertexSetId);
        EXPECT_EQ(got, row.order);

        // The device draws them in that order.
        HostGfxTestCallLog(true);
        const size_t logged = HostGfxTestCallLogText().size();
        ASSERT_EQ(Run(batch), 0u);
        std::vector<uint32_t> expected;
        for (uint32_t g : row.order)
            expected.push_back(g + 2);
        EXPECT_EQ(DrawnCounts(HostGfxTestCallLogText().substr(logged)), expected);
        HostGfxTestCallLog(false);
    }
    EXPECT_EQ(source_.counters[2], 6u + 6 + 7 + 6 + 4);
}

// A run of one two-pass program draws its items once per pass, the later
// pass with depth EQUAL and a depth bias; the next program starts again.
TEST_F(DrawTest, PassRunsWithEqualDepthAndBias)
{
    Batch batch;
    batch.Program(2, 0x40000000);
    batch.Draw(1, 0);
    batch.Draw(2, 0);
    batch.Draw(3, 0);
    batch.Program(3, 0);
    batch.Draw(4, 0);
    HostGfxTestCallLog(true);
    ASSERT_EQ(Run(batch), 0u);
    const std::string log = HostGfxTestCallLogText();
    HostGfxTestCallLog(false);
    EXPECT_EQ(DrawnCounts(log), (std::vector<uint32_t>{3, 4, 5, 3, 4, 5, 6}));
    std::vector<Dx9FakeCall> setups;
    for (const Dx9FakeCall& call : Dx9FakeCalls())
        if (call.name == "ObjectSetupPass")
            setups.push_back(call);
    EXPECT_EQ(setups, (std::vector<Dx9FakeCall>{{"ObjectSetupPass", 2, 0},
                                                {"ObjectSetupPass", 2, 1},
                                                {"ObjectSetupPass", 3, 0}}));
    // The states before each draw: ZFUNC (23) and DEPTHBIAS (195).
    const float bias = -1.0f / 65535.0f;
    uint32_t biasBits;
    std::memcpy(&biasBits, &bias, 4);
    std::vector<std::string> events;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("DrawIndexedPrimitive(", 0) == 0)
            events.push_back("draw");
        else if (line.rfind("SetRenderState(23, ", 0) == 0 || line.rfind("SetRenderState(195, ", 0) == 0)
            events.push_back(line);
    }
    char biasLine[64];
    std::snprintf(biasLine, sizeof biasLine, "SetRenderState(195, 0x%x)", biasBits);
    const std::vector<std::string> expected = {"SetRenderState(23, 4)", "SetRenderState(195, 0)",
                                               "draw", "draw", "draw",
                                               "SetRenderState(23, 3)", biasLine, "draw", "draw", "draw",
                                               "SetRenderState(23, 4)", "SetRenderState(195, 0)", "draw"};
    EXPECT_EQ(events, expected) << log;
    EXPECT_EQ(source_.counters[7], 3u);
    EXPECT_EQ(source_.counters[6], 2u);
}

// The later pass compares EQUAL only with depth its item wrote: a program
// whose flags turn depth writes off (0x100, 0x800000 of the 0x3800000
// group, the sorted rule 0x4000000 without 0x400000) keeps LESSEQUAL; with
// 0x400000 the sorted rule writes and EQUAL holds; the draw flag 0x4
// forces EQUAL.
TEST_F(DrawTest, ALaterPassTestsEqualOnlyWhereItsItemWroteDepth)
{
    const struct {
        uint32_t program, draw, func, write;
    } cases[] = {{0, 0, 3, 1},         {0x100, 0, 4, 0},     {0x800000, 0, 4, 0},
                 {0x4000000, 0, 4, 0}, {0x4400000, 0, 3, 1}, {0x100, 0x4, 3, 0}};
    HostGfxTestCallLog(true);
    for (const auto& c : cases) {
        const size_t logged = HostGfxTestCallLogText().size();
        Batch batch;
        batch.Program(2, c.program);
        batch.Draw(1, 0, c.draw);
        ASSERT_EQ(Run(batch), 0u);
        // Both passes drew the item; the cached states are the second pass's.
        EXPECT_EQ(DrawnCounts(HostGfxTestCallLogText().substr(logged)), (std::vector<uint32_t>{3, 3}));
        EXPECT_EQ(dev_->draw.depthFunc, c.func) << std::hex << c.program << " " << c.draw;
        EXPECT_EQ(dev_->draw.depthWrite, c.write) << std::hex << c.program;
    }
    HostGfxTestCallLog(false);
}

TEST_F(DrawTest, LightsOfTheMask)
{
    for (uint32_t n = 0; n < 12; ++n) {
        Dx9LightEntry& light = dev_->lights[n];
        light = {};
        light.kind = n < 9 ? 0 : 1;
        light.vector[2] = -1.0f;
        light.diffuse[0] = 0.5f;
        light.ambient[0] = 0.01f * float(n + 1);
        light.attenuation = 0.5f;
        light.range = 64.0f;
    }
    const Dx9DrawCache& c = dev_->draw;
    // Nine directional lights: eight listed, nine ambients summed.
    Dx9DrawSelectLights(dev_, 0x1FF, 0);
    EXPECT_EQ(c.dirCount, 8u);
    EXPECT_EQ(c.pointCount, 0u);
    EXPECT_FLOAT_EQ(c.ambientSum[0], 0.45f);
    EXPECT_EQ(c.dirLights[7], 7u);
    // Point lights too; draw flag 0x1000 drops the directional ones only.
    Dx9DrawSelectLights(dev_, 0xE01, 0x1000);
    EXPECT_EQ(c.dirCount, 0u);
    EXPECT_EQ(c.pointCount, 3u);
    EXPECT_EQ(c.pointLights[0], 9u);
    EXPECT_FLOAT_EQ(c.ambientSum[0], 0.01f + 0.10f + 0.11f + 0.12f);

    // Through a draw: a lit program over normals gets the lights and their
    // constants; over diffuse vertex colours it gets none.
    Batch lit;
    lit.Program(1, 0x80000);
    lit.Draw(2, 0, 0, 0x3);          // key B: position and normal
    ASSERT_EQ(Run(lit), 0u);
    EXPECT_EQ(c.dirCount, 2u);
    ASSERT_NE(c.registers[DX9_C_LIGHT_DIR_DIR + 1], -1);
    const uint32_t reg = uint32_t(c.registers[DX9_C_LIGHT_DIR_DIR + 1]) & 0xFFFF;
    EXPECT_EQ(dev_->shader.vsConstants[reg][2], -1.0f);
    Batch coloured;
    coloured.Program(1, 0x80000);
    coloured.Draw(3, 0, 0, 0x3);     // key C: diffuse colours
    ASSERT_EQ(Run(coloured), 0u);
    EXPECT_EQ(c.dirCount, 0u);
    EXPECT_EQ(c.registers[DX9_C_LIGHT_DIR_DIR], -1);
    EXPECT_EQ(c.registers[DX9_C_LIGHT_AMBIENT], -1);
}

// Constants and states go to the device only when they change.
TEST_F(DrawTest, UploadsOnlyWhatChanged)
{
    Batch batch;
    batch.Program(1, 0);
    batch.Draw(2, 0);
    ASSERT_EQ(Run(batch), 0u);
    const uint64_t uploads = HostGfxTestCallCount("SetVertexShaderConstantF");
    const uint64_t states = HostGfxTestCallCount("SetRenderState");
    ASSERT_EQ(Run(batch), 0u);
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShaderConstantF"), uploads);
    EXPECT_EQ(HostGfxTestCallCount("SetRenderState"), states);
    // The model moved: its world matrices are sent again.
    Moved() = true;
    ASSERT_EQ(Run(batch), 0u);
    EXPECT_GT(HostGfxTestCallCount("SetVertexShaderConstantF"), uploads);

    // The register cache: equal values are not sent; registers past 52
    // always are.
    const float a[4] = {1, 2, 3, 4};
    const uint64_t before = HostGfxTestCallCount("SetVertexShaderConstantF");
    Dx9DrawSetConstant(dev_, 40, a);
    Dx9DrawSetConstant(dev_, 40, a);
    const float two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Dx9DrawSetConstants(dev_, 41 | 2u << 16, two);
    Dx9DrawSetConstants(dev_, 41 | 2u << 16, two);
    Dx9DrawSetConstants(dev_, 53 | 2u << 16, two);
    Dx9DrawSetConstants(dev_, 53 | 2u << 16, two);
    Dx9DrawSetConstants(dev_, 52 | 2u << 16, two);   // straddles the cached copy
    Dx9DrawSetConstants(dev_, 52 | 2u << 16, two);
    EXPECT_EQ(HostGfxTestCallCount("SetVertexShaderConstantF") - before, 6u);
}

// "grTime": seconds within the 8-hour cycle of the system clock.
TEST_F(DrawTest, TimeRestartsEveryEightHours)
{
    HostClockUseManual(1000);
    const uint64_t now = HostGetSystemTimeAsFileTime();
    const uint64_t cycle = 288000000000ull;
    // To just past the next boundary (at most 1 ms), then just before the
    // one after.
    HostClockAdvance((cycle - now % cycle + 9999) / 10000);
    EXPECT_LE(Dx9DrawTimeSeconds(), 0.0011f);
    EXPECT_GE(Dx9DrawTimeSeconds(), 0.0f);
    HostClockAdvance(cycle / 10000 - 2);
    EXPECT_NEAR(Dx9DrawTimeSeconds(), 28800.0f, 0.01f);
    HostClockUseSystem();
}

// The cofactor inverse against numpy, mirrored matrices included; nearly
// singular ones give zeros.
TEST_F(DrawTest, MatrixInverseMatchesNumpy)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<std::array<float, 16>> matrices;
    for (uint32_t i = 0; i < 40; ++i) {
        std::array<float, 16> m;
        for (float& v : m)
            v = value(random);
        if (i % 4 == 1) {   // a mirror (negative determinant): z flipped
            m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0.5f, 0.25f, 2, 1};
            m[0] = value(random);
        }
        matrices.push_back(m);
    }
    std::string input;
    for (const auto& m : matrices) {
        for (float v : m)
            input += std::to_string(double(v)) + " ";
        input += "\n";
    }
    // numpy reads the same decimal text the matrices are rebuilt from.
    std::vector<std::array<float, 16>> parsed;
    std::istringstream text(input);
    for (size_t i = 0; i < matrices.size(); ++i) {
        std::array<float, 16> m;
        for (float& v : m)
            text >> v;
        parsed.push_back(m);
    }
    const std::string out = KvRunPython("import sys, numpy as np\n"
                                        "for line in sys.stdin.read().splitlines():\n"
                                        "    m = np.array([float(v) for v in line.split()]).reshape(4, 4)\n"
                                        "    print(' '.join(repr(v) for v in np.linalg.inv(m).flatten()))\n",
                                        input);
    std::istringstream expected(out);
    for (const auto& m : parsed) {
        float inverse[16];
        Dx9MatInvert(inverse, m.data());
        for (int k = 0; k < 16; ++k) {
            double want = 0;
            ASSERT_TRUE(bool(expected >> want)) << "python3 with numpy is needed";
            EXPECT_NEAR(inverse[k], want, 1e-3 * std::max(1.0, std::fabs(want)));
        }
    }
    // Singular: zeros.
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float inverse[16];
    Dx9MatInvert(inverse, singular);
    for (float v : inverse)
        EXPECT_EQ(v, 0.0f);
}

// A lost device skips the batch (answered 0 to the engine); a driver error
// in a draw ends the walk with 3 and unbinds everything.
TEST_F(DrawTest, LostDeviceAndDriverError)
{
    Batch batch;
    batch.Program(1, 0);
    batch.Draw(1, 0);
    batch.Draw(6, 0);
    batch.Draw(2, 0);
    dev_->lost = true;
    const uint64_t draws = HostGfxTestCallCount("DrawIndexedPrimitive");
    EXPECT_EQ(Dx9DrawRun(dev_, batch.Get()), uint32_t(DDI_LOST));
    Dx9FakeRealDraw() = true;
    Call call;
    call.bytes = batch.bytes;
    EXPECT_EQ(call.Run(dev_->slot), 0u);
    Dx9FakeRealDraw() = false;
    EXPECT_EQ(HostGfxTestCallCount("DrawIndexedPrimitive"), draws);
    dev_->lost = false;

    HostGfxTestFail("DrawIndexedPrimitive", uint32_t(draws + 1), HOST_D3DERR_DRIVERINTERNALERROR);
    HostGfxTestCallLog(true);
    EXPECT_EQ(Run(batch), uint32_t(DDI_RESET_NEEDED));
    const std::string log = HostGfxTestCallLogText();
    HostGfxTestCallLog(false);
    EXPECT_EQ(HostGfxTestCallCount("DrawIndexedPrimitive"), draws + 1);
    EXPECT_TRUE(dev_->driverError);
    // Everything unbound after the walk.
    EXPECT_NE(log.find("SetStreamSource(0, 0"), std::string::npos) << log;
    EXPECT_NE(log.find("SetIndices(0)"), std::string::npos) << log;
    EXPECT_EQ(dev_->shader.vertexShader, nullptr);
    EXPECT_EQ(dev_->shader.pixelShader, nullptr);
    IHostVertexShader9* shader = nullptr;
    dev_->device->GetVertexShader(&shader);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(dev_->draw.program, nullptr);
    dev_->driverError = false;
}

}   // namespace
