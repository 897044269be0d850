// The API-neutral device under the Direct3D 9 and Direct3D 8 front ends:
// its life cycle (creation, Reset, loss, release), the back buffer and the
// automatic depth surface, render targets, viewports, clears, draws,
// copies and presents. Stands for the Direct3D runtime and driver behind
// a device interface.
//
// Invariants:
// - Every function runs on the device's thread (HostGfxDeviceEnter checks
//   and fails otherwise) and returns the public HRESULT values.
// - The device holds one reference on its back buffer and automatic depth
//   surface, and one on whatever is bound (render target, depth surface,
//   textures, streams, indices: see HostGfxState.h).
// - Reset is refused (INVALIDCALL, and the device stays lost) while a
//   DEFAULT-pool resource other than the device's own surfaces is alive or
//   the back buffer or automatic depth surface has references beyond the
//   device's; it then remakes both surfaces, restores every default and
//   sets the viewport to the new back buffer.
// - Loss comes only from a Present that answers DEVICELOST (scripted, or
//   HostGfxTestLoseDevice). While lost, draws and clears succeed without
//   effect; Present and read-back answer DEVICELOST; TestCooperativeLevel
//   answers DEVICELOST while the loss is held, DEVICENOTRESET after.
// - Clear covers the viewport (and the given rectangles within it) and is
//   not masked by COLORWRITEENABLE, ZWRITEENABLE or STENCILWRITEMASK.
//   SetRenderTarget resets the viewport to the whole new target.
#pragma once

#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxGl.h"
#include "Host/Gfx/HostGfxProgram.h"
#include "Host/Gfx/HostGfxRing.h"
#include "Host/Gfx/HostGfxState.h"

#include <cstdint>
#include <memory>

class CHostGfxBuffer;
class CHostGfxSurface;
struct HostGfxShaderDrops;
class CHostGfxTexture;

enum : uint32_t {
    HOST_GFX_API9 = 9,
    HOST_GFX_API8 = 8,
};

enum : uint32_t {
    HOST_GFX_LOSS_NONE = 0,
    HOST_GFX_LOSS_LOST = 1,       // lost; DEVICELOST while the loss is held
    HOST_GFX_LOSS_NOTRESET = 2,   // the loss is over; only Reset brings the device back
};

// What the presentation parameters ask of the device's own surfaces.
struct HostGfxDeviceParams {
    uint32_t width, height;       // back buffer
    uint32_t format;              // back-buffer format
    uint32_t depthFormat;         // automatic depth surface, 0 for none
    bool lockable;                // LOCKABLE_BACKBUFFER
    bool windowed;
    uint32_t interval;            // presentation interval
    uint32_t refresh;             // full-screen refresh rate, 0 for the default
    HHostWnd window;              // device window
};

// Consecutive draws merged into one GL draw: DrawPrimitiveUP lists as one
// range of the vertex ring, DrawIndexedPrimitive lists from one buffer pair
// as one glMultiDrawElementsBaseVertex, DrawPrimitive lists from one
// stream as one glMultiDrawArrays. The draw is made when a draw that
// cannot join comes, or when anything else is called (HostGfxCoreFlush).
constexpr uint32_t HOST_GFX_BATCH_DRAWS = 64;
enum : uint32_t {
    HOST_GFX_BATCH_NONE = 0,
    HOST_GFX_BATCH_USER = 1,
    HOST_GFX_BATCH_INDEXED = 2,
    HOST_GFX_BATCH_STAGED = 3,            // USER without a ring: vertices gathered in `staging`
    HOST_GFX_BATCH_ARRAYS = 4,            // DrawPrimitive: first vertices in `bases`
};
constexpr uint32_t HOST_GFX_STAGING_BYTES = 1u << 20;
struct HostGfxBatch {
    uint32_t kind;
    uint32_t mode;                        // GL primitive mode
    uint32_t stride;
    uint32_t first, vertices;             // USER: the ring's vertices; STAGED: 0 and the vertices gathered
    uint8_t* staging;                     // HOST_GFX_STAGING_BYTES, owned (null until needed)
    CHostGfxBuffer* stream;               // INDEXED, ARRAYS: the buffers drawn from (bound, so alive)
    CHostGfxBuffer* indices;
    uint32_t streamOffset;
    uint32_t draws;
    int32_t counts[HOST_GFX_BATCH_DRAWS];
    uintptr_t offsets[HOST_GFX_BATCH_DRAWS];
    int32_t bases[HOST_GFX_BATCH_DRAWS];
};

