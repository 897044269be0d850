#!/usr/bin/env python3
"""End-to-end test of kvimg against python3-pil and ImageMagick.

- Files that PIL writes (TGA, BMP, PCX, DDS) are read by the tool and written
  in each format whose writer takes their pixels; PIL and ImageMagick read
  every file the tool wrote, the tool reads it back, and all of them give the
  source's pixels exactly.
- Block textures: the same DXT1/DXT3/DXT5 blocks in DDS, ATEX and ATTX files
  decode to the same pixels through the tool, within the decoders' rounding of
  what PIL decodes from the DDS file, and close to the source; an ATEX file
  converts to DDS and PIL reads that too.
- JPEG (written only): PIL and ImageMagick read the file at quality 95 close
  to the source; the tool refuses it as input.
- Damaged files are refused with one message line and exit code 1, and
  randomly damaged ones never end otherwise than read (0) or refused (1).

usage: kvimg_test.py KVIMG   (run by the python3 for which python3-pil is installed)
"""
import math
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image

sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'TestSupport'))
from kvcheck import check, finish  # noqa: E402

KVIMG = sys.argv[1]


def run(*args):
    result = subprocess.run([KVIMG, *args], capture_output=True, timeout=600)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def run_lines(commands):
    """Runs the commands in one process ("kvimg -"): each one's exit code,
    what it printed and its messages, and the process's own messages."""
    stdin = "".join("\t".join(args) + "\n" for args in commands)
    result = subprocess.run([KVIMG, "-"], input=stdin.encode(), capture_output=True, timeout=600)
    lines = result.stdout.decode(errors="replace").split("\n")
    answers = []
    for line in lines[:-1]:
        code, out, err = line.split("\t")
        answers.append((int(code), out.replace("\\n", "\n"), err.replace("\\n", "\n")))
    ok = result.returncode == 0 and lines[-1] == "" and len(answers) == len(commands)
    return ok, answers, result.stderr.decode(errors="replace")


def pil_rgba(path):
    with Image.open(path) as im:
        return im.size, im.convert("RGBA").tobytes()


def magick_rgba(path, size):
    """RGBA bytes of a file as ImageMagick decodes it (rows top first)."""
    result = subprocess.run(["convert", path + "[0]", "-auto-orient", "-depth", "8", "rgba:-"], capture_output=True,
                            timeout=600)
    data = result.stdout
    return data if result.returncode == 0 and len(data) == size[0] * size[1] * 4 else None


def max_diff(a, b):
    return max(abs(x - y) for x, y in zip(a, b)) if len(a) == len(b) else 999


def psnr(a, b):
    """Of the colour channels of two RGBA byte strings."""
    errors = [(a[i] - b[i]) ** 2 for i in range(len(a)) if i % 4 != 3]
    mse = sum(errors) / len(errors)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def noise(size, seed, alpha=False):
    rnd = random.Random(seed)
    im = Image.new("RGBA" if alpha else "RGB", size)
    n = size[0] * size[1]
    if alpha:
        im.putdata([tuple(rnd.randrange(256) for _ in range(4)) for _ in range(n)])
    else:
        im.putdata([tuple(rnd.randrange(256) for _ in range(3)) for _ in range(n)])
    return im


