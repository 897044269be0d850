"""A model of a cut-scene's camera for the end-to-end test.

Writes the test's cut-scene script (header flag 1: every command record
carries its group byte) and works out, from the keyframe rules alone, the
camera the client must give for every frame: the eye around the look-at
point (distance, yaw, pitch; the world's up axis is -z), the look-at point,
the field of view and the glide flag.

    python3 cinematic_model.py CAPTION_HEX LINE_HEX

(the encoded texts of the caption and of the spoken lines, terminators
included, as little-endian bytes in hex) prints
    script HEX
    scene2 FRAME          (scene 2 is played before this frame)
    frame I EX EY EZ LX LY LZ FOV FLAGS
    ...
    ended FRAME           (the frame whose camera query ends the cut-scene)
"""

import math
import struct
import sys

DT = 0.125
FRAMES = 48
SCENE2_BEFORE = 20
# The game view's camera when the cut-scene begins.
VIEW_EYE = (4.0, 0.0, -3.0)
VIEW_LOOK = (0.0, 0.0, 0.0)
START_FOV = 1.3089969
TOKEN = (3, (2.0, 1.0, -0.4))   # relative token 3


def cmd(kind, scene, ms, fields, group=0):
    return bytes([kind, group, scene]) + struct.pack('<I', ms) + fields


def cam(scene, ms, dist, yaw, pitch, a):
    return cmd(23, scene, ms, struct.pack('<Hhbb', dist, yaw, pitch, a))


def script(caption_words, line_words):
    """The script's bytes; caption_words and line_words are the encoded
    texts (terminators included) of the caption and the spoken lines."""
    rec = [
        bytes([8, TOKEN[0]]) + struct.pack('<fff', *TOKEN[1]),
        cam(1, 0, 3, 30, 20, 0),
        cam(1, 2000, 2, 170, 40, 0x9),
        cam(1, 4000, 4, -170, 10, 0x1),
        cmd(25, 1, 0, bytes([60, 0])),
        cmd(25, 1, 3000, bytes([90, 0x10])),
        cmd(30, 1, 1000, bytes([3, 1])),
        cmd(34, 1, 500, caption_words + bytes([10])),
        cmd(40, 1, 1500, struct.pack('<I', 7) + line_words),
        cmd(10, 1, 4500, struct.pack('<H', 1000)),
        cmd(41, 2, 500, struct.pack('<I', 8) + line_words + line_words),
        cam(2, 1000, 2, 0, 15, 0x11),
        cmd(11, 2, 1500, struct.pack('<H', 500)),
    ]
    return bytes([1]) + b''.join(rec)


def wrap(a):
    a = math.fmod(a, 2 * math.pi)
    if a > math.pi:
        a -= 2 * math.pi
    elif a < -math.pi:
        a += 2 * math.pi
    return a


def deg(v):
    return wrap(math.radians(v))


def cam_mode(a):
    if a == 0:
        return 0
    m = 0x20
    if a & 6:
        m |= 0x2 if (a >> 1) & 3 == 1 else 0x4
    e = a & 0x18
    m |= 0x1 if e == 0x8 else (0x8 if e else 0)
    return m


def key_mode(b):
    if b == 0:
        return 0
    e = b & 0x18
    return 0x20 | (0 if e == 0 else (0x1 if e == 0x8 else 0x8))


class Line:
    """A keyframe timeline: items kept in time order (equal times in the
    order queued) and the current one."""

    def __init__(self):
        self.items = []
        self.cur = None

    def queue(self, item):
        i = 0
        while i < len(self.items) and self.items[i]['t'] <= item['t']:
            i += 1
        self.items.insert(i, item)
        if self.cur is not None and i <= self.cur:
            self.cur += 1

    def start(self):
        if self.cur is None and self.items:
            self.cur = 0

    def step(self, clock):
        if self.cur is None or self.items[self.cur]['t'] > clock:
            return False
        c = self.cur
        while c + 1 < len(self.items) and self.items[c + 1]['t'] <= clock:
            c += 1
        self.items = self.items[c:]
        self.cur = 0
        return True

    def following(self):
        if len(self.items) > 1 and self.items[1]['mode'] & 0x20:
            return self.items[1]
        return None


def weight(clock, t0, t1, mode):
    u = 1.0 if t1 == t0 else (clock - t0) / (t1 - t0)
    if mode & 0x1:
        u = u ** 3
    elif mode & 0x8:
        u = u ** 0.333
    return u


