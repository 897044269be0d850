#!/usr/bin/env python3
"""Builds AMAT material images ('GRMT', 'GRSN' and, for materials with
Direct3D 9 programs, 'DX9S') and writes the post-processing pass table
Engine/Gr/PostProcData.cpp from the programs in Tools/PostProcPasses.

  mk_amat.py postproc OUT.cpp     write the pass table
  mk_amat.py postproc --check F   exit 1 unless F equals what would be written
  mk_amat.py model OUT.cpp        write the model materials' programs
  mk_amat.py model --check F      exit 1 unless F equals what would be written
  mk_amat.py terrain OUT.cpp      write the terrain materials' programs
  mk_amat.py terrain --check F    exit 1 unless F equals what would be written
  mk_amat.py icon OUT.cpp         write the skill icon's two materials
  mk_amat.py icon --check F       exit 1 unless F equals what would be written
  mk_amat.py impostor OUT.cpp     write the impostor pictures' material
  mk_amat.py impostor --check F   exit 1 unless F equals what would be written
  mk_amat.py footprint OUT.cpp    write the detailed footprint material
  mk_amat.py footprint --check F  exit 1 unless F equals what would be written
  mk_amat.py sky OUT.cpp          write the sky domes' four material descriptions
  mk_amat.py sky --check F        exit 1 unless F equals what would be written
  mk_amat.py cluster OUT.cpp      write the ground-cover batches' materials
  mk_amat.py cluster --check F    exit 1 unless F equals what would be written
  mk_amat.py water OUT.cpp        write the water's four programs and stored material
  mk_amat.py water --check F      exit 1 unless F equals what would be written
  mk_amat.py listing NAME         the program NAME (file name) disassembled

The programs are assembled with d3dtok.py. The library calls (grmt, grsn,
dx9s, image) can be used by other generators of material fixtures.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import d3dtok  # noqa: E402

PASS_DIR = os.path.join(HERE, "PostProcPasses")
VERSION = 4


# ---- AMAT ----------------------------------------------------------------------------------------

def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data


def image(*chunks):
    return b"AMAT" + struct.pack("<I", VERSION) + b"".join(chunks)


def grmt(tex_array=1, textures=1, transforms=0, sort_index=1, flags=0, cube=0, masks=(1, 1, 1, 1)):
    return chunk(b"GRMT", struct.pack("<BBBBHH4I", tex_array, textures, transforms, sort_index, flags, cube, *masks))


def grsn(layers):
    """layers: (op, texArray, transform, file flags, texture) each; the five
    arrays follow the 24-byte header, each offset relative to its field."""
    n = len(layers)
    body = b""
    offsets = []
    for k in range(5):
        offsets.append(8 + 24 + len(body) - (12 + 4 * k))
        body += struct.pack("<%d%s" % (n, "i" if k in (1, 2, 4) else "I"), *[l[k] for l in layers])
    return chunk(b"GRSN", struct.pack("<6I", n, *offsets) + body)


# ---- DX9S ----------------------------------------------------------------------------------------

class Blob:
    """A byte buffer with offsets fixed up relative to the offset field."""

    def __init__(self):
        self.data = bytearray()
        self.fixups = []     # (field position, label)
        self.labels = {}

    def here(self, label):
        self.labels[label] = len(self.data)

    def u32(self, *values):
        for v in values:
            self.data += struct.pack("<I", v & 0xFFFFFFFF)

    def u16(self, *values):
        for v in values:
            self.data += struct.pack("<H", v)

    def ref(self, label):
        self.fixups.append((len(self.data), label))
        self.u32(0)

    def raw(self, data):
        self.data += data
        while len(self.data) % 4:
            self.data += b"\0"

    def bytes(self):
        for pos, label in self.fixups:
            struct.pack_into("<i", self.data, pos, self.labels[label] - pos)
        return bytes(self.data)


# Sampler states: address u (1) and v (2) clamp (3), mag (5) and min (6)
# filter linear (2), mip filter (7) none (0).
BILINEAR_CLAMP = {1: 3, 2: 3, 5: 2, 6: 2, 7: 0}
# Render states: source blend (19) source alpha (5), destination blend (20)
# inverse source alpha (6), alpha blending (27) on.
ALPHA_BLEND = {19: 5, 20: 6, 27: 1}


def state_list(states, masks):
    words = [0] * masks
    values = []
    for n in sorted(states):
        words[n // 32] |= 1 << (n % 32)
        values.append(states[n])
    return words + values


def dx9s(textures, shaders, techniques):
    """textures: (value, sampler states dict); shaders: (tokens, [(name,
    first register, count)]); techniques: (name, vs version, ps version,
    passes), a pass being (render states dict, texture indices, ps index,
    vs index, state word, flags[, stages]), stages a list of (stage word,
    stage texture reference) pairs (none when left out)."""
    b = Blob()
    b.raw(b"DX9S")
    b.ref("end")
    b.u32(len(textures))
    b.ref("textures")
    b.u32(len(shaders))
    b.ref("shaders")
    b.u32(len(techniques))
    b.ref("techniques")
    b.here("textures")
    for i in range(len(textures)):
        b.ref("texture%d" % i)
    for i, (value, states) in enumerate(textures):
        words = state_list(states, 1)
        b.here("texture%d" % i)
        b.u32(value, len(words))
        b.ref("samplers%d" % i)
        b.here("samplers%d" % i)
        b.u32(*words)
    b.here("shaders")
    for i in range(len(shaders)):
        b.ref("shader%d" % i)
    for i, (tokens, constants) in enumerate(shaders):
        start = len(b.data)
        b.here("shader%d" % i)
        b.u32(0)
        b.ref("shaderend%d" % i)
        b.u32(len(tokens))
        b.ref("tokens%d" % i)
        b.u32(len(constants))
        b.ref("cwords%d" % i)
        b.ref("cnames%d" % i)
        b.here("tokens%d" % i)
        b.u32(*tokens)
        b.here("cwords%d" % i)
        for _, first, count in constants:
            b.u32(first | count << 16)
        b.here("cnames%d" % i)
        for k in range(len(constants)):
            b.ref("cname%d_%d" % (i, k))
        for k, (name, _, _) in enumerate(constants):
            b.here("cname%d_%d" % (i, k))
            b.raw(name.encode() + b"\0")
        # The record's length field counts the bytes after its first 8.
        b.labels["shaderend%d" % i] = (len(b.data) - start - 8) + (start + 4)
    b.here("techniques")
    for t in range(len(techniques)):
        b.ref("tech%d" % t)
    for t, (name, vs, ps, passes) in enumerate(techniques):
        b.here("tech%d" % t)
        b.raw(b"TECH")
        b.u32(0)
        b.ref("techname%d" % t)
        b.u32(0, len(passes))
        b.ref("passes%d" % t)
        b.u16(vs, ps)
        b.here("techname%d" % t)
        b.raw(name.encode() + b"\0")
        b.here("passes%d" % t)
        for p in range(len(passes)):
            b.ref("pass%d_%d" % (t, p))
        for p, entry in enumerate(passes):
            states, texs, ps_index, vs_index, word, flags = entry[:6]
            stages = entry[6] if len(entry) > 6 else []
            key = "%d_%d" % (t, p)
            rs = state_list(states, 2)
            b.here("pass" + key)
            b.raw(b"PASS")
            b.u32(0, len(rs))
            b.ref("rs" + key)
            b.u32(len(texs))
            b.ref("ptex" + key)
            b.u32(ps_index, vs_index, len(stages))
            b.ref("stages" + key)
            b.ref("srefs" + key)
            b.u32(word, flags)
            b.here("rs" + key)
            b.u32(*rs)
            b.here("ptex" + key)
            b.u32(*texs)
            b.here("stages" + key)
            b.u32(*[w for w, _ in stages])
            b.here("srefs" + key)
            b.u32(*[r for _, r in stages])
    b.here("end")
    data = b.bytes()
    # The size field (+4) holds the length after the first 8 bytes.
    return data[:4] + struct.pack("<I", len(data) - 8) + data[8:]


# ---- The post-processing passes ------------------------------------------------------------------

# (enumerator comment, vertex program, pixel program, vs constants, ps
# constants, texture count, slot, geometry, sort index, render states)
QUAD = ["ScreenDimsInv"]
BLOOM = ["BloomAmount"]
TINT = ["BloomAmount", "PostProcSaturation", "PostProcTintColor", "PostProcTintColorComp"]
PASSES = [
    ("copy", "quad.vsh", "copy.psh", QUAD, [], 1, 6, 0, 1, {}),
    ("downsample", "downsample.vsh", "downsample.psh", QUAD, [], 1, 8, 0, 1, {}),
    ("blur, horizontal", "blur_x.vsh", "blur.psh", QUAD + ["BlurParams"], [], 1, 2, 0, 1, {}),
    ("blur, vertical", "blur_y.vsh", "blur.psh", QUAD + ["BlurParams"], [], 1, 3, 0, 1, {}),
    ("motion blur", "motion.vsh", "motion.psh", QUAD + ["MotionBlur"], ["MotionBlur"], 1, 10, 0, 8, ALPHA_BLEND),
    ("bloom", "quad2.vsh", "bloom.psh", QUAD, BLOOM, 2, 0, 0, 1, {}),
    ("bloom, variant", "quad2.vsh", "bloom_variant.psh", QUAD, BLOOM, 2, 0, 0, 1, {}),
    ("bloom and saturation", "quad2.vsh", "bloom_saturation.psh", QUAD, BLOOM + ["PostProcSaturation"], 2, 0, 0, 1,
     {}),
    ("bloom, saturation and tint", "quad2.vsh", "bloom_tint.psh", QUAD, TINT, 2, 0, 0, 1, {}),
    ("distortion", "distortion.vsh", "bloom_tint.psh", QUAD + ["DistortAFT"], TINT, 2, 1, 1, 1, {}),
]


def program(name):
    with open(os.path.join(PASS_DIR, name)) as f:
        return d3dtok.assemble(f.read())


def pass_image(entry):
    _, vsh, psh, vconst, pconst, ntex, _, _, sort_index, states = entry
    shaders = [(program(psh), [(n, r, 1) for r, n in enumerate(pconst)]),
               (program(vsh), [(n, r, 1) for r, n in enumerate(vconst)])]
    textures = [(t, BILINEAR_CLAMP) for t in range(ntex)]
    tech = ("high", 0x0101, 0x0200, [(states, list(range(ntex)), 0, 1, 0, 0)])
    return image(grmt(tex_array=1, textures=ntex, sort_index=sort_index),
                 grsn([(0, 0, -1, 0, 0)]),
                 chunk(b"DX9S", dx9s(textures, shaders, [tech])[8:]))


def postproc_source():
    out = ["// Generated by Tools/mk_amat.py from the programs in Tools/PostProcPasses;",
           "// do not edit. The post-processing pass materials: AMAT images with one",
           "// technique \"high\" (vertex shader 1.1, pixel shader 2.0) of one pass each.",
           "",
           '#include "Engine/Gr/PostProcData.h"',
           ""]
    rows = []
    for i, entry in enumerate(PASSES):
        data = pass_image(entry)
        out.append("// %s: %s, %s" % (entry[0], entry[1], entry[2]))
        out.append("static const uint8_t kPass%d[%d] = {" % (i, len(data)))
        for k in range(0, len(data), 16):
            out.append("    " + " ".join("0x%02x," % v for v in data[k:k + 16]))
        out.append("};")
        out.append("")
        rows.append("    {kPass%d, sizeof(kPass%d), %d, %d},   // %s" % (i, i, entry[6], entry[7], entry[0]))
    out.append("PostProcPass g_postProcPasses[POSTPROC_PASS_COUNT] = {")
    out += rows
    out += ["};", "",
            "bool PostProcPassDataPresent()",
            "{",
            "    for (const PostProcPass& pass : g_postProcPasses)",
            "        if (pass.bytes == nullptr || pass.size == 0)",
            "            return false;",
            "    return true;",
            "}", ""]
    return "\n".join(out)


# ---- The model programs --------------------------------------------------------------------------

MODEL_DIR = os.path.join(HERE, "ModelPrograms")
# The shared model program's named constants, in register order.
SHARED_NAMES = ["mdlTint", "mdlGlow", "mdlFade", "mdlScroll0", "mdlScroll1", "mdlEnvScale", "mdlSpecular",
                "mdlRim", "mdlWind", "mdlPulse", "mdlDye0", "mdlDye1"]
# The descriptions: (name, vertex program, pixel program, stage count).
DESCRIPTIONS = [
    ("blend2", "model.vsh", "blend2.psh", 2),
    ("blend2Half", "model.vsh", "blend2_half.psh", 2),
    ("modulate2", "model.vsh", "modulate2.psh", 2),
    ("modulate2Half", "model.vsh", "modulate2_half.psh", 2),
    ("gloss3", "model.vsh", "gloss3.psh", 3),
]
# How a composed program combines a later stage with the result so far, by
# the stage's class (0 multiply, 1 multiply doubled, 2 add, 3 laid over by
# the stage's alpha).
COMBINE = ["mul r0, r0, r1", "mul r0, r0, r1\nadd r0, r0, r0", "add r0.rgb, r0, r1", "lrp r0.rgb, r1.a, r1, r0"]


def model_program(name):
    with open(os.path.join(MODEL_DIR, name)) as f:
        tokens = d3dtok.assemble(f.read())
    d3dtok.check(tokens)
    return tokens


def words_bytes(tokens):
    return struct.pack("<%dI" % len(tokens), *tokens)


def composed_program(classes):
    """Pixel program of 1 + len(classes) stages: the first texture tinted by
    the vertex colour, each later one combined by its class."""
    n = 1 + len(classes)
    lines = ["ps_2_0", "dcl v0"] + ["dcl t%d.xy" % i for i in range(n)] + ["dcl_2d s%d" % i for i in range(n)]
    lines += ["texld r0, t0, s0", "mul r0, r0, v0"]
    for i, c in enumerate(classes, 1):
        lines += ["texld r1, t%d, s%d" % (i, i)] + COMBINE[c].split("\n")
    lines.append("mov oC0, r0")
    tokens = d3dtok.assemble("\n".join(lines) + "\n")
    d3dtok.check(tokens)
    return tokens


def composed_classes(n):
    out = [[]]
    for _ in range(n - 1):
        out = [c + [k] for c in out for k in range(4)]
    return out


def description_image(vsh, psh, n):
    shaders = [(model_program(psh), []), (model_program(vsh), [("grWorldViewProj", 0, 4)])]
    textures = [(t, {}) for t in range(n)]
    tech = ("high", 0x0101, 0x0200, [({}, list(range(n)), 0, 1, 0, 0)])
    layers = [(0 if i == 0 else 13, 0, -1, 0, i) for i in range(n)]
    return image(grmt(tex_array=1, textures=n, sort_index=1), grsn(layers),
                 chunk(b"DX9S", dx9s(textures, shaders, [tech])[8:]))


def c_bytes(out, name, data, comment):
    out.append("// " + comment)
    out.append("static const uint8_t %s[%d] = {" % (name, len(data)))
    for k in range(0, len(data), 16):
        out.append("    " + " ".join("0x%02x," % v for v in data[k:k + 16]))
    out.append("};")
    out.append("")


def model_source():
    out = ["// Generated by Tools/mk_amat.py model from the programs in Tools/ModelPrograms;",
           "// do not edit. The programs of the model materials' programmable builder.",
           "",
           '#include "Engine/Model/MdlProgramData.h"',
           ""]
    c_bytes(out, "kShared", words_bytes(model_program("shared.psh")), "shared.psh")
    for name, vsh, psh, n in DESCRIPTIONS:
        c_bytes(out, "k_" + name, description_image(vsh, psh, n), "%s: %s, %s" % (name, vsh, psh))
    rows = []
    for n in (1, 2, 3, 4):
        for classes in composed_classes(n):
            tag = "kComposed%d_%s" % (n, "".join(str(c) for c in classes))
            c_bytes(out, tag, words_bytes(composed_program(classes)), "%d stages, classes %s" % (n, classes))
            rows.append("    {%s, sizeof(%s)}," % (tag, tag))
    out.append("const MdlProgramBlob g_mdlSharedProgram = {kShared, sizeof(kShared)};")
    out.append("const char* const g_mdlSharedProgramNames[MDL_SHARED_PROGRAM_NAMES] = {")
    out.append("    " + ", ".join('"%s"' % s for s in SHARED_NAMES) + ",")
    out.append("};")
    for name, _, _, _ in DESCRIPTIONS:
        out.append("const MdlProgramBlob g_mdlDesc_%s = {k_%s, sizeof(k_%s)};" % (name, name, name))
    out.append("")
    out.append("const MdlProgramBlob g_mdlComposed[MDL_COMPOSED_COUNT] = {")
    out += rows
    out += ["};", ""]
    return "\n".join(out)


# ---- The terrain programs ------------------------------------------------------------------------

TERRAIN_DIR = os.path.join(HERE, "TerrainPrograms")
# (C++ name, pixel program): the program form's pixel programs.
TERRAIN_PROGRAMS = [("g_trnBlendedPlain", "blended_plain.psh"), ("g_trnBakedPlain", "baked_plain.psh"),
                    ("g_trnReflectPixel", "reflect.psh"), ("g_trnBumpReflectPixel", "bump_reflect.psh")]
# (C++ name, vertex program): the reflection passes' vertex programs.
TERRAIN_VERTEX = [("g_trnReflectVertex", "reflect.vsh"), ("g_trnBumpReflectVertex", "bump_reflect.vsh")]
# The vertex programs' named constants, register 0 upwards.
TERRAIN_NAMES = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
                 "grWorldT1", "grWorldT2", "trnShinyHeight", "trnShinyStep", "grZhot", "trnShinyStrength", "grCamera",
                 "trnShinyScale", "trnConst0", "trnNScale"]
# The engine's fog step in a material vertex program: the macro token, the
# mask of temporaries in use (none at the end) and its target, oFog.x.
FOG_MACRO = [0xF000, 0, 0xC0010001]
# The same table for the Direct3D 9 shaders of the built-in definitions:
# the engine's names (the world-view-projection and world matrices as
# register groups, the camera position), c9 defined in the program, and
# after the table the view depth row and the fog parameters for the fog.
TERRAIN_DX9_CONSTANTS = [("grWorldViewProj", 0, 4), ("grWorld", 4, 3), ("trnShinyHeight", 7, 1),
                         ("trnShinyStep", 8, 1), ("trnShinyStrength", 10, 1), ("grCameraPosition", 11, 1),
                         ("trnShinyScale", 12, 1), ("trnConst0", 13, 1), ("trnNScale", 14, 1),
                         ("grWorldView", 15, 3), ("grHazeParams", 18, 1)]
DX9_VS_HEAD = "dcl_position v0\ndcl_normal v3\ndef c9, 0, 0, 1, 0\n"
DX9_VS_FOG = "dp4 r11.z, v0, c17\nmad oFog.x, -r11.z, c18.z, c18.w\n"
# Sampler states: linear filters with linear mip-maps; the light texture
# also clamped.
LINEAR = {5: 2, 6: 2, 7: 2}
LINEAR_CLAMP = {1: 3, 2: 3, 5: 2, 6: 2, 7: 2}
# Render states: the reflection added (source and destination blend one),
# display mode 4's half laid over by its alpha.
ADDITIVE = {19: 2, 20: 2, 27: 1}
# The built-in definitions: (C++ index name, chunk kind, second pass).
TERRAIN_BUILTINS = [("TRN_MAT_BUILTIN_BLENDED_PLAIN", "blended", None),
                    ("TRN_MAT_BUILTIN_BAKED_PLAIN", "baked", None),
                    ("TRN_MAT_BUILTIN_BLENDED_REFLECT", "blended", "reflect"),
                    ("TRN_MAT_BUILTIN_BAKED_REFLECT", "baked", "reflect"),
                    ("TRN_MAT_BUILTIN_BLENDED_BUMP", "blended", "bump"),
                    ("TRN_MAT_BUILTIN_BAKED_BUMP", "baked", "bump"),
                    ("TRN_MAT_BUILTIN_BLENDED_HALF", "blended", "half"),
                    ("TRN_MAT_BUILTIN_BAKED_HALF", "baked", "half")]
NONE = 0xFFFFFFFF
# Material flags of the built-in definitions: lit (2: the engine's lights
# give the two colour inputs) and reading normals (0x40).
TERRAIN_MATERIAL_FLAGS = 0x42


def terrain_text(name):
    with open(os.path.join(TERRAIN_DIR, name)) as f:
        return f.read()


def terrain_pixel(name):
    tokens = d3dtok.assemble(terrain_text(name))
    d3dtok.check(tokens)
    return tokens


def terrain_vertex8(name):
    """The program form's vertex program (Direct3D 8 dialect), ending with
    the engine's fog step."""
    tokens = d3dtok.assemble(terrain_text(name))
    d3dtok.check(tokens, dialect=8)
    assert tokens[-1] == 0xFFFF
    return tokens[:-1] + FOG_MACRO + [0xFFFF]


