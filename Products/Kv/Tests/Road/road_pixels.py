#!/usr/bin/env python3
"""The pixel model of the road's screens: where their parts lie in a window
of a given size and what each sample point must show, from the interface
content alone (Tools/UiContent/forms.json and art.json, through the login
screen's model login_pixels.py and the art model ui_model.py), not from
anything the client reports.

The character selection: the selection frame fills the pre-game frame,
which fills the Game frame (form "SCREEN"), and places its children by form
"UiCharSelect". Its plain buttons (log out, create, edit account) wear the
button border art 134705 over their rectangles; the information panel's
first row starts with the selected character's name: text, so the row's
first NAME_SPAN units are checked for text pixels (glyph pixels far from
the row's ground colour, a part of the row and not all of it), not for a
colour.

The licence agreement and the creation's kind choice are checked by their
frames' art the same way (the dialog border, the plain buttons).

In the map, the sky: the top band of the window shows the palette's sky
colour (Tools/Realm/world.py) at enough points of a grid; the ground: a
band below the horizon shows the terrain layers' palette colours at enough
points of a grid; no sample point shows the "unclaimed" colour.

As a program: road_pixels.py SCREEN CAPTURE.png prints one line per sample
that misses and exits 1 when any does (SCREEN: eula, selection, kind, sky,
ground, town).
"""
import math
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Tools', 'Realm'))
import login_pixels  # noqa: E402
import ui_model  # noqa: E402  (login_pixels put its folder on the path)
import world  # noqa: E402
import UiArtGen  # noqa: E402  (login_pixels put Tools on the path)

BUTTON_ART = 134705
# The border of buttons that answer keys (Enter: "Next", "Play").
KEYS_BUTTON_ART = 134702
# The information panel's name row: its height in frame units, and the
# part of it from its left edge that a name of a few letters covers (the
# stage's scene shows through the rest of the panel).
NAME_ROW = 24
NAME_SPAN = 100
# Text pixels: this far from the row's ground colour in some channel,
# covering this share of the row's pixels.
TEXT_CONTRAST = 80
TEXT_SHARE = (0.01, 0.5)


class Layout:
    """Frame units to window pixels for a window of width x height."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.sw, self.sh = login_pixels.screen_units(width, height)
        self.per_x, self.per_y = width / self.sw, height / self.sh
        self.forms = login_pixels.forms()
        self.game = login_pixels.place(self.forms['SCREEN'], 'Game', (0.0, 0.0, self.sw, self.sh))

    def pixel(self, ux, uy):
        return int(ux * self.per_x), int(self.height - uy * self.per_y)

    def rect(self, form, key, parent=None):
        return login_pixels.place(self.forms[form], key, parent if parent is not None else self.game)

    def box(self, rect):
        """A rectangle in window pixels: (left, top, right, bottom), rows down."""
        l, b, r, t = rect
        x0, y0 = self.pixel(l, t)
        x1, y1 = self.pixel(r, b)
        return x0, y0, x1, y1


def art_sample(layout, pictures, name, picture_id, rect, ux, uy):
    """(name, x, y, expected rgb, tolerance) of a picture drawn over rect."""
    x, y = layout.pixel(ux, uy)
    sample = {'name': name, 'x': x, 'y': y, 'kind': 'nine', 'id': picture_id, 'rect': list(rect),
              'height': layout.height, 'unit': 1.0 / layout.per_x}
    want, refused = ui_model.expected(sample, pictures, 0)
    if refused:
        raise ValueError('sample %s: %s' % (name, refused))
    return name, x, y, want, ui_model.TOLERANCE


SELECTION_BUTTONS = ('Logout', 'CharCreate', 'EditAcct')
# With every slot taken, "Create" is disabled (drawn without its art).
FULL_SELECTION_BUTTONS = ('Logout', 'EditAcct')


def selection_samples(width, height, buttons=SELECTION_BUTTONS):
    """The character selection's art samples."""
    layout = Layout(width, height)
    pictures = login_pixels.art()
    out = []
    for key in buttons:
        r = layout.rect('UiCharSelect', key)
        # The border's left part, half way up, and its bottom part, a third in.
        out.append(art_sample(layout, pictures, '%s border' % key, BUTTON_ART, r, r[0] + 3, (r[1] + r[3]) / 2))
        out.append(art_sample(layout, pictures, '%s bottom' % key, BUTTON_ART, r, r[0] + (r[2] - r[0]) / 3, r[1] + 2))
    return out


def eula_rects(width, height):
    """The licence agreement dialog: placed by form "ActFrLogin" (entry
    "Eula") in the Game frame, wearing the login dialog's frame (its art
    widened, its client inset as login_pixels says), its children placed by
    "ActDlgEula" in the client rectangle."""
    layout = Layout(width, height)
    d = layout.rect('ActFrLogin', 'Eula')
    w, i = login_pixels.DIALOG_WIDEN, login_pixels.DIALOG_INSETS
    art = (d[0] - w[0], d[1] - w[1], d[2] + w[2], d[3] + w[3])
    client = (d[0] + i[0], d[1] + i[1], d[2] - i[2], d[3] - i[3])
    return {'dialog': d, 'dialog art': art, 'client': client,
            'accept': layout.rect('ActDlgEula', 'BtnAccept', client),
            'decline': layout.rect('ActDlgEula', 'BtnDecline', client)}


def eula_accept(width, height):
    return eula_rects(width, height)['accept']


def eula_samples(width, height):
    layout = Layout(width, height)
    pictures = login_pixels.art()
    r = eula_rects(width, height)
    d, da = r['dialog'], r['dialog art']
    b = r['decline']
    return [art_sample(layout, pictures, 'agreement border', login_pixels.DIALOG_ART, da, da[0] + 10,
                       (d[1] + d[3]) / 2),
            art_sample(layout, pictures, 'decline border', BUTTON_ART, b, b[2] - 3, (b[1] + b[3]) / 2)]


