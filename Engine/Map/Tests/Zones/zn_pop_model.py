# A model of the ground cover's sample loop in float32 (numpy): the work
# item's seed, the Park-Miller generator, the noise grid, the model pick,
# the offsets and the scale. It writes a table of work items with the
# placements expected from each, over the same scripted zone, coarser-level
# and surface tests as the C++ side (ZnCoverTest.cpp), to OUT/pop.txt.
import numpy as np

f32 = np.float32
GRID0 = [0.0607, 0.5044, 0.0287, 0.6449, 0.9366, 0.6452, 0.6232, 0.2550, 0.4150, 0.0197, 0.2829, 0.0151,
         0.8296, 0.4967, 0.9001, 0.3855]


def park_miller(seed, n):
    out, s = [], seed
    for _ in range(n):
        q = s // 44488
        t = (s * 48271 - q * 0x7FFFFFFF) & 0xFFFFFFFF
        if t > 0x7FFFFFFF:
            t = (t + 0x80000000) & 0xFFFFFFFF
        if t == 0:
            t = 123459876
        s = t
        out.append(t)
    return out


# Rows 1-15: Park-Miller from 23054, truncated to four places.
GRID = [GRID0] + [[int(v / 2**31 * 10000) / 10000 for v in park_miller(23054, 240)[r * 16:(r + 1) * 16]]
                  for r in range(15)]
GRID = np.array(GRID, dtype=np.float32)
CORNERS = [(0.6, 0.8), (0.8, 0.2), (0.4, 0.4), (0.0, 0.6), (0.2, 0.0)]


class Gen:
    def __init__(self, seed):
        self.s = seed if seed != 0 else 123459876

    def f(self):
        self.s = park_miller(self.s, 1)[0]
        return f32(self.s) * f32(2.0 ** -31)


def seed(x, y, a, value):
    m = 0xFFFFFFFF
    return ((((((x << 4) & m) ^ (y & m)) << 8 & m) ^ a) << 12 & m) ^ (value & m)


def sample(u, v, freq):
    fu, fv = f32(u) * f32(freq), f32(v) * f32(freq)
    i, j = np.floor(fu), np.floor(fv)
    du, dv = f32(fu - i), f32(fv - j)
    i0, j0 = int(i) & 15, int(j) & 15
    i1, j1 = (i0 + 1) & 15, (j0 + 1) & 15
    a = f32(GRID[j0][i0] + f32(GRID[j0][i1] - GRID[j0][i0]) * du)
    b = f32(GRID[j1][i0] + f32(GRID[j1][i1] - GRID[j1][i0]) * du)
    return f32(a + f32(b - a) * dv)


def noise(gen, u, v, kind):
    if kind == 0:
        return gen.f()
    if kind == 1:
        return f32(sample(u, v, 0.5) + sample(u, v, 0.125))
    if kind == 2:
        return f32(2.0) * sample(u, v, 0.5)
    if kind == 3:
        return f32(2.5) * sample(u, v, 0.5)
    return f32(1.0)


# The scripted tests, by the position's whole units.
def inside(x, y):
    return (int(x) // 7) % 3 != 0


def coarser(x, y):
    return int(y) % 5 == 0


def surface(x, y, r, flags):
    if int(x) % 11 == 0 or (flags & 0x10 and int(y) % 4 == 0):
        return 2
    return (int(y) & 1) if r <= 76.8 else 0


def place(c):
    size = f32(96 << c['level'])
    gen = Gen(seed(c['x'], c['y'], c['level'], c['value']))
    r = f32(c['radius'])
    span = f32(f32(0.4) * size - f32(2.0) * r)
    u, v = c['value'] ^ c['x'], c['value'] ^ c['y']
    taken, out = c['taken'], []
    for k in range(5):
        if taken & (1 << k):
            continue
        n = noise(gen, u, v, c['noise'])
        if n > 1.0:
            continue
        if gen.f() > f32(n * f32(c['density'])):
            continue
        if c['noise'] == 4:
            ox = oy = f32(r + span)
        else:
            ox = f32(r + f32(gen.f() * span))
            oy = f32(r + f32(gen.f() * span))
        px = f32(f32(f32(c['x']) * size + f32(size * f32(CORNERS[k][0]))) + ox)
        py = f32(f32(f32(c['y']) * size + f32(size * f32(CORNERS[k][1]))) + oy)
        if c['code'] != 3 and not inside(px, py):
            continue
        if c['level'] <= 3 and coarser(px, py):
            continue
        t = gen.f()
        m = next((i for i, th in enumerate(c['thresholds']) if t <= f32(th)), len(c['thresholds']) - 1)
        flags = c['flags'][m]
        s = surface(px, py, r, flags)
        if s & 2:
            continue
        angle = f32(gen.f() * f32(6.2831855))
        scale = f32(1.0)
        if c['level'] > 0 and c['scale'] != 0:
            g = gen.f() if flags & 0x800 else f32(2.0) * gen.f()
            w = f32(f32(f32(g - f32(1.0)) * f32(c['scale']) + f32(1.0)) * f32(250.0))
            scale = f32(np.rint(w) * f32(0.004))
        out.append((k, m, s & 1, float(px), float(py), float(angle), float(scale)))
        taken |= 1 << k
    return taken, out


rng = np.random.default_rng(1313)
cases = []
for i in range(96):
    count = int(rng.integers(1, 4))
    th = sorted(float(f32(t)) for t in rng.random(count))
    cases.append(dict(x=int(rng.integers(0, 300)), y=int(rng.integers(0, 300)), level=int(rng.integers(0, 5)),
                      value=int(rng.integers(-2**31, 2**31)), code=int(rng.choice([1, 3])),
                      radius=float(f32(rng.choice([4.0, 9.5, 20.0, 80.0]))) if True else 0,
                      density=float(rng.choice([0.0, 0.6, 1.0, 1.0])), scale=float(rng.choice([0.0, 0.25, 0.5])),
                      noise=int(i % 5), thresholds=th,
                      flags=[int(rng.choice([0, 0x10, 0x800, 0x810])) for _ in range(count)],
                      taken=int(rng.choice([0, 0, 5, 0x12]))))
with open(OUT + '/pop.txt', 'w') as f:
    for c in cases:
        # A radius that does not fit its level leaves a negative span; keep the
        # table to radii below a fifth of the cell.
        if c['radius'] * 5 >= 96 << c['level']:
            c['radius'] = 4.0
        taken, out = place(c)
        f.write('case %d %d %d %d %d %r %r %r %d %d %s %s %d\n' % (
            c['x'], c['y'], c['level'], c['value'], c['code'], c['radius'], c['density'], c['scale'], c['noise'],
            len(c['thresholds']), ' '.join(repr(t) for t in c['thresholds']), ' '.join(str(g) for g in c['flags']),
            c['taken']))
        f.write('taken %d %d\n' % (taken, len(out)))
        for p in out:
            f.write('place %d %d %d %r %r %r %r\n' % p)
