// Translated shaders against the interpreter of Tools/d3dtok.py: random
// valid programs of every version, drawn into a float target and compared
// value by value within the interpreter's error bounds (2^-20 relative for
// arithmetic, 2^-10 for exp, log, pow and sincos). HOST_GFX_SHADER_PROGRAMS
// sets how many programs of each version run (more than the default for a
// longer search).
#include "Host/Gfx/Tests/HostGfxShaderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The arguments of d3dtok.py's gen and run for `count` programs of `kind`:
// gen keeps its programs in a file of the test's temporary folder, which
// run then reads instead of generating them a second time.
std::string GenArgs(const std::string& kind, uint32_t count, uint32_t seed)
{
    const std::string keep =
        (std::filesystem::temp_directory_path() / ("d3dtok-" + kind + "-" + std::to_string(seed) + ".pickle")).string();
    return "'" + kind + "', '" + std::to_string(count) + "', '" + std::to_string(seed) + "', '--keep', '" + keep + "'";
}

// Every program runs on 16 vertices drawn as points into one row each for
// oT0-oT3 (ShaderTest::Points; cmp selects without arithmetic, so
// infinities pass unchanged).
class ShaderDiffTest : public ShaderTest {
protected:
    void RunVertexPrograms(const std::string& kind, uint32_t count, uint32_t seed);
    void RunPixelPrograms(const std::string& kind, uint32_t count, uint32_t seed);
};

void ShaderDiffTest::RunVertexPrograms(const std::string& kind, uint32_t count, uint32_t seed)
{
    const std::string args = GenArgs(kind, count, seed);
    const std::vector<GenProgram> programs = ParsePrograms(D3dTok("['gen', " + args + "]"));
    ASSERT_EQ(programs.size(), count);
    ASSERT_TRUE(MakeDevice(16, 16));
    UsePointReadout();
    std::string got;
    for (const GenProgram& p : programs) {
        IHostVertexShader9* vs = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(p.tokens.data(), &vs), HOST_S_OK) << HostGfxTestLogText();
        ASSERT_EQ(device_->SetVertexShader(vs), HOST_S_OK);
        vs->Release();
        std::vector<HostD3dVertexElement9> elements;
        for (size_t k = 0; k < p.decl.size(); ++k)
            elements.push_back({0, uint16_t(16 * k), HOST_D3DDECLTYPE_FLOAT4, 0, uint8_t(p.decl[k][1]),
                                uint8_t(p.decl[k][2])});
        elements.push_back({0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0});
        D3dRef<IHostVertexDeclaration9> decl;
        ASSERT_EQ(device_->CreateVertexDeclaration(elements.data(), &decl), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexDeclaration(decl.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexShaderConstantF(0, p.consts.data(), 256), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexShaderConstantI(0, p.ints.data(), 16), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexShaderConstantB(0, p.bools.data(), 16), HOST_S_OK);
        const size_t inputs = p.decl.size();
        std::vector<float> vertices(p.lanes * inputs * 4);
        for (uint32_t lane = 0; lane < p.lanes; ++lane)
            for (size_t k = 0; k < inputs; ++k)
                for (uint32_t c = 0; c < 4; ++c)
                    vertices[(lane * inputs + k) * 4 + c] = p.inputs[k][lane * 4 + c];
        const std::array<std::vector<float>, 4> outputs = Points(vertices.data(), uint32_t(inputs * 16), p.lanes);
        for (uint32_t out = 0; out < 4; ++out)
            got += GotLine(p.index, "oT" + std::to_string(out), outputs[out].data(), outputs[out].size());
    }
    const std::string report = D3dTok("['run', " + args + "]", got);
    EXPECT_EQ(report.rfind("ok", 0), 0u) << report;
    // Outputs a program leaves unwritten read their defaults, and strict
    // mode says so (nothing else).
    ExpectStrictErrors();
    for (const std::string& e : HostGfxTestStrictErrors())
        EXPECT_EQ(e.rfind("the pixel side reads texture coordinates", 0), 0u) << e;
}

TEST_F(ShaderDiffTest, RandomVs11ProgramsEqualTheInterpreter)
{
    RunVertexPrograms("vs_1_1", ProgramCount(250), 1);
}

TEST_F(ShaderDiffTest, RandomVs20ProgramsEqualTheInterpreter)
{
    RunVertexPrograms("vs_2_0", ProgramCount(250), 2);
}