struct HostGfxDevice {
    HostGfxCore* core;
    uint32_t api;
    HostGfxDeviceParams params;
    HostGfxState state;
    HostGfxGlShadow gl;
    HostGfxUniforms uniforms;
    HostGfxProgramCache* programs;
    HostGfxSamplerCache* samplers;
    HostGfxProgramKey key;        // of `program`
    HostGfxProgram* program;
    CHostGfxSurface* backBuffer;  // owned
    CHostGfxSurface* autoDepth;   // owned, or null
    CHostGfxSurface* renderTarget;
    CHostGfxSurface* depthStencil;
    uint32_t framebuffer, vertexArray, streamBuffer, streamIndexBuffer;
    uint32_t vsConstantBuffer, psConstantBuffer;   // uniform buffers of the shader constants
    // With buffer storage, every change of constants takes a fresh range of
    // a ring in place of an update of the buffer above (which a draw still
    // reading it would make the driver copy or wait for).
    HostGfxRing constantRing[2];  // vertex, pixel
    // Vertex and pixel constant registers in the ranges bound from the
    // rings: a draw uploads only what its shaders read, and again when a
    // shader reads more than the last upload held.
    uint32_t vsConstantsBound;
    uint32_t psConstantsBound;
    HostGfxRing vertexRing;       // DrawPrimitiveUP vertices, likewise
    std::shared_ptr<HostGfxShaderDrops>* shaderDrops;   // ids of released shaders (shared with them)
    uint32_t attached[4];         // colour name, level | face << 8, depth name, depth attachment
    uint32_t attribEnabled;       // vertex attribute arrays enabled
    uint32_t attribBuffer, attribStride;   // what the attribute pointers were last set from
    uintptr_t attribBase;
    uint32_t elementBuffer;       // bound on the vertex array (~0: unknown)
    // The separate vertex format (GL 4.3) on the vertex array: the layout
    // and vertex shader id it was specified for.
    bool formatValid;
    uint32_t formatShader;
    HostGfxVertexLayout formatLayout;
    uint32_t loss;
    bool inScene;
    uint64_t presents;
    HostD3dGammaRamp gamma;       // shown in full screen only
    uint64_t paceOrigin;          // Host clock (ms) the present ticks count from
    bool swapInterval;            // the window swaps at interval 1 (no pacing wait)
    bool merge;                   // HOST_GFX_MERGE at creation (see HostGfxDeviceSetMerging)
    HostGfxBatch batch;
};

// Makes a device with its context current on the calling thread (windowed
// on `window` when the display runs here), its surfaces and default state.
// INVALIDCALL for bad parameters (a full-screen size and refresh that is not
// a listed display mode among them), NOTAVAILABLE without GL,
// OUTOFVIDEOMEMORY when the surfaces do not fit.
HostHResult HostGfxDeviceCreate(uint32_t api, const HostGfxDeviceParams* params, HostGfxDevice** out);
// Gives back every reference and GL object and ends the core (leaks are
// reported in strict mode).
void HostGfxDeviceRelease(HostGfxDevice* device);
// The thread check and context switch every call starts with; false (and a
// strict report) from another thread.
bool HostGfxDeviceEnter(HostGfxDevice* device);
// The same for the draw calls that may join the deferred draw: it is not
// made here.
bool HostGfxDeviceEnterDraw(HostGfxDevice* device);
// Merging of consecutive draws for every device: on, off, or (-1) as
// HOST_GFX_MERGE said when each was made ("0" off; on otherwise). Back to -1
// at HostGfxDeviceTestReset.
void HostGfxDeviceSetMerging(int32_t on);
// Where shaders made for this device queue their ids when released.
const std::shared_ptr<HostGfxShaderDrops>& HostGfxDeviceShaderDrops(const HostGfxDevice* device);

HostHResult HostGfxDeviceReset(HostGfxDevice* device, const HostGfxDeviceParams* params);
HostHResult HostGfxDeviceTestCooperativeLevel(HostGfxDevice* device);
// Present: counts the frame and hands it to the sinks with their pacing
// (HostGfxPresent.h); DEVICELOST when lost or when the loss switch says so.
HostHResult HostGfxDevicePresent(HostGfxDevice* device);
// Marks the device lost (a Present answered DEVICELOST).
void HostGfxDeviceLose(HostGfxDevice* device);

HostHResult HostGfxDeviceSetRenderTarget(HostGfxDevice* device, uint32_t index, CHostGfxSurface* surface);
HostHResult HostGfxDeviceSetDepthStencil(HostGfxDevice* device, CHostGfxSurface* surface);
HostHResult HostGfxDeviceSetViewport(HostGfxDevice* device, const HostD3dViewport* viewport);
HostHResult HostGfxDeviceClear(HostGfxDevice* device, uint32_t count, const HostD3dRect* rects, uint32_t flags,
                               uint32_t color, float z, uint32_t stencil);
HostHResult HostGfxDeviceBeginScene(HostGfxDevice* device);
HostHResult HostGfxDeviceEndScene(HostGfxDevice* device);

HostHResult HostGfxDeviceDraw(HostGfxDevice* device, uint32_t type, uint32_t startVertex, uint32_t count);
HostHResult HostGfxDeviceDrawIndexed(HostGfxDevice* device, uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                     uint32_t numVertices, uint32_t startIndex, uint32_t count);
// DrawPrimitiveUP: draws from caller memory; stream 0 is unbound after.
HostHResult HostGfxDeviceDrawUser(HostGfxDevice* device, uint32_t type, uint32_t count, const void* data,
                                  uint32_t stride);

// GetRenderTargetData: a render target into a SYSTEMMEM surface of the same
// size and format.
HostHResult HostGfxDeviceReadTarget(HostGfxDevice* device, CHostGfxSurface* target, CHostGfxSurface* dest);
// StretchRect.
HostHResult HostGfxDeviceStretch(HostGfxDevice* device, CHostGfxSurface* source, const HostD3dRect* sourceRect,
                                 CHostGfxSurface* dest, const HostD3dRect* destRect, uint32_t filter);

// Test switches behind HostGfxTestLoseDevice / HostGfxTestEndLoss, and
// their reset (HostGfxTestReset).
void HostGfxDeviceLoseAt(uint32_t nthPresent);
void HostGfxDeviceEndLoss();
void HostGfxDeviceTestReset();

// Keeps the caller's floating-point control (MXCSR, x87 control word)
// across a front-end call: the GL driver may change it while it runs.
class HostGfxFpuGuard {
public:
    HostGfxFpuGuard();
    ~HostGfxFpuGuard();
    HostGfxFpuGuard(const HostGfxFpuGuard&) = delete;
    HostGfxFpuGuard& operator=(const HostGfxFpuGuard&) = delete;

private:
    uint32_t mxcsr_;
    uint16_t x87_;
};
