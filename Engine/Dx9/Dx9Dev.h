// Dx9Dev: internals of the Direct3D 9 back end shared by its modules: the
// device record, the device and window operations the command loop
// dispatches to, and the handlers of the modules built apart (frames and
// render targets, draw batches, buffers, textures, shaders, performance
// display).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Dx9/Dx9Enum.h"
#include "Engine/Dx9/Dx9Light.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Host/Gfx/HostD3d9.h"
#include "Host/HostCursor.h"
#include "Host/HostSysParam.h"
#include "Host/HostWindow.h"

struct GrDdiServiceTable;
struct DdiRecord;

// Display states; each is also the index of the engine's state set in use.
enum : uint32_t {
    DX9_STATE_FULL_SCREEN = 0,
    DX9_STATE_NO_WINDOW = 1,
    DX9_STATE_WINDOWED = 2,
};

// Depth formats the device tries, in order.
enum : uint32_t {
    DX9_DEPTH_D24S8 = 75,
    DX9_DEPTH_D16 = 80,
};

// Private window messages to the application: a driver internal error was
// met (reset needed) and the device was reset.
constexpr uint32_t DX9_MSG_RESET_NEEDED = 0x8000;
constexpr uint32_t DX9_MSG_DEVICE_RESET = 0x8001;

// The per-device record, from opcode 12 to opcode 5.
struct Dx9Device {
    uint32_t clipPlaneCount;
    uint32_t slot;
    bool noDepth;                  // a texture target without depth is bound
    Dx9AdapterInfo adapter;        // capability flags change only by opcode 6
    IHostDevice9* device;          // null until the first reset
    bool lost;                     // a create or reset failed, or Present lost the device
    bool inBatch;
    bool driverError;              // a call met the driver-internal-error code
    uint32_t frame;                // 1 at creation, never 0
    uint32_t budget;               // video memory (bytes), taken at each reset
    uint32_t frameTextureBytes;
    float fogColour[4];
    uint32_t fogArgb;
    bool fogOn;
    float fade[4];                 // start, 1/(2(end-start)), 1/(end-start), end/(end-start)
    bool fadeOn;
    float fog[4];                  // start, end, 1/(end-start), end/(end-start)
    bool inScene;
    Dx9LightEntry lights[DX9_LIGHT_COUNT];
    uint32_t boneCapacity;
    uint32_t multiSampleQuality, multiSampleType;
    void* perfHud;
    uint32_t shaderLevel;
    bool softwareVertexProcessing;
    bool stencil;                  // the depth buffer has 8 stencil bits
    bool trilinear;
    IHostSurface9* backBuffer;     // cached
    HostD3dSurfaceDesc9 backBufferDesc;
    std::vector<std::array<float, 4>> clipPlanes;
    uint32_t clipTransformId;
    HHostCursor cursor;            // built from the cursor texture, or null
    int32_t cursorHotX, cursorHotY;
    uint32_t cursorTextureId;
    IHostSurface9* depthSurface;   // cached
    IHostSurface9* extraDepth;
    uint32_t extraDepthWidth, extraDepthHeight;
    uint32_t depthFormat;          // DX9_DEPTH_*
    HostD3dDisplayMode desktopMode;
    HostRect workArea;
    HostD3dDisplayMode currentMode;
    uint64_t lastPresent;          // 100-ns units
    uint32_t minFrameMs;
    uint32_t state;                // DX9_STATE_*
    HostStickyKeys stickyKeys;     // the user's settings saved at activation (size 0: none)
    HostRect clientRect;
    HostRect borders;
    IHostSurface9* readSurface;
    uint32_t readWidth, readHeight, readFormat;
    uint32_t renderTargetId;
    float viewport[4];             // x0, y0, x1, y1; y grows upwards
    HHostWnd window;
    uint32_t ambient;
    HostD3dGammaRamp savedGamma;   // the display's ramp before this device
    bool gammaSaved;
    struct Dx9DeclCache* declCache;      // vertex declarations by format code (Dx9Fvf.cpp)
    struct Dx9BufferManager* buffers;    // vertex and index buffers (Dx9Buffer.cpp)
    Dx9ShaderState shader;         // state caches, shader objects, shader cache
    struct Dx9TexState* textures = nullptr;   // texture table and budget state (Dx9Tex.cpp)
    Dx9DrawCache draw;             // the draw path's state cache (Dx9Draw.cpp)
};

