// Adapter profiles: what the Host's Direct3D adapter says it is and can do.
// Stands for the display driver's answers to GetDeviceCaps,
// GetAdapterIdentifier, CheckDeviceFormat, the display-mode enumeration
// and the video-memory figures.
//
// A profile is data: the default profile is what the Host offers; test
// profiles (no shaders, shader model 1.1, two stages, the reference device,
// fabricated chip identities) change a few fields so callers' other
// branches are reachable. The answers do not depend on the machine: the GL
// renderer is logged, never reported, and the GL limits only lower texture
// sizes.
#pragma once

#include "Host/Gfx/HostD3dTypes.h"

#include <cstdint>

struct HostGfxFeatures;

struct HostGfxProfile {
    char name[32];
    uint32_t deviceType;              // HOST_D3DDEVTYPE_HAL or _REF
    uint32_t vertexShaderVersion9;    // token, 0 = none
    uint32_t pixelShaderVersion9;
    uint32_t vertexShaderVersion8;
    uint32_t pixelShaderVersion8;
    uint32_t maxVertexShaderConst;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t maxUserClipPlanes;
    uint64_t videoMemory;             // bytes (HOST_GFX_VIDMEM_MB overrides)
    uint32_t vendorId, deviceId;
    uint64_t driverVersion;           // four 16-bit parts, high to low
    char description[128];
    char driver[64];
    uint32_t refusedFormats[16];      // formats CheckDeviceFormat refuses besides the unavailable ones
    uint32_t refusedCount;
    uint32_t desktopWidth, desktopHeight;   // the headless desktop mode
};

// The named profile, or null. Names: "default", "no-shaders", "sm11",
// "two-stages", "reference-device", "chip-ati-r200", "chip-intel-gma950",
// "chip-nvidia-nv25", "chip-nvidia-old-driver".
const HostGfxProfile* HostGfxProfileFind(const char* name);
// The profile in force: the test's choice, else HOST_GFX_PROFILE, else
// "default" (HOST_GFX_VIDMEM_MB applied). Valid until the next selection.
const HostGfxProfile* HostGfxProfileCurrent();
// Makes `profile` (copied) the one in force; null restores the setting's
// choice. Thread-safe.
void HostGfxProfileSelect(const HostGfxProfile* profile);

// D3DCAPS9 of the profile. `features` (may be null) lowers the texture size
// limits to the GL context's.
void HostGfxProfileCaps9(const HostGfxProfile* profile, const HostGfxFeatures* features, HostD3dCaps9* caps);
// D3DCAPS8 of the profile.
void HostGfxProfileCaps8(const HostGfxProfile* profile, const HostGfxFeatures* features, HostD3dCaps8* caps);
// D3DADAPTER_IDENTIFIER9 / 8 of the profile.
void HostGfxProfileIdentifier9(const HostGfxProfile* profile, HostD3dAdapterIdentifier9* id);
void HostGfxProfileIdentifier8(const HostGfxProfile* profile, HostD3dAdapterIdentifier8* id);

// CheckDeviceFormat: D3D_OK when `format` can be a resource of `type`
// (TEXTURE, CUBETEXTURE, SURFACE) with `usage` (0, RENDERTARGET,
// DEPTHSTENCIL) on this profile, else D3DERR_NOTAVAILABLE. DXT formats need
// S3TC in `features` (null: assumed present).
HostHResult HostGfxProfileCheckFormat(const HostGfxProfile* profile, const HostGfxFeatures* features, uint32_t usage,
                                      uint32_t type, uint32_t format);

// The display modes of `format` (0 = every format, the Direct3D 8 listing):
// the desktop mode and 640×480 … 1920×1080 at 60 Hz, in X8R8G8B8, and with
// `withR5G6B5` the same sizes in R5G6B5. Writes up to `max` and returns how
// many there are.
uint32_t HostGfxProfileModes(const HostGfxProfile* profile, bool withR5G6B5, uint32_t format, HostD3dDisplayMode* out,
                             uint32_t max);
