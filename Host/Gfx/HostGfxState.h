// The device state block shared by the Direct3D 9 and Direct3D 8 front
// ends: render, texture-stage and sampler states in Direct3D 9 numbering,
// bound textures, streams, indices, the vertex layout, shaders, constants,
// the viewport, clip planes and the material, with Direct3D's defaults and
// dirty groups that tell a draw what to rebuild.
//
// Invariants:
// - Front-end Set* calls write here and mark dirty groups; they never touch
//   GL. A draw reads the block, rebuilds what the dirty groups say, and
//   clears them.
// - Bound textures, buffers and surfaces hold one reference each, taken by
//   the HostGfxStateBind* functions and given back when replaced or unbound.
// - Direct3D 8's stage states 13-21 and 25 (addressing and filtering) are
//   kept as Direct3D 9 sampler states of the same stage; the Direct3D 8
//   front end maps them.
#pragma once

#include "Host/Gfx/HostD3dTypes.h"

#include <cstdint>

class CHostGfxTexture;
class CHostGfxBuffer;
// A validated vertex or pixel shader (HostGfxShader.h); the state block
// holds one reference on each bound shader.
struct HostGfxShader;

constexpr uint32_t HOST_GFX_RENDER_STATE_COUNT = 256;
constexpr uint32_t HOST_GFX_STAGE_COUNT = 8;            // texture stages
constexpr uint32_t HOST_GFX_STAGE_STATE_COUNT = 33;     // Direct3D 9 numbering, up to CONSTANT
constexpr uint32_t HOST_GFX_SAMPLER_COUNT = 16;         // ps_2_0 samplers
constexpr uint32_t HOST_GFX_SAMPLER_STATE_COUNT = 14;
constexpr uint32_t HOST_GFX_VS_CONSTANT_COUNT = 256;
constexpr uint32_t HOST_GFX_PS_CONSTANT_COUNT = 32;
constexpr uint32_t HOST_GFX_CLIP_PLANE_COUNT = 6;
constexpr uint32_t HOST_GFX_MAX_ELEMENTS = 16;          // vertex elements of a layout
constexpr uint32_t HOST_GFX_WORLD_COUNT = 8;            // WORLDMATRIX(0..7) the fixed-function path blends
constexpr uint32_t HOST_GFX_LIGHT_COUNT = 32;           // light indices kept
constexpr uint32_t HOST_GFX_ACTIVE_LIGHTS = 8;          // lights enabled at once

// What a change invalidates. Groups that affect generated code rebuild the
// program key; the others upload values or apply GL state.
enum HostGfxDirty : uint32_t {
    HOST_GFX_DIRTY_VERTEX_CODE = 0x1,     // vertex part of the program key
    HOST_GFX_DIRTY_FRAGMENT_CODE = 0x2,   // stage operations, texture kinds, fog mode, alpha function
    HOST_GFX_DIRTY_UNIFORMS = 0x4,        // TFACTOR, fog values, ALPHAREF, bump matrices, depth bias
    HOST_GFX_DIRTY_MERGER = 0x8,          // blending, depth, stencil, colour mask
    HOST_GFX_DIRTY_RASTER = 0x10,         // culling, fill mode, viewport, depth range
    HOST_GFX_DIRTY_TEXTURES = 0x20,       // texture bindings and samplers
    HOST_GFX_DIRTY_STREAMS = 0x40,        // vertex layout, stream source, indices
    HOST_GFX_DIRTY_VS_CONSTANTS = 0x80,
    HOST_GFX_DIRTY_PS_CONSTANTS = 0x100,
    HOST_GFX_DIRTY_TARGETS = 0x200,       // render target and depth surface
    HOST_GFX_DIRTY_TRANSFORMS = 0x400,    // a transform matrix (the fixed-function values only)
    HOST_GFX_DIRTY_ALL = 0xFFFFFFFFu,
};

// A vertex layout: Direct3D 9 vertex elements of stream 0 (a declaration,
// or the implicit declaration of an FVF code).
struct HostGfxVertexLayout {
    uint32_t count;                                  // elements, without the end marker
    HostD3dVertexElement9 elements[HOST_GFX_MAX_ELEMENTS];
    uint32_t fvf;                                    // the FVF code it came from, 0 for a declaration
};

struct HostGfxState {
    uint32_t render[HOST_GFX_RENDER_STATE_COUNT];
    uint32_t stage[HOST_GFX_STAGE_COUNT][HOST_GFX_STAGE_STATE_COUNT];
    uint32_t sampler[HOST_GFX_SAMPLER_COUNT][HOST_GFX_SAMPLER_STATE_COUNT];
    CHostGfxTexture* texture[HOST_GFX_SAMPLER_COUNT];   // referenced
    CHostGfxBuffer* stream;                             // stream 0, referenced
    uint32_t streamOffset, streamStride;
    CHostGfxBuffer* indices;                            // referenced
    uint32_t indexBase;                                 // Direct3D 8: SetIndices' base vertex
    HostGfxVertexLayout layout;                         // count 0: none set
    HostGfxShader* vertexShader;                        // null: fixed function; referenced
    HostGfxShader* pixelShader;                         // null: texture stages; referenced
    float vsConstant[HOST_GFX_VS_CONSTANT_COUNT][4];
    int32_t vsInteger[16][4];
    uint32_t vsBoolean[16];
    float psConstant[HOST_GFX_PS_CONSTANT_COUNT][4];
    int32_t psInteger[16][4];
    uint32_t psBoolean[16];
    HostD3dViewport viewport;
    float clipPlane[HOST_GFX_CLIP_PLANE_COUNT][4];
    HostD3dMaterial material;
    // Fixed-function transforms (Direct3D row-vector matrices), lights and
    // their enables.
    HostD3dMatrix world[HOST_GFX_WORLD_COUNT];
    HostD3dMatrix view, projection;
    HostD3dMatrix textureMatrix[HOST_GFX_STAGE_COUNT];
    HostD3dLight8 light[HOST_GFX_LIGHT_COUNT];
    uint8_t lightEnabled[HOST_GFX_LIGHT_COUNT];
    uint32_t dirty;                                     // HostGfxDirty bits
    // Float constants changed since their last upload: [first, end).
    uint32_t vsConstantsChanged[2];
    uint32_t psConstantsChanged[2];
};

