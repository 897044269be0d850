#!/usr/bin/env python3
"""End-to-end test of kvsnd: a 10 s joint-stereo VBR file made by lame from
sox's signals decodes to a WAV file that sox reads with the right rate,
channels and length, equal to mpg123's decoding within 80 dB; files that are
no MP3 and bad command lines fail with their exit codes.

usage: kvsnd_test.py KVSND
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

KVSND = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)


def run(*args):
    return subprocess.run(list(args), capture_output=True)


with tempfile.TemporaryDirectory() as tmp:
    wav_in = os.path.join(tmp, "in.wav")
    mp3 = os.path.join(tmp, "in.mp3")
    wav_out = os.path.join(tmp, "out.wav")
    raw_ref = os.path.join(tmp, "ref.raw")
    check(run("sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav_in,
              "synth", "10", "sine", "200-6000", "pinknoise", "vol", "0.7").returncode == 0, "sox makes the signal")
    check(run("lame", "--quiet", "-t", "-m", "j", "-V", "2", wav_in, mp3).returncode == 0, "lame encodes")

    result = run(KVSND, "decode", mp3, wav_out)
    check(result.returncode == 0, "kvsnd decode succeeds: %r" % result.stderr)

    def soxi(flag, path):
        return run("soxi", flag, path).stdout.decode().strip()

    check(soxi("-r", wav_out) == "44100", "rate 44100")
    check(soxi("-c", wav_out) == "2", "two channels")
    check(soxi("-b", wav_out) == "16", "16 bits")
    with open(raw_ref, "wb") as out:
        subprocess.run(["mpg123", "-q", "--no-gapless", "-e", "s16", "-s", mp3], stdout=out, check=True)
    reference = np.fromfile(raw_ref, dtype="<i2").reshape(-1, 2).astype(np.float64)
    check(soxi("-s", wav_out) == str(len(reference)), "length %s samples, mpg123 gives %d"
          % (soxi("-s", wav_out), len(reference)))
    # sox reads the WAV file back: the samples it sees are the ones compared.
    decoded_raw = os.path.join(tmp, "out.raw")
    check(run("sox", wav_out, "-t", "raw", "-e", "signed", "-b", "16", decoded_raw).returncode == 0, "sox reads it")
    ours = np.fromfile(decoded_raw, dtype="<i2").reshape(-1, 2).astype(np.float64)
    if len(ours) == len(reference):
        for ch in range(2):
            noise = np.sum((ours[:, ch] - reference[:, ch]) ** 2)
            snr = 10 * np.log10(np.sum(reference[:, ch] ** 2) / max(noise, 1e-9))
            check(snr >= 80, "channel %d SNR %.1f dB" % (ch, snr))

    # Data that are no MP3 stream, a missing file, bad command lines.
    junk = os.path.join(tmp, "junk.mp3")
    with open(junk, "wb") as f:
        f.write(bytes(5000))
    check(run(KVSND, "decode", junk, wav_out).returncode == 1, "junk fails with 1")
    check(run(KVSND, "decode", os.path.join(tmp, "missing.mp3"), wav_out).returncode == 1, "missing input fails with 1")
    check(run(KVSND, "decode", mp3, os.path.join(tmp, "no", "such", "dir.wav")).returncode == 1, "bad output fails")
    check(run(KVSND, "decode", mp3).returncode == 2, "missing argument fails with 2")
    check(run(KVSND, "encode", mp3, wav_out).returncode == 2, "unknown command fails with 2")

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("kvsnd: all checks passed")
