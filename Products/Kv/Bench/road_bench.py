#!/usr/bin/env python3
"""The client's benchmark in the busy town: frame rate, processor time by
subsystem, memory and start-up, each beside floors measured in the same run.
Never a test: it prints figures and exits 0 when every run completed.

    road_bench.py [--build DIR] [--agents N] [--size WxH] [--warmup N]
                  [--frames N] [--idle SECONDS] [--starts N] [--gpu]
                  [--keep DIR] [--only RUNS]

DIR is the benchmark build (default build/bench: KV_BENCH=ON, optimised, no
sanitizers), with Kv, kv_drive (its measuring hooks), kvarc, kvimg, kvcmp
and host_gfx_bench built:

    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON \
          -DKV_TESTS=OFF -DKV_SANITIZE=OFF -DKV_UNITY_LIBS=ON -DKV_WERROR=OFF \
          -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
    ninja -C build/bench Kv kv_drive kvarc kvimg kvcmp host_gfx_bench

(KV_WERROR off: g++ 12 at -O3 warns inside inlined standard library
copies (-Wrestrict, -Wstringop-overflow) where -O2 does not.)

(any KV_BENCH build runs it; a sanitized one gives its own, larger,
figures). LP_NUM_THREADS is 8 unless set. --gpu runs the
clients on the desktop's window device (a display must be present); the
device floor stays the headless device's.

--only takes a comma-separated list of the runs below to make (floor, busy,
plain, idle, start); the others are skipped.

Runs, in this order:
  1. The device floor: host_gfx_bench's clear-present-1024 (the Host device
     clearing and presenting at 1024 x 768, nothing drawn).
  2. The login-screen floor: kv_drive at its login screen (no switches):
     frames per second over --frames / 3 presents after a warm-up.
  3. The busy town (realm.py run --drive --busy N), then the same run over
     the map without its town (--plain-map), whose frame rate is printed
     beside the town's: the demo account's
     switches play its character into the map, --warmup frames, then
     --frames measured frames. From kv_drive's stats: the present times
     (frames per second: mean, median, 1 % low), the main context's
     processor time per frame by subsystem (the handlers of network event
     30, of the tick and of the frame without the device's Present, the
     Present, the other events, the steps outside their handlers), the
     engine's counters per frame; from /proc: the process's other threads,
     the process's processor time, VmRSS and VmHWM after the warm-up and at
     the end.
  4. The idle logged-in client: the Release Kv logged in by its switches
     (the launcher walks it through kv_drive, the same client with its
     measuring hooks, when the build has one), standing in the quiet map
     for --idle seconds: VmHWM, VmRSS, and the resident memory by kind of
     mapping (/proc/PID/smaps). Twice: a first start with an empty shader
     cache (llvmpipe compiles every shader, and LLVM keeps what it
     allocated for that) and a second start on the cache the first left,
     as a user's later starts find it.
  5. Start to login screen: the Release Kv started --starts times on its
     login screen, every frame captured; from the exec (the process's start
     time) to the first capture that the login screen's model
     (login_pixels.py) accepts; the median.

Figures only; the targets stand in the closing note, not here.
"""
import json
import os
import queue
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True


def use_python_with_numpy():
    """The pixel models need numpy and PIL: when this interpreter lacks them
    (a user's own python3 first on the PATH), run again under Debian's, as
    the tests do; else say what to install."""
    try:
        import numpy  # noqa: F401
        import PIL  # noqa: F401
        return
    except ImportError:
        pass
    debian = '/usr/bin/python3'
    if (os.access(debian, os.X_OK) and os.path.realpath(sys.executable) != os.path.realpath(debian) and
            subprocess.run([debian, '-c', 'import numpy, PIL'], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL).returncode == 0):
        os.execv(debian, [debian, os.path.abspath(__file__)] + sys.argv[1:])
    sys.exit('road_bench.py: this python3 has no numpy or PIL: install python3-numpy and python3-pil '
             '(scripts/deps.sh does), or run it with a python3 that has both')


use_python_with_numpy()
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Tests'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'Realm'))
import login_pixels  # noqa: E402
import world  # noqa: E402

