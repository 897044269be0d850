"""The launcher (realm.py run) with the built client:

- bad options end with exit 2 before anything starts;
- a headless run with --size writes the size into the run's copy of the
  archive, runs the client against its own realm, prints the summary (the
  capture folder, the road's steps), the client's exit code and the session
  log's place, and leaves no realm process behind;
- a headless run with the demo account's -email, password and -character
  logs in at once, reaches the character selection, plays the character
  named (10) and enters its map, walks the road to the merchant through the
  driver beside the client and says hello (walked_road: its steps' captures
  against the road's pixel model: the town, the limbs moving, the soft
  shadow), and, closed, ends with exit code 0;
  the password goes through the client's inherited pipe: the command lines
  of the launcher's children, read from outside every 5 ms through the
  start until the login, never hold it; the realm's transcript is 0600 and
  holds neither the login's nonce nor its proof;
- --no-realm starts no server: the client gets only the user's KV_HOSTS
  (here a realm the test runs) and the switches given (-authsrv reaches it);
- a realm whose launcher is killed stops by itself.

usage: launch_test.py TOOLS_DIR KV
"""
import contextlib
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REALM = os.path.dirname(HERE)
ROOT = os.path.normpath(os.path.join(REALM, '..', '..'))
sys.dont_write_bytecode = True
sys.path.insert(0, REALM)

import world  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Tests', 'Road'))
import road_pixels  # noqa: E402
import numpy as np  # noqa: E402

TOOLS, KV = sys.argv[1:3]
# Bounds only a fault reaches (a sanitized client on a loaded machine is slow).
LIMIT = 900
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL', what, flush=True)


