#!/usr/bin/env python3
"""Packs the front end's content into one data archive: the string blocks
(StrPack.py), the form file (FormPack.py, archive file 96337) and the
interface art (UiArtGen.py), from the descriptions in Tools/UiContent; an
archive also gets the glyph files of the Latin font set (FntGen.py;
GLYPH_SET below; the realm writes every font's itself).

    UiPack.py --archive ARCHIVE --kvarc KVARC --kvimg KVIMG [--content DIR]
              [--add-strings CSV] [--add-forms JSON] [--add-art JSON] [--check]
              [--cache DIR]

--content names the folder of strings.csv, forms.json and art.json (by
default Tools/UiContent). The --add-* files add the strings, form sections
or pictures a test or a realm needs on top (an id given twice is an error;
a form section given twice too). strings.csv holds id,text rows in English
(language 0); an id listed without text gets the text "#<id>", so a missing
wording shows as its id. The archive is made anew. --check lists the archive
with kvarc afterwards and fails unless every file id written is listed.
--cache keeps each archive made in DIR under the digest of everything the
packing reads (the content and added files, the tools folder's modules, the fonts,
the kvarc and kvimg programs, the Python and Pillow versions, --check): a
later run with the same digest copies that archive instead of packing again
(test programs that pack the same content share one run); the glyph files,
which every archive holds alike, are kept there too and rendered once.

    UiPack.py --out DIR --kvimg KVIMG [--content DIR]

--out writes the same content as files into DIR, each named by its archive
file id in hex ("00210000"), for an assembly that stores them itself (the
realm's content): the string blocks of every language with blocks, each
block whole, English holding every written text and every other id empty
(an id listed without text too: the client's text layer logs each empty
string it is asked for once, so a missing wording shows in its session
log, not as a made-up text), the other languages' blocks empty; the form
file; the art, drawn without id labels; and the world map's pictures that
worldmap.json selects (WorldMapArt.py: the tiles of the realm's worlds,
their missions' map images, the fog ramp). Archives packed with --archive
hold only the art that art.json and --add-art give (a test adds the world
map pictures it needs there: UiArtGen draws their kinds).

As a module: pack() returns the file ids it stored, write_folder() the file
ids it wrote.

Exit status 0 on success, 1 on bad input, a failed tool run or a failed
check, 2 on a bad command line.
"""
import argparse
import csv
import fcntl
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
TOOLS = os.path.dirname(os.path.abspath(__file__))
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

import FntGen  # noqa: E402
import FormPack  # noqa: E402
import StrPack  # noqa: E402
import UiArtGen  # noqa: E402
import WorldMapArt  # noqa: E402
import kvarc_list  # noqa: E402


class PackError(Exception):
    pass


def read_strings(path, missing="#"):
    """{id: text} of a strings file; an id listed without text reads
    "#<id>", or is left out when missing is None."""
    out = {}
    listed = set()
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.reader(f):
            if not row or not row[0].strip().isdigit():
                continue
            string_id = int(row[0])
            text = row[1] if len(row) > 1 else ""
            if string_id in listed:
                raise PackError("string %d is given twice" % string_id)
            listed.add(string_id)
            if text or missing is not None:
                out[string_id] = text if text else "#%d" % string_id
    return out


def read_forms(path):
    with open(path, encoding="utf-8") as f:
        desc = json.load(f)
    return desc["sections"] if isinstance(desc, dict) else desc


def merge(base, more, what):
    for key, value in more.items():
        if key in base:
            raise PackError("%s %s is given twice" % (what, key))
        base[key] = value
    return base


