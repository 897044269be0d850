"""A model of the chat filter written from its description: the fold of a
code point and the filter of a text at a level over a trie given as nodes
[char, first child, child count, action 1, action 2, action 3] with the
root's children at root_first, root_count."""

RING = 17


def fold(c, katakana):
    if 0xFF01 <= c <= 0xFF5E:
        c -= 0xFEE0
    if 0x41 <= c <= 0x5A:
        return c + 0x20
    spaces = [(32, 47), (58, 64), (91, 96), (123, 191), (0x3000, 0x301F), (0x2010, 0x2670), (0xFF61, 0xFF65)]
    if any(lo <= c <= hi for lo, hi in spaces):
        return 0x20
    if 0x30A1 <= c <= 0x30F6:
        return c - 96
    if 0xFF66 <= c <= 0xFF9F:
        return 0x3041 + katakana[c - 0xFF66]
    return c


def child(nodes, first, count, c):
    for k in range(first, first + count):
        if nodes[k][0] == c:
            return nodes[k]
    return None


def filter_text(text, level, nodes, root_first, root_count, katakana):
    """The filtered text (a list of code units)."""
    if level < 1 or level > 3:
        return list(text)
    t = list(text)
    f = [fold(c, katakana) for c in text] + [0]
    n = len(text)
    ring = [None] * RING     # [start, end or None, first, count, word start]
    slot = 0
    for i in range(n + 1):
        c = f[i]
        if c == 0x20:
            continue
        ring[slot] = [i, None, root_first, root_count, i == 0 or f[i - 1] == 0x20]
        slot = (slot + 1) % RING
        for k in range(RING):
            m = ring[k]
            if m is None:
                continue
            node = child(nodes, m[2], m[3], c)
            if node is None:
                if m[1] is not None:
                    for j in range(m[0], m[1]):
                        if f[j] != 0x20:
                            t[j] = ord('-')
                ring[k] = None
                continue
            m[2], m[3] = node[1], node[2]
            action = node[2 + level]
            if action == 4:
                action = 3 if i + 1 >= n or f[i + 1] == 0x20 else 0
            if action == 3:
                action = 1 if m[4] else 0
            if action == 1 and 0x20 not in f[m[0]:i + 1]:
                m[1] = i + 1
            elif action == 2:
                m[1] = i + 1
    return t
