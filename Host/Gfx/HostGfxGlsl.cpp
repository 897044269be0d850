// Shaders as GLSL (see HostGfxGlsl.h).
//
// Every instruction becomes a block that first copies its sources into
// locals h0..h2 (swizzle and source modifier applied), computes a vec4
// hostD from them and writes the destination's mask, after the shift,
// _sat and the ps_1_x range clamp. Float literals are written as their
// bits (uintBitsToFloat) so `def` values reach the program exactly.
#include "Host/Gfx/HostGfxGlsl.h"

#include "Host/Gfx/HostD3dTypes.h"
#include "Host/Gfx/HostGfxShader.h"
#include "Host/Gfx/HostGfxStages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

std::string Num(uint32_t n)
{
    return std::to_string(n);
}

// The u suffix makes the literal a uint, as uintBitsToFloat needs: 1.0 is written 0x3F800000u.
std::string Bits(uint32_t bits)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08Xu", bits);
    return text;
}

// Takes four registers' worth of raw float bits in x, y, z, w order. `v` must point at four
// values.
std::string Vec4Bits(const uint32_t* v)
{
    return "uintBitsToFloat(uvec4(" + Bits(v[0]) + ", " + Bits(v[1]) + ", " + Bits(v[2]) + ", " + Bits(v[3]) + "))";
}

// Bit 0 is x and bit 3 is w, so mask 0xB gives "xyw". The text serves on both sides of an
// assignment, which keeps the components lined up.
std::string Components(uint8_t mask)
{
    std::string out;
    for (uint32_t k = 0; k < 4; ++k)
        if ((mask >> k & 1) != 0)
            out += "xyzw"[k];
    return out;
}

// GLSL leaves division by zero and the logarithm of zero undefined, so those inputs get fixed
// results here. A negative zero compares equal to 0.0 and also gives plus infinity. The reciprocal
// root and the logarithm work on the magnitude.
const char* const kHelpers =
    "float HostInf() { return uintBitsToFloat(0x7F800000u); }\n"
    "float HostRcp(float x) { return x == 0.0 ? HostInf() : 1.0 / x; }\n"
    "float HostRsq(float x) { float a = abs(x); return a == 0.0 ? HostInf() : 1.0 / sqrt(a); }\n"
    "float HostLog(float x) { float a = abs(x); return a == 0.0 ? -HostInf() : log2(a); }\n";

// HostLit calls pow only for a positive base, where GLSL defines it. HostExpp(2.5) gives (4, 0.5,
// about 5.66, 1). HostLogp takes exponent and mantissa from the float's bits: for 10.0 the
// exponent field is 130, so it returns 3, the mantissa 1.25, and log2 of 10, about 3.32.
const char* const kVertexHelpers =
    "vec4 HostLit(vec4 s)\n{\n"
    "    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "    float p = clamp(s.w, -127.9961, 127.9961);\n"
    "    if (s.x > 0.0) {\n"
    "        d.y = s.x;\n"
    "        if (s.y > 0.0)\n"
    "            d.z = pow(s.y, p);\n"
    "    }\n"
    "    return d;\n}\n"
    "vec4 HostExpp(float x)\n{\n"
    "    float f = floor(x);\n"
    "    return vec4(exp2(f), x - f, exp2(x), 1.0);\n}\n"
    "vec4 HostLogp(float x)\n{\n"
    "    float a = abs(x);\n"
    "    if (a == 0.0)\n"
    "        return vec4(-HostInf(), 1.0, -HostInf(), 1.0);\n"
    "    uint b = floatBitsToUint(a);\n"
    "    float e = float(int(b >> 23u) - 127);\n"
    "    float m = uintBitsToFloat((b & 0x007FFFFFu) | 0x3F800000u);\n"
    "    return vec4(e, m, log2(a), 1.0);\n}\n";

// Turns one shader into GLSL text, appended to the caller's string. An object serves for one run
// of Vertex or Pixel, since the pad counter and the set of constants read build up during the run
// and are not reset. Shader and string are held by reference and must outlive it.
class Translator {
public:
    Translator(const HostGfxShader& shader, std::string* out) : s_(shader), info_(shader.info), g_(*out)
    {
        // The top half of the token tells vertex (0xFFFE) from pixel (0xFFFF), the low half holds
        // major and minor version: 0xFFFF0104 is ps_1_4. The flags stand for exact versions, apart
        // from vs_, which covers the vertex versions together.
        const uint32_t v = shader.code.version;
        vs_ = (v & 0xFFFF0000u) == HOST_D3DVS_VERSION_TOKEN;
        vs11_ = v == 0xFFFE0101u;
        ps1_ = v == 0xFFFF0101u || v == 0xFFFF0102u || v == 0xFFFF0103u;
        ps14_ = v == 0xFFFF0104u;
        ps20_ = v == 0xFFFF0200u;
        // Definitions are gathered before any text is written, so Const, IntConst and BoolConst
        // find them wherever they stand in the stream. The maps point into the instruction list,
        // which must not change meanwhile; a second definition of a register replaces the first.
        for (const HostGfxShaderInstr& ins : shader.code.instrs) {
            if (ins.opcode == HOST_D3DSIO_DEF && ins.dst.number < 256)
                defs_[ins.dst.number] = &ins;
            else if (ins.opcode == HOST_D3DSIO_DEFI && ins.dst.number < 16)
                defis_[ins.dst.number] = &ins;
            else if (ins.opcode == HOST_D3DSIO_DEFB && ins.dst.number < 16)
                defbs_[ins.dst.number] = &ins;
        }
    }
    // texSet[k] names the oT register that feeds vTex[k]; 8 or more means none.
    void Vertex(const uint8_t texSet[8]);
    // samplers[n] holds the bound texture kind in its low four bits and the projected flag in bit
    // 4. Bit n of flatMask makes register n come from a flat varying.
    void Pixel(const uint8_t samplers[16], uint32_t flatMask);
    // The constant registers Const named from the block (c0-c31).
    uint32_t ConstantsRead() const { return constRead_; }

private:
    std::string Const(uint32_t n, const HostGfxShaderParam* rel);
    std::string Base(const HostGfxShaderParam& s, uint32_t row);
    std::string Src(const HostGfxShaderParam& s, uint32_t row = 0);
    std::string IntConst(uint32_t n) const;
    std::string BoolConst(uint32_t n) const;
    void Write(std::string* body, const HostGfxShaderParam& d, const std::string& value);
    std::string Value(const HostGfxShaderInstr& ins, std::string* body);
    void Arith(const HostGfxShaderInstr& ins, const HostGfxShaderInstr* partner, std::string* body);
    void Texture(const HostGfxShaderInstr& ins, std::string* body);
    std::string Sample(uint32_t unit, const std::string& coord, bool projectable);
    std::string RegName(const HostGfxShaderParam& d) const;

