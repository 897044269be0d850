#!/usr/bin/env python3
"""Writes item records as the game server sends them to the item client:
one line per item, "quantity type item-flags ext-flags price word...", the
modifier words in hex. A word is class << 30 | end-of-group << 19 |
identifier << 20 | M << 8 | L; a list ends with the word 0xC0000000.
Written from the word layout alone, for the item-name tests."""

END_OF_GROUP = 1 << 19
END_OF_LIST = 0xC0000000


def word(ident, m=0, l=0, last=False, cls=0):
    if m < 0:
        m += 0x400  # 10-bit two's complement
    assert 0 <= ident < 0x400 and 0 <= m < 0x400 and 0 <= l < 0x100
    return (cls << 30) | (ident << 20) | (END_OF_GROUP if last else 0) | (m << 8) | l


ITEMS = [
    # A stack of three swords: damage +5 and armour +7 on one line, then
    # health -4 with a requirement of 9.
    (3, 2, 0, 0, 0, [word(0x210, l=5), word(0x22D, l=7, last=True), word(0x207, m=9, l=4, last=True)]),
    # One sword, energy -2 (the first of two 0x22C words is dropped).
    (1, 2, 0, 0, 0, [word(0x22C, m=3), word(0x22C, m=-2, last=True)]),
    # One sword with coloured lines and no ext flags: the quality colour.
    (1, 2, 1, 0, 0, [word(0x210, l=5, last=True)]),
]

def main():
    for quantity, item_type, flags, ext, price, words in ITEMS:
        words = words + [END_OF_LIST]
        print(' '.join(['%d %d %d %d %d' % (quantity, item_type, flags, ext, price)] + ['%08x' % w for w in words]))


if __name__ == '__main__':
    main()
