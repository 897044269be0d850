// The Direct3D 8 front end over the Direct3D 9 stand-in's objects (see
// HostD3d8.h).
#include "Host/Gfx/HostD3d8.h"

#include "Host/Gfx/HostGfxDevice.h"
#include "Host/Gfx/HostGfxFormat.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxPresent.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Host/Gfx/HostGfxState.h"
#include "Host/HostLibrary.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Presents a Direct3D 8 object and device by forwarding to Direct3D 9 ones, translating just where
// the two interfaces differ. Creation runs from HostDirect3DCreate8 to CHostDirect3D8 and then,
// through CreateDevice, to a CHostDevice8, each wrapper owning one reference to its inner object.
// Surfaces, textures and buffers have no wrapper: the same pointers go in and out of the inner
// device. The device adds state of its own for shaders, because Direct3D 8 names them by integer
// handles, and a vertex shader there combines a declaration with an optional function. Copies
// between surfaces, texture-stage states and presentation parameters are translated here too.
uint64_t Ptr(const void* p)
{
    // Going through uintptr_t gives an unsigned value of pointer size, so a 32-bit address widens
    // with zeros and not with its sign bit.
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

// Direct3D 8 presentation parameters as Direct3D 9's, and back.
HostD3dPresentParameters9 Params9(const HostD3dPresentParameters8& p)
{
    // The empty braces zero the fields that have no Direct3D 8 counterpart, so nothing
    // uninitialised reaches the inner device.
    HostD3dPresentParameters9 q {};
    q.backBufferWidth = p.backBufferWidth;
    q.backBufferHeight = p.backBufferHeight;
    q.backBufferFormat = p.backBufferFormat;
    q.backBufferCount = p.backBufferCount;
    q.multiSampleType = p.multiSampleType;
    q.swapEffect = p.swapEffect;
    q.deviceWindow = p.deviceWindow;
    q.windowed = p.windowed;
    q.enableAutoDepthStencil = p.enableAutoDepthStencil;
    q.autoDepthStencilFormat = p.autoDepthStencilFormat;
    q.flags = p.flags;
    q.fullScreenRefreshRateInHz = p.fullScreenRefreshRateInHz;
    // Windowed devices present at once in Direct3D 8.
    q.presentationInterval = p.windowed ? HOST_D3DPRESENT_INTERVAL_IMMEDIATE : p.fullScreenPresentationInterval;
    return q;
}

// Writes back just the back buffer's size, format and count. The other fields keep the caller's
// values, which matters for the presentation interval: Params9 replaces it on windowed devices,
// and that replacement must not leak into the caller's structure.
void Params8(const HostD3dPresentParameters9& q, HostD3dPresentParameters8* p)
{
    p->backBufferWidth = q.backBufferWidth;
    p->backBufferHeight = q.backBufferHeight;
    p->backBufferFormat = q.backBufferFormat;
    p->backBufferCount = q.backBufferCount;
}

// A Direct3D 8 filtering or addressing stage state's sampler state, or 0
// for a state the stage itself keeps.
uint32_t SamplerOf(uint32_t type)
{
    // Direct3D 9 moved these states out of the texture stages into samplers and renumbered them,
    // so each needs an explicit pair.
    switch (type) {
    case HOST_D3DTSS8_ADDRESSU:
        return HOST_D3DSAMP_ADDRESSU;
    case HOST_D3DTSS8_ADDRESSV:
        return HOST_D3DSAMP_ADDRESSV;
    case HOST_D3DTSS8_BORDERCOLOR:
        return HOST_D3DSAMP_BORDERCOLOR;
    case HOST_D3DTSS8_MAGFILTER:
        return HOST_D3DSAMP_MAGFILTER;
    case HOST_D3DTSS8_MINFILTER:
        return HOST_D3DSAMP_MINFILTER;
    case HOST_D3DTSS8_MIPFILTER:
        return HOST_D3DSAMP_MIPFILTER;
    case HOST_D3DTSS8_MIPMAPLODBIAS:
        return HOST_D3DSAMP_MIPMAPLODBIAS;
    case HOST_D3DTSS8_MAXMIPLEVEL:
        return HOST_D3DSAMP_MAXMIPLEVEL;
    case HOST_D3DTSS8_MAXANISOTROPY:
        return HOST_D3DSAMP_MAXANISOTROPY;
    case HOST_D3DTSS8_ADDRESSW:
        return HOST_D3DSAMP_ADDRESSW;
    // 0 can serve as "not a sampler state" because Direct3D 9 numbers its sampler states from 1.
    default:
        return 0;
    }
}

// Whether `type` is a Direct3D 8 texture-stage state.
bool IsStageState8(uint32_t type)
{
// Turns each (name, value) entry of the state list into a bare case label. The labels all fall
// through to the one `return true`, so a state added to the list is accepted here without another
// edit.
#define HOST_D3D8_STAGE_CASE(name, value) case value:
    switch (type) {
        HOST_D3D_STAGE_STATES8(HOST_D3D8_STAGE_CASE)
        return true;
    default:
        return false;
    }
#undef HOST_D3D8_STAGE_CASE
}

// Bytes of one Direct3D 8 declaration type (D3DVSDT_*), 0 for an unknown type.
uint32_t VsdtBytes(uint32_t type)
{
    // Indexed by the declaration type, so the order of the entries matters: type 2 gives 12 bytes
    // and type 7 gives 8.
    static const uint8_t kBytes[] = {4, 8, 12, 16, 4, 4, 4, 8};
    // The entries are single bytes, so sizeof is also their number, and types 8 to 15, which the
    // token's four bits can still express, come out as 0.
    return type < sizeof kBytes ? kBytes[type] : 0;
}

// The fixed-function input register's (usage, index).
bool RegisterUsage(uint32_t reg, uint8_t* usage, uint8_t* index)
{
    // Indexed by register number. The last two entries are both colours and differ just in the
    // usage index set below: 0 for diffuse, 1 for specular.
    static const uint8_t kUsage[7] = {HOST_D3DDECLUSAGE_POSITION, HOST_D3DDECLUSAGE_BLENDWEIGHT,
                                      HOST_D3DDECLUSAGE_BLENDINDICES, HOST_D3DDECLUSAGE_NORMAL,
                                      HOST_D3DDECLUSAGE_PSIZE, HOST_D3DDECLUSAGE_COLOR, HOST_D3DDECLUSAGE_COLOR};
    if (reg < 7) {
        *usage = kUsage[reg];
        *index = reg == HOST_D3DVSDE_SPECULAR ? 1 : 0;
        return true;
    }
    // Registers below 7 have already returned, so the subtraction can't wrap. The eight texture
    // coordinate sets start at v7: register 9 becomes TEXCOORD with index 2, and register 15 is
    // refused.
    if (reg < HOST_D3DVSDE_TEXCOORD0 + 8) {
        *usage = HOST_D3DDECLUSAGE_TEXCOORD;
        *index = uint8_t(reg - HOST_D3DVSDE_TEXCOORD0);
        return true;
    }
    return false;
}

// Reads a Direct3D 8 declaration (STREAM(0), REG, SKIP, NOP, END) into
// Direct3D 9 elements and the shader's register map; false (with the
// reason) for anything else: a missing END, a second stream, an unknown
// type or register, a register fed twice, tessellator or constant tokens.
bool ParseDeclaration(const uint32_t* tokens, std::vector<HostD3dVertexElement9>* elements,
                      HostGfxShaderOptions* map, const char** why)
{
    // Bounds the read of an array that carries no length. END must be among the first 64 tokens,
    // otherwise the loop runs out and the declaration is refused.
    constexpr uint32_t kMaxTokens = 64;
    // Byte position in the vertex, advanced by both REG and SKIP. A three-float position, SKIP(2)
    // and a colour give offsets 0 and 20, since 12 bytes of position and 8 skipped bytes come
    // before the colour.
    uint32_t offset = 0;
    bool stream = false;
    for (uint32_t i = 0; i < kMaxTokens; ++i) {
        const uint32_t t = tokens[i];
        // Tested before the token is split into fields, since END is a whole-word value. It
        // appends the Direct3D 9 end marker, which CreateVertexDeclaration needs because it takes
        // no element count.
        if (t == HOST_D3DVSD_END) {
            elements->push_back({0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0});
            return true;
        }
        const uint32_t kind = t >> HOST_D3DVSD_TOKENTYPESHIFT;
        // A NOP counts just when the whole word is 0; one with stray bits falls through to the
        // refusal further down.
        if (kind == HOST_D3DVSD_TOKEN_NOP && t == 0)
            continue;
        if (kind == HOST_D3DVSD_TOKEN_STREAM) {
            if ((t & 0x0FFFFFFFu) != 0 || stream) {
                *why = "a stream other than 0, or a second stream token";
                return false;
            }
            stream = true;
            continue;
        }
        // Vertex data is accepted only after the stream token, so a REG or SKIP that comes first
        // is refused as well.
        if (kind != HOST_D3DVSD_TOKEN_STREAMDATA || !stream) {
            *why = "a token other than STREAM(0), REG, SKIP or END";
            return false;
        }
        if ((t & 0x10000000u) != 0) {   // SKIP(n): n DWORDs of the vertex unread
            offset += ((t >> 16) & 0xF) * 4;
            continue;
        }
        // Bits 16 to 19 hold the data type and bits 0 to 4 the register. The mask tested below
        // covers the bits between and above them, up to bit 27, which must be clear.
        const uint32_t type = (t >> 16) & 0xF, reg = t & 0x1F;
        uint8_t usage = 0, index = 0;
        if (VsdtBytes(type) == 0 || (t & 0x0FF0FFE0u) != 0) {
            *why = "an unknown data type";
            return false;
        }
        // The order of the two tests matters: RegisterUsage first limits reg to 14, so the shift
        // and the array writes below stay within the 16-bit mask and the map.
        if (!RegisterUsage(reg, &usage, &index) || (map->inputs & (1u << reg)) != 0) {
            *why = "an input register outside v0-v14 or fed twice";
            return false;
        }
        // The type passes through unchanged because the Direct3D 8 data types 0 to 7 have the same
        // numbers as the Direct3D 9 declaration types.
        elements->push_back({0, uint16_t(offset), uint8_t(type), 0, usage, index});
        // The bit marks the register as fed, which is how a second REG for it is caught. The map
        // later tells HostD3d9CreateShader8 which usage and index stand behind each input
        // register.
        map->inputs = uint16_t(map->inputs | 1u << reg);
        map->inputUsage[reg] = usage;
        map->inputIndex[reg] = index;
        offset += VsdtBytes(type);
    }
    *why = "no END token";
    return false;
}

class CHostDevice8;

// Owns the reference to the Direct3D 9 object passed to its constructor and gives it back in the
// destructor. Methods answered from the adapter profile call HostGfxInjectCall and check their
// arguments here; those that forward leave the checks to the inner object.
class CHostDirect3D8 final : public CHostComObject<IHostDirect3D8> {
public:
    explicit CHostDirect3D8(IHostDirect3D9* d3d) : d3d_(d3d) {}
    ~CHostDirect3D8() override { d3d_->Release(); }
    uint32_t GetAdapterCount() override { return d3d_->GetAdapterCount(); }
    HostHResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, HostD3dAdapterIdentifier8* id) override
    {
        // Runs before the argument checks, so an injected failure is what the caller gets even
        // when the arguments are bad too.
        const HostHResult hr = HostGfxInjectCall("GetAdapterIdentifier", {adapter, flags, Ptr(id)});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || id == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        HostGfxProfileIdentifier8(HostGfxProfileCurrent(), id);
        return HOST_S_OK;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter) override
    {
        // The result is dropped, because this method returns a count and has no way to report an
        // error code.
        HostGfxInjectCall("GetAdapterModeCount", {adapter});
        return adapter == 0 ? HostGfxDisplayModes(HostGfxProfileCurrent(), true, 0, nullptr, 0) : 0;
    }
    HostHResult EnumAdapterModes(uint32_t adapter, uint32_t mode, HostD3dDisplayMode* out) override
    {
        const HostHResult hr = HostGfxInjectCall("EnumAdapterModes", {adapter, mode, Ptr(out)});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || out == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // Called twice: with no buffer it gives just the number of modes, then it fills a vector
        // of that size. The index is compared with the same count, so an empty list refuses index
        // 0 as well.
        const uint32_t n = HostGfxDisplayModes(HostGfxProfileCurrent(), true, 0, nullptr, 0);
        std::vector<HostD3dDisplayMode> modes(n);
        HostGfxDisplayModes(HostGfxProfileCurrent(), true, 0, modes.data(), n);
        if (mode >= n)
            return HOST_D3DERR_INVALIDCALL;
        *out = modes[mode];
        return HOST_S_OK;
    }
    HostHResult GetAdapterDisplayMode(uint32_t adapter, HostD3dDisplayMode* out) override
    {
        return d3d_->GetAdapterDisplayMode(adapter, out);
    }
    HostHResult CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                uint32_t backBufferFormat, int32_t windowed) override
    {
        return d3d_->CheckDeviceType(adapter, deviceType, displayFormat, backBufferFormat, windowed);
    }
    HostHResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                  uint32_t resourceType, uint32_t format) override
    {
        return d3d_->CheckDeviceFormat(adapter, deviceType, adapterFormat, usage, resourceType, format);
    }
    HostHResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat,
                                           int32_t windowed, uint32_t type) override
    {
        return d3d_->CheckDeviceMultiSampleType(adapter, deviceType, surfaceFormat, windowed, type, nullptr);
    }
    HostHResult CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                       uint32_t renderTargetFormat, uint32_t depthStencilFormat) override
    {
        return d3d_->CheckDepthStencilMatch(adapter, deviceType, adapterFormat, renderTargetFormat,
                                            depthStencilFormat);
    }
    HostHResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, HostD3dCaps8* caps) override
    {
        const HostHResult hr = HostGfxInjectCall("GetDeviceCaps", {adapter, deviceType, Ptr(caps)});
        if (hr != HOST_S_OK)
            return hr;
        if (adapter != 0 || caps == nullptr ||
            (deviceType != HOST_D3DDEVTYPE_HAL && deviceType != HOST_D3DDEVTYPE_REF && deviceType != HOST_D3DDEVTYPE_SW))
            return HOST_D3DERR_INVALIDCALL;
        HostGfxProfileCaps8(HostGfxProfileCurrent(), HostD3d9ObjectFeatures(d3d_), caps);
        // Set after the profile has filled the structure, so the caller sees the device type it
        // asked about.
        caps->deviceType = deviceType;
        return HOST_S_OK;
    }
    HostHResult CreateDevice(uint32_t adapter, uint32_t deviceType, HHostWnd focusWindow, uint32_t behaviour,
                             HostD3dPresentParameters8* params, IHostDevice8** device) override;

