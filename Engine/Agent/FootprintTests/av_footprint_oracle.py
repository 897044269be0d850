"""Checks footprint cuts with shapely: per case a quad (Q x0 y0 .. x3 y3)
and its triangles (T ax ay bx by cx cy), ended by E. Prints per case the
quad's area, the union's area, the symmetric difference's area, the summed
triangle area and the largest area of a triangle outside the one terrain
triangle (96-unit squares cut from their low corner to their high corner)
that holds its centroid."""
import math
import sys

from shapely.geometry import Polygon
from shapely.ops import unary_union


def terrain_triangle(x, y):
    i, j = math.floor(x / 96.0), math.floor(y / 96.0)
    x0, y0 = i * 96.0, j * 96.0
    if (y - y0) <= (x - x0):
        return Polygon([(x0, y0), (x0 + 96, y0), (x0 + 96, y0 + 96)])
    return Polygon([(x0, y0), (x0 + 96, y0 + 96), (x0, y0 + 96)])


def main():
    quad, tris = None, []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "Q":
            v = list(map(float, w[1:]))
            quad = Polygon([(v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])])
            tris = []
        elif w[0] == "T":
            v = list(map(float, w[1:]))
            tris.append(Polygon([(v[0], v[1]), (v[2], v[3]), (v[4], v[5])]))
        elif w[0] == "E":
            union = unary_union(tris)
            outside = 0.0
            for t in tris:
                c = t.centroid
                outside = max(outside, t.difference(terrain_triangle(c.x, c.y)).area)
            print("%.6f %.6f %.6f %.6f %.6f" % (quad.area, union.area, union.symmetric_difference(quad).area,
                                                 sum(t.area for t in tris), outside))


if __name__ == "__main__":
    main()
