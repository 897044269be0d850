// Translated vertex shaders at their rules: the numeric edge cases, bone
// indices from D3DCOLOR bytes, constants across shader switches and
// Reset, def over set values, and input binding by usage (FVF codes,
// declarations of several types, missing inputs, Direct3D 8 register maps).
#include "Host/Gfx/HostGfxShader.h"
#include "Host/Gfx/Tests/HostGfxShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

class VertexShaderTest : public ShaderTest {
protected:
    // Position and one four-float input per vertex.
    struct PV {
        float pos[3];
        float v[4];
    };
    static std::vector<HostD3dVertexElement9> PvDecl()
    {
        return {{0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
                {0, 12, HOST_D3DDECLTYPE_FLOAT4, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0},
                {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0}};
    }
    void SetDecl(const std::vector<HostD3dVertexElement9>& elements)
    {
        D3dRef<IHostVertexDeclaration9> decl;
        ASSERT_EQ(device_->CreateVertexDeclaration(elements.data(), &decl), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexDeclaration(decl.get()), HOST_S_OK);
    }
    // oT0 of `vs` over vertices whose input is values[i].
    std::vector<float> Run(IHostVertexShader9* vs, const std::vector<std::array<float, 4>>& values)
    {
        EXPECT_EQ(device_->SetVertexShader(vs), HOST_S_OK);
        SetDecl(PvDecl());
        std::vector<PV> v(values.size());
        for (uint32_t i = 0; i < v.size(); ++i)
            v[i] = {{PointX(i, uint32_t(v.size())), 1.0f, 0.5f},
                    {values[i][0], values[i][1], values[i][2], values[i][3]}};
        return Points(v.data(), sizeof(PV), uint32_t(v.size()))[0];
    }
    void SetUp() override
    {
        ShaderTest::SetUp();
        ASSERT_TRUE(MakeDevice(16, 16));
        UsePointReadout();
    }
    // The readout reads oT0-oT3 whatever a program writes; strict mode's
    // reports of that are expected, any other fails the test.
    void TearDown() override
    {
        for (const std::string& e : HostGfxTestStrictErrors())
            if (e.rfind("the pixel side reads texture coordinates", 0) != 0 && e.find(expected_) == std::string::npos)
                ADD_FAILURE() << e;
        ExpectStrictErrors();
        ShaderTest::TearDown();
    }
    std::string expected_ = "(none)";
};

const float kInf = std::numeric_limits<float>::infinity();

// Colours converted by GL from bytes may differ from a float literal in the
// last place.
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " [" << i << "]";
}
const std::string kHead11 = "vs_1_1\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\n";
const std::string kHead20 = "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\n";

TEST_F(VertexShaderTest, RcpRsqAndLogOfZeroAreInfinite)
{
    D3dRef<IHostVertexShader9> vs;
    vs.p = VertexShader(kHead11 + "rcp r0.x, v1.x\nrsq r0.y, v1.x\nlog r0.z, v1.x\nrsq r0.w, v1.y\nmov oT0, r0\n");
    const std::vector<float> got = Run(vs.get(), {{0.0f, -4.0f, 0, 0}, {-0.0f, 0.25f, 0, 0}, {2.0f, 16.0f, 0, 0}});
    const std::vector<float> want = {kInf, kInf, -kInf, 0.5f, kInf, kInf, -kInf, 2.0f, 0.5f, 1.0f / std::sqrt(2.0f),
                                     1.0f, 0.25f};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isinf(want[i]))
            EXPECT_EQ(got[i], want[i]) << i;
        else
            EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
    }
}

