// Validated shaders (HostGfxShader.h) as GLSL 330 core program parts.
// Stands for the driver's shader compiler front end.
//
// Invariants:
// - A vertex part defines `vec4 HostVertex()` and a pixel part
//   `vec4 HostFragment()`, by the program contract of HostGfxProgram.h;
//   the vertex epilogue, fog and the alpha test are added there.
// - Registers are GLSL variables; one statement group per instruction, in
//   stream order; co-issued pairs read their sources before either writes.
//   Values follow the instructions' public definitions: rcp and rsq of 0
//   are +inf, log of 0 is -inf, relative constant reads outside the
//   constant file give 0, vs_1_1 `mov a0.x` floors and `mova` rounds to
//   nearest. ps_1_x constants read within [-1, 1] and every ps_1_x result
//   is clamped to [-8, 8]; ps_2_0 clamps only with _sat.
// - Constants live in the uniform blocks HostVsConstants (vec4
//   hostVsC[n], binding 0, n the shader's constantsRead or 1) and
//   HostPsConstants (vec4 hostPsC[n], binding 1, likewise at most 32); `def` values overlay them in
//   the generated code, so
//   relative reads see them too. The pixel registers of a flat mask are
//   read from the flat varyings hostPsF<n> instead, which the vertex side
//   copies from the block (every vertex of a draw sees the same values).
//   Integer and boolean constants are the
//   uniforms hostVsI[16] and hostVsB[16]. Vertex inputs vN are attribute
//   location N.
// - Unwritten vertex outputs read (1, 1, 1, 1) for colours, (0, 0, 0, 1)
//   for texture coordinates and 1 for fog; oD0, oD1 and oFog are
//   saturated.
// - A texture a pixel shader samples on a unit whose bound kind does not
//   fit the instruction (or with nothing bound) reads (0, 0, 0, 1).
#pragma once

#include <cstdint>
#include <string>

struct HostGfxShader;

// The vertex part. vTex[s] takes output oT<texSet[s]> (0xFF: (0, 0, 0, 1)).
void HostGfxGlslVertex(const HostGfxShader& shader, const uint8_t texSet[8], std::string* out);

// The kind (HOST_GFX_TEXTURE_*) a pixel shader samples on `unit` when a
// texture of kind `bound` is bound there; NONE when it does not sample
// the unit or the kinds do not fit.
uint8_t HostGfxGlslSampledKind(const HostGfxShader& shader, uint32_t unit, uint8_t bound);
// Whether the bound kind contradicts what the shader samples on `unit`.
bool HostGfxGlslKindMismatch(const HostGfxShader& shader, uint32_t unit, uint8_t bound);

// The pixel part. samplers[unit] is the bound kind (HOST_GFX_TEXTURE_*)
// | the stage's PROJECTED flag << 4 (honoured by ps_1_1-1_3 tex);
// `flatMask` the constant registers read from flat varyings.
void HostGfxGlslPixel(const HostGfxShader& shader, const uint8_t samplers[16], uint32_t flatMask, std::string* out);
// The flat mask of a pixel shader that may take `most` registers so: the
// lowest `most` of the constant registers it reads from the block (its
// `def` registers are literals), as bits of c0-c31.
uint32_t HostGfxGlslFlatConstants(const HostGfxShader& shader, const uint8_t samplers[16], uint32_t most);
// The vertex side of a flat mask: the HostPsConstants block and the flat
// outputs (appended to `declarations`) and the statements that write them
// (to `copies`, for the vertex main).
void HostGfxGlslForwardConstants(const HostGfxShader& shader, uint32_t mask, std::string* declarations,
                                 std::string* copies);
