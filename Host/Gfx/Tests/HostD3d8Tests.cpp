// The Direct3D 8 front end: creation and behaviour flags, the adapter's
// answers, stage states as sampler states, ZBIAS, declarations and shader
// handles, SetIndices' base vertex, CopyRects, ValidateDevice, loss and
// gamma. (The fixed-function box through Direct3D 8 calls is in
// HostGfxFfVertexTests.cpp, with the model.)
#include "Host/Gfx/HostD3d8.h"
#include "Host/Gfx/HostDDraw.h"
#include "Host/Gfx/HostDxDiag.h"
#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/Tests/HostGfxShaderTestSupport.h"
#include "Host/HostLibrary.h"
#include "Host/HostSysInfo.h"

#include <cstring>

namespace {

// Drives a Direct3D 8 device through its public calls and checks it by return codes, by the state
// of the Direct3D 9 device inside it, and by pixels read back. SetUp resets the test interface,
// turns strict mode on and makes the Direct3D 8 object; a test then calls Create for the device,
// with the size and behaviour flags it needs. ReadBack and Pixel turn the back buffer into values
// that compare directly with vertex and clear colours. TearDown compares the strict-mode reports
// with expectedStrict_, so a test that provokes a report on purpose must store its text there.
class D3d8Test : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come before strict mode is turned on, because it puts strict mode back
        // to what HOST_GFX_STRICT says. It also drops profiles and scripts left by an earlier
        // test, which could otherwise make the creation below fail.
        HostGfxTestReset();
        HostGfxTestSetStrict(true);
        d3d_ = HostDirect3DCreate8(HOST_D3D_SDK_VERSION8);
        ASSERT_NE(d3d_, nullptr) << HostGfxTestLogText();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion, so either pointer may still be null here.
        // The device is released before the object that made it.
        if (device_ != nullptr)
            device_->Release();
        if (d3d_ != nullptr)
            d3d_->Release();
        std::string all;
        // The reports are gathered after the releases, so those caused by releasing are included,
        // and before the reset below, which empties the list.
        for (const std::string& e : HostGfxTestStrictErrors())
            all += e + "\n";
        // Equality works both ways: an unexpected report fails the test, and so does an expected
        // one that did not appear.
        EXPECT_EQ(all, expectedStrict_);
        HostGfxTestReset();
    }
    // Parameters for a windowed device with an automatic depth buffer, which lets the depth tests
    // clear and test depth without making a surface of their own. Fields not set here stay zero.
    static HostD3dPresentParameters8 Params(uint32_t width, uint32_t height)
    {
        HostD3dPresentParameters8 pp {};
        pp.backBufferWidth = width;
        pp.backBufferHeight = height;
        pp.backBufferFormat = HOST_D3DFMT_X8R8G8B8;
        pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
        pp.windowed = 1;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = HOST_D3DFMT_D24S8;
        return pp;
    }
    // Makes the test's device, or replaces it when there already is one. The old device is
    // released and device_ set to null before the call, so a refused or throwing creation leaves
    // null behind and TearDown does not release the old device a second time.
    HostHResult Create(uint32_t behaviour, uint32_t width = 32, uint32_t height = 32)
    {
        HostD3dPresentParameters8 pp = Params(width, height);
        if (device_ != nullptr)
            device_->Release();
        device_ = nullptr;
        return d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, behaviour, &pp, &device_);
    }
    // Reads the whole back buffer as (r, g, b, a) bytes through the core surface, so the back
    // buffer need not be lockable. It uses EXPECT because Google Test's ASSERT macros cannot be
    // used in a function that returns a value.
    std::vector<uint8_t> ReadBack()
    {
        D3dRef<IHostSurface8> bb;
        EXPECT_EQ(device_->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(HostGfxReadPixels8(HostD3d9SurfaceCore(bb.get()), nullptr, &rgba));
        return rgba;
    }
    // Packs one texel as 0xAARRGGBB, the order of Direct3D colours: the bytes 30 C0 60 FF give
    // 0xFF30C060. `width` must be the width of the surface that was read, since it sets the row
    // length.
    static uint32_t Pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y)
    {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    IHostDirect3D8* d3d_ = nullptr;
    IHostDevice8* device_ = nullptr;
    std::string expectedStrict_;   // the strict-mode reports the test provokes
};

} // namespace

// Versions 120 and 220 make the object, others none; "d3d8.dll" exports
// the same function; behaviour 0x30 (pure without hardware vertex
// processing) is refused, 0x50, 0x40 and 0x20 work; scripted exceptions
// reach the caller.
TEST_F(D3d8Test, CreationAndBehaviour)
{
    for (const uint32_t version : {HOST_D3D_SDK_VERSION8, HOST_D3D_SDK_VERSION8_1}) {
        IHostDirect3D8* d = HostDirect3DCreate8(version);
        EXPECT_NE(d, nullptr) << version;
        if (d != nullptr)
            d->Release();
    }
    EXPECT_EQ(HostDirect3DCreate8(121), nullptr);
    HHostLibrary module = HostLibraryLoad("d3d8.dll");
    ASSERT_NE(module, nullptr);
    // Comparing addresses proves that a caller who loads the library by name reaches the very
    // function that a direct call uses.
    EXPECT_EQ(HostLibraryGetSymbol(module, "Direct3DCreate8"), reinterpret_cast<void*>(&HostDirect3DCreate8));
    HostLibraryFree(module);

    EXPECT_EQ(Create(HOST_D3DCREATE_PUREDEVICE | HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(device_, nullptr);
    // These are pure plus hardware, hardware, and software vertex processing. Create releases the
    // previous device on each pass, so one device at a time is alive.
    for (const uint32_t behaviour : {0x50u, 0x40u, 0x20u}) {
        EXPECT_EQ(Create(behaviour), HOST_S_OK) << behaviour;
        EXPECT_NE(device_, nullptr);
    }

    // With 0 as the call number the script applies to every later call and stays armed until the
    // reset in TearDown. The object in d3d_ already exists, so it is not affected.
    HostGfxTestThrow("Direct3DCreate8", 0);
    EXPECT_THROW(HostDirect3DCreate8(HOST_D3D_SDK_VERSION8), HostGfxFault);
    HostGfxTestThrow("CreateDevice", 0);
    // The exception leaves through Create, which has already released the loop's last device and
    // cleared device_.
    EXPECT_THROW(Create(0x40), HostGfxFault);
}

// The adapter: every format's modes (X8R8G8B8 and R5G6B5), a profile
// without stencil formats refusing D24S8 and accepting D16, D3DCAPS8 with
// hardware transform and lighting and the profile's shader versions.
TEST_F(D3d8Test, AdapterAnswers)
{
    // The modes of both formats share one list, so the loop walks it to the end and notes which
    // formats turn up.
    const uint32_t n = d3d_->GetAdapterModeCount(0);
    bool x8 = false, r5 = false;
    for (uint32_t i = 0; i < n; ++i) {
        HostD3dDisplayMode m {};
        ASSERT_EQ(d3d_->EnumAdapterModes(0, i, &m), HOST_S_OK);
        x8 = x8 || m.format == HOST_D3DFMT_X8R8G8B8;
        r5 = r5 || m.format == HOST_D3DFMT_R5G6B5;
    }
    EXPECT_TRUE(x8);
    EXPECT_TRUE(r5);
    HostD3dDisplayMode m {};
    // Valid indices run from 0 to n - 1, so n is the first one that must be refused.
    EXPECT_EQ(d3d_->EnumAdapterModes(0, n, &m), HOST_D3DERR_INVALIDCALL);

    // Works on a copy, so the named default profile stays as it is for later tests. The copy is
    // also the source of the expected values further down.
    HostGfxProfile noStencil = *HostGfxProfileFind("default");
    const uint32_t stencil[] = {HOST_D3DFMT_D24S8, HOST_D3DFMT_D24X4S4, HOST_D3DFMT_D15S1};
    std::memcpy(noStencil.refusedFormats, stencil, sizeof stencil);
    // The count must match the number of codes copied in above. D16 is not among them, so it stays
    // available.
    noStencil.refusedCount = 3;
    // d3d_ was made before this change, so the answers below also show that an existing object
    // follows the newly selected profile.
    HostGfxTestSetProfile(&noStencil);
    EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, HOST_D3DDEVTYPE_HAL, HOST_D3DFMT_X8R8G8B8, HOST_D3DFMT_X8R8G8B8,
                                           HOST_D3DFMT_D24S8),
              HOST_D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, HOST_D3DDEVTYPE_HAL, HOST_D3DFMT_X8R8G8B8, HOST_D3DFMT_X8R8G8B8,
                                           HOST_D3DFMT_D16),
              HOST_S_OK);

    HostD3dCaps8 caps {};
    ASSERT_EQ(d3d_->GetDeviceCaps(0, HOST_D3DDEVTYPE_HAL, &caps), HOST_S_OK);
    EXPECT_NE(caps.devCaps & HOST_D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
    // The expected versions come from the profile rather than from fixed numbers, so this keeps
    // holding when the default profile changes.
    EXPECT_EQ(caps.vertexShaderVersion, noStencil.vertexShaderVersion8);
    EXPECT_EQ(caps.pixelShaderVersion, noStencil.pixelShaderVersion8);
    HostD3dAdapterIdentifier8 id {};
    ASSERT_EQ(d3d_->GetAdapterIdentifier(0, HOST_D3DENUM_NO_WHQL_LEVEL, &id), HOST_S_OK);
    EXPECT_EQ(id.vendorId, noStencil.vendorId);
}

