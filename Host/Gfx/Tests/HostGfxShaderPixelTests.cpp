// Translated pixel shaders at their texture rules: the terrain's
// reflection program against a numpy model, texbem against the texture
// stages' BUMPENVMAP, texkill, texcoord's clamp and the three projected
// reads.
#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxGlsl.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/Gfx/Tests/HostGfxShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// XYZRHW, diffuse and four sets of four floats.
struct TexVertex {
    // Positions are already in target pixels, with pixel centres at whole numbers as in Direct3D
    // 9, so a quad around one pixel runs from x - 0.5 to x + 0.5.
    float x, y, z, rhw;
    uint32_t diffuse;
    float tex[4][4];
};
// A coordinate set holds two floats unless its two format bits, which start at bit 16 for set 0,
// say otherwise; hence the shifts 16, 18, 20 and 22 for the four sets. The layout must stay in
// step with TexVertex.
constexpr uint32_t kFvfTex4 = HOST_D3DFVF_XYZRHW | HOST_D3DFVF_DIFFUSE | 4u << HOST_D3DFVF_TEXCOUNT_SHIFT |
                              HOST_D3DFVF_TEXTUREFORMAT4 << 16 | HOST_D3DFVF_TEXTUREFORMAT4 << 18 |
                              HOST_D3DFVF_TEXTUREFORMAT4 << 20 | HOST_D3DFVF_TEXTUREFORMAT4 << 22;

// Fixture for tests that draw pre-transformed quads and read the target back. It leaves the choice
// of target to the test, and holds the references of the textures until TearDown.
class PixelShaderTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        ASSERT_TRUE(MakeDevice(16, 16));
        // The tests that run a vertex shader replace this format with XYZ, because pre-transformed
        // vertices bypass vertex processing.
        ASSERT_EQ(device_->SetFVF(kFvfTex4), HOST_S_OK);
        // 16 bytes of position, 4 of colour and 4 × 16 of coordinates make 84. If the struct and
        // the code disagreed, the vertices after the first would be read from the wrong offsets.
        ASSERT_EQ(HostGfxFvfStride(kFvfTex4), sizeof(TexVertex));
    }
    // A quad from (x0, y0) to (x1, y1) whose coordinate sets run linearly
    // from `from` at the top-left corner: set s varies by dx[s] across and
    // dy[s] down the quad.
    void Quad(float x0, float y0, float x1, float y1, const float from[4][4], const float dx[4][4],
              const float dy[4][4], uint32_t diffuse = 0xFFFFFFFFu)
    {
        // Corner k has its right side in bit 0 and its bottom in bit 1: 0 is top-left, 1
        // top-right, 2 bottom-left and 3 bottom-right.
        TexVertex c[4];
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        for (uint32_t k = 0; k < 4; ++k) {
            // With rhw 1 at all four corners there is no perspective in the interpolation, so the
            // coordinates run linearly over the pixels and the tests can compute them by hand.
            c[k] = {xs[k], ys[k], 0.5f, 1.0f, diffuse, {}};
            for (uint32_t s = 0; s < 4; ++s)
                for (uint32_t j = 0; j < 4; ++j)
                    c[k].tex[s][j] = from[s][j] + ((k & 1) != 0 ? dx[s][j] : 0.0f) + ((k & 2) != 0 ? dy[s][j] : 0.0f);
        }
        // Both triangles share the diagonal from corner 1 to corner 2 and wind clockwise on the
        // screen, the order that Direct3D's default culling keeps.
        const TexVertex q[6] = {c[0], c[1], c[2], c[1], c[3], c[2]};
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, q, sizeof(TexVertex)), HOST_S_OK);
    }
    // A texture with `texels` (ARGB words, row by row).
    IHostTexture9* Texture2D(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels,
                             uint32_t format = HOST_D3DFMT_A8R8G8B8)
    {
        // The fixture takes over the reference, so callers use the returned pointer without
        // releasing it. A null result is handed back but not recorded, which keeps the release
        // loop free of null pointers.
        IHostTexture9* t = MakeTexture(w, h, texels, format);
        if (t != nullptr)
            own_.push_back(t);
        return t;
    }
    // The textures are released before the base class's TearDown runs. A test that creates a
    // texture by itself adds it to own_ to have it released here too, even when an assertion ends
    // the test early.
    void TearDown() override
    {
        for (IHostBaseTexture9* t : own_)
            t->Release();
        ShaderTest::TearDown();
    }
    // One reference per entry. The base type lets 2-D and cube textures share the list.
    std::vector<IHostBaseTexture9*> own_;
};

// Component c of an ARGB word as a float, in the order r, g, b, a in which the target is read
// back. For 0xFF804020, c = 0 shifts by 16 and gives 0x80 / 255, about 0.502, and c = 3 gives the
// alpha, 1.
float Channel(uint32_t argb, uint32_t c)
{
    const uint32_t shift[4] = {16, 8, 0, 24};
    return float((argb >> shift[c]) & 0xFF) / 255.0f;
}