// The engine's service table, copied from the create-device record.
extern GrDdiServiceTable g_dx9Services;
// Devices in display state 0 or 2 (process-wide).
extern uint32_t g_dx9ShownWindows;
// Set while a device is reset or destroyed: the window procedure ignores
// moves, sizes and display changes.
extern bool g_dx9Busy;

// Device (Dx9Dev.cpp). Each handler returns a DdiResult.
uint32_t Dx9DevCreate(Dx9Device* dev, uint32_t adapter);
uint32_t Dx9DevDestroy(Dx9Device* dev);
// 1 on success, 0 when no device could be made (lost flag set).
uint32_t Dx9DevResetDevice(Dx9Device* dev);
// 0, or 2 when the device is lost or BeginScene fails.
uint32_t Dx9DevBeginScene(Dx9Device* dev);
void Dx9DevEndScene(Dx9Device* dev);
// Records a call that met the driver-internal-error code.
void Dx9DevNoteDriverError(Dx9Device* dev);
uint32_t Dx9DevClearCaps(Dx9Device* dev, uint32_t mask);                      // opcode 6
uint32_t Dx9DevGetInfo(Dx9Device* dev, uint32_t* current, uint32_t chars, char16_t* name);   // opcode 7
uint32_t Dx9DevApplySettingsNow(Dx9Device* dev);                              // opcode 13
// The gamma ramp from setting 4 (full-screen gamma adapters only).
void Dx9DevUpdateGamma(Dx9Device* dev);
// Engine settings of the device's current set.
bool Dx9DevGetState(const Dx9Device* dev, uint32_t id, uint32_t* value);
void Dx9DevSetState(const Dx9Device* dev, uint32_t id, uint32_t value);

// Game window and settings (Dx9Wnd.cpp).
uint32_t Dx9DevCreateWindow(Dx9Device* dev);
uint32_t Dx9DevDestroyWindow(Dx9Device* dev);                                 // opcode 2
uint32_t Dx9DevApplySettings(Dx9Device* dev, uint32_t flags);
uint32_t Dx9DevApplyChanges(Dx9Device* dev, uint32_t flags);                  // opcode 17
uint32_t Dx9DevSetCursor(Dx9Device* dev, uint32_t textureId, int32_t hotX, int32_t hotY);   // opcode 4
uint32_t Dx9DevGetWindow(Dx9Device* dev, HHostWnd* window);                   // opcode 8
uint32_t Dx9DevImeCommand(Dx9Device* dev, uint32_t command, uint32_t a, uint32_t b);        // opcode 11
void Dx9DevComputeWindowRect(Dx9Device* dev);
void Dx9DevSetWindowStyle(Dx9Device* dev);
void Dx9DevMoveWindow(Dx9Device* dev);
void Dx9DevReadDesktopMode(Dx9Device* dev);
void Dx9DevUpdateCursor(Dx9Device* dev);
HostLResult Dx9DevWndProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);

// Entries of the slot table and a slot's device record (tests).
uint32_t Dx9DdiSlotCount();
Dx9Device* Dx9DdiDevice(uint32_t slot);

