// DxShadAsm: Direct3D 8 shader programs as tokens.
//
// Two jobs: the fixed vertex program (version 1.1) of a shader key, which
// stands in for the fixed-function pipeline (transform with optional
// single-bone skinning through a0.x, directional and point lights, linear
// fog or haze, texture-coordinate generation and transformation); and the
// relocation of the vertex and pixel programs that material passes name,
// whose constant registers are indices into the program's constant names:
// each name is mapped to a constant register, the binding {logical id,
// register} is recorded, and the engine's macro instructions 0xF000-0xF003
// (fog, texture coordinates, world position, world normal) are expanded.
//
// Logical constant ids 0-74 are the fixed registers of the back end's
// constant file (grWorldViewProjT0 0, grWorldT0 4, ..., grOne 73, the
// skinning scale 74); 96 + n stands for the engine's named constant n.
// Registers 75-95 hold the bone matrices, three rows a bone, read as
// c[a0.x + 75 .. 77]; no binding names them.
//
// Programs come from material data: one that breaks a limit (version
// token, instruction layout, missing end token, 32 temporaries, 75 vertex
// or 8 pixel constant registers, a constant index past its names, a macro in
// a pixel program, more than 7 texture-coordinate sets, a set index past
// input v15) is refused with one
// log line, empty tokens and bindings, and result 0.
//
// The back end's thread only (one build at a time).
#pragma once

#include <cstdint>
#include <vector>

// The vertex-shader key: 21 words.
enum : uint32_t {
    DX_SHAD_KEY_DUAL_LIGHT = 0,
    DX_SHAD_KEY_FVF = 1,
    DX_SHAD_KEY_HAZE = 2,          // 0 linear fog, 1 haze, 2 none
    DX_SHAD_KEY_DIR_LIGHTS = 3,
    DX_SHAD_KEY_POINT_LIGHTS = 4,
    DX_SHAD_KEY_FAR_PLANE = 5,
    DX_SHAD_KEY_TEX_INDEX = 6,     // 6..12: per stage the texture-coordinate index value
    DX_SHAD_KEY_TEX_FLAGS = 13,    // 13..19: per stage the texture-transform flags
    DX_SHAD_KEY_PROGRAM = 20,      // vertex program id, -1 = the fixed program
    DX_SHAD_KEY_WORDS = 21,
};
struct DxShadKey {
    uint32_t word[DX_SHAD_KEY_WORDS];
};

// Constant groups a program reads.
enum : uint32_t {
    DX_SHAD_GROUP_CAMERA = 0x1,
    DX_SHAD_GROUP_VIEW = 0x2,
    DX_SHAD_GROUP_VIEW_PROJ = 0x4,
    DX_SHAD_GROUP_WORLD = 0x8,
    DX_SHAD_GROUP_WORLD_VIEW = 0x10,
    DX_SHAD_GROUP_WORLD_VIEW_PROJ = 0x20,
};
// The adapter caps flag of UBYTE4 vertex data.
constexpr uint32_t DX_SHAD_CAPS_UBYTE4 = 0x200000;

struct DxShadBinding {
    uint32_t id;
    uint32_t reg;
};

// A material's program as its pass names it.
struct DxShadProgram {
    uint32_t size;               // bytes of tokens
    const uint32_t* tokens;
    uint32_t nameCount;
    const char* const* names;
};

// The fixed program of key (program null, key word 20 -1) or the
// relocation of the vertex program (word 20 not -1). Tokens and bindings
// are replaced; the bindings come sorted by register. 1, or 0 when refused.
uint32_t DxShadAsmBuild(uint32_t caps, const DxShadKey& key, uint32_t materialSet, const DxShadProgram* program,
                        std::vector<uint32_t>* tokens, std::vector<DxShadBinding>* bindings, uint32_t* groupMask);
// Relocates a pixel program (version 1.1): 1, or 0 when refused.
uint32_t DxShadAsmRelocatePixel(uint32_t size, const uint32_t* tokens, uint32_t nameCount, const char* const* names,
                                std::vector<uint32_t>* out, std::vector<DxShadBinding>* bindings);
// The logical id of a constant name: a built-in "gr" name's id, else 96 +
// the engine's id of the name (registered as a one-register constant).
uint32_t DxShadAsmConstId(const char* name);