def smooth(size, alpha):
    """Gradients (block codecs and JPEG keep them close)."""
    w, h = size
    im = Image.new("RGBA", size)
    im.putdata([(255 * x // (w - 1), 255 * y // (h - 1), 128 + 100 * (x - y) // (w + h),
                 (255 * (x + y) // (w + h - 2)) if alpha else 255) for y in range(h) for x in range(w)])
    return im


with tempfile.TemporaryDirectory(prefix="kvimg-") as tmp:
    def path(name):
        return os.path.join(tmp, name)

    # ---- Lossless formats -------------------------------------------------------------
    # Inputs written by PIL, and the writers of the tool that must take their
    # pixels (PCX needs an even width: PIL pads odd lines, which the format's
    # readers here refuse).
    rgb, rgba = noise((36, 22), 1), noise((36, 22), 2, alpha=True)
    inputs = [
        ("rgb.tga", rgb, ["tga", "bmp", "pcx", "dds"]),
        ("rgb.bmp", rgb, ["tga", "bmp", "pcx", "dds"]),
        ("rgb.pcx", rgb, ["tga", "bmp", "pcx", "dds"]),
        ("rgb.dds", rgb, ["tga", "bmp", "pcx", "dds"]),
        ("pal.pcx", rgb.quantize(200), ["bmp", "pcx"]),
        ("grey.pcx", rgb.convert("L"), ["bmp", "pcx"]),
        ("rgba.tga", rgba, ["tga", "dds"]),
        ("rgba.dds", rgba, ["tga", "dds"]),
    ]
    for name, image, writers in inputs:
        image.save(path(name))
        size, want = pil_rgba(path(name))
        for ext in writers:
            out = path("%s.%s" % (name.replace(".", "_"), ext))
            code, stdout, stderr = run(path(name), out)
            if not check(code == 0, "%s -> %s: exit %d %s" % (name, ext, code, stderr.strip())):
                continue
            check(stdout.split()[-2] == "%dx%d" % size, "%s -> %s: printed %r" % (name, ext, stdout))
            got_size, got = pil_rgba(out)
            check(got_size == size and got == want, "%s -> %s: PIL reads other pixels" % (name, ext))
            check(magick_rgba(out, size) == want, "%s -> %s: ImageMagick reads other pixels" % (name, ext))
            back = out + ".tga"
            code, _, stderr = run("-f", "ARGB 8888", out, back)
            check(code == 0 and pil_rgba(back) == (size, want), "%s -> %s -> tga: back %d %s" % (name, ext, code,
                                                                                                  stderr.strip()))

    # ---- Block textures: DDS, ATEX, ATTX ---------------------------------------------
    for fmt, alpha in (("DXT1", False), ("DXT3", True), ("DXT5", True)):
        source = smooth((38, 22), alpha)
        source.save(path("src_%s.tga" % fmt))
        _, want = pil_rgba(path("src_%s.tga" % fmt))
        decoded = {}
        for ext in ("dds", "atex", "attx"):
            blocks = path("%s.%s" % (fmt, ext))
            code, stdout, stderr = run("-f", fmt, path("src_%s.tga" % fmt), blocks)
            if not check(code == 0 and stdout.startswith(fmt + " 38x22"), "%s -> %s: %d %s" % (fmt, ext, code, stderr)):
                continue
            back = blocks + ".tga"
            code, _, stderr = run("-f", "ARGB 8888", blocks, back)
            if check(code == 0, "%s.%s -> tga: %d %s" % (fmt, ext, code, stderr)):
                decoded[ext] = pil_rgba(back)[1]
        if len(decoded) != 3:
            continue
        check(decoded["atex"] == decoded["dds"] and decoded["attx"] == decoded["dds"],
              "%s: ATEX/ATTX blocks decode other than the DDS file's" % fmt)
        _, pil_dds = pil_rgba(path("%s.dds" % fmt))
        check(max_diff(pil_dds, decoded["dds"]) <= 4, "%s: PIL decodes the blocks %d away" % (
            fmt, max_diff(pil_dds, decoded["dds"])))
        check(psnr(decoded["dds"], want) >= 30, "%s: %.1f dB from the source" % (fmt, psnr(decoded["dds"], want)))
        alpha_error = max_diff(decoded["dds"][3::4], want[3::4])
        check(alpha_error <= 17, "%s: alpha %d from the source" % (fmt, alpha_error))
        # ATEX to DDS keeps the blocks' pixels.
        code, stdout, stderr = run(path("%s.atex" % fmt), path("%s_atex.dds" % fmt))
        if check(code == 0 and stdout.startswith(fmt), "%s.atex -> dds: %d %s" % (fmt, code, stderr)):
            check(max_diff(pil_rgba(path("%s_atex.dds" % fmt))[1], decoded["dds"]) <= 4,
                  "%s.atex -> dds: PIL reads other pixels" % fmt)

    # ---- JPEG (written only) ----------------------------------------------------------
    source = smooth((40, 30), False)
    source.convert("RGB").save(path("photo.bmp"))
    _, want = pil_rgba(path("photo.bmp"))
    code, stdout, stderr = run("-f", "XRGB 8888", path("photo.bmp"), path("photo.jpg"))
    if check(code == 0, "bmp -> jpg: %d %s" % (code, stderr)):
        with Image.open(path("photo.jpg")) as im:
            check(im.format == "JPEG" and im.size == (40, 30), "jpg: PIL sees %s %s" % (im.format, im.size))
        check(psnr(pil_rgba(path("photo.jpg"))[1], want) >= 35, "jpg: PIL decodes it far from the source")
        magick = magick_rgba(path("photo.jpg"), (40, 30))
        check(magick is not None and psnr(magick, want) >= 35, "jpg: ImageMagick decodes it far from the source")
        identify = subprocess.run(["identify", "-format", "%m %w %h %Q", path("photo.jpg")], capture_output=True)
        check(identify.stdout.decode() == "JPEG 40 30 95", "jpg: identify says %r" % identify.stdout)
        code, _, stderr = run(path("photo.jpg"), path("photo.tga"))
        check(code == 1 and "is not an image file this tool reads" in stderr, "jpg as input: %d %s" % (code, stderr))

    # ---- Damaged files ----------------------------------------------------------------
    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    def patched(data, offset, value):
        out = bytearray(data)
        out[offset] = value
        return bytes(out)

    tga, bmp, pcx = read("rgb.tga"), read("rgb.bmp"), read("rgb.pcx")
    dds, atex, attx = read("rgba.dds"), read("DXT5.atex"), read("DXT3.attx")
    damaged = [
        ("empty", b""),
        ("text", b"not an image at all\n" * 20),
        ("tga header only", tga[:18]),
        ("tga cut in its pixels", tga[:len(tga) // 2]),
        ("tga image type 99", patched(tga, 2, 99)),
        ("bmp cut in its pixels", bmp[:len(bmp) // 2]),
        ("bmp bit count 7", patched(bmp, 28, 7)),
        ("pcx header cut", pcx[:100]),
        ("pcx manufacturer 9", patched(pcx, 0, 9)),
        ("pcx two planes", patched(pcx, 65, 2)),
        ("dds header cut", dds[:100]),
        ("dds cut in its pixels", dds[:len(dds) // 2]),
        ("dds header size 0", patched(dds, 4, 0)),
        ("atex cut", atex[:len(atex) // 2]),
        ("atex unknown block format", patched(atex, 7, ord("9"))),
        ("attx cut", attx[:12]),
    ]
    # Each damaged file in a file of its own, all of them read by one process.
    commands = []
    for n, (label, data) in enumerate(damaged):
        with open(path("damaged%d.bin" % n), "wb") as f:
            f.write(data)
        commands.append([path("damaged%d.bin" % n), path("damaged%d.tga" % n)])
    ok, answers, messages = run_lines(commands)
    check(ok and messages == "", "damaged files: %d answers, %r" % (len(answers), messages[:400]))
    for (label, _), args, (code, _, stderr) in zip(damaged, commands, answers):
        check(code == 1 and stderr == "kvimg: %s is not an image file this tool reads\n" % args[0],
              "%s: exit %d, %r" % (label, code, stderr))
        check(not os.path.exists(args[1]), "%s: an output was written" % label)
    # The same command run alone says the same.
    code, _, stderr = run(commands[1][0], commands[1][1])
    check(code == 1 and stderr == "kvimg: %s is not an image file this tool reads\n" % commands[1][0],
          "text alone: exit %d, %r" % (code, stderr))

    code, _, stderr = run(path("missing.tga"), path("x.tga"))
    check(code == 1 and stderr.startswith("kvimg: cannot open"), "missing input: %d %r" % (code, stderr))
    for args in ([path("rgb.tga")], [path("rgb.tga"), path("x.gif")], ["-f", "RGB 999", path("rgb.tga"), path("x.tga")]):
        code, _, stderr = run(*args)
        check(code == 2 and stderr.startswith(("usage:", "kvimg:")), "bad command line %r: %d" % (args[-1], code))

    # Random damage: every run ends read or refused with one message line
    # (all of them in one process, which writes nothing else).
    rnd = random.Random(7)
    commands = []
    for name in ("rgb.tga", "rgb.bmp", "rgb.pcx", "pal.pcx", "rgba.dds", "DXT5.atex", "DXT3.attx", "DXT1.dds"):
        data = read(name)
        for trial in range(12):
            mutated = bytearray(data)
            for _ in range(rnd.randrange(1, 6)):
                at = rnd.randrange(min(len(mutated), 160)) if rnd.random() < 0.7 else rnd.randrange(len(mutated))
                mutated[at] = rnd.randrange(256)
            damaged_path = path("mutated_%s_%d.bin" % (name.replace(".", "_"), trial))
            with open(damaged_path, "wb") as f:
                f.write(bytes(mutated[:rnd.randrange(len(mutated) // 2, len(mutated) + 1)]))
            commands.append([damaged_path, damaged_path + ".dds"])
    ok, answers, messages = run_lines(commands)
    check(ok and messages == "", "damaged at random: %d answers, %r" % (len(answers), messages[:400]))
    for args, (code, stdout, stderr) in zip(commands, answers):
        check(code == 0 and stdout.count("\n") == 1 and stderr == "" or
              (code == 1 and stderr.startswith("kvimg: ") and stderr.count("\n") == 1),
              "%s: exit %d %r" % (os.path.basename(args[0]), code, stderr[:400]))

finish()
