// The Direct3D 8 stand-in: Direct3DCreate8, IDirect3D8, IDirect3DDevice8 and
// the resource interfaces the client's Direct3D 8 back end calls, with
// Direct3D's method names, argument order and HRESULT values. The built-in
// module "d3d8.dll" exports "Direct3DCreate8" (HostLibraryLoad/GetSymbol).
//
// One core: the device is a Direct3D 9 stand-in device (HostD3d9.h) whose
// core follows the Direct3D 8 rules, and this front end maps the Direct3D
// 8 differences onto it:
// - filtering and addressing stage states (13-21, 25) are the stage's
//   sampler states; GetTextureStageState returns what was set;
// - ZBIAS is a depth bias of −n/65535 (in the core);
// - SetVertexShader takes an FVF code (fixed function) or a handle from
//   CreateVertexShader; handles are odd, so never an FVF code. A handle
//   carries the declaration (token array: STREAM(0), REG(v, type), SKIP(n),
//   END; v0-v14 are the fixed-function input registers) and, when a
//   function is given, a vs_1_1 program in the Direct3D 8 dialect;
// - SetIndices carries the base vertex, DrawIndexedPrimitive has none;
//   SetStreamSource has no offset;
// - SetRenderTarget sets colour and depth at once and resets the viewport;
//   CreateImageSurface is a system-memory surface; CopyRects copies
//   rectangles between surfaces of one format (no conversion, no stretch);
// - ResourceManagerDiscardBytes evicts the managed resources.
// The resource interfaces are the Direct3D 9 stand-in's (same methods and
// semantics); a surface's Direct3D 8 description is HostD3d8SurfaceDesc.
#pragma once

#include "Host/Gfx/HostD3d9.h"

#include <cstdint>

using IHostResource8 = IHostResource9;
using IHostSurface8 = IHostSurface9;
using IHostBaseTexture8 = IHostBaseTexture9;
using IHostTexture8 = IHostTexture9;
using IHostCubeTexture8 = IHostCubeTexture9;
using IHostVertexBuffer8 = IHostVertexBuffer9;
using IHostIndexBuffer8 = IHostIndexBuffer9;

class IHostDirect3D8;
class IHostDevice8;

// Direct3DCreate8: the Direct3D object for SDK versions 120 and 220, null
// for any other version or when there is no OpenGL. Any thread.
IHostDirect3D8* HostDirect3DCreate8(uint32_t sdkVersion);

// IDirect3DSurface8::GetDesc: the description with its byte size.
HostHResult HostD3d8SurfaceDesc(IHostSurface8* surface, HostD3dSurfaceDesc8* desc);

// IDirect3D8.
class IHostDirect3D8 : public IHostUnknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HostHResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, HostD3dAdapterIdentifier8* id) = 0;
    // Every format's modes (Direct3D 8 has no format argument).
    virtual uint32_t GetAdapterModeCount(uint32_t adapter) = 0;
    virtual HostHResult EnumAdapterModes(uint32_t adapter, uint32_t mode, HostD3dDisplayMode* out) = 0;
    virtual HostHResult GetAdapterDisplayMode(uint32_t adapter, HostD3dDisplayMode* out) = 0;
    virtual HostHResult CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                        uint32_t backBufferFormat, int32_t windowed) = 0;
    virtual HostHResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                          uint32_t usage, uint32_t resourceType, uint32_t format) = 0;
    virtual HostHResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat,
                                                   int32_t windowed, uint32_t type) = 0;
    virtual HostHResult CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                               uint32_t renderTargetFormat, uint32_t depthStencilFormat) = 0;
    virtual HostHResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, HostD3dCaps8* caps) = 0;
    virtual HostHResult CreateDevice(uint32_t adapter, uint32_t deviceType, HHostWnd focusWindow,
                                     uint32_t behaviour, HostD3dPresentParameters8* params,
                                     IHostDevice8** device) = 0;
};

