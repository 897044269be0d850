// The Direct3D 9 stand-in: Direct3DCreate9, IDirect3D9, IDirect3DDevice9
// and the resource interfaces the client's Direct3D 9 back end calls, with
// Direct3D's method names, argument order and HRESULT values, drawn
// through OpenGL by the Host's graphics core. The built-in module
// "d3d9.dll" exports "Direct3DCreate9" (HostLibraryLoad/GetSymbol).
//
// Differences from Direct3D 9 (see Host/README.md):
// - One adapter ("Host OpenGL device"); answers come from the adapter
//   profile (HostGfxProfile.h), not from the machine. No multisampling.
// - Every device call checks the calling thread: a call from another
//   thread than the one that created the device fails with INVALIDCALL.
// - Resources do not hold a reference on their device; releasing a device
//   whose objects are still referenced is a leak (reported in strict mode)
//   and leaves them valid without GL storage.
// - Methods the client never calls (queries, state blocks, scissor,
//   ...) answer INVALIDCALL and log once.
// - Shaders are vs_1_1/vs_2_0 and ps_1_1-ps_2_0 token streams, validated
//   against the profile's versions and the runtime's limits (a refused
//   stream is INVALIDCALL with one log line) and translated to GLSL
//   (HostGfxShader.h, HostGfxGlsl.h). Untransformed vertices without a
//   vertex shader go through the fixed-function vertex pipeline
//   (HostGfxFfVertex.h).
// - Present goes to the sinks of HostGfxPresent.h: the device's desktop
//   window (emulated full screen with Windowed = 0, letterboxed through the
//   gamma ramp), the PNG capture, or nowhere when headless; interval ONE is
//   paced. Display modes are the desktop's when a display is active, and a
//   full-screen size and refresh must be one of them.
// - Device loss happens only when a test asks (HostGfxTestLoseDevice, or a
//   scripted DEVICELOST from Present).
#pragma once

#include "Host/Gfx/HostD3dTypes.h"

#include <cstdint>

class IHostDirect3D9;
class IHostDevice9;
class IHostSurface9;
class CHostGfxSurface;
class CHostGfxTexture;
struct HostGfxCore;
struct HostGfxDevice;

// Direct3DCreate9: the Direct3D object for SDK version 32, null for any
// other version or when there is no OpenGL (one log line). Any thread.
IHostDirect3D9* HostDirect3DCreate9(uint32_t sdkVersion);

// IDirect3DResource9 (GetDevice and private data left out).
class IHostResource9 : public IHostUnknown {
public:
    virtual uint32_t SetPriority(uint32_t priority) = 0;
    virtual uint32_t GetPriority() = 0;
    virtual void PreLoad() = 0;
    virtual uint32_t GetType() = 0;
};

// IDirect3DSurface9.
class IHostSurface9 : public IHostResource9 {
public:
    virtual HostHResult GetDesc(HostD3dSurfaceDesc9* desc) = 0;
    virtual HostHResult LockRect(HostD3dLockedRect* locked, const HostD3dRect* rect, uint32_t flags) = 0;
    virtual HostHResult UnlockRect() = 0;
};

// IDirect3DBaseTexture9.
class IHostBaseTexture9 : public IHostResource9 {
public:
    virtual uint32_t SetLOD(uint32_t lod) = 0;
    virtual uint32_t GetLOD() = 0;
    virtual uint32_t GetLevelCount() = 0;
};

// IDirect3DTexture9.
class IHostTexture9 : public IHostBaseTexture9 {
public:
    virtual HostHResult GetLevelDesc(uint32_t level, HostD3dSurfaceDesc9* desc) = 0;
    virtual HostHResult GetSurfaceLevel(uint32_t level, IHostSurface9** surface) = 0;
    virtual HostHResult LockRect(uint32_t level, HostD3dLockedRect* locked, const HostD3dRect* rect,
                                 uint32_t flags) = 0;
    virtual HostHResult UnlockRect(uint32_t level) = 0;
    virtual HostHResult AddDirtyRect(const HostD3dRect* rect) = 0;
};

