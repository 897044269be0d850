// The Direct3D 9 front end at call level: creation and binding, Reset and
// its rules, loss, stream and index rules, scripted results, strict-mode
// reports, thread and floating-point rules, and the calls it refuses.
#include "Host/Gfx/Tests/HostD3d9TestSupport.h"

#include "Host/Gfx/HostGfxDevice.h"
#include "Host/HostLibrary.h"
#include "Host/HostPng.h"
#include "Host/HostThread.h"

#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

using CreateFn = IHostDirect3D9* (*)(uint32_t);

// Flattens the strict-mode reports into one string, one report per line, so that a failed count or
// emptiness check prints what was reported. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

} // namespace

// The binding as the back end makes it: "d3d9.dll" and its one export, SDK
// version 32 only; a scripted fault reaches the caller as HostGfxFault.
TEST_F(D3d9Test, CreationThroughTheBuiltInModule)
{
    HHostLibrary module = HostLibraryLoad("d3d9.dll");
    ASSERT_NE(module, nullptr);
    // The symbol comes back untyped and the cast checks nothing, so CreateFn has to match the
    // export's real signature: one 32-bit version in, an interface pointer out.
    const auto create = reinterpret_cast<CreateFn>(HostLibraryGetSymbol(module, "Direct3DCreate9"));
    ASSERT_NE(create, nullptr);
    IHostDirect3D9* d3d = create(32);
    ASSERT_NE(d3d, nullptr);
    // Another version number yields null rather than a half-made object, so there is nothing to
    // release for this call.
    EXPECT_EQ(create(31), nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    // Starts zeroed, so the 8 blend stages expected below can only have come from the call.
    HostD3dCaps9 caps {};
    ASSERT_EQ(d3d->GetDeviceCaps(0, HOST_D3DDEVTYPE_HAL, &caps), HOST_S_OK);
    EXPECT_EQ(caps.deviceType, uint32_t(HOST_D3DDEVTYPE_HAL));
    EXPECT_EQ(caps.maxTextureBlendStages, 8u);
    HostD3dAdapterIdentifier9 id {};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), HOST_S_OK);
    EXPECT_STREQ(id.description, "Host OpenGL device");
    HostD3dDisplayMode mode {};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), HOST_S_OK);
    EXPECT_EQ(mode.format, uint32_t(HOST_D3DFMT_X8R8G8B8));
    // The desktop (1024×768 headless) and the other nine sizes.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, HOST_D3DFMT_X8R8G8B8), 10u);
    // Modes are indexed from 0, so with 10 modes the valid indices are 0 to 9. Index 1 is the
    // second mode, and index 10, asked for below, is the first one past the end. The width of 640
    // also differs from the 1024 of the desktop mode that this struct held before.
    ASSERT_EQ(d3d->EnumAdapterModes(0, HOST_D3DFMT_X8R8G8B8, 1, &mode), HOST_S_OK);
    EXPECT_EQ(mode.width, 640u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, HOST_D3DFMT_X8R8G8B8, 10, &mode), HOST_D3DERR_INVALIDCALL);
    // Seeded with 9 so that the 0 expected afterwards proves the refusal still writes the quality
    // count.
    uint32_t quality = 9;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, HOST_D3DDEVTYPE_HAL, HOST_D3DFMT_X8R8G8B8, 0, 2, &quality),
              HOST_D3DERR_NOTAVAILABLE);
    EXPECT_EQ(quality, 0u);
    // The same adapter format and resource type are used in both format checks. The texture format
    // and usage differ: A8R8G8B8 as a render target is accepted, a plain P8 texture is not.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, HOST_D3DDEVTYPE_HAL, HOST_D3DFMT_X8R8G8B8, HOST_D3DUSAGE_RENDERTARGET,
                                     HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_A8R8G8B8),
              HOST_S_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, HOST_D3DDEVTYPE_HAL, HOST_D3DFMT_X8R8G8B8, 0, HOST_D3DRTYPE_TEXTURE,
                                     HOST_D3DFMT_P8),
              HOST_D3DERR_NOTAVAILABLE);
    // Adapter and render-target formats stay the same in both depth checks, so the different
    // answers come from the depth format alone.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, HOST_D3DDEVTYPE_HAL, HOST_D3DFMT_X8R8G8B8, HOST_D3DFMT_X8R8G8B8,
                                          HOST_D3DFMT_D24S8),
              HOST_S_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, HOST_D3DDEVTYPE_HAL, HOST_D3DFMT_X8R8G8B8, HOST_D3DFMT_X8R8G8B8,
                                          HOST_D3DFMT_D32),
              HOST_D3DERR_NOTAVAILABLE);
    // The object goes before the module it was created through.
    d3d->Release();
    EXPECT_TRUE(HostLibraryFree(module));

    // Armed after the ordinary creations above, because it makes the next creation throw instead
    // of returning an object.
    HostGfxTestThrow("Direct3DCreate9", 0);
    EXPECT_THROW(create(32), HostGfxFault);
}

// Behaviour flags as the back end tries them: PURE without hardware vertex
// processing is refused, the others succeed; a scripted fault in
// CreateDevice reaches the caller.
TEST_F(D3d9Test, CreateDeviceBehaviourFlags)
{
    // The flags are the public D3DCREATE bits: 0x10 is PUREDEVICE, 0x20 software and 0x40 hardware
    // vertex processing. So 0x30 is pure with software and is refused, while 0x50 is pure with
    // hardware and passes.
    const struct {
        uint32_t behaviour;
        HostHResult result;
    } cases[] = {{0x30, HOST_D3DERR_INVALIDCALL}, {0x50, HOST_S_OK}, {0x40, HOST_S_OK}, {0x20, HOST_S_OK}};
    for (const auto& c : cases) {
        // Built afresh for each case: CreateDevice takes the parameters by non-const pointer, so
        // nothing a previous call may have written into them can carry over.
        HostD3dPresentParameters9 pp = Params(8, 8);
        IHostDevice9* device = nullptr;
        EXPECT_EQ(d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, c.behaviour, &pp, &device), c.result)
            << std::hex << c.behaviour;
        // Ties the out-pointer to the result: a device exactly when the call succeeded, and still
        // null after a refusal.
        EXPECT_EQ(device != nullptr, c.result == HOST_S_OK);
        // Released inside the loop, so a device from one case does not outlive it and influence
        // the next CreateDevice.
        if (device != nullptr)
            device->Release();
    }
    HostGfxTestThrow("CreateDevice", 0);
    HostD3dPresentParameters9 pp = Params(8, 8);
    IHostDevice9* device = nullptr;
    EXPECT_THROW(d3d_->CreateDevice(0, HOST_D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &device), HostGfxFault);
    // The pointer is still null after the throw, so the caller has no half-built device to
    // release.
    EXPECT_EQ(device, nullptr);
}

