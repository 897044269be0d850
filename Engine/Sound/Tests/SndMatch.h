// Compares a loopback capture with mpg123's decode of a lame file made by
// Mp3Fixture, through sndmatch.py (numpy): the alignment, each side's SNR
// against the reference times a gain, whether the whole reference was
// heard, and each side's own gain in dB.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "Host/Audio/HostAudioTest.h"
#include "TestSupport/KvTest.h"

struct SndMatch {
    long lag = -1;
    double snr[2] = {0, 0};
    int covered = 0;
    double gainDb[2] = {0, 0};
};

// Writes the capture (16-bit stereo at 44.1 kHz) and compares it with the
// decode of `name`, aligned on channel `align` (0 left, 1 right).
inline SndMatch SndCompareCapture(const std::vector<int16_t>& capture, const std::string& name, uint32_t channels,
                                  double gain, int align = 0)
{
    SndMatch m;
    const std::string wav = mp3test::Path(name + "-capture.wav");
    EXPECT_TRUE(HostAudioWriteWav(wav.c_str(), capture.data(), capture.size() / 2, 2, 44100));
    EXPECT_FALSE(mp3test::Reference(name).empty());   // writes name.raw
    const std::string command = "/usr/bin/python3 '" KV_SOURCE_DIR "/Engine/Sound/Tests/sndmatch.py' '" + wav +
                                "' '" + mp3test::Path(name + ".raw") + "' " + std::to_string(channels) + " " +
                                std::to_string(gain) + " " + std::to_string(align);
    std::string out;
    KvRunCommand(command, &out);
    if (std::sscanf(out.c_str(), "%ld %lf %lf %d %lf %lf", &m.lag, &m.snr[0], &m.snr[1], &m.covered, &m.gainDb[0],
                    &m.gainDb[1]) != 6)
        m.lag = -1;
    return m;
}
