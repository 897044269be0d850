#!/usr/bin/env python3
"""The pixel model of the guild roster in the game windows' end-to-end
captures, written from the roster's description.

Order: the member categories top to bottom by kind 5, 4, 3, 1, 2. Within a
category, online members first by character name; then offline members with
a reported time, the shorter duration first, where a duration is its
largest whole unit and the count of it (years, months, weeks, days, hours,
minutes, seconds; 25 h and 47 h are both one day), equal durations by name;
then offline members without a reported time, by name.

Layout: a category's rows stack from the top of its rows' frame, each
max(font + 4, 18) units high. A row holds the menu button (32 wide) at its
left, a gap of 2, then the name, left-aligned and centred on the row's
height; the name of an online member is drawn in 0xFFFFEAB8, an offline one
in 0xFFA0A0A0 (invited members keep the text style's colour: not judged).
The font draws glyphs into ARGB 4444 pages, so a glyph's inner pixels show
each channel narrowed to 4 bits and widened back.

Status icons: each row's menu button shows a cell of the status icon art
(151338 in Tools/UiContent/art.json: cells of 32 x 16, one colour each, row
by row): cell 0 when the button is enabled, cell 2 when disabled, drawn over
the button's whole frame from a block-compressed (5-6-5) texture; the
model reads the colours from art.json and judges the pixels around the
button's centre.

Reads JSON on standard input:

  {"png": path, "height": 240, "unit": 2.475, "font": 16, "elapsed": 0,
   "categories": [{"kind": 3, "header": [l, b, r, t], "rows": [l, b, r, t],
                   "members": [{"name": "Bo", "online": 0, "minutes": 1440,
                                "frame": [l, b, r, t], "button": [l, b, r, t],
                                "enabled": 1}]}]}

rectangles in root units (y up) as the frames lie; elapsed is the seconds
the clock moved since the members were reported. Prints "order KIND names"
for each category in the model's order, "ok NAME" or "FAIL ..." lines for
each row's place and colour; exits 1 on a failure.
"""
import json
import os
import sys

import numpy as np
from PIL import Image

UNITS = [31556926, 2629744, 604800, 86400, 3600, 60]
ONLINE = 0xFFFFEAB8
OFFLINE = 0xFFA0A0A0
CATEGORY_ORDER = [5, 4, 3, 1, 2]
BUTTON = 32.0
GAP = 2.0
NAME_WIDTH = 30.0   # the names are two or three letters
TOLERANCE = 12


def split(seconds):
    """The largest whole unit of a duration (6 years .. 0 seconds) and its count."""
    for i, size in enumerate(UNITS):
        if seconds >= size:
            return 6 - i, seconds // size
    return 0, seconds


def order_key(member, elapsed):
    name = member["name"]
    if member["online"]:
        return (0, 0, 0, 0, name)
    if member["minutes"] == 0:
        return (1, 1, 0, 0, name)
    unit, count = split(elapsed + 60 * member["minutes"])
    return (1, 0, unit, count, name)


def glyph(word):
    channels = [(word >> shift) & 255 for shift in (16, 8, 0)]
    return np.array([((((c + 1) * 15 + 128) >> 8) * 17) for c in channels], dtype=int)


def art_cells(art_id):
    """The cell colours of a cells picture of the interface content's art."""
    root = os.path.dirname(os.path.abspath(__file__))
    for _ in range(4):
        root = os.path.dirname(root)
    with open(os.path.join(root, "Tools", "UiContent", "art.json")) as f:
        art = json.load(f)[str(art_id)]
    return [int(c.lstrip("#")[:6], 16) for c in art["colours"]]


def narrowed_565(word):
    """A colour through 5-6-5 block compression (each channel's top bits, widened)."""
    out = []
    for shift, bits in ((16, 5), (8, 6), (0, 5)):
        c = (word >> shift) & 255
        top = (c * ((1 << bits) - 1) + 127) // 255
        out.append((top * 255 + ((1 << bits) - 1) // 2) // ((1 << bits) - 1))
    return np.array(out, dtype=int)


def count_near(image, box, colour):
    x0, y0, x1, y1 = box
    h, w = image.shape[:2]
    x0, x1 = max(0, x0), min(w, x1)
    y0, y1 = max(0, y0), min(h, y1)
    part = image[y0:y1, x0:x1]
    return int(np.all(np.abs(part - glyph(colour)) <= TOLERANCE, axis=-1).sum())


def main():
    job = json.load(sys.stdin)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    unit, height, font = job["unit"], job["height"], job["font"]
    elapsed = job["elapsed"]
    row_height = max(font + 4, 18.0)
    out, good = [], True
    icons = art_cells(151338)

    def pixels(x0, b, x1, t):
        return (int(np.floor(x0 / unit)), int(np.floor(height - t / unit)), int(np.ceil(x1 / unit)),
                int(np.ceil(height - b / unit)))

    categories = sorted(job["categories"], key=lambda c: CATEGORY_ORDER.index(c["kind"]))
    tops = [c["header"][3] for c in categories]
    if any(a <= b for a, b in zip(tops, tops[1:])):
        out.append("FAIL categories: tops %s in the order %s" % (tops, [c["kind"] for c in categories]))
        good = False
    for category in categories:
        members = sorted(category["members"], key=lambda m: order_key(m, elapsed))
        out.append("order %d %s" % (category["kind"], " ".join(m["name"] for m in members)))
        left, _, _, top = category["rows"]
        for i, member in enumerate(members):
            want = top - i * row_height
            frame = member["frame"]
            if abs(frame[3] - want) > 0.5 or abs(frame[3] - frame[1] - row_height) > 0.5:
                out.append("FAIL %s: row top %.1f height %.1f, the model's %.1f, %.1f" %
                           (member["name"], frame[3], frame[3] - frame[1], want, row_height))
                good = False
                continue
            # The status icon: the middle of the button, away from its edges.
            bl, bb, br, bt = member["button"]
            mx, my = (bl + br) / 2, (bb + bt) / 2
            x0, y0, x1, y1 = pixels(mx - 4, my - 3, mx + 4, my + 3)
            want_icon = narrowed_565(icons[0 if member["enabled"] else 2])
            patch = image[max(0, y0):y1, max(0, x0):x1].reshape(-1, 3)
            if patch.size == 0 or np.any(np.abs(patch - want_icon) > TOLERANCE):
                out.append("FAIL %s: status icon %s, the model's %s" %
                           (member["name"], patch.mean(axis=0).round().tolist() if patch.size else [], want_icon.tolist()))
                good = False
                continue
            if category["kind"] == 1:
                out.append("ok %s" % member["name"])
                continue
            centre = want - row_height / 2
            box = pixels(left + BUTTON + GAP, centre - font / 2, left + BUTTON + GAP + NAME_WIDTH, centre + font / 2)
            shown, other = (ONLINE, OFFLINE) if member["online"] else (OFFLINE, ONLINE)
            have, stray = count_near(image, box, shown), count_near(image, box, other)
            if have == 0 or stray != 0:
                out.append("FAIL %s: %d pixels of 0x%08X, %d of 0x%08X in %s" %
                           (member["name"], have, shown, stray, other, box))
                good = False
            else:
                out.append("ok %s" % member["name"])
    print("\n".join(out))
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