def terrain_vertex9(name):
    """The built-in definitions' vertex shader (Direct3D 9 dialect) with its
    own fog."""
    text = terrain_text(name).replace("vs_1_1\n", "vs_1_1\n" + DX9_VS_HEAD, 1) + DX9_VS_FOG
    tokens = d3dtok.assemble(text)
    d3dtok.check(tokens)
    return tokens


def terrain_builtin(kind, second, variant):
    """AMAT image of a built-in definition. Textures: the layer stages (the
    atlas three times, or the colour texture), the light texture, then for
    a reflection the shiny texture (bump only) and the cube map. Pass 0 is
    the plain look through the engine's generated vertex shader (both
    colour inputs); the second pass adds the reflection or lays the half
    over. The 'GRSN' layers draw the plain look on back ends without
    Direct3D 9 shaders."""
    blended = kind == "blended"
    layers = 3 if blended else 1
    plain = terrain_pixel("%s_builtin%d.psh" % (kind, variant))
    shaders = [(plain, [])]
    textures = [(i, LINEAR) for i in range(layers)] + [(layers, LINEAR_CLAMP)]
    sets = [0, 1, 2, 3] if blended else [0, 0]
    passes = []
    generated = None  # the generated vertex shader: an index past the shader list
    passes.append([{}, list(range(layers + 1)), 0, "gen", 3, 0, [(s, NONE) for s in sets]])
    cube = 0
    count = layers + 1
    if second == "reflect":
        shaders.append((terrain_pixel("reflect.psh"), []))
        shaders.append((terrain_vertex9("reflect.vsh"), TERRAIN_DX9_CONSTANTS))
        textures.append((count, LINEAR))
        cube = 1 << count
        passes.append([ADDITIVE, [count], 1, 2, 0, 0x80, []])
        count += 1
    elif second == "bump":
        shaders.append((terrain_pixel("bump_reflect.psh"), []))
        shaders.append((terrain_vertex9("bump_reflect.vsh"), TERRAIN_DX9_CONSTANTS))
        textures.append((count, LINEAR))
        textures.append((count + 1, LINEAR))
        cube = 1 << (count + 1)
        passes.append([ADDITIVE, [count, count, count, count + 1], 1, 2, 0, 0x80, []])
        count += 2
    elif second == "half":
        shaders.append((terrain_pixel("half.psh"), []))
        passes.append([ALPHA_BLEND, [], 1, "gen", 0, 0, []])
    for p in passes:
        if p[3] == "gen":
            p[3] = len(shaders)
    tech = ("high", 0x0101, 0x0101, [tuple(p) for p in passes])
    if blended:
        grsn_layers = [(0, 0, -1, 0, 0), (6, 1, -1, 0, 1), (6, 2, -1, 0, 2), (6, 3, -1, 0, 3)]
    else:
        grsn_layers = [(0, 0, -1, 0, 0), (6, 0, -1, 0, 1)]
    return image(grmt(tex_array=len(sets), textures=count, sort_index=1, flags=TERRAIN_MATERIAL_FLAGS, cube=cube),
                 grsn(grsn_layers),
                 chunk(b"DX9S", dx9s(textures, shaders, [tech])[8:]))


