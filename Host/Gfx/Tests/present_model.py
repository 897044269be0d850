"""Independent model of what a presented frame shows on the screen: the back
buffer scaled nearest-neighbour to the window (each screen pixel shows the
texel under its centre), in full screen scaled to fit, centred and
letterboxed in black, with the gamma ramp of a power law applied in full
screen only.

Input (standard input): one JSON document with a list of "checks"; each
gives the back buffer ("image": hex RGB rows, "width", "height"), the
window area ("screen": hex RGB rows of "drawWidth" x "drawHeight"),
"fit" (full screen), "gamma" (null, or the exponent whose ramp is in force)
and "points" ([x, y] screen pixels). Prints "ok" when every point agrees
(exactly, or within one unit with a ramp), else one line per disagreement.
"""
import json
import sys

import numpy as np


def rgb(hex_text, width, height):
    return np.frombuffer(bytes.fromhex(hex_text), dtype=np.uint8).reshape(height, width, 3)


def ramp(gamma):
    """The 16-bit ramp entry i = floor((i / 255) ** (1 / gamma) * 65535)."""
    i = np.arange(256) / 255.0
    return np.floor(np.power(i, 1.0 / gamma) * 65535.0)


def image_rect(w, h, dw, dh, fit):
    if not fit:
        return 0, 0, dw, dh
    scale = min(dw / w, dh / h)
    iw, ih = int(np.floor(w * scale + 1e-9)), int(np.floor(h * scale + 1e-9))
    return (dw - iw) // 2, (dh - ih) // 2, iw, ih


def expected(check, x, y, image):
    w, h = check['width'], check['height']
    left, top, iw, ih = image_rect(w, h, check['drawWidth'], check['drawHeight'], check['fit'])
    if not (left <= x < left + iw and top <= y < top + ih):
        return np.zeros(3)
    sx = min(int(np.floor((x - left + 0.5) * w / iw)), w - 1)
    sy = min(int(np.floor((y - top + 0.5) * h / ih)), h - 1)
    c = image[sy, sx].astype(np.float64)
    if check.get('gamma') is not None:
        c = np.round(ramp(check['gamma'])[c.astype(int)] / 65535.0 * 255.0)
    return c


def main():
    doc = json.load(sys.stdin)
    report = []
    for check in doc['checks']:
        image = rgb(check['image'], check['width'], check['height'])
        screen = rgb(check['screen'], check['drawWidth'], check['drawHeight'])
        tol = 1 if check.get('gamma') is not None else 0
        for x, y in check['points']:
            want = expected(check, x, y, image)
            got = screen[y, x].astype(np.float64)
            if np.max(np.abs(want - got)) > tol:
                report.append('%s (%d, %d): expected %s, got %s' % (check.get('label', ''), x, y,
                                                                  want.astype(int).tolist(), got.astype(int).tolist()))
    print('\n'.join(report[:20]) if report else 'ok')


if __name__ == '__main__':
    main()
