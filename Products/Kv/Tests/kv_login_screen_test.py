#!/usr/bin/env python3
"""The first milestone end to end: the built client, run by the launcher
(realm.py run) against the local realm, shows the login screen.

  - headless, without the demo account's switches: within the bound a
    capture shows the login screen at the colours of the pixel model
    (login_pixels.py: the dialog's border and centre, both edits, the title,
    the bottom bar and the pre-game scene behind them); the session log's
    first line of the client is the build's starting line, the interface
    names nothing of its own as missing; SIGINT to the launcher then closes
    the client first (exit code 0, its file connection closed) and the realm
    after it, and the summary names the login screen's capture;
  - a client killed with SIGKILL still leaves no realm process behind;
  - on a desktop (an Xvfb of the test's own, when Xvfb and xdotool are
    installed): the client opens one window titled "Kavrenth" (xdotool finds
    it) whose captures match the same model; closing it as the desktop's
    close button does (WM_DELETE_WINDOW) ends the client with exit code 0,
    and the realm's processes and ports are gone soon after.

Every wait is on a condition (a capture that matches, a line of the
launcher, a process's end) and bounded only so that a fault cannot hang the
test.

usage: kv_login_screen_test.py TOOLS_DIR KV
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'TestSupport'))
sys.path.insert(0, HERE)
from kvcheck import check, finish  # noqa: E402
import kvwatch  # noqa: E402
import login_pixels  # noqa: E402

TOOLS, KV = sys.argv[1:3]
REALM = os.path.join(ROOT, 'Tools', 'Realm', 'realm.py')
SIZE = (1024, 768)
# Bounds only a fault reaches (a sanitized client on a loaded machine is slow).
LIMIT = 900
STOP_LIMIT = 60
# The lines a client of the interface's own areas would log if one of them
# were still a stand-in, and the shell's line when no interface was made.
MISSING_UI = re.compile(r'^(Ui|UiRoot|UiGame|UiPregame|Act[A-Za-z]*|Fr[A-Za-z]*): .*not available yet')
NO_UI = 'MainInit: no user interface, quitting'
# Lines of the desktop stand-ins and of the sound libraries, not the client's log.
NOT_THE_CLIENT = re.compile(r'^(\[[A-Za-z]+\] |ALSA lib |AL lib: )')


class Launcher:
    """realm.py run in its own process, its output read as it comes."""

    def __init__(self, directory, cache, *args, env=None):
        self.dir = directory
        command = [sys.executable, REALM, 'run', '--dir', directory, '--cache', cache, '--tools', TOOLS, '--kv', KV,
                   '--size', '%dx%d' % SIZE] + list(args)
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     stdin=subprocess.DEVNULL, env=env, start_new_session=True)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.rstrip('\n'))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def client_pid(self):
        """The client's process id once the launcher started it."""
        with self.changed:
            self.changed.wait_for(lambda: any(l.startswith('client started') for l in self.lines)
                                  or self.proc.poll() is not None, timeout=LIMIT)
            for line in self.lines:
                m = re.match(r'client started \(pid (\d+)\)', line)
                if m:
                    return int(m.group(1))
        return None

    def finish(self, limit=LIMIT):
        try:
            self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.reader.join(timeout=STOP_LIMIT)
        return self.proc.returncode, self.lines, self.proc.stderr.read()


def matching_capture(directory, pid, limit=LIMIT):
    """The first capture of the run that the model accepts, waiting while
    the client (pid) runs: each capture is compared once, when the next one
    is written or the client has ended; the last misses when none matched."""
    folder = os.path.join(directory, 'captures')
    seen = set()
    found = {'path': None, 'last': []}

    def compared():
        running = alive(pid)
        names = sorted(n for n in os.listdir(folder) if n.endswith('.png')) if os.path.isdir(folder) else []
        # The newest complete file first: a login screen shows on all later frames.
        for name in reversed(names[:-1] if running else names):
            if name in seen:
                continue
            seen.add(name)
            path = os.path.join(folder, name)
            try:
                missed = login_pixels.compare(path)
            except (OSError, ValueError, SyntaxError):
                continue    # a file still being written
            if not missed:
                found['path'] = path
                return True
            found['last'] = missed
            break
        return not running

    kvwatch.wait_for(compared, limit, folder=folder, pids=[pid])
    return found['path'], found['last']


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie of the launcher's counts as ended.
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().split(')')[-1].split()[0] != 'Z'
    except OSError:
        return False


def processes_of(directory):
    """Processes whose command line names the run's folder (client, realm)."""
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % entry, 'rb') as f:
                words = f.read().decode('utf-8', 'replace').split('\0')
        except OSError:
            continue
        if any(directory in w for w in words) and alive(int(entry)):
            found.append((int(entry), ' '.join(words)[:120]))
    return found


def realm_ports(directory):
    try:
        with open(os.path.join(directory, 'realm', 'realm.json')) as f:
            text = f.read()
    except OSError:
        return []
    return [(a, int(p)) for a, p in re.findall(r'"(\d+\.\d+\.\d+\.\d+):(\d+)"', text)]


def port_open(address):
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(address) == 0


def transcript(directory):
    try:
        with open(os.path.join(directory, 'realm', 'transcript.txt'), encoding='utf-8') as f:
            return f.read().splitlines()
    except OSError:
        return []


def client_log(directory):
    with open(os.path.join(directory, 'session.log'), 'rb') as f:
        return [l for l in f.read().decode('utf-8', 'replace').splitlines() if not NOT_THE_CLIENT.match(l)]