// Handlers of the frame records (Dx9Frame.cpp) and of the modules built
// apart (entries in Dx9Modules.cpp, so that the tests can record them).
struct DdiClear;
struct DdiSetClipPlanes;
struct DdiSetFog;
struct DdiSetFadeRange;
struct DdiEndFrame;
struct DdiReadBackBuffer;
struct DdiSetRenderTarget;
struct DdiSetViewport;
struct DdiDrawBatch;
struct DdiPerfGraph;
struct DdiTouchTextures;
struct DdiUpdateTexture;
// Frames and render targets.
uint32_t Dx9DevClear(Dx9Device* dev, const DdiClear* record);
uint32_t Dx9DevSetClipPlaneList(Dx9Device* dev, const DdiSetClipPlanes* record);
uint32_t Dx9DevSetClipPlanes(Dx9Device* dev, const float* matrix);
uint32_t Dx9DevCopyBackBuffer(Dx9Device* dev, uint32_t textureId);
uint32_t Dx9DevSetFog(Dx9Device* dev, const DdiSetFog* record);
uint32_t Dx9DevSetFadeRange(Dx9Device* dev, const DdiSetFadeRange* record);
uint32_t Dx9DevSetPerfHud(Dx9Device* dev, uint32_t on);
uint32_t Dx9DevPresent(Dx9Device* dev, const DdiEndFrame* record);
uint32_t Dx9DevReadBack(Dx9Device* dev, const DdiReadBackBuffer* record);
uint32_t Dx9DevSetRenderTarget(Dx9Device* dev, const DdiSetRenderTarget* record);
uint32_t Dx9DevSetViewportRect(Dx9Device* dev, const DdiSetViewport* record);
uint32_t Dx9DevSetViewport(Dx9Device* dev);
// The draw path's clip planes in the space of `matrix` (null with id -1:
// the planes as stored).
uint32_t Dx9DevSetClipTransform(Dx9Device* dev, const float* matrix, uint32_t transformId);
// Draw batches and the draw path's render-state cache.
uint32_t Dx9DrawBatch(Dx9Device* dev, const DdiDrawBatch* record);
void Dx9DevResetStateCache(Dx9Device* dev);
// Buffers (the declaration cache is Dx9Fvf.h).
void Dx9BufferRelease(Dx9Device* dev, uint32_t kind, uint32_t id);
void Dx9BufferDestroyAll(Dx9Device* dev);
// Textures.
void Dx9TexReleaseAll(Dx9Device* dev, uint32_t all);
void Dx9TexRecreateAll(Dx9Device* dev);
void Dx9TexSetBaseLod(Dx9Device* dev, uint32_t skip);
void Dx9TexRelease(Dx9Device* dev, uint32_t textureId);
void Dx9TexMarkUsedList(Dx9Device* dev, const DdiTouchTextures* record);
uint32_t Dx9TexUpdate(Dx9Device* dev, const DdiUpdateTexture* record);
// End-of-frame texture upkeep, given the frame buffers' bytes.
void Dx9TexEndFrame(Dx9Device* dev, uint32_t surfaceBytes);
// 1 with the texture's size, or 0 (and 0 x 0) when there is no such texture.
uint32_t Dx9TexGetSize(Dx9Device* dev, uint32_t textureId, uint32_t* width, uint32_t* height);
// The texture's surface of `level` (a reference for the caller) with its
// size: 0; 7 when a render target is asked for and the texture is not one;
// 8 without a Direct3D texture. With `copy`, a render target (which cannot
// be locked) is first copied into its system-memory copy and that copy's
// surface is returned: 3 on a driver error (which sets the device's
// driver-error flag), 2 when lost, 7 on another failure.
uint32_t Dx9TexGetSurface(Dx9Device* dev, uint32_t textureId, uint32_t level, uint32_t copy, uint32_t renderTarget,
                          IHostSurface9** surface, uint32_t* width, uint32_t* height);
// Shaders: Dx9Shader.h.
// Performance display.
void* Dx9PerfHudCreate(Dx9Device* dev);
void Dx9PerfHudDestroy(Dx9Device* dev);
// Draws the display when it is shown.
void Dx9PerfHudDraw(void* display, Dx9Device* dev);
void DxPerfHudSetShown(void* display, uint32_t shown);
void Dx9PerfHudRelease(Dx9Device* dev, uint32_t graphId);
uint32_t Dx9PerfHudAddValues(Dx9Device* dev, const DdiPerfGraph* record);
// The performance display's keys: Tab pages it (backwards with Shift), a
// system character goes to it.
void DxPerfHudOnKey(void* display, uint32_t backwards);
void DxPerfHudOnChar(void* display, uint32_t character);
