// Dx9ShaderGen: vertex shaders (version 1.1, Direct3D 9 token format) that
// stand in for the engine's fixed vertex pipeline: one-matrix skinning,
// clip-space position, directional and point lighting into the two colour
// outputs, generated texture coordinates (view, half, light, normal,
// position and depth vectors in object, tangent, eye or world space, with
// reflection, screen mapping and texture matrices) and linear or height fog.
//
// Pure code generation: the program goes into a token buffer and the
// constants it reads into a constant map of {id, first register | count <<
// 16} pairs in the order of first use. Ids 0-53 are the built-in engine
// constants (grWorldViewProj 5, grBones 53, ...). Built-in constants take
// registers from 0 upward and end at or below register 53; the bone palette
// always starts at 53 (three registers a bone) and is read relative to
// a0.x; literal floats are pooled four to a register after the last
// built-in one and defined by def instructions after the version token.
//
// Each call builds from scratch; calls share no state.
#pragma once

#include <cstdint>
#include <vector>

// Built-in constant ids.
enum : uint32_t {
    DX9_CONST_PROJECTION = 0,
    DX9_CONST_VIEW = 1,
    DX9_CONST_VIEW_PROJ = 2,
    DX9_CONST_WORLD = 3,
    DX9_CONST_WORLD_VIEW = 4,
    DX9_CONST_WORLD_VIEW_PROJ = 5,
    DX9_CONST_LIGHT_AMBIENT = 6,
    DX9_CONST_LIGHT_DIR_DIFFUSE0 = 7,
    DX9_CONST_LIGHT_DIR_DIR0 = 15,
    DX9_CONST_LIGHT_PT_DIFFUSE0 = 23,
    DX9_CONST_LIGHT_PT_POS0 = 31,
    DX9_CONST_TEX_TRANS0 = 39,
    DX9_CONST_CAMERA_POSITION = 47,
    DX9_CONST_MODEL_COLOR = 48,
    DX9_CONST_TIME = 49,
    DX9_CONST_HAZE_COLOR = 50,
    DX9_CONST_HAZE_HEIGHT = 51,
    DX9_CONST_HAZE_PARAMS = 52,
    DX9_CONST_BONES = 53,
};

// Options word.
enum : uint32_t {
    DX9_GEN_DIR_LIGHTS_MASK = 0x7,       // bits 0-2
    DX9_GEN_POINT_LIGHTS_SHIFT = 3,      // bits 3-5
    DX9_GEN_FOG_SHIFT = 6,               // bits 6-7: 0 linear, 1 height, 2 none
    DX9_GEN_COLOR0 = 0x100,
    DX9_GEN_COLOR1 = 0x200,
    DX9_GEN_NDOTV = 0x400,
    DX9_GEN_WRAP = 0x800,
    DX9_GEN_HALVE = 0x1000,
};
// Vertex format word.
enum : uint32_t {
    DX9_GEN_FORMAT_POSITION_MASK = 0x400E,
    DX9_GEN_FORMAT_SKINNED = 6,          // position with one blend value
    DX9_GEN_FORMAT_NORMAL = 0x10,
    DX9_GEN_FORMAT_DIFFUSE = 0x40,
    DX9_GEN_FORMAT_SETS_SHIFT = 8,       // bits 8-11
    DX9_GEN_FORMAT_TANGENT = 0x10000,
    DX9_GEN_FORMAT_BINORMAL = 0x20000,
    DX9_GEN_FORMAT_PACKED_FRAME = 0x40000,
};
// Stage word.
enum : uint32_t {
    DX9_STAGE_EMPTY = 0xFFFFFFFFu,
    DX9_STAGE_SOURCE_MASK = 0xF,         // 0-7 set, 8 view, 9 half, 10 light 0, 11 normal, 12 position, 13 depth
    DX9_STAGE_SPACE_SHIFT = 4,           // 0 object, 1 tangent, 2 eye, 3 world
    DX9_STAGE_PROJECTED = 0x100,
    DX9_STAGE_THREE = 0x200,
    DX9_STAGE_SCREEN = 0x400,
    DX9_STAGE_REFLECT = 0x2000,
    DX9_STAGE_MATRIX2 = 0x8000,
    DX9_STAGE_MATRIX3 = 0x10000,
    DX9_STAGE_TO_COLOR = 0x20000,
    DX9_STAGE_WYZX = 0x40000,
    DX9_STAGE_DEPTH = 13,                // the whole word: clip-space depth, object space
};

struct Dx9ShaderGenConstant {
    uint32_t id;
    uint32_t registers;   // first register | count << 16
};

// Builds the program into tokens (cleared first) and its constants into map
// (cleared first). stageCount is at most 8; boneCount sizes grBones.
void Dx9ShaderGenBuild(std::vector<uint32_t>* tokens, std::vector<Dx9ShaderGenConstant>* map, uint32_t options,
                       uint32_t format, uint32_t stageCount, const uint32_t* stages, uint32_t boneCount);