// The terrain's reflection program with the rows and eye vector of its
// formula in coordinate sets 1-3 and a 16 × 16 cube map of distinct texels: each
// pixel reads the texel of R = 2N(N.E)/(N.N) - E (gfx_shader_model.py).
TEST_F(PixelShaderTest, TerrainReflectionReadsTheTexelOfTheReflectedEyeVector)
{
    // The model prints its data and expected results as text lines whose first word is "normal",
    // "cube" or "case"; the loop below reads them and passes over a line with another first word.
    const std::string cases = KvRunPython("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Host/Gfx/Tests')\n"
                                          "import gfx_shader_model\n"
                                          "sys.stdout.write(gfx_shader_model.reflection(7))\n");
    std::istringstream lines(cases);
    std::string line;
    std::vector<uint32_t> normal;
    std::vector<std::vector<uint32_t>> faces;
    // One pixel of the test: texel is the index into the 4 × 4 normal map, rows are the coordinate
    // sets 1-3, and want is the expected colour as bytes r, g, b, a.
    struct Case {
        uint32_t texel;
        float rows[3][4];
        uint32_t want[4];
    };
    std::vector<Case> list;
    // The text lists a texel as r g b a, while the texture wants an A8R8G8B8 word: 1 2 3 4 becomes
    // 0x04010203.
    auto argb = [](std::istringstream& in) {
        uint32_t r, g, b, a;
        in >> r >> g >> b >> a;
        return a << 24 | r << 16 | g << 8 | b;
    };
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "normal") {
            for (uint32_t k = 0; k < 16; ++k)
                normal.push_back(argb(in));
        } else if (word == "cube") {
            // The number is read to step past it. Faces are stored in the order their lines
            // arrive, and the upload below takes that position as the face, so the lines have to
            // come in face order.
            uint32_t face = 0;
            in >> face;
            faces.emplace_back();
            for (uint32_t k = 0; k < 256; ++k)
                faces.back().push_back(argb(in));
        } else if (word == "case") {
            Case c {};
            // The case number is skipped in the same way; a case's place in the list decides which
            // pixel it draws.
            uint32_t index = 0;
            in >> index >> c.texel;
            for (auto& row : c.rows)
                for (float& v : row) {
                    // The floats come as the hexadecimal digits of their bits, so the shader gets
                    // exactly the values the model used: 3f800000 is 1.0, with no rounding through
                    // decimal text.
                    std::string hex;
                    in >> hex;
                    v = FloatOf(uint32_t(std::strtoul(hex.c_str(), nullptr, 16)));
                }
            for (uint32_t& v : c.want)
                in >> v;
            list.push_back(c);
        }
    }
    // Without the count an empty or cut-off output would pass, since the comparisons below loop
    // over the list. The script's output is shown on failure because it may hold the Python error.
    ASSERT_EQ(list.size(), 9u) << cases;
    ASSERT_EQ(faces.size(), 6u);
    UseFloatTarget(8, 8);
    IHostTexture9* map = Texture2D(4, 4, normal);
    IHostCubeTexture9* cube = nullptr;
    // There is a single level, so no smaller mip level can be chosen for a reflection vector that
    // jumps between neighbouring pixels.
    ASSERT_EQ(device_->CreateCubeTexture(16, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &cube, nullptr),
              HOST_S_OK);
    own_.push_back(cube);
    for (uint32_t face = 0; face < 6; ++face) {
        HostD3dLockedRect lr {};
        ASSERT_EQ(cube->LockRect(face, 0, &lr, nullptr, 0), HOST_S_OK);
        // A row is 16 texels of 4 bytes, 64 in all, but rows in the locked memory lie lr.pitch
        // bytes apart, which may be more.
        for (uint32_t y = 0; y < 16; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch), &faces[face][y * 16], 64);
        cube->UnlockRect(face, 0);
    }
    // The units follow the registers of the program: tex t0 samples unit 0 and texm3x3vspec t3
    // samples unit 3. Units 1 and 2 need no texture, because the two pad instructions just compute
    // dot products.
    ASSERT_EQ(device_->SetTexture(0, map), HOST_S_OK);
    ASSERT_EQ(device_->SetTexture(3, cube), HOST_S_OK);
    D3dRef<IHostPixelShader9> ps;
    // _bx2 maps the stored normal from [0, 1] to [-1, 1]. Three dot products with the xyz of t1-t3
    // give N, and texm3x3vspec takes the eye vector E from their w components. The last line
    // multiplies by the diffuse colour, which Quad leaves white, so the cube texel comes through
    // unchanged.
    ps.p = PixelShader("ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\n"
                       "mul r0, t3, v0\n");
    ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
    const float zero[4][4] = {};
    for (uint32_t k = 0; k < list.size(); ++k) {
        // The coordinate is the centre of the texel, so the read does not sit on a border: texel 6
        // is column 2, row 1 and gives (2.5 / 4, 1.5 / 4) = (0.625, 0.375).
        float from[4][4] = {{(float(list[k].texel % 4) + 0.5f) / 4, (float(list[k].texel / 4) + 0.5f) / 4, 0, 1}};
        for (uint32_t s = 0; s < 3; ++s)
            for (uint32_t j = 0; j < 4; ++j)
                from[s + 1][j] = list[k].rows[s][j];
        // The cases lie in a 3 × 3 grid on every second pixel: case 5 is drawn at (4, 2). Reaching
        // 0.4 to either side, a quad covers one pixel centre and leaves its neighbours alone.
        const float x = float(k % 3 * 2), y = float(k / 3 * 2);
        Quad(x - 0.4f, y - 0.4f, x + 0.4f, y + 0.4f, from, zero, zero);
    }
    const std::vector<float> rgba = ReadTarget();
    for (uint32_t k = 0; k < list.size(); ++k) {
        // The same grid read back from the target, which is 8 pixels wide: case 5 is pixel 2 × 8 +
        // 4 = 20, so its four floats start at 80.
        const float* p = &rgba[((k / 3 * 2) * 8 + k % 3 * 2) * 4];
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(p[c], float(list[k].want[c]) / 255.0f, 1e-6f) << "case " << k << " channel " << c;
    }
}

