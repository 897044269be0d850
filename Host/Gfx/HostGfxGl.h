// Direct3D state onto GL state through a shadow: the GL state a device
// last set, so a call that would change nothing is skipped. Stands for the
// driver's state validation between the runtime and the hardware.
//
// Invariants:
// - Only a device's own draws and clears go through its shadow. The core's
//   blits and uploads change GL state behind it; they bump
//   HostGfxCore::glStateEpoch, and HostGfxGlSync forgets the shadow when
//   the epoch moved, so the next call sets everything again.
// - A forgotten field holds a value no GL call sets, so the next
//   comparison always differs.
// - Counters: HostGfxGlCounters::stateCalls counts GL state calls issued,
//   stateSkipped those the shadow made unnecessary.
//
// Mapping (Direct3D → GL): blend factors one to one (BOTHSRCALPHA and
// BOTHINVSRCALPHA as their source/destination pairs, BLENDFACTOR as the
// constant colour); comparisons and stencil operations one to one
// (INCRSAT → INCR, INCR → INCR_WRAP); CULLMODE CCW culls GL back faces and
// CW front faces with front faces counter-clockwise (the vertex epilogue's
// y flip turns Direct3D clockwise into GL counter-clockwise); FILLMODE
// WIREFRAME and POINT as polygon modes; the viewport and depth range as
// given (GL window rows are memory rows, row 0 at the top).
#pragma once

#include <cstdint>

struct HostGfxCore;
struct HostGfxState;

struct HostGfxGlShadow {
    uint64_t epoch;
    uint32_t program, vertexArray, framebuffer;
    uint32_t blend;                  // enabled
    uint32_t blendSrc, blendDst, blendSrcAlpha, blendDstAlpha, blendOp, blendOpAlpha, blendColor;
    uint32_t colorMask;              // COLORWRITEENABLE bits
    uint32_t depthTest, depthFunc, depthMask;
    uint32_t stencilTest;
    uint32_t stencilFunc[2], stencilRef, stencilMask, stencilOps[2][3], stencilWriteMask;
    uint32_t cull, cullFace, fill;
    int32_t viewport[4];
    float depthRange[2];
    uint32_t scissor;
    int32_t scissorRect[4];
    uint32_t clipDistances;          // enabled GL_CLIP_DISTANCEi bits
    uint32_t texture[16];            // GL names bound per unit (target by name)
    uint32_t sampler[16];
};

// Makers and deleters of GL objects that keep the live counts
// (HostGfxInjectLive); every GL object of the Host is made and deleted
// through them. Names of 0 are not counted on deletion.
void HostGfxGlGenBuffers(int32_t n, uint32_t* names);
// Storage for the buffer bound at target (glBufferData, glBufferStorage),
// counted in HostGfxCounters().bufferStores: every buffer storage the Host
// gives GL goes through them.
void HostGfxGlBufferData(uint32_t target, intptr_t size, const void* data, uint32_t usage);
void HostGfxGlBufferStorage(uint32_t target, intptr_t size, const void* data, uint32_t flags);
void HostGfxGlDeleteBuffers(int32_t n, const uint32_t* names);
void HostGfxGlGenTextures(int32_t n, uint32_t* names);
void HostGfxGlDeleteTextures(int32_t n, const uint32_t* names);
void HostGfxGlGenFramebuffers(int32_t n, uint32_t* names);
void HostGfxGlDeleteFramebuffers(int32_t n, const uint32_t* names);
void HostGfxGlGenVertexArrays(int32_t n, uint32_t* names);
void HostGfxGlDeleteVertexArrays(int32_t n, const uint32_t* names);
void HostGfxGlGenSamplers(int32_t n, uint32_t* names);
void HostGfxGlDeleteSamplers(int32_t n, const uint32_t* names);
uint32_t HostGfxGlCreateShader(uint32_t kind);
void HostGfxGlDeleteShader(uint32_t name);
uint32_t HostGfxGlCreateProgram();
void HostGfxGlDeleteProgram(uint32_t name);
// A fence after the GL commands issued so far (a GLsync), and its deletion.
void* HostGfxGlFenceSync();
void HostGfxGlDeleteSync(void* sync);

// Forgets everything (a new context, or GL state changed behind the shadow).
void HostGfxGlForget(HostGfxGlShadow* gl);
// Forgets the shadow when the core's GL state epoch moved since the last sync.
void HostGfxGlSync(HostGfxGlShadow* gl, const HostGfxCore* core);

void HostGfxGlUseProgram(HostGfxGlShadow* gl, uint32_t program);
void HostGfxGlBindVertexArray(HostGfxGlShadow* gl, uint32_t vertexArray);
void HostGfxGlBindFramebuffer(HostGfxGlShadow* gl, uint32_t framebuffer);
// Binds `name` (of `target`) on texture unit `unit`, with `sampler`.
void HostGfxGlBindTexture(HostGfxGlShadow* gl, uint32_t unit, uint32_t target, uint32_t name, uint32_t sampler);
void HostGfxGlColorMask(HostGfxGlShadow* gl, uint32_t mask);
void HostGfxGlDepthMask(HostGfxGlShadow* gl, bool on);
void HostGfxGlStencilWriteMask(HostGfxGlShadow* gl, uint32_t mask);
// Scissor on `rect` (left, top, width, height), or off for null.
void HostGfxGlScissor(HostGfxGlShadow* gl, const int32_t* rect);
void HostGfxGlClipDistances(HostGfxGlShadow* gl, uint32_t mask);

// Blending, colour mask, depth and stencil from the state block; depth and
// stencil tests only when the bound depth surface has them.
void HostGfxGlApplyMerger(HostGfxGlShadow* gl, const HostGfxState* state, bool hasDepth, bool hasStencil);
// Culling, fill mode, the viewport and depth range; scissor off.
void HostGfxGlApplyRaster(HostGfxGlShadow* gl, const HostGfxState* state);

// The GL primitive mode of a D3DPRIMITIVETYPE (0 for an unknown type) and
// the vertices `count` primitives take.
uint32_t HostGfxGlPrimitiveMode(uint32_t type);
uint32_t HostGfxPrimitiveVertices(uint32_t type, uint32_t count);
