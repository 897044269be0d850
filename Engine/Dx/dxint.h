// Internals of the Direct3D 8 back end shared by its modules: the device
// record, the result check and the handlers the command loop dispatches to.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Engine/Dx/DxEnum.h"
#include "Engine/Dx/DxIme.h"
#include "Engine/Dx/DxTex.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/Gfx/HostD3d8.h"
#include "Host/HostCursor.h"
#include "Host/HostSysParam.h"
#include "Host/HostWindow.h"

class IHostDevice8;
struct GrDdiServiceTable;
struct DdiSetLight;
struct DdiRecord;

constexpr uint32_t DX_LIGHT_COUNT = 32;

// The per-device record, from opcode 12 to opcode 5.
struct DxDevice {
    uint32_t clipPlaneCount;
    uint32_t slot;
    bool noDepth;                  // the target is a texture drawn without depth
    DxAdapter adapter;
    IHostDevice8* device;          // null until the first reset
    void* perfHud;                 // the performance display (DxPerfHud.cpp), or null
    bool resetNeeded;
    uint32_t frame;                // never 0
    uint32_t budget;               // texture-memory budget (bytes)
    uint32_t frameTextureBytes;
    bool fogOn, fadeOn, inScene;
    uint32_t multiSample;
    bool softwareVertexProcessing;
    bool depthHasStencil;
    IHostSurface8* backBuffer;     // cached
    HostD3dSurfaceDesc8 backBufferDesc;
    std::vector<std::array<float, 4>> clipPlanes;
    uint32_t clipTransformId;
    uint32_t cursorTextureId;
    int32_t cursorHotX, cursorHotY;
    HHostCursor cursor;            // built from the cursor texture, or null
    HostStickyKeys savedStickyKeys;  // the user's settings while the hotkey is switched off
    bool stickyKeysSaved;
    IHostSurface8* depthSurface;   // cached
    IHostSurface8* extraDepth;
    uint32_t extraDepthWidth, extraDepthHeight;
    uint32_t depthFormat;
    HostD3dDisplayMode adapterMode;
    HostRect workArea;
    HostD3dDisplayMode currentMode;
    uint32_t fogColour;
    float fadeFar, fadeNear, fogStart, fogEnd;
    uint32_t fogDirty;
    struct Throttle {
        IHostTexture8* target;
        IHostTexture8* system;
    };
    std::vector<Throttle> throttle;
    bool throttleOn;
    uint32_t throttleWrite, throttleRead;
    uint64_t lastFrameEnd;         // 100-ns units
    bool lost;
    uint32_t minFrameMs;
    uint32_t windowMode;           // DX_MODE_*
    HostRect windowRect;
    HostRect borders;
    IHostSurface8* readSurface;
    uint32_t readWidth, readHeight, readFormat;
    uint32_t renderTargetId;
    float viewport[4];             // left, bottom, right, top; y from the bottom
    HHostWnd window;
    uint32_t ambient;
    HostD3dLight8 lights[DX_LIGHT_COUNT];
    uint32_t lightMask;            // lights whose shader constants are current
    HostD3dGammaRamp savedGamma;   // the display's ramp before this device
    bool gammaSaved;
    bool inBatch;                  // a draw batch runs: from its scene's opening to its end
    struct DxBufferPool* buffers;  // vertex and index buffers (DxBuffer.cpp)
    struct DxShadState* shad;      // passes, shaders and constants (DxShad.h), made on first use
    struct DxDrawState* draw;      // the draw-state cache (DxDraw.h), made on first use
    struct DxTexState* textures;   // texture table, budget state and bound stages (DxTex.cpp)
};

// Window modes (the engine's state sets).
enum : uint32_t {
    DX_MODE_FULL_SCREEN = 0,
    DX_MODE_HIDDEN = 1,
    DX_MODE_WINDOWED = 2,
};

// The engine's service table, copied from the create-device record.
extern GrDdiServiceTable g_dxServices;

// The check of a Direct3D call that must not fail: asserts with
// "!FAILED(result), result = 0x%x", the caller's file and line.
void DxCheckResult(HostHResult result, const char* file, int line);

