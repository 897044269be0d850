#!/usr/bin/env python3
"""The busy town's soak: the real client in its driver (kv_drive, under the
launcher) against the realm's busy town (realm.py serve --busy), one client
process, the road's window size.

  1. The demo account's switches log the client in and play its character
     into the map; the realm adds its walkers and, after the entry, plays
     the busy town's seeded stream (values, effects, buffs, skills, chat
     lines in pieces, guild members, the party and the inventory's items).
  2. FRAMES frames are presented in CHUNKS; after each chunk a capture and
     a frame-time query (the realm's barrier: message 1, which the client
     answers with 3 after everything sent before it). While the walkers
     walk, their palette colour covers sample points of the captures, and
     the covered points change from capture to capture.
  3. Once the stream is done and the last query is answered, the inventory
     key opens the inventory: the main bag's slots show the busy model's
     final contents (each held item's icon colour, the empty slot's picture
     elsewhere; road_pixels.py's model of the window).
  4. The quit question's in-game choice logs out (2); the desktop's close
     ends the client with exit code 0.
  Then: every query was answered; neither the client's session log nor the
  realm's transcript holds a protocol error; no sanitizer report.

The checks are of behaviour only: no time and no memory figure is asserted.
Each wait is a condition (presents, captures, the realm's transcript),
bounded only so that a fault cannot hang the test.

With --record DIR the soak is played in DIR (kept) and the client records
the session (kv_drive --record, without downloads as a replay needs):
DIR/soak/app/busy.rtve, the file the busy town's replay test plays back
(busy_replay_test.py); DIR/soak/live.json lists the soak's captures with
the present count and the interface's drawn steps of each.

usage: soak_test.py TOOLS_DIR KV_DRIVE [--record DIR]
"""
import contextlib
import json
import os
import re
import shutil
import sys
import tempfile

import numpy as np

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import road_test  # noqa: E402  (reads TOOLS_DIR and KV_DRIVE from the same command line)
from road_test import Road, check, finish  # noqa: E402
import road_pixels  # noqa: E402
import world  # noqa: E402

# The smallest window the interface lays out for (792 x 594 frame units):
# the inventory window with the main bag open fits in it.
SIZE = (640, 480)
AGENTS = 100
FRAMES = 600
CHUNK = 100
# The stream's time: short enough to end while the frames run on a fast
# machine; a slow one waits for its end after them.
BUSY_TIME = 20
SEED = 5
# The main bag, as the busy town builds it (kind 1, number 0).
MAIN_BAG = 10
VK_INVENTORY = road_test.VK_INVENTORY
VK_QUIT = road_test.VK_QUIT
# A grid of sample points over the view above the bottom panels, this many
# pixels apart.
GRID = 4
PROTOCOL_ERROR = re.compile(r'MsgReceive:|MsgOnReceive:|message \d+ refused')
RECORD = road_test.RECORD
# The recorded session's file name, in the client's folder.
RECORDING = 'busy.rtve'


def walker_points(path):
    """The sample points of the view that show the walkers' palette colour."""
    x0, y0, x1, y1 = road_pixels.world_box(*SIZE)
    image = road_pixels.load(path).astype(np.int32)[y0:y1:GRID, x0:x1:GRID, :3]
    colour = np.array(world.PALETTE['model']['busy'], dtype=np.int32)
    ys, xs = np.nonzero(np.max(np.abs(image - colour), axis=2) <= road_pixels.AGENT_MARGIN)
    return {(int(x0 + x * GRID), int(y0 + y * GRID)) for x, y in zip(xs, ys)}


def read_model(directory):
    """The main bag's slots ({slot: item}, holding items only), its slot
    count, and each item's icon, from the realm's busy model."""
    slots, count = {}, 0
    with open(os.path.join(directory, 'busy-model.txt'), encoding='utf-8') as f:
        for line in f:
            words = line.split()
            if words[:2] == ['bag', str(MAIN_BAG)]:
                count = max(count, int(words[2]) + 1)
                if int(words[3]) != 0:
                    slots[int(words[2])] = int(words[3])
    icons = {}
    with open(os.path.join(directory, 'busy-icons.txt'), encoding='utf-8') as f:
        for line in f:
            item, icon = line.split()
            icons[int(item)] = icon
    return slots, count, icons


def quit_to_selection():
    """The quit question's middle button centre at SIZE: the question is
    centred in the window and laid out in frame units, so the road's
    point (taken at its own size) is moved by its offset from the middle in
    units."""
    road_layout, layout = road_pixels.Layout(*road_test.SIZE), road_pixels.Layout(*SIZE)
    x, y = road_test.QUIT_TO_SELECTION
    ux = (x - road_test.SIZE[0] / 2) / road_layout.per_x
    uy = (y - road_test.SIZE[1] / 2) / road_layout.per_y
    return int(round(SIZE[0] / 2 + ux * layout.per_x)), int(round(SIZE[1] / 2 + uy * layout.per_y))