    const HostGfxShader& s_;
    const HostGfxShaderInfo& info_;
    std::string& g_;
    bool vs_ = false, vs11_ = false, ps1_ = false, ps14_ = false, ps20_ = false;
    std::map<uint32_t, const HostGfxShaderInstr*> defs_, defis_, defbs_;
    // Set by Pixel and null until then; Sample and Texture read it without a test, so they belong
    // to the pixel path.
    const uint8_t* samplers_ = nullptr;
    uint32_t pads_ = 0;           // texm pads so far in the current sequence
    uint32_t padFirst_ = 0;       // the first pad's register
    std::vector<uint16_t> blocks_;  // open loop/rep
    uint32_t flatMask_ = 0;       // pixel constants read from flat varyings hostPsF<n>
    uint32_t constRead_ = 0;      // pixel constants named so far
};

// The block of the pixel shader's constants, as both stages declare it.
std::string PixelConstantBlock(const HostGfxShaderInfo& info)
{
    // The length is kept between 1 and 32: 0 registers read still gives one element, as GLSL has
    // no empty arrays, and 40 gives 32. A program links only if both stages declare the block
    // alike, hence one function for both.
    return "layout(std140) uniform HostPsConstants { vec4 hostPsC[" +
           Num(std::min(std::max(info.constantsRead, 1u), 32u)) + "]; };\n";
}

// Names a constant register as a GLSL expression. `rel` is the parameter when the index is
// relative, and null for a plain register.
std::string Translator::Const(uint32_t n, const HostGfxShaderParam* rel)
{
    if (vs_) {
        if (rel != nullptr) {
            // A relative index is known only when the shader runs, so it goes to the generated
            // HostC, which checks the range and looks at the def values. vs_1_1 has no loop
            // register and goes through a0 whatever the parameter says.
            const std::string address = vs11_ || rel->relType != HOST_D3DSPR_LOOP
                                            ? std::string("a0.") + "xyzw"[rel->relComponent & 3]
                                            : std::string("aL");
            return "HostC(" + address + " + " + Num(n) + ")";
        }
        // A def in the shader wins over the value the device holds, and its bits are written
        // straight into the text.
        const auto d = defs_.find(n);
        if (d != defs_.end())
            return Vec4Bits(d->second->values);
        // hostVsC is declared with constantsRead entries, so a constant index past that would not
        // compile; such a register reads as zero.
        return n < info_.constantsRead ? "hostVsC[" + Num(n) + "]" : "vec4(0.0)";
    }
    const auto d = defs_.find(n);
    std::string c = "vec4(0.0)";
    if (d != defs_.end()) {
        c = Vec4Bits(d->second->values);
    } else if (n < std::min(info_.constantsRead, 32u)) {
        // Recorded for block and flat registers alike, but not for def values, which need no
        // upload. HostGfxGlslFlatConstants and the dry run in Pixel depend on this set.
        constRead_ |= 1u << n;
        c = (flatMask_ >> n & 1) != 0 ? "hostPsF" + Num(n) : "hostPsC[" + Num(n) + "]";
    }
    // These versions limit constants to -1 to 1, def values included: a def of 1.5 reads as 1.0.
    if (ps1_ || ps14_)
        c = "clamp(" + c + ", -1.0, 1.0)";
    return c;
}

// The register before swizzle and modifier. `row` steps through consecutive constant registers for
// matrix instructions and has no effect on other register types.
std::string Translator::Base(const HostGfxShaderParam& s, uint32_t row)
{
    switch (s.type) {
    case HOST_D3DSPR_TEMP:
        return "r" + Num(s.number);
    case HOST_D3DSPR_INPUT:
        if (vs_)
            return "hostV" + Num(s.number);
        return s.number == 0 ? "vDiffuse" : "vSpecular";
    case HOST_D3DSPR_CONST:
        return Const(s.number + row, s.relative ? &s : nullptr);
    // In a vertex shader this register type is the address register. It is an ivec4 in the
    // generated code, so it is converted before it enters float arithmetic.
    case HOST_D3DSPR_TEXTURE:
        if (vs_)
            return "vec4(a0)";
        // Up to ps_1_3 the t registers are variables that the texture instructions fill; in later
        // versions they are the interpolated coordinates themselves.
        if (ps1_)
            return "t" + Num(s.number);
        return "vTex[" + Num(s.number & 7) + "]";
    default:
        return "vec4(0.0)";
    }
}

std::string Translator::Src(const HostGfxShaderParam& s, uint32_t row)
{
    std::string x = Base(s, row);
    // Two bits a component, x lowest; 0xE4 selects x, y, z, w in order and needs no text. 0x1B
    // gives "wzyx".
    if (s.swizzle != 0xE4) {
        std::string sw;
        for (uint32_t k = 0; k < 4; ++k)
            sw += "xyzw"[(s.swizzle >> (2 * k)) & 3];
        x = "(" + x + ")." + sw;
    }
    // Applied after the swizzle. The outer brackets let the caller put the text into any
    // expression without changing its meaning. For an input of 0.75, BIAS gives 0.25, SIGN gives
    // 0.5 and COMP gives 0.25.
    switch (s.modifier) {
    case HOST_D3DSPSM_NEG:
        return "(-" + x + ")";
    case HOST_D3DSPSM_BIAS:
        return "(" + x + " - 0.5)";
    case HOST_D3DSPSM_BIASNEG:
        return "(0.5 - " + x + ")";
    case HOST_D3DSPSM_SIGN:
        return "(2.0 * " + x + " - 1.0)";
    case HOST_D3DSPSM_SIGNNEG:
        return "(1.0 - 2.0 * " + x + ")";
    case HOST_D3DSPSM_COMP:
        return "(1.0 - " + x + ")";
    case HOST_D3DSPSM_X2:
        return "(2.0 * " + x + ")";
    case HOST_D3DSPSM_X2NEG:
        return "(-2.0 * " + x + ")";
    case HOST_D3DSPSM_ABS:
        return "abs(" + x + ")";
    case HOST_D3DSPSM_ABSNEG:
        return "(-abs(" + x + "))";
    default:   // none; _dz and _dw are applied by the texture instructions
        return x;
    }
}

