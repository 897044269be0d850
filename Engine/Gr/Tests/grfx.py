"""Reference simulations of the dynamic-effect tests, in numpy.

Reads one request per line from standard input, "op n1 n2 ...", and prints one
line of numbers per request. Written from the effects' formulas: the streak's
sampling on the cubic blend s = 0.75 m^2 - 0.25 m^3 through the last three
edge positions, computed in float32 like the engine.
"""
import sys

import numpy as np

F = np.float32


def op_streak(a):
    """flags lifetime interval scale colour_alpha n, then n updates of
    dt A vA B vB (13 numbers each); prints, after the last update, the point
    count and per point A, B, alpha, t."""
    flags, life, interval, scale, calpha, n = int(a[0]), F(a[1]), F(a[2]), F(a[3]), int(a[4]), int(a[5])
    pts = []  # [A, B, vA, vB, life, mark]
    time, total, first = F(0), F(0), True
    prev_a = cur_a = prev_b = cur_b = None
    at = 6
    for _ in range(n):
        dt = F(a[at])
        a1 = np.array(a[at + 1:at + 4], dtype=F)
        va = np.array(a[at + 4:at + 7], dtype=F)
        b1 = np.array(a[at + 7:at + 10], dtype=F)
        vb = np.array(a[at + 10:at + 13], dtype=F)
        at += 13
        if first:
            first = False
            prev_a, cur_a, prev_b, cur_b = a1, a1, b1, b1
        if len(pts) > 1:
            pts.pop()
        step = F(np.sqrt(np.sum((a1 - cur_a) ** 2))) if flags & 4 else dt
        fade = F(step / life)
        kept = []
        for i, p in enumerate(pts):
            if i + 1 < len(pts) and not pts[i + 1][4] > fade:
                continue
            p[4] = max(F(0), F(p[4] - fade))
            p[0] = p[0] + p[2] * step
            p[1] = p[1] + p[3] * step
            kept.append(p)
        pts = kept
        time = F(time + step)
        if time > life:
            time = F(time - F(np.round((time - life) / interval)) * interval)
        while time >= interval:
            total = F(total + interval)
            time = F(time - interval)
            m = F((step - time) / step)
            s = F(0.75) * m * m - F(0.25) * m * m * m
            wp, wc, wn = s - m / 2, 1 - 2 * s, s + m / 2
            pa = prev_a * wp + cur_a * wc + a1 * wn + va * time
            pb = prev_b * wp + cur_b * wc + b1 * wn + vb * time
            pts.append([pa, pb, va, vb, F(1 - time / life), total])
        prev_a, cur_a, prev_b, cur_b = cur_a, a1, cur_b, b1
        pts.append([a1, b1, va, vb, F(1), F(total + time)])
    out = [len(pts)]
    for p in pts:
        alpha = 255 if flags & 1 else int(np.floor(F(calpha) * p[4]))
        t = scale * p[5] / life if flags & 2 else 1 + scale * (p[5] - (total + time)) / life
        out += list(p[0]) + list(p[1]) + [alpha, t]
    return out


def op_hermite(a):
    """p0 p1 v0 v1 (3 each) dt n t1..tn: the emitter's path through p0 and
    p1 with velocities v0 and v1 over dt, at times t (scipy)."""
    from scipy.interpolate import CubicHermiteSpline
    p0, p1, v0, v1 = (np.array(a[i:i + 3]) for i in (0, 3, 6, 9))
    dt, n = a[12], int(a[13])
    spline = CubicHermiteSpline([0.0, dt], np.stack([p0, p1]), np.stack([v0, v1]))
    return [x for t in a[14:14 + n] for x in spline(t)]


def op_cloud(a):
    """interval lifetime velocity(3) start(3) n, then n updates of dt and
    the emitter's position (4 each): a cloud of one unscattered emitter
    without forces, its particles removed by swapping in the last and
    advanced last to first; prints the particles' positions in order (the
    times in float32 like the engine, the path by scipy)."""
    from scipy.interpolate import CubicHermiteSpline
    interval, life = F(a[0]), F(a[1])
    vel = np.array(a[2:5])
    prev_p, prev_v = np.array(a[5:8]), np.zeros(3)
    n, at = int(a[8]), 9
    timer = interval
    parts = []  # [position, age]
    for _ in range(n):
        dt = F(a[at])
        p1 = np.array(a[at + 1:at + 4])
        at += 4
        if dt == 0:
            continue
        for i in range(len(parts) - 1, -1, -1):
            parts[i][1] = F(parts[i][1] + dt)
            if parts[i][1] > life:
                parts[i] = parts[-1]
                parts.pop()
                continue
            parts[i][0] = parts[i][0] + vel * float(dt)
        if timer + dt < interval:
            timer = F(timer + dt)
            continue
        v1 = (p1 - prev_p) / float(dt)
        spline = CubicHermiteSpline([0.0, float(dt)], np.stack([prev_p, p1]), np.stack([prev_v, v1]))
        timer = F(timer + dt)
        while timer >= interval:
            timer = F(timer - interval)
            s = F(F(dt - timer) / dt)
            age = F(F(0) + timer)
            if age > life:
                continue
            parts.append([spline(float(s) * float(dt)) + vel * float(timer), age])
        prev_p, prev_v = p1, v1
    return [x for p in parts for x in p[0]]


