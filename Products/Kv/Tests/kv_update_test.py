#!/usr/bin/env python3
"""The built client's download, end to end, against three file-server
instances on loopback (Content/Tests/file_server.py).

  - a patch copy ("Kv.tmp") of the registered program puts itself in place
    of the program, starts it with its own arguments and stops at once;
  - "Kv -image" (the handed-over program) brings a fresh data archive up to
    date with every record of the server's dependency list and ends with
    code 0; the archive passes the independent checker (ExeArchiveCheck.py)
    and every file, read back with kvarc, is the server's; a generated
    world's stored map (Tools/MapWorld.py) among them is kept as it came
    and its unpacked form, which the client's download writes beside it,
    is the writer's own unpacked form (Tools/MapWrite.py's chunks, but for
    the parts the unpacking builds itself); a stored terrain layer
    (Tools/TerrainTexture.py's solid layer, in the engine's ATTX container
    by kvimg) is stored in its unpacked form, which TerrainTexture.py's
    checker reads and finds the stored layer's picture in;
  - the servers move to a second version (four files updated, sent as
    deltas against the versions the archive holds, one file dropped): the
    next run asks for the updated files with their base FileIds, deletes the
    dropped one and leaves no staged id (bit 31);
  - a run killed (SIGKILL) in the middle of a rate-limited transfer leaves
    an archive that passes the checker, and the rerun asks only for the
    files the archive lacked and completes;
  - the servers announce a new build: the program fetches the signed new
    program (this program without its debugging information, signed with
    the test key as the next build), checks it, writes it as its patch copy
    and starts it, and ends;
    the copy puts itself in place of the program and starts it, and the new
    program runs; the same with a signature of another key leaves the
    program in place, starts nothing and says why;
  - headless (KV_HEADLESS), a start-up against servers that always send a
    malformed dependency list, always announce a wrong checksum for it, or
    refuse every connection ends by itself with the failed start's exit
    code (1) and one log line naming the cause (damaged data, refused);
    nothing waits for a press nobody can make.

The client is copied into a private folder and registered as installed in
the Host registry of a private home; the file-server names File1..File12
are mapped by KV_HOSTS onto the three instances (127.0.0.1, .2 and .3, one
port number, which the client reads from the profile in its archive).

usage: kv_update_test.py KV KVARC KVCMP KVIMG
"""
import hashlib
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True   # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'TestSupport'))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
from kvcheck import check, failures, finish  # noqa: E402
import MapWrite  # noqa: E402
import kvwatch  # noqa: E402
from kv_file_server import FileServer, make_archive, make_store, register  # noqa: E402