def launch(directory, cache, *args, env=None):
    command = [sys.executable, os.path.join(REALM, 'realm.py'), 'run', '--dir', directory, '--cache', cache,
               '--tools', TOOLS, '--kv', KV] + list(args)
    r = subprocess.run(command, capture_output=True, text=True, timeout=LIMIT, env=env, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout.splitlines(), r.stderr


def children(pid):
    """The process ids of pid's children (from each of its threads)."""
    out = set()
    try:
        tasks = os.listdir('/proc/%d/task' % pid)
    except OSError:
        return out
    for task in tasks:
        try:
            with open('/proc/%d/task/%s/children' % (pid, task)) as f:
                out.update(int(w) for w in f.read().split())
        except OSError:
            pass
    return out


def launch_watched(directory, cache, secret, *args):
    """launch(), while the command line of every child of the launcher is
    read from outside every 5 ms, from the launcher's start until the realm's
    transcript shows the login (or the run ends): (exit code, output lines,
    error text, the client's command lines read, the command lines holding
    secret)."""
    command = [sys.executable, os.path.join(REALM, 'realm.py'), 'run', '--dir', directory, '--cache', cache,
               '--tools', TOOLS, '--kv', KV] + list(args)
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    output = {}
    readers = [threading.Thread(target=lambda name=name, pipe=pipe: output.__setitem__(name, pipe.read()))
               for name, pipe in (('out', proc.stdout), ('err', proc.stderr))]
    for reader in readers:
        reader.start()
    client = os.path.join(directory, 'app', 'Kv').encode()
    transcript = os.path.join(directory, 'realm', 'transcript.txt')
    seen, leaks = [], []
    logged_in = False
    look = 0.0
    deadline = time.monotonic() + LIMIT
    while proc.poll() is None and not logged_in and time.monotonic() < deadline:
        for pid in children(proc.pid):
            try:
                with open('/proc/%d/cmdline' % pid, 'rb') as f:
                    line = f.read()
            except OSError:
                continue
            if line.split(b'\0')[0] == client and line not in seen:
                seen.append(line)
            if secret in line:
                leaks.append(line)
        if time.monotonic() >= look:
            look = time.monotonic() + 0.2
            try:
                with open(transcript, encoding='utf-8', errors='replace') as f:
                    logged_in = ' loggedin ' in f.read()
            except OSError:
                pass
        time.sleep(0.005)   # the polling period
    proc.wait(timeout=LIMIT)
    for reader in readers:
        reader.join()
    return (proc.returncode, output['out'].decode('utf-8', 'replace').splitlines(),
            output['err'].decode('utf-8', 'replace'), seen, leaks)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def walked_road(directory, out, transcript):
    """The headless road walked through the driver beside the client: the
    summary names a capture for each step (standing twice, walking, at the
    merchant, the chat line typed and said), the walking captures differ;
    the realm saw the key walk end near the merchant and the line "hello"
    on the local channel. The captures against the road's pixel model: the
    town at the start (sky and clouds, grass and road, a house, a tree, the
    fence, the water, the figure with its legs apart and its head, the
    sword, the shield and the helm the realm equipped it with), the
    figure's legs move between walking captures 10 presents apart (or,
    when those span whole steps, the next pair 7 apart) and its arms
    between the two standing ones (the idle sequence), each figure taken
    at its own place; its shadow keeps the
    share of the ground's colour the sun's light row gives and nowhere
    darkens the ground below 40 %; the terrain's baked shadows show at the
    ambient light's share of the ground's colour right of the houses (east,
    where the bake shades), and the ground left of them and beside the
    figure's feet, which the bake lights, at the palette's."""
    steps = {}
    for line in out:
        m = re.match(r'^  ([^:]+(?:: [a-z ]+)?): (\S+\.png) \(present \d+\)$', line)
        if m:
            steps[m.group(1)] = m.group(2)
    wanted = ['entered, standing', 'standing (idle)', 'standing (idle) 2', 'walking 1', 'walking 2', 'at the merchant',
              'chat: hello typed', 'chat: hello said']
    check(all(w in steps and os.path.isfile(steps[w]) for w in wanted),
          'the summary names a capture for every step of the walk: %r' % out[-16:])
    walking = [steps[k] for k in sorted(steps) if k.startswith('walking ')]
    check(len(set(read(p) for p in walking)) == len(walking) >= 2,
          'the walking captures are distinct: %r' % walking)
    report = [line for line in transcript if re.match(r'^game \d+ report ', line)]
    merchant = world.merchant_at()
    check(len(report) >= 1, 'the realm saw the key walk\'s end: %r' % transcript[-10:])
    if report:
        x, y = (float(v) for v in report[-1].split()[3:5])
        check(math.hypot(x - merchant[0], y - merchant[1]) < 250,
              'the walk ends at the merchant %r: %r' % (merchant, report[-1]))
    check(any(re.match(r'^game \d+ chat 3 hello$', line) for line in transcript),
          'the realm received "hello" on the local channel: %r' % transcript[-10:])
    if not all(w in steps for w in wanted):
        return
    town = road_pixels.compare_town(steps['entered, standing'])
    check(not town, 'the town shows at its palette colours at the road\'s start: %r' % town)
    # Walking 2 and 3 come 10 and 7 presents after the capture before: at a
    # frame rate whose 10 presents span whole steps, the other pair shows it.
    legs = max(road_pixels.limbs_moved(steps[a], steps[b], road_pixels.LEG_ROWS) or 0
               for a, b in (('walking 1', 'walking 2'), ('walking 2', 'walking 3')) if b in steps)
    # Three standing captures: one pair shows the idle sequence move even when
    # a loaded machine stretched the other gap to a whole loop.
    arms = max(road_pixels.limbs_moved(steps[a], steps[b], road_pixels.ARM_ROWS) or 0
               for a, b in (('entered, standing', 'standing (idle)'), ('standing (idle)', 'standing (idle) 2'),
                            ('entered, standing', 'standing (idle) 2')) if a in steps and b in steps)
    box = road_pixels.figure_box(road_pixels.load(steps['walking 1']), road_pixels.palette_colour(('model', 'own')))
    area = (box[2] - box[0]) * (box[3] - box[1]) if box else 0
    check(legs is not None and legs >= 0.01 * area * (road_pixels.LEG_ROWS[1] - road_pixels.LEG_ROWS[0]),
          'walking: the figure\'s legs move between captures %d presents apart (%r of %d)' % (10, legs, area))
    check(arms is not None and arms >= 0.01 * area * (road_pixels.ARM_ROWS[1] - road_pixels.ARM_ROWS[0]),
          'standing: the idle sequence moves the figure\'s arms (%r of %d)' % (arms, area))
    keep = road_pixels.shadow_keep()
    shaded, deep = road_pixels.shadow_pixels(steps['entered, standing'])
    check(min(keep) >= 0.4 and shaded >= 50 and deep == 0,
          'the character\'s shadow keeps %r of the ground (%d pixels; %d darker than 40 %%)' % (keep, shaded, deep))
    # The terrain's baked shadows: the bake leaves the ground around the
    # spawn and west of each house lit and shades the ground east of it;
    # the capture shows them at the look's colours: in shade right of every
    # house in view (its shadow lies beside it on the screen whether its
    # east wall faces the camera or not), lit left of those that stand left
    # of the figure (right of it a house's west side is hidden by the
    # fence), and lit beside the figure's feet.
    bake = baked_shade_misses()
    check(not bake, 'the bake lights the spawn and the ground west of every house and shades east of it: %r' % bake)
    ground = road_pixels.baked_shade(steps['entered, standing'])
    houses = ground['houses'] if ground else []
    check(houses and any(h['left'] for h in houses) and
          all(h['east'][0] >= 0.75 * h['east'][1] for h in houses) and
          all(h['west'][0] >= 0.75 * h['west'][1] for h in houses if h['left']) and
          ground['beside'][1] == 0 and ground['beside'][0] >= 0.9 * ground['beside'][2],
          'the ground shows the bake\'s shade (%r of its colour) east of the houses and lies lit west of them and '
          'beside the figure\'s feet: %r' % (road_pixels.shade_keep(), ground))


# The ground around the spawn the figure stands on at the road's start.
SPAWN_CLEAR = 300.0


def baked_shade_misses():
    """The points where the realm's bake (world.shadow_at) disagrees with
    the town's plan: the ground within SPAWN_CLEAR of the spawn lit, the
    ground just east of each house's walls (on its middle line) shaded and
    just west of them lit."""
    misses = []
    angles = np.linspace(0.0, 2 * math.pi, 64, endpoint=False)
    radii = np.linspace(0.0, SPAWN_CLEAR, 8)
    sx, sy = world.MAP['spawn']
    x = (sx + np.outer(radii, np.cos(angles))).ravel()
    y = (sy + np.outer(radii, np.sin(angles))).ravel()
    if world.shadow_at(x, y).any():
        misses.append(('spawn', world.MAP['spawn']))
    walls = next(half for part, _, half in world.PROP_SHAPES['house'] if part == 'wall')
    for p in world.MAP['props']:
        if p['model'] == 'house':
            hx = walls[1] if p['facing'] % 128 == 64 else walls[0]
            for side, want in ((1.0, True), (-1.0, False)):
                point = (p['at'][0] + side * (hx + 40.0), p['at'][1])
                if world.shadow_at(np.array([point[0]]), np.array([point[1]]))[0] != want:
                    misses.append(('east of a house' if want else 'west of a house', point))
    return misses


def start_realm(directory, *extra):
    proc = subprocess.Popen([sys.executable, os.path.join(REALM, 'realm.py'), 'serve', directory] + list(extra),
                            stdout=subprocess.PIPE, text=True, start_new_session=True)
    lines = [proc.stdout.readline().strip() for _ in range(3)]
    return proc, lines[2]


# KV_ROAD_KEEP=DIR keeps the runs' folders (captures, session logs,
# transcripts) in DIR for a look after the run.
keep = os.environ.get('KV_ROAD_KEEP')
if keep:
    shutil.rmtree(keep, ignore_errors=True)
    os.makedirs(keep)
with (contextlib.nullcontext(keep) if keep else tempfile.TemporaryDirectory()) as tmp:
    # The writers' outputs are shared with the build's other realm tests
    # when it names a cache (they are keyed by their inputs).
    cache = os.environ.get('KV_REALM_CACHE') or os.path.join(tmp, 'cache')

    # ---- Bad options --------------------------------------------------------------------------------
    for args in (['--size', '800'], ['--size', '0x600'], ['--frames', '0'], ['--frames'], ['--bogus'],
                 ['--no-realm', '--fresh']):
        code, out, err = launch(os.path.join(tmp, 'bad'), cache, *args)
        check(code == 2 and 'realm run:' in err, 'options %r: exit 2 with a message (got %d)' % (args, code))
    check(not os.path.exists(os.path.join(tmp, 'bad', 'realm')), 'bad options start no realm')

    # ---- A headless run with its own realm --------------------------------------------------------------
    run_dir = os.path.join(tmp, 'run')
    code, out, err = launch(run_dir, cache, '--headless', '--no-login', '--size', '800x600', '--frames', '30')
    check(code == 0, 'the client ends with exit code 0 (got %s): %s' % (code, err[-500:]))
    check('client exit code 0' in out and 'session log: %s' % os.path.join(run_dir, 'session.log') in out,
          'the exit code and the session log are printed: %r' % out[-6:])
    check(any(line.startswith('captures: %s' % os.path.join(run_dir, 'captures')) for line in out),
          'the summary names the capture folder: %r' % out[-10:])
    check(any(line.startswith('demo account: demo@realm.test') for line in out), 'the demo account is printed')
    check(os.path.getsize(os.path.join(run_dir, 'session.log')) > 0, 'the session log is written')
    transcript = read(os.path.join(run_dir, 'realm', 'transcript.txt')).decode().splitlines()
    check(any(line.startswith('file info') for line in transcript), 'the client reached the realm\'s file server')
    check(transcript and transcript[-1] == 'end', 'the realm has stopped: %r' % transcript[-3:])
    prefs = os.path.join(tmp, 'prefs')
    subprocess.run([os.path.join(TOOLS, 'kvarc'), 'extract', os.path.join(run_dir, 'app', 'Kv.dat'), '0x3', prefs],
                   check=True, capture_output=True)
    lines = read(prefs)[2:].decode('utf-16-le').split('\r\n')
    check('WindowSizeX=800' in lines and 'WindowSizeY=600' in lines and 'LastDevice=1' in lines,
          'the size is in the run\'s preferences: %r' % lines)

    # ---- The demo account's switches: logged in at once, the character played --------------------------------
    # (The frames count from the map's entry once the client enters it; until
    # then from the start, so a slow start has room to log in and play.)
    login_dir = os.path.join(tmp, 'login')
    password = world.ACCOUNTS[0]['password'].encode()
    code, out, err, seen, leaks = launch_watched(login_dir, cache, password, '--headless', '--frames', '600')
    check(code == 0, 'the logged-in client ends with exit code 0 (got %s): %s' % (code, err[-500:]))
    check(len(seen) >= 1 and all(b'-email' in line for line in seen),
          'the client\'s command line was read while it started: %r' % seen)
    check(not leaks, 'no command line holds the password: %d reads did, the first %r' % (len(leaks), leaks[:1]))
    transcript_path = os.path.join(login_dir, 'realm', 'transcript.txt')
    check(os.stat(transcript_path).st_mode & 0o777 == 0o600, 'the realm\'s transcript is 0600')
    check(any(line.startswith('  logged in: login ') for line in out), 'the summary names the login: %r' % out[-8:])
    transcript = read(os.path.join(login_dir, 'realm', 'transcript.txt')).decode().splitlines()
    logins = [line for line in transcript if line.startswith('login ') and ' msg 4 ' in line]
    check(len(logins) == 1 and '"demo@realm.test", "Aria Demo"' in logins[0],
          'one login with the switches\' account and character: %r' % logins)
    check(len(logins) == 1 and json.loads(logins[0].split(' ', 4)[4])[1:3] == ['hidden', 'hidden'],
          'the login\'s nonce and proof are not in the transcript: %r' % logins)
    check(any(line.endswith(' loggedin demo@realm.test') for line in transcript), 'the realm accepted the login')
    check(not any(line.startswith('login ') and ' msg 13 ' in line for line in transcript),
          'the client did not log out: %r' % transcript[-10:])
    # The character selection was created with the account's characters.
    log = read(os.path.join(login_dir, 'session.log')).decode('utf-8', 'replace')
    check(re.search(r'UiChSelect: [1-9][0-9]* characters in [0-9]+ slots', log) is not None,
          'the character selection was created with the characters: %s' % log[-800:])
    # The selection chose the character the switches name and played it.
    played = [line for line in transcript if re.match(r'^game \d+ preamble ', line)]
    check(len(played) == 1 and not any(re.match(r'^game \d+ creation$', line) for line in transcript),
          'the client plays the named character (its game\'s preamble, no creation): %r' % played)
    check(any(re.match(r'^game \d+ entered \d+$', line) for line in transcript),
          'the client enters the character\'s map: %r' % transcript[-10:])
    check(any(line.startswith('  map entered: game ') for line in out), 'the summary names the map\'s entry: %r' % out[-8:])
    walked_road(login_dir, out, transcript)

    # ---- --no-realm: the user's hosts and switches only ------------------------------------------------------
    own_dir = os.path.join(tmp, 'own')
    os.makedirs(own_dir)
    os.symlink(os.path.join(run_dir, 'content', 'store'), os.path.join(own_dir, 'store'))
    own, hosts = start_realm(own_dir, '--idle', '600')
    try:
        env = dict(os.environ, KV_HOSTS=hosts)
        solo = os.path.join(tmp, 'solo')
        code, out, err = launch(solo, cache, '--no-realm', '--headless', '--frames', '30', '--',
                                '-authsrv', '127.0.0.9:1', env=env)
        check(code == 0, '--no-realm: exit code 0 (got %s): %s' % (code, err[-500:]))
        check(not os.path.exists(os.path.join(solo, 'realm')), '--no-realm starts no server')
        log = read(os.path.join(solo, 'session.log')).decode('utf-8', 'replace')
        check('AuthSrv (127.0.0.9:1)' in log, 'the switch reaches the client: %s' % log[-800:])
        own_lines = read(os.path.join(own_dir, 'transcript.txt')).decode().splitlines()
        check(any(line.startswith('file info') for line in own_lines), 'the client used the user\'s KV_HOSTS')
    finally:
        with open(os.path.join(own_dir, 'stop'), 'w'):
            pass
        own.communicate(timeout=LIMIT)

    # ---- A realm whose launcher is killed stops ----------------------------------------------------------------
    orphan_dir = os.path.join(tmp, 'orphan')
    os.makedirs(orphan_dir)
    # The realm writes to the test's pipe; the launcher standing in for
    # realm.py run only waits.
    parent = subprocess.Popen([sys.executable, '-c', '''
import os, subprocess, sys
subprocess.Popen([sys.executable, sys.argv[1], "serve", sys.argv[2], "--idle", "600", "--parent", str(os.getpid())],
                 start_new_session=True)
sys.stdin.read()
''', os.path.join(REALM, 'realm.py'), orphan_dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    started = [parent.stdout.readline() for _ in range(3)]
    check(all(started), 'the orphan realm starts: %r' % started)
    parent.send_signal(signal.SIGKILL)
    parent.wait()
    rest = parent.stdout.read().split()   # until the realm closes its output
    check(rest[-1:] == ['end'], 'the realm stops when its launcher is killed: %r' % rest[-3:])
    transcript = read(os.path.join(orphan_dir, 'transcript.txt')).decode().splitlines()
    check('parent gone' in transcript, 'the realm noted why it stopped: %r' % transcript[-3:])

if failures:
    print('%d failure(s)' % len(failures))
    sys.exit(1)
print('ok')