// Reset: refused while a DEFAULT resource or a back-buffer reference lives,
// then every default back, nothing bound, the viewport on the new back
// buffer, managed bytes kept.
TEST_F(D3d9Test, ResetRulesAndDefaults)
{
    // Both refused Resets below add a strict report, and the test counts them before the Reset
    // that succeeds.
    ExpectStrictErrors();
    ASSERT_TRUE(MakeDevice(64, 32));
    // Held through all three Resets. It shows that a managed texture does not block a Reset, and
    // its texels are read back at the end.
    D3dRef<IHostTexture9> managed;
    managed.p = MakeTexture(2, 2, {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u});
    D3dRef<IHostVertexBuffer9> vb;
    ASSERT_EQ(device_->CreateVertexBuffer(64, HOST_D3DUSAGE_WRITEONLY, 0, HOST_D3DPOOL_DEFAULT, &vb, nullptr),
              HOST_S_OK);
    // Managed, unlike the vertex buffer above, so it may stay alive and bound while the device is
    // reset. Just the DEFAULT buffer has to be given up first.
    D3dRef<IHostIndexBuffer9> ib;
    ASSERT_EQ(device_->CreateIndexBuffer(16, 0, HOST_D3DFMT_INDEX16, HOST_D3DPOOL_MANAGED, &ib, nullptr), HOST_S_OK);

    // Non-default values everywhere the defaults matter.
    const uint32_t renderStates[][2] = {
        {HOST_D3DRS_ZFUNC, HOST_D3DCMP_ALWAYS},        {HOST_D3DRS_CULLMODE, HOST_D3DCULL_NONE},
        {HOST_D3DRS_TEXTUREFACTOR, 0x12345678u},       {HOST_D3DRS_FOGENABLE, 1},
        {HOST_D3DRS_STENCILENABLE, 1},                 {HOST_D3DRS_LIGHTING, 0},
        {HOST_D3DRS_ZENABLE, 0},                       {HOST_D3DRS_FILLMODE, HOST_D3DFILL_WIREFRAME},
        {HOST_D3DRS_SHADEMODE, HOST_D3DSHADE_FLAT},    {HOST_D3DRS_ZWRITEENABLE, 0},
        {HOST_D3DRS_ALPHATESTENABLE, 1},               {HOST_D3DRS_SRCBLEND, HOST_D3DBLEND_SRCALPHA},
        {HOST_D3DRS_DESTBLEND, HOST_D3DBLEND_INVSRCALPHA}, {HOST_D3DRS_ALPHAREF, 128},
        {HOST_D3DRS_ALPHAFUNC, HOST_D3DCMP_GREATEREQUAL}, {HOST_D3DRS_ALPHABLENDENABLE, 1},
        {HOST_D3DRS_FOGCOLOR, 0xFF7F7F7Fu},            {HOST_D3DRS_STENCILPASS, HOST_D3DSTENCILOP_REPLACE},
        {HOST_D3DRS_STENCILFUNC, HOST_D3DCMP_LESS},    {HOST_D3DRS_STENCILMASK, 0x0F},
        {HOST_D3DRS_COLORWRITEENABLE, 8},              {HOST_D3DRS_DEPTHBIAS, 0x37800080u},
        {HOST_D3DRS_NORMALIZENORMALS, 1},              {HOST_D3DRS_LOCALVIEWER, 0},
        {HOST_D3DRS_DITHERENABLE, 1},                  {HOST_D3DRS_BLENDOP, HOST_D3DBLENDOP_MAX},
        {HOST_D3DRS_FOGEND, 0x42C80000u},              {HOST_D3DRS_SPECULARENABLE, 1},
        {HOST_D3DRS_CLIPPLANEENABLE, 3},               {HOST_D3DRS_MULTISAMPLEANTIALIAS, 0},
    };
    // Asserted, because a state that was silently not set would still hold its default and make
    // the comparison after the Reset meaningless. Values are raw 32-bit words, so float states
    // travel as bit patterns: FOGEND 0x42C80000 is 100.0f.
    for (const auto& rs : renderStates)
        ASSERT_EQ(device_->SetRenderState(rs[0], rs[1]), HOST_S_OK);
    // Each value differs from the one expected after the Reset. Stage 3, for example, is pointed
    // at coordinate set 0, while its default is set 3.
    const uint32_t stageStates[][3] = {{0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_ADD},
                                       {0, HOST_D3DTSS_ALPHAOP, HOST_D3DTOP_MODULATE},
                                       {1, HOST_D3DTSS_COLOROP, HOST_D3DTOP_MODULATE},
                                       {3, HOST_D3DTSS_TEXCOORDINDEX, 0},
                                       {0, HOST_D3DTSS_COLORARG1, HOST_D3DTA_DIFFUSE},
                                       {2, HOST_D3DTSS_TEXTURETRANSFORMFLAGS, HOST_D3DTTFF_PROJECTED}};
    for (const auto& ts : stageStates)
        ASSERT_EQ(device_->SetTextureStageState(ts[0], ts[1], ts[2]), HOST_S_OK);
    const uint32_t samplerStates[][3] = {{0, HOST_D3DSAMP_MAGFILTER, HOST_D3DTEXF_LINEAR},
                                         {0, HOST_D3DSAMP_MIPFILTER, HOST_D3DTEXF_LINEAR},
                                         {1, HOST_D3DSAMP_ADDRESSU, HOST_D3DTADDRESS_CLAMP},
                                         {2, HOST_D3DSAMP_MAXANISOTROPY, 4}};
    for (const auto& ss : samplerStates)
        ASSERT_EQ(device_->SetSamplerState(ss[0], ss[1], ss[2]), HOST_S_OK);
    // From here to the viewport, each binding or value set has a matching getter after the Reset,
    // so a leftover from before would show up there.
    ASSERT_EQ(device_->SetStreamSource(0, vb.get(), 0, 16), HOST_S_OK);
    ASSERT_EQ(device_->SetIndices(ib.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetTexture(0, managed.get()), HOST_S_OK);
    ASSERT_EQ(device_->SetFVF(kFvfTex), HOST_S_OK);
    // Chosen against the later check: after the Reset the first component must read 0, which is
    // neither this 1 nor the 9 that the read buffer starts with.
    const float constant[4] = {1, 2, 3, 4};
    ASSERT_EQ(device_->SetVertexShaderConstantF(10, constant, 1), HOST_S_OK);
    // Every field differs from the full-size viewport expected after the Reset: origin 0,0, size
    // 40×30 and depth 0 to 1.
    const HostD3dViewport small {1, 2, 10, 10, 0.25f, 0.75f};
    ASSERT_EQ(device_->SetViewport(&small), HOST_S_OK);

    // A size other than the original 64×32, so the viewport and back-buffer checks can tell the
    // new buffer from the old one.
    HostD3dPresentParameters9 pp = Params(40, 30);
    // A live DEFAULT vertex buffer refuses the Reset, and the device is then
    // lost until a Reset succeeds.
    EXPECT_EQ(device_->Reset(&pp), HOST_D3DERR_INVALIDCALL);
    // No loss was scripted here. The failed Reset alone puts the device into this state, and it
    // stays there until the Reset that succeeds below.
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_D3DERR_DEVICENOTRESET);
    // Both holds on the DEFAULT buffer are dropped, first the device's stream binding and then the
    // test's own reference, so neither can keep it alive into the next Reset.
    ASSERT_EQ(device_->SetStreamSource(0, nullptr, 0, 0), HOST_S_OK);
    vb.reset();
    {
        // So does a back buffer the caller still holds.
        D3dRef<IHostSurface9> bb;
        // The reference ends with this block. That is what lets the Reset after it succeed,
        // although the managed texture and index buffer are still held and bound.
        ASSERT_EQ(device_->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
        EXPECT_EQ(device_->Reset(&pp), HOST_D3DERR_INVALIDCALL);
    }
    // One report for each refused Reset, the first for the vertex buffer and the second for the
    // back buffer.
    EXPECT_EQ(HostGfxTestStrictErrors().size(), 2u) << Joined(HostGfxTestStrictErrors());
    ASSERT_EQ(device_->Reset(&pp), HOST_S_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_S_OK);

    // The public defaults.
    const uint32_t defaults[][2] = {
        {HOST_D3DRS_ZFUNC, 4},          {HOST_D3DRS_CULLMODE, 3},       {HOST_D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
        {HOST_D3DRS_FOGENABLE, 0},      {HOST_D3DRS_STENCILENABLE, 0},  {HOST_D3DRS_LIGHTING, 1},
        {HOST_D3DRS_ZENABLE, 1},        {HOST_D3DRS_FILLMODE, 3},       {HOST_D3DRS_SHADEMODE, 2},
        {HOST_D3DRS_ZWRITEENABLE, 1},   {HOST_D3DRS_ALPHATESTENABLE, 0}, {HOST_D3DRS_SRCBLEND, 2},
        {HOST_D3DRS_DESTBLEND, 1},      {HOST_D3DRS_ALPHAREF, 0},       {HOST_D3DRS_ALPHAFUNC, 8},
        {HOST_D3DRS_ALPHABLENDENABLE, 0}, {HOST_D3DRS_FOGCOLOR, 0},     {HOST_D3DRS_STENCILPASS, 1},
        {HOST_D3DRS_STENCILFUNC, 8},    {HOST_D3DRS_STENCILMASK, 0xFFFFFFFFu}, {HOST_D3DRS_COLORWRITEENABLE, 15},
        {HOST_D3DRS_DEPTHBIAS, 0},      {HOST_D3DRS_NORMALIZENORMALS, 0}, {HOST_D3DRS_LOCALVIEWER, 1},
        {HOST_D3DRS_DITHERENABLE, 0},   {HOST_D3DRS_BLENDOP, 1},        {HOST_D3DRS_FOGEND, 0x3F800000u},
        {HOST_D3DRS_SPECULARENABLE, 0}, {HOST_D3DRS_CLIPPLANEENABLE, 0}, {HOST_D3DRS_MULTISAMPLEANTIALIAS, 1},
        {HOST_D3DRS_LASTPIXEL, 1},      {HOST_D3DRS_COLORVERTEX, 1},    {HOST_D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    };
    // The seed 0xDEAD matches no expected value, so a getter that returned success without writing
    // would fail. LASTPIXEL, COLORVERTEX and STENCILWRITEMASK were not changed before the Reset,
    // so for them this checks that it leaves the right value. FOGEND 0x3F800000 is 1.0f.
    for (const auto& d : defaults) {
        uint32_t v = 0xDEAD;
        ASSERT_EQ(device_->GetRenderState(d[0], &v), HOST_S_OK);
        EXPECT_EQ(v, d[1]) << HostD3dRenderStateName(d[0]);
    }
    // Defaults depend on the stage. Stage 0 modulates colour (4) and selects the first alpha
    // argument (2), while stage 1 has both operations disabled (1). TEXCOORDINDEX defaults to the
    // stage's own number, hence 3 for stage 3.
    const uint32_t stageDefaults[][3] = {{0, HOST_D3DTSS_COLOROP, 4},       {0, HOST_D3DTSS_ALPHAOP, 2},
                                         {1, HOST_D3DTSS_COLOROP, 1},       {1, HOST_D3DTSS_ALPHAOP, 1},
                                         {3, HOST_D3DTSS_TEXCOORDINDEX, 3}, {0, HOST_D3DTSS_COLORARG1, 2},
                                         {0, HOST_D3DTSS_COLORARG2, 1},     {2, HOST_D3DTSS_TEXTURETRANSFORMFLAGS, 0}};
    for (const auto& d : stageDefaults) {
        uint32_t v = 0xDEAD;
        ASSERT_EQ(device_->GetTextureStageState(d[0], d[1], &v), HOST_S_OK);
        EXPECT_EQ(v, d[2]) << "stage " << d[0] << " " << HostD3dStageStateName9(d[1]);
    }
    // Magnification and minification default to point sampling (1) but mip filtering to none (0),
    // so the filters do not share one default.
    const uint32_t samplerDefaults[][3] = {{0, HOST_D3DSAMP_MAGFILTER, 1}, {0, HOST_D3DSAMP_MINFILTER, 1},
                                           {0, HOST_D3DSAMP_MIPFILTER, 0}, {1, HOST_D3DSAMP_ADDRESSU, 1},
                                           {2, HOST_D3DSAMP_MAXANISOTROPY, 1}};
    for (const auto& d : samplerDefaults) {
        uint32_t v = 0xDEAD;
        ASSERT_EQ(device_->GetSamplerState(d[0], d[1], &v), HOST_S_OK);
        EXPECT_EQ(v, d[2]) << "sampler " << d[0] << " " << HostD3dSamplerStateName(d[1]);
    }
    // The out-pointers below start as the address 1, which is non-null and is never dereferenced.
    // A null afterwards therefore has to be written by the getter, not left over from
    // initialisation.
    IHostVertexBuffer9* stream = reinterpret_cast<IHostVertexBuffer9*>(1);
    uint32_t offset = 9, stride = 9;
    ASSERT_EQ(device_->GetStreamSource(0, &stream, &offset, &stride), HOST_S_OK);
    EXPECT_EQ(stream, nullptr);
    IHostIndexBuffer9* indices = reinterpret_cast<IHostIndexBuffer9*>(1);
    ASSERT_EQ(device_->GetIndices(&indices), HOST_S_OK);
    EXPECT_EQ(indices, nullptr);
    // The texture object is still alive through the test's own reference, so a null here shows
    // that the Reset dropped the binding, not that the texture went away.
    IHostBaseTexture9* texture = reinterpret_cast<IHostBaseTexture9*>(1);
    ASSERT_EQ(device_->GetTexture(0, &texture), HOST_S_OK);
    EXPECT_EQ(texture, nullptr);
    IHostVertexShader9* vs = reinterpret_cast<IHostVertexShader9*>(1);
    ASSERT_EQ(device_->GetVertexShader(&vs), HOST_S_OK);
    EXPECT_EQ(vs, nullptr);
    uint32_t fvf = 9;
    ASSERT_EQ(device_->GetFVF(&fvf), HOST_S_OK);
    EXPECT_EQ(fvf, 0u);
    float read[4] = {9, 9, 9, 9};
    ASSERT_EQ(device_->GetVertexShaderConstantF(10, read, 1), HOST_S_OK);
    EXPECT_EQ(read[0], 0.0f);
    HostD3dViewport viewport {};
    ASSERT_EQ(device_->GetViewport(&viewport), HOST_S_OK);
    EXPECT_EQ(viewport.x, 0u);
    EXPECT_EQ(viewport.y, 0u);
    EXPECT_EQ(viewport.width, 40u);
    EXPECT_EQ(viewport.height, 30u);
    EXPECT_EQ(viewport.minZ, 0.0f);
    EXPECT_EQ(viewport.maxZ, 1.0f);
    // Fetched anew, because the earlier reference had to be released before the Reset. Its size
    // must follow the new present parameters.
    D3dRef<IHostSurface9> bb;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    HostD3dSurfaceDesc9 desc {};
    ASSERT_EQ(bb->GetDesc(&desc), HOST_S_OK);
    EXPECT_EQ(desc.width, 40u);
    EXPECT_EQ(desc.height, 30u);
    HostD3dLockedRect lr {};
    // Only the first row is compared, so the row pitch is not needed. Reading the second row would
    // have to step by the pitch returned in the lock.
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, HOST_D3DLOCK_READONLY), HOST_S_OK);
    const uint32_t* row = static_cast<const uint32_t*>(lr.bits);
    EXPECT_EQ(row[0], 0x11223344u);
    EXPECT_EQ(row[1], 0x55667788u);
    ASSERT_EQ(managed->UnlockRect(0), HOST_S_OK);
}

// Loss: the third Present loses the device; DEVICELOST while the loss is
// held, DEVICENOTRESET after; read-back refused; Reset waits for the last
// DEFAULT texture; draws and clears do nothing meanwhile.
TEST_F(D3d9Test, LossAtThirdPresent)
{
    ExpectStrictErrors();
    ASSERT_TRUE(MakeDevice(16, 16));
    // The copy surface is in system memory and stays alive across the Reset below. The back-buffer
    // reference and the DEFAULT render target must both be released first.
    D3dRef<IHostSurface9> bb, copy;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(16, 16, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_SYSTEMMEM, &copy, nullptr),
              HOST_S_OK);
    D3dRef<IHostTexture9> target;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, HOST_D3DUSAGE_RENDERTARGET, HOST_D3DFMT_A8R8G8B8,
                                     HOST_D3DPOOL_DEFAULT, &target, nullptr),
              HOST_S_OK);
    // Leaves blue in the back buffer as a marker. Later clears and draws use red and green, so any
    // effect they had during the loss would be visible.
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), HOST_S_OK);
    HostGfxTestLoseDevice(3);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_D3DERR_DEVICELOST);
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_D3DERR_DEVICELOST);
    // A further Present keeps answering DEVICELOST: the loss lasts until the test ends it and is
    // not used up by the call that reported it.
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_D3DERR_DEVICELOST);
    EXPECT_EQ(device_->GetRenderTargetData(bb.get(), copy.get()), HOST_D3DERR_DEVICELOST);
    // Clears and draws succeed without effect.
    EXPECT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), HOST_S_OK);
    // The second colour argument defaults to the current colour, which at stage 0 is the vertex's
    // diffuse colour. The quad would therefore be plain green without needing a texture, if it
    // were drawn.
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG2), HOST_S_OK);
    DrawQuad(0, 0, 16, 16, 0xFF00FF00u);
    // Zero since the counters began, so the quad was dropped before it reached GL, not drawn
    // somewhere out of sight.
    EXPECT_EQ(HostGfxTestGlCounters().draws, 0u);
    // Still the blue from before the loss, neither the red clear nor the green quad. The test's
    // read-back helper works here although GetRenderTargetData has just been refused.
    EXPECT_EQ(Pixel(ReadBack(), 16, 8, 8), 0xFF0000FFu);
    HostD3dPresentParameters9 pp = Params(16, 16);
    // The back-buffer reference and the DEFAULT texture are still alive too, yet the answer is
    // DEVICELOST and not INVALIDCALL: a loss in progress is reported ahead of the resource rule.
    EXPECT_EQ(device_->Reset(&pp), HOST_D3DERR_DEVICELOST);
    HostGfxTestEndLoss();
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_D3DERR_DEVICENOTRESET);
    // Dropped first, so that the refusal on the next line can be due to the texture alone.
    bb.reset();
    EXPECT_EQ(device_->Reset(&pp), HOST_D3DERR_INVALIDCALL);   // the DEFAULT texture lives
    target.reset();
    ASSERT_EQ(device_->Reset(&pp), HOST_S_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_S_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    // The reference was emptied before the Reset, so this is the new back buffer. The same
    // system-memory surface from before the loss then receives the read-back.
    ASSERT_EQ(device_->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &bb), HOST_S_OK);
    EXPECT_EQ(device_->GetRenderTargetData(bb.get(), copy.get()), HOST_S_OK);

    // A Present scripted to answer DEVICELOST loses the device with the loss over.
    HostGfxTestFail("Present", 0, HOST_D3DERR_DEVICELOST);
    bb.reset();
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_D3DERR_DEVICELOST);
    // Straight to DEVICENOTRESET without HostGfxTestEndLoss, unlike the loss scripted at the start
    // of the test.
    EXPECT_EQ(device_->TestCooperativeLevel(), HOST_D3DERR_DEVICENOTRESET);
}

