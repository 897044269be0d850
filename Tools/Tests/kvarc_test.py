#!/usr/bin/env python3
"""End-to-end test of kvarc on real files: archives it makes and changes are
accepted by the independent archive checker, which also reads back what was
stored; extracted data equal the originals; damage and bad command lines
fail with their exit codes.

usage: kvarc_test.py KVARC CHECKER
"""
import json
import os
import random
import stat
import subprocess
import sys
import tempfile

KVARC, CHECKER = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)


def run(*args):
    return subprocess.run([KVARC, *args], capture_output=True)


def checker(path, dump=False):
    result = subprocess.run([sys.executable, CHECKER, path] + (["--dump"] if dump else []),
                            capture_output=True, text=True)
    check(result.returncode == 0, "checker rejects %s: %s" % (path, result.stdout))
    return json.loads(result.stdout) if dump and result.returncode == 0 else None


def streams_of(description, file_id):
    for f in description["files"]:
        if file_id in f["ids"]:
            return f["streams"]
    return None


with tempfile.TemporaryDirectory() as tmp:
    archive = os.path.join(tmp, "Kv.dat")
    old_mask = os.umask(0)
    r = run("create", archive)
    os.umask(old_mask)
    check(r.returncode == 0, "create: %r" % r.stderr)
    check(os.path.getsize(archive) == 896, "a new archive is 896 bytes")
    mode = stat.S_IMODE(os.stat(archive).st_mode)
    check(mode & (stat.S_IWGRP | stat.S_IWOTH) == 0, "archive writable by others: %o" % mode)
    checker(archive)
    check(run("list", archive).stdout == b"", "a new archive lists nothing")

    rnd = random.Random(7)
    noise = bytes(rnd.getrandbits(8) for _ in range(5000))
    text = b"".join(b"line %d of the guild roster\n" % (i % 40) for i in range(800))
    paths = {}
    for name, data in (("noise", noise), ("text", text), ("empty", b"")):
        paths[name] = os.path.join(tmp, name)
        with open(paths[name], "wb") as f:
            f.write(data)

    check(run("add", "-r", archive, "100", paths["noise"]).returncode == 0, "add raw")
    check(run("add", "-s", "3", archive, "0x200", paths["text"]).returncode == 0, "add compressed")
    check(run("add", "-s", "7", archive, "0x200", paths["empty"]).returncode == 0, "add empty")
    d = checker(archive, dump=True)
    if d:
        s = streams_of(d, 100)
        check(s is not None and bytes.fromhex(s["0"]["payload"]) == noise and s["0"]["trailer"] == 0,
              "raw stream stored unchanged")
        s = streams_of(d, 0x200)
        check(s is not None and s["3"]["trailer"] == 8 and s["3"]["uncompressed"] == len(text)
              and s["3"]["size"] < len(text), "text stored compressed with its size record")
        check(s is not None and s["7"]["size"] == 0 and s["7"]["offset"] == 0, "empty stream takes no block")

    for file_id, stream, data in (("100", "0", noise), ("0x200", "3", text), ("0x200", "7", b"")):
        out = os.path.join(tmp, "out")
        r = run("extract", "-s", stream, archive, file_id, out)
        check(r.returncode == 0, "extract %s/%s: %r" % (file_id, stream, r.stderr))
        with open(out, "rb") as f:
            check(f.read() == data, "extract %s/%s gives the original" % (file_id, stream))

    check(run("link", archive, "300", "100").returncode == 0, "link")
    check(run("delete", archive, "100").returncode == 0, "delete one of two ids")
    listing = run("list", archive).stdout.decode().split("\n")
    check("0x0000012c 0x0000012c 0 5000" in " ".join(listing), "file 100 lives on as 300: %r" % listing)
    check(run("delete", archive, "100").returncode == 1, "deleting an absent id fails")
    check(run("extract", archive, "999", os.path.join(tmp, "x")).returncode == 1, "absent stream")
    checker(archive)

    # A flipped byte in the stored noise: the CRC catches it.
    d = checker(archive, dump=True)
    offset = streams_of(d, 300)["0"]["offset"] if d else 0
    with open(archive, "r+b") as f:
        f.seek(offset + 10)
        byte = f.read(1)
        f.seek(offset + 10)
        f.write(bytes([byte[0] ^ 1]))
    r = run("extract", archive, "300", os.path.join(tmp, "x"))
    check(r.returncode == 1 and b"corrupt" in r.stderr, "corrupt stream refused: %r" % r.stderr)

    # A file that holds no archive is refused read-only.
    with open(paths["text"], "rb") as f:
        check(run("list", paths["text"]).returncode == 1, "no archive in a text file")

    for args in ((), ("bogus",), ("add", archive, "0", paths["noise"]), ("add", "-s", "256", archive, "1", "x"),
                 ("link", archive, "1")):
        check(run(*args).returncode == 2, "usage error for %r" % (args,))

