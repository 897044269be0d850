// Adapters, compatibility flags, video memory and the capability and
// display-mode queries.
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/Tests/DxTestUtil.h"
#include "Host/HostText.h"

using namespace dxtest;

namespace {

// One row holds the inputs of a lookup and the whole result expected from it. Flags are compared
// for equality, so a rule that sets one bit too many fails the row just as a missing bit does.
struct CompatCase {
    const char* what;
    uint32_t vendor, device;
    uint64_t driver;
    uint32_t osClass;
    uint32_t flags, quality1, quality2;
    // A vendor without a name is expected as an empty string; EXPECT_STREQ would fail on a null
    // pointer.
    const char* vendorName;
};

// The lookup takes everything it needs as arguments, so this test loads no run time and sets no
// profile.
TEST(DxCompatTest, RulesByChipSystemAndDriver)
{
    const CompatCase cases[] = {
        {"NVIDIA family 47 on XP", 0x10DE, 0x0322, DxDriverVersion(6, 14, 10, 5670), 5,
         0x8 | 0x200 | 0x200000 | 0x800000, 0, 1, "nvidia"},
        {"Intel family 30", 0x8086, 0x2582, DxDriverVersion(6, 14, 10, 4000), 5, 0x40 | 0x80 | 0x2000000 | 0x8000000,
         1, 1, "intel"},
        {"ATI on Windows 98", 0x1002, 0x4150, DxDriverVersion(4, 14, 1, 600), 2, 0x800 | 0x8000, 1, 1, "ati"},
        {"ATI on XP keeps its shaders", 0x1002, 0x4150, DxDriverVersion(4, 14, 1, 600), 5, 0, 1, 1, "ati"},
        {"unknown vendor", 0x1234, 0x0001, DxDriverVersion(6, 14, 10, 5670), 5, 0, 1, 1, ""},
        {"NVIDIA family 41 old driver on Me", 0x10DE, 0x0101, DxDriverVersion(4, 13, 1, 1240), 3,
         0x1 | 0x2 | 0x100 | 0x2000 | 0x100000 | 0x400000 | 0x800000, 0, 0, "nvidia"},
        {"0324 is family 47, not 48", 0x10DE, 0x0324, DxDriverVersion(7, 0, 0, 0), 0, 0x800000, 0, 1, "nvidia"},
        {"ATI family 13 driver window", 0x1002, 0x5159, DxDriverVersion(6, 14, 10, 6094), 0, 0x10 | 0x40 | 0x200000,
         1, 0, "ati"},
        {"ATI family 13 driver past the window", 0x1002, 0x5159, DxDriverVersion(6, 14, 10, 6497), 0, 0x10, 1, 0,
         "ati"},
        {"Intel family 27", 0x8086, 0x7125, 0, 0, 0x80 | 0x1000 | 0x4000000, 0, 0, "intel"},
        {"Intel family 26 has 16 MB", 0x8086, 0x7800, 0, 0, 0x80 | 0x4000000, 0, 0, "intel"},
        {"ATI family 25", 0x1002, 0x4A49, DxDriverVersion(6, 14, 10, 7000), 0, 0, 2, 2, "ati"},
        {"vendor 0x1023 has a class and no family", 0x1023, 0x1234, 0, 0, 0, 1, 1, ""},
    };
    for (const CompatCase& c : cases) {
        DxCompatResult r = DxCompatLookup(c.vendor, c.device, c.driver, c.osClass);
        EXPECT_EQ(r.flags, c.flags) << c.what;
        EXPECT_EQ(r.quality1, c.quality1) << c.what;
        EXPECT_EQ(r.quality2, c.quality2) << c.what;
        EXPECT_STREQ(r.vendorName, c.vendorName) << c.what;
    }
    // The vendor class is set even where the table row for this vendor expects no flags and an
    // empty name.
    EXPECT_EQ(DxCompatLookup(0x1023, 1, 0, 0).vendorClass, 9u);
    EXPECT_EQ(DxCompatOsClass(4, 10), 2u);
    EXPECT_EQ(DxCompatOsClass(5, 1), 5u);
    // 6.1 falls into class 0, the class that several rows above pass in.
    EXPECT_EQ(DxCompatOsClass(6, 1), 0u);
}

using DxEnumTest = DxTest;

// Each stage unloads, sets a profile and binds again, so that the adapter record is built from the
// new profile and not from the one before.
TEST_F(DxEnumTest, AdapterRecordsFromTheProfile)
{
    // The low byte is the major version and the next byte the minor, here 5 and 1; the high word
    // 0x0A28 is 2600. That gives system class 5, as in the XP rows of the table.
    HostSetVersion(0x0A280105);   // Windows XP (5.1, build 2600)
    HostGfxProfile nvidia = Chip(0x10DE, 0x0322, DxDriverVersion(6, 14, 10, 5670));
    HostGfxTestSetProfile(&nvidia);
    ASSERT_NE(DxBindGet(), nullptr);
    DxAdapter adapter{};
    ASSERT_TRUE(DxEnumGetAdapter(0, &adapter));
    // The same record is passed to the failing call, and the checks below still expect adapter 0
    // in it, so a failed lookup must leave the record untouched.
    EXPECT_FALSE(DxEnumGetAdapter(1, &adapter));
    EXPECT_EQ(adapter.compatFlags, 0x8u | 0x200 | 0x200000 | 0x800000);
    EXPECT_EQ(adapter.vendorId, 0x10DEu);
    EXPECT_EQ(adapter.deviceId, 0x0322u);
    // Wrapping the name in a string compares its characters; comparing the bare array with the
    // literal would compare addresses.
    EXPECT_EQ(std::u16string(adapter.vendorName), u"nvidia");
    // Compat 0x200: no multisampling probed.
    EXPECT_EQ(adapter.capsFlags & 0x700, 0u);
    EXPECT_TRUE(adapter.capsFlags & DX_CAPS_ALWAYS);
    EXPECT_TRUE(adapter.capsFlags & DX_CAPS_HAL);
    EXPECT_EQ(adapter.videoMemory, static_cast<uint32_t>(nvidia.videoMemory));

    Unload();
    HostGfxProfile intel = Chip(0x8086, 0x2582, DxDriverVersion(6, 14, 10, 4000));
    HostGfxTestSetProfile(&intel);
    ASSERT_NE(DxBindGet(), nullptr);
    ASSERT_TRUE(DxEnumGetAdapter(0, &adapter));
    EXPECT_EQ(adapter.compatFlags, 0x40u | 0x80 | 0x2000000 | 0x8000000);
    // The figure is in bytes: 64 << 20 is 67108864.
    EXPECT_EQ(adapter.videoMemory, 64u << 20);
    EXPECT_TRUE(adapter.capsFlags & DX_CAPS_HW_TNL);
    EXPECT_TRUE(adapter.capsFlags & DX_CAPS_VERTEX_SHADERS);
    EXPECT_EQ(adapter.vertexShaderWord, 128u);

    Unload();
    HostGfxProfile unknown = Chip(0x1234, 0x0001, 0);
    // The table expects no flags for this vendor and device. This profile offers no user clip
    // planes, and the record is expected to carry 0x1.
    unknown.maxUserClipPlanes = 0;
    HostGfxTestSetProfile(&unknown);
    ASSERT_NE(DxBindGet(), nullptr);
    ASSERT_TRUE(DxEnumGetAdapter(0, &adapter));
    EXPECT_EQ(adapter.compatFlags, 0x1u);
    EXPECT_EQ(adapter.quality1, 1u);
    EXPECT_EQ(adapter.quality2, 1u);
    EXPECT_EQ(adapter.vendorName[0], 0);

    // ATI with driver 4.14.1.600 loses its shaders on Windows 98, not on XP.
    Unload();
    HostGfxProfile ati = Chip(0x1002, 0x4150, DxDriverVersion(4, 14, 1, 600));
    HostGfxTestSetProfile(&ati);
    ASSERT_NE(DxBindGet(), nullptr);
    ASSERT_TRUE(DxEnumGetAdapter(0, &adapter));
    EXPECT_EQ(adapter.compatFlags & (0x800 | 0x8000), 0u);
    EXPECT_TRUE(adapter.capsFlags & DX_CAPS_PIXEL_SHADERS);
    Unload();
    // Low byte 4 and next byte 0x0A read as 4.10, which is system class 2. The version is changed
    // while nothing is bound, so the next bind sees it.
    HostSetVersion(0xC0000A04);   // Windows 98 (4.10, the 9x bit)
    HostGfxTestSetProfile(&ati);
    ASSERT_NE(DxBindGet(), nullptr);
    ASSERT_TRUE(DxEnumGetAdapter(0, &adapter));
    EXPECT_EQ(adapter.compatFlags & (0x800 | 0x8000), 0x800u | 0x8000);
    // The compatibility flags override the profile: the same chip and driver reported pixel
    // shaders under XP a few lines up.
    EXPECT_EQ(adapter.capsFlags & (DX_CAPS_PIXEL_SHADERS | DX_CAPS_VERTEX_SHADERS), 0u);
    HostSetVersion(HOST_VERSION_DEFAULT);
}

TEST_F(DxEnumTest, ShaderFlagsFollowTheProfile)
{
    ASSERT_TRUE(HostGfxTestUseProfile("no-shaders"));
    ASSERT_NE(DxBindGet(), nullptr);
    DxAdapter adapter{};
    ASSERT_TRUE(DxEnumGetAdapter(0, &adapter));
    EXPECT_EQ(adapter.capsFlags & (DX_CAPS_PIXEL_SHADERS | DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO), 0u);
    EXPECT_EQ(adapter.vertexShaderWord, 0u);
    Unload();
    ASSERT_TRUE(HostGfxTestUseProfile("default"));
    ASSERT_NE(DxBindGet(), nullptr);
    ASSERT_TRUE(DxEnumGetAdapter(0, &adapter));
    // Comparing with the full mask demands all three bits; a plain truth test would pass with just
    // one.
    EXPECT_EQ(adapter.capsFlags & (DX_CAPS_PIXEL_SHADERS | DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO),
              DX_CAPS_PIXEL_SHADERS | DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO);
}

TEST_F(DxEnumTest, VideoMemoryFromDxDiagThenDirectDraw)
{
    HostDxDiagTestScript(HostDxDiagScript::ANSWER, u"128.0 MB");
    // The text is turned into bytes: 128 * 1048576 = 134217728.
    EXPECT_EQ(DxEnumVideoMemory(0), 134217728u);
    // Computed once: a later answer does not change it.
    HostDxDiagTestScript(HostDxDiagScript::ANSWER, u"64 MB");
    EXPECT_EQ(DxEnumVideoMemory(0), 134217728u);
    EXPECT_EQ(HostDxDiagTestCoInitializeCalls(), HostDxDiagTestCoUninitializeCalls());

    // Without this the remembered 128 MB would be returned again and the throwing script would
    // never be reached.
    DxEnumTestForgetVideoMemory();
    HostDxDiagTestScript(HostDxDiagScript::THROW);
    uint32_t ddraw = static_cast<uint32_t>(HostGfxProfileCurrent()->videoMemory);
    EXPECT_EQ(DxEnumVideoMemory(0), ddraw);
    EXPECT_TRUE(Logged("Exception while retrieving local video memory from dxdiag."));
    // The counts must also match after the exception, so COM has to be released on the failing
    // path too.
    EXPECT_EQ(HostDxDiagTestCoInitializeCalls(), HostDxDiagTestCoUninitializeCalls());

    // Each adapter has its own figure (the second reads its own DxDiag entry).
    DxEnumTestForgetVideoMemory();
    HostDxDiagTestScript(HostDxDiagScript::ANSWER, u"128.0 MB");
    EXPECT_EQ(DxEnumVideoMemory(0), 128u << 20);
    // The script still offers 128 MB, yet adapter 1 gets the DirectDraw figure. A single
    // remembered value for both adapters would return 128 MB here.
    EXPECT_EQ(DxEnumVideoMemory(1), ddraw);
}

// Add returns a reference into the call, so a field changed between two runs takes effect in the
// next one. Run returns the status: 0 for success, 4 for an adapter that does not exist, 6 for a
// mode past the end.
TEST_F(DxEnumTest, QueryCapsAndDisplayModes)
{
    Call query;
    auto& caps = query.Add<DdiQueryCaps>(DDI_OP_QUERY_CAPS);
    char16_t name[6];
    // The filler leaves no zero in the buffer, so the query itself must write the terminator.
    // nameChars counts it: of 6 characters, 5 come from the description.
    std::memset(name, 0x55, sizeof name);
    uint32_t capsWord = 0, memory = 0;
    caps.adapter = 0;
    caps.nameChars = 6;
    caps.name = name;
    caps.caps = &capsWord;
    caps.videoMemory = &memory;
    EXPECT_EQ(query.Run(0), 0u);
    DxAdapter adapter{};
    ASSERT_TRUE(DxEnumGetAdapter(0, &adapter));
    EXPECT_EQ(capsWord, adapter.capsFlags);
    EXPECT_EQ(memory, adapter.videoMemory);
    std::string description = HostGfxProfileCurrent()->description;
    EXPECT_EQ(std::u16string(name), std::u16string(description.begin(), description.begin() + 5));

    caps.adapter = 1;
    EXPECT_EQ(query.Run(0), 4u);

    Call mode;
    auto& get = mode.Add<DdiGetDisplayMode>(DDI_OP_GET_DISPLAY_MODE);
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    get.width = &width;
    get.height = &height;
    get.bitsPerPixel = &bits;
    get.refreshRate = &rate;
    HostD3dDisplayMode modes[64];
    // The host's own list supplies the expected values, and mode i of the query must be entry i of
    // that list.
    uint32_t count = HostGfxProfileModes(HostGfxProfileCurrent(), true, 0, modes, 64);
    ASSERT_GT(count, 1u);
    bool saw16 = false, saw24 = false;
    for (uint32_t i = 0; i < count; ++i) {
        get.mode = i;
        ASSERT_EQ(mode.Run(0), 0u);
        EXPECT_EQ(width, modes[i].width);
        EXPECT_EQ(height, modes[i].height);
        EXPECT_EQ(rate, modes[i].refreshRate);
        // Any format other than R5G6B5 is expected to report 24 bits.
        EXPECT_EQ(bits, modes[i].format == HOST_D3DFMT_R5G6B5 ? 16u : 24u);
        saw16 |= bits == 16;
        saw24 |= bits == 24;
    }
    // Guards against a list with a single depth, which would leave one branch of the check above
    // untried.
    EXPECT_TRUE(saw16 && saw24);
    // Indexes start at 0, so count is the first one out of range.
    get.mode = count;
    EXPECT_EQ(mode.Run(0), 6u);
    // The mode is made valid again so that the adapter is the only wrong field, and the answer is
    // 4, not 6.
    get.mode = 0;
    get.adapter = 1;
    EXPECT_EQ(mode.Run(0), 4u);
}

TEST_F(DxEnumTest, NoRunTimeAnswersFive)
{
    Call query;
    auto& caps = query.Add<DdiQueryCaps>(DDI_OP_QUERY_CAPS);
    uint32_t capsWord = 0;
    caps.caps = &capsWord;
    Call mode;
    uint32_t out[4];
    auto& get = mode.Add<DdiGetDisplayMode>(DDI_OP_GET_DISPLAY_MODE);
    get.width = &out[0];
    get.height = &out[1];
    get.bitsPerPixel = &out[2];
    get.refreshRate = &out[3];
    // The library can be missing altogether or present without its export; both must give the same
    // answer. Unloading first makes the next run bind again under the new state.
    for (HostLibraryBuiltinState state : {HOST_LIBRARY_BUILTIN_ABSENT, HOST_LIBRARY_BUILTIN_EXPORT_MISSING}) {
        Unload();
        HostLibrarySetBuiltinState("d3d8.dll", state);
        EXPECT_EQ(query.Run(0), 5u);
        EXPECT_EQ(mode.Run(0), 5u);
        EXPECT_EQ(DxBindGet(), nullptr);
    }
    Unload();
    HostLibrarySetBuiltinState("d3d8.dll", HOST_LIBRARY_BUILTIN_PRESENT);
    // The library loads this time but the create call throws. The exception must stay inside the
    // bind, which logs it and returns null.
    HostGfxTestThrow("Direct3DCreate8", 0);
    EXPECT_EQ(DxBindGet(), nullptr);
    EXPECT_TRUE(Logged("Direct3D initialization exception caught"));
    HostGfxTestReset();
    // No unload comes between, so a failed attempt must not stop a later bind from succeeding.
    EXPECT_NE(DxBindGet(), nullptr);
}

}   // namespace
