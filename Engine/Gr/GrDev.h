// GrDev: the graphics device and its command lists.
//
// The device is the engine's only way to the screen. It never calls
// Direct3D: every operation becomes a device command record (GrDdi.h) in one
// of its three command lists, and the lists are handed to the chosen back
// end (DxDdiProcess for Direct3D 8, Dx9DdiProcess for Direct3D 9) when the
// device submits them. The device also keeps the render-state values the back
// ends read, a stack of fog settings, a table of shader constants, the cursor
// and render-target references, the window title and the frame timing that
// feeds its frame-time graph.
//
// Invariants:
// - The first device created becomes the default device; every call that
//   takes a device accepts null for it. A device's id is its slot (>= 1).
// - Lists are submitted in the order 0, 1, 2; list 0 carries releases,
//   list 1 texture residency and updates, list 2 everything else. A record
//   aimed at the list being executed goes to the next list modulo 3: while
//   list 0 or 1 executes it runs later in the same submission, while list 2
//   executes it waits at the head of list 0 for the next submission.
// - A submission's result is that of the last non-empty list, which is that
//   of its last record (the back end's rule). Every record whose answer the
//   engine reads is submitted right after it is appended, so it is that last
//   record.
// - Changes of state, fog, clip planes, viewport and title are coalesced into
//   one changes word, sent as one DDI_OP_APPLY_CHANGES at the next
//   opportunity (opening a scene, validating, reading state outside a frame)
//   and cleared only when the back end applied them.
// - Render-state values: three sets (0 full screen, 1 hidden, 2 windowed) of
//   24 values; a change marks its changes bit only when it concerns the
//   current set. Value 9 (material quality) reads 3 until set.
//
// All calls run on the thread of the main event context; the device takes no
// locks. Argument errors are assertions.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/HostWindow.h"

// Render-state ids (24 per set).
enum : uint32_t {
    GR_STATE_COLOUR_DEPTH = 0,     // full-screen colour depth, 16 or 32 (written back)
    GR_STATE_RESET = 1,            // its changes bit resets the Direct3D 8 device
    GR_STATE_DX9_OPTION = 2,       // read when Direct3D 9 creates or resets its device
    GR_STATE_FRAME_LIMIT = 3,      // frames per second, 0 = none
    GR_STATE_GAMMA = 4,            // 16.16 fixed point, 0 = 1.0
    GR_STATE_MULTISAMPLE = 5,      // 0..3
    GR_STATE_WINDOW_X = 6,         // written back
    GR_STATE_WINDOW_Y = 7,         // written back
    GR_STATE_REFRESH_RATE = 8,     // full screen, 0 = default
    GR_STATE_MATERIAL_LEVEL = 9,   // material quality; 3 until set
    GR_STATE_WIDTH = 10,           // written back
    GR_STATE_HEIGHT = 11,          // written back
    GR_STATE_TEXTURE_OPTION = 12,
    GR_STATE_TEXTURE_DETAIL = 13,  // levels dropped from every managed texture
    GR_STATE_SHADER_MODE = 14,
    GR_STATE_VSYNC = 15,
    GR_STATE_DEVICE_ID = 16,       // written by the back end
    GR_STATE_VENDOR_ID = 17,       // written by the back end
    GR_STATE_CAPS = 18,            // the back end's capability word
    GR_STATE_QUALITY_1 = 19,       // adapter quality classes, written by the back end
    GR_STATE_QUALITY_2 = 20,
    GR_STATE_RESERVED_21 = 21,     // the back end's own: GrDeviceSetState refuses 21 and 22
    GR_STATE_RESERVED_22 = 22,
    GR_STATE_VIDEO_MEMORY = 23,    // bytes, written by the back end
    GR_STATE_COUNT = 24,
    GR_STATE_SETS = 3,
    GR_STATE_SET_NONE = 3,         // the current set before the first selection
};

// Bits of the changes word beside those of the state values.
enum : uint32_t {
    GR_CHANGE_CLIP_PLANES = 0x2,
    GR_CHANGE_FOG = 0x40,          // fog or fade range
    GR_CHANGE_TITLE = 0x10000,
    GR_CHANGE_VIEWPORT = 0x40000,
    GR_CHANGE_ALL = 0xFFFFFFFF,
};

