// The decoder on damaged streams: random bytes, random frame headers and
// mutated real streams must end the decode cleanly (result 0), never read
// outside the data (each input is its own exactly-sized allocation, watched
// by AddressSanitizer) and never trip UndefinedBehaviorSanitizer.
#include "Engine/Sound/Mp3.h"

#include <gtest/gtest.h>

#include <random>

#include "Engine/Sound/Tests/Mp3Fixture.h"

namespace {

using namespace mp3test;

// Decodes one input to its end; returns the number of frames decoded.
size_t DecodeToEnd(const Bytes& input, std::vector<uint8_t>& pcm)
{
    auto data = std::make_unique<uint8_t[]>(input.size() + 1);   // +1: a zero-size input still has a pointer
    if (!input.empty())
        std::memcpy(data.get(), input.data(), input.size());
    static auto context = std::make_unique<Mp3Context>();
    if (!Mp3Open(context.get(), data.get(), uint32_t(input.size()), nullptr))
        return 0;
    size_t frames = 0;
    // Every call moves past at least one header, so the loop ends; the cap
    // only turns a fault into a failure instead of a hang.
    for (size_t calls = 0; calls <= input.size(); ++calls) {
        uint8_t* write = pcm.data();
        uint32_t room = uint32_t(pcm.size());
        const int32_t result = Mp3DecodeChunk(context.get(), &write, &room);
        EXPECT_TRUE(result == MP3_RESULT_END || result == MP3_RESULT_FRAME || result == MP3_RESULT_NO_ROOM);
        if (result == MP3_RESULT_END)
            return frames;
        ++frames;
    }
    ADD_FAILURE() << "the decode did not end";
    return frames;
}

TEST(Mp3Fuzz, DamagedStreamsEndCleanly)
{
    Mp3BuildTables();
    const Bytes sources[] = {
        Encode({"fuzzJoint", 44100, 2, "synth 0.3 pinknoise square 4", "-m j -V 2"}),
        Encode({"fuzzMpeg2", 22050, 2, "synth 0.3 whitenoise sine 300", "-m j -b 48"}),
        Encode({"fuzzMpeg25", 8000, 1, "synth 0.3 square 3", "-b 16"}),
        Encode({"fuzzChecksum", 32000, 2, "synth 0.3 sine 500 pinknoise", "-p -m s -b 96"}),
    };
    for (const Bytes& source : sources)
        ASSERT_FALSE(source.empty());

    std::mt19937 rng(20240611);
    std::vector<uint8_t> pcm(MP3_MAX_FRAME_BYTES);
    size_t decodedFrames = 0;
    for (int round = 0; round < 7000; ++round) {
        Bytes input;
        switch (round % 4) {
        case 0: {   // random bytes
            input.resize(rng() % 3000);
            for (uint8_t& b : input)
                b = uint8_t(rng());
            break;
        }
        case 1: {   // random frames behind sync words and valid-looking headers
            const uint32_t frames = 1 + rng() % 6;
            for (uint32_t f = 0; f < frames; ++f) {
                const uint8_t header[4] = {0xFF, uint8_t(0xE2 | (rng() & 0x1D)), uint8_t(rng() & 0xFB),
                                           uint8_t(rng())};
                input.insert(input.end(), header, header + 4);
                const size_t bodyStart = input.size();
                const uint32_t body = rng() % 1500;
                for (uint32_t i = 0; i < body; ++i)
                    input.push_back(uint8_t(rng()));
                // Mostly main_data_begin 0, so the frames are decoded.
                if (body >= 2 && rng() % 4) {
                    input[bodyStart] = 0;
                    input[bodyStart + 1] &= 0x7F;
                }
            }
            break;
        }
        default: {   // a real stream (whole, or its start) with flipped bits, overwritten bytes and a cut end
            const Bytes& source = sources[rng() % 4];
            const size_t length = rng() % 2 ? source.size() : std::min<size_t>(source.size(), 500 + rng() % 6000);
            input.assign(source.begin(), source.begin() + length);
            const uint32_t flips = 1 + rng() % 20;
            for (uint32_t i = 0; i < flips && !input.empty(); ++i) {
                const size_t at = rng() % input.size();
                if (rng() & 1)
                    input[at] ^= uint8_t(1u << (rng() % 8));
                else
                    input[at] = uint8_t(rng());
            }
            if (rng() % 3 == 0)
                input.resize(rng() % (input.size() + 1));
            break;
        }
        }
        decodedFrames += DecodeToEnd(input, pcm);
        if (HasFailure())
            FAIL() << "round " << round;
    }
    // The mutated real streams do decode: the run went through frames, not
    // only through failed opens.
    EXPECT_GT(decodedFrames, 10000u);
}

} // namespace
