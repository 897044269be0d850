// What the sound output's tests share: an output on the loopback device under
// the manual Host clock, test signals, and wavcheck.py (the numpy oracle
// beside the tests, reading files through sox).
#pragma once

#include "Host/Audio/HostAudio.h"
#include "Host/Audio/HostAudioTest.h"
#include "Host/HostClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/KvTest.h"

constexpr uint32_t kOutRate = 44100;

// The output opened on the loopback device, rendering on the manual clock.
class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostClockUseManual(1000000);
        HostAudioTestFailDeviceOpen(false);
        HostAudioTestUseLoopback(true);
        ASSERT_TRUE(HostAudioOpen());
        HostAudioTestClearLog();
        HostAudioTestTakeCapture();
    }
    void TearDown() override
    {
        HostAudioClose();
        HostAudioTestUseLoopback(false);
        HostClockUseSystem();
    }
    // Advances the clock and returns the frames it rendered (interleaved).
    static std::vector<int16_t> Run(uint64_t ms)
    {
        HostClockAdvance(ms);
        return HostAudioTestTakeCapture();
    }
};

// Data of `frames` frames filled from samples (interleaved).
inline HostAudioData* MakeData(uint32_t channels, uint32_t rate, const std::vector<int16_t>& samples)
{
    HostAudioData* data = HostAudioDataCreate(channels, rate, static_cast<uint32_t>(samples.size() * 2));
    if (data != nullptr)
        HostAudioDataWrite(data, 0, samples.data(), static_cast<uint32_t>(samples.size() * 2));
    return data;
}

inline std::vector<int16_t> Noise(size_t count, uint32_t seed, int amplitude = 30000)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(-amplitude, amplitude);
    std::vector<int16_t> samples(count);
    for (int16_t& s : samples)
        s = static_cast<int16_t>(pick(random));
    return samples;
}

// A sine of `hz` at `rate`, mono, `frames` long.
inline std::vector<int16_t> Sine(double hz, uint32_t rate, size_t frames, double amplitude = 16384.0)
{
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
    return samples;
}

// One channel of interleaved stereo.
inline std::vector<int16_t> Side(const std::vector<int16_t>& stereo, int side)
{
    std::vector<int16_t> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[2 * i + side];
    return out;
}

// Writes a stereo capture to a temporary WAV file, removed with the object.
class TempWav {
public:
    explicit TempWav(const std::vector<int16_t>& stereo, uint32_t channels = 2)
    {
        std::random_device random;
        path_ = (std::filesystem::temp_directory_path() / ("kv-wav-" + std::to_string(random()) + ".wav")).string();
        ok_ = HostAudioWriteWav(path_.c_str(), stereo.data(), stereo.size() / channels, channels, kOutRate);
    }
    ~TempWav()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
};

// Runs wavcheck.py with the arguments (file first, or "-" for a model) and
// returns its numbers; empty when it failed.
inline std::vector<double> WavCheck(const std::string& arguments)
{
    const std::string script = "import sys\n"
                               "sys.path.insert(0, '" KV_SOURCE_DIR "/Host/Audio/Tests')\n"
                               "import shlex, wavcheck\n"
                               "wavcheck.main(['wavcheck'] + shlex.split(sys.stdin.read()))\n";
    std::istringstream out(KvRunPython(script, arguments));
    std::vector<double> values;
    std::string word;
    while (out >> word)
        values.push_back(word == "-inf" ? -INFINITY : std::strtod(word.c_str(), nullptr));
    return values;
}
