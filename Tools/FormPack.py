#!/usr/bin/env python3
"""Writes form files: the layout forms of the interface's windows, from
JSON descriptions, as the frame framework reads them (FrLoadFormFile), and
reads them back.

    FormPack.py --json FORMS.json --out FORM.txt
    FormPack.py --json FORMS.json --archive ARCHIVE --kvarc KVARC [--id 96337]
    FormPack.py --read FORM.txt          (prints the sections read back as JSON)

FORMS.json: {"sections": [{"name": "Dialog", "defsize": [400, 300],
                           "controls": [["Ok", [x, y, w, h, "LR", defw, defh]], ...],
                           "lines": ["raw line", ...]}, ...]}
or the list of sections itself. Per control: x and y (signed, y down from
the top of the design), width and height, the anchor letters (B L R T S),
default width and height (the last three may be left out).

The file is UTF-16 little-endian with the byte-order mark (unless "bom" is
false), CR LF line ends, a comment line first; each section is "[name]",
then "DefSize=w,h" when given, then "key = f1, f2, ..." per control, then
its raw lines; fields holding blanks or commas are quoted. With --archive
the file is stored as archive file 96337 (the form file the client loads),
made with kvarc (the archive is created when missing).

As a module: name_hash(), file_text(), file_bytes(), read_file() and
write() serve tests that need form files.

Exit status 0 on success, 1 on bad input or a failed kvarc run, 2 on a bad
command line.
"""
import argparse
import codecs
import json
import os
import subprocess
import sys

FORM_FILE_ID = 96337

# The name hash of the profile layer (sections and keys are found by it).
_TABLE = [2461639976, 634715272, 3989565368, 1359362688, 2436111457, 39920285, 1919895789, 3457943692,
          1982152373, 837001438, 2729103893, 3397217575, 2784594288, 88195941, 1008008964, 1347858255]
_MASK = 0xFFFFFFFF


def name_hash(text):
    h, a, r = 3804322973, 561029770, 844963502
    for ch in text:
        c = ord(ch)
        if 0x61 <= c <= 0x7A:
            c -= 0x20
        h = ((h << 3) ^ c) & _MASK
        a = (a + _TABLE[h & 15]) & _MASK
        r = r ^ ((a + h) & _MASK)
    return r


assert name_hash("sep") == 2016226546


class FormError(Exception):
    pass


def field_text(value):
    text = str(value)
    if any(c in text for c in " ,\t"):
        return '"' + text + '"'
    return text


def file_text(sections, names=None):
    """The file's text; names maps section or control names to the names written."""
    names = names or {}
    lines = ["; form file"]
    for section in sections:
        lines.append("[" + names.get(section["name"], section["name"]) + "]")
        if "defsize" in section:
            lines.append("DefSize=%d,%d" % tuple(section["defsize"]))
        for key, fields in section.get("controls", []):
            lines.append(names.get(key, key) + " = " + ", ".join(field_text(f) for f in fields))
        lines.extend(section.get("lines", []))
    return "\r\n".join(lines) + "\r\n"


def file_bytes(text, bom=True):
    data = codecs.encode(text, "utf-16-le")
    return (codecs.BOM_UTF16_LE + data) if bom else data


def check(sections):
    if not isinstance(sections, list):
        raise FormError("the sections are not a list")
    for s in sections:
        if not isinstance(s, dict) or not isinstance(s.get("name"), str) or not s["name"]:
            raise FormError("a section without a name")
        if any(c in s["name"] for c in "[]\r\n"):
            raise FormError("bad section name %r" % s["name"])
        for entry in s.get("controls", []):
            if len(entry) != 2 or not isinstance(entry[0], str) or not 4 <= len(entry[1]) <= 7:
                raise FormError("bad control entry %r in [%s]" % (entry, s["name"]))
            for v in entry[1][:4]:
                if not isinstance(v, int):
                    raise FormError("control %s of [%s]: x, y, width and height are whole numbers" % (
                        entry[0], s["name"]))


def _split_fields(text):
    fields, cur, quoted = [], "", False
    for c in text:
        if c == '"':
            quoted = not quoted
        elif c == "," and not quoted:
            fields.append(cur.strip())
            cur = ""
        else:
            cur += c
    fields.append(cur.strip())
    return fields


def _value(text):
    try:
        return int(text)
    except ValueError:
        return text


def read_file(data):
    """The sections of a form file's bytes, as the JSON description gives them
    (a line that is neither DefSize nor a control goes to "lines")."""
    if data[:2] == codecs.BOM_UTF16_LE:
        data = data[2:]
    text = codecs.decode(data, "utf-16-le")
    sections = []
    for line in text.split("\r\n"):
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            sections.append({"name": line[1:-1]})
            continue
        if not sections:
            raise FormError("a line before the first section: %r" % line)
        s = sections[-1]
        if line.startswith("DefSize="):
            s["defsize"] = [int(v) for v in line[len("DefSize="):].split(",")]
        elif " = " in line:
            key, rest = line.split(" = ", 1)
            s.setdefault("controls", []).append([key, [_value(f) for f in _split_fields(rest)]])
        else:
            s.setdefault("lines", []).append(line)
    return sections


def write(sections, bom=True):
    check(sections)
    return file_bytes(file_text(sections), bom)


def store(data, archive, kvarc, file_id=FORM_FILE_ID):
    if not os.path.exists(archive):
        if subprocess.run([kvarc, "create", archive], stdout=subprocess.DEVNULL).returncode != 0:
            return False
    work = archive + ".formpack"
    try:
        with open(work, "wb") as f:
            f.write(data)
        return subprocess.run([kvarc, "add", archive, str(file_id), work], stdout=subprocess.DEVNULL).returncode == 0
    finally:
        if os.path.exists(work):
            os.remove(work)


def main(argv):
    parser = argparse.ArgumentParser(description="Writes form files from JSON descriptions.")
    parser.add_argument("--json")
    parser.add_argument("--out")
    parser.add_argument("--archive")
    parser.add_argument("--kvarc")
    parser.add_argument("--id", type=int, default=FORM_FILE_ID)
    parser.add_argument("--read")
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return 2 if e.code else 0
    if args.read:
        try:
            with open(args.read, "rb") as f:
                print(json.dumps(read_file(f.read())))
        except (FormError, OSError, UnicodeDecodeError, ValueError) as e:
            print("FormPack: %s" % e, file=sys.stderr)
            return 1
        return 0
    if not args.json or bool(args.out) == bool(args.archive) or (args.archive and not args.kvarc):
        print("FormPack: give --json with either --out FILE or --archive ARCHIVE and --kvarc KVARC", file=sys.stderr)
        return 2
    try:
        with open(args.json, encoding="utf-8") as f:
            desc = json.load(f)
        sections = desc["sections"] if isinstance(desc, dict) else desc
        data = write(sections, desc.get("bom", True) if isinstance(desc, dict) else True)
    except (FormError, OSError, ValueError, KeyError) as e:
        print("FormPack: %s" % e, file=sys.stderr)
        return 1
    if args.out:
        with open(args.out, "wb") as f:
            f.write(data)
        return 0
    return 0 if store(data, args.archive, args.kvarc, args.id) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