def compare_eula(path):
    image = load(path)
    height, width = image.shape[:2]
    return compare_samples(image, eula_samples(width, height))


def kind_choice_samples(width, height):
    """The creation's first step, the kind choice: its frame fills the
    pre-game frame and places its children by "CharCreate-PvpPvm"; "Back"
    wears the plain button border, "Next" the border of the key buttons."""
    layout = Layout(width, height)
    pictures = login_pixels.art()
    b = layout.rect('CharCreate-PvpPvm', 'Back')
    n = layout.rect('CharCreate-PvpPvm', 'Next')
    return [art_sample(layout, pictures, 'Back border', BUTTON_ART, b, b[0] + 3, (b[1] + b[3]) / 2),
            art_sample(layout, pictures, 'Back bottom', BUTTON_ART, b, b[0] + (b[2] - b[0]) / 3, b[1] + 2),
            art_sample(layout, pictures, 'Next border', KEYS_BUTTON_ART, n, n[2] - 3, (n[1] + n[3]) / 2)]


def compare_kind_choice(path):
    image = load(path)
    height, width = image.shape[:2]
    return compare_samples(image, kind_choice_samples(width, height))


def chapter_step_samples(width, height):
    """The creation's chapter step: "CharCreate-StateChapterSelection" places
    its cancel button (the plain button border) at the lower left."""
    layout = Layout(width, height)
    pictures = login_pixels.art()
    b = layout.rect('CharCreate-StateChapterSelection', 'StateCancel')
    return [art_sample(layout, pictures, 'StateCancel border', BUTTON_ART, b, b[0] + 3, (b[1] + b[3]) / 2),
            art_sample(layout, pictures, 'StateCancel bottom', BUTTON_ART, b, b[0] + (b[2] - b[0]) / 3, b[1] + 2)]


def compare_chapter_step(path):
    image = load(path)
    height, width = image.shape[:2]
    return compare_samples(image, chapter_step_samples(width, height))


def name_row(width, height):
    """The information panel's name row in window pixels (l, t, r, b)."""
    layout = Layout(width, height)
    info = layout.rect('UiCharSelect', 'Info')
    return layout.box((info[0], info[3] - NAME_ROW, info[0] + NAME_SPAN, info[3]))


def has_text(image, box):
    """Whether a row of the image holds text: pixels far from the row's
    ground (its median colour) in some channel on a part of the row, not all
    of it (the ground is the scene behind the panel, light or dark)."""
    x0, y0, x1, y1 = box
    row = image[y0:y1, x0:x1, :3].astype(np.float64)
    if row.size == 0:
        return False, 'empty row'
    ground = np.median(row.reshape(-1, 3), axis=0)
    share = float(np.mean(np.max(np.abs(row - ground), axis=2) > TEXT_CONTRAST))
    return TEXT_SHARE[0] <= share <= TEXT_SHARE[1], 'text share %.3f over ground %s' % (
        share, np.round(ground).astype(int).tolist())


def load(path):
    return np.asarray(Image.open(path).convert('RGB'))


def compare_samples(image, samples):
    missed = []
    for name, x, y, want, tolerance in samples:
        got = image[y, x].astype(np.float64)
        if np.max(np.abs(got - want)) > tolerance:
            missed.append((name, x, y, got.astype(int).tolist(), np.round(want).astype(int).tolist()))
    return missed


def compare_selection(path, buttons=SELECTION_BUTTONS, named=True):
    """What a capture of the character selection misses: the art samples of
    the buttons and, when a character is selected (named), the name row's
    text."""
    image = load(path)
    height, width = image.shape[:2]
    missed = compare_samples(image, selection_samples(width, height, buttons))
    if named:
        ok, why = has_text(image, name_row(width, height))
        if not ok:
            missed.append(('name row text', name_row(width, height), why))
    return missed


def compare_selection_full(path):
    """The selection of an account whose slots are all taken, nothing
    selected."""
    return compare_selection(path, FULL_SELECTION_BUTTONS, named=False)


def compare_selection_full_named(path):
    """The same with a character selected (its name in the name row)."""
    return compare_selection(path, FULL_SELECTION_BUTTONS, named=True)


# The selector's card pictures (solid, art.json): a label would be black
# glyphs on the picture's colour at its top-left. The cards lean as they
# turn, so their label boxes are not placed; instead no pixel inside a
# card's fill (its extent in the picture's colour, CARD_INSET pixels in from
# it) may be dark (every channel below CARD_DARK), as a label's glyphs are
# and neither picture is.
CARD_PICTURES = (164402, 164398)
CARD_INSET = 4
CARD_DARK = 60


def selector_label_misses(path):
    """The dark pixels inside each card fill the selector shows:
    [(picture, dark pixels, first)]; [] also when no card shows."""
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    layout = Layout(width, height)
    x0, y0, x1, y1 = layout.box(layout.rect('UiCharSelect', 'Selector'))
    region = image[max(y0, 0):y1, max(x0, 0):x1, :3]
    pictures = login_pixels.art()
    out = []
    for picture in CARD_PICTURES:
        colour = np.array(UiArtGen.colour(pictures[picture]['colour'])[:3])
        ys, xs = np.nonzero(np.max(np.abs(region - colour), axis=2) <= ui_model.TOLERANCE)
        if len(xs) < 100:
            continue
        inner = region[ys.min() + CARD_INSET:ys.max() + 1 - CARD_INSET, xs.min() + CARD_INSET:xs.max() + 1 - CARD_INSET]
        dark = np.all(inner < CARD_DARK, axis=2)
        if dark.any():
            dy, dx = np.nonzero(dark)
            out.append((picture, int(dark.sum()), (int(dx[0] + xs.min() + CARD_INSET + max(x0, 0)),
                                                   int(dy[0] + ys.min() + CARD_INSET + max(y0, 0)))))
    return out


