# Independent model of the scroll bar's geometry: for each input line
#   orientation(v|h) width height min max page value style
# prints the elements the bar draws, one line per element in drawing order:
#   kind x0 y0 x1 y1
# then a line "end". Written from the description of the bar's geometry:
# positions along the axis are measured in the bar's own coordinates.
import sys


def elements(orient, W, H, lo, hi, page, value, style):
    vertical = orient == "v"
    L, T = (H, W) if vertical else (W, H)
    A = min(T, L / 2)
    N = hi - lo + 1
    P = page
    # Edges along the axis, as coordinates.
    if vertical:
        F, O = A, H - A
    else:
        F, O = W - A, A
    Lt = abs(O - F)
    if P < N:
        S = P / N * Lt
        if S < 32:
            S = min(Lt / 2, 32)
        k = (Lt - S) / (N - P)
    else:
        S, k = Lt, 0.0
    u = hi + lo - value - P + 1 if style & 0x1000 else value
    if vertical:
        s = O - k * u
        e = s - S
        rects = {
            4: (0, e, W, s),
            3: (0, F, W, O),
            2: (0, O, W, H),
            1: (0, 0, W, F),
        }
    else:
        s = O + k * u
        e = s + S
        rects = {
            4: (s, 0, e, H),
            3: (O, 0, F, H),
            2: (0, 0, O, H),
            1: (F, 0, W, H),
        }
    order = [] if style & 0x2000 else [4, 3]
    order += [2, 1]
    out = []
    for kind in order:
        x0, y0, x1, y1 = rects[kind]
        if x1 > x0 and y1 > y0:
            out.append((kind, x0, y0, x1, y1))
    return out


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    orient = f[0]
    W, H = float(f[1]), float(f[2])
    lo, hi, page, value, style = (int(x) for x in f[3:8])
    for kind, *r in elements(orient, W, H, lo, hi, page, value, style):
        print(kind, " ".join("%.4f" % v for v in r))
    print("end")