# add -l: a list of 2,000 files (raw and compressed, streams 0 and 1) in one
# run, checked by the independent checker and by extraction; a list with one
# bad line leaves the archive byte for byte as it was; mutated lists never
# crash the tool (exit 0, 1 or 2 only).
with tempfile.TemporaryDirectory() as tmp:
    archive = os.path.join(tmp, "batch.dat")
    rnd = random.Random(11)
    entries, lines = {}, []
    for i in range(2000):
        file_id, stream, raw = 0x5000 + i // 2, i % 2, rnd.random() < 0.5
        if rnd.random() < 0.5:
            data = bytes(rnd.getrandbits(8) for _ in range(rnd.randrange(0, 300)))
        else:
            data = b"record %d of the batch\n" % i * rnd.randrange(1, 60)
        path = os.path.join(tmp, "in %d" % i)   # a blank inside the name: FILE is the rest of the line
        with open(path, "wb") as f:
            f.write(data)
        entries[(file_id, stream)] = (data, raw)
        lines.append("%#x%s%s %s" % (file_id, " stream 1" if stream else "", " raw" if raw else "", path))
    listing = os.path.join(tmp, "list")
    with open(listing, "w") as f:
        f.write("\n".join(lines[:1000]) + "\n\n" + "\r\n".join(lines[1000:]) + "\n")
    r = run("add", "-l", listing, archive)
    check(r.returncode == 0, "add -l of 2,000 files: %r" % r.stderr)
    d = checker(archive, dump=True)
    if d:
        stored = {(i, int(k)): v for f in d["files"] for i in f["ids"] for k, v in f["streams"].items()}
        check(len(stored) == 2000, "2,000 streams stored, %d found" % len(stored))
        for (file_id, stream), (data, raw) in sorted(entries.items())[::97]:
            v = stored.get((file_id, stream))
            check(v is not None and (not raw or (v["trailer"] == 0 and bytes.fromhex(v["payload"]) == data)),
                  "stream %#x/%d stored as asked" % (file_id, stream))
    for (file_id, stream), (data, _) in sorted(entries.items())[::151]:
        out = os.path.join(tmp, "out")
        r = run("extract", "-s", str(stream), archive, "%#x" % file_id, out)
        with open(out, "rb") as f:
            check(r.returncode == 0 and f.read() == data, "extract %#x/%d after add -l" % (file_id, stream))

    with open(archive, "rb") as f:
        before = f.read()
    good = os.path.join(tmp, "in 0")
    bad_lines = [("0x7000 %s\n0x0 %s\n" % (good, good), 2), ("0x7000 stream 256 %s\n" % good, 2),
                 ("0x7000 stream %s\n" % good, 2), ("0x7000\n", 2), ("seven %s\n" % good, 2),
                 ("0x7000 %s\n" % ("x" * 5000), 2), ("0x7000 %s\n0x7001 %s\n" % (good, tmp + "/none"), 1),
                 ("0x7000 %s\n0x100000000 %s\n" % (good, good), 2), ("0x7000 %s\x00\n" % good, 2)]
    for text, code in bad_lines:
        with open(listing, "w") as f:
            f.write(text)
        r = run("add", "-l", listing, archive)
        with open(archive, "rb") as f:
            check(r.returncode == code and f.read() == before,
                  "bad list %r: exit %d (want %d), archive unchanged" % (text[:40], r.returncode, code))
    check(run("add", "-l", tmp + "/no list", archive).returncode == 1, "a missing list is a file error")
    for args in (("add", "-l", listing), ("add", "-l", listing, archive, "1"), ("add", "-r", "-l", listing, archive),
                 ("list", "-l", listing, archive)):
        check(run(*args).returncode == 2, "usage error for %r" % (args,))

    # Fuzz: mutated copies of a small good list.
    base = "\n".join(lines[:6]).encode() + b"\n"
    for n in range(80):
        data = bytearray(base)
        for _ in range(rnd.randrange(1, 6)):
            at = rnd.randrange(len(data))
            choice = rnd.randrange(3)
            if choice == 0:
                data[at] = rnd.getrandbits(8)
            elif choice == 1:
                del data[at:at + rnd.randrange(1, 8)]
            else:
                data[at:at] = bytes(rnd.choice(b" \n\t0x-9fstreamraw\x00\xff") for _ in range(rnd.randrange(1, 6)))
        with open(listing, "wb") as f:
            f.write(bytes(data))
        target = os.path.join(tmp, "fuzz.dat")
        r = run("add", "-l", listing, target)
        check(r.returncode in (0, 1, 2), "fuzzed list %d ends with exit %d: %r" % (n, r.returncode, r.stderr[-200:]))
        if os.path.exists(target):
            check(run("list", target).returncode == 0, "the archive opens after fuzzed list %d" % n)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("ok")