std::string Translator::IntConst(uint32_t n) const
{
    // A defi value becomes a literal, read as signed so that a negative loop step survives.
    // Otherwise the register is read from the uniform array, with the index held inside its 16
    // entries.
    const auto d = defis_.find(n);
    if (d != defis_.end()) {
        const uint32_t* v = d->second->values;
        return "ivec4(" + std::to_string(int32_t(v[0])) + ", " + std::to_string(int32_t(v[1])) + ", " +
               std::to_string(int32_t(v[2])) + ", " + std::to_string(int32_t(v[3])) + ")";
    }
    return "hostVsI[" + Num(n & 15) + "]";
}

std::string Translator::BoolConst(uint32_t n) const
{
    // A defb folds to the word true or false, so a branch on it has a constant condition.
    const auto d = defbs_.find(n);
    if (d != defbs_.end())
        return d->second->values[0] != 0 ? "true" : "false";
    return "(hostVsB[" + Num(n & 15) + "] != 0)";
}

// The target of a write. Types without a variable in the generated code go to hostSink, which
// nothing reads, so the instruction still compiles and has no effect.
std::string Translator::RegName(const HostGfxShaderParam& d) const
{
    switch (d.type) {
    case HOST_D3DSPR_TEMP:
        return "r" + Num(d.number);
    case HOST_D3DSPR_RASTOUT:
        return d.number == 0 ? "oPos" : d.number == 1 ? "oFog" : "oPts";
    case HOST_D3DSPR_ATTROUT:
        return "oD" + Num(d.number & 1);
    case HOST_D3DSPR_TEXCRDOUT:
        return "oT" + Num(d.number & 7);
    case HOST_D3DSPR_TEXTURE:
        return "t" + Num(d.number & 3);
    case HOST_D3DSPR_COLOROUT:
        return "oC0";
    default:
        return "hostSink";
    }
}

// Expects to stand in a block that declares hostD. The order matters: the shift scales first, then
// _sat and the range clamp limit the scaled value, and the masked assignment comes last.
void Translator::Write(std::string* body, const HostGfxShaderParam& d, const std::string& value)
{
    std::string& b = *body;
    b += "        hostD = " + value + ";\n";
    // The shift is a signed 4-bit number: 1, 2 and 3 multiply by 2, 4 and 8, while 15, 14 and 13
    // stand for -1, -2 and -3 and multiply by 0.5, 0.25 and 0.125. With _x2 and _sat a value of
    // 0.7 becomes 1.4 and then 1.0.
    if (d.shift >= 1 && d.shift <= 3)
        b += "        hostD *= " + std::string(d.shift == 1 ? "2.0" : d.shift == 2 ? "4.0" : "8.0") + ";\n";
    else if (d.shift >= 13)
        b += "        hostD *= " + std::string(d.shift == 15 ? "0.5" : d.shift == 14 ? "0.25" : "0.125") + ";\n";
    if ((d.result & 1) != 0)
        b += "        hostD = clamp(hostD, 0.0, 1.0);\n";
    if (ps1_ || ps14_)
        b += "        hostD = clamp(hostD, -8.0, 8.0);\n";
    if (vs_ && d.type == HOST_D3DSPR_ADDR) {
        // vs_1_1 mov a0.x floors; mova rounds to nearest.
        const std::string m = Components(d.mask);
        // For 2.5, vs_1_1 stores 2 and later versions store 3, since 0.5 is added before the
        // floor. The clamp comes before the conversion because turning a float that does not fit
        // into an int is undefined in GLSL.
        b += std::string("        a0.") + m + " = ivec4(clamp(floor(hostD" + (vs11_ ? "" : " + 0.5") +
             "), -65536.0, 65536.0))." + m + ";\n";
        return;
    }
    // Depth is a single float in GLSL, so x is taken and the write mask plays no part.
    if (d.type == HOST_D3DSPR_DEPTHOUT) {
        b += "        gl_FragDepth = hostD.x;\n";
        return;
    }
    const std::string m = Components(d.mask);
    b += "        " + RegName(d) + "." + m + " = hostD." + m + ";\n";
}