KV, KVARC, KVCMP, KVIMG = sys.argv[1:5]
CHECKER = os.path.join(HERE, '..', '..', '..', 'Base', 'platform', 'Tests', 'ExeArchiveCheck.py')
SAME_BUILD = 378473
# The sanitizers' options, the rasteriser's thread count and the GL
# driver's shader cache (a private home starts with an empty one) pass on.
PASSED = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LP_NUM_THREADS", "MESA_SHADER_CACHE_DIR")
RUN_LIMIT = int(os.environ.get('KV_RUN_LIMIT', 300))
ADDRESSES = ["127.0.0.1", "127.0.0.2", "127.0.0.3"]
# File1..File4 on the first instance, File5..File8 on the second, the rest on the third.
HOSTS = {"file%d.veyranth.net" % n: ADDRESSES[(n - 1) // 4] for n in range(1, 13)}
HOSTS.update({h: "127.0.0.1" for h in ("www1.veyranth.net", "auth1.veyranth.net", "auth2.veyranth.net")})
STAGED = 0x80000000
NEW_BUILD_ROOT, BAD_BUILD_ROOT = 0x300001, 0x300002   # FileIds of the new programs
SIGNED_PROGRAM = 1         # the purpose word of a signed program
MAX_FILE_SIZE = 0x3F00000  # the largest file the client takes from a server
TEST_SIGN_SEED = "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"   # TestSupport/KvSign.h

FILES = 12
FIRST_FILE, FIRST_BASE, FIRST_NEW = 0x100000, 0x10000, 0x100100
UPDATED = range(0, 4)     # files replaced by a new version in version 2
DROPPED = FILES - 1       # the file version 2 no longer lists
SLOW = 4                  # the large file the interrupted run receives slowly
SLOW_RATE = 2000          # its bytes a second
DEPLIST_1, DEPLIST_2 = 131073, 131075
WORLD, WORLD_BASE = 0x100200, 0x10200   # the generated world's stored map, in both versions
LAYER, LAYER_BASE = 0x100201, 0x10201   # a stored terrain layer, in both versions

# Each run goes through this small reaper: it adopts whatever the client
# starts and leaves behind (the program a patch copy starts outlives the
# copy), waits for all of it, reports the exit code of each adopted process
# as a line "[Reaper] CODE" and ends with the client's own exit status.
REAPER = """
import ctypes, os, sys
ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)   # PR_SET_CHILD_SUBREAPER
first = os.fork()
if first == 0:
    os.execv(sys.argv[1], sys.argv[1:])
# The desktop's end request (SIGTERM to the group) is the client's to act on.
import signal
signal.signal(signal.SIGTERM, signal.SIG_IGN)
code = 127
while True:
    try:
        pid, status = os.waitpid(-1, 0)
    except ChildProcessError:
        break
    if pid == first:
        code = os.waitstatus_to_exitcode(status)
    else:
        sys.stderr.write("[Reaper] %d\\n" % os.waitstatus_to_exitcode(status))
sys.exit(code if code >= 0 else 128 - code)
"""


def contents():
    """The first version's file contents: text and random, some over 32 KiB."""
    rng = random.Random(7)
    words = [b'stone ', b'river ', b'lantern ', b'market ', b'ember ', b'gate ', b'\n']
    out = []
    for i in range(FILES):
        size = 40000 + 9000 * i if i in (2, SLOW, 9) else 700 + 1300 * i   # SLOW: random, not raw
        if i % 3 == 1:
            data = bytes(rng.getrandbits(8) for _ in range(size))
        else:
            data = bytearray()
            while len(data) < size:
                data += rng.choice(words)
            data = bytes(data[:size])
        out.append(data)
    return out


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def unpacked_differences(got, want):
    """Where the client's unpacked map differs from the writer's: the
    chunks in order, each the same bytes, but for the terrain's light
    intensities (the writer's computed in double precision: within 1) and
    the path and sight chunks (the unpacking builds them itself)."""
    try:
        a, b = MapWrite.read(got), MapWrite.read(want)
    except ValueError as e:
        return ["not a chunk file: %s" % e]
    if list(a) != list(b):
        return ["chunks %s, not %s" % ([hex(i) for i in a], [hex(i) for i in b])]
    built = {MapWrite.chunk_id(2, MapWrite.T_PATH), MapWrite.chunk_id(2, MapWrite.T_SIGHT)}
    out = []
    for cid in a:
        if cid in built:
            continue
        if len(a[cid]) != len(b[cid]):
            out.append("chunk %#x: %d bytes, not %d" % (cid, len(a[cid]), len(b[cid])))
        elif cid == MapWrite.chunk_id(2, MapWrite.T_TERRAIN):
            if any(abs(x - y) > 1 for x, y in zip(a[cid], b[cid])):
                out.append("terrain chunk differs by more than 1")
        elif a[cid] != b[cid]:
            out.append("chunk %#x differs" % cid)
    return out


def signed(data, version, seed=None):
    """data followed by its manifest ("KvSign01", purpose, version, SHA-256)
    and the Ed25519 signature of the manifest, by the test key (or, without
    a seed, by a fresh key of nobody's)."""
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed)) if seed else Ed25519PrivateKey.generate()
    manifest = b'KvSign01' + struct.pack('<II', SIGNED_PROGRAM, version) + hashlib.sha256(data).digest()
    return data + manifest + key.sign(manifest)


