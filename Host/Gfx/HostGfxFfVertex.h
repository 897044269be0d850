// The vertex side of the fixed-function pipeline as generated GLSL: for now
// pre-transformed vertices (XYZRHW, POSITIONT); transform, lighting,
// texture generation, vertex fog, blending and user clip planes join the
// same key and generator later.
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
    uint8_t stageSet[8];      // per stage: the texture set it reads (TEXCOORDINDEX & 7), 0xFF when none
    uint8_t reserved[5];
};

// The key of the state block's fixed-function vertex side, routing
// coordinates for the first `stages` stages.
void HostGfxFfVertexKeyBuild(const HostGfxState* state, uint32_t stages, HostGfxFfVertexKey* key);
// Whether the generator can draw the key (pre-transformed only, for now).
bool HostGfxFfVertexSupported(const HostGfxFfVertexKey& key);
// GLSL declaring the inputs and defining `vec4 HostVertex()` (reads the
// program's common uniforms hostViewport and hostDepthRange).
void HostGfxFfVertexGlsl(const HostGfxFfVertexKey& key, std::string* out);
