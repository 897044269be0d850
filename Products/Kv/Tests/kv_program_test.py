#!/usr/bin/env python3
"""The built client run as a user runs it, in a private home folder.

  - a plain start through the launcher (Tools/Realm/realm.py run, as
    scripts/run.sh makes it): the registered copy, after its start-up update
    found the same build on the realm's file server, creates the interface on
    the headless device and shows the login screen (its last captured frame
    matches login_pixels.py's model); asked to end by the desktop (SIGTERM
    closes the game window) it ends with code 0, and its session log
    (written to the standard error stream at exit) names each area that is
    not built yet, and nothing else claims to be missing;
  - "-exit" ends before anything is created: one log line, no user folder;
  - "-diag" writes its report into the user's folder and hands it to the
    desktop's opener;
  - a command line with errors gives the parser's message and code 2.

The client is copied into the private folder first, so it writes nothing
beside the build. The desktop opener is a script of the test that records
its argument; the diagnostic's server names point at the loopback address.

usage: kv_program_test.py KV KVARC KVCMP KVIMG
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'TestSupport'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvcheck import check, failures, finish  # noqa: E402
import login_pixels  # noqa: E402

KV, KVARC, KVCMP, KVIMG = sys.argv[1:5]
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..')

# What the log says of each area a plain start reaches before it is built
# (docs/placeholders.md). Building an area removes its line here.
NOT_BUILT = []
# Frames the plain start draws before it is asked to end.
SHOWN_FRAMES = 3
# The names the sessions and the network diagnostic look up (as given and
# fully qualified): all point at the loopback address, so no run asks the
# network's resolver.
HOSTS = ["www1.veyranth.net", "auth1.veyranth.net", "auth2.veyranth.net"] + \
    ["file%d.veyranth.net" % n for n in range(1, 13)]
# Sanitizer settings pass through to the client.
# The sanitizers' options, the rasteriser's thread count and the GL
# driver's shader cache (a private home starts with an empty one) pass on.
PASSED = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LP_NUM_THREADS", "MESA_SHADER_CACHE_DIR")
# The writers' outputs are shared with the build's other realm tests when it
# names a cache (they are keyed by their inputs); else the launcher's own.
CACHE = os.environ.get("KV_REALM_CACHE")
# Longest a run may take before the test gives up on it.
RUN_LIMIT = int(os.environ.get('KV_RUN_LIMIT', 300))



def starting_line(line):
    return line.startswith("Kavrenth (Kv) build ") and line.endswith(" starting")


with tempfile.TemporaryDirectory(prefix="kv-program-") as root:
    def folder(*parts):
        path = os.path.join(root, *parts)
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    app = folder("app")
    kv = os.path.join(app, "Kv")
    shutil.copy2(KV, kv)
    bin_dir = folder("bin")
    opened = os.path.join(root, "opened.txt")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" > "%s.part" && mv "%s.part" "%s"\n' % (opened, opened, opened))
    os.chmod(opener, stat.S_IRWXU)

    def fresh_home(name):
        """A new private home; returns (environment, home)."""
        home = folder(name, "home")
        env = {k: os.environ[k] for k in PASSED if k in os.environ}
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": folder(name, "home", ".config"),
            "XDG_DATA_HOME": folder(name, "home", ".local", "share"),
            "XDG_CACHE_HOME": folder(name, "home", ".cache"),
            "XDG_RUNTIME_DIR": folder(name, "runtime"),
            "TMPDIR": folder(name, "tmp"),
            "PATH": bin_dir + ":/usr/sbin:/usr/bin:/sbin:/bin",
            "KV_HOSTS": ";".join("%s%s=127.0.0.1" % (h, dot) for h in HOSTS for dot in ("", ".")),
            "LANG": "C.UTF-8",
        })
        return env, home

    def run(name, *args):
        env, home = fresh_home(name)
        with subprocess.Popen([kv, *args], env=env, cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as process:
            try:
                _, stderr = process.communicate(timeout=RUN_LIMIT)
            except subprocess.TimeoutExpired:
                process.kill()
                _, stderr = process.communicate()
                check(False, "%s %s: still running after %d s" % (name, " ".join(args), RUN_LIMIT))
                print(stderr.decode("utf-8", "replace"))
                return None, [], home
        lines = stderr.decode("utf-8", "replace").splitlines()
        # The headless dialog stand-in reports its answers, the graphics
        # stand-in the OpenGL it draws with, the sound stand-in (and the
        # system's sound libraries) a missing sound card; they are no log lines.
        log = [line for line in lines if not line.startswith(("[Dialog]", "[Gfx]", "[Audio]", "ALSA lib", "AL lib"))]
        return process.returncode, log, home

    def user_folder(home):
        return os.path.join(home, "Documents", "Kavrenth")

    # A plain start, as scripts/run.sh makes it: the launcher assembles the
    # realm's content, starts the realm and runs a registered copy of the
    # client headless at its login screen, then closes its window (SIGTERM)
    # after a few frames and stops the realm.
    plain = os.path.join(root, "plain")
    launcher = subprocess.run(
        ["/usr/bin/python3", os.path.join(SOURCE, "Tools", "Realm", "realm.py"), "run", "--dir", plain,
         "--tools", os.path.dirname(KVARC), "--kv", KV, "--cache", CACHE or os.path.join(plain, "cache"),
         "--headless", "--no-login", "--size", "1024x768",
         "--capture-every", "10", "--frames", str(10 * SHOWN_FRAMES)],
        capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=4 * RUN_LIMIT,
        env=dict({k: os.environ[k] for k in PASSED + ("PATH",) if k in os.environ}, LP_NUM_THREADS="1"))
    with open(os.path.join(plain, "session.log"), "rb") as f:
        lines = f.read().decode("utf-8", "replace").splitlines()
    log = [line for line in lines if not line.startswith(("[Dialog]", "[Gfx]", "[Audio]", "ALSA lib", "AL lib"))]
    with open(os.path.join(plain, "realm", "transcript.txt"), encoding="utf-8") as f:
        transcript = f.read().splitlines()
    check(launcher.returncode == 0 and "client exit code 0" in launcher.stdout,
          "plain start: exit code %d: %s" % (launcher.returncode, launcher.stdout[-300:] + launcher.stderr[-300:]))
    check(bool(log) and starting_line(log[0]), "plain start: first line %r" % log[:1])
    check("MainInit: no user interface, quitting" not in log, "plain start: no interface was made")
    # The login screen: the last frame captured shows it (login_pixels.py).
    shots = os.path.join(plain, "captures")
    frames = sorted(os.listdir(shots)) if os.path.isdir(shots) else []
    if check(len(frames) >= SHOWN_FRAMES, "plain start: %d frames captured" % len(frames)):
        missed = login_pixels.compare(os.path.join(shots, frames[-1]))
        check(not missed, "plain start: the last frame shows the login screen: %r" % missed)
    for area, line in NOT_BUILT:
        check(log.count(line) == 1, "plain start: the %s logged once (%r)" % (area, line))
    expected = {line for _, line in NOT_BUILT}
    for line in log:
        if "not available yet" in line or "placeholder" in line:
            check(line in expected, "plain start: unexpected area line %r" % line)
    # Beside the program: the data archive, and the patch copy the start
    # empties (the self-patch's start leaves it with no bytes).
    app_dir = os.path.join(plain, "app")
    check(sorted(os.listdir(app_dir)) == ["Kv", "Kv.dat", "Kv.tmp"],
          "plain start: wrote beside the program: %s" % os.listdir(app_dir))
    tmp = os.path.join(app_dir, "Kv.tmp")
    check(not os.path.exists(tmp) or os.path.getsize(tmp) == 0, "plain start: the patch copy is not empty")
    # The start-up update asked the realm's file server and found the same build.
    check(any(line.startswith("FcSrv: file server ") and " is current" in line for line in log),
          "plain start: the file server was not reached")
    check(any(line.startswith("file info") for line in transcript), "plain start: no server information sent")
    check(transcript[-1:] == ["end"], "plain start: the realm stopped: %r" % transcript[-3:])
    if failures:
        print("\n".join(log))

    # -exit: nothing is created.
    code, log, home = run("exit", "-exit")
    check(code == 0, "-exit: exit code %d" % code)
    check(len(log) == 1 and starting_line(log[0]), "-exit: log %r" % log)
    check(not os.path.exists(user_folder(home)), "-exit: the user folder was made")

    # -diag: the report in the user's folder, handed to the opener.
    code, log, home = run("diag", "-diag")
    check(code == 0, "-diag: exit code %d" % code)
    report = os.path.join(user_folder(home), "NetworkDiag.log")
    if check(os.path.isfile(report), "-diag: no report at %s" % report):
        with open(report, encoding="utf-8", errors="replace") as f:
            text = f.read()
        check(text.startswith("Veyranth diagnostic utility ["), "-diag: report head %r" % text[:40])
        for section in ("Gathering adapter settings", "Checking server connectivity", "Result"):
            check("= " + section in text, "-diag: report section %r" % section)
        check("Test complete" in text, "-diag: report end")
    # The opener runs detached: wait until it has recorded its argument.
    deadline = time.monotonic() + RUN_LIMIT
    while not os.path.exists(opened) and time.monotonic() < deadline:
        time.sleep(0.05)
    if check(os.path.exists(opened), "-diag: the report was not opened"):
        with open(opened) as f:
            check(f.read().strip() == report, "-diag: opened something else")

    # Command lines with errors: the parser's message, then code 2; nothing
    # is created.
    for args, message in ((["-bogus"], "Invalid argument: bogus"),
                          (["-fps=fast"], "Argument fps invalid value: fast"),
                          (["-exit", "stray"], "Too many arguments: stray")):
        code, log, home = run("bad", *args)
        check(code == 2, "%s: exit code %d" % (args, code))
        check(log[1:] == [message, "Main: the command line is not valid (see above), quitting"],
              "%s: log %r" % (args, log))
        check(not os.path.exists(user_folder(home)), "%s: the user folder was made" % args)
        shutil.rmtree(os.path.join(root, "bad"))

finish()
