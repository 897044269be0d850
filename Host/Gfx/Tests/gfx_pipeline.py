"""Independent model of Direct3D 9's pixel pipeline at a point, written from
the public descriptions, for the graphics tests: rasterisation of
pre-transformed triangles at a pixel centre (integer coordinates, culling by
screen winding, perspective-correct interpolation), texture sampling
(addressing, point and linear filters, mip levels and LOD bias, V8U8 bump
texels), the texture-stage operations, the specular add, fog, the alpha
test, blending and the colour write mask.

Input (standard input): a JSON document {"checks": [...]}. Each check
describes a scene and what the device gave at some points; the model prints
"ok" when every value is within the check's tolerance, else one line per
disagreement (at most 20).

A check:
  triangles  list of triangles, each three vertices
             [x, y, z, rhw, diffuse ARGB, specular ARGB, u, v]
  cull       1 none, 2 cw, 3 ccw
  textures   {stage: texture}; a texture has "format" (A8R8G8B8, X8R8G8B8,
             V8U8), "levels" (list of {"w", "h", "pitch", "hex"}), sampler
             states "addressU", "addressV", "border", "mag", "min", "mip",
             "lodBias" (float), "maxMipLevel"
  stages     list of stage states (Direct3D 9 names in lower case: colorop,
             colorarg0-2, alphaop, alphaarg0-2, resultarg, texcoordindex,
             bumpenvmat [m00, m01, m10, m11], bumpenvlscale, bumpenvloffset)
  render     render states: tfactor, specularenable, fogenable, fogcolor,
             alphatestenable, alphafunc, alpharef, alphablendenable,
             srcblend, destblend, blendop, colorwriteenable
  dest       the target's colour under the draw (ARGB), and "destAlpha":
             false for targets without alpha (X8R8G8B8: reads 1, stores 0xFF)
  points     [[x, y], ...] pixel coordinates; "got": [[r, g, b, a], ...]
  tol        allowed difference per 8-bit channel
  png        instead of "got": a captured PNG file the values are read from

A check with "lines" instead of triangles checks axis-aligned segments
[x0, y0, x1, y1, ARGB] drawn as lines in the PNG: every pixel inside a
segment (its end pixels left out) has the segment's colour, and the pixels
beside the middle of a segment do not, unless another segment covers them;
pixels inside the rectangles [x0, y0, x1, y1] of "drawnOver" (drawn over
the lines later) are left out.
"""
import json
import math
import sys

import numpy as np

import gfx_model

# ---- Colours ---------------------------------------------------------------------------------


def argb(word):
    """(r, g, b, a) floats of a D3DCOLOR."""
    return np.array([(word >> 16) & 255, (word >> 8) & 255, word & 255, (word >> 24) & 255], dtype=np.float64) / 255.0


# ---- Rasterisation ---------------------------------------------------------------------------


def edge(a, b, p):
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])


def bary(tri, p):
    """Barycentric weights of p in the plane of a triangle (also outside it)."""
    v = [np.array(t[:2], dtype=np.float64) for t in tri]
    area = edge(v[0], v[1], v[2])
    return np.array([edge(v[1], v[2], p), edge(v[2], v[0], p), edge(v[0], v[1], p)]) / area


def covering(triangles, cull, p):
    """The last triangle drawn over pixel centre p (x, y) that survives
    culling, with its barycentric weights; None when no triangle covers it."""
    hit = None
    for tri in triangles:
        v = [np.array(t[:2], dtype=np.float64) for t in tri]
        area = edge(v[0], v[1], v[2])
        if area == 0:
            continue
        # Screen y grows downwards: a positive area is clockwise.
        if cull == 2 and area > 0:
            continue
        if cull == 3 and area < 0:
            continue
        w0 = edge(v[1], v[2], p) / area
        w1 = edge(v[2], v[0], p) / area
        w2 = edge(v[0], v[1], p) / area
        if min(w0, w1, w2) < 0:
            continue
        hit = (tri, np.array([w0, w1, w2]))
    return hit


