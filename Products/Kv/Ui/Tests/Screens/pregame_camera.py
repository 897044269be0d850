# An independent model of the pre-game camera: the springs, the modes, the
# login view's turn, drags and zoom, and the eye and target formulas, in
# double precision. Reads commands from standard input, one a line, and
# prints the state after each "print" line as
#   pitch offx offh dist fov yaw eye.x eye.y eye.z target.x target.y target.z
# Commands: reset SX SY SZ | mode M | offset O H | step T | drag DX DY | zoom A | print
import math
import sys

PI = math.pi

class Spring:
    def __init__(self, v=0.0):
        self.time, self.cur, self.target, self.vel = 1.0, v, v, 0.0

    def step(self, t):
        w = 2.0 / self.time
        x = w * t
        e = 1.0 / (1.0 + x + x * x / 2.0 + x * x * x / 6.0)
        change = self.cur - self.target
        temp = (self.vel + w * change) * t
        self.vel = (self.vel - w * temp) * e
        self.cur = self.target + (change + temp) * e

    def set(self, v):
        self.cur = self.target = v

class Camera:
    def __init__(self, spot):
        self.spot = spot
        self.pitch, self.offx, self.offh = Spring(), Spring(-50.0), Spring(75.0)
        self.dist, self.fov, self.yaw = Spring(100.0), Spring(1.3089969), Spring()
        self.mode = 0

    def set_mode(self, m):
        prev, self.mode = self.mode, m
        if m == 0:
            self.pitch.target, self.dist.target, self.fov.target = 0.0, 100.0, 1.3089969
        elif m == 1:
            self.pitch.target, self.dist.target, self.fov.target = 0.0190058, 120.00001, 1.3089969
        elif m == 2:
            self.pitch.target, self.dist.target, self.fov.target, self.yaw.target = 0.0190058, 85.0, 0.8726646, 0.0
        elif m == 3:
            if prev == 0:
                self.pitch.target, self.dist.target, self.yaw.target = 0.0190058, 100.0, 0.0
            self.fov.target = 1.3089969

    def controls(self):
        return {1: 2, 2: 7, 3: 7}.get(self.mode, 0)

    def step(self, t):
        if self.mode == 0:
            for s in (self.yaw,):
                s.target += 0.01 * t
                s.cur += 0.01 * t
                if s.target > PI: s.target -= 2 * PI
                if s.cur > PI: s.cur -= 2 * PI
        for s in (self.pitch, self.offx, self.offh, self.dist, self.fov, self.yaw):
            s.step(t)

    def drag(self, dx, dy):
        c = self.controls()
        if c & 2:
            y = self.yaw.cur + dx * 2.1048672
            y = (y + PI) % (2 * PI) - PI if abs(y) > PI else y
            self.yaw.set(y)
        if c & 1:
            self.pitch.set(min(max(self.pitch.cur + dy * -1.5707964, -0.24504423), 0.9424779))

    def zoom(self, a):
        if self.controls() & 4:
            self.dist.set(min(max(self.dist.cur + a, 85.0), 250.0))

    def eye_target(self):
        p, y, r, o, h = self.pitch.cur, self.yaw.cur, self.dist.cur, self.offx.cur, self.offh.cur
        f = (math.sin(y) * math.cos(p), math.cos(y) * math.cos(p), -math.sin(p))
        t = (self.spot[0] + o * math.sin(y), self.spot[1] + o * math.cos(y), self.spot[2] - h)
        e = tuple(t[i] + r * f[i] for i in range(3))
        return e, t

cam = None
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "reset":
        cam = Camera(tuple(float(v) for v in w[1:4]))
    elif w[0] == "mode":
        cam.set_mode(int(w[1]))
    elif w[0] == "offset":
        cam.offx.target, cam.offh.target = float(w[1]), float(w[2])
    elif w[0] == "step":
        cam.step(float(w[1]))
    elif w[0] == "drag":
        cam.drag(float(w[1]), float(w[2]))
    elif w[0] == "zoom":
        cam.zoom(float(w[1]))
    elif w[0] == "print":
        e, t = cam.eye_target()
        vals = [cam.pitch.cur, cam.offx.cur, cam.offh.cur, cam.dist.cur, cam.fov.cur, cam.yaw.cur] + list(e) + list(t)
        print(" ".join("%.9g" % v for v in vals))
