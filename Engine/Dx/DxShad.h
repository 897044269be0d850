// DxShad: the Direct3D 8 back end's material passes, state records, pixel
// and vertex shaders and shader constants.
//
// Material passes. Each material definition (kind 8) is compiled pass by
// pass, on first use or on opcode 32, from the layer records the engine
// gives (GrMaterialDefGetPass): layers 0..n-2 become texture stages, layer
// n-1 the frame-buffer blend. A compiled pass is a run of words (blend mode,
// pixel and vertex program ids, pass flags, per-layer coordinate indices,
// transform flags, texture indices, layer flags and texture transforms)
// followed by its state record: per stage a mask of texture-stage states
// and their values, then the render-state masks RS0 and RS1 and their
// values, values highest bit first, states equal to their defaults left
// out (the last stage's mask is always 0, which ends the stage cascade).
// Passes of three layers or more are checked with ValidateDevice and lose a
// layer at a time until the driver accepts them.
//
// State applier. A record is applied against the device state cache: a
// state in the cache but not in the record goes back to its default, a
// state in the record is sent unless the cache holds its value.
//
// Vertex shaders. One vertex shader per 84-byte key (vertex format, light
// counts, haze mode, dual light, far plane, the pass's texture-coordinate
// set-up, vertex program), assembled by DxShadAsm and cached; when the
// driver refuses one, fewer lights are tried. Constants live in a file of
// 96 four-float registers that the draw code and the device fill; each draw
// uploads the registers its shader binds, in runs of consecutive registers,
// sending only what differs from the device's copy.
//
// Everything runs on the back end's one thread.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Engine/Dx/DxShadAsm.h"

struct DxDevice;

constexpr uint32_t DX_SHAD_MAX_PASSES = 8;
constexpr uint32_t DX_SHAD_MAX_LAYERS = 7;
constexpr uint32_t DX_SHAD_STAGES = 7;
constexpr uint32_t DX_SHAD_VS_REGISTERS = 96;
constexpr uint32_t DX_SHAD_PS_REGISTERS = 8;

// Invalid bits of the three kinds of mask.
constexpr uint32_t DX_SHAD_TSS_INVALID = 0xfed09781u;
constexpr uint32_t DX_SHAD_RS0_INVALID = 0xf4a77effu;
constexpr uint32_t DX_SHAD_RS1_INVALID = 0xfe7f7fffu;

// Words of a compiled pass before its per-layer arrays.
enum : uint32_t {
    DX_PASS_BLEND = 0,
    DX_PASS_PIXEL_PROGRAM = 1,
    DX_PASS_VERTEX_PROGRAM = 2,
    DX_PASS_FLAGS = 3,
    DX_PASS_LAYERS = 4,        // then 5 arrays of n words, then the state record
    DX_PASS_HAS_TEXTURE = 0x800,
};

// A material definition's compiled passes.
struct DxShadMaterial {
    uint32_t passCount = 0;                         // 0: not compiled to its last pass
    uint32_t layerCount[DX_SHAD_MAX_PASSES] = {};   // per pass (2..7); 0 = not compiled
    uint32_t offset[DX_SHAD_MAX_PASSES] = {};
    std::vector<uint32_t> words;
};

// A vertex shader of one key.
struct DxVertexShader {
    std::vector<DxShadBinding> bindings;   // sorted by register
    uint32_t groupMask = 0;
    uint32_t handle = 0;                   // 0: creation failed
    DxShadKey key{};
    std::vector<uint32_t> tokens;
};

// The shader state of a device.
struct DxShadState {
    // The device state cache: a set bit means the device holds the cached
    // value, a clear bit the default.
    uint32_t stageMask[DX_SHAD_STAGES] = {};
    uint32_t stage[DX_SHAD_STAGES][32] = {};
    uint32_t renderMask[2] = {};
    uint32_t render[64] = {};
    uint32_t fogColour = 0;
    bool fogColourKnown = false;
    // Pixel shaders by program id, their bindings, the one set.
    std::vector<uint32_t> pixelShaders;
    std::vector<std::vector<DxShadBinding>> pixelBindings;
    uint32_t pixelShader = 0;
    float psConstants[DX_SHAD_PS_REGISTERS][4] = {};
    uint32_t psKnown = 0;   // bit r: the device holds psConstants[r]
    std::vector<DxShadMaterial> materials;
    // Vertex shaders by key hash and by program id hash.
    std::unordered_multimap<uint32_t, DxVertexShader*> byKey;
    std::unordered_multimap<uint32_t, DxVertexShader*> byProgram;
    // The constant register file and the device's copy of it.
    std::vector<std::array<float, 4>> constants;
    float vsDevice[DX_SHAD_VS_REGISTERS][4] = {};
    bool vsKnown[DX_SHAD_VS_REGISTERS] = {};
    bool shaderMode = false;   // state 14 with vertex-shader support
};

// What a pass set-up gives the draw code.
struct DxShadPassInfo {
    uint32_t layerCount = 0;
    const uint32_t* textures = nullptr;     // per layer: collage index, -1 none
    const uint32_t* layerFlags = nullptr;
    const uint32_t* transforms = nullptr;   // per layer: texture transform, -1 none
    uint32_t passFlags = 0;                 // DX_PASS_HAS_TEXTURE
    uint32_t vertexProgram = 0xFFFFFFFFu;
    bool last = false;
};