def interpolate(tri, weights, values):
    """Perspective-correct interpolation of per-vertex values (rows)."""
    rhw = np.array([t[3] if t[3] > 0 else 1.0 for t in tri])
    k = weights * rhw
    return (k[:, None] * np.array(values, dtype=np.float64)).sum(axis=0) / k.sum()


def varyings(tri, weights):
    diffuse = interpolate(tri, weights, [argb(t[4]) for t in tri])
    specular = interpolate(tri, weights, [argb(t[5]) for t in tri])
    uv = interpolate(tri, weights, [[t[6], t[7]] for t in tri])
    return diffuse, specular, uv


# ---- Sampling --------------------------------------------------------------------------------

WRAP, MIRROR, CLAMP, BORDER, MIRRORONCE = 1, 2, 3, 4, 5


def address(i, size, mode):
    """Texel index i of an axis of `size` texels under an address mode, or
    None for the border colour."""
    if mode == WRAP:
        return i % size
    if mode == MIRROR:
        period = i % (2 * size)
        return period if period < size else 2 * size - 1 - period
    if mode == CLAMP:
        return min(max(i, 0), size - 1)
    if mode == BORDER:
        return i if 0 <= i < size else None
    if mode == MIRRORONCE:
        j = i if i >= 0 else -1 - i
        return min(j, size - 1)
    raise ValueError(mode)


_decoded = {}


def level_texels(texture, level):
    key = (id(texture), level)
    if key not in _decoded:
        lv = texture['levels'][level]
        _decoded[key] = gfx_model.texels(texture['format'], bytes.fromhex(lv['hex']), lv['w'], lv['h'], lv['pitch'])
    return _decoded[key]


def texel(texture, data, x, y):
    w, h = data.shape[1], data.shape[0]
    ix = address(x, w, texture.get('addressU', WRAP))
    iy = address(y, h, texture.get('addressV', WRAP))
    if ix is None or iy is None:
        return argb(texture.get('border', 0))
    return data[iy, ix]


def sample_level(texture, level, filt, u, v, nudge):
    """One level sampled at (u, v): POINT takes floor(u·W); LINEAR weighs
    the four texels around u·W − ½. A point sample exactly on a texel edge
    may fall either way: `nudge` moves it by a hair in x and y."""
    data = level_texels(texture, level)
    w, h = data.shape[1], data.shape[0]
    if filt == 2 or filt == 3:   # LINEAR (ANISOTROPIC filters linearly)
        x = u * w - 0.5
        y = v * h - 0.5
        x0, y0 = math.floor(x), math.floor(y)
        fx, fy = x - x0, y - y0
        t00, t10 = texel(texture, data, x0, y0), texel(texture, data, x0 + 1, y0)
        t01, t11 = texel(texture, data, x0, y0 + 1), texel(texture, data, x0 + 1, y0 + 1)
        return (1 - fy) * ((1 - fx) * t00 + fx * t10) + fy * ((1 - fx) * t01 + fx * t11)
    return texel(texture, data, math.floor(u * w + nudge[0]), math.floor(v * h + nudge[1]))


def sample(texture, uv, duv_dx, duv_dy, nudge):
    """A texture stage's sample at uv with the screen derivatives of uv."""
    base_w = texture['levels'][0]['w']
    base_h = texture['levels'][0]['h']
    rho = max(math.hypot(duv_dx[0] * base_w, duv_dx[1] * base_h), math.hypot(duv_dy[0] * base_w, duv_dy[1] * base_h))
    lam = (math.log2(rho) if rho > 0 else -100.0) + texture.get('lodBias', 0.0)
    levels = len(texture['levels'])
    base = min(texture.get('maxMipLevel', 0), levels - 1)
    filt = texture.get('mag', 1) if lam <= 0 else texture.get('min', 1)
    mip = texture.get('mip', 0)
    if mip == 0 or lam <= 0:
        return sample_level(texture, base, filt, uv[0], uv[1], nudge)
    if mip == 1:
        level = min(max(base, math.floor(lam + 0.5)), levels - 1)
        return sample_level(texture, level, filt, uv[0], uv[1], nudge)
    lo = min(max(base, math.floor(lam)), levels - 1)
    hi = min(lo + 1, levels - 1)
    f = lam - math.floor(lam)
    a = sample_level(texture, lo, filt, uv[0], uv[1], nudge)
    b = sample_level(texture, hi, filt, uv[0], uv[1], nudge)
    return (1 - f) * a + f * b


