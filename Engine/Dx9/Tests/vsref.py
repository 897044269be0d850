"""numpy references of the generated vertex programs' formulas.

Reads one JSON request a line: {"dialect": 8 or 9, "key": {...}, "tokens":
[...], "map": [[id, register word], ...]}. Builds one fixed scene (seeded
matrices, lights, fog and eight sample vertices), loads the program's
constants where its map says, runs the program in Tools/d3dtok.py's
interpreter (its own decoder and arithmetic), and compares every output the
formulas below predict: clip position, lit colours, fog and texture
coordinates. Prints "ok" or the differences, one line per request.

The formulas are written from the lighting and texture-coordinate
descriptions (directional N.L clamped at 0, point lights with distance
attenuation and range, linear and height fog, camera-space normal,
view-space position, reflection, texture matrices), not from the programs.
"""
import json
import os
import sys

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.environ["KV_TOOLS"])
import d3dtok  # noqa: E402

LANES = 8
rng = np.random.default_rng(7)


def rotation(seed_rng):
    q, r = np.linalg.qr(seed_rng.normal(size=(3, 3)))
    return q * np.sign(np.diag(r))


def affine(scale=1.0, shift=1.0):
    m = np.eye(4)
    m[:3, :3] = rotation(rng) * scale
    m[:3, 3] = rng.uniform(-shift, shift, 3)
    return m


WORLD = affine(1.0, 1.0)
VIEW = affine(1.0, 0.5)
VIEW[:3, 3] += [0, 0, 6]            # the scene in front of the eye (+z)
PROJ = np.array([[1.2, 0, 0, 0], [0, 1.2, 0, 0], [0, 0, 0.5, 0], [0, 0, 1, 0]])   # depth 0.5 everywhere
BONES = [affine(1.0, 0.8) for _ in range(3)]
CAMERA = np.linalg.inv(VIEW)[:3, 3]
AMBIENT = np.array([0.1, 0.12, 0.15, 1.0])
DIRS = [d / np.linalg.norm(d) for d in rng.normal(size=(2, 3))]
DIR_DIFFUSE = [np.array([0.5, 0.3, 0.2, 1.0]), np.array([0.2, 0.4, 0.3, 1.0])]
POINT_POS = [np.array([1.5, 0.5, -1.0]), np.array([-1.0, 2.0, 0.5])]
POINT_ATTEN = [2.0, 1.0]            # the .w of the position: 1 / attenuation
POINT_RANGE = [50.0, 0.01]          # the second light lies beyond its range everywhere
POINT_DIFFUSE = [np.array([0.3, 0.5, 0.4, 1.0]), np.array([0.6, 0.6, 0.6, 1.0])]
FOG_START, FOG_END = 4.0, 9.0
HAZE = np.array([1.0, 0.05, 0.2, 1.5])   # Direct3D 8 c68 / Direct3D 9 grHazeHeight
TEX = [rng.uniform(-1, 1, (4, 4)) for _ in range(8)]

POSITIONS = rng.uniform(-1, 1, (LANES, 3))
NORMALS = np.array([n / np.linalg.norm(n) for n in rng.normal(size=(LANES, 3))])
TANGENTS = np.array([t / np.linalg.norm(t) for t in rng.normal(size=(LANES, 3))])
BINORMALS = np.array([b / np.linalg.norm(b) for b in rng.normal(size=(LANES, 3))])
COLOURS = np.round(rng.uniform(0, 1, (LANES, 4)) * 255) / 255   # as a D3DCOLOR holds them
BONE_OF = np.array([i % 3 for i in range(LANES)])
SETS = [rng.uniform(-1, 1, (LANES, 2)) for _ in range(4)]


def lanes(rows):
    return [list(map(float, r)) for r in rows]


def fog_params():
    return [FOG_START, FOG_END, 1 / (FOG_END - FOG_START), FOG_END / (FOG_END - FOG_START)]