# The selection's middle: the chosen character stands on the pre-game
# scene's stage, the sky box behind it (Tools/Realm/world.py, SCENE). In
# the box CENTRE (fractions of the window: left, top, right, bottom) at
# least CENTRE_SCENE of the points of a CENTRE_STEP-pixel grid show a scene
# palette colour (login_pixels.scene_part, by chromaticity: the scene is lit
# and bloomed); the character covers most of the rest; no point is white.
CENTRE = (0.25, 0.2, 0.75, 0.9)
CENTRE_SCENE = 0.15
CENTRE_STEP = 4


def compare_scene_centre(path):
    """The misses of the selection's middle: [] when it shows the scene."""
    image = load(path)
    height, width = image.shape[:2]
    l, t, r, b = (int(f * s) for f, s in zip(CENTRE, (width, height, width, height)))
    parts = {}
    for y in range(t, b, CENTRE_STEP):
        for x in range(l, r, CENTRE_STEP):
            part = login_pixels.scene_part(image[y, x])
            parts[part] = parts.get(part, 0) + 1
    total = sum(parts.values())
    scene = sum(n for part, n in parts.items() if part in world.PALETTE['scene'])
    missed = []
    if parts.get('white'):
        missed.append(('white points in the middle', parts['white']))
    if scene < CENTRE_SCENE * total:
        missed.append(('scene points in the middle', scene, total, {str(k): v for k, v in parts.items()}))
    return missed


# The selector's cards: along the middle row of the selector's rectangle,
# runs of pixels that do not show the scene behind them (neither a scene
# palette colour nor the fog: login_pixels.scene_part) at least CARD_WIDTH
# wide.
CARD_WIDTH = 40


