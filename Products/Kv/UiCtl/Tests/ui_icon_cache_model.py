#!/usr/bin/env python3
"""A least-recently-used icon cache, modelled with an OrderedDict.

usage: ui_icon_cache_model.py SEED COUNT VALUES CAPACITY

Draws COUNT keys from 1..VALUES with Python's random generator seeded with
SEED and feeds them to a cache of CAPACITY entries: a hit moves the key to
the recent end; a miss adds it there and, when the cache then holds more
than CAPACITY keys, drops the least recently used one. Writes one line per
lookup: "key miss evicted" (miss 1 or 0; evicted the dropped key, or 0).
"""
import random
import sys
from collections import OrderedDict


def main():
    seed, count, values, capacity = (int(a) for a in sys.argv[1:5])
    rng = random.Random(seed)
    cache = OrderedDict()
    out = []
    for _ in range(count):
        key = rng.randint(1, values)
        evicted = 0
        if key in cache:
            cache.move_to_end(key)
            miss = 0
        else:
            miss = 1
            cache[key] = True
            if len(cache) > capacity:
                evicted, _ = cache.popitem(last=False)
        out.append("%d %d %d" % (key, miss, evicted))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
