// Shader token streams: decoding, validation, disassembly (see HostGfxShader.h).
//
// The token format: a version token (0xFFFE0000 vertex, 0xFFFF0000 pixel,
// | major << 8 | minor), instructions, the end token 0x0000FFFF. An
// instruction token has the opcode in bits 0-15, controls in 16-23, from
// SM 2.0 the count of following tokens in 24-27, co-issue in bit 30; a
// comment (opcode 0xFFFE) has its length in bits 16-30. Parameter tokens
// have bit 31 set, the register number in bits 0-10 and the register type
// in bits 28-30 with bits 11-12 above them; a destination carries its write
// mask (16-19), result modifier (20-23) and shift (24-27), a source its
// swizzle (16-23) and modifier (24-27), and bit 13 marks relative
// addressing (vs_1_1: c[a0.x + n]; SM 2.0: an address token follows).
// dcl has a usage token (usage 0-4, index 16-19, sampler type 27-30)
// before its register; def, defi and defb carry their values after it.
#include "Host/Gfx/HostGfxShader.h"

#include "Host/Gfx/HostD3dTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Versions as bits.
enum : uint32_t {
    // Each version is one bit, so an opcode's versions field can hold a set and be tested with one
    // AND. V_VS is 1 | 2 = 3 and V_PS1X is 4 | 8 | 16 | 32 = 60, while a shader's own version is a
    // single bit, or 0 when it is not offered.
    V_VS11 = 1,
    V_VS20 = 2,
    V_PS11 = 4,
    V_PS12 = 8,
    V_PS13 = 16,
    V_PS14 = 32,
    V_PS20 = 64,
    V_VS = V_VS11 | V_VS20,
    V_PS1 = V_PS11 | V_PS12 | V_PS13,
    V_PS1X = V_PS1 | V_PS14,
    V_PS = V_PS1X | V_PS20,
    V_ALL = V_VS | V_PS,
    // A row with this value still has a signature, so its opcode decodes and disassembles, but the
    // validator's AND gives 0 and refuses it in each version.
    V_NONE = 0,
};

// Compares the whole token rather than a range, so 0xFFFE0201 (vs_2_1) gives 0 just as an
// arbitrary number does. The decoder turns 0 into an error before it reads any instruction.
uint32_t VersionBit(uint32_t token)
{
    switch (token) {
    case 0xFFFE0101u:
        return V_VS11;
    case 0xFFFE0200u:
        return V_VS20;
    case 0xFFFF0101u:
        return V_PS11;
    case 0xFFFF0102u:
        return V_PS12;
    case 0xFFFF0103u:
        return V_PS13;
    case 0xFFFF0104u:
        return V_PS14;
    case 0xFFFF0200u:
        return V_PS20;
    default:
        return 0;
    }
}

// Operand signatures: 'd' destination, 's' source; "D" dcl (usage token and
// register), "F" def and "I" defi (register and four values), "B" defb
// (register and one value). tex and texcoord vary by version.
struct OpInfo {
    uint16_t opcode;
    const char* name;
    uint32_t versions;
    // The decoder walks this a character at a time and takes a parameter token for each 'd' or
    // 's'. Null marks the two opcodes whose operands depend on the version, so the field has to be
    // read through Signature.
    const char* sig;
};

// FindOp searches by opcode, so the order of the rows is free, but an opcode listed twice would
// only be found at its first row. Decoding accepts a listed opcode in any version; the versions
// column is applied later, by Validator::Instruction.
const OpInfo kOps[] = {
    {HOST_D3DSIO_NOP, "nop", V_ALL, ""},
    {HOST_D3DSIO_MOV, "mov", V_ALL, "ds"},
    {HOST_D3DSIO_ADD, "add", V_ALL, "dss"},
    {HOST_D3DSIO_SUB, "sub", V_ALL, "dss"},
    {HOST_D3DSIO_MAD, "mad", V_ALL, "dsss"},
    {HOST_D3DSIO_MUL, "mul", V_ALL, "dss"},
    {HOST_D3DSIO_RCP, "rcp", V_VS | V_PS20, "ds"},
    {HOST_D3DSIO_RSQ, "rsq", V_VS | V_PS20, "ds"},
    {HOST_D3DSIO_DP3, "dp3", V_ALL, "dss"},
    {HOST_D3DSIO_DP4, "dp4", V_VS | V_PS12 | V_PS13 | V_PS14 | V_PS20, "dss"},
    {HOST_D3DSIO_MIN, "min", V_VS | V_PS20, "dss"},
    {HOST_D3DSIO_MAX, "max", V_VS | V_PS20, "dss"},
    {HOST_D3DSIO_SLT, "slt", V_VS, "dss"},
    {HOST_D3DSIO_SGE, "sge", V_VS, "dss"},
    {HOST_D3DSIO_EXP, "exp", V_VS | V_PS20, "ds"},
    {HOST_D3DSIO_LOG, "log", V_VS | V_PS20, "ds"},
    {HOST_D3DSIO_LIT, "lit", V_VS, "ds"},
    {HOST_D3DSIO_DST, "dst", V_VS, "dss"},
    {HOST_D3DSIO_LRP, "lrp", V_VS20 | V_PS, "dsss"},
    {HOST_D3DSIO_FRC, "frc", V_VS | V_PS20, "ds"},
    {HOST_D3DSIO_M4x4, "m4x4", V_VS | V_PS20, "dss"},
    {HOST_D3DSIO_M4x3, "m4x3", V_VS | V_PS20, "dss"},
    {HOST_D3DSIO_M3x4, "m3x4", V_VS | V_PS20, "dss"},
    {HOST_D3DSIO_M3x3, "m3x3", V_VS | V_PS20, "dss"},
    {HOST_D3DSIO_M3x2, "m3x2", V_VS | V_PS20, "dss"},
    {HOST_D3DSIO_CALL, "call", V_VS20, "s"},
    {HOST_D3DSIO_CALLNZ, "callnz", V_VS20, "ss"},
    {HOST_D3DSIO_LOOP, "loop", V_VS20, "ss"},
    {HOST_D3DSIO_RET, "ret", V_VS20, ""},
    {HOST_D3DSIO_ENDLOOP, "endloop", V_VS20, ""},
    {HOST_D3DSIO_LABEL, "label", V_VS20, "s"},
    {HOST_D3DSIO_DCL, "dcl", V_VS | V_PS20, "D"},
    {HOST_D3DSIO_POW, "pow", V_VS20 | V_PS20, "dss"},
    {HOST_D3DSIO_CRS, "crs", V_VS20 | V_PS20, "dss"},
    {HOST_D3DSIO_SGN, "sgn", V_VS20, "dsss"},
    {HOST_D3DSIO_ABS, "abs", V_VS20 | V_PS20, "ds"},
    {HOST_D3DSIO_NRM, "nrm", V_VS20 | V_PS20, "ds"},
    {HOST_D3DSIO_SINCOS, "sincos", V_VS20 | V_PS20, "dsss"},
    {HOST_D3DSIO_REP, "rep", V_VS20, "s"},
    {HOST_D3DSIO_ENDREP, "endrep", V_VS20, ""},
    {HOST_D3DSIO_IF, "if", V_VS20, "s"},
    {HOST_D3DSIO_IFC, "ifc", V_NONE, "ss"},
    {HOST_D3DSIO_ELSE, "else", V_VS20, ""},
    {HOST_D3DSIO_ENDIF, "endif", V_VS20, ""},
    {HOST_D3DSIO_BREAK, "break", V_NONE, ""},
    {HOST_D3DSIO_BREAKC, "breakc", V_NONE, "ss"},
    {HOST_D3DSIO_MOVA, "mova", V_VS20, "ds"},
    {HOST_D3DSIO_DEFB, "defb", V_VS20, "B"},
    {HOST_D3DSIO_DEFI, "defi", V_VS20, "I"},
    {HOST_D3DSIO_TEXCOORD, "texcoord", V_PS1X, nullptr},
    {HOST_D3DSIO_TEXKILL, "texkill", V_PS, "d"},
    {HOST_D3DSIO_TEX, "tex", V_PS, nullptr},
    {HOST_D3DSIO_TEXBEM, "texbem", V_PS1, "ds"},
    {HOST_D3DSIO_TEXBEML, "texbeml", V_PS1, "ds"},
    {HOST_D3DSIO_TEXREG2AR, "texreg2ar", V_PS1, "ds"},
    {HOST_D3DSIO_TEXREG2GB, "texreg2gb", V_PS1, "ds"},
    {HOST_D3DSIO_TEXM3x2PAD, "texm3x2pad", V_PS1, "ds"},
    {HOST_D3DSIO_TEXM3x2TEX, "texm3x2tex", V_PS1, "ds"},
    {HOST_D3DSIO_TEXM3x3PAD, "texm3x3pad", V_PS1, "ds"},
    {HOST_D3DSIO_TEXM3x3TEX, "texm3x3tex", V_PS1, "ds"},
    {HOST_D3DSIO_TEXM3x3SPEC, "texm3x3spec", V_PS1, "dss"},
    {HOST_D3DSIO_TEXM3x3VSPEC, "texm3x3vspec", V_PS1, "ds"},
    {HOST_D3DSIO_EXPP, "expp", V_VS, "ds"},
    {HOST_D3DSIO_LOGP, "logp", V_VS, "ds"},
    {HOST_D3DSIO_CND, "cnd", V_PS1X, "dsss"},
    {HOST_D3DSIO_DEF, "def", V_ALL, "F"},
    {HOST_D3DSIO_TEXREG2RGB, "texreg2rgb", V_PS12 | V_PS13, "ds"},
    {HOST_D3DSIO_TEXDP3TEX, "texdp3tex", V_PS12 | V_PS13, "ds"},
    {HOST_D3DSIO_TEXM3x2DEPTH, "texm3x2depth", V_PS13, "ds"},
    {HOST_D3DSIO_TEXDP3, "texdp3", V_PS12 | V_PS13, "ds"},
    {HOST_D3DSIO_TEXM3x3, "texm3x3", V_PS12 | V_PS13, "ds"},
    {HOST_D3DSIO_TEXDEPTH, "texdepth", V_PS14, "d"},
    {HOST_D3DSIO_CMP, "cmp", V_PS12 | V_PS13 | V_PS14 | V_PS20, "dsss"},
    {HOST_D3DSIO_BEM, "bem", V_PS14, "dss"},
    {HOST_D3DSIO_DP2ADD, "dp2add", V_PS20, "dsss"},
    {HOST_D3DSIO_PHASE, "phase", V_PS14, ""},
};

const OpInfo* FindOp(uint32_t opcode)
{
    for (const OpInfo& op : kOps)
        if (op.opcode == opcode)
            return &op;
    return nullptr;
}

// The operand count changes with the version: tex takes one parameter in ps_1_1 (t0), two in
// ps_1_4 (r0, t0) and three in ps_2_0 (r0, t0, s0). A wrong choice would leave the decoder out of
// step with the tokens that follow.
const char* Signature(const OpInfo& op, uint32_t v)
{
    if (op.opcode == HOST_D3DSIO_TEX)
        return v == V_PS14 ? "ds" : v == V_PS20 ? "dss" : "d";
    if (op.opcode == HOST_D3DSIO_TEXCOORD)
        return v == V_PS14 ? "ds" : "d";
    return op.sig;
}

// Membership decides three things in the validator: the instruction counts against the texture
// limit instead of the arithmetic one, has to come before arithmetic in ps_1_x, and cannot be
// co-issued. Texkill and texdepth belong here although they sample nothing.
bool IsTexOp(uint32_t opcode)
{
    switch (opcode) {
    case HOST_D3DSIO_TEXCOORD:
    case HOST_D3DSIO_TEXKILL:
    case HOST_D3DSIO_TEX:
    case HOST_D3DSIO_TEXBEM:
    case HOST_D3DSIO_TEXBEML:
    case HOST_D3DSIO_TEXREG2AR:
    case HOST_D3DSIO_TEXREG2GB:
    case HOST_D3DSIO_TEXM3x2PAD:
    case HOST_D3DSIO_TEXM3x2TEX:
    case HOST_D3DSIO_TEXM3x3PAD:
    case HOST_D3DSIO_TEXM3x3TEX:
    case HOST_D3DSIO_TEXM3x3SPEC:
    case HOST_D3DSIO_TEXM3x3VSPEC:
    case HOST_D3DSIO_TEXREG2RGB:
    case HOST_D3DSIO_TEXDP3TEX:
    case HOST_D3DSIO_TEXM3x2DEPTH:
    case HOST_D3DSIO_TEXDP3:
    case HOST_D3DSIO_TEXM3x3:
    case HOST_D3DSIO_TEXDEPTH:
        return true;
    default:
        return false;
    }
}

