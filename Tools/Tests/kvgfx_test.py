"""kvgfx against the numpy model of the reference scene (gfxscene_pixels.py):
the frames the back ends draw through the headless Host, compared at the
model's sample points (no edge, no partly covered pixel; the text's pixels
of coverage 0 and 255 included) with a tolerance of 3 units per channel.

  kvgfx_test.py KVGFX [--backends 2,3] [--checks post,plain,off,loss,oom]

The options choose the back ends and the checks (all by default); a check
runs when the back ends it needs are chosen.
- post: Direct3D 9, frames 1-10 with the fade rising: frames 10 and 1
  against the post-processed model with the parameters of their frame.
- plain: Direct3D 8's plain path, the frame times the fallback quad's grey.
- off: post-processing off: each back end matches the plain scene, its text
  pixels of coverage 255 exactly in the text's colour (which ARGB 4444
  holds) and those of coverage 0 in the line exactly what lies behind, and
  with both, they agree within 2 units.
- loss: the device lost at the present of frame 5: frames 4 and 7 (the first
  presented after the recovery) match the model; one reset, one notice,
  nothing left live.
- oom: render targets out of video memory: post-processing off for good,
  the frames on the plain path with the fallback quad.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gfxscene_model as gm  # noqa: E402
import gfxscene_pixels as gp  # noqa: E402

W, H = 256, 192
TOLERANCE = 3
failures = []
folders = []


def run(kvgfx, args):
    out = tempfile.mkdtemp(prefix="kvgfx-")
    folders.append(out)
    p = subprocess.run([kvgfx] + args + [out], capture_output=True, text=True, timeout=600)
    info = {}
    if p.returncode != 0:
        failures.append("kvgfx %s failed (%d): %s" % (" ".join(args), p.returncode, p.stderr[-2000:]))
        return out, {}
    for line in p.stdout.splitlines():
        words = line.split()
        if len(words) == 2 and words[0] != "frame":
            info[words[0]] = words[1]
    return out, info


def frame(out, n):
    path = os.path.join(out, "frame-%03u.png" % n)
    return np.asarray(Image.open(path).convert("RGB"), dtype=float)


def compare(name, got, want, points, tolerance=TOLERANCE):
    diff = np.max(np.abs(got - want), axis=2)
    bad = points & (diff > tolerance)
    if bad.any():
        ys, xs = np.nonzero(bad)
        samples = ", ".join("(%d,%d) got %s want %s" % (x, y, got[y, x].astype(int).tolist(),
                                                         want[y, x].astype(int).tolist())
                            for y, x in list(zip(ys, xs))[:5])
        failures.append("%s: %d of %d sample points differ by more than %d: %s" %
                        (name, int(bad.sum()), int(points.sum()), tolerance, samples))


def main():
    kvgfx = sys.argv[1]
    options = dict(zip(sys.argv[2::2], sys.argv[3::2]))
    backends = options.get("--backends", "2,3").split(",")
    checks = options.get("--checks", "post,plain,off,loss,oom").split(",")
    scene = gp.Scene(W, H)
    plain = gp.quantise(scene.image())
    points = scene.stable()
    # After the blur and the quarter-size passes a point needs calm around it.
    post_points = gp.stable_after(plain, points, 3)
    text_covered = scene.text_points(points, True)
    text_empty = scene.text_points(points, False)
    assert points.sum() > 10000 and post_points.sum() > 3000, "too few sample points"
    assert text_covered.sum() >= 10 and text_empty.sum() > 1000, "too few text sample points"
    assert (plain[text_covered] == [0xFF, 0xDD, 0x33]).all(), "the model's text is not in the text's colour"
    states = gm.postproc_states(10)

    # 1. Direct3D 9 with post-processing, the fade rising over frames 1-10.
    if "post" in checks and "3" in backends:
        out, info = run(kvgfx, ["--backend", "3", "--frames", "10"])
        if info:
            if info.get("postproc") != "on":
                failures.append("Direct3D 9: post-processing did not run")
            for n in (1, 10):
                compare("Direct3D 9 frame %d" % n, frame(out, n), gp.postprocess(plain, states[n - 1]), post_points)

    # 2. Direct3D 8: the plain path with the fallback quad.
    if "plain" in checks and "2" in backends:
        out, info = run(kvgfx, ["--backend", "2", "--frames", "10"])
        if info:
            if info.get("postproc") != "off":
                failures.append("Direct3D 8 took post-processing's targets")
            compare("Direct3D 8 frame 10", frame(out, 10), gp.fallback(plain, states[9]), points)

    # 3. Post-processing off: the back ends agree.
    if "off" in checks:
        off = {}
        for backend in backends:
            out, info = run(kvgfx, ["--backend", backend, "--frames", "2", "--no-postproc"])
            if info:
                off[backend] = frame(out, 2)
                compare("back end %s without post-processing" % backend, off[backend], plain, points)
                compare("back end %s: the text's fully covered pixels" % backend, off[backend], plain,
                        text_covered, 0)
                compare("back end %s: the text line's empty pixels" % backend, off[backend], plain, text_empty, 0)
        if len(off) == 2:
            compare("the back ends without post-processing", off["2"], off["3"], points, 2)

    # 4. Device loss at the present of frame 5.
    for backend in backends if "loss" in checks else []:
        out, info = run(kvgfx, ["--backend", backend, "--frames", "8", "--lose-at", "5"])
        if not info:
            continue
        if int(info["reset-count"]) != int(info["reset-count-start"]) + 1 or info["reset-notices"] != "1":
            failures.append("back end %s: recovery reset %s -> %s with %s notices" %
                            (backend, info["reset-count-start"], info["reset-count"], info["reset-notices"]))
        if info["live"] != "0":
            failures.append("back end %s: %s graphics objects live at shutdown" % (backend, info["live"]))
        for n in (4, 7):
            want = (gp.postprocess(plain, states[n - 1]) if backend == "3" else gp.fallback(plain, states[n - 1]))
            compare("back end %s frame %d around the loss" % (backend, n), frame(out, n), want,
                    post_points if backend == "3" else points)

    # 5. Render targets out of video memory: the plain path for good.
    if "oom" in checks and "3" in backends:
        # By frame 20 the bloom has risen far enough for the fallback quad's
        # grey to brighten the frame by a tenth.
        out, info = run(kvgfx, ["--backend", "3", "--frames", "20", "--fail-targets"])
        if info:
            if info.get("postproc") != "off":
                failures.append("post-processing ran without its targets")
            grown = gm.postproc_states(20)
            for n in (6, 20):
                compare("Direct3D 9 out of video memory, frame %d" % n, frame(out, n),
                        gp.fallback(plain, grown[n - 1]), points)

    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