// Filtering and addressing are stage states on Direct3D 8: they land in the
// stage's sampler states and read back as set; MAGFILTER LINEAR on stage 1
// filters stage 1's texture in pixels.
TEST_F(D3d8Test, FilteringStageStates)
{
    // The target is 64 pixels wide so that each of the two texels drawn later spans 32 pixels,
    // leaving room to tell a step from a ramp.
    ASSERT_EQ(Create(0x40, 64, 8), HOST_S_OK);
    // The Direct3D 9 device behind the front end, used to see where a stage state was stored.
    IHostDevice9* inner = HostD3d8DeviceInner(device_);
    // The defaults, as (stage 0, stages 1-7); TEXCOORDINDEX is the stage's number.
    struct Default {
        uint32_t state, first, others;
    };
    const Default defaults[] = {
        {HOST_D3DTSS8_COLOROP, HOST_D3DTOP_MODULATE, HOST_D3DTOP_DISABLE},
        {HOST_D3DTSS8_COLORARG1, HOST_D3DTA_TEXTURE, HOST_D3DTA_TEXTURE},
        {HOST_D3DTSS8_COLORARG2, HOST_D3DTA_CURRENT, HOST_D3DTA_CURRENT},
        {HOST_D3DTSS8_ALPHAOP, HOST_D3DTOP_SELECTARG1, HOST_D3DTOP_DISABLE},
        {HOST_D3DTSS8_ALPHAARG1, HOST_D3DTA_TEXTURE, HOST_D3DTA_TEXTURE},
        {HOST_D3DTSS8_ALPHAARG2, HOST_D3DTA_CURRENT, HOST_D3DTA_CURRENT},
        {HOST_D3DTSS8_BUMPENVMAT00, 0, 0},
        {HOST_D3DTSS8_BUMPENVMAT11, 0, 0},
        {HOST_D3DTSS8_ADDRESSU, HOST_D3DTADDRESS_WRAP, HOST_D3DTADDRESS_WRAP},
        {HOST_D3DTSS8_ADDRESSV, HOST_D3DTADDRESS_WRAP, HOST_D3DTADDRESS_WRAP},
        {HOST_D3DTSS8_MAGFILTER, HOST_D3DTEXF_POINT, HOST_D3DTEXF_POINT},
        {HOST_D3DTSS8_MINFILTER, HOST_D3DTEXF_POINT, HOST_D3DTEXF_POINT},
        {HOST_D3DTSS8_MIPFILTER, HOST_D3DTEXF_NONE, HOST_D3DTEXF_NONE},
        {HOST_D3DTSS8_MIPMAPLODBIAS, 0, 0},
        {HOST_D3DTSS8_MAXANISOTROPY, 1, 1},
        {HOST_D3DTSS8_TEXTURETRANSFORMFLAGS, 0, 0},
    };
    for (uint32_t stage = 0; stage < 8; ++stage) {
        for (const Default& d : defaults) {
            // 99 is none of the expected defaults, so a getter that returned success without
            // writing would be caught.
            uint32_t value = 99;
            ASSERT_EQ(device_->GetTextureStageState(stage, d.state, &value), HOST_S_OK);
            EXPECT_EQ(value, stage == 0 ? d.first : d.others) << "stage " << stage << ", state " << d.state;
        }
        uint32_t index = 99;
        ASSERT_EQ(device_->GetTextureStageState(stage, HOST_D3DTSS8_TEXCOORDINDEX, &index), HOST_S_OK);
        EXPECT_EQ(index, stage);
    }
    const uint32_t states[] = {HOST_D3DTSS8_ADDRESSU, HOST_D3DTSS8_ADDRESSV,   HOST_D3DTSS8_BORDERCOLOR,
                               HOST_D3DTSS8_MAGFILTER, HOST_D3DTSS8_MINFILTER, HOST_D3DTSS8_MIPFILTER,
                               HOST_D3DTSS8_MIPMAPLODBIAS, HOST_D3DTSS8_MAXMIPLEVEL, HOST_D3DTSS8_MAXANISOTROPY,
                               HOST_D3DTSS8_ADDRESSW};
    // Runs parallel to `states`: entry i here is the sampler state that entry i there must land
    // in. A new pair has to go at the same place in both lists.
    const uint32_t samplers[] = {HOST_D3DSAMP_ADDRESSU,  HOST_D3DSAMP_ADDRESSV,      HOST_D3DSAMP_BORDERCOLOR,
                                 HOST_D3DSAMP_MAGFILTER, HOST_D3DSAMP_MINFILTER,     HOST_D3DSAMP_MIPFILTER,
                                 HOST_D3DSAMP_MIPMAPLODBIAS, HOST_D3DSAMP_MAXMIPLEVEL, HOST_D3DSAMP_MAXANISOTROPY,
                                 HOST_D3DSAMP_ADDRESSW};
    for (size_t i = 0; i < std::size(states); ++i) {
        // Alternates 2 and 3, so neighbouring entries differ and a mix-up between MAGFILTER (3)
        // and MINFILTER (2) shows. The defaults in the table for addressing and filtering are 0 or
        // 1, so a write that was dropped shows too.
        const uint32_t value = 2 + uint32_t(i % 2);
        ASSERT_EQ(device_->SetTextureStageState(3, states[i], value), HOST_S_OK);
        uint32_t got = 0, sampler = 0;
        ASSERT_EQ(device_->GetTextureStageState(3, states[i], &got), HOST_S_OK);
        // Stage 3 must map to sampler 3. Reading through both interfaces tells a wrong mapping
        // from a value that was merely remembered by the front end.
        ASSERT_EQ(inner->GetSamplerState(3, samplers[i], &sampler), HOST_S_OK);
        EXPECT_EQ(got, value) << states[i];
        EXPECT_EQ(sampler, value) << states[i];
    }
    uint32_t v = 0;
    ASSERT_EQ(device_->SetTextureStageState(2, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_ADD), HOST_S_OK);
    ASSERT_EQ(device_->GetTextureStageState(2, HOST_D3DTSS8_COLOROP, &v), HOST_S_OK);
    EXPECT_EQ(v, uint32_t(HOST_D3DTOP_ADD));
    EXPECT_EQ(device_->SetTextureStageState(0, 12, 1), HOST_D3DERR_INVALIDCALL);   // no such stage state

    // A 2 × 1 texture (black, white) stretched over 64 pixels: point
    // sampling gives two flat halves, linear a ramp.
    D3dRef<IHostTexture8> t;
    ASSERT_EQ(device_->CreateTexture(2, 1, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &t), HOST_S_OK);
    HostD3dLockedRect lr {};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), HOST_S_OK);
    static_cast<uint32_t*>(lr.bits)[0] = 0xFF000000u;
    static_cast<uint32_t*>(lr.bits)[1] = 0xFFFFFFFFu;
    ASSERT_EQ(t->UnlockRect(0), HOST_S_OK);
    ASSERT_EQ(device_->SetTexture(1, t.get()), HOST_S_OK);
    // Stage 0 passes the vertex colour on and has no texture. It cannot be disabled, because a
    // disabled stage ends the chain and stage 1 would not run.
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_DIFFUSE), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_TEXTURE), HOST_S_OK);
    // Stage 1 reads coordinate set 1 by default, but these vertices carry one set, so it is
    // pointed at set 0.
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS8_TEXCOORDINDEX, 0), HOST_S_OK);
    // With the default wrapping, linear filtering would blend white into the left edge and black
    // into the right edge, and the flat ends checked below would be lost.
    for (const uint32_t st : {HOST_D3DTSS8_ADDRESSU, HOST_D3DTSS8_ADDRESSV})
        ASSERT_EQ(device_->SetTextureStageState(1, st, HOST_D3DTADDRESS_CLAMP), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS8_MINFILTER, HOST_D3DTEXF_POINT), HOST_S_OK);
    ASSERT_EQ(device_->SetVertexShader(kFvfTex), HOST_S_OK);
    // The half-pixel shift lines the quad up with Direct3D 9's pixel centres, which lie at whole
    // numbers. Pixel x then samples u = (x + 0.5) / 64, and pixels 0 to 63 are covered.
    const GfxTexVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0}, {63.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                                  {-0.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 0, 1}, {63.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
    // Draws the quad with one magnification filter and returns the red values of row 4. The blue
    // clear has no red, so a draw that failed would read as 0 throughout and fail the check for
    // white at pixel 53.
    auto row = [&](uint32_t mag) {
        EXPECT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS8_MAGFILTER, mag), HOST_S_OK);
        EXPECT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), HOST_S_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), HOST_S_OK);
        const std::vector<uint8_t> px = ReadBack();
        std::vector<uint32_t> red;
        for (uint32_t x = 0; x < 64; ++x)
            red.push_back((Pixel(px, 64, x, 4) >> 16) & 0xFF);
        return red;
    };
    const std::vector<uint32_t> point = row(HOST_D3DTEXF_POINT), linear = row(HOST_D3DTEXF_LINEAR);
    // Pixel 10 samples u = 0.16, in the black texel; pixel 53 samples u = 0.84, in the white one.
    EXPECT_EQ(point[10], 0u);
    EXPECT_EQ(point[53], 255u);
    // Linear: texel centres at x = 16 and 48; halfway between them is grey.
    EXPECT_LE(linear[10], 2u);
    // Pixel 32 samples u = 32.5 / 64 = 0.508, which gives white a weight of 0.508 × 2 - 0.5 =
    // 0.516, or about 131. The tolerance of 6 covers this half-pixel offset and the rounding.
    EXPECT_NEAR(double(linear[32]), 128.0, 6.0);
    EXPECT_GE(linear[53], 253u);
    // A rising sequence rules out a flat grey band in the middle: the weights at pixels 24, 32 and
    // 40 are about 0.27, 0.52 and 0.77.
    EXPECT_LT(linear[24], linear[32]);
    EXPECT_LT(linear[32], linear[40]);
}