def terrain_source():
    out = ["// Generated by Tools/mk_amat.py terrain from the programs in Tools/TerrainPrograms;",
           "// do not edit. The terrain materials' programs and built-in definitions.",
           "",
           '#include "Engine/Terrain/TrnMatData.h"',
           ""]
    for name, psh in TERRAIN_PROGRAMS:
        c_bytes(out, "k_" + name, words_bytes(terrain_pixel(psh)), psh)
        out.append("const TrnMatProgramBlob %s = {k_%s, sizeof(k_%s)};" % (name, name, name))
        out.append("")
    for name, vsh in TERRAIN_VERTEX:
        c_bytes(out, "k_" + name, words_bytes(terrain_vertex8(vsh)), vsh + ", with the engine's fog step")
        out.append("const TrnMatProgramBlob %s = {k_%s, sizeof(k_%s)};" % (name, name, name))
        out.append("")
    out.append("const char* const g_trnConstNames[TRN_MAT_CONST_NAMES] = {")
    for k in range(0, len(TERRAIN_NAMES), 4):
        out.append("    " + " ".join('"%s",' % n for n in TERRAIN_NAMES[k:k + 4]))
    out.append("};")
    out.append("")
    rows = []
    for index, kind, second in TERRAIN_BUILTINS:
        for variant in (0, 1):
            tag = "k_%s_%d" % (index.lower(), variant)
            c_bytes(out, tag, terrain_builtin(kind, second, variant),
                    "%s chunk, variant %d%s" % (kind, variant, ", then %s" % second if second else ""))
            rows.append("    {%s, sizeof(%s)},   // %s, variant %d" % (tag, tag, index, variant))
    out.append("const TrnMatProgramBlob g_trnBuiltin[TRN_MAT_BUILTIN_COUNT][2] = {")
    for i in range(0, len(rows), 2):
        out.append("    {")
        out += ["    " + r for r in rows[i:i + 2]]
        out.append("    },")
    out.append("};")
    out.append("")
    return "\n".join(out)