# ---- Texture stages --------------------------------------------------------------------------

DIFFUSE, CURRENT, TEXTURE, TFACTOR, SPECULAR, TEMP, CONSTANT = range(7)
COMPLEMENT, ALPHAREPLICATE = 0x10, 0x20


def argument(code, ctx, stage):
    source = code & 15
    v = {DIFFUSE: ctx['diffuse'], CURRENT: ctx['current'], TEXTURE: ctx['tex'][stage],
         TFACTOR: ctx['tfactor'], SPECULAR: ctx['specular'], TEMP: ctx['temp'],
         CONSTANT: ctx['constant'][stage]}[source].copy()
    if code & ALPHAREPLICATE:
        v = np.full(4, v[3])
    if code & COMPLEMENT:
        v = 1.0 - v
    return v


def operation(op, a0, a1, a2, ctx, stage):
    """The operation on whole (r, g, b, a) arguments; the caller keeps the
    channels it needs."""
    at = ctx['tex'][stage][3]
    if op == 2:
        return a1
    if op == 3:
        return a2
    if op == 4:
        return a1 * a2
    if op == 5:
        return 2 * a1 * a2
    if op == 6:
        return 4 * a1 * a2
    if op == 7:
        return a1 + a2
    if op == 8:
        return a1 + a2 - 0.5
    if op == 9:
        return 2 * (a1 + a2 - 0.5)
    if op == 10:
        return a1 - a2
    if op == 11:
        return a1 + a2 - a1 * a2
    if op in (12, 13, 14, 16):
        alpha = {12: ctx['diffuse'][3], 13: at, 14: ctx['tfactor'][3], 16: ctx['current'][3]}[op]
        return a1 * alpha + a2 * (1 - alpha)
    if op == 15:
        return a1 + a2 * (1 - at)
    if op == 17:
        # The next stage's texture, when that stage runs and has one.
        following = ctx['tex'][stage + 1] if stage + 1 < ctx['active'] and ctx['bound'][stage + 1] else None
        return a1 * following if following is not None else a1
    if op == 18:
        return a1 + a1[3] * a2
    if op == 19:
        return a1 * a2 + a1[3]
    if op == 20:
        return (1 - a1[3]) * a2 + a1
    if op == 21:
        return (1 - a1) * a2 + a1[3]
    if op in (22, 23):
        return ctx['current']
    if op == 24:
        d = np.dot(2 * a1[:3] - 1, 2 * a2[:3] - 1)
        return np.full(4, d)
    if op == 25:
        return a0 + a1 * a2
    if op == 26:
        return a0 * a1 + (1 - a0) * a2
    raise ValueError(op)


def stages_result(stages, ctx):
    """Runs the cascade; returns the final current colour."""
    for s, st in enumerate(stages):
        colorop = st.get('colorop', 4 if s == 0 else 1)
        if colorop == 1:
            break
        alphaop = st.get('alphaop', 2 if s == 0 else 1)
        ca = [argument(st.get('colorarg%d' % i, [CURRENT, TEXTURE, CURRENT][i]), ctx, s) for i in range(3)]
        aa = [argument(st.get('alphaarg%d' % i, [CURRENT, TEXTURE, CURRENT][i]), ctx, s) for i in range(3)]
        color = operation(colorop, ca[0], ca[1], ca[2], ctx, s)[:3]
        if colorop == 24:
            alpha = color[0]
        elif alphaop == 1:
            alpha = ctx['current'][3]   # ALPHAOP DISABLE keeps the current alpha
        elif alphaop in (18, 19, 20, 21):
            alpha = aa[1][3]            # colour-only operations select arg1's alpha
        else:
            alpha = operation(alphaop, aa[0], aa[1], aa[2], ctx, s)[3]
        result = np.clip(np.append(color, alpha), 0.0, 1.0)
        if (st.get('resultarg', CURRENT) & 15) == TEMP:
            ctx['temp'] = result
        else:
            ctx['current'] = result
    return ctx['current']