// Direct3D's default of a render state (ZENABLE depends on whether the
// device has an automatic depth surface); 0 for numbers without a state.
uint32_t HostGfxRenderStateDefault(uint32_t state, bool autoDepth);
// Direct3D 9's default of a texture-stage state of `stage`.
uint32_t HostGfxStageStateDefault(uint32_t stage, uint32_t state);
// Direct3D 9's default of a sampler state.
uint32_t HostGfxSamplerStateDefault(uint32_t state);
// The dirty groups a render state's change marks.
uint32_t HostGfxRenderStateGroups(uint32_t state);
// The dirty groups a texture-stage state's change marks.
uint32_t HostGfxStageStateGroups(uint32_t state);

// Every state to its default, constants to zero, the viewport to
// `width` × `height` (0..1 depth), nothing bound (references given back),
// every group dirty. `state` may hold garbage when `first` is true.
void HostGfxStateReset(HostGfxState* state, bool first, bool autoDepth, uint32_t width, uint32_t height);
// Gives back every reference the block holds (device release).
void HostGfxStateUnbindAll(HostGfxState* state);

// Setters that keep references and dirty groups right. Indices are
// checked by the caller.
void HostGfxStateSetRender(HostGfxState* state, uint32_t number, uint32_t value);
void HostGfxStateSetStage(HostGfxState* state, uint32_t stage, uint32_t number, uint32_t value);
void HostGfxStateSetSampler(HostGfxState* state, uint32_t sampler, uint32_t number, uint32_t value);
void HostGfxStateBindTexture(HostGfxState* state, uint32_t sampler, CHostGfxTexture* texture);
void HostGfxStateBindStream(HostGfxState* state, CHostGfxBuffer* buffer, uint32_t offset, uint32_t stride);
void HostGfxStateBindIndices(HostGfxState* state, CHostGfxBuffer* buffer, uint32_t base);
void HostGfxStateSetLayout(HostGfxState* state, const HostGfxVertexLayout* layout);
// Binds a vertex (`pixel` false) or pixel shader, or none.
void HostGfxStateBindShader(HostGfxState* state, bool pixel, HostGfxShader* shader);
// Float constants [start, start + count) of a kind changed.
void HostGfxStateConstantsChanged(HostGfxState* state, bool pixel, uint32_t start, uint32_t count);

// Fixed-function transforms, lights and light enables (core state the
// front ends map onto). SetTransform: WORLDMATRIX(0..7), VIEW, PROJECTION
// and TEXTURE0..7; false for other numbers. SetLight: false for an index
// beyond HOST_GFX_LIGHT_COUNT or an unknown light type. LightEnable: a
// light never set is enabled as Direct3D's default directional light.
bool HostGfxStateSetTransform(HostGfxState* state, uint32_t number, const HostD3dMatrix& matrix);
bool HostGfxStateGetTransform(const HostGfxState* state, uint32_t number, HostD3dMatrix* matrix);
bool HostGfxStateSetLight(HostGfxState* state, uint32_t index, const HostD3dLight8& light);
bool HostGfxStateLightEnable(HostGfxState* state, uint32_t index, bool enable);

// The float a state holds as its bits (FOGSTART, DEPTHBIAS, MIPMAPLODBIAS, ...).
float HostGfxStateFloat(uint32_t bits);
uint32_t HostGfxFloatBits(float value);

// Vertex layouts. The implicit declaration of an FVF code (Direct3D 9
// rules); false for a code Direct3D refuses (reserved bit, bad position
// type, more than 8 texture sets).
bool HostGfxLayoutFromFvf(uint32_t fvf, HostGfxVertexLayout* layout);
// The vertex size of an FVF code (0 for a refused code).
uint32_t HostGfxFvfStride(uint32_t fvf);
// A declaration's elements up to the end marker (stream 0xFF): false for
// streams other than 0, unknown types or usages, UDEC3 and DEC3N (not
// offered), more than HOST_GFX_MAX_ELEMENTS, or a missing end marker
// within `max` elements.
bool HostGfxLayoutFromElements(const HostD3dVertexElement9* elements, uint32_t max, HostGfxVertexLayout* layout);
// The element of (usage, index), or null.
const HostD3dVertexElement9* HostGfxLayoutFind(const HostGfxVertexLayout* layout, uint32_t usage, uint32_t index);
// Bytes a declaration type takes in a vertex (0 for UNUSED).
uint32_t HostGfxDeclTypeSize(uint32_t type);