TEST_F(VertexShaderTest, RelativeReadsOutsideTheConstantsReadZero)
{
    std::vector<float> c(256 * 4);
    for (uint32_t k = 0; k < 256; ++k)
        for (uint32_t j = 0; j < 4; ++j)
            c[k * 4 + j] = float(k + 1) + 0.25f * float(j);
    ASSERT_EQ(device_->SetVertexShaderConstantF(0, c.data(), 256), HOST_S_OK);
    // vs_1_1: mov a0.x floors.
    D3dRef<IHostVertexShader9> vs11;
    vs11.p = VertexShader(kHead11 + "mov a0.x, v1.x\nmov oT0, c[a0.x + 10]\n");
    const std::vector<float> got = Run(vs11.get(), {{-11.0f, 0, 0, 0}, {-10.5f, 0, 0, 0}, {-9.75f, 0, 0, 0},
                                                   {245.9f, 0, 0, 0}, {246.0f, 0, 0, 0}, {1e9f, 0, 0, 0}});
    const float want[6] = {0.0f, 0.0f, 1.0f, 256.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(got[i * 4], want[i]) << i;
    // vs_2_0: mova rounds to nearest, on any component.
    D3dRef<IHostVertexShader9> vs20;
    vs20.p = VertexShader(kHead20 + "mova a0.yw, v1\nmov oT0, c[a0.w + 5]\n");
    const std::vector<float> r = Run(vs20.get(), {{0, 0, 0, 2.4f}, {0, 0, 0, 2.6f}, {0, 0, 0, -2.6f}, {0, 0, 0, -5.4f}});
    const float rounded[4] = {8.0f, 9.0f, 3.0f, 1.0f};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(r[i * 4], rounded[i]) << i;
}

// The skinning shaders' bone index: D3DCOLOR bytes i (in the blue channel, .z) times
// 768.0 floor to 3i in mov a0.x for every i up to 84, so c[a0.x + n]
// reaches row 3i + n; past c255 it reads 0.
TEST_F(VertexShaderTest, ColorBoneIndicesScaledBy768FloorToThreeTimesTheIndex)
{
    struct BV {
        float pos[3];
        uint8_t index[4];   // D3DCOLOR memory bytes B, G, R, A
    };
    const std::vector<HostD3dVertexElement9> elements = {
        {0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
        {0, 12, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
        {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0}};
    std::vector<BV> v(85);
    for (uint32_t i = 0; i < 85; ++i)
        v[i] = {{PointX(i, 85), 1.0f, 0.5f}, {uint8_t(i), 0, 0, 0}};
    std::vector<float> c(256 * 4);
    for (uint32_t k = 0; k < 256; ++k)
        c[k * 4] = float(k);
    ASSERT_EQ(device_->SetVertexShaderConstantF(0, c.data(), 256), HOST_S_OK);
    const float scale[4] = {768.0f, 0, 0, 0};
    for (uint32_t offset : {0u, 53u}) {
        D3dRef<IHostVertexShader9> vs;
        vs.p = VertexShader("vs_1_1\ndcl_position v0\ndcl_blendindices v1\nmov oPos, v0\n"
                            "mul r0.x, v1.z, c200.x\nmov a0.x, r0.x\nmov oT0, c[a0.x + " +
                            std::to_string(offset) + "]\n");
        ASSERT_EQ(device_->SetVertexShader(vs.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexShaderConstantF(200, scale, 1), HOST_S_OK);
        SetDecl(elements);
        const std::vector<float> got = Points(v.data(), sizeof(BV), 85)[0];
        for (uint32_t i = 0; i < 85; ++i) {
            const uint32_t row = 3 * i + offset;
            EXPECT_EQ(got[i * 4], row < 256 && row != 200 ? float(row) : row == 200 ? 768.0f : 0.0f)
                << "index " << i << " + " << offset;
        }
    }
}

TEST_F(VertexShaderTest, ConstantsPersistAcrossShaderSwitchesAndDefWinsEvenForRelativeReads)
{
    const float set[2][4] = {{1.5f, 2.5f, 3.5f, 4.5f}, {-1.0f, -2.0f, -3.0f, -4.0f}};
    ASSERT_EQ(device_->SetVertexShaderConstantF(20, set[0], 2), HOST_S_OK);
    D3dRef<IHostVertexShader9> plain, defining;
    plain.p = VertexShader(kHead11 + "mov oT0, c20\n");
    defining.p = VertexShader("vs_1_1\ndcl_position v0\ndcl_texcoord v1\ndef c21, 7.0, 8.0, 9.0, 10.0\n"
                              "mov oPos, v0\nmov a0.x, v1.x\nadd oT0, c[a0.x + 20], c21\n");
    const std::vector<std::array<float, 4>> lanes = {{0, 0, 0, 0}, {1, 0, 0, 0}};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Run(plain.get(), lanes), std::vector<float>({1.5f, 2.5f, 3.5f, 4.5f, 1.5f, 2.5f, 3.5f, 4.5f}));
        // c[a0.x + 20] is the set c20 for a0 = 0 and the defined c21 for a0 = 1.
        EXPECT_EQ(Run(defining.get(), lanes),
                  std::vector<float>({8.5f, 10.5f, 12.5f, 14.5f, 14.0f, 16.0f, 18.0f, 20.0f}));
    }
    float back[8];
    ASSERT_EQ(device_->GetVertexShaderConstantF(20, back, 2), HOST_S_OK);
    EXPECT_EQ(back[4], -1.0f) << "def does not change the device's constant";
}

// A draw uploads only the registers its shader reads: a value set while a
// shader reading fewer is bound reaches the next shader that reads it.
TEST_F(VertexShaderTest, ConstantsSetUnderANarrowShaderReachAWiderOne)
{
    const float low[4] = {1.0f, 2.0f, 3.0f, 4.0f}, high[4] = {5.0f, 6.0f, 7.0f, 8.0f},
                lowAgain[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
    D3dRef<IHostVertexShader9> narrow, wide;
    narrow.p = VertexShader(kHead11 + "mov oT0, c2\n");
    wide.p = VertexShader(kHead11 + "mov oT0, c40\n");
    const std::vector<std::array<float, 4>> lanes = {{0, 0, 0, 0}};
    ASSERT_EQ(device_->SetVertexShaderConstantF(2, low, 1), HOST_S_OK);
    EXPECT_EQ(Run(narrow.get(), lanes), std::vector<float>({1, 2, 3, 4}));
    ASSERT_EQ(device_->SetVertexShaderConstantF(40, high, 1), HOST_S_OK);
    EXPECT_EQ(Run(narrow.get(), lanes), std::vector<float>({1, 2, 3, 4}));
    EXPECT_EQ(Run(wide.get(), lanes), std::vector<float>({5, 6, 7, 8}));
    ASSERT_EQ(device_->SetVertexShaderConstantF(2, lowAgain, 1), HOST_S_OK);
    EXPECT_EQ(Run(wide.get(), lanes), std::vector<float>({5, 6, 7, 8}));
    EXPECT_EQ(Run(narrow.get(), lanes), std::vector<float>({-1, -2, -3, -4}));
    ASSERT_EQ(device_->SetVertexShaderConstantF(40, low, 1), HOST_S_OK);
    EXPECT_EQ(Run(narrow.get(), lanes), std::vector<float>({-1, -2, -3, -4}));
    EXPECT_EQ(Run(wide.get(), lanes), std::vector<float>({1, 2, 3, 4}));
}

// Reset gives every constant back as 0 (drawn on the back buffer: Reset
// needs no DEFAULT resources, and the float target is one).
class VertexShaderResetTest : public D3d9Test {};

TEST_F(VertexShaderResetTest, ConstantsReadZeroAfterReset)
{
    ASSERT_TRUE(MakeDevice(8, 8));
    const std::vector<std::vector<uint32_t>> t =
        Assemble({"vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c7\n", "ps_1_1\nmov r0, v0\n"});
    ASSERT_EQ(t.size(), 2u);
    D3dRef<IHostVertexShader9> vs;
    D3dRef<IHostPixelShader9> ps;
    ASSERT_EQ(device_->CreateVertexShader(t[0].data(), &vs), HOST_S_OK);
    ASSERT_EQ(device_->CreatePixelShader(t[1].data(), &ps), HOST_S_OK);
    const float grey[4] = {0.5f, 0.25f, 0.75f, 1.0f};
    const float quad[6][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
    auto draw = [&]() {
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0),
                  HOST_S_OK);
        ASSERT_EQ(device_->SetVertexShader(vs.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetFVF(HOST_D3DFVF_XYZ), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, quad, 12), HOST_S_OK);
    };
    ASSERT_EQ(device_->SetVertexShaderConstantF(7, grey, 1), HOST_S_OK);
    draw();
    EXPECT_EQ(Pixel(ReadBack(), 8, 4, 4) & 0xFFFFFF, 0x8040BFu);
    HostD3dPresentParameters9 pp = Params(8, 8);
    ASSERT_EQ(device_->Reset(&pp), HOST_S_OK);
    draw();
    EXPECT_EQ(Pixel(ReadBack(), 8, 4, 4) & 0xFFFFFF, 0u);
}

// FVF 0x8216 (XYZB1 | LASTBETA_D3DCOLOR | NORMAL | TEX2): the shader
// declares its inputs in other registers; they bind by usage.
TEST_F(VertexShaderTest, InputsBindByUsageToAnFvfCode)
{
    struct V {
        float pos[3];
        uint8_t indices[4];   // B, G, R, A
        float normal[3];
        float tex0[2], tex1[2];
    };
    ASSERT_EQ(HostGfxFvfStride(0x8216), sizeof(V));
    D3dRef<IHostVertexShader9> vs;
    vs.p = VertexShader("vs_1_1\ndcl_position v5\ndcl_blendindices v1\ndcl_normal v7\ndcl_texcoord v3\n"
                        "dcl_texcoord1 v2\nmov oPos, v5\nmov oT0, v1\nmov oT1, v7\nmov oT2, v3\nmov oT3, v2\n");
    ASSERT_EQ(device_->SetVertexShader(vs.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetFVF(0x8216), HOST_S_OK);
    const V v[2] = {{{PointX(0, 2), 1, 0.5f}, {255, 0, 51, 102}, {0.5f, -1.0f, 2.0f}, {3, 4}, {5, 6}},
                    {{PointX(1, 2), 1, 0.5f}, {0, 255, 0, 255}, {-0.5f, 1.0f, -2.0f}, {-3, -4}, {-5, -6}}};
    const std::array<std::vector<float>, 4> o = Points(v, sizeof(V), 2);
    ExpectNear(o[0], {0.2f, 0.0f, 1.0f, 0.4f, 0.0f, 1.0f, 0.0f, 1.0f}, "blend indices");
    EXPECT_EQ(o[1], std::vector<float>({0.5f, -1.0f, 2.0f, 1.0f, -0.5f, 1.0f, -2.0f, 1.0f}));
    EXPECT_EQ(o[2], std::vector<float>({3, 4, 0, 1, -3, -4, 0, 1}));
    EXPECT_EQ(o[3], std::vector<float>({5, 6, 0, 1, -5, -6, 0, 1}));
}

// D3DCOLOR, UBYTE4 and SHORT2 elements; an input the declaration lacks
// reads (0, 0, 0, 1) and strict mode reports it.
TEST_F(VertexShaderTest, DeclarationTypesAndAMissingInput)
{
    struct V {
        float pos[3];
        uint8_t color[4];   // B, G, R, A
        uint8_t ubyte[4];
        int16_t shorts[2];
    };
    SetDecl({{0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
             {0, 12, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
             {0, 16, HOST_D3DDECLTYPE_UBYTE4, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
             {0, 20, HOST_D3DDECLTYPE_SHORT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 2},
             {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0}});
    D3dRef<IHostVertexShader9> vs;
    vs.p = VertexShader("vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_blendindices v2\ndcl_texcoord2 v3\n"
                        "dcl_tangent v4\nmov oPos, v0\nmov oT0, v1\nmov oT1, v2\nmov oT2, v3\nmov oT3, v4\n");
    ASSERT_EQ(device_->SetVertexShader(vs.get()), HOST_S_OK);
    const V v[1] = {{{PointX(0, 1), 1, 0.5f}, {51, 102, 153, 204}, {0, 7, 128, 255}, {-32768, 1234}}};
    const std::array<std::vector<float>, 4> o = Points(v, sizeof(V), 1);
    ExpectNear(o[0], {0.6f, 0.4f, 0.2f, 0.8f}, "D3DCOLOR");
    EXPECT_EQ(o[1], std::vector<float>({0, 7, 128, 255}));
    EXPECT_EQ(o[2], std::vector<float>({-32768, 1234, 0, 1}));
    EXPECT_EQ(o[3], std::vector<float>({0, 0, 0, 1}));
    expected_ = "inputs 0x10 are not in the vertex format";
    bool reported = false;
    for (const std::string& e : HostGfxTestStrictErrors())
        reported = reported || e.find(expected_) != std::string::npos;
    EXPECT_TRUE(reported);
}

// A Direct3D 8 stream (no dcl) whose declaration feeds v0, v2, v3, v5 and v7
// (position, bone index, normal, diffuse, texture set 0), as the engine's
// Direct3D 8 skinning path builds it; the front end gives the register map.
TEST_F(VertexShaderTest, Direct3D8StreamRunsWithItsRegisterMap)
{
    const std::vector<std::vector<uint32_t>> t =
        Assemble({"vs_1_1\nmov oPos, v0\nmov oT0, v2\nmov oT1, v3\nmov oT2, v5\nmov oT3, v7\n"});
    ASSERT_EQ(t.size(), 1u);
    HostGfxShaderOptions o;
    o.dialect = HOST_GFX_SHADER_D3D8;
    o.maxVersion = HostD3dVsVersion(1, 1);
    const uint8_t regs[5] = {0, 2, 3, 5, 7};
    const uint8_t usages[5] = {HOST_D3DDECLUSAGE_POSITION, HOST_D3DDECLUSAGE_BLENDINDICES, HOST_D3DDECLUSAGE_NORMAL,
                               HOST_D3DDECLUSAGE_COLOR, HOST_D3DDECLUSAGE_TEXCOORD};
    for (uint32_t k = 0; k < 5; ++k) {
        o.inputs |= uint16_t(1u << regs[k]);
        o.inputUsage[regs[k]] = usages[k];
    }
    HostGfxDevice* gfx = HostD3d9DeviceGfx(device_);
    HostGfxShader* s = nullptr;
    std::string why;
    ASSERT_EQ(HostGfxShaderCreate(t[0].data(), t[0].size(), o, HostGfxDeviceShaderDrops(gfx), &s, &why), HOST_S_OK)
        << why;
    // The same stream is refused as a Direct3D 9 stream (inputs without dcl).
    HostGfxShaderOptions nine = o;
    nine.dialect = HOST_GFX_SHADER_D3D9;
    HostGfxShader* refused = nullptr;
    EXPECT_EQ(HostGfxShaderCreate(t[0].data(), t[0].size(), nine, HostGfxDeviceShaderDrops(gfx), &refused, &why),
              HOST_D3DERR_INVALIDCALL);
    struct V {
        float pos[3];
        uint8_t bone[4];
        float normal[3];
        uint8_t diffuse[4];   // B, G, R, A
        float tex[2];
    };
    SetDecl({{0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
             {0, 12, HOST_D3DDECLTYPE_UBYTE4, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
             {0, 16, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
             {0, 28, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
             {0, 32, HOST_D3DDECLTYPE_FLOAT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0},
             {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0}});
    HostGfxStateBindShader(&gfx->state, false, s);
    HostGfxShaderRelease(s);
    const V v[1] = {{{PointX(0, 1), 1, 0.5f}, {3, 6, 9, 12}, {0.25f, 0.5f, 0.75f}, {0, 51, 255, 102}, {7, 8}}};
    const std::array<std::vector<float>, 4> out = Points(v, sizeof(V), 1);
    EXPECT_EQ(out[0], std::vector<float>({3, 6, 9, 12}));
    EXPECT_EQ(out[1], std::vector<float>({0.25f, 0.5f, 0.75f, 1}));
    ExpectNear(out[2], {1.0f, 0.2f, 0.0f, 0.4f}, "diffuse");
    EXPECT_EQ(out[3], std::vector<float>({7, 8, 0, 1}));
}

} // namespace