// texbem with a stage's BUMPENVMAT reads the same texels as the texture
// stages' BUMPENVMAP on the same data: bump texels of ±64 and a matrix of
// 127/1024 move each read by exactly one texel of the 16 × 16 texture.
TEST_F(PixelShaderTest, TexbemEqualsTheStagesBumpEnvMap)
{
    // The standard fixes the sequence mt19937 gives for a seed, so each run tests the same texels.
    std::mt19937 rng(12);
    std::vector<uint32_t> base(256), bump(256);
    for (uint32_t& t : base)
        t = rng() | 0xFF000000u;
    const uint8_t steps[3] = {0xC0, 0x00, 0x40};   // -64, 0, 64
    // The low byte is the displacement in u and the high byte the one in v, the memory order of
    // V8U8. The check at the end takes them apart the same way.
    for (uint32_t& t : bump)
        t = uint32_t(steps[rng() % 3]) | uint32_t(steps[rng() % 3]) << 8;
    IHostTexture9* b = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, 0, HOST_D3DFMT_V8U8, HOST_D3DPOOL_MANAGED, &b, nullptr), HOST_S_OK);
    own_.push_back(b);
    HostD3dLockedRect lr {};
    ASSERT_EQ(b->LockRect(0, &lr, nullptr, 0), HOST_S_OK);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch) + x * 2, &bump[y * 16 + x], 2);
    b->UnlockRect(0);
    IHostTexture9* color = Texture2D(16, 16, base);
    // A signed byte of 64 reads as 64 / 127. Times 127 / 1024 that is 64 / 1024 = 1 / 16, the
    // width of one texel in a 16-texel row.
    const uint32_t m = BitsOf(127.0f / 1024.0f);
    // Both stages need the matrix: the BUMPENVMAP operation uses that of its own stage 0, while
    // texbem t1 uses that of stage 1, the number of its destination register. The two off-diagonal
    // entries keep their default 0, so u moves u and v moves v.
    for (uint32_t stage = 0; stage < 2; ++stage) {
        ASSERT_EQ(device_->SetTextureStageState(stage, HOST_D3DTSS_BUMPENVMAT00, m), HOST_S_OK);
        ASSERT_EQ(device_->SetTextureStageState(stage, HOST_D3DTSS_BUMPENVMAT11, m), HOST_S_OK);
    }
    ASSERT_EQ(device_->SetTexture(0, b), HOST_S_OK);
    ASSERT_EQ(device_->SetTexture(1, color), HOST_S_OK);
    // Rows 0-15 take the result of the texture stages and rows 16-31 that of the shader, so one
    // readback holds both.
    UseFloatTarget(16, 32);
    // Both sets run from 0 to 1 over 16 pixels, so pixel x samples at (x + 0.5) / 16, the centre
    // of texel x. A shift by one texel lands on a centre again.
    const float from[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    const float dx[4][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}};
    const float dy[4][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}};
    // The stages: BUMPENVMAP on stage 0, stage 1 selects its texture.
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_BUMPENVMAP), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS_ALPHAARG1, HOST_D3DTA_TEXTURE), HOST_S_OK);
    // This draw has to come before SetPixelShader, because a bound pixel shader takes the place of
    // the texture stages.
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, from, dx, dy);
    // The shader, below.
    D3dRef<IHostPixelShader9> ps;
    ps.p = PixelShader("ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n");
    ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
    Quad(-0.5f, 15.5f, 15.5f, 31.5f, from, dx, dy);
    const std::vector<float> rgba = ReadTarget();
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const uint32_t bt = bump[y * 16 + x];
            // Each byte is reinterpreted as signed before the division: 0xC0 is -64 and gives -1,
            // 0x40 gives 1.
            const int32_t sx = int8_t(bt & 0xFF) / 64, sy = int8_t(bt >> 8) / 64;
            // Adding 16 before the remainder keeps the unsigned sum from going below zero and
            // follows the default wrap addressing: x = 0 with sx = -1 reads column 15.
            const uint32_t want = base[((y + 16 + uint32_t(sy)) % 16) * 16 + (x + 16 + uint32_t(sx)) % 16];
            for (uint32_t c = 0; c < 4; ++c) {
                // The two paths must agree bit for bit, whereas the expected colour is compared
                // with a small tolerance for the conversion from bytes to floats.
                const float stages = rgba[(y * 16 + x) * 4 + c], shader = rgba[((y + 16) * 16 + x) * 4 + c];
                EXPECT_EQ(shader, stages) << x << "," << y;
                EXPECT_NEAR(shader, Channel(want, c), 1e-6f) << x << "," << y;
            }
        }
}

// A draw uploads only the constant registers its pixel shader reads (one
// past the highest: c0-c2 for the narrow shader, c0-c30 for the wide one):
// a value set while the narrow shader is bound reaches the wide one, and
// each draw's upload is its shader's set.
TEST_F(PixelShaderTest, ConstantsSetUnderANarrowShaderReachAWiderOne)
{
    // Each draw fills a row of its own, so a single readback at the end shows what all seven draws
    // saw.
    UseFloatTarget(4, 8);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    D3dRef<IHostPixelShader9> narrow, wide;
    narrow.p = PixelShader("ps_2_0\nmov oC0, c2\n");
    wide.p = PixelShader("ps_2_0\nmov oC0, c30\n");
    const float low[4] = {1, 2, 3, 4}, high[4] = {5, 6, 7, 8}, lowAgain[4] = {-1, -2, -3, -4};
    const float none[4][4] = {};
    std::vector<const float*> want;
    std::vector<int64_t> uploaded;
    // The row is the number of draws made so far, so `want` must grow after the quad is placed. It
    // stores pointers to the callers' arrays, which have to live until the comparison. An
    // assertion that fails in here leaves the lambda but not the test.
    auto draw = [&](IHostPixelShader9* ps, const float* expect) {
        // The counter keeps running, so the difference across the draw isolates what this draw
        // sent, its vertices included.
        const uint64_t before = HostGfxTestGlCounters().uploadBytes;
        ASSERT_EQ(device_->SetPixelShader(ps), HOST_S_OK);
        const float y = float(want.size());
        Quad(-0.5f, y - 0.5f, 3.5f, y + 0.5f, none, none, none);
        // For the constants that is 3 × 16 = 48 bytes for the narrow shader and 31 × 16 = 496 for
        // the wide one. The values are signed so that two of them can be subtracted either way
        // round.
        uploaded.push_back(int64_t(HostGfxTestGlCounters().uploadBytes - before));
        want.push_back(expect);
    };
    ASSERT_EQ(device_->SetPixelShaderConstantF(2, low, 1), HOST_S_OK);
    draw(narrow.get(), low);
    // c30 lies outside what the narrow shader reads, so the next draw does not send it; the wide
    // draw after that must still see it.
    ASSERT_EQ(device_->SetPixelShaderConstantF(30, high, 1), HOST_S_OK);
    draw(narrow.get(), low);
    draw(wide.get(), high);
    // Now the other direction: c2 changes while the wide shader is bound, and the narrow draw
    // after it must show the new value.
    ASSERT_EQ(device_->SetPixelShaderConstantF(2, lowAgain, 1), HOST_S_OK);
    draw(wide.get(), high);
    draw(narrow.get(), lowAgain);
    // The same again after both shaders have been used, which catches a wide draw that trusts the
    // c30 it sent earlier.
    ASSERT_EQ(device_->SetPixelShaderConstantF(30, low, 1), HOST_S_OK);
    draw(narrow.get(), lowAgain);
    draw(wide.get(), low);
    const std::vector<float> rgba = ReadTarget();
    for (uint32_t row = 0; row < want.size(); ++row)
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(rgba[(row * 4 + x) * 4 + c], want[row][c]) << "draw " << row << " pixel " << x;
    // The first draw uploads the narrow set and the third the wide one;
    // both draw the same vertices.
    EXPECT_EQ(uploaded[2] - uploaded[0], (31 - 3) * 16);
}

// A program reading constants as its arithmetic and matrix sources beside
// a def register: c0, c4 and the rows c6-c8 come from the block.
const char* const kConstantReader = "ps_2_0\ndef c1, 0.25, 0.5, 0.75, 1.0\ndcl t0\nmov r0, c4\n"
                                    "m3x3 r1.xyz, t0, c6\nadd r0, r0, c0\nmad r0, r1, c1, r0\nmov oC0, r0\n";

