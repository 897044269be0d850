// What the Direct3D 9 stand-in draws: pixel mapping and the fill rule,
// culling, clears and render targets, the output merger, texture stages,
// samplers and fog. Exact paths are compared exactly; the rest is checked
// at sample points against the numpy model of the public formulas
// (gfx_pipeline.py).
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxState.h"

#include <random>

#include <unistd.h>

namespace {

// Tiles of `size` pixels in a target `width` wide: tile n's rectangle.
struct Tiles {
    // Tiles run row by row from the top left, so with {128, 8} there are 16 to a row and tile 17
    // starts at (8, 8). The width has to be a multiple of the size, and nothing here knows the
    // target's height: a caller that draws many tiles checks its own count.
    uint32_t width, size;
    float X0(uint32_t n) const { return float((n % (width / size)) * size); }
    float Y0(uint32_t n) const { return float((n / (width / size)) * size); }
    // The centre is the tile's origin plus half its size in whole pixels. For size 8 that is
    // offset 4, three or four pixels from each edge, so a sample there does not depend on how the
    // tile's border pixels are filled.
    int32_t CX(uint32_t n) const { return int32_t(X0(n)) + int32_t(size / 2); }
    int32_t CY(uint32_t n) const { return int32_t(Y0(n)) + int32_t(size / 2); }
    HostD3dRect Rect(uint32_t n) const
    {
        // Right and bottom are exclusive, as Clear expects, so neighbouring tiles touch without
        // overlapping.
        return {int32_t(X0(n)), int32_t(Y0(n)), int32_t(X0(n) + float(size)), int32_t(Y0(n) + float(size))};
    }
};

// The same count and seed give the same texels on each call, because the output of std::mt19937 is
// fixed by the C++ standard. BumpMappingAndBlendedTexture relies on this when it regenerates a
// texture's contents to compare with. All 32 bits are random, alpha included.
std::vector<uint32_t> RandomTexels(uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> texels(count);
    for (uint32_t& t : texels)
        t = random();
    return texels;
}

// Fixture for tests that draw into a texture instead of the back buffer. A test calls MakeDevice,
// then UseTarget, sets states through the short helpers, draws, and reads the pixels back with
// ReadTarget. Tests that need the device's own depth or stencil surface skip UseTarget and read
// the back buffer with ReadBack.
class D3d9PixelTest : public D3d9Test {
protected:
    // The surface is released before the texture it belongs to, and both before the base class
    // does its own teardown.
    void TearDown() override
    {
        targetSurface_.reset();
        target_.reset();
        D3d9Test::TearDown();
    }
    // An A8R8G8B8 render-target texture made the render target.
    void UseTarget(uint32_t width, uint32_t height, uint32_t format = HOST_D3DFMT_A8R8G8B8)
    {
        // A failed ASSERT in this helper, as in the ones below, returns from the helper and not
        // from the test that called it; the test is still marked as failed.
        ASSERT_EQ(device_->CreateTexture(width, height, 1, HOST_D3DUSAGE_RENDERTARGET, format, HOST_D3DPOOL_DEFAULT,
                                         &target_, nullptr),
                  HOST_S_OK);
        ASSERT_EQ(target_->GetSurfaceLevel(0, &targetSurface_), HOST_S_OK);
        // Setting a render target also resets the viewport to the whole of it, so tests need no
        // SetViewport after this call.
        ASSERT_EQ(device_->SetRenderTarget(0, targetSurface_.get()), HOST_S_OK);
        // Depth testing is switched off so that what reaches the target depends on coverage and
        // blending alone, whatever depth surface the device holds.
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZENABLE, 0), HOST_S_OK);
    }
    // The bytes of a pixel come in the order red, green, blue, alpha: 0x40A05020 reads as A0 50 20
    // 40. Pixel() puts them together again as 0xAARRGGBB, which is what the tests compare with.
    std::vector<uint8_t> ReadTarget() { return ReadSurface(targetSurface_.get()); }
    void Stage(uint32_t stage, uint32_t type, uint32_t value)
    {
        ASSERT_EQ(device_->SetTextureStageState(stage, type, value), HOST_S_OK);
    }
    void Render(uint32_t state, uint32_t value) { ASSERT_EQ(device_->SetRenderState(state, value), HOST_S_OK); }
    void Sampler(uint32_t sampler, uint32_t type, uint32_t value)
    {
        ASSERT_EQ(device_->SetSamplerState(sampler, type, value), HOST_S_OK);
    }
    // Colour and alpha of stage 0 straight from the diffuse colour.
    void DiffuseOnly()
    {
        // Colour and alpha are selected separately because each has its own operation and
        // arguments. Setting the colour alone would leave the alpha coming from the stage's alpha
        // argument, and the blending and alpha tests depend on the drawn alpha.
        Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
        Stage(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_DIFFUSE);
        Stage(0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_SELECTARG1);
        Stage(0, HOST_D3DTSS_ALPHAARG1, HOST_D3DTA_DIFFUSE);
    }
    void ClearRect(const HostD3dRect& r, uint32_t color)
    {
        // The clear lays down a known destination colour in one tile and leaves the others alone,
        // so one target can hold many cases.
        ASSERT_EQ(device_->Clear(1, &r, HOST_D3DCLEAR_TARGET, color, 1.0f, 0), HOST_S_OK);
    }
    // The checks of a test go to the model in a single call, and its whole output has to be "ok"
    // and a newline. Anything else it prints shows up in the failure message, where the names
    // given to the checks tell the cases apart.
    void ExpectModel(const std::vector<ModelCheck>& checks) { EXPECT_EQ(PipelineModel(checks), "ok\n"); }
    // Shared by the two blending tests, which differ only in the target's format. It makes its own
    // device, so a test calls it once and does nothing before it.
    void BlendTable(uint32_t format);

    D3dRef<IHostTexture9> target_;
    D3dRef<IHostSurface9> targetSurface_;
};

} // namespace

// ---- Pixel mapping, fill rule, culling -------------------------------------------------------------

// A quad from (−0.5, −0.5) to (63.5, 63.5) maps a 64×64 texture one texel to
// one pixel, exactly, with point and with linear filtering.
TEST_F(D3d9PixelTest, PixelMappingReproducesTexelsExactly)
{
    // With pixel centres at integers, the half-pixel offset puts pixel i at u = (i + 0.5) / 64,
    // the centre of texel i. Linear filtering then gives that texel the full weight and its
    // neighbours none, which is why both filters must return the same bits.
    ASSERT_TRUE(MakeDevice(64, 64));
    UseTarget(64, 64);
    const std::vector<uint32_t> texels = RandomTexels(64 * 64, 7);
    D3dRef<IHostTexture9> texture;
    texture.p = MakeTexture(64, 64, texels);
    ASSERT_EQ(device_->SetTexture(0, texture.get()), HOST_S_OK);
    // Only the operation changes here: the first argument is the texture by default, for alpha as
    // well as for colour, so the texel's random alpha is compared too.
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    for (const uint32_t filter : {HOST_D3DTEXF_POINT, HOST_D3DTEXF_LINEAR}) {
        // Both filters are set because at a scale of exactly one either the minifying or the
        // magnifying one may apply.
        Sampler(0, HOST_D3DSAMP_MINFILTER, filter);
        Sampler(0, HOST_D3DSAMP_MAGFILTER, filter);
        // Clearing between the rounds keeps the result of the point-filter pass from hiding a draw
        // that did nothing in the linear one.
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
        DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu);
        const std::vector<uint8_t> px = ReadTarget();
        uint32_t wrong = 0;
        // Mismatches are counted and reported once, so a general fault gives one line per filter
        // and not 4096.
        for (uint32_t i = 0; i < 64 * 64; ++i)
            wrong += Pixel(px, 64, i % 64, i / 64) != texels[i] ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "filter " << filter;
    }
}

// The top-left rule at Direct3D's integer pixel centres: a quad from (0, 0)
// to (4, 4) covers exactly pixels 0-3 both ways, and 512 triangles sharing
// edges through pixel centres, added with 1/255 each, give exactly 1
// everywhere.
TEST_F(D3d9PixelTest, PixelMappingFillRule)
{
    ASSERT_TRUE(MakeDevice(64, 64));
    UseTarget(64, 64);
    DiffuseOnly();
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    // Pixel centres 0 to 3 lie inside the quad or on its top or left edge and are drawn; centre 4
    // lies on the right or bottom edge and is not. The loops look at 8 by 8 pixels so that the
    // excluded row and column are checked as well.
    DrawQuad(0, 0, 4, 4, 0xFFFFFFFFu);
    std::vector<uint8_t> px = ReadTarget();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(px, 64, x, y), x < 4 && y < 4 ? 0xFFFFFFFFu : 0u) << x << "," << y;

    // A 16×16 grid of 4-pixel cells, two triangles each (diagonals both ways).
    std::vector<GfxColorVertex> triangles;
    // The cells cover the whole 64 by 64 target and have integer corners, so their edges and
    // diagonals run exactly through pixel centres. A pixel on a shared edge must belong to one
    // triangle alone: missed by both it would stay 0, drawn by both it would read 0x02020202.
    for (int cy = 0; cy < 16; ++cy) {
        for (int cx = 0; cx < 16; ++cx) {
            const float x0 = float(4 * cx), y0 = float(4 * cy), x1 = x0 + 4, y1 = y0 + 4;
            const GfxColorVertex a {x0, y0, 0, 1, 0x01010101u}, b {x1, y0, 0, 1, 0x01010101u};
            const GfxColorVertex c {x0, y1, 0, 1, 0x01010101u}, d {x1, y1, 0, 1, 0x01010101u};
            // The diagonal alternates like a chessboard, so shared edges of both slopes are
            // tested. In both branches the two triangles are clockwise on the screen.
            if ((cx + cy) % 2 == 0)
                triangles.insert(triangles.end(), {a, b, d, a, d, c});
            else
                triangles.insert(triangles.end(), {a, b, c, b, d, c});
        }
    }
    ASSERT_EQ(triangles.size(), 512u * 3);
    // Culling is off so that the count depends on coverage alone and not on the winding.
    Render(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    // ONE and ONE make the draw a plain addition, which turns the target into a counter of how
    // often each pixel was covered.
    Render(HOST_D3DRS_ALPHABLENDENABLE, 1);
    Render(HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_ONE);
    Render(HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_ONE);
    // The white quad of the first part has to go, as the addition starts from whatever the target
    // holds.
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    ASSERT_EQ(device_->SetFVF(kFvfColor), HOST_S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 512, triangles.data(), sizeof(GfxColorVertex)),
              HOST_S_OK);
    px = ReadTarget();
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            wrong += Pixel(px, 64, x, y) != 0x01010101u ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

