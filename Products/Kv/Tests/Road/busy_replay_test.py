#!/usr/bin/env python3
"""The busy town played back: the session that soak_test.py recorded (run
with --record DIR, a fixture of this test: the busy town's live run is the
soak's, not a second one) is replayed by the client in the same client
folder with the realm stopped, and its frames show the same heads-up
display as the soak's captures.

  1. The recorded file: mode 0600, the header "rtve" with build 36202,
     whole records below the recording's limit (5 MiB); no byte of the
     account's password (as text, in either encoding) although the soak
     started with it on the command line: the start-up login record holds
     the stand-in "*" in its place.
  2. The replay (kv_drive --replay) with the soak's account and character
     switches but no password (the recording's stand-in logs in as the
     password did), a "Capture" folder in the client's folder, the archive
     as the soak started from, and the realm's host names pointing at
     listeners of this test on the realm's own addresses: no connection
     reaches them and the client's log names none of them; the client ends
     by itself at the end of the stream with exit code 0.
  3. The replay writes only the BMPs of the soak's captures (--capture-only:
     the capture of drawn step S is BMP S - 1): one per capture, 640 x 480,
     the soak's window size and the interface's smallest layout. Each BMP
     matches its capture at a grid of sample points, each within 3 units
     per channel: every point of the bottom panels (the own bars, the skill
     bar, the chat's input line), which show the display's own colours, and
     all but a small share of the rest (the world and the panels over it).
  4. The replay's session log has no assertion or protocol-error line, and
     holds the live run's lines (the environment's own aside) in the same
     order of first appearance, each as often.
  The BMPs are removed once every check has passed.

usage: busy_replay_test.py TOOLS_DIR KV_DRIVE RECORDING_DIR
"""
import collections
import glob
import json
import os
import re
import shutil
import stat
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The road's replay test reads the same command line (TOOLS_DIR KV_DRIVE
# RECORDING_DIR); its helpers are shared, its road is not played here.
import replay_test  # noqa: E402
from replay_test import check, finish  # noqa: E402
import road_pixels  # noqa: E402
import world  # noqa: E402

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

TOOLS, DRIVE, RECORDED = sys.argv[1:4]
SOAK = os.path.join(RECORDED, 'soak')
APP = os.path.join(SOAK, 'app')
RECORDING = 'busy.rtve'
BUILD = replay_test.BUILD
LIMIT_BYTES = replay_test.LIMIT_BYTES
# The sample grid: every GRID-th pixel of the window.
GRID = 4
TOLERANCE = 3
# At most this share of the points above the bottom panels may miss (the
# world's models, whose updates a playback defers).
MISS_SHARE = 0.02
# The login record in the first time-sync event: its password field, and
# what the recording holds there for a password given.
PASSWORD_AT = 16 + 540
STAND_IN = '*'.encode('utf-16-le')


def check_file(path, password):
    """Check 1."""
    with open(path, 'rb') as f:
        data = f.read()
    mode = stat.S_IMODE(os.stat(path).st_mode)
    print('recorded file: %s, %d bytes (limit %d)' % (path, len(data), LIMIT_BYTES))
    check(mode == 0o600, 'the recorded file\'s mode is 0600: %o' % mode)
    check(data[:4] == b'rtve' and int.from_bytes(data[4:8], 'little') == BUILD,
          'the header is "rtve" with build %d: %r' % (BUILD, data[:8]))
    check(0 < len(data) < LIMIT_BYTES, 'the recorded file is below the limit: %d bytes' % len(data))
    for encoding in ('utf-8', 'utf-16-le'):
        check(password.encode(encoding) not in data, 'no bytes of the password given (%s)' % encoding)
    walked = replay_test.records(data)
    check(walked and sum(n for _, n in walked) + 8 == len(data), 'the file is whole records')
    first = walked[0] if walked else (0, 0)
    # The first record: type 4 (time sync) with a 2-byte size, the 16-byte
    # header and the 1132-byte login record.
    login = data[first[0] + 3:first[0] + first[1]]
    field = login[PASSWORD_AT:PASSWORD_AT + 512]
    check(data[first[0]] & 0x7F == 4 and len(login) == 16 + 1132 and field == STAND_IN + bytes(512 - len(STAND_IN)),
          'the login record holds the stand-in in the password\'s place: %r' % field[:8])


def replay(hosts, switches, numbers):
    """The client plays back the recording with the switches, capturing the
    BMPs of these numbers: (exit code, session log lines, BMP paths)."""
    shutil.copy2(os.path.join(SOAK, 'content', 'Kv.dat'), os.path.join(APP, 'Kv.dat'))
    folder = os.path.join(APP, 'Capture')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    started = time.monotonic()
    client, log = replay_test.play(SOAK, LIVE['size'], hosts,
                                   ['--replay', RECORDING, '--no-download',
                                    '--capture-only', ','.join(str(n) for n in numbers)] + list(switches))
    bmps = sorted(glob.glob(os.path.join(folder, '*.bmp')))
    # For the reader of the output (the test's time is bounded by CTest).
    print('replayed in %.0f s, %d BMPs' % (time.monotonic() - started, len(bmps)))
    return client, log, bmps


