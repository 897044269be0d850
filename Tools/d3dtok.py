#!/usr/bin/env python3
"""Direct3D shader token streams, vs_1_1, vs_2_0 and ps_1_1 .. ps_2_0, in the
Direct3D 9 dialect (with dcl) and the Direct3D 8 one (vs_1_1 without dcl).

Written from the public description of the token format and of the
instructions, independently of the Host's C++ translator, so the two can be
checked against each other. It holds:

- an assembler (text -> tokens) and a disassembler (tokens -> text) of one
  textual syntax, the one the Host's disassembler prints;
- a decoder that gives every field of every token (the grammar check
  compares it with the C++ decoder's);
- a structural checker with the runtime's limits (slots, registers,
  texture-instruction order, phase and flow-control rules);
- an interpreter of vertex and pixel programs that keeps, beside every
  value, a bound of the rounding error a float32 implementation may make
  and a mark for values that depend on which side of a threshold a
  rounding falls (so a comparison never fails on a legitimate rounding);
- a random program generator (fixed seeds) that evaluates as it writes, so
  its programs stay well conditioned.

Command line (JSON on standard input where a command takes data):
  d3dtok.py asm [file]          text -> tokens (hex words, one a line)
  d3dtok.py dis [file]          hex words -> text
  d3dtok.py check [file]        hex words -> "ok" or the first error
  d3dtok.py gen KIND COUNT SEED random programs with their inputs (JSON)
  d3dtok.py run                 interprets programs given as JSON and
                                compares with what a device gave (JSON)
  gen/run ... --keep FILE       gen also stores its programs in FILE; run
                                takes them from FILE (when stored for the
                                same arguments) instead of generating them
                                again

Syntax. One instruction a line; ";" or "//" starts a comment. Version lines
"vs_1_1", "vs_2_0", "ps_1_1" .. "ps_2_0". Registers r, v, c, a0, t, s, i, b,
aL, l, oPos, oFog, oPts, oD0, oD1, oT0.., oC0, oDepth. Destination:
"op[_sat][_pp][_centroid][_x2|_x4|_x8|_d2|_d4|_d8] reg[.mask]". Source:
"[-]reg[_mod][.swizzle]" with _bias, _bx2, _x2, _dz, _dw, _abs; "1-reg" is
the complement; relative constants "c[a0.x + n]" (vs_2_0 also a0.y/z/w and
aL). "+" before an instruction co-issues it. "dcl_usageN vM", "dcl tN[.mask]",
"dcl_2d sN", "dcl_cube sN", "dcl_volume sN". "def cN, x, y, z, w" (numbers, or
0x... for raw bits), "defi iN, a, b, c, d", "defb bN, true|false". A token
comment is "comment 0x..., 0x...". Loops: "loop aL, iN", "rep iN", "if bN",
"call lN", "callnz lN, bN", "label lN", "ret".
"""

import json
import math
import os
import random
import struct
import sys

VS_TOKEN = 0xFFFE0000
PS_TOKEN = 0xFFFF0000
END_TOKEN = 0x0000FFFF
OP_PHASE = 0xFFFD
OP_COMMENT = 0xFFFE
OP_END = 0xFFFF

VERSIONS = ("vs_1_1", "vs_2_0", "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0")
VS = ("vs_1_1", "vs_2_0")
PS1 = ("ps_1_1", "ps_1_2", "ps_1_3")
PS14 = ("ps_1_4",)
PS1X = PS1 + PS14
PS = PS1X + ("ps_2_0",)
ALL = VS + PS


def version_token(version):
    kind, major, minor = version.split("_")
    return (VS_TOKEN if kind == "vs" else PS_TOKEN) | int(major) << 8 | int(minor)


def version_name(token):
    base = token & 0xFFFF0000
    if base not in (VS_TOKEN, PS_TOKEN):
        return None
    return "%s_%d_%d" % ("vs" if base == VS_TOKEN else "ps", (token >> 8) & 0xFF, token & 0xFF)


# ---- Opcodes --------------------------------------------------------------------------------------

class Op:
    def __init__(self, name, code, versions, sig):
        self.name = name
        self.code = code
        self.versions = versions   # versions that offer it
        self.sig = sig             # operands: "d" destination, "s" source; or a dict by version


def _ops():
    t = [
        ("nop", 0, ALL, ""),
        ("mov", 1, ALL, "ds"),
        ("add", 2, ALL, "dss"),
        ("sub", 3, ALL, "dss"),
        ("mad", 4, ALL, "dsss"),
        ("mul", 5, ALL, "dss"),
        ("rcp", 6, VS + ("ps_2_0",), "ds"),
        ("rsq", 7, VS + ("ps_2_0",), "ds"),
        ("dp3", 8, ALL, "dss"),
        ("dp4", 9, VS + ("ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0"), "dss"),
        ("min", 10, VS + ("ps_2_0",), "dss"),
        ("max", 11, VS + ("ps_2_0",), "dss"),
        ("slt", 12, VS, "dss"),
        ("sge", 13, VS, "dss"),
        ("exp", 14, VS + ("ps_2_0",), "ds"),
        ("log", 15, VS + ("ps_2_0",), "ds"),
        ("lit", 16, VS, "ds"),
        ("dst", 17, VS, "dss"),
        ("lrp", 18, ("vs_2_0",) + PS, "dsss"),
        ("frc", 19, VS + ("ps_2_0",), "ds"),
        ("m4x4", 20, VS + ("ps_2_0",), "dss"),
        ("m4x3", 21, VS + ("ps_2_0",), "dss"),
        ("m3x4", 22, VS + ("ps_2_0",), "dss"),
        ("m3x3", 23, VS + ("ps_2_0",), "dss"),
        ("m3x2", 24, VS + ("ps_2_0",), "dss"),
        ("call", 25, ("vs_2_0",), "s"),
        ("callnz", 26, ("vs_2_0",), "ss"),
        ("loop", 27, ("vs_2_0",), "ss"),
        ("ret", 28, ("vs_2_0",), ""),
        ("endloop", 29, ("vs_2_0",), ""),
        ("label", 30, ("vs_2_0",), "s"),
        ("dcl", 31, VS + ("ps_2_0",), "D"),
        ("pow", 32, ("vs_2_0", "ps_2_0"), "dss"),
        ("crs", 33, ("vs_2_0", "ps_2_0"), "dss"),
        ("sgn", 34, ("vs_2_0",), "dsss"),
        ("abs", 35, ("vs_2_0", "ps_2_0"), "ds"),
        ("nrm", 36, ("vs_2_0", "ps_2_0"), "ds"),
        ("sincos", 37, ("vs_2_0", "ps_2_0"), "dsss"),
        ("rep", 38, ("vs_2_0",), "s"),
        ("endrep", 39, ("vs_2_0",), ""),
        ("if", 40, ("vs_2_0",), "s"),
        ("ifc", 41, (), "ss"),
        ("else", 42, ("vs_2_0",), ""),
        ("endif", 43, ("vs_2_0",), ""),
        ("break", 44, (), ""),
        ("breakc", 45, (), "ss"),
        ("mova", 46, ("vs_2_0",), "ds"),
        ("defb", 47, ("vs_2_0",), "B"),
        ("defi", 48, ("vs_2_0",), "I"),
        ("texcoord", 64, PS1X, {"ps_1_4": "ds", None: "d"}),
        ("texkill", 65, PS, "d"),
        ("tex", 66, PS, {"ps_1_4": "ds", "ps_2_0": "dss", None: "d"}),
        ("texbem", 67, PS1, "ds"),
        ("texbeml", 68, PS1, "ds"),
        ("texreg2ar", 69, PS1, "ds"),
        ("texreg2gb", 70, PS1, "ds"),
        ("texm3x2pad", 71, PS1, "ds"),
        ("texm3x2tex", 72, PS1, "ds"),
        ("texm3x3pad", 73, PS1, "ds"),
        ("texm3x3tex", 74, PS1, "ds"),
        ("texm3x3spec", 76, PS1, "dss"),
        ("texm3x3vspec", 77, PS1, "ds"),
        ("expp", 78, VS, "ds"),
        ("logp", 79, VS, "ds"),
        ("cnd", 80, PS1X, "dsss"),
        ("def", 81, ALL, "F"),
        ("texreg2rgb", 82, ("ps_1_2", "ps_1_3"), "ds"),
        ("texdp3tex", 83, ("ps_1_2", "ps_1_3"), "ds"),
        ("texm3x2depth", 84, ("ps_1_3",), "ds"),
        ("texdp3", 85, ("ps_1_2", "ps_1_3"), "ds"),
        ("texm3x3", 86, ("ps_1_2", "ps_1_3"), "ds"),
        ("texdepth", 87, PS14, "d"),
        ("cmp", 88, ("ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0"), "dsss"),
        ("bem", 89, PS14, "dss"),
        ("dp2add", 90, ("ps_2_0",), "dsss"),
        ("phase", OP_PHASE, PS14, ""),
    ]
    return [Op(*e) for e in t]


OPS = _ops()
OP_BY_CODE = {o.code: o for o in OPS}
OP_BY_NAME = {o.name: o for o in OPS}
# ps_2_0 spellings of tex by its controls.
TEXLD_NAMES = {0: "texld", 1: "texldp", 2: "texldb"}
TEX_OPS = ("texcoord", "texkill", "tex", "texbem", "texbeml", "texreg2ar", "texreg2gb", "texm3x2pad",
           "texm3x2tex", "texm3x3pad", "texm3x3tex", "texm3x3spec", "texm3x3vspec", "texreg2rgb", "texdp3tex",
           "texm3x2depth", "texdp3", "texm3x3", "texdepth")
FLOW_OPS = ("call", "callnz", "loop", "ret", "endloop", "label", "rep", "endrep", "if", "else", "endif")
DECL_OPS = ("dcl", "def", "defi", "defb")


def signature(op, version):
    sig = op.sig
    if isinstance(sig, dict):
        return sig.get(version, sig[None])
    return sig


# Instruction slots an instruction takes (the runtime's counts; 1 when not listed).
SLOTS = {
    "vs_1_1": {"exp": 10, "log": 10, "frc": 3, "m4x4": 4, "m4x3": 3, "m3x4": 4, "m3x3": 3, "m3x2": 2},
    "vs_2_0": {"m4x4": 4, "m4x3": 3, "m3x4": 4, "m3x3": 3, "m3x2": 2, "lit": 3, "lrp": 2, "pow": 3, "crs": 2,
               "nrm": 3, "sincos": 8, "sgn": 3, "call": 2, "callnz": 3, "loop": 3, "endloop": 2, "rep": 3,
               "endrep": 2, "if": 3, "label": 0},
    "ps_1_4": {"bem": 2},
    "ps_2_0": {"m4x4": 4, "m4x3": 3, "m3x4": 4, "m3x3": 3, "m3x2": 2, "lrp": 2, "pow": 3, "crs": 2, "nrm": 3,
               "sincos": 8, "dp2add": 2},
}


def slots(name, version):
    if name in DECL_OPS or name == "phase":
        return 0
    return SLOTS.get(version, {}).get(name, 1)


# ---- Registers --------------------------------------------------------------------------------------

R_TEMP, R_INPUT, R_CONST, R_ADDR, R_RASTOUT, R_ATTROUT, R_TEXCRDOUT, R_CONSTINT = 0, 1, 2, 3, 4, 5, 6, 7
R_COLOROUT, R_DEPTHOUT, R_SAMPLER, R_CONSTBOOL, R_LOOP, R_LABEL = 8, 9, 10, 14, 15, 18
R_TEXTURE = R_ADDR

RASTOUT_NAMES = ("oPos", "oFog", "oPts")

USAGES = ("position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent", "binormal",
          "tessfactor", "positiont", "color", "fog", "depth", "sample")
SAMPLER_TYPES = {2: "2d", 3: "cube", 4: "volume"}

SRC_MODS = {0: "", 1: "neg", 2: "bias", 3: "biasneg", 4: "bx2", 5: "bx2neg", 6: "comp", 7: "x2", 8: "x2neg",
            9: "dz", 10: "dw", 11: "abs", 12: "absneg", 13: "not"}
SHIFTS = {0: "", 1: "_x2", 2: "_x4", 3: "_x8", 15: "_d2", 14: "_d4", 13: "_d8"}
SHIFT_VALUE = {0: 0, 1: 1, 2: 2, 3: 3, 15: -1, 14: -2, 13: -3}
COMPONENTS = "xyzw"


def reg_type(token):
    return ((token >> 28) & 7) | ((token >> 8) & 0x18)


def reg_name(rtype, num, pixel):
    if rtype == R_TEMP:
        return "r%d" % num
    if rtype == R_INPUT:
        return "v%d" % num
    if rtype == R_CONST:
        return "c%d" % num
    if rtype == R_ADDR:
        return ("t%d" if pixel else "a%d") % num
    if rtype == R_RASTOUT:
        return RASTOUT_NAMES[num] if num < 3 else "oRast%d" % num
    if rtype == R_ATTROUT:
        return "oD%d" % num
    if rtype == R_TEXCRDOUT:
        return "oT%d" % num
    if rtype == R_CONSTINT:
        return "i%d" % num
    if rtype == R_COLOROUT:
        return "oC%d" % num
    if rtype == R_DEPTHOUT:
        return "oDepth" if num == 0 else "oDepth%d" % num
    if rtype == R_SAMPLER:
        return "s%d" % num
    if rtype == R_CONSTBOOL:
        return "b%d" % num
    if rtype == R_LOOP:
        return "aL" if num == 0 else "aL%d" % num
    if rtype == R_LABEL:
        return "l%d" % num
    return "x%d_%d" % (rtype, num)


# ---- Decoded instructions ------------------------------------------------------------------------------

class Param:
    """One destination or source parameter token (and its address token)."""

    def __init__(self, rtype, num, dst):
        self.type = rtype
        self.num = num
        self.dst = dst
        self.mask = 0xF       # destination
        self.dmod = 0         # result modifier bits (1 saturate, 2 partial precision, 4 centroid)
        self.shift = 0        # the 4-bit shift field
        self.swizzle = 0xE4   # source
        self.smod = 0
        self.rel = None       # (type, num, component) of the address register, or "a0.x" implicit (vs_1_1)
        self.token = 0

    def encode(self, version):
        t = 0x80000000 | (self.num & 0x7FF) | (self.type & 7) << 28 | (self.type & 0x18) << 8
        if self.dst:
            t |= self.mask << 16 | self.dmod << 20 | self.shift << 24
        else:
            t |= self.swizzle << 16 | self.smod << 24
        out = [t]
        if self.rel is not None:
            out[0] |= 0x2000
            if version != "vs_1_1":
                rtype, num, comp = self.rel
                out.append(0x80000000 | num | (rtype & 7) << 28 | (rtype & 0x18) << 8 | (comp * 0x55) << 16)
        return out


class Instr:
    def __init__(self, name, code):
        self.name = name
        self.code = code
        self.ctrl = 0
        self.coissue = False
        self.predicated = False
        self.length = 0       # the length field as read
        self.dst = None
        self.srcs = []
        self.usage = None     # dcl: (usage, index, sampler type, usage token)
        self.values = None    # def: the raw tokens
        self.comment = None   # comment tokens
        self.offset = 0       # token index of the instruction token


class DecodeError(Exception):
    pass


def _operand_count(sig, version):
    if sig == "D":
        return 2
    if sig == "F" or sig == "I":
        return 5
    if sig == "B":
        return 2
    return len(sig)


def decode(tokens, dialect=9):
    """(version, instrs) of a token list, reading up to the end token.
    Raises DecodeError when the stream cannot be read at all."""
    if not tokens:
        raise DecodeError("empty stream")
    version = version_name(tokens[0])
    if version is None:
        raise DecodeError("bad version token 0x%08x" % tokens[0])
    pixel = version.startswith("ps")
    sm2 = version.endswith("2_0")
    instrs = []
    i = 1
    while True:
        if i >= len(tokens):
            raise DecodeError("no end token")
        tok = tokens[i]
        code = tok & 0xFFFF
        if tok == END_TOKEN:
            break
        if code == OP_COMMENT:
            n = (tok >> 16) & 0x7FFF
            if tok & 0x80000000:
                raise DecodeError("comment token with bit 31")
            if i + 1 + n > len(tokens):
                raise DecodeError("comment past the stream")
            ins = Instr("comment", OP_COMMENT)
            ins.offset = i
            ins.comment = list(tokens[i + 1:i + 1 + n])
            instrs.append(ins)
            i += 1 + n
            continue
        if tok & 0x80000000:
            raise DecodeError("parameter token where an instruction was expected at %d" % i)
        op = OP_BY_CODE.get(code)
        if op is None:
            raise DecodeError("unknown opcode 0x%x" % code)
        ins = Instr(op.name, code)
        ins.offset = i
        ins.ctrl = (tok >> 16) & 0xFF
        ins.length = (tok >> 24) & 0xF
        ins.predicated = bool(tok & 0x10000000)
        ins.coissue = bool(tok & 0x40000000)
        if tok & 0x20000000:
            raise DecodeError("reserved bit 29 set")
        sig = signature(op, version)
        i += 1
        if sig == "D":
            if i + 2 > len(tokens):
                raise DecodeError("dcl past the stream")
            u = tokens[i]
            ins.usage = (u & 0x1F, (u >> 16) & 0xF, (u >> 27) & 0xF, u)
            ins.dst = _read_param(tokens[i + 1], True)
            i += 2
        elif sig in ("F", "I", "B"):
            count = 1 if sig == "B" else 4
            if i + 1 + count > len(tokens):
                raise DecodeError("def past the stream")
            ins.dst = _read_param(tokens[i], True)
            ins.values = list(tokens[i + 1:i + 1 + count])
            i += 1 + count
        else:
            for k, kind in enumerate(sig):
                if i >= len(tokens):
                    raise DecodeError("parameter past the stream")
                if not tokens[i] & 0x80000000:
                    raise DecodeError("instruction token where a parameter was expected at %d" % i)
                p = _read_param(tokens[i], kind == "d")
                i += 1
                if tokens[i - 1] & 0x2000:
                    if kind == "d":
                        raise DecodeError("relative destination")
                    if sm2:
                        if i >= len(tokens) or not tokens[i] & 0x80000000:
                            raise DecodeError("missing address token")
                        a = tokens[i]
                        sw = (a >> 16) & 0xFF
                        if sw not in (0x00, 0x55, 0xAA, 0xFF):
                            raise DecodeError("address token without a replicate swizzle")
                        p.rel = (reg_type(a), a & 0x7FF, sw & 3)
                        i += 1
                    else:
                        p.rel = (R_ADDR, 0, 0)
                if kind == "d":
                    ins.dst = p
                else:
                    ins.srcs.append(p)
        used = i - ins.offset - 1
        if sm2 and ins.length != used:
            raise DecodeError("%s: length %d where %d tokens follow" % (op.name, ins.length, used))
        if not sm2 and ins.length != 0 and ins.length != used:
            raise DecodeError("%s: length %d where %d tokens follow" % (op.name, ins.length, used))
        instrs.append(ins)
    return version, instrs