// The changes bit of a render-state id (0 for ids without one).
uint32_t GrDeviceStateChangeBit(uint32_t id);

// Public calls --------------------------------------------------------------------

// Creates a device on backEnd (0: choose, once per process: Direct3D 9 when
// it answers the capability query with bit 0x100000 and without 0x8000, else
// Direct3D 8), with the back end's adapter index and, from copyFrom (or
// null), its state sets and title. Null when the back end refused. The first
// device becomes the default. The caller's context must be interactive.
HGrDevice GrDeviceCreate(uint32_t backEnd, uint32_t adapter, HGrDevice copyFrom);
// Whether a default device exists.
bool GrDeviceExists();
// Makes device (not null) the default device.
void GrDeviceSetDefault(HGrDevice device);
// The device's back end: 2 or 3.
uint32_t GrDeviceGetBackEnd(HGrDevice device);
// Asks backEnd (0: choose) about adapter directly: fills the capability word
// and the video memory in bytes, and the adapter name when nameChars and name
// are given; the outputs (may be null) are zeroed first. True when the back
// end answered 0.
bool GrDeviceQueryCaps(uint32_t backEnd, uint32_t adapter, uint32_t nameChars, char16_t* name, uint32_t* caps,
                       uint32_t* videoMemory);
// Display mode `mode` of adapter on backEnd (0: choose): all four outputs
// required, zeroed first. True when the back end answered 0; callers
// enumerate modes 0, 1, ... until false.
bool GrDeviceGetAdapterInfo(uint32_t backEnd, uint32_t adapter, uint32_t mode, uint32_t* width, uint32_t* height,
                            uint32_t* bitsPerPixel, uint32_t* refreshRate);
// Clears the target: flags DDI_CLEAR_* (1 colour, 2 depth, 4 stencil), colour ARGB.
void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* colour);
// Debug display mode 0..5 (a larger mode asserts): 1 shows the back end's
// performance display, 2..5 attach a debug display object (GrDebug.h);
// every change sends DDI_OP_SHOW_PERF_HUD (1 for mode 1, else 0) on list 1
// of the default device.
void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetDebugMode(HGrDevice device);
// Submits everything recorded (opens, then closes the scene): 1 when the
// back end's last record answered 0, else 0.
uint32_t GrDeviceFlush(HGrDevice device);
// Ends the frame: records the frame time, DDI_OP_END_FRAME, submits, and
// runs the engine's per-frame upkeep.
void GrDeviceEndFrame(HGrDevice device);
// Outside a scene: sends the pending changes; true when the back end applied them.
bool GrDeviceValidate(HGrDevice device);
// Submits, then sends DDI_OP_RESET_DEVICE directly; the reset count goes up by one.
void GrDeviceApplySettings(HGrDevice device);
// Value of id (< 24) in the current set; 0 when never written (id 9: 3).
// Outside a frame the pending changes are sent first, so that values the
// back end writes back are current.
uint32_t GrDeviceGetState(HGrDevice device, uint32_t id);
// The same for a given set (< 3).
uint32_t GrDeviceGetStateOf(HGrDevice device, uint32_t set, uint32_t id);
// The current set (3 before the first selection); outside a frame after
// sending the pending changes.
uint32_t GrDeviceGetStateSet(HGrDevice device);
// Stores value as id (< 24, not 21 or 22) of set (< 3); marks the id's
// changes bit when set is the current set.
void GrDeviceSetState(HGrDevice device, uint32_t set, uint32_t id, uint32_t value);
// Makes set (< 3) current; when it differs from the current one, every
// changes bit is set.
void GrDeviceSelectStateSet(HGrDevice device, uint32_t set);
// How often the back end reset or re-created its Direct3D device.
uint32_t GrDeviceGetResetCount(HGrDevice device);
// Outside a scene: sends the pending changes, then asks for the game window.
HHostWnd GrDeviceGetWindow(HGrDevice device);
// Clip planes: count planes of 4 floats (a, b, c, d).
void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes);
// The hardware cursor from a texture (null: none) with its hot spot; with a
// texture, outside a scene.
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, int32_t hotSpotX, int32_t hotSpotY);
// Renders into texture (null: the back buffer; texture and flags not both
// 0); with a texture, outside a scene. Opens the scene afterwards, and closes
// it again at once for the back buffer.
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, uint32_t flags);
// The viewport: 0 <= x0 <= x1 <= 1 and 0 <= y0 <= y1 <= 1.
void GrDeviceSetViewport(HGrDevice device, const GrRectF* rect);
// Fog colour ARGB, start and end; kept in the top fog-stack entry.
void GrDeviceSetFog(HGrDevice device, const uint32_t* colour, float start, float end);
// Fade range; kept in the top fog-stack entry.
void GrDeviceSetFadeRange(HGrDevice device, float fadeNear, float fadeFar);
// Pushes a copy of the top fog-stack entry.
void GrDevicePushFog(HGrDevice device);
// Pops the top entry (never the one made at creation) and sends the new top.
void GrDevicePopFog(HGrDevice device);
// Stores shader constant index (4 floats); the table grows, new entries zero.
void GrDeviceSetConstant(HGrDevice device, uint32_t index, const float* value);
// Stores an ANSI copy of the window title (not null).
void GrDeviceSetWindowTitle(HGrDevice device, const char16_t* title);
// Outside a scene: input-method command 0..6 with two values, executed at once.
void GrDeviceImeCommand(HGrDevice device, uint32_t command, uint32_t value1, uint32_t value2);
// Clears capability bits of the back end's capability word, at once.
void GrDeviceDisableCaps(HGrDevice device, uint32_t mask);
// Outside a scene: has the back end build an enabled material's shaders now;
// 1 when it answered 0, 0 otherwise or for a material that is not enabled.
uint32_t GrDevicePrepareMaterial(HGrDevice device, HGrMaterial material);
// Outside a scene: copies the back buffer into level 0 of texture (required),
// at once; 1 when the back end answered 0.
uint32_t GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture);
// Reads the back buffer into dst in format (not block-compressed) and size,
// at once, closing an open scene first; 1 when the back end answered 0. The
// destination pitch is width x bits per pixel / 8; where the back buffer is
// smaller only the overlap is written, and when it cannot be read the whole
// destination is zeroed.
uint32_t GrDeviceCaptureBackBuffer(HGrDevice device, ImgFormat format, const ImgSize* size, uint8_t* dst);
// Marks count textures as used this frame and submits.
void GrDeviceTouchTextures(HGrDevice device, uint32_t count, const HGrTexture* textures);

