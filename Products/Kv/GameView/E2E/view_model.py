#!/usr/bin/env python3
"""The pixel model of the game view's end-to-end captures.

Reads the capture's path on the first line of standard input, then one job
per line:

  near X0 Y0 X1 Y1 COLOUR [TOLERANCE]
      the number of pixels of the window rectangle [X0, X1) x [Y0, Y1)
      (x right, y down) whose red, green and blue are each within the
      tolerance (3 unless given) of the ARGB colour;
  off X0 Y0 X1 Y1 COLOUR
      the number of pixels of the rectangle that are not.

Prints one number per job, one per line."""
import sys

import numpy as np
from PIL import Image

TOLERANCE = 3


def rgb(word):
    word = int(word, 0)
    return np.array([(word >> 16) & 255, (word >> 8) & 255, word & 255], dtype=int)


def main():
    lines = sys.stdin.read().split("\n")
    image = np.asarray(Image.open(lines[0].strip()).convert("RGB"), dtype=int)
    height, width, _ = image.shape
    for line in lines[1:]:
        words = line.split()
        if not words:
            continue
        kind, x0, y0, x1, y1, colour = words[0], *map(int, words[1:5]), words[5]
        x0, x1 = max(0, x0), min(width, x1)
        y0, y1 = max(0, y0), min(height, y1)
        part = image[y0:y1, x0:x1]
        tolerance = int(words[6]) if kind == "near" and len(words) > 6 else TOLERANCE
        close = np.all(np.abs(part - rgb(colour)) <= tolerance, axis=-1)
        count = int(close.sum()) if kind == "near" else int(close.size - close.sum())
        print(count)


if __name__ == "__main__":
    main()