REALM = os.path.join(ROOT, 'Tools', 'Realm', 'realm.py')
# Bounds only a hung client reaches.
LIMIT = 900
TICK = os.sysconf('SC_CLK_TCK')
RUNS = ('floor', 'busy', 'plain', 'idle', 'start')


class Options:
    def __init__(self, argv):
        self.build = os.path.join(ROOT, 'build', 'bench')
        self.agents, self.size, self.warmup, self.frames = 300, (1024, 768), 300, 3000
        self.idle, self.starts, self.gpu, self.keep = 60, 5, False, None
        self.only = set(RUNS)
        args = list(argv)
        while args:
            a = args.pop(0)
            if a == '--gpu':
                self.gpu = True
            elif a in ('--build', '--keep') and args:
                setattr(self, a[2:], os.path.abspath(args.pop(0)))
            elif a == '--only' and args:
                self.only = set(args.pop(0).split(','))
                if not self.only <= set(RUNS):
                    raise SystemExit(__doc__)
            elif a == '--size' and args:
                w, _, h = args.pop(0).partition('x')
                self.size = (int(w), int(h))
            elif a in ('--agents', '--warmup', '--frames', '--idle', '--starts') and args:
                setattr(self, a[2:], int(args.pop(0)))
            else:
                raise SystemExit(__doc__)
        self.kv = os.path.join(self.build, 'Products', 'Kv', 'Kv')
        self.drive = os.path.join(self.build, 'Products', 'Kv', 'kv_drive')
        self.tools = os.path.join(self.build, 'Tools')
        # The folders' benchmark programs stand at the build's top.
        self.gfx_bench = os.path.join(self.build, 'host_gfx_bench')
        self.cache = os.path.join(self.build, 'realm-cache')


def env(o):
    e = dict(os.environ)
    e.setdefault('LP_NUM_THREADS', '8')
    for k in ('ASAN_OPTIONS', 'GALLIVM_PERF'):
        e.pop(k, None)
    if not o.gpu:
        for k in ('DISPLAY', 'WAYLAND_DISPLAY'):
            e.pop(k, None)
    return e


# /proc ---------------------------------------------------------------------------------------------------

def proc_times(pid):
    """{tid: processor seconds} of the process's live threads, and the
    process's own total (its dead threads included)."""
    threads = {}
    for tid in os.listdir('/proc/%d/task' % pid):
        try:
            with open('/proc/%d/task/%s/stat' % (pid, tid)) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        threads[int(tid)] = (int(fields[11]) + int(fields[12])) / TICK
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return threads, (int(fields[11]) + int(fields[12])) / TICK


def memory(pid):
    """(VmRSS, VmHWM) in MiB."""
    values = {}
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            key, _, rest = line.partition(':')
            if key in ('VmRSS', 'VmHWM'):
                values[key] = int(rest.split()[0]) / 1024.0
    return values.get('VmRSS', 0.0), values.get('VmHWM', 0.0)


# Mappings of the GL stack: Mesa's drivers and loaders, LLVM (llvmpipe's
# code generator) and the GL dispatch libraries.
GL_STACK = re.compile(r'/(libLLVM|libgallium|[^/]*_dri\.so|libGL|libEGL|libGLX|libglapi|libgbm|libdrm|libepoxy|'
                      r'libvulkan|libxshmfence|libelf|libz3|libsensors)[^/]*$')