// CULLMODE CCW removes the triangle that is counter-clockwise on the
// screen, CW the clockwise one, NONE neither.
TEST_F(D3d9PixelTest, PixelMappingCulling)
{
    ASSERT_TRUE(MakeDevice(32, 16));
    UseTarget(32, 16);
    // The triangles' own colours are drawn unchanged, so a sample tells which of the two was kept.
    DiffuseOnly();
    // Left: clockwise (y grows downwards). Right: counter-clockwise.
    const GfxColorVertex pair[6] = {{0, 0, 0, 1, 0xFFFF0000u},  {16, 0, 0, 1, 0xFFFF0000u},
                                    {0, 16, 0, 1, 0xFFFF0000u}, {16, 0, 0, 1, 0xFF00FF00u},
                                    {16, 16, 0, 1, 0xFF00FF00u}, {32, 0, 0, 1, 0xFF00FF00u}};
    // For each mode, whether the clockwise and the counter-clockwise triangle should survive.
    const struct {
        uint32_t mode;
        bool clockwise, counterClockwise;
    } cases[] = {{HOST_D3DCULL_CCW, true, false}, {HOST_D3DCULL_CW, false, true}, {HOST_D3DCULL_NONE, true, true}};
    ASSERT_EQ(device_->SetFVF(kFvfColor), HOST_S_OK);
    for (const auto& c : cases) {
        Render(HOST_D3DRS_CULLMODE, c.mode);
        // Without this clear a triangle drawn under the previous mode would still be there and
        // look as if it had not been culled.
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, pair, sizeof pair[0]), HOST_S_OK);
        const std::vector<uint8_t> px = ReadTarget();
        // Both sample points lie well inside their triangles: (4, 4) has x + y = 8, below the 16
        // of the slanted edge, and (20, 4) is the same place in the right half.
        EXPECT_EQ(Pixel(px, 32, 4, 4), c.clockwise ? 0xFFFF0000u : 0u) << "cull " << c.mode;
        EXPECT_EQ(Pixel(px, 32, 20, 4), c.counterClockwise ? 0xFF00FF00u : 0u) << "cull " << c.mode;
    }
}

// ---- Clears and render targets -------------------------------------------------------------------

// Clear covers the viewport only; the read-back of an X8R8G8B8 target has
// X bytes 0xFF; SetRenderTarget resets the viewport; StretchRect copies the
// back buffer exactly.
TEST_F(D3d9PixelTest, ClearsAndTargets)
{
    ASSERT_TRUE(MakeDevice(320, 240));
    // This clear runs under the viewport the device starts with and fills the back buffer with
    // black, the colour expected outside the smaller viewport set next.
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), HOST_S_OK);
    const HostD3dViewport viewport {100, 50, 200, 100, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&viewport), HOST_S_OK);
    // The colour is given with alpha 0 on purpose: the read-back must still show 0xFFFF0000, as
    // the target stores no alpha.
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0x00FF0000u, 1.0f, 0), HOST_S_OK);
    D3dRef<IHostSurface9> bb, copy;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    // GetRenderTargetData needs a system-memory surface of the same size and format as its source,
    // so the copy repeats the back buffer's 320 by 240 and X8R8G8B8.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(320, 240, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr),
              HOST_S_OK);
    ASSERT_EQ(device_->GetRenderTargetData(bb.get(), copy.get()), HOST_S_OK);
    HostD3dLockedRect lr {};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, HOST_D3DLOCK_READONLY), HOST_S_OK);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        // The pitch is in bytes and may be larger than a row of pixels, so each row's address is
        // worked out from it before the cast.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) + y * uint32_t(lr.pitch));
        for (uint32_t x = 0; x < 320; ++x) {
            // The viewport's far edges are exclusive: x from 100 to 299 and y from 50 to 149.
            const bool inside = x >= 100 && x < 300 && y >= 50 && y < 150;
            wrong += row[x] != (inside ? 0xFFFF0000u : 0xFF000000u) ? 1 : 0;
        }
    }
    ASSERT_EQ(copy->UnlockRect(), HOST_S_OK);
    EXPECT_EQ(wrong, 0u);

    // A pattern over the whole back buffer, then a copy into a texture.
    const HostD3dViewport whole {0, 0, 320, 240, 0.0f, 1.0f};
    // Until the viewport covers the back buffer again, the quad below would be clipped to the
    // small one and most of the pattern would be missing.
    ASSERT_EQ(device_->SetViewport(&whole), HOST_S_OK);
    // Random texels make a copy that is shifted, flipped or scaled differ from its source. How the
    // 64 by 64 pattern is stretched over the back buffer does not matter, since only source and
    // copy are compared.
    const std::vector<uint32_t> texels = RandomTexels(64 * 64, 11);
    D3dRef<IHostTexture9> pattern;
    pattern.p = MakeTexture(64, 64, texels);
    ASSERT_EQ(device_->SetTexture(0, pattern.get()), HOST_S_OK);
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    // This test draws to the back buffer without UseTarget, so it switches depth testing off
    // itself.
    Render(HOST_D3DRS_ZENABLE, 0);
    DrawQuad(-0.5f, -0.5f, 319.5f, 239.5f, 0xFFFFFFFFu);
    D3dRef<IHostTexture9> texture;
    ASSERT_EQ(device_->CreateTexture(320, 240, 1, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DFMT_X8R8G8B8,
                                     HOST_D3DPOOL_DEFAULT, &texture, nullptr),
              HOST_S_OK);
    D3dRef<IHostSurface9> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), HOST_S_OK);
    // Null rectangles mean the whole surface on both sides. The sizes are equal, so nothing is
    // scaled and no filter is needed.
    ASSERT_EQ(device_->StretchRect(bb.get(), nullptr, level.get(), nullptr, HOST_D3DTEXF_NONE), HOST_S_OK);
    EXPECT_EQ(ReadSurface(level.get()), ReadSurface(bb.get()));

    // A 64×32 texture target: the viewport becomes the whole of it.
    D3dRef<IHostTexture9> small;
    ASSERT_EQ(device_->CreateTexture(64, 32, 1, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DFMT_A8R8G8B8,
                                     HOST_D3DPOOL_DEFAULT, &small, nullptr),
              HOST_S_OK);
    D3dRef<IHostSurface9> smallLevel;
    ASSERT_EQ(small->GetSurfaceLevel(0, &smallLevel), HOST_S_OK);
    // A viewport other than the expected one is set first, so that the 0, 0, 64, 32 read below can
    // only come from SetRenderTarget.
    ASSERT_EQ(device_->SetViewport(&viewport), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, smallLevel.get()), HOST_S_OK);
    HostD3dViewport now {};
    ASSERT_EQ(device_->GetViewport(&now), HOST_S_OK);
    EXPECT_EQ(now.x, 0u);
    EXPECT_EQ(now.y, 0u);
    EXPECT_EQ(now.width, 64u);
    EXPECT_EQ(now.height, 32u);
    // The back buffer is bound again before the local references to the small target go out of
    // scope.
    ASSERT_EQ(device_->SetRenderTarget(0, bb.get()), HOST_S_OK);
}

// After Clear(ZBUFFER, 1.0), z 0.999 passes LESS and 1.0 fails, on D16 and
// D24S8 alike.
TEST_F(D3d9PixelTest, DepthClearAndLess)
{
    ASSERT_TRUE(MakeDevice(32, 16, 0));
    DiffuseOnly();
    // Each format gets its own depth surface, and the whole sequence of clear, two draws and
    // read-back is repeated on it.
    for (const uint32_t format : {HOST_D3DFMT_D16, HOST_D3DFMT_D24S8}) {
        D3dRef<IHostSurface9> depth;
        ASSERT_EQ(device_->CreateDepthStencilSurface(32, 16, format, HOST_D3DMULTISAMPLE_NONE, 0, 1, &depth, nullptr),
                  HOST_S_OK);
        ASSERT_EQ(device_->SetDepthStencilSurface(depth.get()), HOST_S_OK);
        Render(HOST_D3DRS_ZENABLE, 1);
        // The default comparison also passes equal depths; LESS is needed for the quad at 1.0 to
        // fail against the cleared value.
        Render(HOST_D3DRS_ZFUNC, HOST_D3DCMP_LESS);
        // Colour and depth are cleared in one call, so the second round starts without the red
        // quad of the first.
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0, 1.0f, 0), HOST_S_OK);
        DrawQuad(0, 0, 16, 16, 0xFFFF0000u, 0, 0, 1, 1, 0.999f);
        // 1.0 is not less than the stored 1.0, so the right half keeps the clear colour. That was
        // given as 0 and reads back from the back buffer as 0xFF000000.
        DrawQuad(16, 0, 32, 16, 0xFF00FF00u, 0, 0, 1, 1, 1.0f);
        const std::vector<uint8_t> px = ReadBack();
        EXPECT_EQ(Pixel(px, 32, 8, 8), 0xFFFF0000u) << format;
        EXPECT_EQ(Pixel(px, 32, 24, 8), 0xFF000000u) << format;
        // The depth surface is unbound before its reference is released at the end of the round.
        // After the last round this also leaves the device without one, which the check below
        // needs.
        ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), HOST_S_OK);
    }
    // Without a depth surface the depth clear is refused.
    EXPECT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_ZBUFFER, 0, 1.0f, 0), HOST_D3DERR_INVALIDCALL);
}

// ---- The output merger -------------------------------------------------------------------------