def world_of(lane, skinned):
    return BONES[BONE_OF[lane]] if skinned else WORLD


def unit(v):
    return v / np.linalg.norm(v)


def to_tangent(i, u):
    return unit(np.array([TANGENTS[i] @ u, BINORMALS[i] @ u, NORMALS[i] @ u]))


# The vectors of the generated texture coordinates by source and space:
# (lane, world matrix, world position, eye position, world normal) -> xyz.
# The object-space form of a world vector is the transposed rotation's.
def _vw(i, w, p, e, n):
    return unit(CAMERA - p[:3])


def _hw(i, w, p, e, n):
    return unit(_vw(i, w, p, e, n) - DIRS[0])


VECTORS = {
    "Vw": _vw,
    "Ve": lambda i, w, p, e, n: -e[:3] / np.linalg.norm(e[:3]),
    "Vt": lambda i, w, p, e, n: to_tangent(i, -(w[:3, :3].T @ _vw(i, w, p, e, n))),
    "Hw": _hw,
    "He": lambda i, w, p, e, n: VIEW[:3, :3] @ _hw(i, w, p, e, n),
    "Ht": lambda i, w, p, e, n: to_tangent(i, w[:3, :3].T @ _hw(i, w, p, e, n)),
    "Lw": lambda i, w, p, e, n: -DIRS[0],
    "Lo": lambda i, w, p, e, n: w[:3, :3].T @ -DIRS[0],
    "Lt": lambda i, w, p, e, n: to_tangent(i, w[:3, :3].T @ -DIRS[0]),
    "No": lambda i, w, p, e, n: NORMALS[i],
    "Nt": lambda i, w, p, e, n: np.array([0.0, 0.0, 1.0]),
    "Nw": lambda i, w, p, e, n: n,
    "Po": lambda i, w, p, e, n: POSITIONS[i],
    "Pw": lambda i, w, p, e, n: p[:3],
}