# ---- The skill icon materials ----------------------------------------------------------------------

ICON_DIR = os.path.join(HERE, "IconPrograms")
# (C++ name, pixel program, texture count, the pass's texture of each stage):
# the dimmed material's stages 0, 1 and 2 are textures 0, 2 and 1 (icon,
# grey, border atlas), so its border atlas is bound but never sampled.
ICON_MATERIALS = [("g_gmCtlSkIconMaterial", "icon.psh", 2, [0, 1]),
                  ("g_gmCtlSkIconDimmedMaterial", "icon_dimmed.psh", 3, [0, 2, 1])]


def icon_program(name):
    with open(os.path.join(ICON_DIR, name)) as f:
        tokens = d3dtok.assemble(f.read())
    d3dtok.check(tokens)
    return tokens


def icon_image(psh, ntex, stages):
    shaders = [(icon_program(psh), [("grModelColor", 0, 1)]),
               (icon_program("icon.vsh"), [("grWorldViewProj", 0, 4)])]
    textures = [(t, BILINEAR_CLAMP) for t in range(ntex)]
    tech = ("high", 0x0101, 0x0101, [(ALPHA_BLEND, stages, 0, 1, 0, 0)])
    layers = [(7 if i == 0 else 13, 0, -1, 0, i) for i in range(ntex)]
    return image(grmt(tex_array=1, textures=ntex, sort_index=1), grsn(layers),
                 chunk(b"DX9S", dx9s(textures, shaders, [tech])[8:]))


