// GL programs of a device: a vertex part and a fragment part joined with
// the common vertex epilogue and the fragment tail, cached by key. Stands
// for the driver's translation of Direct3D state and shaders into what the
// hardware runs.
//
// The program contract (what every part may rely on):
// - Varyings: vDiffuse, vSpecular (flat under SHADEMODE FLAT), vTex[8]
//   (vTex[s] is the coordinate texture stage s reads; with a pixel shader,
//   texture coordinate set s), vFog (the fog factor, 1 = no fog).
// - A vertex part defines `vec4 HostVertex()`, returning the Direct3D
//   clip-space position and writing every varying. The epilogue then
//   writes the clip distances of enabled planes (shader parts only: the
//   fixed-function part writes its own), adds DEPTHBIAS·w to z, negates y,
//   adds half a pixel (Direct3D's integer pixel centres) and, without clip
//   control, remaps z to GL's −w..w; gl_Position is invariant.
// - A fragment part defines `vec4 HostFragment()`; the tail (fog, alpha
//   test; see HostGfxStages.h) writes the colour.
// - Common uniforms: hostViewport (x, y, width, height), hostDepthRange
//   (MinZ, MaxZ), hostDepthBias, hostClipPlane[6]. Samplers hostTex<n> read
//   texture unit n.
// - Values are uniforms (HostGfxUniforms), never key bits.
// - A pixel shader's constant registers (the lowest `flatConstants` of
//   those it reads) may reach it as flat varyings hostPsF<n>, which the
//   vertex side copies from the HostPsConstants block (HostGfxGlsl.h).
// - Translated shader parts (HostGfxGlsl.h) join by their shader's id; a
//   vertex shader's key adds where each vTex[s] comes from, a pixel
//   shader's the kind of texture bound on each unit it samples and, for
//   ps_1_1-1_3, each stage's projected flag. A program's GLSL shader
//   objects are deleted once it is linked: only the linked program stays.
//
// Invariants: keys are plain bytes zeroed before they are filled; the
// cache lives as long as the device (Reset keeps it); a key whose part
// cannot be generated yet gives no program (the draw is skipped).
#pragma once

#include "Host/Gfx/HostGfxFfVertex.h"
#include "Host/Gfx/HostGfxStages.h"

#include <cstdint>
#include <string>

struct HostGfxState;
struct HostGfxGlShadow;

enum : uint8_t {
    HOST_GFX_VERTEX_FIXED = 0,     // HostGfxFfVertex
    HOST_GFX_VERTEX_SHADER = 1,    // a translated vertex shader (vertexShader id)
};
enum : uint8_t {
    HOST_GFX_FRAGMENT_STAGES = 0,  // HostGfxStages
    HOST_GFX_FRAGMENT_SHADER = 1,  // a translated pixel shader (pixelShader id); the stage key is then
                                   // zero and shaderSamplers holds what the shader needs of the units
};

// Uniform buffer binding points of the shader constants (HostGfxGlsl.h).
constexpr uint32_t HOST_GFX_VS_CONSTANT_BINDING = 0;
constexpr uint32_t HOST_GFX_PS_CONSTANT_BINDING = 1;

struct HostGfxProgramKey {
    uint8_t vertexKind;
    uint8_t fragmentKind;
    uint8_t noClipControl;         // the context lacks clip control
    uint8_t clipPlanes;            // enabled user clip planes (shader vertex parts)
    uint32_t vertexShader;         // translated shader ids (0 = none)
    uint32_t pixelShader;
    HostGfxFfVertexKey ffVertex;
    HostGfxStageKey stages;
    HostGfxTailKey tail;
    uint8_t shaderTexSet[8];       // vertex shader: the oT register vTex[s] takes (0xFF: none)
    uint8_t shaderSamplers[16];    // pixel shader: per unit the bound kind | PROJECTED << 4 (0 when unsampled)
    uint8_t flatConstants;         // pixel shader: constant registers passed as flat varyings, at most
    uint8_t reserved[3];           // zero: the key is a whole number of 64-bit words
};

// Compiles one GLSL shader of `kind` (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER);
// 0 with the compiler's log in `log` when it fails. Counted.
uint32_t HostGfxGlslCompile(uint32_t kind, const char* text, std::string* log);
// Links two compiled shaders into a program and deletes them; 0 with the
// linker's log when it fails. Counted.
uint32_t HostGfxGlslLink(uint32_t vertex, uint32_t fragment, std::string* log);

// The values programs read, computed from the state block.
struct HostGfxUniforms {
    float viewport[4];             // x, y, width, height
    float depthRange[2];
    float depthBias;
    float clipPlane[6][4];
    float tfactor[4];
    float stageConstant[8][4];
    float bumpMat[8][4];           // M00, M01, M10, M11
    float bumpLum[8][2];           // LSCALE, LOFFSET
    float fogColor[4];
    float fog[4];                  // start, end, density
    int32_t alphaRef;
    int32_t vsInteger[16][4];      // vertex shader integer and boolean constants
    int32_t vsBoolean[16];
    float ff[HOST_GFX_FF_SLOTS][4]; // fixed-function vertex values (HostGfxFfVertexValues)
    uint64_t serial;               // changes whenever a value changes
};

// The uniform values of the state block; `depthBias` is DEPTHBIAS
// (Direct3D 9) or −ZBIAS/65535 (Direct3D 8), chosen by the caller.
// Bumps `serial` when anything differs from the previous values.
void HostGfxUniformsUpdate(HostGfxUniforms* uniforms, const HostGfxState* state, float depthBias);
// The same when only transform matrices changed since the last update that
// kept its values (serial above 0): the fixed-function values alone are
// computed again.
void HostGfxUniformsUpdateTransforms(HostGfxUniforms* uniforms, const HostGfxState* state);

struct HostGfxProgram;
struct HostGfxProgramCache;
struct HostGfxShader;

HostGfxProgramCache* HostGfxProgramCacheCreate();
// Deletes the cache and, with `withGl` (the core's thread, context
// current), its GL programs; without, they go with the context.
void HostGfxProgramCacheDestroy(HostGfxProgramCache* cache, bool withGl);
// The program of `key`, linked on first use (counted as a miss; later uses
// as hits); null when a part cannot be generated or GL refuses it (logged
// once per key). Binds it through `gl`. `vs` and `ps` are the shaders the
// key's ids name (null for the fixed-function parts).
HostGfxProgram* HostGfxProgramGet(HostGfxProgramCache* cache, const HostGfxProgramKey& key, HostGfxGlShadow* gl,
                                  const HostGfxShader* vs, const HostGfxShader* ps);
// Forgets the programs of a released shader (the core's thread, context
// current).
void HostGfxProgramCacheDrop(HostGfxProgramCache* cache, uint32_t shaderId);
// Uploads the values the program has not seen yet (it must be bound).
void HostGfxProgramUpload(HostGfxProgram* program, const HostGfxUniforms& uniforms);
// The GL name of the program.
uint32_t HostGfxProgramName(const HostGfxProgram* program);
// Programs in the cache.
uint32_t HostGfxProgramCount(const HostGfxProgramCache* cache);