private:
    IHostDirect3D9* d3d_;
};

// Owns the inner Direct3D 9 device and the shaders behind the handles it gives out. Most calls go
// straight through with 0 or null for arguments Direct3D 8 lacks, such as the swap chain index,
// multisample quality and shared handle.
class CHostDevice8 final : public CHostComObject<IHostDevice8> {
public:
    explicit CHostDevice8(IHostDevice9* device) : dev_(device) {}
    ~CHostDevice8() override
    {
        // The shaders and the declaration are unbound before this object drops its references to
        // them. dev_ is released last, because the unbinding goes through it.
        dev_->SetVertexDeclaration(nullptr);
        dev_->SetVertexShader(nullptr);
        dev_->SetPixelShader(nullptr);
        // Deleted shaders leave empty slots in both lists. Drop skips null members itself, while
        // the pixel shader loop has to test for them.
        for (VertexShader& v : vertexShaders_)
            Drop(&v);
        for (IHostPixelShader9*& p : pixelShaders_)
            if (p != nullptr)
                p->Release();
        dev_->Release();
    }
    IHostDevice9* Inner() const { return dev_; }

    HostHResult TestCooperativeLevel() override { return dev_->TestCooperativeLevel(); }
    uint32_t GetAvailableTextureMem() override { return dev_->GetAvailableTextureMem(); }
    HostHResult ResourceManagerDiscardBytes(uint32_t bytes) override
    {
        // Direct3D 8 evicts everything managed whatever the byte count.
        (void)bytes;
        return dev_->EvictManagedResources();
    }
    HostHResult GetDeviceCaps(HostD3dCaps8* caps) override
    {
        const HostHResult hr = HostGfxInjectCall("GetDeviceCaps", {Ptr(caps)});
        if (hr != HOST_S_OK)
            return hr;
        if (caps == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // Reads the profile and features from the live device's core, whereas CHostDirect3D8 takes
        // the current profile and the features of its Direct3D 9 object.
        const HostGfxCore* core = HostD3d9DeviceCore(dev_);
        HostGfxProfileCaps8(&core->profile, &core->features, caps);
        return HOST_S_OK;
    }
    HostHResult GetDisplayMode(HostD3dDisplayMode* mode) override { return dev_->GetDisplayMode(0, mode); }
    HostHResult Reset(HostD3dPresentParameters8* params) override
    {
        if (params == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        HostD3dPresentParameters9 pp = Params9(*params);
        const HostHResult hr = dev_->Reset(&pp);
        // Copied back on success only, so after a failed Reset the caller's parameters are as they
        // were passed in.
        if (hr == HOST_S_OK)
            Params8(pp, params);
        return hr;
    }
    HostHResult Present(const HostD3dRect* sourceRect, const HostD3dRect* destRect, HHostWnd destWindow,
                        const void* dirtyRegion) override
    {
        return dev_->Present(sourceRect, destRect, destWindow, dirtyRegion);
    }
    HostHResult GetBackBuffer(uint32_t index, uint32_t type, IHostSurface8** surface) override
    {
        return dev_->GetBackBuffer(0, index, type, surface);
    }
    void SetGammaRamp(uint32_t flags, const HostD3dGammaRamp* ramp) override { dev_->SetGammaRamp(0, flags, ramp); }
    void GetGammaRamp(HostD3dGammaRamp* ramp) override { dev_->GetGammaRamp(0, ramp); }
    HostHResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                              uint32_t pool, IHostTexture8** texture) override
    {
        return dev_->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
    }
    HostHResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                  IHostCubeTexture8** texture) override
    {
        return dev_->CreateCubeTexture(edge, levels, usage, format, pool, texture, nullptr);
    }
    HostHResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                   IHostVertexBuffer8** buffer) override
    {
        return dev_->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
    }
    HostHResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                  IHostIndexBuffer8** buffer) override
    {
        return dev_->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
    }
    HostHResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                   int32_t lockable, IHostSurface8** surface) override
    {
        return dev_->CreateRenderTarget(width, height, format, multiSample, 0, lockable, surface, nullptr);
    }
    HostHResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                          IHostSurface8** surface) override
    {
        return dev_->CreateDepthStencilSurface(width, height, format, multiSample, 0, 0, surface, nullptr);
    }
    HostHResult CreateImageSurface(uint32_t width, uint32_t height, uint32_t format, IHostSurface8** surface) override
    {
        // Direct3D 8 image surfaces live in system memory, so CopyRects can lock them directly, as
        // source or as destination.
        return dev_->CreateOffscreenPlainSurface(width, height, format, HOST_D3DPOOL_SYSTEMMEM, surface, nullptr);
    }
    HostHResult CopyRects(IHostSurface8* source, const HostD3dRect* rects, uint32_t count, IHostSurface8* dest,
                          const int32_t* points) override;
    HostHResult UpdateTexture(IHostBaseTexture8* source, IHostBaseTexture8* dest) override
    {
        return dev_->UpdateTexture(source, dest);
    }
    HostHResult SetRenderTarget(IHostSurface8* colour, IHostSurface8* depth) override
    {
        // A null colour surface keeps the current one; the depth surface
        // (null: none) is set either way. The viewport becomes the target.
        if (colour != nullptr) {
            const HostHResult hr = dev_->SetRenderTarget(0, colour);
            if (hr != HOST_S_OK)
                return hr;
        }
        const HostHResult hr = dev_->SetDepthStencilSurface(depth);
        if (hr != HOST_S_OK)
            return hr;
        // Asks the device for the target and doesn't use `colour`, which may be null when the
        // current target is kept.
        IHostSurface9* target = nullptr;
        if (dev_->GetRenderTarget(0, &target) != HOST_S_OK || target == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        HostD3dSurfaceDesc9 desc {};
        target->GetDesc(&desc);
        // GetRenderTarget added a reference, which must be given back once the description has
        // been read, or the surface would stay alive.
        target->Release();
        // The whole target with the full depth range: a 640 × 480 surface gives {0, 0, 640, 480,
        // 0, 1}. Any viewport set before this call is therefore lost.
        const HostD3dViewport full {0, 0, desc.width, desc.height, 0.0f, 1.0f};
        return dev_->SetViewport(&full);
    }
    HostHResult GetRenderTarget(IHostSurface8** surface) override { return dev_->GetRenderTarget(0, surface); }
    HostHResult GetDepthStencilSurface(IHostSurface8** surface) override
    {
        return dev_->GetDepthStencilSurface(surface);
    }
    HostHResult BeginScene() override { return dev_->BeginScene(); }
    HostHResult EndScene() override { return dev_->EndScene(); }
    HostHResult Clear(uint32_t count, const HostD3dRect* rects, uint32_t flags, uint32_t color, float z,
                      uint32_t stencil) override
    {
        return dev_->Clear(count, rects, flags, color, z, stencil);
    }
    HostHResult SetTransform(uint32_t state, const HostD3dMatrix* matrix) override
    {
        return dev_->SetTransform(state, matrix);
    }
    HostHResult SetViewport(const HostD3dViewport* viewport) override { return dev_->SetViewport(viewport); }
    HostHResult GetViewport(HostD3dViewport* viewport) override { return dev_->GetViewport(viewport); }
    HostHResult SetMaterial(const HostD3dMaterial* material) override { return dev_->SetMaterial(material); }
    HostHResult SetLight(uint32_t index, const HostD3dLight8* light) override { return dev_->SetLight(index, light); }
    HostHResult LightEnable(uint32_t index, int32_t enable) override { return dev_->LightEnable(index, enable); }
    HostHResult SetClipPlane(uint32_t index, const float* plane) override { return dev_->SetClipPlane(index, plane); }
    HostHResult SetRenderState(uint32_t state, uint32_t value) override { return dev_->SetRenderState(state, value); }
    HostHResult GetRenderState(uint32_t state, uint32_t* value) override { return dev_->GetRenderState(state, value); }
    HostHResult SetTexture(uint32_t stage, IHostBaseTexture8* texture) override
    {
        return dev_->SetTexture(stage, texture);
    }
    HostHResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) override
    {
        if (!IsStageState8(type))
            return HOST_D3DERR_INVALIDCALL;
        // In Direct3D 8 one call covers both kinds of state. A nonzero result goes to the sampler
        // with the same number as the stage; 0 keeps the state on the stage, under its unchanged
        // number. SetTextureStageState splits them the same way, so a value is read back from
        // where it was written.
        const uint32_t sampler = SamplerOf(type);
        return sampler != 0 ? dev_->GetSamplerState(stage, sampler, value)
                            : dev_->GetTextureStageState(stage, type, value);
    }
    HostHResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override
    {
        if (!IsStageState8(type))
            return HOST_D3DERR_INVALIDCALL;
        const uint32_t sampler = SamplerOf(type);
        return sampler != 0 ? dev_->SetSamplerState(stage, sampler, value)
                            : dev_->SetTextureStageState(stage, type, value);
    }
    HostHResult ValidateDevice(uint32_t* passes) override { return dev_->ValidateDevice(passes); }
    HostHResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) override
    {
        return dev_->DrawPrimitive(type, startVertex, count);
    }
    HostHResult DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t startIndex,
                                     uint32_t count) override
    {
        // The base vertex is SetIndices' (the core adds it on this device).
        return dev_->DrawIndexedPrimitive(type, 0, minIndex, numVertices, startIndex, count);
    }
    HostHResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* data, uint32_t stride) override
    {
        return dev_->DrawPrimitiveUP(type, count, data, stride);
    }
    HostHResult CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t* handle,
                                   uint32_t usage) override;
    HostHResult SetVertexShader(uint32_t handle) override;
    HostHResult GetVertexShader(uint32_t* handle) override
    {
        if (handle == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *handle = vertexShader_;
        return HOST_S_OK;
    }
    HostHResult DeleteVertexShader(uint32_t handle) override
    {
        VertexShader* v = FindVertexShader(handle);
        if (v == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // A shader that is in use is unbound before its references go. GetVertexShader then
        // reports 0 until another handle or FVF code is set.
        if (vertexShader_ == handle) {
            dev_->SetVertexShader(nullptr);
            dev_->SetVertexDeclaration(nullptr);
            vertexShader_ = 0;
        }
        Drop(v);
        return HOST_S_OK;
    }
    HostHResult SetVertexShaderConstant(uint32_t start, const void* data, uint32_t count) override
    {
        // The untyped data is read as floats, and count is in registers of four floats each: a
        // count of 2 reads 32 bytes.
        return dev_->SetVertexShaderConstantF(start, static_cast<const float*>(data), count);
    }
    HostHResult SetStreamSource(uint32_t stream, IHostVertexBuffer8* buffer, uint32_t stride) override
    {
        // Direct3D 8 has no stream offset, so vertices start at byte 0 of the buffer.
        return dev_->SetStreamSource(stream, buffer, 0, stride);
    }
    HostHResult SetIndices(IHostIndexBuffer8* buffer, uint32_t baseVertexIndex) override
    {
        const HostHResult hr = dev_->SetIndices(buffer);
        if (hr != HOST_S_OK)
            return hr;
        // Direct3D 9's SetIndices takes no base vertex, so the index buffer now in the state is
        // bound again together with it. This must follow the inner call, and it is skipped when
        // that call fails.
        HostGfxDevice* gfx = HostD3d9DeviceGfx(dev_);
        HostGfxStateBindIndices(&gfx->state, gfx->state.indices, baseVertexIndex);
        return HOST_S_OK;
    }
    HostHResult CreatePixelShader(const uint32_t* function, uint32_t* handle) override
    {
        if (handle == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        *handle = 0;
        HostGfxShaderOptions o;
        o.pixel = true;
        IHostPixelShader9* shader = nullptr;
        // The last two arguments receive a vertex or a pixel shader; just the one wanted is
        // passed. The caller's handle is already 0 here, so it stays 0 if creation fails.
        const HostHResult hr = HostD3d9CreateShader8(dev_, o, function, nullptr, &shader);
        if (hr != HOST_S_OK)
            return hr;
        // The list takes over the reference. The new shader is always last, so its slot is the
        // size less one.
        pixelShaders_.push_back(shader);
        *handle = HandleOf(uint32_t(pixelShaders_.size() - 1));
        return HOST_S_OK;
    }
    HostHResult SetPixelShader(uint32_t handle) override
    {
        // 0 means no pixel shader; it is never a real handle, since the lowest one is 3.
        if (handle == 0)
            return dev_->SetPixelShader(nullptr);
        IHostPixelShader9** p = FindPixelShader(handle);
        return p != nullptr ? dev_->SetPixelShader(*p) : HOST_D3DERR_INVALIDCALL;
    }
    HostHResult DeletePixelShader(uint32_t handle) override
    {
        IHostPixelShader9** p = FindPixelShader(handle);
        if (p == nullptr)
            return HOST_D3DERR_INVALIDCALL;
        // No pixel shader handle is kept as vertexShader_ is, so the device is asked what is
        // bound. The reference it returns is released whether or not it is the shader being
        // deleted.
        IHostPixelShader9* bound = nullptr;
        if (dev_->GetPixelShader(&bound) == HOST_S_OK && bound != nullptr) {
            if (bound == *p)
                dev_->SetPixelShader(nullptr);
            bound->Release();
        }
        (*p)->Release();
        *p = nullptr;
        return HOST_S_OK;
    }
    HostHResult SetPixelShaderConstant(uint32_t start, const void* data, uint32_t count) override
    {
        return dev_->SetPixelShaderConstantF(start, static_cast<const float*>(data), count);
    }

private:
    // Has no destructor, so copying it into the vector leaves the reference counts alone.
    // Releasing is done explicitly, by Drop or on the failure path of CreateVertexShader.
    struct VertexShader {
        IHostVertexDeclaration9* declaration = nullptr;   // null once deleted
        IHostVertexShader9* shader = nullptr;             // null: fixed function with the declaration
    };
    // Handles are odd (bit 0 is D3DFVF_RESERVED0, never set in an FVF code).
    static uint32_t HandleOf(uint32_t slot) { return (slot + 1) << 1 | 1; }
    // Undoes HandleOf: slot 0 is handle 3 and slot 1 is handle 5, and 5 gives 2 - 1 = 1 again.
    // Handle 1 would wrap to a huge slot, which is why the lookups refuse anything below 3.
    static uint32_t SlotOf(uint32_t handle) { return (handle >> 1) - 1; }
    // Gives null for an FVF code, an unknown handle or a deleted shader. The pointer is into the
    // vector, so it must not be kept across a CreateVertexShader, which may move the elements.
    VertexShader* FindVertexShader(uint32_t handle)
    {
        if ((handle & 1) == 0 || handle < 3 || SlotOf(handle) >= vertexShaders_.size())
            return nullptr;
        VertexShader* v = &vertexShaders_[SlotOf(handle)];
        return v->declaration != nullptr ? v : nullptr;
    }
    // Returns the slot's address and not the shader, so DeletePixelShader can clear it. Pixel
    // shaders have their own list, so handle 3 may name a vertex shader and a pixel shader at the
    // same time.
    IHostPixelShader9** FindPixelShader(uint32_t handle)
    {
        if ((handle & 1) == 0 || handle < 3 || SlotOf(handle) >= pixelShaders_.size())
            return nullptr;
        IHostPixelShader9** p = &pixelShaders_[SlotOf(handle)];
        return *p != nullptr ? p : nullptr;
    }
    // Empties the slot but leaves it in the vector, so later handles keep their meaning and a
    // deleted one isn't given out again. A second Drop of the same slot does nothing.
    static void Drop(VertexShader* v)
    {
        if (v->declaration != nullptr)
            v->declaration->Release();
        if (v->shader != nullptr)
            v->shader->Release();
        *v = VertexShader {};
    }

    IHostDevice9* dev_;
    // Changed only after the inner calls have all succeeded, or set to 0 when the shader in use is
    // deleted.
    uint32_t vertexShader_ = 0;   // the FVF or handle last set
    std::vector<VertexShader> vertexShaders_;
    std::vector<IHostPixelShader9*> pixelShaders_;
};

HostHResult CHostDevice8::CreateVertexShader(const uint32_t* declaration, const uint32_t* function,
                                             uint32_t* handle, uint32_t usage)
{
    (void)usage;
    if (handle == nullptr || declaration == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    *handle = 0;
    std::vector<HostD3dVertexElement9> elements;
    HostGfxShaderOptions map;
    const char* why = nullptr;
    if (!ParseDeclaration(declaration, &elements, &map, &why)) {
        HostGfxLog("CreateVertexShader refused: the declaration has %s: D3DERR_INVALIDCALL", why);
        return HOST_D3DERR_INVALIDCALL;
    }
    VertexShader v;
    // A declaration is made even without a function, since its presence is what marks a slot as
    // live in FindVertexShader.
    HostHResult hr = dev_->CreateVertexDeclaration(elements.data(), &v.declaration);
    if (hr != HOST_S_OK)
        return hr;
    // With no function the shader stays null, and setting the handle selects the fixed function
    // with this declaration. The register map is needed just for a real shader.
    if (function != nullptr) {
        map.pixel = false;
        hr = HostD3d9CreateShader8(dev_, map, function, &v.shader, nullptr);
        if (hr != HOST_S_OK) {
            // The pair isn't in the list yet, so nothing else would release the declaration.
            v.declaration->Release();
            return hr;
        }
    }
    vertexShaders_.push_back(v);
    *handle = HandleOf(uint32_t(vertexShaders_.size() - 1));
    return HOST_S_OK;
}

HostHResult CHostDevice8::SetVertexShader(uint32_t handle)
{
    // An even value is an FVF code, 0 included; an odd one must be a handle from
    // CreateVertexShader.
    if ((handle & 1) == 0) {
        // An FVF code: fixed function (or pre-transformed) with its layout.
        HostHResult hr = dev_->SetVertexShader(nullptr);
        if (hr == HOST_S_OK)
            hr = dev_->SetFVF(handle);
        if (hr == HOST_S_OK)
            vertexShader_ = handle;
        return hr;
    }
    VertexShader* v = FindVertexShader(handle);
    if (v == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    // The shader passed next is null for a handle created without a function, which unbinds any
    // earlier vertex shader and leaves the fixed function.
    HostHResult hr = dev_->SetVertexDeclaration(v->declaration);
    if (hr == HOST_S_OK)
        hr = dev_->SetVertexShader(v->shader);
    if (hr == HOST_S_OK)
        vertexShader_ = handle;
    return hr;
}

// Copies rows of `rect` from a locked source to a locked destination at
// (x, y) (block formats in whole 4 × 4 blocks).
void CopyRows(const HostGfxFormatInfo& f, const HostD3dLockedRect& from, const HostD3dLockedRect& to,
              const HostD3dRect& rect, int32_t x, int32_t y)
{
    // One unit is a texel, or a 4 × 4 block in a block format. A 10 × 6 rectangle with 8-byte
    // blocks rounds up to 2 rows of 3 blocks, 24 bytes each; with 4-byte texels it is 6 rows of 40
    // bytes.
    const uint32_t block = f.blockBytes != 0 ? 4 : 1;
    const uint32_t unit = f.blockBytes != 0 ? f.blockBytes : f.texelBytes;
    const uint32_t rows = uint32_t(rect.bottom - rect.top + int32_t(block) - 1) / block;
    const size_t bytes = size_t(uint32_t(rect.right - rect.left + int32_t(block) - 1) / block) * unit;
    for (uint32_t r = 0; r < rows; ++r) {
        // The pitch of a block format spans a row of blocks, so top and left are divided by the
        // block size first. That is exact, because CopyRects refuses corners that aren't on a
        // block boundary.
        const uint8_t* s = static_cast<const uint8_t*>(from.bits) +
                           size_t(uint32_t(rect.top) / block + r) * uint32_t(from.pitch) +
                           size_t(uint32_t(rect.left) / block) * unit;
        uint8_t* d = static_cast<uint8_t*>(to.bits) + size_t(uint32_t(y) / block + r) * uint32_t(to.pitch) +
                     size_t(uint32_t(x) / block) * unit;
        std::memmove(d, s, bytes);
    }
}

HostHResult CHostDevice8::CopyRects(IHostSurface8* source, const HostD3dRect* rects, uint32_t count,
                                    IHostSurface8* dest, const int32_t* points)
{
    const HostHResult injected = HostGfxInjectCall("CopyRects", {Ptr(source), Ptr(rects), count, Ptr(dest), Ptr(points)});
    if (injected != HOST_S_OK)
        return injected;
    // A null `rects` means the whole surface and ignores the count, but a list with a count of 0
    // is refused.
    if (source == nullptr || dest == nullptr || source == dest || (rects != nullptr && count == 0))
        return HOST_D3DERR_INVALIDCALL;
    // Any state other than a working device is reported as lost, including one that is ready to be
    // reset.
    if (dev_->TestCooperativeLevel() != HOST_S_OK)
        return HOST_D3DERR_DEVICELOST;
    HostD3dSurfaceDesc9 from {}, to {};
    if (source->GetDesc(&from) != HOST_S_OK || dest->GetDesc(&to) != HOST_S_OK)
        return HOST_D3DERR_INVALIDCALL;
    // No format conversion in Direct3D 8's copy.
    const HostGfxFormatInfo* f = HostGfxFormatFind(from.format);
    if (from.format != to.format || f == nullptr || f->depth)
        return HOST_D3DERR_INVALIDCALL;
    const HostD3dRect whole {0, 0, int32_t(from.width), int32_t(from.height)};
    if (rects == nullptr) {
        rects = &whole;
        count = 1;
    }
    const int32_t block = f->blockBytes != 0 ? 4 : 1;
    // Every rectangle is checked before anything is copied, so one bad entry leaves the
    // destination untouched.
    for (uint32_t i = 0; i < count; ++i) {
        const HostD3dRect& r = rects[i];
        // Destination points are x, y pairs, one per rectangle; without them each rectangle keeps
        // its source position. A 100-wide rectangle placed at x = 600 ends at 700 and is refused
        // on a 640-wide destination.
        const int32_t x = points != nullptr ? points[2 * i] : r.left, y = points != nullptr ? points[2 * i + 1] : r.top;
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > int32_t(from.width) ||
            r.bottom > int32_t(from.height) || x < 0 || y < 0 || x + (r.right - r.left) > int32_t(to.width) ||
            y + (r.bottom - r.top) > int32_t(to.height) || r.left % block != 0 || r.top % block != 0 ||
            x % block != 0 || y % block != 0)
            return HOST_D3DERR_INVALIDCALL;
    }
    // A render target (or other unlockable source) is read back first.
    IHostSurface9* staged = nullptr;
    IHostSurface9* readable = source;
    const bool sourceTarget = (from.usage & HOST_D3DUSAGE_RENDERTARGET) != 0 || from.pool == HOST_D3DPOOL_DEFAULT;
    if (sourceTarget) {
        // The staging surface matches the source in size and format, as GetRenderTargetData
        // requires. The rectangles' source coordinates therefore hold for it unchanged.
        HostHResult hr = dev_->CreateOffscreenPlainSurface(from.width, from.height, from.format,
                                                          HOST_D3DPOOL_SYSTEMMEM, &staged, nullptr);
        if (hr == HOST_S_OK)
            hr = dev_->GetRenderTargetData(source, staged);
        if (hr != HOST_S_OK) {
            // Null when the creation itself failed, and set when just the read-back did.
            if (staged != nullptr)
                staged->Release();
            return hr;
        }
        readable = staged;
    }
    HostHResult hr = HOST_S_OK;
    const bool destLockable = to.pool == HOST_D3DPOOL_SYSTEMMEM || to.pool == HOST_D3DPOOL_MANAGED ||
                              to.pool == HOST_D3DPOOL_SCRATCH;
    if (destLockable) {
        // Both surfaces are locked whole and once, since CopyRows works out its offsets from the
        // surface origin. If the destination can't be locked, the source is still unlocked and the
        // error returned.
        HostD3dLockedRect in {}, out {};
        hr = readable->LockRect(&in, nullptr, HOST_D3DLOCK_READONLY);
        if (hr == HOST_S_OK) {
            hr = dest->LockRect(&out, nullptr, 0);
            if (hr == HOST_S_OK) {
                for (uint32_t i = 0; i < count; ++i) {
                    const HostD3dRect& r = rects[i];
                    CopyRows(*f, in, out, r, points != nullptr ? points[2 * i] : r.left,
                             points != nullptr ? points[2 * i + 1] : r.top);
                }
                dest->UnlockRect();
            }
            readable->UnlockRect();
        }
    } else {
        // Into video memory: one upload per rectangle.
        for (uint32_t i = 0; i < count && hr == HOST_S_OK; ++i) {
            const HostD3dRect& r = rects[i];
            const int32_t point[2] = {points != nullptr ? points[2 * i] : r.left,
                                      points != nullptr ? points[2 * i + 1] : r.top};
            hr = dev_->UpdateSurface(readable, &r, dest, point);
        }
    }
    // Released only now, because `readable` may be this same surface.
    if (staged != nullptr)
        staged->Release();
    return hr;
}

HostHResult CHostDirect3D8::CreateDevice(uint32_t adapter, uint32_t deviceType, HHostWnd focusWindow,
                                         uint32_t behaviour, HostD3dPresentParameters8* params, IHostDevice8** device)
{
    HostGfxFpuGuard fpu;
    const HostHResult injected =
        HostGfxInjectCall("CreateDevice", {adapter, deviceType, Ptr(focusWindow), behaviour, Ptr(params), Ptr(device)});
    // Cleared before any return, so a caller that passed a pointer finds null there after each
    // failure.
    if (device != nullptr)
        *device = nullptr;
    if (injected != HOST_S_OK)
        return injected;
    if (device == nullptr || params == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    HostD3dPresentParameters9 pp = Params9(*params);
    IHostDevice9* inner = nullptr;
    // HOST_GFX_API8 marks the inner device as serving Direct3D 8. On success its reference passes
    // to the new CHostDevice8, which releases it at the end.
    const HostHResult hr =
        HostD3d9CreateDeviceApi(d3d_, HOST_GFX_API8, adapter, deviceType, focusWindow, behaviour, &pp, &inner);
    if (hr != HOST_S_OK)
        return hr;
    Params8(pp, params);
    *device = new CHostDevice8(inner);
    return HOST_S_OK;
}

// "d3d8.dll" with its one export, registered when the library is loaded.
const HostLibraryExport kD3d8Exports[] = {{"Direct3DCreate8", reinterpret_cast<void*>(&HostDirect3DCreate8)}};

// The constructor does the work, so the library is registered during static initialisation, with
// no explicit call. The count passed must match the number of entries in kD3d8Exports.
struct RegisterD3d8 {
    RegisterD3d8() { HostLibraryRegisterBuiltin("d3d8.dll", kD3d8Exports, 1); }
};
// Must stay below kD3d8Exports: globals in one source file are initialised in order, and the table
// has to be filled before it is registered.
const RegisterD3d8 kRegisterD3d8;

} // namespace

IHostDirect3D8* HostDirect3DCreate8(uint32_t sdkVersion)
{
    HostGfxFpuGuard fpu;
    if (HostGfxInjectCall("Direct3DCreate8", {sdkVersion}) != HOST_S_OK)
        return nullptr;
    // Two SDK versions are accepted, and any other gives null, the only failure this entry point
    // can report.
    if (sdkVersion != HOST_D3D_SDK_VERSION8 && sdkVersion != HOST_D3D_SDK_VERSION8_1)
        return nullptr;
    // The reference from the creation passes to the wrapper, whose destructor releases it.
    IHostDirect3D9* d3d = HostD3d9CreateObject();
    return d3d != nullptr ? new CHostDirect3D8(d3d) : nullptr;
}

HostHResult HostD3d8SurfaceDesc(IHostSurface8* surface, HostD3dSurfaceDesc8* desc)
{
    if (surface == nullptr || desc == nullptr)
        return HOST_D3DERR_INVALIDCALL;
    HostD3dSurfaceDesc9 d {};
    const HostHResult hr = surface->GetDesc(&d);
    if (hr != HOST_S_OK)
        return hr;
    const HostGfxFormatInfo* f = HostGfxFormatFind(d.format);
    // Direct3D 9's description has no byte size, so it is worked out here, without any row
    // padding. A 10 × 6 surface takes 3 × 2 × 8 = 48 bytes with 8-byte blocks, or 240 with 4-byte
    // texels. An unknown format leaves the size at 0.
    uint32_t size = 0;
    if (f != nullptr && f->blockBytes != 0)
        size = ((d.width + 3) / 4) * ((d.height + 3) / 4) * f->blockBytes;
    else if (f != nullptr)
        size = d.width * d.height * f->texelBytes;
    *desc = {d.format, d.type, d.usage, d.pool, size, d.multiSampleType, d.width, d.height};
    return HOST_S_OK;
}

// The device must be one made by CHostDirect3D8::CreateDevice, because the cast isn't checked at
// run time. No reference is added, so the result is valid just while the outer device lives.
IHostDevice9* HostD3d8DeviceInner(IHostDevice8* device)
{
    return device != nullptr ? static_cast<CHostDevice8*>(device)->Inner() : nullptr;
}
