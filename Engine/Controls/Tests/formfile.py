"""Form-file fixtures for the frame framework's tests, and a model of how the
layout places the controls of a form, written from the form-file format and
its placement rules, independently of the C++ code.

Reads a JSON description on standard input:

  {"bom": true,                      # the byte-order mark (default true)
   "path": "/tmp/x/form.txt",         # also write the file there (optional)
   "sections": [{"name": "Dialog",    # "@pair0" / "@pair1" (also as control keys): two names that hash alike
                 "defsize": [400, 300],            # optional
                 "controls": [["Ok", [10, 20, 100, 30, "LR", 0, 0]], ...],
                 "lines": ["raw line", ...]}],     # optional, written after the controls
   "place": {"section": "Dialog", "screen": [1024, 768],
             "parents": [[100, 50, 600, 400], ...]}}   # parent outer rectangles: left, bottom, width, height

and prints lines:

  hex <the file's bytes>
  pair <name> <name>                       when "@pair0" or "@pair1" was used
  rect <parent index> <control> <left> <bottom> <right> <top>   for "place"

The file is UTF-16 little-endian (with the byte-order mark unless "bom" is
false), CR LF line ends; fields holding blanks or commas are quoted.
"""

import itertools
import json
import os
import string
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools"))
from FormPack import file_bytes, file_text, name_hash  # noqa: E402


def colliding_pair():
    """Two different section names (differing in more than letter case) that hash alike."""
    seen = {}
    for t in itertools.product(string.ascii_uppercase + string.digits, repeat=4):
        name = "Form" + "".join(t)
        value = name_hash(name)
        if value in seen and seen[value].upper() != name.upper():
            return seen[value], name
        seen[value] = name
    raise RuntimeError("no collision found")


# Placement ---------------------------------------------------------------------------------

def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def u16(v):
    return v & 0xFFFF


def half(v):
    """Half of a whole number with the remainder dropped (towards zero)."""
    return -((-v) // 2) if v < 0 else v // 2


def anchors(text):
    letters = {c.upper() for c in str(text)}
    return {a for a in "BLRTS" if a in letters}


def size_along(size, near, far, a, parent, design):
    """One dimension: stretched by the parent's growth with both anchors (at least 1)."""
    if near in a and far in a and size != 0:
        return max(1, size + parent - design)
    return size


def place_along(pos, size, near, far, a, parent, design, frame):
    """One coordinate, from the near edge: kept, moved with the far edge, or centred."""
    if near in a:
        return pos
    if far in a:
        return pos + size + (parent - design) - frame
    return pos + half(size) + half(parent) - half(design) - half(frame)


def place_control(fields, design, parent, screen):
    """The outer rectangle (left, bottom, right, top) of a bound child with no
    procedure: its size from the entry (a zero dimension: the entry's default
    size, which is all the child measures), its position from the entry."""
    fields = list(fields) + [0] * (7 - len(fields))
    x, y = s16(int(fields[0])), s16(int(fields[1]))
    w, h = u16(int(fields[2])), u16(int(fields[3]))
    a = anchors(fields[4])
    dw, dh = u16(int(fields[5])), u16(int(fields[6]))
    W, H = design
    left, bottom, pw, ph = parent
    sw, sh = screen
    P = (round(sw), round(sh)) if "S" in a else (round(pw), round(ph))

    fw = max(size_along(w, "L", "R", a, P[0], W), dw)
    fh = max(size_along(h, "T", "B", a, P[1], H), dh)
    px = place_along(x, w, "L", "R", a, P[0], W, fw)
    py = place_along(y, h, "T", "B", a, P[1], H, fh)
    if "S" in a:
        px -= round(left)
        py -= round(sh - (bottom + ph))
    out_left = left + px
    out_bottom = bottom + (ph - py - fh)
    return out_left, out_bottom, out_left + fw, out_bottom + fh


def main():
    desc = json.load(sys.stdin)
    names = {}
    used = [s["name"] for s in desc["sections"]] + [k for s in desc["sections"] for k, _ in s.get("controls", [])]
    if "@pair0" in used or "@pair1" in used:
        a, b = colliding_pair()
        assert name_hash(a) == name_hash(b)
        names = {"@pair0": a, "@pair1": b}
    data = file_bytes(file_text(desc["sections"], names), desc.get("bom", True))
    if "path" in desc:
        with open(desc["path"], "wb") as out:
            out.write(data)
    print("hex", data.hex())
    if names:
        print("pair", names["@pair0"], names["@pair1"])
    place = desc.get("place")
    if place:
        section = next(s for s in desc["sections"] if s["name"] == place["section"])
        design = tuple(section.get("defsize", (0, 0)))
        for i, parent in enumerate(place["parents"]):
            for key, fields in section["controls"]:
                rect = place_control(fields, design, parent, place["screen"])
                print("rect", i, key, *("%.3f" % v for v in rect))


if __name__ == "__main__":
    main()