// The device's shader state (made on first use).
DxShadState* DxShadStateOf(DxDevice* dev);

// Opcode 32: 4 without a device, 2 while lost, 0 compiled, 7 failed.
uint32_t DxShadPrepareMaterial(DxDevice* dev, uint32_t definitionId);
// Compiles the pass when needed and applies it: false when it cannot be
// compiled or applied (a compile failure clears the entry).
bool DxShadGetPass(DxDevice* dev, uint32_t definitionId, uint32_t pass, bool vertexShader, DxShadPassInfo* info);
// The compiled pass's per-layer coordinate indices and transform flags.
void DxShadGetPassTexCoords(DxDevice* dev, uint32_t definitionId, uint32_t pass, uint32_t layerCount,
                            const uint32_t** indices, const uint32_t** transformFlags);
// The layer flags of the pass's last layer.
uint32_t DxShadGetPassLastFlags(DxDevice* dev, uint32_t definitionId, uint32_t pass);
// Applies a state record of `stages` stage masks (null material: the
// record is no pass's). 1, or 0 on an invalid mask, a vertex-shader flag
// without vertex shaders, or a failed pixel shader.
uint32_t DxShadApplyState(DxDevice* dev, const DxShadMaterial* material, uint32_t pass, uint32_t stages,
                          const uint32_t* record, const uint32_t* end, bool vertexShader);
// Applies the built-in default record.
void DxShadResetState(DxDevice* dev);
// After a device reset: the state cache and the constant register file.
void DxShadReset(DxDevice* dev);
// Opcode 28 kinds 8 (material) and 9 (pixel program).
void DxShadRelease(DxDevice* dev, uint32_t kind, uint32_t id);
// Every pixel and vertex shader, before resets, at destroy and on a
// shader-mode change; they are made again on their next use.
void DxShadReleaseAll(DxDevice* dev);
// Destroy: everything, the state included.
void DxShadDestroy(DxDevice* dev);
// The shader-mode change of a settings apply (state 14).
void DxShadSetMode(DxDevice* dev, uint32_t state14);

// Compiling (tests): the pass record of n layers for pass p with the
// definition's flags; false when a stage cannot be built.
struct GrLayerRecord;
bool DxShadBuildPassRecord(const DxDevice* dev, const GrLayerRecord* layers, uint32_t n, uint32_t definitionFlags,
                           uint32_t pass, std::vector<uint32_t>* words);

// ---- Vertex shaders and constants ----

// The parts of a draw the vertex-shader key needs.
struct DxShadDrawKey {
    uint32_t fvf = 0;
    uint32_t materialFlags = 0;   // the material record's definition flags
    bool materialSet = false;
    uint32_t dirLights = 0;
    uint32_t pointLights = 0;
    uint32_t stageCount = 0;      // the pass's layer count - 1
    const uint32_t* texIndices = nullptr;
    const uint32_t* texFlags = nullptr;
    uint32_t vertexProgram = 0xFFFFFFFFu;
};
// The key of a draw.
DxShadKey DxShadMakeKey(const DxDevice* dev, const DxShadDrawKey& draw);
// Finds or builds the shader of the draw's key and sets it when it is not
// the current one (*current: the draw state's shader). False when no
// shader could be created: the draw is skipped. The group mask of the
// shader's constants.
bool DxShadSetVertexShader(DxDevice* dev, DxVertexShader** current, uint32_t* currentHandle,
                           const DxShadDrawKey& draw, uint32_t* groupMask);
// The Direct3D 8 declaration of a vertex format.
std::vector<uint32_t> DxShadBuildDeclaration(uint32_t fvf, bool ubyte4);
// Model overrides: {u32 engine constant id, four floats}, sorted by id.
struct DxShadOverride {
    uint32_t id;
    float value[4];
};
// The four floats of a logical constant.
void DxShadGetConstant(DxDevice* dev, uint32_t id, const DxShadOverride* overrides, uint32_t overrideCount,
                       float out[4]);
void DxShadUploadVertexConstants(DxDevice* dev, const DxVertexShader* shader, const DxShadOverride* overrides,
                                 uint32_t overrideCount);
void DxShadUploadPixelConstants(DxDevice* dev, uint32_t definitionId, uint32_t materialFlags, uint32_t pass,
                                const DxShadOverride* overrides, uint32_t overrideCount);
void DxShadSetConst1(DxDevice* dev, uint32_t reg, const float* value);
void DxShadSetConst3(DxDevice* dev, uint32_t reg, const float* values);
void DxShadSetConst4(DxDevice* dev, uint32_t reg, const float* values);
// The fixed registers 70-74; called by DxShadReset.
void DxShadResetConstants(DxDevice* dev);
// Opcode 28 kind 10: every shader made from the program.
void DxShadReleaseVertexShaders(DxDevice* dev, uint32_t programId);
// Tests: the shaders cached.
uint32_t DxShadVertexShaderCount(DxDevice* dev);
