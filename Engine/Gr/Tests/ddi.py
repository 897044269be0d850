#!/usr/bin/env python3
"""Decoder of the graphics engine's device command records.

Written from the record tables alone (opcodes, sizes and fields), apart from
the engine's code: every field is a 32-bit little-endian word except the
fields that hold an address, which are 8 bytes wide where they stand.

Input (standard input): one call per line, "<back end> <slot> <hex bytes>".
Output: for each call a line "call <back end> slot <slot> bytes <n>", then one
line per record: "  <NAME> <size> field=value ...". Records of a draw batch
follow their batch, indented by two more spaces. Addresses print as "@" when
set and "0" when null (their values differ from run to run), ids of
0xFFFFFFFF as "none", floats with %g, colours and masks in hexadecimal.
Anything that does not match the tables prints a line starting with "ERROR".
"""

import struct
import sys

U, I, X, F, A, ID = "u", "i", "x", "f", "a", "id"

# opcode: (name, size or None when it has a tail, fields)
RECORDS = {
    0: ("CLEAR", 16, [("flags", U), ("colour", X)]),
    1: ("SET_CLIP_PLANES", None, [("apply", U), ("count", U)]),
    2: ("DESTROY_WINDOW", 8, []),
    3: ("COPY_TO_TEXTURE", 12, [("texture", ID)]),
    4: ("SET_CURSOR", 20, [("texture", ID), ("x", I), ("y", I)]),
    5: ("DESTROY_DEVICE", 8, []),
    6: ("DISABLE_CAPS", 12, [("mask", X)]),
    7: ("GET_ADAPTER_DESC", 28, [("caps", A), ("chars", U), ("name", A)]),
    8: ("GET_WINDOW", 16, [("window", A)]),
    9: ("SET_FOG", 24, [("colour", X), ("start", F), ("end", F), ("apply", U)]),
    10: ("SET_FADE_RANGE", 20, [("near", F), ("far", F), ("apply", U)]),
    11: ("IME_COMMAND", 20, [("command", U), ("value1", U), ("value2", U)]),
    12: ("CREATE_DEVICE", 20, [("adapter", U), ("services", A)]),
    13: ("RESET_DEVICE", 8, []),
    14: ("SHOW_PERF_HUD", 12, [("show", U)]),
    15: ("END_FRAME", 12, [("reset", U)]),
    16: ("READ_BACK_BUFFER", 36,
         [("callback", A), ("format", U), ("width", U), ("height", U), ("dst", A)]),
    17: ("APPLY_CHANGES", 12, [("changes", X)]),
    18: ("SET_RENDER_TARGET", 16, [("texture", ID), ("flags", U)]),
    20: ("SET_VIEWPORT", 28, [("x0", F), ("y0", F), ("x1", F), ("y1", F), ("apply", U)]),
    21: ("DRAW_BATCH", 16, [("ambient", X), ("batch", U)]),
    22: ("SET_TEXTURES", 16, [("collage", U), ("priority", F)]),
    25: ("SET_MATERIAL", 16, [("definition", U), ("flags", X)]),
    26: ("QUERY_CAPS", 40,
         [("adapter", U), ("chars", U), ("name", A), ("caps", A), ("memory", A)]),
    27: ("GET_DISPLAY_MODE", 48,
         [("adapter", U), ("mode", U), ("width", A), ("height", A), ("bits", A), ("refresh", A)]),
    28: ("RELEASE", 16, [("kind", U), ("id", U)]),
    29: ("SET_LIGHT", 60,
         [("slot", U), ("kind", U), ("b", F), ("g", F), ("r", F), ("ambient_b", F), ("ambient_g", F),
          ("ambient_r", F), ("vx", F), ("vy", F), ("vz", F), ("near", F), ("far", F)]),
    30: ("PERF_GRAPH", 20, [("graph", U), ("values", A)]),
    32: ("PREPARE_MATERIAL", 12, [("definition", U)]),
    33: ("TOUCH_TEXTURES", None, [("words", U)]),
    34: ("UPDATE_TEXTURE", 28, [("texture", U), ("left", U), ("top", U), ("right", U), ("bottom", U)]),
}
DRAW_FIELDS = [("model", U), ("part", U), ("source", U), ("vertices", ID), ("view", U), ("flags", X),
               ("colour", X), ("group", U), ("lights", X), ("constants", A), ("count", U)]
