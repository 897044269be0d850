// Texture stages, fog, alpha test and samplers (see HostGfxStages.h).
//
// The operations follow the public Direct3D formulas, with a1, a2, a0 the
// stage's arguments 1, 2 and 0 after their modifiers (ALPHAREPLICATE, then
// COMPLEMENT):
//   SELECTARG1 a1, SELECTARG2 a2, MODULATE a1·a2 (×2, ×4), ADD a1 + a2,
//   ADDSIGNED a1 + a2 − ½ (×2), SUBTRACT a1 − a2, ADDSMOOTH a1 + a2 − a1·a2,
//   BLEND{DIFFUSE,TEXTURE,FACTOR,CURRENT}ALPHA a1·A + a2·(1 − A) with A the
//   diffuse, this stage's texture, TFACTOR or current alpha,
//   BLENDTEXTUREALPHAPM a1 + a2·(1 − At), PREMODULATE a1 times the next
//   stage's texture, MODULATEALPHA_ADDCOLOR a1 + a1.a·a2,
//   MODULATECOLOR_ADDALPHA a1·a2 + a1.a, MODULATEINVALPHA_ADDCOLOR
//   (1 − a1.a)·a2 + a1, MODULATEINVCOLOR_ADDALPHA (1 − a1)·a2 + a1.a,
//   DOTPRODUCT3 4·(a1 − ½)·(a2 − ½) summed over r, g, b and replicated to
//   all four channels, MULTIPLYADD a0 + a1·a2, LERP a0·a1 + (1 − a0)·a2.
// The four colour-only operations (18-21) used as ALPHAOP select a1's
// alpha; BUMPENVMAP and BUMPENVMAPLUMINANCE used as ALPHAOP keep the
// current alpha (Host choices: Direct3D does not define them).
#include "Host/Gfx/HostGfxStages.h"

#include "Host/Gfx/HostGfxContext.h"
#include "Host/Gfx/HostGfxGl.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxResource.h"
#include "Host/Gfx/HostGfxState.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// DISABLE lies below this range, so it counts as invalid here just as an unknown value does.
// Callers that must tell the two apart, such as HostGfxStagesValidate, test for DISABLE first.
bool ValidOp(uint32_t op)
{
    return op >= HOST_D3DTOP_SELECTARG1 && op <= HOST_D3DTOP_LERP;
}

// Which of arguments 0, 1, 2 an operation reads (bit n = argument n).
uint32_t ArgsUsed(uint32_t op)
{
    switch (op) {
    // PREMODULATE's second factor is the next stage's texture, not argument 2, so only bit 1 is
    // set.
    case HOST_D3DTOP_SELECTARG1:
    case HOST_D3DTOP_PREMODULATE:
        return 0x2;
    case HOST_D3DTOP_SELECTARG2:
        return 0x4;
    case HOST_D3DTOP_MULTIPLYADD:
    case HOST_D3DTOP_LERP:
        return 0x7;
    // The bump operations pass the current colour through. Their work is done on the next stage's
    // coordinates, so no argument is read.
    case HOST_D3DTOP_BUMPENVMAP:
    case HOST_D3DTOP_BUMPENVMAPLUMINANCE:
    case HOST_D3DTOP_DISABLE:
        return 0;
    default:
        return 0x6;
    }
}

// Keeps the selector and the two modifier bits. Folding unread arguments into one marker lets
// states that differ only in an ignored argument share a key: SELECTARG1 with any COLORARG2 gives
// the same bytes.
uint8_t Arg(uint32_t value, bool used)
{
    return used ? uint8_t(value & 0x3F) : HOST_GFX_ARG_UNUSED;
}

bool IsBump(uint32_t op)
{
    return op == HOST_D3DTOP_BUMPENVMAP || op == HOST_D3DTOP_BUMPENVMAPLUMINANCE;
}

