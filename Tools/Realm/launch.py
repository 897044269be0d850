"""realm.py run: the built client against the local realm, on the user's
desktop or headless.

    python3 realm.py run [--dir DIR] [--headless] [--no-login] [--no-realm] [--fresh] [--size WxH]
                         [--frames N] [--capture-every N] [--tools TOOLS] [--kv KV] [--cache CACHE]
                         [--drive] [--busy N] [--busy-time SECONDS] [--seed S] [--fuzz N]
                         [--plain-map] [-- CLIENT SWITCHES]

DIR (default build/realm) holds everything of a run; nothing of the user's
own home is written:
  DIR/content   the realm's content (realm.py content, cached in CACHE,
                DIR/cache by default)
  DIR/realm     the servers' folder (transcript.txt, realm.json)
  DIR/app       a copy of the client beside its archive Kv.dat
  DIR/home      the client's private home; the copy in DIR/app is
                registered there as the installed client
  DIR/session.log  what the client wrote to its standard error (the session
                log, written when it ends)
  DIR/captures  the headless run's captured frames

The realm's host table goes to the client as KV_HOSTS. From the user's
environment only what the desktop needs passes: DISPLAY, WAYLAND_DISPLAY,
XAUTHORITY (the user's ~/.Xauthority when unset and present),
XDG_RUNTIME_DIR (the sound server), and the sanitizers' and the software
renderer's settings (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS,
LP_NUM_THREADS) for tests.

--headless (also when neither DISPLAY nor WAYLAND_DISPLAY is set): no
window; KV_HEADLESS=1, every Nth frame captured (--capture-every, 30 by
default) and the demo account's -email, password and -character given,
which log in at once and play that character into its map (not with
--no-login: the client stays at its login screen). When the test driver
kv_drive stands beside the client, that road runs through it instead
(walk_road): in the map the character stands, walks the road to the
merchant and says hello in the chat, each step captured into DIR/captures
and named in the summary.

A password, the demo account's or a "-password VALUE" among the client
switches, never goes on the client's command line (every user can read a
process's arguments): it goes through a pipe the client inherits, named by
KV_SECRET_FD, which the client reads once at its start. --frames N (600 by default) presented frames after
the map is entered, or after the client's start while it does not enter
one, the client is asked to close (SIGTERM, which closes its window as the
desktop's close button does). Then the summary: each step of the road the
realm saw with the capture nearest to it.

--no-realm: no server; the client runs from DIR/app with the archive kept
between runs (the first run copies the content's), against the servers its
host names resolve to (or the user's own KV_HOSTS), with the switches given.
--fresh: the run's archive holds file 3 (the local preferences) only, and
the client fills it by its own download from the realm.
--size WxH: the window size, written into the local preferences of the
run's copy of the archive.
On a desktop, --capture-every N captures every Nth frame into DIR/captures
as well (and prints the summary), and --frames N closes the client after N
frames as a headless run does; without them the client runs until its
window is closed.

--drive: the program given by --kv (by default kv_drive beside the default
client) is the test driver that runs the client and takes its commands on
standard input (Products/Kv/Tests/Drive). It runs in place of the client,
in the same folder, home and host table, with the launcher's own standard
input and output: the caller writes the commands and reads the answers on
the pipes it gave the launcher, whose own lines go to standard error. No
account switches are given (the caller logs in through the input), and
frames are captured and counted only with --capture-every or --frames.

--busy N, --busy-time SECONDS, --seed S: the realm's busy town (realm.py
serve --busy): N walking agents and, after the entry, the busy stream over
that many seconds (DIR/realm/busy-model.txt, busy-icons.txt).
--plain-map: the map without its town (flat ground, no props, water,
clouds or sound sources), which the benchmark measures beside the town.
--fuzz N: the realm's game server plays a hostile server (realm.py serve
--fuzz): after the entry, N hostile messages of seed S
(DIR/realm/fuzz-stream.txt).

SIGINT and SIGTERM to the launcher close the client first (one SIGTERM),
then the realm; the realm also stops by itself when the launcher is gone.
Exit code: the client's (1 when it could not be started; 2 for bad options).
"""
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Tests'))
sys.path.insert(0, HERE)

import content  # noqa: E402
import world  # noqa: E402