// Every program draws one pixel from pre-transformed vertices carrying its
// colours and eight four-component coordinate sets, with 1×1 textures of
// its choosing; a killed pixel keeps the clear colour.
void ShaderDiffTest::RunPixelPrograms(const std::string& kind, uint32_t count, uint32_t seed)
{
    const std::string args = GenArgs(kind, count, seed);
    const std::vector<GenProgram> programs = ParsePrograms(D3dTok("['gen', " + args + "]"));
    ASSERT_EQ(programs.size(), count);
    ASSERT_TRUE(MakeDevice(16, 16));
    const uint32_t width = 32, height = (count + width - 1) / width;
    UseFloatTarget(width, height);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0), HOST_S_OK);
    // XYZRHW, diffuse, specular and eight sets of four floats.
    uint32_t fvf = HOST_D3DFVF_XYZRHW | HOST_D3DFVF_DIFFUSE | HOST_D3DFVF_SPECULAR | 8u << HOST_D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t set = 0; set < 8; ++set)
        fvf |= HOST_D3DFVF_TEXTUREFORMAT4 << (16 + 2 * set);
    ASSERT_EQ(device_->SetFVF(fvf), HOST_S_OK);
    struct Vertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float tex[8][4];
    };
    static_assert(sizeof(Vertex) == 152, "FVF layout");
    ASSERT_EQ(HostGfxFvfStride(fvf), sizeof(Vertex));
    std::string got;
    for (const GenProgram& p : programs) {
        IHostPixelShader9* ps = nullptr;
        ASSERT_EQ(device_->CreatePixelShader(p.tokens.data(), &ps), HOST_S_OK) << HostGfxTestLogText();
        ASSERT_EQ(device_->SetPixelShader(ps), HOST_S_OK);
        ps->Release();
        ASSERT_EQ(device_->SetPixelShaderConstantF(0, p.consts.data(), uint32_t(p.consts.size() / 4)), HOST_S_OK);
        for (uint32_t stage = 0; stage < 16; ++stage)
            ASSERT_EQ(device_->SetTexture(stage, nullptr), HOST_S_OK);
        for (const GenProgram::Texture& t : p.textures)
            ASSERT_EQ(device_->SetTexture(t.stage, Texture(t)), HOST_S_OK);
        for (uint32_t stage = 0; stage < 8; ++stage) {
            const uint32_t states[6] = {HOST_D3DTSS_BUMPENVMAT00, HOST_D3DTSS_BUMPENVMAT01, HOST_D3DTSS_BUMPENVMAT10,
                                        HOST_D3DTSS_BUMPENVMAT11, HOST_D3DTSS_BUMPENVLSCALE,
                                        HOST_D3DTSS_BUMPENVLOFFSET};
            for (uint32_t k = 0; k < 6; ++k)
                ASSERT_EQ(device_->SetTextureStageState(stage, states[k], BitsOf(p.bump[stage][k])), HOST_S_OK);
        }
        Vertex v {};
        auto color = [](const std::array<uint32_t, 4>& c) { return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2]; };
        v.diffuse = color(p.colors[0]);
        v.specular = color(p.colors[1]);
        for (uint32_t set = 0; set < 8; ++set)
            for (uint32_t c = 0; c < 4; ++c)
                v.tex[set][c] = p.texcoords[set][c];
        const float cx = float(p.index % width), cy = float(p.index / width);
        Vertex q[6] = {v, v, v, v, v, v};
        const float corners[6][2] = {{-0.4f, -0.4f}, {0.4f, -0.4f}, {-0.4f, 0.4f},
                                     {0.4f, -0.4f},  {0.4f, 0.4f},  {-0.4f, 0.4f}};
        for (uint32_t k = 0; k < 6; ++k) {
            q[k].x = cx + corners[k][0];
            q[k].y = cy + corners[k][1];
            q[k].z = 0.5f;
            q[k].rhw = 1.0f;
        }
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, q, sizeof(Vertex)), HOST_S_OK);
    }
    const std::vector<float> rgba = ReadTarget();
    for (const GenProgram& p : programs)
        got += GotLine(p.index, "color", &rgba[size_t(p.index) * 4], 4);
    const std::string report = D3dTok("['run', " + args + "]", got);
    EXPECT_EQ(report.rfind("ok", 0), 0u) << report;
}

TEST_F(ShaderDiffTest, RandomPs11ProgramsEqualTheInterpreter)
{
    RunPixelPrograms("ps_1_1", ProgramCount(100), 3);
}

TEST_F(ShaderDiffTest, RandomPs12ProgramsEqualTheInterpreter)
{
    RunPixelPrograms("ps_1_2", ProgramCount(100), 4);
}

TEST_F(ShaderDiffTest, RandomPs13ProgramsEqualTheInterpreter)
{
    RunPixelPrograms("ps_1_3", ProgramCount(100), 5);
}

TEST_F(ShaderDiffTest, RandomPs14ProgramsEqualTheInterpreter)
{
    RunPixelPrograms("ps_1_4", ProgramCount(100), 6);
}

TEST_F(ShaderDiffTest, RandomPs20ProgramsEqualTheInterpreter)
{
    RunPixelPrograms("ps_2_0", ProgramCount(100), 7);
}

} // namespace