// The GLSL value of an argument byte in stage `s`.
std::string ArgText(uint8_t arg, uint32_t s)
{
    std::string v;
    switch (arg & HOST_D3DTA_SELECTMASK) {
    case HOST_D3DTA_DIFFUSE:
        v = "vDiffuse";
        break;
    case HOST_D3DTA_CURRENT:
        v = "current";
        break;
    case HOST_D3DTA_TEXTURE:
        v = "t" + std::to_string(s);
        break;
    case HOST_D3DTA_TFACTOR:
        v = "hostTFactor";
        break;
    case HOST_D3DTA_SPECULAR:
        v = "vSpecular";
        break;
    case HOST_D3DTA_TEMP:
        v = "temp";
        break;
    case HOST_D3DTA_CONSTANT:
        v = "hostStageConstant[" + std::to_string(s) + "]";
        break;
    // A selector past CONSTANT reads as zero, so the generated text still compiles for states that
    // HostGfxStagesValidate would refuse.
    default:
        v = "vec4(0.0)";
        break;
    }
    if ((arg & HOST_D3DTA_ALPHAREPLICATE) != 0)
        v = "(" + v + ").aaaa";
    if ((arg & HOST_D3DTA_COMPLEMENT) != 0)
        v = "(vec4(1.0) - " + v + ")";
    return v;
}

// The colour operation on the rgb of c0, c1, c2 (vec4 arguments).
std::string ColorOp(uint32_t op, uint32_t s, const HostGfxStageKey& key)
{
    const std::string t = "t" + std::to_string(s);
    switch (op) {
    case HOST_D3DTOP_SELECTARG1:
        return "c1.rgb";
    case HOST_D3DTOP_SELECTARG2:
        return "c2.rgb";
    case HOST_D3DTOP_MODULATE:
        return "c1.rgb * c2.rgb";
    case HOST_D3DTOP_MODULATE2X:
        return "2.0 * c1.rgb * c2.rgb";
    case HOST_D3DTOP_MODULATE4X:
        return "4.0 * c1.rgb * c2.rgb";
    case HOST_D3DTOP_ADD:
        return "c1.rgb + c2.rgb";
    case HOST_D3DTOP_ADDSIGNED:
        return "c1.rgb + c2.rgb - 0.5";
    case HOST_D3DTOP_ADDSIGNED2X:
        return "2.0 * (c1.rgb + c2.rgb - 0.5)";
    case HOST_D3DTOP_SUBTRACT:
        return "c1.rgb - c2.rgb";
    case HOST_D3DTOP_ADDSMOOTH:
        return "c1.rgb + c2.rgb - c1.rgb * c2.rgb";
    // GLSL's mix(x, y, a) is x·(1 − a) + y·a, so argument 2 comes first for alpha to weigh
    // argument 1.
    case HOST_D3DTOP_BLENDDIFFUSEALPHA:
        return "mix(c2.rgb, c1.rgb, vDiffuse.a)";
    case HOST_D3DTOP_BLENDTEXTUREALPHA:
        return "mix(c2.rgb, c1.rgb, " + t + ".a)";
    case HOST_D3DTOP_BLENDFACTORALPHA:
        return "mix(c2.rgb, c1.rgb, hostTFactor.a)";
    case HOST_D3DTOP_BLENDTEXTUREALPHAPM:
        return "c1.rgb + c2.rgb * (1.0 - " + t + ".a)";
    case HOST_D3DTOP_BLENDCURRENTALPHA:
        return "mix(c2.rgb, c1.rgb, current.a)";
    case HOST_D3DTOP_PREMODULATE:
        // The name t(s + 1) exists in the shader only for stages below key.count, hence the first
        // test. A next stage without a texture would hold black and wipe out the colour, so
        // argument 1 then passes unchanged.
        return s + 1 < key.count && key.stage[s + 1].texture != HOST_GFX_TEXTURE_NONE
                   ? "c1.rgb * t" + std::to_string(s + 1) + ".rgb"
                   : "c1.rgb";
    case HOST_D3DTOP_MODULATEALPHA_ADDCOLOR:
        return "c1.rgb + c1.a * c2.rgb";
    case HOST_D3DTOP_MODULATECOLOR_ADDALPHA:
        return "c1.rgb * c2.rgb + c1.a";
    case HOST_D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return "(1.0 - c1.a) * c2.rgb + c1.rgb";
    case HOST_D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "(vec3(1.0) - c1.rgb) * c2.rgb + c1.a";
    case HOST_D3DTOP_BUMPENVMAP:
    case HOST_D3DTOP_BUMPENVMAPLUMINANCE:
        return "current.rgb";
    case HOST_D3DTOP_DOTPRODUCT3:
        // Expanding each factor to −1..1 equals the form with the factor 4. For c1 = c2 = (1, 0.5,
        // 0.5) the expanded vectors are (1, 0, 0), and the dot product is 1.
        return "vec3(dot(2.0 * c1.rgb - 1.0, 2.0 * c2.rgb - 1.0))";
    case HOST_D3DTOP_MULTIPLYADD:
        return "c0.rgb + c1.rgb * c2.rgb";
    case HOST_D3DTOP_LERP:
        return "c0.rgb * c1.rgb + (vec3(1.0) - c0.rgb) * c2.rgb";
    default:
        return "current.rgb";
    }
}