PASSED = ('DISPLAY', 'WAYLAND_DISPLAY', 'XAUTHORITY', 'XDG_RUNTIME_DIR', 'ASAN_OPTIONS', 'UBSAN_OPTIONS',
          'LSAN_OPTIONS', 'LP_NUM_THREADS', 'MESA_SHADER_CACHE_DIR')
# How long the client may take to end after it was asked to close, and the
# realm after it was told to stop, before they are killed.
CLOSE_LIMIT = 120
PREFS_FILE = 3
# The steps of the road the summary reports: (transcript words, what).
ROAD = ((('login', 'loggedin'), 'logged in'), (('game', 'preamble'), 'character played'),
        (('game', 'entered'), 'map entered'), (('game', 'chat'), 'chat'))


class Options:
    def __init__(self):
        self.dir = os.path.join(ROOT, 'build', 'realm')
        self.headless = False
        self.no_realm = False
        self.fresh = False
        self.size = None
        self.frames = 600
        self.capture_every = 30
        self.tools = os.path.join(ROOT, 'build', 'release', 'Tools')
        self.kv = os.path.join(ROOT, 'build', 'release', 'Products', 'Kv', 'Kv')
        self.cache = None
        self.no_login = False
        self.drive = False
        self.busy = 0
        self.busy_time = 60
        self.seed = 1
        self.fuzz = 0
        self.switches = []
        # On a desktop, captures and the close after N frames only when asked.
        self.capturing = False
        self.counting = False
        # The headless road walked through the test driver (walk_road).
        self.walk = False
        # The map without its town (the benchmark's comparison).
        self.plain_map = False


def parse(args):
    o = Options()
    args = list(args)
    while args:
        a = args.pop(0)
        if a == '--':
            o.switches = args
            break
        if a in ('--headless', '--no-login', '--no-realm', '--fresh', '--drive', '--plain-map'):
            setattr(o, a[2:].replace('-', '_'), True)
            continue
        if a not in ('--dir', '--size', '--frames', '--capture-every', '--tools', '--kv', '--cache', '--busy',
                     '--busy-time', '--seed', '--fuzz') or not args:
            raise ValueError('unknown option or missing value: %s' % a)
        value = args.pop(0)
        if a == '--size':
            w, _, h = value.partition('x')
            if not (w.isdigit() and h.isdigit() and 0 < int(w) <= 16384 and 0 < int(h) <= 16384):
                raise ValueError('--size takes WIDTHxHEIGHT: %s' % value)
            o.size = (int(w), int(h))
        elif a in ('--frames', '--capture-every'):
            if not value.isdigit() or int(value) < 1:
                raise ValueError('%s takes a positive number: %s' % (a, value))
            setattr(o, a[2:].replace('-', '_'), int(value))
            if a == '--frames':
                o.counting = True
            o.capturing = True
        elif a in ('--busy', '--busy-time', '--seed', '--fuzz'):
            limit = {'--busy': 5000, '--fuzz': 1000000}.get(a)
            if not value.isdigit() or (limit is not None and int(value) > limit):
                raise ValueError('%s takes a number%s: %s' % (a, ' of 0-%d' % limit if limit else '', value))
            setattr(o, a[2:].replace('-', '_'), int(value))
        else:
            setattr(o, a[2:], os.path.abspath(value))
    if not (os.environ.get('DISPLAY') or os.environ.get('WAYLAND_DISPLAY')):
        o.headless = True
    if o.headless and not o.drive:
        o.capturing = o.counting = True
    if o.drive and o.kv == Options().kv:
        o.kv = os.path.join(os.path.dirname(o.kv), 'kv_drive')
    # A headless road that logs in walks through the driver beside the
    # client when there is one (scripts/run.sh builds it).
    driver = os.path.join(os.path.dirname(o.kv), 'kv_drive')
    if o.headless and not o.drive and not o.no_realm and not o.no_login and os.access(driver, os.X_OK) and \
            os.path.basename(o.kv) != 'kv_drive':
        o.walk = True
        o.kv = driver
        o.counting = False
    if o.no_realm and o.fresh:
        raise ValueError('--fresh needs the realm')
    return o


def demo_switches():
    """The demo account's switches and its password (which goes through
    the secret pipe, never among the switches)."""
    a = world.ACCOUNTS[0]
    return ['-email', a['name'], '-character', a['characters'][0]['name']], a['password']


