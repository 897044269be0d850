// Constants: every value the callers state equals the table; the state-
// record masks of the Direct3D 8 back end rebuild from their valid-state
// lists; no enumeration repeats a value or a name; names map back.
#include "Host/Gfx/HostD3dTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The expected numbers are written out as literals, not taken from the header, so a changed
// constant fails here even if the rest of the code changed with it.
TEST(GfxConstants, ValuesTheCallersStateEqualTheTable)
{
    const struct {
        const char* name;
        // Both sides are 64 bits wide. The device error codes go through uint32_t first, because a
        // negative 32-bit value would widen with its sign: 0x88760868 would become
        // 0xFFFFFFFF88760868 and no longer match. Some rows check several constants at once. The
        // cull modes are packed as decimal digits, 1 * 100 + 2 * 10 + 3 = 123, and FVF 0x112 is
        // position 0x002, normal 0x010 and one texture set, 1 << 8 = 0x100.
        uint64_t value, expect;
    } kStated[] = {
        {"CULLMODE", HOST_D3DRS_CULLMODE, 22},
        {"FOGCOLOR", HOST_D3DRS_FOGCOLOR, 34},
        {"ZFUNC EQUAL", HOST_D3DCMP_EQUAL, 3},
        {"ZFUNC LESSEQUAL", HOST_D3DCMP_LESSEQUAL, 4},
        {"ZFUNC ALWAYS", HOST_D3DCMP_ALWAYS, 8},
        {"CULL NONE/CW/CCW", HOST_D3DCULL_NONE * 100 + HOST_D3DCULL_CW * 10 + HOST_D3DCULL_CCW, 123},
        {"R8G8B8", HOST_D3DFMT_R8G8B8, 20},
        {"A8R8G8B8", HOST_D3DFMT_A8R8G8B8, 21},
        {"X8R8G8B8", HOST_D3DFMT_X8R8G8B8, 22},
        {"R5G6B5", HOST_D3DFMT_R5G6B5, 23},
        {"X1R5G5B5", HOST_D3DFMT_X1R5G5B5, 24},
        {"A1R5G5B5", HOST_D3DFMT_A1R5G5B5, 25},
        {"A4R4G4B4", HOST_D3DFMT_A4R4G4B4, 26},
        {"X4R4G4B4", HOST_D3DFMT_X4R4G4B4, 30},
        {"V8U8", HOST_D3DFMT_V8U8, 60},
        {"D24S8", HOST_D3DFMT_D24S8, 75},
        {"D16", HOST_D3DFMT_D16, 80},
        {"INDEX16", HOST_D3DFMT_INDEX16, 101},
        {"DXT1", HOST_D3DFMT_DXT1, 0x31545844},
        {"DXT5", HOST_D3DFMT_DXT5, 0x35545844},
        {"DEVICELOST", uint32_t(HOST_D3DERR_DEVICELOST), 0x88760868},
        {"NOTAVAILABLE", uint32_t(HOST_D3DERR_NOTAVAILABLE), 0x8876086A},
        {"DRIVERINTERNALERROR", uint32_t(HOST_D3DERR_DRIVERINTERNALERROR), 0x88760827},
        {"OUTOFVIDEOMEMORY", uint32_t(HOST_D3DERR_OUTOFVIDEOMEMORY), 0x8876017C},
        {"E_OUTOFMEMORY", HOST_E_OUTOFMEMORY, 0x8007000E},
        {"E_FAIL", HOST_E_FAIL, 0x80004005},
        {"DISCARD|NOSYSLOCK", HOST_D3DLOCK_DISCARD | HOST_D3DLOCK_NOSYSLOCK, 0x2800},
        {"NOOVERWRITE|NOSYSLOCK", HOST_D3DLOCK_NOOVERWRITE | HOST_D3DLOCK_NOSYSLOCK, 0x1800},
        {"DISCARD", HOST_D3DLOCK_DISCARD, 0x2000},
        {"NO_DIRTY_UPDATE", HOST_D3DLOCK_NO_DIRTY_UPDATE, 0x8000},
        {"READONLY", HOST_D3DLOCK_READONLY, 0x10},
        {"DYNAMIC|WRITEONLY", HOST_D3DUSAGE_DYNAMIC | HOST_D3DUSAGE_WRITEONLY, 0x208},
        {"+SOFTWAREPROCESSING",
         HOST_D3DUSAGE_DYNAMIC | HOST_D3DUSAGE_WRITEONLY | HOST_D3DUSAGE_SOFTWAREPROCESSING, 0x218},
        {"HWRASTERIZATION", HOST_D3DDEVCAPS_HWRASTERIZATION, 0x80000},
        {"HWTRANSFORMANDLIGHT", HOST_D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0x10000},
        {"FULLSCREENGAMMA", HOST_D3DCAPS2_FULLSCREENGAMMA, 0x20000},
        {"CANRENDERWINDOWED", HOST_D3DCAPS2_CANRENDERWINDOWED, 0x80000},
        {"MINFANISOTROPIC", HOST_D3DPTFILTERCAPS_MINFANISOTROPIC, 0x400},
        {"MIPFLINEAR", HOST_D3DPTFILTERCAPS_MIPFLINEAR, 0x20000},
        {"MIPFPOINT", HOST_D3DPTFILTERCAPS_MIPFPOINT, 0x10000},
        {"POW2", HOST_D3DPTEXTURECAPS_POW2, 0x2},
        {"NONPOW2CONDITIONAL", HOST_D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 0x100},
        {"NO_VSDT_UBYTE4", HOST_D3DVTXPCAPS_NO_VSDT_UBYTE4, 0x80},
        {"PUREDEVICE|HWVP", HOST_D3DCREATE_PUREDEVICE | HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING, 0x50},
        {"PUREDEVICE|SWVP", HOST_D3DCREATE_PUREDEVICE | HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING, 0x30},
        {"CLEAR TARGET|ZBUFFER|STENCIL", HOST_D3DCLEAR_TARGET | HOST_D3DCLEAR_ZBUFFER | HOST_D3DCLEAR_STENCIL, 7},
        {"PRESENT_INTERVAL_IMMEDIATE", HOST_D3DPRESENT_INTERVAL_IMMEDIATE, 0x80000000},
        {"LOCKABLE_BACKBUFFER", HOST_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, 1},
        {"SDK 9", HOST_D3D_SDK_VERSION9, 32},
        {"SDK 8", HOST_D3D_SDK_VERSION8, 120},
        {"CAMERASPACEREFLECTIONVECTOR", HOST_D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, 0x30000},
        {"PROJECTED", HOST_D3DTTFF_PROJECTED, 0x100},
        {"WORLD", HOST_D3DTS_WORLD, 256},
        {"FVF 0x44", HOST_D3DFVF_XYZRHW | HOST_D3DFVF_DIFFUSE, 0x44},
        {"FVF 0x144", HOST_D3DFVF_XYZRHW | HOST_D3DFVF_DIFFUSE | 1u << HOST_D3DFVF_TEXCOUNT_SHIFT, 0x144},
        {"FVF 0x112", HOST_D3DFVF_XYZ | HOST_D3DFVF_NORMAL | 1u << HOST_D3DFVF_TEXCOUNT_SHIFT, 0x112},
        {"FVF 0x8216", HOST_D3DFVF_XYZB1 | HOST_D3DFVF_LASTBETA_D3DCOLOR | HOST_D3DFVF_NORMAL |
                           2u << HOST_D3DFVF_TEXCOUNT_SHIFT, 0x8216},
        {"vs_1_1", HostD3dVsVersion(1, 1), 0xFFFE0101},
        {"ps_1_4", HostD3dPsVersion(1, 4), 0xFFFF0104},
        {"END", HOST_D3DSIO_END, 0x0000FFFF},
        {"VSD STREAM(0)", HostD3dVsdStream(0), 0x20000000},
        {"VSD END", HOST_D3DVSD_END, 0xFFFFFFFF},
        {"RESULTARG TEMP", HOST_D3DTA_TEMP, 5},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run lists every wrong constant by
    // name.
    for (const auto& s : kStated)
        EXPECT_EQ(s.value, s.expect) << s.name;
}

// The valid-state lists of the Direct3D 8 state records, as the records'
// invalid-bit masks are built from them.
uint32_t InvalidMask(const std::vector<uint32_t>& valid, uint32_t base)
{
    // Each valid state sets the bit at its number minus base. That difference must lie in 0 to 31,
    // as a larger shift of a 32-bit value is undefined. A state listed twice changes nothing,
    // because the bits are combined with OR.
    uint32_t mask = 0;
    for (uint32_t v : valid)
        mask |= 1u << (v - base);
    // The complement turns valid bits into invalid ones, so a set bit marks a state the record
    // does not accept. An empty list would give 0xFFFFFFFF.
    return ~mask;
}

TEST(GfxConstants, StateRecordMasksRebuildFromTheirValidStates)
{
    // These are the Direct3D 8 numbers, where filtering and addressing are still stage states. The
    // 15 states set bits 1 to 6, 11, 13, 14, 16 to 19, 21 and 24, which is 0x012F687E, and the
    // complement is the mask below. Bit 0 stays invalid because no listed state has the number 0.
    const std::vector<uint32_t> stage = {
        HOST_D3DTSS8_COLOROP,     HOST_D3DTSS8_COLORARG1,     HOST_D3DTSS8_COLORARG2, HOST_D3DTSS8_ALPHAOP,
        HOST_D3DTSS8_ALPHAARG1,   HOST_D3DTSS8_ALPHAARG2,     HOST_D3DTSS8_TEXCOORDINDEX,
        HOST_D3DTSS8_ADDRESSU,    HOST_D3DTSS8_ADDRESSV,      HOST_D3DTSS8_MAGFILTER, HOST_D3DTSS8_MINFILTER,
        HOST_D3DTSS8_MIPFILTER,   HOST_D3DTSS8_MIPMAPLODBIAS, HOST_D3DTSS8_MAXANISOTROPY,
        HOST_D3DTSS8_TEXTURETRANSFORMFLAGS};
    EXPECT_EQ(InvalidMask(stage, 0), 0xfed09781u);
    // Render states below 32 use their own number as the bit. FILLMODE is 8 and CULLMODE is 22,
    // and the eight states together give 0x0B588100 before the complement.
    const std::vector<uint32_t> rs0 = {HOST_D3DRS_FILLMODE, HOST_D3DRS_ALPHATESTENABLE, HOST_D3DRS_SRCBLEND,
                                       HOST_D3DRS_DESTBLEND, HOST_D3DRS_CULLMODE,       HOST_D3DRS_ALPHAREF,
                                       HOST_D3DRS_ALPHAFUNC, HOST_D3DRS_ALPHABLENDENABLE};
    EXPECT_EQ(InvalidMask(rs0, 0), 0xf4a77effu);
    // The second word covers states 32 to 63, hence the base of 32. ZBIAS 47, STENCILPASS 55 and
    // STENCILFUNC 56 become bits 15, 23 and 24, which is 0x01808000 before the complement.
    const std::vector<uint32_t> rs1 = {HOST_D3DRS_ZBIAS, HOST_D3DRS_STENCILPASS, HOST_D3DRS_STENCILFUNC};
    EXPECT_EQ(InvalidMask(rs1, 32), 0xfe7f7fffu);
}

// Each list's values and names are distinct.
using Members = std::vector<std::pair<std::string, uint64_t>>;
// Turns one list entry into a pair of its spelled name and its value. The cast through uint32_t
// keeps negative codes from widening with their sign, and the trailing comma lets a list macro
// expand straight into a braced initialiser.
#define GFX_MEMBER(name, value) {#name, uint64_t(uint32_t(value))},

TEST(GfxConstants, NoEnumerationRepeatsAValue)
{
    // Each list macro applies GFX_MEMBER to its own entries, so a constant added to a list is
    // checked without any change here. Lists stay separate because a number may mean different
    // things in two of them: 22 is both CULLMODE and X8R8G8B8.
    const std::vector<std::pair<const char*, Members>> lists = {
        {"results", {HOST_D3D_RESULTS(GFX_MEMBER)}},
        {"formats", {HOST_D3D_FORMATS(GFX_MEMBER)}},
        {"render states", {HOST_D3D_RENDER_STATES(GFX_MEMBER)}},
        {"stage states 9", {HOST_D3D_STAGE_STATES9(GFX_MEMBER)}},
        {"stage states 8", {HOST_D3D_STAGE_STATES8(GFX_MEMBER)}},
        {"sampler states", {HOST_D3D_SAMPLER_STATES(GFX_MEMBER)}},
        {"blends", {HOST_D3D_BLENDS(GFX_MEMBER)}},
        {"blend ops", {HOST_D3D_BLEND_OPS(GFX_MEMBER)}},
        {"comparisons", {HOST_D3D_CMP_FUNCS(GFX_MEMBER)}},
        {"stencil ops", {HOST_D3D_STENCIL_OPS(GFX_MEMBER)}},
        {"texture ops", {HOST_D3D_TEXTURE_OPS(GFX_MEMBER)}},
        {"declaration types", {HOST_D3D_DECL_TYPES(GFX_MEMBER)}},
        {"declaration usages", {HOST_D3D_DECL_USAGES(GFX_MEMBER)}},
        {"shader opcodes", {HOST_D3D_SHADER_OPCODES(GFX_MEMBER)}},
        {"shader registers", {HOST_D3D_SHADER_REGISTERS(GFX_MEMBER)}},
        {"source modifiers", {HOST_D3D_SOURCE_MODIFIERS(GFX_MEMBER)}},
    };
    // The two sets are made anew for each list, so repeats count only within one list.
    for (const auto& [list, members] : lists) {
        std::set<uint64_t> values;
        std::set<std::string> names;
        for (const auto& [name, value] : members) {
            // The second member of insert's result is false when the value was already present,
            // and the message then names the later of the two entries.
            EXPECT_TRUE(values.insert(value).second) << list << ": " << name << " repeats " << value;
            EXPECT_TRUE(names.insert(name).second) << list << ": " << name << " twice";
        }
    }
    // The texture operations are 1..26 without gaps (their caps bits follow).
    EXPECT_EQ(HOST_D3DTOP_LERP, 26u);
    // The cap bit is one place below the operation's number, since operations start at 1: LERP,
    // 26, gives 1 << 25 = 0x2000000.
    EXPECT_EQ(HostD3dTexOpCap(HOST_D3DTOP_LERP), 0x2000000u);
}

// Lookups go by number, so the caller must pick the table that fits the interface. MAGFILTER is 16
// among the Direct3D 8 stage states but 5 among the sampler states.
TEST(GfxConstants, NamesMapBack)
{
    EXPECT_STREQ(HostD3dRenderStateName(22), "CULLMODE");
    EXPECT_STREQ(HostD3dRenderStateName(47), "ZBIAS");
    EXPECT_STREQ(HostD3dStageStateName8(16), "MAGFILTER");
    EXPECT_STREQ(HostD3dStageStateName9(28), "RESULTARG");
    EXPECT_STREQ(HostD3dSamplerStateName(5), "MAGFILTER");
    EXPECT_STREQ(HostD3dFormatName(0x31545844), "DXT1");
    // Result names keep their D3DERR_ or E_ prefix, while state and format names come back without
    // one.
    EXPECT_STREQ(HostD3dResultName(HOST_D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
    EXPECT_STREQ(HostD3dResultName(HostHResult(HOST_E_FAIL)), "E_FAIL");
    // A number outside the table gives a null pointer, not a placeholder text, so a caller has to
    // test the result before printing it.
    EXPECT_EQ(HostD3dRenderStateName(1), nullptr);
    EXPECT_EQ(HostD3dFormatName(99), nullptr);
}

} // namespace
