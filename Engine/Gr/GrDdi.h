// GrDdi: the one interface between the graphics engine and its back ends.
//
// The engine speaks to a back end only by handing it a run of device command
// records; a back end speaks to the engine only through the functions of the
// service table GrDdiServices (whose address travels in the device-creation
// record) and GrModelGetPackedTransforms.
//
// Records. Every record starts with {u32 size, u32 opcode}; the size counts
// the whole record, these 8 bytes included, and is a multiple of 4. Records
// lie back to back in a byte buffer and a back end walks it by the size
// words. Fields are 32-bit little-endian words, except that every field that
// holds an address is pointer-sized (8 bytes here), widened where it stands;
// the records are packed to 4 bytes, so a widened field may sit at an offset
// that is 4 mod 8. The size of every record is fixed below by a
// static_assert and must not change: the back ends, the recording back end
// of the tests and its decoder (Tests/ddi.py) all rely on it.
//
// Paths. A "list" record is appended to one of the device's command lists
// and executed at the next submission; an "at once" record is submitted
// right after it is appended, so it is the last record of its submission and
// its answer is the submission's result; a "direct" record is built in the
// caller's memory and handed to the back end's entry without any list.
//
// Back-end entries (Engine/Dx/DxDdi.h, Engine/Dx9/Dx9Ddi.h): (device slot,
// byte count, first record) -> the result of the last record executed, with
// 2 and 3 folded into 0. Records that need no device are sent with slot 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/HostWindow.h"

// Opcodes. 19 and 31 are not assigned.
enum DdiOpcode : uint32_t {
    DDI_OP_CLEAR = 0,               // list
    DDI_OP_SET_CLIP_PLANES = 1,     // list
    DDI_OP_DESTROY_WINDOW = 2,      // understood by the back ends, not written by the engine
    DDI_OP_COPY_TO_TEXTURE = 3,     // list, at once
    DDI_OP_SET_CURSOR = 4,          // list
    DDI_OP_DESTROY_DEVICE = 5,      // list, at once
    DDI_OP_DISABLE_CAPS = 6,        // list, at once
    DDI_OP_GET_ADAPTER_DESC = 7,    // understood by the back ends, not written by the engine
    DDI_OP_GET_WINDOW = 8,          // list, at once
    DDI_OP_SET_FOG = 9,             // list
    DDI_OP_SET_FADE_RANGE = 10,     // list
    DDI_OP_IME_COMMAND = 11,        // list, at once
    DDI_OP_CREATE_DEVICE = 12,      // list, at once
    DDI_OP_RESET_DEVICE = 13,       // direct (device slot)
    DDI_OP_SHOW_PERF_HUD = 14,      // list 1
    DDI_OP_END_FRAME = 15,          // list
    DDI_OP_READ_BACK_BUFFER = 16,   // list, at once
    DDI_OP_APPLY_CHANGES = 17,      // list, at once
    DDI_OP_SET_RENDER_TARGET = 18,  // list
    DDI_OP_SET_VIEWPORT = 20,       // list
    DDI_OP_DRAW_BATCH = 21,         // list
    DDI_OP_SET_TEXTURES = 22,       // inside a batch only
    DDI_OP_DRAW_DYNASET = 23,       // inside a batch only
    DDI_OP_DRAW_GEOSET = 24,        // inside a batch only
    DDI_OP_SET_MATERIAL = 25,       // inside a batch only
    DDI_OP_QUERY_CAPS = 26,         // direct (slot 0)
    DDI_OP_GET_DISPLAY_MODE = 27,   // direct (slot 0)
    DDI_OP_RELEASE = 28,            // list 0
    DDI_OP_SET_LIGHT = 29,          // list 2
    DDI_OP_PERF_GRAPH = 30,         // list 2
    DDI_OP_PREPARE_MATERIAL = 32,   // list, at once
    DDI_OP_TOUCH_TEXTURES = 33,     // list 1
    DDI_OP_UPDATE_TEXTURE = 34,     // list 1
    DDI_OP_COUNT = 35,
};

