"""Pixel model of the reference scene (Tools/GfxScene), written from the
engine's and the back ends' formulas; never from images the project made.

- Camera: the engine's look-at view (r = up x f, u = f x r: x right, y up,
  z forward) and the perspective
  window of a diagonal field of view at distance d; pixels from rays through
  their centres.
- Geometry: the builders' box (26 vertices, 16 triangles), the disc (a fan of
  48 segments) turned to face -y, the quad of the dynamic vertex set.
- Lighting per vertex as fixed-function Direct3D does it (material diffuse
  and ambient 1): the lights' ambient colours, Lambert terms of the
  directional light and of the point light with attenuation 1 / (32 d / far),
  clamped to 0..1; colours interpolated over each triangle.
- Textures: the box's 32 x 32 image (two RGB 565 colours a 4 x 4 block, so its
  DXT1 blocks decode exactly) sampled bilinearly with wrapping, texel centres
  at half texels; the one-colour textures.
- The translucent quad blended by its alpha over what lies behind it.
- Post-processing (Direct3D 9): downsample, two horizontal and vertical blur
  pairs, the bloom, saturation and tint composition, with the constants of
  gfxscene_model.postproc_states; Direct3D 8's plain path: the fallback quad
  multiplies the frame by 2 c / 255 with c = min(255, floor(0.25 bloom 255 + 128)).
- The text: the built-in font's glyphs decoded by the image library's glyph
  oracle and laid out by the font's own model (Engine/Gr/E2E/font_layout.py);
  its coverage image is stretched from the cell's height to the line's (text
  texel (c, r) centred at screen point (x + c f, top + r f), the layout's
  column 0 one texel right of the line's margin column), sampled bilinearly
  and blended by coverage in the text's colour over the scene.
- Sample points: pixels whose model value does not change when the ray moves
  by up to 0.4 pixel and whose post-processed value is stable too, and
  whose text texels are all empty or all fully covered; so no edge or partly
  covered pixel is compared.
"""
import math
import os
import sys

import numpy as np

import gfxscene_model as gm

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Engine", "Gr", "E2E"))
import font_layout  # noqa: E402

f32 = np.float32

CLEAR = 0xFF203048
EYE = np.array([0.0, -6.0, 2.5])
TARGET = np.array([0.0, 0.0, 0.5])
FOV = 0.9
BOX_MIN = np.array([-2.0, -0.6, 0.0])
BOX_MAX = np.array([-0.8, 0.6, 1.2])
DISC_CENTRE = np.array([1.4, 0.0, 0.8])
DISC_RADIUS = 0.6
DISC_SEGMENTS = 48
DISC_COLOUR = 0xFFE7A242
SUN_COLOUR = np.array([0xC0, 0xC0, 0xB0]) / 255.0          # r, g, b
SUN_AMBIENT = np.array([0x30, 0x30, 0x30]) / 255.0
SUN_DIRECTION = np.array([0.3, 0.8, -0.5])
LAMP_COLOUR = np.array([0xFF, 0x80, 0x40]) / 255.0
LAMP_POSITION = np.array([0.0, -1.5, 1.6])
LAMP_RANGE = 24.0
QUAD_RECT = (-0.45, 0.15, 0.45, 1.05)
QUAD_Y = -1.0
QUAD_COLOUR = 0x8042C3FF
TEXT = "Kv 0123"
TEXT_X, TEXT_BOTTOM, TEXT_HEIGHT = 8.0, 30.0, 24.0   # on a 256-wide layout
TEXT_COLOUR = 0xFFFFDD33

FIRST = (0xF800, 0x07E0, 0x001F, 0xFFE0)
SECOND = (0xFFFF, 0x0000, 0xF81F, 0x07FF)


def rgb(argb):
    return np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255], float) / 255.0


def expand565(c):
    r, g, b = (c >> 11) & 31, (c >> 5) & 63, c & 31
    return np.array([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], float) / 255.0


