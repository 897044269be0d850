#!/usr/bin/env python3
"""Writes the client's text files: profiles (the local preferences, the
message of the day) and plain texts (the agreements), UTF-16 little-endian
with a byte-order mark and CR LF line ends, as the client's profile reader
and text loaders read them.

    TextFileWrite.py profile [SECTION] KEY=VALUE ... [SECTION] KEY=VALUE ... OUT
    TextFileWrite.py text LINE... OUT

A profile argument in brackets starts a section; every KEY=VALUE after it
is a line of that section (a key before any section is an error). A text is
its LINE arguments, one a line. Nothing depends on the time or the machine:
the same arguments give the same bytes.

As a module: profile() and text() return the bytes.

Exit status 0 on success, 1 on a write error, 2 on a bad command line.
"""
import os
import sys

BOM = "\ufeff"


def encode(lines):
    return (BOM + "".join(line + "\r\n" for line in lines)).encode("utf-16-le")


def profile(items):
    """The profile of items: "[section]" or "key=value" strings, in order."""
    lines = []
    section = None
    for item in items:
        if item.startswith("[") and item.endswith("]") and len(item) > 2:
            if lines:
                lines.append("")
            section = item
            lines.append(item)
        elif "=" in item and item.index("=") > 0 and section is not None:
            if "\r" in item or "\n" in item:
                raise ValueError("a profile line holds a line break: %r" % item)
            lines.append(item)
        else:
            raise ValueError("%r is neither [SECTION] nor KEY=VALUE after a section" % item)
    return encode(lines)


def text(lines):
    return encode(lines)


def main(argv):
    if len(argv) < 3 or argv[0] not in ("profile", "text"):
        print(__doc__, file=sys.stderr)
        return 2
    kind, out, items = argv[0], argv[-1], argv[1:-1]
    try:
        data = profile(items) if kind == "profile" else text(items)
    except ValueError as e:
        print("TextFileWrite: %s" % e, file=sys.stderr)
        return 2
    try:
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        with open(out, "wb") as f:
            f.write(data)
    except OSError as e:
        print("TextFileWrite: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
