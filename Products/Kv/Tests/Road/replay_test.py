#!/usr/bin/env python3
"""The road played back: the session that road_test.py recorded (run with
--record DIR, a fixture of this test) is replayed by the client in the
same client folder with the realm stopped, and gives the same pictures.

  1. The recorded file: mode 0600, the header "rtve" with build 36202, no
     byte of the typed password (as text, in either encoding), its size
     printed and below the recording's limit (5 MiB).
  2. The replay (kv_drive --replay) with a "Capture" folder in the client's
     folder, the archive as the road started from, and the realm's host
     names pointing at listeners of this test on the realm's own addresses:
     no connection reaches them and the client's log names none of them;
     the client ends by itself at the end of the stream with exit code 0.
  3. One Capture/NNNNNNNN.bmp per drawn step: the road's capture of the
     interface's drawn step S (counted from the interface's start, as the
     driver reports it) pairs with the replay's BMP number S - 1. The
     first pair (the login screen)
     must match before the rest are compared; then every capture of the
     road matches its BMP at the sample points: a grid over the window,
     each point within 3 units per channel, or (the 3-D scene, drawn with
     the world's palette colours) showing the same palette colour. The
     captures are the window's size and the BMPs 640 x 480: a point of the
     grid lies on a pixel of both.
  4. A short recording (the road's file cut in the middle of a record,
     past the map's entry) replays twice to BMPs identical in number and
     content: playback runs on recorded times.
  5. Damaged copies: the cut one above ends cleanly (exit code 0); one with
     a record's type byte set to 40 logs "Event log file invalid" and ends
     cleanly; one of build 36201 logs "Incorrect build id for playback file
     '...': found 36201, expected 36202", a missing file and a file of 5
     bytes their messages; those three end with exit code 1. None leaves a
     crash report or a sanitizer report.
  6. The replay's session log has no assertion or protocol-error line, and
     holds the live run's lines (the environment's own aside) in the same
     order of first appearance, each as often.

usage: replay_test.py TOOLS_DIR KV_DRIVE RECORDING_DIR
"""
import collections
import glob
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'TestSupport'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'Realm'))
import kvcheck  # noqa: E402
from kvcheck import check, finish  # noqa: E402
import world  # noqa: E402

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

TOOLS, DRIVE, RECORDED = sys.argv[1:4]
ROAD = os.path.join(RECORDED, 'road')
APP = os.path.join(ROAD, 'app')
REALM = os.path.join(ROOT, 'Tools', 'Realm', 'realm.py')
RECORDING = 'road.rtve'
BUILD = 36202
LIMIT_BYTES = 5 * 1024 * 1024
# Bounds only a fault reaches.
LIMIT = 900
# The frames the replay captures (the interface's capture size).
CAPTURE = (640, 480)
# The sample grid: every GRID-th pixel of the window (GRID x 640 / width is
# a whole number of capture pixels for the road's 800 x 600).
GRID = 10
TOLERANCE = 3
# How far (window pixels) from a point the capture's matching pixel may lie.
NEAR = 2
# The palette colour a 3-D point shows: nearest within this per channel.
PALETTE_MARGIN = 16
# At most this share of a pair's points may miss: the moving agent's pose
# (model updates are deferred in playback), the glyphs' and edges' pixels,
# which the smaller frame samples elsewhere, and a fade of the interface
# whose step the replay draws a little further on or behind (the login
# screen's fade into the character selection: about 5 % of its points,
# in its own step's pair too).
MISS_SHARE = 0.06
# The environment's own lines in a session log (devices, drivers).
ENVIRONMENT = re.compile(r'^(ALSA lib|AL lib|\[Gfx\]|\[Audio\]|\[Dialog\])')
# Lines whose presence depends on the live run's thread timing, not on the
# recorded events: the preferences block is sent when its save comes due,
# which may be before or after the own character arrives.
TIMED = re.compile(r'^CharCliSendPrefsBlock: no own character')
SANITIZER = re.compile(r'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: UndefinedBehaviorSanitizer')
FAULT = re.compile(r'Assertion|assert|protocol error|Protocol error|\bCrash\b', re.IGNORECASE)
# The record type that ends a drawn step.
EVT_FRAME = 2
# The types' data sizes of the recorded records (-1: a 2-byte size follows).
SIZES = (4, 4, 4, 12, -1, 4, 0, 16, 0, 0, -1, 0, -1, 12, 12, -1, 0, 12, -1, 4, 12, 12, 0, 24, 24, 0, 24, 24, 24, 8,
         -1, 0, 8, 0, 8, 4, 8)