// The registers that reach a pixel shader as flat varyings are the lowest
// it reads from the block, as many as the program may take; def registers
// are literals and never count.
TEST(GfxGlslFlatConstants, TheLowestRegistersReadFromTheBlock)
{
    // The second program reads nothing but a def register, so it has no flat constant however many
    // are allowed.
    const std::vector<std::vector<uint32_t>> t = Assemble({kConstantReader, "ps_1_4\ndef c0, 1, 1, 1, 1\nmov r0, c0\n"});
    ASSERT_EQ(t.size(), 2u);
    // program is an index into the assembled list, most is the limit, and bit n of mask stands for
    // register cn. The first program reads c0, c4 and, through m3x3, c6 to c8: a limit of 3 keeps
    // 0, 4 and 6 (0x51), and a limit of 32 takes all five (0x1D1).
    const struct {
        uint32_t program, most, mask;
    } kCases[] = {
        {0, 0, 0},
        {0, 1, 1u << 0},
        {0, 3, 1u << 0 | 1u << 4 | 1u << 6},
        {0, 32, 1u << 0 | 1u << 4 | 1u << 6 | 1u << 7 | 1u << 8},
        {1, 32, 0},
    };
    // Neither program samples a texture, so zeros do for the sampler entries.
    const uint8_t samplers[16] = {};
    for (const auto& c : kCases) {
        HostGfxShaderOptions options;
        options.pixel = true;
        // The limit of 2.0 admits both programs, since ps_1_4 lies below it.
        options.maxVersion = HostD3dPsVersion(2, 0);
        HostGfxShader* shader = nullptr;
        std::string error;
        ASSERT_EQ(HostGfxShaderCreate(t[c.program].data(), t[c.program].size(), options, nullptr, &shader, &error),
                  HOST_S_OK)
            << error;
        EXPECT_EQ(HostGfxGlslFlatConstants(*shader, samplers, c.most), c.mask) << "program " << c.program << " at most "
                                                                               << c.most;
        HostGfxShaderRelease(shader);
    }
}

// Whether constants come from the block, as flat varyings or partly each
// way, two draws with different values give each its own results.
TEST_F(PixelShaderTest, ConstantsReadTheSameFlatOrFromTheBlock)
{
    UseFloatTarget(4, 2);
    D3dRef<IHostPixelShader9> ps;
    ps.p = PixelShader(kConstantReader);
    ASSERT_NE(ps.get(), nullptr);
    const float t0[4] = {1.0f, 2.0f, 0.5f, 0.0f};
    const float none[4][4] = {};
    const float from[4][4] = {{t0[0], t0[1], t0[2], t0[3]}};
    const float def[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // c0, c4, c6, c7, c8 of the two draws.
    const float values[2][5][4] = {{{1, 2, 3, 4}, {0.5f, 0.25f, -1, 2}, {1, 0, 0, 9}, {0, 1, 0, 9}, {0, 0, 1, 9}},
                                   {{-1, 0.5f, 2, -3}, {4, -2, 0.125f, 1}, {2, 1, 0, 0}, {-1, 0, 4, 0}, {0.5f, 0.5f, 0.5f, 0}}};
    // Entry k of a draw's values goes to registers[k]. c1 is absent because the program defines
    // it. The fourth component of c6-c8 has no part in a three-component product, so the 9s in the
    // first draw would show up if it were used.
    const uint32_t registers[5] = {0, 4, 6, 7, 8};
    HostGfxCore* core = HostD3d9DeviceCore(device_);
    // 0 leaves all five registers to the block, 1 and 3 split them between the two ways, and 32 is
    // more than the program reads, so all become varyings. The expected colours are the same for
    // the four limits.
    for (uint32_t most : {0u, 1u, 3u, 32u}) {
        core->features.flatPixelConstants = most;
        // A shader change makes the next draw build its program anew.
        ASSERT_EQ(device_->SetPixelShader(nullptr), HOST_S_OK);
        ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
        for (uint32_t row = 0; row < 2; ++row) {
            // The second draw's constants are set before the first row is read back, so a first
            // draw that picked up later values would fail too.
            for (uint32_t k = 0; k < 5; ++k)
                ASSERT_EQ(device_->SetPixelShaderConstantF(registers[k], values[row][k], 1), HOST_S_OK);
            Quad(-0.5f, float(row) - 0.5f, 3.5f, float(row) + 0.5f, from, none, none);
        }
        const std::vector<float> rgba = ReadTarget();
        ASSERT_EQ(rgba.size(), 4u * 2u * 4u);
        for (uint32_t row = 0; row < 2; ++row) {
            const auto& v = values[row];
            // m[3] stays 0: m3x3 writes r1.xyz, and the unwritten r1.w is expected to add nothing.
            // In the first draw the rows form the identity, so m is t0, red is 1 × 0.25 + 0.5 + 1
            // = 1.75 and alpha is 2 + 4 = 6.
            float m[4] = {0, 0, 0, 0};
            for (uint32_t r = 0; r < 3; ++r)
                m[r] = t0[0] * v[2 + r][0] + t0[1] * v[2 + r][1] + t0[2] * v[2 + r][2];
            for (uint32_t x = 0; x < 4; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                    EXPECT_FLOAT_EQ(rgba[(row * 4 + x) * 4 + c], m[c] * def[c] + v[1][c] + v[0][c])
                        << "at most " << most << " draw " << row << " component " << c;
        }
    }
}

// texkill removes exactly the pixels whose coordinate has a negative x, y
// or z; texcoord gives the coordinate clamped to [0, 1] (alpha 1).
TEST_F(PixelShaderTest, TexkillAndTexcoord)
{
    // Three bands of 16 rows: the kill by the sign of x and y, the kill by z, and the texcoord
    // clamp.
    UseFloatTarget(16, 48);
    // The clear value tells the two outcomes apart: a killed pixel stays 0 and a kept one gets the
    // 1 from c0.
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    const float one[4] = {1, 1, 1, 1};
    ASSERT_EQ(device_->SetPixelShaderConstantF(0, one, 1), HOST_S_OK);
    D3dRef<IHostPixelShader9> kill, coord;
    kill.p = PixelShader("ps_1_1\ntexkill t0\nmov r0, c0\n");
    coord.p = PixelShader("ps_1_1\ntexcoord t0\nmov r0, t0\n");
    // Pixel centre x has coordinate (x - 7.5) / 16: negative left of 8.
    const float from[4][4] = {{-0.5f, -0.5f, 0.25f, 1}};
    const float dx[4][4] = {{1, 0, 0, 0}}, dy[4][4] = {{0, 1, 0, 0}};
    ASSERT_EQ(device_->SetPixelShader(kill.get()), HOST_S_OK);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, from, dx, dy);
    // Here x and y run from 0.5 to 1.5 and are positive throughout, so nothing but the negative z
    // can remove the pixels.
    const float negativeZ[4][4] = {{0.5f, 0.5f, -0.25f, 1}};
    Quad(-0.5f, 15.5f, 15.5f, 31.5f, negativeZ, dx, dy);
    // texcoord: from -1 to 2 across and down.
    const float wide[4][4] = {{-1, -1, 0.5f, 7}};
    const float wdx[4][4] = {{3, 0, 0, 0}}, wdy[4][4] = {{0, 3, 0, 0}};
    ASSERT_EQ(device_->SetPixelShader(coord.get()), HOST_S_OK);
    Quad(-0.5f, 31.5f, 15.5f, 47.5f, wide, wdx, wdy);
    const std::vector<float> rgba = ReadTarget();
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // The z of this band is 0.25, so x and y decide alone, and one negative component is
            // enough to kill: one quarter of the band survives.
            const float kept = x >= 8 && y >= 8 ? 1.0f : 0.0f;
            EXPECT_EQ(rgba[(y * 16 + x) * 4], kept) << x << "," << y;
            EXPECT_EQ(rgba[((y + 16) * 16 + x) * 4], 0.0f) << "negative z at " << x << "," << y;
            const float* p = &rgba[((y + 32) * 16 + x) * 4];
            // The coordinate at the pixel centre, half a pixel in: x = 0 gives about -0.906 and
            // clamps to 0, x = 7 gives 0.40625 and passes unchanged, x = 15 gives about 1.906 and
            // clamps to 1.
            const float u = -1.0f + 3.0f * (float(x) + 0.5f) / 16, v = -1.0f + 3.0f * (float(y) + 0.5f) / 16;
            EXPECT_NEAR(p[0], std::min(std::max(u, 0.0f), 1.0f), 1e-5f) << x << "," << y;
            EXPECT_NEAR(p[1], std::min(std::max(v, 0.0f), 1.0f), 1e-5f) << x << "," << y;
            EXPECT_EQ(p[2], 0.5f);
            EXPECT_EQ(p[3], 1.0f);
        }
}