// These opcodes carry data instead of doing work: they take no slots and have to come before the
// first real instruction.
bool IsDecl(uint32_t opcode)
{
    return opcode == HOST_D3DSIO_DCL || opcode == HOST_D3DSIO_DEF || opcode == HOST_D3DSIO_DEFI ||
           opcode == HOST_D3DSIO_DEFB;
}

// Instruction slots (the runtime's counts; 1 when not listed).
uint32_t Slots(uint32_t opcode, uint32_t v)
{
    if (IsDecl(opcode) || opcode == HOST_D3DSIO_PHASE || opcode == HOST_D3DSIO_COMMENT)
        return 0;
    switch (opcode) {
    case HOST_D3DSIO_M4x4:
    case HOST_D3DSIO_M3x4:
        // A matrix instruction costs one slot per row it uses: 4 for m4x4 and m3x4, 3 for m4x3 and
        // m3x3, 2 for m3x2.
        return v == V_VS11 || v == V_VS20 || v == V_PS20 ? 4 : 1;
    case HOST_D3DSIO_M4x3:
    case HOST_D3DSIO_M3x3:
        return v == V_VS11 || v == V_VS20 || v == V_PS20 ? 3 : 1;
    case HOST_D3DSIO_M3x2:
        return v == V_VS11 || v == V_VS20 || v == V_PS20 ? 2 : 1;
    case HOST_D3DSIO_EXP:
    case HOST_D3DSIO_LOG:
        // The full forms are dear in vs_1_1: thirteen of them make 130 slots and pass the limit of
        // 128. The partial forms expp and logp fall through to the default of 1.
        return v == V_VS11 ? 10 : 1;
    case HOST_D3DSIO_FRC:
        return v == V_VS11 ? 3 : 1;
    case HOST_D3DSIO_LIT:
        return v == V_VS20 ? 3 : 1;
    case HOST_D3DSIO_LRP:
    case HOST_D3DSIO_CRS:
        return v == V_VS20 || v == V_PS20 ? 2 : 1;
    case HOST_D3DSIO_POW:
    case HOST_D3DSIO_NRM:
        return 3;
    case HOST_D3DSIO_SINCOS:
        return 8;
    case HOST_D3DSIO_SGN:
        return 3;
    case HOST_D3DSIO_DP2ADD:
        return 2;
    case HOST_D3DSIO_BEM:
        return 2;
    case HOST_D3DSIO_CALL:
    case HOST_D3DSIO_ENDLOOP:
    case HOST_D3DSIO_ENDREP:
        return 2;
    case HOST_D3DSIO_CALLNZ:
    case HOST_D3DSIO_LOOP:
    case HOST_D3DSIO_REP:
    case HOST_D3DSIO_IF:
        return 3;
    case HOST_D3DSIO_LABEL:
        return 0;
    default:
        return 1;
    }
}

// Joins the split type field: bits 28-30 become bits 0-2, and bits 11-12 move down by 8 to become
// bits 3-4. For 0xA0E40800 that gives 2 from the top and 8 from bit 11, so type 10, the sampler
// s0.
uint8_t RegType(uint32_t token)
{
    return uint8_t(((token >> 28) & 7) | ((token >> 8) & 0x18));
}

// The same bits mean different things for a destination and a source, so the caller has to say
// which it reads. 0x800F0001 as a destination is r1 with mask 0xF; 0x90E40001 as a source is v1
// with swizzle 0xE4. The relative addressing fields stay zero here and are filled in by the
// decoder.
HostGfxShaderParam ReadParam(uint32_t token, bool dst)
{
    HostGfxShaderParam p;
    std::memset(&p, 0, sizeof p);
    p.type = RegType(token);
    p.number = uint16_t(token & 0x7FF);
    if (dst) {
        p.mask = uint8_t((token >> 16) & 0xF);
        p.result = uint8_t((token >> 20) & 0xF);
        p.shift = uint8_t((token >> 24) & 0xF);
        // 0xE4 is the identity swizzle: two bits a component from the lowest, giving 0, 1, 2, 3. A
        // destination has no swizzle of its own, and a source likewise gets the full mask below,
        // so both fields have a neutral value in either kind.
        p.swizzle = 0xE4;
    } else {
        p.mask = 0xF;
        p.swizzle = uint8_t((token >> 16) & 0xFF);
        p.modifier = uint8_t((token >> 24) & 0xF);
    }
    return p;
}

// The attribute makes the compiler check the arguments against the format; 2 and 3 are the
// positions of the format and of the first variable argument.
bool Fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(std::string* error, const char* format, ...)
{
    // Longer messages are cut to 255 characters and the terminator, as vsnprintf never writes past
    // the size it is given.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A caller that wants no text passes null. The result is false in either case, so a check can
    // be written as a single return of this call.
    if (error != nullptr)
        *error = text;
    return false;
}

// Shared by all threads that create shaders, hence atomic. It starts at 1, so 0 is not given out
// before the counter wraps.
std::atomic<uint32_t> gNextId {1};
std::atomic<bool> gLenient {false};

} // namespace

// Names any version with a vertex or pixel prefix, offered or not: 0xFFFF0300 gives "ps_3_0".
// Another prefix gives an empty string.
std::string HostGfxShaderVersionName(uint32_t version)
{
    const uint32_t base = version & 0xFFFF0000u;
    if (base != HOST_D3DVS_VERSION_TOKEN && base != HOST_D3DPS_VERSION_TOKEN)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%s_%u_%u", base == HOST_D3DVS_VERSION_TOKEN ? "vs" : "ps",
                  (version >> 8) & 0xFF, version & 0xFF);
    return text;
}

// Counts up to and including the end token, so a stream of a version token and an end token gives
// 2. Without an end token the result is max, the same as when the end token stands last; the
// decoder tells the two apart.
size_t HostGfxShaderTerminatedLength(const uint32_t* tokens, size_t max)
{
    if (tokens == nullptr)
        return 0;
    for (size_t i = 0; i < max; ++i)
        if (tokens[i] == 0x0000FFFFu)
            return i + 1;
    return max;
}

// Reads the tokens in one pass, with i on the next unread token, and records each instruction with
// its operands in stream order. Each read is preceded by a check against maxTokens. The rules of a
// shader version are left to the validator; only the shape of the stream is checked here. On
// failure out->tokens stays empty, while instrs may hold what was read so far.
bool HostGfxShaderDecode(const uint32_t* tokens, size_t maxTokens, uint8_t dialect, HostGfxShaderCode* out,
                         std::string* error)
{
    out->instrs.clear();
    out->tokens.clear();
    out->dialect = dialect;
    if (tokens == nullptr || maxTokens == 0)
        return Fail(error, "no tokens");
    const uint32_t v = VersionBit(tokens[0]);
    // Stored before the check, so the version token is there for the caller even when it is
    // refused.
    out->version = tokens[0];
    if (v == 0)
        return Fail(error, "version token 0x%08x is not one the device offers", tokens[0]);
    // SM 2.0 streams differ in two ways below: a relative source is followed by an address token,
    // and the length field of an instruction has to be exact.
    const bool sm2 = v == V_VS20 || v == V_PS20;
    size_t i = 1;
    uint8_t phase = 0;
    for (;;) {
        if (i >= maxTokens)
            return Fail(error, "no end token within %zu tokens", maxTokens);
        const uint32_t tok = tokens[i];
        // Tested on the whole token before the opcode is taken out, since the low 16 bits alone
        // (0xFFFF) would be looked up as an opcode.
        if (tok == 0x0000FFFFu)
            break;
        const uint32_t opcode = tok & 0xFFFF;
        HostGfxShaderInstr ins;
        // Everything an opcode does not set has to read as zero: later code takes hasDst,
        // srcCount, valueCount and relative as they stand, without asking which opcode it has.
        std::memset(&ins, 0, sizeof ins);
        ins.offset = uint32_t(i);
        // The phase is the one in force before this instruction, so the phase instruction itself
        // still counts as phase 0 and the next one as phase 1.
        ins.phase = phase;
        if (opcode == HOST_D3DSIO_COMMENT) {
            if ((tok & 0x80000000u) != 0)
                return Fail(error, "comment token with bit 31 at %zu", i);
            const uint32_t n = (tok >> 16) & 0x7FFF;
            // Written as a subtraction because i is below maxTokens here, so the left side cannot
            // wrap, whereas i + 1 + n could in principle. With 10 tokens and a comment at 6, at
            // most 3 tokens may follow.
            if (maxTokens - i - 1 < n)
                return Fail(error, "comment of %u tokens past the stream", n);
            ins.opcode = uint16_t(opcode);
            ins.commentCount = n;
            out->instrs.push_back(ins);
            // Skips the comment's contents unread, so a token in it that looks like an instruction
            // or an end token has no effect.
            i += 1 + n;
            continue;
        }
        // Bit 31 tells parameters from instructions. Meeting one here means an earlier instruction
        // had more operands than its signature takes.
        if ((tok & 0x80000000u) != 0)
            return Fail(error, "parameter token where an instruction was expected at %zu", i);
        if ((tok & 0x20000000u) != 0)
            return Fail(error, "reserved bit 29 set at %zu", i);
        const OpInfo* op = FindOp(opcode);
        if (op == nullptr)
            return Fail(error, "unknown opcode 0x%x at %zu", opcode, i);
        ins.opcode = uint16_t(opcode);
        ins.controls = uint8_t((tok >> 16) & 0xFF);
        // Only kept for now. The signature decides how many tokens are read, and the field is
        // compared with that number once the operands are done.
        ins.length = uint8_t((tok >> 24) & 0xF);
        ins.coissue = (tok & 0x40000000u) != 0 ? 1 : 0;
        if ((tok & 0x10000000u) != 0)
            return Fail(error, "predicated instruction at %zu", i);
        const char* sig = Signature(*op, v);
        ++i;
        // i never passes maxTokens, so the subtraction stays at or above zero. It captures by
        // reference and so sees i as it moves.
        auto need = [&](size_t n) { return maxTokens - i >= n; };
        if (sig[0] == 'D') {
            if (!need(2))
                return Fail(error, "dcl past the stream");
            const uint32_t u = tokens[i];
            // The raw token is kept beside its fields because the validator also checks the bits
            // between them.
            ins.usageToken = u;
            ins.usage = uint8_t(u & 0x1F);
            ins.usageIndex = uint8_t((u >> 16) & 0xF);
            ins.samplerType = uint8_t((u >> 27) & 0xF);
            if ((tokens[i + 1] & 0x80000000u) == 0)
                return Fail(error, "dcl without its register");
            // The declared register is read as a destination, which makes its write mask available
            // to the later checks and to the text.
            ins.dst = ReadParam(tokens[i + 1], true);
            ins.hasDst = 1;
            i += 2;
        } else if (sig[0] == 'F' || sig[0] == 'I' || sig[0] == 'B') {
            const uint32_t count = sig[0] == 'B' ? 1 : 4;
            if (!need(1 + count))
                return Fail(error, "def past the stream");
            if ((tokens[i] & 0x80000000u) == 0)
                return Fail(error, "def without its register");
            ins.dst = ReadParam(tokens[i], true);
            ins.hasDst = 1;
            ins.valueCount = uint8_t(count);
            // The values are copied as raw bits without looking at bit 31, since a negative float
            // or integer has it set and is still plain data. The opcode tells later code how to
            // read them.
            for (uint32_t k = 0; k < count; ++k)
                ins.values[k] = tokens[i + 1 + k];
            i += 1 + count;
        } else {
            for (const char* k = sig; *k != '\0'; ++k) {
                if (!need(1))
                    return Fail(error, "parameter past the stream");
                const uint32_t p = tokens[i];
                if ((p & 0x80000000u) == 0)
                    return Fail(error, "instruction token where a parameter was expected at %zu", i);
                // The signature character decides whether the token's upper bits are read as a
                // mask or as a swizzle.
                HostGfxShaderParam param = ReadParam(p, *k == 'd');
                ++i;
                if ((p & HOST_D3DSHADER_ADDRMODE_RELATIVE) != 0) {
                    if (*k == 'd')
                        return Fail(error, "relative destination");
                    param.relative = 1;
                    // In SM 2.0 the address register, its number and its component come in a token
                    // of their own, placed between this parameter and the next.
                    if (sm2) {
                        if (!need(1) || (tokens[i] & 0x80000000u) == 0)
                            return Fail(error, "missing address token");
                        const uint32_t a = tokens[i];
                        const uint32_t sw = (a >> 16) & 0xFF;
                        // One component is used as the index, so the swizzle has to repeat it.
                        // Each of these four values holds the same two bits four times, so sw & 3
                        // below gives the component: 0x55 gives 1, which is y.
                        if (sw != 0x00 && sw != 0x55 && sw != 0xAA && sw != 0xFF)
                            return Fail(error, "address token without a replicate swizzle");
                        param.relType = RegType(a);
                        param.relNumber = uint8_t(a & 0x7FF);
                        param.relComponent = uint8_t(sw & 3);
                        // The number was narrowed to 8 bits above; this refuses any that did not
                        // fit before the operand is stored.
                        if ((a & 0x7FF) > 255)
                            return Fail(error, "address register number");
                        ++i;
                    } else {
                        // Before SM 2.0 the stream names no address register. Number and component
                        // stay zero from ReadParam, which makes it a0.x.
                        param.relType = HOST_D3DSPR_ADDR;
                    }
                }
                if (*k == 'd') {
                    ins.dst = param;
                    ins.hasDst = 1;
                } else {
                    // No signature has more than three 's', so srcCount ends at 3 at most.
                    ins.src[ins.srcCount++] = param;
                }
            }
        }
        // i stands after the last operand, so this is the number of tokens after the instruction
        // token. A mov at 5 with two parameters leaves i at 8, and 8 - 5 - 1 = 2.
        const size_t used = i - ins.offset - 1;
        // SM 2.0 has to state the length. In the 1.x versions the field may be zero, but a value
        // that is there has to agree.
        if (sm2 ? ins.length != used : (ins.length != 0 && ins.length != used))
            return Fail(error, "%s: length %u where %zu tokens follow", op->name, ins.length, used);
        if (opcode == HOST_D3DSIO_PHASE)
            phase = 1;
        out->instrs.push_back(ins);
    }
    // Copied only now that the end token is found, and cut right after it. Instruction offsets
    // stay valid as indices into this copy, which is how the text functions find the contents of
    // comments.
    out->tokens.assign(tokens, tokens + i + 1);
    return true;
}

