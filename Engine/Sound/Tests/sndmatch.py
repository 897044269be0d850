#!/usr/bin/env python3
"""Compares a captured 16-bit stereo WAV with a reference decode, with numpy,
as an oracle for the sound tests. The reference is raw 16-bit PCM (as mpg123
writes it) of CHANNELS channels; a mono reference is compared with both
sides of the capture.

Usage: sndmatch.py CAPTURE.wav REFERENCE.raw CHANNELS GAIN [ALIGN]
Prints: LAG SNR_LEFT SNR_RIGHT COVERED GAIN_LEFT GAIN_RIGHT
  LAG      frames of the capture before the reference starts (the peak of
           the cross-correlation of channel ALIGN, 0 unless given),
  SNR_*    reference x GAIN against the aligned capture, in dB, over the
           overlap,
  COVERED  1 when the capture holds the whole reference after LAG,
  GAIN_*   the least-squares gain of each side of the aligned capture
           against the reference (without GAIN), in dB (-400 for none).
"""
import sys
import wave

import numpy as np


def main(argv):
    capture_path, reference_path, channels, gain = argv[1], argv[2], int(argv[3]), float(argv[4])
    align = int(argv[5]) if len(argv) > 5 else 0
    with wave.open(capture_path, 'rb') as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2
        capture = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64).reshape(-1, 2)
    reference = np.fromfile(reference_path, dtype='<i2').astype(np.float64).reshape(-1, channels)
    if channels == 1:
        reference = np.repeat(reference, 2, axis=1)
    plain = reference
    reference = reference * gain
    a = capture[:, align]
    b = reference[:, align]
    n = 1
    while n < len(a) + len(b):
        n *= 2
    corr = np.fft.irfft(np.fft.rfft(a, n) * np.conj(np.fft.rfft(b, n)), n)
    lag = int(np.argmax(corr[:len(a)]))
    overlap = min(len(a) - lag, len(b))
    snr = []
    for ch in range(2):
        ref = reference[:overlap, ch]
        diff = capture[lag:lag + overlap, ch] - ref
        noise = float(np.sum(diff * diff))
        signal = float(np.sum(ref * ref))
        snr.append(200.0 if noise == 0 else 10.0 * np.log10(signal / noise))
    covered = 1 if len(a) - lag >= len(b) else 0
    gains = []
    for ch in range(2):
        ref = plain[:overlap, ch]
        g = float(np.dot(capture[lag:lag + overlap, ch], ref) / np.dot(ref, ref))
        gains.append(20.0 * np.log10(abs(g)) if g != 0 else -400.0)
    print('%d %.3f %.3f %d %.4f %.4f' % (lag, snr[0], snr[1], covered, gains[0], gains[1]))


if __name__ == '__main__':
    main(sys.argv)
