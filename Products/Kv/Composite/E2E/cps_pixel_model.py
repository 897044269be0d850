#!/usr/bin/env python3
"""A numpy model of the composite pixel test's frames (CpsPixelTest.cpp),
from the scene of cps_pixel_fixtures.py and the camera, lighting, ray casts
and comparison of Engine/Model/E2E/pixel_model.py.

- npc: the NPC composite at CHARACTER_AT, its base skeleton with the body
  and the armour (composite ids 1 and 2) combined in: the body in its own
  texture, the armour (blit 0) in the skin texture after the hue shift of
  the appearance bytes (b0, b1, b2): angle b0 x 0.0628, saturation
  1 + b1 x 0.01, value 1 + b2 x 0.01, as a colour matrix on (blue, green,
  red): from the grey/colour axes, the colour plane turned by the angle and
  scaled by the saturation, the grey axis scaled by the value, back; each
  channel clamped and truncated. The skin's texels read back from the
  model's blit 0 (SKIN, ARGB 8888 bytes in memory order) must all be that
  colour within 1. The NPC's part, the sword quad in its own texture, stands
  at its link point (placement + HAND), scaled by PART_SCALE about it, in
  front of the armour.
- file: the model-file composite at CHARACTER_AT, the base with the body
  combined in: the body quad alone.
- player JSON: the painted player composite (cps_pixel_fixtures.py's
  PAINTED_QUADS) at CHARACTER_AT beside the body quad, its sword part as
  the NPC's; JSON names the five adjustment floats (brightness, contrast,
  hue, saturation, value) of the face's skin colour, the hair colour, the
  armour's dye and the emblem's colour. Each piece texture is one colour
  on the RGB 565 grid, so its blocks hold that colour as both end colours;
  the adjustment builds one colour matrix: the identity, then (when
  brightness != 0 or contrast != 1) contrast c on the diagonal with offset
  (2b + 1 - c) x 128, then (when hue != 0, saturation != 1 or value != 1)
  into the grey and colour axes, the turn and scale, and back, each
  appended after the others; it is applied to each end colour in 16.16
  fixed point (weights and offsets times 65536, truncated), clamped to
  0..0xFFFFFF, its integer part narrowed to 565 by ((v + 1) x (2^n - 1) +
  128) >> 8. The piece textures are kvimg's blocks of one colour (the
  block encoder below); the adjustment moves their two end colours and
  keeps the block's mode; the face's and the armour's copies blend onto the
  skin texture ("DXT1" onto "DXT1": a four-colour block is copied, any
  other is decoded and coded again), the hair's is copied into the armour
  texture, and the emblem's base is copied into the emblem texture and
  adjusted there (end colours ordered c0 >= c1). A colour that the float
  rounding of the weights could move to another step is refused (the
  fixture's colours are picked clear of them). The patch at each
  rectangle's centre shows the decoded block.
Each texel is times the fixed-function light of the quads' normal (0, -1,
0); sample points whose colour holds when the ray moves by 0.4 pixel must
match within 3.

  cps_pixel_model.py FRAME npc SKIN | FRAME file | FRAME player JSON
Exit status 0 when every check holds.
"""
import json
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Engine', 'Model', 'E2E'))
import cps_pixel_fixtures as cfx  # noqa: E402
import pixel_fixtures as fx  # noqa: E402
import pixel_model as pm  # noqa: E402

TO_AXES = np.array([[0.707107, 0.0, -0.707107],
                    [-0.408248, 0.816497, -0.408248],
                    [0.57735, 0.57735, 0.57735]])


def hue_matrix(b0, b1, b2):
    angle, saturation, value = b0 * 0.0628, 1 + b1 * 0.01, 1 + b2 * 0.01
    c, s = saturation * math.cos(angle), saturation * math.sin(angle)
    turn = np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, value]])
    return TO_AXES.T @ turn @ TO_AXES


def shifted_colour(rgb, hue):
    """rgb (0-255) after the hue shift, each channel clamped and truncated;
    None when a channel lies within 0.05 of a step (where the fixed-point
    matrix could decide it)."""
    exact = hue_matrix(*hue) @ np.array(rgb[::-1], float)
    out = []
    for x in exact:
        picks = {int(min(max(math.floor(x + e), 0), 255)) for e in (-0.05, 0.0, 0.05)}
        if len(picks) != 1:
            return None
        out.append(picks.pop())
    return tuple(out[::-1])


