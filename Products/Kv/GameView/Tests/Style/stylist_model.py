# Model of the stylist's packing and random draws, written from the
# window's description and the appearance word's field layout (field:
# shift, width): 0 face 15/5, 1 hair colour 10/5, 2 hair style 24/6,
# 3 profession 20/4, 5 height 1/4 (stored as height - 8), 6 sex 0/1,
# 7 skin colour 5/5.
#
# Input lines:
#   pack word hairStyle hairColour skin face height sexChange  -> the word
#   random seed faces hairColours hairStyles skins  -> face hairColour hairStyle skin
import sys

LAYOUT = {0: (15, 5), 1: (10, 5), 2: (24, 6), 3: (20, 4), 5: (1, 4), 6: (0, 1), 7: (5, 5)}


def put(word, field, value):
    shift, width = LAYOUT[field]
    mask = ((1 << width) - 1) << shift
    return (word & ~mask & 0xFFFFFFFF) | ((value << shift) & mask)


def get(word, field):
    shift, width = LAYOUT[field]
    return (word >> shift) & ((1 << width) - 1)


def pack(word, style, colour, skin, face, height, sex):
    if style < 64:
        word = put(word, 2, style)
    if colour < 32:
        word = put(word, 1, colour)
    if skin < 32:
        word = put(word, 7, skin)
    if face < 32:
        word = put(word, 0, face)
    if height < 16:
        word = put(word, 5, (height % 16 - 8) & 15)
    if sex:
        word = put(word, 6, 0 if get(word, 6) else 1)
    return word


def next_state(s):
    # The generator: state x 48271 modulo 2^31 - 1 in 32-bit arithmetic,
    # a negative result moved by 2^31, 0 replaced by 123459876.
    q = s // 44488
    t = (s * 48271 - q * 2147483647) & 0xFFFFFFFF
    if t > 0x7FFFFFFF:
        t = (t + 0x80000000) & 0xFFFFFFFF
    return t or 123459876


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    n = [int(x, 0) for x in w[1:]]
    if w[0] == 'pack':
        print(pack(*n))
    elif w[0] == 'random':
        s = n[0] or 123459876
        out = []
        for count in n[1:5]:
            s = next_state(s)
            out.append(s % count)
        print(*out)
