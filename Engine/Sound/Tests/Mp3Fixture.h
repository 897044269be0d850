// MP3 test files made at test time: a signal from sox's synth, encoded by
// lame, decoded for reference by mpg123 (header only; the benchmark uses it
// too). Files live in one temporary folder per process, removed at exit,
// and each is made once per process.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <cstring>
#include <vector>

#include "Engine/Sound/Mp3.h"

namespace mp3test {

using Bytes = std::vector<uint8_t>;

// The process's folder for made files.
inline const std::filesystem::path& Folder()
{
    struct Dir {
        std::filesystem::path path;
        pid_t owner = getpid();
        Dir()
        {
            path = std::filesystem::temp_directory_path() / ("kv-mp3-" + std::to_string(owner));
            std::filesystem::create_directories(path);
        }
        ~Dir()
        {
            // A death test's child ends through exit() too: only the process
            // that made the folder removes it.
            if (getpid() != owner)
                return;
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Dir dir;
    return dir.path;
}

inline bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Path(const std::string& name)
{
    return (Folder() / name).string();
}

// Writes bytes as a file of the folder; returns its path as a wide string.
inline std::u16string WriteBytes(const std::string& name, const void* data, size_t size)
{
    const std::string path = Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return f ? std::u16string(path.begin(), path.end()) : std::u16string();
}

// One file of the matrix: a signal and the encoder's options.
struct Recipe {
    std::string name;
    uint32_t rate;
    uint32_t channels;
    std::string signal;   // sox effects making the signal from nothing ("synth ...")
    std::string lame;     // lame options
};

// Makes name.mp3 (lame -t: no Info frame) once; empty when a tool failed.
inline const Bytes& Encode(const Recipe& desc)
{
    static std::map<std::string, Bytes> made;
    auto found = made.find(desc.name);
    if (found != made.end())
        return found->second;
    const std::string wav = Path(desc.name + ".wav");
    const std::string mp3 = Path(desc.name + ".mp3");
    Bytes data;
    if (Run("sox -D -R -n -r " + std::to_string(desc.rate) + " -c " + std::to_string(desc.channels) + " -b 16 '" + wav +
            "' " + desc.signal + " 2>/dev/null") &&
        Run("lame --quiet -t " + desc.lame + " '" + wav + "' '" + mp3 + "'"))
        data = ReadFile(mp3);
    return made[desc.name] = data;
}

// The file's PCM as mpg123 decodes it (interleaved 16-bit).
inline std::vector<int16_t> Reference(const std::string& name)
{
    const std::string raw = Path(name + ".raw");
    std::vector<int16_t> pcm;
    if (!Run("mpg123 -q --no-gapless -e s16 -s '" + Path(name + ".mp3") + "' > '" + raw + "' 2>/dev/null"))
        return pcm;
    const Bytes bytes = ReadFile(raw);
    pcm.resize(bytes.size() / 2);
    if (!pcm.empty())
        std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

struct Decoded {
    bool opened = false;
    SndWaveFormat format{};
    std::vector<int16_t> pcm;
    std::vector<int32_t> results;   // every Mp3DecodeChunk result, the final 0 included
};

// Decodes data whole with Mp3, one frame per call, room for a frame each time.
inline Decoded Decode(const Bytes& data)
{
    Mp3BuildTables();
    Decoded out;
    auto context = std::make_unique<Mp3Context>();
    out.opened = Mp3Open(context.get(), data.data(), uint32_t(data.size()), &out.format);
    if (!out.opened)
        return out;
    std::vector<uint8_t> pcm;
    for (;;) {
        const size_t used = pcm.size();
        pcm.resize(used + MP3_MAX_FRAME_BYTES);
        uint8_t* write = pcm.data() + used;
        uint32_t room = MP3_MAX_FRAME_BYTES;
        const int32_t result = Mp3DecodeChunk(context.get(), &write, &room);
        pcm.resize(used + MP3_MAX_FRAME_BYTES - room);
        out.results.push_back(result);
        if (result <= 0)
            break;
    }
    out.pcm.resize(pcm.size() / 2);
    if (!pcm.empty())
        std::memcpy(out.pcm.data(), pcm.data(), out.pcm.size() * 2);
    return out;
}

// Per-channel comparison of two interleaved signals.
struct Comparison {
    double snrDb[2] = {0, 0};    // signal (reference) to difference, per channel
    int32_t maxDiff = 0;         // largest difference away from full-scale reference samples
};

inline Comparison Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, uint32_t channels)
{
    Comparison c;
    const size_t n = std::min(ours.size(), reference.size());
    for (uint32_t ch = 0; ch < channels; ++ch) {
        double signal = 0, noise = 0;
        for (size_t i = ch; i < n; i += channels) {
            const double d = double(ours[i]) - reference[i];
            signal += double(reference[i]) * reference[i];
            noise += d * d;
            // Next to a clipped reference sample the two decoders may clip
            // differently; elsewhere the difference is rounding alone.
            bool nearFullScale = false;
            for (size_t j = i >= channels ? i - channels : i; j <= i + channels && j < n; j += channels)
                nearFullScale = nearFullScale || reference[j] >= 32767 || reference[j] <= -32768;
            if (!nearFullScale)
                c.maxDiff = std::max<int32_t>(c.maxDiff, std::abs(int32_t(ours[i]) - reference[i]));
        }
        c.snrDb[ch] = noise == 0 ? 999.0 : 10 * std::log10(signal / noise);
    }
    return c;
}

} // namespace mp3test
