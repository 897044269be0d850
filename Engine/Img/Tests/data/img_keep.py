# numpy model of the "ARGB 8888" onto "ARGB 8888" conversions that keep a
# part of the destination, written from their rules: flags 3 blends the
# source's colour over the destination by the source alpha reduced to 4 bits
# (k = (a 15 + 128) // 255, colour S[k][s] + S[15 - k][d] with the scale
# table S[k][v] = (k v + 8) // 15 for k < 8 and v - S[15 - k][v] above) on
# the destination's alpha; flags 2 writes the source's colour on the
# destination's alpha; flags 4 writes the source's alpha under the
# destination's colour. A source in "A 8" (format 12) is first expanded to
# "ARGB 8888" as (a, 255, 255, 255).
# Input lines: flags srcFormat width height srcHex dstHex (packed rows);
# output: the destination bytes, hex.
import sys

import numpy as np

v = np.arange(256, dtype=np.int64)
S = np.zeros((16, 256), dtype=np.int64)
for k in range(8):
    S[k] = (k * v + 8) // 15
for k in range(8, 16):
    S[k] = v - S[15 - k]

for line in sys.stdin:
    flags, fmt, w, h, src_hex, dst_hex = line.split()
    flags, fmt, n = int(flags), int(fmt), int(w) * int(h)
    d = np.frombuffer(bytes.fromhex(dst_hex), dtype='<u4').astype(np.int64)
    raw = np.frombuffer(bytes.fromhex(src_hex), dtype=np.uint8).astype(np.int64)
    if fmt == 12:
        s = (raw << 24) | 0xFFFFFF
    else:
        assert fmt == 0
        s = np.frombuffer(bytes.fromhex(src_hex), dtype="<u4").astype(np.int64)
    assert s.size == n and d.size == n
    if flags == 3:
        k = (((s >> 24) & 255) * 15 + 128) // 255
        out = d & 0xFF000000
        for shift in (16, 8, 0):
            sc = (s >> shift) & 255
            dc = (d >> shift) & 255
            out |= (S[k, sc] + S[15 - k, dc]) << shift
    elif flags == 2:
        out = (d & 0xFF000000) | (s & 0xFFFFFF)
    elif flags == 4:
        out = (s & 0xFF000000) | (d & 0xFFFFFF)
    else:
        raise ValueError(flags)
    print(out.astype('<u4').tobytes().hex())