# ---- Output merger ---------------------------------------------------------------------------


def factor(code, src, dst, constant):
    one = np.ones(4)
    table = {
        1: np.zeros(4), 2: one, 3: src, 4: one - src, 5: np.full(4, src[3]), 6: np.full(4, 1 - src[3]),
        7: np.full(4, dst[3]), 8: np.full(4, 1 - dst[3]), 9: dst, 10: one - dst,
        14: constant, 15: one - constant,
    }
    if code == 11:
        f = min(src[3], 1 - dst[3])
        return np.array([f, f, f, 1.0])
    return table[code]


def blend(render, src, dst):
    sb, db = render.get('srcblend', 2), render.get('destblend', 1)
    if sb == 12:
        sb, db = 5, 6
    elif sb == 13:
        sb, db = 6, 5
    constant = argb(render.get('blendfactor', 0xFFFFFFFF))
    s = src * factor(sb, src, dst, constant)
    d = dst * factor(db, src, dst, constant)
    op = render.get('blendop', 1)
    if op == 1:
        out = s + d
    elif op == 2:
        out = s - d
    elif op == 3:
        out = d - s
    elif op == 4:
        out = np.minimum(src, dst)
    else:
        out = np.maximum(src, dst)
    return np.clip(out, 0.0, 1.0)


def compare(func, a, b):
    return {1: False, 2: a < b, 3: a == b, 4: a <= b, 5: a > b, 6: a != b, 7: a >= b, 8: True}[func]


# ---- A pixel ---------------------------------------------------------------------------------


def pixel(check, p):
    """The colours the target may hold at pixel p after the draw (point
    samples exactly on texel edges may fall either way)."""
    return [pixel_nudged(check, p, (dx, dy)) for dx in (-1e-4, 1e-4) for dy in (-1e-4, 1e-4)]


def pixel_nudged(check, p, nudge):
    dest = argb(check.get('dest', 0))
    dest_alpha = check.get('destAlpha', True)
    if not dest_alpha:
        dest[3] = 1.0
    hit = covering(check['triangles'], check.get('cull', 3), np.array(p, dtype=np.float64))
    if hit is None:
        return dest
    tri, weights = hit
    diffuse, specular, uv = varyings(tri, weights)
    # Screen derivatives of uv for the LOD, from the neighbouring centres.
    def uv_at(q):
        return varyings(tri, bary(tri, np.array(q, dtype=np.float64)))[2]
    duv_dx = uv_at((p[0] + 1, p[1])) - uv
    duv_dy = uv_at((p[0], p[1] + 1)) - uv
    render = check.get('render', {})
    stages = check.get('stages', [{}])
    textures = {int(k): v for k, v in check.get('textures', {}).items()}
    tex = [np.array([0.0, 0.0, 0.0, 1.0]) for _ in range(8)]
    bound = [False] * 8
    offset = np.zeros(2)
    for s in range(min(len(stages), 8)):
        if s in textures:
            bound[s] = True
            coord = uv + offset
            tex[s] = sample(textures[s], coord, duv_dx, duv_dy, nudge)
            if s > 0 and stages[s - 1].get('colorop') == 23:
                lum = stages[s - 1]
                tex[s][:3] *= min(max(tex[s - 1][2] * lum.get('bumpenvlscale', 0.0) + lum.get('bumpenvloffset', 0.0),
                                      0.0), 1.0)
        offset = np.zeros(2)
        if stages[s].get('colorop') in (22, 23):
            m = stages[s].get('bumpenvmat', [0, 0, 0, 0])
            du, dv = tex[s][0], tex[s][1]
            offset = np.array([m[0] * du + m[2] * dv, m[1] * du + m[3] * dv])
    active = next((i for i, st in enumerate(stages) if st.get('colorop', 4 if i == 0 else 1) == 1), len(stages))
    ctx = {'active': active, 'diffuse': diffuse, 'specular': specular, 'current': diffuse.copy(), 'temp': np.zeros(4),
           'tfactor': argb(render.get('tfactor', 0xFFFFFFFF)), 'tex': tex, 'bound': bound,
           'constant': [argb(c) for c in check.get('constants', [0] * 8)]}
    color = stages_result(stages, ctx)
    if render.get('specularenable'):
        color = np.append(np.clip(color[:3] + specular[:3], 0, 1), color[3])
    if render.get('fogenable'):
        f = min(max(specular[3], 0.0), 1.0) if check.get('hasSpecular', True) else 1.0
        fog = argb(render.get('fogcolor', 0))
        color = np.append(f * color[:3] + (1 - f) * fog[:3], color[3])
    if render.get('alphatestenable'):
        a = int(math.floor(min(max(color[3], 0.0), 1.0) * 255 + 0.5))
        if not compare(render.get('alphafunc', 8), a, render.get('alpharef', 0) & 255):
            return dest
    out = blend(render, color, dest) if render.get('alphablendenable') else color
    mask = render.get('colorwriteenable', 15)
    keep = np.array([mask & 1, mask & 2, mask & 4, mask & 8]) == 0
    out = np.where(keep, dest, out)
    if not dest_alpha:
        out[3] = 1.0
    return out