// ---- Validation ------------------------------------------------------------------------------------

namespace {

struct Limits {
    // A zero means the limit is kept elsewhere or does not apply: a vertex shader's constants come
    // from the options, and only vertex shaders count slots.
    uint32_t temps, tex, arith, consts, texregs, slots;
};

Limits LimitsOf(uint32_t v)
{
    switch (v) {
    case V_VS11:
        return {12, 0, 0, 0, 0, 128};
    case V_VS20:
        return {12, 0, 0, 0, 0, 256};
    case V_PS14:
        // The ps_1_4 texture and arithmetic limits are for one phase; the counters start again at
        // the phase instruction, so two phases allow 16 arithmetic instructions in all.
        return {6, 6, 8, 8, 6, 0};
    case V_PS20:
        return {12, 32, 64, 32, 8, 0};
    default:   // ps_1_1 - ps_1_3
        return {2, 4, 8, 8, 4, 0};
    }
}

// True when all four components select the same one: .x, .y, .z or .w. Scalar instructions need
// it, as they read a single value.
bool Replicate(uint8_t swizzle)
{
    return swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF;
}

class Validator {
public:
    // Members are initialised in the order they are declared, so v_ has to stay above lim_, which
    // is worked out from it. Code and options are held by reference and have to outlive the
    // validator.
    Validator(const HostGfxShaderCode& code, const HostGfxShaderOptions& options, HostGfxShaderInfo* info,
              std::string* error)
        : code_(code), opt_(options), info_(info), error_(error), v_(VersionBit(code.version)), lim_(LimitsOf(v_))
    {
    }
    bool Run();

private:
    bool Vs() const { return (v_ & V_VS) != 0; }
    bool Ps1() const { return (v_ & V_PS1) != 0; }
    bool Ps14() const { return v_ == V_PS14; }
    bool Ps20() const { return v_ == V_PS20; }
    // The key puts the type above the number, so r1 and oC1 do not meet. A write counts for the
    // whole register whatever its mask: after a write to r0.x a read of r0.w passes.
    bool Written(uint8_t type, uint32_t n) const { return written_.count(type << 16 | n) != 0; }
    void MarkWritten(uint8_t type, uint32_t n) { written_.insert(type << 16 | n); }

    bool Instruction(const HostGfxShaderInstr& ins, size_t index);
    bool Flow(const HostGfxShaderInstr& ins);
    bool Declaration(const HostGfxShaderInstr& ins);
    bool Dst(const HostGfxShaderInstr& ins);
    bool Src(const HostGfxShaderInstr& ins, const HostGfxShaderParam& s);
    bool Operands(const HostGfxShaderInstr& ins);
    bool Tex1x(const HostGfxShaderInstr& ins);
    bool Tex14(const HostGfxShaderInstr& ins);
    bool Tex20(const HostGfxShaderInstr& ins);
    bool Label(const HostGfxShaderParam& s, uint32_t* n);
    bool Bool(const HostGfxShaderParam& s);
    bool Int(const HostGfxShaderParam& s);
    bool Sample(uint32_t unit, uint8_t kind);

