// A small locator of Layer III frame fields for the tests: walks the frames
// of a stream (no free format) and gives the bit positions of the header's
// mode extension and of each granule's block-switching fields, so a test
// can set bits that lame never writes. Written from the standards' syntax,
// apart from the decoder.
#pragma once

#include <cstdint>
#include <vector>

namespace mp3test {

struct GranuleBits {
    uint32_t scalefacCompress;
    uint32_t windowSwitchingBit;   // absolute bit position of window_switching_flag
    bool windowSwitching;
    uint32_t blockType;
    uint32_t mixedBit;             // position of mixed_block_flag (when switching)
};

struct FrameBits {
    uint32_t offset;               // of the header
    uint32_t size;
    bool mpeg1;
    uint32_t channels;
    uint32_t mode;
    uint32_t modeExtension;
    std::vector<GranuleBits> granules;   // granule-major, channel-minor
};

inline uint32_t ReadBits(const std::vector<uint8_t>& data, uint32_t pos, uint32_t n)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i, ++pos)
        value = value << 1 | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
    return value;
}

inline void SetBit(std::vector<uint8_t>& data, uint32_t pos)
{
    data[pos >> 3] |= uint8_t(0x80 >> (pos & 7));
}

// Every Layer III frame of a well-formed stream, in order.
inline std::vector<FrameBits> LocateFrames(const std::vector<uint8_t>& data)
{
    static const uint32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    static const uint32_t kKbps[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                          {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    std::vector<FrameBits> frames;
    uint32_t pos = 0;
    while (pos + 4 <= data.size()) {
        if (data[pos] != 0xFF || (data[pos + 1] & 0xE0) != 0xE0) {
            ++pos;
            continue;
        }
        const uint32_t bit = pos * 8;
        const bool notMpeg25 = ReadBits(data, bit + 11, 1);
        const bool mpeg1 = ReadBits(data, bit + 12, 1);
        const uint32_t layer = ReadBits(data, bit + 13, 2);
        const bool protection = ReadBits(data, bit + 15, 1);
        const uint32_t rateBits = ReadBits(data, bit + 16, 4);
        const uint32_t rateIndex = ReadBits(data, bit + 20, 2);
        if (layer != 1 || rateBits == 0 || rateBits == 15 || rateIndex == 3) {
            ++pos;
            continue;
        }
        FrameBits f;
        f.offset = pos;
        f.mpeg1 = mpeg1;
        f.mode = ReadBits(data, bit + 24, 2);
        f.modeExtension = ReadBits(data, bit + 26, 2);
        f.channels = f.mode == 3 ? 1 : 2;
        const uint32_t rate = kRates[mpeg1 ? 0 : notMpeg25 ? 1 : 2][rateIndex];
        f.size = (mpeg1 ? 144 : 72) * kKbps[mpeg1][rateBits] * 1000 / rate + ReadBits(data, bit + 22, 1);
        uint32_t p = bit + 32 + (protection ? 0 : 16);
        if ((p >> 3) + 32 > data.size())
            break;
        p += mpeg1 ? 9 + (f.channels == 1 ? 5 : 3) + 4 * f.channels : 8 + f.channels;
        for (uint32_t gr = 0; gr < (mpeg1 ? 2u : 1u); ++gr)
            for (uint32_t ch = 0; ch < f.channels; ++ch) {
                GranuleBits g;
                p += 12 + 9 + 8;
                g.scalefacCompress = ReadBits(data, p, mpeg1 ? 4 : 9);
                p += mpeg1 ? 4 : 9;
                g.windowSwitchingBit = p;
                g.windowSwitching = ReadBits(data, p, 1);
                p += 1;
                if (g.windowSwitching) {
                    g.blockType = ReadBits(data, p, 2);
                    g.mixedBit = p + 2;
                    p += 2 + 1 + 10 + 9;
                } else {
                    g.blockType = 0;
                    g.mixedBit = 0;
                    p += 15 + 4 + 3;
                }
                p += (mpeg1 ? 1 : 0) + 1 + 1;
                f.granules.push_back(g);
            }
        frames.push_back(f);
        pos += f.size > 0 ? f.size : 1;
    }
    return frames;
}

} // namespace mp3test
