// TrnMat: the material of a textured chunk. The display mode chooses what a
// chunk's layers (the blend atlas slots of a blended chunk, the baked colour
// texture of a baked one) are combined with: 0 and 2 the light texture (the
// plain look), 1 the overlay texture, 3 the solid texture, 4 the plain look
// drawn the simplest way. The plain look prefers the program material (a
// shader model 1.1 pixel program, TrnMatData), then for a blended chunk the
// four-stage material (atlas three times, then the light texture) and last
// the atlas alone; a baked chunk falls back to its colour texture alone. The
// program and four-stage materials are probed once per terrain: the first
// one made is offered to the device (GrDevicePrepareMaterial), and a kind
// the device refuses is released and never made again for that terrain. A
// device without the materials capability (bit 7) draws the plain look
// through the built-in definitions (AMAT images, TrnMatData), and so does
// display mode 4, with a second pass.
//
// The shiny variant of display mode 0 (a chunk whose lowest point is not
// above the shiny height) adds a reflection of the map's cube map in a
// second pass: with a texture detail above 2 the bump-reflective material
// (the shiny texture bends the normal), else or when that cannot be made
// the reflective one, and last the plain look.
//
// The terrain also sets shader constants: its shiny constants and the light
// constants the map's other materials read.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

struct ITerrain;
struct TrnChunkRec;
struct TrnTexState;

// The probed material states (TrnTexState::matState).
enum : uint32_t {
    TRN_MAT_UNTRIED = 0x1,
    TRN_MAT_ACCEPTED = 0x2,
    TRN_MAT_STATE_BLENDED_PROGRAM = 0,
    TRN_MAT_STATE_BLENDED_STAGES = 1,
    TRN_MAT_STATE_BAKED_PROGRAM = 2,
};

// Sampler flags of the stages.
enum : uint32_t {
    TRN_MAT_SAMPLER_LOW = 384,        // layer stages at a texture detail below 3
    TRN_MAT_SAMPLER_HIGH = 8576,      // layer stages at a texture detail of 3 or more
    TRN_MAT_LIGHT_PROGRAM = 384,      // the light stage of a program material
    TRN_MAT_LIGHT_STAGES = 0,         // the light stage of the four-stage material
    TRN_MAT_OVERLAY = 2432,
    TRN_MAT_SOLID = 4194688,
    TRN_MAT_ATLAS_ONLY_BITS = 0x62,   // added to the layer flags of the atlas-alone material
};

// Creation flags of the program materials: lit (0x1000000: the engine's
// lights give the plain look's two colour inputs) with both light outputs
// (0x400): k1 the lights' diffuse sum plus the ambient colour, k2 the
// ambient colour alone. Without the second output k2 is black and the
// light texture's full darkness (a baked shadow) draws the ground black
// instead of in the ambient light.
constexpr uint32_t TRN_MAT_LIT = 0x1000000 | 0x400;

// Capability bits of the device's state 18 that the choice reads.
enum : uint32_t {
    TRN_MAT_CAP_MATERIALS = 0x80,
    TRN_MAT_CAP_PIXEL = 0x1000,
    TRN_MAT_CAP_PROGRAMS = 0x80000,
    TRN_MAT_CAP_VERTEX = 0x100000,
};

// Which material a chunk got.
enum TrnMatForm : uint32_t {
    TRN_MAT_FORM_NONE = 0,
    TRN_MAT_FORM_PROGRAM,        // the plain look's pixel program (layers, light)
    TRN_MAT_FORM_FOUR_STAGE,     // atlas x 3 + light {0, 7, 7, 7}
    TRN_MAT_FORM_ATLAS,          // atlas x 3 {0, 7, 7}
    TRN_MAT_FORM_COLOUR,         // the baked colour texture alone {0}
    TRN_MAT_FORM_OVERLAY,        // display mode 1: {0, 7, 7, 3} or {0, 3}
    TRN_MAT_FORM_SOLID,          // display mode 3: {0, 7, 7, 13} or {0, 13}
    TRN_MAT_FORM_BUILTIN,        // the plain look's built-in definition
    TRN_MAT_FORM_HALF,           // display mode 4: the built-in plain look, then 0.5 laid over
    TRN_MAT_FORM_REFLECT,        // the plain pass, then the cube map reflected
    TRN_MAT_FORM_BUMP,           // the plain pass, then the cube map reflected about the shiny texture
};

