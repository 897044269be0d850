// Direct3D 9 and Direct3D 8 public constants and structures, as the Host's
// graphics stand-ins and their callers use them. Stands for the public
// Direct3D headers: every number here is the public Direct3D (or COM) value,
// written from the public documentation; the names are the public names
// with a `HOST_D3D` / `HostD3d` prefix (HOST_D3DRS_CULLMODE, HostD3dCaps9).
//
// Enumerations that logs and tests walk (render, stage and sampler states,
// formats, results, texture operations, shader opcodes, ...) are X-lists:
// HOST_D3D_RENDER_STATES(X) calls X(NAME, value) once per member, the enum
// is made from the list, and HostD3d*Name turns a value back into its name.
//
// Structures keep the public field order. Fields that are handles or
// pointers are pointer-sized here, so the presentation parameters and the
// locked rectangle differ in size from the 32-bit layouts; every other
// structure has the public size (checked below).
#pragma once

#include "Host/HostCom.h"
#include "Host/HostWindow.h"

#include <cstdint>

// Makes `enum : uint32_t { PREFIX##NAME = value, ... }` members of a list.
#define HOST_D3D_ENUM_MEMBER(prefix, name, value) prefix##name = value,

// ---- SDK versions -------------------------------------------------------------------------

enum : uint32_t {
    // Version 9 callers pass 32, while Direct3D 8 and 8.1 have their own numbers. The constants
    // tell the interface generations apart and are not ordered by age: 32 belongs to the newest
    // one.
    HOST_D3D_SDK_VERSION9 = 32,
    HOST_D3D_SDK_VERSION8 = 120,
    HOST_D3D_SDK_VERSION8_1 = 220,
};

// ---- Results (HRESULT) ----------------------------------------------------------------------
// The common COM results (E_FAIL, E_OUTOFMEMORY, ...) are in HostCom.h.

#define HOST_D3D_RESULTS(X)                              \
    X(D3D_OK, 0x00000000u)                               \
    X(D3DOK_NOAUTOGEN, 0x0876086Fu)                      \
    X(D3DERR_WRONGTEXTUREFORMAT, 0x88760818u)            \
    X(D3DERR_UNSUPPORTEDCOLOROPERATION, 0x88760819u)     \
    X(D3DERR_UNSUPPORTEDCOLORARG, 0x8876081Au)           \
    X(D3DERR_UNSUPPORTEDALPHAOPERATION, 0x8876081Bu)     \
    X(D3DERR_UNSUPPORTEDALPHAARG, 0x8876081Cu)           \
    X(D3DERR_TOOMANYOPERATIONS, 0x8876081Du)             \
    X(D3DERR_CONFLICTINGTEXTUREFILTER, 0x8876081Eu)      \
    X(D3DERR_UNSUPPORTEDFACTORVALUE, 0x8876081Fu)        \
    X(D3DERR_CONFLICTINGRENDERSTATE, 0x88760821u)        \
    X(D3DERR_UNSUPPORTEDTEXTUREFILTER, 0x88760823u)      \
    X(D3DERR_CONFLICTINGTEXTUREPALETTE, 0x88760826u)     \
    X(D3DERR_DRIVERINTERNALERROR, 0x88760827u)           \
    X(D3DERR_OUTOFVIDEOMEMORY, 0x8876017Cu)              \
    X(D3DERR_WASSTILLDRAWING, 0x8876021Cu)               \
    X(D3DERR_NOTFOUND, 0x88760866u)                      \
    X(D3DERR_MOREDATA, 0x88760867u)                      \
    X(D3DERR_DEVICELOST, 0x88760868u)                    \
    X(D3DERR_DEVICENOTRESET, 0x88760869u)                \
    X(D3DERR_NOTAVAILABLE, 0x8876086Au)                  \
    X(D3DERR_INVALIDDEVICE, 0x8876086Bu)                 \
    X(D3DERR_INVALIDCALL, 0x8876086Cu)                   \
    X(D3DERR_DRIVERINVALIDCALL, 0x8876086Du)
// List names already carry D3D_ or D3DERR_, so only HOST_ is pasted on: D3DERR_INVALIDCALL becomes
// HOST_D3DERR_INVALIDCALL. The cast is needed because failure codes such as 0x8876086C have the
// top bit set and would not fit a signed 32-bit enum type without it.
#define HOST_D3D_RESULT_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_, name, HostHResult(value))
// The top bit marks failure, as in any HRESULT. D3DOK_NOAUTOGEN (0x0876086F) has it clear, so it
// is a success although it is not zero; test the sign of a result rather than comparing it with
// D3D_OK.
enum : HostHResult { HOST_D3D_RESULTS(HOST_D3D_RESULT_MEMBER) };

// ---- Formats (D3DFORMAT) ----------------------------------------------------------------------