// Handlers (each returns a DdiResult).
uint32_t DxLightSet(DxDevice* dev, const DdiSetLight* record);
uint32_t DxDevCreate(DxDevice* dev, uint32_t adapter);
uint32_t DxDevDestroy(DxDevice* dev);
uint32_t DxDevHandle(DxDevice* dev, const DdiRecord* record);

// Device operations shared with the window.
uint32_t DxDevApply(DxDevice* dev, uint32_t flags);
bool DxDevReset(DxDevice* dev);
// Reads the adapter's display mode and the desktop's work area.
void DxDevReadDisplay(DxDevice* dev);
uint32_t DxDevCreateWindow(DxDevice* dev);
void DxDevPlaceWindow(DxDevice* dev);
void DxDevSetWindowStyle(DxDevice* dev);
void DxDevMoveWindow(DxDevice* dev);
// The hardware cursor: rebuilt from the cursor texture (none without one),
// and released.
void DxDevBuildCursor(DxDevice* dev);
void DxDevReleaseCursor(DxDevice* dev);
HostLResult DxDevWndProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam);
// Game windows whose mode is not hidden (process-wide).
extern uint32_t g_dxVisibleWindows;
// Set while settings are applied: the window's own moves are not reported.
extern bool g_dxApplying;

// Applies the clip planes through a matrix (row vector x matrix; null with
// id GR_ID_NONE: untransformed) and remembers the transform's id. 7 when a
// call failed.
// Opens the scene unless one is open: 0, or 2 when the device is lost.
uint32_t DxDevBeginScene(DxDevice* dev);
uint32_t DxDevSetClipTransform(DxDevice* dev, const float* matrix, uint32_t transformId);
// The throttle switch at a frame end: on above 40 ms, off below 28 ms.
bool DxDevThrottleSwitch(bool on, uint64_t frameMs);
// Milliseconds to sleep after a present that came `frameMs` after the last.
uint32_t DxDevPaceSleep(uint64_t frameMs, uint32_t minFrameMs);
// The image format a back buffer of a Direct3D format is read back in
// (IMG_FORMAT_NONE: it cannot be read back).
ImgFormat DxDevImageFormatOf(uint32_t format);
// The gamma ramp of a 16.16 gamma (0 = 1.0), with the flip that makes it
// differ from `current` when equal (null: no comparison).
void DxDevGammaRamp(uint32_t gamma, const HostD3dGammaRamp* current, HostD3dGammaRamp* ramp);

// Handlers of the modules built apart (buffers, shaders, drawing;
// placeholders until they are built; the textures' are in DxTex.h) and of the performance display
// (DxPerfHud.cpp).
struct DdiDrawBatch;
struct DdiPerfGraph;
struct DdiTouchTextures;
struct DdiUpdateTexture;
// Opcode 21: opens the scene first (on a lost device that tries the reset),
// then runs the batch with `inBatch` set. 2 while lost, 3 when a reset is
// needed.
uint32_t DxDrawBatch(DxDevice* dev, const DdiDrawBatch* record);
void DxPerfHudRelease(DxDevice* dev, uint32_t graphId);
uint32_t DxPerfHudAddValues(DxDevice* dev, const DdiPerfGraph* record);
// The window's keys for the performance display: Tab (backward with Shift)
// and characters typed with Alt. Nothing without a display.
void DxPerfHudStepPage(DxDevice* dev, bool backward);
void DxPerfHudKey(DxDevice* dev, uint32_t key);
// Opcode 14: shows the display, made at the first show, or hides it.
void DxPerfHudShow(DxDevice* dev, uint32_t on);
// Draws the display when shown (frame end and read-back, not while lost).
void DxPerfHudDraw(DxDevice* dev);
void DxPerfHudDestroy(DxDevice* dev);
void DxShadRelease(DxDevice* dev, uint32_t kind, uint32_t id);
void DxShadReleaseVertexShaders(DxDevice* dev, uint32_t id);
uint32_t DxShadPrepareMaterial(DxDevice* dev, uint32_t definitionId);

// Opcode 11: commands 0-6 reach the layer when the device has a window;
// another command asserts.
void DxDevImeCommand(DxDevice* dev, uint32_t command, uint32_t a, uint32_t b);

// Entries of the slot table (tests).
uint32_t DxDdiSlotCount();
// The device record of a slot, or null (tests).
DxDevice* DxDdiDevice(uint32_t slot);