// Every blend factor as source and as destination over 8 colour pairs, and
// the blend operations, against the model; COLORWRITEENABLE; the alpha test.
// Every blend factor as source and as destination, and every blend
// operation, on a 128 x 128 render target of `format`, against the model.
void D3d9PixelTest::BlendTable(uint32_t format)
{
    // The 16 by 16 tiles of 8 pixels hold one combination of case and colour pair each. Device and
    // model get the same numbers for every tile; the target is read once, after the last draw.
    ASSERT_TRUE(MakeDevice(128, 128));
    UseTarget(128, 128, format);
    DiffuseOnly();
    Render(HOST_D3DRS_ALPHABLENDENABLE, 1);
    Render(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    // Each pair is the drawn colour, then the colour already in the target. The alphas include 0
    // and 255 on both sides, where a factor and its inverse become zero and one.
    const uint32_t pairs[8][2] = {{0xFF8040C0u, 0x80FFFFFFu}, {0x80C08040u, 0xFF204060u}, {0x00FFFFFFu, 0xC0102030u},
                                  {0x40000000u, 0x00FF8000u}, {0xC0336699u, 0x40996633u}, {0xFFFFFFFFu, 0xFF000000u},
                                  {0x20F0F0F0u, 0xE0808080u}, {0xA0010203u, 0x60FDFEFFu}};
    struct Case {
        uint32_t src, dst, op;
    };
    std::vector<Case> cases;
    // With the destination factor ZERO the result is the source times the factor under test and
    // nothing else. This loop goes on to BOTHINVSRCALPHA because the last three factors are meant
    // for the source side.
    for (uint32_t f = HOST_D3DBLEND_ZERO; f <= HOST_D3DBLEND_BOTHINVSRCALPHA; ++f)
        cases.push_back({f, HOST_D3DBLEND_ZERO, HOST_D3DBLENDOP_ADD});
    // The mirror image: the source counts for nothing and the destination is scaled. It stops at
    // INVDESTCOLOR, before the factors that are valid only as a source factor.
    for (uint32_t f = HOST_D3DBLEND_ZERO; f <= HOST_D3DBLEND_INVDESTCOLOR; ++f)
        cases.push_back({HOST_D3DBLEND_ZERO, f, HOST_D3DBLENDOP_ADD});
    // The operations are compared with the ordinary alpha-blending factors, so that subtraction
    // and reverse subtraction get two different, non-zero terms.
    for (uint32_t op = HOST_D3DBLENDOP_ADD; op <= HOST_D3DBLENDOP_MAX; ++op)
        cases.push_back({HOST_D3DBLEND_SRCALPHA, HOST_D3DBLEND_INVSRCALPHA, op});
    // 13 source factors, 10 destination factors and 5 operations make 28 cases; with 8 pairs each
    // that is 224 of the 256 tiles.
    const Tiles tiles {128, 8};
    std::vector<ModelCheck> checks;
    uint32_t n = 0;
    for (const Case& c : cases) {
        Render(HOST_D3DRS_SRCBLEND, c.src);
        Render(HOST_D3DRS_DESTBLEND, c.dst);
        Render(HOST_D3DRS_BLENDOP, c.op);
        for (const auto& pair : pairs) {
            // A clear is not blended, so the tile holds exactly the pair's second colour although
            // blending is already on.
            ClearRect(tiles.Rect(n), pair[1]);
            DrawQuad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, pair[0]);
            ModelCheck m;
            m.name = "blend " + std::to_string(c.src) + "/" + std::to_string(c.dst) + " op " + std::to_string(c.op);
            m.Quad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, pair[0]);
            m.dest = pair[1];
            // Tells the model whether the target stores alpha. Without it the destination alpha
            // counts as one in the formulas, whatever the pair's second colour says.
            m.destAlpha = format != HOST_D3DFMT_X8R8G8B8;
            // The model takes the numeric Direct3D values: operation 2 is SELECTARG1 and argument
            // 0 the diffuse colour, the same set-up as DiffuseOnly.
            m.stages = {JsonObject({{"colorop", 2}, {"colorarg1", 0}, {"alphaop", 2}, {"alphaarg1", 0}})};
            m.render = JsonObject({{"alphablendenable", 1}, {"srcblend", c.src}, {"destblend", c.dst}, {"blendop", c.op}});
            // Blending rounds to 8 bits, and device and model may round differently, so a small
            // difference is accepted.
            m.tol = 2;
            checks.push_back(m);
            n++;
        }
    }
    // A factor or pair added later must not run past the last tile, where the draws would fall
    // outside the target.
    ASSERT_LE(n, 256u);
    const std::vector<uint8_t> px = ReadTarget();
    // Tile i belongs to check i because both are counted with the same n in the loop above.
    for (uint32_t i = 0; i < n; ++i)
        checks[i].Sample(px, 128, tiles.CX(i), tiles.CY(i));
    ExpectModel(checks);
}

TEST_F(D3d9PixelTest, OutputMergerBlending)
{
    BlendTable(HOST_D3DFMT_A8R8G8B8);
}

// On a target without alpha the destination alpha reads as one (DESTALPHA
// is one, INVDESTALPHA zero) and the X bytes read back as 0xFF, while the
// factors that read the source alpha still get the drawn alpha.
TEST_F(D3d9PixelTest, OutputMergerBlendingOnATargetWithoutAlpha)
{
    BlendTable(HOST_D3DFMT_X8R8G8B8);
}

// A draw on a target without alpha writes no alpha of its own; the same
// state on a target with alpha then writes the drawn alpha again, and a
// blend reading it sees it.
TEST_F(D3d9PixelTest, TheDrawnAlphaReachesATargetWithAlphaAfterOneWithout)
{
    ASSERT_TRUE(MakeDevice(64, 64));
    DiffuseOnly();
    Render(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    // The target without alpha comes first and the states stay as they are, so a colour mask or
    // blend state adjusted for it would still be in force when the second target is drawn to.
    UseTarget(16, 16, HOST_D3DFMT_X8R8G8B8);
    ClearRect({0, 0, 16, 16}, 0x00000000u);
    DrawQuad(0, 0, 16, 16, 0x40A05020u);
    std::vector<uint8_t> px = ReadTarget();
    // The drawn alpha is 0x40 and the cleared one 0, so 0xFF in the last byte can come from
    // neither: it is what a format without alpha reads as.
    EXPECT_EQ((std::array<uint8_t, 4> {px[0], px[1], px[2], px[3]}), (std::array<uint8_t, 4> {0xA0, 0x50, 0x20, 0xFF}));
    // Both references are emptied before UseTarget fills them again with the second target.
    targetSurface_.reset();
    target_.reset();
    UseTarget(16, 16, HOST_D3DFMT_A8R8G8B8);
    ClearRect({0, 0, 16, 16}, 0x00000000u);
    DrawQuad(0, 0, 16, 16, 0x40A05020u);
    px = ReadTarget();
    // Now the drawn alpha must arrive. A 0 here would mean the alpha write was still masked after
    // the change of target.
    EXPECT_EQ((std::array<uint8_t, 4> {px[0], px[1], px[2], px[3]}), (std::array<uint8_t, 4> {0xA0, 0x50, 0x20, 0x40}));
    // The stored alpha, 0x40, as the destination factor of a second draw:
    // colour = 0xFF x 0x40/255 + 0.
    Render(HOST_D3DRS_ALPHABLENDENABLE, 1);
    // White times the stored alpha makes that alpha visible in the colour channels, so this checks
    // what a blend reads and not just what a read-back returns.
    Render(HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_DESTALPHA);
    Render(HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_ZERO);
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFFu);
    px = ReadTarget();
    EXPECT_NEAR(px[0], 0x40, 1);
    EXPECT_NEAR(px[1], 0x40, 1);
    EXPECT_NEAR(px[2], 0x40, 1);
}

TEST_F(D3d9PixelTest, OutputMergerWriteMaskAndAlphaTest)
{
    // One row of eight tiles: the first four are for the write masks, the last four for the alpha
    // test.
    ASSERT_TRUE(MakeDevice(64, 8));
    UseTarget(64, 8);
    DiffuseOnly();
    const Tiles tiles {64, 8};
    std::vector<ModelCheck> checks;
    uint32_t n = 0;
    const uint32_t dest = 0x40302010u, src = 0xC0A09080u;
    // The mask bits are red 1, green 2, blue 4 and alpha 8. Mask 8 writes alpha alone and gives
    // 0xC0302010 here; mask 5 writes red and blue and gives 0x40A02080.
    for (const uint32_t mask : {0u, 8u, 15u, 5u}) {
        Render(HOST_D3DRS_COLORWRITEENABLE, mask);
        // The mask is already set when the tile is cleared. The expected results hold only because
        // Clear ignores it: with mask 0 the tile must still end up as dest.
        ClearRect(tiles.Rect(n), dest);
        DrawQuad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, src);
        ModelCheck m;
        m.name = "colour write " + std::to_string(mask);
        m.Quad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, src);
        m.dest = dest;
        m.stages = {JsonObject({{"colorop", 2}, {"colorarg1", 0}, {"alphaop", 2}, {"alphaarg1", 0}})};
        m.render = JsonObject({{"colorwriteenable", mask}});
        checks.push_back(m);
        n++;
    }
    // All channels are written again, otherwise the last mask, 5, would still apply to the
    // alpha-test tiles.
    Render(HOST_D3DRS_COLORWRITEENABLE, 15);
    // ALPHAREF 128 under GREATEREQUAL keeps alpha 128/255 and drops 127/255.
    Render(HOST_D3DRS_ALPHATESTENABLE, 1);
    Render(HOST_D3DRS_ALPHAREF, 128);
    Render(HOST_D3DRS_ALPHAFUNC, HOST_D3DCMP_GREATEREQUAL);
    // 127 and 128 lie on either side of the reference, so a comparison that is off by one step
    // fails; 129 and 255 lie clearly above it.
    for (const uint32_t alpha : {128u, 127u, 129u, 255u}) {
        const uint32_t color = alpha << 24 | 0x00FFFFFFu;
        ClearRect(tiles.Rect(n), 0);
        DrawQuad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, color);
        ModelCheck m;
        m.name = "alpha test " + std::to_string(alpha);
        m.Quad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, color);
        m.stages = {JsonObject({{"colorop", 2}, {"colorarg1", 0}, {"alphaop", 2}, {"alphaarg1", 0}})};
        m.render = JsonObject({{"alphatestenable", 1}, {"alpharef", 128}, {"alphafunc", HOST_D3DCMP_GREATEREQUAL}});
        checks.push_back(m);
        n++;
    }
    const std::vector<uint8_t> px = ReadTarget();
    for (uint32_t i = 0; i < n; ++i)
        checks[i].Sample(px, 64, tiles.CX(i), tiles.CY(i));
    // The tile index continues from the four masks, so tile 4 is alpha 128, which is kept, and
    // tile 5 alpha 127, which leaves the cleared 0. These two are also compared exactly, without
    // the model.
    EXPECT_EQ(Pixel(px, 64, uint32_t(tiles.CX(4)), 4), 0x80FFFFFFu);
    EXPECT_EQ(Pixel(px, 64, uint32_t(tiles.CX(5)), 4), 0u);
    ExpectModel(checks);
}