def take_password(switches):
    """The switches without "-password VALUE" (the client's switch, any
    case, with "-" or "/"), and that value (None without one)."""
    rest, password = [], None
    args = list(switches)
    while args:
        a = args.pop(0)
        if a[:1] in ('-', '/') and a[1:].lower() == 'password' and args:
            password = args.pop(0)
            continue
        rest.append(a)
    return rest, password


def secret_pipe(env, password):
    """A pipe holding password for the client to inherit, named in env by
    KV_SECRET_FD; its read end (for pass_fds, closed by the caller once the
    client started), or None without a password."""
    if not password:
        return None
    data = password.encode('utf-8')
    read, write = os.pipe()
    try:
        if len(data) > 1023 or os.write(write, data) != len(data):   # what the client reads of it
            raise RuntimeError('the password does not fit the secret pipe')
    except Exception:
        os.close(read)
        raise
    finally:
        os.close(write)
    env['KV_SECRET_FD'] = str(read)
    return read


def kvarc(tools, *args):
    r = subprocess.run([os.path.join(tools, 'kvarc')] + list(args), capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError('kvarc %s: %s' % (args[0], r.stderr.strip()))


def set_window_size(archive, size, tools):
    """Writes WindowSizeX/Y (and the screen size) into file 3 of archive."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'prefs')
        kvarc(tools, 'extract', archive, '%#x' % PREFS_FILE, path)
        with open(path, 'rb') as f:
            data = f.read()
        text = data[2:].decode('utf-16-le') if data[:2] == b'\xff\xfe' else data.decode('utf-16-le')
        values = {'WindowSizeX': size[0], 'WindowSizeY': size[1], 'ScreenSizeX': size[0], 'ScreenSizeY': size[1]}
        lines = []
        for line in text.split('\r\n'):
            key = line.split('=', 1)[0]
            if key in values:
                line = '%s=%d' % (key, values.pop(key))
            lines.append(line)
        if lines and lines[-1] == '':
            lines.pop()
        lines += ['%s=%d' % kv for kv in values.items()]
        with open(path, 'wb') as f:
            f.write(b'\xff\xfe' + ('\r\n'.join(lines) + '\r\n').encode('utf-16-le'))
        kvarc(tools, 'delete', archive, '%#x' % PREFS_FILE)
        kvarc(tools, 'add', '-r', archive, '%#x' % PREFS_FILE, path)


def prepare_app(o, content_dir):
    """DIR/app with a copy of the client and the run's archive."""
    app = os.path.join(o.dir, 'app')
    os.makedirs(app, exist_ok=True)
    shutil.copy2(o.kv, os.path.join(app, 'Kv'))
    archive = os.path.join(app, 'Kv.dat')
    if o.no_realm:
        if not os.path.exists(archive) and content_dir is not None:
            shutil.copy2(os.path.join(content_dir, 'Kv.dat'), archive)
    elif o.fresh:
        with tempfile.TemporaryDirectory() as tmp:
            prefs = os.path.join(tmp, 'prefs')
            kvarc(o.tools, 'extract', os.path.join(content_dir, 'Kv.dat'), '%#x' % PREFS_FILE, prefs)
            if os.path.exists(archive):
                os.remove(archive)
            kvarc(o.tools, 'create', archive)
            kvarc(o.tools, 'add', '-r', archive, '%#x' % PREFS_FILE, prefs)
    else:
        shutil.copy2(os.path.join(content_dir, 'Kv.dat'), archive)
    if o.size is not None and os.path.exists(archive):
        set_window_size(archive, o.size, o.tools)
    return app


def client_env(o, home, hosts):
    from kv_file_server import register
    env = {k: os.environ[k] for k in PASSED if k in os.environ}
    if 'XAUTHORITY' not in env and 'HOME' in os.environ:
        own = os.path.join(os.environ['HOME'], '.Xauthority')
        if os.path.exists(own):
            env['XAUTHORITY'] = own
    env.update({'HOME': home, 'XDG_CONFIG_HOME': os.path.join(home, '.config'),
                'XDG_DATA_HOME': os.path.join(home, '.local', 'share'),
                'XDG_CACHE_HOME': os.path.join(home, '.cache'), 'TMPDIR': os.path.join(home, 'tmp'),
                'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'LANG': 'C.UTF-8'})
    if 'XDG_RUNTIME_DIR' not in env:
        env['XDG_RUNTIME_DIR'] = os.path.join(home, 'run')
    for key in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'TMPDIR', 'XDG_RUNTIME_DIR'):
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    if hosts is not None:
        env['KV_HOSTS'] = hosts
    elif 'KV_HOSTS' in os.environ:
        env['KV_HOSTS'] = os.environ['KV_HOSTS']
    if o.headless:
        env['KV_HEADLESS'] = '1'
    if o.capturing and not o.walk:
        env['HOST_GFX_CAPTURE'] = '%s,every=%d' % (os.path.join(o.dir, 'captures'), o.capture_every)
    return env, register


class RealmProcess:
    def __init__(self, o, content_dir):
        self.dir = os.path.join(o.dir, 'realm')
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        os.symlink(os.path.join(content_dir, 'store'), os.path.join(self.dir, 'store'))
        # Its own session: a terminal's interrupt reaches the launcher only.
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, 'realm.py'), 'serve', self.dir,
                                      '--idle', '3600', '--parent', str(os.getpid()), '--busy', str(o.busy),
                                      '--busy-time', str(o.busy_time), '--seed', str(o.seed), '--fuzz', str(o.fuzz)],
                                     stdout=subprocess.PIPE, text=True, start_new_session=True)
        lines = [self.proc.stdout.readline().strip() for _ in range(3)]
        if not lines[2]:
            self.stop()
            raise RuntimeError('the realm did not start')
        self.hosts = lines[2]

    def transcript(self):
        try:
            with open(os.path.join(self.dir, 'transcript.txt'), encoding='utf-8') as f:
                return f.read().splitlines()
        except OSError:
            return []

    def stop(self):
        with open(os.path.join(self.dir, 'stop'), 'w'):
            pass
        try:
            self.proc.communicate(timeout=CLOSE_LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()


def captured(folder):
    """{frame number: path} of the captures so far."""
    out = {}
    try:
        names = os.listdir(folder)
    except OSError:
        return out
    for n in names:
        if n.startswith('frame-') and n.endswith('.png') and n[6:-4].isdigit():
            out[int(n[6:-4])] = os.path.join(folder, n)
    return out


def step_seen(line, words):
    parts = line.split()
    return len(parts) >= 3 and parts[0] == words[0] and parts[2] == words[1]


def summary(o, realm, frames_at):
    """The headless run's report: the road's steps with the nearest capture."""
    shots = captured(os.path.join(o.dir, 'captures'))
    lines = ['captures: %s (%d frames captured)' % (os.path.join(o.dir, 'captures'), len(shots))]
    if shots:
        lines.append('  login screen: %s' % shots[min(shots)])
    transcript = realm.transcript() if realm else []
    for words, what in ROAD:
        hit = next((line for line in transcript if step_seen(line, words)), None)
        if hit is None:
            lines.append('  %s: not reached' % what)
            continue
        frame = frames_at.get(words)
        near = min(shots, key=lambda f: abs(f - frame)) if shots and frame is not None else None
        lines.append('  %s: %s%s' % (what, hit, ' (%s)' % shots[near] if near is not None else ''))
    return lines


# The headless road's walk (walk_road): the forward key (W, which the
# default key map binds to walking forward), Enter (the chat input, and
# sending its line) and the line said.
VK_FORWARD, VK_RETURN = 0x57, 0x0D
HELLO = 'hello'
# The walk stops this far short of the merchant (the road's end).
SHORT_OF_MERCHANT = 90.0
# Presents between the walk's captures, and between the two captures that
# show the limbs move (standing and walking).
WALK_EVERY = 30
PAIR = 10
WALK_GAPS = (PAIR, PAIR, 7)
# A quarter of the idle sequence (Tools/Realm/world_models.py), seconds.
IDLE_QUARTER = 0.65
# How many presents the road waits for the map's entry at most, and then
# for the map's view to show.
ENTRY_LIMIT = 20000
# Presents between the looks at the view while the road waits for it.
VIEW_EVERY = 5
# The view shows the map when this share of the band above the horizon (its
# top fifth) wears the sky's palette colour within SKY_MARGIN (the loading
# screen, fading out over the map, tints all of it) and FIGURE_PIXELS of
# its top three quarters (above the bottom panels and the chat's lines)
# wear the own character's colour within FIGURE_MARGIN (its shading): the
# figure is drawn.
SKY_SHARE = 0.05
SKY_MARGIN = 2
FIGURE_PIXELS = 20
FIGURE_MARGIN = 24


class Driver:
    """The test driver's command pipes: one command a line, one answer."""

    def __init__(self, client):
        self.client = client
        self.answers = []
        self.lock = threading.Condition()
        self.done = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.client.stdout:
            with self.lock:
                self.answers.append(line.rstrip('\n'))
                self.lock.notify_all()
        with self.lock:
            self.done = True
            self.lock.notify_all()

    def ask(self, command):
        """The answer to command ('' once the driver is gone)."""
        try:
            self.client.stdin.write(command + '\n')
            self.client.stdin.flush()
        except OSError:
            return ''
        with self.lock:
            self.lock.wait_for(lambda: self.answers or self.done, timeout=CLOSE_LIMIT)
            return self.answers.pop(0) if self.answers else ''

    def present(self, n):
        """The present count after n more presents, or None."""
        words = self.ask('present %d' % n).split()
        return int(words[1]) if len(words) == 2 and words[0] == 'presents' else None

    def key(self, vk, down=None):
        states = ('down', 'up') if down is None else (('down',) if down else ('up',))
        return all(self.ask('key %d %s' % (vk, state)) == 'ok' for state in states)


def view_shown(path):
    """Whether a capture shows the map's view: its sky at the palette's
    colour (no loading screen over it) and the own character drawn."""
    import numpy as np
    from PIL import Image
    try:
        with Image.open(path) as picture:
            image = np.asarray(picture.convert('RGB'), dtype=np.int32)
    except OSError:
        return False
    height = image.shape[0]

    def near(part, colour, margin):
        return np.max(np.abs(part - np.array(colour, dtype=np.int32)), axis=2) <= margin
    sky = image[:height // 5]
    if near(sky, world.PALETTE['env']['sky'], SKY_MARGIN).sum() < SKY_SHARE * sky.shape[0] * sky.shape[1]:
        return False
    world_band = image[:height * 3 // 4]
    return near(world_band, world.PALETTE['model']['own'], FIGURE_MARGIN).sum() >= FIGURE_PIXELS


def walk_road(driver, realm, o, asked):
    """The headless road through the driver once the demo character has
    entered the map and its view shows it (view_shown): standing (three
    captures, a quarter and an eighth of the idle sequence apart), the walk
    along the road to the merchant (the forward key held for the road's
    length at the walking speed; captures WALK_GAPS and then
    WALK_EVERY presents apart), the chat opened, "hello" typed and said,
    then presents up to --frames from the entry and the desktop's close.
    Returns [(step, capture path, present count)]."""
    folder = os.path.join(o.dir, 'captures')
    shots = []

    def capture(step):
        path = os.path.join(folder, 'step-%02d.png' % len(shots))
        words = driver.ask('capture %s' % path).split()
        if len(words) == 3 and words[0] == 'captured':
            shots.append((step, path, int(words[1])))
        return asked.is_set() or len(words) != 3

    def entered():
        return any(step_seen(line, ('game', 'entered')) for line in realm.transcript())

    waited = 0
    while not entered():
        if asked.is_set() or driver.present(10) is None or waited > ENTRY_LIMIT:
            return shots
        waited += 10
    # The realm notes the entry when it has sent the map; the client then
    # loads it, shows the view under its loading screen, which fades out
    # over seconds of its frame time, and draws the characters once their
    # models are in: a count of presents is no measure of any of that. The
    # road looks at the view every VIEW_EVERY presents until it shows the
    # map (at most ENTRY_LIMIT presents; then the capture shows what the
    # client showed instead).
    start = driver.present(1)
    if start is None:
        return shots
    look = os.path.join(folder, 'view.png')
    for _ in range(ENTRY_LIMIT // VIEW_EVERY):
        words = driver.ask('capture %s' % look).split()
        if asked.is_set() or len(words) != 3 or words[0] != 'captured':
            return shots
        if view_shown(look):
            break
        if driver.present(VIEW_EVERY) is None:
            return shots
    if os.path.exists(look):
        os.remove(look)
    if capture('entered, standing'):
        return shots
    # The second standing capture a quarter of the idle sequence later
    # (and at least PAIR presents), whatever the frame rate.
    began = time.monotonic()
    for n in range(1, 10000):
        if driver.present(1) is None:
            return shots
        if n >= PAIR and time.monotonic() - began >= IDLE_QUARTER:
            break
    if capture('standing (idle)'):
        return shots
    # A third standing capture a shorter while later: a loaded machine can
    # stretch the first gap to a whole loop of the idle sequence, and then
    # one of the other two pairs still shows the arms move.
    began = time.monotonic()
    for n in range(1, 10000):
        if driver.present(1) is None:
            return shots
        if n >= PAIR and time.monotonic() - began >= IDLE_QUARTER / 2:
            break
    if capture('standing (idle) 2'):
        return shots
    spawn, merchant = world.MAP['spawn'], world.merchant_at()
    seconds = (math.hypot(merchant[0] - spawn[0], merchant[1] - spawn[1]) - SHORT_OF_MERCHANT) / world.WALK_SPEED
    if not driver.key(VK_FORWARD, True):
        return shots
    # The key is let go once the walk's time is up, looked at after every
    # present (a slow client presents seldom); the captures come PAIR
    # presents after the start, PAIR and SEVEN more after that (two pairs,
    # so a frame rate at which PAIR presents span whole steps still shows
    # the legs move in one), then WALK_EVERY presents apart.
    # The client lets the key go at its next step, a present's time later:
    # on a slow (loaded) client that is a long way at the walking speed, so
    # the key goes half the last gap between presents early.
    began = time.monotonic()
    n, since, gap = 0, 0, 0.0
    while time.monotonic() - began + gap / 2 < seconds:
        asked_at = time.monotonic()
        if driver.present(1) is None:
            return shots
        gap = time.monotonic() - asked_at
        since += 1
        if since >= (WALK_GAPS[n] if n < len(WALK_GAPS) else WALK_EVERY):
            n, since = n + 1, 0
            if capture('walking %d' % n):
                return shots
    if not driver.key(VK_FORWARD, False) or driver.present(PAIR) is None or capture('at the merchant'):
        return shots
    if not driver.key(VK_RETURN) or driver.present(PAIR) is None:
        return shots
    for ch in HELLO:
        if not driver.key(ord(ch.upper())):
            return shots
    if driver.present(PAIR) is None or capture('chat: hello typed') or not driver.key(VK_RETURN):
        return shots
    for _ in range(100):
        if any(step_seen(line, ('game', 'chat')) for line in realm.transcript()):
            break
        if driver.present(PAIR) is None:
            return shots
    if driver.present(WALK_EVERY) is None or capture('chat: hello said'):
        return shots
    left = start + o.frames - (driver.present(1) or 0)
    if left > 0:
        driver.present(left)
    if not asked.is_set():
        asked.set()
        driver.ask('close')
    return shots


def walk_summary(o, realm, walked):
    """The walked road's report: each capture with its step, then the
    road's steps the realm saw."""
    lines = ['captures: %s (%d steps captured)' % (os.path.join(o.dir, 'captures'), len(walked))]
    lines += ['  %s: %s (present %d)' % (step, path, count) for step, path, count in walked]
    transcript = realm.transcript() if realm else []
    for words, what in ROAD + ((('game', 'keys'), 'walk began'), (('game', 'report'), 'walk ended')):
        hit = next((line for line in transcript if step_seen(line, words)), None)
        lines.append('  %s: %s' % (what, hit if hit is not None else 'not reached'))
    return lines


def run(o):
    # With --drive standard output is the driver's: the launcher's lines go
    # to standard error.
    out = sys.stderr if o.drive else sys.stdout
    os.makedirs(o.dir, exist_ok=True)
    content_dir = None
    if not o.no_realm or not os.path.exists(os.path.join(o.dir, 'app', 'Kv.dat')):
        content_dir = os.path.join(o.dir, 'content')
        os.makedirs(content_dir, exist_ok=True)
        content.assemble(content_dir, o.tools, o.cache or os.path.join(o.dir, 'cache'),
                         log=lambda line: print('content: %s' % line, flush=True, file=out), plain=o.plain_map)
    if o.capturing:
        shutil.rmtree(os.path.join(o.dir, 'captures'), ignore_errors=True)
        os.makedirs(os.path.join(o.dir, 'captures'))
    app = prepare_app(o, content_dir)
    realm = None if o.no_realm else RealmProcess(o, content_dir)
    asked = threading.Event()
    client = None

    def on_signal(signum, frame):
        # The client closes first (its window's close), then the realm.
        if client is not None and not asked.is_set():
            asked.set()
            try:
                client.send_signal(signal.SIGTERM)
            except OSError:
                pass

    previous = {s: signal.signal(s, on_signal) for s in (signal.SIGINT, signal.SIGTERM)}
    session_log = os.path.join(o.dir, 'session.log')
    frames_at = {}
    walked = []
    try:
        home = os.path.join(o.dir, 'home')
        env, register = client_env(o, home, realm.hosts if realm else None)
        register(env['XDG_CONFIG_HOME'], os.path.join(app, 'Kv'))
        login = o.headless and not o.no_realm and not o.no_login and not o.drive
        demo, demo_password = demo_switches() if login else ([], None)
        given, given_password = take_password(o.switches)
        switches = demo + given
        secret = secret_pipe(env, given_password or demo_password)
        with open(session_log, 'wb') as log:
            # The driver takes the caller's pipes; the client reads nothing.
            pipes = {'stdin': None, 'stdout': None} if o.drive else {'stdin': subprocess.DEVNULL}
            if o.walk:
                # The launcher itself drives the walk through the driver.
                pipes = {'stdin': subprocess.PIPE, 'stdout': subprocess.PIPE, 'text': True}
            try:
                client = subprocess.Popen([os.path.join(app, 'Kv')] + switches, env=env, cwd=home, stderr=log,
                                          start_new_session=True, pass_fds=(secret,) if secret is not None else (),
                                          **pipes)
            finally:
                if secret is not None:
                    os.close(secret)
            print('client started (pid %d)' % client.pid, flush=True, file=out)
            if o.walk:
                walked = walk_road(Driver(client), realm, o, asked)
                if not asked.is_set():
                    # The road stopped short (the driver's answer missing):
                    # the client closes as at the desktop's close.
                    asked.set()
                    client.send_signal(signal.SIGTERM)
            entered_at = None
            while client.poll() is None:
                if o.counting:
                    shots = captured(os.path.join(o.dir, 'captures'))
                    frame = max(shots) if shots else 0
                    for line in realm.transcript() if realm else []:
                        for words, _ in ROAD:
                            if step_seen(line, words) and words not in frames_at:
                                frames_at[words] = frame
                    entered_at = frames_at.get(('game', 'entered'), entered_at)
                    target = (entered_at if entered_at is not None else 0) + o.frames
                    if frame >= target and not asked.is_set():
                        asked.set()
                        client.send_signal(signal.SIGTERM)
                if asked.is_set():
                    try:
                        client.wait(timeout=CLOSE_LIMIT)
                    except subprocess.TimeoutExpired:
                        print('the client did not close: killed', flush=True, file=out)
                        client.kill()
                        client.wait()
                    break
                time.sleep(0.1)
        code = client.returncode
    finally:
        if client is not None and client.poll() is None:
            client.kill()
            client.wait()
        if realm is not None:
            realm.stop()
        for s, h in previous.items():
            signal.signal(s, h)
    if o.walk:
        for line in walk_summary(o, realm, walked):
            print(line, file=out)
    elif o.capturing:
        for line in summary(o, realm, frames_at):
            print(line, file=out)
    a = world.ACCOUNTS[0]
    print('client exit code %s' % code, file=out)
    print('session log: %s' % session_log, file=out)
    if not o.no_realm:
        print('demo account: %s, password "%s", character "%s"' % (a['name'], a['password'],
                                                                  a['characters'][0]['name']), file=out)
    return code if code is not None and code >= 0 else 1


def main(args):
    try:
        o = parse(args)
    except ValueError as e:
        print('realm run: %s' % e, file=sys.stderr)
        print(__doc__, file=sys.stderr)
        return 2
    for path in (o.kv, os.path.join(o.tools, 'kvarc')):
        if not os.access(path, os.X_OK):
            print('realm run: %s is not built' % path, file=sys.stderr)
            return 1
    try:
        return run(o)
    except (content.ContentError, RuntimeError, OSError) as e:
        print('realm run: %s' % e, file=sys.stderr)
        return 1