// IDirect3DCubeTexture9 (faces 0-5: +X, −X, +Y, −Y, +Z, −Z).
class IHostCubeTexture9 : public IHostBaseTexture9 {
public:
    virtual HostHResult GetLevelDesc(uint32_t level, HostD3dSurfaceDesc9* desc) = 0;
    virtual HostHResult GetCubeMapSurface(uint32_t face, uint32_t level, IHostSurface9** surface) = 0;
    virtual HostHResult LockRect(uint32_t face, uint32_t level, HostD3dLockedRect* locked, const HostD3dRect* rect,
                                 uint32_t flags) = 0;
    virtual HostHResult UnlockRect(uint32_t face, uint32_t level) = 0;
    virtual HostHResult AddDirtyRect(uint32_t face, const HostD3dRect* rect) = 0;
};

// IDirect3DVertexBuffer9 and IDirect3DIndexBuffer9.
class IHostVertexBuffer9 : public IHostResource9 {
public:
    virtual HostHResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HostHResult Unlock() = 0;
};
class IHostIndexBuffer9 : public IHostResource9 {
public:
    virtual HostHResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HostHResult Unlock() = 0;
};

// IDirect3DVertexDeclaration9: GetDeclaration with null `elements` gives
// the element count (end marker included).
class IHostVertexDeclaration9 : public IHostUnknown {
public:
    virtual HostHResult GetDeclaration(HostD3dVertexElement9* elements, uint32_t* count) = 0;
};

// IDirect3DVertexShader9 and IDirect3DPixelShader9: GetFunction with null
// `data` gives the token stream's size in bytes.
class IHostVertexShader9 : public IHostUnknown {
public:
    virtual HostHResult GetFunction(void* data, uint32_t* size) = 0;
};
class IHostPixelShader9 : public IHostUnknown {
public:
    virtual HostHResult GetFunction(void* data, uint32_t* size) = 0;
};

// IDirect3D9.
class IHostDirect3D9 : public IHostUnknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HostHResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, HostD3dAdapterIdentifier9* id) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual HostHResult EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode,
                                         HostD3dDisplayMode* out) = 0;
    virtual HostHResult GetAdapterDisplayMode(uint32_t adapter, HostD3dDisplayMode* out) = 0;
    virtual HostHResult CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                        uint32_t backBufferFormat, int32_t windowed) = 0;
    virtual HostHResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                          uint32_t usage, uint32_t resourceType, uint32_t format) = 0;
    virtual HostHResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat,
                                                   int32_t windowed, uint32_t type, uint32_t* qualityLevels) = 0;
    virtual HostHResult CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                               uint32_t renderTargetFormat, uint32_t depthStencilFormat) = 0;
    virtual HostHResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, HostD3dCaps9* caps) = 0;
    virtual HostHResult CreateDevice(uint32_t adapter, uint32_t deviceType, HHostWnd focusWindow,
                                     uint32_t behaviour, HostD3dPresentParameters9* params,
                                     IHostDevice9** device) = 0;
};