// The vec4 value of an arithmetic instruction from its sources h0..h2.
std::string Translator::Value(const HostGfxShaderInstr& ins, std::string* body)
{
    const uint16_t o = ins.opcode;
    std::string& b = *body;
    // Appends the h locals to `body` while the result is returned as an expression, so the caller
    // must place that expression after them in the same block. The second source of a matrix
    // instruction is left out because it stands for several registers, which `rows` reads one at a
    // time; for sincos and sgn the further sources are not used.
    for (uint32_t k = 0; k < ins.srcCount && k < 3; ++k)
        if (!(k > 0 && (o == HOST_D3DSIO_M4x4 || o == HOST_D3DSIO_M4x3 || o == HOST_D3DSIO_M3x4 ||
                        o == HOST_D3DSIO_M3x3 || o == HOST_D3DSIO_M3x2 || o == HOST_D3DSIO_SINCOS ||
                        o == HOST_D3DSIO_SGN)))
            b += "        vec4 h" + Num(k) + " = " + Src(ins.src[k]) + ";\n";
    // Builds one dot product a row and fills the rest with 0. m3x2 with c4 as its matrix gives
    // dot(h0.xyz, c4.xyz), dot(h0.xyz, c5.xyz), 0, 0. The write mask later decides which of them
    // are stored.
    auto rows = [&](uint32_t count, bool three) {
        std::string out = "vec4(";
        for (uint32_t r = 0; r < 4; ++r) {
            if (r > 0)
                out += ", ";
            if (r >= count) {
                out += "0.0";
                continue;
            }
            const std::string row = Src(ins.src[1], r);
            out += three ? "dot(h0.xyz, (" + row + ").xyz)" : "dot(h0, " + row + ")";
        }
        return out + ")";
    };
    switch (o) {
    case HOST_D3DSIO_MOV:
    case HOST_D3DSIO_MOVA:
        return "h0";
    case HOST_D3DSIO_ADD:
        return "h0 + h1";
    case HOST_D3DSIO_SUB:
        return "h0 - h1";
    case HOST_D3DSIO_MUL:
        return "h0 * h1";
    case HOST_D3DSIO_MAD:
        return "h0 * h1 + h2";
    case HOST_D3DSIO_DP3:
        return "vec4(dot(h0.xyz, h1.xyz))";
    case HOST_D3DSIO_DP4:
        return "vec4(dot(h0, h1))";
    case HOST_D3DSIO_MIN:
        return "min(h0, h1)";
    case HOST_D3DSIO_MAX:
        return "max(h0, h1)";
    case HOST_D3DSIO_SLT:
        // Converting the bvec4 to vec4 gives 1.0 for true and 0.0 for false, component by
        // component.
        return "vec4(lessThan(h0, h1))";
    case HOST_D3DSIO_SGE:
        return "vec4(greaterThanEqual(h0, h1))";
    case HOST_D3DSIO_RCP:
        return "vec4(HostRcp(h0.x))";
    case HOST_D3DSIO_RSQ:
        return "vec4(HostRsq(h0.x))";
    case HOST_D3DSIO_EXP:
        return "vec4(exp2(h0.x))";
    case HOST_D3DSIO_LOG:
        return "vec4(HostLog(h0.x))";
    case HOST_D3DSIO_EXPP:
        // expp and logp return their partial results in vs_1_1 only; later versions spread the one
        // full result over the four components.
        return vs11_ ? "HostExpp(h0.x)" : "vec4(exp2(h0.x))";
    case HOST_D3DSIO_LOGP:
        return vs11_ ? "HostLogp(h0.x)" : "vec4(HostLog(h0.x))";
    case HOST_D3DSIO_LIT:
        return "HostLit(h0)";
    case HOST_D3DSIO_DST:
        return "vec4(1.0, h0.y * h1.y, h0.z, h1.w)";
    case HOST_D3DSIO_LRP:
        return "h0 * (h1 - h2) + h2";
    case HOST_D3DSIO_FRC:
        return "h0 - floor(h0)";
    case HOST_D3DSIO_M4x4:
        return rows(4, false);
    case HOST_D3DSIO_M4x3:
        return rows(3, false);
    case HOST_D3DSIO_M3x4:
        return rows(4, true);
    case HOST_D3DSIO_M3x3:
        return rows(3, true);
    case HOST_D3DSIO_M3x2:
        return rows(2, true);
    case HOST_D3DSIO_POW:
        // The base goes in as its magnitude, because GLSL's pow is undefined for a negative one.
        return "vec4(pow(abs(h0.x), h1.x))";
    case HOST_D3DSIO_CRS:
        return "vec4(cross(h0.xyz, h1.xyz), 0.0)";
    case HOST_D3DSIO_SGN:
        return "sign(h0)";
    case HOST_D3DSIO_ABS:
        return "abs(h0)";
    case HOST_D3DSIO_NRM:
        // The length comes from x, y and z, but w is scaled too: (3, 4, 0, 1) has length 5 and
        // becomes (0.6, 0.8, 0, 0.2).
        return "h0 * (1.0 / sqrt(dot(h0.xyz, h0.xyz)))";
    case HOST_D3DSIO_SINCOS:
        return "vec4(cos(h0.x), sin(h0.x), 0.0, 0.0)";
    case HOST_D3DSIO_DP2ADD:
        return "vec4(h0.x * h1.x + h0.y * h1.y + h2.x)";
    case HOST_D3DSIO_CMP:
        // mix with a boolean vector chooses and does not interpolate: h1 where the test holds, h2
        // elsewhere, separately for each component. cnd below does the same with a threshold of
        // 0.5, which itself selects h2.
        return "mix(h2, h1, greaterThanEqual(h0, vec4(0.0)))";
    case HOST_D3DSIO_CND:
        return "mix(h2, h1, greaterThan(h0, vec4(0.5)))";
    // The 2×2 matrix lies in one vec4 and the destination register's number picks the stage. With
    // the matrix (0.5, 0, 0, 0.25), h0 = (0.1, 0.2) and h1 = (0.2, 0.4), the result is (0.2, 0.3).
    case HOST_D3DSIO_BEM: {
        const std::string m = "hostBumpMat[" + Num(ins.dst.number & 7) + "]";
        return "vec4(h0.x + " + m + ".x * h1.x + " + m + ".z * h1.y, h0.y + " + m + ".y * h1.x + " + m +
               ".w * h1.y, 0.0, 0.0)";
    }
    default:
        return "vec4(0.0)";
    }
}

void Translator::Arith(const HostGfxShaderInstr& ins, const HostGfxShaderInstr* partner, std::string* body)
{
    std::string& b = *body;
    if (partner == nullptr) {
        // The braces give the instruction its own scope, so that the next one can declare hostD
        // and h0 again.
        b += "    {\n        vec4 hostD;\n";
        const std::string value = Value(ins, &b);
        Write(&b, ins.dst, value);
        b += "    }\n";
        return;
    }
    // A co-issued pair: both read their sources before either writes.
    b += "    {\n        vec4 hostD, hostA, hostB;\n        {\n";
    // Both halves declare their own h0 to h2, hence the inner blocks, and the results wait in
    // hostA and hostB. If the first half wrote its register at once, the second could read the new
    // value in place of the old one.
    const std::string first = Value(ins, &b);
    b += "        hostA = " + first + ";\n        }\n        {\n";
    const std::string second = Value(*partner, &b);
    b += "        hostB = " + second + ";\n        }\n";
    Write(&b, ins.dst, "hostA");
    Write(&b, partner->dst, "hostB");
    b += "    }\n";
}

// Gives a texture read as an expression. `coord` may appear twice in it, so it must be text that
// can be evaluated again, such as a variable or a register.
std::string Translator::Sample(uint32_t unit, const std::string& coord, bool projectable)
{
    // The range test guards the array; a unit past it counts as unbound and ends in the constant
    // below.
    const uint8_t bound = unit < 16 ? uint8_t(samplers_[unit] & 0xF) : 0;
    const uint8_t kind = HostGfxGlslSampledKind(s_, unit, bound);
    if (kind == HOST_GFX_TEXTURE_2D) {
        // Takes both the instruction's permission and the stage's flag. The division by w applies
        // to 2D textures; a cube direction does not change with its length.
        const bool projected = projectable && ((samplers_[unit] >> 4) & 1) != 0;
        return "texture(hostTex" + Num(unit) + ", (" + coord + ").xy" + (projected ? " / (" + coord + ").w" : "") + ")";
    }
    if (kind == HOST_GFX_TEXTURE_CUBE)
        return "texture(hostTex" + Num(unit) + ", (" + coord + ").xyz)";
    // Opaque black when nothing usable is bound. No sampler is declared in that case either, so
    // naming one would not compile.
    return "vec4(0.0, 0.0, 0.0, 1.0)";
}

