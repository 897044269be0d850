#!/usr/bin/env python3
"""The pixel model of the guild window's status, invitations and alliance
pages in the game windows' end-to-end captures, written from the pages'
description.

Guest countdown: a guest invitation lasts 480 minutes; the minutes elapsed
are those elapsed when it was received plus the whole minutes since; with
60 or more minutes left the row shows the hours left rounded up (string
519), otherwise the minutes (string 520).

Texts: each box is a text control's outer rectangle and the colour its
text is drawn in; the font draws glyphs into ARGB 4444 pages, so a glyph's
inner pixels show each channel narrowed to 4 bits and widened back. A box
passes when some of its pixels show that colour.

Reads JSON on standard input:

  {"png": path, "height": 240, "unit": 2.475,
   "guest": {"minutes": 100, "seconds": 12},
   "boxes": [{"name": "guest line", "rect": [l, b, r, t], "colour": 4294961848}]}

rectangles in root units (y up). Prints "countdown ID COUNT" for the guest
invitation, then "ok NAME" or "FAIL ..." for each box; exits 1 on a failure.
"""
import json
import sys

import numpy as np
from PIL import Image

TOLERANCE = 12


def countdown(minutes, seconds):
    elapsed = minutes + seconds // 60
    left = 480 - elapsed if elapsed <= 479 else 0
    if left >= 60:
        return 519, -(-left // 60)
    return 520, left


def glyph(word):
    channels = [(word >> shift) & 255 for shift in (16, 8, 0)]
    return np.array([((((c + 1) * 15 + 128) >> 8) * 17) for c in channels], dtype=int)


def main():
    job = json.load(sys.stdin)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    unit, height = job["unit"], job["height"]
    out, good = [], True
    guest = job.get("guest")
    if guest is not None:
        out.append("countdown %d %d" % countdown(guest["minutes"], guest["seconds"]))
    h, w = image.shape[:2]
    for box in job["boxes"]:
        l, b, r, t = box["rect"]
        x0, x1 = max(0, int(np.floor(l / unit))), min(w, int(np.ceil(r / unit)))
        y0, y1 = max(0, int(np.floor(height - t / unit))), min(h, int(np.ceil(height - b / unit)))
        part = image[y0:y1, x0:x1]
        have = int(np.all(np.abs(part - glyph(box["colour"])) <= TOLERANCE, axis=-1).sum()) if part.size else 0
        if have == 0:
            out.append("FAIL %s: no pixel of 0x%08X in [%d, %d, %d, %d]" % (box["name"], box["colour"], x0, y0, x1, y1))
            good = False
        else:
            out.append("ok %s" % box["name"])
    print("\n".join(out))
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