// Result codes of one record. The entries fold 2 and 3 into 0 after each
// record, so only 0, 1 and 4..9 reach the engine.
enum DdiResult : uint32_t {
    DDI_OK = 0,
    DDI_NOT_APPLIED = 1,       // DDI_OP_APPLY_CHANGES could not apply the changes
    DDI_LOST = 2,              // the Direct3D device is lost; the record was skipped
    DDI_RESET_NEEDED = 3,      // the Direct3D device needs a reset
    DDI_NO_DEVICE = 4,         // no Direct3D device (or no such adapter)
    DDI_NO_RUNTIME = 5,        // Direct3D could not be loaded
    DDI_NO_MODE = 6,           // display-mode index past the last mode
    DDI_FAILED = 7,            // the operation failed
    DDI_OUT_OF_VIDEO_MEMORY = 8,
    DDI_READ_FAILED = 9,       // the back-buffer copy failed (Direct3D 9: also an unknown opcode)
};

// Flags of DDI_OP_CLEAR.
enum : uint32_t {
    DDI_CLEAR_COLOUR = 1,
    DDI_CLEAR_DEPTH = 2,
    DDI_CLEAR_STENCIL = 4,
};

// Bits of the capability word (device state 18 and DDI_OP_QUERY_CAPS) that
// the engine itself reads.
enum : uint32_t {
    DDI_CAPS_UNUSABLE = 0x8000,    // the adapter cannot be used
    DDI_CAPS_DX9_READY = 0x100000, // required of Direct3D 9 when the engine chooses
};

// The engine's capture callback of DDI_OP_READ_BACK_BUFFER: the back end
// calls it with the destination, the requested format and size, and the
// locked source pixels (null when it could not lock the surface) with their
// format, size and pitch in bytes.
typedef void (*GrDdiCaptureFn)(uint8_t* dst, ImgFormat dstFormat, const ImgSize* dstSize, const uint8_t* src,
                               ImgFormat srcFormat, const ImgSize* srcSize, uint32_t srcPitch);

struct GrDdiServiceTable;
struct GrLayerRecord;
struct GrMatrix;
struct GrMatrix4;
struct Vec3;
struct Vec4;

#pragma pack(push, 4)

// The two words every record starts with.
struct DdiRecord {
    uint32_t size;     // bytes of the whole record
    uint32_t opcode;   // DdiOpcode
};

struct DdiClear {              // 0
    DdiRecord head;
    uint32_t flags;            // DDI_CLEAR_*
    uint32_t colour;           // ARGB; depth clears to 1.0, stencil to 0
};

struct DdiSetClipPlanes {      // 1: followed by count planes of 4 floats (a, b, c, d)
    DdiRecord head;
    uint32_t apply;            // 1 written inside a frame: apply at once
    uint32_t count;
};

struct DdiCopyToTexture {      // 3
    DdiRecord head;
    uint32_t textureId;        // kind 11: receives the back buffer in its level 0
};

struct DdiSetCursor {          // 4
    DdiRecord head;
    uint32_t textureId;        // GR_ID_NONE: no cursor
    int32_t hotSpotX;
    int32_t hotSpotY;
};

struct DdiDisableCaps {        // 6
    DdiRecord head;
    uint32_t mask;             // capability bits to clear (a bit of 0x181000)
};

struct DdiGetAdapterDesc {     // 7
    DdiRecord head;
    uint32_t* caps;            // out
    uint32_t nameChars;
    char16_t* name;            // out
};

struct DdiGetWindow {          // 8
    DdiRecord head;
    HHostWnd* window;          // out: the game window
};

struct DdiSetFog {             // 9
    DdiRecord head;
    uint32_t colour;           // ARGB
    float start;
    float end;
    uint32_t apply;
};

struct DdiSetFadeRange {       // 10
    DdiRecord head;
    float fadeNear;
    float fadeFar;
    uint32_t apply;
};

struct DdiImeCommand {         // 11: forwarded to the input-method layer
    DdiRecord head;
    uint32_t command;          // 0..6
    uint32_t value1;
    uint32_t value2;
};

struct DdiCreateDevice {       // 12
    DdiRecord head;
    uint32_t adapter;          // index into the back end's adapter list
    const GrDdiServiceTable* services;
};

struct DdiShowPerfHud {        // 14
    DdiRecord head;
    uint32_t show;
};