void Translator::Texture(const HostGfxShaderInstr& ins, std::string* body)
{
    std::string& b = *body;
    const uint16_t o = ins.opcode;
    const HostGfxShaderParam& d = ins.dst;
    const uint32_t n = d.number;
    // Opens the instruction's scope. The paths that return early write the closing brace
    // themselves, and a new path has to do the same.
    b += "    {\n        vec4 hostD;\n";
    if (ps20_) {
        // In ps_2_0 the four components are tested, in the older versions below just x, y and z.
        // The register tested is held as the destination although nothing is written to it.
        if (o == HOST_D3DSIO_TEXKILL) {
            b += "        if (any(lessThan(" + Base(d, 0) + ", vec4(0.0))))\n            discard;\n    }\n";
            return;
        }
        const std::string c = Src(ins.src[0]);
        const uint32_t unit = ins.src[1].number & 15;
        // Evaluated once into a variable because the projected and biased forms also need its w.
        b += "        vec4 hostQ = " + c + ";\n";
        const uint8_t kind = HostGfxGlslSampledKind(s_, unit, uint8_t(samplers_[unit] & 0xF));
        std::string value = "vec4(0.0, 0.0, 0.0, 1.0)";
        const std::string tex = "hostTex" + Num(unit);
        const std::string q = kind == HOST_GFX_TEXTURE_2D ? "hostQ.xy" : "hostQ.xyz";
        // Control 1 is the projected load, which divides by w, and 2 the biased one, which passes
        // w as the level bias. Without a usable texture the value stays opaque black.
        if (kind != HOST_GFX_TEXTURE_NONE) {
            if (ins.controls == 1)
                value = "texture(" + tex + ", " + q + " / hostQ.w)";
            else if (ins.controls == 2)
                value = "texture(" + tex + ", " + q + ", hostQ.w)";
            else
                value = "texture(" + tex + ", " + q + ")";
        }
        Write(&b, d, value);
        b += "    }\n";
        return;
    }
    if (ps14_) {
        if (o == HOST_D3DSIO_TEXKILL) {
            const std::string x = d.type == HOST_D3DSPR_TEMP ? "r" + Num(n) : "vTex[" + Num(n & 7) + "]";
            b += "        if (any(lessThan(" + x + ".xyz, vec3(0.0))))\n            discard;\n    }\n";
            return;
        }
        if (o == HOST_D3DSIO_TEXDEPTH) {
            // Depth is r5.x / r5.y: (0.5, 2.0) gives 0.25. A zero divisor gives the far value 1.0
            // instead of an undefined division.
            b += "        gl_FragDepth = r5.y == 0.0 ? 1.0 : clamp(r5.x / r5.y, 0.0, 1.0);\n    }\n";
            return;
        }
        const HostGfxShaderParam& s = ins.src[0];
        b += "        vec4 hostQ = " + Src(s) + ";\n";
        // Src passes _dz and _dw through unchanged, so the division happens here, on the copy,
        // leaving the source register untouched.
        if (s.modifier == HOST_D3DSPSM_DZ)
            b += "        hostQ.xy /= hostQ.z;\n";
        else if (s.modifier == HOST_D3DSPSM_DW)
            b += "        hostQ.xy /= hostQ.w;\n";
        // texcrd hands on the coordinate with w set to 1; the other instructions sample the stage
        // named by the destination register.
        if (o == HOST_D3DSIO_TEXCOORD)
            Write(&b, d, "vec4(hostQ.xyz, 1.0)");
        else
            Write(&b, d, Sample(n, "hostQ", false));
        b += "    }\n";
        return;
    }
    // ps_1_1 - ps_1_3: tN is stage N's coordinate set and texture.
    const std::string tc = "vTex[" + Num(n & 7) + "]";
    // Instructions without a source, such as tex, still get valid text here, though their branches
    // do not use it.
    const std::string s = ins.srcCount > 0 ? Src(ins.src[0]) : "vec4(0.0)";
    const std::string bump = "hostBumpMat[" + Num(n & 7) + "]";
    switch (o) {
    case HOST_D3DSIO_TEXKILL:
        b += "        if (any(lessThan(" + tc + ".xyz, vec3(0.0))))\n            discard;\n";
        break;
    case HOST_D3DSIO_TEXCOORD:
        // Coordinates become a colour here, which is why they are limited to 0 to 1 and alpha is
        // set to 1.
        Write(&b, d, "vec4(clamp(" + tc + ".xyz, 0.0, 1.0), 1.0)");
        break;
    case HOST_D3DSIO_TEX:
        // The one instruction of these versions that honours the stage's projected flag; the
        // others compute their coordinates and pass false.
        Write(&b, d, Sample(n, tc, true));
        break;
    case HOST_D3DSIO_TEXBEM:
    case HOST_D3DSIO_TEXBEML:
        // x and y of the source are the offsets that the stage's matrix turns into a coordinate
        // shift; z is the luminance that texbeml uses.
        b += "        vec4 hostS = " + s + ";\n";
        b += "        vec4 hostQ = vec4(" + tc + ".xy + vec2(" + bump + ".x * hostS.x + " + bump + ".z * hostS.y, " +
             bump + ".y * hostS.x + " + bump + ".w * hostS.y), 0.0, 1.0);\n";
        b += "        vec4 hostT = " + Sample(n, "hostQ", false) + ";\n";
        // Scales the colour and leaves alpha. A luminance of 0.5 with scale 1 and offset 0.25
        // multiplies red, green and blue by 0.75.
        if (o == HOST_D3DSIO_TEXBEML)
            b += "        hostT.rgb *= clamp(hostS.z * hostBumpLum[" + Num(n & 7) + "].x + hostBumpLum[" +
                 Num(n & 7) + "].y, 0.0, 1.0);\n";
        Write(&b, d, "hostT");
        break;
    case HOST_D3DSIO_TEXREG2AR:
        // Puts the source's alpha and red first, where Sample takes u and v for a 2D texture. The
        // next case does the same with green and blue.
        Write(&b, d, Sample(n, "(" + s + ").wxzy", false));
        break;
    case HOST_D3DSIO_TEXREG2GB:
        Write(&b, d, Sample(n, "(" + s + ").yzxw", false));
        break;
    case HOST_D3DSIO_TEXREG2RGB:
        Write(&b, d, Sample(n, s, false));
        break;
    case HOST_D3DSIO_TEXM3x2PAD:
    case HOST_D3DSIO_TEXM3x3PAD:
        // A matrix sequence is spread over several instructions, one row each. The pads leave
        // their rows in hostPad0 and hostPad1 for the instruction that ends the sequence, and the
        // first register is kept because texm3x3vspec needs the coordinate sets by number.
        if (pads_ == 0)
            padFirst_ = n;
        b += "        hostPad" + Num(pads_ & 1) + " = dot(" + tc + ".xyz, (" + s + ").xyz);\n";
        ++pads_;
        break;
    case HOST_D3DSIO_TEXM3x2TEX:
        // The pad's row is u and this instruction's row is v. The counter goes back to 0 so that
        // the next sequence starts at hostPad0 again.
        b += "        vec4 hostQ = vec4(hostPad0, dot(" + tc + ".xyz, (" + s + ").xyz), 0.0, 1.0);\n";
        Write(&b, d, Sample(n, "hostQ", false));
        pads_ = 0;
        break;
    case HOST_D3DSIO_TEXM3x2DEPTH:
        // The pad holds the numerator and this row the divisor. A zero divisor gives 1.0, as in
        // texdepth.
        b += "        float hostW = dot(" + tc + ".xyz, (" + s + ").xyz);\n";
        b += "        gl_FragDepth = hostW == 0.0 ? 1.0 : clamp(hostPad0 / hostW, 0.0, 1.0);\n";
        pads_ = 0;
        break;
    case HOST_D3DSIO_TEXM3x3TEX:
    case HOST_D3DSIO_TEXM3x3SPEC:
    case HOST_D3DSIO_TEXM3x3VSPEC:
    case HOST_D3DSIO_TEXM3x3: {
        // The third row completes the vector. After pads on t1 and t2, an instruction on t3 finds
        // the rows of t1 and t2 in hostPad0 and hostPad1 and computes its own.
        b += "        vec3 hostN = vec3(hostPad0, hostPad1, dot(" + tc + ".xyz, (" + s + ").xyz));\n";
        if (o == HOST_D3DSIO_TEXM3x3) {
            Write(&b, d, "vec4(hostN, 1.0)");
        } else if (o == HOST_D3DSIO_TEXM3x3TEX) {
            Write(&b, d, Sample(n, "vec4(hostN, 1.0)", false));
        } else {
            // texm3x3spec takes the eye vector from a source register. The vspec form collects it
            // from the w of the three coordinate sets: with the first pad on t1, from sets 1, 2
            // and 3.
            if (o == HOST_D3DSIO_TEXM3x3SPEC)
                b += "        vec3 hostE = (" + Src(ins.src[1]) + ").xyz;\n";
            else
                b += "        vec3 hostE = vec3(vTex[" + Num(padFirst_ & 7) + "].w, vTex[" + Num((padFirst_ + 1) & 7) +
                     "].w, " + tc + ".w);\n";
            // Reflects the eye vector about the normal. Dividing by dot(N, N) means that the
            // normal need not have length 1: N = (0, 0, 2) and E = (0, 1, 1) give (0, -1, 1).
            b += "        vec3 hostR = 2.0 * hostN * dot(hostN, hostE) / dot(hostN, hostN) - hostE;\n";
            Write(&b, d, Sample(n, "vec4(hostR, 1.0)", false));
        }
        pads_ = 0;
        break;
    }
    case HOST_D3DSIO_TEXDP3TEX:
        // The dot product is the u of a lookup with v at 0, so the texture works as a
        // one-dimensional table.
        b += "        vec4 hostQ = vec4(dot(" + tc + ".xyz, (" + s + ").xyz), 0.0, 0.0, 1.0);\n";
        Write(&b, d, Sample(n, "hostQ", false));
        break;
    case HOST_D3DSIO_TEXDP3:
        Write(&b, d, "vec4(dot(" + tc + ".xyz, (" + s + ").xyz))");
        break;
    default:
        break;
    }
    b += "    }\n";
}

