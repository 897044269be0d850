// Adapter profiles: the default Direct3D 9 and Direct3D 8 capabilities and
// identity, the test profiles, format answers (refused formats are data),
// display modes, and the video-memory setting.
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxTest.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

namespace {

// Checks fixed expected values against what the profile queries return, without creating a device.
// The current profile is shared by the whole test process, so each test begins with
// HostGfxTestReset and then fetches the profile with HostGfxProfileCurrent. Fetched profiles are
// passed to separate fill or check functions for Direct3D 9 and 8 structures, formats and modes. A
// named test profile or an environment setting changes the answers until the next reset, so tests
// that switch profiles also reset at the end.
TEST(GfxProfile, DefaultDirect3D9Caps)
{
    HostGfxTestReset();
    const HostGfxProfile* p = HostGfxProfileCurrent();
    // The name is checked first because every number below holds for this profile only.
    EXPECT_STREQ(p->name, "default");
    HostD3dCaps9 caps {};
    HostGfxProfileCaps9(p, nullptr, &caps);
    EXPECT_EQ(caps.devCaps, 0x80000u | 0x10000u | 0x100000u);
    EXPECT_EQ(caps.caps2, 0x20000u);
    EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0200u);
    EXPECT_EQ(caps.vertexShaderVersion, 0xFFFE0200u);
    EXPECT_EQ(caps.maxVertexShaderConst, 256u);
    EXPECT_EQ(caps.maxTextureBlendStages, 8u);
    EXPECT_EQ(caps.maxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.maxUserClipPlanes, 6u);
    EXPECT_EQ(caps.maxAnisotropy, 1u);
    EXPECT_EQ(caps.deviceType, uint32_t(HOST_D3DDEVTYPE_HAL));
    // What the callers test: no anisotropy, linear and point mips, cube mips, no POW2 rule.
    EXPECT_EQ(caps.textureFilterCaps & HOST_D3DPTFILTERCAPS_MINFANISOTROPIC, 0u);
    EXPECT_NE(caps.textureFilterCaps & HOST_D3DPTFILTERCAPS_MIPFLINEAR, 0u);
    EXPECT_NE(caps.cubeTextureFilterCaps & HOST_D3DPTFILTERCAPS_MIPFPOINT, 0u);
    // Masking with both flags and comparing with 0 requires each of them to be clear.
    EXPECT_EQ(caps.textureCaps & (HOST_D3DPTEXTURECAPS_POW2 | HOST_D3DPTEXTURECAPS_NONPOW2CONDITIONAL), 0u);
    EXPECT_NE(caps.textureCaps & HOST_D3DPTEXTURECAPS_MIPCUBEMAP, 0u);
    EXPECT_EQ(caps.numSimultaneousRTs, 1u);
    EXPECT_EQ(caps.maxStreams, 1u);
    // 65535 is the largest 16-bit index, in keeping with index buffers, which refuse INDEX32.
    EXPECT_EQ(caps.maxVertexIndex, 0xFFFFu);
    EXPECT_EQ(caps.declTypes & (HOST_D3DDTCAPS_UDEC3 | HOST_D3DDTCAPS_DEC3N), 0u);
    EXPECT_FLOAT_EQ(caps.pixelShader1xMaxValue, 8.0f);
    HostD3dAdapterIdentifier9 id {};
    HostGfxProfileIdentifier9(p, &id);
    EXPECT_EQ(id.vendorId, 0x1002u);
    EXPECT_EQ(id.deviceId, 1u);
    // The top 16 bits hold 1 and the rest are zero, so a shift right by 48, as used for the chip
    // profile below, would give 1.
    EXPECT_EQ(id.driverVersion, 0x0001000000000000ull);
    EXPECT_STREQ(id.description, "Host OpenGL device");
}

TEST(GfxProfile, DefaultDirect3D8Caps)
{
    HostGfxTestReset();
    HostD3dCaps8 caps {};
    HostGfxProfileCaps8(HostGfxProfileCurrent(), nullptr, &caps);
    EXPECT_EQ(caps.vertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0104u);
    // One profile answers differently for each interface: caps2 gains 0x80000 here, while devCaps
    // lacks the 0x100000 that Direct3D 9 reports.
    EXPECT_EQ(caps.caps2, 0x20000u | 0x80000u);
    EXPECT_EQ(caps.devCaps, 0x80000u | 0x10000u);
    // This flag is a negative one: clear means that UBYTE4 vertex elements are supported.
    EXPECT_EQ(caps.vertexProcessingCaps & HOST_D3DVTXPCAPS_NO_VSDT_UBYTE4, 0u);
    EXPECT_EQ(caps.maxUserClipPlanes, 6u);
    EXPECT_EQ(caps.maxTextureBlendStages, 8u);
    EXPECT_FLOAT_EQ(caps.maxPixelShaderValue, 8.0f);
    HostD3dAdapterIdentifier8 id {};
    HostGfxProfileIdentifier8(HostGfxProfileCurrent(), &id);
    EXPECT_EQ(id.vendorId, 0x1002u);
    EXPECT_STREQ(id.description, "Host OpenGL device");
}