def icon_source():
    out = ["// Generated by Tools/mk_amat.py icon from the programs in Tools/IconPrograms;",
           "// do not edit. The skill icon's two materials: AMAT images with one",
           "// technique \"high\" (vertex and pixel shader 1.1) of one pass each.",
           "",
           '#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"',
           ""]
    for name, psh, ntex, stages in ICON_MATERIALS:
        c_bytes(out, "k_" + name, icon_image(psh, ntex, stages), "%s: icon.vsh, %s" % (name, psh))
    for name, _, _, _ in ICON_MATERIALS:
        out.append("const GmCtlSkMaterialBlob %s = {k_%s, sizeof(k_%s)};" % (name, name, name))
    out.append("")
    return "\n".join(out)


# ---- The impostor picture material ------------------------------------------------------------------

# One fixed-function layer: the picture's texel times the quad's part colour
# (the constant colour and alpha: the cross-fade's alpha; header flag 0x20
# makes the part colour the draw's constant), laid over the frame by its
# alpha (file op 6, the engine's blend mode 7: source alpha over inverse
# source alpha, with the alpha test), clamped in u and v so that a picture
# never samples its neighbour on the sheet. File layer flags: 0x02
# modulate, 0x04 constant colour, 0x08 constant alpha, 0x40 and 0x80 clamp
# u and v. Its coordinates go through the material's transform 0, which the
# quad's texture transform (slot 0) fills: the picture's rectangle on the
# sheet.
IMPOSTOR_FLAGS = 0x20
IMPOSTOR_LAYER = (6, 0, 0, 0x02 | 0x04 | 0x08 | 0x40 | 0x80, 0)


def impostor_image():
    return image(grmt(tex_array=1, textures=1, transforms=1, sort_index=1, flags=IMPOSTOR_FLAGS),
                 grsn([IMPOSTOR_LAYER]))


def impostor_source():
    out = ["// Generated by Tools/mk_amat.py impostor; do not edit. The material of the",
           "// impostor pictures: an AMAT image of one fixed-function layer, the sheet",
           "// texture modulated by the quad's colour and alpha, alpha-blended.",
           "",
           '#include "Engine/Model/MdlProgramData.h"',
           ""]
    c_bytes(out, "kImpostor", impostor_image(), "header flags 0x20; one layer: op 6, flags 0xce, transform 0")
    out.append("const MdlProgramBlob g_mdlImpostorMaterial = {kImpostor, sizeof(kImpostor)};")
    out.append("")
    return "\n".join(out)


