// Dx9ShaderBinary: chunk programs, the shader objects of material
// definitions that carry compiled Direct3D 9 shaders in a "DX9S" chunk.
//
// The chunk is downloaded data: before anything is made from it the whole
// chunk is checked (every range wholly inside it, names terminated, record
// lengths, tags, indices, state lists with defaults, well-formed token
// streams). A chunk that fails logs "Invalid shader data for %u." and the
// program stays without passes, so the definition falls back to its
// texture-stage program.
//
// Chunk layout (little-endian; every offset is signed and relative to its
// own field; arrays of records are arrays of such offsets):
//   header: u32 not read, u32 size (the chunk ends at +8 + size), u32
//     texture count, i32 texture array, u32 shader count, i32 shader array
//     (Dx9ShaderRecord), u32 technique count, i32 technique array;
//   texture: u32 value, u32 sampler-list word count, i32 sampler list
//     (mask, then a value per set bit);
//   technique: "TECH", u32, i32 name, u32, u32 pass count, i32 pass array,
//     u16 lowest vertex shader version, u16 lowest pixel shader version;
//   pass: "PASS", u32, u32 render-list word count, i32 render list (two
//     masks, values), u32 pass texture count, i32 texture indices, u32 pixel
//     shader index, u32 vertex shader index (at or past the shader count:
//     generated), u32 stage count (0-7), i32 stage words, i32 stage texture
//     references, u32 pass state word, u32 pass flags (bits 0-1 cull, 7-9
//     fog colour).
//
// Runs on the back end's one thread.
#pragma once

#include <cstdint>

class Dx9ShaderObject;
struct Dx9Device;

constexpr uint32_t DX9_CHUNK_TAG = 0x53395844;        // "DX9S"
constexpr uint32_t DX9_CHUNK_TECH_TAG = 0x48434554;   // "TECH"
constexpr uint32_t DX9_CHUNK_PASS_TAG = 0x53534150;   // "PASS"

// Whether the chunk (its first byte; the size word at +4 gives its end) is
// sound in every range and record (see above).
bool Dx9ChunkValidate(const uint8_t* chunk);

// The technique a device picks from a valid chunk: the first compatible one
// whose level the quality allows ('h' 3, 'm' 2, 'l' 1; another first letter
// is taken at once with "Invalid shader technique name for %u."), else the
// last compatible one; -1 for none or quality 0. Versions are major << 8 |
// minor.
int32_t Dx9ChunkChooseTechnique(const uint8_t* chunk, uint32_t quality, uint32_t vertexVersion,
                                uint32_t pixelVersion, uint32_t definitionId);

// The chunk program of a file-form definition (never null; without a valid
// chunk or technique it has no passes).
Dx9ShaderObject* Dx9ChunkProgramCreate(Dx9Device* dev, uint32_t definitionId);

// Applies a pass's render-state list (null: none) with the cull mode
// (0xFFFFFFFF: none) and, when the device has fog on, the fog colour folded
// in: states the list leaves out go back to their defaults, and the cull
// mode and fog colour reach the device only when they change (with fog off
// the colour last set stays).
void Dx9ApplyPassRenderStates(Dx9Device* dev, const uint32_t* list, uint32_t cullMode, uint32_t fogColour);

// Tests: the cull mode, the pass texture values and the sampler-state words
// of a program's pass (null past its passes).
struct Dx9ChunkPassView {
    uint32_t cullMode;
    uint32_t pixelRecord, vertexRecord, stateWord;
    const uint32_t* textures;
    uint32_t textureCount;
    const uint32_t* transforms;
    const uint32_t* samplerWords;   // [n, n offsets, lists]
    int32_t technique;
};
bool Dx9ChunkProgramPass(Dx9ShaderObject* program, uint32_t pass, Dx9ChunkPassView* view);