def frames(road):
    """Step 2: the frames, a capture and a query after each chunk; the
    number of queries asked."""
    covered = []
    asked = 0
    for k in range(FRAMES // CHUNK):
        path = road.capture(CHUNK)
        if not check(path is not None, 'frames: a capture after %d frames' % ((k + 1) * CHUNK)):
            break
        covered.append(walker_points(path))
        asked += 1
        check(road.realm({'cmd': 'barrier', 'n': asked}) == ['1'], 'frames: the realm asks query %d' % asked)
    seen = [c for c in covered if c]
    check(len(seen) >= 2 and any(a != b for a, b in zip(seen, seen[1:])),
          'frames: the walkers\' colour covers sample points that change as they walk: %r'
          % [len(c) for c in covered])
    return asked


def answered(road, asked):
    """How many queries the client has answered, once it has answered asked
    of them (or the presents ran out)."""
    count = 0
    for _ in range(road_test.TRIES):
        count = len([l for l in road.realm({'cmd': 'transcript'}) if re.match(r'^game \d+ barrier ', l)])
        if count >= asked or not road.ask('present %d' % road_test.STEP).startswith('presents '):
            break
    return count


def inventory(road):
    """Step 3: the main bag shows the busy model's final contents."""
    slots, count, icons = read_model(os.path.join(road.dir, 'realm'))
    if not check(count > 0, 'inventory: the busy model has the main bag'):
        return False
    colours = {slot: world.PALETTE['icon'][icons[item]] for slot, item in slots.items()}
    if not road.key(VK_INVENTORY):
        return False
    shot = road.await_screen(lambda path: road_pixels.compare_inventory(path, count, colours),
                             'inventory: the main bag shows the busy model\'s items %r' % slots)
    if shot is None:
        return False
    if not road.key(VK_INVENTORY):
        return False
    return road.await_screen(road_pixels.inventory_gone, 'inventory: the same key closes the window') is not None


def main():
    keep = RECORD or os.environ.get('KV_ROAD_KEEP')
    if keep:
        if RECORD:
            shutil.rmtree(keep, ignore_errors=True)
        os.makedirs(keep, exist_ok=True)
    account = world.ACCOUNTS[0]
    named = ['-email', account['name'], '-character', account['characters'][0]['name']]
    switches = named + ['-password', account['password']]
    if RECORD:
        switches += ['--record', RECORDING, '--no-download']
    options = ['--busy', str(AGENTS), '--busy-time', str(BUSY_TIME), '--seed', str(SEED)]
    with (contextlib.nullcontext(keep) if keep else tempfile.TemporaryDirectory()) as tmp:
        cache = os.environ.get('KV_REALM_CACHE') or os.path.join(tmp, 'cache')
        road = Road(os.path.join(tmp, 'soak'), cache, SIZE, options, switches)
        asked = 0
        try:
            check(road.ask('present 1').startswith('presents '), 'the client presents its first frame')
            entered = road.await_line('game', r'^game \d+ entered %d$' % world.MAP_ID)
            if check(entered is not None, 'the switches log in and play the character into the map'):
                game = entered.split()[1]
                asked = frames(road)
                done = road.await_line('game', r'^game %s busy done$' % game)
                check(done is not None, 'the realm has sent the whole busy stream')
                asked += 1
                check(road.realm({'cmd': 'barrier', 'n': asked}) == ['1'], 'the realm asks the last query')
                got = answered(road, asked)
                if check(got == asked, 'the client answered each query (%d of %d)' % (got, asked)):
                    inventory(road)
                if road.key(VK_QUIT) and road.ask('present %d' % road_test.STEP).startswith('presents '):
                    road.click(*quit_to_selection())
                    left = road.await_line('game', r'^game %s leave$' % game)
                    check(left is not None, 'log out: the client leaves the game (2)')
        finally:
            answer, code, lines = road.close()
            # The replay is started with the same switches but the password
            # (the recording stands in for it) and its own.
            with open(os.path.join(tmp, 'soak', 'live.json'), 'w') as f:
                json.dump({'shots': road.shots_taken, 'size': SIZE, 'switches': named}, f)
        check(answer == 'ok', 'the desktop\'s close is taken: %r' % answer)
        check(code == 0 and 'client exit code 0' in lines,
              'the client ends with exit code 0 (launcher %s): %r' % (code, lines[-4:]))
        with open(os.path.join(tmp, 'soak', 'session.log'), 'rb') as f:
            log = f.read().decode('utf-8', 'replace').splitlines()
        reports = [n for n, l in enumerate(log) if road_test.SANITIZER.search(l)]
        if not check(not reports, 'no sanitizer report: %r' % [log[n] for n in reports[:5]]):
            print('\n'.join(log[reports[0]:reports[0] + 80]))
        refused = [l for l in log if PROTOCOL_ERROR.search(l)]
        check(not refused, 'no protocol error in the session log: %r' % refused[:5])
        with open(os.path.join(tmp, 'soak', 'realm', 'transcript.txt'), encoding='utf-8') as f:
            transcript = f.read().splitlines()
        check(transcript[-1:] == ['end'], 'the realm has stopped: %r' % transcript[-3:])
        errors = [l for l in transcript if l.startswith('error ')]
        check(not errors, 'the realm saw no protocol error: %r' % errors[:5])
        barriers = [l for l in transcript if re.match(r'^game \d+ barrier ', l)]
        check(len(barriers) == asked and all(l.split()[3] != '-' for l in barriers),
              'every query was asked by the realm and answered once: %d of %d' % (len(barriers), asked))
        if road_test.kvcheck.failures:
            print('\n'.join(['transcript:'] + [l for l in transcript if not l.startswith('file ')][-40:]))
    finish()


if __name__ == '__main__':
    main()