// The alpha operation on the alpha of a0, a1, a2.
std::string AlphaOp(uint32_t op, uint32_t s, const HostGfxStageKey& key)
{
    const std::string t = "t" + std::to_string(s);
    switch (op) {
    case HOST_D3DTOP_SELECTARG1:
    case HOST_D3DTOP_MODULATEALPHA_ADDCOLOR:
    case HOST_D3DTOP_MODULATECOLOR_ADDALPHA:
    case HOST_D3DTOP_MODULATEINVALPHA_ADDCOLOR:
    case HOST_D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "a1.a";
    case HOST_D3DTOP_SELECTARG2:
        return "a2.a";
    case HOST_D3DTOP_MODULATE:
        return "a1.a * a2.a";
    case HOST_D3DTOP_MODULATE2X:
        return "2.0 * a1.a * a2.a";
    case HOST_D3DTOP_MODULATE4X:
        return "4.0 * a1.a * a2.a";
    case HOST_D3DTOP_ADD:
        return "a1.a + a2.a";
    case HOST_D3DTOP_ADDSIGNED:
        return "a1.a + a2.a - 0.5";
    case HOST_D3DTOP_ADDSIGNED2X:
        return "2.0 * (a1.a + a2.a - 0.5)";
    case HOST_D3DTOP_SUBTRACT:
        return "a1.a - a2.a";
    case HOST_D3DTOP_ADDSMOOTH:
        return "a1.a + a2.a - a1.a * a2.a";
    case HOST_D3DTOP_BLENDDIFFUSEALPHA:
        return "mix(a2.a, a1.a, vDiffuse.a)";
    case HOST_D3DTOP_BLENDTEXTUREALPHA:
        return "mix(a2.a, a1.a, " + t + ".a)";
    case HOST_D3DTOP_BLENDFACTORALPHA:
        return "mix(a2.a, a1.a, hostTFactor.a)";
    case HOST_D3DTOP_BLENDTEXTUREALPHAPM:
        return "a1.a + a2.a * (1.0 - " + t + ".a)";
    case HOST_D3DTOP_BLENDCURRENTALPHA:
        return "mix(a2.a, a1.a, current.a)";
    case HOST_D3DTOP_PREMODULATE:
        return s + 1 < key.count && key.stage[s + 1].texture != HOST_GFX_TEXTURE_NONE
                   ? "a1.a * t" + std::to_string(s + 1) + ".a"
                   : "a1.a";
    // Reached in the final shader only when DOTPRODUCT3 is the alpha operation alone. When it is
    // the colour operation, HostGfxStagesGlsl replaces the alpha text with the dot product.
    case HOST_D3DTOP_DOTPRODUCT3:
        return "4.0 * (a1.a - 0.5) * (a2.a - 0.5)";
    case HOST_D3DTOP_MULTIPLYADD:
        return "a0.a + a1.a * a2.a";
    case HOST_D3DTOP_LERP:
        return "a0.a * a1.a + (1.0 - a0.a) * a2.a";
    default:
        return "current.a";
    }
}

// Null stands for a function without an operator, NEVER or ALWAYS. HostGfxTailGlsl handles NEVER
// before calling this, so there null means that no test is written.
const char* CompareText(uint32_t func)
{
    switch (func) {
    case HOST_D3DCMP_LESS:
        return "<";
    case HOST_D3DCMP_EQUAL:
        return "==";
    case HOST_D3DCMP_LESSEQUAL:
        return "<=";
    case HOST_D3DCMP_GREATER:
        return ">";
    case HOST_D3DCMP_NOTEQUAL:
        return "!=";
    case HOST_D3DCMP_GREATEREQUAL:
        return ">=";
    default:
        return nullptr;
    }
}