def selector_cards(path):
    """The cards of the character selector in a capture: [(x0, x1, y)],
    left to right, in window pixels."""
    image = load(path)
    height, width = image.shape[:2]
    layout = Layout(width, height)
    x0, y0, x1, y1 = layout.box(layout.rect('UiCharSelect', 'Selector'))
    y = (y0 + y1) // 2
    row = image[y, x0:x1].astype(np.int32)
    # The ground behind the cards is the pre-game scene (its palette
    # colours, by chromaticity) or, before its models load, its fog.
    scene = set(world.PALETTE['scene']) | {'fog'}
    lit = np.array([login_pixels.scene_part(px) not in scene for px in row])
    cards, start = [], None
    for x, on in enumerate(list(lit) + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            if x - start >= CARD_WIDTH:
                cards.append((x0 + start, x0 + x - 1, y))
            start = None
    return cards


# The map's sky: the top band of the window (above the horizon of the
# camera behind the character) on a grid of SKY_GRID x SKY_GRID points; at
# least SKY_SHARE of them show the palette's sky colour within SKY_MARGIN
# per channel (the interface's panels may cover the others).
SKY_BAND = (0.02, 0.18)
SKY_GRID = 8
SKY_SHARE = 1.0 / 3.0
SKY_MARGIN = 16


def sky_points(width, height):
    xs = np.linspace(0.04 * width, 0.96 * width, SKY_GRID).astype(int)
    ys = np.linspace(SKY_BAND[0] * height, SKY_BAND[1] * height, SKY_GRID).astype(int)
    return [(int(x), int(y)) for y in ys for x in xs]


def compare_sky(path):
    """The misses of the sky check: [] when enough points show the sky."""
    image = load(path)
    height, width = image.shape[:2]
    want = np.array(world.PALETTE['env']['sky'], dtype=np.int32)
    points = sky_points(width, height)
    hits = [p for p in points if np.max(np.abs(image[p[1], p[0], :3].astype(np.int32) - want)) <= SKY_MARGIN]
    if len(hits) >= SKY_SHARE * len(points):
        return []
    return [('sky', len(hits), len(points), [tuple(int(v) for v in image[y, x, :3]) for x, y in points[:4]])]


# The map's ground: a band of the window below the horizon and above the
# bottom panels, on a grid of GROUND_GRID x GROUND_GRID points; at least
# GROUND_SHARE of them show one of the terrain's palette colours (the layers
# the realm's terrain lies on, nearest colour within GROUND_MARGIN per
# channel: the stored layers keep the colours to the RGB 565 grid); the
# windows the game view opens may cover the others.
GROUND_TOP = 0.62
GROUND_GRID = 8
GROUND_SHARE = 1.0 / 3.0
GROUND_MARGIN = 16
TERRAIN_LAYERS = ('grass', 'road')


def ground_points(width, height):
    top = int(GROUND_TOP * height)
    bottom = world_box(width, height)[3] - 4
    xs = np.linspace(0.04 * width, 0.96 * width, GROUND_GRID).astype(int)
    ys = np.linspace(top, bottom, GROUND_GRID).astype(int)
    return [(int(x), int(y)) for y in ys for x in xs]


def nearest_layer(rgb):
    """The terrain layer whose palette colour lies nearest the pixel, and
    its largest channel difference."""
    best = None
    for name in TERRAIN_LAYERS:
        d = int(np.max(np.abs(np.asarray(rgb, dtype=np.int32) - np.array(world.PALETTE['terrain'][name]))))
        if best is None or d < best[1]:
            best = (name, d)
    return best


def compare_ground(path):
    """The misses of the ground check: [] when enough points of the band
    below the horizon show a terrain layer's colour."""
    image = load(path)
    height, width = image.shape[:2]
    points = ground_points(width, height)
    hits = [p for p in points if nearest_layer(image[p[1], p[0], :3])[1] <= GROUND_MARGIN]
    if len(hits) >= GROUND_SHARE * len(points):
        return []
    return [('ground', len(hits), len(points), [tuple(int(v) for v in image[y, x, :3]) for x, y in points[:4]])]


def unclaimed_points(path):
    """The sky's and the ground's sample points that show the "unclaimed"
    colour (content no writer filled)."""
    image = load(path)
    height, width = image.shape[:2]
    want = np.array(world.PALETTE['ui']['unclaimed'], dtype=np.int32)
    return [p for p in sky_points(width, height) + ground_points(width, height)
            if np.max(np.abs(image[p[1], p[0], :3].astype(np.int32) - want)) <= GROUND_MARGIN]


def ground_changed(before, after):
    """How many pixels of the ground band differ by more than GROUND_MARGIN
    in some channel between two captures."""
    a, b = load(before).astype(np.int32), load(after).astype(np.int32)
    height, width = a.shape[:2]
    top, bottom = int(SKY_BAND[1] * height), world_box(width, height)[3]
    return int(np.sum(np.max(np.abs(a[top:bottom] - b[top:bottom]), axis=2) > GROUND_MARGIN))


def hud_points(width, height):
    """The bottom panels' sample points: the centre of each panel's
    rectangle, and a point a quarter in from its left edge."""
    layout = Layout(width, height)
    out = []
    for key in HUD_BOTTOM:
        x0, y0, x1, y1 = layout.box(layout.rect('GmView', key))
        ym = (y0 + y1) // 2
        out += [(key, (x0 + x1) // 2, ym), (key, x0 + (x1 - x0) // 4, ym)]
    return [(k, min(max(x, 0), width - 1), min(max(y, 0), height - 1)) for k, x, y in out]


def hud_moved(before, after):
    """The HUD sample points whose pixels differ by more than 3 units in
    some channel between two captures."""
    a, b = load(before).astype(np.int32), load(after).astype(np.int32)
    height, width = a.shape[:2]
    return [(k, x, y, a[y, x].tolist(), b[y, x].tolist()) for k, x, y in hud_points(width, height)
            if np.max(np.abs(a[y, x] - b[y, x])) > 3]


# The chat log: the game view (filling the Game frame) places its chat
# window by form "GmView", entry "Chat"; the log's lines are drawn in their
# channel's text colour (the chat's channel colour table): a typed line of
# the local channel (3) in CHAT_LOCAL, the NPCs' lines (channel 0) in
# CHAT_NPC. A text row is a run of pixel rows of the window's rectangle
# that hold at least CHAT_ROW_PIXELS pixels within CHAT_MARGIN per channel
# of one of these colours; runs closer than CHAT_ROW_GAP rows are one row.
CHAT_LOCAL = (255, 255, 128)
CHAT_NPC = (255, 192, 96)
CHAT_MARGIN = 24
CHAT_ROW_PIXELS = 3
CHAT_ROW_GAP = 3


def chat_box(width, height):
    """The chat window's rectangle in window pixels (l, t, r, b)."""
    layout = Layout(width, height)
    return layout.box(layout.rect('GmView', 'Chat'))


def chat_rows(path):
    """The text rows of the chat window in a capture, top to bottom:
    [(top, bottom, {'local': pixels, 'npc': pixels})], in window pixels."""
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    x0, y0, x1, y1 = chat_box(width, height)
    region = image[y0:y1, x0:x1]
    counts = {name: np.sum(np.max(np.abs(region - np.array(colour)), axis=2) <= CHAT_MARGIN, axis=1)
              for name, colour in (('local', CHAT_LOCAL), ('npc', CHAT_NPC))}
    lit = (counts['local'] + counts['npc']) >= CHAT_ROW_PIXELS
    rows, start, last = [], None, None
    for y in range(len(lit) + CHAT_ROW_GAP + 1):
        on = y < len(lit) and lit[y]
        if on:
            if start is None:
                start = y
            last = y
        elif start is not None and y - last > CHAT_ROW_GAP:
            rows.append((y0 + start, y0 + last + 1,
                         {name: int(np.sum(c[start:last + 1])) for name, c in counts.items()}))
            start = None
    return rows


# An agent's palette colour on the screen: the pixels within AGENT_MARGIN
# per channel of it (the map's white ambient light with the sun's and the
# view's fill light keeps models near their texture's colour).
AGENT_MARGIN = 24


# The heads-up display's panels along the bottom of the game view (form
# "GmView"): the world shows above the highest of them.
HUD_BOTTOM = ('Chat', 'SkillBar', 'StatHealth', 'StatEnergy', 'StartMenuBar')


def world_box(width, height):
    """The window's band above the bottom panels (l, t, r, b), in pixels."""
    layout = Layout(width, height)
    top = min(layout.box(layout.rect('GmView', key))[1] for key in HUD_BOTTOM)
    return 0, 0, width, top


def bottom_panel_boxes(width, height):
    """The bottom panels' boxes (l, t, r, b), in pixels: the world shows
    between them (below the world box's bottom edge, too)."""
    layout = Layout(width, height)
    return [layout.box(layout.rect('GmView', key)) for key in HUD_BOTTOM]


def colour_pixels(path, colour, box):
    """(count, centroid x, centroid y) of the pixels of a capture's box
    (l, t, r, b) that show the colour, in window pixels; the centroid is
    None without any."""
    x0, y0, x1, y1 = box
    image = load(path).astype(np.int32)[y0:y1, x0:x1]
    mask = np.max(np.abs(image - np.array(colour, dtype=np.int32)), axis=2) <= AGENT_MARGIN
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return 0, None, None
    return int(len(xs)), float(xs.mean() + x0), float(ys.mean() + y0)


# The inventory window: the game view places it by form "GmView-Dialog",
# entry "Inventory". From its top down it stacks the roster, the equipment,
# the bag bar and the open bag's panel (the first bag at the start); the
# panel (BAG_WIDTH wide) is centred in the window, its slots (SLOT units)
# stand BAG_COLUMNS a row from BAG_EDGE in, BAG_STEP apart. Every slot
# draws the slot background (art 108152, cell 0 for a plain slot) under
# the item's picture and over both the state overlay (art 108154, cell 0),
# blended by its alpha: an empty slot shows the background under the
# overlay, a slot holding an item its picture (a flat square in the icon's
# palette colour) under the overlay.
BAG_WIDTH = 211.0
BAG_COLUMNS = 5
BAG_EDGE = 4.0
BAG_STEP = (41.0, 50.0)
SLOT = (39.0, 48.0)
SLOT_BACKGROUND, SLOT_OVERLAY = 108152, 108154
# Item pictures are stored on the RGB 565 grid: a few units off per channel.
ICON_MARGIN = 8


def art_cell_rgba(picture, cell):
    """(r, g, b, a) of one cell of an art.json "cells" picture, 0-255."""
    colour = login_pixels.art()[picture]['colours'][cell].lstrip('#')
    return tuple(int(colour[i:i + 2], 16) for i in range(0, 8, 2))


def under_overlay(rgb):
    """A colour seen through the slot's state overlay."""
    r, g, b, a = art_cell_rgba(SLOT_OVERLAY, 0)
    alpha = a / 255.0
    return np.array([r, g, b], dtype=np.float64) * alpha + np.asarray(rgb, dtype=np.float64) * (1.0 - alpha)


def empty_slot_colour():
    return under_overlay(art_cell_rgba(SLOT_BACKGROUND, 0)[:3])


def inventory_columns(width, height):
    """The window pixel x of each bag slot column's centre."""
    layout = Layout(width, height)
    r = layout.rect('GmView-Dialog', 'Inventory')
    left = r[0] + (r[2] - r[0] - BAG_WIDTH) / 2 + BAG_EDGE
    return [layout.pixel(left + c * BAG_STEP[0] + SLOT[0] / 2, 0)[0] for c in range(BAG_COLUMNS)]


def inventory_slots(path, slots, column=2):
    """The centres (x, y) in window pixels of the open bag's slots 0 ..
    slots - 1, or None when no panel shows. The columns come from the
    form's rectangle; the rows from the panel's first row, found down the
    window's column `column` (whose first-row slot is empty) as the first
    run of the empty slot's colour below the window's top."""
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    layout = Layout(width, height)
    xs = inventory_columns(width, height)
    top = layout.box(layout.rect('GmView-Dialog', 'Inventory'))[1]
    want = empty_slot_colour()
    near = np.max(np.abs(image[:, xs[column]] - want), axis=1) <= ui_model.TOLERANCE
    # Runs shorter than half a slot are other pictures' edges.
    shortest = SLOT[1] * layout.per_y / 2
    first, centre = None, None
    for y in range(max(top, 0), height + 1):
        if y < height and near[y]:
            first = y if first is None else first
        elif first is not None:
            if y - first >= shortest:
                centre = (first + y - 1) / 2.0
                break
            first = None
    if centre is None:
        return None
    return [(xs[p % BAG_COLUMNS], int(round(centre + (p // BAG_COLUMNS) * BAG_STEP[1] * layout.per_y)))
            for p in range(slots)]


def compare_inventory(path, slots, items):
    """The misses of an open inventory: items maps a slot of the first bag
    to its icon's palette colour; every other slot is empty (each slot the
    window shows is checked). The panel's
    rows are found down a column whose first-row slot is empty (the third
    when it is)."""
    empty = [c for c in (2, 0, 1, 3, 4) if c not in items]
    if not empty:
        return [('no empty slot in the first row to find the panel by',)]
    centres = inventory_slots(path, slots, empty[0])
    if centres is None:
        return [('no bag panel in the window\'s columns',)]
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    # A small window shows the panel's first rows only: the slots whose
    # centres lie inside it are checked, a full row at the least.
    shown = [(p, x, y) for p, (x, y) in enumerate(centres) if 0 <= x < width and 0 <= y < height]
    if len(shown) < min(slots, BAG_COLUMNS):
        return [('the bag panel\'s first row is not in the window', centres[:BAG_COLUMNS])]
    missed = []
    for p, x, y in shown:
        if p in items:
            want, margin = under_overlay(items[p]), ICON_MARGIN
        else:
            want, margin = empty_slot_colour(), ui_model.TOLERANCE
        got = image[y, x, :3]
        if np.max(np.abs(got - want)) > margin:
            missed.append(('slot %d' % p, x, y, got.tolist(), np.round(want).astype(int).tolist()))
    return missed


def inventory_label_misses(path, slots, items):
    """The label boxes of the empty slots' pictures: the slot background's
    and the state overlay's cell 0 (UiArtGen.label_box of both: the same
    box, at the cell's top-left), drawn over the slot. Each empty slot is
    found as the extent of the empty slot's colour within a step of its
    centre (a neighbour's icon may overhang it); every pixel of the label
    box at that extent's top-left, scaled as the cell is and 1.5 texels in
    from its edges, must show the empty slot's colour, as the rest of the
    slot does; a label's glyphs would not. [(slot, bad pixels, pixels)]."""
    empty = [c for c in (2, 0, 1, 3, 4) if c not in items]
    centres = inventory_slots(path, slots, empty[0]) if empty else None
    if centres is None:
        return [('no bag panel to find the slots by',)]
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    layout = Layout(width, height)
    desc = login_pixels.art()[SLOT_BACKGROUND]
    cw, ch = desc['cell']
    x0, y0, x1, y1 = UiArtGen.label_box(desc)
    want = empty_slot_colour()
    sx, sy = SLOT[0] / cw * layout.per_x, SLOT[1] / ch * layout.per_y
    hx, hy = int(BAG_STEP[0] / 2 * layout.per_x), int(BAG_STEP[1] / 2 * layout.per_y)
    inset = 1.5
    out = []
    for p, (cx, cy) in enumerate(centres):
        if p in items or not (hx <= cx < width - hx and hy <= cy < height - hy):
            continue
        window = image[cy - hy:cy + hy, cx - hx:cx + hx, :3]
        ys, xs = np.nonzero(np.max(np.abs(window - want), axis=2) <= ui_model.TOLERANCE)
        if len(xs) == 0:
            out.append(('slot %d' % p, 'not shown'))
            continue
        left, top = xs.min(), ys.min()
        box = window[int(math.ceil(top + (y0 + inset) * sy)):int(top + (y1 - inset) * sy),
                     int(math.ceil(left + (x0 + inset) * sx)):int(left + (x1 - inset) * sx)]
        bad = np.max(np.abs(box - want), axis=2) > ui_model.TOLERANCE
        if box.size == 0 or bad.any():
            out.append(('slot %d' % p, int(bad.sum()), int(bad.size)))
    return out


# The start menu's button at the bottom right of the game view: cell 0 of
# its image list (art 143780), drawn over the button whole. Its label box
# is the cell's top-left (UiArtGen.label_box), scaled as the cell is.
START_BUTTON_ART = 143780


def start_button_label_misses(path):
    """The label box of the start menu button's picture: found by the
    cell's own colour in the window's bottom-right quarter below the world
    (the button's extent is the cell's), every pixel of its label box (1.5
    texels in from its edges) must show that colour; a label's glyphs would
    not. [] or [(what, ...)]."""
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    desc = login_pixels.art()[START_BUTTON_ART]
    cw, ch = desc['cell']
    colour = np.array(art_cell_rgba(START_BUTTON_ART, 0)[:3])
    top = world_box(width, height)[3]
    region = image[top:, width // 2:]
    ys, xs = np.nonzero(np.max(np.abs(region - colour), axis=2) <= ui_model.TOLERANCE)
    if len(xs) == 0:
        return [('no start menu button below the world',)]
    bx0, by0 = xs.min(), ys.min()
    sx, sy = (xs.max() + 1 - bx0) / cw, (ys.max() + 1 - by0) / ch
    lx0, ly0, lx1, ly1 = UiArtGen.label_box(desc)
    inset = 1.5
    box = region[int(math.ceil(by0 + (ly0 + inset) * sy)):int(by0 + (ly1 - inset) * sy),
                 int(math.ceil(bx0 + (lx0 + inset) * sx)):int(bx0 + (lx1 - inset) * sx)]
    bad = np.max(np.abs(box - colour), axis=2) > ui_model.TOLERANCE
    if box.size == 0 or bad.any():
        return [('start menu button label box', int(bad.sum()), int(bad.size), (int(bx0 + width // 2), int(by0 + top)))]
    return []


def inventory_gone(path):
    """The misses of a closed inventory: no column of the window shows the
    empty slot's colour anywhere below the window's top."""
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    want = empty_slot_colour()
    return [('slot colour in column', x) for x in inventory_columns(width, height)
            if np.any(np.max(np.abs(image[:, x] - want), axis=1) <= ui_model.TOLERANCE)]


def main(argv):
    screens = {'eula': compare_eula, 'selection': compare_selection, 'kind': compare_kind_choice,
               'sky': compare_sky, 'ground': compare_ground, 'town': compare_town}
    if len(argv) != 3 or argv[1] not in screens:
        print(__doc__, file=sys.stderr)
        return 2
    missed = screens[argv[1]](argv[2])
    for m in missed:
        print('MISS %r' % (m,))
    return 1 if missed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))



# The town (Tools/Realm/world.py) as the world capture at the road's start
# shows it, each part at its palette colour within TOWN_MARGIN per channel
# (the ambient light is white, the sun's light saturates on top of it, so
# lit faces and ground out of the baked shadows keep their texture's
# colour; the terrain's layers are
# stored on the RGB 565 grid): the sky and its clouds in the top band, the
# grass and the road below the horizon, a house (its walls and roof), a
# tree (its leaves), the fence, the pond's water and the own character,
# each on at least TOWN_SHARE of the world box's pixels; the character's
# figure (its clothes in the palette's own colour) with its legs apart
# (a row of its lower part crosses two runs of its colour), its head in
# the skin's colour above them and the equipment the game server put on it
# (equipment_pixels).
TOWN_MARGIN = 8
TOWN_SHARE = 0.0004
TOWN_PARTS = (('sky', ('env', 'sky')), ('clouds', ('env', 'cloud')), ('grass', ('terrain', 'grass')),
              ('road', ('terrain', 'road')), ('house walls', ('prop', 'wall')), ('house roof', ('prop', 'roof')),
              ('tree', ('prop', 'tree')), ('fence', ('prop', 'fence')), ('water', ('terrain', 'water')),
              ('own character', ('model', 'own')), ('skin', ('skin',)))


def palette_colour(keys):
    value = world.PALETTE
    for k in keys:
        value = value[k]
    return np.array(value, dtype=np.int32)


def colour_mask(image, colour, margin=TOWN_MARGIN):
    return np.max(np.abs(image[..., :3].astype(np.int32) - np.asarray(colour, dtype=np.int32)), axis=2) <= margin


def figure_box(image, colour):
    """The bounding box (x0, y0, x1, y1) of the pixels of the colour above
    the bottom panels but the chat window (the chat's window is see-through
    and the figure stands in the middle, where it reaches below the chat's
    top), or None."""
    height, width = image.shape[:2]
    layout = Layout(width, height)
    top = min(layout.box(layout.rect('GmView', key))[1] for key in HUD_BOTTOM if key != 'Chat')
    mask = colour_mask(image[:top], colour, AGENT_MARGIN)
    ys, xs = np.nonzero(mask)
    if len(xs) < 20:
        return None
    return int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1


def runs(row):
    """The runs of True of a boolean row: [(start, end)]."""
    out, start = [], None
    for x, on in enumerate(list(row) + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            out.append((start, x))
            start = None
    return out


def compare_town(path):
    """The misses of the town check: [] when every part shows."""
    image = load(path)
    height, width = image.shape[:2]
    top = world_box(width, height)[3]
    world_part = image[:top]
    least = TOWN_SHARE * width * top
    missed = []
    for name, keys in TOWN_PARTS:
        count = int(colour_mask(world_part, palette_colour(keys)).sum())
        if count < least:
            missed.append((name, count, int(least)))
    own = palette_colour(('model', 'own'))
    box = figure_box(image, own)
    if box is None:
        return missed + [('no figure in the own colour',)]
    x0, y0, x1, y1 = box
    mask = colour_mask(image[y0:y1, x0:x1], own, AGENT_MARGIN)
    legs = mask[int(0.75 * (y1 - y0)):]
    if not any(len([r for r in runs(row) if r[1] - r[0] >= 2]) >= 2 for row in legs):
        missed.append(('the figure\'s legs are not apart', box))
    head = colour_mask(image[max(y0 - (y1 - y0) // 3, 0):y0 + (y1 - y0) // 4, x0:x1], palette_colour(('skin',)),
                       AGENT_MARGIN)
    if head.sum() < 10:
        missed.append(('no head in the skin colour above the figure', box, int(head.sum())))
    least = EQUIPMENT_SHARE * (x1 - x0) * (y1 - y0)
    for piece, count in sorted(equipment_pixels(image, box).items()):
        if count < least:
            missed.append(('the %s is not on the figure' % piece, box, count, int(least)))
    return missed


# The own character's equipment (world.EQUIPMENT) as the view from behind
# shows it: each piece at its palette colour (within AGENT_MARGIN) on at
# least EQUIPMENT_SHARE of the figure's box, counted in the figure's
# surroundings only: its clothes' box widened by half its width on either
# side (the shield on the left forearm, the sword hanging from the right
# hand) and raised by half its height (the helm on the head).
EQUIPMENT_SHARE = 0.01


def equipment_pixels(image, box):
    """{piece: pixels of its palette colour around the figure's box}."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    around = image[max(y0 - h // 2, 0):y1, max(x0 - w // 2, 0):x1 + w // 2, :3]
    return {e['piece']: int(colour_mask(around, palette_colour(('equipment', e['piece'])), AGENT_MARGIN).sum())
            for e in world.EQUIPMENT}


def limbs_moved(before, after, rows):
    """How many pixels of the own figure's rows (fractions of its height
    from the top; its clothes and its equipment) differ between two captures, each figure taken at its
    own bounding box (so a figure that only moved does not count); None
    when a capture shows no figure."""
    own = palette_colour(('model', 'own'))
    pieces = [palette_colour(('equipment', e['piece'])) for e in world.EQUIPMENT]
    cut = []
    for path in (before, after):
        image = load(path)
        box = figure_box(image, own)
        if box is None:
            return None
        x0, y0, x1, y1 = box
        # The figure is its clothes and the equipment it holds and wears: the
        # shield on the forearm and the sword in the hand cover parts of the
        # arms and move with them.
        mask = colour_mask(image[y0:y1, x0:x1], own, AGENT_MARGIN)
        for colour in pieces:
            mask = mask | colour_mask(image[y0:y1, x0:x1, :3], colour, AGENT_MARGIN)
        cut.append(mask[int(rows[0] * (y1 - y0)):int(rows[1] * (y1 - y0))])
    h = max(c.shape[0] for c in cut)
    w = max(c.shape[1] for c in cut)
    padded = [np.pad(c, ((0, h - c.shape[0]), (0, w - c.shape[1]))) for c in cut]
    return int(np.sum(padded[0] != padded[1]))


# The legs' rows and the arms' rows of the figure (fractions of its height
# from the top of its clothes).
LEG_ROWS = (0.55, 1.0)
ARM_ROWS = (0.0, 0.55)


def shadow_keep():
    """The share of the ground's colour a character's shadow keeps: the
    shadow's overlay colour is 255 - k x the sun's colour per channel, k =
    min(1 - luma(ambient colour) x ambient intensity / 255 + the sun's
    intensity, 0.75) (intensities in 256ths), and the overlay takes its
    colour's share off the ground."""
    sun = world.environment_description()['tables']['sun'][0]
    a, b = sun[3] / 256.0, sun[7] / 256.0
    luma = 0.072169 * sun[6] + 0.71516 * sun[5] + 0.212671 * sun[4]
    k = min(1.0 - luma * b / 255.0 + a, 0.75)
    return [1.0 - (255.0 - k * c) / 255.0 for c in sun[:3]]


SHADOW_MARGIN = 6


def shadow_pixels(path):
    """(pixels of the ground around the own figure at the shadow model's
    colour of the road or the grass, pixels there darker than the deepest
    shadow the model allows: less than 40 % of both layers' colours)."""
    image = load(path).astype(np.int32)
    box = figure_box(image, palette_colour(('model', 'own')))
    if box is None:
        return 0, 0
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    region = image[max(y0 + h // 2, 0):y1 + h // 4, max(x0 - 2 * w, 0):x1 + 2 * w, :3]
    keep = np.array(shadow_keep())
    shaded = np.zeros(region.shape[:2], dtype=bool)
    for layer in TERRAIN_LAYERS:
        want = np.array(world.PALETTE['terrain'][layer]) * keep
        shaded |= np.max(np.abs(region - want), axis=2) <= SHADOW_MARGIN
    deep = np.all(region < 0.4 * np.array([min(world.PALETTE['terrain'][l][c] for l in TERRAIN_LAYERS)
                                            for c in range(3)]), axis=2)
    return int(shaded.sum()), int(deep.sum())


# The terrain's baked light (Tools/Realm/world.py, terrain_shadows): the
# ground's look is lerp(k1 c, k2 c, a) with c the layer's colour, a the
# light texture's darkness and k1, k2 the sun's and the ambient light's
# colours on it. On flat ground out of every shadow a is 0 and k1 (the
# ambient light with the sun's on top) saturates: the palette colour; in
# a prop's shadow a is 1 and the ground keeps the ambient light's share
# of its colour (shade_keep).
def shade_keep():
    """The share of the ground's colour its baked shadows keep, per channel:
    the ambient colour times its intensity (in 256ths)."""
    sun = world.environment_description()['tables']['sun'][0]
    return [c / 255.0 * sun[7] / 256.0 for c in sun[4:7]]


# The bake's samples beside a house: HOUSE_ROWS rows up from the base of
# its walls (the bottom row of the wall colour's region), HOUSE_SPAN pixels
# from HOUSE_GAP pixels past its right edge (east of it, where its shadow
# falls) and past its left edge (west of it, in the sun); a region of the
# wall colour smaller than HOUSE_LEAST pixels is no house.
HOUSE_ROWS = (1, 5)
HOUSE_GAP = 3
HOUSE_SPAN = 12
HOUSE_LEAST = 200


# How far a lit ground pixel's colour may stray towards a neighbouring
# layer's (see baked_shade).
SHADE_LINE_MARGIN = 24


def baked_shade(path):
    """The ground at the bake's colours in a capture of the own figure
    standing (its camera behind it, looking north; the sun shines from the
    west, the left), each pixel within TOWN_MARGIN per channel of a layer's
    palette colour (lit) or of that colour in the bake's shade (shaded,
    shade_keep): {'houses': per house in view, left to right, {'box': its
    walls' (left, base row, right), 'left': whether it stands left of the
    figure, 'east': (shaded, all) pixels right of its base, 'west': (lit,
    all) pixels left of it, lit counting the distant ground's faint lines}, 'beside': (lit, shaded, all) pixels of the
    ground left of the figure's feet (its lower quarter's rows, two figure
    widths)}; None when no figure shows."""
    import scipy.ndimage
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    box = figure_box(image, palette_colour(('model', 'own')))
    if box is None:
        return None
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    keep = np.array(shade_keep())
    lit = np.zeros(image.shape[:2], dtype=bool)
    shaded = np.zeros(image.shape[:2], dtype=bool)
    # Lit ground also where the distant ground's filtering blends a faint
    # line of a neighbouring layer into the colour (a few rows of the far
    # ground, placed wherever the camera has come to): nearer the lit
    # colour than its shade, and within SHADE_LINE_MARGIN of it.
    lit_ground = np.zeros(image.shape[:2], dtype=bool)
    for layer in TERRAIN_LAYERS:
        colour = np.array(world.PALETTE['terrain'][layer])
        lit |= colour_mask(image, colour)
        shaded |= colour_mask(image, colour * keep)
        to_lit = np.max(np.abs(image[..., :3] - colour), axis=2)
        to_shade = np.max(np.abs(image[..., :3] - colour * keep), axis=2)
        lit_ground |= (to_lit <= SHADE_LINE_MARGIN) & (to_lit < to_shade)
    top = world_box(width, height)[3]
    regions, count = scipy.ndimage.label(colour_mask(image[:top], palette_colour(('prop', 'wall'))))
    houses = []
    for k in range(1, count + 1):
        ys, xs = np.nonzero(regions == k)
        if len(xs) < HOUSE_LEAST:
            continue
        base = int(ys.max())
        foot = ys >= base - HOUSE_ROWS[1]
        left, right = int(xs[foot].min()), int(xs[foot].max())
        rows = slice(base - HOUSE_ROWS[1], base - HOUSE_ROWS[0] + 1)
        east = slice(min(right + HOUSE_GAP, width), min(right + HOUSE_GAP + HOUSE_SPAN, width))
        west = slice(max(left - HOUSE_GAP - HOUSE_SPAN, 0), max(left - HOUSE_GAP, 0))
        houses.append({'box': (left, base, right), 'left': right < x0,
                       'east': (int(shaded[rows, east].sum()), int(shaded[rows, east].size)),
                       'west': (int(lit_ground[rows, west].sum()), int(lit_ground[rows, west].size))})
    rows, columns = slice(max(y1 - h // 4, 0), y1), slice(max(x0 - 2 * w, 0), max(x0, 0))
    return {'houses': sorted(houses, key=lambda house: house['box']),
            'beside': (int(lit[rows, columns].sum()), int(shaded[rows, columns].sum()), int(lit[rows, columns].size))}


# The weapon bar's key labels: cells of this atlas (art.json), opaque.
WEAPON_KEY_ATLAS = 143032
WEAPON_MARGIN = 3


def weapon_labels_outside(path):
    """The pixels of the world band (above the bottom panels) that show a
    colour of the weapon bar's key label atlas outside the bar's form
    rectangle: (count, centroid x, centroid y). The bar lays its slots out
    in its rectangle; a bar without one spreads them over the view."""
    image = load(path).astype(np.int32)
    height, width = image.shape[:2]
    layout = Layout(width, height)
    x0, y0, x1, y1 = layout.box(layout.rect('GmView', 'WeaponBar'))
    mask = np.zeros(image.shape[:2], dtype=bool)
    for cell in range(len(login_pixels.art()[WEAPON_KEY_ATLAS]['colours'])):
        r, g, b, a = art_cell_rgba(WEAPON_KEY_ATLAS, cell)
        mask |= np.max(np.abs(image - np.array([r, g, b])), axis=2) <= WEAPON_MARGIN
    mask[y0:y1, x0:x1] = False
    mask[world_box(width, height)[3]:] = False
    ys, xs = np.nonzero(mask)
    return (int(len(xs)), float(xs.mean()), float(ys.mean())) if len(xs) else (0, None, None)