struct DdiEndFrame {           // 15
    DdiRecord head;
    uint32_t resetThisFrame;   // 1: the back end reset its device this frame; do not present
};

struct DdiReadBackBuffer {     // 16
    DdiRecord head;
    GrDdiCaptureFn capture;
    uint32_t format;           // ImgFormat requested
    uint32_t width;
    uint32_t height;
    uint8_t* dst;
};

struct DdiApplyChanges {       // 17
    DdiRecord head;
    uint32_t changes;          // the device's changes word
};

struct DdiSetRenderTarget {    // 18
    DdiRecord head;
    uint32_t textureId;        // GR_ID_NONE: the back buffer
    uint32_t flags;            // non-zero asks for a depth buffer
};

struct DdiSetViewport {        // 20
    DdiRecord head;
    GrRectF rect;              // fractions of the target, y from its bottom
    uint32_t apply;
};

struct DdiDrawBatch {          // 21: followed by its records 22..25
    DdiRecord head;
    uint32_t ambient;          // ARGB
    uint32_t batchSize;        // bytes of this record and every record of the batch
};

struct DdiSetTextures {        // 22
    DdiRecord head;
    uint32_t collageId;        // kind 0
    float priority;            // the collage's nearest depth in this render
};

struct DdiDraw {               // 23 DDI_OP_DRAW_DYNASET, 24 DDI_OP_DRAW_GEOSET
    DdiRecord head;
    uint32_t modelId;
    uint32_t part;
    uint32_t sourceId;         // 23: dynamic geometry source (kind 2); 24: geoset index set (kind 4)
    uint32_t vertexSetId;      // kind 5; 23: GR_ID_NONE
    uint32_t viewId;           // kind 3
    uint32_t materialFlags;
    uint32_t colour;           // ARGB
    uint32_t group;            // draws may be reordered within one group only
    uint32_t lights;           // bit n: device light slot n lights the part
    const void* constants;     // the part's constants {u32 key, 4 floats}, sorted by key
    uint32_t constantCount;
};

struct DdiSetMaterial {        // 25
    DdiRecord head;
    uint32_t definitionId;     // kind 8
    uint32_t definitionFlags;
};

struct DdiQueryCaps {          // 26
    DdiRecord head;
    uint32_t adapter;
    uint32_t nameChars;
    char16_t* name;            // out, or null: the adapter description
    uint32_t* caps;            // out: the capability word
    uint32_t* videoMemory;     // out, or null: bytes
};

struct DdiGetDisplayMode {     // 27
    DdiRecord head;
    uint32_t adapter;
    uint32_t mode;
    uint32_t* width;           // out
    uint32_t* height;          // out
    uint32_t* bitsPerPixel;    // out: 16 or 24
    uint32_t* refreshRate;     // out
};

struct DdiRelease {            // 28
    DdiRecord head;
    uint32_t kind;             // GrKind
    uint32_t id;
};

struct DdiSetLight {           // 29
    DdiRecord head;
    uint32_t slot;             // 0..31
    uint32_t kind;             // 0 directional, 1 point
    float colour[3];           // blue, green, red
    float ambient[3];          // blue, green, red
    float vector[3];           // direction (directional) or position (point)
    float rangeNear;
    float rangeFar;
};

struct DdiPerfGraph {          // 30
    DdiRecord head;
    uint32_t graphId;          // kind 7
    const float* values;       // the graph's values, read when the record executes
};

struct DdiPrepareMaterial {    // 32
    DdiRecord head;
    uint32_t definitionId;
};

struct DdiTouchTextures {      // 33: followed by wordCount words of a bitmap of texture ids
    DdiRecord head;
    uint32_t wordCount;        // bit b of word w stands for texture id 32 w + b
};

struct DdiUpdateTexture {      // 34
    DdiRecord head;
    uint32_t textureId;
    GrTexelRect rect;          // changed texels of level 0
};

#pragma pack(pop)