// A projected ps_1_1 tex (the stage's PROJECTED flag), ps_1_4 texld _dw and
// ps_2_0 texldp read the same texels: coordinates (2u, 2v, 0, 2).
TEST_F(PixelShaderTest, ProjectedReadsAgree)
{
    std::mt19937 rng(5);
    std::vector<uint32_t> texels(256);
    // Alpha is random as well, since all four channels are compared.
    for (uint32_t& t : texels)
        t = rng();
    IHostTexture9* t = Texture2D(16, 16, texels);
    ASSERT_EQ(device_->SetTexture(0, t), HOST_S_OK);
    // The flag makes the plain ps_1_1 tex divide. It stays set for the other two programs, which
    // ask for the division in their own instructions.
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_TEXTURETRANSFORMFLAGS, HOST_D3DTTFF_PROJECTED), HOST_S_OK);
    UseFloatTarget(16, 48);
    // At pixel 3 the coordinate is 2 × 3.5 / 16 = 0.4375, and divided by w = 2 it is 0.21875, the
    // centre of texel 3. A read without the division would land about twice as far along, so it
    // cannot pass by accident.
    const float from[4][4] = {{0, 0, 0, 2}};
    const float dx[4][4] = {{2, 0, 0, 0}}, dy[4][4] = {{0, 2, 0, 0}};
    const char* const programs[3] = {"ps_1_1\ntex t0\nmov r0, t0\n", "ps_1_4\ntexld r0, t0_dw.xyw\n",
                                     "ps_2_0\ndcl t0\ndcl_2d s0\ntexldp r0, t0, s0\nmov oC0, r0\n"};
    std::vector<D3dRef<IHostPixelShader9>> shaders(3);
    for (uint32_t k = 0; k < 3; ++k) {
        shaders[k].p = PixelShader(programs[k]);
        ASSERT_EQ(device_->SetPixelShader(shaders[k].get()), HOST_S_OK);
        const float y0 = float(16 * k) - 0.5f;
        Quad(-0.5f, y0, 15.5f, y0 + 16, from, dx, dy);
    }
    const std::vector<float> rgba = ReadTarget();
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                    EXPECT_NEAR(rgba[((16 * k + y) * 16 + x) * 4 + c], Channel(texels[y * 16 + x], c), 1e-6f)
                        << programs[k] << " at " << x << "," << y;
}

