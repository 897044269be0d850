// Texture-stage programs: pass blocks compiled from layer records (blend
// and alpha rules, stage and sampler states, stage words, defaults left
// out), passes retried with fewer records, programs built and applied on
// the headless device, and the fall-back from a refused chunk.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9ShaderStage.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStage.h"

namespace {

using namespace dx9test;
using States = std::map<uint32_t, uint32_t>;

// A pass block read back.
struct Block {
    uint32_t mode = 0, flags = 0, colours = 0;
    std::vector<uint32_t> words, refs, transforms;
    std::vector<States> stages, samplers;
    States render;
};
const uint32_t* ReadStates(const uint32_t* p, uint32_t masks, States* out)
{
    const uint32_t* v = p + masks;
    for (uint32_t w = 0; w < masks; ++w)
        for (uint32_t m = p[w]; m != 0; m &= m - 1)
            (*out)[32 * w + uint32_t(std::countr_zero(m))] = *v++;
    return v;
}
Block Parse(const uint32_t* b, uint32_t n)
{
    Block k;
    k.mode = b[0];
    k.flags = b[1];
    k.colours = b[2];
    k.words.assign(b + 3, b + 3 + n);
    k.refs.assign(b + 3 + n, b + 3 + 2 * n);
    k.transforms.assign(b + 3 + 2 * n, b + 3 + 3 * n);
    const uint32_t* p = b + 3 + 3 * n;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        k.stages.emplace_back();
        k.samplers.emplace_back();
        p = ReadStates(p, 1, &k.stages.back());
        p = ReadStates(p, 1, &k.samplers.back());
    }
    ReadStates(p, 2, &k.render);
    return k;
}

GrLayerRecord TextureStage(uint32_t op = 13, uint32_t layerFlags = 0)
{
    return {0x1 | 0x2 | 0x400 | 0x800, op, op, layerFlags, 0, 0, -1, -1, -1};
}
GrLayerRecord BlendRecord(uint32_t mode, uint32_t layerFlags = 0)
{
    return {0, mode, GR_BLEND_END, layerFlags, -1, GR_COORD_NONE, -1, -1, -1};
}

// The engine's passes of the definitions, answered by a function of the
// pass and its record limit; the limits asked are noted.
struct PassSource {
    static PassSource*& Current()
    {
        static PassSource* current = nullptr;
        return current;
    }
    // Records of (pass, limit), the engine flags and the last-pass flag;
    // empty: no answer.
    std::function<std::vector<GrLayerRecord>(uint32_t pass, uint32_t limit, uint32_t* flags, bool* last)> answer;
    std::vector<std::pair<uint32_t, uint32_t>> asked;   // (pass, limit)
    std::vector<uint32_t> resident;
};

class StageProgram : public Dx9DeviceTest {
protected:
    void SetUp() override
    {
        Dx9DeviceTest::SetUp();
        saved_ = g_dx9Services;
        savedAdapter_ = dev_->adapter;
        PassSource::Current() = &source_;
        g_dx9Services.materialDefGetPass = [](uint32_t, uint32_t pass, uint32_t* limits, GrLayerRecord* records,
                                              uint32_t* flags, uint32_t* lastPass) -> uint32_t {
            PassSource* s = PassSource::Current();
            s->asked.push_back({pass, limits[pass]});
            bool last = true;
            *flags = 0;
            const std::vector<GrLayerRecord> r = s->answer(pass, limits[pass], flags, &last);
            if (r.empty())
                return 0;
            EXPECT_LE(r.size(), limits[pass]);
            std::copy(r.begin(), r.end(), records);
            limits[pass] = uint32_t(r.size());
            *lastPass = last ? 1 : 0;
            return 1;
        };
        g_dx9Services.idSetResident = [](uint32_t, uint32_t, uint32_t id) {
            PassSource::Current()->resident.push_back(id);
        };
    }
    void TearDown() override
    {
        dev_->adapter = savedAdapter_;
        g_dx9Services = saved_;
        PassSource::Current() = nullptr;
        Dx9DeviceTest::TearDown();
    }
    Block Compile(std::vector<GrLayerRecord> records, uint32_t flags = 0, uint32_t pass = 0, bool* ok = nullptr)
    {
        std::vector<uint32_t> tokens{0xABCD};
        const bool built =
            Dx9ShaderStageCompile(dev_, pass, records.data(), uint32_t(records.size()), flags, &tokens);
        if (ok)
            *ok = built;
        EXPECT_EQ(tokens[0], 0xABCDu);
        if (!built) {
            EXPECT_EQ(tokens.size(), 1u);   // nothing left behind
            return {};
        }
        return Parse(tokens.data() + 1, uint32_t(records.size()));
    }
    // A render state as the device holds it.
    uint32_t DeviceState(uint32_t state)
    {
        uint32_t value = 0;
        dev_->device->GetRenderState(state, &value);
        return value;
    }
    // No stored value equals its device default.
    void ExpectNoDefaults(const Block& b)
    {
        for (uint32_t i = 0; i < b.stages.size(); ++i) {
            for (auto [state, value] : b.stages[i])
                EXPECT_NE(value, Dx9ShaderStageStateDefault(i, state)) << "stage " << i << " state " << state;
            for (auto [state, value] : b.samplers[i])
                EXPECT_NE(value, Dx9ShaderSamplerStateDefault(state)) << "sampler " << i << " state " << state;
        }
        for (auto [state, value] : b.render)
            EXPECT_NE(value, Dx9ShaderRenderStateDefault(state)) << "render state " << state;
    }