// Present writes every Nth frame to the capture folder, and nothing else.
TEST_F(D3d9Test, PresentCaptureSink)
{
    ASSERT_TRUE(MakeDevice(24, 12));
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::string dir = std::string(KV_BINARY_DIR) + "/capture-sink-" + std::to_string(getpid());
    // Clears anything left by an earlier process that had the same id. The exact list of files is
    // compared below, so one stray file would fail the test.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The value is the folder, a comma and the interval. It is set once the device already exists,
    // so the setting has to take effect without creating a new device.
    KvScopedEnv capture("HOST_GFX_CAPTURE", (dir + ",every=2").c_str());
    // A different colour per frame, with different red, green and blue values, so a captured image
    // identifies its frame and a swapped channel would show.
    const uint32_t colors[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    for (const uint32_t c : colors) {
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, c, 1.0f, 0), HOST_S_OK);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path().filename().string());
    // Directory iteration has no defined order. Sorting by name gives frame order because the
    // numbers are padded with zeros.
    std::sort(files.begin(), files.end());
    // Frames are numbered from 1, so with every=2 the four Presents leave files for the second and
    // fourth.
    ASSERT_EQ(files, (std::vector<std::string> {"frame-000002.png", "frame-000004.png"}));
    for (int i = 0; i < 2; ++i) {
        HostPngImage image;
        ASSERT_TRUE(HostPngRead((dir + "/" + files[size_t(i)]).c_str(), &image));
        EXPECT_EQ(image.width, 24);
        EXPECT_EQ(image.height, 12);
        ASSERT_EQ(image.channels, 3);
        // Maps a file back to its frame: i = 0 is frame 2 and colors[1], i = 1 is frame 4 and
        // colors[3].
        const uint32_t c = colors[2 * i + 1];
        // The image has three channels in red, green, blue order and the alpha byte is dropped.
        // For 0xFF405060 the first three bytes are 0x40, 0x50 and 0x60.
        EXPECT_EQ(image.pixels[0], (c >> 16) & 0xFF);
        EXPECT_EQ(image.pixels[1], (c >> 8) & 0xFF);
        EXPECT_EQ(image.pixels[2], c & 0xFF);
    }
    std::filesystem::remove_all(dir);
}