# ---- The detailed footprint material ----------------------------------------------------------------

FOOTPRINT_DIR = os.path.join(HERE, "FootprintPrograms")
# The vertex shader's named constants (register, rows).
FOOTPRINT_CONSTANTS = [("grWorldViewProj", 0, 4), ("grView", 4, 3), ("grWorld", 7, 3), ("grLightDirDir0", 10, 1),
                       ("grHazeHeight", 11, 1), ("grHazeParams", 12, 1)]


def footprint_program(name):
    with open(os.path.join(FOOTPRINT_DIR, name)) as f:
        tokens = d3dtok.assemble(f.read())
    d3dtok.check(tokens)
    return tokens


def footprint_image():
    """One texture (the footprint atlas, linear and repeating), one technique
    "high" of one alpha-blended pass; the 'GRSN' layer draws the texture
    alone on back ends without Direct3D 9 shaders."""
    shaders = [(footprint_program("footprint.psh"), []),
               (footprint_program("footprint.vsh"), FOOTPRINT_CONSTANTS)]
    tech = ("high", 0x0101, 0x0101, [(ALPHA_BLEND, [0], 0, 1, 0, 0)])
    return image(grmt(tex_array=1, textures=1, sort_index=1), grsn([(14, 0, -1, 0, 0)]),
                 chunk(b"DX9S", dx9s([(0, LINEAR)], shaders, [tech])[8:]))


def footprint_source():
    out = ["// Generated by Tools/mk_amat.py footprint from the programs in",
           "// Tools/FootprintPrograms; do not edit. The detailed footprint material.",
           "",
           '#include "Engine/Agent/AvFootprintMatData.h"',
           ""]
    c_bytes(out, "k_avFootprintMaterial", footprint_image(), "footprint.vsh, footprint.psh")
    out.append("const AvFootprintMaterialBlob g_avFootprintMaterial = {k_avFootprintMaterial, "
               "sizeof(k_avFootprintMaterial)};")
    out.append("")
    return "\n".join(out)


# ---- The sky domes' materials ---------------------------------------------------------------------

SKY_DIR = os.path.join(HERE, "SkyPrograms")
# The vertex program's named constants (register, rows).
SKY_VERTEX_CONSTANTS = [("grWorldViewProj", 0, 4), ("skyCloudScroll1", 4, 1), ("skyCloudScroll2", 5, 1),
                        ("skyHazeScale", 6, 1), ("grHazeColor", 7, 1)]
SKY_WEIGHTS = [("skyBlendWeights0", 0, 1), ("skyBlendWeights1", 1, 1)]
# (C++ name, pixel program, texture count, pixel constants, render states,
# 'GRSN' layers for back ends without Direct3D 9 shaders): the outer dome of
# one and of two records (opaque), the inner dome of one and of two
# records (laid over by its alpha). The fallback layers draw the first
# record alone: texture 0, texture 1 over it by alpha (file op 6).
SKY_MATERIALS = [("g_envSkyOuter1", "outer1.psh", 2, [], {}, [(0, 0, -1, 0, 0), (6, 0, -1, 0, 1)]),
                 ("g_envSkyOuter2", "outer2.psh", 4, SKY_WEIGHTS, {}, [(0, 0, -1, 0, 0), (6, 0, -1, 0, 1)]),
                 ("g_envSkyInner1", "inner1.psh", 1, [], ALPHA_BLEND, [(6, 0, -1, 0, 0)]),
                 ("g_envSkyInner2", "inner2.psh", 2, SKY_WEIGHTS, ALPHA_BLEND, [(6, 0, -1, 0, 0)])]
# Sampler states: linear filters with linear mip-maps, the addresses left
# repeating (the scroll moves u past 1).
SKY_SAMPLERS = {5: 2, 6: 2, 7: 2}


def sky_program(name):
    with open(os.path.join(SKY_DIR, name)) as f:
        tokens = d3dtok.assemble(f.read())
    d3dtok.check(tokens)
    return tokens


def sky_image(psh, ntex, pconst, states, layers):
    """One technique "high" (vertex shader 1.1, pixel shader 2.0) of one
    pass sampling the material's textures in order."""
    shaders = [(sky_program(psh), pconst), (sky_program("sky.vsh"), SKY_VERTEX_CONSTANTS)]
    textures = [(t, SKY_SAMPLERS) for t in range(ntex)]
    tech = ("high", 0x0101, 0x0200, [(states, list(range(ntex)), 0, 1, 0, 0)])
    return image(grmt(tex_array=1, textures=ntex, sort_index=1), grsn(layers),
                 chunk(b"DX9S", dx9s(textures, shaders, [tech])[8:]))


def sky_source():
    out = ["// Generated by Tools/mk_amat.py sky from the programs in Tools/SkyPrograms;",
           "// do not edit. The sky domes' material descriptions: AMAT images with one",
           "// technique \"high\" (vertex shader 1.1, pixel shader 2.0) of one pass each.",
           "",
           '#include "Engine/Map/EnvSkyMaterialData.h"',
           ""]
    for name, psh, ntex, pconst, states, layers in SKY_MATERIALS:
        c_bytes(out, "k_" + name, sky_image(psh, ntex, pconst, states, layers), "%s: sky.vsh, %s" % (name, psh))
    for name, _, _, _, _, _ in SKY_MATERIALS:
        out.append("const EnvSkyMaterialBlob %s = {k_%s, sizeof(k_%s)};" % (name, name, name))
    out.append("")
    return "\n".join(out)

# ---- The ground-cover batches' materials -----------------------------------------------------------

CLUSTER_DIR = os.path.join(HERE, "ClusterPrograms")
# The program pair's named constants, registers 0-16 in this order (both
# programs are created with the whole table).
CLUSTER_NAMES = ["grConstColor", "lightAmbient", "lightDiffusePlusAmbient", "znAfs", "znConst3", "znConst1",
                 "znConst2", "grZhot", "grViewProjT0", "grViewProjT1", "grViewProjT2", "grViewProjT3",
                 "grWorldViewT0", "grWorldViewT1", "grWorldViewT2", "grTexTrans0T0", "grTexTrans0T1"]
