#!/usr/bin/env python3
"""The download manifest of a map as the map client hands it to the
download manager, computed from the composite data file (CpsPixelTest.cpp's
manifest case).

The data file: byte 0 the race count R, then R x 11 x 20 id lists (a 16-bit
count and as many 16-bit ids), then records until fewer than 4 bytes
remain: a 32-bit header and one 32-bit value for each set bit of header
bits 0-10, lowest bit first (field numbers 0-10). Record 0 stands for no
composite. A record with the DEV flag (header bit 17) adds nothing; every
other non-zero field adds its value, and in the all-composites mode the
texture fields (1-4 and 6-9) add value + 1 (their low-resolution files).

The manifest of mode 0 in a town: the map's own file ids, then the files of
every record 1.. in the all-composites mode, then the files of each of the
manifest's composite ids in the item mode.

  cps_manifest_check.py DATAFILE FILES COMPOSITES GOT
FILES, COMPOSITES: comma-separated ids; GOT: a file of the ids received,
one a line. Exit status 0 when they are the same, in the same order.
"""
import struct
import sys

TEXTURE_FIELDS = {1, 2, 3, 4, 6, 7, 8, 9}


def records(data):
    races = data[0]
    at = 1
    for _ in range(races * 11 * 20):
        count = struct.unpack_from('<H', data, at)[0]
        at += 2 + 2 * count
    out = []
    while len(data) - at >= 4:
        header = struct.unpack_from('<I', data, at)[0]
        at += 4
        fields = {}
        for bit in range(11):
            if header >> bit & 1:
                fields[bit] = struct.unpack_from('<I', data, at)[0]
                at += 4
        out.append((header, fields))
    return out


def record_files(record, all_mode):
    header, fields = record
    if header >> 17 & 1:
        return []
    return [value + 1 if all_mode and number in TEXTURE_FIELDS else value
            for number, value in sorted(fields.items()) if value != 0]


def main(path, files, composites, got_path):
    with open(path, 'rb') as f:
        table = records(f.read())
    want = [int(x) for x in files.split(',') if x]
    for record in table[1:]:
        want += record_files(record, True)
    for cid in (int(x) for x in composites.split(',') if x):
        want += record_files(table[cid], False)
    with open(got_path) as f:
        got = [int(line) for line in f if line.strip()]
    print('manifest: %d ids expected, %d received' % (len(want), len(got)))
    if got != want:
        print('expected', want)
        print('received', got)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:5]))
