#!/usr/bin/env python3
"""The front end's content writers against their readers:

- FormPack: a form file reads back equal (its reader, and the form-file
  fixture of the frame tests, which writes through it, gives the same bytes);
  bad descriptions are refused.
- UiArtGen: every picture decodes through kvimg to the drawn pixels, and the
  drawn pixels are the described colours (nine-part border a third of the
  texture, one colour per cell) outside the label box.
- UiPack: the archive lists every file id written (kvarc list); the form file
  extracted reads back as the descriptions; an id without text decodes (kvtext,
  the client's decoder) to "#<id>", a worded one to its text.

usage: uipack_test.py TOOLS_DIR KVARC KVIMG KVTEXT
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

tools, kvarc, kvimg, kvtext = sys.argv[1:5]
sys.dont_write_bytecode = True
sys.path.insert(0, tools)
sys.path.insert(0, os.path.join(tools, "..", "Engine", "Controls", "Tests"))

import FormPack  # noqa: E402
import UiArtGen  # noqa: E402
import UiPack  # noqa: E402
import formfile  # noqa: E402
import tool_batch  # noqa: E402

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL", what)


SECTIONS = [
    {"name": "UiKitDialog", "defsize": [300, 200],
     "controls": [["Title", [10, 10, 280, 20, "LRT", 0, 0]],
                  ["Text", [10, 40, 280, 100, "LRTB", 0, 0]],
                  ["Ok", [120, 160, 80, 24, "RB", 0, 0]],
                  ["Cancel", [210, 160, 80, 24, "RB", 0, 0]],
                  ["Name, long", [-5, 20, 30, 20, "S", 40, 22]]],
     "lines": ["Extra=1"]},
    {"name": "Second", "controls": [["A", [0, 0, 1, 1]]]},
]

ART = {
    "90001": {"size": [48, 48], "kind": "nine", "border": "#c08040ff", "centre": "#204060ff"},
    "90002": {"size": [64, 32], "kind": "cells", "cell": [16, 16],
              "colours": ["#ff0000ff", "#00ff00ff", "#0000ffff", "#ffff00ff",
                          "#00ffffff", "#ff00ffff", "#808080ff", "#ffffffff"]},
    "90003": {"size": [8, 8], "kind": "solid", "colour": "#11223380"},
    # Cells that do not tile the picture: the rest is the pad colour.
    "90004": {"size": [64, 32], "kind": "cells", "cell": [21, 21], "pad": "#102030ff",
              "colours": ["#ff0000ff", "#00ff00ff", "#0000ffff"]},
    # A gradient whose sum leaves 0-255 in the far corner (kept in range).
    "90005": {"size": [16, 8], "kind": "gradient", "colour": "#10f08080",
              "right": "#f0f000ff", "bottom": "#10204000"},
    # A ring: the colour between the two radii (in widths), the pad elsewhere.
    "90006": {"size": [32, 32], "kind": "disc", "colour": "#ffffffff", "pad": "#00000000",
              "radius": 0.375, "inner": 0.2},
    # A speech bubble: the body above the lowest 5/32, the tail in that band
    # between 7/16 and 9/16 of the width, the pad beside it.
    "90007": {"size": [64, 32], "kind": "bubble", "colour": "#f0ecd8ff", "tail": "#d8b070ff", "pad": "#00000000"},
}

with tempfile.TemporaryDirectory() as work:
    # FormPack -----------------------------------------------------------------------
    data = FormPack.write(SECTIONS)
    expect(FormPack.read_file(data) == SECTIONS, "FormPack: read back equal")
    expect(data[:2] == b"\xff\xfe", "FormPack: byte-order mark")
    path = os.path.join(work, "forms.json")
    with open(path, "w") as f:
        json.dump({"sections": SECTIONS}, f)
    out = os.path.join(work, "form.txt")
    r = subprocess.run([sys.executable, os.path.join(tools, "FormPack.py"), "--json", path, "--out", out])
    expect(r.returncode == 0 and open(out, "rb").read() == data, "FormPack: command line writes the same bytes")
    r = subprocess.run([sys.executable, os.path.join(tools, "FormPack.py"), "--read", out], capture_output=True, text=True)
    expect(r.returncode == 0 and json.loads(r.stdout) == SECTIONS, "FormPack: --read")
    fixture = subprocess.run([sys.executable, formfile.__file__], input=json.dumps({"sections": SECTIONS}),
                             capture_output=True, text=True, check=True).stdout.split()
    expect(fixture[0] == "hex" and bytes.fromhex(fixture[1]) == data, "formfile.py writes through FormPack")
    for bad in ([{"controls": []}], [{"name": "A", "controls": [["x", [1, 2]]]}],
                [{"name": "A", "controls": [["x", [1.5, 2, 3, 4]]]}], {"name": "A"}):
        try:
            FormPack.write(bad)
            expect(False, "FormPack: refuses %r" % (bad,))
        except FormPack.FormError:
            pass

    # UiArtGen ------------------------------------------------------------------------
    art_path = os.path.join(work, "art.json")
    with open(art_path, "w") as f:
        json.dump(ART, f)
    art = UiArtGen.load(art_path)
    try:
        paths = UiArtGen.generate(art, kvimg, os.path.join(work, "art"), check_back=True)
    except UiArtGen.ArtError as e:
        expect(False, "UiArtGen: %s" % e)
        paths = {}
    batch = tool_batch.ToolBatch(kvimg)
    for file_id, desc in art.items():
        if file_id not in paths:
            continue
        w, h = desc["size"]
        image = UiArtGen.read_back(batch, paths[file_id], (w, h), work)
        expect(image.size == (w, h), "UiArtGen: picture %d is %dx%d" % (file_id, w, h))
        # Drawn without the label: the label box too holds the picture's colours.
        bad = 0
        for y in range(h):
            for x in range(w):
                if image.getpixel((x, y)) != UiArtGen.expected_rgba(desc, x, y):
                    bad += 1
        expect(bad == 0, "UiArtGen: picture %d has %d pixels off its colours" % (file_id, bad))
        if file_id == 90007:
            # Rows 0-26 of 32 are the body; in rows 27-31 columns 28-35 the tail.
            spots = {(0, 26): (240, 236, 216, 255), (63, 0): (240, 236, 216, 255), (28, 27): (216, 176, 112, 255),
                     (35, 31): (216, 176, 112, 255), (27, 27): (0, 0, 0, 0), (36, 31): (0, 0, 0, 0)}
            for (x, y), want in spots.items():
                expect(image.getpixel((x, y)) == want, "UiArtGen: bubble pixel %d,%d is %r" % (x, y, want))
    batch.close()
    # The nine-part border is a third of the texture (48: 16 each side).
    nine = art[90001]
    expect(UiArtGen.expected_rgba(nine, 15, 24) == (0xC0, 0x80, 0x40, 255) and
           UiArtGen.expected_rgba(nine, 16, 24) == (0x20, 0x40, 0x60, 255), "UiArtGen: nine-part border width")
    # A gradient is the two linear changes added, rounded and clipped
    # (numpy's own rounding of the same sum, as an outside check).
    grad = art[90005]
    ys, xs = np.mgrid[0:8, 0:16].astype(np.float64)
    c0, cx, cy = (np.array(UiArtGen.colour(grad[k]), dtype=np.float64) for k in ("colour", "right", "bottom"))
    want = np.clip(np.rint(c0 + (cx - c0) * xs[..., None] / 15 + (cy - c0) * ys[..., None] / 7), 0, 255)
    drawn = np.asarray(UiArtGen.draw(90005, grad), dtype=np.float64)
    expect(np.array_equal(drawn, want), "UiArtGen: gradient pixels are the clipped linear sum")
    expect(want[7, 15, 2] == 0 and want[0, 15, 0] == 0xF0, "UiArtGen: the gradient fixture reaches its clip")
    # A ring is the colour where numpy's distance of the pixel centre from
    # the picture's centre lies between the radii.
    ring = art[90006]
    ys, xs = np.mgrid[0:32, 0:32].astype(np.float64)
    d = np.hypot(xs + 0.5 - 16, ys + 0.5 - 16) / 32
    inside = (d >= 0.2) & (d <= 0.375)
    drawn = np.asarray(UiArtGen.draw(90006, ring))
    expect(np.array_equal(drawn[..., 3] == 255, inside) and inside.sum() > 100 and not inside[16, 16],
           "UiArtGen: the ring covers the pixels between its radii")
    # The label is drawn only when asked (some black pixels in the label box
    # of a large picture), and only inside its box.
    box = UiArtGen.label_box(nine)
    labelled, plain = UiArtGen.draw(90001, nine, label=True), UiArtGen.draw(90001, nine)
    expect((0, 0, 0, 255) in set(labelled.crop(box).getdata()), "UiArtGen: the id is drawn as a label when asked")
    expect((0, 0, 0, 255) not in set(plain.getdata()), "UiArtGen: no label unless asked")
    outside = [(x, y) for y in range(nine["size"][1]) for x in range(nine["size"][0])
               if not (box[0] <= x < box[2] and box[1] <= y < box[3])
               and labelled.getpixel((x, y)) != plain.getpixel((x, y))]
    expect(not outside, "UiArtGen: the label stays in its box: %r" % outside[:3])
    for bad in ({"1": {"size": [10, 8], "kind": "solid", "colour": "#000000"}},
                {"1": {"size": [8, 8], "kind": "round", "colour": "#000000"}},
                {"1": {"size": [8, 8], "kind": "gradient", "colour": "#000000", "right": "#ffffff"}},
                {"1": {"size": [32, 32], "kind": "cells", "cell": [16, 16], "colours": ["#000000"]}},
                {"1": {"size": [32, 32], "kind": "cells", "cell": [21, 21], "colours": ["#000000"]}},
                {"1": {"size": [32, 32], "kind": "disc", "colour": "#000000", "pad": "#ffffff"}},
                {"1": {"size": [32, 32], "kind": "bubble", "colour": "#000000", "pad": "#ffffff"}},
                {"1": {"size": [32, 32], "kind": "disc", "colour": "#000000", "pad": "#ffffff", "radius": 0.2,
                       "inner": 0.3}}):
        with open(art_path, "w") as f:
            json.dump(bad, f)
        try:
            UiArtGen.load(art_path)
            expect(False, "UiArtGen: refuses %r" % (bad,))
        except UiArtGen.ArtError:
            pass
    # A picture described twice: JSON keeps only the last one, so the loader
    # refuses the file instead.
    twice = '{"1": {"size": [4, 4], "kind": "solid", "colour": "#000000"},' \
            ' "1": {"size": [8, 8], "kind": "solid", "colour": "#ffffff"}}'
    with open(art_path, "w") as f:
        f.write(twice)
    try:
        UiArtGen.load(art_path)
        expect(False, "UiArtGen: refuses a picture described twice")
    except UiArtGen.ArtError:
        pass

    # UiPack --------------------------------------------------------------------------
    with open(art_path, "w") as f:
        json.dump(ART, f)
    strings = os.path.join(work, "strings.csv")
    first_strings = "id,text\n3001,Play the game\n3002,\n"
    with open(strings, "w", encoding="utf-8") as f:
        f.write(first_strings)
    archive = os.path.join(work, "Ui.dat")
    r = subprocess.run([sys.executable, os.path.join(tools, "UiPack.py"), "--archive", archive, "--kvarc", kvarc,
                        "--kvimg", kvimg, "--add-strings", strings, "--add-forms", path, "--add-art", art_path,
                        "--check"])
    expect(r.returncode == 0, "UiPack: packs and checks")
    plain = open(archive, "rb").read() if r.returncode == 0 else None
    ids = [FormPack.FORM_FILE_ID, 157942] + [int(i) for i in ART]
    expect(UiPack.check(archive, kvarc, ids) == [], "UiPack: kvarc lists the form file and every picture")
    form = os.path.join(work, "form-back.txt")
    subprocess.run([kvarc, "extract", archive, str(FormPack.FORM_FILE_ID), form], check=True, stdout=subprocess.DEVNULL)
    # The content's own forms, then the added ones.
    packed = UiPack.read_forms(os.path.join(tools, "UiContent", "forms.json")) + SECTIONS
    expect(FormPack.read_file(open(form, "rb").read()) == packed, "UiPack: the form file reads back")
    for readable, text in (("id(3001)", "Play the game"), ("id(3002)", "#3002"), ("id(2563)", "English")):
        r = subprocess.run([kvtext, "decode", "--archive", archive, "--language", "0", readable],
                           capture_output=True, text=True)
        expect(r.returncode == 0 and r.stdout.rstrip("\n") == text,
               "UiPack: %s decodes to %r (got %r %s)" % (readable, text, r.stdout, r.stderr.strip()))
    # With --cache, a second run of the same inputs copies the kept archive
    # (here marked, so that a packed one would differ) and packs nothing; a
    # changed addition is packed and kept beside it.
    cache = os.path.join(work, "cache")
    cached_args = [sys.executable, os.path.join(tools, "UiPack.py"), "--archive", archive, "--kvarc", kvarc,
                   "--kvimg", kvimg, "--add-strings", strings, "--add-forms", path, "--add-art", art_path, "--check",
                   "--cache", cache]
    r = subprocess.run(cached_args)

    def kept_archives():
        return sorted(n for n in os.listdir(cache) if n.endswith(".dat")) if os.path.isdir(cache) else []
    kept = kept_archives()
    expect(r.returncode == 0 and len(kept) == 1, "UiPack: keeps one archive (%r)" % kept)
    if len(kept) == 1:
        first = open(archive, "rb").read()
        expect(open(os.path.join(cache, kept[0]), "rb").read() == first, "UiPack: keeps the archive it made")
        with open(os.path.join(cache, kept[0]), "ab") as f:
            f.write(b"kept")
        os.remove(archive)
        r = subprocess.run(cached_args)
        expect(r.returncode == 0 and open(archive, "rb").read() == first + b"kept",
               "UiPack: the same inputs copy the kept archive")
        with open(strings, "a", encoding="utf-8") as f:
            f.write("3003,More\n")
        r = subprocess.run(cached_args)
        expect(r.returncode == 0 and open(archive, "rb").read() != first + b"kept" and len(kept_archives()) == 2,
               "UiPack: a changed addition is packed and kept beside the first")
        r = subprocess.run([kvtext, "decode", "--archive", archive, "--language", "0", "id(3003)"],
                           capture_output=True, text=True)
        expect(r.returncode == 0 and r.stdout.rstrip("\n") == "More",
               "UiPack: the newly packed archive holds the added string (got %r %s)" % (r.stdout, r.stderr.strip()))
        # The glyph files are rendered once a cache: packs take them from
        # the one kept file. The first inputs packed again through the cache
        # (its archives removed, its glyph file kept) give byte for byte the
        # archive packed without the cache; with the kept glyph file changed
        # by hand they differ (so it is read, not rendered again).
        glyphs = sorted(n for n in os.listdir(cache) if n.startswith("glyphs-") and n.endswith(".bin"))
        expect(len(glyphs) == 1, "UiPack: keeps one glyph file (%r)" % glyphs)
        with open(strings, "w", encoding="utf-8") as f:
            f.write(first_strings)

        def pack_anew():
            for name in kept_archives():
                os.remove(os.path.join(cache, name))
            return subprocess.run(cached_args).returncode == 0 and open(archive, "rb").read()
        expect(pack_anew() == plain, "UiPack: the archive packed with the kept glyphs equals one packed without the cache")
        if len(glyphs) == 1:
            kept_glyphs = os.path.join(cache, glyphs[0])
            data = bytearray(open(kept_glyphs, "rb").read())
            data[-1] ^= 0xFF   # the last glyph file's last byte
            open(kept_glyphs, "wb").write(bytes(data))
            packed = pack_anew()
            expect(packed and packed != plain, "UiPack: a pack with the cache reads the kept glyph file")
    # A string given twice is refused.
    with open(strings, "w", encoding="utf-8") as f:
        f.write("id,text\n2563,Again\n")
    r = subprocess.run([sys.executable, os.path.join(tools, "UiPack.py"), "--archive", archive, "--kvarc", kvarc,
                        "--kvimg", kvimg, "--add-strings", strings], capture_output=True, text=True)
    expect(r.returncode == 1 and "twice" in r.stderr, "UiPack: refuses a string given twice")

sys.exit(1 if failures else 0)
