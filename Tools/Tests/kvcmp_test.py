#!/usr/bin/env python3
"""End-to-end test of kvcmp: files compressed by the tool are restored by the
tool and by the reference decoder of the compression tests; bad data and bad
command lines fail with their exit codes.

usage: kvcmp_test.py KVCMP REFERENCE_DIR
"""
import os
import random
import subprocess
import sys
import tempfile

KVCMP = sys.argv[1]
sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, sys.argv[2])
import cmp_ref  # noqa: E402  (the reference decoder)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import tool_batch  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)


def run(*args, stdin=None):
    return subprocess.run([KVCMP, *args], input=stdin, capture_output=True)


def sample_text(n, seed):
    rnd = random.Random(seed)
    words = ["the ", "map ", "of ", "guild ", "item ", "trade ", "party ", "\n", "quest ", "and "]
    out = bytearray()
    while len(out) < n:
        out += words[min(int(rnd.expovariate(0.4)), len(words) - 1)].encode()
    return bytes(out[:n])


def edited(data, seed):
    rnd = random.Random(seed)
    out = bytearray(data)
    for _ in range(max(1, len(out) // 500)):
        out[rnd.randrange(len(out))] = rnd.randrange(256)
    return bytes(out)


with tempfile.TemporaryDirectory() as tmp:
    def path(name):
        return os.path.join(tmp, name)

    def write(name, data):
        with open(path(name), "wb") as f:
            f.write(data)
        return path(name)

    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    rnd = random.Random(1)
    text = sample_text(60000, 2)
    samples = {
        "empty": (b"", None),
        "tiny": (b"abc", None),
        "text": (text, None),
        "random": (bytes(rnd.randrange(256) for _ in range(5000)), None),
        "diff": (edited(text, 3), text),
    }
    for name, (data, dictionary) in samples.items():
        src = write(name, data)
        dict_args = ["-d", write(name + ".dict", dictionary)] if dictionary is not None else []
        result = run("compress", *dict_args, src, path(name + ".cmp"))
        check(result.returncode == 0, "%s: compress exit %d %s" % (name, result.returncode, result.stderr))
        packed = read(name + ".cmp")
        check(result.stdout.decode().split() == [str(len(data)), str(len(packed))], "%s: printed lengths" % name)
        stored = len(packed) == len(data)
        check(stored or (len(packed) % 4 == 0 and len(packed) + 4 <= len(data)), "%s: coded length" % name)
        if name in ("text", "diff"):
            check(not stored, "%s: coded" % name)
        result = run("decompress", *dict_args, "-n", str(len(data)), path(name + ".cmp"), path(name + ".out"))
        check(result.returncode == 0, "%s: decompress exit %d" % (name, result.returncode))
        check(read(name + ".out") == data, "%s: tool round trip" % name)
        check(cmp_ref.decode(len(data), packed, dictionary) == data, "%s: reference decoder" % name)

    # Standard input and output.
    result = run("compress", "-", "-", stdin=text)
    check(result.returncode == 0 and cmp_ref.decode(len(text), result.stdout) == text, "pipes")

    # Bad data: a flipped mode, a cut stream, an input longer than the length.
    packed = bytearray(read("text.cmp"))
    packed[3] |= 0xF0
    write("bad.cmp", bytes(packed))
    result = run("decompress", "-n", str(len(text)), path("bad.cmp"), path("bad.out"))
    check(result.returncode == 1 and b"corrupt data" in result.stderr, "corrupt mode")
    write("cut.cmp", read("text.cmp")[:-4])
    result = run("decompress", "-n", str(len(text)), path("cut.cmp"), path("cut.out"))
    check(result.returncode == 1, "cut stream")
    result = run("decompress", "-n", "10", path("text.cmp"), path("long.out"))
    check(result.returncode == 1, "input longer than the length")
    result = run("decompress", "-n", "10", path("missing"), path("x.out"))
    check(result.returncode == 1, "missing file")

    # Many command lines in one process ("kvcmp -", through the scripts'
    # client): the same bytes as one process per file, each line's failure
    # its own, and the standard streams refused as files.
    with tool_batch.ToolBatch(KVCMP) as batch:
        for name, (data, dictionary) in samples.items():
            dict_args = ["-d", path(name + ".dict")] if dictionary is not None else []
            code, out, err = batch.run("compress", *dict_args, path(name), path(name + ".batch"))
            check(code == 0 and read(name + ".batch") == read(name + ".cmp"), "%s: batch compress %s" % (name, err))
            check(out.split() == [str(len(data)), str(len(read(name + ".cmp")))], "%s: batch lengths" % name)
        code, _, err = batch.run("decompress", "-n", str(len(text)), path("bad.cmp"), path("bad.out"))
        check(code == 1 and "corrupt data" in err, "batch: corrupt mode")
        check(batch.run("compress", "-", path("x"))[0] == 2, "batch: standard input refused")
        check(batch.run("pack", path("text"), path("x"))[0] == 2, "batch: bad command")
        code, _, _ = batch.run("decompress", "-n", str(len(text)), path("text.cmp"), path("text.batch.out"))
        check(code == 0 and read("text.batch.out") == text, "batch: decompress after failures")

    # Bad command lines.
    for args in (["compress"], ["decompress", path("text.cmp"), path("x")], ["pack", path("text"), path("x")],
                 ["decompress", "-n", "12x", path("text.cmp"), path("x")],
                 ["decompress", "-n", "4294967296", path("text.cmp"), path("x")]):
        check(run(*args).returncode == 2, "usage: %s" % args[:2])

print("ok" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