static_assert(sizeof(DdiRecord) == 8);
static_assert(sizeof(DdiClear) == 16);
static_assert(sizeof(DdiSetClipPlanes) == 16);
static_assert(sizeof(DdiCopyToTexture) == 12);
static_assert(sizeof(DdiSetCursor) == 20);
static_assert(sizeof(DdiDisableCaps) == 12);
static_assert(sizeof(DdiGetAdapterDesc) == 28);
static_assert(sizeof(DdiGetWindow) == 16);
static_assert(sizeof(DdiSetFog) == 24);
static_assert(sizeof(DdiSetFadeRange) == 20);
static_assert(sizeof(DdiImeCommand) == 20);
static_assert(sizeof(DdiCreateDevice) == 20);
static_assert(sizeof(DdiShowPerfHud) == 12);
static_assert(sizeof(DdiEndFrame) == 12);
static_assert(sizeof(DdiReadBackBuffer) == 36);
static_assert(sizeof(DdiApplyChanges) == 12);
static_assert(sizeof(DdiSetRenderTarget) == 16);
static_assert(sizeof(DdiSetViewport) == 28);
static_assert(sizeof(DdiDrawBatch) == 16);
static_assert(sizeof(DdiSetTextures) == 16);
static_assert(sizeof(DdiDraw) == 56);
static_assert(sizeof(DdiSetMaterial) == 16);
static_assert(sizeof(DdiQueryCaps) == 40);
static_assert(sizeof(DdiGetDisplayMode) == 48);
static_assert(sizeof(DdiRelease) == 16);
static_assert(sizeof(DdiSetLight) == 60);
static_assert(sizeof(DdiPerfGraph) == 20);
static_assert(sizeof(DdiPrepareMaterial) == 12);
static_assert(sizeof(DdiTouchTextures) == 12);
static_assert(sizeof(DdiUpdateTexture) == 28);
static_assert(offsetof(DdiReadBackBuffer, dst) == 28);
static_assert(offsetof(DdiDraw, constants) == 44 && offsetof(DdiDraw, constantCount) == 52);
static_assert(offsetof(DdiQueryCaps, videoMemory) == 32);
static_assert(offsetof(DdiGetDisplayMode, refreshRate) == 40);

// Size of DDI_OP_SET_CLIP_PLANES with count planes, of DDI_OP_TOUCH_TEXTURES
// with wordCount words.
constexpr uint32_t DdiClipPlanesSize(uint32_t count)
{
    return uint32_t(sizeof(DdiSetClipPlanes)) + 16 * count;
}
constexpr uint32_t DdiTouchTexturesSize(uint32_t wordCount)
{
    return uint32_t(sizeof(DdiTouchTextures)) + 4 * wordCount;
}
// The planes after a DDI_OP_SET_CLIP_PLANES record, the words after a
// DDI_OP_TOUCH_TEXTURES record.
inline float* DdiClipPlanes(DdiSetClipPlanes* record)
{
    return reinterpret_cast<float*>(record + 1);
}
inline uint32_t* DdiTouchedWords(DdiTouchTextures* record)
{
    return reinterpret_cast<uint32_t*>(record + 1);
}

// Range of a performance graph's values.
struct GrPerfRange {
    float min;
    float max;
};

// Where entry 31 (DdiTextureBlt) writes a texture level: the back end's
// format, its row pitch in bytes (rows of blocks for block formats) and the
// level read.
struct DdiTextureBltArgs {
    ImgFormat format;
    uint32_t pitch;
    uint32_t level;
};
// Where entry 33 (DdiTextureCubeBlt) writes a face level.
struct DdiTextureCubeBltArgs {
    uint8_t* pixels;
    ImgFormat format;
    uint32_t pitch;
    uint32_t level;
};