    const HostGfxShaderCode& code_;
    const HostGfxShaderOptions& opt_;
    // Filled in while the checks run, and also read by them: the declared inputs and the samplers
    // are looked up here, not in a set of the validator's own.
    HostGfxShaderInfo* info_;
    std::string* error_;
    uint32_t v_;
    Limits lim_;
    // Pointers into code_.instrs, which stays unchanged during the run. With the comments left
    // out, the entry before an instruction is its real predecessor, which is what co-issue is
    // about.
    std::vector<const HostGfxShaderInstr*> list_;   // without comments
    std::set<uint32_t> written_;    // type << 16 | number
    std::set<uint32_t> defined_;
    // Registers written before the phase instruction of ps_1_4. They alone may be the coordinates
    // of a texld in the second phase.
    std::set<uint32_t> phase1Written_;
    std::set<uint32_t> tex14Targets_;
    // Kept apart from written_ because a later read depends on which instruction wrote the
    // register: a pad leaves no value that may be read.
    uint8_t texWritten_[4] = {};     // ps_1_1-1_3: the opcode that wrote tN (0: none)
    struct Chain {
        // One step that a started texm sequence still expects. The next texture instruction has to
        // be one of the wanted opcodes, write register reg, and use the same source and modifier
        // as the first pad.
        uint16_t wanted[4];
        uint32_t count;
        uint32_t reg, src, modifier;
    };
    std::vector<Chain> chain_;
    bool bodyStarted_ = false;
    // Set by the main program's ret. From then on only labels and the subroutines they open may
    // follow.
    bool mainDone_ = false;
    bool inSub_ = false;
    bool phaseSeen_ = false;
    bool hasPhase_ = false;
    // True while ps_1_x texture instructions are still allowed; the first arithmetic instruction
    // clears it and the phase instruction sets it again.
    bool texSection_ = true;
    uint32_t slots_ = 0, tex_ = 0, arith_ = 0;
    uint32_t ifDepth_ = 0;
    std::vector<uint16_t> loops_;    // open loop/rep opcodes
    // One entry per open if, so its size equals ifDepth_; true once that if has had its else.
    std::vector<bool> elses_;
    std::set<uint32_t> labels_;
    std::vector<uint32_t> calls_;
    // The components of oPos written so far, joined over the program: .xyz and then .w give 0x7 |
    // 0x8 = 0xF.
    uint8_t posMask_ = 0;
    bool oc0_ = false;
    std::set<uint32_t> declaredT_, declaredV_;
};

// Checks the stream against the options first, then runs each instruction in order, since most
// rules depend on what came before. Conditions on the whole program, such as missing labels or
// outputs, can only be judged at the end. The first failure ends the run, leaving in info_ what
// was gathered so far.
bool Validator::Run()
{
    *info_ = HostGfxShaderInfo();
    info_->pixel = !Vs();
    info_->major = uint8_t((code_.version >> 8) & 0xFF);
    info_->minor = uint8_t(code_.version & 0xFF);
    // Set before anything can fail, because HostGfxShaderValidate uses it to bound the constants
    // read even after a refusal.
    info_->constants = Vs() ? opt_.vsConstants : lim_.consts;
    // Equal values mean a mismatch: a vertex stream with pixel wanted, or a pixel stream with
    // pixel not wanted.
    if (Vs() == opt_.pixel)
        return Fail(error_, "a %s stream given as a %s shader", Vs() ? "vertex" : "pixel", opt_.pixel ? "pixel" : "vertex");
    // Only major and minor are compared, so the prefix has no part in it: with a maximum of
    // 0x0103, version 0x0104 is refused. A maximum of 0 means that no shader of this kind is
    // offered.
    if (opt_.maxVersion == 0 || (code_.version & 0xFFFF) > (opt_.maxVersion & 0xFFFF))
        return Fail(error_, "%s is above the device's shader version", HostGfxShaderVersionName(code_.version).c_str());
    if (opt_.dialect == HOST_GFX_SHADER_D3D8 && (v_ == V_VS20 || v_ == V_PS20))
        return Fail(error_, "%s in a Direct3D 8 stream", HostGfxShaderVersionName(code_.version).c_str());
    // A Direct3D 8 vertex shader has no dcl in its tokens. Its inputs are declared outside the
    // stream and come in through the options, so they are put in place before the first
    // instruction is checked.
    if (Vs() && opt_.dialect == HOST_GFX_SHADER_D3D8) {
        info_->inputs = opt_.inputs;
        for (uint32_t k = 0; k < 16; ++k) {
            info_->inputUsage[k] = opt_.inputUsage[k];
            info_->inputIndex[k] = opt_.inputIndex[k];
        }
    }
    for (const HostGfxShaderInstr& ins : code_.instrs)
        if (ins.opcode != HOST_D3DSIO_COMMENT) {
            list_.push_back(&ins);
            hasPhase_ = hasPhase_ || ins.opcode == HOST_D3DSIO_PHASE;
        }
    for (size_t k = 0; k < list_.size(); ++k)
        if (!Instruction(*list_[k], k))
            return false;
    // Catches a pad at the end of the program, and also one on t3, whose next step would need t4
    // and so can never be met.
    if (!chain_.empty())
        return Fail(error_, "texm sequence not finished");
    if (ifDepth_ != 0 || !loops_.empty())
        return Fail(error_, "a block is not closed");
    if (inSub_)
        return Fail(error_, "a subroutine without ret");
    // A call may name a label further on, and does so whenever the subroutine follows the main
    // program, so calls are collected and compared once all labels are known.
    for (uint32_t c : calls_)
        if (labels_.count(c) == 0)
            return Fail(error_, "call of a missing label l%u", c);
    if (Vs() && posMask_ != 0xF)
        return Fail(error_, "oPos is not fully written");
    // The ps_1_x versions have no colour output register: the pixel's colour is what r0 holds at
    // the end.
    if ((Ps1() || Ps14()) && !Written(HOST_D3DSPR_TEMP, 0))
        return Fail(error_, "r0 is not written");
    if (Ps20() && !oc0_)
        return Fail(error_, "oC0 is not written");
    return true;
}

// Runs the checks in an order that later ones rely on: version and controls, co-issue,
// declarations, program structure, limits, and last the operands. Texture instructions leave for
// the function of their version; flow control leaves for Flow. Only the remaining instructions
// reach the general operand checks and the notes on outputs at the end.
bool Validator::Instruction(const HostGfxShaderInstr& ins, size_t index)
{
    const OpInfo* op = FindOp(ins.opcode);
    if (op == nullptr || (op->versions & v_) == 0)
        return Fail(error_, "%s is not offered in %s", op != nullptr ? op->name : "opcode",
                    HostGfxShaderVersionName(code_.version).c_str());
    const uint16_t o = ins.opcode;
    // The one use of the control bits allowed is on the ps_2_0 texture load, where 1 is the
    // projected form (texldp) and 2 the biased one (texldb).
    if (ins.controls != 0 && !(o == HOST_D3DSIO_TEX && Ps20() && (ins.controls == 1 || ins.controls == 2)))
        return Fail(error_, "%s with controls %u", op->name, ins.controls);
    if (ins.coissue) {
        const HostGfxShaderInstr* prev = index > 0 ? list_[index - 1] : nullptr;
        // A pair runs in the colour and the alpha unit at once, so both halves have to be
        // arithmetic with a destination, and the earlier one may not be the second half of another
        // pair.
        if (!(Ps1() || Ps14()) || IsTexOp(o) || IsDecl(o) || o == HOST_D3DSIO_PHASE || prev == nullptr ||
            prev->coissue || IsTexOp(prev->opcode) || IsDecl(prev->opcode) || prev->opcode == HOST_D3DSIO_PHASE ||
            prev->opcode == HOST_D3DSIO_NOP || !ins.hasDst || !prev->hasDst)
            return Fail(error_, "co-issue of %s", op->name);
        const uint8_t a = prev->dst.mask, b = ins.dst.mask;
        // The two halves may not overlap and together cover the register: masks 0x7 and 0x8 in
        // either order. Two halves with .rgb, or one with .rgba, are refused.
        if (!((a == 0x7 && b == 0x8) || (a == 0x8 && b == 0x7)))
            return Fail(error_, "a co-issued pair writes .rgb and .a");
    }
    if (IsDecl(o)) {
        if (bodyStarted_)
            return Fail(error_, "%s after an instruction", op->name);
        return Declaration(ins);
    }
    // Set for anything that is not a declaration, nop and phase included, so a def after either of
    // them is refused.
    bodyStarted_ = true;
    // After the main ret, and between subroutines, the only way on is a label, which sets inSub_
    // again.
    if (mainDone_ && !inSub_ && o != HOST_D3DSIO_LABEL)
        return Fail(error_, "code after the main program's ret");
    if (Vs()) {
        // Counted before the flow control opcodes leave for Flow, because they cost slots as well:
        // a rep with its endrep takes 3 + 2 = 5.
        slots_ += Slots(o, v_);
        if (slots_ > lim_.slots)
            return Fail(error_, "more than %u instruction slots", lim_.slots);
    }
    switch (o) {
    case HOST_D3DSIO_LABEL:
    case HOST_D3DSIO_RET:
    case HOST_D3DSIO_CALL:
    case HOST_D3DSIO_CALLNZ:
    case HOST_D3DSIO_LOOP:
    case HOST_D3DSIO_REP:
    case HOST_D3DSIO_ENDLOOP:
    case HOST_D3DSIO_ENDREP:
    case HOST_D3DSIO_IF:
    case HOST_D3DSIO_ELSE:
    case HOST_D3DSIO_ENDIF:
        return Flow(ins);
    case HOST_D3DSIO_PHASE:
        if (phaseSeen_)
            return Fail(error_, "a second phase");
        // Starts the second phase with its own limits and texture section. What was written stays
        // known, so the second phase may read registers of the first.
        phaseSeen_ = true;
        texSection_ = true;
        tex_ = arith_ = 0;
        return true;
    default:
        break;
    }
    const bool tex = IsTexOp(o);
    if (Ps1() || Ps14()) {
        if (tex) {
            if (!texSection_)
                return Fail(error_, "texture instruction after arithmetic");
            if (++tex_ > lim_.tex)
                return Fail(error_, "more than %u texture instructions", lim_.tex);
        } else {
            texSection_ = false;
            // The second half of a pair shares its partner's place, so eight pairs count as 8
            // arithmetic instructions, not 16.
            if (!ins.coissue) {
                arith_ += Slots(o, v_);
                if (arith_ > lim_.arith)
                    return Fail(error_, "more than %u arithmetic instructions", lim_.arith);
            }
        }
    } else if (Ps20()) {
        // ps_2_0 lets texture and arithmetic instructions mix freely, so only the two counts are
        // kept, each raised by the cost of this instruction before the comparison.
        if (tex ? ++tex_ > lim_.tex : (arith_ += Slots(o, v_)) > lim_.arith)
            return Fail(error_, "more than %u %s instructions", tex ? lim_.tex : lim_.arith,
                        tex ? "texture" : "arithmetic");
    }
    // Has to come before the test for an open sequence below, since a ps_1_1-1_3 texture
    // instruction may be the very step the sequence waits for. Tex1x checks that itself.
    if (Ps1() && tex)
        return Tex1x(ins);
    if (!chain_.empty())
        return Fail(error_, "texm sequence interrupted");
    if (Ps14() && tex)
        return Tex14(ins);
    if (Ps20() && tex)
        return Tex20(ins);
    // Sources are checked before the destination is marked as written, so a pixel shader's add r0,
    // r0, c0 is refused when nothing wrote r0 earlier.
    for (uint32_t k = 0; k < ins.srcCount; ++k)
        if (!Src(ins, ins.src[k]))
            return false;
    if (!Dst(ins) || !Operands(ins))
        return false;
    if (ins.hasDst) {
        const HostGfxShaderParam& d = ins.dst;
        // Number 0 of this type is oPos and number 1 is oFog, so the number has to be looked at as
        // well as the type.
        if (d.type == HOST_D3DSPR_RASTOUT && d.number == 0)
            posMask_ |= d.mask;
        if (d.type == HOST_D3DSPR_RASTOUT && d.number == 1)
            info_->fogOutput = true;
        if (d.type == HOST_D3DSPR_ATTROUT)
            info_->colorOutputs |= uint8_t(1u << d.number);
        if (d.type == HOST_D3DSPR_TEXCRDOUT)
            info_->texOutputs |= uint8_t(1u << d.number);
        if (d.type == HOST_D3DSPR_COLOROUT)
            oc0_ = true;
        if (d.type == HOST_D3DSPR_DEPTHOUT)
            info_->writesDepth = true;
        MarkWritten(d.type, d.number);
        // Only temporaries reach this line in ps_1_4, as Dst refuses other destinations, so the
        // number alone is enough.
        if (Ps14() && !phaseSeen_)
            phase1Written_.insert(d.number);
    }
    return true;
}

// Sets *n only on success. Labels run from l0 to l15, and the limit of 15 is shared with the
// boolean and integer operands below.
bool Validator::Label(const HostGfxShaderParam& s, uint32_t* n)
{
    if (s.type != HOST_D3DSPR_LABEL || s.number > 15 || s.modifier != 0 || s.relative)
        return Fail(error_, "bad label operand");
    *n = s.number;
    return true;
}

bool Validator::Bool(const HostGfxShaderParam& s)
{
    if (s.type != HOST_D3DSPR_CONSTBOOL || s.number > 15 || s.modifier != 0 || s.relative)
        return Fail(error_, "bad boolean operand");
    return true;
}

bool Validator::Int(const HostGfxShaderParam& s)
{
    if (s.type != HOST_D3DSPR_CONSTINT || s.number > 15 || s.modifier != 0 || s.relative)
        return Fail(error_, "bad integer operand");
    return true;
}

// Tracks blocks with small stacks and two flags. The program is the main part up to its ret, then
// subroutines that each run from a label to a ret. A ret is accepted only with all blocks closed.
bool Validator::Flow(const HostGfxShaderInstr& ins)
{
    uint32_t n = 0;
    switch (ins.opcode) {
    case HOST_D3DSIO_LABEL:
        if (ifDepth_ != 0 || !loops_.empty() || inSub_ || !mainDone_)
            return Fail(error_, "label before the main program's ret or inside a block");
        if (!Label(ins.src[0], &n))
            return false;
        if (!labels_.insert(n).second)
            return Fail(error_, "label l%u twice", n);
        inSub_ = true;
        return true;
    case HOST_D3DSIO_RET:
        if (ifDepth_ != 0 || !loops_.empty())
            return Fail(error_, "ret inside a block");
        // A ret belongs to the open subroutine if there is one, else to the main program. Two main
        // rets cannot occur, as the second is refused as code after the first.
        if (inSub_)
            inSub_ = false;
        else
            mainDone_ = true;
        return true;
    case HOST_D3DSIO_CALL:
    case HOST_D3DSIO_CALLNZ:
        // Allowing calls from the main program only keeps the nesting at one and rules out
        // recursion.
        if (inSub_)
            return Fail(error_, "call inside a subroutine (calls nest 1 deep)");
        if (!Label(ins.src[0], &n))
            return false;
        // Stored without looking at labels_, since the label normally comes later; Run compares
        // the two at the end.
        calls_.push_back(n);
        return ins.opcode == HOST_D3DSIO_CALL || Bool(ins.src[1]);
    case HOST_D3DSIO_LOOP:
    case HOST_D3DSIO_REP:
        // Loop and rep share this limit, so a rep inside a loop is refused too, and loops_ holds
        // one entry at most.
        if (!loops_.empty())
            return Fail(error_, "loops nest deeper than 1");
        if (inSub_ && ins.opcode == HOST_D3DSIO_LOOP)
            return Fail(error_, "loop in a subroutine");
        if (ins.opcode == HOST_D3DSIO_LOOP) {
            const HostGfxShaderParam& s = ins.src[0];
            if (s.type != HOST_D3DSPR_LOOP || s.number != 0 || s.swizzle != 0xE4 || s.modifier != 0 || s.relative)
                return Fail(error_, "loop needs aL");
            // Loop names aL first and its integer register second, while rep has the integer
            // register as its only operand.
            if (!Int(ins.src[1]))
                return false;
        } else if (!Int(ins.src[0])) {
            return false;
        }
        loops_.push_back(ins.opcode);
        return true;
    case HOST_D3DSIO_ENDLOOP:
    case HOST_D3DSIO_ENDREP:
        // The emptiness test has to come first, as back() needs an entry. The opcode is compared
        // so that an endrep cannot close a loop.
        if (loops_.empty() ||
            loops_.back() != (ins.opcode == HOST_D3DSIO_ENDLOOP ? HOST_D3DSIO_LOOP : HOST_D3DSIO_REP))
            return Fail(error_, "end of a loop without its loop");
        loops_.pop_back();
        return true;
    case HOST_D3DSIO_IF:
        if (++ifDepth_ > 16)
            return Fail(error_, "if nests deeper than 16");
        // Pushed together with the rise of ifDepth_ and popped with its fall in endif; else reads
        // back() and relies on the two staying equal.
        elses_.push_back(false);
        return Bool(ins.src[0]);
    case HOST_D3DSIO_ELSE:
        // The depth is tested first so that back() is not called on an empty vector. A second else
        // finds true there and is refused.
        if (ifDepth_ == 0 || elses_.back())
            return Fail(error_, "else without if");
        elses_.back() = true;
        return true;
    default:   // endif
        if (ifDepth_ == 0)
            return Fail(error_, "endif without if");
        --ifDepth_;
        elses_.pop_back();
        return true;
    }
}

// Handles the constant definitions first, then dcl for vertex inputs, samplers, texture
// coordinates and colours. What it records is what Src and Tex20 later demand before a register is
// read.
bool Validator::Declaration(const HostGfxShaderInstr& ins)
{
    const HostGfxShaderParam& d = ins.dst;
    if (ins.opcode != HOST_D3DSIO_DCL) {
        const uint8_t want = ins.opcode == HOST_D3DSIO_DEF    ? HOST_D3DSPR_CONST
                             : ins.opcode == HOST_D3DSIO_DEFI ? HOST_D3DSPR_CONSTINT
                                                              : HOST_D3DSPR_CONSTBOOL;
        if (d.type != want || d.mask != 0xF || d.result != 0 || d.shift != 0)
            return Fail(error_, "bad def register");
        // The highest number depends on the file: float constants follow the options or the
        // version's limit, so a ps_2_0 def may reach c31, while integers and booleans have 16
        // each.
        const uint32_t top = want == HOST_D3DSPR_CONST ? (Vs() ? opt_.vsConstants : lim_.consts) : 16;
        if (d.number >= top)
            return Fail(error_, "def of register %u past the constants", d.number);
        // The type is part of the key, so c3, i3 and b3 may each be defined once.
        if (!defined_.insert(uint32_t(want) << 16 | d.number).second)
            return Fail(error_, "register defined twice");
        if (ins.opcode == HOST_D3DSIO_DEFB && ins.values[0] > 1)
            return Fail(error_, "defb value 0x%x", ins.values[0]);
        return true;
    }
    // The mask covers bits 5-15 and 20-26, which lie between the usage, the index and the sampler
    // type and have to be zero. Bit 31 has to be set as in any parameter token.
    if ((ins.usageToken & 0x07F0FFE0u) != 0 || (ins.usageToken & 0x80000000u) == 0)
        return Fail(error_, "bad dcl usage token");
    if (d.result != 0 || d.shift != 0)
        return Fail(error_, "dcl with modifiers");
    if (Vs()) {
        if (opt_.dialect == HOST_GFX_SHADER_D3D8)
            return Fail(error_, "dcl in a Direct3D 8 vertex shader");
        if (d.type != HOST_D3DSPR_INPUT || d.number > 15 || ins.samplerType != 0 || ins.usage > 13)
            return Fail(error_, "bad vertex shader dcl");
        if ((info_->inputs >> d.number & 1) != 0)
            return Fail(error_, "v%u declared twice", d.number);
        // Looks through the inputs declared so far for the same usage and index. Each pair may
        // feed one register only, because HostGfxShaderInputRegister looks registers up by that
        // pair and returns the first.
        for (uint32_t k = 0; k < 16; ++k)
            if ((info_->inputs >> k & 1) != 0 && info_->inputUsage[k] == ins.usage &&
                info_->inputIndex[k] == ins.usageIndex)
                return Fail(error_, "usage declared twice");
        info_->inputs |= uint16_t(1u << d.number);
        info_->inputUsage[d.number] = ins.usage;
        info_->inputIndex[d.number] = ins.usageIndex;
        return true;
    }
    if (d.type == HOST_D3DSPR_SAMPLER) {
        if (ins.samplerType == HOST_D3DSTT_VOLUME)
            return Fail(error_, "volume samplers are not offered");
        if (d.number > 15 || (ins.samplerType != HOST_D3DSTT_2D && ins.samplerType != HOST_D3DSTT_CUBE) ||
            ins.usage != 0 || ins.usageIndex != 0 || d.mask != 0xF)
            return Fail(error_, "bad sampler dcl");
        // A sampler counts as declared when its kind is no longer NONE; no separate set is kept.
        if (info_->sample[d.number] != HOST_GFX_SAMPLE_NONE)
            return Fail(error_, "sampler declared twice");
        info_->sample[d.number] = ins.samplerType == HOST_D3DSTT_2D ? HOST_GFX_SAMPLE_2D : HOST_GFX_SAMPLE_CUBE;
        return true;
    }
    if (ins.samplerType != 0 || ins.usage != 0 || ins.usageIndex != 0)
        return Fail(error_, "bad pixel shader dcl");
    // ps_2_0 has t0 to t7 and v0 to v1. Their declarations are kept in two sets so that t1 and v1
    // do not collide.
    if (d.type == HOST_D3DSPR_TEXTURE && d.number < 8) {
        if (!declaredT_.insert(d.number).second)
            return Fail(error_, "t%u declared twice", d.number);
        return true;
    }
    if (d.type == HOST_D3DSPR_INPUT && d.number < 2) {
        if (!declaredV_.insert(d.number).second)
            return Fail(error_, "v%u declared twice", d.number);
        return true;
    }
    return Fail(error_, "bad pixel shader dcl");
}

// Checks where an instruction writes and with what modifiers. An instruction without a destination
// passes at once. Registers written by texture instructions of pixel shaders are checked in their
// own functions instead.
bool Validator::Dst(const HostGfxShaderInstr& ins)
{
    if (!ins.hasDst)
        return true;
    const HostGfxShaderParam& d = ins.dst;
    const uint16_t o = ins.opcode;
    if (d.mask == 0)
        return Fail(error_, "empty write mask");
    if (Vs()) {
        if (d.result != 0 || d.shift != 0)
            return Fail(error_, "destination modifiers in a vertex shader");
        switch (d.type) {
        case HOST_D3DSPR_TEMP:
            if (d.number < lim_.temps)
                return true;
            break;
        case HOST_D3DSPR_ADDR:
            if (d.number != 0)
                break;
            // The two versions load the address register by different instructions: vs_1_1 by mov,
            // and only its .x; vs_2_0 by mova, with any mask that is not empty.
            if (v_ == V_VS11 && (o != HOST_D3DSIO_MOV || d.mask != 1))
                return Fail(error_, "a0 is written only by mov a0.x");
            if (v_ == V_VS20 && o != HOST_D3DSIO_MOVA)
                return Fail(error_, "a0 is written only by mova");
            return true;
        case HOST_D3DSPR_RASTOUT:
            if (d.number > 2)
                break;
            // Numbers 1 and 2 of this type are scalars, so only oPos may be written with another
            // mask.
            if (d.number > 0 && d.mask != 1)
                return Fail(error_, "oFog and oPts take .x only");
            return true;
        case HOST_D3DSPR_ATTROUT:
            if (d.number < 2)
                return true;
            break;
        case HOST_D3DSPR_TEXCRDOUT:
            if (d.number < 8)
                return true;
            break;
        default:
            break;
        }
        return Fail(error_, "bad destination register (type %u, %u)", d.type, d.number);
    }
    // Leaves saturate (1) and partial precision (2). The second is refused again further down for
    // ps_1_x.
    if ((d.result & ~3u) != 0)
        return Fail(error_, "result modifier %u", d.result);
    // The field is a signed power of two in four bits: 1 to 3 multiply by 2, 4 and 8, while 13 to
    // 15 stand for -3 to -1 and divide by 8, 4 and 2.
    if (!(d.shift <= 3 || d.shift >= 13))
        return Fail(error_, "bad shift %u", d.shift);
    if (Ps20()) {
        if (d.shift != 0)
            return Fail(error_, "shifts are not offered in ps_2_0");
        if (d.type == HOST_D3DSPR_TEMP && d.number < lim_.temps)
            return true;
        if (d.type == HOST_D3DSPR_COLOROUT && d.number == 0)
            return true;
        if (d.type == HOST_D3DSPR_DEPTHOUT && d.number == 0)
            return true;
        return Fail(error_, "bad destination register");
    }
    if ((d.result & 2) != 0)
        return Fail(error_, "_pp in ps_1_x");
    if (Ps14()) {
        if (d.type != HOST_D3DSPR_TEMP || d.number >= 6)
            return Fail(error_, "bad destination register");
        return true;
    }
    if (!((d.type == HOST_D3DSPR_TEMP && d.number < 2) || (d.type == HOST_D3DSPR_TEXTURE && d.number < 4)))
        return Fail(error_, "bad destination register");
    // Colour and alpha are separate in these versions, so a mask has all of .rgb or none of it.
    // Later versions take any mask that is not empty.
    if (d.mask != 0xF && d.mask != 0x7 && d.mask != 0x8)
        return Fail(error_, "ps_1_1-1_3 write masks are .rgba, .rgb or .a");
    return true;
}

// Checks one source in the context reached so far: what has been declared or written, the open
// loop and the phase. For pixel shaders it also notes which colours and coordinates are read.
bool Validator::Src(const HostGfxShaderInstr& ins, const HostGfxShaderParam& s)
{
    (void)ins;
    if (s.relative) {
        // Only a vertex shader's float constants can be indexed. The base number is still checked
        // below; the register's value is known only when the shader runs, so no check on the sum
        // is possible here.
        if (!Vs() || s.type != HOST_D3DSPR_CONST)
            return Fail(error_, "relative addressing of a register that is not a constant");
        if (v_ == V_VS20) {
            if (s.relType == HOST_D3DSPR_LOOP) {
                // aL has a value only inside a loop block; a rep has no such counter, so having
                // any loop open is not enough.
                if (s.relNumber != 0 || loops_.empty() || loops_.back() != HOST_D3DSIO_LOOP)
                    return Fail(error_, "aL outside a loop");
            } else if (s.relType != HOST_D3DSPR_ADDR || s.relNumber != 0) {
                return Fail(error_, "bad address register");
            }
        }
    }
    if (Vs()) {
        if (s.modifier != HOST_D3DSPSM_NONE && s.modifier != HOST_D3DSPSM_NEG)
            return Fail(error_, "source modifier %u in a vertex shader", s.modifier);
        switch (s.type) {
        case HOST_D3DSPR_TEMP:
            if (s.number < lim_.temps)
                return true;
            break;
        case HOST_D3DSPR_INPUT:
            if (s.number >= 16)
                break;
            // Only Direct3D 9 streams need the dcl here. For Direct3D 8 the inputs came from the
            // options, and a register that is not among them may still be read.
            if (opt_.dialect == HOST_GFX_SHADER_D3D9 && (info_->inputs >> s.number & 1) == 0)
                return Fail(error_, "v%u read without dcl", s.number);
            return true;
        case HOST_D3DSPR_CONST:
            if (s.number >= opt_.vsConstants)
                return Fail(error_, "c%u past the constants", s.number);
            return true;
        default:
            break;
        }
        return Fail(error_, "bad source register (type %u, %u)", s.type, s.number);
    }
    const uint8_t m = s.modifier;
    // The comparisons rely on the numeric order of the modifiers: _x2 comes after the complement,
    // and _dz and _dw come after _x2. So arithmetic in ps_1_1-1_3 stops at the complement, and
    // ps_1_4 adds _x2 and its negation.
    const bool modOk = Ps20()   ? (m == HOST_D3DSPSM_NONE || m == HOST_D3DSPSM_NEG)
                       : Ps14() ? m <= HOST_D3DSPSM_X2NEG
                                : m <= HOST_D3DSPSM_COMP;
    if (!modOk)
        return Fail(error_, "source modifier %u", m);
    // 0xFF repeats alpha and 0xAA repeats blue. Other replicates such as .r (0x00) start with
    // ps_1_4.
    if (Ps1() && s.swizzle != 0xE4 && s.swizzle != 0xFF && s.swizzle != 0xAA)
        return Fail(error_, "ps_1_1-1_3 swizzles are .rgba, .a and .b");
    if (Ps14() && s.swizzle != 0xE4 && !Replicate(s.swizzle))
        return Fail(error_, "ps_1_4 swizzles are .rgba and replicates");
    switch (s.type) {
    case HOST_D3DSPR_CONST:
        if (s.number >= lim_.consts)
            return Fail(error_, "c%u past the constants", s.number);
        return true;
    case HOST_D3DSPR_TEMP:
        if (s.number >= lim_.temps)
            break;
        // Pixel shaders may not read a temporary that nothing wrote. The vertex branch above makes
        // no such demand.
        if (!Written(HOST_D3DSPR_TEMP, s.number))
            return Fail(error_, "r%u read before written", s.number);
        return true;
    case HOST_D3DSPR_INPUT:
        if (s.number >= 2)
            break;
        // In a shader with two phases the colours are available in the second only. Without a
        // phase instruction the whole program counts as the last phase, which is why hasPhase_ has
        // to be known before the run.
        if (Ps14() && hasPhase_ && !phaseSeen_)
            return Fail(error_, "v%u read in phase 1", s.number);
        if (Ps20() && declaredV_.count(s.number) == 0)
            return Fail(error_, "v%u read without dcl", s.number);
        info_->colors |= uint8_t(1u << s.number);
        return true;
    case HOST_D3DSPR_TEXTURE:
        if (s.number >= lim_.texregs)
            break;
        if (Ps1()) {
            const uint16_t w = texWritten_[s.number];
            // The register may have got its value from a texture instruction or from arithmetic,
            // which are tracked apart, so both are asked.
            if (w == 0 && !Written(HOST_D3DSPR_TEXTURE, s.number))
                return Fail(error_, "t%u read before its texture instruction", s.number);
            // The intermediate steps of a texm sequence and texm3x2depth leave no value in their t
            // register that arithmetic may read.
            if (w == HOST_D3DSIO_TEXM3x2PAD || w == HOST_D3DSIO_TEXM3x3PAD || w == HOST_D3DSIO_TEXM3x2DEPTH)
                return Fail(error_, "t%u of a texm step read", s.number);
            return true;
        }
        if (Ps20()) {
            if (declaredT_.count(s.number) == 0)
                return Fail(error_, "t%u read without dcl", s.number);
            info_->texcoords |= uint8_t(1u << s.number);
            return true;
        }
        return Fail(error_, "t registers are read only by texld and texcrd in ps_1_4");
    default:
        break;
    }
    return Fail(error_, "bad source register (type %u, %u)", s.type, s.number);
}

// Adds the rules that belong to single opcodes, after Src and Dst have accepted the registers
// themselves. Opcodes without special rules fall through to the depth check at the end.
bool Validator::Operands(const HostGfxShaderInstr& ins)
{
    const uint16_t o = ins.opcode;
    const HostGfxShaderParam& d = ins.dst;
    switch (o) {
    case HOST_D3DSIO_RCP:
    case HOST_D3DSIO_RSQ:
    case HOST_D3DSIO_EXP:
    case HOST_D3DSIO_LOG:
    case HOST_D3DSIO_EXPP:
    case HOST_D3DSIO_LOGP:
        if (!Replicate(ins.src[0].swizzle))
            return Fail(error_, "a scalar instruction needs a replicate swizzle");
        break;
    case HOST_D3DSIO_POW:
        if (!Replicate(ins.src[0].swizzle) || !Replicate(ins.src[1].swizzle))
            return Fail(error_, "pow needs replicate swizzles");
        break;
    case HOST_D3DSIO_SINCOS:
        if (!Replicate(ins.src[0].swizzle))
            return Fail(error_, "sincos needs a replicate swizzle");
        if ((d.mask != 1 && d.mask != 2 && d.mask != 3) || d.type != HOST_D3DSPR_TEMP)
            return Fail(error_, "sincos writes .x, .y or .xy of a temporary");
        for (uint32_t k = 1; k < 3; ++k)
            if (ins.src[k].type != HOST_D3DSPR_CONST || ins.src[k].relative || ins.src[k].modifier != 0)
                return Fail(error_, "sincos takes two constants");
        break;
    case HOST_D3DSIO_FRC:
        // Masks 2 and 3 are .y and .xy; vs_1_1 has no other form of frc.
        if (v_ == V_VS11 && d.mask != 2 && d.mask != 3)
            return Fail(error_, "vs_1_1 frc writes .y or .xy");
        break;
    case HOST_D3DSIO_M4x4:
    case HOST_D3DSIO_M4x3:
    case HOST_D3DSIO_M3x4:
    case HOST_D3DSIO_M3x3:
    case HOST_D3DSIO_M3x2: {
        // The second digit of the name is the number of rows, and each row gives one component of
        // the result: m4x3 has 3 rows, so it has to write .xyz (0x7).
        const uint32_t rows = o == HOST_D3DSIO_M3x2 ? 2 : (o == HOST_D3DSIO_M4x3 || o == HOST_D3DSIO_M3x3) ? 3 : 4;
        const uint8_t want = rows == 2 ? 0x3 : rows == 3 ? 0x7 : 0xF;
        if (d.mask != want)
            return Fail(error_, "a matrix instruction writes its rows' components");
        const HostGfxShaderParam& m = ins.src[1];
        if (m.type != HOST_D3DSPR_CONST || m.modifier != 0 || m.swizzle != 0xE4)
            return Fail(error_, "the matrix operand is a constant");
        // The rows are worked out one after another, so a destination that is also the vector
        // would be changed before the later rows read it.
        if (d.type == HOST_D3DSPR_TEMP && ins.src[0].type == HOST_D3DSPR_TEMP && ins.src[0].number == d.number)
            return Fail(error_, "matrix destination and source are one register");
        const uint32_t top = Vs() ? opt_.vsConstants : lim_.consts;
        // The operand names the first row and the others follow it. With 96 constants an m4x4 may
        // start at c92 (92 + 4 = 96) but not at c93. A relative operand has no fixed first row to
        // check.
        if (!m.relative && m.number + rows > top)
            return Fail(error_, "matrix rows past the constants");
        break;
    }
    case HOST_D3DSIO_CRS:
        // Bit 8 of the mask is .w, which a cross product does not give. As with matrices, the
        // destination may not be a source, since its components are needed until the end.
        if ((d.mask & 8) != 0 || d.type != HOST_D3DSPR_TEMP)
            return Fail(error_, "crs writes .xyz of a temporary");
        for (uint32_t k = 0; k < 2; ++k)
            if (ins.src[k].type == HOST_D3DSPR_TEMP && ins.src[k].number == d.number)
                return Fail(error_, "crs destination is a source");
        break;
    case HOST_D3DSIO_SGN:
        if (ins.src[1].type != HOST_D3DSPR_TEMP || ins.src[2].type != HOST_D3DSPR_TEMP)
            return Fail(error_, "sgn scratch registers");
        break;
    case HOST_D3DSIO_NRM:
        if (!Vs() && d.type != HOST_D3DSPR_TEMP)
            return Fail(error_, "nrm writes a temporary");
        break;
    case HOST_D3DSIO_MOVA:
        if (d.type != HOST_D3DSPR_ADDR || d.number != 0)
            return Fail(error_, "mova writes a0");
        break;
    case HOST_D3DSIO_CND:
        if (Ps1()) {
            const HostGfxShaderParam& s = ins.src[0];
            // In these versions the condition is fixed to r0.a, swizzle 0xFF; ps_1_4 may test any
            // source.
            if (s.type != HOST_D3DSPR_TEMP || s.number != 0 || s.swizzle != 0xFF || s.modifier != 0)
                return Fail(error_, "cnd in ps_1_1-1_3 tests r0.a");
        }
        break;
    case HOST_D3DSIO_BEM:
        if (d.mask != 3 || d.shift != 0 || d.result != 0)
            return Fail(error_, "bem writes .rg");
        break;
    case HOST_D3DSIO_DP2ADD:
        if (!Replicate(ins.src[2].swizzle))
            return Fail(error_, "dp2add needs a replicate swizzle on its third source");
        break;
    default:
        break;
    }
    // Depth is a single value, so the source has to name one component, and arithmetic has to be
    // done in a temporary first. The tests run in this order so that src[0] is looked at only when
    // there is one.
    if (ins.hasDst && d.type == HOST_D3DSPR_DEPTHOUT &&
        (o != HOST_D3DSIO_MOV || ins.srcCount == 0 || !Replicate(ins.src[0].swizzle)))
        return Fail(error_, "oDepth takes a mov of one component");
    return true;
}

// Records how a texture unit is sampled. ANY stands for a load whose opcode does not fix the kind
// of texture.
bool Validator::Sample(uint32_t unit, uint8_t kind)
{
    if (unit >= 16)
        return Fail(error_, "texture unit %u", unit);
    uint8_t& s = info_->sample[unit];
    if (s != HOST_GFX_SAMPLE_NONE && s != kind) {
        // A unit sampled two ways: the stricter kind wins; ANY gives way.
        if (s == HOST_GFX_SAMPLE_ANY)
            s = kind;
        else if (kind != HOST_GFX_SAMPLE_ANY)
            return Fail(error_, "texture unit %u sampled as 2-D and as a cube", unit);
        return true;
    }
    s = kind;
    return true;
}

// Texture instructions of ps_1_1-1_3, where tN is at once the destination, the coordinate set and
// the texture unit. A texm sequence takes two or three instructions on neighbouring registers;
// chain_ holds the steps that are still due.
bool Validator::Tex1x(const HostGfxShaderInstr& ins)
{
    const uint16_t o = ins.opcode;
    const HostGfxShaderParam& d = ins.dst;
    if (d.type != HOST_D3DSPR_TEXTURE || d.number >= 4 || d.mask != 0xF || d.result != 0 || d.shift != 0)
        return Fail(error_, "texture instructions write a whole t register");
    const uint32_t n = d.number;
    info_->texcoords |= uint8_t(1u << n);
    // Texkill only reads its register and writes nothing, so it leaves before the check for double
    // writes and is not recorded. It may not stand inside a sequence.
    if (o == HOST_D3DSIO_TEXKILL)
        return chain_.empty() ? true : Fail(error_, "texm sequence interrupted");
    if (texWritten_[n] != 0 || Written(HOST_D3DSPR_TEXTURE, n))
        return Fail(error_, "t%u written twice", n);
    const HostGfxShaderParam* src = ins.srcCount > 0 ? &ins.src[0] : nullptr;
    if (src != nullptr) {
        // The source has to have a lower number than the destination, so texreg2ar t1, t0 is fine
        // and texreg2ar t0, t1 is not. That also rules out a register reading itself.
        if (src->type != HOST_D3DSPR_TEXTURE || src->number >= n || src->swizzle != 0xE4 ||
            (src->modifier != 0 && src->modifier != HOST_D3DSPSM_SIGN))
            return Fail(error_, "a texture instruction's source is an earlier t register");
        // _bx2 maps a colour to the range -1 to 1 and is for vectors, as in the texm and texdp3
        // instructions. Those listed here use the texel as it was read.
        if (src->modifier == HOST_D3DSPSM_SIGN &&
            (o == HOST_D3DSIO_TEXBEM || o == HOST_D3DSIO_TEXBEML || o == HOST_D3DSIO_TEXREG2AR ||
             o == HOST_D3DSIO_TEXREG2GB || o == HOST_D3DSIO_TEXREG2RGB))
            return Fail(error_, "_bx2 on a texel-read source");
        const uint16_t w = texWritten_[src->number];
        // Zero means that no texture instruction wrote the source, which includes a register that
        // only texkill has used.
        if (w == 0 || w == HOST_D3DSIO_TEXM3x2PAD || w == HOST_D3DSIO_TEXM3x3PAD || w == HOST_D3DSIO_TEXM3x2DEPTH)
            return Fail(error_, "t%u holds no texel", src->number);
    }
    // Of the opcodes these versions offer here only texm3x3spec has a second source, the constant
    // with the eye vector.
    if (ins.srcCount > 1) {
        const HostGfxShaderParam& c = ins.src[1];
        if (c.type != HOST_D3DSPR_CONST || c.number >= 8 || c.modifier != 0 || c.swizzle != 0xE4)
            return Fail(error_, "texm3x3spec's eye vector is a constant");
    }
    // With a sequence open the instruction has to be its next step, and only the front entry is
    // looked at. A second texm3x3pad is taken here, so it uses up its step without starting a new
    // sequence.
    if (!chain_.empty()) {
        Chain& c = chain_.front();
        bool ok = false;
        for (uint32_t k = 0; k < c.count; ++k)
            ok = ok || c.wanted[k] == o;
        if (!ok || n != c.reg || src == nullptr || src->number != c.src || src->modifier != c.modifier)
            return Fail(error_, "texm sequence broken");
        chain_.erase(chain_.begin());
    } else if (o == HOST_D3DSIO_TEXM3x2PAD) {
        // A two-row sequence: after a pad on t1 the next texture instruction has to be texm3x2tex
        // or texm3x2depth on t2, with the same source and modifier.
        chain_.push_back({{HOST_D3DSIO_TEXM3x2TEX, HOST_D3DSIO_TEXM3x2DEPTH}, 2, n + 1, src->number, src->modifier});
    } else if (o == HOST_D3DSIO_TEXM3x3PAD) {
        // A three-row sequence puts down both remaining steps at once: after a pad on t1, a second
        // pad on t2 and then one of the four closing opcodes on t3.
        chain_.push_back({{HOST_D3DSIO_TEXM3x3PAD}, 1, n + 1, src->number, src->modifier});
        chain_.push_back({{HOST_D3DSIO_TEXM3x3TEX, HOST_D3DSIO_TEXM3x3SPEC, HOST_D3DSIO_TEXM3x3VSPEC,
                           HOST_D3DSIO_TEXM3x3},
                          4, n + 2, src->number, src->modifier});
    } else if (o == HOST_D3DSIO_TEXM3x2TEX || o == HOST_D3DSIO_TEXM3x2DEPTH || o == HOST_D3DSIO_TEXM3x3TEX ||
               o == HOST_D3DSIO_TEXM3x3SPEC || o == HOST_D3DSIO_TEXM3x3VSPEC || o == HOST_D3DSIO_TEXM3x3) {
        return Fail(error_, "a texm instruction without its pads");
    }
    // Recorded for pads too, so the register counts as used and the opcode tells Src that it may
    // not be read.
    texWritten_[n] = o;
    switch (o) {
    case HOST_D3DSIO_TEX:
        // Only a plain tex uses its own coordinates as they are, so it alone can be projected; the
        // other opcodes work out an address from an earlier register.
        info_->projectable |= uint8_t(1u << n);
        return Sample(n, HOST_GFX_SAMPLE_ANY);
    case HOST_D3DSIO_TEXREG2RGB:
        return Sample(n, HOST_GFX_SAMPLE_ANY);
    case HOST_D3DSIO_TEXBEM:
    case HOST_D3DSIO_TEXBEML:
    case HOST_D3DSIO_TEXREG2AR:
    case HOST_D3DSIO_TEXREG2GB:
    case HOST_D3DSIO_TEXM3x2TEX:
    case HOST_D3DSIO_TEXDP3TEX:
        return Sample(n, HOST_GFX_SAMPLE_2D);
    case HOST_D3DSIO_TEXM3x3TEX:
    case HOST_D3DSIO_TEXM3x3SPEC:
    case HOST_D3DSIO_TEXM3x3VSPEC:
        return Sample(n, HOST_GFX_SAMPLE_CUBE);
    case HOST_D3DSIO_TEXM3x2DEPTH:
        // This instruction replaces the pixel's depth and samples no texture, so no unit is
        // recorded.
        info_->writesDepth = true;
        return true;
    default:
        return true;
    }
}

// In ps_1_4 the destination and the coordinates are separate: texld r2, t4 samples unit 2 with
// coordinate set 4. The texture units therefore follow from d.number and the coordinates used from
// the source.
bool Validator::Tex14(const HostGfxShaderInstr& ins)
{
    const uint16_t o = ins.opcode;
    const HostGfxShaderParam& d = ins.dst;
    if (o == HOST_D3DSIO_TEXKILL) {
        if (d.type == HOST_D3DSPR_TEMP && d.number < 6) {
            if (!Written(HOST_D3DSPR_TEMP, d.number))
                return Fail(error_, "texkill of an unwritten register");
        } else if (d.type == HOST_D3DSPR_TEXTURE && d.number < 6) {
            info_->texcoords |= uint8_t(1u << d.number);
        } else {
            return Fail(error_, "texkill operand");
        }
        if (d.result != 0 || d.shift != 0 || d.mask != 0xF)
            return Fail(error_, "texkill mask");
        return true;
    }
    if (d.type != HOST_D3DSPR_TEMP || d.number >= 6 || d.result != 0 || d.shift != 0)
        return Fail(error_, "ps_1_4 texture instructions write r0-r5");
    if (o == HOST_D3DSIO_TEXDEPTH) {
        // Without a phase instruction the only phase is also the last one, so texdepth is then
        // allowed from the start.
        if (d.number != 5 || (hasPhase_ && !phaseSeen_))
            return Fail(error_, "texdepth writes r5 in the last phase");
        if (!Written(HOST_D3DSPR_TEMP, 5))
            return Fail(error_, "r5 read before written");
        info_->writesDepth = true;
        return true;
    }
    // The phase goes above the number in the key, giving r2 the keys 0x002 and 0x102, so a
    // register may be loaded once in each phase. Texkill and texdepth have left before this point.
    if (!tex14Targets_.insert(uint32_t(phaseSeen_) << 8 | d.number).second)
        return Fail(error_, "r%u is the target of two texture instructions in a phase", d.number);
    const HostGfxShaderParam& s = ins.src[0];
    if (s.type == HOST_D3DSPR_TEXTURE) {
        if (s.number >= 6)
            return Fail(error_, "t%u", s.number);
        // 0xA4 is .xyzz and 0xF4 is .xyww: they choose which component serves as the third one.
        // The divisors _dz and _dw have to match that choice, which the next two checks see to;
        // the identity swizzle fits both.
        if ((s.swizzle != 0xE4 && s.swizzle != 0xA4 && s.swizzle != 0xF4) ||
            (s.modifier != 0 && s.modifier != HOST_D3DSPSM_DZ && s.modifier != HOST_D3DSPSM_DW))
            return Fail(error_, "texld/texcrd source");
        if (s.modifier == HOST_D3DSPSM_DZ && s.swizzle == 0xF4)
            return Fail(error_, "_dz needs .xyz");
        if (s.modifier == HOST_D3DSPSM_DW && s.swizzle == 0xA4)
            return Fail(error_, "_dw needs .xyw");
        info_->texcoords |= uint8_t(1u << s.number);
    } else if (s.type == HOST_D3DSPR_TEMP && o == HOST_D3DSIO_TEX) {
        if (!phaseSeen_)
            return Fail(error_, "texld from a temporary in phase 1");
        // The set also bounds the number, as only r0 to r5 get into it. A register first written
        // in the second phase is refused.
        if (phase1Written_.count(s.number) == 0)
            return Fail(error_, "texld from r%u, not written in phase 1", s.number);
        if ((s.modifier != 0 && s.modifier != HOST_D3DSPSM_DZ) || (s.swizzle != 0xE4 && s.swizzle != 0xA4))
            return Fail(error_, "texld source");
    } else {
        return Fail(error_, "texld/texcrd source");
    }
    if (o == HOST_D3DSIO_TEXCOORD) {
        // Texcrd passes coordinates on without sampling. After a division by w no fourth component
        // may be written, hence the extra test for the full mask.
        if ((d.mask != 0x7 && d.mask != 0x3 && d.mask != 0xF) || (s.modifier == HOST_D3DSPSM_DW && d.mask == 0xF))
            return Fail(error_, "texcrd write mask");
    } else {
        if (d.mask != 0xF)
            return Fail(error_, "texld writes all of r%u", d.number);
        if (!Sample(d.number, HOST_GFX_SAMPLE_ANY))
            return false;
    }
    MarkWritten(HOST_D3DSPR_TEMP, d.number);
    // A load in the first phase makes the register usable as coordinates in the second, the same
    // as an arithmetic write does.
    if (!phaseSeen_)
        phase1Written_.insert(d.number);
    return true;
}

// ps_2_0 names coordinates and sampler explicitly, and both have to be declared. No unit is
// recorded here, because the sampler's dcl has already set its kind in info_.
bool Validator::Tex20(const HostGfxShaderInstr& ins)
{
    const HostGfxShaderParam& d = ins.dst;
    if (ins.opcode == HOST_D3DSIO_TEXKILL) {
        if (d.type == HOST_D3DSPR_TEMP && d.number < 12) {
            if (!Written(HOST_D3DSPR_TEMP, d.number))
                return Fail(error_, "texkill of an unwritten register");
        } else if (d.type == HOST_D3DSPR_TEXTURE && d.number < 8) {
            if (declaredT_.count(d.number) == 0)
                return Fail(error_, "texkill of an undeclared t");
            info_->texcoords |= uint8_t(1u << d.number);
        } else {
            return Fail(error_, "texkill operand");
        }
        if (d.result != 0 || d.shift != 0 || d.mask != 0xF)
            return Fail(error_, "texkill mask");
        return true;
    }
    // Leaves only the partial precision modifier (2); saturate is refused on a texture load.
    if (d.type != HOST_D3DSPR_TEMP || d.number >= 12 || d.mask != 0xF || d.shift != 0 || (d.result & ~2u) != 0)
        return Fail(error_, "texld writes a whole temporary");
    const HostGfxShaderParam& c = ins.src[0];
    const HostGfxShaderParam& s = ins.src[1];
    if (c.modifier != 0 || c.swizzle != 0xE4 || c.relative)
        return Fail(error_, "texld coordinate");
    if (c.type == HOST_D3DSPR_TEXTURE && c.number < 8) {
        if (declaredT_.count(c.number) == 0)
            return Fail(error_, "t%u read without dcl", c.number);
        info_->texcoords |= uint8_t(1u << c.number);
    } else if (c.type == HOST_D3DSPR_TEMP && c.number < 12) {
        if (!Written(HOST_D3DSPR_TEMP, c.number))
            return Fail(error_, "r%u read before written", c.number);
    } else {
        return Fail(error_, "texld coordinate register");
    }
    if (s.type != HOST_D3DSPR_SAMPLER || s.number > 15 || s.modifier != 0 || s.swizzle != 0xE4 ||
        info_->sample[s.number] == HOST_GFX_SAMPLE_NONE)
        return Fail(error_, "texld sampler");
    MarkWritten(HOST_D3DSPR_TEMP, d.number);
    return true;
}

// ---- Text -----------------------------------------------------------------------------------------

const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal",  "psize",
                               "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                               "color",    "fog",         "depth",        "sample"};

// Gives any register a name, so that streams the validator would refuse can still be printed. An
// unknown type 20 with number 3 becomes "x20_3".
std::string RegName(uint8_t type, uint32_t n, bool pixel)
{
    // Register types with one name and a number; the rest below.
    static const struct {
        uint8_t type;
        const char* prefix;
    } kPrefixes[] = {{HOST_D3DSPR_TEMP, "r"},        {HOST_D3DSPR_INPUT, "v"},      {HOST_D3DSPR_CONST, "c"},
                     {HOST_D3DSPR_ATTROUT, "oD"},    {HOST_D3DSPR_TEXCRDOUT, "oT"}, {HOST_D3DSPR_CONSTINT, "i"},
                     {HOST_D3DSPR_COLOROUT, "oC"},   {HOST_D3DSPR_SAMPLER, "s"},    {HOST_D3DSPR_CONSTBOOL, "b"},
                     {HOST_D3DSPR_LABEL, "l"}};
    for (const auto& p : kPrefixes)
        if (p.type == type)
            return p.prefix + std::to_string(n);
    switch (type) {
    case HOST_D3DSPR_ADDR:
        // Pixel shaders' t registers and vertex shaders' address registers share one type number,
        // so the kind of shader decides the letter.
        return (pixel ? "t" : "a") + std::to_string(n);
    case HOST_D3DSPR_RASTOUT:
        return n == 0 ? "oPos" : n == 1 ? "oFog" : n == 2 ? "oPts" : "oRast" + std::to_string(n);
    case HOST_D3DSPR_DEPTHOUT:
        return n == 0 ? "oDepth" : "oDepth" + std::to_string(n);
    case HOST_D3DSPR_LOOP:
        return n == 0 ? "aL" : "aL" + std::to_string(n);
    default:
        return "x" + std::to_string(type) + "_" + std::to_string(n);
    }
}

// Components appear from the lowest bit up: 0x7 gives ".xyz" and 0x8 gives ".w". The full mask is
// the default and is left out.
std::string MaskText(uint8_t mask)
{
    if (mask == 0xF)
        return "";
    std::string out = ".";
    for (uint32_t k = 0; k < 4; ++k)
        if ((mask >> k & 1) != 0)
            out += "xyzw"[k];
    return out;
}

// Reads two bits a component from the lowest: 0xA4 gives 0, 1, 2, 2 and so ".xyzz". The identity
// gives an empty string and a replicate is cut to one letter, so 0x55 becomes ".y".
std::string SwizzleText(uint8_t swizzle)
{
    if (swizzle == 0xE4)
        return "";
    char c[4];
    for (uint32_t k = 0; k < 4; ++k)
        c[k] = "xyzw"[(swizzle >> (2 * k)) & 3];
    if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3])
        return std::string(".") + c[0];
    return std::string(".") + std::string(c, 4);
}