def dxt1_block(c0, c1, bits):
    """The 16 texels of a DXT1 block (four-colour mode when c0 > c1)."""
    p0, p1 = expand565(c0), expand565(c1)
    if c0 > c1:
        pal = [p0, p1, (2 * p0 + p1) / 3, (p0 + 2 * p1) / 3]
    else:
        pal = [p0, p1, (p0 + p1) / 2, np.zeros(3)]
    return [pal[(bits >> (2 * t)) & 3] for t in range(16)]


def box_texture():
    """32 x 32 x 3: each block encoded with its two colours and decoded."""
    tex = np.zeros((32, 32, 3))
    for by in range(8):
        for bx in range(8):
            a, b = FIRST[(bx + 2 * by) % 4], SECOND[(bx + by) % 4]
            bits = 0
            for t in range(16):
                if (t % 4) + (t // 4) >= 4:
                    bits |= 1 << (2 * t)
            c0, c1, idx = (a, b, bits) if a > b else (b, a, bits ^ 0x55555555)
            texels = dxt1_block(c0, c1, idx)
            for t in range(16):
                tex[by * 4 + t // 4, bx * 4 + t % 4] = texels[t]
    return tex


def sample_wrap(tex, u, v):
    """Bilinear samples of tex at coordinates u, v (arrays), wrapping."""
    h, w = tex.shape[:2]
    x, y = np.nan_to_num(u) * w - 0.5, np.nan_to_num(v) * h - 0.5
    x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
    fx, fy = (x - x0)[..., None], (y - y0)[..., None]
    t = lambda i, j: tex[j % h, i % w]
    return ((1 - fx) * (1 - fy) * t(x0, y0) + fx * (1 - fy) * t(x0 + 1, y0) + (1 - fx) * fy * t(x0, y0 + 1)
            + fx * fy * t(x0 + 1, y0 + 1))


def bilinear_clamp(img, x, y):
    """img sampled at texel-space coordinates x, y (arrays; centres at
    integers), clamped at the edges."""
    h, w = img.shape[:2]
    x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
    fx, fy = (x - x0)[..., None], (y - y0)[..., None]
    t = lambda i, j: img[np.clip(j, 0, h - 1), np.clip(i, 0, w - 1)]
    return ((1 - fx) * (1 - fy) * t(x0, y0) + fx * (1 - fy) * t(x0 + 1, y0) + (1 - fx) * fy * t(x0, y0 + 1)
            + fx * fy * t(x0 + 1, y0 + 1))


def lit(p, n):
    """Fixed-function colour of a vertex at p with unit normal n."""
    d = SUN_DIRECTION / np.linalg.norm(SUN_DIRECTION)
    colour = SUN_AMBIENT + SUN_COLOUR * max(0.0, float(np.dot(n, -d)))
    to = LAMP_POSITION - p
    dist = float(np.linalg.norm(to))
    if dist <= LAMP_RANGE:
        atten = 1.0 / (32.0 / LAMP_RANGE * dist)
        colour = colour + LAMP_COLOUR * max(0.0, float(np.dot(n, to / dist))) * atten
    return np.clip(colour, 0.0, 1.0)


def box_mesh():
    nx, ny, nz = BOX_MIN
    px, py, pz = BOX_MAX
    c = (BOX_MIN + BOX_MAX) / 2
    v = [((c[0], c[1], nz), (0, 0, -1), (0, 0))]
    v += [(p, (0, 0, -1), uv) for p, uv in zip([(nx, ny, nz), (px, ny, nz), (px, py, nz), (nx, py, nz)],
                                                [(0, .25), (.25, .25), (.5, .25), (.75, .25)])]
    v += [((c[0], c[1], pz), (0, 0, 1), (0, 1))]
    v += [(p, (0, 0, 1), uv) for p, uv in zip([(nx, ny, pz), (px, ny, pz), (px, py, pz), (nx, py, pz)],
                                               [(0, .75), (.25, .75), (.5, .75), (.75, .75)])]
    sides = [([(nx, ny, nz), (px, ny, nz), (nx, ny, pz), (px, ny, pz)], (0, -1, 0), [(0, .25), (.25, .25), (0, .75), (.25, .75)]),
             ([(px, ny, nz), (px, py, nz), (px, ny, pz), (px, py, pz)], (1, 0, 0), [(.25, .25), (.5, .25), (.25, .75), (.5, .75)]),
             ([(px, py, nz), (nx, py, nz), (px, py, pz), (nx, py, pz)], (0, 1, 0), [(.5, .25), (.75, .25), (.5, .75), (.75, .75)]),
             ([(nx, py, nz), (nx, ny, nz), (nx, py, pz), (nx, ny, pz)], (-1, 0, 0), [(.75, .25), (1, .25), (.75, .75), (1, .75)])]
    for ps, n, uvs in sides:
        v += [(p, n, uv) for p, uv in zip(ps, uvs)]
    idx = [(0, 2, 1), (0, 3, 2), (0, 4, 3), (0, 1, 4), (5, 6, 7), (5, 7, 8), (5, 8, 9), (5, 9, 6),
           (10, 11, 12), (12, 11, 13), (14, 15, 16), (16, 15, 17), (18, 19, 20), (20, 19, 21), (22, 23, 24), (24, 23, 25)]
    return [(np.array(p, float), np.array(n, float), np.array(uv, float)) for p, n, uv in v], idx


def disc_mesh():
    n = DISC_SEGMENTS
    step = float(f32(6.2831855) / f32(n))
    verts = [(np.zeros(3), (0.5, 0.5))]
    a = f32(0)
    for i in range(n):
        verts.append((np.array([DISC_RADIUS * math.cos(a), DISC_RADIUS * math.sin(a), 0.0]),
                      ((1 + math.cos(a)) / 2, (1 - math.sin(a)) / 2)))
        a = f32(a + f32(step))
    # Turned a quarter about x (the face from -z to -y), then moved.
    out = []
    for p, uv in verts:
        q = np.array([p[0], p[2], -p[1]]) + DISC_CENTRE
        out.append((q, np.array([0.0, -1.0, 0.0]), np.array(uv)))
    idx = [(0, (k + 1) % n + 1, k + 1) for k in range(n)]
    return out, idx


class Scene:
    """The scene's colours (0..1) before post-processing, vectorised over
    pixels. Direct3D's pixel (x, y) is lit at screen point (x, y). Without
    `text` the line of text is left out (a scene drawn without it)."""

    def __init__(self, width, height, text=True):
        self.w, self.h = width, height
        self.text = None
        if text:
            font = font_layout.builtin_font()
            k = width / 256.0
            self.text = font.coverage(TEXT) / 255.0
            self.text_scale = TEXT_HEIGHT * k / font.height   # pixels per text texel
            self.text_left = TEXT_X * k + self.text_scale     # the layout's column 0
            self.text_top = height - (TEXT_BOTTOM + TEXT_HEIGHT) * k
        f = TARGET - EYE
        self.fwd = f / np.linalg.norm(f)
        # The engine's look-at: r = up x f, u = f x r (x right, y up, z forward).
        r = np.cross([0, 0, 1.0], self.fwd)
        self.right = r / np.linalg.norm(r)
        self.up = np.cross(self.fwd, self.right)
        aspect = width / height
        t = math.tan(FOV / 2) / math.sqrt(aspect * aspect + 1)
        self.half = (aspect * t, t)   # the window's half size at distance 1
        self.tex = box_texture()
        self.meshes = []
        verts, idx = box_mesh()
        self.meshes.append(("box", verts, idx, [lit(p, n) for p, n, _ in verts]))
        verts, idx = disc_mesh()
        self.meshes.append(("disc", verts, idx, [lit(p, n) for p, n, _ in verts]))

    def project(self, p):
        """The screen point (x, y) of world point p: Direct3D's pixel (x, y)
        is lit at screen point (x, y)."""
        v = np.asarray(p, float) - EYE
        z = float(v @ self.fwd)
        x = float(v @ self.right) / z / self.half[0]
        y = float(v @ self.up) / z / self.half[1]
        return (x + 1) / 2 * self.w, (1 - y) / 2 * self.h

    def rays(self, dx, dy):
        ys, xs = np.mgrid[0:self.h, 0:self.w].astype(float)
        x = (2 * (xs + dx) / self.w - 1) * self.half[0]
        y = (1 - 2 * (ys + dy) / self.h) * self.half[1]
        d = self.fwd[None, None, :] + x[..., None] * self.right + y[..., None] * self.up
        return d / np.linalg.norm(d, axis=2, keepdims=True)

    def image(self, dx=0.0, dy=0.0):
        d = self.rays(dx, dy)
        depth = np.full((self.h, self.w), np.inf)
        colour = np.broadcast_to(rgb(CLEAR), (self.h, self.w, 3)).copy()
        for name, verts, idx, colours in self.meshes:
            for a, b, c in idx:
                t, w0, w1, w2 = tri_hits(d, verts[a][0], verts[b][0], verts[c][0])
                near = t < depth
                if not near.any():
                    continue
                depth = np.where(near, t, depth)
                col = w0[..., None] * colours[a] + w1[..., None] * colours[b] + w2[..., None] * colours[c]
                if name == "box":
                    uv = w0[..., None] * verts[a][2] + w1[..., None] * verts[b][2] + w2[..., None] * verts[c][2]
                    col = col * sample_wrap(self.tex, uv[..., 0], uv[..., 1])
                else:
                    col = col * rgb(DISC_COLOUR)
                colour = np.where(near[..., None], col, colour)
        # The translucent quad in the plane y = QUAD_Y, over what lies behind it.
        with np.errstate(divide="ignore", invalid="ignore"):
            t = (QUAD_Y - EYE[1]) / d[..., 1]
        q = EYE + t[..., None] * d
        inside = ((t > 0) & (q[..., 0] >= QUAD_RECT[0]) & (q[..., 0] <= QUAD_RECT[2]) & (q[..., 2] >= QUAD_RECT[1])
                  & (q[..., 2] <= QUAD_RECT[3]) & (t < depth))
        a = (QUAD_COLOUR >> 24) / 255.0
        colour = np.where(inside[..., None], rgb(QUAD_COLOUR) * a + colour * (1 - a), colour)
        # The text over everything, blended by its coverage.
        if self.text is not None:
            cover = self.text_sample(self.text, dx, dy)[..., None]
            colour = rgb(TEXT_COLOUR) * cover + colour * (1 - cover)
        return colour

    def text_sample(self, texels, dx, dy):
        """texels (the text's rows x columns) sampled bilinearly at every
        pixel's screen point moved by (dx, dy); 0 off the text."""
        ys, xs = np.mgrid[0:self.h, 0:self.w].astype(float)
        c = (xs + dx - self.text_left) / self.text_scale
        r = (ys + dy - self.text_top) / self.text_scale
        padded = np.pad(texels, 1)
        return bilinear_clamp(padded[..., None], c + 1, r + 1)[..., 0]

    def text_mask(self, margin=3):
        """Pixels of the text's line with a margin of rows: y grows upwards on
        the screen's orthographic projection, the line's bottom at
        TEXT_BOTTOM."""
        k = self.w / 256.0
        first = self.h - (TEXT_BOTTOM + TEXT_HEIGHT) * k - margin
        last = self.h - TEXT_BOTTOM * k + margin
        rows = np.arange(self.h)
        m = (rows >= first) & (rows <= last)
        return np.broadcast_to(m[:, None], (self.h, self.w))

    def stable(self):
        """Pixels whose colour holds within 0.4 pixel of their centre and
        whose text texels there are all empty or all fully covered."""
        c = self.image()
        ok = np.ones((self.h, self.w), bool)
        partial = None if self.text is None else ((self.text > 0) & (self.text < 1)).astype(float)
        for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4), (0, 0)):
            ok &= np.max(np.abs(self.image(dx, dy) - c), axis=2) <= 1.0 / 255
            if partial is not None:
                ok &= self.text_sample(partial, dx, dy) == 0
        return ok

    def text_points(self, points, covered):
        """The sample points among `points` where the text is fully drawn
        (covered) or its line's rectangle shows none of it."""
        if covered:
            return points & (self.text_sample(self.text, 0, 0) == 1)
        return points & self.text_mask(0) & (self.text_sample(self.text, 0, 0) == 0)