// WRAP and unknown modes both become GL_REPEAT. A null `features` counts as lacking the
// mirror-clamp mode.
GLint AddressMode(uint32_t mode, const HostGfxFeatures* features)
{
    switch (mode) {
    case HOST_D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case HOST_D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case HOST_D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case HOST_D3DTADDRESS_MIRRORONCE:
        if (features != nullptr && features->mirrorClampToEdge)
            return GL_MIRROR_CLAMP_TO_EDGE;
        HostGfxLog("MIRRORONCE addressing is drawn as MIRROR: this GL has no mirror-clamp-to-edge");
        return GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

} // namespace

// Indexes the bindings without a range check, so the caller must pass a sampler number that the
// state holds.
uint8_t HostGfxStagesTextureKind(const HostGfxState* state, uint32_t sampler)
{
    const CHostGfxTexture* t = state->texture[sampler];
    if (t == nullptr)
        return HOST_GFX_TEXTURE_NONE;
    return t->IsCube() ? HOST_GFX_TEXTURE_CUBE : HOST_GFX_TEXTURE_2D;
}

// Reduces the stage state to what changes the generated text. Values that vary without changing
// the program, such as the texture factor, stage constants and bump matrices, stay out of the key
// and reach the shader as uniforms.
void HostGfxStagesKey(const HostGfxState* state, uint32_t maxStages, HostGfxStageKey* key)
{
    // Clears the entries past the last active stage too, so leftovers in the caller's key cannot
    // make equal states look different.
    std::memset(key, 0, sizeof *key);
    const uint32_t limit = maxStages < HOST_GFX_STAGE_COUNT ? maxStages : HOST_GFX_STAGE_COUNT;
    for (uint32_t s = 0; s < limit; ++s) {
        const uint32_t* st = state->stage[s];
        const uint32_t colorOp = st[HOST_D3DTSS_COLOROP];
        // The first stage with DISABLE or an unknown operation ends the chain, whatever follows.
        // MODULATE, DISABLE, ADD gives a count of 1; a disabled stage 0 gives 0, and the shader
        // then returns the diffuse colour.
        if (!ValidOp(colorOp))
            break;
        HostGfxStageKeyStage& k = key->stage[s];
        k.colorOp = uint8_t(colorOp);
        const uint32_t cu = ArgsUsed(colorOp);
        k.colorArg[0] = Arg(st[HOST_D3DTSS_COLORARG0], (cu & 1) != 0);
        k.colorArg[1] = Arg(st[HOST_D3DTSS_COLORARG1], (cu & 2) != 0);
        k.colorArg[2] = Arg(st[HOST_D3DTSS_COLORARG2], (cu & 4) != 0);
        const uint32_t alphaOp = st[HOST_D3DTSS_ALPHAOP];
        k.alphaOp = uint8_t(ValidOp(alphaOp) ? alphaOp : HOST_D3DTOP_DISABLE);
        // An invalid alpha operation was turned into DISABLE above, so its arguments are marked
        // unread as well.
        const uint32_t au = ValidOp(alphaOp) ? ArgsUsed(alphaOp) : 0;
        k.alphaArg[0] = Arg(st[HOST_D3DTSS_ALPHAARG0], (au & 1) != 0);
        k.alphaArg[1] = Arg(st[HOST_D3DTSS_ALPHAARG1], (au & 2) != 0);
        k.alphaArg[2] = Arg(st[HOST_D3DTSS_ALPHAARG2], (au & 4) != 0);
        k.resultTemp = (st[HOST_D3DTSS_RESULTARG] & HOST_D3DTA_SELECTMASK) == HOST_D3DTA_TEMP ? 1 : 0;
        k.texture = HostGfxStagesTextureKind(state, s);
        // Recorded for whatever is bound, though HostGfxStagesGlsl divides coordinates only for 2D
        // textures.
        k.projected = (st[HOST_D3DTSS_TEXTURETRANSFORMFLAGS] & HOST_D3DTTFF_PROJECTED) != 0 ? 1 : 0;
        key->count = uint8_t(s + 1);
    }
}

void HostGfxTailKeyBuild(const HostGfxState* state, bool fixedFunction, HostGfxTailKey* key)
{
    // Besides clearing old contents, this gives fields not set below their value. With fog off,
    // fog stays zero, which relies on HOST_GFX_FOG_NONE being zero. constantAlpha also stays zero,
    // so a caller wanting alpha forced to 1 must set it after this call.
    std::memset(key, 0, sizeof *key);
    const uint32_t* rs = state->render;
    key->specularAdd = fixedFunction && rs[HOST_D3DRS_SPECULARENABLE] != 0 ? 1 : 0;
    if (rs[HOST_D3DRS_FOGENABLE] != 0) {
        switch (rs[HOST_D3DRS_FOGTABLEMODE]) {
        case HOST_D3DFOG_LINEAR:
            key->fog = HOST_GFX_FOG_LINEAR;
            break;
        case HOST_D3DFOG_EXP:
            key->fog = HOST_GFX_FOG_EXP;
            break;
        case HOST_D3DFOG_EXP2:
            key->fog = HOST_GFX_FOG_EXP2;
            break;
        // Table fog takes precedence; without a table mode the factor comes from the vertex stage.
        default:
            key->fog = HOST_GFX_FOG_VERTEX;
            break;
        }
    }
    // A disabled test and an out-of-range function both become ALWAYS, so they share one program.
    // The reference value is a uniform and needs no new key.
    const uint32_t func = rs[HOST_D3DRS_ALPHATESTENABLE] != 0 ? rs[HOST_D3DRS_ALPHAFUNC] : HOST_D3DCMP_ALWAYS;
    key->alphaFunc = uint8_t(func >= HOST_D3DCMP_NEVER && func <= HOST_D3DCMP_ALWAYS ? func : HOST_D3DCMP_ALWAYS);
    key->flat = rs[HOST_D3DRS_SHADEMODE] == HOST_D3DSHADE_FLAT ? 1 : 0;
}

// Walks the stages like HostGfxStagesKey but reports an unknown colour operation, where the key
// builder just stops. Within a stage, operations are checked first, then arguments, then device
// limits, so a stage breaking several rules returns the error of the earliest check.
HostHResult HostGfxStagesValidate(const HostGfxState* state, const HostGfxProfile* profile)
{
    uint32_t textures = 0;
    for (uint32_t s = 0; s < HOST_GFX_STAGE_COUNT; ++s) {
        const uint32_t* st = state->stage[s];
        const uint32_t colorOp = st[HOST_D3DTSS_COLOROP];
        if (colorOp == HOST_D3DTOP_DISABLE)
            break;
        if (!ValidOp(colorOp))
            return HOST_D3DERR_UNSUPPORTEDCOLOROPERATION;
        const uint32_t alphaOp = st[HOST_D3DTSS_ALPHAOP];
        if (alphaOp != HOST_D3DTOP_DISABLE && !ValidOp(alphaOp))
            return HOST_D3DERR_UNSUPPORTEDALPHAOPERATION;
        const uint32_t colorArgs[3] = {st[HOST_D3DTSS_COLORARG0], st[HOST_D3DTSS_COLORARG1], st[HOST_D3DTSS_COLORARG2]};
        const uint32_t alphaArgs[3] = {st[HOST_D3DTSS_ALPHAARG0], st[HOST_D3DTSS_ALPHAARG1], st[HOST_D3DTSS_ALPHAARG2]};
        const uint32_t colorUsed = ArgsUsed(colorOp), alphaUsed = alphaOp == HOST_D3DTOP_DISABLE ? 0 : ArgsUsed(alphaOp);
        for (int i = 0; i < 3; ++i) {
            // Only arguments that the operation reads are checked, so stale values in the others
            // do no harm. Bits outside 0x3F are neither selector nor modifier.
            if ((colorUsed & (1u << i)) != 0 && (colorArgs[i] & ~0x3Fu) != 0)
                return HOST_D3DERR_UNSUPPORTEDCOLORARG;
            if ((colorUsed & (1u << i)) != 0 && (colorArgs[i] & HOST_D3DTA_SELECTMASK) > HOST_D3DTA_CONSTANT)
                return HOST_D3DERR_UNSUPPORTEDCOLORARG;
            if ((alphaUsed & (1u << i)) != 0 && ((alphaArgs[i] & ~0x3Fu) != 0 ||
                                                 (alphaArgs[i] & HOST_D3DTA_SELECTMASK) > HOST_D3DTA_CONSTANT))
                return HOST_D3DERR_UNSUPPORTEDALPHAARG;
        }
        if (s >= profile->maxTextureBlendStages)
            return HOST_D3DERR_TOOMANYOPERATIONS;
        // The count rises only for active stages with a bound texture, whether or not an operation
        // reads it. With a limit of 4, the fifth such stage fails.
        if (state->texture[s] != nullptr && ++textures > profile->maxSimultaneousTextures)
            return HOST_D3DERR_TOOMANYOPERATIONS;
    }
    return HOST_S_OK;
}

// Appends the uniforms and the HostFragment function that HostGfxTailGlsl's main calls, so this
// text must come before the tail. The varyings vDiffuse, vSpecular and vTex must be declared
// earlier still. The uniform arrays hold 8 entries, so key.count must not exceed 8.
void HostGfxStagesGlsl(const HostGfxStageKey& key, std::string* out)
{
    std::string& g = *out;
    for (uint32_t s = 0; s < key.count; ++s) {
        const uint8_t kind = key.stage[s].texture;
        if (kind == HOST_GFX_TEXTURE_2D)
            g += "uniform sampler2D hostTex" + std::to_string(s) + ";\n";
        else if (kind == HOST_GFX_TEXTURE_CUBE)
            g += "uniform samplerCube hostTex" + std::to_string(s) + ";\n";
    }
    g += "uniform vec4 hostTFactor;\n"
         "uniform vec4 hostStageConstant[8];\n"
         "uniform vec4 hostBumpMat[8];\n"
         "uniform vec2 hostBumpLum[8];\n"
         "vec4 HostFragment()\n{\n"
         "    vec4 current = vDiffuse;\n"
         "    vec4 temp = vec4(0.0);\n"
         "    vec4 c0, c1, c2, a0, a1, a2;\n";
    // Textures first, in stage order: a bump stage's sample moves the next
    // stage's coordinates.
    for (uint32_t s = 0; s < key.count; ++s) {
        const HostGfxStageKeyStage& k = key.stage[s];
        const std::string n = std::to_string(s);
        if (k.texture == HOST_GFX_TEXTURE_NONE) {
            // An unbound stage still declares its tN, as opaque black, since argument text or a
            // following bump stage may name it.
            g += "    vec4 t" + n + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            continue;
        }
        if (k.texture == HOST_GFX_TEXTURE_CUBE) {
            g += "    vec4 t" + n + " = texture(hostTex" + n + ", vTex[" + n + "].xyz);\n";
            continue;
        }
        // The divisor is always the w component, so the vertex stage must place it there whatever
        // the size of the coordinate set.
        g += "    vec2 uv" + n + " = vTex[" + n + "].xy" + (k.projected ? " / vTex[" + n + "].w" : "") + ";\n";
        const bool afterBump = s > 0 && IsBump(key.stage[s - 1].colorOp);
        if (afterBump) {
            const std::string p = std::to_string(s - 1);
            // The matrix is packed as x = 00, y = 01, z = 10, w = 11, and the offset is added
            // after the projective divide. With (0.1, 0, 0, 0.1) and a bump sample of r = 0.5, g =
            // 0.2, the coordinates move by (0.05, 0.02). A bump stage without a texture has r = g
            // = 0 and moves nothing.
            g += "    uv" + n + " += vec2(hostBumpMat[" + p + "].x * t" + p + ".r + hostBumpMat[" + p + "].z * t" + p +
                 ".g, hostBumpMat[" + p + "].y * t" + p + ".r + hostBumpMat[" + p + "].w * t" + p + ".g);\n";
        }
        g += "    vec4 t" + n + " = texture(hostTex" + n + ", uv" + n + ");\n";
        if (afterBump && key.stage[s - 1].colorOp == HOST_D3DTOP_BUMPENVMAPLUMINANCE) {
            const std::string p = std::to_string(s - 1);
            // Luminance scales colour only and leaves alpha alone. Blue 0.5 with scale 1 and
            // offset 0.25 multiplies the sample by 0.75.
            g += "    t" + n + ".rgb *= clamp(t" + p + ".b * hostBumpLum[" + p + "].x + hostBumpLum[" + p +
                 "].y, 0.0, 1.0);\n";
        }
    }
    for (uint32_t s = 0; s < key.count; ++s) {
        const HostGfxStageKeyStage& k = key.stage[s];
        g += "    // stage " + std::to_string(s) + "\n";
        for (int i = 0; i < 3; ++i) {
            if (k.colorArg[i] != HOST_GFX_ARG_UNUSED)
                g += "    c" + std::to_string(i) + " = " + ArgText(k.colorArg[i], s) + ";\n";
            if (k.alphaArg[i] != HOST_GFX_ARG_UNUSED)
                g += "    a" + std::to_string(i) + " = " + ArgText(k.alphaArg[i], s) + ";\n";
        }
        // A disabled alpha operation carries the current alpha along even when the result goes to
        // temp.
        std::string alpha = k.alphaOp == HOST_D3DTOP_DISABLE ? "current.a" : AlphaOp(k.alphaOp, s, key);
        const std::string color = ColorOp(k.colorOp, s, key);
        if (k.colorOp == HOST_D3DTOP_DOTPRODUCT3)
            alpha = "(" + color + ").r";
        // Clamping at each stage is visible in the result: 0.8 + 0.6 reaches the next stage as
        // 1.0, not 1.4. Colour and alpha are assigned together, so both expressions read the value
        // of current from before this stage.
        g += std::string("    ") + (k.resultTemp ? "temp" : "current") + " = clamp(vec4(" + color + ", " + alpha +
             "), 0.0, 1.0);\n";
    }
    // Only current leaves the function; a last stage that writes temp does not affect the pixel.
    g += "    return current;\n}\n";
}

// Writes main around a HostFragment defined earlier in the shader text. The order matters:
// specular is added before fog, so highlights fade with distance too, and fog changes only rgb, so
// the alpha test sees the fragment's own alpha.
void HostGfxTailGlsl(const HostGfxTailKey& key, std::string* out)
{
    std::string& g = *out;
    g += "uniform vec4 hostFogColor;\n"
         "uniform vec4 hostFog;   // start, end, density\n"
         "uniform int hostAlphaRef;\n"
         "layout(location = 0) out vec4 hostColor;\n"
         "void main()\n{\n"
         "    vec4 c = HostFragment();\n";
    if (key.specularAdd)
        g += "    c.rgb = clamp(c.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    switch (key.fog) {
    case HOST_GFX_FOG_VERTEX:
        g += "    float f = clamp(vFog, 0.0, 1.0);\n";
        break;
    case HOST_GFX_FOG_LINEAR:
        // gl_FragCoord.w holds 1/w, so its inverse is the clip-space w, used as the distance. With
        // start 10, end 50 and w = 20, f = (50 − 20) / 40 = 0.75; f = 1 means no fog.
        g += "    float f = clamp((hostFog.y - 1.0 / gl_FragCoord.w) / (hostFog.y - hostFog.x), 0.0, 1.0);\n";
        break;
    case HOST_GFX_FOG_EXP:
        g += "    float f = clamp(exp(-hostFog.z / gl_FragCoord.w), 0.0, 1.0);\n";
        break;
    case HOST_GFX_FOG_EXP2:
        g += "    float d = hostFog.z / gl_FragCoord.w;\n"
             "    float f = clamp(exp(-d * d), 0.0, 1.0);\n";
        break;
    default:
        break;
    }
    if (key.fog != HOST_GFX_FOG_NONE)
        g += "    c.rgb = mix(hostFogColor.rgb, c.rgb, f);\n";
    if (key.alphaFunc == HOST_D3DCMP_NEVER) {
        g += "    discard;\n";
    } else if (const char* op = CompareText(key.alphaFunc)) {
        // Alpha is rounded to 0..255 and compared as an integer, so EQUAL and NOTEQUAL match
        // exactly: 0.5 gives floor(128.0) = 128.
        g += "    int alpha = int(floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5));\n"
             "    if (!(alpha " +
             std::string(op) + " hostAlphaRef))\n        discard;\n";
    }
    // Applied last, so the alpha test above still used the computed alpha even when 1.0 is
    // written.
    g += key.constantAlpha != 0 ? "    hostColor = vec4(c.rgb, 1.0);\n}\n" : "    hostColor = c;\n}\n";
}