// DrawPrimitiveUP leaves stream 0 unset; DrawIndexedPrimitive draws the
// vertices BaseVertexIndex + index of the indices from StartIndex; a
// scripted DRIVERINTERNALERROR reaches the caller; strict mode reports an
// index outside [MinIndex, MinIndex + NumVertices) and one outside the
// vertex buffer, which is not drawn.
TEST_F(D3d9Test, StreamsAndIndexedDraws)
{
    ExpectStrictErrors();
    ASSERT_TRUE(MakeDevice(32, 8));
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG2), HOST_S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), HOST_S_OK);
    D3dRef<IHostVertexBuffer9> vb;
    // Room for 16 vertices, four for each of four squares, so square q owns vertices 4q to 4q + 3.
    ASSERT_EQ(device_->CreateVertexBuffer(4 * 4 * sizeof(GfxColorVertex), HOST_D3DUSAGE_WRITEONLY, kFvfColor,
                                          HOST_D3DPOOL_MANAGED, &vb, nullptr),
              HOST_S_OK);
    // Four 8×8 squares side by side, each a colour of its own.
    const uint32_t colors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    GfxColorVertex* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), HOST_S_OK);
    for (int q = 0; q < 4; ++q) {
        // Direct3D 9 puts pixel centres on whole coordinates, so edges are moved by half a pixel
        // to cover whole pixels. Square 1 runs from 7.5 to 15.5 and fills columns 8 to 15 exactly.
        // The corners go top left, top right, bottom left, bottom right.
        const float x0 = float(8 * q) - 0.5f, x1 = x0 + 8, y0 = -0.5f, y1 = 7.5f;
        v[4 * q + 0] = {x0, y0, 0, 1, colors[q]};
        v[4 * q + 1] = {x1, y0, 0, 1, colors[q]};
        v[4 * q + 2] = {x0, y1, 0, 1, colors[q]};
        v[4 * q + 3] = {x1, y1, 0, 1, colors[q]};
    }
    ASSERT_EQ(vb->Unlock(), HOST_S_OK);
    D3dRef<IHostIndexBuffer9> ib;
    ASSERT_EQ(device_->CreateIndexBuffer(12 * 2, HOST_D3DUSAGE_WRITEONLY, HOST_D3DFMT_INDEX16, HOST_D3DPOOL_MANAGED,
                                         &ib, nullptr),
              HOST_S_OK);
    uint16_t* index = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&index), 0), HOST_S_OK);
    // Six indices of garbage, then one square's two triangles (relative indices 4-7).
    const uint16_t indices[12] = {99, 99, 99, 99, 99, 99, 4, 5, 6, 5, 7, 6};
    // Both triangles, 4-5-6 and 5-7-6, run clockwise on screen, so the default counter-clockwise
    // culling keeps them.
    std::memcpy(index, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), HOST_S_OK);
    ASSERT_EQ(device_->SetFVF(kFvfColor), HOST_S_OK);
    ASSERT_EQ(device_->SetStreamSource(0, vb.get(), 0, sizeof(GfxColorVertex)), HOST_S_OK);
    ASSERT_EQ(device_->SetIndices(ib.get()), HOST_S_OK);
    // BaseVertexIndex 8 with indices 4-7: the fourth square (vertices 12-15).
    ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 8, 4, 4, 6, 2), HOST_S_OK);
    // BaseVertexIndex -4: the first square.
    ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, -4, 4, 4, 6, 2), HOST_S_OK);
    // MinIndex 4 with NumVertices 4 allows indices 4 to 7 before BaseVertexIndex is added, which
    // is exactly what both draws use. Neither base may therefore cause a report.
    EXPECT_TRUE(HostGfxTestStrictErrors().empty()) << Joined(HostGfxTestStrictErrors());
    std::vector<uint8_t> px = ReadBack();
    // Samples the middle of each square. The first is red and the last white, while the two
    // between stay black, which shows that the base moved the draws and that the garbage indices
    // before StartIndex were skipped.
    EXPECT_EQ(Pixel(px, 32, 4, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(px, 32, 12, 4), 0xFF000000u);
    EXPECT_EQ(Pixel(px, 32, 20, 4), 0xFF000000u);
    EXPECT_EQ(Pixel(px, 32, 28, 4), 0xFFFFFFFFu);

    // The declared range is checked in strict mode; the draw still happens.
    ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 5, 3, 6, 2), HOST_S_OK);
    // MinIndex 5 with NumVertices 3 allows 5 to 7, and the first index used is 4. The base is 0,
    // so the draw covers the second square, which the pixel check below finds green.
    ASSERT_EQ(HostGfxTestStrictErrors().size(), 1u);
    EXPECT_NE(HostGfxTestStrictErrors()[0].find("MinIndex"), std::string::npos);
    px = ReadBack();
    EXPECT_EQ(Pixel(px, 32, 12, 4), 0xFF00FF00u);
    // An index past the vertex buffer is reported and not drawn.
    ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 0, 100, 0, 2), HOST_S_OK);
    // StartIndex 0 reaches the six garbage indices. The declared range of 0 to 99 admits 99, so
    // the MinIndex check has nothing to say. Vertex 99 of a 16-vertex buffer is what gets
    // reported.
    ASSERT_EQ(HostGfxTestStrictErrors().size(), 2u);
    EXPECT_NE(HostGfxTestStrictErrors()[1].find("outside the vertex buffer"), std::string::npos);
    // Indices past the index buffer are refused.
    EXPECT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 0, 16, 6, 3), HOST_D3DERR_INVALIDCALL);

    // A scripted driver error reaches the caller before any effect.
    HostGfxTestFail("DrawIndexedPrimitive", 0, HOST_D3DERR_DRIVERINTERNALERROR);
    // The error is returned once for the scripted call, and the ordinary draw from user memory
    // below succeeds again.
    EXPECT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 8, 4, 6, 2),
              HOST_D3DERR_DRIVERINTERNALERROR);

    // Drawing from user memory unsets stream 0.
    const GfxColorVertex tri[3] = {{0, 0, 0, 1, 0xFF00FF00u}, {4, 0, 0, 1, 0xFF00FF00u}, {0, 4, 0, 1, 0xFF00FF00u}};
    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]), HOST_S_OK);
    IHostVertexBuffer9* stream = reinterpret_cast<IHostVertexBuffer9*>(1);
    uint32_t offset = 9, stride = 9;
    ASSERT_EQ(device_->GetStreamSource(0, &stream, &offset, &stride), HOST_S_OK);
    EXPECT_EQ(stream, nullptr);
    // The stride is cleared together with the buffer, not left at the value from the last
    // SetStreamSource.
    EXPECT_EQ(stride, 0u);
    // Follows from the unbinding: with no buffer on stream 0 there is nothing to draw from.
    EXPECT_EQ(device_->DrawPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 1), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(HostGfxTestCallCount("DrawPrimitiveUP"), 1u);

    // A stride shorter than the vertex format would read past each vertex
    // (and past the buffer): refused and reported.
    const size_t reported = HostGfxTestStrictErrors().size();
    // A vertex here is four position floats and a 4-byte colour, 20 bytes in total. A stride of 16
    // would leave out the colour.
    EXPECT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLELIST, 1, tri, 16), HOST_D3DERR_INVALIDCALL);
    // SetStreamSource itself accepts the short stride. The check comes at the draw, when stride
    // and vertex format are known together.
    ASSERT_EQ(device_->SetStreamSource(0, vb.get(), 0, 12), HOST_S_OK);
    EXPECT_EQ(device_->DrawPrimitive(HOST_D3DPT_TRIANGLELIST, 0, 1), HOST_D3DERR_INVALIDCALL);
    // Counted relative to the reports so far, one for each of the two refused draws.
    EXPECT_EQ(HostGfxTestStrictErrors().size(), reported + 2);
}