def op_particle(a):
    """position velocity acceleration (3 each) drag, then np planes of
    normal(3) distance kind friction, then n steps: the particle's position
    and velocity after advancing it by each step in turn (dead: nothing)."""
    x, v, acc = (np.array(a[i:i + 3], dtype=F) for i in (0, 3, 6))
    drag, np_ = F(a[9]), int(a[10])
    planes, at = [], 11
    for _ in range(np_):
        planes.append((np.array(a[at:at + 3], dtype=F), F(a[at + 3]), int(a[at + 4]), F(a[at + 5])))
        at += 6
    n = int(a[at])
    for t in a[at + 1:at + 1 + n]:
        t = F(t)
        x0, v0 = x.copy(), v.copy()
        acc_t = acc - drag * v
        x = x + t * (v + F(0.5) * t * acc_t)
        v = v + t * acc_t
        for normal, dist, kind, friction in planes:
            before, after = F(x0 @ normal + dist), F(x @ normal + dist)
            if after > 0 or not before > 0:
                continue
            if kind == 3:
                return []
            f = before / (before - after)
            x = x0 * (1 - f) + x * f
            v = v0 * (1 - f) + v * f
            if (x + v) @ normal + dist > 0:
                v = v - normal * (v @ normal)
                v0 = v0 - normal * (v0 @ normal)
                acc = acc - normal * (acc @ normal)
            if kind == 2:
                acc, v, v0 = acc * 0, v * 0, v0 * 0
                continue
            if kind == 0:
                v = v - 2 * normal * (v @ normal)
                v0 = v0 - 2 * normal * (v0 @ normal)
            v, v0 = v * (1 - friction), v0 * (1 - friction)
            x = x + v * ((1 - f) * t)
    return list(x) + list(v)


def op_cloth(a):
    """n particles (3 each), P pinned (bone 0), c constraints (i j L r), r
    the engine's table reciprocal of 2L (its error shifts the length the
    constraint settles at, so the replica takes the same value),
    a sphere collider (centre 3, radius) on the model transform, force(3),
    inertia, iterations, k steps each a translation (3) of the model: the
    positions after the last step (exact reciprocals, float64)."""
    at = 0
    n = int(a[at]); at += 1
    rest = np.array(a[at:at + 3 * n]).reshape(n, 3); at += 3 * n
    pinned = int(a[at]); at += 1
    c = int(a[at]); at += 1
    cons = [(int(a[at + 4 * i]), int(a[at + 4 * i + 1]), a[at + 4 * i + 2], a[at + 4 * i + 3]) for i in range(c)]
    at += 4 * c
    centre, radius = np.array(a[at:at + 3]), a[at + 3]; at += 4
    force = np.array(a[at:at + 3]); at += 3
    inertia, iterations, k = a[at], int(a[at + 1]), int(a[at + 2]); at += 3
    h = 1.0 / 30.0
    x = prev = None
    A = B = None
    for step in range(k):
        m = np.array(a[at:at + 3]); at += 3
        still = False
        if x is None:
            x = rest + m
            prev = x.copy()
            A = B = m
            still = True
        if np.sum((m - A) ** 2) > 1600:
            prev = prev + (m - A)
            x = prev.copy()
            B = m
            still = True
        else:
            B = m if still else A
        A = m
        acc = force.copy()
        if not still:
            v = A - B
            if np.linalg.norm(v) > 1e-8:
                acc = acc - v * 30 / inertia
        x, prev = 2 * x - prev + acc * h * h, x
        targets = rest[:pinned] + m
        for _ in range(iterations):
            for i, j, L, r in cons:
                d = x[j] - x[i]
                cc = L * L + d @ d
                kk = min(1.0, 2 * L / cc)
                f = 0.5 * kk * (cc * r - L)
                x[i] = x[i] + f * d
                x[j] = x[j] - f * d
            p = centre + m
            for i in range(pinned, n):
                w = x[i] - p
                wsq = w @ w
                if wsq < radius * radius:
                    x[i] = p + w * radius / ((wsq + radius * radius) / (2 * radius) + 1e-8)
            x[:pinned] = targets
        if still:
            prev = x.copy()
    return list(x.reshape(-1))


OPS = {"cloth": op_cloth, "cloud": op_cloud, "streak": op_streak, "hermite": op_hermite, "particle": op_particle}

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    values = OPS[words[0]]([float(w) for w in words[1:]])
    print(" ".join("%.9g" % float(v) for v in values))
