"""kvgfx as a program: its command line, the captures it writes (one PNG a
frame, of the back buffer's size, the clear colour where nothing is drawn),
and its report of the device's recovery after a loss and of
post-processing's targets running out of video memory.

  kvgfx_tool_test.py KVGFX
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

failures = []
folders = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(kvgfx, args):
    out = tempfile.mkdtemp(prefix="kvgfx-")
    folders.append(out)
    p = subprocess.run([kvgfx] + args + [out], capture_output=True, text=True, timeout=600)
    info = {}
    for line in p.stdout.splitlines():
        words = line.split()
        if len(words) == 2:
            info.setdefault(words[0], []).append(words[1])
    return p.returncode, out, info, p.stderr


def main():
    kvgfx = sys.argv[1]
    # A bad command line: exit code 2 and no work.
    for args in (["--backend", "4"], ["--frames", "0"], ["--size", "12"], ["--lose-at", "x"], ["--bogus"]):
        code, _, info, _ = run(kvgfx, args)
        check(code == 2 and not info, "kvgfx %s: exit %d, expected 2" % (" ".join(args), code))
    code = subprocess.run([kvgfx], capture_output=True).returncode
    check(code == 2, "kvgfx without an output folder: exit %d" % code)

    for backend in ("2", "3"):
        # One capture a frame, of the back buffer's size; without
        # post-processing the corners keep the clear colour 0xff203048.
        code, out, info, err = run(kvgfx, ["--backend", backend, "--frames", "3", "--size", "320x240",
                                           "--no-postproc"])
        check(code == 0, "back end %s: exit %d: %s" % (backend, code, err[-500:]))
        check(info.get("frame") == ["1", "2", "3"], "back end %s: frames %s" % (backend, info.get("frame")))
        names = sorted(os.listdir(out))
        check(names == ["frame-001.png", "frame-002.png", "frame-003.png"], "back end %s: files %s" % (backend, names))
        for name in names:
            image = Image.open(os.path.join(out, name)).convert("RGB")
            check(image.size == (320, 240), "%s: size %s" % (name, image.size))
            for corner in ((0, 0), (319, 0), (0, 239), (319, 239)):
                check(image.getpixel(corner) == (0x20, 0x30, 0x48),
                      "back end %s %s: corner %s is %s" % (backend, name, corner, image.getpixel(corner)))
        check(info.get("postproc") == ["off"], "back end %s: post-processing without it: %s" % (backend, info))
        check(info.get("live") == ["0"], "back end %s: live objects %s" % (backend, info.get("live")))

        # Lost at the present of frame 3: one reset, announced once.
        code, out, info, err = run(kvgfx, ["--backend", backend, "--frames", "5", "--lose-at", "3"])
        check(code == 0, "back end %s with a loss: exit %d: %s" % (backend, code, err[-500:]))
        if code == 0:
            start, end = int(info["reset-count-start"][0]), int(info["reset-count"][0])
            check(end == start + 1, "back end %s: reset count %d -> %d" % (backend, start, end))
            check(info["reset-notices"] == ["1"], "back end %s: notices %s" % (backend, info["reset-notices"]))
            check(info["live"] == ["0"], "back end %s: live objects after a loss %s" % (backend, info["live"]))
            check(len(os.listdir(out)) == 5, "back end %s: captures after a loss %s" % (backend, os.listdir(out)))
        # Direct3D 9 post-processes; Direct3D 8 reports capability 0x80.
        check(info.get("postproc") == (["on"] if backend == "3" else ["off"]),
              "back end %s: post-processing %s" % (backend, info.get("postproc")))

    # Post-processing's targets out of video memory: it stays off.
    code, out, info, err = run(kvgfx, ["--backend", "3", "--frames", "3", "--fail-targets"])
    check(code == 0, "out of video memory: exit %d: %s" % (code, err[-500:]))
    check(info.get("postproc") == ["off"], "out of video memory: post-processing %s" % info.get("postproc"))

    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
