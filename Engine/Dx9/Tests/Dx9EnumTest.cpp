// The Direct3D 9 binding and adapter table on the headless Host: adapter
// records from fabricated chip identities, the adapter-description and
// display-mode queries, and the run time missing or throwing.
#include <cstring>
#include <string>

#include "Engine/Dx9/Dx9Bind.h"
#include "Engine/Dx9/Dx9Compat.h"
#include "Engine/Dx9/Dx9Enum.h"
#include "Engine/Dx9/Tests/Dx9TestUtil.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxTest.h"
#include "Host/HostLibrary.h"

using namespace dx9test;

namespace {

using Dx9EnumTest = Dx9Test;

// With no profile set by the test body, the bind must yield exactly one adapter record: index 0 is
// found and index 1 is refused.
TEST_F(Dx9EnumTest, DefaultProfileChoosesThisBackEnd)
{
    ASSERT_NE(Dx9BindGet(), nullptr);
    Dx9AdapterInfo adapter{};
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    // This refused lookup is handed the record the checks below read, so it must leave the values
    // from index 0 in place.
    EXPECT_FALSE(Dx9EnumGetAdapter(1, &adapter));
    // An exact match, not a bit test: a chip rule that wrongly applied to the default profile
    // would add a bit and fail here.
    EXPECT_EQ(adapter.compatFlags, 0x1u);
    EXPECT_EQ(adapter.deviceType, 1u);
    EXPECT_TRUE(adapter.capsFlags & DX9_CAPS_VS11);
    EXPECT_TRUE(adapter.capsFlags & DX9_CAPS_VS_CONSTANTS);
    EXPECT_FALSE(adapter.capsFlags & DX9_CAPS_REFERENCE);
    EXPECT_TRUE(adapter.capsFlags & DX9_CAPS_ALWAYS);
    EXPECT_TRUE(adapter.capsFlags & DX9_CAPS_HAL);
    EXPECT_EQ(adapter.vertexShaderLimit, 128u);
    EXPECT_GE(adapter.vertexShaderConstants, 96u);
    EXPECT_LE(adapter.vertexShaderConstants, 256u);
    EXPECT_EQ(adapter.quality1, 2u);
    EXPECT_EQ(adapter.quality2, 2u);
}

TEST_F(Dx9EnumTest, AdapterRecordsFromChipIdentities)
{
    // Intel subfamily 31: 64 MB, vertex shaders forced to 1.1 with hardware
    // transform, software vertex processing (compat 0x40).
    HostGfxProfile intel = Chip(0x8086, 0x2772, Dx9DriverVersion(6, 14, 10, 4000));
    // The profile has to be in place before Dx9BindGet, because the adapter record is built from
    // it.
    HostGfxTestSetProfile(&intel);
    ASSERT_NE(Dx9BindGet(), nullptr);
    Dx9AdapterInfo adapter{};
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    // The whole word is compared, 0x140000C1; the 0x40 of software vertex processing sits inside
    // the 0x4000040 term.
    EXPECT_EQ(adapter.compatFlags, 0x1u | 0x80 | 0x4000040 | 0x10000000);
    EXPECT_EQ(adapter.videoMemory, 64u << 20);
    // Direct3D's encoding of vertex shader version 1.1: 0xFFFE in the high half, then major 1 and
    // minor 1.
    EXPECT_EQ(adapter.vertexShaderVersion, 0xFFFE0101u);
    EXPECT_TRUE(adapter.capsFlags & DX9_CAPS_VS11);
    EXPECT_TRUE(adapter.capsFlags & DX9_CAPS_HW_TNL);
    EXPECT_EQ(std::u16string(adapter.familyName), u"intel");
    EXPECT_EQ(adapter.quality1, 1u);

    // NVIDIA in the fade-fault window: compat 0x200, no multisampling probed.
    Unload();
    HostGfxProfile nvidia = Chip(0x10DE, 0x0324, Dx9DriverVersion(6, 14, 10, 5670));
    HostGfxTestSetProfile(&nvidia);
    ASSERT_NE(Dx9BindGet(), nullptr);
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    EXPECT_TRUE(adapter.compatFlags & 0x200);
    // The mask covers three bits of capsFlags, and all must be clear; the 0x200 tested above
    // belongs to compatFlags, a separate word.
    EXPECT_EQ(adapter.capsFlags & 0x700, 0u);
    EXPECT_EQ(adapter.vendorId, 0x10DEu);
    EXPECT_EQ(adapter.deviceId, 0x0324u);
    EXPECT_EQ(adapter.quality2, 1u);
    // No fixed size is expected for this chip, unlike the 64 MB above, so the record must agree
    // with a direct query for adapter 0.
    EXPECT_EQ(adapter.videoMemory, Dx9EnumVideoMemory(0));
}

TEST_F(Dx9EnumTest, DescribeAdapterAndDisplayModes)
{
    DdiQueryCaps caps{};
    char16_t name[6];
    // The filler makes every unit 0x5555, so a terminator the query failed to write could not pass
    // for one already there.
    std::memset(name, 0x55, sizeof name);
    uint32_t capsWord = 0, memory = 0;
    caps.head = {sizeof caps, DDI_OP_QUERY_CAPS};
    caps.nameChars = 6;
    caps.name = name;
    caps.caps = &capsWord;
    caps.videoMemory = &memory;
    EXPECT_EQ(Dx9EnumDescribeAdapter(&caps), 0u);
    Dx9AdapterInfo adapter{};
    ASSERT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    EXPECT_EQ(capsWord, adapter.capsFlags);
    EXPECT_EQ(memory, adapter.videoMemory);
    std::string description = HostGfxProfileCurrent()->description;
    // Six units hold five characters and the terminator, so a longer description is cut after its
    // fifth character.
    EXPECT_EQ(std::u16string(name), std::u16string(description.begin(), description.begin() + 5));
    caps.adapter = 1;
    EXPECT_EQ(Dx9EnumDescribeAdapter(&caps), 4u);

    DdiGetDisplayMode get{};
    get.head = {sizeof get, DDI_OP_GET_DISPLAY_MODE};
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    get.width = &width;
    get.height = &height;
    get.bitsPerPixel = &bits;
    get.refreshRate = &rate;
    HostD3dDisplayMode modes[64];
    uint32_t count = HostGfxProfileModes(HostGfxProfileCurrent(), false, 0, modes, 64);
    ASSERT_GT(count, 1u);
    for (uint32_t i = 0; i < count; ++i) {
        get.mode = i;
        ASSERT_EQ(Dx9EnumGetMode(&get), 0u);
        EXPECT_EQ(width, modes[i].width);
        EXPECT_EQ(height, modes[i].height);
        EXPECT_EQ(rate, modes[i].refreshRate);
        // Width, height and rate follow the profile's list, but the depth is reported as 24 for
        // every mode.
        EXPECT_EQ(bits, 24u);
    }
    // Valid indices run from 0 to count - 1, so count itself is the first one refused: with 10
    // modes, index 10 answers 6.
    get.mode = count;
    EXPECT_EQ(Dx9EnumGetMode(&get), 6u);
    // Mode 0 is valid again, so the answer 4 can come only from the adapter index.
    get.mode = 0;
    get.adapter = 1;
    EXPECT_EQ(Dx9EnumGetMode(&get), 4u);
}

TEST_F(Dx9EnumTest, MissingOrThrowingRunTime)
{
    // The zeroed request names adapter 0 and has no name buffer, so the 5 below reports the run
    // time and not a bad index.
    DdiQueryCaps caps{};
    uint32_t capsWord = 0;
    caps.caps = &capsWord;
    for (HostLibraryBuiltinState state : {HOST_LIBRARY_BUILTIN_ABSENT, HOST_LIBRARY_BUILTIN_EXPORT_MISSING}) {
        Unload();
        HostLibrarySetBuiltinState("d3d9.dll", state);
        EXPECT_EQ(Dx9EnumDescribeAdapter(&caps), 5u);
        // An acquire that fails still counts, and its release unloads nothing.
        EXPECT_EQ(Dx9BindAcquire(), 0u);
        // Exactly 1 also shows that the failed describe call before the acquire left no reference
        // behind.
        EXPECT_EQ(Dx9BindRefCount(), 1u);
        Dx9BindRelease();
        EXPECT_EQ(Dx9BindRefCount(), 0u);
    }
    Unload();
    HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT);
    HostGfxTestThrow("Direct3DCreate9", 0);
    // The exception must stay inside the bind: the caller sees a null pointer and a log line.
    EXPECT_EQ(Dx9BindGet(), nullptr);
    EXPECT_TRUE(Logged("Direct3D9 initialization exception caught"));
    HostGfxTestReset();
    // No Unload comes between the two calls, so a failed creation must not be remembered; the next
    // get tries again.
    EXPECT_NE(Dx9BindGet(), nullptr);
}

TEST_F(Dx9EnumTest, TwoHoldersShareOneObject)
{
    ASSERT_EQ(Dx9BindAcquire(), 1u);
    IHostDirect3D9* first = Dx9BindGet();
    ASSERT_EQ(Dx9BindAcquire(), 1u);
    EXPECT_EQ(Dx9BindGet(), first);
    Dx9BindRelease();
    // Two acquires, two gets and one release leave 1, so Dx9BindGet itself takes no reference.
    EXPECT_EQ(Dx9BindRefCount(), 1u);
    Dx9AdapterInfo adapter{};
    // One holder remains, so the adapter table must still answer.
    EXPECT_TRUE(Dx9EnumGetAdapter(0, &adapter));
    Dx9BindRelease();
    EXPECT_EQ(Dx9BindRefCount(), 0u);
    // The last release freed the table.
    EXPECT_FALSE(Dx9EnumGetAdapter(0, &adapter));
}

}   // namespace