// ---- Samplers ----------------------------------------------------------------------------------

struct HostGfxSamplerCache {
    // Maps the eight raw sampler state words to the GL sampler made from them. The cache owns
    // these names, and entries stay until it is destroyed.
    std::map<std::array<uint32_t, 8>, GLuint> samplers;
};

HostGfxSamplerCache* HostGfxSamplerCacheCreate()
{
    return new HostGfxSamplerCache();
}

// Pass `withGl` as true only while the GL context that made the samplers can be used; otherwise
// only the map is freed. A null cache is ignored.
void HostGfxSamplerCacheDestroy(HostGfxSamplerCache* cache, bool withGl)
{
    if (cache == nullptr)
        return;
    if (withGl)
        for (const auto& entry : cache->samplers)
            HostGfxGlDeleteSamplers(1, &entry.second);
    delete cache;
}

// Returns the cached sampler for the state, creating it on a miss, which needs a current GL
// context. The caller must not delete the name. `features` is not part of the key, so one cache
// should see the same features throughout its life.
uint32_t HostGfxSamplerGet(HostGfxSamplerCache* cache, const HostGfxState* state, uint32_t sampler,
                           const HostGfxFeatures* features)
{
    const uint32_t* st = state->sampler[sampler];
    const std::array<uint32_t, 8> key = {st[HOST_D3DSAMP_ADDRESSU],  st[HOST_D3DSAMP_ADDRESSV],
                                         st[HOST_D3DSAMP_ADDRESSW],  st[HOST_D3DSAMP_BORDERCOLOR],
                                         st[HOST_D3DSAMP_MAGFILTER], st[HOST_D3DSAMP_MINFILTER],
                                         st[HOST_D3DSAMP_MIPFILTER], st[HOST_D3DSAMP_MIPMAPLODBIAS]};
    const auto found = cache->samplers.find(key);
    if (found != cache->samplers.end())
        return found->second;
    GLuint s = 0;
    HostGfxGlGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, AddressMode(key[0], features));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, AddressMode(key[1], features));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, AddressMode(key[2], features));
    const uint32_t c = key[3];
    // Direct3D packs colours as 0xAARRGGBB, while GL wants r, g, b, a: 0x80FF0000 becomes (1, 0,
    // 0, 0.502).
    const float border[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                             float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
    // ANISOTROPIC filters linearly: no anisotropy is offered.
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, key[4] == HOST_D3DTEXF_POINT || key[4] == HOST_D3DTEXF_NONE
                                                      ? GL_NEAREST
                                                      : GL_LINEAR);
    const bool minPoint = key[5] == HOST_D3DTEXF_POINT || key[5] == HOST_D3DTEXF_NONE;
    // GL merges the minification and mip filters into one value. Mip NONE keeps the plain filter,
    // which samples only the base level; LINEAR with mip POINT gives GL_LINEAR_MIPMAP_NEAREST. Any
    // other mip filter blends between levels.
    GLint minFilter = minPoint ? GL_NEAREST : GL_LINEAR;
    if (key[6] == HOST_D3DTEXF_POINT)
        minFilter = minPoint ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
    else if (key[6] != HOST_D3DTEXF_NONE)
        minFilter = minPoint ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
    // Direct3D passes the bias as the bits of a float in a 32-bit state word.
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, HostGfxStateFloat(key[7]));
    cache->samplers.emplace(key, s);
    // Counts the seven glSamplerParameter calls above: three wraps, border, two filters and the
    // bias. Keep it in step when adding a parameter; cache hits add nothing.
    HostGfxCounters().stateCalls += 7;
    return s;
}