// A pixel shader's unit whose bound texture does not fit the instruction
// (2-D where texm3x3tex needs a cube) reads (0, 0, 0, 1); strict mode says so.
TEST_F(PixelShaderTest, TextureKindMismatchReadsTheFallback)
{
    // Opaque grey differs from the black fallback in all three colours, so sampling the 2-D
    // texture after all would be noticed.
    std::vector<uint32_t> texels(16, 0xFF808080u);
    IHostTexture9* flat = Texture2D(4, 4, texels);
    // Unit 0 is a proper 2-D read and supplies the vector for the three dot products. The misfit
    // is confined to unit 3.
    ASSERT_EQ(device_->SetTexture(0, flat), HOST_S_OK);
    ASSERT_EQ(device_->SetTexture(3, flat), HOST_S_OK);
    UseFloatTarget(4, 4);
    D3dRef<IHostPixelShader9> ps;
    ps.p = PixelShader("ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3tex t3, t0\nmov r0, t3\n");
    ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
    // Sets 1-3 are the rows of the identity matrix, so the cube would be sampled along the grey
    // (0.5, 0.5, 0.5), an ordinary direction. The fallback is thus due to the texture and not to a
    // zero vector.
    const float from[4][4] = {{0.5f, 0.5f, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float zero[4][4] = {};
    Quad(-0.5f, -0.5f, 3.5f, 3.5f, from, zero, zero);
    const std::vector<float> rgba = ReadTarget();
    EXPECT_EQ(std::vector<float>(rgba.begin(), rgba.begin() + 4), std::vector<float>({0, 0, 0, 1}));
    ExpectStrictErrors();
    const std::vector<std::string> errors = HostGfxTestStrictErrors();
    // One report for the whole draw, although it shades 16 pixels.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("samples unit 3 as a cube but a 2-D texture is bound"), std::string::npos) << errors[0];
}

// Depth written by a pixel shader: oDepth (ps_2_0), texm3x2depth's z / w
// (ps_1_3) and texdepth's r5.r / r5.g (ps_1_4), a zero divisor giving 1.
// Each program draws red at z 0.5 with ZFUNC ALWAYS, then a green probe
// at its depth - 0.03 must pass ZFUNC LESS and one at + 0.03 must not.
TEST_F(PixelShaderTest, ShaderDepthOutputsReachTheDepthTest)
{
    // sets are the coordinates of the quad, constant over its area, and depth is what the program
    // should write for them.
    struct Case {
        const char* program;
        float sets[4][4];
        float depth;
    };
    // With t0 white, a dot product is the sum of three coordinates. For ps_1_3, z = 0.4 + 0.2 +
    // 0.2 = 0.8 over w = 0.5 + 0.25 + 0.25 = 1 gives 0.8, and 0.5 - 0.25 - 0.25 = 0 is the zero
    // divisor. For ps_1_4, 0.1 / 0.5 gives 0.2, and 0.7 over 0 gives 1.
    const std::vector<Case> cases = {
        {"ps_2_0\ndef c0, 1.0, 0.0, 0.0, 1.0\ndef c2, 0.3, 0.0, 0.0, 0.0\nmov oDepth, c2.x\nmov oC0, c0\n", {}, 0.3f},
        {"ps_1_3\ndef c0, 1.0, 0.0, 0.0, 1.0\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, c0\n",
         {{0.5f, 0.5f, 0, 1}, {0.4f, 0.2f, 0.2f, 0}, {0.5f, 0.25f, 0.25f, 0}}, 0.8f},
        {"ps_1_3\ndef c0, 1.0, 0.0, 0.0, 1.0\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, c0\n",
         {{0.5f, 0.5f, 0, 1}, {0.4f, 0.2f, 0.2f, 0}, {0.5f, -0.25f, -0.25f, 0}}, 1.0f},
        {"ps_1_4\ndef c0, 1.0, 0.0, 0.0, 1.0\ntexcrd r5.rgb, t3\nphase\ntexdepth r5\nmov r0, c0\n",
         {{}, {}, {}, {0.1f, 0.5f, 0, 0}}, 0.2f},
        {"ps_1_4\ndef c0, 1.0, 0.0, 0.0, 1.0\ntexcrd r5.rgb, t3\nphase\ntexdepth r5\nmov r0, c0\n",
         {{}, {}, {}, {0.7f, 0.0f, 0, 0}}, 1.0f},
    };
    // The texture has to be white: t0 = (1, 1, 1) is what makes the dot products plain sums.
    // Texture2D has just appended it, so own_.back() is this one.
    ASSERT_NE(Texture2D(1, 1, {0xFFFFFFFFu}), nullptr);
    ASSERT_EQ(device_->SetTexture(0, own_.back()), HOST_S_OK);
    D3dRef<IHostPixelShader9> green;
    green.p = PixelShader("ps_2_0\ndef c0, 0.0, 1.0, 0.0, 1.0\nmov oC0, c0\n");
    ASSERT_NE(green.get(), nullptr);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZENABLE, 1), HOST_S_OK);
    // Without depth writes the value from the shader would not be stored, and the probes would be
    // tested against the cleared 1.0.
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZWRITEENABLE, 1), HOST_S_OK);
    const float zero[4][4] = {};
    for (const Case& c : cases) {
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0, 1.0f, 0), HOST_S_OK);
        D3dRef<IHostPixelShader9> ps;
        ps.p = PixelShader(c.program);
        ASSERT_NE(ps.get(), nullptr) << c.program;
        ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
        // The quad's own z of 0.5 must not decide whether it is drawn; ALWAYS lets it store the
        // depth in all cases.
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZFUNC, HOST_D3DCMP_ALWAYS), HOST_S_OK);
        Quad(0, 0, 16, 16, c.sets, zero, zero);
        ASSERT_EQ(device_->SetPixelShader(green.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZFUNC, HOST_D3DCMP_LESS), HOST_S_OK);
        // The left half gets the nearer probe and the right half the farther one. For a depth of
        // 0.3 they lie at 0.27 and 0.33, a gap far wider than the rounding of a depth buffer. For
        // a depth of 1 the farther probe lies beyond the depth range; whether clipped or failing
        // LESS, it leaves the red in place.
        for (uint32_t half = 0; half < 2; ++half) {
            const float z = c.depth + (half == 0 ? -0.03f : 0.03f), x0 = float(half * 8), x1 = x0 + 8;
            TexVertex v[4];
            for (uint32_t k = 0; k < 4; ++k)
                v[k] = {(k & 1) != 0 ? x1 : x0, (k & 2) != 0 ? 16.0f : 0.0f, z, 1.0f, 0xFFFFFFFFu, {}};
            const TexVertex q[6] = {v[0], v[1], v[2], v[1], v[3], v[2]};
            ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, q, sizeof(TexVertex)), HOST_S_OK);
        }
        const std::vector<uint8_t> rgba = ReadBack();
        // One pixel well inside each half, on row 8, away from the quads' edges.
        for (uint32_t x : {2u, 13u}) {
            const uint8_t* p = &rgba[(8 * 16 + x) * 4];
            // The second condition covers a depth under 0.03, whose nearer probe would have a
            // negative z. The lowest depth in the list is 0.2, so it holds for all the present
            // cases.
            const bool passed = x < 8 && c.depth - 0.03f >= 0.0f;
            EXPECT_EQ(p[0], passed ? 0 : 255) << c.program << " at x " << x;
            EXPECT_EQ(p[1], passed ? 255 : 0) << c.program << " at x " << x;
        }
    }
}