P_AXES = [[0.707107, 0.0, -0.707107], [-0.408248, 0.816497, -0.408248], [0.57735, 0.57735, 0.57735]]


def adjust_matrix(params, dtype):
    """The 3 x 4 colour matrix (rows blue, green, red; columns blue, green,
    red, offset) of the five adjustment floats."""
    b, c, hue, sat, val = (dtype(p) for p in params)
    m = np.eye(4, dtype=dtype)
    if b != 0 or c != 1:
        t = np.eye(4, dtype=dtype)
        for i in range(3):
            t[i, i] = c
            t[i, 3] = (2 * b + 1 - c) * dtype(128)
        m = t @ m
    if hue != 0 or sat != 1 or val != 1:
        p = np.eye(4, dtype=dtype)
        p[:3, :3] = np.array(P_AXES, dtype)
        r = np.eye(4, dtype=dtype)
        cs, sn = sat * dtype(math.cos(hue)), sat * dtype(math.sin(hue))
        r[:3, :3] = np.array([[cs, sn, 0], [-sn, cs, 0], [0, 0, val]], dtype)
        q = np.eye(4, dtype=dtype)
        q[:3, :3] = np.array(P_AXES, dtype).T
        m = q @ (r @ (p @ m))
    return m[:3]


def widen(k, bits):
    return (k << (8 - bits)) | (k >> (2 * bits - 8))


def narrow(v, bits):
    return ((v + 1) * ((1 << bits) - 1) + 128) >> 8


def unpack565(c):
    return (widen(c >> 11, 5), widen((c >> 5) & 0x3F, 6), widen(c & 0x1F, 5))


# ---- The block codec's colour half, for blocks of one colour ----------------
# A block whose 16 pixels are one opaque colour, as the block encoder codes
# it: the endpoints fitted in the integer Y'CbCr space (one colour: both
# ends at the pixel, the lower quantised down and the upper up to 565, an
# equal pair split by the blue field, ordered c0 > c1 for four colours),
# then refined one 565 unit at a time (blue, green, red of c0 and of c1, in
# the direction of the residual) until the error per pixel is below 2^19 or
# the steps are spent.

def to_ycc(rgb):
    r, g, b = rgb
    return (13992 * r + 47053 * g + 4748 * b, (32897 * b - 7540 * r - 25356 * g + 0x7FFF80) & 0xFFFFFFFF,
            (32897 * r - 29881 * g - 3015 * b + 0x7FFF80) & 0xFFFFFFFF)


def from_ycc(ycc):
    y, cb, cr = ycc
    clamp = lambda v: min(max(v >> 32, 0), 255)  # noqa: E731
    return (clamp((y - 13209184) * 65536 + 103197 * cr), clamp((y + 5498944) * 65536 - 12272 * cb - 30688 * cr),
            clamp((y - 15566416) * 65536 + 121613 * cb))


def pack565(r5, g6, b5):
    return r5 << 11 | g6 << 5 | b5