// The service table: 44 entries in this order. The first argument of an
// entry is the id or the device slot it works on. Entries are called only
// while a back end executes records, on the engine's thread; they may append
// records (GrDeviceSlotAppendRecord), which never land in the list being
// executed.
struct GrDdiServiceTable {
    // 0 GrCollageGetTextureIds: a collage's texture count and ids.
    void (*collageGetTextureIds)(uint32_t collageId, uint32_t* count, const uint32_t** ids);
    void (*nopVoid)();                     // 1 NopVoid
    // 2 GrDeviceSlotGetConstants: the shader constants, 4 floats each.
    void (*deviceSlotGetConstants)(uint32_t slot, uint32_t* count, const float** data);
    // 3 GrDeviceSlotGetState: 1 and the value when the current set has the id.
    uint32_t (*deviceSlotGetState)(uint32_t slot, uint32_t id, uint32_t* value);
    // 4 GrDeviceSlotGetStateSet: 1 and the current set once one was selected.
    uint32_t (*deviceSlotGetStateSet)(uint32_t slot, uint32_t* set);
    HHostWnd (*deviceSlotGetParentWindow)(uint32_t slot);   // 5 GrDeviceSlotGetParentWindow
    const char* (*deviceSlotGetTitle)(uint32_t slot);       // 6 GrDeviceSlotGetTitle
    // 7 GrDeviceSlotSetState
    void (*deviceSlotSetState)(uint32_t slot, uint32_t set, uint32_t id, uint32_t value, uint32_t mark);
    void (*deviceSlotSelectStateSet)(uint32_t slot, uint32_t set, uint32_t markAll);   // 8
    void (*deviceSlotNotifyReset)(uint32_t slot);           // 9 GrDeviceSlotNotifyReset
    uint32_t (*dynasetGetFvf)(uint32_t geometryId);           // 10 GrDynasetGetFvf
    uint32_t (*dynasetGetIndexCount)(uint32_t geometryId);    // 11 GrDynasetGetIndexCount
    uint32_t (*dynasetGetVertexCount)(uint32_t geometryId);   // 12 GrDynasetGetVertexCount
    // 13 GrDynasetOutput: the source's vertices and indices for a view (kind 3).
    void (*dynasetOutput)(uint32_t vertexCount, void* vertices, uint32_t format, uint32_t indexCount,
                          uint16_t* indices, uint32_t geometryId, uint32_t viewId, const GrMatrix* transforms,
                          uint32_t* worldSpace, uint32_t drawFlags);
    // 14 GrFvfComputeDepths: one plane distance per vertex.
    void (*fvfComputeDepths)(float* out, const void* vertices, uint32_t format, uint32_t count, const Vec4* planes);
    // 15 GrFvfConvertVertices: vertices of one format into another.
    void (*fvfConvertVertices)(void* dst, uint32_t dstFormat, const void* src, uint32_t srcFormat, uint32_t count,
                               const GrMatrix* matrices);
    // 16 GrGeosetGetIndexInfo: index count, indices, active vertex count of a geoset (kind 4).
    void (*geosetGetIndexInfo)(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                               uint32_t* vertexCount);
    // 17 GrGeosetGetInfo: vertex count, bytes and format of a geoset vertex set (kind 5).
    void (*geosetGetInfo)(uint32_t vertexDataId, uint32_t* vertexCount, const uint8_t** vertices, uint32_t* format);
    void (*idSetResident)(uint32_t slot, uint32_t kind, uint32_t id);   // 18 GrIdSetResident
    uint32_t (*modelGetTag)(uint32_t modelId);   // 19 GrModelGetTag
    void (*perfAddCounter)(uint32_t counter, uint32_t amount);          // 20 GrPerfAddCounter
    // 21 GrPerfGraphGetInfo
    void (*perfGraphGetInfo)(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                             const char16_t* const** seriesNames, const uint32_t** seriesColours, GrPerfRange* range,
                             uint32_t* labelCount, const char16_t* const** labels, uint32_t* toggleMask);
    void (*perfGraphSetHudItem)(uint32_t graphId, uint32_t toggleMask);   // 22 GrPerfGraphSetHudItem
    // 23 GrMaterialDefGetPass: pass p of a definition (limits[p] in: the
    // most records, out: written); 0 with the default pass when it has none.
    uint32_t (*materialDefGetPass)(uint32_t definitionId, uint32_t pass, uint32_t* limits, GrLayerRecord* records,
                                   uint32_t* definitionFlags, uint32_t* lastPass);
    uint32_t (*matConstRegister)(const char* name, uint32_t registerCount);   // 24 GrMatConstRegister
    const char* (*matConstGetName)(uint32_t id);                             // 25 GrMatConstGetName
    // 26 GrMaterialDefGetChunk: a chunk of a file-form definition's image.
    const uint8_t* (*materialDefGetChunk)(uint32_t definitionId, uint32_t tag, uint32_t* definitionFlags,
                                          uint32_t* transformCount, const uint32_t** transforms);
    // 27 GrMaterialProgramGetPixel, 28 GrMaterialProgramGetVertex: a
    // program's bytes and constant names (0 and null without names).
    void (*materialProgramGetPixel)(uint32_t id, uint32_t* byteCount, const uint8_t** bytes, uint32_t* nameCount,
                                    const char* const** names);
    void (*materialProgramGetVertex)(uint32_t id, uint32_t* byteCount, const uint8_t** bytes, uint32_t* nameCount,
                                     const char* const** names);
    uint32_t (*materialDefIsFile)(uint32_t definitionId);   // 29 GrMaterialDefIsFile
    void (*textureDiscardImage)(uint32_t id);   // 30 DdiTextureDiscardImage
    // 31 DdiTextureBlt: one level of a 2-D texture into back-end memory.
    void (*textureBlt)(uint32_t id, uint8_t* dst, const DdiTextureBltArgs* args);
    // 32 DdiTextureBltScaled: a changed rectangle into every level of the
    // back end's copy, at pos (the rectangle's own corner).
    void (*textureBltScaled)(uint32_t id, uint8_t* const* dstLevels, ImgFormat format, const GrTexelPos* pos,
                             const ImgSize* dstSize, const uint32_t* dstPitches, const GrTexelRect* srcRect,
                             uint32_t levelCount);
    // 33 DdiTextureCubeBlt: one level of one face (0-5) of a cube texture.
    void (*textureCubeBlt)(uint32_t id, uint32_t face, const DdiTextureCubeBltArgs* args);
    // 34 DdiTextureGetInfo: size, level count and flags.
    void (*textureGetInfo)(uint32_t id, ImgSize* size, uint32_t* levelCount, uint32_t* flags);
    // 35 DdiTextureGetFormat: the attempt-th candidate format; 0 when none is left.
    uint32_t (*textureGetFormat)(uint32_t id, uint32_t attempt, ImgFormat* format, uint32_t* bitsPerPixel);
    uint32_t (*textureGetKind)(uint32_t id);    // 36 DdiTextureGetKind: 0 plain, 2 cube
    uint32_t (*textureIsValid)(uint32_t id);    // 37 DdiTextureIsValid: whether the id is in use
    // 38 GrViewGetDeviceMatrices: a view snapshot's view and projection in the
    // device layout and the eye position.
    void (*viewGetDeviceMatrices)(uint32_t viewId, GrMatrix4* view, GrMatrix4* projection, Vec3* eye);
    // 39 GrModelGetDepthRows: per slot of a model part the row giving a
    // vertex's projected w in a view.
    void (*modelGetDepthRows)(uint32_t viewId, uint32_t modelId, uint32_t part, Vec4* rows);
    // 40 GrModelGetTransforms: the part's first slot matrix (its slots follow).
    void (*modelGetTransforms)(uint32_t modelId, uint32_t part, const GrMatrix** matrices);
    // 41 GrModelGetDeviceTransforms: the part's slot count and its slots in
    // the device layout (valid until the entry's next call).
    void (*modelGetDeviceTransforms)(uint32_t modelId, uint32_t part, uint32_t* count, const GrMatrix4** matrices);
    // 42 GrModelGetBumpEnvMatrices: n matrices selected by code (-1: left alone).
    void (*modelGetBumpEnvMatrices)(uint32_t modelId, uint32_t n, const uint32_t* codes, float (*out)[4]);
    // 43 GrModelGetDeviceTexTransforms: n texture transforms selected by code,
    // projected (bit i of projectedMask) or 2-D.
    void (*modelGetDeviceTexTransforms)(uint32_t modelId, uint32_t n, const uint32_t* codes, uint32_t projectedMask,
                                        GrMatrix4* out);
};

constexpr uint32_t GR_DDI_SERVICE_COUNT = 44;
static_assert(sizeof(GrDdiServiceTable) == GR_DDI_SERVICE_COUNT * sizeof(void*));

// The engine's service table; its address travels in DDI_OP_CREATE_DEVICE.
extern const GrDdiServiceTable GrDdiServices;