// ZBIAS moves a pass towards the viewer by n/65535: under LESS a coplanar
// second pass fails everywhere without it and covers the first with ZBIAS
// 2; under LESSEQUAL it covers the first with ZBIAS 2 too.
TEST_F(D3d8Test, ZBiasCoversACoplanarPass)
{
    ASSERT_EQ(Create(0x40, 32, 32), HOST_S_OK);
    ASSERT_EQ(device_->SetVertexShader(kFvfColor), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZENABLE, 1), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_DIFFUSE), HOST_S_OK);
    // Draws the same quad in a given colour and bias. Since the vertices are identical from pass
    // to pass, two passes have equal depth at each pixel and the bias alone decides between them
    // under LESS.
    auto pass = [&](uint32_t color, uint32_t bias) {
        // A slanted quad: depth 0.2 on the left to 0.8 on the right.
        const GfxColorVertex q[4] = {{-0.5f, -0.5f, 0.2f, 1, color}, {31.5f, -0.5f, 0.8f, 1, color},
                                     {-0.5f, 31.5f, 0.2f, 1, color}, {31.5f, 31.5f, 0.8f, 1, color}};
        // Set on each pass, because render states persist: the bias of 2 from one case would
        // otherwise still apply to the red pass of the next.
        EXPECT_EQ(device_->SetRenderState(HOST_D3DRS_ZBIAS, bias), HOST_S_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), HOST_S_OK);
    };
    struct Case {
        uint32_t func, bias, green;
    };
    // The last number is how many pixels must end up green: none, or the whole 32 × 32 target.
    const Case cases[] = {{HOST_D3DCMP_LESS, 0, 0}, {HOST_D3DCMP_LESS, 2, 32 * 32}, {HOST_D3DCMP_LESSEQUAL, 2, 32 * 32}};
    for (const Case& c : cases) {
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZFUNC, c.func), HOST_S_OK);
        // Depth goes back to 1.0 for each case, so the red pass, at depths from 0.2 to 0.8, is
        // drawn under either comparison.
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
                  HOST_S_OK);
        pass(0xFFFF0000u, 0);
        pass(0xFF00FF00u, c.bias);
        const std::vector<uint8_t> px = ReadBack();
        uint32_t green = 0;
        // Counts exact matches over the whole target, so a bias that wins at some depths of the
        // slope but not at others gives a number in between and fails.
        for (uint32_t i = 0; i < 32 * 32; ++i)
            green += Pixel(px, 32, i % 32, i / 32) == 0xFF00FF00u ? 1 : 0;
        EXPECT_EQ(green, c.green) << "ZFUNC " << c.func << ", ZBIAS " << c.bias;
    }
}

