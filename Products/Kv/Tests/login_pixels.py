#!/usr/bin/env python3
"""The pixel model of the login screen: where the login screen's parts lie
in a window of a given size and the colour each sample point must show,
from the interface content alone (Tools/UiContent/forms.json, art.json) and
the frame framework's rules, not from anything the client reports.

The chain of frames: the root fills the screen; the Game frame fills the
root (form "SCREEN"); the pre-game frame and the login frame fill their
parents; the login frame places its children by form "ActFrLogin"; the login
dialog wears the dialog border (art 134710 drawn over the frame widened by
3, 5, 3 and 12 units left, bottom, right and top; client insets 14, 16, 14
and 10) and places its children by "ActDlgLogin"; the account control
places the edits by "ActCtlLogin". Behind the interface the pre-game scene
shows the realm's scene models (Tools/Realm/world.py, SCENE: the sky box
above the stage) or, while they are not loaded yet, its fog colour. The
scene is lit and goes through the post-processing's bloom, which brighten
its colours by amounts that change with the bloom's ramp: a scene pixel is
told by its chromaticity (scene_part: the palette colour of the nearest
one), and a translucent part of the interface is checked over the scene
colours the capture shows at points the interface leaves free (the sky at
the top-left corner, the stage just above the bottom bar) or the fog.

No picture carries its id label (the realm's art is drawn without one):
label_misses() checks the label box of the title, the dialog's border and
the bottom bar against the picture's own colour, pixel by pixel.

A bound child's place (the form rules): a width with both L and R anchors
grows with the parent (width + parent - design); x is the entry's with L,
keeps the distance to the right edge with R only, and is centred otherwise
(halves dropping their remainder); y likewise from the top.

As a program: login_pixels.py CAPTURE.png prints one line per sample that
misses and exits 1 when any does (the test imports compare()).
"""
import json
import math
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'UiCtl', 'Tests', 'Kit'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'Realm'))
import UiArtGen  # noqa: E402
import ui_model  # noqa: E402
import world  # noqa: E402

CONTENT = os.path.join(ROOT, 'Tools', 'UiContent')
# The pre-game scene's fog colour (bytes 35, 21, 17 in memory order: blue,
# green, red) and how far the scene may differ from it: the scene is a 3-D
# pass, checked by the nearest palette colour within this margin.
FOG = (17, 21, 35)
SCENE_MARGIN = 8
# A scene pixel's chromaticity (its channels over their sum) lies within
# this distance of its palette colour's; the bloom and the lights keep it
# within 0.03, white and the fog lie 0.14 and more from every scene colour.
SCENE_CHROMA = 0.06
# A pixel whose every channel is this bright is white (no scene colour is).
WHITE = 200
# How far a scene colour behind a translucent part may differ from the one
# measured elsewhere in the capture (the bloom spreads a little unevenly).
SCENE_SPREAD = 12
TOLERANCE = ui_model.TOLERANCE
# The dialog frame: its border art's widening and its client insets.
DIALOG_ART = 134710
DIALOG_WIDEN = (3, 5, 3, 12)      # left, bottom, right, top
DIALOG_INSETS = (14, 16, 14, 10)  # left, bottom, right, top
EDIT_ART, EDIT_FOCUS_ART = 134716, 134717
BAR_ART = 205455
TITLE = (134737, 512, 128, -18)   # texture, width, height, offset below the top


def screen_units(width, height):
    """(screen width, screen height) in frame units for a window in pixels
    (text scale 1): small windows show at least 792 x 536 units, mid-sized
    ones keep the diagonal of 800 x 600 pixels, and below a 1280-pixel
    diagonal the unit is 1 / 0.9 pixels."""
    w, h = float(width), float(height)
    scale = 1.0
    if width < 792 or height < 536:
        m = min(w / 792.0, h / 536.0)
        w, h = w / m, h / m
    else:
        d = w * w + h * h
        if d <= 913935.0:
            k = math.sqrt(913936.0 / d)
            w, h = w * k, h * k
        if d < 1638400.0:
            scale *= 0.9
    return w / scale, h / scale