// Builds the operand from the inside out: register, index if relative, modifier, swizzle. A
// negated r1 with 0xFF and _bx2 reads "-r1_bx2.w".
std::string SrcText(const HostGfxShaderParam& s, bool pixel)
{
    std::string name = RegName(s.type, s.number, pixel);
    if (s.relative) {
        const std::string base = s.relType == HOST_D3DSPR_LOOP
                                     ? std::string("aL")
                                     : RegName(s.relType, s.relNumber, false) + "." + "xyzw"[s.relComponent & 3];
        char text[64];
        if (s.type == HOST_D3DSPR_CONST)
            std::snprintf(text, sizeof text, "c[%s + %u]", base.c_str(), s.number);
        else
            std::snprintf(text, sizeof text, "%s[%s + %u]", name.c_str(), base.c_str(), s.number);
        name = text;
    }
    const std::string sw = SwizzleText(s.swizzle);
    switch (s.modifier) {
    case HOST_D3DSPSM_NONE:
        return name + sw;
    case HOST_D3DSPSM_NEG:
        return "-" + name + sw;
    case HOST_D3DSPSM_BIAS:
        return name + "_bias" + sw;
    case HOST_D3DSPSM_BIASNEG:
        return "-" + name + "_bias" + sw;
    case HOST_D3DSPSM_SIGN:
        return name + "_bx2" + sw;
    case HOST_D3DSPSM_SIGNNEG:
        return "-" + name + "_bx2" + sw;
    case HOST_D3DSPSM_COMP:
        return "1-" + name + sw;
    case HOST_D3DSPSM_X2:
        return name + "_x2" + sw;
    case HOST_D3DSPSM_X2NEG:
        return "-" + name + "_x2" + sw;
    case HOST_D3DSPSM_DZ:
        return name + "_dz" + sw;
    case HOST_D3DSPSM_DW:
        return name + "_dw" + sw;
    case HOST_D3DSPSM_ABS:
        return name + "_abs" + sw;
    case HOST_D3DSPSM_ABSNEG:
        return "-" + name + "_abs" + sw;
    case HOST_D3DSPSM_NOT:
        return "!" + name + sw;
    default:
        return name + "_m" + std::to_string(s.modifier) + sw;
    }
}