TEST(GfxProfile, TestProfilesChangeWhatTheyName)
{
    // Columns that a profile should leave alone repeat the default's values, so an unintended
    // change fails too. For example, two-stages moves only the stage count, from 8 to 2, and keeps
    // both shader versions.
    const struct {
        const char* name;
        uint32_t vs9, ps9, stages, type;
    } kCases[] = {
        {"no-shaders", 0, 0, 8, HOST_D3DDEVTYPE_HAL},
        {"sm11", 0xFFFE0101, 0xFFFF0101, 8, HOST_D3DDEVTYPE_HAL},
        {"two-stages", 0xFFFE0200, 0xFFFF0200, 2, HOST_D3DDEVTYPE_HAL},
        {"reference-device", 0xFFFE0200, 0xFFFF0200, 8, HOST_D3DDEVTYPE_REF},
    };
    for (const auto& c : kCases) {
        // Going back to the default for each row keeps a row from depending on the one before it.
        HostGfxTestReset();
        ASSERT_TRUE(HostGfxTestUseProfile(c.name)) << c.name;
        HostD3dCaps9 caps {};
        HostGfxProfileCaps9(HostGfxProfileCurrent(), nullptr, &caps);
        EXPECT_EQ(caps.vertexShaderVersion, c.vs9) << c.name;
        EXPECT_EQ(caps.pixelShaderVersion, c.ps9) << c.name;
        EXPECT_EQ(caps.maxSimultaneousTextures, c.stages) << c.name;
        EXPECT_EQ(caps.deviceType, c.type) << c.name;
    }
    // Fabricated chips keep the capabilities and change the identity only.
    HostGfxTestReset();
    ASSERT_TRUE(HostGfxTestUseProfile("chip-nvidia-old-driver"));
    HostD3dAdapterIdentifier9 id {};
    HostGfxProfileIdentifier9(HostGfxProfileCurrent(), &id);
    EXPECT_EQ(id.vendorId, 0x10DEu);
    // Only the top 16 bits of the 64-bit version are compared, so the lower parts may change
    // freely.
    EXPECT_EQ(id.driverVersion >> 48, 5u);
    EXPECT_FALSE(HostGfxTestUseProfile("no-such-profile"));
    // The chip profile was selected above and would otherwise carry over into later tests in this
    // process.
    HostGfxTestReset();
    EXPECT_STREQ(HostGfxProfileCurrent()->name, "default");
}

