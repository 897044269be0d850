#!/usr/bin/env python3
"""The book kind table written out from its rows, one line per kind:
kind layout flags title cover count, then key:page:bits:picture per page.
A page without an item has key 4294967295; a run of such pages has the
picture base + 2 p for page index p."""
NONE = 99835
NO_ITEM = 0xFFFFFFFF


def items(keys, bits, pictures):
    return [(k, b, p) for k, b, p in zip(keys, bits, pictures)]


ROWS = [
    ([0], 0, 1, NONE, 0, items([26, 27, 28, 29], [7, 5, 5, 5], [281705, 281702, 281699, 281696])),
    ([1], 3, 0, NONE, 0, items([1699, 6134, 1700], [5, 1, 5], [284836, 9403, 284839])),
    ([2], 2, 0, NONE, 0, items([2982, 2983, 2984], [0] * 3, [0] * 3)),
    ([3], 1, 0, NONE, 0, items([477], [1], [281760])),
    ([4], 2, 0, NONE, 0, items([5585, 910, 15477, 19172, 19173, 2513, 24593], [7] * 7,
                               [281760, 152253, 152253, 175493, 153945, 175689, 152253])),
    ([6], 2, 1, NONE, 0, items([26478, 26504, 26505, 26502, 26784, 19194], [5] * 6,
                               [175680, 205933, 153960, 175683, 135916, 175587])),
    ([7], 0, 1, NONE, 0, (13, 332817)),
    ([8, 9], 0, 0, NONE, 0, (18, 332843)),
    ([10, 11], 0, 0, NONE, 0, (16, 332879)),
    ([12], 1, 0, NONE, 0, items([27976] * 3 + [27977] * 3 + [27978] * 3, [5] * 9, [153951] * 9)),
    ([13, 14, 15, 32], 3, 0, NONE, 0, (1, 0)),
    ([20], 0, 3, 77031, 339651, (6, 337395)),
    ([21], 0, 3, 77195, 339653, (6, 337407)),
    ([22], 0, 3, 76972, 339655, (6, 337419)),
    ([23], 0, 3, 77149, 339657, (6, 337431)),
    ([24], 0, 3, 82779, 346497, (5, 346499)),
    ([25, 26], 0, 0, NONE, 0, (11, 347797)),
    ([27, 28], 0, 0, NONE, 0, (17, 347819)),
    ([29, 30], 0, 0, NONE, 0, (18, 347853)),
    ([31], 0, 0, NONE, 0, (13, 347889)),
]


def lines():
    table = {k: f"33 4 0 {NONE} 0 0" for k in range(33)}
    for kinds, layout, flags, title, cover, pages in ROWS:
        if isinstance(pages, tuple):
            count, base = pages
            pages = [(NO_ITEM, 0, base + 2 * p if base else 0) for p in range(count)]
        words = [f"{k}:{i}:{b}:{p}" for i, (k, b, p) in enumerate(pages)]
        for kind in kinds:
            table[kind] = " ".join([f"{kind} {layout} {flags} {title} {cover} {len(pages)}"] + words)
    return [table[k] for k in range(33)]


if __name__ == "__main__":
    print("\n".join(lines()))