// A float as the shortest decimal that reads back as the same bits, else as
// its bits in hex.
std::string FloatText(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    char text[48];
    if (std::isfinite(f)) {
        for (int precision = 1; precision <= 9; ++precision) {
            // Tries one more digit each time until the text reads back unchanged. Nine digits are
            // enough to tell any two floats apart, so a finite value normally ends inside the
            // loop.
            std::snprintf(text, sizeof text, "%.*g", precision, double(f));
            const float back = std::strtof(text, nullptr);
            uint32_t b;
            std::memcpy(&b, &back, 4);
            // Compares bits, not values, so that -0.0 keeps its sign: 0.0 and -0.0 would compare
            // equal as floats.
            if (b == bits) {
                std::string out = text;
                // Marks whole numbers as floats: 1 becomes "1.0", while "0.5" and "1e+10" stay as
                // they are.
                if (out.find_first_of(".en") == std::string::npos)
                    out += ".0";
                return out;
            }
        }
    }
    // Infinities and NaNs end up here, since they have no decimal form that would keep their bits.
    std::snprintf(text, sizeof text, "0x%08x", bits);
    return text;
}

} // namespace

namespace {

// One past the highest float constant register the instructions read, or
// the whole file when one of them reads it relatively. A matrix
// instruction's second operand names the first of its rows.
uint32_t ConstantsRead(const HostGfxShaderCode& code, uint32_t file)
{
    uint32_t top = 0;
    for (const HostGfxShaderInstr& ins : code.instrs) {
        const uint16_t o = ins.opcode;
        const uint32_t rows = o == HOST_D3DSIO_M4x4 || o == HOST_D3DSIO_M3x4   ? 4
                              : o == HOST_D3DSIO_M4x3 || o == HOST_D3DSIO_M3x3 ? 3
                              : o == HOST_D3DSIO_M3x2                          ? 2
                                                                               : 1;
        for (uint32_t k = 0; k < ins.srcCount && k < 4; ++k) {
            const HostGfxShaderParam& p = ins.src[k];
            if (p.type != HOST_D3DSPR_CONST)
                continue;
            // The index is known only when the shader runs, so any register of the file may be
            // read and the search can stop.
            if (p.relative != 0)
                return file;
            // Only operand 1 of a matrix instruction covers several rows: m4x4 with c4 gives 4 + 4
            // = 8, while a plain read of c4 gives 5. The cap matters for streams that were
            // refused, whose numbers may lie past the file.
            top = std::max(top, std::min<uint32_t>(p.number + (k == 1 ? rows : 1u), file));
        }
    }
    return top;
}

} // namespace

