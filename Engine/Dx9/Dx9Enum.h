// Dx9Enum: the adapter table of the Direct3D 9 run time (capability flags,
// compatibility flags, multisampling, video memory), built when the run time
// loads, and the adapter-description and display-mode queries of the engine
// (opcodes 26 and 27). The video-memory figure and the ANSI-to-wide copy are
// shared with the Direct3D 8 back end.
#pragma once

#include <cstddef>
#include <cstdint>

struct DdiQueryCaps;
struct DdiGetDisplayMode;
class IHostDirect3D9;

struct Dx9AdapterInfo {
    uint32_t ordinal;
    uint32_t compatFlags;
    uint32_t deviceType;            // always 1, the HAL device
    uint32_t capsFlags;             // setting 18
    uint32_t deviceId, vendorId;
    uint32_t userClipPlanes;
    uint32_t vertexShaderConstants; // 96..256, 0 without vertex shaders
    uint32_t vertexShaderLimit;     // 128 with vertex shaders
    uint32_t nonMaskable;           // multisampling through the non-maskable type
    const uint32_t* qualityTable;   // non-maskable quality of levels 0-3
    uint32_t quality1, quality2;    // settings 19 and 20
    uint32_t pixelShaderVersion;
    uint32_t textureStages;
    char16_t familyName[32];
    uint32_t vertexShaderVersion;
    uint32_t videoMemory;           // bytes
};

// Capability flags of an adapter.
enum : uint32_t {
    DX9_CAPS_CUBE_MIP = 0x1,
    DX9_CAPS_ANISOTROPY = 0x2,
    DX9_CAPS_MIP_LINEAR = 0x4,
    DX9_CAPS_GAMMA = 0x8,
    DX9_CAPS_HAL = 0x10,
    DX9_CAPS_HW_RASTER = 0x20,
    DX9_CAPS_HW_TNL = 0x40,
    DX9_CAPS_MSAA1 = 0x100,
    DX9_CAPS_MSAA2 = 0x200,
    DX9_CAPS_MSAA3 = 0x400,
    DX9_CAPS_ANY_TEXTURE_SIZE = 0x800,
    DX9_CAPS_PS11 = 0x1000,
    DX9_CAPS_PS14 = 0x2000,
    DX9_CAPS_PS20 = 0x4000,
    DX9_CAPS_REFERENCE = 0x8000,
    DX9_CAPS_VS_CONSTANTS = 0x80000,
    DX9_CAPS_VS11 = 0x100000,
    DX9_CAPS_ALWAYS = 0x400000,
};

// Rebuilds the table from the Direct3D object (required).
void Dx9EnumAdapters(IHostDirect3D9* d3d);
// Drops the table (the run time is unloading).
void Dx9EnumFree();
// Copies adapter `index`; false past the table.
bool Dx9EnumGetAdapter(uint32_t index, Dx9AdapterInfo* out);
// Opcode 26: 5 without Direct3D, 4 past the table, else 0 with the
// description (cut to the capacity), the capability flags and the memory.
uint32_t Dx9EnumDescribeAdapter(const DdiQueryCaps* record);
// Opcode 27: 5 without Direct3D, 4 for a bad adapter, 6 past the last
// X8R8G8B8 mode, else 0.
uint32_t Dx9EnumGetMode(const DdiGetDisplayMode* record);

// Video memory of an adapter: the DirectX diagnostic provider's figure,
// else DirectDraw's local video memory, else 0. Computed once per adapter
// and process.
uint32_t Dx9EnumVideoMemory(uint32_t ordinal);
// Forgets the computed video-memory figures (tests).
void Dx9EnumTestForgetVideoMemory();
// Copies ANSI text into a wide buffer of `capacity` characters, cut and
// terminated; nothing for no buffer or no capacity.
void Dx9EnumToWide(const char* text, char16_t* out, uint32_t capacity);
// Answers a capability query (opcode 26) of either run time: the adapter's
// description when the caller wants a name (`description` of `size` bytes,
// null when the run time could not give it: the name is then empty), its
// capability flags and video memory.
uint32_t Dx9EnumAnswerCaps(const DdiQueryCaps* record, char* description, size_t size, uint32_t capsFlags,
                           uint32_t videoMemory);