// Declarations as the Direct3D 8 back end builds them from FVF 0x152 and
// 0x1156 (bone index as UBYTE4 or D3DCOLOR) feed registers v0, v2, v3, v5
// and v7 with the types and offsets below; handles are odd; a missing END,
// a second stream or an unknown type is refused; SetVertexShader(FVF)
// selects the fixed-function path again.
TEST_F(D3d8Test, DeclarationsAndHandles)
{
    ASSERT_EQ(Create(0x40), HOST_S_OK);
    IHostDevice9* inner = HostD3d8DeviceInner(device_);
    using E = HostD3dVertexElement9;
    const E end {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<uint32_t> tokens;
        std::vector<E> elements;
    };
    // HostD3dVsdReg takes the register and a Direct3D 8 type number. As the expected elements
    // show, 1 is FLOAT2, 2 is FLOAT3, 4 is D3DCOLOR and 5 is UBYTE4.
    const uint32_t s0 = HostD3dVsdStream(0), fin = HOST_D3DVSD_END;
    // Offsets are not in the tokens; they follow from the sizes of the elements before. In the
    // second case the position takes 12 bytes and the indices 4, so the normal starts at 16, the
    // colour at 28 and the texture coordinates at 32.
    const Case cases[] = {
        {"FVF 0x152",
         {s0, HostD3dVsdReg(0, 2), HostD3dVsdReg(3, 2), HostD3dVsdReg(5, 4), HostD3dVsdReg(7, 1), fin},
         {{0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
          {0, 12, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
          {0, 24, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
          {0, 28, HOST_D3DDECLTYPE_FLOAT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0}, end}},
        {"FVF 0x1156, UBYTE4",
         {s0, HostD3dVsdReg(0, 2), HostD3dVsdReg(2, 5), HostD3dVsdReg(3, 2), HostD3dVsdReg(5, 4), HostD3dVsdReg(7, 1),
          fin},
         {{0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
          {0, 12, HOST_D3DDECLTYPE_UBYTE4, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
          {0, 16, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
          {0, 28, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
          {0, 32, HOST_D3DDECLTYPE_FLOAT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0}, end}},
        {"FVF 0x1156, D3DCOLOR",
         {s0, HostD3dVsdReg(0, 2), HostD3dVsdReg(2, 4), HostD3dVsdReg(3, 2), HostD3dVsdReg(5, 4), HostD3dVsdReg(7, 1),
          fin},
         {{0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
          {0, 12, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_BLENDINDICES, 0},
          {0, 16, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
          {0, 28, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
          {0, 32, HOST_D3DDECLTYPE_FLOAT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0}, end}},
    };
    for (const Case& c : cases) {
        uint32_t handle = 0;
        // The null program makes a handle for a declaration alone, which draws with the
        // fixed-function path.
        ASSERT_EQ(device_->CreateVertexShader(c.tokens.data(), nullptr, &handle, 0), HOST_S_OK) << c.what;
        // SetVertexShader takes FVF codes and handles through the same parameter. The low bit is
        // reserved in an FVF code, so setting it marks a value as a handle.
        EXPECT_EQ(handle & 1, 1u) << c.what;
        ASSERT_EQ(device_->SetVertexShader(handle), HOST_S_OK);
        uint32_t current = 0;
        ASSERT_EQ(device_->GetVertexShader(&current), HOST_S_OK);
        EXPECT_EQ(current, handle);
        D3dRef<IHostVertexDeclaration9> decl;
        ASSERT_EQ(inner->GetVertexDeclaration(&decl), HOST_S_OK);
        ASSERT_TRUE(decl);
        // The first call, with a null array, asks for the number of elements; the second fills an
        // array of that size. The count includes the end marker, which is why the expected lists
        // carry it.
        uint32_t count = 0;
        ASSERT_EQ(decl->GetDeclaration(nullptr, &count), HOST_S_OK);
        std::vector<E> got(count);
        ASSERT_EQ(decl->GetDeclaration(got.data(), &count), HOST_S_OK);
        ASSERT_EQ(got.size(), c.elements.size()) << c.what;
        // Compares raw bytes, so offset, type, method, usage and usage index must agree for each
        // element, the end marker included.
        EXPECT_EQ(std::memcmp(got.data(), c.elements.data(), got.size() * sizeof(E)), 0) << c.what;
    }

    std::vector<uint32_t> noEnd(80, 0);   // NOP tokens
    noEnd[0] = s0;
    // In order: no END token, a second stream, a type number past the known ones, and register v0
    // declared twice.
    const std::vector<uint32_t> refused[] = {
        noEnd,
        {s0, HostD3dVsdReg(0, 2), HostD3dVsdStream(1), HostD3dVsdReg(3, 2), fin},
        {s0, HostD3dVsdReg(0, 8), fin},
        {s0, HostD3dVsdReg(0, 2), HostD3dVsdReg(0, 2), fin},
    };
    for (const std::vector<uint32_t>& r : refused) {
        // Starts at a nonzero value so that the check below proves a refused creation writes 0,
        // which a caller cannot mistake for a usable handle.
        uint32_t handle = 7;
        EXPECT_EQ(device_->CreateVertexShader(r.data(), nullptr, &handle, 0), HOST_D3DERR_INVALIDCALL);
        EXPECT_EQ(handle, 0u);
    }
    EXPECT_EQ(device_->SetVertexShader(0x1235), HOST_D3DERR_INVALIDCALL);   // no such handle
    // Program tokens come from data files: an engine macro opcode that
    // leaked through is refused, not asserted on.
    const uint32_t decl[] = {s0, HostD3dVsdReg(0, 2), fin};
    // A version token, an opcode that vs_1_1 does not have, and the end token. The declaration
    // above is valid, so the refusal must come from the program.
    const uint32_t leaked[] = {HostD3dVsVersion(1, 1), 0xF000u, 0x0000FFFFu};
    uint32_t handle = 7;
    EXPECT_EQ(device_->CreateVertexShader(decl, leaked, &handle, 0), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(handle, 0u);

    // The shift binds tighter than the bitwise or, so this adds a texture count of 1. The result
    // is 0x152, the layout of the first case above, and its low bit is clear.
    const uint32_t fvf = HOST_D3DFVF_XYZ | HOST_D3DFVF_NORMAL | HOST_D3DFVF_DIFFUSE | 1u << HOST_D3DFVF_TEXCOUNT_SHIFT;
    ASSERT_EQ(device_->SetVertexShader(fvf), HOST_S_OK);
    uint32_t got = 0;
    ASSERT_EQ(inner->GetFVF(&got), HOST_S_OK);
    EXPECT_EQ(got, fvf);
    // The loop left a shader handle selected, so this also checks that an FVF code leaves no
    // vertex shader bound in the Direct3D 9 device.
    D3dRef<IHostVertexShader9> none;
    ASSERT_EQ(inner->GetVertexShader(&none), HOST_S_OK);
    EXPECT_FALSE(none);
}

// A Direct3D 8 dialect vs_1_1 program (no dcl) with its declaration: the
// position through four constant rows, the diffuse colour passed on.
TEST_F(D3d8Test, Direct3D8VertexProgramDraws)
{
    ASSERT_EQ(Create(0x40, 32, 32), HOST_S_OK);
    const std::vector<std::vector<uint32_t>> program = Assemble({"vs_1_1\nm4x4 oPos, v0, c0\nmov oD0, v5\n"});
    ASSERT_EQ(program.size(), 1u);
    // The program has no dcl instructions, so this declaration is what ties the registers to the
    // vertex: v0 takes the three floats at offset 0 and v5 the colour at offset 12, as in struct V
    // below.
    const uint32_t decl[] = {HostD3dVsdStream(0), HostD3dVsdReg(0, 2), HostD3dVsdReg(5, 4), HOST_D3DVSD_END};
    uint32_t handle = 0;
    ASSERT_EQ(device_->CreateVertexShader(decl, program[0].data(), &handle, 0), HOST_S_OK) << HostGfxTestLogText();
    ASSERT_EQ(device_->SetVertexShader(handle), HOST_S_OK);
    // Rows of a scale by 0.5: the quad covers the middle half.
    const float rows[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(device_->SetVertexShaderConstant(0, rows, 4), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_DIFFUSE), HOST_S_OK);
    // The strip's first triangle runs counter-clockwise with y pointing up, which the default cull
    // mode removes.
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);
    struct V {
        float x, y, z;
        uint32_t color;
    };
    const V quad[4] = {{-1, -1, 0.5f, 0xFF30C060u}, {1, -1, 0.5f, 0xFF30C060u}, {-1, 1, 0.5f, 0xFF30C060u},
                       {1, 1, 0.5f, 0xFF30C060u}};
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), HOST_S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), HOST_S_OK);
    const std::vector<uint8_t> px = ReadBack();
    // Scaled corners at ±0.5 map to pixels (±0.5 + 1) × 16, that is 8 and 24. Pixels 9 and 16 are
    // inside; 6 and 25 are outside and keep the clear colour.
    EXPECT_EQ(Pixel(px, 32, 16, 16), 0xFF30C060u);
    EXPECT_EQ(Pixel(px, 32, 9, 9), 0xFF30C060u);
    EXPECT_EQ(Pixel(px, 32, 6, 6), 0xFF000000u);
    EXPECT_EQ(Pixel(px, 32, 25, 25), 0xFF000000u);
    ASSERT_EQ(device_->DeleteVertexShader(handle), HOST_S_OK);
    // The handle was the current shader when it was deleted; selecting it again must fail like an
    // unknown handle.
    EXPECT_EQ(device_->SetVertexShader(handle), HOST_D3DERR_INVALIDCALL);
}

// A vertex on the far plane: one dp4 writes oPos.zw from the z row, so the
// depth is exactly 1 (z = w = 2 here) and the triangle passes LESSEQUAL
// against a depth buffer cleared to 1.0 (skies rely on it); LESS keeps it
// out, so the depth really is the far plane's.
TEST_F(D3d8Test, FarPlaneVertexPassesLessEqual)
{
    ASSERT_EQ(Create(0x40, 32, 32), HOST_S_OK);
    const std::vector<std::vector<uint32_t>> program =
        Assemble({"vs_1_1\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.zw, v0, c2\nmov oD0, v5\n"});
    ASSERT_EQ(program.size(), 1u);
    const uint32_t decl[] = {HostD3dVsdStream(0), HostD3dVsdReg(0, 2), HostD3dVsdReg(5, 4), HOST_D3DVSD_END};
    uint32_t handle = 0;
    ASSERT_EQ(device_->CreateVertexShader(decl, program[0].data(), &handle, 0), HOST_S_OK) << HostGfxTestLogText();
    ASSERT_EQ(device_->SetVertexShader(handle), HOST_S_OK);
    // x and y unchanged, z = w = 2: the quad covers the middle half.
    const float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Three rows suffice, because c2 supplies both z and w: (0, 0, 1, 0) dotted with the vertex
    // gives its z, 2. Dividing by w turns x = 1 into 0.5 and z into exactly 1.
    ASSERT_EQ(device_->SetVertexShaderConstant(0, rows, 3), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_DIFFUSE), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZENABLE, 1), HOST_S_OK);
    struct V {
        float x, y, z;
        uint32_t color;
    };
    const V quad[4] = {{-1, -1, 2, 0xFF30C060u}, {1, -1, 2, 0xFF30C060u}, {-1, 1, 2, 0xFF30C060u},
                       {1, 1, 2, 0xFF30C060u}};
    // The same draw runs under both comparisons, with colour and depth cleared in between, so
    // neither result depends on the other. The LESS pass guards against a depth slightly below 1,
    // which would also pass LESSEQUAL.
    for (const auto& [func, drawn] : {std::pair{HOST_D3DCMP_LESSEQUAL, true}, std::pair{HOST_D3DCMP_LESS, false}}) {
        ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_ZFUNC, func), HOST_S_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
                  HOST_S_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), HOST_S_OK);
        const std::vector<uint8_t> px = ReadBack();
        EXPECT_EQ(Pixel(px, 32, 16, 16), drawn ? 0xFF30C060u : 0xFF000000u) << func;
        EXPECT_EQ(Pixel(px, 32, 9, 9), drawn ? 0xFF30C060u : 0xFF000000u) << func;
        // Pixel 6 lies outside the quad, whose edge is at pixel 8, so it stays black under either
        // comparison and shows that the division by w took place.
        EXPECT_EQ(Pixel(px, 32, 6, 6), 0xFF000000u) << func;
    }
    ASSERT_EQ(device_->DeleteVertexShader(handle), HOST_S_OK);
}

// CopyRects: rectangle lists between surfaces of one format copy bytes
// exactly to the given points; formats that differ are refused; the back
// buffer copies into an image surface, into a texture's level and into a
// render-target texture; during a loss the copy answers DEVICELOST.
TEST_F(D3d8Test, CopyRects)
{
    ASSERT_EQ(Create(0x40, 16, 16), HOST_S_OK);
    D3dRef<IHostSurface8> a, b, other;
    ASSERT_EQ(device_->CreateImageSurface(8, 8, HOST_D3DFMT_A8R8G8B8, &a), HOST_S_OK);
    ASSERT_EQ(device_->CreateImageSurface(8, 8, HOST_D3DFMT_A8R8G8B8, &b), HOST_S_OK);
    ASSERT_EQ(device_->CreateImageSurface(8, 8, HOST_D3DFMT_R5G6B5, &other), HOST_S_OK);
    HostD3dSurfaceDesc8 desc {};
    ASSERT_EQ(HostD3d8SurfaceDesc(a.get(), &desc), HOST_S_OK);
    EXPECT_EQ(desc.pool, uint32_t(HOST_D3DPOOL_SYSTEMMEM));
    EXPECT_EQ(desc.size, 8u * 8u * 4u);
    // Gives each texel its own value, the seed plus y × 8 + x, so a copied texel tells which
    // surface and position it came from. Rows are reached through the pitch, which may exceed the
    // 32 bytes of texels in a row.
    auto fill = [](IHostSurface8* s, uint32_t seed) {
        HostD3dLockedRect lr {};
        EXPECT_EQ(s->LockRect(&lr, nullptr, 0), HOST_S_OK);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch))[x] =
                    seed + y * 8 + x;
        EXPECT_EQ(s->UnlockRect(), HOST_S_OK);
    };
    // Packs the locked rows tightly into 64 values: 32 bytes is one row of 8 four-byte texels,
    // whatever the pitch.
    auto read = [](IHostSurface8* s) {
        std::vector<uint32_t> out(64);
        HostD3dLockedRect lr {};
        EXPECT_EQ(s->LockRect(&lr, nullptr, HOST_D3DLOCK_READONLY), HOST_S_OK);
        for (uint32_t y = 0; y < 8; ++y)
            std::memcpy(&out[y * 8], static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch), 32);
        EXPECT_EQ(s->UnlockRect(), HOST_S_OK);
        return out;
    };
    fill(a.get(), 0x11000000u);
    fill(b.get(), 0x22000000u);
    // Two 3 × 2 blocks. The second ends at 8, the surface's own edge, which is allowed because
    // right and bottom are exclusive.
    const HostD3dRect rects[2] = {{0, 0, 3, 2}, {5, 6, 8, 8}};
    // Destination points as x, y pairs, one pair for each rectangle: the first block goes to (4,
    // 5) and the second to (0, 0).
    const int32_t points[4] = {4, 5, 0, 0};
    ASSERT_EQ(device_->CopyRects(a.get(), rects, 2, b.get(), points), HOST_S_OK);
    const std::vector<uint32_t> got = read(b.get());
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Starts from the value `b` had before, so texels outside both blocks are checked for
            // being left alone.
            uint32_t want = 0x22000000u + y * 8 + x;
            // Maps the destination back to its source: (5, 6) comes from (1, 1) of `a` and must
            // hold 0x11000009.
            if (x >= 4 && x < 7 && y >= 5 && y < 7)
                want = 0x11000000u + (y - 5) * 8 + (x - 4);
            // The second block moves by (5, 6): destination (1, 1) comes from (6, 7), which is
            // number 62, so it must hold 0x1100003E. The two blocks do not overlap, so the order
            // of the copies does not matter.
            if (x < 3 && y < 2)
                want = 0x11000000u + (y + 6) * 8 + (x + 5);
            EXPECT_EQ(got[y * 8 + x], want) << x << "," << y;
        }
    // No rectangle list means the whole surface. Sizes match here, so the differing format is the
    // reason for the refusal.
    EXPECT_EQ(device_->CopyRects(a.get(), nullptr, 0, other.get(), nullptr), HOST_D3DERR_INVALIDCALL);
    // Reaches one texel past the right edge of the 8-wide source. It must be refused, not clipped.
    const HostD3dRect outside {4, 4, 9, 8};
    EXPECT_EQ(device_->CopyRects(a.get(), &outside, 1, b.get(), nullptr), HOST_D3DERR_INVALIDCALL);

    // The back buffer into an image surface and into a managed texture's level 0.
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), HOST_S_OK);
    D3dRef<IHostSurface8> bb, image;
    ASSERT_EQ(device_->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    ASSERT_EQ(device_->CreateImageSurface(16, 16, HOST_D3DFMT_X8R8G8B8, &image), HOST_S_OK);
    ASSERT_EQ(device_->CopyRects(bb.get(), nullptr, 0, image.get(), nullptr), HOST_S_OK);
    D3dRef<IHostTexture8> texture;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, 0, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_MANAGED, &texture), HOST_S_OK);
    D3dRef<IHostSurface8> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), HOST_S_OK);
    ASSERT_EQ(device_->CopyRects(bb.get(), nullptr, 0, level.get(), nullptr), HOST_S_OK);
    // ... and into a render-target texture (video memory), read back
    // through an image surface.
    D3dRef<IHostTexture8> target;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DFMT_X8R8G8B8,
                                     HOST_D3DPOOL_DEFAULT, &target),
              HOST_S_OK);
    // A texture in the DEFAULT pool is read in two steps: its level is copied to an image surface,
    // and that is locked in the loop below.
    D3dRef<IHostSurface8> targetLevel, fromTarget;
    ASSERT_EQ(target->GetSurfaceLevel(0, &targetLevel), HOST_S_OK);
    ASSERT_EQ(device_->CopyRects(bb.get(), nullptr, 0, targetLevel.get(), nullptr), HOST_S_OK);
    ASSERT_EQ(device_->CreateImageSurface(16, 16, HOST_D3DFMT_X8R8G8B8, &fromTarget), HOST_S_OK);
    ASSERT_EQ(device_->CopyRects(targetLevel.get(), nullptr, 0, fromTarget.get(), nullptr), HOST_S_OK);
    for (IHostSurface8* s : {image.get(), level.get(), fromTarget.get()}) {
        HostD3dLockedRect lr {};
        ASSERT_EQ(s->LockRect(&lr, nullptr, HOST_D3DLOCK_READONLY), HOST_S_OK);
        // Mismatches are counted and checked once for each surface, which gives one failure
        // message instead of up to 256. The top byte is masked off because X8R8G8B8 leaves it
        // undefined.
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                wrong += (reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch))[x] &
                          0xFFFFFFu) != 0x336699u;
        EXPECT_EQ(wrong, 0u);
        ASSERT_EQ(s->UnlockRect(), HOST_S_OK);
    }

    // The loss comes last because the device stays lost from here on. The same back-buffer copy
    // succeeded above, so the changed answer is due to the loss.
    HostGfxTestLoseDevice(1);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_D3DERR_DEVICELOST);
    EXPECT_EQ(device_->CopyRects(bb.get(), nullptr, 0, image.get(), nullptr), HOST_D3DERR_DEVICELOST);
}