// A frame of many draws from resident buffers and from user memory, with a
// state change between each two, gives GL no new buffer storage: the
// buffers are specified once, and user memory goes to the device's ring.
// The squares still come out in their colours.
TEST_F(D3d9Test, DrawsRespecifyNoBufferStorage)
{
    ASSERT_TRUE(MakeDevice(32, 8));
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG2), HOST_S_OK);
    D3dRef<IHostVertexBuffer9> vb;
    ASSERT_EQ(device_->CreateVertexBuffer(4 * 4 * sizeof(GfxColorVertex), HOST_D3DUSAGE_WRITEONLY, kFvfColor,
                                          HOST_D3DPOOL_MANAGED, &vb, nullptr),
              HOST_S_OK);
    const uint32_t colors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // Kept in user memory as well as copied into the vertex buffer, so both ways of drawing use
    // identical vertices.
    GfxColorVertex squares[16];
    for (int q = 0; q < 4; ++q) {
        const float x0 = float(8 * q) - 0.5f, x1 = x0 + 8, y0 = -0.5f, y1 = 7.5f;
        squares[4 * q + 0] = {x0, y0, 0, 1, colors[q]};
        squares[4 * q + 1] = {x1, y0, 0, 1, colors[q]};
        squares[4 * q + 2] = {x0, y1, 0, 1, colors[q]};
        squares[4 * q + 3] = {x1, y1, 0, 1, colors[q]};
    }
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), HOST_S_OK);
    std::memcpy(data, squares, sizeof squares);
    ASSERT_EQ(vb->Unlock(), HOST_S_OK);
    D3dRef<IHostIndexBuffer9> ib;
    ASSERT_EQ(device_->CreateIndexBuffer(6 * 2, HOST_D3DUSAGE_WRITEONLY, HOST_D3DFMT_INDEX16, HOST_D3DPOOL_MANAGED,
                                         &ib, nullptr),
              HOST_S_OK);
    // Indices are relative to a single square. The draw's BaseVertexIndex of 4q selects which one,
    // so six indices serve all of them.
    const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), HOST_S_OK);
    std::memcpy(data, quad, sizeof quad);
    ASSERT_EQ(ib->Unlock(), HOST_S_OK);
    // Squares 0 and 2 from the buffers, 1 and 3 from user memory (as a
    // strip), each draw after a state change.
    auto frame = [&](uint32_t rounds) {
        // A failed ASSERT inside the lambda returns from the lambda only, and the rest of the test
        // carries on.
        ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), HOST_S_OK);
        ASSERT_EQ(device_->BeginScene(), HOST_S_OK);
        ASSERT_EQ(device_->SetFVF(kFvfColor), HOST_S_OK);
        for (uint32_t r = 0; r < rounds; ++r) {
            for (int q = 0; q < 4; ++q) {
                // The squares are wound clockwise, so CULL_CW hides a square and CULL_NONE shows
                // it. Square q appears in rounds where r + q is odd: squares 1 and 3 in round 0,
                // squares 0 and 2 in round 1. At least two rounds are needed before all four
                // colours can be checked.
                ASSERT_EQ(device_->SetRenderState(HOST_D3DRS_CULLMODE, (r + q) % 2 ? HOST_D3DCULL_NONE : HOST_D3DCULL_CW),
                          HOST_S_OK);
                if (q % 2 == 0) {
                    // Rebound for each buffer draw, because the DrawPrimitiveUP in between unsets
                    // stream 0.
                    ASSERT_EQ(device_->SetStreamSource(0, vb.get(), 0, sizeof(GfxColorVertex)), HOST_S_OK);
                    ASSERT_EQ(device_->SetIndices(ib.get()), HOST_S_OK);
                    ASSERT_EQ(device_->DrawIndexedPrimitive(HOST_D3DPT_TRIANGLELIST, 4 * q, 0, 4, 0, 2), HOST_S_OK);
                } else {
                    // The four corners are already in strip order, so two triangles cover the
                    // square without indices.
                    ASSERT_EQ(device_->DrawPrimitiveUP(HOST_D3DPT_TRIANGLESTRIP, 2, &squares[4 * q],
                                                       sizeof(GfxColorVertex)),
                              HOST_S_OK);
                }
            }
        }
        ASSERT_EQ(device_->EndScene(), HOST_S_OK);
    };
    frame(1);   // the buffers and the ring reach GL here
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    // Taken after the warm-up frame and its Present, so storage created on first use is not
    // counted against the long frame.
    const HostGfxGlCounters before = HostGfxTestGlCounters();
    frame(50);
    // Read before the second snapshot, so the read-back also falls within the measured span. The
    // colours rely on the 50 rounds, not on the single-round warm-up.
    const std::vector<uint8_t> px = ReadBack();
    const HostGfxGlCounters after = HostGfxTestGlCounters();
    // Shows that the counters moved during the frame. Without it, counters that stood still would
    // satisfy the equality below.
    EXPECT_GT(after.draws, before.draws);
    // The 50 rounds include 100 draws from user memory, and none of them may have allocated buffer
    // storage.
    EXPECT_EQ(after.bufferStores, before.bufferStores);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(Pixel(px, 32, 8 * q + 4, 4), colors[q]) << "square " << q;
}

