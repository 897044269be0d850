// DxEnum: one adapter record per display adapter of the Direct3D 8 run
// time (capability flags, compatibility flags, video memory), built when the
// run time loads, and the capability and display-mode queries of the
// engine (opcodes 26 and 27).
#pragma once

#include <cstdint>

struct DdiQueryCaps;
struct DdiGetDisplayMode;

struct DxAdapter {
    uint32_t ordinal;
    uint32_t compatFlags;
    uint32_t deviceType;     // 1: hardware
    uint32_t capsFlags;      // device state 18
    uint32_t deviceId;       // state 16
    uint32_t vendorId;       // state 17
    uint32_t userClipPlanes;
    uint32_t vertexShaderWord;   // 128 with vertex shaders
    uint32_t quality1;       // state 19
    uint32_t quality2;       // state 20
    uint32_t pixelShaderVersion;
    uint32_t textureStages;
    char16_t vendorName[32];
    uint32_t videoMemory;    // bytes; state 23
};

// Capability flags of an adapter.
enum : uint32_t {
    DX_CAPS_CUBE_MIP = 0x1,
    DX_CAPS_ANISOTROPY = 0x2,
    DX_CAPS_MIP_LINEAR = 0x4,
    DX_CAPS_GAMMA = 0x8,
    DX_CAPS_HAL = 0x10,
    DX_CAPS_HW_RASTER = 0x20,
    DX_CAPS_HW_TNL = 0x40,
    DX_CAPS_ALWAYS = 0x80,
    DX_CAPS_MSAA2 = 0x100,
    DX_CAPS_MSAA3 = 0x200,
    DX_CAPS_MSAA4 = 0x400,
    DX_CAPS_ANY_TEXTURE_SIZE = 0x800,
    DX_CAPS_PIXEL_SHADERS = 0x1000,
    DX_CAPS_VERTEX_SHADERS_TOO = 0x80000,
    DX_CAPS_VERTEX_SHADERS = 0x100000,
    DX_CAPS_UBYTE4 = 0x200000,
    DX_CAPS_WINDOWED = 0x400000,
};

// Enumerates the adapters of the loaded run time (the Direct3D object is
// required), replacing the records.
void DxEnumAdapters();
// Drops the records (the run time is unloading).
void DxEnumFree();
// Copies adapter `index`; false past the end.
bool DxEnumGetAdapter(uint32_t index, DxAdapter* out);
// Opcode 26: 5 without Direct3D, 4 past the last adapter, else 0 with the
// description (cut to the capacity), the capability word and the memory.
uint32_t DxEnumQueryCaps(const DdiQueryCaps* record);
// Opcode 27: 5 without Direct3D, 4 for a bad adapter, 6 past the last
// mode, else 0.
uint32_t DxEnumGetDisplayMode(const DdiGetDisplayMode* record);

// Video memory of an adapter: the DirectX diagnostic provider's figure,
// else DirectDraw's local video memory, else 0. Computed once per adapter
// and process.
uint32_t DxEnumVideoMemory(uint32_t ordinal);
// Forgets the computed video-memory figures (tests).
void DxEnumTestForgetVideoMemory();
