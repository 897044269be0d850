#!/usr/bin/env python3
"""A numpy model of the environment pixel test's frames (EnvPixelTest.cpp),
written from the formulas; never from images the program made.

- The skinned model, its pose and camera: Engine/Model/E2E's
  pixel_model.py (the fixtures' quarter-second pose at full alpha).
- Its light: the blended sun light group, drawn in the environment's sun
  zone: the texel times (second colour x second intensity + colour x
  intensity x the clamped Lambert term of the direction (cos a, 0, sin a)),
  a the default record's angle.
- The environment's weight at the view target: the circle volume's rim
  formula, 1 within the inner radius, (outer^2 - d^2) / (outer^2 - inner^2)
  on the rim, 0 (outside) beyond the outer radius; the blended fog and sun
  group are w x volume + (1 - w) x default, colours, ranges and
  intensities alike.
- The device's linear fog: f = clamp((end - z) / (end - start), 0, 1) with z
  the view-space depth of the surface point; the pixel is
  f x lit colour + (1 - f) x fog colour. The clear colour is not fogged.
- Sample points: as pixel_model.py (no edge is compared); each must match
  within 3.
- The box scene (the whole-map check): the box's faces, translated to
  BOX_AT, each lit as above with its outward normal, seen by the box
  camera (the same look-at and window) in a BOX_WIDTH x BOX_HEIGHT_PX frame,
  under the far fog entries. A map of level above 2 has the model layer
  modulate the texture by twice the lit colour: texel x 2 x lit, clamped
  to 1, before the fog.

  env_pixel_model.py FRAME TARGET_X TARGET_Y [box LEVEL]
Exit status 0 when every sample point matches and each surface has enough
of them.
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
import env_pixel_fixtures as efx  # noqa: E402
import pixel_fixtures as fx  # noqa: E402
import pixel_model as pm  # noqa: E402


def weight(x, y):
    d2 = float(x) ** 2 + float(y) ** 2
    inner2, outer2 = float(efx.INNER) ** 2, float(efx.OUTER) ** 2
    if d2 > outer2:
        return 0.0
    return 1.0 if d2 <= inner2 else (outer2 - d2) / (outer2 - inner2)


def fog(x, y, default=efx.FOG_DEFAULT, volume=efx.FOG_VOLUME):
    """The blended fog: colour (0..1), start, end."""
    w = weight(x, y)
    v = w * np.array(volume, float) + (1 - w) * np.array(default, float)
    return v[:3] / 255.0, v[3], v[4]


def sun(x, y):
    """The blended sun group: colour x intensity and second colour x
    second intensity (0..1)."""
    w = weight(x, y)
    g = w * np.array(efx.SUN_VOLUME, float) + (1 - w) * np.array(efx.SUN_DEFAULT, float)
    return g[:3] / 255.0 * g[3] / 256.0, g[4:7] / 255.0 * g[7] / 256.0


def lit(x, y, normal):
    """The vertex colour of the blended sun group on a unit normal."""
    colour, ambient = sun(x, y)
    a = efx.ANGLE * math.pi / 128
    d = np.array([math.cos(a), 0.0, math.sin(a)])
    return np.clip(ambient + colour * max(0.0, float(np.dot(normal, -d))), 0.0, 1.0)


class BoxCamera(pm.Camera):
    """The box scene's camera: pixel_model.py's look-at and window."""
    def __init__(self):
        super().__init__(efx.box_eye(), efx.BOX_TARGET, efx.BOX_WIDTH, efx.BOX_HEIGHT_PX)


BOX_VISIBLE = ('-x', '-y', 'top')


def box_surfaces(x, y, level):
    """(name, triangles, colour) of the box's faces."""
    texel = np.array(fx.TEXTURE_RGB, float) / 255.0
    scale = 2.0 if level > 2 else 1.0
    at = np.array(efx.BOX_AT)
    out = []
    for name, corners, normal in efx.box_faces():
        p = [np.array(c, float) + at for c in corners]
        colour = np.clip(texel * scale * lit(x, y, np.array(normal, float)), 0.0, 1.0)
        out.append((name, [(p[0], p[1], p[2]), (p[0], p[2], p[3])], colour))
    return out