RECORDS[23] = ("DRAW_DYNASET", 56, DRAW_FIELDS)
RECORDS[24] = ("DRAW_GEOSET", 56, DRAW_FIELDS)
BATCH_OPS = (22, 23, 24, 25)


def word(data, at):
    return struct.unpack_from("<I", data, at)[0]


def fields(data, at, desc):
    """Decodes the fields from offset at; returns (texts, offset after them)."""
    out = []
    for name, kind in desc:
        if kind == A:
            value = struct.unpack_from("<Q", data, at)[0]
            out.append("%s=%s" % (name, "@" if value else "0"))
            at += 8
            continue
        raw = word(data, at)
        if kind == U:
            text = str(raw)
        elif kind == I:
            text = str(struct.unpack_from("<i", data, at)[0])
        elif kind == X:
            text = "0x%08x" % raw
        elif kind == ID:
            text = "none" if raw == 0xFFFFFFFF else str(raw)
        else:
            text = "%g" % struct.unpack_from("<f", data, at)[0]
        out.append("%s=%s" % (name, text))
        at += 4
    return out, at


def record(data, at, end, indent, in_batch=False):
    """Decodes the record at offset at; returns (lines, size)."""
    if at + 8 > end:
        return ["%sERROR truncated header at %d" % (indent, at)], end - at
    size, opcode = word(data, at), word(data, at + 4)
    if size < 8 or size % 4 or at + size > end:
        return ["%sERROR bad size %d at %d" % (indent, size, at)], end - at
    if opcode not in RECORDS:
        return ["%sERROR opcode %d at %d" % (indent, opcode, at)], size
    name, fixed, desc = RECORDS[opcode]
    expected = fixed
    if opcode == 1:
        expected = 16 + 16 * word(data, at + 12) if size >= 16 else 16
    elif opcode == 33:
        expected = 12 + 4 * word(data, at + 8) if size >= 12 else 12
    if size != expected:
        return ["%sERROR %s size %d, expected %d" % (indent, name, size, expected)], size
    texts, after = fields(data, at + 8, desc)
    if opcode == 1:
        count = word(data, at + 12)
        planes = struct.unpack_from("<%df" % (4 * count), data, after)
        texts += ["plane%d=(%s)" % (i, ",".join("%g" % v for v in planes[4 * i:4 * i + 4]))
                  for i in range(count)]
    elif opcode == 33:
        count = word(data, at + 8)
        texts += ["0x%08x" % w for w in struct.unpack_from("<%dI" % count, data, after)]
    lines = ["%s%s %d %s" % (indent, name, size, " ".join(texts))]
    lines[0] = lines[0].rstrip()
    if opcode == 21:
        batch = word(data, at + 12)
        if batch < size or at + batch > end:
            return lines + ["%sERROR batch size %d" % (indent, batch)], size
        inner = at + size
        while inner < at + batch:
            inner_op = word(data, inner + 4) if inner + 8 <= at + batch else -1
            if inner_op not in BATCH_OPS:
                lines.append("%s  ERROR opcode %d inside a batch" % (indent, inner_op))
                break
            more, step = record(data, inner, at + batch, indent + "  ", True)
            lines += more
            inner += step
        return lines, batch
    if opcode in BATCH_OPS and not in_batch:
        lines.append("%sERROR %s outside a batch" % (indent, name))
    return lines, size


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) < 2:
            continue
        data = bytes.fromhex(parts[2]) if len(parts) > 2 else b""
        print("call %s slot %s bytes %d" % (parts[0], parts[1], len(data)))
        at = 0
        while at < len(data):
            lines, step = record(data, at, len(data), "  ")
            print("\n".join(lines))
            at += max(step, 1)


if __name__ == "__main__":
    main()