// The stage operation codes (the graphics engine's blend modes): the first
// layer as it is (0), the next laid over by its alpha (7), the overlay added
// (3), the solid texture multiplied (13) in its own pass (its sampler flags
// start one). The light texture is laid over by its alpha as well: its
// colour is the shadow colour and its alpha the darkness, so the layers go
// towards the shadow colour as the ground darkens. (The engine's code 13
// multiplies by the texture's colour, which would draw the lit ground in
// the shadow colour, black by default, everywhere.) The reflection pass is
// added to the plain pass (frame-buffer blend 3).
enum : uint32_t {
    TRN_MAT_OP_FIRST = 0,
    TRN_MAT_OP_OVERLAY = 3,
    TRN_MAT_OP_LAY_OVER = 7,
    TRN_MAT_OP_LIGHT = 7,
    TRN_MAT_OP_SOLID = 13,
    TRN_MAT_BLEND_REFLECTION = 3,
};

// The default shiny texture (ARGB) made for the bump-reflective material
// while none is set: bytes 255, 0, 0, 255 (blue first) on the blended path,
// 255, 128, 128, 255 on the baked one.
enum : uint32_t {
    TRN_MAT_SHINY_BLENDED = 0xFF0000FFu,
    TRN_MAT_SHINY_BAKED = 0xFF8080FFu,
};

// What a chunk's material was made of: its form, the textures of all its
// passes, their operation codes (stage forms), sampler flags and texture
// coordinate sets; for the program forms the pixel program of the first
// pass and, with a reflection, the second pass's programs and the first
// pass's texture count; for a built-in definition its image.
struct TrnMatStages {
    TrnMatForm form;
    uint32_t count;
    HGrTexture textures[8];
    uint32_t ops[8];
    uint32_t flags[8];
    uint32_t coords[8];
    const struct TrnMatProgramBlob* program;
    uint32_t firstCount;
    const struct TrnMatProgramBlob* secondPixel;
    const struct TrnMatProgramBlob* secondVertex;
    const struct TrnMatProgramBlob* builtin;
};

// Whether the shiny variant applies to a chunk: a non-zero shiny strength
// and the chunk's lowest point (its largest height, negated) not above the
// shiny height.
bool TrnMatShinyApplies(const TrnTexState* tex, const TrnChunkRec* chunk);
// The material of a blended chunk (its layers from the atlas texture) with
// its light texture, or null without a device; made (optional) tells what
// the returned material is made of.
HGrMaterial TrnMatBlended(ITerrain* terrain, TrnChunkRec* chunk, HGrTexture light, TrnMatStages* made);
// The material of a baked chunk with its colour and light textures.
HGrMaterial TrnMatBaked(ITerrain* terrain, TrnChunkRec* chunk, HGrTexture colour, HGrTexture light,
                        TrnMatStages* made);

// Sets "trnShinyScale" (1/scale in all four, 0 for scale 0),
// "trnShinyStrength", "trnShinyHeight" (-1/(2 height), 0, 0, 0), "trnNScale",
// "trnConst0" (1, 0, 0, 0) and "trnShinyStep" (-0.472, 17.857141, -2, 3) on
// the current device.
void TrnMatSetShinyConstants(const TrnTexState* tex);
// The light constants of the map's materials: colours are bytes stored blue,
// green, red. "lightAmbient" = (A, 1) with A = ambient x scale / 255;
// "lightDiffusePlusAmbient" = (min(1, intensity x direction z x sun / 255 +
// A), 1) per channel.
void TrnTexSetLightConstants(const uint8_t sunBgr[3], float intensity, const uint8_t ambientBgr[3],
                             float ambientScale, const float direction[3]);
// How many constant registers have been looked up by name (each name once).
uint32_t TrnMatConstLookups();
