#!/usr/bin/env python3
"""Measures 16-bit PCM WAV files with numpy, from the textbook formulas, as an
oracle for the sound output's tests. The file is read through sox, so a file
sox cannot read fails the check.

Usage: wavcheck.py FILE COMMAND [ARGS...]; prints one line of numbers.

  rms START LENGTH         RMS level in dBFS (full-scale square = 0 dB) of
                           each channel over LENGTH seconds from START
                           seconds; -inf for digital silence.
  peak START LENGTH        frequency (Hz) of the largest FFT bin of each
                           channel over the window (Hann window, parabolic
                           interpolation of the log magnitude).
  onset THRESHOLD          first frame of each channel whose magnitude
                           exceeds THRESHOLD (sample units); -1 if none.
  last THRESHOLD           last such frame of each channel; -1 if none.
  lag                      lag in frames of the right channel behind the
                           left one, from the peak of their cross-correlation.
  maxstep START LENGTH     largest absolute difference of consecutive
                           samples of each channel in the window.
  t60 START LENGTH         reverberation time (s) of each channel from
                           Schroeder's backward integration: the -5 dB to
                           -25 dB slope of the decay curve, extrapolated
                           to 60 dB.
  bandrms START LENGTH LO HI
                           RMS level (dBFS) of each channel over the
                           window, counting only the FFT bins from LO to
                           HI Hz (Parseval over the band).
  bandt60 START LENGTH LO HI
                           t60 of the window band-passed (FFT mask) to LO
                           to HI Hz.

Model commands (no file: pass "-" as FILE):
  ds VOLUME PAN            DirectSound side gains in dB: volume and pan in
                           hundredths of a decibel.
  fmod VOLUME PAN CHANNELS FMOD side gains in dB.
  distance D MIN MAX R     inverse-distance-clamped gain in dB.
"""
import math
import subprocess
import sys

import numpy as np


def read(path):
    """Returns (rate, frames x channels float64 array) of the WAV at path."""
    info = subprocess.run(['sox', '--i', '-r', path], check=True, capture_output=True, text=True)
    rate = int(float(info.stdout.strip()))
    info = subprocess.run(['sox', '--i', '-c', path], check=True, capture_output=True, text=True)
    channels = int(info.stdout.strip())
    raw = subprocess.run(['sox', path, '-t', 'raw', '-e', 'signed-integer', '-b', '16', '-L', '-'],
                         check=True, capture_output=True).stdout
    data = np.frombuffer(raw, dtype='<i2').astype(np.float64)
    return rate, data.reshape(-1, channels)


def window(rate, data, start, length):
    a = int(round(float(start) * rate))
    b = a + int(round(float(length) * rate))
    return data[a:b]


def db(value):
    return 20.0 * math.log10(value) if value > 0 else float('-inf')


def rms(rate, data, start, length):
    part = window(rate, data, start, length)
    return [db(math.sqrt(np.mean(part[:, c] ** 2)) / 32768.0) for c in range(part.shape[1])]


def peak(rate, data, start, length):
    part = window(rate, data, start, length)
    n = part.shape[0]
    hann = np.hanning(n)
    found = []
    for c in range(part.shape[1]):
        spectrum = np.abs(np.fft.rfft(part[:, c] * hann))
        k = int(np.argmax(spectrum[1:])) + 1
        shift = 0.0
        if 0 < k < len(spectrum) - 1:
            a, b, g = (math.log(max(spectrum[i], 1e-300)) for i in (k - 1, k, k + 1))
            denominator = a - 2 * b + g
            shift = 0.5 * (a - g) / denominator if denominator != 0 else 0.0
        found.append((k + shift) * rate / n)
    return found


def onset(data, threshold, last=False):
    found = []
    for c in range(data.shape[1]):
        hits = np.nonzero(np.abs(data[:, c]) > float(threshold))[0]
        found.append(int(hits[-1] if last else hits[0]) if len(hits) else -1)
    return found