// Stencil operations at 0 and 255 (REPLACE, INCRSAT, DECRSAT), STENCILFUNC
// LESS, and no effect without STENCILENABLE. Each tile's stencil value is
// read back by drawing white where STENCILFUNC EQUAL matches it.
TEST_F(D3d9PixelTest, OutputMergerStencil)
{
    // This test draws to the back buffer, since it needs the stencil surface that comes with the
    // device.
    ASSERT_TRUE(MakeDevice(128, 8));
    DiffuseOnly();
    // With depth testing off, a fragment that passes the stencil test always takes the STENCILPASS
    // operation and never the one for a failed depth test.
    Render(HOST_D3DRS_ZENABLE, 0);
    const Tiles tiles {128, 8};
    // Each row gives the value the tile starts with, the states for one draw, and the value that
    // should be stored afterwards. The reference is 7 throughout, so REPLACE stores 7.
    const struct {
        uint32_t start, enable, func, pass, expected;
    } cases[] = {
        {0, 1, HOST_D3DCMP_ALWAYS, HOST_D3DSTENCILOP_REPLACE, 7},  {255, 1, HOST_D3DCMP_ALWAYS, HOST_D3DSTENCILOP_REPLACE, 7},
        {0, 1, HOST_D3DCMP_ALWAYS, HOST_D3DSTENCILOP_INCRSAT, 1},  {255, 1, HOST_D3DCMP_ALWAYS, HOST_D3DSTENCILOP_INCRSAT, 255},
        {0, 1, HOST_D3DCMP_ALWAYS, HOST_D3DSTENCILOP_DECRSAT, 0},  {255, 1, HOST_D3DCMP_ALWAYS, HOST_D3DSTENCILOP_DECRSAT, 254},
        // LESS: the reference (7) below the stored value passes.
        {0, 1, HOST_D3DCMP_LESS, HOST_D3DSTENCILOP_REPLACE, 0},    {255, 1, HOST_D3DCMP_LESS, HOST_D3DSTENCILOP_INCRSAT, 255},
        {8, 1, HOST_D3DCMP_LESS, HOST_D3DSTENCILOP_INCRSAT, 9},    {7, 1, HOST_D3DCMP_LESS, HOST_D3DSTENCILOP_INCRSAT, 7},
        // Stencil states without STENCILENABLE change nothing.
        {3, 0, HOST_D3DCMP_ALWAYS, HOST_D3DSTENCILOP_REPLACE, 3},
    };
    uint32_t n = 0;
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    Render(HOST_D3DRS_STENCILREF, 7);
    for (const auto& c : cases) {
        const HostD3dRect r = tiles.Rect(n);
        // Clears only the stencil value of this tile; the colour stays black from the full clear
        // above.
        ASSERT_EQ(device_->Clear(1, &r, HOST_D3DCLEAR_STENCIL, 0, 1.0f, c.start), HOST_S_OK);
        Render(HOST_D3DRS_STENCILENABLE, c.enable);
        Render(HOST_D3DRS_STENCILFUNC, c.func);
        Render(HOST_D3DRS_STENCILPASS, c.pass);
        // Drawn in black, the colour of the cleared target, so this pass changes the stencil
        // without leaving anything that could be taken for the white of the read-back.
        DrawQuad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, 0xFF000000u);
        n++;
    }
    // Read back: white where the stored value equals the expected one.
    Render(HOST_D3DRS_STENCILENABLE, 1);
    Render(HOST_D3DRS_STENCILFUNC, HOST_D3DCMP_EQUAL);
    // KEEP leaves the stored values alone while they are being read.
    Render(HOST_D3DRS_STENCILPASS, HOST_D3DSTENCILOP_KEEP);
    for (uint32_t i = 0; i < n; ++i) {
        // The reference is the expected value, so EQUAL lets the white quad through only where the
        // tile really holds it.
        Render(HOST_D3DRS_STENCILREF, cases[i].expected);
        DrawQuad(tiles.X0(i), tiles.Y0(i), tiles.X0(i) + 8, tiles.Y0(i) + 8, 0xFFFFFFFFu);
    }
    const std::vector<uint8_t> px = ReadBack();
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(Pixel(px, 128, uint32_t(tiles.CX(i)), 4), 0xFFFFFFFFu)
            << "case " << i << ": from " << cases[i].start << " expected " << cases[i].expected;
}

// Multipass depth: a second identical pass under ZFUNC EQUAL covers every
// pixel of the first, and so does one with DEPTHBIAS −1/65535 under
// LESSEQUAL.
TEST_F(D3d9PixelTest, OutputMergerSecondPassCoversTheFirst)
{
    // This test uses the back buffer and the device's depth surface, with the sizes of both equal
    // to the 64 by 64 picture.
    ASSERT_TRUE(MakeDevice(64, 64));
    DiffuseOnly();
    Render(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);
    std::mt19937 random(5);
    // Positions reach 8 pixels past the target on each side, so clipped triangles are included.
    // Depth stays between 0.05 and 0.95, away from the near and far limits, and rhw varies from
    // vertex to vertex.
    std::uniform_real_distribution<float> position(-8.0f, 72.0f), depth(0.05f, 0.95f), rhw(0.2f, 2.0f);
    std::vector<GfxColorVertex> first(3 * 40);
    // The random numbers are drawn inside a braced list, which C++ evaluates from left to right,
    // so the triangles are the same in each run.
    for (GfxColorVertex& v : first)
        v = {position(random), position(random), depth(random), rhw(random), 0xFFFF0000u};
    // Only the colour differs between the passes. The positions must stay bit for bit the same,
    // since EQUAL depends on both passes computing identical depths.
    std::vector<GfxColorVertex> second = first;
    for (GfxColorVertex& v : second)
        v.color = 0xFF00FF00u;
    ASSERT_EQ(device_->SetFVF(kFvfColor), HOST_S_OK);
    // One step of a 16-bit depth buffer, towards the viewer.
    const float bias = -1.0f / 65535.0f;
    for (const bool withBias : {false, true}) {
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0, 1.0f, 0), HOST_S_OK);
        // The previous round left its second-pass comparison behind, and EQUAL against the cleared
        // 1.0 would reject the whole first pass.
        Render(HOST_D3DRS_ZFUNC, HOST_D3DCMP_LESSEQUAL);
        Render(HOST_D3DRS_DEPTHBIAS, 0);
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 40, first.data(), sizeof(GfxColorVertex)),
                  HOST_S_OK);
        Render(HOST_D3DRS_ZFUNC, withBias ? HOST_D3DCMP_LESSEQUAL : HOST_D3DCMP_EQUAL);
        // DEPTHBIAS takes a float, but SetRenderState takes 32-bit integers, so the float's bit
        // pattern is passed.
        Render(HOST_D3DRS_DEPTHBIAS, withBias ? HostGfxFloatBits(bias) : 0);
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 40, second.data(), sizeof(GfxColorVertex)),
                  HOST_S_OK);
        const std::vector<uint8_t> px = ReadBack();
        // Any red left over is a pixel where the second pass failed against the depth of the
        // first. The green count guards against an empty picture, which would have no red either:
        // more than 1000 of the 4096 pixels must be covered.
        uint32_t red = 0, green = 0;
        for (uint32_t i = 0; i < 64 * 64; ++i) {
            red += Pixel(px, 64, i % 64, i / 64) == 0xFFFF0000u ? 1 : 0;
            green += Pixel(px, 64, i % 64, i / 64) == 0xFF00FF00u ? 1 : 0;
        }
        EXPECT_EQ(red, 0u) << (withBias ? "depth bias" : "EQUAL");
        EXPECT_GT(green, 1000u);
    }
}

// ---- Texture stages, samplers, fog -----------------------------------------------------------------