def forms():
    with open(os.path.join(CONTENT, 'forms.json')) as f:
        return {s['name']: s for s in json.load(f)['sections']}


def place(form, key, parent):
    """The rectangle (l, b, r, t) of a form's entry inside the parent
    rectangle (root coordinates, y up)."""
    design_w, design_h = form['defsize']
    entry = dict((c[0], c[1]) for c in form['controls'])[key]
    x, y, w, h = entry[:4]
    anchors = entry[4].upper() if len(entry) > 4 else ''
    pw, ph = round(parent[2] - parent[0]), round(parent[3] - parent[1])
    fw = w + pw - design_w if ('L' in anchors and 'R' in anchors and w) else w
    fh = h + ph - design_h if ('T' in anchors and 'B' in anchors and h) else h
    fw, fh = max(fw, 1), max(fh, 1)

    def axis(near, far, pos, size, parent_size, design, frame):
        if near:
            return pos
        if far:
            return pos + size + (parent_size - design) - frame
        return pos + size // 2 + parent_size // 2 - design // 2 - frame // 2

    px = axis('L' in anchors, 'R' in anchors, x, w, pw, design_w, fw)
    py = axis('T' in anchors, 'B' in anchors, y, h, ph, design_h, fh)   # down from the parent's top
    left = parent[0] + px
    top = parent[3] - py
    return (left, top - fh, left + fw, top)


def layout(width, height):
    """The login screen's rectangles in root coordinates (frame units)."""
    sw, sh = screen_units(width, height)
    f = forms()
    screen = (0.0, 0.0, sw, sh)
    game = place(f['SCREEN'], 'Game', screen)
    r = {'screen': screen, 'game': game}
    r['bar'] = place(f['ActFrLogin'], 'BottomBar', game)
    dialog = place(f['ActFrLogin'], 'Login', game)
    r['dialog'] = dialog
    r['dialog art'] = (dialog[0] - DIALOG_WIDEN[0], dialog[1] - DIALOG_WIDEN[1],
                       dialog[2] + DIALOG_WIDEN[2], dialog[3] + DIALOG_WIDEN[3])
    client = (dialog[0] + DIALOG_INSETS[0], dialog[1] + DIALOG_INSETS[1],
              dialog[2] - DIALOG_INSETS[2], dialog[3] - DIALOG_INSETS[3])
    r['dialog client'] = client
    account = place(f['ActDlgLogin'], 'Login', client)
    r['account'] = account
    r['edit account'] = place(f['ActCtlLogin'], 'EditAccount', account)
    r['edit password'] = place(f['ActCtlLogin'], 'EditPassword', account)
    r['login button'] = place(f['ActDlgLogin'], 'BtnLogin', client)
    texture, tw, th, offset = TITLE
    r['title'] = ((sw - tw) / 2, sh - th + offset, (sw + tw) / 2, sh + offset)
    return r


def art():
    return UiArtGen.load(os.path.join(CONTENT, 'art.json'))


def chroma(rgb):
    v = np.asarray(rgb, dtype=np.float64)[:3]
    total = v.sum()
    return v / total if total > 0 else np.full(3, 1.0 / 3.0)


def scene_part(rgb):
    """What a pixel of the pre-game scene shows: 'fog' (within SCENE_MARGIN
    of it), 'white' (every channel WHITE or more), the name of the scene
    palette colour (world.PALETTE['scene']) whose chromaticity lies nearest
    within SCENE_CHROMA, else None."""
    if np.max(np.abs(np.asarray(rgb, dtype=np.float64)[:3] - FOG)) <= SCENE_MARGIN:
        return 'fog'
    if min(rgb[:3]) >= WHITE:
        return 'white'
    candidates = world.PALETTE['scene']
    name, distance = min(((n, float(np.linalg.norm(chroma(rgb) - chroma(c)))) for n, c in candidates.items()),
                         key=lambda nd: nd[1])
    return name if distance <= SCENE_CHROMA else None


