// Decoding speed of Mp3 beside libmpg123 (feed API, 16-bit output) on the
// same file in the same run: 30 s of 44.1 kHz joint-stereo VBR (lame -V 2)
// made from sox's signals. Each reports the time per second of audio; the
// libmpg123 entry also reports the ratio Mp3 / libmpg123.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <chrono>

#include "Engine/Sound/Tests/Mp3Fixture.h"

namespace {

using namespace mp3test;

constexpr double kAudioSeconds = 30.0;

const Bytes& File()
{
    // The static is filled on the first call, which both benchmarks make before starting their
    // clock, so encoding is never timed.
    static const Bytes& file =
        Encode({"bench30", 44100, 2, "synth 30 sine 100-8000 pinknoise synth square amod 2 vol 0.8", "-m j -V 2"});
    return file;
}

// Written by BM_Mp3 and read by BM_Libmpg123; it stays 0 when BM_Mp3 was filtered out or skipped.
double g_mp3SecondsPerAudioSecond = 0;

void BM_Mp3(benchmark::State& state)
{
    const Bytes& mp3 = File();
    if (mp3.empty()) {
        state.SkipWithError("sox or lame could not make the file");
        return;
    }
    Mp3BuildTables();
    auto context = std::make_unique<Mp3Context>();
    std::vector<uint8_t> pcm(MP3_MAX_FRAME_BYTES);
    size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Reopening restarts the same context at the first byte, so each iteration decodes the
        // whole file.
        Mp3Open(context.get(), mp3.data(), uint32_t(mp3.size()), nullptr);
        for (;;) {
            uint8_t* write = pcm.data();
            // Reset for every chunk: the decoder lowers room by what it writes, so the size less
            // room is that chunk's output.
            uint32_t room = uint32_t(pcm.size());
            if (Mp3DecodeChunk(context.get(), &write, &room) <= 0)
                break;
            bytes += pcm.size() - room;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 10 iterations in 3 s give 3 / 10 / 30 = 0.01, reported as 10 ms.
    g_mp3SecondsPerAudioSecond = seconds / double(state.iterations()) / kAudioSeconds;
    state.counters["ms_per_audio_s"] = g_mp3SecondsPerAudioSecond * 1000;
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_Libmpg123(benchmark::State& state)
{
    const Bytes& mp3 = File();
    if (mp3.empty()) {
        state.SkipWithError("sox or lame could not make the file");
        return;
    }
    mpg123_init();
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears every accepted output format, so the next call leaves 16-bit stereo at 44100 Hz as
    // the only choice.
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<unsigned char> pcm(MP3_MAX_FRAME_BYTES * 4);
    size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        mpg123_open_feed(h);
        mpg123_feed(h, mp3.data(), mp3.size());
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(h, pcm.data(), pcm.size(), &done);
            // Added before the result is checked, because the call that runs out of input can
            // still deliver samples.
            bytes += done;
            // MPG123_NEW_FORMAT announces the format ahead of the audio; stopping on it would end
            // the decode at once.
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_close(h);
        benchmark::DoNotOptimize(pcm.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double theirs = seconds / double(state.iterations()) / kAudioSeconds;
    state.counters["ms_per_audio_s"] = theirs * 1000;
    // Below 1 means Mp3 was faster: 0.002 against 0.004 gives 0.5.
    if (g_mp3SecondsPerAudioSecond > 0)
        state.counters["ratio_mp3_to_libmpg123"] = g_mp3SecondsPerAudioSecond / theirs;
    state.SetBytesProcessed(int64_t(bytes));
    mpg123_delete(h);
}

// Benchmarks run in registration order by default, so BM_Mp3 must come first for the ratio to
// appear.
BENCHMARK(BM_Mp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libmpg123)->Unit(benchmark::kMillisecond);

} // namespace