    GrDdiServiceTable saved_{};
    Dx9AdapterInfo savedAdapter_{};
    PassSource source_;
};

TEST_F(StageProgram, BlendModesAndAlphaTest)
{
    // Cull NONE (1) and stencil REPLACE (3) are in every block of engine
    // flags 0; defaults (SRCBLEND ONE, DESTBLEND ZERO, ALPHAREF 0) never.
    struct Row {
        uint32_t mode, stageFlags;
        States render;
    } rows[] = {
        {0, 0, {}},
        {7, 0, {{15, 1}, {19, 5}, {20, 6}, {24, 1}, {25, 7}, {27, 1}}},
        {7, 0x40000, {{15, 1}, {19, 5}, {20, 6}, {24, 192}, {25, 7}, {27, 1}}},
        {1, 0, {{15, 1}, {24, 128}, {25, 7}, {27, 1}}},
        {2, 0, {{15, 1}, {24, 127}, {25, 4}, {27, 1}}},
        {8, 0, {{15, 1}, {19, 6}, {20, 5}, {24, 254}, {25, 4}, {27, 1}}},
        {5, 0x40000, {{15, 1}, {20, 5}, {25, 7}, {27, 1}}},
        {3, 0, {{20, 2}, {27, 1}}},
        {9, 0, {{19, 3}, {20, 4}, {27, 1}}},
        // The engine writes blends up to 22 (the post-processing fallback
        // quad multiplies twice with 14).
        {10, 0, {{19, 4}, {20, 3}, {27, 1}}},
        {11, 0, {{20, 6}, {27, 1}}},
        {12, 0, {{19, 6}, {20, 2}, {27, 1}}},
        {13, 0, {{19, 9}, {27, 1}}},
        {14, 0, {{19, 9}, {20, 3}, {27, 1}}},
        {15, 0, {{19, 1}, {20, 4}, {27, 1}}},
        {16, 0, {{19, 1}, {20, 2}, {27, 1}}},
        {17, 0, {{15, 1}, {24, 1}, {25, 7}, {27, 1}}},
        {18, 0x40000, {{15, 1}, {24, 192}, {25, 7}, {27, 1}}},
        {19, 0, {{15, 1}, {19, 5}, {20, 2}, {24, 1}, {25, 7}, {27, 1}}},
        {20, 0, {{15, 1}, {20, 5}, {24, 1}, {25, 7}, {27, 1}}},
        {21, 0, {{15, 1}, {19, 5}, {20, 6}, {24, 1}, {25, 7}, {27, 1}}},
        {22, 0, {{15, 1}, {19, 6}, {20, 5}, {24, 1}, {25, 7}, {27, 1}}},
    };
    for (Row& row : rows) {
        bool ok = false;
        const Block b = Compile({TextureStage(13, row.stageFlags), BlendRecord(row.mode)}, 0, 0, &ok);
        EXPECT_TRUE(ok) << "mode " << row.mode;
        row.render[22] = 1;
        row.render[55] = 3;
        EXPECT_EQ(b.render, row.render) << "mode " << row.mode;
        EXPECT_EQ(b.mode, row.mode);
        ExpectNoDefaults(b);
    }
    // The end marker is no blend.
    bool ok = true;
    Compile({TextureStage(), BlendRecord(GR_BLEND_END)}, 0, 0, &ok);
    EXPECT_FALSE(ok);
    // Cull, stencil and wireframe from the engine flags and the blend record.
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}, 0x8).render, (States{{22, 2}, {55, 3}}));
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}, 0x800000).render, (States{{22, 1}, {55, 4}}));
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}, 0x1000000).render, (States{{22, 1}, {55, 5}}));
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}, 0x2000000).render, (States{{22, 1}, {56, 2}}));
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0, 0x400000)}, 0x4).render, (States{{8, 2}, {55, 3}}));
}