// Resets and fills in *info whatever the outcome, so the caller has to look at the result before
// it relies on the rest.
bool HostGfxShaderValidate(const HostGfxShaderCode& code, const HostGfxShaderOptions& options,
                           HostGfxShaderInfo* info, std::string* error)
{
    Validator v(code, options, info, error);
    const bool ok = v.Run();
    // Done after Run, which sets info->constants, and done on failure as well, since a lenient
    // caller keeps the info.
    info->constantsRead = ConstantsRead(code, info->constants);
    return ok;
}

// Decodes, validates and only then hands out the shader, so *out is null after any failure and
// nothing is left allocated. A stream that does not decode is refused even when lenient, because
// there would be nothing to show.
HostHResult HostGfxShaderCreate(const uint32_t* tokens, size_t maxTokens, const HostGfxShaderOptions& options,
                                const std::shared_ptr<HostGfxShaderDrops>& drops, HostGfxShader** out,
                                std::string* error)
{
    *out = nullptr;
    HostGfxShader* s = new HostGfxShader();
    if (!HostGfxShaderDecode(tokens, maxTokens, options.dialect, &s->code, error)) {
        delete s;
        return HOST_D3DERR_INVALIDCALL;
    }
    if (options.lenient) {
        // Diagnosis only: the validator's info without its refusals. Only a
        // stream the validator accepts may be drawn (the translator relies
        // on its limits).
        std::string ignored;
        // The result is kept in the flag instead of being returned, so creation succeeds and the
        // caller can tell such a shader by validated being false.
        s->validated = HostGfxShaderValidate(s->code, options, &s->info, &ignored);
    } else if (!HostGfxShaderValidate(s->code, options, &s->info, error)) {
        delete s;
        return HOST_D3DERR_INVALIDCALL;
    } else {
        s->validated = true;
    }
    // Taken only once the shader is accepted, so refused streams use up no ids.
    s->id = gNextId.fetch_add(1);
    s->drops = drops;
    *out = s;
    return HOST_S_OK;
}