# The built-in definitions' named constants (name, first register, count).
CLUSTER_PIXEL_CONSTANTS = [("grModelColor", 0, 1), ("lightAmbient", 1, 1), ("lightDiffusePlusAmbient", 2, 1)]
CLUSTER_VERTEX_CONSTANTS = [("grWorldViewProj", 0, 4), ("grWorldView", 4, 3), ("grTexTrans0", 7, 2),
                            ("grHazeHeight", 9, 1), ("grHazeParams", 10, 1)]
CLUSTER_SWAY_CONSTANTS = [("znAfs", 11, 1)]
# The four built-in definitions: (C++ index, vertex stage, pixel stage):
# plain or detail (the swaying vertex stage), normal or bright (map
# parameter bit 0x20).
CLUSTER_BUILTINS = [("ZN_CLUSTER_PLAIN", "builtin.vsh", "builtin.psh"),
                    ("ZN_CLUSTER_PLAIN_BRIGHT", "builtin.vsh", "builtin_bright.psh"),
                    ("ZN_CLUSTER_DETAIL", "builtin_detail.vsh", "builtin.psh"),
                    ("ZN_CLUSTER_DETAIL_BRIGHT", "builtin_detail.vsh", "builtin_bright.psh")]
# Material flags of the definitions: lit (2: the engine's lights).
CLUSTER_MATERIAL_FLAGS = 0x2


def cluster_text(name):
    with open(os.path.join(CLUSTER_DIR, name)) as f:
        return f.read()


def cluster_pixel(name):
    tokens = d3dtok.assemble(cluster_text(name))
    d3dtok.check(tokens)
    return tokens


def cluster_vertex8():
    """The program pair's vertex program (Direct3D 8 dialect), ending with
    the engine's fog step."""
    tokens = d3dtok.assemble(cluster_text("cluster.vsh"))
    d3dtok.check(tokens, dialect=8)
    assert tokens[-1] == 0xFFFF
    return tokens[:-1] + FOG_MACRO + [0xFFFF]


def cluster_vertex9(name):
    """A built-in definition's vertex stage (Direct3D 9 dialect): its own
    beginning, then the common end (position, coordinates, fog)."""
    tokens = d3dtok.assemble(cluster_text(name) + cluster_text("builtin_tail.vsh"))
    d3dtok.check(tokens)
    return tokens


def cluster_builtin(vsh, psh):
    """AMAT image of a built-in definition: texture 0 the light texture
    (clamped, through transform 0), texture 1 the atlas; one technique
    "high" of one pass laid
    over the frame by its alpha (the batches fade). The 'GRSN' layer draws
    the atlas alone on back ends without Direct3D 9 shaders."""
    vconst = CLUSTER_VERTEX_CONSTANTS + (CLUSTER_SWAY_CONSTANTS if "detail" in vsh else [])
    shaders = [(cluster_pixel(psh), CLUSTER_PIXEL_CONSTANTS), (cluster_vertex9(vsh), vconst)]
    textures = [(0, LINEAR_CLAMP), (1, LINEAR)]
    # Stage 0 (the light texture) reads the material's transform 0, which
    # the engine hands the program as grTexTrans0 (pass flag 0x800: the
    # pass uses texture transforms).
    tech = ("high", 0x0101, 0x0101, [(ALPHA_BLEND, [0, 1], 0, 1, 0, 0x800, [(0, 0), (1, NONE)])])
    return image(grmt(tex_array=1, textures=2, transforms=1, sort_index=1, flags=CLUSTER_MATERIAL_FLAGS),
                 grsn([(0, 0, -1, 0, 1)]),
                 chunk(b"DX9S", dx9s(textures, shaders, [tech])[8:]))


def cluster_source():
    out = ["// Generated by Tools/mk_amat.py cluster from the programs in Tools/ClusterPrograms;",
           "// do not edit. The ground-cover batches' program pair and built-in definitions.",
           "",
           '#include "Engine/Map/ZnClusterMatData.h"',
           ""]
    c_bytes(out, "k_g_znClusterPixel", words_bytes(cluster_pixel("cluster.psh")), "cluster.psh")
    out.append("const ZnClusterBlob g_znClusterPixel = {k_g_znClusterPixel, sizeof(k_g_znClusterPixel)};")
    out.append("")
    c_bytes(out, "k_g_znClusterVertex", words_bytes(cluster_vertex8()), "cluster.vsh, with the engine's fog step")
    out.append("const ZnClusterBlob g_znClusterVertex = {k_g_znClusterVertex, sizeof(k_g_znClusterVertex)};")
    out.append("")
    out.append("const char* const g_znClusterConstNames[ZN_CLUSTER_CONST_NAMES] = {")
    for k in range(0, len(CLUSTER_NAMES), 4):
        out.append("    " + " ".join('"%s",' % n for n in CLUSTER_NAMES[k:k + 4]))
    out.append("};")
    out.append("")
    rows = []
    for index, vsh, psh in CLUSTER_BUILTINS:
        tag = "k_" + index.lower()
        c_bytes(out, tag, cluster_builtin(vsh, psh), "%s, %s" % (vsh, psh))
        rows.append("    {%s, sizeof(%s)},   // %s" % (tag, tag, index))
    out.append("const ZnClusterBlob g_znClusterBuiltin[ZN_CLUSTER_BUILTIN_COUNT] = {")
    out += rows
    out += ["};", ""]
    return "\n".join(out)


# ---- The water's programs ------------------------------------------------------------------------

WATER_DIR = os.path.join(HERE, "WaterPrograms")
# The vertex programs read the 25 names (registers 0-24 in order); a
# version 1.1 pixel program has eight constant registers, so the pixel
# programs read their own six names (registers 0-5).
WATER_VERTEX_NAMES = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
                      "grWorldViewT0", "grWorldViewT1", "grWorldViewT2", "grZhot", "grTexTrans0T0", "grTexTrans0T1",
                      "grTexTrans1T0", "grTexTrans1T1", "grTexTrans1T2", "grTexTrans3T0", "grTexTrans3T1",
                      "grWorldT0", "grWorldT1", "grWorldT2", "grCamera", "waterFresnel", "waterPattern",
                      "waterAbsorption", "grFogColor", "grOne", "waterSpecularColor"]