TEST_F(StageProgram, StageStatesSamplersAndWords)
{
    dev_->adapter.capsFlags |= DX9_CAPS_ANISOTROPY;
    dev_->trilinear = false;
    // Anisotropy wanted: anisotropic with 4, unless the adapter lacks it.
    Block b = Compile({TextureStage(13, 0x2000 | 0x80 | 0x100), BlendRecord(0)});
    EXPECT_EQ(b.samplers[0], (States{{1, 3}, {2, 3}, {5, 2}, {6, 3}, {7, 1}, {10, 4}}));
    dev_->adapter.capsFlags &= ~uint32_t(DX9_CAPS_ANISOTROPY);
    b = Compile({TextureStage(13, 0x2000), BlendRecord(0)});
    EXPECT_EQ(b.samplers[0], (States{{5, 2}, {6, 2}, {7, 1}}));
    // Linear mips by flag or trilinear device, point with 0x10000; bias.
    b = Compile({TextureStage(13, 0x20000 | 0x8000), BlendRecord(0)});
    float bias = 0;
    std::memcpy(&bias, &b.samplers[0].at(8), 4);
    EXPECT_EQ(bias, -0.5f);
    EXPECT_EQ(b.samplers[0].at(7), 2u);
    dev_->trilinear = true;
    EXPECT_EQ(Compile({TextureStage(13, 0x10000), BlendRecord(0)}).samplers[0].at(7), 1u);
    EXPECT_EQ(Compile({TextureStage(13, 0), BlendRecord(0)}).samplers[0].at(7), 2u);

    // Stage 0 modulate: COLOROP 4 and ALPHAOP 4 of stage 0 are defaults;
    // stage 1 gets everything.
    b = Compile({TextureStage(13), TextureStage(14), BlendRecord(0)});
    EXPECT_EQ(b.stages[0], (States{{3, 0}, {4, 4}, {6, 0}}));   // other arguments: DIFFUSE
    EXPECT_EQ(b.stages[1], (States{{1, 5}, {3, 0}, {4, 5}, {6, 0}}));
    ExpectNoDefaults(b);
    // Op 15 complements by default; 0x40 takes it back. Op 19 swaps.
    GrLayerRecord r = TextureStage(15);
    EXPECT_EQ(Compile({r, BlendRecord(0)}).stages[0].at(2), 2u | 0x10u);
    r.argFlags |= 0x40;
    EXPECT_EQ(Compile({r, BlendRecord(0)}).stages[0].count(2), 0u);
    b = Compile({TextureStage(19), BlendRecord(0)});
    EXPECT_EQ(b.stages[0].at(1), 18u);
    EXPECT_EQ(b.stages[0].at(3), 2u);   // the texture argument moved to ARG2
    EXPECT_EQ(b.stages[0].at(2), 0u);
    // Alpha index 16: ALPHAOP SELECTARG2 only.
    r = TextureStage(13);
    r.alphaMode = 16;
    b = Compile({r, BlendRecord(0)});
    EXPECT_EQ(b.stages[0].at(4), 3u);
    EXPECT_EQ(b.stages[0].count(5) + b.stages[0].count(6), 0u);

    // Stage words and transform words.
    struct WordRow {
        int32_t source, transform;
        uint32_t flags, word, transformWord;
    } words[] = {
        {1, -1, 0, 1, 0xFFFFFFFF},
        {-1, -1, 0, 44 + 0x200, 0xFFFFFFFF},
        {-2, 3, 0x1000000, 43 + 0x10000, 3},
        {-2, 3, 0x800000, 43 + 0x8000, 3 + 0x100},
        {-3, -1, 0x1000000 | 0x1000, 0x2028 + 0x100 + 0x200, 0xFFFFFFFF},
    };
    for (const WordRow& w : words) {
        GrLayerRecord s = TextureStage(13, w.flags);
        s.coordSource = w.source;
        s.transform = w.transform;
        bool ok = false;
        b = Compile({s, BlendRecord(0)}, 0, 0, &ok);
        ASSERT_TRUE(ok) << w.source;
        EXPECT_EQ(b.words[0], w.word) << w.source;
        EXPECT_EQ(b.words[1], 0xFFFFFFFFu);
        EXPECT_EQ(b.transforms[0], w.transformWord) << w.source;
        EXPECT_EQ(b.refs[1], 0xFFFFFFFFu);
        EXPECT_EQ((b.flags & DX9_PASS_TEX_TRANSFORMS) != 0, w.transform != -1);
        EXPECT_EQ((b.flags & DX9_PASS_BUMP) != 0, (w.flags & 0x800000) != 0);
        if (w.flags & 0x1000) {
            EXPECT_EQ(b.stages[0].at(24), 256u);
        }
    }

    // What the device cannot do fails the compile.
    bool ok = true;
    GrLayerRecord projected = TextureStage(13, 0x1000);   // projected, not camera space
    Compile({projected, BlendRecord(0)}, 0, 0, &ok);
    EXPECT_FALSE(ok);
    Compile({TextureStage(1), BlendRecord(0)}, 0, 0, &ok);   // DISABLE
    EXPECT_FALSE(ok);
    GrLayerRecord current = TextureStage(13);
    current.argFlags = 0;   // current colour on stage 0
    Compile({current, BlendRecord(0)}, 0, 0, &ok);
    EXPECT_FALSE(ok);
    GrLayerRecord blend = BlendRecord(0);
    blend.pixelProgram = 4;
    Compile({TextureStage(), blend}, 0, 0, &ok);
    EXPECT_FALSE(ok);
    dev_->adapter.compatFlags |= 0x400;
    Compile({TextureStage(23), BlendRecord(0)}, 0, 0, &ok);
    EXPECT_FALSE(ok);

    // Pass flags: no EQUAL on a later pass for 0x44000000 (not on pass 0,
    // and not with a record asking 0x80000); colour writes.
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}, 0x4000000, 1).flags, DX9_PASS_NO_EQUAL);
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}, 0x4000000, 0).flags, 0u);
    EXPECT_EQ(Compile({TextureStage(13, 0x80000), BlendRecord(0)}, 0x40000000, 1).flags, 0u);
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}, 0x20).flags, DX9_PASS_NO_COLOUR);
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}, 0x40).flags, DX9_PASS_ALPHA_ONLY);
    // Vertex colours: a diffuse source or stage flags 0x60.
    EXPECT_EQ(Compile({TextureStage(), BlendRecord(0)}).colours, 0u);
    GrLayerRecord diffuse = TextureStage();
    diffuse.argFlags = 0x10 | 0x2;
    EXPECT_EQ(Compile({diffuse, BlendRecord(0)}).colours, 1u);
    EXPECT_EQ(Compile({TextureStage(13, 0x20), BlendRecord(0)}).colours, 1u);
}