def lag(data):
    left = data[:, 0]
    right = data[:, 1]
    n = len(left)
    size = 1 << (2 * n - 1).bit_length()
    correlation = np.fft.irfft(np.conj(np.fft.rfft(left, size)) * np.fft.rfft(right, size), size)
    k = int(np.argmax(correlation))
    return [k if k < size // 2 else k - size]


def maxstep(rate, data, start, length):
    part = window(rate, data, start, length)
    return [float(np.max(np.abs(np.diff(part[:, c])))) for c in range(part.shape[1])]


def t60(rate, data, start, length):
    part = window(rate, data, start, length)
    found = []
    for c in range(part.shape[1]):
        energy = part[:, c] ** 2
        decay = np.cumsum(energy[::-1])[::-1]
        curve = 10.0 * np.log10(np.maximum(decay / decay[0], 1e-300))
        a = int(np.argmax(curve <= -5.0))
        b = int(np.argmax(curve <= -25.0))
        if b <= a:
            found.append(float('nan'))
            continue
        t = np.arange(a, b) / rate
        slope = np.polyfit(t, curve[a:b], 1)[0]
        found.append(-60.0 / slope)
    return found


def band(part, rate, lo, hi):
    spectrum = np.fft.rfft(part, axis=0)
    freqs = np.fft.rfftfreq(part.shape[0], 1.0 / rate)
    spectrum[(freqs < float(lo)) | (freqs > float(hi))] = 0
    return np.fft.irfft(spectrum, n=part.shape[0], axis=0)


def bandrms(rate, data, start, length, lo, hi):
    part = band(window(rate, data, start, length), rate, lo, hi)
    return [db(math.sqrt(np.mean(part[:, c] ** 2)) / 32768.0) for c in range(part.shape[1])]


def bandt60(rate, data, start, length, lo, hi):
    part = band(window(rate, data, start, length), rate, lo, hi)
    return t60(rate, part, 0, part.shape[0] / rate)


def ds(volume, pan):
    def gain(mb):
        return 0.0 if mb <= -10000 else 10.0 ** (min(0.0, mb) / 2000.0)
    v = gain(float(volume))
    p = max(-10000.0, min(10000.0, float(pan)))
    return [db(v * gain(min(0.0, -p))), db(v * gain(min(0.0, p)))]


def fmod(volume, pan, channels):
    v = float(volume)
    p = float(pan)
    if int(channels) == 2:
        return [db(v * min(1.0, 1.0 - p)), db(v * min(1.0, 1.0 + p))]
    angle = (p + 1.0) * math.pi / 4.0
    left = 0.0 if p >= 1.0 else v * math.cos(angle)
    right = 0.0 if p <= -1.0 else v * math.sin(angle)
    return [db(left), db(right)]


def distance(d, lo, hi, rolloff):
    d, lo, hi, rolloff = float(d), float(lo), float(hi), float(rolloff)
    d = max(lo, min(hi, d))
    return [db(lo / (lo + rolloff * (d - lo)))]


def main(argv):
    path, command, args = argv[1], argv[2], argv[3:]
    models = {'ds': ds, 'fmod': fmod, 'distance': distance}
    if command in models:
        values = models[command](*args)
    else:
        rate, data = read(path)
        if command == 'rms':
            values = rms(rate, data, *args)
        elif command == 'peak':
            values = peak(rate, data, *args)
        elif command == 'onset':
            values = onset(data, *args)
        elif command == 'last':
            values = onset(data, *args, last=True)
        elif command == 'lag':
            values = lag(data)
        elif command == 'maxstep':
            values = maxstep(rate, data, *args)
        elif command == 't60':
            values = t60(rate, data, *args)
        elif command == 'bandrms':
            values = bandrms(rate, data, *args)
        elif command == 'bandt60':
            values = bandt60(rate, data, *args)
        else:
            raise SystemExit('unknown command ' + command)
    print(' '.join('%.6f' % v if isinstance(v, float) else str(v) for v in values))


if __name__ == '__main__':
    main(sys.argv)