def palette(c0, c1):
    x0, x1 = unpack565(c0), unpack565(c1)
    if c0 > c1:
        return [x0, x1, tuple((2 * a + b + 1) // 3 for a, b in zip(x0, x1)),
                tuple((a + 2 * b + 1) // 3 for a, b in zip(x0, x1))]
    mid = tuple((a + b + 1) // 2 for a, b in zip(x0, x1))
    return [x0, x1, mid, mid]


def encode_solid(rgb):
    """(c0, c1, index of every pixel) of the block of one opaque colour."""
    y = to_ycc(rgb)
    r, g, b = from_ycc(y)
    c0 = pack565(r * 31 // 255, g * 63 // 255, b * 31 // 255)
    c1 = pack565((r * 31 + 254) // 255, (g * 63 + 254) // 255, (b * 31 + 254) // 255)
    if c0 == c1:
        if c1 & 0x1F != 31:
            c1 += 1
        else:
            c0 -= 1
    if c0 < c1:
        c0, c1 = c1, c0
    best, step, kept = 0xFFFFFFFF, 0, None
    candidate = (c0, c1)
    while True:
        entries = palette(*candidate)
        distances = []
        for e in entries:
            ey = to_ycc(e)
            distances.append(2 * abs(y[0] - ey[0]) + abs(y[1] - ey[1]) + abs(y[2] - ey[2]))
        index = distances.index(min(distances))
        error = 16 * distances[index]
        if error < best:
            residual = [16 * (rgb[2] - entries[index][2]), 16 * (rgb[1] - entries[index][1]),
                        16 * (rgb[0] - entries[index][0])]
            kept, best = (candidate, index, residual), error
            if error < 16 * (1 << 19):
                break
            if step > 0:
                step -= 1
        if step >= 6:
            break
        (k0, k1), _, residual = kept
        mask = (0x1F, 0x7E0, 0xF800)[step // 2]
        unit = (1, 0x20, 0x800)[step // 2]
        delta = unit if residual[step // 2] > 0 else -unit
        moved = [k0, k1]
        old = moved[step % 2]
        moved[step % 2] = ((old + delta) & mask) + (old & ~mask & 0xFFFF)
        if moved[0] < moved[1]:
            moved.reverse()
        candidate = tuple(moved)
        step += 1
    (c0, c1), index, _ = kept
    return c0, c1, index


def adjust_block(block, params, dtype, fix, dxt1):
    """The adjustment of a block's two end colours in 16.16 fixed point,
    each narrowed to 565; the mode kept ("DXT1") or the colours ordered
    c0 >= c1 (the colour half of the other formats); the index fixed."""
    c0, c1, index = block
    m = adjust_matrix(params, dtype)
    w = [[fix(float(x) * 65536) for x in row] for row in m]
    ends = []
    for c in (c0, c1):
        r, g, b = unpack565(c)
        bgr = (b, g, r)
        out = []
        for row, bits in zip(w, (5, 6, 5)):
            v = min(max(bgr[0] * row[0] + bgr[1] * row[1] + bgr[2] * row[2] + row[3], 0), 0xFFFFFF) >> 16
            out.append(narrow(v, bits))
        ends.append(pack565(out[2], out[1], out[0]))
    k0, k1 = ends
    three = c0 <= c1
    swapped = False
    if dxt1:
        if (k0 < k1) != three:
            k0, k1, swapped = k1, k0, True
        if k0 == k1 and not three:
            return k0, k1, 0
    else:
        if k0 < k1:
            k0, k1, swapped = k1, k0, True
        if k0 == k1:
            return k0, k1, 0
    if swapped:
        index = index ^ 1 if (not three or not dxt1 or index < 2) else index
    return k0, k1, index


def decoded(block):
    c0, c1, index = block
    return palette(c0, c1)[index]


def painted_chain(rgb, params, dtype, fix, route):
    """The colour a piece texture of one colour shows in a composite
    texture: coded by kvimg, its copy adjusted and then put in place by
    route: "blend" (a blending copy of "DXT1" onto "DXT1": a four-colour
    block is copied, any other is decoded and coded again), "copy" (the
    colour block moved as it is), "dxt5" (a "DXT5" texture adjusted in
    place)."""
    block = encode_solid(rgb)
    adjusted = adjust_block(block, params, dtype, fix, route != "dxt5")
    if route == "blend" and not adjusted[0] > adjusted[1]:
        adjusted = encode_solid(decoded(adjusted))
    return decoded(adjusted)


def painted_colour(rgb, params, route):
    picks = {painted_chain(rgb, params, dtype, fix, route) for dtype in (np.float32, np.float64)
             for fix in (int, round, lambda x: int(x) - 1 if x < 0 else int(x) + 1)}
    if len(picks) != 1:
        raise SystemExit("the adjusted colour of %s lies on a step (%s): pick another fixture colour" % (rgb, picks))
    return picks.pop()


def quad(corners, at):
    p = [np.array([x + at[0], at[1], z + at[2]]) for x, z in corners]
    return [(p[0], p[1], p[2]), (p[0], p[2], p[3])]


def surfaces(scene):
    light = pm.lit(np.array([0.0, -1.0, 0.0]))
    at = np.array(fx.CHARACTER_AT)
    body = np.array(fx.TEXTURES[fx.BODY_TEXTURE], float) / 255.0
    out = [("body", quad(fx.BODY_QUAD, at), light * body)]
    if scene.startswith("player"):
        with open(scene.split(" ", 1)[1]) as f:
            params = json.load(f)
        colours = {"face": painted_colour(cfx.PIECE_RGB[cfx.FACE_TEX], params["face"], "blend"),
                   "hair": painted_colour(cfx.PIECE_RGB[cfx.HAIR_TEX], params["hair"], "copy"),
                   "armour": painted_colour(cfx.PIECE_RGB[cfx.DYED_TEX], params["armour"], "blend"),
                   "cape": painted_colour(cfx.EMBLEM_BASE_RGB, params["emblem"], "dxt5")}
        sources = dict(cfx.PIECE_RGB, cape=cfx.EMBLEM_BASE_RGB)
        for name, source in (("face", cfx.FACE_TEX), ("hair", cfx.HAIR_TEX), ("armour", cfx.DYED_TEX),
                             ("cape", "cape")):
            moved = max(abs(a - b) for a, b in zip(colours[name], sources[source]))
            if moved < 12:
                raise SystemExit("the %s's colour moves only by %d: the case could not tell" % (name, moved))
        print("painted", colours)
        for name, _, corners, _, _ in cfx.PAINTED_QUADS:
            out.append((name, quad(corners, at), light * np.array(colours[name], float) / 255.0))
    if scene == "npc" or scene.startswith("player"):
        if scene == "npc":
            skin = shifted_colour(cfx.SKIN_RGB, cfx.HUE)
            if skin is None:
                raise SystemExit("the skin colour's shift lies on a quantisation step: pick another fixture colour")
            print("shifted skin", skin)
            out.append(("armour", quad(fx.ARMOUR_QUAD, at), light * np.array(skin, float) / 255.0))
        sword = [(x * cfx.PART_SCALE, z * cfx.PART_SCALE) for x, z in fx.SWORD_QUAD]
        out.append(("sword", quad(sword, at + np.array(fx.HAND)),
                    light * np.array(fx.TEXTURES[fx.SWORD_TEXTURE], float) / 255.0))
    return out


def image(camera, quads, dx, dy):
    d = camera.rays(dx, dy)
    depth = np.full(d.shape[:2], np.inf)
    colour = np.broadcast_to(pm.rgb(fx.CLEAR), d.shape).copy()
    which = np.full(d.shape[:2], -1)
    for index, (_, triangles, c) in enumerate(quads):
        for a, b, e in triangles:
            t = pm.tri_hits(camera.eye, d, a, b, e)
            near = t < depth
            depth = np.where(near, t, depth)
            colour = np.where(near[..., None], c, colour)
            which = np.where(near, index, which)
    return colour, which


def check_skin(path):
    texels = np.fromfile(path, np.uint8).reshape(-1, 4)
    want = np.array(shifted_colour(cfx.SKIN_RGB, cfx.HUE)[::-1] + (255,))
    diff = np.abs(texels.astype(int) - want).max()
    print("skin: %d texels, largest difference %d" % (len(texels), diff))
    return 0 if len(texels) >= 16 and diff <= 1 else 1


def main(path, scene, skin=None):
    frame = np.fromfile(path, np.uint8).reshape(cfx.HEIGHT, cfx.WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    camera = pm.Camera(width=cfx.WIDTH, height=cfx.HEIGHT)
    quads = surfaces("player " + skin if scene == "player" else scene)
    colour, which = image(camera, quads, 0, 0)
    stable = np.ones(which.shape, bool)
    for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        c, w = image(camera, quads, dx, dy)
        stable &= (w == which) & (np.max(np.abs(c - colour), axis=2) <= 1.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    counts = {"clear": int(np.sum(stable & (which == -1)))}
    for index, (name, _, _) in enumerate(quads):
        counts[name] = int(np.sum(stable & (which == index)))
    status = pm.compare(counts, got, want, stable, pm.MIN_POINTS, pm.TOLERANCE)
    if status:
        for index, (name, _, _) in enumerate(quads):
            bad = stable & (which == index) & (np.max(np.abs(got - want), axis=2) > pm.TOLERANCE)
            if bad.any():
                y, x = np.argwhere(bad)[0]
                print("%s: %d points differ, e.g. got %s want %s" % (name, int(bad.sum()), got[y, x], want[y, x]))
    if skin is not None and scene == "npc" and check_skin(skin):
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