TEST_F(StageProgram, PassesAreRetriedWithFewerRecords)
{
    // Two stages and the blend on an adapter of two stages (limit 3); the
    // device refuses the bump stage, so the engine is asked for 2 records.
    dev_->adapter.textureStages = 2;
    dev_->adapter.compatFlags |= 0x400;
    source_.answer = [](uint32_t, uint32_t limit, uint32_t*, bool*) -> std::vector<GrLayerRecord> {
        if (limit >= 3)
            return {TextureStage(13), TextureStage(23), BlendRecord(7)};
        return {TextureStage(13), BlendRecord(7)};
    };
    Dx9ShaderObject* program = Dx9ShaderStageMake(dev_, 6);
    EXPECT_EQ(program->PassCount(), 1u);
    EXPECT_EQ(source_.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {0, 2}}));
    EXPECT_EQ(source_.resident, std::vector<uint32_t>{6});
    uint32_t records = 0;
    ASSERT_NE(Dx9ShaderStageBlock(program, 0, &records), nullptr);
    EXPECT_EQ(records, 2u);
    program->Destroy(true);

    // No smaller layout: no pass, no program; reported resident all the
    // same, so that the engine releases it with its definition and the id
    // is free for a definition of its own.
    source_.asked.clear();
    source_.resident.clear();
    source_.answer = [](uint32_t, uint32_t limit, uint32_t*, bool*) -> std::vector<GrLayerRecord> {
        if (limit >= 3)
            return {TextureStage(13), TextureStage(23), BlendRecord(7)};
        return {};
    };
    program = Dx9ShaderStageMake(dev_, 6);
    EXPECT_EQ(program->PassCount(), 0u);
    EXPECT_EQ(program->Prepare(), 0u);
    EXPECT_EQ(source_.resident, std::vector<uint32_t>{6});
    program->Destroy(true);

    // One texture stage: the limit starts at 2.
    dev_->adapter.textureStages = 1;
    source_.asked.clear();
    source_.answer = [](uint32_t, uint32_t, uint32_t*, bool*) -> std::vector<GrLayerRecord> {
        return {TextureStage(13), BlendRecord(0)};
    };
    program = Dx9ShaderStageMake(dev_, 6);
    EXPECT_EQ(program->PassCount(), 1u);
    EXPECT_EQ(source_.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}}));
    program->Destroy(true);
}

