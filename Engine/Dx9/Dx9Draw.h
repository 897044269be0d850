// Dx9Draw: draw batches of the Direct3D 9 back end. A batch (opcode 21)
// carries program (25), material (22) and draw (23 dynamic geometry, 24
// geosets) records. The draws become an item list in which, within each
// layer, up to three vertex formats are grouped; every run of items with
// one program record is then drawn once per pass of the program, each item
// with its lights, the engine's built-in shader constants, depth and colour
// states and buffers. Every state, constant and binding goes to the device
// only when it changes.
//
// Runs on the back end's one thread.
#pragma once

#include <cstdint>

#include "Engine/Dx9/Dx9Buffer.h"

struct Dx9Device;
struct DdiDrawBatch;
struct DdiDraw;
struct DdiSetMaterial;
struct DdiSetTextures;

// The draw-state cache of a device (reset after every create and reset).
struct Dx9DrawCache {
    float camera[4];
    const DdiSetTextures* material;   // the material of the last material set-up
    uint32_t materialPass;            // and its pass
    uint32_t colourWrite;
    uint32_t textureFactor;
    uint32_t depthBias;               // float bits
    uint32_t depthFunc, depthWrite, depthEnable;
    uint32_t transformId;             // last transform word, 0xFFFFFFFF none
    uint32_t ambient;                 // last AMBIENT set
    float ambientSum[4];
    uint32_t dirCount, dirLights[8];
    uint32_t pointCount, pointLights[8];
    float view[16], projection[16], viewProj[16];
    uint32_t drawBits;                // fog (0x100) and multisample (0x200) bits last set
    const DdiSetMaterial* program;
    Dx9BufferBinding binding;
    int32_t registers[54];            // the pass's built-in constant register words, -1 unused
};

// The built-in constant ids the draw code uploads.
enum : uint32_t {
    DX9_C_PROJECTION = 0,
    DX9_C_VIEW = 1,
    DX9_C_VIEW_PROJ = 2,
    DX9_C_WORLD = 3,
    DX9_C_WORLD_VIEW = 4,
    DX9_C_WORLD_VIEW_PROJ = 5,
    DX9_C_LIGHT_AMBIENT = 6,
    DX9_C_LIGHT_DIR_DIFFUSE = 7,
    DX9_C_LIGHT_DIR_DIR = 15,
    DX9_C_LIGHT_PT_DIFFUSE = 23,
    DX9_C_LIGHT_PT_POS = 31,
    DX9_C_TEX_TRANS = 39,
    DX9_C_CAMERA_POSITION = 47,
    DX9_C_MODEL_COLOR = 48,
    DX9_C_TIME = 49,
    DX9_C_HAZE_COLOR = 50,
    DX9_C_HAZE_HEIGHT = 51,
    DX9_C_HAZE_PARAMS = 52,
    DX9_C_BONES = 53,
};

// 0; 2 when the device is lost; 3 when a driver error was met (the walk
// ends and everything is unbound).
uint32_t Dx9DrawRun(Dx9Device* dev, const DdiDrawBatch* batch);
// The draw-state cache back to its defaults.
void Dx9DrawResetCache(Dx9Device* dev);

// The item order of a batch: the draw records in drawing order (tests).
struct Dx9DrawOrderEntry {
    const DdiDraw* draw;
    uint32_t code;   // vertex format code
};
void Dx9DrawBuildOrder(Dx9Device* dev, const DdiDrawBatch* batch, Dx9DrawOrderEntry* out, uint32_t* count,
                       uint32_t capacity);

// Lights of a draw: up to 8 directional (none with draw flag 0x1000) and 8
// point lights of the mask, lowest bit first; every light of the mask adds
// its ambient colour.
void Dx9DrawSelectLights(Dx9Device* dev, uint32_t mask, uint32_t drawFlags);

// "grTime": seconds within an 8-hour cycle of the system clock.
float Dx9DrawTimeSeconds();

// Uploads: one register (cached registers 0-52 compared bit for bit), and
// a register word (first | count << 16).
void Dx9DrawSetConstant(Dx9Device* dev, uint32_t reg, const float value[4]);
void Dx9DrawSetConstants(Dx9Device* dev, uint32_t word, const float* values);

// 4 x 4 matrices, row-major (row-vector convention).
void Dx9MatMultiply(float out[16], const float a[16], const float b[16]);
// The cofactor inverse; all zeros when the determinant's magnitude is not
// above 1e-8 (mirrored matrices, whose determinant is negative, invert).
void Dx9MatInvert(float out[16], const float m[16]);
void Dx9MatTranspose(float out[16], const float m[16]);
// The projection with its near plane replaced by `plane` (given in world
// space) for the view.
void Dx9MatObliqueClip(float projection[16], const float view[16], const float plane[4]);
void Dx9Vec4Scale(float out[4], const float v[4], float s);