// IDirect3DDevice9: the methods the client calls, plus the ones it must
// never reach (they answer INVALIDCALL and log once).
class IHostDevice9 : public IHostUnknown {
public:
    virtual HostHResult TestCooperativeLevel() = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;
    virtual HostHResult EvictManagedResources() = 0;
    virtual HostHResult GetDirect3D(IHostDirect3D9** direct3d) = 0;
    virtual HostHResult GetDeviceCaps(HostD3dCaps9* caps) = 0;
    virtual HostHResult GetDisplayMode(uint32_t swapChain, HostD3dDisplayMode* mode) = 0;
    virtual HostHResult Reset(HostD3dPresentParameters9* params) = 0;
    virtual HostHResult Present(const HostD3dRect* sourceRect, const HostD3dRect* destRect, HHostWnd destWindow,
                                const void* dirtyRegion) = 0;
    virtual HostHResult GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type,
                                      IHostSurface9** surface) = 0;
    virtual HostHResult SetDialogBoxMode(int32_t enable) = 0;
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const HostD3dGammaRamp* ramp) = 0;
    virtual void GetGammaRamp(uint32_t swapChain, HostD3dGammaRamp* ramp) = 0;
    virtual HostHResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                      uint32_t format, uint32_t pool, IHostTexture9** texture,
                                      void* sharedHandle) = 0;
    virtual HostHResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                          uint32_t pool, IHostCubeTexture9** texture, void* sharedHandle) = 0;
    virtual HostHResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                           IHostVertexBuffer9** buffer, void* sharedHandle) = 0;
    virtual HostHResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                          IHostIndexBuffer9** buffer, void* sharedHandle) = 0;
    virtual HostHResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                           uint32_t multiSampleQuality, int32_t lockable, IHostSurface9** surface,
                                           void* sharedHandle) = 0;
    virtual HostHResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                  uint32_t multiSample, uint32_t multiSampleQuality, int32_t discard,
                                                  IHostSurface9** surface, void* sharedHandle) = 0;
    virtual HostHResult UpdateSurface(IHostSurface9* source, const HostD3dRect* sourceRect, IHostSurface9* dest,
                                      const void* destPoint) = 0;
    virtual HostHResult UpdateTexture(IHostBaseTexture9* source, IHostBaseTexture9* dest) = 0;
    virtual HostHResult GetRenderTargetData(IHostSurface9* renderTarget, IHostSurface9* dest) = 0;
    virtual HostHResult StretchRect(IHostSurface9* source, const HostD3dRect* sourceRect, IHostSurface9* dest,
                                    const HostD3dRect* destRect, uint32_t filter) = 0;
    virtual HostHResult ColorFill(IHostSurface9* surface, const HostD3dRect* rect, uint32_t color) = 0;
    virtual HostHResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                                    IHostSurface9** surface, void* sharedHandle) = 0;
    virtual HostHResult SetRenderTarget(uint32_t index, IHostSurface9* surface) = 0;
    virtual HostHResult GetRenderTarget(uint32_t index, IHostSurface9** surface) = 0;
    virtual HostHResult SetDepthStencilSurface(IHostSurface9* surface) = 0;
    virtual HostHResult GetDepthStencilSurface(IHostSurface9** surface) = 0;
    virtual HostHResult BeginScene() = 0;
    virtual HostHResult EndScene() = 0;
    virtual HostHResult Clear(uint32_t count, const HostD3dRect* rects, uint32_t flags, uint32_t color, float z,
                              uint32_t stencil) = 0;
    virtual HostHResult SetTransform(uint32_t state, const HostD3dMatrix* matrix) = 0;
    virtual HostHResult SetViewport(const HostD3dViewport* viewport) = 0;
    virtual HostHResult GetViewport(HostD3dViewport* viewport) = 0;
    virtual HostHResult SetMaterial(const HostD3dMaterial* material) = 0;
    virtual HostHResult GetMaterial(HostD3dMaterial* material) = 0;
    virtual HostHResult SetLight(uint32_t index, const HostD3dLight8* light) = 0;
    virtual HostHResult LightEnable(uint32_t index, int32_t enable) = 0;
    virtual HostHResult SetClipPlane(uint32_t index, const float* plane) = 0;
    virtual HostHResult GetClipPlane(uint32_t index, float* plane) = 0;
    virtual HostHResult SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual HostHResult GetRenderState(uint32_t state, uint32_t* value) = 0;
    virtual HostHResult CreateStateBlock(uint32_t type, void** block) = 0;
    virtual HostHResult GetTexture(uint32_t stage, IHostBaseTexture9** texture) = 0;
    virtual HostHResult SetTexture(uint32_t stage, IHostBaseTexture9* texture) = 0;
    virtual HostHResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) = 0;
    virtual HostHResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual HostHResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) = 0;
    virtual HostHResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual HostHResult ValidateDevice(uint32_t* passes) = 0;
    virtual HostHResult SetScissorRect(const HostD3dRect* rect) = 0;
    virtual HostHResult SetSoftwareVertexProcessing(int32_t software) = 0;
    virtual HostHResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) = 0;
    virtual HostHResult DrawIndexedPrimitive(uint32_t type, int32_t baseVertexIndex, uint32_t minIndex,
                                             uint32_t numVertices, uint32_t startIndex, uint32_t count) = 0;
    virtual HostHResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* data, uint32_t stride) = 0;
    virtual HostHResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                               uint32_t count, const void* indices, uint32_t indexFormat,
                                               const void* data, uint32_t stride) = 0;
    virtual HostHResult ProcessVertices(uint32_t sourceStart, uint32_t destIndex, uint32_t count,
                                        IHostVertexBuffer9* dest, IHostVertexDeclaration9* declaration,
                                        uint32_t flags) = 0;
    virtual HostHResult CreateVertexDeclaration(const HostD3dVertexElement9* elements,
                                                IHostVertexDeclaration9** declaration) = 0;
    virtual HostHResult SetVertexDeclaration(IHostVertexDeclaration9* declaration) = 0;
    virtual HostHResult GetVertexDeclaration(IHostVertexDeclaration9** declaration) = 0;
    virtual HostHResult SetFVF(uint32_t fvf) = 0;
    virtual HostHResult GetFVF(uint32_t* fvf) = 0;
    virtual HostHResult CreateVertexShader(const uint32_t* function, IHostVertexShader9** shader) = 0;
    virtual HostHResult SetVertexShader(IHostVertexShader9* shader) = 0;
    virtual HostHResult GetVertexShader(IHostVertexShader9** shader) = 0;
    virtual HostHResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual HostHResult GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) = 0;
    virtual HostHResult SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual HostHResult SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual HostHResult SetStreamSource(uint32_t stream, IHostVertexBuffer9* buffer, uint32_t offset,
                                        uint32_t stride) = 0;
    virtual HostHResult GetStreamSource(uint32_t stream, IHostVertexBuffer9** buffer, uint32_t* offset,
                                        uint32_t* stride) = 0;
    virtual HostHResult SetStreamSourceFreq(uint32_t stream, uint32_t divider) = 0;
    virtual HostHResult SetIndices(IHostIndexBuffer9* buffer) = 0;
    virtual HostHResult GetIndices(IHostIndexBuffer9** buffer) = 0;
    virtual HostHResult CreatePixelShader(const uint32_t* function, IHostPixelShader9** shader) = 0;
    virtual HostHResult SetPixelShader(IHostPixelShader9* shader) = 0;
    virtual HostHResult GetPixelShader(IHostPixelShader9** shader) = 0;
    virtual HostHResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual HostHResult GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) = 0;
    virtual HostHResult SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual HostHResult SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual HostHResult CreateQuery(uint32_t type, void** query) = 0;
};