def expected(dialect, key):
    """Outputs the formulas give: name -> (lanes x 4 array, component mask)."""
    skinned, nd, npt, fog, col0, col1, dual = (key.get(k, 0) for k in (
        "skinned", "dir", "point", "fog", "col0", "col1", "dual"))
    diffuse = key.get("diffuse", 0)
    out = {}
    pos, d0, d1, fogv, eye_z = [], [], [], [], []
    tex, colour = {}, {}
    for i in range(LANES):
        w = world_of(i, skinned)
        p = w @ np.append(POSITIONS[i], 1)
        clip = PROJ @ VIEW @ p
        if key.get("far"):
            clip[3] = clip[2]          # on the far plane: w from the depth row, z = w
        pos.append(clip)
        n = w[:3, :3] @ NORMALS[i]
        n = n / np.linalg.norm(n)
        e = VIEW @ p
        eye_z.append(e[2])
        dsum = np.zeros(4)
        psum = np.zeros(4)
        # Options of the generated programs: wrapped diffuse, N.L scaled by
        # N.V instead of clamped, halved outputs.
        wrap, ndotv = key.get("wrap", 0), key.get("ndotv", 0)
        half = 0.5 if key.get("halve", 0) else 1.0
        to_cam = CAMERA - p[:3]
        nv = n @ (to_cam / np.linalg.norm(to_cam))

        def shade(x):
            return x * nv if ndotv else max(x, 0.0)

        first = np.zeros(4)
        for k in range(nd):
            if dialect == 9 and k == 0 and not col0:
                continue
            s = n @ -DIRS[k]
            if wrap:
                s = (0.5 * s + 0.5) ** 2
            s = shade(s)
            dsum = dsum + s * DIR_DIFFUSE[k]
            if k == 0:
                first = s * DIR_DIFFUSE[0]
        for k in range(npt):
            l = POINT_POS[k] - p[:3]
            dist = np.linalg.norm(l)
            s = shade(n @ (l / dist)) / dist * POINT_ATTEN[k] * (1.0 if dist < POINT_RANGE[k] else 0.0)
            psum = psum + s * POINT_DIFFUSE[k]
        if dialect == 8:
            if nd or npt:
                d0.append(dsum + psum + AMBIENT)
                d1.append(psum + AMBIENT)
            elif diffuse:
                d0.append(COLOURS[i])
        else:
            if diffuse:
                d0.append(COLOURS[i])
                d1.append(COLOURS[i])
            elif col0 and not col1:
                d0.append(np.append((AMBIENT + dsum + psum)[:3] * half, 1.0))
            elif col1:
                # The first output holds directional light 0 only; the
                # second the ambient term and every other light.
                if not (nd and col0):
                    first = np.zeros(4)
                rest = dsum - first + psum
                a1 = AMBIENT + rest
                if col0:
                    d0.append((first if nd + npt == 1 else first + np.minimum(a1, 0)) * half)
                d1.append(np.append(a1[:3] * half, 1.0))
        z = e[2]
        if fog == 0:
            fogv.append(FOG_END / (FOG_END - FOG_START) - z / (FOG_END - FOG_START))
        elif fog == 1:
            lin = FOG_END / (FOG_END - FOG_START) - z / (FOG_END - FOG_START)
            height = HAZE[3] - p[2] * HAZE[2]
            near = 1.0 - z * HAZE[1]
            fogv.append(max(min(lin, height), near))
        # Texture coordinates of the stages the request names.
        for k, (kind, flags, _) in enumerate(key.get("tex", [])):
            if kind == "normal":
                v = VIEW[:3, :3] @ n if skinned else (VIEW @ WORLD)[:3, :3] @ NORMALS[i]
                v = np.append(v / np.linalg.norm(v), 0.0)
            elif kind == "position":
                v = np.append(e[:3], 1.0)
            elif kind == "reflect":
                c = (VIEW @ w)[:3, :3] @ NORMALS[i]
                c = c / np.linalg.norm(c)
                to_eye = -e[:3] / np.linalg.norm(e[:3])
                v = np.append(2 * (to_eye @ c) * c - to_eye, 0.0)
            elif kind in VECTORS:
                v = np.append(VECTORS[kind](i, w, p, e, n), 0.0)
            elif kind == "one":            # an unused output between used ones
                v = np.array([1.0, 1.0, 0.0, 0.0])
            elif kind == "zero":           # an empty stage
                v = np.zeros(4)
            else:
                v = np.array([SETS[0][i][0], SETS[0][i][1], 0.0, 0.0])
            if flags:
                three = flags != 2
                g = np.array([v[0], v[1], v[2] if three else 1.0, 1.0])
                v = TEX[k] @ g
                if three:
                    v[3] = v[2]
            tex.setdefault(k, []).append(v)
        # Vectors written to colour outputs, mapped into [0, 1] (xyz: the
        # vector's w is the program's own).
        for k, kind in enumerate(key.get("colour", [])):
            colour.setdefault(k, []).append(0.5 * np.append(VECTORS[kind](i, w, p, e, n), 0.0) + 0.5)
    out["oPos"] = (np.array(pos), 15)
    for k, rows in colour.items():
        out["oD%d" % k] = (np.array(rows), 7)
    if d0:
        out["oD0"] = (np.clip(np.array(d0), 0, 1), 15 if (dialect == 8 or diffuse or col1) else 7)
    if d1 and (dialect == 9 or dual):
        out["oD1"] = (np.clip(np.array(d1), 0, 1), 15 if diffuse else 7)
    if fogv:
        out["oFog"] = (np.clip(np.array([[f, 0, 0, 0] for f in fogv]), 0, 1), 1)
    for k, rows in tex.items():
        out["oT%d" % k] = (np.array(rows), key["tex"][k][2])
    return out


