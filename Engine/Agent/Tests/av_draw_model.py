"""Model of the avatar manager's draw list: which avatars a frame draws.

Input, one frame per block:
    frame n cx cy ax0 ay0 ax1 ay1 bx0 by0 bx1 by1 count
    then count lines "agent x y radius" (the avatars as placed this frame)
Output: one line per frame, the agents drawn, ascending ("-" for none).

The avatar partition covers the map rectangle 0..20000 with cells of
96 x 8 = 768 units (rows from the top edge), reach ceil(5000 / 768) cells
around the camera's cell and level log2(8 / 2) = 2: a visibility window of
17 blocks of 4 cells each way, the camera's block at block 8. A cell counts
when its window bit lies inside the first or the second scripted rectangle
of window cells (x0 <= wx < x1, y0 <= wy < y1). An avatar is drawn when one
of the cells its square (x - r .. x + r) touches counts. Single-precision
arithmetic as the program's."""
import math
import sys

import numpy as np

f32 = np.float32
X0, Y0, X1, Y1 = f32(0), f32(0), f32(20000), f32(20000)
CELL = f32(96) * f32(8)
SCALE = f32(1) / CELL
COLUMNS = int(np.rint((X1 - X0) * SCALE))
ROWS = int(np.rint((Y1 - Y0) * SCALE))
REACH = math.ceil(5000 / 768)
LEVEL = 2
S = 4 - LEVEL


def window(cell, block):
    w = (((cell >> S) - block + 8) << S) + (cell & ((1 << S) - 1))
    return max(w, 0)


def visible_cells(cx, cy, ra, rb):
    x = min(max(f32(cx), X0), X1 - f32(1))
    y = min(max(f32(cy), Y0), Y1 - f32(1))
    per = f32(1) / f32(96)
    sx = int(np.floor((x - X0) * per))
    sy = int(np.floor((Y1 - y) * per))
    bx, by = sx // 32, sy // 32
    ccx, ccy = sx >> (LEVEL + 1), sy >> (LEVEL + 1)
    c0, r0 = max(ccx - REACH, 0), max(ccy - REACH, 0)
    c1, r1 = min(ccx + REACH, COLUMNS), min(ccy + REACH, ROWS)
    cells = set()
    for row in range(r0, r1):
        wy = window(row, by)
        for col in range(c0, c1):
            wx = window(col, bx)
            for (x0, y0, x1, y1) in (ra, rb):
                if x0 <= wx < x1 and y0 <= wy < y1:
                    cells.add((col, row))
    return cells


def avatar_cells(x, y, r):
    x, y, r = f32(x), f32(y), f32(r)
    lx, hx = max(x - r, X0), min(x + r, X1)
    ly, hy = max(y - r, Y0), min(y + r, Y1)
    if not (lx < hx and ly < hy):
        return []
    c0 = int(np.floor((lx - X0) * SCALE))
    r0 = int(np.floor((Y1 - hy) * SCALE))
    c1 = min(int(np.ceil((hx - X0) * SCALE)), COLUMNS)
    r1 = min(int(np.ceil((Y1 - ly) * SCALE)), ROWS)
    return [(c, rr) for rr in range(r0, r1) for c in range(c0, c1)]


def main():
    lines = sys.stdin.read().split("\n")
    i, out = 0, []
    while i < len(lines):
        w = lines[i].split()
        i += 1
        if not w:
            continue
        assert w[0] == "frame"
        cx, cy = float(w[2]), float(w[3])
        ra = tuple(int(v) for v in w[4:8])
        rb = tuple(int(v) for v in w[8:12])
        count = int(w[12])
        cells = visible_cells(cx, cy, ra, rb)
        drawn = []
        for _ in range(count):
            agent, x, y, r = lines[i].split()
            i += 1
            if any(c in cells for c in avatar_cells(float(x), float(y), float(r))):
                drawn.append(int(agent))
        out.append(" ".join(str(a) for a in sorted(drawn)) or "-")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