// For the Direct3D 8 front end (HostD3d8.h), which maps onto these objects:
// the Direct3D object without the version check and the call's scripted
// result (null without OpenGL); CreateDevice for a core following `api`'s
// rules (HOST_GFX_API8: ZBIAS as depth bias, SetIndices' base vertex),
// without the call's scripted result; a Direct3D 8 dialect shader (vs_1_1
// without dcl, its inputs from `options`' register map, or ps_1_x), made
// into `vertex` or `pixel` as options.pixel says.
struct HostGfxShaderOptions;
struct HostGfxFeatures;
IHostDirect3D9* HostD3d9CreateObject();
const HostGfxFeatures* HostD3d9ObjectFeatures(IHostDirect3D9* d3d);
HostHResult HostD3d9CreateDeviceApi(IHostDirect3D9* d3d, uint32_t api, uint32_t adapter, uint32_t deviceType,
                                    HHostWnd focusWindow, uint32_t behaviour, HostD3dPresentParameters9* params,
                                    IHostDevice9** device);
HostHResult HostD3d9CreateShader8(IHostDevice9* device, const HostGfxShaderOptions& options,
                                  const uint32_t* function, IHostVertexShader9** vertex, IHostPixelShader9** pixel);

// For the Host's other areas and tests: the core objects behind the
// interfaces (null for null).
CHostGfxSurface* HostD3d9SurfaceCore(IHostSurface9* surface);
CHostGfxTexture* HostD3d9TextureCore(IHostBaseTexture9* texture);
HostGfxDevice* HostD3d9DeviceGfx(IHostDevice9* device);
HostGfxCore* HostD3d9DeviceCore(IHostDevice9* device);