def constants(dialect, key, mapping):
    consts = [[0.0] * 4 for _ in range(256)]

    def put(reg, rows):
        for r, row in enumerate(rows):
            consts[reg + r] = [float(x) for x in row]

    wv = VIEW @ WORLD
    wvp = PROJ @ wv
    vp = PROJ @ VIEW
    if dialect == 8:
        fixed = {0: wvp, 4: WORLD[:3], 7: VIEW[:3], 10: wv[:3], 13: vp}
        for first, m in fixed.items():
            put(first, m)
        put(17, [AMBIENT])
        for k in range(2):
            put(18 + k, [np.append(DIRS[k], 0)])
            put(26 + k, [DIR_DIFFUSE[k]])
            put(34 + k, [np.append(POINT_POS[k], POINT_ATTEN[k])])
            put(42 + k, [np.append(POINT_DIFFUSE[k][:3], POINT_RANGE[k])])
        for k in range(4):
            put(50 + 4 * k, TEX[k])
        put(67, [fog_params()])
        put(68, [HAZE])
        put(71, [[0, 0.5, 1, 2]])
        put(74, [[3.0 if key.get("ubyte4") else 768.0] * 4])
        for b in range(3):
            put(75 + 3 * b, BONES[b][:3])
        # The program's registers hold the constants its bindings name.
        out = [[0.0] * 4 for _ in range(96)]
        for cid, reg in mapping:
            out[reg] = consts[cid]
        for r in range(75, 96):
            out[r] = consts[r]
        return out
    values = {1: VIEW[:3], 2: vp, 3: WORLD[:3], 4: wv[:3], 5: wvp, 6: [AMBIENT], 47: [np.append(CAMERA, 1)],
              51: [HAZE], 52: [[FOG_START, FOG_END, 1 / (FOG_END - FOG_START), FOG_END / (FOG_END - FOG_START)]]}
    for k in range(2):
        values[7 + k] = [DIR_DIFFUSE[k]]
        values[15 + k] = [np.append(DIRS[k], 0)]
        values[23 + k] = [np.append(POINT_DIFFUSE[k][:3], POINT_RANGE[k])]
        values[31 + k] = [np.append(POINT_POS[k], POINT_ATTEN[k])]
    for k in range(8):
        values[39 + k] = TEX[k][:3]
    values[53] = [row for b in BONES for row in b[:3]]
    for cid, word in mapping:
        put(word & 0xFFFF, values[cid][:word >> 16])
    return consts


def inputs(dialect, key):
    blend = [[0, 0, b / 255.0, 0] for b in BONE_OF]
    if dialect == 8 and key.get("ubyte4"):
        blend = [[b, 0, 0, 0] for b in BONE_OF]
    normal = 3 if dialect == 8 else 2
    pack = (lambda v: (v + 1) / 2) if key.get("packed") else (lambda v: v)
    env = {0: lanes([np.append(p, 1) for p in POSITIONS]), 5: lanes(COLOURS),
           normal: lanes([np.append(pack(n), 0) for n in NORMALS]), 7: lanes([[s[0], s[1], 0, 1] for s in SETS[0]])}
    if dialect == 9:
        env[3] = lanes([np.append(pack(t), 0) for t in TANGENTS])
        env[4] = lanes([np.append(pack(b), 0) for b in BINORMALS])
    env[2 if dialect == 8 else 1] = blend
    return env


def check(req):
    dialect, key = req["dialect"], req["key"]
    env = {"consts": constants(dialect, key, req["map"]), "inputs": inputs(dialect, key), "colors": {},
           "texcoords": {}, "textures": {}, "bump": {}, "ints": {}, "bools": {}}
    m = d3dtok.interpret(req["tokens"], env, LANES, dialect)
    got = m.outputs()
    problems = []
    for name, (want, mask) in expected(dialect, key).items():
        if name not in got:
            problems.append("%s not written" % name)
            continue
        v, b = got[name].v, got[name].b
        for lane in range(LANES):
            for c in range(4):
                if not mask & (1 << c) or b[lane, c]:
                    continue
                x, y = v[lane, c], want[lane, c]
                if not abs(x - y) <= 2e-4 + 2e-4 * abs(y):
                    problems.append("%s lane %d .%s: program %.6g, formula %.6g" % (name, lane, "xyzw"[c], x, y))
    return problems


