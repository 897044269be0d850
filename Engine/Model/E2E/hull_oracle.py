#!/usr/bin/env python3
"""Checks the corners of the collision hull display (debug display 1) of
impostor_fixtures.HULLED against scipy's HalfspaceIntersection of each
hull's planes (inside where n . p + d <= 0; a hull with a plane that is not
unit length is left out of the display).

  hull_oracle.py POINTS
POINTS: one line per displayed hull: its x y z triples, space separated.
Exit status 0 when the hulls come in order and each one's distinct corners
equal the intersection's vertices within 0.01.
"""
import os
import sys

import numpy as np
from scipy.optimize import linprog
from scipy.spatial import HalfspaceIntersection

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'Tests'))
import impostor_fixtures as fx  # noqa: E402

TOLERANCE = 0.01


def interior(halfspaces):
    """The centre of the largest ball inside A x + b <= 0 (a linear program)."""
    a, b = halfspaces[:, :3], halfspaces[:, 3]
    norms = np.linalg.norm(a, axis=1)
    result = linprog([0, 0, 0, -1], A_ub=np.hstack([a, norms[:, None]]), b_ub=-b,
                     bounds=[(None, None)] * 3 + [(0, None)])
    return result.x[:3]


def distinct(points):
    out = []
    for p in points:
        if all(np.max(np.abs(p - q)) > TOLERANCE for q in out):
            out.append(p)
    return np.array(out)


def main(path):
    shown = [s for s in fx.HULLS if all(abs(np.linalg.norm(p[:3]) - 1) < 1e-6 for p in s['planes'])]
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    if len(lines) != len(shown):
        print("%d hulls displayed, %d expected" % (len(lines), len(shown)))
        return 1
    status = 0
    for index, (hull, line) in enumerate(zip(shown, lines)):
        halfspaces = np.array(hull['planes'], float)
        want = HalfspaceIntersection(halfspaces, interior(halfspaces)).intersections
        want = distinct(want)
        got = distinct(np.array([float(v) for v in line]).reshape(-1, 3))
        missing = [w for w in want if np.min(np.max(np.abs(got - w), axis=1)) > TOLERANCE]
        extra = [g for g in got if np.min(np.max(np.abs(want - g), axis=1)) > TOLERANCE]
        print("hull %d: %d corners, %d expected" % (index, len(got), len(want)))
        for w in missing:
            print("  missing corner %s" % w)
        for g in extra:
            print("  corner %s is no vertex of the intersection" % g)
        if missing or extra:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