// ValidateDevice: a legal three-stage set-up is one pass; an unknown colour
// operation is reported as such; the two-stages profile refuses three
// stages; a lost device answers DEVICELOST.
TEST_F(D3d8Test, ValidateDevice)
{
    // Declared outside the lambda because it must outlive the set-up and is filled again for the
    // second device.
    D3dRef<IHostTexture8> t;
    // Binds one texture to stages 0 to 2 with ordinary operations. Stage 3 keeps its default
    // DISABLE, so the chain is three stages long.
    auto setUp = [&]() {
        t.reset();
        EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &t), HOST_S_OK);
        for (uint32_t s = 0; s < 3; ++s) {
            EXPECT_EQ(device_->SetTexture(s, t.get()), HOST_S_OK);
            EXPECT_EQ(device_->SetTextureStageState(s, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_MODULATE), HOST_S_OK);
            EXPECT_EQ(device_->SetTextureStageState(s, HOST_D3DTSS8_COLORARG1, HOST_D3DTA_TEXTURE), HOST_S_OK);
            EXPECT_EQ(device_->SetTextureStageState(s, HOST_D3DTSS8_COLORARG2, HOST_D3DTA_CURRENT), HOST_S_OK);
            EXPECT_EQ(device_->SetTextureStageState(s, HOST_D3DTSS8_ALPHAOP, HOST_D3DTOP_SELECTARG1), HOST_S_OK);
        }
    };
    ASSERT_EQ(Create(0x40), HOST_S_OK);
    setUp();
    uint32_t passes = 0;
    EXPECT_EQ(device_->ValidateDevice(&passes), HOST_S_OK);
    EXPECT_EQ(passes, 1u);
    // Setting an unknown operation succeeds; it is ValidateDevice that reports it.
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS8_COLOROP, 99), HOST_S_OK);
    EXPECT_EQ(device_->ValidateDevice(&passes), HOST_D3DERR_UNSUPPORTEDCOLOROPERATION);
    // Put right again, so that the next failure can come from the loss alone and not from the bad
    // operation.
    ASSERT_EQ(device_->SetTextureStageState(1, HOST_D3DTSS8_COLOROP, HOST_D3DTOP_MODULATE), HOST_S_OK);
    HostGfxTestLoseDevice(1);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_D3DERR_DEVICELOST);
    EXPECT_EQ(device_->ValidateDevice(&passes), HOST_D3DERR_DEVICELOST);

    // The stages hold references to the texture. They are unbound and the last reference dropped
    // while the device that made the texture still exists.
    for (uint32_t s = 0; s < 3; ++s)
        ASSERT_EQ(device_->SetTexture(s, nullptr), HOST_S_OK);
    t.reset();
    device_->Release();
    device_ = nullptr;
    // Ends the loss and drops its script, but also discards the strict-mode setting and the
    // reports so far, so strict mode is turned on again. The profile has to be chosen after this,
    // as the reset selects the default one.
    HostGfxTestReset();
    HostGfxTestSetStrict(true);
    ASSERT_TRUE(HostGfxTestUseProfile("two-stages"));
    ASSERT_EQ(Create(0x40), HOST_S_OK);
    setUp();
    // The set-up that passed above now fails, so the limit must come from the profile.
    EXPECT_EQ(device_->ValidateDevice(&passes), HOST_D3DERR_TOOMANYOPERATIONS);
    for (uint32_t s = 0; s < 3; ++s)
        ASSERT_EQ(device_->SetTexture(s, nullptr), HOST_S_OK);
}

