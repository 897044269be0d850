"""An independent model of sealed decks, written from their rules: the
Park-Miller generator with the servers' sign step, the pick and the deck
builder. The pools come from the data file, read by the table generator's
own reader (ConstTablesGen.read); nothing else is shared with the C++ code.

    import sealeddeck
    pools = sealeddeck.pools(KV_SOURCE_DIR)
    sealeddeck.build(pools, seed, n, c, no_elite) -> [skill ids]
"""
import glob
import os
import sys

ZERO_SEED = 123459876
MODULUS = 2 ** 31 - 1
ORDER = [7, 5, 4, 6, 3, 1, 2, 10, 8, 9]
NONE = 3405


class Generator:
    def __init__(self, value):
        self.state = value if value else ZERO_SEED

    def next(self):
        q = self.state // 44488
        t = (self.state * 48271 - q * MODULUS) % 2 ** 32
        if t > 0x7FFFFFFF:
            t = (t + 0x80000000) % 2 ** 32
        if t == 0:
            t = ZERO_SEED
        self.state = t
        return t


def pools(source_dir):
    text = os.path.join(source_dir, 'Products', 'Kv', 'Text')
    sys.path.insert(0, text)
    import ConstTablesGen
    return ConstTablesGen.read(sorted(glob.glob(os.path.join(text, 'Const*.txt'))))['sealed'].data


def elite_count(pool, n):
    return pool['counts'][0] if n == 20 else n // 4


def common_count(pool, n):
    return pool['counts'][1] if n == 20 else n - n // 4


def pick(out, pool, set_a, set_b, seed, k):
    """Appends the picks to out; k may go below 0 (no further draws)."""
    gen = Generator(seed)
    candidates = []
    for forced in (set_a, set_b):
        if forced:
            chosen = gen.next() % len(forced)
            for i, skill in enumerate(forced):
                if i == chosen:
                    out.append(skill)
                    k -= 1
                else:
                    candidates.append(skill)
    candidates += pool
    while k > 0 and candidates:
        out.append(candidates.pop(gen.next() % len(candidates)))
        k -= 1


def draws(seed):
    master = Generator(seed)
    return [master.next() for _ in range(20)]


def build(pools_, seed, n, c, no_elite):
    deck = []
    if seed == 0:
        return deck
    d = draws(seed)
    for k, p in enumerate(ORDER):
        if c != 11 and c != p:
            continue
        pool = pools_[p]
        fixed = [s for s in pool['fixed'] if s != NONE]
        deck += fixed
        pick(deck, pool['common'], pool.get('setA', []), pool.get('setB', []), d[k],
             common_count(pool, n) - len(fixed))
        if not no_elite:
            pick(deck, pool['elite'], [], [], d[10 + k], elite_count(pool, n))
    if c in (0, 11):
        deck += [0, 2]
    return deck


if __name__ == '__main__':
    # Lines "seed n c no_elite" on stdin: the deck of each, one line each.
    data = pools(sys.argv[1])
    for line in sys.stdin:
        seed, n, c, no_elite = (int(x) for x in line.split())
        print(' '.join(str(s) for s in build(data, seed, n, c, no_elite)))