// The fixed tail after a pixel shader: vertex fog from oFog (1 when the
// vertex shader leaves it unwritten) blends toward FOGCOLOR, and the
// alpha test discards by the shader's alpha.
TEST_F(PixelShaderTest, FogAndAlphaTestFollowThePixelShader)
{
    UseFloatTarget(16, 16);
    // The vertex shaders need positions to transform, so the pre-transformed format of the fixture
    // is replaced here.
    ASSERT_EQ(device_->SetFVF(HOST_D3DFVF_XYZ), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_FOGENABLE, 1), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_FOGCOLOR, 0xFF0000FFu), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ALPHATESTENABLE, 1), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ALPHAREF, 128), HOST_S_OK);
    // With GREATEREQUAL the reference itself passes: an alpha of 128/255 is kept and 127/255 is
    // discarded.
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ALPHAFUNC, HOST_D3DCMP_GREATEREQUAL), HOST_S_OK);
    D3dRef<IHostPixelShader9> ps;
    ps.p = PixelShader("ps_2_0\ndcl v0\nmov oC0, v0\n");
    ASSERT_NE(ps.get(), nullptr);
    ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
    // c5 is the colour and c4.x the fog factor. The second shader is this text alone and so leaves
    // oFog unwritten.
    const std::string head = "vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c5\n";
    D3dRef<IHostVertexShader9> fogged, plain;
    fogged.p = VertexShader(head + "mov oFog.x, c4.x\n");
    plain.p = VertexShader(head);
    ASSERT_NE(fogged.get(), nullptr);
    ASSERT_NE(plain.get(), nullptr);
    // Fog mixes factor × colour + (1 - factor) × FOGCOLOR: red at 0.25 with blue fog is (0.25, 0,
    // 0.75). It leaves alpha alone, so the 0.6 comes through and the alpha test sees the shader's
    // value.
    struct Case {
        IHostVertexShader9* vs;
        float alpha;
        float want[4];
    };
    // Columns of four pixels: fogged by 0.25, unfogged, and two alphas
    // under the reference (127/255 and 0.4) that the test discards.
    const Case cases[4] = {{fogged.get(), 0.6f, {0.25f, 0.0f, 0.75f, 0.6f}},
                           {plain.get(), 128.0f / 255.0f, {1.0f, 0.0f, 0.0f, 128.0f / 255.0f}},
                           {plain.get(), 127.0f / 255.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
                           {fogged.get(), 0.4f, {0.0f, 0.0f, 0.0f, 0.0f}}};
    // Discarded columns keep this zero in all four channels, which is what their expected values
    // say.
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    for (uint32_t k = 0; k < 4; ++k) {
        // Two registers in one call: the first four floats are c4 with the fog factor in x, and
        // the others are c5, red with the alpha of the case.
        const float constants[8] = {0.25f, 0, 0, 0, 1.0f, 0.0f, 0.0f, cases[k].alpha};
        ASSERT_EQ(device_->SetVertexShaderConstantF(4, constants, 2), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexShader(cases[k].vs), HOST_S_OK);
        // A column is 0.5 wide in clip space, a quarter of the full width of 2, hence four of the
        // 16 pixels. The check reads pixel 4k + 2, inside the column.
        const float x0 = -1.0f + 0.5f * float(k), x1 = x0 + 0.5f;
        const float quad[6][3] = {{x0, 1, 0.5f}, {x1, 1, 0.5f}, {x0, -1, 0.5f},
                                  {x1, 1, 0.5f}, {x1, -1, 0.5f}, {x0, -1, 0.5f}};
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, quad, 12), HOST_S_OK);
    }
    const std::vector<float> rgba = ReadTarget();
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(rgba[(8 * 16 + k * 4 + 2) * 4 + c], cases[k].want[c], 1e-6f) << "column " << k << " " << c;
    // The unwritten oFog is a strict report.
    ExpectStrictErrors();
    const std::vector<std::string> errors = HostGfxTestStrictErrors();
    // The plain shader draws two of the columns, yet one report is expected.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "vertex fog is on but the vertex shader never writes oFog (it reads 1)");
}

