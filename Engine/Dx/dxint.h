// Internals of the Direct3D 8 back end shared by its modules: the device
// record, the result check and the handlers the command loop dispatches to.
#pragma once

#include <cstdint>

#include "Engine/Dx/DxEnum.h"
#include "Host/Gfx/HostD3dTypes.h"

class IHostDevice8;
struct GrDdiServiceTable;
struct DdiSetLight;

constexpr uint32_t DX_LIGHT_COUNT = 32;

// The per-device record, from opcode 12 to opcode 5.
struct DxDevice {
    uint32_t clipPlaneCount;
    uint32_t slot;
    DxAdapter adapter;
    IHostDevice8* device;          // null until the first reset
    bool resetNeeded;
    bool lost;
    uint32_t frame;
    HostD3dLight8 lights[DX_LIGHT_COUNT];
    uint32_t lightMask;            // lights whose shader constants are current
};

// The engine's service table, copied from the create-device record.
extern GrDdiServiceTable g_dxServices;

// The check of a Direct3D call that must not fail: asserts with
// "!FAILED(result), result = 0x%x", the caller's file and line.
void DxCheckResult(HostHResult result, const char* file, int line);

// Handlers (each returns a DdiResult).
uint32_t DxLightSet(DxDevice* dev, const DdiSetLight* record);
uint32_t DxDevCreate(DxDevice* dev, uint32_t adapter);
uint32_t DxDevDestroy(DxDevice* dev);

// Handlers of the modules built apart (buffers, textures, shaders, drawing,
// performance display); until then placeholders in their own files.
struct DdiDrawBatch;
struct DdiPerfGraph;
struct DdiTouchTextures;
struct DdiUpdateTexture;
uint32_t DxDrawBatch(DxDevice* dev, const DdiDrawBatch* record);
void DxBufferFree(DxDevice* dev, uint32_t kind, uint32_t id);
void DxPerfHudRelease(DxDevice* dev, uint32_t graphId);
uint32_t DxPerfHudAddValues(DxDevice* dev, const DdiPerfGraph* record);
void DxShadRelease(DxDevice* dev, uint32_t kind, uint32_t id);
void DxShadReleaseVertexShaders(DxDevice* dev, uint32_t id);
uint32_t DxShadPrepareMaterial(DxDevice* dev, uint32_t definitionId);
void DxTexRelease(DxDevice* dev, uint32_t textureId);
void DxTexMarkUsedList(DxDevice* dev, const DdiTouchTextures* record);
uint32_t DxTexUpdate(DxDevice* dev, const DdiUpdateTexture* record);

// Entries of the slot table (tests).
uint32_t DxDdiSlotCount();
