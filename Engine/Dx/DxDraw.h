// DxDraw: the Direct3D 8 back end's draw batches (opcode 21).
//
// A batch's nested records (textures 22, draws 23 and 24, materials 25)
// become a draw list; inside each group the draws are reordered by vertex
// format (the first three formats each in their own bucket, the others in
// a fourth in arrival order); every pass of a material runs over the run of
// draws that share it; a cache of the device state keeps unchanged states
// from reaching Direct3D; each draw call runs inside a guard that turns a
// fault into a device that needs a reset.
#pragma once

#include <cstdint>

#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Gr/GrMatrix.h"

struct DxDevice;
struct DxVertexShader;
struct DdiDraw;
struct DdiSetMaterial;
struct DdiSetTextures;

// The draw-state cache of a device.
struct DxDrawState {
    uint32_t vertexBlend = 0;
    float camera[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const DdiSetTextures* textures = nullptr;
    uint32_t colorWrite = 0xFFFFFFFFu;       // not set yet
    uint32_t textureFactor = 0xFFFFFFFFu;
    uint32_t zFunc = 4, zWrite = 1, zEnable = 1;
    uint32_t cameraId = 0xFFFFFFFFu;
    uint32_t vertexShaderValue = 0;          // an FVF or a shader handle
    const DdiDraw* draw = nullptr;
    uint32_t dirLights = 0, pointLights = 0;
    uint32_t lighting = 1;
    uint32_t lightEnabled = 0;
    uint32_t drawFlags = 0x100;
    GrMatrix4 view{}, projection{};
    uint32_t pass = 0;
    const DdiSetMaterial* material = nullptr;
    uint32_t stageCount = 0;
    bool shaderPath = false;
    Dx9BufferBinding stream;
    DxVertexShader* shader = nullptr;
    bool worldSet = false;
};

// Back to the template, at each device reset.
void DxDrawResetCache(DxDevice* dev);
// Forgets the value last given to SetVertexShader (the performance display
// drew with its own).
void DxDrawForgetVertexShaderValue(DxDevice* dev);
// Forgets the value last given to SetVertexShader and the stream with its
// stride (every buffer was released).
void DxDrawForgetBuffers(DxDevice* dev);
// Forgets the draw state's vertex shader when it is `shader` (null: any).
void DxDrawForgetVertexShader(DxDevice* dev, const DxVertexShader* shader);
// Frees the draw state (destroy).
void DxDrawDestroy(DxDevice* dev);
// Tests: the mends of outside data log again.
void DxDrawTestForgetLogged();

// Matrices of the draw code (row vectors): the inverse by cofactors (the
// zero matrix when |det| <= 1e-8) and the oblique projection whose near
// plane is the world-space plane.
GrMatrix4 DxDrawInverse(const GrMatrix4& m);
GrMatrix4 DxDrawObliqueProjection(const GrMatrix4& view, const GrMatrix4& projection, const float plane[4]);