// Writes declarations, helpers, subroutines and then HostVertex, in that order, because GLSL wants
// names declared before use. vDiffuse, vSpecular, vFog and vTex are assigned but not declared
// here; the text around it must do that.
void Translator::Vertex(const uint8_t texSet[8])
{
    std::string& g = g_;
    // Registers that the code reads are added to those in the shader's info, since a name without
    // a declaration would not compile. The attribute location equals the register number.
    uint16_t inputs = info_.inputs;
    for (const HostGfxShaderInstr& ins : s_.code.instrs)
        for (uint32_t k = 0; k < ins.srcCount; ++k)
            if (ins.src[k].type == HOST_D3DSPR_INPUT && ins.src[k].number < 16)
                inputs |= uint16_t(1u << ins.src[k].number);
    for (uint32_t k = 0; k < 16; ++k)
        if ((inputs >> k & 1) != 0)
            g += "layout(location = " + Num(k) + ") in vec4 hostV" + Num(k) + ";\n";
    // The block holds only the registers the program reads (at least one,
    // as GLSL has no empty array): the device uploads that many a draw.
    g += "layout(std140) uniform HostVsConstants { vec4 hostVsC[" + Num(std::max(info_.constantsRead, 1u)) + "]; };\n";
    g += "uniform ivec4 hostVsI[16];\n"
         "uniform int hostVsB[16];\n";
    g += kHelpers;
    g += kVertexHelpers;
    // Relative reads: 0 outside the device's constants; def values overlay.
    g += "vec4 HostC(int i)\n{\n    if (i < 0 || i >= " + Num(info_.constants) + ")\n        return vec4(0.0);\n";
    // These tests come before the read from the block, so a def also wins when its register is
    // reached through an index.
    for (const auto& d : defs_)
        g += "    if (i == " + Num(d.first) + ")\n        return " + Vec4Bits(d.second->values) + ";\n";
    g += "    return hostVsC[i];\n}\n";
    // Globals and not locals, because the shader's subroutines become GLSL functions that work on
    // the same registers.
    g += "vec4 r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11;\n"
         "ivec4 a0;\nint aL;\n"
         "vec4 oPos, oFog, oPts, oD0, oD1, oT0, oT1, oT2, oT3, oT4, oT5, oT6, oT7;\n"
         "vec4 hostSink;\n";
    // Main program and subroutines.
    std::string main, subs, prototypes;
    // Where the current instruction's text goes: the main program, a subroutine, or nowhere after
    // a ret until the next label.
    std::string* body = &main;
    bool mainDone = false;
    const std::vector<HostGfxShaderInstr>& list = s_.code.instrs;
    for (size_t i = 0; i < list.size(); ++i) {
        const HostGfxShaderInstr& ins = list[i];
        const uint16_t o = ins.opcode;
        // Declarations and definitions were dealt with before this loop, by the constructor and
        // the input scan, and produce no code.
        if (o == HOST_D3DSIO_COMMENT || o == HOST_D3DSIO_DCL || o == HOST_D3DSIO_DEF || o == HOST_D3DSIO_DEFI ||
            o == HOST_D3DSIO_DEFB || o == HOST_D3DSIO_NOP)
            continue;
        switch (o) {
        // A ret in the main program writes nothing, because the copies to the varyings must still
        // follow it. In a subroutine it closes the function.
        case HOST_D3DSIO_RET:
            if (body == &main)
                mainDone = true;
            else
                subs += "}\n";
            body = nullptr;
            continue;
        // The prototype goes to a separate string placed ahead of the bodies, so a subroutine can
        // call one that is defined further down.
        case HOST_D3DSIO_LABEL:
            prototypes += "void HostSub" + Num(ins.src[0].number) + "();\n";
            subs += "void HostSub" + Num(ins.src[0].number) + "()\n{\n";
            body = &subs;
            continue;
        default:
            break;
        }
        if (body == nullptr)
            continue;   // nothing follows a ret but a label (validated)
        std::string& b = *body;
        switch (o) {
        case HOST_D3DSIO_CALL:
            b += "    HostSub" + Num(ins.src[0].number) + "();\n";
            continue;
        case HOST_D3DSIO_CALLNZ:
            b += "    if (" + BoolConst(ins.src[1].number) + ")\n        HostSub" + Num(ins.src[0].number) + "();\n";
            continue;
        case HOST_D3DSIO_REP:
            // The count is limited to 0 to 255. Nested loops may reuse the counter's name, because
            // the inner declaration hides the outer one inside its own scope.
            b += "    for (int hostRep = 0; hostRep < clamp(" + IntConst(ins.src[0].number) +
                 ".x, 0, 255); ++hostRep) {\n";
            blocks_.push_back(o);
            continue;
        case HOST_D3DSIO_LOOP:
            // The integer register holds count, start and step. (3, 4, 2) runs the body with aL at
            // 4, 6 and 8. The outer brace keeps hostLoop local, so another loop can declare it
            // again.
            b += "    {\n    ivec4 hostLoop = " + IntConst(ins.src[1].number) +
                 ";\n    aL = hostLoop.y;\n    for (int hostIter = 0; hostIter < clamp(hostLoop.x, 0, 255); "
                 "++hostIter) {\n";
            blocks_.push_back(o);
            continue;
        case HOST_D3DSIO_ENDREP:
            b += "    }\n";
            if (!blocks_.empty())
                blocks_.pop_back();
            continue;
        case HOST_D3DSIO_ENDLOOP:
            // The step comes last in the body, so the first pass sees the start value. Two braces
            // close: the for loop and the scope around hostLoop.
            b += "    aL += hostLoop.z;\n    }\n    }\n";
            if (!blocks_.empty())
                blocks_.pop_back();
            continue;
        case HOST_D3DSIO_IF:
            b += "    if (" + BoolConst(ins.src[0].number) + ") {\n";
            continue;
        case HOST_D3DSIO_ELSE:
            b += "    } else {\n";
            continue;
        case HOST_D3DSIO_ENDIF:
            b += "    }\n";
            continue;
        default:
            break;
        }
        if (!ins.hasDst)
            continue;
        // No partner is looked for, since co-issued pairs belong to the pixel path.
        Arith(ins, nullptr, &b);
    }
    (void)mainDone;
    // A subroutine that ends with the stream and not with a ret still has its brace open.
    if (body == &subs)
        subs += "}\n";
    g += prototypes;
    g += subs;
    // GLSL globals start undefined, so registers get fixed values at the start. Outputs that the
    // shader does not write keep these: white colours, fog factor 1 and texture coordinates (0, 0,
    // 0, 1).
    g += "vec4 HostVertex()\n{\n"
         "    r0 = r1 = r2 = r3 = r4 = r5 = r6 = r7 = r8 = r9 = r10 = r11 = vec4(0.0);\n"
         "    a0 = ivec4(0);\n    aL = 0;\n"
         "    oPos = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "    oD0 = oD1 = oFog = vec4(1.0);\n"
         "    oPts = vec4(0.0);\n"
         "    oT0 = oT1 = oT2 = oT3 = oT4 = oT5 = oT6 = oT7 = vec4(0.0, 0.0, 0.0, 1.0);\n";
    g += main;
    g += "    vDiffuse = clamp(oD0, 0.0, 1.0);\n"
         "    vSpecular = clamp(oD1, 0.0, 1.0);\n"
         "    vFog = clamp(oFog.x, 0.0, 1.0);\n";
    // With texSet[0] = 1, stage 0 receives oT1. Several stages may name the same register. A stage
    // without a set gets the default coordinate, so vTex has no undefined element.
    for (uint32_t k = 0; k < 8; ++k)
        g += "    vTex[" + Num(k) + "] = " +
             (texSet[k] < 8 ? "oT" + Num(texSet[k]) : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) + ";\n";
    g += "    return oPos;\n}\n";
}