def memory_split(pid):
    """The process's resident memory (MiB) by kind of mapping, from
    /proc/PID/smaps: 'ours' (the program's own file, the main thread's heap
    and the stacks), 'gl' (the GL stack's files and the executable anonymous
    pages that hold llvmpipe's compiled shaders), 'libraries' (every other
    file), 'arenas' (the malloc arenas of the other threads: 64 MiB-aligned
    anonymous heaps; the worker that steps the game and draws holds the
    game's data there beside what Mesa and LLVM allocate on that thread) and
    'blocks' (other anonymous mappings: large allocations such as llvmpipe's
    textures and frame buffers, the device's vertex ring, the sound mixer)."""
    split = dict(ours=0.0, gl=0.0, libraries=0.0, arenas=0.0, blocks=0.0)
    program = os.path.realpath('/proc/%d/exe' % pid)   # the launcher runs a copy of the client
    kind = None
    with open('/proc/%d/smaps' % pid) as f:
        for line in f:
            fields = line.split()
            if re.match(r'^[0-9a-f]+-[0-9a-f]+$', fields[0]):
                start = int(fields[0].split('-')[0], 16)
                perms = fields[1]
                path = fields[5] if len(fields) > 5 else ''
                if path in ('[heap]', '[stack]') or (path and os.path.realpath(path) == program):
                    kind = 'ours'
                elif path.startswith('['):
                    kind = 'libraries'   # vdso, vvar
                elif path:
                    kind = 'gl' if GL_STACK.search(path) else 'libraries'
                elif 'x' in perms:
                    kind = 'gl'
                elif start % (64 << 20) == 0:
                    kind = 'arenas'
                else:
                    kind = 'blocks'
            elif fields[0] == 'Rss:' and kind:
                split[kind] += int(fields[1]) / 1024.0
    return split


def load_average():
    """The 1-minute load average: the machine's other work beside every figure."""
    with open('/proc/loadavg') as f:
        return f.read().split()[0]


def start_seconds(pid):
    """When the process started, in seconds since boot."""
    with open('/proc/%d/stat' % pid) as f:
        return int(f.read().rsplit(')', 1)[1].split()[19]) / TICK


def uptime_of(wall):
    """A wall-clock time as seconds since boot."""
    with open('/proc/uptime') as f:
        now_up = float(f.read().split()[0])
    return now_up - (time.time() - wall)


# The launcher ---------------------------------------------------------------------------------------------

def launcher(o, directory, options, switches=(), drive=True, extra_env=None):
    command = [sys.executable, REALM, 'run', '--dir', directory, '--cache', o.cache, '--tools', o.tools,
               '--kv', o.drive if drive else o.kv, '--size', '%dx%d' % o.size] + list(options)
    if not o.gpu:
        command.append('--headless')
    if drive:
        command.append('--drive')
    if switches:
        command += ['--'] + list(switches)
    os.makedirs(directory, exist_ok=True)
    err = open(os.path.join(directory, 'launcher.txt'), 'w')
    proc = subprocess.Popen(command, stdin=subprocess.PIPE if drive else subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=err if drive else subprocess.STDOUT, text=True,
                            env=dict(env(o), **(extra_env or {})), start_new_session=True)
    return proc, err


def client_pid(lines_source):
    for line in lines_source:
        m = re.search(r'client started \(pid (\d+)\)', line)
        if m:
            return int(m.group(1))
    return None


class Driver:
    """kv_drive under the launcher: commands and answers, the realm's control."""

    def __init__(self, o, directory, options, switches=()):
        self.dir = directory
        self.proc, self.err = launcher(o, directory, options, switches)
        self.answers = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            self.answers.put(line.rstrip('\n'))
        self.answers.put(None)

    def ask(self, command):
        self.proc.stdin.write(command + '\n')
        self.proc.stdin.flush()
        answer = self.answers.get(timeout=LIMIT)
        if answer is None:
            raise RuntimeError('the driver ended at %r' % command)
        return answer

    def present(self, n):
        answer = self.ask('present %d' % n)
        if not answer.startswith('presents '):
            raise RuntimeError('present %d: %r' % (n, answer))

    def stats(self):
        words = self.ask('stats').split()
        if words[:1] != ['stats']:
            raise RuntimeError('stats: %r (a KV_BENCH build?)' % ' '.join(words[:8]))
        out = {}
        for name, value in zip(words[1::2], words[2::2]):
            if name == 'intervals_us':
                out[name] = [] if value == '-' else [int(v) for v in value.split(',')]
            elif name == 'step_threads':
                out[name] = [] if value == '-' else [int(v) for v in value.split(',')]
            else:
                out[name] = int(value)
        return out

    def pid(self):
        with open(os.path.join(self.dir, 'launcher.txt')) as f:
            return client_pid(f)

    def realm(self, request):
        import socket
        with open(os.path.join(self.dir, 'realm', 'realm.json')) as f:
            port = json.load(f)['control']
        # Every request carries the realm's token (its 0600 file).
        with open(os.path.join(self.dir, 'realm', 'control.token')) as f:
            request = dict(request, token=f.read().strip())
        with socket.create_connection(('127.0.0.1', port), timeout=LIMIT + 30) as s:
            s.sendall((json.dumps(request) + '\n').encode())
            data = b''
            while not data.endswith(b'\n.\n') and data != b'.\n':
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return data.decode('utf-8', 'replace').splitlines()[:-1]

    def close(self):
        try:
            self.ask('close')
            self.proc.stdin.close()
        except (OSError, RuntimeError, queue.Empty):
            pass
        try:
            code = self.proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            code = self.proc.wait()
        self.err.close()
        return code


