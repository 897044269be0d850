#!/usr/bin/env python3
"""The built client run as a user runs it, in a private home folder.

  - a plain start of the registered copy, after its start-up update found
    the same build on the file server, creates the interface on the headless
    device and shows the login screen (its frames, captured by the graphics
    stand-in, hold the login dialog's, the title's and the bottom bar's art);
    asked to end by the desktop (SIGTERM closes the game window) it ends with
    code 0, and its session log (written to the standard error stream at
    exit) names each area that is not built yet, and nothing else claims to
    be missing;
  - "-exit" ends before anything is created: one log line, no user folder;
  - "-diag" writes its report into the user's folder and hands it to the
    desktop's opener;
  - a command line with errors gives the parser's message and code 2.

The client is copied into the private folder first, so it writes nothing
beside the build. The desktop opener is a script of the test that records
its argument; the diagnostic's server names point at the loopback address.
The plain start runs its start-up update against the content tests' file
server on loopback (Content/Tests/file_server.py), which announces the
same build with a tiny dependency list; the server listens on a port the
system chooses, and the client reads it from the profile in its data
archive ("Kv.dat" beside the program, made here with kvarc, holding the
interface's content packed by Tools/UiPack.py). The graphics stand-in
reports a card of a known vendor (HOST_GFX_PROFILE), so the video-card
check asks nothing.

usage: kv_program_test.py KV KVARC KVCMP KVIMG
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'TestSupport'))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvcheck import check, failures, finish  # noqa: E402
from kv_file_server import FileServer, make_archive, make_store, register  # noqa: E402

KV, KVARC, KVCMP, KVIMG = sys.argv[1:5]
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..')

# What the log says of each area a plain start reaches before it is built
# (docs/placeholders.md). Building an area removes its line here.
NOT_BUILT = [
    ("window contexts", "UiContext: the window contexts are not available yet"),
    ("game-state modules",
     "CliContext: game-state modules not available yet; CiCliContextCreate and the others create no context"),
    ("models", "Model: models not available yet"),
    ("avatar shadows", "AvShadow: avatar shadows not available yet"),
    ("impostors", "Model: impostor module not available yet"),
    ("model view", "Model: view, clock and composite pass not available yet"),
    ("model instances", "Model: model instances not available yet"),
    ("instance queries", "Model: instance queries are not available yet; nothing is set or found"),
]
# The login screen's art as Tools/UiContent/art.json draws it: the login
# dialog's border, the title and the bottom bar; a frame showing the login
# screen holds at least this many pixels of each.
LOGIN_ART = {"dialog border": (0x8c, 0x74, 0x50), "title": (0xd8, 0xb0, 0x60), "bottom bar": (0x50, 0x70, 0xb0)}
LOGIN_PIXELS = 2000
# Frames the plain start draws before it is asked to end.
SHOWN_FRAMES = 3
# The names the sessions and the network diagnostic look up (as given and
# fully qualified): all point at the loopback address, so no run asks the
# network's resolver.
HOSTS = ["www1.veyranth.net", "auth1.veyranth.net", "auth2.veyranth.net"] + \
    ["file%d.veyranth.net" % n for n in range(1, 13)]
# The build's root FileId: a server announcing it announces the same build.
SAME_BUILD = 378473
# Sanitizer settings pass through to the client.
PASSED = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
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

    def run(name, *args, installed=False, captures=None):
        env, home = fresh_home(name)
        if installed:
            # The copy is registered as the installed program (the user
            # scope of the Host's registry, in the private home).
            register(env["XDG_CONFIG_HOME"], kv)
        if captures is not None:
            # The interface runs headless; every tenth frame is captured,
            # and once a few were drawn the desktop asks the client to end.
            env.update({"KV_HEADLESS": "1", "HOST_GFX_PROFILE": "chip-intel-gma950", "LP_NUM_THREADS": "1",
                        "HOST_GFX_CAPTURE": captures + ",every=10"})
        with subprocess.Popen([kv, *args], env=env, cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as process:
            if captures is not None:
                deadline = time.monotonic() + RUN_LIMIT
                while process.poll() is None and time.monotonic() < deadline and \
                        len(os.listdir(captures)) < SHOWN_FRAMES:
                    time.sleep(0.1)
                if process.poll() is None:
                    process.send_signal(signal.SIGTERM)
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

    # The file server: the same build, a dependency list of one file that
    # no manifest names, on a port the system picks.
    desc = {"seed": 1, "deplist": 131073, "files": [{"file": 131074, "base": 131074, "size": 64, "raw": True}]}
    store = make_store(KVCMP, folder("store"), desc)
    config = {"store": store, "print": False,
              "instances": [{"host": "127.0.0.1", "ports": [0], "info": {"root": SAME_BUILD, "deplist": 131073}}]}
    server = FileServer(root, config)
    try:
        port = server.port()
        # The interface's content, then the profile naming the server's port.
        archive = os.path.join(app, "Kv.dat")
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "Tools", "UiPack.py"), "--archive", archive,
                        "--kvarc", KVARC, "--kvimg", KVIMG], check=True)
        make_archive(KVARC, os.path.join(root, "profile.dat"), root, port)
        subprocess.run([KVARC, "add", archive, "1", os.path.join(root, "profile.ini")], check=True)

        # A plain start.
        shots = folder("plain", "captures")
        code, log, home = run("plain", installed=True, captures=shots)
        transcript = server.ask({"cmd": "transcript"})
        if failures:
            print("\n".join(transcript[-40:]))
    finally:
        server.stop(RUN_LIMIT)
    check(code == 0, "plain start: exit code %d" % code)
    check(bool(log) and starting_line(log[0]), "plain start: first line %r" % log[:1])
    check("MainInit: no user interface, quitting" not in log, "plain start: no interface was made")
    # The login screen: the last frames captured show its art.
    frames = sorted(os.listdir(shots))
    if check(len(frames) >= SHOWN_FRAMES, "plain start: %d frames captured" % len(frames)):
        script = ("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                  "counts = {}\nfor c in im.getdata(): counts[c] = counts.get(c, 0) + 1\n"
                  "print(' '.join('%d,%d,%d=%d' % (k + (v,)) for k, v in counts.items()))\n")
        out = subprocess.run(["/usr/bin/python3", "-c", script, os.path.join(shots, frames[-1])],
                             capture_output=True, text=True).stdout.split()
        counts = {tuple(int(v) for v in item.split("=")[0].split(",")): int(item.split("=")[1]) for item in out}
        for what, colour in LOGIN_ART.items():
            check(counts.get(colour, 0) >= LOGIN_PIXELS,
                  "plain start: the login screen's %s (%d pixels of %s)" % (what, counts.get(colour, 0), colour))
    for area, line in NOT_BUILT:
        check(log.count(line) == 1, "plain start: the %s logged once (%r)" % (area, line))
    expected = {line for _, line in NOT_BUILT}
    for line in log:
        if "not available yet" in line or "placeholder" in line:
            check(line in expected, "plain start: unexpected area line %r" % line)
    # Beside the program: the data archive, and the patch copy the start
    # empties (the self-patch's start leaves it with no bytes).
    check(sorted(os.listdir(app)) == ["Kv", "Kv.dat", "Kv.tmp"],
          "plain start: wrote beside the program: %s" % os.listdir(app))
    tmp = os.path.join(app, "Kv.tmp")
    check(not os.path.exists(tmp) or os.path.getsize(tmp) == 0, "plain start: the patch copy is not empty")
    # The start-up update asked the server and found the same build.
    check(any(line.startswith("FcSrv: file server 127.0.0.1:%s is current" % port) for line in log),
          "plain start: the file server was not reached")
    check(any(line.startswith("info ") for line in transcript), "plain start: no server information sent")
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