FOG_COLOUR = np.array([0.25, 0.5, 0.75])
SIZE = 64


def draw(req):
    """What a device test needs to draw each sample vertex as a small
    triangle on a SIZE x SIZE target: the constants, and per sample the
    position matrix zoomed about the sample's own projection (so the
    triangle, a few pixels wide, stays around the pixel the scene projects
    it to), the three object-space corners, the attributes, the pixel and
    the colour the formulas give after fog."""
    dialect, key = req["dialect"], req["key"]
    consts = constants(dialect, key, req["map"])
    want = expected(dialect, key)
    skinned = key.get("skinned", 0)
    if dialect == 8:
        ids = (13 if skinned else 0)
        reg = [r for cid, r in req["map"] if cid == ids][0]
    else:
        cid = 2 if skinned else 5
        reg = [w & 0xFFFF for c, w in req["map"] if c == cid][0]
    lines = ["consts %d %s" % (len(consts), " ".join("%.9g" % x for row in consts for x in row)),
             "fog %d" % (0xFF000000 | int(round(FOG_COLOUR[0] * 255)) << 16 | int(round(FOG_COLOUR[1] * 255)) << 8 |
                         int(round(FOG_COLOUR[2] * 255)))]
    base = np.array(consts[reg:reg + 4])
    for i in range(LANES):
        clip = want["oPos"][0][i]
        ndc = clip[:2] / clip[3]
        k = 400.0
        # The row the program takes w from: the depth row on the far plane.
        wrow = 2 if key.get("far") else 3
        zoom = np.eye(4)
        zoom[0] = [k, 0, 0, 0]
        zoom[1] = [0, k, 0, 0]
        zoom[0][wrow] = (1 - k) * ndc[0]
        zoom[1][wrow] = (1 - k) * ndc[1]
        rows = zoom @ base
        # Corners around the sample in eye space (no change of depth), back
        # in object space.
        to_eye = (VIEW @ world_of(i, skinned))[:3, :3]
        corners = [POSITIONS[i] + np.linalg.solve(to_eye, np.array(d) * 0.0025) for d in
                   ((-1.0, -1.0, 0.0), (1.2, -0.8, 0.0), (0.0, 1.3, 0.0))]
        px = int(np.floor((ndc[0] + 1) * SIZE / 2))
        py = int(np.floor((1 - ndc[1]) * SIZE / 2))
        colour = want["oD0"][0][i][:3] if "oD0" in want else np.ones(3)
        if "oFog" in want:
            f = want["oFog"][0][i][0]
            colour = f * colour + (1 - f) * FOG_COLOUR
        argb = int(round(COLOURS[i][3] * 255)) << 24 | int(round(COLOURS[i][0] * 255)) << 16 | \
            int(round(COLOURS[i][1] * 255)) << 8 | int(round(COLOURS[i][2] * 255))
        uvk = "oT%d" % key.get("uv", 0)       # the texture output a stage samples
        uv = want[uvk][0][i][:2] if uvk in want else np.zeros(2)
        lines.append("sample %d %s %s %s %d %d %d %d %s %.9g %.9g" % (
            reg, " ".join("%.9g" % x for x in rows.reshape(-1)), " ".join("%.9g" % x for c in corners for x in c),
            " ".join("%.9g" % x for x in NORMALS[i]), argb, BONE_OF[i], px, py,
            " ".join("%.6g" % (x * 255) for x in colour), uv[0], uv[1]))
    return lines


for line in sys.stdin:
    if not line.strip():
        continue
    req = json.loads(line)
    if req.get("draw"):
        print("\n".join(draw(req)))
        continue
    p = check(req)
    print("ok" if not p else "; ".join(p[:6]))