// Writes the declarations and HostFragment, which returns the colour. `samplers` is kept as a
// pointer for the duration of the run.
void Translator::Pixel(const uint8_t samplers[16], uint32_t flatMask)
{
    samplers_ = samplers;
    flatMask_ = flatMask;
    std::string& g = g_;
    // As on the vertex side, the block holds only the registers read; it
    // is left out when flat varyings bring every register read.
    uint32_t read = 0;
    // Which constants are read is known only after translating the body, but the declarations come
    // first. So a second Translator runs into a scratch string; it gets mask 0, skips this branch
    // and ends the recursion there.
    if (flatMask != 0) {
        std::string scratch;
        Translator dry(s_, &scratch);
        dry.Pixel(samplers, 0);
        read = dry.ConstantsRead();
    }
    // If the shader reads c0 and c3, a mask of 1001 covers both and the block is dropped; with
    // 0001, c3 still needs it.
    if (flatMask == 0 || (read & ~flatMask) != 0)
        g += PixelConstantBlock(info_);
    for (uint32_t n = 0; n < 32; ++n)
        if ((flatMask >> n & 1) != 0)
            g += "flat in vec4 hostPsF" + Num(n) + ";\n";
    g += "uniform vec4 hostBumpMat[8];\n"
         "uniform vec2 hostBumpLum[8];\n";
    for (uint32_t unit = 0; unit < 16; ++unit) {
        // The same function decides here and at each texture read, so a sampler that is named in
        // the body has been declared with the matching type.
        const uint8_t kind = HostGfxGlslSampledKind(s_, unit, uint8_t(samplers[unit] & 0xF));
        if (kind == HOST_GFX_TEXTURE_2D)
            g += "uniform sampler2D hostTex" + Num(unit) + ";\n";
        else if (kind == HOST_GFX_TEXTURE_CUBE)
            g += "uniform samplerCube hostTex" + Num(unit) + ";\n";
    }
    g += kHelpers;
    // Registers can be locals here because the pixel code is a single function. They start at
    // zero, so reading one before it is written gives a defined value.
    g += "vec4 HostFragment()\n{\n"
         "    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0), r4 = vec4(0.0), r5 = vec4(0.0);\n"
         "    vec4 r6 = vec4(0.0), r7 = vec4(0.0), r8 = vec4(0.0), r9 = vec4(0.0), r10 = vec4(0.0), r11 = vec4(0.0);\n"
         "    vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);\n"
         "    vec4 oC0 = vec4(0.0), hostSink;\n"
         "    float hostPad0 = 0.0, hostPad1 = 0.0;\n";
    // Once a GLSL shader writes gl_FragDepth anywhere, it must be set on each path. Starting with
    // the fragment's own depth covers paths that do not reach the write.
    if (info_.writesDepth)
        g += "    gl_FragDepth = gl_FragCoord.z;\n";
    const std::vector<HostGfxShaderInstr>& list = s_.code.instrs;
    for (size_t i = 0; i < list.size(); ++i) {
        const HostGfxShaderInstr& ins = list[i];
        const uint16_t o = ins.opcode;
        // A co-issued instruction was already written together with the one before it, as its
        // partner; translating it here would run it twice.
        if (o == HOST_D3DSIO_COMMENT || o == HOST_D3DSIO_DCL || o == HOST_D3DSIO_DEF || o == HOST_D3DSIO_NOP ||
            o == HOST_D3DSIO_PHASE || ins.coissue)
            continue;
        if (!ins.hasDst)
            continue;
        // The range test relies on the opcodes from TEXBEM to TEXM3x3VSPEC being consecutive;
        // those outside it are named one by one.
        const bool texture = o == HOST_D3DSIO_TEX || o == HOST_D3DSIO_TEXCOORD || o == HOST_D3DSIO_TEXKILL ||
                             (o >= HOST_D3DSIO_TEXBEM && o <= HOST_D3DSIO_TEXM3x3VSPEC) ||
                             o == HOST_D3DSIO_TEXREG2RGB || o == HOST_D3DSIO_TEXDP3TEX ||
                             o == HOST_D3DSIO_TEXM3x2DEPTH || o == HOST_D3DSIO_TEXDP3 || o == HOST_D3DSIO_TEXM3x3 ||
                             o == HOST_D3DSIO_TEXDEPTH;
        if (texture) {
            Texture(ins, &g);
            continue;
        }
        const HostGfxShaderInstr* partner = nullptr;
        // Looks at the next instruction that is not a comment and stops there, whether or not it
        // is co-issued.
        for (size_t j = i + 1; j < list.size(); ++j) {
            if (list[j].opcode == HOST_D3DSIO_COMMENT)
                continue;
            if (list[j].coissue)
                partner = &list[j];
            break;
        }
        Arith(ins, partner, &g);
    }
    // ps_2_0 has a colour output register; in the older versions the colour is what r0 holds at
    // the end.
    g += std::string("    return ") + (ps20_ ? "oC0" : "r0") + ";\n}\n";
}

} // namespace