void HostGfxShaderSetLenient(bool on)
{
    // Only stores the switch. HostGfxShaderCreate goes by options.lenient, so a change here leaves
    // the shaders already made as they are.
    gLenient = on;
}

bool HostGfxShaderLenient()
{
    return gLenient;
}

void HostGfxShaderAddRef(HostGfxShader* shader)
{
    if (shader != nullptr)
        shader->references.fetch_add(1);
}

void HostGfxShaderRelease(HostGfxShader* shader)
{
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference. Exactly one caller can see it, and that one goes on to delete; null is ignored.
    if (shader == nullptr || shader->references.fetch_sub(1) != 1)
        return;
    // Called while the shader still exists and before its id is reported, so the front end's
    // object goes first.
    if (shader->frontEndDelete != nullptr)
        shader->frontEndDelete(shader->frontEnd);
    if (shader->drops) {
        // References may be dropped on several threads, hence the lock. The list is shared, so it
        // outlives the shader, and only the id is passed on; the shader itself is gone afterwards.
        std::lock_guard<std::mutex> guard(shader->drops->lock);
        shader->drops->ids.push_back(shader->id);
    }
    delete shader;
}

// Finds the register that takes a given vertex element, or -1 when the shader does not read it.
// For Direct3D 9 it is found from the dcl instructions, for Direct3D 8 from the inputs given in
// the options.
int32_t HostGfxShaderInputRegister(const HostGfxShader* shader, uint32_t usage, uint32_t index)
{
    for (uint32_t k = 0; k < 16; ++k)
        if ((shader->info.inputs >> k & 1) != 0 && shader->info.inputUsage[k] == usage &&
            shader->info.inputIndex[k] == index)
            return int32_t(k);
    return -1;
}

// Writes one line per instruction, in the order of the stream, from the decoded form. It works on
// anything the decoder accepted, whether or not the validator did, so odd values get a spelling of
// their own instead of an error.
std::string HostGfxShaderDisassemble(const HostGfxShaderCode& code)
{
    const uint32_t v = VersionBit(code.version);
    const bool pixel = (v & V_PS) != 0;
    std::string out = HostGfxShaderVersionName(code.version) + "\n";
    char text[64];
    for (const HostGfxShaderInstr& ins : code.instrs) {
        if (ins.opcode == HOST_D3DSIO_COMMENT) {
            out += "comment";
            for (uint32_t k = 0; k < ins.commentCount; ++k) {
                // Comments are not copied into the instruction; offset is the place of the comment
                // token, so its contents start one further on in code.tokens.
                std::snprintf(text, sizeof text, "%s 0x%08x", k == 0 ? "" : ",", code.tokens[ins.offset + 1 + k]);
                out += text;
            }
            out += "\n";
            continue;
        }
        const OpInfo* op = FindOp(ins.opcode);
        // op is not null for decoded code, since the decoder refuses opcodes that are not in the
        // table.
        std::string name = op->name;
        if (ins.opcode == HOST_D3DSIO_TEX && v == V_PS20)
            name = ins.controls == 0 ? "texld" : ins.controls == 1 ? "texldp" : ins.controls == 2 ? "texldb" : name;
        else if (ins.opcode == HOST_D3DSIO_TEX && v == V_PS14)
            name = "texld";
        else if (ins.opcode == HOST_D3DSIO_TEXCOORD && v == V_PS14)
            name = "texcrd";
        // Controls already expressed in the name are left out; any others are added as a number,
        // so that no set bit is lost in the text.
        if (ins.controls != 0 && !(ins.opcode == HOST_D3DSIO_TEX && v == V_PS20 && ins.controls <= 2))
            name += "_ctrl" + std::to_string(ins.controls);
        if (ins.opcode == HOST_D3DSIO_DCL) {
            if (ins.dst.type == HOST_D3DSPR_SAMPLER) {
                name += ins.samplerType == 2   ? "_2d"
                        : ins.samplerType == 3 ? "_cube"
                        : ins.samplerType == 4 ? "_volume"
                                               : "_type" + std::to_string(ins.samplerType);
            } else if (ins.dst.type == HOST_D3DSPR_INPUT && !pixel) {
                name += "_";
                // The usage field has five bits and reaches 31, while the table has 14 names;
                // higher values are printed as numbers. The index follows only when it is not
                // zero, as in dcl_texcoord1.
                name += ins.usage < 14 ? kUsages[ins.usage] : ("usage" + std::to_string(ins.usage)).c_str();
                if (ins.usageIndex != 0)
                    name += std::to_string(ins.usageIndex);
            }
            out += name + " " + RegName(ins.dst.type, ins.dst.number, pixel) + MaskText(ins.dst.mask) + "\n";
            continue;
        }
        if (ins.valueCount != 0) {
            out += name + " " + RegName(ins.dst.type, ins.dst.number, pixel) + MaskText(ins.dst.mask);
            for (uint32_t k = 0; k < ins.valueCount; ++k) {
                const uint32_t x = ins.values[k];
                if (ins.opcode == HOST_D3DSIO_DEF)
                    out += ", " + FloatText(x);
                else if (ins.opcode == HOST_D3DSIO_DEFI)
                    out += ", " + std::to_string(int32_t(x));
                else if (x <= 1)
                    out += x != 0 ? ", true" : ", false";
                else {
                    std::snprintf(text, sizeof text, ", 0x%x", x);
                    out += text;
                }
            }
            out += "\n";
            continue;
        }
        if (ins.hasDst) {
            const HostGfxShaderParam& d = ins.dst;
            // Each bit of the result modifier adds its own suffix, so a value of 3 gives
            // "_sat_pp".
            if ((d.result & 1) != 0)
                name += "_sat";
            if ((d.result & 2) != 0)
                name += "_pp";
            if ((d.result & 4) != 0)
                name += "_centroid";
            if ((d.result & 8) != 0)
                name += "_dmod8";
            // Indexed by the raw four-bit shift. The null entries, 4 to 12, have no usual name and
            // are printed as "_shift" with the number.
            static const char* const kShifts[16] = {"",   "_x2", "_x4", "_x8", nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr, "_d8", "_d4", "_d2"};
            name += kShifts[d.shift] != nullptr ? kShifts[d.shift] : "_shift" + std::to_string(d.shift);
        }
        // The plus marks the second half of a co-issued pair, which shares a place with the line
        // above it.
        std::string line = (ins.coissue ? "+" : "") + name;
        bool first = true;
        if (ins.hasDst) {
            line += " " + RegName(ins.dst.type, ins.dst.number, pixel) + MaskText(ins.dst.mask);
            first = false;
        }
        for (uint32_t k = 0; k < ins.srcCount; ++k) {
            // The first operand follows the name after a space and the rest after commas.
            // Instructions without a destination, such as call, start with a source, which is why
            // first is tracked apart.
            line += (first ? " " : ", ") + SrcText(ins.src[k], pixel);
            first = false;
        }
        out += line + "\n";
    }
    return out;
}

// Prints the decoded fields as plain numbers, without names or any interpretation, so two
// decodings can be compared field by field. Optional parts appear only when the instruction has
// them, always in the same order: dcl usage, destination, sources, values.
std::string HostGfxShaderFields(const HostGfxShaderCode& code)
{
    std::string out;
    char text[96];
    std::snprintf(text, sizeof text, "version %08x\n", code.version);
    out += text;
    for (const HostGfxShaderInstr& ins : code.instrs) {
        if (ins.opcode == HOST_D3DSIO_COMMENT) {
            out += "comment " + std::to_string(ins.commentCount);
            for (uint32_t k = 0; k < ins.commentCount; ++k) {
                std::snprintf(text, sizeof text, " %08x", code.tokens[ins.offset + 1 + k]);
                out += text;
            }
            out += "\n";
            continue;
        }
        std::snprintf(text, sizeof text, "op %u ctrl %u coissue %u length %u", ins.opcode, ins.controls, ins.coissue,
                      ins.length);
        out += text;
        if (ins.opcode == HOST_D3DSIO_DCL) {
            std::snprintf(text, sizeof text, " usage %u %u %u", ins.usage, ins.usageIndex, ins.samplerType);
            out += text;
        }
        if (ins.hasDst) {
            const HostGfxShaderParam& d = ins.dst;
            std::snprintf(text, sizeof text, " dst %u %u %x %u %u", d.type, d.number, d.mask, d.result, d.shift);
            out += text;
        }
        for (uint32_t k = 0; k < ins.srcCount; ++k) {
            const HostGfxShaderParam& s = ins.src[k];
            std::snprintf(text, sizeof text, " src %u %u %02x %u", s.type, s.number, s.swizzle, s.modifier);
            out += text;
            if (s.relative) {
                // Printed only for relative sources, as the three fields hold nothing of use
                // otherwise.
                std::snprintf(text, sizeof text, " rel %u %u %u", s.relType, s.relNumber, s.relComponent);
                out += text;
            }
        }
        if (ins.valueCount != 0) {
            out += " values";
            for (uint32_t k = 0; k < ins.valueCount; ++k) {
                std::snprintf(text, sizeof text, " %08x", ins.values[k]);
                out += text;
            }
        }
        out += "\n";
    }
    return out;
}
