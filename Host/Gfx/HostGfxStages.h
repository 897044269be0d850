// The fragment side of the fixed-function pipeline: Direct3D's texture
// stages, the specular add, fog and the alpha test, generated as GLSL from
// a key; and the samplers (GL sampler objects made from sampler states).
// Stands for the driver's texture-stage combiner and per-pixel fog.
//
// Invariants:
// - Keys hold only what changes the code (operations, arguments, texture
//   kinds, the projected flag, the fog mode, the alpha function); values
//   (TFACTOR, FOGCOLOR, fog distances, ALPHAREF, BUMPENVMAT, LSCALE and
//   LOFFSET, stage constants) are uniforms. Keys are plain bytes, zeroed
//   before they are filled, so they hash and compare as memory.
// - Stage s samples texture unit s through sampler hostTex<s> with the
//   coordinate varying vTex[s]; an unbound texture reads (0, 0, 0, 1).
// - Every stage result is saturated. ALPHAOP DISABLE under a live COLOROP
//   passes the current alpha; the BUMPENVMAP stages' colour result is
//   CURRENT unchanged and they offset the next stage's coordinates.
//
// The tail (fog, then the alpha test) also follows translated pixel
// shaders; its uniforms are hostFogColor, hostFog (start, end, density)
// and hostAlphaRef.
#pragma once

#include "Host/HostCom.h"

#include <cstdint>
#include <string>

struct HostGfxState;
struct HostGfxFeatures;
struct HostGfxProfile;

enum : uint8_t {
    HOST_GFX_TEXTURE_NONE = 0,
    HOST_GFX_TEXTURE_2D = 1,
    HOST_GFX_TEXTURE_CUBE = 2,
};

enum : uint8_t {
    HOST_GFX_FOG_NONE = 0,
    HOST_GFX_FOG_VERTEX = 1,    // the interpolated factor vFog
    HOST_GFX_FOG_LINEAR = 2,    // per pixel from the pixel's clip-space w
    HOST_GFX_FOG_EXP = 3,
    HOST_GFX_FOG_EXP2 = 4,
};

// An argument byte that the operation does not read.
constexpr uint8_t HOST_GFX_ARG_UNUSED = 0xFF;

struct HostGfxStageKeyStage {
    uint8_t colorOp;
    uint8_t colorArg[3];   // COLORARG0, 1, 2 (source | COMPLEMENT | ALPHAREPLICATE), or unused
    uint8_t alphaOp;
    uint8_t alphaArg[3];
    uint8_t resultTemp;    // RESULTARG is TEMP
    uint8_t texture;       // HOST_GFX_TEXTURE_*
    uint8_t projected;     // TEXTURETRANSFORMFLAGS has PROJECTED: divide by vTex[s].w
    uint8_t reserved;
};

struct HostGfxStageKey {
    HostGfxStageKeyStage stage[8];
    uint8_t count;         // stages before the first COLOROP DISABLE
    uint8_t reserved[3];
};

// What follows the fragment's colour: the specular add (fixed function
// only), fog, the alpha test and the alpha written.
struct HostGfxTailKey {
    uint8_t specularAdd;   // SPECULARENABLE with texture stages
    uint8_t fog;           // HOST_GFX_FOG_*
    uint8_t alphaFunc;     // D3DCMP; ALWAYS when the test is off (no code)
    uint8_t flat;          // SHADEMODE FLAT: colour varyings are flat
    // The alpha written is the constant one (set by the device, not by
    // HostGfxTailKeyBuild): the target stores no alpha and no colour blend
    // factor reads the source alpha, so the fragment's alpha reaches
    // nothing after the alpha test and its arithmetic can be dropped.
    uint8_t constantAlpha;
    uint8_t reserved[3];
};

// The kind of texture bound on a sampler of the state block.
uint8_t HostGfxStagesTextureKind(const HostGfxState* state, uint32_t sampler);
// The stage key of the state block (stages limited to `maxStages`).
void HostGfxStagesKey(const HostGfxState* state, uint32_t maxStages, HostGfxStageKey* key);
// The tail key; `fixedFunction` for texture stages (which get the specular
// add), `vertexFog` when the vertex side produces vFog.
void HostGfxTailKeyBuild(const HostGfxState* state, bool fixedFunction, HostGfxTailKey* key);

// ValidateDevice: D3D_OK when the stages can be drawn in one pass within
// the profile's blend-stage and texture limits, else the public result for
// what fails (an unknown operation or argument, too many stages).
HostHResult HostGfxStagesValidate(const HostGfxState* state, const HostGfxProfile* profile);

// GLSL defining `vec4 HostFragment()`: the stage cascade of `key`, reading
// the varyings vDiffuse, vSpecular and vTex[8] (declared by the caller).
void HostGfxStagesGlsl(const HostGfxStageKey& key, std::string* out);
// GLSL of the tail: `void main()` that calls HostFragment() (stages or a
// translated pixel shader), applies the tail and writes hostColor.
void HostGfxTailGlsl(const HostGfxTailKey& key, std::string* out);

// Samplers: GL sampler objects cached by the sampler states that shape
// them (addressing, border colour, filters, LOD bias). MAXMIPLEVEL is the
// texture's base level (CHostGfxTexture::Bind), not a sampler state.
struct HostGfxSamplerCache;
HostGfxSamplerCache* HostGfxSamplerCacheCreate();
// Deletes the cache and, with `withGl` (the core's thread, context
// current), its GL samplers; without, they go with the context.
void HostGfxSamplerCacheDestroy(HostGfxSamplerCache* cache, bool withGl);
// The sampler object for `sampler`'s states; makes it on first use.
uint32_t HostGfxSamplerGet(HostGfxSamplerCache* cache, const HostGfxState* state, uint32_t sampler,
                           const HostGfxFeatures* features);