def _read_param(tok, dst):
    p = Param(reg_type(tok), tok & 0x7FF, dst)
    p.token = tok
    if dst:
        p.mask = (tok >> 16) & 0xF
        p.dmod = (tok >> 20) & 0xF
        p.shift = (tok >> 24) & 0xF
    else:
        p.swizzle = (tok >> 16) & 0xFF
        p.smod = (tok >> 24) & 0xF
    return p


def encode(version, instrs):
    """Tokens of a version and its instructions (lengths set from SM 2.0)."""
    sm2 = version.endswith("2_0")
    out = [version_token(version)]
    for ins in instrs:
        if ins.name == "comment":
            out.append(OP_COMMENT | len(ins.comment) << 16)
            out.extend(ins.comment)
            continue
        body = []
        op = OP_BY_NAME[ins.name]
        sig = signature(op, version)
        if sig == "D":
            body.append(ins.usage[3])
            body.extend(ins.dst.encode(version))
        elif sig in ("F", "I", "B"):
            body.extend(ins.dst.encode(version))
            body.extend(ins.values)
        else:
            if ins.dst is not None:
                body.extend(ins.dst.encode(version))
            for s in ins.srcs:
                body.extend(s.encode(version))
        tok = op.code | ins.ctrl << 16
        if sm2:
            tok |= len(body) << 24
        if ins.coissue:
            tok |= 0x40000000
        if ins.predicated:
            tok |= 0x10000000
        out.append(tok)
        out.extend(body)
    out.append(END_TOKEN)
    return out


# ---- Text -------------------------------------------------------------------------------------------------

def _f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits & 0xFFFFFFFF))[0]


def _bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def _float_text(bits):
    v = _f32(bits)
    if math.isfinite(v):
        text = "%.9g" % v
        if _bits(float(text)) == bits:
            if "." not in text and "e" not in text and "n" not in text:
                text += ".0"
            return text
    return "0x%08x" % bits


def mask_text(mask):
    if mask == 0xF:
        return ""
    return "." + "".join(COMPONENTS[k] for k in range(4) if mask >> k & 1)


def swizzle_text(sw):
    if sw == 0xE4:
        return ""
    comps = [COMPONENTS[(sw >> (2 * k)) & 3] for k in range(4)]
    if len(set(comps)) == 1:
        return "." + comps[0]
    return "." + "".join(comps)


def param_text(p, version):
    pixel = version.startswith("ps")
    name = reg_name(p.type, p.num, pixel)
    if p.dst:
        return name + mask_text(p.mask)
    if p.rel is not None:
        rtype, rnum, comp = p.rel
        if rtype == R_LOOP:
            base = "aL"
        else:
            base = reg_name(rtype, rnum, False) + "." + COMPONENTS[comp]
        name = "c[%s + %d]" % (base, p.num) if p.type == R_CONST else "%s[%s + %d]" % (name, base, p.num)
    mod = SRC_MODS.get(p.smod, "m%d" % p.smod)
    sw = swizzle_text(p.swizzle)
    if mod == "":
        return name + sw
    if mod == "neg":
        return "-" + name + sw
    if mod == "comp":
        return "1-" + name + sw
    if mod == "not":
        return "!" + name + sw
    if mod.endswith("neg"):
        return "-" + name + "_" + mod[:-3] + sw
    return name + "_" + mod + sw


def instr_text(ins, version):
    if ins.name == "comment":
        return "comment " + ", ".join("0x%08x" % t for t in ins.comment)
    name = ins.name
    if name == "tex" and version == "ps_2_0":
        name = TEXLD_NAMES.get(ins.ctrl, "tex_ctrl%d" % ins.ctrl)
    elif name == "tex" and version == "ps_1_4":
        name = "texld"
    elif name == "texcoord" and version == "ps_1_4":
        name = "texcrd"
    elif ins.ctrl != 0:
        name += "_ctrl%d" % ins.ctrl
    if ins.name == "dcl":
        usage, index, stype, _ = ins.usage
        if ins.dst.type == R_SAMPLER:
            name = "dcl_" + SAMPLER_TYPES.get(stype, "type%d" % stype)
        elif ins.dst.type == R_INPUT and not version.startswith("ps"):
            name = "dcl_" + (USAGES[usage] if usage < len(USAGES) else "usage%d" % usage) + (
                str(index) if index else "")
        return name + " " + param_text(ins.dst, version)
    if ins.name in ("def", "defi", "defb"):
        if ins.name == "def":
            vals = [_float_text(v) for v in ins.values]
        elif ins.name == "defi":
            vals = [str(v - (1 << 32) if v & 0x80000000 else v) for v in ins.values]
        else:
            vals = ["true" if ins.values[0] else "false"] if ins.values[0] in (0, 1) else ["0x%x" % ins.values[0]]
        return "%s %s, %s" % (ins.name, param_text(ins.dst, version), ", ".join(vals))
    if ins.dst is not None:
        d = ins.dst
        if d.dmod & 1:
            name += "_sat"
        if d.dmod & 2:
            name += "_pp"
        if d.dmod & 4:
            name += "_centroid"
        if d.dmod & 8:
            name += "_dmod8"
        name += SHIFTS.get(d.shift, "_shift%d" % d.shift)
    ops = ([param_text(ins.dst, version)] if ins.dst is not None else []) + [param_text(s, version) for s in ins.srcs]
    text = ("+" if ins.coissue else "") + name
    return text + (" " + ", ".join(ops) if ops else "")


def disassemble(tokens, dialect=9):
    version, instrs = decode(tokens, dialect)
    return "\n".join([version] + [instr_text(i, version) for i in instrs]) + "\n"


class AsmError(Exception):
    pass


def _parse_reg(text, version):
    """(type, number) of a register name."""
    pixel = version.startswith("ps")
    fixed = {"oPos": (R_RASTOUT, 0), "oFog": (R_RASTOUT, 1), "oPts": (R_RASTOUT, 2), "oDepth": (R_DEPTHOUT, 0),
             "aL": (R_LOOP, 0)}
    if text in fixed:
        return fixed[text]
    for prefix, rtype in (("oD", R_ATTROUT), ("oT", R_TEXCRDOUT), ("oC", R_COLOROUT)):
        if text.startswith(prefix) and text[len(prefix):].isdigit():
            return rtype, int(text[len(prefix):])
    letters = {"r": R_TEMP, "v": R_INPUT, "c": R_CONST, "a": R_ADDR, "t": R_TEXTURE, "i": R_CONSTINT,
               "s": R_SAMPLER, "b": R_CONSTBOOL, "l": R_LABEL}
    if len(text) >= 2 and text[0] in letters and text[1:].isdigit():
        if (text[0] == "a" and pixel) or (text[0] == "t" and not pixel):
            raise AsmError("register %s in %s" % (text, version))
        return letters[text[0]], int(text[1:])
    raise AsmError("unknown register '%s'" % text)


def _parse_mask(text):
    m = 0
    last = -1
    for ch in text:
        k = "xyzw".find(ch)
        if k < 0:
            k = "rgba".find(ch)
        if k < 0 or k <= last:
            raise AsmError("bad write mask '%s'" % text)
        m |= 1 << k
        last = k
    return m


def _parse_swizzle(text):
    comps = []
    for ch in text:
        k = "xyzw".find(ch)
        if k < 0:
            k = "rgba".find(ch)
        if k < 0:
            raise AsmError("bad swizzle '%s'" % text)
        comps.append(k)
    if not 1 <= len(comps) <= 4:
        raise AsmError("bad swizzle '%s'" % text)
    while len(comps) < 4:
        comps.append(comps[-1])
    return comps[0] | comps[1] << 2 | comps[2] << 4 | comps[3] << 6


def _parse_src(text, version):
    text = text.strip()
    smod = 0
    neg = False
    if text.startswith("1-"):
        smod = 6
        text = text[2:].strip()
    elif text.startswith("-"):
        neg = True
        text = text[1:].strip()
    elif text.startswith("!"):
        smod = 13
        text = text[1:].strip()
    rel = None
    if "[" in text:
        head, rest = text.split("[", 1)
        inner, tail = rest.split("]", 1)
        parts = [p.strip() for p in inner.replace("-", "+-").split("+") if p.strip()]
        offset = 0
        for p in parts:
            if p.lstrip("-").isdigit():
                offset += int(p)
            elif p == "aL":
                rel = (R_LOOP, 0, 0)
            elif p.startswith("a0"):
                comp = "xyzw".index(p[3]) if len(p) > 3 else 0
                rel = (R_ADDR, 0, comp)
            else:
                raise AsmError("bad relative address '%s'" % inner)
        if head == "c":
            num = offset
        else:
            rtype, num = _parse_reg(head, version)
            num += offset
        text = "c%d" % num + tail if head == "c" else head + tail
        if rel is None:
            raise AsmError("relative address without a0 or aL")
    swz = 0xE4
    # the register name, then _mod and .swizzle in either order
    name = text
    suffix = ""
    for k, ch in enumerate(text):
        if ch in "._" and k > 0:
            name = text[:k]
            suffix = text[k:]
            break
    while suffix:
        if suffix.startswith("."):
            end = suffix.find("_", 1)
            part = suffix[1:] if end < 0 else suffix[1:end]
            swz = _parse_swizzle(part)
            suffix = "" if end < 0 else suffix[end:]
        elif suffix.startswith("_"):
            end = suffix.find(".", 1)
            part = suffix[1:] if end < 0 else suffix[1:end]
            codes = {"bias": 2, "bx2": 4, "x2": 7, "dz": 9, "dw": 10, "abs": 11}
            if part not in codes or smod != 0:
                raise AsmError("bad source modifier '_%s'" % part)
            smod = codes[part]
            suffix = "" if end < 0 else suffix[end:]
        else:
            raise AsmError("bad source '%s'" % text)
    if neg:
        smod = {0: 1, 2: 3, 4: 5, 7: 8, 11: 12}.get(smod)
        if smod is None:
            raise AsmError("modifier cannot be negated in '%s'" % text)
    rtype, num = _parse_reg(name, version)
    p = Param(rtype, num, False)
    p.swizzle = swz
    p.smod = smod
    p.rel = rel
    return p


def _parse_dst(text, version, dmod, shift):
    text = text.strip()
    name, _, mask = text.partition(".")
    rtype, num = _parse_reg(name, version)
    p = Param(rtype, num, True)
    p.mask = _parse_mask(mask) if mask else 0xF
    p.dmod = dmod
    p.shift = shift
    return p


