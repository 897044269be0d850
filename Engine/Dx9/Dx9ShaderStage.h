// Dx9ShaderStage: texture-stage programs, the shader objects of material
// definitions drawn with fixed-function texture stages. Each pass of the
// definition (the engine's layer records, the last one the frame-buffer
// blend) is compiled once into a flat block of tokens:
//   [0] blend mode, [1] pass flags (0x4 no colour writes, 0x8 alpha only,
//   0x10 no EQUAL depth on this later pass, 0x400 bump-environment stages,
//   0x800 texture transforms), [2] 1 when vertex colours are used, then n
//   stage words, n texture references, n texture-transform words (n
//   records), one state block per texture stage (stage mask, values,
//   sampler mask, values) and the render-state block (two masks, values).
// Only values that differ from the device defaults are stored. A pass the
// device cannot hold is asked again of the engine with one record fewer.
//
// Runs on the back end's one thread.
#pragma once

#include <cstdint>
#include <vector>

class Dx9ShaderObject;
struct Dx9Device;
struct GrLayerRecord;

// Pass flags of a block (position 1).
enum : uint32_t {
    DX9_PASS_NO_COLOUR = 0x4,
    DX9_PASS_ALPHA_ONLY = 0x8,
    DX9_PASS_NO_EQUAL = 0x10,
    DX9_PASS_NO_DEPTH_TEST = 0x20,
    DX9_PASS_NO_DEPTH_WRITE = 0x40,
    DX9_PASS_BUMP = 0x400,
    DX9_PASS_TEX_TRANSFORMS = 0x800,
};

// The texture-stage program of a definition (never null; with no pass
// built it has no passes).
Dx9ShaderObject* Dx9ShaderStageMake(Dx9Device* dev, uint32_t definitionId);

// Compiles pass `pass` of `count` records with the engine's pass flags into
// `tokens` (appended); false when the device cannot hold it (the tokens
// are then left as they were).
bool Dx9ShaderStageCompile(const Dx9Device* dev, uint32_t pass, const GrLayerRecord* records, uint32_t count,
                           uint32_t flags, std::vector<uint32_t>* tokens);

// Tests: the token block of a program's pass and its record count (null
// past its passes).
const uint32_t* Dx9ShaderStageBlock(Dx9ShaderObject* program, uint32_t pass, uint32_t* records);