// Loss at the second Present: TestCooperativeLevel answers DEVICELOST,
// then DEVICENOTRESET once the loss is over; Reset is refused while a
// DEFAULT-pool object lives and works after it is released. SetGammaRamp
// is kept.
TEST_F(D3d8Test, LossResetAndGamma)
{
    ASSERT_EQ(Create(0x40), HOST_S_OK);
    D3dRef<IHostSurface8> target;
    // Lives in the DEFAULT pool and is kept on purpose: it is what blocks the first Reset below.
    ASSERT_EQ(device_->CreateRenderTarget(16, 16, HOST_D3DFMT_X8R8G8B8, 0, 0, &target), HOST_S_OK);
    // Counted from now, so the first Present still succeeds and the second one loses the device.
    HostGfxTestLoseDevice(2);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_D3DERR_DEVICELOST);
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_D3DERR_DEVICELOST);
    HostGfxTestEndLoss();
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_D3DERR_DEVICENOTRESET);
    HostD3dPresentParameters8 pp = Params(32, 32);
    // The loss is over by now, so the refusal is due to `target`. The same parameters work once it
    // is released.
    EXPECT_EQ(device_->Reset(&pp), HOST_D3DERR_INVALIDCALL);
    // Strict mode records the refusal, and TearDown adds a newline to each report, hence the one
    // here. The count of 1 shows that the device's own back buffer and depth buffer are not
    // counted against the caller.
    expectedStrict_ = "Reset refused: 1 DEFAULT-pool resources alive\n";
    target.reset();
    EXPECT_EQ(device_->Reset(&pp), HOST_S_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_S_OK);

    HostD3dGammaRamp ramp {};
    // Three different curves, so swapped channels would show: red rises to 255 × 257 = 65535,
    // green to 255 × 128 = 32640, and blue falls from 65535 to 0.
    for (uint32_t i = 0; i < 256; ++i) {
        ramp.red[i] = uint16_t(i * 257);
        ramp.green[i] = uint16_t(i * 128);
        ramp.blue[i] = uint16_t(65535 - i * 257);
    }
    device_->SetGammaRamp(0, &ramp);
    HostD3dGammaRamp back {};
    device_->GetGammaRamp(&back);
    EXPECT_EQ(std::memcmp(&back, &ramp, sizeof ramp), 0);
    // Looks past the getter to the ramp stored in the Direct3D 9 device, which shows that the
    // front end handed it on.
    EXPECT_EQ(std::memcmp(&HostD3d9DeviceGfx(HostD3d8DeviceInner(device_))->gamma, &ramp, sizeof ramp), 0);
}