def _split_operands(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch == "[":
            depth += 1
        elif ch == "]":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return [o.strip() for o in out]


def _number_bits(text):
    text = text.strip()
    if text.lower().startswith("0x"):
        return int(text, 16) & 0xFFFFFFFF
    return _bits(float(text))


def parse_line(line, version):
    """The instruction of one line of text (None for an empty line)."""
    line = line.split(";", 1)[0].split("//", 1)[0].strip()
    if not line:
        return None
    coissue = line.startswith("+")
    if coissue:
        line = line[1:].strip()
    word, _, rest = line.partition(" ")
    operands = _split_operands(rest)
    if word == "comment":
        ins = Instr("comment", OP_COMMENT)
        ins.comment = [int(o, 16) for o in operands]
        return ins
    parts = word.split("_")
    base = parts[0]
    mods = parts[1:]
    ctrl = 0
    if base in ("texld", "texldp", "texldb"):
        ctrl = {"texld": 0, "texldp": 1, "texldb": 2}[base]
        base = "tex"
    elif base == "texcrd":
        base = "texcoord"
    if base == "dcl":
        ins = Instr("dcl", 31)
        dst = _parse_dst(operands[0], version, 0, 0)
        usage, index, stype = 0, 0, 0
        if mods:
            m = mods[0]
            if m in ("2d", "cube", "volume"):
                stype = {"2d": 2, "cube": 3, "volume": 4}[m]
            else:
                name = m.rstrip("0123456789")
                digits = m[len(name):]
                if name not in USAGES:
                    raise AsmError("unknown usage '%s'" % m)
                usage = USAGES.index(name)
                index = int(digits) if digits else 0
        ins.usage = (usage, index, stype, 0x80000000 | usage | index << 16 | stype << 27)
        ins.dst = dst
        return ins
    if base in ("def", "defi", "defb"):
        op = OP_BY_NAME[base]
        ins = Instr(base, op.code)
        ins.dst = _parse_dst(operands[0], version, 0, 0)
        if base == "def":
            ins.values = [_number_bits(v) for v in operands[1:5]]
        elif base == "defi":
            ins.values = [int(v, 0) & 0xFFFFFFFF for v in operands[1:5]]
        else:
            v = operands[1].strip().lower()
            ins.values = [1 if v == "true" else 0 if v == "false" else int(v, 0)]
        if len(ins.values) != (1 if base == "defb" else 4):
            raise AsmError("%s needs its values" % base)
        return ins
    op = OP_BY_NAME.get(base)
    if op is None:
        raise AsmError("unknown instruction '%s'" % word)
    ins = Instr(base, op.code)
    ins.ctrl = ctrl
    ins.coissue = coissue
    dmod, shift = 0, 0
    for m in mods:
        if m == "sat":
            dmod |= 1
        elif m == "pp":
            dmod |= 2
        elif m == "centroid":
            dmod |= 4
        elif m == "dmod8":
            dmod |= 8
        elif m.startswith("ctrl") and m[4:].isdigit():
            ctrl = int(m[4:])
        elif m.startswith("shift") and m[5:].isdigit():
            shift = int(m[5:])
        elif "_" + m in SHIFTS.values():
            shift = [k for k, v in SHIFTS.items() if v == "_" + m][0]
        else:
            raise AsmError("unknown modifier '_%s'" % m)
    sig = signature(op, version)
    if len(operands) != len(sig):
        raise AsmError("%s takes %d operands, got %d" % (base, len(sig), len(operands)))
    for kind, o in zip(sig, operands):
        if kind == "d":
            ins.dst = _parse_dst(o, version, dmod, shift)
        else:
            ins.srcs.append(_parse_src(o, version))
    if ins.dst is None and (dmod or shift):
        raise AsmError("modifiers without a destination")
    return ins


def parse(text):
    """(version, instrs) of a program text."""
    version = None
    instrs = []
    for raw in text.splitlines():
        line = raw.split(";", 1)[0].split("//", 1)[0].strip()
        if not line:
            continue
        if version is None:
            if line[:3] not in ("vs_", "ps_") or line.count("_") != 2:
                raise AsmError("first line must be the version, got '%s'" % line)
            version = line
            continue
        instrs.append(parse_line(line, version))
    if version is None:
        raise AsmError("no version line")
    return version, instrs


def assemble(text):
    """Tokens of a program text."""
    version, instrs = parse(text)
    return encode(version, instrs)


# ---- The structural checker ---------------------------------------------------------------------------

LIMITS = {
    "vs_1_1": dict(temps=12, slots=128),
    "vs_2_0": dict(temps=12, slots=256),
    "ps_1_1": dict(temps=2, tex=4, arith=8, consts=8, texregs=4),
    "ps_1_2": dict(temps=2, tex=4, arith=8, consts=8, texregs=4),
    "ps_1_3": dict(temps=2, tex=4, arith=8, consts=8, texregs=4),
    "ps_1_4": dict(temps=6, tex=6, arith=8, consts=8, texregs=6),
    "ps_2_0": dict(temps=12, tex=32, arith=64, consts=32, texregs=8),
}


class CheckError(Exception):
    pass


def _fail(msg):
    raise CheckError(msg)


def check(tokens, dialect=9, max_vs=(2, 0), max_ps=(2, 0), vs_constants=256):
    """Decodes and checks a stream; returns (version, instrs) or raises
    DecodeError / CheckError with the reason."""
    version, instrs = decode(tokens, dialect)
    if version not in VERSIONS:
        _fail("version %s not offered" % version)
    kind, major, minor = version.split("_")
    limit = max_vs if kind == "vs" else max_ps
    if (int(major), int(minor)) > tuple(limit):
        _fail("version %s above the device's" % version)
    if dialect == 8 and version not in ("vs_1_1",) + PS1X:
        _fail("version %s in a Direct3D 8 stream" % version)
    _Checker(version, instrs, dialect, vs_constants).run()
    return version, instrs


class _Checker:
    def __init__(self, version, instrs, dialect, vs_constants):
        self.v = version
        self.instrs = [i for i in instrs if i.name != "comment"]
        self.dialect = dialect
        self.vs = version.startswith("vs")
        self.ps1 = version in PS1
        self.ps14 = version == "ps_1_4"
        self.ps20 = version == "ps_2_0"
        self.vsconst = vs_constants
        self.lim = LIMITS[version]
        self._tex14_targets = set()

    def run(self):
        v = self.v
        body_started = False
        slots_used = 0
        tex_count, arith_count = 0, 0
        phase = 0
        phase_seen = False
        tex_section = True
        defined = set()
        declared_inputs = {}
        declared_t, declared_v, declared_s = set(), set(), {}
        written = set()          # ps registers written (r, t)
        tex_written = {}         # ps_1_1-1_3: t register -> instruction
        pad_chain = []           # expected texm follow-ups
        depth_if = depth_loop = 0
        in_sub = False
        labels, calls = set(), []
        main_done = False
        pos_written = 0
        oc0_written = False
        r_written_1x = set()
        phase1_written = set()
        prev = None
        for idx, ins in enumerate(self.instrs):
            op = OP_BY_NAME[ins.name]
            name = ins.name
            if v not in op.versions:
                _fail("%s not offered in %s" % (name, v))
            if ins.predicated:
                _fail("predication not offered")
            if ins.ctrl != 0 and not (name == "tex" and self.ps20 and ins.ctrl in (1, 2)):
                _fail("%s with controls %d" % (name, ins.ctrl))
            if ins.coissue and (not (self.ps1 or self.ps14) or name in TEX_OPS or name in DECL_OPS or
                                name == "phase" or prev is None or prev.coissue or prev.name in TEX_OPS or
                                prev.name in DECL_OPS or prev.name == "phase" or prev.name == "nop"):
                _fail("co-issue of %s" % name)
            if ins.coissue:
                self._check_coissue(prev, ins)
            prev = ins
            # declarations first
            if name in DECL_OPS:
                if body_started:
                    _fail("%s after an instruction" % name)
                if name == "dcl":
                    self._check_dcl(ins, declared_inputs, declared_t, declared_v, declared_s)
                else:
                    self._check_def(ins, defined)
                continue
            body_started = True
            if main_done and name != "label" and not in_sub:
                _fail("code after the main program's ret")
            # slots
            if self.vs:
                slots_used += slots(name, v)
                if slots_used > self.lim["slots"]:
                    _fail("more than %d instruction slots" % self.lim["slots"])
            # flow control
            if name in FLOW_OPS:
                if name == "label":
                    if depth_if or depth_loop or in_sub or not main_done:
                        _fail("label before the main program's ret or inside a block")
                    n = self._label_num(ins.srcs[0])
                    if n in labels:
                        _fail("label l%d twice" % n)
                    labels.add(n)
                    in_sub = True
                    continue
                if name == "ret":
                    if depth_if or depth_loop:
                        _fail("ret inside a block")
                    if in_sub:
                        in_sub = False
                    else:
                        main_done = True
                    continue
                if name in ("call", "callnz"):
                    if in_sub:
                        _fail("call inside a subroutine (nesting 1)")
                    calls.append(self._label_num(ins.srcs[0]))
                    if name == "callnz":
                        self._check_bool(ins.srcs[1])
                    continue
                if name in ("loop", "rep"):
                    if depth_loop >= 1:
                        _fail("loops nest deeper than 1")
                    if in_sub and name == "loop":
                        _fail("loop in a subroutine")
                    depth_loop += 1
                    if name == "loop":
                        s0, s1 = ins.srcs
                        if s0.type != R_LOOP or s0.num != 0 or s0.swizzle != 0xE4 or s0.smod:
                            _fail("loop needs aL")
                        self._check_int(s1)
                    else:
                        self._check_int(ins.srcs[0])
                    self._loop_kinds = getattr(self, "_loop_kinds", []) + [name]
                    continue
                if name in ("endloop", "endrep"):
                    kinds = getattr(self, "_loop_kinds", [])
                    if not kinds or kinds[-1] != name[3:]:
                        _fail("%s without its loop" % name)
                    kinds.pop()
                    depth_loop -= 1
                    continue
                if name == "if":
                    depth_if += 1
                    if depth_if > 16:
                        _fail("if nests deeper than 16")
                    self._check_bool(ins.srcs[0])
                    self._else = getattr(self, "_else", []) + [False]
                    continue
                if name == "else":
                    if not depth_if or self._else[-1]:
                        _fail("else without if")
                    self._else[-1] = True
                    continue
                if name == "endif":
                    if not depth_if:
                        _fail("endif without if")
                    depth_if -= 1
                    self._else.pop()
                    continue
            if name == "phase":
                if phase_seen:
                    _fail("second phase")
                phase_seen = True
                phase = 1
                tex_section = True
                tex_count = arith_count = 0
                continue
            is_tex = name in TEX_OPS
            if self.ps1 or self.ps14:
                if is_tex:
                    if not tex_section:
                        _fail("texture instruction %s after arithmetic" % name)
                    tex_count += 1
                    if tex_count > self.lim["tex"]:
                        _fail("more than %d texture instructions" % self.lim["tex"])
                else:
                    tex_section = False
                    if not ins.coissue:
                        arith_count += slots(name, v)
                        if arith_count > self.lim["arith"]:
                            _fail("more than %d arithmetic instructions" % self.lim["arith"])
            elif self.ps20:
                if is_tex:
                    tex_count += 1
                    if tex_count > self.lim["tex"]:
                        _fail("more than 32 texture instructions")
                else:
                    arith_count += slots(name, v)
                    if arith_count > self.lim["arith"]:
                        _fail("more than 64 arithmetic instructions")
            # operands
            if self.ps1 and is_tex:
                self._check_tex1x(ins, tex_written, pad_chain)
                continue
            if pad_chain:
                _fail("texm sequence not finished")
            if self.ps14 and is_tex:
                self._check_tex14(ins, phase, phase_seen, written, phase1_written)
                continue
            if self.ps20 and is_tex:
                self._check_tex20(ins, declared_t, declared_s, written)
                continue
            for s in ins.srcs:
                self._check_src(ins, s, declared_inputs, declared_t, declared_v, written, tex_written,
                                phase, phase_seen, depth_loop)
            self._check_dst(ins, ins.dst)
            self._check_operands(ins)
            d = ins.dst
            if d is not None:
                if d.type == R_RASTOUT and d.num == 0:
                    pos_written |= d.mask
                if d.type == R_COLOROUT:
                    oc0_written = True
                written.add((d.type, d.num))
                if self.ps14 and not phase_seen:
                    phase1_written.add((d.type, d.num))
        if pad_chain:
            _fail("texm sequence not finished")
        if depth_if or depth_loop:
            _fail("block not closed")
        if in_sub:
            _fail("subroutine without ret")
        for c in calls:
            if c not in labels:
                _fail("call of a missing label l%d" % c)
        if self.vs and pos_written != 0xF:
            _fail("oPos not fully written")
        if (self.ps1 or self.ps14) and (R_TEMP, 0) not in written:
            _fail("r0 not written")
        if self.ps20 and not oc0_written:
            _fail("oC0 not written")
        return True

    def _label_num(self, s):
        if s.type != R_LABEL or s.num > 15 or s.smod or s.rel is not None:
            _fail("bad label operand")
        return s.num

    def _check_bool(self, s):
        if s.type != R_CONSTBOOL or s.num > 15 or s.smod or s.rel is not None:
            _fail("bad boolean operand")

    def _check_int(self, s):
        if s.type != R_CONSTINT or s.num > 15 or s.smod or s.rel is not None:
            _fail("bad integer operand")

    def _check_coissue(self, first, second):
        if first.dst is None or second.dst is None:
            _fail("co-issue without destinations")
        masks = {first.dst.mask, second.dst.mask}
        if masks != {0x7, 0x8}:
            _fail("co-issued pair must write .rgb and .a")

    def _check_def(self, ins, defined):
        d = ins.dst
        want = {"def": R_CONST, "defi": R_CONSTINT, "defb": R_CONSTBOOL}[ins.name]
        if d.type != want or d.mask != 0xF or d.dmod or d.shift:
            _fail("bad %s register" % ins.name)
        top = (self.vsconst if self.vs else self.lim["consts"]) if want == R_CONST else 16
        if d.num >= top:
            _fail("%s register %d out of range" % (ins.name, d.num))
        if (want, d.num) in defined:
            _fail("register defined twice")
        defined.add((want, d.num))
        if ins.name == "defb" and ins.values[0] not in (0, 1):
            _fail("defb value")

    def _check_dcl(self, ins, inputs, dt, dv, ds):
        usage, index, stype, tok = ins.usage
        d = ins.dst
        if tok & 0x07F0FFE0 or not tok & 0x80000000:
            _fail("bad dcl usage token")
        if d.dmod or d.shift:
            _fail("dcl with modifiers")
        if self.vs:
            if self.dialect == 8:
                _fail("dcl in a Direct3D 8 vertex shader")
            if d.type != R_INPUT or d.num > 15 or stype != 0 or usage > 13:
                _fail("bad vertex dcl")
            if d.num in inputs:
                _fail("v%d declared twice" % d.num)
            if (usage, index) in inputs.values():
                _fail("usage declared twice")
            inputs[d.num] = (usage, index)
            return
        if d.type == R_SAMPLER:
            if d.num > 15 or stype not in (2, 3) or usage or index or d.mask != 0xF:
                _fail("bad sampler dcl" if stype != 4 else "volume samplers not offered")
            if d.num in ds:
                _fail("sampler declared twice")
            ds[d.num] = stype
        elif d.type == R_TEXTURE and d.num < 8 and stype == 0 and usage == 0 and index == 0:
            if d.num in dt:
                _fail("t declared twice")
            dt.add(d.num)
        elif d.type == R_INPUT and d.num < 2 and stype == 0 and usage == 0 and index == 0:
            if d.num in dv:
                _fail("v declared twice")
            dv.add(d.num)
        else:
            _fail("bad pixel dcl")

    def _check_dst(self, ins, d):
        if d is None:
            return
        v = self.v
        name = ins.name
        if d.mask == 0:
            _fail("empty write mask")
        if self.vs:
            if d.dmod or d.shift:
                _fail("destination modifiers in a vertex shader")
            if d.type == R_TEMP and d.num < 12:
                return
            if d.type == R_ADDR and d.num == 0:
                if v == "vs_1_1" and (name != "mov" or d.mask != 1):
                    _fail("a0 written other than by mov a0.x")
                if v == "vs_2_0" and name != "mova":
                    _fail("a0 written other than by mova")
                return
            if d.type == R_RASTOUT and d.num < 3:
                if d.num > 0 and d.mask != 1:
                    _fail("oFog/oPts take .x only")
                return
            if d.type == R_ATTROUT and d.num < 2:
                return
            if d.type == R_TEXCRDOUT and d.num < 8:
                return
            _fail("bad destination %s" % reg_name(d.type, d.num, False))
        # pixel
        if d.dmod & ~3:
            _fail("result modifier %d" % d.dmod)
        if d.shift not in SHIFT_VALUE:
            _fail("bad shift")
        if self.ps20:
            if d.shift:
                _fail("shifts not offered in ps_2_0")
            if d.type == R_TEMP and d.num < 12:
                return
            if d.type == R_COLOROUT and d.num == 0:
                return
            if d.type == R_DEPTHOUT and d.num == 0:
                if d.mask != 1 and d.mask != 0xF:
                    _fail("oDepth mask")
                return
            _fail("bad destination")
        if d.dmod & 2:
            _fail("_pp in ps_1_x")
        if self.ps14:
            if d.type != R_TEMP or d.num >= 6:
                _fail("bad destination")
            return
        if d.type == R_TEMP and d.num < 2:
            pass
        elif d.type == R_TEXTURE and d.num < 4:
            pass
        else:
            _fail("bad destination")
        if d.mask not in (0xF, 0x7, 0x8):
            _fail("ps_1_1-1_3 write masks are .rgba, .rgb or .a")

    def _check_src(self, ins, s, inputs, dt, dv, written, tex_written, phase, phase_seen, depth_loop):
        v = self.v
        pixel = not self.vs
        if s.rel is not None:
            if not self.vs or s.type != R_CONST:
                _fail("relative addressing of %s" % reg_name(s.type, s.num, pixel))
            rtype, rnum, comp = s.rel
            if v == "vs_1_1":
                pass
            elif rtype == R_LOOP:
                if rnum != 0 or depth_loop == 0:
                    _fail("aL outside a loop")
            elif rtype != R_ADDR or rnum != 0:
                _fail("bad address register")
        if self.vs:
            if s.smod not in (0, 1):
                _fail("source modifier %d in a vertex shader" % s.smod)
            if s.type == R_TEMP and s.num < 12:
                return
            if s.type == R_INPUT and s.num < 16:
                if self.dialect == 9 and s.num not in inputs:
                    _fail("v%d read without dcl" % s.num)
                return
            if s.type == R_CONST:
                if s.rel is None and s.num >= self.vsconst:
                    _fail("c%d past the constants" % s.num)
                if s.rel is not None and s.num >= self.vsconst:
                    _fail("relative base past the constants")
                return
            _fail("bad source %s" % reg_name(s.type, s.num, False))
        # pixel
        allowed = {0, 1}
        if self.ps1:
            allowed = {0, 1, 2, 3, 4, 5, 6}
        elif self.ps14:
            allowed = {0, 1, 2, 3, 4, 5, 6, 7, 8}
        if s.smod not in allowed:
            _fail("source modifier %d" % s.smod)
        if self.ps1 or self.ps14:
            if s.swizzle not in self._ps1_swizzles():
                _fail("swizzle in ps_1_x")
        if s.type == R_CONST:
            if s.num >= self.lim["consts"]:
                _fail("c%d past the constants" % s.num)
            return
        if s.type == R_TEMP and s.num < self.lim["temps"]:
            if (R_TEMP, s.num) not in written:
                _fail("r%d read before written" % s.num)
            return
        if s.type == R_INPUT and s.num < 2:
            if self.ps14 and phase_seen and phase == 0:
                _fail("v in phase 1")
            if self.ps14 and not phase_seen and self._has_phase():
                _fail("v in phase 1")
            if self.ps20 and s.num not in dv:
                _fail("v%d read without dcl" % s.num)
            return
        if s.type == R_TEXTURE and s.num < self.lim["texregs"]:
            if self.ps1:
                w = tex_written.get(s.num)
                if w is None and (R_TEXTURE, s.num) not in written:
                    _fail("t%d read before its texture instruction" % s.num)
                if w in ("texm3x2pad", "texm3x3pad", "texm3x2depth"):
                    _fail("t%d of a pad read" % s.num)
                return
            if self.ps20:
                if s.num not in dt:
                    _fail("t%d read without dcl" % s.num)
                return
            _fail("t read by arithmetic in ps_1_4")
        _fail("bad source %s" % reg_name(s.type, s.num, True))

    def _has_phase(self):
        return any(i.name == "phase" for i in self.instrs)

    def _ps1_swizzles(self):
        reps = {0x00, 0x55, 0xAA, 0xFF}
        if self.ps14:
            return reps | {0xE4}
        return {0xE4, 0xFF, 0xAA}

    def _check_operands(self, ins):
        name = ins.name
        d = ins.dst
        if name in ("rcp", "rsq", "exp", "log", "expp", "logp", "pow") or name == "sincos":
            for s in ins.srcs[:2 if name == "pow" else 1]:
                if s.swizzle not in (0x00, 0x55, 0xAA, 0xFF):
                    _fail("%s needs a replicate swizzle" % name)
        if name == "sincos":
            if d.mask not in (1, 2, 3) or d.type != R_TEMP:
                _fail("sincos writes .x, .y or .xy of a temporary")
            for s in ins.srcs[1:]:
                if s.type != R_CONST or s.rel is not None or s.smod:
                    _fail("sincos constants")
        if name == "frc" and self.v == "vs_1_1" and d.mask not in (2, 3):
            _fail("vs_1_1 frc writes .y or .xy")
        if name in ("m4x3", "m3x3") and d.mask != 7:
            _fail("%s writes .xyz" % name)
        if name == "m3x2" and d.mask != 3:
            _fail("m3x2 writes .xy")
        if name in ("m4x4", "m3x4") and d.mask != 0xF:
            _fail("%s writes .xyzw" % name)
        if name.startswith("m") and name[1:2].isdigit():
            m = ins.srcs[1]
            if m.type != R_CONST or m.smod or m.swizzle != 0xE4:
                _fail("matrix operand must be a constant")
            if d.type == R_TEMP and ins.srcs[0].type == R_TEMP and ins.srcs[0].num == d.num:
                _fail("matrix destination and source are the same register")
            rows = int(name[3])
            if m.rel is None and m.num + rows > (self.vsconst if self.vs else self.lim["consts"]):
                _fail("matrix rows past the constants")
        if name == "crs":
            if d.mask & 8 or d.type != R_TEMP:
                _fail("crs writes .xyz of a temporary")
            for s in ins.srcs:
                if s.type == R_TEMP and s.num == d.num:
                    _fail("crs destination is a source")
        if name == "nrm" and d.type != R_TEMP and not self.vs:
            _fail("nrm writes a temporary")
        if name == "sgn":
            for s in ins.srcs[1:]:
                if s.type != R_TEMP:
                    _fail("sgn scratch registers")
        if name == "lit" or name == "dst" or name == "lrp":
            pass
        if name == "mova" and (d.type != R_ADDR or d.num != 0):
            _fail("mova writes a0")
        if name == "cnd" and self.ps1:
            s0 = ins.srcs[0]
            if s0.type != R_TEMP or s0.num != 0 or s0.swizzle != 0xFF or s0.smod:
                _fail("cnd in ps_1_1-1_3 tests r0.a")
        if name == "bem":
            if d.mask != 3 or d.shift or d.dmod:
                _fail("bem writes .rg")
        if name == "dp2add":
            s2 = ins.srcs[2]
            if s2.swizzle not in (0x00, 0x55, 0xAA, 0xFF):
                _fail("dp2add needs a replicate swizzle on its third source")
        if d is not None and d.type == R_DEPTHOUT:
            s0 = ins.srcs[0] if ins.srcs else None
            if name != "mov" or s0 is None or s0.swizzle not in (0x00, 0x55, 0xAA, 0xFF):
                _fail("oDepth takes a mov of one component")

    def _check_tex1x(self, ins, tex_written, chain):
        name = ins.name
        d = ins.dst
        if d.type != R_TEXTURE or d.num >= 4 or d.mask != 0xF or d.dmod or d.shift:
            _fail("texture instructions write a whole t register")
        n = d.num
        if name == "texkill":
            if chain:
                _fail("texm sequence interrupted")
            return
        if n in tex_written:
            _fail("t%d written twice" % n)
        src = ins.srcs[0] if ins.srcs else None
        if src is not None:
            if src.type != R_TEXTURE or src.num >= n or src.swizzle != 0xE4 or src.smod not in (0, 4):
                _fail("%s source must be an earlier t register" % name)
            if src.smod == 4 and name in ("texbem", "texbeml", "texreg2ar", "texreg2gb", "texreg2rgb"):
                _fail("%s source modifier" % name)
            w = tex_written.get(src.num)
            if w is None or w in ("texm3x2pad", "texm3x3pad", "texm3x2depth"):
                _fail("%s reads t%d that holds no texel" % (name, src.num))
        if len(ins.srcs) > 1:
            c = ins.srcs[1]
            if c.type != R_CONST or c.num >= 8 or c.smod or c.swizzle != 0xE4:
                _fail("texm3x3spec eye constant")
        if chain:
            want, base, srcnum, smod = chain[0]
            if name not in want or n != base or src is None or src.num != srcnum or src.smod != smod:
                _fail("texm sequence broken at %s" % name)
            chain.pop(0)
        elif name == "texm3x2pad":
            chain.append((("texm3x2tex", "texm3x2depth"), n + 1, src.num, src.smod))
        elif name == "texm3x3pad":
            chain.append((("texm3x3pad",), n + 1, src.num, src.smod))
            chain.append((("texm3x3tex", "texm3x3spec", "texm3x3vspec", "texm3x3"), n + 2, src.num, src.smod))
        elif name in ("texm3x2tex", "texm3x2depth", "texm3x3tex", "texm3x3spec", "texm3x3vspec", "texm3x3"):
            _fail("%s without its pads" % name)
        tex_written[n] = name

    def _check_tex14(self, ins, phase, phase_seen, written, phase1_written):
        name = ins.name
        d = ins.dst
        if name == "texkill":
            if d.type == R_TEMP and d.num < 6:
                if (R_TEMP, d.num) not in written:
                    _fail("texkill of an unwritten register")
            elif not (d.type == R_TEXTURE and d.num < 6):
                _fail("texkill operand")
            if d.dmod or d.shift or d.mask != 0xF:
                _fail("texkill mask")
            return
        if d.type != R_TEMP or d.num >= 6 or d.dmod or d.shift:
            _fail("ps_1_4 texture instructions write r0-r5")
        if name == "texdepth":
            if d.num != 5 or (self._has_phase() and not phase_seen):
                _fail("texdepth writes r5 in the last phase")
            if (R_TEMP, 5) not in written:
                _fail("r5 read before written")
            return
        key = (phase_seen, d.num)
        if key in self._tex14_targets:
            _fail("r%d target of two texture instructions in a phase" % d.num)
        self._tex14_targets.add(key)
        s = ins.srcs[0]
        second = phase_seen
        if s.type == R_TEXTURE:
            if s.num >= 6:
                _fail("t%d" % s.num)
            if s.swizzle not in (0xE4, 0xA4, 0xF4) or s.smod not in (0, 9, 10):
                _fail("%s source" % name)
            if s.smod == 9 and (s.swizzle not in (0xE4, 0xA4)):
                _fail("_dz needs .xyz")
            if s.smod == 10 and s.swizzle not in (0xE4, 0xF4):
                _fail("_dw needs .xyw")
        elif s.type == R_TEMP and name == "tex":
            if not second:
                _fail("texld from r in phase 1")
            if (R_TEMP, s.num) not in phase1_written:
                _fail("texld from r%d not written in phase 1" % s.num)
            if s.smod not in (0, 9) or s.swizzle not in (0xE4, 0xA4):
                _fail("texld r source")
        else:
            _fail("%s source" % name)
        if name == "texcoord":
            if d.mask not in (0x7, 0x3, 0xF) or s.smod == 10 and d.mask == 0xF:
                _fail("texcrd write mask")
        elif d.mask != 0xF:
            _fail("texld writes all of r%d" % d.num)
        written.add((R_TEMP, d.num))
        if not second:
            phase1_written.add((R_TEMP, d.num))

    def _check_tex20(self, ins, dt, ds, written):
        d = ins.dst
        if ins.name == "texkill":
            if d.type == R_TEMP and d.num < 12:
                if (R_TEMP, d.num) not in written:
                    _fail("texkill of an unwritten register")
            elif d.type == R_TEXTURE and d.num < 8:
                if d.num not in dt:
                    _fail("texkill of an undeclared t")
            else:
                _fail("texkill operand")
            if d.dmod or d.shift or d.mask != 0xF:
                _fail("texkill mask")
            return
        if d.type != R_TEMP or d.num >= 12 or d.mask != 0xF or d.shift or d.dmod & ~2:
            _fail("texld writes a whole temporary")
        c, s = ins.srcs
        if c.smod or c.swizzle != 0xE4 or c.rel is not None:
            _fail("texld coordinate")
        if c.type == R_TEXTURE and c.num < 8:
            if c.num not in dt:
                _fail("t%d read without dcl" % c.num)
        elif c.type == R_TEMP and c.num < 12:
            if (R_TEMP, c.num) not in written:
                _fail("r%d read before written" % c.num)
        else:
            _fail("texld coordinate register")
        if s.type != R_SAMPLER or s.num > 15 or s.smod or s.swizzle != 0xE4 or s.num not in ds:
            _fail("texld sampler")
        written.add((R_TEMP, d.num))


# ---- The interpreter ------------------------------------------------------------------------------------
#
# Values are numpy arrays of shape (lanes, 4): the value in float64, a bound
# of the error a float32 implementation may have made on it, and a mark for
# values that are not determined (they depend on which side of a threshold
# a rounding falls, or on a non-finite intermediate). Basic arithmetic may
# err by 2^-20 relative at each step, exp, log, pow and sincos by 2^-10.

try:
    import numpy as np
except ImportError:   # the assembler, disassembler and checker need no numpy
    np = None

U = 2.0 ** -20
T = 2.0 ** -10
INF = float("inf")


class Val:
    __slots__ = ("v", "e", "b")

    def __init__(self, v, e=None, b=None):
        self.v = v
        self.e = np.zeros_like(v) if e is None else e
        self.b = np.zeros(v.shape, bool) if b is None else b

    def copy(self):
        return Val(self.v.copy(), self.e.copy(), self.b.copy())

    @staticmethod
    def const(lanes, values, err=0.0):
        v = np.tile(np.asarray(values, float), (lanes, 1))
        return Val(v, np.full(v.shape, err))


def _rep(x, k=0):
    """Column k of a value, repeated over four components."""
    return Val(np.repeat(x.v[:, k:k + 1], 4, 1), np.repeat(x.e[:, k:k + 1], 4, 1), np.repeat(x.b[:, k:k + 1], 4, 1))


def _nonfinite(*xs):
    out = None
    for x in xs:
        m = ~np.isfinite(x.v)
        out = m if out is None else out | m
    return out


def _with(v, e, b, *inputs):
    with np.errstate(all="ignore"):
        if inputs:
            b = b | _nonfinite(*inputs)
        e = np.where(np.isfinite(e), e, 0.0)
        b = b | ~np.isfinite(v)
    return Val(v, e, b)


def _add(a, b):
    with np.errstate(all="ignore"):
        v = a.v + b.v
        e = (a.e + b.e) * (1 + U) + U * np.abs(v)
    return _with(v, e, a.b | b.b, a, b)


def _neg(a):
    return Val(-a.v, a.e.copy(), a.b.copy())


def _sub(a, b):
    return _add(a, _neg(b))


def _mul(a, b):
    with np.errstate(all="ignore"):
        v = a.v * b.v
        e = a.e * np.abs(b.v) + b.e * np.abs(a.v) + a.e * b.e + U * np.abs(v)
    return _with(v, e, a.b | b.b, a, b)


def _scale(a, k):
    return Val(a.v * k, a.e * abs(k), a.b.copy())


def _dot(a, b, n):
    with np.errstate(all="ignore"):
        p = a.v[:, :n] * b.v[:, :n]
        v = p.sum(1)
        e = (a.e[:, :n] * np.abs(b.v[:, :n]) + b.e[:, :n] * np.abs(a.v[:, :n]) + a.e[:, :n] * b.e[:, :n]).sum(1)
        e = e + U * np.abs(p).sum(1) + U * np.abs(v)
        bad = (a.b[:, :n] | b.b[:, :n]).any(1) | (~np.isfinite(a.v[:, :n]) | ~np.isfinite(b.v[:, :n])).any(1)
    v4 = np.repeat(v[:, None], 4, 1)
    return _with(v4, np.repeat(e[:, None], 4, 1), np.repeat(bad[:, None], 4, 1))


def _select(cond, fragile, x, y):
    """Per component: x where cond, else y; `fragile` marks undecided conditions."""
    return Val(np.where(cond, x.v, y.v), np.where(cond, x.e, y.e), np.where(cond, x.b, y.b) | fragile)


def _threshold_fragile(x, t):
    """Whether x may lie on either side of t."""
    return (np.abs(x.v - t) <= x.e) & (x.e > 0) | x.b | ~np.isfinite(x.v)


def _clamp(a, lo, hi):
    return Val(np.clip(a.v, lo, hi), a.e.copy(), a.b.copy())


def _min(a, b, take_min=True):
    with np.errstate(all="ignore"):
        v = np.minimum(a.v, b.v) if take_min else np.maximum(a.v, b.v)
        d = np.abs(a.v - b.v)
        e = np.maximum(a.e, b.e) + np.where(d <= a.e + b.e, d, 0.0)
    return Val(v, np.where(np.isfinite(e), e, 0.0), a.b | b.b | np.isnan(v))


def _cmp_lt(a, b, ge):
    with np.errstate(all="ignore"):
        d = a.v - b.v
        fr = (np.abs(d) <= a.e + b.e) & (a.e + b.e > 0) | a.b | b.b | np.isnan(d)
        v = np.where(d >= 0, 1.0, 0.0) if ge else np.where(d < 0, 1.0, 0.0)
    return Val(v, np.zeros_like(v), fr)


def _rcp(x):
    with np.errstate(all="ignore"):
        ax = np.abs(x.v)
        exact0 = (x.v == 0) & (x.e == 0)
        v = np.where(exact0, INF, 1.0 / np.where(exact0, 1.0, x.v))
        e = np.where(exact0, 0.0, x.e / (ax * np.maximum(ax - x.e, 1e-300)) + U * np.abs(v))
        fr = x.b | (~exact0 & (ax <= x.e)) | ~np.isfinite(x.v) | (~exact0 & ~np.isfinite(v))
    return Val(v, np.where(np.isfinite(e), e, 0.0), fr)


def _rsq(x):
    with np.errstate(all="ignore"):
        w = np.abs(x.v)
        exact0 = (w == 0) & (x.e == 0)
        v = np.where(exact0, INF, 1.0 / np.sqrt(np.where(exact0, 1.0, w)))
        e = np.where(exact0, 0.0, 0.5 * x.e * np.maximum(w - x.e, 1e-300) ** -1.5 + U * np.abs(v))
        fr = x.b | (~exact0 & (w <= x.e)) | ~np.isfinite(x.v) | (~exact0 & ~np.isfinite(v))
    return Val(v, np.where(np.isfinite(e), e, 0.0), fr)


def _exp2(x):
    with np.errstate(all="ignore"):
        v = np.power(2.0, x.v)
        e = v * (np.power(2.0, x.e) - 1) + T * v
        fr = x.b | ~np.isfinite(x.v) | ~np.isfinite(v) | (v < 1e-30) & (v > 0)
    return Val(v, np.where(np.isfinite(e), e, 0.0), fr)


def _log2(x):
    with np.errstate(all="ignore"):
        w = np.abs(x.v)
        exact0 = (w == 0) & (x.e == 0)
        v = np.where(exact0, -INF, np.log2(np.where(exact0, 1.0, w)))
        e = np.where(exact0, 0.0, np.log2(w / np.maximum(w - x.e, 1e-300)) + T * np.maximum(1.0, np.abs(v)))
        fr = x.b | (~exact0 & (w <= x.e)) | ~np.isfinite(x.v) | (~exact0 & (w < 1e-30))
    return Val(v, np.where(np.isfinite(e), e, 0.0), fr)


def _pow(a, p):
    with np.errstate(all="ignore"):
        w = np.abs(a.v)
        v = np.power(w, p.v)
        lw = np.log(np.maximum(w, 1e-300))
        e = np.abs(v) * (np.abs(p.v) * a.e / np.maximum(w - a.e, 1e-300) + np.abs(lw) * p.e) * 1.01 + T * np.abs(v)
        zero = (w == 0) & (a.e == 0)
        fr = a.b | p.b | (w <= a.e) & ~zero | zero & (p.v <= 0) | ~np.isfinite(v) | ~np.isfinite(a.v) | \
            ~np.isfinite(p.v) | (v > 0) & (v < 1e-30)
    return Val(np.where(zero & (p.v > 0), 0.0, v), np.where(np.isfinite(e), e, 0.0), fr)


def _floor_fragile(x, offset=0.0):
    """floor(x + offset) and whether a rounding may move it."""
    with np.errstate(all="ignore"):
        y = x.v + offset
        f = np.floor(y)
        dist = np.minimum(y - f, f + 1 - y)
        fr = x.b | ~np.isfinite(x.v) | ((dist <= x.e) & (x.e > 0)) | (np.abs(y) > 1e7)
    return f, fr


class Killed(Exception):
    pass


class Machine:
    """Runs one decoded program over `lanes` vertices or pixels."""

    def __init__(self, version, instrs, env, lanes):
        self.version = version
        self.vs = version.startswith("vs")
        self.ps1 = version in PS1
        self.ps14 = version == "ps_1_4"
        self.ps1x = version in PS1X
        self.lanes = lanes
        self.env = env
        self.instrs = [i for i in instrs if i.name not in ("comment",)]
        n = lanes
        self.regs = {}
        self.a0 = np.zeros((n, 4))
        self.a0bad = np.zeros((n, 4), bool)
        self.aL = 0
        self.killed = np.zeros(n, bool)
        self.kill_fragile = np.zeros(n, bool)
        self.defs = {}
        for ins in self.instrs:
            if ins.name == "def":
                self.defs[(R_CONST, ins.dst.num)] = [_f32(b) for b in ins.values]
            elif ins.name == "defi":
                self.defs[(R_CONSTINT, ins.dst.num)] = [b - (1 << 32) if b & 0x80000000 else b for b in ins.values]
            elif ins.name == "defb":
                self.defs[(R_CONSTBOOL, ins.dst.num)] = ins.values[0] != 0
        self.tex_regs = {}      # ps_1_1-1_3 t registers
        self.texm = {}          # texm sequence state
        if self.vs:
            for name, default in (("oPos", (0, 0, 0, 1)), ("oD0", (1, 1, 1, 1)), ("oD1", (1, 1, 1, 1)),
                                  ("oFog", (1, 1, 1, 1)), ("oPts", (0, 0, 0, 0))):
                self.regs[name] = Val.const(n, default)
            for k in range(8):
                self.regs["oT%d" % k] = Val.const(n, (0, 0, 0, 1))
        else:
            self.regs["oC0"] = Val.const(n, (0, 0, 0, 0))

    def snapshot(self):
        m = Machine.__new__(Machine)
        m.__dict__.update(self.__dict__)
        m.regs = {k: v.copy() for k, v in self.regs.items()}
        m.tex_regs = {k: v.copy() for k, v in self.tex_regs.items()}
        m.texm = dict(self.texm)
        m.a0 = self.a0.copy()
        m.a0bad = self.a0bad.copy()
        m.killed = self.killed.copy()
        m.kill_fragile = self.kill_fragile.copy()
        return m

    # -- registers
    def _key(self, rtype, num):
        return reg_name(rtype, num, not self.vs)

    def const_row(self, index, lanes_index=None):
        """Constant register values; `index` an int or per-lane ints."""
        consts = self.env["consts"]
        n = self.lanes
        if lanes_index is None:
            if (R_CONST, index) in self.defs:
                return Val.const(n, self.defs[(R_CONST, index)])
            if 0 <= index < len(consts):
                return Val.const(n, consts[index])
            return Val.const(n, (0, 0, 0, 0))
        v = np.zeros((n, 4))
        for lane in range(n):
            i = int(lanes_index[lane])
            if (R_CONST, i) in self.defs:
                v[lane] = self.defs[(R_CONST, i)]
            elif 0 <= i < len(consts):
                v[lane] = consts[i]
        return Val(v)

    def read_raw(self, s, row=0):
        n = self.lanes
        t = s.type
        if t == R_CONST:
            if s.rel is None:
                x = self.const_row(s.num + row)
            else:
                rtype, _, comp = s.rel
                if rtype == R_LOOP:
                    x = self.const_row(None, np.full(n, self.aL + s.num + row))
                else:
                    x = self.const_row(None, self.a0[:, comp] + s.num + row)
                    x.b |= self.a0bad[:, comp:comp + 1]
            if self.ps1x:
                x = _clamp(x, -1.0, 1.0)
            return x
        if t == R_TEMP:
            return self.regs.get(self._key(t, s.num), Val.const(n, (0, 0, 0, 0))).copy()
        if t == R_INPUT:
            if self.vs:
                lanes = self.env["inputs"].get(s.num)
                if lanes is None:   # an input the stream lacks reads (0, 0, 0, 1)
                    return Val.const(n, (0, 0, 0, 1))
                return Val(np.array(lanes, float).reshape(n, 4).copy())
            c = np.array(self.env["colors"][s.num], float).reshape(n, 4)
            return Val(c.copy(), np.full(c.shape, 2.0 ** -22))
        if t == R_TEXTURE:
            if self.ps1:
                if s.num in self.tex_regs:
                    return self.tex_regs[s.num].copy()
                return self.regs.get(self._key(t, s.num), Val.const(n, (0, 0, 0, 0))).copy()
            return self.texcoord(s.num)
        if t == R_CONSTINT:
            return Val.const(n, self.int_const(s.num))
        raise ValueError("cannot read %s" % reg_name(t, s.num, not self.vs))

    def texcoord(self, k):
        return Val(np.array(self.env["texcoords"][k], float).reshape(self.lanes, 4).copy())

    def int_const(self, k):
        if (R_CONSTINT, k) in self.defs:
            return self.defs[(R_CONSTINT, k)]
        return self.env.get("ints", [[0, 0, 0, 0]] * 16)[k]

    def bool_const(self, k):
        if (R_CONSTBOOL, k) in self.defs:
            return self.defs[(R_CONSTBOOL, k)]
        return bool(self.env.get("bools", [0] * 16)[k])

    def read(self, s, row=0):
        x = self.read_raw(s, row)
        idx = [(s.swizzle >> (2 * k)) & 3 for k in range(4)]
        x = Val(x.v[:, idx], x.e[:, idx], x.b[:, idx])
        m = s.smod
        if m in (1,):
            x = _neg(x)
        elif m in (2, 3):
            x = _add(x, Val.const(self.lanes, (-0.5,) * 4))
        elif m in (4, 5):
            x = _add(_scale(x, 2.0), Val.const(self.lanes, (-1.0,) * 4))
        elif m == 6:
            x = _add(_neg(x), Val.const(self.lanes, (1.0,) * 4))
        elif m in (7, 8):
            x = _scale(x, 2.0)
        elif m in (11, 12):
            x = Val(np.abs(x.v), x.e, x.b)
        if m in (3, 5, 8, 12):
            x = _neg(x)
        return x

    def write(self, d, x):
        if d.shift:
            x = _scale(x, 2.0 ** SHIFT_VALUE[d.shift])
        if d.dmod & 1:
            x = _clamp(x, 0.0, 1.0)
        if self.ps1x:
            x = _clamp(x, -8.0, 8.0)
        key = self._key(d.type, d.num)
        if d.type == R_TEXTURE and self.ps1:
            old = self.tex_regs.get(d.num)
        else:
            old = self.regs.get(key)
        if old is None:
            old = Val.const(self.lanes, (0, 0, 0, 0))
        m = np.array([bool(d.mask >> k & 1) for k in range(4)])
        new = Val(np.where(m, x.v, old.v), np.where(m, x.e, old.e), np.where(m, x.b, old.b))
        if d.type == R_TEXTURE and self.ps1:
            self.tex_regs[d.num] = new
        else:
            self.regs[key] = new

    # -- instructions
    def run(self):
        tree, subs = self._structure()
        self.subs = subs
        self._block(tree)
        return self

    def _structure(self):
        """Main body and subroutines as nested blocks."""
        body = [i for i in self.instrs if i.name not in DECL_OPS]
        pos = 0

        def block(stop):
            nonlocal pos
            out = []
            while pos < len(body):
                ins = body[pos]
                if ins.name in stop:
                    return out
                pos += 1
                if ins.name in ("loop", "rep"):
                    inner = block(("endloop", "endrep"))
                    pos += 1
                    out.append(("loop", ins, inner))
                elif ins.name == "if":
                    then = block(("else", "endif"))
                    other = []
                    if body[pos].name == "else":
                        pos += 1
                        other = block(("endif",))
                    pos += 1
                    out.append(("if", ins, then, other))
                elif ins.name in ("ret", "label"):
                    pos -= 1
                    return out
                else:
                    out.append(("op", ins))
            return out

        main = block(())
        subs = {}
        while pos < len(body):
            ins = body[pos]
            pos += 1
            if ins.name == "label":
                subs[ins.srcs[0].num] = block(())
            # ret
        return main, subs

    def _block(self, nodes):
        pending = None
        for node in nodes:
            if node[0] == "op":
                ins = node[1]
                if ins.coissue:
                    continue
                self.step(ins, nodes, node)
            elif node[0] == "loop":
                ins = node[1]
                if ins.name == "loop":
                    i = self.int_const(ins.srcs[1].num)
                    count, start, step = max(0, min(255, i[0])), i[1], i[2]
                    self.aL = start
                    for _ in range(count):
                        self._block(node[2])
                        self.aL += step
                else:
                    count = max(0, min(255, self.int_const(ins.srcs[0].num)[0]))
                    for _ in range(count):
                        self._block(node[2])
            elif node[0] == "if":
                ins = node[1]
                self._block(node[2] if self.bool_const(ins.srcs[0].num) else node[3])
        return pending

    def step(self, ins, nodes=None, node=None):
        """Runs one instruction (with its co-issued partner)."""
        partner = None
        if nodes is not None:
            k = nodes.index(node)
            if k + 1 < len(nodes) and nodes[k + 1][0] == "op" and nodes[k + 1][1].coissue:
                partner = nodes[k + 1][1]
        if partner is None:
            self._exec(ins)
            return
        r1 = self._compute(ins)
        r2 = self._compute(partner)
        if r1 is not None:
            self.write(ins.dst, r1)
        if r2 is not None:
            self.write(partner.dst, r2)

    def _exec(self, ins):
        name = ins.name
        if name in ("call", "callnz"):
            if name == "call" or self.bool_const(ins.srcs[1].num):
                self._block(self.subs[ins.srcs[0].num])
            return
        if name in ("nop", "phase", "ret"):
            return
        if name in TEX_OPS:
            self._tex(ins)
            return
        r = self._compute(ins)
        if r is None:
            return
        if ins.dst.type == R_ADDR and self.vs:
            m = np.array([bool(ins.dst.mask >> k & 1) for k in range(4)])
            if name == "mova":
                f, fr = _floor_fragile(r, 0.5)
            else:
                f, fr = _floor_fragile(r)
            self.a0 = np.where(m, f, self.a0)
            self.a0bad = np.where(m, fr, self.a0bad)
            return
        self.write(ins.dst, r)

    def _compute(self, ins):
        name = ins.name
        n = self.lanes
        src = ins.srcs
        if name in ("mov", "mova"):
            return self.read(src[0])
        if name == "add":
            return _add(self.read(src[0]), self.read(src[1]))
        if name == "sub":
            return _sub(self.read(src[0]), self.read(src[1]))
        if name == "mul":
            return _mul(self.read(src[0]), self.read(src[1]))
        if name == "mad":
            a, b, c = (self.read(s) for s in src)
            p = _mul(a, b)
            return _add(p, c)
        if name in ("dp3", "dp4"):
            return _dot(self.read(src[0]), self.read(src[1]), 3 if name == "dp3" else 4)
        if name == "dp2add":
            a, b, c = (self.read(s) for s in src)
            return _add(_dot(a, b, 2), _rep(c, 0))
        if name in ("min", "max"):
            return _min(self.read(src[0]), self.read(src[1]), name == "min")
        if name in ("slt", "sge"):
            return _cmp_lt(self.read(src[0]), self.read(src[1]), name == "sge")
        if name == "rcp":
            return _rcp(_rep(self.read(src[0])))
        if name == "rsq":
            return _rsq(_rep(self.read(src[0])))
        if name == "exp" or (name == "expp" and self.version != "vs_1_1"):
            return _exp2(_rep(self.read(src[0])))
        if name == "log" or (name == "logp" and self.version != "vs_1_1"):
            return _log2(_rep(self.read(src[0])))
        if name == "expp":
            s = _rep(self.read(src[0]))
            f, fr = _floor_fragile(s)
            fl = Val(f, np.zeros_like(f), fr)
            out = Val.const(n, (0, 0, 0, 1))
            x = _exp2(fl)
            x = Val(x.v, np.zeros_like(x.v), fr | s.b)   # 2^integer is exact
            y = Val(s.v - f, s.e + U * np.abs(s.v - f), fr | s.b)
            z = _exp2(s)
            return Val(np.stack([x.v[:, 0], y.v[:, 0], z.v[:, 0], out.v[:, 3]], 1),
                       np.stack([x.e[:, 0], y.e[:, 0], z.e[:, 0], out.e[:, 3]], 1),
                       np.stack([x.b[:, 0], y.b[:, 0], z.b[:, 0], out.b[:, 3]], 1))
        if name == "logp":
            s = _rep(self.read(src[0]))
            w = np.abs(s.v[:, 0])
            ew = s.e[:, 0]
            with np.errstate(all="ignore"):
                zero = (w == 0) & (ew == 0)
                ex = np.floor(np.log2(np.where(w > 0, w, 1.0)))
                # exact exponent from the bits of the float32
                ex = np.array([_exponent(float(x)) if x > 0 else 0 for x in w], float)
                mant = np.where(zero, 1.0, w / np.power(2.0, ex))
                near = np.minimum(np.abs(mant - 1.0), np.abs(2.0 - mant)) * np.power(2.0, ex)
                fr = s.b[:, 0] | ((near <= ew) & (ew > 0)) | (~zero & (w <= ew)) | ~np.isfinite(w) | \
                    (~zero & (w < 1e-30))
                z = _log2(s)
            xv = np.where(zero, -INF, ex)
            v = np.stack([xv, mant, z.v[:, 0], np.ones(n)], 1)
            e = np.stack([np.zeros(n), np.where(zero, 0.0, ew / np.power(2.0, ex) + U * mant), z.e[:, 0],
                          np.zeros(n)], 1)
            b = np.stack([fr, fr, z.b[:, 0], np.zeros(n, bool)], 1)
            return Val(v, np.where(np.isfinite(e), e, 0.0), b)
        if name == "frc":
            s = self.read(src[0])
            f, fr = _floor_fragile(s)
            return Val(s.v - f, s.e + U * np.abs(s.v - f), fr | s.b)
        if name == "lit":
            s = self.read(src[0])
            x, y, p = _rep(s, 0), _rep(s, 1), _rep(s, 3)
            p = _clamp(p, -127.9961, 127.9961)
            xpos = x.v > 0
            xfr = _threshold_fragile(x, 0.0)
            ypos = y.v > 0
            yfr = _threshold_fragile(y, 0.0)
            pw = _pow(y, p)
            zero = Val.const(n, (0, 0, 0, 0))
            ycomp = _select(xpos, xfr, x, zero)
            zcomp = _select(xpos & ypos, xfr | yfr & xpos, pw, zero)
            one = Val.const(n, (1, 1, 1, 1))
            return Val(np.stack([one.v[:, 0], ycomp.v[:, 0], zcomp.v[:, 0], one.v[:, 0]], 1),
                       np.stack([one.e[:, 0], ycomp.e[:, 0], zcomp.e[:, 0], one.e[:, 0]], 1),
                       np.stack([one.b[:, 0], ycomp.b[:, 0], zcomp.b[:, 0], one.b[:, 0]], 1))
        if name == "dst":
            a, b = self.read(src[0]), self.read(src[1])
            y = _mul(a, b)
            one = Val.const(n, (1, 1, 1, 1))
            return Val(np.stack([one.v[:, 0], y.v[:, 1], a.v[:, 2], b.v[:, 3]], 1),
                       np.stack([one.e[:, 0], y.e[:, 1], a.e[:, 2], b.e[:, 3]], 1),
                       np.stack([one.b[:, 0], y.b[:, 1], a.b[:, 2], b.b[:, 3]], 1))
        if name == "lrp":
            a, b, c = (self.read(s) for s in src)
            return _add(_mul(a, _sub(b, c)), c)
        if name in ("m4x4", "m4x3", "m3x4", "m3x3", "m3x2"):
            width = int(name[1])
            rows = int(name[3])
            a = self.read(src[0])
            out = Val.const(n, (0, 0, 0, 0))
            for r in range(rows):
                d = _dot(a, self.read(src[1], r), width)
                out.v[:, r], out.e[:, r], out.b[:, r] = d.v[:, 0], d.e[:, 0], d.b[:, 0]
            return out
        if name == "crs":
            a, b = self.read(src[0]), self.read(src[1])
            p1 = _mul(Val(a.v[:, [1, 2, 0, 3]], a.e[:, [1, 2, 0, 3]], a.b[:, [1, 2, 0, 3]]),
                      Val(b.v[:, [2, 0, 1, 3]], b.e[:, [2, 0, 1, 3]], b.b[:, [2, 0, 1, 3]]))
            p2 = _mul(Val(a.v[:, [2, 0, 1, 3]], a.e[:, [2, 0, 1, 3]], a.b[:, [2, 0, 1, 3]]),
                      Val(b.v[:, [1, 2, 0, 3]], b.e[:, [1, 2, 0, 3]], b.b[:, [1, 2, 0, 3]]))
            return _sub(p1, p2)
        if name == "nrm":
            a = self.read(src[0])
            d = _dot(a, a, 3)
            with np.errstate(all="ignore"):
                length = np.sqrt(d.v)
                el = np.sqrt(np.maximum(d.v + d.e, 0)) - np.sqrt(np.maximum(d.v - d.e, 0))
                v = a.v / length
                e = a.e / np.maximum(length - el, 1e-300) + np.abs(a.v) * el / np.maximum(
                    length * (length - el), 1e-300) + 4 * U * np.abs(v)
                fr = a.b | d.b | (length <= 2 * el) | (length < 1e-15)
            return _with(v, e, fr, a)
        if name == "abs":
            a = self.read(src[0])
            return Val(np.abs(a.v), a.e, a.b)
        if name == "sgn":
            a = self.read(src[0])
            fr = _threshold_fragile(a, 0.0) & ~((a.v == 0) & (a.e == 0))
            return Val(np.sign(a.v), np.zeros_like(a.v), fr)
        if name == "pow":
            return _pow(_rep(self.read(src[0])), _rep(self.read(src[1])))
        if name == "sincos":
            s = _rep(self.read(src[0]))
            with np.errstate(all="ignore"):
                c, sn = np.cos(s.v[:, 0]), np.sin(s.v[:, 0])
            e = s.e[:, 0] + T
            v = np.stack([c, sn, np.zeros(n), np.zeros(n)], 1)
            return _with(v, np.stack([e, e, np.zeros(n), np.zeros(n)], 1), s.b.copy(), s)
        if name == "cmp":
            a, b, c = (self.read(s) for s in src)
            fr = _threshold_fragile(a, 0.0)
            return _select(a.v >= 0, fr, b, c)
        if name == "cnd":
            a, b, c = (self.read(s) for s in src)
            fr = _threshold_fragile(a, 0.5)
            return _select(a.v > 0.5, fr, b, c)
        if name == "bem":
            a, b = self.read(src[0]), self.read(src[1])
            m = self.env["bump"][ins.dst.num]
            x = _add(a, _add(_scale(_rep(b, 0), m[0]), _scale(_rep(b, 1), m[2])))
            y = _add(a, _add(_scale(_rep(b, 0), m[1]), _scale(_rep(b, 1), m[3])))
            return Val(np.stack([x.v[:, 0], y.v[:, 1], x.v[:, 2], x.v[:, 3]], 1),
                       np.stack([x.e[:, 0], y.e[:, 1], x.e[:, 2], x.e[:, 3]], 1),
                       np.stack([x.b[:, 0], y.b[:, 1], x.b[:, 2], x.b[:, 3]], 1))
        if name in ("tex", "texcoord") and ins.srcs:
            return None
        raise ValueError("no interpretation of %s" % name)

    # -- texture instructions (pixel shaders)
    def texel(self, stage):
        t = self.env["textures"].get(str(stage)) or self.env["textures"].get(stage)
        n = self.lanes
        if t is None:
            return Val.const(n, (0, 0, 0, 1))
        return Val.const(n, t["texel"], 2.0 ** -22)

    def _kill(self, x, comps):
        with np.errstate(all="ignore"):
            neg = (x.v[:, :comps] < 0).any(1)
            fr = (_threshold_fragile(x, 0.0)[:, :comps] & ~((x.v[:, :comps] == 0) & (x.e[:, :comps] == 0))).any(1)
        self.killed |= neg
        self.kill_fragile |= fr

    def _tex(self, ins):
        name = ins.name
        d = ins.dst
        n = self.lanes
        if self.version == "ps_2_0":
            if name == "texkill":
                self._kill(self.read_raw(Param(d.type, d.num, False)), 4)
                return
            self.write(d, self.texel(ins.srcs[1].num))
            return
        if self.ps14:
            if name == "texkill":
                self._kill(self.read_raw(Param(d.type, d.num, False)) if d.type == R_TEMP else
                           self.texcoord(d.num), 3)
                return
            if name == "texdepth":
                return
            s = ins.srcs[0]
            if name == "tex":
                self.write(d, self.texel(d.num))
                return
            c = self.texcoord(s.num)
            idx = [(s.swizzle >> (2 * k)) & 3 for k in range(4)]
            c = Val(c.v[:, idx], c.e[:, idx], c.b[:, idx])
            if s.smod in (9, 10):
                k = 2 if s.smod == 9 else 3
                r = _rcp(_rep(c, k))
                q = _mul(c, r)
                c = Val(np.stack([q.v[:, 0], q.v[:, 1], c.v[:, 2], c.v[:, 3]], 1),
                        np.stack([q.e[:, 0], q.e[:, 1], c.e[:, 2], c.e[:, 3]], 1),
                        np.stack([q.b[:, 0], q.b[:, 1], c.b[:, 2], c.b[:, 3]], 1))
            c.v[:, 3], c.e[:, 3], c.b[:, 3] = 1.0, 0.0, False
            self.write(d, c)
            return
        # ps_1_1 - ps_1_3
        k = d.num
        if name == "texkill":
            self._kill(self.texcoord(k), 3)
            return
        if name == "texcoord":
            c = _clamp(self.texcoord(k), 0.0, 1.0)
            c.v[:, 3], c.e[:, 3], c.b[:, 3] = 1.0, 0.0, False
            self.write(d, c)
            return
        if name == "tex":
            self.write(d, self.texel(k))
            return
        src = self.read(ins.srcs[0])
        if name in ("texbem", "texbeml", "texreg2ar", "texreg2gb", "texreg2rgb", "texdp3tex"):
            t = self.texel(k)
            if name == "texbeml":
                lum = self.env["bump"][k]
                l = _clamp(_add(_scale(_rep(src, 2), lum[4]), Val.const(n, (lum[5],) * 4)), 0.0, 1.0)
                lt = _mul(t, l)
                t = Val(np.concatenate([lt.v[:, :3], t.v[:, 3:]], 1), np.concatenate([lt.e[:, :3], t.e[:, 3:]], 1),
                        np.concatenate([lt.b[:, :3], t.b[:, 3:]], 1))
            self.write(d, t)
            return
        u = _dot(self.texcoord(k), src, 3)
        if name == "texdp3":
            self.write(d, u)
            return
        if name == "texm3x2pad" or name == "texm3x3pad":
            self.texm.setdefault("u", []).append(u)
            self.tex_regs[k] = Val.const(n, (0, 0, 0, 0))
            return
        us = self.texm.pop("u", [])
        if name == "texm3x2depth":
            self.tex_regs[k] = Val.const(n, (0, 0, 0, 0))
            return
        if name in ("texm3x2tex", "texm3x3tex", "texm3x3spec", "texm3x3vspec"):
            self.write(d, self.texel(k))
            return
        if name == "texm3x3":
            out = Val.const(n, (0, 0, 0, 1))
            for r, x in enumerate(us + [u]):
                out.v[:, r], out.e[:, r], out.b[:, r] = x.v[:, 0], x.e[:, 0], x.b[:, 0]
            self.write(d, out)
            return
        raise ValueError("no interpretation of %s" % name)

    def outputs(self):
        """The program's results: vs outputs, or the pixel colour (None when killed)."""
        if self.vs:
            out = {}
            for k, v in self.regs.items():
                if k.startswith("o"):
                    if k in ("oD0", "oD1"):
                        v = _clamp(v, 0.0, 1.0)
                    if k == "oFog":
                        v = _clamp(v, 0.0, 1.0)
                    out[k] = v
            return out
        color = self.regs.get("r0") if self.ps1x else self.regs.get("oC0")
        return {"color": color, "killed": self.killed, "kill_fragile": self.kill_fragile}


def _exponent(x):
    """The unbiased exponent of a positive float32."""
    bits = _bits(x)
    e = (bits >> 23) & 0xFF
    return e - 127 if e else -127


def interpret(tokens, env, lanes, dialect=9):
    version, instrs = decode(tokens, dialect)
    return Machine(version, instrs, env, lanes).run()


def compare(expected, got, what=""):
    """Errors (text) where `got` (lanes x 4 floats) leaves the bounds of `expected` (Val)."""
    errors = []
    g = np.asarray(got, float).reshape(expected.v.shape)
    with np.errstate(all="ignore"):
        for lane in range(expected.v.shape[0]):
            for k in range(4):
                if expected.b[lane, k]:
                    continue
                x, e, y = expected.v[lane, k], expected.e[lane, k], g[lane, k]
                if math.isinf(x) or math.isinf(y) or math.isnan(y):
                    ok = x == y
                else:
                    ok = abs(y - x) <= e + 2.0 ** -23 * abs(x) + 1e-30
                if not ok:
                    errors.append("%s lane %d .%s: expected %r (+-%.3g), got %r" % (what, lane, "xyzw"[k], x, e, y))
    return errors


# ---- Random programs -----------------------------------------------------------------------------------
#
# A generator writes one instruction at a time and runs it on the inputs it
# chose; an instruction whose results are undetermined, not finite, very
# large, or carry a large error bound is written again with other operands.
# So every kept instruction contributes values a comparison can check.

def f32(x):
    return _f32(_bits(x))


class _Gen:
    def __init__(self, version, rng, dialect=9):
        self.version = version
        self.rng = rng
        self.dialect = dialect
        self.vs = version.startswith("vs")
        self.lines = []
        self.decl = []

    def rnd(self, lo, hi, quantum=None):
        x = self.rng.uniform(lo, hi)
        if quantum:
            x = round(x / quantum) * quantum
        return f32(x)

    def swizzle(self, replicate=False, four=True):
        r = self.rng.random()
        if replicate or r < 0.3:
            return "." + self.rng.choice("xyzw")
        if r < 0.65 or not four:
            return ""
        return "." + "".join(self.rng.choice("xyzw") for _ in range(4))

    def mask(self):
        m = self.rng.randrange(1, 16)
        return "" if m == 15 else "." + "".join("xyzw"[k] for k in range(4) if m >> k & 1)

    def good(self, val, mask, rel_err=2.0 ** -8, limit=1e4):
        """Whether the written components of a value are worth checking."""
        m = np.array([bool(mask >> k & 1) for k in range(4)])
        v, e, b = val.v[:, m], val.e[:, m], val.b[:, m]
        if b.any() or not np.isfinite(v).all():
            return False
        if (np.abs(v) > limit).any():
            return False
        return bool((e <= rel_err * np.maximum(1.0, np.abs(v))).all())

    def attempt_all(self, machine, lines):
        """Runs `lines` in turn; retries the program when one fails."""
        for line in lines:
            machine = self.attempt(machine, line)
            if machine is None:
                raise _Retry()
        return machine

    def attempt(self, machine, line, pair=None):
        """Runs `line` (and a co-issued partner) on a copy; the copy when it is good."""
        ins = parse_line(line, self.version)
        m = machine.snapshot()
        try:
            if pair is None:
                m._exec(ins)
            else:
                p = parse_line(pair, self.version)
                m.step(ins, [("op", ins), ("op", p)], ("op", ins))
        except (ValueError, KeyError, ZeroDivisionError, OverflowError):
            return None
        checks = [ins] + ([parse_line(pair, self.version)] if pair else [])
        for c in checks:
            d = c.dst
            if d is None or d.type == R_ADDR and self.vs or c.name == "texkill":
                continue
            key = m._key(d.type, d.num)
            val = m.tex_regs.get(d.num) if (d.type == R_TEXTURE and m.ps1) else m.regs.get(key)
            if val is None or not self.good(val, d.mask):
                return None
        return m


# -- vertex programs

VS_OPS_11 = ["mov", "add", "sub", "mul", "mad", "min", "max", "slt", "sge", "dp3", "dp4", "rcp", "rsq", "exp", "log",
             "expp", "logp", "lit", "dst", "frc", "m4x4", "m4x3", "m3x4", "m3x3", "m3x2"]
VS_OPS_20 = VS_OPS_11 + ["abs", "crs", "lrp", "nrm", "pow", "sincos", "sgn"]


class VertexGen(_Gen):
    LANES = 16

    def __init__(self, version, rng, dialect=9):
        super().__init__(version, rng, dialect)
        n = self.LANES
        self.env = {"inputs": {}, "consts": [], "ints": [[0, 0, 0, 0] for _ in range(16)], "bools": [0] * 16}
        consts = []
        for i in range(256):
            consts.append([self.rnd(-2, 2) for _ in range(4)])
        self.env["consts"] = consts
        # v0: the point of lane i (pixel i of a row); v1, v2: values; v3: addresses
        self.env["inputs"][0] = [[f32(2.0 * i / n - 1.0), 1.0, 0.5, 1.0] for i in range(n)]
        self.env["inputs"][1] = [[self.rnd(-2, 2) for _ in range(4)] for _ in range(n)]
        self.env["inputs"][2] = [[self.rnd(0.25, 3) for _ in range(4)] for _ in range(n)]
        self.env["inputs"][3] = [[f32(self.rng.randrange(-12, 262) + self.rng.choice((0.25, 0.5, 0.75)))
                                  for _ in range(4)] for _ in range(n)]
        self.decl = [(0, 0, 0), (1, 5, 0), (2, 5, 1), (3, 5, 2)]
        self.written = set()
        self.a0 = False

    def operand(self, m, allow_rel=True, scalar=False):
        r = self.rng.random()
        sw = self.swizzle(replicate=scalar)
        neg = "-" if self.rng.random() < 0.25 else ""
        if r < 0.45 and self.written:
            return neg + "r%d" % self.rng.choice(sorted(self.written)) + sw
        if r < 0.65:
            return neg + "v%d" % self.rng.choice((1, 2)) + sw
        if r < 0.8 and allow_rel and self.a0:
            if self.version == "vs_1_1":
                base = "a0.x"
            else:
                base = self.rng.choice(["a0.x", "a0.y", "a0.z", "a0.w"] + (["aL"] * 3 if self.in_loop else []))
            return neg + "c[%s + %d]" % (base, self.rng.randrange(0, 40)) + sw
        return neg + "c%d" % self.rng.randrange(0, 256) + sw

    def instruction(self, m):
        ops = VS_OPS_11 if self.version == "vs_1_1" else VS_OPS_20
        op = self.rng.choice(ops)
        dst = "r%d" % self.rng.randrange(12)
        mask = self.mask()
        o = lambda **k: self.operand(m, **k)  # noqa: E731
        if op in ("rcp", "rsq", "exp", "log", "expp", "logp"):
            if op in ("expp", "logp") and self.version == "vs_1_1":
                return "%s %s%s, %s" % (op, dst, mask, o(scalar=True))
            return "%s %s%s, %s" % (op, dst, mask, o(scalar=True))
        if op == "pow":
            return "pow %s%s, %s, %s" % (dst, mask, o(scalar=True), o(scalar=True))
        if op == "frc":
            if self.version == "vs_1_1":
                mask = self.rng.choice((".y", ".xy"))
            return "frc %s%s, %s" % (dst, mask, o())
        if op in ("m4x4", "m4x3", "m3x4", "m3x3", "m3x2"):
            mask = {"m4x4": "", "m3x4": "", "m4x3": ".xyz", "m3x3": ".xyz", "m3x2": ".xy"}[op]
            rows = int(op[3])
            src = o()
            while src.lstrip("-").split(".")[0] == dst:
                src = o()
            if self.a0 and self.rng.random() < 0.3:
                base = "a0.x" if self.version == "vs_1_1" else self.rng.choice(["a0.x", "a0.y", "a0.z", "a0.w"])
                mat = "c[%s + %d]" % (base, self.rng.randrange(0, 30))
            else:
                mat = "c%d" % self.rng.randrange(0, 256 - rows)
            return "%s %s%s, %s, %s" % (op, dst, mask, src, mat)
        if op == "sincos":
            mask = self.rng.choice((".x", ".y", ".xy"))
            return "sincos %s%s, %s, c%d, c%d" % (dst, mask, o(scalar=True), self.rng.randrange(256),
                                                  self.rng.randrange(256))
        if op == "crs":
            mask = self.rng.choice((".x", ".y", ".z", ".xy", ".xz", ".yz", ".xyz"))
            a, b = o(), o()
            while a.lstrip("-").split(".")[0] == dst or b.lstrip("-").split(".")[0] == dst:
                a, b = o(), o()
            return "crs %s%s, %s, %s" % (dst, mask, a, b)
        if op == "sgn":
            return "sgn %s%s, %s, r%d, r%d" % (dst, mask, o(), self.rng.randrange(12), self.rng.randrange(12))
        n = len(OP_BY_NAME[op].sig) - 1
        return "%s %s%s, %s" % (op, dst, mask, ", ".join(o() for _ in range(n)))

    def address(self):
        if self.version == "vs_1_1":
            return "mov a0.x, v3.%s" % self.rng.choice("xyzw")
        return "mova a0%s, v3%s" % (self.mask(), self.swizzle())

    def straight(self, m, count, lines):
        for _ in range(count):
            for _try in range(40):
                if not self.a0 and self.rng.random() < 0.15:
                    line = self.address()
                else:
                    line = self.instruction(m)
                got = self.attempt(m, line)
                if got is not None:
                    m = got
                    lines.append(line)
                    ins = parse_line(line, self.version)
                    if ins.dst.type == R_TEMP:
                        self.written.add(ins.dst.num)
                    if ins.dst.type == R_ADDR:
                        self.a0 = True
                    break
        return m

    def program(self):
        v = self.version
        self.in_loop = False
        head = [v]
        if self.dialect == 9:
            for reg, usage, index in self.decl:
                head.append("dcl_%s%s v%d" % (USAGES[usage], index if index else "", reg))
        defs = []
        for _ in range(self.rng.randrange(0, 4)):
            r = self.rng.randrange(256)
            if r not in [d[0] for d in defs]:
                defs.append((r, [self.rnd(-2, 2) for _ in range(4)]))
        for r, vals in defs:
            head.append("def c%d, %s" % (r, ", ".join(_float_text(_bits(x)) for x in vals)))
        flow = v == "vs_2_0"
        subs = []
        if flow:
            for k in range(4):
                if self.rng.random() < 0.5:
                    vals = [self.rng.randrange(0, 5), self.rng.randrange(-5, 30), self.rng.randrange(-3, 4), 0]
                    head.append("defi i%d, %s" % (k, ", ".join(str(x) for x in vals)))
                else:
                    self.env["ints"][k] = [self.rng.randrange(0, 5), self.rng.randrange(-5, 30),
                                           self.rng.randrange(-3, 4), 0]
                if self.rng.random() < 0.5:
                    head.append("defb b%d, %s" % (k, self.rng.choice(("true", "false"))))
                else:
                    self.env["bools"][k] = self.rng.randrange(2)
        body = ["mov oPos, v0"]
        m = Machine(v, [parse_line(x, v) for x in head[1:]], self.env, self.LANES)
        m.subs = {}
        m = self.attempt(m, body[0])
        segments = self.rng.randrange(3, 9)
        for _ in range(segments):
            r = self.rng.random()
            if not flow or r < 0.5:
                m = self.straight(m, self.rng.randrange(1, 6), body)
            elif r < 0.65:
                m = self.block_rep(m, body)
            elif r < 0.8:
                m = self.block_loop(m, body)
            elif r < 0.9:
                m = self.block_if(m, body)
            else:
                m = self.block_call(m, body, subs)
        # outputs
        for k in range(4):
            if self.rng.random() < 0.85 and self.written:
                line = "mov oT%d%s, r%d%s" % (k, self.mask(), self.rng.choice(sorted(self.written)), self.swizzle())
                got = self.attempt(m, line)
                if got is not None:
                    m = got
                    body.append(line)
        if self.rng.random() < 0.5 and self.written:
            body.append("mov oD0, r%d" % self.rng.choice(sorted(self.written)))
        tail = []
        if subs:
            body.append("ret")
            for label, lines in subs:
                tail.append("label l%d" % label)
                tail.extend(lines)
                tail.append("ret")
        return "\n".join(head + body + tail) + "\n"

    def _run_nodes(self, m, lines, times=1, loop=None):
        m = m.snapshot()
        nodes = [("op", parse_line(x, self.version)) for x in lines]
        if loop is not None:
            count, start, step = loop
            m.aL = start
            for _ in range(count):
                m._block(nodes)
                m.aL += step
        else:
            for _ in range(times):
                m._block(nodes)
        return m

    def _body(self, m, count, runner):
        """Lines of a block body whose every line keeps the values good when run by `runner`."""
        lines = []
        for _ in range(count):
            for _try in range(40):
                line = self.address() if not self.a0 and self.rng.random() < 0.2 else self.instruction(m)
                trial = runner(lines + [line])
                ins = parse_line(line, self.version)
                d = ins.dst
                if d.type == R_ADDR:
                    lines.append(line)
                    self.a0 = True
                    break
                val = trial.regs.get(trial._key(d.type, d.num))
                if val is not None and self.good(val, d.mask) and self._all_good(trial):
                    lines.append(line)
                    self.written.add(d.num)
                    break
        return lines

    def _all_good(self, m):
        for k in self.written:
            val = m.regs.get("r%d" % k)
            if val is not None and not self.good(val, 0xF, rel_err=2.0 ** -8, limit=1e5):
                return False
        return True

    def block_rep(self, m, body):
        k = self.rng.randrange(4)
        count = max(0, min(255, m.int_const(k)[0]))
        lines = self._body(m, self.rng.randrange(1, 4), lambda ls: self._run_nodes(m, ls, times=count))
        body.append("rep i%d" % k)
        body.extend(lines)
        body.append("endrep")
        return self._run_nodes(m, lines, times=count)

    def block_loop(self, m, body):
        k = self.rng.randrange(4)
        i = m.int_const(k)
        loop = (max(0, min(255, i[0])), i[1], i[2])
        self.in_loop = True
        lines = self._body(m, self.rng.randrange(1, 4), lambda ls: self._run_nodes(m, ls, loop=loop))
        self.in_loop = False
        body.append("loop aL, i%d" % k)
        body.extend(lines)
        body.append("endloop")
        return self._run_nodes(m, lines, loop=loop)

    def block_if(self, m, body):
        k = self.rng.randrange(4)
        taken = m.bool_const(k)
        then = self._body(m, self.rng.randrange(1, 3), lambda ls: self._run_nodes(m, ls, times=1 if taken else 0))
        other = self._body(m, self.rng.randrange(0, 3), lambda ls: self._run_nodes(m, ls, times=0 if taken else 1))
        body.append("if b%d" % k)
        body.extend(then)
        if other:
            body.append("else")
            body.extend(other)
        body.append("endif")
        return self._run_nodes(m, then if taken else other)

    def block_call(self, m, body, subs):
        label = len(subs)
        if label >= 3:
            return m
        lines = self._body(m, self.rng.randrange(1, 4), lambda ls: self._run_nodes(m, ls))
        subs.append((label, lines))
        k = self.rng.randrange(4)
        if self.rng.random() < 0.5:
            body.append("call l%d" % label)
            return self._run_nodes(m, lines)
        body.append("callnz l%d, b%d" % (label, k))
        return self._run_nodes(m, lines, times=1 if m.bool_const(k) else 0)


# -- pixel programs

class PixelGen(_Gen):
    LANES = 1

    def __init__(self, version, rng, dialect=9):
        super().__init__(version, rng, dialect)
        ps1x = version in PS1X
        nconst = 8 if ps1x else 32
        self.env = {
            "consts": [[self.rnd(-1.5, 1.5) if ps1x else self.rnd(-2, 2) for _ in range(4)] for _ in range(nconst)],
            "colors": [[[self.rng.randrange(256) / 255.0 for _ in range(4)]] for _ in range(2)],
            "texcoords": [[[self.coord(), self.coord(), self.rnd(0.5, 2.0) * (-1 if self.rng.random() < 0.15 else 1),
                            self.rnd(0.5, 2.0)]] for _ in range(8)],
            "textures": {},
            "bump": [[self.rnd(-1, 1) for _ in range(4)] + [self.rnd(0, 2), self.rnd(-0.5, 0.5)] for _ in range(8)],
        }
        # colours are D3DCOLOR bytes
        self.color_bytes = []
        for c in self.env["colors"]:
            b = [int(round(x * 255)) for x in c[0]]
            self.color_bytes.append(b)
            c[0] = [f32(x / 255.0) for x in b]
        self.regs = set()
        self.readable_t = set()

    def coord(self):
        return self.rnd(-1.5, 0) if self.rng.random() < 0.2 else self.rnd(0, 1.5)

    def texture(self, stage, kind):
        if kind == "v8u8":
            du, dv = self.rng.randrange(-128, 128), self.rng.randrange(-128, 128)
            texel = [f32(max(du / 127.0, -1.0)), f32(max(dv / 127.0, -1.0)), 1.0, 1.0]
            t = {"kind": kind, "bytes": [du & 0xFF, dv & 0xFF], "texel": texel}
        else:
            b = [self.rng.randrange(256) for _ in range(4)]   # r, g, b, a
            t = {"kind": kind, "bytes": b, "texel": [f32(x / 255.0) for x in b]}
        self.env["textures"][str(stage)] = t

    def src_mod(self, text, ps14):
        r = self.rng.random()
        if r < 0.5:
            return text
        options = ["-%s", "%s_bias", "-%s_bias", "%s_bx2", "-%s_bx2", "1-%s"]
        if ps14:
            options += ["%s_x2", "-%s_x2"]
        return self.rng.choice(options) % text

    def ps1_swizzle(self, ps14):
        r = self.rng.random()
        if r < 0.7:
            return ""
        if ps14:
            return "." + self.rng.choice("rgba")
        return self.rng.choice((".a", ".b"))

    def ps1_operand(self, ps14, phase2):
        choices = ["r%d" % k for k in sorted(self.regs)] * 3 + ["c%d" % k for k in range(8)]
        choices += ["t%d" % k for k in sorted(self.readable_t)] * 2
        if not ps14 or phase2:
            choices += ["v0", "v1"]
        reg = self.rng.choice(choices)
        return self.src_mod(reg + self.ps1_swizzle(ps14), ps14)

    def ps1_arith(self, m, count, ps14, phase2, lines, allow_coissue=True):
        ops = ["mov", "add", "sub", "mul", "mad", "lrp", "dp3", "cnd"]
        if self.version != "ps_1_1":
            ops += ["cmp", "dp4"]
        nregs = 6 if ps14 else 2
        used = 0
        while used < count:
            for _try in range(60):
                op = self.rng.choice(ops)
                dst = "r%d" % self.rng.randrange(nregs)
                if used == count - 1 and self.rng.random() < 0.6:
                    dst = "r0"
                shift = self.rng.choice(["", "", "", "_x2", "_x4", "_d2", "_d4", "_x8", "_d8"])
                sat = self.rng.choice(["", "", "_sat"])
                pair = None
                coissue = allow_coissue and count - used >= 1 and self.rng.random() < 0.25 and \
                    op not in ("dp3", "dp4")
                if ps14:
                    mask = self.rng.choice(["", "", ".r", ".rg", ".rgb", ".a", ".gb", ".rba"])
                else:
                    mask = self.rng.choice(["", "", ".rgb", ".a"])
                if coissue:
                    mask = ".rgb"
                nsrc = len(OP_BY_NAME[op].sig) - 1
                srcs = [self.ps1_operand(ps14, phase2) for _ in range(nsrc)]
                if op == "cnd" and not ps14:
                    if 0 not in self.regs:
                        continue
                    srcs[0] = "r0.a"
                if not self.regs and all(s.lstrip("-1").lstrip("-").startswith("r") for s in srcs):
                    continue
                line = "%s%s%s %s%s, %s" % (op, sat, shift, dst, mask, ", ".join(srcs))
                if any(s.lstrip("1-").lstrip("-").startswith("r") and int(s.lstrip("1-").lstrip("-")[1]) not in
                       self.regs for s in srcs):
                    continue
                if coissue:
                    op2 = self.rng.choice(["mov", "add", "mul", "mad", "sub", "lrp", "cnd"] +
                                          (["cmp"] if self.version != "ps_1_1" else []))
                    dst2 = "r%d" % self.rng.randrange(nregs)
                    s2 = [self.ps1_operand(ps14, phase2) for _ in range(len(OP_BY_NAME[op2].sig) - 1)]
                    if op2 == "cnd" and not ps14:
                        if 0 not in self.regs:
                            continue
                        s2[0] = "r0.a"
                    if any(s.lstrip("1-").lstrip("-").startswith("r") and int(s.lstrip("1-").lstrip("-")[1]) not in
                           self.regs for s in s2):
                        continue
                    pair = "+%s %s.a, %s" % (op2, dst2, ", ".join(s2))
                got = self.attempt(m, line, pair)
                if got is None:
                    continue
                m = got
                lines.append(line)
                self.regs.add(int(dst[1]))
                if pair:
                    lines.append(pair)
                    self.regs.add(int(pair.split()[1][1]))
                used += 1
                break
            else:
                used += 1
        return m

    def program(self):
        v = self.version
        if v in PS1:
            return self.program_1x()
        if v == "ps_1_4":
            return self.program_14()
        return self.program_20()

    def program_1x(self):
        v = self.version
        lines = [v]
        defs = []
        for k in range(8):
            if self.rng.random() < 0.15:
                vals = [self.rnd(-1.5, 1.5) for _ in range(4)]
                defs.append("def c%d, %s" % (k, ", ".join(_float_text(_bits(x)) for x in vals)))
        lines += defs
        m = Machine(v, [parse_line(x, v) for x in defs], self.env, 1)
        stage = 0
        tex_lines = []
        ntex = self.rng.randrange(0, 5)
        ops = ["tex", "tex", "texcoord", "texkill", "texbem", "texbeml", "texreg2ar", "texreg2gb", "m3x2", "m3x3",
               "dp3"]
        if v != "ps_1_1":
            ops += ["texreg2rgb", "texdp3tex", "texdp3"]
        while stage < 4 and len(tex_lines) < ntex:
            op = self.rng.choice(ops)
            texels = [k for k in sorted(self.readable_t) if self.env["textures"].get(str(k), {}).get("kind") != "v8u8"]
            bumps = [k for k in sorted(self.readable_t) if self.env["textures"].get(str(k), {}).get("kind") == "v8u8"]
            if op == "tex":
                kind = self.rng.choice(("2d", "2d", "cube", "v8u8"))
                self.texture(stage, kind)
                tex_lines.append("tex t%d" % stage)
            elif op == "texcoord":
                tex_lines.append("texcoord t%d" % stage)
            elif op == "texkill":
                if not any(x.startswith("texkill") for x in tex_lines):
                    tex_lines.append("texkill t%d" % stage)
                continue
            elif op in ("texbem", "texbeml") and bumps:
                self.texture(stage, "2d")
                tex_lines.append("%s t%d, t%d" % (op, stage, self.rng.choice(bumps)))
            elif op in ("texreg2ar", "texreg2gb", "texreg2rgb") and texels:
                self.texture(stage, "2d" if op != "texreg2rgb" else self.rng.choice(("2d", "cube")))
                tex_lines.append("%s t%d, t%d" % (op, stage, self.rng.choice(texels)))
            elif op == "m3x2" and texels and stage + 1 < 4 and len(tex_lines) + 2 <= 4:
                src = "t%d%s" % (self.rng.choice(texels), self.rng.choice(("", "_bx2")))
                self.texture(stage + 1, "2d")
                tex_lines += ["texm3x2pad t%d, %s" % (stage, src), "texm3x2tex t%d, %s" % (stage + 1, src)]
                stage += 2
                continue
            elif op == "m3x3" and texels and stage + 2 < 4 and len(tex_lines) + 3 <= 4:
                src = "t%d%s" % (self.rng.choice(texels), self.rng.choice(("", "_bx2")))
                last = self.rng.choice(["texm3x3tex", "texm3x3spec", "texm3x3vspec"] +
                                       (["texm3x3"] if v != "ps_1_1" else []))
                if last != "texm3x3":
                    self.texture(stage + 2, "cube")
                tail = "%s t%d, %s" % (last, stage + 2, src)
                if last == "texm3x3spec":
                    tail += ", c%d" % self.rng.randrange(8)
                tex_lines += ["texm3x3pad t%d, %s" % (stage, src), "texm3x3pad t%d, %s" % (stage + 1, src), tail]
                if last in ("texm3x3", "texm3x3tex", "texm3x3spec", "texm3x3vspec"):
                    self.readable_t.add(stage + 2)
                stage += 3
                continue
            elif op in ("texdp3tex", "texdp3") and texels:
                if op == "texdp3tex":
                    self.texture(stage, "2d")
                tex_lines.append("%s t%d, t%d%s" % (op, stage, self.rng.choice(texels), self.rng.choice(("", "_bx2"))))
            else:
                continue
            self.readable_t.add(stage)
            stage += 1
        m = self.attempt_all(m, tex_lines)
        lines += tex_lines
        # arithmetic: r0 must end written
        body = []
        m = self.ps1_arith(m, self.rng.randrange(0, 8), False, True, body)
        m = self.final_r0(m, False, body)
        lines += body
        return "\n".join(lines) + "\n"

    def program_14(self):
        v = self.version
        lines = [v]
        defs = []
        for k in range(8):
            if self.rng.random() < 0.15:
                vals = [self.rnd(-1.5, 1.5) for _ in range(4)]
                defs.append("def c%d, %s" % (k, ", ".join(_float_text(_bits(x)) for x in vals)))
        lines += defs
        m = Machine(v, [parse_line(x, v) for x in defs], self.env, 1)
        two = self.rng.random() < 0.7
        phase1 = []
        targets = list(range(6))
        self.rng.shuffle(targets)
        for k in targets[:self.rng.randrange(0, 4)]:
            if self.rng.random() < 0.5:
                self.texture(k, self.rng.choice(("2d", "cube")))
                phase1.append("texld r%d, t%d" % (k, self.rng.randrange(6)))
            else:
                c = self.rng.randrange(6)
                phase1.append(self.rng.choice(["texcrd r%d.rgb, t%d" % (k, c), "texcrd r%d.rg, t%d_dz" % (k, c),
                                               "texcrd r%d.rg, t%d_dw.xyw" % (k, c)]))
            self.regs.add(k)
        m = self.attempt_all(m, phase1)
        lines += phase1
        if two:
            body = []
            if self.regs:
                m = self.ps1_arith(m, self.rng.randrange(0, 4), True, False, body)
                if self.rng.random() < 0.5:
                    k = self.rng.randrange(6)
                    a, b = self.ps1_operand(True, False), self.ps1_operand(True, False)
                    line = "bem r%d.rg, %s, %s" % (k, a, b)
                    got = self.attempt(m, line)
                    if got is not None:
                        m = got
                        body.append(line)
                        self.regs.add(k)
            lines += body
            lines.append("phase")
            written1 = sorted(self.regs)
            phase2 = []
            for k in targets[:self.rng.randrange(0, 3)]:
                self.texture(k, self.rng.choice(("2d", "cube")))
                if written1 and self.rng.random() < 0.5:
                    phase2.append("texld r%d, r%d" % (k, self.rng.choice(written1)))
                else:
                    phase2.append("texld r%d, t%d" % (k, self.rng.randrange(6)))
                self.regs.add(k)
            if self.rng.random() < 0.2:
                phase2.append("texkill t%d" % self.rng.randrange(6))
            m = self.attempt_all(m, phase2)
            lines += phase2
        body = []
        m = self.ps1_arith(m, self.rng.randrange(0, 8), True, True, body)
        m = self.final_r0(m, True, body)
        lines += body
        return "\n".join(lines) + "\n"

    def final_r0(self, m, ps14, body):
        """The last instruction writes all of r0."""
        for _try in range(100):
            op = self.rng.choice(["mov", "add", "mul", "mad", "lrp"])
            srcs = [self.ps1_operand(ps14, True) for _ in range(len(OP_BY_NAME[op].sig) - 1)]
            if any(s.lstrip("1-").lstrip("-").startswith("r") and int(s.lstrip("1-").lstrip("-")[1]) not in self.regs
                   for s in srcs):
                continue
            line = "%s%s r0, %s" % (op, self.rng.choice(("", "_sat", "_x2")), ", ".join(srcs))
            got = self.attempt(m, line)
            if got is not None:
                body.append(line)
                self.regs.add(0)
                return got
        line = "mov r0, c0"
        body.append(line)
        self.regs.add(0)
        return self.attempt(m, line) or m

    def program_20(self):
        v = self.version
        lines = [v]
        decl = []
        ts = sorted(self.rng.sample(range(8), self.rng.randrange(1, 9)))
        for k in ts:
            decl.append("dcl t%d%s" % (k, self.rng.choice(("", "", ".xy", ".xyz"))))
        vs_ = [k for k in (0, 1) if self.rng.random() < 0.7]
        for k in vs_:
            decl.append("dcl v%d" % k)
        samplers = sorted(self.rng.sample(range(16), self.rng.randrange(0, 5)))
        for k in samplers:
            kind = self.rng.choice(("2d", "cube"))
            decl.append("dcl_%s s%d" % (kind, k))
            self.texture(k, kind)
        defs = []
        for k in range(32):
            if self.rng.random() < 0.08:
                vals = [self.rnd(-2, 2) for _ in range(4)]
                defs.append("def c%d, %s" % (k, ", ".join(_float_text(_bits(x)) for x in vals)))
        lines += decl + defs
        m = Machine(v, [parse_line(x, v) for x in decl + defs], self.env, 1)
        # dcl masks: only the declared components are read
        self.tmask = {}
        for d in decl:
            if d.startswith("dcl t"):
                reg = d.split()[1]
                k = int(reg[1])
                self.tmask[k] = reg.partition(".")[2] or "xyzw"
        body = []
        for s in samplers:
            if self.rng.random() < 0.8:
                op = self.rng.choice(("texld", "texldp", "texldb"))
                coord = "t%d" % self.rng.choice(ts) if not self.regs or self.rng.random() < 0.6 else \
                    "r%d" % self.rng.choice(sorted(self.regs))
                dst = self.rng.randrange(12)
                line = "%s r%d, %s, s%d" % (op, dst, coord, s)
                got = self.attempt(m, line)
                if got is not None:
                    m = got
                    body.append(line)
                    self.regs.add(dst)
        if self.rng.random() < 0.25:
            k = self.rng.choice(ts)
            if self.tmask[k] == "xyzw":
                line = "texkill t%d" % k
                m = self.attempt(m, line) or m
                body.append(line)
        ops = ["mov", "add", "sub", "mul", "mad", "dp3", "dp4", "min", "max", "cmp", "lrp", "abs", "frc", "rcp",
               "rsq", "exp", "log", "pow", "nrm", "crs", "dp2add", "sincos", "m4x4", "m4x3", "m3x4", "m3x3", "m3x2"]
        for _ in range(self.rng.randrange(2, 20)):
            for _try in range(60):
                line = self.ps20_instruction(ops, ts, vs_)
                if line is None:
                    continue
                got = self.attempt(m, line)
                if got is not None:
                    m = got
                    body.append(line)
                    self.regs.add(parse_line(line, v).dst.num)
                    break
        # the colour
        for _try in range(60):
            src = self.ps20_operand(ts, vs_)
            line = "mov%s oC0, %s" % (self.rng.choice(("", "_sat")), src)
            got = self.attempt(m, line)
            if got is not None and self.good(got.regs["oC0"], 0xF):
                m = got
                body.append(line)
                break
        else:
            body.append("mov oC0, c0")
        lines += body
        return "\n".join(lines) + "\n"

    def ps20_operand(self, ts, vs_, scalar=False):
        choices = ["r%d" % k for k in sorted(self.regs)] * 3 + ["c%d" % self.rng.randrange(32)] * 2
        choices += ["t%d" % k for k in ts if self.tmask.get(k) == "xyzw"] + ["v%d" % k for k in vs_]
        reg = self.rng.choice(choices)
        if reg[0] == "t" and self.tmask.get(int(reg[1])) != "xyzw":
            reg = "c0"
        neg = "-" if self.rng.random() < 0.25 else ""
        return neg + reg + self.swizzle(replicate=scalar)

    def ps20_instruction(self, ops, ts, vs_):
        op = self.rng.choice(ops)
        dst = self.rng.randrange(12)
        mask = self.mask()
        sat = self.rng.choice(("", "", "_sat", "_pp"))
        o = lambda **k: self.ps20_operand(ts, vs_, **k)  # noqa: E731
        if op in ("rcp", "rsq", "exp", "log"):
            return "%s%s r%d%s, %s" % (op, sat, dst, mask, o(scalar=True))
        if op == "pow":
            return "pow%s r%d%s, %s, %s" % (sat, dst, mask, o(scalar=True), o(scalar=True))
        if op == "sincos":
            return "sincos%s r%d%s, %s, c%d, c%d" % (sat, dst, self.rng.choice((".x", ".y", ".xy")), o(scalar=True),
                                                      self.rng.randrange(32), self.rng.randrange(32))
        if op == "dp2add":
            return "dp2add%s r%d%s, %s, %s, %s" % (sat, dst, mask, o(), o(), o(scalar=True))
        if op in ("m4x4", "m4x3", "m3x4", "m3x3", "m3x2"):
            mask = {"m4x4": "", "m3x4": "", "m4x3": ".xyz", "m3x3": ".xyz", "m3x2": ".xy"}[op]
            src = o()
            if src.lstrip("-").split(".")[0] == "r%d" % dst:
                return None
            return "%s%s r%d%s, %s, c%d" % (op, sat, dst, mask, src, self.rng.randrange(0, 33 - int(op[3])))
        if op == "crs":
            mask = self.rng.choice((".x", ".y", ".z", ".xy", ".xz", ".yz", ".xyz"))
            a, b = o(), o()
            if "r%d" % dst in (a.lstrip("-").split(".")[0], b.lstrip("-").split(".")[0]):
                return None
            return "crs%s r%d%s, %s, %s" % (sat, dst, mask, a, b)
        n = len(OP_BY_NAME[op].sig) - 1
        return "%s%s r%d%s, %s" % (op, sat, dst, mask, ", ".join(o() for _ in range(n)))


class _Retry(Exception):
    pass


def generate(kind, count, seed, dialect=9):
    """`count` programs of a version with their inputs, from `seed`."""
    out = []
    rng = random.Random(seed)
    while len(out) < count:
        sub = random.Random(rng.getrandbits(64))
        gen = (VertexGen if kind.startswith("vs") else PixelGen)(kind, sub, dialect)
        try:
            text = gen.program()
            tokens = assemble(text)
            check(tokens, dialect)
        except _Retry:
            continue
        out.append({"version": kind, "text": text, "tokens": tokens, "env": gen.env, "lanes": gen.LANES,
                    "decl": gen.decl, "colorBytes": getattr(gen, "color_bytes", None)})
    return out


# ---- A corpus that uses every opcode ------------------------------------------------------------------

CORPUS = [
    # vs_1_1, Direct3D 9 dialect: every vs_1_1 instruction
    """vs_1_1
dcl_position v0
dcl_normal v3
dcl_blendindices v2
dcl_color v5
dcl_texcoord3 v7
def c90, 1.0, -0.5, 3.25, 768.0
comment 0x12345678, 0x0
mov oPos, v0
nop
add r0, v3, c1
sub r1.xyz, -r0.yzxw, c[a0.x + 3]
mad r2, r0.x, c4, -r1
mul r3.w, v5.z, c90.w
mov a0.x, r3.w
rcp r4.x, r3.w
rsq r4.y, r0.z
dp3 r5.x, r0, c5
dp4 r5.y, v0, c[a0.x + 53]
min r6, r0, r1
max r7, r0, -r1
slt r8, r0, c6
sge r9, r0, c6.zzwx
exp r10.x, r0.y
log r10.y, r0.z
lit r11, r0
dst r11.yz, r0, r1
frc r10.y, r1
frc r10.xy, r2
m4x4 oT0, v7, c10
m4x3 oT1.xyz, v7, c14
m3x4 oT2, v3, c17
m3x3 oT3.xyz, v3, c21
m3x2 oT4.xy, v3, c24
expp r1, r0.w
logp r2, r0.w
mov oD0, r1
mov oD1.xyz, r2
mov oFog.x, r3.w
mov oPts.x, r3.y
""",
    # vs_2_0: flow control, integer and boolean constants, the SM 2.0 arithmetic
    """vs_2_0
dcl_position v0
dcl_texcoord v1
dcl_tangent v2
dcl_psize v4
defi i0, 3, 2, 1, 0
defb b0, true
def c200, 0.5, 0.25, 2.0, -1.0
mov oPos, v0
mova a0.xy, v1
mov r0, c[a0.y + 10]
loop aL, i0
add r0, r0, c[aL + 20]
endloop
rep i1
mul r0, r0, c200.x
endrep
if b0
pow r1.x, r0.x, c200.z
else
abs r1.x, r0.y
endif
callnz l1, b1
call l0
lrp r2, c200.x, r0, r1
crs r3.xyz, r0, r2
sgn r4, r0, r5, r6
nrm r5, r0
sincos r6.xy, r0.w, c201, c202
mov oT0, r2
mov oT1, r3
mov oT2, r4
mov oT3, r5
mov oT4, r6
ret
label l0
expp r7, r0.x
logp r8, r0.y
mov oT5, r7
ret
label l1
mov oT6, r8
ret
""",
    # vs_1_1, Direct3D 8 dialect (no dcl): the fixed program's kind of code
    """vs_1_1
mul r0.x, v2.z, c74.x
mov a0.x, r0.x
dp4 r1.x, v0, c[a0.x + 75]
dp4 r1.y, v0, c[a0.x + 76]
dp4 r1.z, v0, c[a0.x + 77]
mov r1.w, c71.z
dp4 oPos.x, r1, c13
dp4 oPos.y, r1, c14
dp4 oPos.zw, r1, c15
dp3 r2.x, v3, c4
dp3 r2.y, v3, c5
dp3 r2.z, v3, c6
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3, r2, -c18
max r3, r3, c71.x
mul r4, r3, c26
add oD0, r4, c17
mov oD1, c17
mad oFog.x, -r1.z, c67.z, c67.w
mov oT0.xy, v7
mov oT1.xy, c71.z
""",
    # ps_1_1: texture addressing
    """ps_1_1
def c7, 0.5, 0.5, 0.5, 1.0
tex t0
texbem t1, t0
texbeml t2, t0
texreg2ar t3, t1
mov r0, c7
cnd r0, r0.a, t1, t2
mul r0, t3, v0
""",
    """ps_1_1
tex t0
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3vspec t3, t0_bx2
mul r0, t3, v0
""",
    """ps_1_1
texcoord t0
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3spec t3, t0_bx2, c0
mul r0, t3, v0
""",
    """ps_1_1
texkill t0
tex t1
texm3x2pad t2, t1
texm3x2tex t3, t1
mov r0, t3
""",
    """ps_1_1
tex t0
texm3x3pad t1, t0
texm3x3pad t2, t0
texm3x3tex t3, t0
mov r0, t3
""",
    """ps_1_1
tex t0
texreg2gb t1, t0
texm3x2pad t2, t0
texm3x2tex t3, t0
lrp r0, v0.a, t1, 1-t0
mad_x2 r1.rgb, t0_bias, -v1_bx2, c1
+add_sat r1.a, t0.a, -c2.b
sub_d2 r0, r0, r1
nop
""",
    """ps_1_2
tex t0
texreg2rgb t1, t0
texdp3tex t2, t0
texdp3 t3, t0
cmp r0, t1, t2, t3
dp4 r1, t0, c0
mov r0.a, r1.a
""",
    """ps_1_3
tex t0
texm3x3pad t1, t0
texm3x3pad t2, t0
texm3x3 t3, t0
mov r0, t3
""",
    """ps_1_3
tex t0
texm3x2pad t1, t0
texm3x2depth t2, t0
mov r0, t0
""",
    """ps_1_4
def c0, 1.0, 0.0, 0.5, 1.0
texld r0, t0
texcrd r1.rgb, t1_dz
texcrd r2.rg, t2_dw.xyw
texcrd r5.rgb, t3
bem r3.rg, r0, r1
phase
texld r3, r3
texld r4, t4
texdepth r5
texkill t5
cnd r0, r0, r3, v0
cmp_x2 r1, r1_x2, r4, -v1
add r0, r0, r1.b
""",
    """ps_2_0
dcl t0
dcl t1.xy
dcl v0
dcl_2d s0
dcl_cube s1
dcl_volume s2
texld r0, t0, s0
texldp r1, t0, s1
texldb r2, t0, s0
texkill t0
dp2add r3, r0, r1, c0.x
abs r4, -r3
nrm r5, r0
crs r6.xyz, r0, r1
pow r7.x, r0.x, r1.y
sincos_pp r8.xy, r0.z, c1, c2
exp r9, r0.x
log r9.y, r0.y
frc r10, r0
rcp r11, r1.w
rsq r11.x, r2.z
m4x4 r0, r1, c4
m3x3 r1.xyz, r2, c8
min r2, r0, r1
max_sat r3, r0, r1
lrp r4, r0, r1, r2
cmp r5, r0, r1, r2
mad r6, r0, r1, r2
mul r7, r0, v0
add r8, r0, r1
sub r9, r0, r1
dp3 r10, r0, r1
dp4 r11, r0, r1
m4x3 r0.xyz, r1, c12
m3x4 r1, r2, c16
m3x2 r2.xy, r3, c20
mov oDepth, r0.x
mov oC0, r0
""",
    # vs_2_0 with the 2_x instructions the device refuses (they decode)
    """vs_2_0
dcl_position v0
mov oPos, v0
ifc_ctrl1 r0.x, r1.x
break
breakc_ctrl2 r0.x, r1.x
endif
""",
]


def corpus():
    """(text, tokens) pairs; the Direct3D 8 program is the third."""
    return [(t, assemble(t)) for t in CORPUS]


# ---- Field lines (the grammar check) -------------------------------------------------------------------

def field_lines(tokens, dialect=9):
    """One line per instruction with every decoded field, in the form the
    Host's decoder prints."""
    version, instrs = decode(tokens, dialect)
    out = ["version %08x" % tokens[0]]
    for ins in instrs:
        if ins.name == "comment":
            out.append("comment %d" % len(ins.comment) + "".join(" %08x" % t for t in ins.comment))
            continue
        line = "op %d ctrl %d coissue %d length %d" % (ins.code, ins.ctrl, int(ins.coissue), ins.length)
        if ins.usage is not None:
            line += " usage %d %d %d" % ins.usage[:3]
        if ins.dst is not None:
            d = ins.dst
            line += " dst %d %d %x %d %d" % (d.type, d.num, d.mask, d.dmod, d.shift)
        for s in ins.srcs:
            line += " src %d %d %02x %d" % (s.type, s.num, s.swizzle, s.smod)
            if s.rel is not None:
                line += " rel %d %d %d" % s.rel
        if ins.values is not None:
            line += " values" + "".join(" %08x" % v for v in ins.values)
        out.append(line)
    return out


# ---- Command line -------------------------------------------------------------------------------------

def _hex_words(text):
    return [int(w, 16) for w in text.split()]


def _float_hex(x):
    return "%08x" % _bits(float(x))


def write_programs(progs, out):
    """The programs and their inputs as lines the Host's tests read."""
    for i, p in enumerate(progs):
        env = p["env"]
        out.write("program %d %s %d\n" % (i, p["version"], p["lanes"]))
        out.write("tokens" + "".join(" %08x" % t for t in p["tokens"]) + "\n")
        if p["version"].startswith("vs"):
            for reg, usage, index in p["decl"]:
                out.write("decl %d %d %d\n" % (reg, usage, index))
                out.write("input %d" % reg + "".join(" " + _float_hex(x) for lane in env["inputs"][reg]
                                                      for x in lane) + "\n")
            for k, c in enumerate(env["consts"]):
                out.write("const %d" % k + "".join(" " + _float_hex(x) for x in c) + "\n")
            for k, c in enumerate(env["ints"]):
                out.write("int %d %d %d %d %d\n" % (k, c[0], c[1], c[2], c[3]))
            for k, c in enumerate(env["bools"]):
                out.write("bool %d %d\n" % (k, c))
        else:
            for k, c in enumerate(env["consts"]):
                out.write("const %d" % k + "".join(" " + _float_hex(x) for x in c) + "\n")
            for k, b in enumerate(p["colorBytes"]):
                out.write("color %d %d %d %d %d\n" % (k, b[0], b[1], b[2], b[3]))
            for k, c in enumerate(env["texcoords"]):
                out.write("texcoord %d" % k + "".join(" " + _float_hex(x) for x in c[0]) + "\n")
            for stage, t in sorted(env["textures"].items(), key=lambda kv: int(kv[0])):
                out.write("texture %s %s" % (stage, t["kind"]) + "".join(" %d" % b for b in t["bytes"]) + "\n")
            for k, b in enumerate(env["bump"]):
                out.write("bump %d" % k + "".join(" " + _float_hex(x) for x in b) + "\n")
        out.write("end\n")


# The colour a pixel test clears its target to (D3DCOLOR 0x12345678): a
# killed pixel keeps it.
KILLED = (0x34 / 255.0, 0x56 / 255.0, 0x78 / 255.0, 0x12 / 255.0)


def check_results(progs, lines, dialect=9):
    """Compares the device's results ("got INDEX NAME HEX...") with the
    interpreter; returns (error lines, values compared)."""
    got = {}
    for line in lines:
        parts = line.split()
        if len(parts) >= 3 and parts[0] == "got":
            got[(int(parts[1]), parts[2])] = [_f32(int(w, 16)) for w in parts[3:]]
    errors = []
    compared = 0
    for i, p in enumerate(progs):
        try:
            m = interpret(p["tokens"], p["env"], p["lanes"], dialect)
        except (ValueError, KeyError, IndexError) as e:
            errors.append("program %d: the interpreter failed: %r" % (i, e))
            continue
        out = m.outputs()
        problems = []
        if p["version"].startswith("vs"):
            for name in ("oT0", "oT1", "oT2", "oT3"):
                g = got.get((i, name))
                if g is None:
                    problems.append("no result for %s" % name)
                    continue
                problems += compare(out[name], np.array(g).reshape(-1, 4), name)
                compared += int((~out[name].b).sum())
        else:
            g = got.get((i, "color"))
            if g is None:
                problems.append("no result")
            elif out["kill_fragile"][0]:
                pass
            elif out["killed"][0]:
                compared += 4
                if any(abs(a - b) > 1e-6 for a, b in zip(g, KILLED)):
                    problems.append("expected the pixel killed, got %r" % g)
            else:
                problems += compare(out["color"], np.array(g).reshape(1, 4), "colour")
                compared += int((~out["color"].b).sum())
        if problems:
            errors.append("program %d:\n%s%s" % (i, p["text"], "\n".join("  " + x for x in problems[:8])))
    return errors, compared


def _keep_programs(path, key, progs):
    """Stores generated programs for a later "run" of the same arguments:
    generating them is most of the work of both commands."""
    import pickle
    with open(path + ".part", "wb") as out:
        pickle.dump((key, progs), out, protocol=pickle.HIGHEST_PROTOCOL)
    os.replace(path + ".part", path)


def _kept_programs(path, key):
    """The programs "gen" stored for these arguments, or None (none stored,
    or stored for other arguments)."""
    import pickle
    try:
        with open(path, "rb") as f:
            kept_key, progs = pickle.load(f)
    except OSError:
        return None
    return progs if kept_key == key else None


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if not argv:
        print(__doc__)
        return 2
    cmd = argv[0]
    data = lambda: (open(argv[1]).read() if len(argv) > 1 else sys.stdin.read())  # noqa: E731
    try:
        if cmd == "asm":
            print("\n".join("%08x" % t for t in assemble(data())))
            return 0
        if cmd == "dis":
            sys.stdout.write(disassemble(_hex_words(data())))
            return 0
        if cmd == "check":
            check(_hex_words(data()))
            print("ok")
            return 0
    except (AsmError, DecodeError, CheckError, ValueError) as e:
        print("error: %s" % e)
        return 1
    if cmd == "corpus":
        for text, tokens in corpus():
            print(" ".join("%08x" % t for t in tokens))
        return 0
    if cmd in ("gen", "run"):
        rest = list(argv[1:])
        keep = None
        if "--keep" in rest:
            at = rest.index("--keep")
            keep = rest[at + 1]
            del rest[at:at + 2]
        kind, count, seed = rest[0], int(rest[1]), int(rest[2])
        dialect = int(rest[3]) if len(rest) > 3 else 9
        key = (kind, count, seed, dialect)
        progs = _kept_programs(keep, key) if cmd == "run" and keep else None
        if progs is None:
            progs = generate(kind, count, seed, dialect)
        if cmd == "gen":
            if keep:
                _keep_programs(keep, key, progs)
            write_programs(progs, sys.stdout)
            return 0
        errors, compared = check_results(progs, sys.stdin.read().splitlines(), dialect)
        if errors:
            print("\n".join(errors[:20]))
            print("%d of %d programs differ" % (len(errors), len(progs)))
            return 1
        print("ok %d programs, %d values" % (len(progs), compared))
        return 0
    if cmd == "agree":
        return _agree(sys.stdin.read().splitlines())
    print("unknown command %s" % cmd)
    return 2


def _agree(lines):
    """The grammar check: for each program ("program DIALECT HEX..."), the
    Host's disassembly ("text ...") assembles to the same tokens and the
    Host's fields ("field ...") equal ours."""
    errors = []
    progs = []
    for line in lines:
        if line.startswith("program "):
            parts = line.split()
            progs.append({"dialect": int(parts[1]), "tokens": _hex_words(" ".join(parts[2:])), "text": [],
                          "fields": []})
        elif line.startswith("text "):
            progs[-1]["text"].append(line[5:])
        elif line.startswith("field "):
            progs[-1]["fields"].append(line[6:])
    for i, p in enumerate(progs):
        text = "\n".join(p["text"]) + "\n"
        try:
            again = assemble(text)
        except (AsmError, ValueError, KeyError, IndexError) as e:
            errors.append("program %d: the Host's disassembly does not assemble (%s):\n%s" % (i, e, text))
            continue
        if again != p["tokens"]:
            errors.append("program %d: reassembled tokens differ:\n%s\n  ours   %s\n  theirs %s" % (
                i, text, " ".join("%08x" % t for t in again), " ".join("%08x" % t for t in p["tokens"])))
        mine = field_lines(p["tokens"], p["dialect"])
        if mine != p["fields"]:
            for a, b in zip(mine + [""] * 99, p["fields"] + [""] * 99):
                if a != b:
                    errors.append("program %d: fields differ\n  ours   %s\n  theirs %s" % (i, a, b))
                    break
    if errors:
        print("\n".join(errors[:20]))
        return 1
    print("ok %d programs" % len(progs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
