// kvsnd: sound data from the command line.
//
//   kvsnd decode IN.mp3 OUT.wav
//       Decodes an MPEG audio Layer III file with the game's decoder (Mp3)
//       and writes its PCM as a 16-bit WAV file.
//
// Exit code 0 on success, 1 when the input is not a stream the decoder can
// open or a file cannot be read or written, 2 on a bad command line.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Sound/Mp3.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kExitData = 1;
constexpr int kExitUsage = 2;

int Usage()
{
    fputs("usage: kvsnd decode IN.mp3 OUT.wav\n", stderr);
    return kExitUsage;
}

bool ReadFile(const std::string& name, Bytes* data)
{
    FILE* file = fopen(name.c_str(), "rb");
    if (!file) {
        fprintf(stderr, "kvsnd: cannot open %s: %s\n", name.c_str(), strerror(errno));
        return false;
    }
    data->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        data->insert(data->end(), buffer, buffer + got);
    const bool ok = !ferror(file);
    fclose(file);
    if (!ok)
        fprintf(stderr, "kvsnd: cannot read %s\n", name.c_str());
    return ok;
}

void PutU16(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutU32(Bytes& out, uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// A RIFF WAVE file: the PCM format record as the "fmt " chunk, then "data".
Bytes WaveFile(const SndWaveFormat& format, const Bytes& pcm)
{
    Bytes out;
    const uint32_t dataSize = uint32_t(pcm.size());
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutU32(out, 36 + dataSize);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutU32(out, 16);
    PutU16(out, format.formatTag);
    PutU16(out, format.channels);
    PutU32(out, format.samplesPerSec);
    PutU32(out, format.avgBytesPerSec);
    PutU16(out, format.blockAlign);
    PutU16(out, format.bitsPerSample);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutU32(out, dataSize);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

int Decode(const std::string& in, const std::string& out)
{
    Bytes mp3;
    if (!ReadFile(in, &mp3))
        return kExitData;
    // A WAV file holds at most 4 GiB; so does the decoder's input.
    if (mp3.size() > 0x7FFFFFFF) {
        fprintf(stderr, "kvsnd: %s is too large\n", in.c_str());
        return kExitData;
    }
    Mp3BuildTables();
    auto context = std::make_unique<Mp3Context>();
    SndWaveFormat format;
    if (!Mp3Open(context.get(), mp3.data(), uint32_t(mp3.size()), &format)) {
        fprintf(stderr, "kvsnd: %s holds no MPEG audio Layer III frame\n", in.c_str());
        return kExitData;
    }
    Bytes pcm;
    for (;;) {
        const size_t used = pcm.size();
        if (used > 0xFFFFFFFFu - 44 - MP3_MAX_FRAME_BYTES) {
            fprintf(stderr, "kvsnd: %s decodes to more than a WAV file holds\n", in.c_str());
            return kExitData;
        }
        pcm.resize(used + MP3_MAX_FRAME_BYTES);
        uint8_t* write = pcm.data() + used;
        uint32_t room = MP3_MAX_FRAME_BYTES;
        const int32_t result = Mp3DecodeChunk(context.get(), &write, &room);
        pcm.resize(used + MP3_MAX_FRAME_BYTES - room);
        if (result <= 0)
            break;
    }
    const Bytes wave = WaveFile(format, pcm);
    FILE* file = fopen(out.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "kvsnd: cannot create %s: %s\n", out.c_str(), strerror(errno));
        return kExitData;
    }
    bool ok = fwrite(wave.data(), 1, wave.size(), file) == wave.size();
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "kvsnd: cannot write %s\n", out.c_str());
        return kExitData;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::string(argv[1]) != "decode")
        return Usage();
    return Decode(argv[2], argv[3]);
}