// IDirect3DDevice8: the methods the client calls.
class IHostDevice8 : public IHostUnknown {
public:
    virtual HostHResult TestCooperativeLevel() = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;
    virtual HostHResult ResourceManagerDiscardBytes(uint32_t bytes) = 0;
    virtual HostHResult GetDeviceCaps(HostD3dCaps8* caps) = 0;
    virtual HostHResult GetDisplayMode(HostD3dDisplayMode* mode) = 0;
    virtual HostHResult Reset(HostD3dPresentParameters8* params) = 0;
    virtual HostHResult Present(const HostD3dRect* sourceRect, const HostD3dRect* destRect, HHostWnd destWindow,
                                const void* dirtyRegion) = 0;
    virtual HostHResult GetBackBuffer(uint32_t index, uint32_t type, IHostSurface8** surface) = 0;
    virtual void SetGammaRamp(uint32_t flags, const HostD3dGammaRamp* ramp) = 0;
    virtual void GetGammaRamp(HostD3dGammaRamp* ramp) = 0;
    virtual HostHResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                      uint32_t format, uint32_t pool, IHostTexture8** texture) = 0;
    virtual HostHResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                          uint32_t pool, IHostCubeTexture8** texture) = 0;
    virtual HostHResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                           IHostVertexBuffer8** buffer) = 0;
    virtual HostHResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                          IHostIndexBuffer8** buffer) = 0;
    virtual HostHResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                           int32_t lockable, IHostSurface8** surface) = 0;
    virtual HostHResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                  uint32_t multiSample, IHostSurface8** surface) = 0;
    virtual HostHResult CreateImageSurface(uint32_t width, uint32_t height, uint32_t format,
                                           IHostSurface8** surface) = 0;
    // `points` (x, y pairs) place the rectangles in the destination; null
    // rectangles copy the whole source to (0, 0) (or to the first point).
    virtual HostHResult CopyRects(IHostSurface8* source, const HostD3dRect* rects, uint32_t count,
                                  IHostSurface8* dest, const int32_t* points) = 0;
    virtual HostHResult UpdateTexture(IHostBaseTexture8* source, IHostBaseTexture8* dest) = 0;
    virtual HostHResult SetRenderTarget(IHostSurface8* colour, IHostSurface8* depth) = 0;
    virtual HostHResult GetRenderTarget(IHostSurface8** surface) = 0;
    virtual HostHResult GetDepthStencilSurface(IHostSurface8** surface) = 0;
    virtual HostHResult BeginScene() = 0;
    virtual HostHResult EndScene() = 0;
    virtual HostHResult Clear(uint32_t count, const HostD3dRect* rects, uint32_t flags, uint32_t color, float z,
                              uint32_t stencil) = 0;
    virtual HostHResult SetTransform(uint32_t state, const HostD3dMatrix* matrix) = 0;
    virtual HostHResult SetViewport(const HostD3dViewport* viewport) = 0;
    virtual HostHResult GetViewport(HostD3dViewport* viewport) = 0;
    virtual HostHResult SetMaterial(const HostD3dMaterial* material) = 0;
    virtual HostHResult SetLight(uint32_t index, const HostD3dLight8* light) = 0;
    virtual HostHResult LightEnable(uint32_t index, int32_t enable) = 0;
    virtual HostHResult SetClipPlane(uint32_t index, const float* plane) = 0;
    virtual HostHResult SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual HostHResult GetRenderState(uint32_t state, uint32_t* value) = 0;
    virtual HostHResult SetTexture(uint32_t stage, IHostBaseTexture8* texture) = 0;
    virtual HostHResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) = 0;
    virtual HostHResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual HostHResult ValidateDevice(uint32_t* passes) = 0;
    virtual HostHResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) = 0;
    virtual HostHResult DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                             uint32_t startIndex, uint32_t count) = 0;
    virtual HostHResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* data, uint32_t stride) = 0;
    virtual HostHResult CreateVertexShader(const uint32_t* declaration, const uint32_t* function, uint32_t* handle,
                                           uint32_t usage) = 0;
    virtual HostHResult SetVertexShader(uint32_t handle) = 0;
    virtual HostHResult GetVertexShader(uint32_t* handle) = 0;
    virtual HostHResult DeleteVertexShader(uint32_t handle) = 0;
    virtual HostHResult SetVertexShaderConstant(uint32_t start, const void* data, uint32_t count) = 0;
    virtual HostHResult SetStreamSource(uint32_t stream, IHostVertexBuffer8* buffer, uint32_t stride) = 0;
    virtual HostHResult SetIndices(IHostIndexBuffer8* buffer, uint32_t baseVertexIndex) = 0;
    virtual HostHResult CreatePixelShader(const uint32_t* function, uint32_t* handle) = 0;
    virtual HostHResult SetPixelShader(uint32_t handle) = 0;
    virtual HostHResult DeletePixelShader(uint32_t handle) = 0;
    virtual HostHResult SetPixelShaderConstant(uint32_t start, const void* data, uint32_t count) = 0;
};

// For tests: the Direct3D 9 stand-in device under a Direct3D 8 device.
IHostDevice9* HostD3d8DeviceInner(IHostDevice8* device);