// Each texture operation (and the argument modifiers, TFACTOR, SPECULAR,
// TEMP and the DISABLE cascade) on constant inputs, against the model.
TEST_F(D3d9PixelTest, TextureStageOperations)
{
    ASSERT_TRUE(MakeDevice(128, 128));
    UseTarget(128, 128);
    const Tiles tiles {128, 8};
    // The four bytes differ from one another, so a swapped channel or a wrong alpha shows.
    const uint32_t tfactor = 0x9060A0C0u;
    Render(HOST_D3DRS_TEXTUREFACTOR, tfactor);
    // Two sets of inputs: texture, diffuse, specular; the second texture for stage 1.
    const uint32_t inputs[2][4] = {{0xC0806040u, 0x8040C0FFu, 0x60302010u, 0xFF20E060u},
                                   {0x30F0A010u, 0xE0205090u, 0xA0C04080u, 0x7090B0D0u}};
    D3dRef<IHostTexture9> tex0[2], tex1[2];
    for (int i = 0; i < 2; ++i) {
        // All four texels are the same colour, so the lookup gives the same value whatever the
        // coordinate or filter, and the test is about the stage arithmetic alone.
        tex0[i].p = MakeTexture(2, 2, std::vector<uint32_t>(4, inputs[i][0]));
        tex1[i].p = MakeTexture(2, 2, std::vector<uint32_t>(4, inputs[i][3]));
    }
    struct StageCase {
        uint32_t colorop, colorarg1, colorarg2, alphaop, alphaarg1, alphaarg2, resultarg;
    };
    // Short names for the argument codes, to keep the table below readable. CMP and REP are
    // modifier bits that are combined with an argument.
    const uint32_t T = HOST_D3DTA_TEXTURE, D = HOST_D3DTA_DIFFUSE, C = HOST_D3DTA_CURRENT, F = HOST_D3DTA_TFACTOR,
                   S = HOST_D3DTA_SPECULAR, M = HOST_D3DTA_TEMP, CMP = HOST_D3DTA_COMPLEMENT,
                   REP = HOST_D3DTA_ALPHAREPLICATE;
    // arg0 is the third argument, which MULTIPLYADD and LERP read. It is shared by the stages of a
    // case, for colour and alpha alike.
    struct Case {
        std::vector<StageCase> stages;
        uint32_t arg0;
    };
    std::vector<Case> cases;
    // Every operation but the bump ones, with (texture, diffuse) as arguments.
    for (uint32_t op = HOST_D3DTOP_SELECTARG1; op <= HOST_D3DTOP_LERP; ++op) {
        // The bump operations change the next stage's coordinates and do not produce a colour, so
        // they have a test of their own.
        if (op == HOST_D3DTOP_BUMPENVMAP || op == HOST_D3DTOP_BUMPENVMAPLUMINANCE)
            continue;
        cases.push_back({{{op, T, D, op, T, D, C}}, F});
    }
    // COMPLEMENT turns an argument into one minus its value, here for colour and for alpha.
    cases.push_back({{{HOST_D3DTOP_MODULATE, T | CMP, D, HOST_D3DTOP_ADD, T | CMP, D, C}}, F});
    // ALPHAREPLICATE copies the argument's alpha to its colour channels. The alpha side combines
    // both modifiers, which gives one minus the diffuse alpha.
    cases.push_back({{{HOST_D3DTOP_SELECTARG1, T | REP, D, HOST_D3DTOP_SELECTARG1, D | REP | CMP, D, C}}, F});
    cases.push_back({{{HOST_D3DTOP_MODULATE, F, S, HOST_D3DTOP_SUBTRACT, F, S, C}}, F});
    // MULTIPLYADD is arg0 + arg1 × arg2, and LERP is arg0 × arg1 + (1 − arg0) × arg2. The third
    // argument is a complemented texture, so modifiers are tested in that position too.
    cases.push_back({{{HOST_D3DTOP_MULTIPLYADD, D, S, HOST_D3DTOP_LERP, D, S, C}}, T | CMP});
    // Stage 0 into TEMP, stage 1 the diffuse colour, stage 2 adds TEMP to it.
    cases.push_back({{{HOST_D3DTOP_MODULATE, T, D, HOST_D3DTOP_SELECTARG1, T, D, M},
                      {HOST_D3DTOP_SELECTARG1, S, C, HOST_D3DTOP_SELECTARG2, S, C, C},
                      {HOST_D3DTOP_ADD, M, C, HOST_D3DTOP_ADD, M, C, C}},
                     F});
    // Two stages with both textures; the second blends by its texture alpha.
    cases.push_back({{{HOST_D3DTOP_MODULATE, T, D, HOST_D3DTOP_MODULATE, T, D, C},
                      {HOST_D3DTOP_BLENDTEXTUREALPHA, T, C, HOST_D3DTOP_ADDSMOOTH, T, C, C}},
                     F});
    // PREMODULATE multiplies its argument by the texture of the next stage. The second stage
    // therefore just hands on the current colour with SELECTARG2, leaving the product visible.
    cases.push_back({{{HOST_D3DTOP_PREMODULATE, D, D, HOST_D3DTOP_PREMODULATE, D, D, C},
                      {HOST_D3DTOP_SELECTARG2, T, C, HOST_D3DTOP_SELECTARG2, T, C, C}},
                     F});
    // The DISABLE cascade: stage 0 disabled passes the diffuse colour and
    // nothing after it runs; ALPHAOP DISABLE keeps the current alpha.
    cases.push_back({{{HOST_D3DTOP_DISABLE, T, D, HOST_D3DTOP_SELECTARG1, T, D, C},
                      {HOST_D3DTOP_SELECTARG1, F, C, HOST_D3DTOP_SELECTARG1, F, C, C}},
                     F});
    // With ALPHAOP disabled in stage 0 the current alpha is still the diffuse alpha, although the
    // colour comes from the texture.
    cases.push_back({{{HOST_D3DTOP_SELECTARG1, T, D, HOST_D3DTOP_DISABLE, T, D, C}}, F});
    // The same for a later stage: the colour gets the second texture added, while the alpha stays
    // the specular alpha chosen by stage 0.
    cases.push_back({{{HOST_D3DTOP_SELECTARG1, S, D, HOST_D3DTOP_SELECTARG1, S, D, C},
                      {HOST_D3DTOP_ADD, T, C, HOST_D3DTOP_DISABLE, T, C, C}},
                     F});
    std::vector<ModelCheck> checks;
    uint32_t n = 0;
    for (const Case& c : cases) {
        // Running each case with two sets of inputs makes it unlikely that a wrong formula happens
        // to give the right colour.
        for (int set = 0; set < 2; ++set) {
            ASSERT_EQ(device_->SetTexture(0, tex0[set].get()), HOST_S_OK);
            ASSERT_EQ(device_->SetTexture(1, tex1[set].get()), HOST_S_OK);
            ModelCheck m;
            // Device states and the model's description are written side by side from the same
            // StageCase, so they cannot drift apart. Three stages are handled because the longest
            // case, the one with TEMP, has three.
            for (uint32_t s = 0; s < 3; ++s) {
                if (s >= c.stages.size()) {
                    // Stage states persist from case to case, so unused stages are disabled
                    // explicitly; otherwise the stages of a longer case would go on working on a
                    // shorter one.
                    Stage(s, HOST_D3DTSS_COLOROP, HOST_D3DTOP_DISABLE);
                    Stage(s, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_DISABLE);
                    continue;
                }
                const StageCase& st = c.stages[s];
                Stage(s, HOST_D3DTSS_COLOROP, st.colorop);
                Stage(s, HOST_D3DTSS_COLORARG1, st.colorarg1);
                Stage(s, HOST_D3DTSS_COLORARG2, st.colorarg2);
                Stage(s, HOST_D3DTSS_COLORARG0, c.arg0);
                Stage(s, HOST_D3DTSS_ALPHAOP, st.alphaop);
                Stage(s, HOST_D3DTSS_ALPHAARG1, st.alphaarg1);
                Stage(s, HOST_D3DTSS_ALPHAARG2, st.alphaarg2);
                Stage(s, HOST_D3DTSS_ALPHAARG0, c.arg0);
                Stage(s, HOST_D3DTSS_RESULTARG, st.resultarg);
                // By default stage s reads coordinate set s, but these vertices carry a single
                // set, so each stage is pointed at set 0.
                Stage(s, HOST_D3DTSS_TEXCOORDINDEX, 0);
                m.stages.push_back(JsonObject({{"colorop", st.colorop},
                                               {"colorarg1", st.colorarg1},
                                               {"colorarg2", st.colorarg2},
                                               {"colorarg0", c.arg0},
                                               {"alphaop", st.alphaop},
                                               {"alphaarg1", st.alphaarg1},
                                               {"alphaarg2", st.alphaarg2},
                                               {"alphaarg0", c.arg0},
                                               {"resultarg", st.resultarg}}));
            }
            // Operation 1 is DISABLE and ends the model's list of stages.
            if (c.stages.size() < 3)
                m.stages.push_back(JsonObject({{"colorop", 1}}));
            const float x0 = tiles.X0(n), y0 = tiles.Y0(n);
            // The quad is written out by hand because this vertex format carries a specular
            // colour. Both triangles are clockwise, so the default culling keeps them.
            const GfxSpecVertex quad[6] = {
                {x0, y0, 0, 1, inputs[set][1], inputs[set][2], 0.25f, 0.25f},
                {x0 + 8, y0, 0, 1, inputs[set][1], inputs[set][2], 0.75f, 0.25f},
                {x0, y0 + 8, 0, 1, inputs[set][1], inputs[set][2], 0.25f, 0.75f},
                {x0 + 8, y0, 0, 1, inputs[set][1], inputs[set][2], 0.75f, 0.25f},
                {x0 + 8, y0 + 8, 0, 1, inputs[set][1], inputs[set][2], 0.75f, 0.75f},
                {x0, y0 + 8, 0, 1, inputs[set][1], inputs[set][2], 0.25f, 0.75f}};
            ASSERT_EQ(device_->SetFVF(kFvfSpec), HOST_S_OK);
            ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, quad, sizeof quad[0]), HOST_S_OK);
            // n counts tiles and each case takes two, so n / 2 is the index into the list of
            // cases. That is the number to look up when the model reports a failure.
            m.name = "stage case " + std::to_string(n / 2) + " inputs " + std::to_string(set);
            m.Quad(x0, y0, x0 + 8, y0 + 8, inputs[set][1], inputs[set][2], 0.25f, 0.25f, 0.75f, 0.75f);
            m.textures = {{0, TextureJson(tex0[set].get(), "A8R8G8B8", "")},
                          {1, TextureJson(tex1[set].get(), "A8R8G8B8", "")}};
            m.render = JsonObject({{"tfactor", tfactor}});
            m.tol = 2;
            checks.push_back(m);
            n++;
        }
    }
    // An unbound texture reads (0, 0, 0, 1).
    ASSERT_EQ(device_->SetTexture(0, nullptr), HOST_S_OK);
    // Stage 0 still has the operations, arguments and result register of the last case, so each
    // one that matters is set again.
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    Stage(0, HOST_D3DTSS_COLORARG1, T);
    Stage(0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_SELECTARG1);
    Stage(0, HOST_D3DTSS_ALPHAARG1, T);
    Stage(0, HOST_D3DTSS_RESULTARG, C);
    Stage(1, HOST_D3DTSS_COLOROP, HOST_D3DTOP_DISABLE);
    // The vertex alpha of 0x80 differs from the expected 0xFF, so falling back to the diffuse
    // colour would be noticed.
    DrawQuad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, 0x80FFFFFFu);
    ModelCheck unbound;
    unbound.name = "unbound texture";
    unbound.Quad(tiles.X0(n), tiles.Y0(n), tiles.X0(n) + 8, tiles.Y0(n) + 8, 0x80FFFFFFu);
    unbound.stages = {JsonObject({{"colorop", 2}, {"colorarg1", 2}, {"alphaop", 2}, {"alphaarg1", 2}}),
                      JsonObject({{"colorop", 1}})};
    checks.push_back(unbound);
    n++;
    // 23 single operations and 10 combined cases with two inputs each, plus the unbound texture,
    // take 67 of the 256 tiles.
    ASSERT_LE(n, 256u);
    const std::vector<uint8_t> px = ReadTarget();
    for (uint32_t i = 0; i < n; ++i)
        checks[i].Sample(px, 128, tiles.CX(i), tiles.CY(i));
    // The last tile is also compared exactly: black with full alpha, without the model's
    // tolerance.
    EXPECT_EQ(Pixel(px, 128, uint32_t(tiles.CX(n - 1)), uint32_t(tiles.CY(n - 1))), 0xFF000000u);
    ExpectModel(checks);
}