WATER_PIXEL_NAMES = ["waterFresnel", "waterPattern", "waterAbsorption", "waterSpecularColor", "grFogColor", "grOne"]
# (C++ name, file names): the first pass's pair, the glint pass's pair.
WATER_PROGRAMS = [("g_mapWaterPixel", ["water.psh"]), ("g_mapWaterVertex", ["base.vsh", "surface.vsh"]),
                  ("g_mapWaterGlintPixel", ["glint.psh"]), ("g_mapWaterGlintVertex", ["base.vsh"])]


def water_text(names):
    text = ""
    for name in names:
        with open(os.path.join(WATER_DIR, name)) as f:
            text += f.read()
    return text


def water_program(names):
    """The tokens of a water program; vertex programs end with the engine's
    fog step (Direct3D 8 dialect)."""
    tokens = d3dtok.assemble(water_text(names))
    if names[0].endswith(".vsh"):
        d3dtok.check(tokens, dialect=8)
        assert tokens[-1] == 0xFFFF
        return tokens[:-1] + FOG_MACRO + [0xFFFF]
    d3dtok.check(tokens)
    return tokens


# The stored material of the shader forms on devices without material
# programs: AMAT image over the textures bump (0), reflection (1), falloff
# (2) and surface (3) and the model's texture transforms 0-3 (0 surface, 1
# reflection, 2 pattern or bump, 3 glint). One technique "high" (vertex
# shader 1.1, pixel shader 1.4) of one opaque pass: stage 0 reads transform 2
# (grTexTrans0), stage 1 transform 1 as a full projective matrix (stage word
# 0x10000: grTexTrans1's three rows) and its bump matrix (reference bit
# 0x100; pass flag 0x400), stage 3 transform 0 (pass flag 0x800: the pass
# uses texture transforms). The 'GRSN' layer draws the surface texture
# alone on back ends without Direct3D 9 shaders.
WATER_STORED_PIXEL_CONSTANTS = [("waterFresnel", 0, 1), ("waterPattern", 1, 1), ("waterAbsorption", 2, 1)]
WATER_STORED_VERTEX_CONSTANTS = [("grWorldViewProj", 0, 4), ("grWorldView", 4, 3), ("grWorld", 7, 3),
                                 ("grCameraPosition", 10, 1), ("grTexTrans0", 11, 2), ("grTexTrans1", 13, 3),
                                 ("grTexTrans3", 16, 2), ("grHazeHeight", 18, 1), ("grHazeParams", 19, 1)]


def water_stored_program(name):
    tokens = d3dtok.assemble(water_text([name]))
    d3dtok.check(tokens)
    return tokens


def water_stored_image():
    shaders = [(water_stored_program("stored.psh"), WATER_STORED_PIXEL_CONSTANTS),
               (water_stored_program("stored.vsh"), WATER_STORED_VERTEX_CONSTANTS)]
    textures = [(0, LINEAR), (1, BILINEAR_CLAMP), (2, BILINEAR_CLAMP), (3, LINEAR)]
    stages = [(0, 2), (0x10000, 1 | 0x100), (0, NONE), (0, 0)]
    tech = ("high", 0x0101, 0x0104, [({}, [0, 1, 2, 3], 0, 1, 0, 0x800 | 0x400, stages)])
    return image(grmt(tex_array=1, textures=4, transforms=4, sort_index=1), grsn([(0, 0, 0, 0, 3)]),
                 chunk(b"DX9S", dx9s(textures, shaders, [tech])[8:]))


def water_source():
    out = ["// Generated by Tools/mk_amat.py water from the programs in Tools/WaterPrograms;",
           "// do not edit. The water's programs: the first pass's pair and the glint pass's pair;",
           "// the stored material of the shader forms for devices without material programs.",
           "",
           '#include "Engine/Map/MapWaterMatData.h"',
           ""]
    for name, files in WATER_PROGRAMS:
        c_bytes(out, "k_" + name, words_bytes(water_program(files)), " + ".join(files))
        out.append("const MapWaterBlob %s = {k_%s, sizeof(k_%s)};" % (name, name, name))
        out.append("")
    c_bytes(out, "k_g_mapWaterStored", water_stored_image(), "stored.vsh, stored.psh")
    out.append("const MapWaterBlob g_mapWaterStored = {k_g_mapWaterStored, sizeof(k_g_mapWaterStored)};")
    out.append("")
    for table, names, count in (("g_mapWaterVertexNames", WATER_VERTEX_NAMES, "MAP_WATER_VERTEX_NAMES"),
                                ("g_mapWaterPixelNames", WATER_PIXEL_NAMES, "MAP_WATER_PIXEL_NAMES")):
        out.append("const char* const %s[%s] = {" % (table, count))
        for k in range(0, len(names), 4):
            out.append("    " + " ".join('"%s",' % n for n in names[k:k + 4]))
        out.append("};")
        out.append("")
    return "\n".join(out)


def main(argv):
    # Each generated source: written to a file, or compared with one (--check).
    sources = {"impostor": impostor_source, "icon": icon_source, "terrain": terrain_source, "postproc": postproc_source,
               "model": model_source, "footprint": footprint_source, "sky": sky_source,
               "cluster": cluster_source, "water": water_source}
    if len(argv) == 3 and argv[0] in sources and argv[1] == "--check":
        with open(argv[2]) as f:
            same = f.read() == sources[argv[0]]()
        print("same" if same else "differs")
        return 0 if same else 1
    if len(argv) == 2 and argv[0] in sources:
        # Made before the file is opened: a failing program leaves no
        # half-written source for the build to take as done.
        text = sources[argv[0]]()
        with open(argv[1], "w") as f:
            f.write(text)
        return 0
    if len(argv) == 2 and argv[0] == "listing":
        print(d3dtok.disassemble(program(argv[1])), end="")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