def surfaces(x, y):
    """(name, triangles as point triples, colour) of the posed quads lit by
    the blended sun."""
    colour, ambient = sun(x, y)
    a = efx.ANGLE * math.pi / 128
    d = np.array([math.cos(a), 0.0, math.sin(a)])
    bones = pm.bone_transforms()
    texel = np.array(fx.TEXTURE_RGB, float) / 255.0
    out = []
    for name, corners, bone in (("left", fx.QUAD_LEFT, bones[0]), ("right", fx.QUAD_RIGHT, bones[1])):
        points = [(bone @ np.array([px, 0.0, pz, 1.0]))[:3] for px, pz in corners]
        normal = bone[:3, :3] @ np.array([0.0, -1.0, 0.0])
        normal /= np.linalg.norm(normal)
        lit = np.clip(ambient + colour * max(0.0, float(np.dot(normal, -d))), 0.0, 1.0)
        out.append((name, [(points[0], points[1], points[2]), (points[0], points[2], points[3])], lit * texel))
    return out


def image(camera, quads, dx, dy, fog_colour, start, end):
    """The fogged colours (0..1) and the surface index (-1 the clear
    colour) of every pixel."""
    d = camera.rays(dx, dy)
    depth = np.full(d.shape[:2], np.inf)
    colour = np.broadcast_to(pm.rgb(fx.CLEAR), d.shape).copy()
    which = np.full(d.shape[:2], -1)
    for index, (_, triangles, c) in enumerate(quads):
        for a, b, e in triangles:
            t = pm.tri_hits(camera.eye, d, a, b, e)
            near = t < depth
            z = t * (d @ camera.fwd)   # view-space depth
            f = np.clip((end - z) / (end - start), 0.0, 1.0)[..., None]
            fogged = f * c + (1 - f) * fog_colour
            depth = np.where(near, t, depth)
            colour = np.where(near[..., None], fogged, colour)
            which = np.where(near, index, which)
    return colour, which


def main(path, x, y, scene='quads', level=2):
    if scene == 'box':
        frame = np.fromfile(path, np.uint8).reshape(efx.BOX_HEIGHT_PX, efx.BOX_WIDTH, 4)
        fog_colour, start, end = fog(x, y, efx.FOG_DEFAULT_FAR, efx.FOG_VOLUME_FAR)
        camera = BoxCamera()
        quads = box_surfaces(x, y, level)
    else:
        frame = np.fromfile(path, np.uint8).reshape(fx.HEIGHT, fx.WIDTH, 4)
        fog_colour, start, end = fog(x, y)
        camera = pm.Camera()
        quads = surfaces(x, y)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    print("weight %.4f fog %s %.1f-%.1f" % (weight(x, y), (fog_colour * 255).round(2).tolist(), start, end))
    print("faces %s" % [(n, (c * 255).round(1).tolist()) for n, _, c in quads])
    colour, which = image(camera, quads, 0, 0, fog_colour, start, end)
    stable = np.ones(which.shape, bool)
    for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        c, w = image(camera, quads, dx, dy, fog_colour, start, end)
        stable &= (w == which) & (np.max(np.abs(c - colour), axis=2) <= 1.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    counts = {"clear": int(np.sum(stable & (which == -1)))}
    for index, (name, _, _) in enumerate(quads):
        if scene != 'box' or name in BOX_VISIBLE:   # the box's other faces are turned away
            counts[name] = int(np.sum(stable & (which == index)))
    return pm.compare(counts, got, want, stable, pm.MIN_POINTS, pm.TOLERANCE)


if __name__ == "__main__":
    if len(sys.argv) == 6:
        sys.exit(main(sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], int(sys.argv[5])))
    sys.exit(main(sys.argv[1], float(sys.argv[2]), float(sys.argv[3])))
