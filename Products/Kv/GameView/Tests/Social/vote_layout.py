# Model of the vote window's layout and measure, written from the window's
# description: spacing s is half the font height; the icon sits at the left,
# vertically centred, with 2s after it; the question, the six answers and
# the description stack from the top, filling the width, with s after the
# question and before every answer and the description; cancel sits in the
# bottom-right corner and send to its left, s apart.
#
# Input (stdin): "s W H" then lines "id w h" of each child's placed size, then
# "measure" followed by lines "id w h" of the children's measured sizes.
# Output: "id x y w h" per child (the model's placement), then
# "size W H" (the model's measured size).
import sys

lines = [l.split() for l in sys.stdin.read().strip().splitlines()]
s, W, H = map(float, lines[0])
split = next(i for i, l in enumerate(lines) if l[0] == "measure")
placed = {int(l[0]): (float(l[1]), float(l[2])) for l in lines[1:split]}
measured = {int(l[0]): (float(l[1]), float(l[2])) for l in lines[split + 1:]}

x0, y0, x1, y1 = 0.0, 0.0, W, H
out = {}
w, h = placed[8]
out[8] = (x0, (y0 + y1) / 2 - h / 2, w, h)
x0 += w + 2 * s


def row(i):
    global y1
    h = placed[i][1]
    out[i] = (x0, y1 - h, x1 - x0, h)
    y1 -= h


row(10)
y1 -= s
for b in range(6):
    y1 -= s
    row(b)
y1 -= s
row(9)
y1 -= s
for i in (6, 7):
    w, h = placed[i]
    out[i] = (x1 - w, y0, w, h)
    x1 -= w
    if i == 6:
        x1 -= s

for i in sorted(out):
    print(i, *("%.3f" % v for v in out[i]))

width = max([450.0] + [measured[b][0] + 4 * s for b in range(6)] + [measured[6][0] + measured[7][0] + s]) + s + 56.0
height = measured[10][1] + sum(measured[b][1] for b in range(6)) + max(80.0, measured[9][1]) + 9 * s + measured[7][1]
print("size", "%.3f" % width, "%.3f" % height)