// Calls from another thread than the device's fail; the caller's
// floating-point control survives every call.
TEST_F(D3d9Test, ThreadAndFloatingPointRules)
{
    ExpectStrictErrors();
    ASSERT_TRUE(MakeDevice(8, 8));
    // Starts as success, so the failure checked below has to come from the call on the other
    // thread.
    HostHResult fromOther = HOST_S_OK;
    std::thread other([&] { fromOther = device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0); });
    // The join has to come before the result is read: the thread writes it through a captured
    // reference, and joining makes that write visible here.
    other.join();
    EXPECT_EQ(fromOther, HOST_D3DERR_INVALIDCALL);
    ASSERT_EQ(HostGfxTestStrictErrors().size(), 1u);
    EXPECT_NE(HostGfxTestStrictErrors()[0].find("thread"), std::string::npos);

    // Round toward zero and flush-to-zero, as a caller might set them.
    const uint32_t saved = _mm_getcsr();
    // Bits 0x6000 of the SSE control register select rounding, both set meaning toward zero, and
    // 0x8000 is flush-to-zero. From the usual 0x1F80 this gives 0xFF80. The exception masks and
    // flags are kept from the saved value.
    const uint32_t wanted = (saved & ~0x6000u) | 0x6000u | 0x8000u;
    _mm_setcsr(wanted);
    ASSERT_EQ(device_->SetTextureStageState(0, HOST_D3DTSS_COLOROP, HOST_D3DTOP_SELECTARG2), HOST_S_OK);
    DrawQuad(0, 0, 4, 4, 0xFFFFFFFFu);
    ASSERT_EQ(device_->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0, 1.0f, 0), HOST_S_OK);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), HOST_S_OK);
    // Read once after the state change, draw, clear and Present. The whole register is compared,
    // including its sticky exception flags, so the calls may not leave new flags behind either.
    const uint32_t after = _mm_getcsr();
    // The guard every call holds puts back what the driver changed.
    {
        // The guard is built while the wanted value is active. The line after it plays the part of
        // a driver changing the register, and the guard's destructor has to undo that at the end
        // of the block.
        HostGfxFpuGuard guard;
        _mm_setcsr(saved);
    }
    const uint32_t restored = _mm_getcsr();
    // The normal mode is put back before the checks, so the test framework and later code do not
    // run with altered rounding.
    _mm_setcsr(saved);
    EXPECT_EQ(after, wanted);
    EXPECT_EQ(restored, wanted);
}