// Video memory: DirectDraw 7's GetAvailableVidMem with LOCALVIDMEM |
// 3DDEVICE gives the profile's 256 MB and that minus the counted bytes;
// HostSysInfo answers the same profile values; the DxDiag provider is
// absent unless scripted, then answers its text or throws; CoInitialize
// calls are counted.
TEST_F(D3d8Test, VideoMemoryQueries)
{
    HHostLibrary ddraw = HostLibraryLoad("ddraw.dll");
    ASSERT_NE(ddraw, nullptr);
    using DirectDrawCreate = HostHResult (*)(const HostGuid*, IHostUnknown**, IHostUnknown*);
    // The library returns an untyped address, so the signature declared above must match the
    // exported function exactly; the compiler cannot check it.
    const auto create = reinterpret_cast<DirectDrawCreate>(HostLibraryGetSymbol(ddraw, "DirectDrawCreate"));
    ASSERT_NE(create, nullptr);
    D3dRef<IHostUnknown> dd;
    ASSERT_EQ(create(nullptr, &dd, nullptr), HOST_S_OK);
    D3dRef<IHostDirectDraw7> dd7;
    ASSERT_EQ(dd->QueryInterface(HOST_IID_IDirectDraw7, reinterpret_cast<void**>(&dd7)), HOST_S_OK);
    const HostDdsCaps2 caps {HOST_DDSCAPS_LOCALVIDMEM | HOST_DDSCAPS_3DDEVICE, 0, 0, 0};
    EXPECT_EQ(caps.caps, 0x10002000u);
    uint32_t total = 0, free = 0;
    ASSERT_EQ(dd7->GetAvailableVidMem(&caps, &total, &free), HOST_S_OK);
    // 256 × 1024 × 1024. No device exists yet, so nothing is counted and the free amount equals
    // the total.
    EXPECT_EQ(total, 268435456u);
    EXPECT_EQ(free, total);
    // A DEFAULT render target of 64 × 64 × 4 bytes is counted.
    ASSERT_EQ(Create(0x40), HOST_S_OK);
    ASSERT_EQ(dd7->GetAvailableVidMem(&caps, &total, &free), HOST_S_OK);
    // Taken after the device is made, because the device's own surfaces may count as well; the
    // difference below is then the render target alone, 16384 bytes.
    const uint32_t before = free;
    D3dRef<IHostSurface8> target;
    ASSERT_EQ(device_->CreateRenderTarget(64, 64, HOST_D3DFMT_A8R8G8B8, 0, 0, &target), HOST_S_OK);
    ASSERT_EQ(dd7->GetAvailableVidMem(&caps, &total, &free), HOST_S_OK);
    EXPECT_EQ(before - free, 64u * 64u * 4u);
    EXPECT_EQ(dd7->GetAvailableVidMem(nullptr, &total, &free), HOST_E_INVALIDARG);
    // Both interfaces are given back before the library they came from is freed.
    dd7.reset();
    dd.reset();
    HostLibraryFree(ddraw);

    uint32_t vendor = 0, deviceId = 0;
    uint64_t driver = 0, bytes = 0;
    ASSERT_TRUE(HostGetAdapterIdentifier(&vendor, &deviceId, &driver));
    ASSERT_TRUE(HostGetLocalVideoMemory(&bytes));
    HostD3dAdapterIdentifier8 id {};
    ASSERT_EQ(d3d_->GetAdapterIdentifier(0, HOST_D3DENUM_NO_WHQL_LEVEL, &id), HOST_S_OK);
    EXPECT_EQ(vendor, 0x1002u);
    // The system query and the Direct3D 8 object must describe the same adapter, since callers may
    // combine answers from both.
    EXPECT_EQ(vendor, id.vendorId);
    EXPECT_EQ(deviceId, id.deviceId);
    EXPECT_EQ(driver, id.driverVersion);
    EXPECT_EQ(bytes, 268435456u);

    EXPECT_EQ(HostCoInitialize(nullptr), HOST_S_OK);
    // As in COM, a repeated initialisation on a thread answers S_FALSE but still counts, so it
    // needs its own uninitialise call; two follow below.
    EXPECT_EQ(HostCoInitialize(nullptr), HOST_S_FALSE);
    // A non-null value that is not used as an object; it lets the check below prove that a failed
    // creation clears the pointer.
    IHostDxDiagProvider* provider = reinterpret_cast<IHostDxDiagProvider*>(1);
    EXPECT_EQ(HostDxDiagCreateProvider(&provider), HOST_REGDB_E_CLASSNOTREG);
    EXPECT_EQ(provider, nullptr);
    // Walks from the root container through the display devices to device 0 and returns the result
    // of reading its memory text. The references are released on return and also when a scripted
    // exception passes through.
    auto displayMemory = [](std::u16string* text) {
        D3dRef<IHostDxDiagProvider> p;
        EXPECT_EQ(HostDxDiagCreateProvider(&p), HOST_S_OK);
        const HostDxDiagInitParams params {16, 111, 0, nullptr};
        EXPECT_EQ(p->Initialize(&params), HOST_S_OK);
        D3dRef<IHostDxDiagContainer> root, devices, first;
        EXPECT_EQ(p->GetRootContainer(&root), HOST_S_OK);
        EXPECT_EQ(root->GetChildContainer(u"DxDiag_DisplayDevices", &devices), HOST_S_OK);
        EXPECT_EQ(devices->GetChildContainer(u"0", &first), HOST_S_OK);
        return first->GetProp(u"szDisplayMemoryEnglish", text);
    };
    HostDxDiagTestScript(HostDxDiagScript::ANSWER, u"128.0 MB");
    std::u16string text;
    EXPECT_EQ(displayMemory(&text), HOST_S_OK);
    EXPECT_EQ(text, u"128.0 MB");
    // Replaces the script that answers, so the same walk now ends in an exception.
    HostDxDiagTestScript(HostDxDiagScript::THROW);
    EXPECT_THROW(displayMemory(&text), HostGfxFault);
    HostCoUninitialize();
    HostCoUninitialize();
    // Both initialise calls are counted, including the one that answered S_FALSE.
    EXPECT_EQ(HostDxDiagTestCoInitializeCalls(), 2u);
    EXPECT_EQ(HostDxDiagTestCoUninitializeCalls(), 2u);
    // S_OK rather than S_FALSE shows that the two uninitialise calls brought the count back to
    // zero.
    EXPECT_EQ(HostCoInitialize(nullptr), HOST_S_OK);   // balanced again
    HostCoUninitialize();
}