// A four-character code as D3DFORMAT and FVF-less formats use it.
constexpr uint32_t HostD3dFourCc(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte: 'D','X','T','1' gives 0x31545844, which reads
    // "DXT1" in little-endian memory. Going through uint8_t keeps a negative char from
    // sign-extending over the other bytes, and widening to uint32_t before the shift keeps << 24
    // out of the sign bit of an int.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Channel names run from the high bits to the low ones: an A8R8G8B8 pixel is the number
// 0xAARRGGBB, so its bytes in little-endian memory are B, G, R, A. The values have gaps and the
// DXT codes are huge, so a format cannot serve as an array index. Keep values unique, since a name
// lookup returns the first entry that matches.
#define HOST_D3D_FORMATS(X)                                    \
    X(UNKNOWN, 0u)                                             \
    X(R8G8B8, 20u)                                             \
    X(A8R8G8B8, 21u)                                           \
    X(X8R8G8B8, 22u)                                           \
    X(R5G6B5, 23u)                                             \
    X(X1R5G5B5, 24u)                                           \
    X(A1R5G5B5, 25u)                                           \
    X(A4R4G4B4, 26u)                                           \
    X(R3G3B2, 27u)                                             \
    X(A8, 28u)                                                 \
    X(A8R3G3B2, 29u)                                           \
    X(X4R4G4B4, 30u)                                           \
    X(A2B10G10R10, 31u)                                        \
    X(A8B8G8R8, 32u)                                           \
    X(X8B8G8R8, 33u)                                           \
    X(G16R16, 34u)                                             \
    X(A2R10G10B10, 35u)                                        \
    X(A16B16G16R16, 36u)                                       \
    X(A8P8, 40u)                                               \
    X(P8, 41u)                                                 \
    X(L8, 50u)                                                 \
    X(A8L8, 51u)                                               \
    X(A4L4, 52u)                                               \
    X(V8U8, 60u)                                               \
    X(L6V5U5, 61u)                                             \
    X(X8L8V8U8, 62u)                                           \
    X(Q8W8V8U8, 63u)                                           \
    X(V16U16, 64u)                                             \
    X(A2W10V10U10, 67u)                                        \
    X(D16_LOCKABLE, 70u)                                       \
    X(D32, 71u)                                                \
    X(D15S1, 73u)                                              \
    X(D24S8, 75u)                                              \
    X(D24X8, 77u)                                              \
    X(D24X4S4, 79u)                                            \
    X(D16, 80u)                                                \
    X(L16, 81u)                                                \
    X(D32F_LOCKABLE, 82u)                                      \
    X(D24FS8, 83u)                                             \
    X(VERTEXDATA, 100u)                                        \
    X(INDEX16, 101u)                                           \
    X(INDEX32, 102u)                                           \
    X(Q16W16V16U16, 110u)                                      \
    X(R16F, 111u)                                              \
    X(G16R16F, 112u)                                           \
    X(A16B16G16R16F, 113u)                                     \
    X(R32F, 114u)                                              \
    X(G32R32F, 115u)                                           \
    X(A32B32G32R32F, 116u)                                     \
    X(CXV8U8, 117u)                                            \
    X(DXT1, HostD3dFourCc('D', 'X', 'T', '1'))                 \
    X(DXT2, HostD3dFourCc('D', 'X', 'T', '2'))                 \
    X(DXT3, HostD3dFourCc('D', 'X', 'T', '3'))                 \
    X(DXT4, HostD3dFourCc('D', 'X', 'T', '4'))                 \
    X(DXT5, HostD3dFourCc('D', 'X', 'T', '5'))
// The extra macro layer supplies the prefix, since a list passes just a name and a value. The name
// is macro-expanded on its way to the paste, so a list name must not also be a macro defined where
// this header is included.
#define HOST_D3D_FORMAT_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DFMT_, name, value)
// The DXT members can be enumerators only because HostD3dFourCc is constexpr.
enum : uint32_t { HOST_D3D_FORMATS(HOST_D3D_FORMAT_MEMBER) };

// ---- Render states (D3DRENDERSTATETYPE; Direct3D 8 shares the numbers) ----------------------

#define HOST_D3D_RENDER_STATES(X)           \
    X(ZENABLE, 7u)                          \
    X(FILLMODE, 8u)                         \
    X(SHADEMODE, 9u)                        \
    X(LINEPATTERN, 10u) /* Direct3D 8 */    \
    X(ZWRITEENABLE, 14u)                    \
    X(ALPHATESTENABLE, 15u)                 \
    X(LASTPIXEL, 16u)                       \
    X(SRCBLEND, 19u)                        \
    X(DESTBLEND, 20u)                       \
    X(CULLMODE, 22u)                        \
    X(ZFUNC, 23u)                           \
    X(ALPHAREF, 24u)                        \
    X(ALPHAFUNC, 25u)                       \
    X(DITHERENABLE, 26u)                    \
    X(ALPHABLENDENABLE, 27u)                \
    X(FOGENABLE, 28u)                       \
    X(SPECULARENABLE, 29u)                  \
    X(ZVISIBLE, 30u) /* Direct3D 8 */       \
    X(FOGCOLOR, 34u)                        \
    X(FOGTABLEMODE, 35u)                    \
    X(FOGSTART, 36u)                        \
    X(FOGEND, 37u)                          \
    X(FOGDENSITY, 38u)                      \
    X(EDGEANTIALIAS, 40u) /* Direct3D 8 */  \
    X(ZBIAS, 47u) /* Direct3D 8 */          \
    X(RANGEFOGENABLE, 48u)                  \
    X(STENCILENABLE, 52u)                   \
    X(STENCILFAIL, 53u)                     \
    X(STENCILZFAIL, 54u)                    \
    X(STENCILPASS, 55u)                     \
    X(STENCILFUNC, 56u)                     \
    X(STENCILREF, 57u)                      \
    X(STENCILMASK, 58u)                     \
    X(STENCILWRITEMASK, 59u)                \
    X(TEXTUREFACTOR, 60u)                   \
    X(WRAP0, 128u)                          \
    X(WRAP1, 129u)                          \
    X(WRAP2, 130u)                          \
    X(WRAP3, 131u)                          \
    X(WRAP4, 132u)                          \
    X(WRAP5, 133u)                          \
    X(WRAP6, 134u)                          \
    X(WRAP7, 135u)                          \
    X(CLIPPING, 136u)                       \
    X(LIGHTING, 137u)                       \
    X(AMBIENT, 139u)                        \
    X(FOGVERTEXMODE, 140u)                  \
    X(COLORVERTEX, 141u)                    \
    X(LOCALVIEWER, 142u)                    \
    X(NORMALIZENORMALS, 143u)               \
    X(DIFFUSEMATERIALSOURCE, 145u)          \
    X(SPECULARMATERIALSOURCE, 146u)         \
    X(AMBIENTMATERIALSOURCE, 147u)          \
    X(EMISSIVEMATERIALSOURCE, 148u)         \
    X(VERTEXBLEND, 151u)                    \
    X(CLIPPLANEENABLE, 152u)                \
    X(SOFTWAREVERTEXPROCESSING, 153u) /* Direct3D 8 */ \
    X(POINTSIZE, 154u)                      \
    X(POINTSIZE_MIN, 155u)                  \
    X(POINTSPRITEENABLE, 156u)              \
    X(POINTSCALEENABLE, 157u)               \
    X(POINTSCALE_A, 158u)                   \
    X(POINTSCALE_B, 159u)                   \
    X(POINTSCALE_C, 160u)                   \
    X(MULTISAMPLEANTIALIAS, 161u)           \
    X(MULTISAMPLEMASK, 162u)                \
    X(PATCHEDGESTYLE, 163u)                 \
    X(PATCHSEGMENTS, 164u) /* Direct3D 8 */ \
    X(DEBUGMONITORTOKEN, 165u)              \
    X(POINTSIZE_MAX, 166u)                  \
    X(INDEXEDVERTEXBLENDENABLE, 167u)       \
    X(COLORWRITEENABLE, 168u)               \
    X(TWEENFACTOR, 170u)                    \
    X(BLENDOP, 171u)                        \
    X(POSITIONDEGREE, 172u)                 \
    X(NORMALDEGREE, 173u)                   \
    X(SCISSORTESTENABLE, 174u)              \
    X(SLOPESCALEDEPTHBIAS, 175u)            \
    X(ANTIALIASEDLINEENABLE, 176u)          \
    X(MINTESSELLATIONLEVEL, 178u)           \
    X(MAXTESSELLATIONLEVEL, 179u)           \
    X(ADAPTIVETESS_X, 180u)                 \
    X(ADAPTIVETESS_Y, 181u)                 \
    X(ADAPTIVETESS_Z, 182u)                 \
    X(ADAPTIVETESS_W, 183u)                 \
    X(ENABLEADAPTIVETESSELLATION, 184u)     \
    X(TWOSIDEDSTENCILMODE, 185u)            \
    X(CCW_STENCILFAIL, 186u)                \
    X(CCW_STENCILZFAIL, 187u)               \
    X(CCW_STENCILPASS, 188u)                \
    X(CCW_STENCILFUNC, 189u)                \
    X(COLORWRITEENABLE1, 190u)              \
    X(COLORWRITEENABLE2, 191u)              \
    X(COLORWRITEENABLE3, 192u)              \
    X(BLENDFACTOR, 193u)                    \
    X(SRGBWRITEENABLE, 194u)                \
    X(DEPTHBIAS, 195u)                      \
    X(WRAP8, 198u)                          \
    X(WRAP9, 199u)                          \
    X(WRAP10, 200u)                         \
    X(WRAP11, 201u)                         \
    X(WRAP12, 202u)                         \
    X(WRAP13, 203u)                         \
    X(WRAP14, 204u)                         \
    X(WRAP15, 205u)                         \
    X(SEPARATEALPHABLENDENABLE, 206u)       \
    X(SRCBLENDALPHA, 207u)                  \
    X(DESTBLENDALPHA, 208u)                 \
    X(BLENDOPALPHA, 209u)
// Notes inside the list must be block comments: the backslash joins the lines before comments are
// removed, so a // note would swallow the rest of the list.
#define HOST_D3D_RENDER_STATE_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DRS_, name, value)
// Numbered families are not contiguous. WRAP0 to WRAP7 are 128 + n, but WRAP8 to WRAP15 are 190 +
// n (WRAP8 is 198). COLORWRITEENABLE is 168, while its siblings 1 to 3 are 189 + n. Code that
// computes a state from an index has to switch base at those points.
enum : uint32_t { HOST_D3D_RENDER_STATES(HOST_D3D_RENDER_STATE_MEMBER) };

// ---- Texture-stage states -------------------------------------------------------------------

// Direct3D 9 (D3DTEXTURESTAGESTATETYPE).
#define HOST_D3D_STAGE_STATES9(X) \
    X(COLOROP, 1u)                \
    X(COLORARG1, 2u)              \
    X(COLORARG2, 3u)              \
    X(ALPHAOP, 4u)                \
    X(ALPHAARG1, 5u)              \
    X(ALPHAARG2, 6u)              \
    X(BUMPENVMAT00, 7u)           \
    X(BUMPENVMAT01, 8u)           \
    X(BUMPENVMAT10, 9u)           \
    X(BUMPENVMAT11, 10u)          \
    X(TEXCOORDINDEX, 11u)         \
    X(BUMPENVLSCALE, 22u)         \
    X(BUMPENVLOFFSET, 23u)        \
    X(TEXTURETRANSFORMFLAGS, 24u) \
    X(COLORARG0, 26u)             \
    X(ALPHAARG0, 27u)             \
    X(RESULTARG, 28u)             \
    X(CONSTANT, 32u)
// Gives names such as HOST_D3DTSS_COLOROP. The holes at 12 to 21 and at 25 are where Direct3D 8
// keeps filtering and addressing, so a value like 16 has a name in the Direct3D 8 list and none in
// this one.
#define HOST_D3D_STAGE_STATE9_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DTSS_, name, value)
enum : uint32_t { HOST_D3D_STAGE_STATES9(HOST_D3D_STAGE_STATE9_MEMBER) };

// Direct3D 8: the same states plus filtering and addressing, which Direct3D 9
// moved to sampler states.
#define HOST_D3D_STAGE_STATES8(X) \
    X(COLOROP, 1u)                \
    X(COLORARG1, 2u)              \
    X(COLORARG2, 3u)              \
    X(ALPHAOP, 4u)                \
    X(ALPHAARG1, 5u)              \
    X(ALPHAARG2, 6u)              \
    X(BUMPENVMAT00, 7u)           \
    X(BUMPENVMAT01, 8u)           \
    X(BUMPENVMAT10, 9u)           \
    X(BUMPENVMAT11, 10u)          \
    X(TEXCOORDINDEX, 11u)         \
    X(ADDRESSU, 13u)              \
    X(ADDRESSV, 14u)              \
    X(BORDERCOLOR, 15u)           \
    X(MAGFILTER, 16u)             \
    X(MINFILTER, 17u)             \
    X(MIPFILTER, 18u)             \
    X(MIPMAPLODBIAS, 19u)         \
    X(MAXMIPLEVEL, 20u)           \
    X(MAXANISOTROPY, 21u)         \
    X(BUMPENVLSCALE, 22u)         \
    X(BUMPENVLOFFSET, 23u)        \
    X(TEXTURETRANSFORMFLAGS, 24u) \
    X(ADDRESSW, 25u)              \
    X(COLORARG0, 26u)             \
    X(ALPHAARG0, 27u)             \
    X(RESULTARG, 28u)
// The separate HOST_D3DTSS8_ prefix is required: both lists hold COLOROP and its neighbours, and
// unscoped enumerators with equal names would collide.
#define HOST_D3D_STAGE_STATE8_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DTSS8_, name, value)
// Moving a state to the Direct3D 9 sampler numbers takes three rules: ADDRESSU and ADDRESSV are 12
// lower there (13 becomes 1), BORDERCOLOR to MAXANISOTROPY are 11 lower (MAGFILTER 16 becomes 5),
// and ADDRESSW goes from 25 to 3. One fixed offset for the whole range would pick wrong states.
enum : uint32_t { HOST_D3D_STAGE_STATES8(HOST_D3D_STAGE_STATE8_MEMBER) };

// ---- Sampler states (D3DSAMPLERSTATETYPE, Direct3D 9) ------------------------------------------

#define HOST_D3D_SAMPLER_STATES(X) \
    X(ADDRESSU, 1u)                \
    X(ADDRESSV, 2u)                \
    X(ADDRESSW, 3u)                \
    X(BORDERCOLOR, 4u)             \
    X(MAGFILTER, 5u)               \
    X(MINFILTER, 6u)               \
    X(MIPFILTER, 7u)               \
    X(MIPMAPLODBIAS, 8u)           \
    X(MAXMIPLEVEL, 9u)             \
    X(MAXANISOTROPY, 10u)          \
    X(SRGBTEXTURE, 11u)            \
    X(ELEMENTINDEX, 12u)           \
    X(DMAPOFFSET, 13u)
// The HOST_D3DSAMP_ prefix matters because these numbers overlap the stage states: 1 is ADDRESSU
// here but COLOROP for a stage.
#define HOST_D3D_SAMPLER_STATE_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DSAMP_, name, value)
// SRGBTEXTURE, ELEMENTINDEX and DMAPOFFSET have no counterpart among the Direct3D 8 stage states.
enum : uint32_t { HOST_D3D_SAMPLER_STATES(HOST_D3D_SAMPLER_STATE_MEMBER) };

// ---- Value enumerations of states ----------------------------------------------------------

#define HOST_D3D_BLENDS(X)  \
    X(ZERO, 1u)             \
    X(ONE, 2u)              \
    X(SRCCOLOR, 3u)         \
    X(INVSRCCOLOR, 4u)      \
    X(SRCALPHA, 5u)         \
    X(INVSRCALPHA, 6u)      \
    X(DESTALPHA, 7u)        \
    X(INVDESTALPHA, 8u)     \
    X(DESTCOLOR, 9u)        \
    X(INVDESTCOLOR, 10u)    \
    X(SRCALPHASAT, 11u)     \
    X(BOTHSRCALPHA, 12u)    \
    X(BOTHINVSRCALPHA, 13u) \
    X(BLENDFACTOR, 14u)     \
    X(INVBLENDFACTOR, 15u)
// The prefix separates HOST_D3DBLEND_ZERO from HOST_D3DSTENCILOP_ZERO, which has a different value
// (1 against 2).
#define HOST_D3D_BLEND_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DBLEND_, name, value)
// Numbering starts at 1, so a zero-filled state block does not mean BLEND_ZERO; it holds no valid
// blend at all.
enum : uint32_t { HOST_D3D_BLENDS(HOST_D3D_BLEND_MEMBER) };

// These numbers also start at 1. SUBTRACT is source minus destination and REVSUBTRACT is
// destination minus source, so swapping the two changes the picture.
#define HOST_D3D_BLEND_OPS(X) \
    X(ADD, 1u)                \
    X(SUBTRACT, 2u)           \
    X(REVSUBTRACT, 3u)        \
    X(MIN, 4u)                \
    X(MAX, 5u)
// HOST_D3DBLENDOP_ADD and HOST_D3DTOP_ADD differ (1 against 7); the prefix tells which family a
// number belongs to.
#define HOST_D3D_BLEND_OP_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DBLENDOP_, name, value)
enum : uint32_t { HOST_D3D_BLEND_OPS(HOST_D3D_BLEND_OP_MEMBER) };

// Value minus 1 is a three-bit mask: bit 0 passes on less, bit 1 on equal, bit 2 on greater.
// LESSEQUAL is 4, and 3 is less plus equal; NOTEQUAL is 6, and 5 is less plus greater. The order
// of the list therefore carries meaning.
#define HOST_D3D_CMP_FUNCS(X) \
    X(NEVER, 1u)              \
    X(LESS, 2u)               \
    X(EQUAL, 3u)              \
    X(LESSEQUAL, 4u)          \
    X(GREATER, 5u)            \
    X(NOTEQUAL, 6u)           \
    X(GREATEREQUAL, 7u)       \
    X(ALWAYS, 8u)
// The matching capability bit is 1 << (value - 1), so GREATER (5) pairs with
// HOST_D3DPCMPCAPS_GREATER (0x10).
#define HOST_D3D_CMP_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DCMP_, name, value)
enum : uint32_t { HOST_D3D_CMP_FUNCS(HOST_D3D_CMP_MEMBER) };

// INCRSAT and DECRSAT clamp at the ends of the stencil range, while INCR and DECR wrap around.
#define HOST_D3D_STENCIL_OPS(X) \
    X(KEEP, 1u)                 \
    X(ZERO, 2u)                 \
    X(REPLACE, 3u)              \
    X(INCRSAT, 4u)              \
    X(DECRSAT, 5u)              \
    X(INVERT, 6u)               \
    X(INCR, 7u)                 \
    X(DECR, 8u)
// The capability bit of an operation is again 1 << (value - 1): INCR is 7 and its bit is 0x40.
#define HOST_D3D_STENCIL_OP_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DSTENCILOP_, name, value)
enum : uint32_t { HOST_D3D_STENCIL_OPS(HOST_D3D_STENCIL_OP_MEMBER) };

// Several public enumerations share this one unnamed enum, so the same number recurs under
// different prefixes and the compiler cannot notice a fill mode passed where a cull mode is due.
// Only the prefix tells them apart.
enum : uint32_t {
    // D3DCULL
    HOST_D3DCULL_NONE = 1,
    // CW and CCW name the winding that is thrown away, not the one that is drawn.
    HOST_D3DCULL_CW = 2,
    HOST_D3DCULL_CCW = 3,
    // D3DFILLMODE
    HOST_D3DFILL_POINT = 1,
    HOST_D3DFILL_WIREFRAME = 2,
    HOST_D3DFILL_SOLID = 3,
    // D3DSHADEMODE
    HOST_D3DSHADE_FLAT = 1,
    HOST_D3DSHADE_GOURAUD = 2,
    HOST_D3DSHADE_PHONG = 3,
    // D3DFOGMODE
    HOST_D3DFOG_NONE = 0,
    // The two exponential modes use FOGDENSITY; LINEAR uses FOGSTART and FOGEND instead.
    HOST_D3DFOG_EXP = 1,
    HOST_D3DFOG_EXP2 = 2,
    HOST_D3DFOG_LINEAR = 3,
    // D3DZBUFFERTYPE
    HOST_D3DZB_FALSE = 0,
    HOST_D3DZB_TRUE = 1,
    // Because of this third value ZENABLE is not a plain boolean: USEW asks for depth buffering by
    // W.
    HOST_D3DZB_USEW = 2,
    // D3DTEXTUREFILTERTYPE (also D3DTEXF for StretchRect)
    HOST_D3DTEXF_NONE = 0,
    // NONE is meaningful for MIPFILTER, where it switches mipmapping off.
    HOST_D3DTEXF_POINT = 1,
    HOST_D3DTEXF_LINEAR = 2,
    HOST_D3DTEXF_ANISOTROPIC = 3,
    // The numbering jumps from 3 to 6, so a test for a valid filter cannot be a plain range check.
    HOST_D3DTEXF_PYRAMIDALQUAD = 6,
    HOST_D3DTEXF_GAUSSIANQUAD = 7,
    // D3DTEXTUREADDRESS
    HOST_D3DTADDRESS_WRAP = 1,
    HOST_D3DTADDRESS_MIRROR = 2,
    HOST_D3DTADDRESS_CLAMP = 3,
    HOST_D3DTADDRESS_BORDER = 4,
    // Modes 1 to 4 have the capability bit 1 << (mode - 1), but this one has 0x20, because 0x10 is
    // taken by INDEPENDENTUV.
    HOST_D3DTADDRESS_MIRRORONCE = 5,
    // D3DMATERIALCOLORSOURCE
    HOST_D3DMCS_MATERIAL = 0,
    // COLOR1 is the diffuse colour of the vertex and COLOR2 the specular one.
    HOST_D3DMCS_COLOR1 = 1,
    HOST_D3DMCS_COLOR2 = 2,
    // D3DVERTEXBLENDFLAGS
    HOST_D3DVBF_DISABLE = 0,
    // The number counts weights stored per vertex, and one more matrix than that takes part:
    // 1WEIGHTS blends two matrices, the last weight being 1 minus the sum of the others.
    HOST_D3DVBF_1WEIGHTS = 1,
    HOST_D3DVBF_2WEIGHTS = 2,
    HOST_D3DVBF_3WEIGHTS = 3,
    HOST_D3DVBF_TWEENING = 255,
    // Zero weights cannot be 0, which already means DISABLE. This value uses a single matrix with
    // weight 1, which is useful with indexed blending.
    HOST_D3DVBF_0WEIGHTS = 256,
    // D3DCOLORWRITEENABLE bits
    HOST_D3DCOLORWRITEENABLE_RED = 1,
    // These are bits to combine; all four together make 15, which writes every channel.
    HOST_D3DCOLORWRITEENABLE_GREEN = 2,
    HOST_D3DCOLORWRITEENABLE_BLUE = 4,
    HOST_D3DCOLORWRITEENABLE_ALPHA = 8,
    // D3DLIGHTTYPE
    HOST_D3DLIGHT_POINT = 1,
    // Light types start at 1, so a zero-filled HostD3dLight8 has no valid type until one is set.
    HOST_D3DLIGHT_SPOT = 2,
    HOST_D3DLIGHT_DIRECTIONAL = 3,
    // D3DTRANSFORMSTATETYPE (WORLDMATRIX(n) = 256 + n)
    HOST_D3DTS_VIEW = 2,
    HOST_D3DTS_PROJECTION = 3,
    // Later texture stages follow directly: stage n is 16 + n, up to 23 for stage 7.
    HOST_D3DTS_TEXTURE0 = 16,
    // This is also world matrix 0 of the blending palette, so WORLDMATRIX(3) is 259.
    HOST_D3DTS_WORLD = 256,
};

// ---- Texture stages: operations and arguments ----------------------------------------------

#define HOST_D3D_TEXTURE_OPS(X)          \
    X(DISABLE, 1u)                       \
    X(SELECTARG1, 2u)                    \
    X(SELECTARG2, 3u)                    \
    X(MODULATE, 4u)                      \
    X(MODULATE2X, 5u)                    \
    X(MODULATE4X, 6u)                    \
    X(ADD, 7u)                           \
    X(ADDSIGNED, 8u)                     \
    X(ADDSIGNED2X, 9u)                   \
    X(SUBTRACT, 10u)                     \
    X(ADDSMOOTH, 11u)                    \
    X(BLENDDIFFUSEALPHA, 12u)            \
    X(BLENDTEXTUREALPHA, 13u)            \
    X(BLENDFACTORALPHA, 14u)             \
    X(BLENDTEXTUREALPHAPM, 15u)          \
    X(BLENDCURRENTALPHA, 16u)            \
    X(PREMODULATE, 17u)                  \
    X(MODULATEALPHA_ADDCOLOR, 18u)       \
    X(MODULATECOLOR_ADDALPHA, 19u)       \
    X(MODULATEINVALPHA_ADDCOLOR, 20u)    \
    X(MODULATEINVCOLOR_ADDALPHA, 21u)    \
    X(BUMPENVMAP, 22u)                   \
    X(BUMPENVMAPLUMINANCE, 23u)          \
    X(DOTPRODUCT3, 24u)                  \
    X(MULTIPLYADD, 25u)                  \
    X(LERP, 26u)
// HostD3dTexOpCap turns one of these values into its capability bit, which relies on the list
// starting at 1 and staying within 32 values.
#define HOST_D3D_TEXTURE_OP_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DTOP_, name, value)
// DISABLE as a colour operation ends the cascade: that stage and the ones after it do not run.
enum : uint32_t { HOST_D3D_TEXTURE_OPS(HOST_D3D_TEXTURE_OP_MEMBER) };

enum : uint32_t {
    // D3DTA: argument sources and modifiers.
    HOST_D3DTA_SELECTMASK = 0x0F,
    // An argument is one source in the low four bits plus optional modifier bits. TEXTURE |
    // COMPLEMENT is 0x12, and masking it with SELECTMASK gives back 2. Compare sources only after
    // masking.
    HOST_D3DTA_DIFFUSE = 0,
    HOST_D3DTA_CURRENT = 1,
    HOST_D3DTA_TEXTURE = 2,
    // Reads the device-wide TEXTUREFACTOR render state, one colour shared by the stages.
    HOST_D3DTA_TFACTOR = 3,
    HOST_D3DTA_SPECULAR = 4,
    // The temporary register is filled by a stage whose RESULTARG selects it.
    HOST_D3DTA_TEMP = 5,
    // Unlike TFACTOR this is a colour of the stage itself, set through the CONSTANT stage state
    // that only the Direct3D 9 list holds.
    HOST_D3DTA_CONSTANT = 6,
    // Uses 1 - x in place of the argument.
    HOST_D3DTA_COMPLEMENT = 0x10,
    // Copies alpha to the colour channels; it can be combined with COMPLEMENT.
    HOST_D3DTA_ALPHAREPLICATE = 0x20,
    // D3DTEXTURETRANSFORMFLAGS
    HOST_D3DTTFF_DISABLE = 0,
    HOST_D3DTTFF_COUNT1 = 1,
    HOST_D3DTTFF_COUNT2 = 2,
    HOST_D3DTTFF_COUNT3 = 3,
    HOST_D3DTTFF_COUNT4 = 4,
    // A flag added to a count, not a mode of its own: COUNT3 | PROJECTED is 0x103 and divides the
    // coordinates by the last of the three. Mask it off before reading the count.
    HOST_D3DTTFF_PROJECTED = 0x100,
    // D3DTSS_TCI: texture-coordinate generation in TEXCOORDINDEX's high word.
    HOST_D3DTSS_TCI_PASSTHRU = 0x00000,
    // These are numbers in the high word, not independent bits: 0x30000 is the reflection vector,
    // not normal plus position. The low word still holds a coordinate-set index, so 0x20001 means
    // camera-space position with index 1. Split the two words before comparing.
    HOST_D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
    HOST_D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
    HOST_D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
    HOST_D3DTSS_TCI_SPHEREMAP = 0x40000,
};

// ---- Resources -------------------------------------------------------------------------------

enum : uint32_t {
    // D3DPOOL
    HOST_D3DPOOL_DEFAULT = 0,
    // Managed resources survive a device reset, while those in the DEFAULT pool have to be
    // released before it and created again afterwards.
    HOST_D3DPOOL_MANAGED = 1,
    HOST_D3DPOOL_SYSTEMMEM = 2,
    // Scratch resources cannot be bound to the device; they serve as plain storage, even for
    // formats the device does not support.
    HOST_D3DPOOL_SCRATCH = 3,
    // D3DUSAGE
    HOST_D3DUSAGE_RENDERTARGET = 0x1,
    // Usage values are bits and may be combined, in contrast to the pools above, which are plain
    // numbers.
    HOST_D3DUSAGE_DEPTHSTENCIL = 0x2,
    HOST_D3DUSAGE_WRITEONLY = 0x8,
    HOST_D3DUSAGE_SOFTWAREPROCESSING = 0x10,
    HOST_D3DUSAGE_DONOTCLIP = 0x20,
    HOST_D3DUSAGE_POINTS = 0x40,
    HOST_D3DUSAGE_RTPATCHES = 0x80,
    HOST_D3DUSAGE_NPATCHES = 0x100,
    // Dynamic resources are the ones meant to be locked with DISCARD or NOOVERWRITE.
    HOST_D3DUSAGE_DYNAMIC = 0x200,
    HOST_D3DUSAGE_AUTOGENMIPMAP = 0x400,
    // D3DLOCK
    HOST_D3DLOCK_READONLY = 0x10,
    HOST_D3DLOCK_NOSYSLOCK = 0x800,
    // A promise by the caller to leave data already used by issued draws untouched, which lets the
    // lock return without waiting.
    HOST_D3DLOCK_NOOVERWRITE = 0x1000,
    // The old contents are given up, so everything still needed must be written again.
    HOST_D3DLOCK_DISCARD = 0x2000,
    // With this flag a busy resource makes the lock fail with D3DERR_WASSTILLDRAWING instead of
    // blocking, so the caller must be ready to retry.
    HOST_D3DLOCK_DONOTWAIT = 0x4000,
    HOST_D3DLOCK_NO_DIRTY_UPDATE = 0x8000,
    // D3DRESOURCETYPE
    HOST_D3DRTYPE_SURFACE = 1,
    // Types start at 1, which leaves 0 free of meaning in a zeroed surface description.
    HOST_D3DRTYPE_VOLUME = 2,
    HOST_D3DRTYPE_TEXTURE = 3,
    HOST_D3DRTYPE_VOLUMETEXTURE = 4,
    HOST_D3DRTYPE_CUBETEXTURE = 5,
    HOST_D3DRTYPE_VERTEXBUFFER = 6,
    HOST_D3DRTYPE_INDEXBUFFER = 7,
    // D3DCUBEMAP_FACES
    HOST_D3DCUBEMAP_FACE_POSITIVE_X = 0,
    // Faces alternate positive and negative along X, Y and Z, so face / 2 is the axis and face & 1
    // the sign: 5 gives axis 2 (Z) and 1 (negative).
    HOST_D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    HOST_D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    HOST_D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    HOST_D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    HOST_D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
    // D3DMULTISAMPLE_TYPE (2..16 samples are the counts themselves)
    HOST_D3DMULTISAMPLE_NONE = 0,
    // The value 1 is not a sample count. It selects the driver's own scheme, which is refined by
    // the quality level, so read the type as a count only from 2 upwards.
    HOST_D3DMULTISAMPLE_NONMASKABLE = 1,
};

// ---- Devices and presentation ----------------------------------------------------------------

enum : uint32_t {
    // D3DDEVTYPE
    HOST_D3DDEVTYPE_HAL = 1,
    // The reference rasterizer is a software device for checking results, with correctness placed
    // before speed.
    HOST_D3DDEVTYPE_REF = 2,
    HOST_D3DDEVTYPE_SW = 3,
    // D3DCREATE behaviour flags
    HOST_D3DCREATE_FPU_PRESERVE = 0x2,
    // Without this flag Direct3D may put the FPU of the calling thread into single precision,
    // which affects the caller's own double arithmetic.
    HOST_D3DCREATE_MULTITHREADED = 0x4,
    // A pure device goes together with hardware vertex processing and does not answer many of the
    // state queries, so callers have to remember the state they set.
    HOST_D3DCREATE_PUREDEVICE = 0x10,
    // Device creation takes exactly one of the three vertex-processing flags, although they are
    // spelled as bits.
    HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    HOST_D3DCREATE_MIXED_VERTEXPROCESSING = 0x80,
    // D3DCLEAR
    HOST_D3DCLEAR_TARGET = 1,
    // Clear flags combine: TARGET | ZBUFFER is 3. Asking for depth or stencil needs a
    // depth-stencil surface that has that part.
    HOST_D3DCLEAR_ZBUFFER = 2,
    HOST_D3DCLEAR_STENCIL = 4,
    // D3DSWAPEFFECT
    HOST_D3DSWAPEFFECT_DISCARD = 1,
    // FLIP and COPY keep defined back-buffer contents after presenting, whereas DISCARD leaves
    // them undefined, so each frame has to be drawn in full.
    HOST_D3DSWAPEFFECT_FLIP = 2,
    HOST_D3DSWAPEFFECT_COPY = 3,
    // D3DPRESENTFLAG
    HOST_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1,
    // D3DPRESENT_INTERVAL
    HOST_D3DPRESENT_INTERVAL_DEFAULT = 0,
    HOST_D3DPRESENT_INTERVAL_ONE = 1,
    HOST_D3DPRESENT_INTERVAL_TWO = 2,
    // Intervals are bits so that the capability field can hold a set of them: n refreshes is 1 <<
    // (n - 1), which makes THREE 4 and not 3.
    HOST_D3DPRESENT_INTERVAL_THREE = 4,
    HOST_D3DPRESENT_INTERVAL_FOUR = 8,
    // The u suffix and the uint32_t base of the enum keep this top-bit value positive.
    HOST_D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
    // D3DBACKBUFFER_TYPE
    HOST_D3DBACKBUFFER_TYPE_MONO = 0,
    // SetGammaRamp flags
    HOST_D3DSGR_NO_CALIBRATION = 0,
    // Asks for the ramp to be adjusted to the monitor; CANCALIBRATEGAMMA in Caps2 tells whether
    // that is available.
    HOST_D3DSGR_CALIBRATE = 1,
    // GetAdapterIdentifier flags
    HOST_D3DENUM_WHQL_LEVEL = 2,      // Direct3D 9: ask for the WHQL level
    HOST_D3DENUM_NO_WHQL_LEVEL = 2,   // Direct3D 8: skip it (the same bit, meaning reversed)
    // D3DPRIMITIVETYPE
    HOST_D3DPT_POINTLIST = 1,
    // Draw calls count primitives, and the type sets how many vertices n of them use: n for
    // points, 2n for a line list, n + 1 for a line strip, 3n for a triangle list, and n + 2 for a
    // strip or fan. Ten triangles take 30 vertices as a list but 12 as a strip.
    HOST_D3DPT_LINELIST = 2,
    HOST_D3DPT_LINESTRIP = 3,
    HOST_D3DPT_TRIANGLELIST = 4,
    HOST_D3DPT_TRIANGLESTRIP = 5,
    HOST_D3DPT_TRIANGLEFAN = 6,
};

// ---- Vertex formats (FVF) and declarations ------------------------------------------------------

enum : uint32_t {
    HOST_D3DFVF_RESERVED0 = 0x1,
    // The position kinds share a small field and are not separate flags. XYZB1 (0x6) contains the
    // bits of both XYZ (0x2) and XYZRHW (0x4), so testing a single bit gives wrong answers;
    // compare fvf & POSITION_MASK with the whole value.
    HOST_D3DFVF_XYZ = 0x2,
    // Marks vertices already in screen space with a reciprocal W, which skip transformation and
    // lighting.
    HOST_D3DFVF_XYZRHW = 0x4,
    // From here to XYZB5 the number of blend values is (position - 4) / 2: 0x6 gives 1 and 0xE
    // gives 5.
    HOST_D3DFVF_XYZB1 = 0x6,
    HOST_D3DFVF_XYZB2 = 0x8,
    HOST_D3DFVF_XYZB3 = 0xA,
    HOST_D3DFVF_XYZB4 = 0xC,
    HOST_D3DFVF_XYZB5 = 0xE,
    HOST_D3DFVF_XYZW = 0x4002,
    // The mask is wider than the low bits because XYZW is XYZ plus 0x4000; without that bit in the
    // mask the two would look alike.
    HOST_D3DFVF_POSITION_MASK = 0x400E,
    HOST_D3DFVF_NORMAL = 0x10,
    HOST_D3DFVF_PSIZE = 0x20,
    HOST_D3DFVF_DIFFUSE = 0x40,
    HOST_D3DFVF_SPECULAR = 0x80,
    // Holds a count rather than flags: an FVF with 0x200 in this field has two coordinate sets,
    // found as (fvf & 0xF00) >> 8.
    HOST_D3DFVF_TEXCOUNT_MASK = 0xF00,
    HOST_D3DFVF_TEXCOUNT_SHIFT = 8,
    // The last blend value is then read as four packed byte indices instead of a float.
    HOST_D3DFVF_LASTBETA_UBYTE4 = 0x1000,
    HOST_D3DFVF_LASTBETA_D3DCOLOR = 0x8000,
    // TEXCOORDSIZEn(set): 2 bits at 16 + 2·set; 0 two floats, 1 three, 2 four, 3 one.
    HOST_D3DFVF_TEXTUREFORMAT2 = 0,
    // The codes do not equal the number of floats. Two floats is code 0, so an FVF that says
    // nothing about a set gets the common two-float size.
    HOST_D3DFVF_TEXTUREFORMAT3 = 1,
    HOST_D3DFVF_TEXTUREFORMAT4 = 2,
    HOST_D3DFVF_TEXTUREFORMAT1 = 3,
};
// Builds the size bits of one coordinate set, to be combined with the rest of an FVF.
// TEXTUREFORMAT3 for set 1 is 1 << 18, or 0x40000. The format must be 0 to 3 or it spills into the
// next set, and the set must be 0 to 7: 8 would shift by the full 32 bits, which is undefined.
constexpr uint32_t HostD3dFvfTexCoordSize(uint32_t format, uint32_t set)
{
    return format << (16 + 2 * set);
}

// Sizes follow from the type: FLOAT1 to FLOAT4 take 4 * (type + 1) bytes, so FLOAT3 (2) takes 12.
// SHORT4, SHORT4N, USHORT4N and FLOAT16_4 take 8, and the remaining data types take 4. UNUSED
// holds no data and belongs to the end marker.
#define HOST_D3D_DECL_TYPES(X) \
    X(FLOAT1, 0u)              \
    X(FLOAT2, 1u)              \
    X(FLOAT3, 2u)              \
    X(FLOAT4, 3u)              \
    X(D3DCOLOR, 4u)            \
    X(UBYTE4, 5u)              \
    X(SHORT2, 6u)              \
    X(SHORT4, 7u)              \
    X(UBYTE4N, 8u)             \
    X(SHORT2N, 9u)             \
    X(SHORT4N, 10u)            \
    X(USHORT2N, 11u)           \
    X(USHORT4N, 12u)           \
    X(UDEC3, 13u)              \
    X(DEC3N, 14u)              \
    X(FLOAT16_2, 15u)          \
    X(FLOAT16_4, 16u)          \
    X(UNUSED, 17u)
// Values 0 to 7 are also the Direct3D 8 declaration data types, so the constants up to SHORT4 can
// be passed to HostD3dVsdReg.
#define HOST_D3D_DECL_TYPE_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DDECLTYPE_, name, value)
enum : uint32_t { HOST_D3D_DECL_TYPES(HOST_D3D_DECL_TYPE_MEMBER) };

// A usage is only half of the meaning; the usage index is the other half. FVF diffuse corresponds
// to COLOR 0 and specular to COLOR 1, and texture sets are TEXCOORD 0, 1 and so on.
#define HOST_D3D_DECL_USAGES(X) \
    X(POSITION, 0u)             \
    X(BLENDWEIGHT, 1u)          \
    X(BLENDINDICES, 2u)         \
    X(NORMAL, 3u)               \
    X(PSIZE, 4u)                \
    X(TEXCOORD, 5u)             \
    X(TANGENT, 6u)              \
    X(BINORMAL, 7u)             \
    X(TESSFACTOR, 8u)           \
    X(POSITIONT, 9u)            \
    X(COLOR, 10u)               \
    X(FOG, 11u)                 \
    X(DEPTH, 12u)               \
    X(SAMPLE, 13u)
// POSITIONT (9) is the declaration counterpart of XYZRHW: a position that is already transformed.
#define HOST_D3D_DECL_USAGE_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DDECLUSAGE_, name, value)
enum : uint32_t { HOST_D3D_DECL_USAGES(HOST_D3D_DECL_USAGE_MEMBER) };

enum : uint32_t {
    HOST_D3DDECLMETHOD_DEFAULT = 0,
    // Direct3D 8 declaration tokens (D3DVSD_*): the token type in bits 29-31.
    HOST_D3DVSD_TOKEN_NOP = 0,
    // Token types are stored here unshifted; they go into a token by << TOKENTYPESHIFT and come
    // out by >> TOKENTYPESHIFT.
    HOST_D3DVSD_TOKEN_STREAM = 1,
    HOST_D3DVSD_TOKEN_STREAMDATA = 2,
    HOST_D3DVSD_TOKEN_TESSELLATOR = 3,
    HOST_D3DVSD_TOKEN_CONSTMEM = 4,
    HOST_D3DVSD_TOKEN_EXT = 5,
    HOST_D3DVSD_TOKEN_END = 7,
    HOST_D3DVSD_TOKENTYPESHIFT = 29,
    // The end token is all ones, and its top three bits read as 7, the same as TOKEN_END, so a
    // parser that looks only at the type field still stops.
    HOST_D3DVSD_END = 0xFFFFFFFFu,
    // Direct3D 8 fixed-function input registers (D3DVSDE_*).
    HOST_D3DVSDE_POSITION = 0,
    // These are input register numbers, not usages: the first five agree with the
    // HOST_D3DDECLUSAGE_ values, but DIFFUSE is 5 here while TEXCOORD is 5 there.
    HOST_D3DVSDE_BLENDWEIGHT = 1,
    HOST_D3DVSDE_BLENDINDICES = 2,
    HOST_D3DVSDE_NORMAL = 3,
    HOST_D3DVSDE_PSIZE = 4,
    HOST_D3DVSDE_DIFFUSE = 5,
    HOST_D3DVSDE_SPECULAR = 6,
    // Set n uses register 7 + n, so the eight sets take registers 7 to 14.
    HOST_D3DVSDE_TEXCOORD0 = 7,
};
// D3DVSD_STREAM(n) and D3DVSD_REG(register, type) of Direct3D 8 declarations.
constexpr uint32_t HostD3dVsdStream(uint32_t stream)
{
    // The shift binds tighter than the |, so no brackets are needed: stream 1 gives 0x20000001.
    // Register tokens after it describe data of that stream until the next stream token.
    return HOST_D3DVSD_TOKEN_STREAM << HOST_D3DVSD_TOKENTYPESHIFT | stream;
}
// Describes one vertex element: the data type goes to bit 16 and the register to the low bits.
// Register 3 with FLOAT3 (2) gives 0x40020003. Neither argument is masked, so a value too wide for
// its field would change the neighbouring one.
constexpr uint32_t HostD3dVsdReg(uint32_t reg, uint32_t type)
{
    return HOST_D3DVSD_TOKEN_STREAMDATA << HOST_D3DVSD_TOKENTYPESHIFT | type << 16 | reg;
}

// ---- Shader tokens -------------------------------------------------------------------------------

enum : uint32_t {
    // The high word tells the shader kind, 0xFFFE for vertex and 0xFFFF for pixel, and has to be
    // checked before tokens whose meaning depends on the kind are read.
    HOST_D3DVS_VERSION_TOKEN = 0xFFFE0000u,   // | major << 8 | minor
    HOST_D3DPS_VERSION_TOKEN = 0xFFFF0000u,
    // Apply this to instruction tokens only. The version token comes first in a shader and must be
    // consumed before, since its low word is a version and not an opcode.
    HOST_D3DSI_OPCODE_MASK = 0x0000FFFFu,
    // From shader model 2 on, four bits here count the tokens that follow the instruction, which
    // lets a parser step over opcodes it does not know.
    HOST_D3DSI_INSTLENGTH_SHIFT = 24,
    // Pairs a pixel shader 1.x instruction with the one before it, one working on colour and the
    // other on alpha.
    HOST_D3DSI_COISSUE = 0x40000000u,
    // Covers the register number alone; the register type lies in other bits of the same token.
    HOST_D3DSP_REGNUM_MASK = 0x000007FFu,
    // One bit per component from x at bit 16 to w at bit 19, so .xy alone is 0x00030000.
    HOST_D3DSP_WRITEMASK_ALL = 0x000F0000u,
    HOST_D3DSP_SWIZZLE_SHIFT = 16,
    // Each component takes two bits from bit 16 up, naming the source component. The byte 0xE4 is
    // 11 10 01 00, which reads w, z, y, x from the top and so leaves each in place; .yyyy would be
    // 0x55. Zero is not neutral: it means .xxxx.
    HOST_D3DSP_NOSWIZZLE = 0x00E40000u,
    // Applies to source tokens. The same bit position holds the result shift in a destination
    // token and the length in an instruction token, so the kind of token has to be known first.
    HOST_D3DSP_SRCMOD_SHIFT = 24,
    HOST_D3DSP_DSTMOD_SHIFT = 20,
    // A signed four-bit power of two for pixel shader 1.x results: 1 doubles, 2 multiplies by
    // four, and 15 (minus one) halves.
    HOST_D3DSP_DSTSHIFT_SHIFT = 24,
    // Set when the register index is offset by an address register, so the number in the token is
    // only a base.
    HOST_D3DSHADER_ADDRMODE_RELATIVE = 0x00002000u,
};
// Version 1.1 gives 0xFFFE0101 and 3.0 gives 0xFFFE0300. With both parts below 256, versions of
// the same shader kind can be ordered by a plain integer comparison.
constexpr uint32_t HostD3dVsVersion(uint32_t major, uint32_t minor)
{
    return HOST_D3DVS_VERSION_TOKEN | major << 8 | minor;
}
// Version 1.4 gives 0xFFFF0104. Do not compare it with a vertex version: the differing high word
// makes any pixel version the larger one.
constexpr uint32_t HostD3dPsVersion(uint32_t major, uint32_t minor)
{
    return HOST_D3DPS_VERSION_TOKEN | major << 8 | minor;
}

// Vertex and pixel shaders share this number space, with the texture instructions starting at 64.
// The numbers are not dense: 49 to 63 and 75 are unused here, and PHASE, COMMENT and END sit at
// the top of the 16-bit range, so a table indexed by opcode needs a separate path for those three.
#define HOST_D3D_SHADER_OPCODES(X) \
    X(NOP, 0u)                     \
    X(MOV, 1u)                     \
    X(ADD, 2u)                     \
    X(SUB, 3u)                     \
    X(MAD, 4u)                     \
    X(MUL, 5u)                     \
    X(RCP, 6u)                     \
    X(RSQ, 7u)                     \
    X(DP3, 8u)                     \
    X(DP4, 9u)                     \
    X(MIN, 10u)                    \
    X(MAX, 11u)                    \
    X(SLT, 12u)                    \
    X(SGE, 13u)                    \
    X(EXP, 14u)                    \
    X(LOG, 15u)                    \
    X(LIT, 16u)                    \
    X(DST, 17u)                    \
    X(LRP, 18u)                    \
    X(FRC, 19u)                    \
    X(M4x4, 20u)                   \
    X(M4x3, 21u)                   \
    X(M3x4, 22u)                   \
    X(M3x3, 23u)                   \
    X(M3x2, 24u)                   \
    X(CALL, 25u)                   \
    X(CALLNZ, 26u)                 \
    X(LOOP, 27u)                   \
    X(RET, 28u)                    \
    X(ENDLOOP, 29u)                \
    X(LABEL, 30u)                  \
    X(DCL, 31u)                    \
    X(POW, 32u)                    \
    X(CRS, 33u)                    \
    X(SGN, 34u)                    \
    X(ABS, 35u)                    \
    X(NRM, 36u)                    \
    X(SINCOS, 37u)                 \
    X(REP, 38u)                    \
    X(ENDREP, 39u)                 \
    X(IF, 40u)                     \
    X(IFC, 41u)                    \
    X(ELSE, 42u)                   \
    X(ENDIF, 43u)                  \
    X(BREAK, 44u)                  \
    X(BREAKC, 45u)                 \
    X(MOVA, 46u)                   \
    X(DEFB, 47u)                   \
    X(DEFI, 48u)                   \
    X(TEXCOORD, 64u)               \
    X(TEXKILL, 65u)                \
    X(TEX, 66u)                    \
    X(TEXBEM, 67u)                 \
    X(TEXBEML, 68u)                \
    X(TEXREG2AR, 69u)              \
    X(TEXREG2GB, 70u)              \
    X(TEXM3x2PAD, 71u)             \
    X(TEXM3x2TEX, 72u)             \
    X(TEXM3x3PAD, 73u)             \
    X(TEXM3x3TEX, 74u)             \
    X(TEXM3x3SPEC, 76u)            \
    X(TEXM3x3VSPEC, 77u)           \
    X(EXPP, 78u)                   \
    X(LOGP, 79u)                   \
    X(CND, 80u)                    \
    X(DEF, 81u)                    \
    X(TEXREG2RGB, 82u)             \
    X(TEXDP3TEX, 83u)              \
    X(TEXM3x2DEPTH, 84u)           \
    X(TEXDP3, 85u)                 \
    X(TEXM3x3, 86u)                \
    X(TEXDEPTH, 87u)               \
    X(CMP, 88u)                    \
    X(BEM, 89u)                    \
    X(DP2ADD, 90u)                 \
    X(PHASE, 0xFFFDu)              \
    X(COMMENT, 0xFFFEu)            \
    X(END, 0xFFFFu)
// The matrix names keep their lower-case x because the paste is case-sensitive: the member is
// HOST_D3DSIO_M4x4.
#define HOST_D3D_SHADER_OPCODE_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DSIO_, name, value)
// COMMENT needs care when walking tokens: its high bits hold the number of tokens of comment data,
// which must be skipped, because that data may look like any instruction, END included.
enum : uint32_t { HOST_D3D_SHADER_OPCODES(HOST_D3D_SHADER_OPCODE_MEMBER) };

#define HOST_D3D_SHADER_REGISTERS(X) \
    X(TEMP, 0u)                      \
    X(INPUT, 1u)                     \
    X(CONST, 2u)                     \
    X(ADDR, 3u) /* ps: TEXTURE */    \
    X(RASTOUT, 4u)                   \
    X(ATTROUT, 5u)                   \
    X(TEXCRDOUT, 6u)                 \
    X(CONSTINT, 7u)                  \
    X(COLOROUT, 8u)                  \
    X(DEPTHOUT, 9u)                  \
    X(SAMPLER, 10u)                  \
    X(CONST2, 11u)                   \
    X(CONST3, 12u)                   \
    X(CONST4, 13u)                   \
    X(CONSTBOOL, 14u)                \
    X(LOOP, 15u)                     \
    X(TEMPFLOAT16, 16u)              \
    X(MISCTYPE, 17u)                 \
    X(LABEL, 18u)                    \
    X(PREDICATE, 19u)
// A type has five bits, split in a parameter token: the low three go to bits 28 to 30 and the high
// two to bits 11 and 12. SAMPLER (10) is 2 plus 8, so it becomes 0x20000000 | 0x800. Reading only
// the upper field would mistake it for CONST (2).
#define HOST_D3D_SHADER_REGISTER_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DSPR_, name, value)
// CONST2 to CONST4 continue the float constants past the 2048 that the 11-bit register number can
// reach: CONST2 with number 0 is constant 2048.
enum : uint32_t { HOST_D3D_SHADER_REGISTERS(HOST_D3D_SHADER_REGISTER_MEMBER) };
enum : uint32_t {
    // Register type 3 is the address register in a vertex shader and a texture register in a pixel
    // shader, so decoding it needs the shader kind. The alias stays out of the list, which would
    // otherwise hold one value twice.
    HOST_D3DSPR_TEXTURE = HOST_D3DSPR_ADDR,
};

// A negated form directly follows its plain form: BIAS is 2 and BIASNEG 3, X2 is 7 and X2NEG 8,
// ABS is 11 and ABSNEG 12. COMP, DZ, DW and NOT have no such partner, so adding 1 to an arbitrary
// modifier does not negate it.
#define HOST_D3D_SOURCE_MODIFIERS(X) \
    X(NONE, 0u)                      \
    X(NEG, 1u)                       \
    X(BIAS, 2u)                      \
    X(BIASNEG, 3u)                   \
    X(SIGN, 4u)                      \
    X(SIGNNEG, 5u)                   \
    X(COMP, 6u)                      \
    X(X2, 7u)                        \
    X(X2NEG, 8u)                     \
    X(DZ, 9u)                        \
    X(DW, 10u)                       \
    X(ABS, 11u)                      \
    X(ABSNEG, 12u)                   \
    X(NOT, 13u)
// The values are unshifted; NEG enters a source token as 1 << SRCMOD_SHIFT, or 0x01000000.
#define HOST_D3D_SOURCE_MODIFIER_MEMBER(name, value) HOST_D3D_ENUM_MEMBER(HOST_D3DSPSM_, name, value)
enum : uint32_t { HOST_D3D_SOURCE_MODIFIERS(HOST_D3D_SOURCE_MODIFIER_MEMBER) };

enum : uint32_t {
    // Result modifiers (bits 20-23 of a destination).
    HOST_D3DSPDM_SATURATE = 1,
    // Result modifiers are bits and can be combined: SATURATE | PARTIALPRECISION is 3, placed in
    // the token as 0x00300000.
    HOST_D3DSPDM_PARTIALPRECISION = 2,
    HOST_D3DSPDM_MSAMPCENTROID = 4,
    // Sampler texture types of dcl (bits 27-30 of the usage token).
    HOST_D3DSTT_2D = 2,
    // Texture types are plain numbers, not bits: CUBE (3) is stored as 3 << 27, or 0x18000000, and
    // must be compared as a whole field.
    HOST_D3DSTT_CUBE = 3,
    HOST_D3DSTT_VOLUME = 4,
};

// ---- Capabilities ----------------------------------------------------------------------------

enum : uint32_t {
    // Caps2
    HOST_D3DCAPS2_FULLSCREENGAMMA = 0x20000,
    // Windowed rendering is reported here in Direct3D 8 only, so a Direct3D 9 caller should not
    // look for it.
    HOST_D3DCAPS2_CANRENDERWINDOWED = 0x80000,   // Direct3D 8
    HOST_D3DCAPS2_CANCALIBRATEGAMMA = 0x100000,
    HOST_D3DCAPS2_CANMANAGERESOURCE = 0x10000000,
    // Needed before a texture is created with HOST_D3DUSAGE_DYNAMIC.
    HOST_D3DCAPS2_DYNAMICTEXTURES = 0x20000000,
    HOST_D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000,
    // DevCaps
    HOST_D3DDEVCAPS_EXECUTESYSTEMMEMORY = 0x10,
    HOST_D3DDEVCAPS_EXECUTEVIDEOMEMORY = 0x20,
    HOST_D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
    HOST_D3DDEVCAPS_TLVERTEXVIDEOMEMORY = 0x80,
    HOST_D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x100,
    HOST_D3DDEVCAPS_TEXTUREVIDEOMEMORY = 0x200,
    HOST_D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400,
    HOST_D3DDEVCAPS_CANRENDERAFTERFLIP = 0x800,
    HOST_D3DDEVCAPS_TEXTURENONLOCALVIDMEM = 0x1000,
    HOST_D3DDEVCAPS_DRAWPRIMITIVES2 = 0x2000,
    HOST_D3DDEVCAPS_SEPARATETEXTUREMEMORIES = 0x4000,
    HOST_D3DDEVCAPS_DRAWPRIMITIVES2EX = 0x8000,
    // Tells that the device can process vertices in hardware, which HARDWARE_VERTEXPROCESSING
    // needs at creation.
    HOST_D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
    HOST_D3DDEVCAPS_CANBLTSYSTONONLOCAL = 0x20000,
    HOST_D3DDEVCAPS_HWRASTERIZATION = 0x80000,
    // Needed in addition to HWTRANSFORMANDLIGHT before PUREDEVICE is requested.
    HOST_D3DDEVCAPS_PUREDEVICE = 0x100000,
    // DevCaps2
    HOST_D3DDEVCAPS2_STREAMOFFSET = 0x1,
    // PrimitiveMiscCaps
    HOST_D3DPMISCCAPS_MASKZ = 0x2,
    // The bit for a cull mode is 1 << (mode + 3): NONE (1) is 0x10 and CCW (3) is 0x40.
    HOST_D3DPMISCCAPS_CULLNONE = 0x10,
    HOST_D3DPMISCCAPS_CULLCW = 0x20,
    HOST_D3DPMISCCAPS_CULLCCW = 0x40,
    HOST_D3DPMISCCAPS_COLORWRITEENABLE = 0x80,
    HOST_D3DPMISCCAPS_CLIPPLANESCALEDPOINTS = 0x100,
    HOST_D3DPMISCCAPS_CLIPTLVERTS = 0x200,
    // Covers the TEMP argument, so check it before a stage writes to or reads from the temporary
    // register.
    HOST_D3DPMISCCAPS_TSSARGTEMP = 0x400,
    HOST_D3DPMISCCAPS_BLENDOP = 0x800,
    // RasterCaps
    HOST_D3DPRASTERCAPS_DITHER = 0x1,
    HOST_D3DPRASTERCAPS_ZTEST = 0x10,
    HOST_D3DPRASTERCAPS_FOGVERTEX = 0x80,
    HOST_D3DPRASTERCAPS_FOGTABLE = 0x100,
    HOST_D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000,
    // Goes with the ZBIAS render state (47). Direct3D 9 has DEPTHBIAS (195) with its own bit
    // below, and the two states take different kinds of value: a small integer there, a float here
    // in version 9.
    HOST_D3DPRASTERCAPS_ZBIAS = 0x4000,   // Direct3D 8
    HOST_D3DPRASTERCAPS_FOGRANGE = 0x10000,
    HOST_D3DPRASTERCAPS_ANISOTROPY = 0x20000,
    // WFOG and ZFOG tell which depth table fog is based on, and that decides the units in which
    // FOGSTART and FOGEND are given.
    HOST_D3DPRASTERCAPS_WFOG = 0x100000,
    HOST_D3DPRASTERCAPS_ZFOG = 0x200000,
    HOST_D3DPRASTERCAPS_COLORPERSPECTIVE = 0x400000,
    HOST_D3DPRASTERCAPS_SCISSORTEST = 0x1000000,
    HOST_D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000,
    HOST_D3DPRASTERCAPS_DEPTHBIAS = 0x4000000,
    // ZCmpCaps and AlphaCmpCaps (D3DPCMPCAPS)
    HOST_D3DPCMPCAPS_NEVER = 0x1,
    // The bit is 1 << (function - 1), so LESS (2) is 0x2 and ALWAYS (8) is 0x80. The equal numbers
    // of LESS are a coincidence; a HOST_D3DCMP_ value cannot be used as a mask directly.
    HOST_D3DPCMPCAPS_LESS = 0x2,
    HOST_D3DPCMPCAPS_EQUAL = 0x4,
    HOST_D3DPCMPCAPS_LESSEQUAL = 0x8,
    HOST_D3DPCMPCAPS_GREATER = 0x10,
    HOST_D3DPCMPCAPS_NOTEQUAL = 0x20,
    HOST_D3DPCMPCAPS_GREATEREQUAL = 0x40,
    HOST_D3DPCMPCAPS_ALWAYS = 0x80,
    // SrcBlendCaps and DestBlendCaps (D3DPBLENDCAPS): bit (blend − 1).
    HOST_D3DPBLENDCAPS_ZERO = 0x1,
    HOST_D3DPBLENDCAPS_ONE = 0x2,
    HOST_D3DPBLENDCAPS_SRCCOLOR = 0x4,
    HOST_D3DPBLENDCAPS_INVSRCCOLOR = 0x8,
    HOST_D3DPBLENDCAPS_SRCALPHA = 0x10,
    HOST_D3DPBLENDCAPS_INVSRCALPHA = 0x20,
    HOST_D3DPBLENDCAPS_DESTALPHA = 0x40,
    HOST_D3DPBLENDCAPS_INVDESTALPHA = 0x80,
    HOST_D3DPBLENDCAPS_DESTCOLOR = 0x100,
    HOST_D3DPBLENDCAPS_INVDESTCOLOR = 0x200,
    HOST_D3DPBLENDCAPS_SRCALPHASAT = 0x400,
    // The two BOTH modes are given as the source blend and set the destination blend as well.
    HOST_D3DPBLENDCAPS_BOTHSRCALPHA = 0x800,
    HOST_D3DPBLENDCAPS_BOTHINVSRCALPHA = 0x1000,
    // ShadeCaps
    HOST_D3DPSHADECAPS_COLORGOURAUDRGB = 0x8,
    HOST_D3DPSHADECAPS_SPECULARGOURAUDRGB = 0x200,
    HOST_D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x4000,
    HOST_D3DPSHADECAPS_FOGGOURAUD = 0x80000,
    // TextureCaps
    HOST_D3DPTEXTURECAPS_PERSPECTIVE = 0x1,
    // This bit is a limit, not an ability. Alone it demands power-of-two sizes; together with
    // NONPOW2CONDITIONAL other sizes work under restrictions; with both clear any size up to the
    // maximum works.
    HOST_D3DPTEXTURECAPS_POW2 = 0x2,
    HOST_D3DPTEXTURECAPS_ALPHA = 0x4,
    // Another limit: when it is set, width and height must be equal.
    HOST_D3DPTEXTURECAPS_SQUAREONLY = 0x20,
    HOST_D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE = 0x40,
    HOST_D3DPTEXTURECAPS_ALPHAPALETTE = 0x80,
    HOST_D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
    HOST_D3DPTEXTURECAPS_PROJECTED = 0x400,
    HOST_D3DPTEXTURECAPS_CUBEMAP = 0x800,
    HOST_D3DPTEXTURECAPS_VOLUMEMAP = 0x2000,
    HOST_D3DPTEXTURECAPS_MIPMAP = 0x4000,
    HOST_D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000,
    HOST_D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000,
    // Like POW2, this and VOLUMEMAP_POW2 restrict sizes when they are set, so reporting fewer of
    // them promises more.
    HOST_D3DPTEXTURECAPS_CUBEMAP_POW2 = 0x20000,
    HOST_D3DPTEXTURECAPS_VOLUMEMAP_POW2 = 0x40000,
    // Stated in the negative: a set bit means projected coordinates do not work with bump
    // environment mapping.
    HOST_D3DPTEXTURECAPS_NOPROJECTEDBUMPENV = 0x200000,
    // TextureFilterCaps, CubeTextureFilterCaps, StretchRectFilterCaps (D3DPTFILTERCAPS)
    HOST_D3DPTFILTERCAPS_MINFPOINT = 0x100,
    // Each use has its own byte, with minification from bit 8, mipmapping from bit 16 and
    // magnification from bit 24. Within it the bit is the filter value minus 1, so anisotropic (3)
    // magnification is 1 << 26, or 0x4000000.
    HOST_D3DPTFILTERCAPS_MINFLINEAR = 0x200,
    HOST_D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400,
    HOST_D3DPTFILTERCAPS_MIPFPOINT = 0x10000,
    HOST_D3DPTFILTERCAPS_MIPFLINEAR = 0x20000,
    HOST_D3DPTFILTERCAPS_MAGFPOINT = 0x1000000,
    HOST_D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000,
    HOST_D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000,
    // TextureAddressCaps (D3DPTADDRESSCAPS)
    HOST_D3DPTADDRESSCAPS_WRAP = 0x1,
    HOST_D3DPTADDRESSCAPS_MIRROR = 0x2,
    HOST_D3DPTADDRESSCAPS_CLAMP = 0x4,
    HOST_D3DPTADDRESSCAPS_BORDER = 0x8,
    // Tells that U and V may use different modes. It is not an addressing mode, and it breaks the
    // 1 << (mode - 1) pattern for the bit after it.
    HOST_D3DPTADDRESSCAPS_INDEPENDENTUV = 0x10,
    HOST_D3DPTADDRESSCAPS_MIRRORONCE = 0x20,
    // LineCaps
    HOST_D3DLINECAPS_TEXTURE = 0x1,
    HOST_D3DLINECAPS_ZTEST = 0x2,
    HOST_D3DLINECAPS_BLEND = 0x4,
    HOST_D3DLINECAPS_ALPHACMP = 0x8,
    HOST_D3DLINECAPS_FOG = 0x10,
    // StencilCaps: bit (operation − 1)
    HOST_D3DSTENCILCAPS_KEEP = 0x1,
    HOST_D3DSTENCILCAPS_ZERO = 0x2,
    HOST_D3DSTENCILCAPS_REPLACE = 0x4,
    HOST_D3DSTENCILCAPS_INCRSAT = 0x8,
    HOST_D3DSTENCILCAPS_DECRSAT = 0x10,
    HOST_D3DSTENCILCAPS_INVERT = 0x20,
    HOST_D3DSTENCILCAPS_INCR = 0x40,
    HOST_D3DSTENCILCAPS_DECR = 0x80,
    // FVFCaps
    HOST_D3DFVFCAPS_TEXCOORDCOUNTMASK = 0xFFFF,
    // FVFCaps mixes a number with flags: 0x100008 means eight coordinate sets plus PSIZE. Apply
    // TEXCOORDCOUNTMASK before reading the count.
    HOST_D3DFVFCAPS_DONOTSTRIPELEMENTS = 0x80000,
    HOST_D3DFVFCAPS_PSIZE = 0x100000,
    // VertexProcessingCaps
    HOST_D3DVTXPCAPS_TEXGEN = 0x1,
    HOST_D3DVTXPCAPS_MATERIALSOURCE7 = 0x2,
    HOST_D3DVTXPCAPS_DIRECTIONALLIGHTS = 0x8,
    HOST_D3DVTXPCAPS_POSITIONALLIGHTS = 0x10,
    HOST_D3DVTXPCAPS_LOCALVIEWER = 0x20,
    HOST_D3DVTXPCAPS_TWEENING = 0x40,
    // Has the opposite sense to the version 9 bit HOST_D3DDTCAPS_UBYTE4: set here means the UBYTE4
    // type is lacking, set there means it is present. A conversion between the two capability
    // structures must invert it.
    HOST_D3DVTXPCAPS_NO_VSDT_UBYTE4 = 0x80,   // Direct3D 8
    // DeclTypes (D3DDTCAPS)
    HOST_D3DDTCAPS_UBYTE4 = 0x1,
    // From here on the bit is 1 << (type - 7): UBYTE4N (8) is 0x2 and FLOAT16_4 (16) is 0x200.
    // UBYTE4 (5) is the exception at bit 0, and the FLOAT, D3DCOLOR and plain SHORT types have no
    // bit.
    HOST_D3DDTCAPS_UBYTE4N = 0x2,
    HOST_D3DDTCAPS_SHORT2N = 0x4,
    HOST_D3DDTCAPS_SHORT4N = 0x8,
    HOST_D3DDTCAPS_USHORT2N = 0x10,
    HOST_D3DDTCAPS_USHORT4N = 0x20,
    HOST_D3DDTCAPS_UDEC3 = 0x40,
    HOST_D3DDTCAPS_DEC3N = 0x80,
    HOST_D3DDTCAPS_FLOAT16_2 = 0x100,
    HOST_D3DDTCAPS_FLOAT16_4 = 0x200,
};
// TextureOpCaps bit of a texture operation (D3DTEXOPCAPS_*): bit (op − 1).
constexpr uint32_t HostD3dTexOpCap(uint32_t op)
{
    // MODULATE (4) gives 8 and LERP (26) gives 0x2000000. The operation must be 1 to 32: for 0 the
    // unsigned subtraction wraps round, and a shift that large is undefined.
    return 1u << (op - 1);
}

// ---- Structures ---------------------------------------------------------------------------------

struct HostD3dRect {
    // Right and bottom lie just outside the rectangle, so the width is right - left.
    int32_t left, top, right, bottom;
};
// This and the later size checks stop the build when a field is added, dropped or widened. They do
// not notice two fields of equal size changing places.
static_assert(sizeof(HostD3dRect) == 16, "RECT layout");

// D3DCOLORVALUE, D3DVECTOR, D3DMATRIX (row-major, m[row][column]).
struct HostD3dColorValue {
    // Components are in r, g, b, a order, unlike the packed A8R8G8B8 form, and are not limited to
    // the range 0 to 1.
    float r, g, b, a;
};
struct HostD3dVector {
    float x, y, z;
};
struct HostD3dMatrix {
    // Direct3D multiplies row vectors from the left, so a translation lies in m[3][0] to m[3][2].
    float m[4][4];
};

// D3DVIEWPORT9 / D3DVIEWPORT8.
struct HostD3dViewport {
    uint32_t x, y, width, height;
    // The depth range that clip-space depth is mapped to, normally 0 and 1.
    float minZ, maxZ;
};
static_assert(sizeof(HostD3dViewport) == 24, "D3DVIEWPORT layout");

// D3DLOCKED_RECT: pitch in bytes, then the first byte of the rectangle.
struct HostD3dLockedRect {
    // Step between rows with this value and not with width times pixel size, because rows may be
    // padded: row y starts at bits plus y * pitch bytes. For DXT formats a row means a row of 4x4
    // blocks.
    int32_t pitch;
    void* bits;
};

// D3DDISPLAYMODE.
struct HostD3dDisplayMode {
    // The format is a HOST_D3DFMT_ value, and a refresh rate of 0 stands for the adapter's
    // default.
    uint32_t width, height, refreshRate, format;
};
static_assert(sizeof(HostD3dDisplayMode) == 16, "D3DDISPLAYMODE layout");

// D3DLIGHT8 / D3DLIGHT9 (the same layout).
struct HostD3dLight8 {
    uint32_t type;
    HostD3dColorValue diffuse, specular, ambient;
    // Which of these count depends on the type: a point light uses the position, a directional
    // light the direction, a spot light both.
    HostD3dVector position, direction;
    // Brightness falls as 1 / (attenuation0 + attenuation1 * d + attenuation2 * d * d), so all
    // three at 0 is not a usable light for point and spot types. Theta is the inner and phi the
    // outer cone angle, in radians.
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
// 4 bytes of type, 48 of colours, 24 of vectors and 28 for seven floats make 104.
static_assert(sizeof(HostD3dLight8) == 104, "D3DLIGHT layout");

// D3DMATERIAL8 / D3DMATERIAL9.
struct HostD3dMaterial {
    // The order differs from the light, where specular comes before ambient, so an initializer
    // list cannot be carried over from one to the other.
    HostD3dColorValue diffuse, ambient, specular, emissive;
    float power;
};
static_assert(sizeof(HostD3dMaterial) == 68, "D3DMATERIAL layout");

// D3DGAMMARAMP.
struct HostD3dGammaRamp {
    // Entries use the full 16-bit range: an unchanged ramp holds i * 257, which takes 255 to
    // 65535.
    uint16_t red[256], green[256], blue[256];
};
static_assert(sizeof(HostD3dGammaRamp) == 1536, "D3DGAMMARAMP layout");

// D3DVERTEXELEMENT9; the end marker is {0xFF, 0, UNUSED, 0, 0, 0}.
struct HostD3dVertexElement9 {
    // The offset is in bytes from the start of the vertex within that stream.
    uint16_t stream, offset;
    // These are single bytes while the matching constants are uint32_t, so assigning from a
    // variable needs a narrowing cast; the listed values all fit.
    uint8_t type, method, usage, usageIndex;
};
static_assert(sizeof(HostD3dVertexElement9) == 8, "D3DVERTEXELEMENT9 layout");

// D3DSURFACE_DESC (Direct3D 9).
struct HostD3dSurfaceDesc9 {
    uint32_t format, type, usage, pool, multiSampleType, multiSampleQuality, width, height;
};
static_assert(sizeof(HostD3dSurfaceDesc9) == 32, "D3DSURFACE_DESC layout");

// D3DSURFACE_DESC (Direct3D 8: a size field, no multisample quality).
struct HostD3dSurfaceDesc8 {
    // Both descriptions are 32 bytes, so the size checks cannot reveal a mix-up. The fifth field
    // is size here but the multisample type in version 9, and the sixth is the multisample type
    // here but the quality there. Convert field by field instead of copying the memory.
    uint32_t format, type, usage, pool, size, multiSampleType, width, height;
};
static_assert(sizeof(HostD3dSurfaceDesc8) == 32, "D3DSURFACE_DESC8 layout");

// D3DPRESENT_PARAMETERS (Direct3D 9).
struct HostD3dPresentParameters9 {
    // In windowed mode a width or height of 0 takes the size of the window's client area.
    uint32_t backBufferWidth, backBufferHeight, backBufferFormat, backBufferCount;
    uint32_t multiSampleType, multiSampleQuality;
    uint32_t swapEffect;
    // With 8-byte pointers this field starts at 32: the seven fields before it take 28 bytes and 4
    // bytes of padding follow.
    HHostWnd deviceWindow;
    int32_t windowed;
    // When nonzero, the device creates its own depth-stencil surface in the format given next;
    // when zero, that format is ignored.
    int32_t enableAutoDepthStencil;
    uint32_t autoDepthStencilFormat;
    uint32_t flags;
    // Must be 0 for a windowed device.
    uint32_t fullScreenRefreshRateInHz;
    // Takes one HOST_D3DPRESENT_INTERVAL_ value, where three refreshes is 4.
    uint32_t presentationInterval;
};

// D3DPRESENT_PARAMETERS (Direct3D 8).
struct HostD3dPresentParameters8 {
    uint32_t backBufferWidth, backBufferHeight, backBufferFormat, backBufferCount;
    uint32_t multiSampleType;
    uint32_t swapEffect;
    // Without a quality field only six fields come before, 24 bytes, so no padding is needed here,
    // and the later offsets differ from the version 9 structure.
    HHostWnd deviceWindow;
    int32_t windowed;
    int32_t enableAutoDepthStencil;
    uint32_t autoDepthStencilFormat;
    uint32_t flags;
    uint32_t fullScreenRefreshRateInHz;
    uint32_t fullScreenPresentationInterval;
};

// D3DADAPTER_IDENTIFIER9. DriverVersion holds four 16-bit parts, high to low.
// (The 64-bit version is 8-byte aligned, so the size is rounded up to 8.)
struct HostD3dAdapterIdentifier9 {
    char driver[512];
    char description[512];
    char deviceName[32];
    // The parts are unpacked by shifts of 48, 32, 16 and 0: 0x0006000E000A1234 reads as
    // 6.14.10.4660. The field begins at 1056, already a multiple of 8, so no padding comes before
    // it.
    uint64_t driverVersion;
    uint32_t vendorId, deviceId, subSysId, revision;
    HostGuid deviceIdentifier;
    uint32_t whqlLevel;
};

// D3DADAPTER_IDENTIFIER8.
struct HostD3dAdapterIdentifier8 {
    char driver[512];
    char description[512];
    // There is no deviceName ahead of this field, so it begins at 1024, not 1056; the two
    // identifiers cannot share a memory copy past the description.
    uint64_t driverVersion;
    uint32_t vendorId, deviceId, subSysId, revision;
    HostGuid deviceIdentifier;
    uint32_t whqlLevel;
};

// D3DVSHADERCAPS2_0 and D3DPSHADERCAPS2_0.
struct HostD3dVShaderCaps20 {
    uint32_t caps;
    int32_t dynamicFlowControlDepth, numTemps, staticFlowControlDepth;
};
struct HostD3dPShaderCaps20 {
    // One field longer than the vertex version, 20 bytes against 16, so the two are not
    // interchangeable.
    uint32_t caps;
    int32_t dynamicFlowControlDepth, numTemps, staticFlowControlDepth, numInstructionSlots;
};

// D3DCAPS9.
struct HostD3dCaps9 {
    // The fields up to pixelShader1xMaxValue match HostD3dCaps8 in order and type, 53 fields or
    // 212 bytes. Direct3D 9 only appends to them, so an insertion in that first part must not be
    // made in one structure alone.
    uint32_t deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps, caps2, caps3, presentationIntervals;
    uint32_t cursorCaps;
    uint32_t devCaps;
    uint32_t primitiveMiscCaps, rasterCaps, zCmpCaps, srcBlendCaps, destBlendCaps, alphaCmpCaps, shadeCaps;
    uint32_t textureCaps, textureFilterCaps, cubeTextureFilterCaps, volumeTextureFilterCaps;
    uint32_t textureAddressCaps, volumeTextureAddressCaps;
    uint32_t lineCaps;
    uint32_t maxTextureWidth, maxTextureHeight, maxVolumeExtent;
    uint32_t maxTextureRepeat, maxTextureAspectRatio, maxAnisotropy;
    float maxVertexW;
    float guardBandLeft, guardBandTop, guardBandRight, guardBandBottom;
    float extentsAdjust;
    uint32_t stencilCaps;
    uint32_t fvfCaps, textureOpCaps, maxTextureBlendStages, maxSimultaneousTextures;
    uint32_t vertexProcessingCaps, maxActiveLights, maxUserClipPlanes, maxVertexBlendMatrices, maxVertexBlendMatrixIndex;
    float maxPointSize;
    // A maxVertexIndex above 0xFFFF is the sign that 32-bit indices are supported.
    uint32_t maxPrimitiveCount, maxVertexIndex, maxStreams, maxStreamStride;
    // Versions are full tokens, so compare them with HostD3dVsVersion(2, 0) and not with a bare 2
    // or 0x200.
    uint32_t vertexShaderVersion, maxVertexShaderConst;
    uint32_t pixelShaderVersion;
    float pixelShader1xMaxValue;
    uint32_t devCaps2;
    float maxNpatchTessellationLevel;
    // Has no meaning of its own but holds the place that keeps the later fields at their public
    // offsets.
    uint32_t reserved5;
    uint32_t masterAdapterOrdinal, adapterOrdinalInGroup, numberOfAdaptersInGroup;
    uint32_t declTypes, numSimultaneousRTs, stretchRectFilterCaps;
    // Starts at byte 248; the pixel shader block follows at 264 and the last five fields at 284,
    // which ends the structure at 304.
    HostD3dVShaderCaps20 vs20Caps;
    HostD3dPShaderCaps20 ps20Caps;
    uint32_t vertexTextureFilterCaps, maxVShaderInstructionsExecuted, maxPShaderInstructionsExecuted;
    uint32_t maxVertexShader30InstructionSlots, maxPixelShader30InstructionSlots;
};
static_assert(sizeof(HostD3dCaps9) == 304, "D3DCAPS9 layout");

// D3DCAPS8.
struct HostD3dCaps8 {
    uint32_t deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps, caps2, caps3, presentationIntervals;
    uint32_t cursorCaps;
    uint32_t devCaps;
    uint32_t primitiveMiscCaps, rasterCaps, zCmpCaps, srcBlendCaps, destBlendCaps, alphaCmpCaps, shadeCaps;
    uint32_t textureCaps, textureFilterCaps, cubeTextureFilterCaps, volumeTextureFilterCaps;
    uint32_t textureAddressCaps, volumeTextureAddressCaps;
    uint32_t lineCaps;
    uint32_t maxTextureWidth, maxTextureHeight, maxVolumeExtent;
    uint32_t maxTextureRepeat, maxTextureAspectRatio, maxAnisotropy;
    float maxVertexW;
    float guardBandLeft, guardBandTop, guardBandRight, guardBandBottom;
    float extentsAdjust;
    uint32_t stencilCaps;
    uint32_t fvfCaps, textureOpCaps, maxTextureBlendStages, maxSimultaneousTextures;
    uint32_t vertexProcessingCaps, maxActiveLights, maxUserClipPlanes, maxVertexBlendMatrices, maxVertexBlendMatrixIndex;
    float maxPointSize;
    uint32_t maxPrimitiveCount, maxVertexIndex, maxStreams, maxStreamStride;
    uint32_t vertexShaderVersion, maxVertexShaderConst;
    uint32_t pixelShaderVersion;
    // The same slot as pixelShader1xMaxValue in HostD3dCaps9, under the older name.
    float maxPixelShaderValue;
};
static_assert(sizeof(HostD3dCaps8) == 212, "D3DCAPS8 layout");

// ---- Names of enumeration values (for logs and tests) ---------------------------------------------

// The public name without its prefix ("CULLMODE", "A8R8G8B8",
// "D3DERR_INVALIDCALL"), or null for a value the list does not hold.
const char* HostD3dRenderStateName(uint32_t state);
// The two stage-state functions differ for the same number: 13 is "ADDRESSU" in version 8 and null
// in version 9, so pick the one that matches the interface being logged.
const char* HostD3dStageStateName9(uint32_t state);
const char* HostD3dStageStateName8(uint32_t state);
const char* HostD3dSamplerStateName(uint32_t state);
// Format 0 gives "UNKNOWN", which is a real member; a format outside the list gives null, so a
// caller that prints the name has to handle both.
const char* HostD3dFormatName(uint32_t format);
// Result names keep their D3D_ or D3DERR_ part, and the four E_ results added in the table are
// found too. Zero gives "D3D_OK".
const char* HostD3dResultName(HostHResult result);
