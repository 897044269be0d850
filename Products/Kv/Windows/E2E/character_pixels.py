#!/usr/bin/env python3
"""A numpy model of the attributes window's bars and the feat board's rows in
a capture (WinCharacterE2ETest.cpp).

stdin: the PNG's path on the first line, then one case a line; rectangles are
given twice, in interface units (y up) and in window pixels (x0 y0 x1 y1,
y down, end exclusive), so the model maps its unit positions to pixels.
  bar  U0 U1 U2 U3  P0 P1 P2 P3  value maximum
      A stat bar (insets 2): its fill ends where the strip model of
      Products/Kv/UiCtl/Tests/ui_progress_model.py puts the fill's edge for
      value of maximum (art cells 16 wide, edges 5 and 4). On the bar's middle
      row the fill's colour (taken 2 pixels before the modelled edge, unlike
      the empty part's at the bar's right end) runs out within 1.5 pixels of
      the edge. Bars filled below 10 % or above 90 % are not measured.
  medal RANK  P0 P1 P2 P3
      A medal: the middle shows cell RANK of the medal art (193161 in
      Tools/UiContent's art.json) as the 4x4 block coder keeps it, within 8.
  row RANK  U0 U1 U2 U3  P0 P1 P2 P3
      A row of the list: even ranks carry the light band (white at alpha
      0x20) over its client rectangle (insets 20 at the sides), odd ranks
      show the background. The sample is 3 units inside the client's right
      end, where no text lies; the
      background is the odd rows' sample, and each even row's sample equals
      it with the band blended over within 4.
Prints "ok" or one line per case off.
"""
import json
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..', '..', '..')
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'UiCtl', 'Tests'))
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Composite', 'E2E'))
import ui_progress_model  # noqa: E402
import cps_pixel_model as cps  # noqa: E402

f32 = np.float32
BAND_ALPHA = 0x20 / 255
MEDAL_ART = '193161'


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def bar(image, u, p, value, maximum):
    f = float(value) / maximum if maximum else 0.0
    if not 0.1 <= f <= 0.9:
        return None
    x0, y0, x1, y1 = u[0] + 2, u[1] + 2, u[2] - 2, u[3] - 2
    vertices, _ = ui_progress_model.strip(f32(x0), f32(y0), f32(x1), f32(y1), f32(0), f32(0), f32(1), f32(1),
                                          16, 5, 4, int(value), int(maximum))
    # The second vertex pair's x is the picture's left end; its five filled columns end five units on.
    edge = float(vertices[10]) + 5
    scale = (p[2] - p[0]) / (u[2] - u[0])
    to_pixel = lambda x: p[0] + (x - u[0]) * scale  # noqa: E731
    row = image[(p[1] + p[3]) // 2]
    at, last = int(to_pixel(edge)), int(to_pixel(x1)) - 2
    fill, empty = row[at - 2], row[last]
    if np.all(np.abs(fill - empty) <= 40):
        return 'bar %s of %s: no fill before pixel %d (%s, empty %s)' % (value, maximum, at, list(fill), list(empty))
    end = at - 2
    while end < last and np.all(np.abs(row[end] - fill) <= 24):
        end += 1
    if abs(end - to_pixel(edge)) > 1.5:
        return 'bar %s of %s: the fill ends at pixel %d, the model at %.1f' % (value, maximum, end, to_pixel(edge))
    return ''


def main():
    lines = [line.split() for line in sys.stdin.read().split('\n')]
    image = np.asarray(Image.open(lines[0][0]).convert('RGB')).astype(float)
    with open(os.path.join(ROOT, 'Tools', 'UiContent', 'art.json')) as f:
        medals = [rgb(c) for c in json.load(f)[MEDAL_ART]['colours']]
    problems, measured, rows = [], 0, {}
    for case in lines[1:]:
        if not case:
            continue
        if case[0] == 'bar':
            u = [float(v) for v in case[1:5]]
            p = [int(v) for v in case[5:9]]
            out = bar(image, u, p, int(case[9]), int(case[10]))
            if out is not None:
                measured += 1
                if out:
                    problems.append(out)
        elif case[0] == 'medal':
            rank = int(case[1])
            p = [int(v) for v in case[2:6]]
            want = np.array(cps.decoded(cps.encode_solid(medals[rank])))
            got = image[(p[1] + p[3]) // 2, (p[0] + p[2]) // 2]
            if np.any(np.abs(got - want) > 8):
                problems.append('medal %d: got %s want %s' % (rank, list(got), list(want)))
        elif case[0] == 'row':
            u = [float(v) for v in case[2:6]]
            p = [int(v) for v in case[6:10]]
            x = p[0] + (u[2] - 20 - 3 - u[0]) * (p[2] - p[0]) / (u[2] - u[0])
            rows[int(case[1])] = image[(p[1] + p[3]) // 2, int(x)]
    if rows:
        odd = [rows[r] for r in rows if r % 2 == 1]
        even = [r for r in rows if r % 2 == 0]
        if not odd or not even:
            problems.append('rows of both kinds are needed: %s' % sorted(rows))
        else:
            background = odd[0]
            for other in odd[1:]:
                if np.any(np.abs(other - background) > 4):
                    problems.append('odd rows differ: %s %s' % (list(other), list(background)))
            want = background * (1 - BAND_ALPHA) + 255 * BAND_ALPHA
            for r in even:
                if np.any(np.abs(rows[r] - want) > 4):
                    problems.append('row %d: got %s want the band %s' % (r, list(rows[r]), list(np.rint(want))))
    if measured == 0 and any(c and c[0] == 'bar' for c in lines[1:]):
        problems.append('no bar was measured')
    print('\n'.join(problems) if problems else 'ok')


if __name__ == '__main__':
    main()