TEST(GfxProfile, FormatAnswers)
{
    HostGfxTestReset();
    const HostGfxProfile* p = HostGfxProfileCurrent();
    // The answer depends on usage, type and format together: D24S8 is refused as a plain texture
    // but accepted as a depth-stencil surface, and A8R8G8B8 is accepted as a texture but refused
    // as a volume.
    const struct {
        uint32_t usage, type, format;
        HostHResult expect;
    } kCases[] = {
        {0, HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_A8R8G8B8, HOST_D3D_OK},
        {HOST_D3DUSAGE_RENDERTARGET, HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_R5G6B5, HOST_D3D_OK},
        {HOST_D3DUSAGE_RENDERTARGET, HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_L8, HOST_D3DERR_NOTAVAILABLE},
        {0, HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_DXT3, HOST_D3D_OK},
        {0, HOST_D3DRTYPE_CUBETEXTURE, HOST_D3DFMT_V8U8, HOST_D3D_OK},
        {0, HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_P8, HOST_D3DERR_NOTAVAILABLE},
        {0, HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_V16U16, HOST_D3DERR_NOTAVAILABLE},
        {0, HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_A32B32G32R32F, HOST_D3DERR_NOTAVAILABLE},
        {0, HOST_D3DRTYPE_TEXTURE, HOST_D3DFMT_D24S8, HOST_D3DERR_NOTAVAILABLE},
        {HOST_D3DUSAGE_DEPTHSTENCIL, HOST_D3DRTYPE_SURFACE, HOST_D3DFMT_D24S8, HOST_D3D_OK},
        {HOST_D3DUSAGE_DEPTHSTENCIL, HOST_D3DRTYPE_SURFACE, HOST_D3DFMT_D16, HOST_D3D_OK},
        {HOST_D3DUSAGE_DEPTHSTENCIL, HOST_D3DRTYPE_SURFACE, HOST_D3DFMT_D32, HOST_D3DERR_NOTAVAILABLE},
        {0, HOST_D3DRTYPE_VOLUMETEXTURE, HOST_D3DFMT_A8R8G8B8, HOST_D3DERR_NOTAVAILABLE},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(HostGfxProfileCheckFormat(p, nullptr, c.usage, c.type, c.format), c.expect)
            << c.format << " usage " << c.usage;
    // A profile without stencil formats is data.
    HostGfxProfile noStencil = *p;
    // The entry goes in at index refusedCount, and the count then rises by one to include it.
    noStencil.refusedFormats[noStencil.refusedCount++] = HOST_D3DFMT_D24S8;
    // The same query returned OK for the unmodified profile in the table, so the added entry alone
    // accounts for the refusal.
    EXPECT_EQ(HostGfxProfileCheckFormat(&noStencil, nullptr, HOST_D3DUSAGE_DEPTHSTENCIL, HOST_D3DRTYPE_SURFACE,
                                        HOST_D3DFMT_D24S8),
              HOST_D3DERR_NOTAVAILABLE);
}

TEST(GfxProfile, DisplayModes)
{
    HostGfxTestReset();
    const HostGfxProfile* p = HostGfxProfileCurrent();
    HostD3dDisplayMode modes[32] {};
    const uint32_t n9 = HostGfxProfileModes(p, false, HOST_D3DFMT_X8R8G8B8, modes, 32);
    // This must stop the test on a mismatch, because n9 bounds the loop that indexes the 32-entry
    // array.
    ASSERT_EQ(n9, 10u);
    EXPECT_EQ(modes[0].width, 1024u);   // the desktop first
    EXPECT_EQ(modes[0].height, 768u);
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> seen;
    for (uint32_t i = 0; i < n9; ++i) {
        EXPECT_EQ(modes[i].refreshRate, 60u);
        EXPECT_EQ(modes[i].format, uint32_t(HOST_D3DFMT_X8R8G8B8));
        // The second member of insert's result is false for a tuple already present, so a repeated
        // mode fails. As the format is the same throughout, the sizes themselves must differ.
        EXPECT_TRUE(seen.insert({modes[i].width, modes[i].height, modes[i].format}).second);
        EXPECT_GE(modes[i].width, 640u);
        EXPECT_LE(modes[i].width, 1920u);
    }
    // A format without modes gives a count of zero.
    EXPECT_EQ(HostGfxProfileModes(p, false, HOST_D3DFMT_R5G6B5, modes, 32), 0u);
    // Direct3D 8 lists every format: the same sizes in R5G6B5 too.
    EXPECT_EQ(HostGfxProfileModes(p, true, 0, nullptr, 0), 20u);
    // The total is 10 sizes times 2 formats. The call above got the same 20 with a null array and
    // zero capacity, so a caller can ask for the count before allocating.
    EXPECT_EQ(HostGfxProfileModes(p, true, 0, modes, 32), 20u);
    // Index 10 follows one full set of ten sizes, so modes are grouped by format. Alternating
    // formats from X8R8G8B8 would put that format at every even index, including 10.
    EXPECT_EQ(modes[10].format, uint32_t(HOST_D3DFMT_R5G6B5));
}

TEST(GfxProfile, SettingsChooseTheProfileAndVideoMemory)
{
    {
        KvScopedEnv profile("HOST_GFX_PROFILE", "sm11");
        KvScopedEnv memory("HOST_GFX_VIDMEM_MB", "64");
        // The reset has to follow the two variables, since it is what makes the new settings take
        // effect.
        HostGfxTestReset();
        EXPECT_STREQ(HostGfxProfileCurrent()->name, "sm11");
        // The setting is in megabytes and the field in bytes: 64 << 20 is 67108864. It applies on
        // top of the profile chosen by name.
        EXPECT_EQ(HostGfxProfileCurrent()->videoMemory, 64ull << 20);
    }
    // Outside the braces the scoped variables are gone, so this reset brings back the default
    // profile and its own 256 MB.
    HostGfxTestReset();
    EXPECT_STREQ(HostGfxProfileCurrent()->name, "default");
    EXPECT_EQ(HostGfxProfileCurrent()->videoMemory, 256ull << 20);
}

} // namespace