// BUMPENVMAP with a V8U8 map and BUMPENVMAT (0.5, 0, 0, 0.5) moves stage 1's
// lookup, and the bump stage passes the current colour on; texture ×
// diffuse blended with SRCALPHA/INVSRCALPHA over white.
TEST_F(D3d9PixelTest, BumpMappingAndBlendedTexture)
{
    ASSERT_TRUE(MakeDevice(64, 64));
    UseTarget(64, 64);
    D3dRef<IHostTexture9> bump;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, HOST_D3DFMT_V8U8, HOST_D3DPOOL_MANAGED, &bump, nullptr), HOST_S_OK);
    HostD3dLockedRect lr {};
    ASSERT_EQ(bump->LockRect(0, &lr, nullptr, 0), HOST_S_OK);
    // Offsets of both signs and of very different sizes, up to the format's limits of 127 and
    // −127.
    const int8_t du[4] = {64, -96, 20, 127}, dv[4] = {-32, 48, -127, 10};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // A V8U8 texel is two signed bytes, the u offset first and then v; rows are found by
            // the pitch in bytes.
            int8_t* t = reinterpret_cast<int8_t*>(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch)) + 2 * x;
            t[0] = du[(x + y) % 4];
            t[1] = dv[(x + 2 * y) % 4];
        }
    ASSERT_EQ(bump->UnlockRect(0), HOST_S_OK);
    D3dRef<IHostTexture9> gradient;
    // In spite of its name this texture is random: neighbouring texels have nothing in common, so
    // a lookup that moves by even one texel is very likely to show.
    gradient.p = MakeTexture(16, 16, RandomTexels(16 * 16, 3));
    ASSERT_EQ(device_->SetTexture(0, bump.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetTexture(1, gradient.get()), HOST_S_OK);
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_BUMPENVMAP);
    // The matrix elements are floats passed as bit patterns. With 0.5 on the diagonal a du of 64,
    // about half of full scale, moves the lookup by roughly 0.25 of the texture, that is 4 of its
    // 16 texels.
    Stage(0, HOST_D3DTSS_BUMPENVMAT00, HostGfxFloatBits(0.5f));
    Stage(0, HOST_D3DTSS_BUMPENVMAT01, 0);
    Stage(0, HOST_D3DTSS_BUMPENVMAT10, 0);
    Stage(0, HOST_D3DTSS_BUMPENVMAT11, HostGfxFloatBits(0.5f));
    Stage(1, HOST_D3DTSS_COLOROP, HOST_D3DTOP_MODULATE);
    Stage(1, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE);
    // The bump stage hands on the current colour unchanged, which after stage 0 is the diffuse
    // colour, so this multiplies the moved lookup by it.
    Stage(1, HOST_D3DTSS_COLORARG2, HOST_D3DTA_CURRENT);
    // The alpha is taken from the texture without the diffuse colour, so it identifies the texel
    // that was read. The count of moved lookups below relies on this.
    Stage(1, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_SELECTARG1);
    Stage(1, HOST_D3DTSS_ALPHAARG1, HOST_D3DTA_TEXTURE);
    // Stage 1 must share coordinate set 0 with the bump map; the vertices have no second set.
    Stage(1, HOST_D3DTSS_TEXCOORDINDEX, 0);
    const uint32_t diffuse = 0xFFFFC080u;
    DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f, diffuse);
    std::vector<uint8_t> px = ReadTarget();
    ModelCheck m;
    m.name = "bump";
    m.Quad(-0.5f, -0.5f, 63.5f, 63.5f, diffuse);
    m.textures = {{0, TextureJson(bump.get(), "V8U8", "")}, {1, TextureJson(gradient.get(), "A8R8G8B8", "")}};
    m.stages = {JsonObject({{"colorop", HOST_D3DTOP_BUMPENVMAP}}),
                JsonObject({{"colorop", 4}, {"colorarg1", 2}, {"colorarg2", 1}, {"alphaop", 2}, {"alphaarg1", 2}})};
    m.tol = 2;
    // BUMPENVMAT as a list.
    m.stages[0].insert(m.stages[0].size() - 1, ",\"bumpenvmat\":[0.5,0,0,0.5]");
    m.SampleGrid(px, 64, 2, 1, 64, 64, 5);
    // The lookups really moved: most pixels show another texel's alpha than
    // the unbumped lookup would.
    uint32_t moved = 0;
    // A check that does not need the model: if bumping did nothing in both, they would still agree
    // with each other. The points are 4 pixels apart, the size of one texel, so they visit each of
    // the 256 texels once.
    for (int32_t y = 0; y < 64; y += 4)
        for (int32_t x = 0; x < 64; x += 4) {
            // Seed and count have to match those used for the texture above. Pixel (x, y) without
            // bumping shows texel (x / 4, y / 4).
            const uint32_t unbumped = RandomTexels(16 * 16, 3)[size_t(y / 4) * 16 + size_t(x / 4)];
            moved += (Pixel(px, 64, uint32_t(x), uint32_t(y)) >> 24) != (unbumped >> 24) ? 1 : 0;
        }
    EXPECT_GT(moved, 128u);

    // Texture × diffuse over white: texels at alpha 0x80.
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_MODULATE);
    Stage(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE);
    Stage(0, HOST_D3DTSS_COLORARG2, HOST_D3DTA_DIFFUSE);
    Stage(0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_MODULATE);
    Stage(0, HOST_D3DTSS_ALPHAARG1, HOST_D3DTA_TEXTURE);
    Stage(0, HOST_D3DTSS_ALPHAARG2, HOST_D3DTA_DIFFUSE);
    // Without this, stage 1 would go on multiplying by its texture argument, which is unbound from
    // here on.
    Stage(1, HOST_D3DTSS_COLOROP, HOST_D3DTOP_DISABLE);
    Stage(1, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_DISABLE);
    std::vector<uint32_t> half = RandomTexels(4 * 4, 9);
    // A fixed alpha of 0x80 makes the blend about half texture and half white, while the colours
    // stay random.
    for (uint32_t& t : half)
        t = (t & 0x00FFFFFFu) | 0x80000000u;
    D3dRef<IHostTexture9> translucent;
    translucent.p = MakeTexture(4, 4, half);
    ASSERT_EQ(device_->SetTexture(0, translucent.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetTexture(1, nullptr), HOST_S_OK);
    Render(HOST_D3DRS_ALPHABLENDENABLE, 1);
    Render(HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_SRCALPHA);
    Render(HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_INVSRCALPHA);
    // White becomes the destination colour that the model gets as dest below.
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), HOST_S_OK);
    DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFC08040u);
    px = ReadTarget();
    ModelCheck b;
    b.name = "texture x diffuse over white";
    b.Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFC08040u);
    b.dest = 0xFFFFFFFFu;
    b.textures = {{0, TextureJson(translucent.get(), "A8R8G8B8", "")}};
    b.stages = {JsonObject({{"colorop", 4}, {"colorarg1", 2}, {"colorarg2", 0}, {"alphaop", 4}, {"alphaarg1", 2}, {"alphaarg2", 0}})};
    // 5 and 6 are the numeric values of SRCALPHA and INVSRCALPHA.
    b.render = JsonObject({{"alphablendenable", 1}, {"srcblend", 5}, {"destblend", 6}});
    b.tol = 2;
    b.SampleGrid(px, 64, 5, 3, 64, 64, 16);
    ExpectModel({m, b});
}