// The engine's post-processing passes as programs of our own (vs_1_1 with
// ps_2_0 and ps_1_4), run on a 64 × 48 image with linear filtering and
// clamped addressing: downsample into 16 × 12, the two 4-tap blurs, and
// saturation with tint, against numpy's formulas within 2/255.
TEST_F(PixelShaderTest, PostProcessingPassesEqualTheirFormulas)
{
    const uint32_t w = 64, h = 48;
    // A fixed seed gives the same picture on each run, both in the texture and in the text handed
    // to Python.
    std::mt19937 rng(6145);
    std::vector<uint32_t> image(w * h);
    std::string hex;
    char text[16];
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Red rises from 0 to 255 across and green does so downwards, which shows a flipped or
            // shifted image, while the random blue varies from texel to texel and exercises the
            // filtering. Alpha stays in the upper half, 128 to 255.
            const uint32_t r = x * 255 / (w - 1), g = y * 255 / (h - 1), b = rng() % 256, a = 128 + rng() % 128;
            image[y * w + x] = a << 24 | r << 16 | g << 8 | b;
            // The text has the order r, g, b, a, unlike the ARGB word of the texture. Two digits
            // per value, with leading zeros, keep a texel at eight characters.
            std::snprintf(text, sizeof text, "%02x%02x%02x%02x", r, g, b, a);
            hex += text;
        }
    IHostTexture9* source = Texture2D(w, h, image);
    ASSERT_EQ(device_->SetTexture(0, source), HOST_S_OK);
    // The passes depend on linear filtering: the downsample and blur taps fall between texels and
    // expect a weighted mean of the neighbours.
    for (uint32_t state : {HOST_D3DSAMP_MAGFILTER, HOST_D3DSAMP_MINFILTER})
        ASSERT_EQ(device_->SetSamplerState(0, state, HOST_D3DTEXF_LINEAR), HOST_S_OK);
    // Near the borders the taps reach outside the image and must repeat the edge texel instead of
    // wrapping round to the far side.
    for (uint32_t state : {HOST_D3DSAMP_ADDRESSU, HOST_D3DSAMP_ADDRESSV})
        ASSERT_EQ(device_->SetSamplerState(0, state, HOST_D3DTADDRESS_CLAMP), HOST_S_OK);
    // The unit quad at clip (2x - 1, 1 - 2y); coordinates (x, y) plus offsets.
    const std::string head = "vs_1_1\ndcl_position v0\ndef c10, 2.0, -2.0, -1.0, 1.0\ndef c11, 0.0, 0.0, 0.5, 1.0\n";
    // The xy part computes v0 × (2, -2) + (-1, 1), which sends (0, 0) to the top-left corner (-1,
    // 1) and (1, 1) to (1, -1). The second line sets z to 0.5 and w to 1 from c11.
    const std::string place = "mad oPos.xy, v0, c10, c10.zwzw\nmov oPos.zw, c11\n";
    // The constants are loaded from c0 upwards, four floats to a register. An empty psConstants
    // means that the pixel shader defines all it reads.
    struct Pass {
        const char* name;
        uint32_t width, height;
        std::string vs, ps;
        std::vector<float> vsConstants, psConstants;
    };
    // The size of a source texel in coordinates. Offsets are in these units even where the target
    // is smaller than the source.
    const float sx = 1.0f / float(w), sy = 1.0f / float(h);
    const std::string decl = "ps_2_0\ndcl t0\ndcl t1\ndcl t2\ndcl t3\ndcl_2d s0\n";
    const std::string taps = "texld r0, t0, s0\ntexld r1, t1, s0\ntexld r2, t2, s0\ntexld r3, t3, s0\n";
    // c0 moves the coordinate to a texel centre, because a full-screen quad gives pixel x the
    // coordinate x / width, the texel's edge. c1 is the step of one texel along the blur, and c4
    // holds the distances of the four taps in such steps. The same program therefore blurs across
    // or down, depending on c1.
    const std::string blurVs = head + "def c4, -2.24766, -0.444672, 1.33924, 3.0\n" + place +
                               "add r0, v0, c0\nmad oT0, c1, c4.x, r0\nmad oT1, c1, c4.y, r0\n"
                               "mad oT2, c1, c4.z, r0\nmad oT3, c1, c4.w, r0\n";
    // The four weights add up to 1 apart from rounding, so an evenly coloured area keeps its
    // brightness.
    const std::string blurPs = decl + "def c0, 0.147914, 0.487427, 0.328026, 0.0366328\n" + taps +
                               "mul r0, r0, c0.x\nmad r0, r1, c0.y, r0\nmad r0, r2, c0.z, r0\n"
                               "mad r0, r3, c0.w, r0\nmov oC0, r0\n";
    // In "down" the taps sit on the corners 1 and 3 texels into a 4 × 4 block, so each averages 2
    // × 2 texels and the four cover the block. The mean is then multiplied by its weighted
    // brightness: grey 0.5 becomes 0.25. "tint" defines its own c0, so its first four floats are
    // fillers; c1 is the saturation, c2 the tint with the strength in alpha, and the rgb of c3 is
    // 1 - tint.
    const std::vector<Pass> passes = {
        {"down", w / 4, h / 4,
         head + "def c20, 1, 1, 0, 0\ndef c21, 3, 1, 0, 0\ndef c22, 1, 3, 0, 0\ndef c23, 3, 3, 0, 0\n" + place +
             "mad oT0, c0, c20, v0\nmad oT1, c0, c21, v0\nmad oT2, c0, c22, v0\nmad oT3, c0, c23, v0\n",
         decl + "def c0, 0.25, 0, 0, 0\ndef c1, 0.2125, 0.7154, 0.0721, 0\n" + taps +
             "add r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nmul r0, r0, c0.x\n"
             "dp3 r1, r0, c1\nmul r0, r0, r1\nmov oC0, r0\n",
         {sx, sy, 0, 0}, {}},
        {"blurx", w, h, blurVs, blurPs, {sx / 2, sy / 2, 0, 0, sx * 1.0f, 0, 0, 0}, {}},
        {"blury", w, h, blurVs, blurPs, {sx / 2, sy / 2, 0, 0, 0, sy * 1.0f, 0, 0}, {}},
        {"tint", w, h, head + "def c12, 0.5, 0.5, 0.5, 0.5\n" + place + "mad oT0, c0, c12, v0\n",
         "ps_1_4\ndef c0, 0.2125, 0.7154, 0.0721, 0\ntexld r0, t0\ndp3 r1, r0, c0\nlrp r2.rgb, c1, r0, r1\n"
         "mul r3.rgb, r1, r1\nmul r4.rgb, 1-r2, c3\nmul r5.rgb, r2, c2\nlrp r4.rgb, r3, 1-r4, r5\n"
         "lrp r0.rgb, c2.a, r4, r2\n",
         {sx, sy, 0, 0}, {0, 0, 0, 0, 0.3f, 0.3f, 0.3f, 0.3f, 0.9f, 0.6f, 0.2f, 0.7f, 0.1f, 0.4f, 0.8f, 0.7f}},
    };
    // The parameters repeat by hand the constants of the "tint" pass: 0.3 from c1 and 0.9, 0.6,
    // 0.2 and 0.7 from c2. Changing one without the other makes the model compute a different
    // picture.
    std::string input = "image " + std::to_string(w) + " " + std::to_string(h) + " " + hex + "\n" +
                        "params saturation 0.3 r 0.9 g 0.6 b 0.2 strength 0.7\n";
    const float quad[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    ASSERT_EQ(device_->SetFVF(HOST_D3DFVF_XYZ), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);
    // The texture bound above stays on unit 0, so each pass starts from the source image and not
    // from the result of the pass before. An error in one pass does not spread to the next.
    for (const Pass& pass : passes) {
        CHostGfxSurface* target = nullptr;
        ASSERT_EQ(HostGfxTestCreateFloatTarget(HostD3d9DeviceCore(device_), pass.width, pass.height, &target),
                  HOST_S_OK);
        ASSERT_EQ(HostGfxDeviceSetRenderTarget(HostD3d9DeviceGfx(device_), 0, target), HOST_S_OK);
        // The device was made 16 × 16, and Direct3D 9 does not allow a depth surface smaller than
        // the render target, which is 64 × 48 for three of the passes.
        ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), HOST_S_OK);
        D3dRef<IHostVertexShader9> vs;
        D3dRef<IHostPixelShader9> ps;
        vs.p = VertexShader(pass.vs);
        ps.p = PixelShader(pass.ps);
        ASSERT_NE(vs.get(), nullptr);
        ASSERT_NE(ps.get(), nullptr);
        ASSERT_EQ(device_->SetVertexShader(vs.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetPixelShader(ps.get()), HOST_S_OK);
        ASSERT_EQ(device_->SetVertexShaderConstantF(0, pass.vsConstants.data(), uint32_t(pass.vsConstants.size() / 4)),
                  HOST_S_OK);
        // The downsample and blur programs have no constants to set, so the call is left out for
        // them.
        if (!pass.psConstants.empty()) {
            ASSERT_EQ(device_->SetPixelShaderConstantF(0, pass.psConstants.data(),
                                                       uint32_t(pass.psConstants.size() / 4)),
                      HOST_S_OK);
        }
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, quad, 12), HOST_S_OK);
        std::vector<float> rgba;
        ASSERT_TRUE(HostGfxReadPixels(target, nullptr, &rgba));
        // A result is one line: "got", the pass name, its size and then the floats, so the model
        // can match it to its formula by name.
        input += "got " + std::string(pass.name) + " " + std::to_string(pass.width) + " " +
                 std::to_string(pass.height);
        for (float v : rgba) {
            // Seven significant digits are far finer than the tolerance of 2/255, and the longest
            // such number, with its sign, exponent and leading space, fits the 16-character
            // buffer.
            std::snprintf(text, sizeof text, " %.7g", double(v));
            input += text;
        }
        input += "\n";
        target->Release();   // the device keeps its reference while it is bound
    }
    // The collected text goes to the script through its standard input. Its answer must be exactly
    // "ok"; otherwise the failed comparison prints what it reported.
    const std::string report = KvRunPython("import sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Host/Gfx/Tests')\n"
                                           "import gfx_shader_model\n"
                                           "sys.stdout.write(gfx_shader_model.postproc(sys.stdin.read().splitlines()))\n",
                                           input);
    EXPECT_EQ(report, "ok\n");
}

} // namespace