# The runs ---------------------------------------------------------------------------------------------------

def device_floor(o):
    """Frames per second of the headless device clearing and presenting."""
    r = subprocess.run([o.gfx_bench, '--benchmark_filter=ClearPresent1024', '--benchmark_format=json',
                        '--benchmark_min_time=2'], capture_output=True, text=True, env=env(o), timeout=LIMIT)
    if r.returncode != 0:
        raise RuntimeError('host_gfx_bench: %s' % r.stderr.strip()[-400:])
    runs = json.loads(r.stdout)['benchmarks']
    return runs[0]['fps']


def fps_figures(intervals_us):
    """(mean, median, 1 % low) frames per second from present intervals."""
    seconds = [max(i, 1) / 1e6 for i in intervals_us]
    mean = len(seconds) / sum(seconds)
    median = 1.0 / statistics.median(seconds)
    slowest = sorted(seconds, reverse=True)[:max(1, len(seconds) // 100)]
    low = len(slowest) / sum(slowest)
    return mean, median, low


def login_floor(o, directory):
    """Frames per second of kv_drive on its login screen."""
    d = Driver(o, directory, [])
    try:
        d.present(o.warmup)
        d.stats()
        d.present(max(100, o.frames // 3))
        return fps_figures(d.stats()['intervals_us'])
    finally:
        d.close()


def busy_town(o, directory, plain=False):
    """The busy town's run; plain: over the map without its town (the
    launcher's --plain-map)."""
    a = world.ACCOUNTS[0]
    switches = ['-email', a['name'], '-password', a['password'], '-character', a['characters'][0]['name']]
    # The stream runs through the measured frames at the least.
    d = Driver(o, directory, ['--busy', str(o.agents), '--busy-time', '180', '--seed', '3'] +
               (['--plain-map'] if plain else []), switches)
    out = {}
    try:
        d.present(1)
        entered = d.realm({'cmd': 'wait', 'prefix': 'game ', 'count': 1, 'timeout': 600})
        count = 1
        while not any(re.match(r'^game \d+ entered ', l) for l in entered):
            if entered == ['error timeout']:
                raise RuntimeError('the client did not enter the map')
            count = len(entered) + 1
            entered = d.realm({'cmd': 'wait', 'prefix': 'game ', 'count': count, 'timeout': 600})
        pid = d.pid()
        d.present(o.warmup)
        out['rss_warm'], out['hwm_warm'] = memory(pid)
        d.stats()
        threads0, total0 = proc_times(pid)
        d.present(o.frames)
        s = d.stats()
        threads1, total1 = proc_times(pid)
        out['rss_end'], out['hwm_end'] = memory(pid)
        out['stats'] = s
        out['process'] = total1 - total0
        steppers = set(s.get('step_threads', []))
        out['step_threads_proc'] = sum(threads1.get(t, 0) - threads0.get(t, 0) for t in steppers)
        out['other_threads'] = sum(v - threads0.get(t, 0) for t, v in threads1.items() if t not in steppers)
        out['dead_threads'] = out['process'] - out['step_threads_proc'] - out['other_threads']
    finally:
        out['code'] = d.close()
    return out


def idle_client(o, directory, shader_cache):
    """VmRSS, VmHWM and the resident split of the Release Kv standing in
    the quiet map, with Mesa's shader cache in `shader_cache`."""
    proc, err = launcher(o, directory, ['--frames', '1000000000', '--capture-every', '1000000000'], drive=False,
                         extra_env={'MESA_SHADER_CACHE_DIR': shader_cache})
    pid = None
    try:
        for line in proc.stdout:
            m = re.search(r'client started \(pid (\d+)\)', line)
            if m:
                pid = int(m.group(1))
                break
        threading.Thread(target=lambda: proc.stdout.read(), daemon=True).start()
        transcript = os.path.join(directory, 'realm', 'transcript.txt')
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            with open(transcript, encoding='utf-8') as f:
                if re.search(r'^game \d+ entered ', f.read(), re.M):
                    break
            time.sleep(0.5)
        else:
            raise RuntimeError('the idle client did not enter the map')
        time.sleep(o.idle)
        rss, hwm = memory(pid)
        split = memory_split(pid)
    finally:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    return rss, hwm, split


def start_up(o, directory):
    """Seconds from the exec of the Release Kv to its first present that
    shows the login screen, for each start."""
    times = []
    for k in range(o.starts):
        proc, err = launcher(o, directory, ['--no-login', '--capture-every', '1', '--frames', '90'], drive=False)
        started = None
        for line in proc.stdout:
            m = re.search(r'client started \(pid (\d+)\)', line)
            if m:
                started = start_seconds(int(m.group(1)))
                break
        proc.stdout.read()
        proc.wait(timeout=LIMIT)
        folder = os.path.join(directory, 'captures')
        shots = sorted(n for n in os.listdir(folder) if n.startswith('frame-') and n.endswith('.png'))
        first = next((os.path.join(folder, n) for n in shots if not login_pixels.compare(os.path.join(folder, n))),
                     None)
        if started is None or first is None:
            raise RuntimeError('start %d: no capture matched the login screen' % (k + 1))
        times.append(uptime_of(os.path.getmtime(first)) - started)
    return times


def report_busy(o, b, floor, login_mean):
    """Prints the busy town's figures; its mean frames per second, None when
    the client failed."""
    s = b['stats']
    frames = max(1, s['frames'])
    mean, median, low = fps_figures(s['intervals_us'])
    print('busy town: %d frames in %.1f s wall; load %s' % (s['frames'], s['wall_ns'] / 1e9, load_average()))
    print('  frames per second: mean %.1f, median %.1f, 1%% low %.1f' % (mean, median, low))
    if floor:
        print('  ratio to the device floor: %.3f; to the login-screen floor: %.3f' % (mean / floor, mean / login_mean))
    ms = lambda ns: ns / 1e6 / frames  # noqa: E731
    parts = [
        ('network and game state (event 30, %d events)' % s['network_events'], ms(s['network_ns'])),
        ('world update (tick handlers)', ms(s['tick_ns'])),
        ('interface step and drawing (frame handlers, without the Present)',
         ms(s['frame_ns'] - s['present_cpu_ns'])),
        ('device present', ms(s['present_cpu_ns'])),
        ('other events\' handlers', ms(s['other_ns'])),
        ('the steps outside their handlers',
         ms(s['step_ns'] - s['network_ns'] - s['tick_ns'] - s['frame_ns'] - s['other_ns'])),
        ('the process\'s other threads (/proc)', b['other_threads'] * 1000.0 / frames),
    ]
    print('  processor time per frame by subsystem:')
    for name, value in parts:
        print('    %-70s %8.3f ms' % (name, value))
    total = sum(v for _, v in parts)
    measured = b['process'] * 1000.0 / frames
    print('    %-70s %8.3f ms' % ('sum', total))
    print('    %-70s %8.3f ms' % ('measured processor time of the process (/proc)', measured))
    print('    %-70s %8.3f ms' % ('wall time', s['wall_ns'] / 1e6 / frames))
    print('    %-70s %8.3f ms' % ('the stepping threads outside the steps (/proc, not in the sum)',
                                  (b['step_threads_proc'] * 1e9 - s['step_ns']) / 1e6 / frames))
    print('    sum against measured: %+.1f %%' % ((total - measured) * 100.0 / measured if measured else 0.0))
    print('  engine counters per frame: %.1f draws, %.0f triangles, %.1f models, %.0f texture bytes'
          % (s['draws'] / frames, s['triangles'] / frames, s['models'] / frames, s['texture_bytes'] / frames))
    print('  memory: VmRSS %.1f MiB after the warm-up, %.1f MiB at the end (drift %+.1f %%); VmHWM %.1f MiB'
          % (b['rss_warm'], b['rss_end'], (b['rss_end'] - b['rss_warm']) * 100.0 / b['rss_warm'], b['hwm_end']))
    print('  the client\'s exit code: %s' % b['code'])
    return mean if b['code'] == 0 else None


def main(argv):
    o = Options(argv[1:])
    if o.gpu and not (os.environ.get('DISPLAY') or os.environ.get('WAYLAND_DISPLAY')):
        print('--gpu needs a display', file=sys.stderr)
        return 2
    for path in (o.kv, o.drive, o.gfx_bench, os.path.join(o.tools, 'kvarc')):
        if not os.access(path, os.X_OK):
            print('road_bench: %s is not built' % path, file=sys.stderr)
            return 1
    tmp = o.keep or tempfile.mkdtemp(prefix='road-bench-')
    device = 'the desktop window device' if o.gpu else 'the headless device'
    print('road_bench: %s, %dx%d, LP_NUM_THREADS=%s, %d agents, %d warm-up and %d measured frames; load %s'
          % (device, o.size[0], o.size[1], env(o)['LP_NUM_THREADS'], o.agents, o.warmup, o.frames, load_average()))
    codes = []
    floor = login_mean = mean = None
    if 'floor' in o.only:
        floor = device_floor(o)
        print('floor, headless device clearing and presenting 1024x768: %.1f frames/s' % floor)
        login_mean, login_median, login_low = login_floor(o, os.path.join(tmp, 'login'))
        print('floor, client idle on its login screen: %.1f frames/s (median %.1f, 1%% low %.1f)'
              % (login_mean, login_median, login_low))
    if 'busy' in o.only:
        mean = report_busy(o, busy_town(o, os.path.join(tmp, 'busy')), floor, login_mean)
        codes.append(mean is not None)
    if 'plain' in o.only:
        # The same run over the map without its town: its frame rate beside
        # the town's.
        p = busy_town(o, os.path.join(tmp, 'plain'), plain=True)
        pmean, pmedian, plow = fps_figures(p['stats']['intervals_us'])
        print('busy town over the plain map (no town: flat ground, no props, water, clouds or sound sources):')
        print('  frames per second: mean %.1f, median %.1f, 1%% low %.1f%s'
              % (pmean, pmedian, plow, '; the town\'s mean is %.3f of it' % (mean / pmean) if mean else ''))
        print('  the client\'s exit code: %s' % p['code'])
        codes.append(p['code'] == 0)
    if 'idle' in o.only:
        shader_cache = os.path.join(tmp, 'idle-shader-cache')
        shutil.rmtree(shader_cache, ignore_errors=True)
        for run, start in (('idle-first', 'first start, empty shader cache'),
                           ('idle-second', 'second start, on the first one\'s shader cache')):
            rss, hwm, split = idle_client(o, os.path.join(tmp, run), shader_cache)
            print('idle logged-in client (%s; %d s in the quiet map; load %s): VmRSS %.1f MiB, VmHWM %.1f MiB'
                  % (start, o.idle, load_average(), rss, hwm))
            print('  resident by mapping (smaps): ours %.1f MiB (the program, the main thread\'s heap, stacks); '
                  'the GL stack %.1f MiB (its libraries, compiled shaders); other shared libraries %.1f MiB; '
                  'other threads\' arenas %.1f MiB (the game\'s worker: our data with Mesa\'s and LLVM\'s); '
                  'large anonymous blocks %.1f MiB (llvmpipe\'s textures, the device\'s rings, OpenAL\'s mixer, '
                  'ours)' % (split['ours'], split['gl'], split['libraries'], split['arenas'], split['blocks']))
    if 'start' in o.only:
        starts = start_up(o, os.path.join(tmp, 'start'))
        print('start to login screen: median %.3f s of %d runs (%s s); load %s'
              % (statistics.median(starts), len(starts), ', '.join('%.3f' % t for t in starts), load_average()))
    if not o.keep:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0 if all(codes) else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