// The kind to declare and sample at `unit`, or NONE. A 2D texture on a unit that the shader
// samples as a cube gives NONE, so the read turns into a constant instead of a sampler of the
// wrong type. ANY takes what is bound, and units not sampled give NONE.
uint8_t HostGfxGlslSampledKind(const HostGfxShader& shader, uint32_t unit, uint8_t bound)
{
    if (unit >= 16 || bound == HOST_GFX_TEXTURE_NONE)
        return HOST_GFX_TEXTURE_NONE;
    switch (shader.info.sample[unit]) {
    case HOST_GFX_SAMPLE_ANY:
        return bound;
    case HOST_GFX_SAMPLE_2D:
        return bound == HOST_GFX_TEXTURE_2D ? bound : uint8_t(HOST_GFX_TEXTURE_NONE);
    case HOST_GFX_SAMPLE_CUBE:
        return bound == HOST_GFX_TEXTURE_CUBE ? bound : uint8_t(HOST_GFX_TEXTURE_NONE);
    default:
        return HOST_GFX_TEXTURE_NONE;
    }
}

bool HostGfxGlslKindMismatch(const HostGfxShader& shader, uint32_t unit, uint8_t bound)
{
    // Tells a real conflict from the other reasons for which HostGfxGlslSampledKind returns NONE:
    // an empty unit is no mismatch, nor is one the shader does not sample.
    if (unit >= 16 || bound == HOST_GFX_TEXTURE_NONE)
        return false;
    const uint8_t need = shader.info.sample[unit];
    return (need == HOST_GFX_SAMPLE_2D && bound != HOST_GFX_TEXTURE_2D) ||
           (need == HOST_GFX_SAMPLE_CUBE && bound != HOST_GFX_TEXTURE_CUBE);
}

void HostGfxGlslVertex(const HostGfxShader& shader, const uint8_t texSet[8], std::string* out)
{
    Translator t(shader, out);
    t.Vertex(texSet);
}

// Chooses up to `most` registers to travel as flat varyings, by translating the shader once into a
// string that is thrown away. Registers with a def do not count, as their values are in the text.
uint32_t HostGfxGlslFlatConstants(const HostGfxShader& shader, const uint8_t samplers[16], uint32_t most)
{
    if (most == 0)
        return 0;
    std::string scratch;
    Translator t(shader, &scratch);
    t.Pixel(samplers, 0);
    uint32_t mask = 0, left = t.ConstantsRead();
    for (uint32_t k = 0; k < most && left != 0; ++k) {
        // Adding 1 to the complement isolates the lowest set bit. With 10100 left and `most` 1, it
        // takes 00100, register 2, and the next line leaves 10000.
        mask |= left & (~left + 1);   // the lowest register left
        left &= left - 1;
    }
    return mask;
}

// The vertex side of the flat constants. `mask` must be the one given to HostGfxGlslPixel, since
// the stages meet by the name hostPsF<n>. A mask of 0 appends nothing, not even the block.
void HostGfxGlslForwardConstants(const HostGfxShader& shader, uint32_t mask, std::string* declarations,
                                 std::string* copies)
{
    if (mask == 0)
        return;
    *declarations += PixelConstantBlock(shader.info);
    // The declarations belong at global scope and the copies inside a function body, hence two
    // strings.
    for (uint32_t n = 0; n < 32; ++n) {
        if ((mask >> n & 1) == 0)
            continue;
        *declarations += "flat out vec4 hostPsF" + Num(n) + ";\n";
        *copies += "    hostPsF" + Num(n) + " = hostPsC[" + Num(n) + "];\n";
    }
}

void HostGfxGlslPixel(const HostGfxShader& shader, const uint8_t samplers[16], uint32_t flatMask, std::string* out)
{
    Translator t(shader, out);
    t.Pixel(samplers, flatMask);
}