def check_realm_gone(directory, ports, what):
    check(kvwatch.wait_for(lambda: not processes_of(directory), STOP_LIMIT,
                           pids=[p for p, _ in processes_of(directory)]),
          '%s: no process of the run is left: %r' % (what, processes_of(directory)))
    check(transcript(directory)[-1:] == ['end'], '%s: the realm has stopped: %r' % (what, transcript(directory)[-3:]))
    check(ports and not any(port_open(p) for p in ports), '%s: the realm\'s ports are closed: %r' % (what, ports))


def close_window(display, window):
    """What a desktop's close button does: WM_DELETE_WINDOW in a
    WM_PROTOCOLS client message to the window."""
    x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                    ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                    ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    event = ClientMessage()
    event.type = 33     # ClientMessage
    event.window = window
    event.message_type = x11.XInternAtom(dpy, b'WM_PROTOCOLS', 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(dpy, b'WM_DELETE_WINDOW', 0)
    event.data[1] = 0   # CurrentTime
    sent = x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)) != 0
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
    return sent


def xdotool(display, *args):
    r = subprocess.run(['xdotool'] + list(args), capture_output=True, text=True, timeout=STOP_LIMIT,
                       env=dict(os.environ, DISPLAY=display))
    return r.stdout.split()


def start_xvfb():
    """An Xvfb on a display number it picks itself; (process, ':N')."""
    read, write = os.pipe()
    proc = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b''
    with os.fdopen(read, 'rb') as f:
        while not number.endswith(b'\n'):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    return proc, ':' + number.decode().strip()


def headless_run(tmp, cache):
    directory = os.path.join(tmp, 'headless')
    run = Launcher(directory, cache, '--headless', '--no-login', '--capture-every', '5', '--frames', '1000000')
    pid = run.client_pid()
    check(pid is not None, 'headless: the client starts')
    path, missed = matching_capture(directory, pid) if pid is not None else (None, [])
    check(path is not None, 'headless: a capture shows the login screen (last misses: %r)' % (missed,))
    ports = realm_ports(directory)
    # The launcher's interrupt: the client closes first, then the realm.
    os.killpg(run.proc.pid, signal.SIGINT)
    code, out, err = run.finish()
    check(code == 0, 'headless: the launcher ends with the client\'s code 0 (got %s): %s' % (code, err[-400:]))
    check('client exit code 0' in out, 'headless: the client ended with code 0: %r' % out[-8:])
    summary = [l for l in out if l.strip().startswith('login screen:')]
    shown = summary[0].split(':', 1)[1].strip() if summary else ''
    check(shown and os.path.isfile(shown), 'headless: the summary names the login screen\'s capture: %r' % summary)
    lines = transcript(directory)
    check('file close 0 0' in lines and lines.index('file close 0 0') < len(lines) - 1,
          'headless: the client closed its file connection before the realm stopped: %r' % lines[-4:])
    check_realm_gone(directory, ports, 'headless')
    log = client_log(directory)
    check(log[:1] and re.match(r'^\S.* build \d+ starting$', log[0]),
          'headless: the client\'s first line is the build\'s starting line: %r' % log[:2])
    check(not [l for l in log if MISSING_UI.match(l)] and NO_UI not in log,
          'headless: the interface names nothing of its own as missing: %r' % [l for l in log if MISSING_UI.match(l)])


def killed_client(tmp, cache):
    directory = os.path.join(tmp, 'killed')
    run = Launcher(directory, cache, '--headless', '--no-login', '--capture-every', '5', '--frames', '1000000')
    pid = run.client_pid()
    check(pid is not None, 'killed: the client starts')
    folder = os.path.join(directory, 'captures')
    check(kvwatch.wait_for(lambda: len(os.listdir(folder)) >= 2 or not alive(pid), LIMIT, folder=folder, pids=[pid])
          and len(os.listdir(folder)) >= 2,
          'killed: the client draws frames')
    ports = realm_ports(directory)
    os.kill(pid, signal.SIGKILL)
    code, out, _ = run.finish()
    check('client exit code -9' in out and code == 1, 'killed: the launcher reports the kill (%s): %r' % (code, out[-4:]))
    check_realm_gone(directory, ports, 'killed')


def desktop_run(tmp, cache):
    if not (shutil.which('Xvfb') and shutil.which('xdotool') and ctypes.util.find_library('X11')):
        print('desktop: Xvfb, xdotool or libX11 missing: skipped')
        return
    xvfb, display = start_xvfb()
    try:
        directory = os.path.join(tmp, 'desktop')
        env = dict(os.environ, DISPLAY=display)
        env.pop('WAYLAND_DISPLAY', None)
        run = Launcher(directory, cache, '--no-login', '--capture-every', '5', env=env)
        pid = run.client_pid()
        check(pid is not None, 'desktop: the client starts')
        path, missed = matching_capture(directory, pid) if pid is not None else (None, [])
        check(path is not None, 'desktop: a capture shows the login screen (last misses: %r)' % (missed,))
        windows = xdotool(display, 'search', '--name', '^Kavrenth$')
        check(len(windows) == 1, 'desktop: one window titled "Kavrenth": %r' % windows)
        ports = realm_ports(directory)
        check(windows and close_window(display, int(windows[0])), 'desktop: the close is sent')
        code, out, err = run.finish()
        check(code == 0 and 'client exit code 0' in out,
              'desktop: closing the window ends the client with code 0 (%s): %r %s' % (code, out[-4:], err[-300:]))
        check_realm_gone(directory, ports, 'desktop')
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=STOP_LIMIT)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        # The writers' outputs are shared with the build's other realm
        # tests when it names a cache (they are keyed by their inputs).
        cache = os.environ.get('KV_REALM_CACHE') or os.path.join(tmp, 'cache')
        headless_run(tmp, cache)
        killed_client(tmp, cache)
        desktop_run(tmp, cache)
    finish()


if __name__ == '__main__':
    main()