TEST_F(StageProgram, ThreePassesOrNone)
{
    dev_->adapter.textureStages = 4;
    uint32_t failPass = 99;
    static uint32_t* fail = nullptr;
    fail = &failPass;
    source_.answer = [](uint32_t pass, uint32_t, uint32_t* flags, bool* last) -> std::vector<GrLayerRecord> {
        *last = pass == 2;
        *flags = 0x4000000;
        if (pass == *fail)
            return {TextureStage(1), BlendRecord(0)};   // DISABLE at every limit
        return {TextureStage(13), BlendRecord(pass == 0 ? 0 : 3)};
    };
    Dx9ShaderObject* program = Dx9ShaderStageMake(dev_, 8);
    EXPECT_EQ(program->PassCount(), 3u);
    uint32_t records = 0;
    const uint32_t* second = Dx9ShaderStageBlock(program, 1, &records);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Parse(second, records).flags, DX9_PASS_NO_EQUAL);

    // Applying pass 1: mode 3 turns the fog colour black; the stage states
    // reach the device; no pixel shader is left set.
    dev_->fogOn = true;
    dev_->fogArgb = 0xFF204060u;
    Dx9PassOutputs out{};
    ASSERT_NE(program->SetupPass(1, &out), nullptr);
    EXPECT_EQ(DeviceState(34), 0u);
    ASSERT_NE(program->SetupPass(0, &out), nullptr);
    EXPECT_EQ(DeviceState(34), 0xFF204060u);
    EXPECT_EQ(DeviceState(27), 0u);
    EXPECT_EQ(out.pixelMap, nullptr);
    EXPECT_EQ(out.stageCount, 1u);
    EXPECT_EQ(out.textureCount, 1u);
    EXPECT_EQ(out.textures[0], 0u);
    EXPECT_EQ(dev_->shader.pixelShader, nullptr);
    uint32_t record = 0, flags = 0, stages = 0;
    const uint32_t* words = nullptr;
    program->VertexDescription(&record, &flags, &stages, &words);
    EXPECT_EQ(record, DX9_SHADER_GENERATED);
    EXPECT_EQ(flags, 0u);   // no vertex colours
    EXPECT_EQ(stages, 1u);
    EXPECT_EQ(out.passFlags, 0u);
    EXPECT_EQ(program->SetupPass(3, &out), nullptr);
    program->Destroy(true);

    failPass = 1;
    program = Dx9ShaderStageMake(dev_, 8);
    EXPECT_EQ(program->PassCount(), 0u);
    program->Destroy(true);
}