def scene_colours(image):
    """The scene colours a capture of the login screen shows where the
    interface leaves it free: [(where, rgb)] of the sky at the top-left
    corner and the stage just above the bottom bar."""
    height, width = image.shape[:2]
    sw, sh = screen_units(width, height)
    bar = layout(width, height)['bar']
    x = max(2, width // 50)
    y_bar = int(height - bar[3] * height / sh)
    return [('top-left', image[max(2, height // 50), x][:3]), ('above the bar', image[max(0, y_bar - 6), x][:3])]


def samples(width, height):
    """[(name, x pixel, y pixel from the top, expected rgb, tolerance,
    alpha)]: a part of alpha below 1 is laid over the scene (compare()
    adds the scene's colour, weighted by 1 - alpha, and its margin); the
    scene's own sample has alpha None."""
    sw, sh = screen_units(width, height)
    per_x, per_y = width / sw, height / sh
    r = layout(width, height)
    pictures = art()
    out = []

    def pixel(ux, uy):
        return int(ux * per_x), int(height - uy * per_y)

    def picture(name, kind, picture_id, rect, ux, uy):
        x, y = pixel(ux, uy)
        sample = {"name": name, "x": x, "y": y, "kind": kind, "id": picture_id, "rect": list(rect),
                  "height": height, "unit": 1.0 / per_x}
        want, refused = ui_model.expected(sample, pictures, 0)
        if refused:
            raise ValueError('sample %s: %s' % (name, refused))
        alpha = 255
        desc = pictures[picture_id]
        if desc['kind'] == 'nine':
            u, v = ui_model.texel('nine', desc, rect, (x + 0.5) / per_x, (height - y - 0.5) / per_y)
            alpha = UiArtGen.expected_rgba(desc, int(u), int(v))[3]
        out.append((name, x, y, want, TOLERANCE, alpha / 255.0))

    d, da = r['dialog'], r['dialog art']
    picture('dialog border', 'nine', DIALOG_ART, da, da[0] + 10, (d[1] + d[3]) / 2)
    c = r['dialog client']
    below_button = r['login button'][1]
    picture('dialog centre', 'nine', DIALOG_ART, da, (c[0] + c[2]) / 2, below_button - 12)
    e = r['edit account']
    picture('account edit border (focused)', 'nine', EDIT_FOCUS_ART, e, e[0] + 4, e[1] + 2)
    picture('account edit centre', 'nine', EDIT_FOCUS_ART, e, e[2] - 24, (e[1] + e[3]) / 2)
    p = r['edit password']
    picture('password edit border', 'nine', EDIT_ART, p, p[0] + 4, p[1] + 2)
    picture('password edit centre', 'nine', EDIT_ART, p, p[2] - 24, (p[1] + p[3]) / 2)
    b = r['bar']
    picture('bottom bar', 'solid', BAR_ART, b, b[2] * 0.3, (b[1] + b[3]) / 2)
    t = r['title']
    picture('title', 'solid', TITLE[0], t, (t[0] + t[2]) / 2, (t[1] + t[3]) / 2)
    # The scene: left of the dialog, above the bottom bar.
    x, y = pixel(da[0] / 2, (b[3] + t[1]) / 2)
    out.append(('scene', x, y, None, SCENE_MARGIN, None))
    return out


def label_places(width, height):
    """[(name, kind, picture id, rect)] of the pictures whose label box the
    login screen shows unstretched or plainly stretched and uncovered: the
    title, the dialog's border (its top-left corner) and the bottom bar."""
    r = layout(width, height)
    return [('title label', 'solid', TITLE[0], r['title']),
            ('dialog border label', 'nine', DIALOG_ART, r['dialog art']),
            ('bottom bar label', 'solid', BAR_ART, r['bar'])]


def label_misses(image, places, pictures=None, inset=1.5):
    """The pixels of each picture's label box (UiArtGen.label_box, mapped
    to the window as the picture is drawn over its rect: a nine-part
    picture's corner unscaled, a whole picture stretched) that do not show
    the picture's own colour within TOLERANCE: [(name, count, first miss)].
    Points within `inset` texels of the box's edge are left out (filtered
    sampling blends the picture's neighbouring texels there). A label
    (black text on the picture's colour) misses at its glyphs' pixels."""
    height, width = image.shape[:2]
    sw, sh = screen_units(width, height)
    per_x, per_y = width / sw, height / sh
    pictures = pictures or art()
    out = []
    for name, kind, picture_id, rect in places:
        desc = pictures[picture_id]
        x0, y0, x1, y1 = UiArtGen.label_box(desc)
        if x1 <= x0:
            out.append((name, 'no label box', picture_id))
            continue
        w, h = desc['size']
        l, b, r, t = rect
        # Texel (u, v) to frame units: a nine-part corner is drawn texel for
        # unit, a whole picture stretched over its rect.
        sx, sy = (1.0, 1.0) if kind == 'nine' else ((r - l) / w, (t - b) / h)
        bad, first, seen = 0, None, 0
        for py in range(int((height - (t - (y0 + inset) * sy) * per_y)), int(height - (t - (y1 - inset) * sy) * per_y)):
            for px in range(int((l + (x0 + inset) * sx) * per_x) + 1, int((l + (x1 - inset) * sx) * per_x)):
                u = ((px + 0.5) / per_x - l) / sx
                v = (t - (height - py - 0.5) / per_y) / sy
                want = np.array(UiArtGen.expected_rgba(desc, int(u), int(v))[:3], dtype=np.float64)
                got = image[py, px][:3]
                seen += 1
                if np.max(np.abs(got - want)) > TOLERANCE:
                    bad += 1
                    first = first or (px, py, got.astype(int).tolist(), want.astype(int).tolist())
        if bad or not seen:
            out.append((name, bad, seen, first))
    return out


def compare(path):
    """The samples a capture misses: [(name, x, y, got, expected)]."""
    image = np.asarray(Image.open(path).convert('RGB'), dtype=np.float64)
    height, width = image.shape[:2]
    missed = []
    # The scene colours the capture shows where the interface leaves it
    # free: each must be a scene colour; they (and the fog) are the
    # backgrounds a translucent part may lie over.
    backgrounds = [np.array(FOG, dtype=np.float64)]
    for where, rgb in scene_colours(image):
        part = scene_part(rgb)
        if part is None or part == 'white':
            missed.append(('scene ' + where, rgb.astype(int).tolist(), part))
        elif part != 'fog':
            backgrounds.append(rgb)
    for name, x, y, want, tolerance, alpha in samples(width, height):
        got = image[y, x]
        if alpha is None:
            part = scene_part(got)
            if part is None or part == 'white':
                missed.append((name, x, y, got.astype(int).tolist(), part))
            continue
        if alpha >= 1.0:
            wants = [want]
        else:
            # A translucent part over the scene: the scene's margin, weighted.
            wants = [want * alpha + back * (1 - alpha) for back in backgrounds]
            tolerance = TOLERANCE + math.ceil((1 - alpha) * SCENE_SPREAD)
        if min(np.max(np.abs(got - w)) for w in wants) > tolerance:
            missed.append((name, x, y, got.astype(int).tolist(), [np.round(w).astype(int).tolist() for w in wants]))
    missed += label_misses(image, label_places(width, height))
    return missed


def main(argv):
    missed = compare(argv[1])
    for name, x, y, got, want in missed:
        print('MISS %s at (%d, %d): %s, expected %s' % (name, x, y, got, want))
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
