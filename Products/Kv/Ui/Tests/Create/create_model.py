#!/usr/bin/env python3
"""A model of the creation context's random starting choices, written from
the rules alone: the seeded generator (Park-Miller, multiplier 48271,
modulus 2^31 - 1, Schrage's form with the sign-clearing step), the draw
order (sex; then for every chapter index, sex and profession one face, hair
style, hair colour, skin colour and height; then the shared colour) and the
packing of the appearance word.

Reads one JSON object on standard input:
  {"seed": n, "colors": [colour ids of the starting list],
   "combos": [{"faces": n, "styles": n, "hairFlags": [...], "skinFlags": [...],
               "faceBase": n, "hairValues": [...] or null, "styleValues": ...,
               "skinValues": ..., "c": c, "s": s, "p": p}, ... 66 in nesting order]}
and prints the sex, the 66 words and the colour, one number a line.
"""
import json
import sys

MODULUS = 2**31 - 1
ZERO_SEED = 123459876
# field: (shift, width)
FIELDS = {0: (15, 5), 1: (10, 5), 2: (24, 6), 3: (20, 4), 4: (30, 2), 5: (1, 4), 6: (0, 1), 7: (5, 5)}


class Generator:
    def __init__(self, seed):
        self.state = seed if seed != 0 else ZERO_SEED

    def next(self):
        q = self.state // 44488
        t = (self.state * 48271 - q * MODULUS) & 0xFFFFFFFF
        if t > 0x7FFFFFFF:
            t = (t + 0x80000000) & 0xFFFFFFFF
        if t == 0:
            t = ZERO_SEED
        self.state = t
        return t


def pack(fields):
    word = 0
    for field, value in fields.items():
        shift, width = FIELDS[field]
        word |= (value & ((1 << width) - 1)) << shift
    return word


def value_of(values, index):
    if values is None or index >= len(values):
        return index
    return values[index]


def main():
    given = json.load(sys.stdin)
    gen = Generator(given["seed"])
    out = [gen.next() & 1]
    for combo in given["combos"]:
        hair = [i for i, f in enumerate(combo["hairFlags"]) if f & 1]
        skin = [i for i, f in enumerate(combo["skinFlags"]) if f & 1]
        if combo["faces"] == 0 or combo["styles"] == 0 or not hair or not skin:
            out.append(0)
            continue
        face = gen.next() % combo["faces"]
        style = gen.next() % combo["styles"]
        hair_colour = hair[gen.next() % len(hair)]
        skin_colour = skin[gen.next() % len(skin)]
        height = (gen.next() & 15) - 8
        c = combo["c"]
        out.append(pack({
            0: face + (combo["faceBase"] if c > 0 else 0),
            1: value_of(combo["hairValues"], hair_colour),
            2: value_of(combo["styleValues"], style),
            3: combo["p"], 4: c, 5: height, 6: combo["s"],
            7: value_of(combo["skinValues"], skin_colour),
        }))
    colors = [c for c in given["colors"] if c != 0]
    out.append(colors[gen.next() % len(colors)] if colors else 0)
    print("\n".join(str(v) for v in out))


if __name__ == "__main__":
    main()