class Player:
    def __init__(self):
        d = [VIEW_EYE[i] - VIEW_LOOK[i] for i in range(3)]
        dist = math.sqrt(sum(x * x for x in d))
        self.start = (dist, math.atan2(d[1], d[0]), math.atan2(-d[2], math.hypot(d[0], d[1])))
        self.camera = self.start
        self.fov = START_FOV
        self.look = VIEW_LOOK
        self.start_look = VIEW_LOOK
        self.clock = 0.0
        self.glide = False
        self.cam = Line()
        self.fovs = Line()
        self.looks = Line()
        self.events = []

    def play(self, scene, keys, events):
        if scene == 1:
            self.clock = 0.0
            self.camera = self.start
            self.fov = START_FOV
            self.look = self.start_look
        now = self.clock
        if scene != 0:
            self.cam.queue({'t': now, 'mode': 0, 'v': self.camera})
            self.fovs.queue({'t': now, 'mode': 0, 'v': self.fov})
            self.looks.queue({'t': now, 'mode': 0x80, 'v': self.look, 'token': None})
        for k in keys:
            k = dict(k)
            k['t'] += now
            {'cam': self.cam, 'fov': self.fovs, 'look': self.looks}[k.pop('line')].queue(k)
        self.events += [now + t for t in events]
        self.cam.start()
        self.fovs.start()
        self.looks.start()

    def advance(self, dt):
        self.clock += dt
        if self.cam.step(self.clock):
            a = self.cam.items[0]
            b = self.cam.following()
            if b is None:
                self.camera = a['v']
            else:
                ya, yb = wrap(a['v'][1]), wrap(b['v'][1])
                if not b['mode'] & 6:
                    pos = (yb > ya and yb - ya <= math.pi) or (yb < ya and ya - yb > math.pi)
                    b['mode'] |= 0x2 if pos else 0x4
                if b['mode'] & 0x2:
                    yb += 2 * math.pi if yb < ya else 0
                elif yb > ya:
                    yb -= 2 * math.pi
                u = weight(self.clock, a['t'], b['t'], b['mode'])
                self.camera = (a['v'][0] + (b['v'][0] - a['v'][0]) * u, ya + (yb - ya) * u,
                               a['v'][2] + (b['v'][2] - a['v'][2]) * u)
        if self.fovs.step(self.clock):
            a = self.fovs.items[0]
            b = self.fovs.following()
            v = a['v'] if b is None else a['v'] + (b['v'] - a['v']) * weight(self.clock, a['t'], b['t'], b['mode'])
            self.fov = v if 0.5235988 <= v <= 3.1415927 else START_FOV
        if self.looks.step(self.clock):
            a = self.looks.items[0]
            for k in (a, self.looks.following()):
                if k is not None and k['token'] is not None and not k['mode'] & 0x80:
                    k['v'] = TOKEN[1]
                    k['mode'] |= 0x80
            b = self.looks.following()
            if b is None:
                self.look = a['v']
                self.glide = False
            else:
                u = weight(self.clock, a['t'], b['t'], b['mode'])
                self.look = tuple(a['v'][i] + (b['v'][i] - a['v'][i]) * u for i in range(3))
                self.glide = True
        self.events = [t for t in self.events if t > self.clock]

    def output(self):
        d, yaw, pitch = self.camera
        eye = (self.look[0] + d * math.cos(yaw) * math.cos(pitch),
               self.look[1] + d * math.sin(yaw) * math.cos(pitch),
               self.look[2] - d * math.sin(pitch))
        fov = self.fov if 0.5235988 <= self.fov <= 2.3561945 else START_FOV
        return eye, self.look, fov, 2 if self.glide else 0


def scene_keys():
    c = lambda t, d, y, p, a: {'line': 'cam', 't': t, 'mode': cam_mode(a), 'v': (float(d), deg(y), deg(p))}
    scene1 = [
        c(0.0, 3, 30, 20, 0), c(2.0, 2, 170, 40, 0x9), c(4.0, 4, -170, 10, 0x1),
        {'line': 'fov', 't': 0.0, 'mode': key_mode(0), 'v': deg(60)},
        {'line': 'fov', 't': 3.0, 'mode': key_mode(0x10), 'v': deg(90)},
        {'line': 'look', 't': 1.0, 'mode': key_mode(1), 'v': None, 'token': 3},
    ]
    scene2 = [c(1.0, 2, 0, 15, 0x11)]
    return (scene1, [0.5, 1.5, 4.5]), (scene2, [0.5, 1.5])


def main(argv):
    print('script ' + script(bytes.fromhex(argv[1]), bytes.fromhex(argv[2])).hex())
    (k1, e1), (k2, e2) = scene_keys()
    p = Player()
    p.play(1, k1, e1)
    ended = None
    for i in range(FRAMES):
        if i == SCENE2_BEFORE:
            p.play(2, k2, e2)
        p.advance(DT)
        eye, look, fov, flags = p.output()
        # The end is requested with scene 2: the first query after the
        # last event ends the cut-scene.
        if i >= SCENE2_BEFORE and not p.events and ended is None:
            ended = i
            flags |= 1
        print('frame %d %.7f %.7f %.7f %.7f %.7f %.7f %.7f %d' % (i, *eye, *look, fov, flags))
        if ended is not None:
            break
    print('scene2 %d' % SCENE2_BEFORE)
    print('ended %d' % ended)


if __name__ == '__main__':
    main(sys.argv)