def with_program(store, out, file_id, data):
    """A copy of the store (its store.json) that also holds data as FileId
    file_id, sent as it stands."""
    os.makedirs(out, exist_ok=True)
    with open(store) as f:
        index = json.load(f)
    base = os.path.dirname(os.path.abspath(store))
    for entry in index["files"].values():
        for key in ("content", "full"):
            entry[key] = os.path.join(base, entry[key])
        entry["deltas"] = {b: os.path.join(base, p) for b, p in entry.get("deltas", {}).items()}
    program = os.path.join(out, "program.bin")
    with open(program, "wb") as f:
        f.write(data)
    index["files"]["%#x" % file_id] = {"base": 2, "content": program, "full": program, "deltas": {}}
    path = os.path.join(out, "store.json")
    with open(path, "w") as f:
        json.dump(index, f)
    return path


with tempfile.TemporaryDirectory(prefix="kv-update-") as root:
    def folder(*parts):
        path = os.path.join(root, *parts)
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    # Two versions of the content. Version 1: FileIds FIRST_FILE + i. Version
    # 2: the updated files get new FileIds, with deltas against version 1;
    # the dropped one is gone from its dependency list.
    first = contents()
    v1 = [{"file": FIRST_FILE + i, "base": FIRST_BASE + i, "hex": data.hex(),
           "raw": i % 4 == 3, "deps": [FIRST_BASE + i - 1] if i % 5 == 2 else []} for i, data in enumerate(first)]
    # The world writer needs numpy: Debian's Python runs it.
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, '..', '..', '..', 'Tools', 'MapWorld.py'), "generate", "2",
                    "5", folder("world")], check=True)
    world_stored, world_unpacked = read(os.path.join(root, "world", "stored")), read(os.path.join(root, "world",
                                                                                                   "unpacked"))
    world_entry = {"file": WORLD, "base": WORLD_BASE, "hex": world_stored.hex(), "raw": False, "deps": []}
    layer_dds, layer_attx = os.path.join(root, "world", "layer.dds"), os.path.join(root, "world", "layer.attx")
    terrain_texture = os.path.join(HERE, '..', '..', '..', 'Tools', 'TerrainTexture.py')
    subprocess.run(["/usr/bin/python3", terrain_texture, "solid", "70", "150", "70", layer_dds], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([KVIMG, layer_dds, layer_attx], check=True, stdout=subprocess.DEVNULL)
    layer_stored = read(layer_attx)
    layer_entry = {"file": LAYER, "base": LAYER_BASE, "hex": layer_stored.hex(), "raw": False, "deps": []}
    world_entry = [world_entry, layer_entry]
    store1 = make_store(KVCMP, folder("store1"), {"seed": 1, "deplist": DEPLIST_1, "files": v1 + world_entry})
    second = {}
    v2 = []
    for i, data in enumerate(first):
        if i == DROPPED:
            continue
        entry = dict(v1[i])
        if i in UPDATED:
            changed = bytearray(data)
            for k in range(0, len(changed), 97):
                changed[k] ^= 0x5A
            second[i] = bytes(changed)
            entry.update({"file": FIRST_NEW + i, "hex": second[i].hex(), "raw": False,
                          "old": [{"file": FIRST_FILE + i, "hex": data.hex()}]})
        v2.append(entry)
    store2 = make_store(KVCMP, folder("store2"), {"seed": 2, "deplist": DEPLIST_2, "files": v2 + world_entry})

    app = folder("app")
    kv = os.path.join(app, "Kv")
    archive = os.path.join(app, "Kv.dat")
    home = folder("home")
    env = {k: os.environ[k] for k in PASSED if k in os.environ}
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": folder("home", ".config"),
        "XDG_DATA_HOME": folder("home", ".local", "share"),
        "XDG_CACHE_HOME": folder("home", ".cache"),
        "XDG_RUNTIME_DIR": folder("runtime"),
        "TMPDIR": folder("tmp"),
        "PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
        "KV_HOSTS": ";".join("%s%s=%s" % (h, dot, a) for h, a in HOSTS.items() for dot in ("", ".")),
        "LANG": "C.UTF-8",
    })
    # The program at app/Kv is the registered, installed copy.
    register(env["XDG_CONFIG_HOME"], kv)

    def start(program, *args, extra=None):
        return subprocess.Popen([sys.executable, "-c", REAPER, program, *args], env=dict(env, **(extra or {})), cwd=home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)

    def kill(process):
        """Kills the run with everything it started, and waits for it."""
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return process.communicate()

    def finish_run(name, process):
        """Waits for the run (and whatever it started); (exit code, exit codes
        of what it left running, log lines)."""
        try:
            _, err = process.communicate(timeout=RUN_LIMIT)
        except subprocess.TimeoutExpired:
            _, err = kill(process)
            check(False, "%s: still running after %d s" % (name, RUN_LIMIT))
        lines = err.decode("utf-8", "replace").splitlines()
        adopted = [int(line.split()[1]) for line in lines if line.startswith("[Reaper] ")]
        return process.returncode, adopted, [line for line in lines if not line.startswith(("[Dialog]", "[Gfx]",
                                                                                            "[Reaper] "))]

    def archive_check():
        result = subprocess.run([sys.executable, CHECKER, archive], capture_output=True, text=True)
        return result.stdout.strip()

    def archive_ids():
        """Every id of the archive, from the checker's reading."""
        dump = subprocess.run([sys.executable, CHECKER, "--dump", archive], capture_output=True, text=True).stdout
        try:
            return {i for f in json.loads(dump)["files"] for i in f["ids"]}
        except ValueError:
            return set()

    def extract(file_id, stream=0):
        out = os.path.join(root, "extracted.bin")
        if subprocess.run([KVARC, "extract", "-s", str(stream), archive, str(file_id), out],
                          capture_output=True).returncode != 0:
            return None
        return read(out)

    config = {"store": store1, "print": False, "same_ports": True,
              "instances": [{"host": a, "ports": [0], "info": {"root": SAME_BUILD, "deplist": DEPLIST_1}}
                            for a in ADDRESSES]}
    server = FileServer(root, config)
    ask = server.ask
    try:
        def requests(since):
            """(FileId, base FileId) of every request after the first `since` transcript lines."""
            out = []
            for line in ask({"cmd": "transcript"})[since:]:
                words = line.split()
                if words[0] == "request":
                    out.append((int(words[3], 16), int(words[4], 16)))
            return out

        def fresh_archive():
            make_archive(KVARC, archive, root, server.port())

        # ---- A patch copy hands over to the program, which brings a fresh
        # archive up to date.
        fresh_archive()
        copy = os.path.join(app, "Kv.tmp")
        shutil.copy2(KV, copy)
        code, adopted, log = finish_run("patch copy", start(copy, "-image"))
        check(code == 0, "patch copy: exit code %d" % code)
        check(adopted == [0], "image run: the handed-over program's exit codes %s" % adopted)
        starts = [line for line in log if line.startswith("Kavrenth (Kv) build ") and line.endswith(" starting")]
        check(len(starts) == 2, "patch copy: %d starts, not the copy's and the program's" % len(starts))
        build = int(starts[0].split()[3]) if starts else 0
        check(os.path.exists(kv) and read(kv) == read(KV), "patch copy: the program is not the copy's bytes")
        check(os.path.getsize(copy) == 0, "patch copy: the program did not empty the copy")
        check(archive_check() == "ok", "image run: archive check: %s" % archive_check())
        ids = archive_ids()
        for i, data in enumerate(first):
            check(FIRST_FILE + i in ids and FIRST_BASE + i in ids, "image run: file %d is missing" % i)
            check(extract(FIRST_FILE + i) == data, "image run: file %d is not the server's" % i)
        check(DEPLIST_1 in ids, "image run: no dependency list")
        check(WORLD in ids and WORLD_BASE in ids, "image run: the world is missing")
        check(extract(WORLD) == world_stored, "image run: the world's stored form is not the server's")
        unpacked = extract(WORLD, 1)
        check(unpacked is not None, "image run: the world has no unpacked form")
        if unpacked is not None:
            differences = unpacked_differences(unpacked, world_unpacked)
            check(not differences, "image run: the world's unpacked form: %s" % differences)
        layer = extract(LAYER)
        check(layer is not None and layer[:4] == b"ATTX" and layer != layer_stored,
              "image run: the terrain layer is not stored unpacked")
        if layer is not None:
            with open(os.path.join(root, "layer.bloated"), "wb") as f:
                f.write(layer)
            result = subprocess.run(["/usr/bin/python3", terrain_texture, "check", os.path.join(root, "layer.bloated"),
                                     layer_dds], capture_output=True, text=True)
            report = json.loads(result.stdout) if result.returncode == 0 else {}
            # The unpacked layer's four-level variant image holds the stored
            # picture's 64 x 64 level in its quadrants (mean differences in
            # 8-bit units: a wrong picture differs by tens).
            check(report.get("levels") == 4 and report.get("quadrant_mean_diff", 99) < 10 and
                  report.get("blend_mean_diff", 99) < 8 and report.get("rotation_max_diff") == 0,
                  "image run: the terrain layer's unpacked form: %s %s" % (report, result.stderr[-400:]))
        check(sorted(requests(0)) == sorted([(FIRST_FILE + i, 0) for i in range(FILES)] +
                                            [(DEPLIST_1, 0), (WORLD, 0), (LAYER, 0)]),
              "image run: requests %s" % requests(0))
        if failures:
            print("\n".join(log))
            print("\n".join(ask({"cmd": "transcript"})[-40:]))
            sys.exit(1)

        # ---- The second version: deltas against what the archive holds,
        # one file dropped.
        seen = len(ask({"cmd": "transcript"}))
        ask({"cmd": "version", "store": store2, "info": {"root": SAME_BUILD, "deplist": DEPLIST_2}})
        code, adopted, log = finish_run("second version", start(kv, "-image"))
        check(code == 0 and not adopted, "second version: exit code %d, left running %s" % (code, adopted))
        check(archive_check() == "ok", "second version: archive check: %s" % archive_check())
        asked = requests(seen)
        check(sorted(asked) == sorted([(DEPLIST_2, DEPLIST_1)] + [(FIRST_NEW + i, FIRST_FILE + i) for i in UPDATED]),
              "second version: requests %s" % asked)
        deltas = [line for line in ask({"cmd": "transcript"})[seen:] if line.startswith("file ")
                  and int(line.split()[4], 16) != 0]
        check(len(deltas) == len(UPDATED), "second version: %d deltas sent" % len(deltas))
        ids = archive_ids()
        for i in range(FILES):
            if i == DROPPED:
                check(FIRST_FILE + i not in ids and FIRST_BASE + i not in ids, "second version: the dropped file stayed")
            elif i in UPDATED:
                check(extract(FIRST_BASE + i) == second[i], "second version: file %d is not the new one" % i)
                check(FIRST_NEW + i in ids, "second version: file %d's new FileId is missing" % i)
            else:
                check(extract(FIRST_BASE + i) == first[i], "second version: file %d changed" % i)
        check(not [i for i in ids if i & STAGED], "second version: staged ids %s" % [hex(i) for i in ids if i & STAGED])
        if failures:
            print("\n".join(log))
            sys.exit(1)

        # ---- Interrupted: a fresh archive, the first version again with one
        # file sent slowly; the run is killed while that file arrives.
        fresh_archive()
        seen = len(ask({"cmd": "transcript"}))
        slow = FIRST_FILE + SLOW
        ask({"cmd": "version", "store": store1, "info": {"root": SAME_BUILD, "deplist": DEPLIST_1},
             "faults": {str(slow): {"kind": "rate", "n": SLOW_RATE}}})
        run = start(kv, "-image")
        # Killed once the slow file has been announced and the client has
        # acknowledged some of its bytes.
        deadline = time.monotonic() + RUN_LIMIT
        while time.monotonic() < deadline and run.poll() is None:
            lines = ask({"cmd": "transcript"})[seen:]
            announced = [n for n, line in enumerate(lines) if line.startswith("file ") and
                         int(line.split()[3], 16) == slow]
            if announced and sum(line.startswith("ack ") for line in lines[announced[0]:]) >= 2:
                break
            time.sleep(0.05)
        check(run.poll() is None, "interrupted: the run ended before the slow file arrived")
        kill(run)
        check(archive_check() == "ok", "interrupted: archive check: %s" % archive_check())
        held = archive_ids()
        wanted = {FIRST_FILE + i for i in range(FILES)} | {DEPLIST_1, WORLD, LAYER}
        check(slow not in held, "interrupted: the slow file is in the archive")
        # The rerun, with the fault gone: only what the archive lacked.
        seen = len(ask({"cmd": "transcript"}))
        ask({"cmd": "version", "store": store1, "info": {"root": SAME_BUILD, "deplist": DEPLIST_1}, "faults": {}})
        code, adopted, log = finish_run("rerun", start(kv, "-image"))
        check(code == 0 and not adopted, "rerun: exit code %d, left running %s" % (code, adopted))
        asked = {f for f, _ in requests(seen)}
        check(asked == wanted - held, "rerun: asked for %s, the archive lacked %s"
              % (sorted(map(hex, asked)), sorted(map(hex, wanted - held))))
        check(archive_check() == "ok", "rerun: archive check: %s" % archive_check())
        for i, data in enumerate(first):
            check(extract(FIRST_FILE + i) == data, "rerun: file %d is not the server's" % i)
        print("interrupted run: the archive held %d of the %d files" % (len(held & wanted), len(wanted)))
        if failures:
            print("\n".join(log))
            sys.exit(1)

        # ---- A new build: the program is replaced by the signed new one,
        # which then runs (and finds the servers announcing its build).
        # The program without its debugging information and symbol table
        # (it still runs: the dynamic symbols stay): the sanitizer build
        # with them is larger than the largest file the servers may send.
        program = os.path.join(root, "Kv.stripped")
        subprocess.run(["objcopy", "--strip-all", KV, program], check=True)
        check(os.path.getsize(program) < MAX_FILE_SIZE, "new build: the program is %d bytes" % os.path.getsize(program))
        new_program = signed(read(program), build + 1, TEST_SIGN_SEED)
        seen = len(ask({"cmd": "transcript"}))
        ask({"cmd": "version", "store": with_program(store1, folder("store3"), NEW_BUILD_ROOT, new_program),
             "info": {"root": NEW_BUILD_ROOT, "deplist": DEPLIST_1}, "faults": {},
             "after": {"file": NEW_BUILD_ROOT, "info": {"root": SAME_BUILD, "deplist": DEPLIST_1}}})
        code, adopted, log = finish_run("new build", start(kv, "-image"))
        check(code == 0, "new build: exit code %d" % code)
        check(adopted == [0, 0], "new build: the copy's and the new program's exit codes %s" % adopted)
        starts = [line for line in log if line.startswith("Kavrenth (Kv) build ") and line.endswith(" starting")]
        check(len(starts) == 3, "new build: %d starts, not the program's, the copy's and the new one's" % len(starts))
        check(read(kv) == new_program, "new build: the program is not the signed new one")
        check(os.path.getsize(copy) == 0, "new build: the new program did not empty its patch copy")
        sent = [line for line in ask({"cmd": "transcript"})[seen:] if line.startswith("sent ")]
        check(["%#x" % NEW_BUILD_ROOT] == [line.split()[3] for line in sent],
              "new build: files sent %s" % sent)
        check(archive_check() == "ok", "new build: archive check: %s" % archive_check())
        if failures:
            print("\n".join(log))
            sys.exit(1)

        # ---- A new build signed by another key: refused, the program stays.
        before = read(kv)
        ask({"cmd": "version", "store": with_program(store1, folder("store4"), BAD_BUILD_ROOT,
                                                      signed(read(program), build + 2)),
             "info": {"root": BAD_BUILD_ROOT, "deplist": DEPLIST_1}, "faults": {}})
        # Refused, the program goes on into its interface (headless, a
        # known card): once it drew a frame the desktop asks it to end.
        shots = folder("foreign-shots")
        process = start(kv, "-image", extra={"KV_HEADLESS": "1", "HOST_GFX_PROFILE": "chip-intel-gma950",
                                             "LP_NUM_THREADS": "1", "HOST_GFX_CAPTURE": shots + ",every=10"})
        kvwatch.wait_for(lambda: process.poll() is not None or os.listdir(shots), RUN_LIMIT, folder=shots,
                         pids=[process.pid])
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
        code, adopted, log = finish_run("foreign build", process)
        check(not adopted, "foreign build: started %s" % adopted)
        check(read(kv) == before, "foreign build: the program was replaced")
        check(os.path.getsize(copy) == 0, "foreign build: a patch copy was written")
        refused = "DnSplash: the new executable %#x is refused (not signed by the update key)" % BAD_BUILD_ROOT
        check(any(line.endswith(refused) for line in log), "foreign build: no line '%s'" % refused)
        starts = [line for line in log if line.startswith("Kavrenth (Kv) build ") and line.endswith(" starting")]
        check(len(starts) == 1, "foreign build: %d starts" % len(starts))
        if failures:
            print("\n".join(log))
            sys.exit(1)

        # ---- Headless start-ups against failing servers end by themselves,
        # naming the cause. A fresh archive: the dependency list is fetched.
        damaged = "DnSplash: start-up failed: the file servers sent damaged or incomplete data; " \
                  "no user can answer the window, so the start-up ends"
        refused = "DnSplash: start-up failed: the file servers refused every connection; " \
                  "no user can answer the window, so the start-up ends"
        ended = []
        for name, fault, cause in (("malformed list", {"kind": "content", "hex": "000000"}, damaged),
                                   ("bad checksum", {"kind": "bad_crc"}, damaged),
                                   ("refused", None, refused)):
            fresh_archive()
            if fault is not None:
                ask({"cmd": "version", "store": store1, "info": {"root": SAME_BUILD, "deplist": DEPLIST_1},
                     "faults": {str(DEPLIST_1): fault}})
            else:
                for instance in range(len(ADDRESSES)):   # their listeners close: connections are refused
                    ask({"cmd": "stop", "inst": instance})
            began = time.monotonic()
            code, adopted, log = finish_run(name, start(kv, "-image", extra={"KV_HEADLESS": "1"}))
            ended.append("%s %.1f s" % (name, time.monotonic() - began))
            check(code == 1 and not adopted, "%s: exit code %d, left running %s" % (name, code, adopted))
            check(sum(line.endswith(cause) for line in log) == 1, "%s: no one line '%s'" % (name, cause))
            check(archive_check() == "ok", "%s: archive check: %s" % (name, archive_check()))
            if failures:
                print("\n".join(log))
                sys.exit(1)
        print("headless start-up failures ended: %s" % ", ".join(ended))
    finally:
        server.stop(RUN_LIMIT)

finish()