def records(data):
    """(offset, length) of each whole record after the header."""
    out, at = [], 8
    while at < len(data):
        kind = data[at] & 0x7F
        if kind >= len(SIZES):
            break
        size, head = SIZES[kind], 1
        if size < 0:
            if at + 3 > len(data):
                break
            size, head = data[at + 1] | data[at + 2] << 8, 3
        if at + head + size > len(data):
            break
        out.append((at, head + size))
        at += head + size
    return out


def palette():
    colours = []

    def walk(d):
        for v in d.values():
            if isinstance(v, dict):
                walk(v)
            else:
                colours.append(v)
    walk(world.PALETTE)
    return np.array(colours, dtype=np.int32)


PALETTE = palette()


def palette_class(pixels):
    """Per pixel: the index of the nearest palette colour within the margin,
    else -1."""
    d = np.max(np.abs(pixels[:, None, :] - PALETTE[None, :, :]), axis=2)
    nearest = np.argmin(d, axis=1)
    return np.where(d[np.arange(len(d)), nearest] <= PALETTE_MARGIN, nearest, -1)


def pair_misses(live_path, bmp_path):
    """The grid points where the road's capture and the replay's frame
    differ: (count, points, first few). The replay draws the same frame
    into the smaller capture, so its pixel at a point samples the scene a
    fraction of a window pixel away: it must match one of the capture's
    pixels within NEAR of the point."""
    live = np.asarray(Image.open(live_path).convert('RGB')).astype(np.int32)
    frame = np.asarray(Image.open(bmp_path).convert('RGB')).astype(np.int32)
    height, width = live.shape[:2]
    ys, xs = np.mgrid[GRID // 2:height - NEAR:GRID, GRID // 2:width - NEAR:GRID]
    b = frame[(ys * CAPTURE[1]) // height, (xs * CAPTURE[0]) // width].reshape(-1, 3)
    cb = palette_class(b)
    same = np.zeros(len(b), dtype=bool)
    for dy in range(-NEAR, NEAR + 1):
        for dx in range(-NEAR, NEAR + 1):
            a = live[ys + dy, xs + dx].reshape(-1, 3)
            same |= np.max(np.abs(a - b), axis=1) <= TOLERANCE
            same |= (cb >= 0) & (palette_class(a) == cb)
    where = np.flatnonzero(~same)
    a = live[ys, xs].reshape(-1, 3)
    first = [(int(xs.flat[i]), int(ys.flat[i]), a[i].tolist(), b[i].tolist()) for i in where[:4]]
    return len(where), len(same), first


class Listeners:
    """Listening sockets on the realm's addresses: any connection the client
    tries reaches one of them."""

    def __init__(self, addresses):
        self.socks = []
        self.refused = []
        for address in addresses:
            host, port = address.rsplit(':', 1)
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((host, int(port)))
                s.listen(8)
                s.setblocking(False)
                self.socks.append((address, s))
            except OSError as e:
                self.refused.append((address, str(e)))
                s.close()

    def accepted(self):
        """The addresses that took a connection."""
        out = []
        for address, s in self.socks:
            try:
                conn, _ = s.accept()
                conn.close()
                out.append(address)
            except BlockingIOError:
                pass
        return out

    def close(self):
        for _, s in self.socks:
            s.close()


def restore_archive():
    """The client's archive as the road started from it: the content's, with
    the road's window size (what the launcher gave the live run)."""
    shutil.copy2(os.path.join(ROAD, 'content', 'Kv.dat'), os.path.join(APP, 'Kv.dat'))


def crash_reports(folder=None):
    """The crash reports in a client folder's private home (the road's by
    default)."""
    return [p for p in glob.glob(os.path.join(folder or ROAD, 'home', 'Documents', '*', '*.log'))
            if '*--> Crash <--*' in open(p, encoding='utf-8', errors='replace').read()]


def play(folder, size, hosts, client_args, label=''):
    """The launcher's driven client in folder (its private home there, the
    realm not started) with the client's arguments and the realm's host
    names as hosts: (the client's exit code, the session log's lines). The
    checks every replay needs, their texts starting with label: it ends
    within LIMIT, the launcher passes the client's exit code on, the log
    holds no sanitizer report and the home no crash report."""
    for report in crash_reports(folder):
        os.remove(report)
    env = dict(os.environ)
    for k in ('DISPLAY', 'WAYLAND_DISPLAY'):
        env.pop(k, None)
    env['KV_HOSTS'] = hosts
    command = [sys.executable, REALM, 'run', '--drive', '--headless', '--no-realm', '--dir', folder, '--tools', TOOLS,
               '--kv', DRIVE, '--size', '%dx%d' % tuple(size), '--'] + list(client_args)
    launcher_file = os.path.join(folder, 'replay-launcher.txt')
    with open(launcher_file, 'w') as err:
        # The driver's standard input stays open until the client has ended
        # (its end would close the game window).
        proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=err,
                                env=env, start_new_session=True)
        try:
            code = proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            code = proc.wait()
            check(False, '%sthe replay ends within %d s' % (label, LIMIT))
        proc.stdin.close()
    with open(launcher_file) as f:
        launcher = f.read().splitlines()
    client = next((int(l.split()[-1]) for l in launcher if l.startswith('client exit code ') and
                   l.split()[-1].lstrip('-').isdigit()), None)
    check(code == client, '%sthe launcher passes the client\'s exit code on: %r' % (label, launcher[-3:]))
    with open(os.path.join(folder, 'session.log'), 'rb') as f:
        log = f.read().decode('utf-8', 'replace').splitlines()
    reports = [l for l in log if SANITIZER.search(l)]
    if not check(not reports, '%sno sanitizer report: %r' % (label, reports[:3])):
        n = log.index(reports[0])
        print('\n'.join(log[n:n + 60]))
    crashes = crash_reports(folder)
    if not check(not crashes, '%sno crash report: %r' % (label, crashes)):
        print(open(crashes[0], encoding='utf-8', errors='replace').read()[:3000])
    return client, log


def replay(name, hosts, capture=True):
    """The client plays back APP/name: (exit code, session log lines, BMP
    paths in their order)."""
    restore_archive()
    folder = os.path.join(APP, 'Capture')
    shutil.rmtree(folder, ignore_errors=True)
    if capture:
        os.makedirs(folder)
    started = time.monotonic()
    client, log = play(ROAD, LIVE['size'], hosts, ['--replay', name, '--no-download'], '%s: ' % name)
    bmps = sorted(glob.glob(os.path.join(folder, '*.bmp'))) if capture else []
    # For the reader of the output (the test's time is bounded by CTest).
    print('%s: replayed in %.0f s, %d BMPs' % (name, time.monotonic() - started, len(bmps)))
    return client, log, bmps


def game_lines(log):
    return [l for l in log if not ENVIRONMENT.match(l) and not TIMED.match(l)]


def first_order(lines):
    seen, out = set(), []
    for l in lines:
        if l not in seen:
            seen.add(l)
            out.append(l)
    return out


def check_file(path):
    """Check 1."""
    with open(path, 'rb') as f:
        data = f.read()
    mode = stat.S_IMODE(os.stat(path).st_mode)
    print('recorded file: %s, %d bytes (limit %d)' % (path, len(data), LIMIT_BYTES))
    check(mode == 0o600, 'the recorded file\'s mode is 0600: %o' % mode)
    check(data[:4] == b'rtve' and int.from_bytes(data[4:8], 'little') == BUILD,
          'the header is "rtve" with build %d: %r' % (BUILD, data[:8]))
    check(0 < len(data) < LIMIT_BYTES, 'the recorded file is below the limit: %d bytes' % len(data))
    password = world.ACCOUNTS[1]['password']
    for encoding in ('utf-8', 'utf-16-le'):
        check(password.encode(encoding) not in data, 'no bytes of the typed password (%s)' % encoding)
    walked = records(data)
    check(walked and sum(n for _, n in walked) + 8 == len(data), 'the file is whole records')
    return data, walked


def write(name, data):
    with open(os.path.join(APP, name), 'wb') as f:
        f.write(data)


def main():
    global LIVE
    with open(os.path.join(ROAD, 'live.json')) as f:
        LIVE = json.load(f)
    with open(os.path.join(ROAD, 'realm', 'realm.json')) as f:
        realm = json.load(f)
    # The live run's log, kept before the replays write theirs.
    live_log_path = os.path.join(ROAD, 'live-session.log')
    if not os.path.exists(live_log_path):
        shutil.copy2(os.path.join(ROAD, 'session.log'), live_log_path)
    with open(live_log_path, 'rb') as f:
        live_log = f.read().decode('utf-8', 'replace').splitlines()

    data, walked = check_file(os.path.join(APP, RECORDING))
    if kvcheck.failures:
        finish()

    # Checks 2, 3 and 6: the whole road replayed.
    listeners = Listeners(realm['addresses'].values())
    check(not listeners.refused, 'this test listens on the realm\'s addresses: %r' % listeners.refused)
    code, log, bmps = replay(RECORDING, realm['hosts'])
    # Kept for a look after the run: the later replays write their own.
    kept = os.path.join(ROAD, 'replay-capture')
    shutil.rmtree(kept, ignore_errors=True)
    os.rename(os.path.join(APP, 'Capture'), kept)
    bmps = [os.path.join(kept, os.path.basename(p)) for p in bmps]
    shutil.copy2(os.path.join(ROAD, 'session.log'), os.path.join(ROAD, 'replay-session.log'))
    reached = listeners.accepted()
    listeners.close()
    check(code == 0, 'the replay ends by itself with exit code 0: %r' % code)
    check(not reached, 'no connection reaches the realm\'s addresses: %r' % reached)
    hosts = set(re.findall(r'=([0-9.]+)', realm['hosts'])) | set(realm['addresses'].values())
    named = [l for l in log if any(h in l for h in hosts)]
    check(not named, 'the replay\'s log names no address of the realm: %r' % named[:3])
    names = [os.path.basename(p) for p in bmps]
    check(names == ['%08u.bmp' % i for i in range(len(names))], 'the BMPs are numbered from 0 without a gap')
    shots = LIVE['shots']
    steps = max(s for _, _, s in shots)
    check(len(bmps) >= steps, 'a BMP for every drawn step: %d BMPs, %d steps drawn at the last capture'
          % (len(bmps), steps))
    print('replay: %d BMPs; the road\'s %d captures compared' % (len(bmps), len(shots)))
    unpresented = [(s, n) for _, n, s in shots if s != n]
    print('replay: drawn steps without a present by each capture: %r' % sorted({s - n for s, n in unpresented}))
    for number, (path, count, step) in enumerate(shots):
        bmp = os.path.join(kept, '%08u.bmp' % (step - 1))
        if not check(os.path.exists(bmp), '%s: its BMP %s exists' % (os.path.basename(path), os.path.basename(bmp))):
            break
        misses, points, first = pair_misses(path, bmp)
        what = 'the login screen aligns with its BMP' if number == 0 else 'matches its BMP'
        if not check(misses <= MISS_SHARE * points, '%s (step %d, present %d) %s: %d of %d points miss: %r'
                     % (os.path.basename(path), step, count, what, misses, points, first)) and number == 0:
            break
    faults = [l for l in log if FAULT.search(l)]
    check(not faults, 'the replay\'s log has no assertion or protocol-error line: %r' % faults[:3])
    # The live run's lines in the replay's log: as often and in the same order
    # of first appearance (the replay may add its own, such as the texture
    # cache's notes).
    live_lines = game_lines(live_log)
    replay_lines = [l for l in game_lines(log) if l in set(live_lines)]
    live_count, replay_count = collections.Counter(live_lines), collections.Counter(replay_lines)
    check(live_count == replay_count and first_order(live_lines) == first_order(replay_lines),
          'the replay\'s log holds the live run\'s lines, in the same order: %r' %
          [(l, n, replay_count[l]) for l, n in live_count.items() if replay_count[l] != n][:5])

    # Checks 4 and 5 (the cut copy): ten drawn steps past the map's entry
    # (the road's first capture that shows the sky), in the middle of a
    # record.
    sky = np.array(world.PALETTE['env']['sky'], dtype=np.int32)
    in_map = next((s for p, _, s in shots
                   if np.max(np.abs(np.asarray(Image.open(p).convert('RGB'))[8, LIVE['size'][0] // 2].astype(np.int32)
                                    - sky)) <= PALETTE_MARGIN), None)
    check(in_map is not None, 'a capture of the road shows the map')
    frames = [r for r in walked if data[r[0]] & 0x7F == EVT_FRAME]
    target = frames[min((in_map or len(frames) // 3) + 10, len(frames) - 1)]
    record = next(r for r in walked[walked.index(target) + 1:] if r[1] > 1)
    short = data[:record[0] + max(record[1] // 2, 1)]
    write('short.rtve', short)
    first = replay('short.rtve', realm['hosts'])
    second = replay('short.rtve', realm['hosts'])
    check(first[0] == 0 and second[0] == 0, 'the cut copy ends cleanly: exit codes %r, %r' % (first[0], second[0]))
    check(len(first[2]) > 0 and len(first[2]) == len(second[2]),
          'two replays of the short recording write as many BMPs: %d, %d' % (len(first[2]), len(second[2])))
    differ = [os.path.basename(a) for a, b in zip(first[2], second[2]) if open(a, 'rb').read() != open(b, 'rb').read()]
    check(not differ, 'two replays of the short recording write identical BMPs: %r' % differ[:5])
    check(in_map is None or len(first[2]) > in_map, 'the short recording reaches the map (%d BMPs, map at %r)'
          % (len(first[2]), in_map))

    # Check 5: the damaged copies.
    typed = bytearray(data)
    at = walked[len(walked) // 20][0]
    typed[at] = 40 | (typed[at] & 0x80)
    write('typed.rtve', bytes(typed))
    write('foreign.rtve', data[:4] + (BUILD - 1).to_bytes(4, 'little') + data[8:])
    write('five.rtve', data[:5])
    cases = (('typed.rtve', 0, r'^Event log file invalid$'),
             ('foreign.rtve', 1, r"^Incorrect build id for playback file '.*foreign\.rtve': found 36201, "
                                 r"expected 36202$"),
             ('missing.rtve', 1, r"^Failed to open playback file '.*missing\.rtve'$"),
             ('five.rtve', 1, r"^Invalid playback file '.*five\.rtve'$"))
    for name, want, message in cases:
        code, log, _ = replay(name, realm['hosts'], capture=False)
        check(code == want, '%s: exit code %d: %r' % (name, want, code))
        check(any(re.search(message, l) for l in log), '%s: the log says %r: %r' % (name, message, game_lines(log)[-3:]))
    finish()


if __name__ == '__main__':
    main()
