// Chunk programs: the technique choice, the passes built from a chunk and
// applied to the headless device, and the checks that refuse malformed
// downloaded chunks as a whole. Chunks are written by
// Engine/Dx9/Tests/dx9s_fixtures.py (Tools/mk_amat.py, Tools/d3dtok.py),
// which also lists every offset field of a chunk by walking its layout.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Tests/Dx9DeviceFixture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Host/Gfx/HostGfxInject.h"
#include "TestSupport/KvTest.h"

namespace {

using namespace dx9test;

struct Range {
    uint32_t field, bytes;
    bool name;
};
struct Fixture {
    std::vector<uint8_t> chunk;
    std::vector<Range> ranges;
};

// The fixtures by name, made once per process.
const Fixture& Fixtures(const std::string& name)
{
    static std::map<std::string, Fixture> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const std::string script = "import os, runpy, sys\n"
                               "sys.dont_write_bytecode = True\n"
                               "os.environ['KV_TOOLS'] = '" KV_SOURCE_DIR "/Tools'\n"
                               "sys.argv = ['dx9s_fixtures.py']\n"
                               "runpy.run_path('" KV_SOURCE_DIR "/Engine/Dx9/Tests/dx9s_fixtures.py')\n";
    std::istringstream out(KvRunPython(script, name));
    Fixture f;
    std::string word;
    while (out >> word) {
        if (word == "chunk") {
            std::string hex;
            out >> hex;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                f.chunk.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        } else if (word == "range") {
            Range r{};
            int name = 0;
            out >> r.field >> r.bytes >> name;
            r.name = name != 0;
            f.ranges.push_back(r);
        }
    }
    EXPECT_FALSE(f.chunk.empty()) << "python3 with Tools/mk_amat.py is needed";
    return made[name] = f;
}

uint32_t Get32(const std::vector<uint8_t>& b, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
uint32_t TargetOf(const std::vector<uint8_t>& b, uint32_t field)
{
    return uint32_t(int64_t(field) + int32_t(Get32(b, field)));
}

// The chunk whose downloaded copy the engine hands over (the definition's
// flags and transform list with it), and the residency reports.
struct ChunkSource {
    static ChunkSource*& Current()
    {
        static ChunkSource* current = nullptr;
        return current;
    }
    std::vector<uint8_t> chunk;
    uint32_t flags = 0;
    std::vector<uint32_t> transforms;
    std::vector<uint32_t> resident;
};

class ChunkProgram : public Dx9DeviceTest {
protected:
    void SetUp() override
    {
        Dx9DeviceTest::SetUp();
        saved_ = g_dx9Services;
        ChunkSource::Current() = &source_;
        g_dx9Services.materialDefGetChunk = [](uint32_t, uint32_t tag, uint32_t* flags, uint32_t* count,
                                               const uint32_t** transforms) -> const uint8_t* {
            ChunkSource* s = ChunkSource::Current();
            EXPECT_EQ(tag, DX9_CHUNK_TAG);
            *flags = s->flags;
            *count = uint32_t(s->transforms.size());
            *transforms = s->transforms.data();
            return s->chunk.empty() ? nullptr : s->chunk.data();
        };
        g_dx9Services.idSetResident = [](uint32_t, uint32_t kind, uint32_t id) {
            EXPECT_EQ(kind, 8u);
            ChunkSource::Current()->resident.push_back(id);
        };
    }
    void TearDown() override
    {
        g_dx9Services = saved_;
        ChunkSource::Current() = nullptr;
        Dx9DeviceTest::TearDown();
    }
    uint32_t Render(uint32_t state)
    {
        uint32_t v = 0;
        dev_->device->GetRenderState(state, &v);
        return v;
    }
    uint32_t Sampler(uint32_t sampler, uint32_t state)
    {
        uint32_t v = 0;
        dev_->device->GetSamplerState(sampler, state, &v);
        return v;
    }
    uint32_t Stage(uint32_t stage, uint32_t state)
    {
        uint32_t v = 0;
        dev_->device->GetTextureStageState(stage, state, &v);
        return v;
    }
    void SetSetting(uint32_t id, uint32_t value)
    {
        GrDeviceSetState(device_, 2, id, value);
    }

    GrDdiServiceTable saved_{};
    ChunkSource source_;
};

// ---- Techniques ----------------------------------------------------------------------------------

TEST_F(ChunkProgram, TechniqueChoice)
{
    struct Row {
        const char* techniques;
        uint32_t quality;
        int32_t chosen;
        bool nameLogged;
    } rows[] = {
        {"high/0101/0200,medium/0101/0200,low/0101/0200", 2, 1, false},
        {"low/0101/0200,medium/0101/0200", 2, 0, false},
        {"high/0101/0200,medium/0101/0200", 1, 1, false},   // none allowed: the last compatible
        {"hardware/0101/0200,low/0101/0200", 3, 0, false},  // 'h' is high
        {"hardware/0101/0200,low/0101/0200", 2, 1, false},
        {"fast/0101/0200,high/0101/0200", 1, 0, true},      // taken at once, logged
        {"high/0101/0200", 0, -1, false},                    // quality 0: none
        {"high/0300/0200,low/0101/0104", 3, 1, false},       // vs 3.0 not there: skipped
        {"high/0101/0300,medium/0200/0300", 3, -1, false},   // nothing compatible
        {"low/0101/0300,medium/0101/0200", 1, 1, false},     // the only compatible one, allowed
    };
    for (const Row& row : rows) {
        const Fixture& f = Fixtures(std::string("tech:") + row.techniques);
        ASSERT_TRUE(Dx9ChunkValidate(f.chunk.data())) << row.techniques;
        LogText().clear();
        EXPECT_EQ(Dx9ChunkChooseTechnique(f.chunk.data(), row.quality, 0x0200, 0x0200, 12), row.chosen)
            << row.techniques << " quality " << row.quality;
        EXPECT_EQ(Logged("Invalid shader technique name for 12."), row.nameLogged) << row.techniques;
    }

    // Through a program: the device's quality setting decides.
    source_.chunk = Fixtures("tech:high/0101/0200,medium/0101/0200,low/0101/0200").chunk;
    for (uint32_t quality : {3u, 2u, 1u}) {
        SetSetting(GR_STATE_MATERIAL_LEVEL, quality);
        Dx9ShaderObject* program = Dx9ChunkProgramCreate(dev_, 4);
        Dx9ChunkPassView view{};
        ASSERT_TRUE(Dx9ChunkProgramPass(program, 0, &view));
        EXPECT_EQ(view.technique, int32_t(3 - quality));
        program->Destroy(true);
    }
    SetSetting(GR_STATE_MATERIAL_LEVEL, 0);
    Dx9ShaderObject* none = Dx9ChunkProgramCreate(dev_, 4);
    EXPECT_EQ(none->PassCount(), 0u);
    none->Destroy(true);
}

// ---- Passes --------------------------------------------------------------------------------------

TEST_F(ChunkProgram, PassesTakeCullTexturesTransformsAndRecords)
{
    source_.chunk = Fixtures("base").chunk;
    source_.transforms = {20, 21, 22};
    // Material flag bits 2, 3, 4 come before the pass bits (pass 0 has bit
    // 0, pass 1 bit 1).
    struct Row {
        uint32_t flags, cull0, cull1;
    } rows[] = {{0, 3, 2}, {0x4, 3, 3}, {0x8, 2, 2}, {0x10, 1, 1}, {0x18, 2, 2}, {0x1000, 3, 2}};
    for (const Row& row : rows) {
        source_.flags = row.flags;
        source_.resident.clear();
        Dx9ShaderObject* program = Dx9ChunkProgramCreate(dev_, 9);
        ASSERT_EQ(program->PassCount(), 2u);
        EXPECT_EQ(source_.resident, std::vector<uint32_t>{9});
        Dx9ChunkPassView p0{}, p1{};
        ASSERT_TRUE(Dx9ChunkProgramPass(program, 0, &p0));
        ASSERT_TRUE(Dx9ChunkProgramPass(program, 1, &p1));
        Dx9ChunkPassView past{};
        EXPECT_FALSE(Dx9ChunkProgramPass(program, 2, &past));
        EXPECT_EQ(p0.technique, 0);
        EXPECT_EQ(p0.cullMode, row.cull0) << row.flags;
        EXPECT_EQ(p1.cullMode, row.cull1) << row.flags;
        // Pass textures are the records' first words.
        EXPECT_EQ(std::vector<uint32_t>(p0.textures, p0.textures + p0.textureCount), (std::vector<uint32_t>{7, 9}));
        EXPECT_EQ(std::vector<uint32_t>(p1.textures, p1.textures + p1.textureCount), (std::vector<uint32_t>{9, 11}));
        // References 0x1, 0x102, none: transform 21, transform 22 + 0x100, none.
        EXPECT_EQ(std::vector<uint32_t>(p1.transforms, p1.transforms + 3),
                  (std::vector<uint32_t>{21, 0x116, 0xFFFFFFFF}));
        // Pass 0 names shader record 1; pass 1's vertex index equals the
        // record count: generated.
        EXPECT_NE(p0.vertexRecord, DX9_SHADER_GENERATED);
        EXPECT_EQ(p1.vertexRecord, DX9_SHADER_GENERATED);
        EXPECT_EQ(Dx9ShaderCacheRefCount(dev_->shader.cache, p0.pixelRecord), 2u);
        EXPECT_EQ(p0.stateWord, (row.flags & 0x1000) ? 0x310u : 0x300u);
        program->Destroy(true);
    }
    // Destroy gave back every record reference.
    EXPECT_EQ(Dx9ShaderCacheRefCount(dev_->shader.cache, 0), 0u);

    // A transform list shorter than a reference: no transform.
    source_.transforms = {20, 21};
    Dx9ShaderObject* program = Dx9ChunkProgramCreate(dev_, 9);
    Dx9ChunkPassView p1{};
    ASSERT_TRUE(Dx9ChunkProgramPass(program, 1, &p1));
    EXPECT_EQ(p1.transforms[1], 0xFFFFFFFFu);
    program->Destroy(true);
}

TEST_F(ChunkProgram, AnisotropicSettingForcesThreeSamplerStates)
{
    source_.chunk = Fixtures("base").chunk;
    for (uint32_t setting : {0u, 1u}) {
        SetSetting(GR_STATE_TEXTURE_OPTION, setting);
        Dx9ShaderObject* program = Dx9ChunkProgramCreate(dev_, 9);
        Dx9ChunkPassView p1{};
        ASSERT_TRUE(Dx9ChunkProgramPass(program, 1, &p1));
        const uint32_t* w = p1.samplerWords;
        ASSERT_EQ(w[0], 2u);
        const uint32_t* clamp = w + w[1];    // texture 1: 1, 2 = 3; 5, 6 = 2
        const uint32_t* empty = w + w[2];    // texture 2: mask 0
        if (setting == 0) {
            EXPECT_EQ(std::vector<uint32_t>(clamp, clamp + 5), (std::vector<uint32_t>{0x66, 3, 3, 2, 2}));
            EXPECT_EQ(empty[0], 0u);
        } else {
            // 6 = 3, 7 = 2, 10 = 4 in bit order, whatever the record held.
            EXPECT_EQ(std::vector<uint32_t>(clamp, clamp + 7),
                      (std::vector<uint32_t>{0x4E6, 3, 3, 2, 3, 2, 4}));
            EXPECT_EQ(std::vector<uint32_t>(empty, empty + 4), (std::vector<uint32_t>{0x4C0, 3, 2, 4}));
        }
        program->Destroy(true);
    }
}

TEST_F(ChunkProgram, ApplyPassSetsStatesShaderAndFogColour)
{
    source_.chunk = Fixtures("base").chunk;
    Dx9ShaderObject* program = Dx9ChunkProgramCreate(dev_, 9);
    dev_->fogOn = true;
    dev_->fogArgb = 0xFF112233u;
    Dx9PassOutputs out{};
    EXPECT_EQ(program->SetupPass(2, &out), nullptr);

    ASSERT_NE(program->SetupPass(0, &out), nullptr);
    EXPECT_EQ(Render(19), 5u);
    EXPECT_EQ(Render(20), 6u);
    EXPECT_EQ(Render(27), 1u);
    EXPECT_EQ(Render(22), 3u);
    EXPECT_EQ(Render(34), 0xFF7F7F7Fu);   // pass flag bit 8
    EXPECT_EQ(Sampler(1, 1), 3u);         // texture 1 clamps
    EXPECT_EQ(Stage(0, 24), 0u);          // no stages: no projection
    EXPECT_NE(dev_->shader.pixelShader, nullptr);
    ASSERT_NE(out.pixelMap, nullptr);
    EXPECT_EQ(static_cast<const Dx9ConstantMap*>(out.pixelMap)->size(), 1u);
    EXPECT_EQ(out.textureCount, 2u);
    EXPECT_EQ(out.passFlags, 0x101u);
    uint32_t record = 0, flags = 0, stages = 0;
    const uint32_t* words = nullptr;
    program->VertexDescription(&record, &flags, &stages, &words);
    EXPECT_NE(record, DX9_SHADER_GENERATED);
    EXPECT_EQ(stages, 0u);

    // The fog colour is sent only when it changes.
    const uint64_t fogSets = HostGfxTestStateCount(HOST_GFX_STATE_RENDER, 34);
    ASSERT_NE(program->SetupPass(0, &out), nullptr);
    EXPECT_EQ(HostGfxTestStateCount(HOST_GFX_STATE_RENDER, 34), fogSets);

    ASSERT_NE(program->SetupPass(1, &out), nullptr);
    // States the pass does not name are back at their defaults.
    EXPECT_EQ(Render(19), 2u);
    EXPECT_EQ(Render(20), 1u);
    EXPECT_EQ(Render(27), 0u);
    EXPECT_EQ(Render(22), 2u);
    EXPECT_EQ(Render(34), 0u);   // bit 7: black
    // Stage 1's word has bit 8: projected; stage 0's has not.
    EXPECT_EQ(Stage(0, 24), 0u);
    EXPECT_EQ(Stage(1, 24), 0x100u);
    program->VertexDescription(&record, &flags, &stages, &words);
    EXPECT_EQ(record, DX9_SHADER_GENERATED);
    EXPECT_EQ(flags, 0x200u);
    ASSERT_EQ(stages, 3u);
    EXPECT_EQ(words[1], 0x10100u);

    // Fog off: the colour is left alone.
    dev_->fogOn = false;
    const uint64_t before = HostGfxTestStateCount(HOST_GFX_STATE_RENDER, 34);
    ASSERT_NE(program->SetupPass(0, &out), nullptr);
    EXPECT_EQ(HostGfxTestStateCount(HOST_GFX_STATE_RENDER, 34), before);
    program->Destroy(true);
}

// ---- Malformed chunks ----------------------------------------------------------------------------

// A copy of a chunk in memory of exactly its size, so that any read past
// its end trips AddressSanitizer.
std::vector<uint8_t> Exact(const std::vector<uint8_t>& chunk)
{
    std::vector<uint8_t> copy(chunk.begin(), chunk.begin() + 8 + Get32(chunk, 4));
    copy.shrink_to_fit();
    return copy;
}

TEST_F(ChunkProgram, MalformedChunksAreRefusedWhole)
{
    const Fixture& base = Fixtures("base");
    ASSERT_TRUE(Dx9ChunkValidate(Exact(base.chunk).data()));
    const uint32_t size = uint32_t(base.chunk.size());
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    for (const Range& r : base.ranges) {
        // The range moved to end one byte past the chunk.
        std::vector<uint8_t> cut = base.chunk;
        const uint32_t at = r.name ? size - 1 : size - r.bytes + 1;
        Put32(cut, r.field, at - r.field);
        if (r.name)
            cut[size - 1] = 'x';
        cases.push_back({"cut range at " + std::to_string(r.field), cut});
        if (!r.name) {
            // One word past, keeping the alignment.
            std::vector<uint8_t> word = base.chunk;
            Put32(word, r.field, size - r.bytes + 4 - r.field);
            cases.push_back({"range a word past at " + std::to_string(r.field), word});
        }
        // And pointing before the chunk.
        std::vector<uint8_t> before = base.chunk;
        Put32(before, r.field, uint32_t(-int32_t(r.field) - 4));
        cases.push_back({"negative offset at " + std::to_string(r.field), before});
    }
    // The chunk's own size one byte short.
    std::vector<uint8_t> shortChunk = base.chunk;
    Put32(shortChunk, 4, Get32(shortChunk, 4) - 1);
    cases.push_back({"size one short", shortChunk});

    // Tags, indices and counts, found through the offset list.
    const uint32_t tech = TargetOf(base.chunk, TargetOf(base.chunk, 28));
    const uint32_t pass0 = TargetOf(base.chunk, TargetOf(base.chunk, tech + 20));
    const uint32_t pass1 = TargetOf(base.chunk, TargetOf(base.chunk, tech + 20) + 4);
    const uint32_t shaders = TargetOf(base.chunk, 20);
    const uint32_t pixelRecord = TargetOf(base.chunk, shaders);
    const uint32_t tokens = TargetOf(base.chunk, pixelRecord + 12);
    const uint32_t tokenCount = Get32(base.chunk, pixelRecord + 8);
    auto with = [&](const char* name, uint32_t at, uint32_t value) {
        std::vector<uint8_t> c = base.chunk;
        Put32(c, at, value);
        cases.push_back({name, c});
    };
    with("technique tag", tech, 0x58434554);
    with("pass tag", pass1, 0x58534150);
    with("pixel shader index past the records", pass0 + 24, 2);
    with("vertex shader index naming a pixel shader", pass0 + 28, 0);
    with("pass texture index past the textures", TargetOf(base.chunk, pass0 + 20), 3);
    with("render list count not matching its masks", pass0 + 8, 4);
    with("eight pass textures", pass0 + 16, 8);
    with("stage count 8", pass1 + 32, 8);
    with("constant word below one register", TargetOf(base.chunk, pixelRecord + 20), 0x0);
    with("token stream without its end", tokens + 4 * (tokenCount - 1), 0);
    with("instruction length past the count", tokens + 4, Get32(base.chunk, tokens + 4) | 0x0F000000);
    with("vertex version in a pixel record", tokens, 0xFFFE0200);
    with("version 4", tokens, 0xFFFF0400);
    with("token count 0", pixelRecord + 8, 0);
    with("record length past the chunk", pixelRecord + 4, size);
    for (const char* name : {"stages:8", "badstate", "badsampler"})
        cases.push_back({name, Fixtures(name).chunk});

    for (const auto& [name, bytes] : cases) {
        const std::vector<uint8_t> exact = Exact(bytes);
        EXPECT_FALSE(Dx9ChunkValidate(exact.data())) << name;
        source_.chunk = exact;
        LogText().clear();
        Dx9ShaderObject* program = Dx9ChunkProgramCreate(dev_, 31);
        EXPECT_EQ(program->PassCount(), 0u) << name;
        EXPECT_TRUE(Logged("Invalid shader data for 31.")) << name;
        program->Destroy(true);
    }
    // Seven stages are allowed.
    EXPECT_TRUE(Dx9ChunkValidate(Exact(Fixtures("stages:7").chunk).data()));
    EXPECT_EQ(source_.resident.size(), 0u);
}

// Random mutations of sound chunks: each is refused or makes a program,
// never a crash, an assertion or a read outside the chunk.
TEST_F(ChunkProgram, TwentyThousandMutatedChunks)
{
    const std::vector<uint8_t> seeds[] = {Fixtures("base").chunk, Fixtures("stages:7").chunk};
    std::mt19937 random(1234);
    uint32_t accepted = 0, built = 0;
    for (uint32_t n = 0; n < 20000; ++n) {
        std::vector<uint8_t> c = seeds[n % 2];
        const uint32_t edits = 1 + random() % 4;
        for (uint32_t e = 0; e < edits; ++e) {
            const uint32_t at = random() % uint32_t(c.size());
            switch (random() % 4) {
            case 0: c[at] = uint8_t(random()); break;
            case 1: c[at] ^= uint8_t(1u << (random() % 8)); break;
            case 2: {   // a word small enough to look like an offset or count, or one of the largest
                static const uint32_t kLarge[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu, 0x10000u};
                const uint32_t word = at & ~3u;
                Put32(c, word, random() % 4 ? uint32_t(int32_t(random() % 64) - 32)
                                            : kLarge[random() % std::size(kLarge)]);
                break;
            }
            default: {   // a shorter chunk
                const uint32_t size = Get32(c, 4);
                Put32(c, 4, size - std::min(size, uint32_t(random() % 16)));
                break;
            }
            }
        }
        if (Get32(c, 4) > c.size() - 8)
            Put32(c, 4, uint32_t(c.size() - 8));
        const std::vector<uint8_t> exact = Exact(c);
        if (!Dx9ChunkValidate(exact.data()))
            continue;
        ++accepted;
        // Every accepted chunk all the way to applied passes.
        source_.chunk = exact;
        Dx9ShaderObject* program = Dx9ChunkProgramCreate(dev_, 40);
        Dx9PassOutputs out{};
        for (uint32_t p = 0; p < program->PassCount(); ++p)
            built += program->SetupPass(p, &out) != nullptr;
        program->Destroy(true);
    }
    // The mutations keep some chunks sound (a changed value, not a range).
    EXPECT_GT(accepted, 100u);
    EXPECT_GT(built, 0u);
}

}   // namespace
