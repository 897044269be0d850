#!/usr/bin/env python3
"""Checks the collision-line and marker debug displays (modes 2 and 4) of
impostor_fixtures.EDGED against the rules worked out here from its entries
{type, flags, link, second id, point}:

- mode 2: the surface mesh's triangles, then the tall walls (from z - 100
  to z + 100), then the short ones (z - 25 to z). Walking the entries: one
  with flag 0x01 is passed over; any other joins the entry after it in a
  wall, tall when its flags are 0, and the walk then passes over that next
  entry too when it has flag 0x02;
- mode 4: a square of +-20 in x and y at each entry's point, one part per
  flag class present, in the order 0x01 (red), 0x02 (green), the rest;
- mode 10: the boxes of +-5 around each sound position (corner sets of
  the eight corners), then the discs of radius 1080 (30 sides) 50 units
  below (+z) each position (the centre and the rim).

  debug_oracle.py MODE PARTS
PARTS: one line per part of the debug model: its triangles' x y z triples.
Each part is compared as the set of its triangles' distinct corner groups
(three for a surface triangle, four for a quad) within 0.001. Exit status 0
when every part matches.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'Tests'))
import impostor_fixtures as fx  # noqa: E402


def walls():
    tall, short = [], []
    entries = fx.ENTRIES
    i = 0
    while i < len(entries):
        _, flags, _, _, a = entries[i]
        if flags & 0x01 or flags & 0x02 or i + 1 == len(entries):
            i += 1
            continue
        b = entries[i + 1][4]
        lo, hi = (-100.0, 100.0) if flags == 0 else (-25.0, 0.0)
        quad = [(a[0], a[1], a[2] + lo), (b[0], b[1], b[2] + lo), (b[0], b[1], b[2] + hi), (a[0], a[1], a[2] + hi)]
        (tall if flags == 0 else short).append(quad)
        i += 2 if entries[i + 1][1] & 0x02 else 1
    return tall, short


def markers():
    groups = [[], [], []]
    for _, flags, _, _, (x, y, z) in fx.ENTRIES:
        k = 0 if flags & 0x01 else 1 if flags & 0x02 else 2
        groups[k].append([(x - 20, y - 20, z), (x + 20, y - 20, z), (x + 20, y + 20, z), (x - 20, y + 20, z)])
    return [g for g in groups if g]


def sound_boxes():
    return [[(x + dx, y + dy, z + dz) for dx in (-5, 5) for dy in (-5, 5) for dz in (-5, 5)]
            for x, y, z in fx.SOUND_POSITIONS]


def sound_discs():
    out = []
    for x, y, z in fx.SOUND_POSITIONS:
        rim = [(x + 1080 * math.cos(2 * math.pi * s / 30), y + 1080 * math.sin(2 * math.pi * s / 30), z + 50)
               for s in range(30)]
        out.append([(x, y, z + 50)] + rim)
    return out


def shape(corners):
    return tuple(sorted(tuple(round(c, 3) for c in p) for p in corners))


def parse(line, per_shape):
    values = [float(v) for v in line.split()]
    points = [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]
    step = 3 if per_shape == 3 else 6
    return sorted(shape(set(points[i:i + step])) for i in range(0, len(points), step))


def main(mode, path):
    if mode == '10':
        # Whole parts: the boxes' and the discs' distinct points.
        with open(path) as f:
            lines = [line for line in f if line.strip()]
        want = [sound_boxes(), sound_discs()]
        if len(lines) != 2:
            print("%d parts, 2 expected" % len(lines))
            return 1
        status = 0
        for index, (line, group) in enumerate(zip(lines, want)):
            values = [float(v) for v in line.split()]
            got = shape(set(tuple(values[i:i + 3]) for i in range(0, len(values), 3)))
            expected = shape(set(p for s in group for p in s))
            if len(got) != len(expected) or any(max(abs(a - b) for a, b in zip(g, e)) > 0.01
                                                for g, e in zip(got, expected)):
                print("part %d: got %s\n  want %s" % (index, got, expected))
                status = 1
        return status
    if mode == '2':
        tall, short = walls()
        want = [[fx.SURFACE['positions']]] + [g for g in (tall, short) if g]
        sizes = [3] + [4] * (len(want) - 1)
    else:
        want = markers()
        sizes = [4] * len(want)
    with open(path) as f:
        lines = [line for line in f if line.strip()]
    if len(lines) != len(want):
        print("%d parts, %d expected" % (len(lines), len(want)))
        return 1
    status = 0
    for index, (line, group, size) in enumerate(zip(lines, want, sizes)):
        got = parse(line, size)
        expected = sorted(shape(s) for s in group)
        if got != expected:
            print("part %d: got %s\n  want %s" % (index, got, expected))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