// The back ends' side (service table entries 2-9) -----------------------------------

// The shader constants: count entries of 4 floats.
void GrDeviceSlotGetConstants(uint32_t slot, uint32_t* count, const float** data);
// 1 and the value of id in the current set when present; 0 otherwise (value untouched).
uint32_t GrDeviceSlotGetState(uint32_t slot, uint32_t id, uint32_t* value);
// 1 and the current set; 0 when no set was selected yet.
uint32_t GrDeviceSlotGetStateSet(uint32_t slot, uint32_t* set);
// The parent window: always null.
HHostWnd GrDeviceSlotGetParentWindow(uint32_t slot);
// The window title, "Untitled" when none was set.
const char* GrDeviceSlotGetTitle(uint32_t slot);
// As GrDeviceSetState for any id < 24; marks only when mark is non-zero.
void GrDeviceSlotSetState(uint32_t slot, uint32_t set, uint32_t id, uint32_t value, uint32_t mark);
// Makes set current; sets every changes bit only when markAll is non-zero.
void GrDeviceSlotSelectStateSet(uint32_t slot, uint32_t set, uint32_t markAll);
// The back end reset its device: the next end-of-frame record carries 1, and
// the reset count goes up by one.
void GrDeviceSlotNotifyReset(uint32_t slot);

// The engine's side -----------------------------------------------------------------

// Reserves a record of size bytes (>= 8, a multiple of 4) at the end of list
// (< 3) of the slot's device, or of the next list modulo 3 when list is being
// executed; writes the size word and returns the record. The address is valid
// until the next append to that list.
void* GrDeviceSlotAppendRecord(uint32_t slot, uint32_t list, uint32_t size);
// State 9 of the current set, 3 when not present.
uint32_t GrDeviceSlotGetMaterialLevel(uint32_t slot);
// The slot of the default device.
uint32_t GrDeviceGetDefaultSlot();
