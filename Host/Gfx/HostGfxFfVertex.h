// The vertex side of the fixed-function pipeline as generated GLSL:
// pre-transformed vertices (XYZRHW, POSITIONT), and untransformed ones with
// transforms, lighting, texture-coordinate generation and transforms,
// vertex fog, vertex blending and user clip planes, all from one key.
//
// Invariants:
// - Inputs sit at fixed attribute locations, the Direct3D 8 fixed-function
//   input registers: POSITION/POSITIONT 0, BLENDWEIGHT 1, BLENDINDICES 2,
//   NORMAL 3, PSIZE 4, COLOR0 5, COLOR1 6, TEXCOORD n 7 + n.
// - The generated `vec4 HostVertex()` returns the Direct3D clip-space
//   position and writes the varyings of the program contract
//   (HostGfxProgram.h): vDiffuse, vSpecular, vTex[s] = the coordinates
//   stage s reads (its TEXCOORDINDEX set), vFog.
// - Pre-transformed vertices: w = 1/rhw (rhw ≤ 0 counts as 1); x, y are
//   screen pixels, z is stored as given; no lighting, no clipping planes;
//   a missing diffuse is (1, 1, 1, 1), a missing specular (0, 0, 0, 0);
//   the fog factor is the specular alpha, or 1 without a specular colour.
// - Untransformed vertices: Direct3D matrices are uploaded unchanged, so
//   GLSL `M * v` is Direct3D's `v · M`. Lighting, texture generation and
//   vertex fog are computed in camera space (after WORLD · VIEW); user clip
//   planes are world-space: gl_ClipDistance[i] = dot(plane_i, world position).
// - Without LOCALVIEWER the viewer is infinitely far down the camera's −z
//   axis: the direction towards it is (0, 0, −1) for every vertex (specular
//   half vector, reflection vector R = 2 (N · E) N − E).
// - Generation modes other than camera-space normal, position and
//   reflection vector (sphere maps) read the stage's texture set.
// - The values (matrices, lights in camera space, material, AMBIENT) are
//   the uniform array hostFf (HostGfxFfVertexValues); only which lights of
//   which types, layouts and modes are code.
#pragma once

#include <cstdint>
#include <string>

struct HostGfxState;

// Attribute location of a fixed-function input, or -1 for a usage the
// fixed-function path does not read.
int32_t HostGfxFfLocation(uint32_t usage, uint32_t usageIndex);

struct HostGfxFfVertexKey {
    uint8_t pretransformed;   // the layout has POSITIONT
    uint8_t diffuse;          // the layout has COLOR0
    uint8_t specular;         // the layout has COLOR1
    uint8_t normal;           // the layout has NORMAL
    uint8_t stageSet[8];      // per stage: the texture set it reads (TEXCOORDINDEX & 7), 0xFF when none
    uint8_t stageGen[8];      // per stage: TEXCOORDINDEX >> 16 (HOST_D3DTSS_TCI_* >> 16)
    uint8_t stageTransform[8];// per stage: TEXTURETRANSFORMFLAGS count | 0x80 when PROJECTED (0: off)
    uint8_t setSize[8];       // components of each texture set in the layout (0 when absent)
    uint8_t lighting;         // LIGHTING (untransformed only)
    uint8_t normalize;        // NORMALIZENORMALS
    uint8_t localViewer;      // LOCALVIEWER
    uint8_t specularEnable;   // SPECULARENABLE
    uint8_t light[8];         // HOST_D3DLIGHT_* of each enabled light in index order, 0 after the last
    uint8_t source[4];        // diffuse, specular, ambient, emissive: HOST_D3DMCS_* after COLORVERTEX
    uint8_t fogMode;          // FOGVERTEXMODE when vertex fog is computed, else 0
    uint8_t rangeFog;         // RANGEFOGENABLE
    uint8_t clipPlanes;       // CLIPPLANEENABLE & 0x3F
    uint8_t weights;          // blend weights read (0..3)
    uint8_t blend;            // vertex blending on (weights + 1 matrices, or 1 for 0WEIGHTS)
    uint8_t indexed;          // INDEXEDVERTEXBLENDENABLE with BLENDINDICES in the layout
    uint8_t reserved[2];
};

// The key of the state block's fixed-function vertex side, routing
// coordinates for the first `stages` stages.
void HostGfxFfVertexKeyBuild(const HostGfxState* state, uint32_t stages, HostGfxFfVertexKey* key);
// Whether the generator can draw the key (TWEENING blending cannot).
bool HostGfxFfVertexSupported(const HostGfxFfVertexKey& key);
// GLSL declaring the inputs and defining `vec4 HostVertex()` (reads the
// program's common uniforms hostViewport and hostDepthRange).
void HostGfxFfVertexGlsl(const HostGfxFfVertexKey& key, std::string* out);

// The vec4 slots of hostFf.
enum : uint32_t {
    HOST_GFX_FF_WVP = 0,          // WORLD · VIEW · PROJECTION (4)
    HOST_GFX_FF_VIEW = 4,         // VIEW (4)
    HOST_GFX_FF_PROJECTION = 8,   // PROJECTION (4)
    HOST_GFX_FF_WORLDVIEW = 12,   // WORLDMATRIX(n) · VIEW, n = 0..7 (8 × 4)
    HOST_GFX_FF_NORMAL = 44,      // inverse transpose of each (8 × 4)
    HOST_GFX_FF_WORLD = 76,       // WORLDMATRIX(n) (8 × 4)
    HOST_GFX_FF_TEXTURE = 108,    // TEXTUREn (8 × 4)
    HOST_GFX_FF_MATERIAL = 140,   // diffuse, ambient, specular, emissive, (power), AMBIENT
    HOST_GFX_FF_LIGHT = 146,      // per enabled light: diffuse, specular, ambient, position (w: range),
                                  // direction (w: falloff), attenuation, (cos θ/2, cos φ/2)
    HOST_GFX_FF_SLOTS = 146 + 8 * 7,
};

// A D3DCOLOR as (r, g, b, a) in 0..1.
void HostGfxArgbFloats(uint32_t argb, float* out);

// The hostFf values of the state block. `previous`, when given, holds the
// values this function wrote for an earlier state: the products of world
// matrices whose inputs did not change since are copied from it.
void HostGfxFfVertexValues(const HostGfxState* state, float (*out)[4], const float (*previous)[4] = nullptr);
