#!/usr/bin/env python3
"""The pixel model of the heads-up display's end-to-end captures.

Reads the capture's path on the first line of standard input and one job on
the second:

  flash COLOUR CLEAR ALPHA
      the whole window is the colour blended over the clear colour with the
      opacity ALPHA (0: the clear colour alone), at a grid of points;
  square COLOUR CLEAR ALPHA CX CY HALF TIME
      a square of half side HALF window pixels centred on pixel (CX, CY)
      (x right, y down) holds the colour blended with ALPHA; one and a half
      pixels outside it the clear colour shows.

Colours are ARGB words. Prints one line per sample off by more than 3 in a
channel (nothing when all match)."""
import sys

import numpy as np
from PIL import Image

TOLERANCE = 3


def rgb(word):
    word = int(word)
    return np.array([(word >> 16) & 255, (word >> 8) & 255, word & 255], dtype=float)


def blend(colour, clear, alpha):
    return np.floor(colour * alpha + clear * (1.0 - alpha) + 0.5)


def check(pixels, samples):
    height, width, _ = pixels.shape
    failures = []
    for name, x, y, expected in samples:
        x, y = int(round(x)), int(round(y))
        if not (0 <= x < width and 0 <= y < height):
            continue
        got = pixels[y, x, :3].astype(float)
        if np.max(np.abs(got - expected)) > TOLERANCE:
            failures.append('%s at (%d, %d): got %s, expected %s' % (name, x, y, got.astype(int).tolist(),
                                                                      expected.astype(int).tolist()))
    return failures


def main():
    lines = sys.stdin.read().splitlines()
    pixels = np.asarray(Image.open(lines[0]).convert('RGB'))
    job = lines[1].split()
    height, width, _ = pixels.shape
    if job[0] == 'flash':
        colour, clear, alpha = rgb(job[1]), rgb(job[2]), float(job[3])
        expected = blend(colour, clear, alpha)
        samples = [('flash', x, y, expected) for x in np.linspace(4, width - 5, 5) for y in np.linspace(4, height - 5, 4)]
    else:
        colour, clear, alpha = rgb(job[1]), rgb(job[2]), float(job[3])
        cx, cy, half = float(job[4]), float(job[5]), float(job[6])
        inside = blend(colour, clear, alpha)
        samples = [('centre', cx, cy, inside)]
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (-1, -1), (1, -1), (-1, 1)):
            samples.append(('inside %+d %+d' % (dx, dy), cx + dx * (half - 1.5), cy + dy * (half - 1.5), inside))
            samples.append(('outside %+d %+d' % (dx, dy), cx + dx * (half + 1.5), cy + dy * (half + 1.5), clear))
        # Beside each side, away from the corners.
        for name, x, y in (('right', cx + half + 1.5, cy + half * 0.5), ('left', cx - half - 1.5, cy - half * 0.5),
                           ('below', cx + half * 0.5, cy + half + 1.5), ('above', cx - half * 0.5, cy - half - 1.5)):
            samples.append(('outside, ' + name, x, y, clear))
            samples.append(('inside, ' + name, x - np.sign(x - cx) * 3 * (abs(x - cx) > half),
                            y - np.sign(y - cy) * 3 * (abs(y - cy) > half), inside))
    for line in check(pixels, samples):
        print(line)


if __name__ == '__main__':
    main()