def pack(archive, kvarc, kvimg, content, add_strings=None, add_forms=None, add_art=None, cache=None):
    strings = read_strings(os.path.join(content, "strings.csv"))
    if add_strings:
        merge(strings, read_strings(add_strings), "string")
    sections = read_forms(os.path.join(content, "forms.json"))
    if add_forms:
        sections = sections + read_forms(add_forms)
    names = [s["name"].upper() for s in sections]
    if len(set(names)) != len(names):
        raise PackError("a form section is given twice")
    art = UiArtGen.load(os.path.join(content, "art.json"))
    if add_art:
        merge(art, UiArtGen.load(add_art), "picture")

    if os.path.exists(archive):
        os.remove(archive)
    if subprocess.run([kvarc, "create", archive], stdout=subprocess.DEVNULL).returncode != 0:
        raise PackError("kvarc could not create %s" % archive)
    # Every file (string blocks, the form file, pictures and glyphs) is
    # stored in one open of the archive by one kvarc run.
    files = []
    with tempfile.TemporaryDirectory() as work:
        # The strings go through StrPack's own reader, which checks the ids.
        table = os.path.join(work, "strings.csv")
        with open(table, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow(["language", "id", "text"])
            for string_id in sorted(strings):
                w.writerow(["en", string_id, strings[string_id]])
        files += StrPack.build(StrPack.read_csv(table), None, False)
        files.append((FormPack.FORM_FILE_ID, FormPack.write(sections)))
        for file_id, path in sorted(UiArtGen.generate(art, kvimg, os.path.join(work, "art")).items()):
            with open(path, "rb") as f:
                files.append((file_id, f.read()))
        files += glyph_files() if cache is None else cached_glyph_files(cache)
        if kvarc_list.store(kvarc, archive, [(file_id, 0, data) for file_id, data in files]) != 0:
            raise PackError("kvarc could not store the %d content files" % len(files))
    stored = [file_id for file_id, _ in files]
    return stored


# The glyph file of the score chart's time labels.
SCORE_CHART_GLYPHS = 111770

# The glyph files packed: font set 0 (the Latin and Cyrillic languages') at
# size step 0, every character range.
GLYPH_SET = 0
GLYPH_STEPS = (0,)


def font_rule(path=FntGen.FONT_TABLE):
    """(sets, step factors, [size 2 of each font index at step 0], first
    glyph file id) of the font table's rule (Products/Kv/Text/ConstFont.txt)."""
    rule = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#")[0].split()
            if fields and fields[0] in ("sets", "steps", "sizes", "files"):
                rule[fields[0]] = fields[1:]
    sets = [int(v) for v in rule["sets"]]
    steps = [float(v) for v in rule["steps"]]
    sizes = [int(v.split("/")[1]) for v in rule["sizes"]]
    return sets, steps, sizes, int(rule["files"][0], 0)


def glyph_files():
    """[(file id, bytes)] of the glyph files of GLYPH_SET at GLYPH_STEPS,
    written by FntGen.py: file id first + 16 f + r for font id f and
    character range r; each line height rendered once."""
    sets, steps, sizes, first = font_rule()
    by_size = {}
    out = []
    position = sets.index(GLYPH_SET)
    for step in GLYPH_STEPS:
        for index, size in enumerate(sizes):
            height = int(size * steps[step] + 0.5)
            if height not in by_size:
                by_size[height] = FntGen.glyph_files(height)
            font = (position * len(steps) + step) * len(sizes) + index
            out += [(first + 16 * font + r, data) for r, data in enumerate(by_size[height])]
    # The score chart's own label font: characters 40-62 at 7 pixels.
    out.append((SCORE_CHART_GLYPHS, FntGen.glyph_files(7, ranges=[(40, 63)])[0]))
    return out


def glyph_key():
    """The digest of everything glyph_files() reads."""
    import PIL
    h = hashlib.sha256(b"UiPack glyphs 1\0")
    h.update(("%s\0%s\0%r\0%r\0" % (sys.version, PIL.__version__, GLYPH_SET, GLYPH_STEPS)).encode())
    for path in (os.path.abspath(__file__), os.path.abspath(FntGen.__file__), FntGen.FONT_TABLE,
                 FntGen.RANGE_FACE):
        with open(path, "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def cached_glyph_files(cache):
    """glyph_files(), kept in the folder cache under the digest of what it
    reads: every archive packed with the same cache renders the glyphs once
    (they do not depend on the content or its additions, and rendering them
    is most of a pack's work)."""
    os.makedirs(cache, exist_ok=True)
    kept = os.path.join(cache, "glyphs-%s.bin" % glyph_key())
    with open(kept + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(kept):
            with open(kept, "rb") as f:
                data = f.read()
            out, at = [], 0
            while at < len(data):
                file_id, size = struct.unpack_from("<II", data, at)
                out.append((file_id, data[at + 8:at + 8 + size]))
                at += 8 + size
            return out
        out = glyph_files()
        # Written whole under another name first, then renamed.
        partial = "%s.%d.partial" % (kept, os.getpid())
        with open(partial, "wb") as f:
            for file_id, data in out:
                f.write(struct.pack("<II", file_id, len(data)) + data)
        os.replace(partial, kept)
        return out


def world_art(content):
    """The world map's pictures of the content's worldmap.json (none without one)."""
    path = os.path.join(content, "worldmap.json")
    return WorldMapArt.select(WorldMapArt.load_selection(path)) if os.path.exists(path) else {}


def write_folder(out, kvimg, content):
    """Writes the content into out as files named by their file ids; the ids."""
    strings = read_strings(os.path.join(content, "strings.csv"), missing=None)
    sections = read_forms(os.path.join(content, "forms.json"))
    art = UiArtGen.load(os.path.join(content, "art.json"))
    merge(art, world_art(content), "picture")
    rule = StrPack.tables()[0]
    languages = {lang: {} for lang in range(18) if rule.file_id(lang, 0) is not None}
    languages[0] = strings
    files = StrPack.build(languages, None, True)
    files.append((FormPack.FORM_FILE_ID, FormPack.write(sections)))
    os.makedirs(out, exist_ok=True)
    for file_id, data in files:
        with open(os.path.join(out, "%08x" % file_id), "wb") as f:
            f.write(data)
    with tempfile.TemporaryDirectory() as work:
        for file_id, path in sorted(UiArtGen.generate(art, kvimg, work).items()):
            os.replace(path, os.path.join(out, "%08x" % file_id))
            files.append((file_id, None))
    return sorted(file_id for file_id, _ in files)


def listed_ids(archive, kvarc):
    """(smallest, largest) id ranges of the archive's streams, from kvarc list."""
    out = subprocess.run([kvarc, "list", archive], capture_output=True, text=True, check=True).stdout
    ranges = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            ranges.append((int(fields[0], 16), int(fields[1], 16)))
    return ranges


def check(archive, kvarc, ids):
    ranges = listed_ids(archive, kvarc)
    return [i for i in ids if not any(lo <= i <= hi for lo, hi in ranges)]


def pack_checked(args):
    """pack() with the arguments, then check() when asked."""
    ids = pack(args.archive, args.kvarc, args.kvimg, args.content, args.add_strings, args.add_forms, args.add_art,
               args.cache)
    if args.check:
        missing = check(args.archive, args.kvarc, ids)
        if missing:
            raise PackError("the archive lacks files %s" % ", ".join(str(i) for i in missing))


def cache_key(args):
    """The digest of everything pack() and check() read for these arguments."""
    import PIL
    h = hashlib.sha256(b"UiPack 1\0")
    h.update(("%s\0%s\0%d\0" % (sys.version, PIL.__version__, bool(args.check))).encode())
    # Every module of the tools' folder (those the packer imports among them).
    modules = sorted(os.path.join(TOOLS, n) for n in os.listdir(TOOLS) if n.endswith(".py"))
    content = [os.path.join(args.content, n) for n in ("strings.csv", "forms.json", "art.json")]
    for what, path in ([("module", m) for m in modules] +
                       [("content", c) for c in content] +
                       [("font", FntGen.FONT_TABLE), ("font", FntGen.FONT_PATH), ("font", FntGen.RANGE_FACE),
                        ("kvarc", args.kvarc), ("kvimg", args.kvimg)]):
        with open(path, "rb") as f:
            h.update(("%s\0" % what).encode() + hashlib.sha256(f.read()).digest())
    for what, extra in (("strings", args.add_strings), ("forms", args.add_forms), ("art", args.add_art)):
        if extra is None:
            data = b"none"
        elif what == "art" and extra.lstrip().startswith("{"):
            data = b"text " + extra.encode()
        else:
            with open(extra, "rb") as f:
                data = b"file " + f.read()
        h.update(("%s\0" % what).encode() + hashlib.sha256(data).digest())
    return h.hexdigest()


def main(argv):
    parser = argparse.ArgumentParser(description="Packs the front end's content into an archive.")
    parser.add_argument("--archive")
    parser.add_argument("--kvarc")
    parser.add_argument("--out")
    parser.add_argument("--kvimg", required=True)
    parser.add_argument("--content", default=os.path.join(TOOLS, "UiContent"))
    parser.add_argument("--add-strings")
    parser.add_argument("--add-forms")
    parser.add_argument("--add-art")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--cache")
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return 2 if e.code else 0
    if bool(args.out) == bool(args.archive) or (args.archive and not args.kvarc):
        print("UiPack: give either --out DIR or --archive ARCHIVE with --kvarc KVARC", file=sys.stderr)
        return 2
    try:
        if args.out:
            write_folder(args.out, args.kvimg, args.content)
            return 0
        if not args.cache:
            pack_checked(args)
            return 0
        os.makedirs(args.cache, exist_ok=True)
        kept = os.path.join(args.cache, cache_key(args) + ".dat")
        # Runs of the same digest at once wait for the first one's archive
        # (the lock goes with the process that holds it).
        with open(kept + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.exists(kept):
                shutil.copyfile(kept, args.archive)
                return 0
            pack_checked(args)
            # Written whole under another name first, then renamed.
            partial = "%s.%d.partial" % (kept, os.getpid())
            shutil.copyfile(args.archive, partial)
            os.replace(partial, kept)
    except (PackError, StrPack.PackError, FormPack.FormError, UiArtGen.ArtError, WorldMapArt.WorldArtError, OSError,
            ValueError, KeyError, subprocess.CalledProcessError) as e:
        print("UiPack: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