// What the client must never reach answers INVALIDCALL and logs once;
// shaders cannot be created yet; a transform number without a matrix is
// refused; a scene cannot open twice.
TEST_F(D3d9Test, RefusedCalls)
{
    ASSERT_TRUE(MakeDevice(8, 8));
    // All zeros. The calls below test the transform number and the pointer, so the matrix values
    // do not matter.
    const HostD3dMatrix identity {};
    EXPECT_EQ(device_->SetTransform(HOST_D3DTS_VIEW, &identity), HOST_S_OK);
    EXPECT_EQ(device_->SetTransform(1, &identity), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetTransform(HOST_D3DTS_VIEW, nullptr), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetScissorRect(nullptr), HOST_D3DERR_INVALIDCALL);
    // The identical call is repeated on purpose: the log check below expects one line for the two
    // refusals.
    EXPECT_EQ(device_->SetScissorRect(nullptr), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateQuery(0, nullptr), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->ColorFill(nullptr, nullptr, 0), HOST_D3DERR_INVALIDCALL);
    // Taken after both SetScissorRect calls. Searching again from just past the first match shows
    // that the second call added no line of its own.
    const std::string log = HostGfxTestLogText();
    const std::string line = "IDirect3DDevice9::SetScissorRect is not offered";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);

    // The smallest well-formed shader, a vs_1_1 version token followed by the end token. The
    // refusal is thus not caused by a malformed token stream, and the out-pointer must be cleared
    // as well.
    const uint32_t tokens[] = {HostD3dVsVersion(1, 1), 0x0000FFFF};
    IHostVertexShader9* vs = reinterpret_cast<IHostVertexShader9*>(1);
    EXPECT_EQ(device_->CreateVertexShader(tokens, &vs), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(vs, nullptr);

    EXPECT_EQ(device_->BeginScene(), HOST_S_OK);
    // The refused second BeginScene leaves the first scene open, so one EndScene still succeeds
    // and the next has nothing to close.
    EXPECT_EQ(device_->BeginScene(), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->EndScene(), HOST_S_OK);
    EXPECT_EQ(device_->EndScene(), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetFVF(0x1), HOST_D3DERR_INVALIDCALL);
    // Properly closed by the end element with stream 0xFF, which leaves the UDEC3 type as the
    // reason for the refusal.
    const HostD3dVertexElement9 udec3[] = {{0, 0, HOST_D3DDECLTYPE_UDEC3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
                                           {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0}};
    IHostVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(device_->CreateVertexDeclaration(udec3, &declaration), HOST_D3DERR_INVALIDCALL);
}

// The FVF's implicit declaration and declarations round-trip.
TEST_F(D3d9Test, VertexFormats)
{
    ASSERT_TRUE(MakeDevice(8, 8));
    // Strides add up the parts of the format. 0x44 is a four-float position (16) and a diffuse
    // colour (4), so 20; 0x144 adds one two-float coordinate set, so 28. 0x112 is position 12,
    // normal 12 and one set 8, so 32. The last case is 16 for position, 8 for two colours, 8 for
    // the first set and 16 for a four-float second set, so 48.
    const struct {
        uint32_t fvf, stride;
    } strides[] = {{0x44, 20}, {0x144, 28}, {0x112, 32}, {0x8216, 44}, {HOST_D3DFVF_XYZ, 12},
                   {HOST_D3DFVF_XYZRHW | HOST_D3DFVF_DIFFUSE | HOST_D3DFVF_SPECULAR | 0x200 |
                        HostD3dFvfTexCoordSize(HOST_D3DFVF_TEXTUREFORMAT4, 1),
                    16 + 8 + 8 + 16}};
    for (const auto& s : strides)
        EXPECT_EQ(HostGfxFvfStride(s.fvf), s.stride) << std::hex << s.fvf;
    // The offsets leave a gap: the colour at 16 ends at 20 and the texture coordinates start at
    // 28. The declaration must return such offsets as given and not pack them.
    const HostD3dVertexElement9 elements[] = {{0, 0, HOST_D3DDECLTYPE_FLOAT3, 0, HOST_D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_COLOR, 0},
                                              {0, 16, HOST_D3DDECLTYPE_D3DCOLOR, 0, HOST_D3DDECLUSAGE_NORMAL, 0},
                                              {0, 28, HOST_D3DDECLTYPE_FLOAT2, 0, HOST_D3DDECLUSAGE_TEXCOORD, 0},
                                              {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0}};
    D3dRef<IHostVertexDeclaration9> declaration;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), HOST_S_OK);
    uint32_t count = 0;
    // With a null buffer the call reports only the size. The 5 includes the end element, so a
    // caller can size its array from this count and pass the array in a second call.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), HOST_S_OK);
    EXPECT_EQ(count, 5u);
    HostD3dVertexElement9 back[5] {};
    ASSERT_EQ(declaration->GetDeclaration(back, &count), HOST_S_OK);
    EXPECT_EQ(std::memcmp(back, elements, sizeof back), 0);
    // Set first so that a non-zero FVF exists for the declaration to replace. Afterwards GetFVF
    // must give 0, and neither 0x112 nor the seed 9 would pass.
    ASSERT_EQ(device_->SetFVF(0x112), HOST_S_OK);
    ASSERT_EQ(device_->SetVertexDeclaration(declaration.get()), HOST_S_OK);
    uint32_t fvf = 9;
    ASSERT_EQ(device_->GetFVF(&fvf), HOST_S_OK);
    EXPECT_EQ(fvf, 0u);
    IHostVertexDeclaration9* current = nullptr;
    ASSERT_EQ(device_->GetVertexDeclaration(&current), HOST_S_OK);
    EXPECT_EQ(current, declaration.get());
    // GetVertexDeclaration hands out a reference of its own. It was received in a raw pointer, so
    // it has to be released by hand, separately from the one the test already holds.
    current->Release();
}
