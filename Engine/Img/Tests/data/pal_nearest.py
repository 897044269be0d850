# Independent check of a palette lookup table. Input: 256 palette words
# (hex, 0xAARRGGBB) followed by the 65537-byte table as one hex string.
#
# For every RGB 565 colour k the colour is widened to 8 bits per channel and
# compared with every opaque entry (alpha >= 128) by brute force. The grid of
# the table's builder has 15 cells per channel, cell c covering 16c..16c + 31;
# the colour is matched in the cell whose centre is nearest to it. So:
#  - the chosen entry must be opaque;
#  - when some opaque entry covers that cell, the chosen entry is the nearest
#    of those that cover it, the lowest index on equal distance; in
#    particular, wherever the brute-force nearest entry lies in the cell, the
#    chosen entry is exactly as near;
#  - when none covers it, the chosen entry is the one nearest to the cell's
#    centre (16c + 16 per channel), the highest index on equal distance.
# Entry 65536 is the entry with the smallest alpha, the lowest index on ties.
# The brute-force nearest is computed for every fifth colour. Prints
# "ok <sampled colours whose entry is the nearest> <sampled colours>" or the
# first mismatches.
import sys
from operator import add


def main():
    fields = sys.stdin.read().split()
    palette = [int(x, 16) for x in fields[:256]]
    table = bytes.fromhex(fields[256])
    assert len(table) == 65537

    alpha = [w >> 24 for w in palette]
    colour = [((w >> 16) & 255, (w >> 8) & 255, w & 255) for w in palette]
    opaque = [i for i in range(256) if alpha[i] >= 128]
    problems = []

    smallest = min(range(256), key=lambda i: (alpha[i], i))
    if table[65536] != smallest:
        problems.append("transparent entry %d, want %d" % (table[65536], smallest))

    def covering(v):
        return [c for c in range(15) if 16 * c <= v <= 16 * c + 31]

    # The nearest centre; between two equally near centres the higher cell.
    lookup_cell = [min(range(15), key=lambda c: (abs(16 * c + 16 - v), -c)) for v in range(256)]

    def dist(a, b):
        return (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2

    # The opaque entries covering each cell, in index order.
    cells = {}
    for i in opaque:
        r, g, b = colour[i]
        for cell in ((x, y, z) for x in covering(r) for y in covering(g) for z in covering(b)):
            cells.setdefault(cell, []).append(i)

    widen5 = [(v << 3) | (v >> 2) for v in range(32)]
    widen6 = [(v << 2) | (v >> 4) for v in range(64)]
    # Squared differences of every channel value to every opaque entry, for
    # the brute-force minimum.
    sq = [[[(v - colour[i][ch]) ** 2 for i in opaque] for v in range(256)] for ch in range(3)]

    agree = 0
    sampled = 0
    filled = {}
    for r5 in range(32):
        r = widen5[r5]
        cr = lookup_cell[r]
        for g6 in range(64):
            g = widen6[g6]
            cg = lookup_cell[g]
            partial = list(map(add, sq[0][r], sq[1][g]))
            for b5 in range(32):
                b = widen5[b5]
                cb = lookup_cell[b]
                k = (r5 << 11) | (g6 << 5) | b5
                got = table[k]
                if not opaque:
                    if got != smallest:
                        problems.append("colour %04x: %d without opaque entries" % (k, got))
                    continue
                if alpha[got] < 128:
                    problems.append("colour %04x: transparent entry %d" % (k, got))
                    continue
                cell = (cr, cg, cb)
                members = cells.get(cell)
                if members:
                    want = min(members, key=lambda i: (dist((r, g, b), colour[i]), i))
                else:
                    if cell not in filled:
                        centre = (16 * cr + 16, 16 * cg + 16, 16 * cb + 16)
                        filled[cell] = min(opaque, key=lambda i: (dist(centre, colour[i]), -i))
                    want = filled[cell]
                if got != want:
                    problems.append("colour %04x: entry %d, want %d" % (k, got, want))
                # The brute-force nearest, for every fifth colour.
                if k % 5 == 0:
                    sampled += 1
                    best = min(map(add, partial, sq[2][b]))
                    mine = dist((r, g, b), colour[got])
                    nearest_in_cell = any(dist((r, g, b), colour[i]) == best for i in members or ())
                    if nearest_in_cell and mine != best:
                        problems.append("colour %04x: distance %d, nearest %d in the cell" % (k, mine, best))
                    if mine == best:
                        agree += 1
                if len(problems) > 10:
                    break
    if problems:
        print("\n".join(problems[:10]))
    else:
        print("ok", agree, sampled)

main()
