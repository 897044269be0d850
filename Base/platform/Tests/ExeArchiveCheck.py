#!/usr/bin/env python3
"""Independent checker of data archive files.

Written from the archive format's description alone (it shares no code with
the C++ store): it reads an archive file and checks every rule a reader
relies on and every rule the client's writer keeps.

    ExeArchiveCheck.py [--dump] ARCHIVE...

For each file prints "ok" when it is a valid archive (the pending-changes
flag may be set: readers do not consult it) or one line per fault; with
several files every line starts with the file's name and ": ". Exits 0 when
every file is valid, else 1. With --dump it prints, instead of "ok", a JSON
description of the archive: block size, generation, entry count, end of the
last extent, and every file with its ids and, per stream, offset, stored
size, trailer length, uncompressed size (0 when the payload is stored plain)
and the payload in hex.
"""

import json
import struct
import sys
import zlib

HEADER_MAGIC = 0x1A595633
MFT_MAGIC = 0x1A74664D
ENTRY = struct.Struct("<QIHBBII")   # offset, size, trailer, flags, stream, next, crc
SLOT = struct.Struct("<II")         # file id, head


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def round_up(value, block):
    return (value + block - 1) // block * block


class Checker:
    def __init__(self, data):
        self.data = data
        self.faults = []

    def fault(self, text):
        self.faults.append(text)

    def check(self):
        if not self.check_header():
            return None
        if not self.check_table():
            return None
        self.check_extents()
        self.check_chains()
        self.check_directory()
        self.check_streams()
        return self.describe()

    # Header ---------------------------------------------------------------

    def check_header(self):
        data = self.data
        if len(data) < 32:
            self.fault("file shorter than the 32-byte header")
            return False
        magic, hsize, block, hcrc, mft_off, mft_size, flags = struct.unpack_from("<IIIIQII", data, 0)
        if magic != HEADER_MAGIC:
            self.fault("header magic %#x" % magic)
        if hsize != 32:
            self.fault("header size %u (the writer puts 32)" % hsize)
        if block == 0 or block & (block - 1) or block > 0x10000:
            self.fault("block size %u is not a power of two up to 65536" % block)
            return False
        if hcrc != crc32(data[0:12]):
            self.fault("header CRC %#x, bytes 0-11 give %#x" % (hcrc, crc32(data[0:12])))
        if flags & 2:
            self.fault("header flag 1 set: marked corrupt")
        if flags & ~3:
            self.fault("header flags %#x have unknown bits" % flags)
        if mft_off + mft_size > len(data):
            self.fault("table %u+%u passes the end of the file (%u)" % (mft_off, mft_size, len(data)))
            return False
        self.block = block
        self.mft_off = mft_off
        self.mft_size = mft_size
        return not self.faults

    # Table ------------------------------------------------------------------

    def check_table(self):
        size = self.mft_size
        if size % 24 or size // 24 < 16:
            self.fault("table size %u is not 24 times at least 16" % size)
            return False
        raw = self.data[self.mft_off:self.mft_off + size]
        n = size // 24
        magic, generation, zero, count, zero2 = struct.unpack_from("<IIIIQ", raw, 0)
        if magic != MFT_MAGIC:
            self.fault("table magic %#x" % magic)
        if zero != 0 or zero2 != 0:
            self.fault("table head has non-zero reserved fields")
        if count != n:
            self.fault("table head counts %u entries, its size gives %u" % (count, n))
        if generation == 0:
            self.fault("table generation 0")
        self.generation = generation
        self.entries = [ENTRY.unpack_from(raw, 24 * i) for i in range(n)]
        expected_crc = crc32(raw[0:72] + raw[96:])
        if self.entries[3][6] != expected_crc:
            self.fault("table CRC %#x, the table gives %#x" % (self.entries[3][6], expected_crc))
        for i, role in ((1, "header"), (2, "directory"), (3, "table")):
            off, sz, trailer, flags, stream, nxt, crc = self.entries[i]
            if trailer or flags != 3 or stream or nxt:
                self.fault("entry %u (%s) is not a reserved system entry" % (i, role))
        off, sz, _, _, _, _, crc = self.entries[1]
        if off != 0 or sz != 32 or crc != 0:
            self.fault("entry 1 describes %u+%u crc %#x, not the header" % (off, sz, crc))
        off, sz = self.entries[3][0], self.entries[3][1]
        if off != self.mft_off or sz != size:
            self.fault("entry 3 describes %u+%u, the header %u+%u" % (off, sz, self.mft_off, size))
        for i in range(4, 16):
            if raw[24 * i:24 * i + 24] != bytes(24):
                self.fault("reserved entry %u is not zero" % i)
        return not self.faults

    def check_extents(self):
        extents = []
        for i, (off, sz, trailer, flags, stream, nxt, crc) in enumerate(self.entries):
            if i == 0:
                continue
            if sz == 0:
                if i >= 16 and flags & 1 and (off != 0 or crc != 0):
                    self.fault("entry %u: empty extent with offset %u crc %#x" % (i, off, crc))
                continue
            if off % self.block:
                self.fault("entry %u: offset %u not block-aligned" % (i, off))
            if off + sz > len(self.data):
                self.fault("entry %u: extent %u+%u passes the end of the file" % (i, off, sz))
            if trailer > sz:
                self.fault("entry %u: trailer %u longer than the extent %u" % (i, trailer, sz))
            extents.append((off, sz, i))
        extents.sort()
        for (a_off, a_size, a), (b_off, b_size, b) in zip(extents, extents[1:]):
            if b_off < round_up(a_off + a_size, self.block):
                self.fault("entries %u and %u overlap or share a block" % (a, b))
        self.end = max([round_up(o + s, self.block) for o, s, _ in extents], default=0)

    def check_chains(self):
        n = len(self.entries)
        reached = {}
        self.heads = []
        for i in range(16, n):
            off, sz, trailer, flags, stream, nxt, crc = self.entries[i]
            if flags == 0:
                if self.entries[i] != (0, 0, 0, 0, 0, 0, 0):
                    self.fault("free entry %u is not zero" % i)
                continue
            if flags not in (1, 3):
                self.fault("entry %u has flags %#x" % (i, flags))
                continue
            # Slow and fast walkers from every used entry.
            slow = fast = i
            steps = 0
            while True:
                nxt_index = self.entries[fast][5]
                if nxt_index == 0:
                    break
                if nxt_index < 16 or nxt_index >= n or nxt_index == i:
                    self.fault("chain from entry %u reaches entry %u" % (i, nxt_index))
                    break
                fast = nxt_index
                steps += 1
                if steps % 2 == 0:
                    slow = self.entries[slow][5]
                    if slow == fast:
                        self.fault("chain from entry %u has a cycle" % i)
                        break
            if flags == 3:
                self.heads.append(i)
        for head in self.heads:
            streams = set()
            index = head
            seen = set()
            while index and index not in seen and 16 <= index < n:
                seen.add(index)
                entry = self.entries[index]
                if index != head:
                    if entry[3] != 1:
                        self.fault("entry %u in the chain of %u has flags %#x" % (index, head, entry[3]))
                    if index in reached:
                        self.fault("entry %u is in the chains of %u and %u" % (index, reached[index], head))
                    reached[index] = head
                if entry[4] in streams:
                    self.fault("file %u holds stream %u twice" % (head, entry[4]))
                streams.add(entry[4])
                index = entry[5]
        for i in range(16, n):
            if self.entries[i][3] == 1 and i not in reached:
                self.fault("entry %u is a member no file reaches" % i)

    # Directory ----------------------------------------------------------------

    def check_directory(self):
        self.ids = {}
        used = any(self.entries[i][3] & 1 for i in range(16, len(self.entries)))
        off, sz, trailer, flags, stream, nxt, crc = self.entries[2]
        if not used:
            if sz != 0:
                self.fault("no file entry in use but the directory has %u bytes" % sz)
            return
        if sz == 0 or sz % 8 or trailer:
            self.fault("directory extent of %u bytes, trailer %u" % (sz, trailer))
            return
        raw = self.data[off:off + sz]
        if crc32(raw) != crc:
            self.fault("directory CRC %#x, the slots give %#x" % (crc, crc32(raw)))
        slots = [SLOT.unpack_from(raw, 8 * i) for i in range(sz // 8)]
        if slots[-1][0] == 0:
            self.fault("the last directory slot is free (the writer drops it)")
        for file_id, head in slots:
            if file_id == 0:
                if head != 0:
                    self.fault("free slot names head %u" % head)
                continue
            if file_id in self.ids:
                self.fault("id %#x occurs twice" % file_id)
            self.ids[file_id] = head
        named = set(self.ids.values())
        heads = set(self.heads)
        for head in sorted(named - heads):
            self.fault("the directory names entry %u, which heads no file" % head)
        for head in sorted(heads - named):
            self.fault("file entry %u has no id" % head)

    # Streams ----------------------------------------------------------------------

    def parse_trailer(self, stored, trailer):
        """Returns the uncompressed size (0: plain), or None when invalid."""
        rest = stored[len(stored) - trailer:]
        size = 0
        pos = 0
        while pos < len(rest):
            if len(rest) - pos < 4:
                return None
            length, kind = struct.unpack_from("<HH", rest, pos)
            if length < 4 or pos + length > len(rest):
                return None
            if kind == 0x8001:
                if length != 8:
                    return None
                size = struct.unpack_from("<I", rest, pos + 4)[0]
            elif kind >= 0x8000:
                return None
            pos += length
        return size

    def check_streams(self):
        self.streams = {}
        for head in self.heads:
            index = head
            seen = set()
            while index and index not in seen and 16 <= index < len(self.entries):
                seen.add(index)
                off, sz, trailer, flags, stream, nxt, crc = self.entries[index]
                stored = self.data[off:off + sz]
                if crc32(stored) != crc:
                    self.fault("entry %u (stream %u of %u): CRC %#x, the bytes give %#x"
                               % (index, stream, head, crc, crc32(stored)))
                size = self.parse_trailer(stored, trailer)
                if size is None:
                    self.fault("entry %u: invalid trailer" % index)
                    size = 0
                elif trailer not in (0, 8):
                    self.fault("entry %u: trailer of %u bytes (the writer puts 0 or 8)" % (index, trailer))
                elif trailer == 8 and size < sz:
                    self.fault("entry %u: compressed %u bytes of %u saves less than 8" % (index, sz - 8, size))
                payload = stored[:sz - trailer]
                self.streams.setdefault(head, {})[stream] = {
                    "offset": off, "size": sz, "trailer": trailer, "uncompressed": size,
                    "payload": payload.hex()}
                index = nxt

    def describe(self):
        files = []
        by_head = {}
        for file_id, head in self.ids.items():
            by_head.setdefault(head, []).append(file_id)
        for head in sorted(self.heads):
            files.append({"head": head, "ids": sorted(by_head.get(head, [])),
                          "streams": {str(k): v for k, v in sorted(self.streams.get(head, {}).items())}})
        return {"blockSize": self.block, "generation": self.generation, "entries": len(self.entries),
                "end": self.end, "files": files}


def check_file(name, dump):
    """The lines to print for one file and whether it is valid."""
    with open(name, "rb") as f:
        data = f.read()
    checker = Checker(data)
    description = None
    try:
        description = checker.check()
    except (struct.error, IndexError) as error:
        checker.fault("unreadable structure: %s" % error)
    if checker.faults:
        return checker.faults, False
    return [json.dumps(description, sort_keys=True) if dump else "ok"], True


def main(argv):
    args = argv[1:]
    dump = "--dump" in args
    names = [a for a in args if a != "--dump"]
    if not names:
        print("usage: ExeArchiveCheck.py [--dump] ARCHIVE...", file=sys.stderr)
        return 2
    all_valid = True
    for name in names:
        lines, valid = check_file(name, dump)
        all_valid = all_valid and valid
        for line in lines:
            print(line if len(names) == 1 else "%s: %s" % (name, line))
    return 0 if all_valid else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