def tri_hits(d, a, b, c):
    """Distance and barycentric weights of rays from the eye along d (h x w x 3)
    through triangle a b c; distance inf where they miss."""
    e1, e2 = b - a, c - a
    p = np.cross(d, e2)
    det = p @ e1
    s = EYE - a
    with np.errstate(divide="ignore", invalid="ignore"):
        u = (p @ s) / det
        q = np.cross(s, e1)
        v = (d @ q) / det
        t = np.full(det.shape, float(e2 @ q)) / det
    hit = (np.abs(det) > 1e-12) & (u >= 0) & (v >= 0) & (u + v <= 1) & (t > 0)
    t = np.where(hit, t, np.inf)
    return t, 1 - u - v, u, v


def quantise(img):
    return np.floor(np.clip(img, 0, 1) * 255 + 0.5)


LUMA = np.array([0.2125, 0.7154, 0.0721])
BLUR = ((-2.24766, 0.147914), (-0.444672, 0.487427), (1.33924, 0.328026), (3.0, 0.0366328))


def postprocess(scene8, state):
    """The bloom, saturation and tint chain on the 8-bit scene image (h x w x 3).

    Direct3D's pixel (i, j) of a target draws the quad's point (i / w, j / h);
    the vertex programs add half a texel of "ScreenDimsInv", which the blur
    passes leave at the full-size texel of the downsample (a quarter texel
    shift of 1/8 in the quarter targets)."""
    s = scene8 / 255.0
    h, w = s.shape[:2]
    qh, qw = h // 4, w // 4
    a = s[:4 * qh, :4 * qw].reshape(qh, 4, qw, 4, 3).mean(axis=(1, 3))
    t1 = quantise(a * (a @ LUMA)[..., None]) / 255.0
    jj, ii = np.mgrid[0:qh, 0:qw].astype(float)
    base_x, base_y = ii + 0.125 - 0.5, jj + 0.125 - 0.5

    def blur(src, horizontal):
        acc = np.zeros_like(src)
        for off, weight in BLUR:
            x = base_x + (off if horizontal else 0.0)
            y = base_y + (0.0 if horizontal else off)
            acc += weight * bilinear_clamp(src, x, y)
        return quantise(acc) / 255.0

    for _ in range(2):
        t1 = blur(blur(t1, True), False)
    v = float(state["bloom"]) * 0.98 + 0.008
    k = float(state["tint"][1]) * 0.98 + 0.008
    q = float(state["tint"][0])
    tint = np.array(state["tint_colour"], float)
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    b = bilinear_clamp(t1, (xx + 0.125) / 4 - 0.5, (yy + 0.125) / 4 - 0.5)
    l = (s @ LUMA)[..., None]
    d = k * s + (1 - k) * l
    m = l * l
    big_t = m * (1 - (1 - d) * (1 - tint)) + (1 - m) * d * tint
    return quantise(q * big_t + (1 - q) * d + 2 * b * v)


def fallback(scene8, state):
    """Direct3D 8's plain path: the frame times 2 c / 255 (the fallback quad's
    blend), c = min(255, floor(0.25 x bloom x 255 + 128))."""
    c = min(255, math.floor(0.25 * float(state["bloom"]) * 255 + 128))
    return quantise(scene8 / 255.0 * 2 * c / 255.0)


def stable_after(values, mask, radius):
    """mask narrowed to pixels whose neighbours within radius have the same
    8-bit values (so a blur cannot move them by a sub-pixel offset)."""
    ok = mask.copy()
    h, w = mask.shape
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            shifted = np.roll(np.roll(values, dy, axis=0), dx, axis=1)
            ok &= np.max(np.abs(shifted - values), axis=2) <= 1
    ok[:radius, :] = ok[-radius:, :] = False
    ok[:, :radius] = ok[:, -radius:] = False
    return ok