// The post-processing fallback quad's material as the engine compiles it:
// one layer of op 14 modulated by the constant colour and alpha. Its one
// pass multiplies the frame twice (DESTCOLOR, SRCCOLOR) and, with fog on,
// turns the fog grey; other modes keep their own fog colour or the
// device's.
TEST_F(StageProgram, TheEnginesModulateTwiceQuadHasAPass)
{
    source_.answer = [](uint32_t pass, uint32_t limit, uint32_t* flags, bool* last) -> std::vector<GrLayerRecord> {
        const uint32_t op = 14, layerFlags = GR_LAYER_MODULATE | GR_LAYER_CONSTANT_COLOUR | GR_LAYER_CONSTANT_ALPHA;
        uint32_t limits[8] = {};
        limits[pass] = limit;
        GrLayerRecord records[8];
        uint32_t lastPass = 0;
        if (!GrStageCompile(1, &op, &layerFlags, pass, limits, records, &lastPass))
            return {};
        GrStageComplete(records, limits[pass]);
        for (uint32_t i = 0; i < limits[pass]; ++i)
            if (records[i].texture != -1)
                records[i].coordSource = 0;
        *flags = 0;
        *last = lastPass != 0;
        return {records, records + limits[pass]};
    };
    Dx9ShaderObject* program = Dx9ShaderStageMake(dev_, 9);
    ASSERT_EQ(program->PassCount(), 1u);
    EXPECT_EQ(source_.resident, std::vector<uint32_t>{9});
    uint32_t records = 0;
    const uint32_t* block = Dx9ShaderStageBlock(program, 0, &records);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(records, 2u);
    const Block b = Parse(block, records);
    EXPECT_EQ(b.mode, 14u);
    // Stage 0: texture times the constant colour (MODULATE and TEXTURE are
    // stage 0's defaults, so only the other argument is stored); the alpha
    // passes through (SELECTARG2).
    EXPECT_EQ(b.stages[0], (States{{3, 3}, {4, 3}}));
    EXPECT_EQ(b.render, (States{{19, 9}, {20, 3}, {22, 1}, {27, 1}, {55, 3}}));

    dev_->fogOn = true;
    dev_->fogArgb = 0xFF204060u;
    Dx9PassOutputs out{};
    ASSERT_NE(program->SetupPass(0, &out), nullptr);
    EXPECT_EQ(DeviceState(34), 0xFF7F7F7Fu);
    EXPECT_EQ(DeviceState(19), 9u);
    EXPECT_EQ(DeviceState(20), 3u);
    program->Destroy(true);
}

// Fog colour of each mode's pass while fog is on.
TEST_F(StageProgram, FogColourOfEachBlend)
{
    static uint32_t mode = 0;
    source_.answer = [](uint32_t, uint32_t, uint32_t*, bool*) -> std::vector<GrLayerRecord> {
        return {TextureStage(13), BlendRecord(mode)};
    };
    dev_->fogOn = true;
    dev_->fogArgb = 0xFF204060u;
    const struct {
        uint32_t mode, fog;
    } rows[] = {{0, 0xFF204060u},  {3, 0},           {7, 0xFF204060u},  {10, 0xFFFFFFFFu}, {11, 0},
                {13, 0xFFFFFFFFu}, {14, 0xFF7F7F7Fu}, {15, 0},           {16, 0xFF204060u}, {19, 0},
                {21, 0xFF204060u}, {22, 0xFF204060u}};
    for (const auto& row : rows) {
        mode = row.mode;
        Dx9ShaderObject* program = Dx9ShaderStageMake(dev_, 10 + row.mode);
        ASSERT_EQ(program->PassCount(), 1u) << "mode " << row.mode;
        Dx9PassOutputs out{};
        ASSERT_NE(program->SetupPass(0, &out), nullptr);
        EXPECT_EQ(DeviceState(34), row.fog) << "mode " << row.mode;
        program->Destroy(true);
    }
}

// A file-form definition whose chunk is refused is drawn with its
// texture-stage program.
TEST_F(StageProgram, RefusedChunkFallsBackToTheStageProgram)
{
    Dx9FakeBinaryMaker() = Dx9ChunkProgramCreate;
    Dx9FakeStageMaker() = Dx9ShaderStageMake;
    static const uint8_t kBroken[32] = {'D', 'X', '9', 'S', 24, 0, 0, 0, 1, 0, 0, 0, 0x40, 0, 0, 0};
    g_dx9Services.materialDefIsFile = [](uint32_t) { return 1u; };
    g_dx9Services.materialDefGetChunk = [](uint32_t, uint32_t, uint32_t* flags, uint32_t* count,
                                           const uint32_t** transforms) -> const uint8_t* {
        *flags = 0;
        *count = 0;
        *transforms = nullptr;
        return kBroken;
    };
    source_.answer = [](uint32_t, uint32_t, uint32_t*, bool*) -> std::vector<GrLayerRecord> {
        return {TextureStage(13), BlendRecord(7)};
    };
    Dx9ShaderObject* object = Dx9ShaderGetObject(dev_, 14);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(Logged("Invalid shader data for 14."));
    uint32_t records = 0;
    EXPECT_NE(Dx9ShaderStageBlock(object, 0, &records), nullptr);
    Dx9ShaderRelease(dev_, 14);
    Dx9FakeBinaryMaker() = nullptr;
    Dx9FakeStageMaker() = nullptr;
}

}   // namespace
