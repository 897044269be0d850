// GrStage: the blend modes, the layer record and the compiler that turns a
// material's layers (a texture op and layer flags each) into passes of layer
// records for fixed-function texture stages.
//
// A back end asks for one pass at a time with a record limit per pass and
// lowers the limit when its device rejects a pass; GrStageCompile therefore
// recomputes every pass before the wanted one under the limits recorded for
// them, so earlier passes always come out the same.
#pragma once

#include <cstdint>

// Blend modes 0..23 (a layer's texture op, a stage's colour or alpha
// operation, a pass's frame-buffer blend); 24 ends a pass in the alpha field.
constexpr uint32_t GR_BLEND_MODE_COUNT = 24;
constexpr uint32_t GR_BLEND_END = 24;
constexpr uint32_t GR_BLEND_NONE = 24;       // converse of a mode that has none
constexpr uint32_t GR_BLEND_KEEP = 16;       // the current result passes through
constexpr uint32_t GR_BLEND_BUMP = 23;       // bump-environment map

// Argument flags (word 0 of a layer record).
enum : uint32_t {
    GR_ARG_COLOUR_TEXTURE = 0x1,
    GR_ARG_ALPHA_TEXTURE = 0x2,
    GR_ARG_COLOUR_CONSTANT = 0x4,
    GR_ARG_ALPHA_CONSTANT = 0x8,
    GR_ARG_COLOUR_VERTEX = 0x10,
    GR_ARG_ALPHA_VERTEX = 0x20,
    GR_ARG_COLOUR_COMPLEMENT = 0x40,
    GR_ARG_ALPHA_COMPLEMENT = 0x80,
    GR_ARG2_COLOUR_CONSTANT = 0x100,
    GR_ARG2_ALPHA_CONSTANT = 0x200,
    GR_ARG2_COLOUR_VERTEX = 0x400,
    GR_ARG2_ALPHA_VERTEX = 0x800,
    GR_ARG2_COLOUR_COMPLEMENT = 0x1000,
    GR_ARG2_ALPHA_COMPLEMENT = 0x2000,
};

// Layer flags (word 3 of a layer record and the per-layer creation flags).
enum : uint32_t {
    GR_LAYER_ADD = 0x1,                 // combine with mode 3
    GR_LAYER_MODULATE = 0x2,            // combine with mode 13
    GR_LAYER_MODULATE2X = 0x4,          // combine with mode 14
    GR_LAYER_CONSTANT_COLOUR = 0x8,
    GR_LAYER_CONSTANT_ALPHA = 0x10,
    GR_LAYER_VERTEX_COLOUR = 0x20,
    GR_LAYER_VERTEX_ALPHA = 0x40,
    GR_LAYER_CLAMP_U = 0x80,
    GR_LAYER_CLAMP_V = 0x100,
    GR_LAYER_TRANSFORM = 0x800,
    GR_LAYER_PROJECTED = 0x1000,
    GR_LAYER_STRICT_ALPHA = 0x40000,
    GR_LAYER_CARRIED = 0x80000,         // carried into every later record
    GR_LAYER_TEXTURE_ALPHA = 0x100000,  // combine with mode 7 and the constant colour
    GR_LAYER_NO_TEXTURE = 0x200000,
    GR_LAYER_NEW_PASS = 0x400000,       // starts a pass drawn as wireframe
    GR_LAYER_BUMP = 0x800000,
    GR_LAYER_GENERATED = 0x1000000,     // negative coordinate source
};
constexpr uint32_t GR_LAYER_COMBINE_MASK = GR_LAYER_ADD | GR_LAYER_MODULATE | GR_LAYER_MODULATE2X;
constexpr uint32_t GR_LAYER_SOURCE_MASK =
    GR_LAYER_CONSTANT_COLOUR | GR_LAYER_CONSTANT_ALPHA | GR_LAYER_VERTEX_COLOUR | GR_LAYER_VERTEX_ALPHA;

// Coordinate source of a record without a texture.
constexpr int32_t GR_COORD_NONE = 0x7FFFFFFF;

// One texture stage of a pass, or (alpha mode 24) the pass's frame-buffer
// blend; 36 bytes, the unit the back ends receive.
struct GrLayerRecord {
    uint32_t argFlags;
    uint32_t colourMode;
    uint32_t alphaMode;
    uint32_t layerFlags;
    int32_t texture;         // collage index, -1 none
    int32_t coordSource;     // set >= 0, -1 position, -2 normal, -3 reflection; GR_COORD_NONE
    int32_t transform;       // -1 none
    int32_t pixelProgram;    // kind 9 id, -1 none
    int32_t vertexProgram;   // kind 10 id, -1 none
};
static_assert(sizeof(GrLayerRecord) == 36);

// The mode that gives the same result with the operands exchanged
// (GR_BLEND_NONE for 15 and above).
uint32_t GrStageConverse(uint32_t mode);
// Modes 3, 4, 6, 13 chain; 3 and 13 commute.
bool GrStageIsChainable(uint32_t mode);
bool GrStageIsCommutative(uint32_t mode);
// m >= 16, converse(m) >= 16 (none included), 11 or 12.
bool GrStageIsAlphaCoupled(uint32_t mode);
// Whether the mode has a texture-stage operation.
bool GrStageHasStageOp(uint32_t mode);
// The combine mode of layer flags: 3, 7, 13, 14 or GR_BLEND_NONE.
uint32_t GrStageCombineMode(uint32_t layerFlags);

// Compiles pass `pass` of n layers (ops 0..15): limits[k] is the most
// records pass k may hold, terminator included; for k < pass it must be the
// count pass k came out with before (asserted), limits[pass] is replaced by
// the count written. Writes words 1..4 and 7 of the pass's records (word 4:
// the layer index, -1 none) and sets *lastPass when it is the final pass.
// False (nothing written) when the layers end before the wanted pass.
bool GrStageCompile(uint32_t n, const uint32_t* ops, const uint32_t* layerFlags, uint32_t pass, uint32_t* limits,
                    GrLayerRecord* records, uint32_t* lastPass);

// Completes count compiled records: argument flags and modes from the layer
// flags; words 7 and 8 -1; records without a texture get coordinate source
// GR_COORD_NONE and transform -1. The caller fills in the coordinate source,
// texture and transform of the textured records (word 4 holds the layer).
void GrStageComplete(GrLayerRecord* records, uint32_t count);