def misses(live_path, bmp_path, panels):
    """The grid points where the soak's capture and the replay's BMP differ
    by more than TOLERANCE: (misses in the bottom panels, their points,
    misses elsewhere, their points, first few misses). The panels are the
    bottom panels' boxes (l, t, r, b); the world between and above them
    (the town's ground and shadows under the panels' band) is the rest."""
    live = np.asarray(Image.open(live_path).convert('RGB')).astype(np.int32)
    frame = np.asarray(Image.open(bmp_path).convert('RGB')).astype(np.int32)
    if live.shape != frame.shape:
        return None
    height, width = live.shape[:2]
    ys, xs = np.mgrid[GRID // 2:height:GRID, GRID // 2:width:GRID]
    differ = np.max(np.abs(live[ys, xs] - frame[ys, xs]), axis=2) > TOLERANCE
    below = np.zeros(ys.shape, dtype=bool)
    for x0, y0, x1, y1 in panels:
        below |= (xs >= x0) & (xs < x1) & (ys >= y0) & (ys < y1)
    where = np.argwhere(differ)
    first = [(int(xs[y, x]), int(ys[y, x]), live[ys[y, x], xs[y, x]].tolist(), frame[ys[y, x], xs[y, x]].tolist())
             for y, x in where[:4]]
    return (int(np.sum(differ & below)), int(np.sum(below)), int(np.sum(differ & ~below)), int(np.sum(~below)),
            first)


def main():
    global LIVE
    with open(os.path.join(SOAK, 'live.json')) as f:
        LIVE = json.load(f)
    with open(os.path.join(SOAK, 'realm', 'realm.json')) as f:
        realm = json.load(f)
    live_log_path = os.path.join(SOAK, 'live-session.log')
    if not os.path.exists(live_log_path):
        shutil.copy2(os.path.join(SOAK, 'session.log'), live_log_path)
    with open(live_log_path, 'rb') as f:
        live_log = f.read().decode('utf-8', 'replace').splitlines()

    account = world.ACCOUNTS[0]
    switches = LIVE['switches']
    check('-password' not in switches and account['password'] not in switches,
          'the replay is given no password: %r' % switches)
    check_file(os.path.join(APP, RECORDING), account['password'])
    shots = LIVE['shots']
    if not check(shots, 'the soak took captures'):
        finish()
    if replay_test.kvcheck.failures:
        finish()

    # Checks 2 and 3.
    listeners = replay_test.Listeners(realm['addresses'].values())
    check(not listeners.refused, 'this test listens on the realm\'s addresses: %r' % listeners.refused)
    numbers = sorted({step - 1 for _, _, step in shots})
    code, log, bmps = replay(realm['hosts'], switches, numbers)
    reached = listeners.accepted()
    listeners.close()
    check(code == 0, 'the replay ends by itself with exit code 0: %r' % code)
    check(not reached, 'no connection reaches the realm\'s addresses: %r' % reached)
    hosts = set(re.findall(r'=([0-9.]+)', realm['hosts'])) | set(realm['addresses'].values())
    named = [l for l in log if any(h in l for h in hosts)]
    check(not named, 'the replay\'s log names no address of the realm: %r' % named[:3])
    names = [os.path.basename(p) for p in bmps]
    check(names == ['%08u.bmp' % n for n in numbers],
          'the replay wrote the BMPs of the captured steps only: %r of %r' % (names[:12], numbers))
    panels = road_pixels.bottom_panel_boxes(*LIVE['size'])
    for path, count, step in shots:
        bmp = os.path.join(APP, 'Capture', '%08u.bmp' % (step - 1))
        if not check(os.path.exists(bmp), '%s: its BMP %s exists' % (os.path.basename(path), os.path.basename(bmp))):
            continue
        with Image.open(bmp) as image:
            check(image.size == tuple(LIVE['size']), '%s is the window\'s size: %r' % (os.path.basename(bmp),
                                                                                       image.size))
        found = misses(path, bmp, panels)
        if not check(found is not None, '%s and its BMP have one size' % os.path.basename(path)):
            continue
        low, low_points, high, high_points, first = found
        check(low == 0 and high <= MISS_SHARE * high_points,
              '%s (step %d, present %d) matches its BMP: %d of %d points of the bottom panels and %d of %d of the '
              'world miss: %r' % (os.path.basename(path), step, count, low, low_points, high, high_points, first))

    # Check 4.
    faults = [l for l in log if replay_test.FAULT.search(l)]
    check(not faults, 'the replay\'s log has no assertion or protocol-error line: %r' % faults[:3])
    live_lines = replay_test.game_lines(live_log)
    replay_lines = [l for l in replay_test.game_lines(log) if l in set(live_lines)]
    live_count, replay_count = collections.Counter(live_lines), collections.Counter(replay_lines)
    check(live_count == replay_count and
          replay_test.first_order(live_lines) == replay_test.first_order(replay_lines),
          'the replay\'s log holds the live run\'s lines, in the same order: %r' %
          [(l, n, replay_count[l]) for l, n in live_count.items() if replay_count[l] != n][:5])

    if not replay_test.kvcheck.failures:
        shutil.rmtree(os.path.join(APP, 'Capture'), ignore_errors=True)
    finish()


if __name__ == '__main__':
    main()