// Samplers: the five address modes with point and linear filtering on a
// 4×4 texture drawn over coordinates −1.25 … 2.25.
TEST_F(D3d9PixelTest, SamplerAddressingAndFilters)
{
    ASSERT_TRUE(MakeDevice(64, 64));
    UseTarget(64, 64);
    D3dRef<IHostTexture9> texture;
    texture.p = MakeTexture(4, 4, RandomTexels(16, 21));
    ASSERT_EQ(device_->SetTexture(0, texture.get()), HOST_S_OK);
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    // A colour with all channels different and an alpha below one, so that BORDER can be told
    // apart from the cleared target and its channels cannot be swapped unnoticed.
    const uint32_t border = 0x80FF4020u;
    Sampler(0, HOST_D3DSAMP_BORDERCOLOR, border);
    // Below GL 4.4 (no mirror-clamp-to-edge) MIRRORONCE is drawn as MIRROR.
    const bool mirrorOnce = HostD3d9DeviceCore(device_)->features.mirrorClampToEdge;
    std::vector<ModelCheck> checks;
    for (uint32_t mode = HOST_D3DTADDRESS_WRAP; mode <= HOST_D3DTADDRESS_MIRRORONCE; ++mode) {
        // The device always gets the requested mode. Only the model is told MIRROR when the
        // fallback is in use, so the comparison follows what can really be drawn.
        const uint32_t drawn = mode == HOST_D3DTADDRESS_MIRRORONCE && !mirrorOnce ? HOST_D3DTADDRESS_MIRROR : mode;
        for (const uint32_t filter : {HOST_D3DTEXF_POINT, HOST_D3DTEXF_LINEAR}) {
            // The mode is set for u and v alike, so the corners of the picture test both
            // directions at once.
            Sampler(0, HOST_D3DSAMP_ADDRESSU, mode);
            Sampler(0, HOST_D3DSAMP_ADDRESSV, mode);
            Sampler(0, HOST_D3DSAMP_MINFILTER, filter);
            Sampler(0, HOST_D3DSAMP_MAGFILTER, filter);
            ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
            // The range spans 3.5 repeats, or 14 texels over 64 pixels. It goes past −1 and past 2
            // because MIRRORONCE and MIRROR agree between −1 and 1 and differ only beyond that.
            DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu, -1.25f, -1.25f, 2.25f, 2.25f);
            const std::vector<uint8_t> px = ReadTarget();
            ModelCheck m;
            m.name = "address " + std::to_string(mode) + " filter " + std::to_string(filter);
            m.Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu, 0, -1.25f, -1.25f, 2.25f, 2.25f);
            m.textures = {{0, TextureJson(texture.get(), "A8R8G8B8",
                                          "\"addressU\":" + std::to_string(drawn) + ",\"addressV\":" +
                                              std::to_string(drawn) + ",\"border\":" + std::to_string(border) +
                                              ",\"mag\":" + std::to_string(filter) + ",\"min\":" +
                                              std::to_string(filter))}};
            m.stages = {JsonObject({{"colorop", 2}, {"colorarg1", 2}})};
            // Point filtering returns a stored texel, so it must match exactly; linear filtering
            // rounds its weights and gets a small tolerance.
            m.tol = filter == HOST_D3DTEXF_POINT ? 0 : 2;
            m.SampleGrid(px, 64, 2, 1, 64, 64, 6);
            checks.push_back(m);
        }
    }
    ExpectModel(checks);
}

// Mip selection: MIPMAPLODBIAS ±0.5 moves the point-mip level, SetLOD(2)
// makes level 2 the first one used, MINFILTER ANISOTROPIC filters linearly.
TEST_F(D3d9PixelTest, SamplerMipLevels)
{
    ASSERT_TRUE(MakeDevice(64, 64));
    UseTarget(64, 64);
    // Each level one colour of its own.
    const uint32_t levelColors[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    D3dRef<IHostTexture9> texture;
    ASSERT_EQ(device_->CreateTexture(32, 32, 6, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture, nullptr),
              HOST_S_OK);
    for (uint32_t level = 0; level < 6; ++level) {
        HostD3dLockedRect lr {};
        ASSERT_EQ(texture->LockRect(level, &lr, nullptr, 0), HOST_S_OK);
        const uint32_t size = 32u >> level;
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch))[x] =
                    levelColors[level];
        ASSERT_EQ(texture->UnlockRect(level), HOST_S_OK);
    }
    ASSERT_EQ(device_->SetTexture(0, texture.get()), HOST_S_OK);
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG1);
    // A point mip filter uses the nearest single level, so no colours are mixed and the check
    // shows a clear change from one level to the next.
    Sampler(0, HOST_D3DSAMP_MIPFILTER, HOST_D3DTEXF_POINT);
    std::vector<ModelCheck> checks;
    // Quads of 27 and 19 pixels: LOD about 0.25 and 0.75.
    for (const float size : {27.0f, 19.0f}) {
        // The LOD is log2(32 / size), and the bias is added before rounding. For 27 pixels 0.25
        // becomes −0.25, 0.25 and 0.75, so levels 0, 0 and 1; for 19 pixels 0.75 becomes 0.25,
        // 0.75 and 1.25, so levels 0, 1 and 1.
        for (const float bias : {-0.5f, 0.0f, 0.5f}) {
            Sampler(0, HOST_D3DSAMP_MIPMAPLODBIAS, HostGfxFloatBits(bias));
            ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
            DrawQuad(0, 0, size, size, 0xFFFFFFFFu);
            const std::vector<uint8_t> px = ReadTarget();
            ModelCheck m;
            m.name = "size " + std::to_string(size) + " bias " + std::to_string(bias);
            m.Quad(0, 0, size, size, 0xFFFFFFFFu);
            m.textures = {{0, TextureJson(texture.get(), "A8R8G8B8",
                                          "\"mip\":1,\"lodBias\":" + std::to_string(bias))}};
            m.stages = {JsonObject({{"colorop", 2}, {"colorarg1", 2}})};
            // The points (5, 6), (9, 10) and (13, 14) lie inside the smaller quad too.
            for (const int32_t p : {5, 9, 13})
                m.Sample(px, 64, p, p + 1);
            checks.push_back(m);
        }
    }
    // The bias must be back at zero before SetLOD is tested, or it could shift the level as well.
    Sampler(0, HOST_D3DSAMP_MIPMAPLODBIAS, 0);
    // SetLOD(2) on a managed texture: drawn one to one, level 2 shows.
    EXPECT_EQ(texture->SetLOD(2), 0u);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    // 32 texels on 32 pixels would use level 0, so the colour of level 2 can only come from the
    // limit.
    DrawQuad(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFFu);
    std::vector<uint8_t> px = ReadTarget();
    EXPECT_EQ(Pixel(px, 64, 10, 10), levelColors[2]);
    EXPECT_EQ(texture->SetLOD(0), 2u);
    // ANISOTROPIC minification is accepted and filters as LINEAR does.
    D3dRef<IHostTexture9> detail;
    // A single pattern of random texels replaces the coloured levels, because filtering inside one
    // level is the subject now.
    detail.p = MakeTexture(16, 16, RandomTexels(256, 17));
    ASSERT_EQ(device_->SetTexture(0, detail.get()), HOST_S_OK);
    Sampler(0, HOST_D3DSAMP_MIPFILTER, HOST_D3DTEXF_NONE);
    Sampler(0, HOST_D3DSAMP_MINFILTER, HOST_D3DTEXF_ANISOTROPIC);
    Sampler(0, HOST_D3DSAMP_MAXANISOTROPY, 4);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    // 16 texels on 12 pixels shrink the texture, so the MINFILTER applies. The scale is the same
    // both ways, so there is no anisotropy to work on and the result should equal linear
    // filtering.
    DrawQuad(0, 0, 12, 12, 0xFFFFFFFFu);
    px = ReadTarget();
    ModelCheck a;
    a.name = "anisotropic";
    a.Quad(0, 0, 12, 12, 0xFFFFFFFFu);
    a.textures = {{0, TextureJson(detail.get(), "A8R8G8B8", "\"min\":3")}};
    a.stages = {JsonObject({{"colorop", 2}, {"colorarg1", 2}})};
    a.tol = 2;
    a.SampleGrid(px, 64, 1, 1, 12, 12, 3);
    checks.push_back(a);
    ExpectModel(checks);
}

// Fog of pre-transformed vertices comes from the specular alpha: 0.25
// leaves a quarter of the colour; without a specular colour there is no fog.
TEST_F(D3d9PixelTest, FogFromSpecularAlpha)
{
    ASSERT_TRUE(MakeDevice(32, 16));
    UseTarget(32, 16);
    DiffuseOnly();
    // DiffuseOnly keeps textures out of it, so the colours read below are the diffuse colour mixed
    // with the fog colour and nothing else.
    Render(HOST_D3DRS_FOGENABLE, 1);
    Render(HOST_D3DRS_FOGCOLOR, 0xFF2040F0u);
    const uint32_t diffuse = 0xFFF0C080u, specular = 0x40000000u;   // fog factor 64/255
    const GfxSpecVertex fogged[6] = {{0, 0, 0, 1, diffuse, specular, 0, 0},   {16, 0, 0, 1, diffuse, specular, 0, 0},
                                     {0, 16, 0, 1, diffuse, specular, 0, 0},  {16, 0, 0, 1, diffuse, specular, 0, 0},
                                     {16, 16, 0, 1, diffuse, specular, 0, 0}, {0, 16, 0, 1, diffuse, specular, 0, 0}};
    ASSERT_EQ(device_->SetFVF(kFvfSpec), HOST_S_OK);
    // The result is factor × diffuse + (1 − factor) × fog colour. For red that is 0x20 + 64/255 ×
    // (0xF0 − 0x20), about 84.
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, fogged, sizeof fogged[0]), HOST_S_OK);
    // Fog is still enabled for this draw. A vertex without a specular colour counts as having
    // factor one, so the diffuse colour must come through unchanged.
    DrawQuad(16, 0, 32, 16, diffuse);   // FVF 0x144: no specular colour
    const std::vector<uint8_t> px = ReadTarget();
    ModelCheck f;
    f.name = "fog from specular alpha";
    f.Quad(0, 0, 16, 16, diffuse, specular);
    f.stages = {JsonObject({{"colorop", 2}, {"colorarg1", 0}, {"alphaop", 2}, {"alphaarg1", 0}})};
    f.render = JsonObject({{"fogenable", 1}, {"fogcolor", 0xFF2040F0u}});
    f.tol = 2;
    f.Sample(px, 32, 8, 8);
    // Starting from a copy keeps the fog states identical. The copied triangles, points and
    // sampled colours belong to the left quad and have to be cleared before the right one is
    // added.
    ModelCheck none = f;
    none.name = "no specular, no fog";
    none.triangles.clear();
    none.Quad(16, 0, 32, 16, diffuse);
    none.hasSpecular = false;
    none.points.clear();
    none.got.clear();
    none.Sample(px, 32, 24, 8);
    // A quarter of the red channel's distance to the fog colour is left.
    const double red = px[(8 * 32 + 8) * 4];
    // Solves the fog formula for the factor, so it is checked independently of the model.
    EXPECT_NEAR((red - 0x20) / (0xF0 - 0x20), 64.0 / 255.0, 2.0 / 255.0);
    ExpectModel({f, none});
}