// SetRenderTarget sets colour and depth in one call and resets the
// viewport to the new target; a null colour keeps the current target. A
// ps_1_1 program made through a handle writes its constant.
TEST_F(D3d8Test, RenderTargetsAndPixelProgram)
{
    ASSERT_EQ(Create(0x40, 32, 32), HOST_S_OK);
    D3dRef<IHostSurface8> target, depth, bb, bbDepth;
    ASSERT_EQ(device_->CreateRenderTarget(16, 8, HOST_D3DFMT_X8R8G8B8, 0, 1, &target), HOST_S_OK);
    ASSERT_EQ(device_->CreateDepthStencilSurface(16, 8, HOST_D3DFMT_D24S8, 0, &depth), HOST_S_OK);
    ASSERT_EQ(device_->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    ASSERT_EQ(device_->GetDepthStencilSurface(&bbDepth), HOST_S_OK);
    // A small viewport is set first, so the 16 × 8 found afterwards can only have come from
    // SetRenderTarget.
    const HostD3dViewport small {2, 2, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&small), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderTarget(target.get(), depth.get()), HOST_S_OK);
    HostD3dViewport vp {};
    ASSERT_EQ(device_->GetViewport(&vp), HOST_S_OK);
    EXPECT_EQ(vp.width, 16u);
    EXPECT_EQ(vp.height, 8u);
    D3dRef<IHostSurface8> current, currentDepth;
    ASSERT_EQ(device_->GetRenderTarget(&current), HOST_S_OK);
    ASSERT_EQ(device_->GetDepthStencilSurface(&currentDepth), HOST_S_OK);
    // Compares pointers: the getters must return the same interface objects that were set, not new
    // wrappers around them.
    EXPECT_EQ(current.get(), target.get());
    EXPECT_EQ(currentDepth.get(), depth.get());

    // Reads c2 rather than c0, so a front end that ignored the start register would give a wrong
    // colour.
    const std::vector<std::vector<uint32_t>> program = Assemble({"ps_1_1\nmov r0, c2\n"});
    ASSERT_EQ(program.size(), 1u);
    uint32_t handle = 0;
    ASSERT_EQ(device_->CreatePixelShader(program[0].data(), &handle), HOST_S_OK) << HostGfxTestLogText();
    EXPECT_EQ(handle & 1, 1u);
    ASSERT_EQ(device_->SetPixelShader(handle), HOST_S_OK);
    const float colour[4] = {0.2f, 0.6f, 1.0f, 1.0f};
    ASSERT_EQ(device_->SetPixelShaderConstant(2, colour, 1), HOST_S_OK);
    ASSERT_EQ(device_->SetVertexShader(kFvfColor), HOST_S_OK);
    // The vertices are white, so the colour checked below has to come from the shader's constant.
    const GfxColorVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu}, {15.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu},
                                 {-0.5f, 7.5f, 0.5f, 1, 0xFFFFFFFFu}, {15.5f, 7.5f, 0.5f, 1, 0xFFFFFFFFu}};
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), HOST_S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), HOST_S_OK);
    std::vector<uint8_t> rgba;
    // Reads `target` itself, since ReadBack would return the back buffer, which is not being drawn
    // to.
    ASSERT_TRUE(HostGfxReadPixels8(HostD3d9SurfaceCore(target.get()), nullptr, &rgba));
    // 0.2, 0.6 and 1.0 times 255 are 51, 153 and 255, or 33, 99 and FF in hexadecimal. (15, 7) is
    // the last pixel, so the viewport must span the whole target.
    EXPECT_EQ(Pixel(rgba, 16, 15, 7) & 0xFFFFFFu, 0x3399FFu);
    // 0 selects the texture stages again, so the program is no longer in use when it is deleted.
    ASSERT_EQ(device_->SetPixelShader(0), HOST_S_OK);
    ASSERT_EQ(device_->DeletePixelShader(handle), HOST_S_OK);
    EXPECT_EQ(device_->SetPixelShader(handle), HOST_D3DERR_INVALIDCALL);

    // Back to the back buffer with its depth; a null colour keeps it.
    ASSERT_EQ(device_->SetRenderTarget(bb.get(), bbDepth.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetRenderTarget(nullptr, bbDepth.get()), HOST_S_OK);
    // Drops the reference to the old target before the variable is filled again, so the comparison
    // cannot pass or fail on a stale pointer.
    current.reset();
    ASSERT_EQ(device_->GetRenderTarget(&current), HOST_S_OK);
    EXPECT_EQ(current.get(), bb.get());
    ASSERT_EQ(device_->GetViewport(&vp), HOST_S_OK);
    // The viewport follows the target back to the back buffer's 32 pixels.
    EXPECT_EQ(vp.width, 32u);
}

// A managed texture counts as video memory once a draw has made it
// resident; ResourceManagerDiscardBytes(0) evicts it again.
TEST_F(D3d8Test, ResourceManagerDiscardBytesEvictsManaged)
{
    ASSERT_EQ(Create(0x40, 16, 16), HOST_S_OK);
    D3dRef<IHostTexture8> t;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &t), HOST_S_OK);
    // Measured after the texture is created: a managed texture has its contents in system memory
    // and takes no video memory until it is used.
    const uint64_t before = HostGfxCoreVideoMemoryUsed(HostD3d9DeviceCore(HostD3d8DeviceInner(device_)));
    ASSERT_EQ(device_->SetTexture(0, t.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetVertexShader(kFvfTex), HOST_S_OK);
    const GfxTexVertex q[3] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {8, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                               {0, 8, 0, 1, 0xFFFFFFFFu, 0, 1}};
    // The triangle is small because what matters is the draw itself: binding the texture and
    // drawing is what uploads it.
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, q, sizeof q[0]), HOST_S_OK);
    const HostGfxCore* core = HostD3d9DeviceCore(HostD3d8DeviceInner(device_));
    // 64 × 64 texels of 4 bytes, 16384 in total.
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core) - before, 64u * 64u * 4u);
    ASSERT_EQ(device_->ResourceManagerDiscardBytes(0), HOST_S_OK);
    // The count returns to its starting value although the texture is still bound to stage 0.
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core), before);
    // Takes the binding's reference away before the local one goes, so the texture is destroyed
    // ahead of the device.
    ASSERT_EQ(device_->SetTexture(0, nullptr), HOST_S_OK);
}
