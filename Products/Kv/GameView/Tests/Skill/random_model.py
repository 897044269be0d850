"""The global generator's draws as the random mission and variant use them.

Reads "seed count1 count2 ..." lines on stdin; for each, seeds the generator
and prints the index of each draw: the generator's next state modulo the count.
The generator: q = state // 44488; t = (state * 48271 - q * (2**31 - 1)) mod 2**32;
a t with the sign bit set gets 0x80000000 added (mod 2**32); a t of 0 becomes
123459876; a seed of 0 starts from 123459876 too.
"""
import sys

ZERO = 123459876


def next_state(state):
    q = state // 44488
    t = (state * 48271 - q * 0x7FFFFFFF) & 0xFFFFFFFF
    if t > 0x7FFFFFFF:
        t = (t + 0x80000000) & 0xFFFFFFFF
    if t == 0:
        t = ZERO
    return t


for line in sys.stdin:
    words = [int(w) for w in line.split()]
    if not words:
        continue
    state = words[0] or ZERO
    out = []
    for count in words[1:]:
        state = next_state(state)
        out.append(str(state % count))
    print(" ".join(out))