// ---- End to end ---------------------------------------------------------------------------------

// The performance display's shapes at 800×600 as it draws them, every draw
// from user memory: the graph's outline and 9 grid lines as a line list
// (FVF 0x44, stride 20), a value line as a line strip, and 128×16 labels
// from managed A8R8G8B8 text textures (FVF 0x144, stride 28) blended over
// the frame. The frame is captured to PNG; the model checks the line
// interiors and the label texels in the file.
TEST_F(D3d9PixelTest, PerformanceDisplayShapes)
{
    ASSERT_TRUE(MakeDevice(800, 600));
    const uint32_t W = 800, H = 600;
    // The layout for 800 by 600: the graph is 60 percent of the height, 360, and centred, which
    // leaves 120 above it. The three ASSERTs pin the results because the rectangle for the value
    // line near the end is written as plain numbers.
    const uint32_t left = 4, right = (W - 192) + 4, g = H * 60 / 100, top = (H - g) / 2, bottom = top + g;
    ASSERT_EQ(right, 612u);
    ASSERT_EQ(top, 120u);
    ASSERT_EQ(bottom, 480u);
    const uint32_t background = 0xFF203040u, white = 0xFFFFFFFFu, grid = 0xFF7F7F7Fu;
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, background, 1.0f, 0), HOST_S_OK);
    ASSERT_EQ(device_->BeginScene(), HOST_S_OK);
    Render(HOST_D3DRS_ZENABLE, 0);
    Render(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE);

    // Lines: the outline, then the grid.
    std::vector<std::array<int64_t, 5>> segments = {{left, top, right, top, white},
                                                    {right, top, right, bottom, white},
                                                    {right, bottom, left, bottom, white},
                                                    {left, bottom, left, top, white}};
    // The lines are a tenth of the graph's height apart, 36 pixels, and run from y = 156 to 444.
    // They start at left + 1 so as not to draw over the outline's left edge.
    for (uint32_t k = 1; k <= 9; ++k) {
        const int64_t y = top + k * (bottom - top) / 10;
        segments.push_back({left + 1, y, right, y, grid});
    }
    // The four outline segments come first, so index 4 is the first grid line and index 12 the
    // ninth.
    EXPECT_EQ(segments[4][1], 156);
    EXPECT_EQ(segments[12][1], 444);
    std::vector<GfxColorVertex> lines;
    for (const auto& s : segments) {
        lines.push_back({float(s[0]), float(s[1]), 0, 1, uint32_t(s[4])});
        lines.push_back({float(s[2]), float(s[3]), 0, 1, uint32_t(s[4])});
    }
    // The second argument is the current colour by default, which in stage 0 is the diffuse
    // colour, so the lines show their vertex colour with no texture bound.
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG2);
    Stage(0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_SELECTARG2);
    ASSERT_EQ(device_->SetTexture(0, nullptr), HOST_S_OK);
    ASSERT_EQ(device_->SetFVF(kFvfColor), HOST_S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_LINELIST, uint32_t(segments.size()), lines.data(), 20), HOST_S_OK);
    // A value line: (W − 192)/2 points, x = 4 + 2j, kept above the first
    // grid line (it is drawn over the outline's left edge).
    std::vector<GfxColorVertex> strip;
    // 304 points with x from 4 to 610 and y from 125 to 149, which stays above the first grid line
    // at 156.
    for (uint32_t j = 0; j < (W - 192) / 2; ++j)
        strip.push_back({float(4 + 2 * j), float(top + 5 + (j * 7) % 25), 0, 1, 0xFFFF8000u});
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_LINESTRIP, uint32_t(strip.size() - 1), strip.data(), 20), HOST_S_OK);

    // Labels: white text whose alpha is the glyph coverage; a title texture
    // of 3 rows (64 high) and a legend texture of 3 rows.
    std::mt19937 random(13);
    const auto text = [&](uint32_t rows) {
        // The smallest of the heights 16, 32, 64 and 256 that holds the rows; three rows need 48
        // lines and get 64.
        const uint32_t height = rows * 16 <= 16 ? 16 : rows * 16 <= 32 ? 32 : rows * 16 <= 64 ? 64 : 256;
        std::vector<uint32_t> texels(128 * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < 128; ++x) {
                const uint32_t coverage = (y % 16 >= 3 && y % 16 < 13 && (x / 3 + y / 5) % 4 != 0) ? random() & 0xFF : 0;
                texels[size_t(y) * 128 + x] = coverage << 24 | 0x00FFFFFFu;
            }
        return std::make_pair(height, texels);
    };
    // Both calls draw from the same generator, so the two textures have different contents and
    // binding the wrong one shows.
    const auto titleText = text(3), legendText = text(3);
    D3dRef<IHostTexture9> title, legend;
    title.p = MakeTexture(128, titleText.first, titleText.second);
    legend.p = MakeTexture(128, legendText.first, legendText.second);
    struct Label {
        IHostTexture9* texture;
        uint32_t height, row;
        float x, y;
        uint32_t color;
    };
    const uint32_t lineColors[3] = {0xFFFF8000u, 0xFF00FF80u, 0xFF8080FFu};
    const float legendLeft = float(W - 124), legendTop = float(top);
    // The title rows land at (5, 104), (677, 104) and (677, 172), and the legend rows at x = 678
    // with y = 120, 136 and 152. None of them overlaps another label or a line of the graph, which
    // is why the model can take the plain background as destination for all of them.
    std::vector<Label> labels = {{title.get(), titleText.first, 0, float(left + 1), float(top) - 16, white},
                                 {title.get(), titleText.first, 1, legendLeft + 1, legendTop - 16, white},
                                 {title.get(), titleText.first, 2, legendLeft + 1, legendTop + 48 + 20 - 16, white}};
    for (uint32_t i = 0; i < 3; ++i)
        labels.push_back({legend.get(), legendText.first, i, legendLeft + 2, legendTop + 16 * float(i), lineColors[i]});
    // The texels are white, so the product has the label's own colour, and its alpha is the glyph
    // coverage times the colour's full alpha.
    Stage(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_MODULATE);
    Stage(0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_TEXTURE);
    Stage(0, HOST_D3DTSS_COLORARG2, HOST_D3DTA_DIFFUSE);
    Stage(0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_MODULATE);
    Stage(0, HOST_D3DTSS_ALPHAARG1, HOST_D3DTA_TEXTURE);
    Stage(0, HOST_D3DTSS_ALPHAARG2, HOST_D3DTA_DIFFUSE);
    Render(HOST_D3DRS_ALPHABLENDENABLE, 1);
    Render(HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_SRCALPHA);
    Render(HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_INVSRCALPHA);
    std::vector<ModelCheck> checks;
    for (const Label& l : labels) {
        // Each label shows one 16-line row of its texture: row 1 of a 64-line texture runs from v
        // = 0.25 to 0.5.
        const float v0 = float(l.row * 16) / float(l.height), v1 = float((l.row + 1) * 16) / float(l.height);
        const GfxTexVertex quad[6] = {{l.x, l.y, 0, 1, l.color, 0, v0},          {l.x + 128, l.y, 0, 1, l.color, 1, v0},
                                      {l.x, l.y + 16, 0, 1, l.color, 0, v1},     {l.x + 128, l.y, 0, 1, l.color, 1, v0},
                                      {l.x + 128, l.y + 16, 0, 1, l.color, 1, v1}, {l.x, l.y + 16, 0, 1, l.color, 0, v1}};
        ASSERT_EQ(device_->SetTexture(0, l.texture), HOST_S_OK);
        ASSERT_EQ(device_->SetFVF(kFvfTex), HOST_S_OK);
        // The stride of 28 is four floats of position, the colour and two texture coordinates.
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 2, quad, 28), HOST_S_OK);
        ModelCheck m;
        m.name = "label row " + std::to_string(l.row);
        m.Quad(l.x, l.y, l.x + 128, l.y + 16, l.color, 0, 0, v0, 1, v1);
        m.dest = background;
        m.destAlpha = false;
        m.textures = {{0, TextureJson(l.texture, "A8R8G8B8", "")}};
        m.stages = {JsonObject({{"colorop", 4}, {"colorarg1", 2}, {"colorarg2", 0}, {"alphaop", 4}, {"alphaarg1", 2}, {"alphaarg2", 0}})};
        m.render = JsonObject({{"alphablendenable", 1}, {"srcblend", 5}, {"destblend", 6}});
        m.tol = 2;
        // (The legend's labels reach past the right edge, as the display lays them out.)
        for (int32_t y = 0; y < 16; y += 3)
            for (int32_t x = 0; x < 128 && int32_t(l.x) + x < int32_t(W); x += 7)
                m.points.push_back({int32_t(l.x) + x, int32_t(l.y) + y});
        checks.push_back(m);
    }
    ASSERT_EQ(device_->EndScene(), HOST_S_OK);

    // The process number in the name keeps test runs that share the directory from overwriting
    // each other's capture.
    const std::string path = std::string(KV_BINARY_DIR) + "/performance-display-" + std::to_string(getpid()) + ".png";
    // The capture comes after EndScene and before Present, while the finished frame is still in
    // the back buffer.
    ASSERT_TRUE(HostGfxCaptureBackBuffer(HostD3d9DeviceCore(device_), path.c_str()));
    // The label checks only listed points and sampled no pixels; with the path set, the model
    // reads the colours from the file itself.
    for (ModelCheck& m : checks)
        m.png = path;
    ModelCheck l;
    l.name = "outline and grid";
    l.png = path;
    l.lines = segments;
    // The rectangle taken up by the value line, with exclusive far edges: x from 4 to 610, y from
    // 125 to 149. The outline's left edge passes through it, and there the later value line may
    // have replaced the white.
    l.drawnOver = {{4, 125, 611, 150}};
    checks.push_back(l);
    ExpectModel(checks);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    // The model has read the picture by now. ExpectModel does not end the test on a mismatch, so
    // the file is removed in that case too.
    std::remove(path.c_str());
}
