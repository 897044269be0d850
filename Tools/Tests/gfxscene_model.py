"""Model of the reference scene (Tools/GfxScene), written from the engine's
formulas, never from images or records the project made.

This part: post-processing's parameters frame by frame (the smoothers, the
fade weight, the results and the constants each pass receives) in float32
as the engine computes them.

Used as a module, or as a script reading commands on stdin:
  constants N WIDTH HEIGHT   the pass list of frame N (1 = the first frame)
                             with each pass's constants, one line per pass
"""
import sys

import numpy as np

f32 = np.float32

# The scene's constants (Tools/GfxScene/GfxScene.h).
FRAME_SECONDS = f32(1.0) / f32(30.0)
BLOOM = f32(0.6)
TINT_COLOUR = 0xFFFF9060
TINT_STRENGTH = f32(0.35)
TINT_SATURATION = f32(0.8)
FADE_SECONDS = f32(0.5)
VISIBLE = f32(1.0) / f32(512.0)


class Smoother:
    """A critically damped spring toward its target (time constant tc)."""

    def __init__(self, n, tc=1.0):
        self.tc = f32(tc)
        self.cur = np.zeros(n, np.float32)
        self.tgt = np.zeros(n, np.float32)
        self.vel = np.zeros(n, np.float32)

    def step(self, dt):
        dt = f32(dt)
        w = f32(2.0) / self.tc
        x = w * dt
        k = f32(1.0) / (f32(1.0) + x + x * x / f32(2.0) + x * x * x / f32(6.0))
        ch = self.cur - self.tgt
        tmp = (self.vel + w * ch) * dt
        self.vel = (self.vel - w * tmp) * k
        self.cur = self.tgt + (ch + tmp) * k


def colour_rgb(argb):
    return np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255], np.float32) / f32(255.0)


def postproc_states(frames):
    """The results after each of `frames` updates of one frame's time, for
    the scene's calls: reset, an update of 0 s, bloom, tint, fade in."""
    fade = Smoother(1)
    bloom = Smoother(1)
    tint = Smoother(2)
    colour = Smoother(3)
    tint_colour = np.ones(3, np.float32)   # the update of 0 s: the defaults
    # PostProcSetBloom: starts at the bloom base (0); PostProcSetTint: jumps.
    bloom.tgt[:] = BLOOM
    tint.cur[:] = tint.tgt[:] = [TINT_STRENGTH, TINT_SATURATION]
    colour.cur[:] = colour.tgt[:] = colour_rgb(TINT_COLOUR)
    fade.tgt[:] = 1.0
    fade.tc = FADE_SECONDS
    out = []
    for _ in range(frames):
        fade.step(FRAME_SECONDS)
        fade.step(FRAME_SECONDS)   # active: the fade is stepped twice
        w = fade.cur[0]
        bloom.step(FRAME_SECONDS)
        amount = bloom.cur[0] * w
        tint.step(FRAME_SECONDS)
        colour.step(FRAME_SECONDS)
        pair = np.array([0, 1], np.float32) + (tint.cur - np.array([0, 1], np.float32)) * w
        tint_colour = tint_colour + (colour.cur - tint_colour) * w
        flags = 0
        if amount > VISIBLE:
            flags |= 1
        if pair[0] > VISIBLE or pair[1] < f32(0.98):
            flags |= 8
        out.append({"fade": w, "bloom": amount, "tint": pair.copy(), "tint_colour": tint_colour.copy(),
                    "flags": flags})
    return out


def fmt(name, v):
    return "%s={%.5g,%.5g,%.5g,%.5g}" % ((name,) + tuple(float(x) for x in v))


def pass_constants(state, width, height):
    """The passes of a frame with post-processing on, each with the constants
    set before it: [(pass, target, sources, [constant texts])]."""
    if not state["flags"] & 9:
        return []
    full = [f32(1) / f32(width), f32(1) / f32(height), 0, 0]
    qw, qh = width // 4, height // 4
    blur = [f32(1) / f32(qw), f32(1) / f32(qh), 0, 1]
    passes = [("downsample", "T1", "T3", [fmt("ScreenDimsInv", full)])]
    for _ in range(2):
        passes.append(("blur-h", "T2", "T1", [fmt("BlurParams", blur)]))
        passes.append(("blur-v", "T1", "T2", [fmt("BlurParams", blur)]))
    v = state["bloom"] * f32(0.98) + f32(0.008)
    sat = state["tint"][1] * f32(0.98) + f32(0.008)
    c = state["tint_colour"]
    q = state["tint"][0]
    consts = [fmt("BloomAmount", [v] * 4), fmt("PostProcSaturation", [sat] * 4)]
    if (state["flags"] & 8) and q > 0:
        consts += [fmt("PostProcTintColor", [c[0], c[1], c[2], q]),
                   fmt("PostProcTintColorComp", [f32(1) - c[0], f32(1) - c[1], f32(1) - c[2], q])]
        passes.append(("tint", "back", "T3 T1", consts))
    elif state["flags"] & 8:
        passes.append(("saturation", "back", "T3 T1", consts))
    else:
        passes.append(("bloom", "back", "T3 T1", consts[:1]))
    return passes


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "constants":
            n, w, h = int(words[1]), int(words[2]), int(words[3])
            for name, target, sources, consts in pass_constants(postproc_states(n)[-1], w, h):
                print(" ".join(["pass", name, "target", target, "textures", sources] + consts))
        else:
            sys.exit("unknown command " + words[0])


if __name__ == "__main__":
    main()