def read_png(path):
    from PIL import Image
    with Image.open(path) as image:
        return np.array(image.convert('RGBA'))


def segment_pixels(seg):
    """The pixels strictly inside an axis-aligned segment (ends left out)."""
    x0, y0, x1, y1 = seg[:4]
    if y0 == y1:
        return [(x, y0) for x in range(min(x0, x1) + 1, max(x0, x1) - 1)]
    return [(x0, y) for y in range(min(y0, y1) + 1, max(y0, y1) - 1)]


def check_lines(n, check, image, errors):
    covered = set()
    for seg in check['lines']:
        x0, y0, x1, y1 = seg[:4]
        if y0 == y1:
            covered.update((x, y0) for x in range(min(x0, x1), max(x0, x1) + 1))
        else:
            covered.update((x0, y) for y in range(min(y0, y1), max(y0, y1) + 1))
    def drawn_over(x, y):
        return any(r[0] <= x <= r[2] and r[1] <= y <= r[3] for r in check.get('drawnOver', []))

    for seg in check['lines']:
        want = np.round(argb(seg[4]) * 255)
        want[3] = 255
        inside = [q for q in segment_pixels(seg) if not drawn_over(*q)]
        for x, y in inside:
            if np.abs(image[y, x].astype(float) - want).max() > check.get('tol', 0):
                errors.append('check %d (%s): line %s at (%d, %d) is %s' % (n, check.get('name', ''), seg, x, y,
                                                                          image[y, x].tolist()))
                break
        mx, my = inside[len(inside) // 2]
        beside = [(mx, my - 1), (mx, my + 1)] if seg[1] == seg[3] else [(mx - 1, my), (mx + 1, my)]
        for x, y in beside:
            if (x, y) not in covered and np.abs(image[y, x].astype(float) - want).max() == 0:
                errors.append('check %d (%s): line %s spills to (%d, %d)' % (n, check.get('name', ''), seg, x, y))


def main():
    doc = json.load(sys.stdin)
    errors = []
    for n, check in enumerate(doc['checks']):
        tol = check.get('tol', 0)
        image = read_png(check['png']) if 'png' in check else None
        if 'lines' in check:
            check_lines(n, check, image, errors)
            continue
        got_values = check['got'] if image is None else [image[p[1], p[0]].tolist() for p in check['points']]
        for p, got in zip(check['points'], got_values):
            options = pixel(check, p)
            best = min(np.abs(np.round(o * 255) - np.array(got)).max() for o in options)
            if best > tol:
                want = np.round(options[0] * 255).astype(int).tolist()
                errors.append('check %d (%s) at %s: expected %s, got %s' % (n, check.get('name', ''), p, want, got))
    if errors:
        print('\n'.join(errors[:20]))
    else:
        print('ok')


if __name__ == '__main__':
    main()
