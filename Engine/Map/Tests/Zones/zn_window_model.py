# The ground cover's detail-level windows over a fly-over, for
# ZnFlyOverTest: reads FOCI (a list of (x, y) focus points, set by the
# test's prelude) and RECT, and writes windows.txt: per frame one line of
# five windows (first column, first row, end column, end row in level
# cells, all 0 when empty).
#
# The rules: level i has cells of 96 x 2^i units and half side
# (24, 24, 20, 17, 11); the focus starts far outside the map. A focus whose
# 96-unit square moved by more than 32 in x or y re-centres every level on
# (square >> i) (level 0: the square with its two low bits cleared);
# otherwise a level re-centres only when its centre changed (level 0: the
# square divided by 4, truncated towards zero, times 4). A window is
# [c - half, c + half) limited to the map rectangle in level cells.
import math
import os

HALF = [24, 24, 20, 17, 11]


def square(v):
    return int(math.floor(v / 96.0))


def trunc4(v):
    return int(v / 4) * 4


def window(level, c, rect):
    size = 96 << level
    limits = [int(round(r / size)) for r in rect]
    w = [max(c[0] - HALF[level], limits[0]), max(c[1] - HALF[level], limits[1]),
         min(c[0] + HALF[level], limits[2]), min(c[1] + HALF[level], limits[3])]
    if w[0] >= w[2] or w[1] >= w[3]:
        return [0, 0, 0, 0]
    return w


def run(foci, rect):
    fx, fy = 2 * rect[0] - rect[2], 2 * rect[3] - rect[1]
    windows = [[0, 0, 0, 0] for _ in range(5)]
    lines = []
    for (x, y) in foci:
        if (x, y) != (fx, fy):
            ox, oy = square(fx), square(fy)
            nx, ny = square(x), square(y)
            far = abs(nx - ox) > 32 or abs(ny - oy) > 32
            for i in range(4, 0, -1):
                if far or (ox >> i, oy >> i) != (nx >> i, ny >> i):
                    windows[i] = window(i, (nx >> i, ny >> i), rect)
            if far:
                windows[0] = window(0, (nx & ~3, ny & ~3), rect)
            elif (trunc4(ox), trunc4(oy)) != (trunc4(nx), trunc4(ny)):
                windows[0] = window(0, (trunc4(nx), trunc4(ny)), rect)
            fx, fy = x, y
        lines.append(' '.join(' '.join(str(v) for v in w) for w in windows))
    return lines


with open(os.path.join(OUT, 'windows.txt'), 'w') as f:
    f.write('\n'.join(run(FOCI, RECT)) + '\n')
